#pragma once
// Records of field balancing made for the tests: a protocol of a chosen shape, and a
// calculation whose stored parts are filled with distinct values.
#include "Orsel2/BalansRecords.h"

#include <QString>
#include <random>
#include <vector>

namespace baltest {

inline QString U(const char *s) { return QString::fromUtf8(s); }

// A protocol with the given points used (all three directions of each) and planes at the given
// flag positions.
inline TBalansProtokolHeader Protokol(const std::vector<int> &points, const std::vector<int> &planePositions, int scheme = 1)
{
    TBalansProtokolHeader h;
    h.Version = 2;
    h.Name.SetText(U("Ротор турбины"));
    h.Note.SetText(U("после ремонта"));
    h.DateTime = 45000.5;
    h.PointCount = int(points.size());
    h.PlaneCount = int(planePositions.size());
    for (int p : points) {
        h.PointUsed[p - 1] = 1;
        h.DirFlags[p - 1] = {1, 1, 1};
    }
    for (int pos : planePositions)
        h.PlaneFlags[pos - 1] = 1;
    h.Scheme = std::uint8_t(scheme);
    return h;
}

inline TRotorBlock Rotors()
{
    TRotorBlock r{};
    for (int i = 0; i < 7; ++i) {
        r[i].Mass = 100 + i;
        r[i].Speed = 3000 - 10 * i;
        r[i].Radius = {200.0 + i, 210.0, 150.5, 160.25};
        r[i].IsoGrade = std::uint8_t(i % 9);
        r[i].Split = std::uint16_t(400 + i);
    }
    return r;
}

inline TPolarVector Vec(double amp, double faza)
{
    TPolarVector v;
    MakeVector(v, amp, faza);
    return v;
}

// A calculation of P planes and N points (points 1..N, planes at the first P odd positions) whose
// head fields, stored data and stored blocks all hold values.
inline TBalansRaschet FilledRaschet(int planes, int points, unsigned seed = 7)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> amp(0.01, 100), faza(0, 360);
    auto v = [&] { return Vec(amp(gen), faza(gen)); };
    TBalansRaschet r;
    r.Version = 3;
    r.DateTime = 45123.25;
    r.PointCount = std::uint8_t(points);
    r.PlaneCount = std::uint8_t(planes);
    r.Scheme = 1;
    r.FinalRunFlag = 1;
    r.ControlRunFlag = 1;
    r.NormIndex = 8;
    r.SelPoints = points;
    r.SelPlanes = planes;
    r.HarmCount = 10;
    for (int k = 0; k < planes; ++k)
        r.PlaneFlags[2 * k] = 1;
    for (int p = 0; p < points; ++p)
        r.DirFlags[p] = {1, 1, 0};
    r.Strategy = bsDamping;
    r.Kind = rkFull;
    r.Criterion = 2;
    r.Efficiency1 = 81.5;
    r.EfficiencyAll = 64.25;
    for (int k = 0; k < planes; ++k) {
        r.Corrections[k] = v();
        r.FinalCorrections[k] = v();
        r.Sensitivity[k] = TReal48(amp(gen));
        r.Reliability[k] = TReal48(faza(gen) / 3.6);
    }
    for (int c = 0; c < points; ++c)
        r.NonLinearity[c] = {TReal48(1.5 + c), TReal48(2.5), TReal48(0)};
    r.ProtokolName.SetText(U("Ротор турбины"));
    r.ProtokolFile.SetText(QStringLiteral("protokol.003"));
    for (int run = -2; run <= planes; ++run)
        r.RunName(run).SetText(U("Замер от 01.02.2024 в 10:0%1").arg(run + 2));
    r.Rotors = Rotors();
    for (int p = 0; p < 14; ++p) {
        r.InitVibr[p] = {TReal48(amp(gen)), TReal48(amp(gen)), TReal48(amp(gen))};
        r.ResidVibr[p] = {TReal48(amp(gen)), TReal48(amp(gen)), TReal48(amp(gen)), TReal48(amp(gen))};
    }
    for (int run = -2; run <= 14; ++run)
        for (int q = 1; q <= planes; ++q)
            r.Mass(run, q) = v();
    r.AllocBlocks();
    for (int p = 1; p <= planes; ++p)
        for (int pt = 1; pt <= points; ++pt)
            for (int h = 1; h <= 20; ++h)
                for (int d = 1; d <= 3; ++d)
                    r.Koeff(p, pt, h, d) = v();
    for (int run = -2; run <= planes; ++run)
        for (int h = 1; h <= 20; ++h)
            for (int pt = 1; pt <= points; ++pt)
                for (int d = 1; d <= 4; ++d)
                    r.Run(run, h, pt, d) = v();
    for (int h = 1; h <= 20; ++h)
        for (int pt = 1; pt <= points; ++pt)
            for (int d = 1; d <= 4; ++d)
                r.Residual(h, pt, d) = v();
    return r;
}

}  // namespace baltest
