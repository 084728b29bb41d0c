/*
 * Deletes analytic (REK2_ANAL) and summary (REK2_ZBIR) rows under a filing lock, leaving alone
 * what belongs to a filed return. deleteAnalytic first reads the whole row for the audit trail and
 * scans its REK2_DOG links for an XML file. It then deletes the unfiled links and the row, and
 * logs the deletion, all in one transaction. deleteUnfiledSummaries deletes each id whose
 * correction type is not S or X, and writes one audit entry listing only the rows that were really
 * removed.
 */
#include "edit/AnalyticEditing.h"

#include "context/RekContext.h"
#include "db/AuditTrail.h"
#include "db/FilingLock.h"
#include "db/Query.h"
#include "db/Transaction.h"

#include <QJsonArray>

namespace rek2::edit {

QString AnalyticEditing::refusedMessage(const QString& xmlFile)
{
    return QStringLiteral("Analitike ni mogoče brisati: je del oddanega obračuna (XML datoteka ") + xmlFile
        + QStringLiteral("). Nič ni bilo spremenjeno.");
}

AnalyticEditing::DeleteResult AnalyticEditing::deleteAnalytic(RekContext& ctx, qint64 analId)
{
    // The check that the record is in no file and its removal are one action.
    const db::FilingLock lock(ctx.session, QStringLiteral("Brisanje analitike"));
    const QVariantHash binds{{QStringLiteral("ID_REK2_ANAL"), double(analId)}};
    // The record as it is, for the audit trail's entry of its deletion.
    QVariantHash record;
    {
        db::Query there(ctx.session);
        there.setSql(QStringLiteral("SELECT * FROM REK2_ANAL WHERE ID_REK2_ANAL = :ID_REK2_ANAL"));
        there.setVariable(QStringLiteral("ID_REK2_ANAL"), double(analId));
        there.execute();
        // An id that is already gone yields the default result, NothingSelected, with nothing
        // locked into a transaction or changed.
        if (!there.next())
            return {};
        // Every column is copied by its name, so the audit entry holds the full row as it was.
        for (int c = 0; c < there.columnCount(); ++c)
            record.insert(there.columnName(c), there.value(c));
    }
    // The event links of the record (odsREK2_DOG).
    db::Query links(ctx.session);
    links.setSql(QStringLiteral("select A.ID_DOG, A.XML_FILE FROM REK2_DOG A WHERE ID_REK2_ANAL = :ID_REK2_ANAL"));
    links.setVariable(QStringLiteral("ID_REK2_ANAL"), double(analId));
    links.execute();
    // One link with a non-blank file refuses the whole deletion, and the first such file is named.
    // A blank or whitespace-only file counts as unfiled, matching the TRIM condition of the delete
    // below.
    while (links.next()) {
        const QString file = links.value(1).toString().trimmed();
        if (!file.isEmpty()) {
            return {DeleteOutcome::Refused, refusedMessage(file)};
        }
    }
    links.close();

    // A pending transaction of an earlier action is not part of this one.
    if (ctx.session.inTransaction() && !ctx.session.inUnitOfWork())
        ctx.session.rollback();
    db::Transaction unit(ctx.session);
    // The links go before the record they point to, under the same blank-file condition the check
    // above used.
    ctx.session.execute(QStringLiteral("DELETE FROM REK2_DOG WHERE ID_REK2_ANAL = :ID_REK2_ANAL AND (XML_FILE IS NULL OR TRIM(XML_FILE) = '')"),
                        binds);
    ctx.session.execute(QStringLiteral("DELETE FROM REK2_ANAL WHERE ID_REK2_ANAL = :ID_REK2_ANAL"), binds);
    // The after-state is empty because a deleted row has none.
    db::AuditTrail::appendRowChange(ctx.session, QStringLiteral("REK2_ANAL"), db::AuditTrail::RowChange::Deleted, record, {});
    unit.commit();
    return {DeleteOutcome::Deleted, {}};
}

void AnalyticEditing::deleteUnfiledSummaries(RekContext& ctx, const QList<qint64>& ids)
{
    if (ids.isEmpty())
        return;
    const db::FilingLock lock(ctx.session, QStringLiteral("Brisanje zbirnega"));
    db::Transaction unit(ctx.session);
    QJsonArray deleted;
    for (const qint64 id : ids)
        if (ctx.session.execute(QStringLiteral("DELETE FROM REK2_ZBIR WHERE ID_REK2_ZBIR = :ID AND "
                                               "(CORRECTIONTYPE IS NULL OR TRIM(CORRECTIONTYPE) NOT IN ('S', 'X'))"),
                                {{QStringLiteral("ID"), double(id)}})
            > 0)
            deleted << id;
    if (!deleted.isEmpty()) {
        db::AuditEntry entry;
        entry.action = QStringLiteral("BRISANJE");
        entry.description = QStringLiteral("Brisanje zbirnih zapisov obdobja brez analitike");
        // A single deleted id goes into summaryId. With, say, three deleted it stays 0, and the
        // ids are found only in details.
        entry.summaryId = deleted.size() == 1 ? deleted.first().toInteger() : 0;
        entry.returns = deleted.size();
        entry.details = db::AuditTrail::detailsOf({{QStringLiteral("zbirni"), deleted}});
        db::AuditTrail::append(ctx.session, entry);
    }
    unit.commit();
}

} // namespace rek2::edit
