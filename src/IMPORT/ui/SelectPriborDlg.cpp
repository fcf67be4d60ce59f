/*
 * Lets the user pick where a machine unit's signals come from and starts that import. SetAgregat
 * must run before the dialog is shown: it lists the sources the unit's programs accept and keeps
 * the unit for the import. OKBtnClick stores the chosen row, then switches on the source number to
 * a function in the shared ImportSourceEntries table. An empty entry leads to a notice and leaves
 * the dialog open. InstallImportWindows fills part of that table and the archive command that
 * opens this dialog, so it has to run before the command is used.
 */
#include "IMPORT/ui/SelectPriborDlg.h"

#include "IMPORT/rasklad/HaldenImport.h"
#include "IMPORT/rasklad/ImportSources.h"
#include "IMPORT/ui/DlgImportRasklad.h"
#include "IMPORT/ui/HandImpDlg.h"
#include "IMPORT/ui/KestImportDlg.h"
#include "IMPORT/ui/Kmx24LinkForm.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "core/Helpers.h"
#include "core/Log.h"

#include <spdlog/logger.h>
#include "core/ResText.h"
#include "core/Settings.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "widgets/Help.h"
#include "widgets/SmallControls.h"
#include "widgets/WidgetSeam.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kSection = QStringLiteral("Import");
const QString kKey = QStringLiteral("Source");

// The notice for a source whose protocol is not in this build.
void NotCarried(int source)
{
    ProgramLog().info("import source {}: not part of this build", source);
    ShowMsgDlg(LoadResText(6502), mtWarning, mbOK);
}

}  // namespace

TSelectPriborDlg::TSelectPriborDlg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("SelectPriborDlg"));
    setWindowTitle(LoadResText(6501));
    SourceListBox = new TIntListBox(this);
    SourceListBox->setObjectName(QStringLiteral("SourceListBox"));
    OKBtn = new QPushButton(LoadResText(90), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(LoadResText(91), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    HelpBtn = new QPushButton(LoadResText(92), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    auto *all = new QVBoxLayout(this);
    all->addWidget(SourceListBox, 1);
    all->addLayout(buttons);
    resize(560, 380);
    connect(OKBtn, &QPushButton::clicked, this, &TSelectPriborDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, &TSelectPriborDlg::HelpBtnClick);
    // A double click first makes the item current, so it takes the same path as OK.
    connect(SourceListBox, &QListWidget::itemDoubleClicked, this, &TSelectPriborDlg::OKBtnClick);
}

void TSelectPriborDlg::SetAgregat(TAgregatDBLevel *agregat)
{
    // The names are indexed by source number below, so they have to be filled before the loop.
    FillImportSourceNames();
    // The pointer is kept without ownership, so the unit must outlive the dialog. A null unit
    // leaves the list empty.
    agregat_ = agregat;
    SourceListBox->clear();
    if (agregat)
        for (int source : ImportSourcesFor(agregat->ProgSet))
            SourceListBox->AddItem(ImportSourceNames[std::size_t(source)], source);
    const int position = MainIni ? MainIni->ReadInteger(kSection, kKey, 0) : 0;
    // With three entries a stored 2 selects the last one, while a stored 5 or -1 selects row 0. An
    // empty list gets no selection.
    if (position >= 0 && position < SourceListBox->count())
        SourceListBox->setCurrentRow(position);
    else if (SourceListBox->count() > 0)
        SourceListBox->setCurrentRow(0);
}

void TSelectPriborDlg::OKBtnClick()
{
    const int position = SourceListBox->currentRow();
    // The row is stored before the import starts, so the choice is remembered even when the import
    // fails or is cancelled. A failed write does not hold the import back.
    if (MainIni && !MainIni->WriteInteger(kSection, kKey, position))
        ProgramLog().warn("the import source choice could not be kept in MAIN.INI");
    const int n = SourceListBox->SelectedValue();
    switch (n) {
    case isKestrel:
        // Returning here skips accept(), which is what keeps the dialog open for another choice.
        // The other cases use the same test.
        if (!ImportSourceEntries.Kestrel)
            return NotCarried(n);
        // The result is not looked at: this dialog closes even when the import window was
        // cancelled.
        ImportSourceEntries.Kestrel(this, agregat_);
        accept();
        return;
    case isOrselSerial:
    case isHalden: {
        // Two sources share this path, so only the entry of the chosen one is tested.
        if ((n == isOrselSerial && !ImportSourceEntries.OrselSerial) || (n == isHalden && !ImportSourceEntries.Halden))
            return NotCarried(n);
        {
            // The inner block destroys the layout window, a child of this dialog, before accept()
            // closes its parent. When nothing was read, the layout is not shown and the choice
            // still closes.
            TDlgImportRasklad layout(this);
            if (layout.ReadFromSource(agregat_, n))
                layout.ShowWhileBlocks();
        }
        accept();
        return;
    }
    case isHandHarmonics:
        if (!ImportSourceEntries.HandHarmonics)
            return NotCarried(n);
        // Unlike the other sources, a cancelled manual entry returns to the list.
        if (ImportSourceEntries.HandHarmonics(this, agregat_) == mrOk)
            accept();
        return;
    case isLinkImport:
    case isVik3:
        if (!ImportSourceEntries.LinkImport)
            return NotCarried(n);
        // The list is out of sight while the link import runs. hide() alone does not set an
        // accepted result, so accept() follows.
        hide();
        ImportSourceEntries.LinkImport(agregat_);
        accept();
        return;
    case isKmx24:
        if (!ImportSourceEntries.Kmx24)
            return NotCarried(n);
        // Qt does not support exceptions leaving a slot, so the error is logged here and the
        // dialog closes as after a normal run. The link gets the unit's own window as owner, or
        // null without a unit.
        try {
            ImportSourceEntries.Kmx24(agregat_ ? agregat_->GetOwnerForm() : nullptr, agregat_);
        } catch (...) {
            LogCaught("TSelectPriborDlg: the Kmx-24 link");
        }
        accept();
        return;
    default:
        NotCarried(n);
        return;
    }
}

void TSelectPriborDlg::HelpBtnClick() { ShowHelpContext(kHelpContext); }

void InstallImportWindows()
{
    // The collector maker's link library is looked for when the source is chosen; without it the
    // user is told which file is missing.
    ImportSourceEntries.Kestrel = [](QObject *owner, TAgregatDBLevel *agregat) {
        TKestImportDlg dlg(qobject_cast<QWidget *>(owner));
        dlg.SetAgregat(agregat);
        // The dialog result is translated to the mrOk and mrCancel codes that callers of the table
        // compare with.
        return ExecModal(dlg) == QDialog::Accepted ? int(mrOk) : int(mrCancel);
    };
    ImportSourceEntries.HandHarmonics = [](QObject *owner, TAgregatDBLevel *agregat) {
        THandImpDlg dlg(qobject_cast<QWidget *>(owner));
        dlg.SetAgregat(agregat);
        return ExecModal(dlg) == QDialog::Accepted ? int(mrOk) : int(mrCancel);
    };
    // The owner passed by OKBtnClick is not used on this path.
    ImportSourceEntries.Kmx24 = [](QObject *, TAgregatDBLevel *agregat) { RunKmx24Link(agregat); };
    ImportSourceEntries.Halden = [](QObject *, TImportRasklad &layout) {
        QString missing;
        const bool read = RunHaldenImport(layout, HaldenLibraryPath(), &missing);
        // The message appears only when a file name was reported. A read that fails for another
        // reason returns false without a message from here.
        if (!missing.isEmpty())
            ShowMsgDlg(QStringLiteral("Библиотека связи с прибором не загружена:\n") + missing, mtError, mbOK);
        return read;
    };
    ArchiveEntries.ImportSignals = [](TDBLevel *level) {
        // The archive passes a general level. One that is no machine unit, or null, ends the
        // command silently.
        auto *agregat = dynamic_cast<TAgregatDBLevel *>(level);
        if (!agregat)
            return;
        TSelectPriborDlg dlg(qobject_cast<QWidget *>(agregat->GetOwnerForm()));
        dlg.SetAgregat(agregat);
        ExecModal(dlg);
    };
}
