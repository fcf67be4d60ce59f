#pragma once
// The help system: the help file "keltor.chm" in the settings folder, opened by the desktop's
// viewer. The file itself is not shipped; without it help requests do nothing.
#include <QString>
#include <functional>

// The help file's path (its name matched without regard to case), or empty when there is none.
QString HelpFilePath();
// Shows the help for a help context.
void ShowHelpContext(int context);
// Receives the help requests instead of the viewer (tests); an empty function removes it.
void SetHelpHook(std::function<void(int)> hook);
