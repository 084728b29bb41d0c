/*
 * Runs the history tab's listing, EDP entry and Storno/Popravek copy through HistoryService,
 * printing results to the stream and notices through ctx.messages. Only copy takes the filing
 * lock, which it holds from finding the latest correction until the copy is made.
 */
#include "cli/HistoryCommands.h"

#include "base/Error.h"
#include "base/Formats.h"
#include "context/RekContext.h"
#include "db/FilingLock.h"
#include "history/HistoryService.h"

namespace rek2::HistoryCommands {

void list(RekContext& ctx, const QDate& from, const QDate& to, QTextStream& out)
{
    HistoryService history(ctx);
    for (const HistoryReturn& r : history.list(from, to))
        out << r.id << '\t' << r.type << '\t' << r.edp << '\t' << fmt::date(r.payout) << '\t' << fmt::date(r.taxPaid)
            << '\t' << r.xmlFile << '\t' << (r.corrected ? "popravljen" : "") << '\n';
    out.flush();
}

void edp(RekContext& ctx, qint64 id, const QString& number, QTextStream& out)
{
    HistoryService history(ctx);
    const EdpResult r = history.enterEdp(id, number);
    // A refusal becomes the exception, so nothing is printed for it.
    if (!r.ok())
        throw Error(r.message);
    out << "EDP številka " << number.trimmed() << " vnesena za zbirni " << id << ".\n";
    out.flush();
}

void copy(RekContext& ctx, qint64 id, bool cancellation, QTextStream& out)
{
    // Which return is the latest correction, and its copy, are one action.
    const db::FilingLock lock(ctx.session, cancellation ? QStringLiteral("Storno") : QStringLiteral("Popravek"));
    HistoryService history(ctx);
    const qint64 latest = history.latestCorrectionOf(id);
    // A return that is already corrected is not copied itself: the copy is made of its latest
    // correction, and the user is told which one.
    if (latest != id)
        ctx.messages.message(QStringLiteral("Zbirni %1 je popravljen; uporabljen je zadnji popravek, zbirni %2.")
                                 .arg(id)
                                 .arg(latest));
    const CopyResult r =
        history.copy(latest, cancellation ? CopyKind::Cancellation : CopyKind::CorrectionOrTakeBack);
    if (!r.done())
        throw Error(r.refusal);
    if (r.lateJoined > 0)
        ctx.messages.message(QStringLiteral("Zbirni %1 zajema tudi naknadno knjižena izplačila istega dne in kupona (zapisov: %2).")
                                 .arg(r.summaryId)
                                 .arg(r.lateJoined));
    // File problems and archive moves are reported but do not fail the command. Only the working
    // summary id goes to out, so a script can read it on its own.
    for (const QString& problem : r.fileProblems)
        ctx.messages.napaka(problem, QStringLiteral("V redu"));
    for (const QString& f : r.archivedFiles)
        ctx.messages.message(QStringLiteral("Datoteka premaknjena v arhiv: ") + f);
    out << r.summaryId << '\n';
    out.flush();
}

} // namespace rek2::HistoryCommands
