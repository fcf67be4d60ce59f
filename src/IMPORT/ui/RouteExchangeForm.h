#pragma once
// The modal window every collector exchange derives from: the collector's own controls on top,
// a progress bar, and Start, Stop and Cancel. Start clears the user's stop, leaves only Stop
// enabled and runs the exchange on this thread (its waits serve the event loop, so Stop can be
// pressed); Stop sets the stop that every wait tests; whatever way the run ends, the controls
// come back. Trace lines go to the link trace.
#include "IMPORT/routes/RouteLevel.h"
#include "widgets/WidgetSeam.h"

#include <QDialog>
#include <QString>

class QProgressBar;
class QPushButton;
class QComboBox;
class QLabel;
class QVBoxLayout;
class QWidget;
class TRouteDBLevel;

class TRouteExchangeForm : public QDialog {
    Q_OBJECT
public:
    explicit TRouteExchangeForm(const QString &caption, QWidget *parent = nullptr);

    // The area the collector's own controls (port, speed, labels) go into; it is disabled
    // while a run goes on.
    QWidget *ControlArea() const { return controls_; }
    QVBoxLayout *ControlLayout() const { return controlLayout_; }
    QPushButton *ButtonStart() const { return start_; }
    QPushButton *ButtonStop() const { return stop_; }
    QPushButton *BitBtnCancel() const { return cancel_; }
    QProgressBar *ProgressBarImport() const { return progress_; }
    bool Running() const { return running_; }

    void SetProgress(int percent);
    // A line of the link trace, naming this exchange.
    void Trace(const QString &text) const;

    void ButtonStartClick();
    void ButtonStopClick();
    // Esc or the window's close while running stops the run instead of closing.
    void reject() override;

protected:
    // The exchange itself. An exception ends it; it is traced and the controls come back.
    virtual void RunExchange() = 0;
    // Called after every run, the controls already back (a derived form clears its labels).
    virtual void ExchangeEnded() {}
private:
    void SetRunning(bool running);
    QWidget *controls_;
    QVBoxLayout *controlLayout_;
    QProgressBar *progress_;
    QPushButton *start_;
    QPushButton *stop_;
    QPushButton *cancel_;
    bool running_ = false;
};

// What the serial collectors' windows share: the port row (COM1..COM4, the last choice from
// MAIN.INI [Import] COMPort, default COM2) added to a window's layout; keeping the choice (the
// device behind each number comes from the link settings, [Ports] of LINK.INI, read again here),
// answering the port number; and the window a route's exchange window belongs to.
QComboBox *ExchangePortList(QWidget *parent, QLabel *&label, QVBoxLayout *layout);
int SaveExchangePort(QComboBox *box, const char *collector);
// The devices behind the port numbers (LINK.INI [Ports]) read again, so a changed cable is seen;
// the other link settings stay as they are.
void RefreshExchangePorts();
QWidget *ExchangeOwner(TRouteDBLevel *route);

// A route's exchange window, shown modally over the window the route belongs to.
template <class Form>
void ExecExchangeForm(TRouteDBLevel *route)
{
    if (!route)
        return;
    Form form(route, ExchangeOwner(route));
    ExecModal(form);
}
// The upload window, shown once every machine name of the route fits the collector's
// nameLength (the user is asked to shorten one that does not, or the upload is dropped).
template <class Form>
void ExecUploadForm(TRouteDBLevel *route, int nameLength)
{
    if (!route)
        return;
    Form form(route, ExchangeOwner(route));
    if (!CheckRouteMachineNames(route, nameLength, QStringLiteral("Исправить имя агрегата")))
        return;
    ExecModal(form);
}
