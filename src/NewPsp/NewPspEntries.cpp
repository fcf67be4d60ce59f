/*
 * Carries the entries of a new passport from the form to the passport model, and back from an
 * existing passport file to the form. One TNewPspEntries holds the form's state, mostly as typed
 * texts: DefaultNewPspEntries starts it, LoadNewPspTemplate lays a file over it,
 * CheckNewPspEntries judges it and NewPspModelOf converts it. The check has to pass before the
 * conversion, because the conversion reports no error and turns unreadable numbers into 0. Rows
 * are tied together by index, and there is normally one coupling row fewer than there are
 * mechanisms.
 */
#include "NewPsp/NewPspEntries.h"

#include "NewPsp/PspFile.h"
#include "NewPsp/PspPicture.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "platform/TextCodec.h"

#include <QFileInfo>
#include <spdlog/logger.h>

namespace {

// The same width to which LoadNewPspTemplate pads and cuts the brands it reads.
QString Blanks15() { return QString(15, u' '); }

// Pads with blanks on the left but never cuts: 7 in width 2 gives " 7", while 123 stays "123".
// WholeNumber trims its text, so the padding does no harm in the check.
QString Right(long long v, int width) { return QString::number(v).rightJustified(width); }

}  // namespace

// Takes an optional sign and then ASCII digits only: " +12 " gives 12, while "-", "12.5" and an
// empty text are refused. The value is written only on success, so a caller's preset survives a
// refusal.
bool WholeNumber(const QString &text, long long &value)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    int i = 0;
    if (t[0] == u'+' || t[0] == u'-')
        i = 1;
    if (i >= t.size())
        return false;
    for (int j = i; j < t.size(); ++j)
        if (t[j] < u'0' || t[j] > u'9')
            return false;
    // Twelve digits, leading zeros included, always fit a long long, so the conversion below
    // cannot overflow and its result needs no check.
    if (t.size() - i > 12)
        return false;
    value = t.toLongLong();
    return true;
}

// Accepts a comma or a point: "49,5" and "49.5" both give 49.5. The value stays as it was when the
// text is refused.
bool DecimalNumber(const QString &text, double &value)
{
    QString t = text.trimmed();
    t.replace(u',', u'.');
    if (t.isEmpty())
        return false;
    for (QChar c : t)
        if (!(c.isDigit() || c == u'.' || c == u'-' || c == u'+'))
            return false;  // no exponents, no "inf" or "nan"
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (ok)
        value = v;
    return ok;
}

// Throws away all earlier bearing rows. PointCount must already be set, since it caps the default
// points: five bearings on three points get points 1, 2, 3, 3, 3.
void TNewPspEntries::SetBearingCount(int n)
{
    Bearings.assign(std::size_t(std::max(n, 0)), TNewPspBearingRow());
    for (int i = 0; i < int(Bearings.size()); ++i) {
        Bearings[i].Brand = Blanks15();
        Bearings[i].Point = std::max(1, std::min(i + 1, PointCount));
    }
}

// Only cells 1..7 of the rows that remain are carried over; names, types and bearing numbers start
// anew, and so do all couplings. Going from 3 mechanisms to 2 and back to 3 therefore loses the
// third row's cells.
void TNewPspEntries::SetMechanismCount(int m)
{
    m = std::max(m, 0);
    std::vector<TNewPspMechRow> rows(static_cast<std::size_t>(m));
    for (int k = 0; k < m && k < int(Mechanisms.size()); ++k)
        for (int c = 1; c < 8; ++c)
            rows[k].Cells[c] = Mechanisms[k].Cells[c];
    Mechanisms = std::move(rows);
    // A coupling joins neighbouring mechanisms, so two mechanisms give one row, and one or none
    // give no row.
    Couplings.assign(std::size_t(std::max(m - 1, 0)), TNewPspCouplingRow());
}

TNewPspEntries DefaultNewPspEntries(const TPspGroupTable &groups)
{
    TNewPspEntries e;
    if (groups.Count > 0) {
        // Group counts from 0 but the prefix table from 1, so group g has Prefixes[g + 1].
        e.Group = 0;
        e.Prefix = groups.Prefixes[1];
    } else {
        e.Group = -1;
    }
    e.SetBearingCount(4);
    e.SetMechanismCount(2);
    return e;
}

// Stops at the first failure and returns the page, control, row and column to show; rows count
// from 0 and -1 means none. It also changes the entries: the file name is trimmed and blank slot
// or tooth counts become "0", and these changes stay even when a later test fails.
TNewPspCheck CheckNewPspEntries(TNewPspEntries &e)
{
    TNewPspCheck r;
    // Fills the shared result and returns a copy of it. A given message replaces the resource
    // text, which is how a failure without a text number (0) gets its words.
    auto fail = [&](int text, TNewPspPage page, TNewPspControl control, int row = -1, int column = -1, const QString &message = QString()) {
        r.Ok = false;
        r.Text = text;
        r.Message = message.isEmpty() ? LoadResText(text) : message;
        r.Page = page;
        r.Control = control;
        r.Row = row;
        r.Column = column;
        return r;
    };
    if (e.Name.trimmed().isEmpty())
        return fail(9808, TNewPspPage::Top, TNewPspControl::EditName);
    if (e.FileName.trimmed().isEmpty())
        return fail(9809, TNewPspPage::Top, TNewPspControl::EditPspFile);
    e.FileName = e.FileName.trimmed();
    // Only Latin letters and digits pass, so blanks inside the name, underscores and dots are
    // refused. LoadNewPspTemplate reads a name only as far as the first dot, so a dot would also
    // cut it short there.
    for (QChar c : e.FileName)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            return fail(9810, TNewPspPage::Top, TNewPspControl::EditPspFile);
    // A speed, power or cycle must be a number above 0 (a negative one is refused with the rest).
    auto positive = [](const QString &t) {
        double v = 0;
        return DecimalNumber(t, v) && v > 0;
    };
    // Only the speeds of shafts in use are tested; whatever stands in the fields of the others is
    // ignored.
    if (!positive(e.Speeds[0]))
        return fail(9811, TNewPspPage::Agregat, TNewPspControl::EditFreq, 0);
    if (e.ShaftCount >= 2 && !positive(e.Speeds[1]))
        return fail(9812, TNewPspPage::Agregat, TNewPspControl::EditFreq, 1);
    if (e.ShaftCount >= 3 && !positive(e.Speeds[2]))
        return fail(9813, TNewPspPage::Agregat, TNewPspControl::EditFreq, 2);
    if (!positive(e.Power))
        return fail(9814, TNewPspPage::Agregat, TNewPspControl::MaskEditPoewr);
    if (!positive(e.RepairCycle))
        return fail(9815, TNewPspPage::Agregat, TNewPspControl::MaskEditMRZ);
    int gearboxes = 0;
    // The type's range is tested only further down, so a type not chosen yet (below 0) has to be
    // kept away from the cast here.
    for (const TNewPspMechRow &m : e.Mechanisms)
        if (m.Type >= 0 && IsGearbox(TMehType(m.Type)))
            ++gearboxes;
    // Two is also what the loader can bring back: first bearings in items 146 and 147, teeth in
    // items 48 and 49.
    if (gearboxes > 2)
        return fail(9816, TNewPspPage::Mechanisms, TNewPspControl::ListBoxMeh);
    // A blank, fractional or otherwise unreadable text fails just like 0.
    auto nonZero = [](const QString &t) {
        long long v = 0;
        return WholeNumber(t, v) && v != 0;
    };
    long long previousLast = 0;
    for (int k = 0; k < int(e.Mechanisms.size()); ++k) {
        const TNewPspMechRow &m = e.Mechanisms[k];
        auto failRow = [&](int text) { return fail(text, TNewPspPage::Mechanisms, TNewPspControl::ListBoxMeh, k); };
        if (m.Type < 0 || m.Type >= kMehTypeCount)
            return failRow(9817);
        if (m.Name.trimmed().isEmpty())
            return failRow(9818);
        long long first = 0, last = 0;
        // The passport keeps a mechanism's bearing numbers in one byte each: a number outside
        // 1..255 would be stored as another one.
        if (!WholeNumber(m.First, first) || first < 1 || first > 255)
            return failRow(9819);
        if (!WholeNumber(m.Last, last) || last < 1 || last > 255)
            return failRow(9820);
        if (first > last)
            return failRow(9821);
        // Bearing ranges must rise from row to row without sharing a bearing: after 1..2 a row
        // starting at 2 is refused, one starting at 3 passes, and so does one starting at 5, since
        // gaps are allowed.
        if (k > 0 && first <= previousLast)
            return fail(9822, TNewPspPage::Mechanisms, TNewPspControl::ListBoxMeh, k, -1, LoadResText(9822) + LoadResText(9823));
        previousLast = last;
    }
    // A second pass, because the cast of Type below relies on every row having passed the range
    // test above.
    for (int k = 0; k < int(e.Mechanisms.size()); ++k) {
        TNewPspMechRow &m = e.Mechanisms[k];
        auto failCell = [&](int text, int column) { return fail(text, TNewPspPage::Mechanisms, TNewPspControl::StringGridMech, k, column); };
        const auto type = TMehType(m.Type);
        if (type == TMehType::mtFan || type == TMehType::mtPump) {
            if (!nonZero(m.Cells[1]))
                return failCell(9824, 1);
        } else if (type == TMehType::mtAsyncMotor || type == TMehType::mtSyncGenerator) {
            // Slot counts may be left blank or 0; only unreadable or negative ones are refused.
            for (int c : {2, 3})
                if (m.Cells[c].trimmed().isEmpty())
                    m.Cells[c] = QStringLiteral("0");
            long long v = 0;
            if (!WholeNumber(m.Cells[2], v) || v < 0)
                return failCell(9825, 2);
            if (!WholeNumber(m.Cells[3], v) || v < 0)
                return failCell(9826, 3);
        } else if (IsGearbox(type)) {
            const int stages = type == TMehType::mtGearbox2 ? 2 : 1;
            for (int stage = 0; stage < stages; ++stage) {
                // The first stage keeps its teeth in cells 4 and 5, the second in cells 6 and 7.
                const int a = 4 + 2 * stage, b = a + 1;
                for (int c : {a, b})
                    if (m.Cells[c].trimmed().isEmpty())
                        m.Cells[c] = QStringLiteral("0");
                // The column reported is the first bad one of the pair: with "20" in cell 4 and
                // "0" in cell 5 it is 5. Blank teeth have just become "0" and so fail here, unlike
                // blank slot counts.
                if (!nonZero(m.Cells[a]) || !nonZero(m.Cells[b]))
                    return failCell(stage == 0 ? 9827 : 9828, nonZero(m.Cells[a]) ? b : a);
            }
        }
    }
    for (int i = 0; i < int(e.Bearings.size()); ++i) {
        double v = 0;
        // A norm must be above 0; a negative one is refused like 0.
        if (!DecimalNumber(e.Bearings[i].Norm, v) || v <= 0)
            return fail(9829, TNewPspPage::Bearings, TNewPspControl::ListBoxNorm, i);
    }
    for (int i = 0; i < int(e.Bearings.size()); ++i) {
        if (!nonZero(e.Bearings[i].Height))
            return fail(9830, TNewPspPage::Bearings, TNewPspControl::StringGridTemp, i, 1);
        if (!nonZero(e.Bearings[i].Temperature))
            return fail(9831, TNewPspPage::Bearings, TNewPspControl::StringGridTemp, i, 2);
    }
    for (int r = 0; r < int(e.Couplings.size()); ++r) {
        const TNewPspCouplingRow &c = e.Couplings[r];
        // Type 0 means no coupling, and then the points may stay blank.
        if (c.Type != 0 && (!nonZero(c.First) || !nonZero(c.Second)))
            return fail(0, TNewPspPage::Bearings, TNewPspControl::ListBoxMuft, r, -1, QStringLiteral("Не заданы точки для муфты !"));
    }
    return r;
}

// Cannot fail: a number that does not read becomes 0. Call it only on entries that passed
// CheckNewPspEntries.
TNewPspModel NewPspModelOf(const TNewPspEntries &e, const QImage &scheme)
{
    auto number = [](const QString &t) {
        double v = 0;
        return DecimalNumber(t, v) ? v : 0.0;
    };
    auto whole = [](const QString &t) {
        long long v = 0;
        return WholeNumber(t, v) ? int(v) : 0;
    };
    TNewPspModel m;
    m.Prefix = e.Prefix;
    m.FileName = e.FileName.trimmed();
    m.MachineName = e.Name.trimmed();
    m.Power = number(e.Power);
    // The clamp keeps the index within the three speeds and gives the model at least one shaft.
    for (int s = 0; s < std::clamp(e.ShaftCount, 1, 3); ++s)
        m.ShaftSpeeds.push_back(number(e.Speeds[s]));
    m.RepairCycle = number(e.RepairCycle);
    // The form counts the unit from 0 and the passport from 1; LoadNewPspTemplate subtracts the 1
    // again.
    m.RepairUnit = e.RepairUnit + 1;
    m.PointCount = e.PointCount;
    for (const TNewPspBearingRow &row : e.Bearings) {
        TNewPspBearing b;
        b.Point = row.Point;
        b.Shaft = row.Shaft;
        for (int s = 0; s < 3; ++s)
            b.ShaftPresent[s] = row.ShaftFreq[s] == 0;
        // ShaftFreq is a choice index in which 0 means present and 1 absent, the reverse of a
        // flag.
        b.Sliding = row.Kind == 1;
        b.StandHeight = number(row.Height);
        b.Temperature = number(row.Temperature);
        b.Norm = row.Norm;
        // A row can still hold a brand text, at least the 15 blanks, after its kind was set to
        // sliding, so the text is dropped here.
        b.Brand = b.Sliding ? QString() : row.Brand;
        m.Bearings.push_back(b);
    }
    for (const TNewPspMechRow &row : e.Mechanisms) {
        TNewPspMechanism mech;
        // After a passed check the clamp changes nothing; without that check a type not chosen
        // (-1) would turn into type 0.
        mech.Type = TMehType(std::clamp(row.Type, 0, kMehTypeCount - 1));
        mech.Name = row.Name.trimmed();
        mech.First = whole(row.First);
        mech.Last = whole(row.Last);
        // The cell columns have fixed meanings shared with the check and the loader: 1 blades, 2
        // and 3 stator and rotor slots, 4..7 teeth. They are passed on as text, whatever the
        // mechanism's type.
        mech.Blades = row.Cells[1];
        mech.StatorSlots = row.Cells[2];
        mech.RotorSlots = row.Cells[3];
        for (int z = 0; z < 4; ++z)
            mech.Teeth[z] = row.Cells[4 + z];
        m.Mechanisms.push_back(mech);
    }
    for (const TNewPspCouplingRow &row : e.Couplings)
        m.Couplings.push_back({row.First, row.Second, row.Type, row.Elements});
    m.ThrustPoints = e.Thrust;
    m.FoundationPoints = e.Foundation;
    m.Scheme = scheme;
    return m;
}

// Works on a copy of the entries, so a refused file leaves both outputs untouched. Items the file
// lacks mostly keep the caller's values, for example power, speeds and repair cycle, while the
// names, mechanisms, couplings and bearing rows are built anew. The order matters: shaft and point
// counts come before the bearings they limit, and bearing kinds before the brands.
bool LoadNewPspTemplate(const QString &path, const TPspGroupTable &groups, TNewPspEntries &out, QImage &scheme)
{
    QString why;
    const std::optional<psp::TPspFile> file = psp::TPspFile::Load(path, &why);
    if (!file) {
        ProgramLog().warn("passport template {} refused: {}", path.toStdString(), why.toStdString());
        return false;
    }
    const psp::TPspFile &f = *file;
    TNewPspEntries e = out;
    // Reads a byte as 0..255, not as a signed char, and gives 0 beyond the end, so short or absent
    // items need no test of their own.
    auto byte = [](const QByteArray &b, int i) { return i < b.size() ? int(std::uint8_t(b[i])) : 0; };

    const QString base = QFileInfo(path).fileName();
    const int underscore = int(base.indexOf(u'_'));
    const int dot = int(base.indexOf(u'.'));
    // The name lies between the first underscore and the first dot: "AB_unit7.psp" gives "unit7"
    // (from 3, length 8 - 2 - 1 = 5). With no dot after the underscore the rest is taken; with no
    // underscore the name stays empty.
    e.FileName = underscore >= 0 ? base.mid(underscore + 1, dot > underscore ? dot - underscore - 1 : -1) : QString();
    if (underscore >= 0) {
        // The group of that prefix; file names found without regard to case may differ from the
        // group's prefix in case only.
        const QString prefix = base.left(underscore + 1);
        // 0 means not found, since the prefixes count from 1. An exact match is tried over all
        // groups first, so two prefixes differing only in case are told apart. Without a match the
        // caller's group stays.
        int found = 0;
        for (int g = 1; g <= groups.Count && !found; ++g)
            if (groups.Prefixes[g] == prefix)
                found = g;
        for (int g = 1; g <= groups.Count && !found; ++g)
            if (groups.Prefixes[g].compare(prefix, Qt::CaseInsensitive) == 0)
                found = g;
        if (found) {
            e.Group = found - 1;
            e.Prefix = groups.Prefixes[found];
        }
    }
    for (TNewPspMechRow &m : e.Mechanisms)
        for (int c = 1; c < 8; ++c)
            m.Cells[c].clear();
    e.Name.clear();

    const QByteArray item1 = f.Item(1);
    if (!item1.isEmpty()) {
        // The name comes in two forms. A first byte below 20 is the length of the text after it;
        // printable characters start at 32, so a larger byte is already the first letter and the
        // whole item is text.
        if (std::uint8_t(item1[0]) < 20)
            e.Name = OemToString(item1.mid(1, byte(item1, 0)));
        else
            e.Name = OemToString(item1);
    }
    if (f.Has(2))
        e.Power = QString::number(f.Real(2));
    e.ShaftCount = f.Has(10) ? std::clamp(byte(f.Item(10), 0), 1, 3) : 1;
    // A real takes 6 bytes, so an item of 12 bytes fills two speeds even when three shafts are
    // stated; the third keeps its earlier text.
    if (f.Has(3))
        for (int s = 0; s < e.ShaftCount && s < f.Item(3).size() / 6; ++s)
            e.Speeds[s] = QString::number(f.Real(3, s));
    if (f.Has(5)) {
        const double cycle = f.Real(5);
        // A short item or a cycle not above 0 becomes "0", which CheckNewPspEntries then refuses,
        // so the user has to enter one.
        e.RepairCycle = QString::number(f.Item(5).size() >= 6 && cycle > 0 ? cycle : 0);
    }
    if (f.Has(6))
        e.RepairUnit = std::clamp(byte(f.Item(6), 0) - 1, 0, 1);
    if (f.Has(20))
        e.PointCount = std::clamp(byte(f.Item(20), 0), 1, psp::kMaxPoints);
    // Has to follow PointCount, which caps the default points of the new rows. Without item 23
    // there is one bearing for each point.
    e.SetBearingCount(f.Has(23) ? std::clamp(byte(f.Item(23), 0), 1, psp::kMaxPoints) : e.PointCount);
    const int n = int(e.Bearings.size());

    // Mechanisms: items 30.. up to the first absent one; gearboxes found by their first bearing.
    const int g1 = byte(f.Item(146), 0), g2 = byte(f.Item(147), 0);
    e.Mechanisms.clear();
    int gearbox[2] = {-1, -1};
    // Stopping at the first gap keeps row k equal to item kFirstMechanismItem + k, on which mechOf
    // relies.
    for (int item = psp::kFirstMechanismItem; item <= psp::kLastMechanismItem && f.Has(item); ++item) {
        const QByteArray b = f.Item(item);
        TNewPspMechRow m;
        m.Name = f.CountedText(item, 2);
        const int first = byte(b, 0), last = byte(b, 1);
        m.First = first > 0 ? QString::number(first) : QString();
        m.Last = last > 0 ? QString::number(last) : QString();
        const int k = int(e.Mechanisms.size());
        // A first bearing of 0 means no such gearbox. Only the first mechanism that matches is
        // taken for each.
        if (g1 > 0 && first == g1 && gearbox[0] < 0)
            gearbox[0] = k;
        else if (g2 > 0 && first == g2 && gearbox[1] < 0)
            gearbox[1] = k;
        e.Mechanisms.push_back(m);
    }
    // The dialog keeps at least one mechanism row (its count starts at 1): a passport without
    // mechanisms gives one empty row for the user to describe.
    if (e.Mechanisms.empty())
        e.Mechanisms.emplace_back();
    const int m = int(e.Mechanisms.size());
    e.Couplings.assign(std::size_t(std::max(m - 1, 0)), TNewPspCouplingRow());
    // Turns the item number by which the records below name a mechanism into its row: with three
    // mechanisms, the first three item numbers give rows 0..2 and any other gives -1, so the
    // record is skipped.
    auto mechOf = [&](int tag) { return tag >= psp::kFirstMechanismItem && tag - psp::kFirstMechanismItem < m ? tag - psp::kFirstMechanismItem : -1; };
    const QByteArray blades = f.Item(45);
    // Pairs of mechanism and blade count; the loop bound drops an incomplete last pair.
    for (int r = 0; r + 1 < blades.size(); r += 2)
        if (const int k = mechOf(byte(blades, r)); k >= 0)
            e.Mechanisms[k].Cells[1] = QString::number(byte(blades, r + 1));
    // Records of three bytes: mechanism, stator slots, rotor slots. Being in one of these items
    // also settles the type, so the search through the point lists leaves the row alone.
    for (const auto &[item, type] : {std::pair{46, TMehType::mtSyncGenerator}, std::pair{47, TMehType::mtAsyncMotor}}) {
        const QByteArray slotRecords = f.Item(item);
        for (int r = 0; r + 2 < slotRecords.size(); r += 3)
            if (const int k = mechOf(byte(slotRecords, r)); k >= 0) {
                e.Mechanisms[k].Cells[2] = QString::number(byte(slotRecords, r + 1));
                e.Mechanisms[k].Cells[3] = QString::number(byte(slotRecords, r + 2));
                e.Mechanisms[k].Type = int(type);
            }
    }
    for (int g = 0; g < 2; ++g) {
        if (gearbox[g] < 0 || !f.Has(48 + g))
            continue;
        const QByteArray teeth = f.Item(48 + g);
        TNewPspMechRow &row = e.Mechanisms[gearbox[g]];
        // Each count takes two bytes, of which the first is read. Four bytes fill cells 4 and 5
        // and mean one stage, eight fill 4..7 and mean two; with any other length the type stays
        // open for the user.
        for (int z = 0; z < 4 && 2 * z < teeth.size(); ++z)
            row.Cells[4 + z] = QString::number(byte(teeth, 2 * z));
        if (teeth.size() == 4)
            row.Type = int(TMehType::mtGearbox1);
        else if (teeth.size() == 8)
            row.Type = int(TMehType::mtGearbox2);
    }

    // The types the items above leave open, from the point lists the writer keeps by type: a
    // pump is listed in item 165, a fan among the fans and pumps of 143, a generator in 161 and
    // a motor in 162 (also without slot counts); a mechanism of none of these lists is a shaft.
    // Axial compressors and turbines share every list, so such a type stays for the user to choose.
    auto listed = [&](int item, const TNewPspMechRow &row) {
        // Both the first and the last bearing must agree; a pair sharing only one of them does not
        // count.
        const QByteArray pairs = f.Item(item);
        const int first = row.First.toInt(), last = row.Last.toInt();
        for (int r = 0; r + 1 < pairs.size(); r += 2)
            if (byte(pairs, r) == first && byte(pairs, r + 1) == last)
                return true;
        return false;
    };
    for (int k = 0; k < m; ++k) {
        TNewPspMechRow &row = e.Mechanisms[k];
        if (row.Type >= 0 || k == gearbox[0] || k == gearbox[1] || row.First.isEmpty())
            continue;
        // Item 165 must be asked before 143, which lists pumps too: the other way round every pump
        // would become a fan.
        if (listed(165, row))
            row.Type = int(TMehType::mtPump);
        else if (listed(143, row))
            row.Type = int(TMehType::mtFan);
        else if (listed(161, row))
            row.Type = int(TMehType::mtSyncGenerator);
        else if (listed(162, row))
            row.Type = int(TMehType::mtAsyncMotor);
        else if (!listed(156, row))
            row.Type = int(TMehType::mtShaft);
    }

    // One letter for each bearing: K is rolling (0), S sliding (1); any other letter leaves the
    // default kind.
    const QString kinds = OemToString(f.Item(51));
    for (int i = 0; i < kinds.size() && i < n; ++i) {
        if (kinds[i] == u'K' || kinds[i] == u'k')
            e.Bearings[i].Kind = 0;
        else if (kinds[i] == u'S' || kinds[i] == u's')
            e.Bearings[i].Kind = 1;
    }
    if (f.Has(52)) {
        QStringList points;
        for (char c : f.Item(52))
            points << QString::number(std::uint8_t(c));
        e.Thrust = points.join(u',');
    }
    // Written without decimals because the check accepts only whole numbers for height and
    // temperature.
    for (int i = 0; i < n && i < f.Item(55).size() / 6; ++i)
        e.Bearings[i].Height = QString::number(f.Real(55, i), 'f', 0);
    for (int i = 0; i < n && i < f.Item(56).size() / 6; ++i)
        e.Bearings[i].Temperature = QString::number(f.Real(56, i), 'f', 0);
    if (f.Has(131)) {
        QStringList points;
        const QByteArray pairs = f.Item(131);
        // The point is the second byte of each pair.
        for (int r = 0; r + 1 < pairs.size(); r += 2)
            points << QString::number(byte(pairs, r + 1));
        e.Foundation = points.join(u',');
    }
    const QByteArray couplings = f.Item(65), elements = f.Item(66);
    for (int r = 0; 3 * r + 2 < couplings.size(); ++r) {
        // The file may hold more couplings than there are gaps between mechanisms; rows are added
        // so that none is lost.
        if (r >= int(e.Couplings.size()))
            e.Couplings.emplace_back();
        TNewPspCouplingRow &row = e.Couplings[r];
        row.First = Right(byte(couplings, 3 * r), 2);
        row.Second = Right(byte(couplings, 3 * r + 1), 2);
        const QString letter = OemToString(couplings.mid(3 * r + 2, 1));
        // Types count from 1, and a letter matching none of them leaves the row's default type.
        for (int j = 1; j <= kMuftTypeCount; ++j)
            if (letter == QString(QChar(MuftTypeLetters[j])))
                row.Type = j;
        if (r < elements.size())
            row.Elements = Right(byte(elements, r), 3);
    }
    // The brands of the rolling bearings (items 216..), so the new passport saves as it is.
    for (int i = 0; i < n && i < 14; ++i)
        if (const QByteArray brand = f.Item(216 + i); !brand.isEmpty() && e.Bearings[i].Kind == 0)
            e.Bearings[i].Brand = OemToString(brand).trimmed().leftJustified(15, u' ', true);
    for (int i = 0; i < n; ++i)
        if (f.Item(201 + i).size() >= 18)
            e.Bearings[i].Norm = QString::number(f.Real(201 + i, 2), 'f', 1).rightJustified(4);
    const QByteArray points = f.Item(24), shafts = f.Item(25);
    for (int i = 0; i < n && 2 * i + 1 < points.size(); ++i)
        e.Bearings[i].Point = std::clamp(byte(points, 2 * i + 1), 1, e.PointCount);  // the rows offer no other
    for (int i = 0; i < n && 2 * i + 1 < shafts.size(); ++i)
        e.Bearings[i].Shaft = std::clamp(byte(shafts, 2 * i + 1), 1, e.ShaftCount);
    for (int i = 0; i < n && i < f.Item(26).size() / 6; ++i) {
        // The decimal digits of this real name the shafts present: 13 means shafts 1 and 3, giving
        // 0, 1, 0 in ShaftFreq.
        const QString digits = QString::number(f.Real(26, i), 'f', 0);
        for (int s = 0; s < 3; ++s)
            e.Bearings[i].ShaftFreq[s] = digits.contains(QChar(u'1' + s)) ? 0 : 1;
    }
    const QByteArray picture = f.Picture();
    // A block of any other size is not unpacked: the caller keeps its scheme, and the load still
    // succeeds.
    if (picture.size() == psp::kPictureSize)
        scheme = psp::UnpackSchemePicture(picture);
    else
        ProgramLog().warn("passport template {}: no picture block", path.toStdString());
    out = std::move(e);
    return true;
}
