/*
 * Turns a command number into changes on the form's menu actions: showing them with a caption, or
 * setting them in bold as the default.
 */
#include "shell/MenuManager.h"

#include "shell/SelAnythingForm.h"
#include "core/ProgramFunctions.h"

#include <QAction>

void TMenuManager::ShowCommand(int command, const QString &caption)
{
    // The range test comes first, so IsFunctionEnabled gets only 0 to 255.
    if (command < 0 || command > 255 || !IsFunctionEnabled(command))
        return;
    for (QAction *a : form_->CommandItems(command)) {
        a->setText(caption);
        a->setVisible(true);
    }
}

void TMenuManager::SetDefaultCommand(int command)
{
    form_->NoteDefaultCommand(command);
    for (QAction *a : form_->CommandItems(command)) {
        QFont f = a->font();
        f.setBold(true);
        a->setFont(f);
        a->setProperty("default", true);
    }
}
