// rek2importbench: how the spreadsheet import scales. For each size N it writes one .xlsx of
// N data rows below a header row (libxlsxwriter, constant-memory mode: an independent writer),
// then, each in a child process of its own so that the peak memory belongs to it alone:
//   floor   the file read from top to bottom with the reader the import uses (sheets::openSheet
//           and SheetReader::next), every cell touched, nothing kept;
//   import  ImportService::importFile end to end on a fresh database: reading, the mapping,
//           the rows checked and stored in one unit of work, the findings logged, and the
//           period's summaries rebuilt, as "Import iz XLS" runs it without the dialogs;
//   parts   the import's reading (with the row checks) and its storing timed apart, so the
//           rebuild is what the whole import takes beyond them.
// Every row is a valid payout of one day (about 5 % non-residents); every 50th has a
// benefit cell "10", which gives findings, so the log is written too.
// Usage:
//   rek2importbench [--sizes 10000,100000] [--backends sqlite,postgres]
// PostgreSQL comes from REK2_TEST_PG_URL, REK2_TEST_PG_USER and REK2_TEST_PG_PASSWORD.

#include "HostFixture.h"
#include "TestDatabases.h"
#include "base/Error.h"
#include "base/MessageService.h"
#include "collect/ParametersService.h"
#include "context/RekContext.h"
#include "db/Query.h"
#include "edit/ImportService.h"
#include "sheets/SheetReader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>
#include <cstdio>
#include <xlsxwriter.h>

using namespace rek2;

namespace {

const QDate kDay(2024, 6, 14);

double peakMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

double secondsSince(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e9; }

// Columns: A payout date, B tax date, C type, D tax number, E ident number, F name,
// G residence, H country, I paid tax, J foreign tax, K coupon number, L security,
// M benefit, N designation, O gross, P assessed tax.
bool writeWorkbook(const QString& path, int n)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook* wb = workbook_new_opt(file.constData(), &options);
    if (!wb)
        return false;
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Izplačila");
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "dd.mm.yyyy");
    const char* header[] = {"Datum izplačila", "Datum plačila davka", "Vrsta", "Davčna št.", "Ident. št.", "Ime",
                            "Rez.", "Država", "Plačani davek", "Tuji davek", "Kupon", "VP", "Ugodnost", "Oznaka",
                            "Bruto", "Obračunani davek"};
    for (int c = 0; c < 16; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), header[c], nullptr);
    lxw_datetime day{kDay.year(), kDay.month(), kDay.day(), 0, 0, 0};
    lxw_datetime taxDay{kDay.year(), kDay.month(), kDay.day() + 3, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const auto r = lxw_row_t(i + 1);
        const bool nonResident = i % 20 == 7;
        const double bruto = 10 + (i % 997) * 1.37;
        const double tax = std::round(bruto * 25) / 100;
        worksheet_write_datetime(ws, r, 0, &day, date);
        worksheet_write_datetime(ws, r, 1, i % 10 == 0 ? &taxDay : &day, date);
        worksheet_write_number(ws, r, 2, 1901, nullptr);
        if (i % 30 == 5)
            worksheet_write_string(ws, r, 4, QByteArray("ID-" + QByteArray::number(i)).constData(), nullptr);
        else
            worksheet_write_string(ws, r, 3, QByteArray::number(10000000 + i).constData(), nullptr);
        worksheet_write_string(ws, r, 5, QByteArray("Priimek" + QByteArray::number(i) + " Ime").constData(), nullptr);
        worksheet_write_string(ws, r, 6, nonResident ? "N" : "R", nullptr);
        if (nonResident)
            worksheet_write_string(ws, r, 7, "AT", nullptr);
        worksheet_write_number(ws, r, 8, tax, nullptr);
        worksheet_write_number(ws, r, 9, 0, nullptr);
        worksheet_write_number(ws, r, 10, i % 3 == 0 ? 3 : 7, nullptr);
        worksheet_write_string(ws, r, 11, i % 2 ? "KRKG" : "PETG", nullptr);
        if (i % 50 == 0)
            worksheet_write_string(ws, r, 12, "10", nullptr);
        else
            worksheet_write_number(ws, r, 12, 0, nullptr);
        worksheet_write_string(ws, r, 13, "5400", nullptr);
        worksheet_write_number(ws, r, 14, bruto, nullptr);
        worksheet_write_number(ws, r, 15, tax, nullptr);
    }
    return workbook_close(wb) == LXW_NO_ERROR;
}

ImportMapping mapping()
{
    ImportMapping m;
    m.exists = true;
    m.startPodatkov = 2;
    const std::pair<const char*, const char*> cols[] = {
        {"KOLONA_012", "A"},   {"KOLONA_012A", "B"},  {"KOLONA_010", "C"},  {"KOLONA_A001", "D"},
        {"KOLONA_A002", "E"},  {"KOLONA_A003", "F"},  {"KOLONA_A004", "G"}, {"KOLONA_A004A", "H"},
        {"KOLONA_A091P", "I"}, {"KOLONA_A092O", "J"}, {"SFKPN", "K"},       {"SFVP", "L"},
        {"KOLONA_A005", "M"},  {"KOLONA_A051", "N"},  {"KOLONA_A052", "O"}, {"KOLONA_A091O", "P"},
    };
    for (const auto& [c, l] : cols)
        m.setValue(c, QString::fromLatin1(l));
    return m;
}

// One phase in this process; prints "key=value" lines for the parent.
int runOne(const QString& phase, const QString& backend, const QString& file)
{
    QTextStream out(stdout);
    try {
        if (phase == QLatin1String("floor")) {
            QElapsedTimer t;
            t.start();
            std::unique_ptr<sheets::SheetReader> reader = sheets::openSheet(file);
            sheets::Row row;
            qint64 rows = 0, cells = 0;
            double checksum = 0;
            while (reader->next(row)) {
                ++rows;
                for (const sheets::Cell& c : row.cells) {
                    ++cells;
                    checksum += c.number + c.text.size();
                }
            }
            out << "seconds=" << secondsSince(t) << "\nrows=" << rows << "\ncells=" << cells
                << "\nchecksum=" << checksum << "\npeak=" << peakMb() << '\n';
            return 0;
        }
        std::unique_ptr<db::Session> session = testdb::open(backend);
        RecordingMessages messages;
        RekContext ctx(*session, messages);
        ctx.settings.danZacetka = QStringLiteral("01.07.2008");
        HostFixture host(*session);
        host.addRates();
        host.addSecurity(1, QStringLiteral("KRKG"), 2);
        host.addSecurity(2, QStringLiteral("PETG"), 2);
        host.addCoupon(100, 1, 7, QStringLiteral("D"), 2.0);
        host.addCoupon(103, 1, 3, QStringLiteral("D"), 2.0);
        host.addCoupon(200, 2, 7, QStringLiteral("D"), 1.0);
        host.addCoupon(203, 2, 3, QStringLiteral("D"), 1.0);
        ParametersService::saveMapping(ctx, mapping());
        QTemporaryDir folder;
        const double before = peakMb();
        edit::ImportOptions options;
        options.programFolder = folder.path();
        if (phase == QLatin1String("parts")) {
            // The import's first two steps on their own: the sheet read into checked
            // records, and the records stored in one unit of work.
            QElapsedTimer t;
            t.start();
            std::unique_ptr<sheets::SheetReader> reader = sheets::openSheet(file);
            edit::ImportResult r = edit::ImportService::readSheet(ctx, *reader, ParametersService::loadMapping(ctx), kDay, options);
            const double read = secondsSince(t);
            const double readPeak = peakMb();
            t.restart();
            edit::ImportService::store(ctx, r.records, file, kDay);
            out << "read=" << read << "\nreadPeak=" << readPeak << "\nstore=" << secondsSince(t) << '\n';
            return 0;
        }
        QElapsedTimer t;
        t.start();
        const edit::ImportResult r = edit::ImportService::importFile(ctx, file, kDay, kDay, options);
        const double seconds = secondsSince(t);
        db::Query q(*session);
        q.setSql(QStringLiteral("SELECT COUNT(*) FROM REK2_ANAL"));
        q.execute();
        q.next();
        const qint64 stored = qRound64(q.value(0).toDouble());
        q.setSql(QStringLiteral("SELECT COUNT(*) FROM REK2_ZBIR"));
        q.execute();
        q.next();
        out << "seconds=" << seconds << "\nrows=" << stored << "\nsummaries=" << q.value(0).toDouble()
            << "\nlogKb=" << QFileInfo(r.logFile).size() / 1024 << "\nsetupPeak=" << before << "\npeak=" << peakMb()
            << '\n';
        return 0;
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
}

QMap<QString, QString> runChild(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), args);
    p.waitForFinished(-1);
    QMap<QString, QString> r;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const int eq = line.indexOf(u'=');
        if (eq > 0)
            r.insert(line.left(eq), line.mid(eq + 1));
    }
    if (p.exitCode() != 0)
        r.insert(QStringLiteral("error"), QString::number(p.exitCode()));
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("sizes"), QStringLiteral("Row counts"), QStringLiteral("list"), QStringLiteral("10000,100000")});
    parser.addOption({QStringLiteral("backends"), QStringLiteral("Backends"), QStringLiteral("list"), QStringLiteral("sqlite,postgres")});
    parser.addOption({QStringLiteral("one"), QStringLiteral("Internal: one phase"), QStringLiteral("phase")});
    parser.addOption({QStringLiteral("backend"), QStringLiteral("Internal"), QStringLiteral("name")});
    parser.addOption({QStringLiteral("file"), QStringLiteral("Internal"), QStringLiteral("path")});
    parser.process(app);
    if (parser.isSet(QStringLiteral("one")))
        return runOne(parser.value(QStringLiteral("one")), parser.value(QStringLiteral("backend")),
                      parser.value(QStringLiteral("file")));

    QStringList backends = parser.value(QStringLiteral("backends")).split(u',', Qt::SkipEmptyParts);
    if (qEnvironmentVariableIsEmpty("REK2_TEST_PG_URL") && backends.removeAll(QStringLiteral("postgres")))
        std::fprintf(stderr, "postgres left out: REK2_TEST_PG_URL is not set\n");
    QTemporaryDir dir;
    QTextStream out(stdout);
    out << "| N | file MB | write s | floor read s | floor peak MB | backend | import s | ratio | import peak MB | setup peak MB | rows stored | summaries | read+check s | read peak MB | store s | rebuild s |\n"
        << "|---:|---:|---:|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    out.flush();
    for (const QString& size : parser.value(QStringLiteral("sizes")).split(u',', Qt::SkipEmptyParts)) {
        const int n = size.toInt();
        const QString file = dir.filePath(QStringLiteral("import-%1.xlsx").arg(n));
        QElapsedTimer t;
        t.start();
        if (!writeWorkbook(file, n)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        const double writeSeconds = secondsSince(t);
        const auto floor = runChild({QStringLiteral("--one"), QStringLiteral("floor"), QStringLiteral("--file"), file});
        for (const QString& backend : backends) {
            const auto imp = runChild({QStringLiteral("--one"), QStringLiteral("import"), QStringLiteral("--backend"),
                                       backend, QStringLiteral("--file"), file});
            const auto parts = runChild({QStringLiteral("--one"), QStringLiteral("parts"), QStringLiteral("--backend"),
                                         backend, QStringLiteral("--file"), file});
            const double fs = floor.value(QStringLiteral("seconds")).toDouble();
            const double is = imp.value(QStringLiteral("seconds")).toDouble();
            out << "| " << n << " | " << QString::number(QFileInfo(file).size() / 1048576.0, 'f', 1) << " | "
                << QString::number(writeSeconds, 'f', 2) << " | " << QString::number(fs, 'f', 2) << " | "
                << QString::number(floor.value(QStringLiteral("peak")).toDouble(), 'f', 0) << " | " << backend << " | "
                << (imp.contains(QStringLiteral("error")) ? QStringLiteral("failed") : QString::number(is, 'f', 2)) << " | "
                << (fs > 0 ? QString::number(is / fs, 'f', 1) + u'x' : QStringLiteral("-")) << " | "
                << QString::number(imp.value(QStringLiteral("peak")).toDouble(), 'f', 0) << " | "
                << QString::number(imp.value(QStringLiteral("setupPeak")).toDouble(), 'f', 0) << " | "
                << imp.value(QStringLiteral("rows")) << " | " << imp.value(QStringLiteral("summaries")) << " | "
                << QString::number(parts.value(QStringLiteral("read")).toDouble(), 'f', 2) << " | "
                << QString::number(parts.value(QStringLiteral("readPeak")).toDouble(), 'f', 0) << " | "
                << QString::number(parts.value(QStringLiteral("store")).toDouble(), 'f', 2) << " | "
                << QString::number(is - parts.value(QStringLiteral("read")).toDouble() - parts.value(QStringLiteral("store")).toDouble(), 'f', 2)
                << " |\n";
            out.flush();
        }
    }
    return 0;
}
