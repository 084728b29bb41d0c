// The collection tab's editing, clicked in the real window: the analytic grid's double click,
// the new-record button and the delete button, each ending in re-summed summaries.
#include "HostFixture.h"
#include "TestDatabases.h"
#include "WindowDrivers.h"
#include "db/Query.h"
#include "db/Schema.h"
#include "gui/RecordDetailsDialog.h"
#include "gui/MainWindow.h"
#include "toolkit/grid/DatasetGrid.h"

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <functional>

using namespace rek2;
using testwin::BoxAnswerer;
using testwin::DialogDriver;
using toolkit::DatasetGrid;

namespace {

// The payout day used for both payouts, for the window's period and for the extra summary row the
// deletion test inserts.
const QDate kDay(2020, 3, 16);

// Fails the calling test if the box is missing or disabled, naming it; QVERIFY2 returns from this
// helper only, but QtTest has already recorded the failure. selectAll makes the typed text replace
// the box's value instead of being added to it.
void type(QLineEdit* box, const QString& text)
{
    QVERIFY2(box && box->isEnabled(), box ? qPrintable(box->objectName()) : "no box");
    box->selectAll();
    QTest::keyClicks(box, text);
}

// Two holders paid on one day, a program folder and the window on that day, collected.
struct Fixture {
    // REK2_HOME points here, so the folder must outlive the window.
    QTemporaryDir home;
    testdb::Database db;
    // Kept open after seeding, so scalar() can read what the window stored.
    std::unique_ptr<db::Session> seed;
    std::unique_ptr<MainWindow> w;

    // Returns true only when the backend is available, the window became ready and the collection
    // left both payouts' records in the analytic dataset.
    bool open(const QString& backend)
    {
        if (!testdb::requireBackend(backend))
            return false;
        db = testdb::create(backend);
        seed = std::make_unique<db::Session>();
        seed->setLogonData(db.name, db.user, db.password);
        seed->logon();
        db::Schema::create(*seed, true);
        testdb::write(*seed, "INSERT INTO REK2_SIF (SSF, SIF, KRT, NZV, AKT) VALUES ('NAZIV_IZP', 'S', NULL, 'Borzna hiša d.d.', 'D')");
        testdb::write(*seed, "INSERT INTO REK2_SIF (SSF, SIF, KRT, NZV, AKT) VALUES ('DANZACETKA', 'S', NULL, '01.07.2008', 'D')");
        HostFixture host(*seed);
        host.addRates();
        host.addPerson(10, "Janez", "Novak", "11111119");
        host.addPerson(11, "Mojca", "Kovač", "22222227");
        host.addSecurity(1, "KRKG", 2);
        host.addCoupon(100, 1, 7, "D", 2.0);
        host.addPayout(1, 10, 100, 1, kDay, 100, 50);
        host.addPayout(2, 11, 100, 1, kDay, 10, 5);
        QFile ini(home.filePath("rek2.ini"));
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        ini.write("[Splošno]\nXMLPath=XML\nXMLArhiv=Arhiv\n");
        ini.close();
        qputenv("REK2_HOME", home.path().toUtf8());
        // The period is the payout day given twice in ISO form, joined by a colon.
        qputenv("REK2_PERIOD", kDay.toString(Qt::ISODate).toUtf8() + ':' + kDay.toString(Qt::ISODate).toUtf8());
        w = std::make_unique<MainWindow>(QStringList{"rek2", db.name, db.user, db.password});
        w->show();
        QElapsedTimer t;
        t.start();
        // Polls in 10 ms steps for up to ten seconds, and stops early if the window hides itself
        // during startup.
        while (!w->isReady() && w->isVisible() && t.elapsed() < 10000)
            QTest::qWait(10);
        // Removed once startup is over, so the variable does not carry over into later windows in
        // this process.
        qunsetenv("REK2_PERIOD");
        if (!w->isReady())
            return false;
        w->findChild<QAbstractButton*>("bNabor")->click();
        // Read right after the click, so open() fails unless the collection has already finished
        // by then.
        return w->collectionTab().odsNabor.active() && w->collectionTab().odsNabor.recordCount() == 2;
    }
    // Returns the first column of the first row as a number, or -1 when the query gives no rows;
    // it reads through the seed session, so it sees the database, not the grids.
    double scalar(const QString& sql)
    {
        db::Query q(*seed);
        q.setSql(sql);
        q.execute();
        return q.next() ? q.value(0).toDouble() : -1;
    }
    DatasetGrid* analyticGrid() { return w->findChild<DatasetGrid*>("dbgNabor"); }
    // The single click first makes the row current; the double click then lands on the centre of
    // that row's first cell.
    void doubleClickAnalytic(int row)
    {
        DatasetGrid* grid = analyticGrid();
        const QRect r = grid->visualRect(grid->model()->index(row, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    }
};

} // namespace

class TestGuiCollectTab : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("rek2")); }

    // One data row per backend; each test returns early when its backend is unavailable.
    void doubleClickEditsAndReSums_data() { testdb::addBackendRows(); }
    void doubleClickEditsAndReSums()
    {
        QFETCH(QString, backend);
        Fixture f;
        if (!testdb::requireBackend(backend))
            return;
        QVERIFY(f.open(backend));
        QCOMPARE(f.scalar("select DOH from REK2_ZBIR"), 220.0);
        // The current analytic record's key, used below to read that record's stored income.
        const double id = f.w->collectionTab().odsNabor.asFloat("ID_REK2_ANAL");
        BoxAnswerer boxes;
        // Each handler runs on the next record dialog that opens; done counts the dialogs handled.
        // Amounts are typed with a decimal comma.
        DialogDriver driver({[](RecordDetailsDialog& dlg) {
            type(dlg.fieldBox("BRUTO"), "300,00");
            dlg.findChild<QPushButton*>("BitBtn2")->click();
        }});
        f.doubleClickAnalytic(0);
        QCOMPARE(driver.done, 1);
        QCOMPARE(f.scalar(QString("select BRUTO from REK2_ANAL where ID_REK2_ANAL = %1").arg(id)), 300.0);
        // The summary is rebuilt at once: 300 + 20.
        QCOMPARE(f.scalar("select DOH from REK2_ZBIR"), 320.0);
        // No message box may appear during the edit; any texts that did are printed on failure.
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    }

    // The representative typed on a summary record survives "?"; an amount the rebuild computes
    // is replaced, and the clerk is told so when typing it, not after it is gone.
    void typedSummaryFieldsAndTheRebuild_data() { testdb::addBackendRows(); }
    void typedSummaryFieldsAndTheRebuild()
    {
        QFETCH(QString, backend);
        Fixture f;
        if (!testdb::requireBackend(backend))
            return;
        QVERIFY(f.open(backend));
        // Kept so the end of the test can show the rebuild puts back the same computed amount.
        const double computed = f.scalar("select DAV_ZNZ_STP from REK2_ZBIR");
        BoxAnswerer boxes;
        DialogDriver driver({[](RecordDetailsDialog& dlg) {
            type(dlg.fieldBox("NAZIV"), "Zastopnik d.o.o.");
            type(dlg.fieldBox("NASLOV"), "Slovenska 1, Ljubljana");
            type(dlg.fieldBox("POOB_DVS"), "44444444");
            type(dlg.fieldBox("DAV_ZNZ_STP"), "12,34");
            dlg.findChild<QPushButton*>("BitBtn2")->click();
        }});
        DatasetGrid* grid = f.w->findChild<DatasetGrid*>("dbgZbirni");
        const QRect r = grid->visualRect(grid->model()->index(0, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(driver.done, 1);
        // The notice appears while the amount is typed, so its arrival is waited for.
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().contains("»Po nižji stopnji (264.čl)«"), qPrintable(boxes.texts.first()));
        // Until the rebuild, the typed amount stays in the stored summary.
        QCOMPARE(f.scalar("select DAV_ZNZ_STP from REK2_ZBIR"), 12.34);

        // After this rebuild the typed name, address and representative number remain, while the
        // amount returns to the computed value, and one summary row is left.
        f.w->findChild<QAbstractButton*>("SpeedButton2")->click();
        db::Query q(*f.seed);
        q.setSql("select NAZIV, NASLOV, POOB_DVS, DAV_ZNZ_STP from REK2_ZBIR");
        q.execute();
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString("Zastopnik d.o.o."));
        QCOMPARE(q.value(1).toString(), QString("Slovenska 1, Ljubljana"));
        QCOMPARE(q.value(2).toString(), QString("44444444"));
        QCOMPARE(q.value(3).toDouble(), computed);
        QVERIFY(!q.next());
    }

    void newRecordWithFindingsStaysOpenAndCancelStoresNothing_data() { testdb::addBackendRows(); }
    void newRecordWithFindingsStaysOpenAndCancelStoresNothing()
    {
        QFETCH(QString, backend);
        Fixture f;
        if (!testdb::requireBackend(backend))
            return;
        QVERIFY(f.open(backend));
        BoxAnswerer boxes;
        bool stillOpen = false;
        QString keptTaxNumber;
        // The first handler fills a new record and confirms it; the second runs on the same
        // dialog, which the findings kept open, and cancels it.
        DialogDriver driver({[](RecordDetailsDialog& dlg) {
                                 type(dlg.fieldBox("DVS"), "33333333");
                                 type(dlg.fieldBox("SIF_SFDOH"), "5400");
                                 type(dlg.fieldBox("SIF_VRSTE_DOH"), "1902");
                                 dlg.findChild<QPushButton*>("BitBtn2")->click();
                             },
                             [&](RecordDetailsDialog& dlg) {
                                 stillOpen = dlg.isVisible();
                                 keptTaxNumber = dlg.fieldBox("DVS")->text();
                                 dlg.findChild<QPushButton*>("BitBtn1")->click();
                             }});
        // Opens the new-record dialog; the counts below show that cancelling stored neither a
        // record nor a change to the summary.
        f.w->findChild<QAbstractButton*>("SpeedButton3")->click();
        QCOMPARE(driver.done, 2);
        QVERIFY(stillOpen);
        QCOMPARE(keptTaxNumber, QString("33333333"));
        QVERIFY(!boxes.texts.isEmpty()); // the findings were shown
        QCOMPARE(f.scalar("select count(*) from REK2_ANAL"), 2.0);
        QCOMPARE(f.scalar("select DOH from REK2_ZBIR"), 220.0);
    }

    void deletingEveryRecordLeavesOnlyCancellationsAndCorrections_data() { testdb::addBackendRows(); }
    void deletingEveryRecordLeavesOnlyCancellationsAndCorrections()
    {
        QFETCH(QString, backend);
        Fixture f;
        if (!testdb::requireBackend(backend))
            return;
        QVERIFY(f.open(backend));
        // A summary row of type 'S' with no analytic records behind it; it should survive deleting
        // every analytic record.
        testdb::write(*f.seed, "INSERT INTO REK2_ZBIR (ID_REK2_ZBIR, SFVP, SFKPN, SIF_VRSTE_DOH, CORRECTIONTYPE, DATUM_IZP) "
                        "VALUES (900, 'KRKG', 100, '1920', 'S', :D)",
                        {{"D", kDay}});
        {
            // "Preklic": the window asks, nothing goes.
            BoxAnswerer cancel(QStringLiteral("Preklic"));
            // The confirmation is answered "Preklic", so both records must still be there when
            // this answerer goes out of scope.
            DatasetGrid* grid = f.analyticGrid();
            const QRect r = grid->visualRect(grid->model()->index(0, 0));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
            f.w->findChild<QAbstractButton*>("SpeedButton4")->click();
            QCOMPARE(cancel.texts, QStringList{"Prosim potrdi brisanje analitike?"});
            QCOMPARE(f.scalar("select count(*) from REK2_ANAL"), 2.0);
        }
        BoxAnswerer boxes;
        // Row 0 is clicked each time because each deletion shrinks the grid; this answerer's reply
        // lets both deletions go through, as the counts below show.
        for (int i = 0; i < 2; ++i) {
            DatasetGrid* grid = f.analyticGrid();
            const QRect r = grid->visualRect(grid->model()->index(0, 0));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
            f.w->findChild<QAbstractButton*>("SpeedButton4")->click();
        }
        QCOMPARE(boxes.texts.count("Prosim potrdi brisanje analitike?"), 2);
        QCOMPARE(f.scalar("select count(*) from REK2_ANAL"), 0.0);
        // With no analytic records left, only summary rows of type 'S' or 'X' may remain, and the
        // inserted 'S' row is the only one of its type.
        QCOMPARE(f.scalar("select count(*) from REK2_ZBIR where CORRECTIONTYPE not in ('S', 'X')"), 0.0);
        QCOMPARE(f.scalar("select count(*) from REK2_ZBIR where CORRECTIONTYPE = 'S'"), 1.0);
    }
};

QTEST_MAIN(TestGuiCollectTab)
#include "tst_gui_collecttab.moc"
