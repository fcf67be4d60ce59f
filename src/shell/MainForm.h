#pragma once
// TMainFormAxs: the program's MDI frame. Its creation is the program's start-up (settings,
// program list, archive root) and its closing the shutdown.
#include <QMainWindow>
#include <QStringList>

class QMdiArea;
class QLabel;

class TMainFormAxs : public QMainWindow {
    Q_OBJECT
public:
    // iniDir: the settings folder (the executable's folder + "INI/"); args: the command line
    // without the program name.
    TMainFormAxs(const QString &iniDir, const QStringList &args, QWidget *parent = nullptr);
    ~TMainFormAxs() override;

    QMdiArea *MdiArea() const { return mdiArea_; }
    QLabel *StantionPanel() const { return stantionPanel_; }
    // Restores a minimised window, raises it and gives it the focus (a second start asks for it).
    void RaiseFromOutside();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate(const QString &iniDir, const QStringList &args);
    void LoadProgramList();
    bool FormCloseQuery();
    void FormClose();

    QMdiArea *mdiArea_ = nullptr;
    QLabel *stantionPanel_ = nullptr;
};

// Frees the program list and the archive root (the whole level tree).
void FreeProgramList();
