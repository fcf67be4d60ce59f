#pragma once
// What a start needs before the archive root is made: the settings file MAIN.INI and an archive
// folder. A start that lacks either tells the user which, and lets the user pick or create the
// archive folder; the folder, a name and the program list of the archive are then written to
// MAIN.INI, so the tree's commands work on the new, empty archive.
#include <QFileDialog>
#include <QString>

class TIniFile;

// What is missing: nothing, the settings file, or the archive folder it names.
enum class TStartGap { None, NoSettings, NoArchiveFolder };

// The gap of a start whose MAIN.INI is ini; archiveFolder is the folder it names, expanded.
TStartGap FindStartGap(const TIniFile &ini, const QString &archiveFolder);

// Tells the user the gap and asks for the archive folder ("MsgDlg", then "SelectArchiveFolder"
// with its answer in the field "Folder"). A chosen folder is created when missing and written to
// ini with an archive name and, when no program is configured, the program list and the
// programs' settings files. False when nothing was chosen: the start goes on with the defaults.
// iniDir is the settings folder, ending in "/".
bool AskArchiveFolder(TStartGap gap, const QString &iniDir, TIniFile &ini, const QString &archiveFolder);

// The folder picker of "SelectArchiveFolder": in Russian (its folders' kind and dates too), and a
// typed name of a folder that does not exist yet is taken (the caller creates it).
class TArchiveFolderDialog : public QFileDialog {
public:
    TArchiveFolderDialog(const QString &caption, const QString &start, QWidget *parent = nullptr);
    // The folder chosen or typed; empty while none is.
    QString Folder() const { return folder_; }
    void accept() override;

private:
    QString folder_;
};

// The real "SelectArchiveFolder" dialog (TArchiveFolderDialog).
void RegisterArchiveFolderDialog();
