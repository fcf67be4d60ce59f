#pragma once
// How many records a download takes: the selected one, or a number of them from the selected
// one on. The choice and the number are kept in LINK.INI [SelectNode].
#include <QDialog>
#include <QString>
#include <cstdint>

class QPushButton;
class QSpinBox;
class TLinkRadioGroup;

constexpr int kSelectNodeMaxCount = 5000;

class TSelectNodeDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSelectNodeDlg(QWidget *parent = nullptr);
    // Remembers the settings file; the number cannot exceed count.
    void SetIniPath(const QString &iniPath, int count);
    // Reads the choice and the number from LINK.INI.
    void FormActivate();
    // Writes them back (on every close).
    void FormClose();
    void CountEditChange();

    TLinkRadioGroup *SelectGroup;
    QSpinBox *CountEdit;
    QPushButton *BtnOK;
    QPushButton *BtnCancel;

private:
    QString iniPath_;
};

// The count dialog: 1 on OK (count becomes 1 for the first choice, else the number chosen),
// 0 when cancelled (count stays), -66 when iniPath is not an existing file.
std::int32_t SelectReadCount(const QString &iniPath, std::int32_t &count);
