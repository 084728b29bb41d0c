/*
 * Turns dataset records into the grid of values a chart draws. chartInputFrom reads each record's
 * x and group display texts and its y values into a ChartInput. prepareChart numbers the groups
 * and x categories in first-seen order, sums the values that fall in the same cell and marks cells
 * with no value with kChartNoValue. It then passes the range it found to chartScale, which rounds
 * that range to a scale whose step is a power of ten. staggeredLegends only puts carriage returns
 * in front of the x legends, and the functions share no state.
 */
#include "toolkit/grid/core/ChartData.h"

#include "base/Error.h"
#include "db/Dataset.h"

#include <QHash>
#include <cmath>
#include <utility>

namespace rek2::toolkit {

namespace {
// Integer part of a quotient that is a whole number but for the last bits of the division.
double wholePart(double q)
{
    const double r = std::round(q);
    // A quotient within a billionth (relative) of a whole number counts as that number, so
    // 2.9999999999 gives 3 where trunc would give 2. Any other quotient is cut toward zero, so
    // -2.5 gives -2.
    if (std::fabs(q - r) <= 1e-9 * std::max(1.0, std::fabs(q)))
        return r;
    return std::trunc(q);
}
} // namespace

ChartScale chartScale(double minimum, double maximum)
{
    // Equal ends would give a zero range, so the end nearer zero moves to 0: 5..5 becomes 0..5,
    // -3..-3 becomes -3..0, and 0..0 stays 0..0.
    if (minimum == maximum) {
        if (maximum > 0)
            minimum = 0;
        else
            maximum = 0;
    }
    if (minimum > maximum)
        std::swap(minimum, maximum);
    ChartScale s;
    const double range = maximum - minimum;
    // A range of nothing (every value 0) has no power of ten: a scale of one unit.
    s.step = range > 0 ? std::pow(10.0, std::trunc(std::log10(range)) - 1) : 1.0;
    // Compared past the last bits of the products, so that 3 x 0.1 is not above 0.3.
    const double eps = s.step * 1e-9;
    // The minimum snaps to a multiple of the step. wholePart cuts toward zero, so a negative value
    // ends above itself and is stepped down: -12.5 with step 1 gives -12, then -13.
    s.minimum = s.step * wholePart(minimum / s.step);
    if (s.minimum > minimum + eps)
        s.minimum -= s.step;
    // The maximum always ends above the largest value. A value already on a step still gets one
    // more, so 87 with step 1 gives 88; 87.4 truncates to 87 and also becomes 88.
    s.maximum = s.step * wholePart(maximum / s.step);
    if (!(s.maximum > maximum + eps))
        s.maximum += s.step;
    return s;
}

ChartData prepareChart(const ChartInput& in)
{
    ChartData out;
    const int Y = int(in.yLabels.size());
    // A group field with listed group values: records of any other group get group -1 and are left
    // out of categories and cells. Without a group field there is one group, the empty string, and
    // every record falls in it.
    const bool fixed = in.hasGroupField && !in.fixedGroups.isEmpty();
    out.groups = in.hasGroupField ? in.fixedGroups : QStringList{QString()};

    QHash<QString, int> groupIndex, categoryIndex;
    // A value listed twice is found at its first place.
    for (int g = int(out.groups.size()) - 1; g >= 0; --g)
        groupIndex.insert(out.groups[g], g);

    // Each record's group index is kept for the second pass, so each group is looked up only once.
    QVector<int> recordGroup(in.records.size(), -1);
    for (int r = 0; r < in.records.size(); ++r) {
        const ChartRecord& rec = in.records[r];
        int g = 0;
        if (in.hasGroupField) {
            g = groupIndex.value(rec.group, -1);
            // Without fixed values, a new group text is appended and indexed, so the groups come
            // in first-seen order.
            if (g < 0 && !fixed) {
                g = int(out.groups.size());
                out.groups << rec.group;
                groupIndex.insert(rec.group, g);
            }
        }
        recordGroup[r] = g;
        // Only records of a charted group add x categories, so a category seen only in left-out
        // groups is not charted.
        if (g >= 0 && !categoryIndex.contains(rec.x)) {
            categoryIndex.insert(rec.x, int(out.categories.size()));
            out.categories << rec.x;
        }
    }

    // The product is taken in 64 bits before it is stored in an int. 100 series already throw,
    // e.g. 4 y fields in 25 groups.
    if (qint64(Y) * out.groups.size() >= kChartSeriesLimit)
        throw Error(QStringLiteral("Limit of %1 series exceeded").arg(kChartSeriesLimit));

    out.seriesCount = Y * int(out.groups.size());
    out.pointCount = int(out.categories.size());
    // Legends follow the series index k = g * Y + i: all y labels of the first group, then those
    // of the next, e.g. "Sales: North", "Cost: North", "Sales: South".
    for (const QString& group : std::as_const(out.groups))
        for (const QString& label : in.yLabels)
            out.seriesLegends << label + QStringLiteral(": ") + group;

    // Cells that have received no value are kept apart from the values themselves, so a
    // value that happens to equal any marker number still counts.
    out.cells = QVector<QVector<double>>(out.pointCount, QVector<double>(out.seriesCount, 0.0));
    QVector<QVector<bool>> filled(out.pointCount, QVector<bool>(out.seriesCount, false));
    for (int r = 0; r < in.records.size(); ++r) {
        const int g = recordGroup[r];
        if (g < 0)
            continue;
        const ChartRecord& rec = in.records[r];
        // Every record with g >= 0 added its x in the first pass, so this lookup always finds it.
        const int x = categoryIndex.value(rec.x);
        for (int i = 0; i < Y; ++i) {
            const int k = g * Y + i;
            // A record with fewer y values than labels gives 0 to the missing series, and that 0
            // still marks the cell as filled.
            const double v = i < rec.y.size() ? rec.y[i] : 0.0;
            // The first value replaces the 0 the cell started with; every later value for the same
            // category and series is added to it.
            if (filled[x][k]) {
                out.cells[x][k] += v;
            } else {
                out.cells[x][k] = v;
                filled[x][k] = true;
            }
        }
    }

    // lo and hi start beyond the values so that the first filled cell replaces both. If no cell is
    // filled they stay crossed, and chartScale swaps them.
    double lo = 1E38, hi = -1E38;
    for (int x = 0; x < out.pointCount; ++x)
        for (int k = 0; k < out.seriesCount; ++k) {
            // Unfilled cells get the marker only now, after summing, and they stay out of the
            // range.
            if (!filled[x][k]) {
                out.cells[x][k] = kChartNoValue;
                continue;
            }
            lo = std::min(lo, out.cells[x][k]);
            hi = std::max(hi, out.cells[x][k]);
        }
    out.minimum = lo;
    out.maximum = hi;
    const ChartScale s = chartScale(lo, hi);
    out.scaleMin = s.minimum;
    out.scaleMax = s.maximum;
    out.scaleStep = s.step;
    return out;
}

QStringList staggeredLegends(const QStringList& categories, int period)
{
    QStringList out;
    for (int i = 0; i < categories.size(); ++i)
        out << (period > 0 ? QString(i % period, u'\r') + categories[i] : categories[i]);
    return out;
}

ChartInput chartInputFrom(const db::Dataset& ds, const QString& xField, const QStringList& yFields,
                          const QString& groupField, const QStringList& fixedGroups)
{
    ChartInput in;
    const int xf = ds.fieldIndex(xField);
    // Every named field must exist. The first missing one throws an Error naming it, before any
    // record is read.
    if (xf < 0)
        throw Error(QStringLiteral("Polje '%1' ne obstaja").arg(xField));
    QVector<int> yf;
    for (const QString& name : yFields) {
        const int f = ds.fieldIndex(name);
        if (f < 0)
            throw Error(QStringLiteral("Polje '%1' ne obstaja").arg(name));
        yf << f;
        // A y field's label is its display label, or its name when that label is empty.
        const db::FieldDef& d = ds.fields().at(f);
        in.yLabels << (d.label.isEmpty() ? d.name : d.label);
    }
    int gf = -1;
    // An empty group field name means no grouping, and fixedGroups are then not copied, so they
    // have no effect.
    if (!groupField.isEmpty()) {
        gf = ds.fieldIndex(groupField);
        if (gf < 0)
            throw Error(QStringLiteral("Polje '%1' ne obstaja").arg(groupField));
        in.hasGroupField = true;
        in.fixedGroups = fixedGroups;
    }
    const int rows = ds.recordCount();
    in.records.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        ChartRecord rec;
        rec.x = ds.displayText(r, xf);
        if (gf >= 0)
            rec.group = ds.displayText(r, gf);
        for (int f : yf) {
            // A null y value counts as 0, so it still fills its cell in prepareChart.
            const QVariant v = ds.valueAt(r, f);
            rec.y << (v.isNull() ? 0.0 : v.toDouble());
        }
        in.records << rec;
    }
    return in;
}

} // namespace rek2::toolkit
