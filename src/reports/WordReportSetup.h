#pragma once
// The report format dialog: which writer text reports use (MAIN.INI [View] ReportInWord) and
// the templates of the machine diagnosis, method and bearing reports.
#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;

class TFormWordReportSetup : public QDialog {
public:
    explicit TFormWordReportSetup(QWidget *owner = nullptr);

    int ItemIndex() const;
    void SetItemIndex(int index);
    // The template fields are enabled only for Word and Writer.
    void UpdateEnabling();
    // Writes the choice and the templates to MAIN.INI and flushes it (the OK button).
    void Save();
    // Asks for a template file for the field (its browse button); the file must exist.
    void Browse(QLineEdit *field);

    QGroupBox *RadioGroupHost;
    QRadioButton *Items[3];
    QLabel *LabelDiag, *LabelMeth, *LabelSabrel;
    QLineEdit *FilenameEdit1, *FilenameEdit2, *FilenameEditSabrel;
    QToolButton *Browse1, *Browse2, *BrowseSabrel;
};

// The file dialog the browse buttons use (tests replace it): the chosen file, or empty.
extern std::function<QString(QWidget *parent, const QString &current, const QString &filter)> ChooseTemplateFile;
