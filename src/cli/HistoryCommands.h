#pragma once
#include <QDate>
#include <QString>
#include <QTextStream>

namespace rek2 {

class RekContext;

// The history tab's actions as rek2cli commands, on the service the tab uses. Each prints
// its result to `out`; a refusal or failure is a rek2::Error with the message the tab shows.
namespace HistoryCommands {

// The history returns of the range, one a line:
// ID, type, EDP number, payout date, tax-payment date, file, "popravljen" when a later return corrects it.
void list(RekContext& ctx, const QDate& from, const QDate& to, QTextStream& out);
// Enters the EDP number of history return `id`.
void edp(RekContext& ctx, qint64 id, const QString& number, QTextStream& out);
// Storno (cancellation) or Popravek (correction, or take-back without an EDP number) of
// history return `id`, followed to its latest correction as the tab does; prints the
// working summary id.
void copy(RekContext& ctx, qint64 id, bool cancellation, QTextStream& out);

} // namespace HistoryCommands
} // namespace rek2
