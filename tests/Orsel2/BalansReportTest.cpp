// The pages of the balancing reports: what each prints where (against the pages read and checked
// once), the verdicts against ISO 1940, the card's unbalance from the zero and final runs, and the
// measurement report's unbalance from the displacement at the supports.
#include "Orsel2/BalansReport.h"
#include "Orsel2/Iso1940.h"
#include "platform/DateTime.h"
#include "signal/PolarVector.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

QString U(const char *s) { return QString::fromUtf8(s); }

// Builds a vector from an amplitude and a phase in degrees.
TPolarVector Vec(double amp, double faza)
{
    TPolarVector v;
    MakeVector(v, amp, faza);
    return v;
}

// LevelKinds holds the captions that the card and the measurement page print before the names, in
// the order station, shop, machine: its first entry and StationName make up the line with ТЭЦ-1.
TReportNames Names()
{
    TReportNames n;
    n.StationName = U("ТЭЦ-1");
    n.ShopName = U("Котельный цех");
    n.MachineName = U("Дымосос ДС-5");
    n.LevelKinds = {U("Предприятие"), U("Цех"), U("Агрегат")};
    return n;
}

// Two points (point 2 without its axial direction), planes P01 and P02, a final run.
TBalansRaschet Raschet()
{
    TBalansRaschet r;
    r.AllocBlocks();
    r.Version = 3;
    r.DateTime = EncodeDate(2024, 10, 8) + EncodeTime(11, 5, 30);
    r.PointCount = 2;
    r.PlaneCount = 2;
    r.SelPoints = 2;
    r.SelPlanes = 2;
    r.FinalRunFlag = 1;
    // Flags 0 and 2 are the planes printed as P01 and P02. The index is the plane's position less
    // one, and the M planes take the odd indexes between them.
    r.PlaneFlags[0] = r.PlaneFlags[2] = 1;
    r.DirFlags[0] = {1, 1, 1};
    r.DirFlags[1] = {1, 1, 0};
    r.HarmCount = 1;
    // Direction 3 of point 2 gets values too, although its flag is 0. The pages must print dashes
    // there, which proves that the flag decides and not the data.
    for (int pt = 1; pt <= 2; ++pt)
        for (int d = 1; d <= 3; ++d) {
            // The numbers show where each one ends up on a page. Point 1, direction 1 gives 4.0 +
            // 1 + 0.1 = 5.1 at 31 degrees, and point 2, direction 2 gives 6.2 at 62.
            r.Run(0, 1, pt, d) = Vec(4.0 + pt + 0.1 * d, 30.0 * d + pt);
            // Run -2 is the final run. Point 1 gives 0.61, 0.62 and 0.63, which all print as 0.6,
            // so the phases 210, 220 and 230 are what tell the columns apart.
            r.Run(-2, 1, pt, d) = Vec(0.5 + 0.1 * pt + 0.01 * d, 200.0 + 10 * d);
        }
    // The recommended masses. The standard page prints them to one decimal, so 24.75 of the second
    // plane shows as 24.8.
    r.Corrections[0] = Vec(38.5, 301);
    r.Corrections[1] = Vec(24.75, 270);
    r.FinalCorrections[0] = Vec(1.5, 10);
    r.FinalCorrections[1] = Vec(0.8, 20);
    // The masses really installed for the final run. They differ slightly from the recommended
    // 38.5 and 24.75, so a page that mixed up the two sets would not match its expected text.
    r.Mass(-2, 1) = Vec(38, 300);
    r.Mass(-2, 2) = Vec(25, 120);
    return r;
}

// One rotor for all pages. Its permissible unbalance is 6.3 x 9549 x 1200 / 744 = 97030.16 g mm.
// Both card limits print as 161.72 g, which is that figure over 600, so the planes P01 and P02
// take the radius 600 and not 400.
TRotorParams Rotor()
{
    TRotorParams p;
    p.Mass = 1200;
    p.Speed = 744;
    p.Radius = {600, 600, 400, 400};
    p.IsoGrade = 3;  // G6.3
    // Half of the mass goes to each support, 600 kg of the 1200, and the measurement page
    // multiplies its displacements by that.
    p.Split = 500;
    return p;
}


// The pages as they were read against the designed layout once: every label's place and text.
const char *const kStandard = R"(Hdr2Label 0 3 559 C |Отчет по итогам проведения балансировочных работ 08.10.2024 11:05:30|
Hdr3Label 0 18 559 C |агрегат "Дымосос ДС-5", станция "ТЭЦ-1"|
Hdr4Label 0 30 559 C |Способ балансировки : Динамическая|
ShemaLabel 0 48 559 C |Расчетная схема|
NullVibrLabel 1 173 332 C |Исходные вибрации|
LabelMassHdr 334 173 226 C |Рекомендуемые груза|
Hdr0Label10 56 188 78 R |Вертикальная|
Hdr0Label11 160 188 65 R |Поперечная|
Hdr0Label12 268 188 39 R |Осевая|
Hdr0Label20 8 200 33 R |Точка|
Hdr0Label21 44 200 90 R |Амплитуда Фаза|
Hdr0Label22 144 200 90 R |Амплитуда Фаза|
Hdr0Label23 244 200 90 R |Амплитуда Фаза|
LabelMassRasch 369 200 148 R |Плоскость Масса    Угол|
NVLabel1 5 212 40 C |T01|
NVLabelVA1 47 212 90 R |   5.1    31.0|
NVLabelPA1 145 212 90 R |   5.2    61.0|
NVLabelOA1 243 212 90 R |   5.3    91.0|
NVLabel2 5 224 40 C |T02|
NVLabelVA2 47 224 90 R |   6.1    32.0|
NVLabelPA2 145 224 90 R |   6.2    62.0|
NVLabelOA2 243 224 90 R |--      --|
RLabel1 370 212 40 C |P01|
RMLabel1 418 212 50 R |  38.5|
RULabel1 468 212 50 R |301.0|
RLabel2 370 226 40 C |P02|
RMLabel2 418 226 50 R |  24.8|
RULabel2 468 226 50 R |270.0|
LabelCtrlVibr 0 248 336 C |Остаточные вибрации|
LabelMassHdr2 336 248 226 C |Установленные груза|
Hdr1Label10 54 263 78 R |Вертикальная|
Hdr1Label11 158 263 65 R |Поперечная|
Hdr1Label12 270 263 39 R |Осевая|
Hdr1Label20 6 275 33 R |Точка|
Hdr1Label21 44 275 90 R |Амплитуда Фаза|
Hdr1Label22 144 275 90 R |Амплитуда Фаза|
Hdr1Label23 244 275 90 R |Амплитуда Фаза|
LabelMassRasch2 369 275 148 R |Плоскость Масса    Угол|
VLabel1 5 287 40 C |T01|
VVLabel1 47 287 90 R |   0.6   210.0|
VPLabel1 145 287 90 R |   0.6   220.0|
VOLabel1 243 287 90 R |   0.6   230.0|
VLabel2 5 299 40 C |T02|
VVLabel2 47 299 90 R |   0.7   210.0|
VPLabel2 145 299 90 R |   0.7   220.0|
VOLabel2 243 299 90 R |--      --|
ELabel1 370 287 40 C |P01|
EMLabel1 418 287 50 R |  38.0|
EULabel1 468 287 50 R |300.0|
ELabel2 370 299 40 C |P02|
EMLabel2 418 299 50 R |  25.0|
EULabel2 468 299 50 R |120.0|
ShemaImage 79 63 scheme 0 points T01 T02 planes P01 P02
)";
// The initial unbalance is the recommended mass plus the residual, turned by half a circle: 38.5 +
// 1.5 = 40.00 at 301 - 180 = 121 degrees, and 24.75 + 0.8 = 25.55 at 270 - 180 = 90. The residual
// rows show the same angles, not the 10 and 20 degrees stored in FinalCorrections.
const char *const kExtended = R"(Hdr2Label 0 3 559 C |Отчет по итогам проведения балансировочных работ 08.10.2024 11:05:30|
Hdr3Label 0 18 559 C |агрегат "Дымосос ДС-5", станция "ТЭЦ-1"|
Hdr4Label 0 30 559 C |Способ балансировки : Динамическая|
ShemaLabel 0 48 559 C |Расчетная схема|
LabelHdr1 6 173 183 C |Начальный дисбаланс|
LabelHdr2 188 173 185 C |Установленные груза|
LabelHdr3 370 173 183 C |Остаточный дисбаланс|
LabelRasch1 5 188 183 C |Плоскость  Масса   Угол|
LabelRasch2 191 188 183 C |Плоскость  Масса   Угол|
LabelRasch3 372 188 183 C |Плоскость  Масса   Угол|
QLabel1 30 200 40 C |P01|
QMLabel1 74 200 50 R |  40.00|
QULabel1 122 200 50 R |  121|
ELabel1 210 200 40 C |P01|
EMLabel1 258 200 50 R |  38.00|
EULabel1 308 200 50 R |  300|
RLabel1 390 200 40 C |P01|
RMLabel1 438 200 50 R |   1.50|
RULabel1 488 200 50 R |  121|
QLabel2 30 212 40 C |P02|
QMLabel2 74 212 50 R |  25.55|
QULabel2 122 212 50 R |   90|
ELabel2 210 212 40 C |P02|
EMLabel2 258 212 50 R |  25.00|
EULabel2 308 212 50 R |  120|
RLabel2 390 212 40 C |P02|
RMLabel2 438 212 50 R |   0.80|
RULabel2 488 212 50 R |   90|
LabelBalans 2 230 558 C |Остаточный дисбаланс по ISO1940 в допуске.|
ShemaImage 79 63 scheme 0 points T01 T02 planes P01 P02
)";
// The initial value is the installed mass plus the residual: 38 + 5.14 = 43.14. The residual
// agrees with the fall in vibration: point 1 goes from a mean of 5.2 to 0.62, a ratio r of 0.1192,
// and 38 x r / (1 - r) = 5.14. The second plane gives 3.29 from the two flagged directions of
// point 2.
const char *const kCard = R"(Hdr2Label 0 3 559 C |Баланлансировочная карта|
Hdr3Label 0 18 559 C |Предприятие : ТЭЦ-1|
Hdr4Label 0 30 559 C |Цех : Котельный цех|
Hdr5Label 0 42 559 C |Агрегат : Дымосос ДС-5|
Hdr6Label 0 54 559 C |Способ балансировки : Динамическая|
ShemaLabel 0 76 559 C |Расчетная схема|
LabelISO 0 191 559 C |Класс точности ISO 1940: G6.3|
HdrLabelISO 0 206 559 C |Допустимый остаточный дисбаланс в соответствиии с ISO 1940|
LabelISO1 0 218 559 C |Плоскость P01 - 161.72 (г)|
LabelISO2 0 230 559 C |Плоскость P02 - 161.72 (г)|
LabelV1 0 252 559 C |Исходные вибрации|
HdrLabelV1v 154 267 78 R |Вертикальная|
HdrLabelV1p 258 267 65 R |Поперечная|
HdrLabelV1o 370 267 39 R |Осевая|
HdrLabelV11 106 279 33 R |Точка|
HdrLabelV12 144 279 90 R |Амплитуда Фаза|
HdrLabelV13 244 279 90 R |Амплитуда Фаза|
HdrLabelV14 344 279 90 R |Амплитуда Фаза|
LabelV1T1 105 291 40 C |T01|
LabelV1V1 147 291 90 R |   5.1    31.0|
LabelV1P1 245 291 90 R |   5.2    61.0|
LabelV1O1 343 291 90 R |   5.3    91.0|
LabelV1T2 105 303 40 C |T02|
LabelV1V2 147 303 90 R |   6.1    32.0|
LabelV1P2 245 303 90 R |   6.2    62.0|
LabelV1O2 343 303 90 R |--      --|
LabelV2 0 325 559 C |Остаточные вибрации|
HdrLabelV2v 154 340 78 R |Вертикальная|
HdrLabelV2p 258 340 65 R |Поперечная|
HdrLabelV2o 370 340 39 R |Осевая|
HdrLabelV21 106 352 33 R |Точка|
HdrLabelV22 144 352 90 R |Амплитуда Фаза|
HdrLabelV23 244 352 90 R |Амплитуда Фаза|
HdrLabelV24 344 352 90 R |Амплитуда Фаза|
LabelV2T1 105 364 40 C |T01|
LabelV2V1 147 364 90 R |   0.6   210.0|
LabelV2P1 245 364 90 R |   0.6   220.0|
LabelV2O1 343 364 90 R |   0.6   230.0|
LabelV2T2 105 376 40 C |T02|
LabelV2V2 147 376 90 R |   0.7   210.0|
LabelV2P2 245 376 90 R |   0.7   220.0|
LabelV2O2 343 376 90 R |--      --|
LabelG1 0 398 559 C |Установленные груза|
HdrLabelG1 186 413 183 C |Плоскость  Масса   Угол|
LabelG1T1 205 425 40 C |P01|
LabelG1M1 253 425 50 R |  38.00|
LabelG1U1 303 425 50 R |  300|
LabelG1T2 205 437 40 C |P02|
LabelG1M2 253 437 50 R |  25.00|
LabelG1U2 303 437 50 R |  120|
LabelD1 0 459 281 C |Начальный дисбаланс|
LabelD2 278 459 279 C |Остаточный дисбаланс|
HdrLabelD1 80 474 124 C |Плоскость  Масса|
HdrLabelD2 361 474 124 C |Плоскость  Масса|
LabelD1T1 98 486 40 C |P01|
LabelD1M1 142 486 50 R |  43.14|
LabelD2T1 374 486 40 C |P01|
LabelD2M1 422 486 50 R |   5.14|
LabelD1T2 98 498 40 C |P02|
LabelD1M2 142 498 50 R |  28.29|
LabelD2T2 374 498 40 C |P02|
LabelD2M2 422 498 50 R |   3.29|
LabelBalans 0 520 559 C |Остаточный дисбаланс по ISO1940 в допуске.|
ShemaImage 79 91 scheme 0 points T01 T02 planes P01 P02
)";
// This page works in g mm, not grams. Each support has half of 97030.16 as its limit, 48515.08.
// Support 1 shows hypot(14.32, 10.2) x 600 = 10548.78 and support 2 shows 6.7 x 600 = 4020.00, so
// both are within it. There is no axial column, although point 1 has that direction flagged.
const char *const kMeasurement = R"(Hdr2Label 0 3 559 C |Замер от 08.10.2024 в 09:00:00|
Hdr3Label 0 18 559 C |Предприятие : ТЭЦ-1|
Hdr4Label 0 30 559 C |Цех : Котельный цех|
Hdr5Label 0 42 559 C |Агрегат : Дымосос ДС-5|
ShemaLabel 0 64 559 C |Расчетная схема|
LabelISO 0 179 559 C |Класс точности ISO 1940: G6.3|
HdrLabelISO 0 194 559 C |Допустимый остаточный дисбаланс в соответствиии с ISO 1940|
LabelISO1 0 206 559 C |Плоскость P01 - 48515.08 (г*мм)|
LabelISO2 0 218 559 C |Плоскость P02 - 48515.08 (г*мм)|
LabelV1 0 240 559 C |Исходные вибрации (мм/с)|
HdrLabelV1v 196 255 78 R |Вертикальная|
HdrLabelV1p 300 255 65 R |Поперечная|
HdrLabelV11 148 267 33 R |Точка|
HdrLabelV12 186 267 90 R |Амплитуда Фаза|
HdrLabelV13 286 267 90 R |Амплитуда Фаза|
LabelV1T1 147 279 40 C |T01|
LabelV1V1 189 279 90 R |   4.5   120.0|
LabelV1P1 287 279 90 R |   3.2   210.0|
LabelV1T2 147 291 40 C |T02|
LabelV1V2 189 291 90 R |   2.1    45.0|
LabelV1P2 287 291 90 R |--      --|
LabelD2 0 313 559 C |Остаточный дисбаланс|
HdrLabelD2 0 328 559 C |Плоскость  Дисбаланс(г*мм)|
LabelD2T1 208 340 40 C |P01|
LabelD2M1 290 340 50 R |10548.78|
LabelD2T2 208 352 40 C |P02|
LabelD2M2 290 352 50 R |4020.00|
LabelBalans 0 374 559 C |Остаточный дисбаланс по ISO1940 в допуске.|
ShemaImage 79 79 scheme 0 points T01 T02 planes P01 P02
)";

// The displacements are the velocities converted at 50 Hz and rounded: 1000 / (2 pi x 50) = 3.183,
// so 4.5 mm/s gives 14.32 and 2.1 gives 6.7. Rows are points; columns are the vertical and
// transverse directions.
TMeasurementReading Reading()
{
    TMeasurementReading m;
    m.Title = U("Замер от 08.10.2024 в 09:00:00");
    m.Units = U("мм/с");
    m.Amplitude = {{{4.5, 3.2}, {2.1, 1.0}}};
    m.Phase = {{{120, 210}, {45, 300}}};
    // Point 2's transverse direction is not flagged: its displacement is not taken.
    m.Displacement = {{{14.32, 10.2}, {6.7, 3.2}}};
    return m;
}

// The protocol side of the same measurement: planes P01 and P02, point 1 in all directions and
// point 2 in the vertical only.
TBalansProtokolHeader Header()
{
    TBalansProtokolHeader h;
    h.Scheme = 0;
    h.PlaneCount = 2;
    h.PlaneFlags[0] = h.PlaneFlags[2] = 1;
    h.DirFlags[0] = {1, 1, 1};
    h.DirFlags[1] = {1, 0, 0};
    return h;
}

}  // namespace

TEST(BalansReportPages, EachReportPrintsItsTextsWhereTheLayoutPutsThem)
{
    TRotorBlock rotors{};
    rotors[0] = Rotor();
    TBalansRaschet r = Raschet();
    EXPECT_EQ(StandardReport(r, Names()).PositionList().toStdString(), kStandard);
    // Each report starts from a newly filled calculation, because a fill may change the object it
    // is given; the card, for one, leaves its residual in FinalCorrections. Sharing one object
    // would let an earlier page alter a later one.
    TBalansRaschet r2 = Raschet();
    EXPECT_EQ(ExtendedReport(r2, rotors, Names()).PositionList().toStdString(), kExtended);
    TBalansRaschet r3 = Raschet();
    EXPECT_EQ(RotorCard(r3, Rotor(), Names()).PositionList().toStdString(), kCard);
    EXPECT_EQ(MeasurementReport(Reading(), Header(), Rotor(), Names()).PositionList().toStdString(), kMeasurement);
}

// Fills write derived values back into the calculation. A second fill must reach the same numbers
// from that changed state and must not add its corrections on top of the first ones.
TEST(BalansReportPages, ASecondFillOfTheSameCopyGivesTheSamePage)
{
    TRotorBlock rotors{};
    rotors[0] = Rotor();
    TBalansRaschet r = Raschet();
    const QString first = ExtendedReport(r, rotors, Names()).PositionList();
    EXPECT_EQ(ExtendedReport(r, rotors, Names()).PositionList(), first) << "the fill's own changes to the copy do not change a second fill";
    TBalansRaschet c = Raschet();
    const QString card = RotorCard(c, Rotor(), Names()).PositionList();
    EXPECT_EQ(RotorCard(c, Rotor(), Names()).PositionList(), card);
}

TEST(BalansReportPages, StandardReportSkipsPointsWithoutDirectionsAndEndsWithoutAFinalRun)
{
    TBalansRaschet r = Raschet();
    // Point 2 loses all its directions and point 3 gets only the axial one. SelPoints stays 2, so
    // the second table row now goes to point 3.
    r.DirFlags[1] = {0, 0, 0};
    r.DirFlags[2] = {0, 0, 1};
    r.FinalRunFlag = 0;
    const TBalansReportPage page = StandardReport(r, Names());
    ASSERT_TRUE(page.Find("NVLabel2"));
    // The label's name counts table rows while its text gives the point number, hence T03 in
    // NVLabel2.
    EXPECT_EQ(page.Find("NVLabel2")->Text, "T03");
    EXPECT_EQ(page.Find("NVLabelVA2")->Text, "--      --") << "an axial-only point";
    EXPECT_FALSE(page.Find("LabelCtrlVibr"));
    EXPECT_FALSE(page.Find("ELabel1"));
}

TEST(BalansReportPages, StandardReportsFinalSectionStartsBelowTheLongerTable)
{
    // Fourteen planes at pitch 14 run below fourteen points at pitch 12: the final-run section
    // starts below both, so its mass title is not printed over the last correction rows.
    TBalansRaschet r = Raschet();
    r.SelPoints = r.SelPlanes = 14;
    for (int i = 0; i < 14; ++i) {
        r.DirFlags[std::size_t(i)] = {1, 1, 1};
        // Steps of two set only the P planes, so indexes 0 to 26 give P01 to P14.
        r.PlaneFlags[std::size_t(2 * i)] = 1;
    }
    const TBalansReportPage page = StandardReport(r, Names());
    ASSERT_TRUE(page.Find("RLabel14") && page.Find("LabelMassHdr2"));
    // With rows starting at 212, the fourteenth plane stands at 212 + 13 x 14 = 394 and the
    // fourteenth point at 212 + 13 x 12 = 368. The section has to clear the lower of the two by at
    // least 10.
    EXPECT_GE(page.Find("LabelMassHdr2")->Top, page.Find("RLabel14")->Bottom() + 10);
}

TEST(BalansReportVerdicts, ResidualUnbalanceAgainstTheGrade)
{
    // U = 6.3 x 9549 x 1200 / 744 = 97030.6 g mm; radius 600 mm: 161.72 g is the limit per plane.
    const double limit = 6.3 * 9549 * 1200 / 744 / 600;
    struct TCase {
        const char *what;
        double x2p1, x2p2;
        int scheme;
        bool in;
    };
    const TCase cases[] = {
        {"well inside", 1.5, 0.8, 0, true},
        // G630 x 9549 x 1 kg / 9549 rpm = 630 g mm, radius 630 mm: 1 g exactly at the limit.
        {"exactly the permissible unbalance", 1, 1, -1, true},
        {"one plane above", limit * 1.01, 0.8, 0, false},
        {"a second rotor of smaller radius and speed limit", 100, 0.8, 1, false},
    };
    for (const TCase &c : cases) {
        TBalansRaschet r = Raschet();
        // A scheme of -1 is only a mark for the limit case. It is stored as scheme 0, and the
        // block further down then replaces the first rotor's data.
        r.Scheme = std::uint8_t(std::max(c.scheme, 0));
        r.FinalCorrections[0] = Vec(c.x2p1, 0);
        r.FinalCorrections[1] = Vec(c.x2p2, 0);
        TRotorBlock rotors{};
        rotors[0] = Rotor();
        rotors[1] = Rotor();
        // The second rotor's limit is about 40.1 g at a radius of 600. The 100 g of the last case
        // would pass the first rotor's 161.72 g and fails only because scheme 1 brings in this
        // rotor.
        rotors[1].Speed = 3000;  // U = 24065; 100 g x 600 mm is above it
        // The figures divide out to a limit of exactly 1 g, with no rounding to blur the
        // comparison. Unbalance equal to the limit counts as within tolerance.
        if (c.scheme < 0) {
            rotors[0].IsoGrade = 8;
            rotors[0].Mass = 1;
            rotors[0].Speed = 9549;
            rotors[0].Radius = {630, 630, 630, 630};
        }
        EXPECT_EQ(ExtendedInTolerance(r, rotors), c.in) << c.what;
        // ExtendedReport changes what it is given, so it gets a copy. The verdict printed on the
        // page must agree with the one ExtendedInTolerance gave for the same data.
        TBalansRaschet copy = r;
        const TBalansReportPage page = ExtendedReport(copy, rotors, Names());
        EXPECT_EQ(page.Find("LabelBalans")->Text, VerdictText(c.in)) << c.what;
    }
}

TEST(BalansReportVerdicts, CardUnbalanceFromTheZeroAndFinalRuns)
{
    TBalansRaschet r = Raschet();
    // A final run louder than the zero run still gives a positive residual.
    for (int d = 1; d <= 3; ++d)
        r.Run(-2, 1, 2, d) = Vec(20, 0);
    // Point 2 now goes from a mean of 6.15 to 20, a ratio above 1, where 1 - r is negative. This
    // case pins down that the result is still reported as a positive mass.
    std::array<TCardPlane, 2> rows = CardUnbalance(r);
    EXPECT_GT(rows[1].Residual, 0);
    EXPECT_NEAR(rows[1].Initial, 25 + rows[1].Residual, 1e-9);
    // CardUnbalance also writes its result into the calculation, where the verdict can pick it up.
    // The value passes through the vector's own amplitude type, hence the wider tolerance.
    EXPECT_NEAR(r.FinalCorrections[1].Amp.ToDouble(), rows[1].Residual, 1e-6) << "the copy carries the residual";

    // Equally loud runs: the residual is what the final run's correction calls for, not zero.
    TBalansRaschet same = Raschet();
    // Equal runs make the ratio 1 and 1 - r zero, so no residual can come from the fall in
    // vibration. FromFinalRun then marks that the amplitude of FinalCorrections was used: 200, and
    // 38 + 200 = 238 for the initial value.
    for (int d = 1; d <= 3; ++d)
        same.Run(-2, 1, 1, d) = same.Run(0, 1, 1, d);
    same.FinalCorrections[0] = Vec(200, 10);
    rows = CardUnbalance(same);
    EXPECT_TRUE(rows[0].FromFinalRun);
    EXPECT_NEAR(rows[0].Residual, 200, 1e-6);
    EXPECT_NEAR(rows[0].Initial, 238, 1e-6);
    TBalansRaschet card = same;
    // 200 x 600 = 120000 g mm against the permitted 97030.16.
    EXPECT_EQ(RotorCard(card, Rotor(), Names()).Find("LabelBalans")->Text, VerdictText(false)) << "200 g x 600 mm is above U";

    // One plane: the second rows read "-", only row 1 is judged and the second grade line is off.
    TBalansRaschet one = Raschet();
    // The count and the flag have to change together, so that the calculation describes a single
    // plane P01.
    one.SelPlanes = 1;
    one.PlaneFlags[2] = 0;
    const TBalansReportPage page = RotorCard(one, Rotor(), Names());
    EXPECT_EQ(page.Find("LabelG1T2")->Text, "-");
    EXPECT_EQ(page.Find("LabelD2M2")->Text, "-");
    EXPECT_FALSE(page.Find("LabelISO2"));
    TRotorParams g1 = Rotor();
    g1.IsoGrade = 1;
    EXPECT_EQ(RotorCard(one, g1, Names()).Find("LabelISO")->Text, U("Класс точности ISO 1940: G1"));
}

TEST(BalansReportVerdicts, MeasurementUnbalanceBySupport)
{
    // The first argument selects the kind of quantity. Kind 2 is multiplied by 1000 / (2 pi f),
    // kind 4 by the square of that, kind 1 passes unchanged and kind 3 gives 0. A frequency of 0
    // also gives 0, so nothing is divided by it.
    EXPECT_NEAR(DisplacementMicrons(2, 4.5, 50), 14.32, 0.005) << "velocity 4.5 mm/s at 50 Hz";
    EXPECT_NEAR(DisplacementMicrons(4, 1, 50), std::pow(1000 / (2 * M_PI * 50), 2), 1e-9);
    EXPECT_EQ(DisplacementMicrons(1, 7, 50), 7);
    EXPECT_EQ(DisplacementMicrons(3, 7, 50), 0);
    EXPECT_EQ(DisplacementMicrons(2, 7, 0), 0);

    TRotorParams p = Rotor();
    // An odd mass makes the half split land on 50.5. Support 2 takes the rounded 50 and support 1
    // the remaining 51, so the two still add up to 101.
    p.Mass = 101;
    TMeasurementUnbalance u;
    MeasurementReport(Reading(), Header(), p, Names(), &u);
    EXPECT_EQ(u.Mass2, 50) << "50.5 rounds to the even neighbour";
    EXPECT_EQ(u.Mass1, 51);
    // Support 1 combines vertical and transverse as a right-angled sum. Support 2 has only its
    // vertical flagged, so 6.7 enters alone and the 3.2 in the reading is ignored.
    EXPECT_NEAR(u.R1, std::hypot(14.32, 10.2) * 51, 1e-9);
    EXPECT_NEAR(u.R2, 6.7 * 50, 1e-9);
    EXPECT_TRUE(u.InTolerance);

    // Point 1 without vertical and transverse: row 1's plane goes to the second row with point 2.
    TBalansProtokolHeader h = Header();
    // Only the axial direction is left, and it does not count towards unbalance. The first row
    // therefore shows a dash with R1 at 0, and P01 moves on to the row of point 2.
    h.DirFlags[0] = {0, 0, 1};
    const TBalansReportPage page = MeasurementReport(Reading(), h, Rotor(), Names(), &u);
    EXPECT_EQ(page.Find("LabelD2T1")->Text, "-");
    EXPECT_EQ(page.Find("LabelD2T2")->Text, "P01");
    EXPECT_EQ(u.R1, 0);
    EXPECT_NEAR(u.R2, 6.7 * 600, 1e-9);

    // A heavy residual at support 1 is out of tolerance.
    TMeasurementReading loud = Reading();
    // 200 x 600 = 120000 g mm, well over the 48515.08 permitted at one support, so a single bad
    // support is enough to fail the verdict.
    loud.Displacement[0] = {200, 0};
    MeasurementReport(loud, Header(), Rotor(), Names(), &u);
    EXPECT_FALSE(u.InTolerance);
}
