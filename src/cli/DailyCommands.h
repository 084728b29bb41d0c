#pragma once
#include <QDate>
#include <QList>
#include <QTextStream>

namespace rek2 {

class RekContext;

// The daily run without a window: the collection tab's actions as rek2cli commands, each a
// direct call of its service with the period and ids given. Errors are rek2::Error exceptions.
namespace DailyCommands {

// "Prenos iz DOG" for the period; returns the ids of the summary records written.
QList<qint64> collect(RekContext& ctx, const QDate& from, const QDate& to);
// "?" for the period: the summaries rebuilt; returns their ids.
QList<qint64> show(RekContext& ctx, const QDate& from, const QDate& to);
// "XML" for every waiting return of the period (rebuilt first, as "?" does), or for `ids`
// only; prints each file written, also when the run fails part way (then the error follows).
// A return the check finds errors in is written only with `force`; returns the ids left
// waiting for that reason.
QList<qint64> xml(RekContext& ctx, const QDate& from, const QDate& to, const QList<qint64>& ids, QTextStream& out,
                  bool force = false);

// "Import iz XLS" for the day without a confirmation: the findings go to `findings` and
// to "ImportLog.txt"; returns the ids of the summary records rebuilt. A date stop is an error.
QList<qint64> importSheet(RekContext& ctx, const QString& file, const QDate& day, QTextStream& findings);

// Parses YYYY-MM-DD; throws rek2::Error for anything else.
QDate parseIsoDate(const QString& text);

} // namespace DailyCommands
} // namespace rek2
