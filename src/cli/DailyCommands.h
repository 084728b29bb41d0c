#pragma once
#include <QDate>
#include <QList>
#include <QTextStream>

namespace rek2 {

class RekContext;

// The daily run without a window: the collection tab's actions as rek2cli commands.
// Each prints its result to `out`; errors are rek2::Error exceptions.
namespace DailyCommands {

// "Prenos iz DOG" for the period; prints the ids of the summary records shown.
void collect(RekContext& ctx, const QDate& from, const QDate& to, QTextStream& out);
// "?" for the period; prints the ids of the summary records shown.
void show(RekContext& ctx, const QDate& from, const QDate& to, QTextStream& out);
// "?" then "XML" for every summary record shown, or for `ids` only; prints each file written.
// A return the check finds errors in is written only with `force`; returns the ids left
// waiting for that reason.
QList<qint64> xml(RekContext& ctx, const QDate& from, const QDate& to, const QList<qint64>& ids, QTextStream& out,
                  bool force = false);

// "Import iz XLS" for the day without a confirmation: the findings go to `findings` and
// to "ImportLog.txt"; prints the ids of the summary records rebuilt. A date stop is an error.
void importSheet(RekContext& ctx, const QString& file, const QDate& day, QTextStream& out, QTextStream& findings);

// Parses YYYY-MM-DD; throws rek2::Error for anything else.
QDate parseIsoDate(const QString& text);

} // namespace DailyCommands
} // namespace rek2
