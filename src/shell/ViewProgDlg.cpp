/*
 * Shows which entries of the program list a path level belongs to and where it lies on disk, and
 * packs it into a 7z file on request. The constructor only builds empty controls; SetLevel fills
 * them and keeps the level pointer, without which the pack button does nothing. The registered
 * handler takes the level out of the dialog request, fills a dialog for it and runs it modally.
 */
#include "shell/ViewProgDlg.h"

#include "core/Helpers.h"

#include "archive/PathLevels.h"
#include "core/Log.h"
#include "platform/DialogSeam.h"
#include "widgets/HelpComp.h"
#include "analysis/Pack7z.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "widgets/WidgetSeam.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString AskWithSaveDialog(TViewProgDlg *dialog, const QString &proposed)
{
    QFileDialog save(dialog);
    save.setObjectName(QStringLiteral("SaveDialog1"));
    save.setAcceptMode(QFileDialog::AcceptSave);
    save.setDefaultSuffix(QStringLiteral("7z"));
    save.setNameFilter(QStringLiteral("7z (*.7z)"));
    save.setDirectory(QDir::currentPath());
    save.selectFile(proposed);
    if (ExecModal(save) != QDialog::Accepted || save.selectedFiles().isEmpty())
        return QString();
    return save.selectedFiles().first();
}

}  // namespace

TViewProgDlg::TViewProgDlg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("ViewProgDlg"));
    setProperty("HelpContext", kHelpContext);
    setWindowTitle(LoadResText(1801));
    AskFileName = AskWithSaveDialog;

    ProgCheckListBox = new QListWidget(this);
    ProgCheckListBox->setObjectName(QStringLiteral("ProgCheckListBox"));
    MemoPath = new QPlainTextEdit(this);
    MemoPath->setObjectName(QStringLiteral("MemoPath"));
    MemoPath->setReadOnly(true);
    MemoPath->setEnabled(false);
    MemoPath->setMaximumHeight(60);
    OKBtn = new QPushButton(LoadResText(90), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    HelpBtn = new QPushButton(LoadResText(92), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    BitBtnZip = new QPushButton(LoadResText(1802), this);
    BitBtnZip->setObjectName(QStringLiteral("BitBtnZip"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BitBtnZip);
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(HelpBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ProgCheckListBox, 1);
    layout->addWidget(MemoPath);
    layout->addLayout(buttons);

    // The OK button is the default and the cancel button: it closes with the cancel result.
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(kHelpContext); });
    connect(BitBtnZip, &QPushButton::clicked, this, [this] { BitBtnZipClick(); });
    resize(420, 320);
}

void TViewProgDlg::SetLevel(TPathDBLevel *level)
{
    level_ = level;
    if (!level)
        return;
    try {
        for (int i = 1; i <= kProgramCount; ++i) {
            const QString name = ProgramList[i].Name.left(60);
            if (name.isEmpty())
                continue;
            auto *item = new QListWidgetItem(name, ProgCheckListBox);
            // Unnamed programs get no line, so a row is not a program number: if program 2 has no
            // name, program 3 lands on row 1. The number is therefore kept with the item.
            item->setData(Qt::UserRole, i);
            // Shown, not changeable.
            item->setFlags(Qt::ItemIsUserCheckable);
            item->setCheckState(level->InProg(i) ? Qt::Checked : Qt::Unchecked);
        }
        if (ProgCheckListBox->count() > 0)
            ProgCheckListBox->setCurrentRow(0);
        MemoPath->setPlainText(level->DiskPath());  // as the file system spells it
    } catch (...) {
        LogCaught("TViewProgDlg::SetLevel");
    }
}

QString TViewProgDlg::ProposedArchiveName(TPathDBLevel *level, const QDateTime &now)
{
    // Without a level the name starts at the underscore. For archive "A/B" on 5 March 2024 at
    // 14:07:09 the result is "A_B_20240503_140709.7z", the day standing before the month.
    QString archive = level ? level->GetLevelText(15) : QString();
    // The archive name becomes part of one file name.
    archive.replace(u'/', u'_').replace(u'\\', u'_');
    return archive + u'_' + now.toString(QStringLiteral("yyyyddMM_hhmmss")) + QStringLiteral(".7z");
}

void TViewProgDlg::BitBtnZipClick()
{
    if (!level_)
        return;
    SetProgramDir();
    const QString proposed = ProposedArchiveName(level_, QDateTime::currentDateTime());
    const QString chosen = AskFileName ? AskFileName(this, proposed) : QString();
    // Comes before the test for an empty answer, so that declining the file passes through it too.
    RestoreProgramDir();
    if (chosen.isEmpty())
        return;
    QString error;
    // Success is silent; a failure shows the chosen file and the error text. The dialog stays open
    // either way.
    if (!PackToArchive7z(chosen, level_, &error))
        ShowMsgDlg(FormatResText(1803, {chosen, error}), mtError, mbOK);
}

void RegisterViewProgDialog()
{
    RegisterDialog(QStringLiteral("ViewProg"), [](TDialogRequest &r) {
        // The field must have been stored as a TDBLevel pointer, since a void pointer can only be
        // cast back to the type it came from. The dynamic cast then rejects levels of other kinds,
        // and a missing field gives null and ends as a cancel.
        auto *level = dynamic_cast<TPathDBLevel *>(static_cast<TDBLevel *>(r.Fields.value(QStringLiteral("Level")).value<void *>()));
        if (!level)
            return int(mrCancel);
        TViewProgDlg dlg(qobject_cast<QWidget *>(level->GetOwnerForm()));
        dlg.SetLevel(level);
        // The OK button closes through reject, so the requester gets mrCancel after an ordinary
        // look at the dialog and can't read it as a refusal.
        return ExecModal(dlg) == QDialog::Accepted ? int(mrOk) : int(mrCancel);
    });
}
