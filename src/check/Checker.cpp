/*
 * Reads returns and their analytic lines from the database and runs the checker's rules on them.
 * readReturns builds a Return from each summary row of the working or history table. readItems
 * then fetches the lines of those returns in chunks and hands each to item, which counts it and
 * runs lineAmounts and recipient to fill the return's sums and persons. add and error store each
 * Finding, tagged with the return's id and reported day.
 */
#include "check/Checker.h"

#include "base/Formats.h"
#include "context/RekContext.h"
#include "db/Dataset.h"
#include "db/Query.h"

namespace rek2::check::detail {

namespace {

Return readReturn(const db::Query& q, bool history)
{
    // Texts are trimmed so padded columns compare by their content. CORRECTIONTYPE is also
    // upper-cased, so isCorrectionKind recognises a lower-case type.
    const auto s = [&q](const char* c) { return db::Dataset::stringOf(q.value(QString::fromLatin1(c))).trimmed(); };
    const auto d = [&q](const char* c) { return db::Dataset::floatOf(q.value(QString::fromLatin1(c))); };
    const auto day = [&q](const char* c) { return db::Dataset::dateTimeOf(q.value(QString::fromLatin1(c))).date(); };
    Return r;
    r.history = history;
    r.id = db::Dataset::integerOf(q.value(QStringLiteral("ID_REK2_ZBIR")));
    r.type = s("CORRECTIONTYPE").toUpper();
    r.edp = s("DURS_ID_DOK");
    r.ref = s("CORRECTIONFORDOCUMENT");
    r.refAnalytic = s("CORRECTIONFORANALITICALDATA");
    r.incomeType = s("SIF_VRSTE_DOH");
    r.sfvp = s("SFVP");
    r.sfkpn = db::Dataset::integerOf(q.value(QStringLiteral("SFKPN")));
    r.payout = day("DATUM_IZP");
    r.taxPaid = day("DATUM_PLC_DVK");
    // Only history rows have their CAS read; a working return keeps written invalid.
    if (history)
        r.written = db::Dataset::dateTimeOf(q.value(QStringLiteral("CAS")));
    r.rez = int(db::Dataset::integerOf(q.value(QStringLiteral("STZAP_REZ"))));
    r.nerez = int(db::Dataset::integerOf(q.value(QStringLiteral("STZAP_NEREZ"))));
    r.neto = d("NETO");
    r.doh = d("DOH");
    r.dohNerez = d("DOH_NEREZ");
    r.dohBrez = d("DOH_BREZ_DAVODT");
    r.davOsn = d("DAV_OSN");
    r.davOdt = d("DAV_ODT");
    r.stopnja = d("STOPNJA");
    r.davTuj = d("DAV_TUJ");
    r.davZnzLes = d("DAV_ZNZ_STP_LES");
    r.davZnz = d("DAV_ZNZ_STP");
    r.skupaj = d("SKUPAJ");
    r.davZnzOsn = d("DAV_ZNZ_OSN");
    return r;
}

// A line as the check's own statement reads it (see readItems): its columns from the second on.
CheckedLine lineOf(const db::Query& q)
{
    // Column 0 of readItems' statement is the return's id, so each LineColumn is read at 1 + its
    // index, and the statement's column order must follow LineColumn.
    return checkedLine([&q](LineColumn c) { return q.value(1 + int(c)); });
}

} // namespace

QString amt(double v) { return fmt::amount(r2(v)); }

QString lineRecord(const CheckedLine& line) { return QStringLiteral("analitika %1").arg(line.id); }

void Checker::add(Severity sev, const QString& area, const QString& rule, const Return* r, const QString& record,
                  const QString& message, const QString& values)
{
    Finding f;
    f.severity = sev;
    f.area = area;
    f.rule = rule;
    // A finding without a return keeps returnId 0 and no day; describe then leaves the return out.
    if (r) {
        f.returnId = r->id;
        f.day = r->day();
    }
    f.record = record;
    f.message = message;
    f.values = values;
    findings << f;
}

void Checker::error(const QString& area, const QString& rule, const Return* r, const QString& record, const QString& message,
                    const QString& values)
{
    add(Severity::Error, area, rule, r, record, message, values);
}

QList<Return> Checker::readReturns(bool history, const std::function<QString(db::Query&)>& where)
{
    db::Query q(m_ctx.session);
    // where runs before setSql so it can bind its values on q; its text is appended right after
    // "FROM table Z".
    const QString condition = where(q);
    q.setSql(QStringLiteral("select Z.* FROM %1 Z ").arg(history ? u"REK2_ZBIR_HST" : u"REK2_ZBIR") + condition
             + QStringLiteral(" ORDER BY Z.ID_REK2_ZBIR"));
    q.execute();
    QList<Return> out;
    while (q.next())
        out << readReturn(q, history);
    q.close();
    return out;
}

void Checker::readItems(QList<Return>& returns, bool history)
{
    if (returns.isEmpty())
        return;
    countries(); // read before the lines: one statement at a time on the connection
    // byId holds pointers into returns, so that list must not be resized while lines are read. A
    // line whose return id is not in it is skipped.
    QHash<qint64, Return*> byId;
    QList<qint64> ids;
    for (Return& r : returns) {
        byId.insert(r.id, &r);
        ids << r.id;
    }
    // Ids go into the IN list 500 at a time: 1200 returns take three statements, of 500, 500 and
    // 200 ids.
    constexpr int kChunk = 500;
    for (int from = 0; from < ids.size(); from += kChunk) {
        db::Query q(m_ctx.session);
        q.setSql(QStringLiteral("select A.ID_REK2_ZBIR, A.ID_REK2_ANAL, A.DVS, A.IDENT_ST, A.NAZIV, A.IME, A.PRIIMEK, "
                                "A.REZ, A.DRZ, A.BRUTO, A.DAV_ODT_OBR, A.DAV_ODT_PLC, A.DAV_ODT_ODB_TUJ, "
                                "A.DATUM_PLC_DVK, A.ZNIZANASTOPNJA FROM %1 A WHERE A.ID_REK2_ZBIR IN (")
                     .arg(history ? u"REK2_ANAL_HST" : u"REK2_ANAL")
                 + db::bindIdList(q, QStringLiteral("Z"), ids.mid(from, kChunk)) + QStringLiteral(")"));
        q.execute();
        while (q.next()) {
            Return* r = byId.value(db::Dataset::integerOf(q.value(0)));
            if (r)
                item(*r, q);
        }
        q.close();
    }
}

void Checker::item(Return& r, const db::Query& q) { item(r, lineOf(q)); }

void Checker::item(Return& r, const CheckedLine& line)
{
    // recordCount counts every line checked, across all returns of the run.
    ++recordCount;
    lineAmounts(r, line);
    recipient(r, line);
}

} // namespace rek2::check::detail
