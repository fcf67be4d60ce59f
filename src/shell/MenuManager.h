#pragma once
// The menu manager: levels name the commands they offer by number and caption; the manager
// shows the tree window's menu items that carry that number.
#include "archive/DBLevel.h"

class TSelAnythingForm;

class TMenuManager : public TMenuTarget {
public:
    explicit TMenuManager(TSelAnythingForm *form) : form_(form) {}
    // Shows every item of the command (popup and button menu) with the caption; nothing when
    // the command is switched off in [ProgramFunctions].
    void ShowCommand(int command, const QString &caption) override;
    // Shows every item of the command in bold as its menu's default item.
    void SetDefaultCommand(int command) override;

private:
    TSelAnythingForm *form_;
};
