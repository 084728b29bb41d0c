/*
 * Drives a data grid's locate dialog, named sort orders and column chooser through real widgets,
 * once per database backend where the test takes backend rows. Data fills a five-row table and
 * opens a dataset over it, and Window shows a DataGrid bound to that dataset. Each test queues its
 * checks with whenShown before the grid command that opens a modal dialog, so the checks run
 * inside the dialog's event loop. When the command returns, the test checks the dataset, the grid
 * and the messages that the grid message hook collected. initTestCase points the grid settings at
 * a temporary directory, and init empties the message list before every test function.
 */
#include "TestDatabases.h"
#include "db/Dataset.h"
#include "db/Session.h"
#include "gui/GridOrders.h"
#include "toolkit/grid/GridDialogs.h"
#include "toolkit/grid/GridSettings.h"
#include "toolkit/grid/DataGrid.h"
#include "toolkit/grid/TfLocate.h"
#include "toolkit/grid/TfSort.h"
#include "toolkit/grid/TsortSelect.h"
#include "toolkit/grid/core/DatasetModel.h"
#include "toolkit/grid/core/SortInfo.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QMenu>
#include <QContextMenuEvent>
#include <QClipboard>
#include <QSignalSpy>
#include <QGuiApplication>
#include <QDir>
#include <QtTest>

using namespace rek2;
using namespace rek2::toolkit;

namespace {

// One inserted record; its ID is not stored here but given by its position in the list.
struct Row {
    QString naziv;
    QString dvs;
    double bruto;
};

// The table SL_T and a dataset over it: ID (hidden), NAZIV, DVS, BRUTO, ordered by ID;
// the statement names the table "A", as the analytic list does.
struct Data {
    // Declared before the dataset, so the dataset, which is built over this session, is destroyed
    // first (members are destroyed in reverse order).
    std::unique_ptr<db::Session> session;
    std::unique_ptr<db::Dataset> dataset;

    // Creates SL_T, inserts the rows in one transaction, then declares the four fields and opens
    // the dataset.
    Data(const QString& backend, const QList<Row>& rows)
    {
        session = testdb::open(backend, false, false);
        QSqlQuery ddl(session->database());
        // qFatal ends the whole test run, not just this test, when the table cannot be created.
        if (!ddl.exec(QStringLiteral("CREATE TABLE SL_T (ID INTEGER, NAZIV VARCHAR(60), DVS VARCHAR(8), BRUTO DOUBLE PRECISION)")))
            qFatal("%s", qPrintable(ddl.lastError().text()));
        db::Transaction unit(*session);
        // Pre-incremented, so the first row gets ID 1; with "order by A.ID" record number r is
        // then kRows[r] until a sort is applied.
        int id = 0;
        for (const Row& r : rows)
            session->execute(QStringLiteral("INSERT INTO SL_T (ID, NAZIV, DVS, BRUTO) VALUES (:I, :N, :D, :B)"),
                             {{QStringLiteral("I"), ++id}, {QStringLiteral("N"), r.naziv}, {QStringLiteral("D"), r.dvs},
                              {QStringLiteral("B"), r.bruto}});
        unit.commit();
        dataset = std::make_unique<db::Dataset>(*session, QStringLiteral("odsSL"));
        dataset->setSql(QStringLiteral("select A.ID, A.NAZIV, A.DVS, A.BRUTO from SL_T A order by A.ID"));
        // ID is the only field declared with false in the fifth position, and the chooser tests
        // find it in the hidden list while the other three are shown.
        dataset->declareField({QStringLiteral("ID"), QStringLiteral("Id"), 5, {}, false, false, db::FieldKind::Number});
        dataset->declareField({QStringLiteral("NAZIV"), QStringLiteral("Naziv"), 20, {}, true, false, db::FieldKind::Text});
        dataset->declareField({QStringLiteral("DVS"), QStringLiteral("Davčna številka"), 10, {}, true, false, db::FieldKind::Text});
        // With this format BRUTO shows with a decimal comma, as in "900,00", which the sort tests
        // compare.
        dataset->declareField({QStringLiteral("BRUTO"), QStringLiteral("Bruto"), 12, QStringLiteral("#,##0.00"), true, false,
                               db::FieldKind::Number});
        dataset->open();
    }

    // Reads one field's display text for every record in the dataset's current order, so a test
    // can see what a re-order did; BRUTO comes back formatted.
    QStringList column(const QString& field) const
    {
        QStringList values;
        const int f = dataset->fieldIndex(field);
        for (int r = 0; r < dataset->recordCount(); ++r)
            values << dataset->displayText(r, f);
        return values;
    }
};

// Chosen so that the prefix "ab", ignoring case, matches records 1, 2 and 4 but not xab (0); only
// record 2 is exactly "ab"; and NAZIV, DVS and BRUTO each order the rows differently from ID.
const QList<Row> kRows = {
    {QStringLiteral("xab"), QStringLiteral("30000003"), 300},
    {QStringLiteral("Abc"), QStringLiteral("10000001"), 50},
    {QStringLiteral("ab"), QStringLiteral("40000004"), 900},
    {QStringLiteral("zz"), QStringLiteral("20000002"), 10},
    {QStringLiteral("abx"), QStringLiteral("50000005"), 400},
};

// A window with one enhanced grid.
struct Window {
    QWidget window;
    DataGrid* grid;

    // The object names "fSortLocate" and "dbgList" give the layout key "fSortLocate.dbgList" that
    // chooserMovesOrdersAndApplies clears and reads back.
    explicit Window(db::Dataset* ds)
    {
        window.setObjectName(QStringLiteral("fSortLocate"));
        auto* v = new QVBoxLayout(&window);
        grid = new DataGrid(&window);
        grid->setObjectName(QStringLiteral("dbgList"));
        v->addWidget(grid);
        grid->setDataset(ds);
        window.resize(600, 400);
        window.show();
        // The grid's visual rects and mouse clicks need a window that is actually exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
};

// Runs `drive` on the modal dialog once it is shown, and closes the dialog however the
// driving ends, so that a failed check never leaves the test waiting.
void whenShown(QDialog* dialog, std::function<void()> drive, bool accept = true)
{
    // The zero timer fires only once an event loop runs, which is the dialog's own modal loop once
    // the command has opened it; each call therefore covers one opening and must come before that
    // command.
    QTimer::singleShot(0, dialog, [dialog, drive = std::move(drive), accept] {
        // A failing QCOMPARE or QVERIFY returns from the lambda, and this guard's destructor still
        // accepts or rejects the dialog, so the modal loop always ends.
        struct Close {
            QDialog* d;
            bool ok;
            ~Close() { ok ? d->accept() : d->reject(); }
        } close{dialog, accept};
        drive();
    });
}

// Clicks the centre of the item's rect in viewport coordinates; the item must be scrolled into
// view for the click to hit it.
void clickItem(QListWidget* list, int row)
{
    const QRect r = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

void doubleClickItem(QListWidget* list, int row)
{
    const QPoint at = list->visualItemRect(list->item(row)).center();
    // The single click first makes the item current, so the double click that follows acts on that
    // item.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// The item texts in list order, for comparing a whole list at once.
QStringList texts(const QListWidget* list)
{
    QStringList t;
    for (int i = 0; i < list->count(); ++i)
        t << list->item(i)->text();
    return t;
}

} // namespace

class TestGuiSortLocate : public QObject {
    Q_OBJECT
private:
    // Holds user.ini and NEWLOOK.INI for the whole run; the directory goes when the test object is
    // destroyed.
    QTemporaryDir m_settingsDir;
    QStringList m_messages;

private slots:
    void initTestCase()
    {
        // Test mode makes QStandardPaths return test locations, so the run does not read or write
        // the user's own settings.
        QStandardPaths::setTestModeEnabled(true);
        QApplication::setApplicationName(QStringLiteral("rek2"));
        GridSettings::instance().reload(m_settingsDir.filePath(QStringLiteral("user.ini")),
                                        m_settingsDir.filePath(QStringLiteral("NEWLOOK.INI")));
        registerGridDialogs();
        // Captures every text passed to the grid message hook, so tests can compare the exact
        // wording, and how many there were, without a message box.
        setGridMessageHook([this](const QString& text) { m_messages << text; });
    }

    // Qt Test calls init before each test function, so every test starts with no messages.
    void init() { m_messages.clear(); }

    // --- Locate -----------------------------------------------------------------------

    void locateFirstNextExactAndTheEnd_data() { testdb::addBackendRows(); }
    void locateFirstNextExactAndTheEnd()
    {
        QFETCH(QString, backend);
        // Returns early when this backend is not usable here.
        if (!testdb::requireBackend(backend))
            return;
        Data data(backend, kRows);
        Window w(data.dataset.get());
        // The same dialog instance serves every opening, so its field, value and exact switch
        // carry over between openings and between tests.
        TfLocate* dlg = TfLocate::instance();
        db::Dataset& ds = *data.dataset;
        // The record number after each successful find, compared once the dialog has closed.
        QList<int> stops;
        whenShown(dlg, [&] {
            QCOMPARE(dlg->windowTitle(), QStringLiteral("Iskanje"));
            // Every field by its display label, the hidden Id too; nothing chosen yet.
            QStringList fields;
            for (int i = 0; i < dlg->cbFields->count(); ++i)
                fields << dlg->cbFields->itemText(i);
            QCOMPARE(fields, (QStringList{"Id", "Naziv", "Davčna številka", "Bruto"}));
            // With no field chosen, the value edit stays hidden and neither find button can be
            // used.
            QCOMPARE(dlg->cbFields->currentIndex(), -1);
            QVERIFY(dlg->edValue->isHidden());
            QVERIFY(!dlg->btnFindFirst->isEnabled());

            // Index 1 is Naziv, in the same order as the declared fields.
            dlg->cbFields->setCurrentIndex(1);
            dlg->cbExact->setChecked(false); // the dialog keeps the switch from its last search
            QVERIFY(!dlg->edValue->isHidden());
            QVERIFY(dlg->cbExact->isEnabled());
            QVERIFY(!dlg->btnFindFirst->isEnabled() && !dlg->btnFindNext->isEnabled());
            QTest::keyClicks(dlg->edValue, QStringLiteral("ab"));
            // Only a non-empty value enables both find buttons.
            QVERIFY(dlg->btnFindFirst->isEnabled() && dlg->btnFindNext->isEnabled());

            // "1": the prefix ignores case and skips xab; "..." goes on from there.
            QTest::mouseClick(dlg->btnFindFirst, Qt::LeftButton);
            stops << ds.recNo();
            QCOMPARE(ds.asString(QStringLiteral("NAZIV")), QStringLiteral("Abc"));
            QCOMPARE(w.grid->currentIndex().row(), 1);
            QTest::mouseClick(dlg->btnFindNext, Qt::LeftButton);
            stops << ds.recNo();
            QTest::mouseClick(dlg->btnFindNext, Qt::LeftButton);
            stops << ds.recNo();
            // Three finds, three matches (Abc, ab, abx, skipping zz), so no message has been shown
            // yet.
            QVERIFY(m_messages.isEmpty());
            // Past the last match: the message, and another find next finds nothing either.
            QTest::mouseClick(dlg->btnFindNext, Qt::LeftButton);
            // The trailing "..." in the message marks a prefix search; the exact search's message
            // below has none.
            QCOMPARE(m_messages, QStringList{QStringLiteral("Ne najdem \"ab...\"")});
            // The failed find next leaves the dataset at its end, so the next find next also fails
            // and adds a second message.
            QVERIFY(ds.eof());
            QTest::mouseClick(dlg->btnFindNext, Qt::LeftButton);
            QCOMPARE(m_messages.size(), 2);
            QVERIFY(dlg->isVisible()); // a failed search leaves the dialog open

            // Exact: only the record that shows exactly ab.
            m_messages.clear();
            dlg->cbExact->setChecked(true);
            QTest::mouseClick(dlg->btnFindFirst, Qt::LeftButton);
            stops << ds.recNo();
            QTest::mouseClick(dlg->btnFindNext, Qt::LeftButton);
            QCOMPARE(m_messages, QStringList{QStringLiteral("Ne najdem \"ab\"")});
        });
        // Opens the locate dialog modally; it returns only after the queued checks have run and
        // closed the dialog.
        w.grid->runCommand(gbLocate);
        // Trace: first finds Abc (1), next finds ab (2), next skips zz and finds abx (4), and the
        // exact first finds ab (2).
        QCOMPARE(stops, (QList<int>{1, 2, 4, 2}));

        // Opened again for the same list, the dialog keeps the field and the value.
        QString field, value;
        whenShown(dlg, [&] {
            field = dlg->cbFields->currentText();
            value = dlg->edValue->text();
        });
        w.grid->runCommand(gbLocate);
        QCOMPARE(field, QStringLiteral("Naziv"));
        QCOMPARE(value, QStringLiteral("ab"));
    }

    // The tools by keyboard and by a right click: Ctrl+F opens "Iskanje", whose buttons say
    // what they do and whose "V redu" finds before it closes (and stays open on a miss);
    // the grid's menu offers the bar's commands; a screen reader hears the grid's caption.
    void toolsByKeyboardAndMenu()
    {
        // Runs on SQLite only, since it checks keys, the menu and the clipboard rather than the
        // SQL.
        Data data(QStringLiteral("sqlite"), kRows);
        Window w(data.dataset.get());
        // The grid's caption also becomes its accessible name.
        w.grid->setLabelText(QStringLiteral("Seznam oseb"));
        QCOMPARE(w.grid->accessibleName(), QStringLiteral("Seznam oseb"));
        TfLocate* dlg = TfLocate::instance();
        db::Dataset& ds = *data.dataset;
        QStringList captions;
        bool keptOpenOnAMiss = false, closedOnAFind = false;
        // Passing false rejects the dialog at the end; by then a successful OK has already closed
        // it.
        whenShown(dlg, [&] {
            captions << dlg->btnFindFirst->text() << dlg->btnFindNext->text() << dlg->btnOK->text();
            // Saves a picture of the dialog in the temp directory; nothing checks it.
            dlg->grab().save(QDir::temp().filePath(QStringLiteral("rek2-iskanje.png")));
            dlg->cbFields->setCurrentIndex(1);
            dlg->cbExact->setChecked(true);
            QTest::keyClicks(dlg->edValue, QStringLiteral("nobody"));
            // No record is exactly "nobody", so OK leaves the dialog open.
            QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
            keptOpenOnAMiss = dlg->isVisible();
            dlg->edValue->clear();
            QTest::keyClicks(dlg->edValue, QStringLiteral("zz"));
            // zz is record 3, so this OK finds it and closes the dialog.
            QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
            closedOnAFind = !dlg->isVisible();
        }, false);
        w.grid->setFocus();
        // The shortcut works only while the grid has focus; keyClick returns once the dialog has
        // closed.
        QTest::keyClick(w.grid, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(captions, (QStringList{"Od začetka", "Naprej", "V redu"}));
        QVERIFY(keptOpenOnAMiss);
        QVERIFY(closedOnAFind);
        QCOMPARE(ds.asString(QStringLiteral("NAZIV")), QStringLiteral("zz"));
        QCOMPARE(w.grid->currentIndex().row(), 3);

        // The menu of a right click: the bar's commands by name, the keys beside them.
        QStringList entries;
        // Fires inside the context menu's own event loop; if no popup is active the list stays
        // empty, and the checks below print it.
        QTimer::singleShot(0, w.grid, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* a : menu->actions())
                entries << a->text() + (a->shortcut().isEmpty() ? QString() : u'|' + a->shortcut().toString());
            menu->grab().save(QDir::temp().filePath(QStringLiteral("rek2-grid-menu.png")));
            menu->close();
        });
        // A point inside the first cell, in viewport coordinates, with its global position for the
        // event.
        const QPoint at = w.grid->visualRect(w.grid->model()->index(0, 0)).center();
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, w.grid->viewport()->mapToGlobal(at));
        // sendEvent delivers the event at once, and the menu it opens blocks until the timer above
        // closes it.
        QApplication::sendEvent(w.grid->viewport(), &menuEvent);
        QVERIFY2(entries.contains(QStringLiteral("Iskanje|Ctrl+F")), qPrintable(entries.join(u',')));
        QVERIFY2(entries.contains(QStringLiteral("Tiskanje|Ctrl+P")), qPrintable(entries.join(u',')));
        QVERIFY2(entries.contains(QStringLiteral("Kopiraj v odložišče|Ctrl+C")), qPrintable(entries.join(u',')));
        QVERIFY2(entries.contains(QStringLiteral("Razvrščanje")), qPrintable(entries.join(u',')));

        // Ctrl+C copies the list, as the bar's button does, and says so.
        QSignalSpy done(w.grid, &DataGrid::commandDone);
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(w.grid, Qt::Key_C, Qt::ControlModifier);
        // "Abc" is a NAZIV value, so the copied text holds the list's data.
        QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("Abc")));
        QCOMPARE(done.size(), 1);
        // Every button on the bar has an accessible name a screen reader can announce.
        for (TStdBtn* b : DataGrid::barButtons())
            QVERIFY(!b->accessibleName().isEmpty());
    }

    // --- Sort -------------------------------------------------------------------------

    void sortClickReordersAtOnce_data() { testdb::addBackendRows(); }
    void sortClickReordersAtOnce()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        Data data(backend, kRows);
        Window w(data.dataset.get());
        TfSort* dlg = TfSort::instance();

        // Without named orders the dialog is empty.
        int entries = -1;
        // With no named orders set, the sort dialog opens with an empty list.
        whenShown(dlg, [&] { entries = dlg->lbInx->count(); });
        w.grid->runCommand(gbSort);
        QCOMPARE(entries, 0);

        // Two named orders: by NAZIV, and by BRUTO with the extra arguments; the statement check
        // below shows they give a descending order qualified by the table name A.
        TSortInfo orders;
        orders.add(TSortInfoItem(QStringLiteral("Po nazivu"))).columnInfoList().add(TColumnInfo(QStringLiteral("NAZIV")));
        orders.add(TSortInfoItem(QStringLiteral("Po bruto znesku"))).columnInfoList().add(TColumnInfo(QStringLiteral("BRUTO"), true, QStringLiteral("A")));
        w.grid->SetSortInfo(&orders);
        // The grid only signals which order was chosen; this handler applies it to the dataset and
        // ignores a null item.
        QObject::connect(w.grid, &DataGrid::OnCustomSort, w.grid, [&](const TSortInfoItem* item) {
            if (item)
                applySortOrder(*data.dataset, *item);
        });
        QStringList shownOrders;
        QStringList afterClick;
        whenShown(dlg, [&] {
            QCOMPARE(dlg->windowTitle(), QStringLiteral("Razvrščanje"));
            shownOrders = texts(dlg->lbInx);
            // values() gives one identifier per order, by its index.
            QCOMPARE(dlg->values(), (QStringList{"SortInfoItem:0", "SortInfoItem:1"}));
            // Trace for BRUTO descending: ab 900, abx 400, xab 300, Abc 50, zz 10, which is the
            // NAZIV column compared below.
            clickItem(dlg->lbInx, 1);
            // The click applies the order while the dialog is still open.
            afterClick = data.column(QStringLiteral("NAZIV"));
        });
        w.grid->runCommand(gbSort);
        QCOMPARE(shownOrders, (QStringList{"Po nazivu", "Po bruto znesku"}));
        QCOMPARE(afterClick, (QStringList{"ab", "abx", "xab", "Abc", "zz"}));
        QCOMPARE(w.grid->currentSortIndex(), 1);
        QVERIFY(data.dataset->sql().endsWith(QStringLiteral("ORDER BY A.BRUTO DESC")));

        // The dialog shows the order in force when it opens again.
        int current = -1;
        // On its next opening the dialog selects the order in force, index 1.
        whenShown(dlg, [&] { current = dlg->lbInx->currentRow(); });
        w.grid->runCommand(gbSort);
        QCOMPARE(current, 1);
    }

    // The collection tab's orders: chosen in the dialog, the list is read again in that order
    // without being refreshed (a refreshed analytic list rebuilds the summaries).
    void windowOrdersReadTheListAgain_data() { testdb::addBackendRows(); }
    void windowOrdersReadTheListAgain()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        Data data(backend, kRows);
        Window w(data.dataset.get());
        // The summary grid is passed to installCollectionOrders together with the list grid, which
        // receives the four orders listed in the dialog.
        DataGrid summary;
        installCollectionOrders(&summary, w.grid);
        w.grid->Loaded();
        int refreshed = 0;
        // Counts refreshes of the dataset, which the re-orders must not cause.
        QObject::connect(data.dataset.get(), &db::Dataset::afterRefresh, w.grid, [&] { ++refreshed; });
        // Record 3 is zz; the re-orders must keep it current.
        data.dataset->setRecNo(3); // zz
        TfSort* dlg = TfSort::instance();
        QStringList names, taxNumbers, gross;
        whenShown(dlg, [&] {
            QCOMPARE(texts(dlg->lbInx), (QStringList{"Po imenu in priimku", "Po davčni številki",
                                                     "Po bruto znesku (najprej največji)", "Po datumu izplačila"}));
            clickItem(dlg->lbInx, 0);
            // Only the size and the last name are checked: zz sorts last whether or not the
            // comparison ignores case.
            names = data.column(QStringLiteral("NAZIV"));
            clickItem(dlg->lbInx, 1);
            taxNumbers = data.column(QStringLiteral("DVS"));
            clickItem(dlg->lbInx, 2);
            gross = data.column(QStringLiteral("BRUTO"));
        });
        w.grid->runCommand(gbSort);
        QCOMPARE(names.size(), 5);
        QCOMPARE(names.last(), QStringLiteral("zz"));
        // The DVS values run from 10000001 to 50000005 in ascending order.
        QCOMPARE(taxNumbers, (QStringList{"10000001", "20000002", "30000003", "40000004", "50000005"}));
        // Largest first: 900 shows as "900,00" and 10 as "10,00", in the declared format.
        QCOMPARE(gross.first(), QStringLiteral("900,00"));
        QCOMPARE(gross.last(), QStringLiteral("10,00"));
        QCOMPARE(refreshed, 0);
        // The record stays current through the re-orders.
        QCOMPARE(data.dataset->asString(QStringLiteral("NAZIV")), QStringLiteral("zz"));
    }

    // --- Column chooser ---------------------------------------------------------------

    void chooserHidesEveryColumn_data() { testdb::addBackendRows(); }
    void chooserHidesEveryColumn()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        Data data(backend, kRows);
        Window w(data.dataset.get());
        // A single chooser instance, listing shown columns in grid order and hidden ones
        // separately.
        TsortSelect* dlg = TsortSelect::instance();
        bool columnsChanged = false;
        QObject::connect(w.grid, &DataGrid::columnsChanged, w.grid, [&] { columnsChanged = true; });
        whenShown(dlg, [&] {
            QCOMPARE(texts(dlg->lbOn), (QStringList{"Naziv", "Davčna številka", "Bruto"}));
            QCOMPARE(texts(dlg->lbOff), QStringList{"Id"});
            // The first shown column is current, and its label and declared width (20) fill the
            // edits.
            QCOMPARE(dlg->lbOn->currentRow(), 0);
            QCOMPARE(dlg->edDisplayLabel->text(), QStringLiteral("Naziv"));
            QCOMPARE(dlg->edWidth->text(), QStringLiteral("20"));
            // Each click hides the current shown column; three clicks hide all three.
            for (int i = 0; i < 3; ++i)
                QTest::mouseClick(dlg->btnRight, Qt::LeftButton);
            QCOMPARE(dlg->lbOn->count(), 0);
            // The hidden list stays in alphabetical order; its first entry is selected.
            QCOMPARE(texts(dlg->lbOff), (QStringList{"Bruto", "Davčna številka", "Id", "Naziv"}));
            QCOMPARE(dlg->lbOff->currentRow(), 0);
            // With nothing shown, every button that acts on a shown column is disabled, leaving
            // only the two that show hidden ones.
            for (QPushButton* b : {dlg->btnUp, dlg->btnDown, dlg->btnRight, dlg->btnAllRight, dlg->btnDisplayLabel})
                QVERIFY(!b->isEnabled());
            QVERIFY(dlg->btnLeft->isEnabled() && dlg->btnAllLeft->isEnabled());
        });
        // Accepting applies the empty column list, which the grid reports through columnsChanged.
        w.grid->runCommand(gbView);
        QVERIFY(columnsChanged);
        QCOMPARE(w.grid->model()->columnCount(), 0);
        QVERIFY(w.grid->columnFieldNames().isEmpty());
        QVERIFY(w.grid->selected().isEmpty());
    }

    void chooserMovesOrdersAndApplies_data() { testdb::addBackendRows(); }
    void chooserMovesOrdersAndApplies()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        Data data(backend, kRows);
        // Built from the window and grid object names; clearing it here and at the end makes every
        // run start from the declared columns.
        const QString key = QStringLiteral("fSortLocate.dbgList");
        GridSettings::instance().saveLayout(key, {});
        TsortSelect* dlg = TsortSelect::instance();
        {
            // The block ends this grid, whose layout is stored then and read back by the window
            // made after it.
            Window w(data.dataset.get());
            // Cancel leaves everything as it was.
            whenShown(dlg, [&] { QTest::mouseClick(dlg->btnAllRight, Qt::LeftButton); }, false);
            w.grid->runCommand(gbView);
            QCOMPARE(w.grid->columnFieldNames(), (QStringList{"NAZIV", "DVS", "BRUTO"}));

            whenShown(dlg, [&] {
                QTest::mouseClick(dlg->btnAllLeft, Qt::LeftButton);
                // Showing all appends Id, the one hidden column, at the end of the shown list.
                QCOMPARE(texts(dlg->lbOn), (QStringList{"Naziv", "Davčna številka", "Bruto", "Id"}));
                // Up and down repeat while held: a step at once, the next after 500 ms, then every 100 ms.
                for (QPushButton* b : {dlg->btnUp, dlg->btnDown}) {
                    QVERIFY(b->autoRepeat());
                    QCOMPARE(b->autoRepeatDelay(), 500);
                    QCOMPARE(b->autoRepeatInterval(), 100);
                }
                clickItem(dlg->lbOn, 2); // Bruto
                // Pressing alone moves Bruto up at once (row 2 to row 1); the release adds no
                // further step.
                QTest::mousePress(dlg->btnUp, Qt::LeftButton);
                QCOMPARE(dlg->lbOn->currentRow(), 1);
                QTest::mouseRelease(dlg->btnUp, Qt::LeftButton);
                QCOMPARE(texts(dlg->lbOn), (QStringList{"Naziv", "Bruto", "Davčna številka", "Id"}));
                QTest::mouseClick(dlg->btnUp, Qt::LeftButton);
                // Bruto is already first, so this click changes nothing and the current row stays
                // 0.
                QTest::mouseClick(dlg->btnUp, Qt::LeftButton); // already first: stays
                QCOMPARE(texts(dlg->lbOn), (QStringList{"Bruto", "Naziv", "Davčna številka", "Id"}));
                QCOMPARE(dlg->lbOn->currentRow(), 0);
                QTest::mouseClick(dlg->btnDown, Qt::LeftButton);
                QCOMPARE(texts(dlg->lbOn), (QStringList{"Naziv", "Bruto", "Davčna številka", "Id"}));
                // Double clicks: Id to hidden, and back to the end of the shown list.
                doubleClickItem(dlg->lbOn, 3);
                QCOMPARE(texts(dlg->lbOff), QStringList{"Id"});
                QCOMPARE(dlg->lbOn->currentRow(), 2); // the previous one, Id was the last
                doubleClickItem(dlg->lbOff, 0);
                QCOMPARE(texts(dlg->lbOn).last(), QStringLiteral("Id"));
                // Id is hidden again, leaving Naziv, Bruto, Davčna številka as the final shown
                // order.
                doubleClickItem(dlg->lbOn, 3);
                // Apply: label and width; a width that is no number keeps the width.
                clickItem(dlg->lbOn, 0);
                dlg->edDisplayLabel->setText(QStringLiteral("Prejemnik"));
                dlg->edWidth->setText(QStringLiteral("x1"));
                // "x1" is no integer, so the apply reports failure and the message; the label is
                // still applied while the width stays 20.
                QVERIFY(!dlg->applyLabelAndWidth());
                QCOMPARE(m_messages, QStringList{QStringLiteral("'x1' is not a valid integer value")});
                QCOMPARE(dlg->lbOn->item(0)->text(), QStringLiteral("Prejemnik"));
                QCOMPARE(dlg->shownEntries().first().width, 20);
                dlg->edWidth->setText(QStringLiteral("30"));
                QTest::mouseClick(dlg->btnDisplayLabel, Qt::LeftButton);
                QCOMPARE(dlg->shownEntries().first().width, 30);
                // The width edit takes at most three characters, so widths up to 999.
                QCOMPARE(dlg->edWidth->maxLength(), 3);
            });
            w.grid->runCommand(gbView);
            QCOMPARE(w.grid->columnFieldNames(), (QStringList{"NAZIV", "BRUTO", "DVS"}));
            QCOMPARE(w.grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Prejemnik"));
            // Each selected() entry is the field name, width and label separated by tabs, one per
            // shown column.
            QCOMPARE(w.grid->selected().first(), QStringLiteral("NAZIV\t30\tPrejemnik"));
            QCOMPARE(w.grid->selected().size(), 3);
        }
        // The grid is gone (its layout stored); a new one in the same place shows the same.
        Window again(data.dataset.get());
        QCOMPARE(again.grid->columnFieldNames(), (QStringList{"NAZIV", "BRUTO", "DVS"}));
        // Only the name and width are compared for the grid rebuilt from the stored layout.
        QCOMPARE(again.grid->selected().first().section(u'\t', 0, 1), QStringLiteral("NAZIV\t30"));
        // Clears the stored layout again so later runs start from the declared columns.
        GridSettings::instance().saveLayout(key, {});
    }
};

QTEST_MAIN(TestGuiSortLocate)
#include "tst_gui_sortlocate.moc"
