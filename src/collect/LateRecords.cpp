/*
 * Folds working analytic records (REK2_ANAL) whose return key matches a waiting correction or a
 * summary taken back from history into that summary, and lists working summaries that repeat a
 * filed one. candidates() finds the movable records with their target summary and person. join()
 * then loads each target's existing lines by person once and either adds a record into the
 * person's line (addInto) or repoints the record at the summary, all in one transaction.
 * repeatingFiled() reads REK2_ZBIR_HST separately, and repeatedNotice() and filedText() turn its
 * rows into the clerk's message.
 */
#include "collect/LateRecords.h"

#include "collect/CollectionStatements.h"
#include "collect/PersonKey.h"
#include "base/Formats.h"
#include "context/RekContext.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "db/Session.h"
#include "db/Transaction.h"

#include <QHash>
#include <QSet>

namespace rek2::LateRecords {

namespace {

// The person of a record from its columns DVS, IDENT_ST, NAZIV, IME and PRIIMEK, `first` on,
// as stored: the names count as they are, untrimmed.
QString personAt(const db::Query& q, int first)
{
    return personKey(q.value(first).toString(), q.value(first + 1).toString(), q.value(first + 2).toString(),
                     q.value(first + 3).toString(), q.value(first + 4).toString());
}

// Ids are read as doubles and rounded, so 42.0 gives 42, and a value with no number behind it
// gives 0.
qint64 idOf(const QVariant& v)
{
    return qRound64(v.toDouble());
}

// The same return's key on a working record A and a summary Z.
const char* const kSameReturn = " A.SIF_VRSTE_DOH = Z.SIF_VRSTE_DOH AND A.DATUM_IZP_DIV = Z.DATUM_IZP AND A.SFKPN = Z.SFKPN"
                                " AND A.SFVP = Z.SFVP"
                                " AND ((A.DATUM_PLC_DVK IS NULL AND Z.DATUM_PLC_DVK IS NULL) OR A.DATUM_PLC_DVK = Z.DATUM_PLC_DVK)";

// A record that may still move: not in a file, not filed, not in a cancellation, a correction
// or a return with an EDP number.
const char* const kMovable =
    " AND NOT EXISTS (SELECT Y.ID_REK2_ZBIR FROM REK2_ZBIR Y WHERE Y.ID_REK2_ZBIR = A.ID_REK2_ZBIR"
    " AND (NVL(LENGTH(Y.DURS_ID_DOK), 0) > 0 OR Y.CORRECTIONTYPE IN ('S', 'X')))"
    " AND NOT EXISTS (SELECT R.ID_DOG FROM REK2_DOG R WHERE R.ID_REK2_ANAL = A.ID_REK2_ANAL"
    " AND (R.XML_FILE IS NOT NULL OR R.DURS_ID_DOK IS NOT NULL))";

// A record to move (ID_REK2_ANAL), the summary it goes to (ID_REK2_ZBIR), and the person key its
// line is matched on.
struct Candidate {
    qint64 record = 0;
    qint64 correction = 0;
    QString person;
};

// `into` 0: every waiting correction; else that working return.
QList<Candidate> candidates(RekContext& ctx, const QDate& from, const QDate& to, qint64 into)
{
    // Pairs each record of the period that may still move with a summary of the same return key
    // that has no EDP number and does not already hold it. With `into` 0 the summaries are the
    // corrections of type 'X'; otherwise only the summary `into`.
    db::Query q(ctx.session);
    q.setSql(QStringLiteral("SELECT A.ID_REK2_ANAL, Z.ID_REK2_ZBIR, A.DVS, A.IDENT_ST, A.NAZIV, A.IME, A.PRIIMEK"
                            " FROM REK2_ZBIR Z JOIN REK2_ANAL A ON")
             + QLatin1String(kSameReturn)
             + (into == 0 ? QStringLiteral(" WHERE Z.CORRECTIONTYPE = 'X'") : QStringLiteral(" WHERE Z.ID_REK2_ZBIR = :INTO"))
             + QStringLiteral(" AND NVL(LENGTH(Z.DURS_ID_DOK), 0) = 0 AND NVL(A.ID_REK2_ZBIR, 0) <> Z.ID_REK2_ZBIR AND ")
             + CollectionStatements::recordInPeriodCondition(QStringLiteral("A")) + QLatin1String(kMovable)
             + QStringLiteral(" ORDER BY A.ID_REK2_ANAL"));
    q.setVariable(QStringLiteral("DATUMOD"), from);
    q.setVariable(QStringLiteral("DATUMDO"), to);
    // :INTO appears in the statement only when `into` is non-zero, so it is bound only then.
    if (into != 0)
        q.setVariable(QStringLiteral("INTO"), double(into));
    q.execute();
    QList<Candidate> out;
    QSet<qint64> seen;
    while (q.next()) {
        const qint64 record = idOf(q.value(0));
        // Two waiting corrections of one return's key: the record joins the first.
        if (seen.contains(record))
            continue;
        seen.insert(record);
        out.push_back({record, idOf(q.value(1)), personAt(q, 2)});
    }
    q.close();
    return out;
}

// The lines of a correction by person.
QHash<QString, qint64> linesOf(RekContext& ctx, qint64 correction)
{
    db::Query q(ctx.session);
    q.setSql(QStringLiteral("SELECT ID_REK2_ANAL, DVS, IDENT_ST, NAZIV, IME, PRIIMEK FROM REK2_ANAL WHERE ID_REK2_ZBIR = :ID"
                            " ORDER BY ID_REK2_ANAL"));
    q.setVariable(QStringLiteral("ID"), double(correction));
    q.execute();
    QHash<QString, qint64> lines;
    while (q.next())
        lines.insert(personAt(q, 1), idOf(q.value(0)));
    q.close();
    return lines;
}

// The late record's amounts added to the person's line; an amount empty on both stays empty.
void addInto(RekContext& ctx, qint64 line, qint64 record)
{
    QStringList sets;
    for (const char* c : {"BRUTO", "DAV_ODT_OBR", "DAV_ODT_PLC", "DAV_ODT_ODB_TUJ"}) {
        const QString col = QString::fromLatin1(c);
        sets << QStringLiteral("%1 = (SELECT CASE WHEN L.%1 IS NULL THEN REK2_ANAL.%1 ELSE NVL(REK2_ANAL.%1, 0) + L.%1 END"
                               " FROM REK2_ANAL L WHERE L.ID_REK2_ANAL = :LATE)")
                    .arg(col);
    }
    const QVariantHash ids{{QStringLiteral("LATE"), double(record)}, {QStringLiteral("LINE"), double(line)}};
    ctx.session.execute(QStringLiteral("UPDATE REK2_ANAL SET ") + sets.join(QStringLiteral(", "))
                            + QStringLiteral(" WHERE ID_REK2_ANAL = :LINE"),
                        ids);
    // This order is needed: amounts are added while the late row still exists, then its event
    // links move to the line, and only then is the late row deleted. Deleting it earlier would
    // lose its amounts and leave REK2_DOG rows pointing at a record that no longer exists.
    ctx.session.execute(QStringLiteral("UPDATE REK2_DOG SET ID_REK2_ANAL = :LINE WHERE ID_REK2_ANAL = :LATE"), ids);
    ctx.session.execute(QStringLiteral("DELETE FROM REK2_ANAL WHERE ID_REK2_ANAL = :LATE"),
                        {{QStringLiteral("LATE"), double(record)}});
}

QString day(const QDate& d)
{
    return fmt::date(d);
}

} // namespace

namespace {
int join(RekContext& ctx, const QDate& from, const QDate& to, qint64 into)
{
    const QList<Candidate> late = candidates(ctx, from, to, into);
    // With nothing to move, no transaction is opened.
    if (late.isEmpty())
        return 0;
    db::Transaction unit(ctx.session);
    // Lines per correction, loaded lazily the first time a candidate targets that correction.
    QHash<qint64, QHash<QString, qint64>> lines;
    for (const Candidate& c : late) {
        auto it = lines.find(c.correction);
        if (it == lines.end())
            it = lines.insert(c.correction, linesOf(ctx, c.correction));
        const auto line = it->constFind(c.person);
        if (line != it->cend()) {
            addInto(ctx, *line, c.record);
            ctx.debugMessage(QStringLiteral("Naknadno knjiženo izplačilo ID_REK2_ANAL = %1 prišteto vrstici %2 zbirnega %3.")
                                 .arg(c.record)
                                 .arg(*line)
                                 .arg(c.correction));
            continue;
        }
        ctx.session.execute(QStringLiteral("UPDATE REK2_ANAL SET ID_REK2_ZBIR = :Z WHERE ID_REK2_ANAL = :A"),
                            {{QStringLiteral("Z"), double(c.correction)}, {QStringLiteral("A"), double(c.record)}});
        // The moved record becomes that person's line in the cache. A later candidate of the same
        // person and correction is then added into it, so the person still gets one line. Example:
        // two records of P go to correction 7, which has no line for P. The first moves in, and
        // the second is added into the first.
        it->insert(c.person, c.record);
        ctx.debugMessage(QStringLiteral("Naknadno knjiženo izplačilo ID_REK2_ANAL = %1 dodano v zbirni %2.")
                             .arg(c.record)
                             .arg(c.correction));
    }
    // The commit comes after every candidate is handled, so moves and additions are written
    // together.
    unit.commit();
    // Records added into a line and records moved in are both counted.
    return int(late.size());
}
} // namespace

int joinWaitingCorrections(RekContext& ctx, const QDate& from, const QDate& to)
{
    return join(ctx, from, to, 0);
}

int joinTakenBack(RekContext& ctx, qint64 summaryId, const QDate& day)
{
    // The single day serves as both ends of the period.
    return join(ctx, day, day, summaryId);
}

QList<RepeatedReturn> repeatingFiled(RekContext& ctx, const QDate& from, const QDate& to)
{
    // The period condition and its DATUMOD/DATUMDO binds are used only when both dates are valid.
    // Otherwise every working summary is checked.
    const bool period = from.isValid() && to.isValid();
    db::Query q(ctx.session);
    // A return in history holds its day and coupon whether or not its EDP number was entered
    // yet. One whose cancellation is filed no longer does: a new original is then the way to
    // report the day.
    q.setSql(QStringLiteral("SELECT W.ID_REK2_ZBIR, MIN(H.ID_REK2_ZBIR) AS FILED, MIN(H.DURS_ID_DOK) AS EDP, W.DATUM_IZP, W.SFVP, W.SFKPN"
                            " FROM REK2_ZBIR W JOIN REK2_ZBIR_HST H ON H.SIF_VRSTE_DOH = W.SIF_VRSTE_DOH AND H.DATUM_IZP = W.DATUM_IZP"
                            " AND H.SFKPN = W.SFKPN AND H.SFVP = W.SFVP"
                            " AND ((H.DATUM_PLC_DVK IS NULL AND W.DATUM_PLC_DVK IS NULL) OR H.DATUM_PLC_DVK = W.DATUM_PLC_DVK)"
                            " WHERE NVL(LENGTH(W.DURS_ID_DOK), 0) = 0 AND NVL(W.CORRECTIONTYPE, 'O') NOT IN ('S', 'X')"
                            " AND NVL(H.CORRECTIONTYPE, 'O') <> 'S'"
                            " AND NOT EXISTS (SELECT C.ID_REK2_ZBIR FROM REK2_ZBIR_HST C WHERE C.CORRECTIONTYPE = 'S'"
                            " AND NVL(LENGTH(C.DURS_ID_DOK), 0) > 0 AND upper(C.CORRECTIONFORDOCUMENT) = upper(H.DURS_ID_DOK))")
             + (period ? QStringLiteral(" AND ") + CollectionStatements::inPeriodCondition(QStringLiteral("W.DATUM_IZP"), QStringLiteral("W.DATUM_PLC_DVK"))
                       : QString())
             + QStringLiteral(" GROUP BY W.ID_REK2_ZBIR, W.DATUM_IZP, W.SFVP, W.SFKPN ORDER BY W.ID_REK2_ZBIR"));
    if (period) {
        q.setVariable(QStringLiteral("DATUMOD"), from);
        q.setVariable(QStringLiteral("DATUMDO"), to);
    }
    q.execute();
    QList<RepeatedReturn> out;
    while (q.next()) {
        RepeatedReturn r;
        r.id = idOf(q.value(0));
        r.filedId = idOf(q.value(1));
        // A blank EDP number trims to empty, and filedText then reports the return as not yet
        // given one.
        r.edp = q.value(2).toString().trimmed();
        r.payoutDay = db::Dataset::dateTimeOf(q.value(3)).date();
        r.security = q.value(4).toString();
        // The coupon (SFKPN) is read as a number, like the ids.
        r.coupon = idOf(q.value(5));
        out << r;
    }
    q.close();
    return out;
}

QString filedText(const RepeatedReturn& r)
{
    // The wording depends only on whether the history return has an EDP number.
    return r.edp.isEmpty() ? QStringLiteral("obrazec je že zapisan, zbirni %1 še brez EDP številke").arg(r.filedId)
                           : QStringLiteral("obrazec je že oddan, zbirni %1 z EDP %2").arg(r.filedId).arg(r.edp);
}

QString repeatedNotice(const QList<RepeatedReturn>& returns)
{
    // An empty list gives an empty notice, so the caller has nothing to show.
    if (returns.isEmpty())
        return {};
    QStringList lines;
    for (const RepeatedReturn& r : returns)
        lines << QStringLiteral("zbirni %1 (%2, VP %3, kupon %4): ").arg(r.id).arg(day(r.payoutDay), r.security).arg(r.coupon)
                     + filedText(r);
    return QStringLiteral("Izplačila, knjižena po zapisu obrazca REK-2 za isti dan in kupon, so zbrana v zbirnem zapisu, "
                          "ki ga ni mogoče oddati kot novega. Pripravite popravek zapisanega zbirnega (rek2cli popravek ID "
                          "ali Popravek v zgodovini; brez EDP številke ga to vrne v nabor); izplačila se mu pri tem "
                          "pridružijo, vsaka oseba v eni vrstici:\n")
        + lines.join(u'\n');
}

} // namespace rek2::LateRecords
