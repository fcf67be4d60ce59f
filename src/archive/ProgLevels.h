#pragma once
// The archive root and the organisational levels (station, shop, subdivision, section, place):
// folders whose names start with "_" and that hold "UNIT_D.INF".
#include "archive/PathLevels.h"

#include <array>

class TPspDBLevel;
class TNameSetDBLevel;

class TProgStanDBLevel : public TFileDBLevel {
public:
    TProgStanDBLevel(TDBLevel *parent, const QString &path, const QString &name);

    // Appended operation: a new organisational level of the given depth; 0 when one was made.
    virtual std::uint8_t NewStantion(int kind);

    std::int32_t StanLevel = 1;
};

struct TGroupTableEntry {
    QString Code;  // at most 2 characters; empty ends the program's list
    std::uint8_t Editable = 0;
    std::uint8_t GroupFlag = 0;
};

class TProgDBLevel : public TProgStanDBLevel {
public:
    // The root of the archive in the given folder; programs come from ProgramList and the
    // module registry.
    TProgDBLevel(const QString &name, QObject *mainForm, const QString &path);

    int GetImageByName(const QString &imageName) override;
    bool CheckProgSet(TProgSet &progSet) override;
    bool NewChild(int kind) override;
    void LoadChildren() override;
    QObject *GetOwnerForm() override;
    void BuildMenu() override;
    void UpdateHasChildren() override;
    QString GetLevelText(int textKind) override;

    // Appended operations.
    virtual TPspDBLevel *FindPspByGroup(const QString &code);
    virtual TPspDBLevel *FindPsp(const QString &fileName);
    virtual int Reserved123();
    virtual TNameSetDBLevel *FindNameSet(const QString &fileName);
    virtual bool GetGroupFlags(int program, const QString &fileName, bool &groupFlag, bool &editable);

    // The root's "PSP" folder as it exists on disk.
    QString PspDir() const;

    QObject *MainForm = nullptr;
    std::array<std::array<TGroupTableEntry, 15>, 21> GroupTable;  // programs 1..20
};

class TStantionDBLevel : public TProgStanDBLevel {
public:
    // Reads "UNIT_D.INF" of the folder; EFailOpenFile when it is missing or nameless.
    TStantionDBLevel(TDBLevel *parent, const QString &directory);

    bool NewChild(int kind) override;
    void LoadChildren() override;
    void BuildMenu() override;
    std::uint8_t ExecCommand(int &command) override;
    QString GetText(int textKind) override;
    void DeleteFiles() override;
    void NameChanged(const QString &newName) override;
    QString GetLevelText(int textKind) override;
    void UpdateHasChildren() override;

    // Appended operation: a new machine unit; 0 when one was made.
    virtual std::uint8_t NewAgregat();

    QString DescriptionFile() const;
};

// The root of a level's tree (the archive root), or none.
TProgDBLevel *RootOf(TDBLevel *level);
// Programs of a set in ascending order.
QList<int> ProgramsOf(TProgSet set);
// Deletes a folder tree; failures are ignored.
void RemoveTree(const QString &path);
// The error message dialog with an OK button.
void ShowErrorMessage(const QString &message);
// Yes/No confirmation; true on Yes.
bool AskYes(const QString &message);
// Installs the root factory that start-up uses.
void InstallArchiveRootFactory();
