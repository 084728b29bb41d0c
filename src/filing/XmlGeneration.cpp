#include "filing/XmlGeneration.h"

#include "base/Error.h"
#include "base/FaultPoint.h"
#include "base/FolderResolver.h"
#include "check/ReturnCheck.h"
#include "collect/ListStatements.h"
#include "context/RekContext.h"
#include "db/FilingLock.h"
#include "filing/FilingRows.h"
#include "filing/FilingUnit.h"
#include "filing/ReturnCode.h"
#include "filing/ReturnDocument.h"
#include "filing/ReturnFile.h"
#include "filing/WaitingReturns.h"

#include <QSqlQuery>

#include <optional>
#include <utility>

namespace rek2 {

using namespace filing_detail;

namespace {

// PostgreSQL plans the run's statements of one return (its records, the recording of its file)
// for the costs of a disk read per index probe: for a return of a few hundred records among a
// day of some hundred thousand it then reads the whole link table once a return, which grows
// the run's cost with the square of the day. The day's working tables are in memory during the
// run, so for its length an index probe costs about as much as a sequential read.
class CachedTablePlans {
public:
    explicit CachedTablePlans(db::Session& session) : m_session(session)
    {
        m_on = m_session.backend() == db::Backend::Postgres
               && QSqlQuery(m_session.database()).exec(QStringLiteral("SET random_page_cost = 1.1"));
    }
    ~CachedTablePlans()
    {
        if (m_on)
            QSqlQuery(m_session.database()).exec(QStringLiteral("RESET random_page_cost"));
    }
    CachedTablePlans(const CachedTablePlans&) = delete;
    CachedTablePlans& operator=(const CachedTablePlans&) = delete;

private:
    db::Session& m_session;
    bool m_on = false;
};

} // namespace

XmlRunResult XmlGeneration::run(RekContext& ctx, const QDate& from, const QDate& to, const QList<qint64>& ids,
                                const FilingConsent& consent)
{
    XmlRunResult result;
    run(ctx, from, to, ids, result, consent);
    return result;
}

void XmlGeneration::run(RekContext& ctx, const QDate& from, const QDate& to, const QList<qint64>& ids, XmlRunResult& result,
                        const FilingConsent& consent)
{
    // The folder the reports tab lists: an empty setting is the program folder.
    if (FolderResolver::isForeignDrivePath(ctx.settings.xmlPath))
        throw Error(QStringLiteral("Mapa za datoteke XML \"%1\" je pot s črko pogona sistema Windows, ki je ta računalnik nima. "
                                   "Popravite nastavitev \"XMLPath\"; datoteke XML niso bile kreirane.")
                        .arg(ctx.settings.xmlPathIni.isEmpty() ? ctx.settings.xmlPath : ctx.settings.xmlPathIni));
    db::FilingLock lock(ctx.session, QStringLiteral("XML"));
    result = {};
    result.mended = mend(ctx);
    faultPoint("xml-mended");
    if (!ListStatements::hasWaitingAnalytic(ctx.session, from, to))
        throw Error(QStringLiteral("Nabor je prazen! Generiranje XML ni možno!"));
    const QList<SummaryRow> returns = requireWaiting(ctx.session, ids);

    const QString folder = FolderResolver::outputFolder(ctx.settings.xmlPath);
    ctx.showMsgDlg(true, QStringLiteral("Generiranje XML-ja....."));
    const CachedTablePlans plans(ctx.session);
    FilingUnit unit(ctx, result);
    try {
        CorrectionKind correctionKind(ctx, result.notices);
        check::ReturnLinesCheck check(ctx);
        const FiledForm form;
        int index = 0;
        for (const SummaryRow& z : returns) {
            ++index;
            const qint64 id = db::Dataset::integerOf(z.value(QStringLiteral("ID_REK2_ZBIR")));
            ctx.debugMessage(QStringLiteral("Zbirni ") + QString::number(id) + QStringLiteral(" selectan!"));
            ctx.showStep(index, int(returns.size()), QStringLiteral("zbirni ") + QString::number(id));
            const std::optional<ReturnCode> code = codeOf(z, id, correctionKind, result.notices);
            if (!code)
                continue;
            std::optional<PendingReturn> written = writeReturn(ctx, z, id, *code, folder, from, to, form, check, consent, result);
            if (!written)
                continue;
            unit.add(std::move(*written));
            faultPoint("xml-file-written");
            if (unit.full())
                unit.file();
        }
        unit.file();
        // The history tables were measured when they were small (a new database's, empty):
        // the check, the history lists and the next collection's look-ups of filed lines are
        // planned from what they hold now.
        // Everything is filed by now: a measurement the server refuses is only logged.
        try {
            const QString measured = ctx.session.refreshStatistics(
                {QStringLiteral("REK2_ANAL_HST"), QStringLiteral("REK2_ZBIR_HST"), QStringLiteral("REK2_DOG")}, unit.moved());
            if (!measured.isEmpty())
                ctx.debugMessage(measured);
        } catch (const Error& e) {
            ctx.debugMessage(e.message());
        }
    } catch (...) {
        // A return that cannot be written ends the run; those written before it are whole
        // and are filed.
        try {
            unit.file();
        } catch (...) {
            // The run's own error is the one to report.
        }
        ctx.showMsgDlg(false, QString());
        throw;
    }
    ctx.showMsgDlg(false, QString());
}

} // namespace rek2
