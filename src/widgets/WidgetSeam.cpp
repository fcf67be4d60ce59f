#include "widgets/WidgetSeam.h"

#include "core/Helpers.h"
#include "core/ResText.h"

#include <QDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

std::function<int(QDialog &)> &Hook()
{
    static std::function<int(QDialog &)> hook;
    return hook;
}

TPrinterSource &Source()
{
    static TPrinterSource source;
    return source;
}

bool SystemDefaultPrinter(QPrinter &printer)
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return false;
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(info.printerName());
    return true;
}

}  // namespace

int ExecModal(QDialog &dlg)
{
    if (Hook())
        return Hook()(dlg);
    return dlg.exec();
}

void SetExecModalHook(std::function<int(QDialog &)> hook) { Hook() = std::move(hook); }

void SetPrinterSource(TPrinterSource source) { Source() = std::move(source); }

bool SetupDefaultPrinter(QPrinter &printer) { return Source() ? Source()(printer) : SystemDefaultPrinter(printer); }

bool PrinterAvailable()
{
    bool available = false;
    if (Source()) {
        QPrinter probe;
        available = Source()(probe);
    } else {
        available = !QPrinterInfo::defaultPrinter().isNull();
    }
    if (available)
        return true;
    ShowMsgDlg(LoadResText(8201), mtError, mbOK, 0);
    return false;
}
