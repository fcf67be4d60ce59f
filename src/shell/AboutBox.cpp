/*
 * Builds the about dialog in code and also shows it as a startup splash. The constructor draws the
 * logo, fills the labels from resource texts, settings and the build's version, and hides contact
 * lines that are blank. Clicks on the mail and web labels arrive through the dialog's own event
 * filter, which opens them on the desktop. ShowStartupSplash and CloseStartupSplash share one
 * global pointer, so at most one splash is tracked at a time.
 */
#include "shell/AboutBox.h"

#include "core/ResText.h"
#include "core/Settings.h"
#include "core/Helpers.h"
#include "shell/KeltorApplication.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <QUrl>
#include <QVBoxLayout>

// A QPointer becomes null by itself when the dialog is destroyed, for example together with its
// owner, so the tests below never see a dangling address.
QPointer<TKeltorAboutBox> StartupSplash;

namespace {

// The product logo: a shaft with a vibration trace, drawn in code.
QPixmap DrawLogo()
{
    QPixmap pm(200, 200);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 60, 130), 6));
    p.setBrush(QColor(230, 238, 250));
    p.drawEllipse(10, 10, 180, 180);
    p.setBrush(QColor(110, 120, 135));
    p.setPen(Qt::NoPen);
    p.drawRect(30, 92, 140, 16);
    p.setPen(QPen(QColor(200, 40, 30), 4));
    QPainterPath path;
    for (int x = 30; x <= 170; ++x) {
        // The sine runs through 6 pi over 140 pixels, which is three full periods, and the
        // exponential shrinks its swing from 22 to about 7 pixels at the right end. The minus
        // makes the trace start upwards, as y grows downwards; its lowest point, near y = 86,
        // stays above the shaft's top edge at 92.
        const double y = 70 - 22 * std::sin((x - 30) / 140.0 * 6 * 3.14159265358979) * std::exp(-(x - 30) / 120.0);
        x == 30 ? path.moveTo(x, y) : path.lineTo(x, y);
    }
    // The shaft's grey brush is still set here; drawPath would fill the open curve with it as if
    // the ends were joined.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    return pm;
}

QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

}  // namespace

TKeltorAboutBox::TKeltorAboutBox(QWidget *owner) : QDialog(owner, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("KeltorAboutBox"));
    setProperty("HelpContext", 1);
    QFont f(QStringLiteral("Segoe UI"));
    setFont(f);
    setWindowTitle(LoadResText(2805));
    setFixedSize(656, 498);

    auto *outer = new QVBoxLayout(this);
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    outer->addWidget(panel);
    auto *grid = new QGridLayout(panel);

    auto *logo = MakeLabel(panel, "ProgramIcon", QString());
    logo->setPixmap(DrawLogo());
    grid->addWidget(logo, 0, 0, 6, 1, Qt::AlignTop);

    // The settings may name the product; otherwise the program's own name from the build.
    const QString fullName = MainIni ? MainIni->ReadString(QStringLiteral("Main"), QStringLiteral("FullName"), BuildProgramName()) : BuildProgramName();
    // MainIni may be null, so the same default is given twice: for a missing key and for missing
    // settings.
    QString version = MainIni ? MainIni->ReadString(QStringLiteral("Main"), QStringLiteral("Version"), QStringLiteral("3.10")) : QStringLiteral("3.10");
    // A usable build version wins over the one in the settings, which counts only when the
    // conversion returns an empty string.
    const QString fromBuild = VersionFromFileVersion(QCoreApplication::applicationVersion());
    if (!fromBuild.isEmpty())
        version = fromBuild;

    NameLabel = MakeLabel(panel, "NameLabel", fullName);
    QFont big = NameLabel->font();
    big.setPointSize(big.pointSize() + 8);
    big.setBold(true);
    NameLabel->setFont(big);
    grid->addWidget(NameLabel, 0, 1, 1, 2);
    Label2 = MakeLabel(panel, "Label2", LoadResText(2801));
    VersionLabel = MakeLabel(panel, "VersionLabel", version);
    grid->addWidget(Label2, 1, 1);
    grid->addWidget(VersionLabel, 1, 2);
    LabelName = MakeLabel(panel, "LabelName", LoadResText(2811));
    LabelPhone = MakeLabel(panel, "LabelPhone", LoadResText(2812));
    LabelFax = MakeLabel(panel, "LabelFax", LoadResText(2813));
    grid->addWidget(LabelName, 2, 1, 1, 2);
    grid->addWidget(LabelPhone, 3, 1, 1, 2);
    grid->addWidget(LabelFax, 4, 1, 1, 2);
    LabelS5 = MakeLabel(panel, "LabelS5", LoadResText(2808));
    LabelS7 = MakeLabel(panel, "LabelS7", LoadResText(2810));
    LabelMail = MakeLabel(panel, "LabelMail", LoadResText(2814));
    LabelWeb = MakeLabel(panel, "LabelWeb", LoadResText(2815));
    for (QLabel *link : {LabelMail, LabelWeb}) {
        QFont lf = link->font();
        lf.setBold(true);
        lf.setUnderline(true);
        link->setFont(lf);
        QPalette pal = link->palette();
        pal.setColor(QPalette::WindowText, Qt::blue);
        link->setPalette(pal);
        link->setCursor(Qt::PointingHandCursor);
        // QLabel has no clicked signal, so the dialog watches the label's mouse events in
        // eventFilter.
        link->installEventFilter(this);
    }
    grid->addWidget(LabelS5, 5, 1);
    grid->addWidget(LabelMail, 5, 2);
    grid->addWidget(LabelS7, 6, 1);
    grid->addWidget(LabelWeb, 6, 2);
    grid->setColumnStretch(2, 1);
    // The empty row 7 takes the spare height and keeps the text rows together at the top.
    grid->setRowStretch(7, 1);
    // Contact lines the deployment does not fill are not shown, nor the captions of empty links.
    for (QLabel *line : {LabelName, LabelPhone, LabelFax})
        line->setVisible(!line->text().trimmed().isEmpty());
    const bool mail = !LabelMail->text().trimmed().isEmpty(), web = !LabelWeb->text().trimmed().isEmpty();
    LabelS5->setVisible(mail);
    LabelMail->setVisible(mail);
    LabelS7->setVisible(web);
    LabelWeb->setVisible(web);
}

QString TKeltorAboutBox::VersionFromFileVersion(const QString &fileVersion)
{
    const QStringList parts = fileVersion.split(u'.');
    if (parts.size() != 4)
        return QString();
    int n[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        n[i] = parts[i].toInt(&ok);
        if (!ok || n[i] < 0)
            return QString();
    }
    return QStringLiteral("%1.%2.%3").arg(n[0]).arg(n[1]).arg(n[3]);
}

// Returning true ends the handling of a click that opened a link; everything else goes on to
// QDialog.
bool TKeltorAboutBox::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == LabelMail && !LoadResText(2814).isEmpty()) {
            QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + LoadResText(2814)));
            return true;
        }
        if (watched == LabelWeb && !LoadResText(2815).isEmpty()) {
            // fromUserInput also accepts an address typed without a scheme, which a plain QUrl
            // would take as a relative path.
            QDesktopServices::openUrl(QUrl::fromUserInput(LoadResText(2815)));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ShowStartupSplash(QWidget *owner)
{
    if (StartupSplash)
        return;
    StartupSplash = new TKeltorAboutBox(owner);
    // Non-modal, so that the caller goes on with its work while the splash is visible.
    StartupSplash->setModal(false);
    StartupSplash->show();
    StartupSplash->raise();
    // show() only schedules the painting, so events have to be handled before the caller
    // continues.
    PumpEvents();
}

void CloseStartupSplash()
{
    if (!StartupSplash)
        return;
    // The first build may run while the main window is showing its children, the splash
    // among them: it goes once that is over.
    TKeltorAboutBox *splash = StartupSplash;
    // Cleared before the dialog is gone: from here on a second close does nothing, and a new
    // ShowStartupSplash creates a fresh dialog.
    StartupSplash = nullptr;
    splash->hide();
    // hide() takes the splash off the screen at once, while the object itself lives on until the
    // event loop deletes it.
    splash->deleteLater();
}
