#pragma once
// Archive files shown as file levels: machine passports and channel naming tables (in the
// root's "PSP" folder) and diagnostic methods (".MTD" in a machine unit's folder).
#include "archive/PathLevels.h"

#include <QByteArray>
#include <QImage>
#include <vector>

class TPspDBLevel : public TFileDBLevel {
public:
    // Reads the passport's header; EFailOpenFile "Нет паспорта" when it cannot be read.
    TPspDBLevel(TDBLevel *parent, const QString &path);

    int GetMaxLength(int textKind) override;
    bool GetTechParamLines(TTechParamLines &lines) override;

    // Appended operations.
    // The group code is the two characters after the last path separator.
    virtual bool HasGroup(const QString &code);
    virtual int GetPointCount();
    // Item bytes of a binary passport (at most 255); empty when absent, short or unreadable.
    virtual QByteArray ReadParam(int item);
    // Draws the passport's scheme picture; false when there is nothing to draw.
    virtual bool DrawPicture(QImage &image);

    static constexpr int HeaderSize = 100;
    bool IsIniPsp = false;
    std::int32_t PointCount = 0;
    std::int32_t GroupIndex = 0;
};

class TNameSetDBLevel : public TFileDBLevel {
public:
    // Reads [Title] Name; EFailOpenFile for a missing file or an empty name.
    TNameSetDBLevel(TDBLevel *parent, const QString &path);

    int GetChannelCount() override;
    QString GetChannelText(int channel, int textKind) override;
    int GetChannelIndex(int point, int direction) override;
    QString GetPointDirText(int point, int direction, int textKind) override;
    bool GetChannelInfo(int channel, TNaprInfo &info) override;
    bool GetPointDirInfo(int point, int direction, TNaprInfo &info) override;

    // Appended operations.
    virtual int GetPointCount();
    virtual int GetMaxDirCount();
    virtual bool ChannelToPointDir(int channel, int &point, int &direction);

    // Reads the entries once.
    void LoadNames();

    std::int32_t EntryCount = 0;
    std::int32_t NamePointCount = 0;
    std::int32_t MaxDirNo = 0;
    std::vector<TNaprInfo> Entries;
    bool Loaded = false;
};

class TMetodikDBLevel : public TFileDBLevel {
public:
    TMetodikDBLevel(TDBLevel *parent, const QString &path);

    QString GetText(int textKind) override;
    bool EditName() override;
    void BuildMenu() override;
    std::uint8_t ExecCommand(int &command) override;

    // The method's name as its file gives it.
    static QString ReadMetodikName(const QString &path);
};
