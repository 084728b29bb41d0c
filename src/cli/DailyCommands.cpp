#include "cli/DailyCommands.h"

#include "base/Error.h"
#include "collect/CollectionService.h"
#include "collect/SummaryRebuild.h"
#include "context/RekContext.h"
#include "db/FilingLock.h"
#include "edit/ImportService.h"
#include "filing/XmlGeneration.h"

namespace rek2::DailyCommands {

QDate parseIsoDate(const QString& text)
{
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        throw Error(QStringLiteral("Neveljaven datum: %1 (pričakovan YYYY-MM-DD)").arg(text));
    return d;
}

QList<qint64> collect(RekContext& ctx, const QDate& from, const QDate& to)
{
    const CollectionResult r = CollectionService::collect(ctx, from, to);
    if (!r.filedNotice.isEmpty())
        ctx.messages.message(r.filedNotice);
    return r.summaryIds;
}

QList<qint64> show(RekContext& ctx, const QDate& from, const QDate& to)
{
    return SummaryRebuild::rebuildPeriod(ctx, from, to);
}

QList<qint64> importSheet(RekContext& ctx, const QString& file, const QDate& day, QTextStream& findings)
{
    const edit::ImportResult r = edit::ImportService::importFile(ctx, file, day, day);
    if (r.outcome == edit::ImportResult::Outcome::DateStopped)
        throw Error(QStringLiteral("Uvoz ni izveden: datum v listu ni izbrani dan."));
    if (!r.logProblem.isEmpty())
        ctx.messages.napaka(r.logProblem, QStringLiteral("V redu"));
    if (!r.findings.isEmpty()) {
        findings << r.findings.mid(1) << '\n';
        findings.flush();
    }
    return r.summaryIds;
}

QList<qint64> xml(RekContext& ctx, const QDate& from, const QDate& to, const QList<qint64>& ids, QTextStream& out, bool force)
{
    // The rebuild of the period and the filing are one action under the filing lock: no other
    // program changes the returns between them.
    db::FilingLock lock(ctx.session, QStringLiteral("XML"));
    // Without ids: every return of the period, as "?" rebuilds them.
    const QList<qint64> chosen = ids.isEmpty() ? SummaryRebuild::rebuildPeriod(ctx, from, to) : ids;
    FilingConsent consent;
    consent.force = force;
    XmlRunResult r;
    // Whatever ends the run, every file it filed is printed: a script that uploads what is
    // printed must not miss a return that is in history already.
    const auto tell = [&] {
        for (const QString& n : std::as_const(r.notices))
            ctx.messages.napaka(n, QStringLiteral("V redu"));
        for (const QString& line : std::as_const(r.mended))
            ctx.messages.message(QStringLiteral("Popravljeno po prekinjenem zagonu: ") + line);
        for (const QString& f : std::as_const(r.files))
            out << f << '\n';
        out.flush();
    };
    try {
        XmlGeneration::run(ctx, from, to, chosen, r, consent);
    } catch (...) {
        tell();
        if (!r.files.isEmpty())
            ctx.messages.message(QStringLiteral("Zagon XML je prekinila napaka; pred njo je bilo oddanih %1 zbirnih, "
                                                "njihove datoteke so izpisane.")
                                     .arg(r.files.size()));
        throw;
    }
    tell();
    return r.refused;
}

} // namespace rek2::DailyCommands
