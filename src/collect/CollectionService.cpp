#include "collect/CollectionService.h"

#include "base/Error.h"
#include "base/FaultPoint.h"
#include "context/RekContext.h"
#include "base/Formats.h"
#include "collect/ListStatements.h"
#include "collect/CollectionStatements.h"
#include "collect/LateRecords.h"
#include "collect/PeriodPayouts.h"
#include "collect/SummaryRebuild.h"
#include "db/AuditTrail.h"
#include "db/Query.h"
#include "db/FilingLock.h"
#include "db/Schema.h"
#include "db/Transaction.h"

#include <QSet>

#include <algorithm>

namespace rek2 {

namespace {

const QString kPrefix = QStringLiteral("TfRek.bNaborClick: ");

void logSetting(RekContext& ctx, const char* name, bool value)
{
    ctx.debugMessage(kPrefix + QString::fromLatin1(name) + (value ? QStringLiteral("=true)") : QStringLiteral("=false)")));
}

// "<label><count>)", then the statement as it ran.
void logStatement(RekContext& ctx, const QString& label, qsizetype count, const QString& text)
{
    ctx.debugMessage(kPrefix + label + QString::number(count) + u')');
    ctx.debugMessage(QStringLiteral("SQL:"));
    ctx.debugMessage(text);
}

// The collection's period: whole days from..to.
struct Period {
    QDate from, to;
    void bind(db::Query& q) const
    {
        q.setVariable(QStringLiteral("DATUMOD"), from);
        q.setVariable(QStringLiteral("DATUMDO"), to);
    }
};

int executeLogged(RekContext& ctx, const QString& sql, const QString& label, const Period* period)
{
    db::Query q(ctx.session);
    q.setSql(sql);
    if (period)
        period->bind(q);
    q.execute();
    const int n = q.rowsProcessed();
    logStatement(ctx, label, n, period ? q.textWithValues() : sql);
    return n;
}

// Points every unlinked event link at its analytic record. One statement for all links;
// when it fails, the links are tried one by one to tell which event is at fault.
int linkUpdate(RekContext& ctx, const QList<qint64>& ids)
{
    int linked = 0;
    const QString sql = CollectionStatements::linkUpdateAll(ctx.settings, ids);
    try {
        db::inTransaction(ctx.session, [&] {
            db::Query q(ctx.session);
            q.setSql(sql);
            CollectionStatements::bindIds(q, ids);
            ctx.debugMessage(kPrefix + QStringLiteral("4.SQL:"));
            ctx.debugMessage(sql);
            q.execute();
            linked = q.rowsProcessed();
            ctx.debugMessage(kPrefix + QStringLiteral("4. UPDATE REK2_DOG (count=") + QString::number(linked) + u')');
        });
    } catch (const Error&) {
        // The links one by one, in a unit that is rolled back, to name the event at fault.
        db::Transaction probe(ctx.session);
        db::Query links(ctx.session);
        links.setSql(QStringLiteral("SELECT * FROM REK2_DOG WHERE ID_REK2_ANAL = 0 OR ID_REK2_ANAL IS NULL"));
        links.execute();
        QVector<QPair<qint64, QString>> todo;
        while (links.next())
            todo.push_back({qRound64(links.value(QStringLiteral("ID_DOG")).toDouble()),
                            links.value(QStringLiteral("DAVCNI_ODTEGLJAJ")).toString()});
        links.close();
        for (const auto& [idDog, kind] : todo) {
            db::Query one(ctx.session);
            one.setSql(CollectionStatements::linkUpdateOne(ctx.settings, ids, idDog, kind));
            CollectionStatements::bindIds(one, ids);
            try {
                one.execute();
            } catch (const Error& e) {
                // The event at fault is named in the error the caller reports.
                throw Error(e.message() + QStringLiteral("\nIdDog = ") + QString::number(idDog));
            }
        }
        throw;
    }
    return linked;
}

QString dayOf(const QVariant& v)
{
    return fmt::date(v.toDateTime());
}

// IN lists of at most 1000 ids, joined by " OR ".
QString idCondition(const QString& column, const QList<qint64>& ids)
{
    QStringList parts;
    for (qsizetype i = 0; i < ids.size(); i += 1000) {
        QStringList chunk;
        for (const qint64 id : ids.mid(i, 1000))
            chunk << QString::number(id);
        parts << column + QStringLiteral(" IN (") + chunk.join(u',') + u')';
    }
    return u'(' + parts.join(QStringLiteral(" OR ")) + u')';
}

// A payout with two tax events has no one tax to report: the collection stops before any
// analytic record is written and names, for the clerk, each such payout of the period with
// its tax events. Payouts of other periods do not hold the collection up.
void requireOneTaxEvent(RekContext& ctx, const Period& period)
{
    QList<qint64> payouts;
    {
        db::Query q(ctx.session);
        q.setSql(CollectionStatements::taxEventCheck(ctx.settings));
        period.bind(q);
        q.execute();
        while (q.next())
            payouts << qRound64(q.value(QStringLiteral("IDDOG")).toDouble());
        q.close();
        logStatement(ctx, QStringLiteral("2.2. SELECT FROM DOGLNK (count="), payouts.size(), q.textWithValues());
    }
    if (payouts.isEmpty())
        return;
    std::sort(payouts.begin(), payouts.end());
    db::Query q(ctx.session);
    q.setSql(CollectionStatements::taxEventsOf(ctx.settings, idCondition(QStringLiteral("D.IDDOG"), payouts)));
    q.execute();
    QHash<qint64, QString> payout;
    QHash<qint64, QStringList> taxes;
    while (q.next()) {
        const qint64 id = qRound64(q.value(QStringLiteral("IDDOG")).toDouble());
        if (!payout.contains(id))
            payout.insert(id, QStringLiteral("Izplačilo IdDog = %1 z dne %2 (VP %3, imetnik %4)")
                                  .arg(id)
                                  .arg(dayOf(q.value(QStringLiteral("DAN"))), q.value(QStringLiteral("SFVP")).toString(),
                                       q.value(QStringLiteral("NAZIV")).toString().trimmed()));
        taxes[id] << QStringLiteral("IdDog = %1 z dne %2")
                         .arg(qRound64(q.value(QStringLiteral("TAXID")).toDouble()))
                         .arg(dayOf(q.value(QStringLiteral("TAXZPD"))));
    }
    q.close();
    QStringList lines;
    for (const qint64 id : std::as_const(payouts))
        if (payout.contains(id))
            lines << payout.value(id) + QStringLiteral(" ima več davčnih odtegljajev: ") + taxes.value(id).join(QStringLiteral(", ")) + u'.';
    lines << QStringLiteral("Vsako izplačilo ima lahko le en davčni odtegljaj. Popravite povezave v zalednem sistemu "
                            "in ponovite prenos; podatki obdobja niso bili preneseni.");
    throw Error(lines.join(u'\n'));
}


// The lines of this collection's period that a payout booked later belongs to. A line of a
// person, coupon and day holds the whole of that day's payouts; when one more is booked
// before the return is in a file, the line is taken apart (its links unlinked, the record
// deleted) so that the analytic insert builds it again from all of them, exactly as if they
// had been collected together. Returns the event links so reopened, which must all be
// linked again before the transaction ends.
QList<QPair<qint64, QString>> reopenLinesWithLatePayouts(RekContext& ctx, const Period& period)
{
    {
        db::Query any(ctx.session);
        any.setSql(CollectionStatements::linkedRecordOfPeriod());
        period.bind(any);
        any.execute();
        if (!any.next())
            return {};
    }
    db::Query q(ctx.session);
    q.setSql(CollectionStatements::latePayouts(ctx.settings));
    period.bind(q);
    q.execute();
    QList<qint64> records;
    QList<QPair<qint64, QString>> late;
    QStringList log;
    while (q.next()) {
        const qint64 record = qRound64(q.value(QStringLiteral("IDANAL")).toDouble());
        const qint64 idDog = qRound64(q.value(QStringLiteral("IDDOG")).toDouble());
        if (!records.contains(record))
            records << record;
        late.push_back({idDog, q.value(QStringLiteral("KIND")).toString()});
        log << kPrefix + QStringLiteral("2.2. Naknadno knjiženo izplačilo IdDog = %1 dodano v analitiko ID_REK2_ANAL = %2 (%3, VP %4, %5)")
                             .arg(idDog)
                             .arg(record)
                             .arg(q.value(QStringLiteral("NAZIV")).toString(), q.value(QStringLiteral("SFVP")).toString(),
                                  dayOf(q.value(QStringLiteral("DAN"))));
    }
    q.close();
    if (records.isEmpty())
        return {};
    for (const QString& line : log)
        ctx.debugMessage(line);

    QList<QPair<qint64, QString>> reopened = late;
    db::Query links(ctx.session);
    links.setSql(QStringLiteral("SELECT ID_DOG, DAVCNI_ODTEGLJAJ FROM REK2_DOG WHERE ") + idCondition(QStringLiteral("ID_REK2_ANAL"), records));
    links.execute();
    while (links.next())
        reopened.push_back({qRound64(links.value(0).toDouble()), links.value(1).toString()});
    links.close();
    const int unlinked = ctx.session.execute(QStringLiteral("UPDATE REK2_DOG SET ID_REK2_ANAL = 0 WHERE ")
                                             + idCondition(QStringLiteral("ID_REK2_ANAL"), records));
    const int deleted = ctx.session.execute(QStringLiteral("DELETE FROM REK2_ANAL WHERE ")
                                            + idCondition(QStringLiteral("ID_REK2_ANAL"), records));
    ctx.debugMessage(kPrefix + QStringLiteral("2.2. Analitika se sestavi znova z naknadno knjiženimi izplačili (zapisov=%1, povezav=%2)")
                                   .arg(deleted)
                                   .arg(unlinked));
    return reopened;
}

qint64 lastAnalyticId(RekContext& ctx)
{
    db::Query q(ctx.session);
    q.setSql(QStringLiteral("SELECT NVL(MAX(ID_REK2_ANAL), 0) AS M FROM REK2_ANAL"));
    q.execute();
    const qint64 id = q.next() ? qRound64(q.value(0).toDouble()) : 0;
    q.close();
    return id;
}

// Every link of a reopened line points at a record again, or nothing of the collection stays.
void requireRelinked(RekContext& ctx, const QList<QPair<qint64, QString>>& links)
{
    for (const auto& [idDog, kind] : links) {
        db::Query q(ctx.session);
        q.setSql(QStringLiteral("SELECT COUNT(*) AS N FROM REK2_DOG WHERE ID_DOG = %1 AND DAVCNI_ODTEGLJAJ = %2 AND NVL(ID_REK2_ANAL, 0) = 0")
                     .arg(idDog)
                     .arg(CollectionStatements::quoted(kind)));
        q.execute();
        const bool unlinked = q.next() && q.value(0).toDouble() > 0;
        q.close();
        if (unlinked)
            throw Error(QStringLiteral("Izplačila IdDog = %1 ni bilo mogoče ponovno povezati z analitiko; "
                                       "prenos je preklican, podatki so ostali nespremenjeni.")
                            .arg(idDog));
    }
}

// Payouts booked after their person's line of the day went into a filed return: logged one
// by one (the clerk is told of the return they make up after the rebuild).
void logFiledLines(RekContext& ctx, qint64 lastIdBefore)
{
    db::Query q(ctx.session);
    q.setSql(CollectionStatements::filedLines(lastIdBefore));
    q.execute();
    QStringList lines;
    while (q.next()) {
        const QString edp = q.value(QStringLiteral("EDP")).toString().trimmed();
        lines << QStringLiteral("IdDog = %1: %2, VP %3, %4 (oddani zbirni %5)")
                     .arg(qRound64(q.value(QStringLiteral("IDDOG")).toDouble()))
                     .arg(q.value(QStringLiteral("NAZIV")).toString(), q.value(QStringLiteral("SFVP")).toString(),
                          dayOf(q.value(QStringLiteral("DAN"))),
                          edp.isEmpty() ? QStringLiteral("še brez EDP številke") : QStringLiteral("EDP ") + edp);
    }
    q.close();
    for (const QString& line : lines)
        ctx.debugMessage(kPrefix + QStringLiteral("2.4. Naknadno knjiženo izplačilo po oddaji: ") + line);
}

// The server's statistics of the tables after `changed` rows of them changed (see
// Session::refreshStatistics: a late booking or two on a large day leaves them).
void refreshStatistics(RekContext& ctx, const QStringList& tables, qint64 changed)
{
    const QString sql = ctx.session.refreshStatistics(tables, changed);
    if (!sql.isEmpty())
        ctx.debugMessage(kPrefix + sql);
}

void measureTemporary(RekContext& ctx, const QString& table)
{
    const QString sql = db::Schema::measureTemporary(ctx.session, table);
    if (!sql.isEmpty())
        ctx.debugMessage(kPrefix + sql);
}

// The settings the collection cannot run without, checked before anything changes.
void requireSettings(const Settings& s)
{
    if (s.hasBrutoDiv && CollectionStatements::safeCodeList(s.sfDogDvcOdt).isEmpty())
        throw EventCodesMissing();
    if (s.hasBrutoDiv)
        CollectionStatements::requireReadableCodeList(s.sfDogDvcOdt);
}

// The steps the status panel counts through while a collection runs.
constexpr int kSteps = 6;

// Analytic records and event links left without each other by an earlier collection.
void removeUnlinked(RekContext& ctx)
{
    db::inTransaction(ctx.session, [&] {
        ctx.showStep(1, kSteps, QStringLiteral("brisanje nepovezanih zapisov"));
        const int records = executeLogged(ctx, QString::fromUtf8(CollectionStatements::kCleanupAnal),
                                          QStringLiteral("1.1. DELETE FROM REK2_ANAL (count="), nullptr);
        const int links = executeLogged(ctx, QString::fromUtf8(CollectionStatements::kCleanupDog),
                                        QStringLiteral("1.2. DELETE FROM REK2_DOG (count="), nullptr);
        if (records + links == 0)
            return;
        db::AuditEntry entry;
        entry.action = QStringLiteral("CISCENJE");
        entry.description = QStringLiteral("Prenos iz DOG: brisanje nepovezanih zapisov in povezav");
        entry.records = records;
        entry.details = db::AuditTrail::detailsOf({{QStringLiteral("analiticni"), records}, {QStringLiteral("povezave"), links}});
        db::AuditTrail::append(ctx.session, entry);
    });
}

// On the first collection of a period, its returns' summary ids drawn from the stage before the
// records are written, so that the records are written pointing at them (see
// CollectionStatements::drawnSummaries); on a later one none, and the rebuild points the few
// new records at their returns.
QSet<qint64> drawSummaryIds(RekContext& ctx, const Period& period)
{
    db::Schema::createTemporary(ctx.session, CollectionStatements::stageSummariesTable());
    {
        db::Query any(ctx.session);
        any.setSql(CollectionStatements::anyRecordOfPeriod());
        period.bind(any);
        any.execute();
        if (any.next())
            return {};
    }
    const QString table = QString::fromLatin1(CollectionStatements::kStageSummaries);
    executeLogged(ctx, CollectionStatements::drawnSummaries(), QStringLiteral("2.2. INSERT INTO ") + table + QStringLiteral(" (count="),
                  &period);
    ctx.session.execute(QStringLiteral("CREATE INDEX %1_KEY ON %1 (SFKPN, DAN)").arg(table));
    QSet<qint64> ids;
    db::Query q(ctx.session);
    q.setSql(QStringLiteral("SELECT ID FROM ") + table);
    q.execute();
    while (q.next())
        ids.insert(qRound64(q.value(0).toDouble()));
    q.close();
    return ids;
}

// The period's payouts as event links and analytic records, and the links' pointers to the
// records, committed together: no record is ever left for a later collection to match
// payouts against that it does not hold. `linked` is told how many links were pointed at records,
// `drawn` the summary ids the records were written pointing at (for the rebuild to keep).
void collectPayouts(RekContext& ctx, const Period& period, int& linked, QSet<qint64>& drawn)
{
    const Settings& s = ctx.settings;
    db::inTransaction(ctx.session, [&] {
        ctx.showStep(2, kSteps, QStringLiteral("izplačila obdobja"));
        PeriodPayouts::stage(ctx.session, s, period.from, period.to, true,
                             [&](const QString& line) { ctx.debugMessage(kPrefix + QStringLiteral("2.0. ") + line); });
        const int selected = executeLogged(ctx, CollectionStatements::prepareSelection(s),
                                           s.hasBrutoDiv ? QStringLiteral("2.1. INSERT INTO REK2_DOG(1) (count=")
                                                         : QStringLiteral("2.1. INSERT INTO REK2_DOG(2) (count="),
                                           &period);
        // The check and the analytic insert join the period's new links: planned for a
        // table the server last saw empty, each link was probed one by one.
        refreshStatistics(ctx, {QStringLiteral("REK2_DOG")}, selected);
        requireOneTaxEvent(ctx, period);
        const QList<QPair<qint64, QString>> reopened = reopenLinesWithLatePayouts(ctx, period);
        const qint64 lastId = lastAnalyticId(ctx);
        ctx.showStep(3, kSteps, QStringLiteral("analitični zapisi"));
        // The payouts are joined to their persons, securities and tax events once, into the
        // stage; the records are grouped from it and the links pointed at them through it.
        const QString stage = QString::fromLatin1(CollectionStatements::kStage);
        db::Schema::createTemporary(ctx.session, CollectionStatements::stageTable());
        executeLogged(ctx, CollectionStatements::preparePayoutRows(s), QStringLiteral("2.2. INSERT INTO ") + stage + QStringLiteral(" (count="),
                      &period);
        ctx.session.execute(QStringLiteral("CREATE INDEX %1_DOG ON %1 (IDDOG, KIND)").arg(stage));
        measureTemporary(ctx, stage);
        drawn = drawSummaryIds(ctx, period);
        const int inserted = executeLogged(ctx, CollectionStatements::prepareAnalyticInsert(s),
                                           s.hasBrutoDiv ? QStringLiteral("2.2. INSERT INTO REK2_ANAL(1) (count=")
                                                         : QStringLiteral("2.2. INSERT INTO REK2_ANAL(2) (count="),
                                           nullptr);
        // PostgreSQL plans the link of the new records with statistics that know them
        // (ANALYZE counts the transaction's own rows): without, the planner believes the
        // records above lastId few and searches them by the id range for every link, which
        // for a large issuer's day (one day, one coupon) is quadratic.
        refreshStatistics(ctx, {QStringLiteral("REK2_ANAL")}, inserted);
        ctx.showStep(4, kSteps, QStringLiteral("povezave z analitiko"));
        const QString link = CollectionStatements::linkStagedPayouts(s, lastId);
        linked = ctx.session.execute(link);
        logStatement(ctx, QStringLiteral("2.3. UPDATE REK2_DOG (count="), linked, link);
        const QString rest = CollectionStatements::linkNewRecords(s, lastId);
        const int restLinked = ctx.session.execute(rest);
        linked += restLinked;
        logStatement(ctx, QStringLiteral("2.3. UPDATE REK2_DOG (count="), restLinked, rest);
        db::Schema::dropTemporary(ctx.session, stage);
        db::Schema::dropTemporary(ctx.session, QString::fromLatin1(CollectionStatements::kStageSummaries));
        PeriodPayouts::drop(ctx.session);
        requireRelinked(ctx, reopened);
        logFiledLines(ctx, lastId);
        // Late payouts of a return whose correction waits go into the correction. Unlike the
        // lines reopened above (a waiting original is built again from all its payouts), a
        // correction's lines are joined as they are: they may carry the clerk's edits.
        const int joined = LateRecords::joinWaitingCorrections(ctx, period.from, period.to);
        if (joined > 0)
            ctx.debugMessage(kPrefix + QStringLiteral("2.4. Naknadno knjižena izplačila v čakajočih popravkih (zapisov=%1)").arg(joined));
        // One entry for the whole period, in the unit of its records: never one per payout.
        db::AuditEntry entry;
        entry.action = QStringLiteral("PRENOS");
        entry.description = QStringLiteral("Prenos iz DOG");
        entry.from = period.from;
        entry.to = period.to;
        entry.records = inserted;
        entry.returns = drawn.size();
        entry.details = db::AuditTrail::detailsOf({{QStringLiteral("izplacila"), selected},
                                                   {QStringLiteral("analiticni"), inserted},
                                                   {QStringLiteral("povezave"), linked},
                                                   {QStringLiteral("ponovno_odprti"), int(reopened.size())},
                                                   {QStringLiteral("v_popravkih"), joined}});
        db::AuditTrail::append(ctx.session, entry);
        // Ended here, neither the records nor their entry are stored.
        faultPoint("collect-records-recorded");
    });
}

// The period's summaries rebuilt from its records, and the event links pointed at them.
void rebuildSummaries(RekContext& ctx, const Period& period, const QSet<qint64>& drawn, CollectionResult& result)
{
    ctx.showStep(5, kSteps, QStringLiteral("zbirni zapisi"));
    result.summaryIds = SummaryRebuild::rebuildPeriod(ctx, period.from, period.to, [&](int n) {
        result.records = n;
        logStatement(ctx, QStringLiteral("3. SELECT FROM REK2_ANAL (count="), n, ListStatements::periodRecords());
    }, drawn);
    if (result.records == 0)
        return;
    ctx.showStep(6, kSteps, QStringLiteral("povezave z zbirnimi"));
    // Links pointed at records only now (rarely any): measured again when they are many.
    refreshStatistics(ctx, {QStringLiteral("REK2_DOG"), QStringLiteral("REK2_ANAL")}, linkUpdate(ctx, result.summaryIds));
}

} // namespace

CollectionResult CollectionService::collect(RekContext& ctx, const QDate& from, const QDate& to)
{
    const Period period{from, to};
    CollectionResult result;
    const Settings& s = ctx.settings;
    ctx.debugMessage(kPrefix + QStringLiteral("START"));
    logSetting(ctx, "FHasBrutoDiv", s.hasBrutoDiv);
    logSetting(ctx, "FREK_5700_neRez", s.rek5700NeRez);
    logSetting(ctx, "T2S", s.t2s);
    // Two workstations collecting at once would both find the same payouts unlinked: the
    // whole collection is one action under the filing lock.
    const db::FilingLock lock(ctx.session, QStringLiteral("Prenos iz DOG"));
    ctx.showMsgDlg(true, QStringLiteral("Nabor podatkov...."));
    try {
        requireSettings(s);
        removeUnlinked(ctx);
        int linked = 0;
        QSet<qint64> drawn;
        collectPayouts(ctx, period, linked, drawn);
        // Ended here, the records point at summary ids drawn for returns not yet written; the
        // next rebuild of the period gives them returns.
        faultPoint("collect-records-committed");
        // The records were measured after their insert; their links now point at them.
        refreshStatistics(ctx, {QStringLiteral("REK2_DOG")}, linked);
        // The period's records are read once, forward, by the summary rebuild.
        rebuildSummaries(ctx, period, drawn, result);
        // Returns that would report a filed day and coupon again: the clerk prepares a
        // correction of the filed one, which takes them in.
        result.filedNotice = LateRecords::repeatedNotice(LateRecords::repeatingFiled(ctx, from, to));
    } catch (...) {
        ctx.showMsgDlg(false, QString());
        throw;
    }
    ctx.showMsgDlg(false, QString());
    ctx.debugMessage(kPrefix + QStringLiteral("END"));
    return result;
}

} // namespace rek2
