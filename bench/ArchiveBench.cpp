// Reading measurement files and loading an archive tree.
//   BM_DecodeChannel      decode one 65536-sample channel
//   BM_ReadHeaders        open the archive's measurement files and read their header blocks
//   BM_LoadArchive        load the archive down to the directions
//   BM_BuildTree          the load without its teardown; BM_TearDown the teardown alone
//   BM_BareWalk           the same folders, only opening each file and reading its header area
// Without arguments it loads archives of 1000, 10 000 and 100 000 measurements of 44 channels
// (KELTOR_BENCH_MEASUREMENTS=5000 or 1000,20000 gives others) in machine units of 100, each one
// checked first against what was written, and prints for each:
//   - the resident bytes per measurement of a load in a fresh process, as the tree window shows the
//     archive (every folder level open, the measurements closed) and, up to 10 000, with every
//     level expanded;
//   - that load beside the plain walk (list the folders, open each measurement file, read its
//     header area of 1260 + 245 * 44 bytes, close; nothing decoded), as a ratio;
//   - up to 10 000, the load with every level expanded beside the walk, and the least such a load
//     can cost: the walk making, as it goes, a bare tree of the same shape whose nodes are
//     zero-filled blocks of the levels' own sizes (nothing decoded, no level code).
// With Google Benchmark's arguments (e.g. --benchmark_filter=.) it runs the cases above on the
// first archive size.
#include "../bench/Paired.h"
#include "archive/AgregatLevel.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "platform/IniFile.h"
#include "sample/SampleArchive.h"
#include "core/ProgramFunctions.h"
#include "core/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace {

constexpr int kPerUnit = 100;        // measurements per machine unit
constexpr int kSamples = 128;        // samples per channel (the walk and the load read only headers)

// The programs and INI files the archive's levels ask for, in the folder dir.
void OpenBenchIni(const QString &dir)
{
    OpenMainIni(dir + "/INI/");
    ProgramList[1] = {"Diag", "diag.ini", "Diag"};
    RegisterModuleHook(1, [](int, void *) {});
}

// One station of machine units of kPerUnit measurements each (the last units one fewer when the
// count does not divide), 44 channels and one day apart. The first file is written through the
// sample writer; the others are its bytes with their own date in the title.
struct TBenchArchive {
    QTemporaryDir dir;
    QString root;
    QStringList files;
    int units = 0;

    explicit TBenchArchive(int measurements)
    {
        root = dir.path() + "/arch";
        QDir().mkpath(root + "/PSP");
        QDir().mkpath(dir.path() + "/INI");
        OpenBenchIni(dir.path());
        QFile psp(root + "/PSP/NS_X.PSP");
        psp.open(QIODevice::WriteOnly);
        psp.write(sample::BinaryPassport("Bench", 14, {{3, sample::Real48Items({1500, 0, 0})}}));
        psp.close();
        TIniFile st(root + "/_ST/UNIT_D.INF");
        QDir().mkpath(root + "/_ST");
        st.WriteString("Main", "Name", "Station");
        st.WriteInteger("Diag", "Enabled", 1);
        const std::vector<double> samples = sample::MachineSignal(kSamples, 1.0 / 2560, 25, 1.0, 0, 7);
        units = std::max(1, (measurements + kPerUnit - 1) / kPerUnit);
        QByteArray pattern;
        for (int u = 0; u < units; ++u) {
            const QString unit = root + QString("/_ST/_U%1").arg(u);
            QDir().mkpath(unit);
            TIniFile a(unit + "/UNIT_A.INF");
            a.WriteString("Main", "Name", QString("Unit %1").arg(u));
            a.WriteInteger("Diag", "Enabled", 1);
            a.WriteString("Diag", "Psp", "NS_X.PSP");
            for (int m = 0; m < (measurements + units - 1 - u) / units; ++m) {
                const TDateTime when = EncodeDate(2024, 1, 1) + m;
                const QString file = MakeZamerFileName(unit, u'M', when);
                if (pattern.isEmpty()) {
                    std::vector<sample::TChannelSignal> traces;
                    for (int ch = 1; ch <= 44; ++ch)
                        traces.push_back({ch, samples, 1.0 / 2560});
                    sample::WriteMeasurement(file, 44, 2, traces, when, 0, 1500);
                    QFile f(file);
                    f.open(QIODevice::ReadOnly);
                    pattern = f.readAll();
                } else {
                    QFile f(file);
                    if (!f.open(QIODevice::WriteOnly) || f.write(pattern) != pattern.size())
                        qFatal("cannot write %s", qPrintable(file));
                    f.close();
                    TZamerFile z(file);
                    z.Hold();
                    TZamerTitle title = z.GetTitle();
                    DateToZamerDate(title.Date, when);
                    TimeToZamerTime(title.Time, when);
                    z.SetTitle(title);
                    z.Release();
                }
                files << file;
            }
        }
    }
};

// The archive of the Google Benchmark cases: the first size of KELTOR_BENCH_MEASUREMENTS, 1000
// unless given.
int ArchiveSize()
{
    const int n = qEnvironmentVariable("KELTOR_BENCH_MEASUREMENTS").section(',', 0, 0).trimmed().toInt();
    return n > 0 ? n : 1000;
}

TBenchArchive &Archive()
{
    static TBenchArchive a(ArchiveSize());
    return a;
}

void BM_DecodeChannel(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("M3240101.001");
    sample::WriteMeasurement(file, 1, 0, {{1, sample::MachineSignal(65536, 1.0 / 25600, 25, 1.0, 3.5, 1), 1.0 / 25600}}, EncodeDate(2024, 1, 1), 0, 0);
    std::vector<double> out(65536);
    for (auto _ : state) {
        TZamerFile f(file);
        benchmark::DoNotOptimize(f.ReadSamples(1, out.data(), std::int32_t(out.size() * 8)));
    }
    state.SetItemsProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_DecodeChannel)->Unit(benchmark::kMicrosecond);

void BM_ReadHeaders(benchmark::State &state)
{
    TBenchArchive &a = Archive();
    for (auto _ : state)
        for (const QString &f : a.files) {
            TZamerFile z(f);
            benchmark::DoNotOptimize(z.GetTitle());
            benchmark::DoNotOptimize(z.GetParams());
            benchmark::DoNotOptimize(z.GetInfo());
        }
}
BENCHMARK(BM_ReadHeaders)->Unit(benchmark::kMillisecond);

int CountDown(TDBLevel *level)
{
    int n = 1;
    for (TDBLevel *c = level->First(); !level->Eof(); c = level->MoveBy(1))
        n += CountDown(c);
    return n;
}

void BM_LoadArchive(benchmark::State &state)
{
    TBenchArchive &a = Archive();
    for (auto _ : state) {
        TProgDBLevel root("Bench", nullptr, a.root);
        benchmark::DoNotOptimize(CountDown(&root));
    }
}
BENCHMARK(BM_LoadArchive)->Unit(benchmark::kMillisecond);

// The two halves of a load apart: building the tree down to the directions, and tearing it down.
void BM_BuildTree(benchmark::State &state)
{
    TBenchArchive &a = Archive();
    for (auto _ : state) {
        auto root = std::make_unique<TProgDBLevel>("Bench", nullptr, a.root);
        benchmark::DoNotOptimize(CountDown(root.get()));
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildTree)->Unit(benchmark::kMillisecond);

void BM_TearDown(benchmark::State &state)
{
    TBenchArchive &a = Archive();
    for (auto _ : state) {
        state.PauseTiming();
        auto root = std::make_unique<TProgDBLevel>("Bench", nullptr, a.root);
        benchmark::DoNotOptimize(CountDown(root.get()));
        state.ResumeTiming();
        root.reset();
    }
}
BENCHMARK(BM_TearDown)->Unit(benchmark::kMillisecond);

// The plain walk: POSIX directory listing, open, one pread of the header area, close. The
// visitor hears of each folder (and answers what its files and subfolders are handed) and of each
// measurement file read; the reference's visitor does nothing.
constexpr int kHeaderArea = 1260 + 245 * 44;

template <class TVisitor>
long long Walk(const QByteArray &dir, char *buffer, TVisitor &visitor, typename TVisitor::TNode parent, int depth)
{
    const typename TVisitor::TNode folder = visitor.Folder(parent, depth);
    long long bytes = 0;
    DIR *d = ::opendir(dir.constData());
    if (!d)
        return 0;
    while (dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const QByteArray path = dir + '/' + e->d_name;
        if (e->d_type == DT_DIR) {
            bytes += Walk(path, buffer, visitor, folder, depth + 1);
        } else if (e->d_name[0] == 'M') {
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                bytes += ::pread(fd, buffer, kHeaderArea, 0);
                ::close(fd);
                visitor.File(folder);
            }
        }
    }
    ::closedir(d);
    return bytes;
}

struct TNoVisitor {
    using TNode = int;
    int Folder(int, int) { return 0; }
    void File(int) {}
};

long long PlainWalk(const QByteArray &dir, char *buffer)
{
    TNoVisitor none;
    return Walk(dir, buffer, none, 0, 0);
}

// The bare tree: a node is a zero-filled block of a level's size (every level's constructor
// initialises all of its fields) from the level pools, its children held in a pooled list.
struct TBareNode {
    std::vector<TBareNode *, TLevelBlockAllocator<TBareNode *>> Children;
    std::size_t Size = 0;
};

TBareNode *NewBareNode(std::size_t size, TBareNode *parent)
{
    void *p = AllocLevelBlock(size);
    std::memset(p, 0, size);
    auto *n = new (p) TBareNode;
    n->Size = size;
    if (parent)
        parent->Children.push_back(n);
    return n;
}

void FreeBareTree(TBareNode *n)
{
    for (auto it = n->Children.rbegin(); it != n->Children.rend(); ++it)
        FreeBareTree(*it);
    const std::size_t size = n->Size;
    n->~TBareNode();
    FreeLevelBlock(n, size);
}

// How many directions each point of a measurement has (the loaded tree's own shape).
std::vector<int> PointShape(const QString &root)
{
    TProgDBLevel prog("Bench", nullptr, root);
    TDBLevel *l = prog.First();
    for (int depth = 0; depth < 3 && l; ++depth)
        l = l->First();  // station, unit, first measurement
    std::vector<int> shape;
    if (!l)
        return shape;
    TDBLevel *zamer = l->Parent;
    for (TDBLevel *pt = zamer->First(); !zamer->Eof(); pt = zamer->MoveBy(1)) {
        int n = 0;
        for (pt->First(); !pt->Eof(); pt->MoveBy(1))
            ++n;
        shape.push_back(n);
    }
    return shape;
}

// Makes the bare tree as the walk goes: a node for each folder, and for each measurement file
// its node with its points and their directions.
struct TBareTreeVisitor {
    using TNode = TBareNode *;
    const std::vector<int> &Shape;
    TBareNode *Root = nullptr;

    TBareNode *Folder(TBareNode *parent, int depth)
    {
        static constexpr std::size_t kFolderSize[] = {sizeof(TProgDBLevel), sizeof(TStantionDBLevel), sizeof(TAgregatDBLevel)};
        TBareNode *n = NewBareNode(kFolderSize[std::min(depth, 2)], parent);
        if (!parent)
            Root = n;
        return n;
    }
    void File(TBareNode *folder)
    {
        TBareNode *zamer = NewBareNode(sizeof(TZamerDBLevel), folder);
        for (int directions : Shape) {
            TBareNode *point = NewBareNode(sizeof(TPointDBLevel), zamer);
            for (int k = 0; k < directions; ++k)
                NewBareNode(sizeof(TNaprDBLevel), point);
        }
    }
};

long long BareTreeWalk(const QByteArray &dir, char *buffer, const std::vector<int> &shape)
{
    TBareTreeVisitor visitor{shape};
    const long long bytes = Walk(dir, buffer, visitor, nullptr, 0);
    if (visitor.Root)
        FreeBareTree(visitor.Root);
    return bytes;
}

void BM_BareWalk(benchmark::State &state)
{
    TBenchArchive &a = Archive();
    std::vector<char> buffer(kHeaderArea);
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainWalk(QFile::encodeName(a.root), buffer.data()));
}
BENCHMARK(BM_BareWalk)->Unit(benchmark::kMillisecond);

// What the tree window does with every level it shows: it asks whether the level is shown, its
// name, whether it has children and its image, and lists the children of the levels it shows
// open. With every folder level open, a machine unit shows its measurements, closed.
struct TShown {
    int Levels = 0;
    int Measurements = 0;
    int Loaded = 0;  // measurements whose points were made
};

void ShowLevel(TDBLevel *level, TShown &shown)
{
    if (!(level->GetCaps() & capShown))
        return;
    benchmark::DoNotOptimize(level->GetDisplayName());
    level->UpdateHasChildren();
    benchmark::DoNotOptimize(level->GetImageName());
    ++shown.Levels;
    if (dynamic_cast<TZamerDBLevel *>(level)) {
        ++shown.Measurements;
        shown.Loaded += level->ChildrenLoaded ? 1 : 0;
        return;
    }
    for (TDBLevel *c = level->First(); !level->Eof(); c = level->MoveBy(1))
        ShowLevel(c, shown);
}

TShown ShowTree(TDBLevel *root)
{
    TShown shown;
    ShowLevel(root, shown);
    return shown;
}

// Resident bytes of this process: all of them, and the anonymous ones (the heap and the level
// pools, without the pages of program code and libraries that the first load brings in).
struct TResident {
    long long All = 0, Anonymous = 0;
};

TResident Resident()
{
    TResident r;
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        long long kb = 0;
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "VmRSS: %lld kB", &kb) == 1)
                r.All = kb * 1024;
            else if (std::sscanf(line, "RssAnon: %lld kB", &kb) == 1)
                r.Anonymous = kb * 1024;
        }
        std::fclose(f);
    }
    return r;
}

// Run as "--resident <folder> <shown|all>": loads the archive under folder in this fresh process,
// as the tree shows it or with every level expanded, and prints the resident bytes it added
// while the tree is held, then the number of measurements.
int ResidentChild(const QString &folder, bool all)
{
    OpenBenchIni(folder);
    ::malloc_trim(0);
    const TResident before = Resident();
    auto root = std::make_unique<TProgDBLevel>("Bench", nullptr, folder + "/arch");
    const TShown shown = ShowTree(root.get());
    if (all)
        CountDown(root.get());
    const TResident after = Resident();
    std::printf("%lld %lld %d\n", after.All - before.All, after.Anonymous - before.Anonymous, shown.Measurements);
    return 0;
}

// Resident bytes per measurement of a load in a fresh process (all, anonymous); -1 when it failed.
std::pair<double, double> ResidentPerMeasurement(const QString &folder, bool all)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {"--resident", folder, all ? "all" : "shown"});
    long long bytes = 0, anonymous = 0;
    int measurements = 0;
    if (!p.waitForFinished(600000) || p.exitCode() != 0
        || std::sscanf(p.readAllStandardOutput().constData(), "%lld %lld %d", &bytes, &anonymous, &measurements) != 3 || measurements <= 0)
        return {-1, -1};
    return {double(bytes) / measurements, double(anonymous) / measurements};
}

// The sizes to measure: KELTOR_BENCH_MEASUREMENTS (a comma-separated list) or 1000, 10 000, 100 000.
std::vector<int> ArchiveSizes()
{
    std::vector<int> sizes;
    for (const QString &s : qEnvironmentVariable("KELTOR_BENCH_MEASUREMENTS").split(',', Qt::SkipEmptyParts))
        if (const int n = s.trimmed().toInt(); n > 0)
            sizes.push_back(n);
    if (sizes.empty())
        sizes = {1000, 10000, 100000};
    return sizes;
}

// The loaded tree against the archive as written: every measurement shown, none of them opened,
// each unit's in date order one day apart, and a measurement opened shows its points and its 44
// directions.
bool CheckTree(const TBenchArchive &a)
{
    TProgDBLevel root("Bench", nullptr, a.root);
    const TShown shown = ShowTree(&root);
    if (shown.Measurements != a.files.size() || shown.Loaded != 0) {
        std::fprintf(stderr, "the tree shows %d of %lld measurements, %d opened\n", shown.Measurements, (long long)a.files.size(), shown.Loaded);
        return false;
    }
    TDBLevel *station = root.First();
    int units = 0;
    for (TDBLevel *unit = station ? station->First() : nullptr; station && !station->Eof(); unit = station->MoveBy(1), ++units) {
        TDateTime expected = EncodeDate(2024, 1, 1);
        for (TDBLevel *m = unit->First(); !unit->Eof(); m = unit->MoveBy(1), expected += 1)
            if (m->DateTime != expected) {
                std::fprintf(stderr, "%s: a measurement out of date order\n", qPrintable(unit->GetDisplayName()));
                return false;
            }
    }
    if (units != a.units) {
        std::fprintf(stderr, "%d of %d units\n", units, a.units);
        return false;
    }
    TDBLevel *first = station->First()->First();
    int directions = 0, points = 0;
    for (TDBLevel *c = first->First(); !first->Eof(); c = first->MoveBy(1)) {
        if (dynamic_cast<TPointDBLevel *>(c)) {
            ++points;
            for (c->First(); !c->Eof(); c->MoveBy(1))
                ++directions;
        } else if (dynamic_cast<TNaprDBLevel *>(c)) {
            ++directions;
        }
    }
    if (directions != 44 || points == 0) {
        std::fprintf(stderr, "an opened measurement shows %d points and %d of 44 directions\n", points, directions);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--resident")
        return ResidentChild(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]) == "all");
    if (argc > 1) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        return 0;
    }
    bench::PrintHeader();
    bool ok = true;
    for (const int n : ArchiveSizes()) {
        TBenchArchive a(n);
        const QByteArray folder = QFile::encodeName(a.root);
        std::vector<char> buffer(kHeaderArea);
        const long long expectedBytes = (long long)a.files.size() * kHeaderArea;
        if (!CheckTree(a) || PlainWalk(folder, buffer.data()) != expectedBytes) {
            std::fprintf(stderr, "%d measurements: the load or the walk is wrong; not timed\n", n);
            ok = false;
            continue;
        }
        const bool small = n <= 10000;  // the whole tree of 100 000 measurements does not fit beside the others
        const auto [shownAll, shownAnon] = ResidentPerMeasurement(a.dir.path(), false);
        std::printf("%d measurements in %d units, resident bytes per measurement: %.0f as the tree shows it (%.0f anonymous; goal 8192)", n,
                    a.units, shownAll, shownAnon);
        if (small) {
            const auto [expandedAll, expandedAnon] = ResidentPerMeasurement(a.dir.path(), true);
            std::printf(", %.0f with every level expanded (%.0f anonymous)", expandedAll, expandedAnon);
        }
        std::printf("\n");
        std::fflush(stdout);
        const int rounds = n >= 100000 ? 5 : 11;
        bench::TPair p;
        p.work = "load " + std::to_string(n) + " as the tree shows it";
        TShown shown;
        long long bytes = 0;
        p.ours = [&] {
            TProgDBLevel root("Bench", nullptr, a.root);
            shown = ShowTree(&root);
        };
        p.reference = [&] { bytes = PlainWalk(folder, buffer.data()); };
        p.goal = 2.5;
        p.rounds = rounds;
        bench::RunPair(p);
        if (shown.Measurements != n || bytes != expectedBytes)
            ok = false;
        if (!small)
            continue;
        bench::TPair all;
        all.work = "load " + std::to_string(n) + ", every level expanded";
        int levels = 0;
        all.ours = [&] {
            TProgDBLevel root("Bench", nullptr, a.root);
            levels = CountDown(&root);
        };
        all.reference = p.reference;
        all.rounds = rounds;
        bench::RunPair(all);
        const std::vector<int> shape = PointShape(a.root);
        bench::TPair floor;
        floor.work = "least: walk + bare tree, every level";
        floor.ours = [&] { BareTreeWalk(folder, buffer.data(), shape); };
        floor.reference = p.reference;
        floor.rounds = rounds;
        bench::RunPair(floor);
        std::printf("(%d levels expanded)\n", levels);
    }
    return ok ? 0 : 1;
}
