#include "archive/ZamerLevels.h"

#include "archive/ArchiveGlobals.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ArchiveFiles.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerFile.h"
#include "core/Log.h"
#include "platform/DialogSeam.h"
#include "platform/Real48.h"
#include "platform/TextCodec.h"
#include "core/Helpers.h"
#include "core/ResText.h"

#include <QDate>
#include <spdlog/logger.h>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <time.h>
#include <unordered_map>

namespace {

// Measurement files read lately for the level tree, each with its header area (TZamerFile's
// keepHead): a measurement that is opened reads its file once, and its points and directions,
// built soon after, take their headers from the same object. An entry is used again only while no
// measurement file was opened for writing in this process since, and for a short while only,
// so a file changed by another program is read anew when the user comes back to it.
class TRecentFiles {
public:
    std::shared_ptr<TZamerFile> Get(const QString &path)
    {
        const Clock::time_point now = Clock::now();
        const std::uint64_t generation = TZamerFile::WriteGeneration();
        // The points and directions of a measurement ask with the measurement's own path
        // string, one after another: the last entry answers without a look-up.
        Entry *e = nullptr;
        if (last_ && last_->Path.constData() == path.constData() && last_->Path.size() == path.size()) {
            e = last_;
        } else if (const auto it = entries_.find(path); it != entries_.end()) {
            e = &it->second;
        }
        if (e && e->Generation == generation && now - e->Read < kFresh) {
            last_ = e;
            return e->File;
        }
        if (e)
            Forget(e->Path);
        auto file = std::make_shared<TZamerFile>(path, true);
        // Entries leave in the order they came (each is read at most once until it leaves).
        while (entries_.size() >= kKept && !order_.empty()) {
            Forget(order_.front());
        }
        Entry &added = entries_.try_emplace(path).first->second;
        added = {path, file, now, generation};
        order_.push_back(path);
        last_ = &added;
        return file;
    }

private:
    // The system's coarse monotonic clock (a few milliseconds fine, read without a system call
    // or a wait for the hardware counter): the points of a measurement ask for its file one
    // after another, and freshness is a matter of seconds.
    struct Clock {
        using duration = std::chrono::nanoseconds;
        using time_point = std::chrono::time_point<Clock, duration>;
        static time_point now()
        {
            timespec ts {};
            ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
            return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
        }
    };
    static constexpr auto kFresh = std::chrono::seconds(2);
    static constexpr size_t kKept = 512;  // a unit of 500 measurements: at most 8 MB of header areas
    struct Entry {
        QString Path;
        std::shared_ptr<TZamerFile> File;
        Clock::time_point Read;
        std::uint64_t Generation = 0;
    };

    void Forget(const QString &path)
    {
        const QString key = path;  // path may live in what is erased
        last_ = nullptr;
        entries_.erase(key);
        for (auto it = order_.begin(); it != order_.end(); ++it)
            if (*it == key) {
                order_.erase(it);
                break;
            }
    }

    // Paths of one archive share their beginning: the length and the last characters (the file
    // name) tell them apart, at a fraction of the cost of hashing the whole path.
    struct TPathHash {
        std::size_t operator()(const QString &path) const noexcept
        {
            const QChar *p = path.constData();
            const qsizetype n = path.size();
            std::uint64_t h = 0xcbf29ce484222325ULL ^ std::uint64_t(n);
            for (qsizetype i = std::max<qsizetype>(0, n - 24); i < n; ++i)
                h = (h ^ p[i].unicode()) * 0x100000001b3ULL;
            return std::size_t(h);
        }
    };
    std::unordered_map<QString, Entry, TPathHash> entries_;
    std::deque<QString> order_;  // the keys of entries_, oldest first
    Entry *last_ = nullptr;      // the entry answered last (unordered_map keeps its address)
};

std::shared_ptr<TZamerFile> RecentZamerFile(const QString &path)
{
    static TRecentFiles recent;
    return recent.Get(path);
}

// "dd.MM.yyyy" and "hh:mm:ss" of a measurement's date and time, as DateToStrShort and
// TimeToStrLong give them, with the digits put in place: the tree names every measurement of a
// unit it shows, and the locale's general formatter is most of that work. Dates outside the
// years 1..9999 and invalid ones go to the general formatters.
void PutDigits(QChar *&out, int value, int digits)
{
    for (int i = digits - 1; i >= 0; --i, value /= 10)
        out[i] = QChar(u'0' + value % 10);
    out += digits;
}

QString DateText(TDateTime when)
{
    const QDate d = DateOfDateTime(when);
    if (!d.isValid() || d.year() < 1 || d.year() > 9999)
        return DateToStrShort(when);
    QString text(10, Qt::Uninitialized);
    QChar *out = text.data();
    PutDigits(out, d.day(), 2);
    *out++ = u'.';
    PutDigits(out, d.month(), 2);
    *out++ = u'.';
    PutDigits(out, d.year(), 4);
    return text;
}

QString TimeText(TDateTime when)
{
    const QTime t = TimeOfDateTime(when);
    if (!t.isValid())
        return TimeToStrLong(when);
    QString text(8, Qt::Uninitialized);
    QChar *out = text.data();
    PutDigits(out, t.hour(), 2);
    *out++ = u':';
    PutDigits(out, t.minute(), 2);
    *out++ = u':';
    PutDigits(out, t.second(), 2);
    return text;
}

TAgregatDBLevel *AgregatOf(TDBLevel *level) { return dynamic_cast<TAgregatDBLevel *>(level ? level->GetAncestor(7) : nullptr); }

}  // namespace

const std::array<TZamerParams, 21> ProgramRequirements = {
    TZamerParams(),
    MakeRequirement(0x46, 0x2, 30, 0xFFFF, 0x7, 100, 6000, 100, 0xFFFF, 0xFFFF, 0xFFFF),
    MakeRequirement(0x2, 0xFFFF, 1, 0xFFFF, 0x4, 3000, 5000, 400, 0xFFFF, 0xFFFF, 0xFFFF),
    MakeRequirement(0x46, 0xFFFF, 1, 0xFFFF, 0x17, 500, 10000, 200, 0xFFFF, 0xFFFF, 0xFFFF),
    MakeRequirement(0x46, 0xFFFF, 1, 0x6, 0x7, 100, 5000, 100, 0x6, 0xFFFF, 0xFFFF),
    MakeRequirement(0x46, 0x2, 8, 0xFFFF, 0x7, 400, 10000, 1, 0xFFFF, 0xFFFF, 0xFFFF),
    TZamerParams(),
    MakeRequirement(0x2, 0x2, 0, 0x4, 0x80, 0, 0, 100, 0xFFFF, 0xFFFF, 0xFFFF),
    MakeRequirement(0x2, 0xFFFF, 50, 0x4, 0x7, 2000, 50000, 100, 0xFFFF, 0xFFFF, 0xFFFF),
    MakeRequirement(0x2, 0x2, 0, 0xFFFF, 0x300, 0, 50000, 512, 0xFFFF, 0xFFFF, 0xFFFF),
};

const TZamerParams RunUpRequirement = MakeRequirement(0x2, 0xFFFF, 5, 0x4, 0x7, 100, 300, 4096, 0x6, 0xFFFF, 0xFFFF);

// ---------------------------------------------------------------- TZamerDBLevel

TZamerDBLevel::TZamerDBLevel(TDBLevel *parent, const QString &path) : TDateTimeDBLevel(parent, path, QString()) { ReadFile(); }

TZamerDBLevel::TZamerDBLevel(TDBLevel *parent, const TListedPath &path) : TDateTimeDBLevel(parent, path, QString()) { ReadFile(); }

void TZamerDBLevel::ReadFile()
{
    // The file is read here once and let go: a unit lists its measurements closed, and the header
    // area is read again (and kept for the points and directions) when a measurement is opened.
    std::optional<TZamerFile> file;
    try {
        file.emplace(DiskPath(), true);
        const TZamerTitle title = file->GetTitle();
        DateTime = ZamerDateTime(title.Date, title.Time);
        nameTime_ = DateTime;
        ZamerParams = file->GetParams();
        const TZamerInfo info = file->GetInfo();
        State = info.State;
        UnboundChannels = info.UnboundCount;
        BoundChannels = info.ChannelCount - info.UnboundCount;
        Level = 8;
        Tag = QStringLiteral("ZAM");
        for (int i = 1; i <= 20; ++i)
            if ((ProgSet & (TProgSet(1) << i)) && !file->MatchesRequirements(ProgramRequirements[i]))
                ProgSet &= ~(TProgSet(1) << i);
        version301_ = file->Version() == 301;
        Caps = 409;
        Editable = version301_;
        bool known = false;
        const bool readOnly = file->ReadOnlyAtOpen(known);
        if (known) {
            rightsKnown_ = true;
            ReadOnly = readOnly;
            Caps = ReadOnly ? 401 : 409;
            Editable = version301_ && !ReadOnly;
        }
        CanMakeRunUp = file->MatchesRequirements(RunUpRequirement) ? 1 : 0;
    } catch (const EFailOpenFile &) {
        throw EFailOpenFile(QStringLiteral("Ops !"));
    }
}

bool TZamerDBLevel::FileReadOnly()
{
    // The right to write comes with the file's header (asked of the open file) or, where the
    // system could not answer so, is looked up by name when first wanted. Until then Caps and
    // Editable hold the writable values.
    if (!rightsKnown_) {
        rightsKnown_ = true;
        bool known = false;
        ReadOnly = ZamerFileReadOnly(DiskPath(), known) || !known;
        if (!known)
            ProgramLog().warn("measurement file {} cannot be looked at: taken as read-only", DiskPath().toStdString());
        Caps = ReadOnly ? 401 : 409;
        Editable = version301_ && !ReadOnly;
    }
    return ReadOnly;
}

std::uint16_t TZamerDBLevel::GetCaps()
{
    FileReadOnly();
    return TDateTimeDBLevel::GetCaps();
}

bool TZamerDBLevel::IsEditable()
{
    FileReadOnly();
    return TDateTimeDBLevel::IsEditable();
}

QString TZamerDBLevel::GetDisplayName()
{
    // Made when first asked for: listing a unit's measurements formats no dates.
    if (Name.isEmpty())
        Name = FormatResText(151, {DateText(nameTime_), TimeText(nameTime_)}).left(MaxNameLength);
    return Name;
}

bool TZamerDBLevel::EditName()
{
    // The editor starts from the name and compares with it.
    GetDisplayName();
    return TDateTimeDBLevel::EditName();
}

void TZamerDBLevel::LoadChildren()
{
    TDateTimeDBLevel::LoadChildren();
    std::shared_ptr<TZamerFile> file;
    try {
        file = RecentZamerFile(DiskPath());
    } catch (const EFailOpenFile &) {
        // The file went away: the directions cannot be made, the points may still show.
    }
    TAgregatDBLevel *agregat = AgregatOf(Parent);
    const int points = agregat ? agregat->GetPointCount() : 0;
    // The unit's tables are read in place where the measurement is the unit's own child (the
    // point and channel questions of this level go to the unit unchanged).
    const bool direct = agregat && Parent == agregat;
    const int channels = agregat ? agregat->GetChannelCount() : 0;
    const TAgregatDBLevel::TPointChannels *unpointed = direct ? agregat->ChannelsOfPoint(0, channels) : nullptr;
    if (Children)
        Children->Reserve(Children->Count() + points + (unpointed ? int(unpointed->size()) : 0) + std::max(0, UnboundChannels));
    // A list that starts empty gets the points in ascending number, each sorting after those
    // before it, then the directions, which sort after every point (a higher level): a point is
    // placed last and a direction compared only with the directions, the place AddChild finds.
    const bool fresh = Children && Children->Count() == 0;
    int pointsPlaced = 0;
    auto place = [&](auto make, bool point) {
        if (!fresh) {
            AddChildGuarded(this, make);
            return;
        }
        TDBLevel *child = nullptr;
        try {
            child = make();
        } catch (...) {
            LogCaught("AddChildGuarded");
            return;
        }
        if (!child)
            return;
        try {
            Children->AddDBLevelFrom(child, point ? Children->Count() : pointsPlaced);
        } catch (...) {
            LogCaught("TDBLevel::AddChild");
            delete child;
            return;
        }
        if (point)
            ++pointsPlaced;
    };
    for (int p = 1; p <= points; ++p) {
        TNaprInfo info;
        if (direct ? agregat->IsListedPoint(p) : (GetPointDirInfo(p, -1, info) && info.IsPoint))
            place([&] { return new TPointDBLevel(this, p); }, true);
    }
    if (!file)
        return;
    if (unpointed) {
        // A copy: making a direction may ask the unit's tables again.
        const TAgregatDBLevel::TPointChannels list = *unpointed;
        for (const auto &[channel, direction] : list)
            place([&, direction = direction] { return new TNaprDBLevel(this, *file, 0, direction); }, false);
    } else {
        TNaprInfo copy;
        for (int k = 1; k <= channels; ++k) {
            const TNaprInfo *info = direct ? agregat->ChannelInfoAt(k) : (GetChannelInfo(k, copy) ? &copy : nullptr);
            if (info && !info->IsPoint && info->PointNo == 0 && info->DirNo != 0) {
                const int direction = info->DirNo;
                place([&] { return new TNaprDBLevel(this, *file, 0, direction); }, false);
            }
        }
    }
    for (int k = BoundChannels + 1; k <= BoundChannels + UnboundChannels; ++k)
        place([&] { return new TNaprDBLevel(this, *file, k - BoundChannels, 0); }, false);
}

void TZamerDBLevel::BuildMenu()
{
    TDateTimeDBLevel::BuildMenu();
    if (!MenuManager)
        return;
    auto show = [](int command, const QString &text) { MenuManager->ShowCommand(command, text); };
    show(61, LoadResText(110));
    MenuManager->SetDefaultCommand(61);
    if (!FileReadOnly()) {
        show(48, LoadResText(153));
        if (ArchiveEntries.ShowLongNote)
            show(12, LoadResText(189));
    }
    if (IsEditable() && DialogRegistered(QStringLiteral("TechParams")))
        show(10, LoadResText(154));
    if (InProg(8) && ArchiveEntries.DiagZamerByPsp)
        show(101, LoadResText(155));
    if (ArchiveEntries.ShowSkzTable)
        show(62, LoadResText(156));
    if (ArchiveEntries.DiagZamerByMetodik)
        show(108, LoadResText(158));
    if (InProg(1) && ArchiveEntries.DiagZamerByPsp)
        show(101, LoadResText(157));
    if (ArchiveEntries.ShowAnimate2D)
        show(68, LoadResText(160));
    if (ArchiveEntries.ShowAnimateForm)
        show(69, LoadResText(161));
    if (ArchiveEntries.ShowForm3D)
        show(74, LoadResText(186));
    if (CanMakeRunUp && ArchiveEntries.ZamerToRazgonVibeg)
        show(13, QStringLiteral("Преобразование замера в Разгон-Выбег"));
}

std::uint8_t TZamerDBLevel::ExecCommand(int &command)
{
    auto run = [this](const TLevelAction &action) {
        if (action)
            action(this);
    };
    switch (command) {
    case 0: run(ArchiveEntries.ViewLevel); return 0;
    case 10:
    case 219:
        if (!FileReadOnly())
            EditTechParams();
        return 0;
    case 12:
        if (!FileReadOnly())
            run(ArchiveEntries.ShowLongNote);
        return 0;
    case 13: return (ArchiveEntries.ZamerToRazgonVibeg && ArchiveEntries.ZamerToRazgonVibeg(this)) ? 1 : 0;
    case 68: run(ArchiveEntries.ShowAnimate2D); return 0;
    case 69: run(ArchiveEntries.ShowAnimateForm); return 0;
    case 74: run(ArchiveEntries.ShowForm3D); return 0;
    case 101:
        try {
            DoAction(1);
        } catch (...) {
            LogCaught("TZamerDBLevel::ExecCommand");
        }
        return 0;
    case 108: run(ArchiveEntries.DiagZamerByMetodik); return 0;
    default: return TDateTimeDBLevel::ExecCommand(command);
    }
}

bool TZamerDBLevel::DoAction(int action)
{
    if (action != 1)
        return true;
    if (ArchiveEntries.DiagZamerByPsp)
        ArchiveEntries.DiagZamerByPsp(this);
    return false;
}

void TZamerDBLevel::SetState(std::int32_t state)
{
    TDateTimeDBLevel::SetState(state);
    if (TAgregatDBLevel *a = AgregatOf(Parent))
        a->RefreshState();
}

bool TZamerDBLevel::ShowInfo(int infoKind)
{
    if (infoKind == 1) {
        try {
            if (ArchiveEntries.ShowSkzTable)
                ArchiveEntries.ShowSkzTable(this);
        } catch (...) {
            LogCaught("TZamerDBLevel::ShowInfo");
        }
        return true;
    }
    if (infoKind == 2) {
        if (ArchiveEntries.ShowViewZamParam)
            ArchiveEntries.ShowViewZamParam(this);
        return true;
    }
    TDateTimeDBLevel::ShowInfo(infoKind);
    return true;
}

QString TZamerDBLevel::GetText(int textKind) { return textKind == 3 ? LoadResText(152) : TDateTimeDBLevel::GetText(textKind); }

QString TZamerDBLevel::GetLevelText(int textKind)
{
    if (textKind == 0 || textKind == 1 || textKind == 8)
        return GetDisplayName();
    return TDateTimeDBLevel::GetLevelText(textKind);
}

QString TZamerDBLevel::GetChannelText(int channel, int textKind)
{
    if (textKind == 0 || textKind == 1 || textKind == 8)
        return GetDisplayName();
    return TDateTimeDBLevel::GetChannelText(channel, textKind);
}

QString TZamerDBLevel::GetPointDirText(int point, int direction, int textKind)
{
    if (textKind == 0 || textKind == 1 || textKind == 8)
        return GetDisplayName();
    return TDateTimeDBLevel::GetPointDirText(point, direction, textKind);
}

void TZamerDBLevel::UpdateHasChildren() { HasChildren = true; }

TNaprPreobrDBLevel *TZamerDBLevel::FindNapr(int point, int direction)
{
    TNaprPreobrDBLevel *found = nullptr;
    for (TDBLevel *c = First(); !Eof(); c = MoveBy(1)) {
        if (auto *napr = dynamic_cast<TNaprPreobrDBLevel *>(c)) {
            if ((direction != 0 && point == 0 && napr->DirNo == direction) || (direction == 0 && napr->DirNo == 0 && napr->PointNo == point)) {
                found = napr;
                break;
            }
        } else if (auto *pnt = dynamic_cast<TPointDBLevel *>(c)) {
            // The point of that number answers, also for direction 0: points come before the
            // unbound channels, so (p, 0) finds an unbound channel only where no point p exists.
            if (direction != -1 && pnt->PointNo == point) {
                found = pnt->FindNapr(direction);
                break;
            }
        }
    }
    return (found && found->HasSignal) ? found : nullptr;
}

TNaprPreobrDBLevel *TZamerDBLevel::FindNaprByChannel(int channel)
{
    try {
        TAgregatDBLevel *a = AgregatOf(Parent);
        int point = 0, direction = 0;
        if (!a || !a->ChannelToPointDir(channel, point, direction))
            return nullptr;
        return FindNapr(point, direction);
    } catch (...) {
        LogCaught("TZamerDBLevel::FindNaprByChannel");
        return nullptr;
    }
}

double TZamerDBLevel::GetRotFreq(int i)
{
    if (i < 1 || i > 3)
        return 0;
    try {
        const QString path = DiskPath();
        std::optional<TZamerFile> own;
        TZamerFile *file = TZamerReadScope::FileFor(path);
        if (!file)
            file = &own.emplace(path);
        double rpm = 0;
        if (file->GetTechParam(std::int16_t(69 + i), rpm) && rpm != 0)
            return rpm / 60.0;
        TAgregatDBLevel *a = AgregatOf(Parent);
        if (!a || !a->Passport)
            return 0;
        const QByteArray item = a->Passport->ReadParam(3);
        if (item.size() < 6 * i)
            return 0;
        return Real48ToDouble(reinterpret_cast<const std::uint8_t *>(item.constData()) + 6 * (i - 1)) / 60.0;
    } catch (...) {
        LogCaught("TZamerDBLevel::GetRotFreq");
        return 0;
    }
}

void TZamerDBLevel::EditTechParams()
{
    TAgregatDBLevel *a = AgregatOf(Parent);
    TTechParamLines lines;
    if (!a || !a->GetTechParamLines(lines))
        return;
    TTechParamValues values;
    ReadTechParams(values);
    QVariantList lineList, valueList;
    for (const QString &l : lines.Lines)
        lineList << l;
    for (double v : values.Values)
        valueList << v;
    TDialogRequest r{QStringLiteral("TechParams"),
                     {{QStringLiteral("Level"), QVariant::fromValue<void *>(this)},
                      {QStringLiteral("Lines"), lineList},
                      {QStringLiteral("Values"), valueList},
                      {QStringLiteral("Note"), values.Note},
                      {QStringLiteral("RotFreq"), GetRotFreq(1)}}};
    if (RunDialog(r) != mrOk)
        return;
    if (FileReadOnly()) {
        ShowErrorMessage(LoadResText(188));
        return;
    }
    try {
        TZamerFile file(DiskPath());
        file.Hold();
        const QVariantList out = r.Fields.value(QStringLiteral("Values")).toList();
        for (int k = 0; k < 50 && k < out.size(); ++k)
            file.SetTechParam(std::int16_t(70 + k), out[k].toDouble());
        TZamerInfo info = file.GetInfo();
        info.Note = r.Fields.value(QStringLiteral("Note")).toString().left(50);
        file.SetInfo(info);
        file.Release();
    } catch (...) {
        LogCaught("TZamerDBLevel::EditTechParams");
    }
}

double TZamerDBLevel::GetParam(int i)
{
    try {
        TZamerFile file(DiskPath());
        double v = 0;
        return file.GetTechParam(std::int16_t(69 + i), v) ? v : 0;
    } catch (...) {
        LogCaught("TZamerDBLevel::GetParam");
        return 0;
    }
}

bool TZamerDBLevel::ReadTechParams(TTechParamValues &values)
{
    values = TTechParamValues();
    try {
        TZamerFile file(DiskPath());
        file.Hold();
        for (int k = 0; k < 50; ++k) {
            double v = 0;
            if (file.GetTechParam(std::int16_t(70 + k), v))
                values.Values[k] = v;
        }
        values.Note = file.GetInfo().Note.left(50);
        file.Release();
        return true;
    } catch (...) {
        LogCaught("TZamerDBLevel::ReadTechParams");
        return false;
    }
}

QString TZamerDBLevel::HintText()
{
    TZamerFile file(DiskPath());
    QString hint = file.GetInfo().Note;
    const std::int32_t size = file.BlockSize(6);
    if (size > 0) {
        QByteArray note(size, '\0');
        std::int32_t read = -1;
        file.ReadBlock(6, note.data(), size, read);
        if (read > 0) {
            note.truncate(read);
            const int zero = int(note.indexOf('\0'));
            const QString text = AnsiToString(zero >= 0 ? note.left(zero) : note);
            if (!text.isEmpty())
                hint += u'\n' + text;
        }
    }
    return hint;
}

// ---------------------------------------------------------------- TPointDBLevel

TPointDBLevel::TPointDBLevel(TZamerDBLevel *parent, int point) : TFileDBLevel(parent, *parent, QString()), PointNo(point)
{
    Level = 9;
    Caps = 145;
    Tag = QStringLiteral("PNT");
}

QString TPointDBLevel::GetDisplayName()
{
    // Made when first asked for: building a measurement's points costs no texts.
    if (Name.isEmpty())
        Name = GetLevelText(9).left(MaxNameLength);
    return Name;
}

int TPointDBLevel::Compare(TDBLevel *other)
{
    const int byLevel = CompareLevel(other);
    if (byLevel != 1)
        return byLevel;
    auto *p = dynamic_cast<TPointDBLevel *>(other);
    if (!p || p->PointNo == PointNo)
        return 1;
    return PointNo < p->PointNo ? 0 : 2;
}

void TPointDBLevel::LoadChildren()
{
    TFileDBLevel::LoadChildren();
    std::shared_ptr<TZamerFile> file;
    try {
        file = RecentZamerFile(DiskPath());
    } catch (const EFailOpenFile &) {
        return;
    }
    TAgregatDBLevel *a = AgregatOf(Parent);
    const int channels = a ? a->GetChannelCount() : 0;
    // The unit's channel table is read in place where the measurement is the unit's own child
    // (the channel questions of this level and its measurement go to the unit unchanged).
    const bool direct = a && Parent && Parent->Parent == a;
    if (const TAgregatDBLevel::TPointChannels *mine = direct ? a->ChannelsOfPoint(PointNo, channels) : nullptr) {
        // A copy: making a direction may ask the unit's tables again. A point has a few
        // directions: they are copied to the stack.
        constexpr std::size_t kFew = 8;
        std::array<int, kFew> few{};
        std::vector<int> many;
        const std::size_t count = mine->size();
        int *directions = few.data();
        if (count > kFew) {
            many.resize(count);
            directions = many.data();
        }
        for (std::size_t k = 0; k < count; ++k)
            directions[k] = (*mine)[k].second;
        if (Children)
            Children->Reserve(Children->Count() + int(count));
        // A list that starts empty gets its directions in channel order; each is placed last
        // unless it sorts before the one placed last (directions of a point sort by their
        // number), which is where the sorted insert puts it, without comparing with the others.
        const bool fresh = Children && Children->Count() == 0;
        bool placed = false;
        int lastDirection = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const int direction = directions[k];
            if (!fresh || direction == 0 || (placed && direction < lastDirection)) {
                AddChildGuarded(this, [&] { return new TNaprDBLevel(this, *file, PointNo, direction); });
                continue;
            }
            TDBLevel *child = MakeGuarded([&] { return new TNaprDBLevel(this, *file, PointNo, direction); });
            if (child && AddChildAt(this, child, Children->Count())) {
                placed = true;
                lastDirection = direction;
            }
        }
        return;
    }
    TNaprInfo copy;
    for (int k = 1; k <= channels; ++k) {
        const TNaprInfo *info = direct ? a->ChannelInfoAt(k) : (GetChannelInfo(k, copy) ? &copy : nullptr);
        if (info && !info->IsPoint && info->PointNo == PointNo && info->DirNo != 0) {
            const int direction = info->DirNo;
            AddChildGuarded(this, [&] { return new TNaprDBLevel(this, *file, PointNo, direction); });
        }
    }
}

QString TPointDBLevel::GetLevelText(int textKind)
{
    if (textKind == 0)
        textKind = 9;
    else if (textKind == 1)
        textKind = 10;
    if (textKind == 9 || textKind == 10)
        return GetPointDirText(PointNo, -1, textKind);
    return TFileDBLevel::GetLevelText(textKind);
}

bool TPointDBLevel::ShowInfo(int infoKind) { return Parent ? Parent->ShowInfo(infoKind) : true; }

void TPointDBLevel::UpdateHasChildren() { HasChildren = true; }

void TPointDBLevel::BuildMenu()
{
    TFileDBLevel::BuildMenu();
    if (!MenuManager)
        return;
    MenuManager->ShowCommand(61, LoadResText(110));
    MenuManager->SetDefaultCommand(61);
    if (InProg(1) && ArchiveEntries.ShowSkzTable)
        MenuManager->ShowCommand(62, LoadResText(156));
    if (InProg(2) && ArchiveEntries.DiagPodshPoint)
        MenuManager->ShowCommand(104, LoadResText(162));
}

std::uint8_t TPointDBLevel::ExecCommand(int &command)
{
    const std::uint8_t base = TFileDBLevel::ExecCommand(command);
    if (command == 0 && ArchiveEntries.ViewLevel)
        ArchiveEntries.ViewLevel(this);
    if (command == 104 && ArchiveEntries.DiagPodshPoint) {
        try {
            ArchiveEntries.DiagPodshPoint(this);
        } catch (...) {
            LogCaught("TPointDBLevel::ExecCommand");
        }
    }
    return base;
}

TNaprPreobrDBLevel *TPointDBLevel::FindNapr(int direction)
{
    for (TDBLevel *c = First(); !Eof(); c = MoveBy(1))
        if (auto *n = dynamic_cast<TNaprPreobrDBLevel *>(c); n && n->DirNo == direction)
            return n;
    return nullptr;
}

// ---------------------------------------------------------------- TNaprPreobrDBLevel

TNaprPreobrDBLevel::TNaprPreobrDBLevel(TPathDBLevel *parent, TZamerFile &measurement, int point, int direction)
    : TFileDBLevel(parent, *parent, QString()), PointNo(point), DirNo(direction)
{
    // The measurement's file answers from the header area it read: no open here.
    ReadChannel(measurement);
}

TNaprPreobrDBLevel::TNaprPreobrDBLevel(TDBLevel *parent, const QString &path, int point, int direction)
    : TFileDBLevel(parent, path, QString()), PointNo(point), DirNo(direction)
{
    std::unique_ptr<TZamerFile> file;
    try {
        file = std::make_unique<TZamerFile>(DiskPath(), true);
    } catch (const EFailOpenFile &) {
        throw EFailOpenFile(QStringLiteral("Ops !"));
    }
    ReadChannel(*file);
}

void TNaprPreobrDBLevel::ReadChannel(TZamerFile &measurement)
{
    Level = 11;
    TZamerFile *file = &measurement;
    const TZamerInfo &info = file->Info();
    const int bound = info.ChannelCount - info.UnboundCount;
    if (DirNo != 0) {
        Channel = GetChannelIndex(PointNo, DirNo);
        if (Channel > bound)
            Channel = 0;
    } else {
        if (PointNo > info.UnboundCount || PointNo < 1)
            throw EFailOpenFile(LoadResText(193));
        Channel = bound + PointNo;
    }
    // In place: the calls below ask for the same channel, which the file keeps.
    const TZamerChannelHeader &ch = file->ChannelHeader(Channel);
    HasSignal = ch.Used == 1 ? 1 : 0;
    // Header holds its defaults still (this runs only while the level is made).
    if (HasSignal) {
        Header.SignalType = ch.SignalType;
        Header.Units = ch.Units;
        Header.DateTime = (ch.Date.Year || ch.Date.Month || ch.Date.Day) ? ZamerDateTime(ch.Date, ch.Time) : 0;
        Header.Skz = ch.Skz;
        Header.Peak = ch.Peak;
        Header.PhaseOffsetA = ch.PhaseOffsetA;
        Header.PhaseOffsetB = ch.PhaseOffsetB;
        Header.XFirst = ch.XFirst;
        Header.XLast = ch.XLast;
        Header.DX = ch.DX;
        Header.Flags = std::uint8_t(ch.Flags & 0xFF);
        Header.Aux1 = 0;
        Header.Aux3 = ch.Aux3;
        std::int64_t s = ch.Samples.ByteSize;
        // The point count drives allocations and loops over the samples: a samples entry that
        // does not lie within the file, or would not fit in memory as doubles, gives none.
        try {
            if (s > 0 && file->SamplesMemSize(Channel) < 0)
                s = 0;
        } catch (const EFailOpenFile &) {
            LogCaught("TNaprPreobrDBLevel: samples past the end of the file");
            s = 0;
        }
        std::int64_t points = 0, size = 0;
        if (ch.SignalType == stGarm) {
            points = file->Version() == 301 ? s / 32 : s / 24;
            size = points * 32;
        } else if (ch.Flags & 1) {
            points = (s / 2) / 2;
            size = (s / 2) * 8;
        } else {
            points = s / 2;
            size = points * 8;
        }
        Header.PointCount = std::int32_t(points);
        DataSize = std::int32_t(size);
    }
    Caps = 0;
    SeedParams(1, Header.SignalType, Header.Units);
    try {
        HasPhaseCal = (Channel > 0 && file->ChannelBlockSize(Channel, 14) > 0) ? 1 : 0;
    } catch (...) {
        LogCaught("TNaprPreobrDBLevel::TNaprPreobrDBLevel");
        HasPhaseCal = 0;
    }
}

TNaprPreobrDBLevel::TNaprPreobrDBLevel(TDBLevel *parent, const TNaprPreobrDBLevel &source, TDerived)
    : TFileDBLevel(parent, source, QString()), PointNo(source.PointNo), DirNo(source.DirNo), Channel(source.Channel),
      HasSignal(source.HasSignal), HasPhaseCal(source.HasPhaseCal)
{
    Level = 11;
    Caps = 0;
}

QString TNaprPreobrDBLevel::GetDisplayName()
{
    // Made when first asked for: building the directions of a measurement costs no texts.
    if (Name.isEmpty())
        Name = GetLevelText(11).left(MaxNameLength);
    return Name;
}

QString TNaprPreobrDBLevel::GetTag()
{
    switch (Header.SignalType) {
    case stSkz: return QStringLiteral("NAPR_SKZ");
    case stSignal: return QStringLiteral("NAPR_SIGN");
    case stSpectr:
    case stPowerSpectr:
    case stPartSpectr:
    case stOgibSpectr:
    case stPowBand: return QStringLiteral("NAPR_SPECTR");
    case stGarm: return QStringLiteral("NAPR_GARM");
    case stKepstr: return QStringLiteral("NAPR_KEPSTR");
    case stOgib: return QStringLiteral("NAPR_ENV");
    default: return QStringLiteral("NAPR_NONE");
    }
}

QString TNaprPreobrDBLevel::GetLevelText(int textKind)
{
    if (textKind == 0)
        textKind = 13;
    else if (textKind == 1)
        textKind = 14;
    if (textKind >= 11 && textKind <= 14)
        return GetPointDirText(PointNo, DirNo, textKind);
    return TFileDBLevel::GetLevelText(textKind);
}

int TNaprPreobrDBLevel::Compare(TDBLevel *other)
{
    const int byLevel = CompareLevel(other);
    if (byLevel != 1)
        return byLevel;
    auto *n = dynamic_cast<TNaprPreobrDBLevel *>(other);
    if (!n)
        return 1;
    if (DirNo != 0 && n->DirNo != 0)
        return DirNo < n->DirNo ? 0 : (DirNo == n->DirNo ? 1 : 2);
    if (DirNo != 0)
        return 0;
    return n->DirNo != 0 ? 2 : 1;
}

TDBLevel *TNaprPreobrDBLevel::MakePreobr(TPreobrParams &request)
{
    return ConvertInto(this, new TNaprPreobrDBLevel(this, *this, TDerived{}), request);
}

int TNaprPreobrDBLevel::GetPointNo() { return PointNo; }
int TNaprPreobrDBLevel::GetDirNo() { return DirNo; }
double TNaprPreobrDBLevel::GetSkz() { return DirNo <= 0 ? 0 : TFileDBLevel::GetSkz(); }
bool TNaprPreobrDBLevel::ShowInfo(int infoKind) { return Parent ? Parent->ShowInfo(infoKind) : true; }

void TNaprPreobrDBLevel::BuildMenu()
{
    if (!HasSignal)
        return;
    TFileDBLevel::BuildMenu();
    if (!MenuManager)
        return;
    MenuManager->ShowCommand(61, LoadResText(110));
    MenuManager->SetDefaultCommand(61);
    if (ArchiveEntries.WavletAvailable && ArchiveEntries.WavletAvailable() && ArchiveEntries.ShowWavletForNapr)
        MenuManager->ShowCommand(70, LoadResText(163));
    if (InProg(1) && ArchiveEntries.ShowSkzTable)
        MenuManager->ShowCommand(62, LoadResText(156));
}

std::uint8_t TNaprPreobrDBLevel::ExecCommand(int &command)
{
    const std::uint8_t base = TFileDBLevel::ExecCommand(command);
    if (command == 0 && ArchiveEntries.ViewLevel)
        ArchiveEntries.ViewLevel(this);
    if (command == 70 && ArchiveEntries.ShowWavletForNapr)
        ArchiveEntries.ShowWavletForNapr(GetOwnerForm(), this);
    return base;
}

bool TNaprPreobrDBLevel::GetPhaseCalibration(TPhaseCalibration &table)
{
    if (!HasPhaseCal)
        return false;
    if (PhaseCal) {
        table = *PhaseCal;
        return true;
    }
    try {
        TZamerFile file(DiskPath());
        QByteArray bytes(TPhaseCalibration::Size, '\0');
        std::int32_t size = -1;
        file.ReadChannelBlock(Channel, 14, bytes.data(), TPhaseCalibration::Size, size);
        if (size != TPhaseCalibration::Size)
            return false;
        PhaseCal = std::make_unique<TPhaseCalibration>(TPhaseCalibration::FromBytes(bytes));
        table = *PhaseCal;
        return true;
    } catch (...) {
        LogCaught("TNaprPreobrDBLevel::GetPhaseCalibration");
        return false;
    }
}

// ---------------------------------------------------------------- TNaprDBLevel

TNaprDBLevel::TNaprDBLevel(TPathDBLevel *parent, TZamerFile &measurement, int point, int direction)
    : TNaprPreobrDBLevel(parent, measurement, point, direction)
{
    Level = 10;
    Caps = HasSignal ? 177 : 1;
}

TNaprDBLevel::TNaprDBLevel(TDBLevel *parent, const QString &path, int point, int direction)
    : TNaprPreobrDBLevel(parent, path, point, direction)
{
    Level = 10;
    Caps = HasSignal ? 177 : 1;
}

void TNaprDBLevel::LoadData()
{
    ReleaseData();
    if (Channel <= 0 || !HasSignal)
        return;
    try {
        // The header area read in one go: the channel's header and the size check need no
        // opens of their own. Within a read scope of the measurement it was read already.
        const QString path = DiskPath();
        std::optional<TZamerFile> own;
        TZamerFile *file = TZamerReadScope::FileFor(path);
        if (!file)
            file = &own.emplace(path, true);
        const std::int32_t size = file->SamplesMemSize(Channel);
        if (size <= 0)
            return;
        DataSize = size;
        TFileDBLevel::LoadData();
        if (Data)
            file->ReadSamples(Channel, Data, DataSize);
    } catch (...) {
        LogCaught("TNaprDBLevel::LoadData");
    }
}

// ---------------------------------------------------------------- TZamerReadScope

namespace {
TZamerReadScope *InnermostRead = nullptr;
}

TZamerReadScope::TZamerReadScope(TZamerDBLevel *zamer) : outer_(InnermostRead)
{
    InnermostRead = this;
    if (!zamer)
        return;
    try {
        path_ = zamer->DiskPath();
        generation_ = TZamerFile::WriteGeneration();
        file_ = std::make_unique<TZamerFile>(path_, true);
        file_->Hold();
    } catch (...) {
        // The readers open the file themselves and meet the same fault there.
        LogCaught("TZamerReadScope");
        file_.reset();
    }
}

TZamerReadScope::~TZamerReadScope()
{
    InnermostRead = outer_;
    if (file_)
        file_->Release();
}

TZamerFile *TZamerReadScope::FileFor(const QString &path)
{
    for (TZamerReadScope *s = InnermostRead; s; s = s->outer_)
        if (s->file_ && s->path_ == path)
            return s->generation_ == TZamerFile::WriteGeneration() ? s->file_.get() : nullptr;
    return nullptr;
}
