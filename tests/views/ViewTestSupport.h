#pragma once
// Signals for the view tests: levels filled directly with known samples, and a host that
// records what a view tells the main window.
#include "archive/DBLevel.h"
#include "views/Child.h"
#include "views/ViewHost.h"

#include <QCoreApplication>
#include <QStringList>
#include <cmath>
#include <functional>
#include <memory>

namespace viewtest {

// A level with a name per level text kind (the status line and caption read them).
class TTextLevel : public TDBLevel {
public:
    using TDBLevel::TDBLevel;
    QString GetLevelText(int kind) override { return Texts.value(kind, QStringLiteral("t%1").arg(kind)); }
    QHash<int, QString> Texts;
};

// Fills a level's header and samples: x from 0 by dx, y(i) for samples 1..n; with pairs the
// phase of sample i is phase(i).
inline void FillSignal(TDBLevel &l, std::int32_t type, std::int32_t units, int n, double dx, const std::function<double(int)> &y,
                       const std::function<double(int)> &phase = nullptr)
{
    l.Header = TSignalHeader();
    l.Header.SignalType = type;
    l.Header.Units = units;
    l.Header.DX = dx;
    l.Header.XFirst = 0;
    l.Header.XLast = (n - 1) * dx;
    l.Header.Flags = (phase && IsPairSpectrumKind(type)) ? 1 : 0;
    l.AllocData(n);
    l.LockData();
    double peak = 0;
    for (int i = 1; i <= n; ++i) {
        const double v = y(i);
        l.SetY(i, v);
        if (phase)
            l.SetPhase(i, phase(i));
        peak = std::max(peak, std::fabs(v));
    }
    l.UnlockData();
    l.Header.Peak = peak;
    l.Params() = TPreobrParams();
    l.Params().Kind = 1;
    l.Params().TargetType = type;
    l.Params().TargetUnits = units;
}

inline std::unique_ptr<TTextLevel> MakeSignal(std::int32_t type, std::int32_t units, int n, double dx, const std::function<double(int)> &y)
{
    auto l = std::make_unique<TTextLevel>(nullptr);
    FillSignal(*l, type, units, n, dx, y);
    return l;
}

// A sine of amplitude a and frequency f sampled at 1/dx.
inline std::function<double(int)> Sine(double a, double f, double dx)
{
    return [=](int i) { return a * std::sin(2 * M_PI * f * (i - 1) * dx); };
}

class TRecordingHost : public TViewHost {
public:
    void UpdateCommandStates(bool hasWindow, bool valueModes, TDBLevel *dataLevel) override
    {
        States.push_back({hasWindow, valueModes, dataLevel});
    }
    void SetValueModeButtons(bool enabled, bool alone, bool minMax, bool avg) override { ValueModes = {enabled, alone, minMax, avg}; }
    void SetStatusText(const QString &text) override { Status = text; }
    void BroadcastCursor(const TCursorMove &move) override { Moves.push_back(move); }

    struct TState {
        bool HasWindow, ValueModes;
        TDBLevel *Data;
    };
    std::vector<TState> States;
    std::array<bool, 4> ValueModes{};
    QString Status = QStringLiteral("(unset)");
    std::vector<TCursorMove> Moves;
};

// Runs queued calls and deferred deletions.
inline void Settle()
{
    for (int k = 0; k < 3; ++k) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace viewtest
