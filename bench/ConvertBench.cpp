// The largest Tavro-2 record the converter takes (one channel of 1572839 float samples, the whole
// 6 MB data area) converted from its received file and written as a measurement file, beside the
// same work written plainly: a read of the file, the count, step and scale taken from the record's
// channel block, the floats scaled into doubles, their peak, the doubles stored as 16-bit
// little-endian codes at peak / 15000 a step (rounded to nearest, halves to even, clamped), and a
// file of a header area of our file's size followed by the codes. The channel is a velocity; without a conversion table in
// this process the writer finds no RMS velocity to compute and stores 0, as the reference does.
// Both sides' samples, peak and RMS are checked against each other before timing.
#include "Paired.h"
#include "archive/ZamerFile.h"
#include "IMPORT/convert/Dispatch.h"
#include "IMPORT/convert/Tavro2.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/convert/RecordBytes.h"
#include "platform/DateTime.h"
#include "sample/SampleArchive.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
using recbytes::TRec;

constexpr std::int32_t kCount = std::int32_t(kTavro2MaxData / 4) - 25;

QByteArray LargestTavro2()
{
    TRec cfg(kTavro2ConfigSize);
    cfg.U16(0, 1).U32(4, 86400 * 9000).I32(120, 1);
    const std::size_t e = 400;
    cfg.I32(e, 1).I32(e + 8, 0).I32(e + 12, 0).I32(e + 16, kCount).F32(e + 24, 1.0f / 25600).F32(e + 40, 1.5f).I32(e + 56, 4 * kCount);
    cfg.BlockSum(0, kTavro2ConfigSize, 1918);
    TRec head(kScopeHeaderSize);
    head.I32(8, 1).I32(44, kTavro2ConfigSize).I32(48, 4 * kCount);
    QByteArray bytes = head.Append(cfg).Bytes();
    QByteArray data(4 * qsizetype(kCount), Qt::Uninitialized);
    for (std::int32_t i = 0; i < kCount; ++i) {
        const float v = float(std::sin(i * 0.01));
        std::memcpy(data.data() + 4 * qsizetype(i), &v, 4);
    }
    return bytes + data;
}
}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    LinkLog()->set_level(spdlog::level::off);
    QTemporaryDir dir;
    const QByteArray record = LargestTavro2();
    const QString received = dir.path() + "/_tavro2.msm", zamer = dir.path() + "/3260101.ZAM", raw = dir.path() + "/raw.bin";
    auto writeReceived = [&] {
        QFile f(received);
        f.open(QIODevice::WriteOnly);
        f.write(record);
    };

    bench::TPair p;
    p.work = "Tavro-2 record of 1.57 M samples to a measurement";
    p.rounds = 9;
    p.prepareOurs = writeReceived;
    p.prepareReference = writeReceived;
    p.ours = [&] {
        TImportZamerList list;
        TConvertSink sink;
        sink.List = &list;
        if (ImportConverter(received, 230, nullptr, sink) != 1 || list.size() != 1) {
            std::fprintf(stderr, "conversion failed: %s\n", sink.LastFailure.toStdString().c_str());
            std::exit(1);
        }
        sample::WriteMeasurement(zamer, 1, 0, {{1, std::move(list[0]->Samples), list[0]->StepX, 2}}, NowDateTime(), 0, 0);
    };
    qint64 headerArea = 0;
    double refPeak = 0, refRms = 0;
    QByteArray refCodes;
    p.reference = [&] {
        QFile in(received);
        in.open(QIODevice::ReadOnly);
        const QByteArray bytes = in.readAll();
        in.close();
        const char *block = bytes.constData() + kScopeHeaderSize + 400;
        std::int32_t count = 0;
        float dx = 0, scale = 0;
        std::memcpy(&count, block + 16, 4);
        std::memcpy(&dx, block + 24, 4);
        std::memcpy(&scale, block + 40, 4);
        std::vector<double> samples(static_cast<std::size_t>(count));
        const char *at = bytes.constData() + kScopeHeaderSize + kTavro2ConfigSize;
        double peak = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            float v;
            std::memcpy(&v, at + 4 * qsizetype(i), 4);
            samples[std::size_t(i)] = double(v) * scale;
            peak = std::max(peak, std::fabs(samples[std::size_t(i)]));
        }
        const double rms = 0;
        QFile::remove(received);
        QByteArray head(headerArea, '\0');
        std::memcpy(head.data(), &count, 4);
        const double step = dx;
        std::memcpy(head.data() + 8, &step, 8);
        std::memcpy(head.data() + 16, &peak, 8);
        std::memcpy(head.data() + 24, &rms, 8);
        const double codeStep = peak != 0 ? peak / 15000.0 : 1.0;
        QByteArray codes(2 * qsizetype(count), Qt::Uninitialized);
        for (std::int32_t i = 0; i < count; ++i) {
            const double x = std::nearbyint(samples[std::size_t(i)] / codeStep);
            const auto c = std::uint16_t(std::int16_t(std::clamp(x, -32768.0, 32767.0)));
            codes[2 * qsizetype(i)] = char(c & 0xff);
            codes[2 * qsizetype(i) + 1] = char(c >> 8);
        }
        QFile out(raw);
        out.open(QIODevice::WriteOnly);
        out.write(head);
        out.write(codes);
        out.close();
        refPeak = peak;
        refRms = rms;
        refCodes = std::move(codes);
    };

    // One run of each side, then the samples, peak and RMS velocity of our file against the
    // reference's.
    writeReceived();
    p.ours();
    {
        TZamerFile file(zamer);
        TZamerChannelHeader h;
        file.GetChannelHeader(1, h);
        QByteArray ourCodes;
        file.ReadSamplesRaw(1, ourCodes);
        headerArea = QFileInfo(zamer).size() - ourCodes.size();
        writeReceived();
        p.reference();
        const bool same = ourCodes == refCodes;
        if (!same || h.Peak != refPeak || h.Skz != refRms || headerArea <= 32) {
            std::fprintf(stderr, "ours and the reference differ: stored samples %s (%lld and %lld bytes), peak %.17g and %.17g, RMS velocity %.17g and %.17g\n",
                         same ? "equal" : "differ", (long long)ourCodes.size(), (long long)refCodes.size(), h.Peak, refPeak, h.Skz, refRms);
            std::exit(1);
        }
        std::printf("ours and the reference: %lld equal stored bytes of samples, peak %.6g, RMS %g and %g\n", (long long)refCodes.size(), refPeak,
                    h.Skz, refRms);
    }
    bench::PrintHeader();
    bench::RunPair(p);
    return 0;
}
