/*
 * Proposes and edits the bearing alarm thresholds; the two dialogs pass their results to each
 * other only through the global PorogActive. TSetPorogDlg calculates a set from three sliders and
 * the chosen norm, and TEditPorogDlg shows the set as percentages and writes it back on OK. Each
 * dialog can open the other modally, with the button that would lead back disabled, so the chain
 * stops at two. PorogLoaded changes only when the editor accepts its values.
 */
#include "Sabrel/ui/PorogDlg.h"

#include "Sabrel/BearingCatalogue.h"
#include "Sabrel/Porog.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "platform/DialogSeam.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace {

QSlider *Slider(QWidget *parent, const char *name, int lo, int hi)
{
    auto *s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(lo, hi);
    s->setSingleStep(1);
    s->setMinimumWidth(360);
    return s;
}

}  // namespace

TSetPorogDlg::TSetPorogDlg(double shaftFreq, QWidget *parent) : QDialog(parent), shaftFreq_(shaftFreq)
{
    setObjectName(QStringLiteral("SetPorogDlg"));
    setWindowTitle(LoadResText(7301));
    RxSlDo = Slider(this, "RxSlDo", 100, 800);
    RxSlNob = Slider(this, "RxSlNob", 100, 6000);
    RxSlUdal = Slider(this, "RxSlUdal", 0, 50);
    lDo = new QLabel(this);
    lNob = new QLabel(this);
    lUdal = new QLabel(this);
    lDo->setObjectName(QStringLiteral("lDo"));
    lNob->setObjectName(QStringLiteral("lNob"));
    lUdal->setObjectName(QStringLiteral("lUdal"));
    cbNormSKZ = new QComboBox(this);
    cbNormSKZ->setObjectName(QStringLiteral("cbNormSKZ"));
    for (const char *t : NormSKZTexts)
        cbNormSKZ->addItem(QString::fromLatin1(t));
    auto *g = new QGridLayout;
    // Each call fills three grid rows (caption, slider line, scale), so the calls start at rows 0,
    // 3 and 6 and the norm takes row 9.
    auto row = [&](int r, int text, QSlider *s, QLabel *value, const QString &unit, const QString &scale) {
        g->addWidget(new QLabel(LoadResText(text), this), r, 0, 1, 3);
        g->addWidget(s, r + 1, 0);
        g->addWidget(value, r + 1, 1);
        g->addWidget(new QLabel(unit, this), r + 1, 2);
        g->addWidget(new QLabel(scale, this), r + 2, 0);
    };
    row(0, 7302, RxSlDo, lDo, LoadResText(7303), QStringLiteral("<100                 300                               600                 800>"));
    row(3, 7304, RxSlNob, lNob, LoadResText(7305), QStringLiteral("<100                   2000                      4000                   6000>"));
    row(6, 7306, RxSlUdal, lUdal, LoadResText(7307), LoadResText(7308) + QStringLiteral("                                        ") + LoadResText(7309));
    g->addWidget(new QLabel(LoadResText(7310), this), 9, 0);
    g->addWidget(cbNormSKZ, 9, 1, 1, 2);
    OKBtn = new QPushButton(LoadResText(6905), this);
    bbEditPorog = new QPushButton(LoadResText(7311), this);
    CancelBtn = new QPushButton(LoadResText(6906), this);
    HelpBtn = new QPushButton(LoadResText(6907), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    bbEditPorog->setObjectName(QStringLiteral("bbEditPorog"));
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    OKBtn->setDefault(true);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {OKBtn, bbEditPorog, CancelBtn, HelpBtn})
        buttons->addWidget(b);
    auto *main = new QVBoxLayout(this);
    main->addLayout(g);
    main->addLayout(buttons);
    for (QSlider *s : {RxSlDo, RxSlNob, RxSlUdal})
        connect(s, &QSlider::valueChanged, this, &TSetPorogDlg::ShowValues);
    connect(OKBtn, &QPushButton::clicked, this, &TSetPorogDlg::OKBtnClick);
    connect(bbEditPorog, &QPushButton::clicked, this, &TSetPorogDlg::bbEditPorogClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(303); });
    ShowInputs();
    OKBtn->setFocus();
}

void TSetPorogDlg::ShowValues()
{
    lDo->setText(QString::number(RxSlDo->value()));
    lNob->setText(QString::number(RxSlNob->value()));
    // QSlider holds whole numbers, so the distance is kept in hundredths: position 25 shows 0.25.
    lUdal->setText(QString::number(RxSlUdal->value() / 100.0, 'f', 2));
}

void TSetPorogDlg::ShowInputs()
{
    // The sliders keep the values inside their ranges (an outer diameter of 0 shows 100).
    RxSlDo->setValue(int(std::lrint(CurPodsh.Dout)));
    RxSlNob->setValue(int(std::lrint(shaftFreq_ * 60)));
    RxSlUdal->setValue(25);
    // The sliders signal only a real change, so the labels need this direct call. With an outer
    // diameter of 0 the new slider already stands at 100 and would leave lDo empty.
    ShowValues();
    cbNormSKZ->setCurrentIndex(5);
    for (int i = 0; i < int(NormSKZCodes.size()); ++i)
        if (NormSKZCodes[size_t(i)] == PorogActive[0])
            cbNormSKZ->setCurrentIndex(i);
}

// Overwrites PorogActive from the controls. The leading :: is needed because this method hides the
// free function of the same name. The distance goes over as a raw slider position with the
// slider's maximum, for example 25 with 50; -1 stands for no selected norm.
void TSetPorogDlg::CalcPorog()
{
    const int item = cbNormSKZ->currentIndex();
    ::CalcPorog(RxSlDo->value(), RxSlNob->value(), RxSlUdal->value(), RxSlUdal->maximum(), item >= 0 ? NormSKZCodes[size_t(item)] : -1, PorogActive);
}

void TSetPorogDlg::OKBtnClick()
{
    CalcPorog();
    accept();
}

void TSetPorogDlg::bbEditPorogClick()
{
    // The proposal must be in PorogActive before the editor is built, because its constructor
    // reads the start values from there.
    CalcPorog();
    TEditPorogDlg editor(shaftFreq_, this);
    editor.bbSetPorog->setEnabled(false);
    if (ExecModal(editor) == QDialog::Accepted) {
        const int item = cbNormSKZ->currentIndex();
        if (item >= 0)
            PorogActive[0] = std::int16_t(NormSKZCodes[size_t(item)]);
        accept();
    } else {
        setResult(0);
    }
    ShowInputs();
}

TEditPorogDlg::TEditPorogDlg(double shaftFreq, QWidget *parent) : QDialog(parent), shaftFreq_(shaftFreq)
{
    setObjectName(QStringLiteral("EditPorogDlg"));
    setWindowTitle(LoadResText(6909));
    // The position in names is the slot in PorogActive and Edits. The groups below skip slots 0
    // and 6, so those get no spin box.
    static const char *names[16] = {"cbNormSKZ", "mePNK", "meNRN", "mePKM", "meOKK", "meZPU", "", "meUZP",
                                    "meIPN", "meIPT", "meIPV", "meDGP", "meRNK", "meRVK", "meRTK", "meONK"};
    struct TGroup {
        int text, from, to;
    } groups[] = {{6901, 1, 5}, {6902, 7, 11}, {6903, 12, 14}, {6904, 15, 15}};
    auto *main = new QVBoxLayout(this);
    int label = 0;
    for (const TGroup &gr : groups) {
        auto *box = new QGroupBox(LoadResText(gr.text), this);
        auto *g = new QGridLayout(box);
        for (int i = gr.from; i <= gr.to; ++i) {
            auto *s = new QDoubleSpinBox(box);
            s->setObjectName(QString::fromLatin1(names[i]));
            s->setDecimals(1);
            // A threshold is stored in three digits of tenths: 99.9 % is the most it can keep.
            s->setRange(1.0, kPorogMaxStored / 10.0);
            s->setSingleStep(0.1);
            Edits[size_t(i)] = s;
            // Captions are numbered without the gap at slot 6: slot 5 uses text 6819 and slot 7
            // uses 6820. The increment has to stay after this read, so that the first box gets
            // text 6815 and the name Label1.
            auto *l = new QLabel(LoadResText(6815 + label), box);
            l->setObjectName(QStringLiteral("Label%1").arg(++label));
            g->addWidget(l, i - gr.from, 0);
            g->addWidget(s, i - gr.from, 1);
        }
        main->addWidget(box);
    }
    OKBtn = new QPushButton(LoadResText(6905), this);
    CancelBtn = new QPushButton(LoadResText(6906), this);
    HelpBtn = new QPushButton(LoadResText(6907), this);
    bbSetPorog = new QPushButton(LoadResText(6908), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    bbSetPorog->setObjectName(QStringLiteral("bbSetPorog"));
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {OKBtn, bbSetPorog, CancelBtn, HelpBtn})
        buttons->addWidget(b);
    main->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &TEditPorogDlg::OKBtnClick);
    connect(bbSetPorog, &QPushButton::clicked, this, &TEditPorogDlg::bbSetPorogClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(302); });
    SetValues();
}

// Slots hold tenths of a percent, so 125 shows as 12.5. The spin boxes clamp to their range: a
// stored value below 10 shows as 1.0, and OK then stores 10.
void TEditPorogDlg::SetValues()
{
    for (int i = 1; i < 16; ++i)
        if (Edits[size_t(i)])
            Edits[size_t(i)]->setValue(PorogActive[size_t(i)] / 10.0);
}

void TEditPorogDlg::OKBtnClick()
{
    // Values are collected in a copy, so a rejected entry leaves PorogLoaded and PorogActive
    // untouched. Starting from PorogLoaded also carries over slot 6, which has no spin box.
    TPorog loaded = PorogLoaded;
    for (int i = 1; i < 16; ++i) {
        if (!Edits[size_t(i)])
            continue;
        // Most tenths have no exact binary form, so the product is rounded before the cast, which
        // alone would cut off the fraction.
        const double v = std::nearbyint(Edits[size_t(i)]->value() * 10);
        if (!(v >= 0 && v <= kPorogMaxStored)) {
            setResult(0);
            ShowMsgDlg(LoadResText(6910), mtError, mbOK);
            return;
        }
        loaded[size_t(i)] = std::int16_t(v);
    }
    loaded[0] = PorogActive[0];
    PorogLoaded = loaded;
    PorogActive = PorogLoaded;
    accept();
}

void TEditPorogDlg::bbSetPorogClick()
{
    TSetPorogDlg calc(shaftFreq_, this);
    calc.bbEditPorog->setEnabled(false);
    // The exit code is not needed: OK there has already written PorogActive and Cancel has left it
    // alone. SetValues then shows the active set, replacing entries typed here but not confirmed.
    ExecModal(calc);
    setResult(0);
    SetValues();
}
