/*
 * Seeds an SQLite database with two holders paid on one coupon of one security, then writes an ini
 * file into a temporary folder that REK2_HOME names as the program's home. It opens the real main
 * window on that database, sets the period to the payout day and clicks the collection button. It
 * then checks that the summary grid has one row and the analytic grid has two, reading captions
 * and cells as the clerk sees them. It ends by showing and hiding a step message, checking the
 * caption panel's text, its height and that the tabs are disabled meanwhile.
 */
#include "HostFixture.h"
#include "TestDatabases.h"
#include "gui/MainWindow.h"
#include "db/Schema.h"

#include <QApplication>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QAbstractButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace rek2;

// Clicks "Prenos iz DOG" in the real window and reads both grids.
class TestGuiCollect : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("rek2")); }

    void collectingFillsBothGrids()
    {
        QTemporaryDir home;
        const testdb::Database db = testdb::create(QStringLiteral("sqlite"));
        {
            // The seeding session and its fixture live only in this block, so they are closed
            // before the window logs on with the same credentials.
            db::Session seed;
            seed.setLogonData(db.name, db.user, db.password);
            seed.logon();
            db::Schema::create(seed, true);
            HostFixture host(seed);
            host.addRates();
            host.addPerson(10, "Janez", "Novak", "11111111");
            host.addPerson(11, "Mojca", "Kovač", "22222222");
            host.addSecurity(1, "KRKG", 2);
            host.addCoupon(100, 1, 7, "D", 2.0);
            host.addPayout(1, 10, 100, 1, QDate(2020, 3, 16), 100, 50);
            host.addPayout(2, 11, 100, 1, QDate(2020, 3, 16), 10, 5);
        }
        QFile ini(home.filePath("rek2.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Splošno]\nXMLPath=./XML\nXMLArhiv=./Arhiv\nDebug=0\n").toUtf8());
        ini.close();
        // The ini file written above sits in this temporary folder, so the window reads its paths
        // from there.
        qputenv("REK2_HOME", home.path().toUtf8());

        MainWindow w({QStringLiteral("rek2"), db.name, db.user, db.password});
        w.show();
        // Startup may finish after show() returns, so readiness is polled for up to five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(w.isReady(), 5000);

        w.findChild<QDateEdit*>("dtpDatumOd")->setDate(QDate(2020, 3, 16));
        // Only the start date is set; this check shows the end date already equals it, so the
        // period covers a single day.
        QCOMPARE(w.findChild<QDateEdit*>("dtpDatumDo")->date(), QDate(2020, 3, 16));
        QTest::mouseClick(w.findChild<QAbstractButton*>("bNabor"), Qt::LeftButton);

        auto* zbirni = w.findChild<QTableView*>("dbgZbirni");
        auto* nabor = w.findChild<QTableView*>("dbgNabor");
        QVERIFY(zbirni && nabor);
        // The grid may fill after the click returns, so this first count is retried; once the
        // summary row is there, the analytic grid is expected to hold both holders' records.
        QTRY_COMPARE(zbirni->model()->rowCount(), 1);
        QCOMPARE(nabor->model()->rowCount(), 2);
        QStringList headers;
        for (int c = 0; c < zbirni->model()->columnCount(); ++c)
            headers << zbirni->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers.value(0), QString("VP"));
        QCOMPARE(headers.value(1), QString("Št. kupona"));
        QCOMPARE(zbirni->model()->index(0, 0).data().toString(), QString("KRKG"));
        QCOMPARE(zbirni->model()->index(0, 1).data().toString(), QString("7"));
        // The income column is found by its caption; if it were missing, indexOf would give -1,
        // the index would be invalid and the comparison below would fail.
        const int doh = headers.indexOf("Dohodek");
        // The two records' income summed into the single summary row, shown with a decimal comma.
        QCOMPARE(zbirni->model()->index(0, doh).data().toString(), QString("220,00"));
        // A screenshot in the temporary folder, kept for looking at; nothing is asserted on it.
        w.grab().save(QDir::temp().filePath("rek2-collect.png"));

        // A long step shows under the panel's caption, whole, with the tabs disabled.
        auto* panel = w.findChild<QLabel*>("Panel6");
        QVERIFY(panel && panel->isHidden());
        w.context().showMsgDlg(true, QStringLiteral("Nabor podatkov...."));
        // The step is shown as "3/6 " and its text, on a line below the caption.
        w.context().showStep(3, 6, QStringLiteral("analitični zapisi"));
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->text(), QString("Nabor podatkov....\n3/6 analitični zapisi"));
        // The label must be at least as tall as its wrapped text needs at its current width, so no
        // line is cut off.
        QVERIFY(panel->height() >= panel->heightForWidth(panel->width()));
        QVERIFY(!w.findChild<QWidget*>("PageControl1")->isEnabled());
        w.grab().save(QDir::temp().filePath("rek2-collect-step.png"));
        // Hiding the message also enables the tabs again.
        w.context().showMsgDlg(false, QString());
        QVERIFY(panel->isHidden());
        QVERIFY(w.findChild<QWidget*>("PageControl1")->isEnabled());
    }
};

QTEST_MAIN(TestGuiCollect)
#include "tst_gui_collect.moc"
