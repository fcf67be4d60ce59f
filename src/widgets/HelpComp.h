#pragma once
// Help: requests of the program (context, contents, keyword search, help on help) open the
// help file through the desktop. The help file is not shipped with the program; without it a
// request does nothing. THHComp is the help component the modules with their own help create.
#include "widgets/Help.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

// Help request commands.
enum : int { hcContext = 1, hcContents = 3, hcHelpOnHelp = 4, hcKeyword = 261 };

// Opens a file or address on the desktop (replaceable in tests).
extern std::function<bool(const QUrl &url)> HelpOpenUrl;

// The application's help file ("HelpFile" of the application object), relative names counted
// from the program folder.
QString ApplicationHelpFile();

class THHComp : public QObject {
    Q_OBJECT
public:
    static constexpr unsigned kRepeatGuardMs = 2000;

    // Installs itself in front of the help components installed before it.
    explicit THHComp(QObject *owner = nullptr);
    ~THHComp() override;

    // Handles a help request; callStandard tells whether the standard help path should still
    // run. Requests within 2 s of the last handled one are swallowed. Answers true when handled.
    bool HelpRequest(int command, qintptr data, bool &callStandard);

    QString HelpFile;

private:
    THHComp *previous_ = nullptr;
    qint64 lastHandled_ = -1;  // ms on the monotonic clock; -1 before the first request
};

// The help component that receives requests first; none when none is installed.
THHComp *InstalledHelp();

// The application's help requests.
void ApplicationHelp(int command, qintptr data);
inline void ShowHelpContents() { ApplicationHelp(hcContents, 0); }
inline void ShowHelpSearch() { ApplicationHelp(hcKeyword, 0); }
inline void ShowHelpOnHelp() { ApplicationHelp(hcHelpOnHelp, 0); }

// Forgets that the user was told the help file is missing (tests; each run tells it once).
void ResetHelpMissingNotice();
