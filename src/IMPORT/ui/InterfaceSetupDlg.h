#pragma once
// The port settings dialog: the port type, the serial port and its speed, the parallel port,
// the repeat count, the Ethernet address and port, and the dump-file folder.
#include "IMPORT/link/LinkParams.h"

#include <QDialog>
#include <array>
#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// A group box of exclusive radio items with an item index (-1 when none is chosen).
class TLinkRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TLinkRadioGroup(const QString &name, const QString &caption, const QStringList &items, QWidget *parent = nullptr);
    int ItemIndex() const;
    void SetItemIndex(int index);
    void SetItemText(int index, const QString &text);
    QStringList Items() const;
signals:
    void Clicked(int index);

private:
    QButtonGroup *buttons_;
};

class TInterfaceSetupDlg : public QDialog {
    Q_OBJECT
public:
    explicit TInterfaceSetupDlg(QWidget *parent = nullptr);

    void LoadParams(const TLinkParams &params);
    void StoreParams(TLinkParams &params) const;
    void PortGroupClick();
    void btnDefClick();

    TLinkRadioGroup *PortGroup;
    QGroupBox *GroupBoxCom;
    TLinkRadioGroup *ComGroup;
    // The device behind each COM number, chosen among the system's serial devices or typed.
    std::array<QComboBox *, 4> ComDevice{};
    TLinkRadioGroup *SpeedGroup;
    QGroupBox *GroupBoxLpt;
    TLinkRadioGroup *LpTGroup;
    QCheckBox *LptUseDosDriver;
    QLabel *LabelCountRepeat;
    QSpinBox *RepeatEdit;
    QGroupBox *GroupBoxEth;
    QLabel *LabelIP;
    QLineEdit *EditIP;
    QSpinBox *edtPort;
    QPushButton *btnDef;
    QGroupBox *grpDirectory;
    QLineEdit *edtDirectory;
    QPushButton *btnBrowse;
    QPushButton *BtnOk;
    QPushButton *BtnCancel;

private:
    void FormCreate();
};

// Registers the dialog for the request "InterfaceSetup".
void RegisterLinkDialogs();
