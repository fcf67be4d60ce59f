/*
 * Shows a bearing's speed in Hz, lets the user retype it in either of two units and hands it back
 * in rpm. SetParam fills the field before the window is shown, OKBtnClick lets only a positive
 * value through, and GetParam converts what is in the field. SetParam and GetParam share a
 * remembered pair, givenRpm_ and shownHz_, so a speed left untouched comes back without rounding.
 */
#include "Sabrel/ui/InpOborDlg.h"

#include "core/Helpers.h"
#include "core/ResText.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TInpOborDlg::TInpOborDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("InpOborDlg"));
    setWindowTitle(LoadResText(7508));
    auto *bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::StyledPanel);
    auto *prompt = new QVBoxLayout(bevel);
    prompt->addWidget(new QLabel(QStringLiteral("Уточните, пожалуйста, рабочую частоту "), bevel));
    prompt->addWidget(new QLabel(QStringLiteral("вращения подшипника"), bevel));
    eObor = new QDoubleSpinBox(this);
    eObor->setObjectName(QStringLiteral("eObor"));
    eObor->setDecimals(2);
    eObor->setRange(0.01, 300000);
    eObor->setValue(0.01);
    cbEdIzm = new QComboBox(this);
    cbEdIzm->setObjectName(QStringLiteral("cbEdIzm"));
    cbEdIzm->addItems({LoadResText(7207), LoadResText(7305)});
    cbEdIzm->setCurrentIndex(0);
    OKBtn = new QPushButton(LoadResText(7019), this);
    CancelBtn = new QPushButton(LoadResText(7020), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    OKBtn->setDefault(true);
    auto *value = new QHBoxLayout;
    value->addWidget(eObor);
    value->addWidget(cbEdIzm);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto *main = new QVBoxLayout(this);
    main->addWidget(bevel);
    main->addLayout(value);
    main->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &TInpOborDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    eObor->setFocus();
}

void TInpOborDlg::SetParam(double rpm)
{
    eObor->setValue(rpm / 60);
    givenRpm_ = rpm;
    // Read back after setValue, because the field rounds: 1000 rpm shows as 16.67 Hz, and 16.67 *
    // 60 would return 1000.2.
    shownHz_ = eObor->value();
}

void TInpOborDlg::GetParam(double &rpm) const
{
    // Exact comparison works here since both numbers come from the same spin box. Switching the
    // unit does not convert the number: 16.67 left in the field with rpm chosen returns 16.67 rpm.
    if (cbEdIzm->currentIndex() == 0 && eObor->value() == shownHz_) {
        rpm = givenRpm_;
        return;
    }
    rpm = cbEdIzm->currentIndex() == 0 ? eObor->value() * 60 : eObor->value();
}

void TInpOborDlg::OKBtnClick()
{
    // The spin box never goes below its minimum, but a value typed and not yet taken is read here.
    eObor->interpretText();
    if (!(eObor->value() > 0)) {
        // Without accept() the window stays open for another try.
        setResult(0);
        ShowMsgDlg(LoadResText(7507), mtError, mbOK);
        return;
    }
    accept();
}
