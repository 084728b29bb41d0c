/*
 * Checks Listing, which copies a dataset's records into a table whose name starts with _TMP, adds
 * a count field N, and builds SQL listings over that table. After load, fillLists or
 * chooseGroupSplit divides the fields into a group list, a sum list with an aggregate per field,
 * and a remaining list. sortedStatement and groupedStatement give the SQL. sortedListing and
 * groupedListing copy the records on first use and run it. Total and subtotal rows hold sentinel
 * values from sentinelItem in their group columns. These order the rows after real values, and
 * groupDisplayText shows them as a marker text. hide drops the table, and the next load opens a
 * new one.
 */
#include "TestDatabases.h"
#include "base/Error.h"
#include "db/Dataset.h"
#include "toolkit/grid/core/Listing.h"

#include <QtTest>

using namespace rek2;
using namespace rek2::toolkit;

namespace {
// The size and display width default to 0.
db::FieldDef F(const char* name, const char* label, db::FieldKind kind, const QString& format = {}, int size = 0,
               int width = 0)
{
    db::FieldDef d;
    d.name = QString::fromLatin1(name);
    d.label = QString::fromUtf8(label);
    d.kind = kind;
    d.displayFormat = format;
    d.size = size;
    d.displayWidth = width;
    return d;
}

// With this format, 1234.5 shows as 1.234,50 in the expected texts.
const QString kAmount = QStringLiteral("#,##0.00");

// One REK2_ANAL row: naziv is NAZIV, vrsta SIF_VRSTE_DOH, izp DATUM_IZP_DIV, bruto BRUTO, cena
// DAV_ODT_OBR, plc DATUM_PLC_DVK and tecaj DAV_ODT_PLC.
struct Rec {
    const char* naziv;
    const char* vrsta;
    QDate izp;
    double bruto;
    double cena;
    QDate plc;
    double tecaj;
};

// Analytic records: three names (one starting with a letter beyond Latin-1), two income
// types, amounts, a price and a rate, and a payment date after the amounts.
void insertRecords(db::Session& s)
{
    // The tests expect these totals: Bruto 185.5, average price (10 + 20 + 30 + 40) / 4 = 25, and
    // four records; the last record holds the latest payment date.
    const QVector<Rec> recs = {
        {"Žagar", "1100", QDate(2024, 3, 1), 100.0, 10.0, QDate(2024, 3, 5), 1.5},
        {"Ana", "1100", QDate(2024, 3, 1), 50.0, 20.0, QDate(2024, 3, 6), 2.5},
        {"Ana", "1200", QDate(2024, 3, 2), 25.5, 30.0, QDate(2024, 3, 7), 3.5},
        {"Bor", "1100", QDate(2024, 3, 3), 10.0, 40.0, QDate(2024, 3, 8), 4.5},
    };
    // Pre-increment numbers the records from 1 in list order, which the datasets' order by
    // ID_REK2_ANAL keeps.
    int id = 0;
    for (const Rec& r : recs)
        testdb::write(s, QStringLiteral("INSERT INTO REK2_ANAL (ID_REK2_ANAL, NAZIV, SIF_VRSTE_DOH, DATUM_IZP_DIV, BRUTO, "
                                 "DAV_ODT_OBR, DATUM_PLC_DVK, DAV_ODT_PLC) VALUES (:ID, :NAZIV, :VRSTA, :IZP, :BRUTO, "
                                 ":CENA, :PLC, :TECAJ)"),
                  {{QStringLiteral("ID"), ++id},
                   {QStringLiteral("NAZIV"), QString::fromUtf8(r.naziv)},
                   {QStringLiteral("VRSTA"), QString::fromLatin1(r.vrsta)},
                   {QStringLiteral("IZP"), r.izp},
                   {QStringLiteral("BRUTO"), r.bruto},
                   {QStringLiteral("CENA"), r.cena},
                   {QStringLiteral("PLC"), r.plc},
                   {QStringLiteral("TECAJ"), r.tecaj}});
}

// The grid's dataset: Naziv, Vrsta, Datum (group run), Bruto, Nabavna cena, Plačilo (a date
// after the floats), TEČAJ EUR.
std::unique_ptr<db::Dataset> analDataset(db::Session& s)
{
    auto ds = std::make_unique<db::Dataset>(s, QStringLiteral("odsAnal"));
    ds->setSql(QStringLiteral("select NAZIV, SIF_VRSTE_DOH, DATUM_IZP_DIV, BRUTO, DAV_ODT_OBR, DATUM_PLC_DVK, "
                              "DAV_ODT_PLC from REK2_ANAL order by ID_REK2_ANAL"));
    // The declared size 6 sets the length of NAZIV's sentinel in the statements; 20 is its display
    // width.
    ds->declareField(F("NAZIV", "Naziv", db::FieldKind::Text, {}, 6, 20));
    // No size is declared, so its sentinel takes the length of the longest stored value, 4.
    ds->declareField(F("SIF_VRSTE_DOH", "Vrsta", db::FieldKind::Text));
    ds->declareField(F("DATUM_IZP_DIV", "Datum", db::FieldKind::Date));
    ds->declareField(F("BRUTO", "Bruto", db::FieldKind::Number, kAmount, 0, 12));
    ds->declareField(F("DAV_ODT_OBR", "Nabavna cena", db::FieldKind::Number, kAmount));
    ds->declareField(F("DATUM_PLC_DVK", "Plačilo", db::FieldKind::Date));
    // This label holds TEČAJ, which makes AVG the default aggregate.
    ds->declareField(F("DAV_ODT_PLC", "TEČAJ EUR", db::FieldKind::Number, QStringLiteral("#,##0.0000")));
    ds->open();
    return ds;
}

QStringList names(const QVector<LocalField>& fields)
{
    QStringList out;
    for (const LocalField& f : fields)
        out << f.name;
    return out;
}

// Returns the display text of one named column for every row of a result.
QStringList column(const ListingResult& r, const QString& name)
{
    QStringList out;
    const int c = r.columnIndex(name);
    for (int i = 0; i < r.rowCount(); ++i)
        out << r.displayText(i, c);
    return out;
}

// Returns size copies of QChar(255), the text that sentinelItem writes for a String field of that
// size.
QString sentinel(int size)
{
    return QString(size, QChar(255));
}
} // namespace

class TestGridListing : public QObject {
    Q_OBJECT
private slots:
    // Float and currency fields whose label holds words such as Tecaj, TEČAJ, cena, Temperatura or
    // index, in any case and any place, default to AVG, and other float and currency fields to
    // SUM. Dates and date-times get MAX only when datesToo is set, as in a split. Strings and
    // integers get no aggregate, even with a price label.
    void defaultOperatorByLabel_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("datesToo");
        QTest::addColumn<int>("op");
        const int fl = int(FieldType::Float), cur = int(FieldType::Currency);
        QTest::newRow("plain amount") << fl << "Bruto" << false << int(AggregateOp::Sum);
        QTest::newRow("Tecaj") << fl << "Tecaj" << false << int(AggregateOp::Avg);
        QTest::newRow("TEČAJ in capitals") << fl << "TEČAJ EUR" << false << int(AggregateOp::Avg);
        QTest::newRow("cena inside a longer text") << fl << "Nabavna cena" << false << int(AggregateOp::Avg);
        QTest::newRow("Temperatura") << cur << "Temperatura zraka" << false << int(AggregateOp::Avg);
        QTest::newRow("index lower case") << fl << "cenovni index" << false << int(AggregateOp::Avg);
        QTest::newRow("date in default lists") << int(FieldType::Date) << "Datum" << false << int(AggregateOp::None);
        QTest::newRow("date in a split") << int(FieldType::Date) << "Datum" << true << int(AggregateOp::Max);
        QTest::newRow("date-time in a split") << int(FieldType::DateTime) << "Čas" << true << int(AggregateOp::Max);
        QTest::newRow("string in a split") << int(FieldType::String) << "Cena" << true << int(AggregateOp::None);
        QTest::newRow("integer") << int(FieldType::Integer) << "Cena" << true << int(AggregateOp::None);
    }
    void defaultOperatorByLabel()
    {
        QFETCH(int, type);
        QFETCH(QString, label);
        QFETCH(bool, datesToo);
        QFETCH(int, op);
        LocalField f;
        f.name = QStringLiteral("X");
        f.label = label;
        f.type = FieldType(type);
        QCOMPARE(int(defaultAggregate(f, datesToo)), op);
    }

    // From None, the next operator is SUM. From each of SUM, AVG, MIN and MAX, four steps return
    // to the start through four distinct names, so these four form one cycle.
    void operatorCycle()
    {
        QCOMPARE(aggregateName(AggregateOp::Sum), QStringLiteral("SUM"));
        QCOMPARE(int(nextAggregate(AggregateOp::None)), int(AggregateOp::Sum));
        for (AggregateOp start : {AggregateOp::Sum, AggregateOp::Avg, AggregateOp::Min, AggregateOp::Max}) {
            AggregateOp op = start;
            QStringList seen;
            for (int i = 0; i < 4; ++i) {
                seen << aggregateName(op);
                op = nextAggregate(op);
            }
            QCOMPARE(op, start);
            QCOMPARE(seen.size(), QSet<QString>(seen.begin(), seen.end()).size());
        }
    }

    // groupDisplayText gives the marker only when the stored value equals its type's sentinel.
    // Dates are stored as yyyymmdd numbers and date-times as yyyymmddhhmmss numbers, so a
    // different date-time on the sentinel's day is shown as text. Floats go through the field's
    // display format.
    void markerRule_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("shown");
        const QString m = QStringLiteral("##");
        QTest::newRow("date sentinel") << int(FieldType::Date) << QVariant(QStringLiteral("03/10/2999")) << "" << m;
        QTest::newRow("stored date") << int(FieldType::Date) << QVariant(qint64(20240305)) << "" << "05.03.2024";
        QTest::newRow("date-time sentinel") << int(FieldType::DateTime)
                                            << QVariant(QStringLiteral("03/10/2999 10:10:10")) << "" << m;
        QTest::newRow("other date-time of that day") << int(FieldType::DateTime)
                                                     << QVariant(qint64(29990310101011)) << "" << "10.03.2999 10:10:11";
        QTest::newRow("string sentinel") << int(FieldType::String) << QVariant(sentinel(3)) << "" << m;
        QTest::newRow("string") << int(FieldType::String) << QVariant(QStringLiteral("Ana")) << "" << "Ana";
        QTest::newRow("empty string") << int(FieldType::String) << QVariant(QString()) << "" << "";
        QTest::newRow("float sentinel") << int(FieldType::Float) << QVariant(qint64(68719476736)) << kAmount << m;
        QTest::newRow("float formatted") << int(FieldType::Float) << QVariant(1234.5) << kAmount << "1.234,50";
        // -32000 is the integer sentinel; -31999 is an ordinary value.
        QTest::newRow("integer sentinel") << int(FieldType::Integer) << QVariant(qint64(-32000)) << "" << m;
        QTest::newRow("integer") << int(FieldType::Integer) << QVariant(qint64(-31999)) << "" << "-31999";
        QTest::newRow("boolean") << int(FieldType::Boolean) << QVariant(qint64(1)) << "" << "1";
    }
    void markerRule()
    {
        QFETCH(int, type);
        QFETCH(QVariant, stored);
        QFETCH(QString, format);
        QFETCH(QString, shown);
        LocalField f;
        f.name = QStringLiteral("X");
        f.type = FieldType(type);
        f.displayFormat = format;
        QCOMPARE(groupDisplayText(f, stored, QStringLiteral("##")), shown);
    }

    // sentinelItem gives a select item aliased to the field name. Strings get a quoted run of size
    // characters, small integers and currency get casts, and dates and date-times get quoted
    // texts. Booleans get nothing.
    void sentinelItems()
    {
        LocalField f;
        f.name = QStringLiteral("X");
        f.size = 3;
        f.type = FieldType::String;
        QCOMPARE(sentinelItem(f), u'\'' + sentinel(3) + QStringLiteral("' AS X"));
        f.type = FieldType::SmallInt;
        QCOMPARE(sentinelItem(f), QStringLiteral("CAST(-32000 AS INTEGER) AS X"));
        f.type = FieldType::Currency;
        QCOMPARE(sentinelItem(f), QStringLiteral("CAST(68719476736+0 AS NUMERIC) AS X"));
        f.type = FieldType::Date;
        QCOMPARE(sentinelItem(f), QStringLiteral("'03/10/2999' AS X"));
        f.type = FieldType::DateTime;
        QCOMPARE(sentinelItem(f), QStringLiteral("'03/10/2999 10:10:10' AS X"));
        f.type = FieldType::Boolean;
        QCOMPARE(sentinelItem(f), QString());
        // The default marker is 33 multiplication signs.
        QCOMPARE(defaultMarkerText(), QString(33, QChar(0x00D7)));
    }

    void defaultListsAndSortedListing_data() { testdb::addBackendRows(); }
    // fillLists puts the leading run of text and date fields in the group list. The number fields
    // go to the sum list with their default operators, plus N. The later payment date goes to
    // neither list, is placed last in fields(), and is left out of the statements.
    void defaultListsAndSortedListing()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend, true, false);
        insertRecords(*s);
        auto ds = analDataset(*s);
        Listing l;
        l.load(*ds);
        l.fillLists();

        // The leading run of group-type fields; the date after the floats is not a group.
        QCOMPARE(l.groupListTexts(), (QStringList{"Naziv", "Vrsta", "Datum"}));
        QCOMPARE(l.sumListTexts(), (QStringList{"SUM Bruto", "AVG Nabavna cena", "AVG TEČAJ EUR", "SUM N"}));
        QVERIFY(l.remainingList().isEmpty());
        QCOMPARE(names(l.fields()), (QStringList{"N", "NAZIV", "SIF_VRSTE_DOH", "DATUM_IZP_DIV", "BRUTO",
                                                "DAV_ODT_OBR", "DAV_ODT_PLC", "DATUM_PLC_DVK"}));
        // Without operator display, the sum entries show the bare label.
        l.setShowSumOperator(false);
        QCOMPARE(l.sumListTexts().first(), QStringLiteral("Bruto"));
        l.setShowSumOperator(true);

        // The sorted statement lists the records, then UNION ALL one total row with sentinels in
        // the group columns and aggregates elsewhere. Ordering by the group columns puts that row
        // after the records. N comes last in the select, though it is first in fields().
        const QString t = u'"' + l.tableName() + u'"';
        QVERIFY(l.tableName().startsWith(QStringLiteral("_TMP")));
        // Naziv has its declared size, Vrsta the longest value's.
        QCOMPARE(l.sortedStatement(),
                 (QStringList{"SELECT NAZIV,SIF_VRSTE_DOH,DATUM_IZP_DIV,BRUTO,DAV_ODT_OBR,DAV_ODT_PLC,N FROM " + t,
                              "UNION ALL",
                              "SELECT '" + sentinel(6) + "' AS NAZIV,'" + sentinel(4)
                                  + "' AS SIF_VRSTE_DOH,'03/10/2999' AS DATUM_IZP_DIV,SUM(BRUTO) AS BRUTO,"
                                    "AVG(DAV_ODT_OBR) AS DAV_ODT_OBR,AVG(DAV_ODT_PLC) AS DAV_ODT_PLC,SUM(N) AS N FROM "
                                  + t,
                              "ORDER BY NAZIV,SIF_VRSTE_DOH,DATUM_IZP_DIV"}));

        // The first listing fills the table: four records plus the total make five rows.
        const auto r = l.sortedListing();
        QVERIFY(r.has_value());
        QVERIFY(l.copied());
        QCOMPARE(r->rowCount(), 5);
        const QString m = defaultMarkerText();
        // The total line comes last, after a name beyond Latin-1 too, with the marker in
        // every group column and the record count in "N".
        QCOMPARE(column(*r, "NAZIV"), (QStringList{"Ana", "Ana", "Bor", "Žagar", m}));
        QCOMPARE(column(*r, "SIF_VRSTE_DOH"), (QStringList{"1100", "1200", "1100", "1100", m}));
        QCOMPARE(column(*r, "DATUM_IZP_DIV"), (QStringList{"01.03.2024", "02.03.2024", "03.03.2024", "01.03.2024", m}));
        // Rows are sorted by Naziv, Vrsta and Datum. The total sums Bruto to 185,50, averages the
        // price to 25,00 and sums N to 4.
        QCOMPARE(column(*r, "BRUTO"), (QStringList{"50,00", "25,50", "10,00", "100,00", "185,50"}));
        QCOMPARE(column(*r, "DAV_ODT_OBR"), (QStringList{"20,00", "30,00", "40,00", "10,00", "25,00"}));
        QCOMPARE(column(*r, "N"), (QStringList{"1", "1", "1", "1", "4"}));
        // Result labels carry the operator. N, which Listing adds, gets display width 6, and group
        // columns keep their plain label.
        QCOMPARE(r->columns[r->columnIndex("BRUTO")].field.label, QStringLiteral("SUM Bruto"));
        QCOMPARE(r->columns[r->columnIndex("N")].field.displayWidth, 6);
        QCOMPARE(r->columns[r->columnIndex("NAZIV")].field.label, QStringLiteral("Naziv"));
        // Columns follow the statement: NAZIV, first, is a group, and BRUTO, fourth, is not.
        QVERIFY(r->columns[0].group && !r->columns[3].group);

        // A second listing does not copy again.
        const auto again = l.sortedListing();
        QCOMPARE(again->rowCount(), 5);
        // The table holds four copied records, not eight.
        QCOMPARE(l.database().rowCount(), 4);
    }

    void allNumericGridHasNoGroups_data() { testdb::addBackendRows(); }
    // With only number fields there are no groups. The sorted statement has no ORDER BY, and the
    // grouped statement is one aggregate select without GROUP BY.
    void allNumericGridHasNoGroups()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend, true, false);
        insertRecords(*s);
        db::Dataset ds(*s, QStringLiteral("odsNum"));
        ds.setSql(QStringLiteral("select BRUTO, DAV_ODT_OBR from REK2_ANAL order by ID_REK2_ANAL"));
        ds.declareField(F("BRUTO", "Bruto", db::FieldKind::Number, kAmount));
        ds.declareField(F("DAV_ODT_OBR", "Cena", db::FieldKind::Number, kAmount));
        ds.open();
        Listing l;
        l.load(ds);
        l.fillLists();
        QVERIFY(l.groupList().isEmpty());
        const QString t = u'"' + l.tableName() + u'"';
        QCOMPARE(l.sortedStatement(), (QStringList{"SELECT BRUTO,DAV_ODT_OBR,N FROM " + t, "UNION ALL",
                                                   "SELECT SUM(BRUTO) AS BRUTO,AVG(DAV_ODT_OBR) AS DAV_ODT_OBR,"
                                                   "SUM(N) AS N FROM " + t}));
        QCOMPARE(l.groupedStatement(), (QStringList{"SELECT SUM(BRUTO) AS BRUTO,AVG(DAV_ODT_OBR) AS DAV_ODT_OBR,"
                                                    "SUM(N) AS N",
                                                    "FROM " + t}));
        const auto r = l.sortedListing();
        QCOMPARE(r->rowCount(), 5);
        // The fifth row, index 4, is the total: Bruto 185,50 in column 0 and N 4 in column 2.
        QCOMPARE(r->displayText(4, 0), QStringLiteral("185,50"));
        QCOMPARE(r->displayText(4, 2), QStringLiteral("4"));
        const auto g = l.groupedListing();
        QCOMPARE(g->rowCount(), 1);
        // DAV_ODT_OBR is labelled Cena here, so it averages to 25,00.
        QCOMPARE(g->displayText(0, 1), QStringLiteral("25,00"));
    }

    void groupedListingWithSubtotals_data() { testdb::addBackendRows(); }
    void groupedListingWithSubtotals()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend, true, false);
        insertRecords(*s);
        auto ds = analDataset(*s);
        Listing l;
        l.load(*ds);
        // A click on the title of the second column: Naziv and Vrsta group; the date after
        // them and the payment date are taken by MAX, the amounts by their defaults.
        l.chooseGroupSplit(2);
        QCOMPARE(l.groupListTexts(), (QStringList{"Naziv", "Vrsta"}));
        QCOMPARE(l.sumListTexts(), (QStringList{"MAX Datum", "SUM Bruto", "AVG Nabavna cena", "MAX Plačilo",
                                                "AVG TEČAJ EUR", "SUM N"}));
        // Each click moves the entry to its next operator: three clicks lead from SUM to MAX, and
        // the fourth returns to SUM.
        l.clickSumEntry(1);
        l.clickSumEntry(1);
        l.clickSumEntry(1);
        QCOMPARE(l.sumEntryText(1), QStringLiteral("MAX Bruto"));
        l.clickSumEntry(1);
        QCOMPARE(l.sumEntryText(1), QStringLiteral("SUM Bruto"));
        // Only Datum, Bruto and N in the sum list, to keep the statements short.
        l.clickGroupEntry(1);
        // A click on a group entry toggles it. The ×× prefix shows it toggled, and the next click
        // restores it.
        QCOMPARE(l.groupEntryText(1), QStringLiteral("××Vrsta"));
        l.clickGroupEntry(1);

        const QString t = u'"' + l.tableName() + u'"';
        const QString aggs = QStringLiteral("MAX(DATUM_IZP_DIV) AS DATUM_IZP_DIV,SUM(BRUTO) AS BRUTO,"
                                            "AVG(DAV_ODT_OBR) AS DAV_ODT_OBR,MAX(DATUM_PLC_DVK) AS DATUM_PLC_DVK,"
                                            "AVG(DAV_ODT_PLC) AS DAV_ODT_PLC,SUM(N) AS N");
        const QString sN = u'\'' + sentinel(6) + QStringLiteral("' AS NAZIV");
        const QString sV = u'\'' + sentinel(4) + QStringLiteral("' AS SIF_VRSTE_DOH");
        // There is one select per level, joined by UNION: the grand total with sentinels in both
        // group columns, the per-Naziv subtotals with a Vrsta sentinel, then the rows per Naziv
        // and Vrsta. Ordering by the group columns puts each subtotal after its group and the
        // total last.
        QCOMPARE(l.groupedStatement(),
                 (QStringList{"SELECT " + sN + "," + sV + "," + aggs, "FROM " + t,
                              "UNION", "SELECT NAZIV," + sV + "," + aggs, "FROM " + t, "GROUP BY NAZIV",
                              "UNION", "SELECT NAZIV,SIF_VRSTE_DOH," + aggs, "FROM " + t,
                              "GROUP BY NAZIV,SIF_VRSTE_DOH",
                              "ORDER BY NAZIV,SIF_VRSTE_DOH"}));

        const auto r = l.groupedListing();
        QVERIFY(r.has_value());
        const QString m = defaultMarkerText();
        // There are eight rows: four Naziv-and-Vrsta rows, one subtotal for each of the three
        // names (even the one-record ones), and the total. Ana's subtotal is 50 + 25,50 = 75,50
        // from 2 records.
        QCOMPARE(column(*r, "NAZIV"), (QStringList{"Ana", "Ana", "Ana", "Bor", "Bor", "Žagar", "Žagar", m}));
        QCOMPARE(column(*r, "SIF_VRSTE_DOH"), (QStringList{"1100", "1200", m, "1100", m, "1100", m, m}));
        QCOMPARE(column(*r, "BRUTO"),
                 (QStringList{"50,00", "25,50", "75,50", "10,00", "10,00", "100,00", "100,00", "185,50"}));
        QCOMPARE(column(*r, "N"), (QStringList{"1", "1", "2", "1", "1", "1", "1", "4"}));
        // The total takes the latest payment date by MAX.
        QCOMPARE(column(*r, "DATUM_PLC_DVK").last(), QStringLiteral("08.03.2024"));

        // Without a subtotal on the first level the levels start from the second.
        l.clickGroupEntry(0);
        // The grand total select is gone. The statement now starts at the per-Naziv level, and one
        // UNION joins the two selects that remain.
        const QStringList st = l.groupedStatement();
        QCOMPARE(st.mid(0, 3), (QStringList{"SELECT NAZIV," + sV + "," + aggs, "FROM " + t, "GROUP BY NAZIV"}));
        QCOMPARE(st.count(QStringLiteral("UNION")), 1);
    }

    void fieldOrderAndColumnMoves_data() { testdb::addBackendRows(); }
    void fieldOrderAndColumnMoves()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend, true, false);
        insertRecords(*s);
        auto ds = analDataset(*s);
        Listing l;
        l.load(*ds);
        // Only NAZIV groups. SIF_VRSTE_DOH, a text that takes no aggregate, goes to the remaining
        // list.
        l.chooseGroupSplit(1);
        // "N", the groups, the remaining fields, the summed fields.
        QCOMPARE(l.remainingList(), (QStringList{"SIF_VRSTE_DOH"}));
        QCOMPARE(names(l.fields()), (QStringList{"N", "NAZIV", "SIF_VRSTE_DOH", "DATUM_IZP_DIV", "BRUTO",
                                                "DAV_ODT_OBR", "DATUM_PLC_DVK", "DAV_ODT_PLC"}));
        l.columnMoved(0, 3); // "N" dragged away comes back
        QCOMPARE(names(l.fields()).mid(0, 4), (QStringList{"N", "NAZIV", "SIF_VRSTE_DOH", "DATUM_IZP_DIV"}));
        l.columnMoved(4, 0); // dropped on the first place: second
        QCOMPARE(names(l.fields()).mid(0, 3), (QStringList{"N", "BRUTO", "NAZIV"}));
        // Moves among the later columns land where asked, and N stays at index 0.
        l.columnMoved(1, 5);
        QCOMPARE(names(l.fields()).at(5), QStringLiteral("BRUTO"));
        QCOMPARE(names(l.fields()).at(0), QStringLiteral("N"));
    }

    void cancelledCopyLeavesTheTableEmpty_data() { testdb::addBackendRows(); }
    void cancelledCopyLeavesTheTableEmpty()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend, true, false);
        insertRecords(*s);
        auto ds = analDataset(*s);
        Listing l;
        l.load(*ds);
        l.fillLists();
        int calls = 0;
        // The callback refuses at 2 of 4. There is no result and copied() stays false. The table
        // keeps none of the records written so far, and the dataset controls are not left
        // disabled.
        const auto r = l.sortedListing([&](int done, int total) {
            ++calls;
            return !(done == 2 && total == 4);
        });
        QVERIFY(!r.has_value());
        QVERIFY(!l.copied());
        QCOMPARE(l.database().rowCount(), 0);
        QVERIFY(!ds->controlsDisabled());

        // The next listing copies every record once.
        const auto r2 = l.sortedListing();
        QVERIFY(r2.has_value());
        QCOMPARE(l.database().rowCount(), 4);
        QCOMPARE(r2->displayText(4, r2->columnIndex("N")), QStringLiteral("4"));

        // Hiding drops the table; a new load opens the next one.
        const QString first = l.tableName();
        l.hide();
        QVERIFY(!l.copied());
        QVERIFY(!l.database().tableOpen());
        l.load(*ds);
        // Each load after hide gets a new table name, and that table starts empty.
        QVERIFY(l.tableName() != first);
        QCOMPARE(l.database().rowCount(), 0);
    }

    void displayHandlerFieldsAreCopiedAsText_data() { testdb::addBackendRows(); }
    void displayHandlerFieldsAreCopiedAsText()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend, true, false);
        insertRecords(*s);
        db::Dataset ds(*s, QStringLiteral("odsLot"));
        ds.setSql(QStringLiteral("select BRUTO, BRUTO as LOT, NAZIV from REK2_ANAL order by ID_REK2_ANAL"));
        ds.declareField(F("BRUTO", "Bruto", db::FieldKind::Number, kAmount, 0, 10));
        ds.declareField(F("LOT", "Lot", db::FieldKind::Number, kAmount));
        ds.declareField(F("NAZIV", "Naziv", db::FieldKind::Text));
        ds.open();
        Listing l;
        // The second argument names fields in lower case. BRUTO comes back as a String of size 10,
        // its declared display width, while LOT, declared without a width, stays Float.
        l.load(ds, {QStringLiteral("bruto"), QStringLiteral("lot")});
        QCOMPARE(l.field("BRUTO")->type, FieldType::String);
        QCOMPARE(l.field("BRUTO")->size, 10);
        QCOMPARE(l.field("LOT")->type, FieldType::Float);
        l.fillLists();
        // The displayed text is a string: it starts the group run.
        QCOMPARE(l.groupListTexts(), (QStringList{"Bruto"}));
        QCOMPARE(l.sumListTexts(), (QStringList{"SUM Lot", "SUM N"}));
        const auto r = l.sortedListing();
        // As text, BRUTO sorts by characters, so 10,00 comes before 100,00 and 25,50; the marker
        // row is still last.
        QCOMPARE(column(*r, "BRUTO"), (QStringList{"10,00", "100,00", "25,50", "50,00", defaultMarkerText()}));
        // LOT stays a number and is summed.
        QCOMPARE(column(*r, "LOT").last(), QStringLiteral("185,50"));
    }
};

QTEST_GUILESS_MAIN(TestGridListing)
#include "tst_gridlisting.moc"
