#pragma once
// The old analyser's import window: the serial port, the range of measurement numbers, Start,
// Stop and Cancel. Start reads the range over the analyser's own serial protocol into the target
// list (two records a measurement) and, when the whole range was read, closes with OK. The port
// and the range are kept in MAIN.INI [Import].
#include "IMPORT/link/ImportZamer.h"
#include "IMPORT/ui/RouteExchangeForm.h"

#include <QStringList>

class QComboBox;
class QLabel;
class QSpinBox;

class TFormOrselImport : public TRouteExchangeForm {
    Q_OBJECT
public:
    explicit TFormOrselImport(QWidget *parent = nullptr);
    // The list that receives the records read.
    void SetTargetList(TImportZamerList *list) { target_ = list; }
    // The serial devices offered (the system's own by default).
    void SetPorts(const QStringList &ports);
    // Stop: the run ends at the next wait; the controls come back.
    void StopImport() { ButtonStopClick(); }

    QLabel *Label1;
    QComboBox *ComboBoxPort;
    QLabel *Label2, *Label3, *Label4;
    QSpinBox *RxSpinEditFrom;
    QSpinBox *RxSpinEditTo;

protected:
    void RunExchange() override;

private:
    void FormCreate();
    TImportZamerList *target_ = nullptr;
};

// Shows the window modally with the records going to list: true when it closed with OK.
bool RunOrselImport(TImportZamerList &list, QWidget *parent = nullptr);
