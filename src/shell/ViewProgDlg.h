#pragma once
// TViewProgDlg: to which programs of the program list a path level belongs, its path, and
// packing it into a 7z archive.
#include <QDateTime>
#include <QDialog>
#include <functional>

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TPathDBLevel;

class TViewProgDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 139;

    explicit TViewProgDlg(QWidget *owner = nullptr);

    // Fills the dialog for the level; errors while filling leave it as far as it got.
    void SetLevel(TPathDBLevel *level);
    TPathDBLevel *Level() const { return level_; }
    // "в архив": proposes a file name, asks for the file, packs the level into it.
    void BitBtnZipClick();

    // The file name proposed for the archive: the archive name, "_", year-day-month, "_",
    // hours-minutes-seconds, ".7z".
    static QString ProposedArchiveName(TPathDBLevel *level, const QDateTime &now);

    // Asks the user for the archive file, starting from the proposed name; empty when declined.
    // Replaceable so that tests answer without a window.
    std::function<QString(TViewProgDlg *dialog, const QString &proposed)> AskFileName;

    QListWidget *ProgCheckListBox = nullptr;
    QPlainTextEdit *MemoPath = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *HelpBtn = nullptr;
    QPushButton *BitBtnZip = nullptr;

private:
    TPathDBLevel *level_ = nullptr;
};

// Installs the program view as the "ViewProg" dialog that path levels ask for (field "Level").
void RegisterViewProgDialog();
