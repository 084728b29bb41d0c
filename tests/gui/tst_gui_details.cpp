/*
 * Drives the real RecordDetailsDialog against a real database for each backend the test rows name.
 * Each test builds an Env that collects one day from two payouts, opens the dialog on a new or
 * existing analytic record, a summary record, an EDP number or a filed record, and types into its
 * boxes with simulated keys. It then presses OK, Enter, Escape or Cancel and reads the rows back
 * with SQL through the same session. Besides the stored values, the tests check that a refusal or
 * a warning keeps the dialog open with nothing written, and that no transaction is left open while
 * the dialog shows or after it closes.
 */
#include "HostFixture.h"
#include "TestDatabases.h"
#include "tab/CollectionTab.h"
#include "collect/CollectionService.h"
#include "collect/SummaryRebuild.h"
#include "context/RekContext.h"
#include "db/Query.h"
#include "tab/TabEditing.h"
#include "gui/RecordDetailsDialog.h"
#include "toolkit/grid/DatasetGrid.h"

#include <QApplication>
#include <QLabel>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QHash>
#include <QTemporaryDir>
#include <QtTest>

using namespace rek2;

namespace {

// One period collected from two payouts: one summary record, two analytic records.
struct Env {
    // Members are destroyed in reverse order, so host, tab and ctx, which all work on this
    // session, are gone before the session itself is released.
    std::unique_ptr<db::Session> session;
    RecordingMessages messages;
    std::unique_ptr<RekContext> ctx;
    std::unique_ptr<CollectionTab> tab;
    std::unique_ptr<HostFixture> host;
    // The single collected day; the new-record defaults the dialog shows and the CLI's collect
    // argument are both derived from it.
    const QDate day{2020, 3, 16};

    bool open(const QString& backend)
    {
        // A false return lets each caller leave without failing when the backend is not available
        // on this machine.
        if (!testdb::requireBackend(backend))
            return false;
        session = testdb::open(backend);
        // Messages shown through this context land in `messages`, which the tests read and whose
        // `answer` decides warning questions.
        ctx = std::make_unique<RekContext>(*session, messages);
        tab = std::make_unique<CollectionTab>(*ctx);
        // The settings are filled before collect runs, so the collection sees them.
        ctx->settings.danZacetka = "01.07.2008";
        ctx->settings.vplPodrcn = "SI56 0110 0000 1234 567";
        ctx->settings.nazivIzp = "Borzna hiša d.d.";
        // The fixture writes its persons, security, coupon and payouts through the same session
        // the tab reads from.
        host = std::make_unique<HostFixture>(*session);
        host->addRates();
        host->addPerson(10, "Janez", "Novak", "11111119");
        host->addPerson(11, "Mojca", "Kovač", "22222227");
        host->addSecurity(1, "KRKG", 2);
        host->addCoupon(100, 1, 7, "D", 2.0);
        // Two payouts of the same coupon on the same day, one per person; the tests later find the
        // first by its person's tax number.
        host->addPayout(1, 10, 100, 1, day, 100, 50);
        host->addPayout(2, 11, 100, 1, day, 10, 5);
        // Both bounds are the same day, so the collection covers exactly the payouts written
        // above.
        tab->datumOd = tab->datumDo = day;
        tab->collect();
        // Setup counts as done only when both the analytic and the summary datasets are open after
        // collecting.
        return tab->odsNabor.active() && tab->odsREK2_Zbir.active();
    }
    QVariant value(const QString& sql)
    {
        db::Query q(*session);
        q.setSql(sql);
        q.execute();
        return q.next() ? q.value(0) : QVariant();
    }
    // A null value converts to 0.0, so a SUM over no rows reads as zero here.
    double scalar(const QString& sql) { return value(sql).toDouble(); }
    void exec(const QString& sql) { testdb::write(*session, sql); }
};

void type(QLineEdit* box, const QString& text)
{
    QVERIFY2(box, "no such box");
    QVERIFY2(box->isEnabled(), qPrintable(box->objectName() + " is read-only"));
    // Selecting everything first makes the typed text replace what the box held instead of adding
    // to it.
    box->selectAll();
    // An empty text is typed as Delete on the selection, because typing no keys would leave the
    // old content in place.
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Delete);
    else
        QTest::keyClicks(box, text);
}

void shoot(QWidget& w, const QString& name)
{
    // Pending paint and layout events are processed first, so the grab shows the dialog as it
    // currently stands; the picture goes to the temp folder as rek2-details-<name>.png.
    QCoreApplication::processEvents();
    w.grab().save(QDir::temp().filePath(QStringLiteral("rek2-details-%1.png").arg(name)));
}

// A new line that passes every rule of the check of a line.
const QHash<QString, QString> kPassingLine{
    {"IME", "Ana"}, {"PRIIMEK", "Zupan"}, {"DVS", "33333335"}, {"REZ", "R"}, {"UGO_MED_POG", "0"},
    {"SIF_VRSTE_DOH", "1901"}, {"SIF_SFDOH", "5400"}, {"BRUTO", "1.000,00"}, {"DAV_ODT_OBR", "250,00"},
    {"DAV_ODT_PLC", "250,00"}, {"DAV_ODT_ODB_TUJ", "0"}};

// The dialog on a new line of the collected period, as "+" opens it, shown, with the passing
// line typed but for the boxes `changed` names.
void openNewLine(Env& e, RecordDetailsDialog& dlg, const QHash<QString, QString>& changed)
{
    // Yields the date, coupon and security a new line takes from the collected row; they must be
    // read before the dataset goes into insert state.
    const auto source = TabEditing::prepareNewRecord(*e.tab);
    // The dataset is put into insert state before prepare, so the dialog edits a new, not yet
    // stored record.
    e.tab->odsNabor.insert();
    edit::DetailsArgs args = edit::DetailsArgs::forUse(edit::DetailsUse::NewAnalyticRecord);
    args.defaultDate = source.date;
    args.coupon = source.coupon;
    args.security = source.security;
    dlg.prepare(e.tab->odsNabor, args);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QHash<QString, QString> line = kPassingLine;
    // Entries of `changed` replace the passing values of the same keys; keys the passing line
    // lacks are added.
    line.insert(changed);
    // Hash order is unspecified, so the boxes are typed in no set order and no test may depend on
    // it.
    for (auto it = line.cbegin(); it != line.cend(); ++it)
        type(dlg.fieldBox(it.key()), it.value());
}

} // namespace

// Drives the real details dialog: types into its boxes, presses OK or Cancel, and reads
// the rows back from the database.
class TestGuiDetails : public QObject {
    Q_OBJECT
private slots:
    // The application name is set once before any test runs.
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("rek2")); }

    // Adds one data row per backend, so the test below runs once for each.
    void newRecordIsCheckedThenStoredAndSummed_data() { testdb::addBackendRows(); }
    void newRecordIsCheckedThenStoredAndSummed()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        // Counts taken before the dialog runs, so every later check compares against them rather
        // than against fixed numbers.
        const double analBefore = e.scalar("SELECT COUNT(*) FROM REK2_ANAL");
        const double dohBefore = e.scalar("SELECT SUM(DOH) FROM REK2_ZBIR");

        // The same steps openNewLine takes, spelled out here so the defaults can be checked before
        // anything is typed.
        const auto source = TabEditing::prepareNewRecord(*e.tab);
        QCOMPARE(source.security, QString("KRKG"));
        QCOMPARE(source.coupon, qint64(100));
        db::Dataset& a = e.tab->odsNabor;
        a.insert();
        edit::DetailsArgs args = edit::DetailsArgs::forUse(edit::DetailsUse::NewAnalyticRecord);
        args.defaultDate = source.date;
        args.coupon = source.coupon;
        args.security = source.security;
        // The dialog reports through the context, so its messages are counted in e.messages.
        RecordDetailsDialog dlg(*e.ctx);
        dlg.prepare(a, args);
        dlg.show();
        // Typing keeps the record in memory: nothing holds the database for the dialog.
        QVERIFY(!e.session->inTransaction());
        // Defaults of a new record: both dates from "Datum od", the row's security and coupon.
        QCOMPARE(dlg.fieldBox("DATUM_IZP_DIV")->text(), QString("16.03.2020"));
        QCOMPARE(dlg.fieldBox("DATUM_PLC_DVK")->text(), QString("16.03.2020"));
        QCOMPARE(dlg.fieldBox("SFKPN")->text(), QString("100"));
        QVERIFY(!dlg.fieldBox("ID_REK2_ANAL")->isEnabled());
        QVERIFY(!dlg.fieldBox("DURS_ID_DOK")->isEnabled());
        type(dlg.fieldBox("IME"), "Ana");
        type(dlg.fieldBox("PRIIMEK"), "O'Brien");
        type(dlg.fieldBox("DVS"), "33333335");
        type(dlg.fieldBox("REZ"), "R");
        type(dlg.fieldBox("UGO_MED_POG"), "0");
        // Chosen so the combination with the next box's code is refused: the first OK must fail on
        // it.
        type(dlg.fieldBox("SIF_VRSTE_DOH"), "1902");
        type(dlg.fieldBox("SIF_SFDOH"), "5400");
        type(dlg.fieldBox("BRUTO"), "1.000,00");
        // Typed without decimals: the amount box takes a bare integer as well as the "250,00"
        // form.
        type(dlg.fieldBox("DAV_ODT_OBR"), "250");
        type(dlg.fieldBox("DAV_ODT_PLC"), "250,00");
        type(dlg.fieldBox("DAV_ODT_ODB_TUJ"), "0");
        shoot(dlg, "new");

        // First OK: one message, the dialog stays open with no result, the dataset is still
        // inserting, the typed text is kept, and no row is added.
        QTest::mouseClick(dlg.okButton, Qt::LeftButton);
        QCOMPARE(e.messages.shown.size(), 1);
        QVERIFY2(e.messages.shown.first().contains(" napačna kombinacija vrste dohodka 1902 in oznake vrste dohodka 5400 !"),
                 qPrintable(e.messages.shown.first()));
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.result(), int(RecordDetailsDialog::mrNone));
        QCOMPARE(a.state(), db::Dataset::State::Insert);
        QCOMPARE(dlg.fieldBox("SIF_VRSTE_DOH")->text(), QString("1902"));
        QCOMPARE(dlg.fieldBox("BRUTO")->text(), QString("1.000,00"));
        QCOMPARE(e.scalar("SELECT COUNT(*) FROM REK2_ANAL"), analBefore);

        // An amount that is not a number keeps the dialog open too.
        type(dlg.fieldBox("DAV_ODT_PLC"), "abc");
        QTest::mouseClick(dlg.okButton, Qt::LeftButton);
        QVERIFY(dlg.isVisible());
        QVERIFY(e.messages.shown.last().startsWith("Napačna vrednost polja"));
        type(dlg.fieldBox("DAV_ODT_PLC"), "250,00");

        // The passing code; with it every box now holds a valid value.
        type(dlg.fieldBox("SIF_VRSTE_DOH"), "1901");
        // The key is read from the dataset before OK: the new record already carries it in memory,
        // and the later row lookups rely on it.
        const QVariant id = a.value("ID_REK2_ANAL");
        QTest::keyClick(dlg.fieldBox("SIF_VRSTE_DOH"), Qt::Key_Return); // Enter = OK
        QCOMPARE(dlg.result(), int(RecordDetailsDialog::mrOk));
        QVERIFY(!dlg.isVisible());
        // Still two messages: a successful store adds none.
        QCOMPARE(e.messages.shown.size(), 2);
        QVERIFY(!e.session->inTransaction());
        const QString where = " FROM REK2_ANAL WHERE ID_REK2_ANAL = " + QString::number(id.toLongLong());
        // NAZIV is built from IME and PRIIMEK joined by a space; the apostrophe coming back intact
        // shows the name was not cut or mangled when stored.
        QCOMPARE(e.value("SELECT NAZIV" + where).toString(), QString("Ana O'Brien"));
        QCOMPARE(e.scalar("SELECT BRUTO" + where), 1000.0);
        QCOMPARE(e.value("SELECT SFVP" + where).toString(), QString("KRKG"));
        QCOMPARE(e.value("SELECT STATUS" + where).toString(), QString("O"));

        // Only after this call is the new record linked to a summary row, and that row's DOH rises
        // by the 1000 of BRUTO.
        TabEditing::afterEdit(*e.tab, true, id, -1);
        QVERIFY(e.scalar("SELECT ID_REK2_ZBIR" + where) > 0);
        QCOMPARE(e.scalar("SELECT SUM(DOH) FROM REK2_ZBIR"), dohBefore + 1000.0);
        // The dataset stays on the record just stored.
        QCOMPARE(a.value("ID_REK2_ANAL").toLongLong(), id.toLongLong());
    }

    // A new line the check before filing would refuse is refused by the dialog itself: the
    // finding stands in red, the box it names is marked and has the focus, nothing is written.
    void newLineBreakingTheCheckIsRefusedWithItsBoxNamed_data()
    {
        // field is the box's object name, typed the text put in it, said the text the findings
        // label must contain.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("said");
        QTest::newRow("tax number") << "DVS" << "33333333" << "Davčna številka nima 8 števk s pravilno kontrolno števko.";
        QTest::newRow("EMŠO") << "IDENT_ST" << "0101990500000" << "Ident. številka: EMŠO nima pravilne kontrolne števke.";
        QTest::newRow("tax above the rate") << "DAV_ODT_OBR" << "300,00"
                                            << "Obračunani davčni odtegljaj, Bruto znesek: Obračunani odtegljaj je višji od davka po splošni stopnji.";
        QTest::newRow("unknown country") << "DRZ" << "XX" << "Država: Šifre države ni v šifrantu držav (DRZ).";
        // The empty text makes type() clear the box with Delete.
        QTest::newRow("income type left empty") << "SIF_VRSTE_DOH" << ""
                                                << "Niso nafilani vsi podatki! Izpolnite: Vrsta dohodka.";
    }
    void newLineBreakingTheCheckIsRefusedWithItsBoxNamed()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, said);
        Env e;
        // These rows run on SQLite only.
        if (!e.open(QStringLiteral("sqlite")))
            return;
        const double before = e.scalar("SELECT COUNT(*) FROM REK2_ANAL");
        RecordDetailsDialog dlg(*e.ctx);
        // The passing line with a single box changed to the row's value.
        openNewLine(e, dlg, {{field, typed}});
        QTest::mouseClick(dlg.okButton, Qt::LeftButton);

        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.result(), int(RecordDetailsDialog::mrNone));
        QVERIFY(dlg.findingsLabel->isVisible());
        QVERIFY2(dlg.findingsLabel->text().contains(said), qPrintable(dlg.findingsLabel->text()));
        // The box the finding names gets the focus and a tooltip; PRIIMEK, which has no finding,
        // gets no tooltip.
        QCOMPARE(dlg.focusWidget(), static_cast<QWidget*>(dlg.fieldBox(field)));
        QVERIFY(!dlg.fieldBox(field)->toolTip().isEmpty());
        QVERIFY(dlg.fieldBox("PRIIMEK")->toolTip().isEmpty());
        // The boxes and the buttons stay in the dialog: the findings push the buttons down.
        QVERIFY(dlg.okButton->geometry().top() >= dlg.findingsLabel->geometry().bottom());
        // The OK button must lie wholly inside the dialog's rectangle, so the findings do not push
        // it out of view.
        QVERIFY(dlg.rect().contains(dlg.okButton->geometry()));
        QCOMPARE(e.scalar("SELECT COUNT(*) FROM REK2_ANAL"), before);
        if (field == "DVS")
            shoot(dlg, "refused");
        // Corrected, the line is stored.
        type(dlg.fieldBox(field), kPassingLine.value(field));
        // The same dialog, now without the finding, stores on OK: exactly one row more than
        // before.
        QTest::mouseClick(dlg.okButton, Qt::LeftButton);
        QCOMPARE(dlg.result(), int(RecordDetailsDialog::mrOk));
        QCOMPARE(e.scalar("SELECT COUNT(*) FROM REK2_ANAL"), before + 1);
    }

    // A warning of the check is no refusal: the line is stored when the clerk confirms it,
    // and "Preklic" (Enter's answer) keeps it open and unstored. A resident's line marked as
    // taxed at a treaty's reduced rate is such a warning.
    void newLineWithAWarningIsStoredOnlyWhenConfirmed()
    {
        Env e;
        if (!e.open(QStringLiteral("sqlite")))
            return;
        const double before = e.scalar("SELECT COUNT(*) FROM REK2_ANAL");
        RecordDetailsDialog dlg(*e.ctx);
        // A reduced-rate mark with tax of 150 on a gross of 1000 makes the check warn rather than
        // refuse.
        openNewLine(e, dlg, {{"ZNIZANASTOPNJA", "D"}, {"DAV_ODT_OBR", "150,00"}, {"DAV_ODT_PLC", "150,00"}});
        // RecordingMessages returns this answer to the question the dialog asks.
        e.messages.answer = 2; // "Preklic"
        QTest::mouseClick(dlg.okButton, Qt::LeftButton);
        QVERIFY(dlg.isVisible());
        // Exactly one message so far, and it is the question; the warning itself also stands in
        // the findings label.
        QCOMPARE(e.messages.shown.size(), 1);
        QVERIFY2(e.messages.shown.first().contains(QStringLiteral("Ali naj bo zapis shranjen kljub opozorilom?")),
                 qPrintable(e.messages.shown.first()));
        QVERIFY2(dlg.findingsLabel->text().contains(QStringLiteral("Rezidentstvo: Vrstica rezidenta je označena")),
                 qPrintable(dlg.findingsLabel->text()));
        QCOMPARE(e.scalar("SELECT COUNT(*) FROM REK2_ANAL"), before);
        // The next OK asks again, and this answer lets the store go through.
        e.messages.answer = 1; // "V redu"
        QTest::mouseClick(dlg.okButton, Qt::LeftButton);
        QCOMPARE(dlg.result(), int(RecordDetailsDialog::mrOk));
        QCOMPARE(e.scalar("SELECT COUNT(*) FROM REK2_ANAL"), before + 1);
    }

    void cancelOfANewRecordStoresNothing_data() { testdb::addBackendRows(); }
    void cancelOfANewRecordStoresNothing()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        const double before = e.scalar("SELECT COUNT(*) FROM REK2_ANAL");
        // Insert state without prepareNewRecord: the args carry no defaults for date, coupon or
        // security.
        e.tab->odsNabor.insert();
        RecordDetailsDialog dlg(*e.ctx);
        dlg.prepare(e.tab->odsNabor, edit::DetailsArgs::forUse(edit::DetailsUse::NewAnalyticRecord));
        dlg.show();
        type(dlg.fieldBox("DVS"), "33333333");
        // Escape closes the dialog as Cancel, and the record being inserted is dropped, taking the
        // dataset back to browse state.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QCOMPARE(dlg.result(), int(RecordDetailsDialog::mrCancel));
        QCOMPARE(e.tab->odsNabor.state(), db::Dataset::State::Browse);
        QVERIFY(!e.session->inTransaction());
        QCOMPARE(e.scalar("SELECT COUNT(*) FROM REK2_ANAL"), before);
    }

    void editedAnalyticRecordIsStoredAndResummed_data() { testdb::addBackendRows(); }
    void editedAnalyticRecordIsStoredAndResummed()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        db::Dataset& a = e.tab->odsNabor;
        // Moves the dataset onto the first payout's analytic record, found by its person's tax
        // number.
        QVERIFY(a.locate("DVS", "11111119"));
        const QVariant id = a.value("ID_REK2_ANAL");
        // The old gross and DOH sum are kept to work out the expected sum after the edit.
        const double bruto = a.asFloat("BRUTO");
        const double dohBefore = e.scalar("SELECT SUM(DOH) FROM REK2_ZBIR");
        RecordDetailsDialog dlg(*e.ctx);
        dlg.prepare(a, edit::DetailsArgs::forUse(edit::DetailsUse::AnalyticRecord));
        dlg.show();
        QVERIFY(!dlg.fieldBox("STATUS")->isEnabled());
        shoot(dlg, "analytic");
        // The decimal comma reads as 500.5.
        type(dlg.fieldBox("BRUTO"), "500,50");
        type(dlg.fieldBox("PRIIMEK"), "Novak-Kos");
        QTest::mouseClick(dlg.okButton, Qt::LeftButton);
        QCOMPARE(dlg.result(), int(RecordDetailsDialog::mrOk));
        // A valid edit shows no message at all.
        QVERIFY(e.messages.shown.isEmpty());
        const QString where = " FROM REK2_ANAL WHERE ID_REK2_ANAL = " + QString::number(id.toLongLong());
        QCOMPARE(e.scalar("SELECT BRUTO" + where), 500.5);
        QCOMPARE(e.value("SELECT NAZIV" + where).toString(), QString("Janez Novak-Kos"));
        // Resums the summaries for the edited record.
        TabEditing::afterEdit(*e.tab, true, id, 0);
        // Worked: the new sum is the old sum minus the old gross plus 500.5, so only this record's
        // change moves DOH.
        QCOMPARE(e.scalar("SELECT SUM(DOH) FROM REK2_ZBIR"), dohBefore - bruto + 500.5);
        // The summary dataset in memory shows the same resummed value as the table.
        QCOMPARE(e.tab->odsREK2_Zbir.asFloat("DOH"), dohBefore - bruto + 500.5);
        QCOMPARE(a.value("ID_REK2_ANAL").toLongLong(), id.toLongLong());
    }

    // The dialog open on a line with a new amount typed holds nothing of the database: another
    // process collects the same day meanwhile and ends normally, and OK then stores the amount.
    void openDialogHoldsUpNoOtherProcess_data() { testdb::addBackendRows(); }
    void openDialogHoldsUpNoOtherProcess()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        db::Dataset& a = e.tab->odsNabor;
        QVERIFY(a.locate("DVS", "11111119"));
        const QVariant id = a.value("ID_REK2_ANAL");
        RecordDetailsDialog dlg(*e.ctx);
        dlg.prepare(a, edit::DetailsArgs::forUse(edit::DetailsUse::AnalyticRecord));
        dlg.show();
        type(dlg.fieldBox("BRUTO"), "321,00");

        // The CLI is pointed at the same database: the file name for SQLite, otherwise a
        // postgresql URL built from host, port and database name.
        const QSqlDatabase db = e.session->database();
        const QString name = backend == "sqlite" ? db.databaseName()
                                                 : QString("postgresql://%1:%2/%3").arg(db.hostName()).arg(db.port()).arg(db.databaseName());
        // An empty temporary home for the CLI process, so it does not read this machine's own
        // settings.
        QTemporaryDir home;
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("REK2_HOME", home.path());
        // The password is passed in the environment, not on the command line.
        env.insert("REK2_PASSWORD", db.password());
        cli.setProcessEnvironment(env);
        // REK2CLI_PATH comes from the build; the arguments are the database, the user, the command
        // and the day in ISO form.
        cli.start(QStringLiteral(REK2CLI_PATH), {name, db.userName(), "collect", e.day.toString(Qt::ISODate)});
        // Waits up to 120 seconds; a CLI blocked on something the open dialog holds would time out
        // here or end with an error.
        QVERIFY(cli.waitForFinished(120000));
        // On failure the CLI's standard error becomes the test's message.
        QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0, cli.readAllStandardError().constData());

        // OK after the other process finished still stores the typed amount.
        QTest::mouseClick(dlg.okButton, Qt::LeftButton);
        QCOMPARE(dlg.result(), int(RecordDetailsDialog::mrOk));
        QCOMPARE(e.scalar("SELECT BRUTO FROM REK2_ANAL WHERE ID_REK2_ANAL = " + QString::number(id.toLongLong())), 321.0);
    }

    void summaryEditsAreStoredOnTheSummaryRow_data() { testdb::addBackendRows(); }
    void summaryEditsAreStoredOnTheSummaryRow()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        db::Dataset& z = e.tab->odsREK2_Zbir;
        // Key and agent name of the summary row the dataset currently stands on.
        const QVariant id = z.value("ID_REK2_ZBIR");
        const QString naziv = z.asString("NAZIV");
        RecordDetailsDialog dlg(*e.ctx);
        dlg.prepare(z, edit::DetailsArgs::forUse(edit::DetailsUse::SummaryRecord));
        dlg.show();
        // A summary record offers lookup buttons for NAZIV and POOB_DVS, and keeps DOH read-only.
        QVERIFY(dlg.lookupButton("NAZIV") && dlg.lookupButton("POOB_DVS"));
        QVERIFY(!dlg.fieldBox("DOH")->isEnabled());
        shoot(dlg, "summary");
        type(dlg.fieldBox("NASLOV"), "Slovenska 1, Ljubljana");
        type(dlg.fieldBox("POOB_DVS"), "44444444");
        // Read back as 12.34.
        type(dlg.fieldBox("SKUPAJ"), "12,34");
        QTest::mouseClick(dlg.okButton, Qt::LeftButton);
        QCOMPARE(dlg.result(), int(RecordDetailsDialog::mrOk));
        const QString where = " FROM REK2_ZBIR WHERE ID_REK2_ZBIR = " + QString::number(id.toLongLong());
        QCOMPARE(e.value("SELECT NASLOV" + where).toString(), QString("Slovenska 1, Ljubljana"));
        QCOMPARE(e.value("SELECT POOB_DVS" + where).toString(), QString("44444444"));
        QCOMPARE(e.scalar("SELECT SKUPAJ" + where), 12.34);
        // No IME and PRIIMEK on a summary record: its agent's name is not blanked.
        QCOMPARE(e.value("SELECT NAZIV" + where).toString(), naziv);
        // Closing and reopening reloads from the database, so the check below reads stored data,
        // not the dataset's cached row.
        z.close();
        z.open();
        QVERIFY(z.locate("ID_REK2_ZBIR", id));
        QCOMPARE(z.asString("NASLOV"), QString("Slovenska 1, Ljubljana"));
    }

    void personLookupFindsAnApostropheAndFillsTheAgent_data() { testdb::addBackendRows(); }
    void personLookupFindsAnApostropheAndFillsTheAgent()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        // The person is added after collecting; the lookup searches the persons table directly.
        e.host->addPerson(12, "Sean", "O'Brien", "55555555");
        db::Dataset& z = e.tab->odsREK2_Zbir;
        RecordDetailsDialog dlg(*e.ctx);
        dlg.prepare(z, edit::DetailsArgs::forUse(edit::DetailsUse::SummaryRecord));
        dlg.show();
        QTest::mouseClick(dlg.lookupButton("NAZIV"), Qt::LeftButton);
        QVERIFY(dlg.lookupPanel->isVisible());
        // The lower-case filter with an apostrophe must match exactly one person.
        QTest::keyClicks(dlg.nameFilter, "o'bri");
        // The search is run directly rather than through a key or button.
        dlg.searchPersons();
        QCOMPARE(dlg.personGrid->model()->rowCount(), 1);
        shoot(dlg, "lookup");
        // With row 0 current, taking the chosen person fills NAZIV and POOB_DVS and hides the
        // lookup panel.
        dlg.personGrid->setCurrentIndex(dlg.personGrid->model()->index(0, 0));
        dlg.takeChosenPerson();
        QVERIFY(!dlg.lookupPanel->isVisible());
        QCOMPARE(dlg.fieldBox("NAZIV")->text(), QString("Sean O'Brien"));
        QCOMPARE(dlg.fieldBox("POOB_DVS")->text(), QString("55555555"));
        // Cancel throws away what the lookup filled in: no summary row ends up with that tax
        // number.
        QTest::mouseClick(dlg.cancelButton, Qt::LeftButton);
        QCOMPARE(dlg.result(), int(RecordDetailsDialog::mrCancel));
        QVERIFY(!e.session->inTransaction());
        QVERIFY(e.value("SELECT COUNT(*) FROM REK2_ZBIR WHERE POOB_DVS = '55555555'").toInt() == 0);
    }

    void edpNumberIsStoredAndCancelPutsTheEmptyNumberBack_data() { testdb::addBackendRows(); }
    void edpNumberIsStoredAndCancelPutsTheEmptyNumberBack()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        db::Dataset& z = e.tab->odsREK2_Zbir;
        // The WHERE clause for the summary row the dataset stands on.
        const QString where = " FROM REK2_ZBIR WHERE ID_REK2_ZBIR = " + z.asString("ID_REK2_ZBIR");
        // The prefix every EDP number of this payer must start with, derived from the payer's tax
        // number.
        const QString prefix = edit::edpPrefix(edit::payerTaxNumber(z));
        // First pass ends with Cancel, second with OK; each pass opens a new dialog, and the
        // second starts from the empty number the first put back.
        for (const bool ok : {false, true}) {
            RecordDetailsDialog dlg(*e.ctx);
            dlg.prepare(z, edit::DetailsArgs::forUse(edit::DetailsUse::FiledEdpNumber));
            dlg.show();
            // For this use the correction button shows and the cancellation button does not.
            QVERIFY(dlg.correctionButton->isVisible());
            QVERIFY(!dlg.cancellationButton->isVisible());
            QLineEdit* box = dlg.fieldBox("DURS_ID_DOK");
            QVERIFY(box->isEnabled());
            // Prefilling puts only the payer's prefix in the box.
            dlg.prefillEdp();
            QCOMPARE(box->text(), prefix);
            if (!ok)
                shoot(dlg, "edp");
            // A number of another payer is refused and not stored.
            box->setText("EDP-99-1");
            // Stores as if the focus had left the box, writing straight to the table before OK or
            // Cancel is pressed.
            dlg.storeEdpOnLeave();
            QVERIFY(e.messages.shown.last().contains("ni pravilnog formata"));
            QVERIFY(e.value("SELECT DURS_ID_DOK" + where).toString().isEmpty());
            // The prefix followed by a number is accepted and written at once.
            box->setText(prefix + "42");
            dlg.storeEdpOnLeave();
            QCOMPARE(e.value("SELECT DURS_ID_DOK" + where).toString(), prefix + "42");
            // The pass's flag chooses the button.
            QTest::mouseClick(ok ? dlg.okButton : dlg.cancelButton, Qt::LeftButton);
            QVERIFY(!e.session->inTransaction());
            if (ok) {
                QCOMPARE(dlg.result(), int(RecordDetailsDialog::mrOk));
                QCOMPARE(e.value("SELECT DURS_ID_DOK" + where).toString(), prefix + "42");
            } else {
                QCOMPARE(dlg.result(), int(RecordDetailsDialog::mrCancel));
                // Cancel writes the empty number back to both the table and the dataset.
                QVERIFY(e.value("SELECT DURS_ID_DOK" + where).toString().isEmpty());
                QVERIFY(z.asString("DURS_ID_DOK").isEmpty());
            }
        }
    }

    void filedRecordIsReadOnly_data() { testdb::addBackendRows(); }
    void filedRecordIsReadOnly()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        RecordDetailsDialog dlg(*e.ctx);
        // The filed-record use with its second argument set to true.
        dlg.prepare(e.tab->odsREK2_Zbir, edit::DetailsArgs::forUse(edit::DetailsUse::FiledRecord, true));
        dlg.show();
        // Only boxes whose direct parent is "pMain" are checked; boxes in other panels are left
        // out.
        for (QLineEdit* box : dlg.findChildren<QLineEdit*>())
            if (box->parentWidget()->objectName() == "pMain")
                QVERIFY2(!box->isEnabled(), qPrintable(box->objectName()));
        QVERIFY(dlg.cancellationButton->isVisible());
        QVERIFY(!dlg.correctionButton->isVisible()); // the tax was paid more than a year ago
        shoot(dlg, "filed");
        // The cancellation button closes the dialog with the yes result.
        QTest::mouseClick(dlg.cancellationButton, Qt::LeftButton);
        QCOMPARE(dlg.result(), int(RecordDetailsDialog::mrYes));
    }

    void deletingTheLastAnalyticRecordKeepsCorrections_data() { testdb::addBackendRows(); }
    void deletingTheLastAnalyticRecordKeepsCorrections()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        // Two extra summary rows with correction types S and X; their keys sit above 9000, and the
        // sums below count only rows under 9000.
        e.exec("INSERT INTO REK2_ZBIR (ID_REK2_ZBIR, CORRECTIONTYPE, SIF_VRSTE_DOH) VALUES (9001, 'S', '1901')");
        e.exec("INSERT INTO REK2_ZBIR (ID_REK2_ZBIR, CORRECTIONTYPE, SIF_VRSTE_DOH) VALUES (9002, 'X', '1901')");
        db::Dataset& z = e.tab->odsREK2_Zbir;
        // The summary dataset is reloaded on the current row's key plus the two added ones.
        e.tab->refreshSummary({z.asInteger("ID_REK2_ZBIR"), 9001, 9002});
        QCOMPARE(z.recordCount(), 3);
        db::Dataset& a = e.tab->odsNabor;
        // The analytic dataset shows both records collected for the current summary.
        e.tab->refreshAnalytic();
        QCOMPARE(a.recordCount(), 2);

        // The question is the caller's (the window asks it: tst_gui_collecttab); the service asks nothing.
        QCOMPARE(TabEditing::deleteQuestion(*e.tab), QString("Prosim potrdi brisanje analitike?"));
        QCOMPARE(e.scalar("SELECT COUNT(*) FROM REK2_ANAL"), 2.0);

        // A record one of whose links is in a filed XML: refused, nothing changes.
        a.first();
        const QString first = a.asString("ID_REK2_ANAL");
        // Marks the first record's REK2_DOG links as filed in an XML file.
        e.exec("UPDATE REK2_DOG SET XML_FILE = 'REK2_1.xml' WHERE ID_REK2_ANAL = " + first);
        const qsizetype shownBefore = e.messages.shown.size();
        // The refusal comes back in the result and names the file; the service shows nothing and
        // leaves no transaction open.
        const TabEditing::DeleteResult refused = TabEditing::deleteAnalytic(*e.tab);
        QCOMPARE(refused.outcome, edit::AnalyticEditing::DeleteOutcome::Refused);
        QVERIFY(refused.refusal.contains("REK2_1.xml"));
        QCOMPARE(e.messages.shown.size(), shownBefore); // told by the window, not by the service
        QCOMPARE(e.scalar("SELECT COUNT(*) FROM REK2_ANAL"), 2.0);
        QCOMPARE(e.scalar("SELECT COUNT(*) FROM REK2_DOG WHERE ID_REK2_ANAL = " + first), 1.0);
        QVERIFY(!e.session->inTransaction());
        // Clears the mark for every link, so the next delete can go through.
        e.exec("UPDATE REK2_DOG SET XML_FILE = NULL");

        // Sum over the collected summaries only, leaving the two added rows out.
        const double zbirTotal = e.scalar("SELECT SUM(DOH) FROM REK2_ZBIR WHERE ID_REK2_ZBIR < 9000");
        a.first();
        const double firstBruto = a.asFloat("BRUTO");
        // Deleting the first record removes it and its REK2_DOG links, and lowers the sum by
        // exactly its gross.
        QCOMPARE(TabEditing::deleteAnalytic(*e.tab).outcome, edit::AnalyticEditing::DeleteOutcome::Deleted);
        QCOMPARE(e.scalar("SELECT COUNT(*) FROM REK2_ANAL"), 1.0);
        QCOMPARE(e.scalar("SELECT COUNT(*) FROM REK2_DOG WHERE ID_REK2_ANAL = " + first), 0.0);
        QCOMPARE(e.scalar("SELECT SUM(DOH) FROM REK2_ZBIR WHERE ID_REK2_ZBIR < 9000"), zbirTotal - firstBruto);

        // The last one: only the cancellation and the correction stay.
        e.tab->refreshSummary({z.asInteger("ID_REK2_ZBIR"), 9001, 9002});
        e.tab->refreshAnalytic();
        QCOMPARE(a.recordCount(), 1);
        // Deleting the last analytic record also removes its summary row, leaving only the two
        // added rows in both the table and the dataset.
        QCOMPARE(TabEditing::deleteAnalytic(*e.tab).outcome, edit::AnalyticEditing::DeleteOutcome::Deleted);
        QCOMPARE(e.scalar("SELECT COUNT(*) FROM REK2_ANAL"), 0.0);
        QCOMPARE(e.scalar("SELECT COUNT(*) FROM REK2_ZBIR"), 2.0);
        QCOMPARE(e.scalar("SELECT COUNT(*) FROM REK2_ZBIR WHERE CORRECTIONTYPE IN ('S', 'X')"), 2.0);
        QCOMPARE(z.recordCount(), 2);
        QVERIFY(!e.session->inTransaction());
    }
};

// Creates the application object and runs every private slot in order; the moc include is needed
// because the test class is declared in this .cpp.
QTEST_MAIN(TestGuiDetails)
#include "tst_gui_details.moc"
