#pragma once
// The SK-1100 collector's driver: a small call interface (initialise, set up the port, connect,
// information, load a route, read the measured data, disconnect, close) over XModem. Every
// exchange is one XModem transfer of a request from us followed by one of the answer from the
// device; requests and answers begin with four ASCII letters. The driver keeps a device-neutral
// picture of the route (machines, points, measurement settings) and of the readings.
//
// Calls answer 0 on success, 1 for a refused input (no port, no acceptable point, a reading that
// cannot be taken apart), 2 for any other failure; Sk1100LastError() then says why.
#include <QString>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class TIniFile;

namespace sk1100 {
// Limits and constants of the device.
constexpr int kMaxSamples = 65536;
constexpr int kMinSamples = 2;  // a waveform needs two samples for its time step
constexpr int kMaxMachines = 9;
constexpr int kInfoSize = 112;
constexpr int kPointRecordSize = 84;
constexpr int kReadingHeaderSize = 128;
constexpr int kAnswerBufferSize = 256;
constexpr int kGreetingBaud = 9600;
constexpr double kSampleRate = 12800.0;
constexpr double kNoValue = -1e31;
constexpr int kDisplayDimension = 54;
const QString kModel = QStringLiteral("CK-1100");

// 16.16 fixed point.
inline std::uint32_t ToFixed(double v) { return v <= 0 ? 0u : std::uint32_t(v * 65536.0 + 0.5); }
inline double FromFixed(std::uint32_t v) { return v / 65536.0; }

// The sample count a point is taken with: 8192 or fewer become 8192, above 65535 become 65536,
// any other the nearer of its two neighbours in 8192, 16384, 32768, 65536 (a tie goes up).
int RoundSamples(int samples);
// Seconds a sample count takes: 0.64 for 8192, 2.56 for 32768, 5.12 for 65536, 1.28 otherwise.
double MeasuringTime(int samples);
// Memory pages a point of that many samples needs; -1 for a page size below 1.
int PagesNeeded(int samples, int pageSize);
// Two 12-bit samples from three bytes: b0 + (b1 & 0xF0) * 16 and (b1 & 0x0F) * 256 + b2.
void UnpackSamples(std::span<const std::uint8_t> packed, int count, std::vector<std::uint16_t> &out);
}  // namespace sk1100

// Progress and trace callback (kind, value text or number):
// 0 a progress pulse (2 before a request, 1 before an answer, 0 after it), 1 bytes received,
// 2 bytes sent, 3 a status text, 4 a detail text.
struct TSk1100Event {
    int Kind = 0;
    int Value = 0;
    QString Text;
};
using TSk1100Callback = std::function<void(const TSk1100Event &)>;

// The measurement settings of a route point.
struct TSk1100Settings {
    QChar TimeUnit = QLatin1Char('S');
    double StartTime = 0;
    double EndTime = 1000;
    int Samples = 8192;
    int Window = 1;
    int AveragingLaw = 1;
    int SyncType = 1;
    int Averages = 1;
    int AveragingKind = 1;
    int ExtraProcessing = -1;
    double Value = sk1100::kNoValue;
};

struct TSk1100Point {
    int Index = 0;
    int Channel = 1;
    int Machine = 1;  // 1-based
    QString PointName;
    QString MachineName;
    int DisplayDimension = sk1100::kDisplayDimension;
    double Sensitivity = 0;
    int SensorMarker = 1;  // positive: the point brings its own sensor
    QChar SensorDimension = QLatin1Char('N');
    QString SensorType = QStringLiteral("ACC");
    int Kind = 3;  // 3 waveform
    TSk1100Settings Settings;
};

struct TSk1100RouteDescription {
    QString Name;
    std::vector<TSk1100Point> Points;
};

struct TSk1100Sensor {
    double Sensitivity = 0;
    QChar Dimension = QLatin1Char('N');
};

struct TSk1100DeviceDescription {
    QString Model = sk1100::kModel;
    int Version = 2;
    QString Serial = QStringLiteral("0000");
    std::vector<TSk1100Sensor> Sensors;
};

// The route the device holds (it holds one).
struct TSk1100RouteRecord {
    QString Name;
    bool Present = false;
    int PointCount = 0;
    int DefaultMachine = 0;
};

// The options kept in the settings: section "CK-1100\Options" of the main INI file (behind the
// base text given to Sk1100Init), each as text.
struct TSk1100Options {
    double W = 7.0, F = 10.0, D = 20.0;
    int MinFilterFreq = 10, MaxFilterFreq = 1000;
    bool SaveAlarm = false;
};
QString Sk1100OptionsSection(const QString &base);
TSk1100Options ReadSk1100Options(const TIniFile *ini, const QString &base);

// The device information block (the answer to "ECHO").
struct TSk1100Info {
    QString Model;
    std::int32_t Version = 0;
    QString Serial;
    std::int32_t Pages = 0;
    std::int32_t PageSize = 0;
    bool RoutePresent = false;
    std::int32_t RoutePoints = 0;
    std::uint32_t FullScale = 0;  // 16.16
    QString DateTime;
};
// Parses the 112-byte block; false when it is shorter or does not begin with "HLLO".
bool ParseSk1100Info(std::span<const std::uint8_t> bytes, TSk1100Info &info);

enum TSk1100EntryKind { skWaveform = 3, skRms = 1 };

// One measurement entry of the readings.
struct TSk1100Entry {
    int Machine = 0;
    int Point = 0;
    QString DateTime;  // YYYY-MM-DD hh:mm:ss-mmm000000, the start of the measurement
    QString Label;     // "machine > point"
    int Kind = skWaveform;
    bool Valid = true;
    int DisplayDimension = sk1100::kDisplayDimension;
    QChar Unit = QLatin1Char('S');  // "S" for a waveform, "F" for an RMS value
    double Start = 0;               // waveform: -(T / N); RMS: the lower band edge
    double End = 0;                 // waveform: T; RMS: the upper band edge
    int SampleCount = 0;
    int Window = 1, AveragingLaw = -1, SyncType = -1;
    double Value1 = sk1100::kNoValue, Value2 = sk1100::kNoValue;
    QChar SensorDimension = QLatin1Char('N');
    std::vector<double> Samples;
    double Rms = 0;
    std::vector<int> Alarms;  // at most one
};

// Turns the reading records into entries (a waveform and an RMS value for each "GOOD" record,
// nothing for the others). Throws std::runtime_error with the message for a record that cannot be
// taken apart. fullScale is the 16.16 converter full scale of the information block.
std::vector<TSk1100Entry> Sk1100MakeEntries(const std::vector<std::vector<std::uint8_t>> &records, std::uint32_t fullScale,
                                            bool saveAlarm, int defaultMachine, const TSk1100Callback &detail);
// Checks a reading record as it came: its length for the sample count it states (1 to 65536);
// the message of what is wrong, empty when it is sound.
QString Sk1100CheckRecord(std::span<const std::uint8_t> record);

// The point check: corrects what the device allows to correct (sample count, times, window,
// averaging), refuses what it cannot take (channel, kind, sensor, time unit, memory); every change
// and refusal goes to the callback as a detail text. Subtracts the accepted point's pages.
bool Sk1100CheckPoint(TSk1100Point &point, const TSk1100DeviceDescription &device, int &freePages, int pageSize);

// The driver calls. Module-wide state, as the device is one.
int Sk1100Init(TSk1100Callback callback, const QString &base);
int Sk1100Done();
int Sk1100SetupCom(int port, int speed);
int Sk1100Connect(const QString &model, int version);
int Sk1100Disconnect();
int Sk1100GetInfo(QString &text);
int Sk1100LoadRoute(TSk1100RouteDescription &route, const TSk1100DeviceDescription &device);
int Sk1100GetRoutes(int &count, std::vector<TSk1100RouteRecord> &routes);
int Sk1100ReadData(int machine, const TSk1100RouteRecord &route, int &count, std::vector<TSk1100Entry> &entries);
int Sk1100FreeData(std::vector<TSk1100Entry> &entries);
int Sk1100FreeData(std::vector<TSk1100RouteRecord> &routes);
QString Sk1100LastError();
// The information block of the last "ECHO" (and the greeting's date).
const TSk1100Info &Sk1100Info();

// Test hooks: the XModem limits of the driver's engine (the defaults are the protocol's) and
// the settings file the options come from (MainIni when none is set).
struct TXModemLimits;
void Sk1100SetLimits(const TXModemLimits &limits);
void Sk1100SetOptionsFile(const TIniFile *ini);
// The baud and parity the port was last opened with.
int Sk1100PortBaud();
char Sk1100PortParity();
