/*
 * Converts a parsed passport into the texts an editor shows and such texts back into passport
 * bytes. LoadPspEdit fills the state, and SavePspEdit lays the state over the items of the current
 * passport, copying those it does not write. Bearings and couplings live in the state as formatted
 * lines, so the functions that build a line and the code that cuts it must agree on fixed columns.
 * Cells that do not parse are stored as 0, with a log warning unless they are blank.
 */
#include "NewPsp/PspEdit.h"

#include "NewPsp/NewPspEntries.h"
#include "NewPsp/PspNames.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "platform/Real48.h"
#include "platform/TextCodec.h"

#include <map>
#include <set>
#include <spdlog/logger.h>

namespace {

// Reading past the end gives 0, so callers need not test the length of a short item.
int Byte(const QByteArray &b, int i) { return i < b.size() ? int(std::uint8_t(b[i])) : 0; }

QByteArray Real(double v)
{
    QByteArray out(6, '\0');
    DoubleToReal48(v, reinterpret_cast<std::uint8_t *>(out.data()));
    return out;
}

// A cell as a number; one that is none stores 0 (an empty one silently, anything else noted).
double CellNumber(const QString &text, const char *what)
{
    double v = 0;
    if (DecimalNumber(text, v))
        return v;
    if (!text.trimmed().isEmpty())
        ProgramLog().warn("passport editor: {} \"{}\" is not a number, 0 stored", what, text.toStdString());
    return 0;
}

// A byte cell (blades, teeth, slots): a whole number 0..255, else 0 (noted).
char CellByte(const QString &text, const char *what)
{
    long long v = 0;
    // The range check keeps the cast to one byte lossless; Byte above reads it back unsigned.
    if (WholeNumber(text, v) && v >= 0 && v <= 255)
        return char(v);
    if (!text.trimmed().isEmpty())
        ProgramLog().warn("passport editor: {} \"{}\" is not a whole number 0..255, 0 stored", what, text.toStdString());
    return 0;
}

}  // namespace

QString PspPointLabel(int point) { return LoadResText(9534) + QString::number(point).rightJustified(3); }

QString PspBearingLine(int bearing, bool sliding, const QString &brand)
{
    // The number fills columns 0 to 2 and the kind text starts at 6. PspBearingBrand cuts the
    // brand at column 14, which requires kind texts of seven characters.
    return QString::number(bearing).rightJustified(3) + QStringLiteral(" - ") + LoadResText(sliding ? 9535 : 9536) + u' ' +
           brand.leftJustified(15, u' ', true);
}

// Only the first character of the kind text is compared; one that differs from text 9539 counts as
// sliding.
bool PspBearingSliding(const QString &line) { return line.mid(6, 1) != LoadResText(9539); }

QString PspBearingBrand(const QString &line) { return line.mid(14, 15); }

QString PspCouplingTypeName(char type)
{
    // The table is searched from 1. An unknown letter gives 16 blanks, so the columns after the
    // name stay in place.
    for (int j = 1; j <= kMuftTypeCount; ++j)
        if (MuftTypeLetters[j] == type)
            return MuftTypeNames[j].leftJustified(16, u' ', true);
    return QString(16, u' ');
}

QString PspCouplingLine(int first, int second, char type, int elements)
{
    // Columns: first bearing 0 to 2, second 6 to 8, type name 10 to 25, elements 29 to 31.
    // SavePspEdit cuts the numbers at 0, 6 and 29, so a change of any width must be made there
    // too.
    return QString::number(first).rightJustified(3) + QStringLiteral(" - ") + QString::number(second).rightJustified(3) + u'\t' +
           PspCouplingTypeName(type) + QStringLiteral(" \t ") + QString::number(elements).rightJustified(3);
}

QString TehParamText(const QString &name, const QString &designation, const QString &mask, const QString &unit)
{
    // Padding comes before the replacement, so the added blanks turn into zeros as well: "##.#"
    // becomes "00.000".
    QString m = mask.leftJustified(6, u' ', true);
    for (QChar &c : m)
        if (c != u'.')
            c = u'0';
    return name.leftJustified(15, u' ', true) + u' ' + designation.leftJustified(2, u' ', true) + u'=' + m + u' ' + unit.trimmed();
}

// The cuts match TehParamText: name at 0, designation at 16, six mask characters after "=" at 19,
// unit from 26.
QStringList TehParamParts(const QString &text) { return {text.mid(0, 15), text.mid(16, 2), text.mid(19, 6), text.mid(26)}; }

TPspEditState LoadPspEdit(const psp::TPspFile &f, const QString &fileName)
{
    TPspEditState s;
    s.FileName = fileName;
    s.PointCount = f.PointCount();
    // Without item 23 there is taken to be one bearing per point.
    s.PodshCount = f.Has(23) ? std::clamp(Byte(f.Item(23), 0), 0, psp::kMaxPoints) : s.PointCount;
    QStringList thrust;
    for (char c : f.Item(52))
        thrust << QString::number(std::uint8_t(c));
    s.Thrust = thrust.join(u',');
    // Stops at the first missing item. The name is cut to 252 characters, which with two bearing
    // bytes and a length byte makes 255.
    for (int item = psp::kFirstMechanismItem; item <= psp::kLastMechanismItem && f.Has(item); ++item) {
        const QByteArray b = f.Item(item);
        s.Mechanisms.push_back({item, Byte(b, 0), Byte(b, 1), f.CountedText(item, 2).left(252)});
    }
    for (int k = 0; k < 14 && f.Has(70 + k); ++k) {
        s.TehParamIds[k] = 70 + k;
        s.TehParams[k] = f.CountedText(70 + k);
        ++s.TehParamCount;
    }
    s.Name = f.MachineName();
    if (f.Has(10)) {
        s.ValCount = std::clamp(Byte(f.Item(10), 0), 1, psp::kMaxShafts);
        for (int i = 0; i < s.ValCount; ++i)
            s.Speeds[i] = QString::number(f.Real(3, i), 'f', 1);
    }
    s.RepairCycle = QString::number(f.Real(5), 'f', 0);
    // Stored as 1 or 2, shown as index 0 or 1; a missing byte reads as 0 and is clamped to index
    // 0.
    s.RepairUnit = std::clamp(Byte(f.Item(6), 0) - 1, 0, 1);
    s.Power = QString::number(f.Real(2), 'f', 1);
    for (int p = 1; p <= s.PointCount; ++p) {
        // The norm is the third real, so the item needs 18 bytes; a shorter one shows 7.1.
        s.Norms << (f.Item(200 + p).size() >= 18 ? QString::number(f.Real(200 + p, 2), 'f', 1) : QStringLiteral("7.1"));
        s.Heights << (f.Item(55).size() >= 6 * p ? QString::number(f.Real(55, p - 1), 'f', 0).rightJustified(5) : QStringLiteral("100"));
        s.Temperatures << (f.Item(56).size() >= 6 * p ? QString::number(f.Real(56, p - 1), 'f', 0).rightJustified(5) : QStringLiteral("20"));
    }
    if (f.Has(51)) {
        s.HasBearings = true;
        const QByteArray kinds = f.Item(51);
        for (int b = 1; b <= s.PodshCount; ++b) {
            // Bearings beyond the end of the list count as rolling. Both cases are accepted, since
            // WriteNewPassport writes capitals and SavePspEdit small letters.
            const char k = b <= kinds.size() ? kinds[b - 1] : 'k';
            s.BearingLines << PspBearingLine(b, k == 'S' || k == 's', f.Brand(b).leftJustified(15, u' ', true));
        }
    }
    if (f.Has(65)) {
        s.HasCouplings = true;
        const QByteArray c = f.Item(65), elements = f.Item(66);
        // Whole records of three bytes only: an item of 7 bytes gives two rows.
        for (int r = 0; 3 * r + 2 < c.size(); ++r) {
            const char type = c[3 * r + 2];
            // The letter is kept beside the line because an unknown one shows as blanks and could
            // not be recovered from the text.
            s.Couplings.push_back({PspCouplingLine(Byte(c, 3 * r), Byte(c, 3 * r + 1), type, Byte(elements, r)), type});
        }
    }
    if (f.Has(45)) {
        s.HasBlades = true;
        const QByteArray b = f.Item(45);
        for (int r = 0; 2 * r + 1 < b.size() && r < 14; ++r) {
            // The id is kept as stored for the save; the clamped one serves only to look up the
            // name.
            const int id = Byte(b, 2 * r);
            s.Blades.push_back({id, f.CountedText(psp::TPspFile::ClampMechanismItem(id), 2), QString::number(Byte(b, 2 * r + 1))});
        }
    }
    if (f.Has(47)) {
        s.HasMotor = true;
        // The first record goes to DvParams, further ones stay raw. Of 8 bytes, three are shown,
        // three are kept and the last two dropped.
        const QByteArray d = f.Item(47);
        for (int i = 0; i < 3; ++i)
            s.DvParams[i] = Byte(d, i);
        // Whole records only: a passport of two motors keeps its second.
        s.DvFurther = d.mid(3, (std::max<qsizetype>(d.size() - 3, 0) / 3) * 3);
    }
    for (int item : {48, 49}) {
        const QByteArray z = f.Item(item);
        if (z.isEmpty())
            continue;
        s.HasGears = true;
        int rows = 0;
        // A stage needs its bytes 0 and 2 (4 and 6 for the second stage).
        for (int stage = 0; stage < 2 && 4 * stage + 2 < z.size(); ++stage, ++rows)
            s.Gears.push_back({LoadResText(9537) + (stage == 0 ? QStringLiteral("1-2") : QStringLiteral("2-3")), QString::number(Byte(z, 4 * stage)),
                               QString::number(Byte(z, 4 * stage + 2))});
        (item == 48 ? s.ZubRows1 : s.ZubRows2) = rows;
    }
    return s;
}

QByteArray ParseThrustPoints(const QString &text)
{
    QByteArray out;
    for (const QString &piece : text.split(u',')) {
        long long v = 0;
        // Pieces that are no number from 1 to 255 are skipped, and at most 14 are kept: "1,
        // 2,x,300" gives 1 and 2.
        if (out.size() < 14 && WholeNumber(piece, v) && v >= 1 && v <= 255)
            out += char(v);
    }
    return out;
}

QByteArray SavePspEdit(const TPspEditState &s, const psp::TPspFile &current, const QString &targetName, const QDateTime &now,
                       const QByteArray &picture, QString *why)
{
    // Items absent from this map are copied from `current`, among them the shaft, point and
    // bearing counts in 10, 20 and 23.
    std::map<int, QByteArray> items;  // what the editor writes; an empty entry drops the item
    const QString name = s.Name.trimmed();
    items[1] = StringToOem(name);
    items[2] = Real(CellNumber(s.Power, "power"));
    // A passport without a shaft count keeps its speeds as they are.
    if (s.ValCount > 0) {
        QByteArray speeds;
        for (int i = 0; i < s.ValCount; ++i)
            speeds += Real(CellNumber(s.Speeds[i], "speed"));
        items[3] = speeds;
    }
    items[5] = Real(CellNumber(s.RepairCycle, "repair cycle"));
    items[6] = QByteArray(1, char(s.RepairUnit + 1));
    for (int k = 0; k < 10; ++k)
        items[30 + k];
    for (int k = 0; k < int(s.Mechanisms.size()) && k < 10; ++k) {
        const TPspEditMechanism &m = s.Mechanisms[k];
        items[30 + k] = QByteArray() + char(m.First) + char(m.Last) + psp::CountedOem(m.Name.left(252));
    }
    items[45];
    if (s.HasBlades)
        for (const TPspEditBlades &b : s.Blades)
            items[45] += QByteArray() + char(b.MehId) + CellByte(b.Count, "blade count");
    items[47];
    // The first byte is a mechanism's item number, and those start at 30; a smaller value is
    // raised to it.
    if (s.HasMotor)
        items[47] = QByteArray() + char(std::max(s.DvParams[0], 30)) + char(s.DvParams[1]) + char(s.DvParams[2]) + s.DvFurther;
    items[48];
    items[49];
    if (s.HasGears)
        for (int r = 0; r < int(s.Gears.size()); ++r) {
            const char z1 = CellByte(s.Gears[r].Z1, "teeth"), z2 = CellByte(s.Gears[r].Z2, "teeth");
            const QByteArray stage = QByteArray() + z1 + z1 + z2 + z2;
            // With ZubRows1 = 1 and ZubRows2 = 2, row 0 goes to item 48 and rows 1 and 2 to item
            // 49; rows past both counts are not stored.
            if (r < s.ZubRows1)
                items[48] += stage;
            else if (r < s.ZubRows1 + s.ZubRows2)
                items[49] += stage;
        }
    items[51];
    items[181];
    items[182];
    QByteArray sliding;
    for (int b = 0; b < s.BearingLines.size(); ++b) {
        const bool isSliding = PspBearingSliding(s.BearingLines[b]);
        items[51] += isSliding ? 's' : 'k';
        // The bearing number is doubled, a range that starts and ends at the same bearing.
        if (isSliding)
            sliding += QByteArray(2, char(b + 1));
    }
    items[181] = sliding;
    items[182] = sliding;
    items[52] = ParseThrustPoints(s.Thrust);
    items[55];
    items[56];
    for (int p = 0; p < s.PointCount; ++p) {
        // value() gives an empty text past the end of the list, so a missing cell stores 0 and the
        // later points keep their position.
        items[55] += Real(CellNumber(s.Heights.value(p), "stand height"));
        items[56] += Real(CellNumber(s.Temperatures.value(p), "temperature"));
    }
    items[65];
    items[66];
    if (s.HasCouplings)
        for (const TPspEditCoupling &c : s.Couplings) {
            items[65] += QByteArray() + char(c.Line.mid(0, 3).trimmed().toInt()) + char(c.Line.mid(6, 3).trimmed().toInt()) + c.Type;
            items[66] += CellByte(c.Line.mid(29, 3), "element count");
        }
    // 254 characters and the length byte make 255.
    for (int k = 0; k < 14; ++k)
        items[70 + k] = s.TehParamIds[k] != 0 && !s.TehParams[k].isEmpty() ? psp::CountedOem(s.TehParams[k].left(254)) : QByteArray();
    QByteArray speedParams = current.Item(91);
    // Loading sets TehParamCount to the number of parameters found, so the slots from there on are
    // additions. Each appends its id twice, as long as the list stays within 255 bytes.
    for (int k = s.TehParamCount; k < 14; ++k)
        if (s.TehParamIds[k] != 0 && !s.TehParams[k].isEmpty() && speedParams.size() + 2 <= 255)
            speedParams += QByteArray(2, char(s.TehParamIds[k]));
    items[91] = speedParams;
    const char regenerated[] = {'L', 'G', 'Z', 'T', 'P', 'F'};
    for (int i = 0; i < 6; ++i) {
        // The position of the letter selects the item, so Z, at index 2, fills 115. Taking the
        // reference creates the entry even when no coupling matches, which drops an old list.
        QByteArray &list = items[113 + i];
        for (const TPspEditCoupling &c : s.Couplings)
            if (s.HasCouplings && c.Type == regenerated[i])
                list += QByteArray() + char(c.Line.mid(0, 3).trimmed().toInt()) + char(c.Line.mid(6, 3).trimmed().toInt());
    }
    // Clears all norms and brands first, so that none stays behind for a point or bearing without
    // one now.
    for (int item = 201; item <= 230; ++item)
        items[item];
    for (int p = 0; p < s.PointCount; ++p) {
        const double norm = CellNumber(s.Norms.value(p), "norm");
        items[201 + p] = Real(norm / 1.58 / 1.58) + Real(norm / 1.58) + Real(norm);
    }
    for (int b = 0; b < s.BearingLines.size(); ++b)
        items[216 + b] = PspBearingSliding(s.BearingLines[b]) ? QByteArray() : StringToOem(PspBearingBrand(s.BearingLines[b]).trimmed());

    psp::TPspAssembler a;
    a.SetHeader(targetName, name, now, 19);
    for (int item = 1; item <= 255; ++item) {
        const auto it = items.find(item);
        // An entry in the map wins even when empty; `current` is asked only when the item has
        // none.
        const QByteArray bytes = it != items.end() ? it->second : current.Item(item);
        if (!bytes.isEmpty() && !a.Add(item, bytes))
            break;
    }
    // An empty `picture` means the scheme was not replaced, so the current block is kept.
    const QByteArray block = picture.isEmpty() ? current.Picture() : picture;
    const QByteArray out = a.Finish(block);
    if (out.isEmpty() && why)
        *why = a.Error();
    return out;
}
