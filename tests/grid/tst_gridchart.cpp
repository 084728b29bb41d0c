/*
 * Checks how chart data is prepared. prepareChart turns a ChartInput of records into a ChartData
 * grid of cells indexed by category and series, with legends, a value range and a scale. Each
 * record is an x category, a group key and one value per y label. Each group gets one series per y
 * label, so the series count is groups times labels. chartScale picks the step and bounds,
 * chartInputFrom reads the input from an open dataset, and staggeredLegends prefixes category
 * labels so they spread over rows.
 */
#include "TestDatabases.h"
#include "base/Error.h"
#include "db/Dataset.h"
#include "toolkit/grid/core/ChartData.h"

#include <QtTest>

using namespace rek2;
using namespace rek2::toolkit;

namespace {
ChartRecord rec(const QString& x, const QString& g, QVector<double> y)
{
    return ChartRecord{x, g, std::move(y)};
}
} // namespace

class TestGridChart : public QObject {
    Q_OBJECT
private slots:
    // Two y labels per group: 49 groups give 98 series and pass, and 50 give exactly 100 and are
    // refused, so reaching 100 already counts as over the limit.
    void seriesLimit_data()
    {
        QTest::addColumn<int>("groups");
        QTest::addColumn<bool>("refused");
        QTest::newRow("49 groups, 98 series") << 49 << false;
        QTest::newRow("50 groups, 100 series") << 50 << true;
    }
    void seriesLimit()
    {
        QFETCH(int, groups);
        QFETCH(bool, refused);
        ChartInput in;
        in.yLabels = {"Bruto", "Davek"};
        in.hasGroupField = true;
        for (int g = 0; g < groups; ++g)
            in.records << rec("x", QString::number(g), {1, 2});
        if (refused) {
            try {
                prepareChart(in);
                QFAIL("expected the series limit");
            } catch (const Error& e) {
                QCOMPARE(e.message(), QStringLiteral("Limit of 100 series exceeded"));
            }
        } else {
            const ChartData d = prepareChart(in);
            QCOMPARE(d.seriesCount, 98);
            // Legends go group by group, and label by label within a group, so index 3 is the
            // second label of the second group, "1".
            QCOMPARE(d.seriesLegends.at(3), QStringLiteral("Davek: 1"));
        }
    }

    // Groups and categories keep first-appearance order. In cells[category][series], series =
    // group index × label count + label index, so cells[0][2] is marec under Bruto: 1200.
    void cellsGroupsAndLegends()
    {
        ChartInput in;
        in.yLabels = {"Bruto", "Davek"};
        in.hasGroupField = true;
        in.records = {rec("marec", "1100", {10, 1}), rec("april", "1200", {5, 0.5}), rec("marec", "1100", {2, 0.2}),
                      rec("maj", "1100", {-3, 0})};
        const ChartData d = prepareChart(in);
        QCOMPARE(d.groups, (QStringList{"1100", "1200"}));
        QCOMPARE(d.categories, (QStringList{"marec", "april", "maj"}));
        QCOMPARE(d.seriesCount, 4);
        QCOMPARE(d.pointCount, 3);
        QCOMPARE(d.seriesLegends, (QStringList{"Bruto: 1100", "Davek: 1100", "Bruto: 1200", "Davek: 1200"}));
        // Equal x and group add up in one cell.
        QCOMPARE(d.cells[0][0], 12.0);
        QCOMPARE(d.cells[0][1], 1.2);
        // A category of one group only: the other group's cells carry no value ...
        QCOMPARE(d.cells[0][2], kChartNoValue);
        QCOMPARE(d.cells[1][0], kChartNoValue);
        QCOMPARE(d.cells[1][2], 5.0);
        // ... and stay out of the range.
        QCOMPARE(d.minimum, -3.0);
        QCOMPARE(d.maximum, 12.0);
        // The range -3 to 12 gives step 1. -3 already lies on a step and stays, while 12, also on
        // a step, is still raised one step to 13.
        QCOMPARE(d.scaleStep, 1.0);
        QCOMPARE(d.scaleMin, -3.0);
        QCOMPARE(d.scaleMax, 13.0);
    }

    // Category a has only group G1, so its G2 cell is empty. The minimum of 200 and the scale of
    // 200 to 251 show that the empty cell is not read as 0.
    void noValueCellsDoNotPullTheScaleToZero()
    {
        ChartInput in;
        in.yLabels = {"Tečaj"};
        in.hasGroupField = true;
        in.records = {rec("a", "G1", {200}), rec("b", "G2", {250}), rec("b", "G1", {220})};
        const ChartData d = prepareChart(in);
        QCOMPARE(d.cells[0][1], kChartNoValue);
        QCOMPARE(d.minimum, 200.0);
        QCOMPARE(d.scaleMin, 200.0);
        QCOMPARE(d.scaleMax, 251.0);
        QCOMPARE(d.scaleStep, 1.0);
    }

    // fixedGroups sets both the groups and their order, B before A. The group C record is dropped
    // with its category and its 100, so the maximum is 2. cells[0][1] is x1 under A.
    void fixedGroupsLeaveOthersOut()
    {
        ChartInput in;
        in.yLabels = {"Bruto"};
        in.hasGroupField = true;
        in.fixedGroups = {"B", "A"};
        in.records = {rec("only C", "C", {100}), rec("x1", "A", {1}), rec("x2", "B", {2})};
        const ChartData d = prepareChart(in);
        QCOMPARE(d.groups, (QStringList{"B", "A"}));
        QCOMPARE(d.categories, (QStringList{"x1", "x2"}));
        QCOMPARE(d.cells[0][1], 1.0);
        QCOMPARE(d.cells[1][0], 2.0);
        QCOMPARE(d.maximum, 2.0);
    }

    // Without hasGroupField the records' group text is not used: there is one empty group and one
    // series, whose legend ends in ": ".
    void noGroupField()
    {
        ChartInput in;
        in.yLabels = {"Bruto"};
        in.records = {rec("a", "ignored", {5}), rec("b", "other", {5})};
        const ChartData d = prepareChart(in);
        QCOMPARE(d.groups, QStringList{QString()});
        QCOMPARE(d.seriesLegends, QStringList{"Bruto: "});
        // All values equal to 5: the scale starts at 0.
        QCOMPARE(d.scaleMin, 0.0);
        QCOMPARE(d.scaleStep, 0.1);
        QVERIFY(d.scaleMax > 5.0 && d.scaleMax < 5.2);
    }

    // The rows pin the scale rule. The minimum drops to a multiple of the step (120 to 100, -1234
    // to -1300). The maximum rises to the next step even when it lies on one (3000 to 3100). Equal
    // bounds are widened to include zero (5 gives 0 to 5.1, -40 gives -40 to 1).
    void scale_data()
    {
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("step");
        QTest::newRow("equal positive") << 5.0 << 5.0 << 0.0 << 5.1 << 0.1;
        QTest::newRow("equal negative") << -40.0 << -40.0 << -40.0 << 1.0 << 1.0;
        QTest::newRow("all zero") << 0.0 << 0.0 << 0.0 << 1.0 << 1.0;
        QTest::newRow("thousands") << 120.0 << 5430.0 << 100.0 << 5500.0 << 100.0;
        QTest::newRow("negative to positive") << -1234.0 << 800.0 << -1300.0 << 900.0 << 100.0;
        QTest::newRow("maximum on the step") << 0.0 << 3000.0 << 0.0 << 3100.0 << 100.0;
        // The power of a range below 1 is cut towards zero: a tenth, not a hundredth.
        QTest::newRow("small decimals") << 0.3 << 0.9 << 0.3 << 1.0 << 0.1;
        QTest::newRow("decimals") << 0.05 << 0.35 << 0.0 << 0.4 << 0.1;
    }
    void scale()
    {
        QFETCH(double, lo);
        QFETCH(double, hi);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, step);
        const ChartScale s = chartScale(lo, hi);
        QVERIFY(qIsFinite(s.step) && s.step > 0);
        QCOMPARE(s.step, step);
        QVERIFY2(qAbs(s.minimum - min) < 1e-9, qPrintable(QString::number(s.minimum)));
        QVERIFY2(qAbs(s.maximum - max) < 1e-9, qPrintable(QString::number(s.maximum)));
    }

    // No records give no points, yet the single y label still makes one series, and the empty
    // range must still give finite bounds and a positive step.
    void emptyChartHasAFiniteScale()
    {
        ChartInput in;
        in.yLabels = {"Bruto"};
        const ChartData d = prepareChart(in);
        QCOMPARE(d.pointCount, 0);
        QCOMPARE(d.seriesCount, 1);
        QVERIFY(qIsFinite(d.scaleMin) && qIsFinite(d.scaleMax) && d.scaleStep > 0);
    }

    void recordsFromADataset_data() { testdb::addBackendRows(); }
    void recordsFromADataset()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend, true, false);
        // All three rows share one date. Group 1100 has 10.5 and 4.5, and group 1200 has only a
        // null amount.
        const QList<QVariantList> rows = {{1, "1100", QDate(2024, 3, 1), 10.5},
                                          {2, "1200", QDate(2024, 3, 1), QVariant()},
                                          {3, "1100", QDate(2024, 3, 1), 4.5}};
        for (const QVariantList& r : rows)
            testdb::write(*s, QStringLiteral("INSERT INTO REK2_ANAL (ID_REK2_ANAL, SIF_VRSTE_DOH, DATUM_IZP_DIV, BRUTO) "
                                      "VALUES (:ID, :VRSTA, :DATUM, :BRUTO)"),
                       {{"ID", r[0]}, {"VRSTA", r[1]}, {"DATUM", r[2]}, {"BRUTO", r[3]}});
        db::Dataset ds(*s, QStringLiteral("odsAnal"));
        ds.setSql(QStringLiteral("select DATUM_IZP_DIV, BRUTO, SIF_VRSTE_DOH from REK2_ANAL order by ID_REK2_ANAL"));
        db::FieldDef datum;
        datum.name = QStringLiteral("DATUM_IZP_DIV");
        datum.kind = db::FieldKind::Date;
        db::FieldDef bruto;
        bruto.name = QStringLiteral("BRUTO");
        bruto.label = QStringLiteral("Bruto");
        bruto.kind = db::FieldKind::Number;
        ds.declareField(datum);
        ds.declareField(bruto);
        ds.open();
        // The arguments are the x field, the y fields and the group field. The legend takes the
        // declared label Bruto, and the date category is its dd.MM.yyyy text.
        const ChartData d = prepareChart(chartInputFrom(ds, "DATUM_IZP_DIV", {"BRUTO"}, "SIF_VRSTE_DOH"));
        QCOMPARE(d.categories, QStringList{"01.03.2024"});
        QCOMPARE(d.seriesLegends, (QStringList{"Bruto: 1100", "Bruto: 1200"}));
        QCOMPARE(d.cells[0][0], 15.0);
        QCOMPARE(d.cells[0][1], 0.0); // a missing amount is charted as 0
        // The group field may be left out; an x field absent from the dataset raises Error.
        QVERIFY_THROWS_EXCEPTION(Error, chartInputFrom(ds, "NI_TAKEGA", {"BRUTO"}));
    }

    // With n rows, label i gets i mod n carriage returns in front, so n = 3 gives a, \rb, \r\rc,
    // d. An n of 0 leaves the list unchanged.
    void staggered()
    {
        const QStringList cats{"a", "b", "c", "d"};
        QCOMPARE(staggeredLegends(cats, 0), cats);
        QCOMPARE(staggeredLegends(cats, 2), (QStringList{"a", "\rb", "c", "\rd"}));
        QCOMPARE(staggeredLegends(cats, 3), (QStringList{"a", "\rb", "\r\rc", "d"}));
    }
};

QTEST_GUILESS_MAIN(TestGridChart)
#include "tst_gridchart.moc"
