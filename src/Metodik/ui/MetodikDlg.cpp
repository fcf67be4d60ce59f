/*
 * Builds the editor window of a diagnostic method and runs a method's rules on a measurement. The
 * rules live in two vectors, general_ shown by ListBox1 and method_ shown by ListBox2, matched by
 * row number, so both sides must change together. ToMetodik and FromMetodik move the settings
 * between the controls and a TMetodik; Run holds the paths, the measurement, the shaft frequencies
 * and the Busy flag. Rules reach the rule library through CallRule, from WithRule or
 * RunRuleOnZamer. InstallMetodikWindows hooks the entry functions at the end into the program.
 */
#include "Metodik/ui/MetodikDlg.h"

#include "Metodik/ui/MetodikDialogs.h"
#include "Sabrel/BearingCatalogue.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ArchiveFiles.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "reports/DiagReportForm.h"
#include "reports/Report.h"
#include "rules/Pump.h"
#include "rules/RuleHelp.h"
#include "rules/Verdix.h"
#include "widgets/BusyCursor.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QDropEvent>
#include <QSignalBlocker>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <spdlog/spdlog.h>

namespace {

// What CallRule does with a rule once the library has taken it. WithRule passes the mode as a
// plain int, and CallRule treats a value other than rmRun and rmEdit as rmVars, so a new mode
// needs its own branch there.
enum TRuleMode { rmRun = 0, rmEdit = 1, rmVars = 2 };

constexpr int kMetodikHelpContext = 46;

// The hourglass of a run, ended around every question.
struct TCursorPause {
    // Qt keeps override cursors on a stack: the arrow covers the hourglass, and the destructor's
    // restore uncovers it again. Keep the object in the scope of the question, so the two calls
    // stay paired on each way out.
    TCursorPause() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
    ~TCursorPause() { QApplication::restoreOverrideCursor(); }
};

// A spin box made here moves a value outside lo..hi to the nearer bound and rounds it to its
// decimals. That also holds for values FromMetodik sets from a method file, so what ToMetodik
// reads back can differ from what was loaded.
QDoubleSpinBox *Spin(QWidget *parent, double lo, double hi, int decimals, double step)
{
    auto *s = new QDoubleSpinBox(parent);
    s->setRange(lo, hi);
    s->setDecimals(decimals);
    s->setSingleStep(step);
    return s;
}

QSpinBox *ISpin(QWidget *parent, int lo, int hi)
{
    auto *s = new QSpinBox(parent);
    s->setRange(lo, hi);
    return s;
}

// The rule library's calls for one rule; DoneRule also when something throws.
// Why a rule did not run or its conclusions did not all reach the result file; empty when it ran.
QString CallRule(TRuleHost *host, const QString &ruleFile, const QString &outFile, const QString &mtdFile,
                 const std::array<double, 3> &f, int ruleNo, int mode, TVarList *vars, bool *accepted = nullptr)
{
    QString failure;
    // A return of 0 means the library took the rule; another code is logged and given in the
    // failure text. The three frequencies are those of shafts 1 to 3, in that order.
    const int rc = InitRule(qApp, host, ruleFile, outFile, mtdFile, true, f[0], f[1], f[2], ruleNo);
    // Tells whether the library took the rule and nothing about what happened afterwards: a rule
    // that was taken and then failed while running still reports true here, with the reason in the
    // returned text.
    if (accepted)
        *accepted = rc == 0;
    try {
        if (rc == 0) {
            if (mode == rmRun)
                RunRule();
            else if (mode == rmEdit)
                EditRule();
            else
                AddVars(vars);
            // Asked in all three modes and before DoneRule, while the rule is still open. State 1
            // means that the output file does not open; another non-zero state means that part of
            // the output is missing from it.
            if (const int state = RuleOutputState(); state != 0) {
                ProgramLog().warn("rule {}: its output did not all reach {}", ruleFile.toStdString(), outFile.toStdString());
                failure = state == 1 ? QStringLiteral("файл результата %1 не открывается").arg(QDir::toNativeSeparators(outFile))
                                     : QStringLiteral("вывод не записан полностью в %1").arg(QDir::toNativeSeparators(outFile));
            }
        } else {
            ProgramLog().warn("rule {}: the rule library refused it ({})", ruleFile.toStdString(), rc);
            failure = QStringLiteral("библиотека правил не приняла правило (код %1)").arg(rc);
        }
    } catch (...) {
        // The exception ends here as a failure text, so DoneRule below is still reached and a
        // caller can go on with its next rule or clear its Busy flag.
        LogCaught("rule library call");
        failure = QStringLiteral("сбой при выполнении (подробности в журнале программы)");
    }
    DoneRule();
    return failure;
}

// A push button of the form that Enter does not press.
QPushButton *FormButton(QWidget *parent, const QString &text, const QString &hint = QString())
{
    auto *b = new QPushButton(text, parent);
    // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would
    // take Enter away from OKBtn, the form's default button.
    b->setAutoDefault(false);
    b->setToolTip(hint);
    return b;
}

}  // namespace

// Runs one rule on a measurement and gives the failure text, empty when all went well. The host
// wrapper lives on the stack just for the call; without a measurement the library gets a null host
// instead of a wrapper around nothing.
QString RunRuleOnZamer(TZamerDBLevel *zamer, const QString &ruleFile, const QString &outFile, const QString &mtdFile,
                       const std::array<double, 3> &freqs, int ruleNo)
{
    TMeasurementRuleHost<TZamerDBLevel> host(zamer);
    return CallRule(zamer ? &host : nullptr, ruleFile, outFile, mtdFile, freqs, ruleNo, rmRun, nullptr);
}

// ---------------------------------------------------------------- the form

TMetodikDlg::TMetodikDlg(QWidget *parent, const QString &rulesDir) : QDialog(parent), rulesDir_(rulesDir)
{
    // Run works from its own copy of the rules folder, while the form's rule commands use
    // rulesDir_. Both have to name the same folder, or the editor and a run would use different
    // rule files.
    Run.RulesFolder = rulesDir;
    setWindowTitle(QStringLiteral("Методика диагностики агрегата"));
    auto *top = new QVBoxLayout(this);
    auto *names = new QFormLayout;
    EditName = new QLineEdit(this);
    EditFile = new QLineEdit(this);
    // QLineEdit applies the limit to setText as well, so a longer base name is shown cut to 8
    // characters. The field does not decide where the method is written: SaveMetodik uses
    // Run.MtdFile.
    EditFile->setMaxLength(8);
    names->addRow(QStringLiteral("Наименование методики"), EditName);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(EditFile);
    fileRow->addWidget(new QLabel(QStringLiteral(".mtd"), this));
    fileRow->addStretch();
    names->addRow(QStringLiteral("Файл методики"), fileRow);
    top->addLayout(names);
    // textEdited comes from typing and not from setText, so a name that FromMetodik fills in does
    // not count as a change.
    connect(EditName, &QLineEdit::textEdited, this, [this] { Modified = true; });
    Pages = new QTabWidget(this);
    top->addWidget(Pages);
    BuildRulesPage();
    BuildParametersPage();
    BuildRequirementsPage();
    top->addLayout(BuildButtonRow());

    // The three pages must be built by now, because FromMetodik sets controls on all of them.
    FromMetodik(FormDefaults());
    LoadGeneralRules();
    Pages->setCurrentIndex(0);
    if (ListBox1->count())
        ListBox1->setCurrentRow(0);
    // Needed once by hand: the shaft count and mode set above send their signals only when they
    // differ from what the boxes already showed, and without a signal the shaft rows would have no
    // captions.
    ShowShaftRows();
    // Comes after the whole setup, so a new form starts unchanged. DebugSelectedRule would
    // otherwise insist on saving before the user has edited anything.
    Modified = false;
    resize(900, 620);
}

// The page "Правила": the shared and the method's rule lists, the rule commands, and the
// point panel of the selected method rule.
void TMetodikDlg::BuildRulesPage()
{
    auto *rules = new QWidget;
    auto *rl = new QGridLayout(rules);
    ListBox1 = new QListWidget(rules);
    ListBox2 = new QListWidget(rules);
    // Rules are dragged between the lists and within the method list; the drops are handled here
    // (eventFilter), so the lists themselves never add or remove items on a drop.
    for (QListWidget *list : {ListBox1, ListBox2}) {
        list->setDragEnabled(true);
        list->setAcceptDrops(true);
        list->viewport()->setAcceptDrops(true);
        list->setDragDropMode(QAbstractItemView::DragDrop);
        list->setDefaultDropAction(Qt::CopyAction);
        // Drag and drop events of an item view arrive at its viewport, so the filter sits there
        // and not on the list. eventFilter reads both ListBox1 and ListBox2, so both must exist
        // before the first filter is installed.
        list->viewport()->installEventFilter(this);
    }
    rl->addWidget(new QLabel(QStringLiteral("Общий список правил"), rules), 0, 0);
    rl->addWidget(new QLabel(QStringLiteral("Список правил агрегата"), rules), 0, 2);
    rl->addWidget(ListBox1, 1, 0);
    rl->addWidget(ListBox2, 1, 2);
    auto *move = new QVBoxLayout;
    ButtonAllRight = FormButton(this, QStringLiteral(">>"), QStringLiteral("Все вправо"));
    ButtonOneRight = FormButton(this, QStringLiteral(">"), QStringLiteral("Один вправо"));
    ButtonOneLeft = FormButton(this, QStringLiteral("<"), QStringLiteral("Один влево"));
    ButtonAllLeft = FormButton(this, QStringLiteral("<<"), QStringLiteral("Все влево"));
    move->addStretch();
    for (auto *b : {ButtonAllRight, ButtonOneRight, ButtonOneLeft, ButtonAllLeft})
        move->addWidget(b);
    move->addStretch();
    rl->addLayout(move, 1, 1);
    connect(ButtonAllRight, &QPushButton::clicked, this, &TMetodikDlg::AddAllRules);
    connect(ButtonOneRight, &QPushButton::clicked, this, &TMetodikDlg::AddSelectedRule);
    connect(ButtonOneLeft, &QPushButton::clicked, this, &TMetodikDlg::RemoveSelectedRule);
    connect(ButtonAllLeft, &QPushButton::clicked, this, &TMetodikDlg::RemoveAllRules);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &TMetodikDlg::EditSelectedRule);
    connect(ListBox2, &QListWidget::itemDoubleClicked, this, &TMetodikDlg::DebugSelectedRule);
    auto *ruleButtons = new QGridLayout;
    ButtonNew = FormButton(this, QStringLiteral("Новое правило"));
    ButtonEdit = FormButton(this, QStringLiteral("Корректировать правило"));
    ButtonDel = FormButton(this, QStringLiteral("Удалить правило"));
    ButtonRename = FormButton(this, QStringLiteral("Исправить наименование правила"));
    ruleButtons->addWidget(ButtonNew, 0, 0);
    ruleButtons->addWidget(ButtonEdit, 0, 1);
    ruleButtons->addWidget(ButtonDel, 1, 0);
    ruleButtons->addWidget(ButtonRename, 1, 1);
    rl->addLayout(ruleButtons, 2, 0);
    connect(ButtonNew, &QPushButton::clicked, this, &TMetodikDlg::NewRule);
    connect(ButtonEdit, &QPushButton::clicked, this, &TMetodikDlg::EditSelectedRule);
    connect(ButtonDel, &QPushButton::clicked, this, &TMetodikDlg::DeleteSelectedRule);
    connect(ButtonRename, &QPushButton::clicked, this, &TMetodikDlg::RenameSelectedRule);
    auto *under = new QVBoxLayout;
    auto *debug = new QHBoxLayout;
    ButtonRun = FormButton(this, QStringLiteral("Отладка"), QStringLiteral("Проверка правила"));
    CheckSort = new QCheckBox(QStringLiteral("Сортировка"), rules);
    debug->addWidget(ButtonRun);
    debug->addWidget(CheckSort);
    debug->addStretch();
    under->addLayout(debug);
    connect(ButtonRun, &QPushButton::clicked, this, &TMetodikDlg::DebugSelectedRule);
    // Ticking sorts the method at once. Unticking leaves the rules in the order they have now; the
    // order from before the sort is not kept.
    connect(CheckSort, &QCheckBox::toggled, this, [this] {
        SortMethodList();
        Changed();
    });
    // The point panel: the machine point for each point of the selected method rule.
    auto *points = new QGroupBox(rules);
    auto *pl = new QGridLayout(points);
    pl->addWidget(new QLabel(QStringLiteral("Точки"), points), 0, 0, 1, 2);
    pl->addWidget(new QLabel(QStringLiteral("правила"), points), 1, 0);
    pl->addWidget(new QLabel(QStringLiteral("агрегата"), points), 1, 1);
    for (int k = 0; k < 4; ++k) {
        // 14 points until a passport gives the machine's own count.
        EditPoint[k] = ISpin(points, 0, 14);
        LabelPoint[k] = new QLabel(QStringLiteral("%1 - ").arg(k + 1), points);
        pl->addWidget(LabelPoint[k], k + 2, 0, Qt::AlignRight);
        pl->addWidget(EditPoint[k], k + 2, 1);
        // The signal also comes when the code fills the boxes; loadingPanel_ tells StorePoint to
        // ignore those.
        connect(EditPoint[k], &QSpinBox::valueChanged, this, [this, k] { StorePoint(k); });
    }
    LabelMarka = new QLabel(QStringLiteral("Марка\nподшипника"), points);
    pl->addWidget(LabelMarka, 0, 2, 2, 1);
    ComboMarka = new QComboBox(points);
    // Entry 0 stands for a missing or unknown brand; ShowPointPanel falls back to it when a rule's
    // brand is not in the list. It must stay first, with the catalogue's brands after it.
    ComboMarka->addItem(QStringLiteral("не определена"));
    TPodshRows brands;
    // Brands are cut to MarkaMaxLength here just as StoreMarka cuts them, so a stored brand
    // matches its entry again. An unreadable catalogue leaves the box with entry 0 alone and the
    // editor usable.
    if (LoadPodshGrid(brands)) {
        for (const QStringList &row : brands)
            if (!row.isEmpty() && !row.first().trimmed().isEmpty())
                ComboMarka->addItem(row.first().trimmed().left(MarkaMaxLength));
    } else {
        ProgramLog().info("method editor: the bearing catalogue gives no brands");
    }
    ComboMarka->setCurrentIndex(0);
    pl->addWidget(ComboMarka, 2, 2);
    pl->setColumnStretch(3, 1);
    // activated comes from a choice by the user, not from setCurrentIndex, so showing another
    // rule's brand does not write it back.
    connect(ComboMarka, &QComboBox::activated, this, &TMetodikDlg::StoreMarka);
    under->addWidget(points);
    rl->addLayout(under, 2, 2, 2, 1);
    // The signal also fires in the middle of list changes such as clear, when the row and method_
    // may not match yet. ShowPointPanel therefore checks the row against the size of method_
    // before it reads a rule.
    connect(ListBox2, &QListWidget::currentRowChanged, this, &TMetodikDlg::ShowPointPanel);
    Pages->addTab(rules, QStringLiteral("Правила"));
}

// The page "Параметры": the shafts and their speed ranges, the harmonic thresholds and the
// primary harmonic rows.
void TMetodikDlg::BuildParametersPage()
{
    auto *params = new QWidget;
    auto *pf = new QFormLayout(params);
    SpinShafts = ISpin(params, 1, 3);
    pf->addRow(QStringLiteral("Количество разнооборотных валов на агрегате -"), SpinShafts);
    ComboFreqMode = new QComboBox(params);
    ComboFreqMode->addItems({QStringLiteral("Использовать значение из паспорта"), QStringLiteral("В диапазоне ±__% от значения из паспорта"),
                             QStringLiteral("В диапазоне частот от __  до __ Гц"), QStringLiteral("Вводится перед диагностикой с клавиатуры")});
    pf->addRow(QStringLiteral("Порядок определения первичных оборотных частот"), ComboFreqMode);
    GroupShafts = new QGroupBox(params);
    ShaftGrid = new QGridLayout(GroupShafts);
    for (int s = 0; s < 3; ++s) {
        SpinFrom[s] = ISpin(GroupShafts, 1, 10000);
        SpinTo[s] = ISpin(GroupShafts, 1, 10000);
        ShaftLabels[s] = new QLabel(GroupShafts);
        ShaftUnits[s] = new QLabel(GroupShafts);
        ShaftGrid->addWidget(ShaftLabels[s], s, 0);
        ShaftGrid->addWidget(SpinFrom[s], s, 1);
        ShaftGrid->addWidget(new QLabel(QStringLiteral("-"), GroupShafts), s, 2);
        ShaftGrid->addWidget(SpinTo[s], s, 3);
        ShaftGrid->addWidget(ShaftUnits[s], s, 4);
    }
    pf->addRow(GroupShafts);
    connect(ComboFreqMode, &QComboBox::currentIndexChanged, this, &TMetodikDlg::ShowShaftRows);
    connect(SpinShafts, &QSpinBox::valueChanged, this, &TMetodikDlg::ShowShaftRows);
    SpinHarmLevel = Spin(params, 0.1, 100, 1, 0.1);
    SpinHarmLevel->setSuffix(QStringLiteral(" % от макс."));
    pf->addRow(QStringLiteral("Гармоника существует,если >="), SpinHarmLevel);
    SpinSync = Spin(params, 0.1, 10, 1, 0.1);
    SpinNonSync = Spin(params, 0.1, 10, 1, 0.1);
    pf->addRow(QStringLiteral("для синхронной  гармоники  N: ±N x dF x"), SpinSync);
    pf->addRow(QStringLiteral("для не синхронной гармоники: ±dF x"), SpinNonSync);
    ListGarm = new QListWidget(params);
    pf->addRow(QStringLiteral("Первичные гармонические составляющие"), ListGarm);
    connect(ListGarm, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        // EditGarmRow works on the current row, so the row that was double-clicked is made current
        // first.
        ListGarm->setCurrentItem(item);
        EditGarmRow();
    });
    ButtonGarmEdit = new QPushButton(QStringLiteral("Исправить"), params);
    ButtonGarmRebuild = new QPushButton(QStringLiteral("Тест"), params);
    ButtonGarmEdit->hide();
    ButtonGarmRebuild->hide();
    connect(ButtonGarmEdit, &QPushButton::clicked, this, &TMetodikDlg::EditGarmRow);
    connect(ButtonGarmRebuild, &QPushButton::clicked, this, [this] {
        try {
            RebuildGarmList();
        } catch (...) {
            LogCaught("method editor: harmonic rows");
        }
    });
    connect(SpinShafts, &QSpinBox::valueChanged, this, &TMetodikDlg::Changed);
    connect(ComboFreqMode, &QComboBox::currentIndexChanged, this, &TMetodikDlg::Changed);
    for (int s = 0; s < 3; ++s)
        for (QSpinBox *b : {SpinFrom[s], SpinTo[s]})
            connect(b, &QSpinBox::valueChanged, this, [this, b] {
                LimitPercent(b);
                Changed();
            });
    for (QDoubleSpinBox *b : {SpinHarmLevel, SpinSync, SpinNonSync})
        connect(b, &QDoubleSpinBox::valueChanged, this, &TMetodikDlg::Changed);
    Pages->addTab(params, QStringLiteral("Параметры"));
}

// The shaft rows of the speed ranges: shown for the range modes, one per shaft of the machine.
void TMetodikDlg::ShowShaftRows()
{
    const int mode = ComboFreqMode->currentIndex();
    // The ranges matter for two modes: 1, a percentage around the passport value, and 2, limits in
    // Hz. The other two modes hide the group, but its values stay in the boxes and ToMetodik still
    // stores them.
    GroupShafts->setVisible(mode == 1 || mode == 2);
    for (int s = 0; s < 3; ++s) {
        ShaftLabels[s]->setText(QStringLiteral("Вал %1").arg(s + 1) + (mode == 1 ? QStringLiteral(" +") : QString()));
        ShaftUnits[s]->setText(mode == 1 ? QStringLiteral("%") : QStringLiteral("Гц"));
        if (mode == 1)
            for (QSpinBox *b : {SpinFrom[s], SpinTo[s]})
                LimitPercent(b);
        // Columns 0 to 4 hold label, lower value, dash, upper value and unit. With a shaft count
        // of 2, rows 0 and 1 show and row 2 is hidden; the hidden row keeps its values.
        for (int c = 0; c < 5; ++c)
            if (auto *item = ShaftGrid->itemAtPosition(s, c); item && item->widget())
                item->widget()->setVisible(s < SpinShafts->value());
    }
}

// The page "Требования": the signal or spectrum minimums and the further signals the method uses.
void TMetodikDlg::BuildRequirementsPage()
{
    auto *req = new QWidget;
    auto *qv = new QVBoxLayout(req);
    auto *minimums = new QGroupBox(QStringLiteral("Минимально необходимые параметры сигналов для диагностики:"), req);
    auto *mg = new QGridLayout(minimums);
    RadioSignal = new QRadioButton(QStringLiteral("временной сигнал или"), minimums);
    RadioSpectr = new QRadioButton(QStringLiteral("спектр имели параметры:"), minimums);
    mg->addWidget(new QLabel(QStringLiteral("Необходимо, чтобы"), minimums), 0, 0);
    mg->addWidget(RadioSignal, 0, 1);
    mg->addWidget(RadioSpectr, 0, 2);
    GroupSign = new QGroupBox(minimums);
    GroupSpectr = new QGroupBox(minimums);
    auto *sf = new QFormLayout(GroupSign);
    auto *pf2 = new QFormLayout(GroupSpectr);
    SpinSigSamples = ISpin(GroupSign, 100, 64000);
    SpinSigSamples->setSingleStep(100);
    SpinSigStep = Spin(GroupSign, 0.000001, 9, 6, 0.00001);
    SpinSigLength = Spin(GroupSign, 0.0001, 99.9999, 4, 0.001);
    SpinSpcFMax = Spin(GroupSpectr, 1, 100000, 0, 100);
    SpinSpcLines = Spin(GroupSpectr, 100, 64000, 2, 100);
    SpinSpcStep = Spin(GroupSpectr, 0.001, 100, 3, 0.01);
    SpinSigStep->setSuffix(QStringLiteral(" с."));
    SpinSigLength->setSuffix(QStringLiteral(" с."));
    SpinSpcFMax->setSuffix(QStringLiteral(" Гц"));
    SpinSpcStep->setSuffix(QStringLiteral(" Гц"));
    sf->addRow(QStringLiteral("Кол-во отсчетов >="), SpinSigSamples);
    sf->addRow(QStringLiteral("Шаг по времени <="), SpinSigStep);
    sf->addRow(QStringLiteral("Длина выборки   >="), SpinSigLength);
    pf2->addRow(QStringLiteral("Макс. частота    >="), SpinSpcFMax);
    pf2->addRow(QStringLiteral("Число линий      >="), SpinSpcLines);
    pf2->addRow(QStringLiteral("Шаг по частоте <="), SpinSpcStep);
    mg->addWidget(GroupSign, 1, 0, 1, 3);
    mg->addWidget(GroupSpectr, 2, 0, 1, 3);
    CheckSync = new QCheckBox(QStringLiteral("Синхронный или синхронизированный сигнал"), minimums);
    mg->addWidget(CheckSync, 3, 0, 1, 3);
    qv->addWidget(minimums);
    auto *further = new QGroupBox(QStringLiteral("Кроме того в диагностике предпологается использовать:"), req);
    auto *fv = new QVBoxLayout(further);
    CheckEnvelope = new QCheckBox(QStringLiteral("Спектр огибающей"), further);
    CheckCepstrum = new QCheckBox(QStringLiteral("Кепстр"), further);
    fv->addWidget(CheckEnvelope);
    GroupEnv = new QGroupBox(further);
    ComboOktav = new QComboBox(GroupEnv);
    ComboOktav->addItems({QStringLiteral("1/3"), QStringLiteral("1/2"), QStringLiteral("1")});
    ComboBand = new QComboBox(GroupEnv);
    LabelBandTo = new QLabel(GroupEnv);
    auto *band = new QHBoxLayout(GroupEnv);
    band->addWidget(new QLabel(QStringLiteral("Фильтр"), GroupEnv));
    band->addWidget(ComboOktav);
    band->addWidget(new QLabel(QStringLiteral("октавы  Полоса частот с"), GroupEnv));
    band->addWidget(ComboBand);
    band->addWidget(new QLabel(QStringLiteral("до"), GroupEnv));
    band->addWidget(LabelBandTo);
    band->addWidget(new QLabel(QStringLiteral("Гц"), GroupEnv));
    band->addStretch();
    fv->addWidget(GroupEnv);
    fv->addWidget(CheckCepstrum);
    qv->addWidget(further);
    // Another filter width has other band edges, so the band list is filled anew and the old band
    // is not carried over.
    connect(ComboOktav, &QComboBox::activated, this, [this] {
        FillBands(QString());
        Changed();
    });
    // The upper edge follows a change of band from any source, while the connection below marks
    // the method as changed just for a choice by the user. This keeps FillBands from looking like
    // an edit.
    connect(ComboBand, &QComboBox::currentIndexChanged, this, [this] {
        LabelBandTo->setText(EnvBandUpper(ComboOktav->currentText(), ComboBand->currentText()));
    });
    connect(ComboBand, &QComboBox::activated, this, &TMetodikDlg::Changed);
    CheckHeader = new QCheckBox(QStringLiteral("Выводить заголовок в отчет"), req);
    CheckName = new QCheckBox(QStringLiteral("Выводить наименование методики в отчет"), req);
    qv->addWidget(CheckHeader);
    qv->addWidget(CheckName);
    qv->addStretch();
    // The two radio buttons share a parent and exclude each other, so one click fires both toggled
    // handlers. The test of on lets just the newly chosen side convert the values.
    connect(RadioSignal, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ShowSignalRequirement();
        Changed();
    });
    connect(RadioSpectr, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ShowSpectrumRequirement();
        Changed();
    });
    connect(CheckEnvelope, &QCheckBox::toggled, this, [this](bool on) {
        GroupEnv->setVisible(on);
        Changed();
    });
    for (QCheckBox *c : {CheckSync, CheckCepstrum, CheckHeader, CheckName})
        connect(c, &QCheckBox::toggled, this, &TMetodikDlg::Changed);
    connect(SpinSigSamples, &QSpinBox::valueChanged, this, [this] { FollowMinimum(0); });
    // FollowMinimum knows the boxes by number: 0 is the sample count, connected above, and 1 to 5
    // are these in this order. Changing the order here means changing its switch too.
    const std::array<QDoubleSpinBox *, 5> minima{SpinSigStep, SpinSigLength, SpinSpcFMax, SpinSpcLines, SpinSpcStep};
    for (int k = 0; k < 5; ++k)
        connect(minima[k], &QDoubleSpinBox::valueChanged, this, [this, k] { FollowMinimum(k + 1); });
    Pages->addTab(req, QStringLiteral("Требования"));
}

// The row of the form's buttons under the pages.
QHBoxLayout *TMetodikDlg::BuildButtonRow()
{
    auto *bottom = new QHBoxLayout;
    OKBtn = new QPushButton(QStringLiteral("Запись"), this);
    OKBtn->setToolTip(QStringLiteral("Записать методику"));
    OKBtn->setDefault(true);
    ButtonLoad = FormButton(this, QStringLiteral("Загрузить"));
    ButtonTest = FormButton(this, QStringLiteral("Тест"), QStringLiteral("Проверка методики"));
    CancelBtn = FormButton(this, QStringLiteral("Закрыть"));
    ButtonHelp = FormButton(this, QStringLiteral("Помощь"));
    bottom->addStretch();
    for (auto *b : {OKBtn, ButtonLoad, ButtonTest, CancelBtn, ButtonHelp})
        bottom->addWidget(b);
    // SaveMetodik gives 1 just when the file was written. A failed check, a refused question or a
    // write error leaves the window open with the entries intact.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        if (SaveMetodik(true) == 1)
            accept();
    });
    connect(ButtonLoad, &QPushButton::clicked, this, &TMetodikDlg::LoadOtherMetodik);
    // Runs the same checks as saving but writes nothing. On an error it still moves the page, the
    // selection and the focus to the place at fault.
    connect(ButtonTest, &QPushButton::clicked, this, [this] {
        if (!Run.Busy && ValidateMetodik(true))
            ShowMsgDlg(QStringLiteral("Методика сформирована правильно."), mtInformation, mbOK);
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonHelp, &QPushButton::clicked, this, [] { ShowHelpContext(kMetodikHelpContext); });
    return bottom;
}

// The values a new method starts from. Fields not set here keep TMetodik's own initial values; the
// shaft ranges become 1-2, 3-4 and 5-6 so that the three rows differ.
TMetodik TMetodikDlg::FormDefaults()
{
    TMetodik m;
    m.FreqFrom = {1, 3, 5};
    m.FreqTo = {2, 4, 6};
    m.Synchronous = false;
    m.ReportHeader = false;
    m.MethodName = false;
    return m;
}

// Works in mode 1 alone. A change to 25 is set to 20, which sends valueChanged once more and then
// stops, since 20 passes the test. ShowShaftRows applies it on a switch of mode too, so a limit of
// 50 Hz becomes 20 % and does not return to 50 when the mode is switched back.
void TMetodikDlg::LimitPercent(QSpinBox *box)
{
    // A percentage band reaches at most 20 % either side of the passport's speed; stepping the box
    // down by its step of 1 ends at 20.
    if (ComboFreqMode->currentIndex() == 1 && box->value() > 20)
        box->setValue(20);
}

// The common slot for controls whose change makes the method differ from its file. FromMetodik and
// ReadPassport hold loading_ while they fill the boxes, so their values do not count as edits.
void TMetodikDlg::Changed()
{
    if (!loading_)
        Modified = true;
}

// Keeps the three minimums of a group in step by recalculating one from the other two. With 1000
// samples at 0.0005 s the length becomes 0.5 s; typing a length of 1 s then gives 1 / 0.0005 =
// 2000 samples. The divisors are spin boxes with a lower bound above zero. The recalculated box
// keeps to its own range, so 100000 samples would become 64000.
void TMetodikDlg::FollowMinimum(int changed)
{
    if (loading_ || converting_)
        return;
    // The minimum set here must not set the one the user typed back (rounding would move it).
    converting_ = true;
    switch (changed) {
    case 0:  // samples
    case 1:  // time step
        SpinSigLength->setValue(SpinSigSamples->value() * SpinSigStep->value());
        break;
    case 2:  // length
        SpinSigSamples->setValue(int(std::lround(SpinSigLength->value() / SpinSigStep->value())));
        break;
    case 3:  // upper frequency
        // For example, 1000 Hz at a step of 0.5 Hz gives 2000 lines. Typing 1600 lines afterwards
        // goes through the default branch and gives 1600 x 0.5 = 800 Hz.
        SpinSpcLines->setValue(double(std::lround(SpinSpcFMax->value() / SpinSpcStep->value())));
        break;
    default:  // lines or frequency step
        SpinSpcFMax->setValue(SpinSpcLines->value() * SpinSpcStep->value());
        break;
    }
    converting_ = false;
    Changed();
}

// Shows the signal boxes and converts the spectrum minimums into them: 400 lines give 400 x 2.56 =
// 1024 samples, 1000 Hz gives a step of 1 / 1000 = 0.001 s, and the length is 1.024 s. While
// loading only the visibility changes, because a method brings its own values for both groups.
void TMetodikDlg::ShowSignalRequirement()
{
    GroupSign->setVisible(true);
    GroupSpectr->setVisible(false);
    if (loading_)
        return;
    converting_ = true;
    SpinSigSamples->setValue(int(std::lround(SpinSpcLines->value() * 2.56)));
    SpinSigStep->setValue(1 / SpinSpcFMax->value());
    // Taken from the boxes and not from the raw results, so the length fits the sample count and
    // step after rounding and limiting.
    SpinSigLength->setValue(SpinSigSamples->value() * SpinSigStep->value());
    converting_ = false;
}

// The way back from ShowSignalRequirement: 0.001 s gives 1000 Hz, 1024 samples give 1024 / 2.56 =
// 400 lines, and the step is 1000 / 400 = 2.5 Hz. converting_ keeps FollowMinimum from
// recalculating a box halfway through the three assignments.
void TMetodikDlg::ShowSpectrumRequirement()
{
    GroupSpectr->setVisible(true);
    GroupSign->setVisible(false);
    if (loading_)
        return;
    converting_ = true;
    SpinSpcFMax->setValue(1 / SpinSigStep->value());
    SpinSpcLines->setValue(double(std::lround(SpinSigSamples->value() / 2.56)));
    // Must come last, since it divides the two boxes set just above. The line count is at least
    // 100 by its range, so the divisor is not zero.
    SpinSpcStep->setValue(SpinSpcFMax->value() / SpinSpcLines->value());
    converting_ = false;
}

TMetodikDlg::~TMetodikDlg() = default;

namespace {

// Compares without regard to case and by the rules of the user's locale. Names that differ only in
// case count as equal, and a stable sort leaves them in their present order.
bool NameBefore(const TRulesInfo &a, const TRulesInfo &b)
{
    return QString::localeAwareCompare(a.Name.toLower(), b.Name.toLower()) < 0;
}

// Puts the rules in name order (equal names keep theirs); the answer is where the rule that stood
// at selected stands now (-1 for none).
int SortRulesByName(std::vector<TRulesInfo> &rules, int selected)
{
    // Sorts row numbers instead of the rules, so the selected row can be found again even among
    // equal names. For C, A, B with row 0 selected the order becomes 1, 2, 0, and the answer is 2,
    // the new place of C.
    std::vector<int> order(rules.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = int(k);
    std::stable_sort(order.begin(), order.end(), [&rules](int a, int b) { return NameBefore(rules[std::size_t(a)], rules[std::size_t(b)]); });
    std::vector<TRulesInfo> sorted;
    sorted.reserve(rules.size());
    int now = -1;
    for (std::size_t k = 0; k < order.size(); ++k) {
        // A row number occurs once in order, so a rule is moved out just once. The moved-from
        // vector is replaced as a whole below.
        sorted.push_back(std::move(rules[std::size_t(order[k])]));
        if (order[k] == selected)
            now = int(k);
    }
    rules = std::move(sorted);
    return now;
}

}  // namespace

// Reads the rules folder and sorts before filling the list, which makes row k of ListBox1 stand
// for general_[k]. No row is selected afterwards; the caller does that.
void TMetodikDlg::LoadGeneralRules()
{
    general_ = ListRuleFiles(rulesDir_);
    std::stable_sort(general_.begin(), general_.end(), NameBefore);
    ListBox1->clear();
    for (const TRulesInfo &r : general_)
        ListBox1->addItem(r.Name);
}

void TMetodikDlg::SortGeneralList(int select)
{
    // The general list stays in name order; select is the index of the rule to select after.
    const int now = SortRulesByName(general_, select);
    // The items stay where they are and just get new texts. The caller must already have brought
    // the list to as many items as general_ has rules, as NewRule does by adding its item first.
    for (int k = 0; k < ListBox1->count(); ++k)
        ListBox1->item(k)->setText(general_[std::size_t(k)].Name);
    ListBox1->setCurrentRow(now);
}

void TMetodikDlg::FillBands(const QString &from)
{
    ComboBand->clear();
    const QStringList &edges = EnvBandEdges(ComboOktav->currentText());
    // A list of n edges gives n - 1 bands: an edge is offered as a lower limit and the last one
    // serves as an upper limit alone.
    for (int k = 0; k + 1 < edges.size(); ++k)
        ComboBand->addItem(edges[k]);
    // The band is looked up padded on the left to 4 characters, so 500 is searched as a blank
    // followed by 500. A band not found under this filter width falls back to the first one.
    const int i = ComboBand->findText(from.trimmed().rightJustified(4, QLatin1Char(' ')));
    ComboBand->setCurrentIndex(i >= 0 ? i : 0);
    // Set directly as well, since setCurrentIndex sends no signal when that index is already
    // current.
    LabelBandTo->setText(EnvBandUpper(ComboOktav->currentText(), ComboBand->currentText()));
}

// Takes a snapshot of the form without changing it. Hidden controls are read too, so the values of
// the unused group and of shafts beyond the count are kept. The rules come from method_, not from
// the list texts, and the file name is not part of the result.
TMetodik TMetodikDlg::ToMetodik() const
{
    TMetodik m;
    m.Name = EditName->text().trimmed();
    m.Rules = method_;
    m.ShaftCount = SpinShafts->value();
    m.FreqMode = ComboFreqMode->currentIndex();
    for (int s = 0; s < 3; ++s) {
        m.FreqFrom[s] = SpinFrom[s]->value();
        m.FreqTo[s] = SpinTo[s]->value();
    }
    m.HarmLevel = SpinHarmLevel->value();
    m.SyncRange = SpinSync->value();
    m.NonSyncRange = SpinNonSync->value();
    for (int i = 0; i < ListGarm->count(); ++i)
        m.Harmonics << ListGarm->item(i)->text();
    m.NeedTimeSignal = RadioSignal->isChecked();
    m.SigSamples = SpinSigSamples->value();
    m.SigStep = SpinSigStep->value();
    m.SigLength = SpinSigLength->value();
    m.SpcFMax = SpinSpcFMax->value();
    m.SpcLines = SpinSpcLines->value();
    m.SpcStep = SpinSpcStep->value();
    m.Synchronous = CheckSync->isChecked();
    m.Envelope = CheckEnvelope->isChecked();
    m.EnvFilter = ComboOktav->currentText();
    m.EnvFrom = ComboBand->currentText().trimmed();
    m.Cepstrum = CheckCepstrum->isChecked();
    m.ReportHeader = CheckHeader->isChecked();
    m.MethodName = CheckName->isChecked();
    return m;
}

void TMetodikDlg::FromMetodik(const TMetodik &m)
{
    // The old state is restored at the end instead of false, so a caller that is itself loading
    // stays so.
    const bool wasLoading = loading_;
    loading_ = true;
    EditName->setText(m.Name);
    // Replaced before ListBox2 is touched, because clearing and selecting call ShowPointPanel,
    // which reads method_.
    method_ = m.Rules;
    ListBox2->clear();
    for (const TRulesInfo &r : method_)
        ListBox2->addItem(r.Name);
    SpinShafts->setValue(m.ShaftCount);
    // The mode must be set before the ranges. If the form stood in percentage mode and the new
    // method uses Hz limits, a limit of 50 would otherwise be cut to 20 by LimitPercent. A mode
    // outside 0..3 goes to the nearer end.
    ComboFreqMode->setCurrentIndex(std::clamp(m.FreqMode, 0, 3));
    for (int s = 0; s < 3; ++s) {
        SpinFrom[s]->setValue(m.FreqFrom[s]);
        SpinTo[s]->setValue(m.FreqTo[s]);
    }
    SpinHarmLevel->setValue(m.HarmLevel);
    SpinSync->setValue(m.SyncRange);
    SpinNonSync->setValue(m.NonSyncRange);
    ListGarm->clear();
    ListGarm->addItems(m.Harmonics);
    (m.NeedTimeSignal ? RadioSignal : RadioSpectr)->setChecked(true);
    // With loading_ set, neither the radio buttons nor FollowMinimum recalculates anything, so the
    // stored minimums are not adjusted to each other.
    SpinSigSamples->setValue(m.SigSamples);
    SpinSigStep->setValue(m.SigStep);
    SpinSigLength->setValue(m.SigLength);
    SpinSpcFMax->setValue(m.SpcFMax);
    SpinSpcLines->setValue(m.SpcLines);
    SpinSpcStep->setValue(m.SpcStep);
    CheckSync->setChecked(m.Synchronous);
    CheckEnvelope->setChecked(m.Envelope);
    // The filter comes before its bands, because FillBands takes the edges from the text of
    // ComboOktav. An unknown filter becomes the first entry.
    ComboOktav->setCurrentIndex(std::max(0, ComboOktav->findText(m.EnvFilter)));
    FillBands(m.EnvFrom);
    CheckCepstrum->setChecked(m.Cepstrum);
    CheckHeader->setChecked(m.ReportHeader);
    CheckName->setChecked(m.MethodName);
    // Set directly, because toggled does not fire when a button already has the wanted state.
    GroupSign->setVisible(m.NeedTimeSignal);
    GroupSpectr->setVisible(!m.NeedTimeSignal);
    GroupEnv->setVisible(m.Envelope);
    if (ListBox2->count())
        ListBox2->setCurrentRow(0);
    // Also needed for a method without rules: no row gets selected then, and this call is what
    // disables the point boxes.
    ShowPointPanel();
    loading_ = wasLoading;
}

// Takes the number of measuring points and the shaft count from the machine's passport. An empty
// path leaves the point count at 0 and the boxes as they are; a passport that cannot be read is
// logged and does not stop the editor.
void TMetodikDlg::ReadPassport(const QString &pspFile)
{
    Run.PointCount = 0;
    if (pspFile.isEmpty())
        return;
    try {
        TPspDBLevel psp(nullptr, pspFile);
        Run.PointCount = psp.GetPointCount();
        // The passport's shaft count (item 10, one shaft when it has none), not the number of
        // speeds item 3 happens to hold.
        const QByteArray item = psp.ReadParam(10);
        const bool wasLoading = loading_;
        loading_ = true;
        // The byte is read as unsigned, and the spin box limits it to 1..3: a stored 0 shows as 1
        // and a stored 5 as 3.
        SpinShafts->setValue(item.isEmpty() ? 1 : std::uint8_t(item[0]));
        loading_ = wasLoading;
    } catch (...) {
        LogCaught("method editor: passport");
    }
    // A narrower range is no change of the method: the point map is stored when the user sets a point.
    loadingPanel_ = true;
    // With 6 points, a box showing 9 drops to 6 while the rule's PointMap keeps 9 until the user
    // sets that box. Without points the maximum is 1, so the box can still be set.
    for (auto *e : EditPoint)
        e->setMaximum(std::max(Run.PointCount, 1));
    loadingPanel_ = false;
}

// Makes the measurement the one the rules work on and reads the passport of its machine unit,
// found at level 7. This sets SpinShafts, so a caller must call ToMetodik after this if it needs
// the passport's shaft count.
void TMetodikDlg::SetHost(TZamerDBLevel *zamer)
{
    Run.Host = zamer;
    if (auto *a = zamer ? dynamic_cast<TAgregatDBLevel *>(zamer->GetAncestor(7)) : nullptr; a && a->Passport)
        ReadPassport(a->Passport->DiskPath());
}

// Fills the form from a method file and marks it as unchanged. Run.MtdFile is not touched, so a
// later save still goes to the editor's own file. The shown name ends at the first dot:
// pump.v2.mtd shows as pump.
bool TMetodikDlg::LoadMetodik(const QString &path)
{
    // The method's own order: sorting is off after reading.
    {
        const QSignalBlocker block(CheckSort);
        CheckSort->setChecked(false);
    }
    FromMetodik(ReadMetodikFile(path, rulesDir_));
    EditFile->setText(QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0));
    Modified = false;
    return true;
}

void TMetodikDlg::ShowPointPanel()
{
    const int i = ListBox2->currentRow();
    // Without a valid row the panel is disabled but keeps its last contents.
    const bool has = i >= 0 && i < int(method_.size());
    for (QSpinBox *e : EditPoint)
        e->setEnabled(has);
    ComboMarka->setEnabled(has);
    if (!has)
        return;
    const TRulesInfo &r = method_[std::size_t(i)];
    // Setting the boxes fires StorePoint for the row being shown. A mapped point above the box's
    // maximum would be stored back cut to that maximum if this flag were not set.
    loadingPanel_ = true;
    for (int k = 0; k < 4; ++k) {
        // The first box stays visible whatever the count; a rule with 2 points shows boxes 1 and
        // 2.
        const bool shown = k == 0 || r.PointCount > k;
        EditPoint[k]->setVisible(shown);
        LabelPoint[k]->setVisible(shown);
        EditPoint[k]->setValue(r.PointMap[k]);
    }
    // A bearing rule (one point) names its bearing's brand.
    const bool bearing = r.PointCount == 1;
    ComboMarka->setVisible(bearing);
    LabelMarka->setVisible(bearing);
    // A brand missing from the catalogue shows entry 0, but the rule keeps its stored brand until
    // the user picks another.
    int brand = 0;
    for (int e = 0; e < ComboMarka->count(); ++e)
        if (ComboMarka->itemText(e).trimmed() == r.Marka.trimmed()) {
            brand = e;
            break;
        }
    ComboMarka->setCurrentIndex(brand);
    loadingPanel_ = false;
}

// Writes box k into the selected rule of method_ as one byte. Changes made by the code and calls
// without a valid row are ignored.
void TMetodikDlg::StorePoint(int k)
{
    const int i = ListBox2->currentRow();
    if (loadingPanel_ || i < 0 || i >= int(method_.size()))
        return;
    method_[std::size_t(i)].PointMap[k] = std::uint8_t(EditPoint[k]->value());
    Modified = true;
}

void TMetodikDlg::StoreMarka()
{
    const int i = ListBox2->currentRow();
    if (loadingPanel_ || i < 0 || i >= int(method_.size()))
        return;
    method_[std::size_t(i)].Marka = ComboMarka->currentText().left(MarkaMaxLength);
    Modified = true;
}

// Opens one rule for editing or for reading its variables. Rules let the program handle events
// while they work, so clicks can arrive in between; Run.Busy makes the commands that check it
// return, which keeps a second rule from being opened inside the first. False means refused or
// busy. The failure text is dropped here, as CallRule has logged the cause.
bool TMetodikDlg::WithRule(const QString &fileName, TZamerDBLevel *host, int mode, TVarList *vars, int ruleNo)
{
    if (Run.Busy)
        return false;
    Run.Busy = true;
    TMeasurementRuleHost<TZamerDBLevel> ruleHost(host);
    bool accepted = false;
    CallRule(host ? &ruleHost : nullptr, rulesDir_ + QLatin1Char('/') + fileName, Run.OutFile, Run.MtdFile, Run.ShaftFreq, ruleNo, mode, vars,
             &accepted);
    Run.Busy = false;
    return accepted;
}

namespace {

// The harmonic row name of a rule variable, or empty when the method gives it no frequency: the
// variables the rule assigns itself, the shaft rotation frequency, numbers and the names of the
// rule's points and number.
QString GarmRowName(const QString &name, const TVar *v)
{
    static const QStringList skipped = {QStringLiteral("ТОЧКА1"), QStringLiteral("ТОЧКА2"), QStringLiteral("ТОЧКА3"),
        QStringLiteral("ТОЧКА4"), QStringLiteral("N1"), QStringLiteral("N2"), QStringLiteral("N3"), QStringLiteral("N4"),
        QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("n3"), QStringLiteral("n4"), QStringLiteral("ПРАВИЛО")};
    if (!v || v->Defined || name == QLatin1String("_") || skipped.contains(name))
        return {};
    if (v->Kind == vkGarm && v->Garm.GarmKind == gkRotational)
        return {};
    bool number = false;
    // The comma is read as a decimal point, so 2,5 counts as a number just like 2.5.
    QString(name.trimmed()).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&number);
    if (number)
        return {};
    // A harmonic gets a name made of 1, its short name and its shaft: short name X on shaft 2
    // gives 1X2. A shaft number below 1 is taken as 1. Other variables keep their own name.
    return v->Kind == vkGarm
        ? QStringLiteral("1") + GarmShortName(v->Garm.GarmKind).trimmed() + QString::number(std::max(1, v->Garm.Shaft))
        : name;
}

// The part before the first dash identifies a row, so 1X2 finds its row whether or not a frequency
// follows. Gives -1 when there is none.
int FindGarmRow(const QListWidget *list, const QString &rowName)
{
    for (int r = 0; r < list->count(); ++r)
        if (list->item(r)->text().section(QLatin1Char('-'), 0, 0) == rowName)
            return r;
    return -1;
}

}  // namespace

// Adds a row for each variable that needs a frequency and has no row yet. The row ends in a bare
// dash, which CheckGarmRows takes as a frequency still to be entered. Existing rows and their
// frequencies are left alone.
void TMetodikDlg::HarmonicsToList(const TVarList &vars)
{
    for (int i = 0; i < vars.Count(); ++i) {
        const QString row = GarmRowName(vars.Names(i), vars.Objects(i));
        if (!row.isEmpty() && FindGarmRow(ListGarm, row) < 0)
            ListGarm->addItem(row + QLatin1Char('-'));
    }
}

// Brings the harmonic rows in line with the method's rules while keeping the frequencies already
// entered: it marks the rows in use, removes the others and then adds what is missing. Call it
// while Run.Busy is false; WithRule would refuse otherwise, vars would stay empty and rows in use
// would be removed.
void TMetodikDlg::RebuildGarmList()
{
    std::vector<char> marked(std::size_t(ListGarm->count()), 0);
    bool missing = false;
    for (const TRulesInfo &r : method_) {
        TVarList vars;
        WithRule(r.FileName, nullptr, rmVars, &vars);
        for (int i = 0; i < vars.Count(); ++i) {
            const QString name = GarmRowName(vars.Names(i), vars.Objects(i));
            if (name.isEmpty())
                continue;
            if (const int row = FindGarmRow(ListGarm, name); row >= 0)
                marked[std::size_t(row)] = 1;
            else
                missing = true;
        }
    }
    // Goes from the bottom up, so a removal does not shift the rows still to be checked against
    // marked.
    for (int row = ListGarm->count() - 1; row >= 0; --row)
        if (!marked[std::size_t(row)] || ListGarm->item(row)->text().isEmpty())
            delete ListGarm->takeItem(row);
    // The rules are read a second time just when a name had no row. Adding during the first pass
    // would have given the list more rows than marked has entries.
    if (missing)
        for (const TRulesInfo &r : method_) {
            TVarList vars;
            WithRule(r.FileName, nullptr, rmVars, &vars);
            HarmonicsToList(vars);
        }
    if (ListGarm->count())
        ListGarm->setCurrentRow(0);
}

void TMetodikDlg::EditGarmRow()
{
    QListWidgetItem *item = ListGarm->currentItem();
    if (!item)
        return;
    TInpGarmDlg dlg(this);
    dlg.SetRow(item->text(), SpinShafts->value());
    if (ExecModal(dlg) != QDialog::Accepted)
        return;
    item->setText(dlg.RowText());
    ListGarm->setCurrentItem(item);
    Modified = true;
}

// Looks for a row without a frequency and leaves it selected for the user. In 1X1- the first dash
// is the last character, so the row fails; 1X1-25 passes. An empty row fails as well, since the
// search gives -1 and its length less one is also -1. When all rows pass, the old selection
// returns.
bool TMetodikDlg::CheckGarmRows()
{
    const int selected = ListGarm->currentRow();
    for (int r = 0; r < ListGarm->count(); ++r) {
        ListGarm->setCurrentRow(r);
        const QString text = ListGarm->item(r)->text();
        if (text.indexOf(QLatin1Char('-')) == text.size() - 1)
            return false;
    }
    ListGarm->setCurrentRow(selected);
    return true;
}

int TMetodikDlg::AskShaftFreqs(std::array<double, 3> &freqs, int count)
{
    TCursorPause pause;
    // The leading :: picks the free function from the dialogs; without it the member would call
    // itself.
    return ::AskShaftFreqs(freqs, count);
}

void TMetodikDlg::AddSelectedRule()
{
    const int g = ListBox1->currentRow();
    if (Run.Busy || g < 0 || g >= int(general_.size()))
        return;
    // A copy, so the points and the brand set for this method do not touch the shared list. Points
    // 1 to 4 are the starting map. The same rule may be added more than once, each entry with its
    // own points.
    TRulesInfo r = general_[g];
    r.PointMap = {1, 2, 3, 4};
    r.Marka.clear();
    method_.push_back(r);
    ListBox2->addItem(r.Name);
    TVarList vars;
    WithRule(r.FileName, nullptr, rmVars, &vars);
    HarmonicsToList(vars);
    SortMethodList();
    // The last entry of that name: where the new one stands, also in a sorted list.
    int last = ListBox2->count() - 1;
    // Searches from the end, because equal names may occur. Adding B to the sorted A, B, C gives
    // A, B, B, C, and the stable sort puts the new one second, so row 2 is selected.
    while (last > 0 && ListBox2->item(last)->text() != ListBox1->item(g)->text())
        --last;
    ListBox2->setCurrentRow(last);
    ShowPointPanel();
    Modified = true;
}

void TMetodikDlg::AddAllRules()
{
    const int g = ListBox1->currentRow();
    if (Run.Busy)
        return;
    for (int k = 0; k < ListBox1->count(); ++k) {
        // AddSelectedRule takes the current row of ListBox1, so the selection walks through the
        // list and is put back afterwards. Rules already in the method are added again.
        ListBox1->setCurrentRow(k);
        AddSelectedRule();
    }
    ListBox1->setCurrentRow(g);
}

void TMetodikDlg::RemoveAllRules()
{
    // The harmonic rows stay, and so does the changed mark.
    if (Run.Busy)
        return;
    method_.clear();
    ListBox2->clear();
    ShowPointPanel();
}

void TMetodikDlg::RemoveSelectedRule()
{
    const int i = ListBox2->currentRow();
    if (Run.Busy || i < 0 || i >= int(method_.size()))
        return;
    method_.erase(method_.begin() + i);
    delete ListBox2->takeItem(i);
    // Drops the harmonic rows that no remaining rule uses. Rows shared with another rule stay,
    // with their frequencies.
    RebuildGarmList();
    // Selects the rule that moved up into the gap, or the last one: after removing row 3 of rows 0
    // to 3, row 2. An emptied list gives -1, no selection.
    ListBox2->setCurrentRow(std::min(i, ListBox2->count() - 1));
    Modified = true;
}

// Target is the row the rule has after the move: moving row 0 of A, B, C to 2 gives B, C, A. A
// target outside the list or equal to the present row does nothing. With sorting on,
// SortMethodList puts the name order back.
void TMetodikDlg::MoveSelectedRuleTo(int target)
{
    const int i = ListBox2->currentRow();
    if (Run.Busy || i < 0 || i >= int(method_.size()) || target < 0 || target == i || target >= int(method_.size()))
        return;
    TRulesInfo r = method_[std::size_t(i)];
    method_.erase(method_.begin() + i);
    method_.insert(method_.begin() + target, r);
    ListBox2->insertItem(target, ListBox2->takeItem(i));
    ListBox2->setCurrentRow(target);
    SortMethodList();
    ShowPointPanel();
    Modified = true;
}

void TMetodikDlg::SortMethodList()
{
    if (!CheckSort->isChecked() || method_.size() < 2)
        return;
    const int selected = ListBox2->currentRow();
    const int now = SortRulesByName(method_, selected);
    // The signal is held back while texts and selection change, and the panel is refreshed once
    // afterwards by the direct call.
    const QSignalBlocker block(ListBox2);
    for (int k = 0; k < ListBox2->count(); ++k)
        ListBox2->item(k)->setText(method_[std::size_t(k)].Name);
    ListBox2->setCurrentRow(now);
    ShowPointPanel();
}

int TMetodikDlg::DropRowAt(const QListWidget *list, QPoint pos)
{
    // The row under the drop point: its height in rows below the top visible row.
    if (!list->count())
        return -1;
    // Takes the height of the first row for all rows. With rows of 20 pixels and row 3 on top, a
    // drop at y = 45 gives 45 / 20 + 3 = 5. Below the last row the answer can exceed the list,
    // which MoveSelectedRuleTo ignores.
    const int height = std::max(1, list->visualItemRect(list->item(0)).height());
    const QModelIndex topIndex = list->indexAt(QPoint(1, 1));
    const int topRow = topIndex.isValid() ? topIndex.row() : 0;
    return std::max(0, pos.y() / height + topRow);
}

// Three drags are allowed: general to method adds, method to general removes, and within the
// method list reorders. Drags from another widget or program match neither list and are refused.
bool TMetodikDlg::AcceptsDrop(const QListWidget *target, const QObject *source) const
{
    return (target == ListBox1 && source == ListBox2) || (target == ListBox2 && (source == ListBox1 || source == ListBox2));
}

// Acts on the current rows of the lists and does not read the dragged data. The drop point matters
// just for reordering; an added rule goes to the end or to its sorted place. True means the drop
// was of an allowed kind, even if the command then did nothing.
bool TMetodikDlg::DropOn(QListWidget *target, QObject *source, QPoint pos)
{
    if (!AcceptsDrop(target, source))
        return false;
    if (target == ListBox1)
        RemoveSelectedRule();
    else if (source == ListBox1)
        AddSelectedRule();
    else
        MoveSelectedRuleTo(DropRowAt(ListBox2, pos));
    return true;
}

bool TMetodikDlg::eventFilter(QObject *watched, QEvent *event)
{
    QListWidget *target = watched == ListBox1->viewport() ? ListBox1 : watched == ListBox2->viewport() ? ListBox2 : nullptr;
    if (!target)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // In Qt the drag enter and drag move events derive from QDropEvent, so one cast serves
        // both. Returning true keeps the list's own drop handling from running.
        auto *e = static_cast<QDropEvent *>(event);
        if (AcceptsDrop(target, e->source())) {
            // A copy, so the list the drag started from removes nothing itself.
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            e->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto *e = static_cast<QDropEvent *>(event);
        if (DropOn(target, e->source(), e->position().toPoint())) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            e->ignore();
        }
        return true;
    }
    default:
        return QDialog::eventFilter(watched, event);
    }
}

void TMetodikDlg::LoadOtherMetodik()
{
    if (Run.Busy)
        return;
    QString dir = QFileInfo(Run.MtdFile).absolutePath();
    if (Run.Host)
        if (auto *a = dynamic_cast<TAgregatDBLevel *>(Run.Host->GetAncestor(7)))
            dir = a->DiskPath();
    // The current directory is saved and put back after the file dialog, whether a file was chosen
    // or not, so browsing does not affect relative paths elsewhere.
    const QString current = QDir::currentPath();
    QFileDialog open(this, QStringLiteral("Загрузить методику"), dir, QStringLiteral("Файлы методики (*.mtd *.MTD)"));
    open.setObjectName(QStringLiteral("OpenDialog1"));
    open.setFileMode(QFileDialog::ExistingFile);
    open.setAcceptMode(QFileDialog::AcceptOpen);
    open.setDefaultSuffix(QStringLiteral("mtd"));
    open.setOption(QFileDialog::DontUseNativeDialog);
    const bool chosen = ExecModal(open) == QDialog::Accepted && !open.selectedFiles().value(0).isEmpty();
    QDir::setCurrent(current);
    if (!chosen)
        return;
    const QString file = open.selectedFiles().value(0);
    if (!QFileInfo(file).isFile()) {
        ProgramLog().warn("method editor: {} is no method file", file.toStdString());
        return;
    }
    // The loaded method is a starting point: it is written to this editor's own file.
    LoadMetodik(file);
    // LoadMetodik has put the chosen file's name here and cleared Modified. The editor's own name
    // comes back, the method name is emptied so that ValidateMetodik asks for a new one, and the
    // form counts as changed.
    EditFile->setText(QFileInfo(Run.MtdFile).fileName().section(QLatin1Char('.'), 0, 0));
    EditName->clear();
    Modified = true;
}

void TMetodikDlg::NewRule()
{
    if (Run.Busy)
        return;
    // In create mode the dialog has already written the rule file by the time OK returns. The rule
    // is then opened for editing and listed once that has worked.
    TRuleFileNameDlg dlg(this, true, rulesDir_);
    dlg.SetValues(QString(), QString(), 1);
    if (ExecModal(dlg) != QDialog::Accepted)
        return;
    TRulesInfo r;
    r.Kind = r.PointCount = std::uint8_t(dlg.Level());
    r.Name = dlg.RuleName();
    r.FileName = dlg.FileName() + QStringLiteral(".RUL");
    r.Marka = QStringLiteral("нет");
    // A rule the rule library does not take is not listed: the user is told, the file stays.
    if (!WithRule(r.FileName, nullptr, rmEdit, nullptr)) {
        ShowMsgDlg(QStringLiteral("Правило %1 не открывается библиотекой правил (подробности в журнале программы).").arg(r.FileName), mtError, mbOK);
        return;
    }
    general_.push_back(r);
    ListBox1->addItem(r.Name);
    // The new item stands last at first, so its index is the size less one; sorting moves it to
    // its place and selects it.
    SortGeneralList(int(general_.size()) - 1);
    Modified = true;
}

void TMetodikDlg::EditSelectedRule()
{
    const int g = ListBox1->currentRow();
    if (Run.Busy || g < 0 || g >= int(general_.size()))
        return;
    WithRule(general_[g].FileName, nullptr, rmEdit, nullptr);
    // The edited rule may use other quantities now, and it may belong to the method, so the
    // harmonic rows are checked again.
    RebuildGarmList();
    Modified = true;
}

void TMetodikDlg::DeleteSelectedRule()
{
    const int g = ListBox1->currentRow();
    if (Run.Busy || g < 0 || g >= int(general_.size()))
        return;
    if (ShowMsgDlg(QStringLiteral("Удалить правило ") + general_[g].Name + QStringLiteral(" ?"), mtInformation, mbYes | mbNo) != mrYes)
        return;
    // The file goes first: if it cannot be deleted, the lists stay as they were and still match
    // the folder.
    if (!QFile::remove(rulesDir_ + QLatin1Char('/') + general_[g].FileName.trimmed())) {
        ProgramLog().warn("rule file {} could not be deleted", general_[g].FileName.toStdString());
        return;
    }
    general_.erase(general_.begin() + g);
    delete ListBox1->takeItem(g);
    ListBox1->setCurrentRow(std::max(0, g - 1));
    // general_ must already have lost the rule, since DropMissingRules keeps what it finds there.
    // The harmonic rows are rebuilt last, from the rules that remain.
    DropMissingRules();
    RebuildGarmList();
    Modified = true;
}

void TMetodikDlg::RenameSelectedRule()
{
    const int g = ListBox1->currentRow();
    if (Run.Busy || g < 0 || g >= int(general_.size()))
        return;
    TRuleFileNameDlg dlg(this, false, rulesDir_);
    dlg.SetValues(general_[g].Name, general_[g].FileName.section(QLatin1Char('.'), 0, 0), general_[g].Kind);
    if (ExecModal(dlg) != QDialog::Accepted)
        return;
    // Kept before the entry changes, because the method's copies of the rule are found by their
    // old name. All entries with that name are changed, also repeated ones.
    const QString oldName = general_[g].Name;
    if (const QString error = RenameRuleFile(rulesDir_, general_[g].FileName, dlg.FileName(), dlg.RuleName(), dlg.Level()); !error.isEmpty()) {
        ShowMsgDlg(error, mtError, mbOK);
        return;
    }
    const QString newFile = dlg.FileName() + QStringLiteral(".RUL");
    general_[g].Name = dlg.RuleName();
    general_[g].FileName = newFile;
    ListBox1->item(g)->setText(dlg.RuleName());
    // After this sort g no longer points to the renamed rule, so its uses have to come before.
    SortGeneralList(g);
    for (std::size_t i = 0; i < method_.size(); ++i)
        if (method_[i].Name == oldName) {
            method_[i].Name = dlg.RuleName();
            method_[i].FileName = newFile;
            ListBox2->item(int(i))->setText(dlg.RuleName());
        }
    SortMethodList();
    Modified = true;
}

// Removes from the method the rules whose name is not in the general list. The row does not
// advance after a removal, because the next rule has moved into it; the vector and the list lose
// the same row.
void TMetodikDlg::DropMissingRules()
{
    for (int i = 0; i < int(method_.size());) {
        const bool known = std::any_of(general_.begin(), general_.end(), [&](const TRulesInfo &r) { return r.Name == method_[i].Name; });
        if (known) {
            ++i;
            continue;
        }
        method_.erase(method_.begin() + i);
        delete ListBox2->takeItem(i);
        ListBox2->setCurrentRow(std::max(0, i - 1));
    }
}

void TMetodikDlg::DebugSelectedRule()
{
    const int i = ListBox2->currentRow();
    if (Run.Busy || i < 0 || i >= int(method_.size()) || !Agregat)
        return;
    // The rule library is given the method file's path, so the file is brought up to date with the
    // form before a rule is opened.
    if (Modified && SaveMetodik(false) != 1)
        return;
    // The measurements of the machine unit to debug the rule on.
    Agregat->EnsureChildren();
    std::vector<TZamerDBLevel *> zamers;
    TSelZamDlg pick(this);
    for (int k = 0; Agregat->Children && k < Agregat->Children->Count(); ++k)
        if (auto *z = dynamic_cast<TZamerDBLevel *>(Agregat->Children->Objects(k))) {
            // The dialog sorts its rows, so each row carries the index into zamers, and Chosen
            // gives that index instead of the row number.
            pick.Add(z->GetLevelText(8), int(zamers.size()));
            zamers.push_back(z);
        }
    if (zamers.empty()) {
        ProgramLog().info("rule debugging: the machine unit has no measurement");
        return;
    }
    pick.ListBox1->setCurrentRow(0);
    if (ExecModal(pick) != QDialog::Accepted || pick.Chosen() < 0)
        return;
    TZamerDBLevel *zamer = zamers[std::size_t(pick.Chosen())];
    SetHost(zamer);
    // Read after SetHost, which may have changed the shaft count from the passport. The proposed
    // frequencies are then worked out from this fresh copy.
    Run.Metodik = ToMetodik();
    Run.InitShaftFreqs();
    std::array<double, 3> f = Run.ProposedShaftFreqs();
    if (AskShaftFreqs(f, std::clamp(Run.Metodik.ShaftCount, 1, 3)) != QDialog::Accepted)
        return;
    Run.ShaftFreq = f;
    // Opens the rule for editing with the measurement as its host, so it can be tried on real
    // data. Rule numbers start at 1, so row 0 is passed as rule 1.
    WithRule(method_[i].FileName, zamer, rmEdit, nullptr, i + 1);
    // The rule may now use other quantities.
    RebuildGarmList();
    Modified = true;
}

bool TMetodikDlg::ValidateMetodik(bool focus)
{
    auto fail = [&](const QString &text, QWidget *w, int page) {
        ShowMsgDlg(text, mtError, mbOK);
        if (focus) {
            // The page is changed before the focus is set, because a control on a hidden page
            // cannot show it. Page -1 means the fields above the pages, which need no change.
            if (page >= 0)
                Pages->setCurrentIndex(page);
            w->setFocus();
        }
        return false;
    };
    if (EditName->text().trimmed().isEmpty())
        return fail(QStringLiteral("Укажите наименование методики."), EditName, -1);
    if (EditFile->text().trimmed().isEmpty())
        return fail(QStringLiteral("Укажите наименование фаила методики."), EditFile, -1);
    // The shared checks run on a separate TMetodikRun, so the paths, measurement and frequencies
    // held in Run stay as they are.
    TMetodikRun check;
    check.Metodik = ToMetodik();
    if (const QString e = check.ValidateMetodik(); !e.isEmpty()) {
        // Recognised by its exact wording. If the text in TMetodikRun changes, this line must
        // change too, or the error would lead to the rules page instead of the harmonic rows.
        const bool garm = e == QStringLiteral("Укажите первичные гармонические составляющие.");
        if (garm)
            CheckGarmRows();  // selects the row without frequency
        else if (const int r = PointMapFailure(check.Metodik); r >= 0 && r < ListBox2->count())
            ListBox2->setCurrentRow(r);  // the rule whose points are missing, its panel shown
        return fail(e, garm ? static_cast<QWidget *>(ListGarm) : ListBox2, garm ? 1 : 0);
    }
    return true;
}

// Gives 1 when the file was written and 0 otherwise. An existing file is not overwritten without a
// question in either case; ask just chooses its wording. Rules missing from the general list are
// dropped before the check, so they do not get into the file.
int TMetodikDlg::SaveMetodik(bool ask)
{
    if (Run.Busy)
        return 0;
    DropMissingRules();
    if (!ValidateMetodik(true))
        return 0;
    if (QFile::exists(Run.MtdFile)) {
        const QString q = ask ? QStringLiteral("Записать методику диагностики?")
                              : QStringLiteral("Вы пользовались редактором и возможно изменили методику(правило).Переписать методику диагностики?");
        if (ShowMsgDlg(q, mtInformation, mbOK | mbCancel) != mrOk)
            return 0;
    }
    if (QString reason; !WriteMetodikFile(Run.MtdFile, ToMetodik(), &reason)) {
        ShowMsgDlg(QStringLiteral("Ошибка записи файла методики ") + Run.MtdFile + QLatin1Char('\n') + reason, mtError, mbOK);
        return 0;
    }
    Modified = false;
    return 1;
}

// Hands the work to Run and supplies the windows it needs: messages, questions, the shaft
// frequencies and the running of one rule. Afterwards the form shows the method that was run. The
// return value is the one Run gives.
bool TMetodikDlg::RunMetodik(const QString &path)
{
    TMetodikRunCalls calls;
    calls.ShowError = [](const QString &text) {
        TCursorPause pause;
        ShowMsgDlg(text, mtError, mbOK);
    };
    calls.AskRunDespiteRequirements = [](const QString &question) {
        TCursorPause pause;
        return ShowMsgDlg(question, mtWarning, mbYes | mbNo) == mrYes;
    };
    calls.AskRunWithoutSync = [] {
        TCursorPause pause;
        return ShowMsgDlg(SyncQuestionText(), mtWarning, mbYes | mbNo) == mrYes;
    };
    calls.AskShaftFreqs = [this](std::array<double, 3> &f, int n) { return AskShaftFreqs(f, n) == QDialog::Accepted; };
    // The rules run under a progress window whose Stop ends the running rule (an endless loop
    // too) and keeps the rules after it from starting; what was written stays in the result.
    std::unique_ptr<TMetodikRunProgressDlg> progress;
    calls.RunRule = [this, &progress](const QString &ruleFile, int ruleNo) {
        // Made at the first rule, so questions asked before it are not covered by a progress
        // window. All rules of the run share it, and with it the Stop request.
        if (!progress) {
            progress = std::make_unique<TMetodikRunProgressDlg>(this);
            progress->setWindowModality(Qt::ApplicationModal);
            progress->OnStop = [] {
                ProgramLog().info("method run: stopped by the user");
                StopRule();
            };
            progress->show();
        }
        // Once Stop was asked, each further rule gets this reason without being started.
        if (progress->StopAsked())
            return QStringLiteral("не запускалось: выполнение методики остановлено");
        const int count = int(Run.Metodik.Rules.size());
        // ruleNo counts from 1, hence the - 1. A number beyond the list shows an empty name.
        progress->SetRule(ruleNo, count, ruleNo <= count ? Run.Metodik.Rules[ruleNo - 1].Name : QString());
        // Lets the window paint the new rule's name before the rule takes over the thread.
        QCoreApplication::processEvents();
        QString failure = RunRuleOnZamer(Run.Host, ruleFile, Run.OutFile, Run.MtdFile, Run.ShaftFreq, ruleNo);
        // A rule ended by Stop may report no error of its own, so it gets this reason here. An
        // existing failure text is kept.
        if (progress->StopAsked() && failure.isEmpty())
            failure = QStringLiteral("остановлено пользователем, выведенное до остановки сохранено");
        return failure;
    };
    const bool ran = Run.RunMetodik(path, calls);
    // Closed before the warning below, as an application-modal window would otherwise still be
    // open with it.
    progress.reset();
    FromMetodik(Run.Metodik);
    // The result reads as complete only when it is: the rules that did not run are named.
    if (!Run.NotRun.isEmpty()) {
        TCursorPause pause;
        ShowMsgDlg(QStringLiteral("Методика \"%1\": не выполнены правила:\n%2").arg(Run.Metodik.Name.trimmed(), Run.NotRun.join(u'\n')), mtWarning, mbOK);
    }
    return ran;
}

// ---------------------------------------------------------------- entry points

namespace {

void FillMetodikReport(TDBLevel *zamer, const QString &resultFile)
{
    // Errors are logged and kept inside, so the caller still closes the report. The Plant line
    // joins level 2 and those of levels 3 to 6 that the measurement has, three blanks apart.
    try {
        if (!dynamic_cast<TAgregatDBLevel *>(zamer->GetAncestor(7)) || !CurReport)
            return;
        QString plant = zamer->GetLevelName(2, 0, false, false) + QStringLiteral(": ") + zamer->GetLevelText(2);
        for (int k = 3; k <= 6; ++k)
            if (zamer->GetAncestor(k))
                plant += QStringLiteral("   ") + zamer->GetLevelName(k, 0, false, false) + QStringLiteral(": ") + zamer->GetLevelText(k);
        CurReport->SetBookmarkText(QStringLiteral("Plant"), plant);
        CurReport->SetBookmarkText(QStringLiteral("Machine"), zamer->GetLevelName(7, 0, false, false) + QStringLiteral(": ") + zamer->GetLevelText(7));
        CurReport->SetBookmarkText(QStringLiteral("Measure"), zamer->GetLevelText(8));
        CurReport->InsertFileAtBookmark(QStringLiteral("Metodik"), resultFile);
    } catch (...) {
        LogCaught("method report");
    }
}

void ShowMetodikResult(TDBLevel *zamer, const QString &resultFile)
{
    if (!QFile::exists(resultFile))
        return;
    try {
        if (!MainIni) {
            ProgramLog().warn("method result: no MAIN.INI");
            return;
        }
        TIniFile &ini = *MainIni;
        const int kind = ini.ReadInteger(QStringLiteral("View"), QStringLiteral("ReportInWord"), 0);
        const QString templ = ini.ReadString(QStringLiteral("View"), QStringLiteral("MetodikTemplate"), QString());
        QWidget *owner = QApplication::activeWindow();
        // The template report is tried first and needs kind 1 or 2, a template name and a template
        // that opens. If one of these fails, the plain text preview below is used.
        if ((kind == 1 || kind == 2) && !templ.isEmpty() && OpenTemplateReport(kind, templ, owner)) {
            FillMetodikReport(zamer, resultFile);
            CurReport->Close();
            RestoreProgramDir();
            return;
        }
        // Without a printer there is no preview; the result stays in its text file and the log
        // says where.
        if (!PrinterAvailable()) {
            ProgramLog().info("no printer: the method result stays in {}", resultFile.toStdString());
            return;
        }
        TDiagReportForm form(owner);
        form.RawText = true;
        form.ReportTitle = QStringLiteral("Keltor");
        form.MemoAlignment = Qt::AlignLeft;
        form.FileName = QFileInfo(resultFile).absoluteFilePath();
        form.Preview(owner);
        RestoreProgramDir();
    } catch (...) {
        LogCaught("method result report");
    }
}

}  // namespace

// Runs one or more methods on a measurement and shows the result. The form is not opened as a
// window: it holds the run and serves the questions. A level that is no measurement, or one
// without a machine unit, is logged and ends the call.
void DiagZamerByMetodik(TDBLevel *level)
{
    auto *zamer = dynamic_cast<TZamerDBLevel *>(level);
    auto *agregat = zamer ? dynamic_cast<TAgregatDBLevel *>(zamer->GetAncestor(7)) : nullptr;
    if (!agregat) {
        ProgramLog().warn("method run: the measurement has no machine unit");
        return;
    }
    const QString dir = agregat->DiskPath();
    const QString resultFile = dir + QStringLiteral("/userdiag.txt");
    {
        TMetodikDlg form(QApplication::activeWindow());
        form.Run.OutFile = resultFile;
        if (agregat->Passport)
            form.ReadPassport(agregat->Passport->DiskPath());
        else
            ProgramLog().warn("method run: machine unit {} has no passport", dir.toStdString());
        // An old result is removed so that it is not shown as the new one; this also means that
        // cancelling the choice shows nothing. A file that cannot be deleted is logged and the run
        // goes on.
        if (QFile::exists(resultFile) && !QFile::remove(resultFile))
            ProgramLog().warn("method run: {} cannot be deleted", resultFile.toStdString());
        form.SetHost(zamer);
        TSelMtdDlg sel(QApplication::activeWindow());
        sel.LoadMethods(dir);
        if (sel.Count() == 0) {
            ShowMsgDlg(QStringLiteral("Нет методик для диагностики."), mtError, mbOK);
            return;
        }
        // A single method runs without a question and whatever its tick. Several ticked methods
        // run one after the other with the same result file.
        if (sel.Count() == 1 || ExecModal(sel) == QDialog::Accepted) {
            TBusyCursor busy;
            for (int i = 0; i < sel.Count(); ++i)
                if (sel.Count() == 1 || sel.Checked(i))
                    form.RunMetodik(dir + QLatin1Char('/') + sel.RowFile(i));
        }
    }
    // The form is gone by now; pending events are handled so that closed windows disappear before
    // the report opens.
    QCoreApplication::processEvents();
    ShowMetodikResult(zamer, resultFile);
}

// Opens the editor for one method file, started from templ when given. Gives 0 when the method was
// written and 1 when the window was closed without that.
int EditMetodik(TDBLevel *agregat, const QString &file, const QString &templ, const QString &psp)
{
    TMetodikDlg form(QApplication::activeWindow());
    if (!templ.isEmpty())
        form.LoadMetodik(templ);
    form.Run.MtdFile = file;
    // Set after loading, because LoadMetodik puts the template's name into this field. It is
    // locked since the target file is fixed by the caller.
    form.EditFile->setText(QFileInfo(file).fileName().section(QLatin1Char('.'), 0, 0));
    form.EditFile->setEnabled(false);
    // Comes after the template is loaded, so the passport's shaft count replaces the one from the
    // template.
    form.ReadPassport(psp);
    form.Agregat = dynamic_cast<TAgregatDBLevel *>(agregat);
    // Made absolute at once, so a later change of the current directory does not move the output
    // file.
    form.Run.OutFile = QDir::current().filePath(QStringLiteral("MTD.TMP"));
    // The run's output file, which the rules append to as they run; it starts empty.
    if (QFile f(form.Run.OutFile); !f.exists() && !f.open(QIODevice::WriteOnly))
        ProgramLog().warn("rule run output {} not created: {}", form.Run.OutFile.toStdString(), f.errorString().toStdString());
    return ExecModal(form) == QDialog::Accepted ? 0 : 1;
}

// Has to run once before the windows are used. The pump handles events while a rule works, which
// lets a click on Stop arrive and is also why Run.Busy exists. The archive reaches the editor and
// the diagnosis through the two entries set here.
void InstallMetodikWindows()
{
    SetRulePump([] { QCoreApplication::processEvents(); });
    SetRuleLog([](const QString &text) { ProgramLog().warn("rule library: {}", text.toStdString()); });
    SetRuleHelp([](int topic) { ShowHelpContext(topic); });
    ArchiveEntries.EditMetodik = EditMetodik;
    ArchiveEntries.DiagZamerByMetodik = DiagZamerByMetodik;
    // The machine diagnosis asks for the shaft speeds with the same dialog.
    RegisterShaftSpeedDialog();
}
