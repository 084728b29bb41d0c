/*
 * Tests TfDataSetPrint, the window that sorts and groups a dataset's records with totals, and the
 * export of DataGrid and of that window. smallDataset writes five REK2_ANAL rows and wraps them in
 * a Dataset whose declared labels and formats become list entries and column titles. A DataGrid
 * opens the window through its gbPrintGroup command; the tests click list entries, a title and the
 * buttons, and read the formatted text of the sorted and grouped result grids. TfDataSetPrint and
 * TfProgress are singletons, so state carries from test to test: each test hides the window when
 * done, and CancelOnShow attaches to the progress window only for the scope it lives in.
 */
#include "TestDatabases.h"
#include "tab/CollectionTab.h"
#include "collect/CollectionService.h"
#include "context/RekContext.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "devdata/DemoData.h"
#include "toolkit/grid/DataGrid.h"
#include "toolkit/grid/TfDataSetPrint.h"
#include "toolkit/grid/TfProgress.h"
#include "toolkit/grid/core/DatasetModel.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QFileDialog>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

using namespace rek2;
using namespace rek2::toolkit;

// The dataset print window driven as a user does: opened from a grid's bar command, the
// lists clicked, both listings run and shown in their grids, a copy cancelled.
namespace {

// Builds a field definition; the label is read as UTF-8 because some labels are not ASCII, and a
// width of 0 is passed on as given.
db::FieldDef F(const char* name, const char* label, db::FieldKind kind, const QString& format = {}, int width = 0)
{
    db::FieldDef d;
    d.name = QString::fromLatin1(name);
    d.label = QString::fromUtf8(label);
    d.kind = kind;
    d.displayFormat = format;
    d.displayWidth = width;
    return d;
}

struct Rec {
    const char* vrsta;
    const char* sfvp;
    double bruto;
    double davek;
};

// Worked totals the tests expect: gross 100+50+10+40+8 = 208 and tax 25+12.5+2.5+10+2 = 52; type
// 1100 splits into 150 and 10 of gross, with tax 37.5 and 2.5 adding to 40; type 1200 splits into
// 40 and 8, with tax 10 and 2 adding to 12.
const QVector<Rec> kRecords = {
    {"1100", "KRKG", 100.0, 25.0}, {"1100", "KRKG", 50.0, 12.5}, {"1100", "PETG", 10.0, 2.5},
    {"1200", "KRKG", 40.0, 10.0},  {"1200", "ZVTG", 8.0, 2.0},
};

std::unique_ptr<db::Dataset> analDataset(db::Session& s, const QString& sql)
{
    // The caller owns the dataset; it is opened only after all four fields are declared.
    auto ds = std::make_unique<db::Dataset>(s, QStringLiteral("odsAnal"));
    ds->setSql(sql);
    // Text fields become group entries and Number fields become sum entries; the labels are what
    // the lists and titles show.
    ds->declareField(F("SIF_VRSTE_DOH", "Vrsta dohodka", db::FieldKind::Text, {}, 8));
    ds->declareField(F("SFVP", "Vrednostni papir", db::FieldKind::Text, {}, 10));
    ds->declareField(F("BRUTO", "Bruto", db::FieldKind::Number, QStringLiteral("#,##0.00"), 14));
    ds->declareField(F("DAV_ODT_OBR", "Davek", db::FieldKind::Number, QStringLiteral("#,##0.00"), 14));
    ds->open();
    return ds;
}

std::unique_ptr<db::Dataset> smallDataset(db::Session& s)
{
    // Keys run 1 to 5 in table order; ordering by key keeps that order, which is already sorted by
    // type and then by security.
    int id = 0;
    for (const Rec& r : kRecords)
        testdb::write(s, QStringLiteral("INSERT INTO REK2_ANAL (ID_REK2_ANAL, SIF_VRSTE_DOH, SFVP, BRUTO, DAV_ODT_OBR) "
                                 "VALUES (:ID, :V, :P, :B, :D)"),
                  {{QStringLiteral("ID"), ++id},
                   {QStringLiteral("V"), QString::fromLatin1(r.vrsta)},
                   {QStringLiteral("P"), QString::fromLatin1(r.sfvp)},
                   {QStringLiteral("B"), r.bruto},
                   {QStringLiteral("D"), r.davek}});
    return analDataset(s, QStringLiteral("select SIF_VRSTE_DOH, SFVP, BRUTO, DAV_ODT_OBR from REK2_ANAL "
                                         "order by ID_REK2_ANAL"));
}

void clickItem(QListWidget* list, int row)
{
    // The click goes to the viewport at the centre of the item's rectangle, since the list's items
    // are drawn there.
    const QRect r = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

void clickTitle(QTableWidget* grid, int visual)
{
    QHeaderView* h = grid->horizontalHeader();
    // Headers can reorder sections, so the visual position is mapped to the logical section before
    // measuring.
    const int logical = h->logicalIndex(visual);
    // The middle of the section in viewport coordinates, with y at half the header's height.
    const int x = h->sectionViewportPosition(logical) + h->sectionSize(logical) / 2;
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(x, h->height() / 2));
}

QStringList texts(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

QStringList column(DataGrid* grid, int c)
{
    QStringList out;
    // Reads each cell's display text, so numbers come back formatted, such as "208,00".
    auto* m = grid->model();
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, c).data().toString();
    return out;
}

QStringList titles(QAbstractItemModel* m)
{
    QStringList out;
    for (int c = 0; c < m->columnCount(); ++c)
        out << m->headerData(c, Qt::Horizontal).toString();
    return out;
}

// Presses Cancel of the progress window as soon as it shows.
class CancelOnShow : public QObject {
public:
    // The filter is attached to the progress singleton for this object's lifetime only.
    CancelOnShow() { TfProgress::instance()->installEventFilter(this); }
    ~CancelOnShow() override { TfProgress::instance()->removeEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Every Show is counted and asks the progress window to cancel; returning false lets the
        // show itself go ahead.
        if (e->type() == QEvent::Show) {
            ++shown;
            TfProgress::instance()->requestCancel();
        }
        return false;
    }
};

class Silent : public MessageService {
public:
    // Answers 1 to every warning and records each error text; the demo test requires the list to
    // stay empty.
    int opozorilo(const QString&, const QString&, const QString&) override { return 1; }
    void napaka(const QString& t, const QString&) override { texts << t; }
    void message(const QString&) override {}
    void statusPanel(bool, const QString&) override {}
    QStringList texts;
};

} // namespace

class TestGuiDsPrint : public QObject {
    Q_OBJECT
private slots:
    // Registers the window's commands once, so a DataGrid can offer gbPrintGroup.
    void initTestCase() { TfDataSetPrint::registerCommands(); }

    void openClickListAndCancel_data() { testdb::addBackendRows(); }
    void openClickListAndCancel()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend, true, false);
        auto ds = smallDataset(*s);
        DataGrid grid;
        grid.setObjectName(QStringLiteral("dbgAnal"));
        grid.setDataset(ds.get());
        grid.setLabelText(QStringLiteral("Analitika za marec"));
        grid.resize(600, 300);
        grid.show();

        // The bar's "Tiskanje po skupinah" opens the window loaded with the grid's records.
        QVERIFY(grid.commandAvailable(gbPrintGroup));
        // Opening through the grid's command loads the window with that grid's dataset and label.
        grid.runCommand(gbPrintGroup);
        TfDataSetPrint* w = TfDataSetPrint::instance();
        QVERIFY(w->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("fDataSetPrint"));
        QCOMPARE(w->currentPage(), 0);
        QCOMPARE(w->title()->toPlainText(), QStringLiteral("Analitika za marec"));
        QCOMPARE(w->sortGrid()->labelText(), QStringLiteral("Analitika za marec"));
        QCOMPARE(texts(w->groupList()), (QStringList{"Vrsta dohodka", "Vrednostni papir"}));
        // One sum entry per Number field, in SUM form, followed by the count N.
        QCOMPARE(texts(w->sumList()), (QStringList{"SUM Bruto", "SUM Davek", "SUM N"}));
        // The settings grid lists N first, then the four fields in declared order.
        QCOMPARE(titles(w->settingsGrid()->model()),
                 (QStringList{"N", "Vrsta dohodka", "Vrednostni papir", "Bruto", "Davek"}));

        // Group entry: the subtotal flag off and on again; sum entry: four clicks round.
        clickItem(w->groupList(), 1);
        QCOMPARE(w->groupList()->item(1)->text(), QStringLiteral("××Vrednostni papir"));
        clickItem(w->groupList(), 1);
        QCOMPARE(w->groupList()->item(1)->text(), QStringLiteral("Vrednostni papir"));
        // Each click moves one step through SUM, AVG, MIN and MAX, so four clicks return to SUM.
        const QStringList cycle{"AVG Bruto", "MIN Bruto", "MAX Bruto", "SUM Bruto"};
        for (const QString& expected : cycle) {
            clickItem(w->sumList(), 0);
            QCOMPARE(w->sumList()->item(0)->text(), expected);
        }
        auto* showOp = w->findChild<QCheckBox*>(QStringLiteral("cbShowSumOp"));
        // The click lands 8 pixels from the checkbox's left edge, at half its height; turning it
        // off drops the operator from every sum entry.
        QTest::mouseClick(showOp, Qt::LeftButton, {}, QPoint(8, showOp->height() / 2));
        QCOMPARE(texts(w->sumList()), (QStringList{"Bruto", "Davek", "N"}));
        QTest::mouseClick(showOp, Qt::LeftButton, {}, QPoint(8, showOp->height() / 2));
        QCOMPARE(texts(w->sumList()).first(), QStringLiteral("SUM Bruto"));

        // The title memo feeds both result grids.
        w->title()->setPlainText(QStringLiteral("Pregled po vrstah"));
        QCOMPARE(w->sortGrid()->labelText(), QStringLiteral("Pregled po vrstah"));
        QCOMPARE(w->groupGrid()->labelText(), QStringLiteral("Pregled po vrstah"));

        auto* btnSort = w->findChild<QPushButton*>(QStringLiteral("btnSort"));
        auto* btnGroup = w->findChild<QPushButton*>(QStringLiteral("btnGroup"));

        // A cancelled copy: still on the settings, nothing copied, the source usable.
        {
            CancelOnShow cancel;
            QTest::mouseClick(btnSort, Qt::LeftButton);
            QCOMPARE(cancel.shown, 1);
        }
        QCOMPARE(w->currentPage(), 0);
        QVERIFY(!w->listing().copied());
        // After the cancel the listing holds no rows and the source dataset's controls are enabled
        // again.
        QCOMPARE(w->listing().database().rowCount(), 0);
        QVERIFY(!ds->controlsDisabled());
        QVERIFY(!TfProgress::instance()->isVisible());

        // "Sortiranje": every record and the total line with the marker in the group columns.
        QTest::mouseClick(btnSort, Qt::LeftButton);
        QCOMPARE(w->currentPage(), 1);
        QVERIFY(w->listing().copied());
        const QString m = defaultMarkerText();
        DataGrid* sorted = w->sortGrid();
        // Group columns come first, then the sum columns, each titled with its operator.
        QCOMPARE(titles(sorted->model()), (QStringList{"Vrsta dohodka", "Vrednostni papir", "SUM Bruto", "SUM Davek", "SUM N"}));
        QCOMPARE(column(sorted, 0), (QStringList{"1100", "1100", "1100", "1200", "1200", m}));
        QCOMPARE(column(sorted, 1), (QStringList{"KRKG", "KRKG", "PETG", "KRKG", "ZVTG", m}));
        // The total line's gross is the 208 worked out above, and its N is 5.
        QCOMPARE(column(sorted, 2).last(), QStringLiteral("208,00"));
        QCOMPARE(column(sorted, 4).last(), QStringLiteral("5"));
        QCOMPARE(sorted->labelText(), QStringLiteral("Pregled po vrstah"));
        // The result grid is an enhanced grid: it copies like any other.
        QVERIFY(sorted->CopyToClipboard());

        // Back to the settings; the subtotal flag of the securities off: the type's level
        // then groups down to the securities, and no line totals the type.
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnBackSortiranje")), Qt::LeftButton);
        QCOMPARE(w->currentPage(), 0);
        clickItem(w->groupList(), 1);
        QTest::mouseClick(btnGroup, Qt::LeftButton);
        QCOMPARE(w->currentPage(), 2);
        DataGrid* grouped = w->groupGrid();
        // Worked: the two 1100 KRKG records merge into one line with gross 150 and N 2; the other
        // three pairs stand alone, and the last line holds the grand total.
        QCOMPARE(column(grouped, 0), (QStringList{"1100", "1100", "1200", "1200", m}));
        QCOMPARE(column(grouped, 1), (QStringList{"KRKG", "PETG", "KRKG", "ZVTG", m}));
        QCOMPARE(column(grouped, 2), (QStringList{"150,00", "10,00", "40,00", "8,00", "208,00"}));
        QCOMPARE(column(grouped, 4), (QStringList{"2", "1", "1", "1", "5"}));
        // Only the group column gets a delegate; the sum column does not.
        QVERIFY(grouped->itemDelegateForColumn(0) != nullptr);
        QVERIFY(grouped->itemDelegateForColumn(2) == nullptr);

        // Every subtotal on: type and security lines, the type's totals, the grand total.
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnBackGrupiranje")), Qt::LeftButton);
        // The flag on again: each security line is followed by a marked line totalling its type.
        clickItem(w->groupList(), 1);
        QTest::mouseClick(btnGroup, Qt::LeftButton);
        QCOMPARE(column(grouped, 0), (QStringList{"1100", "1100", "1100", "1200", "1200", "1200", m}));
        QCOMPARE(column(grouped, 1), (QStringList{"KRKG", "PETG", m, "KRKG", "ZVTG", m, m}));
        // Tax column: 37,50 and 2,50 give the type total 40,00; 10,00 and 2,00 give 12,00; the
        // grand total is 52,00.
        QCOMPARE(column(grouped, 3), (QStringList{"37,50", "2,50", "40,00", "10,00", "2,00", "12,00", "52,00"}));

        // A title click on the settings grid: only the first column groups.
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnBackGrupiranje")), Qt::LeftButton);
        // Visual column 1 is "Vrsta dohodka", since N comes first; the click makes it the only
        // group and leaves SFVP in the remaining list.
        clickTitle(w->settingsGrid(), 1);
        QCOMPARE(texts(w->groupList()), (QStringList{"Vrsta dohodka"}));
        QCOMPARE(texts(w->sumList()), (QStringList{"SUM Bruto", "SUM Davek", "SUM N"}));
        QCOMPARE(w->listing().remainingList(), QStringList{"SFVP"});
        QTest::mouseClick(btnGroup, Qt::LeftButton);
        // Grouped by type alone: one line per type plus the total.
        QCOMPARE(column(grouped, 0), (QStringList{"1100", "1200", m}));

        // Hiding drops the copy; the next opening starts from the settings.
        w->hide();
        QVERIFY(!w->listing().copied());
        QVERIFY(!w->listing().database().tableOpen());
        grid.runCommand(gbPrintGroup);
        QCOMPARE(w->currentPage(), 0);
        QCOMPARE(w->listing().database().rowCount(), 0);
        w->hide();
    }

    void exportFromWindow()
    {
        // Runs on SQLite only, with no backend row.
        auto s = testdb::open(QStringLiteral("sqlite"), true, false);
        auto ds = smallDataset(*s);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("analitika.csv"));
        // Exports the whole dataset as CSV straight from the window, without showing it.
        QVERIFY(TfDataSetPrint::instance()->Export(*ds, path, ExportFormat::Csv));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The first three bytes are dropped before splitting the file into CRLF-separated lines.
        const QStringList lines = QString::fromUtf8(f.readAll().mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), kRecords.size() + 1);
        // One header line of labels and one line per record, separated by semicolons and with
        // decimal commas.
        QCOMPARE(lines[0], QStringLiteral("Vrsta dohodka;Vrednostni papir;Bruto;Davek"));
        QCOMPARE(lines[1], QStringLiteral("1100;KRKG;100,00;25,00"));
        // Cancelled from the progress window: no file.
        const QString other = dir.filePath(QStringLiteral("preklic.dbf"));
        {
            CancelOnShow cancel;
            // The progress window cancels as soon as it shows, so Export reports false and no file
            // may be left behind.
            QVERIFY(!TfDataSetPrint::instance()->Export(*ds, other, ExportFormat::Dbase));
        }
        QVERIFY(!QFile::exists(other));
    }

    // The grid's export as a clerk meets it: a .csv named after the list in the documents
    // folder; the extension added to a name typed without one; only the columns the grid
    // shows; a word of where the file went.
    void exportFromTheGrid()
    {
        QTemporaryDir home;
        // HOME and XDG_CONFIG_HOME are pointed into a temp folder, so the documents location
        // resolves there; the guard restores both on every exit, unsetting XDG_CONFIG_HOME if it
        // was unset before.
        const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            if (oldConfig.isNull())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // Confirms the redirect worked before anything is written.
        QVERIFY(documents.startsWith(home.path()));
        QVERIFY(QDir().mkpath(documents));
        auto s = testdb::open(QStringLiteral("sqlite"), true, false);
        auto ds = smallDataset(*s);
        QWidget window;
        window.setObjectName(QStringLiteral("fIzvoz"));
        auto* v = new QVBoxLayout(&window);
        auto* grid = new DataGrid(&window);
        grid->setObjectName(QStringLiteral("dbgIzvoz"));
        v->addWidget(grid);
        grid->setDataset(ds.get());
        grid->setLabelText(QStringLiteral("Analitični zapisi"));
        // Only two columns are shown, so only those two go into the file.
        grid->applyColumnChoice({QStringLiteral("SFVP"), QStringLiteral("BRUTO")});
        window.show();
        QString offered, filter;
        QStringList said;
        // The export runs modal dialogs and blocks inside runCommand, so a 10 ms timer answers
        // them from within their event loop.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // The file dialog is handled once, guarded by `offered` being empty; it records the
            // offered name and the filter, then chooses a name typed without an extension.
            if (auto* dlg = qobject_cast<QFileDialog*>(modal); dlg && offered.isEmpty()) {
                offered = dlg->selectedFiles().value(0);
                filter = dlg->selectedNameFilter();
                dlg->grab().save(QDir::temp().filePath(QStringLiteral("rek2-export-dialog.png")));
                dlg->selectFile(QDir(documents).filePath(QStringLiteral("izvoz")));
                static_cast<QDialog*>(dlg)->accept(); // "Save", as the clerk presses it
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                said << box->text();
                box->accept();
            }
        });
        poll.start();
        QSignalSpy done(grid, &DataGrid::commandDone);
        grid->runCommand(gbExport);
        poll.stop();
        // The offered name is the grid's label plus .csv, in the documents folder.
        QCOMPARE(offered, QDir(documents).filePath(QStringLiteral("Analitični zapisi.csv")));
        QCOMPARE(filter, QStringLiteral("CSV (*.csv)"));
        // The name chosen without an extension is written with .csv added.
        const QString written = QDir(documents).filePath(QStringLiteral("izvoz.csv"));
        QFile f(written);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll().mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0), QStringLiteral("Vrednostni papir;Bruto"));
        QCOMPARE(lines.size(), kRecords.size() + 1);
        // The message must name the written file in native separators.
        QVERIFY2(said.join(u'\n').contains(QDir::toNativeSeparators(written)), qPrintable(said.join(u'\n')));
        // The grid signals the finished command exactly once.
        QCOMPARE(done.size(), 1);
    }

    // The demo's analytic records grouped by income type and security, gross and tax
    // summed: the picture a clerk prints. Saved as rek2-dsprint-demo.png in the temp folder.
    void demoGroupedListing()
    {
        auto s = testdb::open(QStringLiteral("sqlite"), true, true);
        const QDate last(2026, 3, 31);
        // Fills the database with demo data up to the last day of the listed month.
        devdata::DemoData(1, last).fill(*s);
        Silent messages;
        RekContext ctx(*s, messages);
        ctx.settings.danZacetka = "01.07.2008";
        ctx.settings.vplPodrcn = "SI56 0110 0000 1234 567";
        ctx.settings.nazivIzp = "Borzna hiša d.d.";
        // The demo's tax event type, wrapped in single quotes.
        ctx.settings.sfDogDvcOdt = "'" + devdata::DemoData::taxEventType() + "'";
        CollectionTab tab(ctx);
        tab.datumOd = QDate(2026, 3, 1);
        tab.datumDo = last;
        // Collects the whole month, so the demo's payouts become analytic records.
        tab.collect();
        // The left join shows the security's KRT value where one exists and falls back to SFVP
        // otherwise.
        auto ds = analDataset(*s, QStringLiteral("select a.SIF_VRSTE_DOH, coalesce(v.KRT, a.SFVP) as SFVP, a.BRUTO, "
                                                 "a.DAV_ODT_OBR from REK2_ANAL a left join SFVP v on v.SFVP = a.SFVP + 0 "
                                                 "order by a.ID_REK2_ANAL"));
        QVERIFY2(ds->recordCount() > 0, "the demo collected no analytic records");
        DataGrid grid;
        grid.setDataset(ds.get());
        grid.setLabelText(QStringLiteral("Analitični zapisi, marec 2026"));
        // The default settings group by both text fields and sum gross and tax.
        grid.runCommand(gbPrintGroup);
        TfDataSetPrint* w = TfDataSetPrint::instance();
        w->resize(760, 560);
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnGroup")), Qt::LeftButton);
        QCOMPARE(w->currentPage(), 2);
        // More than two lines: the grouped listing holds at least two groups plus the total.
        QVERIFY(w->groupGrid()->model()->rowCount() > 2);
        QCoreApplication::processEvents();
        const QString shot = QDir::temp().filePath(QStringLiteral("rek2-dsprint-demo.png"));
        // Saves the grouped page, then the settings page, to the temp folder.
        QVERIFY(w->grab().save(shot));
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnBackGrupiranje")), Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY(w->grab().save(QDir::temp().filePath(QStringLiteral("rek2-dsprint-settings.png"))));
        // The collection and the listing must have raised no error text.
        QVERIFY2(messages.texts.isEmpty(), qPrintable(messages.texts.join('\n')));
        w->hide();
    }
};

QTEST_MAIN(TestGuiDsPrint)
#include "tst_gui_dsprint.moc"
