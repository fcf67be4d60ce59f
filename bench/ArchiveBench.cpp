// Reading measurement files and loading an archive tree.
//   BM_DecodeChannel      decode one 65536-sample channel
//   BM_ReadHeaders        open 1000 measurement files and read their header blocks
//   BM_LoadArchive        load an archive of 1000 measurements of 44 channels down to the directions
//   BM_BuildTree          the load without its teardown; BM_TearDown the teardown alone
//   BM_BareWalk           the same folders, only opening each file and reading its header area
// Without arguments it prints the load beside the plain walk (list the folders, open each
// measurement file, read its header area of 1260 + 245 * 44 bytes, close; nothing decoded) as a
// ratio, and below it the least a load of this tree can cost: the plain walk making, as it goes,
// a bare tree of the same shape whose nodes are zero-filled blocks of the levels' own sizes
// (nothing decoded, no level code), torn down at the end. With Google Benchmark's arguments
// (e.g. --benchmark_filter=.) it runs the cases above. KELTOR_BENCH_MEASUREMENTS=100 or 5000 gives
// an archive of that many measurements instead of 1000.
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
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct TBenchArchive {
    QTemporaryDir dir;
    QString root;
    QStringList files;

    explicit TBenchArchive(int measurements)
    {
        root = dir.path() + "/arch";
        QDir().mkpath(root + "/PSP");
        QDir().mkpath(dir.path() + "/INI");
        OpenMainIni(dir.path() + "/INI/");
        ProgramList[1] = {"Diag", "diag.ini", "Diag"};
        RegisterModuleHook(1, [](int, void *) {});
        QFile psp(root + "/PSP/NS_X.PSP");
        psp.open(QIODevice::WriteOnly);
        psp.write(sample::BinaryPassport("Bench", 14, {{3, sample::Real48Items({1500, 0, 0})}}));
        psp.close();
        TIniFile st(root + "/_ST/UNIT_D.INF");
        QDir().mkpath(root + "/_ST");
        st.WriteString("Main", "Name", "Station");
        st.WriteInteger("Diag", "Enabled", 1);
        const std::vector<double> samples = sample::MachineSignal(1024, 1.0 / 2560, 25, 1.0, 0, 7);
        for (int u = 0; u < 10; ++u) {
            const QString unit = root + QString("/_ST/_U%1").arg(u);
            QDir().mkpath(unit);
            TIniFile a(unit + "/UNIT_A.INF");
            a.WriteString("Main", "Name", QString("Unit %1").arg(u));
            a.WriteInteger("Diag", "Enabled", 1);
            a.WriteString("Diag", "Psp", "NS_X.PSP");
            for (int m = 0; m < (measurements + 9 - u) / 10; ++m) {
                std::vector<sample::TChannelSignal> traces;
                for (int ch = 1; ch <= 44; ++ch)
                    traces.push_back({ch, samples, 1.0 / 2560});
                const QString file = MakeZamerFileName(unit, u'M', EncodeDate(2024, 1, 1) + m);
                sample::WriteMeasurement(file, 44, 2, traces, EncodeDate(2024, 1, 1) + m, 0, 1500);
                files << file;
            }
        }
    }
};

// KELTOR_BENCH_MEASUREMENTS sets the archive's size (1000 unless given), spread over ten units.
int ArchiveSize()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("KELTOR_BENCH_MEASUREMENTS", &ok);
    return ok && n > 0 ? n : 1000;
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

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        return 0;
    }
    TBenchArchive &a = Archive();
    std::vector<char> buffer(kHeaderArea);
    int levels = 0;
    long long bytes = 0;
    bench::TPair p;
    p.work = "load " + std::to_string(a.files.size()) + " measurements x 44 channels";
    p.ours = [&] {
        TProgDBLevel root("Bench", nullptr, a.root);
        levels = CountDown(&root);
    };
    p.reference = [&] { bytes = PlainWalk(QFile::encodeName(a.root), buffer.data()); };
    p.goal = 2;
    p.rounds = 11;
    bench::PrintHeader();
    bench::RunPair(p);
    std::printf("(%d levels; the walk read %lld bytes)\n", levels, bytes);
    const std::vector<int> shape = PointShape(a.root);
    bench::TPair floor;
    floor.work = "least: plain walk + bare tree of level sizes";
    floor.ours = [&] { BareTreeWalk(QFile::encodeName(a.root), buffer.data(), shape); };
    floor.reference = p.reference;
    floor.rounds = 11;
    bench::RunPair(floor);
    return 0;
}
