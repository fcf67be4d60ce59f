/*
 * Shows one signal in a child window and keeps the picture in step with the archive level behind
 * it. Level is the level the window was opened on; DataLevel is the one drawn, either the same
 * level or a signal derived from it, and the view holds one data lock on it. A load finds
 * DataLevel, copies its header, settles the view state and then rebuilds scale, columns and
 * markers in that order. Level events lead to a reload or to letting go of both pointers and
 * closing. Release code compares DataLevel with Level, so Level is cleared last.
 */
#include "views/Child.h"

#include "archive/AgregatLevel.h"
#include "archive/ArchiveFiles.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "core/Log.h"
#include "platform/TextCodec.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "core/SignalTypes.h"
#include "views/ControlForm.h"
#include "views/SoundPlayer.h"
#include "views/ViewHost.h"

#include <QCloseEvent>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kTextReadError = 702;
constexpr int kTextMultipleName = 1502;

// Level numbers of the ancestors the view looks up.
constexpr int kLevelAgregat = 7;
constexpr int kLevelZamer = 8;

}  // namespace

// Slot numbers carry meaning beyond this table: UpdateMarkers ties slots above 1 to the harmonics
// switch and treats those from 16 on differently again, so entries cannot be moved freely.
std::array<TChildMarker, kMarkerCount> TFormChildAxs::InitialMarkers()
{
    std::array<TChildMarker, kMarkerCount> m{};
    auto set = [&m](int i, double mult, const QString &name, std::int32_t color) {
        m[i].Multiplier = mult;
        // Names are cut to 7 characters.
        m[i].Name = name.left(7);
        m[i].Color = color;
    };
    auto multiple = [](int k) { return FormatResText(kTextMultipleName, {k}); };
    set(0, 1, QStringLiteral("X2"), 0xFF00FF);
    set(1, 1, multiple(1), 0x0000FF);
    // Here the slot number equals the multiple. The bearing slots below start at -1, which means
    // no known factor, and UpdateMarkers does not place them.
    for (int k = 2; k <= 8; ++k)
        set(k, k, multiple(k), 0x008000);
    set(9, 0.25, QStringLiteral("1/4"), 0x008080);
    set(10, 1.0 / 3, QStringLiteral("1/3"), 0x008080);
    set(11, 0.5, QStringLiteral("1/2"), 0x008080);
    set(mkBPFO, -1, QStringLiteral("BPFO"), 0x800080);
    set(mkBPFI, -1, QStringLiteral("BPFI"), 0x800080);
    set(mkBSF, -1, QStringLiteral("BSF"), 0x800080);
    set(mkFTF, -1, QStringLiteral("FTF"), 0x800080);
    // The higher multiples cannot continue at slot 9, where the fractions sit, so multiple 9 goes
    // to slot 16 and multiple 16 to slot 23.
    for (int k = 9; k <= 16; ++k)
        set(16 + k - 9, k, multiple(k), 0x00FF00);
    // Samples are counted from 1, so this puts the main cursor on the first one.
    m[mkMainCursor].Index = 1;
    return m;
}

TFormChildAxs::TFormChildAxs(TViewHost *host, QWidget *parent)
    : QWidget(parent), host_(host ? host : &NullViewHost())
{
    // A null host was replaced by NullViewHost above, so the methods can call the host without
    // testing for it.
    setObjectName(QStringLiteral("FormChildAxs"));
    // Qt does not clear the background of such a widget, so painting has to cover the whole area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QStringLiteral("??"));
    CalcPlotRect();
    Markers = InitialMarkers();
}

TFormChildAxs::~TFormChildAxs()
{
    // Set before the rest of the teardown, so that FormClose, should it still run, leaves the
    // control form and the command states alone.
    destroying_ = true;
    Sound.reset();
    UpdateHarmonicsWindow(false);
    if (LastActiveView == this)
        LastActiveView = nullptr;
    // Level is detached but not yet cleared, because both branches below compare DataLevel with it
    // to avoid detaching twice from the same level.
    if (Level)
        Level->DetachView(this);
    // In normal running the data lock is given back. During program shutdown the view only takes
    // itself off a derived level and does not unlock.
    if (!ShuttingDown)
        ReleaseDataLevel();
    else if (DataLevel && DataLevel != Level)
        DataLevel->DetachView(this);
    DataLevel = nullptr;
    Level = nullptr;
}

void TFormChildAxs::ReleaseDataLevel()
{
    TDBLevel *d = DataLevel;
    // The member is cleared before the level is called, so a nested call finds nothing left to
    // release.
    DataLevel = nullptr;
    if (!d)
        return;
    // The destructor and the failure path depend on this method, so an exception is logged here
    // and goes no further.
    try {
        // A derived level has its own attachment, which ends here. If the drawn level is Level
        // itself, that attachment belongs to whoever clears Level. For this test the method has to
        // run while Level is still set.
        if (d != Level)
            d->DetachView(this);
        d->UnlockData();
    } catch (...) {
        LogCaught("TFormChildAxs::ReleaseDataLevel");
    }
}

void TFormChildAxs::CloseLater()
{
    // SetDBLevel reads this flag and does not attach a window that is about to close.
    closing_ = true;
    QWidget *w = this;
    // Inside an MDI area the frame around the view has to close, not just the view within it.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        w = sub;
    QPointer<QWidget> guard(w);
    // Closing waits for the event loop, because the callers are still inside a load or a level's
    // notification. The guard covers a window that is destroyed before the timer fires.
    QTimer::singleShot(0, w, [guard] {
        if (guard)
            guard->close();
    });
}

// ---------------------------------------------------------------- loading

bool TFormChildAxs::SetDBLevel(TDBLevel *level)
{
    if (Level)
        Level->DetachView(this);
    // The request is read from the new level, with defaults when there is none, and then passed
    // through the ordinary load.
    const TPreobrParams request = level ? level->Params() : TPreobrParams();
    Level = level;
    const bool ok = LoadPreobr(request);
    // An empty view still hears the level; a failed load has forgotten it.
    if (Level && !closing_)
        Level->AttachView(this);
    return ok;
}

bool TFormChildAxs::LoadPreobr(const TPreobrParams &request)
{
    if (!Level)
        return false;
    try {
        // The new level is looked up before the old one is released, so a null answer leaves the
        // current picture as it was.
        TDBLevel *found = Level->FindPreobr(request);
        if (!found)
            return false;
        TSignalHeader previous;
        if (DataLevel)
            DataLevel->GetHeader(previous);
        // The old type and size are saved before the release, because CheckViewState compares them
        // with the new header to decide whether zoom and cursors can stay.
        PrevType = previous.SignalType;
        PrevUnits = previous.Units;
        PrevPointCount = previous.PointCount;
        ReleaseDataLevel();
        // FindPreobr hands the level over locked: that lock is the view's one data lock.
        DataLevel = found;
        // A derived signal can be destroyed before its source (a branch is deleted bottom-up):
        // the view listens to it too, so that it never unlocks a level that is gone.
        if (found != Level)
            found->AttachView(this);
        // The request describes the signal actually found, while its source type and units are
        // taken from the level the window was opened on.
        Request = found->Params();
        TSignalHeader shown;
        Level->GetHeader(shown);
        Request.SourceType = shown.SignalType;
        Request.SourceUnits = shown.Units;
        // Later code works from this copy of the header, so it must be refreshed whenever
        // DataLevel or its samples change.
        found->GetHeader(Header);
        Scale.FirstX = Header.XFirst;
        Scale.DX = Header.DX;
        // The transformations window, when open, follows the newly loaded signal.
        RefreshControlForm(true, DataLevel, Request);
        Host().SetDisplayButtons(Scale.LogX, Scale.LogY, ShowFaza, MinMax, Avg, Alone, FillPower, ShowPower, ShowGarm);
        Host().UpdateCommandStates(true, Decimated, DataLevel);
        UpdateStatusLine();
        UpdateCaption();
        LoadBearingMarkers();
        // This has to precede UpdateView, which builds the columns from the visible range that may
        // be reset here.
        CheckViewState();
        UpdateView();
        // The switches may have been reset for the new signal.
        Host().SetDisplayButtons(Scale.LogX, Scale.LogY, ShowFaza, MinMax, Avg, Alone, FillPower, ShowPower, ShowGarm);
        return true;
    } catch (...) {
        // Whatever fails above, including an unreadable measurement file met in
        // LoadBearingMarkers, ends the load and closes the window.
        LogCaught("TFormChildAxs::LoadPreobr");
        LoadFailed();
        return false;
    }
}

void TFormChildAxs::LoadFailed()
{
    // The data goes first, while Level is still there to compare with. Both pointers are clear
    // before the message appears, so events handled meanwhile find no level to draw.
    ReleaseDataLevel();
    // The level must not keep a pointer to a window that is going away.
    if (Level)
        Level->DetachView(this);
    Level = nullptr;
    ShowMsgDlg(LoadResText(kTextReadError), mtError, mbOK);
    CloseLater();
    RefreshControlForm(false, nullptr, TPreobrParams());
    Host().UpdateCommandStates(false, false, nullptr);
    Host().SetStatusText(QString());
}

void TFormChildAxs::CheckViewState()
{
    const int n = Header.PointCount;
    // A new type, a new point count or a visible range outside 1..n makes the signal count as new.
    // A change of units alone does not, so going from acceleration to velocity with the same
    // points keeps zoom and cursors.
    const bool isNew = Header.SignalType != PrevType || n != PrevPointCount || FirstVisible < 1 || FirstVisible > n ||
                       LastVisible < 1 || LastVisible > n;
    if (isNew) {
        SetViewX(Header.XFirst, Header.XLast);
        for (int i : {mkMainCursor, mkSecondCursor}) {
            TChildMarker &m = Markers[i];
            // A cursor left beyond the new data returns to sample 1.
            if (m.Index < 1 || m.Index > Columns.Count || m.Index > n)
                m.Index = 1;
        }
        Markers[mkMainCursor].Shown = true;
        SecondCursorOn = false;
        Markers[mkSecondCursor].Shown = false;
    }
    // Harmonic and bearing marks need a spectrum, so for other kinds they are switched off even
    // when the signal does not count as new.
    if (isNew || !IsSpectrumKind(Header.SignalType)) {
        for (int i = 2; i < kMarkerCount; ++i)
            Markers[i].Shown = false;
        ShowGarm = ShowPower = FillPower = ShowFaza = false;
    }
    PrevType = Header.SignalType;
    PrevUnits = Header.Units;
    PrevPointCount = n;
    // A new signal starts with linear axes and the plain value mode. Clearing Decimated lets
    // CalcScreenColumns notice a fresh change to decimation and choose the min-max display.
    if (isNew) {
        Scale.LogX = Scale.LogY = false;
        Alone = true;
        Avg = MinMax = false;
        Decimated = false;
    }
}

void TFormChildAxs::ResetYRange()
{
    const double peak = DataLevel ? DataLevel->GetPeak() : 0;
    // The range leaves 1% above the peak: with a peak of 2 and a factor of 1 it ends at 2.02. Time
    // signals are drawn from -2.02 to 2.02, others from 0. AmplFactor must already be up to date.
    Scale.DataYMax = peak * 1.01 * AmplFactor;
    Scale.DataYMin = IsTimeKind(Header.SignalType) ? -Scale.DataYMax : 0;
    Scale.ViewYMin = Scale.DataYMin;
    Scale.ViewYMax = Scale.DataYMax;
    // A signal with a peak of zero would give a range of no height, so it is widened by 0.001.
    if (Scale.ViewYMax == Scale.ViewYMin)
        Scale.ViewYMax = Scale.ViewYMin + 0.001;
}

void TFormChildAxs::LoadBearingMarkers()
{
    // Factors of the previous signal must not survive, since several returns below leave without
    // setting new ones.
    for (int i = mkBPFO; i <= mkFTF; ++i)
        Markers[i].Multiplier = -1;
    if (!DataLevel)
        return;
    auto *agregat = dynamic_cast<TAgregatDBLevel *>(DataLevel->GetAncestor(kLevelAgregat));
    if (!agregat)
        return;
    QString brand;
    // With a single point the bearing name is first looked for in the measurement file. The
    // passport is used when that gives nothing or there are more points.
    if (agregat->GetPointCount() == 1) {
        if (auto *zamer = dynamic_cast<TZamerDBLevel *>(DataLevel->GetAncestor(kLevelZamer))) {
            // A file that cannot be read fails the load.
            TZamerFile file(zamer->DiskPath());
            brand = file.GetInfo().Bearing;
        }
    }
    const int p = DataLevel->GetPointNo();
    if (brand.isEmpty() && p >= 1 && agregat->Passport) {
        const QByteArray kinds = agregat->Passport->ReadParam(51);
        if (!kinds.isEmpty()) {
            // Byte p - 1 of the parameter belongs to point p. A string too short for the point
            // gives a zero byte, which does not match the letter s, so the name is still read.
            const char c = p <= kinds.size() ? kinds[p - 1] : '\0';
            if (c != 's' && c != 'S') {
                // Each point has its own parameter: point 1 reads 216, point 2 reads 217.
                QByteArray bytes = agregat->Passport->ReadParam(215 + p);
                // The text ends at the first zero byte, and what follows it must not reach the
                // conversion.
                const int zero = int(bytes.indexOf('\0'));
                if (zero >= 0)
                    bytes.truncate(zero);
                brand = PadRight(OemToString(bytes), 15);
            }
        }
    }
    brand = TrimBlanks(brand);
    if (brand.isEmpty() || !HookInstalled(FindBearingFactors, "FindBearingFactors"))
        return;
    // The factors arrive in the order of the marker slots from mkBPFO to mkFTF. A failed lookup is
    // logged and puts every slot back to -1, so the signal is still shown, just without bearing
    // marks.
    try {
        std::array<double, 4> f{};
        if (FindBearingFactors(brand, f))
            for (int k = 0; k < 4; ++k)
                Markers[mkBPFO + k].Multiplier = f[k];
    } catch (...) {
        LogCaught("TFormChildAxs::LoadBearingMarkers");
        for (int i = mkBPFO; i <= mkFTF; ++i)
            Markers[i].Multiplier = -1;
    }
}

void TFormChildAxs::UpdateStatusLine()
{
    if (!DataLevel) {
        Host().SetStatusText(QString());
        return;
    }
    QStringList parts;
    for (int kind : {2, 3, 4, 7, 8})
        parts << DataLevel->GetLevelText(kind);
    Host().SetStatusText(parts.join(QStringLiteral("  ")));
}

void TFormChildAxs::UpdateCaption()
{
    if (!DataLevel)
        return;
    try {
        // The plot width decides how much the title says. Up to 80 pixels it is the bare short
        // text, from 81 the value is added, above 210 the value gets its name and unit, and from
        // 281 the long level text is used.
        const int w = Scale.PlotWidth();
        QString suffix;
        const double skz = DataLevel->GetSkz();
        const int units = Header.Units;
        if (skz > 0 && (units == euDisplacement || units == euVelocity || units == euAcceleration)) {
            // The value is shown as velocity for all three vibration units, so factor and unit
            // text both use euVelocity and not the signal's own units.
            const QString value = DelphiFormat(QStringLiteral("%5.1f"), {GetAmplFactor(stSignal, euVelocity) * skz});
            if (w > 210)
                suffix = QStringLiteral(" [") + GetTipName(stSkz) + QStringLiteral(": ") + value + u' ' + GetEdIzmText(euVelocity) + u']';
            else if (w > 80)
                suffix = QStringLiteral(" [") + value + u']';
        }
        if (skz > 0 && units == euPower && w > 80)
            suffix = QStringLiteral(" [Кнб=") + DelphiFormat(QStringLiteral("%6.2f"), {skz}) + u']';
        QString caption;
        if (w >= 281)
            caption = DataLevel->GetLevelText(13) + suffix;
        else if (w >= 81)
            caption = DataLevel->GetLevelText(14) + suffix;
        else
            caption = DataLevel->GetLevelText(14);
        setWindowTitle(caption);
    } catch (...) {
        // A failure here leaves the old title and does not disturb the load.
        LogCaught("TFormChildAxs::UpdateCaption");
    }
}

void TFormChildAxs::ReloadData()
{
    if (!DataLevel)
        return;
    // The samples changed in place, so the request goes back to describing the drawn level without
    // a conversion.
    Request.Kind = 1;
    Request.TargetType = 0;
    Request.TargetUnits = 0;
    DataLevel->GetHeader(Header);
    Scale.FirstX = Header.XFirst;
    Scale.DX = Header.DX;
    const int n = Header.PointCount;
    // The same test as in CheckViewState, but here the axis and value modes stay as the user set
    // them, and just the range, main cursor and marks are reset.
    const bool isNew = Header.SignalType != PrevType || n != PrevPointCount || FirstVisible < 1 || FirstVisible > n ||
                       LastVisible < 1 || LastVisible > n;
    if (isNew) {
        SetViewX(Header.XFirst, Header.XLast);
        TChildMarker &m = Markers[mkMainCursor];
        if (m.Index < 1 || m.Index > Columns.Count || m.Index > n)
            m.Index = 1;
        m.Shown = true;
    }
    if (isNew || !IsSpectrumKind(Header.SignalType))
        for (int i = 2; i < kMarkerCount; ++i)
            Markers[i].Shown = false;
    PrevType = Header.SignalType;
    PrevUnits = Header.Units;
    PrevPointCount = n;
    UpdateView();
    UpdateCaption();
}

bool TFormChildAxs::LevelNotify(TDBLevel *level, int event, void *sender)
{
    try {
        switch (event) {
        case evDestroyed:
            // A derived level is going away before its source. It must not be unlocked any more,
            // so the pointer is simply cleared, and the window closes because its picture is gone.
            if (level && level == DataLevel && level != Level) {
                // The derived signal goes first: it is not unlocked, only forgotten.
                DataLevel = nullptr;
                level->DetachView(this);
                if (Level)
                    Level->DetachView(this);
                Level = nullptr;
                CloseLater();
                return true;
            }
            // The level and its derived signals go away with this call: let go of both now.
            ReleaseDataLevel();
            if (Level)
                Level->DetachView(this);
            Level = nullptr;
            CloseLater();
            return true;
        case evRenamed:
            UpdateStatusLine();
            return false;
        // An event for a view without data is ignored, as there is nothing to reload.
        case evSamplesChanged:
            if (DataLevel)
                ReloadData();
            return false;
        default:
            return false;
        }
    } catch (...) {
        LogCaught("TFormChildAxs::LevelNotify");
        // Even after an exception the answer for a destroyed level stays true, the same as on the
        // normal path.
        return event == evDestroyed;
    }
}

void TFormChildAxs::UpdateView()
{
    // The order matters: the Y range and the columns use this factor, and the markers need the
    // finished range and columns to find their screen positions.
    AmplFactor = GetAmplFactor(Header.SignalType, Header.Units);
    ResetYRange();
    CalcScreenColumns();
    UpdateMarkers();
    InvalidateView();
}

void TFormChildAxs::GetTimeInterval(double &t0, double &t1)
{
    // An interval of 0 to 0 tells the caller that the window has no time signal.
    t0 = t1 = 0;
    if (!Level)
        return;
    TSignalHeader shown;
    Level->GetHeader(shown);
    if (!IsTimeKind(shown.SignalType))
        return;
    t0 = shown.DX;
    t1 = shown.XLast;
    // Cursor positions are times only while a time signal is drawn. Over a spectrum derived from
    // it they would be frequencies, so the full interval stands.
    if (DataLevel && IsTimeKind(Header.SignalType)) {
        if (SecondCursorOn && Markers[mkSecondCursor].Shown)
            t1 = Markers[mkSecondCursor].X;
        if (Markers[mkMainCursor].Shown)
            t0 = Markers[mkMainCursor].X;
    }
}

void TFormChildAxs::GetSampleStep(double &dx)
{
    // A step of 0 means that there is no level or that it is not a time signal.
    dx = 0;
    if (!Level)
        return;
    TSignalHeader shown;
    Level->GetHeader(shown);
    if (IsTimeKind(shown.SignalType))
        dx = shown.DX;
}

double TFormChildAxs::DisplayValue(int i) { return DataLevel ? DataLevel->GetY(i) * AmplFactor : 0; }

// ---------------------------------------------------------------- window events

void TFormChildAxs::FormActivate()
{
    Host().SetDisplayButtons(Scale.LogX, Scale.LogY, ShowFaza, MinMax, Avg, Alone, FillPower, ShowPower, ShowGarm);
    Host().UpdateCommandStates(true, Decimated, DataLevel);
    UpdateStatusLine();
    // Set before the harmonics window is updated, because that window follows the view that was
    // active last.
    LastActiveView = this;
    Host().SetCursorLink(LinkMode);
    UpdateHarmonicsWindow(true);
    RefreshControlForm(DataLevel != nullptr, DataLevel, Request);
}

void TFormChildAxs::FormDeactivate() { MiddleDrag = false; }

void TFormChildAxs::FormClose()
{
    StopSound();
    // The host's shared windows are reset on an ordinary close but left alone when the view is
    // already being destroyed.
    if (!destroying_) {
        RefreshControlForm(false, nullptr, TPreobrParams());
        Host().UpdateCommandStates(false, false, nullptr);
    }
    UpdateHarmonicsWindow(false);
    if (LastActiveView == this)
        LastActiveView = nullptr;
    if (Level)
        Level->DetachView(this);
    Level = nullptr;
}

void TFormChildAxs::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TFormChildAxs::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The plot area comes first, since both the title and the number of columns depend on its
    // width.
    CalcPlotRect();
    if (DataLevel) {
        UpdateCaption();
        CalcScreenColumns();
        UpdateMarkers();
    }
    InvalidateView();
}

void TFormChildAxs::CalcPlotRect()
{
    // The margins are 46 pixels on the left, 24 below and 8 on the other two sides, so a 400 by
    // 300 window plots from 46 to 392 and from 8 to 276.
    Scale.PlotLeft = 46;
    Scale.PlotTop = 8;
    Scale.PlotRight = width() - 8;
    Scale.PlotBottom = height() - 24;
}

// ---------------------------------------------------------------- columns and markers

void TFormChildAxs::CalcScreenColumns()
{
    // While the host suspends columns the old ones stay as they are, and a later call has to
    // rebuild them.
    if (Host().ColumnsSuspended())
        return;
    if (!DataLevel) {
        Columns.Count = 0;
        return;
    }
    const bool wasDecimated = Decimated;
    Decimated = Columns.Build(*DataLevel, FirstVisible, LastVisible, Scale.PlotWidth(), AmplFactor);
    // The display changes to min-max just at the moment decimation begins. Later rebuilds leave
    // the mode alone, so the user's own choice survives scrolling and zooming.
    if (!wasDecimated && Decimated) {
        MinMax = true;
        Alone = Avg = false;
    }
    Host().SetValueModeButtons(Decimated, Alone, MinMax, Avg);
}

int TFormChildAxs::ColumnOfSample(int sample) const { return Columns.ColumnOfSample(Header.SignalType, sample); }

int TFormChildAxs::ColumnRepOfSample(int sample) const { return Columns.ColumnRepOfSample(Header.SignalType, sample); }

void TFormChildAxs::UpdateMarkers()
{
    const double dx = Header.DX;
    // A zero step would be divided by below, so the markers are left untouched.
    if (dx == 0)
        return;
    const double base = DataLevel ? DataLevel->GetX(Markers[mkMainCursor].Index) : 0;
    // r is how far the cursor lies from the nearest whole multiple of the step. With a step of 0.5
    // and the cursor at 10.2 the nearest multiple is 10, so r is 0.2; exactly on a multiple it
    // becomes half a step, 0.25.
    double r = std::fabs(base - dx * std::nearbyint(base / dx));
    if (r == 0 || r > dx)
        r = dx / 2;
    Markers[mkSecondCursor].Shown = SecondCursorOn;
    const std::int32_t type = Header.SignalType;
    for (int i = 0; i < kMarkerCount; ++i) {
        TChildMarker &m = Markers[i];
        if ((i > 1 && !ShowGarm) || !DataLevel) {
            m.Index = 0;
            m.ScreenX = m.ScreenY = -1;
            continue;
        }
        if (i > 1) {
            int found = 0;
            // A multiplier of -1 with no offset marks an unknown bearing factor, so found stays 0
            // and the mark is hidden.
            if (m.Multiplier > 0 || m.Offset != 0) {
                const double target = m.Multiplier * base + m.Offset;
                // A mark is placed only inside the visible range and away from the cursor itself,
                // so multiple 1 without an offset is not drawn on top of it.
                if (target >= Scale.ViewXMin && target <= Scale.ViewXMax && target != base) {
                    // The tolerance grows with the multiple, as an error in the cursor position
                    // does: for multiple 3, r of 0.2 and no offset it is 1.2. Other signal types
                    // search with 0.
                    const double tolerance = type == stGarm ? m.Multiplier * 2 * r + m.Offset : 0;
                    found = DataLevel->IndexOfX(tolerance, target);
                }
            }
            if (found > 0) {
                // The mark moves to the sample that stands for its screen column, so it sits on
                // the drawn curve when several samples share a column.
                m.Index = ColumnRepOfSample(found);
                m.Shown = true;
            } else {
                m.Shown = false;
                m.Index = 1;
                m.ScreenX = m.ScreenY = -1;
                continue;
            }
        }
        if (!m.Shown)
            continue;
        m.X = DataLevel->GetX(m.Index);
        m.ScreenX = XToScreen(m.X);
        m.Y = DisplayValue(m.Index);
        // Marks below a thousandth of the visible maximum count as zero: with 5 at the top of the
        // scale the limit is 0.005. Their phase would be meaningless, so it is cleared as well.
        if (i > 1 && IsSpectrumKind(type) && m.Y < Scale.ViewYMax * 0.001) {
            m.Y = 0;
            m.Phase = 0;
        } else {
            m.Phase = Header.IsPairs() ? NormalizeAngle(DataLevel->GetPhase(m.Index)) : 0;
        }
        m.ScreenY = YToScreen(m.Y);
        // Multiples from 9 up disappear when they have no height, while the lower slots stay shown
        // at zero.
        if (i >= 16 && m.Y == 0)
            m.Shown = false;
    }
    Markers[mkSecondCursor].Shown = SecondCursorOn;
    // The harmonics window is shared, so only the last active view may fill it.
    if (LastActiveView == this)
        UpdateHarmonicsWindow(true);
}

int TFormChildAxs::ScreenToSample(int pixel) { return DataLevel ? DataLevel->IndexOfX(0, ScreenToX(pixel)) : 0; }

bool TFormChildAxs::IsDecibelUnits() const { return DataLevel && IsDecibelUnitsCode(Header.Units); }

// Decibels need both the logarithmic axis and units that allow them; otherwise the value passes
// unchanged.
double TFormChildAxs::DisplayY(double y) const { return (Scale.LogY && IsDecibelUnits()) ? ToDecibel(y) : y; }

double TFormChildAxs::BandRss()
{
    if (!DataLevel)
        return 0;
    DataLevel->LockData();
    int a = DataLevel->IndexOfX(0, Markers[mkMainCursor].X);
    int b = DataLevel->IndexOfX(0, Markers[mkSecondCursor].X);
    // The cursors may stand in either order, so the indices are sorted before the sum.
    if (a > b)
        std::swap(a, b);
    double sum = 0;
    // Both end samples count, and an index of 0 is raised to the first sample. Two samples of 3
    // and 4 give 5. The values are taken as stored, without AmplFactor.
    for (int i = std::max(a, 1); i <= b; ++i) {
        const double y = DataLevel->GetY(i);
        sum += y * y;
    }
    DataLevel->UnlockData();
    return std::sqrt(sum);
}
