/*
 * Shows one run-up record as a set of plots, one per channel block, inside a modal window.
 * LoadFile reads the record, drops its invalid points and binds a plot to each block; the plots
 * keep bare pointers into record_, so they have to be deleted before it is replaced or destroyed.
 * The check boxes fill one shared view_, from which each plot builds a fresh model when it paints,
 * copies or is clicked. A click in one plot goes up to the window, which marks the same point in
 * all of them.
 */
#include "Razgon/ui/RazgonForm.h"

#include "Razgon/RazgonLevel.h"
#include "archive/DBLevel.h"
#include "archive/FailOpenFile.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "platform/IniFile.h"
#include "widgets/CommandIcons.h"
#include "widgets/Help.h"
#include "widgets/SmallControls.h"
#include "widgets/WidgetSeam.h"
#include "core/IniSave.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <spdlog/logger.h>

namespace {
const QString kSection = QStringLiteral("RazgonVibeg");

// The plot's client area: paints through the window, hands a left click to it.
class TRazgonPlotPanel : public TPaintPanel {
public:
    // Only the x of a click is passed on, because a point is chosen by its place along the speed
    // axis.
    TRazgonPlotPanel(TChildRazgon *owner, std::function<void(int)> clicked) : TPaintPanel(owner), clicked_(std::move(clicked)) {}

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton)
            clicked_(int(e->position().x()));
        TPaintPanel::mousePressEvent(e);
    }
    void resizeEvent(QResizeEvent *e) override
    {
        // The layout is computed from the width and height, so a new size calls for a repaint of
        // the whole area.
        TPaintPanel::resizeEvent(e);
        update();
    }

private:
    std::function<void(int)> clicked_;
};
}  // namespace

// ---------------------------------------------------------------- the channel plot

TChildRazgon::TChildRazgon(TFormRazgonVibeg *form, QWidget *parent) : QMdiSubWindow(parent), form_(form)
{
    setWindowTitle(QString::fromUtf8("Разгон-Выбег"));
    // Plots are not destroyed by closing; the window deletes them itself, in LoadFile and in its
    // destructor.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Turns the click into a point index using the present width. The test comes first because
    // Model() dereferences both pointers.
    plot_ = new TRazgonPlotPanel(this, [this](int x) {
        if (!channel_ || !form_)
            return;
        form_->MarkPoint(Model().IndexAt(x, plot_->width()));
    });
    plot_->setObjectName(QStringLiteral("RazgonPlot"));
    plot_->setMouseTracking(false);
    plot_->OnPaint = [this](TPaintPanel *panel, QPainter &p) { PaintPlot(p, panel->width(), panel->height()); };
    // With this policy the actions added to the panel below make up its context menu.
    plot_->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *values = new QAction(QString::fromUtf8("Скопировать отсчеты в Буфер Обмена"), plot_);
    auto *picture = new QAction(QString::fromUtf8("Скопировать график в Буфер Обмена"), plot_);
    connect(values, &QAction::triggered, this, [this] { CopyValues(); });
    connect(picture, &QAction::triggered, this, [this] { CopyPicture(); });
    plot_->addActions({values, picture});
    setWidget(plot_);
    // The same two copy commands are also put in the subwindow's system menu, when it has one.
    if (QMenu *menu = systemMenu()) {
        menu->addSeparator();
        QAction *a = menu->addAction(LoadResText(703));
        a->setObjectName(QStringLiteral("SystemCommand%1").arg(CopyValuesCommand));
        connect(a, &QAction::triggered, this, [this] { CopyValues(); });
        QAction *b = menu->addAction(LoadResText(704));
        b->setObjectName(QStringLiteral("SystemCommand%1").arg(CopyPictureCommand));
        connect(b, &QAction::triggered, this, [this] { CopyPicture(); });
    }
    resize(300, 200);
}

QWidget *TChildRazgon::Plot() const { return plot_; }

void TChildRazgon::Bind(const TRazgonChannel *channel, TDBLevel *agregat)
{
    // The channel is not owned: it points at an element of the window's record_.Slots and is valid
    // only until the next load. Without a unit level the title simply ends in an empty name.
    channel_ = channel;
    const QString name = agregat && channel ? agregat->GetChannelText(channel->NameChannel, 14) : QString();
    setWindowTitle(QString::fromUtf8("Ампл и Фаза : Канал ") + QString::number(channel ? channel->DisplayNumber : 0) + QStringLiteral(" : ") + name);
    plot_->update();
}

// Built anew on each call, so it follows the current check boxes. Callers must have checked that
// channel_ is set.
TRazgonPlotModel TChildRazgon::Model() const { return TRazgonPlotModel(form_->View(), *channel_); }

TRazgonPlotLayout TChildRazgon::Layout() const
{
    if (!channel_ || !form_->View().Record)
        return {};
    return Model().Layout(plot_->width(), plot_->height(), Marked());
}

void TChildRazgon::Mark(int index)
{
    // A repeated click on the marked point ends here and causes no repaint. The marker_ flag is
    // needed because markerIndex_ alone does not tell whether a point was ever marked.
    if (marker_ && markerIndex_ == index)
        return;
    marker_ = true;
    markerIndex_ = index;
    plot_->setToolTip(channel_ ? Model().HintText(index) : QString());
    plot_->update();
}

void TChildRazgon::PaintPlot(QPainter &p, int w, int h) const
{
    // Background and frame come before the early return, so a plot with no data still shows as an
    // empty framed area.
    p.fillRect(0, 0, w, h, Qt::white);
    p.setPen(QPen(Qt::blue, 1));
    p.drawRect(0, 0, w - 1, h - 1);
    drawnTexts_.clear();
    if (!channel_ || !form_->View().Record || form_->View().Record->Points <= 0)
        return;
    const TRazgonPlotLayout l = Model().Layout(w, h, Marked());
    // The strip of 20 pixels below this line is kept for the speed labels.
    const int bottom = h - 20;
    const QFontMetrics fm = p.fontMetrics();
    // Every text goes where the layout puts it; a tick label that would fall on a text already
    // placed (an axis word, the title, the other axis's label, a neighbour) is left out, its line
    // stays. The texts are painted after the curves, so that no curve covers them.
    struct TLabel {
        int X, Baseline;
        QString Text;
        QColor Color;
    };
    std::vector<TLabel> labels;
    // Reserves the rectangle of a text and queues it instead of drawing it. The order of calls is
    // therefore the priority: what is placed first stays, and a later text with mayDrop set gives
    // way. The colour is taken from the pen at the time of the call, so the pen must be set before
    // it.
    auto text = [&](int x, int baseline, const QString &s, bool mayDrop) {
        const QRect r(x, baseline - fm.ascent(), fm.horizontalAdvance(s), fm.height());
        if (mayDrop)
            for (const QRect &d : drawnTexts_)
                if (d.intersects(r))
                    return;
        labels.push_back({x, baseline, s, p.pen().color()});
        drawnTexts_.push_back(r);
    };

    // The axis words and the title first: they always show. The title is painted last, but its
    // place is kept from here.
    const QString title = windowTitle();
    const int titleBaseline = h - 40 + fm.ascent();
    // The same width test guards the drawing of the title at the end; the two must agree, or
    // labels would make room for a title that is not drawn or run into one that is.
    if (w > 400)
        drawnTexts_.push_back(QRect(102, titleBaseline - fm.ascent(), fm.horizontalAdvance(title), fm.height()));
    if (l.PhaseAxis) {
        p.setPen(QColor(255, 128, 0));
        text(w - 40, 4 + fm.ascent(), QString::fromUtf8("Фаза"), false);
    }
    p.setPen(Qt::black);
    text(2 + 8, 4 + fm.ascent(), QString::fromUtf8("Ампл"), false);

    // Speed axis: purple dotted lines, labels centred under them.
    const QColor purple(128, 0, 128);
    for (const TRazgonTick &t : l.SpeedTicks) {
        p.setPen(QPen(purple, 1, Qt::DotLine));
        p.drawLine(t.Pos, 2, t.Pos, bottom);
        const int tw = fm.horizontalAdvance(t.Label);
        // Keeps the centred label 4 pixels inside the plot. With w = 300, a text 30 wide and a
        // tick at 295, the left edge of 280 is pulled back to 266. The inner max stops the upper
        // bound falling below 4 on a very narrow plot, which std::clamp does not allow.
        const int left = std::clamp(t.Pos - tw / 2, 4, std::max(4, w - 4 - tw));
        p.setPen(purple);
        text(left, h - 18 + fm.ascent(), t.Label, true);
    }
    auto axis = [&](const QVector<TRazgonTick> &ticks, const QColor &c, bool right) {
        for (const TRazgonTick &t : ticks) {
            p.setPen(QPen(c, 1, Qt::DotLine));
            p.drawLine(2, t.Pos, w - 2, t.Pos);
            p.setPen(c);
            const int x = right ? w - 4 - fm.horizontalAdvance(t.Label) : 10;
            // Puts the label just above its line: with a font height of 16 the text spans from 19
            // to 3 pixels above t.Pos.
            text(x, t.Pos - 11 + fm.ascent() - fm.height() / 2, t.Label, true);
        }
    };
    // The phase labels are placed first, so on a narrow plot where both axes' labels collide it is
    // the amplitude label that is left out.
    if (l.PhaseAxis)
        axis(l.PhaseTicks, QColor(255, 128, 0), true);
    axis(l.AmplTicks, Qt::black, false);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(2, bottom, w - 2, bottom);
    p.drawLine(2, 2, 2, bottom);

    for (const TRazgonCurve &c : l.Curves) {
        p.setPen(QPen(c.Color, c.PenWidth));
        // Each point also gets a small square, so a curve of a single point, which has no line, is
        // still visible.
        for (int k = 0; k < c.Points.size(); ++k) {
            if (k > 0)
                p.drawLine(c.Points[k - 1], c.Points[k]);
            p.drawRect(QRect(c.Points[k] - QPoint(2, 2), c.Points[k] + QPoint(2, 2)));
        }
    }
    if (l.Marker) {
        p.setPen(QPen(Qt::green, 1));
        // The vertical line always shows the marked speed; the horizontal one needs a curve value
        // to pass through.
        if (l.MarkerOnCurve)
            p.drawLine(2, l.MarkerAt.y(), w - 2, l.MarkerAt.y());
        p.drawLine(l.MarkerAt.x(), 2, l.MarkerAt.x(), bottom);
    }
    for (const TLabel &t : labels) {
        p.setPen(t.Color);
        p.drawText(t.X, t.Baseline, t.Text);
    }
    if (w > 400) {
        p.setPen(QColor(0, 0, 128));
        p.drawText(102, titleBaseline, title);
    }
}

void TChildRazgon::CopyValues()
{
    if (channel_)
        QApplication::clipboard()->setText(Model().CopyText());
}

// Grabbing renders the panel as it is painted now, so the picture includes the marker and has the
// plot's current size.
void TChildRazgon::CopyPicture() { QApplication::clipboard()->setPixmap(plot_->grab()); }

void TChildRazgon::closeEvent(QCloseEvent *event)
{
    // Closing a plot only minimises it; the record window frees the plots.
    event->ignore();
    // A minimised plot stays in the list of plots: it still receives marks and view changes, but
    // Tile passes it over.
    showMinimized();
}

// ---------------------------------------------------------------- the record window

TFormRazgonVibeg::TFormRazgonVibeg(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QString::fromUtf8("Разгон-Выбег"));
    setObjectName(QStringLiteral("FormRazgonVibeg"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *bar = new QHBoxLayout;
    auto button = [&](const char *name, const QString &icon, const QString &hint, const QString &status) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(CommandIcon(icon));
        b->setToolTip(hint);
        b->setStatusTip(status);
        b->setAutoRaise(true);
        bar->addWidget(b);
        return b;
    };
    // Speed buttons show their images only.
    FileHelp = button("FileHelp", QStringLiteral("SpeedButtonHelp"), QString::fromUtf8("Справка"), QString());
    FileExit = button("FileExit", QStringLiteral("SpeedButtonExit"), QString::fromUtf8("Закрыть"), QString::fromUtf8("Закрыть окно мониторинга"));
    WindowTile = button("WindowTile", QStringLiteral("SpeedButtonTile"), QString::fromUtf8("Разложить окошки"), QString());
    auto box = [&](const char *name, const char *text) {
        auto *c = new QCheckBox(QString::fromUtf8(text), this);
        c->setObjectName(QString::fromLatin1(name));
        bar->addWidget(c);
        // The clicked signal fires for the user's clicks and not for setChecked, so restoring the
        // settings does not run the handler eight times.
        connect(c, &QCheckBox::clicked, this, [this] { CheckBoxClicked(); });
        return c;
    };
    CheckBox1A = box("CheckBox1A", "Ампл 1");
    CheckBox1F = box("CheckBox1F", "Фаза 1");
    CheckBox2A = box("CheckBox2A", "Ампл 2");
    CheckBox2F = box("CheckBox2F", "Фаза 2");
    CheckBox3A = box("CheckBox3A", "Ампл 3");
    CheckBox3F = box("CheckBox3F", "Фаза 3");
    CheckBoxSKZ = box("CheckBoxSKZ", "СКЗ");
    CheckBoxSplinePhase = box("CheckBoxSplinePhase", "Развернуть");
    CheckBoxSplinePhase->setToolTip(QString::fromUtf8("Развернуть фазу"));
    bar->addStretch(1);
    layout->addLayout(bar);
    WorkPanel = new QMdiArea(this);
    WorkPanel->setObjectName(QStringLiteral("WorkPanel"));
    layout->addWidget(WorkPanel, 1);
    connect(FileHelp, &QToolButton::clicked, this, [] { ShowHelpContext(HelpContext); });
    // Rejecting leads to done(), where the settings are saved.
    connect(FileExit, &QToolButton::clicked, this, [this] { reject(); });
    connect(WindowTile, &QToolButton::clicked, this, [this] { Tile(); });
    resize(1000, 650);

    // This property belongs to the whole application, not to the window; the destructor sets it to
    // 2500.
    qApp->setProperty("HintPause", 100000);
    // The order matters: the boxes take their saved states first, then CheckBoxClicked copies them
    // into view_. The record pointer is set only once, since LoadFile assigns new contents to the
    // same record_ member.
    ReadSettings();
    view_.Record = &record_;
    CheckBoxClicked();
}

// Members are destroyed before the base class frees the child widgets, so plots left to Qt would
// outlive the record.
TFormRazgonVibeg::~TFormRazgonVibeg()
{
    // The plots go before the record they point into.
    for (TChildRazgon *c : Plots())
        delete c;
    qApp->setProperty("HintPause", 2500);
}

void TFormRazgonVibeg::ReadSettings()
{
    // Each row pairs a box with its key and default. The default applies when the key is absent
    // and also when there is no settings file at all.
    const std::pair<QCheckBox *, std::pair<const char *, bool>> rows[] = {
        {CheckBox1A, {"Show1A", true}},  {CheckBox1F, {"Show1F", true}},   {CheckBox2A, {"Show2A", false}},
        {CheckBox2F, {"Show2F", false}}, {CheckBox3A, {"Show3A", false}},  {CheckBox3F, {"Show3F", false}},
        {CheckBoxSKZ, {"ShowSKZ", true}}, {CheckBoxSplinePhase, {"SplinePhase", true}}};
    for (const auto &[box, key] : rows)
        box->setChecked(MainIni ? MainIni->ReadBool(kSection, QString::fromLatin1(key.first), key.second) : key.second);
}

void TFormRazgonVibeg::WriteSettings()
{
    if (!MainIni)
        return;
    const std::pair<QCheckBox *, const char *> rows[] = {{CheckBox1A, "Show1A"}, {CheckBox1F, "Show1F"}, {CheckBox2A, "Show2A"},
                                                          {CheckBox2F, "Show2F"}, {CheckBox3A, "Show3A"}, {CheckBox3F, "Show3F"},
                                                          {CheckBoxSKZ, "ShowSKZ"}, {CheckBoxSplinePhase, "SplinePhase"}};
    TIniBatch batch(*MainIni);
    bool ok = true;
    // After the first failed write the remaining ones are skipped, and the batch is then not
    // committed; the outcome is reported either way.
    for (const auto &[box, key] : rows)
        ok = ok && MainIni->WriteBool(kSection, QString::fromLatin1(key), box->isChecked());
    ReportIniSave(*MainIni, ok && batch.Commit());
}

// Saving happens here because accepting, rejecting and closing the dialog all pass through this
// method. Result codes other than Accepted are turned into Rejected.
void TFormRazgonVibeg::done(int result)
{
    WriteSettings();
    Delay(400);
    QDialog::done(result == QDialog::Accepted ? result : QDialog::Rejected);
}

void TFormRazgonVibeg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The plots were first tiled during loading, before the window was shown at its final size, so
    // they are tiled again here. Spontaneous events, such as the system restoring a minimised
    // window, are left out to keep the user's own arrangement.
    if (!event->spontaneous())
        Tile();
}

void TFormRazgonVibeg::CheckBoxClicked()
{
    view_.ShowA1 = CheckBox1A->isChecked();
    view_.ShowF1 = CheckBox1F->isChecked();
    view_.ShowA2 = CheckBox2A->isChecked();
    view_.ShowF2 = CheckBox2F->isChecked();
    view_.ShowA3 = CheckBox3A->isChecked();
    view_.ShowF3 = CheckBox3F->isChecked();
    view_.ShowSkz = CheckBoxSKZ->isChecked();
    view_.Unwrap = CheckBoxSplinePhase->isChecked();
    // Nothing is recalculated here; a repaint is enough, as the plots read view_ while painting.
    for (TChildRazgon *c : Plots())
        c->Plot()->update();
}

QList<TChildRazgon *> TFormRazgonVibeg::Plots() const
{
    QList<TChildRazgon *> out;
    // The list comes in order of creation, hence in the order of the channel blocks, and Tile
    // depends on that for its placing.
    for (QMdiSubWindow *w : WorkPanel->subWindowList())
        if (auto *c = dynamic_cast<TChildRazgon *>(w))
            out << c;
    return out;
}

bool TFormRazgonVibeg::Load(TRazgonVibegDBLevel *level) { return LoadFile(level->DiskPath(), level->GetAncestor(7)); }

bool TFormRazgonVibeg::LoadFile(const QString &path, TDBLevel *agregat)
{
    // Must precede the assignment to record_, which frees the channel tables these plots point to.
    for (TChildRazgon *c : Plots())
        delete c;
    record_ = TRazgonVibegRecord();
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw EFailOpenFile(QStringLiteral("Ops !"));
        record_ = ReadRazgonVibegRecord(f);
    }
    // A reading that stopped early is only logged; the channels that were read whole are still
    // shown.
    if (!record_.Stopped.isEmpty())
        ProgramLog().warn("run-up record {}: {}", path.toStdString(), record_.Stopped.toStdString());
    // Tested before the points are, since RemoveInvalidPoints returns at once for a record without
    // channels and leaves its Points unchanged.
    if (record_.Slots.empty()) {
        ShowMsgDlg(QString::fromUtf8("В файле нет графиков Разгона-Выбега"), mtError, mbOK);
        return false;
    }
    // Done before the plots are made, so that they never see the longer tables. The first block
    // decides which points stay even if it is the skipped one.
    record_.RemoveInvalidPoints();
    if (record_.Points == 0) {
        ShowMsgDlg(QString::fromUtf8("В файле нет расчитанных значений Разгона-Выбега"), mtError, mbOK);
        return false;
    }
    int made = 0;
    for (std::size_t k = 0; k < record_.Slots.size(); ++k) {
        // SkipChannel counts from 1: a value of 2 leaves out k = 1, and 0 matches no block.
        if (int(k) + 1 == record_.SkipChannel)
            continue;
        auto *child = new TChildRazgon(this);
        WorkPanel->addSubWindow(child);
        // The address stays good because Slots is not resized after this point.
        child->Bind(&record_.Slots[k], agregat);
        child->show();
        ++made;
    }
    if (made > 0)
        Tile();
    // Also true when the only block was skipped; the window then opens without plots.
    return true;
}

void TFormRazgonVibeg::MarkPoint(int index)
{
    for (TChildRazgon *c : Plots())
        c->Mark(index);
}

void TFormRazgonVibeg::Tile()
{
    QList<TChildRazgon *> shown;
    for (TChildRazgon *c : Plots())
        if (!c->isMinimized())
            shown << c;
    const int k = int(shown.size());
    if (k == 0)
        return;
    // A fractional part of 1e-6 or less counts as none.
    auto ceilTol = [](double v) {
        const double f = std::floor(v);
        return int(v - f > 1e-6 ? f + 1 : f);
    };
    // The grid is as near to square as it gets. Five plots give sqrt(5) = 2.24, so 3 rows, and 5 /
    // 3 = 1.67, so 2 columns. At least one plot is present here, so neither divisor can be 0.
    const int rows = ceilTol(std::sqrt(double(k)));
    const int columns = ceilTol(double(k) / rows);
    const QSize client = WorkPanel->viewport()->size();
    // Leaves a margin of 5 pixels at each side. For a client width of 1000 and 2 columns a cell is
    // 495 wide; the second plot starts at 500 and, being 493 wide, ends before 995.
    const int cellW = (client.width() - 10) / columns, cellH = (client.height() - 10) / rows;
    for (int m = 1; m <= k; ++m) {
        // Fills column by column: with 3 rows the fourth plot goes to column 1, row 0.
        const int column = (m - 1) / rows, row = (m - 1) % rows;
        shown[m - 1]->setGeometry(column * cellW + 5, row * cellH + 5, cellW - 2, cellH - 2);
    }
}

void ShowRazgonVibegWindow(QObject *owner, TRazgonVibegDBLevel *level)
{
    // An owner that is not a widget gives a window without a parent. What Load throws passes
    // through to the level's view command, which logs it; when Load returns false its message has
    // already been shown and the window never opens.
    TFormRazgonVibeg form(qobject_cast<QWidget *>(owner));
    if (form.Load(level))
        ExecModal(form);
}

void InstallRazgonWindows()
{
    InstallRazgonLevel();
    // Until this is set the view command finds an empty hook and logs that instead of opening a
    // window.
    ShowRazgonVibeg = ShowRazgonVibegWindow;
}
