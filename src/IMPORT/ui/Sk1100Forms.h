#pragma once
// The SK-1100 exchange windows on the shared exchange form: the route upload (port and sensor
// sensitivity) and the readings download (port and what is being read). They keep their port and
// sensitivity in MAIN.INI [Import] and run the exchanges of routes/SK1100.
#include "IMPORT/routes/SK1100/Sk1100Exchange.h"
#include "IMPORT/ui/RouteExchangeForm.h"

#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class TRouteDBLevel;

class TFormSK1100Upload : public TRouteExchangeForm {
    Q_OBJECT
public:
    TFormSK1100Upload(TRouteDBLevel *route, QWidget *parent = nullptr);
    QComboBox *ComboBoxPort;
    QDoubleSpinBox *RxSpinEditSens;
    const TSk1100Outcome &Outcome() const { return outcome_; }

protected:
    void RunExchange() override;

private:
    TRouteDBLevel *route_;
    TSk1100Outcome outcome_;
};

class TFormSK1100RouteDownload : public TRouteExchangeForm {
    Q_OBJECT
public:
    TFormSK1100RouteDownload(TRouteDBLevel *route, QWidget *parent = nullptr);
    QComboBox *ComboBoxPort;
    QLabel *LabelRouteInfo;
    const TSk1100Outcome &Outcome() const { return outcome_; }
    // Where the readings of a machine unit are written (the layout import's automatic save).
    std::function<bool(TAgregatDBLevel *unit, TImportZamerList &records, QString &error)> SaveReadings;

protected:
    void RunExchange() override;
    void ExchangeEnded() override;

private:
    TRouteDBLevel *route_;
    TSk1100Outcome outcome_;
};

void ExecSk1100RouteUpload(TRouteDBLevel *route);
void ExecSk1100RouteDownload(TRouteDBLevel *route);
// Fills collector type 4 of the route exchanges.
void InstallSk1100Exchange();
