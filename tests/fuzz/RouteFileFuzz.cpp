// The route file on any bytes: the level is made or refused, its items load and every walk stays
// within them, and what SaveItems writes loads back to the same items.
#include "IMPORT/routes/RouteLevel.h"
#include "fuzz/FuzzSupport.h"

namespace {

void Walk(TRouteDBLevel &route)
{
    const int n = route.ItemCount();
    FUZZ_CHECK(route.MachineCount() <= n);
    // Goes one past the last machine on purpose: MachineIndex must answer 0 there and a 1-based
    // item index for the real ones.
    for (int m = 1; m <= route.MachineCount() + 1; ++m) {
        const int at = route.MachineIndex(m);
        FUZZ_CHECK(at >= 0 && at <= n);
        FUZZ_CHECK((at == 0) == (m > route.MachineCount()));
        if (at == 0)
            continue;
        FUZZ_CHECK(route.GetItem(at)->Kind() == kRouteKindMachine);
        const int points = route.PointCount(at);
        // A machine's points follow it directly in the list, so one at item 3 with 2 points owns
        // items 4 and 5, and the list must hold at least 5.
        FUZZ_CHECK(at + points <= n);
        for (int k = 1; k <= points; ++k)
            FUZZ_CHECK(route.PointIndex(at, k) == at + k);
    }
    for (int i = 1; i <= n; ++i) {
        FUZZ_CHECK(route.GetItem(i)->Name().size() <= kRouteNameLength);
        FUZZ_CHECK(route.FindArchiveLevel(i) == nullptr);  // no archive is open
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = fuzz::ScratchDir() + QStringLiteral("R2240101.001");
    fuzz::WriteFile(path, reinterpret_cast<const char *>(data), qsizetype(size));
    fuzz::Try([&] {
        TRouteDBLevel route(nullptr, path);
        // Reached only when the constructor took the file, so a shorter one must have been
        // refused. It also keeps the unsigned subtraction below from wrapping.
        FUZZ_CHECK(size >= std::size_t(kRouteHeaderSize));
        FUZZ_CHECK(route.LoadItems());
        // Integer division leaves an incomplete last item uncounted.
        FUZZ_CHECK(route.ItemCount() == int((size - kRouteHeaderSize) / kRouteItemSize));
        Walk(route);
        // Copies taken before saving, so the comparison does not depend on what SaveItems does to
        // the route.
        std::vector<TRouteItem> loaded;
        for (int i = 1; i <= route.ItemCount(); ++i)
            loaded.push_back(*route.GetItem(i));
        FUZZ_CHECK(route.SaveItems());
        TRouteDBLevel again(nullptr, path);
        FUZZ_CHECK(again.LoadItems());
        FUZZ_CHECK(again.ItemCount() == route.ItemCount());
        for (int i = 1; i <= again.ItemCount(); ++i)
            FUZZ_CHECK(again.GetItem(i)->Bytes == loaded[std::size_t(i - 1)].Bytes);
        FUZZ_CHECK(again.GetDisplayName() == route.GetDisplayName());
    });
    return 0;
}
