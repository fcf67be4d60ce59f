/*
 * Copies one archive signal into a self-contained TWavletInput and hands it to the window through
 * the ShowWavletTool hook. ShowWavletForNapr checks the level and the hook before it copies, and
 * InstallWavletEntries puts it into the archive's table of entries. The data lock covers the
 * copying of the samples alone and is given back before the window opens.
 */
#include "Wavelet/WavletInput.h"

#include "archive/ArchiveEntries.h"
#include "archive/DBLevel.h"
#include "archive/PathLevels.h"
#include "core/Log.h"
#include "core/SignalTypes.h"

#include <QFileInfo>

#include <algorithm>

std::function<void(QObject *owner, const TWavletInput &input)> ShowWavletTool;

namespace {

struct TDataLock {
    explicit TDataLock(TDBLevel *l) : level(l) { level->LockData(); }
    ~TDataLock() { level->UnlockData(); }
    TDBLevel *level;
};

}  // namespace

TWavletInput MakeWavletInput(TDBLevel *level)
{
    TWavletInput in;
    TSignalHeader header;
    level->GetHeader(header);
    // A negative point count becomes 0 and gives an empty copy; of 7000 points the first 6000 are
    // taken.
    in.Count = std::clamp<std::int32_t>(header.PointCount, 0, kWavletMaxInput);
    if (auto *path = dynamic_cast<TPathDBLevel *>(level)) {
        const QFileInfo info(path->DiskPath());
        in.Dir = info.path();
        if (!in.Dir.endsWith(QLatin1Char('/')))
            in.Dir += QLatin1Char('/');
        in.FileName = info.fileName().left(kWavletSourceNameLength);
    }
    in.Step = header.DX;
    in.Units = GetEdIzmText(header.Units);
    TDataLock lock(level);
    in.Samples.resize(std::size_t(in.Count));
    // GetY counts samples from 1, the vector from 0.
    for (int i = 1; i <= in.Count; ++i)
        in.Samples[std::size_t(i - 1)] = level->GetY(i);
    return in;
}

void ShowWavletForNapr(QObject *, TDBLevel *level)
{
    if (!level || !HookInstalled(ShowWavletTool, "ShowWavletTool"))
        return;
    TWavletInput input;
    try {
        input = MakeWavletInput(level);
    } catch (...) {
        LogCaught("wavelet input");
        return;
    }
    ShowWavletTool(level->GetOwnerForm(), input);
}

bool WavletAvailable() { return true; }

void InstallWavletEntries()
{
    ArchiveEntries.WavletAvailable = WavletAvailable;
    ArchiveEntries.ShowWavletForNapr = ShowWavletForNapr;
}
