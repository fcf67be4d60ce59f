/*
 * Two settings dialogs with different ways of keeping their values. The tiling dialog works on its
 * own copy, params_: SetParams fills it, the controls change it at once and repaint the preview
 * from it, and GetParams hands it back. The sound dialog reads MainSettings when it is built and
 * writes back to it, and to the ini file, only when the OK button is clicked.
 */
#include "views/SetupDialogs.h"

#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include "archive/DBLevel.h"
#include "platform/IniFile.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "views/ViewDialogs.h"
#include "core/IniSave.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

TSetupTileDlg::TSetupTileDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SetupTileDlg"));
    setWindowTitle(LoadResText(6701));
    auto *group = new QGroupBox(LoadResText(6702), this);
    group->setObjectName(QStringLiteral("RadioGroup1"));
    // Both radio buttons have the group box as parent, which makes Qt keep them mutually
    // exclusive.
    RadioButtonVert = new QRadioButton(LoadResText(6703), group);
    RadioButtonVert->setObjectName(QStringLiteral("RadioButtonVert"));
    RadioButtonGor = new QRadioButton(LoadResText(6704), group);
    RadioButtonGor->setObjectName(QStringLiteral("RadioButtonGor"));
    auto *gl = new QVBoxLayout(group);
    gl->addWidget(RadioButtonVert);
    gl->addWidget(RadioButtonGor);
    Label1 = new QLabel(LoadResText(6705), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(LoadResText(6706), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    RxSpinEditPoint = new QSpinBox(this);
    RxSpinEditPoint->setObjectName(QStringLiteral("RxSpinEditPoint"));
    // QSpinBox pins values set from code to its range as well, which matters in SetParams.
    RxSpinEditPoint->setRange(1, 14);
    RxSpinEditNapr = new QSpinBox(this);
    RxSpinEditNapr->setObjectName(QStringLiteral("RxSpinEditNapr"));
    RxSpinEditNapr->setRange(1, 3);
    PaintPanel1 = new TViewPaintPanel(this);
    PaintPanel1->setObjectName(QStringLiteral("PaintPanel1"));
    PaintPanel1->setMinimumSize(200, 150);
    // The panel is a child of the dialog, so the captured pointer stays valid as long as the panel
    // can paint.
    PaintPanel1->OnPaint = [this](QPainter &p) { PaintPanel1Paint(p); };
    OKBtn = new QPushButton(LoadResText(90), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(LoadResText(91), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    HelpBtn = new QPushButton(LoadResText(92), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(kHelpContext); });
    auto *grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(RxSpinEditPoint, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(RxSpinEditNapr, 1, 1);
    auto *left = new QVBoxLayout;
    left->addWidget(group);
    left->addLayout(grid);
    auto *row = new QHBoxLayout;
    row->addLayout(left);
    row->addWidget(PaintPanel1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    auto *top = new QVBoxLayout(this);
    top->addLayout(row);
    top->addLayout(buttons);
    // clicked comes from the user and not from setChecked, so SetParams can select a button
    // without running these two handlers.
    connect(RadioButtonVert, &QRadioButton::clicked, this, [this] {
        params_.PointsHorizontal = false;
        PaintPanel1->update();
    });
    connect(RadioButtonGor, &QRadioButton::clicked, this, [this] {
        params_.PointsHorizontal = true;
        PaintPanel1->update();
    });
    // Unlike clicked, valueChanged also fires when setValue changes the number from code.
    // SetParams has to allow for that.
    connect(RxSpinEditPoint, &QSpinBox::valueChanged, this, [this](int v) {
        params_.PointCount = v;
        PaintPanel1->update();
    });
    connect(RxSpinEditNapr, &QSpinBox::valueChanged, this, [this](int v) {
        params_.DirCount = v;
        PaintPanel1->update();
    });
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TSetupTileDlg::SetParams(const TTileParams &params, TDBLevel *level)
{
    // The level's labels replace the resource texts in the order of targets. A shorter list leaves
    // the remaining texts as they are, and without a level none change.
    if (level) {
        const QStringList labels = level->GetDefaultLabels(255);
        QWidget *targets[] = {RadioButtonVert, RadioButtonGor, Label1, Label2};
        for (int i = 0; i < 4 && i < labels.size(); ++i) {
            // The array holds plain widgets because the two classes share no base with setText;
            // the cast picks the right one.
            if (auto *b = qobject_cast<QRadioButton *>(targets[i]))
                b->setText(labels[i]);
            else if (auto *l = qobject_cast<QLabel *>(targets[i]))
                l->setText(labels[i]);
        }
    }
    params_ = params;
    (params_.PointsHorizontal ? RadioButtonGor : RadioButtonVert)->setChecked(true);
    // setValue runs the valueChanged handlers before it returns, and they write the pinned number
    // into params_. With a PointCount of 20 the box shows 14 and the handler stores 14. Putting
    // the copy back afterwards restores 20, so GetParams returns what the caller passed until the
    // user edits something.
    const TTileParams keep = params_;
    RxSpinEditPoint->setValue(keep.PointCount);
    RxSpinEditNapr->setValue(keep.DirCount);
    params_ = keep;
}

// The points run along the columns or down the rows. Six points and two directions give 6 columns
// by 2 rows when PointsHorizontal is set, otherwise 2 by 6. The lower limit of 1 keeps the
// divisions in PaintPanel1Paint from dividing by zero.
QSize TSetupTileDlg::PreviewCells() const
{
    const int cols = params_.PointsHorizontal ? params_.PointCount : params_.DirCount;
    const int rows = params_.PointsHorizontal ? params_.DirCount : params_.PointCount;
    return {std::max(cols, 1), std::max(rows, 1)};
}

void TSetupTileDlg::PaintPanel1Paint(QPainter &p)
{
    const QSize cells = PreviewCells();
    const int cols = cells.width(), rows = cells.height();
    p.fillRect(PaintPanel1->rect(), QApplication::palette().color(QPalette::Button));
    p.setPen(Qt::blue);
    // Four pixels are held back for the border, and whole-pixel cells keep the spacing equal. A
    // width of 200 with 3 columns gives cells of 65, with lines at 2, 67, 132 and 197; any
    // remainder stays empty at the right and bottom.
    const int cw = (PaintPanel1->width() - 4) / cols, ch = (PaintPanel1->height() - 4) / rows;
    // The loops include the end value because n cells need n + 1 lines.
    for (int k = 0; k <= cols; ++k)
        p.drawLine(2 + k * cw, 2, 2 + k * cw, rows * ch + 3);
    for (int k = 0; k <= rows; ++k)
        p.drawLine(2, 2 + k * ch, cols * cw + 2, 2 + k * ch);
}

// ---------------------------------------------------------------- sound settings

TFormSetupSound::TFormSetupSound(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormSetupSound"));
    setWindowTitle(LoadResText(62));
    // The range is set before the value, so a stored setting outside it moves to the nearest end
    // of the slider.
    auto slider = [this](const char *name, int max, int value) {
        auto *s = new QSlider(Qt::Horizontal, this);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(0, max);
        s->setSingleStep(1);
        s->setPageStep(1);
        s->setTickPosition(QSlider::TicksBelow);
        s->setValue(value);
        return s;
    };
    RxSliderVolume = slider("RxSliderVolume", 4, MainSettings.SoundVolume);
    RxSliderSpeed = slider("RxSliderSpeed", 6, MainSettings.SoundScale);
    CheckBoxLoop = new QCheckBox(LoadResText(3702), this);
    CheckBoxLoop->setObjectName(QStringLiteral("CheckBoxLoop"));
    // Only a stored 1 ticks the box; any other number counts as off.
    CheckBoxLoop->setChecked(MainSettings.SoundLoop == 1);
    BitBtn1 = new QPushButton(LoadResText(90), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(LoadResText(91), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    // A stretch between neighbouring labels, but none at the ends, spreads them across the
    // slider's width. Each list needs one label per slider position: five for 0..4 and seven for
    // 0..6, where position 3 is x1. The settings hold the position, not the factor.
    auto marks = [this](std::initializer_list<const char *> texts) {
        auto *row = new QHBoxLayout;
        bool first = true;
        for (const char *t : texts) {
            if (!first)
                row->addStretch();
            first = false;
            row->addWidget(new QLabel(QString::fromUtf8(t), this));
        }
        return row;
    };
    auto *top = new QVBoxLayout(this);
    top->addWidget(new QLabel(LoadResText(3700), this));
    top->addWidget(RxSliderVolume);
    top->addLayout(marks({"0%", "25%", "50%", "75%", "100%"}));
    top->addWidget(new QLabel(LoadResText(3701), this));
    top->addWidget(RxSliderSpeed);
    top->addLayout(marks({"/10", "/4", "/2", "x1", "x2", "x4", "x10"}));
    top->addWidget(CheckBoxLoop);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    top->addLayout(buttons);
    // The values are stored before accept closes the dialog, so code waiting for its result
    // already sees the new settings.
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        BitBtn1Click();
        accept();
    });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormSetupSound::BitBtn1Click()
{
    MainSettings.SoundVolume = RxSliderVolume->value();
    MainSettings.SoundScale = RxSliderSpeed->value();
    MainSettings.SoundLoop = CheckBoxLoop->isChecked() ? 1 : 0;
    // Without an ini file the new values still apply in memory for this run.
    if (!MainIni)
        return;
    // The batch is opened before the writes so that they belong to it. The && chain stops at the
    // first failed write and then skips Commit, and ReportIniSave gets one result for the whole
    // save.
    TIniBatch batch(*MainIni);
    ReportIniSave(*MainIni, MainIni->WriteInteger(QStringLiteral("Sound"), QStringLiteral("SoundScale"), MainSettings.SoundScale) &&
                                MainIni->WriteInteger(QStringLiteral("Sound"), QStringLiteral("SoundLoop"), MainSettings.SoundLoop) &&
                                MainIni->WriteInteger(QStringLiteral("Sound"), QStringLiteral("SoundVolume"), MainSettings.SoundVolume) &&
                                batch.Commit());
}
