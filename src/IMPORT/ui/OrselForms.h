#pragma once
// The exchange windows of the maker's route collectors: the route upload and the readings
// download over the common exchange window, each with the link interface line and its change
// button and the status line; the exchanges themselves run in routes/Orsel.
#include "IMPORT/ui/RouteExchangeForm.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class TDlgImportRasklad;
class TRouteDBLevel;

class TOrselExchangeForm : public TRouteExchangeForm {
    Q_OBJECT
public:
    TOrselExchangeForm(const QString &caption, TRouteDBLevel *route, QWidget *parent);
    // The interface line from LINK.INI.
    void ShowInterface();
    // "Изменить": the port settings dialog, then the interface line again.
    void BtnChangeClick();
    void SetStatus(const QString &text);
    QLineEdit *Edit1;
    QPushButton *BtnChange;
    QGroupBox *GroupBox2;
    bool LastResult = false;

protected:
    TRouteDBLevel *route_;
};

class TFormOrsel2MUpload : public TOrselExchangeForm {
    Q_OBJECT
public:
    TFormOrsel2MUpload(TRouteDBLevel *route, QWidget *parent = nullptr);

protected:
    void RunExchange() override;
};

class TFormOrsel2MDownload : public TOrselExchangeForm {
    Q_OBJECT
public:
    TFormOrsel2MDownload(TRouteDBLevel *route, QWidget *parent = nullptr);
    TDlgImportRasklad *ImportRasklad;

protected:
    void RunExchange() override;
};

void ExecOrsel2MUpload(TRouteDBLevel *route);
void ExecOrsel2MDownload(TRouteDBLevel *route);
// Enters collector type 6 into the route exchanges.
void InstallOrselExchange();
