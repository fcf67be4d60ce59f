#pragma once
// TShowGarmForm: the single harmonics window listing the active view's 24 markers, each row
// with a coloured LED.
#include "views/ChildTypes.h"

#include <QDialog>
#include <array>

class QTableWidget;
class ThhALed;

class TShowGarmForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 25;
    explicit TShowGarmForm(QWidget *parent = nullptr);
    ~TShowGarmForm() override;

    void ShowMarkers(const std::array<TChildMarker, kMarkerCount> &markers);
    // Opens the window (or raises the open one) and fills it from the active view.
    static TShowGarmForm *ShowWindow(QWidget *owner);

    QTableWidget *SGGarm = nullptr;
    std::array<ThhALed *, kMarkerCount> Leds{};
    bool ShowFlag = false;

protected:
    void closeEvent(QCloseEvent *event) override;
};

// The open harmonics window, none while it is closed.
extern TShowGarmForm *ShowGarmForm;
