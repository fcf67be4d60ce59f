/*
 * Builds the modal dialogs used around diagnostic methods: picking methods or a measurement,
 * naming a rule file, entering shaft speeds or a harmonic's frequency, and a progress window that
 * can ask for a stop. Setters put the starting values into the widgets and getters read them
 * straight back, so the widgets themselves hold the state. Where input can be incomplete, an
 * overridden accept() shows a message and keeps the dialog open. AskShaftFreqs wraps filling,
 * showing and reading the shaft dialog, and RegisterShaftSpeedDialog offers the same through the
 * named fields of a dialog request.
 */
#include "Metodik/ui/MetodikDialogs.h"

#include "Metodik/MetodikFile.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "platform/DialogSeam.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QCloseEvent>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {
// The box is a child of the dialog, which deletes it. QDialog::accept is virtual, so the
// connection reaches the overrides in this document and OK runs their checks first.
QDialogButtonBox *OkCancel(QDialog *dlg, int helpContext)
{
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, dlg);
    box->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    box->button(QDialogButtonBox::Help)->setText(QStringLiteral("Помощь"));
    QObject::connect(box, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    // Help does not end the dialog; the topic is captured by value because the lambda outlives
    // this call.
    QObject::connect(box, &QDialogButtonBox::helpRequested, dlg, [helpContext] { ShowHelpContext(helpContext); });
    return box;
}

// The small dialogs' bold 14-pixel text.
void BoldText(QDialog *dlg)
{
    // Starts from the dialog's current font, so the family is kept; child widgets inherit the
    // result unless they set a font of their own, as the method list does.
    QFont f = dlg->font();
    f.setBold(true);
    f.setPixelSize(14);
    dlg->setFont(f);
}

constexpr int kRuleNameHelpContext = 7;
// The dialogs that name no help topic of their own show the help's contents.
constexpr int kContentsHelpContext = 0;
}  // namespace

// ---------------------------------------------------------------- method choice

TSelMtdDlg::TSelMtdDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Выбор методики"));
    BoldText(this);
    // Rows pad the file name with spaces to a fixed number of characters, which lines up as a
    // column just in a fixed-pitch font. The style hint picks such a font where the named family
    // is missing.
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    mono.setBold(true);
    mono.setPixelSize(14);
    auto *l = new QVBoxLayout(this);
    auto *heading = new QLabel(QStringLiteral("Файл       Наименование методики"), this);
    heading->setFont(mono);
    heading->setIndent(24);  // over the text beside the tick boxes
    l->addWidget(heading);
    list_ = new QListWidget(this);
    list_->setFont(mono);
    list_->setMinimumWidth(460);
    l->addWidget(list_);
    l->addWidget(OkCancel(this, kContentsHelpContext));
}

int TSelMtdDlg::TickedCount() const
{
    int n = 0;
    for (int i = 0; i < list_->count(); ++i)
        n += Checked(i) ? 1 : 0;
    return n;
}

void TSelMtdDlg::accept()
{
    // Returning without QDialog::accept() keeps the dialog open, so an accepted dialog has at
    // least one ticked method.
    if (TickedCount() == 0) {
        ShowMsgDlg(QStringLiteral("Необходимо отметить одну или несколько методик."), mtError, mbOK);
        return;
    }
    QDialog::accept();
}

// Can be called again for another folder, as the old rows are cleared first. Every method found
// starts ticked, so the user removes what is not wanted.
void TSelMtdDlg::LoadMethods(const QString &dir)
{
    list_->clear();
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.MTD")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString &f : files) {
        // The name is padded or cut to 12 characters: "PUMP.MTD" gets four spaces,
        // "LONGMETHOD.MTD" shows as "LONGMETHOD.M". The text is therefore for display, and the
        // file is identified by the data stored below.
        auto *item = new QListWidgetItem(f.leftJustified(12, QLatin1Char(' '), true) + QLatin1Char(' ') +
                                         ReadMetodikFileName(dir + QLatin1Char('/') + f), list_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        item->setData(Qt::UserRole, f);
    }
    if (list_->count())
        list_->setCurrentRow(0);
}

int TSelMtdDlg::Count() const { return list_->count(); }
// The row accessors do not check their index: i must lie in 0..Count()-1, since item() gives null
// outside that range.
QString TSelMtdDlg::RowText(int i) const { return list_->item(i)->text(); }
bool TSelMtdDlg::Checked(int i) const { return list_->item(i)->checkState() == Qt::Checked; }
void TSelMtdDlg::SetChecked(int i, bool on) { list_->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked); }
// The row keeps the whole file name beside its text, so a name longer than 12 characters still runs.
QString TSelMtdDlg::RowFile(int i) const { return list_->item(i)->data(Qt::UserRole).toString(); }

// ---------------------------------------------------------------- rule file name

TRuleFileNameDlg::TRuleFileNameDlg(QWidget *parent, bool createFile, const QString &rulesDir)
    : QDialog(parent), create_(createFile), rulesDir_(rulesDir)
{
    // The rename keeps its own title: the same form asks for the new file name of an existing rule.
    setWindowTitle(createFile ? QStringLiteral("Новое правило") : QStringLiteral("Переименовать правило"));
    BoldText(this);
    auto *l = new QVBoxLayout(this);
    EditName = new QLineEdit(this);
    EditFile = new QLineEdit(this);
    // The extension is not typed: the label beside the field shows it, and the dot is among the
    // characters the validator refuses.
    EditFile->setMaxLength(8);
    // Any letters, Cyrillic ones too; only what cannot stand in a file name is refused.
    EditFile->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^/\\\\:*?\"<>|.]{0,8}")), EditFile));
    ComboLevel = new QComboBox(this);
    // The order of the entries is the level itself: Level() is the index plus 1, so entries must
    // not be moved or inserted without changing the levels.
    ComboLevel->addItems({QStringLiteral("Подшипник"), QStringLiteral("Механизм"), QStringLiteral("Агрегат (3 точки)"),
                          QStringLiteral("Агрегат (4 точки)")});
    l->addWidget(new QLabel(QStringLiteral("Введите имя файла правила"), this));
    auto *file = new QHBoxLayout;
    file->addWidget(EditFile);
    file->addWidget(new QLabel(QStringLiteral(".RUL"), this));
    file->addStretch();
    l->addLayout(file);
    l->addWidget(new QLabel(QStringLiteral("Наименование правила"), this));
    l->addWidget(EditName);
    l->addWidget(new QLabel(QStringLiteral("Уровень диагностики для правила"), this));
    l->addWidget(ComboLevel);
    l->addWidget(OkCancel(this, kRuleNameHelpContext));
    resize(440, sizeHint().height());
}

void TRuleFileNameDlg::SetValues(const QString &name, const QString &fileName, int level)
{
    EditName->setText(name);
    EditFile->setText(fileName);
    // Levels run from 1 and indexes from 0. A level out of range is pulled in, 0 to the first
    // entry and 9 to the fourth, so the box is not left without a selection.
    ComboLevel->setCurrentIndex(std::clamp(level, 1, 4) - 1);
}

QString TRuleFileNameDlg::RuleName() const { return EditName->text().trimmed(); }
QString TRuleFileNameDlg::FileName() const { return EditFile->text().trimmed(); }
int TRuleFileNameDlg::Level() const { return ComboLevel->currentIndex() + 1; }

// Checks the input and, for a new rule, also creates its file; returns the message to show, or
// empty on success. It differs from the accept() slot by its capital letter alone: the slot calls
// it and closes the dialog when there is no message.
QString TRuleFileNameDlg::Accept()
{
    // The file field gets the focus for every error except a missing rule name, including errors
    // that come from writing the file.
    focus_ = EditFile;
    if (FileName().isEmpty())
        return QStringLiteral("Введите наименование файла правила!");
    if (RuleName().isEmpty()) {
        focus_ = EditName;
        return QStringLiteral("Введите наименование правила!");
    }
    const QString ruleFile = FileName() + QStringLiteral(".RUL");
    // The validator restrains typing, but text put in by SetValues bypasses it, so the name is
    // checked again before it can become part of a path.
    if (!IsPlainFileName(FileName()))
        return QStringLiteral("Ошибка создания файла правила ") + ruleFile + QStringLiteral("!");
    // Creating the file while the dialog is still open lets the user correct a name that is
    // already taken without typing everything again. In rename mode nothing is written here.
    if (create_)
        return WriteNewRuleFile(rulesDir_, FileName(), RuleName(), Level());
    return {};
}

void TRuleFileNameDlg::accept()
{
    if (const QString error = Accept(); !error.isEmpty()) {
        ShowMsgDlg(error, mtError, mbOK);
        // focus_ was set by the Accept() call just above, so the cursor lands in the field the
        // message is about.
        focus_->setFocus();
        return;
    }
    QDialog::accept();
}

// ---------------------------------------------------------------- measurement choice

TSelZamDlg::TSelZamDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Выбор замера"));
    BoldText(this);
    auto *l = new QVBoxLayout(this);
    ListBox1 = new QListWidget(this);
    // Sorting separates the row number from the order of adding, which is why Add stores the
    // caller's index in the item. With "B" added as 0 and "A" as 1, the first row is "A" and
    // Chosen() gives 1 for it.
    ListBox1->setSortingEnabled(true);
    ListBox1->setMinimumWidth(380);
    l->addWidget(ListBox1);
    l->addWidget(OkCancel(this, kContentsHelpContext));
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

void TSelZamDlg::Add(const QString &text, int index)
{
    auto *item = new QListWidgetItem(text, ListBox1);
    item->setData(Qt::UserRole, index);
}

// Returns the index given to Add, not the row. OK is not blocked when no row is current, so
// callers must be ready for -1 even after the dialog was accepted.
int TSelZamDlg::Chosen() const
{
    const QListWidgetItem *item = ListBox1->currentItem();
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

// ---------------------------------------------------------------- shaft frequencies

namespace {
constexpr int kShaftHelpContext = kContentsHelpContext;

// Places a label at fixed coordinates, since the shaft dialog uses no layout; the parent owns it.
QLabel *At(QWidget *parent, const QString &text, int x, int y, int w, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *l = new QLabel(text, parent);
    l->setGeometry(x, y, w, 24);
    l->setAlignment(align);
    return l;
}
}  // namespace

TEditFirstDlg::TEditFirstDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(LoadResText(11381));
    QFont f(QStringLiteral("Segoe UI"));
    f.setBold(true);
    setFont(f);
    setFixedSize(426, 311);
    Bevel1 = new QFrame(this);
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(6, 6, 413, 256);
    At(this, LoadResText(11382), 16, 12, 390);
    At(this, LoadResText(11383), 16, 34, 390);
    for (int s = 0; s < 3; ++s) {
        // Each shaft takes a band of 63 pixels with the Hz field above the rpm field: tops at 66
        // and 96 for the first shaft, 129 and 159 for the second, 192 and 222 for the third.
        const int yHz = 66 + 63 * s, yRpm = 96 + 63 * s;
        EditHz[s] = new QDoubleSpinBox(this);
        EditRpm[s] = new QDoubleSpinBox(this);
        EditHz[s]->setRange(0, 100000);
        EditHz[s]->setDecimals(3);
        EditHz[s]->setSingleStep(1);
        // The two ranges match, 100000 Hz being 6000000 rpm, so neither field cuts off a value
        // carried over from the other.
        EditRpm[s]->setRange(0, 6000000);
        EditRpm[s]->setDecimals(1);
        EditRpm[s]->setSingleStep(10);
        EditHz[s]->setGeometry(246, yHz, 110, 26);
        EditRpm[s]->setGeometry(246, yRpm, 110, 26);
        // The fields start locked; BitBtnEditClick opens them, so a proposed speed is not changed
        // by accident.
        EditHz[s]->setEnabled(false);
        EditRpm[s]->setEnabled(false);
        EditHz[s]->setObjectName(QStringLiteral("RxSpinEdit%1F").arg(s + 1));
        EditRpm[s]->setObjectName(QStringLiteral("RxSpinEdit%1O").arg(s + 1));
        // The captions of the shafts are not numbered in one run: shaft 1 uses text 11384, while
        // shafts 2 and 3 give 11384 + 4 = 11388 and 11384 + 5 = 11389.
        rows_[s] = {At(this, LoadResText(11384 + (s ? 3 + s : 0)), 12, yHz, 228, Qt::AlignRight | Qt::AlignVCenter),
                    At(this, LoadResText(11385), 12, yRpm, 228, Qt::AlignRight | Qt::AlignVCenter),
                    At(this, LoadResText(11386), 362, yHz, 50), At(this, LoadResText(11387), 362, yRpm, 50), EditHz[s], EditRpm[s]};
        // Connected before any value is set, so filling the Hz field from code fills the rpm field
        // as well.
        connect(EditHz[s], &QDoubleSpinBox::valueChanged, this, [this, s] { Follow(s, true); });
        connect(EditRpm[s], &QDoubleSpinBox::valueChanged, this, [this, s] { Follow(s, false); });
        if (s > 0)
            ShowShaftRow(s, false);
    }
    OKBtn = new QPushButton(LoadResText(90), this);
    BitBtnEdit = new QPushButton(LoadResText(11390), this);
    HelpBtn = new QPushButton(LoadResText(92), this);
    OKBtn->setGeometry(16, 270, 118, 30);
    BitBtnEdit->setGeometry(154, 270, 118, 30);
    HelpBtn->setGeometry(292, 270, 118, 30);
    OKBtn->setDefault(true);
    OKBtn->setFocus();
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtnEdit, &QPushButton::clicked, this, &TEditFirstDlg::BitBtnEditClick);
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(kShaftHelpContext); });
}

void TEditFirstDlg::Follow(int s, bool fromHz)
{
    // The field set by the other one must not set it back: rounding to the shown decimals would
    // move the value the user typed.
    if (following_)
        return;
    // setValue() emits valueChanged before it returns, so the flag is up when the other field's
    // signal comes back here. Without it 25.001 Hz would give 1500.06 rpm, rounded to 1500.1, and
    // return as 25.002 Hz.
    following_ = true;
    if (fromHz)
        EditRpm[s]->setValue(EditHz[s]->value() * 60);
    else
        EditHz[s]->setValue(EditRpm[s]->value() / 60);
    following_ = false;
}

void TEditFirstDlg::BitBtnEditClick()
{
    for (int s = 0; s < 3; ++s) {
        // The first shaft is unlocked whatever ShaftCount says; with a count of 2 the second
        // follows and the hidden third stays locked.
        const bool on = s == 0 || ShaftCount > s;
        if (on) {
            EditHz[s]->setEnabled(true);
            EditRpm[s]->setEnabled(true);
        }
    }
    EditHz[0]->setFocus();
}

void TEditFirstDlg::ShowShaftRow(int s, bool on)
{
    for (QWidget *w : rows_[s])
        w->setVisible(on);
}

// Works from the current sizes, so repeated calls add up. The fixed size has to be set anew
// because a fixed-size dialog cannot simply be resized.
void TEditFirstDlg::Shorten(int pixels)
{
    setFixedSize(width(), height() - pixels);
    Bevel1->resize(Bevel1->width(), Bevel1->height() - pixels);
    for (QPushButton *b : {OKBtn, BitBtnEdit, HelpBtn})
        b->move(b->x(), b->y() - pixels);
}

// freqs is both input and output: its first count values are shown, and they are replaced only
// when the dialog was accepted. A count outside 1..3 is pulled into that range.
int AskShaftFreqs(std::array<double, 3> &freqs, int count, const QString &caption)
{
    count = std::clamp(count, 1, 3);
    TEditFirstDlg dlg(nullptr);
    if (!caption.isEmpty())
        dlg.setWindowTitle(caption);
    dlg.ShaftCount = count;
    // Takes off 50 pixels per unused shaft, less than the 63 of a row. For one shaft the frame
    // then ends at 162 and the buttons start at 170, below the last field, which ends at 122.
    if (count == 1)
        dlg.Shorten(100);
    else if (count == 2)
        dlg.Shorten(50);
    for (int s = 0; s < count; ++s) {
        dlg.EditHz[s]->setValue(freqs[s]);
        dlg.ShowShaftRow(s, true);
    }
    const int result = ExecModal(dlg);
    if (result == QDialog::Accepted)
        for (int s = 0; s < count; ++s)
            freqs[s] = dlg.EditHz[s]->value();
    return result;
}

void RegisterShaftSpeedDialog()
{
    RegisterDialog(QStringLiteral("EditFirstDlg"), [](TDialogRequest &r) {
        // Absent frequency fields read as 0 and an absent ShaftCount as 1. On cancel the request's
        // fields stay as they were.
        std::array<double, 3> freqs{};
        for (int s = 0; s < 3; ++s)
            freqs[std::size_t(s)] = r.Fields.value(QStringLiteral("Hz%1").arg(s + 1)).toDouble();
        const int count = r.Fields.value(QStringLiteral("ShaftCount"), 1).toInt();
        if (AskShaftFreqs(freqs, count, r.Fields.value(QStringLiteral("Caption")).toString()) != QDialog::Accepted)
            return int(mrCancel);
        // All three are written back; those beyond the shaft count carry the values they came in
        // with.
        for (int s = 0; s < 3; ++s)
            r.Fields[QStringLiteral("Hz%1").arg(s + 1)] = freqs[std::size_t(s)];
        return int(mrOk);
    });
}

// ---------------------------------------------------------------- harmonic frequency

TInpGarmDlg::TInpGarmDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Частота гармоники"));
    BoldText(this);
    auto *l = new QVBoxLayout(this);
    auto *name = new QHBoxLayout;
    name->addWidget(new QLabel(QStringLiteral("Гармоника"), this));
    LabelName = new QLabel(this);
    name->addWidget(LabelName, 1);
    l->addLayout(name);

    RadioButton1 = new QRadioButton(QStringLiteral("синхронная гармоника"), this);
    RadioButton2 = new QRadioButton(QStringLiteral("константа"), this);
    GroupBox1 = new QGroupBox(this);
    auto *g1 = new QHBoxLayout(GroupBox1);
    RxSpinEditK1 = new QDoubleSpinBox(GroupBox1);
    RxSpinEditK1->setRange(0, 100);
    RxSpinEditK1->setSingleStep(0.5);
    RxSpinEditK1->setDecimals(2);
    RxSpinEditK1->setValue(1);
    RxSpinEditVal = new QSpinBox(GroupBox1);
    RxSpinEditVal->setRange(1, 3);
    RxSpinEditVal->setValue(1);
    g1->addWidget(RxSpinEditK1);
    g1->addWidget(new QLabel(QStringLiteral("*Оборотную Вала"), GroupBox1));
    g1->addWidget(RxSpinEditVal);
    GroupBox2 = new QGroupBox(this);
    auto *g2 = new QHBoxLayout(GroupBox2);
    RxSpinEditK2 = new QDoubleSpinBox(GroupBox2);
    RxSpinEditK2->setRange(0, 100000);
    RxSpinEditK2->setDecimals(2);
    RxSpinEditK2->setValue(1);
    g2->addWidget(RxSpinEditK2);
    g2->addWidget(new QLabel(QStringLiteral("Гц"), GroupBox2));
    l->addWidget(RadioButton1);
    l->addWidget(GroupBox1);
    l->addWidget(RadioButton2);
    l->addWidget(GroupBox2);
    // clicked is sent for the user's clicks and not for setChecked(), so the handlers can set the
    // button themselves without being called again.
    connect(RadioButton1, &QRadioButton::clicked, this, &TInpGarmDlg::RadioButton1Click);
    connect(RadioButton2, &QRadioButton::clicked, this, &TInpGarmDlg::RadioButton2Click);
    connect(RxSpinEditVal, &QSpinBox::valueChanged, this, &TInpGarmDlg::RxSpinEditValChange);

    l->addStretch();
    l->addWidget(OkCancel(this, kContentsHelpContext));
    // Has to come after both group boxes exist, since it shows one and hides the other; a fresh
    // dialog starts as a synchronous harmonic.
    RadioButton1Click();
    setMinimumWidth(380);
}

void TInpGarmDlg::RadioButton1Click()
{
    // Needed when called from code, where nobody clicked the button. The two buttons share a
    // parent, so checking one unchecks the other.
    RadioButton1->setChecked(true);
    GroupBox1->setVisible(true);
    GroupBox2->setVisible(false);
}

void TInpGarmDlg::RadioButton2Click()
{
    RadioButton2->setChecked(true);
    GroupBox2->setVisible(true);
    GroupBox1->setVisible(false);
}

// Lowers the shaft number to MaxShaft one step at a time: 3 with a limit of 1 goes through 2 to 1.
// The test against the minimum ends the descent when the limit is below 1.
void TInpGarmDlg::RxSpinEditValChange()
{
    // Each step down changes the box again, so this repeats until the number fits.
    if (RxSpinEditVal->value() > MaxShaft && RxSpinEditVal->value() > RxSpinEditVal->minimum())
        RxSpinEditVal->setValue(RxSpinEditVal->value() - RxSpinEditVal->singleStep());
}

void TInpGarmDlg::SetRow(const QString &row, int maxShaft)
{
    const TGarmRow r = ParseGarmRow(row);
    LabelName->setText(r.Name);
    // A row without a frequency yet holds no "Г" and so opens as a constant. Parts that are
    // missing or not numeric leave their field as it was, which is 1 in a new dialog.
    if (r.Synchronous) {
        RadioButton1Click();
        if (r.HasMultiplier)
            RxSpinEditK1->setValue(r.Multiplier);
        if (r.HasShaft)
            RxSpinEditVal->setValue(r.Shaft);
    } else {
        RadioButton2Click();
        if (r.HasConstant)
            RxSpinEditK2->setValue(r.Constant);
    }
    // Changing MaxShaft sends no signal, so the check is called by hand: a row naming shaft 3 on a
    // machine with 2 shafts opens with no more than 2.
    MaxShaft = maxShaft;
    RxSpinEditValChange();
}

QString TInpGarmDlg::RowText() const
{
    // The checked button decides which fields count; the value in the hidden group is ignored.
    return RadioButton1->isChecked() ? SyncGarmRow(LabelName->text(), RxSpinEditK1->value(), RxSpinEditVal->value())
                                     : ConstGarmRow(LabelName->text(), RxSpinEditK2->value());
}

// ---------------------------------------------------------------- the run's progress

TMetodikRunProgressDlg::TMetodikRunProgressDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Диагностика по методике"));
    auto *top = new QVBoxLayout(this);
    LabelRule = new QLabel(this);
    LabelRule->setMinimumWidth(360);
    LabelRule->setWordWrap(true);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setTextVisible(false);
    ButtonStop = new QPushButton(QStringLiteral("Стоп"), this);
    ButtonStop->setDefault(true);
    connect(ButtonStop, &QPushButton::clicked, this, [this] { Stop(); });
    top->addWidget(LabelRule);
    top->addWidget(ProgressBar);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ButtonStop);
    top->addLayout(row);
}

void TMetodikRunProgressDlg::SetRule(int no, int count, const QString &name)
{
    // A rule may still report itself after the stop was asked for; the text saying that the run is
    // stopping must not be overwritten.
    if (stopAsked_)
        return;
    LabelRule->setText(QStringLiteral("Правило %1 из %2: %3").arg(no).arg(count).arg(name.trimmed()));
    // A range of 0 to 0 would turn the bar into a moving busy indicator, so the upper end is at
    // least 1.
    ProgressBar->setRange(0, std::max(count, 1));
    // The bar counts finished rules, not the one just starting: rule 3 of 5 shows 2 of 5, or 40
    // percent.
    ProgressBar->setValue(no - 1);
}

void TMetodikRunProgressDlg::Stop()
{
    if (stopAsked_)
        return;
    // Set before OnStop is called, so a second click or an attempt to close the window, even from
    // within the callback, does not call it again.
    stopAsked_ = true;
    ButtonStop->setEnabled(false);
    LabelRule->setText(QStringLiteral("Выполнение методики останавливается..."));
    if (OnStop)
        OnStop();
}

void TMetodikRunProgressDlg::closeEvent(QCloseEvent *e)
{
    // Closing the window just asks for the stop: it stays open with the stopping message, and
    // taking it down is left to the code that runs the method.
    e->ignore();
    Stop();
}
