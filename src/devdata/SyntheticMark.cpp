/*
 * Detects and sets an INISET row keyed REK2_SINTETICNI_PODATKI that marks a database as holding
 * generated rows. isMarked first checks that INISET exists, so a schema without that table counts
 * as unmarked. foreignHostTables returns nothing once the mark is there, and otherwise lists each
 * host table that exists and holds at least one row. mark inserts the row in its own transaction,
 * and only when it is absent.
 */
#include "devdata/SyntheticMark.h"

#include "db/Query.h"
#include "db/Schema.h"
#include "db/Session.h"
#include "db/Transaction.h"

#include <QSqlDatabase>

namespace rek2::devdata::SyntheticMark {

namespace {
const QString kKey = QStringLiteral("REK2_SINTETICNI_PODATKI");

bool tableExists(db::Session& session, const QString& name)
{
    // Names are compared without regard to case, so a table reported in another case than the
    // schema's name still matches.
    for (const QString& t : session.database().tables())
        if (t.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool hasRows(db::Session& session, const QString& table)
{
    db::Query q(session);
    // EXISTS stops at the first row, so a large table is never counted. The table name is spliced
    // into the text, so it has to come from the schema's list.
    q.setSql(QStringLiteral("SELECT 1 AS N FROM DUAL WHERE EXISTS (SELECT 1 FROM %1)").arg(table));
    q.execute();
    return q.next();
}
} // namespace

bool isMarked(db::Session& session)
{
    if (!tableExists(session, QStringLiteral("INISET")))
        return false;
    db::Query q(session);
    q.setSql(QStringLiteral("SELECT VREDNOST FROM INISET WHERE KLJUC=:K"));
    q.setVariable(QStringLiteral("K"), kKey);
    q.execute();
    // Only the presence of the key counts; the stored VREDNOST is never read.
    return q.next();
}

QStringList foreignHostTables(db::Session& session)
{
    if (isMarked(session))
        return {};
    QStringList tables;
    for (const db::TableDef& t : db::Schema::hostTables())
        if (tableExists(session, t.name) && hasRows(session, t.name))
            tables << t.name;
    return tables;
}

void mark(db::Session& session)
{
    if (isMarked(session))
        return;
    inTransaction(session, [&] {
        session.execute(QStringLiteral("INSERT INTO INISET (KLJUC, VREDNOST) VALUES (:K, 'D')"), {{QStringLiteral("K"), kKey}});
    });
}

} // namespace rek2::devdata::SyntheticMark
