#pragma once
// TControlForm: the single transformations tool window. It shows the active view's request as
// a list of representations and a list of units that the transform table allows from the
// signal's own type and units, builds a new request from the choice (asking for the extra
// parameters of a part spectrum, an envelope spectrum or band powers) and hands it to the
// active view, every view or a new view.
// TFormSpectrMode: how spectrum amplitudes of displacement, velocity and acceleration show.
#include "archive/SignalHeader.h"

#include <QDialog>
#include <QListWidget>
#include <functional>

class QPushButton;
class QLabel;
class QRadioButton;
class QGroupBox;
class QButtonGroup;
class TDBLevel;

// What the window asks of the main window.
struct TControlFormHost {
    std::function<void(const TPreobrParams &)> ApplyToActiveChild;
    std::function<void(const TPreobrParams &)> ApplyToAllChildren;
    std::function<bool(TPreobrParams &)> OpenChildWithRequest;
    std::function<bool(TPreobrParams &)> GetActiveChildRequest;
    std::function<void(double &, double &)> GetActiveTimeRange;
    std::function<TDBLevel *()> ActiveLevel;
};
extern TControlFormHost ControlFormHost;

// A list whose items carry an integer value.
class TValueListBox : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;
    void AddItem(const QString &text, int value);
    int SelectedValue() const;  // 0 when nothing is selected
    void SelectValue(int value);  // the first item when none has it
    QList<int> Values() const;
};

class TControlForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 21;
    explicit TControlForm(QWidget *parent = nullptr);
    ~TControlForm() override;

    void SetSignal(bool hasSignal, TDBLevel *dataLevel);
    void ShowRequest(const TPreobrParams &request, bool apply);
    // False when a parameter dialog was cancelled; a MAIN.INI setting outside 0..255 that goes
    // into a byte of the request throws std::range_error.
    bool BuildRequest();
    const TPreobrParams &CurrentRequest() const { return request_; }

    void BitBtnApplyClick();
    void BitBtnAllClick();
    void BitBtnNewClick();
    void BitBtnCancelClick();

    // Opens the window (or raises the open one).
    static TControlForm *ShowWindow(QWidget *owner);

    TValueListBox *TipListBox = nullptr;
    TValueListBox *EdIzmListBox = nullptr;
    QPushButton *BitBtnApply = nullptr;
    QPushButton *BitBtnCancel = nullptr;
    QPushButton *BitBtnAll = nullptr;
    QPushButton *BitBtnNew = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TPreobrParams request_;
};

// The open transformations window, none while it is closed.
extern TControlForm *ControlForm;
// Every open view tells the window of its signal on load and activation.
void RefreshControlForm(bool hasSignal, TDBLevel *dataLevel, const TPreobrParams &request);

class TFormSpectrMode : public QDialog {
    Q_OBJECT
public:
    explicit TFormSpectrMode(QWidget *parent = nullptr);
    void OKBtnClick();
    QGroupBox *RadioGroupS = nullptr;
    QGroupBox *RadioGroupV = nullptr;
    QGroupBox *RadioGroupA = nullptr;
    QButtonGroup *GroupS = nullptr;
    QButtonGroup *GroupV = nullptr;
    QButtonGroup *GroupA = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
};
