/*
 * Classifies signal type codes and converts the signal header and the derived-signal request to
 * and from packed byte records. Fields are moved one by one, so FromBytes and ToBytes must keep
 * the same order and widths, and a change to one needs the same change to the other and to Size.
 */
#include "archive/SignalHeader.h"

#include "platform/BinaryIO.h"

// Codes are compared whole, not as bit masks, so a combined value such as 4 + 8 = 12 matches no
// kind.
bool IsTimeKind(std::int32_t t) { return t == stSignal || t == stKepstr || t == stOgib; }

bool IsSpectrumKind(std::int32_t t)
{
    return t == stSpectr || t == stPowerSpectr || t == stPartSpectr || t == stOgibSpectr || t == stGarm || t == stPowBand;
}

// Leaves out stGarm and stPowBand, which are spectrum kinds without pairs.
bool IsPairSpectrumKind(std::int32_t t) { return t == stSpectr || t == stPowerSpectr || t == stPartSpectr || t == stOgibSpectr; }

TSignalHeader TSignalHeader::FromBytes(const char *bytes)
{
    // The caller must supply at least 101 bytes, as no length is passed.
    TByteReader r(bytes, Size);
    TSignalHeader h;
    h.SignalType = r.I32();
    h.Units = r.I32();
    h.DateTime = r.F64();
    h.Skz = r.F64();
    h.Peak = r.F64();
    h.PhaseOffsetA = r.F64();
    h.XFirst = r.F64();
    h.XLast = r.F64();
    h.DX = r.F64();
    h.Flags = r.U8();
    // The single flag byte puts this field at offset 65, so the record cannot be overlaid on the
    // aligned struct.
    h.PointCount = r.I32();
    h.Aux1 = r.F64();
    // Aux2 and Aux3 are copied as raw bytes, so they survive a round trip unchanged.
    r.Read(h.Aux2.data(), 8);
    h.PhaseOffsetB = r.F64();
    r.Read(h.Aux3.data(), 8);
    return h;
}

QByteArray TSignalHeader::ToBytes() const
{
    QByteArray out;
    TByteWriter w(out);
    w.I32(SignalType);
    w.I32(Units);
    w.F64(DateTime);
    w.F64(Skz);
    w.F64(Peak);
    w.F64(PhaseOffsetA);
    w.F64(XFirst);
    w.F64(XLast);
    w.F64(DX);
    w.U8(Flags);
    w.I32(PointCount);
    w.F64(Aux1);
    w.Write(Aux2.data(), 8);
    w.F64(PhaseOffsetB);
    w.Write(Aux3.data(), 8);
    return out;
}

TPreobrParams TPreobrParams::FromBytes(const char *bytes)
{
    TByteReader r(bytes, Size);
    TPreobrParams p;
    p.Kind = r.U8();
    p.TargetType = r.I32();
    p.TargetUnits = r.I32();
    p.BeginTime = r.F64();
    p.EndTime = r.F64();
    p.BeginFreq = r.F64();
    p.EndFreq = r.F64();
    p.StepFreq = r.F64();
    p.Polosa = r.U8();
    p.MinFreq = r.F64();
    p.MaxFreq = r.F64();
    p.Sposob = r.U8();
    p.Usredn = r.F64();
    p.MaxOgibFreq = r.F64();
    p.BandRatio = r.F64();
    p.PowType = r.U8();
    p.CountFreq = r.U8();
    // All 15 bands and 10 pairs are read whatever CountFreq says: 93 bytes before them, 240 + 80
    // for the arrays and 8 after make 421.
    for (auto &b : p.Bands) {
        b[0] = r.F64();
        b[1] = r.F64();
    }
    for (auto &pr : p.Pairs) {
        pr[0] = r.I32();
        pr[1] = r.I32();
    }
    p.SourceType = r.I32();
    p.SourceUnits = r.I32();
    return p;
}

QByteArray TPreobrParams::ToBytes() const
{
    QByteArray out;
    TByteWriter w(out);
    w.U8(Kind);
    w.I32(TargetType);
    w.I32(TargetUnits);
    w.F64(BeginTime);
    w.F64(EndTime);
    w.F64(BeginFreq);
    w.F64(EndFreq);
    w.F64(StepFreq);
    w.U8(Polosa);
    w.F64(MinFreq);
    w.F64(MaxFreq);
    w.U8(Sposob);
    w.F64(Usredn);
    w.F64(MaxOgibFreq);
    w.F64(BandRatio);
    w.U8(PowType);
    w.U8(CountFreq);
    for (const auto &b : Bands) {
        w.F64(b[0]);
        w.F64(b[1]);
    }
    for (const auto &pr : Pairs) {
        w.I32(pr[0]);
        w.I32(pr[1]);
    }
    w.I32(SourceType);
    w.I32(SourceUnits);
    return out;
}
