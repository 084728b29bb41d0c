/*
 * Exercises the chart dialog and its field chooser over a small table CH_T created per backend,
 * and, when two environment variables are set, saves pictures of the chart and grid dialogs. Data
 * creates and fills the table, declares its fields with labels and formats, and opens the dataset.
 * valuesOf and seriesOf read results back out of the Qt Charts objects. initTestCase points the
 * grid settings at files in a temporary folder and routes grid messages into m_messages. init
 * empties m_messages before every test function, so each test sees only the messages it caused.
 */
#include "TestDatabases.h"
#include "db/Dataset.h"
#include "db/Session.h"
#include "toolkit/grid/GridDialogs.h"
#include "toolkit/grid/GridSettings.h"
#include "toolkit/grid/DataGrid.h"
#include "toolkit/grid/ChartDialog.h"
#include "gui/GridOrders.h"
#include "toolkit/grid/TfLocate.h"
#include "toolkit/grid/TfSort.h"
#include "toolkit/grid/TsortSelect.h"
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>
#include <QtTest>

using namespace rek2;
using namespace rek2::toolkit;

namespace {

// One row of CH_T without its id, which Data numbers from 1 in list order.
struct Row {
    QString dan;
    QString vrsta;
    double znesek;
    double davek;
};

// The table CH_T: payout day, income type, gross amount and tax.
struct Data {
    std::unique_ptr<db::Session> session;
    std::unique_ptr<db::Dataset> dataset;

    // A failing CREATE TABLE stops the whole test run through qFatal, not just the current test.
    Data(const QString& backend, const QList<Row>& rows)
    {
        session = testdb::open(backend, false, false);
        QSqlQuery ddl(session->database());
        if (!ddl.exec(QStringLiteral("CREATE TABLE CH_T (ID INTEGER, DAN VARCHAR(10), VRSTA VARCHAR(10), "
                                     "ZNESEK DOUBLE PRECISION, DAVEK DOUBLE PRECISION)")))
            qFatal("%s", qPrintable(ddl.lastError().text()));
        // The inserts are committed together before the dataset reads the table.
        session->setTransaction();
        int id = 0;
        for (const Row& r : rows)
            testdb::write(*session, QStringLiteral("INSERT INTO CH_T (ID, DAN, VRSTA, ZNESEK, DAVEK) VALUES (:I, :D, :V, :Z, :T)"),
                             {{QStringLiteral("I"), ++id}, {QStringLiteral("D"), r.dan}, {QStringLiteral("V"), r.vrsta},
                              {QStringLiteral("Z"), r.znesek}, {QStringLiteral("T"), r.davek}});
        session->commit();
        dataset = std::make_unique<db::Dataset>(*session, QStringLiteral("odsChart"));
        dataset->setSql(QStringLiteral("select ID, DAN, VRSTA, ZNESEK, DAVEK from CH_T order by ID"));
        // The fifth member is false only for ID, the field the chooser test calls hidden and
        // expects to be left out.
        dataset->declareField({QStringLiteral("ID"), QStringLiteral("Id"), 5, {}, false, false, db::FieldKind::Number});
        dataset->declareField({QStringLiteral("DAN"), QStringLiteral("Dan izplačila"), 10, {}, true, false, db::FieldKind::Text});
        dataset->declareField({QStringLiteral("VRSTA"), QStringLiteral("Vrsta dohodka"), 5, {}, true, false, db::FieldKind::Text});
        dataset->declareField({QStringLiteral("ZNESEK"), QStringLiteral("Bruto znesek"), 12, QStringLiteral("#,##0.00"), true,
                               false, db::FieldKind::Number});
        dataset->declareField({QStringLiteral("DAVEK"), QStringLiteral("Davek"), 12, QStringLiteral("#,##0.00"), true, false,
                               db::FieldKind::Number});
        dataset->open();
    }
};

// Day 01.02 twice for type A (the cells add up), type B only on 01.02.
const QList<Row> kRows = {
    {QStringLiteral("01.02.2024"), QStringLiteral("1"), 100.5, 25},
    {QStringLiteral("01.02.2024"), QStringLiteral("2"), 40, 10},
    {QStringLiteral("05.02.2024"), QStringLiteral("1"), 70, 17.5},
    {QStringLiteral("01.02.2024"), QStringLiteral("1"), 30, 7.5},
};

// Copies a bar set's values in category order, so a whole set can be compared with one QCOMPARE.
QList<qreal> valuesOf(const QBarSet* set)
{
    QList<qreal> v;
    for (int i = 0; i < set->count(); ++i)
        v << set->at(i);
    return v;
}

// Keeps only the chart's series of type T, in the chart's order; returns an empty list when there
// are none.
template<class T>
QList<T*> seriesOf(const QChart* chart)
{
    QList<T*> list;
    for (QAbstractSeries* s : chart->series())
        if (auto* t = qobject_cast<T*>(s))
            list << t;
    return list;
}

} // namespace

class TestGuiChart : public QObject {
    Q_OBJECT
private:
    // Lives as long as the test object, so the settings files it holds stay valid for all tests.
    QTemporaryDir m_dir;
    QStringList m_messages;

private slots:
    void initTestCase()
    {
        // Qt's test mode sends standard locations to test folders, keeping real user files out of
        // the run.
        QStandardPaths::setTestModeEnabled(true);
        QApplication::setApplicationName(QStringLiteral("rek2"));
        GridSettings::instance().reload(m_dir.filePath(QStringLiteral("user.ini")), m_dir.filePath(QStringLiteral("NEWLOOK.INI")));
        registerGridDialogs();
        // Messages are collected so the tests can compare their exact texts.
        setGridMessageHook([this](const QString& text) { m_messages << text; });
    }

    void init() { m_messages.clear(); }

    // The grid's chart command, in a maximised modal window: a name (here the day) against an
    // amount, though the grid shows the id first and a tax after the amount.
    void chartCommandOfTheGrid_data() { testdb::addBackendRows(); }
    void chartCommandOfTheGrid()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        Data data(backend, kRows);
        QWidget window;
        auto* v = new QVBoxLayout(&window);
        auto* grid = new DataGrid(&window);
        grid->setObjectName(QStringLiteral("dbgChart"));
        v->addWidget(grid);
        grid->setDataset(data.dataset.get());
        grid->applyColumnChoice({QStringLiteral("ID"), QStringLiteral("DAN"), QStringLiteral("ZNESEK"), QStringLiteral("DAVEK")});
        window.show();
        QStringList categories;
        QString title, xTitle;
        bool maximised = false;
        // runCommand blocks in the chart's modal loop. This zero-delay timer fires inside that
        // loop, reads the dialog's state and accepts it so that runCommand returns.
        QTimer::singleShot(0, &window, [&] {
            auto* graf = qobject_cast<ChartDialog*>(QApplication::activeModalWidget());
            if (!graf)
                return;
            // Accepts in its destructor, so the dialog closes on every path out of the lambda once
            // the cast has succeeded.
            struct Close {
                ChartDialog* g;
                ~Close() { g->accept(); }
            } close{graf};
            maximised = graf->windowState().testFlag(Qt::WindowMaximized);
            categories = graf->data().categories;
            title = graf->chart()->title();
            xTitle = graf->xTitle();
        });
        // The expected x is the day column and the expected y is the gross amount, skipping ID
        // before it and the tax after it. The categories are the distinct days, each once.
        grid->runCommand(gbGraph);
        QVERIFY(maximised);
        QCOMPARE(categories, (QStringList{"01.02.2024", "05.02.2024"}));
        QCOMPARE(title, QStringLiteral("Bruto znesek"));
        QCOMPARE(xTitle, QStringLiteral("Dan izplačila"));
    }

    void seriesCategoriesAndKinds_data() { testdb::addBackendRows(); }
    void seriesCategoriesAndKinds()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        Data data(backend, kRows);
        ChartDialog graf;
        graf.setDataset(data.dataset.get());
        // With no group there is one bar set, labelled with the field label and ": " with nothing
        // after it. Rows of the same day add up: 01.02 is 100.5 + 40 + 30 = 170.5, and 05.02 is
        // 70.
        graf.prepare(QStringLiteral("DAN"), QStringLiteral("ZNESEK"));
        QCOMPARE(graf.windowTitle(), QStringLiteral("Graf"));
        QList<QBarSeries*> bars = seriesOf<QBarSeries>(graf.chart());
        QCOMPARE(bars.size(), 1);
        QCOMPARE(bars[0]->count(), 1);
        QCOMPARE(bars[0]->barSets()[0]->label(), QStringLiteral("Bruto znesek: "));
        QCOMPARE(valuesOf(bars[0]->barSets()[0]), (QList<qreal>{170.5, 70}));

        // Grouped by income type: one series per type, a day without the type has no bar.
        graf.setFields(QStringLiteral("DAN"), {QStringLiteral("ZNESEK")}, QStringLiteral("VRSTA"));
        bars = seriesOf<QBarSeries>(graf.chart());
        QCOMPARE(bars.size(), 1);
        QStringList legends;
        for (QBarSet* s : bars[0]->barSets())
            legends << s->label();
        // Each set's label ends with its group value. Type 1 gives 100.5 + 30 = 130.5 on 01.02 and
        // 70 on 05.02. Type 2 has only 40 on 01.02, and its missing day holds 0 in the bar set.
        QCOMPARE(legends, (QStringList{"Bruto znesek: 1", "Bruto znesek: 2"}));
        QCOMPARE(valuesOf(bars[0]->barSets()[0]), (QList<qreal>{130.5, 70}));
        QCOMPARE(valuesOf(bars[0]->barSets()[1]), (QList<qreal>{40, 0}));
        auto* axisX = qobject_cast<QBarCategoryAxis*>(graf.chart()->axes(Qt::Horizontal).value(0));
        QVERIFY(axisX);
        QCOMPARE(axisX->categories(), (QStringList{"01.02.2024", "05.02.2024"}));
        QCOMPARE(axisX->titleText(), QStringLiteral("Dan izplačila"));
        auto* axisY = qobject_cast<QValueAxis*>(graf.chart()->axes(Qt::Vertical).value(0));
        QVERIFY(axisY);
        QCOMPARE(axisY->titleText(), QStringLiteral("Bruto znesek"));
        // The value axis starts at zero and reaches at least the highest bar.
        QCOMPARE(axisY->min(), 0.0);
        QVERIFY(axisY->max() >= 130.5);
        QVERIFY(graf.chart()->legend()->isVisible());
        QCOMPARE(bars[0]->barWidth(), 0.8);
        // After kCmdGap the bars fill their whole slot. The series is looked up again from the
        // chart instead of through bars[0].
        graf.chartUserCommand(ChartDialog::kCmdGap);
        QCOMPARE(seriesOf<QBarSeries>(graf.chart())[0]->barWidth(), 1.0);

        // Stacked: the scale holds the stack of a day.
        graf.setChartKind(ChartDialog::StackedBar);
        QCOMPARE(seriesOf<QStackedBarSeries>(graf.chart()).size(), 1);
        // Stacked, day 01.02 reaches 130.5 + 40 = 170.5, so the axis must reach that sum, not just
        // the highest single value.
        QVERIFY(qobject_cast<QValueAxis*>(graf.chart()->axes(Qt::Vertical).value(0))->max() >= 170.5);
        // Line: the missing cell is no point at all.
        graf.setChartKind(ChartDialog::Line);
        const QList<QLineSeries*> lines = seriesOf<QLineSeries>(graf.chart());
        QCOMPARE(lines.size(), 2);
        // Type 1 has both days. Type 2 has only 01.02, so its line has one point where the bar set
        // had a 0.
        QCOMPARE(lines[0]->count(), 2);
        QCOMPARE(lines[1]->count(), 1);
        // Pie: a slice per series total.
        graf.setChartKind(ChartDialog::Pie);
        const QList<QPieSeries*> pies = seriesOf<QPieSeries>(graf.chart());
        QCOMPARE(pies.size(), 1);
        QCOMPARE(pies[0]->count(), 2);
        // The first slice is type 1's total over both days: 130.5 + 70 = 200.5.
        QCOMPARE(pies[0]->slices()[0]->value(), 200.5);

        // Saving: a PNG picture and a PDF document.
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("graf.png"));
        // Only the file suffix differs between the two calls. The PNG must load as an image larger
        // than 200 by 200 pixels, and the PDF must begin with the "%PDF-" header.
        QVERIFY(graf.saveTo(png));
        QImage image(png);
        QVERIFY(!image.isNull());
        QVERIFY(image.width() > 200 && image.height() > 200);
        const QString pdf = dir.filePath(QStringLiteral("graf.pdf"));
        QVERIFY(graf.saveTo(pdf));
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(5), QByteArray("%PDF-"));
    }

    // Two y fields and 50 groups are 100 series: refused, and the chart keeps what it showed.
    void seriesLimitKeepsTheChart_data() { testdb::addBackendRows(); }
    void seriesLimitKeepsTheChart()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        QList<Row> rows;
        for (int g = 0; g < 50; ++g)
            rows << Row{QStringLiteral("01.03.2024"), QString::number(g), 10.0 + g, 1};
        Data data(backend, rows);
        ChartDialog graf;
        graf.setDataset(data.dataset.get());
        graf.prepare(QStringLiteral("DAN"), QStringLiteral("ZNESEK"));
        QCOMPARE(graf.data().seriesCount, 1);
        graf.setFields(QStringLiteral("DAN"), {QStringLiteral("ZNESEK"), QStringLiteral("DAVEK")}, QStringLiteral("VRSTA"));
        // The refusal is reported once, through the message hook.
        QCOMPARE(m_messages, QStringList{QStringLiteral("Limit of 100 series exceeded")});
        QCOMPARE(graf.data().seriesCount, 1);
        QCOMPARE(seriesOf<QBarSeries>(graf.chart())[0]->count(), 1);
        // The dataset's controls are enabled again after the refused attempt.
        QVERIFY(!data.dataset->controlsDisabled());
    }

    void fieldChooser_data() { testdb::addBackendRows(); }
    void fieldChooser()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        Data data(backend, kRows);
        ChartFieldsDialog chooser;
        // load preselects x, the y list and the group by field name.
        chooser.load(*data.dataset, QStringLiteral("DAN"), {QStringLiteral("ZNESEK")}, QStringLiteral("VRSTA"));
        QStringList xs, ys;
        for (int i = 0; i < chooser.cbX->count(); ++i)
            xs << chooser.cbX->itemText(i);
        for (int i = 0; i < chooser.lbY->count(); ++i)
            ys << chooser.lbY->item(i)->text();
        // Texts (and whole numbers) for x and the group; amounts for y; the hidden Id not at all.
        QCOMPARE(xs, (QStringList{"Dan izplačila", "Vrsta dohodka"}));
        QCOMPARE(ys, (QStringList{"Bruto znesek", "Davek"}));
        QCOMPARE(chooser.xName(), QStringLiteral("DAN"));
        QCOMPARE(chooser.yNames(), QStringList{QStringLiteral("ZNESEK")});
        QCOMPARE(chooser.groupName(), QStringLiteral("VRSTA"));
        // The clear button empties the group choice.
        QTest::mouseClick(chooser.btnClear, Qt::LeftButton);
        QVERIFY(chooser.groupName().isEmpty());
        chooser.lbY->clearSelection();
        // With no y selected, OK reports "Missing X or Y" and leaves the dialog unaccepted.
        QTest::mouseClick(chooser.okButton, Qt::LeftButton);
        QCOMPARE(m_messages, QStringList{QStringLiteral("Missing X or Y")});
        QCOMPARE(chooser.result(), int(QDialog::Rejected));
        // Row 1 of the y list is Davek. acceptChoice succeeds once a y is selected, and yNames
        // then holds just DAVEK.
        chooser.lbY->item(1)->setSelected(true);
        QVERIFY(chooser.acceptChoice());
        QCOMPARE(chooser.yNames(), QStringList{QStringLiteral("DAVEK")});
    }

    // Pictures of the chart over a demo database's analytic records and of the dialogs, for
    // looking at them (REK2_SCREENSHOTS: the folder, REK2_DEMO_DB: a collected demo database).
    void demoScreenshots()
    {
        // Skipped unless both variables are set, so a normal run never needs the demo database.
        const QString shots = qEnvironmentVariable("REK2_SCREENSHOTS");
        const QString demo = qEnvironmentVariable("REK2_DEMO_DB");
        if (shots.isEmpty() || demo.isEmpty())
            QSKIP("REK2_SCREENSHOTS and REK2_DEMO_DB not set");
        // An empty hook replaces the collecting one from initTestCase, so m_messages no longer
        // records grid messages.
        setGridMessageHook({});
        db::Session session;
        // Fixed logon values are used; the database path comes from REK2_DEMO_DB.
        session.setLogonData(demo, QStringLiteral("u"), QStringLiteral("p"));
        session.logon();
        db::Dataset ds(session, QStringLiteral("odsNabor"));
        ds.setSql(QStringLiteral("select A.*, A.ROWID from REK2_ANAL A order by A.DATUM_IZP_DIV, A.SIF_VRSTE_DOH"));
        ds.declareField({QStringLiteral("ID_REK2_ANAL"), QStringLiteral("ID analitike"), 4, {}, true, false, db::FieldKind::Number});
        ds.declareField({QStringLiteral("DVS"), QStringLiteral("Davčna številka"), 0, {}, true, false, db::FieldKind::Text});
        ds.declareField({QStringLiteral("NAZIV"), QStringLiteral("Ime in priimek"), 20, {}, true, false, db::FieldKind::Text});
        ds.declareField({QStringLiteral("SIF_VRSTE_DOH"), QStringLiteral("Vrsta dohodka"), 5, {}, true, false, db::FieldKind::Text});
        ds.declareField({QStringLiteral("BRUTO"), QStringLiteral("Bruto znesek"), 0, QStringLiteral("#,##0.00"), true, false, db::FieldKind::Number});
        ds.declareField({QStringLiteral("DAV_ODT_OBR"), QStringLiteral("Obračunani davčni odtegljaj"), 0, QStringLiteral("#,##0.00"), true, false, db::FieldKind::Number});
        ds.declareField({QStringLiteral("DATUM_IZP_DIV"), QStringLiteral("Datum izplačila"), 0, {}, true, false, db::FieldKind::Date});
        ds.declareField({QStringLiteral("STATUS"), QStringLiteral("Status"), 0, {}, false, false, db::FieldKind::Text});
        ds.open();
        QDir dir(shots);

        ChartDialog graf;
        graf.setDataset(&ds);
        graf.prepare(QStringLiteral("DATUM_IZP_DIV"), QStringLiteral("BRUTO"));
        graf.setFields(QStringLiteral("DATUM_IZP_DIV"), {QStringLiteral("BRUTO")}, QStringLiteral("SIF_VRSTE_DOH"));
        // A fixed size keeps the pictures comparable. The grab waits until the window has been
        // exposed, so it is painted.
        graf.resize(1200, 720);
        graf.show();
        QVERIFY(QTest::qWaitForWindowExposed(&graf));
        QVERIFY(graf.grab().save(dir.filePath(QStringLiteral("chart-bar.png"))));
        // The other kinds reuse the shown window and the same data; only the chart kind changes
        // between grabs.
        graf.setChartKind(ChartDialog::StackedBar);
        QVERIFY(graf.grab().save(dir.filePath(QStringLiteral("chart-stacked.png"))));
        graf.setChartKind(ChartDialog::Line);
        QVERIFY(graf.grab().save(dir.filePath(QStringLiteral("chart-line.png"))));
        graf.setChartKind(ChartDialog::Pie);
        QVERIFY(graf.grab().save(dir.filePath(QStringLiteral("chart-pie.png"))));
        graf.hide();

        // A failed QVERIFY inside this lambda returns from the lambda only. QtTest still records
        // the failure, and the remaining shots still run.
        auto shoot = [&](QDialog* d, const QString& name) {
            d->show();
            QVERIFY(QTest::qWaitForWindowExposed(d));
            QVERIFY(d->grab().save(dir.filePath(name)));
            d->hide();
        };
        ChartFieldsDialog chooser;
        chooser.load(ds, QStringLiteral("DATUM_IZP_DIV"), {QStringLiteral("BRUTO")}, QStringLiteral("SIF_VRSTE_DOH"));
        shoot(&chooser, QStringLiteral("chart-fields.png"));

        QWidget window;
        window.setObjectName(QStringLiteral("fShots"));
        auto* v = new QVBoxLayout(&window);
        auto* grid = new DataGrid(&window);
        grid->setObjectName(QStringLiteral("dbgNabor"));
        v->addWidget(grid);
        grid->setDataset(&ds);
        // installCollectionOrders gets this separate grid along with the shown one, and Loaded
        // follows before the grid's sort info is handed to the sort dialog.
        DataGrid summary;
        installCollectionOrders(&summary, grid);
        grid->Loaded();
        TfSort* sort = TfSort::instance();
        // The callback selects the chosen sort item on the grid it is given.
        sort->fill(&ds, &grid->SortInfo(), [](DataGrid& g, const TSortInfoItem* item) { g.selectSortItem(item); }, grid);
        shoot(sort, QStringLiteral("dialog-sort.png"));
        TfLocate* locate = TfLocate::instance();
        locate->prepare(&ds);
        // Index 2 of the field list is picked and a search text is typed, so the shot shows a
        // filled-in dialog.
        locate->cbFields->setCurrentIndex(2);
        locate->edValue->setText(QStringLiteral("nov"));
        shoot(locate, QStringLiteral("dialog-locate.png"));
        TsortSelect* chooserOfColumns = TsortSelect::instance();
        QList<ColumnEntry> shown{{QStringLiteral("NAZIV"), QStringLiteral("Ime in priimek"), 20},
                                 {QStringLiteral("DVS"), QStringLiteral("Davčna številka"), 10},
                                 {QStringLiteral("BRUTO"), QStringLiteral("Bruto znesek"), 14}};
        QList<ColumnEntry> hidden{{QStringLiteral("STATUS"), QStringLiteral("Status"), 10},
                                  {QStringLiteral("ID_REK2_ANAL"), QStringLiteral("ID analitike"), 4},
                                  {QStringLiteral("DATUM_IZP_DIV"), QStringLiteral("Datum izplačila"), 10}};
        // Three shown and three hidden columns, each with a name, a label and a width.
        chooserOfColumns->load(shown, hidden);
        shoot(chooserOfColumns, QStringLiteral("dialog-columns.png"));
    }
};

// A full QApplication, needed for the widgets, dialogs and charts.
QTEST_MAIN(TestGuiChart)
#include "tst_gui_chart.moc"
