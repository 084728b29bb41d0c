#pragma once
#include <QString>
#include <QStringList>
#include <QVector>

namespace rek2::db {
class Dataset;
}

namespace rek2::toolkit {

// The charting control's number for a point without a value.
inline constexpr double kChartNoValue = 3.4028235E38;
// At most this many series minus one are drawn.
inline constexpr int kChartSeriesLimit = 100;

// One record as the chart sees it: the x field's and the group field's display texts and
// the y fields' values.
struct ChartRecord {
    QString x;
    QString group;
    QVector<double> y;
};

struct ChartInput {
    QStringList yLabels;      // display labels of the y fields
    bool hasGroupField = false;
    QStringList fixedGroups;  // fixed group values; empty: taken from the records
    QVector<ChartRecord> records;
};

struct ChartData {
    QStringList groups;          // group values in order; one empty value without a group field
    QStringList categories;      // x categories in first-seen order
    int seriesCount = 0;         // S = y fields x groups; series k = g * Y + i
    int pointCount = 0;          // P = categories
    QStringList seriesLegends;   // "label: group"
    QVector<QVector<double>> cells; // [category][series]; kChartNoValue where nothing was charted
    double minimum = 0;          // range of the charted values
    double maximum = 0;
    double scaleMin = 0;         // the rounded value scale
    double scaleMax = 0;
    double scaleStep = 0;
};

// The chart's data: groups and x categories in first-seen order (records whose group is
// not among fixed group values are left out), equal cells summed, legends, value range and
// scale. Throws rek2::Error "Limit of 100 series exceeded" from 100 series on.
ChartData prepareChart(const ChartInput& input);

// The rounded scale over a value range (minimum, maximum, step): equal values start at 0
// (end at 0 when not above it), the step is the power of ten below a tenth of the range.
struct ChartScale {
    double minimum = 0;
    double maximum = 0;
    double step = 0;
};
ChartScale chartScale(double minimum, double maximum);

// X legends staggered over `period` lines: each text after (i mod period) carriage
// returns; the texts as they are for period 0.
QStringList staggeredLegends(const QStringList& categories, int period);

// The chart's records from a dataset: x and group by display text, y fields as floats.
ChartInput chartInputFrom(const db::Dataset& ds, const QString& xField, const QStringList& yFields,
                          const QString& groupField = {}, const QStringList& fixedGroups = {});

} // namespace rek2::toolkit
