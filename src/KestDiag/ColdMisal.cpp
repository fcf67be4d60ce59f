/*
 * Loads and stores the vertical and transverse offsets of the couplings, and computes the offsets
 * needed at the selected point from stand temperatures and trends. The file has no header: n
 * little-endian doubles for the vertical direction, then n for the transverse one, so n must be
 * settled before the second half can be found. Reading and writing go through the 1-based
 * ColdMisalV and ColdMisalP; the computation uses neither and returns its results in v and p.
 */
#include "KestDiag/ColdMisal.h"

#include "KestDiag/EvolData.h"
#include "core/Log.h"
#include "platform/WholeFile.h"

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <spdlog/logger.h>
#include <vector>

double HeatedStandHeight(double height, double temperature) { return height * (1 + 1.23e-5 * (temperature - 15)); }

bool ColdMisalInRange(double v) { return std::isfinite(v) && std::fabs(v) <= kColdMisalLimit; }

QStringList ReadColdMisal(const QString &fileName, TEvolData &data)
{
    // Cleared first, so a file that cannot be opened leaves zeros, with an empty list of refusals.
    data.ColdMisalV.fill(0);
    data.ColdMisalP.fill(0);
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.read(16 * 255 + 16);
    const int size = int(bytes.size());
    int n = std::min(data.PointCount, kEvolPoints);
    // The file's size wins over PointCount: 96 bytes give n = 6 even if PointCount is 4, so the
    // transverse values start at index 6.
    if (size > 0 && size % 16 == 0 && size / 16 != n)
        n = size / 16;  // written while the passport had another point count
    QStringList refused;
    // A value that is no number or no offset a stand can have is not taken: it stays 0.
    auto at = [&](int index, int coupling, const char *direction) {
        const qsizetype off = qsizetype(index) * 8;
        // A value past the end of a short file reads as 0 and is not listed as refused.
        if (off + 8 > bytes.size())
            return 0.0;
        const double v = qFromLittleEndian<double>(bytes.constData() + off);
        if (ColdMisalInRange(v))
            return v;
        refused << QString::fromUtf8("муфта %1, %2: %3").arg(coupling).arg(QString::fromUtf8(direction), QString::number(v, 'g', 6));
        return 0.0;
    };
    for (int k = 1; k <= std::min(n, kEvolPoints); ++k) {
        data.ColdMisalV[std::size_t(k)] = at(k - 1, k, "вертикальная");
        data.ColdMisalP[std::size_t(k)] = at(n + k - 1, k, "поперечная");
    }
    if (!refused.isEmpty())
        ProgramLog().warn("evolution: {}: values not taken, read as 0: {}", fileName.toStdString(), refused.join(QStringLiteral("; ")).toStdString());
    return refused;
}

bool WriteColdMisal(const QString &fileName, const TEvolData &data, QString *reason)
{
    const int n = std::min(data.PointCount, kEvolPoints);
    QByteArray bytes(16 * n, '\0');
    for (int k = 1; k <= n; ++k) {
        qToLittleEndian<double>(data.ColdMisalV[std::size_t(k)], bytes.data() + (k - 1) * 8);
        qToLittleEndian<double>(data.ColdMisalP[std::size_t(k)], bytes.data() + (n + k - 1) * 8);
    }
    QString why;
    if (!WriteFileWhole(fileName, bytes, &why)) {
        ProgramLog().warn("evolution: {} not written: {}", fileName.toStdString(), why.toStdString());
        if (reason)
            *reason = why;
        return false;
    }
    return true;
}

void ComputeNeededColdMisal(const TEvolData &data, double &v, double &p)
{
    v = 0;
    p = 0;
    const int sel = data.SelPoint;
    if (data.ZamerCount == 1 || data.Coupling(sel) == 0)
        return;
    // The pair is the selected stand and the next one, unless the previous stand has the same
    // coupling number.
    int a = sel, b = sel + 1;
    if (sel > 1 && data.Coupling(sel - 1) == data.Coupling(sel)) {
        a = sel - 1;
        b = sel;
    }
    if (b > data.PointCount)
        return;
    const int ta = data.TehParamOf(a), tb = data.TehParamOf(b);
    const int n = data.ZamerCount;
    std::vector<double> d(std::size_t(n) + 1, 0.0);
    // The height of stand b over stand a at each measurement, both heated; 0 when either has no
    // temperature parameter.
    for (int j = 1; j <= n; ++j)
        if (ta != 0 && tb != 0)
            d[std::size_t(j)] = HeatedStandHeight(data.StandHeight[std::size_t(b)], data.Param(tb, j)) -
                                HeatedStandHeight(data.StandHeight[std::size_t(a)], data.Param(ta, j));
    double u = 2147483647.0, vv = 0;
    for (int j = 1; j <= n; ++j) {
        const double e = data.Trend(1, j);
        if (e < u) {
            u = e;
            vv = d[std::size_t(j)];
        } else if (e == u && vv != 0) {
            // Ties are halved in turn, so later ones weigh more: 2, 4, 8 give 3, then 5.5.
            vv = (vv + d[std::size_t(j)]) / 2;
        }
    }
    if (u != 0 && n >= 1) {
        double w = 0;
        for (int j = 2; j <= n; ++j) {
            const double de = data.Trend(1, j) - data.Trend(1, j - 1), dd = d[std::size_t(j)] - d[std::size_t(j - 1)];
            // Steps without a change in either quantity are skipped, which also avoids dividing by
            // zero.
            if (de != 0 && dd != 0) {
                const double s = de / dd;
                if (s != 0)
                    w = w == 0 ? s : (w + s) / 2;
            }
        }
        if (w != 0)
            vv += u / w;
    }
    v = vv;
    if (v != 0) {
        // With v = -4 and trends 2 and 3, r is 0.5 and p is 6; the sign of v does not reach p.
        const double r = data.Trend(1, data.SelZamer2) / std::fabs(v);
        if (r != 0)
            p = data.Trend(2, data.SelZamer2) / r;
    }
}
