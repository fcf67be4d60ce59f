#pragma once
// The wavelet transform of one stretch of a signal: a complex Morlet kernel (Gaussian one period
// wide, its weighted linear trend over the existing lags removed) on frequency lines spaced evenly
// between two periods given in samples. The sine and cosine sums of every line and sample are
// computed by up to eight worker threads; modulus, phase and skeleton are derived from them.
// Sample and line numbers are 1-based in the interface, rows are 0-based vectors.
#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>

// The 100 bytes that open a result file and describe a transform.
struct TWavletHead {
    static constexpr int Size = 100;
    static constexpr int NoteLength = 40;

    std::uint8_t Version = 0;
    std::uint16_t Count = 0;        // transformed samples, the length of every row
    std::uint16_t SourceCount = 0;  // samples of the stored signal block
    std::int32_t MinPeriod = 0;
    std::int32_t MaxPeriod = 0;
    std::int32_t LineCount = 0;
    long double FirstSample = 0;    // 1-based, within the stored signal
    long double LastSample = 0;     // FirstSample + Count - 1
    long double Step = 0;           // seconds
    std::int32_t SignalOffset = 0;
    std::int32_t SinOffset = 0;
    std::int32_t CosOffset = 0;
    QString Note;                   // at most 40 characters, Windows-1251 in the file

    void ToBytes(std::uint8_t *out) const;
    static TWavletHead FromBytes(const std::uint8_t *in);
};

// The user's request to stop a computation, held by the window and its progress window, which
// hand it to CalcWavlet as its stop.
extern std::atomic<bool> WavletStop;

// Largest row length and line count the engine holds.
constexpr int kWavletMaxCount = 6553;
constexpr int kWavletMaxLines = 16384;
// Largest number of worker threads.
constexpr int kWavletMaxWorkers = 8;

// Error codes of the engine and the result-file operations.
enum TWavletError : std::int32_t {
    wavNoError = 0,
    wavShortPeriod = 1,    // shortest period below 2 samples
    wavPeriodOrder = 2,    // longest period shorter than the shortest
    wavFileExists = 3,     // save: the result file exists already
    wavNoFile = 4,         // load: no such file
    wavCannotCreate = 5,   // save: the file cannot be created or written (nothing is left behind)
    wavCannotOpen = 6,     // load: the file cannot be opened or read
    wavPartial = 7,        // save: a stopped transform is not saved as a result
    wavBadFile = 8,        // load: the file is no result file (its head or length does not hold)
};

class TWavlet {
public:
    TWavlet() = default;
    TWavlet(const TWavlet &) = delete;
    TWavlet &operator=(const TWavlet &) = delete;

    // Validates and stores the parameters and allocates the arrays (all zero): 0, or -1 (ErrorCode
    // 1 or 2 for the periods, unchanged for the other refusals).
    int SetParams(std::int32_t lineCount, std::int32_t count, std::int32_t minPeriod, std::int32_t maxPeriod, long double step,
                  long double firstSample, long double lastShown);
    // Samples element k (1-based) := value: 0, -1 without arrays, -2 for k out of range.
    int SetSample(int k, long double value);
    // Modulus and phase (degrees, [0, 360)) of every line and sample; MaxModule and MaxPhase grow.
    int CalcModulePhase();
    // Skeleton rows: the modulus where it is a strict maximum across lines above percent of
    // MaxModule, else 0. Nothing without arrays. Always 0.
    int CalcSkelet(long double percent);
    // Frequency of line k in Hz; time of transformed sample k in seconds.
    long double LineFreq(int k) const;
    long double SampleTime(int k) const;
    // Frequency of line k in cycles per sample.
    long double LineStep(int k) const;

    void AllocArrays();
    void FreeArrays();
    bool HasArrays() const { return !Samples.empty(); }

    // Row access, 1-based line and sample.
    double Module(int line, int k) const { return ModuleRows[std::size_t(line - 1)][std::size_t(k - 1)]; }
    double Phase(int line, int k) const { return PhaseRows[std::size_t(line - 1)][std::size_t(k - 1)]; }

    std::int32_t ErrorCode = 0;
    TWavletHead Head;
    long double MaxModule = 0;
    long double MaxPhase = 0;
    // True once the sums of every line are there (a finished computation or a loaded file); a
    // stopped computation, or one with failed lines, leaves it false, and such a transform is
    // neither saved nor printed as a result.
    bool Complete = false;
    // Lines of the last computation whose sums could not be computed (a degenerate kernel fit at
    // a sample, or a failure of the line's worker); their sums stop where the failure came.
    int FailedLines = 0;
    // The whole signal block of a loaded result file, kept so that saving it again writes the
    // same signal and the same first-sample number; empty for a computed transform.
    std::vector<long double> SourceSignal;

    std::vector<long double> Samples;
    std::vector<std::vector<double>> SinRows, CosRows, ModuleRows, PhaseRows, SkeletRows;
};

// What CalcWavlet shows while it runs and how it lets the window's events through. The gauge
// runs from 1 to the line count.
class TWavletProgress {
public:
    virtual ~TWavletProgress() = default;
    virtual void SetGauge(int minimum, int maximum, int position) = 0;
    virtual void SetElapsed(const QString &text) = 0;
    virtual void SetPredicted(const QString &text) = 0;
    // Processes pending window events (the stop button, closing the window).
    virtual void ProcessEvents() = 0;
};

// Figures of one CalcWavlet run for the benchmarks: thread CPU seconds of the workers in all and
// while computing lines, the workers made and those that were given a line.
struct TWavletRunStats {
    double WorkerCpu = 0;
    double WorkerBusyCpu = 0;
    int Workers = 0;
    int WorkersStarted = 0;
};

// Computes the sine and cosine sums of every line on min(8, LineCount) workers: 0, -3 when
// something failed (the rows are then not to be used), -5 when FailedLines lines could not be
// computed (the others are kept; the transform is partial, as a stopped one), -7 when `stop`
// was set (the lines finished so far are kept). Every worker has ended when it returns.
// Removes the mean of Samples in place first. A null `stop` never stops.
int CalcWavlet(TWavlet &w, TWavletProgress *progress, TWavletRunStats *stats = nullptr, const std::atomic<bool> *stop = nullptr);

// Hours, minutes and seconds of a time in milliseconds, two digits each at least: "01:02:03".
QString MsToTimeText(std::int64_t ms);

// The sums of one line for every output sample, as a worker computes them: f in cycles per
// sample, x the samples (mean removed). Returns false, leaving the sums from the failing sample on
// as they were, when the kernel fit is degenerate. stop is polled between output samples.
bool CalcWavletLine(double f, const std::vector<double> &x, double *sinRow, double *cosRow, const std::atomic<bool> *stop = nullptr);
