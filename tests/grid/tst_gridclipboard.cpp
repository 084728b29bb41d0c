/*
 * Checks the tab-separated text that clipboardText builds from a dataset: a title line, a line of
 * visible field labels, then one line per record. Lines are joined by CR LF and every field is
 * followed by TAB. clipboardFieldText quotes string and memo values with inner quotes doubled, and
 * drops TAB from strings and dates alike. It drops CR from quoted values but keeps it in an Other
 * value. Walking the records reports progress to an optional callback that may cancel, and the
 * cursor ends on the first record.
 */
#include "TestDatabases.h"
#include "db/Dataset.h"
#include "toolkit/grid/core/ClipboardText.h"

#include <QtTest>

using namespace rek2;
using namespace rek2::toolkit;

namespace {
// The name is read as Latin-1 and the label as UTF-8, so labels may carry letters such as Č.
db::FieldDef F(const char* name, const char* label, db::FieldKind kind, const QString& format = {})
{
    db::FieldDef d;
    d.name = QString::fromLatin1(name);
    d.label = QString::fromUtf8(label);
    d.kind = kind;
    d.displayFormat = format;
    return d;
}

void insert(db::Session& s, int id, const QString& naziv, double bruto, const QDate& datum)
{
    testdb::write(s, QStringLiteral("INSERT INTO REK2_ANAL (ID_REK2_ANAL, NAZIV, BRUTO, DATUM_IZP_DIV) "
                             "VALUES (:ID, :NAZIV, :BRUTO, :DATUM)"),
              {{QStringLiteral("ID"), id},
               {QStringLiteral("NAZIV"), naziv},
               {QStringLiteral("BRUTO"), bruto},
               {QStringLiteral("DATUM"), datum}});
}

// The id is declared hidden and never appears in the text. BRUTO's #,##0.00 format shows as
// 1.234,50 and 0,00.
std::unique_ptr<db::Dataset> dataset(db::Session& s)
{
    auto ds = std::make_unique<db::Dataset>(s, QStringLiteral("odsAnal"));
    ds->setSql(QStringLiteral("select ID_REK2_ANAL, NAZIV, BRUTO, DATUM_IZP_DIV from REK2_ANAL order by ID_REK2_ANAL"));
    ds->declareField([] {
        auto d = F("ID_REK2_ANAL", "Id", db::FieldKind::Number);
        d.visible = false;
        return d;
    }());
    ds->declareField(F("NAZIV", "Naziv", db::FieldKind::Text));
    ds->declareField(F("BRUTO", "Bruto", db::FieldKind::Number, QStringLiteral("#,##0.00")));
    ds->declareField(F("DATUM_IZP_DIV", "Datum", db::FieldKind::Date));
    ds->open();
    return ds;
}
} // namespace

class TestGridClipboard : public QObject {
    Q_OBJECT
private slots:
    void fieldText_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("copied");
        const int str = int(FieldType::String);
        QTest::newRow("plain string") << str << "Ana" << "\"Ana\"";
        // Only the CR of CR LF goes, so a line break inside a value stays as LF and differs from
        // the CR LF between records.
        QTest::newRow("CR LF keeps the LF") << str << "a\r\nb" << "\"a\nb\"";
        QTest::newRow("quotes doubled") << str << "Rek \"2\"" << "\"Rek \"\"2\"\"\"";
        QTest::newRow("TAB removed") << str << "a\tb" << "\"ab\"";
        QTest::newRow("empty string") << str << "" << "\"\"";
        QTest::newRow("memo") << int(FieldType::Memo) << "x\ry" << "\"xy\"";
        QTest::newRow("number unquoted") << int(FieldType::Float) << "1.234,50" << "1.234,50";
        QTest::newRow("date unquoted, TAB removed") << int(FieldType::Date) << "01.03.\t2024" << "01.03.2024";
        // An Other value is neither quoted nor stripped of CR.
        QTest::newRow("CR kept outside strings") << int(FieldType::Other) << "a\rb" << "a\rb";
    }
    void fieldText()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(QString, copied);
        QCOMPARE(clipboardFieldText(FieldType(type), text), copied);
    }

    void emptyDatasetGivesTwoLines_data() { testdb::addBackendRows(); }
    void emptyDatasetGivesTwoLines()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend, true, false);
        auto ds = dataset(*s);
        const auto text = clipboardText(*ds, QStringLiteral("Analitika"));
        QVERIFY(text.has_value());
        // Without records the text ends after the header, with no trailing CR LF.
        QCOMPARE(*text, QStringLiteral("Analitika\r\nNaziv\tBruto\tDatum\t"));
        const auto noLabel = clipboardText(*ds, QString());
        // An empty title still leaves an empty first line.
        QCOMPARE(noLabel->split(QStringLiteral("\r\n")), (QStringList{"", "Naziv\tBruto\tDatum\t"}));
    }

    void recordsAsText_data() { testdb::addBackendRows(); }
    void recordsAsText()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend, true, false);
        insert(*s, 1, QStringLiteral("Žiga \"Ž\"\r\nNovak"), 1234.5, QDate(2024, 3, 1));
        insert(*s, 2, QStringLiteral("a\tb"), 0.0, QDate(2024, 12, 31));
        auto ds = dataset(*s);
        // The cursor is moved to the last record first, so the check below shows that
        // clipboardText returns to record 0.
        ds->last();
        const auto text = clipboardText(*ds, QStringLiteral("Seznam"));
        QCOMPARE(*text, QStringLiteral("Seznam\r\nNaziv\tBruto\tDatum\t\r\n"
                                       "\"Žiga \"\"Ž\"\"\nNovak\"\t1.234,50\t01.03.2024\t\r\n"
                                       "\"ab\"\t0,00\t31.12.2024\t"));
        QCOMPARE(ds->recNo(), 0); // back on the first record
    }

    void progressAndCancel_data() { testdb::addBackendRows(); }
    void progressAndCancel()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend, true, false);
        for (int i = 1; i <= 3; ++i)
            insert(*s, i, QStringLiteral("N%1").arg(i), i, QDate(2024, 1, i));
        auto ds = dataset(*s);
        QList<QPair<int, int>> steps;
        // The callback gets (done, total) before each record and once after the last, so three
        // records give four calls, from 0/3 to 3/3.
        const auto full = clipboardText(*ds, QStringLiteral("L"), [&](int done, int total) {
            steps << qMakePair(done, total);
            return true;
        });
        QVERIFY(full.has_value());
        QCOMPARE(steps, (QList<QPair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));

        ds->setRecNo(2);
        // Returning false at done 2 cancels. The result is empty, the dataset controls are not
        // left disabled, and the cursor goes back from record 2 to 0.
        const auto cancelled = clipboardText(*ds, QStringLiteral("L"), [](int done, int) { return done < 2; });
        QVERIFY(!cancelled.has_value());
        QVERIFY(!ds->controlsDisabled());
        QCOMPARE(ds->recNo(), 0);

        // Fields chosen by the caller, in its order.
        const auto two = clipboardText(*ds, {ds->fieldIndex("DATUM_IZP_DIV"), ds->fieldIndex("NAZIV")}, "L");
        // Index 2 of the split lines is the first record, after the title and the header. Only the
        // two chosen fields appear, in the order given.
        QCOMPARE(two->split(QStringLiteral("\r\n")).at(2), QStringLiteral("01.01.2024\t\"N1\"\t"));
    }
};

QTEST_GUILESS_MAIN(TestGridClipboard)
#include "tst_gridclipboard.moc"
