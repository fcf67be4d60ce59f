/*
 * Writes the trend report of an evolution view: a head, the points affected by the control task,
 * then the extremes of the selected point's trend. The caller must have built both series, because
 * the trend section and some tasks of the point section print them as they stand. The point
 * section changes the sub-choice or the selected point in the shared data while it works, then
 * restores it and rebuilds the series it touched.
 */
#include "KestDiag/TrendReport.h"

#include "KestDiag/ColdMisal.h"
#include "KestDiag/EvolData.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "diagnosis/TextReport.h"

#include <cmath>
#include <memory>

namespace {

constexpr int kListMax = 255;

QString Quoted(const QString &s) { return QStringLiteral("\"") + TrimBlanks(s) + QStringLiteral("\""); }

// dd.mm.yy and hh:mm:ss of a record's time, from the list title.
QString DatePart(TDateTime t, bool withTime)
{
    // The title has fixed-width parts, so the date is the 8 characters after the first separator
    // and the time the last 8. An empty number will do, as the search goes by the separator text.
    const QString title = EvolZamerTitle(QString(), t);
    const QString from = LoadResText(12030), at = LoadResText(12031);
    const int i = int(title.indexOf(from));
    if (i < 0)
        return QString();
    const QString date = title.mid(i + from.size(), 8);
    return withTime ? date + at + title.right(8) : date;
}

// Appends "," and the label unless the list already ends with it; the list keeps at most 255
// characters.
void AppendLabel(QString &list, const QString &label)
{
    // Just the last label is compared, so equal labels are merged when they follow each other.
    // Parameter labels still carry their padding here, which keeps "   5.0" from matching the end
    // of "  15.0". A first label gets a leading comma, which the caller removes.
    if (list.endsWith(label))
        return;
    list = (list + u',' + label).left(kListMax);
}

struct TSection {
    int NoneText = 0;
    int ListedText = 0;
    QString NoneExtra, ListedExtra;  // the W part of the imbalance and bend tasks
};

// Holds references, so the report and the data must outlive it. Points may change the selected
// point and the trend series, but puts both back before it returns.
class TWriter {
public:
    TWriter(TTextReport &report, TEvolData &data) : r_(report), d_(data) {}

    void Line(const QString &text)
    {
        r_.AddLine(text);
        r_.Flush();
    }

    // The header and point lines of the point series as it is now.
    void Points(const QString &none, const QString &listed, bool coldMisal)
    {
        const int points = std::min(d_.PointCount, kEvolPoints);
        bool any = false;
        // A first pass, because the heading depends on whether any point will follow it.
        for (int p = 1; p <= points; ++p)
            any = any || Listed(p);
        Line(any ? listed : none);
        if (!any)
            return;
        const int selPoint = d_.SelPoint;
        for (int p = 1; p <= points; ++p) {
            if (!Listed(p))
                continue;
            const double r1 = d_.Point(1, p), r2 = d_.Point(2, p), r3 = d_.Point(3, p), n = d_.Norm(p);
            // The degree goes by the relative values, and one direction is enough: above 0.2,
            // above 0.05, or below. The printed values are multiplied back by the norm, so 0.1 at
            // a norm of 5 gets the middle text and prints 0.5.
            const int degree = (r1 > 0.2 || r2 > 0.2 || r3 > 0.2) ? 12113 : (r1 > 0.05 || r2 > 0.05 || r3 > 0.05) ? 12114 : 12115;
            Line(QString::number(p).rightJustified(3, u' ') + LoadResText(degree) + LoadResText(12116) + EvolFixed(r1 * n, 3, 1) + u' ' +
                 EvolFixed(r2 * n, 3, 1) + u' ' + EvolFixed(r3 * n, 3, 1) + u')');
            if (coldMisal) {
                // ComputeNeededColdMisal works from the trend of SelPoint, so each listed point is
                // selected in turn and its trend rebuilt. The point series read by this loop is
                // not touched by that.
                d_.SelPoint = p;
                d_.BuildTrendSeries();
                double v = 0, pp = 0;
                ComputeNeededColdMisal(d_, v, pp);
                Line(LoadResText(12155) + LoadResText(12156) + RemoveBlanks(EvolFixed(v, 6, 3)) + LoadResText(12157) + LoadResText(12158) +
                     RemoveBlanks(EvolFixed(pp, 6, 3)) + LoadResText(12157));
            }
        }
        if (coldMisal) {
            // Without this the second section would describe the last listed point instead of the
            // user's.
            d_.SelPoint = selPoint;
            d_.BuildTrendSeries();
        }
    }

private:
    // An exact comparison works because the series hold a true 0 where nothing was found or the
    // difference was negligible.
    bool Listed(int p) const { return d_.Point(1, p) != 0 || d_.Point(2, p) != 0 || d_.Point(3, p) != 0; }

    TTextReport &r_;
    TEvolData &d_;
};

}  // namespace

QStringList EvolSubCauses(int taskItem)
{
    // Counts tasks from 0, one less than Prich. The size of the result also sets how many
    // sub-choices the report runs through: 4, 2, 2 or 5, and none for the other tasks.
    QStringList out;
    const auto add = [&out](int from, int to) {
        for (int i = from; i <= to; ++i)
            out << LoadResText(i);
    };
    if (taskItem == 1)
        add(12041, 12044);
    else if (taskItem == 2 || taskItem == 3)
        add(12045, 12046);
    else if (taskItem == 4)
        add(12047, 12051);
    return out;
}

void WriteEvolTrendReport(const QString &fileName, TEvolData &data, const TTrendReportNames &names)
{
    std::unique_ptr<TTextReport> report(TTextReport::Init(fileName));
    report->AddHeadLine(PadCenter(LoadResText(12101), 64));
    report->AddHeadLine(PadCenter(LoadResText(12102) + names.Division + LoadResText(12103) + names.Machine, 64));
    TWriter w(*report, data);
    w.Line(QStringLiteral(" "));
    w.Line(LoadResText(12104));
    // Null when no measurement is chosen; the line is then written with its number, date and time
    // left empty.
    const TEvolZamerRec *rec = data.Rec(data.SelZamer1);
    w.Line(LoadResText(12105) + (rec ? RemoveBlanks(rec->Number) : QString()) + LoadResText(12030) + (rec ? DatePart(rec->DateTime, false) : QString()) +
           LoadResText(12031) + (rec ? DatePart(rec->DateTime, true).right(8) : QString()) + LoadResText(12106));

    // Section 1: the points of the control task.
    const int task = data.Prich - 1;
    // Cases 0, 5 and 6 have no sub-causes and print the point series as the caller built it. The
    // others rebuild it for every sub-choice.
    switch (task) {
    case 0: w.Points(LoadResText(12111), LoadResText(12112), false); break;
    case 1:
    case 2:
    case 3:
    case 4: {
        const int saved = data.DopPrich;
        const int count = int(EvolSubCauses(task).size());
        for (int u = 1; u <= count; ++u) {
            data.DopPrich = u;
            data.BuildPointSeries();
            if (task == 1) {
                w.Points(LoadResText(12120 + u), LoadResText(12124 + u), false);
            } else if (task == 4) {
                w.Points(LoadResText(12140 + u), LoadResText(12145 + u), false);
            } else {
                // Tasks 2 and 3 share their sentences and differ in the inserted word; the
                // sub-choice selects the sentence around it.
                const QString what = LoadResText(task == 2 ? 12139 : 12140);
                if (u == 1)
                    w.Points(LoadResText(12131) + what + LoadResText(12132), LoadResText(12135) + what + LoadResText(12136), false);
                else
                    w.Points(LoadResText(12133) + what + LoadResText(12134), LoadResText(12137) + what + LoadResText(12138), false);
            }
        }
        // The series has to be rebuilt along with the restored sub-choice, or the caller would be
        // left with that of the last sub-cause.
        data.DopPrich = saved;
        data.BuildPointSeries();
        break;
    }
    case 5: w.Points(LoadResText(12151), LoadResText(12152), false); break;
    case 6: w.Points(LoadResText(12153), LoadResText(12154), true); break;
    default: break;
    }

    // Section 2: the trend of the selected point against the chosen abscissa.
    const int k = data.SelTehParam - 1;
    const bool param = k >= 1;
    const QString abscissa = k == 0 ? LoadResText(12028) : data.TehParamNames.value(k - 1);
    const QString taskText = task >= 0 && task < kEvolTasks ? LoadResText(12011 + task) : QString();
    w.Line(QStringLiteral(" "));
    w.Line(LoadResText(12161) + Quoted(abscissa));
    w.Line(LoadResText(12162) + Quoted(taskText) + LoadResText(12163) + QString::number(data.SelPoint) + u'.');
    const double norm = data.Norm(data.SelPoint);
    // Calculated from the three directions in absolute units, not taken from series 4, which is
    // scaled differently: 0.3 and 0.4 at a norm of 5 give 2.5. A point without a norm gives 0
    // throughout.
    auto modulus = [&](int j) {
        double sum = 0;
        for (int s = 1; s <= 3; ++s)
            sum += std::pow(data.Trend(s, j) * norm, 2);
        return std::sqrt(sum);
    };
    const int item = 69 + k, decimals = data.Decimals(item);
    auto label = [&](int j) {
        if (param)
            return EvolFixed(data.Param(item, j), 6, decimals);
        const TEvolZamerRec *r = data.Rec(j);
        return r ? DatePart(r->DateTime, true) : QString();
    };
    const QString at = param ? LoadResText(12165) : QString();
    // Padding is removed from parameter lists at the very end, after the label comparisons; time
    // labels keep their blanks, which separate date and time.
    auto finish = [&](QString list) { return param ? RemoveBlanks(list) : list; };

    double max = 0;
    QString list;
    for (int j = 1; j <= data.ZamerCount; ++j) {
        const double m = modulus(j);
        // A new maximum starts the list afresh and an equal one joins it: moduli of 2, 5 and 5
        // list the second and third measurements.
        if (m > max) {
            max = m;
            list = label(j).left(kListMax);
        } else if (m == max && max != 0) {
            AppendLabel(list, label(j));
        }
    }
    // With no contribution in any measurement a single line replaces the lists. The report must be
    // completed on this early way out too.
    if (max == 0) {
        w.Line(LoadResText(12166));
        report->Done();
        return;
    }
    w.Line(LoadResText(12164) + at + finish(list));

    double min = 65535.0;
    list.clear();
    for (int j = 1; j <= data.ZamerCount; ++j) {
        const double m = modulus(j);
        // Measurements without a contribution are left out of the minimum, as they get a list of
        // their own below.
        if (m == 0)
            continue;
        if (m < min) {
            min = m;
            list = label(j).left(kListMax);
        } else if (m == min) {
            AppendLabel(list, label(j));
        }
    }
    if (!list.isEmpty())
        w.Line(LoadResText(12167) + at + finish(list));

    list.clear();
    for (int j = 1; j <= data.ZamerCount; ++j)
        if (modulus(j) == 0)
            AppendLabel(list, label(j));
    if (!list.isEmpty()) {
        // Drops the leading comma left by AppendLabel, as this list was started by appending to an
        // empty text.
        list = finish(list.mid(1));
        const QString head = LoadResText(12168) + at;
        if (list.size() < 41) {
            w.Line(head + list);
        } else {
            // A long list is cut by character count, 40 beside the heading and then 60 per line:
            // 130 characters give 40, 60 and 30. A label may be split between two lines.
            w.Line(head + list.left(40));
            for (qsizetype i = 40; i < list.size(); i += 60)
                w.Line(u' ' + list.mid(i, 60));
        }
    }
    report->Done();
}
