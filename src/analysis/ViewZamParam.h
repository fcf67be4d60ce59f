#pragma once
// The program view of a measurement: for each expert program, its requirements against the
// measurement's properties row by row, and packing the measurement into a 7z archive.
#include "archive/ZamerRecords.h"

#include <QDialog>
#include <QDateTime>
#include <array>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TDBLevel;
class TZamerDBLevel;

// The text of a mask row: the names of its set bits in the row's order, joined by "/".
QString ZamParamMaskText(int row, std::uint32_t mask);
// The proposed 7z name: archive name + "_" + year, day, month + "_" + time + ".7z".
QString ZamArchiveFileName(const QString &archiveName, const QDateTime &when);

class TViewZamParamDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRows = 11;

    explicit TViewZamParamDlg(QWidget *owner = nullptr);

    void SetZamer(TDBLevel *level);
    // Shows the rows of the program at a list position.
    void ProgCheckListBoxClick();
    void BitBtnZipClick();

    QListWidget *ProgCheckListBox = nullptr;
    std::array<QLabel *, kRows> Required{}, Present{}, Verdict{};
    QLabel *TotalVerdict = nullptr;
    QPlainTextEdit *MemoPath = nullptr;
    QPushButton *BitBtnZip = nullptr, *OKBtn = nullptr, *HelpBtn = nullptr;

    TZamerDBLevel *Zamer = nullptr;
    TZamerParams Params;
    int SelectedProgram = 1;
    std::array<std::uint8_t, 20> ProgramMap{};
};

void ShowViewZamParam(TDBLevel *zamer);
