/*
 * Lets the user choose a balancing report, edit the rotor parameters that the reports use, and
 * preview the finished page. BalansData is the shared state: the rotor dialog copies its rotors,
 * works on the copy and writes it back on OK, while the print flows take names, header and rotors
 * from it. InstallBalansReports puts the chooser and the print flows into the BalansReports hooks,
 * so it has to run before anything uses those hooks. Each print flow passes a function that makes
 * the page to ShowPage, which lays it out with BuildReportPages and opens the preview.
 */
#include "Orsel2/ui/BalansReportDlg.h"

#include "Orsel2/BalansData.h"
#include "Orsel2/Iso1940.h"
#include "Orsel2/ui/BalansEntry.h"
#include "Orsel2/ui/SchemePicture.h"
#include "archive/AgregatLevel.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "platform/DialogSeam.h"
#include "reports/PageReport.h"
#include "widgets/BusyCursor.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>
#include <cmath>
#include <spdlog/logger.h>

namespace {

QString U(const char *s) { return QString::fromUtf8(s); }
const QString kBadRotors = QString::fromUtf8("Некорректные параметры роторов");


}  // namespace

// ---------------------------------------------------------------- report kind

TOtchetDlg::TOtchetDlg(QWidget *parent) : QDialog(parent)
{
    // The button ids follow the order of the captions: 0 standard, 1 extended, 2 one rotor.
    // OkClicked decides by these ids, so changing the order here changes which report comes out.
    setObjectName(QStringLiteral("OtchetDlg"));
    setWindowTitle(U("Отчет по балансировке"));
    auto *box = new QGroupBox(U("Вид отчета"), this);
    auto *bl = new QVBoxLayout(box);
    BoxOtchet = new QButtonGroup(this);
    const std::array<const char *, 3> items{"Стандартный отчет", "Расширенный отчет", "Отчет по одному ротору"};
    for (int i = 0; i < 3; ++i) {
        auto *rb = new QRadioButton(U(items[std::size_t(i)]), box);
        BoxOtchet->addButton(rb, i);
        bl->addWidget(rb);
    }
    BoxOtchet->button(0)->setChecked(true);
    OKBtn = new QPushButton(U("Отчет"), this);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(U("&Отменить"), this);
    HelpBtn = new QPushButton(U("&Помощь"), this);
    BtnOption = new QPushButton(U("Плоскости"), this);
    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {OKBtn, CancelBtn, HelpBtn, BtnOption})
        buttons->addWidget(b);
    buttons->addStretch();
    auto *main = new QHBoxLayout(this);
    main->addWidget(box, 1);
    main->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &TOtchetDlg::OkClicked);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(116); });
    // The plane parameters can be filled in without leaving the choice of report. The conditions
    // run from left to right: nothing is written after a cancel or when the protocol file name is
    // empty.
    connect(BtnOption, &QPushButton::clicked, this, [this] {
        if (!BalansData)
            return;
        // The rotor data belong to the open protocol and are written with it at once; a
        // calculation viewed from the tree has no protocol open and keeps them for its reports.
        if (EditPlaneParams(this, BalansData->Raschet.Scheme) == mrOk && !BalansData->ProtokolFile.isEmpty() && BalansData->WriteProtokol() != 0)
            ShowMsgDlg(U("Не могу записать протокол балансировки: ") + BalansData->LastError, mtError, mbOK);
    });
}

void TOtchetDlg::OkClicked()
{
    // checkedId is 0 for the standard report and -1 when nothing is checked, and both end here
    // with mrAbort. This branch comes before the parameter check, so the standard report can be
    // had with rotor data missing.
    const int item = BoxOtchet->checkedId();
    if (item <= 0) {
        done(mrAbort);
        return;
    }
    // Returning without done keeps the dialog open, so the user can go to the planes button, fill
    // in the data and press OK again.
    if (BalansData && BalansData->CountMissingRotorParams() != 0) {
        ShowMsgDlg(BalansData->MissingRotorParamsText(), mtError, mbOK);
        return;
    }
    done(item == 1 ? mrOk : mrRetry);
}

// ---------------------------------------------------------------- rotor parameters

int CountRotorFaults(const TRotorBlock &rotors, int scheme)
{
    // Faults are counted, not just detected: mass, speed and every radius that is zero or below
    // add one each. The clamp keeps the index inside the block and has at least the first rotor
    // checked for any scheme number.
    int faults = 0;
    for (int r = 0; r <= std::clamp(scheme, 0, balans::MaxRotors - 1); ++r) {
        const TRotorParams &p = rotors[std::size_t(r)];
        faults += (p.Mass <= 0) + (p.Speed <= 0);
        for (double radius : p.Radius)
            faults += radius <= 0;
        if (p.Mass != 0) {
            // Split is the share of the second support in thousandths. The masses are rounded to
            // whole units as on the form, and a support left with zero is a fault: mass 100 with
            // split 3 gives 0.3, which rounds to 0, so one fault is added.
            const double m2 = std::nearbyint(p.Split / 1000.0 * p.Mass);
            const double m1 = std::nearbyint(p.Mass - m2);
            if (m1 == 0 || m2 == 0)
                ++faults;
        }
    }
    return faults;
}

TParamOtchetDlg::TParamOtchetDlg(QWidget *parent) : QDialog(parent)
{
    // All widgets are made first and the signals connected after them, because the slots read
    // several fields at once and would otherwise meet pointers not yet set.
    setObjectName(QStringLiteral("ParamOtchetDlg"));
    setWindowTitle(U("Сведения о балансировочных плоскостях"));
    // A spin box accepts only 0 to 99 by default and silently clamps the rest, so the range is
    // opened fully. Zero and negative entries are therefore possible here and are caught by
    // CountRotorFaults on OK.
    auto spin = [this] {
        auto *s = new QSpinBox(this);
        s->setRange(INT_MIN, INT_MAX);
        return s;
    };
    auto readOnly = [this](const QString &text) {
        auto *e = new QLineEdit(text, this);
        e->setReadOnly(true);
        return e;
    };

    // The button id is the rotor index from 0, while current_ counts from 1. Buttons are made for
    // the largest scheme, and LoadRotors hides those that are not needed.
    RotorGroup = new QGroupBox(U(" Ротор "), this);
    auto *rl = new QVBoxLayout(RotorGroup);
    BoxRotor = new QButtonGroup(this);
    for (int i = 0; i < balans::MaxRotors; ++i) {
        RotorItems[std::size_t(i)] = new QRadioButton(U("Ротор ") + QString::number(i + 1), RotorGroup);
        BoxRotor->addButton(RotorItems[std::size_t(i)], i);
        rl->addWidget(RotorItems[std::size_t(i)]);
    }
    rl->addStretch();

    EditMassAgr = spin();
    EditOborAgr = spin();
    Slider = new QSlider(Qt::Horizontal, this);
    // The slider works in thousandths, the same unit as Split, so 500 is the even split and the
    // value needs no conversion when stored.
    Slider->setRange(0, 1000);
    Slider->setValue(500);
    Label5050 = new QLabel(QStringLiteral("50%/50%"), this);
    Edit1 = readOnly(QString());
    Edit2 = readOnly(QString());
    EditBalans = readOnly(U("не определен"));
    EditBalans1 = readOnly(U("не определен"));
    EditBalans2 = readOnly(U("не определен"));

    auto *isoBox = new QGroupBox(U(" ISO 1940 "), this);
    auto *il = new QGridLayout(isoBox);
    // The id of a button is the grade index given to IsoGradeValue and stored as IsoGrade. The
    // grid fills by columns of five: index 7 lands in row 2 of column 1.
    BoxISO = new QButtonGroup(this);
    for (int i = 0; i < IsoGradeCount; ++i) {
        auto *rb = new QRadioButton(i == 1 ? QStringLiteral("G1.0") : IsoGradeName(i), isoBox);
        BoxISO->addButton(rb, i);
        il->addWidget(rb, i % 5, i / 5);
    }
    BoxISO->button(0)->setChecked(true);

    auto *radiusBox = new QGroupBox(U(" Радиус балансировочной плоскости (мм) "), this);
    auto *gl = new QGridLayout(radiusBox);
    for (int i = 0; i < 4; ++i) {
        LabelRadius[std::size_t(i)] = new QLabel(radiusBox);
        EditRadius[std::size_t(i)] = spin();
        gl->addWidget(LabelRadius[std::size_t(i)], i, 0);
        gl->addWidget(EditRadius[std::size_t(i)], i, 1);
    }
    CheckRadius = new QCheckBox(U("Использовать одинаковые радиусы для всех плоскостей"), radiusBox);
    gl->addWidget(CheckRadius, 4, 0, 1, 2);

    auto *form = new QGridLayout;
    form->addWidget(new QLabel(U("Масса ротора (кг)"), this), 0, 0);
    form->addWidget(EditMassAgr, 0, 1);
    form->addWidget(new QLabel(U("Рабочая частота вращения (об/мин)"), this), 1, 0);
    form->addWidget(EditOborAgr, 1, 1);
    auto *splitBox = new QGroupBox(U(" Распределение масс по опорам (кг)"), this);
    auto *sl = new QGridLayout(splitBox);
    sl->addWidget(Slider, 0, 0, 1, 2);
    sl->addWidget(Label5050, 1, 0, 1, 2, Qt::AlignHCenter);
    sl->addWidget(new QLabel(U("Опора 1"), splitBox), 2, 0);
    sl->addWidget(new QLabel(U("Опора 2"), splitBox), 2, 1);
    sl->addWidget(Edit1, 3, 0);
    sl->addWidget(Edit2, 3, 1);
    auto *balansBox = new QGroupBox(this);
    auto *bl = new QGridLayout(balansBox);
    bl->addWidget(new QLabel(U("Допускаемый\nостаточный\nнебаланс\nротора (г*мм)"), balansBox), 0, 0, 3, 1);
    bl->addWidget(EditBalans, 0, 1);
    bl->addWidget(EditBalans1, 1, 1);
    bl->addWidget(EditBalans2, 2, 1);

    BtnOk = new QPushButton(U("OK"), this);
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(U("&Отмена"), this);
    BtnHelp = new QPushButton(U("&Помощь"), this);
    BtnClear = new QPushButton(U("Очистить"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BtnClear);
    buttons->addStretch();
    for (QPushButton *b : {BtnOk, BtnCancel, BtnHelp})
        buttons->addWidget(b);

    auto *middle = new QVBoxLayout;
    middle->addLayout(form);
    middle->addWidget(splitBox);
    middle->addWidget(isoBox);
    auto *right = new QVBoxLayout;
    right->addWidget(balansBox);
    right->addWidget(radiusBox);
    right->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(RotorGroup);
    top->addLayout(middle, 1);
    top->addLayout(right, 1);
    auto *main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addLayout(buttons);

    // By the time of the click the group already reports the new rotor, but current_ still names
    // the old one. StoreRotor must therefore run first; in the other order ShowRotor would
    // overwrite the fields and the edits of the old rotor would be lost.
    connect(BoxRotor, &QButtonGroup::idClicked, this, [this](int) {
        StoreRotor();
        ShowRotor();
    });
    connect(EditMassAgr, &QSpinBox::valueChanged, this, &TParamOtchetDlg::MassChanged);
    connect(Slider, &QSlider::valueChanged, this, &TParamOtchetDlg::MassChanged);
    connect(EditOborAgr, &QSpinBox::valueChanged, this, &TParamOtchetDlg::BalansChanged);
    connect(BoxISO, &QButtonGroup::idClicked, this, &TParamOtchetDlg::BalansChanged);
    // While the box is checked the first radius leads and the other three follow each change of
    // it.
    connect(EditRadius[0], &QSpinBox::valueChanged, this, [this](int v) {
        if (CheckRadius->isChecked())
            for (int i = 1; i < 4; ++i)
                EditRadius[std::size_t(i)]->setValue(v);
    });
    // Checking the box copies the first radius at once, without waiting for the next edit.
    // Unchecking only enables the fields again; the copied values stay, since the earlier ones are
    // not kept.
    connect(CheckRadius, &QCheckBox::toggled, this, [this](bool on) {
        for (int i = 1; i < 4; ++i) {
            EditRadius[std::size_t(i)]->setEnabled(!on);
            if (on)
                EditRadius[std::size_t(i)]->setValue(EditRadius[0]->value());
        }
    });
    // Clears the working data of all rotors, not just the one shown. The model keeps its values
    // until OK, and OK refuses cleared rotors because zero masses, speeds and radii count as
    // faults.
    connect(BtnClear, &QPushButton::clicked, this, [this] {
        work_ = TRotorBlock{};
        ShowRotor();
    });
    connect(BtnOk, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(BtnHelp, &QPushButton::clicked, this, [this] { ShowHelpContext(115); });
    // Puts the dialog into a valid state with one rotor visible. The caller then calls LoadRotors
    // again with the real scheme.
    LoadRotors(0);
}

void TParamOtchetDlg::LoadRotors(int scheme)
{
    // scheme_ is the index of the last rotor in use, so scheme 2 shows three buttons. CheckRotors
    // uses the same value, and rotors that are hidden are not checked.
    scheme_ = std::clamp(scheme, 0, balans::MaxRotors - 1);
    for (int i = 0; i < balans::MaxRotors; ++i)
        RotorItems[std::size_t(i)]->setVisible(i <= scheme_);
    // The first rotor is selected before ShowRotor, which takes the rotor to show from the checked
    // button. Without an open context the working block stays as it was.
    current_ = 1;
    RotorItems[0]->setChecked(true);
    if (BalansData)
        work_ = BalansData->Rotors;
    ShowRotor();
}

void TParamOtchetDlg::ShowRotor()
{
    // Each setValue below would fire a slot while half of the fields still belong to the previous
    // rotor. The flag silences MassChanged and BalansChanged until all fields are in, and the one
    // MassChanged call at the end brings the derived fields up to date.
    loading_ = true;
    current_ = std::max(0, BoxRotor->checkedId()) + 1;
    const TRotorParams &p = work_[std::size_t(current_ - 1)];
    // The fields hold whole numbers, so a mass of 12.4 shows as 12, and StoreRotor later writes
    // back 12.
    EditMassAgr->setValue(int(std::nearbyint(p.Mass)));
    EditOborAgr->setValue(int(std::nearbyint(p.Speed)));
    // The slider follows the rotor shown; a cleared rotor shows the even split.
    Slider->setValue(p.Split == 0 && p.Mass == 0 ? 500 : p.Split);
    for (int i = 0; i < 4; ++i)
        EditRadius[std::size_t(i)]->setValue(int(std::nearbyint(p.Radius[std::size_t(i)])));
    // A stored grade beyond the list is shown as the last one, so that the button lookup stays in
    // range.
    if (QAbstractButton *b = BoxISO->button(std::min<int>(p.IsoGrade, IsoGradeCount - 1)))
        b->setChecked(true);
    // A rotor owns four consecutive plane flags, and the labels take the two odd ones first, then
    // the two even ones. Rotor 2 gets flags 5, 7, 6 and 8. The radii are stored in this same
    // order, so labels and Radius must change together.
    const int r = current_;
    LabelRadius[0]->setText(PlaneFlagName(4 * r - 3));
    LabelRadius[1]->setText(PlaneFlagName(4 * r - 1));
    LabelRadius[2]->setText(PlaneFlagName(4 * r - 2));
    LabelRadius[3]->setText(PlaneFlagName(4 * r));
    loading_ = false;
    MassChanged();
}

void TParamOtchetDlg::StoreRotor()
{
    // Before the first ShowRotor no rotor is shown and current_ is 0, which would give index -1
    // below.
    if (current_ < 1)
        return;
    TRotorParams &p = work_[std::size_t(current_ - 1)];
    p.Mass = EditMassAgr->value();
    p.Speed = EditOborAgr->value();
    // With no grade checked the group returns -1, which would become 255 in the unsigned byte; it
    // is stored as grade 0 instead. The slider range of 0 to 1000 fits the 16 bits of Split.
    p.IsoGrade = std::uint8_t(std::max(0, BoxISO->checkedId()));
    for (int i = 0; i < 4; ++i)
        p.Radius[std::size_t(i)] = EditRadius[std::size_t(i)]->value();
    p.Split = std::uint16_t(Slider->value());
}

void TParamOtchetDlg::MassChanged()
{
    if (loading_)
        return;
    const double mass = EditMassAgr->value(), split = Slider->value();
    // Only the second mass is rounded and the first takes the remainder, so the two always add up
    // to the rotor mass. Mass 100 at slider 333 gives 33 and 67, with the label 67%/33%.
    const double m2 = std::nearbyint(mass * split / 1000), m1 = mass - m2;
    const int p = int(std::nearbyint(split / 1000 * 100));
    Label5050->setText(QStringLiteral("%1%/%2%").arg(100 - p).arg(p));
    Edit1->setText(QString::number(m1, 'g', 12));
    Edit2->setText(QString::number(m2, 'g', 12));
    // The tolerances per support depend on the split just computed, so every change of mass or
    // slider ends in BalansChanged. Speed and grade do not touch the split and call it directly.
    BalansChanged();
}

void TParamOtchetDlg::BalansChanged()
{
    if (loading_)
        return;
    const double mass = EditMassAgr->value(), n = EditOborAgr->value(), split = Slider->value();
    // The split is computed again by the same formula as in MassChanged instead of being read from
    // the text fields. The two formulas have to stay equal, or the tolerances would not belong to
    // the masses shown.
    const double m2 = std::nearbyint(mass * split / 1000), m1 = mass - m2;
    const double g = IsoGradeValue(std::max(0, BoxISO->checkedId()));
    auto text = [&](double m) {
        // Zero speed would be a division by zero. A result that rounds to zero, as with an empty
        // mass, is likewise shown as not determined rather than as a tolerance of 0.
        if (n == 0)
            return U("не определен");
        const double u = std::nearbyint(g * UnbalanceConstant * m / n);
        return u == 0 ? U("не определен") : QString::number(u, 'f', 0);
    };
    EditBalans->setText(text(mass));
    EditBalans1->setText(text(m1));
    EditBalans2->setText(text(m2));
}

int TParamOtchetDlg::CheckRotors() const { return CountRotorFaults(work_, scheme_); }

void TParamOtchetDlg::done(int result)
{
    // The fields of the rotor on screen are not yet in work_, so they are stored before the check.
    // On a fault the base done is not called: the dialog stays open with the edits kept and the
    // model untouched. Other results skip both check and assignment.
    if (result == mrOk) {
        StoreRotor();
        if (CheckRotors() != 0) {
            ShowMsgDlg(kBadRotors, mtError, mbOK);
            return;
        }
        if (BalansData)
            BalansData->Rotors = work_;
    }
    QDialog::done(result);
}

// ---------------------------------------------------------------- the printed page

namespace {

QFont LabelFont(TLabelFont kind)
{
    switch (kind) {
    case TLabelFont::Heading: {
        QFont f = PageFont(QStringLiteral("Lucida Console"), 12, true);
        f.setItalic(true);
        return f;
    }
    case TLabelFont::Italic: {
        QFont f = PageFont(QStringLiteral("Lucida Console"), 10);
        f.setItalic(true);
        return f;
    }
    case TLabelFont::Text: break;
    }
    return PageFont(QStringLiteral("Lucida Console"), 10);
}

Qt::Alignment LabelAlignment(TLabelAlign a)
{
    switch (a) {
    case TLabelAlign::Center: return Qt::AlignHCenter;
    case TLabelAlign::Right: return Qt::AlignRight;
    case TLabelAlign::Left: break;
    }
    return Qt::AlignLeft;
}

// The scheme picture on white with the report's markers: a used point red with its measured
// directions red, everything of a point not used white; planes red where used, else black.
QImage ReportSchemeImage(const TReportScheme &s, int scale)
{
    // The painter is scaled, so all drawing below stays in the pixel coordinates of the picture
    // while the image itself has scale times more pixels each way. The image starts with undefined
    // contents, hence the fill.
    const QImage picture = SchemePicture(s.Scheme, Qt::white);
    QImage image(picture.size() * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The offset table below has seven entries, for schemes 0 to 6. Any other scheme leaves a
    // blank white image.
    if (s.Scheme < 0 || s.Scheme > 6)
        return image;
    QPainter p(&image);
    p.scale(scale, scale);
    p.drawImage(0, 0, picture);
    TSchemeState state;
    state.Scheme = s.Scheme;
    for (int i = 0; i < balans::MaxPoints; ++i) {
        state.PointUsed[std::size_t(i)] = s.PointUsed(i + 1);
        for (int d = 0; d < 3; ++d)
            state.Directions[std::size_t(i)][std::size_t(d)] = s.Directions[std::size_t(i)][std::size_t(d)];
    }
    state.Planes = s.Planes;
    DrawSchemeOverlay(p, state, Qt::white);
    // On the printed page a direction not measured is not shown at all.
    constexpr std::array<int, 7> offset{168, 140, 112, 84, 56, 28, 0};
    // The offset centres shorter schemes: 28 pixels for each rotor fewer than seven. With scheme 0
    // the two points fall at 168 + 15 = 183 and 168 + 49 = 217, exactly where the middle rotor of
    // a full scheme has them.
    constexpr std::array<int, 14> pointX{15, 49, 71, 105, 127, 161, 183, 217, 239, 273, 295, 329, 351, 385};
    QFont small(PageFontFamily(QStringLiteral("Segoe UI")));
    small.setPointSize(6);
    p.setFont(small);
    const std::array<int, 3> dx{-10, -3, 3};
    for (int i = 1; i <= 2 * (s.Scheme + 1); ++i) {
        const int x = offset[std::size_t(s.Scheme)] + pointX[std::size_t(i - 1)];
        // Runs after DrawSchemeOverlay, since it wipes out marks that the overlay has drawn. Only
        // points in use need it here.
        for (int d = 0; d < 3; ++d)
            if (state.PointUsed[std::size_t(i - 1)] && !state.Directions[std::size_t(i - 1)][std::size_t(d)])
                p.fillRect(QRect(x + dx[std::size_t(d)], 1, 8, 9), Qt::white);
    }
    return image;
}

}  // namespace

void BuildReportPages(TPageReport &report, const TBalansReportPage &page)
{
    using namespace balrep;
    // Clearing first lets the same report object be filled again without the earlier contents.
    report.Clear();
    report.Title = U("ОРСЕЛ 2.0");
    report.FirmName = U("Балансировка");
    report.DocName = page.Caption;
    report.Orientation = QPageLayout::Portrait;
    report.MarginsMm = QMarginsF(20, 5, 5, 5);
    report.PageNumbers = false;
    report.HeaderFont = PageFont(QStringLiteral("Lucida Console"), 12, true);
    report.HeaderColor = Qt::black;
    // The scheme picture, drawn first so that no label lies under it.
    const TReportScheme scheme = page.Scheme;
    // The drawing function holds its own copy of the scheme, because ShowPage passes a temporary
    // page that is gone by the time of the preview. Only the top left corner of the box is used;
    // the size comes from the scheme constants, turned from pixels to millimetres by PixelMm and
    // to device units by dpm.
    report.Place(0, QRectF(0, 0, 1, 1), [scheme](QPainter &p, const QRectF &box, double dpm) {
        const QRectF target(box.left() + scheme.Left * PixelMm * dpm, box.top() + scheme.Top * PixelMm * dpm, SchemeBoxWidth * PixelMm * dpm,
                            balrep::SchemePictureHeight * PixelMm * dpm);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // The picture is rendered at four times its size and then fitted to the target, so the
        // markers keep more detail in print.
        p.drawImage(target, ReportSchemeImage(scheme, 4));
    });
    for (const TReportLabel &l : page.Labels)
        report.PlaceLabel(0, QRectF(l.Left * PixelMm, l.Top * PixelMm, l.Width * PixelMm, l.Height * PixelMm), l.Text, LabelFont(l.Font), LabelAlignment(l.Align));
}

// ---------------------------------------------------------------- flows

int ShowOtchetDlg(QWidget *owner)
{
    TOtchetDlg dlg(owner);
    return ExecModal(dlg);
}

int EditPlaneParams(QWidget *owner, int scheme)
{
    // The constructor shows one rotor only, so LoadRotors must follow with the scheme. When mrOk
    // comes back the checked values are already in BalansData.
    TParamOtchetDlg dlg(owner);
    dlg.LoadRotors(scheme);
    return ExecModal(dlg);
}

namespace {

void ShowPage(QWidget *owner, const std::function<TBalansReportPage()> &fill)
{
    // Without a printer the function leaves before calling fill, so no data is read and no page is
    // built.
    if (!PrinterAvailable())
        return;
    TPageReport report;
    {
        // The inner block ends the busy cursor before the preview opens, so the user works there
        // with the normal one. Both fill and the page layout run inside it.
        TBusyCursor busy;
        BuildReportPages(report, fill());
        Delay(500);
    }
    report.Preview(owner, report.DocName);
    TBusyCursor busy;
    Delay(500);
}

}  // namespace

void PrintReport(QWidget *owner, const TBalansRaschet &r)
{
    if (!BalansData)
        return;
    // The function given to ShowPage captures by reference. This holds because ShowPage calls it
    // before returning and does not keep it.
    const TReportNames names = ReportNames(*BalansData);
    ShowPage(owner, [&] { return StandardReport(r, names); });
}

void PrintReport2(QWidget *owner, const TBalansRaschet &r)
{
    if (!BalansData)
        return;
    const TReportNames names = ReportNames(*BalansData);
    // The report gets a copy, so the calculation of the caller is not the object handed to
    // ExtendedReport.
    TBalansRaschet copy = r;
    ShowPage(owner, [&] { return ExtendedReport(copy, BalansData->Rotors, names); });
}

void PrintReport3(QWidget *owner, const TBalansRaschet &r)
{
    if (!BalansData)
        return;
    const TReportNames names = ReportNames(*BalansData);
    TBalansRaschet copy = r;
    // The card covers one rotor and takes its parameters from the first entry, whatever the
    // scheme.
    ShowPage(owner, [&] { return RotorCard(copy, BalansData->Rotors[0], names); });
}

void PrintReport4(QWidget *owner, TZamerDBLevel *zamer)
{
    if (!BalansData || !zamer)
        return;
    const TReportNames names = ReportNames(*BalansData);
    // The measurement is read inside the function, that is, only after the printer check and under
    // the busy cursor.
    ShowPage(owner, [&] { return MeasurementReport(ReadMeasurement(zamer, BalansData->Header), BalansData->Header, BalansData->Rotors[0], names); });
}

void ShowResidualUnbalance(QWidget *owner, TZamerDBLevel *zamer)
{
    if (!BalansData)
        return;
    // Missing rotor data are reported before a missing measurement. PrintReport4 would return
    // silently without a measurement, so the message has to be given here.
    if (BalansData->CountMissingRotorParams() != 0) {
        ShowMsgDlg(BalansData->MissingRotorParamsText(), mtError, mbOK);
        return;
    }
    if (!zamer) {
        ShowMsgDlg(U("Выберите замер для просмотра."), mtInformation, mbOK);
        return;
    }
    PrintReport4(owner, zamer);
}

void InstallBalansReports()
{
    // Turns the dialog result into the kind number that the second hook expects. The extended
    // report, for example, goes from button 1 to mrOk, to kind 1 and to PrintReport2; the standard
    // one from button 0 to mrAbort, kind 3 and PrintReport. Cancel gives 0, which has no report.
    BalansReports.ChooseReport = [](QWidget *owner) {
        switch (ShowOtchetDlg(owner)) {
        case mrOk: return 1;
        case mrAbort: return 3;
        case mrRetry: return 4;
        default: return 0;
        }
    };
    BalansReports.PrintReport = [](QWidget *owner, const TBalansRaschet &r, int kind) {
        switch (kind) {
        case 1: PrintReport2(owner, r); break;
        case 3: PrintReport(owner, r); break;
        case 4: PrintReport3(owner, r); break;
        default: ProgramLog().warn("balancing: no report of kind {}", kind); break;
        }
    };
}
