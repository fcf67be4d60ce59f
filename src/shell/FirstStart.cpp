/*
 * Checks at start-up whether the settings file and the archive folder exist, and fills the gap
 * with the user's help. FindStartGap's result goes into AskArchiveFolder, which warns, requests a
 * folder by dialog name, creates it and stores it in the settings. The picker's handler has to be
 * registered before that request, and its answer travels back in the request's "Folder" field. The
 * main window runs this before it reads the program list, so new entries take effect in the same
 * start.
 */
#include "shell/FirstStart.h"

#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ProgramFunctions.h"
#include "core/ResText.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "widgets/WidgetSeam.h"

#include <spdlog/spdlog.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace {

// The programs this build carries, as a fresh archive lists them.
struct TDefaultProgram {
    // The number is also the suffix of the entry's keys in the settings: 4 gives Program4, Name4
    // and Section4.
    int Number;
    const char *IniFile;
    const char *Name;
    const char *Section;
};
constexpr TDefaultProgram kDefaultPrograms[] = {
    {1, "diag.ini", "Диагностика агрегатов", "Diag"},
    {2, "podsh.ini", "Диагностика подшипников", "Podsh"},
    {4, "balans.ini", "Балансировка", "Balans"},
};

// Looks through Program1 to Program20 without stopping at a gap, since the numbers need not be
// consecutive: the default list itself has 1, 2 and 4. One non-empty entry is enough.
bool AnyProgramConfigured(const TIniFile &ini)
{
    for (int i = 1; i <= 20; ++i)
        if (!ini.ReadString(QStringLiteral("Main"), QStringLiteral("Program") + QString::number(i), QString()).isEmpty())
            return true;
    return false;
}

// A program's own settings file, when it has none yet: two organisational levels under the root
// and the usual equipment groups of a plant.
bool WriteProgramIni(const QString &path)
{
    // An existing file is left as it is and counts as success, so a program's own levels and
    // groups survive a new choice of archive folder.
    if (QFileInfo::exists(path))
        return true;
    TIniFile ini(path);
    TIniBatch batch(ini);
    // From here on a failed write skips the remaining ones through the && chain, and Commit is
    // reached only when all of them succeeded.
    bool ok = ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("MaxStantionLevel"), 2);
    ok = ok && ini.WriteInteger(QStringLiteral("Groups"), QStringLiteral("KolGroup"), 3);
    ok = ok && ini.WriteString(QStringLiteral("Groups"), QStringLiteral("Group1"), QStringLiteral("NS,0,Насосы"));
    ok = ok && ini.WriteString(QStringLiteral("Groups"), QStringLiteral("Group2"), QStringLiteral("DS,0,Дымососы и вентиляторы"));
    ok = ok && ini.WriteString(QStringLiteral("Groups"), QStringLiteral("Group3"), QStringLiteral("ED,0,Электродвигатели"));
    return ok && batch.Commit();
}

// Path is replaced each time, but the name and the program list are filled in only where the
// settings have none, so a user who merely lost the folder keeps both. The programs' own files are
// written before the commit of the main settings; if one fails, that commit is not reached.
bool WriteArchiveSettings(const QString &iniDir, TIniFile &ini, const QString &folder)
{
    const QString main = QStringLiteral("Main");
    TIniBatch batch(ini);
    bool ok = ini.WriteString(main, QStringLiteral("Path"), QDir::toNativeSeparators(folder));
    if (ok && ini.ReadString(main, QStringLiteral("Name"), QString()).isEmpty())
        ok = ini.WriteString(main, QStringLiteral("Name"), LoadResText(21105));
    if (ok && !AnyProgramConfigured(ini))
        for (const TDefaultProgram &p : kDefaultPrograms) {
            // A program without a registered module is left out of the list, and no settings file
            // is made for it.
            if (!ModuleHookRegistered(p.Number))
                continue;
            const QString n = QString::number(p.Number);
            ok = ok && ini.WriteString(main, QStringLiteral("Program") + n, QString::fromLatin1(p.IniFile));
            // The names hold Cyrillic text in UTF-8, unlike the file and section names, which are
            // plain ASCII.
            ok = ok && ini.WriteString(main, QStringLiteral("Name") + n, QString::fromUtf8(p.Name));
            ok = ok && ini.WriteString(main, QStringLiteral("Section") + n, QString::fromLatin1(p.Section));
            ok = ok && WriteProgramIni(iniDir + QString::fromLatin1(p.IniFile));
        }
    return ok && batch.Commit();
}

}  // namespace

TStartGap FindStartGap(const TIniFile &ini, const QString &archiveFolder)
{
    // The file is tested first, so when both are missing the answer is NoSettings.
    if (!QFileInfo::exists(ini.FileName()))
        return TStartGap::NoSettings;
    // A plain file at this path counts as a missing folder too.
    if (!QFileInfo(archiveFolder).isDir())
        return TStartGap::NoArchiveFolder;
    return TStartGap::None;
}

bool AskArchiveFolder(TStartGap gap, const QString &iniDir, TIniFile &ini, const QString &archiveFolder)
{
    if (gap == TStartGap::None)
        return false;
    // Built once, before the loop: after a folder that could not be created, the user sees this
    // same message again.
    const QString message = gap == TStartGap::NoSettings ? FormatResText(21100, {QDir::toNativeSeparators(ini.FileName())})
                                                         : FormatResText(21101, {QDir::toNativeSeparators(archiveFolder)});
    ProgramLog().warn("Start: {}", message.toStdString());
    for (;;) {
        if (ShowMsgDlg(message, mtWarning, mbOK | mbCancel) != mrOk)
            return false;
        // For a missing folder the picker starts in its parent, so "/data/archive" opens "/data".
        // Without settings there is no folder worth starting from, and the home directory is used.
        TDialogRequest r{QStringLiteral("SelectArchiveFolder"),
                         {{QStringLiteral("Caption"), LoadResText(21102)},
                          {QStringLiteral("Start"), gap == TStartGap::NoArchiveFolder ? QFileInfo(archiveFolder).absolutePath() : QDir::homePath()}}};
        if (RunDialog(r) != mrOk)
            return false;
        const QString folder = QDir::cleanPath(r.Fields.value(QStringLiteral("Folder")).toString());
        // Tests the raw answer, so a name of blanks alone also ends the question as unanswered.
        if (r.Fields.value(QStringLiteral("Folder")).toString().trimmed().isEmpty())
            return false;
        // mkpath also makes missing parents and succeeds when the folder already exists. A failure
        // returns to the warning so that another folder can be picked.
        if (!QDir().mkpath(folder)) {
            ShowMsgDlg(FormatResText(21103, {QDir::toNativeSeparators(folder)}), mtError, mbOK);
            continue;
        }
        // Unlike a failed folder, a failed write ends the question, because another folder would
        // go to the same settings file. The folder just created stays on disk.
        if (!WriteArchiveSettings(iniDir, ini, folder)) {
            ShowMsgDlg(FormatResText(21104, {QDir::toNativeSeparators(ini.FileName())}), mtError, mbOK);
            return false;
        }
        return true;
    }
}

namespace {

// The folder list in Russian: a folder's kind reads "Папка" and dates are written the Russian way,
// whatever the desktop's language.
class TRussianFolderModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
        if (files && role == Qt::DisplayRole && index.isValid()) {
            // The view's index belongs to this proxy; the file system model must be asked with its
            // own index.
            const QModelIndex source = mapToSource(index);
            // Columns follow QFileSystemModel: 2 is the kind, 3 the modification time. Files keep
            // the base model's text for their kind.
            if (index.column() == 2 && files->isDir(source))
                return QStringLiteral("Папка");
            if (index.column() == 3)
                return QLocale(QLocale::Russian, QLocale::Russia).toString(files->lastModified(source), QStringLiteral("dd.MM.yyyy HH:mm"));
        }
        return QIdentityProxyModel::data(index, role);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char *const names[] = {"Имя", "Размер", "Тип", "Изменён"};
        // The range check keeps section within the four names; other sections get the base model's
        // header.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
            return QString::fromUtf8(names[section]);
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

}  // namespace

TArchiveFolderDialog::TArchiveFolderDialog(const QString &caption, const QString &start, QWidget *parent) : QFileDialog(parent, caption, start)
{
    setObjectName(QStringLiteral("SelectArchiveFolder"));
    // The program's own dialog, so that its texts are Russian and a new name can be typed.
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ShowDirsOnly);
    setFileMode(QFileDialog::Directory);
    setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    // QFileDialog takes a proxy model only while it uses its own widgets, so the native dialog has
    // to be switched off before this call. The dialog gives the proxy its source model.
    setProxyModel(new TRussianFolderModel(this));
    setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
    setLabelText(QFileDialog::FileName, QStringLiteral("Каталог архива:"));
    setLabelText(QFileDialog::FileType, QStringLiteral("Показаны:"));
    setLabelText(QFileDialog::Accept, QStringLiteral("Выбрать"));
    setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
    setNameFilter(QStringLiteral("Папки (*)"));
}

void TArchiveFolderDialog::accept()
{
    // A typed name of a folder not there yet is the new archive folder, when the folder it would
    // be made in exists.
    const QString typed = selectedFiles().value(0);
    const QFileInfo info(typed);
    // QFileDialog::accept refuses a directory that does not exist, so this case closes through
    // QDialog::accept instead. With "/data" present, "/data/new" is taken here, but "/data/a/b"
    // without "/data/a" goes on to the base class.
    if (!typed.isEmpty() && !info.exists() && QFileInfo(info.absolutePath()).isDir()) {
        folder_ = QDir::cleanPath(info.absoluteFilePath());
        QDialog::accept();
        return;
    }
    QFileDialog::accept();
    // The base call may leave the dialog open, for example after reporting a wrong name; the
    // folder is stored only once the dialog has really been accepted.
    if (result() == QDialog::Accepted)
        folder_ = selectedFiles().value(0);
}

void RegisterArchiveFolderDialog()
{
    RegisterDialog(QStringLiteral("SelectArchiveFolder"), [](TDialogRequest &r) {
        TArchiveFolderDialog dlg(r.Fields.value(QStringLiteral("Caption")).toString(), r.Fields.value(QStringLiteral("Start")).toString());
        // An accepted dialog with no folder is reported as a cancel, so mrOk comes with a
        // non-empty "Folder".
        if (ExecModal(dlg) != QDialog::Accepted || dlg.Folder().isEmpty())
            return int(mrCancel);
        r.Fields[QStringLiteral("Folder")] = dlg.Folder();
        return int(mrOk);
    });
}
