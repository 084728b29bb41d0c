// rek2cli [OPTIONS] DATABASE [USER [PASSWORD]] COMMAND [ARGS]: the program without a window,
// for scheduled runs, scripts and setting up databases.
//
// Exit codes: 0 done, 1 the command failed (its message is on stderr), 2 wrong usage,
// 3 (daily) returns were left waiting or a day's payouts are still not collected, 4 (check,
// xml, daily) the check before filing found errors, (audit --verify) the audit trail is not whole.

#include "base/Error.h"
#include "base/Clock.h"
#include "base/CommandLine.h"
#include "base/MessageService.h"
#include "context/RekContext.h"
#include "context/Startup.h"
#include "base/Credentials.h"
#include "base/Locations.h"
#include "base/LocalZone.h"
#include "base/PrivateFiles.h"
#include "db/AuditTrail.h"
#include "db/Backup.h"
#include "base/Version.h"
#include "cli/DailyCommands.h"
#include "cli/DailyRun.h"
#include "cli/HistoryCommands.h"
#include "cli/OutputFormat.h"
#include "check/ReturnCheck.h"
#include "devdata/DemoData.h"
#include "devdata/LoadGenerator.h"
#include "devdata/SyntheticMark.h"
#include "db/PgUrl.h"
#include "db/Schema.h"
#include "db/Session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <optional>
#include <unistd.h>

using rek2::Error;
namespace db = rek2::db;
namespace devdata = rek2::devdata;

namespace {

QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}

// A message of the program on stderr: "rek2cli: " before its first line.
void say(const QString& text)
{
    err() << "rek2cli: " << text << Qt::endl;
}

// -q: only errors and what a run leaves undone on stderr; -v: the debug log's lines too.
bool quiet = false;
bool verbose = false;

// What a run did, on stderr unless -q.
void inform(const QString& text)
{
    if (!quiet)
        say(text);
}

using rek2::cmdline::takeFlag;
using rek2::cmdline::takeOption;
using rek2::cmdline::UsageError;

// What a headless run shows instead of message boxes: every text goes to stderr and
// every question gets the first button, as a user confirming would.
class StderrMessages : public rek2::MessageService {
public:
    int opozorilo(const QString& text, const QString&, const QString&) override
    {
        say(text);
        return 1;
    }
    void napaka(const QString& text, const QString&) override { say(text); }
    void message(const QString& text) override { inform(text); }
    void statusPanel(bool, const QString&) override {}
    // Said once a wait: a scheduled run's log tells why it took long, or why it was refused.
    void waitingForLock(const QString& text) override
    {
        if (text.isEmpty())
            m_waitTold = false;
        else if (!m_waitTold) {
            say(text);
            m_waitTold = true;
        }
    }

private:
    bool m_waitTold = false;
};

struct Invocation {
    QString database;
    QString user;
    QString password;
    QStringList args; // after the command name
    QTextStream& out;
    std::optional<rek2::OutputFormat> format; // --format of the listing commands
    int exitCode = 0;
};

// An empty password the server asked for: asked on the terminal when there is one (not in a
// scheduled run, where stdin is no terminal). True when a password was typed.
bool askPassword(Invocation& inv, const Error& failure)
{
    if (!inv.password.isEmpty() || !rek2::Credentials::isMissingPassword(failure.message()) || !::isatty(STDIN_FILENO))
        return false;
    const auto typed = rek2::Credentials::promptOnTerminal(
        QStringLiteral("Geslo za %1 (%2): ").arg(inv.user.isEmpty() ? QStringLiteral("uporabnika") : inv.user,
                                                  db::PgUrl::redacted(inv.database)));
    if (!typed || typed->isEmpty())
        return false;
    inv.password = *typed;
    return true;
}

// ---- argument helpers ---------------------------------------------------------------------

// Removes "--name VALUE" from args and returns VALUE.
qint64 parseNumber(const QString& text, const QString& what, qint64 min, qint64 max)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < min || v > max)
        throw UsageError{QStringLiteral("Neveljavno %1: %2").arg(what, text)};
    return v;
}

QDate parseDate(const QString& text)
{
    try {
        return rek2::DailyCommands::parseIsoDate(text);
    } catch (const Error& e) {
        throw UsageError{e.message()};
    }
}

void noMoreArguments(const QStringList& args)
{
    if (!args.isEmpty())
        throw UsageError{QStringLiteral("Odvečni argumenti: %1").arg(args.join(u' '))};
}

// ---- database helpers ---------------------------------------------------------------------

std::unique_ptr<db::Session> logon(Invocation& inv, bool createMissing = false)
{
    auto s = std::make_unique<db::Session>();
    for (;;) {
        s->setLogonData(inv.database, inv.user, inv.password);
        try {
            s->logon(createMissing);
            return s;
        } catch (const Error& e) {
            if (!askPassword(inv, e))
                throw;
        }
    }
}

struct SchemaResult {
    bool working = false; // created now
    bool host = false;
};

// Creates the working tables, indexes and sequences that are missing and, with `host`,
// the host tables that are missing; everything in one transaction.
SchemaResult ensureSchema(db::Session& s, bool host)
{
    SchemaResult r;
    const QStringList working = db::Schema::createStatements(s, false);
    for (const QString& sql : db::Schema::createMissing(s, host))
        (working.contains(sql) || sql.startsWith(QLatin1String("DROP INDEX ")) ? r.working : r.host) = true;
    return r;
}

// The program's start-up as the window runs it (settings file, logon with the alias
// fallback, settings rows), then `work` on the context.
void withStartup(Invocation& inv, const std::function<void(rek2::RekContext&)>& work)
{
    db::Session session;
    StderrMessages messages;
    rek2::RekContext ctx(session, messages);
    if (verbose)
        ctx.debugEcho = [](const QString& line) { err() << "rek2cli: [dnevnik] " << line << Qt::endl; };
    rek2::Startup startup(ctx, rek2::Locations::current());
    startup.readSettingsFile();
    for (;;) {
        try {
            if (!startup.logon(inv.database, inv.user, inv.password))
                throw Error(QStringLiteral("Prijava v bazo ni uspela: %1").arg(db::PgUrl::redacted(inv.database)));
            break;
        } catch (const Error& e) {
            if (!askPassword(inv, e))
                throw;
        }
    }
    startup.readDatabaseSettings();
    work(ctx);
}

// FROM [TO]: the period's whole days; TO defaults to FROM.
std::pair<QDate, QDate> takePeriod(QStringList& args)
{
    if (args.isEmpty())
        throw UsageError{QStringLiteral("Manjka datum od")};
    const QDate from = parseDate(args.takeFirst());
    const QDate to = args.isEmpty() ? from : parseDate(args.takeFirst());
    return {from, to};
}

// OD DO, both required (xml, check, history).
std::pair<QDate, QDate> takeWholePeriod(QStringList& args)
{
    if (args.size() < 2)
        throw UsageError{QStringLiteral("Manjka obdobje OD DO")};
    const QDate from = parseDate(args.takeFirst());
    const QDate to = parseDate(args.takeFirst());
    return {from, to};
}

// ---- commands -----------------------------------------------------------------------------

void cmdInit(Invocation& inv)
{
    const bool host = takeFlag(inv.args, QStringLiteral("--host"));
    noMoreArguments(inv.args);
    auto s = logon(inv, true); // the one command that may create a SQLite file
    db::Schema::requireSound(*s, host);
    const SchemaResult r = ensureSchema(*s, host);
    if (r.working)
        inv.out << "Delovne tabele in sekvence so ustvarjene.\n";
    if (r.host)
        inv.out << "Tabele gostiteljskega sistema so ustvarjene.\n";
    if (!r.working && !r.host)
        inv.out << "Tabele že obstajajo; nič ni spremenjeno.\n";
}

// The demo and the load generator write only into test and demo databases: host tables with
// rows they did not write are a back office's, and are left alone unless `force`.
void refuseForeignHostRows(db::Session& s, bool force)
{
    const QStringList tables = devdata::SyntheticMark::foreignHostTables(s);
    if (tables.isEmpty() || force)
        return;
    throw Error(QStringLiteral("Tabele gostitelja (%1) vsebujejo podatke, ki jih ni vpisal ukaz demo ali loadgen. "
                               "Sintetični podatki so le za testne in demo baze; z --force jih vpišete vseeno.")
                    .arg(tables.join(QStringLiteral(", "))));
}

void cmdDemo(Invocation& inv)
{
    const auto seed = takeOption(inv.args, QStringLiteral("--seed"));
    const auto date = takeOption(inv.args, QStringLiteral("--date"));
    noMoreArguments(inv.args);
    const devdata::DemoData demo(seed ? quint32(parseNumber(*seed, QStringLiteral("seme"), 0, 0xffffffffLL)) : 1u,
                            date ? parseDate(*date) : QDate());
    auto s = logon(inv);
    // Checked before anything is created: a database with rows is left as it was.
    refuseForeignHostRows(*s, false);
    if (!devdata::DemoData::isEmpty(*s))
        throw Error(QStringLiteral("Baza ni prazna: demo podatki se vpišejo le v prazno bazo."));
    ensureSchema(*s, true);
    const devdata::DemoData::Counts c = demo.fill(*s);
    devdata::SyntheticMark::mark(*s);
    inv.out << "Demo podatki do " << demo.lastDay().toString(QStringLiteral("dd.MM.yyyy")) << ": " << c.persons
            << " oseb, " << c.payouts << " izplačil, " << c.taxEvents << " davčnih odtegljajev (" << c.taxPaidLater
            << " plačanih kasneje).\n";

    // The settings the demo needs ('DO1' tax events), unless the program folder has its own.
    const QString folder = rek2::Startup::defaultProgramFolder();
    if (!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("rek2.ini"))))
        inv.out << "Nastavitve: " << devdata::DemoData::writeSettingsFile(folder) << '\n';
}

void cmdLoadgen(Invocation& inv)
{
    const auto seed = takeOption(inv.args, QStringLiteral("--seed"));
    const auto date = takeOption(inv.args, QStringLiteral("--date"));
    const auto shapeName = takeOption(inv.args, QStringLiteral("--shape"));
    const auto shape = shapeName ? devdata::LoadGenerator::shapeByName(*shapeName) : devdata::LoadGenerator::Shape::Mixed;
    if (!shape)
        throw UsageError{QStringLiteral("Neznana oblika dneva %1 (možne: %2)")
                             .arg(*shapeName, devdata::LoadGenerator::shapeNames().join(QStringLiteral(", ")))};
    const auto late = takeOption(inv.args, QStringLiteral("--late"));
    const bool force = takeFlag(inv.args, QStringLiteral("--force"));
    if (late) {
        // Payouts booked after the day was collected: added to the day's existing holders.
        noMoreArguments(inv.args);
        const int count = int(parseNumber(*late, QStringLiteral("število naknadnih izplačil"), 0, 10000000));
        const devdata::LoadGenerator gen(0, seed ? quint32(parseNumber(*seed, QStringLiteral("seme"), 0, 0xffffffffLL)) : 1u,
                                    date ? parseDate(*date) : QDate(), *shape);
        auto s = logon(inv);
        refuseForeignHostRows(*s, force);
        const devdata::LoadGenerator::Result r = gen.lateBookings(*s, count);
        devdata::SyntheticMark::mark(*s);
        inv.out << "Naknadno knjižena izplačila " << gen.date().toString(QStringLiteral("dd.MM.yyyy")) << ": " << r.payouts
                << " (" << r.taxPaidLater << " z davkom plačanim kasneje), IDDOG " << r.firstIdDog << '-' << r.lastIdDog << '\n';
        return;
    }
    if (inv.args.isEmpty())
        throw UsageError{QStringLiteral("Manjka število oseb")};
    const int persons = int(parseNumber(inv.args.takeFirst(), QStringLiteral("število oseb"), 0, 10000000));
    noMoreArguments(inv.args);
    const devdata::LoadGenerator gen(persons,
                                seed ? quint32(parseNumber(*seed, QStringLiteral("seme"), 0, 0xffffffffLL)) : 1u,
                                date ? parseDate(*date) : QDate(), *shape);
    auto s = logon(inv);
    refuseForeignHostRows(*s, force);
    ensureSchema(*s, true);
    QElapsedTimer timer;
    timer.start();
    const devdata::LoadGenerator::Result r = gen.run(*s);
    devdata::SyntheticMark::mark(*s);
    inv.out << "Izplačila " << gen.date().toString(QStringLiteral("dd.MM.yyyy")) << ": " << r.payouts << " ("
            << r.taxPaidLater << " z davkom plačanim kasneje), IDDOG " << r.firstIdDog << '-' << r.lastIdDog
            << ", " << QString::number(timer.elapsed() / 1000.0, 'f', 1) << " s\n";
}

// The summaries a command wrote: their ids, or with --format the summaries themselves, in
// the order the collection tab lists them.
void printSummaries(Invocation& inv, rek2::RekContext& ctx, const QList<qint64>& ids)
{
    const rek2::OutputTable t = rek2::summaries(ctx, ids);
    if (inv.format) {
        t.write(inv.out, *inv.format);
        return;
    }
    for (const QVariantList& row : t.rows)
        inv.out << qRound64(row.value(0).toDouble()) << '\n';
    inv.out.flush();
}

// collect and show.
void summariesCommand(Invocation& inv,
                      QList<qint64> (*run)(rek2::RekContext&, const QDate&, const QDate&))
{
    const auto [from, to] = takePeriod(inv.args);
    noMoreArguments(inv.args);
    withStartup(inv, [&](rek2::RekContext& ctx) { printSummaries(inv, ctx, run(ctx, from, to)); });
}

void cmdCollect(Invocation& inv) { summariesCommand(inv, rek2::DailyCommands::collect); }
void cmdShow(Invocation& inv) { summariesCommand(inv, rek2::DailyCommands::show); }

void cmdXml(Invocation& inv)
{
    const bool force = takeFlag(inv.args, QStringLiteral("--force"));
    const auto [from, to] = takeWholePeriod(inv.args);
    QList<qint64> ids;
    for (const QString& a : inv.args)
        ids << parseNumber(a, QStringLiteral("ID zbirne"), 1, std::numeric_limits<qint64>::max());
    withStartup(inv, [&](rek2::RekContext& ctx) {
        QList<qint64> refused;
        if (!inv.format) {
            refused = rek2::DailyCommands::xml(ctx, from, to, ids, inv.out, force);
        } else {
            QString files;
            QTextStream written(&files);
            // The files filed before a failure are listed all the same.
            const auto list = [&] {
                written.flush();
                rek2::writtenFiles(files.split(u'\n', Qt::SkipEmptyParts)).write(inv.out, *inv.format);
                inv.out.flush();
            };
            try {
                refused = rek2::DailyCommands::xml(ctx, from, to, ids, written, force);
            } catch (...) {
                list();
                throw;
            }
            list();
        }
        if (!refused.isEmpty()) {
            QStringList names;
            for (qint64 id : std::as_const(refused))
                names << QString::number(id);
            say(QStringLiteral("Zaradi napak kontrole ni zapisanih zbirnih: %1 (%2). Zapišete jih z --force.")
                    .arg(refused.size())
                    .arg(names.join(QStringLiteral(", "))));
            inv.exitCode = 4;
        }
    });
}

// The findings (or, with --stanje, the status of the days) on stdout, the count on stderr;
// exit 4 when the check found errors.
void reportCheck(Invocation& inv, const rek2::check::CheckResult& result, bool days, const QString& period)
{
    const rek2::OutputTable table = days ? rek2::dayStatuses(result) : rek2::checkFindings(result);
    if (inv.format) {
        table.write(inv.out, *inv.format);
    } else {
        QString text;
        QTextStream lines(&text);
        table.write(lines, rek2::OutputFormat::Tsv);
        lines.flush();
        inv.out << text.section(u'\n', 1); // without the header, as the other commands print
    }
    inv.out.flush();
    inform(QStringLiteral("Kontrola %1: zbirnih %2, analitičnih zapisov %3, datotek %4; napak %5, opozoril %6.")
            .arg(period)
            .arg(result.returnsChecked)
            .arg(result.recordsChecked)
            .arg(result.filesChecked)
            .arg(result.errorCount())
            .arg(result.warningCount()));
    if (result.hasErrors())
        inv.exitCode = 4;
}

void cmdCheck(Invocation& inv)
{
    const bool days = takeFlag(inv.args, QStringLiteral("--stanje"));
    const auto [from, to] = takeWholePeriod(inv.args);
    noMoreArguments(inv.args);
    withStartup(inv, [&](rek2::RekContext& ctx) {
        reportCheck(inv, rek2::check::ReturnCheck::check(ctx, from, to), days,
                    from.toString(Qt::ISODate) + QStringLiteral(" do ") + to.toString(Qt::ISODate));
    });
}

void cmdImport(Invocation& inv)
{
    if (inv.args.size() < 2)
        throw UsageError{QStringLiteral("Manjkata datoteka in dan")};
    const QString file = inv.args.takeFirst();
    const QDate day = parseDate(inv.args.takeFirst());
    noMoreArguments(inv.args);
    withStartup(inv, [&](rek2::RekContext& ctx) {
        printSummaries(inv, ctx, rek2::DailyCommands::importSheet(ctx, file, day, err()));
    });
}

void cmdHistory(Invocation& inv)
{
    const auto [from, to] = takeWholePeriod(inv.args);
    noMoreArguments(inv.args);
    withStartup(inv, [&](rek2::RekContext& ctx) {
        if (inv.format)
            rek2::historyReturns(ctx, from, to).write(inv.out, *inv.format);
        else
            rek2::HistoryCommands::list(ctx, from, to, inv.out);
    });
}

// One day of the scheduled run: its collection and XML files, the files on stdout (with
// --format gathered into `files` for one table at the end), then the check of the day.
// Returns the day's exit code: 0, 3 when returns were left waiting or payouts are still not
// collected, 4 when the check found errors.
int dailyDay(Invocation& inv, rek2::RekContext& ctx, const QDate& day, QStringList& files)
{
    QString text;
    QTextStream written(&text);
    QStringList list;
    // The files filed before a failure are printed all the same.
    const auto take = [&] {
        written.flush();
        list = text.split(u'\n', Qt::SkipEmptyParts);
        files += list;
        if (!inv.format) {
            for (const QString& f : std::as_const(list))
                inv.out << f << '\n';
            inv.out.flush();
        }
    };
    QList<rek2::DailyRun::Waiting> waiting;
    try {
        waiting = rek2::DailyRun::run(ctx, day, written);
    } catch (...) {
        take();
        throw;
    }
    take();
    int code = 0;
    for (const rek2::DailyRun::Waiting& w : waiting)
        say(rek2::DailyRun::describe(w));
    if (!waiting.isEmpty()) {
        inform(QStringLiteral("Dan %1: zapisanih datotek XML %2, zbirnih, ki čakajo, %3.")
                .arg(day.toString(Qt::ISODate))
                .arg(list.size())
                .arg(waiting.size()));
        code = 3;
    }
    // The run ends with the check of the day: its findings on stderr, exit 4 on errors.
    const rek2::check::CheckResult result = rek2::check::ReturnCheck::check(ctx, day, day);
    for (const rek2::check::Finding& f : result.findings)
        say(f.severityText() + QStringLiteral(": ") + rek2::check::ReturnCheck::describe(f));
    // Payouts booked while the day was collected are taken by the next run.
    for (const rek2::check::DayStatus& s : result.days)
        if (s.day == day && s.collected < s.payouts)
            code = 3;
    inform(QStringLiteral("Kontrola dneva %1: napak %2, opozoril %3.")
            .arg(day.toString(Qt::ISODate))
            .arg(result.errorCount())
            .arg(result.warningCount()));
    return result.hasErrors() ? 4 : code;
}

QString isoDays(const QList<QDate>& days)
{
    QStringList names;
    for (const QDate& d : days)
        names << d.toString(Qt::ISODate);
    return names.join(QStringLiteral(", "));
}

// The scheduled run: yesterday, and before it every earlier day within the reach of
// "DnevniZagonDni" that a missed or failed run left behind; with --date that day alone. Each
// day is done as a run of it alone does it. Across days the worst exit code wins: 4 (check
// errors) over 3 (returns waiting, payouts not collected) over 0. A day that fails ends the
// run with exit 1; the days before it are done, and the next run starts from the failed one.
void cmdDaily(Invocation& inv)
{
    const auto date = takeOption(inv.args, QStringLiteral("--date"));
    noMoreArguments(inv.args);
    const QDate only = date ? parseDate(*date) : QDate();
    withStartup(inv, [&](rek2::RekContext& ctx) {
        const QList<QDate> days = only.isValid() ? QList<QDate>{only} : rek2::DailyRun::daysToDo(ctx, rek2::Clock::currentDate());
        if (days.size() > 1)
            inform(QStringLiteral("Dnevi, ki jih zagon opravi: %1.").arg(isoDays(days)));
        QStringList files;
        QList<QDate> done;
        const auto writeFiles = [&] {
            if (inv.format) {
                rek2::writtenFiles(files).write(inv.out, *inv.format);
                inv.out.flush();
            }
        };
        const auto stop = [&](const QDate& day, const QString& message) {
            writeFiles();
            say(message);
            say(QStringLiteral("Dan %1 ni opravljen; naslednji zagon nadaljuje z njim. Opravljeni dnevi: %2.")
                    .arg(day.toString(Qt::ISODate), done.isEmpty() ? QStringLiteral("nobeden") : isoDays(done)));
            inv.exitCode = 1;
        };
        for (const QDate& day : days) {
            try {
                inv.exitCode = std::max(inv.exitCode, dailyDay(inv, ctx, day, files));
            } catch (const Error& e) {
                return stop(day, e.message());
            } catch (const std::exception& e) {
                return stop(day, QString::fromLocal8Bit(e.what()));
            }
            done << day;
        }
        writeFiles();
    });
}

qint64 takeId(QStringList& args)
{
    if (args.isEmpty())
        throw UsageError{QStringLiteral("Manjka ID zbirne")};
    return parseNumber(args.takeFirst(), QStringLiteral("ID zbirne"), 1, std::numeric_limits<qint64>::max());
}

void cmdEdp(Invocation& inv)
{
    const qint64 id = takeId(inv.args);
    if (inv.args.isEmpty())
        throw UsageError{QStringLiteral("Manjka EDP številka")};
    const QString number = inv.args.takeFirst();
    noMoreArguments(inv.args);
    withStartup(inv, [&](rek2::RekContext& ctx) { rek2::HistoryCommands::edp(ctx, id, number, inv.out); });
}

void cmdBackup(Invocation& inv)
{
    if (inv.args.isEmpty())
        throw UsageError{QStringLiteral("Manjka ime datoteke kopije")};
    const QString target = inv.args.takeFirst();
    noMoreArguments(inv.args);
    auto s = logon(inv);
    const db::BackupResult r = db::backupSqlite(*s, target);
    inv.out << r.file << '\n';
    if (!r.sequenceFile.isEmpty())
        inv.out << r.sequenceFile << '\n';
}

void copyCommand(Invocation& inv, bool cancellation)
{
    const qint64 id = takeId(inv.args);
    noMoreArguments(inv.args);
    withStartup(inv, [&](rek2::RekContext& ctx) { rek2::HistoryCommands::copy(ctx, id, cancellation, inv.out); });
}
void cmdStorno(Invocation& inv) { copyCommand(inv, true); }
void cmdPopravek(Invocation& inv) { copyCommand(inv, false); }

// The audit trail: its entries (of the days FROM..TO, touching an id, of a user), or with
// --verify the walk along its chain: exit 0 when whole, 4 naming the first entry changed,
// removed or put in out of order.
void cmdAudit(Invocation& inv)
{
    const bool verify = takeFlag(inv.args, QStringLiteral("--verify"));
    db::AuditFilter filter;
    if (const auto id = takeOption(inv.args, QStringLiteral("--id")))
        filter.id = parseNumber(*id, QStringLiteral("ID"), 1, std::numeric_limits<qint64>::max());
    if (const auto user = takeOption(inv.args, QStringLiteral("--user")))
        filter.user = *user;
    if (!inv.args.isEmpty())
        std::tie(filter.from, filter.to) = takePeriod(inv.args);
    noMoreArguments(inv.args);
    if (verify && (filter.from.isValid() || filter.id != 0 || !filter.user.isEmpty()))
        throw UsageError{QStringLiteral("--verify preveri vso sled: brez obdobja, --id in --user")};
    auto s = logon(inv);
    if (verify) {
        const db::AuditVerification v = db::AuditTrail::verify(*s);
        if (!v.whole()) {
            say(QStringLiteral("Revizijska sled ni cela: %1. Pregledanih vnosov: %2.").arg(v.problem).arg(v.entries));
            inv.out << v.badEntry << '\n';
            inv.exitCode = 4;
            return;
        }
        // The last entry and its hash: kept elsewhere (the service's journal), they show later
        // whether entries were cut off the end.
        say(QStringLiteral("Revizijska sled je cela: %1 vnosov.").arg(v.entries));
        if (v.entries > 0)
            inv.out << v.lastId << '\t' << v.lastHash << '\n';
        return;
    }
    const rek2::OutputTable table = rek2::auditEntries(db::AuditTrail::read(*s, filter));
    if (inv.format) {
        table.write(inv.out, *inv.format);
    } else {
        QString text;
        QTextStream lines(&text);
        table.write(lines, rek2::OutputFormat::Tsv);
        lines.flush();
        inv.out << text.section(u'\n', 1); // without the header, as the other commands print
    }
}

struct Command {
    const char* name;
    const char* synopsis;
    const char* help; // what `rek2cli COMMAND --help` adds to the synopsis
    void (*run)(Invocation&);
};

// A new command is one line here and one function above.
const Command kCommands[] = {
    {"init", "init [--host]", "Ustvari manjkajoče delovne tabele, indekse in sekvence (z --host tudi prazne tabele gostitelja, za testno ali demo bazo). Na SQLite ustvari datoteko baze.", cmdInit},
    {"demo", "demo [--seed N] [--date YYYY-MM-DD]", "Za teste in demo: vpiše sintetični zaledni sistem (pol leta izplačil do datuma, privzeto včeraj) v prazno bazo.", cmdDemo},
    {"loadgen", "loadgen N [--shape mixed|issuer|spread|correction] [--seed S] [--date YYYY-MM-DD] [--force]\n  loadgen --late M [--date YYYY-MM-DD] [--force]", "Za teste in merjenje: doda en dan z N izplačili (z --late M izplačil, knjiženih po prenosu). Baze s podatki gostitelja, ki jih ni vpisal demo ali loadgen, ne spremeni brez --force.", cmdLoadgen},
    {"collect", "collect OD [DO] [--format tsv|csv|json]", "\"Prenos iz DOG\" za obdobje; izpiše ID zbirnih (s --format zbirne z glavo).", cmdCollect},
    {"show", "show OD [DO] [--format tsv|csv|json]", "\"?\" za obdobje; izpiše ID zbirnih (s --format zbirne z glavo).", cmdShow},
    {"import", "import DATOTEKA DAN", "Uvoz prvega lista (.xlsx, .ods, .xls, .csv) za dan; izpiše ID zbirnih.", cmdImport},
    {"xml", "xml OD DO [ID...] [--force] [--format tsv|csv|json]", "Zapiše datoteke XML zbirnih obdobja (ali le navedenih) in izpiše njihova imena. Zbirnega z napakami kontrole ne zapiše brez --force (izhod 4).", cmdXml},
    {"check", "check OD DO [--stanje] [--format tsv|csv|json]", "Kontrola zbirnih obdobja (čakajočih in oddanih), njihovih datotek in stanja dni; izpiše ugotovitve (s --stanje stanje dni izplačil). Izhod 0: brez napak; 4: napake.", cmdCheck},
    {"daily", "daily [--date YYYY-MM-DD] [--format tsv|csv|json]", "Dnevni zagon: \"Prenos iz DOG\" in XML za včeraj (ali za dan --date), na koncu kontrola dneva. Brez --date najprej še vsak prejšnji dan, ki ni prenesen ali ima zbirne, ki čakajo (največ DnevniZagonDni dni nazaj, privzeto 31), po vrsti. Izhod 0: vse oddano; 3: zbirni dneva čakajo (vsak je naveden na stderr); 4: kontrola je našla napake; 1: napaka (opravljeni dnevi so navedeni, naslednji zagon nadaljuje). Pri več dneh velja najhujši izhod: 4 pred 3 pred 0.", cmdDaily},
    {"history", "history OD DO [--format tsv|csv|json]", "Zgodovinski zbirni obdobja: ID, tip, EDP, datuma, datoteka, popravljen.", cmdHistory},
    {"edp", "edp ID ŠTEVILKA", "Vnese EDP številko oddanega zbirnega ID.", cmdEdp},
    {"storno", "storno ID", "Pripravi storno oddanega zbirnega ID; izpiše ID novega zbirnega.", cmdStorno},
    {"backup", "backup DATOTEKA", "Dosledna kopija baze SQLite (z datoteko sekvenc -rek2seq) med delom drugih programov, pod zaklepom oddaje; izpiše imena kopij. Obnovi se s kopiranjem obeh datotek nazaj, ko noben program ne dela z bazo. Bazo PostgreSQL kopirajte s pg_dump.", cmdBackup},
    {"popravek", "popravek ID", "Pripravi popravek zbirnega ID (brez EDP številke: vrnitev v nabor); izpiše ID.", cmdPopravek},
    {"audit", "audit [OD DO] [--id N] [--user U] [--format tsv|csv|json]\n  audit --verify", "Revizijska sled: kdo je kdaj kaj spremenil (dnevi OD..DO po času strežnika, vnosi zbirnega, analitike ali oddanega zbirnega N, uporabnika baze ali sistema U). Z --verify preveri verigo vnosov: izhod 0, ko je cela (izpiše zadnji vnos in njegov hash), 4, ko je vnos spremenjen, odstranjen ali vstavljen izven vrstnega reda (izpiše njegov ID).", cmdAudit},
};

const char* const kUsage = "Uporaba: rek2cli [MOŽNOSTI] BAZA [UPORABNIK [GESLO]] UKAZ [ARGUMENTI]\n";

const Command* commandByName(const QString& name)
{
    for (const Command& c : kCommands)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

void printUsage(QTextStream& s)
{
    s << kUsage
      << "\n  BAZA       pot do datoteke SQLite ali postgresql://[uporabnik@]strežnik[:vrata]/baza[?parametri]\n"
         "             (parametri libpq: sslmode, sslrootcert, host=mapa vtičnice, connect_timeout, service,\n"
         "             application_name), ali niz libpq kot pri psql: 'service=ime' ali\n"
         "             'host=strežnik dbname=baza sslmode=verify-full'\n"
         "  UPORABNIK  uporabnik baze (izpusti se lahko, ko ga da naslov ali libpq)\n"
         "  GESLO      le zaradi starih skript: vidijo ga vsi uporabniki računalnika (ps); raje\n"
         "             --password-file, REK2_PASSWORD, ~/.pgpass ali vnos na terminalu\n"
         "\nMožnosti:\n"
         "  --password-file DATOTEKA  geslo iz prve vrstice datoteke (- : s standardnega vhoda)\n"
         "  --format tsv|csv|json     izpis z glavo in datumi YYYY-MM-DD (collect, show, xml, daily, history, check, audit)\n"
         "  -q, --quiet               na stderr le napake in kar ostane neopravljeno\n"
         "  -v, --verbose             na stderr tudi vrstice dnevnika (kot Log.txt pri Debug=1)\n"
         "  -h, --help                ta pomoč (UKAZ --help: pomoč za ukaz)\n"
         "  --version                 različica\n"
         "\nUkazi (datumi YYYY-MM-DD):\n";
    for (const Command& c : kCommands)
        s << "  " << QString::fromUtf8(c.synopsis).replace(QLatin1String("\n"), QLatin1String("\n  ")) << '\n';
    s << "\nIzhod: 0 opravljeno, 1 napaka (sporočilo na stderr), 2 napačna uporaba, 3 (daily) zbirni čakajo,\n"
         "4 (check, xml, daily) kontrola je našla napake, (audit --verify) revizijska sled ni cela.\n";
    s.flush();
}

void printCommandHelp(QTextStream& s, const Command& c)
{
    s << "Uporaba: rek2cli [MOŽNOSTI] BAZA [UPORABNIK [GESLO]] " << QString::fromUtf8(c.synopsis) << "\n\n"
      << QString::fromUtf8(c.help) << '\n';
    s.flush();
}

// Where the command is: the fourth positional argument (BAZA UPORABNIK GESLO UKAZ, the form of
// existing scripts), else the third (no password), else the second (neither user nor password).
int commandPosition(const QStringList& positional)
{
    for (int i : {3, 2, 1})
        if (i < positional.size() && commandByName(positional.at(i)))
            return i;
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    rek2::keepNewFilesPrivate();
    rek2::pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rek2cli"));
    QCoreApplication::setApplicationVersion(rek2::Version::fileVersion());
    QTextStream out(stdout);
    // --name=value is --name value, as in every GNU program; after "--" no word is an option.
    QStringList args = rek2::cmdline::split(app.arguments().mid(1));

    const auto usageError = [](const QString& message, const Command* command) {
        say(message);
        err() << (command ? QStringLiteral("Uporaba: rek2cli [MOŽNOSTI] BAZA [UPORABNIK [GESLO]] ") + QString::fromUtf8(command->synopsis)
                                + u'\n'
                          : QString::fromUtf8(kUsage))
              << "Pomoč: rek2cli --help" << Qt::endl;
        return 2;
    };

    if (args.contains(QStringLiteral("--version"))) {
        out << "rek2cli " << rek2::Version::fileVersion() << Qt::endl;
        return 0;
    }
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        const Command* c = nullptr;
        for (const QString& a : args)
            if (!c)
                c = commandByName(a);
        if (c)
            printCommandHelp(out, *c);
        else
            printUsage(out);
        return 0;
    }

    // Each spelling taken out, wherever it stands.
    const bool q = takeFlag(args, QStringLiteral("-q")), quietLong = takeFlag(args, QStringLiteral("--quiet"));
    const bool v = takeFlag(args, QStringLiteral("-v")), verboseLong = takeFlag(args, QStringLiteral("--verbose"));
    quiet = q || quietLong;
    verbose = v || verboseLong;
    if (quiet && verbose)
        return usageError(QStringLiteral("-q in -v se izključujeta"), nullptr);
    std::optional<QString> passwordFile;
    std::optional<rek2::OutputFormat> format;
    try {
        passwordFile = takeOption(args, QStringLiteral("--password-file"));
        if (const auto f = takeOption(args, QStringLiteral("--format"))) {
            format = rek2::outputFormatByName(*f);
            if (!format)
                throw UsageError{QStringLiteral("Neznan format %1 (možni: tsv, csv, json)").arg(*f)};
        }
    } catch (const UsageError& e) {
        return usageError(e.message, nullptr);
    }
    const int at = commandPosition(args);
    // An option before the command that no command knows (the database is never "-x").
    if (const QString unknown = rek2::cmdline::unknownOption(args, at); !unknown.isEmpty())
        return usageError(QStringLiteral("Neznana možnost: %1").arg(unknown), nullptr);
    if (at < 0) {
        if (args.isEmpty()) {
            printUsage(err());
            return 2;
        }
        // A command in the database's place: the database was left out (an empty
        // REK2_DATABASE in a unit leaves nothing in front of the user and the command).
        if (commandByName(args.at(0)))
            return usageError(QStringLiteral("Manjka BAZA pred ukazom %1").arg(args.at(0)), nullptr);
        if (args.size() < 2)
            return usageError(QStringLiteral("Manjka ukaz"), nullptr);
        // The command stands second, third or fourth (BAZA [UPORABNIK [GESLO]] UKAZ): a word
        // there that is a command misspelt is named with the command; else the last word.
        const auto distance = [](const QString& a, const QString& b) {
            QList<qsizetype> row(b.size() + 1);
            for (qsizetype j = 0; j <= b.size(); ++j)
                row[j] = j;
            for (qsizetype i = 1; i <= a.size(); ++i) {
                qsizetype diagonal = row[0];
                row[0] = i;
                for (qsizetype j = 1; j <= b.size(); ++j) {
                    const qsizetype up = row[j];
                    row[j] = qMin(qMin(row[j] + 1, row[j - 1] + 1), diagonal + (a.at(i - 1) == b.at(j - 1) ? 0 : 1));
                    diagonal = up;
                }
            }
            return row[b.size()];
        };
        for (qsizetype i = 1; i < qMin<qsizetype>(args.size(), 4); ++i)
            for (const Command& c : kCommands)
                if (distance(args.at(i).toLower(), QString::fromLatin1(c.name)) <= 2 && args.at(i).size() >= 3)
                    return usageError(QStringLiteral("Neznan ukaz: %1 (mišljen %2?)").arg(args.at(i), QString::fromLatin1(c.name)),
                                      nullptr);
        return usageError(QStringLiteral("Neznan ukaz: %1").arg(db::PgUrl::redacted(args.last())), nullptr);
    }
    const Command* command = commandByName(args.at(at));
    rek2::cmdline::unmark(args);
    // An empty first word is no database: an unset variable in a script or a unit.
    if (args.at(0).trimmed().isEmpty())
        return usageError(QStringLiteral("Manjka BAZA (prazno ime baze; je REK2_DATABASE nastavljena?)"), command);
    Invocation inv{args.at(0), at >= 2 ? args.at(1) : QString(), QString(), args.mid(at + 1), out, format, 0};
    try {
        inv.password = rek2::Credentials::choose(passwordFile, at == 3 ? std::optional<QString>(args.at(2)) : std::nullopt);
        command->run(inv);
        out.flush();
        return inv.exitCode;
    } catch (const UsageError& e) {
        out.flush();
        return usageError(e.message, command);
    } catch (const Error& e) {
        out.flush();
        say(e.message());
        return 1;
    } catch (const std::exception& e) {
        out.flush();
        say(QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
