/*
 * Checks the person lookup in four ways: the statement it builds from a table name and two
 * optional filters, the persons that statement finds on each test backend, the values a chosen
 * person puts into a record's fields, and the warning for incomplete agent data. The statement
 * tests need no database. findsPersons fills OSB through HostFixture and runs the lookup through a
 * Dataset, so the binds and the case folding are checked both as text and against stored rows.
 */
#include "HostFixture.h"
#include "TestDatabases.h"
#include "base/Error.h"
#include "db/Dataset.h"
#include "edit/PersonLookup.h"

#include <QtTest>

using namespace rek2;
using namespace rek2::edit;

namespace {

// Runs the lookup on OSB with the two filters as the dialog would; the tax numbers found.
QStringList search(db::Session& s, const QString& name, const QString& tax)
{
    db::Dataset ds(s, QStringLiteral("odsLookup"));
    PersonLookup::declareFields(ds);
    PersonLookup::prepare(ds, QStringLiteral("OSB"), name, tax);
    ds.open();
    QStringList found;
    for (ds.first(); !ds.eof(); ds.next())
        found << ds.asString(QStringLiteral("DVS"));
    // Sorted so the expected lists do not depend on the order in which a backend returns rows.
    found.sort();
    return found;
}

} // namespace

class TestPersonLookup : public QObject {
    Q_OBJECT
private slots:
    void statementBindsTheFilters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tax");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QVariantHash>("binds");
        // The name gets a trailing % for a match on its start and is folded with
        // upperAsciiLetters, so "o'brien" binds as "O'BRIEN%". The tax number binds unchanged and
        // is joined with AND only when a name filter has already opened the WHERE.
        QTest::newRow("both") << "o'brien" << "123"
                              << QStringList{"SELECT * FROM OSB", "WHERE upper(NZV) like upper(:NZV) ", "AND DVS=:DVS "}
                              << QVariantHash{{"NZV", "O'BRIEN%"}, {"DVS", "123"}};
        QTest::newRow("name only") << "kovač" << ""
                                   << QStringList{"SELECT * FROM OSB", "WHERE upper(NZV) like upper(:NZV) "}
                                   << QVariantHash{{"NZV", "KOVAč%"}};
        // Quoted text in the tax number stays a bind value and adds nothing to the statement.
        QTest::newRow("tax number only") << "" << "1' OR '1'='1"
                                         << QStringList{"SELECT * FROM OSB", "WHERE DVS=:DVS "}
                                         << QVariantHash{{"DVS", "1' OR '1'='1"}};
        QTest::newRow("neither") << "" << "" << QStringList{"SELECT * FROM OSB"} << QVariantHash{};
    }
    void statementBindsTheFilters()
    {
        QFETCH(QString, name);
        QFETCH(QString, tax);
        const PersonLookup::Statement st = PersonLookup::statement(QStringLiteral("OSB"), name, tax);
        QTEST(st.lines, "lines");
        QTEST(st.binds, "binds");
        // Every filter value reaches the database as a bind, so the statement text never holds an
        // apostrophe, even for "o'brien".
        QVERIFY(!st.sql().contains(u'\''));
    }

    // A table name with a semicolon and blanks, or an empty one, makes statement throw Error
    // instead of returning a statement.
    void tableNameMustBeAName()
    {
        QVERIFY_THROWS_EXCEPTION(Error, PersonLookup::statement(QStringLiteral("OSB; delete from OSB"), "", ""));
        QVERIFY_THROWS_EXCEPTION(Error, PersonLookup::statement(QString(), "", ""));
    }

    void upperCaseChangesOnlyAtoZ()
    {
        // Only a to z become capitals: č, š and ž stay as they are, and digits and signs pass
        // through unchanged.
        QCOMPARE(PersonLookup::upperAsciiLetters(QStringLiteral("kovač šž Ab1-")), QStringLiteral("KOVAč šž AB1-"));
    }

    // Names match from their start and in any case, so "nov" finds both Novaks and Novakova, while
    // "ovak" finds nobody. Only a % typed by the user widens the match to anywhere in the name,
    // and a quoted condition is matched as plain name text, so it finds nobody.
    void findsPersons_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tax");
        QTest::addColumn<QStringList>("found");
        const QStringList all = {"11111111", "12345678", "22222222", "33333333", "55555555", "66666666"};
        for (const QString& b : testdb::backends()) {
            // The lambda streams the backend into a new row and returns that row, so each line
            // below adds its name, tax number and expected list to the same row.
            auto row = [&](const char* tag) { return &(QTest::addRow("%s: %s", qPrintable(b), tag) << b); };
            *row("name start, any case") << "nov" << "" << QStringList{"11111111", "55555555", "66666666"};
            *row("name and tax number") << "Novak" << "11111111" << QStringList{"11111111"};
            *row("tax number only") << "" << "22222222" << QStringList{"22222222"};
            *row("apostrophe") << "o'b" << "" << QStringList{"22222222"};
            *row("apostrophe with tax number") << "O'Brien" << "22222222" << QStringList{"22222222"};
            *row("home-country letters") << "kovač" << "" << QStringList{"33333333"};
            *row("no filter: everyone") << "" << "" << all;
            *row("only the start of the name") << "ovak" << "" << QStringList{};
            *row("wildcard typed by the user") << "%ovak" << "" << QStringList{"11111111", "55555555", "66666666"};
            *row("quoted condition in the name is a name") << "x' OR '1'='1" << "" << QStringList{};
            *row("quoted condition in the tax number") << "" << "1' OR '1'='1" << QStringList{};
        }
    }
    void findsPersons()
    {
        QFETCH(QString, backend);
        QFETCH(QString, name);
        QFETCH(QString, tax);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend);
        HostFixture host(*s);
        // Persons 10, 14 and 15 all begin with "Novak", so the prefix "nov" must return all three;
        // 11 carries an apostrophe and 12 carries home-country letters.
        host.addPerson(10, "Janez", "Novak", "11111111");
        host.addPerson(11, "Sean", "O'Brien", "22222222", "IE");
        host.addPerson(12, "Mojca", "Kovač", "33333333");
        host.addPerson(14, "Ana", "Novakova", "55555555");
        host.addPerson(15, "Marko", "Novak", "66666666");
        QTEST(search(*s, name, tax), "found");
    }

    void takesTheChosenPerson()
    {
        QCOMPARE(PersonLookup::fields().size(), 5);
        QCOMPARE(PersonLookup::fields()[2].label, QString("Davčna številka"));

        const PersonLookup::Person p{"Janez", "Novak", "Slovenska 1", "11111111"};
        QStringList got;
        // The assignments follow the order of the names asked for. DRZ gives none, because a
        // Person carries only a first name, a surname, an address and a tax number.
        for (const auto& a : PersonLookup::take(p, {"NAZIV", "NASLOV", "POOB_DVS", "IME", "PRIIMEK", "DRZ"}))
            got << a.field + u'=' + a.value;
        QCOMPARE(got, (QStringList{"NAZIV=Janez Novak", "NASLOV=Slovenska 1", "POOB_DVS=11111111", "IME=Janez",
                                   "PRIIMEK=Novak"}));
        // A firm has no first name: its name has no leading blank.
        const PersonLookup::Person firm{"", "Borzna hiša d.d.", "Ljubljana", "12345678"};
        QCOMPARE(PersonLookup::take(firm, {"NAZIV"}).value(0).value, QString("Borzna hiša d.d."));
    }

    void agentWarning_data()
    {
        QTest::addColumn<QString>("naziv");
        QTest::addColumn<QString>("naslov");
        QTest::addColumn<QString>("dvs");
        QTest::addColumn<bool>("warned");
        // In these rows only partly filled agent data warn; all three values filled or all three
        // empty give an empty string.
        QTest::newRow("complete") << "Janez Novak" << "Slovenska 1" << "11111111" << false;
        QTest::newRow("all empty") << "" << "" << "" << false;
        QTest::newRow("no address") << "Janez Novak" << "" << "11111111" << true;
        QTest::newRow("only a tax number") << "" << "" << "11111111" << true;
    }
    void agentWarning()
    {
        QFETCH(QString, naziv);
        QFETCH(QString, naslov);
        QFETCH(QString, dvs);
        QFETCH(bool, warned);
        const QString w = PersonLookup::agentWarning(naziv, naslov, dvs);
        QCOMPARE(w, warned ? QString("Pomanjkljivi podatki o pooblaščencu!!") : QString());
    }
};

QTEST_GUILESS_MAIN(TestPersonLookup)
#include "tst_personlookup.moc"
