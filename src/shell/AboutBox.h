#pragma once
// TKeltorAboutBox: the about box, also shown as the splash while the program starts.
#include <QDialog>
#include <QPointer>

class QLabel;

class TKeltorAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TKeltorAboutBox(QWidget *owner = nullptr);

    QLabel *NameLabel = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *VersionLabel = nullptr;
    QLabel *LabelName = nullptr;
    QLabel *LabelPhone = nullptr;
    QLabel *LabelFax = nullptr;
    QLabel *LabelS5 = nullptr;
    QLabel *LabelS7 = nullptr;
    QLabel *LabelMail = nullptr;
    QLabel *LabelWeb = nullptr;

    // The version shown for an application version text "major.minor.release.build":
    // "major.minor.build"; empty when the text has no four numbers.
    static QString VersionFromFileVersion(const QString &fileVersion);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The splash of the start-up: shown by the main window, removed by the first tree build.
extern QPointer<TKeltorAboutBox> StartupSplash;
void ShowStartupSplash(QWidget *owner);
void CloseStartupSplash();
