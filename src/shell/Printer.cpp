/*
 * Reports whether a default printer exists and shows an error dialog when none does.
 */
#include "shell/Printer.h"

#include "shell/core/Helpers.h"
#include "shell/core/ResText.h"

#include <QPrinterInfo>

bool PrinterAvailable()
{
    if (!QPrinterInfo::defaultPrinter().isNull())
        return true;
    ShowMsgDlg(LoadResText(8201), mtError, mbOK, 0);
    return false;
}
