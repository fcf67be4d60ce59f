/*
 * Turns a table of typed cell texts into a measurement file and enters that file in the archive
 * tree. Cells are read through ParseCellValue in the check, the RMS and the writing alike, so they
 * agree on what counts as a number. CheckHandTable reports the first bad cell, while
 * WriteHandHarmonics does not call it and passes over line cells it cannot read; a caller that
 * wants bad input refused must check first.
 */
#include "IMPORT/rasklad/HandHarmonics.h"

#include "IMPORT/rasklad/ImportRasklad.h"
#include "archive/AgregatLevel.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"

#include <QFile>
#include <cmath>
#include <limits>

namespace {


// A line cell that counts: a valid non-zero number.
bool LineValue(const QString &text, double &v) { return ParseCellValue(text, v) && v != 0; }

}  // namespace

// A blank cell is valid and means 0. On bad text the answer is false and value keeps what it held,
// which is why callers set it beforehand.
bool ParseCellValue(const QString &text, double &value)
{
    const QString t = TrimBlanks(text);
    if (t.isEmpty()) {
        value = 0;
        return true;
    }
    double v = 0;
    if (ParseDouble(t, v) != 0 || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

// Program 5 gets 19 rows, from "50.0" to "950.0"; otherwise there is a single row with an empty
// frequency.
std::vector<QString> HandDefaultFrequencies(bool program5)
{
    if (!program5)
        return {QString()};
    std::vector<QString> f;
    for (int hz = 50; hz <= 950; hz += 50)
        f.push_back(QString::number(hz) + QStringLiteral(".0"));
    return f;
}

// Treats the cells as amplitudes of sines, each adding half its square: 3 and 4 give the root of
// 25 / 2, about 3.54. Missing or unreadable cells add nothing.
double HandLinesRms(const THandTable &table, int channel)
{
    double sum = 0;
    for (const std::vector<QString> &line : table.Values) {
        double v = 0;
        if (channel >= 1 && std::size_t(channel - 1) < line.size() && ParseCellValue(line[std::size_t(channel - 1)], v))
            sum += v * v;
    }
    return std::sqrt(sum / 2);
}

THandCheck CheckHandTable(const THandTable &table)
{
    THandCheck c;
    for (int line = 0; line < int(table.Values.size()); ++line)
        for (int ch = 1; ch <= table.Channels(); ++ch) {
            const std::vector<QString> &row = table.Values[std::size_t(line)];
            // A row shorter than the channel count is read as if its missing cells were blank, so
            // it passes the check.
            const QString text = ch - 1 < int(row.size()) ? row[std::size_t(ch - 1)] : QString();
            double v = 0;
            if (!ParseCellValue(text, v)) {
                c.Ok = false;
                // Line counts from 0 but Channel from 1; AnyValue then covers only the cells
                // before the bad one.
                c.Line = line;
                c.Channel = ch;
                return c;
            }
            c.AnyValue = c.AnyValue || v != 0;
        }
    return c;
}

THandWriteResult WriteHandHarmonics(TAgregatDBLevel *agregat, const THandTable &table, TDateTime when, std::int32_t units,
                                    bool synchronous, const TTechParamLines &lines, QString *fileNameOut)
{
    if (!agregat)
        return THandWriteResult::Failed;
    agregat->EnsureChildren();
    const int n = table.Channels();
    QString fileName;
    std::unique_ptr<TZamerFile> file = CreateNewZamer(agregat->DiskPath(), QLatin1Char('M'), when, std::uint8_t(std::clamp(n, 0, 255)), fileName);
    if (!file)
        return THandWriteResult::CreateFailed;
    bool written = false;
    try {
        file->Hold();
        const TZamerTitle title = StampZamerTitle(*file, when);
        for (int i = 1; i <= 50; ++i) {
            double v = 0;
            if (ParseCellValue(lines.Lines[std::size_t(i - 1)], v) && v != 0)
                file->SetTechParam(std::int16_t(69 + i), v);
        }
        // A copy of the requirements of program 5 or 1, so fields not assigned below keep the
        // program's values.
        TZamerParams params = ProgramRequirements[agregat->InProg(5) ? 5 : 1];
        params.PassportMask = agregat->GroupFlag ? 1 : 2;
        params.Volume = 0;
        params.SyncMask = 4;
        params.TachoMask = synchronous ? 4 : 1;
        params.MassesMask = 1;
        params.PlanesMask = 1;
        TZamerInfo info = file->GetInfo();
        info.UnboundCount = 0;
        // The 51st line is the note, cut to 50 characters.
        info.Note = lines.Lines[50].left(50);
        file->SetInfo(info);

        // The upper end of the x axis comes from the last frequency row, without a search for the
        // largest; it stays 0 when that row is blank, unreadable or not positive.
        double lastX = 0;
        if (!table.Freq.empty()) {
            double f = 0;
            if (ParseCellValue(table.Freq.back(), f) && f > 0)
                lastX = f;
        }
        int volume = 0;
        bool first = true;
        for (int c = 1; c <= n; ++c) {
            std::vector<double> points;
            double m = 0;
            for (std::size_t line = 0; line < table.Values.size(); ++line) {
                const std::vector<QString> &row = table.Values[line];
                double v = 0;
                // Rows without a usable non-zero number are left out, so a channel may hold fewer
                // points than the table has lines.
                if (std::size_t(c - 1) >= row.size() || !LineValue(row[std::size_t(c - 1)], v))
                    continue;
                double f = 0;
                if (line < table.Freq.size())
                    ParseCellValue(table.Freq[line], f);
                // Each point takes four doubles: frequency, value and two zeros. That is why the
                // size is divided by 4 below.
                points.insert(points.end(), {f, v, 0.0, 0.0});
                // The first point sets the maximum outright; starting from 0 would lose it for
                // negative values, where -3 and -2 must give -2.
                m = points.size() == 4 ? v : std::max(m, v);
            }
            const int k = int(points.size() / 4);
            // A channel without points gets neither header nor samples and does not count towards
            // the volume.
            if (k == 0)
                continue;
            TZamerChannelHeader h;
            file->GetChannelHeader(c, h);
            h.Date = title.Date;
            h.Time = title.Time;
            double rms = 0;
            // A typed RMS takes precedence over the computed one; unreadable text there leaves 0.
            if (std::size_t(c - 1) < table.Rms.size() && !table.Rms[std::size_t(c - 1)].trimmed().isEmpty())
                ParseCellValue(table.Rms[std::size_t(c - 1)], rms);
            else
                rms = HandLinesRms(table, c);
            h.Skz = rms;
            h.Peak = m != 0 ? m : 0.001;
            h.Scale = h.Peak / 15000;
            h.PhaseOffsetA = 0;
            h.XFirst = 0;
            h.XLast = lastX;
            h.DX = 1.0;
            h.SignalType = 64;
            h.Units = units;
            h.PointCount = k;
            h.Samples = TZamerBlockEntry();
            h.PhaseOffsetB = 0;
            // The first channel that has points supplies these file-wide values; later channels do
            // not change them.
            if (first) {
                params.TypeMask = 64;
                params.UnitsMask = std::uint32_t(units);
                params.FMax = RoundField(lastX);
                params.DFMax = 1000;
                params.Samples = std::uint32_t(k);
                first = false;
            }
            file->SetChannelHeader(c, h);
            // The size is in bytes: 19 points make 76 doubles, or 608 bytes.
            file->WriteSamples(c, points.data(), std::int32_t(points.size() * sizeof(double)));
            ++volume;
        }
        // The percentage of channels that hold points: 3 of 4 give 75. A table without channels
        // gives 0 and avoids the division.
        params.Volume = std::int16_t(n != 0 ? RoundField(double(volume) / n * 100) : 0);
        file->SetParams(params);
        file->Release();
        // Set last, so an exception at any earlier step leads to the removal of the half-written
        // file.
        written = true;
    } catch (...) {
        LogCaught("WriteHandHarmonics");
    }
    // The file object is destroyed before its file is removed or entered in the tree.
    file.reset();
    if (!written) {
        QFile::remove(fileName);
        return THandWriteResult::Failed;
    }
    if (fileNameOut)
        *fileNameOut = fileName;
    AddNewZamerLevel(agregat, fileName);
    return THandWriteResult::Written;
}
