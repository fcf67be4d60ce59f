#pragma once
// Hand-filled diagnosis objects and passports written by the tests.
#include "NewPsp/PspFile.h"
#include "diagnosis/AgregatDiag.h"
#include "sample/SampleArchive.h"

#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <vector>

namespace diagtest {

using TItems = std::vector<std::pair<int, QByteArray>>;

inline QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

inline QByteArray Word(int v) { return Bytes({v & 0xFF, (v >> 8) & 0xFF}); }

// A passport image holding the items (item 20 = points unless the items give it).
inline QByteArray PassportBytes(int points, const TItems &items)
{
    return sample::BinaryPassport(QStringLiteral("Test"), points, items);
}

inline psp::TPspFile Passport(int points, const TItems &items)
{
    std::optional<psp::TPspFile> f = psp::TPspFile::ParseItems(PassportBytes(points, items));
    EXPECT_TRUE(f);
    return f ? *f : psp::TPspFile();
}

inline void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// An object of `points` points on one shaft at `shaftHz`, every direction with line step `step`,
// the common lines at `freqs`.
inline void Fill(TAgregatDiag &diag, int points, double shaftHz, double step, const std::vector<double> &freqs, int shafts = 1)
{
    ASSERT_TRUE(diag.Allocate(points, shafts, int(freqs.size())));
    for (int s = 1; s <= shafts; ++s)
        diag.ShaftFreq[s] = shaftHz * s;
    for (int p = 1; p <= points; ++p)
        for (int d = 1; d <= 3; ++d)
            diag.FreqStep(p, d) = step;
    ASSERT_TRUE(diag.SetCommonLines(freqs));
}

// The line of frequency f (exact), 0 when none.
inline int LineOf(const TAgregatDiag &diag, double f)
{
    for (int n = 1; n <= diag.LineCount; ++n)
        if (diag.LineFreq(n) == f)
            return n;
    return 0;
}

// Puts amplitude, phase and weight on the line at f for (p, d).
inline void Peak(TAgregatDiag &diag, int p, int d, double f, double amp, double phase = 0, double weight = 0)
{
    const int n = LineOf(diag, f);
    ASSERT_NE(n, 0) << f;
    diag.SetSpec(p, d, 2, n, amp);
    diag.SetSpec(p, d, 3, n, phase);
    diag.SetSpec(p, d, 4, n, weight);
}

// The walk over every line, literally, that the searches of the object must agree with.
inline int LiteralFreqToLine(const TAgregatDiag &diag, int p, int d, double f, int s)
{
    const double shaft = diag.ShaftFreq[s];
    if (f < 0 || p == 0 || d == 0 || shaft == 0 || diag.LineCount == 0)
        return 0;
    const double x = f / shaft, w = diag.FreqStep(p, d) / shaft;
    for (int n = 1; n <= diag.LineCount; ++n) {
        const double o = diag.LineOrder(s, n);
        if (!(x < (o - w / 2) - w) && !(x > (w / 2 + o) + w) && diag.GetSpec(p, d, 2, n) != 0)
            return n;
        if (x < o - w / 2)
            return 0;
    }
    return 0;
}

inline int LiteralStrongestLine(const TAgregatDiag &diag, int p, int d, double fc, double h)
{
    int best = 0;
    for (int n = 1; n <= diag.LineCount; ++n) {
        const double f = diag.GetSpec(p, d, 1, n), a = diag.GetSpec(p, d, 2, n);
        if (f > fc + h)
            break;
        if (fc - h <= f && f <= fc + h && (best == 0 || a > diag.GetSpec(p, d, 2, best)))
            best = n;
    }
    return best;
}

}  // namespace diagtest
