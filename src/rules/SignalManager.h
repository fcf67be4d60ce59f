#pragma once
// What connects the rules to the measurement: the method's settings for the rule (presence
// threshold, search ranges, point map, base frequencies), the shaft frequencies, and the values
// of harmonic references read from the spectra that the measurement's directions derive.
// One exists per rule context; nested rules share it.
#include "rules/Verdix.h"

#include <QString>
#include <array>
#include <map>
#include <memory>
#include <tuple>

// A signal function call composed from lists (the harmonic builder's result, which a watch keeps):
// the function (0 А, 1 Ч, 2 Ф, 3 power, 4 МП, 5 СКЗ, 6 БГ, 7 БГЛ, 8 БГП), one or two harmonics
// (number, kind or -1 for a frequency in Hz, shaft), and the signal and place.
struct TGarmRequest {
    std::int32_t Func = 0;
    double Garm1 = 0;
    std::int32_t Kind1 = 0;
    std::int32_t Shaft1 = 0;
    double Garm2 = 0;
    std::int32_t Kind2 = 0;
    std::int32_t Shaft2 = 0;
    std::int32_t Tip = 0;
    std::int32_t EdIzm = 0;
    std::int32_t Point = 1;
    std::int32_t Napr = 0;
    QString Text;  // at most 30 characters
};

class VERDIX_EXPORT TSignalManager {
public:
    // Reads the method file (none when its name is empty) and the shaft frequencies: Vs when it
    // is above 0, else the measurement's. host may be null: every measured value is then 0.
    TSignalManager(TRuleHost *host, int ruleNo, double v1, double v2, double v3, const QString &ruleFile,
                   const QString &mtdFile);
    virtual ~TSignalManager();
    TSignalManager(const TSignalManager &) = delete;
    TSignalManager &operator=(const TSignalManager &) = delete;

    // ---- virtual operations, in this order ----
    virtual bool GarmPresent(double value);
    virtual double Skz(TGarmRef &r);
    virtual double GarmFreq(TGarmRef &r);
    // The largest line in the search range; stores the frequency it used into r.Freq.
    virtual double GarmAmp(TGarmRef &r);
    // The phase in degrees + 180 at the largest line.
    virtual double GarmPhase(TGarmRef &r);
    // The fourth value of a harmonic-set point at the largest line.
    virtual double GarmPower(TGarmRef &r);
    // The RMS value of the band between the frequencies of from and to, in the signal that where names.
    virtual double BandPower(TGarmRef &where, TGarmRef &from, TGarmRef &to);
    virtual double SideBands(TGarmRef &carrier, TGarmRef &modulation);
    virtual double LeftSideBand(TGarmRef &carrier, TGarmRef &modulation);
    virtual double RightSideBand(TGarmRef &carrier, TGarmRef &modulation);
    // The value of a composed request; 0 for a function it does not know.
    virtual double EvalRequest(const TGarmRequest &request);

    // ТОЧКА1..4 (and N1..N4, n1..n4): the point map; other names: the method's base frequencies,
    // compared exactly. Null when the name is neither.
    std::unique_ptr<TVar> FindPredefVar(const QString &name) const;
    // Fills what a reference leaves unsaid: multiplier 1, shaft 1, point 1, vertical, spectrum,
    // velocity. A fractional multiplier stays (a sub-harmonic).
    static void Normalize(TGarmRef &r);
    // The first and last spectrum line (from 1) to search for r.Freq in lines of the given step.
    void LineRange(const TGarmRef &r, double step, int &first, int &last) const;

    // A derived signal asked for again within one run comes from the cache (on by default);
    // ClearCache frees what it holds, at the start and end of a run.
    void SetCacheSpectra(bool on);
    void ClearCache();
    // How many derived signals were asked of the measurement (the cache's misses).
    int SpectraMade() const { return spectraMade_; }

    // Settings, as read.
    TRuleHost *Host = nullptr;
    double Threshold = 0;
    std::array<double, 4> F{};   // F[1..3]: shaft frequencies in Hz
    double SyncRange = 0;
    double NonSyncRange = 0;
    std::array<int, 5> P{};      // P[1..4]: the measuring point of rule point 1..4
    TVarList Harmonics;          // the method's base frequencies
    QString MtdFile, RuleFile;
    int RuleNo = 0;

private:
    void ReadSettings();
    TDBLevel *FindDirection(const TGarmRef &r) const;
    // The derived signal of the request from the direction; owned by the manager (cache) or
    // by the caller's holder. Null when the measurement makes none.
    TDBLevel *Derived(TDBLevel *direction, TPreobrParams &request, std::unique_ptr<TDBLevel> &holder);
    // Normalises r, computes its frequency into r.Freq and searches its line range in its
    // spectrum for the largest value (start: the value to beat); take reads the wanted value at
    // that line (-1 when no line was read). Returns false, leaving value, without a spectrum.
    template <class TTake>
    bool AtLargestLine(TGarmRef &r, double start, TTake &&take, double &value);

    bool cache_ = true;
    int spectraMade_ = 0;
    using TKey = std::tuple<TDBLevel *, std::int32_t, std::int32_t, double, double>;
    std::map<TKey, std::unique_ptr<TDBLevel>> cached_;
};
