/*
 * Connects the bearing diagnosis to its windows. RegisterBearingDiagDialogs puts handlers behind
 * the dialog names, each of which builds a dialog from the request's fields, runs it and returns
 * mrOk or mrCancel; it also installs the progress gauge, the busy cursor and the archive command.
 * That command arrives in DiagPodshOfLevel, which gathers paths, names, brand and shaft speed from
 * the archive tree and passes them to DiagPodshPoint. The registration has to run before a
 * diagnosis asks for one of these dialogs.
 */
#include "Sabrel/ui/DiagDialogs.h"

#include "Sabrel/BearingCatalogue.h"
#include "Sabrel/BearingDiag.h"
#include "Sabrel/BearingPass.h"
#include "Sabrel/PrepareZamer.h"
#include "Sabrel/ui/InpOborDlg.h"
#include "Sabrel/ui/PodshDlg.h"
#include "Sabrel/ui/PorogDlg.h"
#include "Sabrel/ui/ShowDefsDlg.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ArchiveFiles.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"

#include <spdlog/spdlog.h>
#include "core/ResText.h"
#include "core/ShortNumbers.h"
#include "platform/DialogSeam.h"
#include "platform/TextCodec.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

// ---------------------------------------------------------------- TStartDiagDlg

TStartDiagDlg::TStartDiagDlg(double shaftFreq, QWidget *parent) : QDialog(parent), shaftFreq_(shaftFreq)
{
    setObjectName(QStringLiteral("StartDiagDlg"));
    setWindowTitle(LoadResText(7401));
    Label1 = new QLabel(LoadResText(7402), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label2 = new QLabel(LoadResText(7403), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setWordWrap(true);
    OKBtn = new QPushButton(LoadResText(7404), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(LoadResText(6906), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    HelpBtn = new QPushButton(LoadResText(6907), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    bbEditPorog = new QPushButton(LoadResText(7311), this);
    bbEditPorog->setObjectName(QStringLiteral("bbEditPorog"));
    // Keeps this button from becoming the default when it gets the focus, so Enter does not open
    // the threshold editor by that route.
    bbEditPorog->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {OKBtn, bbEditPorog, CancelBtn, HelpBtn})
        buttons->addWidget(b);
    auto *top = new QVBoxLayout(this);
    top->addWidget(Label1);
    top->addWidget(Label2);
    top->addLayout(buttons);

    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(309); });
    connect(bbEditPorog, &QPushButton::clicked, this, &TStartDiagDlg::bbEditPorogClick);
    OKBtn->setFocus();
}

void TStartDiagDlg::bbEditPorogClick()
{
    // The editor works on PorogActive; what it confirms is saved once the diagnosis starts. The
    // start question stays open either way.
    TEditPorogDlg dlg(shaftFreq_, this);
    ExecModal(dlg);
    // Resets the stored result without closing; the dialog ends through accept or reject alone.
    setResult(0);
}

// ---------------------------------------------------------------- TGaugeDlg

QString FormatTimeLeft(long long seconds)
{
    // SecondsLeft can go below zero when the percentage passes 100; that shows as no time left.
    // Both parts are padded to two characters, so 125 seconds read as " 2 мин.  5 сек." and the
    // label keeps its layout.
    if (seconds < 0)
        seconds = 0;
    const QString m = QString::number(seconds / 60).rightJustified(2, u' ', true);
    const QString s = QString::number(seconds % 60).rightJustified(2, u' ', true);
    return m + QStringLiteral(" мин. ") + s + QStringLiteral(" сек.");
}

long long SecondsLeft(long long elapsedMs, int percent)
{
    // No progress gives no estimate, and the division below needs a percentage above zero.
    if (percent < 1)
        return 0;
    // Assumes the rest runs at the pace so far: 30000 ms at 25 percent are 1200 ms per percent, so
    // the other 75 percent take 90 seconds.
    return (long long)std::nearbyint(double(elapsedMs) / percent * (100 - percent) / 1000);
}

// The window flags ask for a title and the minimise and maximise buttons but no close button, as
// the window must stay until the calculation ends. The clock for the time estimate starts here, so
// the dialog should be built when the work begins.
TGaugeDlg::TGaugeDlg(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint)
{
    setObjectName(QStringLiteral("GaugeDlg"));
    setWindowTitle(QStringLiteral("Диагностика..."));
    DiagProgress = 0;
    StartTick.start();
    auto *bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::StyledPanel);
    Label1 = new QLabel(QStringLiteral("До конца расчета осталось примерно"), bevel);
    Label1->setObjectName(QStringLiteral("Label1"));
    lTime = new QLabel(QStringLiteral("lTime"), bevel);
    lTime->setObjectName(QStringLiteral("lTime"));
    gReg = new QProgressBar(bevel);
    gReg->setObjectName(QStringLiteral("gReg"));
    gReg->setRange(0, 100);
    gReg->setValue(0);
    gReg->setTextVisible(false);
    gReg->setStyleSheet(QStringLiteral("QProgressBar { border: none; } QProgressBar::chunk { background: blue; }"));
    gReg->setMinimumWidth(320);
    auto *inner = new QVBoxLayout(bevel);
    auto *line = new QHBoxLayout;
    line->addWidget(Label1);
    line->addWidget(lTime);
    inner->addLayout(line);
    inner->addWidget(gReg);
    auto *top = new QVBoxLayout(this);
    top->addWidget(bevel);
}

void TGaugeDlg::UpdateTimeLeft()
{
    if (!gReg || gReg->value() < 1)
        return;
    // A value of zero or more in elapsedOverride_ replaces the clock, which makes the shown time
    // independent of the real run time.
    const long long elapsed = elapsedOverride_ >= 0 ? elapsedOverride_ : StartTick.elapsed();
    lTime->setText(FormatTimeLeft(SecondsLeft(elapsed, gReg->value())));
}

// Escape arrives here. It is ignored until the result is Accepted, which TGaugeView sets when the
// work is over; closeEvent applies the same rule to a close request from the window system.
void TGaugeDlg::reject()
{
    if (result() == QDialog::Accepted)
        QDialog::reject();
}

void TGaugeDlg::closeEvent(QCloseEvent *event)
{
    if (result() == QDialog::Accepted)
        event->accept();
    else
        event->ignore();
}

namespace {

// Ties the window to the life of the gauge object: it appears on construction and goes on
// destruction, so it also disappears when the diagnosis ends early.
class TGaugeView : public TDiagGauge {
public:
    TGaugeView()
    {
        dlg_.show();
        // Lets the window get its first paint before the calculation occupies the thread.
        QCoreApplication::processEvents();
    }
    ~TGaugeView() override
    {
        // Puts the dialog into the state in which reject and closeEvent let it close.
        dlg_.setResult(QDialog::Accepted);
        dlg_.hide();
    }
    int Progress() const override { return dlg_.gReg->value(); }
    void SetProgress(int percent) override
    {
        // QProgressBar ignores a value beyond its range, so without the cap 101 would leave the
        // bar at its old position. The time is updated afterwards because it reads the bar.
        dlg_.gReg->setValue(std::min(percent, 100));
        dlg_.UpdateTimeLeft();
    }

private:
    TGaugeDlg dlg_;
};

// Translates Qt's result into the codes the callers of the dialog seam compare with.
int Modal(QDialog &dlg) { return ExecModal(dlg) == QDialog::Accepted ? int(mrOk) : int(mrCancel); }

void DiagPodshOfLevel(TDBLevel *level)
{
    constexpr int kLevelAgregat = 7, kLevelZamer = 8;
    // dynamic_cast of a null pointer gives null, so a missing ancestor and one of another type are
    // both caught by the test below.
    auto *zamer = level ? dynamic_cast<TZamerDBLevel *>(level->GetAncestor(kLevelZamer)) : nullptr;
    auto *agregat = level ? dynamic_cast<TAgregatDBLevel *>(level->GetAncestor(kLevelAgregat)) : nullptr;
    if (!zamer || !agregat) {
        ProgramLog().warn("bearing diagnosis: the point is not inside a measurement of a machine unit");
        return;
    }
    auto *point = dynamic_cast<TPointDBLevel *>(level);
    if (!point) {
        ProgramLog().warn("bearing diagnosis: the command came from a level that is no measuring point");
        return;
    }
    TPodshPointArgs a;
    a.ZamerPath = zamer->DiskPath();
    a.PointNo = point->PointNo;
    const QDir unit(agregat->DiskPath());
    // Stays as the name when the folder has no such file, so UnitAPath is filled in either way;
    // otherwise the spelling found on disk replaces it.
    QString unitName = QStringLiteral("UNIT_A.INF");
    for (const QString &f : unit.entryList(QDir::Files))
        if (f.compare(unitName, Qt::CaseInsensitive) == 0) {
            unitName = f;
            break;
        }
    a.UnitAPath = unit.filePath(unitName);
    a.StanName = level->GetLevelText(2);
    a.CehName = level->GetLevelText(3);
    a.PodrName = level->GetLevelText(4);
    a.AgrName = level->GetLevelText(7);
    a.Marka = PassportBearing(agregat, a.PointNo);
    a.ShaftFreq = zamer->GetRotFreq(1);
    DiagPodshPoint(a);
}

}  // namespace

QString PassportBearing(TAgregatDBLevel *agregat, int point)
{
    // The passport's item 215 + point is the point's bearing whatever item 51 calls its kind: a
    // brand stored for a point marked as a plain bearing is still the one the user gave.
    if (!agregat || !agregat->Passport || point < 1)
        return QString();
    QByteArray bytes = agregat->Passport->ReadParam(215 + point);
    // The text ends at the first zero byte. It is cut there before the conversion, so bytes left
    // behind it do not become part of the brand.
    const int zero = int(bytes.indexOf('\0'));
    if (zero >= 0)
        bytes.truncate(zero);
    return TrimBlanks(OemToString(bytes)).left(15);
}

void RegisterBearingDiagDialogs()
{
    // The parent window is looked up when a request comes in, not at registration, so the dialog
    // opens over whatever window is active then.
    RegisterDialog(QString::fromLatin1(kStartDiagDlgName), [](TDialogRequest &r) {
        TStartDiagDlg dlg(r.Fields.value(QStringLiteral("ShaftFreq")).toDouble(), QApplication::activeWindow());
        return Modal(dlg);
    });
    RegisterDialog(QString::fromLatin1(kSetPorogDlgName), [](TDialogRequest &r) {
        TSetPorogDlg dlg(r.Fields.value(QStringLiteral("ShaftFreq")).toDouble(), QApplication::activeWindow());
        return Modal(dlg);
    });
    RegisterDialog(QString::fromLatin1(kInpOborDlgName), [](TDialogRequest &r) {
        TInpOborDlg dlg(QApplication::activeWindow());
        dlg.SetParam(r.Fields.value(QStringLiteral("Rpm")).toDouble());
        const int result = Modal(dlg);
        // Rpm is replaced on OK alone; after a cancel the request still holds the proposed speed.
        if (result == mrOk) {
            double rpm = 0;
            dlg.GetParam(rpm);
            r.Fields[QStringLiteral("Rpm")] = rpm;
        }
        return result;
    });
    RegisterDialog(QString::fromLatin1(kPodshChooseName), [](TDialogRequest &r) {
        TPodshDlg dlg(QApplication::activeWindow());
        // Without the catalogue there is nothing to choose from, so the user gets a message and
        // the caller sees an ordinary cancel.
        if (!LoadPodshGrid(dlg.Rows)) {
            ShowMsgDlg(LoadResText(7503), mtError, mbOK);
            return int(mrCancel);
        }
        dlg.setWindowTitle(LoadResText(7001));
        dlg.ShowRows();
        dlg.SortBy(1);
        const QString brand = r.Fields.value(QStringLiteral("Marka")).toString().trimmed();
        // The search runs after the sorting, on Rows as they then stand. A brand that is not
        // found, or an empty one without a match, leaves the first row selected.
        int row = 0;
        for (int i = 0; i < dlg.Rows.size(); ++i)
            if (dlg.Rows[i].value(0).compare(brand, Qt::CaseInsensitive) == 0) {
                row = i;
                break;
            }
        dlg.SelectRow(row);
        dlg.lbPodsh->setFocus();
        return Modal(dlg);
    });
    RegisterDialog(QString::fromLatin1(kShowDefsDlgName), [](TDialogRequest &) {
        TShowDefsDlg dlg(QApplication::activeWindow());
        return Modal(dlg);
    });
    // Each call makes a new window owned by the returned pointer; releasing that pointer hides it.
    MakeDiagGauge = [] { return std::unique_ptr<TDiagGauge>(new TGaugeView); };
    DiagBusyCursor = [](bool busy) {
        // One level of override at most, so an early end never leaves the hourglass behind.
        static bool shown = false;
        if (busy && !shown)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else if (!busy && shown)
            QApplication::restoreOverrideCursor();
        // Remembers whether the override is on, so repeated calls with the same value change
        // nothing and each restore matches one set.
        shown = busy;
    };
    // From here on the archive's diagnosis command for a point leads to DiagPodshOfLevel.
    ArchiveEntries.DiagPodshPoint = DiagPodshOfLevel;
}
