/*
 * Tests the REK-2 main window and the dataset grid toolkit with Qt Test. Each window test builds a
 * WindowFixture, which makes a temporary program folder, a database with the schema and two
 * settings rows, and a REK2_HOME variable pointing at the folder. It then constructs MainWindow
 * from command-line style arguments and waits in showAndWait until start-up logon is done. A
 * BoxCatcher made before the window answers any modal message box and records it, so tests run
 * unattended and can assert on what was shown. The later tests drive db::Dataset, DatasetModel and
 * DatasetGrid directly on the fixture's seed session.
 */
#include "TestDatabases.h"
#include "db/Query.h"
#include "gui/GuiMessages.h"
#include "context/RekContext.h"
#include "gui/MainWindow.h"
#include "base/Version.h"
#include "tab/CollectionTab.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "toolkit/grid/DatasetGrid.h"
#include "toolkit/grid/core/DatasetModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace rek2;
using toolkit::DatasetGrid;
using toolkit::DatasetModel;

namespace {

// One message box as BoxCatcher::poll saw it, with button captions in the order the box lists
// them.
struct ShownBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QStringList buttons;
};

// Answers every modal message box that comes up while it lives, pressing the button with
// the text `answer` (or the first one) and keeping what the box showed.
class BoxCatcher : public QObject {
public:
    // Polling works because a modal box runs a nested event loop in which timer events are still
    // delivered, so poll runs while the code under test is blocked inside the box. When no button
    // text equals the answer, the first button is pressed.
    explicit BoxCatcher(QString answer = {})
        : m_answer(std::move(answer))
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, &BoxCatcher::poll);
        m_timer.start();
    }
    // Filled in the order the boxes appeared; tests assert isEmpty() to prove that no box came up
    // at all.
    QList<ShownBox> boxes;

private:
    void poll()
    {
        // Other modal dialogs cast to null and are ignored, and a box that exists but is not yet
        // visible is left for a later tick.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        ShownBox shown{box->windowTitle(), box->text(), box->icon(), {}};
        QAbstractButton* press = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            shown.buttons << b->text();
            // If several buttons carry the answer text, the last one found is the one pressed.
            if (b->text() == m_answer)
                press = b;
        }
        boxes << shown;
        // value(0) yields nullptr on an empty list, so a box without buttons falls through to
        // reject().
        if (!press)
            press = box->buttons().value(0);
        if (press)
            press->click();
        else
            box->reject();
    }
    // A member, so the timer stops when the catcher is destroyed; the catcher's scope therefore
    // limits which boxes get answered, as deleteButtonAsksFirst relies on.
    QTimer m_timer;
    QString m_answer;
};

// A database with the working and host tables and a program folder with rek2.ini; the
// window finds the folder through REK2_HOME.
struct WindowFixture {
    // Deleted with the fixture; it is the folder REK2_HOME points at, and the place where rek2.ini
    // is written.
    QTemporaryDir home;
    testdb::Database db;
    // A session of the test's own, used to seed and inspect rows independently of the window's
    // session; it is created in the body because it needs db to be initialised first.
    std::unique_ptr<db::Session> seed;

    // withIni=false leaves the folder without rek2.ini for the "settings file missing" case;
    // backend selects which test database testdb::create makes.
    explicit WindowFixture(bool withIni = true, const QString& backend = QStringLiteral("sqlite"))
        : db(testdb::create(backend))
    {
        seed = std::make_unique<db::Session>();
        seed->setLogonData(db.name, db.user, db.password);
        seed->logon();
        db::Schema::create(*seed, true);
        // windowAtStart reads this NZV value back as settings.nazivIzp.
        testdb::write(*seed, "INSERT INTO REK2_SIF (SSF, SIF, KRT, NZV, AKT) VALUES ('NAZIV_IZP', 'S', NULL, 'Izplačevalec d.d.', 'D')");
        testdb::write(*seed, "INSERT INTO REK2_SIF (SSF, SIF, KRT, NZV, AKT) VALUES ('TIPBAZE', 'S', 'ORACLE', NULL, 'D')");
        if (withIni) {
            // windowAtStart expects the XMLPath=\XML value to come out as an xmlPath ending in
            // "XML/".
            QFile ini(home.filePath(QStringLiteral("rek2.ini")));
            if (ini.open(QIODevice::WriteOnly))
                ini.write(QStringLiteral("[Splošno]\nXMLPath=\\XML\nXMLArhiv=\\Arhiv\nDebug=0\n").toUtf8());
        }
        // The variable is process-wide and each fixture overwrites it, so a window must be
        // constructed after its own fixture.
        qputenv("REK2_HOME", home.path().toUtf8());
    }
    // Program name, database, user and password, in that order; an empty database argument means
    // the fixture's own, while startupMessages passes an unknown name or a missing file path.
    QStringList arguments(const QString& database = {}) const
    {
        return {QStringLiteral("rek2"), database.isEmpty() ? db.name : database, db.user, db.password};
    }
    // SFKPN is fixed at 0 and SIF_VRSTE_DOH at '1'; an empty edp is bound as a null QVariant so
    // DURS_ID_DOK is NULL, which the delete-button tests use to tell a deletable summary from one
    // with a document id.
    void addSummary(int id, const QString& sfvp, const QString& edp = {}, double neto = 0)
    {
        testdb::write(*seed, "INSERT INTO REK2_ZBIR (ID_REK2_ZBIR, SFVP, SFKPN, DURS_ID_DOK, SIF_VRSTE_DOH, NETO) "
                      "VALUES (:ID, :SFVP, 0, :EDP, '1', :NETO)",
                      {{"ID", id}, {"SFVP", sfvp}, {"EDP", edp.isEmpty() ? QVariant() : QVariant(edp)}, {"NETO", neto}});
    }
};

// Shows the window and waits for logOnAndStart to finish or to close it.
bool showAndWait(MainWindow& w)
{
    // Showing the window starts the logon; the loop returns when the window is ready, when it has
    // closed itself, or after 5000 ms, and only the first counts as success.
    w.show();
    QElapsedTimer t;
    t.start();
    while (!w.isReady() && w.isVisible() && t.elapsed() < 5000)
        QTest::qWait(10);
    return w.isReady();
}

// Looks a widget up by objectName; returns nullptr if none matches, so tests QVERIFY the pointer
// before relying on it where that matters.
template <typename T>
T* child(QWidget& w, const char* name)
{
    return w.findChild<T*>(QString::fromLatin1(name));
}

// A small summary dataset over REK2_ZBIR: three shown columns, one hidden.
void declareSummaryFields(db::Dataset& ds)
{
    // ORDER BY ID_REK2_ZBIR keeps rows in id order, which every column() and row-to-id assertion
    // below depends on.
    ds.setSql(QStringLiteral("select Z.*, Z.ROWID FROM REK2_ZBIR Z ORDER BY ID_REK2_ZBIR"));
    ds.setUpdateTable(QStringLiteral("REK2_ZBIR"));
    // The third value, 5, is what displayChars(0) later reports; the fifth is visibility, since
    // SFKPN with false gets no column (columnOfField returns -1) and headers lists only the other
    // three.
    ds.declareField({QStringLiteral("ID_REK2_ZBIR"), QStringLiteral("ID zbirne"), 5, {}, true, false, db::FieldKind::Number});
    ds.declareField({QStringLiteral("SFKPN"), QStringLiteral("Šifra kupona"), 0, {}, false, false, db::FieldKind::Number});
    ds.declareField({QStringLiteral("SFVP"), QStringLiteral("VP"), 0, {}, true, false, db::FieldKind::Text, 20});
    // With this mask, 1234.5 is shown as "1.234,50" and -3 as "-3,00" in modelShowsVisibleFields.
    ds.declareField({QStringLiteral("NETO"), QStringLiteral("Neto izplačilo"), 0, QStringLiteral("#,##0.00"), true,
                     false, db::FieldKind::Number});
}

// Display-role header captions for every column, left to right.
QStringList headers(const QAbstractItemModel& m)
{
    QStringList h;
    for (int c = 0; c < m.columnCount(); ++c)
        h << m.headerData(c, Qt::Horizontal).toString();
    return h;
}

// Display-role text of column c for each row, top to bottom.
QStringList column(const QAbstractItemModel& m, int c)
{
    QStringList v;
    for (int r = 0; r < m.rowCount(); ++r)
        v << m.index(r, c).data().toString();
    return v;
}

} // namespace

// Qt Test calls initTestCase before any test function, even though it is declared after the first
// one.
class TestGuiWindow : public QObject {
    Q_OBJECT
private slots:
    // Enter on a box that asks whether to go on answers its second button ("Preklic"); the
    // first is taken only by a click (or its mnemonic).
    void enterOnAQuestionKeepsThingsAsTheyAre()
    {
        // opozorilo returns the 1-based position of the pressed button: 1 for the first, 2 for the
        // second.
        GuiMessages messages(nullptr);
        // The key is sent 50 ms later, by which time opozorilo's box is open and the timer fires
        // inside its nested loop.
        const auto press = [](int key) {
            QTimer::singleShot(50, [key] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                    QTest::keyClick(box, Qt::Key(key));
            });
        };
        press(Qt::Key_Return);
        QCOMPARE(messages.opozorilo("Ali naj bodo zapisani kljub napakam?", "V redu", "Preklic"), 2);
        // Escape also yields 2, the same result as Return.
        press(Qt::Key_Escape);
        QCOMPARE(messages.opozorilo("Prosim potrdi brisanje?", "V redu", "Preklic"), 2);
        // Only pressing the first button by its text gives 1.
        QTimer::singleShot(50, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == "V redu")
                        b->click();
        });
        QCOMPARE(messages.opozorilo("Prosim potrdi brisanje?", "V redu", "Preklic"), 1);
    }

    // Sets the application name before any window is built.
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("rek2")); }

    void windowAtStart()
    {
        WindowFixture f;
        BoxCatcher boxes;
        MainWindow w(f.arguments());
        QVERIFY(showAndWait(w));
        // On failure this prints the first box's text; value(0) returns an empty ShownBox when the
        // list is empty.
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));

        QCOMPARE(w.windowTitle(), Version::caption());
        QVERIFY(w.windowTitle().startsWith(QStringLiteral("Dnevno poročanje obrazca REK-2 v")));
        // The first start opens maximised; later starts where the user left the window.
        QVERIFY(w.isMaximized());

        auto* pages = child<QTabWidget>(w, "PageControl1");
        QVERIFY(pages);
        QStringList captions, names;
        for (int i = 0; i < pages->count(); ++i) {
            captions << pages->tabText(i);
            names << pages->widget(i)->objectName();
        }
        // Tab captions and object names are checked in order; index 0 must be current and the tab
        // widget enabled.
        QCOMPARE(captions, (QStringList{"Nabor", "Poročila", "Pregled", "Parametri"}));
        QCOMPARE(names, (QStringList{"tsNabor", "tsPorocila", "tsPregled", "tsParams"}));
        QCOMPARE(pages->currentIndex(), 0);
        QVERIFY(pages->isEnabled());

        // Panel6 is a direct child of the window, not of a tab, so it can be shown over the tabs
        // by showMsgDlg; at start it is hidden.
        auto* panel = child<QLabel>(w, "Panel6");
        QVERIFY(panel);
        QVERIFY(!panel->isVisible());
        QCOMPARE(panel->text(), QStringLiteral("REK2 poročanje"));
        QCOMPARE(panel->size(), QSize(185, 41));
        QCOMPARE(panel->parentWidget(), &w);

        // Both period dates start at yesterday, and the collection tab holds the same values as
        // the editors.
        const QDate yesterday = QDate::currentDate().addDays(-1);
        for (const char* name : {"dtpDatumOd", "dtpDatumDo"}) {
            auto* d = child<QDateEdit>(w, name);
            QVERIFY(d);
            QCOMPARE(d->date(), yesterday);
            QCOMPARE(d->displayFormat(), QStringLiteral("dd.MM.yyyy"));
            QVERIFY(d->calendarPopup());
        }
        QCOMPARE(w.collectionTab().datumOd, yesterday);
        QCOMPARE(w.collectionTab().datumDo, yesterday);
        // The review period starts 31 days back.
        QCOMPARE(child<QDateEdit>(w, "dtpPregledOd")->date(), QDate::currentDate().addDays(-31));
        // Captions as shown: the mnemonic marker ("&Prenos iz DOG": Alt+P) is no part of the text.

        QCOMPARE(child<QToolButton>(w, "bNabor")->text().remove(u'&'), QStringLiteral("Prenos iz DOG"));
        QCOMPARE(child<QToolButton>(w, "SpeedButton2")->text().remove(u'&'), QStringLiteral("?"));
        // Delete starts disabled; it is enabled only while the summary grid has focus on a row
        // without a document id.
        auto* del = child<QToolButton>(w, "SpeedButton6");
        QCOMPARE(del->toolTip(), QStringLiteral("Brisanje zbirne in analitike"));
        QVERIFY(!del->isEnabled());
        QCOMPARE(child<QPushButton>(w, "bXML")->text().remove(u'&'), QStringLiteral("XML"));
        auto* all = child<QCheckBox>(w, "cbXMLZaVseZbirne");
        QCOMPARE(all->text().remove(u'&'), QStringLiteral("za vse zbirne"));
        QVERIFY(!all->isChecked());
        QVERIFY(child<DatasetGrid>(w, "dbgZbirni"));
        QVERIFY(child<DatasetGrid>(w, "dbgNabor"));
        QCOMPARE(child<QPushButton>(w, "bRefreshNeposlana")->text().remove(u'&'), QStringLiteral("Osveži"));
        QCOMPARE(child<QPushButton>(w, "bRefreshPoslana")->text().remove(u'&'), QStringLiteral("Osveži"));
        QCOMPARE(child<QPushButton>(w, "bSend")->text().remove(u'&'), QStringLiteral("Pošiljanje"));
        QVERIFY(child<QListWidget>(w, "lbNeposlana"));
        QVERIFY(child<QListWidget>(w, "lbPoslana"));

        // Start-up read both the settings file and the settings rows.
        QCOMPARE(w.context().settings.nazivIzp, QStringLiteral("Izplačevalec d.d."));
        // Start-up has read rek2.ini, the settings rows and logged on.
        QVERIFY(w.context().settings.xmlPath.endsWith(QStringLiteral("XML/")));
        QVERIFY(w.context().session.connected());
        QVERIFY(!w.collectionTab().copyShown);
    }

    // Saves two PNGs into the temp folder, overwriting earlier ones; it checks only that saving
    // worked and that no box appeared.
    void screenshot()
    {
        WindowFixture f;
        f.addSummary(1, "VP1", {}, 1234.5);
        f.addSummary(2, "VP2", "EDP-7", 10);
        BoxCatcher boxes;
        MainWindow w(f.arguments());
        QVERIFY(showAndWait(w));
        w.collectionTab().refreshSummary({1, 2});
        // The panel is shown for the first grab and hidden again before the second, which shows
        // tab 1 ("Poročila").
        w.context().showMsgDlg(true, QStringLiteral("Nabor podatkov...."));
        const QString path = QDir::temp().filePath(QStringLiteral("rek2_gui_window.png"));
        QVERIFY(w.grab().save(path));
        w.context().showMsgDlg(false, QString());
        child<QTabWidget>(w, "PageControl1")->setCurrentIndex(1);
        QVERIFY(w.grab().save(QDir::temp().filePath(QStringLiteral("rek2_gui_porocila.png"))));
        QVERIFY(boxes.boxes.isEmpty());
    }

    void statusPanelCoversTheTabs()
    {
        WindowFixture f;
        BoxCatcher boxes;
        MainWindow w(f.arguments());
        QVERIFY(showAndWait(w));
        auto* pages = child<QTabWidget>(w, "PageControl1");
        auto* panel = child<QLabel>(w, "Panel6");
        auto* nabor = child<QToolButton>(w, "bNabor");

        // While the panel is shown, the tabs and the collect button are disabled.
        w.context().showMsgDlg(true, QStringLiteral("Nabor podatkov...."));
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->text(), QStringLiteral("Nabor podatkov...."));
        QVERIFY(!pages->isEnabled());
        QVERIFY(!nabor->isEnabled());
        // Horizontal centring is exact; vertically one pixel of difference is allowed because
        // QRect::center() rounds integer halves.
        QCOMPARE(panel->geometry().center().x(), w.rect().center().x());
        QVERIFY(qAbs(panel->geometry().center().y() - w.rect().center().y()) <= 1);
        // The window stays while an action runs under the panel.
        w.close();
        // close() is ignored while the panel is up.
        QVERIFY(w.isVisible());

        // Hiding the panel re-enables what showing it disabled.
        w.context().showMsgDlg(false, QString());
        QVERIFY(!panel->isVisible());
        QVERIFY(pages->isEnabled());
        QVERIFY(nabor->isEnabled());
    }

    void startupMessages_data()
    {
        QTest::addColumn<bool>("withIni");
        QTest::addColumn<QString>("database"); // {H}: the program folder; empty: the fixture's
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ready");
        // The messages name the file looked for.
        // Plain boxes are titled with the program's name.
        QTest::newRow("settings file missing") << false << "" << "REK2" << "Manjka .ini datoteka! ({H}/rek2.ini)" << true;
        // Both failing logons close the window, so ready is false.
        QTest::newRow("database and alias unknown") << true << "NOBENA" << "Opozorilo!" << "BDE Alias ne obstaja!!" << false;
        QTest::newRow("SQLite file missing")
            << true << "{H}/nobene.db" << "REK2" << "Datoteka baze SQLite ne obstaja: {H}/nobene.db" << false;
    }
    void startupMessages()
    {
        QFETCH(bool, withIni);
        QFETCH(QString, database);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, ready);
        WindowFixture f(withIni);
        BoxCatcher boxes;
        // The absolute folder path is what replaces {H} in both the argument and the expected
        // text.
        const QString home = QFileInfo(f.home.path()).absoluteFilePath();
        // QString::replace changes database in place and returns it; an empty row value stays
        // empty, so arguments() falls back to the fixture's database.
        const QString missing = database.replace(QStringLiteral("{H}"), home);
        MainWindow w(f.arguments(missing));
        QCOMPARE(showAndWait(w), ready);
        // QTRY_VERIFY keeps processing events for up to its timeout, since the box can be raised
        // after showAndWait has already returned.
        QTRY_VERIFY(!boxes.boxes.isEmpty());
        QCOMPARE(boxes.boxes.first().title, title);
        QCOMPARE(boxes.boxes.first().text, text.replace(QStringLiteral("{H}"), home));
        // A failed logon ends the program: the window closes.
        QTRY_COMPARE(w.isVisible(), ready);
        // Also verifies the failed start did not create the database file it was given.
        if (!missing.isEmpty())
            QVERIFY(!QFile::exists(missing));
    }

    // The program sends nothing itself: "Pošiljanje" is off and says how returns are sent.
    void sendSaysHowReturnsAreSent()
    {
        WindowFixture f;
        BoxCatcher boxes;
        MainWindow w(f.arguments());
        QVERIFY(showAndWait(w));
        auto* send = child<QPushButton>(w, "bSend");
        // click() on a disabled button does nothing, so the test then checks that no box appeared.
        QVERIFY(!send->isEnabled());
        QVERIFY2(send->toolTip().contains(QStringLiteral("eDavki")), qPrintable(send->toolTip()));
        send->click();
        QVERIFY(boxes.boxes.isEmpty());
    }

    void failedActionEndsInErrorBox()
    {
        WindowFixture f;
        BoxCatcher boxes;
        MainWindow w(f.arguments());
        QVERIFY(showAndWait(w));
        // Dropping the table through the seed session makes the collect action fail inside the
        // window.
        f.seed->execute("DROP TABLE REK2_ANAL");

        child<QToolButton>(w, "bNabor")->click();
        // Waits for exactly one critical box naming the missing table.
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("REK2"));
        QVERIFY2(boxes.boxes[0].text.contains(QStringLiteral("REK2_ANAL"), Qt::CaseInsensitive),
                 qPrintable(boxes.boxes[0].text));
        // After the failure the window stays open, the panel is hidden, the tabs are usable again
        // and no transaction is left open.
        QVERIFY(w.isVisible());
        QVERIFY(!child<QLabel>(w, "Panel6")->isVisible());
        QVERIFY(child<QTabWidget>(w, "PageControl1")->isEnabled());
        QVERIFY(!w.context().session.inTransaction());
    }

    void datumOdCarriesDatumDo()
    {
        WindowFixture f;
        BoxCatcher boxes;
        MainWindow w(f.arguments());
        QVERIFY(showAndWait(w));
        auto* od = child<QDateEdit>(w, "dtpDatumOd");
        auto* doDate = child<QDateEdit>(w, "dtpDatumDo");
        auto* show = child<QToolButton>(w, "SpeedButton2");
        show->setEnabled(false); // as the correction preparation leaves it

        const QDate day(2024, 3, 15);
        // Setting "Datum od" also moves "Datum do" to the same day and re-enables the show button.
        od->setDate(day);
        QCOMPARE(doDate->date(), day);
        QCOMPARE(w.collectionTab().datumOd, day);
        QCOMPARE(w.collectionTab().datumDo, day);
        QVERIFY(show->isEnabled());

        // "Datum do" on its own stretches the period.
        doDate->setDate(day.addDays(5));
        QCOMPARE(od->date(), day);
        QCOMPARE(w.collectionTab().datumDo, day.addDays(5));
    }

    void summarySelectionReachesTheContext_data()
    {
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QList<qint64>>("ids");
        // Rows are grid positions and ids the expected summary ids; rows 0 and 2 give ids 1 and 3
        // because the grid is ordered by id.
        QTest::newRow("first and last") << QList<int>{0, 2} << false << QList<qint64>{1, 3};
        // With nothing selected and the box ticked, all is true and the id list is empty.
        QTest::newRow("none, all ticked") << QList<int>{} << true << QList<qint64>{};
        QTest::newRow("middle") << QList<int>{1} << false << QList<qint64>{2};
    }
    void summarySelectionReachesTheContext()
    {
        QFETCH(QList<int>, rows);
        QFETCH(bool, all);
        QFETCH(QList<qint64>, ids);
        WindowFixture f;
        f.addSummary(1, "A");
        f.addSummary(2, "B");
        f.addSummary(3, "C");
        BoxCatcher boxes;
        MainWindow w(f.arguments());
        QVERIFY(showAndWait(w));
        // Loads the three summaries into the window's grid.
        w.collectionTab().refreshSummary({1, 2, 3});
        auto* grid = child<DatasetGrid>(w, "dbgZbirni");
        QCOMPARE(grid->model()->rowCount(), 3);
        // Cleared so that only the rows listed for this case are selected.
        grid->clearSelection();
        for (int r : rows)
            grid->selectionModel()->select(grid->model()->index(r, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        child<QCheckBox>(w, "cbXMLZaVseZbirne")->setChecked(all);
        // writeXmlFiles records what it was asked to write; lastXmlSelection exposes that record.
        w.writeXmlFiles();
        QCOMPARE(w.lastXmlSelection().all, all);
        // Sorted before comparing, as the order of values() is not relied on.
        QList<qint64> got = w.lastXmlSelection().ids.values();
        std::sort(got.begin(), got.end());
        QCOMPARE(got, ids);
    }

    void deleteButtonFollowsTheClickedSummary()
    {
        WindowFixture f;
        f.addSummary(1, "A");
        f.addSummary(2, "B", "EDP-1");
        BoxCatcher boxes;
        MainWindow w(f.arguments());
        QVERIFY(showAndWait(w));
        // The delete button reacts to grid focus, so the window must really be active for clicks
        // to move focus.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.collectionTab().refreshSummary({1, 2});
        auto* grid = child<DatasetGrid>(w, "dbgZbirni");
        auto* del = child<QToolButton>(w, "SpeedButton6");
        // Clicks the centre of the row's first cell in the viewport, as a user would.
        const auto click = [&](int row) {
            const QRect r = grid->visualRect(grid->model()->index(row, 0));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        };

        // Summary 1 has no document id, so delete is enabled; summary 2 has "EDP-1", so it is
        // disabled.
        click(0);
        QCOMPARE(w.collectionTab().odsREK2_Zbir.recNo(), 0);
        QVERIFY(del->isEnabled());
        click(1);
        QCOMPARE(w.collectionTab().odsREK2_Zbir.recNo(), 1);
        QVERIFY(!del->isEnabled());
        click(0);
        QVERIFY(del->isEnabled());
        // Leaving the grid disables it again.
        child<QPushButton>(w, "bXML")->setFocus(Qt::TabFocusReason);
        QVERIFY(!del->isEnabled());
        QVERIFY(boxes.boxes.isEmpty());
    }

    // The delete button asks before the summary goes: "Preklic" keeps it, "V redu" deletes it.
    void deleteButtonAsksFirst()
    {
        // There is no catcher at the top; one per answer is created just before the click, so only
        // the confirmation box is answered.
        WindowFixture f;
        f.addSummary(1, "A");
        MainWindow w(f.arguments());
        QVERIFY(showAndWait(w));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.collectionTab().refreshSummary({1});
        auto* grid = child<DatasetGrid>(w, "dbgZbirni");
        auto* del = child<QToolButton>(w, "SpeedButton6");
        const QRect r = grid->visualRect(grid->model()->index(0, 0));
        // "Preklic" must come first: the row has to survive it to be clicked again for "V redu".
        for (const QString& answer : {QStringLiteral("Preklic"), QStringLiteral("V redu")}) {
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
            QVERIFY(del->isEnabled());
            BoxCatcher boxes(answer);
            del->click();
            // No waiting is needed because the confirmation box is modal inside click(), so it has
            // been answered by the time click() returns.
            QCOMPARE(boxes.boxes.size(), 1);
            QVERIFY(boxes.boxes.first().text.startsWith(QStringLiteral("Prosim potrdi brisanje zbirnega zapisa")));
            // Counted through the seed session: 1 row after "Preklic", 0 after "V redu".
            db::Query q(*f.seed);
            q.setSql(QStringLiteral("SELECT COUNT(*) FROM REK2_ZBIR"));
            q.execute();
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), answer == QStringLiteral("Preklic") ? 1 : 0);
        }
    }

    // ---- the grid toolkit

    void modelShowsVisibleFields_data() { testdb::addBackendRows(); }
    void modelShowsVisibleFields()
    {
        QFETCH(QString, backend);
        // Returns early when the backend for this row is not available.
        if (!testdb::requireBackend(backend))
            return;
        WindowFixture f(true, backend);
        f.addSummary(1, "VP1", {}, 1234.5);
        f.addSummary(2, "VP2", {}, -3);
        db::Dataset ds(*f.seed, QStringLiteral("odsTest"));
        declareSummaryFields(ds);
        DatasetModel m;
        m.setDataset(&ds);
        // Before the dataset is opened, the model has no rows.
        QCOMPARE(m.rowCount(), 0);
        ds.open();
        QCOMPARE(headers(m), (QStringList{"ID zbirne", "VP", "Neto izplačilo"}));
        QCOMPARE(column(m, 0), (QStringList{"1", "2"}));
        QCOMPARE(column(m, 2), (QStringList{"1.234,50", "-3,00"}));
        // Numeric columns are right-aligned and text columns left-aligned.
        QVERIFY(m.index(0, 0).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
        QVERIFY(m.index(0, 2).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
        QVERIFY(m.index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignLeft);
        QCOMPARE(m.displayChars(0), 5);
        // A hidden field has no column; lookup by field name ignores case, as "neto" finds column
        // 2.
        QCOMPARE(m.columnOfField(QStringLiteral("SFKPN")), -1);
        QCOMPARE(m.columnOfField(QStringLiteral("neto")), 2);
        // Closing the dataset leaves the model with no rows and no columns.
        ds.close();
        QCOMPARE(m.rowCount(), 0);
        QCOMPARE(m.columnCount(), 0);
    }

    void modelFollowsRowChanges_data() { testdb::addBackendRows(); }
    void modelFollowsRowChanges()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        WindowFixture f(true, backend);
        f.addSummary(1, "A", {}, 1);
        f.addSummary(2, "B", {}, 2);
        db::Dataset ds(*f.seed, QStringLiteral("odsTest"));
        declareSummaryFields(ds);
        ds.open();
        DatasetModel m;
        m.setDataset(&ds);
        QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);

        // Posting an insert emits one rowsInserted, and the new row appears last.
        ds.insert();
        ds.setValue(QStringLiteral("ID_REK2_ZBIR"), 3);
        ds.setValue(QStringLiteral("SFVP"), QStringLiteral("C"));
        ds.post();
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(column(m, 1), (QStringList{"A", "B", "C"}));

        // Editing row 1 emits one dataChanged whose top-left index is row 1.
        ds.setRecNo(1);
        ds.edit();
        ds.setValue(QStringLiteral("SFVP"), QStringLiteral("B2"));
        ds.post();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].value<QModelIndex>().row(), 1);
        QCOMPARE(column(m, 1), (QStringList{"A", "B2", "C"}));

        // Deleting row 0 emits one rowsRemoved.
        ds.setRecNo(0);
        ds.deleteRow();
        QCOMPARE(removed.size(), 1);
        QCOMPARE(column(m, 1), (QStringList{"B2", "C"}));

        // Frozen, the views keep the rows they were told about until the dataset thaws.
        ds.disableControls();
        // While frozen, the model still reports 2 rows (B2, C) although the dataset now holds C
        // and D; reads go to the live data, so row 1 shows "D".
        ds.insert();
        ds.setValue(QStringLiteral("ID_REK2_ZBIR"), 4);
        ds.setValue(QStringLiteral("SFVP"), QStringLiteral("D"));
        ds.post();
        ds.setRecNo(0);
        ds.deleteRow();
        QCOMPARE(m.rowCount(), 2);
        QCOMPARE(m.index(1, 1).data().toString(), QStringLiteral("D")); // shifted, but in range
        // Thawing resynchronises the model with the dataset's current rows.
        ds.enableControls();
        QCOMPARE(column(m, 1), (QStringList{"C", "D"}));
    }

    void gridCurrentRowBothWays_data() { testdb::addBackendRows(); }
    void gridCurrentRowBothWays()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        WindowFixture f(true, backend);
        for (int i = 1; i <= 5; ++i)
            f.addSummary(i, QStringLiteral("VP%1").arg(i));
        db::Dataset ds(*f.seed, QStringLiteral("odsTest"));
        declareSummaryFields(ds);
        DatasetGrid grid;
        grid.setDataset(&ds);
        grid.resize(400, 200);
        grid.show();
        ds.open();
        // Opening makes row 0 current in the grid.
        QCOMPARE(grid.currentIndex().row(), 0);

        // The current row follows the dataset one way, and the dataset record follows the grid the
        // other way.
        ds.setRecNo(3);
        QCOMPARE(grid.currentIndex().row(), 3);
        grid.setCurrentIndex(grid.model()->index(1, 1));
        QCOMPARE(ds.recNo(), 1);
        QCOMPARE(grid.selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(grid.selectionMode(), QAbstractItemView::ExtendedSelection);

        // Detaching empties the model; reattaching refills it and takes the dataset's current
        // record, row 4.
        grid.setAttached(false);
        QVERIFY(!grid.isAttached());
        QCOMPARE(grid.model()->rowCount(), 0);
        ds.setRecNo(4); // detached: the grid does not follow
        ds.refresh();
        QCOMPARE(grid.model()->rowCount(), 0);
        grid.setAttached(true);
        QCOMPARE(grid.model()->rowCount(), 5);
        QCOMPARE(grid.currentIndex().row(), 4);
        QVERIFY(grid.columnWidth(0) < grid.columnWidth(2)); // 5 characters against a 14-character amount
    }

    void modelForgetsADestroyedDataset()
    {
        WindowFixture f;
        f.addSummary(1, "A");
        auto ds = std::make_unique<db::Dataset>(*f.seed, QStringLiteral("odsTest"));
        declareSummaryFields(*ds);
        ds->open();
        DatasetGrid grid;
        grid.setDataset(ds.get());
        QCOMPARE(grid.model()->rowCount(), 1);
        // Destroying the dataset empties the model and detaches the grid, so the grid holds no
        // pointer to the freed dataset.
        ds.reset();
        QCOMPARE(grid.model()->rowCount(), 0);
        QCOMPARE(grid.model()->columnCount(), 0);
        QVERIFY(!grid.isAttached());
    }

    void gridFont()
    {
        // Bold 8-point; the family is "Arial CE" when installed, otherwise the application font's
        // family.
        const QFont font = DatasetGrid::gridFont();
        QVERIFY(font.bold());
        QCOMPARE(font.pointSize(), 8);
        if (QFontDatabase::families().contains(QStringLiteral("Arial CE"), Qt::CaseInsensitive))
            QCOMPARE(font.family(), QStringLiteral("Arial CE"));
        else
            QCOMPARE(font.family(), QApplication::font().family());
    }

    void gridAttachesToManyRowsAtOnce()
    {
        WindowFixture f;
        QSqlQuery q(f.seed->database());
        // A recursive CTE inserts 100000 summaries, where row x gets SFVP "VP" plus x and NETO x *
        // 1.5.
        QVERIFY(q.exec(QStringLiteral(
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100000) "
            "INSERT INTO REK2_ZBIR (ID_REK2_ZBIR, SFVP, NETO) SELECT x, 'VP' || x, x * 1.5 FROM c")));
        db::Dataset ds(*f.seed, QStringLiteral("odsTest"));
        declareSummaryFields(ds);
        DatasetGrid grid;
        grid.setDataset(&ds);
        grid.resize(600, 400);
        grid.show();
        // Detached before open, so only the timed attach feeds the model.
        grid.setAttached(false);
        ds.open();
        QCOMPARE(ds.recordCount(), 100000);

        QElapsedTimer t;
        t.start();
        // Attaching, jumping to the last record and one event pass must together take under 1000
        // ms.
        grid.setAttached(true);
        ds.last();
        QCoreApplication::processEvents();
        const qint64 ms = t.elapsed();
        QCOMPARE(grid.model()->rowCount(), 100000);
        QCOMPARE(grid.currentIndex().row(), 99999);
        // The last row, 99999, holds id 100000 and so shows "VP100000".
        QCOMPARE(grid.model()->index(99999, 1).data().toString(), QStringLiteral("VP100000"));
        QVERIFY2(ms < 1000, qPrintable(QStringLiteral("attaching took %1 ms").arg(ms)));
    }
};

// QTEST_MAIN creates the QApplication these widget tests need; the .moc include is required
// because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestGuiWindow)
#include "tst_gui_window.moc"
