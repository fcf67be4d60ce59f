#pragma once
// The one-line string editing dialog, and the registration of the widget dialogs that code
// without widgets reaches through RunDialog.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TEditStringDlg : public QDialog {
    Q_OBJECT
public:
    explicit TEditStringDlg(QWidget *parent = nullptr);

    void SetDescription(const QString &text);
    void SetText(const QString &text);
    QString Text() const;
    // 0 means no limit.
    void SetMaxLength(int length);
    void SetHelpContext(int context) { helpContext_ = context; }
    int HelpContext() const { return helpContext_; }

    QLabel *DescriptionLabel;
    QLineEdit *EditString;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;
    QPushButton *HelpBtn;

protected:
    void showEvent(QShowEvent *event) override;

private:
    int helpContext_ = 23;
};

// Installs the "EditString" handler: fields in "Caption" (the window title; the dialog's own
// when empty), "Description", "Text", "HelpContext", "MaxLength"; out "Text". Result 1 OK, 2 Cancel.
void RegisterShellDialogs();
