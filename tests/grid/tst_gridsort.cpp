/*
 * Tests the grid's sort and locate helpers: how a column becomes ORDER BY and index terms, how
 * sort items join them, how a statement's own ORDER BY is rewritten, the text rule for locating,
 * and the stepwise record search. The pure functions run from data tables. The database tests run
 * once per backend row from testdb and return early when that backend is unavailable. namesDataset
 * gives each of them a fresh three-column dataset whose record order is the order of the names
 * passed in.
 */
#include "TestDatabases.h"
#include "db/Dataset.h"
#include "toolkit/grid/core/Locate.h"
#include "toolkit/grid/core/SortInfo.h"

#include <QtTest>

using namespace rek2;
using namespace rek2::toolkit;

namespace {
// Ids are 1, 2, 3… in list order and BRUTO is ten times the id, so {"Cene", "Ana", "Bor"} get 10,
// 20 and 30. The query orders by id, so record numbers follow the list, with the first name as
// record 0, as the locate test expects.
std::unique_ptr<db::Dataset> namesDataset(db::Session& s, const QStringList& names)
{
    int id = 0;
    for (const QString& n : names) {
        ++id;
        testdb::write(s, QStringLiteral("INSERT INTO REK2_ANAL (ID_REK2_ANAL, NAZIV, BRUTO) VALUES (:ID, :NAZIV, :BRUTO)"),
                  {{QStringLiteral("ID"), id}, {QStringLiteral("NAZIV"), n}, {QStringLiteral("BRUTO"), id * 10.0}});
    }
    auto ds = std::make_unique<db::Dataset>(s, QStringLiteral("odsAnal"));
    ds->setSql(QStringLiteral("select ID_REK2_ANAL, NAZIV, BRUTO from REK2_ANAL order by ID_REK2_ANAL"));
    db::FieldDef id_;
    id_.name = QStringLiteral("ID_REK2_ANAL");
    id_.kind = db::FieldKind::Number;
    // Hidden from the grid; the locate test still finds records by this field's text.
    id_.visible = false;
    db::FieldDef naziv;
    naziv.name = QStringLiteral("NAZIV");
    naziv.label = QStringLiteral("Naziv");
    naziv.kind = db::FieldKind::Text;
    db::FieldDef bruto;
    bruto.name = QStringLiteral("BRUTO");
    bruto.label = QStringLiteral("Bruto");
    bruto.kind = db::FieldKind::Number;
    ds->declareField(id_);
    ds->declareField(naziv);
    ds->declareField(bruto);
    ds->open();
    return ds;
}
} // namespace

class TestGridSort : public QObject {
    Q_OBJECT
private slots:
    void columnTermsAndRewrites()
    {
        TColumnInfo plain(QStringLiteral("NAZIV"));
        QCOMPARE(plain.asOrderBy(), QStringLiteral("NAZIV"));
        QCOMPARE(plain.asIndexFieldNames(), QStringLiteral("NAZIV"));
        // The second argument marks the column descending and the third is a prefix: the ORDER BY
        // term becomes alias.name DESC, while the index field names keep the bare name.
        TColumnInfo desc(QStringLiteral("BRUTO"), true, QStringLiteral("A"));
        QCOMPARE(desc.asOrderBy(), QStringLiteral("A.BRUTO DESC"));
        QCOMPARE(desc.asIndexFieldNames(), QStringLiteral("BRUTO"));
        // With no column name, the display name falls back to the class name.
        QCOMPARE(TColumnInfo().displayName(), QStringLiteral("TColumnInfo"));
        QCOMPARE(desc.displayName(), QStringLiteral("BRUTO"));

        // The order-by callback overwrites the default term. The index callback receives the
        // default "BRUTO" and appends to it, giving "BRUTO_IX".
        desc.onGetAsOrderBy = [](const TColumnInfo& c, QString& v) { v = QStringLiteral("NVL(") + c.columnName() + QStringLiteral(", 0) DESC"); };
        desc.onGetAsIndexFieldNames = [](const TColumnInfo&, QString& v) { v += QStringLiteral("_IX"); };
        QCOMPARE(desc.asOrderBy(), QStringLiteral("NVL(BRUTO, 0) DESC"));
        QCOMPARE(desc.asIndexFieldNames(), QStringLiteral("BRUTO_IX"));

        // A copy takes the names and the direction, not the callbacks.
        TColumnInfo copy = desc;
        QCOMPARE(copy.asOrderBy(), QStringLiteral("A.BRUTO DESC"));

        TSortInfoItem item(QStringLiteral("Po znesku"));
        item.columnInfoList().add(desc);
        item.columnInfoList().add(plain);
        // Columns join in the order they were added: index names with ";" and no space, order-by
        // terms with ", " and each column's own alias and direction.
        QCOMPARE(item.indexFieldNames(), QStringLiteral("BRUTO;NAZIV"));
        QCOMPARE(item.orderByTerms(), QStringLiteral("A.BRUTO DESC, NAZIV"));

        TSortInfo info;
        info.add(item);
        const TSortInfoItem& second = info.add();
        // indexOf compares addresses: add(item) stored a copy, so the local item itself gives -1.
        // add() with no argument appends an empty item and returns it.
        QCOMPARE(info.indexOf(&info[0]), 0);
        QCOMPARE(info.indexOf(&second), 1);
        QCOMPARE(info.indexOf(&item), -1);
    }

    void reorder_data()
    {
        // Each row is input statement, new terms and expected result. Only a top-level ORDER BY
        // counts, whatever its case or spacing, and the new clause goes on its own line in
        // capitals. Subqueries, string literals, comments and identifiers containing the words
        // stay as they are. Empty terms drop the clause together with the space before it.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("terms");
        QTest::addColumn<QString>("result");
        QTest::newRow("appended") << "select * from T" << "A" << "select * from T\nORDER BY A";
        QTest::newRow("replaced") << "select * from T\norder  by B desc" << "A, C DESC"
                                  << "select * from T\nORDER BY A, C DESC";
        QTest::newRow("subquery left alone")
            << "select * from (select A from T order by A) X where B = 1" << "B"
            << "select * from (select A from T order by A) X where B = 1\nORDER BY B";
        QTest::newRow("subquery and own") << "select * from (select A from T order by A) X order by A"
                                          << "B" << "select * from (select A from T order by A) X\nORDER BY B";
        QTest::newRow("in a literal") << "select 'order by x' as S from T" << "S"
                                      << "select 'order by x' as S from T\nORDER BY S";
        // The comment's trailing newline is not doubled: the result has exactly one newline before
        // ORDER BY.
        QTest::newRow("in a comment") << "select A from T -- order by A\n" << "B"
                                      << "select A from T -- order by A\nORDER BY B";
        QTest::newRow("a column named like it") << "select BORDER_BY from T" << "A"
                                                << "select BORDER_BY from T\nORDER BY A";
        QTest::newRow("removed") << "select A from T order by A" << "" << "select A from T";
    }
    void reorder()
    {
        QFETCH(QString, sql);
        QFETCH(QString, terms);
        QFETCH(QString, result);
        QCOMPARE(reorderStatement(sql, terms), result);
    }

    void locateRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("exact");
        QTest::addColumn<bool>("match");
        // Non-exact means a case-insensitive prefix, also for letters outside ASCII such as Š.
        // Exact means the whole text with the same case.
        QTest::newRow("prefix ignoring case") << "Abc" << "ab" << false << true;
        QTest::newRow("not a prefix") << "xab" << "ab" << false << false;
        QTest::newRow("Slovenian capitals") << "Šolar" << "šo" << false << true;
        QTest::newRow("exact equal") << "ab" << "ab" << true << true;
        QTest::newRow("exact needs the case") << "Ab" << "ab" << true << false;
        QTest::newRow("exact is not a prefix") << "abc" << "ab" << true << false;
    }
    void locateRule()
    {
        QFETCH(QString, text);
        QFETCH(QString, search);
        QFETCH(bool, exact);
        QFETCH(bool, match);
        QCOMPARE(locateMatches(text, search, exact), match);
    }

    void notFoundMessage()
    {
        // Only a non-exact search gets "..." inside the quotes, marking the text as a prefix.
        QCOMPARE(locateNotFoundMessage(QStringLiteral("ab"), false), QStringLiteral("Ne najdem \"ab...\""));
        QCOMPARE(locateNotFoundMessage(QStringLiteral("ab"), true), QStringLiteral("Ne najdem \"ab\""));
    }

    void findFirstAndNext_data() { testdb::addBackendRows(); }
    void findFirstAndNext()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend, true, false);
        // These are records 0 to 4. "Abc", "ab" and "ABx" (records 1 to 3) start with "ab" when
        // case is ignored; "xab" and "y" do not.
        auto ds = namesDataset(*s, {"xab", "Abc", "ab", "ABx", "y"});
        const int f = ds->fieldIndex("NAZIV");
        QVERIFY(locateRecord(*ds, f, "ab", false, LocateFrom::First));
        QCOMPARE(ds->recNo(), 1);
        QVERIFY(locateRecord(*ds, f, "ab", false, LocateFrom::Next));
        QCOMPARE(ds->recNo(), 2);
        QVERIFY(locateRecord(*ds, f, "ab", false, LocateFrom::Next));
        QCOMPARE(ds->recNo(), 3);
        // The end without a match; another find next finds nothing either.
        QVERIFY(!locateRecord(*ds, f, "ab", false, LocateFrom::Next));
        QVERIFY(ds->eof());
        QVERIFY(!locateRecord(*ds, f, "ab", false, LocateFrom::Next));
        // A failed search still leaves the dataset's controls enabled.
        QVERIFY(!ds->controlsDisabled());
        // Exact: only "ab"; find first starts over.
        QVERIFY(locateRecord(*ds, f, "ab", true, LocateFrom::First));
        QCOMPARE(ds->recNo(), 2);
        QVERIFY(!locateRecord(*ds, f, "ab", true, LocateFrom::Next));
        // A hidden field can be searched too, by its display text.
        QVERIFY(locateRecord(*ds, ds->fieldIndex("ID_REK2_ANAL"), "4", true, LocateFrom::First));
        QCOMPARE(ds->recNo(), 3);
    }

    void sortOrderReordersTheDataset_data() { testdb::addBackendRows(); }
    void sortOrderReordersTheDataset()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend, true, false);
        // BRUTO is 10, 20 and 30, so by name Ana comes first and by gross amount descending Bor
        // comes first.
        auto ds = namesDataset(*s, {"Cene", "Ana", "Bor"});

        TSortInfo info;
        TSortInfoItem& byName = info.add();
        byName.columnInfoList().add(TColumnInfo(QStringLiteral(" NAZIV ")));
        TSortInfoItem& byAmount = info.add(TSortInfoItem(QStringLiteral("Po bruto znesku")));
        byAmount.columnInfoList().add(TColumnInfo(QStringLiteral("BRUTO"), true));
        TSortInfoItem& unknown = info.add();
        unknown.columnInfoList().add(TColumnInfo(QStringLiteral("NAZIV")));
        unknown.columnInfoList().add(TColumnInfo(QStringLiteral("NI_TAKEGA")));
        // An item's display text is its own name if it has one. Otherwise it is its columns' field
        // labels joined by "," with no space; spaces around a column name are ignored, and a
        // column with no such field shows its raw name.
        info.fillDisplayTexts(*ds);
        QCOMPARE(info[0].displayText(), QStringLiteral("Naziv"));
        QCOMPARE(info[1].displayText(), QStringLiteral("Po bruto znesku"));
        QCOMPARE(info[2].displayText(), QStringLiteral("Naziv,NI_TAKEGA"));

        TSortInfoItem trimmed;
        trimmed.columnInfoList().add(TColumnInfo(QStringLiteral("NAZIV")));
        applySortOrder(*ds, trimmed);
        QCOMPARE(ds->asString("NAZIV"), QStringLiteral("Ana"));
        // The query keeps a single ORDER BY: the original one by id is replaced, not followed, and
        // the first record is then Bor with 30.
        applySortOrder(*ds, info[1]);
        QVERIFY(ds->sql().endsWith(QStringLiteral("ORDER BY BRUTO DESC")));
        QCOMPARE(ds->sql().count(QStringLiteral("order by"), Qt::CaseInsensitive), 1);
        QCOMPARE(ds->asString("NAZIV"), QStringLiteral("Bor"));
        QCOMPARE(ds->recordCount(), 3);
    }
};

// Runs without a GUI application object, since nothing here creates widgets.
QTEST_GUILESS_MAIN(TestGridSort)
#include "tst_gridsort.moc"
