/*
 * Gives the archive tree its file-backed levels: passports, channel naming tables and diagnostic
 * methods. Each constructor opens or checks its file at once and throws EFailOpenFile when it
 * cannot be used. A passport keeps its name, point count and group data, and goes back to the file
 * for item bytes, parameter lines and the picture. A naming table puts off its entries until the
 * first query, then answers every lookup from that one list. A method takes its name from its file
 * and hands editing to a hook in ArchiveEntries, reading the name again afterwards.
 */
#include "archive/ArchiveFiles.h"

#include "archive/ArchiveGlobals.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ProgLevels.h"
#include "NewPsp/PspFile.h"
#include "NewPsp/PspGroups.h"
#include "NewPsp/PspPicture.h"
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
        // Ten digits can still exceed an int: 2147483647 converts, 2147483648 clears ok and the
        // section is passed over.
        const int k = name.toInt(&ok);
        if (ok && k <= declared)
            last = std::max(last, k);
    }
    // Both bounds apply. With Count 1000 and the sections Title, 1, 2 and 500, last is 500 but
    // there are 4 sections, so n is 4 and entry 500 is not read.
    const int n = int(std::min<qsizetype>(last, sections.size()));
    if (n < declared)
        ProgramLog().warn("naming table {}: Count {} but entries present up to {}; {} read", path.toStdString(), declared, last, n);
    return n;
}

}  // namespace

// ---------------------------------------------------------------- TPspDBLevel

TPspDBLevel::TPspDBLevel(TDBLevel *parent, const QString &path) : TFileDBLevel(parent, path, QString())
{
    // The first four bytes decide between the binary and the INI form. The inner scope closes the
    // file before the loaders below open it again by path.
    QByteArray head;
    {
        QFile f(DiskPath());
        if (!f.open(QIODevice::ReadOnly))
            throw EFailOpenFile(LoadResText(119));
        head = f.read(4);
    }
    Level = 2;
    Kind = 1;
    Caps = 0;
    Tag = QStringLiteral("PSP");
    Editable = false;
    GroupFlag = false;
    GroupIndex = 0;
    IsIniPsp = !psp::IsBinaryPassport(head);
    if (!IsIniPsp) {
        QString why;
        const std::optional<psp::TPspFile> file = psp::TPspFile::Load(DiskPath(), &why);
        if (!file) {
            ProgramLog().warn("passport {} refused: {}", DiskPath().toStdString(), why.toStdString());
            throw EFailOpenFile(LoadResText(99011) + QStringLiteral(": ") + why);
        }
        Name = file->HeaderName().trimmed().left(MaxNameLength);
        PointCount = file->PointCount();
        // Group flags are looked up only for a passport directly under the program root. The first
        // program that knows this path decides both flags; if none does, both stay false.
        if (TProgDBLevel *root = dynamic_cast<TProgDBLevel *>(parent)) {
            for (int program : ProgramsOf(ProgSet)) {
                bool flag = false, editable = false;
                if (root->GetGroupFlags(program, Path(), flag, editable)) {
                    GroupFlag = flag;
                    Editable = editable;
                    break;
                }
            }
        }
    } else {
        psp::TPspIniForm form;
        if (!psp::ReadPspIniForm(DiskPath(), form))
            throw EFailOpenFile(LoadResText(99011) + QStringLiteral(": ") + psp::PspFileDamage(DiskPath()));
        Name = form.Name.left(MaxNameLength);
        PointCount = form.PointCount;
        // An INI passport starts with GroupFlag true and Editable false. The first group line
        // whose code ends in the file name's first two characters sets GroupIndex, and changes the
        // two flags only if it has a second comma.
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
                    // The last digit of Number carries two flags: bit 0 forbids editing, bit 1
                    // sets GroupFlag. A number ending in 3 gives Editable false and GroupFlag
                    // true, one ending in 0 the reverse. An empty number or a last character that
                    // is no digit counts as 0.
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
    // Without a slash lastIndexOf gives -1, so the first two characters of the whole path are
    // compared. The comparison is case-sensitive.
    const int slash = int(Path().lastIndexOf(u'/'));
    return Path().mid(slash + 1, 2) == code;
}

int TPspDBLevel::GetPointCount() { return PointCount; }

QByteArray TPspDBLevel::ReadParam(int item)
{
    return IsIniPsp ? QByteArray() : psp::ReadPspFileItem(DiskPath(), item);
}

// Reads the file anew at each call. The lines are cleared first, so false leaves them empty,
// whether the file could not be loaded or has no parameter lines.
bool TPspDBLevel::GetTechParamLines(TTechParamLines &lines)
{
    lines.Clear();
    QStringList texts;
    if (IsIniPsp) {
        psp::TPspIniForm form;
        if (psp::ReadPspIniForm(DiskPath(), form))
            texts = form.TechParamLines;
    } else if (const std::optional<psp::TPspFile> file = psp::TPspFile::Load(DiskPath())) {
        texts = file->TechParamLines();
    }
    // At most 50 lines are handed over, each trimmed and then cut to 255 characters. A line left
    // blank by trimming still counts, so true does not promise visible text.
    const int made = int(std::min<qsizetype>(texts.size(), 50));
    for (int i = 0; i < made; ++i)
        lines.Lines[i] = texts[i].trimmed().left(255);
    return made > 0;
}

// For an INI passport the incoming image is also an input: with AutoFormat set, its size is the
// canvas to fill. A binary passport replaces the image whatever size it had. Where false is
// returned, the image stays as it came.
bool TPspDBLevel::DrawPicture(QImage &image)
{
    if (IsIniPsp) {
        psp::TPspIniForm form;
        if (!psp::ReadPspIniForm(DiskPath(), form))
            return false;
        const QString file = FindPathNoCase(FromStoredPath(form.PictureFile));
        // Only a plain file: a device or a pipe named here could block the program.
        if (file.isEmpty() || !QFileInfo(file).isFile())
            return false;
        QImage picture(file);
        if (picture.isNull())
            return false;
        // With no canvas size to fit into, or with AutoFormat off, the caller gets the picture at
        // its own size.
        if (image.isNull() || !form.AutoFormat) {
            image = picture;
            return true;
        }
        QImage canvas(image.size(), QImage::Format_RGB32);
        canvas.fill(Qt::white);
        QPainter p(&canvas);
        // The proportions are kept and the rest of the canvas stays white. A 100 x 100 picture on
        // a 400 x 200 canvas becomes 200 x 200 and, with Centre set, is drawn at (100, 0).
        const QImage scaled = picture.scaled(canvas.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QPoint at = form.Centre ? QPoint((canvas.width() - scaled.width()) / 2, (canvas.height() - scaled.height()) / 2) : QPoint(0, 0);
        p.drawImage(at, scaled);
        image = canvas;
        return true;
    }
    const std::optional<psp::TPspFile> file = psp::TPspFile::Load(DiskPath());
    if (!file)
        return false;
    const QByteArray kind = file->Item(255);
    if (!kind.isEmpty() && std::uint8_t(kind[0]) == 3) {
        // Element pictures are not among our resources: the background alone.
        image = QImage(400, 140, QImage::Format_RGB32);
        image.fill(QColor(240, 240, 240));
        return true;
    }
    // Offset 0 points into the header: the passport has no picture.
    const QByteArray block = file->Picture();
    if (block.isEmpty())
        return false;
    image = psp::UnpackSchemePicture(block);
    return true;
}

// ---------------------------------------------------------------- TNameSetDBLevel

TNameSetDBLevel::TNameSetDBLevel(TDBLevel *parent, const QString &path) : TFileDBLevel(parent, path, QString())
{
    // Tested apart from the name, so that a missing file and a table without a name get different
    // messages.
    if (!QFileInfo::exists(DiskPath()))
        throw EFailOpenFile(LoadResText(149));
    TIniFile ini(DiskPath());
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
    // Set before the reading starts, so a failed read is not tried again. The entries gathered
    // before an exception stay usable, but NamePointCount then remains 0 because it is stored
    // after the loop.
    Loaded = true;
    Entries.clear();
    EntryCount = NamePointCount = MaxDirNo = 0;
    try {
        TIniFile ini(DiskPath());
        const int n = EntriesToRead(ini, DiskPath());
        int points = 0, nodes = 0, dirs = 0;
        for (int k = 1; k <= n; ++k) {
            const QString s = QString::number(k);
            TNaprInfo e;
            e.FullName = ini.ReadString(s, QStringLiteral("FullName"), QString()).left(60);
            e.ShortName = ini.ReadString(s, QStringLiteral("ShortName"), QString()).left(6);
            e.IsPoint = ini.ReadInteger(s, QStringLiteral("Point"), 1) == 1;
            // A point restarts the direction count, a direction belongs to the latest point, and a
            // node has point 0 and a count of its own. The order point, direction, direction,
            // node, direction, point gives (1,-1), (1,1), (1,2), (0,1), (1,3), (2,-1). An entry
            // with neither key reads as a point, since Point defaults to 1.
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
            // Node numbers count here too: five nodes and points of three directions give 5.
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
    // Any kind outside these four gets the short name, whereas GetPointDirText returns an empty
    // string for kinds it does not list.
    return (textKind == 0 || textKind == 9 || textKind == 11 || textKind == 13) ? e.FullName : e.ShortName;
}

// Point entries give direction -1 and nodes give point 0. On false neither output is written.
bool TNameSetDBLevel::ChannelToPointDir(int channel, int &point, int &direction)
{
    LoadNames();
    if (channel < 1 || channel > EntryCount)
        return false;
    point = Entries[channel - 1].PointNo;
    direction = Entries[channel - 1].DirNo;
    return true;
}

// Searches in file order, so the lowest channel wins if a pair occurs twice. Direction -1 asks for
// the point itself; 0 can mean "not found" because channels start at 1.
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
    // Kinds 13 and 14 put the point's name before the direction's, with a space for full names and
    // none for short ones. The inner call passes direction -1 and kind 9 or 10, which are plain
    // cases, so the recursion goes one step deep.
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
    // The default lets a file without this key still become a level with a name.
    return ini.ReadString(QStringLiteral("ОписаниеМетодики"), QStringLiteral("Наименование"), QStringLiteral("Странная методика"));
}

TMetodikDBLevel::TMetodikDBLevel(TDBLevel *parent, const QString &path) : TFileDBLevel(parent, path, QString())
{
    // Opened just to test that the file can be read; the name comes through ReadMetodikName after
    // f is closed.
    QFile f(DiskPath());
    if (!f.open(QIODevice::ReadOnly))
        throw EFailOpenFile(QStringLiteral("Ops !"));
    f.close();
    Name = ReadMetodikName(DiskPath()).left(MaxNameLength);
    Level = 8;
    Kind = 5;
    Caps = 13;
    Tag = QStringLiteral("MTD");
}

QString TMetodikDBLevel::GetText(int textKind)
{
    if (textKind == 1)
        return LoadResText(178);
    // Kind 3 is the question TDBLevel::AskDeleteChild shows before it deletes a level.
    if (textKind == 3)
        return LoadResText(179);
    return TFileDBLevel::GetText(textKind);
}

// True means that nothing was changed here, false that a new name was taken over; ExecCommand
// turns this into 0 or 1.
bool TMetodikDBLevel::EditName()
{
    if (!ArchiveEntries.EditMetodik)
        return true;
    try {
        TDBLevel *agregat = GetAncestor(7);
        // The method editor opens the machine's passport: it gets the passport file's path.
        auto *unit = dynamic_cast<TAgregatDBLevel *>(agregat);
        const QString psp = unit && unit->Passport ? unit->Passport->DiskPath() : QString();
        if (ArchiveEntries.EditMetodik(agregat, DiskPath(), DiskPath(), psp) != 0)
            return true;
        // The hook receives the file's path and not this level, so the name has to be read back.
        // If the parent reports a clash, the level keeps its present name.
        const QString name = ReadMetodikName(DiskPath());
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
    // Commands 7 and 29 are offered only with the editor hook installed; without it EditName,
    // which serves command 7, does nothing.
    if (ArchiveEntries.EditMetodik)
        MenuManager->ShowCommand(7, LoadResText(180));
    MenuManager->ShowCommand(46, LoadResText(181));
    if (ArchiveEntries.EditMetodik)
        MenuManager->ShowCommand(29, LoadResText(182));
}

std::uint8_t TMetodikDBLevel::ExecCommand(int &command)
{
    // The base runs first for every command and gets it by reference, so the tests below see
    // whatever value it leaves there. Its result counts only for commands not handled here.
    const std::uint8_t base = TFileDBLevel::ExecCommand(command);
    if (command == 7)
        return EditName() ? 0 : 1;
    if (command == 29) {
        auto *agregat = dynamic_cast<TAgregatDBLevel *>(GetAncestor(7));
        return (agregat && agregat->NewMetodik(DiskPath()) == 0) ? 1 : 0;
    }
    return base;
}
