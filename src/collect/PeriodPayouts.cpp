/*
 * Stages a period's payouts, and optionally their tax events, into temporary tables of the
 * session: each table is created, filled by one statement, uniquely indexed and measured. Scope
 * pairs stage with drop for the length of a block.
 */
#include "collect/PeriodPayouts.h"

#include "collect/CollectionStatements.h"
#include "db/Query.h"
#include "db/Schema.h"
#include "db/Session.h"

namespace rek2::PeriodPayouts {

namespace {
// Executes one statement and returns its processed row count; the dates are bound only when from
// is set, and then to must be set too. The log gets the count with the bound text, or the plain
// SQL when nothing was bound.
int run(db::Session& session, const QString& sql, const QDate* from, const QDate* to,
        const std::function<void(const QString&)>& log)
{
    db::Query q(session);
    q.setSql(sql);
    if (from) {
        q.setVariable(QStringLiteral("DATUMOD"), *from);
        q.setVariable(QStringLiteral("DATUMDO"), *to);
    }
    q.execute();
    const int n = q.rowsProcessed();
    if (log)
        log(QStringLiteral("(count=%1) ").arg(n) + (from ? q.textWithValues() : sql));
    return n;
}

void measure(db::Session& session, const QString& table, const std::function<void(const QString&)>& log)
{
    const QString sql = db::Schema::measureTemporary(session, table);
    if (log && !sql.isEmpty())
        log(sql);
}
} // namespace

int stage(db::Session& session, const Settings& settings, const QDate& from, const QDate& to, bool taxEvents,
          const std::function<void(const QString&)>& log)
{
    const QString payouts = QString::fromLatin1(CollectionStatements::kPeriodPayouts);
    db::Schema::createTemporary(session, CollectionStatements::periodPayoutsTable());
    const int n = run(session, CollectionStatements::stagePeriodPayouts(), &from, &to, log);
    // Indexed after the fill and before the measuring; a duplicate IDDOG among the staged rows
    // fails this statement.
    session.execute(QStringLiteral("CREATE UNIQUE INDEX %1_ID ON %1 (IDDOG)").arg(payouts));
    measure(session, payouts, log);
    if (taxEvents) {
        const QString events = QString::fromLatin1(CollectionStatements::kPeriodTaxEvents);
        db::Schema::createTemporary(session, CollectionStatements::periodTaxEventsTable());
        run(session, CollectionStatements::stagePeriodTaxEvents(settings), nullptr, nullptr, log);
        session.execute(QStringLiteral("CREATE UNIQUE INDEX %1_ID ON %1 (TAXOF)").arg(events));
        measure(session, events, log);
    }
    return n;
}

void drop(db::Session& session)
{
    for (const char* table : {CollectionStatements::kPeriodPayouts, CollectionStatements::kPeriodTaxEvents})
        db::Schema::dropTemporary(session, QString::fromLatin1(table));
}

Scope::Scope(db::Session& session, const Settings& settings, const QDate& from, const QDate& to, bool taxEvents)
    : m_session(session)
{
    // If stage throws, the constructor fails and no destructor runs, so nothing is dropped here.
    stage(session, settings, from, to, taxEvents);
}

Scope::~Scope()
{
    try {
        drop(m_session);
    } catch (...) {
        // A failed transaction on PostgreSQL refuses the drop; its rollback removes the tables.
    }
}

} // namespace rek2::PeriodPayouts
