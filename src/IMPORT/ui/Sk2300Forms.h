#pragma once
// The SK-2300 exchange windows on the shared exchange form: the route upload (port, speed and the
// sensor sensitivity of channel 1) and the readings download (port, speed and the route being
// read). Port, speed and sensitivity are kept in MAIN.INI [Import].
#include "IMPORT/routes/SK2300/Sk2300Exchange.h"
#include "IMPORT/ui/RouteExchangeForm.h"

#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class TRouteDBLevel;

class TFormSK2300Upload : public TRouteExchangeForm {
    Q_OBJECT
public:
    TFormSK2300Upload(TRouteDBLevel *route, QWidget *parent = nullptr);
    QComboBox *ComboBoxPort;
    QComboBox *ComboBoxSpeed;
    QDoubleSpinBox *RxSpinEditSens;
    const TSk2300Outcome &Outcome() const { return outcome_; }

protected:
    void RunExchange() override;

private:
    TRouteDBLevel *route_;
    TSk2300Outcome outcome_;
};

class TFormSK2300RouteDownload : public TRouteExchangeForm {
    Q_OBJECT
public:
    TFormSK2300RouteDownload(TRouteDBLevel *route, QWidget *parent = nullptr);
    QComboBox *ComboBoxPort;
    QComboBox *ComboBoxSpeed;
    QLabel *LabelRouteInfo;
    const TSk2300Outcome &Outcome() const { return outcome_; }
    // Where the readings of a machine unit are written (the layout import's automatic save).
    std::function<bool(TAgregatDBLevel *unit, TSk2300Readings &readings, QString &error)> SaveReadings;

protected:
    void RunExchange() override;
    void ExchangeEnded() override;

private:
    TRouteDBLevel *route_;
    TSk2300Outcome outcome_;
};

void ExecSk2300RouteUpload(TRouteDBLevel *route);
void ExecSk2300RouteDownload(TRouteDBLevel *route);
// Fills collector type 1 of the route exchanges.
void InstallSk2300Exchange();
