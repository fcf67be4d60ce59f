#include "sample/SampleArchive.h"

#include "archive/DBLevel.h"
#include "archive/ZamerFile.h"
#include "NewPsp/PspFile.h"
#include "NewPsp/PspPicture.h"
#include "core/Log.h"
#include "signal/Preobr.h"
#include "signal/PreobrTable.h"
#include "platform/BinaryIO.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFileInfo>
#include <array>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <random>

namespace sample {

QByteArray BinaryPassport(const QString &name, int points, const std::vector<std::pair<int, QByteArray>> &items, const QByteArray &picture,
                          const QString &fileName)
{
    std::vector<std::pair<int, QByteArray>> all = items;
    all.push_back({20, QByteArray(1, char(points))});
    std::stable_sort(all.begin(), all.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    psp::TPspAssembler a;
    a.SetHeader(fileName, name, QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    int last = -1;
    for (auto &[item, bytes] : all) {
        if (item == last)
            continue;
        last = item;
        a.Add(item, bytes.left(255));
    }
    return a.Finish(picture.isEmpty() ? psp::PackSchemeCodes(QByteArray(psp::kSchemeWidth * psp::kSchemeHeight, char(15))) : picture);
}

QByteArray PassportPicture(int points)
{
    constexpr int width = 400, height = 100;
    std::vector<std::uint8_t> px(width * height, 15);  // white
    auto fill = [&](int x0, int y0, int x1, int y1, std::uint8_t colour) {
        for (int y = std::max(0, y0); y <= std::min(height - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(width - 1, x1); ++x)
                px[y * width + x] = colour;
    };
    auto box = [&](int x0, int y0, int x1, int y1, std::uint8_t colour) {
        fill(x0, y0, x1, y1, 0);
        fill(x0 + 2, y0 + 2, x1 - 2, y1 - 2, colour);
    };
    fill(20, 86, 380, 90, 8);      // the frame
    box(40, 28, 150, 80, 7);       // motor
    for (int x = 52; x < 140; x += 12)
        fill(x, 30, x + 3, 78, 8);  // cooling ribs
    fill(150, 50, 250, 56, 8);     // shaft
    box(190, 38, 210, 68, 9);      // coupling
    box(250, 22, 350, 84, 3);      // driven machine
    fill(280, 8, 320, 22, 3);      // outlet
    // Measuring points on the bearings: red marks above the housings.
    const int marks[4] = {62, 128, 268, 332};
    for (int p = 0; p < std::clamp(points, 0, 4); ++p)
        box(marks[p] - 6, 10, marks[p] + 6, 22, 4);
    return psp::PackSchemeCodes(QByteArray(reinterpret_cast<const char *>(px.data()), qsizetype(px.size())));
}

QByteArray Real48Items(const std::vector<double> &values) { return psp::Reals(values); }

QByteArray TextItem(const QString &text) { return psp::CountedOem(text); }

namespace {

// The RMS velocity a measurement channel carries (10..1000 Hz), as the conversion engine computes it.
double VelocityRms(const TChannelSignal &s, const TZamerChannelHeader &h)
{
    TDBLevel level(nullptr);
    level.Header.SignalType = h.SignalType;
    level.Header.Units = h.Units;
    level.Header.DX = h.DX;
    level.Header.XFirst = h.XFirst;
    level.Header.XLast = h.XLast;
    level.AllocData(int(s.Samples.size()));
    level.LockBuffer();
    for (int i = 0; i < int(s.Samples.size()); ++i)
        level.SetY(i + 1, s.Samples[i]);
    level.UnlockBuffer();
    return CalcSkzVelocity(&level);
}

}  // namespace

void WriteMeasurement(const QString &path, int channelCount, int unbound, const std::vector<TChannelSignal> &traces, TDateTime when,
                      int state, double rpm)
{
    auto file = TZamerFile::CreateNew(path, std::uint8_t(channelCount));
    file->Hold();
    TZamerTitle title = file->GetTitle();
    DateToZamerDate(title.Date, when);
    TimeToZamerTime(title.Time, when);
    file->SetTitle(title);
    TZamerInfo info = file->GetInfo();
    info.UnboundCount = std::int16_t(unbound);
    info.State = std::int16_t(state);
    file->SetInfo(info);
    TZamerParams params;
    params.TypeMask = 0x2;
    params.PassportMask = 0x2;
    params.Volume = 44;  // a full route volume, as the diagnosis programs ask for
    params.SyncMask = 0x4;
    params.UnitsMask = 0x4;
    params.Samples = traces.empty() ? 0 : std::uint32_t(traces.front().Samples.size());
    // The band and the resolution of the record's spectra (Hz, mHz): 5000 and 3125 for 4096
    // samples at 12.8 kHz.
    const double step = traces.empty() ? 1.0 / 12800 : traces.front().DX;
    params.FMax = std::uint32_t(std::lround(1 / (2.56 * step)));
    params.DFMax = params.Samples > 0 ? std::uint32_t(std::lround(1000 / (params.Samples * step))) : 0;
    params.TachoMask = 0x2;
    // No balancing masses and no correction planes: the "no" bit, as the importers write it.
    params.MassesMask = 0x1;
    params.PlanesMask = 0x1;
    file->SetParams(params);
    if (rpm > 0) {
        file->SetTechParam(70, rpm);
        // An outlet pressure that drifts a little with the date.
        file->SetTechParam(71, 1.2 + 0.05 * std::fmod(when, 7.0));
    }
    for (const TChannelSignal &s : traces) {
        TZamerChannelHeader h;
        h.SignalType = 2;
        h.Units = s.Units;
        h.DX = s.DX;
        h.XFirst = 0;
        h.XLast = double(s.Samples.size() - 1) * s.DX;
        h.PointCount = std::int32_t(s.Samples.size());
        double peak = 0;
        for (double v : s.Samples)
            peak = std::max(peak, std::fabs(v));
        h.Peak = peak;
        h.Skz = VelocityRms(s, h);
        DateToZamerDate(h.Date, when);
        TimeToZamerTime(h.Time, when);
        file->SetChannelHeader(s.Channel, h);
        file->WriteSamples(s.Channel, s.Samples.data(), std::int32_t(s.Samples.size() * sizeof(double)));
    }
    file->Release();
}

void WriteBalancingRun(const QString &path, int channelCount, int unbound, const TBalancingRun &run, double rpm, TDateTime when)
{
    const double dx = 1.0 / 2560, f = rpm / 60;
    const int count = 4096;
    std::vector<TChannelSignal> traces;
    for (const auto &[channel, v] : run.Vibration1x) {
        std::vector<double> y(static_cast<std::size_t>(count));
        const double lag = v.second * M_PI / 180;
        for (int i = 0; i < count; ++i) {
            const double w = 2 * M_PI * f * i * dx;
            y[std::size_t(i)] = v.first * std::sin(w - lag) + 0.2 * v.first * std::sin(2 * w - 2 * lag);
        }
        traces.push_back({channel, y, dx});
    }
    WriteMeasurement(path, channelCount, unbound, traces, when, 0, rpm);
    if (run.Masses.empty())
        return;
    QByteArray block(168, '\0');
    TByteWriter w(block);
    for (std::size_t p = 0; p < run.Masses.size() && p < 14; ++p) {
        w.Real48(run.Masses[p].first);
        w.Real48(run.Masses[p].second);
    }
    TZamerFile file(path);
    if (!file.WriteBlock(1, block.constData(), block.size()))
        throw EFailOpenFile(path);
}

std::vector<double> MachineSignal(int count, double dx, double shaftHz, double level, double bearingDefect, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.05 * level);
    std::uniform_real_distribution<double> phase(0.0, 2 * M_PI);
    const double p1 = phase(rng), p2 = phase(rng), p3 = phase(rng);
    std::vector<double> out(count);
    for (int i = 0; i < count; ++i) {
        const double w = 2 * M_PI * shaftHz * i * dx;
        out[i] = level * (std::sin(w + p1) + 0.35 * std::sin(2 * w + p2) + 0.12 * std::sin(3 * w + p3)) + noise(rng);
    }
    if (bearingDefect > 0) {
        // Impacts at the defect frequency ring down at a 3 kHz resonance.
        const double period = 1.0 / (bearingDefect * shaftHz);
        for (double t0 = 0.37 * period; t0 < count * dx; t0 += period) {
            const int first = int(std::ceil(t0 / dx));
            for (int i = first; i < count && (i - first) * dx < 0.004; ++i) {
                const double tau = i * dx - t0;
                out[i] += 2.5 * level * std::exp(-tau / 0.0007) * std::sin(2 * M_PI * 3000 * tau);
            }
        }
    }
    return out;
}

namespace {

// One short pulse per revolution.
std::vector<double> TachoSignal(int count, double dx, double shaftHz)
{
    std::vector<double> out(count);
    for (int i = 0; i < count; ++i)
        out[i] = std::fmod(i * dx * shaftHz, 1.0) < 0.05 ? 5.0 : 0.0;
    return out;
}

// The norm of the smoke exhausters' passport: a large machine on a soft foundation.
constexpr double kSmokeExhausterNorm = 7.1;

struct TUnit {
    QString Dir, Name, Psp;
    int Points;
    double ShaftHz;
    int DefectPoint;  // 0: none
    double Level;
    double Norm = 7.1;  // of the velocity RMS in its passport, mm/s
    double Growth = 0.12;  // from one measurement to the next, of the points without a defect
};

// Writes the keys a batch gathered; a file that cannot be written ends the sample as the other
// files of it do.
void CommitIni(TIniBatch &batch, const TIniFile &ini)
{
    if (!batch.Commit())
        throw EFailOpenFile(ini.FileName() + QStringLiteral(": ") + ini.LastError());
}

void Station(const QString &dir, const QString &name, const QStringList &sections)
{
    QDir().mkpath(dir);
    TIniFile ini(dir + QStringLiteral("/UNIT_D.INF"));
    TIniBatch batch(ini);
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("Name"), name);
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("Date"), QStringLiteral("15.01.2024"));
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("Time"), QStringLiteral("09:00:00"));
    for (const QString &s : sections)
        ini.WriteInteger(s, QStringLiteral("Enabled"), 1);
    CommitIni(batch, ini);
}

void Unit(const QString &dir, const TUnit &u, const QString &names, const QStringList &sections)
{
    QDir().mkpath(dir);
    TIniFile ini(dir + QStringLiteral("/UNIT_A.INF"));
    TIniBatch batch(ini);
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("Name"), u.Name);
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("Date"), QStringLiteral("15.01.2024"));
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("Time"), QStringLiteral("09:30:00"));
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("DateLastRem"), QStringLiteral("01.12.2023"));
    for (const QString &section : sections) {
        ini.WriteInteger(section, QStringLiteral("Enabled"), 1);
        ini.WriteString(section, QStringLiteral("Psp"), u.Psp);
        if (!names.isEmpty())
            ini.WriteString(section, QStringLiteral("Names"), names);
        ini.WriteInteger(section, QStringLiteral("Svet"), 0);
    }
    CommitIni(batch, ini);
}

// A whole file of the sample, written as the program writes its own: the old one or the new one,
// never a part; a failure ends the sample with the file and the reason.
void WriteWhole(const QString &path, const QByteArray &bytes)
{
    QString reason;
    if (!WriteFileWhole(path, bytes, &reason))
        throw EFailOpenFile(path + QStringLiteral(": ") + reason);
}

// Settings files are Windows-1251 with CR LF, like those the program writes itself.
void WriteText(const QString &path, const QString &text)
{
    QString t = text;
    t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    WriteWhole(path, StringToAnsi(t));
}

// The limits of the velocity RMS (mm/s) of a machine class after its vibration severity zones: the
// norm is the boundary of zones B and C (above it the state is unsatisfactory), the limit below it
// that of zones A and B (above it the state is no longer good), the first a step of 1.58 (4 dB)
// below that.
std::array<double, 3> ZoneLimits(double norm)
{
    // Zone boundaries A/B by B/C of the classes: small machines on rigid foundations (2.8),
    // large machines and pumps on rigid foundations (4.5), large machines on soft ones (7.1).
    const double ab = norm <= 2.8 ? 1.4 : norm <= 4.5 ? 2.3 : 3.5;
    return {ab / 1.58, ab, norm};
}

// The alarm limits of every point (items 201..), ZoneLimits of the norm.
std::vector<std::pair<int, QByteArray>> AlarmLimitItems(int points, double norm)
{
    const std::array<double, 3> l = ZoneLimits(norm);
    std::vector<std::pair<int, QByteArray>> items;
    for (int p = 1; p <= points; ++p)
        items.push_back({200 + p, Real48Items({l[0], l[1], l[2]})});
    return items;
}

// The state the layout import gives a written measurement (each channel's RMS against its point's
// limits: green below limit 2, yellow below limit 3, red from it; the file takes its worst
// channel), stored in the file's info block. pointOf gives a channel's point, 0 for none.
int StoreAlarmState(const QString &path, double norm, const std::function<int(int)> &pointOf)
{
    TZamerFile file(path);
    file.Hold();
    TZamerInfo info = file.GetInfo();
    const auto [l1, l2, l3] = ZoneLimits(norm);
    int state = 0;
    for (int c = 1; c <= info.ChannelCount; ++c) {
        if (pointOf(c) < 1)
            continue;
        TZamerChannelHeader h;
        file.GetChannelHeader(c, h);
        const double r = h.Skz;
        state = std::max(state, (l1 > 0 && r < l2) ? 0 : (l2 > 0 && r < l3) ? 3 : (l3 > 0 && r >= l3) ? 6 : 0);
    }
    info.State = std::int16_t(state);
    file.SetInfo(info);
    file.Release();
    return state;
}

// What the automatic diagnosis reads of a machine train of one shaft: a motor on bearings
// 1..motorLast driving a pump or a fan on the bearings after it through one coupling, every
// bearing a rolling one measured at the point of its number. The bearings (item 23) with their
// points and shaft (24, 25), the two mechanisms (30, 31) with the driven one's blades (45) and
// the motor's slots (47), the coupling (65, 66), and the point lists of the defect codes the
// new-passport dialog enters for such a train (item 231: the norms are of the three-level form).
std::vector<std::pair<int, QByteArray>> DiagnosisItems(int bearings, int motorLast, const QString &driven, bool pump, int blades,
                                                      char coupling)
{
    auto bytes = [](std::initializer_list<int> values) {
        QByteArray b;
        for (int v : values)
            b.append(char(v));
        return b;
    };
    auto perBearing = [&](int second) {
        QByteArray b;
        for (int i = 1; i <= bearings; ++i)
            b += bytes({i, second == 0 ? i : second});
        return b;
    };
    const int a = motorLast, b = motorLast + 1;  // the coupling's two sides
    std::vector<std::pair<int, QByteArray>> items = {
        {23, bytes({bearings})},
        {24, perBearing(0)},
        {25, perBearing(1)},
        {30, bytes({1, a}) + TextItem(QStringLiteral("Двигатель"))},
        {31, bytes({b, bearings}) + TextItem(driven)},
        {45, bytes({31, blades})},
        {47, bytes({30, 48, 40})},
        {65, bytes({a, b, coupling})},
        {66, bytes({coupling == 'F' ? 8 : 0})},
        {111, bytes({a, b})},
        {coupling == 'F' ? 118 : 115, bytes({a, b})},
        {143, bytes({b, bearings})},
        {162, bytes({1, a})},
        {231, bytes({2})},
    };
    for (const int code : {141, 151, 154, 155, 157})
        items.push_back({code, bytes({1, a, b, bearings})});
    if (pump)
        for (const int code : {156, 165, 166})
            items.push_back({code, bytes({b, bearings})});
    for (const int code : {171, 172, 177})
        items.push_back({code, perBearing(0)});
    return items;
}

// bearings: the rolling bearing of each point, by its catalogue brand; diagnosis: the items of
// DiagnosisItems.
void WritePassport(const QString &path, const QString &name, int points, double rpm, const QStringList &bearings, double norm,
                   const std::vector<std::pair<int, QByteArray>> &diagnosis = {})
{
    // One shaft (item 10): the passport editor and the new-passport template show its speed.
    // Parameter texts in the passport's columns: the name in 15 characters, a blank, the
    // designation in 2, "=", the value's digit mask in 6, a blank, the unit.
    std::vector<std::pair<int, QByteArray>> items = {{3, Real48Items({rpm, 0, 0})},
                                                     {10, QByteArray(1, char(1))},
                                                     {70, TextItem(QStringLiteral("Частота вращ.   N1=000000 об/мин"))},
                                                     {71, TextItem(QStringLiteral("Давл. на выходе P1=000.00 МПа"))}};
    for (auto &item : AlarmLimitItems(points, norm))
        items.push_back(item);
    if (!bearings.isEmpty()) {
        // One kind letter per bearing: anything but "S" is a rolling bearing.
        items.push_back({51, QByteArray(bearings.size(), 'K')});
        for (int b = 0; b < bearings.size(); ++b)
            items.push_back({216 + b, StringToOem(bearings[b])});
    }
    items.insert(items.end(), diagnosis.begin(), diagnosis.end());
    // The header names the passport's own file: a left-over copy is restored by that name.
    WriteWhole(path, BinaryPassport(name, points, items, PassportPicture(points), QFileInfo(path).fileName()));
}

}  // namespace

// A smoke exhauster of the balancing program ready for a balancing job (four measured points): a
// protocol of points 1 and 2 (all directions) and planes P1 and P2 with the rotor's data, its zero
// run and two trial runs (the first trial mass left in place for the second), and a final run with
// the corrections installed (the trial masses taken off), whose 1x follow a rotor of known
// influence coefficients and unbalance (40 g at 120 degrees in P1, 25 g at 300 degrees in P2), read
// with a little scatter. The runs are recorded in acceleration; at 12.4 Hz the zero run's 1x is
// some 6 to 10 mm/s.
static void WriteBalancingUnit(const QString &dir, const QStringList &sections)
{
    const TUnit u{QString(), QStringLiteral("Дымосос ДС-5"), QStringLiteral("DS_DS.PSP"), 4, 12.4, 0, 2.5, kSmokeExhausterNorm};
    Unit(dir, u, QString(), sections);
    using C = std::complex<double>;
    auto deg = [](double a, double d) { return std::polar(a, d * M_PI / 180); };
    C k[2][2][3];
    for (int p = 0; p < 2; ++p)
        for (int pt = 0; pt < 2; ++pt)
            for (int d = 0; d < 3; ++d)
                k[p][pt][d] = deg(0.01 + 0.006 * (p == pt) + 0.002 * d, 40.0 * p + 70.0 * pt + 25.0 * d);
    const C unbalance[2] = {deg(40, 120), deg(25, 300)};
    const C trial[2] = {deg(20, 0), deg(20, 90)};
    // The corrections as a fitter installs them: near the calculated ones, not exactly.
    const C installed[2] = {deg(38, 305), deg(27, 115)};
    // Run n's readings differ from the linear rotor by a little, as measured ones do (1.5 % in
    // amplitude, about a degree in phase), so the calculation predicts some residual vibration.
    auto run = [&](const C m1, const C m2, int n) {
        TBalancingRun r;
        for (int pt = 0; pt < 2; ++pt)
            for (int d = 0; d < 3; ++d) {
                const int c = pt * 3 + d + 1;
                const C scatter = deg(1 + 0.015 * std::sin(2.1 * c + 1.3 * n), 1.2 * std::cos(1.7 * c + 0.9 * n));
                const C v = (k[0][pt][d] * (unbalance[0] + m1) + k[1][pt][d] * (unbalance[1] + m2)) * scatter;
                r.Vibration1x.push_back({pt * 3 + d + 1, {std::abs(v), std::fmod(std::arg(v) * 180 / M_PI + 360, 360)}});
            }
        // The motor's points 3 and 4 feel the fan's rotor a little.
        for (int c = 7; c <= 12; ++c)
            r.Vibration1x.push_back({c, {0.3 + 0.05 * c, 30.0 * c}});
        if (m1 != C() || m2 != C())
            for (const C &m : {m1, m2})
                r.Masses.push_back({std::abs(m), std::fmod(std::arg(m) * 180 / M_PI + 360, 360)});
        return r;
    };
    const TDateTime day = EncodeDate(2024, 10, 8);
    WriteBalancingRun(dir + QStringLiteral("/M3241008.001"), 13, 1, run(0, 0, 0), 744, day + EncodeTime(9, 0, 0));
    WriteBalancingRun(dir + QStringLiteral("/M3241008.002"), 13, 1, run(trial[0], 0, 1), 744, day + EncodeTime(9, 40, 0));
    WriteBalancingRun(dir + QStringLiteral("/M3241008.003"), 13, 1, run(trial[0], trial[1], 2), 744, day + EncodeTime(10, 20, 0));
    WriteBalancingRun(dir + QStringLiteral("/M3241008.004"), 13, 1, run(installed[0], installed[1], 3), 744, day + EncodeTime(11, 30, 0));
    // The runs' states against the passport's limits, and the unit's colour from the newest.
    int newest = 0;
    for (const char *file : {"/M3241008.001", "/M3241008.002", "/M3241008.003", "/M3241008.004"})
        newest = StoreAlarmState(dir + QString::fromLatin1(file), u.Norm, [](int c) { return c <= 12 ? (c - 1) / 3 + 1 : 0; });
    TIniFile unitIni(dir + QStringLiteral("/UNIT_A.INF"));
    TIniBatch unitBatch(unitIni);
    for (const QString &section : sections)
        unitIni.WriteInteger(section, QStringLiteral("Svet"), newest);
    CommitIni(unitBatch, unitIni);

    // The protocol "protokol.001": header (version 2, name, note, date, counts, flags, scheme 0,
    // directions, balancing machine) and the rotor block (mass, speed, radii of P1, P2 and of the
    // coupling planes M1, M2, grade G6.3, half the mass on each support).
    QByteArray bytes;
    TByteWriter w(bytes);
    auto shortString = [&](const QString &text, int max) {
        QByteArray a = StringToAnsi(text).left(max);
        w.U8(std::uint8_t(a.size()));
        w.Bytes(a);
        w.Zeros(max - int(a.size()));
    };
    w.U8(2);
    shortString(QStringLiteral("Ротор дымососа ДС-5"), 25);
    shortString(QStringLiteral("пробные грузы 20 г"), 45);
    w.F64(day + EncodeTime(8, 30, 0));
    w.I32(2);
    w.I32(2);
    for (int p = 0; p < 14; ++p)
        w.U8(p < 2 ? 1 : 0);
    for (int f = 0; f < 28; ++f)
        w.U8(f == 0 || f == 2 ? 1 : 0);
    w.U8(0);
    for (int p = 0; p < 14; ++p)
        for (int d = 0; d < 3; ++d)
            w.U8(p < 2 ? 1 : 0);
    // The rotor is balanced on a balancing machine, so the residual unbalance of a run can be
    // reported too.
    w.U8(1);
    w.Zeros(9);
    for (int r = 0; r < 7; ++r) {
        for (double v : {r == 0 ? 1200.0 : 0.0, r == 0 ? 744.0 : 0.0, r == 0 ? 600.0 : 0.0, r == 0 ? 600.0 : 0.0, r == 0 ? 450.0 : 0.0,
                         r == 0 ? 450.0 : 0.0})
            w.F64(v);
        w.U8(r == 0 ? 3 : 0);
        w.U16(r == 0 ? 500 : 0);
        w.Zeros(3);
    }
    WriteWhole(dir + QStringLiteral("/protokol.001"), bytes);
}

namespace {

// A record long enough for the bearing diagnosis (16384 samples at 12.8 kHz: 0.78 Hz lines) of
// the feed pump, whose 6205 at point 3 has the outer-race defect grown on.
void AddBearingDiagnosisMeasurement(const QString &arch)
{
    const QString dir = arch + QStringLiteral("/_TEC1/_KOTEL/_PN1");
    const int count = 16384, points = 4;
    const double dx = 1.0 / 12800, shaftHz = 49.5, level = 1.2;
    const TDateTime when = EncodeDate(2024, 10, 15) + EncodeTime(8, 30, 0);
    std::vector<TChannelSignal> traces;
    unsigned seed = 101;
    for (int p = 1; p <= points; ++p)
        for (int d = 1; d <= 3; ++d) {
            const bool defect = p == 3;
            const double growth = defect ? 2.3 : 1.25;
            traces.push_back({(p - 1) * 3 + d, MachineSignal(count, dx, shaftHz, level * growth / d, defect ? 3.57 : 0.0, seed++), dx});
        }
    traces.push_back({points * 3 + 1, TachoSignal(count, dx, shaftHz), dx, 16});
    const QString file = MakeZamerFileName(dir, u'M', when);
    WriteMeasurement(file, points * 3 + 1, 1, traces, when, 0, shaftHz * 60);
    const int state = StoreAlarmState(file, 4.5, [&](int c) { return c <= points * 3 ? (c - 1) / 3 + 1 : 0; });
    TIniFile unit(dir + QStringLiteral("/UNIT_A.INF"));
    TIniBatch batch(unit);
    for (const QString &section : {QStringLiteral("Diag"), QStringLiteral("Podsh"), QStringLiteral("Balans")})
        unit.WriteInteger(section, QStringLiteral("Svet"), state);
    CommitIni(batch, unit);
}

// A run-up of the smoke exhauster from 240 to 744 rpm over 6.4 s (16384 samples at 2560 Hz), with
// its tacho mark once a revolution: a record the run-up conversion takes. Its 1x grows with the
// speed and passes a resonance near 570 rpm, where its phase turns by half a revolution.
void AddRunUpMeasurement(const QString &arch)
{
    const QString dir = arch + QStringLiteral("/_TEC1/_KOTEL/_DS2");
    const int count = 16384, points = 4;
    const double dx = 1.0 / 2560, f0 = 4, f1 = 12.4, fr = 9.5, damping = 0.08;
    const TDateTime when = EncodeDate(2024, 11, 5) + EncodeTime(6, 0, 0);
    std::vector<double> mark(count), turns(count);
    double turn = 0;
    int pulse = -1;
    for (int i = 0; i < count; ++i) {
        const double f = f0 + (f1 - f0) * i / count;
        const double before = turn;
        turn += f * dx;
        turns[std::size_t(i)] = turn;
        if (std::floor(turn) > std::floor(before))
            pulse = i;
        mark[std::size_t(i)] = pulse >= 0 && i - pulse < 6 ? 5.0 : 0.0;
    }
    std::mt19937 rng(77);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<TChannelSignal> traces;
    for (int p = 1; p <= points; ++p)
        for (int d = 1; d <= 3; ++d) {
            const double share = (p <= 2 ? 1.0 : 1.5) / d;
            std::vector<double> v(count);
            for (int i = 0; i < count; ++i) {
                const double f = f0 + (f1 - f0) * i / count;
                const double r = f / fr;
                // A single-degree resonance: amplitude and phase lag of the 1x against the speed.
                const double amp = share * 0.15 * r * r / std::sqrt((1 - r * r) * (1 - r * r) + (2 * damping * r) * (2 * damping * r));
                const double lag = std::atan2(2 * damping * r, 1 - r * r);
                v[std::size_t(i)] = amp * std::cos(2 * M_PI * turns[std::size_t(i)] - lag) + noise(rng);
            }
            traces.push_back({(p - 1) * 3 + d, v, dx});
        }
    traces.push_back({points * 3 + 1, mark, dx, 16});
    const QString file = MakeZamerFileName(dir, u'M', when);
    WriteMeasurement(file, points * 3 + 1, 1, traces, when, 0, f1 * 60);
    const int state = StoreAlarmState(file, kSmokeExhausterNorm, [&](int c) { return c <= points * 3 ? (c - 1) / 3 + 1 : 0; });
    TIniFile unit(dir + QStringLiteral("/UNIT_A.INF"));
    TIniBatch batch(unit);
    for (const QString &section : {QStringLiteral("Diag"), QStringLiteral("Podsh"), QStringLiteral("Balans")})
        unit.WriteInteger(section, QStringLiteral("Svet"), state);
    CommitIni(batch, unit);
}

}  // namespace

bool WriteSampleArchive(const QString &programDir)
{
    const QString iniDir = programDir + QStringLiteral("/INI");
    const QString arch = programDir + QStringLiteral("/archive");
    try {
        if (!QDir().mkpath(iniDir) || !QDir().mkpath(arch + QStringLiteral("/PSP")))
            return false;
        WriteText(iniDir + QStringLiteral("/MAIN.INI"),
                  QStringLiteral("[Main]\n; The archive shown at start: its name and folder (relative to the program folder)\n"
                                 "Name=Демонстрационный архив\nPath=.\\archive\\\n"
                                 "Program1=diag.ini\nName1=Диагностика агрегатов\nSection1=Diag\n"
                                 "Program2=podsh.ini\nName2=Диагностика подшипников\nSection2=Podsh\n"
                                 "Program4=balans.ini\nName4=Балансировка\nSection4=Balans\n\n"
                                 "[View]\nSpectrViewMode=1\nNewMeasurementsFirst=0\n\n[Sound]\nSoundScale=3\nSoundLoop=0\nSoundVolume=2\n\n"
                                 "; The envelope band: one octave around the 3 kHz resonance that the bearing defect rings\n"
                                 "[Preobr]\nPolosa=0\nMinFreq=2245\nMaxFreq=4490\n"));
        // The RMS values of the channels come from the conversion engine, which needs the transform table.
        if (QFile::exists(iniDir + QStringLiteral("/PREOBR.INI")))
            LoadPreobrTable(TIniFile(iniDir + QStringLiteral("/PREOBR.INI")));
        const QString groups =
            QStringLiteral("[Groups]\nKolGroup=3\nGroup1=NS,0,Насосы\nGroup2=DS,0,Дымососы и вентиляторы\nGroup3=ED,0,Электродвигатели\n");
        for (const QString &file : {QStringLiteral("diag.ini"), QStringLiteral("podsh.ini"), QStringLiteral("balans.ini")})
            WriteText(iniDir + u'/' + file, QStringLiteral("[Main]\nMaxStantionLevel=2\n\n") + groups);

        // The pumps' bearings that the sample's defect rings at (3.57 x the shaft speed) are 6205s.
        // Norms of the velocity RMS (mm/s), the boundary of zones B and C of the machines' classes:
        // the pumps' as for pumps on rigid foundations, the smoke exhauster's as for a large machine
        // on a soft one.
        WritePassport(arch + QStringLiteral("/PSP/NS_PN.PSP"), QStringLiteral("ПЭ-580"), 4, 2970, {"6310", "6310", "6205", "6205"}, 4.5,
                      DiagnosisItems(4, 2, QStringLiteral("Насос"), true, 7, 'Z'));
        WritePassport(arch + QStringLiteral("/PSP/DS_DS.PSP"), QStringLiteral("ДН-21"), 4, 744, {"6316", "6316", "6312", "6312"}, kSmokeExhausterNorm,
                      DiagnosisItems(4, 2, QStringLiteral("Дымосос"), false, 16, 'F'));
        WritePassport(arch + QStringLiteral("/PSP/NS_SN.PSP"), QStringLiteral("СЭ-1250"), 3, 1485, {"6312", "6205", "6310"}, 4.5,
                      DiagnosisItems(2, 1, QStringLiteral("Насос"), true, 7, 'Z'));  // the unit measures two of them

        // A naming table for the network pump: two points and the tacho channel.
        TIniFile names(arch + QStringLiteral("/PSP/NS_SN.NAM"));
        TIniBatch namesBatch(names);
        names.WriteString(QStringLiteral("Title"), QStringLiteral("Name"), QStringLiteral("Сетевой насос: точки"));
        const std::vector<std::tuple<QString, QString, int, int>> entries = {
            {QStringLiteral("Двигатель, подшипник"), QStringLiteral("ДП"), 1, 1},
            {QStringLiteral("вертикально"), QStringLiteral("1В"), 0, 0},
            {QStringLiteral("поперечно"), QStringLiteral("1П"), 0, 0},
            {QStringLiteral("осевое"), QStringLiteral("1О"), 0, 0},
            {QStringLiteral("Насос, подшипник"), QStringLiteral("НП"), 1, 1},
            {QStringLiteral("вертикально"), QStringLiteral("2В"), 0, 0},
            {QStringLiteral("поперечно"), QStringLiteral("2П"), 0, 0},
            {QStringLiteral("осевое"), QStringLiteral("2О"), 0, 0},
            {QStringLiteral("Отметчик оборотов"), QStringLiteral("Отм"), 0, 1},
        };
        names.WriteInteger(QStringLiteral("Title"), QStringLiteral("Count"), int(entries.size()));
        for (size_t k = 0; k < entries.size(); ++k) {
            const QString s = QString::number(k + 1);
            names.WriteString(s, QStringLiteral("FullName"), std::get<0>(entries[k]));
            names.WriteString(s, QStringLiteral("ShortName"), std::get<1>(entries[k]));
            names.WriteInteger(s, QStringLiteral("Point"), std::get<2>(entries[k]));
            names.WriteInteger(s, QStringLiteral("Node"), std::get<3>(entries[k]));
        }
        CommitIni(namesBatch, names);

        const QStringList all = {QStringLiteral("Diag"), QStringLiteral("Podsh"), QStringLiteral("Balans")};
        Station(arch + QStringLiteral("/_TEC1"), QStringLiteral("ТЭЦ-1"), all);
        Station(arch + QStringLiteral("/_TEC1/_KOTEL"), QStringLiteral("Котельный цех"), all);
        Station(arch + QStringLiteral("/_NS2"), QStringLiteral("Насосная станция №2"), all);

        const std::vector<TUnit> units = {
            {QStringLiteral("/_TEC1/_KOTEL/_PN1"), QStringLiteral("Питательный насос ПН-1"), QStringLiteral("NS_PN.PSP"), 4, 49.5, 3, 1.2, 4.5},
            // The smoke exhauster's unbalance grows: good (3 mm/s), satisfactory, then unsatisfactory
            // (8.5 mm/s, above its norm).
            {QStringLiteral("/_TEC1/_KOTEL/_DS2"), QStringLiteral("Дымосос ДС-2"), QStringLiteral("DS_DS.PSP"), 4, 12.4, 0, 0.33, kSmokeExhausterNorm,
             0.9},
            // The network pump runs smoothly, in the zone of good machines: its machine diagnosis
            // finds nothing.
            {QStringLiteral("/_NS2/_SN3"), QStringLiteral("Насос сетевой СН-3"), QStringLiteral("NS_SN.PSP"), 2, 24.75, 2, 0.03, 4.5},
        };
        // 0.64 s: longer than the 0.512 s a new diagnosis method asks for.
        const int count = 8192;
        const double dx = 1.0 / 12800;
        const std::vector<std::pair<TDateTime, int>> dates = {{EncodeDate(2024, 3, 12) + EncodeTime(10, 15, 0), 0},
                                                              {EncodeDate(2024, 6, 18) + EncodeTime(11, 40, 0), 3},
                                                              {EncodeDate(2024, 9, 24) + EncodeTime(9, 5, 0), 6}};
        unsigned seed = 1;
        for (const TUnit &u : units) {
            const bool named = u.Psp == QStringLiteral("NS_SN.PSP");
            Unit(arch + u.Dir, u, named ? QStringLiteral("NS_SN.NAM") : QString(), all);
            int newestState = 0;
            for (size_t m = 0; m < dates.size(); ++m) {
                // Plain units: 3 channels per point, then one unbound tacho channel. The named
                // unit: its table's channels, the tacho among them.
                std::vector<TChannelSignal> traces;
                for (int p = 1; p <= u.Points; ++p)
                    for (int d = 1; d <= 3; ++d) {
                        const int channel = named ? (p - 1) * 4 + d + 1 : (p - 1) * 3 + d;
                        const double growth = 1.0 + double(m) * (p == u.DefectPoint ? 0.6 : u.Growth);
                        const double defect = (p == u.DefectPoint && m > 0) ? 3.57 : 0.0;
                        traces.push_back({channel, MachineSignal(count, dx, u.ShaftHz, u.Level * growth / d, defect, seed++), dx});
                    }
                const int channels = named ? 9 : u.Points * 3 + 1;
                traces.push_back({channels, TachoSignal(count, dx, u.ShaftHz), dx, 16});
                const QString file = MakeZamerFileName(arch + u.Dir, u'M', dates[m].first);
                WriteMeasurement(file, channels, named ? 0 : 1, traces, dates[m].first, dates[m].second, u.ShaftHz * 60);
                newestState = StoreAlarmState(file, u.Norm, [&](int c) {
                    if (named)
                        return (c >= 2 && c <= 8 && c != 5) ? (c - 2) / 4 + 1 : 0;
                    return c <= u.Points * 3 ? (c - 1) / 3 + 1 : 0;
                });
            }
            // The unit's colour in the tree is its newest measurement's state.
            TIniFile unitIni(arch + u.Dir + QStringLiteral("/UNIT_A.INF"));
            TIniBatch unitBatch(unitIni);
            for (const QString &section : all)
                unitIni.WriteInteger(section, QStringLiteral("Svet"), newestState);
            CommitIni(unitBatch, unitIni);
        }
        WriteBalancingUnit(arch + QStringLiteral("/_TEC1/_KOTEL/_DS5"), all);
        AddBearingDiagnosisMeasurement(arch);
        AddRunUpMeasurement(arch);
    } catch (...) {
        LogCaught("WriteSampleArchive");
        return false;
    }
    return true;
}

}  // namespace sample
