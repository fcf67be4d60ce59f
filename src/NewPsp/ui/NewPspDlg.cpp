/*
 * Builds the dialog for a new passport and moves its data between the widgets, the entries in e_
 * and the passport file. SetEntries copies entries into e_ and shows them, while TakeFields reads
 * the typed fields back, so handlers that resize or check the data call TakeFields first. The
 * double-click handlers edit one row through a small dialog and write the result straight to e_.
 * Saving runs the checks, builds a model from e_ and scheme_, and stores the file; loading a
 * template goes back through SetEntries and SetScheme.
 */
#include "NewPsp/ui/NewPspDlg.h"

#include "NewPsp/NewPspWriter.h"
#include "NewPsp/PspFile.h"
#include "NewPsp/PspGroups.h"
#include "NewPsp/PspNames.h"
#include "NewPsp/PspPicture.h"
#include "NewPsp/ui/PspControls.h"
#include "NewPsp/ui/PspSmallDlgs.h"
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
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <spdlog/logger.h>

namespace {

using pspui::Cell;
using pspui::Edit;
using pspui::Grid;
using pspui::SetCell;
using pspui::Spin;
using WaitCursor = TBusyCursor;

// The number is padded to two places, so that mechanism 3 reads " 3" after the text.
// ListBoxMehDblClick reads this label back from the grid and uses it as the window title.
QString MechLabel(int k) { return LoadResText(9801) + QString::number(k).rightJustified(2); }

}  // namespace

// PspGroups and the name tables must be filled before the dialog is created, because the group
// list and the first display of the rows read them here. The signals are connected before the
// default entries are shown, so the change handlers already run during that first fill.
TNewPspDlg::TNewPspDlg(const QString &pspDir, QWidget *parent) : QDialog(parent), pspDir_(pspDir)
{
    setObjectName(QStringLiteral("NewPspDlg"));
    setWindowTitle(LoadResText(9751));
    auto *main = new QVBoxLayout(this);

    auto *top = new QGridLayout;
    main->addLayout(top);
    EditName = Edit(this, "EditName", 20);
    ComboBoxPspType = new QComboBox(this);
    ComboBoxPspType->setObjectName(QStringLiteral("ComboBoxPspType"));
    // The group table counts from 1 and the combo box from 0, so group g stands at index g - 1;
    // ComboBoxPspTypeChange adds the 1 back.
    for (int g = 1; g <= PspGroups.Count; ++g)
        ComboBoxPspType->addItem(PspGroups.Names[g]);
    LabelPspPrefix = new QLabel(QStringLiteral("ns_"), this);
    LabelPspPrefix->setObjectName(QStringLiteral("LabelPspPrefix"));
    EditPspFile = Edit(this, "EditPspFile", 5);
    top->addWidget(new QLabel(QStringLiteral("Наименование агрегата"), this), 0, 0);
    top->addWidget(EditName, 0, 1, 1, 3);
    top->addWidget(new QLabel(QStringLiteral("Тип агрегата"), this), 1, 0);
    top->addWidget(ComboBoxPspType, 1, 1);
    top->addWidget(new QLabel(QStringLiteral("Файл паспорта"), this), 1, 2);
    auto *file = new QHBoxLayout;
    file->addWidget(LabelPspPrefix);
    file->addWidget(EditPspFile);
    file->addWidget(new QLabel(QStringLiteral(".PSP"), this));
    top->addLayout(file, 1, 3);

    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    main->addWidget(Pages, 1);

    // Page "Агрегат".
    auto *agregat = new QWidget(Pages);
    agregat->setObjectName(QStringLiteral("PageAgregat"));
    auto *ag = new QGridLayout(agregat);
    MaskEditPoewr = Edit(agregat, "MaskEditPoewr", 8);
    MaskEditMRZ = Edit(agregat, "MaskEditMRZ", 6);
    SetNumberInput(MaskEditPoewr, 6, 1);  // kW up to 999999
    SetNumberInput(MaskEditMRZ, 6, 0);
    ComboBoxMRZ = new QComboBox(agregat);
    ComboBoxMRZ->setObjectName(QStringLiteral("ComboBoxMRZ"));
    ComboBoxMRZ->addItems({LoadResText(9520), LoadResText(9521)});
    CountPointsEdit = Spin(agregat, "CountPointsEdit", 1, 14, 4);
    PodshCountEdit = Spin(agregat, "PodshCountEdit", 1, 14, 4);
    MehCountEdit = Spin(agregat, "MehCountEdit", 1, 6, 2);
    ValEdit = Spin(agregat, "ValEdit", 1, 3, 1);
    ag->addWidget(new QLabel(QStringLiteral("Мощность агрегата, кВт"), agregat), 0, 0);
    ag->addWidget(MaskEditPoewr, 0, 1);
    ag->addWidget(new QLabel(QStringLiteral("Длительность МРЦ"), agregat), 1, 0);
    ag->addWidget(MaskEditMRZ, 1, 1);
    ag->addWidget(ComboBoxMRZ, 1, 2);
    ag->addWidget(new QLabel(QStringLiteral("Количество точек замера"), agregat), 2, 0);
    ag->addWidget(CountPointsEdit, 2, 1);
    ag->addWidget(new QLabel(QStringLiteral("Количество подшипников"), agregat), 3, 0);
    ag->addWidget(PodshCountEdit, 3, 1);
    ag->addWidget(new QLabel(QStringLiteral("Количество механизмов"), agregat), 4, 0);
    ag->addWidget(MehCountEdit, 4, 1);
    ag->addWidget(new QLabel(QStringLiteral("Количество валов с разными оборотами"), agregat), 5, 0);
    ag->addWidget(ValEdit, 5, 1);
    ag->addWidget(new QLabel(QStringLiteral("Обороты валов, об/мин   1:"), agregat), 6, 0);
    const char *freqNames[3] = {"EditFreq1", "EditFreq2", "EditFreq3"};
    auto *freqs = new QHBoxLayout;
    for (int s = 0; s < 3; ++s) {
        EditFreq[s] = Edit(agregat, freqNames[s], 7);
        SetNumberInput(EditFreq[s], 5, 1);  // rpm 0..99999
        // The first shaft gets no label of its own, because the caption of the row already ends in
        // "1:". This is why SetEntries tests the label pointer before using it.
        if (s > 0) {
            LabelFreq[s] = new QLabel(QStringLiteral("%1:").arg(s + 1), agregat);
            freqs->addWidget(LabelFreq[s]);
        }
        freqs->addWidget(EditFreq[s]);
    }
    ag->addLayout(freqs, 6, 1, 1, 2);
    EditFund = Edit(agregat, "EditFund");
    ag->addWidget(new QLabel(QStringLiteral("Точки проверки фундамента"), agregat), 7, 0);
    ag->addWidget(EditFund, 7, 1, 1, 2);
    // This call supplies the picture label and the two picture buttons, so it must come before
    // their signals are connected and before SetScheme draws into the label.
    ag->addWidget(pspui::SchemeBox(agregat, "ShemImage", ShemImage, BitBtnLoad, BitBtnSave), 8, 0, 1, 3);
    ag->setRowStretch(9, 1);
    Pages->addTab(agregat, LoadResText(9756));

    // Page "Механизмы".
    auto *mech = new QWidget(Pages);
    mech->setObjectName(QStringLiteral("PageMeh"));
    auto *ml = new QVBoxLayout(mech);
    ListBoxMeh = Grid(mech, "ListBoxMeh", {LoadResText(9764), LoadResText(9767), LoadResText(9768), LoadResText(9769), LoadResText(9770)}, false);
    ListBoxMeh->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    ml->addWidget(ListBoxMeh, 1);
    // Column 0 is the mechanism label, and columns 1 to 7 match Cells[1] to Cells[7] of the
    // mechanism row. TakeFields, ShowRows and CheckPsp all loop over 1 to 7, so a new column needs
    // a change in each of them.
    StringGridMech = Grid(mech, "StringGridMech",
                          {LoadResText(9764), LoadResText(9771) + u' ' + LoadResText(9791), LoadResText(9772) + u' ' + LoadResText(9773),
                           LoadResText(9772) + u' ' + LoadResText(9774), LoadResText(9766) + QStringLiteral(" z1 (") + LoadResText(9765) + u')',
                           QStringLiteral("z2 (") + LoadResText(9765) + u')', LoadResText(9766) + QStringLiteral(" z3 (") + LoadResText(9776) + u')',
                           QStringLiteral("z4 (") + LoadResText(9776) + u')'},
                          true);
    ml->addWidget(StringGridMech, 1);
    Pages->addTab(mech, LoadResText(9525));

    // Page "Подшипники".
    auto *podsh = new QWidget(Pages);
    podsh->setObjectName(QStringLiteral("PagePodsh"));
    auto *bl = new QGridLayout(podsh);
    // Columns 5 to 7 hold the presence words for shafts 1 to 3, which ShowBearingRow writes as 5 +
    // s.
    ListBoxPodsh = Grid(podsh, "ListBoxPodsh",
                        {LoadResText(9792), LoadResText(9793), LoadResText(9794), LoadResText(9795), LoadResText(9796), LoadResText(9797),
                         LoadResText(9798), LoadResText(9799)},
                        false);
    bl->addWidget(ListBoxPodsh, 0, 0, 1, 3);
    ListBoxNorm = Grid(podsh, "ListBoxNorm", {LoadResText(9792), QStringLiteral("Норма, мм/с")}, false);
    bl->addWidget(ListBoxNorm, 1, 0);
    StringGridTemp = Grid(podsh, "StringGridTemp", {LoadResText(9792), QStringLiteral("Высота стойки, мм"), QStringLiteral("Температура, °C")}, true);
    bl->addWidget(StringGridTemp, 1, 1);
    ListBoxMuft = Grid(podsh, "ListBoxMuft", {QStringLiteral("С точки"), QStringLiteral("На точку"), QStringLiteral("Муфта"), QStringLiteral("Кол-во элем.")}, false);
    bl->addWidget(ListBoxMuft, 1, 2);
    EditOp = Edit(podsh, "EditOp");
    bl->addWidget(new QLabel(LoadResText(9519), podsh), 2, 0);
    bl->addWidget(EditOp, 2, 1, 1, 2);
    Pages->addTab(podsh, LoadResText(9775));

    auto *buttons = new QHBoxLayout;
    BitBtnPspSave = new QPushButton(LoadResText(9523), this);
    BitBtnPspSave->setObjectName(QStringLiteral("BitBtnPspSave"));
    BitBtnPspLoad = new QPushButton(LoadResText(9522), this);
    BitBtnPspLoad->setObjectName(QStringLiteral("BitBtnPspLoad"));
    BitBtnTest = new QPushButton(LoadResText(9752), this);
    BitBtnTest->setObjectName(QStringLiteral("BitBtnTest"));
    CancelBtn = new QPushButton(LoadResText(91), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    HelpBtn = new QPushButton(LoadResText(92), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    buttons->addWidget(BitBtnPspSave);
    buttons->addWidget(BitBtnPspLoad);
    buttons->addWidget(BitBtnTest);
    buttons->addStretch();
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    main->addLayout(buttons);
    resize(900, 640);

    // textEdited is sent for user input and not for setText, so the call inside does not start the
    // handler again. setText moves the cursor to the end, hence the saved position; without it,
    // typing in the middle of the name would jump.
    connect(EditPspFile, &QLineEdit::textEdited, this, [this](const QString &t) {
        const int at = EditPspFile->cursorPosition();
        EditPspFile->setText(t.toUpper());
        EditPspFile->setCursorPosition(at);
    });
    connect(ComboBoxPspType, &QComboBox::currentIndexChanged, this, [this] { ComboBoxPspTypeChange(); });
    connect(CountPointsEdit, &QSpinBox::valueChanged, this, [this] { CountPointsEditChange(); });
    connect(PodshCountEdit, &QSpinBox::valueChanged, this, [this] { PodshCountEditChange(); });
    connect(MehCountEdit, &QSpinBox::valueChanged, this, [this] { MehCountEditChange(); });
    connect(ValEdit, &QSpinBox::valueChanged, this, [this] { ValEditChange(); });
    connect(ListBoxPodsh, &QTableWidget::cellDoubleClicked, this, [this](int r) { ListBoxPodshDblClick(r); });
    connect(ListBoxMeh, &QTableWidget::cellDoubleClicked, this, [this](int r) { ListBoxMehDblClick(r); });
    connect(ListBoxMuft, &QTableWidget::cellDoubleClicked, this, [this](int r) { ListBoxMuftDblClick(r); });
    connect(ListBoxNorm, &QTableWidget::cellDoubleClicked, this, [this](int r) { ListBoxNormDblClick(r); });
    connect(BitBtnTest, &QPushButton::clicked, this, [this] { BitBtnTestClick(); });
    connect(BitBtnLoad, &QPushButton::clicked, this, [this] { BitBtnLoadClick(); });
    connect(BitBtnSave, &QPushButton::clicked, this, [this] { BitBtnSaveClick(); });
    connect(BitBtnPspSave, &QPushButton::clicked, this, [this] { BitBtnPspSaveClick(); });
    connect(BitBtnPspLoad, &QPushButton::clicked, this, [this] { BitBtnPspLoadClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(58); });

    // The blank scheme has the same size and format as a loaded one, so a passport can be saved
    // without a picture having been chosen.
    QImage blank(psp::kSchemeWidth, psp::kSchemeHeight, QImage::Format_RGB32);
    blank.fill(Qt::white);
    SetScheme(blank);
    SetEntries(DefaultNewPspEntries(PspGroups));
    Pages->setCurrentIndex(0);
}

// scheme_ is the image that is saved and packed; the label gets just a pixmap made from it. Change
// the picture through this method, or the two will differ.
void TNewPspDlg::SetScheme(const QImage &image)
{
    scheme_ = image;
    ShemImage->setPixmap(QPixmap::fromImage(scheme_));
}

// Replaces everything the dialog holds except the scheme picture. The single fields are filled
// first under showing_, and the grids follow from e_ in ShowRows.
void TNewPspDlg::SetEntries(const TNewPspEntries &e)
{
    e_ = e;
    // Setting the spin boxes below fires their change handlers. Without this flag
    // PodshCountEditChange would call TakeFields in the middle of the fill, and the old texts of
    // the speed, foundation and thrust fields, not yet replaced, would overwrite the new values in
    // e_.
    showing_ = true;
    EditName->setText(e_.Name);
    if (e_.Group >= 0 && e_.Group < ComboBoxPspType->count())
        ComboBoxPspType->setCurrentIndex(e_.Group);
    // Must follow the group selection: changing the index runs ComboBoxPspTypeChange, which puts
    // the group's own prefix into the label, and the prefix of the entries has to win.
    LabelPspPrefix->setText(e_.Prefix);
    EditPspFile->setText(e_.FileName.toUpper());
    MaskEditPoewr->setText(e_.Power);
    MaskEditMRZ->setText(e_.RepairCycle);
    ComboBoxMRZ->setCurrentIndex(e_.RepairUnit);
    CountPointsEdit->setValue(e_.PointCount);
    PodshCountEdit->setValue(int(e_.Bearings.size()));
    MehCountEdit->setValue(std::max(1, int(e_.Mechanisms.size())));
    ValEdit->setValue(e_.ShaftCount);
    for (int s = 0; s < 3; ++s) {
        EditFreq[s]->setText(e_.Speeds[s]);
        // The visibility is set here as well as in ValEditChange, because the spin box sends no
        // signal when the shaft count stays the same.
        const bool shown = s < e_.ShaftCount;
        EditFreq[s]->setVisible(shown);
        if (LabelFreq[s])
            LabelFreq[s]->setVisible(shown);
    }
    EditFund->setText(e_.Foundation);
    EditOp->setText(e_.Thrust);
    showing_ = false;
    // Runs last, so the grids show the new e_ before any later TakeFields reads their cells.
    ShowRows();
}

// Brings e_ up to date with the typed text first, so the returned copy includes edits that no
// handler has stored yet.
TNewPspEntries TNewPspDlg::Entries()
{
    TakeFields();
    return e_;
}

// Reads back just what the user types directly into the dialog: the single fields, the mechanism
// cells and the bearing heights and temperatures. Types, names, couplings, norms and the other
// bearing data are not read, because the double-click handlers have already put them in e_.
void TNewPspDlg::TakeFields()
{
    e_.Name = EditName->text();
    e_.Group = ComboBoxPspType->currentIndex();
    e_.Prefix = LabelPspPrefix->text();
    e_.FileName = EditPspFile->text();
    e_.Power = MaskEditPoewr->text();
    e_.RepairCycle = MaskEditMRZ->text();
    // A combo box without a selection gives -1, which is stored as unit 0. The group index above
    // is kept as it is, and SetEntries ignores it when negative.
    e_.RepairUnit = std::max(0, ComboBoxMRZ->currentIndex());
    e_.PointCount = CountPointsEdit->value();
    e_.ShaftCount = ValEdit->value();
    for (int s = 0; s < 3; ++s)
        e_.Speeds[s] = EditFreq[s]->text();
    e_.Foundation = EditFund->text();
    e_.Thrust = EditOp->text();
    // The row limit is the smaller of the list and the grid, so neither is read past its end if
    // their lengths differ.
    for (int k = 0; k < int(e_.Mechanisms.size()) && k < StringGridMech->rowCount(); ++k)
        for (int c = 1; c < 8; ++c)
            e_.Mechanisms[k].Cells[c] = Cell(StringGridMech, k, c);
    for (int i = 0; i < int(e_.Bearings.size()) && i < StringGridTemp->rowCount(); ++i) {
        e_.Bearings[i].Height = Cell(StringGridTemp, i, 1);
        e_.Bearings[i].Temperature = Cell(StringGridTemp, i, 2);
    }
}

// The row must exist both in e_ and in the grid. Kind and shaft flags are clamped to the two table
// entries, so a flag of 3 reads as absent and one of -1 as present. The clamping affects the
// display and leaves the stored values alone.
void TNewPspDlg::ShowBearingRow(int i)
{
    const TNewPspBearingRow &b = e_.Bearings[i];
    SetCell(ListBoxPodsh, i, 0, LoadResText(9803) + QString::number(i + 1).rightJustified(2));
    SetCell(ListBoxPodsh, i, 1, PodshKindNames[std::clamp(b.Kind, 0, 1)].trimmed().leftJustified(12));
    SetCell(ListBoxPodsh, i, 2, b.Brand.leftJustified(18));
    SetCell(ListBoxPodsh, i, 3, QString::number(b.Point).rightJustified(2));
    SetCell(ListBoxPodsh, i, 4, QString::number(b.Shaft).rightJustified(2));
    for (int s = 0; s < 3; ++s)
        SetCell(ListBoxPodsh, i, 5 + s, PresenceNames[std::clamp(b.ShaftFreq[s], 0, 1)].trimmed());
}

void TNewPspDlg::ShowCouplingRow(int r)
{
    const TNewPspCouplingRow &c = e_.Couplings[r];
    SetCell(ListBoxMuft, r, 0, c.First);
    SetCell(ListBoxMuft, r, 1, c.Second);
    // Type 0 and values outside 1 to 7 show the text 9802. Entry 0 of MuftTypeNames is never
    // filled, so it cannot serve here.
    SetCell(ListBoxMuft, r, 2, c.Type >= 1 && c.Type <= kMuftTypeCount ? MuftTypeNames[c.Type].trimmed() : LoadResText(9802));
    SetCell(ListBoxMuft, r, 3, c.Elements);
}

// Redraws all grids from e_ and so overwrites cells typed since the last TakeFields. Callers that
// want to keep those cells take the fields first. Row counts are set before the cells of each grid
// are written.
void TNewPspDlg::ShowRows()
{
    const int m = int(e_.Mechanisms.size());
    ListBoxMeh->setRowCount(m);
    StringGridMech->setRowCount(m);
    for (int k = 0; k < m; ++k) {
        const TNewPspMechRow &row = e_.Mechanisms[k];
        SetCell(ListBoxMeh, k, 0, MechLabel(k + 1));
        SetCell(ListBoxMeh, k, 1, row.Type >= 0 && row.Type < kMehTypeCount ? MehTypeNames[row.Type].trimmed() : QString());
        SetCell(ListBoxMeh, k, 2, row.Name);
        SetCell(ListBoxMeh, k, 3, row.First);
        SetCell(ListBoxMeh, k, 4, row.Last);
        SetCell(StringGridMech, k, 0, MechLabel(k + 1));
        for (int c = 1; c < 8; ++c)
            SetCell(StringGridMech, k, c, row.Cells[c], true);
    }
    const int n = int(e_.Bearings.size());
    ListBoxPodsh->setRowCount(n);
    ListBoxNorm->setRowCount(n);
    StringGridTemp->setRowCount(n);
    for (int i = 0; i < n; ++i) {
        ShowBearingRow(i);
        SetCell(ListBoxNorm, i, 0, LoadResText(9803) + QString::number(i + 1).rightJustified(2));
        SetCell(ListBoxNorm, i, 1, e_.Bearings[i].Norm);
        SetCell(StringGridTemp, i, 0, QString::number(i + 1));
        SetCell(StringGridTemp, i, 1, e_.Bearings[i].Height, true);
        SetCell(StringGridTemp, i, 2, e_.Bearings[i].Temperature, true);
    }
    ListBoxMuft->setRowCount(int(e_.Couplings.size()));
    for (int r = 0; r < int(e_.Couplings.size()); ++r)
        ShowCouplingRow(r);
}

// Stores the result of the mechanism dialog in e_ and in the grid together. The type arrives as
// text and is turned back into an index by comparing names without their padding; a blank or
// unknown text leaves -1, which ShowRows displays as an empty cell. A bearing number of 0 means
// none was chosen and is stored as an empty string.
void TNewPspDlg::SetMehRow(int row, const QString &caption, const QString &typeText, const QString &name, int first, int last)
{
    if (row < 0 || row >= int(e_.Mechanisms.size()))
        return;
    TNewPspMechRow &m = e_.Mechanisms[row];
    m.Type = -1;
    for (int t = 0; t < kMehTypeCount; ++t)
        if (MehTypeNames[t].trimmed() == typeText.trimmed() && !typeText.trimmed().isEmpty())
            m.Type = t;
    m.Name = name;
    m.First = first > 0 ? QString::number(first) : QString();
    m.Last = last > 0 ? QString::number(last) : QString();
    SetCell(ListBoxMeh, row, 0, caption);
    SetCell(ListBoxMeh, row, 1, typeText);
    SetCell(ListBoxMeh, row, 2, name);
    SetCell(ListBoxMeh, row, 3, m.First);
    SetCell(ListBoxMeh, row, 4, m.Last);
}

void TNewPspDlg::ComboBoxPspTypeChange()
{
    // With no selection the index is -1 and g becomes 0, so the range test leaves the prefix as it
    // was.
    const int g = ComboBoxPspType->currentIndex() + 1;
    if (g >= 1 && g <= PspGroups.Count)
        LabelPspPrefix->setText(PspGroups.Prefixes[g]);
}

void TNewPspDlg::CountPointsEditChange()
{
    // While SetEntries fills the fields, e_ already holds the count, so nothing is stored.
    if (!showing_)
        e_.PointCount = CountPointsEdit->value();
}

void TNewPspDlg::PodshCountEditChange()
{
    // During SetEntries the bearing list already has its new length, and the rows are drawn at the
    // end of that method.
    if (showing_)
        return;
    // The order matters: the typed heights and temperatures go into e_ first, then the list is
    // resized, then the grids are redrawn. Redrawing without the first step would lose what was
    // typed.
    TakeFields();
    e_.SetBearingCount(PodshCountEdit->value());
    ShowRows();
    ListBoxPodsh->selectRow(0);
}

void TNewPspDlg::MehCountEditChange()
{
    if (showing_)
        return;
    // As with the bearings, the typed slot and teeth cells are saved before ShowRows writes the
    // grid anew.
    TakeFields();
    e_.SetMechanismCount(MehCountEdit->value());
    ShowRows();
}

// Needs no showing_ test, because it touches just the shaft count and the visibility. Hidden speed
// fields keep their text, and TakeFields still reads all three.
void TNewPspDlg::ValEditChange()
{
    e_.ShaftCount = ValEdit->value();
    // Starts at the second shaft, since the first is there for every allowed count. With a count
    // of 2 the second field shows (2 > 1) and the third is hidden (2 > 2 fails).
    for (int s = 1; s < 3; ++s) {
        EditFreq[s]->setVisible(e_.ShaftCount > s);
        LabelFreq[s]->setVisible(e_.ShaftCount > s);
    }
}

// Edits one bearing in a separate dialog. Nothing in the row changes unless that dialog is
// accepted, and then just this row is redrawn.
void TNewPspDlg::ListBoxPodshDblClick(int row)
{
    if (row < 0 || row >= int(e_.Bearings.size()))
        return;
    // The point and shaft counts passed as limits below come from e_, so the fields are taken
    // first.
    TakeFields();
    TNewPspBearingRow &b = e_.Bearings[row];
    TPodshInfoDlg dlg(this);
    dlg.SetLimits(e_.PointCount, e_.ShaftCount);
    dlg.setWindowTitle(LoadResText(9806) + QString::number(row + 1));
    dlg.ComboBox1->setCurrentIndex(std::clamp(b.Kind, 0, 1));
    // The brands are collected from the combo box itself, so the position found in this list is
    // also a valid index there.
    QStringList brands;
    for (int i = 0; i < dlg.ComboBox2->count(); ++i)
        brands << dlg.ComboBox2->itemText(i);
    dlg.ComboBox2->setCurrentIndex(FindBrandIndex(brands, b.Brand, true));
    // Numbers count from 1 and indexes from 0. A number that no longer fits falls back to the
    // first entry: point 6 with four points on offer selects point 1.
    dlg.ComboBox3->setCurrentIndex(b.Point >= 1 && b.Point <= dlg.ComboBox3->count() ? b.Point - 1 : 0);
    dlg.ComboBox4->setCurrentIndex(b.Shaft >= 1 && b.Shaft <= dlg.ComboBox4->count() ? b.Shaft - 1 : 0);
    // Shafts beyond the current count are preset to 1, absent; with two shafts this applies to the
    // third.
    for (int s = 0; s < 3; ++s)
        dlg.ComboBoxF[s]->setCurrentIndex(s < e_.ShaftCount ? std::clamp(b.ShaftFreq[s], 0, 1) : 1);
    // setCurrentIndex sends no signal when the index does not change, so the handler is called
    // directly to make the dialog match the kind it opens with.
    dlg.ComboBox1Change();
    if (ExecModal(dlg) != QDialog::Accepted)
        return;
    b.Kind = dlg.ComboBox1->currentIndex();
    // The brand always has 15 characters: blanks for a sliding bearing, otherwise the chosen text
    // padded or cut. "6205", for instance, is followed by 11 blanks.
    b.Brand = b.Kind == 1 ? QString(15, u' ') : dlg.ComboBox2->currentText().leftJustified(15, u' ', true);
    b.Point = dlg.ComboBox3->currentIndex() + 1;
    b.Shaft = dlg.ComboBox4->currentIndex() + 1;
    for (int s = 0; s < 3; ++s)
        b.ShaftFreq[s] = dlg.ComboBoxF[s]->currentIndex();
    ShowBearingRow(row);
}

void TNewPspDlg::ListBoxMehDblClick(int row)
{
    if (row < 0 || row >= int(e_.Mechanisms.size()))
        return;
    TakeFields();
    const TNewPspMechRow &m = e_.Mechanisms[row];
    TNewMehDlg dlg(this);
    const QString caption = Cell(ListBoxMeh, row, 0);
    dlg.setWindowTitle(caption);
    const QString typeText = Cell(ListBoxMeh, row, 1).trimmed();
    // A mechanism whose type is blank or not on the list opens with the first type selected.
    int type = 0;
    for (int t = 0; t < dlg.ComboBox1->count(); ++t)
        if (dlg.ComboBox1->itemText(t).trimmed() == typeText) {
            type = t;
            break;
        }
    dlg.ComboBox1->setCurrentIndex(type);
    dlg.Edit1->setText(m.Name.trimmed());
    const int n = int(e_.Bearings.size());
    // The bearing numbers are added in order, so index i stands for bearing i + 1, which the
    // conversion after the dialog relies on.
    for (int i = 1; i <= n; ++i) {
        dlg.ComboBoxP1->addItem(QString::number(i));
        dlg.ComboBoxP2->addItem(QString::number(i));
    }
    // An empty or unknown number is not found and gives index -1, which clears the selection. If
    // it stays so, -1 + 1 = 0 reaches SetMehRow and is stored as empty.
    dlg.ComboBoxP1->setCurrentIndex(dlg.ComboBoxP1->findText(m.First.trimmed()));
    dlg.ComboBoxP2->setCurrentIndex(dlg.ComboBoxP2->findText(m.Last.trimmed()));
    if (ExecModal(dlg) != QDialog::Accepted)
        return;
    SetMehRow(row, caption, dlg.ComboBox1->currentText(), dlg.Edit1->text(), dlg.ComboBoxP1->currentIndex() + 1, dlg.ComboBoxP2->currentIndex() + 1);
    // The junction of this mechanism with the one before it (with the next one for the first).
    const int junction = row == 0 ? 0 : row - 1;
    // Coupling j joins mechanisms j and j + 1. For row 2 the junction is 1, which takes the last
    // bearing of mechanism 1 and the first of mechanism 2, counted from 0. With a single mechanism
    // there is no junction and nothing is updated.
    if (junction < int(e_.Couplings.size()) && junction + 1 < int(e_.Mechanisms.size())) {
        e_.Couplings[junction].First = e_.Mechanisms[junction].Last;
        e_.Couplings[junction].Second = e_.Mechanisms[junction + 1].First;
        ShowCouplingRow(junction);
    }
}

void TNewPspDlg::ListBoxMuftDblClick(int row)
{
    if (row < 0 || row >= int(e_.Couplings.size()))
        return;
    TNewPspCouplingRow &c = e_.Couplings[row];
    // The text for type 0 comes first, followed by types 1 to 7, so the combo box index is the
    // type itself and can be stored unchanged.
    QStringList types{LoadResText(9802)};
    for (int j = 1; j <= kMuftTypeCount; ++j)
        types << MuftTypeNames[j].trimmed();
    TInpMuftDlg dlg(types, this);
    dlg.Label1->setText(c.First + QStringLiteral(" - ") + c.Second);
    dlg.ComboBox1->setCurrentIndex(std::clamp(c.Type, 0, kMuftTypeCount));
    long long count = 0;
    // Text that is not a whole number opens as 0. The value is limited to 0..255 before it is
    // narrowed to int, so "300" opens as 255.
    dlg.MaskEdit1->setValue(WholeNumber(c.Elements, count) ? int(std::clamp(count, 0LL, 255LL)) : 0);
    if (ExecModal(dlg) != QDialog::Accepted)
        return;
    c.Type = dlg.ComboBox1->currentIndex();
    c.Elements = QString::number(dlg.MaskEdit1->value());
    ShowCouplingRow(row);
}

// Offers the standard norms with one decimal, so 18 appears as "18.0". The norm is kept as trimmed
// text, and no number check is made at this point.
void TNewPspDlg::ListBoxNormDblClick(int row)
{
    if (row < 0 || row >= int(e_.Bearings.size()))
        return;
    TNormDlg dlg(this);
    dlg.Label1->setText(Cell(ListBoxNorm, row, 0));
    for (double n : VibrationNormList)
        dlg.ComboBox1->addItem(QString::number(n, 'f', 1));
    dlg.ComboBox1->setEditText(Cell(ListBoxNorm, row, 1));
    if (ExecModal(dlg) != QDialog::Accepted)
        return;
    e_.Bearings[row].Norm = dlg.ComboBox1->currentText().trimmed();
    SetCell(ListBoxNorm, row, 1, e_.Bearings[row].Norm);
}

// The indexes follow the order of the addTab calls in the constructor and must change with it. Any
// other page gives null, and CheckPsp then stays on the current one.
QWidget *TNewPspDlg::PageWidget(TNewPspPage page) const
{
    switch (page) {
    case TNewPspPage::Agregat: return Pages->widget(0);
    case TNewPspPage::Mechanisms: return Pages->widget(1);
    case TNewPspPage::Bearings: return Pages->widget(2);
    default: return nullptr;
    }
}

// Takes the fields, checks them and, on failure, shows the message and leads the user to the field
// concerned. Both testing and saving go through it, so e_ is current and checked before a passport
// is built.
bool TNewPspDlg::CheckPsp()
{
    TakeFields();
    const TNewPspCheck r = CheckNewPspEntries(e_);
    // What the checks filled (the file name without blanks, slot and teeth cells) shows at once.
    EditPspFile->setText(e_.FileName);
    for (int k = 0; k < int(e_.Mechanisms.size()); ++k)
        for (int c = 1; c < 8; ++c)
            SetCell(StringGridMech, k, c, e_.Mechanisms[k].Cells[c], true);
    if (r.Ok)
        return true;
    ShowMsgDlg(r.Message, mtError, mbOK);
    // The page is switched before the focus is set, because a widget on a hidden page cannot hold
    // it.
    if (QWidget *page = PageWidget(r.Page))
        Pages->setCurrentWidget(page);
    QWidget *focus = nullptr;
    switch (r.Control) {
    case TNewPspControl::EditName: focus = EditName; break;
    case TNewPspControl::EditPspFile: focus = EditPspFile; break;
    // For the speed fields the row is the shaft index, limited to the three fields that exist.
    case TNewPspControl::EditFreq: focus = EditFreq[std::clamp(r.Row, 0, 2)]; break;
    case TNewPspControl::MaskEditPoewr: focus = MaskEditPoewr; break;
    case TNewPspControl::MaskEditMRZ: focus = MaskEditMRZ; break;
    case TNewPspControl::ListBoxMeh: focus = ListBoxMeh; break;
    case TNewPspControl::StringGridMech: focus = StringGridMech; break;
    case TNewPspControl::ListBoxNorm: focus = ListBoxNorm; break;
    case TNewPspControl::StringGridTemp: focus = StringGridTemp; break;
    case TNewPspControl::ListBoxMuft: focus = ListBoxMuft; break;
    case TNewPspControl::None: break;
    }
    // The cast yields null for line edits and when there is no target, so a cell is selected in
    // grids alone. A negative column means the first one.
    if (auto *grid = qobject_cast<QTableWidget *>(focus); grid && r.Row >= 0)
        grid->setCurrentCell(r.Row, r.Column >= 0 ? r.Column : 0);
    if (focus)
        focus->setFocus();
    return false;
}

void TNewPspDlg::BitBtnTestClick()
{
    if (CheckPsp())
        ShowMsgDlg(LoadResText(9832), mtInformation, mbOK);
}

// Double clicks that no child widget handles arrive here, and they open the same picture choice as
// the load button.
void TNewPspDlg::mouseDoubleClickEvent(QMouseEvent *event)
{
    QDialog::mouseDoubleClickEvent(event);
    BitBtnLoadClick();
}

void TNewPspDlg::BitBtnLoadClick()
{
    SetProgramDir();
    const QString file = AskOpenFileName(this, LoadResText(9522), QDir::currentPath(), LoadResText(9527));
    // The directory is restored before the result is tested, so a cancelled choice restores it
    // too.
    RestoreProgramDir();
    if (file.isEmpty())
        return;
    // Starts from the current scheme and replaces it only after a successful load, so an
    // unreadable file leaves the picture as it was.
    QImage image = scheme_;
    if (psp::LoadSchemePicture(image, file))
        SetScheme(image);
    else
        ProgramLog().warn("scheme picture {} cannot be read", file.toStdString());
}

void TNewPspDlg::BitBtnSaveClick()
{
    SetProgramDir();
    const QString file = AskSaveFileName(this, LoadResText(9523), QString(), QtFileFilter(LoadResText(9527)));
    RestoreProgramDir();
    if (file.isEmpty())
        return;
    // The format is given explicitly, so the file is written as BMP whatever its extension.
    if (!scheme_.save(file, "BMP"))
        ProgramLog().warn("scheme picture not saved to {}", file.toStdString());
}

// Checks the entries, settles the path, asks before replacing a file and then writes. A failed
// check, a refused question or a write error returns with the dialog still open and the entries
// kept; just a stored passport closes it.
void TNewPspDlg::BitBtnPspSaveClick()
{
    if (!CheckPsp())
        return;
    // Built after CheckPsp, because the check can change e_, for example by removing blanks from
    // the file name.
    const TNewPspModel model = NewPspModelOf(e_, scheme_);
    const QString relative = NewPassportRelativeName(model);
    const QString fileName = model.Prefix + model.FileName + QStringLiteral(".PSP");
    QDir().mkpath(pspDir_);
    // Looks for an existing file whatever the case of its name. Where file names are
    // case-sensitive, this avoids a second passport that differs only in case, and the question
    // below then concerns the file that will be replaced.
    QString path = FindPathNoCase(pspDir_ + u'/' + fileName);
    if (path.isEmpty())
        path = pspDir_ + u'/' + fileName;
    if (QFileInfo::exists(path) && ShowMsgDlg(LoadResText(9833) + relative + LoadResText(9834), mtInformation, mbYes | mbNo) != mrYes)
        return;
    {
        // The cursor object lives to the end of this inner block, so the busy cursor is gone
        // before the success message appears.
        WaitCursor wait;
        QString why;
        const QByteArray bytes = WriteNewPassport(model, Clock(), &why);
        // An empty result means the passport could not be built, and then StorePassport is not
        // called. Either step leaves its reason in why for the log.
        if (bytes.isEmpty() || !psp::StorePassport(path, bytes, &why)) {
            ProgramLog().warn("new passport {} not written: {}", path.toStdString(), why.toStdString());
            ShowMsgDlg(LoadResText(9538), mtError, mbOK);
            return;
        }
    }
    // The path is set before the callback and before accept, so both the callback and the code
    // that opened the dialog can read it. The callback is optional.
    WrittenPath = path;
    if (PassportWritten)
        PassportWritten(path);
    ShowMsgDlg(LoadResText(9839), mtInformation, mbOK);
    accept();
}

void TNewPspDlg::BitBtnPspLoadClick()
{
    const QString file = AskOpenFileName(this, LoadResText(9522), pspDir_, LoadResText(9782));
    RestoreProgramDir();
    if (!file.isEmpty())
        LoadTemplate(file);
}

// Loads into copies of the entries and the scheme, so a failed load changes nothing on screen. The
// fields are taken first, so the copy handed to the loader contains what the user has typed so
// far.
bool TNewPspDlg::LoadTemplate(const QString &file)
{
    WaitCursor wait;
    TakeFields();
    TNewPspEntries e = e_;
    QImage scheme = scheme_;
    if (!LoadNewPspTemplate(file, PspGroups, e, scheme)) {
        ShowMsgDlg(LoadResText(119), mtError, mbOK);
        return false;
    }
    SetEntries(e);
    SetScheme(scheme);
    // Selects the first row in each list that has one, since redrawing the rows does not choose a
    // selection itself.
    for (QTableWidget *g : {ListBoxPodsh, ListBoxNorm, ListBoxMeh, ListBoxMuft})
        if (g->rowCount() > 0)
            g->selectRow(0);
    return true;
}
