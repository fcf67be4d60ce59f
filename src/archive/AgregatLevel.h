#pragma once
// A machine unit: a folder whose name starts with "_" and that holds "UNIT_A.INF", bound to its
// passport and optional channel naming table. Its children are the machine's files.
#include "archive/PathLevels.h"

#include <utility>
#include <vector>

class TPspDBLevel;
class TNameSetDBLevel;
class TZamerDBLevel;

class TAgregatDBLevel : public TFileDBLevel {
public:
    // Reads "UNIT_A.INF" of the folder and binds the passport; EFailOpenFile when either fails.
    TAgregatDBLevel(TDBLevel *parent, const QString &directory);

    std::uint8_t ExecCommand(int &command) override;
    void BuildMenu() override;
    void DeleteChild(TDBLevel *child) override;
    void DeleteFiles() override;
    void SetState(std::int32_t state) override;
    QString GetText(int textKind) override;
    void LoadChildren() override;
    void UpdateHasChildren() override;
    QString GetPspFileName() override;
    bool GetTechParamLines(TTechParamLines &lines) override;
    TDateTime GetDateLastRem() override;
    void SetDateLastRem(TDateTime date) override;
    QString GetLevelText(int textKind) override;
    void NameChanged(const QString &newName) override;
    int GetChannelCount() override;
    QString GetChannelText(int channel, int textKind) override;
    QString GetPointDirText(int point, int direction, int textKind) override;
    bool GetChannelInfo(int channel, TNaprInfo &info) override;
    bool GetPointDirInfo(int point, int direction, TNaprInfo &info) override;
    int GetChannelIndex(int point, int direction) override;

    // Appended operations.
    // A new method file from the template (or none); 0 when one was created.
    virtual std::uint8_t NewMetodik(const QString &templateFile);
    virtual int GetPointCount();
    virtual int GetMaxDirCount();
    virtual bool Reserved123();
    virtual void RefreshState();
    virtual bool ChannelToPointDir(int channel, int &point, int &direction);

    // A new dated file name in this folder: "3" (from 2000) or "2", year, month and day of
    // today, then the first free suffix of "", "0".."9", "A".."Z". Empty when all 37 are taken:
    // an existing file is never handed out again.
    QString MakeDatedFileName(const QString &extension);
    // The same for a given date (tests and importers).
    QString MakeDatedFileNameFor(const QString &extension, const QDate &date);

    QString DescriptionFile() const;
    // The entry GetChannelInfo copies out, in place: null where it answers false. Valid until the
    // unit's channel table changes (its naming table reloads); for loops that only look.
    const TNaprInfo *ChannelInfoAt(int channel);
    // The channels 1..channels that ChannelInfoAt gives as directions of that point (0: bound to
    // no point), in channel order, as (channel, direction); null while a naming table answers
    // (ask ChannelInfoAt then). Valid until the next call.
    using TPointChannels = std::vector<std::pair<int, int>>;
    const TPointChannels *ChannelsOfPoint(int point, int channels);
    // Whether GetPointDirInfo(point, -1) answers a point, without making its texts.
    bool IsListedPoint(int point);

    TPspDBLevel *Passport = nullptr;
    std::int32_t PspPointCount = 0;
    TDateTime DateLastRem = 0;
    QString NamesFile;
    TNameSetDBLevel *NameSet = nullptr;

private:
    TNaprInfo DefaultChannelInfo(int channel);

    std::vector<TNaprInfo> channelInfos_;  // default channel descriptions by channel number
    std::vector<TPointChannels> pointChannels_;  // ChannelsOfPoint by point, for pointChannelsOf_ channels
    int pointChannelsOf_ = -1;
};

// A measurement file of a machine unit that could not be read while its unit loaded, and why:
// noted as every level left out of the tree is (NoteSkippedLevel), so the user is told of it in
// the one notice of the load. The files themselves are left as they are.
void NoteUnreadableMeasurement(const QString &path, const QString &reason);
// Tells the user of the files noted since the last notice, if any, and forgets them.
void ShowUnreadableMeasurements();

// The measurement level of a measurement file just written in the unit's folder, added under the
// unit (whose state is refreshed); none, with the reason in the program log, when the file cannot
// be read as a measurement or the level cannot be added. The file stays as it is either way.
TZamerDBLevel *AddNewZamerLevel(TAgregatDBLevel *agregat, const QString &fileName);
