/*
 * Lets the user set up the envelope's filter band by hand or leave it to an automatic search, and
 * exposes that form as a dialog request. The request handler copies the incoming fields into the
 * controls, runs the window and writes the controls back after OK. Inside the form the band width
 * decides the list of low edges, and both together decide the high edge shown. While code refills
 * these lists, filling_ keeps their change signals from running the handlers on a half-built
 * state.
 */
#include "Sabrel/ui/OgibDlg.h"

#include "Sabrel/OgibBand.h"
#include "platform/DialogSeam.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "widgets/WidgetSeam.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

TOgibDlg::TOgibDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("OgibDlg"));
    setWindowTitle(LoadResText(7203));
    // The labels are created with the dialog as parent; adding them to a group's layout later
    // moves them into that group.
    auto label = [this](int text, const char *name) {
        auto *l = new QLabel(LoadResText(text), this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };

    GroupBox1 = new QGroupBox(LoadResText(7204), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    Label5 = label(7205, "Label5");
    Label6 = label(7206, "Label6");
    labeln = label(7208, "labeln");
    Label7 = label(7207, "Label7");
    Label9 = label(7207, "Label9");
    cbPolosa = new QComboBox(this);
    cbPolosa->setObjectName(QStringLiteral("cbPolosa"));
    cbPolosa->addItems({QStringLiteral("1    октава"), QStringLiteral("1/2 октавы"), QStringLiteral("1/3 октавы")});
    cbMinFrec = new QComboBox(this);
    cbMinFrec->setObjectName(QStringLiteral("cbMinFrec"));
    eMaxFrec = new QLineEdit(this);
    eMaxFrec->setObjectName(QStringLiteral("eMaxFrec"));
    eMaxFrec->setReadOnly(true);
    eMaxFrec->setMaxLength(4);
    auto *band = new QGridLayout(GroupBox1);
    band->addWidget(Label5, 0, 0);
    band->addWidget(cbPolosa, 0, 1);
    band->addWidget(Label6, 1, 0);
    band->addWidget(cbMinFrec, 1, 1);
    band->addWidget(Label7, 1, 2);
    band->addWidget(labeln, 2, 0);
    band->addWidget(eMaxFrec, 2, 1);
    band->addWidget(Label9, 2, 2);

    GroupBox2 = new QGroupBox(LoadResText(7209), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    cbSposob = new QComboBox(GroupBox2);
    cbSposob->setObjectName(QStringLiteral("cbSposob"));
    cbSposob->addItems({QStringLiteral("Усреднение на участке"), QStringLiteral("Огибающая +"), QStringLiteral("Огибающая -"),
                        QStringLiteral("Огибающая +/-")});
    gbParam = new QGroupBox(LoadResText(7210), GroupBox2);
    gbParam->setObjectName(QStringLiteral("gbParam"));
    Label1 = label(7211, "Label1");
    Label2 = label(7212, "Label2");
    Label3 = label(7213, "Label3");
    Label4 = label(7207, "Label4");
    meInterval = new QSpinBox(gbParam);
    meInterval->setObjectName(QStringLiteral("meInterval"));
    meInterval->setRange(0, 99999);
    meMaxFrecOgib = new QSpinBox(gbParam);
    meMaxFrecOgib->setObjectName(QStringLiteral("meMaxFrecOgib"));
    meMaxFrecOgib->setRange(0, 9999);
    auto *param = new QGridLayout(gbParam);
    param->addWidget(Label1, 0, 0);
    param->addWidget(meInterval, 0, 1);
    param->addWidget(Label2, 0, 2);
    param->addWidget(Label3, 1, 0);
    param->addWidget(meMaxFrecOgib, 1, 1);
    param->addWidget(Label4, 1, 2);
    auto *method = new QVBoxLayout(GroupBox2);
    method->addWidget(cbSposob);
    method->addWidget(gbParam);
    // The hidden group still carries values: the request handler presets its method and frequency
    // and returns them after OK.
    GroupBox2->setVisible(false);

    chbAuto = new QCheckBox(QStringLiteral("Автоматический поиск фильтра"), this);
    chbAuto->setObjectName(QStringLiteral("chbAuto"));
    chbAuto->setChecked(true);

    OKBtn = new QPushButton(LoadResText(7019), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(LoadResText(7020), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setEnabled(false);
    CancelBtn->setVisible(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);

    auto *top = new QVBoxLayout(this);
    top->addWidget(GroupBox1);
    top->addWidget(GroupBox2);
    top->addWidget(chbAuto);
    top->addLayout(buttons);

    // These start disabled to match chbAuto, which was ticked before its signal was connected, so
    // chbAutoClick has not run.
    cbPolosa->setEnabled(false);
    cbMinFrec->setEnabled(false);
    eMaxFrec->setEnabled(false);
    cbSposob->setEnabled(false);
    cbPolosa->setCurrentIndex(0);
    // No signal is connected yet, so the dependent list, the high edge and the visibility of
    // gbParam are set by direct calls.
    cbPolosaChange();
    cbSposobChange();

    connect(cbPolosa, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_)
            cbPolosaChange();
    });
    connect(cbMinFrec, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_)
            cbMinFrecChange();
    });
    connect(cbSposob, &QComboBox::currentIndexChanged, this, &TOgibDlg::cbSposobChange);
    // editingFinished is not emitted by setValue. The interval and frequency handlers write into
    // each other's field, and with a value-changed signal each write would start the opposite
    // conversion.
    connect(meInterval, &QSpinBox::editingFinished, this, &TOgibDlg::meIntervalChange);
    connect(meMaxFrecOgib, &QSpinBox::editingFinished, this, &TOgibDlg::meMaxFrecOgibChange);
    connect(chbAuto, &QCheckBox::toggled, this, &TOgibDlg::chbAutoClick);
    connect(OKBtn, &QPushButton::clicked, this, &TOgibDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// The free function of the same name turns the request into list positions and the high edge text.
// The band has to be applied first, because cbPolosaChange rebuilds the low-edge list and resets
// it to item 0; a low edge selected earlier would be lost.
void TOgibDlg::SetPolosa(int bandIndex, int minFreq)
{
    const TOgibBandChoice c = ::SetPolosa(bandIndex, minFreq);
    filling_ = true;
    cbPolosa->setCurrentIndex(c.BandIndex);
    filling_ = false;
    // Called directly, because the guard has just silenced the signal, and setting an unchanged
    // index would emit none anyway.
    cbPolosaChange();
    filling_ = true;
    cbMinFrec->setCurrentIndex(c.ItemIndex);
    filling_ = false;
    // Replaces the high edge of item 0 that cbPolosaChange has just written.
    eMaxFrec->setText(c.MaxFreq);
}

void TOgibDlg::cbPolosaChange()
{
    const int band = cbPolosa->currentIndex();
    // clear() and addItems() move the current index, at first to -1; the guard keeps
    // cbMinFrecChange from asking for the edge of a missing item.
    filling_ = true;
    cbMinFrec->clear();
    cbMinFrec->addItems(OgibBandItems(band));
    cbMinFrec->setCurrentIndex(0);
    filling_ = false;
    eMaxFrec->setText(OgibHighEdge(band, 0));
}

void TOgibDlg::cbMinFrecChange() { eMaxFrec->setText(OgibHighEdge(cbPolosa->currentIndex(), cbMinFrec->currentIndex())); }

// Only method 0 uses the averaging fields; the two conversions below do nothing for the others.
void TOgibDlg::cbSposobChange() { gbParam->setVisible(cbSposob->currentIndex() == 0); }

void TOgibDlg::meIntervalChange()
{
    if (cbSposob->currentIndex() != 0)
        return;
    int f = 0;
    // The result reaches the other field only when the conversion succeeds; otherwise the message
    // appears and both fields stay as they are.
    if (OgibMaxFreqForInterval(meInterval->value(), Dt, f))
        meMaxFrecOgib->setValue(f);
    else
        ShowMsgDlg(LoadResText(7201), mtError, mbOK);
}

void TOgibDlg::meMaxFrecOgibChange()
{
    if (cbSposob->currentIndex() != 0)
        return;
    int i = 0;
    if (OgibIntervalForMaxFreq(meMaxFrecOgib->value(), Dt, i))
        meInterval->setValue(i);
    else
        ShowMsgDlg(LoadResText(7202), mtError, mbOK);
}

void TOgibDlg::chbAutoClick()
{
    // Ticking the box locks the band fields but keeps their values. The method list remains
    // disabled in both states.
    const bool manual = !chbAuto->isChecked();
    cbPolosa->setEnabled(manual);
    cbMinFrec->setEnabled(manual);
    eMaxFrec->setEnabled(manual);
    cbSposob->setEnabled(false);
}

void TOgibDlg::OKBtnClick() { accept(); }

void RegisterOgibDialog()
{
    RegisterDialog(QStringLiteral("OgibDlg"), [](TDialogRequest &r) {
        TOgibDlg dlg;
        auto &f = r.Fields;
        dlg.Dt = f.value(QStringLiteral("Dt"), 0.0).toDouble();
        // Either key is enough to preset the band; the absent one counts as 0.
        if (f.contains(QStringLiteral("Polosa")) || f.contains(QStringLiteral("MinFreq")))
            dlg.SetPolosa(f.value(QStringLiteral("Polosa"), 0).toInt(), f.value(QStringLiteral("MinFreq"), 0).toInt());
        // An index outside the list is pulled to its nearest end: with four methods, 7 becomes 3
        // and -1 becomes 0.
        if (f.contains(QStringLiteral("Sposob")))
            dlg.cbSposob->setCurrentIndex(std::clamp(f.value(QStringLiteral("Sposob")).toInt(), 0, dlg.cbSposob->count() - 1));
        // Setting the value from code does not run meMaxFrecOgibChange, so meInterval is not
        // recalculated here.
        if (f.contains(QStringLiteral("MaxFreqOgib")))
            dlg.meMaxFrecOgib->setValue(f.value(QStringLiteral("MaxFreqOgib")).toInt());
        dlg.chbAuto->setChecked(f.value(QStringLiteral("chbAuto"), true).toBool());
        // setChecked emits toggled only on a change, and the box is already ticked, so the direct
        // call brings the band fields into line for either value.
        dlg.chbAutoClick();
        dlg.chbAuto->setVisible(f.value(QStringLiteral("chbAutoVisible"), true).toBool());
        // On cancel the request's fields are left untouched.
        if (ExecModal(dlg) != QDialog::Accepted)
            return int(mrCancel);
        f[QStringLiteral("cbPolosa")] = dlg.cbPolosa->currentIndex();
        f[QStringLiteral("cbMinFrec")] = dlg.cbMinFrec->currentText();
        f[QStringLiteral("eMaxFrec")] = dlg.eMaxFrec->text();
        f[QStringLiteral("cbSposob")] = dlg.cbSposob->currentIndex();
        f[QStringLiteral("meMaxFrecOgib")] = dlg.meMaxFrecOgib->value();
        f[QStringLiteral("chbAuto")] = dlg.chbAuto->isChecked();
        return int(mrOk);
    });
}
