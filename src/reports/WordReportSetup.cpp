/*
 * Lets the user choose the report format and three template files, and keeps the choice in the
 * [View] section of the main settings. The constructor reads the stored values into the radio
 * buttons and fields, and the browse buttons change only the field texts. Nothing is written until
 * OK calls Save, so Cancel drops all changes. Without MainIni the dialog shows the defaults and
 * Save does nothing.
 */
#include "reports/WordReportSetup.h"

#include "core/Log.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "widgets/WidgetSeam.h"
#include "core/IniSave.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

// Held in a replaceable function object so that Browse can run without a real dialog. ExistingFile
// makes the dialog refuse a name that does not exist, and a name typed without an extension gets
// ".dot".
std::function<QString(QWidget *, const QString &, const QString &)> ChooseTemplateFile = [](QWidget *parent, const QString &current, const QString &filter) {
    QFileDialog dlg(parent, QString(), current, filter);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(QStringLiteral("dot"));
    dlg.setOption(QFileDialog::ReadOnly, false);
    // Cancelling gives an empty string, which Browse takes as no change.
    if (ExecModal(dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().first();
};

namespace {

const QString kView = QStringLiteral("View");

// A settings key with the file name used when the key is absent. The order of the table is that of
// the edit fields in the constructor and in Save, so all three must change together.
struct TTemplateKey {
    const char *Key;
    const char *Default;
};
// The templates the program ships (the Writer's ".ott" of the same name is found from these).
const TTemplateKey kKeys[] = {{"WordTemplate", "kestrel.dotx"}, {"MetodikTemplate", "metodik.dotx"}, {"SabrelTemplate", "sabrel.dotx"}};

}  // namespace

TFormWordReportSetup::TFormWordReportSetup(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormWordReportSetup"));
    setWindowTitle(LoadResText(5131));
    RadioGroupHost = new QGroupBox(this);
    RadioGroupHost->setObjectName(QStringLiteral("RadioGroupHost"));
    auto *group = new QButtonGroup(this);
    auto *radios = new QVBoxLayout(RadioGroupHost);
    // Radio i takes text 5132 + i, and its index is the number stored as ReportInWord.
    for (int i = 0; i < 3; ++i) {
        Items[i] = new QRadioButton(LoadResText(5132 + i), RadioGroupHost);
        group->addButton(Items[i], i);
        radios->addWidget(Items[i]);
        connect(Items[i], &QRadioButton::clicked, this, [this] { UpdateEnabling(); });
    }
    auto *grid = new QGridLayout;
    // Addresses of the members, so that one loop can create the label, field and button of each
    // template.
    QLabel **labels[] = {&LabelDiag, &LabelMeth, &LabelSabrel};
    QLineEdit **edits[] = {&FilenameEdit1, &FilenameEdit2, &FilenameEditSabrel};
    QToolButton **browse[] = {&Browse1, &Browse2, &BrowseSabrel};
    const char *labelNames[] = {"LabelDiag", "LabelMeth", "LabelSabrel"};
    const char *editNames[] = {"FilenameEdit1", "FilenameEdit2", "FilenameEditSabrel"};
    for (int i = 0; i < 3; ++i) {
        *labels[i] = new QLabel(LoadResText(5135 + i), this);
        (*labels[i])->setObjectName(QLatin1String(labelNames[i]));
        *edits[i] = new QLineEdit(this);
        (*edits[i])->setObjectName(QLatin1String(editNames[i]));
        (*edits[i])->setReadOnly(true);  // a name comes only through the browse button
        *browse[i] = new QToolButton(this);
        (*browse[i])->setText(QStringLiteral("..."));
        // The lambda outlives the local arrays, so it captures the field pointer itself.
        QLineEdit *edit = *edits[i];
        connect(*browse[i], &QToolButton::clicked, this, [this, edit] { Browse(edit); });
        // Each template takes two grid rows: for i = 1 the label is in row 2, the field and its
        // button in row 3.
        grid->addWidget(*labels[i], i * 2, 0, 1, 2);
        grid->addWidget(*edits[i], i * 2 + 1, 0);
        grid->addWidget(*browse[i], i * 2 + 1, 1);
        // The default is a full path, the settings folder plus the shipped name, just as Browse
        // puts a full path into the field.
        const QString def = IniDir + QLatin1String(kKeys[i].Default);
        (*edits[i])->setText(MainIni ? MainIni->ReadString(kView, QLatin1String(kKeys[i].Key), def) : def);
    }
    auto *box = new QDialogButtonBox(this);
    box->addButton(LoadResText(90), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("OKBtn"));
    box->addButton(LoadResText(91), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("CancelBtn"));
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        // Saving comes before accept, so the settings are already written when the caller sees the
        // dialog accepted.
        Save();
        accept();
    });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(RadioGroupHost);
    layout->addLayout(grid);
    layout->addWidget(box);
    // The setting in force: the reports read it with the text report as their default.
    SetItemIndex(MainIni ? MainIni->ReadInteger(kView, QStringLiteral("ReportInWord"), 0) : 0);
    // setChecked does not emit clicked, so the fields have to be brought into line by hand.
    UpdateEnabling();
}

// Gives -1 when no button is checked; after the constructor one is.
int TFormWordReportSetup::ItemIndex() const
{
    for (int i = 0; i < 3; ++i)
        if (Items[i]->isChecked())
            return i;
    return -1;
}

// A stored number out of range goes to the nearest choice: 7 selects item 2, and -1 selects item
// 0. UpdateEnabling is left to the caller.
void TFormWordReportSetup::SetItemIndex(int index) { Items[std::clamp(index, 0, 2)]->setChecked(true); }

void TFormWordReportSetup::UpdateEnabling()
{
    // Item 0 is the plain text report, which uses no template.
    const bool on = ItemIndex() > 0;
    for (QWidget *w : {static_cast<QWidget *>(FilenameEdit1), static_cast<QWidget *>(FilenameEdit2), static_cast<QWidget *>(FilenameEditSabrel),
                       static_cast<QWidget *>(Browse1), static_cast<QWidget *>(Browse2), static_cast<QWidget *>(BrowseSabrel)})
        w->setEnabled(on);
}

// All three paths are written even when the text report is chosen and their fields are disabled,
// so they are there when the format is switched back.
void TFormWordReportSetup::Save()
{
    if (!MainIni)
        return;
    // The batch must be open before the first write for Commit to cover them all.
    TIniBatch batch(*MainIni);
    // The first failed write skips the remaining ones and the commit, and ReportIniSave receives
    // false.
    bool ok = MainIni->WriteInteger(kView, QStringLiteral("ReportInWord"), ItemIndex());
    const QLineEdit *edits[] = {FilenameEdit1, FilenameEdit2, FilenameEditSabrel};
    for (int i = 0; i < 3; ++i)
        ok = ok && MainIni->WriteString(kView, QLatin1String(kKeys[i].Key), edits[i]->text());
    // The keys reach the file in one write.
    ReportIniSave(*MainIni, ok && batch.Commit());
}

// An empty function object would throw when called, hence the check for an installed hook first.
void TFormWordReportSetup::Browse(QLineEdit *field)
{
    // Our templates come as ".dotx" (Word) and ".ott" (Writer); ".dot" names either.
    if (!HookInstalled(ChooseTemplateFile, "ChooseTemplateFile"))
        return;
    const QString chosen = ChooseTemplateFile(this, field->text(), QStringLiteral("Шаблоны докумнентов Word (*.dot *.dotx *.ott)"));
    if (!chosen.isEmpty())
        field->setText(chosen);
}
