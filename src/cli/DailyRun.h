#pragma once
#include <QDate>
#include <QList>
#include <QString>
#include <QTextStream>

namespace rek2 {

class RekContext;

// `rek2cli daily`: the day's collection and its XML files in one call, for a scheduled run.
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

// One line for stderr naming a waiting return.
QString describe(const Waiting& w);

} // namespace DailyRun
} // namespace rek2
