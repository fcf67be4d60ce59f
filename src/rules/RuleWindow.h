#pragma once
// The rule window: the interpreter seen as a form. A plain-text editor of the rule file with
// buttons for editing, running, stepping and inspecting the rule, a message line for errors, and
// the auxiliary windows (output, stack, watch, variable change). It is the interpreter's
// debugger: while a run is paused it serves the window's events until the user resumes,
// restarts or closes.
#include "platform/WholeFile.h"
#include "rules/Interpreter.h"

#include <QDialog>
#include <QWidget>
#include <array>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QComboBox;
class QPlainTextEdit;
class QPrinter;
class QToolButton;
class QEventLoop;
class TGarmInputDlg;

// Keeps the rule file's bytes as the same name with ".BAK", replacing the previous backup; the
// rule file stays. False (with the reason when asked) when a file that exists could not be kept.
VERDIX_EXPORT bool BackupRuleFile(const QString &fileName, QString *reason = nullptr);

// Tests: the step hook of the library's own whole-file writes (see platform/WholeFile.h).
VERDIX_EXPORT void SetRuleFileWriteHook(std::function<bool(TWriteStep, const QString &path)> hook);

// The output window: the rows of the rule's output.
class VERDIX_EXPORT TOutTextForm : public QWidget {
public:
    explicit TOutTextForm(QWidget *parent = nullptr);
    void SetRows(const QStringList &rows);
    QListWidget *OutTextListBox;

protected:
    void keyPressEvent(QKeyEvent *e) override;
};

// The stack window: the value stack from the top down.
class VERDIX_EXPORT TStackForm : public QWidget {
public:
    explicit TStackForm(QWidget *parent = nullptr);
    void Refresh(const TStack &stack);
    QListWidget *StackTextListBox;
};

// The watch window: up to 100 composed requests and their values.
class VERDIX_EXPORT TVarListForm : public QWidget {
public:
    static constexpr int SlotCount = 100;
    TVarListForm(TInterpreter &in, std::function<TGarmInputDlg &()> builder, QWidget *parent = nullptr);
    // Adds a row for the request in the lowest free slot; false (after the error dialog) when
    // every slot is used.
    bool AddRequest(const TGarmRequest &request);
    void RemoveSelected();
    void RefreshValues();
    QListWidget *List;

private:
    void AddFromBuilder();
    struct TSlot {
        TGarmRequest request;
        bool used = false;
    };
    TInterpreter &in_;
    std::function<TGarmInputDlg &()> builder_;
    std::array<TSlot, SlotCount + 1> slots_{};  // 1..SlotCount
};

// The variable-change dialog.
class VERDIX_EXPORT TOutModifyDlg : public QDialog {
public:
    TOutModifyDlg(TInterpreter &in, QWidget *parent = nullptr);
    // "Изменить": false (after the error dialog) when the new value is no number.
    bool Modify();
    QComboBox *NameComboBox;
    QLineEdit *ValEdit, *NewValEdit;

private:
    void ShowChosen();
    TInterpreter &in_;
};

class VERDIX_EXPORT TRuleWindow : public QWidget {
public:
    // Becomes in's debugger and error line; loads the rule file into the editor.
    explicit TRuleWindow(TInterpreter &in, QWidget *parent = nullptr);
    ~TRuleWindow() override;

    // Runs the rule in editor mode until the window is closed, or in run mode (the window shows
    // only when the run stops in the debugger); the result of Execute.
    int Run(int mode);

    void Open();
    // Centres the window over owner (or leaves it where it is without one), moved and made
    // smaller as needed so that it and its frame stay inside the screen's available area.
    void PlaceOver(const QWidget *owner);
    bool Save();
    void Print();
    // Prints the rule text on printer (nothing when the text is empty); the number of pages.
    int PrintOn(QPrinter &printer);
    bool ConfirmResume();
    void UpdateCaption();
    void UpdateState();
    void UpdateEditItems();
    void ClearMessage();
    void ShowMessage(const QString &message);
    // A run came to the end of the rule: its output window comes up, or the message line says
    // that it wrote nothing.
    void RunEnded();

    // The actions of the buttons.
    void RunClicked();
    void PauseClicked();
    void StepClicked();
    void StepIntoClicked();
    void ResetClicked();
    void InsertParameter();

    QPlainTextEdit *TextMemo;
    QLabel *MessagePanel, *CursorPanel;
    TOutTextForm *OutForm = nullptr;
    TStackForm *StackForm;
    TVarListForm *VarListForm;
    TGarmInputDlg &Builder();
    QToolButton *Button(const char *name) const;
    bool Waiting() const { return loop_ != nullptr; }
    TInterpreter &Interpreter() const { return in_; }

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void Pause(TInterpreter &at);
    void Resume(int stepMode);
    void ShowOutput();
    void MarkLine(int line);

    TInterpreter &in_;
    QEventLoop *loop_ = nullptr;
    TGarmInputDlg *builder_ = nullptr;
    bool errorMarked_ = false;  // the mark shows an error's line
};
