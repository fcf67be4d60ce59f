#pragma once
// Signals in memory levels and transform tables written for a test.
#include "archive/DBLevel.h"
#include "platform/IniFile.h"
#include "signal/Preobr.h"
#include "signal/PreobrTable.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

namespace preobrtest {

constexpr double kPi = std::numbers::pi;

// Loads a transform table from the given PREOBR.INI text.
inline void LoadTable(const QByteArray &text)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("PREOBR.INI"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    f.close();
    LoadPreobrTable(TIniFile(path));
}

// The chains the tests use, one for each step.
inline void LoadStandardTable()
{
    LoadTable("[SigSig]\r\nAccVel=Int\r\nVelDis=Int\r\nDisVel=Dif\r\nVelAcc=Dif\r\nAmpAmp=\r\n"
              "[SpcSpc]\r\nAccVel=Int\r\nVelDis=Int\r\nDisVel=Dif\r\nVelAcc=Dif\r\n"
              "[GarGar]\r\nAccVel=Int\r\nVelAcc=Dif\r\n"
              "[KepKep]\r\nVelAcc=Dif\r\n"
              "[SigSpc]\r\nAccAcc=Bpf\r\nVelVel=Bpf\r\nDisDis=Bpf\r\nVltVlt=Bpf\r\nAmpAmp=Bpf\r\nAccVel=IntBpf\r\nAccDis=IntIntBpf\r\n"
              "VelDis=IntBpf\r\nDisVel=DifBpf\r\n"
              "[SpcKep]\r\nAccAcc=Bpf\r\n"
              "[SigKep]\r\nAccAcc=BpfBpf\r\n"
              "[SigSpf]\r\nAccAcc=Spf\r\nAccVel=IntSpf\r\n"
              "[SigEnv]\r\nAccAcc=Spo\r\n"
              "[SigSpo]\r\nAccAcc=SpoBpf\r\n"
              "[EnvSpo]\r\nAccAcc=Bpf\r\n"
              "[SigPwb]\r\nAccAcc=BpfPwb\r\n"
              "[SpcPwb]\r\nAccAcc=Pwb\r\n"
              "[SpcGar]\r\nAccAcc=Gar\r\nVelVel=Gar\r\n"
              "[SigGar]\r\nAccAcc=BpfGar\r\n");
}

// A time signal of n samples at the sampling interval dx: y(i) = f(t), t = (i-1)*dx.
inline std::unique_ptr<TDBLevel> TimeSignal(int n, double dx, std::int32_t units, const std::function<double(double)> &f)
{
    auto level = std::make_unique<TDBLevel>(nullptr);
    TSignalHeader &h = level->Header;
    h.SignalType = stSignal;
    h.Units = units;
    h.DX = dx;
    h.XFirst = 0;
    h.XLast = (n - 1) * dx;
    h.PointCount = n;
    level->AllocData(n);
    level->LockBuffer();
    for (int i = 1; i <= n; ++i)
        level->SetY(i, f((i - 1) * dx));
    level->UnlockBuffer();
    return level;
}

// A spectrum of type (4, 16 or 32) with amplitude/phase pairs: line i at (i-1)*df.
inline std::unique_ptr<TDBLevel> Spectrum(std::int32_t type, int n, double df, std::int32_t units,
                                          const std::function<double(int)> &amplitude,
                                          const std::function<double(int)> &phase = {})
{
    auto level = std::make_unique<TDBLevel>(nullptr);
    TSignalHeader &h = level->Header;
    h.SignalType = type;
    h.Units = units;
    h.Flags = 1;
    h.DX = df;
    h.XFirst = 0;
    h.XLast = (n - 1) * df;
    h.PointCount = n;
    level->AllocData(n);
    level->LockBuffer();
    double peak = 0;
    for (int i = 1; i <= n; ++i) {
        level->SetY(i, amplitude(i));
        peak = std::max(peak, std::fabs(amplitude(i)));
        if (phase)
            level->SetPhase(i, phase(i));
    }
    level->UnlockBuffer();
    h.Peak = peak;
    return level;
}

inline TPreobrParams Request(std::int32_t type, std::int32_t units)
{
    TPreobrParams r;
    r.Kind = 1;
    r.TargetType = type;
    r.TargetUnits = units;
    return r;
}

// Runs a conversion into a new parentless level; null when it fails.
inline std::unique_ptr<TDBLevel> Convert(TDBLevel *source, TPreobrParams request)
{
    auto target = std::make_unique<TDBLevel>(nullptr);
    if (!RunPreobr(source, target.get(), request))
        return nullptr;
    return target;
}

inline std::unique_ptr<TDBLevel> Convert(TDBLevel *source, std::int32_t type, std::int32_t units)
{
    return Convert(source, Request(type, units));
}

// Reads a level's values while holding a data lock.
struct TReader {
    explicit TReader(TDBLevel *level) : L(level) { L->LockData(); }
    ~TReader() { L->UnlockData(); }
    double Y(int i) const { return L->GetY(i); }
    double X(int i) const { return L->GetX(i); }
    double Phase(int i) const { return L->GetPhase(i); }
    double Extra(int i) const { return L->GetExtra(i); }
    int Count() const { return L->Header.PointCount; }
    TDBLevel *L;
};

// Smallest angular distance in degrees.
inline double AngleDiff(double a, double b)
{
    double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

}  // namespace preobrtest
