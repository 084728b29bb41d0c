#include "edit/AnalyticEditing.h"
#include "db/FilingLock.h"

#include "collect/CollectionLists.h"
#include "collect/SummaryRebuild.h"
#include "context/RekContext.h"
#include "db/Query.h"
#include "db/Transaction.h"

namespace rek2::edit {

namespace {

const QString kZbirId = QStringLiteral("ID_REK2_ZBIR");
const QString kAnalId = QStringLiteral("ID_REK2_ANAL");
const QString kCorrectionType = QStringLiteral("CORRECTIONTYPE");

bool hasCurrent(const db::Dataset& ds) { return ds.active() && ds.recNo() >= 0 && ds.recordCount() > 0; }

qint64 currentSummaryId(RekContext& ctx)
{
    const db::Dataset& z = ctx.odsREK2_Zbir;
    return hasCurrent(z) ? z.asInteger(kZbirId) : 0;
}

// The summary an analytic record belongs to now (0: none, or the record is gone).
qint64 summaryOf(db::Session& session, const QVariant& idRek2Anal)
{
    db::Query q(session);
    q.setSql(QStringLiteral("SELECT ID_REK2_ZBIR FROM REK2_ANAL WHERE ID_REK2_ANAL = :ID"));
    q.setVariable(QStringLiteral("ID"), idRek2Anal);
    q.execute();
    return q.next() ? qRound64(q.value(0).toDouble()) : 0;
}

} // namespace

bool AnalyticEditing::summaryOpenable(RekContext& ctx)
{
    const db::Dataset& z = ctx.odsREK2_Zbir;
    return hasCurrent(z) && z.asString(kCorrectionType).trimmed() != u"S";
}

bool AnalyticEditing::analyticOpenable(RekContext& ctx)
{
    db::Dataset& a = ctx.odsNabor;
    db::Dataset& z = ctx.odsREK2_Zbir;
    if (!hasCurrent(a) || !z.active())
        return false;
    if (!z.locate(kZbirId, a.value(kZbirId)))
        return false;
    return z.asString(kCorrectionType).trimmed() != u"S";
}

AnalyticEditing::NewRecordSource AnalyticEditing::prepareNewRecord(RekContext& ctx)
{
    NewRecordSource s;
    s.date = ctx.datumOd.startOfDay();
    db::Dataset& a = ctx.odsNabor;
    if (a.active()) {
        if (hasCurrent(a)) {
            s.security = a.asString(QStringLiteral("SFVP"));
            s.coupon = a.asInteger(QStringLiteral("SFKPN"));
        }
    } else {
        CollectionLists::refreshAnalytic(ctx);
    }
    return s;
}

void AnalyticEditing::afterEdit(RekContext& ctx, bool rebuild, const QVariant& idRek2Anal, int fallbackRow)
{
    db::Dataset& a = ctx.odsNabor;
    if (rebuild) {
        // Rebuilds the summaries, reads the summary list with their new ids and the
        // analytic list of its first record.
        SummaryRebuild::showPeriod(ctx);
    }
    qint64 zbirId = currentSummaryId(ctx);
    if (idRek2Anal.isValid() && !idRek2Anal.isNull()) {
        const qint64 own = summaryOf(ctx.session, idRek2Anal);
        if (own != 0 && ctx.odsREK2_Zbir.active() && ctx.odsREK2_Zbir.locate(kZbirId, double(own)))
            zbirId = own;
    }
    if (!rebuild || ctx.odsREK2_Zbir.active())
        CollectionLists::refreshAnalytic(ctx, zbirId, zbirId != 0);
    if (!a.active() || a.isEmpty())
        return;
    if (idRek2Anal.isValid() && !idRek2Anal.isNull() && a.locate(kAnalId, idRek2Anal))
        return;
    if (fallbackRow >= 0 && fallbackRow < a.recordCount())
        a.setRecNo(fallbackRow);
    else
        a.first();
}

QString AnalyticEditing::refusedMessage(const QString& xmlFile)
{
    return QStringLiteral("Analitike ni mogoče brisati: je del oddanega obračuna (XML datoteka ") + xmlFile
        + QStringLiteral("). Nič ni bilo spremenjeno.");
}

QString AnalyticEditing::deleteQuestion(RekContext& ctx)
{
    return hasCurrent(ctx.odsNabor) ? QStringLiteral("Prosim potrdi brisanje analitike?") : QString();
}

AnalyticEditing::DeleteOutcome AnalyticEditing::deleteAnalytic(RekContext& ctx)
{
    db::Dataset& a = ctx.odsNabor;
    if (!hasCurrent(a))
        return DeleteOutcome::NothingSelected;

    const QVariant analId = a.value(kAnalId);
    // The check that the record is in no file and its removal are one action.
    const db::FilingLock lock(ctx.session, QStringLiteral("Brisanje analitike"));
    // The event links of the record (odsREK2_DOG).
    db::Query links(ctx.session);
    links.setSql(QStringLiteral("select A.ID_DOG, A.XML_FILE FROM REK2_DOG A WHERE ID_REK2_ANAL = :ID_REK2_ANAL"));
    links.setVariable(QStringLiteral("ID_REK2_ANAL"), analId);
    links.execute();
    while (links.next()) {
        const QString file = links.value(1).toString().trimmed();
        if (!file.isEmpty()) {
            ctx.messages.napaka(refusedMessage(file), QStringLiteral("V redu"));
            return DeleteOutcome::Refused;
        }
    }
    links.close();

    // A pending transaction of an earlier action is not part of this one.
    if (ctx.session.inTransaction() && !ctx.session.inUnitOfWork())
        ctx.session.rollback();
    {
        db::Transaction unit(ctx.session);
        db::Query del(ctx.session);
        del.setSql(QStringLiteral("DELETE FROM REK2_DOG WHERE ID_REK2_ANAL = :ID_REK2_ANAL AND (XML_FILE IS NULL OR TRIM(XML_FILE) = '')"));
        del.setVariable(QStringLiteral("ID_REK2_ANAL"), analId);
        del.execute();
        a.deleteRow();
        unit.commit();
    }

    int records = 0;
    const QString ids = SummaryRebuild::rebuildPeriod(ctx, [&](int n) { records = n; });
    if (records > 0) {
        if (!ids.isEmpty())
            CollectionLists::refreshSummary(ctx, ids);
    } else if (ctx.odsREK2_Zbir.active()) {
        deleteUnfiledSummaries(ctx);
    }
    reReadAnalytic(ctx, QStringLiteral("po brisanju analitike:"));
    return DeleteOutcome::Deleted;
}

void AnalyticEditing::deleteUnfiledSummaries(RekContext& ctx)
{
    db::Dataset& z = ctx.odsREK2_Zbir;
    db::Transaction unit(ctx.session);
    z.disableControls();
    try {
        int row = 0;
        while (row < z.recordCount()) {
            z.setRecNo(row);
            const QString type = z.asString(kCorrectionType).trimmed();
            if (type == u"S" || type == u"X")
                ++row;
            else
                z.deleteRow();
        }
        unit.commit();
    } catch (...) {
        z.enableControls();
        unit.rollback();
        z.close();
        throw;
    }
    z.enableControls();
    if (z.recordCount() > 0)
        z.first();
}

void AnalyticEditing::reReadAnalytic(RekContext& ctx, const QString& logPrefix)
{
    const qint64 id = currentSummaryId(ctx);
    CollectionLists::refreshAnalytic(ctx, id, id != 0);
    ctx.debugMessage(logPrefix + ctx.odsNabor.sql());
}

} // namespace rek2::edit
