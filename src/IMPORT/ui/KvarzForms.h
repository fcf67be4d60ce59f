#pragma once
// The Kvarz exchange windows: the route upload and the readings download over the common exchange
// window; the exchanges themselves run in routes/Kvarz.
#include "IMPORT/routes/Kvarz/KvarzExchange.h"
#include "IMPORT/ui/RouteExchangeForm.h"

class QComboBox;
class QLabel;
class QListWidget;
class TRouteDBLevel;
class TDlgImportRasklad;

class TFormKvarzRouteUpload : public TRouteExchangeForm {
    Q_OBJECT
public:
    TFormKvarzRouteUpload(TRouteDBLevel *route, QWidget *parent = nullptr);
    // The checks before the window opens: a route name of at least 2 characters (else the user is
    // told) and machine names that differ in their first 8 characters.
    bool Prepare();
    QComboBox *ComboBoxPort;
    QLabel *Label1;
    kvarz::TResult LastResult = kvarz::krFailed;

protected:
    void RunExchange() override;

private:
    TRouteDBLevel *route_;
};

class TFormKvarzRouteDownload : public TRouteExchangeForm {
    Q_OBJECT
public:
    TFormKvarzRouteDownload(TRouteDBLevel *route, QWidget *parent = nullptr);
    QComboBox *ComboBoxPort;
    QLabel *Label1;
    QLabel *LabelRouteInfo;
    QListWidget *ListBoxRoute;
    TDlgImportRasklad *ImportRasklad;
    kvarz::TResult LastResult = kvarz::krFailed;

protected:
    void RunExchange() override;
    void ExchangeEnded() override;

private:
    TRouteDBLevel *route_;
};

void ExecKvarzRouteUpload(TRouteDBLevel *route);
void ExecKvarzRouteDownload(TRouteDBLevel *route);
// Enters collector type 3 into the route exchanges.
void InstallKvarzExchange();
