/*
 * Builds the modal windows in which one row or part of a passport is picked or typed, with the
 * helpers they share for brand lists, number input, file choice and foot buttons. Each constructor
 * makes its controls as children of the dialog, lays them out from top to bottom and adds the
 * button row last. Values live only in the public controls, so the opener sets them before the
 * dialog runs and reads them afterwards; no passport is written here. Brands come from the
 * catalogue file, and a picked brand is turned back into a list position by its text. Two dialogs,
 * TInpNormDlg and TPspNameDlg, check their input before OK closes them; in the others OK closes at
 * once. The replaceable brand picker is the one piece of state shared between dialogs.
 */
#include "NewPsp/ui/PspSmallDlgs.h"

#include "NewPsp/NewPspEntries.h"
#include "NewPsp/PspEdit.h"
#include "NewPsp/PspNames.h"
#include "Sabrel/BearingCatalogue.h"
#include "Sabrel/ui/PodshDlg.h"
#include "core/Helpers.h"
#include "platform/DialogSeam.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "platform/TextCodec.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <spdlog/logger.h>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

void SetNumberInput(QLineEdit *edit, int wholeDigits, int decimals)
{
    // With wholeDigits 3 and decimals 2 the pattern is \d{0,3}([.,]\d{0,2})?, which takes "123,45"
    // but not "1234" or "1.234". Each part may be empty, so an empty field or a lone point also
    // passes and whoever reads the field has to cope with it. With decimals 0 no point can be
    // typed.
    const QString pattern = decimals > 0 ? QStringLiteral("\\d{0,%1}([.,]\\d{0,%2})?").arg(wholeDigits).arg(decimals)
                                         : QStringLiteral("\\d{0,%1}").arg(wholeDigits);
    // A line edit does not take ownership of its validator, so the edit is made its parent and
    // deletes it. The validator matches the whole text, so the pattern needs no anchors.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
}

namespace {

// Returns a reference to a static made on first use, so SetBrandPicker and PickCatalogueBrand work
// on the same object whatever the start-up order. It starts empty, which means the catalogue
// window is used.
TBrandPicker &Picker()
{
    static TBrandPicker picker;
    return picker;
}

// The blank entry has the same 15 characters as the padded brands, so it can be compared with them
// and removed by exact equality.
QString Blanks15() { return QString(15, u' '); }

QLabel *NamedLabel(const QString &text, const char *name, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

// Hands back the same pointer with its own type, so a widget can be created, named and stored in
// one expression.
template <typename W>
W *Named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

}  // namespace

QStringList CatalogueBrandList()
{
    QStringList brands;
    QFile f(PodshCatalogPath());
    if (f.open(QIODevice::ReadOnly)) {
        while (!f.atEnd()) {
            QByteArray line = f.readLine();
            // Without this a brand shorter than 15 bytes would carry its line end along: "6205"
            // followed by CR LF would enter the list with both characters inside the padded text.
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            // The cut is made on the bytes, before decoding, because the brand is a fixed field at
            // the start of the line; the rest of the line is not used.
            const QString brand = AnsiToString(line.left(15));
            if (brand.trimmed().isEmpty())
                break;
            // Pads a short brand with blanks and cuts a long one, so each entry is exactly 15
            // characters and can go into a fixed-width bearing line unchanged.
            brands << brand.leftJustified(15, u' ', true);
        }
    } else {
        ProgramLog().info("brand list: the bearing catalogue {} cannot be read", PodshCatalogPath().toStdString());
    }
    brands << Blanks15();
    brands.sort();
    // The blank entry sorts first (blanks come before every letter and digit).
    brands.removeAll(Blanks15());
    // Puts back exactly one blank entry at index 0. FindBrandIndex relies on this place: its
    // answer for an unknown brand is 0, which then selects "no brand" and not some real bearing.
    brands.prepend(Blanks15());
    return brands;
}

void SetBrandPicker(TBrandPicker picker) { Picker() = std::move(picker); }

// Uses the replacement picker when one is set, else the bearing catalogue window. An exception
// from either is logged and reported as "nothing picked", so it does not escape into the Qt event
// loop from a button click; callers then leave their selection alone.
bool PickCatalogueBrand(QString &brand, QWidget *owner)
{
    try {
        if (Picker())
            return Picker()(brand, owner);
        return SelectPodshMarka(brand, owner);
    } catch (...) {
        LogCaught("PickCatalogueBrand");
        return false;
    }
}

// A result of 0 can mean either a match on the first entry or no match, so the caller cannot tell
// them apart. Trimming both sides lets "6205" find the entry padded to 15 characters, and an empty
// text finds the blank entry.
int FindBrandIndex(const QStringList &list, const QString &text, bool ignoreCase)
{
    const QString t = text.trimmed();
    for (int i = 0; i < list.size(); ++i)
        if (list[i].trimmed().compare(t, ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0)
            return i;
    return 0;
}

QString QtFileFilter(const QString &filter)
{
    // The parts alternate between a text and its mask. "Pictures|*.bmp|All (*.*)|*.*" becomes
    // "Pictures (*.bmp);;All (*.*)": a text that already shows a bracket is kept as it is, so the
    // mask is not written twice.
    const QStringList parts = filter.split(u'|');
    QStringList out;
    // Steps over whole pairs, so a last text without a mask is dropped. A filter without any bar
    // forms no pair and is returned unchanged, which lets a filter already in Qt form pass
    // through.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << (parts[i].contains(u'(') ? parts[i] : parts[i] + QStringLiteral(" (") + parts[i + 1] + u')');
    return out.isEmpty() ? filter : out.join(QStringLiteral(";;"));
}

QString AskOpenFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    QFileDialog dlg(parent, caption, dir, QtFileFilter(filter));
    dlg.setObjectName(QStringLiteral("OpenFileDialog"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog is used instead of the system one, so the window is made of ordinary widgets
    // that can be reached through the dialog object while it runs.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    if (ExecModal(dlg) != QDialog::Accepted)
        return QString();
    // value(0) gives an empty string for an empty selection, where indexing would be invalid; the
    // caller sees the same result as for a declined dialog.
    return dlg.selectedFiles().value(0);
}

// Call this after the other controls are laid out, since the row goes to the end of the dialog's
// layout. The layout must already exist and be a box layout, otherwise the row is not added to it.
// Cancel and Help are connected here, but OK is left to each dialog because some have to check
// their input before closing.
void AddDialogButtons(QDialog *dlg, QPushButton *&ok, QPushButton *&cancel, QPushButton *&help, int helpContext)
{
    ok = Named(new QPushButton(LoadResText(90), dlg), "OKBtn");
    cancel = Named(new QPushButton(LoadResText(91), dlg), "CancelBtn");
    help = Named(new QPushButton(LoadResText(92), dlg), "HelpBtn");
    ok->setDefault(true);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    row->addWidget(help);
    if (auto *box = qobject_cast<QBoxLayout *>(dlg->layout()))
        box->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    // The context number is captured by value, because the click comes long after this function
    // has returned.
    QObject::connect(help, &QPushButton::clicked, dlg, [helpContext] { ShowHelpContext(helpContext); });
}

// ---------------------------------------------------------------- TPodshInfoDlg

TPodshInfoDlg::TPodshInfoDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PodshInfoDlg"));
    setWindowTitle(LoadResText(9784));
    auto *main = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    main->addLayout(form);
    ComboBox1 = Named(new QComboBox(this), "ComboBox1");
    ComboBox1->addItems({PodshKindNames[0].trimmed(), PodshKindNames[1].trimmed()});
    form->addRow(LoadResText(9785), ComboBox1);
    ComboBox2 = Named(new QComboBox(this), "ComboBox2");
    BitBtnPodsh = Named(new QToolButton(this), "BitBtnPodsh");
    BitBtnPodsh->setText(QStringLiteral("..."));
    BitBtnPodsh->setToolTip(LoadResText(21));
    auto *brand = new QHBoxLayout;
    brand->addWidget(ComboBox2, 1);
    brand->addWidget(BitBtnPodsh);
    Label2 = NamedLabel(LoadResText(9302), "Label2", this);
    form->addRow(Label2, brand);
    ComboBox3 = Named(new QComboBox(this), "ComboBox3");
    form->addRow(LoadResText(9786), ComboBox3);
    ComboBox4 = Named(new QComboBox(this), "ComboBox4");
    form->addRow(LoadResText(9787), ComboBox4);
    // The names must outlast only this constructor, as Named copies each into a QString. The array
    // order ties index s to shaft s + 1, which SetLimits depends on.
    const char *names[3] = {"ComboBoxF1", "ComboBoxF2", "ComboBoxF3"};
    for (int s = 0; s < 3; ++s) {
        ComboBoxF[s] = Named(new QComboBox(this), names[s]);
        ComboBoxF[s]->addItems({PresenceNames[0].trimmed(), PresenceNames[1].trimmed()});
        LabelF[s] = new QLabel(LoadResText(9788 + s), this);
        form->addRow(LabelF[s], ComboBoxF[s]);
    }
    AddDialogButtons(this, OKBtn, CancelBtn, HelpBtn, 58);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    // Connected after the kind list is filled, so filling it does not run the handler. The first
    // kind is selected at that point, and the brand controls are rightly visible without a call.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
    connect(BitBtnPodsh, &QToolButton::clicked, this, [this] { BitBtnPodshClick(); });
    LoadBrandList();
}

void TPodshInfoDlg::SetLimits(int pointCount, int shaftCount)
{
    PointCount = pointCount;
    ShaftCount = shaftCount;
    // The lists are rebuilt from nothing, so the method can be called again with other limits
    // without piling up entries. Any earlier point or shaft choice is lost, so choices are to be
    // set after this call.
    ComboBox3->clear();
    // Entry index is the number minus one: point 7 is " 7" at index 6. A count of 0 leaves the
    // list empty with a current index of -1.
    for (int p = 1; p <= pointCount; ++p)
        ComboBox3->addItem(QString::number(p).rightJustified(2));
    ComboBox4->clear();
    for (int s = 1; s <= shaftCount; ++s)
        ComboBox4->addItem(QString::number(s).rightJustified(2));
    // Shaft 1 is skipped because its row is always shown. With shaftCount 2, s = 1 is shown (2 >
    // 1) and s = 2 is hidden (2 > 2 fails).
    for (int s = 1; s < 3; ++s) {
        const bool shown = shaftCount > s;
        // The choice is reset before hiding, since the hidden box can still be read by the caller
        // and must not report a frequency for a shaft the mechanism lacks. If the row is shown
        // again later, it keeps this reset choice.
        if (!shown)
            ComboBoxF[s]->setCurrentIndex(1);
        ComboBoxF[s]->setVisible(shown);
        LabelF[s]->setVisible(shown);
    }
}

void TPodshInfoDlg::LoadBrandList()
{
    ComboBox2->clear();
    ComboBox2->addItems(CatalogueBrandList());
}

void TPodshInfoDlg::ComboBox1Change()
{
    // Index 1 is the kind without a brand here. TInpPodshDlg has its list the other way round,
    // with the brand belonging to index 1, so the two tests must not be swapped. Hiding does not
    // clear the brand, which comes back when the kind is changed again.
    const bool rolling = ComboBox1->currentIndex() != 1;
    ComboBox2->setVisible(rolling);
    Label2->setVisible(rolling);
    BitBtnPodsh->setVisible(rolling);
}

void TPodshInfoDlg::BitBtnPodshClick()
{
    QString brand = ComboBox2->currentText().trimmed().left(15);
    if (!PickCatalogueBrand(brand, this))
        return;
    // The file is read again so that catalogue changes made while its window was open show up in
    // the list. Refilling loses the selection, which is why the picked brand is looked up
    // afterwards. When nothing was picked the method has already returned and the old selection
    // stands.
    LoadBrandList();
    QStringList items;
    for (int i = 0; i < ComboBox2->count(); ++i)
        items << ComboBox2->itemText(i);
    ComboBox2->setCurrentIndex(FindBrandIndex(items, brand));
}

// ---------------------------------------------------------------- TNewMehDlg

TNewMehDlg::TNewMehDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("NewMehDlg"));
    auto *main = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    main->addLayout(form);
    ComboBox1 = Named(new QComboBox(this), "ComboBox1");
    for (const QString &t : MehTypeNames)
        ComboBox1->addItem(t.trimmed());
    form->addRow(LoadResText(9783), ComboBox1);
    Edit1 = Named(new QLineEdit(this), "Edit1");
    Edit1->setMaxLength(25);
    form->addRow(LoadResText(9768), Edit1);
    // This list and the next get no entries here; both have a current index of -1 until the opener
    // adds the points.
    ComboBoxP1 = Named(new QComboBox(this), "ComboBoxP1");
    form->addRow(LoadResText(9769), ComboBoxP1);
    ComboBoxP2 = Named(new QComboBox(this), "ComboBoxP2");
    form->addRow(LoadResText(9770), ComboBoxP2);
    AddDialogButtons(this, OKBtn, CancelBtn, HelpBtn, 58);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
}

// ---------------------------------------------------------------- TNormDlg

TNormDlg::TNormDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("NormDlg"));
    setWindowTitle(LoadResText(9251));
    auto *main = new QVBoxLayout(this);
    Label1 = NamedLabel(LoadResText(9252), "Label1", this);
    main->addWidget(Label1);
    ComboBox1 = Named(new QComboBox(this), "ComboBox1");
    ComboBox1->setEditable(true);
    ComboBox1->lineEdit()->setMaxLength(4);
    // What is typed stays as typed ("0" must not complete to "0.7").
    ComboBox1->setCompleter(nullptr);
    Label2 = NamedLabel(LoadResText(9253), "Label2", this);
    auto *row = new QHBoxLayout;
    row->addWidget(ComboBox1, 1);
    row->addWidget(Label2);
    main->addLayout(row);
    AddDialogButtons(this, OKBtn, CancelBtn, HelpBtn, 58);
    // OK closes without looking at the typed text, unlike in TInpNormDlg, so the opener receives
    // it unchecked and has to parse it itself.
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
}

// ---------------------------------------------------------------- TInpPodshDlg

TInpPodshDlg::TInpPodshDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("InpPodshDlg"));
    setWindowTitle(LoadResText(9301));
    auto *main = new QVBoxLayout(this);
    Label1 = NamedLabel(QString(), "Label1", this);
    ComboBox1 = Named(new QComboBox(this), "ComboBox1");
    ComboBox1->addItems({LoadResText(9303), LoadResText(9304)});
    auto *type = new QHBoxLayout;
    type->addWidget(Label1);
    type->addWidget(ComboBox1, 1);
    main->addLayout(type);
    Label2 = NamedLabel(LoadResText(9302), "Label2", this);
    ComboBoxMarka = Named(new QComboBox(this), "ComboBoxMarka");
    ComboBoxMarka->addItems(CatalogueBrandList());
    BitBtnPodsh = Named(new QToolButton(this), "BitBtnPodsh");
    BitBtnPodsh->setText(QStringLiteral("..."));
    BitBtnPodsh->setToolTip(LoadResText(21));
    auto *brand = new QHBoxLayout;
    brand->addWidget(Label2);
    brand->addWidget(ComboBoxMarka, 1);
    brand->addWidget(BitBtnPodsh);
    main->addLayout(brand);
    AddDialogButtons(this, OKBtn, CancelBtn, HelpBtn, 57);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    // The first two connections come after both lists are filled, so filling them triggers
    // nothing. Since the brand controls are still visible at this point although index 0 has no
    // brand, SetLine has to run before the dialog is shown.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ShowBrand(); });
    connect(ComboBoxMarka, &QComboBox::currentIndexChanged, this, [this] { ComboBoxMarkaChange(); });
    connect(BitBtnPodsh, &QToolButton::clicked, this, [this] { BitBtnPodshClick(); });
}

void TInpPodshDlg::SetLine(const QString &line)
{
    // The line is read by fixed positions: characters 0 to 5 are the heading kept in the label,
    // character 6 tells the bearing kind, and 14 to 28 hold the brand. A line that is too short
    // gives empty pieces, which select the first kind and the blank brand.
    Label1->setText(line.left(6));
    ComboBox1->setCurrentIndex(line.mid(6, 1) == LoadResText(9539) ? 1 : 0);
    const QString brand = line.mid(14, 15);
    QStringList items;
    for (int i = 0; i < ComboBoxMarka->count(); ++i)
        items << ComboBoxMarka->itemText(i);
    ComboBoxMarka->setCurrentIndex(brand.trimmed().isEmpty() ? 0 : FindBrandIndex(items, brand));
    // Called directly because the combo box signals only a changed index; a line of the kind
    // already selected would otherwise leave the brand controls in their old state.
    ShowBrand();
}

// Builds the layout that SetLine reads. With a 6-character heading, the kind text must be 7
// characters long for the brand to begin at position 14: 6 + 7 + 1 blank. The 16 blanks of the
// first kind stand for that blank plus the 15 brand characters, so lines of both kinds end at the
// same width when their kind texts are equally long.
QString TInpPodshDlg::Line() const
{
    if (ComboBox1->currentIndex() == 0)
        return Label1->text() + LoadResText(9535) + QString(16, u' ');
    return Label1->text() + LoadResText(9536) + u' ' + ComboBoxMarka->currentText().leftJustified(15, u' ', true);
}

// A change of brand needs no work, because Line() reads the combo box when it is called.
void TInpPodshDlg::ComboBoxMarkaChange() {}

void TInpPodshDlg::ShowBrand()
{
    // Only the second kind carries a brand, in step with Line(), which ignores the brand box for
    // index 0.
    const bool rolling = ComboBox1->currentIndex() == 1;
    Label2->setVisible(rolling);
    ComboBoxMarka->setVisible(rolling);
    BitBtnPodsh->setVisible(rolling);
}

void TInpPodshDlg::BitBtnPodshClick()
{
    QString brand = ComboBoxMarka->currentText().trimmed().left(15);
    if (!PickCatalogueBrand(brand, this))
        return;
    QStringList items;
    for (int i = 0; i < ComboBoxMarka->count(); ++i)
        items << ComboBoxMarka->itemText(i);
    ComboBoxMarka->setCurrentIndex(FindBrandIndex(items, brand));
}

// ---------------------------------------------------------------- TInpNormDlg

TInpNormDlg::TInpNormDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("InpNormDlg"));
    setWindowTitle(LoadResText(9251));
    auto *main = new QVBoxLayout(this);
    Label1 = NamedLabel(QString(), "Label1", this);
    ComboBox1 = Named(new QComboBox(this), "ComboBox1");
    ComboBox1->setEditable(true);
    ComboBox1->lineEdit()->setMaxLength(4);
    // What is typed stays as typed ("0" must not complete to "0.7").
    ComboBox1->setCompleter(nullptr);
    // One decimal always written with a point, whatever the system locale: 4.5 gives "4.5" and 11
    // gives "11.0", both within the 4 characters the edit line takes.
    for (double n : VibrationNormList)
        ComboBox1->addItem(QString::number(n, 'f', 1));
    Label2 = NamedLabel(LoadResText(9253), "Label2", this);
    auto *row = new QHBoxLayout;
    row->addWidget(Label1);
    row->addWidget(ComboBox1, 1);
    row->addWidget(Label2);
    main->addLayout(row);
    AddDialogButtons(this, OKBtn, CancelBtn, HelpBtn, 57);
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
}

void TInpNormDlg::OKBtnClick()
{
    double v = 0;
    // The text is parsed first and v is compared only if that succeeded. "0" and "99.5" are both
    // refused, though each fits the field. On refusal the dialog stays open with the text as
    // typed, so it can be corrected.
    if (!DecimalNumber(ComboBox1->currentText(), v) || v <= 0 || v > 99) {
        ShowMsgDlg(QStringLiteral("Ошибка при вводе нормы на вибрацию!"), mtError, mbOK);
        return;
    }
    accept();
}

// ---------------------------------------------------------------- TInpMuftDlg

TInpMuftDlg::TInpMuftDlg(const QStringList &types, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("InpMuftDlg"));
    setWindowTitle(LoadResText(9201));
    auto *main = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    main->addLayout(form);
    Label1 = NamedLabel(QString(), "Label1", this);
    form->addRow(LoadResText(9202), Label1);
    ComboBox1 = Named(new QComboBox(this), "ComboBox1");
    ComboBox1->addItems(types);
    form->addRow(LoadResText(9203), ComboBox1);
    MaskEdit1 = Named(new QSpinBox(this), "MaskEdit1");
    MaskEdit1->setRange(0, 255);
    form->addRow(LoadResText(9204), MaskEdit1);
    BitBtn1 = Named(new QPushButton(LoadResText(99), this), "BitBtn1");
    main->addWidget(BitBtn1, 0, Qt::AlignLeft);
    AddDialogButtons(this, OKBtn, CancelBtn, HelpBtn, 57);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    // Ends the dialog with a third result besides accepted and rejected. The opener has to test
    // for it separately, because a plain check for accepted would treat the removal like a cancel.
    connect(BitBtn1, &QPushButton::clicked, this, [this] { done(mrYes); });
}

// ---------------------------------------------------------------- TPspNameDlg

TPspNameDlg::TPspNameDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PspNameDlg"));
    setWindowTitle(LoadResText(8101));
    auto *main = new QVBoxLayout(this);
    main->addWidget(new QLabel(LoadResText(8102), this));
    Label2 = NamedLabel(QString(), "Label2", this);
    MaskEdit1 = Named(new QLineEdit(this), "MaskEdit1");
    // Limits only the part typed here. The full name is put together from Label2, this text and
    // the extension: "ABC" and "12" give "ABC12.PSP".
    MaskEdit1->setMaxLength(5);
    Label3 = NamedLabel(QStringLiteral(".PSP"), "Label3", this);
    auto *row = new QHBoxLayout;
    row->addWidget(Label2);
    row->addWidget(MaskEdit1, 1);
    row->addWidget(Label3);
    main->addLayout(row);
    AddDialogButtons(this, OKBtn, CancelBtn, HelpBtn, 57);
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
}

void TPspNameDlg::OKBtnClick()
{
    const QString name = MaskEdit1->text().trimmed();
    // The trimmed text goes back into the field, so the name the opener reads after OK is the same
    // one that was checked.
    MaskEdit1->setText(name);
    // The ranges are spelled out because QChar's own letter test would also accept Cyrillic and
    // other alphabets. Blanks can remain only inside the name, as the ends are already trimmed.
    for (QChar c : name)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u' ')) {
            ShowMsgDlg(LoadResText(8601), mtError, mbOK);
            return;
        }
    // The name must make a file of the current folder; a test file made here goes at once, one
    // that was there already stays untouched.
    const QString file = Label2->text() + name + QStringLiteral(".PSP");
    // A file that already exists is accepted without being opened, so its content cannot be harmed
    // by the check.
    bool ok = QFile::exists(file);
    if (!ok) {
        QFile probe(file);
        // NewOnly makes the open fail if the file has appeared since the check above, so it is
        // neither emptied here nor removed below. The removal runs only for a file this probe has
        // just created.
        ok = probe.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        if (ok) {
            probe.close();
            probe.remove();
        }
    }
    if (!ok) {
        ShowMsgDlg(LoadResText(8602), mtError, mbOK);
        return;
    }
    accept();
}

// ---------------------------------------------------------------- TEditTehParamDlg

TEditTehParamDlg::TEditTehParamDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EditTehParamDlg"));
    setWindowTitle(LoadResText(9051));
    auto *main = new QVBoxLayout(this);
    main->addWidget(new QLabel(LoadResText(9052), this));
    StringGridParam = Named(new QTableWidget(14, 4, this), "StringGridParam");
    StringGridParam->setHorizontalHeaderLabels({LoadResText(9103), QStringLiteral("Обозн."), QStringLiteral("Формат"), QStringLiteral("Ед.изм.")});
    StringGridParam->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    StringGridParam->setMinimumSize(560, 420);
    // Each cell gets an item at once, because SetParams and GetParams use item(r, c) without a
    // null check. The table owns the items.
    for (int r = 0; r < 14; ++r)
        for (int c = 0; c < 4; ++c)
            StringGridParam->setItem(r, c, new QTableWidgetItem);
    main->addWidget(StringGridParam);
    AddDialogButtons(this, OKBtn, CancelBtn, HelpBtn, 57);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
}

void TEditTehParamDlg::SetParams(const std::array<QString, 14> &texts, int fixedRows)
{
    for (int r = 0; r < 14; ++r) {
        // An empty slot is replaced by four empty parts, as the loop below reads parts 0 to 3
        // without checking the length.
        const QStringList parts = r < 14 && !texts[r].isEmpty() ? TehParamParts(texts[r]) : QStringList{QString(), QString(), QString(), QString()};
        for (int c = 0; c < 4; ++c) {
            QTableWidgetItem *it = StringGridParam->item(r, c);
            it->setText(parts[c].trimmed());
            // The edit flag is only taken away, so rows locked by one call stay locked if the
            // dialog is filled again with a smaller fixedRows.
            if (r < fixedRows)
                it->setFlags(it->flags() & ~Qt::ItemIsEditable);
        }
    }
    // The grid shows the slots up to the first empty one.
    for (int r = 0; r < 14; ++r)
        if (texts[r].isEmpty()) {
            // Blanks the row of the empty slot and all rows after it. With slots 0, 1 and 3 filled
            // and slot 2 empty, rows 2 to 13 end up blank, so slot 3 is not shown and GetParams
            // does not return it either.
            for (int k = r; k < 14; ++k)
                for (int c = 0; c < 4; ++c)
                    StringGridParam->item(k, c)->setText(QString());
            break;
        }
}

void TEditTehParamDlg::GetParams(std::array<int, 14> &ids, std::array<QString, 14> &texts) const
{
    // k counts the kept rows and never runs ahead of r, so it stays within the 14 slots. If only
    // rows 0 and 2 have a name, they go to slots 0 and 1 with the numbers 70 and 71; the numbers
    // follow the new place, not the old row.
    int k = 0;
    for (int r = 0; r < 14; ++r) {
        auto cell = [&](int c) { return StringGridParam->item(r, c)->text(); };
        // The first column decides: a row without a name is dropped even when its other cells are
        // filled, which is how the user deletes a parameter.
        if (cell(0).trimmed().isEmpty())
            continue;
        ids[k] = 70 + k;
        texts[k] = TehParamText(cell(0), cell(1), cell(2), cell(3));
        ++k;
    }
    // Clears the remaining slots in the caller's arrays, which may still hold the parameters from
    // before the edit; number 0 goes with an empty text.
    for (; k < 14; ++k) {
        ids[k] = 0;
        texts[k].clear();
    }
}

// ---------------------------------------------------------------- TMehNameDlg

TMehNameDlg::TMehNameDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MehNameDlg"));
    setWindowTitle(LoadResText(9101));
    auto *main = new QVBoxLayout(this);
    StringGridName = Named(new QTableWidget(0, 2, this), "StringGridName");
    StringGridName->setHorizontalHeaderLabels({LoadResText(9102), LoadResText(9103)});
    StringGridName->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    StringGridName->setMinimumSize(460, 300);
    main->addWidget(StringGridName);
    AddDialogButtons(this, OKBtn, CancelBtn, HelpBtn, 57);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
}

void TMehNameDlg::AddRow(int first, int last, const QString &name)
{
    // The row count before the insertion is the index of the new last row, so rows keep the order
    // of the AddRow calls and the opener can match Name(row) to its mechanisms by that order.
    const int r = StringGridName->rowCount();
    StringGridName->insertRow(r);
    // Numbers take three places each so the ranges line up: 1 and 12 give "  1 -  12". This cell
    // is locked because the point range only identifies the mechanism; the name beside it stays
    // editable.
    auto *points = new QTableWidgetItem(QString::number(first).rightJustified(3) + QStringLiteral(" - ") + QString::number(last).rightJustified(3));
    points->setFlags(points->flags() & ~Qt::ItemIsEditable);
    StringGridName->setItem(r, 0, points);
    StringGridName->setItem(r, 1, new QTableWidgetItem(name));
}

// item() gives null for a row outside the table or a cell without an item, and both come back as
// an empty name.
QString TMehNameDlg::Name(int row) const { return StringGridName->item(row, 1) ? StringGridName->item(row, 1)->text() : QString(); }

// ---------------------------------------------------------------- TElDvParamDlg

TElDvParamDlg::TElDvParamDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ElDvParamDlg"));
    setWindowTitle(LoadResText(9351));
    auto *main = new QVBoxLayout(this);
    LabelName = NamedLabel(QString(), "LabelName", this);
    main->addWidget(LabelName);
    main->addWidget(new QLabel(LoadResText(9354), this));
    auto *form = new QFormLayout;
    main->addLayout(form);
    RxSpinEditSt = Named(new QSpinBox(this), "RxSpinEditSt");
    // The spin box clamps to this range, so a value set or typed here always fits the unsigned
    // byte; the same holds for the second count below.
    RxSpinEditSt->setRange(0, 255);
    form->addRow(LoadResText(9355), RxSpinEditSt);
    RxSpinEditRot = Named(new QSpinBox(this), "RxSpinEditRot");
    RxSpinEditRot->setRange(0, 255);
    form->addRow(LoadResText(9353), RxSpinEditRot);
    AddDialogButtons(this, OKBtn, CancelBtn, HelpBtn, 57);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
}
