#include "HostFixture.h"
#include "TestDatabases.h"
#include "base/Error.h"
#include "context/RekContext.h"
#include "db/Query.h"
#include "db/Schema.h"
#include "gui/HistoryPage.h"
#include "gui/RecordDetailsDialog.h"
#include "gui/CheckResultsDialog.h"
#include "toolkit/grid/ReportPrinter.h"
#include "toolkit/grid/DataGrid.h"
#include "gui/MainWindow.h"
#include "toolkit/grid/DatasetGrid.h"
#include "toolkit/grid/core/DatasetModel.h"
#include <QTimer>
#include <QLabel>
#include <QFileInfo>
#include <QPrinter>

#include <QAbstractButton>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <functional>

using namespace rek2;
using toolkit::DatasetGrid;

namespace {

const QString kDvs = QStringLiteral("12345678");

// Answers every message box that comes up while it lives with its first button and keeps
// the texts shown.
class BoxCatcher : public QObject {
public:
    BoxCatcher()
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            texts << box->text();
            if (QAbstractButton* b = box->buttons().value(0)) {
                buttons << b->text();
                b->click();
            } else {
                box->reject();
            }
        });
        m_timer.start();
    }
    QStringList texts;
    QStringList buttons;

private:
    QTimer m_timer;
};

// Runs `act` on the details dialog once it is up; the double click that opens it waits in
// the dialog's event loop meanwhile.
class DialogDriver : public QObject {
public:
    explicit DialogDriver(std::function<void(RecordDetailsDialog&)> act)
        : m_act(std::move(act))
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* dlg = qobject_cast<RecordDetailsDialog*>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible())
                return;
            m_timer.stop();
            ran = true;
            m_act(*dlg);
        });
        m_timer.start();
    }
    bool ran = false;

private:
    std::function<void(RecordDetailsDialog&)> m_act;
    QTimer m_timer;
};

// A history of four returns by hand: original A (filed), its correction (filed), the
// correction of that correction (not filed), and original C without a tax-payment date
// (not filed); each with two analytic records and their event links.
struct PregledFixture {
    QTemporaryDir home;
    testdb::Database db;
    std::unique_ptr<db::Session> seed;
    const QDate d1 = QDate::currentDate().addDays(-40);
    const QDate t1 = QDate::currentDate().addDays(-35);
    const QDate d2 = QDate::currentDate().addDays(-30);

    explicit PregledFixture(const QString& backend)
        : db(testdb::create(backend))
    {
        if (db.name.isEmpty())
            return;
        try {
            fill();
        } catch (const Error& e) {
            qWarning("fixture: %s", qPrintable(e.message()));
            seed.reset();
        }
    }
    void fill()
    {
        seed = std::make_unique<db::Session>();
        seed->setLogonData(db.name, db.user, db.password);
        seed->logon();
        db::Schema::create(*seed, true);
        for (const auto& [ssf, nzv] : {std::pair{"NAZIV_IZP", "Izplačevalec d.d."}, std::pair{"DVS_IZP", "12345678"}})
            testdb::write(*seed, "INSERT INTO REK2_SIF (SSF, SIF, KRT, NZV, AKT) VALUES (:SSF, 'S', NULL, :NZV, 'D')",
                          {{"SSF", ssf}, {"NZV", QString::fromUtf8(nzv)}});
        testdb::write(*seed, "INSERT INTO REK2_SIF (SSF, SIF, KRT, NZV, AKT) VALUES ('TIPBAZE', 'S', 'ORACLE', NULL, 'D')");
        HostFixture host(*seed);
        host.addSecurity(1, "KRKG", 2);
        host.addCoupon(100, 1, 7, "D", 2.0);
        QFile ini(home.filePath(QStringLiteral("rek2.ini")));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(QStringLiteral("[Splošno]\nXMLPath=%1/XML/\nXMLArhiv=%1/Arhiv/\nDebug=0\n")
                          .arg(home.path())
                          .toUtf8());
        qputenv("REK2_HOME", home.path().toUtf8());

        addReturn(1, "O", "EDP-12345678-A", "", d1, t1);
        addReturn(2, "P", "EDP-12345678-B", "EDP-12345678-A", d1, t1);
        addReturn(3, "I", "", "EDP-12345678-B", d1, t1);
        addReturn(4, "O", "", "", d2, {});
        addReturn(9, "O", "", "", QDate::currentDate().addYears(-2), {}); // outside the range
    }
    bool ok() const { return seed != nullptr; }
    QStringList arguments() const { return {QStringLiteral("rek2"), db.name, db.user, db.password}; }

    void addReturn(qint64 id, const QString& type, const QString& edp, const QString& ref, const QDate& payout,
                   const QDate& taxPaid)
    {
        const QVariant paid = taxPaid.isValid() ? QVariant(taxPaid) : QVariant();
        const QVariant e = edp.isEmpty() ? QVariant() : QVariant(edp);
        testdb::write(*seed, "INSERT INTO REK2_ZBIR_HST (ID_REK2_ZBIR, DURS_ID_DOK, CORRECTIONFORDOCUMENT, "
                      "CORRECTIONFORANALITICALDATA, CORRECTIONTYPE, SIF_VRSTE_DOH, DATUM_IZP, DATUM_PLC_DVK, SFVP, "
                      "SFKPN, ZAPST_DEL, STZAP_REZ, DOH, DAV_ODT, SKUPAJ, NAZIV) VALUES (:ID, :EDP, :REF, :REF, :TYPE, "
                      "'1920', :IZP, :PLC, 'KRKG', 100, 1, 2, 300, 75, 75, 'Pooblaščenec d.o.o.')",
                      {{"ID", id}, {"EDP", e}, {"REF", ref.isEmpty() ? QVariant() : QVariant(ref)}, {"TYPE", type},
                       {"IZP", payout}, {"PLC", paid}});
        for (int i = 1; i <= 2; ++i) {
            const qint64 anal = id * 10 + i;
            testdb::write(*seed, "INSERT INTO REK2_ANAL_HST (ID_REK2_ANAL, ID_REK2_ZBIR, DURS_ID_DOK, DVS, NAZIV, IME, PRIIMEK, "
                          "REZ, BRUTO, DAV_ODT_OBR, DAV_ODT_PLC, SIF_VRSTE_DOH, SIF_SFDOH, DATUM_IZP_DIV, DATUM_PLC_DVK, "
                          "STATUS, SFKPN, SFVP) VALUES (:A, :Z, :EDP, :I, 'Janez Novak', 'Janez', 'Novak', "
                          "'R', 150, 37.5, 37.5, '1920', '5700', :IZP, :PLC, 'O', 100, 'KRKG')",
                          {{"A", anal}, {"Z", id}, {"EDP", e}, {"I", QString::number(11111110 + i)}, {"IZP", payout}, {"PLC", paid}});
            testdb::write(*seed, "INSERT INTO REK2_DOG (ID_REK2_ANAL, ID_DOG, DURS_ID_DOK, XML_FILE, STATUS, DAVCNI_ODTEGLJAJ) "
                          "VALUES (:A, :D, :EDP, :F, :S, 'N')",
                          {{"A", anal}, {"D", anal * 100}, {"EDP", e}, {"F", QStringLiteral("REK2_KRKG_%1.xml").arg(id)},
                           {"S", type}});
        }
    }
    QVariant value(const QString& sql, const QVariantHash& binds = {})
    {
        db::Query q(*seed);
        q.setSql(sql);
        for (auto it = binds.begin(); it != binds.end(); ++it)
            q.setVariable(it.key(), it.value());
        q.execute();
        return q.next() ? q.value(0) : QVariant();
    }
    double scalar(const QString& sql, const QVariantHash& binds = {}) { return value(sql, binds).toDouble(); }
};

bool showAndWait(MainWindow& w)
{
    w.show();
    QElapsedTimer t;
    t.start();
    while (!w.isReady() && w.isVisible() && t.elapsed() < 10000)
        QTest::qWait(10);
    return w.isReady();
}

// The window on its history tab, the range from..to shown with "?".
struct OpenTab {
    MainWindow* window = nullptr;
    HistoryPage* tab = nullptr;
    QTabWidget* pages = nullptr;
    DatasetGrid* grid = nullptr;
    DatasetGrid* lines = nullptr;
    QTreeWidget* tree = nullptr;

    bool open(MainWindow& w, const QDate& from, const QDate& to)
    {
        window = &w;
        if (!showAndWait(w))
            return false;
        pages = w.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
        tab = w.findChild<HistoryPage*>(QStringLiteral("tsPregled"));
        if (!pages || !tab)
            return false;
        pages->setCurrentWidget(tab);
        grid = w.findChild<DatasetGrid*>(QStringLiteral("dbgPregled"));
        lines = w.findChild<DatasetGrid*>(QStringLiteral("dbgPredgledA"));
        tree = w.findChild<QTreeWidget*>(QStringLiteral("tvPregled"));
        auto* od = w.findChild<QDateEdit*>(QStringLiteral("dtpPregledOd"));
        auto* doDate = w.findChild<QDateEdit*>(QStringLiteral("dtpPregledDo"));
        auto* show = w.findChild<QToolButton*>(QStringLiteral("SpeedButton1"));
        if (!grid || !lines || !tree || !od || !doDate || !show || show->text() != u"?")
            return false;
        od->setDate(from);
        doDate->setDate(to);
        QTest::mouseClick(show, Qt::LeftButton);
        QCoreApplication::processEvents();
        return true;
    }
    db::Dataset& list() { return tab->history().summaryList(); }
    qint64 currentId() { return list().asInteger(QStringLiteral("ID_REK2_ZBIR")); }
    int rowOf(qint64 id)
    {
        for (const HistoryReturn& r : tab->history().returns())
            if (r.id == id)
                return r.row;
        return -1;
    }
    QPoint cell(DatasetGrid* g, int row, int column = 2)
    {
        const QModelIndex i = g->model()->index(row, column);
        g->scrollTo(i);
        return g->visualRect(i).center();
    }
    void clickRow(int row) { QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell(grid, row)); }
    void doubleClickRow(int row)
    {
        clickRow(row);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell(grid, row));
        QCoreApplication::processEvents();
    }
    // The tree below "REK2": "text [b] {child, ...}".
    QStringList shape() const
    {
        QStringList out;
        const QTreeWidgetItem* root = tree->topLevelItem(0);
        for (int i = 0; root && i < root->childCount(); ++i) {
            const QTreeWidgetItem* n = root->child(i);
            QStringList kids;
            for (int k = 0; k < n->childCount(); ++k)
                kids << n->child(k)->text(0) + (n->child(k)->font(0).bold() ? " [b]" : "");
            out << n->text(0) + (n->font(0).bold() ? " [b]" : "") + (kids.isEmpty() ? "" : " {" + kids.join(", ") + "}");
        }
        return out;
    }
    void shoot(const QString& name)
    {
        QCoreApplication::processEvents();
        window->grab().save(QDir::temp().filePath(QStringLiteral("rek2-pregled-%1.png").arg(name)));
    }
};

QString day(const QDate& d) { return d.toString(QStringLiteral("dd.MM.yyyy")); }

} // namespace

class TestGuiPregled : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("rek2")); }

    // "?": the tree of A, its correction as A's child, the next correction and C; bold nodes
    // for returns without an EDP number; corrected rows drawn in the normal style. A cell click
    // on A moves the grid to the latest correction and shows that return's lines; a click on
    // C's node finds C although it has no tax-payment date.
    void treeGridAndFollowingCorrections_data() { testdb::addBackendRows(); }
    void treeGridAndFollowingCorrections()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        PregledFixture f(backend);
        QVERIFY(f.ok());
        BoxCatcher boxes;
        MainWindow w(f.arguments());
        OpenTab t;
        QVERIFY(t.open(w, QDate::currentDate().addDays(-60), QDate::currentDate()));
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));

        QCOMPARE(t.tree->topLevelItemCount(), 1);
        QCOMPARE(t.tree->topLevelItem(0)->text(0), QString("REK2"));
        const QString a = " ( " + day(f.d1) + " - " + day(f.t1) + " )";
        QCOMPARE(t.shape(), (QStringList{"KRKG_7_O_1" + a + " {KRKG_7_P_2" + a + "}", "KRKG_7_I_3" + a + " [b]",
                                         "KRKG_7_O_4 ( " + day(f.d2) + " -  ) [b]"}));
        QVERIFY(t.tree->topLevelItem(0)->isExpanded() && t.tree->topLevelItem(0)->child(0)->isExpanded());

        // The grid: four rows, on the first; the calculated fields filled.
        QCOMPARE(t.grid->model()->rowCount(), 4);
        QCOMPARE(t.list().recNo(), 0);
        QCOMPARE(t.list().asString("STKPN"), QString("7"));
        QCOMPARE(t.list().asString("IZPLAC_NAZIV"), QString("Izplačevalec d.d."));
        QCOMPARE(t.list().asString("IZPLAC_DVS"), kDvs);
        const int edpColumn = t.grid->datasetModel()->columnOfField("DURS_ID_DOK");
        QCOMPARE(t.grid->model()->headerData(edpColumn, Qt::Horizontal).toString(), QString("EDP številka"));
        QCOMPARE(t.grid->datasetModel()->columnOfField("SFKPN"), -1);
        for (int row = 0; row < 4; ++row) {
            QStyleOptionViewItem option;
            option.font = t.grid->font();
            t.tab->drawReturnCell(option, row);
            QCOMPARE(option.font.bold(), row >= 2); // 1 and 2 are corrected
        }
        QVERIFY(!t.tab->history().analyticList().active()); // until the first cell click
        QCOMPARE(t.lines->model()->rowCount(), 0);
        t.shoot("tree");

        // A cell of A: the grid ends on the latest correction, 3, with its lines.
        t.clickRow(0);
        QCOMPARE(t.currentId(), qint64(3));
        QCOMPARE(t.grid->currentIndex().row(), t.rowOf(3));
        QCOMPARE(t.grid->selectedDatasetRows(), QList<int>{t.rowOf(3)});
        QCOMPARE(t.lines->model()->rowCount(), 2);
        QCOMPARE(t.tab->history().analyticList().asInteger("ID_REK2_ZBIR"), qint64(3));
        t.shoot("cellclick");

        // A line's double click only shows it: every box read-only, no "Storno" or "Popravek".
        QStringList shown;
        {
            DialogDriver driver([&](RecordDetailsDialog& dlg) {
                for (QLineEdit* box : dlg.findChildren<QLineEdit*>())
                    if (box->objectName().startsWith('e') && box->isEnabled() && box->isVisible())
                        shown << box->objectName();
                shown << dlg.fieldBox("ID_REK2_ANAL")->text();
                shown << QString::number(dlg.cancellationButton->isVisible()) + QString::number(dlg.correctionButton->isVisible());
                QTest::mouseClick(dlg.okButton, Qt::LeftButton);
            });
            const QPoint p = t.cell(t.lines, 1, 0);
            QTest::mouseClick(t.lines->viewport(), Qt::LeftButton, {}, p);
            QTest::mouseDClick(t.lines->viewport(), Qt::LeftButton, {}, p);
            QVERIFY(driver.ran);
        }
        QCOMPARE(shown, (QStringList{"32", "00"}));
        QCOMPARE(t.lines->model()->rowCount(), 2);

        // C's node (no tax-payment date) moves the list to C; the root moves nothing.
        QTreeWidgetItem* c = t.tree->topLevelItem(0)->child(2);
        QTest::mouseClick(t.tree->viewport(), Qt::LeftButton, {}, t.tree->visualItemRect(c).center());
        QCOMPARE(t.currentId(), qint64(4));
        QTest::mouseClick(t.tree->viewport(), Qt::LeftButton, {},
                          t.tree->visualItemRect(t.tree->topLevelItem(0)).center());
        QCOMPARE(t.currentId(), qint64(4));
        // A cell of C shows only its lines without a tax-payment date (both of them).
        t.clickRow(t.rowOf(4));
        QCOMPARE(t.lines->model()->rowCount(), 2);
        QVERIFY(boxes.texts.isEmpty());
    }

    // The EDP number of C entered through the details dialog: stored on the return, its
    // history analytic records and their event links; C's node is no longer bold.
    void edpNumberThroughTheDialog_data() { testdb::addBackendRows(); }
    void edpNumberThroughTheDialog()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        PregledFixture f(backend);
        QVERIFY(f.ok());
        BoxCatcher boxes;
        MainWindow w(f.arguments());
        OpenTab t;
        QVERIFY(t.open(w, QDate::currentDate().addDays(-60), QDate::currentDate()));

        // A number of another return is refused and stores nothing; the right one is stored.
        QStringList seen;
        DialogDriver driver([&](RecordDetailsDialog& dlg) {
            QLineEdit* box = dlg.fieldBox("DURS_ID_DOK");
            if (!box || !box->isEnabled() || dlg.cancellationButton->isVisible() || !dlg.correctionButton->isVisible()) {
                dlg.discardRecord();
                return;
            }
            dlg.activateWindow();
            QCoreApplication::processEvents();
            for (const char* other : {"DVS", "ID_REK2_ZBIR", "DATUM_IZP"})
                if (dlg.fieldBox(other) && dlg.fieldBox(other)->isEnabled())
                    seen << other;
            box->setFocus();
            seen << box->text(); // pre-filled
            box->setText("EDP-12345678-A");
            dlg.cancelButton->setFocus(); // leaves the box: refused, the dialog stays
            seen << QString::number(dlg.isVisible());
            // The warning box gave the activation back (the offscreen platform does not by itself).
            dlg.activateWindow();
            QCoreApplication::processEvents();
            box->setFocus();
            box->selectAll();
            QTest::keyClicks(box, "EDP-12345678-2024-77");
            QTest::mouseClick(dlg.okButton, Qt::LeftButton);
        });
        t.doubleClickRow(t.rowOf(4));
        QVERIFY(driver.ran);
        QCOMPARE(seen, (QStringList{"EDP-12345678-", "1"}));
        QCOMPARE(boxes.texts, QStringList{"EDP številka EDP-12345678-A že obstaja!"});

        const QString number = "EDP-12345678-2024-77";
        QCOMPARE(f.value("SELECT DURS_ID_DOK FROM REK2_ZBIR_HST WHERE ID_REK2_ZBIR=4").toString(), number);
        QCOMPARE(f.scalar("SELECT COUNT(*) FROM REK2_ANAL_HST WHERE ID_REK2_ZBIR=4 AND DURS_ID_DOK=:E", {{"E", number}}),
                 2.0);
        QCOMPARE(f.scalar("SELECT COUNT(*) FROM REK2_DOG WHERE ID_REK2_ANAL IN (41, 42) AND DURS_ID_DOK=:E",
                          {{"E", number}}),
                 2.0);
        // Nothing else took the number.
        QCOMPARE(f.scalar("SELECT COUNT(*) FROM REK2_DOG WHERE DURS_ID_DOK=:E", {{"E", number}}), 2.0);
        QVERIFY(!f.seed->inTransaction());
        // The window's status line says where it went.
        QCOMPARE(w.findChild<QStatusBar*>("sbStanje")->currentMessage(),
                 QStringLiteral("EDP številka EDP-12345678-2024-77 je shranjena na zbirnem 4."));

        // Shown again, on C, whose node is plain now.
        QCOMPARE(t.currentId(), qint64(4));
        QCOMPARE(t.shape().value(2), "KRKG_7_O_4 ( " + day(f.d2) + " -  )");
        t.shoot("edp");
    }

    // "Storno" and "Popravek" of the dialog: the cancellation or correction of the latest
    // correction, or the take-back of a return without an EDP number, ends on the collection
    // tab with the new return shown, its period set and "?" enabled. A second cancellation or
    // correction of the same return is refused.
    void copyEndsOnTheCollectionTab_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("button");    // bStorno / bPopravek (object names)
        QTest::addColumn<qint64>("clicked");    // the return double-clicked
        QTest::addColumn<QString>("type");      // CORRECTIONTYPE of the working return
        QTest::addColumn<QString>("refusal");   // a second try; empty: none
        for (const QString& b : testdb::backends()) {
            QTest::newRow(qPrintable(b + "/storno")) << b << "bStorno" << qint64(1) << "S" << "Storno dokumenta že obstaja!";
            QTest::newRow(qPrintable(b + "/popravek")) << b << "bPopravek" << qint64(1) << "X" << "Popravke dokumenta že obstaja!";
            QTest::newRow(qPrintable(b + "/vrnitev")) << b << "bPopravek" << qint64(4) << "O" << "";
        }
    }
    void copyEndsOnTheCollectionTab()
    {
        QFETCH(QString, backend);
        QFETCH(QString, button);
        QFETCH(qint64, clicked);
        QFETCH(QString, type);
        QFETCH(QString, refusal);
        if (!testdb::requireBackend(backend))
            return;
        PregledFixture f(backend);
        QVERIFY(f.ok());
        const QString edp3 = "EDP-12345678-C";
        // The latest correction is filed too: A's chain ends on it.
        testdb::write(*f.seed, "UPDATE REK2_ZBIR_HST SET DURS_ID_DOK=:E WHERE ID_REK2_ZBIR=3", {{"E", edp3}});
        BoxCatcher boxes;
        MainWindow w(f.arguments());
        OpenTab t;
        QVERIFY(t.open(w, QDate::currentDate().addDays(-60), QDate::currentDate()));

        const bool takeBack = refusal.isEmpty();
        const qint64 source = takeBack ? clicked : 3;
        QStringList buttons;
        auto press = [&](RecordDetailsDialog& dlg) {
            buttons << QString::number(dlg.cancellationButton->isVisible()) + QString::number(dlg.correctionButton->isVisible());
            QTest::mouseClick(dlg.findChild<QPushButton*>(button), Qt::LeftButton);
        };
        {
            DialogDriver driver(press);
            t.doubleClickRow(t.rowOf(clicked));
            QVERIFY(driver.ran);
        }
        QCOMPARE(buttons, QStringList{takeBack ? "01" : "11"});
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));

        // The collection tab, on the return's period, the new return current; "?" stays
        // enabled to go back to the period the clerk worked on, and the status line says what
        // was prepared.
        QCOMPARE(t.pages->currentIndex(), 0);
        const QDate to = takeBack ? f.d2 : f.t1;
        QCOMPARE(w.findChild<QDateEdit*>("dtpDatumOd")->date(), takeBack ? f.d2 : f.d1);
        QCOMPARE(w.findChild<QDateEdit*>("dtpDatumDo")->date(), to);
        QVERIFY(w.findChild<QToolButton*>("SpeedButton2")->isEnabled());
        const QString said = w.findChild<QStatusBar*>("sbStanje")->currentMessage();
        QVERIFY2(said.startsWith(QStringLiteral("Pripravljen ")) && said.contains(QStringLiteral(" zbirnega %1 (").arg(source)),
                 qPrintable(said));
        const CopyResult& r = t.tab->lastCopy();
        QVERIFY(r.done());
        QCOMPARE(r.sourceId, source);
        QVERIFY(w.collectionTab().copyShown); // a list refreshed in place leaves the copy alone
        auto* zbirni = w.findChild<DatasetGrid*>("dbgZbirni");
        auto* nabor = w.findChild<DatasetGrid*>("dbgNabor");
        QVERIFY(zbirni->isAttached());
        QCOMPARE(w.collectionTab().odsREK2_Zbir.asInteger("ID_REK2_ZBIR"), r.summaryId);
        QCOMPARE(zbirni->currentIndex().row(), w.collectionTab().odsREK2_Zbir.recNo());
        QCOMPARE(nabor->model()->rowCount(), 2);
        const QVariantHash id{{"ID", r.summaryId}};
        QCOMPARE(f.value("SELECT CORRECTIONTYPE FROM REK2_ZBIR WHERE ID_REK2_ZBIR=:ID", id).toString(), type);
        QCOMPARE(f.scalar("SELECT COUNT(*) FROM REK2_ANAL WHERE ID_REK2_ZBIR=:ID", id), 2.0);
        if (takeBack) {
            QCOMPARE(r.summaryId, clicked);
            QCOMPARE(f.scalar("SELECT COUNT(*) FROM REK2_ZBIR_HST WHERE ID_REK2_ZBIR=:ID", id), 0.0);
            QCOMPARE(f.scalar("SELECT COUNT(*) FROM REK2_DOG WHERE ID_REK2_ANAL IN (41, 42) AND XML_FILE IS NULL"), 2.0);
        } else {
            QVERIFY(r.summaryId != source);
            QCOMPARE(f.value("SELECT CORRECTIONFORDOCUMENT FROM REK2_ZBIR WHERE ID_REK2_ZBIR=:ID", id).toString(), edp3);
            QVERIFY(f.value("SELECT DURS_ID_DOK FROM REK2_ZBIR WHERE ID_REK2_ZBIR=:ID", id).isNull());
        }
        t.shoot("copy-" + button + "-" + QString::number(clicked));

        // The history tab was shown again behind: the taken-back return is gone from it.
        QCOMPARE(t.rowOf(clicked) < 0, takeBack);
        if (takeBack)
            return;

        // The same again: refused with the warning, nothing more written, still on the history tab.
        t.pages->setCurrentWidget(t.tab);
        const double before = f.scalar("SELECT COUNT(*) FROM REK2_ZBIR");
        {
            DialogDriver driver(press);
            t.doubleClickRow(t.rowOf(clicked));
            QVERIFY(driver.ran);
        }
        QCOMPARE(boxes.texts, QStringList{refusal});
        QCOMPARE(boxes.buttons, QStringList{"V redu"});
        QCOMPARE(f.scalar("SELECT COUNT(*) FROM REK2_ZBIR"), before);
        QCOMPARE(t.pages->currentWidget(), static_cast<QWidget*>(t.tab));
        QCOMPARE(t.currentId(), qint64(3));
    }

    // A prepared cancellation or correction stays one on the collection tab: "?" of another
    // day, then of its own, shows it again with its lines, and no original is made of them.
    void preparedCopySurvivesAnotherPeriod_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("type");
        for (const QString& b : testdb::backends()) {
            QTest::newRow(qPrintable(b + "/storno")) << b << "bStorno" << "S";
            QTest::newRow(qPrintable(b + "/popravek")) << b << "bPopravek" << "X";
        }
    }
    void preparedCopySurvivesAnotherPeriod()
    {
        QFETCH(QString, backend);
        QFETCH(QString, button);
        QFETCH(QString, type);
        if (!testdb::requireBackend(backend))
            return;
        PregledFixture f(backend);
        QVERIFY(f.ok());
        testdb::write(*f.seed, "UPDATE REK2_ZBIR_HST SET DURS_ID_DOK='EDP-12345678-C' WHERE ID_REK2_ZBIR=3");
        // A record of another day waits in the working tables: its "?" shows a list without the copy.
        testdb::write(*f.seed, "INSERT INTO REK2_ANAL (ID_REK2_ANAL, ID_REK2_ZBIR, DVS, NAZIV, IME, PRIIMEK, REZ, BRUTO, DAV_ODT_OBR, "
                        "DAV_ODT_PLC, DAV_ODT_ODB_TUJ, SIF_VRSTE_DOH, SIF_SFDOH, DATUM_IZP_DIV, STATUS, SFKPN, SFVP) VALUES "
                        "(500, 0, '11111119', 'Ana Kos', 'Ana', 'Kos', 'R', 100, 25, 25, 0, '1920', '5700', :D, 'O', 100, 'KRKG')",
                        {{"D", f.d2}});
        BoxCatcher boxes;
        MainWindow w(f.arguments());
        OpenTab t;
        QVERIFY(t.open(w, QDate::currentDate().addDays(-60), QDate::currentDate()));
        {
            DialogDriver driver([&](RecordDetailsDialog& dlg) { QTest::mouseClick(dlg.findChild<QPushButton*>(button), Qt::LeftButton); });
            t.doubleClickRow(t.rowOf(1));
            QVERIFY(driver.ran);
        }
        const qint64 copy = t.tab->lastCopy().summaryId;
        QVERIFY(copy > 0);
        auto* od = w.findChild<QDateEdit*>("dtpDatumOd");
        auto* doDate = w.findChild<QDateEdit*>("dtpDatumDo");
        auto* show = w.findChild<QToolButton*>("SpeedButton2");
        for (const auto& [from, to] : {std::pair{f.d2, f.d2}, std::pair{f.d1, f.t1}}) {
            od->setDate(from);
            doDate->setDate(to);
            QVERIFY(show->isEnabled());
            QTest::mouseClick(show, Qt::LeftButton);
            QCoreApplication::processEvents();
        }
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
        const QVariantHash id{{"ID", copy}};
        QCOMPARE(f.value("SELECT CORRECTIONTYPE FROM REK2_ZBIR WHERE ID_REK2_ZBIR=:ID", id).toString(), type);
        QCOMPARE(f.scalar("SELECT COUNT(*) FROM REK2_ANAL WHERE ID_REK2_ZBIR=:ID", id), 2.0);
        QCOMPARE(f.scalar("SELECT COUNT(*) FROM REK2_ZBIR WHERE CORRECTIONTYPE<>'" + type + "' AND DATUM_IZP=:D", {{"D", f.d1}}), 0.0);
        QCOMPARE(f.scalar("SELECT COUNT(*) FROM REK2_ZBIR WHERE DATUM_IZP=:D", {{"D", f.d2}}), 1.0);
        // The list on screen shows it as what it is.
        db::Dataset& z = w.collectionTab().odsREK2_Zbir;
        QVERIFY(z.locate("ID_REK2_ZBIR", double(copy)));
        QCOMPARE(z.asString("CORRECTIONTYPE"), type);
    }

    // "Kontrola" on the history tab: the range's findings and days in their dialog, printable
    // through the print engine. The fixture's lines have tax numbers without their check digit
    // and no return has its file.
    void kontrolaShowsFindingsAndDays_data() { testdb::addBackendRows(); }
    void kontrolaShowsFindingsAndDays()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        PregledFixture f(backend);
        QVERIFY(f.ok());
        MainWindow w(f.arguments());
        OpenTab t;
        QVERIFY(t.open(w, f.d1.addDays(-1), QDate::currentDate()));
        auto* button = w.findChild<QPushButton*>(QStringLiteral("bKontrolaPregled"));
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Kontrola"));
        QStringList rules, severities, days;
        QString summary;
        bool printed = false;
        QTimer driver;
        driver.setInterval(10);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            auto* dlg = qobject_cast<CheckResultsDialog*>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible())
                return;
            driver.stop();
            db::Dataset& found = dlg->findings();
            for (found.first(); !found.eof(); found.next()) {
                rules << found.asString(QStringLiteral("PRAVILO"));
                severities << found.asString(QStringLiteral("RESNOST"));
            }
            db::Dataset& d = dlg->days();
            for (d.first(); !d.eof(); d.next())
                days << d.asString(QStringLiteral("DAN")) + u' ' + d.asString(QStringLiteral("STANJE"));
            summary = dlg->summaryLabel->text();
            dlg->resize(1200, 520);
            QCoreApplication::processEvents();
            dlg->grab().save(QDir::temp().filePath(QStringLiteral("rek2-kontrola.png")));
            dlg->pages->setCurrentIndex(1);
            QCoreApplication::processEvents();
            dlg->grab().save(QDir::temp().filePath(QStringLiteral("rek2-kontrola-stanje.png")));
            // The findings as a report of the print engine, into a PDF file.
            const QString pdf = f.home.filePath(QStringLiteral("kontrola.pdf"));
            toolkit::ReportPrinter& rp = toolkit::ReportPrinter::instance();
            rp.setDialogHandler([pdf](QPrinter& p) {
                p.setOutputFormat(QPrinter::PdfFormat);
                p.setOutputFileName(pdf);
                return true;
            });
            printed = rp.BeginReport(QStringLiteral("Kontrola"), dlg->font())
                      && rp.PrintDataSet(QStringLiteral("Kontrola"), found, dlg->findingsGrid->columnFieldNames()) && rp.EndReport()
                      && QFileInfo(pdf).size() > 1000;
            rp.setDialogHandler({});
            dlg->closeButton->click();
        });
        driver.start();
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY2(!rules.isEmpty(), qPrintable(summary));
        QVERIFY2(rules.contains(QStringLiteral("Davčna številka")), qPrintable(rules.join(", ")));
        QVERIFY2(rules.contains(QStringLiteral("Manjka datoteka")), qPrintable(rules.join(", ")));
        QVERIFY(severities.contains(QStringLiteral("napaka")));
        // Returns 1 to 3 were paid out on d1 with the tax paid on t1, return 4 on d2.
        QVERIFY2(days.contains(f.t1.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" brez EDP številke")),
                 qPrintable(days.join(", ")));
        QVERIFY2(summary.contains(QStringLiteral("Napak: ")), qPrintable(summary));
        QVERIFY(printed);
    }

    // The demo database (scripts/demo.sh) on the history tab, for a look at it: set
    // REK2_DEMO_HOME to the demo's program folder (demo/out).
    void demoScreenshots()
    {
        const QString home = qEnvironmentVariable("REK2_DEMO_HOME");
        if (home.isEmpty())
            QSKIP("REK2_DEMO_HOME not set");
        qputenv("REK2_HOME", home.toUtf8());
        BoxCatcher boxes;
        MainWindow w({"rek2", home + "/demo.db", "demo", "demo"});
        OpenTab t;
        const QStringList range = qEnvironmentVariable("REK2_PREGLED").split(':');
        QVERIFY(range.size() == 2);
        QVERIFY(t.open(w, QDate::fromString(range[0], Qt::ISODate), QDate::fromString(range[1], Qt::ISODate)));
        QVERIFY(t.grid->model()->rowCount() > 0);
        t.shoot("demo");
        for (const HistoryReturn& r : t.tab->history().returns())
            if (r.corrected && r.type == u"O" && r.xmlFile.contains("_O_")) {
                t.clickRow(r.row);
                t.shoot("demo-click");
                break;
            }
        w.resize(1200, 760);
        t.shoot("demo-wide");
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    }
};

QTEST_MAIN(TestGuiPregled)
#include "tst_gui_pregled.moc"
