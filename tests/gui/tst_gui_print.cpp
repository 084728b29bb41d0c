/*
 * Tests report printing at two levels: the layout engine drawn onto FakeSurface, which has fixed
 * character metrics and records every text with its sheet, and the full path through BeginReport,
 * PrintDataSet and EndReport, which writes real PDF files that pdftotext reads back. makeDataset
 * builds a small table and an open dataset for each test. printToPdf installs a dialog handler on
 * the ReportPrinter singleton so no dialog appears, then calls begin, print and end in that order.
 * The singleton keeps the last handler and refuses a second report while one runs, so later tests
 * inherit earlier settings. The progress and print message windows are tested on their own at the
 * end.
 */
#include "TestDatabases.h"
#include "db/Dataset.h"
#include "db/Session.h"
#include "toolkit/grid/Abort.h"
#include "toolkit/grid/ReportEngine.h"
#include "toolkit/grid/ReportPrinter.h"
#include "toolkit/grid/TfPrintMsg.h"
#include "toolkit/grid/TfProgress.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace rek2;
using namespace rek2::toolkit;

namespace {

// A target with fixed measures: every character 10 pixels wide, every line 20 high.
// It records what is drawn on which sheet.
class FakeSurface : public ReportSurface {
public:
    // One drawText call: the sheet current at that moment, the box and alignment flags passed in,
    // the string, and the font set at the time.
    struct Text {
        int sheet;
        QRect box;
        int flags;
        QString text;
        QFont font;
    };
    // Width and height are the page size in pixels, returned unchanged by pageWidth and
    // pageHeight.
    FakeSurface(int w, int h) : m_w(w), m_h(h) {}
    int pageWidth() const override { return m_w; }
    int pageHeight() const override { return m_h; }
    void setFont(const QFont& f) override { m_font = f; }
    QFont font() const override { return m_font; }
    // Ten pixels per character, so "Ime 24" measures 60; the engine's average character width
    // comes out as 10 from this.
    int textWidth(const QString& t) const override { return 10 * int(t.size()); }
    int textHeight(const QString&) const override { return 20; }
    // Height of text wrapped into width, counted in whole 20 pixel lines; text that fits,
    // including empty text, still takes one line.
    int wrappedHeight(const QString& t, int width) const override
    {
        // At least one character per line, so widths under 10 cannot divide by zero.
        const int perLine = std::max(1, width / 10);
        // Ceiling division: 1000 characters at width 1000 give 100 per line, 10 lines, 200 pixels.
        return 20 * std::max(1, int((t.size() + perLine - 1) / perLine));
    }
    // Keeps only whole characters: width 28 keeps 2, so "Ime 1" becomes "Im".
    QString cutToWidth(const QString& t, int width) const override { return t.left(width / 10); }
    void drawText(const QRect& box, int flags, const QString& t) override { texts.append({sheet, box, flags, t, m_font}); }
    void drawLine(int, int, int, int) override { ++lines; }
    // Returning false lets a test make the target refuse a page break; the sheet counter then
    // stays where it was.
    bool newSheet() override
    {
        if (failNewSheet)
            return false;
        // Sheets count from 0, so after two breaks sheet is 2 and three pages exist.
        ++sheet;
        return true;
    }

    // The texts of one sheet in drawing order, which the tests rely on to check what follows what.
    QList<Text> textsOn(int s) const
    {
        QList<Text> r;
        for (const Text& t : texts)
            if (t.sheet == s)
                r << t;
        return r;
    }
    QStringList stringsOn(int s) const
    {
        QStringList r;
        for (const Text& t : textsOn(s))
            r << t.text;
        return r;
    }

    // Every text drawn, over all sheets, in order.
    QList<Text> texts;
    int sheet = 0;
    // Number of drawLine calls; only counted.
    int lines = 0;
    bool failNewSheet = false;

private:
    int m_w, m_h;
    QFont m_font;
};

// Columns as name, header label, width in characters and alignment; the label "Naziv" is what
// appears in the column header.
QVector<ReportColumn> fakeColumns()
{
    return {{"#", "#", 4, Qt::AlignRight}, {"NAZIV", "Naziv", 20, Qt::AlignLeft}};
}

QString fakeText(int row, int column)
{
    // Column 1 gives "Ime n" with n counted from 1; column 0 gives "x", which the "#" column must
    // never print, since it shows the record number instead.
    return column == 1 ? QStringLiteral("Ime %1").arg(row + 1) : QStringLiteral("x");
}

// The lines of each page of a PDF as pdftotext lays them out.
QStringList pdfPages(const QString& file)
{
    QProcess p;
    // "-layout" keeps columns in place on each line and "-" sends the text to standard output
    // instead of a file.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    // Waits without a time limit; if the tool fails, the empty list makes every page count check
    // fail.
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return {};
    // pdftotext separates pages with a form feed.
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(u'\f');
    // The last page is followed by a form feed too, leaving an empty piece that is not a page.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// The page's lines without the page header (its time may differ between two prints).
QStringList bodyLines(const QString& page)
{
    QStringList out;
    for (const QString& l : page.split(u'\n'))
        if (!l.contains(QStringLiteral(", Stran ")) && !l.trimmed().isEmpty())
            out << l.trimmed();
    return out;
}

// Record number and name of every record row of a page ("  12Prejemnik 12   1.234,56").
QList<QPair<int, int>> recordRows(const QString& page)
{
    // pdftotext may run the number into the name, hence \s*; group 1 is the record number and
    // group 2 the n of "Prejemnik n".
    static const QRegularExpression row(QStringLiteral("^\\s*(\\d+)\\s*Prejemnik (\\d+)\\b"));
    QList<QPair<int, int>> out;
    for (const QString& l : page.split(u'\n')) {
        const auto m = row.match(l);
        if (m.hasMatch())
            out.append({m.captured(1).toInt(), m.captured(2).toInt()});
    }
    return out;
}

// Members are destroyed in reverse order, so the dataset goes before the session it was built on.
struct PrintFixture {
    std::unique_ptr<db::Session> session;
    std::unique_ptr<db::Dataset> dataset;
};

// A dataset of n recipients; the field "#" holds 999 in every row, which is never printed.
PrintFixture makeDataset(const QString& backend, int n)
{
    PrintFixture f;
    f.session = testdb::open(backend, false, false);
    QSqlQuery ddl(f.session->database());
    if (!ddl.exec(QStringLiteral("CREATE TABLE PRINT_T (ID INTEGER, NAZIV VARCHAR(60), ZNESEK DOUBLE PRECISION)")))
        qFatal("%s", qPrintable(ddl.lastError().text()));
    // All inserts go in one transaction, committed once at the end.
    db::Transaction unit(*f.session);
    for (int i = 1; i <= n; ++i)
        f.session->execute(QStringLiteral("INSERT INTO PRINT_T (ID, NAZIV, ZNESEK) VALUES (:ID, :NAZIV, :ZNESEK)"),
                           {{QStringLiteral("ID"), i},
                            {QStringLiteral("NAZIV"), QStringLiteral("Prejemnik %1").arg(i)},
                            {QStringLiteral("ZNESEK"), 1000.0 * i + 0.5}});
    unit.commit();
    f.dataset = std::make_unique<db::Dataset>(*f.session, QStringLiteral("odsPrint"));
    // Every row returns 999 in "#"; ID is selected last and is not declared below.
    f.dataset->setSql(QStringLiteral("select 999 \"#\", NAZIV, ZNESEK, ID from PRINT_T order by ID"));
    f.dataset->declareField({QStringLiteral("#"), QStringLiteral("#"), 5, {}, true, false, db::FieldKind::Number});
    f.dataset->declareField({QStringLiteral("NAZIV"), QStringLiteral("Naziv prejemnika"), 20, {}, true, false,
                             db::FieldKind::Text});
    f.dataset->declareField({QStringLiteral("ZNESEK"), QStringLiteral("Znesek"), 14, QStringLiteral("#,##0.00"),
                             true, false, db::FieldKind::Number});
    f.dataset->open();
    return f;
}

// Nine points unless a test asks for another size.
QFont reportFont(int points = 9)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSize(points);
    return f;
}

struct Target {
    QString file;
    int from = 0, to = 0;               // 0: whole document
    QPageSize pageSize = QPageSize(QPageSize::A4);
};

// Prints the dataset into a PDF without the interactive dialog.
bool printToPdf(db::Dataset& ds, const Target& t, const QString& title, const QFont& font = reportFont())
{
    // The handler stands in for the printer dialog: it fills in the QPrinter and returns true to
    // go on.
    ReportPrinter& rp = ReportPrinter::instance();
    // Captures the target by value, since the singleton keeps the handler after this function
    // returns.
    rp.setDialogHandler([t](QPrinter& p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(t.file);
        p.setPageSize(t.pageSize);
        // A page range is set only when one was asked for; otherwise the whole document prints.
        if (t.from > 0) {
            p.setPrintRange(QPrinter::PageRange);
            p.setFromTo(t.from, t.to);
        }
        return true;
    });
    if (!BeginReport(title, font))
        return false;
    // EndReport runs even when printing failed, so the report is always closed; the result is true
    // only if both succeeded.
    const bool ok = PrintDataSet(title, ds);
    return EndReport() && ok;
}

// Screenshots are written only when REK2_SCREENSHOTS names a folder.
QString shotDir()
{
    return qEnvironmentVariable("REK2_SCREENSHOTS");
}

// pdftotext drops the narrow spaces of "> > >".
bool isMark(const QString& line)
{
    QString t = line;
    // Removing spaces makes the check independent of how pdftotext spaces the mark.
    t.remove(u' ');
    return t == QStringLiteral(">>>");
}

} // namespace

class TestGuiPrint : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QApplication::setApplicationName(QStringLiteral("rek2"));
        // Every PDF test reads its output through pdftotext, so without it the whole run stops
        // here.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
                 "pdftotext (poppler-utils) is needed");
    }

    // --- Layout, without painting -------------------------------------------------------

    void layoutBreaksPagesAndMarksThem()
    {
        FakeSurface s(1000, 1000);
        ReportEngine e;
        // Prints pages 1 to 999, which covers the whole document here.
        e.begin(&s, QStringLiteral("Naslov"), QFont(), 1, 999);
        // Follows from FakeSurface's ten pixels per character.
        QCOMPARE(e.averageCharWidth(), 10);
        QVERIFY(e.printRows(QString(), fakeColumns(), 50, fakeText));
        e.end();

        // Page 1: header at 50, title, column header (y 100..126), rows of 27 pixels from 127
        // while they end above 1000 - 200: 24 rows. Page 2 has the left mark before its rows.
        QCOMPARE(s.sheet, 2);
        // Sheets 0, 1 and 2 hold pages 1, 2 and 3; at 24 rows a page, 50 rows leave only Ime 49
        // and Ime 50 for page 3.
        const QStringList p1 = s.stringsOn(0), p2 = s.stringsOn(1), p3 = s.stringsOn(2);
        QVERIFY(p1.first().endsWith(QStringLiteral(", Stran 1")));
        QVERIFY(p1.contains(QStringLiteral("Ime 24")) && !p1.contains(QStringLiteral("Ime 25")));
        QVERIFY(p2.first().endsWith(QStringLiteral(", Stran 2")));
        QVERIFY(p2.contains(QStringLiteral("Ime 25")) && p2.contains(QStringLiteral("Ime 48")));
        QVERIFY(p3.contains(QStringLiteral("Ime 50")));
        // "#" prints the record number, never the field's own text.
        QVERIFY(p1.contains(QStringLiteral("1")) && p2.contains(QStringLiteral("25")));
        QVERIFY(!p1.contains(QStringLiteral("x")));
        // The right mark closes page 1 at the right margin; page 2 opens with the left mark
        // right after its column header.
        const auto marksOf = [&](int sheet) {
            QList<FakeSurface::Text> r;
            for (const auto& t : s.textsOn(sheet))
                if (t.text == ReportEngine::continuationMark())
                    r << t;
            return r;
        };
        QCOMPARE(marksOf(0).size(), 1);
        // QRect::right() is left + width − 1, hence the + 1 to reach the margin line.
        QCOMPARE(marksOf(0).first().box.right() + 1, 1000 - ReportLayout::rightMargin);
        QVERIFY(marksOf(0).first().flags & Qt::AlignRight);
        QCOMPARE(marksOf(1).size(), 2); // left at the top, right at the bottom
        QCOMPARE(marksOf(1).first().box.left(), ReportLayout::leftMargin);
        // The mark is drawn right after the column header text, which the drawing order in
        // stringsOn shows.
        const int naziv2 = int(p2.indexOf(QStringLiteral("Naziv")));
        QCOMPARE(p2.at(naziv2 + 1), ReportEngine::continuationMark());
        QCOMPARE(marksOf(2).size(), 1);
    }

    void layoutFontsAndCutCells()
    {
        FakeSurface s(1000, 1000);
        ReportEngine e;
        QFont base(QStringLiteral("DejaVu Sans"), 8);
        base.setBold(true); // the grid's font
        e.begin(&s, QStringLiteral("Naslov"), base);
        const QVector<ReportColumn> cols{{"#", "#", 4, Qt::AlignRight}, {"NAZIV", "Naziv", 3, Qt::AlignLeft}};
        QVERIFY(e.printRows(QString(), cols, 1, fakeText));
        // First text equal to t; a string starting with a comma matches a text ending with it,
        // because the page header carries a time before ", Stran 1". Returns an empty Text when
        // nothing matches.
        const auto find = [&](const QString& t) {
            for (const auto& x : s.texts)
                if (x.text == t || (t.startsWith(u',') && x.text.endsWith(t)))
                    return x;
            return FakeSurface::Text{};
        };
        // Page header italic, title bold at one and a half times the size, column header
        // italic, records bold: each style on its own, not added to the base's.
        const QFont head = find(QStringLiteral(", Stran 1")).font;
        QVERIFY(head.italic() && !head.bold());
        QCOMPARE(head.pointSize(), 8);
        const QFont title = find(QStringLiteral("Naslov")).font;
        QVERIFY(title.bold() && !title.italic());
        // One and a half times the base's 8 points.
        QCOMPARE(title.pointSize(), 12);
        const QFont label = find(QStringLiteral("Naziv")).font;
        QVERIFY(label.italic() && !label.bold());
        // "Ime 1" in a column of 3 characters (30 pixels, a pixel kept free on either side)
        // is cut, not spilled over.
        QCOMPARE(e.cellInset(), 1);
        const FakeSurface::Text cell = find(QStringLiteral("Im"));
        QCOMPARE(cell.text, QStringLiteral("Im"));
        QVERIFY(cell.font.bold() && !cell.font.italic());
        QCOMPARE(cell.box.width(), 28);
        // The "#" column of 4 characters gives 40 − 2 = 38.
        QCOMPARE(find(QStringLiteral("1")).box.width(), 38);
        e.end();
        // After end the engine is inactive but still reports the page it reached.
        QVERIFY(!e.isActive());
        QCOMPARE(e.page(), 1);
    }

    // Columns wider than the page: each page width holds the columns that fit whole, the
    // later ones begin with the first column again, and every page of every width says
    // under its title which columns it holds, the first page too.
    void pageWidthsHoldWholeColumnsAndNameThem()
    {
        // The page is 500 pixels wide and the columns 50, 100, 100, 300, 50 and 50 pixels.
        FakeSurface s(500, 1000);
        ReportEngine e;
        e.begin(&s, QStringLiteral("Naslov"), QFont(), 1, 999);
        const QVector<ReportColumn> cols{{"A", "A", 5}, {"B", "B", 10}, {"C", "C", 10},
                                         {"D", "D", 30}, {"E", "E", 5},  {"F", "F", 5}};
        // 50 + 100 + 100 = 250, and adding D's 300 would pass the page; the second width repeats
        // column 0, and 50 + 300 + 50 + 50 = 450 fits.
        QCOMPARE(e.pageWidths(cols), (QVector<QVector<int>>{{0, 1, 2}, {0, 3, 4, 5}}));
        // A list whose record id is not its first column repeats the id, once per page width.
        QVector<ReportColumn> withId = cols;
        // With the id column ID_REK2_ZBIR at index 4, the second width starts with it instead of
        // column 0.
        withId[4] = {"ID_REK2_ZBIR", "ID zbirne", 5};
        QCOMPARE(e.pageWidths(withId), (QVector<QVector<int>>{{0, 1, 2}, {4, 3, 5}}));
        // Column indexes print one based in the order given; in the notes below, a run of
        // neighbouring columns prints as a range such as 1–3.
        QCOMPARE(ReportEngine::widthNote({4, 3, 5}, 1, 2, 6, 4), QStringLiteral("stolpci 5, 4, 6 od 6, širina 2 od 2"));
        QVERIFY(e.printRows(QString(), cols, 40, [](int row, int column) {
            // Each cell is the column's letter in lower case plus the record number, so "d1" is
            // column D of record 1.
            return QStringLiteral("%1%2").arg(QChar(u'a' + column)).arg(row + 1);
        }));
        e.end();
        const QString first = QStringLiteral("stolpci 1–3 od 6, širina 1 od 2");
        const QString second = QStringLiteral("stolpci 1, 4–6 od 6, širina 2 od 2");
        QVERIFY(s.sheet >= 3);
        bool secondSeen = false;
        for (int sheet = 0; sheet <= s.sheet; ++sheet) {
            const QStringList texts = s.stringsOn(sheet);
            // A sheet holding "d1" or the header "D" belongs to the second page width.
            const bool d = texts.contains(QStringLiteral("d1")) || texts.contains(QStringLiteral("D"));
            secondSeen = secondSeen || d;
            // Exactly one note per sheet, the one of its own width.
            QCOMPARE(texts.count(d ? second : first), 1);
            QVERIFY(!texts.contains(d ? first : second));
            // The note stands between the title and the column titles.
            QVERIFY(texts.indexOf(d ? second : first) < texts.indexOf(QStringLiteral("A")));
            for (const FakeSurface::Text& t : s.textsOn(sheet))
                QVERIFY2(t.box.right() < 500 - ReportLayout::rightMargin || (t.flags & Qt::TextDontClip), qPrintable(t.text));
        }
        QVERIFY(secondSeen);
        QCOMPARE(s.stringsOn(0).first().endsWith(QStringLiteral(", Stran 1")), true);
    }

    void layoutPageRangeDrawsOnlyItsPages()
    {
        FakeSurface s(1000, 1000);
        ReportEngine e;
        // Only page 2 is output.
        e.begin(&s, QStringLiteral("Naslov"), QFont(), 2, 2);
        QVERIFY(e.printRows(QString(), fakeColumns(), 100, fakeText));
        // Page 1 laid out without output, page 2 on the first sheet, nothing after it.
        QCOMPARE(s.sheet, 0);
        QCOMPARE(e.sheets(), 1);
        const QStringList p = s.stringsOn(0);
        QVERIFY(!p.join(u'|').contains(QStringLiteral("Stran 1")));
        QVERIFY(p.first().endsWith(QStringLiteral(", Stran 2")));
        // Page 2 holds rows 25 to 48, the same split as in the full layout.
        QVERIFY(p.contains(QStringLiteral("Ime 25")) && p.contains(QStringLiteral("Ime 48")));
        QVERIFY(!p.contains(QStringLiteral("Ime 24")) && !p.contains(QStringLiteral("Ime 49")));
        e.end();
    }

    void layoutRowThatNeverFitsIsCutAndTheLoopEnds_data()
    {
        QTest::addColumn<int>("pageHeight");
        QTest::addColumn<int>("titleLength");
        QTest::addColumn<int>("expectedPages");
        // 300 high: header and title end at 100, the usable part ends at 100.
        QTest::newRow("page barely taller than its margins") << 300 << 6 << 5;
        // A title of 1000 characters wraps on 10 lines per page of 1000.
        QTest::newRow("title filling the page") << 400 << 1000 << 5;
        // Here the page height is smaller than its margins alone.
        QTest::newRow("page shorter than its margins") << 100 << 6 << 5;
    }
    void layoutRowThatNeverFitsIsCutAndTheLoopEnds()
    {
        QFETCH(int, pageHeight);
        QFETCH(int, titleLength);
        QFETCH(int, expectedPages);
        FakeSurface s(1000, pageHeight);
        ReportEngine e;
        e.begin(&s, QString(titleLength, u'a'), QFont(), 1, 999);
        int attempts = 0;
        // The callback stops the loop after 1000 attempts, so a row that keeps being retried fails
        // the test instead of hanging it.
        QVERIFY(e.printRows(QString(), fakeColumns(), 5, fakeText, [&](int) { return ++attempts < 1000; }));
        // Each of the 5 rows ends up alone on its own page.
        QCOMPARE(e.page(), expectedPages);
        // Row i is on sheet i − 1, so no row was lost while being cut.
        for (int i = 1; i <= 5; ++i)
            QVERIFY(s.stringsOn(i - 1).contains(QStringLiteral("Ime %1").arg(i)));
    }

    void layoutStopsWhenTheTargetFailsOrCancelIsPressed()
    {
        FakeSurface s(1000, 1000);
        // The first page break is refused, so printRows must report failure.
        s.failNewSheet = true;
        ReportEngine e;
        e.begin(&s, QStringLiteral("T"), QFont());
        QVERIFY(!e.printRows(QString(), fakeColumns(), 100, fakeText));

        FakeSurface s2(1000, 1000);
        ReportEngine e2;
        e2.begin(&s2, QStringLiteral("T"), QFont());
        int calls = 0;
        // Record numbers start at 1, so the third call gets 3 and returns false.
        QVERIFY(!e2.printRows(QString(), fakeColumns(), 100, fakeText, [&](int recNo) {
            ++calls;
            return recNo < 3;
        }));
        // No further call comes after the callback has returned false.
        QCOMPARE(calls, 3);
    }

    void columnWidthIsCutAtTheRightMargin()
    {
        FakeSurface s(1000, 1000);
        ReportEngine e;
        e.begin(&s, QStringLiteral("T"), QFont());
        // 20 characters at 10 pixels from x 20 fit whole: 200 pixels.
        QCOMPARE(e.columnWidth({"A", "A", 20}, 20), 200);
        // 95 characters from x 20 would end at 970 + ...: cut to end one pixel left of 980.
        QCOMPARE(e.columnWidth({"A", "A", 200}, 20), 1000 - 20 - 20 - 1);
        // From x 979 nothing is left before the margin, so the width is 0.
        QCOMPARE(e.columnWidth({"A", "A", 200}, 979), 0);
    }

    // --- The real thing: PDF files read back -------------------------------------------

    void everyPageHasItsHeader()
    {
        QTemporaryDir dir;
        auto f = makeDataset(QStringLiteral("sqlite"), 150);
        const QString file = dir.filePath(QStringLiteral("all.pdf"));
        QVERIFY(printToPdf(*f.dataset, {file}, QStringLiteral("Seznam prejemnikov")));
        const QStringList pages = pdfPages(file);
        QVERIFY2(pages.size() >= 3, qPrintable(QString::number(pages.size())));
        // Matches the page header's date and time ending in ", Stran n" at the end of a line,
        // capturing n.
        static const QRegularExpression head(
            QStringLiteral("\\b\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d, Stran (\\d+)\\s*$"),
            QRegularExpression::MultilineOption);
        // The record number expected next, carried from page to page.
        int next = 1;
        for (int i = 0; i < pages.size(); ++i) {
            const auto m = head.match(pages[i]);
            QVERIFY2(m.hasMatch(), qPrintable(pages[i].left(300)));
            QCOMPARE(m.captured(1).toInt(), i + 1);
            QVERIFY(pages[i].contains(QStringLiteral("Seznam prejemnikov")));
            QVERIFY(pages[i].contains(QStringLiteral("Naziv"))); // "prejemnika" may wrap
            // Records continue from page to page, each with its own number.
            for (const auto& [recNo, name] : recordRows(pages[i])) {
                QCOMPARE(recNo, next);
                QCOMPARE(name, next);
                ++next;
            }
        }
        // 151 means all 150 records printed, each once and in order.
        QCOMPARE(next, 151);
        // The amount is shown as in the grid, standing right.
        QVERIFY(pages[0].contains(QStringLiteral("1.000,50")));
    }

    // One row per database backend.
    void recordNumberReplacesTheHashField_data() { testdb::addBackendRows(); }
    void recordNumberReplacesTheHashField()
    {
        QFETCH(QString, backend);
        // Skips backends that are not available.
        if (!testdb::requireBackend(backend))
            return;
        QTemporaryDir dir;
        auto f = makeDataset(backend, 3);
        const QString file = dir.filePath(QStringLiteral("hash.pdf"));
        QVERIFY(printToPdf(*f.dataset, {file}, QStringLiteral("Oznaka")));
        const QStringList pages = pdfPages(file);
        QCOMPARE(pages.size(), 1);
        const QList<QPair<int, int>> expected{{1, 1}, {2, 2}, {3, 3}};
        QCOMPARE(recordRows(pages[0]), expected);
        // The field value 999 appears nowhere on the page.
        QVERIFY(!pages[0].contains(QStringLiteral("999")));
    }

    void pageRangeThreeToFourGivesTwoSheets()
    {
        QTemporaryDir dir;
        auto f = makeDataset(QStringLiteral("sqlite"), 300);
        const QString all = dir.filePath(QStringLiteral("all.pdf"));
        const QString part = dir.filePath(QStringLiteral("part.pdf"));
        QVERIFY(printToPdf(*f.dataset, {all}, QStringLiteral("Obseg")));
        // The same dataset printed again, this time only pages 3 to 4.
        QVERIFY(printToPdf(*f.dataset, {part, 3, 4}, QStringLiteral("Obseg")));
        const QStringList whole = pdfPages(all), range = pdfPages(part);
        QVERIFY(whole.size() >= 5);
        QCOMPARE(range.size(), 2);
        QVERIFY(range[0].contains(QStringLiteral(", Stran 3")));
        QVERIFY(range[1].contains(QStringLiteral(", Stran 4")));
        // The sheets are the pages 3 and 4 of the whole layout.
        QCOMPARE(bodyLines(range[0]), bodyLines(whole[2]));
        QCOMPARE(bodyLines(range[1]), bodyLines(whole[3]));
    }

    void breakIsMarkedAtBothEnds()
    {
        QTemporaryDir dir;
        auto f = makeDataset(QStringLiteral("sqlite"), 120);
        const QString file = dir.filePath(QStringLiteral("break.pdf"));
        QVERIFY(printToPdf(*f.dataset, {file}, QStringLiteral("Prelom")));
        const QStringList pages = pdfPages(file);
        QVERIFY(pages.size() >= 2);
        // Page 1 ends with the mark at the right; page 2 has it at the left, between the
        // column header and its first record.
        QStringList p1 = pages[0].split(u'\n');
        // Blank lines are dropped so that last() is the page's last printed line.
        p1.removeIf([](const QString& l) { return l.trimmed().isEmpty(); });
        QVERIFY2(isMark(p1.last()), qPrintable(p1.last()));
        // Past column 40 means the mark stands at the right.
        QVERIFY2(p1.last().indexOf(u'>') > 40, qPrintable(p1.last()));
        const QStringList p2 = pages[1].split(u'\n');
        // Line indexes of the column header, the mark and the first record on page 2; -1 means not
        // found.
        int header = -1, mark = -1, first = -1;
        for (int i = 0; i < p2.size(); ++i) {
            if (header < 0 && p2[i].contains(QStringLiteral("Naziv")))
                header = i;
            else if (mark < 0 && isMark(p2[i]))
                mark = i;
            else if (first < 0 && !recordRows(p2[i]).isEmpty())
                first = i;
        }
        QVERIFY(header >= 0 && header < mark && mark < first);
        // Within the first 5 columns means the mark stands at the left.
        QVERIFY2(p2[mark].indexOf(u'>') < 5, qPrintable(p2[mark]));
        // Page 2 starts with the record right after page 1's last one.
        QCOMPARE(recordRows(p2[first]).first().first, recordRows(pages[0]).last().first + 1);
    }

    void longTitleWrapsAndPushesTheHeaderDown()
    {
        QTemporaryDir dir;
        auto f = makeDataset(QStringLiteral("sqlite"), 5);
        const QString shortFile = dir.filePath(QStringLiteral("short.pdf"));
        const QString longFile = dir.filePath(QStringLiteral("long.pdf"));
        QStringList words;
        for (int i = 1; i <= 60; ++i)
            words << QStringLiteral("beseda%1").arg(i);
        QVERIFY(printToPdf(*f.dataset, {shortFile}, QStringLiteral("Kratek naslov")));
        QVERIFY(printToPdf(*f.dataset, {longFile}, words.join(u' ')));
        // Index of the line holding the column label "Naziv", or -1.
        const auto headerLine = [](const QString& page) {
            const QStringList lines = page.split(u'\n');
            for (int i = 0; i < lines.size(); ++i)
                if (lines[i].contains(QStringLiteral("Naziv"))) // the title's first line, "prejemnika" wraps
                    return i;
            return -1;
        };
        const QString shortPage = pdfPages(shortFile).value(0), longPage = pdfPages(longFile).value(0);
        QVERIFY(headerLine(shortPage) > 0);
        // The long title must push the column header at least three lines further down.
        QVERIFY2(headerLine(longPage) >= headerLine(shortPage) + 3,
                 qPrintable(QStringLiteral("%1 %2").arg(headerLine(longPage)).arg(headerLine(shortPage))));
        // Every word is there, and the title takes several lines.
        for (const QString& w : words)
            QVERIFY2(longPage.contains(w), qPrintable(w));
        const QStringList lines = longPage.split(u'\n');
        QVERIFY(!lines.filter(QStringLiteral("beseda1 ")).isEmpty());
        // The first and the last word on different lines show that the title wrapped.
        QVERIFY(lines.filter(QStringLiteral("beseda1 ")).first() != lines.filter(QStringLiteral("beseda60")).first());
    }

    void rowTallerThanThePageEnds_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("titleWords");
        QTest::addColumn<QSizeF>("pageMm");
        QTest::addColumn<bool>("headerReadable");
        // 130 points are about 630 device pixels a line: more than the whole page.
        QTest::newRow("row taller than the page") << 130 << 1 << QSizeF(200, 50) << false;
        QTest::newRow("header and title filling the page") << 30 << 3 << QSizeF(80, 50) << true;
        QTest::newRow("long title filling the page") << 14 << 120 << QSizeF(80, 50) << true;
    }
    void rowTallerThanThePageEnds()
    {
        QFETCH(int, points);
        QFETCH(int, titleWords);
        QFETCH(QSizeF, pageMm);
        QFETCH(bool, headerReadable);
        QTemporaryDir dir;
        auto f = makeDataset(QStringLiteral("sqlite"), 4);
        const QString file = dir.filePath(QStringLiteral("tall.pdf"));
        QStringList words;
        for (int i = 0; i < titleWords; ++i)
            words << QStringLiteral("Naslov");
        // Only the file is given, so the default page range is kept; the page size is then
        // replaced by a small custom one.
        Target t{file};
        t.pageSize = QPageSize(pageMm, QPageSize::Millimeter, QStringLiteral("small"));
        QVERIFY(printToPdf(*f.dataset, t, words.join(u' '), reportFont(points)));
        const QStringList pages = pdfPages(file);
        // One record per page: cut to the page, never tried again on a new page for ever;
        // the columns too wide for so narrow a page continue on further page widths, each
        // with its four pages.
        QVERIFY2(pages.size() >= 4 && pages.size() % 4 == 0 && pages.size() <= 4 * 4, qPrintable(QString::number(pages.size())));
        // Header text is checked only where the data row says it can be read.
        if (headerReadable)
            for (int i = 0; i < pages.size(); ++i)
                QVERIFY2(pages[i].contains(QStringLiteral("Stran %1").arg(i + 1)), qPrintable(pages[i].left(200)));
    }

    void cancelAbortsAndLeavesNoFile()
    {
        QTemporaryDir dir;
        auto f = makeDataset(QStringLiteral("sqlite"), 200);
        // A current record away from the start, to check that it is restored after the cancel.
        f.dataset->setRecNo(7);
        const QString file = dir.filePath(QStringLiteral("cancel.pdf"));
        ReportPrinter& rp = ReportPrinter::instance();
        // Writes a PDF on the default page size, without a page range.
        rp.setDialogHandler([file](QPrinter& p) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(file);
            return true;
        });
        QVERIFY(BeginReport(QStringLiteral("Preklic"), reportFont()));
        TfPrintMsg* msg = rp.printMsg();
        QVERIFY(msg);
        QCOMPARE(msg->windowTitle(), QStringLiteral("Print"));
        // The click arrives while the print loop lets the window events run.
        QTimer::singleShot(0, msg, [msg] {
            QVERIFY(msg->isVisible());
            QTest::mouseClick(msg->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
        });
        // Pressing Cancel makes PrintDataSet return false.
        QVERIFY(!PrintDataSet(QStringLiteral("Preklic"), *f.dataset));
        QVERIFY(!rp.isActive());
        // The cancelled print leaves no output file behind.
        QVERIFY(!QFile::exists(file));
        // The report already ended with the cancel, so EndReport has nothing to end.
        QVERIFY(!EndReport());
        // The current record, the dataset's controls, the message window and the cursor are all as
        // they were before the print.
        QCOMPARE(f.dataset->recNo(), 7);
        QVERIFY(!f.dataset->controlsDisabled());
        QVERIFY(!rp.printMsg() || !rp.printMsg()->isVisible());
        QVERIFY(!QApplication::overrideCursor());
    }

    void currentRecordAndControlsAreRestored()
    {
        QTemporaryDir dir;
        auto f = makeDataset(QStringLiteral("sqlite"), 60);
        f.dataset->setRecNo(42);
        QVERIFY(printToPdf(*f.dataset, {dir.filePath(QStringLiteral("r.pdf"))}, QStringLiteral("T")));
        QCOMPARE(f.dataset->recNo(), 42);
        QVERIFY(!f.dataset->controlsDisabled());
        // A second report may start once the first has ended; none while one runs.
        ReportPrinter& rp = ReportPrinter::instance();
        // Uses the handler printToPdf left in place, which targets r.pdf.
        QVERIFY(BeginReport(QStringLiteral("A"), reportFont()));
        // Refused while report A is still active.
        QVERIFY(!BeginReport(QStringLiteral("B"), reportFont()));
        QVERIFY(EndReport());
        QVERIFY(!rp.isActive());
    }

    void cancelledDialogStartsNothing()
    {
        ReportPrinter& rp = ReportPrinter::instance();
        // A handler returning false acts as a dialog closed without printing.
        rp.setDialogHandler([](QPrinter&) { return false; });
        QVERIFY(!BeginReport(QStringLiteral("T"), reportFont()));
        QVERIFY(!rp.isActive());
        auto f = makeDataset(QStringLiteral("sqlite"), 2);
        // Without a started report, printing the dataset fails.
        QVERIFY(!PrintDataSet(QStringLiteral("T"), *f.dataset));
    }

    void previewShowsThePages()
    {
        auto f = makeDataset(QStringLiteral("sqlite"), 150);
        int previewPages = 0;
        // Looks at the preview once it is shown and no longer painting the report.
        std::function<void()> look = [&] {
            auto* dlg = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible() || ReportPrinter::instance().isActive()) {
                QTimer::singleShot(0, look);
                return;
            }
            auto* w = dlg->findChild<QPrintPreviewWidget*>();
            QVERIFY(w);
            previewPages = w->pageCount();
            if (!shotDir().isEmpty())
                dlg->grab().save(QDir(shotDir()).filePath(QStringLiteral("preview.png")));
            dlg->reject();
        };
        QTimer::singleShot(0, look);
        // Rejecting the preview makes previewAndPrint return false.
        QVERIFY(!ReportPrinter::instance().previewAndPrint(nullptr, QStringLiteral("Predogled"), reportFont(),
                                                           *f.dataset));
        // 150 records fill at least three pages.
        QVERIFY(previewPages >= 3);
        QVERIFY(!ReportPrinter::instance().isActive());
        QVERIFY(!f.dataset->controlsDisabled());
    }

    void printingFromThePreviewWritesTheFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("preview.pdf"));
        auto f = makeDataset(QStringLiteral("sqlite"), 100);
        // Same waiting as in previewShowsThePages, then prints page 2 from the preview and accepts
        // it.
        std::function<void()> print = [&] {
            auto* dlg = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible() || ReportPrinter::instance().isActive()) {
                QTimer::singleShot(0, print);
                return;
            }
            // What the print dialog leaves behind when the user picks a file and pages 2 to 2.
            dlg->printer()->setOutputFormat(QPrinter::PdfFormat);
            dlg->printer()->setOutputFileName(file);
            dlg->printer()->setPrintRange(QPrinter::PageRange);
            dlg->printer()->setFromTo(2, 2);
            // The preview prints through its own printer, with the settings made above.
            dlg->findChild<QPrintPreviewWidget*>()->print();
            dlg->accept();
        };
        QTimer::singleShot(0, print);
        // Accepting the preview after printing makes previewAndPrint return true.
        QVERIFY(ReportPrinter::instance().previewAndPrint(nullptr, QStringLiteral("Iz predogleda"), reportFont(),
                                                          *f.dataset));
        const QStringList pages = pdfPages(file);
        // Only page 2 was requested, so the file holds one page, and its header says so.
        QCOMPARE(pages.size(), 1);
        QVERIFY(pages[0].contains(QStringLiteral(", Stran 2")));
    }

    // --- The progress window ------------------------------------------------------------

    void progressCountsAndCancelAborts()
    {
        TfProgress* p = TfProgress::instance();
        // instance() always returns the same window.
        QCOMPARE(TfProgress::instance(), p);
        // Start takes the title and the number of steps; the counter shows done/total.
        p->Start(QStringLiteral("Copy to clipboard"), 3);
        QVERIFY(p->isVisible());
        QCOMPARE(p->findChild<QLabel*>(QStringLiteral("lblTitle"))->text(), QStringLiteral("Copy to clipboard"));
        p->Step();
        p->Step();
        // Two steps of three shown as "2/3", with the bar at 2.
        QCOMPARE(p->findChild<QLabel*>(QStringLiteral("lblCounter"))->text(), QStringLiteral("2/3"));
        QCOMPARE(p->findChild<QProgressBar*>(QStringLiteral("pbProgress"))->value(), 2);
        if (!shotDir().isEmpty())
            p->grab().save(QDir(shotDir()).filePath(QStringLiteral("progress.png")));
        QTest::mouseClick(p->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
        QVERIFY(p->cancelled());
        // After Cancel, the next Step throws Abort, which is how a running loop gets stopped.
        QVERIFY_THROWS_EXCEPTION(Abort, p->Step());
        p->Finish();
        QVERIFY(!p->isVisible());
        // A new start forgets the earlier Cancel.
        p->Start(QStringLiteral("Export"), 1);
        p->Step();
        QCOMPARE(p->findChild<QLabel*>(QStringLiteral("lblCounter"))->text(), QStringLiteral("1/1"));
        p->Finish();
    }

    void printMsgShowsTheRecords()
    {
        TfPrintMsg msg;
        // Ten records in all, with record 4 reached.
        msg.startMaster(10);
        msg.setMaster(4);
        msg.show();
        QCOMPARE(msg.windowTitle(), QStringLiteral("Print"));
        QCOMPARE(msg.master()->value(), 4);
        // The detail bar stays hidden when only the master has been started.
        QVERIFY(!msg.detail()->isVisible());
        QVERIFY(!msg.isModal());
        // With a screenshot folder set, also writes a real report there to look at.
        if (!shotDir().isEmpty()) {
            msg.grab().save(QDir(shotDir()).filePath(QStringLiteral("printmsg.png")));
            // A page of a real report, for looking at.
            auto f = makeDataset(QStringLiteral("sqlite"), 80);
            const QString file = QDir(shotDir()).filePath(QStringLiteral("report.pdf"));
            QVERIFY(printToPdf(*f.dataset, {file}, QStringLiteral("Seznam prejemnikov dividend za leto 2020")));
        }
        QTest::mouseClick(msg.findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
        // Clicking Cancel only records the request, which cancelled() then reports.
        QVERIFY(msg.cancelled());
    }
};

// Generates main, which runs the private slots in declaration order.
QTEST_MAIN(TestGuiPrint)
#include "tst_gui_print.moc"
