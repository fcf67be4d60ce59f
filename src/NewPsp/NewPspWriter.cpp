/*
 * Builds the bytes of a new passport from the dialog's model. It refuses counts that the item
 * numbering cannot hold, adds the items to one assembler in ascending number, and closes the image
 * with the scheme picture. Many cells still arrive as text, and the helpers at the top turn an
 * unreadable one into 0. From item 141 to item 191 the lists hold pairs of first and last bearing,
 * one pair per mechanism, gearbox stage or single bearing. The results of the single Add calls are
 * not looked at, so an empty answer from Finish is what reports a failed build.
 */
#include "NewPsp/NewPspWriter.h"

#include "NewPsp/PspFile.h"
#include "NewPsp/PspPicture.h"
#include "core/ResText.h"
#include "platform/Real48.h"
#include "platform/TextCodec.h"

#include <optional>

namespace {

// A decimal integer with leading blanks allowed and nothing after its digits.
std::optional<long long> DecimalInteger(const QString &text)
{
    int i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    // An empty text, blanks alone or a lone sign end here, so at least one digit is required.
    if (i >= text.size())
        return std::nullopt;
    long long v = 0;
    for (; i < text.size(); ++i) {
        // The limit is tested before the multiplication, so v stays near 10^13 at most and cannot
        // overflow. A blank after the digits fails here too: " 12" is 12, "12 " is no number.
        if (text[i] < u'0' || text[i] > u'9' || v > 1'000'000'000'000LL)
            return std::nullopt;
        v = 10 * v + (text[i].unicode() - u'0');
    }
    return negative ? -v : v;
}

// A grid cell: without surrounding blanks, as a decimal integer; 0 when it is none.
long long Cell(const QString &text) { return DecimalInteger(text.trimmed()).value_or(0); }

// Keeps the low eight bits, so 255 is stored as FF whether or not char is signed.
char Byte(long long v) { return char(std::uint8_t(v & 0xFF)); }

// The empty array in front makes both operators append; without it the two chars would be added as
// integers.
QByteArray Pair(int a, int b) { return QByteArray() + Byte(a) + Byte(b); }

double Number(const QString &text)
{
    QString t = text.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? v : 0;
}

// The digits of the shafts present at a bearing, ascending: 1, 12, 23, 123; 0 for none.
double ShaftDigits(const TNewPspBearing &b, int shafts)
{
    // Each shaft present shifts the digits before it: shafts 1 and 3 of three go 0, 1, 13.
    // `shafts` must not exceed the three elements of ShaftPresent, which WriteNewPassport checks
    // first.
    int v = 0;
    for (int s = 0; s < shafts; ++s)
        if (b.ShaftPresent[s])
            v = 10 * v + (s + 1);
    return v;
}

QByteArray Real(long double v)
{
    // A six-byte Real48. The value narrows to double here, so extended precision serves only the
    // arithmetic done before the call.
    QByteArray out(6, '\0');
    DoubleToReal48(double(v), reinterpret_cast<std::uint8_t *>(out.data()));
    return out;
}

}  // namespace

QByteArray PointTokens(const QString &field)
{
    QByteArray out;
    // Only the ends of the whole field are trimmed. "1, 2" gives 1 and 2, while "1 ,2" loses its 1
    // because a blank follows the digit.
    const QString f = field.trimmed();
    if (f.isEmpty())
        return out;
    for (const QString &token : f.split(u',')) {
        const auto v = DecimalInteger(token);
        if (v && *v != 0)
            out += Byte(*v);
    }
    return out;
}

// Trims the file name as the header in WriteNewPassport does, so both carry the same name.
QString NewPassportRelativeName(const TNewPspModel &m) { return QStringLiteral("PSP\\") + m.Prefix + m.FileName.trimmed() + QStringLiteral(".PSP"); }

QByteArray WriteNewPassport(const TNewPspModel &m, const QDateTime &now, QString *why)
{
    const int n = int(m.Bearings.size());
    const int s = int(m.ShaftSpeeds.size());
    auto refuse = [&](const QString &reason) {
        if (why)
            *why = reason;
        return QByteArray();
    };
    // The loops below rely on this limit: norms go to items 200 + i and brands to 215 + i, so a
    // 16th norm would land on item 216, the first brand.
    if (n < 1 || n > psp::kMaxPoints)
        return refuse(QStringLiteral("%1 bearings, not 1..14").arg(n));
    if (s < 1 || s > psp::kMaxShafts)
        return refuse(QStringLiteral("%1 shafts, not 1..3").arg(s));
    if (m.Mechanisms.size() > std::size_t(psp::kLastMechanismItem - psp::kFirstMechanismItem + 1))
        return refuse(QStringLiteral("%1 mechanisms, more than 10").arg(m.Mechanisms.size()));
    psp::TPspAssembler a;
    // Cut once, so that the header and item 1 hold the same name.
    const QString name = m.MachineName.trimmed().left(psp::kNameSize);
    a.SetHeader(m.Prefix + m.FileName.trimmed() + QStringLiteral(".PSP"), name, now);

    // Item 1 is followed by one filler byte that no entry covers.
    a.Add(1, StringToOem(name));
    a.Skip(1);
    a.Add(2, Real(m.Power));
    a.Add(3, psp::Reals(m.ShaftSpeeds));
    a.Add(4, QByteArray(1, 1));
    a.Add(5, Real(m.RepairCycle));
    a.Add(6, QByteArray(1, Byte(m.RepairUnit)));
    a.Add(8, psp::Reals({0.14, 0.08, 0.78}));
    a.Add(10, QByteArray(1, Byte(s)));
    a.Add(20, QByteArray(1, Byte(m.PointCount)));
    a.Add(23, QByteArray(1, Byte(n)));
    QByteArray points, shafts, present, kinds, heights, temperatures;
    // Points and shafts are stored as pairs that begin with the bearing number; the other lists
    // have no number and are found by position, so each bearing must add its entry even when the
    // value is 0.
    for (int i = 1; i <= n; ++i) {
        const TNewPspBearing &b = m.Bearings[i - 1];
        points += Pair(i, b.Point);
        shafts += Pair(i, b.Shaft);
        present += Real(ShaftDigits(b, s));
        kinds += b.Sliding ? 'S' : 'K';
        heights += Real(b.StandHeight);
        temperatures += Real(b.Temperature);
    }
    a.Add(24, points);
    a.Add(25, shafts);
    a.Add(26, present);

    const int mechanisms = int(m.Mechanisms.size());
    for (int k = 1; k <= mechanisms; ++k) {
        const TNewPspMechanism &mech = m.Mechanisms[k - 1];
        // First and last bearing take two bytes, which is why LoadPspEdit reads the name from
        // offset 2.
        a.Add(29 + k, Pair(mech.First, mech.Last) + psp::CountedOem(mech.Name));
    }
    QByteArray blades, generators, motors;
    std::vector<const TNewPspMechanism *> gearboxes;
    for (int k = 1; k <= mechanisms; ++k) {
        const TNewPspMechanism &mech = m.Mechanisms[k - 1];
        if (mech.Type == TMehType::mtFan || mech.Type == TMehType::mtPump) {
            // Blades, generators and motors name their mechanism by its item number: a pump in row
            // 2 with 6 blades gives the bytes 31, 6.
            const auto count = DecimalInteger(mech.Blades.trimmed());
            if (count && *count != 0)
                blades += Pair(29 + k, int(*count));
        }
        const long long stator = Cell(mech.StatorSlots), rotor = Cell(mech.RotorSlots);
        const QByteArray slotRecord = QByteArray(1, Byte(29 + k)) + Byte(stator) + Byte(rotor);
        if (mech.Type == TMehType::mtSyncGenerator && stator != 0 && rotor != 0)
            generators += slotRecord;
        if (mech.Type == TMehType::mtAsyncMotor && stator != 0 && rotor != 0)
            motors += slotRecord;
        // Two gearboxes at most, since teeth have items 48 and 49 and stages 146 and 147. The
        // pointers stay valid because the model is not changed.
        if (IsGearbox(mech.Type) && gearboxes.size() < 2)
            gearboxes.push_back(&mech);
    }
    a.Add(45, blades);
    a.Add(46, generators);
    a.Add(47, motors);
    for (std::size_t g = 0; g < gearboxes.size(); ++g) {
        const TNewPspMechanism &box = *gearboxes[g];
        QByteArray teeth;
        // Each tooth count is written twice: 20 and 40 give 20 20 40 40. LoadPspEdit reads bytes 0
        // and 2 of each group of four.
        const int stages = box.Type == TMehType::mtGearbox2 ? 2 : 1;
        for (int stage = 0; stage < stages; ++stage)
            for (int z = 0; z < 2; ++z)
                teeth += QByteArray(2, Byte(Cell(box.Teeth[2 * stage + z])));
        a.Add(48 + int(g), teeth);
    }
    a.Add(51, kinds);
    if (!m.ThrustPoints.trimmed().isEmpty())
        a.Add(52, PointTokens(m.ThrustPoints));
    a.Add(55, heights);
    a.Add(56, temperatures);

    QByteArray couplings, elements, allRows;
    for (const TNewPspCoupling &c : m.Couplings) {
        // Item 111 takes every row, also one without coupling, so this must come before the type
        // check.
        allRows += Pair(int(Cell(c.First)), int(Cell(c.Second)));
        if (c.Type < 1 || c.Type > kMuftTypeCount)
            continue;
        couplings += Pair(int(Cell(c.First)), int(Cell(c.Second))) + StringToOem(QString(QChar(MuftTypeLetters[c.Type])));
        // Added in step with `couplings`, because an element count is matched to its coupling by
        // position.
        elements += Byte(Cell(c.Elements));
    }
    a.Add(65, couplings);
    a.Add(66, elements);

    // Technological parameters: the shaft speeds, then the bearing temperatures, 14 at most.
    int item = 70;
    // `item` runs on into the bearing loop. With 3 shafts and 14 bearings, speeds take 70 to 72
    // and bearings 1 to 11 take 73 to 83; the last three get no parameter.
    for (int i = 1; i <= s && item <= 83; ++i, ++item)
        a.Add(item, psp::CountedOem(LoadResText(9836) + QString::number(i).rightJustified(2) + QStringLiteral(" N") + QString::number(i) +
                                    LoadResText(9837)));
    for (int i = 1; i <= n && item <= 83; ++i, ++item)
        a.Add(item, psp::CountedOem(LoadResText(9838) + QString::number(i).rightJustified(3) + QStringLiteral(" TT=000000 C")));
    QByteArray speedItems, temperatureItems;
    for (int i = 1; i <= s; ++i)
        speedItems += Byte(69 + i);
    // The same bound as in the loop above: with 3 shafts bearing 11 maps to item 83 and bearing 12
    // is left out.
    for (int i = 1; i <= n; ++i)
        if (s + 69 + i < 84)
            temperatureItems += Pair(i, s + 69 + i);
    a.Add(91, speedItems);
    a.Add(92, temperatureItems);

    a.Add(111, allRows);
    for (int defect = 113; defect <= 119; ++defect) {
        QByteArray rows;
        // The range of the type is tested before it indexes the table.
        for (const TNewPspCoupling &c : m.Couplings)
            if (c.Type >= 1 && c.Type <= kMuftTypeCount && MuftDefectItems[c.Type] == defect)
                rows += Pair(int(Cell(c.First)), int(Cell(c.Second)));
        a.Add(defect, rows);
    }
    if (!m.FoundationPoints.trimmed().isEmpty()) {
        QByteArray pairs;
        // Each point is doubled into a pair that starts and ends at it: "2,5" gives 2 2 5 5.
        for (char p : PointTokens(m.FoundationPoints))
            pairs += QByteArray(2, p);
        a.Add(131, pairs);
    }
    auto ranges = [&](auto &&take) {
        QByteArray out;
        for (const TNewPspMechanism &mech : m.Mechanisms)
            if (take(mech.Type))
                out += Pair(mech.First, mech.Last);
        return out;
    };
    const QByteArray notGearboxes = ranges([](TMehType t) { return !IsGearbox(t); });
    const QByteArray fansAndPumps = ranges([](TMehType t) { return t == TMehType::mtFan || t == TMehType::mtPump; });
    const QByteArray pumps = ranges([](TMehType t) { return t == TMehType::mtPump; });
    const QByteArray flow = ranges([](TMehType t) { return t == TMehType::mtPump || t == TMehType::mtAxialCompressor || t == TMehType::mtTurbine; });
    a.Add(141, notGearboxes);
    a.Add(143, fansAndPumps);
    for (std::size_t g = 0; g < gearboxes.size(); ++g) {
        const int first = gearboxes[g]->First, last = gearboxes[g]->Last;
        QByteArray stages;
        // Integer division places the cuts. A one-stage box on bearings 3 to 6 splits into 3-4 and
        // 5-6; a two-stage box on 1 to 6 splits into 1-2, 3-4 and 5-6.
        if (gearboxes[g]->Type == TMehType::mtGearbox1) {
            const int mid = first + (last - first) / 2;
            stages = Pair(first, mid) + Pair(mid + 1, last);
        } else {
            const int m1 = first + (last - first) / 3, m2 = first + (last - first) / 2 + 1;
            stages = Pair(first, m1) + Pair(m1 + 1, m2) + Pair(m2 + 1, last);
        }
        a.Add(146 + int(g), stages);
    }
    a.Add(151, notGearboxes);
    a.Add(154, notGearboxes);
    a.Add(155, notGearboxes);
    a.Add(156, flow);
    a.Add(157, notGearboxes);
    a.Add(161, ranges([](TMehType t) { return t == TMehType::mtSyncGenerator; }));
    a.Add(162, ranges([](TMehType t) { return t == TMehType::mtAsyncMotor; }));
    a.Add(165, pumps);
    a.Add(166, pumps);
    QByteArray every, sliding, rolling;
    for (int i = 1; i <= n; ++i) {
        every += Pair(i, i);
        (m.Bearings[i - 1].Sliding ? sliding : rolling) += Pair(i, i);
    }
    a.Add(171, every);
    a.Add(172, every);
    a.Add(177, every);
    a.Add(181, sliding);
    a.Add(182, sliding);
    a.Add(191, rolling);
    // Norms in three levels, each division on its own in extended precision.
    for (int i = 1; i <= n; ++i) {
        // Lowest level first, the entered norm last: 7.1 gives about 2.84, 4.49 and 7.1.
        // LoadPspEdit takes the third value as the norm.
        const long double norm = Number(m.Bearings[i - 1].Norm);
        a.Add(200 + i, Real(norm / 1.58L / 1.58L) + Real(norm / 1.58L) + Real(norm));
    }
    // Brands through the same OEM conversion as every other text, so that they read back whole.
    for (int i = 1; i <= n; ++i)
        a.Add(215 + i, StringToOem(m.Bearings[i - 1].Brand.trimmed().left(15)));
    a.Add(231, QByteArray(1, 2));
    a.Add(255, QByteArray(1, 1));

    QByteArray picture = psp::PackSchemePicture(m.Scheme);
    // Without a packed scheme, a block of full size filled with code 15 takes its place.
    if (picture.isEmpty())
        picture = psp::PackSchemeCodes(QByteArray(psp::kSchemeWidth * psp::kSchemeHeight, char(15)));
    const QByteArray bytes = a.Finish(picture);
    if (bytes.isEmpty() && why)
        *why = a.Error();
    return bytes;
}
