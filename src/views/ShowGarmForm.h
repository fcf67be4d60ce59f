#pragma once
// TShowGarmForm: the single harmonics window listing the active view's 24 markers, each row
// with a coloured LED.
#include "views/ChildTypes.h"

#include <QDialog>
#include <array>
#include <functional>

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
    // Called as the window goes, while its geometry is still there: the main window keeps the
    // window's position in its settings storage.
    std::function<void(const QWidget *)> SavePlacement;

protected:
    void closeEvent(QCloseEvent *event) override;
};

// The open harmonics window, none while it is closed.
extern TShowGarmForm *ShowGarmForm;
