/*
 * Edits an existing passport by way of one state object, s_. LoadPsp parses the level's file into
 * s_ and Show copies s_ into the controls; TakeFields brings the directly typed texts back. The
 * double-click and button handlers write the answers of their small dialogs straight into s_ once
 * accepted. Since Show overwrites the controls, typed text has to be taken before it runs again on
 * the same passport. OKBtnClick settles the target file name, SavePsp assembles and stores the
 * passport, and the level tree is brought into line last.
 */
#include "NewPsp/ui/PspEditDlg.h"

#include "NewPsp/PspFile.h"
#include "NewPsp/PspNames.h"
#include "NewPsp/PspPicture.h"
#include "NewPsp/ui/PspControls.h"
#include "NewPsp/ui/PspSmallDlgs.h"
#include "archive/ArchiveFiles.h"
#include "archive/PathLevels.h"
#include "archive/ProgLevels.h"
#include "core/Helpers.h"
#include "platform/DialogSeam.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "platform/PathNoCase.h"
#include "widgets/BusyCursor.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <spdlog/logger.h>

namespace {

using pspui::Cell;
using pspui::Edit;
using pspui::Grid;
using pspui::SetCell;
using WaitCursor = TBusyCursor;

// A coupling line as the list shows it (its tabs as blanks).
QString Shown(const QString &line)
{
    // Works on a copy, because replace changes the string in place and the stored line has to keep
    // its tabs: ListBoxMuftDblClick cuts fields out of it by position.
    QString s = line;
    return s.replace(u'\t', QStringLiteral("  "));
}

}  // namespace

// Builds the controls empty; their rows, texts and visibility come from Show once LoadPsp has a
// passport.
TPspEditDlg::TPspEditDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PspEditDlg"));
    setWindowTitle(LoadResText(9501));
    auto *main = new QVBoxLayout(this);
    LabelPspName = new QLabel(LoadResText(9516), this);
    LabelPspName->setObjectName(QStringLiteral("LabelPspName"));
    main->addWidget(LabelPspName);
    auto *top = new QGridLayout;
    main->addLayout(top);
    AgrNameEdit = Edit(this, "AgrNameEdit", 40);
    top->addWidget(new QLabel(QStringLiteral("Наименование агрегата"), this), 0, 0);
    top->addWidget(AgrNameEdit, 0, 1, 1, 5);
    top->addWidget(new QLabel(QStringLiteral("Обороты валов, об/мин   1:"), this), 1, 0);
    const char *freqNames[3] = {"MaskEditFreq1", "MaskEditFreq2", "MaskEditFreq3"};
    auto *freqs = new QHBoxLayout;
    for (int s = 0; s < 3; ++s) {
        MaskEditFreq[s] = Edit(this, freqNames[s], 7);
        SetNumberInput(MaskEditFreq[s], 5, 1);  // rpm 0..99999
        // The row caption already carries "1:" for the first shaft, so no label is made for it,
        // and Show tests the pointer before using one.
        if (s > 0) {
            LabelFreq[s] = new QLabel(QStringLiteral("%1:").arg(s + 1), this);
            freqs->addWidget(LabelFreq[s]);
        }
        freqs->addWidget(MaskEditFreq[s]);
    }
    top->addLayout(freqs, 1, 1, 1, 5);
    MaskEditPoewr = Edit(this, "MaskEditPoewr", 8);
    MaskEditMRZ = Edit(this, "MaskEditMRZ", 6);
    SetNumberInput(MaskEditPoewr, 6, 1);  // kW up to 999999
    SetNumberInput(MaskEditMRZ, 6, 0);
    ComboBoxMRZ = new QComboBox(this);
    ComboBoxMRZ->setObjectName(QStringLiteral("ComboBoxMRZ"));
    ComboBoxMRZ->addItems({LoadResText(9520), LoadResText(9521)});
    top->addWidget(new QLabel(QStringLiteral("Мощность, кВт"), this), 2, 0);
    top->addWidget(MaskEditPoewr, 2, 1);
    top->addWidget(new QLabel(QStringLiteral("Длительность МРЦ"), this), 2, 2);
    top->addWidget(MaskEditMRZ, 2, 3);
    top->addWidget(ComboBoxMRZ, 2, 4);

    auto *lists = new QGridLayout;
    main->addLayout(lists, 1);
    ListBoxNorm = Grid(this, "ListBoxNorm", {LoadResText(9534), QStringLiteral("Норма, мм/с")});
    // Norms change through the dialog opened by a double click. TakeFields does not read this
    // grid, so text typed into a cell would be lost.
    ListBoxNorm->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListBoxNorm->setSelectionBehavior(QAbstractItemView::SelectRows);
    lists->addWidget(ListBoxNorm, 0, 0, 4, 1);
    StringGridTemp = Grid(this, "StringGridTemp", {LoadResText(9534), QStringLiteral("Высота стойки, мм"), QStringLiteral("Температура, °C")});
    lists->addWidget(StringGridTemp, 0, 1, 4, 1);
    LabelPodsh = new QLabel(QStringLiteral("Подшипники"), this);
    lists->addWidget(LabelPodsh, 0, 2);
    ListBoxPodsh = new QListWidget(this);
    ListBoxPodsh->setObjectName(QStringLiteral("ListBoxPodsh"));
    // The bearing and coupling lines are padded text, and their columns line up only in a
    // fixed-width font.
    ListBoxPodsh->setFont(QFont(QStringLiteral("Monospace")));
    lists->addWidget(ListBoxPodsh, 1, 2);
    LabelMuft = new QLabel(QStringLiteral("Муфты"), this);
    lists->addWidget(LabelMuft, 2, 2);
    ListBoxMuft = new QListWidget(this);
    ListBoxMuft->setObjectName(QStringLiteral("ListBoxMuft"));
    ListBoxMuft->setFont(QFont(QStringLiteral("Monospace")));
    lists->addWidget(ListBoxMuft, 3, 2);
    LabelLop = new QLabel(QStringLiteral("Лопатки"), this);
    lists->addWidget(LabelLop, 4, 0);
    StringGridLop = Grid(this, "StringGridLop", {LoadResText(9764), QStringLiteral("Кол-во лопаток")});
    lists->addWidget(StringGridLop, 5, 0);
    LabelZub = new QLabel(QStringLiteral("Зубья редукторов"), this);
    lists->addWidget(LabelZub, 4, 1);
    StringGridZub = Grid(this, "StringGridZub", {QStringLiteral("Ступень"), QStringLiteral("z1"), QStringLiteral("z2")});
    lists->addWidget(StringGridZub, 5, 1);
    auto *thrust = new QHBoxLayout;
    thrust->addWidget(new QLabel(LoadResText(9519), this));
    EditUporPodsh = Edit(this, "EditUporPodsh", 60);
    thrust->addWidget(EditUporPodsh);
    lists->addLayout(thrust, 4, 2);
    auto *buttons = new QHBoxLayout;
    BitBtnTehParam = new QPushButton(QStringLiteral("Тех.парам."), this);
    BitBtnTehParam->setObjectName(QStringLiteral("BitBtnTehParam"));
    BitBtnMehName = new QPushButton(QStringLiteral("Механизмы"), this);
    BitBtnMehName->setObjectName(QStringLiteral("BitBtnMehName"));
    BitBtnDv = new QPushButton(QStringLiteral("Двигатель"), this);
    BitBtnDv->setObjectName(QStringLiteral("BitBtnDv"));
    buttons->addWidget(BitBtnTehParam);
    buttons->addWidget(BitBtnMehName);
    buttons->addWidget(BitBtnDv);
    lists->addLayout(buttons, 5, 2, Qt::AlignTop);

    main->addWidget(pspui::SchemeBox(this, "PaintImageShem", PaintImageShem, BitBtnLoad, BitBtnSave));
    AddDialogButtons(this, OKBtn, CancelBtn, HelpBtn, 57);
    resize(980, 720);

    // The connections come after all the building steps because SchemeBox hands out the load and
    // save buttons through its reference parameters; before that call there is nothing to connect.
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(ListBoxNorm, &QTableWidget::cellDoubleClicked, this, [this](int r) { ListBoxNormDblClick(r); });
    connect(ListBoxPodsh, &QListWidget::itemDoubleClicked, this, [this] { ListBoxPodshDblClick(ListBoxPodsh->currentRow()); });
    connect(ListBoxMuft, &QListWidget::itemDoubleClicked, this, [this] { ListBoxMuftDblClick(ListBoxMuft->currentRow()); });
    connect(BitBtnTehParam, &QPushButton::clicked, this, [this] { BitBtnTehParamClick(); });
    connect(BitBtnMehName, &QPushButton::clicked, this, [this] { BitBtnMehNameClick(); });
    connect(BitBtnDv, &QPushButton::clicked, this, [this] { BitBtnDvClick(); });
    connect(BitBtnLoad, &QPushButton::clicked, this, [this] { BitBtnLoadClick(); });
    connect(BitBtnSave, &QPushButton::clicked, this, [this] { BitBtnSaveClick(); });
}

// Taken from the level's own file at each call, so a passport saved under a new name lands beside
// the edited one. Without a level the result is empty.
QString TPspEditDlg::PspDir() const { return PspLevel ? QFileInfo(PspLevel->DiskPath()).absolutePath() : QString(); }

// Leaves PictureChanged alone, so LoadPsp can show the stored picture without marking it for
// rewriting; a caller bringing in a new picture sets the flag itself.
void TPspEditDlg::SetScheme(const QImage &image)
{
    image_ = image;
    PaintImageShem->setPixmap(QPixmap::fromImage(image_));
}

// A null level and an unreadable file both end in false, before s_ and the controls are touched.
bool TPspEditDlg::LoadPsp(TPspDBLevel *level)
{
    WaitCursor wait;
    PspLevel = level;
    PictureShown = PictureChanged = false;
    QString why;
    const std::optional<psp::TPspFile> file = level ? psp::TPspFile::Load(level->DiskPath(), &why) : std::nullopt;
    if (!file) {
        ProgramLog().warn("passport editor: {} cannot be read: {}", level ? level->DiskPath().toStdString() : std::string("no level"), why.toStdString());
        return false;
    }
    s_ = LoadPspEdit(*file, QFileInfo(level->DiskPath()).fileName());
    // The canvas starts white at the scheme's full size and is shown whatever DrawPicture answers;
    // the answer is kept in PictureShown.
    QImage picture(psp::kSchemeWidth, psp::kSchemeHeight, QImage::Format_RGB32);
    picture.fill(Qt::white);
    PictureShown = level->DrawPicture(picture);
    SetScheme(picture);
    Show();
    return true;
}

void TPspEditDlg::Show()
{
    LabelPspName->setText(LoadResText(9516) + u' ' + s_.FileName);
    AgrNameEdit->setText(s_.Name);
    for (int i = 0; i < 3; ++i) {
        MaskEditFreq[i]->setText(s_.Speeds[i]);
        // The first speed field stays visible and enabled even with ValCount 0. With ValCount 2,
        // fields 0 and 1 are shown and field 2 is hidden.
        const bool shown = i == 0 || i < s_.ValCount;
        MaskEditFreq[i]->setVisible(shown);
        MaskEditFreq[i]->setEnabled(i < std::max(s_.ValCount, 1));
        if (LabelFreq[i])
            LabelFreq[i]->setVisible(shown);
    }
    MaskEditPoewr->setText(s_.Power);
    MaskEditMRZ->setText(s_.RepairCycle);
    ComboBoxMRZ->setCurrentIndex(s_.RepairUnit);
    ListBoxNorm->setRowCount(s_.PointCount);
    StringGridTemp->setRowCount(s_.PointCount);
    for (int p = 0; p < s_.PointCount; ++p) {
        SetCell(ListBoxNorm, p, 0, PspPointLabel(p + 1), false);
        // value() gives an empty string past the end of the list, so a list shorter than
        // PointCount leaves blank cells.
        SetCell(ListBoxNorm, p, 1, s_.Norms.value(p), false);
        SetCell(StringGridTemp, p, 0, PspPointLabel(p + 1), false);
        SetCell(StringGridTemp, p, 1, s_.Heights.value(p).trimmed(), true);
        SetCell(StringGridTemp, p, 2, s_.Temperatures.value(p).trimmed(), true);
    }
    ListBoxPodsh->clear();
    ListBoxPodsh->addItems(s_.BearingLines);
    ListBoxPodsh->setVisible(s_.HasBearings);
    LabelPodsh->setVisible(s_.HasBearings);
    if (!s_.BearingLines.isEmpty())
        ListBoxPodsh->setCurrentRow(0);
    EditUporPodsh->setText(s_.Thrust);
    ListBoxMuft->setVisible(s_.HasCouplings);
    LabelMuft->setVisible(s_.HasCouplings);
    ShowCouplings(0);
    StringGridLop->setRowCount(int(s_.Blades.size()));
    for (int r = 0; r < int(s_.Blades.size()); ++r) {
        SetCell(StringGridLop, r, 0, s_.Blades[r].Name, false);
        SetCell(StringGridLop, r, 1, s_.Blades[r].Count, true);
    }
    StringGridLop->setVisible(s_.HasBlades);
    LabelLop->setVisible(s_.HasBlades);
    StringGridZub->setRowCount(int(s_.Gears.size()));
    for (int r = 0; r < int(s_.Gears.size()); ++r) {
        SetCell(StringGridZub, r, 0, s_.Gears[r].Label, false);
        SetCell(StringGridZub, r, 1, s_.Gears[r].Z1, true);
        SetCell(StringGridZub, r, 2, s_.Gears[r].Z2, true);
    }
    StringGridZub->setVisible(s_.HasGears);
    LabelZub->setVisible(s_.HasGears);
    BitBtnDv->setEnabled(s_.HasMotor);
}

// Refills the list from s_.Couplings in the same order, so a list row is also an index into the
// couplings.
void TPspEditDlg::ShowCouplings(int select)
{
    ListBoxMuft->clear();
    for (const TPspEditCoupling &c : s_.Couplings)
        ListBoxMuft->addItem(Shown(c.Line));
    // The wanted row may be gone after a deletion: with row 2 of three removed, the count is 2, so
    // the selection falls back to row 0.
    if (select >= 0 && select < ListBoxMuft->count())
        ListBoxMuft->setCurrentRow(select);
    else if (ListBoxMuft->count() > 0)
        ListBoxMuft->setCurrentRow(0);
}

// Reads just the controls the user types into. Norms, bearing and coupling lines, technical
// parameters and motor data are already in s_, put there by their dialogs.
void TPspEditDlg::TakeFields()
{
    s_.Name = AgrNameEdit->text();
    for (int i = 0; i < 3; ++i)
        s_.Speeds[i] = MaskEditFreq[i]->text();
    s_.Power = MaskEditPoewr->text();
    s_.RepairCycle = MaskEditMRZ->text();
    // A combo box without a selection reports -1, which is stored as 0.
    s_.RepairUnit = std::max(0, ComboBoxMRZ->currentIndex());
    for (int p = 0; p < s_.PointCount; ++p) {
        // Writing by index needs an existing element, unlike the tolerant value() in Show, so rows
        // beyond the end of the list are skipped.
        if (p < s_.Heights.size())
            s_.Heights[p] = Cell(StringGridTemp, p, 1);
        if (p < s_.Temperatures.size())
            s_.Temperatures[p] = Cell(StringGridTemp, p, 2);
    }
    s_.Thrust = EditUporPodsh->text();
    // Show made one grid row for each blade entry and each gear entry, so the row numbers index
    // both lists directly.
    for (int r = 0; r < int(s_.Blades.size()); ++r)
        s_.Blades[r].Count = Cell(StringGridLop, r, 1);
    for (int r = 0; r < int(s_.Gears.size()); ++r) {
        s_.Gears[r].Z1 = Cell(StringGridZub, r, 1);
        s_.Gears[r].Z2 = Cell(StringGridZub, r, 2);
    }
}

// Takes the typed texts first, then returns a reference to the live state; later edits in the
// dialog show through it.
const TPspEditState &TPspEditDlg::State()
{
    TakeFields();
    return s_;
}

void TPspEditDlg::ListBoxNormDblClick(int row)
{
    if (row < 0 || row >= s_.PointCount)
        return;
    TInpNormDlg dlg(this);
    dlg.Label1->setText(PspPointLabel(row + 1));
    dlg.ComboBox1->setEditText(s_.Norms.value(row));
    if (ExecModal(dlg) != QDialog::Accepted)
        return;
    s_.Norms[row] = dlg.ComboBox1->currentText();
    SetCell(ListBoxNorm, row, 1, s_.Norms[row], false);
    ListBoxNorm->selectRow(row);
}

void TPspEditDlg::ListBoxPodshDblClick(int row)
{
    // Also stops the -1 that currentRow gives when no row is current.
    if (row < 0 || row >= s_.BearingLines.size())
        return;
    TInpPodshDlg dlg(this);
    dlg.SetLine(s_.BearingLines[row]);
    if (ExecModal(dlg) != QDialog::Accepted)
        return;
    s_.BearingLines[row] = dlg.Line();
    ListBoxPodsh->item(row)->setText(s_.BearingLines[row]);
    ListBoxPodsh->setCurrentRow(row);
}

void TPspEditDlg::ListBoxMuftDblClick(int row)
{
    if (row < 0 || row >= int(s_.Couplings.size()))
        return;
    // This reference points into the vector and is invalid after the erase below, so the deletion
    // branch returns without using it again.
    TPspEditCoupling &c = s_.Couplings[row];
    QStringList types;
    int selected = 0;
    // The type tables are used from index 1 while the combo box counts from 0, hence j - 1 here
    // and + 1 when the choice is read back. An unknown letter leaves the first type selected.
    for (int j = 1; j <= kMuftTypeCount; ++j) {
        types << MuftTypeNames[j].trimmed();
        if (MuftTypeLetters[j] == c.Type)
            selected = j - 1;
    }
    TInpMuftDlg dlg(types, this);
    dlg.Label1->setText(c.Line.left(9));
    dlg.ComboBox1->setCurrentIndex(selected);
    // The count is cut from a fixed place, three characters from position 29. Blank or non-numeric
    // text converts to 0.
    dlg.MaskEdit1->setValue(std::clamp(c.Line.mid(29, 3).trimmed().toInt(), 0, 255));
    const int result = ExecModal(dlg);
    // mrYes from this dialog is the request to delete the coupling, as distinct from Accepted,
    // which changes it. The list is refilled even when the user declines the confirmation.
    if (result == mrYes) {
        if (ShowMsgDlg(LoadResText(9780), mtConfirmation, mbYes | mbNo) == mrYes)
            s_.Couplings.erase(s_.Couplings.begin() + row);
        ShowCouplings(row);
        return;
    }
    if (result != QDialog::Accepted)
        return;
    const int j = dlg.ComboBox1->currentIndex() + 1;
    c.Type = MuftTypeLetters[std::clamp(j, 1, kMuftTypeCount)];
    // The layout has to match the positions read above: 9 characters of label, a tab, the type
    // name and a three-character separator. With a 16-character name that makes 9 + 1 + 16 + 3 =
    // 29, where the count begins, padded to three places.
    c.Line = dlg.Label1->text() + u'\t' + PspCouplingTypeName(c.Type) + QStringLiteral(" \t ") + QString::number(dlg.MaskEdit1->value()).rightJustified(3);
    ShowCouplings(row);
}

void TPspEditDlg::BitBtnTehParamClick()
{
    TEditTehParamDlg dlg(this);
    dlg.SetParams(s_.TehParams, s_.ValCount);
    // Parameter ids and values are replaced together, and a cancelled dialog leaves both as they
    // were.
    if (ExecModal(dlg) == QDialog::Accepted)
        dlg.GetParams(s_.TehParamIds, s_.TehParams);
}

void TPspEditDlg::BitBtnMehNameClick()
{
    TMehNameDlg dlg(this);
    for (const TPspEditMechanism &m : s_.Mechanisms)
        dlg.AddRow(m.First, m.Last, m.Name);
    if (ExecModal(dlg) != QDialog::Accepted)
        return;
    // Rows were added in the order of s_.Mechanisms, so row k holds the name of mechanism k.
    for (int k = 0; k < int(s_.Mechanisms.size()); ++k)
        s_.Mechanisms[k].Name = dlg.Name(k).left(252);
    // The blade grid names its mechanisms by these names.
    for (TPspEditBlades &b : s_.Blades)
        for (const TPspEditMechanism &m : s_.Mechanisms)
            if (m.Id == b.MehId)
                b.Name = m.Name;
    // Order matters: Show rewrites every field from s_, so blade counts, speeds and other typed
    // texts would fall back to their old values if they were not taken first.
    TakeFields();
    Show();
}

void TPspEditDlg::BitBtnDvClick()
{
    if (!s_.HasMotor)
        return;
    TElDvParamDlg dlg(this);
    // DvParams[0] serves only to find the mechanism whose name is displayed; the dialog changes
    // elements 1 and 2. Without a matching id the label keeps its initial text.
    for (const TPspEditMechanism &m : s_.Mechanisms)
        if (m.Id == psp::TPspFile::ClampMechanismItem(s_.DvParams[0]))
            dlg.LabelName->setText(m.Name);
    dlg.RxSpinEditSt->setValue(s_.DvParams[1]);
    dlg.RxSpinEditRot->setValue(s_.DvParams[2]);
    if (ExecModal(dlg) != QDialog::Accepted)
        return;
    s_.DvParams[1] = dlg.RxSpinEditSt->value();
    s_.DvParams[2] = dlg.RxSpinEditRot->value();
}

void TPspEditDlg::BitBtnLoadClick()
{
    SetProgramDir();
    const QString file = AskOpenFileName(this, LoadResText(9522), QDir::currentPath(), LoadResText(9527));
    // Stands before the test for an empty answer, so the directory call is paired on a cancelled
    // dialog too.
    RestoreProgramDir();
    if (file.isEmpty())
        return;
    WaitCursor wait;
    // Loads into a copy, so an unreadable file leaves the displayed picture and PictureChanged
    // untouched.
    QImage image = image_;
    if (!psp::LoadSchemePicture(image, file)) {
        ProgramLog().warn("scheme picture {} cannot be read", file.toStdString());
        return;
    }
    SetScheme(image);
    PictureChanged = true;
}

void TPspEditDlg::BitBtnSaveClick()
{
    SetProgramDir();
    const QString file = AskSaveFileName(this, LoadResText(9523), QString(), QtFileFilter(LoadResText(9527)));
    RestoreProgramDir();
    // The format is fixed to BMP whatever extension the chosen name has. An empty name means the
    // user cancelled, which is not logged.
    if (!file.isEmpty() && !image_.save(file, "BMP"))
        ProgramLog().warn("scheme picture not saved to {}", file.toStdString());
}

// Writes the state under targetName in the folder of the edited passport. Each failure is logged,
// passed to reason when given, and returns false; TargetName is set only after the file has been
// stored.
bool TPspEditDlg::SavePsp(const QString &currentName, const QString &targetName, QString *reason)
{
    WaitCursor wait;
    SetProgramDir();
    const QString dir = PspDir();
    // An empty path means no such file was found. The reason then stays empty too, and OKBtnClick
    // shows its message without a cause.
    const QString currentPath = FindPathNoCase(dir + u'/' + currentName);
    QString why;
    // The current file is read again at save time, because SavePspEdit needs it besides the edited
    // state.
    const std::optional<psp::TPspFile> current = currentPath.isEmpty() ? std::nullopt : psp::TPspFile::Load(currentPath, &why);
    if (!current) {
        ProgramLog().warn("passport editor: the current file {} cannot be read: {}", currentName.toStdString(), why.toStdString());
        if (reason)
            *reason = why;
        return false;
    }
    TakeFields();
    // The picture is packed only when a new one was loaded; otherwise an empty array is passed.
    const QByteArray picture = PictureChanged ? psp::PackSchemePicture(image_) : QByteArray();
    const QByteArray bytes = SavePspEdit(s_, *current, targetName, Clock(), picture, &why);
    if (bytes.isEmpty()) {
        ProgramLog().warn("passport editor: {} not assembled: {}", targetName.toStdString(), why.toStdString());
        if (reason)
            *reason = why;
        return false;
    }
    // Names are compared without regard to case, so an existing "ab_1.psp" is written over for the
    // target "AB_1.PSP" instead of gaining a twin on a case-sensitive disk. Only when nothing is
    // found is the name used as given.
    QString target = currentName.compare(targetName, Qt::CaseInsensitive) == 0 ? currentPath : FindPathNoCase(dir + u'/' + targetName);
    if (target.isEmpty())
        target = dir + u'/' + targetName;
    if (!psp::StorePassport(target, bytes, &why)) {
        ProgramLog().error("passport editor: {} not stored: {}", target.toStdString(), why.toStdString());
        if (reason)
            *reason = why;
        return false;
    }
    // Keeps the name as it stands on disk, whose case may differ from targetName; OKBtnClick finds
    // or creates the level by it.
    TargetName = QFileInfo(target).fileName();
    return true;
}

void TPspEditDlg::OKBtnClick()
{
    if (!PspLevel)
        return;
    TakeFields();
    // A passport without a name would stand as a blank line in the machine unit lists.
    if (s_.Name.trimmed().isEmpty()) {
        ShowMsgDlg(LoadResText(9808), mtWarning, mbOK);
        AgrNameEdit->setFocus();
        return;
    }
    const QString current = s_.FileName;
    QString target = current;
    if (!EditInPlace) {
        // The name is split at the first underscore and the first dot: "AB_12.PSP" gives 2 and 5,
        // so the prefix is "AB_" and the editable part is 5 - 2 - 1 = 2 characters, "12". Without
        // an underscore the prefix is empty and the whole stem is editable; without a dot, length
        // -1 takes the rest.
        const int underscore = int(current.indexOf(u'_'));
        const int dot = int(current.indexOf(u'.'));
        const QString prefix = current.left(underscore + 1);
        TPspNameDlg dlg(this);
        dlg.Label2->setText(prefix);
        dlg.MaskEdit1->setText(current.mid(underscore + 1, dot > underscore ? dot - underscore - 1 : -1));
        if (ExecModal(dlg) != QDialog::Accepted)
            return;
        // The prefix stays fixed and the extension is added here, so the user supplies only the
        // middle part.
        target = prefix + dlg.MaskEdit1->text().trimmed() + QStringLiteral(".PSP");
        // Another passport of that name is replaced only when the user says so.
        if (QFileInfo::exists(FindPathNoCase(PspDir() + u'/' + target)) &&
            ShowMsgDlg(LoadResText(9833) + QStringLiteral("PSP\\") + target + LoadResText(9834), mtInformation, mbYes | mbNo) != mrYes)
            return;
    }
    // On failure the dialog stays open with the entries intact, so the user can try again.
    if (QString why; !SavePsp(current, target, &why)) {
        ShowMsgDlg(why.isEmpty() ? LoadResText(9538) : LoadResText(9538) + QString::fromUtf8(" Причина: ") + why, mtError, mbOK);
        return;
    }
    TProgDBLevel *root = RootOf(PspLevel);
    // A different file name leaves the edited passport and its level as they are. If the target
    // already has a level, that one is renamed, so the file is not listed twice; otherwise a new
    // level goes under the root. A difference in case alone counts as the same file.
    if (current.compare(target, Qt::CaseInsensitive) != 0) {
        const QString path = PspDir() + u'/' + TargetName;
        if (TPspDBLevel *existing = root ? root->FindPsp(TargetName) : nullptr)
            existing->SetName(AgrNameEdit->text().trimmed().left(19));
        else if (root)
            AddChildGuarded(root, [&] { return new TPspDBLevel(root, path); });
    } else {
        PspLevel->SetName(AgrNameEdit->text().trimmed().left(TNamedDBLevel::MaxNameLength));
    }
    // Reached only after the file is stored and the level tree handled, so an accepted dialog
    // means a saved passport.
    accept();
}
