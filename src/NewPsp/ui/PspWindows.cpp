#include "NewPsp/ui/PspWindows.h"

#include "NewPsp/PspFile.h"
#include "NewPsp/ui/NewPspDlg.h"
#include "NewPsp/ui/PspEditDlg.h"
#include "archive/ArchiveEntries.h"
#include "archive/ArchiveFiles.h"
#include "archive/PathLevels.h"
#include "archive/ProgLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QFileInfo>
#include <spdlog/logger.h>

namespace {

// A passport written into the root's folder: its level joins the root, or, when the root shows
// that file already, that level takes the file's new name and point count.
void AddPassportLevel(TProgDBLevel *root, const QString &path)
{
    if (TPspDBLevel *existing = root->FindPsp(QFileInfo(path).fileName())) {
        if (const std::optional<psp::TPspFile> file = psp::TPspFile::Load(path)) {
            existing->PointCount = file->PointCount();
            existing->SetName(file->HeaderName().trimmed());
        }
        return;
    }
    if (!AddChildGuarded(root, [&] { return new TPspDBLevel(root, path); }))
        ProgramLog().warn("passport {} written, but its level could not be made", path.toStdString());
}

}  // namespace

bool RunNewPspDialog(TDBLevel *level)
{
    auto *root = dynamic_cast<TProgDBLevel *>(level);
    if (!root)
        return false;
    QString pspDir = root->PspDir();
    if (pspDir.isEmpty())
        pspDir = root->DiskPath() + QStringLiteral("/PSP");
    TNewPspDlg dlg(pspDir, QApplication::activeWindow());
    dlg.PassportWritten = [root](const QString &path) { AddPassportLevel(root, path); };
    return ExecModal(dlg) == QDialog::Accepted;
}

bool RunPspEditor(TDBLevel *level, bool inPlace)
{
    auto *psp = dynamic_cast<TPspDBLevel *>(level);
    if (!psp)
        return false;
    TPspEditDlg dlg(QApplication::activeWindow());
    if (!dlg.LoadPsp(psp)) {
        // A file that is there but does not read is named with its damage; "Нет паспорта" is
        // for a file that is gone.
        const QString damage = QFileInfo(psp->DiskPath()).isFile() ? psp::PspFileDamage(psp->DiskPath()) : QString();
        ShowMsgDlg(damage.isEmpty() ? LoadResText(119) : FormatResText(99012, {QFileInfo(psp->DiskPath()).fileName(), damage}), mtError, mbOK);
        return false;
    }
    dlg.EditInPlace = inPlace;
    const bool saved = ExecModal(dlg) == QDialog::Accepted;
    return inPlace || saved;
}

void InstallPassportWindows()
{
    ArchiveEntries.NewPsp = [](TDBLevel *root) { return RunNewPspDialog(root); };
    ArchiveEntries.EditPspForNewAgregat = [](TDBLevel *psp) { return RunPspEditor(psp, false); };
    ArchiveEntries.EditPspLevel = [](TDBLevel *psp) { return RunPspEditor(psp, true); };
}
