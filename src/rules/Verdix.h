#pragma once
// What the rule library and the program share. Everything here is header-only, so the two sides
// agree on one declaration of each type and the library carries none of the program's state:
// the rule variables and harmonic references, the variable list the program owns and the
// library fills, and the measurement the library reads. The library reaches the program's levels
// only through their virtual operations, declared in archive/DBLevel.h (the level interface,
// without the program's level-tree state); it calls no function of the program and links none.
#include "archive/DBLevel.h"
#include "rules/VerdixExport.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

// Harmonic kinds of a reference.
enum : std::int32_t {
    gkConstFreq = -1,  // a constant frequency, given in Freq
    gkRotational = 0, gkOilWhirl = 1, gkSliding = 2, gkBlade = 3, gkGearMesh = 4,
    gkElectromagnetic = 5, gkBearingInner = 6, gkBearingBalls = 7, gkBearingOuter = 8, gkBearingCage = 9
};
constexpr int GarmKindCount = 10;

// The short names of the harmonic kinds; the rule texts, the reference texts and the program's
// method editor use the same table.
inline const QString &GarmShortName(int kind)
{
    static const QString names[GarmKindCount] = {
        QStringLiteral("Г"), QStringLiteral("М"), QStringLiteral("С"), QStringLiteral("Л"), QStringLiteral("Ш"),
        QStringLiteral("Э"), QStringLiteral("ПВ"), QStringLiteral("ПК"), QStringLiteral("ПН"), QStringLiteral("ПС")};
    static const QString none;
    return kind >= 0 && kind < GarmKindCount ? names[kind] : none;
}

// One frequency component and the signal it is read from. A field at 0 is "not given".
struct TGarmRef {
    double Mult = 0;                   // harmonic multiplier (0: not given, read as 1)
    std::int32_t GarmKind = 0;         // gkConstFreq or 0..9
    double Freq = 0;                   // Hz: the constant frequency, else the last one computed
    std::int32_t Shaft = 0;            // 1..3
    std::int32_t Point = 0;            // rule point 1..4
    std::int32_t Napr = 0;             // 1 vertical, 2 transverse, 3 axial
    std::int32_t Tip = 0;              // signal type code
    std::int32_t EdIzm = 0;            // units code
    bool operator==(const TGarmRef &) const = default;
};

// The signal letters and unit letter of a reference text.
inline QString GarmTipLetters(std::int32_t tip)
{
    switch (tip) {
    case 1: return QStringLiteral("СКЗ");
    case 2: return QStringLiteral("ВС");
    case 4: return QStringLiteral("СП");
    case 16: return QStringLiteral("СФ");
    case 32: return QStringLiteral("СО");
    case 128: return QStringLiteral("КП");
    default: return {};
    }
}

inline QString GarmUnitLetter(std::int32_t edIzm)
{
    switch (edIzm) {
    case 1: return QStringLiteral("П");
    case 2: return QStringLiteral("С");
    case 4: return QStringLiteral("У");
    case 16: return QStringLiteral("В");
    case 32: return QStringLiteral("А");
    case 64: return QStringLiteral("О");
    case 128: return QStringLiteral("N");
    default: return {};
    }
}

inline QString GarmNaprLetter(std::int32_t napr)
{
    switch (napr) {
    case 1: return QStringLiteral("В");
    case 2: return QStringLiteral("П");
    case 3: return QStringLiteral("О");
    default: return {};
    }
}

// A real in the run time's default notation: one digit, a point, one digit, "E", the exponent's
// sign and four digits (2 gives "2.0E+0000").
inline QString RealExpText(double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1E", value);  // e.g. "2.0E+00"; the rounding may carry into the exponent
    QString s = QString::fromLatin1(buf);
    const int e = s.indexOf(QLatin1Char('E'));
    if (e < 0)
        return s;
    const QString mantissa = s.left(e);
    const QChar sign = s.at(e + 1);
    const int exponent = s.mid(e + 2).toInt();
    return mantissa + QLatin1Char('E') + sign + QStringLiteral("%1").arg(exponent, 4, 10, QLatin1Char('0'));
}

// The text form of a reference: "1Л2:СПС1В" for the blade harmonic of shaft 2 in the velocity
// spectrum at rule point 1, vertical; " 50.0000" for a constant 50 Hz.
inline QString GarmRefToText(const TGarmRef &r)
{
    if (r.GarmKind == gkConstFreq)
        return QLatin1Char(' ') + QString::number(r.Freq, 'f', 4);
    QString s = r.Mult == 0 ? QStringLiteral("1") : RealExpText(r.Mult);
    s += GarmShortName(r.GarmKind).trimmed();
    s += r.Shaft == 0 ? QStringLiteral("1") : QString::number(r.Shaft);
    s += QLatin1Char(':');
    s += GarmTipLetters(r.Tip);
    s += GarmUnitLetter(r.EdIzm);
    s += QString::number(r.Point);
    s += GarmNaprLetter(r.Napr);
    return s;
}

// Copies the point, direction, type and units of source into the fields of target that are 0.
inline void FillMissingSpec(const TGarmRef &source, TGarmRef &target)
{
    if (target.Point == 0)
        target.Point = source.Point;
    if (target.Napr == 0)
        target.Napr = source.Napr;
    if (target.Tip == 0)
        target.Tip = source.Tip;
    if (target.EdIzm == 0)
        target.EdIzm = source.EdIzm;
}

// Value kinds.
enum : std::uint8_t { vkNone = 0, vkNumber = 1, vkGarm = 3 };

// A value of the rule language: a number (truth values are numbers, 1 and 0) or a harmonic
// reference. Defined is set when the rule itself assigned it.
class TVar {
public:
    TVar() = default;
    virtual ~TVar() = default;
    TVar(const TVar &) = default;
    TVar &operator=(const TVar &) = default;

    static std::unique_ptr<TVar> MakeNumber(double value, bool defined = false)
    {
        auto v = std::make_unique<TVar>();
        v->Kind = vkNumber;
        v->Value = value;
        v->Defined = defined;
        return v;
    }
    static std::unique_ptr<TVar> MakeGarm(const TGarmRef &ref, bool defined = false)
    {
        auto v = std::make_unique<TVar>();
        v->Kind = vkGarm;
        v->Garm = ref;
        v->Defined = defined;
        return v;
    }

    // ---- virtual operations, in this order ----
    virtual void Assign(const TVar &source)
    {
        Kind = source.Kind;
        Value = source.Value;
        Garm = source.Garm;
        Defined = source.Defined;
    }
    virtual void AssignTo(TVar &target) const { target.Assign(*this); }

    // The reference's text for a harmonic reference, else empty.
    QString GetText() const { return Kind == vkGarm ? GarmRefToText(Garm) : QString(); }

    std::uint8_t Kind = vkNone;
    double Value = 0;
    TGarmRef Garm;
    bool Defined = false;
};

// Named variables, in the order they were added; names compare without regard to letter case.
// The list owns its variables.
class TVarList {
public:
    TVarList() = default;
    virtual ~TVarList() = default;
    TVarList(const TVarList &) = delete;
    TVarList &operator=(const TVarList &) = delete;

    // ---- virtual operations, in this order ----
    // Removes (and frees) every entry.
    virtual void InitAll()
    {
        entries_.clear();
        ++changes_;
    }
    // Adds the entry unless one of that name exists; "_" is always added. The list takes the
    // variable either way (one not added is freed). Always true.
    virtual bool AddVar(const QString &name, std::unique_ptr<TVar> var)
    {
        if (name == QLatin1String("_") || IndexOf(name) < 0) {
            entries_.push_back({name, std::move(var)});
            ++changes_;
        }
        return true;
    }
    // The first entry of that name when the rule defined it; else null.
    virtual TVar *FindVar(const QString &name) const
    {
        const int i = IndexOf(name);
        return i >= 0 && entries_[i].Var && entries_[i].Var->Defined ? entries_[i].Var.get() : nullptr;
    }

    int Count() const { return int(entries_.size()); }
    const QString &Names(int i) const { return entries_[i].Name; }
    TVar *Objects(int i) const { return entries_[i].Var.get(); }
    int IndexOf(const QString &name) const
    {
        for (int i = 0; i < Count(); ++i)
            if (entries_[i].Name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    // The first entry of that name, defined or not; null when there is none.
    TVar *FirstOf(const QString &name) const
    {
        const int i = IndexOf(name);
        return i >= 0 ? entries_[i].Var.get() : nullptr;
    }
    // Counts the changes of the entries (added or removed, not their values): a lookup kept
    // from an earlier count may have gone stale. Never 0.
    std::uint64_t Changes() const { return changes_; }

private:
    struct Entry {
        QString Name;
        std::unique_ptr<TVar> Var;
    };
    std::vector<Entry> entries_;
    std::uint64_t changes_ = 1;
};

// The measurement a rule reads: the program's measurement level behind the two operations the
// library asks of it. The directions and derived signals it leads to are plain levels, read
// through TDBLevel's operations (MakePreobr, LockData, GetY, GetPhase, GetExtra, GetSkz,
// GetHeader, UnlockData); a derived signal the library asked for is the library's to delete.
class TRuleHost {
public:
    virtual ~TRuleHost() = default;
    // The direction level of a measuring point (point 0: a channel bound to no point), or null.
    virtual TDBLevel *FindNapr(int point, int direction) = 0;
    // The rotation frequency of shaft 1..3 in Hz; 0 when unknown.
    virtual double GetRotFreq(int shaft) = 0;
};

// The program's side: any measurement level class with FindNapr(point, direction) and
// GetRotFreq(shaft) (TZamerDBLevel). Instantiated only by the program, so this header needs no
// declaration of that class.
template <class TMeasurement>
class TMeasurementRuleHost final : public TRuleHost {
public:
    explicit TMeasurementRuleHost(TMeasurement *measurement) : measurement_(measurement) {}
    TDBLevel *FindNapr(int point, int direction) override
    {
        return measurement_ ? measurement_->FindNapr(point, direction) : nullptr;
    }
    double GetRotFreq(int shaft) override { return measurement_ ? measurement_->GetRotFreq(shaft) : 0.0; }

private:
    TMeasurement *measurement_;
};

// ---- The library's entry points, called in the order InitRule, then (only after a 0 from it)
// any of AddVars, EditRule, RunRule, then always DoneRule. One rule context at a time. They
// have C linkage, so a program that loads the library with dlopen finds them by these names. ----
extern "C" {

// Opens the rule context: -1 without an owner; -2 when keepOutFile is false and the output file
// cannot be deleted (also when it does not exist); -4 when the signal manager could not be made
// (it reads the method file and the shaft frequencies: Vs when above 0, else the measurement's);
// -5 when the interpreter could not be made; else 0. host may be null (nothing is measured); it
// must stay valid until DoneRule.
VERDIX_EXPORT int InitRule(QObject *owner, TRuleHost *host, const QString &ruleFile, const QString &outFile,
                           const QString &mtdFile, bool keepOutFile, double v1, double v2, double v3, int ruleNo);
// Closes the rule context: frees the interpreter, then the signal manager.
VERDIX_EXPORT void DoneRule();
// Runs the rule in the editor (nothing while the library has no editor window).
VERDIX_EXPORT void EditRule();
// Runs the rule to its end; its conclusions are what it wrote to the output file.
VERDIX_EXPORT void RunRule();
// Adds the rule's variables to the caller's list (nothing for a null list).
VERDIX_EXPORT void AddVars(TVarList *list);
// What became of the rule context's output: 0 when everything the rules wrote reached the output
// file; 1 when the file could not be opened (nothing reaches it); 2 when a write failed. Asked
// before DoneRule; 0 outside a rule context.
VERDIX_EXPORT int RuleOutputState();
// Ends the running rule (and the rules it runs) at its next step, as closing its window does;
// what it wrote so far stays in the output file. Called from the host's events while RunRule
// runs; nothing outside a rule context.
VERDIX_EXPORT void StopRule();
}
