#include "cli/DailyRun.h"

#include "check/ReturnCheck.h"
#include "cli/DailyCommands.h"
#include "context/RekContext.h"
#include "db/FilingLock.h"
#include "db/Query.h"

#include <algorithm>

namespace rek2::DailyRun {

namespace {
QDate day(const QVariant& v)
{
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QString)
        return QDate::fromString(v.toString().left(10), Qt::ISODate);
    return v.toDate();
}
} // namespace

QList<Waiting> waitingReturns(RekContext& ctx, const QDate& d)
{
    db::Query q(ctx.session);
    q.setSql(QStringLiteral(
        "SELECT ID_REK2_ZBIR, SIF_VRSTE_DOH, CORRECTIONTYPE, DATUM_IZP, DATUM_PLC_DVK FROM REK2_ZBIR\n"
        "WHERE ((DATUM_IZP>=:DatumOd AND DATUM_IZP<=:DatumDo AND (DATUM_PLC_DVK IS NULL OR DATUM_IZP=DATUM_PLC_DVK))\n"
        "OR (DATUM_PLC_DVK>=:DatumOd AND DATUM_PLC_DVK<=:DatumDo))\n"
        "ORDER BY ID_REK2_ZBIR"));
    q.setVariable(QStringLiteral("DatumOd"), d);
    q.setVariable(QStringLiteral("DatumDo"), d);
    q.execute();
    QList<Waiting> waiting;
    while (q.next())
        waiting << Waiting{qRound64(q.value(0).toDouble()), q.value(1).toString(), q.value(2).toString(),
                           day(q.value(3)), day(q.value(4))};
    return waiting;
}

QList<Waiting> run(RekContext& ctx, const QDate& d, QTextStream& out)
{
    // Collection and filing are one action: a second daily run (or a clerk) waits, and is
    // refused after the lock's wait.
    const db::FilingLock lock(ctx.session, QStringLiteral("daily"));
    DailyCommands::collect(ctx, d, d);
    // A day without payouts, or one written already, is done: "XML" would refuse an empty list.
    if (waitingReturns(ctx, d).isEmpty())
        return {};
    DailyCommands::xml(ctx, d, d, {}, out);
    return waitingReturns(ctx, d);
}

QList<QDate> daysToDo(RekContext& ctx, const QDate& today)
{
    const QDate yesterday = today.addDays(-1);
    const QDate first = today.addDays(-qMax(1, ctx.settings.dailyDaysBack));
    QList<QDate> days;
    // In date order, as runs on each of the days would have taken them.
    for (const check::DayStatus& s : check::ReturnCheck::dayStatuses(ctx, first, yesterday))
        if (s.day < yesterday && s.behind())
            days << s.day;
    std::sort(days.begin(), days.end());
    return days << yesterday;
}

QString describe(const Waiting& w)
{
    QString what = QStringLiteral("zbirni %1 (vrsta dohodka %2").arg(w.id).arg(w.incomeType);
    if (!w.correctionType.trimmed().isEmpty())
        what += QStringLiteral(", tip %1").arg(w.correctionType.trimmed());
    what += QStringLiteral(", izplačilo %1").arg(w.payout.toString(Qt::ISODate));
    if (w.taxPaid.isValid() && w.taxPaid != w.payout)
        what += QStringLiteral(", plačilo davka %1").arg(w.taxPaid.toString(Qt::ISODate));
    return what + QStringLiteral(") ni oddan in čaka.");
}

} // namespace rek2::DailyRun
