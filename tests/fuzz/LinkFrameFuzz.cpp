// The link protocol against any bytes a device may send: the input becomes the dump folder of
// the dump-file port (the identification, the record-list read, one record read and the replies
// of a block write), and the link object identifies, reads the list, reads the record and
// writes a block. Nothing may overrun, every block handed on lies within the checked lengths,
// the record list never grows beyond its table, and no write frame exceeds its buffer.
#include "fuzz/FuzzSupport.h"
#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkProtocol.h"
#include "core/Helpers.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

namespace {

void Setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const QString dir = fuzz::ScratchDir();
    OpenLinkLog(dir + QStringLiteral("link.log"));
    LinkLog()->set_level(spdlog::level::off);
    fuzz::WriteFile(dir + QStringLiteral("LINK.INI"),
                    QByteArray("[Main]\r\nStatus=4\r\nFlashDir=") + dir.toUtf8() + "\r\n[Parameters]\r\nRepeatCount=2\r\n");
    LinkInit(dir + QStringLiteral("LINK.INI"), dir, {});
    // The link's pauses between attempts and frames take one 1 ms cycle each here: the clock they
    // watch runs a second per look.
    SetDelayTickSource([] {
        static std::uint32_t t = 0;
        return t += 1000;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Setup();
    FuzzedDataProvider in(data, size);
    const QString dir = fuzz::ScratchDir();
    for (const char *name : {"info.bin", "0.bin", "17.bin"}) {
        const std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 2048));
        fuzz::WriteFile(dir + QString::fromLatin1(name), reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    }
    const std::vector<std::uint8_t> payload = in.ConsumeBytes<std::uint8_t>(96);  // a write of at most 96 blocks

    TLink &link = *LinkObject;
    LinkStopped = 0;
    link.DeviceInfo = TLinkDeviceInfo{};
    link.Identify();

    auto blockInRange = [](const std::uint8_t *b, std::int32_t len, std::int32_t block) {
        FUZZ_CHECK(b != nullptr);
        FUZZ_CHECK(len >= kLinkBlockOverhead && len <= kLinkMaxReply);
        FUZZ_CHECK(block >= 1);
        return 1;
    };
    if (link.OpenPort() == lrOk) {
        link.RecordCount = 0;
        link.ReadRecords(lcReadRecordList, 0, 0, 0, 0, {}, [&](const std::uint8_t *b, std::int32_t len, std::int32_t block) {
            blockInRange(b, len, block);
            return link.AddRecordEntry(b, len);
        }, {});
        FUZZ_CHECK(link.RecordCount >= 0 && link.RecordCount <= kLinkMaxRecords);
        link.ReadRecord(0, 17, {}, blockInRange, {});
        // A block write reads its replies from 0.bin of the dump (the command is not 1 or 2).
        link.WriteData(lcWriteRoute, 0, {}, {}, {}, payload.empty() ? nullptr : payload.data(), std::int32_t(payload.size()));
        link.ClosePort();
    }
    std::vector<std::uint8_t> record(payload.begin(), payload.end());
    if (record.size() >= 2) {
        const int offset = record[0] % int(record.size());
        LinkCheckRecord(record.data(), int(record.size()), offset);
    }
    return 0;
}
