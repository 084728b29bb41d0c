// The window as a clerk meets it, driven offscreen: printing every column, buttons that say
// what they did, the record rules on an edited line, the place kept, dates typed as clerks
// type them, what the grids show, log-on failures, the window's size, the keyboard.
#include "HostFixture.h"
#include "TestDatabases.h"
#include "WindowDrivers.h"
#include "base/Formats.h"
#include "db/Query.h"
#include "db/Schema.h"
#include "edit/ImportService.h"
#include "gui/CheckResultsDialog.h"
#include "gui/DateField.h"
#include "gui/ProgramStart.h"
#include "gui/HistoryPage.h"
#include "gui/ImportLogDialog.h"
#include "gui/LogonDialog.h"
#include "gui/RecordDetailsDialog.h"
#include "gui/MainWindow.h"
#include "gui/WindowState.h"
#include "toolkit/grid/ReportPrinter.h"
#include "toolkit/grid/DataGrid.h"
#include "toolkit/grid/GridDialogs.h"
#include "toolkit/grid/GridSettings.h"
#include "toolkit/grid/ChartDialog.h"
#include "toolkit/grid/core/DatasetModel.h"
#include "toolkit/grid/core/Locate.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QSet>
#include <QTreeWidget>
#include <QtTest>
#include <functional>

using namespace rek2;
using testwin::BoxAnswerer;
using testwin::DialogDriver;
using toolkit::DataGrid;

namespace {

// The one payout day of every fixture. The window is started on this period, and the messages
// checked below quote it and the day after as 15.03.2024 and 16.03.2024.
const QDate kDay(2024, 3, 15);

// Screenshots go to the folder named by REK2_SHOTS, or to /tmp/rek2-shots when that is unset.
// mkpath also succeeds when the folder already exists. No test reads the pictures back.
QString shotDir()
{
    const QString d = qEnvironmentVariable("REK2_SHOTS", QStringLiteral("/tmp/rek2-shots"));
    QDir().mkpath(d);
    return d;
}

// Three holders paid on one day on two coupons: two summaries, of two and one lines.
struct Fixture {
    // The folder named by REK2_HOME while this fixture runs. It holds rek2.ini and the import log,
    // and goes away with the fixture.
    QTemporaryDir home;
    // The test database. Its name, user and password are what the window is started with.
    testdb::Database db;
    // A session of the test's own, apart from the window's. It creates the schema and the rows,
    // and scalar() later reads the results through it.
    std::unique_ptr<db::Session> seed;
    // Declared after seed, so it is destroyed first: members go in reverse order, and the window
    // closes before the seeding session does.
    std::unique_ptr<MainWindow> w;

    // Builds a database, seeds it, writes the ini, starts the window and waits until it is ready.
    // With collect it also runs "Prenos iz DOG" and then requires exactly two summaries. A
    // non-empty database replaces the test database's name in the window's arguments only; the
    // seeding still uses the test database. It returns false when SQLite is not available, when
    // the ini cannot be written or when the window never becomes ready.
    bool open(bool collect = true, const QString& database = {})
    {
        if (!testdb::requireBackend(QStringLiteral("sqlite")))
            return false;
        db = testdb::create(QStringLiteral("sqlite"));
        seed = std::make_unique<db::Session>();
        seed->setLogonData(db.name, db.user, db.password);
        seed->logon();
        db::Schema::create(*seed, true);
        // The firm's name, its tax number and a start day as code rows. The printing test looks
        // for the name on the first page.
        testdb::write(*seed, "INSERT INTO REK2_SIF (SSF, SIF, KRT, NZV, AKT) VALUES ('NAZIV_IZP', 'S', NULL, 'Borzna hiša d.d.', 'D')");
        testdb::write(*seed, "INSERT INTO REK2_SIF (SSF, SIF, KRT, NZV, AKT) VALUES ('DVS_IZP', 'S', NULL, '51234564', 'D')");
        testdb::write(*seed, "INSERT INTO REK2_SIF (SSF, SIF, KRT, NZV, AKT) VALUES ('DANZACETKA', 'S', NULL, '01.07.2008', 'D')");
        // Three persons, one security, two coupons and four payouts, all on kDay. Persons 10 and
        // 11 are paid on coupon 100, persons 12 and 11 on coupon 101.
        HostFixture host(*seed);
        host.addRates();
        host.addPerson(10, "Janez", "Novak", "11111111");
        host.addPerson(11, "Mojca", "Kovač", "22222222");
        host.addPerson(12, "Ana", "Zupan", "33333333");
        host.addSecurity(1, "KRKG", 2);
        host.addCoupon(100, 1, 7, "D", 2.0);
        host.addCoupon(101, 1, 8, "D", 1.0);
        host.addPayout(1, 10, 100, 1, kDay, 100, 55);
        host.addPayout(2, 11, 100, 1, kDay, 10, 5.5);
        host.addPayout(3, 12, 101, 1, kDay, 40, 11);
        host.addPayout(4, 11, 101, 1, kDay, 20, 5.5);
        // Written before REK2_HOME is set and before the window exists, so the window finds the
        // XML and archive folders when it starts.
        QFile ini(home.filePath("rek2.ini"));
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        ini.write("[Splošno]\nXMLPath=XML\nXMLArhiv=Arhiv\n");
        ini.close();
        // A process-wide variable. It stays set after the test, and each later fixture overwrites
        // it with its own folder.
        qputenv("REK2_HOME", home.path().toUtf8());
        // Each test begins with the grids' own layouts, whatever an earlier one chose.
        for (const char* grid : {"TfRek.dbgZbirni", "TfRek.dbgNabor", "TfRek.dbgPregled", "TfRek.dbgPredgledA"})
            toolkit::GridSettings::instance().saveLayout(QString::fromLatin1(grid), {});
        // The value reads as the ISO day, a colon and the ISO day again. It is set only while the
        // window starts and is unset right after the wait, so later windows in the same test start
        // without it.
        qputenv("REK2_PERIOD", kDay.toString(Qt::ISODate).toUtf8() + ':' + kDay.toString(Qt::ISODate).toUtf8());
        // Arguments as on a command line: the program name, then database, user and password.
        w = std::make_unique<MainWindow>(QStringList{"rek2", database.isEmpty() ? db.name : database, db.user, db.password});
        w->show();
        // Polls every 10 ms for up to 15 s. The loop also ends when the window hides itself, as it
        // does after a failed log-on, so a wrong server does not cost the full 15 s.
        QElapsedTimer t;
        t.start();
        while (!w->isReady() && w->isVisible() && t.elapsed() < 15000)
            QTest::qWait(10);
        qunsetenv("REK2_PERIOD");
        // The wrong-server test depends on this false result to see that the window never got
        // ready.
        if (!w->isReady())
            return false;
        // bNabor is "Prenos iz DOG". The click returns only after the collection, since the check
        // on the next line reads its result at once.
        if (collect)
            w->findChild<QAbstractButton*>("bNabor")->click();
        return !collect || (w->collectionTab().odsREK2_Zbir.active() && w->collectionTab().odsREK2_Zbir.recordCount() == 2);
    }
    // Looks a widget up by object name anywhere under the window. It returns null when there is
    // none, and callers dereference the result unchecked, so a renamed widget ends the run rather
    // than failing one check.
    template <class T> T* child(const char* name) { return w->findChild<T*>(QString::fromLatin1(name)); }
    DataGrid* grid(const char* name) { return child<DataGrid>(name); }
    // Runs the SQL on the seeding session and returns the first column of the first row as a
    // double. It returns -1 when there is no row, so a comparison with a count of 0 still fails
    // then.
    double scalar(const QString& sql)
    {
        db::Query q(*seed);
        q.setSql(sql);
        q.execute();
        return q.next() ? q.value(0).toDouble() : -1;
    }
    QString gridText(const char* gridName, int row, const QString& field)
    {
        DataGrid* g = grid(gridName);
        const int column = g->columnFieldNames().indexOf(field);
        return column < 0 ? QStringLiteral("<none>") : g->model()->index(row, column).data().toString();
    }
    // Clicks the centre of the row's first cell. The single click comes first so the row is
    // current before the double click opens it. The row must be on screen, or its rect is empty.
    void clickRow(const char* gridName, int row, bool doubleClick = false)
    {
        DataGrid* g = grid(gridName);
        const QRect r = g->visualRect(g->model()->index(row, 0));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
        if (doubleClick)
            QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, r.center());
    }
    // Dataset row numbers, not view rows, so they compare with recNo().
    QList<int> selectedRows(const char* gridName) { return grid(gridName)->selectedDatasetRows(); }
};

// What a key did to a dialog: closed it with its result, or left it open (the dialog is then
// closed all the same, so that nothing waits for it).
struct KeyOutcome {
    // Set once a key has been sent. ModalKey uses it to act only once, and tests wait on it.
    bool pressed = false;
    // True when the key deleted or hid the dialog.
    bool closed = false;
    // The dialog's result right after the key, before any forced close. It is -1 when the dialog
    // was deleted.
    int result = -1;
};

// Sends the key to the focused widget, as a user's key would go, so line edits and default buttons
// see it. The QPointer notices a dialog deleted by the key. Closed and result are read before the
// forced done(Rejected), so that rejection never shows in the outcome. The forced close ends a
// modal exec the test would otherwise hang in.
KeyOutcome pressIn(QDialog* dialog, Qt::Key key)
{
    KeyOutcome o;
    o.pressed = true;
    QPointer<QDialog> d(dialog);
    QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, key);
    o.closed = !d || !d->isVisible();
    o.result = d ? d->result() : -1;
    if (d && d->isVisible())
        d->done(QDialog::Rejected);
    return o;
}

// Presses the key in the first modal dialog of the class that comes up. Another dialog the
// key opens (message boxes aside) is noted and closed.
class ModalKey : public QObject {
public:
    // Polls the active modal widget every 10 ms. Timers also fire inside a dialog's own event
    // loop, so this acts while the test is blocked in the call that opened the dialog. m_busy is
    // set while the key is being handled. A dialog the key opens in the meantime is recorded in
    // opened and rejected, while message boxes are left to BoxAnswerer. inherits() matches
    // meta-object names, so classes are given with their namespace, and a name such as "-" matches
    // no dialog.
    ModalKey(const char* className, Qt::Key key, std::function<void(QDialog*)> prepare = {})
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this, className, key, prepare] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible())
                return;
            if (m_busy) {
                if (!qobject_cast<QMessageBox*>(d)) {
                    opened << QString::fromLatin1(d->metaObject()->className());
                    d->reject();
                }
                return;
            }
            if (outcome.pressed || !d->inherits(className))
                return;
            m_busy = true;
            if (prepare)
                prepare(d);
            outcome = pressIn(d, key);
            m_busy = false;
        });
        m_timer.start();
    }
    // Stays unpressed until a matching dialog came up, which tests wait for with QTRY_VERIFY.
    KeyOutcome outcome;
    // Class names of dialogs that the pressed key opened.
    QStringList opened;

private:
    // A member, so polling stops when the ModalKey is destroyed at the end of the test's scope.
    QTimer m_timer;
    // True only while prepare and pressIn run for the matched dialog.
    bool m_busy = false;
};

// Extracts text with pdftotext and waits without a time limit. The output is split on the form
// feed that pdftotext puts between pages, so the result holds one string per page. If the tool is
// missing or fails, the list is empty, which the printing test then reports.
QStringList pdfPages(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\f', Qt::SkipEmptyParts);
}

} // namespace

// Each slot builds its own Fixture, so every test gets a fresh database, home folder and window.
class TestGuiClerk : public QObject {
    Q_OBJECT
private slots:
    // Test mode makes QStandardPaths return locations kept for tests, so the documents folder and
    // saved settings do not touch the user's own. The application name is set first because those
    // paths contain it.
    void initTestCase()
    {
        QApplication::setApplicationName(QStringLiteral("rek2"));
        QStandardPaths::setTestModeEnabled(true);
    }

    // The summary grid printed: every column it shows, under its title, on page widths,
    // offered as a PDF named after the title and the day in the documents folder.
    void printedGridCarriesEveryColumnAndItsTitle()
    {
        Fixture f;
        QVERIFY(f.open());
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("zbirni.pdf"));
        QString offeredName, offeredDoc;
        QPageLayout::Orientation orientation = QPageLayout::Portrait;
        // Print() below blocks inside the preview's exec. This lambda therefore runs inside that
        // loop, and it re-queues itself until the preview is the active modal dialog and no report
        // is still printing. It records what the program offered, then redirects the output into
        // the temporary PDF.
        std::function<void()> print = [&] {
            auto* dlg = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible() || toolkit::ReportPrinter::instance().isActive()) {
                QTimer::singleShot(0, print);
                return;
            }
            offeredName = dlg->printer()->outputFileName();
            offeredDoc = dlg->printer()->docName();
            orientation = dlg->printer()->pageLayout().orientation();
            dlg->printer()->setOutputFormat(QPrinter::PdfFormat);
            dlg->printer()->setOutputFileName(file);
            // Renders the pages through the preview widget into the redirected printer. accept()
            // then ends the preview's exec, so Print() returns.
            dlg->findChild<QPrintPreviewWidget*>()->print();
            dlg->accept();
        };
        QTimer::singleShot(0, print);
        f.grid("dbgZbirni")->Print();
        QCOMPARE(orientation, QPageLayout::Landscape);
        // The document name uses today's date in ISO form, not the payout day.
        const QString expectedDoc = QStringLiteral("Zbirni zapisi ") + QDate::currentDate().toString(Qt::ISODate);
        QCOMPARE(offeredDoc, expectedDoc);
        if (!offeredName.isEmpty()) // only without a printer the preview prints into a file
            QCOMPARE(offeredName, QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                      .filePath(expectedDoc + QStringLiteral(".pdf")));
        // Every later check reads the text of this PDF, so an empty list means pdftotext or the
        // printing failed.
        const QStringList pages = pdfPages(file);
        QVERIFY(!pages.isEmpty());
        const QString text = pages.join(u'\n');
        QVERIFY2(pages.first().contains(QStringLiteral("Zbirni zapisi")), qPrintable(pages.first()));
        // The first columns and the last ones, amounts among them.
        for (const char* word : {"VP", "Pooblaščenec", "Dohodek", "Stopnja", "plačilo", "Vplačilni", "podračun", "27,5"})
            QVERIFY2(text.contains(QString::fromUtf8(word)), word);
        // The largest DOH, formatted by fmt::amount, ties the printout to the stored amounts.
        const QString doh = fmt::amount(f.scalar("select max(DOH) from REK2_ZBIR"));
        QVERIFY2(text.contains(doh), qPrintable(doh));
        // The firm's name whole; every page says which of the 33 columns it holds, the first too.
        QVERIFY2(pages.first().contains(QStringLiteral("Borzna hiša d.d.")), qPrintable(pages.first()));
        QVERIFY2(pages.first().contains(QStringLiteral("stolpci 1–")), qPrintable(pages.first()));
        // Every page, not only the first, must carry the column range of the 33.
        for (const QString& page : pages)
            QVERIFY2(page.contains(QStringLiteral(" od 33, širina ")), qPrintable(page));
        // Renders only page 1 at 80 dpi as print-page1.png for a person to look at. The exit code
        // is not checked.
        QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                                                        QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                        QStringLiteral("1"), QStringLiteral("-singlefile"), file,
                                                        QDir(shotDir()).filePath(QStringLiteral("print-page1"))});
    }

    // Buttons that did nothing say why; a collection leaves its first record highlighted.
    void buttonsSayWhatTheyDidOrWhyNot()
    {
        Fixture f;
        QVERIFY(f.open());
        // The collection in open() leaves dataset row 0 selected.
        QCOMPARE(f.selectedRows("dbgZbirni"), QList<int>{0});
        // Message boxes that come up while boxes lives are answered by it, and the checks below
        // read their collected texts.
        BoxAnswerer boxes;
        // XML with nothing highlighted and "za vse zbirne" unticked.
        f.grid("dbgZbirni")->clearSelection();
        f.child<QCheckBox>("cbXMLZaVseZbirne")->setChecked(false);
        f.child<QAbstractButton>("bXML")->click();
        QVERIFY2(boxes.all().contains(QStringLiteral("Noben zbirni zapis ni označen")), qPrintable(boxes.all()));
        // The refused XML wrote no history rows.
        QCOMPARE(f.scalar("select count(*) from REK2_ZBIR_HST"), 0.0);
        // "Prenos iz DOG" of the day again.
        boxes.texts.clear();
        // The same day collected a second time is refused.
        f.child<QAbstractButton>("bNabor")->click();
        QVERIFY2(boxes.all().contains(QStringLiteral("so že prenesena")), qPrintable(boxes.all()));
        // ... and of a day without payouts.
        boxes.texts.clear();
        // The day after kDay has no payouts, so its message names 16.03.2024.
        f.child<QDateEdit>("dtpDatumOd")->setDate(kDay.addDays(1));
        f.child<QAbstractButton>("bNabor")->click();
        QVERIFY2(boxes.all().contains(QStringLiteral("izplačil za prenos dne 16.03.2024 ni")), qPrintable(boxes.all()));
        // A reversed period.
        boxes.texts.clear();
        // "Od" is still the 16th, so "do" on the 15th makes the period reversed. SpeedButton2 must
        // then refuse it.
        f.child<QDateEdit>("dtpDatumDo")->setDate(kDay);
        f.child<QAbstractButton>("SpeedButton2")->click();
        QVERIFY2(boxes.all().contains(QStringLiteral("Datum od (16.03.2024) je za datumom do (15.03.2024)")),
                 qPrintable(boxes.all()));
    }

    // Enter on "… Ali naj bodo zapisani kljub napakam?" answers "Preklic": nothing is filed.
    void enterOnFilingDespiteErrorsFilesNothing()
    {
        Fixture f;
        QVERIFY(f.open());
        QStringList asked;
        QTimer enter;
        enter.setInterval(10);
        // Presses Return on every message box that comes up and records its text. Return takes
        // each box's default answer, so the checks after it show that this default files nothing.
        QObject::connect(&enter, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            asked << box->text();
            QTest::keyClick(box, Qt::Key_Return);
        });
        enter.start();
        f.child<QCheckBox>("cbXMLZaVseZbirne")->setChecked(true);
        f.child<QAbstractButton>("bXML")->click();
        enter.stop();
        QVERIFY2(asked.join(u'\n').contains(QStringLiteral("Ali naj bodo zapisani kljub napakam?")), qPrintable(asked.join(u'\n')));
        QCOMPARE(f.scalar("select count(*) from REK2_ZBIR_HST"), 0.0);
        // Both summaries are still unfiled and no XML file was written.
        QCOMPARE(f.scalar("select count(*) from REK2_ZBIR"), 2.0);
        QVERIFY(QDir(f.w->context().settings.xmlPath).entryList({QStringLiteral("*.xml")}, QDir::Files).isEmpty());
    }

    // The lines under a list are those of its current row however the row became current:
    // the arrow keys on "Nabor", and on "Pregled" after "?" read the list anew.
    void linesFollowTheCurrentRowByKeyboard()
    {
        Fixture f;
        QVERIFY(f.open());
        const auto linesOf = [](db::Dataset& summaries, db::Dataset& lines) {
            QSet<qint64> owners;
            const int owner = lines.fieldIndex("ID_REK2_ZBIR");
            for (int row = 0; row < lines.recordCount(); ++row)
                owners.insert(qRound64(lines.valueAt(row, owner).toDouble()));
            return owners == QSet<qint64>{summaries.asInteger("ID_REK2_ZBIR")} && lines.recordCount() > 0;
        };
        db::Dataset& z = f.w->collectionTab().odsREK2_Zbir;
        db::Dataset& a = f.w->collectionTab().odsNabor;
        DataGrid* summaries = f.grid("dbgZbirni");
        // Focus makes the arrow keys below move the grid's current row, not some other widget's.
        summaries->setFocus();
        QCOMPARE(z.recNo(), 0);
        QVERIFY(linesOf(z, a));
        QTest::keyClick(summaries, Qt::Key_Down);
        QCOMPARE(z.recNo(), 1);
        QVERIFY(linesOf(z, a));
        QTest::keyClick(summaries, Qt::Key_Up);
        QCOMPARE(z.recNo(), 0);
        QVERIFY(linesOf(z, a));

        // Files both summaries as XML, so the history tab has two returns to list.
        BoxAnswerer boxes;
        f.child<QCheckBox>("cbXMLZaVseZbirne")->setChecked(true);
        f.child<QAbstractButton>("bXML")->click();
        QCOMPARE(f.scalar("select count(*) from REK2_ZBIR_HST"), 2.0);
        // The status line says what "XML" did; the reports tab marks the files it wrote.
        QCOMPARE(f.child<QStatusBar>("sbStanje")->currentMessage(), QStringLiteral("Zapisani 2 datoteki XML."));
        // Two files are written and two list entries are selected.
        QCOMPARE(f.child<QListWidget>("lbNeposlana")->selectedItems().size(), 2);
        f.w->grab().save(QDir(shotDir()).filePath(QStringLiteral("porocila.png")));
        auto* tab = f.w->findChild<HistoryPage*>();
        f.child<QTabWidget>("PageControl1")->setCurrentWidget(tab);
        // A range of one day either side of kDay contains the filed returns.
        tab->fromDate->setDate(kDay.addDays(-1));
        tab->toDate->setDate(kDay.addDays(1));
        tab->showButton->click();
        db::Dataset& returns = tab->history().summaryList();
        db::Dataset& filed = tab->history().analyticList();
        QCOMPARE(returns.recNo(), 0);
        QVERIFY(linesOf(returns, filed));
        tab->returnGrid->setFocus();
        QTest::keyClick(tab->returnGrid, Qt::Key_Down);
        QCOMPARE(returns.recNo(), 1);
        QVERIFY(linesOf(returns, filed));
        // "?" again reads the list anew: the lines are those of the row it stands on.
        tab->showButton->click();
        QVERIFY(linesOf(returns, filed));
    }

    // "Kontrola" checks the period the list shows, not dates typed since; its errors come
    // first, the current finding stands whole under the grid, and a double click on a line's
    // finding opens that line.
    void checkTakesTheShownPeriodAndOpensAFinding()
    {
        Fixture f;
        QVERIFY(f.open());
        // The date is typed but not shown with SpeedButton2, so the title on the check must still
        // give the shown 15.03.2024.
        f.child<QDateEdit>("dtpDatumOd")->setDate(kDay.addDays(-10)); // typed, not shown
        QString title, whole, described, named, opened;
        QStringList severities;
        bool done = false;
        // Handles the details dialog opened by the double click: records the line id it shows,
        // then closes it with BitBtn1. details.done counts the dialogs it handled.
        DialogDriver details({[&](RecordDetailsDialog& dlg) {
            opened = dlg.fieldBox("ID_REK2_ANAL")->text();
            dlg.findChild<QPushButton*>("BitBtn1")->click();
        }});
        QTimer poll;
        poll.setInterval(10);
        // Acts once, on the first check dialog. It collects each finding's severity and the first
        // finding whose record starts with "analitika ". That prefix is 10 characters long, so
        // mid(10) keeps the named line.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dlg = qobject_cast<CheckResultsDialog*>(QApplication::activeModalWidget());
            if (!dlg || done)
                return;
            done = true;
            title = dlg->windowTitle();
            int row = -1;
            for (const check::Finding& finding : dlg->shownFindings()) {
                severities << finding.severityText();
                if (row < 0 && finding.record.startsWith(QStringLiteral("analitika ")))
                    row = int(severities.size()) - 1;
            }
            if (row >= 0) {
                named = dlg->shownFindings().at(row).record.mid(10);
                described = check::ReturnCheck::describe(dlg->shownFindings().at(row));
                DataGrid* g = dlg->findingsGrid;
                const QPoint at = g->visualRect(g->model()->index(row, 0)).center();
                // A single click makes the row current, so the text under the grid is read for
                // that finding. The double click then opens the line, which the details driver
                // handles in a nested loop before accept() runs.
                QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, at);
                whole = dlg->findingText->text();
                dlg->grab().save(QDir(shotDir()).filePath(QStringLiteral("kontrola.png")));
                QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, at);
            }
            dlg->accept();
        });
        poll.start();
        f.child<QAbstractButton>("bKontrola")->click();
        poll.stop();
        QVERIFY(done);
        QCOMPARE(title, QStringLiteral("Kontrola 15.03.2024 - 15.03.2024"));
        QVERIFY(severities.contains(QStringLiteral("napaka")) && severities.contains(QStringLiteral("opozorilo")));
        // The last error sits directly before the first warning. For severities napaka, napaka,
        // opozorilo: lastIndexOf gives 1, plus 1 is 2, which is indexOf of opozorilo. A warning
        // between errors, or errors after warnings, breaks the equality.
        QCOMPARE(severities.lastIndexOf(QStringLiteral("napaka")) + 1, severities.indexOf(QStringLiteral("opozorilo")));
        QVERIFY(!named.isEmpty());
        QCOMPARE(whole, described);
        QCOMPARE(details.done, 1);
        QCOMPARE(opened, named);
    }

    // An edited analytic line passes the rules a new one does: a tax above the gross is refused.
    void editedLineIsChecked()
    {
        Fixture f;
        QVERIFY(f.open());
        // The current line after collection. Its tax is read from the database before editing so
        // the test can show nothing was stored.
        const double id = f.w->collectionTab().odsNabor.asFloat("ID_REK2_ANAL");
        const double tax = f.scalar(QString("select DAV_ODT_OBR from REK2_ANAL where ID_REK2_ANAL = %1").arg(id));
        BoxAnswerer boxes;
        bool stillOpen = false;
        // Steps run in order. The first checks the label, types 1300,00 over the tax and saves
        // with BitBtn2. The second then finds the dialog still shown after the refusal and closes
        // it with BitBtn1.
        DialogDriver driver({[](RecordDetailsDialog& dlg) {
                                 dlg.grab().save(QDir(shotDir()).filePath(QStringLiteral("details.png")));
                                 // A title is whole where the room up to its box holds it.
                                 const QString title = QStringLiteral("Obračunani davčni odtegljaj");
                                 auto* label = dlg.findChild<QLabel*>("lDAV_ODT_OBR");
                                 QVERIFY(label);
                                 // An elided title is accepted only when the label is narrower
                                 // than the whole title.
                                 QVERIFY2(label->text() == title || label->fontMetrics().horizontalAdvance(title) > label->width(),
                                          qPrintable(label->text()));
                                 QLineEdit* box = dlg.fieldBox("DAV_ODT_OBR");
                                 box->selectAll();
                                 QTest::keyClicks(box, "1300,00");
                                 dlg.findChild<QPushButton*>("BitBtn2")->click();
                             },
                             [&](RecordDetailsDialog& dlg) {
                                 stillOpen = dlg.isVisible();
                                 dlg.findChild<QPushButton*>("BitBtn1")->click();
                             }});
        // The double click opens the first line. QTRY_COMPARE then waits until both steps ran.
        f.clickRow("dbgNabor", 0, true);
        QTRY_COMPARE(driver.done, 2);
        QVERIFY(stillOpen);
        QVERIFY2(boxes.all().contains(QStringLiteral("Za ID:")), qPrintable(boxes.all()));
        // The refused save left the stored tax as it was.
        QCOMPARE(f.scalar(QString("select DAV_ODT_OBR from REK2_ANAL where ID_REK2_ANAL = %1").arg(id)), tax);
    }

    // The found or kept record is the highlighted one: a locate, a delete, a cancelled new line.
    void theClerksPlaceIsHighlightedAndKept()
    {
        Fixture f;
        QVERIFY(f.open());
        db::Dataset& z = f.w->collectionTab().odsREK2_Zbir;
        // Locate in the analytic grid.
        db::Dataset& a = f.w->collectionTab().odsNabor;
        QVERIFY(a.recordCount() >= 2);
        // Searches from the first record for the surname shown in row 1, then expects row 1 to be
        // selected.
        const QString name = a.displayText(1, a.fieldIndex("PRIIMEK"));
        QVERIFY(toolkit::locateRecord(a, a.fieldIndex("PRIIMEK"), name, true, toolkit::LocateFrom::First));
        QCOMPARE(f.selectedRows("dbgNabor"), QList<int>{1});
        // The second summary, its first line deleted: the window stays on that summary.
        f.clickRow("dbgZbirni", 1);
        const QString key = z.asString("SFKPN");
        QCOMPARE(a.recordCount(), 2);
        f.clickRow("dbgNabor", 1);
        BoxAnswerer boxes;
        // SpeedButton4 deletes the current line, and boxes answers any confirmation. The summary
        // must stay current and selected, with one line left.
        f.child<QAbstractButton>("SpeedButton4")->click();
        QCOMPARE(z.asString("SFKPN"), key);
        QCOMPARE(f.selectedRows("dbgZbirni"), QList<int>{z.recNo()});
        QCOMPARE(a.recordCount(), 1);
        // A new line cancelled: still there.
        DialogDriver driver({[](RecordDetailsDialog& dlg) { dlg.findChild<QPushButton*>("BitBtn1")->click(); }});
        f.child<QAbstractButton>("SpeedButton3")->click();
        QTRY_COMPARE(driver.done, 1);
        QCOMPARE(z.asString("SFKPN"), key);
    }

    // "Pregled": a click on a tree node loads that return's lines.
    void treeNodeLoadsItsLines()
    {
        Fixture f;
        QVERIFY(f.open());
        BoxAnswerer boxes;
        f.child<QCheckBox>("cbXMLZaVseZbirne")->setChecked(true);
        f.child<QAbstractButton>("bXML")->click();
        QCOMPARE(f.scalar("select count(*) from REK2_ZBIR_HST"), 2.0);
        auto* tab = f.w->findChild<HistoryPage*>();
        f.child<QTabWidget>("PageControl1")->setCurrentWidget(tab);
        tab->fromDate->setDate(kDay.addDays(-1));
        tab->toDate->setDate(kDay.addDays(1));
        tab->showButton->click();
        // The second child of the first top-level node. QVERIFY fails when that node has fewer
        // children.
        QTreeWidgetItem* node = tab->returnTree->topLevelItem(0)->child(1);
        QVERIFY(node);
        QTest::mouseClick(tab->returnTree->viewport(), Qt::LeftButton, {}, tab->returnTree->visualItemRect(node).center());
        const db::Dataset& lines = tab->history().analyticList();
        QVERIFY(lines.active());
        QVERIFY(lines.recordCount() > 0);
        // The summary row that became current is the one the tree maps the clicked node's text to.
        QCOMPARE(tab->history().summaryList().recNo(), tab->history().rowOfNodeText(node->text(0)));
        tab->grab().save(QDir(shotDir()).filePath(QStringLiteral("pregled.png")));
        f.w->grab().save(QDir(shotDir()).filePath(QStringLiteral("pregled-window.png")));
    }

    // Dates typed as clerks type them after a single click, or a clear refusal.
    void typedDates_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("expected");
        // Rows with an invalid expected date must be refused and leave the field as it was.
        QTest::newRow("points") << "15.3.2024" << QDate(2024, 3, 15);
        QTest::newRow("two digits") << "01.02.2024" << QDate(2024, 2, 1);
        QTest::newRow("digits only") << "15032024" << QDate(2024, 3, 15);
        // Six digits read the last two as the year in the 2000s: "150324" gives 15 March 2024.
        QTest::newRow("short year") << "150324" << QDate(2024, 3, 15);
        QTest::newRow("no such day") << "31.11.2024" << QDate();
        QTest::newRow("no date") << "1503" << QDate();
    }
    void typedDates()
    {
        QFETCH(QString, typed);
        QFETCH(QDate, expected);
        // A bare window without a fixture. The second line edit is there only to take focus away
        // later.
        QWidget window;
        auto* field = new DateField(&window);
        auto* other = new QLineEdit(&window);
        other->move(0, 40);
        // The starting date a refused entry must leave in place.
        field->setDate(QDate(2020, 1, 1));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window must be active for the click to give the inner editor focus.
        QApplication::setActiveWindow(&window);
        // One click and no select-all, so the field itself must replace the old text with what is
        // typed. The short wait lets the focus events be handled before typing.
        QTest::mouseClick(field->findChild<QLineEdit*>(), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::qWait(20);
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        if (expected.isValid()) {
            QCOMPARE(field->date(), expected);
            QVERIFY(field->refusal().isEmpty());
        } else {
            // A refusal keeps the old date and says "ni veljaven datum". Moving focus away must
            // not commit the typed text either, and the editor shows the old date again as
            // dd.MM.yyyy.
            QCOMPARE(field->date(), QDate(2020, 1, 1));
            QVERIFY(field->refusal().contains(QStringLiteral("ni veljaven datum")));
            other->setFocus();
            QCOMPARE(field->date(), QDate(2020, 1, 1));
            QCOMPARE(field->findChild<QLineEdit*>()->text(), QStringLiteral("01.01.2020"));
        }
        // The parsing function gives the same answer as the field for every row.
        QCOMPARE(fmt::parseTypedDate(typed), expected);
    }

    // What the grids show: a rate with its decimals, no EDP number "0", titles not names.
    void gridsShowWhatAClerkReads()
    {
        Fixture f;
        QVERIFY(f.open());
        // The rate shows its decimal with a comma.
        QCOMPARE(f.gridText("dbgZbirni", 0, "STOPNJA"), QStringLiteral("27,5"));
        // The collection writes "0" for "no number yet"; the grid shows nothing.
        QVERIFY(f.scalar("select count(*) from REK2_ANAL where DURS_ID_DOK = '0'") > 0);
        QCOMPARE(f.gridText("dbgNabor", 0, "DURS_ID_DOK"), QString());
        // The column chooser offers the hidden rate by its title.
        const db::Dataset& a = f.w->collectionTab().odsNabor;
        // The hidden rate is offered by its label, not by its field name.
        QCOMPARE(a.fields().at(a.fieldIndex("STOPNJA")).label, QStringLiteral("Stopnja"));
        // The import log's time stamp reads dd.MM.yyyy HH:mm:ss whatever the language.
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("ImportLog.txt"));
        // Appends one line to a fresh log. The pattern then requires a day.month.year and
        // hour:minute:second stamp followed by " : ".
        edit::ImportService::appendLog(log, QStringLiteral("Vrstica 2: napaka"));
        QFile in(log);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QString first = QString::fromUtf8(in.readLine());
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d : ")).match(first).hasMatch(),
                 qPrintable(first));
        f.w->grab().save(QDir(shotDir()).filePath(QStringLiteral("nabor.png")));
    }

    // A wrong PostgreSQL URL: what failed in Slovenian, the server's words below.
    void wrongServerIsToldInSlovenian()
    {
        // Created before the fixture so it also answers boxes shown while the window starts.
        BoxAnswerer boxes;
        Fixture f;
        // The .invalid host name cannot resolve, and connect_timeout=2 limits the wait. open()
        // returns false because the window never got ready.
        QVERIFY(!f.open(false, QStringLiteral("postgresql://no-such-host.invalid:5432/rek2?connect_timeout=2")));
        // Waits until at least one box text arrived. The first check gives what failed in
        // Slovenian, the second the server's own answer below it.
        QTRY_VERIFY(!boxes.texts.isEmpty());
        QVERIFY2(boxes.all().contains(QStringLiteral("Strežnika baze ni mogoče najti (no-such-host.invalid:5432, baza rek2)")),
                 qPrintable(boxes.all()));
        QVERIFY2(boxes.all().contains(QStringLiteral("Odgovor strežnika:\n")), qPrintable(boxes.all()));
    }

    // The window opens maximised the first time, then where and as large as it was left.
    void windowKeepsItsPlaceAndSize()
    {
        Fixture f;
        // No collection is needed to see the first start's maximised window.
        QVERIFY(f.open(false));
        QVERIFY(f.w->isMaximized());
        f.w->grab().save(QDir(shotDir()).filePath(QStringLiteral("first-start.png")));
        // Leaves the maximised state first, so the geometry set next is the normal one that gets
        // kept.
        f.w->showNormal();
        f.w->setGeometry(40, 50, 900, 700);
        QTest::qWait(20);
        // Closing must store the place and size that the second window restores. That window is
        // built but not shown, and its size already comes from what was stored.
        f.w->close();
        MainWindow again({"rek2", f.db.name, f.db.user, f.db.password});
        QVERIFY(!again.isMaximized() && !(again.windowState() & Qt::WindowMaximized));
        QCOMPARE(again.size(), QSize(900, 700));
        QVERIFY(QFile::exists(WindowState::file()));
    }

    // At 800×600 the window shows every tab whole: it fits, no label or button is narrower
    // than its text or lies outside its tab, and each grid column is as wide as its title
    // and the values it shows.
    void windowFitsASmallScreen()
    {
        Fixture f;
        QVERIFY(f.open());
        f.w->showNormal();
        f.w->resize(800, 600);
        QTest::qWait(20);
        // The larger of the hinted and the set minimum sizes must fit in 800×600.
        const QSize least = f.w->minimumSizeHint().expandedTo(f.w->minimumSize());
        QVERIFY2(least.width() <= 800 && least.height() <= 600,
                 qPrintable(QStringLiteral("%1×%2").arg(least.width()).arg(least.height())));
        // The resize must not have been enlarged by the layout.
        QCOMPARE(f.w->size(), QSize(800, 600));
        auto* tabs = f.child<QTabWidget>("PageControl1");
        const char* shots[] = {"small-nabor.png", "small-porocila.png", "small-pregled.png", "small-parametri.png"};
        QStringList cut;
        for (int t = 0; t < tabs->count(); ++t) {
            QWidget* page = tabs->widget(t);
            // Files the collected returns before "Pregled" is shown, so its grids have rows whose
            // widths matter.
            if (auto* pregled = qobject_cast<HistoryPage*>(page)) {
                // The collected returns filed, for "Pregled" to show them.
                BoxAnswerer boxes;
                f.child<QCheckBox>("cbXMLZaVseZbirne")->setChecked(true);
                f.child<QAbstractButton>("bXML")->click();
                pregled->fromDate->setDate(kDay);
                pregled->toDate->setDate(kDay);
                pregled->showButton->click();
                QVERIFY(pregled->history().summaryList().recordCount() == 2);
            }
            tabs->setCurrentIndex(t);
            QTest::qWait(20);
            // Only visible labels and buttons are checked. Word-wrapping labels are skipped
            // because they may break a line rather than widen.
            for (QWidget* c : page->findChildren<QWidget*>()) {
                auto* label = qobject_cast<QLabel*>(c);
                if (!c->isVisible() || !(label || qobject_cast<QAbstractButton*>(c)) || (label && label->wordWrap()))
                    continue;
                const QString what = page->objectName() + u'/' + QString::fromLatin1(c->metaObject()->className()) + u' '
                    + c->objectName() + u' ' + (label ? label->text() : static_cast<QAbstractButton*>(c)->text());
                if (c->width() < c->sizeHint().width())
                    cut << what + QStringLiteral(": %1 < %2").arg(c->width()).arg(c->sizeHint().width());
                // The widget's rect in the page's coordinates. It counts as outside only while
                // part of it is actually visible.
                const QRect r(c->mapTo(page, QPoint(0, 0)), c->size());
                if (!page->rect().contains(r) && !c->visibleRegion().isEmpty())
                    cut << what + QStringLiteral(": outside the tab");
            }
            // The grid columns hold their values and the longest word of their titles.
            for (DataGrid* g : page->findChildren<DataGrid*>()) {
                const QFontMetrics values(g->font()), titles(g->titleFont());
                for (int c = 0; c < g->model()->columnCount(); ++c) {
                    // Each column needs its widest title word plus 8 px, and its widest shown
                    // value plus 4 px. A title word of 52 px needs 60 unless a value is wider.
                    int need = 0;
                    for (const QString& word : g->model()->headerData(c, Qt::Horizontal).toString().split(u' '))
                        need = std::max(need, titles.horizontalAdvance(word) + 8);
                    for (int r = 0; r < g->model()->rowCount(); ++r)
                        need = std::max(need, values.horizontalAdvance(g->model()->index(r, c).data().toString()) + 4);
                    if (g->columnWidth(c) < need)
                        cut << g->objectName() + u'/' + g->model()->headerData(c, Qt::Horizontal).toString()
                                + QStringLiteral(": %1 < %2").arg(g->columnWidth(c)).arg(need);
                }
            }
            // One picture per tab, named in the order the tabs stand.
            f.w->grab().save(QDir(shotDir()).filePath(QString::fromLatin1(shots[t])));
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
    }

    // Enter and Esc in every dialog of the program: Esc cancels and closes; Enter presses the
    // default button, except in the locate dialog, where it finds the next record. A grid
    // without a zoom of its own passes Enter to its dialog's default button.
    void everyDialogTakesEnterAndEsc_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("result");
        const int enter = Qt::Key_Return, esc = Qt::Key_Escape;
        const int ok = QDialog::Accepted, cancel = QDialog::Rejected;
        // Enter rows take each dialog's own expectation. Esc rows always expect a close with the
        // cancel result. An expected result of -1 means the result is not compared.
        const struct {
            const char* name;
            const char* cls;
            bool enterCloses;
            int enterResult;
            int escResult;
        } dialogs[] = {
            {"details", "rek2::RecordDetailsDialog", true, RecordDetailsDialog::mrOk, RecordDetailsDialog::mrCancel},
            {"kontrola", "rek2::CheckResultsDialog", true, ok, cancel},
            {"about", "rek2::AboutDialog", true, ok, cancel},
            {"import log", "rek2::ImportLogDialog", true, ok, cancel},
            {"logon", "rek2::LogonDialog", true, ok, cancel},
            {"column chooser", "rek2::toolkit::TsortSelect", true, ok, cancel},
            {"sort", "rek2::toolkit::TfSort", true, ok, cancel},
            {"locate", "rek2::toolkit::TfLocate", false, -1, cancel},
            {"chart", "rek2::toolkit::ChartDialog", false, -1, cancel},
            {"chart fields", "rek2::toolkit::ChartFieldsDialog", true, ok, cancel},
            {"print preview", "QPrintPreviewDialog", false, -1, cancel},
        };
        for (const auto& d : dialogs) {
            QTest::newRow(qPrintable(QStringLiteral("%1, Enter").arg(QLatin1String(d.name))))
                << QString::fromLatin1(d.cls) << enter << d.enterCloses << d.enterResult;
            QTest::newRow(qPrintable(QStringLiteral("%1, Esc").arg(QLatin1String(d.name))))
                << QString::fromLatin1(d.cls) << esc << true << d.escResult;
        }
    }
    void everyDialogTakesEnterAndEsc()
    {
        QFETCH(QString, dialog);
        QFETCH(int, key);
        QFETCH(bool, closes);
        QFETCH(int, result);
        Fixture f;
        QVERIFY(f.open());
        BoxAnswerer boxes;
        const QByteArray cls = dialog.toLatin1();
        KeyOutcome o;
        // Shows the summary grid's button bar, then clicks the bar button for the given command.
        const auto command = [&](toolkit::TGridButton b) {
            f.grid("dbgZbirni")->showBar();
            DataGrid::barButton(b)->click();
        };
        // These two are not opened through a window command here. They are built directly, shown
        // without a modal loop and pressed at once, and the unique_ptr deletes them afterwards.
        if (dialog == "rek2::ImportLogDialog" || dialog == "rek2::LogonDialog") {
            // Windows opened by the program's start and the import, shown as they are there.
            std::unique_ptr<QDialog> d;
            if (dialog == "rek2::ImportLogDialog") {
                auto* log = new ImportLogDialog(f.w.get());
                edit::ImportService::appendLog(f.home.filePath("ImportLog.txt"), QStringLiteral("Vrstica 2: napaka"));
                log->showLog(f.home.filePath("ImportLog.txt"));
                d.reset(log);
            } else {
                // The log-on check is replaced by one that returns an empty string for any input.
                auto* logon = new LogonDialog(f.home.filePath("zadnja.ini"), f.home.filePath("rek2.ini"), QString());
                logon->setLogonCheck([](const QString&, const QString&, const QString&) { return QString(); });
                logon->preset(f.db.name, f.db.user);
                logon->show();
                d.reset(logon);
            }
            QApplication::setActiveWindow(d.get());
            QVERIFY(QTest::qWaitForWindowActive(d.get()));
            o = pressIn(d.get(), Qt::Key(key));
        } else {
            // Waits for the dialog under test and presses the row's key. Before the key, prepare
            // selects the first entry of a y list when there is one, so OK in the chart's fields
            // can accept.
            ModalKey press(cls.constData(), Qt::Key(key), [](QDialog* d) {
                // The chart's fields with an amount chosen for y, so that OK takes them.
                if (auto* y = d->findChild<QListWidget*>("lbY"); y && y->count() > 0)
                    y->item(0)->setSelected(true);
            });
            // The chart's field chooser comes from the chart window, which then closes.
            ModalKey chartClosed(dialog == "rek2::toolkit::ChartFieldsDialog" ? "rek2::toolkit::ChartDialog" : "-", Qt::Key_Escape);
            // Each branch opens its dialog the way a clerk would. These calls block while the
            // dialog runs, and the ModalKey timers act inside that loop.
            if (dialog == "rek2::RecordDetailsDialog")
                f.clickRow("dbgNabor", 0, true);
            else if (dialog == "rek2::CheckResultsDialog")
                f.child<QAbstractButton>("bKontrola")->click();
            else if (dialog == "rek2::AboutDialog")
                QTest::keyClick(f.w.get(), Qt::Key_F1);
            else if (dialog == "rek2::toolkit::TsortSelect")
                command(toolkit::gbView);
            else if (dialog == "rek2::toolkit::TfSort")
                command(toolkit::gbSort);
            else if (dialog == "rek2::toolkit::TfLocate")
                command(toolkit::gbLocate);
            else if (dialog == "rek2::toolkit::ChartDialog")
                command(toolkit::gbGraph);
            else if (dialog == "rek2::toolkit::ChartFieldsDialog") {
                // Queued before the chart opens, so it runs inside the chart's loop and asks the
                // chart to open its field chooser.
                QTimer::singleShot(0, f.w.get(), [] {
                    if (auto* chart = qobject_cast<toolkit::ChartDialog*>(QApplication::activeModalWidget()))
                        chart->chartUserCommand(toolkit::ChartDialog::kCmdFields);
                });
                command(toolkit::gbGraph);
            } else if (dialog == "QPrintPreviewDialog")
                f.grid("dbgZbirni")->Print();
            // Waits until the key was pressed in the expected dialog. No other dialog may have
            // opened along the way.
            QTRY_VERIFY(press.outcome.pressed);
            QVERIFY2(press.opened.isEmpty(), qPrintable(press.opened.join(u' ')));
            o = press.outcome;
        }
        // Only rows with a result of 0 or more compare the result.
        QCOMPARE(o.closed, closes);
        if (result >= 0)
            QCOMPARE(o.result, result);
    }

    // Every button by Tab; "Prenos iz DOG" by Alt+P; the file lists by name; Qt in Slovenian.
    void keyboardListsAndQtTexts()
    {
        Fixture f;
        QVERIFY(f.open(false));
        QApplication::setActiveWindow(f.w.get());
        QVERIFY(QTest::qWaitForWindowActive(f.w.get()));
        // Follows the focus chain from the "od" date round to itself and collects each visible,
        // enabled widget that takes focus by Tab. The 500-step bound ends the walk if the chain
        // never returns to its start.
        QSet<QString> reached;
        QWidget* start = f.child<QWidget>("dtpDatumOd");
        QWidget* next = start;
        for (int i = 0; i < 500; ++i) {
            next = next->nextInFocusChain();
            if (next == start)
                break;
            if (!next->isVisibleTo(f.w.get()) || !next->isEnabled())
                continue;
            if (next->focusPolicy() & Qt::TabFocus)
                reached << next->objectName();
        }
        for (const char* b : {"SpeedButton2", "bNabor", "bXML", "cbXMLZaVseZbirne", "SpeedButton3", "SpeedButton4",
                              "SpeedButton5", "bImport"})
            QVERIFY2(reached.contains(QString::fromLatin1(b)), b);
        // Alt+P must reach "Prenos iz DOG" through its mnemonic. QTRY then waits for the
        // collection to load its two summaries.
        QTest::keyClick(f.w.get(), Qt::Key_P, Qt::AltModifier);
        QTRY_VERIFY(f.w->collectionTab().odsREK2_Zbir.active() && f.w->collectionTab().odsREK2_Zbir.recordCount() == 2);

        const QString xml = f.w->context().settings.xmlPath;
        // Three empty files created in an unsorted, mixed-case order. A case-insensitive sort by
        // name lists a.xml, b.xml, C.xml, while an ordinal sort would put C.xml first.
        for (const char* name : {"b.xml", "C.xml", "a.xml"}) {
            QFile file(QDir(xml).filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        f.child<QTabWidget>("PageControl1")->setCurrentIndex(1);
        auto* list = f.child<QListWidget>("lbNeposlana");
        QStringList shown;
        for (int i = 0; i < list->count(); ++i)
            shown << QFileInfo(list->item(i)->text()).fileName();
        QCOMPARE(shown, (QStringList{"a.xml", "b.xml", "C.xml"}));

        // With Qt's translations installed, the Cancel button's text, mnemonic ampersands removed,
        // must no longer be the English one.
        QVERIFY(installQtTranslations());
        QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Open);
        QVERIFY2(box.button(QDialogButtonBox::Cancel)->text().remove(u'&') != QStringLiteral("Cancel"),
                 qPrintable(box.button(QDialogButtonBox::Cancel)->text()));
    }
};

QTEST_MAIN(TestGuiClerk)
#include "tst_gui_clerk.moc"
