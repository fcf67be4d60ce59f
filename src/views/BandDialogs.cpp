/*
 * Collects and checks the parameters of two kinds of signal request. The spectrum dialog keeps its
 * input in the edit fields and closes on OK only when the ranges make sense. The band dialog works
 * on its own copy of a request: Init fills the copy and the grid, the mode buttons swap the grid
 * between standard and user bands, and a calculation reads the grid back into the request,
 * previews the powers and saves the settings. Init has to run before the dialog is used, since it
 * supplies the request and the source; the caller takes the outcome from Request().
 */
#include "views/BandDialogs.h"

#include "archive/ArchiveGlobals.h"
#include "core/Log.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include "archive/DBLevel.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "core/SignalTypes.h"
#include "signal/NumberText.h"
#include "signal/PreobrSettings.h"
#include "widgets/Help.h"
#include "core/IniSave.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Row r of the grid pairs with userTexts_[r - 1], and that array has a fixed length of 15 in the
// header, so the two numbers must change together.
constexpr int kBandRows = 15;
// The least width CheckBands accepts, so a band such as 50 to 50 is refused.
constexpr double kVectorEps = 1e-10;

// The grid holds limits in this rounded form and the calculation reads them back from there, so a
// limit of 27.718 goes into the request as 27.7.
QString OneDecimal(double v) { return QString::number(v, 'f', 1); }

// A cell as a number; a text that is no number counts as -1.
double CellNumber(const QString &text)
{
    // A result of -1 makes CheckBands refuse the row, because it rejects negative limits. A
    // half-filled row is thus reported instead of being dropped.
    double v = -1;
    if (ParseDouble(text.trimmed(), v) != 0 || text.trimmed().isEmpty())
        return -1;
    return v;
}

// Unlike CellNumber, this tells the caller that there is no number, and the callers then leave the
// row out.
bool ReadNumber(const QString &text, double &v)
{
    if (text.trimmed().isEmpty())
        return false;
    return ParseDouble(text.trimmed(), v) == 0;
}

}  // namespace

// ---------------------------------------------------------------- part spectrum

TInputFreqDlg::TInputFreqDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("InputFreqDlg"));
    setWindowTitle(LoadResText(1401));
    auto *grid = new QGridLayout;
    // Edit points at the dialog's member pointer, so the loop below can store each new spin box in
    // its own member. The table order is also the row order on screen.
    struct TRow {
        QDoubleSpinBox **Edit;
        const char *Name;
        int Label, Unit;
    };
    const TRow rows[] = {{&BeginTimeEdit, "BeginTimeEdit", 1402, 1407},
                         {&EndTimeEdit, "EndTimeEdit", 1403, 1407},
                         {&BeginFreqEdit, "BeginFreqEdit", 1404, 1408},
                         {&EndFreqEdit, "EndFreqEdit", 1405, 1408},
                         {&StepFreqEdit, "StepFreqEdit", 1406, 1408}};
    int r = 0;
    for (const TRow &row : rows) {
        auto *e = new QDoubleSpinBox(this);
        e->setObjectName(QString::fromLatin1(row.Name));
        e->setDecimals(4);
        // Without a range of its own a QDoubleSpinBox would stop at 99.99. The lower limit of 0
        // keeps negative times and frequencies out, which is why OKBtnClick does not test for
        // them.
        e->setRange(0, 1e9);
        *row.Edit = e;
        grid->addWidget(new QLabel(LoadResText(row.Label), this), r, 0);
        grid->addWidget(e, r, 1);
        grid->addWidget(new QLabel(LoadResText(row.Unit), this), r, 2);
        ++r;
    }
    OKBtn = new QPushButton(LoadResText(90), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    // Pressing Enter in a field acts as OK.
    OKBtn->setDefault(true);
    CancelBitBtn = new QPushButton(LoadResText(91), this);
    CancelBitBtn->setObjectName(QStringLiteral("CancelBitBtn"));
    HelpBtn = new QPushButton(LoadResText(92), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(kHelpContext); });
    connect(OKBtn, &QPushButton::clicked, this, &TInputFreqDlg::OKBtnClick);
    connect(CancelBitBtn, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBitBtn);
    buttons->addWidget(HelpBtn);
    auto *top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addLayout(buttons);
    BeginTimeEdit->setFocus();
}

void TInputFreqDlg::OKBtnClick()
{
    // Values from which no spectrum can be made would give back the time signal unchanged, with
    // no word of why: the dialog stays open on the first field at fault.
    QDoubleSpinBox *bad = nullptr;
    // Equal times are refused, as they leave no interval, while equal frequencies pass. The first
    // failed test decides the field: with everything still at 0 the answer is EndTimeEdit, because
    // 0 < 0 does not hold.
    if (!(BeginTimeEdit->value() < EndTimeEdit->value()))
        bad = EndTimeEdit;
    else if (!(BeginFreqEdit->value() <= EndFreqEdit->value()))
        bad = EndFreqEdit;
    else if (!(StepFreqEdit->value() > 0))
        bad = StepFreqEdit;
    if (!bad) {
        accept();
        return;
    }
    ShowMsgDlg(LoadResText(kTextBadValues), mtError, mbOK);
    // Focus and selection come after the message, so the next typed digit replaces the refused
    // value.
    bad->setFocus();
    bad->selectAll();
}

// ---------------------------------------------------------------- band power

double BandRatioOf(int index)
{
    // The ratios are 2 and its square and cube roots, so one, two or three consecutive rows double
    // the frequency.
    switch (index) {
    case 0: return 2;
    case 1: return 1.414213562373;
    case 2: return 1.259921049895;
    default: return 0;
    }
}

std::vector<std::array<double, 2>> StandardBands(double ratio)
{
    std::vector<std::array<double, 2>> bands;
    // The upper limit of one row and the lower limit of the next come from the same power, so
    // neighbours meet exactly and also round to the same text. With ratio 2 the rows run 22 to 44,
    // 44 to 88 and so on up to 720896; with the cube root of 2 the last row ends near 704.
    for (int k = 1; k <= kBandRows; ++k)
        bands.push_back({22 * std::pow(ratio, k - 1), 22 * std::pow(ratio, k)});
    return bands;
}

int CheckBands(const std::vector<std::array<double, 2>> &bands, QString &message)
{
    // Limits are checked first, so the overlap test below can count on every band having lo below
    // hi. The number in a message is the place in the list, counted from 1.
    for (size_t i = 0; i < bands.size(); ++i) {
        const double lo = bands[i][0], hi = bands[i][1];
        if (lo < 0 || hi < 0 || lo > hi || hi - lo < kVectorEps) {
            message = FormatResText(1214, {int(i + 1)});
            return 1214;
        }
    }
    for (size_t p = 0; p < bands.size(); ++p)
        for (size_t q = 0; q < bands.size(); ++q) {
            // Both orders of a pair are tried, because one order can miss an enclosed band: for 10
            // to 50 against 20 to 30 neither end of the first lies inside the second, but the
            // swapped pair is caught.
            if (p == q)
                continue;
            const double pl = bands[p][0], ph = bands[p][1], ql = bands[q][0], qh = bands[q][1];
            // The comparisons are strict, so bands that share an edge, such as 22 to 44 and 44 to
            // 88, pass.
            if ((pl > ql && pl < qh) || (ph > ql && ph < qh)) {
                message = FormatResText(1215, {int(p + 1), int(q + 1)});
                return 1215;
            }
        }
    return 0;
}

TPowerBandDlg::TPowerBandDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PowerBandDlg"));
    setWindowTitle(LoadResText(1201));
    RadioDefault = new QRadioButton(LoadResText(1203), this);
    RadioDefault->setObjectName(QStringLiteral("RadioDefault"));
    RadioBand = new QRadioButton(LoadResText(1204), this);
    RadioBand->setObjectName(QStringLiteral("RadioBand"));
    ChastStepDefault = new QComboBox(this);
    ChastStepDefault->setObjectName(QStringLiteral("ChastStepDefault"));
    ChastStepDefault->addItems({LoadResText(1208), LoadResText(1209), LoadResText(1210)});
    // Row 0 carries the headings, which is why the table has one row more than there are bands and
    // the band loops start at 1. Columns 1 and 2 are the limits, column 3 the calculated value.
    GridChast = new QTableWidget(kBandRows + 1, 4, this);
    GridChast->setObjectName(QStringLiteral("GridChast"));
    GridChast->horizontalHeader()->hide();
    GridChast->verticalHeader()->hide();
    GridChast->setMinimumSize(420, 300);
    const QString heads[] = {QStringLiteral("№"), LoadResText(1206), LoadResText(1207), LoadResText(1213)};
    for (int c = 0; c < 4; ++c) {
        auto *item = new QTableWidgetItem(heads[c]);
        // Leaving out the selectable and editable flags keeps the headings from being chosen or
        // overwritten.
        item->setFlags(Qt::ItemIsEnabled);
        GridChast->setItem(0, c, item);
    }
    BtnRaschet = new QPushButton(LoadResText(1211), this);
    BtnRaschet->setObjectName(QStringLiteral("BtnRaschet"));
    BtnClear = new QPushButton(LoadResText(1212), this);
    BtnClear->setObjectName(QStringLiteral("BtnClear"));
    BtnShow = new QPushButton(LoadResText(94), this);
    BtnShow->setObjectName(QStringLiteral("BtnShow"));
    CancelBtn = new QPushButton(LoadResText(91), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    HelpBtn = new QPushButton(LoadResText(92), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(kHelpContext); });

    auto *left = new QVBoxLayout;
    left->addWidget(RadioDefault);
    left->addWidget(RadioBand);
    left->addWidget(new QLabel(LoadResText(1205), this));
    left->addWidget(ChastStepDefault);
    left->addStretch();
    left->addWidget(BtnRaschet);
    left->addWidget(BtnClear);
    left->addWidget(BtnShow);
    left->addWidget(CancelBtn);
    left->addWidget(HelpBtn);
    auto *right = new QVBoxLayout;
    right->addWidget(new QLabel(LoadResText(1202), this));
    right->addWidget(GridChast);
    auto *top = new QHBoxLayout(this);
    top->addLayout(left);
    top->addLayout(right, 1);

    // The clicked signal comes from the user, not from setChecked, so Init has to call
    // RadioButtonClick itself. In the same way the activated signal of the combo box stays silent
    // when Init sets the index.
    connect(RadioDefault, &QRadioButton::clicked, this, &TPowerBandDlg::RadioButtonClick);
    connect(RadioBand, &QRadioButton::clicked, this, &TPowerBandDlg::RadioButtonClick);
    connect(ChastStepDefault, &QComboBox::activated, this, &TPowerBandDlg::ChastStepDefaultChange);
    connect(BtnClear, &QPushButton::clicked, this, &TPowerBandDlg::BtnClearClick);
    connect(BtnRaschet, &QPushButton::clicked, this, &TPowerBandDlg::BtnRaschetClick);
    connect(BtnShow, &QPushButton::clicked, this, &TPowerBandDlg::BtnShowClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Only the number and band columns can be chosen.
    connect(GridChast, &QTableWidget::currentCellChanged, this, [this](int row, int col, int prevRow, int prevCol) {
        // The cursor goes back to the column it came from. With no previous cell prevCol is -1,
        // which the clamp turns into 0. The nested signal this raises carries a column below 3, so
        // it ends there.
        if (col == 3)
            GridChast->setCurrentCell(row, std::clamp(prevCol, 0, 2));
    });
}

QString TPowerBandDlg::Cell(int row, int col) const
{
    const QTableWidgetItem *item = GridChast->item(row, col);
    // A cell that was never written has no item and reads as empty text.
    return item ? item->text() : QString();
}

void TPowerBandDlg::SetCell(int row, int col, const QString &text)
{
    QTableWidgetItem *item = GridChast->item(row, col);
    // Items are created on the first write and then belong to the table. Their default flags allow
    // editing, so it is the table's edit triggers that lock or open the limits.
    if (!item)
        GridChast->setItem(row, col, item = new QTableWidgetItem);
    item->setText(text);
}

void TPowerBandDlg::StoreUserTexts()
{
    // Takes the limits from the grid, cut to 10 characters. Edits live only in the grid until this
    // copy is made, so it must run before other code overwrites the cells.
    for (int r = 1; r <= kBandRows; ++r)
        userTexts_[r - 1] = {Cell(r, 1).left(10), Cell(r, 2).left(10)};
}

void TPowerBandDlg::WriteStandardBands()
{
    const double ratio = BandRatioOf(ChastStepDefault->currentIndex());
    // The ratio goes into the request together with the cells, so the two describe the same set of
    // bands.
    request_.BandRatio = ratio;
    const auto bands = StandardBands(ratio);
    for (int r = 1; r <= kBandRows; ++r) {
        SetCell(r, 1, OneDecimal(bands[r - 1][0]));
        SetCell(r, 2, OneDecimal(bands[r - 1][1]));
    }
}

void TPowerBandDlg::Init(const TPreobrParams &request, TDBLevel *source, double minFreq, double maxFreq)
{
    request_ = request;
    // The pointer is borrowed: the source has to stay alive while the dialog can calculate. Null
    // is allowed and leaves the calculate button disabled.
    source_ = source;
    request_.MinFreq = minFreq;
    request_.MaxFreq = maxFreq;
    // A stored index outside 0..2 is pulled to the nearest choice, so BandRatioOf gets an index it
    // knows.
    ChastStepDefault->setCurrentIndex(std::clamp(int(request_.Polosa), 0, 2));
    for (int r = 1; r <= kBandRows; ++r) {
        // Rows past the stored count are blanked, so a request with 4 bands leaves rows 5 to 15
        // empty.
        const bool has = r <= request_.CountFreq;
        SetCell(r, 1, has ? OneDecimal(request_.Bands[r - 1][0]) : QString());
        SetCell(r, 2, has ? OneDecimal(request_.Bands[r - 1][1]) : QString());
    }
    // This must come before RadioButtonClick, which in user mode refills the grid from userTexts_
    // and would otherwise wipe the bands just written.
    StoreUserTexts();
    RadioDefault->setChecked(request_.PowType == 0);
    RadioBand->setChecked(request_.PowType == 1);
    RadioButtonClick();
    for (int r = 1; r <= kBandRows; ++r) {
        SetCell(r, 0, QStringLiteral(" %1").arg(r));
        // The item exists because SetCell has just created it. The flags let the number be
        // selected but not edited.
        GridChast->item(r, 0)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    BtnRaschet->setEnabled(source_ != nullptr);
}

void TPowerBandDlg::RadioButtonClick()
{
    if (RadioDefault->isChecked()) {
        request_.PowType = 0;
        ChastStepDefault->setEnabled(true);
        GridChast->setEditTriggers(QAbstractItemView::NoEditTriggers);
        GridChast->setSelectionBehavior(QAbstractItemView::SelectRows);
        // The grid is copied before WriteStandardBands overwrites it; in the other order the
        // user's texts would be lost.
        StoreUserTexts();
        WriteStandardBands();
        BtnClear->setEnabled(false);
    } else {
        request_.PowType = 1;
        ChastStepDefault->setEnabled(false);
        GridChast->setEditTriggers(QAbstractItemView::AllEditTriggers);
        GridChast->setSelectionBehavior(QAbstractItemView::SelectItems);
        for (int r = 1; r <= kBandRows; ++r) {
            SetCell(r, 1, userTexts_[r - 1][0]);
            SetCell(r, 2, userTexts_[r - 1][1]);
        }
        BtnClear->setEnabled(true);
    }
    // The shown powers belong to the previous set of bands, so they are cleared.
    for (int r = 1; r <= kBandRows; ++r)
        SetCell(r, 3, QString());
}

void TPowerBandDlg::ChastStepDefaultChange()
{
    // The combo box is enabled only in standard mode, so rewriting the grid here does not touch
    // the user's bands.
    request_.Polosa = std::uint8_t(ChastStepDefault->currentIndex());
    WriteStandardBands();
    for (int r = 1; r <= kBandRows; ++r)
        SetCell(r, 3, QString());
}

void TPowerBandDlg::BtnClearClick()
{
    for (int r = 1; r <= kBandRows; ++r) {
        SetCell(r, 1, QString());
        SetCell(r, 2, QString());
    }
    // Without this copy the cleared texts would come back from userTexts_ on the next change to
    // user mode.
    StoreUserTexts();
}

bool TPowerBandDlg::BtnRaschetClick()
{
    // A call that arrives while another is still running, for instance from events handled during
    // a message, does nothing and answers true.
    if (!ready_)
        return true;
    ready_ = false;
    std::vector<std::array<double, 2>> bands;
    if (RadioDefault->isChecked()) {
        // Standard mode checks the whole list and stops at the first error, before the request is
        // changed. User mode below runs no such check and leaves out rows that lack a number.
        for (int r = 1; r <= kBandRows; ++r)
            if (!Cell(r, 1).isEmpty() || !Cell(r, 2).isEmpty())
                bands.push_back({CellNumber(Cell(r, 1)), CellNumber(Cell(r, 2))});
        QString message;
        if (CheckBands(bands, message) != 0) {
            ShowMsgDlg(message, mtError, mbOK);
            ready_ = true;
            return false;
        }
    } else {
        StoreUserTexts();
        for (int r = 1; r <= kBandRows; ++r) {
            double lo = 0, hi = 0;
            if (ReadNumber(userTexts_[r - 1][0], lo) && ReadNumber(userTexts_[r - 1][1], hi))
                bands.push_back({lo, hi});
        }
    }
    request_.CountFreq = std::uint8_t(bands.size());
    // The old bands are zeroed first, so none remain behind a shorter new list. The count fits its
    // byte, as the grid gives at most 15 bands.
    request_.Bands = {};
    for (size_t i = 0; i < bands.size() && i < request_.Bands.size(); ++i)
        request_.Bands[i] = bands[i];
    if (BtnRaschet->isEnabled() && source_ && HookInstalled(RunPreobrHook, "RunPreobrHook")) {
        // The preview is calculated into a temporary level that goes away at the end of this
        // block, so ShowResults must take its texts from it before then.
        TDBLevel result(source_->Parent);
        try {
            // The hook works on a copy, which keeps request_ as the user set it.
            TPreobrParams copy = request_;
            if (RunPreobrHook(source_, &result, copy))
                ShowResults(result, bands);
        } catch (...) {
            // A failed calculation costs only the preview: the settings are still saved and the
            // answer is still true.
            LogCaught("TPowerBandDlg::BtnRaschetClick");
        }
    }
    // The user bands are what the settings keep, whatever the mode.
    std::vector<std::array<double, 2>> userBands;
    for (const auto &t : userTexts_) {
        double lo = 0, hi = 0;
        if (ReadNumber(t[0], lo) && ReadNumber(t[1], hi))
            userBands.push_back({lo, hi});
    }
    if (MainIni) {
        TIniBatch batch(*MainIni);
        // Commit runs only when the write succeeded, and ReportIniSave receives the combined
        // result.
        ReportIniSave(*MainIni, WritePowBandSettings(*MainIni, ChastStepDefault->currentIndex(), request_.PowType, userBands) && batch.Commit());
    }
    ready_ = true;
    return true;
}

void TPowerBandDlg::ShowResults(TDBLevel &result, const std::vector<std::array<double, 2>> &bands)
{
    const int units = result.Header.Units;
    // The view mode is kept separately for each vibration unit. For other units it stays at -1 and
    // the heading of the value column is left blank.
    int mode = -1;
    if (units == euAcceleration)
        mode = MainSettings.SpectrViewModeA;
    else if (units == euVelocity)
        mode = MainSettings.SpectrViewMode;
    else if (units == euDisplacement)
        mode = MainSettings.SpectrViewModeS;
    if (mode < 0)
        SetCell(0, 3, QString());
    else
        SetCell(0, 3, LoadResText(mode == 0 ? 9151 : mode == 2 ? 9153 : 9152) + QStringLiteral(", ") + result.GetYUnits());
    // The samples are read between LockData and UnlockData; a new exit from this stretch would
    // have to unlock too.
    result.LockData();
    const int n = result.Header.PointCount;
    const double factor = GetAmplFactor(result.Header.SignalType, units);
    for (size_t b = 0; b < bands.size() && int(b) < kBandRows; ++b) {
        QString text;
        // A band that reaches beyond the last point of the result keeps an empty value. For the
        // others the first point strictly between the limits decides, so a point at exactly 44
        // counts for neither 22 to 44 nor 44 to 88.
        if (!(bands[b][1] > result.Header.XLast)) {
            for (int i = 1; i <= n; ++i) {
                const double x = result.GetX(i);
                if (x > bands[b][0] && x < bands[b][1]) {
                    const double v = result.GetY(i);
                    // A zero or negative value leaves the cell empty, and the search still ends at
                    // this point.
                    if (v > 0)
                        text = RealToStrFit(7, TReal48(v * factor));
                    break;
                }
            }
        }
        SetCell(int(b) + 1, 3, text);
    }
    result.UnlockData();
}

void TPowerBandDlg::BtnShowClick()
{
    BtnShow->setEnabled(false);
    // The dialog is accepted only after the bands have been taken into request_, which is what the
    // caller reads next.
    if (BtnRaschetClick())
        accept();
}

void TPowerBandDlg::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    // Other keys need the base class, which among other things lets Enter press the default
    // button.
    QDialog::keyPressEvent(event);
}
