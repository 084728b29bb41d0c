#pragma once
#include <QDate>
#include <QList>
#include <QString>
#include <QTextStream>

namespace rek2 {

class RekContext;

// `rek2cli daily`: the day's collection and its XML files in one call, for a scheduled run;
// without a date, also each earlier day a missed or failed run left behind.
namespace DailyRun {

// A summary record of the day still in the working tables after the run.
struct Waiting {
    qint64 id = 0;
    QString incomeType;
    QString correctionType;
    QDate payout;
    QDate taxPaid;
};

// "Prenos iz DOG" of the day, then "XML" of every summary record of the day; prints each file
// written to `out`. Returns the summary records of the day that were not written.
QList<Waiting> run(RekContext& ctx, const QDate& day, QTextStream& out);

// The day's summary records in the working tables: paid out on the day (without a later
// tax payment) or with the tax paid on the day, as the collection tab's period shows them.
QList<Waiting> waitingReturns(RekContext& ctx, const QDate& day);

// The days a run without --date works through, in date order: each of the
// `settings.dailyDaysBack` days before `today` that the check's status of the days finds
// behind (payouts not all collected, returns waiting), and yesterday whatever its state, as
// a run of yesterday alone always did. A day without payouts or returns is never behind.
QList<QDate> daysToDo(RekContext& ctx, const QDate& today);

// One line for stderr naming a waiting return.
QString describe(const Waiting& w);

} // namespace DailyRun
} // namespace rek2
