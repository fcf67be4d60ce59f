/*
 * Asks how many records to download and keeps the answer in an ini file. SelectReadCount drives
 * the dialog in a fixed order: SetIniPath, FormActivate, the modal run, then FormClose. SetIniPath
 * must come first, because it supplies both the file that FormActivate reads and the maximum that
 * limits the number read. The count is taken from the controls after the modal run, while the
 * dialog still exists.
 */
#include "IMPORT/ui/SelectNodeDlg.h"

#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkProtocol.h"
#include "IMPORT/link/LinkTexts.h"
#include "IMPORT/ui/InterfaceSetupDlg.h"
#include "platform/IniFile.h"
#include "widgets/WidgetSeam.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
const QString kSection = QStringLiteral("SelectNode");
QString Text(const char *key) { return LinkText(kSection, QString::fromLatin1(key)); }
}  // namespace

TSelectNodeDlg::TSelectNodeDlg(QWidget *parent) : QDialog(parent)
{
    ReloadLinkTextSections({QStringLiteral("SelectNode")});
    setObjectName(QStringLiteral("SelectNodeDlg"));
    setWindowTitle(Text("SelectNodeDlgCaption"));
    SelectGroup = new TLinkRadioGroup(QStringLiteral("SelectGroup"), QString(),
                                      {Text("SelectGroupStr1"), Text("SelectGroupStr2")}, this);
    // Index 0 stands for the single selected record and index 1 for the number in CountEdit.
    // SelectReadCount and the stored SelectIndex rely on this order.
    SelectGroup->SetItemIndex(0);
    CountEdit = new QSpinBox(this);
    CountEdit->setObjectName(QStringLiteral("CountEdit"));
    // The lower bound is 0 so that an empty source can have a maximum of 0. CountEditChange keeps
    // 0 from standing when at least one record is available.
    CountEdit->setRange(0, kSelectNodeMaxCount);
    CountEdit->setValue(kSelectNodeMaxCount);
    BtnOK = new QPushButton(Text("BtnOkCaption"), this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setDefault(true);
    BtnCancel = new QPushButton(Text("BtnCancelCaption"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));

    auto *choice = new QHBoxLayout;
    choice->addWidget(SelectGroup, 1);
    choice->addWidget(CountEdit, 0, Qt::AlignBottom);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(choice);
    layout->addLayout(buttons);

    setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) + 160);  // the caption is not cut
    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Connected after the first setValue, so the slot does not run during construction.
    connect(CountEdit, &QSpinBox::valueChanged, this, &TSelectNodeDlg::CountEditChange);
}

void TSelectNodeDlg::SetIniPath(const QString &iniPath, int count)
{
    iniPath_ = iniPath;
    // With 300 records the starting value 5000 drops to 300. A negative count is taken as 0, since
    // a negative maximum would pull the spin box's minimum down with it.
    CountEdit->setMaximum(std::max(count, 0));  // a larger value is lowered with it
}

void TSelectNodeDlg::FormActivate()
{
    const TIniFile ini(iniPath_);
    int index = ini.ReadInteger(kSection, QStringLiteral("SelectIndex"), 0);
    // Only two choices exist, so any other stored index selects the first.
    if (index < 0 || index >= 2)
        index = 0;
    SelectGroup->SetItemIndex(index);
    // The spin box limits the stored number: 400 with a maximum of 300 becomes 300. A stored 0 is
    // raised to 1 by CountEditChange.
    CountEdit->setValue(ini.ReadInteger(kSection, QStringLiteral("SelectCountNode"), 1));
}

void TSelectNodeDlg::FormClose()
{
    TIniFile ini(iniPath_);
    // The batch puts both values into one write. Its Commit is checked along with the two writes,
    // so a failure at either stage reaches the log.
    TIniBatch batch(ini);
    const bool index = ini.WriteInteger(kSection, QStringLiteral("SelectIndex"), SelectGroup->ItemIndex());
    const bool number = ini.WriteInteger(kSection, QStringLiteral("SelectCountNode"), CountEdit->value());
    if (!batch.Commit() || !index || !number)
        LinkLog()->error("count choice not written to {}", iniPath_.toStdString());
}

void TSelectNodeDlg::CountEditChange()
{
    // Setting 1 calls this slot once more, and that call finds nothing to do. With a maximum of 0
    // the value stays 0.
    if (CountEdit->value() < 1 && CountEdit->maximum() >= 1)
        CountEdit->setValue(1);
}

std::int32_t SelectReadCount(const QString &iniPath, std::int32_t &count)
{
    // Checked before the dialog is built, so the user is not asked for a choice that could not be
    // kept. A directory fails the test too.
    if (!QFileInfo(iniPath).isFile())
        return lrPathIniFile;
    TSelectNodeDlg dlg;
    dlg.SetIniPath(iniPath, count);
    dlg.FormActivate();
    const int result = ExecModal(dlg);
    const bool ok = result == QDialog::Accepted;
    // On entry count is the number of records available, on return the number to take. With 40 in
    // the box the second choice gives 40, and the first still gives 1.
    if (ok)
        count = dlg.SelectGroup->ItemIndex() == 1 ? dlg.CountEdit->value() : 1;
    // Runs after a cancel as well, so the controls' last state is remembered although count is
    // unchanged.
    dlg.FormClose();
    return ok ? lrOk : 0;
}
