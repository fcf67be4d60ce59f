/*
 * Shows the harmonics of a measurement's channels, or takes typed ones and saves them as a new
 * measurement. SetChannels must run before the window is shown: it sets the mode and fills the
 * state the other methods share, namely the channels, their lines, the rotation frequency and the
 * units. In view mode the signals are converted to the chosen units, the harmonics calculated from
 * the copies and the grid filled, and a new frequency or unit repeats the steps that depend on it.
 * In entry mode the cells are the source: the save button reads them into lines_ and SaveAsZamer
 * writes them out. InputGarm chooses the mode, and ShowRunGarm enters a saved measurement into its
 * balancing run.
 */
#include "Orsel2/ui/InputGarmDlg.h"

#include "Orsel2/BalansData.h"
#include "Orsel2/Iso1940.h"
#include "Orsel2/ui/BalansEntry.h"
#include "Orsel2/ui/OrselMainDlg.h"
#include "Orsel2/ui/SchemePicture.h"
#include "archive/AgregatLevel.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "platform/DialogSeam.h"
#include "signal/NumberText.h"
#include "widgets/BusyCursor.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <spdlog/logger.h>

using namespace balans;

namespace {

QString U(const char *s) { return QString::fromUtf8(s); }

// 14 points of 3 directions make 42 channels; SetChannels drops what exceeds this.
constexpr int kMaxChannels = MaxPoints * Directions;
constexpr int kRowHeight = 20;
constexpr int kMaxWindowHeight = 540;

// The units of the items of " Размерность гармоник ".
constexpr std::array<std::int32_t, 3> kItemUnits{euAcceleration, euVelocity, euDisplacement};

// -1 stands for units without a radio button; QButtonGroup::button then finds nothing and the
// selection is left alone.
int ItemOfUnits(std::int32_t units)
{
    for (int i = 0; i < 3; ++i)
        if (kItemUnits[std::size_t(i)] == units)
            return i;
    return -1;
}

QTableWidgetItem *FixedCell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled);
    item->setBackground(QColor(232, 232, 232));
    return item;
}

// The row of a channel's amplitudes (its phases are in the next row).
int AmpRow(int channel) { return 1 + 2 * channel; }

}  // namespace

// Builds the widgets without any data. The frequency and harmonics controls are not connected here
// but at the end of SetChannels, so that filling them for the first time does not start their
// handlers.
TInputGarmDlg::TInputGarmDlg(TBalansData &model, QWidget *parent) : QDialog(parent), model_(model)
{
    setObjectName(QStringLiteral("InputGarmDlg"));
    setWindowTitle(U("Просмотр и ручной ввод параметров гармоник"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *base = new QGroupBox(U(" Базовые параметры расчета "), this);
    EditBeginFaza = new QSpinBox(base);
    EditBeginFaza->setObjectName(QStringLiteral("EditBeginFaza"));
    EditBeginFaza->setRange(0, 360);
    EditAngle = new QSpinBox(base);
    EditAngle->setObjectName(QStringLiteral("EditAngle"));
    EditAngle->setRange(0, 360);
    EditOborChast = new QDoubleSpinBox(base);
    EditOborChast->setObjectName(QStringLiteral("EditOborChast"));
    EditOborChast->setRange(0, 80000);
    EditOborChast->setDecimals(3);
    EditOborChast->setSuffix(U(" Гц"));
    LabelObor = new QLabel(U("Частота вращения"), base);
    LabelObor->setObjectName(QStringLiteral("LabelObor"));
    LabelObor->setMinimumWidth(LabelObor->fontMetrics().horizontalAdvance(U("Частота вращения  999999.9 Об/мин.")) + 8);
    auto *form = new QGridLayout;
    form->addWidget(new QLabel(U("Начальная фаза отметчика :"), base), 0, 0);
    form->addWidget(EditBeginFaza, 0, 1);
    form->addWidget(new QLabel(U("Угол установки отметчика :"), base), 1, 0);
    form->addWidget(EditAngle, 1, 1);
    form->addWidget(new QLabel(U("Оборотная частота :"), base), 2, 0);
    form->addWidget(EditOborChast, 2, 1);
    form->addWidget(LabelObor, 3, 0, 1, 2);

    auto *showBox = new QGroupBox(U(" Просматриваемые гармоники "), base);
    GroupShow = new QButtonGroup(this);
    auto *sl = new QVBoxLayout(showBox);
    for (const char *t : {"оборотная (1)", "синхронные (1-10)"}) {
        auto *b = new QRadioButton(U(t), showBox);
        // The id is the number of buttons added before, so the items get 0 and 1; later code takes
        // id 1 as the request for the synchronous harmonics.
        GroupShow->addButton(b, GroupShow->buttons().size());
        sl->addWidget(b);
    }
    auto *unitsBox = new QGroupBox(U(" Размерность гармоник "), base);
    BoxEdIzm = new QButtonGroup(this);
    auto *ul = new QVBoxLayout(unitsBox);
    for (const char *t : {"виброускорение", "виброскорость", "виброперемещение"}) {
        auto *b = new QRadioButton(U(t), unitsBox);
        // The ids 0 to 2 are used as indexes into kItemUnits, so the captions must keep the order
        // of that array.
        BoxEdIzm->addButton(b, BoxEdIzm->buttons().size());
        ul->addWidget(b);
    }
    auto *bl = new QHBoxLayout(base);
    bl->addLayout(form);
    bl->addSpacing(12);
    bl->addWidget(showBox, 0, Qt::AlignTop);
    bl->addWidget(unitsBox, 0, Qt::AlignTop);
    bl->addStretch();

    auto *garmBox = new QGroupBox(U(" Гармонический состав сигналов "), this);
    GridGarm = new QTableWidget(1, FirstGarmColumn + kGarmCount, garmBox);
    GridGarm->setObjectName(QStringLiteral("GridGarm"));
    GridGarm->horizontalHeader()->hide();
    GridGarm->verticalHeader()->hide();
    GridGarm->verticalHeader()->setDefaultSectionSize(kRowHeight);
    GridGarm->setSelectionMode(QAbstractItemView::SingleSelection);
    GridGarm->setColumnWidth(0, 110);
    GridGarm->setColumnWidth(1, 48);
    for (int k = 1; k <= kGarmCount; ++k)
        GridGarm->setColumnWidth(FirstGarmColumn + k - 1, 76);
    auto *gl = new QVBoxLayout(garmBox);
    gl->addWidget(GridGarm);

    BtnInput = new QPushButton(this);
    BtnInput->setObjectName(QStringLiteral("BtnInput"));
    BtnCancel = new QPushButton(U("Закрыть"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnPrint = new QPushButton(U("Печать"), this);
    BtnPrint->setObjectName(QStringLiteral("BtnPrint"));
    BtnHelp = new QPushButton(U("Помощь"), this);
    BtnHelp->setObjectName(QStringLiteral("BtnHelp"));
    for (QPushButton *b : {BtnInput, BtnCancel, BtnPrint, BtnHelp}) {
        b->setMinimumWidth(110);
        // All start hidden; SetChannels shows those its button mask asks for, and PlaceButtons
        // leaves hidden ones out.
        b->hide();
    }
    BtnInput->setIconSize(QSize(20, 20));
    UpdateInputButton();

    auto *main = new QVBoxLayout(this);
    main->addWidget(base);
    main->addWidget(garmBox, 1);
    // The buttons are placed by hand across the whole width (PlaceButtons).
    main->addSpacing(BtnInput->sizeHint().height() + 8);

    connect(BtnInput, &QPushButton::clicked, this, &TInputGarmDlg::BtnInputClick);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(106); });
    // idClicked comes from a user's click and not from setChecked, so checking the item of the
    // current units in SetChannels does not convert the channels a second time.
    connect(BoxEdIzm, &QButtonGroup::idClicked, this, &TInputGarmDlg::BoxEdIzmChange);
}

TInputGarmDlg::~TInputGarmDlg() = default;

// Resets the dialog for a new set of channels. Any mode other than gmEntry is taken as view, and
// buttons is a bit mask of the gb values. The order matters: frequencies and units come first,
// then the harmonics, then the visible columns and cells.
void TInputGarmDlg::SetChannels(std::vector<TChannel> channels, int mode, int buttons, double f, double beginFaza)
{
    if (channels.size() > std::size_t(kMaxChannels))
        channels.resize(std::size_t(kMaxChannels));
    channels_ = std::move(channels);
    mode_ = mode == gmEntry ? gmEntry : gmView;
    buttons_ = buttons;
    f_ = f;
    beginFaza_ = beginFaza;
    angle_ = 0;
    lines_.assign(channels_.size(), TGarmLine{});
    copies_.clear();
    freq_.fill(0);
    // Rounding can reach 360, which the remainder turns back to 0: 359.7 becomes 360 and is shown
    // as 0. beginFaza_ keeps the unrounded value until the user saves.
    EditBeginFaza->setValue(int(std::lround(NormFazaD(beginFaza))) % 360);
    EditAngle->setValue(0);

    const int n = int(channels_.size());
    // A frequency row and two rows per channel: three channels give seven rows, with amplitudes in
    // rows 1, 3 and 5.
    GridGarm->setRowCount(1 + 2 * n);
    GridGarm->setItem(0, 0, FixedCell(U("Точка")));
    GridGarm->setItem(0, 1, FixedCell(U("f=")));
    for (int c = 0; c < n; ++c) {
        // The caption cell spans the amplitude row and the phase row, so no item is set in column
        // 0 of the second.
        GridGarm->setSpan(AmpRow(c), 0, 2, 1);
        GridGarm->setItem(AmpRow(c), 0, FixedCell(channels_[std::size_t(c)].Caption));
        GridGarm->setItem(AmpRow(c), 1, FixedCell(U("Ампл")));
        GridGarm->setItem(AmpRow(c) + 1, 1, FixedCell(U("Фаза")));
    }
    // The grid and the window as high as the rows, the window at most kMaxWindowHeight.
    const int gridHeight = 4 + (1 + 2 * n) * kRowHeight + GridGarm->horizontalScrollBar()->sizeHint().height();
    GridGarm->setMinimumHeight(std::min(gridHeight, 8 * kRowHeight));
    // Room for all ten harmonics beside the grid's frame, scroll bar and the boxes' margins.
    int width = 90;
    for (int col = 0; col < GridGarm->columnCount(); ++col)
        width += GridGarm->columnWidth(col);
    // The height of everything except the grid, so that the window can be sized from the rows the
    // grid really has.
    const int others = sizeHint().height() - GridGarm->sizeHint().height();
    resize(std::max(width, sizeHint().width()), std::min(kMaxWindowHeight, others + gridHeight));

    SetGarmFreqs();
    EditOborChast->setValue(f_);
    if (mode_ == gmEntry) {
        EditOborChast->setSingleStep(0.01);
    } else {
        TSignalHeader h;
        if (!channels_.empty() && channels_[0].Source)
            channels_[0].Source->GetHeader(h);
        // The step is the reciprocal of the record length, that is, the spacing of spectral lines:
        // 1000 points with a DX of 0.001 give 1. Without a usable header it falls back to 1.
        EditOborChast->setSingleStep(h.PointCount > 0 && h.DX > 0 ? 1 / (h.PointCount * h.DX) : 1);
        UpdateLabelObor();
    }
    GroupShow->button(0)->setChecked(true);
    // Acceleration is the default, which typed harmonics start with; in view the first channel's
    // signal decides for all channels.
    units_ = euAcceleration;
    if (!channels_.empty() && channels_[0].Source) {
        TSignalHeader h;
        channels_[0].Source->GetHeader(h);
        units_ = h.Units;
    }
    if (QAbstractButton *b = BoxEdIzm->button(ItemOfUnits(units_)))
        b->setChecked(true);
    // Must come before SetShownGarm, which takes the number of visible columns from the calculated
    // lines.
    ConvertChannels();
    SetShownGarm();
    BtnInput->setVisible(buttons_ & gbInput);
    BtnCancel->setVisible(buttons_ & gbCancel);
    BtnPrint->setVisible(false);
    BtnHelp->setVisible(buttons_ & gbHelp);
    PlaceButtons();
    if (mode_ == gmEntry) {
        // Entry opens ready for typing. The cells were built just before this assignment, so
        // UpdateInputButton has to bring their flags and the edit triggers into line with it.
        editState_ = 1;
        UpdateInputButton();
    }
    // The spin box rounds to three decimals, and its handler copies the rounded value into f_.
    // Connecting after the initial setValue keeps the exact measured frequency for the first
    // calculation. UniqueConnection prevents doubled handlers if SetChannels is called again.
    connect(EditOborChast, &QDoubleSpinBox::valueChanged, this, &TInputGarmDlg::EditOborChastChange, Qt::UniqueConnection);
    connect(GroupShow, &QButtonGroup::idClicked, this, &TInputGarmDlg::GroupShowClick, Qt::UniqueConnection);
}

// Each conversion starts from the channel's source and not from the previous copy, so switching
// units back and forth does not add up errors. A channel without a source still gets a level,
// which keeps copies_ and channels_ on the same indexes.
void TInputGarmDlg::ConvertChannels()
{
    if (mode_ != gmView)
        return;
    TBusyCursor busy;
    copies_.clear();
    for (const TChannel &c : channels_) {
        auto copy = std::make_unique<TDBLevel>(nullptr);
        if (c.Source)
            ConvertGarmChannel(c.Source, copy.get(), units_);
        copies_.push_back(std::move(copy));
    }
    CalcChannelGarm();
}

// Calls the free function of the same name for each channel; the leading :: keeps it from calling
// itself. freq_ is cleared once and then handed to every channel, so the frequency row is common
// to them. Needs the copies made by ConvertChannels; a channel without one gets an empty line.
void TInputGarmDlg::CalcChannelGarm()
{
    if (mode_ != gmView)
        return;
    freq_.fill(0);
    for (std::size_t c = 0; c < channels_.size(); ++c)
        lines_[c] = c < copies_.size() ? ::CalcChannelGarm(copies_[c].get(), channels_[c].Source, f_, freq_) : TGarmLine{};
}

// Sets shown_, hides the columns beyond it and refills the grid. If two channels hold 10 and 4
// harmonics, ten columns appear and the second channel's last six stay blank. The refill takes its
// values from lines_, so in entry mode it would discard typed cells that have not been read yet.
void TInputGarmDlg::SetShownGarm()
{
    if (GroupShow->checkedId() != 1) {
        shown_ = 1;
    } else if (mode_ == gmEntry) {
        shown_ = kGarmCount;
    } else {
        // Every harmonic a channel holds: channels of one measurement may hold different counts.
        shown_ = 1;
        for (const TGarmLine &l : lines_)
            shown_ = std::max(shown_, l.Count);
    }
    for (int k = 1; k <= kGarmCount; ++k)
        GridGarm->setColumnHidden(FirstGarmColumn + k - 1, k > shown_);
    FillGarmGrid();
}

// Replaces row 0 alone, so it can run while the user is typing values below.
void TInputGarmDlg::FillFreqRow()
{
    for (int k = 1; k <= kGarmCount; ++k)
        GridGarm->setItem(0, FirstGarmColumn + k - 1, FixedCell(DoubleToStrFit(5, freq_[std::size_t(k - 1)]) + U(" Гц")));
}

// Rebuilds the value cells from lines_, replacing whatever they contained. Phases are displayed as
// whole degrees, while lines_ keeps the fraction.
void TInputGarmDlg::FillGarmGrid()
{
    FillFreqRow();
    const bool editable = mode_ == gmEntry && editState_ == 1;
    for (std::size_t c = 0; c < lines_.size(); ++c) {
        const TGarmLine &l = lines_[c];
        for (int k = 1; k <= kGarmCount; ++k) {
            // In view mode a channel shows the harmonics it holds; typed ones show as typed.
            const bool has = mode_ == gmEntry || k <= l.Count;
            auto *amp = new QTableWidgetItem(has ? DoubleToStrFit(6, l.Amp[std::size_t(k - 1)]) : QString());
            auto *faza = new QTableWidgetItem(has ? QString::number(std::lround(l.Faza[std::size_t(k - 1)])) : QString());
            for (QTableWidgetItem *item : {amp, faza}) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                item->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            }
            GridGarm->setItem(AmpRow(int(c)), FirstGarmColumn + k - 1, amp);
            GridGarm->setItem(AmpRow(int(c)) + 1, FirstGarmColumn + k - 1, faza);
        }
    }
}

// Typed harmonics are exact multiples of the rotation frequency: 25 Hz gives 25, 50 and so on up
// to k * 25. In view mode the frequencies come from the calculation and are left alone.
void TInputGarmDlg::SetGarmFreqs()
{
    if (mode_ != gmEntry)
        return;
    for (int k = 1; k <= kGarmCount; ++k)
        freq_[std::size_t(k - 1)] = k * f_;
}

// Parses into a separate vector and replaces lines_ after the last cell has passed, so a wrong
// cell loses nothing. It covers the visible columns; harmonics hidden at that moment are not taken
// even if they were typed earlier. An empty cell counts as zero, and a phase of -30 becomes 330.
// View mode has nothing to read and succeeds.
bool TInputGarmDlg::ReadGarmGrid()
{
    if (mode_ != gmEntry)
        return true;
    std::vector<TGarmLine> read(lines_.size());
    for (std::size_t c = 0; c < lines_.size(); ++c) {
        // A provisional count; BtnInputClick replaces it with the highest harmonic found over all
        // channels.
        read[c].Count = shown_;
        for (int k = 1; k <= shown_; ++k)
            for (int r = 0; r < 2; ++r) {
                const int row = AmpRow(int(c)) + r, col = FirstGarmColumn + k - 1;
                const QTableWidgetItem *item = GridGarm->item(row, col);
                const QString text = item ? item->text().trimmed() : QString();
                double v = 0;
                // An amplitude is no less than zero; a phase of any sign is brought into 0..360.
                if (!text.isEmpty() && (ParseDouble(text, v) != 0 || !std::isfinite(v) || (r == 0 && v < 0))) {
                    ProgramLog().info("harmonics entry: \"{}\" in row {} is no number", text.toStdString(), row);
                    // Makes the offending cell current, so the user finds it after the caller's
                    // general message.
                    GridGarm->setCurrentCell(row, col);
                    return false;
                }
                (r == 0 ? read[c].Amp : read[c].Faza)[std::size_t(k - 1)] = r == 0 ? v : NormFazaD(v);
            }
    }
    lines_ = std::move(read);
    return true;
}

// Brings button, edit triggers and cell flags into line with editState_, where 1 means editing.
// Existing cells carry their own flags, so the triggers alone would not make a cell editable
// again. Cells may still be missing, hence the null test.
void TInputGarmDlg::UpdateInputButton()
{
    const bool editing = editState_ == 1;
    BtnInput->setIcon(QIcon(BalansButtonPicture(editing ? QStringLiteral("BL_FLOPPY2") : QStringLiteral("BL_EDIT"), 20)));
    BtnInput->setText(editing ? U("Сохранить") : U("Исправить"));
    GridGarm->setEditTriggers(editing && mode_ == gmEntry ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
    for (int row = 1; row < GridGarm->rowCount(); ++row)
        for (int col = FirstGarmColumn; col < GridGarm->columnCount(); ++col)
            if (QTableWidgetItem *item = GridGarm->item(row, col))
                item->setFlags(editing && mode_ == gmEntry ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                                           : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

void TInputGarmDlg::UpdateLabelObor()
{
    // Hertz to revolutions per minute: 25 Hz reads 1500.0. At zero the bare caption remains.
    LabelObor->setText(f_ > 0 ? U("Частота вращения ") + DoubleToStrWD(f_ * 60, 8, 1) + U(" Об/мин.") : U("Частота вращения"));
}

// Spreads the buttons evenly by their centres: three in a width of 800 are centred at 200, 400 and
// 600, so one 110 wide starts at 145. They are outside the layout, so this must run after every
// change of size or of the set shown.
void TInputGarmDlg::PlaceButtons()
{
    std::vector<QPushButton *> shown;
    for (QPushButton *b : {BtnInput, BtnCancel, BtnPrint, BtnHelp})
        if (!b->isHidden())
            shown.push_back(b);
    const int n = int(shown.size());
    int h = 0;
    for (QPushButton *b : shown)
        h = std::max(h, b->sizeHint().height());
    for (int k = 1; k <= n; ++k) {
        QPushButton *b = shown[std::size_t(k - 1)];
        b->resize(std::max(b->minimumWidth(), b->sizeHint().width()), h);
        b->move(int(std::lround(k * (width() / double(n + 1)) - b->width() / 2.0)), height() - b->height() - 8);
    }
}

// The base class goes first; the buttons are then placed from the new width and height.
void TInputGarmDlg::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    PlaceButtons();
}

// In view mode the existing copies are analysed again at the new frequency; no conversion is
// needed, as the units have not changed.
void TInputGarmDlg::EditOborChastChange()
{
    f_ = EditOborChast->value();
    if (mode_ == gmEntry) {
        // The typed cells stay as typed: only the frequencies of the harmonics follow.
        SetGarmFreqs();
        FillFreqRow();
    } else {
        CalcChannelGarm();
        SetShownGarm();
    }
    UpdateLabelObor();
}

void TInputGarmDlg::GroupShowClick()
{
    // Cells typed so far are kept: the harmonics not shown are only hidden.
    if (mode_ == gmEntry) {
        // shown_ also tells ReadGarmGrid how many harmonics to read, so it has to follow the
        // columns even though the grid is not refilled.
        shown_ = GroupShow->checkedId() == 1 ? kGarmCount : 1;
        for (int k = 1; k <= kGarmCount; ++k)
            GridGarm->setColumnHidden(FirstGarmColumn + k - 1, k > shown_);
        return;
    }
    SetShownGarm();
}

// In view mode the signals are converted and the grid refilled. In entry mode ConvertChannels
// returns at once: the typed numbers stay as they are and units_ records the unit they are meant
// in.
void TInputGarmDlg::BoxEdIzmChange()
{
    const int item = BoxEdIzm->checkedId();
    if (item < 0 || item > 2)
        return;
    units_ = kItemUnits[std::size_t(item)];
    ConvertChannels();
    if (mode_ == gmView)
        SetShownGarm();
}

// One button with two roles: outside editing it turns editing on, during editing it checks and
// saves. A failed check returns with editState_ unchanged, so the user can correct the input and
// try again.
void TInputGarmDlg::BtnInputClick()
{
    if (editState_ == 0) {
        editState_ = 1;
        UpdateInputButton();
        return;
    }
    const double f = EditOborChast->value();
    // Zero is within the spin box's range but is no rotation frequency, and every harmonic's
    // frequency would be zero with it.
    if (!(f > 0)) {
        ShowMsgDlg(U("Некорректная оборотная частота"), mtError, mbOK);
        return;
    }
    f_ = f;
    SetGarmFreqs();
    beginFaza_ = EditBeginFaza->value();
    angle_ = EditAngle->value();
    if (const int item = BoxEdIzm->checkedId(); item >= 0 && item <= 2)
        units_ = kItemUnits[std::size_t(item)];
    if (!ReadGarmGrid()) {
        ShowMsgDlg(U("Ошибка ввода гармоник"), mtError, mbOK);
        return;
    }
    // Zero means that no harmonic was found to save; it is reported like a wrong cell, before any
    // file is created.
    const int h = HighestGarm(lines_);
    if (h == 0) {
        ShowMsgDlg(U("Ошибка ввода гармоник"), mtError, mbOK);
        return;
    }
    // All channels get the same count: if the highest harmonic is 3, a channel with just the first
    // one typed is saved with three as well.
    for (TGarmLine &l : lines_)
        l.Count = h;
    TZamerDBLevel *level = SaveAsZamer();
    if (!level)
        return;  // told; the typed harmonics stay for another try
    shown_ = h;
    for (int k = 1; k <= kGarmCount; ++k)
        GridGarm->setColumnHidden(FirstGarmColumn + k - 1, k > shown_);
    ShowMsgDlg(level->GetLevelText(8) + U(" сохранен !"), mtInformation, mbOK);
    // Must precede FillGarmGrid, which decides from it whether the new cells can be edited.
    // UpdateInputButton then switches the button and the triggers.
    editState_ = 0;
    FillGarmGrid();
    UpdateInputButton();
}

// Gathers the dialog's state into one record and hands it over for saving under the model's
// machine. On failure the user is told, null comes back and result_ keeps its former value.
TZamerDBLevel *TInputGarmDlg::SaveAsZamer()
{
    TBusyCursor busy;
    TGarmZamer z;
    z.F = f_;
    z.H = HighestGarm(lines_);
    z.Units = units_;
    z.BeginFaza = beginFaza_;
    z.Info = model_.ProtokolFile;
    // Points and directions go in the order of channels_, which is also the order of lines_, so
    // entry i of both lists describes one channel.
    for (const TChannel &c : channels_)
        z.PointDirs.push_back({c.Point, c.Dir});
    z.Lines = lines_;
    TGarmSaveError error = TGarmSaveError::None;
    TZamerDBLevel *level = SaveGarmZamer(model_.Machine, z, &error);
    if (!level) {
        ShowMsgDlg(U("Ошибка при создании файла замера !"), mtError, mbOK);
        return nullptr;
    }
    // Marks the tree as changed because a measurement has been added under the machine.
    model_.TreeChanged = 1;
    result_ = level;
    return level;
}

namespace {

// A row's caption from the unit's naming table; a point the table does not name still shows its
// point and direction ("T05 В").
QString CaptionOr(const QString &named, int point, int direction)
{
    if (!named.trimmed().isEmpty())
        return named;
    static const char *const letters[] = {"В", "П", "О"};
    // The direction is clamped to 1..3 before it indexes the letters, so an out-of-range value
    // cannot read past the array.
    return QStringLiteral("T%1 ").arg(point, 2, 10, QLatin1Char('0')) + QString::fromUtf8(letters[std::clamp(direction, 1, 3) - 1]);
}

}  // namespace

// With a measurement it opens a view of its channels; with null it offers empty lines for the
// protocol's points and directions. Null comes back without a model, without a rotation frequency,
// or when nothing was saved. ShowRunGarm uses the returned level after the dialog is gone, so the
// dialog must not own it.
TZamerDBLevel *TInspecktor::InputGarm(QWidget *owner, TZamerDBLevel *zamer)
{
    if (!BalansData)
        return nullptr;
    TBalansData &m = *BalansData;
    std::vector<TInputGarmDlg::TChannel> channels;
    double f = 0, faza = 0;
    int mode = TInputGarmDlg::gmEntry;
    int buttons = TInputGarmDlg::gbInput | TInputGarmDlg::gbCancel | TInputGarmDlg::gbHelp;
    if (zamer) {
        f = zamer->GetRotFreq(1);
        // The harmonics are looked up from the rotation frequency, so a measurement without one is
        // refused before the window is built.
        if (f == 0) {
            ShowMsgDlg(zamer->GetLevelText(8) + U(" - нет оборотной частоты."), mtError, mbOK);
            return nullptr;
        }
        for (int pt = 1; pt <= MaxPoints; ++pt)
            for (int d = 1; d <= Directions; ++d)
                if (TNaprPreobrDBLevel *dir = zamer->FindNapr(pt, d)) {
                    channels.push_back({dir, pt, d, CaptionOr(dir->GetLevelText(1), pt, d)});
                    // Each channel found overwrites the phase, so the last one supplies the value
                    // for the whole dialog.
                    faza = dir->Header.PhaseOffsetA;
                }
        mode = TInputGarmDlg::gmView;
        buttons = TInputGarmDlg::gbCancel | TInputGarmDlg::gbHelp;
    } else {
        for (int pt = 1; pt <= MaxPoints; ++pt) {
            // Direction flags of an unused point are ignored. The channels get a null source, as
            // there is no signal behind typed values.
            if (!m.Header.PointUsed[std::size_t(pt - 1)])
                continue;
            for (int d = 1; d <= Directions; ++d)
                if (m.Header.DirFlags[std::size_t(pt - 1)][std::size_t(d - 1)])
                    channels.push_back({nullptr, pt, d, CaptionOr(m.Machine ? m.Machine->GetPointDirText(pt, d, 14) : QString(), pt, d)});
        }
    }
    TInputGarmDlg dlg(m, owner);
    dlg.SetChannels(std::move(channels), mode, buttons, f, faza);
    ExecModal(dlg);
    return dlg.Result();
}

// Acts on the current row of the run table. A row with a measurement name leads to viewing it and
// returns false. An empty row leads to the offer to type harmonics, and true means that the offer
// was accepted and the measurement list rebuilt, even if the user then closed the window without
// saving.
bool ShowRunGarm(TOrselMainDlg &w, TBalansData &m)
{
    QTableWidget *grid = w.PuskList;
    // Without a current row currentRow() is -1, and the first row is taken.
    const int row = std::max(0, grid->currentRow());
    const QTableWidgetItem *cell = grid->item(row, 1);
    const QString name = cell ? cell->text() : QString();
    TInspecktor fallback;
    // A local object stands in when the global one is not set, so both branches below can call
    // InputGarm the same way.
    TInspecktor &inspecktor = Inspecktor ? *Inspecktor : fallback;
    if (!name.isEmpty()) {
        if (TZamerDBLevel *zamer = m.FindZamer(name))
            inspecktor.InputGarm(&w, zamer);
        else
            ShowMsgDlg(FormatResText(8702, {name}), mtError, mbOK);
        return false;
    }
    const int run = w.RunOfRow(row);
    // By coefficients only the zero and the final run take measurements (as the transfer button).
    if (m.Raschet.Kind == rkByKoeff && row != 0 && row != grid->rowCount() - 1)
        return false;
    // An empty row is named by its number, the control row as the control run.
    const QString question = RunNotDefinedText(run == ControlRun ? ControlRun : row) + U(" !") + u'\n'
                             + U("Желаете ввести параметры гармоник к клавиатуры ?");
    if (ShowMsgDlg(question, mtError, mbYes | mbNo | mbHelp) != mrYes)
        return false;
    TZamerDBLevel *level = inspecktor.InputGarm(&w, nullptr);
    TBalansRaschet &r = m.Raschet;
    if (level) {
        const QString saved = level->GetLevelText(8);
        grid->setItem(row, 1, new QTableWidgetItem(saved));
        grid->setItem(row, 2, new QTableWidgetItem(QString()));
        // Only the control and the final run have a flag to mark them as present; other runs are
        // recorded by name alone.
        if (run == ControlRun)
            r.ControlRunFlag = 1;
        else if (run == FinalRun)
            r.FinalRunFlag = 1;
        // The run stores at most 30 characters of the name, while the grid cell above holds all of
        // it.
        r.RunName(run).SetText(saved.left(30));
        // The run has a new measurement, so the weights entered for the earlier one are cleared on
        // every plane.
        for (int p = 1; p <= MaxPlanes; ++p)
            r.Mass(run, p) = TPolarVector{};
    }
    // The measurement list again, less the measurements the runs hold.
    m.BuildZamerList();
    QStringList taken;
    for (int i = 0; i < grid->rowCount(); ++i)
        if (const QTableWidgetItem *item = grid->item(i, 1); item && !item->text().isEmpty())
            taken << item->text();
    w.ZamerList->clear();
    for (const TBalansData::TZamerEntry &z : m.Zamers) {
        // Each name held by a run removes one entry and is then used up: if two measurements share
        // a name and one run holds it, the second still appears in the list.
        if (const int i = taken.indexOf(z.Name); i >= 0)
            taken.removeAt(i);
        else
            w.ZamerList->addItem(z.Name);
    }
    if (w.ZamerList->count() > 0)
        w.ZamerList->setCurrentRow(0);
    return true;
}
