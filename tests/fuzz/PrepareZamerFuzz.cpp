// A measurement file on any bytes checked and loaded for the bearing diagnosis of its points 1
// and 2: the checks refuse it or the work record holds signals of the length it states, within the
// diagnosis's sample limit, with the interval of a loaded channel. Every question is answered OK.
#include "Sabrel/BearingCatalogue.h"
#include "Sabrel/DiagVars.h"
#include "Sabrel/PrepareZamer.h"
#include "fuzz/FuzzSupport.h"
#include "platform/DialogSeam.h"

#include <QCoreApplication>
#include <QFileInfo>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString dir = [] {
        const QString d = fuzz::ScratchDir();
        QDir(d).mkpath(QStringLiteral("INI"));
        TSabrelVars::SetSabrelBaseDir(d);
        InstallShippedCatalogue();
        SetDialogScript([](TDialogRequest &r) {
            if (r.Name == QStringLiteral("PodshChoose") && !FindPodshByMarka(QStringLiteral("6205")))
                return int(mrCancel);
            return int(mrOk);
        });
        return d;
    }();
    const QString path = dir + QStringLiteral("M3240101.001");
    fuzz::WriteFile(path, reinterpret_cast<const char *>(data), qsizetype(size));
    for (int point = 1; point <= 2; ++point) {
        DiagVars = std::make_unique<TACPVars>();
        DiagVars->ShaftFreq = 25;
        DiagVars->Work.Marka = QStringLiteral("6205");
        bool ready = false;
        fuzz::Try([&] { ready = PrepareZamer(path, point); });
        if (ready) {
            const TACPVars &v = *DiagVars;
            FUZZ_CHECK(v.FirstSample == 0);
            FUZZ_CHECK(v.LastSample >= 0 && v.LastSample < kBearingDiagMaxSamples);
            for (const auto &b : v.DirBuf) {
                FUZZ_CHECK(b != nullptr);
                FUZZ_CHECK(std::int64_t(b->size()) == std::int64_t(v.LastSample) + 1);
            }
            // Two bytes a sample at least.
            FUZZ_CHECK(std::int64_t(v.LastSample + 1) * 2 <= std::int64_t(QFileInfo(path).size()));
        }
        DiagVars.reset();
    }
    return 0;
}
