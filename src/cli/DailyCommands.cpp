#include "cli/DailyCommands.h"

#include "base/Error.h"
#include "context/RekContext.h"
#include "collect/CollectionService.h"
#include "collect/CollectionLists.h"
#include "collect/SummaryRebuild.h"
#include "edit/ImportService.h"
#include "rek2/XmlGeneration.h"
#include "db/FilingLock.h"

namespace rek2::DailyCommands {

namespace {
void setPeriod(RekContext& ctx, const QDate& from, const QDate& to)
{
    ctx.datumOd = from;
    ctx.datumDo = to;
}

void printShownSummaries(RekContext& ctx, QTextStream& out)
{
    db::Dataset& z = ctx.odsREK2_Zbir;
    if (!z.active())
        return;
    const int f = z.fieldIndex(QStringLiteral("ID_REK2_ZBIR"));
    for (int r = 0; r < z.recordCount(); ++r)
        out << qRound64(z.valueAt(r, f).toDouble()) << '\n';
    out.flush();
}
} // namespace

QDate parseIsoDate(const QString& text)
{
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        throw Error(QStringLiteral("Neveljaven datum: %1 (pričakovan YYYY-MM-DD)").arg(text));
    return d;
}

void collect(RekContext& ctx, const QDate& from, const QDate& to, QTextStream& out)
{
    CollectionLists::setup(ctx);
    setPeriod(ctx, from, to);
    CollectionService::collect(ctx);
    printShownSummaries(ctx, out);
}

void show(RekContext& ctx, const QDate& from, const QDate& to, QTextStream& out)
{
    CollectionLists::setup(ctx);
    setPeriod(ctx, from, to);
    SummaryRebuild::showPeriod(ctx);
    printShownSummaries(ctx, out);
}

void importSheet(RekContext& ctx, const QString& file, const QDate& day, QTextStream& out, QTextStream& findings)
{
    CollectionLists::setup(ctx);
    setPeriod(ctx, day, day);
    edit::ImportOptions options;
    options.confirm = false;
    const edit::ImportResult r = edit::ImportService::importFile(ctx, file, options);
    if (r.outcome == edit::ImportResult::Outcome::DateStopped)
        throw Error(QStringLiteral("Uvoz ni izveden: datum v listu ni izbrani dan."));
    if (!r.findings.isEmpty()) {
        findings << r.findings.mid(1) << '\n';
        findings.flush();
    }
    printShownSummaries(ctx, out);
}

QList<qint64> xml(RekContext& ctx, const QDate& from, const QDate& to, const QList<qint64>& ids, QTextStream& out, bool force)
{
    // The rebuild of the period and the filing are one action under the filing lock: no other
    // program changes the returns between them.
    db::FilingLock lock(ctx.session, QStringLiteral("XML"));
    CollectionLists::setup(ctx);
    setPeriod(ctx, from, to);
    // Without ids: every return of the period, as "?" rebuilds them.
    QList<qint64> chosen = ids;
    if (chosen.isEmpty())
        chosen = CollectionLists::idsOf(SummaryRebuild::rebuildPeriod(ctx));
    FilingConsent consent;
    consent.force = force;
    const XmlRunResult r = XmlGeneration::run(ctx, from, to, chosen, consent);
    for (const QString& line : r.mended)
        ctx.messages.message(QStringLiteral("Popravljeno po prekinjenem zagonu: ") + line);
    for (const QString& f : r.files)
        out << f << '\n';
    out.flush();
    return r.refused;
}

} // namespace rek2::DailyCommands
