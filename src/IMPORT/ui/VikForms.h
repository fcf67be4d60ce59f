#pragma once
// The Dur-3 exchange windows over the common exchange window: the route upload (the route
// header and one coded point record per route point, each its own link call) and the readings
// download (the route file read through the link and its readings saved per machine unit
// through the hidden layout import dialog), with the download's port choice kept in LINK.INI.
#include "IMPORT/routes/Vik3/VikRoute.h"
#include "IMPORT/ui/RouteExchangeForm.h"

#include <array>
#include <cstdint>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TDlgImportRasklad;
class TRouteDBLevel;

// The only device kind the Dur-3 windows accept.
constexpr std::uint32_t kVik3DeviceKind = 60;

class TFormVik3Upload : public TRouteExchangeForm {
    Q_OBJECT
public:
    TFormVik3Upload(TRouteDBLevel *route, QWidget *parent = nullptr);
    // Builds the route header from the loaded route items (machine count and point total).
    void Prepare();
    // "Порт: ..." of the link settings in Edit1.
    void ShowInterface();
    QLineEdit *Edit1;
    QPushButton *BitBtn1;
    int PointTotal() const { return points_; }
    // The result of the last run: 1 when every record was written.
    std::int32_t LastResult = 0;

protected:
    void RunExchange() override;

private:
    std::int32_t Upload();
    void Advance();
    TRouteDBLevel *route_;
    std::array<std::uint8_t, kRouteUploadHeaderSize> header_{};
    int points_ = 0;
};

// The port settings the download window keeps in LINK.INI [Main].
struct TVik3LinkSettings {
    int ComPort = 1;   // 1..4
    int LptPort = 1;   // 1..4
    int SpeedIndex = 0; // the window's speed list: "auto", "115200", "57600", "38400", "9600"
    int Status = 0;    // the port kind as stored: 0 COM, 1 LPT, other kinds left alone
};
// Reads the settings; values out of range read as their first choice.
TVik3LinkSettings ReadVik3LinkSettings(const QString &linkIni);
// Writes the settings of one port kind: LPT the LPT port, COM the COM port and the speed (a
// speed of "auto" leaves the stored one); "Status" only when writeKind is set. False when the
// file could not be written.
bool WriteVik3LinkSettings(const QString &linkIni, bool lpt, const TVik3LinkSettings &s, bool writeKind);

class TFormVik3Download : public TRouteExchangeForm {
    Q_OBJECT
public:
    TFormVik3Download(TRouteDBLevel *route, QWidget *parent = nullptr);
    void ReadLinkSettings();
    void WriteLinkSettings();
    // Fills BoxPort (and shows or hides the speed) for the port kind GroupPort shows.
    void FillPortList();
    void done(int r) override;

    QLabel *Label1;
    QGroupBox *GroupPort;
    QRadioButton *RadioCom, *RadioLpt;
    QComboBox *BoxPort;
    QLabel *LabelSpeed;
    QComboBox *BoxSpeed;
    TDlgImportRasklad *ImportRasklad;
    // The result of the last run (a link result; 1 done) and the machine units written.
    std::int32_t LastResult = 0;
    int Saved = 0;

protected:
    void RunExchange() override;

private:
    void KindClicked();
    std::int32_t SaveMachine(int machine, std::vector<std::pair<QString, TImportZamerPtr>> &blocks);
    TRouteDBLevel *route_;
    TVik3LinkSettings settings_;
    bool shownLpt_ = false;   // the kind the list is filled for
    bool kindChosen_ = false; // the user picked a port kind in GroupPort
};

void ExecVik3Upload(TRouteDBLevel *route);
void ExecVik3Download(TRouteDBLevel *route);
// Enters collector type 5 into the route exchanges.
void InstallVik3Exchange();
