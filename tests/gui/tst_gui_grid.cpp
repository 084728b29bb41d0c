/*
 * Tests the DataGrid widget by driving real grids with simulated clicks, keys and wheel events and
 * then checking the widgets, the dataset, the clipboard and the settings files. GridData builds a
 * table GRID_T on a test backend and an open dataset over it. TwoGrids puts two grids and a line
 * edit in an active window, so tests can move the focus between them. The shared button bar is
 * static state of DataGrid and moves between grids, so several tests check which grid owns it.
 * Column layouts and look settings go through the GridSettings singleton, which init() points at
 * fresh files before each test so nothing carries over from one test to the next.
 */
#include "HostFixture.h"
#include "TestDatabases.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "db/Session.h"
#include "devdata/DemoData.h"
#include "gui/MainWindow.h"
#include "toolkit/grid/GridSettings.h"
#include "toolkit/grid/DataGrid.h"
#include "toolkit/grid/TfProgress.h"
#include "toolkit/grid/core/DatasetModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

using namespace rek2;
using namespace rek2::toolkit;

namespace {

// One record of GRID_T; Q_DECLARE_METATYPE below lets a QList of these be a QFETCH column in
// copyText_data.
struct Row {
    QString naziv;
    QString opis;
    double znesek;
};

// A session with the table GRID_T and a dataset over it: ID (hidden), NAZIV, OPIS, ZNESEK.
struct GridData {
    std::unique_ptr<db::Session> session;
    std::unique_ptr<db::Dataset> dataset;

    // Steps run in a fixed order: create the table, insert all rows in one transaction, then
    // declare the fields and open the dataset, so the dataset's first query already sees every
    // row.
    GridData(const QString& backend, const QList<Row>& rows)
    {
        session = testdb::open(backend, false, false);
        QSqlQuery ddl(session->database());
        // qFatal stops the whole run, since no later step can work without the table.
        if (!ddl.exec(QStringLiteral(
                "CREATE TABLE GRID_T (ID INTEGER, NAZIV VARCHAR(60), OPIS VARCHAR(200), ZNESEK DOUBLE PRECISION)")))
            qFatal("%s", qPrintable(ddl.lastError().text()));
        session->setTransaction();
        // Pre-increment gives the rows IDs 1..n, and the "order by ID" below returns them in
        // insertion order, so record 0 is the first Row passed in.
        int id = 0;
        for (const Row& r : rows)
            testdb::write(*session, QStringLiteral("INSERT INTO GRID_T (ID, NAZIV, OPIS, ZNESEK) VALUES (:ID, :N, :O, :Z)"),
                             {{QStringLiteral("ID"), ++id},
                              {QStringLiteral("N"), r.naziv},
                              {QStringLiteral("O"), r.opis},
                              {QStringLiteral("Z"), r.znesek}});
        session->commit();
        dataset = std::make_unique<db::Dataset>(*session, QStringLiteral("odsGrid"));
        dataset->setSql(QStringLiteral("select ID, NAZIV, OPIS, ZNESEK from GRID_T order by ID"));
        // ID differs from the three shown fields in its first flag (false), and the grids list
        // only NAZIV, OPIS and ZNESEK as columns.
        dataset->declareField({QStringLiteral("ID"), QStringLiteral("Id"), 5, {}, false, false, db::FieldKind::Number});
        dataset->declareField({QStringLiteral("NAZIV"), QStringLiteral("Naziv"), 20, {}, true, false, db::FieldKind::Text});
        dataset->declareField({QStringLiteral("OPIS"), QStringLiteral("Opis"), 20, {}, true, false, db::FieldKind::Text});
        // With this format, copyText expects 1234.5 to copy as "1.234,50" and 1.0 as "1,00".
        dataset->declareField({QStringLiteral("ZNESEK"), QStringLiteral("Znesek"), 12, QStringLiteral("#,##0.00"), true,
                               false, db::FieldKind::Number});
        dataset->open();
    }
};

} // namespace
// Q_DECLARE_METATYPE has to be used outside any namespace, which is why the anonymous namespace is
// closed around it and then reopened.
Q_DECLARE_METATYPE(Row)
namespace {

// For n = 3 this gives ("Prejemnik 1", "opis 1", 100), ("Prejemnik 2", "opis 2", 200) and
// ("Prejemnik 3", "opis 3", 300). An n of 0 or less gives an empty list.
QList<Row> someRows(int n)
{
    QList<Row> rows;
    for (int i = 1; i <= n; ++i)
        rows << Row{QStringLiteral("Prejemnik %1").arg(i), QStringLiteral("opis %1").arg(i), 100.0 * i};
    return rows;
}

// A window with two grids and a line edit: the places the focus can go.
struct TwoGrids {
    QWidget window;
    DataGrid* first;
    DataGrid* second;
    QLineEdit* edit;

    // When b is null, both grids show the same dataset and so share one current record.
    explicit TwoGrids(db::Dataset* a, db::Dataset* b = nullptr)
    {
        window.setObjectName(QStringLiteral("fTest"));
        auto* v = new QVBoxLayout(&window);
        edit = new QLineEdit(&window);
        first = new DataGrid(&window);
        first->setObjectName(QStringLiteral("dbgFirst"));
        second = new DataGrid(&window);
        second->setObjectName(QStringLiteral("dbgSecond"));
        v->addWidget(edit);
        v->addWidget(first);
        v->addWidget(second);
        first->setDataset(a);
        second->setDataset(b ? b : a);
        window.resize(700, 500);
        window.show();
        // Focus and hasFocus checks need an active window. If activation times out, only a warning
        // is logged and the test goes on.
        QApplication::setActiveWindow(&window);
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("window not active");
    }
};

// Returns a point 5 pixels right of the section's left edge and halfway down the header. That is
// inside the title and away from the resize handle at the section's right edge.
QPoint titlePoint(DataGrid* grid, int section = 0)
{
    QHeaderView* h = grid->horizontalHeader();
    return {h->sectionViewportPosition(section) + 5, h->viewport()->height() / 2};
}

void clickTitle(DataGrid* grid, int section = 0)
{
    QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {}, titlePoint(grid, section));
}

// A double click as the desktop delivers it: press, release, double click, release.
void doubleClick(QWidget* w, const QPoint& at)
{
    QTest::mousePress(w, Qt::LeftButton, {}, at);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
    // The button and the held buttons are both LeftButton, because the button is still down when a
    // double click arrives. The global position is derived from the widget position.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(w, &dbl);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}

// Empty unless REK2_SCREENSHOTS is set, and every grab below is skipped when it is empty.
QString shotDir()
{
    return qEnvironmentVariable("REK2_SCREENSHOTS");
}

} // namespace

// Each slot is a test. Those with a matching _data slot run once per data row, and many of them
// return early when their backend is not available.
class TestGuiGrid : public QObject {
    Q_OBJECT
private:
    // Both ini files live in this directory, which is removed together with the test object.
    QTemporaryDir m_settingsDir;

    QString userFile() const { return m_settingsDir.filePath(QStringLiteral("user.ini")); }
    QString newLookFile() const { return m_settingsDir.filePath(QStringLiteral("NEWLOOK.INI")); }

private slots:
    void initTestCase()
    {
        // Test mode sends QStandardPaths lookups to test locations instead of the user's real
        // ones.
        QStandardPaths::setTestModeEnabled(true);
        QApplication::setApplicationName(QStringLiteral("rek2"));
        GridSettings::instance().reload(userFile(), newLookFile());
    }

    // Runs before every test function and every data row. Deleting both files and reloading the
    // singleton keeps a layout saved by one test out of the next; selectedSkipsMissingFields
    // relies on user.ini not existing yet.
    void init()
    {
        QFile::remove(userFile());
        QFile::remove(newLookFile());
        GridSettings::instance().reload(userFile(), newLookFile());
    }

    // --- The bar ----------------------------------------------------------------------

    void barFollowsTitleClicksAndFocus_data() { testdb::addBackendRows(); }
    // The bar's buttons are one static list. Showing the bar reparents them into the grid that
    // owns it.
    void barFollowsTitleClicksAndFocus()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        GridData data(backend, someRows(5));
        TwoGrids w(data.dataset.get());
        const QList<TStdBtn*>& buttons = DataGrid::barButtons();
        // The default gridButtons value checked elsewhere, 2047, has eleven bits set, one for each
        // of these eleven buttons.
        QCOMPARE(buttons.size(), 11);
        QVERIFY(!w.first->isBarShown());
        // Remembered so the test can see the rows move down when the bar appears and move back
        // when it goes to the other grid.
        const int viewportTop = w.first->viewport()->geometry().top();

        // A title click enters the grid and shows the bar above the grid.
        clickTitle(w.first);
        QVERIFY(w.first->isBarShown());
        QVERIFY(w.first->hasFocus());
        QCOMPARE(DataGrid::barOwner(), w.first);
        for (TStdBtn* b : buttons) {
            QVERIFY(w.first->isAncestorOf(b));
            QVERIFY(b->isVisible());
            QCOMPARE(b->size(), QSize(18, 18));
        }
        QVERIFY(w.first->label()->isVisible());
        QVERIFY(w.first->viewport()->geometry().top() > viewportTop); // the rows moved down
        // The buttons must sit above the column titles, not over them.
        QVERIFY(buttons.first()->geometry().bottom() < w.first->horizontalHeader()->viewport()->geometry().top());
        if (!shotDir().isEmpty())
            w.window.grab().save(QDir(shotDir()).filePath(QStringLiteral("grid-bar.png")));

        // The other grid's title: one bar in the program, now over the second grid.
        clickTitle(w.second);
        QVERIFY(!w.first->isBarShown());
        QVERIFY(w.second->isBarShown());
        QCOMPARE(DataGrid::barOwner(), w.second);
        QCOMPARE(w.first->viewport()->geometry().top(), viewportTop);
        for (TStdBtn* b : buttons)
            QVERIFY(w.second->isAncestorOf(b));

        // Another title click while shown hides it.
        clickTitle(w.second);
        QVERIFY(!w.second->isBarShown());
        clickTitle(w.second);
        QVERIFY(w.second->isBarShown());

        // Leaving the grid hides the bar; the buttons belong to nobody.
        w.edit->setFocus(Qt::TabFocusReason);
        QVERIFY(w.edit->hasFocus());
        QVERIFY(!w.second->isBarShown());
        QCOMPARE(DataGrid::barOwner(), nullptr);
        for (TStdBtn* b : buttons) {
            // With no owner the buttons are unparented and hidden, so no grid's layout holds them.
            QCOMPARE(b->parentWidget(), nullptr);
            QVERIFY(!b->isVisible());
        }

        // A grid that goes while it shows the bar gives the buttons back.
        clickTitle(w.first);
        QVERIFY(w.first->isBarShown());
        // Deleting the owner while the bar shows must give the buttons back first. Otherwise, as
        // the grid's children, they would be destroyed along with it and the static list would
        // point to deleted widgets.
        delete w.first;
        QCOMPARE(DataGrid::barOwner(), nullptr);
        for (TStdBtn* b : buttons)
            QCOMPARE(b->parentWidget(), nullptr);
    }

    void gridButtonsEnableTheBar()
    {
        GridData data(QStringLiteral("sqlite"), someRows(3));
        TwoGrids w(data.dataset.get());
        QCOMPARE(w.first->gridButtons().toInt(), 2047);
        // Each without() clears one button, and the bar then shows that button disabled.
        w.first->setGridButtons(TGridButtons::all().without(gbPrint).without(gbCopyToClip));
        clickTitle(w.first);
        QVERIFY(!DataGrid::barButton(gbPrint)->isEnabled());
        QVERIFY(!DataGrid::barButton(gbCopyToClip)->isEnabled());
        QVERIFY(DataGrid::barButton(gbZoom)->isEnabled());
        QVERIFY(DataGrid::barButton(gbRefresh)->isEnabled());
        QVERIFY(DataGrid::barButton(gbTitleWordWrap)->isEnabled());
        // A command whose window is not there yet stays disabled until its handler is.
        QVERIFY(!DataGrid::barButton(gbSort)->isEnabled());
        DataGrid* sortedOn = nullptr;
        // Handlers are static and global. The reset to an empty handler below puts gbSort back to
        // disabled so later tests start from the same state.
        DataGrid::setCommandHandler(gbSort, [&](DataGrid& g) { sortedOn = &g; });
        QVERIFY(DataGrid::barButton(gbSort)->isEnabled());
        QTest::mouseClick(DataGrid::barButton(gbSort), Qt::LeftButton);
        QCOMPARE(sortedOn, w.first);
        DataGrid::setCommandHandler(gbSort, {});
        QVERIFY(!DataGrid::barButton(gbSort)->isEnabled());

        // The bar's word-wrap button: titles 45 pixels high, and back.
        const int titles = static_cast<TitleHeader*>(w.first->horizontalHeader())->titleHeight();
        QTest::mouseClick(DataGrid::barButton(gbTitleWordWrap), Qt::LeftButton);
        QVERIFY(w.first->TitleWordwrap());
        QCOMPARE(static_cast<TitleHeader*>(w.first->horizontalHeader())->titleHeight(), 45);
        QTest::mouseClick(DataGrid::barButton(gbTitleWordWrap), Qt::LeftButton);
        QCOMPARE(static_cast<TitleHeader*>(w.first->horizontalHeader())->titleHeight(), titles);

        // A print replaced by OnPrint; without gbPrint nothing happens.
        int printed = 0;
        QObject::connect(w.first, &DataGrid::OnPrint, [&] { ++printed; });
        w.first->Print();
        QCOMPARE(printed, 0);
        w.first->setGridButtons(TGridButtons::all());
        QTest::mouseClick(DataGrid::barButton(gbPrint), Qt::LeftButton);
        QCOMPARE(printed, 1);
    }

    void printOpensThePreviewWithTheLabel()
    {
        GridData data(QStringLiteral("sqlite"), someRows(3));
        TwoGrids w(data.dataset.get());
        w.first->setLabelText(QStringLiteral("Seznam prejemnikov"));
        QString seen;
        // A modal preview runs its own event loop, so mouseClick does not return until the dialog
        // closes. This 10 ms timer keeps firing inside that loop, records the dialog's
        // "objectName|windowTitle" and closes it.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (QWidget* d = QApplication::activeModalWidget()) {
                seen = d->objectName() + u'|' + d->windowTitle();
                d->close();
            }
        });
        poll.start();
        clickTitle(w.first);
        QTest::mouseClick(DataGrid::barButton(gbPrint), Qt::LeftButton);
        poll.stop();
        QCOMPARE(seen, QStringLiteral("fPrintPreview|Seznam prejemnikov"));
        QVERIFY(w.first->isBarShown()); // a dialog of the command is not leaving the grid
    }

    // --- Keys and mouse ---------------------------------------------------------------

    void enterAndDoubleClickZoom_data() { testdb::addBackendRows(); }
    // Both Return and keypad Enter have to raise zoomRequested while gbZoom is on.
    void enterAndDoubleClickZoom()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        GridData data(backend, someRows(5));
        TwoGrids w(data.dataset.get());
        DataGrid* g = w.first;
        QStringList events;
        QObject::connect(g, &QAbstractItemView::doubleClicked, [&] { events << QStringLiteral("OnDblClick"); });
        QObject::connect(g, &DataGrid::zoomRequested, [&] { events << QStringLiteral("OnZoom"); });
        g->setFocus(Qt::TabFocusReason);

        QTest::keyClick(g, Qt::Key_Return);
        QTest::keyClick(g, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(events, QStringList({QStringLiteral("OnZoom"), QStringLiteral("OnZoom")}));

        events.clear();
        // Cell (row 2, column 1). The double click also makes row 2 current, which is why recNo()
        // is 2 afterwards.
        const QRect cell = g->visualRect(g->model()->index(2, 1));
        doubleClick(g->viewport(), cell.center());
        // The order matters: the view's doubleClicked comes first, then the grid's zoom.
        QCOMPARE(events, QStringList({QStringLiteral("OnDblClick"), QStringLiteral("OnZoom")}));
        QCOMPARE(data.dataset->recNo(), 2);

        // Without gbZoom neither zooms.
        events.clear();
        g->setGridButtons(TGridButtons::all().without(gbZoom));
        QTest::keyClick(g, Qt::Key_Return);
        doubleClick(g->viewport(), cell.center());
        QCOMPARE(events, QStringList({QStringLiteral("OnDblClick")}));
    }

    void ctrlDeleteDoesNothing()
    {
        GridData data(QStringLiteral("sqlite"), someRows(4));
        TwoGrids w(data.dataset.get());
        DataGrid* g = w.first;
        g->setFocus(Qt::TabFocusReason);
        data.dataset->setRecNo(1);
        // The event is sent by hand so its accepted flag can be read afterwards. Accepted with
        // nothing changed means the grid swallowed Ctrl+Delete.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::ControlModifier);
        QApplication::sendEvent(g, &press);
        QVERIFY(press.isAccepted());
        QCOMPARE(data.dataset->recordCount(), 4);
        QCOMPARE(data.dataset->recNo(), 1);
        // The row count is checked in the table itself as well as in the dataset, so a delete that
        // reached the database would fail here.
        QSqlQuery q(data.session->database());
        QVERIFY(q.exec(QStringLiteral("select count(*) from GRID_T")) && q.next());
        QCOMPARE(q.value(0).toInt(), 4);
        // Other keys still reach the grid.
        QTest::keyClick(g, Qt::Key_Down);
        QCOMPARE(data.dataset->recNo(), 2);
    }

    void wheelMovesTheRecord()
    {
        GridData data(QStringLiteral("sqlite"), someRows(3));
        TwoGrids w(data.dataset.get());
        DataGrid* g = w.second;
        data.dataset->first();
        // Each call sends one wheel event with a vertical angle delta dy to the grid's viewport
        // and returns whether the grid accepted it. −120 is one notch down.
        auto wheel = [&](int dy) {
            QWheelEvent e(QPointF(20, 20), g->viewport()->mapToGlobal(QPointF(20, 20)), {}, QPoint(0, dy), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(g->viewport(), &e);
            return e.isAccepted();
        };
        QVERIFY(wheel(-120)); // down: next record, and the grid takes the focus
        QCOMPARE(data.dataset->recNo(), 1);
        QVERIFY(g->hasFocus());
        QVERIFY(wheel(-120));
        QCOMPARE(data.dataset->recNo(), 2);
        // With 3 records the cursor goes 0 → 1 → 2. A third notch down cannot move, so the event
        // is left unaccepted and free to go to a parent.
        QVERIFY(!wheel(-120)); // at the end: not moved, not handled
        QCOMPARE(data.dataset->recNo(), 2);
        // Two +60 halves add up to one notch up: the first does nothing, the second moves from 2
        // to 1.
        QVERIFY(wheel(60));    // half a notch waits for the other half
        QCOMPARE(data.dataset->recNo(), 2);
        QVERIFY(wheel(60));
        QCOMPARE(data.dataset->recNo(), 1);
    }

    void scrollBarSwitches()
    {
        // 60 rows are more than the window can show, so the second grid really needs its scroll
        // bar, which makes its visibility a fair comparison.
        GridData data(QStringLiteral("sqlite"), someRows(60));
        TwoGrids w(data.dataset.get());
        w.first->setShowVertscrollBar(false);
        QVERIFY(!w.first->ShowVertscrollBar());
        QCOMPARE(w.first->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(!w.first->verticalScrollBar()->isVisible());
        QVERIFY(w.second->verticalScrollBar()->isVisible());
        w.first->setShowHorzScrollBar(false);
        QCOMPARE(w.first->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    // --- Copy to the clipboard --------------------------------------------------------

    void copyText_data()
    {
        // Rows run per backend, and the backend name is prefixed so the row names stay unique.
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QList<Row>>("rows");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        for (const QString& b : testdb::backends()) {
            const QByteArray p = b.toUtf8() + ": ";
            // Text format: the label line, CR LF, each title followed by a TAB, then each record
            // on its own CR LF line. Text fields are quoted, numbers are not. An empty label still
            // leaves the empty first line.
            QTest::newRow(p + "empty dataset: label and header only")
                << b << QList<Row>{} << QStringLiteral("Seznam") << QStringLiteral("Seznam\r\nNaziv\tOpis\tZnesek\t");
            // Worked example: "A\r\nB" loses the CR and copies as "A\nB" in quotes; "x\ty \"q\""
            // loses the TAB and its quotes are doubled, giving "xy ""q""".
            QTest::newRow(p + "CR LF keeps the LF, TAB removed, quotes doubled")
                << b << QList<Row>{{QStringLiteral("A\r\nB"), QStringLiteral("x\ty \"q\""), 1234.5}} << QString()
                << QStringLiteral("\r\nNaziv\tOpis\tZnesek\t\r\n\"A\nB\"\t\"xy \"\"q\"\"\"\t1.234,50\t");
            QTest::newRow(p + "two records")
                << b << QList<Row>{{QStringLiteral("Ana"), QString(), 1.0}, {QStringLiteral("Bor"), QStringLiteral("o"), 2.0}}
                << QStringLiteral("L")
                << QStringLiteral("L\r\nNaziv\tOpis\tZnesek\t\r\n\"Ana\"\t\"\"\t1,00\t\r\n\"Bor\"\t\"o\"\t2,00\t");
        }
    }
    // Copies through the bar button, then checks that the progress window and the wait cursor are
    // gone. The current record is 0, or −1 for an empty dataset.
    void copyText()
    {
        QFETCH(QString, backend);
        QFETCH(QList<Row>, rows);
        QFETCH(QString, label);
        QFETCH(QString, expected);
        if (!testdb::requireBackend(backend))
            return;
        GridData data(backend, rows);
        TwoGrids w(data.dataset.get());
        w.first->setLabelText(label);
        clickTitle(w.first);
        QTest::mouseClick(DataGrid::barButton(gbCopyToClip), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        QVERIFY(!TfProgress::instance()->isVisible());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QCOMPARE(data.dataset->recNo(), rows.isEmpty() ? -1 : 0);
    }

    void copyFollowsTheColumnsAndCancelKeepsTheClipboard()
    {
        GridData data(QStringLiteral("sqlite"), someRows(3));
        TwoGrids w(data.dataset.get());
        // The copy follows the grid's chosen columns and their order, not the dataset's field
        // order. Section 0 of the text is the label line, so sections 1–2 are the header and the
        // first record.
        w.first->applyColumnChoice({QStringLiteral("ZNESEK"), QStringLiteral("NAZIV")});
        QVERIFY(w.first->CopyToClipboard());
        QCOMPARE(QGuiApplication::clipboard()->text().section(QStringLiteral("\r\n"), 1, 2),
                 QStringLiteral("Znesek\tNaziv\t\r\n100,00\t\"Prejemnik 1\"\t"));

        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        data.dataset->setRecNo(2);
        // The zero-delay timer fires only once the copy processes events, so the cancel arrives
        // while the copy runs. The copy then returns false, leaves the clipboard as it was, and
        // restores the cursor and the dataset's controls.
        QTimer::singleShot(0, [] { TfProgress::instance()->requestCancel(); });
        QVERIFY(!w.first->CopyToClipboard());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QVERIFY(!TfProgress::instance()->isVisible());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QVERIFY(!data.dataset->controlsDisabled());
    }

    // --- Layout and settings ----------------------------------------------------------

    void selectedSurvivesANewGrid()
    {
        GridData data(QStringLiteral("sqlite"), someRows(3));
        int widthOfNaziv = 0;
        {
            TwoGrids w(data.dataset.get());
            QCOMPARE(w.first->columnFieldNames(), QStringList({"NAZIV", "OPIS", "ZNESEK"}));
            // One column choice must emit columnsChanged exactly once.
            QSignalSpy changed(w.first, &DataGrid::columnsChanged);
            w.first->applyColumnChoice({QStringLiteral("ZNESEK"), QStringLiteral("NAZIV")});
            QCOMPARE(changed.count(), 1);
            QCOMPARE(w.first->columnFieldNames(), QStringList({"ZNESEK", "NAZIV"}));
            // The user drags the right edge of NAZIV's title 40 pixels wider.
            QHeaderView* h = w.first->horizontalHeader();
            // The last pixel of section 1, where the header starts a resize. Press there, move 40
            // pixels right with the button held, then release.
            const int edge = h->sectionViewportPosition(1) + h->sectionSize(1) - 1;
            const int y = h->viewport()->height() / 2;
            const int before = h->sectionSize(1);
            QTest::mousePress(h->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
            QMouseEvent move(QEvent::MouseMove, QPointF(edge + 40, y), h->viewport()->mapToGlobal(QPointF(edge + 40, y)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(h->viewport(), &move);
            QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, QPoint(edge + 40, y));
            QVERIFY(h->sectionSize(1) > before);
            widthOfNaziv = h->sectionSize(1);
            // Each selected() entry is "FIELD\twidth\tTitle", in column order.
            QCOMPARE(w.first->selected().size(), 2);
            QVERIFY(w.first->selected().at(1).startsWith(QStringLiteral("NAZIV\t")));
            QVERIFY(w.first->selected().at(1).endsWith(QStringLiteral("\tNaziv")));
            // The second grid over the same dataset keeps its own layout.
            QCOMPARE(w.second->columnFieldNames(), QStringList({"NAZIV", "OPIS", "ZNESEK"}));
        }
        // A new window with a grid of the same names: the layout and the width are back.
        GridSettings::instance().reload(userFile(), newLookFile());
        TwoGrids again(data.dataset.get());
        QCOMPARE(again.first->columnFieldNames(), QStringList({"ZNESEK", "NAZIV"}));
        QVERIFY(std::abs(again.first->columnWidth(1) - widthOfNaziv) <= again.first->fontMetrics().horizontalAdvance('0'));
        QCOMPARE(again.second->columnFieldNames(), QStringList({"NAZIV", "OPIS", "ZNESEK"}));
        // Re-opening the dataset keeps the layout.
        data.dataset->close();
        data.dataset->open();
        QCOMPARE(again.first->columnFieldNames(), QStringList({"ZNESEK", "NAZIV"}));
    }

    void selectedSkipsMissingFields()
    {
        GridData data(QStringLiteral("sqlite"), someRows(1));
        TwoGrids w(data.dataset.get());
        // NIMA is not a field of the dataset, so it is skipped and the other two keep their order.
        w.first->setSelected({QStringLiteral("OPIS\t10\tOpis"), QStringLiteral("NIMA\t5\tNima"),
                              QStringLiteral("NAZIV\t20\tNaziv")});
        QCOMPARE(w.first->columnFieldNames(), QStringList({"OPIS", "NAZIV"}));
        // Sizing by the grid itself stores nothing.
        w.first->setSelected({});
        QCOMPARE(w.first->columnFieldNames(), QStringList({"NAZIV", "OPIS", "ZNESEK"}));
        QVERIFY(!QFile::exists(userFile()));
    }

    // With REK2_HOME the grids' columns are kept in that folder, as the program's other files.
    void columnsAreKeptUnderTheProgramsHome()
    {
        QTemporaryDir home;
        // The environment is restored and the singleton pointed back at the temporary files before
        // QVERIFY. A failing check returns at once, and it would otherwise leave REK2_HOME set for
        // the tests that follow.
        const QByteArray before = qgetenv("REK2_HOME");
        qputenv("REK2_HOME", home.path().toUtf8());
        // Without arguments, reload() takes its files from REK2_HOME.
        GridSettings::instance().reload();
        GridSettings::instance().saveLayout(QStringLiteral("fOkno.dbgSeznam"), {QStringLiteral("NAZIV\t0\tNaziv")});
        const bool kept = QFile::exists(QDir(home.path()).filePath(QStringLiteral("user.ini")));
        if (before.isNull())
            qunsetenv("REK2_HOME");
        else
            qputenv("REK2_HOME", before);
        GridSettings::instance().reload(userFile(), newLookFile());
        QVERIFY(kept);
    }

    void settingsFromTheUserAndNewLook_data()
    {
        QTest::addColumn<QString>("newLook");
        QTest::addColumn<bool>("rowSelect");
        // A null string means no NEWLOOK.INI is written at all. Of the values tried, only an
        // upper-case F turns row selection off.
        QTest::newRow("no NEWLOOK.INI") << QString() << true;
        QTest::newRow("F switches row selection off") << QStringLiteral("[TEV]\nGridRowSelect=F\n") << false;
        QTest::newRow("lower-case f changes nothing") << QStringLiteral("[TEV]\nGridRowSelect=f\n") << true;
        QTest::newRow("T") << QStringLiteral("[TEV]\nGridRowSelect=T\n") << true;
    }
    void settingsFromTheUserAndNewLook()
    {
        QFETCH(QString, newLook);
        QFETCH(bool, rowSelect);
        QFile user(userFile());
        QVERIFY(user.open(QIODevice::WriteOnly));
        // Font settings come from the user file. The grid's font is expected to be bold and the
        // title font not, although neither key is given here.
        user.write("[TEV]\nFontName=DejaVu Sans\nFontSize=11\nTitleFontName=DejaVu Serif\nTitleFontSize=10\n");
        user.close();
        if (!newLook.isNull()) {
            QFile f(newLookFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(newLook.toUtf8());
        }
        GridSettings::instance().reload(userFile(), newLookFile());
        GridData data(QStringLiteral("sqlite"), someRows(2));
        TwoGrids w(data.dataset.get());
        QCOMPARE(w.first->rowSelect(), rowSelect);
        QCOMPARE(w.first->selectionBehavior(),
                 rowSelect ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
        // The row header shows only when row selection is off.
        QCOMPARE(w.first->verticalHeader()->isVisible(), !rowSelect);
        QCOMPARE(w.first->font().pointSize(), 11);
        QVERIFY(w.first->font().bold());
        QCOMPARE(w.first->font().family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(w.first->titleFont().pointSize(), 10);
        QVERIFY(!w.first->titleFont().bold());
    }

    void sortItemSelection()
    {
        GridData data(QStringLiteral("sqlite"), someRows(2));
        TwoGrids w(data.dataset.get());
        TSortInfo info;
        // One item without a title and one titled "Po znesku", each sorting on one column.
        info.add().columnInfoList().add(TColumnInfo(QStringLiteral("NAZIV")));
        info.add(TSortInfoItem(QStringLiteral("Po znesku"))).columnInfoList().add(TColumnInfo(QStringLiteral("ZNESEK")));
        w.first->SetSortInfo(&info);
        QCOMPARE(w.first->SortInfo().count(), 2);
        QList<const TSortInfoItem*> chosen;
        QObject::connect(w.first, &DataGrid::OnCustomSort, [&](const TSortInfoItem* i) { chosen << i; });
        // The grid keeps its own copy of the items and matches them by address. Its own item 1
        // selects index 1, while the caller's &info[0] selects nothing (−1) and OnCustomSort gets
        // nullptr.
        w.first->selectSortItem(&w.first->SortInfo()[1]);
        QCOMPARE(w.first->currentSortIndex(), 1);
        QCOMPARE(chosen.last(), &w.first->SortInfo()[1]);
        w.first->selectSortItem(&info[0]); // not one of the grid's own
        QCOMPARE(w.first->currentSortIndex(), -1);
        QCOMPARE(chosen.last(), nullptr);
        // Null clears the grid's sort items.
        w.first->SetSortInfo(nullptr);
        QVERIFY(w.first->SortInfo().isEmpty());
    }

    // --- The collection tab -----------------------------------------------------------

    void collectionTabShowsTheBar()
    {
        QTemporaryDir home;
        const testdb::Database db = testdb::create(QStringLiteral("sqlite"));
        const QDate last(2024, 6, 28);
        {
            db::Session seed;
            seed.setLogonData(db.name, db.user, db.password);
            seed.logon();
            db::Schema::create(seed, true);
            devdata::DemoData(1, last).fill(seed);
        }
        // REK2_HOME is pointed at the temporary home holding the written settings file before the
        // window is created, so the window starts from that folder.
        devdata::DemoData::writeSettingsFile(home.path());
        qputenv("REK2_HOME", home.path().toUtf8());

        MainWindow w({QStringLiteral("rek2"), db.name, db.user, db.password});
        w.resize(1100, 700);
        w.show();
        // Waits up to 10 seconds for the window to finish starting before touching its widgets.
        QTRY_VERIFY_WITH_TIMEOUT(w.isReady(), 10000);
        QApplication::setActiveWindow(&w);
        // A 20-day range ending on the last demo day, then bNabor fills the collection grids.
        // QTRY_VERIFY below waits until dbgZbirni has rows.
        w.findChild<QDateEdit*>("dtpDatumOd")->setDate(last.addDays(-20));
        w.findChild<QDateEdit*>("dtpDatumDo")->setDate(last);
        QTest::mouseClick(w.findChild<QAbstractButton*>("bNabor"), Qt::LeftButton);

        auto* zbirni = w.findChild<DataGrid*>("dbgZbirni");
        auto* nabor = w.findChild<DataGrid*>("dbgNabor");
        QVERIFY(zbirni && nabor);
        QTRY_VERIFY(zbirni->model()->rowCount() > 0);
        clickTitle(zbirni, 1);
        QVERIFY(zbirni->isBarShown());
        if (!shotDir().isEmpty())
            w.grab().save(QDir(shotDir()).filePath(QStringLiteral("collection-bar-zbirni.png")));
        // Clicking a title in the second grid moves the one bar away from dbgZbirni.
        clickTitle(nabor, 2);
        QVERIFY(nabor->isBarShown());
        QVERIFY(!zbirni->isBarShown());
        // The window's own zoom takes Enter: nothing opens.
        QTest::keyClick(nabor, Qt::Key_Return);
        QVERIFY(!QApplication::activeModalWidget());
        if (!shotDir().isEmpty()) {
            w.grab().save(QDir(shotDir()).filePath(QStringLiteral("collection-bar-nabor.png")));
            nabor->setTitleWordwrap(true);
            w.grab().save(QDir(shotDir()).filePath(QStringLiteral("collection-bar-wrap.png")));
        }
    }
};

// Creates the QApplication and runs every private slot. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestGuiGrid)
#include "tst_gui_grid.moc"
