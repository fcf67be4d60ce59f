#pragma once
// The passport editor "Корректировка паспорта": corrects an existing binary passport of the
// archive, in place or under a new file name, writing what it shows from its controls and
// carrying every other item of the file over unchanged.
#include "NewPsp/PspEdit.h"

#include <QDateTime>
#include <QDialog>
#include <QImage>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class TPspDBLevel;

class TPspEditDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPspEditDlg(QWidget *parent = nullptr);

    // Fills the dialog from the passport level; false (logged) when its file cannot be read.
    bool LoadPsp(TPspDBLevel *level);
    // Writes the passport: the current file in the level's passport folder, the target name
    // there. False when nothing could be written.
    bool SavePsp(const QString &currentName, const QString &targetName, QString *reason = nullptr);

    void OKBtnClick();
    void ListBoxNormDblClick(int row);
    void ListBoxPodshDblClick(int row);
    void ListBoxMuftDblClick(int row);
    void BitBtnTehParamClick();
    void BitBtnMehNameClick();
    void BitBtnDvClick();
    void BitBtnLoadClick();
    void BitBtnSaveClick();

    // The state as the controls hold it.
    const TPspEditState &State();
    const QImage &Scheme() const { return image_; }
    void SetScheme(const QImage &image);

    TPspDBLevel *PspLevel = nullptr;
    bool EditInPlace = false;
    bool PictureShown = false, PictureChanged = false;
    // The file name the last save wrote.
    QString TargetName;
    std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };

    QLabel *LabelPspName = nullptr;
    QLineEdit *AgrNameEdit = nullptr;
    QLineEdit *MaskEditFreq[3] = {};
    QLabel *LabelFreq[3] = {};
    QLineEdit *MaskEditPoewr = nullptr, *MaskEditMRZ = nullptr;
    QComboBox *ComboBoxMRZ = nullptr;
    QTableWidget *ListBoxNorm = nullptr, *StringGridTemp = nullptr;
    QLabel *LabelPodsh = nullptr, *LabelMuft = nullptr, *LabelLop = nullptr, *LabelZub = nullptr;
    QListWidget *ListBoxPodsh = nullptr, *ListBoxMuft = nullptr;
    QLineEdit *EditUporPodsh = nullptr;
    QTableWidget *StringGridLop = nullptr, *StringGridZub = nullptr;
    QLabel *PaintImageShem = nullptr;
    QPushButton *BitBtnLoad = nullptr, *BitBtnSave = nullptr, *BitBtnTehParam = nullptr, *BitBtnMehName = nullptr, *BitBtnDv = nullptr;
    QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *HelpBtn = nullptr;

private:
    void Show();
    void ShowCouplings(int select);
    void TakeFields();
    QString PspDir() const;

    TPspEditState s_;
    QImage image_;
};
