/*
 * Pairs the channels of a machine unit with spreadsheet files and asks for the cell ranges to
 * read. Each list row holds a channel name, a tab and a file name, while names_ keeps the bare
 * names in the same order, so files can move between rows and the names stay put. SetAgregat has
 * to run first, since it makes the rows and fills the ranges from the settings. File choice and
 * the Up and Down moves then go through SetChannelFile and GetChannelFile. The file names stay in
 * the list, where the caller can read them after OK.
 */
#include "IMPORT/ui/ImportXLSDlg.h"

#include "IMPORT/rasklad/SheetReader.h"
#include "archive/AgregatLevel.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "platform/IniFile.h"
#include "core/Helpers.h"
#include "core/IniSave.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <spdlog/logger.h>

namespace {
const QString kSection = QStringLiteral("ImportXLS");
}

TImportXLSDlg::TImportXLSDlg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("ImportXLSDlg"));
    setWindowTitle(LoadResText(8331));
    Label1 = new QLabel(LoadResText(8332), this);
    SrcList = new QListWidget(this);
    SrcList->setObjectName(QStringLiteral("SrcList"));
    UpBtn = new QPushButton(LoadResText(8333), this);
    DownBtn = new QPushButton(LoadResText(8334), this);
    BitBtnLoad = new QPushButton(LoadResText(8336), this);
    OKBtn = new QPushButton(LoadResText(8335), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(LoadResText(91), this);
    // Push buttons in a dialog are auto-default unless told otherwise, so Enter in a range field
    // would press one of them.
    for (QPushButton *b : {UpBtn, DownBtn, BitBtnLoad, OKBtn, CancelBtn})
        b->setAutoDefault(false);
    GroupBoxDiap = new QGroupBox(LoadResText(8337), this);
    LabelVal = new QLabel(LoadResText(8338), GroupBoxDiap);
    LabelFreq = new QLabel(LoadResText(8339), GroupBoxDiap);
    EditVal = new QLineEdit(GroupBoxDiap);
    EditFreq = new QLineEdit(GroupBoxDiap);
    auto *diap = new QGridLayout(GroupBoxDiap);
    diap->addWidget(LabelVal, 0, 0);
    diap->addWidget(EditVal, 0, 1);
    diap->addWidget(LabelFreq, 1, 0);
    diap->addWidget(EditFreq, 1, 1);
    RadioGroupOffice = new QGroupBox(LoadResText(8340), this);
    OfficeExcel = new QRadioButton(LoadResText(8341), RadioGroupOffice);
    OfficeCalc = new QRadioButton(LoadResText(8342), RadioGroupOffice);
    auto *office = new QVBoxLayout(RadioGroupOffice);
    office->addWidget(OfficeExcel);
    office->addWidget(OfficeCalc);

    auto *side = new QVBoxLayout;
    side->addWidget(UpBtn);
    side->addWidget(DownBtn);
    side->addWidget(BitBtnLoad);
    side->addStretch(1);
    auto *listRow = new QHBoxLayout;
    listRow->addWidget(SrcList, 1);
    listRow->addLayout(side);
    auto *options = new QHBoxLayout;
    options->addWidget(GroupBoxDiap, 1);
    options->addWidget(RadioGroupOffice, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto *all = new QVBoxLayout(this);
    all->addWidget(Label1);
    all->addLayout(listRow, 1);
    all->addLayout(options);
    all->addLayout(buttons);
    resize(560, 420);

    connect(UpBtn, &QPushButton::clicked, this, &TImportXLSDlg::UpBtnClick);
    connect(DownBtn, &QPushButton::clicked, this, &TImportXLSDlg::DownBtnClick);
    connect(BitBtnLoad, &QPushButton::clicked, this, &TImportXLSDlg::BitBtnLoadClick);
    // The double click has already made its row current, so the chosen files start at that row.
    connect(SrcList, &QListWidget::itemDoubleClicked, this, [this] { BitBtnLoadClick(); });
    connect(SrcList, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    connect(OKBtn, &QPushButton::clicked, this, &TImportXLSDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    UpdateButtons();
}

// Channels count from 1 and rows from 0, so channel c sits on row c - 1. A null unit leaves the
// list empty, but the ranges and the program are still loaded.
void TImportXLSDlg::SetAgregat(TAgregatDBLevel *agregat)
{
    SrcList->clear();
    names_.clear();
    if (agregat)
        for (int c = 1; c <= agregat->GetChannelCount(); ++c) {
            names_ << agregat->GetChannelText(c, 14);
            // The tab is there from the start, so GetChannelFile finds an empty name until a file
            // is set.
            SrcList->addItem(names_.back() + u'\t');
        }
    if (SrcList->count() > 0)
        SrcList->setCurrentRow(0);
    const TIniFile *ini = MainIni.get();
    // Without settings both ranges fall back to 30 rows by one column, two blocks of equal shape
    // as OKBtnClick demands.
    EditFreq->setText(ini ? ini->ReadString(kSection, QStringLiteral("Freq"), QStringLiteral("A1:A30")) : QStringLiteral("A1:A30"));
    EditVal->setText(ini ? ini->ReadString(kSection, QStringLiteral("Val"), QStringLiteral("B1:B30")) : QStringLiteral("B1:B30"));
    // Only 1 selects the second program; 0 or an unknown number selects the first.
    const int program = ini ? ini->ReadInteger(kSection, QStringLiteral("Office"), 0) : 0;
    (program == 1 ? OfficeCalc : OfficeExcel)->setChecked(true);
    UpdateButtons();
}

int TImportXLSDlg::ChannelLines() const { return SrcList->count(); }

void TImportXLSDlg::SetChannelFile(int line, const QString &name)
{
    if (line < 0 || line >= SrcList->count() || line >= names_.size())
        return;
    // The row is rebuilt from names_, so a new file replaces the old one and an empty name clears
    // it.
    SrcList->item(line)->setText(names_[line] + u'\t' + name);
    SrcList->item(line)->setToolTip(name);
}

QString TImportXLSDlg::GetChannelFile(int line) const
{
    if (line < 0 || line >= SrcList->count())
        return {};
    const QString text = SrcList->item(line)->text();
    // For "Ch1", a tab and "a.csv" the tab is at 3, so the name is taken from position 4.
    const qsizetype tab = text.indexOf(u'\t');
    return tab < 0 ? QString() : text.mid(tab + 1);
}

void TImportXLSDlg::LoadFiles(const QStringList &files)
{
    // With no current row (-1) the filling starts at the top. With row 3 of 5 rows current, three
    // files fill rows 3 and 4 and the third is dropped.
    int line = std::max(SrcList->currentRow(), 0);
    for (const QString &f : files) {
        if (line >= SrcList->count())
            break;
        SetChannelFile(line++, f);
    }
}

void TImportXLSDlg::BitBtnLoadClick()
{
    // The filter's description from the text, the patterns of the formats read here.
    const QString description = LoadResText(8343).section(u'(', 0, 0).trimmed();
    const QStringList files = QFileDialog::getOpenFileNames(this, LoadResText(8344), QString(),
                                                            description + QStringLiteral(" (*.csv *.ods *.xlsx *.xls)"));
    // A cancelled file dialog returns an empty list and leaves the rows as they were.
    if (!files.isEmpty())
        LoadFiles(files);
}

void TImportXLSDlg::UpBtnClick()
{
    const int r = SrcList->currentRow();
    if (r < 1)
        return;
    // The upper file is kept first because the next call overwrites it. Only the files swap, and
    // the selection follows the moved one so that repeated clicks carry it on.
    const QString above = GetChannelFile(r - 1);
    SetChannelFile(r - 1, GetChannelFile(r));
    SetChannelFile(r, above);
    SrcList->setCurrentRow(r - 1);
}

void TImportXLSDlg::DownBtnClick()
{
    const int r = SrcList->currentRow();
    if (r < 0 || r + 1 >= SrcList->count())
        return;
    const QString below = GetChannelFile(r + 1);
    SetChannelFile(r + 1, GetChannelFile(r));
    SetChannelFile(r, below);
    SrcList->setCurrentRow(r + 1);
}

void TImportXLSDlg::UpdateButtons()
{
    // The limits match the guards in UpBtnClick and DownBtnClick; with no current row both buttons
    // are off.
    const int r = SrcList->currentRow();
    UpBtn->setEnabled(r >= 1);
    DownBtn->setEnabled(r >= 0 && r + 1 < SrcList->count());
}

void TImportXLSDlg::OKBtnClick()
{
    // Both ranges must parse, and the values must lie in a block of the frequencies' shape (they
    // are read cell for cell).
    TCellRange freq, val;
    // The frequencies are parsed ahead of the loop because the loop checks the values first and
    // needs their shape to compare with.
    const bool freqOk = ParseCellRange(EditFreq->text(), freq);
    for (QLineEdit *edit : {EditVal, EditFreq}) {
        TCellRange range;
        const bool ok = ParseCellRange(edit->text(), range);
        if (edit == EditVal && ok)
            val = range;
        // A1:A30 with B1:B20 stops at the values, 30 rows against 20. If the frequency range does
        // not parse, freqOk skips the shape test and the frequency field is reported on its own
        // turn.
        if (!ok || (edit == EditVal && freqOk && (val.Rows() != freq.Rows() || val.Cols() != freq.Cols()))) {
            ProgramLog().warn("spreadsheet import: bad cell range '{}'", edit->text().toStdString());
            ShowMsgDlg(FormatResText(8345, {edit->text()}), mtError, mbOK);
            edit->setFocus();
            edit->selectAll();
            return;
        }
    }
    if (MainIni) {
        TIniBatch batch(*MainIni);
        // The writes are chained, so the first failure skips the rest and the commit. The outcome
        // goes to ReportIniSave, and the dialog closes with OK either way.
        ReportIniSave(*MainIni, MainIni->WriteString(kSection, QStringLiteral("Freq"), EditFreq->text().trimmed()) &&
                                    MainIni->WriteString(kSection, QStringLiteral("Val"), EditVal->text().trimmed()) &&
                                    MainIni->WriteInteger(kSection, QStringLiteral("Office"), OfficeCalc->isChecked() ? 1 : 0) &&
                                    batch.Commit());
    }
    accept();
}
