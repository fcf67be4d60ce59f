/*
 * Edits a rule's text and drives its interpreter, with further windows for the output, the stack,
 * watched values and changing a variable. The rule window hangs its callbacks on the interpreter,
 * and Run then hands control to Execute. When the interpreter calls back to pause, Pause holds it
 * inside a nested event loop while the user works. The run, step, reset and close handlers first
 * leave their decision in the interpreter's fields and then quit that loop, so Execute goes on and
 * finds it there. Saving makes a backup before the rule file is replaced.
 */
#include "rules/RuleWindow.h"

#include "core/ShortNumbers.h"
#include "rules/GarmInputDlg.h"
#include "rules/Pump.h"
#include "rules/RuleHelp.h"
#include "platform/WholeFile.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStringEncoder>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString SaveQuestion = QStringLiteral("Сохранить изменения в '%s' ?");

QString Question(const QString &file)
{
    // QString::arg knows only numbered places such as %1, so the %s is filled by a plain replace.
    QString q = SaveQuestion;
    return q.replace(QStringLiteral("%s"), file);
}

// A real typed by the user: a comma or a point before the fraction.
bool ParseUserReal(const QString &text, double &value)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    value = t.toDouble(&ok);
    return ok && !t.isEmpty();
}

}  // namespace

// True means the rule file may now be replaced, either because its copy is written or because
// there was no file. On false the caller must leave the rule alone; reason may be null, as the
// failure is logged anyway.
bool BackupRuleFile(const QString &fileName, QString *reason)
{
    const QFileInfo info(fileName);
    // The last extension alone is swapped: "a.b.txt" is kept as "a.b.BAK" in the same directory.
    const QString bak = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".BAK");
    // With no rule file there is nothing to keep; a backup already there may be the only copy of
    // the rule and stays.
    if (!QFile::exists(fileName))
        return true;
    // The backup is a whole copy written beside the rule, which stays in place: at no moment is
    // the rule's name without a whole rule.
    QFile f(fileName);
    QString why;
    if (!f.open(QIODevice::ReadOnly)) {
        why = f.errorString();
    } else {
        const QByteArray old = f.readAll();
        // readAll returns what it got even when reading broke off, so the error is tested before
        // the write; otherwise a partial copy could replace a good backup.
        if (f.error() != QFileDevice::NoError)
            why = f.errorString();
        else if (WriteFileWhole(bak, old, &why))
            return true;
    }
    RuleLog(QStringLiteral("Rule file %1 not kept as %2: %3").arg(fileName, bak, why));
    if (reason)
        *reason = why;
    return false;
}

void SetRuleFileWriteHook(std::function<bool(TWriteStep, const QString &)> hook) { SetWriteStepHook(std::move(hook)); }

// ---- the output window ----

TOutTextForm::TOutTextForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Выходной поток"));
    OutTextListBox = new QListWidget(this);
    OutTextListBox->setObjectName(QStringLiteral("OutTextListBox"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(OutTextListBox);
    auto *help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [] { ShowRuleHelp(509); });
    resize(420, 300);
}

void TOutTextForm::SetRows(const QStringList &rows)
{
    // The list is filled anew on each call, so rows the user deleted from the window return with
    // the next output: deleting touches the list widget and not the output manager's rows.
    OutTextListBox->clear();
    OutTextListBox->addItems(rows);
}

void TOutTextForm::keyPressEvent(QKeyEvent *e)
{
    // The current row is -1 when none is chosen; Delete then goes to the base class like other
    // keys.
    const int row = OutTextListBox->currentRow();
    if (e->key() == Qt::Key_Delete && row >= 0) {
        delete OutTextListBox->takeItem(row);
        // The row that moved up into the gap becomes current, so Delete can be pressed repeatedly.
        // With three rows, deleting row 2 leaves two and min(2, 1) picks row 1; an emptied list
        // gets no current row.
        if (OutTextListBox->count() > 0)
            OutTextListBox->setCurrentRow(std::min(row, OutTextListBox->count() - 1));
        return;
    }
    QWidget::keyPressEvent(e);
}

// ---- the stack window ----

TStackForm::TStackForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Стек программы"));
    StackTextListBox = new QListWidget(this);
    StackTextListBox->setObjectName(QStringLiteral("StackTextListBox"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(StackTextListBox);
    auto *help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [] { ShowRuleHelp(508); });
    resize(240, 300);
}

void TStackForm::Refresh(const TStack &stack)
{
    StackTextListBox->clear();
    // Stack items are numbered from 1, and the highest number is listed first. A null item still
    // gets an empty row, so the rows stay in step with the stack's positions.
    for (int n = stack.Count(); n >= 1; --n) {
        const TVar *v = stack.Item(n);
        StackTextListBox->addItem(!v ? QString() : v->Kind == vkGarm ? QStringLiteral("?") : FloatToShortText(10, v->Value));
    }
}

// ---- the watch window ----

TVarListForm::TVarListForm(TInterpreter &in, std::function<TGarmInputDlg &()> builder, QWidget *parent)
    : QWidget(parent, Qt::Window), in_(in), builder_(std::move(builder))
{
    // The request dialog is reached through builder_ when the user adds a request, so making this
    // form makes no dialog. The interpreter is held by reference and must outlive the form.
    setWindowTitle(QStringLiteral("Просмотр значений"));
    auto *header = new QLabel(QStringLiteral("Гармоника ..... Значение"), this);
    List = new QListWidget(this);
    List->setObjectName(QStringLiteral("VarList"));
    auto *add = new QPushButton(QStringLiteral("Добавить гармонику в просмотр"), this);
    auto *remove = new QPushButton(QStringLiteral("Убрать гармонику из просмотра"), this);
    auto *show = new QPushButton(QStringLiteral("Показать гармонику на графике"), this);
    show->hide();
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    auto *help = new QPushButton(QStringLiteral("Помощь"), this);
    add->setObjectName(QStringLiteral("AddButton"));
    remove->setObjectName(QStringLiteral("RemoveButton"));
    connect(add, &QPushButton::clicked, this, [this] { AddFromBuilder(); });
    connect(remove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
    // Showing a request on a graph is not offered: the button stays hidden and a double click does nothing.
    auto showRequest = [] {};
    connect(show, &QPushButton::clicked, this, showRequest);
    connect(List, &QListWidget::itemDoubleClicked, this, showRequest);
    // Closing only hides the form: its slots and rows are kept for the next time it is shown.
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    connect(help, &QPushButton::clicked, this, [] { ShowRuleHelp(506); });
    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {add, remove, show, close, help})
        buttons->addWidget(b);
    buttons->addStretch();
    auto *left = new QVBoxLayout;
    left->addWidget(header);
    left->addWidget(List);
    auto *l = new QHBoxLayout(this);
    l->addLayout(left, 1);
    l->addLayout(buttons);
    resize(560, 320);
    RefreshValues();
}

void TVarListForm::AddFromBuilder()
{
    TGarmInputDlg &dlg = builder_();
    if (dlg.exec() != QDialog::Accepted)
        return;
    TGarmRequest r;
    dlg.GetRequest(r);
    AddRequest(r);
}

bool TVarListForm::AddRequest(const TGarmRequest &request)
{
    // Slots are numbered from 1, which leaves 0 free to mean that no slot was found. The loop
    // stops at the lowest unused one.
    int slot = 0;
    for (int i = 1; i <= SlotCount && slot == 0; ++i)
        if (!slots_[i].used)
            slot = i;
    if (slot == 0) {
        if (RuleQuestion(this, QStringLiteral("Слишком много переменных"), QMessageBox::Ok | QMessageBox::Help, true) ==
            QMessageBox::Help)
            ShowRuleHelp(506);
        return false;
    }
    slots_[slot] = {request, true};
    auto *item = new QListWidgetItem(List);
    // The row remembers its slot because the two numberings drift apart. After adding three
    // requests and removing the second, the next one takes slot 2 but stands on the third row.
    item->setData(Qt::UserRole, slot);
    // This makes the first row current, not the new one, so the remove button has a row to act on
    // without a click.
    List->setCurrentRow(0);
    RefreshValues();
    return true;
}

void TVarListForm::RemoveSelected()
{
    QListWidgetItem *it = List->currentItem();
    if (!it)
        return;
    const int slot = it->data(Qt::UserRole).toInt();
    if (slot < 1 || slot > SlotCount)
        return;
    // The slot is released together with its row; a slot left used without a row could not be
    // freed again from the list.
    slots_[slot].used = false;
    delete List->takeItem(List->row(it));
    RefreshValues();
}

void TVarListForm::RefreshValues()
{
    for (int i = 0; i < List->count(); ++i) {
        QListWidgetItem *it = List->item(i);
        const int slot = it->data(Qt::UserRole).toInt();
        if (slot < 1 || slot > SlotCount || !slots_[slot].used) {
            it->setText(QString());
            continue;
        }
        const TGarmRequest &r = slots_[slot].request;
        // With no signals attached to the interpreter the request is shown as 0 and not evaluated.
        const double value = in_.Signals() ? in_.Signals()->EvalRequest(r) : 0.0;
        // Name and dots are cut to 37 characters so that a long name cannot push the value out of
        // sight. A 10-character name gives 17 characters before the value; a 40-character one
        // loses its last three and the dots.
        it->setText((r.Text + QStringLiteral(" ..... ")).left(37) + FloatToShortText(10, value));
    }
}

// ---- the variable-change dialog ----

TOutModifyDlg::TOutModifyDlg(TInterpreter &in, QWidget *parent) : QDialog(parent), in_(in)
{
    setWindowTitle(QStringLiteral("Значение переменной"));
    NameComboBox = new QComboBox(this);
    ValEdit = new QLineEdit(this);
    ValEdit->setReadOnly(true);
    NewValEdit = new QLineEdit(this);
    auto *modify = new QPushButton(QStringLiteral("Изменить"), this);
    auto *cancel = new QPushButton(QStringLiteral("Закрыть"), this);
    auto *help = new QPushButton(QStringLiteral("Помощь"), this);
    connect(modify, &QPushButton::clicked, this, [this] { Modify(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] { ShowRuleHelp(506); });
    auto *l = new QVBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral("Имя переменной"), this));
    l->addWidget(NameComboBox);
    l->addWidget(new QLabel(QStringLiteral("Значение"), this));
    l->addWidget(ValEdit);
    l->addWidget(new QLabel(QStringLiteral("Новое значение"), this));
    l->addWidget(NewValEdit);
    auto *b = new QHBoxLayout;
    for (QPushButton *p : {modify, cancel, help})
        b->addWidget(p);
    l->addLayout(b);
    // The rule's own variables come first, then those of its callers up the chain of parents. A
    // name present at two levels is listed twice.
    for (const TInterpreter *i = &in_; i; i = i->Parent())
        for (int n = 0; n < i->Vars.Count(); ++n)
            NameComboBox->addItem(i->Vars.Names(n));
    // Connected after the filling, so that adding names does not trigger ShowChosen. The first
    // name added has already become current, which means setCurrentIndex(0) signals nothing and
    // the fields have to be filled by the direct call below.
    connect(NameComboBox, &QComboBox::currentIndexChanged, this, [this] { ShowChosen(); });
    if (NameComboBox->count() > 0)
        NameComboBox->setCurrentIndex(0);
    ShowChosen();
}

void TOutModifyDlg::ShowChosen()
{
    const TVar *v = in_.FindVar(NameComboBox->currentText());
    if (v && v->Kind == vkNumber) {
        ValEdit->setText(FloatToShortText(10, v->Value));
        NewValEdit->setText(FloatToShortText(10, v->Value));
    }
}

bool TOutModifyDlg::Modify()
{
    double value = 0;
    // Text that is no number leaves the variable untouched and the dialog open for another try.
    if (!ParseUserReal(NewValEdit->text(), value)) {
        if (RuleQuestion(this, QStringLiteral("Ошибка при вводе значения"), QMessageBox::Ok | QMessageBox::Help, true) ==
            QMessageBox::Help)
            ShowRuleHelp(506);
        return false;
    }
    if (NameComboBox->currentText().isEmpty())
        return false;
    in_.SetVar(NameComboBox->currentText(), TVar::MakeNumber(value));
    // The value is read back from the interpreter, so both fields show what it now holds, in the
    // short format, and not the text as typed.
    ShowChosen();
    return true;
}

// ---- the rule window ----

TRuleWindow::TRuleWindow(TInterpreter &in, QWidget *parent) : QWidget(parent, Qt::Window), in_(in)
{
    setObjectName(QStringLiteral("RuleWindow"));
    setWindowTitle(QStringLiteral("Untitled"));
    TextMemo = new QPlainTextEdit(this);
    TextMemo->setObjectName(QStringLiteral("TextMemo"));
    TextMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    TextMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TextMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TextMemo->document()->setDocumentMargin(3);
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    TextMemo->setFont(mono);

    // One row of the button tables below; the tables' UTF-8 texts are converted when the buttons
    // are made.
    struct TButton {
        const char *name, *text, *hint;
        std::function<void()> action;
    };
    auto group = [this](const QString &title, const std::vector<TButton> &buttons) {
        auto *box = new QGroupBox(title, this);
        auto *l = new QHBoxLayout(box);
        l->setContentsMargins(4, 2, 4, 2);
        for (const TButton &b : buttons) {
            auto *t = new QToolButton(box);
            t->setObjectName(QLatin1String(b.name));
            t->setText(QString::fromUtf8(b.text));
            t->setToolTip(QString::fromUtf8(b.hint));
            t->setAutoRaise(true);
            // The connection takes its own copy of the action, so it stays valid after the
            // temporary table is gone.
            connect(t, &QToolButton::clicked, this, b.action);
            l->addWidget(t);
        }
        return box;
    };
    auto *top = new QHBoxLayout;
    top->addWidget(group(QStringLiteral(" Составление "),
                         {{"UndoSpeedButton", "↶", "Отменить", [this] { if (TextMemo->document()->isUndoAvailable()) TextMemo->undo(); }},
                          {"CutSpeedButton", "✂", "Вырезать", [this] { TextMemo->cut(); }},
                          {"CopySpeedButton", "Коп.", "Скопировать", [this] { TextMemo->copy(); }},
                          {"PasteSpeedButton", "Вст.", "Вставить", [this] { TextMemo->paste(); }},
                          {"FindSpeedButton", "Поиск", "Поиск", [] {}}}));
    top->addWidget(group(QStringLiteral(" Выполнение "),
                         {{"RunSpeedButton", "▶", "Старт", [this] { RunClicked(); }},
                          {"PauseSpeedButton", "‖", "Пауза", [this] { PauseClicked(); }},
                          {"StepSpeedButton", "⤵", "Шаг", [this] { StepClicked(); }},
                          {"StepIntoSpeedButton", "↴", "Маленький шаг", [this] { StepIntoClicked(); }},
                          {"SpeedButtonReset", "⟲", "Сброс/С начала", [this] { ResetClicked(); }}}));
    top->addWidget(group(QStringLiteral(" Отладка "),
                         {{"ViewSpeedButton", "Просм.", "Просмотр значений", [this] { VarListForm->show(); VarListForm->raise(); }},
                          {"ModifySpeedButton", "✎", "Исправить переменную", [this] { TOutModifyDlg d(in_, this); d.exec(); }},
                          {"StackSpeedButton", "☰", "Стек", [this] { StackForm->Refresh(in_.Stack); StackForm->show(); StackForm->raise(); }},
                          {"OutSpeedButton", "✉", "Вывод", [this] { ShowOutput(); }}}));
    top->addWidget(group(QStringLiteral(" Общие "),
                         {{"PrintSpeedButton", "Печ.", "Печать", [this] { Print(); }},
                          {"ExitSpeedButton", "⏏", "Выход", [this] { close(); }},
                          {"HelpSpeedButton", "?", "Помощь", [] { ShowRuleHelp(503); }},
                          {"SaveSpeedButton", "Сохр.", "Сохранить", [this] { Save(); }}}));
    top->addStretch();
    MessagePanel = new QLabel(this);
    MessagePanel->setObjectName(QStringLiteral("MessagePanel"));
    MessagePanel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    MessagePanel->setFrameShape(QFrame::StyledPanel);
    CursorPanel = new QLabel(this);
    CursorPanel->setFrameShape(QFrame::StyledPanel);
    CursorPanel->setMinimumWidth(80);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(MessagePanel, 1);
    bottom->addWidget(CursorPanel);
    auto *l = new QVBoxLayout(this);
    l->addLayout(top);
    l->addWidget(TextMemo, 1);
    l->addLayout(bottom);
    resize(760, 520);

    // The memo's popup menu.
    TextMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TextMemo, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // The menu is built for each request, so its items are enabled by the selection, clipboard
        // and undo state of that moment.
        QMenu menu(TextMemo);
        const bool selected = TextMemo->textCursor().hasSelection();
        menu.addAction(QStringLiteral("Вырезать"), TextMemo, &QPlainTextEdit::cut)->setEnabled(selected);
        menu.addAction(QStringLiteral("Копировать"), TextMemo, &QPlainTextEdit::copy)->setEnabled(selected);
        menu.addAction(QStringLiteral("Вставить"), TextMemo, &QPlainTextEdit::paste)->setEnabled(TextMemo->canPaste());
        menu.addAction(QStringLiteral("Отмена"), TextMemo, &QPlainTextEdit::undo)->setEnabled(TextMemo->document()->isUndoAvailable());
        menu.addSeparator();
        menu.addAction(QStringLiteral("Вставить параметр"), this, [this] { InsertParameter(); });
        menu.exec(TextMemo->mapToGlobal(at));
    });
    // Both objects are watched because keys go to the memo itself while mouse presses go to its
    // viewport.
    TextMemo->installEventFilter(this);
    TextMemo->viewport()->installEventFilter(this);
    connect(TextMemo, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        const QTextCursor c = TextMemo->textCursor();
        // Block and position count from 0 and are shown from 1, so the start of the text reads
        // "1:1".
        CursorPanel->setText(QStringLiteral("%1:%2").arg(c.blockNumber() + 1).arg(c.positionInBlock() + 1));
    });
    connect(TextMemo, &QPlainTextEdit::selectionChanged, this, [this] { UpdateEditItems(); });
    connect(TextMemo, &QPlainTextEdit::undoAvailable, this, [this] { UpdateEditItems(); });
    // The clipboard outlives this window; naming this as the context object ends the connection
    // when the window is destroyed.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { UpdateEditItems(); });

    struct TKey {
        QKeySequence key;
        std::function<void()> action;
    };
    const TKey keys[] = {
        {QKeySequence(Qt::Key_F2), [this] { Save(); }},
        {QKeySequence(Qt::ALT | Qt::Key_F3), [this] { StackForm->Refresh(in_.Stack); StackForm->show(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_F4), [this] { VarListForm->show(); }},
        {QKeySequence(Qt::ALT | Qt::Key_F5), [this] { ShowOutput(); }},
        {QKeySequence(Qt::Key_F7), [this] { TOutModifyDlg d(in_, this); d.exec(); }},
        {QKeySequence(Qt::Key_F8), [this] { StepClicked(); }},
        {QKeySequence(Qt::Key_F9), [this] { RunClicked(); }},
        {QKeySequence(Qt::Key_F1), [] { ShowRuleHelp(503); }},
    };
    for (const TKey &k : keys) {
        auto *s = new QShortcut(k.key, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, k.action);
    }

    // The buttons and shortcuts above already refer to these two forms, but read the pointers only
    // when triggered, by which time they are set.
    StackForm = new TStackForm(this);
    VarListForm = new TVarListForm(in_, [this]() -> TGarmInputDlg & { return Builder(); }, this);
    // A hidden stack window is not kept up to date. That is why the button and the shortcut
    // refresh it before showing it.
    in_.Stack.OnChange = [this](TStack &stack) {
        if (StackForm->isVisible())
            StackForm->Refresh(stack);
    };
    if (TOutManager *out = in_.GetOutManager())
        out->OnRowsChanged = [this](const QStringList &rows) {
            // The first output creates the form but does not show it; that is left to ShowOutput.
            if (!OutForm)
                OutForm = new TOutTextForm(this);
            OutForm->SetRows(rows);
        };
    // These hooks capture this, so a hook added here must also be cleared in the destructor. The
    // debugger hook receives the interpreter that paused, which may be a nested rule's and not
    // in_.
    in_.Debugger = [this](TInterpreter &at) { Pause(at); };
    in_.OnError = [this](TInterpreter &, const QString &message) { ShowMessage(message); };
    in_.OnRunEnd = [this](TInterpreter &) { RunEnded(); };
    // Open comes last because filling the memo and resetting the interpreter may already fire the
    // signals and hooks set above, which use the panels, buttons and forms.
    Open();
}

TRuleWindow::~TRuleWindow()
{
    // The interpreter is not owned and lives on after the window, so no hook may be left pointing
    // here. The output manager's is cleared too, as it belongs to the interpreter's side.
    in_.Debugger = nullptr;
    in_.OnError = nullptr;
    in_.OnRunEnd = nullptr;
    in_.Stack.OnChange = nullptr;
    if (TOutManager *out = in_.GetOutManager())
        out->OnRowsChanged = nullptr;
    if (loop_)
        loop_->quit();
}

TGarmInputDlg &TRuleWindow::Builder()
{
    // One dialog, made at first use and owned by the window, serves both the watch window and the
    // insertion of a parameter.
    if (!builder_)
        builder_ = new TGarmInputDlg(this);
    return *builder_;
}

// Looks a button up by the object name given in the constructor's tables. UpdateState and
// UpdateEditItems use the result without a null test, so a name changed in a table must be changed
// there too.
QToolButton *TRuleWindow::Button(const char *name) const { return findChild<QToolButton *>(QLatin1String(name)); }

void TRuleWindow::Open()
{
    // A file that cannot be opened leaves the memo empty; the caption, flag and interpreter are
    // still set up.
    QFile f(in_.RuleFile());
    if (f.open(QIODevice::ReadOnly))
        TextMemo->setPlainText(RuleTextLines(f.readAll()).join(QLatin1Char('\n')));
    TextMemo->moveCursor(QTextCursor::Start);
    UpdateCaption();
    // The loaded text counts as unchanged; otherwise resuming or closing would ask to save a text
    // the user has not touched.
    TextMemo->document()->setModified(false);
    in_.Reset();
}

void TRuleWindow::PlaceOver(const QWidget *owner)
{
    // Without an owner, or when it has no screen, the window's own screen gives the area.
    QScreen *screen = owner && owner->screen() ? owner->screen() : this->screen();
    if (!screen)
        return;
    const QRect avail = screen->availableGeometry();
    // The frame around the client area: the real one once the window was shown, else the title
    // bar and borders the style gives a window.
    const QRect outer = frameGeometry(), inner = geometry();
    QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(), outer.bottom() - inner.bottom());
    // Before the first showing frameGeometry equals geometry, so the margins all come out 0 and
    // have to be estimated from the style.
    if (frame.isNull()) {
        const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
        frame = QMargins(border, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + border, border, border);
    }
    // The client area shrinks so that it fits together with its frame. With 500 pixels of height
    // available and a frame of 34, a height of 520 becomes 466, unless the minimum size asks for
    // more.
    const QSize client = inner.size().boundedTo(avail.size().shrunkBy(frame)).expandedTo(minimumSize());
    // The window with its frame, centred over the owner, then moved back inside the area.
    QRect want(outer.topLeft(), client.grownBy(frame));
    if (owner)
        want.moveCenter(owner->geometry().center());
    // For an area from 0 to 1279 and a width of 800 the largest left edge is 1279 - 800 + 1 = 480.
    // A window wider than the area would put the upper limit below the lower one, which std::clamp
    // does not allow; the max then pins it to the left edge, and the same holds for the top.
    want.moveLeft(std::clamp(want.left(), avail.left(), std::max(avail.left(), avail.right() - want.width() + 1)));
    want.moveTop(std::clamp(want.top(), avail.top(), std::max(avail.top(), avail.bottom() - want.height() + 1)));
    // resize counts the client area and move places the corner of the frame, so the two take their
    // values from different rectangles.
    resize(client);
    move(want.topLeft());
}

bool TRuleWindow::Save()
{
    const QString file = in_.RuleFile();
    QStringEncoder enc("windows-1251");
    // The memo separates lines with a single line feed; the file gets CR LF after each, the last
    // included. "a" and "b" on two lines are written as a, CR LF, b, CR LF.
    const QByteArray bytes = enc.encode(TextMemo->toPlainText().split(QLatin1Char('\n')).join(QStringLiteral("\r\n")) +
                                        QStringLiteral("\r\n"));
    // The previous version goes to the backup first; the rule is then replaced whole. A failure
    // leaves the rule file as it was and the text in the window, still marked as changed.
    QString reason;
    if (!BackupRuleFile(file, &reason)) {
        ShowMessage(QStringLiteral("Файл %1 не записан: не сохранена прежняя версия (%2)").arg(file, reason));
        return false;
    }
    if (!WriteFileWhole(file, bytes, &reason)) {
        ShowMessage(QStringLiteral("Файл %1 не записан: %2").arg(file, reason));
        RuleLog(QStringLiteral("Rule file %1 not written: %2").arg(file, reason));
        return false;
    }
    TextMemo->document()->setModified(false);
    // The caption is read from the file, so it is renewed after the write and not before.
    UpdateCaption();
    return true;
}

void TRuleWindow::Print()
{
    if (TextMemo->toPlainText().isEmpty())
        return;
    QPrinter printer;
    const QFileInfo info(in_.RuleFile());
    // The PDF name, used when no printer source is installed, swaps the rule's last extension for
    // ".pdf". A false answer ends the printing without a message.
    if (!SetupRulePrinter(printer, info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".pdf")))
        return;
    const int pages = PrintOn(printer);
    // An installed source may also have chosen PDF, so the format and file name are taken from the
    // printer and not assumed.
    if (printer.outputFormat() == QPrinter::PdfFormat)
        ShowMessage(QStringLiteral("Правило напечатано в файл %1 (страниц: %2)").arg(printer.outputFileName()).arg(pages));
}

// Draws the memo's text, unsaved changes included, and returns the number of pages; 0 means an
// empty text or a printer that did not start.
int TRuleWindow::PrintOn(QPrinter &printer)
{
    const QStringList lines = TextMemo->toPlainText().split(QLatin1Char('\n'));
    if (TextMemo->toPlainText().isEmpty())
        return 0;
    QPainter p;
    if (!p.begin(&printer)) {
        ShowMessage(QStringLiteral("Печать невозможна"));
        RuleLog(QStringLiteral("Rule %1 not printed: the printer did not start").arg(in_.RuleFile()));
        return 0;
    }
    const int pageHeight = printer.pageLayout().paintRectPixels(printer.resolution()).height();
    // The lowest 12% of the printable height stays free. A height of 10000 pixels leaves 8800 for
    // text, and the font size becomes 8800 / 90, rounded to 98 pixels.
    const int usable = pageHeight - qRound(pageHeight * 0.12);
    QFont font = TextMemo->font();
    font.setFamily(font.family() + QStringLiteral(" Cyr"));
    // The lower bound matters on a very small page, since Qt refuses a pixel size of 0.
    font.setPixelSize(std::max(1, qRound(usable / 90.0)));
    p.setFont(font);
    // Measured for the printer: screen metrics would give wrong line heights at its resolution.
    const QFontMetrics fm(font, &printer);
    // Painting begins on an open page, so the count starts at 1 and newPage is called between
    // pages only.
    int y = 0, pages = 1;
    for (const QString &line : lines) {
        // With 8800 usable pixels and lines of 110, a page takes 79 lines: the 80th would end
        // exactly at 8800 and moves to the next page.
        if (y + fm.height() >= usable) {
            printer.newPage();
            ++pages;
            y = 0;
        }
        // drawText takes the baseline, hence the ascent added to the line's top. Long lines are
        // not wrapped.
        p.drawText(10, y + fm.ascent(), line);
        y += fm.height();
    }
    p.end();
    return pages;
}

void TRuleWindow::UpdateCaption()
{
    // The title comes from the saved file, so unsaved edits of the first line do not show in it.
    // The line's first character is dropped, and a missing or empty file gives an empty title.
    QString first;
    QFile f(in_.RuleFile());
    if (f.open(QIODevice::ReadOnly)) {
        const QStringList lines = RuleTextLines(f.readAll());
        if (!lines.isEmpty())
            first = lines.first().mid(1).trimmed();
    }
    QString caption = QStringLiteral("Правило : ") + first;
    if (in_.StepMode != smStopped)
        caption += QStringLiteral("   Запущено");
    if (windowTitle() != caption)
        setWindowTitle(caption);
}

void TRuleWindow::UpdateState()
{
    if (!isVisible())
        return;
    // Run and pause exclude each other: one of the two buttons is enabled, depending on the
    // interpreter's Paused flag.
    Button("RunSpeedButton")->setEnabled(in_.Paused);
    Button("PauseSpeedButton")->setEnabled(!in_.Paused);
    UpdateCaption();
    UpdateEditItems();
    // Lets the host draw the new state before the rule goes on. Other pending events may be
    // handled inside this call too, so callers set the interpreter's fields before they come here.
    RulePump();
}

void TRuleWindow::UpdateEditItems()
{
    const bool selected = TextMemo->textCursor().hasSelection();
    Button("PasteSpeedButton")->setEnabled(!QApplication::clipboard()->text().isEmpty());
    Button("CutSpeedButton")->setEnabled(selected);
    Button("CopySpeedButton")->setEnabled(selected);
    Button("UndoSpeedButton")->setEnabled(TextMemo->document()->isUndoAvailable());
}

void TRuleWindow::ClearMessage() { MessagePanel->clear(); }

void TRuleWindow::ShowMessage(const QString &message)
{
    MessagePanel->setText(message);
    // Only a run error with a known line moves the cursor. The test goes by the opening words of
    // the message, so rewording the error text elsewhere would silently lose the marking.
    if (in_.ErrorLine >= 0 && message.startsWith(QStringLiteral("Ошибка выполнения"))) {
        MarkLine(in_.ErrorLine);
        // The cursor stands at the lexeme where the error was found.
        const QTextBlock block = TextMemo->document()->findBlockByNumber(in_.ErrorLine);
        if (block.isValid()) {
            QTextCursor c(block);
            // A block's length counts its line end: a line of 5 characters has length 6, so the
            // column is held within 0 to 5 and a column past the text lands at the line's end.
            c.setPosition(block.position() + std::clamp(in_.ErrorColumn, 0, std::max(0, block.length() - 1)));
            TextMemo->setTextCursor(c);
            TextMemo->ensureCursorVisible();
        }
        // Pause looks at this flag so that it does not move the mark from the error to the current
        // line.
        errorMarked_ = true;
    }
}

void TRuleWindow::RunEnded()
{
    // The run's result in sight: its output window, or the message line saying there was none.
    TOutManager *out = in_.GetOutManager();
    // A single empty row, as left by writing an empty text, counts as no output. A rule that wrote
    // just one line break has two rows and does count.
    const bool wrote = out && !out->Rows().isEmpty() && !(out->Rows().size() == 1 && out->Rows().first().isEmpty());
    if (wrote) {
        ShowOutput();
        ShowMessage(QStringLiteral("Правило выполнено, вывод в окне вывода и в файле %1").arg(QDir::toNativeSeparators(out->FileName())));
    } else {
        ShowMessage(QStringLiteral("Правило выполнено, вывода нет"));
    }
}

bool TRuleWindow::ConfirmResume()
{
    // Run and step do nothing while the rule is already running; Resume stops at this answer.
    if (!in_.Paused)
        return false;
    // From here on the flag is off, so each refusal below has to set it again, or the interpreter
    // would count as running while the user is still deciding.
    in_.Paused = false;
    const QStringList lines = TextMemo->toPlainText().split(QLatin1Char('\n'));
    if (!TextMemo->document()->isModified()) {
        // Saved since the run began: the run starts again on the saved text.
        if (lines != in_.Lines()) {
            // The old position means nothing in a changed text, so the run restarts. When the
            // texts are equal this is skipped and the run goes on from where it stood.
            in_.SetRuleText(lines);
            in_.Paused = false;
            in_.Restart = true;
        }
        return true;
    }
    if (RuleQuestion(this, Question(in_.RuleFile()), QMessageBox::Yes | QMessageBox::Cancel) != QMessageBox::Yes) {
        in_.Paused = true;  // still paused: the next Старт or Шаг may ask again
        return false;
    }
    // Save has already put its reason in the message panel; the rule stays paused on the old text.
    if (!Save()) {
        in_.Paused = true;
        return false;
    }
    in_.SetRuleText(lines);
    // Cleared once more after SetRuleText, so that the run goes on whatever that call leaves in
    // the flag.
    in_.Paused = false;
    in_.Restart = true;
    return true;
}

void TRuleWindow::Resume(int stepMode)
{
    if (!ConfirmResume())
        return;
    // Set before the loop is quit, because the interpreter continues as soon as Pause returns.
    in_.StepMode = stepMode;
    errorMarked_ = false;
    ClearMessage();
    TextMemo->setExtraSelections({});
    UpdateState();
    // loop_ is null unless Pause is waiting; quitting it is what lets the interpreter go on.
    if (loop_)
        loop_->quit();
}

void TRuleWindow::RunClicked() { Resume(smRunning); }
void TRuleWindow::StepClicked() { Resume(smStepLine); }
void TRuleWindow::StepIntoClicked() { Resume(smStepLexeme); }

void TRuleWindow::PauseClicked()
{
    // Sets the flag and does not wait here: the waiting begins when the interpreter calls its
    // debugger hook, which leads to Pause.
    in_.Paused = true;
    UpdateState();
}

void TRuleWindow::ResetClicked()
{
    errorMarked_ = false;
    ClearMessage();
    // The interpreter is reset first, so that the two flags set after it hold. Unlike Resume, this
    // asks nothing about unsaved text and does not hand it over: the restart uses the text the
    // interpreter already has.
    in_.Reset();
    in_.Paused = false;
    in_.Restart = true;
    TextMemo->moveCursor(QTextCursor::Start);
    if (loop_)
        loop_->quit();
}

void TRuleWindow::InsertParameter()
{
    TGarmInputDlg &dlg = Builder();
    if (dlg.exec() != QDialog::Accepted)
        return;
    // Goes in at the cursor and replaces a selection if there is one.
    TextMemo->insertPlainText(dlg.Text());
    UpdateEditItems();
}

void TRuleWindow::ShowOutput()
{
    if (!OutForm) {
        // The form is missing here when no rows have changed since this window was made, so the
        // rows already held by the manager are copied in. An existing form has been kept current
        // by OnRowsChanged.
        OutForm = new TOutTextForm(this);
        if (TOutManager *out = in_.GetOutManager())
            OutForm->SetRows(out->Rows());
    }
    OutForm->show();
    OutForm->raise();
}

void TRuleWindow::MarkLine(int line)
{
    // Lines count from 0. A number outside the text changes nothing, and an earlier mark stays.
    const QTextBlock block = TextMemo->document()->findBlockByNumber(line);
    if (!block.isValid())
        return;
    // The mark is an extra selection and not a format in the document, so it neither sets the
    // modified flag nor enters the undo list. Setting a new list drops the previous mark.
    QTextEdit::ExtraSelection sel;
    sel.cursor = QTextCursor(block);
    sel.format.setBackground(QColor(0, 0, 160));
    sel.format.setForeground(Qt::white);
    // With this property the whole line is coloured although the cursor selects nothing.
    sel.format.setProperty(QTextFormat::FullWidthSelection, true);
    TextMemo->setExtraSelections({sel});
    QTextCursor c(block);
    TextMemo->setTextCursor(c);
    TextMemo->ensureCursorVisible();
}

void TRuleWindow::Pause(TInterpreter &at)
{
    if (!isVisible()) {
        // The window appears at the first pause and is placed before it is shown, over the window
        // the user was in; a null owner centres it over nothing and just keeps it on its screen.
        QWidget *owner = QApplication::activeWindow();
        PlaceOver(owner != this ? owner : nullptr);
        show();
    }
    // A nested rule pauses in its caller's window: its own line is not in this text. After an
    // error the mark stays on the error's line until the user goes on.
    if (errorMarked_)
        ;
    else if (&at == &in_)
        MarkLine(at.LexemeLine >= 0 ? at.LexemeLine : at.LineIndex);
    else
        ShowMessage(QStringLiteral("Вложенное правило %1, строка %2").arg(at.RuleFile()).arg(at.LexemeLine + 1));
    // This is the stack of the rule that paused, nested or not, while the watch window evaluates
    // its requests through in_.
    if (StackForm->isVisible())
        StackForm->Refresh(at.Stack);
    if (VarListForm->isVisible())
        VarListForm->RefreshValues();
    // Done before the waiting starts, so that the run button is enabled when the loop takes the
    // first click.
    UpdateState();
    // The interpreter's call stands here until a handler quits the loop; what to do next it learns
    // from StepMode, Restart and ModalResult, not from a return value.
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    // The loop object ends with this function, so the pointer is cleared before a later click
    // could use it.
    loop_ = nullptr;
}

void TRuleWindow::closeEvent(QCloseEvent *e)
{
    // Qt is not allowed to close the window: the run has to end first, and Run then hides it.
    e->ignore();
    if (TextMemo->document()->isModified()) {
        const int answer = RuleQuestion(this, Question(in_.RuleFile()), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel)
            return;
        // A failed save is treated like Cancel, so the changed text is not lost. After No the
        // window goes on closing with the text unsaved.
        if (answer == QMessageBox::Yes && !Save())
            return;
    }
    // A result set earlier is kept; closing only fills in a missing one.
    if (in_.ModalResult == mrNone)
        in_.ModalResult = mrClosed;
    // A rule waiting in Pause must be released, or Execute could not return with the result just
    // set.
    if (loop_)
        loop_->quit();
}

bool TRuleWindow::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress && watched == TextMemo) {
        ClearMessage();
        // The filter sees the key before the memo does. The update is queued to run after the memo
        // has handled it; called directly, it would read the old selection and undo state.
        QMetaObject::invokeMethod(this, [this] { UpdateEditItems(); }, Qt::QueuedConnection);
    } else if (e->type() == QEvent::MouseButtonPress && watched == TextMemo->viewport()) {
        ClearMessage();
    }
    // The event is passed on, so clearing the message does not swallow the key or the click.
    return QWidget::eventFilter(watched, e);
}

int TRuleWindow::Run(int mode)
{
    // Opened from the program's modal window (the method editor), the rule window takes the input
    // over it; otherwise the modal window would block it.
    if (!isVisible())
        setWindowModality(QApplication::activeModalWidget() ? Qt::ApplicationModal : Qt::NonModal);
    // The window is not shown here: a rule that runs through without a pause may never need it,
    // and Pause shows it when it does.
    const int result = in_.Execute(mode);
    hide();
    // The forms are windows of their own and are hidden one by one; OutForm is still null if there
    // was no output and nobody opened it.
    for (QWidget *w : {static_cast<QWidget *>(StackForm), static_cast<QWidget *>(VarListForm), static_cast<QWidget *>(OutForm)})
        if (w)
            w->hide();
    return result;
}
