// The copy of an archive signal that the wavelet tool works on.
#include "Wavelet/WavletInput.h"
#include "archive/ArchiveEntries.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "core/SignalTypes.h"

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Writes a one-channel archive file of n samples dx apart and returns its path, so that a test can
// create the file and name it in one expression.
QString WriteSignal(const QString &path, int n, double dx)
{
    auto file = TZamerFile::CreateNew(path, 1);
    TZamerInfo info = file->GetInfo();
    info.UnboundCount = 1;
    file->SetInfo(info);
    TZamerChannelHeader h;
    h.SignalType = stSignal;
    h.Units = euVelocity;
    h.DX = dx;
    // The last sample sits n - 1 steps from the first: 100 samples at 1/2560 end at 99/2560.
    h.XLast = (n - 1) * dx;
    h.PointCount = n;
    std::vector<double> samples(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // The factor runs from 1 to 7 and starts over, so neighbouring samples differ in size and
        // a shifted copy would not match.
        samples[std::size_t(i)] = std::sin(0.01 * i) * (1 + i % 7);
        h.Peak = std::max(h.Peak, std::fabs(samples[std::size_t(i)]));
    }
    file->SetChannelHeader(1, h);
    // The size is in bytes, 8 for each double: 16384 samples make 131072.
    file->WriteSamples(1, samples.data(), std::int32_t(samples.size() * 8));
    return path;
}

}  // namespace

TEST(WavletInput, CopiesAtMostSixThousandSamplesAndGivesTheLockBack)
{
    QTemporaryDir dir;
    // One length above the limit, one exactly at it and one below it.
    for (auto [n, expected] : {std::pair{16384, 6000}, std::pair{6000, 6000}, std::pair{100, 100}}) {
        const QString path = WriteSignal(dir.filePath(QStringLiteral("M3240101.001")), n, 1.0 / 2560);
        TNaprDBLevel level(nullptr, path, 1, 0);
        const int locks = level.LockCount;
        const TWavletInput in = MakeWavletInput(&level);
        EXPECT_EQ(level.LockCount, locks);
        EXPECT_EQ(in.Count, expected);
        ASSERT_EQ(int(in.Samples.size()), expected);
        EXPECT_EQ(in.Step, (long double)(1.0 / 2560));
        EXPECT_EQ(in.Units, GetEdIzmText(euVelocity));
        level.LockData();
        // GetY counts from 1, the copy from 0. For 16384 samples the indices are 1, 3000 and 6000,
        // so the copy has to be the start of the signal with no sample skipped.
        for (int i : {1, expected / 2, expected})
            EXPECT_EQ(in.Samples[std::size_t(i - 1)], (long double)level.GetY(i)) << i;
        level.UnlockData();
        EXPECT_EQ(in.Dir, dir.path() + QLatin1Char('/'));
        EXPECT_EQ(in.FileName, QStringLiteral("M3240101.001"));
        QFile::remove(path);
    }
    // A longer name arrives cut to 12 characters; nothing is written beside the measurement.
    const QString longName = WriteSignal(dir.filePath(QStringLiteral("measurement-long.001")), 50, 0.001);
    TNaprDBLevel level(nullptr, longName, 1, 0);
    EXPECT_EQ(MakeWavletInput(&level).FileName, QStringLiteral("measurement-"));
    // The count of 1 holds because the loop above removed its own file in each pass.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(WavletInput, TheSignalCommandHandsTheCopyToTheWindow)
{
    QTemporaryDir dir;
    const QString path = WriteSignal(dir.filePath(QStringLiteral("M3240101.001")), 300, 0.001);
    TNaprDBLevel level(nullptr, path, 1, 0);
    const auto saved = ShowWavletTool;
    const auto savedEntries = ArchiveEntries;
    int calls = 0, count = 0;
    // The replacement refers to locals of this test, so the saved function has to be put back
    // before they go out of scope.
    ShowWavletTool = [&](QObject *, const TWavletInput &in) {
        ++calls;
        count = in.Count;
    };
    InstallWavletEntries();
    ASSERT_TRUE(ArchiveEntries.WavletAvailable && ArchiveEntries.WavletAvailable());
    int command = 70;
    level.ExecCommand(command);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(count, 300);
    EXPECT_EQ(level.LockCount, 0);
    ShowWavletTool = saved;
    ArchiveEntries = savedEntries;
}
