#pragma once
// "Выберите замер для импорта": the Kestrel measurement files (*.msm) of a folder, listed by their
// date and time; "Импорт" converts the chosen one into a measurement of the machine unit.
#include <QDialog>

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTreeView;
class QFileSystemModel;
class TAgregatDBLevel;

class TKestImportDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 42;
    explicit TKestImportDlg(QWidget *owner = nullptr);

    void SetAgregat(TAgregatDBLevel *agregat);
    // Shows the measurements of the folder (the folder list's choice).
    void SetFolder(const QString &folder);
    QString Folder() const { return folder_; }
    void GoBitBtnClick();
    void CancelBtnClick();

    QComboBox *SelDriveComboBox;
    QTreeView *SelDirListBox;
    QListWidget *SelZamerStrListBox;  // item data: the file name
    QPushButton *GoBitBtn, *CancelBtn, *HelpBtn;
    QProgressBar *ProgressGauge;
    QLabel *LastActionLabel;

private:
    QFileSystemModel *dirs_;
    TAgregatDBLevel *agregat_ = nullptr;
    QString folder_;
};
