// A pump test file on any bytes: a taken test has a date, at least one point, and every value of
// its points missing (-1) or a reading a pump can have; its fit, when there is one, is finite.
// The same bytes as rows of the entry table: every row the calculation did holds an efficiency
// of 0 .. 1.
#include "fuzz/FuzzSupport.h"
#include "KPD/KpdCalc.h"
#include "KPD/KpdFile.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString path = fuzz::ScratchDir() + QStringLiteral("n010125.001");
    fuzz::WriteFile(path, reinterpret_cast<const char *>(data), qsizetype(size));
    QString why;
    if (const auto test = ReadKpdFile(path, &why)) {
        FUZZ_CHECK(!test->Date.isEmpty() && test->Date.size() <= 8 && test->Time.size() <= 8 && test->Note.size() <= 255);
        FUZZ_CHECK(!test->Points.empty());
        for (const TKpdPoint &p : test->Points)
            for (int j = 1; j <= kKpdQuantities; ++j)
                FUZZ_CHECK(TKpdPoint::Missing(p.Value(j)) || KpdValueInRange(j, p.Value(j)));
        TKpdFit fit;
        if (FitKpdTest(test->Points, fit)) {
            FUZZ_CHECK(std::isfinite(fit.MaxQ) && std::isfinite(fit.MaxH) && std::isfinite(fit.MaxEta));
            for (const TParabola &f : {fit.Head, fit.Eta})
                FUZZ_CHECK(std::isfinite(f.A) && std::isfinite(f.B) && std::isfinite(f.C));
        }
    } else {
        FUZZ_CHECK(!why.isEmpty());
    }

    // Lines as rows, blanks between the cells.
    std::vector<QStringList> rows;
    for (const QByteArray &line : QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\n')) {
        if (rows.size() >= 50)
            break;
        rows.push_back(QString::fromLatin1(line).split(u' ').mid(0, kKpdQuantities));
    }
    const TKpdCalcResult r = CalcKpdRows(rows);
    FUZZ_CHECK(r.RowsDone >= 0 && r.RowsDone <= int(rows.size()));
    FUZZ_CHECK(r.Ok == r.Error.isEmpty());
    for (int k = 0; k < r.RowsDone; ++k) {
        const auto eta = ParseKpdValue(rows[std::size_t(k)][kpdEta - 1]);
        FUZZ_CHECK(eta && *eta >= 0 && *eta <= 1);
    }
    return 0;
}
