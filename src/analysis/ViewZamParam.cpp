/*
 * Compares the stored properties of one measurement with what each expert program requires, and
 * can pack the measurement into an archive. SetZamer copies the properties and fills the program
 * list; choosing a program there runs ProgCheckListBoxClick, which rewrites the requirement,
 * present value and verdict of each row, then the total. The row number ties it all together:
 * captions, mask tables, texts and tests are separate lists indexed by the same 0-based row, so a
 * new or moved row has to change in all of them and in kRows.
 */
#include "analysis/ViewZamParam.h"

#include "widgets/WidgetSeam.h"

#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "analysis/Pack7z.h"
#include "widgets/Help.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One mask bit and the resource text number that names it.
struct TBit {
    std::uint32_t Bit;
    int Text;
};

// Bits of the mask rows in the order they are shown, with their texts.
const std::vector<TBit> &MaskBits(int row)
{
    // The empty entries belong to the numeric rows 2, 5, 6 and 7, and keep the later tables at
    // their row index. The array is static, so the returned reference stays valid after the call.
    // There is no range check here; ZamParamMaskText makes it before calling.
    static const std::vector<TBit> rows[TViewZamParamDlg::kRows] = {
        {{2, 2318}, {4, 2319}, {1, 2320}, {8, 2321}, {16, 2322}, {32, 2323}, {64, 2324}, {128, 2325}, {512, 2328}},
        {{2, 2326}, {1, 2327}},
        {},
        {{4, 2329}, {2, 2330}, {1, 2327}},
        {{4, 2331}, {2, 2332}, {1, 2333}, {16, 2334}, {32, 2335}, {64, 2336}, {128, 2337}},
        {}, {}, {},
        {{4, 2338}, {2, 2339}, {1, 2327}},
        {{2, 2326}, {1, 2327}},
        {{2, 2326}, {1, 2327}},
    };
    return rows[row];
}

// Formats both the required and the present column, so the two values of a row read alike.
QString RowText(int row, const TZamerParams &p)
{
    switch (row) {
    case 0: return ZamParamMaskText(row, p.TypeMask);
    case 1: return ZamParamMaskText(row, p.PassportMask);
    case 2: return QString::number(p.Volume);
    case 3: return ZamParamMaskText(row, p.SyncMask);
    case 4: return ZamParamMaskText(row, p.UnitsMask);
    case 5: return FloatToShortText(8, p.FMax);
    // Scaled for display only: a stored 500 is shown as 0.5, while RowHolds compares the unscaled
    // values.
    case 6: return FloatToShortText(8, p.DFMax / 1000.0);
    case 7: return QString::number(p.Samples);
    case 8: return ZamParamMaskText(row, p.TachoMask);
    case 9: return ZamParamMaskText(row, p.MassesMask);
    default: return ZamParamMaskText(row, p.PlanesMask);
    }
}

// The row's test of the present value against the required one, on the stored values.
bool RowHolds(int row, const TZamerParams &has, const TZamerParams &req)
{
    // Mask rows go through MasksIntersect, and numeric rows set the requirement as a lower bound.
    // Row 6 is the exception, with the requirement as the upper bound.
    switch (row) {
    case 0: return MasksIntersect(has.TypeMask, req.TypeMask);
    case 1: return MasksIntersect(has.PassportMask, req.PassportMask);
    case 2: return has.Volume >= req.Volume;
    case 3: return MasksIntersect(has.SyncMask, req.SyncMask);
    case 4: return MasksIntersect(has.UnitsMask, req.UnitsMask);
    case 5: return ValueAtLeast(has.FMax, req.FMax);
    case 6: return ValueAtMost(has.DFMax, req.DFMax);
    case 7: return ValueAtLeast(has.Samples, req.Samples);
    case 8: return MasksIntersect(has.TachoMask, req.TachoMask);
    case 9: return MasksIntersect(has.MassesMask, req.MassesMask);
    default: return MasksIntersect(has.PlanesMask, req.PlanesMask);
    }
}

void SetVerdict(QLabel *label, bool holds)
{
    label->setText(LoadResText(holds ? 2326 : 2327));
    label->setStyleSheet(holds ? QStringLiteral("color: navy") : QStringLiteral("color: red"));
}

}  // namespace

// Walks the row's table rather than the mask, so the table sets the order: mask 5 in row 0 gives
// text 2319 (bit 4) and then 2320 (bit 1). Bits without a table entry, such as 256 in row 0, add
// nothing. A numeric or out-of-range row gives an empty string.
QString ZamParamMaskText(int row, std::uint32_t mask)
{
    QStringList parts;
    if (row >= 0 && row < TViewZamParamDlg::kRows)
        for (const TBit &b : MaskBits(row))
            if (mask & b.Bit)
                parts << LoadResText(b.Text);
    return parts.join('/');
}

// The day comes before the month: 5 March 2024, 14:07:09 gives "_20240503_140709.7z" after the
// archive name.
QString ZamArchiveFileName(const QString &archiveName, const QDateTime &when)
{
    return archiveName + '_' + when.toString(QStringLiteral("yyyyddMM_HHmmss")) + QStringLiteral(".7z");
}

TViewZamParamDlg::TViewZamParamDlg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("ViewZamParamDlg"));
    setWindowTitle(LoadResText(2301));
    ProgCheckListBox = new QListWidget(this);
    ProgCheckListBox->setObjectName(QStringLiteral("ProgCheckListBox"));
    auto *group = new QGroupBox(LoadResText(2302), this);
    auto *grid = new QGridLayout(group);
    for (int k = 0; k < 3; ++k)
        grid->addWidget(new QLabel(LoadResText(2303 + k), group), 0, k + 1);
    for (int r = 0; r < kRows; ++r) {
        grid->addWidget(new QLabel(LoadResText(2306 + r), group), r + 1, 0);
        Required[r] = new QLabel(group);
        Present[r] = new QLabel(group);
        Verdict[r] = new QLabel(group);
        Required[r]->setObjectName(QStringLiteral("Required%1").arg(r + 1));
        Present[r]->setObjectName(QStringLiteral("Present%1").arg(r + 1));
        Verdict[r]->setObjectName(QStringLiteral("Verdict%1").arg(r + 1));
        grid->addWidget(Required[r], r + 1, 1);
        grid->addWidget(Present[r], r + 1, 2);
        grid->addWidget(Verdict[r], r + 1, 3);
    }
    grid->addWidget(new QLabel(LoadResText(2317), group), kRows + 1, 0, 1, 3);
    TotalVerdict = new QLabel(group);
    TotalVerdict->setObjectName(QStringLiteral("TotalVerdict"));
    grid->addWidget(TotalVerdict, kRows + 1, 3);
    MemoPath = new QPlainTextEdit(this);
    MemoPath->setObjectName(QStringLiteral("MemoPath"));
    MemoPath->setReadOnly(true);
    MemoPath->setMaximumHeight(60);
    BitBtnZip = new QPushButton(LoadResText(1802), this);
    BitBtnZip->setObjectName(QStringLiteral("BitBtnZip"));
    OKBtn = new QPushButton(LoadResText(96), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    HelpBtn = new QPushButton(LoadResText(92), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(139); });
    auto *top = new QHBoxLayout;
    top->addWidget(ProgCheckListBox, 1);
    top->addWidget(group, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BitBtnZip);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(HelpBtn);
    auto *main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(MemoPath);
    main->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtnZip, &QPushButton::clicked, this, &TViewZamParamDlg::BitBtnZipClick);
    connect(ProgCheckListBox, &QListWidget::currentRowChanged, this, &TViewZamParamDlg::ProgCheckListBoxClick);
}

// Expects a freshly built dialog, since the path and the programs are appended to what is already
// there. With null or another kind of level, Zamer becomes null and the list and rows stay empty.
void TViewZamParamDlg::SetZamer(TDBLevel *level)
{
    Zamer = dynamic_cast<TZamerDBLevel *>(level);
    if (!Zamer)
        return;
    MemoPath->appendPlainText(Zamer->DiskPath());  // as the file system spells it
    Params = Zamer->ZamerParams;
    SelectedProgram = 1;
    // Holds back currentRowChanged until the function ends, so setCurrentRow below doesn't run the
    // handler and the explicit call fills the rows once.
    const QSignalBlocker block(ProgCheckListBox);
    for (int i = 1; i <= 20; ++i) {
        if (ProgramList[i].Name.isEmpty())
            continue;
        auto *item = new QListWidgetItem(ProgramList[i].Name, ProgCheckListBox);
        item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);  // the mark only shows membership
        item->setData(Qt::CheckStateRole, Zamer->InProg(i) ? Qt::Checked : Qt::Unchecked);
        // Unnamed programs get no list item, so list positions and program numbers can differ: if
        // only program 2 is unnamed, position 1 maps to program 3.
        ProgramMap[ProgCheckListBox->count() - 1] = std::uint8_t(i);
    }
    if (ProgCheckListBox->count() > 0) {
        ProgCheckListBox->setCurrentRow(0);
        ProgCheckListBoxClick();
    }
}

void TViewZamParamDlg::ProgCheckListBoxClick()
{
    const int pos = ProgCheckListBox->currentRow();
    // The current row is -1 when nothing is selected; 20 is the size of ProgramMap.
    if (pos < 0 || pos >= 20)
        return;
    SelectedProgram = ProgramMap[pos];
    const TZamerParams &req = ProgramRequirements[SelectedProgram];
    bool all = true;
    for (int r = 0; r < kRows; ++r) {
        Required[r]->setText(RowText(r, req));
        Present[r]->setText(RowText(r, Params));
        // Tested before it is combined into the total, so a failed row doesn't stop the later ones
        // from getting their own verdict.
        const bool holds = RowHolds(r, Params, req);
        SetVerdict(Verdict[r], holds);
        all = all && holds;
    }
    SetVerdict(TotalVerdict, all);
}

// Does nothing without a measurement or when the save dialog is cancelled. The proposed name can
// be changed there, and a failed packing shows the error text it returned.
void TViewZamParamDlg::BitBtnZipClick()
{
    if (!Zamer)
        return;
    QFileDialog save(this);
    save.setAcceptMode(QFileDialog::AcceptSave);
    save.setDefaultSuffix(QStringLiteral("7z"));
    save.selectFile(ZamArchiveFileName(Zamer->GetLevelText(15), QDateTime::currentDateTime()));
    if (ExecModal(save) != QDialog::Accepted || save.selectedFiles().isEmpty())
        return;
    QString error;
    if (!PackToArchive7z(save.selectedFiles().first(), Zamer, &error))
        ShowMsgDlg(error, mtError, mbOK);
}

// A null measurement still opens the dialog, without a parent and with empty rows.
void ShowViewZamParam(TDBLevel *zamer)
{
    TViewZamParamDlg dlg(qobject_cast<QWidget *>(zamer ? zamer->GetOwnerForm() : nullptr));
    dlg.SetZamer(zamer);
    ExecModal(dlg);
}
