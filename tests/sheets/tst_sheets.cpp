/*
 * Tests the sheet readers through openSheet. Each test builds or loads a workbook and reads all
 * its rows with readAll: an .xlsx from libxlsxwriter or assembled with libzip, an .ods, a CSV in
 * several encodings, or a stored .xls. It then compares cell types, values and text. The xlsx and
 * xls tests share checkCommonRows, so the same workbook must read alike in either format.
 * damaged_data supplies broken, empty and oversized files, and each must end in an Error whose
 * message holds a given fragment and the file's native path. All files go into one temporary
 * directory owned by the test object, which is kept when the variable checked in initTestCase is
 * set.
 */
#include "base/Error.h"
#include "sheets/SheetReader.h"

#include <QtTest>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <xlsxwriter.h>
#include <zip.h>

using namespace rek2;
using namespace rek2::sheets;
using Type = Cell::Type;

namespace {

using Entries = QList<QPair<QString, QByteArray>>;

// Opens the file with the given limits and drains the reader. next fills the one reused Row and
// returns false at the end, so each push_back stores a copy. A thrown Error from opening or
// reading reaches the caller, which damaged and missingFile rely on.
std::vector<Row> readAll(const QString& path, const Limits& limits = {})
{
    auto reader = openSheet(path, limits);
    std::vector<Row> rows;
    Row row;
    while (reader->next(row))
        rows.push_back(row);
    return rows;
}

// Returns an empty array when the file cannot be opened, so an unreadable input becomes empty data
// here rather than a failure.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data)
{
    // Truncate replaces whole any file left by an earlier row of a data-driven test, such as
    // data.csv across the csv rows; the size check catches a short write.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

// A zip written with libzip, entries in the given order.
void writeZip(const QString& path, const Entries& entries)
{
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    QVERIFY(za);
    for (const auto& [name, data] : entries) {
        // With the last argument 0, libzip neither copies nor frees the buffer, and it reads the
        // buffer only when zip_close writes the archive, so every entry must stay alive until
        // then, as the caller's list does.
        zip_source_t* src = zip_source_buffer(za, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
        QVERIFY(src);
        // ZIP_FL_OVERWRITE makes a later entry with the same name replace the earlier one instead
        // of failing.
        QVERIFY(zip_file_add(za, name.toUtf8().constData(), src, ZIP_FL_OVERWRITE) >= 0);
    }
    // The archive is actually written here; a nonzero result means the file on disk is incomplete.
    QCOMPARE(zip_close(za), 0);
}

// Loads every entry into memory in index order, so a test can change one part and rezip the rest;
// an archive that will not open yields an empty list.
Entries readZip(const QString& path)
{
    Entries out;
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!za)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        QByteArray data(static_cast<qsizetype>(st.size), '\0');
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        out.append({QString::fromUtf8(st.name), data});
    }
    // Closes without writing back, so the source archive stays unchanged.
    zip_discard(za);
    return out;
}

// The workbook of the .xlsx tests, written by libxlsxwriter. The committed .xls fixture
// holds the same first sheet, saved once by an office suite.
bool writeXlsx(const QString& path, bool constantMemory)
{
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook_options options{};
    // In constant-memory mode libxlsxwriter writes strings inline and flushes a row once a later
    // row is started, so every write below keeps ascending row order.
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* wb = workbook_new_opt(file.constData(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Podatki");
    lxw_worksheet* second = workbook_add_worksheet(wb, "Drugi");
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "dd.mm.yyyy");
    lxw_format* amount = workbook_add_format(wb);
    format_set_num_format(amount, "#,##0.00");
    lxw_format* dateTime = workbook_add_format(wb);
    format_set_num_format(dateTime, "d. m. yyyy h:mm");
    lxw_format* builtinDate = workbook_add_format(wb);
    // Set by index, not by a format string; C3, which uses it, must still read as a date.
    format_set_num_format_index(builtinDate, 14);
    lxw_format* days = workbook_add_format(wb);
    format_set_num_format(days, "[$-424]#,##0 \"dni\"");
    lxw_format* percent = workbook_add_format(wb);
    format_set_num_format(percent, "0.00%");

    // Row 1 spreads cells up to column 53 (BA) with gaps that readers must fill with empty cells;
    // Z1 checks non-ASCII text.
    worksheet_write_string(ws, 0, 0, "Priimek in ime", nullptr);              // A1
    worksheet_write_string(ws, 0, 25, "Čebašek Žiga šč", nullptr);            // Z1
    worksheet_write_number(ws, 0, 26, 1234.56, nullptr);                     // AA1
    lxw_datetime day{2024, 3, 15, 0, 0, 0};
    worksheet_write_datetime(ws, 0, 51, &day, date);                         // AZ1
    // Same serial as AZ1 (45366) but with a number format, so only the format decides between
    // Number and Date.
    worksheet_write_number(ws, 0, 52, 45366, amount);                        // BA1: a day number, but no date
    // A formatted blank with no value must leave row 2 with no cells at all.
    worksheet_write_blank(ws, 1, 0, amount);                                 // A2: formatted, no value
    lxw_datetime moment{2024, 3, 15, 10, 30, 0};
    worksheet_write_datetime(ws, 2, 0, &moment, dateTime);                   // A3
    worksheet_write_number(ws, 2, 1, 42, nullptr);                           // B3
    worksheet_write_datetime(ws, 2, 2, &day, builtinDate);                   // C3
    worksheet_write_number(ws, 2, 3, 30, days);                              // D3
    worksheet_write_number(ws, 2, 4, 0.22, percent);                         // E3
    worksheet_write_formula_num(ws, 2, 5, "=B3/2", nullptr, 21);             // F3
    // Row 4 is never written, yet readers must still report it as an empty row between rows 3 and
    // 5.
    worksheet_write_string(ws, 4, 0, "konec", nullptr);                      // A5
    // This cell must not appear in the result: the five rows checked below show that only the
    // first sheet is read.
    worksheet_write_string(second, 0, 0, "ne", nullptr);
    // Any write error turns into false, which the callers check with QVERIFY.
    return workbook_close(wb) == LXW_NO_ERROR;
}

// Rows 1, 2, 4 and 5 of the workbook above, as every reader must see them.
void checkCommonRows(const std::vector<Row>& rows)
{
    // Rows are numbered from 1 and every row up to the last one appears, including rows that hold
    // no cells.
    QCOMPARE(rows.size(), size_t(5));
    for (int i = 0; i < 5; ++i)
        QCOMPARE(rows[size_t(i)].index, i + 1);
    const Row& r1 = rows[0];
    // The vector reaches the last filled column BA, 2·26+1 = 53, and stops there; cell(54) past
    // its end still reads as Empty.
    QCOMPARE(r1.cells.size(), size_t(53));
    QCOMPARE(r1.cell(columnNumber(u"A")).type, Type::Text);
    QCOMPARE(r1.cell(columnNumber(u"A")).text, QStringLiteral("Priimek in ime"));
    QCOMPARE(r1.cell(columnNumber(u"B")).type, Type::Empty);
    QCOMPARE(r1.cell(columnNumber(u"Z")).toText(), QStringLiteral("Čebašek Žiga šč"));
    QCOMPARE(r1.cell(columnNumber(u"AA")).type, Type::Number);
    QCOMPARE(r1.cell(columnNumber(u"AA")).number, 1234.56);
    // Numbers convert to text with a decimal comma and no grouping, so 1234.56 becomes 1234,56.
    QCOMPARE(r1.cell(columnNumber(u"AA")).toText(), QStringLiteral("1234,56"));
    QCOMPARE(r1.cell(columnNumber(u"AZ")).type, Type::Date);
    QCOMPARE(r1.cell(columnNumber(u"AZ")).date(), QDate(2024, 3, 15));
    // A date keeps its serial day number as well: 15 March 2024 is 45366.
    QCOMPARE(r1.cell(columnNumber(u"AZ")).number, 45366.0);
    QCOMPARE(r1.cell(columnNumber(u"AZ")).toText(), QStringLiteral("15.03.2024"));
    QCOMPARE(r1.cell(columnNumber(u"BA")).type, Type::Number);
    QCOMPARE(r1.cell(columnNumber(u"BA")).number, 45366.0);
    QCOMPARE(r1.cell(54).type, Type::Empty);
    QVERIFY(rows[1].cells.empty());
    QVERIFY(rows[3].cells.empty());
    QCOMPARE(rows[4].cells.size(), size_t(1));
    QCOMPARE(rows[4].cell(1).text, QStringLiteral("konec"));
}

// Minimal package parts shared by the hand-built .xlsx and the damaged-file cases; the
// content-types list is left empty.
const char* kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)";
const char* kRootRels =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";

// A workbook written by hand: the 1904 date system, a chart sheet before the first worksheet,
// an absolute sheet target, phonetic runs, style records that are not cell formats.
Entries handXlsx(const QByteArray& sheetData)
{
    // The sheet data is spliced inside sheetData of data.xml. The s attribute of a cell indexes
    // cellXfs: 1 is [Red]0.00, 2 the locale-tagged d/m/yyyy, 3 the quoted hour suffix and 4 format
    // 14. The lone cellStyleXfs record must not shift that numbering.
    return {
        {"[Content_Types].xml", kContentTypes},
        {"_rels/.rels", kRootRels},
        {"xl/workbook.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><workbookPr date1904="1"/><sheets>)"
         R"(<sheet name="Graf" sheetId="1" r:id="rId1"/><sheet name="Podatki" sheetId="2" r:id="rId2"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet" Target="chartsheets/sheet1.xml"/>)"
         R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/data.xml"/>)"
         R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
         R"(<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
         R"(</Relationships>)"},
        {"xl/sharedStrings.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
         R"(<si><t>Kovač</t><rPh sb="0" eb="1"><t>KO</t></rPh></si><si><r><t>Dav</t></r><r><t xml:space="preserve">čna </t></r></si></sst>)"},
        {"xl/styles.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts>)"
         R"(<numFmt numFmtId="164" formatCode="[Red]0.00"/><numFmt numFmtId="165" formatCode="[$-424]d/m/yyyy;@"/>)"
         R"(<numFmt numFmtId="166" formatCode="0.00&quot; h&quot;"/></numFmts>)"
         R"(<cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs><cellXfs count="5"><xf numFmtId="0"/>)"
         R"(<xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="166"/><xf numFmtId="14"/></cellXfs></styleSheet>)"},
        {"xl/worksheets/data.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
             + sheetData + "</sheetData></worksheet>"},
    };
}

QByteArray odsContent(const QByteArray& body)
{
    // Wraps whole table elements from the caller in the office, table and text namespaces that the
    // ODS reader's element names use.
    return R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content )"
           R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
           R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
           R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2">)"
           R"(<office:body><office:spreadsheet>)"
           + body + "</office:spreadsheet></office:body></office:document-content>";
}

Entries odsEntries(const QByteArray& content)
{
    // mimetype comes first, because writeZip stores entries in the given order.
    return {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}};
}

} // namespace

// Qt runs each private slot as a test, and each *_data slot feeds rows to the test of the same
// name.
class TestSheets : public QObject {
    Q_OBJECT
private:
    // A single temporary directory serves the whole run; every written file gets its name through
    // path().
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    // REK2_KEEP_SHEET_FIXTURES=1 keeps the written workbooks (the fuzzers' seeds come from them).
    void initTestCase()
    {
        if (qEnvironmentVariableIsSet("REK2_KEEP_SHEET_FIXTURES")) {
            // Turning off auto-removal keeps the directory after the run, and its path is logged
            // so the files can be found.
            m_dir.setAutoRemove(false);
            qInfo("fixtures in %s", qPrintable(m_dir.path()));
        }
    }

    void columnLetters_data()
    {
        // Columns count in bijective base 26, so ZZ is 26·26+26 = 702 and BA is 2·26+1 = 53. Any
        // input that is not upper-case letters only, including the empty string, maps to 0.
        QTest::addColumn<QString>("letters");
        QTest::addColumn<int>("column");
        QTest::newRow("A") << "A" << 1;
        QTest::newRow("Z") << "Z" << 26;
        QTest::newRow("AA") << "AA" << 27;
        QTest::newRow("AZ") << "AZ" << 52;
        QTest::newRow("BA") << "BA" << 53;
        QTest::newRow("ZZ") << "ZZ" << 702;
        QTest::newRow("small letters") << "a" << 0;
        QTest::newRow("with a digit") << "A1" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void columnLetters()
    {
        QFETCH(QString, letters);
        QFETCH(int, column);
        QCOMPARE(columnNumber(letters), column);
        // Only valid columns round-trip through columnLetters, since 0 marks rejected input.
        if (column > 0)
            QCOMPARE(sheets::columnLetters(column), letters);
    }

    // Shared strings (the usual file) and inline strings (the constant-memory writer).
    void xlsxFromWriter_data()
    {
        QTest::addColumn<bool>("constantMemory");
        QTest::newRow("shared strings") << false;
        QTest::newRow("inline strings") << true;
    }
    void xlsxFromWriter()
    {
        QFETCH(bool, constantMemory);
        const QString file = path(constantMemory ? "inline.xlsx" : "shared.xlsx");
        QVERIFY(writeXlsx(file, constantMemory));
        const auto rows = readAll(file);
        checkCommonRows(rows);
        // A failed QCOMPARE inside checkCommonRows returns only from that helper, so stopping here
        // keeps rows[2] from being read out of range.
        if (QTest::currentTestFailed())
            return;
        // Row 3 holds the formats checked only for the writer files: a date-time, a plain integer,
        // a date by format index, a quoted unit, a percent and a formula.
        const Row& r3 = rows[2];
        QCOMPARE(r3.cell(1).type, Type::Date);
        QCOMPARE(r3.cell(1).dateTime(), QDateTime(QDate(2024, 3, 15), QTime(10, 30)));
        // A date with a time of day also prints the seconds.
        QCOMPARE(r3.cell(1).toText(), QStringLiteral("15.03.2024 10:30:00"));
        QCOMPARE(r3.cell(2).type, Type::Number);
        QCOMPARE(r3.cell(2).toText(), QStringLiteral("42"));
        QCOMPARE(r3.cell(3).type, Type::Date);
        QCOMPARE(r3.cell(3).date(), QDate(2024, 3, 15));
        QCOMPARE(r3.cell(4).type, Type::Number); // "d" of "dni" is quoted text
        QCOMPARE(r3.cell(5).type, Type::Number);
        QCOMPARE(r3.cell(5).number, 0.22);
        QCOMPARE(r3.cell(6).number, 21.0); // a formula's stored result
    }

    void xlsxByHand()
    {
        const QString file = path("hand.xlsx");
        // Row 1 is absent and cell references are explicit. The t attribute picks the value kind:
        // s indexes shared strings, b is boolean, e an error, and inlineStr and str carry their
        // own text.
        writeZip(file, handXlsx(R"(<row r="2"><c r="A2" t="s"><v>0</v></c><c r="B2" t="s"><v>1</v></c>)"
                                R"(<c r="C2" s="1"><v>45000</v></c><c r="D2" s="2"><v>0</v></c>)"
                                R"(<c r="E2" s="3"><v>1.5</v></c><c r="F2" s="4"><v>43905</v></c>)"
                                R"(<c r="G2" t="b"><v>1</v></c><c r="H2" t="e"><v>#N/A</v></c>)"
                                R"(<c r="I2" t="inlineStr"><is><r><t>v</t></r><r><t>rstica</t></r></is></c>)"
                                R"(<c r="J2" t="str"><f>A2</f><v>Kovač</v></c><c r="K2" s="2"/></row>)"));
        const auto rows = readAll(file);
        // Two rows come back, because the absent row 1 is reported empty ahead of row 2.
        QCOMPARE(rows.size(), size_t(2));
        QVERIFY(rows[0].cells.empty());
        const Row& r = rows[1];
        QCOMPARE(r.index, 2);
        QCOMPARE(r.cells.size(), size_t(10)); // K2 has a format but no value
        QCOMPARE(r.cell(1).text, QStringLiteral("Kovač")); // without the phonetic run
        // Rich-text runs are joined, and xml:space="preserve" keeps the trailing space.
        QCOMPARE(r.cell(2).text, QStringLiteral("Davčna "));
        QCOMPARE(r.cell(3).type, Type::Number); // [Red] is no date
        QCOMPARE(r.cell(4).type, Type::Date);
        QCOMPARE(r.cell(4).date(), QDate(1904, 1, 1)); // day 0 of the 1904 system
        QCOMPARE(r.cell(5).type, Type::Number); // " h" is quoted text
        // The 1904 system counts from 1 January 1904, so serial 43905 lands that many days after
        // it.
        QCOMPARE(r.cell(6).date(), QDate(1904, 1, 1).addDays(43905));
        QCOMPARE(r.cell(7).type, Type::Number);
        // A boolean reads as the number 1.
        QCOMPARE(r.cell(7).number, 1.0);
        // An error value keeps its literal text.
        QCOMPARE(r.cell(8).text, QStringLiteral("#N/A"));
        QCOMPARE(r.cell(9).text, QStringLiteral("vrstica"));
        QCOMPARE(r.cell(10).text, QStringLiteral("Kovač"));
    }

    void ods()
    {
        const QString file = path("sheet.ods");
        // Row 1 holds text in column 1, one repeated 5 in columns 2–3, 22 blanks (4–25), then
        // column 26 (Z). Three blank rows follow, then row 5, two copies of a row holding 7, and a
        // very large blank repeat that ends the sheet.
        writeZip(file, odsEntries(odsContent(R"(
<table:table table:name="Prvi">
 <table:table-column table:number-columns-repeated="1024"/>
 <table:table-row>
  <table:table-cell office:value-type="string"><text:p>Ime</text:p></table:table-cell>
  <table:table-cell table:number-columns-repeated="2" office:value-type="float" office:value="5"><text:p>5</text:p></table:table-cell>
  <table:table-cell table:number-columns-repeated="22"/>
  <table:table-cell office:value-type="string"><text:p>čšž ČŠŽ</text:p></table:table-cell>
  <table:table-cell table:number-columns-repeated="1000"/>
 </table:table-row>
 <table:table-row table:number-rows-repeated="3"><table:table-cell table:number-columns-repeated="1024"/></table:table-row>
 <table:table-row>
  <table:table-cell office:value-type="date" office:date-value="2024-03-15"><text:p>15.03.24</text:p></table:table-cell>
  <table:table-cell office:value-type="percentage" office:value="0.22"><text:p>22%</text:p></table:table-cell>
  <table:table-cell office:value-type="currency" office:currency="EUR" office:value="1234.56"><text:p>1.234,56 €</text:p></table:table-cell>
  <table:table-cell office:value-type="string"><office:annotation><text:p>opomba</text:p></office:annotation><text:p>a<text:s text:c="2"/>b</text:p><text:p>druga</text:p></table:table-cell>
  <table:covered-table-cell/>
  <table:table-cell office:value-type="date" office:date-value="2024-03-15T10:30:00"><text:p>x</text:p></table:table-cell>
  <table:table-cell office:value-type="boolean" office:boolean-value="true"><text:p>TRUE</text:p></table:table-cell>
  <table:table-cell office:value-type="float" office:value="12345678"><text:p>012345678</text:p></table:table-cell>
 </table:table-row>
 <table:table-row table:number-rows-repeated="2"><table:table-cell office:value-type="float" office:value="7"><text:p>7</text:p></table:table-cell></table:table-row>
 <table:table-row table:number-rows-repeated="1048568"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>
</table:table>
<table:table table:name="Drugi"><table:table-row><table:table-cell office:value-type="string"><text:p>ne</text:p></table:table-cell></table:table-row></table:table>)")));
        const auto rows = readAll(file);
        QCOMPARE(rows.size(), size_t(7)); // the trailing empty repeat adds nothing
        const Row& r1 = rows[0];
        // 1+2+22 columns come before Z, and the trailing 1000 blank columns add no cells.
        QCOMPARE(r1.cells.size(), size_t(26));
        QCOMPARE(r1.cell(1).text, QStringLiteral("Ime"));
        QCOMPARE(r1.cell(2).number, 5.0);
        QCOMPARE(r1.cell(3).number, 5.0);
        QCOMPARE(r1.cell(4).type, Type::Empty);
        QCOMPARE(r1.cell(columnNumber(u"Z")).text, QStringLiteral("čšž ČŠŽ"));
        for (int i = 1; i <= 3; ++i)
            QVERIFY(rows[size_t(i)].cells.empty());
        const Row& r5 = rows[4];
        QCOMPARE(r5.index, 5);
        QCOMPARE(r5.cell(1).type, Type::Date);
        QCOMPARE(r5.cell(1).date(), QDate(2024, 3, 15));
        // An ODS ISO date gets the same serial, 45366, that the xlsx readers produce.
        QCOMPARE(r5.cell(1).number, 45366.0);
        QCOMPARE(r5.cell(2).number, 0.22);
        QCOMPARE(r5.cell(3).type, Type::Number);
        QCOMPARE(r5.cell(3).number, 1234.56);
        // text:s with c="2" expands to two spaces, paragraphs join with a newline, and the
        // annotation's paragraph is left out.
        QCOMPARE(r5.cell(4).text, QStringLiteral("a  b\ndruga"));
        // A covered cell still takes up a column, so the next date sits in column 6.
        QCOMPARE(r5.cell(5).type, Type::Empty);
        QCOMPARE(r5.cell(6).dateTime(), QDateTime(QDate(2024, 3, 15), QTime(10, 30)));
        // A true boolean reads as 1.
        QCOMPARE(r5.cell(7).number, 1.0);
        QCOMPARE(r5.cell(8).number, 12345678.0);
        QCOMPARE(r5.cell(8).toText(), QStringLiteral("012345678")); // as the sheet shows it
        // number-rows-repeated="2" yields two rows, 6 and 7, each with the same cell.
        QCOMPARE(rows[5].index, 6);
        QCOMPARE(rows[5].cell(1).number, 7.0);
        QCOMPARE(rows[6].index, 7);
        QCOMPARE(rows[6].cell(1).number, 7.0);
    }

    // Saved once by an office suite from the workbook that writeXlsx() makes.
    void xls()
    {
        const auto rows = readAll(QStringLiteral(REK2_TEST_DATA "/sheet.xls"));
        checkCommonRows(rows);
        if (QTest::currentTestFailed())
            return;
        // Only row 3 is checked beyond the common rows; its cells match A3 to D3 of writeXlsx.
        QCOMPARE(rows[2].cell(1).dateTime(), QDateTime(QDate(2024, 3, 15), QTime(10, 30)));
        QCOMPARE(rows[2].cell(2).number, 42.0);
        QCOMPARE(rows[2].cell(3).date(), QDate(2024, 3, 15));
        QCOMPARE(rows[2].cell(4).type, Type::Number);
    }

    void csv_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("separator");
        QTest::newRow("UTF-8 with BOM, semicolons") << "utf8bom" << ";";
        QTest::newRow("UTF-8, semicolons") << "utf8" << ";";
        QTest::newRow("Windows-1250, semicolons") << "cp1250" << ";";
        QTest::newRow("UTF-8, commas") << "utf8" << ",";
    }
    void csv()
    {
        QFETCH(QString, encoding);
        QFETCH(QString, separator);
        // Amounts with a decimal comma are quoted when the comma separates fields.
        const QString q = separator == "," ? "\"" : "";
        // | stands for the separator and @ for the optional quote around amounts. The quoted last
        // field of row 2 holds a semicolon, doubled quotes and a CRLF, so six physical lines make
        // five rows.
        QString text = QStringLiteral("Priimek in ime|Znesek|Datum|Opomba\r\n"
                                      "Čebašek Žiga|@1.234,56@|15.03.2024|\"ena; \"\"dva\"\"\r\ntri\"\r\n"
                                      "\r\n"
                                      "-12|@-1234,5@|31.02.2024|12.5\r\n"
                                      "01234567|0|1.3.2024 10:30|x\r\n");
        text.replace(QLatin1Char('|'), separator).replace(QLatin1Char('@'), q);
        QByteArray data;
        // Windows-1250 text is written without a BOM, and hasError confirms that every character
        // had a code.
        if (encoding == "cp1250") {
            QStringEncoder enc("windows-1250");
            data = enc(text);
            QVERIFY(!enc.hasError());
        } else {
            // The BOM variant puts the UTF-8 byte order mark before the text, and the first header
            // must still read without it.
            data = (encoding == "utf8bom" ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8();
        }
        const QString file = path("data.csv");
        writeFile(file, data);
        const auto rows = readAll(file);
        // The blank line is kept as an empty row 3.
        QCOMPARE(rows.size(), size_t(5));
        QCOMPARE(rows[0].cell(1).text, QStringLiteral("Priimek in ime"));
        QCOMPARE(rows[0].cell(4).text, QStringLiteral("Opomba"));
        const Row& r2 = rows[1];
        QCOMPARE(r2.cell(1).text, QStringLiteral("Čebašek Žiga"));
        QCOMPARE(r2.cell(2).type, Type::Number);
        // In 1.234,56 the point groups thousands and the comma marks the decimals.
        QCOMPARE(r2.cell(2).number, 1234.56);
        QCOMPARE(r2.cell(3).type, Type::Date);
        QCOMPARE(r2.cell(3).date(), QDate(2024, 3, 15));
        QCOMPARE(r2.cell(3).toText(), QStringLiteral("15.03.2024"));
        // Inside quotes, doubled quotes collapse to one and the CRLF stays in the value.
        QCOMPARE(r2.cell(4).text, QStringLiteral("ena; \"dva\"\r\ntri"));
        QVERIFY(rows[2].cells.empty());
        const Row& r4 = rows[3];
        QCOMPARE(r4.cell(1).number, -12.0);
        QCOMPARE(r4.cell(2).number, -1234.5);
        QCOMPARE(r4.cell(3).type, Type::Text); // no such day
        QCOMPARE(r4.cell(4).type, Type::Text); // a decimal point is not Slovenian
        const Row& r5 = rows[4];
        QCOMPARE(r5.cell(1).type, Type::Number);
        QCOMPARE(r5.cell(1).toText(), QStringLiteral("01234567")); // the leading zero stays in the text
        QCOMPARE(r5.cell(2).number, 0.0);
        // Day and month without leading zeros, plus h:mm, give a date-time.
        QCOMPARE(r5.cell(3).dateTime(), QDateTime(QDate(2024, 3, 1), QTime(10, 30)));
    }

    // Damaged or hostile files end with an error that names the file, never a crash or a hang.
    void damaged_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("message");

        const QString good = path("good.xlsx");
        QVERIFY(writeXlsx(good, false));
        // The bytes of a valid writer workbook, used as the source for the truncated-zip case.
        const QByteArray goodBytes = fileBytes(good);
        const QString tmp = path("tmp.zip");
        auto zipBytes = [&](const Entries& entries) {
            writeZip(tmp, entries);
            return fileBytes(tmp);
        };
        // Rezips the same workbook with only the first sheet's XML cut to half its length, so the
        // archive is intact but that part is not.
        Entries cut = readZip(good);
        for (auto& [name, data] : cut) {
            if (name == "xl/worksheets/sheet1.xml")
                data.truncate(data.size() / 2);
        }
        QByteArray garbage(8192, '\0');
        // A fixed seed gives the same 8192 bytes on every run.
        QRandomGenerator rng(13);
        for (char& c : garbage)
            c = char(rng.bounded(256));
        // Puts the random bytes after the 8-byte prefix that the row below calls the .xls header.
        const QByteArray compound = QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + garbage;
        // 32 MB of blanks in a sheet compress a thousand times.
        const QByteArray bomb = zipBytes(handXlsx("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + QByteArray(32 << 20, ' ')));
        // Opens a table row and cell but never closes them; the cut.ods row also drops the last 40
        // characters, which fall inside the wrapper's closing tags.
        const QByteArray odsCut = odsContent("<table:table><table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\">");

        // Each row gives a file name with the extension under test, its bytes, and a fragment the
        // error message must contain.
        QTest::newRow("empty .xlsx") << "empty.xlsx" << QByteArray() << "je prazna";
        QTest::newRow("empty .csv") << "empty.csv" << QByteArray() << "je prazna";
        QTest::newRow("empty .xls") << "empty.xls" << QByteArray() << "je prazna";
        // The first half of the bytes of a valid archive.
        QTest::newRow("truncated zip") << "cut.xlsx" << goodBytes.left(goodBytes.size() / 2) << "poškodovana";
        QTest::newRow("sheet cut in half") << "half.xlsx" << zipBytes(cut) << "poškodovana";
        QTest::newRow("zip bomb") << "bomb.xlsx" << bomb << "zip bomba";
        QTest::newRow("garbage with the .xls header") << "garbage.xls" << compound << "poškodovana";
        // Found by fuzzing: the .xls library writes outside a stack buffer on this file.
        QTest::newRow("memory fault in the .xls library")
            << "fault.xls" << fileBytes(QStringLiteral(REK2_TEST_DATA "/freexl-fault.xls")) << "poškodovana";
        // The same random bytes without the header must give a different message than a damaged
        // workbook.
        QTest::newRow("garbage .xls") << "noise.xls" << garbage << "ni delovni zvezek";
        QTest::newRow("zip without a workbook") << "other.xlsx" << zipBytes({{"readme.txt", "x"}}) << "ni delovni zvezek";
        QTest::newRow("xlsx without its workbook part")
            << "noworkbook.xlsx" << zipBytes({{"[Content_Types].xml", kContentTypes}, {"_rels/.rels", kRootRels}})
            << "poškodovana";
        // Index 99 points into a table of only two shared strings.
        QTest::newRow("shared string out of range")
            << "sst.xlsx" << zipBytes(handXlsx(R"(<row r="1"><c r="A1" t="s"><v>99</v></c></row>)")) << "poškodovana";
        // A row number of two million.
        QTest::newRow("row past the sheet")
            << "row.xlsx" << zipBytes(handXlsx(R"(<row r="2000000"><c><v>1</v></c></row>)")) << "poškodovana";
        // Row 3 comes before row 2.
        QTest::newRow("rows out of order")
            << "order.xlsx"
            << zipBytes(handXlsx(R"(<row r="3"><c><v>1</v></c></row><row r="2"><c><v>1</v></c></row>)"))
            << "poškodovana";
        QTest::newRow("ods without content") << "nocontent.ods"
                                             << zipBytes({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}})
                                             << "poškodovana";
        QTest::newRow("ods content cut") << "cut.ods" << zipBytes(odsEntries(odsCut.left(odsCut.size() - 40)))
                                         << "poškodovana";
    }
    void damaged()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, data);
        QFETCH(QString, message);
        const QString file = path(fileName);
        writeFile(file, data);
        // A read that succeeds fails the test. The message must contain both the fragment and the
        // path with native separators, so it names the file that failed.
        try {
            readAll(file);
            QFAIL("no error");
        } catch (const Error& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QDir::toNativeSeparators(file)), qPrintable(e.message()));
        }
    }

    void missingFile()
    {
        try {
            // Nothing is ever written at this path, so opening must fail with the open error.
            readAll(path("nowhere.xlsx"));
            QFAIL("no error");
        } catch (const Error& e) {
            QVERIFY2(e.message().contains("ni mogoče odpreti"), qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestSheets)
#include "tst_sheets.moc"
