#pragma once
// The small dialogs of the evolution window: the measurement list "Диагноз" (progress of the
// diagnoses, the shaft speeds each used, their correction, a re-run or a condition report), the
// cold misalignment entry per coupling, and the window of entered and needed misalignment.
#include <QDialog>
#include <QList>
#include <QPoint>
#include <QString>

#include <array>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QPlainTextEdit;
class QFrame;

class TOborListDlg : public QDialog {
public:
    explicit TOborListDlg(QWidget *parent = nullptr);

    // Corrects the speeds of the selected line in the shaft speed dialog (button and double click).
    void BitBtnEditClick();
    // Result mrYes: the caller shows the selected measurement's condition report.
    void BitBtnREportClick();
    // Result mrRetry: the caller diagnoses every corrected line again.
    void BitBtnDiagClick();

    int ShaftCount = 1;
    QLabel *Label1, *Label2, *Label3;
    QListWidget *ListBox1;
    QProgressBar *Gauge1;
    QPushButton *OKBtn, *BitBtnEdit, *BitBtnREport, *BitBtnDiag, *HelpBtn;
};

// The cold misalignment of couplings 1..n: column 0 the coupling, columns 1 and 2 the vertical
// and transverse offsets of the right stand against the left one (mm).
class TRascDlg : public QDialog {
public:
    explicit TRascDlg(QWidget *parent = nullptr);
    ~TRascDlg() override;

    // n rows from the stored values (1-based arrays).
    void Fill(int n, const double *v, const double *p);
    // On OK: every cell holding a number with a decimal point (leading blanks allowed, nothing
    // behind) that a stand can have (ColdMisalInRange) replaces its value; other cells leave theirs.
    void ReadBack(int n, double *v, double *p) const;
    // A cell's number: the strict form above, within the range.
    static bool ParseCell(const QString &text, double &value);
    // "OK": closes when every cell holds a value ParseCell takes; otherwise names the cells not
    // taken to the user and stays open on the first of them.
    void OKBtnClick();
    // The cells (column, row) whose text ParseCell does not take.
    QList<QPoint> RefusedCells() const;

    QLabel *Label1, *Label2, *Label3;
    QTableWidget *StringGrid1;
    QPushButton *OKBtn, *CancelBtn, *HelpBtn;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

class TOutRascDlg : public QDialog {
public:
    explicit TOutRascDlg(QWidget *parent = nullptr);
    QPlainTextEdit *Memo1;
    QPushButton *OKBtn, *CancelBtn, *HelpBtn;
};
