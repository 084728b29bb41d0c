#include "edit/AnalyticEditing.h"

#include "context/RekContext.h"
#include "db/FilingLock.h"
#include "db/Query.h"
#include "db/Transaction.h"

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
    {
        db::Query there(ctx.session);
        there.setSql(QStringLiteral("SELECT ID_REK2_ANAL FROM REK2_ANAL WHERE ID_REK2_ANAL = :ID_REK2_ANAL"));
        there.setVariable(QStringLiteral("ID_REK2_ANAL"), double(analId));
        there.execute();
        if (!there.next())
            return {};
    }
    // The event links of the record (odsREK2_DOG).
    db::Query links(ctx.session);
    links.setSql(QStringLiteral("select A.ID_DOG, A.XML_FILE FROM REK2_DOG A WHERE ID_REK2_ANAL = :ID_REK2_ANAL"));
    links.setVariable(QStringLiteral("ID_REK2_ANAL"), double(analId));
    links.execute();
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
    ctx.session.execute(QStringLiteral("DELETE FROM REK2_DOG WHERE ID_REK2_ANAL = :ID_REK2_ANAL AND (XML_FILE IS NULL OR TRIM(XML_FILE) = '')"),
                        binds);
    ctx.session.execute(QStringLiteral("DELETE FROM REK2_ANAL WHERE ID_REK2_ANAL = :ID_REK2_ANAL"), binds);
    unit.commit();
    return {DeleteOutcome::Deleted, {}};
}

void AnalyticEditing::deleteUnfiledSummaries(RekContext& ctx, const QList<qint64>& ids)
{
    if (ids.isEmpty())
        return;
    const db::FilingLock lock(ctx.session, QStringLiteral("Brisanje zbirnega"));
    db::Transaction unit(ctx.session);
    for (const qint64 id : ids)
        ctx.session.execute(QStringLiteral("DELETE FROM REK2_ZBIR WHERE ID_REK2_ZBIR = :ID AND "
                                           "(CORRECTIONTYPE IS NULL OR TRIM(CORRECTIONTYPE) NOT IN ('S', 'X'))"),
                            {{QStringLiteral("ID"), double(id)}});
    unit.commit();
}

} // namespace rek2::edit
