// rek2bench: how the daily run scales. For each backend and size N it fills one payout day
// with N payouts (rek2::devdata::LoadGenerator), then times the collection of that day
// ("Prenos iz DOG"), the summary rebuild ("?") and the XML generation of every return with
// the history copy, and records the process's peak memory. After the collection it opens
// the analytic list in the window's grid (toolkit::DataGrid, offscreen platform, a
// window-sized view), scrolls it from top to bottom and re-opens the list under it, as
// the user sees these; the worst scroll step is what shows as a stall. Beside each phase
// it times a floor on the same machine: N rows of REK2_ANAL's shape written by one bulk
// insert in one transaction, and one XML file of N AnalyticalDataItem elements written by
// a streaming writer. After the XML run it times the check before filing of the day beside
// reading the day's history lines once.
//
// Before the in-process run, the same day is loaded into a database of its own and the daily
// run is timed as users start it: `rek2cli collect` and `rek2cli xml`, each a process from its
// start to its exit, with its own peak memory and processor time (--no-cli skips it,
// --no-inprocess keeps only it, --rek2cli FILE times another build of rek2cli).
//
// A separate mode, --grid, times the enhanced grid's copy to the clipboard and its print to
// PDF on SQLite, each beside a floor: the same text built by a plain loop over the values
// already in memory, and the same pages drawn by the report engine without the dataset.
//   rek2bench --grid [--copy-rows 100000] [--print-rows 10000]
//
// Every (backend, N) runs in a child process of its own so that the peak memory belongs
// to that run alone. Usage:
//   rek2bench [--sizes 1000,10000,100000] [--backends sqlite,postgres] [--shapes mixed,issuer,spread,correction]
//             [--phase-limit 180] [--no-grid] [--no-cli] [--no-inprocess] [--rek2cli FILE] [--cli-log FILE]
//             [--host-never-analysed]
// PostgreSQL comes from REK2_TEST_PG_URL, REK2_TEST_PG_USER and REK2_TEST_PG_PASSWORD; each
// run creates its own databases there and drops them afterwards.

#include "base/LocalZone.h"
#include "base/DebugLog.h"
#include "base/Error.h"
#include "base/MessageService.h"
#include "context/RekContext.h"
#include "collect/CollectionService.h"
#include "tab/CollectionTab.h"
#include "collect/SummaryRebuild.h"
#include "check/ReturnCheck.h"
#include "db/BulkInsert.h"
#include "devdata/LoadGenerator.h"
#include "db/Query.h"
#include "db/Schema.h"
#include "db/Session.h"
#include "filing/XmlGeneration.h"
#include "history/HistoryService.h"
#include "toolkit/grid/DatasetGrid.h"
#include "toolkit/grid/ReportEngine.h"
#include "toolkit/grid/ReportPrinter.h"
#include "toolkit/grid/DataGrid.h"
#include "toolkit/grid/core/ClipboardText.h"
#include "toolkit/grid/core/DatasetModel.h"
#include "TestDatabases.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPageSize>
#include <QPrinter>
#include <QFileInfo>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>
#include <QXmlStreamWriter>

#include <QProcessEnvironment>

#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <fcntl.h>
#include <vector>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace rek2;

namespace {

const QDate kPayoutDay(2024, 6, 14);

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

void progress(const QString& text)
{
    std::fprintf(stderr, "  %s\n", qPrintable(text));
    std::fflush(stderr);
}

// ---------------------------------------------------------------------------------------
// Databases: a SQLite file in a temporary folder, or a new database on the PostgreSQL
// server named by the environment.

class PgServer {
public:
    static bool configured() { return !qEnvironmentVariableIsEmpty("REK2_TEST_PG_URL"); }
    static QString user() { return qEnvironmentVariable("REK2_TEST_PG_USER"); }
    static QString password() { return qEnvironmentVariable("REK2_TEST_PG_PASSWORD"); }

    // Runs statements on the server's own database, outside any transaction.
    static void admin(const QStringList& statements, bool ignoreErrors = false)
    {
        const QUrl u(qEnvironmentVariable("REK2_TEST_PG_URL"));
        const QString name = QStringLiteral("rek2bench-admin");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(u.host());
            db.setPort(u.port(5432));
            db.setDatabaseName(u.path().mid(1));
            db.setUserName(user());
            db.setPassword(password());
            db.setConnectOptions(QStringLiteral("options='-c client_min_messages=warning'"));
            if (!db.open())
                throw Error(QStringLiteral("PostgreSQL: ") + db.lastError().text());
            QSqlQuery q(db);
            for (const QString& sql : statements)
                if (!q.exec(sql) && !ignoreErrors)
                    throw Error(sql + QStringLiteral(": ") + q.lastError().text());
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    static QString urlOf(const QString& database)
    {
        QUrl u(qEnvironmentVariable("REK2_TEST_PG_URL"));
        u.setPath(u'/' + database);
        return u.toString();
    }

    // Ends the connections of a run that was stopped and drops its databases.
    static void dropAll(const QStringList& databases)
    {
        QStringList sql;
        for (const QString& d : databases) {
            sql << QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%1'").arg(d)
                << QStringLiteral("DROP DATABASE IF EXISTS %1").arg(d);
        }
        admin(sql, true);
    }
};

// The databases of one child run; their names follow from the child's process id so
// that the parent can clean up after a child it had to stop.
QStringList pgDatabaseNames(qint64 pid)
{
    return {QStringLiteral("rek2bench_%1_main").arg(pid), QStringLiteral("rek2bench_%1_floor").arg(pid),
            QStringLiteral("rek2bench_%1_cli").arg(pid)};
}

class BenchDatabase {
public:
    BenchDatabase(const QString& backend, const QString& pgName, const QTemporaryDir& dir, const QString& file)
        : m_backend(backend)
        , m_pgName(pgName)
    {
        if (backend == QLatin1String("postgres")) {
            PgServer::admin({QStringLiteral("CREATE DATABASE %1").arg(pgName)});
            session.setLogonData(PgServer::urlOf(pgName), PgServer::user(), PgServer::password());
            session.logon();
        } else {
            session.setLogonData(dir.filePath(file), QStringLiteral("bench"), QStringLiteral("bench"));
            session.logon(true);
        }
    }
    ~BenchDatabase()
    {
        session.logoff();
        if (m_backend == QLatin1String("postgres"))
            PgServer::dropAll({m_pgName});
    }
    bool postgres() const { return m_backend == QLatin1String("postgres"); }

    db::Session session;

private:
    QString m_backend;
    QString m_pgName;
};

// ---------------------------------------------------------------------------------------
// Floors.

// N rows of REK2_ANAL's shape through BulkInsert, in one transaction, committed.
double insertFloor(db::Session& s, int n)
{
    db::Schema::create(s, false);
    QStringList columns;
    for (const db::ColumnDef& c : db::Schema::table(QStringLiteral("REK2_ANAL"))->columns)
        columns << c.name;
    QElapsedTimer t;
    t.start();
    s.setTransaction();
    db::BulkInsert bulk(s, QStringLiteral("REK2_ANAL"), columns);
    for (int i = 0; i < n; ++i) {
        const bool resident = i % 20 != 0;
        bulk.add({qint64(i + 1), qint64(1 + i % 3), QVariant(), QStringLiteral("%1").arg(10000000 + i),
                  resident ? QVariant() : QVariant(QStringLiteral("AT%1").arg(i)),
                  QStringLiteral("Janez Novak %1").arg(i), resident ? QStringLiteral("R") : QStringLiteral("N"),
                  resident ? QStringLiteral("SI") : QStringLiteral("AT"), QStringLiteral("1"), QStringLiteral("1920"),
                  123.45 + i % 1000, 34.0, 34.0, 0.0, QStringLiteral("1920"), kPayoutDay,
                  i % 10 == 0 ? QVariant() : QVariant(kPayoutDay), QStringLiteral("O"), qint64(900 + i % 3),
                  QStringLiteral("LD900"), QStringLiteral("Janez"), QStringLiteral("Novak"), QStringLiteral("N")});
    }
    bulk.flush();
    s.commit();
    return t.elapsed() / 1000.0;
}

// One REK-2-like file of N AnalyticalDataItem elements through QXmlStreamWriter.
double xmlFloor(const QString& path, int n)
{
    QElapsedTimer t;
    t.start();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("Ne morem pisati: ") + path);
    QXmlStreamWriter w(&f);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Envelope"));
    w.writeDefaultNamespace(QStringLiteral("http://edavki.durs.si/Documents/Schemas/Doh_Div_3.xsd"));
    w.writeStartElement(QStringLiteral("body"));
    w.writeStartElement(QStringLiteral("REK"));
    w.writeStartElement(QStringLiteral("AnalyticalData"));
    for (int i = 0; i < n; ++i) {
        w.writeStartElement(QStringLiteral("AnalyticalDataItem"));
        w.writeTextElement(QStringLiteral("A001"), QString::number(i + 1));
        w.writeTextElement(QStringLiteral("A002"), QString::number(10000000 + i));
        w.writeTextElement(QStringLiteral("A003"), QStringLiteral("Janez Novak %1").arg(i));
        w.writeTextElement(QStringLiteral("A003i"), QStringLiteral("Janez"));
        w.writeTextElement(QStringLiteral("A003p"), QStringLiteral("Novak"));
        w.writeTextElement(QStringLiteral("A004"), QStringLiteral("R"));
        w.writeTextElement(QStringLiteral("A005"), QStringLiteral("SI"));
        w.writeTextElement(QStringLiteral("A011"), QStringLiteral("false"));
        w.writeStartElement(QStringLiteral("IncomeTax"));
        w.writeTextElement(QStringLiteral("A051"), QStringLiteral("1920"));
        w.writeTextElement(QStringLiteral("A052"), QStringLiteral("123.45"));
        w.writeTextElement(QStringLiteral("A053"), QStringLiteral("34.00"));
        w.writeTextElement(QStringLiteral("A054"), QStringLiteral("34.00"));
        w.writeTextElement(QStringLiteral("A055"), QStringLiteral("0.00"));
        w.writeEndElement();
        w.writeEndElement();
    }
    w.writeEndDocument();
    f.close();
    return t.elapsed() / 1000.0;
}

// ---------------------------------------------------------------------------------------
// One run: the floors, the load and the three phases, in this process.

// Stops the process when a phase runs longer than the limit, after saying which one.
class PhaseWatchdog {
public:
    explicit PhaseWatchdog(int limitSeconds)
        : m_limit(limitSeconds)
    {
        if (m_limit > 0)
            m_thread = std::thread([this] { watch(); });
    }
    ~PhaseWatchdog()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    void begin(const char* phase)
    {
        m_phase = phase;
        m_started = QDateTime::currentMSecsSinceEpoch();
    }
    void end() { m_phase = nullptr; }

private:
    void watch()
    {
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const char* phase = m_phase;
            if (phase && QDateTime::currentMSecsSinceEpoch() - m_started > qint64(m_limit) * 1000) {
                std::printf("RESULT stopped=%s limit=%d\n", phase, m_limit);
                std::fflush(stdout);
                std::_Exit(3);
            }
        }
    }
    int m_limit;
    std::atomic<const char*> m_phase{nullptr};
    std::atomic<qint64> m_started{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

double scalar(db::Session& s, const QString& sql)
{
    db::Query q(s);
    q.setSql(sql);
    q.execute();
    const double v = q.next() ? q.value(0).toDouble() : -1;
    q.close();
    return v;
}

// ---------------------------------------------------------------------------------------
// The analytic list in the window's grid.

// Counts the paints of the grid's viewport, so that a step that painted nothing is not
// taken for a fast one.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// Runs the statement and fetches every value of every row, keeping none: a floor of reading.
// Returns the number of values that were not NULL.
qint64 fetchEveryValue(db::Query& q)
{
    q.execute();
    qint64 cells = 0;
    while (q.next())
        for (int c = 0; c < q.columnCount(); ++c)
            cells += q.value(c).isNull() ? 0 : 1;
    q.close();
    return cells;
}

double msSince(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }
QString ms(double v) { return QString::number(v, 'f', 1); }

// The grid of the "Nabor" page over tab.odsNabor, 1200 x 700 pixels, shown. Times the
// first paint after attaching the list, 200 scroll steps from the first row to the last
// (each painted before the next), and closing and opening the list under the grid
// (the user refreshing it), with the same re-open detached beside it.
void gridPhase(CollectionTab& tab, QMap<QString, QString>& r)
{
    constexpr int kSteps = 200;
    // The collection ends showing the first summary's records; the day's whole list is
    // what a large day puts in front of the user.
    tab.refreshAnalytic();
    const int rows = tab.odsNabor.recordCount();
    r[QStringLiteral("grid_rows")] = QString::number(rows);

    toolkit::DataGrid grid;
    PaintCounter counter;
    grid.viewport()->installEventFilter(&counter);
    grid.resize(1200, 700);
    grid.show();
    QApplication::processEvents();
    // Posted layouts first (the view lays itself out from the event loop), then a paint
    // done now, not scheduled.
    auto paint = [&grid] {
        QApplication::processEvents();
        grid.repaint();
    };

    QElapsedTimer t;
    counter.paints = 0;
    t.start();
    grid.setDataset(&tab.odsNabor);
    paint();
    r[QStringLiteral("grid_open_ms")] = ms(msSince(t));
    if (counter.paints == 0)
        throw Error(QStringLiteral("grid: the first paint did not happen"));
    const int shown = grid.rowAt(grid.viewport()->height() - 1) - grid.rowAt(0) + 1;

    QScrollBar* bar = grid.verticalScrollBar();
    const qint64 top = bar->minimum();
    const qint64 span = bar->maximum() - top;
    double worst = 0, total = 0;
    counter.paints = 0;
    for (int i = 1; i <= kSteps; ++i) {
        t.restart();
        bar->setValue(int(top + span * i / kSteps));
        paint();
        const double step = msSince(t);
        worst = qMax(worst, step);
        total += step;
    }
    if (span > 0 && counter.paints < kSteps)
        throw Error(QStringLiteral("grid: %1 paints for %2 scroll steps").arg(counter.paints).arg(kSteps));
    if (rows > 0 && grid.rowAt(grid.viewport()->height() - 1) != rows - 1
        && grid.rowAt(grid.viewport()->height() - 1) != -1)
        throw Error(QStringLiteral("grid: the last row is not in view after scrolling"));
    r[QStringLiteral("grid_scroll_max_ms")] = ms(worst);
    r[QStringLiteral("grid_scroll_ms")] = ms(total);

    t.restart();
    tab.odsNabor.close();
    tab.odsNabor.open();
    paint();
    r[QStringLiteral("grid_reopen_ms")] = ms(msSince(t));

    grid.setAttached(false);
    paint();
    t.restart();
    tab.odsNabor.close();
    tab.odsNabor.open();
    r[QStringLiteral("reopen_bare_ms")] = ms(msSince(t));
    grid.setDataset(nullptr);

    // Floor of the re-read: the list's statement run again and every value of every row
    // fetched, nothing kept.
    t.restart();
    {
        db::Query q(tab.ctx().session);
        q.setSql(tab.odsNabor.sql());
        q.setVariable(QStringLiteral("DatumOd"), tab.datumOd);
        q.setVariable(QStringLiteral("DatumDo"), tab.datumDo);
        fetchEveryValue(q);
    }
    r[QStringLiteral("reread_floor_ms")] = ms(msSince(t));

    progress(QStringLiteral("grid: %1 rows (%2 in view), open %3 ms, scroll worst %4 ms of %5 ms, re-open %6 ms (%7 ms detached, "
                            "floor %8 ms)")
                 .arg(rows)
                 .arg(shown)
                 .arg(r[QStringLiteral("grid_open_ms")], r[QStringLiteral("grid_scroll_max_ms")], r[QStringLiteral("grid_scroll_ms")],
                      r[QStringLiteral("grid_reopen_ms")], r[QStringLiteral("reopen_bare_ms")], r[QStringLiteral("reread_floor_ms")]));
}

// The late bookings of a day of N payouts: one in a hundred, booked after the first collection.
int lateCount(int n)
{
    return qMax(1, n / 100);
}

// ---------------------------------------------------------------------------------------
// The daily run as an administrator times it: rek2cli started as a process for each command,
// from its start to its exit, on a database of its own loaded with the same day.

struct ProcessRun {
    double seconds = 0;
    double cpuSeconds = 0; // user + system time of the process (on a shared machine steadier than the wall time)
    long peakKb = 0;
    int exitCode = -1;
    QByteArray out;
};

QString loadAverage()
{
    QFile la(QStringLiteral("/proc/loadavg"));
    return la.open(QIODevice::ReadOnly) ? QString::fromLatin1(la.readAll()).section(u' ', 0, 0) : QStringLiteral("-");
}

// Runs rek2cli with the arguments and $REK2_HOME = home, its standard output into a file of
// home; the wall time from before the start to after the exit, and the peak memory of that
// process alone (wait4).
// The rek2cli the runs start: the one built beside the benchmark, or --rek2cli (another
// build of it, to compare two versions in the same minutes).
QString& rek2cliPath()
{
    static QString path = QStringLiteral(REK2CLI_PATH);
    return path;
}

ProcessRun runRek2cli(const QString& home, const QStringList& args)
{
    QList<QByteArray> argStore{rek2cliPath().toLocal8Bit()};
    for (const QString& a : args)
        argStore << a.toLocal8Bit();
    QList<QByteArray> envStore;
    for (const QString& e : QProcessEnvironment::systemEnvironment().toStringList())
        if (!e.startsWith(QLatin1String("REK2_HOME=")))
            envStore << e.toLocal8Bit();
    envStore << "REK2_HOME=" + home.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QString outPath = QDir(home).filePath(QStringLiteral("stdout.txt"));
    const QByteArray outFile = outPath.toLocal8Bit();

    ProcessRun r;
    QElapsedTimer t;
    t.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(outFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::close(fd);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid < 0)
        throw Error(QStringLiteral("rek2cli: fork failed"));
    int status = 0;
    rusage ru{};
    while (::wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    r.seconds = t.nsecsElapsed() / 1e9;
    r.peakKb = ru.ru_maxrss;
    r.cpuSeconds = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    QFile out(outPath);
    if (out.open(QIODevice::ReadOnly))
        r.out = out.readAll();
    return r;
}

// The host's tables never analysed during the run (RunOptions::hostNeverAnalysed): autovacuum
// is kept away from them before they are loaded.
void keepAutovacuumAway(db::Session& s)
{
    for (const char* t : {"DOG", "DOGLNK", "KPN", "SFVP", "POG", "OSB", "DRZ", "DVK_STP"})
        QSqlQuery(s.database()).exec(QStringLiteral("ALTER TABLE %1 SET (autovacuum_enabled = false)").arg(QLatin1String(t)));
}

// The day loaded into a database of its own, then each command a process: "collect DAY";
// on a large issuer's day the late bookings and "collect DAY" again (the late collection);
// "xml DAY DAY" (every return of the day filed, with the move into history). A correction
// day is collected, filed and every return taken back first (not timed).
void cliPhase(const QString& backend, devdata::LoadGenerator::Shape shape, const devdata::LoadGenerator& generator, int n,
              const QString& pgName, const QTemporaryDir& dir, QMap<QString, QString>& r, PhaseWatchdog& watchdog,
              const QString& logPath, bool hostNeverAnalysed)
{
    BenchDatabase cli(backend, pgName, dir, QStringLiteral("cli.db"));
    db::Session& s = cli.session;
    db::Schema::create(s, true);
    if (cli.postgres() && hostNeverAnalysed)
        keepAutovacuumAway(s);
    generator.run(s);
    if (cli.postgres() && !hostNeverAnalysed)
        QSqlQuery(s.database()).exec(QStringLiteral("ANALYZE DOG, DOGLNK, KPN, SFVP, POG, OSB, DRZ, DVK_STP"));

    const QString home = dir.filePath(QStringLiteral("cli"));
    QDir().mkpath(home);
    {
        QFile ini(QDir(home).filePath(QStringLiteral("rek2.ini")));
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Error(QStringLiteral("Ne morem pisati: ") + ini.fileName());
        ini.write(QStringLiteral("[Splošno]\r\nXMLPath=./XML\r\nXMLArhiv=./XMLArhiv\r\nDebug=%1\r\n")
                      .arg(logPath.isEmpty() ? 0 : 1)
                      .toUtf8());
    }
    const QStringList logon = cli.postgres()
        ? QStringList{PgServer::urlOf(pgName), PgServer::user(), PgServer::password()}
        : QStringList{dir.filePath(QStringLiteral("cli.db")), QStringLiteral("bench"), QStringLiteral("bench")};
    const QString day = kPayoutDay.toString(Qt::ISODate);
    r[QStringLiteral("cli_loadavg")] = loadAverage();

    auto run = [&](const char* phase, const QString& key, const QStringList& command) {
        watchdog.begin(phase);
        const ProcessRun p = runRek2cli(home, logon + command);
        watchdog.end();
        if (p.exitCode != 0)
            throw Error(QStringLiteral("rek2cli %1: exit %2").arg(command.join(u' ')).arg(p.exitCode));
        if (!key.isEmpty()) {
            r[key] = QString::number(p.seconds, 'f', 3);
            r[key + QStringLiteral("_kb")] = QString::number(p.peakKb);
            r[key + QStringLiteral("_cpu")] = QString::number(p.cpuSeconds, 'f', 3);
        }
        progress(QStringLiteral("rek2cli %1: %2 s (cpu %3 s), peak %4 MB")
                     .arg(command.join(u' '))
                     .arg(p.seconds, 0, 'f', 2)
                     .arg(p.cpuSeconds, 0, 'f', 2)
                     .arg(p.peakKb / 1024));
        return p;
    };
    auto lateBookings = [&] {
        generator.lateBookings(s, lateCount(n));
        if (cli.postgres() && !hostNeverAnalysed)
            QSqlQuery(s.database()).exec(QStringLiteral("ANALYZE DOG, DOGLNK"));
    };
    if (shape == devdata::LoadGenerator::Shape::Correction) {
        run("cli setup", {}, {QStringLiteral("collect"), day});
        run("cli setup", {}, {QStringLiteral("xml"), day, day});
        const ProcessRun h = run("cli setup", {}, {QStringLiteral("history"), day, kPayoutDay.addDays(30).toString(Qt::ISODate),
                                                   QStringLiteral("--format"), QStringLiteral("tsv")});
        const QList<QByteArray> lines = h.out.split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i)
            if (const QByteArray id = lines[i].split('\t').first().trimmed(); !id.isEmpty())
                run("cli setup", {}, {QStringLiteral("popravek"), QString::fromLatin1(id)});
        lateBookings();
    }
    run("rek2cli collect", QStringLiteral("cli_collect"), {QStringLiteral("collect"), day});
    if (shape == devdata::LoadGenerator::Shape::LargeIssuer) {
        lateBookings();
        run("rek2cli late collect", QStringLiteral("cli_collect2"), {QStringLiteral("collect"), day});
    }
    const ProcessRun x = run("rek2cli xml", QStringLiteral("cli_xml"), {QStringLiteral("xml"), day, day});
    r[QStringLiteral("cli_files")] = QString::number(x.out.count('\n'));
    if (!logPath.isEmpty()) {
        QFile::remove(logPath);
        QFile::copy(QDir(home).filePath(QStringLiteral("Log.txt")), logPath);
    }
}

// The end of a run: the load average, the peak memory of this process, the RESULT line.
int finishRun(QMap<QString, QString>& r)
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // The machine is shared: the one-minute load average at the end of the run.
    r[QStringLiteral("loadavg")] = loadAverage();
    r[QStringLiteral("maxrss_kb")] = QString::number(ru.ru_maxrss);

    QStringList parts;
    for (auto it = r.begin(); it != r.end(); ++it)
        parts << it.key() + u'=' + it.value();
    out() << "RESULT " << parts.join(u' ') << Qt::endl;
    return 0;
}

struct RunOptions {
    bool analyzeAll = false;
    bool withGrid = true;
    bool cli = true;       // rek2cli collect and xml as processes
    bool inProcess = true; // the services in this process
    QString cliLog;        // rek2cli's debug log, copied here
    // PostgreSQL: the server never analyses the host's tables (a new installation's first bulk
    // load, or a day loaded before autovacuum's next pass): autovacuum is off on them and
    // nothing runs ANALYZE on them.
    bool hostNeverAnalysed = false;
};


int runOne(const QString& backend, const QString& shapeName, int n, int phaseLimit, const QString& logPath,
           const RunOptions& o)
{
    const bool analyzeAll = o.analyzeAll;
    const bool withGrid = o.withGrid;
    const auto shape = devdata::LoadGenerator::shapeByName(shapeName);
    if (!shape)
        throw Error(QStringLiteral("unknown shape ") + shapeName);
    const devdata::LoadGenerator generator(n, 1, kPayoutDay, *shape);
    QTemporaryDir dir;
    const QStringList pgNames = pgDatabaseNames(QCoreApplication::applicationPid());
    QMap<QString, QString> r;
    PhaseWatchdog watchdog(phaseLimit);

    {
        BenchDatabase floorDb(backend, pgNames[1], dir, QStringLiteral("floor.db"));
        r[QStringLiteral("floor_insert")] = QString::number(insertFloor(floorDb.session, n), 'f', 3);
    }
    r[QStringLiteral("floor_xml")] = QString::number(xmlFloor(dir.filePath(QStringLiteral("floor.xml")), n), 'f', 3);
    progress(QStringLiteral("floors: insert %1 s, xml %2 s").arg(r[QStringLiteral("floor_insert")], r[QStringLiteral("floor_xml")]));
    if (o.cli)
        cliPhase(backend, *shape, generator, n, pgNames[2], dir, r, watchdog, o.cliLog, o.hostNeverAnalysed);
    if (!o.inProcess)
        return finishRun(r);

    BenchDatabase main(backend, pgNames[0], dir, QStringLiteral("main.db"));
    db::Session& s = main.session;
    db::Schema::create(s, true);
    QElapsedTimer t;
    t.start();
    if (main.postgres() && o.hostNeverAnalysed)
        keepAutovacuumAway(s);
    const devdata::LoadGenerator::Result load = generator.run(s);
    // A live server keeps statistics of its host tables; a freshly loaded one has none yet.
    // The working tables are left as a new database has them (never analysed): statistics
    // taken while they were empty make the planner scan them once per payout (see
    // BENCHMARKS.md); --analyze-all shows that case.
    if (main.postgres() && !o.hostNeverAnalysed)
        QSqlQuery(s.database()).exec(analyzeAll ? QStringLiteral("ANALYZE")
                                                : QStringLiteral("ANALYZE DOG, DOGLNK, KPN, SFVP, POG, OSB, DRZ, DVK_STP"));
    r[QStringLiteral("load")] = QString::number(t.elapsed() / 1000.0, 'f', 3);
    r[QStringLiteral("payouts")] = QString::number(load.payouts);
    progress(QStringLiteral("load of %1 payouts: %2 s").arg(load.payouts).arg(r[QStringLiteral("load")]));

    RecordingMessages messages;
    RekContext ctx(s, messages);
    Settings& st = ctx.settings;
    if (!logPath.isEmpty()) {
        ctx.adoptLog(std::make_unique<DebugLog>(logPath));
        st.debug = 1;
    }
    st.danZacetka = QStringLiteral("01.07.2008");
    st.rek5700NeRez = true; // non-residents' dividends are reported too
    st.vplPodrcn = QStringLiteral("SI56 0110 0000 1234 567");
    st.nazivIzp = QStringLiteral("Borzna hiša d.d.");
    st.naslovIzp = QStringLiteral("Čopova 1, Ljubljana");
    st.dvsIzp = QStringLiteral("01234567");
    st.odgovOsb = QStringLiteral("Ana Kovač");
    st.odgovOsbTel = QStringLiteral("01 000 000");
    QDir(dir.path()).mkpath(QStringLiteral("xml"));
    st.xmlPath = dir.filePath(QStringLiteral("xml")) + u'/';
    st.xmlArhiv = dir.filePath(QStringLiteral("arhiv")) + u'/';
    CollectionTab tab(ctx);
    tab.datumOd = kPayoutDay;
    tab.datumDo = kPayoutDay;

    auto timed = [&](const char* phase, const QString& key, const std::function<void()>& work) {
        watchdog.begin(phase);
        QElapsedTimer pt;
        pt.start();
        work();
        r[key] = QString::number(pt.elapsed() / 1000.0, 'f', 3);
        watchdog.end();
        progress(QStringLiteral("%1: %2 s").arg(QLatin1String(phase), r[key]));
    };
    auto analyzeHost = [&] {
        if (main.postgres() && !o.hostNeverAnalysed)
            QSqlQuery(s.database()).exec(QStringLiteral("ANALYZE DOG, DOGLNK"));
    };
    auto lateBookings = [&] {
        QElapsedTimer lt;
        lt.start();
        const devdata::LoadGenerator::Result late = generator.lateBookings(s, lateCount(n));
        analyzeHost();
        r[QStringLiteral("late_payouts")] = QString::number(late.payouts);
        progress(QStringLiteral("late bookings: %1 payouts, %2 s").arg(late.payouts).arg(lt.elapsed() / 1000.0));
    };
    if (*shape == devdata::LoadGenerator::Shape::Correction) {
        // Not timed: the day collected and filed, then every return taken back (no EDP number
        // yet), and some payouts booked late. The timed daily run collects the day again.
        QElapsedTimer st;
        st.start();
        tab.collect();
        tab.generateXml(ReturnSelection::allRecords(), FilingConsent{});
        HistoryService history(ctx);
        const QList<HistoryReturn> returns = history.list(kPayoutDay, kPayoutDay.addDays(30));
        for (const HistoryReturn& ret : returns)
            history.copy(ret.id, CopyKind::CorrectionOrTakeBack);
        r[QStringLiteral("taken_back")] = QString::number(returns.size());
        tab.copyShown = false;
        progress(QStringLiteral("setup: collected, filed and took back %1 returns in %2 s").arg(returns.size()).arg(st.elapsed() / 1000.0));
        lateBookings();
    }
    timed("collection", QStringLiteral("collection"), [&] { tab.collect(); });
    if (*shape == devdata::LoadGenerator::Shape::LargeIssuer) {
        lateBookings();
        timed("late collection", QStringLiteral("collection2"), [&] { tab.collect(); });
    }
    if (withGrid)
        timed("grid", QStringLiteral("grid"), [&] { gridPhase(tab, r); });
    r[QStringLiteral("anal")] = QString::number(scalar(s, QStringLiteral("SELECT COUNT(*) FROM REK2_ANAL")));
    r[QStringLiteral("zbir")] = QString::number(scalar(s, QStringLiteral("SELECT COUNT(*) FROM REK2_ZBIR")));
    timed("rebuild", QStringLiteral("rebuild"), [&] { tab.showPeriod(); });
    QStringList files;
    {
        // The XML phase's own peak: the kernel's high-water mark of resident memory is reset
        // before it (writing 5 to clear_refs) and read after it.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        const bool reset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        timed("xml", QStringLiteral("xml"), [&] { files = tab.generateXml(ReturnSelection::allRecords(), FilingConsent{}); });
        QFile status(QStringLiteral("/proc/self/status"));
        if (reset && status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmHWM:"))
                    r[QStringLiteral("xml_peak_kb")] = QString::fromLatin1(line.mid(6).trimmed().split(' ').first());
        }
    }
    r[QStringLiteral("files")] = QString::number(files.size());
    r[QStringLiteral("hist")] = QString::number(scalar(s, QStringLiteral("SELECT COUNT(*) FROM REK2_ANAL_HST")));
    // The check of the filed day beside its floor: the day's history lines read once, every
    // column of every row, forward. The check reads the same lines once more, its returns, the
    // written file and the day's payouts.
    timed("read day", QStringLiteral("read_day"), [&] {
        db::Query q(s);
        q.setSql(QStringLiteral("select A.* FROM REK2_ANAL_HST A WHERE A.DATUM_IZP_DIV=:D"));
        q.setVariable(QStringLiteral("D"), kPayoutDay);
        r[QStringLiteral("read_cells")] = QString::number(fetchEveryValue(q));
    });
    check::CheckResult checked;
    timed("check", QStringLiteral("check"), [&] { checked = check::ReturnCheck::check(ctx, kPayoutDay, kPayoutDay); });
    r[QStringLiteral("check_records")] = QString::number(checked.recordsChecked);
    r[QStringLiteral("check_errors")] = QString::number(checked.errorCount());
    r[QStringLiteral("check_warnings")] = QString::number(checked.warningCount());
    r[QStringLiteral("left")] = QString::number(scalar(s, QStringLiteral("SELECT COUNT(*) FROM REK2_ANAL")));

    return finishRun(r);
}

// ---------------------------------------------------------------------------------------
// The parent: one child per run, then the table.

struct Run {
    QString shape;
    QString backend;
    int n = 0;
    QMap<QString, QString> v;
    QString note;
    double get(const char* key) const { return v.value(QString::fromLatin1(key), QStringLiteral("-1")).toDouble(); }
    bool has(const char* key) const { return v.contains(QString::fromLatin1(key)); }
};

Run runChild(const QString& shape, const QString& backend, int n, int phaseLimit, const RunOptions& o)
{
    const bool analyzeAll = o.analyzeAll;
    const bool withGrid = o.withGrid;
    Run run{shape, backend, n, {}, {}};
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral("--one"), backend, QString::number(n), QStringLiteral("--phase-limit"),
                     QString::number(phaseLimit), QStringLiteral("--shapes"), shape};
    if (!withGrid)
        args << QStringLiteral("--no-grid");
    if (analyzeAll)
        args << QStringLiteral("--analyze-all");
    if (!o.cli)
        args << QStringLiteral("--no-cli");
    if (!o.inProcess)
        args << QStringLiteral("--no-inprocess");
    if (!o.cliLog.isEmpty())
        args << QStringLiteral("--cli-log") << o.cliLog;
    if (o.hostNeverAnalysed)
        args << QStringLiteral("--host-never-analysed");
    args << QStringLiteral("--rek2cli") << rek2cliPath();
    p.start(QCoreApplication::applicationFilePath(), args);
    if (!p.waitForStarted()) {
        run.note = QStringLiteral("cannot start: ") + p.errorString();
        return run;
    }
    const qint64 pid = p.processId();
    p.waitForFinished(-1);
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    for (const QString& line : text.split(u'\n')) {
        if (!line.startsWith(QLatin1String("RESULT ")))
            continue;
        for (const QString& kv : line.mid(7).split(u' ', Qt::SkipEmptyParts))
            run.v[kv.section(u'=', 0, 0)] = kv.section(u'=', 1);
    }
    if (run.v.contains(QStringLiteral("stopped")))
        run.note = QStringLiteral("%1 stopped after %2 s").arg(run.v[QStringLiteral("stopped")], run.v[QStringLiteral("limit")]);
    else if (p.exitCode() != 0 || p.exitStatus() != QProcess::NormalExit)
        run.note = QStringLiteral("failed (exit %1)").arg(p.exitCode());
    if (backend == QLatin1String("postgres") && !run.note.isEmpty())
        PgServer::dropAll(pgDatabaseNames(pid));
    return run;
}

QString secs(double v) { return v < 0 ? QStringLiteral("-") : QString::number(v, 'f', v < 10 ? 2 : 1); }
QString ratio(double a, double b) { return a < 0 || b <= 0 ? QStringLiteral("-") : QString::number(a / b, 'f', 1) + u'x'; }

// The daily run: the day's collection, then the XML run with history. A large issuer's day
// is collected a second time after late bookings (the late collection): that is the next
// press of the button on a later day, reported beside it and not in it.
double dailyRun(const Run& r)
{
    if (r.get("collection") < 0 || r.get("xml") < 0)
        return -1;
    return r.get("collection") + r.get("xml");
}

// The daily run as processes: rek2cli collect followed by rek2cli xml (the late collection,
// the next day's press, beside it), against the floor of the same work: the day's rows
// written by one prepared statement and its XML file written in one pass.
void printProcessTable(const QList<Run>& runs)
{
    out() << "\n| shape | backend | N | load avg | rek2cli collect s | rek2cli late collect s | rek2cli xml s | daily run s"
             " | in-process daily run s | insert floor s | xml floor s | floor s | daily / floor | collect peak MB | late peak MB"
             " | xml peak MB | files | collect cpu s | late cpu s | xml cpu s |\n"
          << "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const Run& r : runs) {
        if (!r.has("cli_collect") && r.note.isEmpty())
            continue;
        const double daily = r.has("cli_collect") && r.has("cli_xml") ? r.get("cli_collect") + r.get("cli_xml") : -1;
        const double floor = r.has("floor_insert") && r.has("floor_xml") ? r.get("floor_insert") + r.get("floor_xml") : -1;
        const auto mb = [&r](const char* key) {
            return r.has(key) ? QString::number(r.get(key) / 1024.0, 'f', 0) : QStringLiteral("-");
        };
        out() << "| " << r.shape << " | " << r.backend << " | " << r.n << " | "
              << r.v.value(QStringLiteral("cli_loadavg"), QStringLiteral("-")) << " | " << secs(r.get("cli_collect")) << " | "
              << (r.has("cli_collect2") ? secs(r.get("cli_collect2")) : QStringLiteral("-")) << " | " << secs(r.get("cli_xml"))
              << " | " << secs(daily) << " | " << secs(dailyRun(r)) << " | " << secs(r.get("floor_insert")) << " | "
              << secs(r.get("floor_xml")) << " | " << secs(floor) << " | " << ratio(daily, floor) << " | " << mb("cli_collect_kb")
              << " | " << mb("cli_collect2_kb") << " | " << mb("cli_xml_kb") << " | "
              << r.v.value(QStringLiteral("cli_files"), QStringLiteral("-"))
              << (r.note.isEmpty() ? QString() : QStringLiteral(" ") + r.note) << " | " << secs(r.get("cli_collect_cpu"))
              << " | " << (r.has("cli_collect2_cpu") ? secs(r.get("cli_collect2_cpu")) : QStringLiteral("-")) << " | "
              << secs(r.get("cli_xml_cpu")) << " |\n";
    }
}

void printTable(const QList<Run>& runs)
{
    printProcessTable(runs);
    out() << "\n| shape | backend | N | load avg | collection s | late collection s | XML+history s | daily run s"
             " | insert floor s | xml floor s | daily / floors | collection ratio | \"?\" s | ratio | XML ratio | peak MB"
             " | records / files | grid open ms | scroll worst ms | re-open ms | re-read floor ms | read day s | check s | check / read |\n"
          << "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const Run& r : runs) {
        const double fi = r.get("floor_insert");
        const double fx = r.has("floor_xml") && fi >= 0 ? r.get("floor_xml") + fi : -1;
        // The daily run against its floors: one insert floor for the collection, the XML floor
        // (which includes one insert floor for the history copy) for the XML run.
        const double floors = fi < 0 || fx < 0 ? -1 : fi + fx;
        out() << "| " << r.shape << " | " << r.backend << " | " << r.n << " | " << r.v.value(QStringLiteral("loadavg"), QStringLiteral("-"))
              << " | " << secs(r.get("collection")) << " | " << (r.has("collection2") ? secs(r.get("collection2")) : QStringLiteral("-"))
              << " | " << secs(r.get("xml")) << " | " << secs(dailyRun(r)) << " | " << secs(fi) << " | "
              << secs(r.get("floor_xml")) << " | " << ratio(dailyRun(r), floors) << " | " << ratio(r.get("collection"), fi) << " | "
              << secs(r.get("rebuild")) << " | " << ratio(r.get("rebuild"), fi) << " | " << ratio(r.get("xml"), fx) << " | "
              << (r.has("maxrss_kb") ? QString::number(r.get("maxrss_kb") / 1024.0, 'f', 0) : QStringLiteral("-")) << " | "
              << (r.has("anal") ? r.v.value(QStringLiteral("payouts")) + QStringLiteral(" payouts")
                          + (r.has("late_payouts") ? QStringLiteral(" + ") + r.v.value(QStringLiteral("late_payouts")) + QStringLiteral(" late") : QString())
                          + QStringLiteral(", ") + r.v.value(QStringLiteral("anal")) + QStringLiteral(" anal, ")
                          + r.v.value(QStringLiteral("zbir")) + QStringLiteral(" zbir, ") + r.v.value(QStringLiteral("hist"))
                          + QStringLiteral(" hst / ") + r.v.value(QStringLiteral("files"))
                                : QString())
              << (r.note.isEmpty() ? QString() : QStringLiteral(" ") + r.note) << " | "
              << r.v.value(QStringLiteral("grid_open_ms"), QStringLiteral("-")) << " | "
              << r.v.value(QStringLiteral("grid_scroll_max_ms"), QStringLiteral("-")) << " | "
              << r.v.value(QStringLiteral("grid_reopen_ms"), QStringLiteral("-")) << " | "
              << r.v.value(QStringLiteral("reread_floor_ms"), QStringLiteral("-")) << " | " << secs(r.get("read_day")) << " | " << secs(r.get("check")) << " | " << ratio(r.get("check"), r.get("read_day")) << " |\n";
    }
    // Growth tenfold in payouts, 10,000 -> 100,000 and 100,000 -> 1,000,000 (linear work
    // grows tenfold).
    QStringList growth;
    const auto cliDaily = [](const Run& r) {
        return r.has("cli_collect") && r.has("cli_xml") ? r.get("cli_collect") + r.get("cli_xml") : -1.0;
    };
    for (const int from : {10000, 100000}) {
        QStringList seen;
        for (const Run& a : runs) {
            const QString key = a.shape + u'/' + a.backend;
            if (seen.contains(key))
                continue;
            seen << key;
            const Run* small = nullptr;
            const Run* large = nullptr;
            for (const Run& r : runs) {
                if (r.shape == a.shape && r.backend == a.backend && r.n == from)
                    small = &r;
                if (r.shape == a.shape && r.backend == a.backend && r.n == from * 10)
                    large = &r;
            }
            if (!small || !large)
                continue;
            QStringList parts;
            parts << QStringLiteral("rek2cli daily run %1").arg(ratio(cliDaily(*large), cliDaily(*small)));
            parts << QStringLiteral("daily run %1").arg(ratio(dailyRun(*large), dailyRun(*small)));
            for (const char* k : {"cli_collect", "cli_collect2", "cli_xml", "cli_collect_kb", "cli_xml_kb", "collection",
                                 "collection2", "rebuild", "xml", "floor_insert", "floor_xml", "maxrss_kb", "grid_open_ms",
                                 "grid_reopen_ms", "read_day", "check"})
                if (large->has(k) && small->has(k))
                    parts << QStringLiteral("%1 %2").arg(QLatin1String(k), ratio(large->get(k), small->get(k)));
            growth << QStringLiteral("- %1 %2, %3 -> %4: %5")
                          .arg(a.shape, a.backend, QString::number(from), QString::number(from * 10), parts.join(QStringLiteral(", ")));
        }
    }
    if (!growth.isEmpty())
        out() << "\nGrowth factors:\n" << growth.join(u'\n') << "\n";
    out().flush();
}


// ---------------------------------------------------------------------------------------
// The enhanced grid: copy to the clipboard and print to PDF

struct GridBenchData {
    std::unique_ptr<db::Session> session;
    std::unique_ptr<db::Dataset> dataset;
};

// n analytic-like records: numbers, names, a tax number, a date and two amounts.
GridBenchData gridBenchData(int n)
{
    GridBenchData d;
    d.session = testdb::open(QStringLiteral("sqlite"), false, false);
    QSqlQuery q(d.session->database());
    if (!q.exec(QStringLiteral("CREATE TABLE GB (ID INTEGER, IME VARCHAR(40), PRIIMEK VARCHAR(40), DAVCNA VARCHAR(8), "
                               "NASLOV VARCHAR(60), DATUM DATE, BRUTO DOUBLE PRECISION, DAVEK DOUBLE PRECISION)")))
        throw Error(q.lastError().text());
    if (!q.exec(QStringLiteral(
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
            "INSERT INTO GB SELECT x, 'Ime ' || (x % 97), 'Priimek \"' || (x % 1013) || '\"', "
            "printf('%08d', 10000000 + x), 'Ulica ' || (x % 500) || ', 1000 Ljubljana', "
            "date('2024-01-01', '+' || (x % 180) || ' days'), x * 1.25, x * 0.3125 FROM c")
                     .arg(n)))
        throw Error(q.lastError().text());
    d.dataset = std::make_unique<db::Dataset>(*d.session, QStringLiteral("odsBench"));
    d.dataset->setSql(QStringLiteral("select * from GB order by ID"));
    using db::FieldKind;
    d.dataset->declareField({QStringLiteral("ID"), QStringLiteral("ID"), 7, {}, true, false, FieldKind::Number});
    d.dataset->declareField({QStringLiteral("IME"), QStringLiteral("Ime"), 12, {}, true, false, FieldKind::Text});
    d.dataset->declareField({QStringLiteral("PRIIMEK"), QStringLiteral("Priimek"), 16, {}, true, false, FieldKind::Text});
    d.dataset->declareField({QStringLiteral("DAVCNA"), QStringLiteral("Davčna"), 8, {}, true, false, FieldKind::Text});
    d.dataset->declareField({QStringLiteral("NASLOV"), QStringLiteral("Naslov"), 24, {}, true, false, FieldKind::Text});
    d.dataset->declareField({QStringLiteral("DATUM"), QStringLiteral("Datum"), 10, {}, true, false, FieldKind::Date});
    d.dataset->declareField({QStringLiteral("BRUTO"), QStringLiteral("Bruto"), 12, QStringLiteral("#,##0.00"), true,
                             false, FieldKind::Number});
    d.dataset->declareField({QStringLiteral("DAVEK"), QStringLiteral("Davek"), 12, QStringLiteral("#,##0.00"), true,
                             false, FieldKind::Number});
    d.dataset->open();
    return d;
}

// The display texts of every record, read before the floors are timed.
QVector<QStringList> displayTexts(const db::Dataset& ds, const QList<int>& fields)
{
    QVector<QStringList> rows;
    rows.reserve(ds.recordCount());
    for (int r = 0; r < ds.recordCount(); ++r) {
        QStringList row;
        for (int f : fields)
            row << ds.displayText(r, f);
        rows << row;
    }
    return rows;
}

int gridBench(int copyRows, int printRows)
{
    QTemporaryDir dir;
    out() << "Enhanced grid (SQLite, offscreen)\n\n| phase | rows | ms | floor ms | ratio |\n|---|---:|---:|---:|---:|\n";
    auto line = [](const QString& phase, int rows, double v, double floor) {
        out() << "| " << phase << " | " << rows << " | " << ms(v) << " | " << ms(floor) << " | "
              << QString::number(v / std::max(floor, 0.001), 'f', 1) << " |\n";
        out().flush();
    };

    {
        progress(QStringLiteral("copy: %1 rows").arg(copyRows));
        GridBenchData d = gridBenchData(copyRows);
        toolkit::DataGrid grid;
        grid.setLabelText(QStringLiteral("Analitika"));
        grid.setDataset(d.dataset.get());
        grid.resize(1200, 700);
        grid.show();
        QApplication::processEvents();

        QElapsedTimer t;
        t.start();
        if (!grid.CopyToClipboard())
            throw Error(QStringLiteral("copy failed"));
        const double copy = msSince(t);
        const QString text = QGuiApplication::clipboard()->text();

        // The same text without the progress window.
        t.restart();
        const std::optional<QString> bare = toolkit::clipboardText(*d.dataset, QStringLiteral("Analitika"));
        QGuiApplication::clipboard()->setText(*bare);
        const double noProgress = msSince(t);

        // Floor: the display texts already in memory, joined by a plain loop.
        const QList<int> fields = toolkit::visibleFields(*d.dataset);
        const QVector<QStringList> rows = displayTexts(*d.dataset, fields);
        QVector<bool> quoted;
        for (int f : fields)
            quoted << (d.dataset->fields().at(f).kind == db::FieldKind::Text);
        t.restart();
        QString floor = QStringLiteral("Analitika\r\n");
        for (int f : fields)
            floor += d.dataset->fields().at(f).label + u'\t';
        for (const QStringList& row : rows) {
            floor += QStringLiteral("\r\n");
            for (int i = 0; i < row.size(); ++i) {
                if (quoted[i]) {
                    QString v = row[i];
                    v.replace(u'"', QStringLiteral("\"\""));
                    floor += u'"' + v + u'"';
                } else {
                    floor += row[i];
                }
                floor += u'\t';
            }
        }
        QGuiApplication::clipboard()->setText(floor);
        const double floorMs = msSince(t);
        if (floor != text || *bare != text)
            throw Error(QStringLiteral("copy: the texts differ"));
        line(QStringLiteral("copy to clipboard (grid, progress window)"), copyRows, copy, floorMs);
        line(QStringLiteral("copy to clipboard (text only, no window)"), copyRows, noProgress, floorMs);
        out() << "| clipboard text | " << text.size() << " chars | | | |\n";
    }

    {
        progress(QStringLiteral("print: %1 rows").arg(printRows));
        GridBenchData d = gridBenchData(printRows);
        QFont font = toolkit::DataGrid::gridFont();
        const QString title = QStringLiteral("Analitika");
        const QString file = dir.filePath(QStringLiteral("grid.pdf"));
        toolkit::ReportPrinter& rp = toolkit::ReportPrinter::instance();
        rp.setDialogHandler([&](QPrinter& p) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(file);
            p.setPageSize(QPageSize(QPageSize::A4));
            return true;
        });
        QElapsedTimer t;
        t.start();
        if (!toolkit::BeginReport(title, font) || !toolkit::PrintDataSet(title, *d.dataset) || !toolkit::EndReport())
            throw Error(QStringLiteral("print failed"));
        const double print = msSince(t);
        const qint64 size = QFileInfo(file).size();

        // Floor: the same engine and pages, the texts from memory, no dataset and no window.
        const QVector<toolkit::ReportColumn> columns = toolkit::ReportPrinter::columnsOf(*d.dataset, {});
        QList<int> fields;
        for (const auto& c : columns)
            fields << d.dataset->fieldIndex(c.name);
        const QVector<QStringList> rows = displayTexts(*d.dataset, fields);
        const QString floorFile = dir.filePath(QStringLiteral("floor.pdf"));
        t.restart();
        int sheets = 0;
        {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(floorFile);
            printer.setPageSize(QPageSize(QPageSize::A4));
            printer.setResolution(300);
            toolkit::PainterSurface surface(&printer);
            if (!surface.begin())
                throw Error(QStringLiteral("floor: no PDF"));
            toolkit::ReportEngine engine;
            engine.begin(&surface, title, font);
            engine.printRows(title, columns, int(rows.size()),
                             [&](int row, int column) { return rows[row][column]; });
            sheets = engine.page();
            engine.end();
            surface.end();
        }
        const double floorMs = msSince(t);
        line(QStringLiteral("print to PDF (grid's print engine)"), printRows, print, floorMs);
        out() << "| PDF | " << sheets << " pages | " << size / 1024 << " KiB | " << QFileInfo(floorFile).size() / 1024
              << " KiB | |\n";
    }
    out().flush();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    rek2::pinLocalTimeZone();
    // A run of its own (--one) shows the grid and needs a GUI application; without a
    // display it paints on the offscreen platform.
    bool one = false;
    for (int i = 1; i < argc; ++i)
        one = one || qstrcmp(argv[i], "--one") == 0 || qstrcmp(argv[i], "--grid") == 0;
    if (one && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> application =
        one ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *application;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times the daily run at large sizes."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("sizes"), QStringLiteral("Payout counts, comma separated."), QStringLiteral("list"),
                      QStringLiteral("1000,10000,100000")});
    parser.addOption({QStringLiteral("backends"), QStringLiteral("sqlite and/or postgres."), QStringLiteral("list"),
                      QStringLiteral("sqlite,postgres")});
    parser.addOption({QStringLiteral("phase-limit"), QStringLiteral("Stop a run whose phase takes longer (s, 0: none)."),
                      QStringLiteral("seconds"), QStringLiteral("180")});
    parser.addOption({QStringLiteral("shapes"),
                      QStringLiteral("Shapes of the day, comma separated: ") + devdata::LoadGenerator::shapeNames().join(QStringLiteral(", ")),
                      QStringLiteral("list"), QStringLiteral("mixed")});
    parser.addOption({QStringLiteral("no-grid"), QStringLiteral("Skip the grid phase (it is skipped above 100,000 payouts).")});
    parser.addOption({QStringLiteral("analyze-all"),
                      QStringLiteral("PostgreSQL: analyse the empty working tables too before collecting.")});
    parser.addOption({QStringLiteral("host-never-analysed"),
                      QStringLiteral("PostgreSQL: never analyse the host's tables, autovacuum off on them (a first bulk load).")});
    parser.addOption({QStringLiteral("log"), QStringLiteral("With --one: the debug log of the actions (\"Log.txt\")."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("rek2cli"), QStringLiteral("The rek2cli to time (default: the one built with the benchmark)."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("no-cli"), QStringLiteral("Skip rek2cli collect and xml as processes.")});
    parser.addOption({QStringLiteral("no-inprocess"), QStringLiteral("Skip the services run in this process (only rek2cli).")});
    parser.addOption({QStringLiteral("cli-log"), QStringLiteral("rek2cli's debug log (\"Log.txt\") copied to this file (one shape, size and backend)."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("one"), QStringLiteral("Internal: one run in this process (backend, then N).")});
    parser.addOption({QStringLiteral("grid"), QStringLiteral("The enhanced grid's copy and print beside their floors.")});
    parser.addOption({QStringLiteral("copy-rows"), QStringLiteral("With --grid: rows copied."), QStringLiteral("n"),
                      QStringLiteral("100000")});
    parser.addOption({QStringLiteral("print-rows"), QStringLiteral("With --grid: rows printed."), QStringLiteral("n"),
                      QStringLiteral("10000")});
    parser.addPositionalArgument(QStringLiteral("args"), QStringLiteral("With --one: backend and N."));
    parser.process(app);
    const int phaseLimit = parser.value(QStringLiteral("phase-limit")).toInt();

    try {
        if (parser.isSet(QStringLiteral("grid")))
            return gridBench(parser.value(QStringLiteral("copy-rows")).toInt(),
                             parser.value(QStringLiteral("print-rows")).toInt());
        if (parser.isSet(QStringLiteral("rek2cli")))
            rek2cliPath() = QFileInfo(parser.value(QStringLiteral("rek2cli"))).absoluteFilePath();
        RunOptions options;
        options.analyzeAll = parser.isSet(QStringLiteral("analyze-all"));
        options.withGrid = !parser.isSet(QStringLiteral("no-grid"));
        options.cli = !parser.isSet(QStringLiteral("no-cli"));
        options.inProcess = !parser.isSet(QStringLiteral("no-inprocess"));
        options.cliLog = parser.value(QStringLiteral("cli-log"));
        options.hostNeverAnalysed = parser.isSet(QStringLiteral("host-never-analysed"));
        if (parser.isSet(QStringLiteral("one"))) {
            const QStringList a = parser.positionalArguments();
            if (a.size() != 2)
                parser.showHelp(2);
            const int n = a[1].toInt();
            RunOptions o = options;
            o.withGrid = o.withGrid && n <= 100000;
            return runOne(a[0], parser.value(QStringLiteral("shapes")).section(u',', 0, 0), n, phaseLimit,
                          parser.value(QStringLiteral("log")), o);
        }
        QList<int> sizes;
        for (const QString& v : parser.value(QStringLiteral("sizes")).split(u',', Qt::SkipEmptyParts))
            sizes << v.trimmed().toInt();
        const QStringList backends = parser.value(QStringLiteral("backends")).split(u',', Qt::SkipEmptyParts);
        const QStringList shapes = parser.value(QStringLiteral("shapes")).split(u',', Qt::SkipEmptyParts);
        QList<Run> runs;
        for (const QString& shape : shapes) {
            if (!devdata::LoadGenerator::shapeByName(shape))
                throw Error(QStringLiteral("unknown shape ") + shape);
            for (const QString& b : backends) {
                if (b == QLatin1String("postgres") && !PgServer::configured()) {
                    std::fprintf(stderr, "postgres skipped: REK2_TEST_PG_URL is not set\n");
                    continue;
                }
                for (int n : sizes) {
                    std::fprintf(stderr, "%s, %s, N = %d\n", qPrintable(shape), qPrintable(b), n);
                    runs << runChild(shape, b, n, phaseLimit, options);
                    printTable({runs.last()}); // as it goes: a long series is read while it runs
                }
            }
        }
        printTable(runs);
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
