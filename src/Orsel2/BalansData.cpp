/*
 * Builds the balancing model from a tree level and carries it to and from the files of the machine
 * unit's folder. The constructor finds the unit, reads the calculation or the protocol, then lists
 * the measurements that fit the protocol; when no unit is found Machine stays null and the methods
 * that work on the tree do nothing. Header, Rotors and Raschet are the shared state: a protocol is
 * read into and written from Header and Rotors, a saved calculation takes Rotors with it, and the
 * selection methods compare a calculation's flags with those in Header. A save writes the file
 * first and touches the tree after it.
 */
#include "Orsel2/BalansData.h"

#include "Orsel2/BalansFiles.h"
#include "Orsel2/BalansLevels.h"
#include "archive/AgregatLevel.h"
#include "archive/PathLevels.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "platform/DialogSeam.h"
#include "platform/PathNoCase.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <limits>
#include <spdlog/logger.h>

using namespace balans;

TBalansData *BalansData = nullptr;

int GetRaschetLoadFailed() { return BalansData ? BalansData->RaschetLoadFailed : -1; }

TBalansData::TBalansData(TDBLevel *level)
{
    ClearProtokol();
    if (auto *agregat = dynamic_cast<TAgregatDBLevel *>(level)) {
        Machine = agregat;
    } else if (auto *protokol = dynamic_cast<TProtokolDBLevel *>(level)) {
        Machine = dynamic_cast<TAgregatDBLevel *>(protokol->GetAncestor(7));
        // Twelve characters hold the whole name: the nine of "protokol." and the three digits.
        ProtokolFile = QFileInfo(protokol->DiskPath()).fileName().left(12);
    } else if (auto *raschet = dynamic_cast<TRaschetDBLevel *>(level)) {
        Machine = dynamic_cast<TAgregatDBLevel *>(raschet->GetAncestor(7));
        RaschetFile = QFileInfo(raschet->DiskPath()).fileName();
    }
    // MachineDir and the names stay empty here. RaschetLoadFailed is set only when a calculation
    // was asked for, so a null level or one of another type ends with 0.
    if (!Machine) {
        ProgramLog().warn("balancing: the level has no machine unit above it");
        RaschetLoadFailed = RaschetFile.isEmpty() ? 0 : 1;
        return;
    }
    MachineDir = Machine->DiskPath() + QLatin1Char('/');
    StationName = Machine->GetLevelText(2).left(60);
    MachineName = Machine->GetLevelText(7).left(60);
    ShopName = Machine->GetLevelText(3).left(60);
    if (!RaschetFile.isEmpty()) {
        // The model's own calculation brings the rotor data it was made with.
        if (ReadRaschet(MachinePath(RaschetFile), Raschet) == rrOk)
            Rotors = Raschet.Rotors;
        else
            RaschetLoadFailed = 1;
    }
    if (!ProtokolFile.isEmpty())
        ReadProtokol();
    // Has to follow ReadProtokol, because the list is filtered by the point and direction flags in
    // Header. Without a protocol it returns at once and Zamers stays empty.
    BuildZamerList();
}

TBalansData::~TBalansData() = default;

QString TBalansData::MachinePath(const QString &fileName) const
{
    return FileInNoCase(Folder(), fileName);
}

QString TBalansData::Folder() const
{
    // Takes off the slash the constructor appended; an empty MachineDir comes back empty.
    return MachineDir.endsWith(QLatin1Char('/')) ? MachineDir.chopped(1) : MachineDir;
}

void TBalansData::BuildZamerList()
{
    if (ProtokolFile.isEmpty() || !Machine)
        return;
    Zamers.clear();
    // An exception while the children load or are examined is logged and goes no further; the
    // entries added before it stay in the list.
    try {
        Machine->EnsureChildren();
        for (int i = 0; Machine->Children && i < Machine->Children->Count(); ++i) {
            auto *z = dynamic_cast<TZamerDBLevel *>(Machine->Children->Objects(i));
            if (z && ZamerHasDirections(z))
                Zamers.push_back({z->GetLevelText(8), z});
        }
    } catch (...) {
        LogCaught("TBalansData::BuildZamerList");
    }
}

// One used point and direction without a signal is enough to refuse the measurement. With points 1
// and 2 used, each in directions 1 and 3, four lookups must succeed. A header with no used points
// asks for nothing, so any non-null measurement passes.
bool TBalansData::ZamerHasDirections(TZamerDBLevel *zamer) const
{
    if (!zamer)
        return false;
    for (int p = 1; p <= MaxPoints; ++p) {
        if (!Header.PointUsed[p - 1])
            continue;
        for (int d = 1; d <= Directions; ++d) {
            if (!Header.DirFlags[p - 1][d - 1])
                continue;
            TNaprPreobrDBLevel *napr = zamer->FindNapr(p, d);
            if (!napr || !napr->HasSignal)
                return false;
        }
    }
    return true;
}

// Compares names exactly, letter case included. When two measurements share a display name, the
// first in the order of the machine's children is returned.
TZamerDBLevel *TBalansData::FindZamer(const QString &name) const
{
    for (const TZamerEntry &e : Zamers)
        if (e.Name == name)
            return e.Level;
    return nullptr;
}

// Works from Header alone, so the protocol must have been read or filled in before. It does not
// assign r.Rotors: WriteRaschet copies the model's rotor data in when the calculation is saved.
void TBalansData::InitRaschet(TBalansRaschet &r) const
{
    r.FreeBlocks();
    r.Version = RaschetVersion;
    r.NormIndex = std::uint8_t(ReadIndexNorm());
    // The counts are limited before they are narrowed to a byte. A PointCount of 300 gives
    // MaxPoints, where a bare cast would wrap to 44.
    r.PointCount = std::uint8_t(std::clamp(Header.PointCount, 0, MaxPoints));
    r.PlaneCount = std::uint8_t(std::clamp(Header.PlaneCount, 0, MaxPlanes));
    r.SelPoints = r.PointCount;
    r.SelPlanes = r.PlaneCount;
    r.Scheme = Header.Scheme;
    r.PlaneFlags = Header.PlaneFlags;
    r.DirFlags = Header.DirFlags;
    r.HarmCount = 1;
    r.AllocBlocks();
}

void TBalansData::ClearHeader() { Header = TBalansProtokolHeader{}; }

// Rotors, Raschet and Zamers keep their contents. With ProtokolFile empty the next WriteProtokol
// takes a new file number instead of replacing the earlier protocol.
void TBalansData::ClearProtokol()
{
    ProtokolFile.clear();
    ClearHeader();
}

// Turns an ordinal among the used points into a point number by counting set flags. With points 1,
// 3 and 4 used, c = 2 passes point 1 as the first and returns 3. A c of zero or less never matches
// the count, which starts at 1, and gives 0.
int TBalansData::UsedPointNumber(int c) const
{
    int seen = 0;
    for (int p = 1; p <= MaxPoints; ++p)
        if (Header.PointUsed[p - 1] && ++seen == c)
            return p;
    return 0;
}

// The same counting over the plane flags: with positions 1, 2 and 5 set, k = 3 returns 5 and k = 4
// returns 0.
int TBalansData::PlanePosition(int k) const
{
    int seen = 0;
    for (int pos = 1; pos <= PlaneFlagCount; ++pos)
        if (Header.PlaneFlags[pos - 1] && ++seen == k)
            return pos;
    return 0;
}

bool TBalansData::PlaneSelected(const TBalansRaschet &r, int k) const
{
    const int pos = PlanePosition(k);
    // The protocol's flag at pos is known to be non-zero, so equality also means that the
    // calculation's flag is set. A calculation flag that is non-zero but of another value counts
    // as not selected. pos is tested first because 0 would index before the array.
    return pos > 0 && r.PlaneFlags[pos - 1] == Header.PlaneFlags[pos - 1];
}

bool TBalansData::PointDirSelected(const TBalansRaschet &r, int k, int d) const
{
    const int p = UsedPointNumber(k);
    // Both numbers are checked before they serve as indexes, and a direction the protocol leaves
    // out is refused here; otherwise two zero flags would compare equal below and pass as
    // selected.
    if (p == 0 || d < 1 || d > Directions || Header.DirFlags[p - 1][d - 1] == 0)
        return false;
    return r.DirFlags[p - 1][d - 1] == Header.DirFlags[p - 1][d - 1];
}

// The rotor count comes from the scheme in Raschet, not from Header, so Raschet must already carry
// the right scheme. Scheme 2 means three rotors with six values each, a result of at most 18.
// MissingRotorParams walks the same rotors and values, and a change to one has to be made in the
// other to keep count and list in step.
int TBalansData::CountMissingRotorParams() const
{
    int missing = 0;
    const int rotors = std::min(int(Raschet.Scheme) + 1, MaxRotors);
    for (int i = 0; i < rotors; ++i) {
        const TRotorParams &p = Rotors[std::size_t(i)];
        for (double v : {p.Mass, p.Speed, p.Radius[0], p.Radius[1], p.Radius[2], p.Radius[3]})
            if (!(v > 0))
                ++missing;
    }
    return missing;
}

QStringList TBalansData::MissingRotorParams() const
{
    QStringList missing;
    const int rotors = std::min(int(Raschet.Scheme) + 1, MaxRotors);
    for (int i = 0; i < rotors; ++i) {
        const TRotorParams &p = Rotors[std::size_t(i)];
        // Plane numbers run on from rotor to rotor, two per rotor for each letter. For the second
        // rotor i is 1, so k = 1 and k = 2 give P03 and P04, and likewise M03 and M04.
        const auto plane = [i](char kind, int k) { return QStringLiteral("%1%2").arg(QLatin1Char(kind)).arg(2 * i + k, 2, 10, QLatin1Char('0')); };
        const std::pair<QString, double> values[] = {{QString::fromUtf8("масса"), p.Mass},
                                                     {QString::fromUtf8("частота вращения"), p.Speed},
                                                     {QString::fromUtf8("радиус ") + plane('P', 1), p.Radius[0]},
                                                     {QString::fromUtf8("радиус ") + plane('P', 2), p.Radius[1]},
                                                     {QString::fromUtf8("радиус ") + plane('M', 1), p.Radius[2]},
                                                     {QString::fromUtf8("радиус ") + plane('M', 2), p.Radius[3]}};
        // Written as !(v > 0) rather than v <= 0 so that a NaN is reported too: every comparison
        // with NaN is false.
        for (const auto &[name, v] : values)
            if (!(v > 0))
                missing << QString::fromUtf8("ротор %1: %2").arg(i + 1).arg(name);
    }
    return missing;
}

QString TBalansData::MissingRotorParamsText() const
{
    const QStringList missing = MissingRotorParams();
    if (missing.isEmpty())
        return QString();
    return QString::fromUtf8("Некорректные параметры роторов.\nНе заданы (должны быть больше 0): ") + missing.join(QStringLiteral(", ")) +
           QLatin1Char('.');
}

QString TBalansData::SchemeBitmapName(int scheme)
{
    if (scheme < 0 || scheme > 6)
        return QString();
    // Scheme 0 gives "BL_02x02", scheme 2 gives "BL_06x06" and scheme 6 gives "BL_14x14"; the one
    // arg call fills both %1 places.
    const int n = 2 * (scheme + 1);
    return QStringLiteral("BL_%1x%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString TBalansData::NormBitmapName(int norm)
{
    if (norm < 0 || norm > MaxIndexNorm)
        return QString();
    // The index counts from 0 and the bitmap names from 1: norm 8 is "BL_NORM09".
    return QStringLiteral("BL_NORM%1").arg(norm + 1, 2, 10, QLatin1Char('0'));
}

// Expects the file to be on disk already, since the level is made from its path. Any kind other
// than the protocol's makes a calculation level, so a third kind would need its own branch. No
// failure is reported to the caller; it only reaches the log.
void TBalansData::AddFileLevel(const QString &fileName, int kind)
{
    if (!Machine)
        return;
    const QString path = MachinePath(fileName);
    try {
        Machine->EnsureChildren();
        // A folder loaded just now has listed the new file already.
        if (Machine->FindChild(UpperPath(path), kind)) {
            TreeChanged = 1;
            return;
        }
        std::unique_ptr<TDBLevel> level;
        try {
            if (kind == TProtokolDBLevel::LevelKind)
                level = std::make_unique<TProtokolDBLevel>(Machine, path);
            else
                level = std::make_unique<TRaschetDBLevel>(Machine, path);
        } catch (const EFailOpenFile &e) {
            ProgramLog().warn("balancing: no tree level for {}: {}", path.toStdString(), e.Message.toStdString());
            return;
        }
        // The machine takes the level over through the move, so it must not be used after this
        // call.
        if (AdoptChild(Machine, std::move(level), path))
            TreeChanged = 1;
    } catch (...) {
        LogCaught("TBalansData::AddFileLevel");
    }
}

void TBalansData::AddProtokolLevel(const QString &fileName) { AddFileLevel(fileName, TProtokolDBLevel::LevelKind); }
void TBalansData::AddRaschetLevel(const QString &fileName) { AddFileLevel(fileName, TRaschetDBLevel::LevelKind); }

// Takes the new name from Header, which must therefore hold the protocol of that file. When the
// tree has no such level nothing changes and TreeChanged is left alone.
void TBalansData::RenameProtokolLevel(const QString &fileName)
{
    if (!Machine)
        return;
    if (auto *level = dynamic_cast<TNamedDBLevel *>(Machine->FindChild(UpperPath(MachinePath(fileName)), TProtokolDBLevel::LevelKind))) {
        level->SetName(Header.Name.Text());
        TreeChanged = 1;
    }
}

QStringList TBalansData::BalansFiles(const QString &prefix) const
{
    QStringList files = ListNoCase(Folder(), {prefix + QStringLiteral("*")}, true, false);
    // By the number of the extension ("protokol.002" before "protokol.010"), then by name.
    auto number = [](const QString &path) {
        const QString name = QFileInfo(path).fileName();
        bool ok = false;
        const int n = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1).toInt(&ok);
        // An extension that is not a number sorts last, so "protokol.bak" follows all the numbered
        // files.
        return ok ? n : std::numeric_limits<int>::max();
    };
    std::stable_sort(files.begin(), files.end(), [&](const QString &a, const QString &b) {
        // Equal numbers can come from different spellings: "protokol.001" and "protokol.01" are
        // both 1, and the name then puts "protokol.001" first.
        const int na = number(a), nb = number(b);
        return na != nb ? na < nb : QFileInfo(a).fileName().compare(QFileInfo(b).fileName(), Qt::CaseInsensitive) < 0;
    });
    return files;
}

bool TBalansData::DeleteRaschetLevel(const QString &fileName)
{
    if (!Machine)
        return false;
    const QString path = UpperPath(MachinePath(fileName));
    // Without a level there is no tree change to record, so this route asks, removes the file
    // itself and leaves TreeChanged as it was.
    if (!Machine->FindChild(path, TRaschetDBLevel::LevelKind)) {
        // A file the tree does not show (its level could not be made): deleted as a file.
        const QString disk = MachinePath(fileName);
        if (!QFileInfo::exists(disk)) {
            ShowMsgDlg(QString::fromUtf8("Файл расчета %1 не найден.").arg(fileName), mtError, mbOK);
            return false;
        }
        if (ShowMsgDlg(LoadResText(8960), mtConfirmation, mbYes | mbNo) != mrYes)
            return false;
        QFile file(disk);
        if (!file.remove()) {
            ProgramLog().warn("balancing: {} not deleted: {}", disk.toStdString(), file.errorString().toStdString());
            ShowMsgDlg(QString::fromUtf8("Не удалось удалить файл расчета %1: %2").arg(fileName, file.errorString()), mtError, mbOK);
            return false;
        }
        return true;
    }
    // A non-zero result is taken as not deleted, and TreeChanged is then left alone.
    if (Machine->DeleteChildByPath(path, TRaschetDBLevel::LevelKind))
        return false;
    TreeChanged = 1;
    return true;
}

int TBalansData::ReadProtokol()
{
    LastError.clear();
    if (ProtokolFile.isEmpty()) {
        LastError = QString::fromUtf8("протокол не выбран");
        return -1;
    }
    // Read into locals first, so that Header and Rotors change together and only after the whole
    // file was accepted. Zamers is not rebuilt here; it depends on the new flags, so
    // BuildZamerList has to be called afterwards, as the constructor does.
    TBalansProtokolHeader h;
    TRotorBlock rotors{};
    if (!ReadProtokolFile(MachinePath(ProtokolFile), h, rotors, &LastError))
        return -1;
    Header = h;
    Rotors = rotors;
    return 0;
}

int TBalansData::WriteProtokol()
{
    LastError.clear();
    bool isNew = false;
    // An empty name means the protocol has no file yet. The flag decides below whether the tree
    // gains a level or an existing one is renamed.
    if (ProtokolFile.isEmpty()) {
        const QString name = NextBalansFileName(Folder(), ProtokolPrefix);
        if (name.isEmpty()) {
            LastError = QString::fromUtf8("все номера файлов протоколов до %1 заняты").arg(MaxFileNumber);
            return -1;
        }
        ProtokolFile = name.left(12);
        isNew = true;
    }
    // WriteProtokolFile sets the version only in its own copy; this keeps the model's header equal
    // to what is written.
    Header.Version = 2;
    if (!WriteProtokolFile(MachinePath(ProtokolFile), Header, Rotors, &LastError))
        return -1;
    // The tree comes after the file, because a new level is made from the file on disk.
    if (isNew)
        AddProtokolLevel(ProtokolFile);
    else
        RenameProtokolLevel(ProtokolFile);
    return 0;
}

// Besides r, only LastError changes. The blocks r held are freed before the file is opened, so its
// former vectors are lost even when the read fails.
int TBalansData::ReadRaschet(const QString &path, TBalansRaschet &r)
{
    LastError.clear();
    return ReadRaschetFile(path, r, &LastError);
}

bool TBalansData::WriteRaschet(QString *fileName)
{
    LastError.clear();
    // The file keeps point rows 1..N: a point beyond them would lose its vectors.
    QStringList beyond;
    // With a PointCount of 6 and a direction flag set for point 8, the save is refused and the
    // message names 8. The break lists a point once however many of its directions are set.
    for (int p = Raschet.PointCount + 1; p <= MaxPoints; ++p)
        for (int d = 0; d < Directions; ++d)
            if (Raschet.DirFlags[p - 1][d]) {
                beyond << QString::number(p);
                break;
            }
    if (!beyond.isEmpty()) {
        LastError = FormatResText(8961, {beyond.join(QStringLiteral(", ")), int(Raschet.PointCount)});
        ProgramLog().warn("balancing calculation not saved: points {} lie beyond the point count {}", beyond.join(',').toStdString(), Raschet.PointCount);
        ShowMsgDlg(LastError, mtError, mbOK);
        return false;
    }
    // Each save goes to a new number, so saving the same calculation twice leaves two files.
    const QString name = NextBalansFileName(Folder(), RaschetPrefix);
    if (name.isEmpty()) {
        LastError = QString::fromUtf8("все номера файлов расчетов до %1 заняты").arg(MaxFileNumber);
        ShowMsgDlg(FormatResText(8962, {LastError}), mtError, mbOK);
        return false;
    }
    // The rotor data in the file is the model's at the moment of saving; whatever Raschet.Rotors
    // held before is replaced.
    Raschet.Rotors = Rotors;
    if (!Raschet.HasBlocks())
        Raschet.AllocBlocks();
    if (!WriteRaschetFile(MachinePath(name), Raschet, &LastError)) {
        ShowMsgDlg(FormatResText(8962, {LastError}), mtError, mbOK);
        return false;
    }
    // The caller's string is set only after the file is written. A level that cannot be made
    // afterwards does not turn the result into false, since the calculation is already on disk.
    if (fileName)
        *fileName = name;
    AddRaschetLevel(name);
    return true;
}

QString TBalansData::CheckProtokol(const TBalansProtokolHeader &h, QStringList *unreadable) const
{
    const QString name = h.Name.Text();
    if (name.trimmed().isEmpty())
        return QString::fromUtf8("Некорректное наименование протокола");
    // MachinePath gives the name as the disk spells it, which makes the exact comparison below
    // work when ProtokolFile differs from it in letter case.
    const QString own = ProtokolFile.isEmpty() ? QString() : QFileInfo(MachinePath(ProtokolFile)).fileName();
    for (const QString &f : BalansFiles(ProtokolPrefix)) {
        const QString file = QFileInfo(f).fileName();
        if (!own.isEmpty() && file == own)
            continue;
        QFile in(f);
        if (!in.open(QIODevice::ReadOnly)) {
            ProgramLog().warn("balancing protocol {}: cannot be read for the name check", f.toStdString());
            if (unreadable)
                *unreadable << file;
            continue;
        }
        // The header alone is enough for the name, so the rotor data is not read. Names are
        // compared exactly, letter case included.
        if (ProtokolHeaderFromBytes(in.read(ProtokolHeaderSize)).Name.Text() == name)
            return QString::fromUtf8("Такое наименование протокола уже существует");
    }
    if (h.PointCount <= 0)
        return QString::fromUtf8("Некорректное число \"точек контроля\".");
    if (h.PlaneCount <= 0)
        return QString::fromUtf8("Некорректное число \"плоскостей коррекции\".");
    if (h.PointCount < h.PlaneCount)
        return QString::fromUtf8("Число \"точек контроля\" должно быть\nне меньше числа \"плоскостей коррекции\"");
    for (int p = 1; p <= MaxPoints; ++p) {
        if (!h.PointUsed[std::size_t(p - 1)])
            continue;
        // Only used points need a direction; flags left on an unused point are not looked at.
        const auto &d = h.DirFlags[std::size_t(p - 1)];
        if (!(d[0] || d[1] || d[2]))
            return QString::fromUtf8("Для точки T") + QStringLiteral("%1").arg(p, 2, 10, QLatin1Char('0')) + QString::fromUtf8(" не указаны\n составляющие вибрации");
    }
    // A calculation keeps the rows of points 1..N only: the used points must be those.
    for (int p = h.PointCount + 1; p <= MaxPoints; ++p)
        if (h.PointUsed[std::size_t(p - 1)])
            return QString::fromUtf8("Точки контроля нумеруются подряд от T01: точка T") + QStringLiteral("%1").arg(p, 2, 10, QLatin1Char('0')) +
                   QString::fromUtf8(" лежит за числом точек протокола (%1).\nОтметьте точки T01..T%2.").arg(h.PointCount).arg(h.PointCount, 2, 10, QLatin1Char('0'));
    return QString();
}
