#include "history/HistoryService.h"
#include "base/Clock.h"
#include "collect/ListFields.h"

#include "base/Error.h"
#include "base/FaultPoint.h"
#include "base/FolderResolver.h"
#include "base/Formats.h"
#include "base/SafeFile.h"
#include "base/TextHelpers.h"
#include "collect/LateRecords.h"
#include "collect/SummaryRebuild.h"
#include "context/RekContext.h"
#include "db/AuditTrail.h"
#include "db/Query.h"
#include "db/FilingLock.h"
#include "db/Schema.h"
#include "db/Transaction.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace rek2 {

namespace {

// The 30 columns of a summary record, in the table's order.
const QStringList& summaryColumns()
{
    static const QStringList c{
        "ID_REK2_ZBIR", "DURS_ID_DOK", "CORRECTIONFORDOCUMENT", "CORRECTIONFORANALITICALDATA", "CORRECTIONTYPE",
        "NAZIV", "NASLOV", "POOB_DVS", "SIF_VRSTE_DOH", "MESEC_LETO", "DATUM_IZP", "DATUM_PLC_DVK", "ZAPST_DEL",
        "STZAP_REZ", "STZAP_NEREZ", "NETO", "DOH", "DOH_NEREZ", "DOH_BREZ_DAVODT", "DAV_OSN", "DAV_ODT", "STOPNJA",
        "DAV_TUJ", "DAV_ZNZ_STP_LES", "DAV_ZNZ_STP", "SKUPAJ", "VPL_PODRACUN", "SFVP", "SFKPN", "DAV_ZNZ_OSN"};
    return c;
}

// The analytic columns a copy carries: every column of the line, the reduced-rate mark too.
// Without it a correction would state no reduced rate on any line and its return no tax at the
// reduced rate, a take-back would no longer be the return it was, and a late payout of a
// person with a reduced rate would not join the person's line taken back.
const QStringList& analyticColumns()
{
    static const QStringList c{"ID_REK2_ANAL", "ID_REK2_ZBIR", "DURS_ID_DOK", "DVS", "IDENT_ST", "NAZIV", "REZ", "DRZ",
                               "UGO_MED_POG", "SIF_SFDOH", "BRUTO", "DAV_ODT_OBR", "DAV_ODT_PLC", "DAV_ODT_ODB_TUJ",
                               "SIF_VRSTE_DOH", "DATUM_IZP_DIV", "DATUM_PLC_DVK", "STATUS", "SFKPN", "SFVP", "IME",
                               "PRIIMEK", "ZNIZANASTOPNJA"};
    return c;
}

using Row = QVariantHash; // column (upper case) -> value

QList<Row> readRows(db::Query& q)
{
    QList<Row> rows;
    while (q.next()) {
        Row r;
        for (int i = 0; i < q.columnCount(); ++i)
            r.insert(q.columnName(i), q.value(i));
        rows << r;
    }
    q.close();
    return rows;
}

QString text(const Row& r, const char* col) { return r.value(QString::fromLatin1(col)).toString().trimmed(); }
QDate day(const QVariant& v) { return historylist::dayOf(v); }
using historylist::idOf;

QString insertStatement(const QString& table, const QStringList& cols)
{
    QStringList marks;
    for (const QString& c : cols)
        marks << u':' + c;
    return QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + cols.join(QStringLiteral(", "))
           + QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + u')';
}

// The history summary record `id`; throws when there is none.
Row historySummary(db::Session& s, qint64 id)
{
    db::Query q(s);
    q.setSql(QStringLiteral("select Z.* FROM REK2_ZBIR_HST Z WHERE Z.ID_REK2_ZBIR=:ID_REK2_ZBIR"));
    q.setVariable(QStringLiteral("ID_REK2_ZBIR"), double(id));
    q.execute();
    const QList<Row> rows = readRows(q);
    if (rows.isEmpty())
        throw Error(QStringLiteral("Zgodovinski zbirni %1 ne obstaja.").arg(id));
    return rows.first();
}

// The history analytic records of a return, as the cell click selects them: its id, its payout
// day, and its tax-payment day or none.
QString analyticWhere(const Row& h)
{
    QString w = QStringLiteral(" WHERE Z.ID_REK2_ZBIR=:ID_REK2_ZBIR \n AND DATUM_IZP_DIV=:DATUM_IZP \n");
    w += h.value(QStringLiteral("DATUM_PLC_DVK")).isNull() ? QStringLiteral(" AND DATUM_PLC_DVK IS NULL ")
                                                            : QStringLiteral(" AND DATUM_PLC_DVK=:DATUM_PLC_DVK ");
    return w;
}
template <typename Statement>
void bindAnalyticWhere(Statement& st, const Row& h)
{
    st.setVariable(QStringLiteral("ID_REK2_ZBIR"), double(idOf(h.value(QStringLiteral("ID_REK2_ZBIR")))));
    st.setVariable(QStringLiteral("DATUM_IZP"), day(h.value(QStringLiteral("DATUM_IZP"))));
    if (!h.value(QStringLiteral("DATUM_PLC_DVK")).isNull())
        st.setVariable(QStringLiteral("DATUM_PLC_DVK"), day(h.value(QStringLiteral("DATUM_PLC_DVK"))));
}

// Correction kinds that XML generation works out again from type "X".
bool workedOutCorrection(const QString& type)
{
    return type == u"P" || type == u"I" || type == u"A" || type == u"Z";
}

QString cancellationOrCorrection(CopyKind kind)
{
    return kind == CopyKind::Cancellation ? QStringLiteral("Storno") : QStringLiteral("Popravek");
}

// "name.xml" -> "name_neuspesan.xml" in `folder`; "name_neuspesan_2.xml", ... when taken.
QString archiveName(const QDir& folder, const QString& fileName)
{
    const QString base = QFileInfo(fileName).completeBaseName() + QStringLiteral("_neuspesan");
    QString candidate = base + QStringLiteral(".xml");
    // A link counts as taken, whether or not it points anywhere.
    const auto taken = [&](const QString& name) {
        const QString path = folder.filePath(name);
        return QFileInfo::exists(path) || SafeFile::isSymLink(path) || SafeFile::isSymLink(path + QStringLiteral(".part"));
    };
    for (int n = 2; taken(candidate); ++n)
        candidate = base + u'_' + QString::number(n) + QStringLiteral(".xml");
    return folder.filePath(candidate);
}

// What a copy of a history return makes: a cancellation or correction of a filed return (it
// has an EDP number), or the return itself taken back (it has none).
struct CopyPlan {
    const Row& h;
    qint64 id;
    QString edp;
    bool cancellation;
    bool newReturn() const { return !edp.isEmpty(); }
    QString newType() const { return cancellation ? QStringLiteral("S") : QStringLiteral("X"); }
};

// Why the copy is not made: an Error for a return that cannot have one; the warning's text
// when one is already waiting; empty when it may be made.
QString refusalOf(db::Session& s, const CopyPlan& p)
{
    if (p.cancellation && !p.newReturn())
        throw Error(QStringLiteral("Zbirni %1 nima EDP številke: stornirati je mogoče le oddan dokument.").arg(p.id));
    if (p.cancellation && text(p.h, "CORRECTIONTYPE") == u"S")
        throw Error(QStringLiteral("Zbirni %1 je storno: storna ni mogoče stornirati.").arg(p.id));
    if (!p.newReturn())
        return {};
    // A correction is a return of the correction kinds, worked out from the days since the
    // payout: after 365 days there is none, and the XML run could never write it.
    const QDate payout = day(p.h.value(QStringLiteral("DATUM_IZP")));
    if (!p.cancellation && payout.isValid() && std::llabs(payout.daysTo(Clock::currentDate())) > 365)
        throw Error(QStringLiteral("Vrste popravka za zbirni %1 ni mogoče določiti (od izplačila je minilo več "
                                   "kot 365 dni). Popravek ni pripravljen.")
                        .arg(p.id));
    // A cancellation or a correction of the same filed return already waiting in the working
    // tables. A waiting later payment ('D') that refers to the same number is neither.
    db::Query q(s);
    q.setSql(QStringLiteral("select count(*) FROM REK2_ZBIR Z WHERE upper(Z.CORRECTIONFORDOCUMENT)=upper(:EDP) "
                            "AND Z.CORRECTIONTYPE IN ('S','X','P','I','A','Z')"));
    q.setVariable(QStringLiteral("EDP"), p.edp);
    q.execute();
    if (q.next() && q.value(0).toDouble() > 0)
        return p.cancellation ? QStringLiteral("Storno dokumenta že obstaja!") : QStringLiteral("Popravke dokumenta že obstaja!");
    return {};
}

// The working summary record of the copy; returns its id.
qint64 insertSummaryCopy(RekContext& ctx, const CopyPlan& p)
{
    Row zrow;
    for (const QString& c : summaryColumns())
        zrow.insert(c, p.h.value(c));
    qint64 summaryId = p.id;
    if (p.newReturn()) {
        summaryId = SummaryRebuild::getNewID(ctx, QStringLiteral("Zbirni"));
        zrow[QStringLiteral("ID_REK2_ZBIR")] = double(summaryId);
        zrow[QStringLiteral("DURS_ID_DOK")] = QVariant();
        zrow[QStringLiteral("CORRECTIONFORDOCUMENT")] = p.edp;
        zrow[QStringLiteral("CORRECTIONFORANALITICALDATA")] = p.edp;
        zrow[QStringLiteral("CORRECTIONTYPE")] = p.newType();
    } else if (workedOutCorrection(text(p.h, "CORRECTIONTYPE"))) {
        // A correction taken back is a correction in preparation again: its kind is worked
        // out anew when its file is written, and the summary rebuild keeps it.
        zrow[QStringLiteral("CORRECTIONTYPE")] = QStringLiteral("X");
    }
    ctx.session.execute(insertStatement(QStringLiteral("REK2_ZBIR"), summaryColumns()), zrow);
    return summaryId;
}

// The history analytic records of return `h`, as a subquery of their ids (binds as
// bindAnalyticWhere).
QString historyLineIds(const Row& h)
{
    return QStringLiteral("SELECT Z.ID_REK2_ANAL FROM REK2_ANAL_HST Z") + analyticWhere(h);
}

// The ids of a query's first column, in its order.
QList<qint64> readIds(db::Query& q)
{
    QList<qint64> ids;
    while (q.next())
        ids << idOf(q.value(0));
    q.close();
    return ids;
}

// The pairs of a new return's analytic records and the history records they copy.
const char* const kCopiedLines = "REK2_KOPIJA";

// The working analytic records of the copy (new ids and new event links for a new return,
// the same for a take-back); returns the history records' ids and adds the copies' to `ids`,
// both in the order of the history records' ids. A few statements over the return's lines,
// whatever their number: a return of a large issuer's day holds a hundred thousand.
QList<qint64> insertLineCopies(RekContext& ctx, const CopyPlan& p, qint64 summaryId, QList<qint64>& ids)
{
    db::Session& s = ctx.session;
    const QString columns = analyticColumns().join(QStringLiteral(", "));
    if (!p.newReturn()) {
        db::Query copy(s);
        copy.setSql(QStringLiteral("INSERT INTO REK2_ANAL (") + columns + QStringLiteral(") SELECT Z.")
                    + analyticColumns().join(QStringLiteral(", Z.")) + QStringLiteral(" FROM REK2_ANAL_HST Z") + analyticWhere(p.h));
        bindAnalyticWhere(copy, p.h);
        copy.execute();
        db::Query q(s);
        q.setSql(historyLineIds(p.h) + QStringLiteral(" ORDER BY Z.ID_REK2_ANAL"));
        bindAnalyticWhere(q, p.h);
        q.execute();
        const QList<qint64> oldIds = readIds(q);
        ids << oldIds;
        return oldIds;
    }

    // Each history record gets its new id drawn in the order of the old ones, as one record
    // after another would have drawn it.
    const QString pairs = QString::fromLatin1(kCopiedLines);
    db::Schema::createTemporary(s, {pairs, {{QStringLiteral("OLD_ID"), db::ColumnType::Number, 0},
                                            {QStringLiteral("NEW_ID"), db::ColumnType::Number, 0}}});
    {
        db::Query draw(s);
        draw.setSql(QStringLiteral("INSERT INTO %1 (NEW_ID, OLD_ID) SELECT ID_REK2_ANAL_SEQ.NEXTVAL, L.ID_REK2_ANAL FROM (")
                        .arg(pairs)
                    + historyLineIds(p.h) + QStringLiteral(" ORDER BY Z.ID_REK2_ANAL) L"));
        bindAnalyticWhere(draw, p.h);
        draw.execute();
    }
    s.execute(QStringLiteral("CREATE UNIQUE INDEX %1_OLD ON %1 (OLD_ID)").arg(pairs));
    db::Schema::measureTemporary(s, pairs);
    QStringList source;
    for (const QString& c : analyticColumns())
        source << (c == u"ID_REK2_ANAL" ? QStringLiteral("M.NEW_ID")
                   : c == u"ID_REK2_ZBIR" ? QStringLiteral(":ID_NEW_ZBIR")
                                          : QStringLiteral("Z.") + c);
    s.execute(QStringLiteral("INSERT INTO REK2_ANAL (") + columns + QStringLiteral(") SELECT ") + source.join(QStringLiteral(", "))
                  + QStringLiteral(" FROM %1 M JOIN REK2_ANAL_HST Z ON Z.ID_REK2_ANAL = M.OLD_ID").arg(pairs),
              {{QStringLiteral("ID_NEW_ZBIR"), double(summaryId)}});
    s.execute(QStringLiteral("INSERT INTO REK2_DOG (ID_REK2_ANAL, ID_DOG, DURS_ID_DOK, XML_FILE, STATUS, DAVCNI_ODTEGLJAJ) "
                             "select M.NEW_ID, D.ID_DOG, null, null, :STATUS, D.DAVCNI_ODTEGLJAJ from %1 M "
                             "JOIN REK2_DOG D ON D.ID_REK2_ANAL = M.OLD_ID")
                  .arg(pairs),
              {{QStringLiteral("STATUS"), p.newType()}});
    db::Query q(s);
    q.setSql(QStringLiteral("SELECT OLD_ID, NEW_ID FROM %1 ORDER BY OLD_ID").arg(pairs));
    q.execute();
    QList<qint64> oldIds;
    while (q.next()) {
        oldIds << idOf(q.value(0));
        ids << idOf(q.value(1));
    }
    q.close();
    db::Schema::dropTemporary(s, pairs);
    return oldIds;
}

// A take-back: the return leaves history and its links forget their file. Returns the files
// the return was written to.
QStringList removeFromHistory(db::Session& s, const Row& h)
{
    QStringList files;
    db::Query f(s);
    f.setSql(QStringLiteral("select distinct XML_FILE FROM REK2_DOG WHERE XML_FILE IS NOT NULL AND ID_REK2_ANAL IN (")
             + historyLineIds(h) + QStringLiteral(")"));
    bindAnalyticWhere(f, h);
    f.execute();
    while (f.next())
        files << f.value(0).toString();
    f.close();
    for (const QString& sql : {QStringLiteral("UPDATE REK2_DOG SET XML_FILE=NULL WHERE ID_REK2_ANAL IN ("),
                               QStringLiteral("DELETE FROM REK2_ANAL_HST WHERE ID_REK2_ANAL IN (")}) {
        db::Query u(s);
        u.setSql(sql + historyLineIds(h) + QStringLiteral(")"));
        bindAnalyticWhere(u, h);
        u.execute();
    }
    db::Query d(s);
    d.setSql(QStringLiteral("DELETE FROM REK2_ZBIR_HST WHERE ID_REK2_ZBIR=:ID_REK2_ZBIR AND DATUM_IZP=:DATUM_IZP ")
             + (h.value(QStringLiteral("DATUM_PLC_DVK")).isNull() ? QStringLiteral("AND DATUM_PLC_DVK IS NULL")
                                                                  : QStringLiteral("AND DATUM_PLC_DVK=:DATUM_PLC_DVK")));
    bindAnalyticWhere(d, h);
    d.execute();
    return files;
}

} // namespace

HistoryService::HistoryService(RekContext& ctx)
    : m_ctx(ctx)
{
}

QList<HistoryReturn> HistoryService::list(const QDate& from, const QDate& to)
{
    db::Dataset z(m_ctx.session, QStringLiteral("odsPregled"));
    ListFields::SummaryCalculation calculation;
    historylist::declareSummary(z, m_ctx, calculation);
    return historylist::open(z, m_ctx, from, to);
}

qint64 HistoryService::latestCorrectionOf(qint64 id)
{
    db::Query q(m_ctx.session);
    q.setSql(QStringLiteral("select ID_REK2_ZBIR, DURS_ID_DOK, CORRECTIONFORDOCUMENT FROM REK2_ZBIR_HST "
                            "ORDER BY DATUM_IZP, SIF_VRSTE_DOH, ID_REK2_ZBIR"));
    q.execute();
    QHash<qint64, QString> edpOf;
    QList<QPair<QString, qint64>> refs; // upper-case reference -> id, in list order
    while (q.next()) {
        const qint64 rid = idOf(q.value(0));
        edpOf.insert(rid, q.value(1).toString().trimmed());
        const QString ref = q.value(2).toString().trimmed();
        if (!ref.isEmpty())
            refs.append({ref.toUpper(), rid});
    }
    q.close();
    QSet<qint64> seen{id};
    for (;;) {
        const QString edp = edpOf.value(id).toUpper();
        if (edp.isEmpty())
            return id;
        qint64 next = 0;
        for (const auto& [ref, rid] : refs)
            if (ref == edp) {
                next = rid;
                break;
            }
        if (next == 0 || seen.contains(next))
            return id;
        seen.insert(next);
        id = next;
    }
}

EdpResult HistoryService::enterEdp(qint64 id, const QString& number)
{
    // The number's checks (not used by another return) and its storing are one action.
    const db::FilingLock lock(m_ctx.session, QStringLiteral("EDP številka"));
    const Row h = historySummary(m_ctx.session, id);
    if (!text(h, "DURS_ID_DOK").isEmpty())
        throw Error(QStringLiteral("Zbirni %1 že ima EDP številko %2.").arg(id).arg(text(h, "DURS_ID_DOK")));
    EdpResult result;
    const QString edp = number.trimmed();
    result.check = edit::checkEdp(m_ctx.session, edp, m_ctx.settings.dvsIzp, QVariant(double(id)));
    if (result.check == edit::EdpCheck::Ok && edp == edit::edpPrefix(m_ctx.settings.dvsIzp))
        result.check = edit::EdpCheck::WrongFormat; // the prefix alone is no number
    if (!result.ok()) {
        result.message = edit::edpMessage(result.check, edp);
        return result;
    }
    const QVariantHash binds{{QStringLiteral("DURS_ID_DOK"), edp}, {QStringLiteral("ID_REK2_ZBIR"), double(id)}};
    db::inTransaction(m_ctx.session, [&] {
        m_ctx.session.execute(QStringLiteral("UPDATE REK2_ZBIR_HST SET DURS_ID_DOK=:DURS_ID_DOK WHERE ID_REK2_ZBIR=:ID_REK2_ZBIR"),
                              binds);
        db::AuditEntry entry;
        entry.action = QStringLiteral("EDP");
        entry.description = QStringLiteral("Vnos EDP številke oddanega zbirnega");
        entry.historyId = id;
        entry.records = writeEdpToLines(id, edp);
        entry.details = db::AuditTrail::detailsOf(
            {{QStringLiteral("DURS_ID_DOK"), QJsonObject{{QStringLiteral("staro"), QString()}, {QStringLiteral("novo"), edp}}}});
        db::AuditTrail::append(m_ctx.session, entry);
    });
    edpStored(id, edp);
    return result;
}

int HistoryService::writeEdpToLines(qint64 id, const QString& edp)
{
    const QVariantHash binds{{QStringLiteral("DURS_ID_DOK"), edp}, {QStringLiteral("ID_REK2_ZBIR"), double(id)}};
    const int lines = m_ctx.session.execute(
        QStringLiteral("UPDATE REK2_ANAL_HST SET DURS_ID_DOK=:DURS_ID_DOK WHERE ID_REK2_ZBIR=:ID_REK2_ZBIR"), binds);
    m_ctx.session.execute(QStringLiteral("UPDATE REK2_DOG SET DURS_ID_DOK=:DURS_ID_DOK WHERE ID_REK2_ANAL IN "
                                         "(SELECT ID_REK2_ANAL FROM REK2_ANAL_HST WHERE ID_REK2_ZBIR=:ID_REK2_ZBIR)"),
                          binds);
    return lines;
}

void HistoryService::edpStored(qint64 id, const QString& edp)
{
    m_ctx.debugMessage(QStringLiteral("EDP številka ") + edp + QStringLiteral(" vnesena za zbirni ") + QString::number(id));
}

QString HistoryService::spreadEdp(qint64 id)
{
    const db::FilingLock lock(m_ctx.session, QStringLiteral("EDP številka"));
    const Row h = historySummary(m_ctx.session, id);
    const QString edp = text(h, "DURS_ID_DOK");
    if (edp.isEmpty())
        return edp;
    db::inTransaction(m_ctx.session, [&] {
        db::AuditEntry entry;
        entry.action = QStringLiteral("EDP");
        entry.description = QStringLiteral("EDP številka oddanega zbirnega na njegovi analitiki in povezavah");
        entry.historyId = id;
        entry.records = writeEdpToLines(id, edp);
        entry.details = db::AuditTrail::detailsOf({{QStringLiteral("DURS_ID_DOK"), edp}});
        db::AuditTrail::append(m_ctx.session, entry);
    });
    edpStored(id, edp);
    return edp;
}

CopyResult HistoryService::copy(qint64 id, CopyKind kind)
{
    db::Session& s = m_ctx.session;
    // The check for a waiting cancellation or correction and the copy are one action.
    const db::FilingLock lock(s, cancellationOrCorrection(kind));
    const Row h = historySummary(s, id);
    const CopyPlan plan{h, id, text(h, "DURS_ID_DOK"), kind == CopyKind::Cancellation};
    CopyResult result;
    result.sourceId = id;
    result.refusal = refusalOf(s, plan);
    if (!result.refusal.isEmpty())
        return result;

    QList<QPair<QString, QString>> archived; // take-back: output file, its copy in the archive
    {
        db::Transaction t(s);
        result.summaryId = insertSummaryCopy(m_ctx, plan);
        insertLineCopies(m_ctx, plan, result.summaryId, result.analyticIds);
        if (!plan.cancellation) {
            // Payouts booked after the return was written wait in a working return of the same
            // day and coupon: the correction, or the return taken back, takes them in and its
            // totals are worked out again.
            const QDate payout = day(h.value(QStringLiteral("DATUM_IZP")));
            const QDate tax = day(h.value(QStringLiteral("DATUM_PLC_DVK")));
            const QDate listed = tax.isValid() && tax != payout ? tax : payout;
            result.lateJoined = plan.newReturn() ? LateRecords::joinWaitingCorrections(m_ctx, listed, listed)
                                                 : LateRecords::joinTakenBack(m_ctx, result.summaryId, listed);
            if (result.lateJoined > 0)
                SummaryRebuild::rebuildPeriod(m_ctx, listed, listed);
        }
        if (!plan.newReturn()) {
            // A take-back's file is copied into the archive before the return leaves history:
            // a file that cannot be archived keeps the return filed as it was.
            const QStringList files = removeFromHistory(s, h);
            archived = archiveTakenBackFiles(files, result.fileProblems);
        }
        db::AuditEntry entry;
        entry.action = !plan.newReturn() ? QStringLiteral("VRNITEV") : plan.cancellation ? QStringLiteral("STORNO") : QStringLiteral("POPRAVEK");
        entry.description = !plan.newReturn() ? QStringLiteral("Vrnitev oddanega zbirnega brez EDP številke v nabor")
                            : plan.cancellation ? QStringLiteral("Priprava storna oddanega zbirnega")
                                                : QStringLiteral("Priprava popravka oddanega zbirnega");
        entry.historyId = id;
        entry.summaryId = result.summaryId;
        entry.records = result.analyticIds.size();
        entry.returns = 1;
        QJsonArray files;
        for (const auto& [output, archive] : std::as_const(archived))
            files << QJsonObject{{QStringLiteral("datoteka"), output}, {QStringLiteral("arhiv"), archive}};
        entry.details = db::AuditTrail::detailsOf({{QStringLiteral("edp"), plan.edp},
                                                   {QStringLiteral("naknadno"), result.lateJoined},
                                                   {QStringLiteral("arhiv"), files}});
        db::AuditTrail::append(s, entry);
        faultPoint("copy-recorded");
        t.commit();
    }
    faultPoint("copy-committed");
    // A large return copied into the working tables: the XML run that writes it is planned
    // from what they hold now. Everything is committed; a measurement refused is only logged.
    try {
        const QString measured = s.refreshStatistics({QStringLiteral("REK2_ANAL")}, result.analyticIds.size());
        if (!measured.isEmpty())
            m_ctx.debugMessage(measured);
    } catch (const Error& e) {
        m_ctx.debugMessage(e.message());
    }
    result.outcome = !plan.newReturn() ? CopyResult::Outcome::TakeBack
                     : plan.cancellation      ? CopyResult::Outcome::Cancellation
                                              : CopyResult::Outcome::Correction;
    m_ctx.debugMessage(QStringLiteral("Kopiran zbirni ") + QString::number(id) + QStringLiteral(" v zbirni ")
                       + QString::number(result.summaryId));
    finishArchive(archived, result);
    periodOfCopy(h, result);
    return result;
}

void HistoryService::finishArchive(const QList<QPair<QString, QString>>& archived, CopyResult& result)
{
    // The archived files take their names and leave the output folder once the working tables
    // hold the return again (a run ended here is finished by the next XML run's mend).
    const auto problem = [&](const QString& text) { result.fileProblems << text; };
    for (const auto& [source, target] : archived) {
        if (!QFile::rename(target + QStringLiteral(".part"), target)) {
            problem(QStringLiteral("Datoteke %1.part ni mogoče preimenovati v %1.").arg(target));
            continue;
        }
        result.archivedFiles << target;
        if (!QFile::remove(source))
            problem(QStringLiteral("Datoteka %1 je kopirana v %2, a je ni mogoče izbrisati.").arg(source, target));
    }
}

void HistoryService::periodOfCopy(const QVariantHash& h, CopyResult& result)
{
    // The collection tab shows the return's period with its analytic records: the copy and
    // the cancellations and corrections waiting for the same payout day. The other summaries
    // of the day are the rebuild's to write again; which they are is the tables' to say.
    result.datumOd = day(h.value(QStringLiteral("DATUM_IZP")));
    const QDate taxPaid = day(h.value(QStringLiteral("DATUM_PLC_DVK")));
    result.datumDo = taxPaid.isValid() ? taxPaid : result.datumOd;
    db::Query w(m_ctx.session);
    w.setSql(QStringLiteral("select ID_REK2_ZBIR FROM REK2_ZBIR WHERE (CORRECTIONTYPE IN ('S','X') AND DATUM_IZP=:D) "
                            "OR ID_REK2_ZBIR=:ID ORDER BY ID_REK2_ZBIR"));
    w.setVariable(QStringLiteral("D"), result.datumOd);
    w.setVariable(QStringLiteral("ID"), double(result.summaryId));
    w.execute();
    while (w.next())
        result.listIds << idOf(w.value(0));
    w.close();
}

QList<QPair<QString, QString>> HistoryService::archiveTakenBackFiles(const QStringList& names, QStringList& problems)
{
    QList<QPair<QString, QString>> copies;
    const QString outFolder = FolderResolver::outputFolder(m_ctx.settings.xmlPath);
    const auto fail = [&copies](const QString& problem) {
        for (const auto& c : std::as_const(copies))
            QFile::remove(c.second + QStringLiteral(".part"));
        throw Error(problem + QStringLiteral(" Zbirni ostane v zgodovini."));
    };
    for (const QString& name : names) {
        const QString source = QDir(outFolder).filePath(name);
        if (!QFileInfo::exists(source))
            continue;
        if (m_ctx.settings.xmlArhiv.trimmed().isEmpty()) {
            // Without an archive folder the file stays where it is (the next run writes it anew).
            const QString problem = QStringLiteral("Datoteka %1 ni premaknjena v arhiv: mapa arhiva ni nastavljena.").arg(source);
            problems << problem;
            continue;
        }
        const QDir archive(m_ctx.settings.xmlArhiv);
        if (!archive.exists() && !QDir().mkpath(archive.path()))
            fail(QStringLiteral("Datoteke %1 ni mogoče premakniti v arhiv: mape %2 ni mogoče ustvariti.").arg(source, archive.path()));
        // Copied under a name the reports tab does not list until the take-back is committed.
        const QString target = archiveName(archive, name);
        const QString part = target + QStringLiteral(".part");
        QFile::remove(part);
        // Neither read through a link left in the output folder (somebody's file would go to
        // the archive as the return's) nor written through one left in the archive.
        try {
            SafeFile::copy(source, part);
        } catch (const Error& e) {
            fail(QStringLiteral("Datoteke %1 ni mogoče kopirati v %2.").arg(source, target) + u' ' + e.message() + u'.');
        }
        copies.append({source, target});
    }
    return copies;
}

} // namespace rek2
