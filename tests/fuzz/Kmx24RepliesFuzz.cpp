// The Kmx-24 reply check and record decoders against any bytes a recorder may send: the first
// byte picks the reader (a reply frame, a stored record, a current record's table and sample
// buffers), the rest is what arrived, cut or padded with zeros to the reader's size. A checked reply
// never announces more than a reply holds; a decoded record never holds more samples than fit.
#include "fuzz/FuzzSupport.h"
#include "IMPORT/kmx24/KmxFrames.h"

#include <algorithm>

namespace {
QByteArray Sized(const std::uint8_t *data, std::size_t size, std::size_t at, int want)
{
    QByteArray b(want, '\0');
    if (at < size)
        std::copy_n(data + at, std::min<std::size_t>(size - at, std::size_t(want)), b.data());
    return b;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t *body = data + 1;
    const std::size_t n = size - 1;
    switch (data[0] % 3) {
    case 0: {
        const QByteArray frame = Sized(body, n, 0, kKmxFrameSize);
        TKmxHeader h;
        const TKmxReplyCheck c = CheckKmxReply(reinterpret_cast<const std::uint8_t *>(frame.constData()), std::uint8_t(data[0] >> 2), 0, h);
        if (c == TKmxReplyCheck::Ok)
            FUZZ_CHECK(h.DataLength <= std::uint32_t(kKmxMaxData) && h.Status != kmxRefused && h.Block == 0);
        FUZZ_CHECK(!KmxReplyCheckText(c).isEmpty());
        break;
    }
    case 1: {
        const QByteArray record = Sized(body, n, 0, kKmxStoredSize);
        (void)KmxStoredChecksumOk(record);
        TKmxRecord r;
        QString error;
        if (DecodeKmxStoredRecord(record, r, error)) {
            FUZZ_CHECK(r.Channels.size() <= std::size_t(kKmxChannels));
            for (const TKmxChannel &c : r.Channels)
                FUZZ_CHECK(c.Samples.size() <= std::size_t(kKmxStoredMaxSamples) && c.Number >= 1 && c.Number <= kKmxChannels);
        } else {
            FUZZ_CHECK(!error.isEmpty());
        }
        break;
    }
    default: {
        const QByteArray tableBytes = Sized(body, n, 0, kKmxTableSize);
        TKmxCurrentTable table;
        QString error;
        if (!DecodeKmxCurrentTable(tableBytes, table, error)) {
            FUZZ_CHECK(!error.isEmpty());
            break;
        }
        std::vector<QByteArray> samples;
        std::size_t at = std::size_t(kKmxTableSize);
        for (std::size_t i = 0; i < table.Channels.size(); ++i) {
            // Each buffer as long as the input still gives, so short buffers are refused.
            const int take = at < n ? int(std::min<std::size_t>(n - at, std::size_t(kKmxSampleBuffer))) : 0;
            samples.push_back(Sized(body, n, at, take));
            at += std::size_t(take);
        }
        TKmxRecord r;
        if (MakeKmxCurrentRecord(table, samples, r, error)) {
            for (std::size_t i = 0; i < r.Channels.size(); ++i)
                FUZZ_CHECK(int(r.Channels[i].Samples.size()) == table.Channels[i].Count && table.Channels[i].Count <= kKmxCurrentMaxSamples);
        } else {
            FUZZ_CHECK(!error.isEmpty());
        }
        break;
    }
    }
    return 0;
}
