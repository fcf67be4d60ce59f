#pragma once
// The new-passport dialog "Новый паспорт": the passport of a new machine type described by its
// name, group and file name, the machine as a whole, its mechanisms in shaft order and its
// bearings with couplings, norms and stands; "Тест" checks the entries, "Записать" writes the
// passport into the archive's passport folder, "Загрузить" starts from an existing passport.
#include "NewPsp/NewPspEntries.h"

#include <QDateTime>
#include <QDialog>
#include <QImage>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;

class TNewPspDlg : public QDialog {
    Q_OBJECT
public:
    // pspDir: the archive's passport folder.
    explicit TNewPspDlg(const QString &pspDir, QWidget *parent = nullptr);

    // The entries as the controls hold them, and the controls from entries.
    TNewPspEntries Entries();
    void SetEntries(const TNewPspEntries &e);
    const QImage &Scheme() const { return scheme_; }
    void SetScheme(const QImage &image);

    bool CheckPsp();
    void SetMehRow(int row, const QString &caption, const QString &typeText, const QString &name, int first, int last);

    void ComboBoxPspTypeChange();
    void CountPointsEditChange();
    void PodshCountEditChange();
    void MehCountEditChange();
    void ValEditChange();
    void ListBoxPodshDblClick(int row);
    void ListBoxMehDblClick(int row);
    void ListBoxMuftDblClick(int row);
    void ListBoxNormDblClick(int row);
    void BitBtnTestClick();
    void BitBtnLoadClick();
    void BitBtnSaveClick();
    void BitBtnPspSaveClick();
    void BitBtnPspLoadClick();
    // The template load of a chosen file (the file dialog's answer).
    bool LoadTemplate(const QString &file);

    // Told the full path of every passport written (the archive adds its level).
    std::function<void(const QString &path)> PassportWritten;
    // The clock of the save.
    std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };
    // The full path of the last passport written.
    QString WrittenPath;

    QLineEdit *EditName = nullptr, *EditPspFile = nullptr;
    QComboBox *ComboBoxPspType = nullptr;
    QLabel *LabelPspPrefix = nullptr;
    QTabWidget *Pages = nullptr;
    QLineEdit *MaskEditPoewr = nullptr, *MaskEditMRZ = nullptr;
    QComboBox *ComboBoxMRZ = nullptr;
    QSpinBox *CountPointsEdit = nullptr, *PodshCountEdit = nullptr, *MehCountEdit = nullptr, *ValEdit = nullptr;
    QLineEdit *EditFreq[3] = {};
    QLabel *LabelFreq[3] = {};
    QLineEdit *EditFund = nullptr, *EditOp = nullptr;
    QLabel *ShemImage = nullptr;
    QPushButton *BitBtnLoad = nullptr, *BitBtnSave = nullptr;
    QTableWidget *ListBoxMeh = nullptr, *StringGridMech = nullptr;
    QTableWidget *ListBoxPodsh = nullptr, *ListBoxNorm = nullptr, *StringGridTemp = nullptr, *ListBoxMuft = nullptr;
    QPushButton *BitBtnPspSave = nullptr, *BitBtnPspLoad = nullptr, *BitBtnTest = nullptr, *CancelBtn = nullptr, *HelpBtn = nullptr;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // Controls from the entries' rows (the counts keep their values).
    void ShowRows();
    void ShowBearingRow(int i);
    void ShowCouplingRow(int r);
    // Takes the editable fields and cells into e_.
    void TakeFields();
    QWidget *PageWidget(TNewPspPage page) const;

    QString pspDir_;
    TNewPspEntries e_;
    QImage scheme_;
    bool showing_ = false;
};
