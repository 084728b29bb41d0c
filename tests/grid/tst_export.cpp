/*
 * Exports a small dataset to each supported format and checks each file by reading it back through
 * a reader independent of the export code. The same four kRecords rows are inserted into a test
 * database by recordsDataset and turned into expected strings by expected(), so both sides of
 * every comparison come from one source. readBack dispatches to one reader per format. Each reader
 * also checks the file's layout (types, widths, code page or header) and returns an empty table on
 * any mismatch, which makes the comparison fail. Further tests cover the progress callback,
 * exporting chosen columns only, and cancelled or failed exports that must leave no file behind.
 */
#include "TestDatabases.h"
#include "base/Error.h"
#include "db/Dataset.h"
#include "sheets/SheetReader.h"
#include "toolkit/grid/core/Export.h"

#include <QtTest>
#include <tuple>
#include <iconv.h>
extern "C" {
#include <paradox.h> // a C header without C++ guards
}
#include <shapefil.h>

using namespace rek2;
using namespace rek2::toolkit;

// Every exported file is read back with a reader that does not share the writer's code
// (shapelib's DBF reader, pxlib, the import's spreadsheet reader, plain bytes) and
// compared value by value with the records, Slovenian letters included.
namespace {

// naziv holds UTF-8 bytes; vrsta is the raw code that vrstaText turns into the stored and expected
// text.
struct Rec {
    int id;
    const char* naziv;
    const char* vrsta;
    QDate izp; // invalid: no date
    double bruto;
};

// Names with č, š, ž, Č, Š, Ž, a semicolon and quotes; one record without a date.
const QVector<Rec> kRecords = {
    {1, "Žagar Čedomir", "1100", QDate(2024, 3, 1), 1234.5},
    {2, "Šuštar; d.o.o.", "1200", QDate(2024, 12, 31), -0.25},
    {3, "Žiga \"Žan\" Čuk", "1100", QDate(), 1000000.0},
    {4, "ćevapčiči đ", "1310", QDate(1999, 1, 2), 0.0},
};

// The shown text of the income type, as a display handler would show it.
QString vrstaText(const char* code)
{
    // For example, 1100 gives Doh. 1100, nine characters.
    return QStringLiteral("Doh. ") + QString::fromLatin1(code); // fits the column (10)
}

// Builds a field definition. The label is decoded as UTF-8 for its Slovenian letters. size is the
// declared text length and width the shown width; both are 0 when not given.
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

std::unique_ptr<db::Dataset> recordsDataset(db::Session& s)
{
    // All rows are inserted before the dataset is opened, so its query sees all four.
    for (const Rec& r : kRecords)
        testdb::write(s, QStringLiteral("INSERT INTO REK2_ANAL (ID_REK2_ANAL, NAZIV, SIF_VRSTE_DOH, DATUM_IZP_DIV, BRUTO) "
                                 "VALUES (:ID, :NAZIV, :VRSTA, :IZP, :BRUTO)"),
                  {{QStringLiteral("ID"), r.id},
                   {QStringLiteral("NAZIV"), QString::fromUtf8(r.naziv)},
                   {QStringLiteral("VRSTA"), vrstaText(r.vrsta)},
                   {QStringLiteral("IZP"), r.izp.isValid() ? QVariant(r.izp) : QVariant(QMetaType(QMetaType::QDate))},
                   {QStringLiteral("BRUTO"), r.bruto}});
    auto ds = std::make_unique<db::Dataset>(s, QStringLiteral("odsAnal"));
    ds->setSql(QStringLiteral("select ID_REK2_ANAL, NAZIV, SIF_VRSTE_DOH, DATUM_IZP_DIV, BRUTO, DVS from REK2_ANAL "
                              "order by ID_REK2_ANAL"));
    ds->declareField(F("ID_REK2_ANAL", "Št.", db::FieldKind::Number));
    // NAZIV declares size 20 and width 30, and every reader expects a 20-wide column.
    // SIF_VRSTE_DOH has size 0 and width 14, and the readers expect 14. The export column
    // therefore takes the declared size when one is given and otherwise the shown width.
    ds->declareField(F("NAZIV", "Naziv zavezanca", db::FieldKind::Text, {}, 20, 30));
    ds->declareField(F("SIF_VRSTE_DOH", "Vrsta dohodka", db::FieldKind::Text, {}, 0, 14));
    ds->declareField(F("DATUM_IZP_DIV", "Datum izplačila", db::FieldKind::Date));
    // The two decimals of this format are the decimal count the DBF reader expects for the amount.
    ds->declareField(F("BRUTO", "Bruto", db::FieldKind::Number, QStringLiteral("#,##0.00")));
    // DVS is selected but hidden; every reader expects exactly five columns, so DVS must not be
    // exported.
    db::FieldDef hidden = F("DVS", "DVS", db::FieldKind::Text);
    hidden.visible = false;
    ds->declareField(hidden);
    ds->open();
    return ds;
}

QString decode1250(const QByteArray& bytes)
{
    // Converts Windows-1250 bytes to a QString through iconv.
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1250");
    // Four output bytes per input byte, plus four, is more than any single-byte character needs in
    // UTF-8.
    QByteArray out(bytes.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char* o = out.data();
    size_t outLeft = size_t(out.size());
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    // Keeps only the bytes iconv wrote; o has advanced just past them.
    out.truncate(int(o - out.data()));
    return QString::fromUtf8(out);
}

// The records as the readers give them back: id, name, type text, date (yyyy-MM-dd or
// empty), amount with two decimals and a point.
using Table = QVector<QStringList>;

// For example, record 1 gives 1, Žagar Čedomir, Doh. 1100, 2024-03-01 and 1234.50; record 3 gives
// an empty date and 1000000.00.
Table expected()
{
    Table t;
    for (const Rec& r : kRecords)
        t << QStringList{QString::number(r.id), QString::fromUtf8(r.naziv), vrstaText(r.vrsta),
                         r.izp.isValid() ? r.izp.toString(Qt::ISODate) : QString(), QString::number(r.bruto, 'f', 2)};
    return t;
}

Table readDbf(const QString& path)
{
    // Opens the file with shapelib; a file that cannot be opened gives an empty table.
    DBFHandle h = DBFOpen(QFile::encodeName(path).constData(), "rb");
    if (!h)
        return {};
    Table t;
    // Field types and widths: integer, two strings of their declared and shown widths,
    // a date, a number with the display format's two decimals.
    char name[12];
    int width = 0, decimals = 0;
    const QVector<char> native = {'N', 'C', 'C', 'D', 'N'};
    const QVector<int> widths = {18, 20, 14, 8, 20};
    const QVector<int> decs = {0, 0, 0, 0, 2};
    // A field count other than five skips both the layout checks and the row loop, so an empty
    // table comes back.
    const bool shape = DBFGetFieldCount(h) == 5;
    for (int c = 0; shape && c < 5; ++c) {
        DBFGetFieldInfo(h, c, name, &width, &decimals);
        if (DBFGetNativeFieldType(h, c) != native[c] || width != widths[c] || decimals != decs[c]) {
            qWarning() << "field" << c << name << DBFGetNativeFieldType(h, c) << width << decimals;
            DBFClose(h);
            return {};
        }
    }
    // The header's language driver byte is checked as well; any other value gives an empty table.
    if (shape && h->iLanguageDriver != 200) {
        DBFClose(h);
        return {};
    }
    for (int r = 0; shape && r < DBFGetRecordCount(h); ++r) {
        QStringList row;
        row << QString::number(DBFReadIntegerAttribute(h, r, 0));
        // Strings are decoded from Windows-1250, so the Slovenian letters compare equal only if
        // the writer encoded them that way.
        row << decode1250(DBFReadStringAttribute(h, r, 1));
        row << decode1250(DBFReadStringAttribute(h, r, 2));
        // A NULL or blank date becomes an empty cell; otherwise the stored yyyyMMdd text is turned
        // into ISO form, so 20241231 becomes 2024-12-31.
        const QString d = DBFIsAttributeNULL(h, r, 3) ? QString() : QString::fromLatin1(DBFReadStringAttribute(h, r, 3));
        row << (d.isEmpty() ? QString() : QDate::fromString(d, QStringLiteral("yyyyMMdd")).toString(Qt::ISODate));
        row << QString::number(DBFReadDoubleAttribute(h, r, 4), 'f', 2);
        t << row;
    }
    DBFClose(h);
    return t;
}

Table readParadox(const QString& path)
{
    // Reads the file with pxlib, which initTestCase has booted.
    pxdoc_t* doc = PX_new();
    if (PX_open_file(doc, QFile::encodeName(path).constData()) < 0) {
        PX_delete(doc);
        return {};
    }
    Table t;
    const int n = PX_get_num_fields(doc);
    pxfield_t* fields = PX_get_fields(doc);
    const QVector<char> types = {pxfLong, pxfAlpha, pxfAlpha, pxfDate, pxfNumber};
    bool shape = n == 5;
    for (int c = 0; shape && c < n; ++c)
        shape = fields[c].px_ftype == types[c];
    // Besides the types, the two text fields must be 20 and 14 long and the header must name DOS
    // code page 1250.
    shape = shape && fields[1].px_flen == 20 && fields[2].px_flen == 14 && doc->px_head->px_doscodepage == 1250;
    // One buffer of the record size is reused for every record; the fields lie back to back in it,
    // at offsets summed from px_flen.
    QByteArray rec(PX_get_recordsize(doc), '\0');
    for (int r = 0; shape && r < PX_get_num_records(doc); ++r) {
        // A record that cannot be read ends the loop, leaving a shorter table that fails the
        // comparison.
        if (!PX_get_record(doc, r, rec.data()))
            break;
        QStringList row;
        int offset = 0;
        for (int c = 0; c < n; ++c) {
            char* at = rec.data() + offset;
            const int len = fields[c].px_flen;
            offset += len;
            switch (fields[c].px_ftype) {
            case pxfLong: {
                long v = 0;
                // A result that is not positive means no value, which gives an empty cell.
                row << (PX_get_data_long(doc, at, len, &v) > 0 ? QString::number(v) : QString());
                break;
            }
            case pxfNumber: {
                double v = 0;
                row << (PX_get_data_double(doc, at, len, &v) > 0 ? QString::number(v, 'f', 2) : QString());
                break;
            }
            case pxfDate: {
                long v = 0;
                if (PX_get_data_long(doc, at, len, &v) > 0) {
                    int y = 0, m = 0, d = 0;
                    // The stored day count is shifted by a fixed offset so PX_SdnToGregorian can
                    // split it into year, month and day.
                    PX_SdnToGregorian(v + 1721425, &y, &m, &d);
                    row << QDate(y, m, d).toString(Qt::ISODate);
                } else {
                    row << QString();
                }
                break;
            }
            default: {
                char* s = nullptr;
                if (PX_get_data_alpha(doc, at, len, &s) > 0 && s) {
                    row << decode1250(QByteArray(s));
                    // The text pxlib returned is released with the document's own free function.
                    doc->free(doc, s);
                } else {
                    row << QString();
                }
                break;
            }
            }
        }
        t << row;
    }
    PX_close(doc);
    PX_delete(doc);
    return t;
}

// Fixed columns: id 18 (right), name 20, type 14, date 10, amount 20 (right); CRLF lines.
Table readFixedText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    Table t;
    const QVector<int> widths = {18, 20, 14, 10, 20};
    for (const QByteArray& line : all.split('\n')) {
        // Splitting on LF leaves an empty piece after the final CRLF, and that piece is skipped.
        if (line.isEmpty())
            continue;
        // Each line must end in CR and hold 82 column bytes plus that CR, 83 in all. Bytes equal
        // characters here because Windows-1250 uses one byte per character.
        if (!line.endsWith('\r') || line.size() != 18 + 20 + 14 + 10 + 20 + 1)
            return {};
        const QString text = decode1250(line.chopped(1));
        QStringList row;
        int at = 0;
        for (int w : widths) {
            // Cells are trimmed, so the padding on either side is not compared; only the content
            // and the column widths are.
            row << text.mid(at, w).trimmed();
            at += w;
        }
        // A date such as 31.12.2024 becomes 2024-12-31; a blank field stays empty.
        row[3] = row[3].isEmpty() ? QString() : QDate::fromString(row[3], QStringLiteral("dd.MM.yyyy")).toString(Qt::ISODate);
        t << row;
    }
    return t;
}

Table readXlsx(const QString& path)
{
    // Uses the import's spreadsheet reader, not the exporter's code.
    auto reader = sheets::openSheet(path);
    sheets::Row row;
    Table t;
    bool header = true;
    while (reader->next(row)) {
        if (header) {
            header = false;
            // The first row must be the header, checked through the labels of columns 1 and 4;
            // cells are numbered from 1.
            if (row.cell(1).text != QStringLiteral("Št.") || row.cell(4).text != QStringLiteral("Datum izplačila"))
                return {};
            continue;
        }
        QStringList out;
        // The id is read as a number and shown without decimals.
        out << QString::number(row.cell(1).number, 'f', 0) << row.cell(2).text << row.cell(3).text;
        // Only a cell typed as a date counts; any other cell gives an empty value, as expected for
        // record 3.
        out << (row.cell(4).type == sheets::Cell::Type::Date ? row.cell(4).date().toString(Qt::ISODate) : QString());
        out << QString::number(row.cell(5).number, 'f', 2);
        t << out;
    }
    return t;
}

// Semicolons, quotes doubled inside quoted fields, decimal comma, dd.MM.yyyy; UTF-8 with BOM.
Table readCsv(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray all = f.readAll();
    // The file must start with the UTF-8 byte order mark, which is stripped before decoding.
    if (!all.startsWith("\xEF\xBB\xBF"))
        return {};
    const QString text = QString::fromUtf8(all.mid(3));
    Table t;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        // Inside quotes, semicolons belong to the cell and a doubled quote stands for one quote,
        // so Žiga "Žan" Čuk and Šuštar; d.o.o. come back whole.
        if (quoted) {
            if (ch == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                cell += u'"';
                ++i;
            } else if (ch == u'"') {
                quoted = false;
            } else {
                cell += ch;
            }
        } else if (ch == u'"') {
            quoted = true;
        } else if (ch == u';') {
            row << cell;
            cell.clear();
        } else if (ch == u'\r') {
        } else if (ch == u'\n') {
            // Outside quotes a CR is dropped and an LF closes the row, so CRLF lines end cleanly.
            row << cell;
            cell.clear();
            t << row;
            row.clear();
        } else {
            cell += ch;
        }
    }
    // The header row must be exactly the five visible labels; an exported DVS column would make it
    // differ.
    if (t.isEmpty() || t.first() != QStringList{"Št.", "Naziv zavezanca", "Vrsta dohodka", "Datum izplačila", "Bruto"})
        return {};
    t.removeFirst();
    for (QStringList& r : t) {
        r[3] = r[3].isEmpty() ? QString() : QDate::fromString(r[3], QStringLiteral("dd.MM.yyyy")).toString(Qt::ISODate);
        // The decimal comma becomes a point before the value is reformatted, so -0,25 reads back
        // as -0.25.
        r[4] = QString::number(QString(r[4]).replace(u',', u'.').toDouble(), 'f', 2);
    }
    return t;
}

// Picks the reader for the format; a value not handled in the switch yields an empty table.
Table readBack(ExportFormat format, const QString& path)
{
    switch (format) {
    case ExportFormat::Dbase: return readDbf(path);
    case ExportFormat::Paradox: return readParadox(path);
    case ExportFormat::FixedText: return readFixedText(path);
    case ExportFormat::Xlsx: return readXlsx(path);
    case ExportFormat::Csv: return readCsv(path);
    }
    return {};
}

// Passed to exportDataset by exportReadsBack only; the other tests pass an empty list.
const QStringList kTypeShownAsText{QStringLiteral("SIF_VRSTE_DOH")};

} // namespace

// Lets ExportFormat serve as a QTest data column and a QFETCH variable.
Q_DECLARE_METATYPE(rek2::toolkit::ExportFormat)

class TestExport : public QObject {
    Q_OBJECT
private slots:
    // pxlib must be booted once before any Paradox file is read.
    void initTestCase() { PX_boot(); }

    void filtersAndFields()
    {
        // Filter indices start at 1, in the order of the filter string checked below.
        QCOMPARE(exportFormatOfFilter(1), ExportFormat::Dbase);
        QCOMPARE(exportFormatOfFilter(2), ExportFormat::Paradox);
        QCOMPARE(exportFormatOfFilter(3), ExportFormat::FixedText);
        QCOMPARE(exportFormatOfFilter(4), ExportFormat::Xlsx);
        QCOMPARE(exportFormatOfFilter(5), ExportFormat::Csv);
        QVERIFY(exportFilters().startsWith(QStringLiteral("DBase (*.dbf);;Paradox (*.db);;Text fixed length (*.txt)")));
        QCOMPARE(fromCp1250(toCp1250(QStringLiteral("čšžČŠŽćđ"))), QStringLiteral("čšžČŠŽćđ"));
        // A character with no Windows-1250 form, here U+4E2D, becomes ?, while č, š, ž, ć, đ and
        // their capitals survive the round trip.
        QCOMPARE(toCp1250(QStringLiteral("a\u4e2db")), QByteArray("a?b"));
    }

    void exportReadsBack_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<ExportFormat>("format");
        QTest::addColumn<QString>("suffix");
        const QVector<std::tuple<ExportFormat, const char*>> formats = {
            {ExportFormat::Dbase, "dbf"}, {ExportFormat::Paradox, "db"}, {ExportFormat::FixedText, "txt"},
            {ExportFormat::Xlsx, "xlsx"}, {ExportFormat::Csv, "csv"}};
        // One row for each backend and format pair, named as backend/suffix.
        for (const QString& b : testdb::backends())
            for (const auto& [f, s] : formats)
                QTest::newRow(qPrintable(b + u'/' + QString::fromLatin1(s))) << b << f << QString::fromLatin1(s);
    }
    void exportReadsBack()
    {
        QFETCH(QString, backend);
        QFETCH(ExportFormat, format);
        QFETCH(QString, suffix);
        // When the backend is not available, the row ends here without checks.
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend, true, false);
        auto ds = recordsDataset(*s);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("izvoz.") + suffix);
        QVector<int> steps;
        // The callback records each done value and lets the export go on only while total equals
        // the four records.
        QVERIFY(exportDataset(*ds, path, format, kTypeShownAsText, [&](int done, int total) {
            steps << done;
            return total == kRecords.size();
        }));
        // Progress is reported once before the first record and once after each record, so done
        // runs from 0 to 4.
        QCOMPARE(steps, (QVector<int>{0, 1, 2, 3, 4}));
        // The dataset's controls are enabled again once the export ends.
        QVERIFY(!ds->controlsDisabled());
        // Only the file itself is left: no temporary name, no sidecar.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("izvoz.") + suffix});
        const Table back = readBack(format, path);
        QCOMPARE(back, expected());
    }

    // A grid's export: the columns it shows, in its order, and nothing else; a 0 that stands
    // for no value (an EDP number not yet given) stays blank, as the grid shows it.
    void exportTakesTheShownColumnsAndKeepsBlanksBlank()
    {
        // SQLite only: one row holds the text 0, one a real number and one a NULL.
        auto s = testdb::open(QStringLiteral("sqlite"), true, false);
        for (const auto& [id, naziv, edp] : {std::tuple{1, "Ana", QVariant(QStringLiteral("0"))},
                                             std::tuple{2, "Bor", QVariant(QStringLiteral("12345678"))},
                                             std::tuple{3, "Cene", QVariant(QMetaType(QMetaType::QString))}})
            testdb::write(*s, QStringLiteral("INSERT INTO REK2_ANAL (ID_REK2_ANAL, NAZIV, DURS_ID_DOK) VALUES (:ID, :NAZIV, :EDP)"),
                          {{QStringLiteral("ID"), id}, {QStringLiteral("NAZIV"), QString::fromLatin1(naziv)}, {QStringLiteral("EDP"), edp}});
        db::Dataset ds(*s, QStringLiteral("odsAnal"));
        ds.setSql(QStringLiteral("select ID_REK2_ANAL, NAZIV, DURS_ID_DOK from REK2_ANAL order by ID_REK2_ANAL"));
        ds.declareField(F("ID_REK2_ANAL", "Št.", db::FieldKind::Number));
        ds.declareField(F("NAZIV", "Naziv", db::FieldKind::Text, {}, 20, 30));
        db::FieldDef edp = F("DURS_ID_DOK", "EDP številka", db::FieldKind::Text, {}, 40, 10);
        // zeroIsEmpty makes the 0 export as an empty cell, the same as the NULL of row 3.
        edp.zeroIsEmpty = true;
        ds.declareField(edp);
        ds.open();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("izvoz.csv"));
        // The last argument names the columns to write and their order: ID_REK2_ANAL is left out
        // and NAZIV comes after the EDP number.
        QVERIFY(exportDataset(ds, path, ExportFormat::Csv, {}, {}, {QStringLiteral("DURS_ID_DOK"), QStringLiteral("NAZIV")}));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // mid(3) skips the byte order mark; lines are split on CRLF.
        const QStringList lines = QString::fromUtf8(f.readAll().mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // The header carries the labels, not the field names.
        QCOMPARE(lines, (QStringList{QStringLiteral("EDP številka;Naziv"), QStringLiteral(";Ana"), QStringLiteral("12345678;Bor"),
                                     QStringLiteral(";Cene")}));
    }

    void cancelledOrFailedExportLeavesNoFile_data()
    {
        QTest::addColumn<ExportFormat>("format");
        QTest::addColumn<int>("cancelAt");
        // cancelAt is the done value at which the callback first returns false: 0 stops before any
        // record and 4 at the last one.
        QTest::newRow("dbf before the first record") << ExportFormat::Dbase << 0;
        QTest::newRow("dbf midway") << ExportFormat::Dbase << 2;
        QTest::newRow("paradox midway") << ExportFormat::Paradox << 2;
        QTest::newRow("text at the last record") << ExportFormat::FixedText << 4;
        QTest::newRow("xlsx midway") << ExportFormat::Xlsx << 3;
        QTest::newRow("csv midway") << ExportFormat::Csv << 1;
    }
    void cancelledOrFailedExportLeavesNoFile()
    {
        QFETCH(ExportFormat, format);
        QFETCH(int, cancelAt);
        auto s = testdb::open(QStringLiteral("sqlite"), true, false);
        auto ds = recordsDataset(*s);
        QTemporaryDir dir;
        // A fresh name: nothing appears.
        const QString fresh = dir.filePath(QStringLiteral("nova"));
        // A cancelled export returns false and creates nothing under the fresh name.
        QVERIFY(!exportDataset(*ds, fresh, format, {}, [&](int done, int) { return done < cancelAt; }));
        // An older file of the name stays as it was.
        const QString older = dir.filePath(QStringLiteral("stara"));
        {
            QFile f(older);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("prejšnji izvoz");
        }
        // A cancelled export over an existing file must keep that file's content and leave no
        // temporary file beside it.
        QVERIFY(!exportDataset(*ds, older, format, {}, [&](int done, int) { return done < cancelAt; }));
        QVERIFY(!ds->controlsDisabled());
        // Only stara remains, because nova was never created.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("stara")});
        QFile f(older);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), QStringLiteral("prejšnji izvoz"));

        // A folder that does not exist: an error, nothing written.
        bool failed = false;
        try {
            // A path into a folder that does not exist throws Error instead of returning false.
            exportDataset(*ds, dir.filePath(QStringLiteral("ni/mape.x")), format);
        } catch (const Error&) {
            failed = true;
        }
        QVERIFY(failed);
        // Controls are enabled again after the throw as well, and the folder still holds only
        // stara.
        QVERIFY(!ds->controlsDisabled());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("stara")});
    }
};

// Creates a QCoreApplication without widgets for the tests.
QTEST_GUILESS_MAIN(TestExport)
#include "tst_export.moc"
