#include "archive/ArchiveFiles.h"

#include "archive/ArchiveGlobals.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ProgLevels.h"
#include "archive/PspGroups.h"
#include "core/Log.h"
#include "platform/BinaryIO.h"
#include "platform/IniFile.h"
#include "platform/PathNoCase.h"
#include "platform/TextCodec.h"
#include "core/ResText.h"
#include "core/Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <spdlog/logger.h>

namespace {

const QString kPspSignature = QStringLiteral("PSP\\");

QByteArray ReadHeader(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EFailOpenFile(LoadResText(119));
    return f.read(TPspDBLevel::HeaderSize);
}

QString ItemText(const QByteArray &item)
{
    const int z = int(item.indexOf('\0'));
    return AnsiToString(z >= 0 ? item.left(z) : item).trimmed();
}

// How many entries of a naming table to read: its [Title] Count, but never past the last entry
// section the file holds nor more than the sections it has, so a count larger than the file
// (up to 2147483647) costs no more than the file itself. Entries missing inside that range
// read as the defaults, as before.
int EntriesToRead(const TIniFile &ini, const QString &path)
{
    const int declared = ini.ReadInteger(QStringLiteral("Title"), QStringLiteral("Count"), 0);
    if (declared < 1)
        return 0;
    const QStringList sections = ini.ReadSections();
    int last = 0;
    for (const QString &name : sections) {
        // Section k is looked up by the decimal text of k: no sign, no leading zero.
        if (name.isEmpty() || name.size() > 10 || name.front() == u'0')
            continue;
        if (!std::all_of(name.begin(), name.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            continue;
        bool ok = false;
        const int k = name.toInt(&ok);
        if (ok && k <= declared)
            last = std::max(last, k);
    }
    const int n = int(std::min<qsizetype>(last, sections.size()));
    if (n < declared)
        ProgramLog().warn("naming table {}: Count {} but entries present up to {}; {} read", path.toStdString(), declared, last, n);
    return n;
}

}  // namespace

// ---------------------------------------------------------------- TPspDBLevel

TPspDBLevel::TPspDBLevel(TDBLevel *parent, const QString &path) : TFileDBLevel(parent, path, QString())
{
    const QByteArray header = ReadHeader(DiskPath);
    Level = 2;
    Kind = 1;
    Caps = 0;
    Tag = QStringLiteral("PSP");
    Editable = false;
    GroupFlag = false;
    GroupIndex = 0;
    IsIniPsp = header.left(4) != QByteArrayLiteral("PSP\\");
    if (!IsIniPsp) {
        Name = AnsiFromField(header.constData() + 60, std::min<int>(20, std::max<int>(0, int(header.size()) - 60))).trimmed().left(MaxNameLength);
        QByteArray points = ReadParam(20);
        if (points.isEmpty())
            points = ReadParam(23);
        PointCount = points.isEmpty() ? 0 : std::uint8_t(points[0]);
        if (TProgDBLevel *root = dynamic_cast<TProgDBLevel *>(parent)) {
            for (int program : ProgramsOf(ProgSet)) {
                bool flag = false, editable = false;
                if (root->GetGroupFlags(program, Path, flag, editable)) {
                    GroupFlag = flag;
                    Editable = editable;
                    break;
                }
            }
        }
    } else {
        TIniFile ini(DiskPath);
        if (!QFileInfo::exists(DiskPath))
            throw EFailOpenFile(LoadResText(119));
        const QString section = QStringLiteral("ПараметрыКонструкции");
        const QString n = ini.ReadString(section, QStringLiteral("Наименование"), QString()).left(80);
        const QString m = ini.ReadString(section, QStringLiteral("Марка"), QString()).left(80);
        Name = (n + u' ' + m).left(MaxNameLength);
        // The measuring points of a machine drive the loops that build its measurements' points and
        // channels: bounded as the binary form's one-byte count is.
        const int points = ini.ReadInteger(section, QStringLiteral("КоличествоТочекЗамера"), 0);
        PointCount = std::clamp(points, 0, 255);
        if (PointCount != points)
            ProgramLog().warn("passport {}: point count {} taken as {}", DiskPath.toStdString(), points, PointCount);
        GroupFlag = true;
        const int program = LowestProgram(ProgSet);
        if (program > 0 && MainIni) {
            TIniFile programIni(IniDir + ProgramList[program].IniFile);
            const QString fileCode = GetFileName().left(2);
            for (const TGroupLine &line : ReadGroupLines(programIni)) {
                TGroupEntry e;
                if (!ParseGroupEntry(line.Text, e))
                    continue;
                if (e.Code.right(2) != fileCode)
                    continue;
                GroupIndex = line.Number;
                if (e.HasSecondComma) {
                    const QChar digit = e.Number.isEmpty() ? QChar(u'0') : e.Number.back();
                    const int bits = digit.isDigit() ? digit.digitValue() : 0;
                    Editable = !(bits & 1);
                    GroupFlag = (bits & 2) != 0;
                }
                break;
            }
        }
    }
}

int TPspDBLevel::GetMaxLength(int textKind) { return textKind == 3 ? 55 : TFileDBLevel::GetMaxLength(textKind); }

bool TPspDBLevel::HasGroup(const QString &code)
{
    const int slash = int(Path.lastIndexOf(u'/'));
    return Path.mid(slash + 1, 2) == code;
}

int TPspDBLevel::GetPointCount() { return PointCount; }

QByteArray TPspDBLevel::ReadParam(int item)
{
    if (IsIniPsp || item < 0 || item > 255)
        return QByteArray();
    QFile f(DiskPath);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    if (!f.seek(HeaderSize + 3 * item))
        return QByteArray();
    const QByteArray entry = f.read(3);
    if (entry.size() != 3)
        return QByteArray();
    TByteReader r(entry);
    const int offset = r.U16();
    const int length = r.U8();
    if (offset == 0 || length == 0)
        return QByteArray();
    if (!f.seek(offset))
        return QByteArray();
    const QByteArray bytes = f.read(length);
    return bytes.size() == length ? bytes : QByteArray();
}

bool TPspDBLevel::GetTechParamLines(TTechParamLines &lines)
{
    lines.Clear();
    int made = 0;
    if (IsIniPsp) {
        TIniFile ini(DiskPath);
        for (int i = 1; i <= 50; ++i) {
            const QString v = ini.ReadString(QStringLiteral("ТехнологическиеПараметры"), QStringLiteral("Параметр%1Наименование").arg(i), QString());
            if (v.isEmpty())
                break;
            lines.Lines[i - 1] = (v + QStringLiteral("=000000")).left(255);
            ++made;
        }
    } else {
        for (int i = 1; i <= 50; ++i) {
            const QByteArray item = ReadParam(69 + i);
            if (item.isEmpty())
                break;
            lines.Lines[i - 1] = ItemText(item).left(255);
            ++made;
        }
    }
    return made > 0;
}

bool TPspDBLevel::DrawPicture(QImage &image)
{
    if (IsIniPsp) {
        TIniFile ini(DiskPath);
        const QString file = FindPathNoCase(FromStoredPath(ini.ReadString(QStringLiteral("Картинка"), QStringLiteral("ФайлКартинки"), QString())));
        // Only a plain file: a device or a pipe named here could block the program.
        if (file.isEmpty() || !QFileInfo(file).isFile())
            return false;
        QImage picture(file);
        if (picture.isNull())
            return false;
        const bool stretch = ini.ReadInteger(QStringLiteral("Картинка"), QStringLiteral("Автоформат"), 1) == 1;
        const bool centre = ini.ReadInteger(QStringLiteral("Картинка"), QStringLiteral("Центр"), 1) == 1;
        if (image.isNull() || !stretch) {
            image = picture;
            return true;
        }
        QImage canvas(image.size(), QImage::Format_RGB32);
        canvas.fill(Qt::white);
        QPainter p(&canvas);
        const QImage scaled = picture.scaled(canvas.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QPoint at = centre ? QPoint((canvas.width() - scaled.width()) / 2, (canvas.height() - scaled.height()) / 2) : QPoint(0, 0);
        p.drawImage(at, scaled);
        image = canvas;
        return true;
    }
    QFile f(DiskPath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray kind = ReadParam(255);
    if (!kind.isEmpty() && std::uint8_t(kind[0]) == 3) {
        // Element pictures are not among our resources: the background alone.
        image = QImage(400, 140, QImage::Format_RGB32);
        image.fill(QColor(240, 240, 240));
        return true;
    }
    const QByteArray header = f.read(HeaderSize);
    if (header.size() < HeaderSize)
        return false;
    TByteReader hr(header);
    hr.Seek(98);
    const int offset = hr.U16();
    // Offset 0 points into the header: the passport has no picture.
    if (offset == 0 || !f.seek(offset))
        return false;
    QByteArray bits = f.read(20008);
    bits.resize(20008, '\0');
    static const QRgb palette[16] = {qRgb(0, 0, 0),       qRgb(0, 0, 128),     qRgb(0, 255, 0),     qRgb(0, 255, 255),
                                     qRgb(255, 0, 0),     qRgb(128, 0, 128),   qRgb(128, 128, 0),   qRgb(192, 192, 192),
                                     qRgb(128, 128, 128), qRgb(0, 0, 255),     qRgb(192, 192, 192), qRgb(192, 192, 192),
                                     qRgb(0, 0, 128),     qRgb(255, 0, 255),   qRgb(255, 255, 0),   qRgb(255, 255, 255)};
    image = QImage(400, 100, QImage::Format_RGB32);
    const auto *b = reinterpret_cast<const std::uint8_t *>(bits.constData());
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 50; ++c)
            for (int bit = 0; bit < 8; ++bit) {
                const int mask = 128 >> bit;
                auto plane = [&](int base) { return (b[base + 200 * r + c] & mask) ? 1 : 0; };
                const int index = 8 * plane(4) + 4 * plane(54) + 2 * plane(104) + plane(154);
                image.setPixel(8 * c + bit, r, palette[index]);
            }
    return true;
}

// ---------------------------------------------------------------- TNameSetDBLevel

TNameSetDBLevel::TNameSetDBLevel(TDBLevel *parent, const QString &path) : TFileDBLevel(parent, path, QString())
{
    if (!QFileInfo::exists(DiskPath))
        throw EFailOpenFile(LoadResText(149));
    TIniFile ini(DiskPath);
    const QString name = ini.ReadString(QStringLiteral("Title"), QStringLiteral("Name"), QString());
    if (name.isEmpty())
        throw EFailOpenFile(LoadResText(150));
    Name = name.left(MaxNameLength);
    Level = 2;
    Kind = 2;
    Caps = 0;
    Tag = QStringLiteral("NSET");
}

void TNameSetDBLevel::LoadNames()
{
    if (Loaded)
        return;
    Loaded = true;
    Entries.clear();
    EntryCount = NamePointCount = MaxDirNo = 0;
    try {
        TIniFile ini(DiskPath);
        const int n = EntriesToRead(ini, DiskPath);
        int points = 0, nodes = 0, dirs = 0;
        for (int k = 1; k <= n; ++k) {
            const QString s = QString::number(k);
            TNaprInfo e;
            e.FullName = ini.ReadString(s, QStringLiteral("FullName"), QString()).left(60);
            e.ShortName = ini.ReadString(s, QStringLiteral("ShortName"), QString()).left(6);
            e.IsPoint = ini.ReadInteger(s, QStringLiteral("Point"), 1) == 1;
            if (e.IsPoint) {
                e.PointNo = ++points;
                e.DirNo = -1;
                dirs = 0;
            } else if (ini.ReadInteger(s, QStringLiteral("Node"), 1) == 1) {
                e.PointNo = 0;
                e.DirNo = ++nodes;
            } else {
                e.PointNo = points;
                e.DirNo = ++dirs;
            }
            if (!e.IsPoint)
                MaxDirNo = std::max<std::int32_t>(MaxDirNo, e.DirNo);
            Entries.push_back(e);
        }
        NamePointCount = points;
    } catch (...) {
        LogCaught("TNameSetDBLevel::LoadNames");
    }
    EntryCount = std::int32_t(Entries.size());
}

int TNameSetDBLevel::GetChannelCount()
{
    LoadNames();
    return EntryCount;
}

int TNameSetDBLevel::GetPointCount()
{
    LoadNames();
    return NamePointCount;
}

int TNameSetDBLevel::GetMaxDirCount()
{
    LoadNames();
    return MaxDirNo;
}

QString TNameSetDBLevel::GetChannelText(int channel, int textKind)
{
    LoadNames();
    if (channel < 1 || channel > EntryCount)
        return QString();
    const TNaprInfo &e = Entries[channel - 1];
    return (textKind == 0 || textKind == 9 || textKind == 11 || textKind == 13) ? e.FullName : e.ShortName;
}

bool TNameSetDBLevel::ChannelToPointDir(int channel, int &point, int &direction)
{
    LoadNames();
    if (channel < 1 || channel > EntryCount)
        return false;
    point = Entries[channel - 1].PointNo;
    direction = Entries[channel - 1].DirNo;
    return true;
}

int TNameSetDBLevel::GetChannelIndex(int point, int direction)
{
    LoadNames();
    for (int k = 0; k < EntryCount; ++k)
        if (Entries[k].PointNo == point && Entries[k].DirNo == direction)
            return k + 1;
    return 0;
}

QString TNameSetDBLevel::GetPointDirText(int point, int direction, int textKind)
{
    const int k = GetChannelIndex(point, direction);
    if (k == 0)
        return QString();
    const TNaprInfo &e = Entries[k - 1];
    switch (textKind) {
    case 0: case 9: case 11: return e.FullName;
    case 1: case 10: case 12: return e.ShortName;
    case 13: return direction < 0 ? QString() : GetPointDirText(point, -1, 9) + u' ' + e.FullName;
    case 14: return direction < 0 ? QString() : GetPointDirText(point, -1, 10) + e.ShortName;
    default: return QString();
    }
}

bool TNameSetDBLevel::GetChannelInfo(int channel, TNaprInfo &info)
{
    LoadNames();
    if (channel < 1 || channel > EntryCount)
        return false;
    info = Entries[channel - 1];
    return true;
}

bool TNameSetDBLevel::GetPointDirInfo(int point, int direction, TNaprInfo &info)
{
    const int k = GetChannelIndex(point, direction);
    return k != 0 && GetChannelInfo(k, info);
}

// ---------------------------------------------------------------- TMetodikDBLevel

QString TMetodikDBLevel::ReadMetodikName(const QString &path)
{
    TIniFile ini(path);
    return ini.ReadString(QStringLiteral("ОписаниеМетодики"), QStringLiteral("Наименование"), QStringLiteral("Странная методика"));
}

TMetodikDBLevel::TMetodikDBLevel(TDBLevel *parent, const QString &path) : TFileDBLevel(parent, path, QString())
{
    QFile f(DiskPath);
    if (!f.open(QIODevice::ReadOnly))
        throw EFailOpenFile(QStringLiteral("Ops !"));
    f.close();
    Name = ReadMetodikName(DiskPath).left(MaxNameLength);
    Level = 8;
    Kind = 5;
    Caps = 13;
    Tag = QStringLiteral("MTD");
}

QString TMetodikDBLevel::GetText(int textKind)
{
    if (textKind == 1)
        return LoadResText(178);
    if (textKind == 3)
        return LoadResText(179);
    return TFileDBLevel::GetText(textKind);
}

bool TMetodikDBLevel::EditName()
{
    if (!ArchiveEntries.EditMetodik)
        return true;
    try {
        TDBLevel *agregat = GetAncestor(7);
        // The method editor opens the machine's passport: it gets the passport file's path.
        auto *unit = dynamic_cast<TAgregatDBLevel *>(agregat);
        const QString psp = unit && unit->Passport ? unit->Passport->DiskPath : QString();
        if (ArchiveEntries.EditMetodik(agregat, DiskPath, DiskPath, psp) != 0)
            return true;
        const QString name = ReadMetodikName(DiskPath);
        if (Parent && Parent->FindClash(this, name, QString()) != 0)
            return true;
        SetName(name);
        return false;
    } catch (...) {
        LogCaught("TMetodikDBLevel::EditName");
        return true;
    }
}

void TMetodikDBLevel::BuildMenu()
{
    TFileDBLevel::BuildMenu();
    if (!MenuManager)
        return;
    if (ArchiveEntries.EditMetodik)
        MenuManager->ShowCommand(7, LoadResText(180));
    MenuManager->ShowCommand(46, LoadResText(181));
    if (ArchiveEntries.EditMetodik)
        MenuManager->ShowCommand(29, LoadResText(182));
}

std::uint8_t TMetodikDBLevel::ExecCommand(int &command)
{
    const std::uint8_t base = TFileDBLevel::ExecCommand(command);
    if (command == 7)
        return EditName() ? 0 : 1;
    if (command == 29) {
        auto *agregat = dynamic_cast<TAgregatDBLevel *>(GetAncestor(7));
        return (agregat && agregat->NewMetodik(DiskPath) == 0) ? 1 : 0;
    }
    return base;
}
