/*
 * Builds the modal dialogs of the wavelet window and carries their entries back to it. The
 * settings dialog fills its fields from the owner's settings, checks them on OK and writes them
 * into the same settings object before storing it. The save dialog puts a note into the owner's
 * transform and writes the file; the load dialog reads a file and hands the new transform over to
 * the owner. These three keep a plain pointer to the window, so it must outlive them. The outcome
 * reaches the caller as accept or reject.
 */
#include "Wavelet/ui/WavletDialogs.h"

#include "Wavelet/WavletFile.h"
#include "Wavelet/WavletView.h"
#include "Wavelet/ui/WavletForm.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "platform/DialogSeam.h"
#include "widgets/Help.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

#include <algorithm>

namespace {

// The low byte is red, the reverse of the usual RGB order: 0x000080 becomes red 128, green 0, blue
// 0. ToWindows packs the bytes back the same way.
QColor FromWindows(std::uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
std::uint32_t ToWindows(const QColor &c) { return std::uint32_t(c.red()) | (std::uint32_t(c.green()) << 8) | (std::uint32_t(c.blue()) << 16); }

QIcon Swatch(const QColor &c)
{
    QPixmap pm(16, 12);
    pm.fill(c);
    QPainter p(&pm);
    p.setPen(Qt::black);
    // A one-pixel outline reaches one pixel past the given width and height, so 15 by 11 follows
    // the outermost pixels of the 16 by 12 swatch.
    p.drawRect(0, 0, 15, 11);
    return QIcon(pm);
}

QSpinBox *Spin(QWidget *parent, int lo, int hi, int value)
{
    auto *s = new QSpinBox(parent);
    // The range has to come before the value: a new spin box ends at 99 and would cut a larger
    // value down to that. A stored value outside lo..hi is moved to the nearer end.
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
}

}  // namespace

// ---- colours ----

TColorComboBox::TColorComboBox(QWidget *parent) : QComboBox(parent)
{
    // The numbers are in the $00BBGGRR order of the settings, so 0xFF0000 is blue. They are kept
    // as uint in the item data, the type that SetColor searches for and Color reads back.
    const std::pair<const char *, std::uint32_t> colours[] = {
        {"Черный", 0x000000}, {"Бордовый", 0x000080}, {"Зеленый", 0x008000}, {"Оливковый", 0x008080}, {"Темно-синий", 0x800000},
        {"Пурпурный", 0x800080}, {"Морской волны", 0x808000}, {"Серый", 0x808080}, {"Серебристый", 0xC0C0C0}, {"Красный", 0x0000FF},
        {"Лайм", 0x00FF00}, {"Желтый", 0x00FFFF}, {"Синий", 0xFF0000}, {"Фуксия", 0xFF00FF}, {"Голубой", 0xFFFF00}, {"Белый", 0xFFFFFF}};
    for (const auto &[name, c] : colours)
        addItem(Swatch(FromWindows(c)), QString::fromUtf8(name), QVariant::fromValue(uint(c)));
}

void TColorComboBox::SetColor(std::uint32_t color)
{
    int i = findData(QVariant::fromValue(uint(color)));
    if (i < 0) {
        // A colour outside the list is named by its six hex digits, so 0x12ab00 appears as
        // $12AB00. The new entry goes to the end and is found there by the next search, so it is
        // not added twice.
        addItem(Swatch(FromWindows(color)), QStringLiteral("$%1").arg(color, 6, 16, QLatin1Char('0')).toUpper(), QVariant::fromValue(uint(color)));
        i = count() - 1;
    }
    setCurrentIndex(i);
}

// Without a selected entry the result is 0, which is black in this colour order.
std::uint32_t TColorComboBox::Color() const { return currentIndex() < 0 ? 0 : std::uint32_t(currentData().toUInt()); }

// ---- settings ----

TParamDlg::TParamDlg(TWavletMainForm *owner) : QDialog(owner), form_(owner)
{
    const TWavletSettings &s = owner->Settings();
    const bool hasSignal = !owner->Signal().Samples.empty();
    setWindowTitle(LoadResText(4001));
    auto *top = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    top->addLayout(left, 1);
    // The three Build functions create the controls that the rest of this constructor reads and
    // connects, so they have to run first.
    left->addWidget(BuildCalcBox(s));
    left->addWidget(BuildGraphBox(s));
    left->addWidget(BuildPrintBox(s));
    top->addLayout(BuildButtons());

    // Without a signal the choice between automatic and manual scale is locked, as there are no
    // values to hold a scale against.
    RBAuto->setEnabled(hasSignal);
    RBHand->setEnabled(hasSignal);
    // The manual scale is remembered apart from the edit field, because that field shows a text
    // instead of a number while the automatic scale is on.
    workingScale_ = s.ManualScale;
    (s.AutoScale ? RBAuto : RBHand)->setChecked(true);
    if (RBHand->isChecked()) {
        EditNormBlack->setEnabled(true);
        EditNormBlack->setText(QString::number(workingScale_));
    } else {
        EditNormBlack->setEnabled(false);
        EditNormBlack->setText(LoadResText(4042));
    }
    // The frequencies are filled in once by hand, since the spin boxes got their values before the
    // signals below were connected.
    UpdateHz();
    connect(EditMin, &QSpinBox::valueChanged, this, [this] { UpdateHz(); });
    connect(EditMax, &QSpinBox::valueChanged, this, [this] { UpdateHz(); });
    // A switch between the two buttons makes both of them emit toggled. Acting on the one that
    // goes on runs a single handler for a change, and connecting after setChecked keeps the
    // handlers out of the initial set-up.
    connect(RBAuto, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            RBAutoClick();
    });
    connect(RBHand, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            RBHandClick();
    });
    connect(OKBtn, &QPushButton::clicked, this, &TParamDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(603); });
}


// The computation: the period range with its frequencies, and the number of lines.
QGroupBox *TParamDlg::BuildCalcBox(const TWavletSettings &s)
{
    auto *calc = new QGroupBox(LoadResText(4002), this);
    auto *calcLayout = new QHBoxLayout(calc);
    auto *range = new QGroupBox(LoadResText(4003), calc);
    auto *grid = new QGridLayout(range);
    grid->addWidget(new QLabel(LoadResText(4004), range), 0, 1);
    grid->addWidget(new QLabel(LoadResText(4005), range), 0, 2);
    grid->addWidget(new QLabel(LoadResText(4006), range), 1, 0);
    grid->addWidget(new QLabel(LoadResText(4007), range), 2, 0);
    // The shortest period offered is two samples, the highest frequency a sampled signal can
    // carry.
    EditMin = Spin(range, 2, kWavletPeriodLimit, s.MinPeriod);
    EditMax = Spin(range, 2, kWavletPeriodLimit, s.MaxPeriod);
    EditMaxGz = new QLineEdit(range);
    EditMinGz = new QLineEdit(range);
    EditMaxGz->setReadOnly(true);
    EditMinGz->setReadOnly(true);
    // Each row pairs a period with its own frequency, and the two run opposite ways: the smallest
    // period stands beside the largest frequency.
    grid->addWidget(EditMin, 1, 1);
    grid->addWidget(EditMaxGz, 1, 2);
    grid->addWidget(EditMax, 2, 1);
    grid->addWidget(EditMinGz, 2, 2);
    calcLayout->addWidget(range, 1);
    auto *lines = new QVBoxLayout;
    lines->addWidget(new QLabel(LoadResText(4008), calc));
    lines->addWidget(new QLabel(LoadResText(4009), calc));
    EditLine = Spin(calc, 20, kWavletLineLimit, s.LineCount);
    lines->addWidget(EditLine);
    lines->addStretch();
    calcLayout->addLayout(lines);
    return calc;
}

// The images: the modulus colours and the phase, the scale, the skeleton and the isolines.
QGroupBox *TParamDlg::BuildGraphBox(const TWavletSettings &s)
{
    auto *graph = new QGroupBox(LoadResText(4010), this);
    auto *graphLayout = new QGridLayout(graph);
    auto *wav = new QGroupBox(LoadResText(4011), graph);
    auto *wavLayout = new QVBoxLayout(wav);
    wavLayout->addWidget(new QLabel(LoadResText(4012), wav));
    BoxColorWav = new QComboBox(wav);
    // The position in the list is the stored value: entry 0 stands for WavColor 0 and entry 1 for
    // the other. OKBtnClick reads the index back, so the order of the two texts must stay.
    BoxColorWav->addItems({LoadResText(4044), LoadResText(4043)});
    BoxColorWav->setCurrentIndex(s.WavColor ? 1 : 0);
    wavLayout->addWidget(BoxColorWav);
    CheckFaza = new QCheckBox(LoadResText(4013), wav);
    CheckFaza->setChecked(s.ShowPhase);
    wavLayout->addWidget(CheckFaza);
    graphLayout->addWidget(wav, 0, 0);
    CheckSkeletFromFaza = new QCheckBox(LoadResText(4014), graph);
    CheckSkeletFromFaza->setChecked(s.SkeletOnPhase);
    graphLayout->addWidget(CheckSkeletFromFaza, 1, 0, 1, 2);
    auto *norm = new QGroupBox(LoadResText(4015), graph);
    auto *normLayout = new QVBoxLayout(norm);
    // Radio buttons exclude each other within one parent. The scale pair belongs to this box and
    // the isoline pair to its own, so the two choices do not disturb one another.
    RBAuto = new QRadioButton(LoadResText(4016), norm);
    RBHand = new QRadioButton(LoadResText(4017), norm);
    normLayout->addWidget(RBAuto);
    normLayout->addWidget(RBHand);
    auto *scaleRow = new QHBoxLayout;
    scaleRow->addWidget(new QLabel(LoadResText(4018), norm));
    EditNormBlack = new QLineEdit(norm);
    scaleRow->addWidget(EditNormBlack);
    normLayout->addLayout(scaleRow);
    graphLayout->addWidget(norm, 0, 1);
    auto *skel = new QGroupBox(LoadResText(4019), graph);
    auto *skelLayout = new QGridLayout(skel);
    skelLayout->addWidget(new QLabel(LoadResText(4020) + QLatin1Char(' ') + LoadResText(4021), skel), 0, 0);
    EditSkeletPorog = Spin(skel, 0, 100, s.SkeletThreshold);
    skelLayout->addWidget(EditSkeletPorog, 0, 1);
    skelLayout->addWidget(new QLabel(LoadResText(4022), skel), 0, 2);
    skelLayout->addWidget(new QLabel(LoadResText(4023), skel), 1, 0);
    ColorSkelet = new TColorComboBox(skel);
    ColorSkelet->SetColor(s.SkeletColor);
    skelLayout->addWidget(ColorSkelet, 1, 1, 1, 2);
    graphLayout->addWidget(skel, 2, 0);
    graphLayout->addWidget(BuildIsolineBox(graph, s), 2, 1);
    return graph;
}

// The isolines: their number, step and colours.
QGroupBox *TParamDlg::BuildIsolineBox(QWidget *parent, const TWavletSettings &s)
{
    auto *iso = new QGroupBox(LoadResText(4024), parent);
    auto *isoLayout = new QGridLayout(iso);
    isoLayout->addWidget(new QLabel(LoadResText(4025), iso), 0, 0);
    EditLineCol = Spin(iso, 1, 100, std::clamp(s.IsoCount, 1, 100));
    isoLayout->addWidget(EditLineCol, 0, 1);
    isoLayout->addWidget(new QLabel(LoadResText(4026) + QLatin1Char(' ') + LoadResText(4027), iso), 1, 0);
    // Number and step are limited here one by one, each to 1..100. Their product is looked at when
    // OK is pressed, where FitWavletIsoStep may lower the step.
    EditLineStep = Spin(iso, 1, 100, std::clamp(s.IsoStep, 1, 100));
    isoLayout->addWidget(EditLineStep, 1, 1);
    isoLayout->addWidget(new QLabel(LoadResText(4028), iso), 1, 2);
    auto *isoColors = new QGroupBox(LoadResText(4029), iso);
    auto *isoColorsLayout = new QGridLayout(isoColors);
    RadioColor1 = new QRadioButton(LoadResText(4030), isoColors);
    RadioColor2 = new QRadioButton(LoadResText(4031), isoColors);
    (s.IsoType != 0 ? RadioColor1 : RadioColor2)->setChecked(true);
    isoColorsLayout->addWidget(RadioColor1, 0, 0);
    isoColorsLayout->addWidget(RadioColor2, 0, 1);
    ColorMax = new TColorComboBox(isoColors);
    ColorAverage = new TColorComboBox(isoColors);
    ColorMin = new TColorComboBox(isoColors);
    ColorMax->SetColor(s.IsoColorMax);
    ColorAverage->SetColor(s.IsoColorAverage);
    ColorMin->SetColor(s.IsoColorMin);
    isoColorsLayout->addWidget(new QLabel(LoadResText(4032), isoColors), 1, 0);
    isoColorsLayout->addWidget(ColorMax, 1, 1);
    isoColorsLayout->addWidget(new QLabel(LoadResText(4033), isoColors), 2, 0);
    isoColorsLayout->addWidget(ColorAverage, 2, 1);
    isoColorsLayout->addWidget(new QLabel(LoadResText(4034), isoColors), 3, 0);
    isoColorsLayout->addWidget(ColorMin, 3, 1);
    isoLayout->addWidget(isoColors, 2, 0, 1, 3);
    return iso;
}

// What the print page carries.
QGroupBox *TParamDlg::BuildPrintBox(const TWavletSettings &s)
{
    auto *print = new QGroupBox(LoadResText(4035), this);
    auto *printLayout = new QHBoxLayout(print);
    CheckPrintSign = new QCheckBox(LoadResText(4036), print);
    CheckPrintMod = new QCheckBox(LoadResText(4037), print);
    CheckPrintFaza = new QCheckBox(LoadResText(4038), print);
    // These marks are taken from the settings and written back by OKBtnClick; changing them
    // redraws nothing by itself.
    CheckPrintSign->setChecked(s.PrintSignal);
    CheckPrintMod->setChecked(s.PrintModule);
    CheckPrintFaza->setChecked(s.PrintPhase);
    for (QCheckBox *c : {CheckPrintSign, CheckPrintMod, CheckPrintFaza})
        printLayout->addWidget(c);
    return print;
}

QVBoxLayout *TParamDlg::BuildButtons()
{
    auto *buttons = new QVBoxLayout;
    OKBtn = new QPushButton(LoadResText(90), this);
    CancelBtn = new QPushButton(LoadResText(91), this);
    HelpBtn = new QPushButton(LoadResText(92), this);
    OKBtn->setDefault(true);
    for (QPushButton *b : {OKBtn, CancelBtn, HelpBtn})
        buttons->addWidget(b);
    buttons->addStretch();
    return buttons;
}

// Runs at the start and on each change of a period. A missing signal gives the step 0, for which
// WavletPeriodHzText returns its placeholder instead of dividing.
void TParamDlg::UpdateHz()
{
    const long double step = form_->Signal().Samples.empty() ? 0 : form_->Signal().Step;
    // The frequency is 1 / (period x step), so the minimum period feeds the maximum frequency: 2
    // samples at a step of 0.001 s give 500 Hz, 100 samples give 10 Hz.
    EditMaxGz->setText(WavletPeriodHzText(EditMin->value(), step));
    EditMinGz->setText(WavletPeriodHzText(EditMax->value(), step));
}

void TParamDlg::RBAutoClick()
{
    EditNormBlack->setEnabled(false);
    bool ok = false;
    const int v = EditNormBlack->text().trimmed().toInt(&ok);
    // The typed number is kept before the text replaces it, so switching back to manual brings it
    // up again. An entry that is no integer is dropped and the earlier number stays.
    if (ok)
        workingScale_ = v;
    EditNormBlack->setText(LoadResText(4042));
}

void TParamDlg::RBHandClick()
{
    EditNormBlack->setEnabled(true);
    EditNormBlack->setText(QString::number(workingScale_));
}

void TParamDlg::OKBtnClick()
{
    // CheckWavletParams changes this copy when a manual entry passes. With the automatic scale it
    // is left as it was, so the remembered manual number is stored for later use.
    int scale = workingScale_;
    const long double maxAbs = form_->Signal().Samples.empty() ? 0 : form_->Signal().MaxAbs;
    // The check comes before the first write to the settings: a refused entry shows its message,
    // leaves the settings untouched and keeps the dialog open. With a largest value of 250.5 the
    // scale 250 is refused and 251 accepted.
    if (const int refused = CheckWavletParams(EditMin->value(), EditMax->value(), RBHand->isChecked(), EditNormBlack->text(), maxAbs, scale)) {
        ShowMsgDlg(LoadResText(refused), mtError, mbOK);
        return;
    }
    workingScale_ = scale;
    // A reference to the window's own settings. The caller has to copy them before opening the
    // dialog if it wants to see afterwards what changed.
    TWavletSettings &s = form_->Settings();
    s.LineCount = EditLine->value();
    s.MinPeriod = EditMin->value();
    s.MaxPeriod = EditMax->value();
    s.SkeletThreshold = EditSkeletPorog->value();
    s.SkeletColor = ColorSkelet->Color();
    s.WavColor = BoxColorWav->currentIndex() == 0 ? 0 : 1;
    s.AutoScale = RBAuto->isChecked();
    s.ManualScale = workingScale_;
    s.ShowPhase = CheckFaza->isChecked();
    s.SkeletOnPhase = CheckSkeletFromFaza->isChecked();
    s.IsoCount = EditLineCol->value();
    s.IsoType = RadioColor1->isChecked() ? 1 : 0;
    // Uses the count stored two lines above, so that assignment must come first. Four isolines at
    // a step of 30 would reach 120 %, and the step becomes 25.
    s.IsoStep = FitWavletIsoStep(s.IsoCount, EditLineStep->value());
    s.IsoColorMax = ColorMax->Color();
    s.IsoColorAverage = ColorAverage->Color();
    s.IsoColorMin = ColorMin->Color();
    s.PrintSignal = CheckPrintSign->isChecked();
    s.PrintModule = CheckPrintMod->isChecked();
    s.PrintPhase = CheckPrintFaza->isChecked();
    form_->WriteSettings();
    accept();
}

// ---- save ----

TSaveDlg::TSaveDlg(TWavletMainForm *owner) : QDialog(owner), form_(owner)
{
    setWindowTitle(LoadResText(4201));
    auto *v = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    EditFile = new QLineEdit(this);
    EditData = new QLineEdit(this);
    EditTime = new QLineEdit(this);
    EditPrim = new QLineEdit(this);
    EditPrim->setMaxLength(30);
    // The clock is read once, so the proposed file name, the date and the time belong to the same
    // moment even around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    EditTime->setText(QLocale().toString(now.time(), QLocale::ShortFormat));
    EditData->setText(QLocale().toString(now.date(), QLocale::ShortFormat));
    EditFile->setText(ProposeWavletFileName(owner->Dir(), now.date()));
    // Name, date and time are shown for information and cannot be edited; the note is the one
    // entry left to the user.
    for (QLineEdit *e : {EditFile, EditData, EditTime})
        e->setEnabled(false);
    // Both arrays run in parallel: the label at place i belongs to the field at place i, and a new
    // row needs an entry in both.
    const int texts[] = {4202, 4203, 4204, 4205};
    QLineEdit *edits[] = {EditFile, EditData, EditTime, EditPrim};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(LoadResText(texts[i]), this), i, 0);
        grid->addWidget(edits[i], i, 1);
    }
    v->addLayout(grid);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    OKBtn = new QPushButton(LoadResText(4206), this);
    CancelBtn = new QPushButton(LoadResText(91), this);
    OKBtn->setDefault(true);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    v->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &TSaveDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumWidth(380);
}

void TSaveDlg::OKBtnClick()
{
    TWavlet *w = form_->Wavlet();
    if (!w) {
        reject();
        return;
    }
    const QString name = EditFile->text();
    if (name.isEmpty()) {
        // Every number of the folder is taken.
        ShowMsgDlg(FormatResText(4568, {form_->Dir()}), mtError, mbOK);
        reject();
        return;
    }
    // The note becomes part of the transform's header before the file is written. It stays there
    // when saving fails.
    w->Head.Note = EditPrim->text().left(TWavletHead::NoteLength);
    QString reason;
    // Zero means saved. This is the one path that accepts, and the window reports success on that
    // result alone; the failures below explain themselves and end in reject.
    if (SaveWavletFile(*w, form_->Dir(), name, form_->Signal().Samples, &reason) == 0) {
        accept();
        return;
    }
    ProgramLog().warn("wavelet: {} not saved: {}", name.toStdString(), reason.toStdString());
    // The transform keeps the kind of failure in ErrorCode: a partial transform and an already
    // existing file have messages of their own, and the rest share the general one.
    if (w->ErrorCode == wavPartial)
        ShowMsgDlg(LoadResText(4567), mtError, mbOK);
    else if (w->ErrorCode == wavFileExists)
        ShowMsgDlg(FormatResText(4569, {name}), mtError, mbOK);
    else
        ShowMsgDlg(FormatResText(4568, {name}), mtError, mbOK);
    reject();
}

// ---- load ----

TLoadWavletDlg::TLoadWavletDlg(TWavletMainForm *owner) : QDialog(owner), form_(owner)
{
    setWindowTitle(LoadResText(3901));
    auto *v = new QVBoxLayout(this);
    auto *heads = new QHBoxLayout;
    heads->addWidget(new QLabel(LoadResText(3902), this));
    heads->addStretch();
    heads->addWidget(new QLabel(LoadResText(3903), this));
    heads->addStretch();
    v->addLayout(heads);
    ListFile = new QListWidget(this);
    ListFile->setSelectionMode(QAbstractItemView::SingleSelection);
    v->addWidget(ListFile, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    OKBtn = new QPushButton(LoadResText(3904), this);
    BtnDelete = new QPushButton(LoadResText(3905), this);
    CancelBtn = new QPushButton(LoadResText(91), this);
    OKBtn->setDefault(true);
    for (QPushButton *b : {OKBtn, BtnDelete, CancelBtn})
        buttons->addWidget(b);
    v->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &TLoadWavletDlg::OKBtnClick);
    connect(BtnDelete, &QPushButton::clicked, this, &TLoadWavletDlg::BtnDeleteClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ListFile, &QListWidget::itemDoubleClicked, this, [this] { OKBtnClick(); });
    resize(560, 320);
    // The list is filled while the dialog is being built, so the window can count the entries and
    // leave an empty dialog unopened.
    FillList();
}

int TLoadWavletDlg::FillList()
{
    ListFile->clear();
    for (const QString &name : ListWavletFiles(form_->Dir())) {
        // The date is read from the name, not from the file: characters 2 to 9 as 20240131 give 31
        // January 2024. A name without a valid date is still listed, with the date left blank.
        const QDate date = QDate::fromString(name.mid(1, 8), QStringLiteral("yyyyMMdd"));
        QString note;
        QFile f(QDir(form_->Dir()).filePath(name));
        if (f.open(QIODevice::ReadOnly)) {
            // The header alone is read, which is enough for the note. A file that cannot be opened
            // or is shorter than a header stays in the list with an empty note, so it can still be
            // deleted.
            const QByteArray head = f.read(TWavletHead::Size);
            if (head.size() == TWavletHead::Size)
                note = TWavletHead::FromBytes(reinterpret_cast<const std::uint8_t *>(head.constData())).Note;
        }
        ListFile->addItem(WavletListLine(name, QLocale().toString(date, QLocale::ShortFormat), note));
    }
    if (ListFile->count() > 0)
        ListFile->setCurrentRow(0);
    return ListFile->count();
}

void TLoadWavletDlg::OKBtnClick()
{
    QListWidgetItem *item = ListFile->currentItem();
    if (!item)
        return;
    // The name is cut out of the shown line at its fixed place, so the line format of
    // WavletListLine is part of this lookup.
    const QString name = WavletListLineName(item->text());
    // The old transform is released before the new one is read, so the two are not held at once.
    // After a failed load the window therefore has none.
    form_->FreeWavlet();
    auto w = std::make_unique<TWavlet>();
    QString reason;
    // Starts as a failure, so an exception during reading ends in the same message as a refused
    // file.
    int r = -1;
    try {
        r = LoadWavletFile(*w, form_->Dir(), name, &reason);
    } catch (...) {
        LogCaught("wavelet load");
    }
    if (r != 0) {
        ProgramLog().warn("wavelet: {} not loaded: {}", name.toStdString(), reason.toStdString());
        ShowMsgDlg(FormatResText(3906, {name}), mtError, mbOK);
        // The transform is gone by now, so the commands that need one must be switched off. The
        // dialog stays open for another choice.
        form_->UpdateButtons();
        return;
    }
    // The window becomes the owner of the transform and redraws itself while this dialog is still
    // open.
    form_->TakeLoadedWavlet(std::move(w), QDir(form_->Dir()).filePath(name));
    accept();
}

void TLoadWavletDlg::BtnDeleteClick()
{
    QListWidgetItem *item = ListFile->currentItem();
    if (!item)
        return;
    const QString name = WavletListLineName(item->text());
    if (ShowMsgDlg(FormatResText(3907, {name}), mtInformation, mbYes | mbNo) == mrYes) {
        if (!QFile::remove(QDir(form_->Dir()).filePath(name)))
            ShowMsgDlg(FormatResText(3908, {name}), mtError, mbOK);
    }
    // The folder is read again whatever the answer was, which puts the selection back on the first
    // line. When no file remains the dialog closes, having nothing to offer.
    if (FillList() == 0)
        reject();
}

// ---- settings table and about box ----

TDebugDlg::TDebugDlg(TWavletMainForm *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Debug"));
    auto *v = new QVBoxLayout(this);
    const QString none = LoadResText(3601);
    LabelFileName = new QLabel(LoadResText(3623) + (owner->SourceName().isEmpty() ? none : owner->SourceName()), this);
    LabelPath = new QLabel(LoadResText(3624) + (owner->Dir().isEmpty() ? none : owner->Dir()), this);
    v->addWidget(LabelFileName);
    v->addWidget(LabelPath);
    const std::vector<TWavletTableRow> rows = WavletSettingsTable(owner->Settings());
    // The first row of the settings table holds the column headings, so the grid has one row less
    // and row r of the data lands in row r - 1. The table must have at least that heading row.
    Grid = new QTableWidget(int(rows.size()) - 1, 2, this);
    Grid->setHorizontalHeaderLabels({rows[0].Name, rows[0].Value});
    Grid->verticalHeader()->hide();
    Grid->setColumnWidth(0, 200);
    Grid->setColumnWidth(1, 200);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        Grid->setRowHeight(int(r) - 1, 18);
        Grid->setItem(int(r) - 1, 0, new QTableWidgetItem(rows[r].Name));
        Grid->setItem(int(r) - 1, 1, new QTableWidgetItem(rows[r].Value));
    }
    v->addWidget(Grid, 1);
    BtnCancel = new QPushButton(LoadResText(91), this);
    v->addWidget(BtnCancel, 0, Qt::AlignRight);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(440, 520);
}

TAboutBox::TAboutBox(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(LoadResText(2805));
    auto *v = new QVBoxLayout(this);
    // Name and version come from the application object, so the box follows whatever the program
    // set there at its start.
    Label = new QLabel(LoadResText(4501) + QStringLiteral("\n") + QCoreApplication::applicationName() + QLatin1Char(' ') +
                           QCoreApplication::applicationVersion(),
                       this);
    Label->setAlignment(Qt::AlignCenter);
    v->addWidget(Label);
    auto *ok = new QPushButton(LoadResText(90), this);
    ok->setDefault(true);
    v->addWidget(ok, 0, Qt::AlignHCenter);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
