/*
 * Passes help requests along a chain of THHComp objects, newest first, and falls back to the
 * application's help file when the chain leaves the request open. Components link themselves in on
 * construction and out on destruction, with TopHelp as the shared head. The callStandard flag
 * travels through the chain by reference and decides at the end whether StandardHelp runs.
 */
#include "widgets/HelpComp.h"

#include "core/Helpers.h"
#include "core/ResText.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

std::function<bool(const QUrl &)> HelpOpenUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };

namespace {

THHComp *TopHelp = nullptr;

// Counts from the first call, so early readings are near 0; that is why -1, not 0, marks a
// component that has handled nothing yet.
qint64 NowMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

bool &HelpMissingTold()
{
    static bool told = false;
    return told;
}

// The standard help path: the application's help file when it exists. Without it the user is
// told once in the run that the help is not installed; later requests do nothing.
void StandardHelp()
{
    const QString file = ApplicationHelpFile();
    if (!file.isEmpty() && QFileInfo(file).isFile()) {
        HelpOpenUrl(QUrl::fromLocalFile(file));
        return;
    }
    if (HelpMissingTold())
        return;
    // Set before the message is shown, so a request made while it is open does not bring up a
    // second one.
    HelpMissingTold() = true;
    ShowMsgDlg(FormatResText(21106, {QDir::toNativeSeparators(file.isEmpty() ? QStringLiteral("keltor.chm") : file)}), mtInformation, mbOK);
}

}  // namespace

void ResetHelpMissingNotice() { HelpMissingTold() = false; }

QString ApplicationHelpFile()
{
    const QString name = qApp ? qApp->property("HelpFile").toString().trimmed() : QString();
    if (name.isEmpty())
        return QString();
    // A relative name is joined to the program folder; an absolute one comes back unchanged.
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(name);
}

THHComp::THHComp(QObject *owner) : QObject(owner)
{
    previous_ = TopHelp;
    TopHelp = this;
}

THHComp::~THHComp()
{
    // Unlink wherever this one stands in the chain.
    if (TopHelp == this) {
        TopHelp = previous_;
    } else {
        for (THHComp *h = TopHelp; h; h = h->previous_)
            if (h->previous_ == this) {
                h->previous_ = previous_;
                break;
            }
    }
}

bool THHComp::HelpRequest(int command, qintptr data, bool &callStandard)
{
    const qint64 now = NowMs();
    // A request 1500 ms after the last one falls inside the 2000 ms guard: it counts as handled,
    // and neither older components nor the standard path see it.
    if ((lastHandled_ >= 0 && now - lastHandled_ < qint64(kRepeatGuardMs)) || QCoreApplication::closingDown()) {
        callStandard = false;
        return true;
    }
    QString candidate = ApplicationHelpFile();
    if (!candidate.isEmpty()) {
        const QFileInfo fi(candidate);
        // Only the last suffix is replaced: "guide.v2.hlp" becomes "guide.v2.chm".
        candidate = (fi.path() + u'/' + fi.completeBaseName() + QStringLiteral(".chm")).trimmed();
    }
    if (candidate != HelpFile)
        HelpFile = candidate;
    if (!HelpFile.isEmpty() && QFileInfo(HelpFile).isFile()) {
        // The desktop viewer opens the file; it has no way to be told the topic.
        HelpOpenUrl(QUrl::fromLocalFile(HelpFile));
        callStandard = false;
    } else {
        callStandard = true;
    }
    if (previous_)
        previous_->HelpRequest(command, data, callStandard);
    // Read again rather than reusing now, so the guard time starts after the viewer was called and
    // the older components have run.
    lastHandled_ = NowMs();
    return !callStandard;
}

THHComp *InstalledHelp() { return TopHelp; }

void ApplicationHelp(int command, qintptr data)
{
    // Starts as true so that a request with no component installed still reaches StandardHelp.
    bool callStandard = true;
    if (TopHelp)
        TopHelp->HelpRequest(command, data, callStandard);
    if (callStandard)
        StandardHelp();
}
