// The route-file readers against any route file a collector may send: the first byte picks the
// family, the rest is the downloaded route file. Measurements are fetched from a stand-in that
// appends a fixed record and fails for every third address. Every walk ends, never fetches
// more measurements than the file has point headers for (three per Vik point), and every
// position a finished walk writes into a point table lies inside the file.
#include "fuzz/FuzzSupport.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkProtocol.h"
#include "IMPORT/runner/LinkRunner.h"

#include <QFile>
#include <iterator>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool silenced = [] {
        fuzz::ScratchDir();
        LinkLog()->set_level(spdlog::level::off);
        return true;
    }();
    (void)silenced;
    if (size < 1)
        return 0;
    static constexpr TLinkRouteFamily kFamilies[] = {TLinkRouteFamily::Vik, TLinkRouteFamily::Orsel8,
                                                     TLinkRouteFamily::MultiChannel, TLinkRouteFamily::WideChannel,
                                                     TLinkRouteFamily::Blocks, TLinkRouteFamily::Scope};
    const TLinkRouteFamily family = kFamilies[data[0] % std::size(kFamilies)];
    const QString path = fuzz::ScratchDir() + QStringLiteral("route.msm");
    fuzz::WriteFile(path, reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        fuzz::Fail("cannot open the scratch file");

    std::size_t fetches = 0;
    const TLinkRouteFetch fetch = [&](QFile &f, std::uint32_t address, bool) -> std::int32_t {
        ++fetches;
        if (address % 3 == 0)
            return lrDataRead;
        const QByteArray record(300 + int(address % 1400), char(address));
        return f.write(record) == record.size() ? lrOk : lrDataRead;
    };
    const std::int32_t result = LinkWalkRouteFile(family, file, fetch, {}, {}, 0);
    const std::size_t pointBytes = family == TLinkRouteFamily::Vik ? 123 : family == TLinkRouteFamily::Scope ? 160 : 128;
    FUZZ_CHECK(fetches <= (size / pointBytes + 1) * 3);
    file.flush();
    const qint64 length = file.size();
    if (family == TLinkRouteFamily::Scope && result == lrOk) {
        // The walk rewrote every entry: a position and size are 0 or lie inside the file.
        file.seek(0);
        const QByteArray all = file.readAll();
        const qint64 count = LinkGetDword(reinterpret_cast<const std::uint8_t *>(all.constData()) + 68);
        for (qint64 p = 140; p < 140 + 160 * count && p + 160 <= all.size(); p += 160) {
            const auto *e = reinterpret_cast<const std::uint8_t *>(all.constData() + p);
            const qint64 position = LinkGetDword(e + 132), span = LinkGetDword(e + 136);
            FUZZ_CHECK((position == 0 && span == 0) || position + span <= length);
        }
    }
    return 0;
}
