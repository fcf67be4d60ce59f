#pragma once
// The Microlog exchange windows: the route upload and the readings download, each a port list
// over the common exchange window; the exchanges themselves run in routes/Microlog.
#include "IMPORT/link/ImportZamer.h"
#include "IMPORT/routes/Microlog/MicrologExchange.h"
#include "IMPORT/ui/RouteExchangeForm.h"

#include <functional>

class QComboBox;
class QLabel;
class QListWidget;
class TRouteDBLevel;
class TAgregatDBLevel;
class TDlgImportRasklad;

class TFormMicrologUpload : public TRouteExchangeForm {
    Q_OBJECT
public:
    TFormMicrologUpload(TRouteDBLevel *route, QWidget *parent = nullptr);
    QComboBox *ComboBoxPort;
    QLabel *Label1;
    microlog::TUploadResult LastResult = microlog::urNothing;

protected:
    void RunExchange() override;

private:
    TRouteDBLevel *route_;
};

class TFormMicrologRouteDownload : public TRouteExchangeForm {
    Q_OBJECT
public:
    TFormMicrologRouteDownload(TRouteDBLevel *route, QWidget *parent = nullptr);
    QComboBox *ComboBoxPort;
    QLabel *Label1;
    QLabel *LabelRouteInfo;
    QListWidget *IntListBoxRoute;
    // The hidden layout import the readings of each machine unit are written through.
    TDlgImportRasklad *ImportRasklad;
    microlog::TDownloadResult LastResult = microlog::drNoItems;

protected:
    void RunExchange() override;
    void ExchangeEnded() override;

private:
    TRouteDBLevel *route_;
};

void ExecMicrologRouteUpload(TRouteDBLevel *route);
void ExecMicrologRouteDownload(TRouteDBLevel *route);
// Enters the two Microlog collector types into the route exchanges.
void InstallMicrologExchange();
