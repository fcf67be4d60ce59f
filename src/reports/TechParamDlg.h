#pragma once
// The technological parameters of a measurement: one row per parameter line of the machine's
// passport (name, value, units), the measurement's note, and printing as a text report.
#include "archive/LevelTypes.h"
#include "archive/ZamerLevels.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QTableWidget;
class TDBLevel;

class TTechParamDlg : public QDialog {
public:
    static constexpr int kHelpContext = 56;
    explicit TTechParamDlg(QWidget *owner = nullptr);

    // Rows from the parameter lines ("name=000 units"); the first value is the shaft speed in
    // rpm from the rotation frequency in Hz.
    void SetParams(const TTechParamLines &lines, TDBLevel *level, double rotFreq);
    // The value texts into the lines of the rows, the note into line 51.
    void GetParamLines(TTechParamLines &lines) const;
    void SetValues(const TTechParamValues &values);
    // Values of the rows ("." decimal separator; a cell that is no number gives 0); values past
    // the rows keep what they held.
    void GetValues(TTechParamValues &values) const;
    void SetCaptionSuffix(const QString &text);
    // Prints the rows as a text report (the print button).
    void PrintParams();

    QTableWidget *ParamStringGrid;
    QLineEdit *EditComment;
    QPushButton *OKBtn, *BitBtnCancel, *HelpBtn, *BitBtn1;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString CellText(int row, int col) const;
    TDBLevel *level_ = nullptr;
};
