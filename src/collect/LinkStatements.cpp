#include "collect/CollectionStatements.h"
#include "db/Query.h"
#include "db/Schema.h"

#include "base/Error.h"
#include "base/Settings.h"
#include "db/Transaction.h"

#include <QStringList>

namespace rek2::CollectionStatements {

namespace {
// The match of an analytic record A with the row B of an event link. A recipient without
// a tax number is recognised by the identification number and name its record was built
// from; in gross-dividend mode records carry no reduced-rate mark, so none is expected.
//
// The match has two branches, each searched by its own index: by the tax number
// (REK2_ANAL_DVS), and for a recipient without one by the name (REK2_ANAL_NAZIV) with the
// identification number. A statement takes them as two separate lookups (two scalar
// subqueries joined by COALESCE, or a UNION ALL): written as one condition with an OR
// between them, neither planner can use one index per link, and a day of one coupon, whose
// records all share the day and coupon, costs a scan of the day per link. The branches
// exclude each other (the payout's person has a tax number or has none), so the result is
// the same as the single condition's.
enum class Branch { TaxNumber, NoTaxNumber };
QString linkMatch(const Settings& s, Branch branch, const QString& dvs, const QString& ident, const QString& naziv,
                  const QString& zniz)
{
    const QString who = branch == Branch::TaxNumber
        ? QStringLiteral("%1 IS NOT NULL AND A.DVS = %1").arg(dvs)
        : QStringLiteral("%1 IS NULL AND A.DVS IS NULL AND A.NAZIV = %3 AND NVL(A.IDENT_ST, '-') = NVL(%2, '-')").arg(dvs, ident, naziv);
    return who + QStringLiteral(" AND %1 = NVL(A.ZnizanaStopnja, 'N')").arg(s.hasBrutoDiv ? QStringLiteral("'N'") : zniz);
}
const char* const kZniz =
    "CASE WHEN D.DavekRazpObr IS NOT NULL AND D.DavekRazp IS NOT NULL AND D.DavekRazpObr < D.DavekRazp THEN 'D' ELSE 'N' END";
QString identOf(const Settings& s)
{
    return s.hasBrutoDiv ? QStringLiteral("NULL") : QStringLiteral("NVL(O.DvsTuj, O.DvsZDA)");
}
// A 'D' link reports the payment of its own tax event: the record's tax-payment date is
// that event's date (one payout can have records of several payment days).
QString taxDateMatch(const Settings& s, const QString& kind, const QString& payout, bool aggregate = false)
{
    QString sub = QString::fromLatin1(aggregate ? "(SELECT MAX(T.Zpd) FROM" : "(SELECT T.Zpd FROM") + QStringLiteral(" DOGLNK TL JOIN DOG T ON T.IDDOG = TL.IDDOGDETAIL WHERE TL.IDDOGMASTER = %1 AND TL.SFLNK = 'R'%2)")
                      .arg(payout, s.hasBrutoDiv ? QStringLiteral(" AND T.SfDog IN (") + safeCodeList(s.sfDogDvcOdt) + u')' : QString());
    return QStringLiteral(" AND (%1 = 'N' OR A.DATUM_PLC_DVK = %2)").arg(kind, sub);
}
// The summary ids as the placeholders :ZBIR0, :ZBIR1, ... (bindIds binds them).
QString idsOrNull(const QList<qint64>& ids)
{
    const int n = int(ids.size());
    if (n == 0)
        return QStringLiteral("NULL");
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << QStringLiteral(":ZBIR%1").arg(i);
    return names.join(QStringLiteral(", "));
}
} // namespace

namespace {
QString linkUpdateWhere(const Settings& s, const QString& recordFilter)
{
    auto branch = [&](Branch b) {
        QStringList l;
        l << QStringLiteral("(SELECT A.ID_REK2_ANAL FROM DOG D")
          << QStringLiteral(" JOIN POG P ON P.IDPOG = D.IDPOG")
          << QStringLiteral(" JOIN OSB O ON O.SFOSB = NVL(D.SfOsbDvk, P.SfOsb)")
          << QStringLiteral(" JOIN KPN K ON K.SFKPN = D.SFKPN")
          << QStringLiteral(" JOIN REK2_ANAL A ON A.DATUM_IZP_DIV = D.DAN AND A.SFKPN = K.SfKpn")
          << QStringLiteral(" WHERE D.IDDOG = REK2_DOG.ID_DOG AND ") + recordFilter
          << QStringLiteral(" AND A.STATUS = REK2_DOG.STATUS")
          << QStringLiteral(" AND ((REK2_DOG.DAVCNI_ODTEGLJAJ = 'D' AND A.DATUM_PLC_DVK IS NOT NULL) OR (REK2_DOG.DAVCNI_ODTEGLJAJ = 'N' AND A.DATUM_PLC_DVK IS NULL))")
          << QStringLiteral(" AND ") + linkMatch(s, b, QStringLiteral("O.DVS"), identOf(s), QStringLiteral("O.IME || ' ' || O.NZV"), QString::fromLatin1(kZniz))
                 + taxDateMatch(s, QStringLiteral("REK2_DOG.DAVCNI_ODTEGLJAJ"), QStringLiteral("D.IDDOG")) + u')';
        return l.join(u'\n');
    };
    QStringList l;
    l << QStringLiteral("UPDATE REK2_DOG SET ID_REK2_ANAL = COALESCE(") + branch(Branch::TaxNumber) + QStringLiteral(",")
      << branch(Branch::NoTaxNumber) + QStringLiteral(")")
      << QStringLiteral("WHERE REK2_DOG.ID_REK2_ANAL = 0 OR REK2_DOG.ID_REK2_ANAL IS NULL");
    return l.join(u'\n');
}

} // namespace

QString linkUpdateAll(const Settings& s, const QList<qint64>& ids)
{
    return linkUpdateWhere(s, QStringLiteral("A.ID_REK2_ZBIR IN (") + idsOrNull(ids) + u')');
}

QString linkNewRecords(const Settings& s, qint64 lastIdBefore)
{
    return linkUpdateWhere(s, QStringLiteral("A.ID_REK2_ANAL > ") + QString::number(lastIdBefore));
}

QString linkStagedPayouts(const Settings& s, qint64 lastIdBefore)
{
    // The tax number, or the name for a recipient without one, first: each branch joins the
    // stage to the records by its own column (a hash join, or an index of the records).
    const QString who[] = {
        QStringLiteral("B.DVS IS NOT NULL AND A.DVS = B.DVS AND (A.NAZIV = B.OsbNzv OR (A.NAZIV IS NULL AND B.OsbNzv IS NULL))"),
        QStringLiteral("B.DVS IS NULL AND A.DVS IS NULL AND A.NAZIV = B.OsbNzv"),
    };
    const QString zniz = s.hasBrutoDiv ? QStringLiteral("NVL(A.ZnizanaStopnja, 'N') = 'N'")
                                       : QStringLiteral("NVL(A.ZnizanaStopnja, 'N') = NVL(B.ZnizanaStopnja, 'N')");
    QStringList branches;
    for (const QString& w : who)
        branches << QStringLiteral("SELECT B.IdDog AS IdDog, B.Kind AS Kind, A.ID_REK2_ANAL AS IdAnal FROM ") + QString::fromLatin1(kStage)
                        + QStringLiteral(" B JOIN REK2_ANAL A ON ") + w + QStringLiteral("\n WHERE A.ID_REK2_ANAL > ")
                        + QString::number(lastIdBefore) + QStringLiteral("\n AND ") + zniz + QStringLiteral("\n AND ")
                        + sameLine(QStringLiteral("A"), QStringLiteral("B"));
    // One statement joining the links to their rows' records, not a lookup per link: each row's
    // group made one record, so a link finds one. The links are found from the rows by their
    // payout and kind; "still unlinked" is a test on the link found, written so that no index
    // serves it: statistics taken before a late collection count no unlinked link, and a
    // planner that believed them started from the unlinked links and joined the stage to the
    // records again for each of them.
    return QStringLiteral("UPDATE REK2_DOG SET ID_REK2_ANAL = M.IdAnal FROM (\n") + branches.join(QStringLiteral("\nUNION ALL\n"))
        + QStringLiteral("\n) M\nWHERE REK2_DOG.ID_DOG = M.IdDog AND REK2_DOG.DAVCNI_ODTEGLJAJ = M.Kind"
                         " AND NVL(REK2_DOG.ID_REK2_ANAL, 0) = 0");
}

QString latePayouts(const Settings& s)
{
    QStringList branches;
    for (const Branch b : {Branch::TaxNumber, Branch::NoTaxNumber}) {
    QStringList l;
    l << QStringLiteral("SELECT L.ID_DOG AS IDDOG, L.DAVCNI_ODTEGLJAJ AS KIND, A.ID_REK2_ANAL AS IDANAL, A.NAZIV AS NAZIV, A.SFVP AS SFVP, A.DATUM_IZP_DIV AS DAN")
      << QStringLiteral(" FROM REK2_DOG L JOIN DOG D ON D.IDDOG = L.ID_DOG")
      << QStringLiteral(" JOIN POG P ON P.IDPOG = D.IDPOG")
      << QStringLiteral(" JOIN OSB O ON O.SFOSB = NVL(D.SfOsbDvk, P.SfOsb)")
      << QStringLiteral(" JOIN KPN K ON K.SFKPN = D.SFKPN")
      << QStringLiteral(" JOIN REK2_ANAL A ON A.DATUM_IZP_DIV = D.DAN AND A.SFKPN = K.SfKpn")
      << QStringLiteral("WHERE (L.ID_REK2_ANAL = 0 OR L.ID_REK2_ANAL IS NULL) AND L.DURS_ID_DOK IS NULL AND L.XML_FILE IS NULL")
      << QStringLiteral(" AND A.STATUS = L.STATUS")
      << QStringLiteral(" AND ((L.DAVCNI_ODTEGLJAJ = 'D' AND A.DATUM_PLC_DVK IS NOT NULL) OR (L.DAVCNI_ODTEGLJAJ = 'N' AND A.DATUM_PLC_DVK IS NULL))")
      << QStringLiteral(" AND ") + linkMatch(s, b, QStringLiteral("O.DVS"), identOf(s), QStringLiteral("O.IME || ' ' || O.NZV"), QString::fromLatin1(kZniz))
             // an aggregate: links of other periods are read too, and their payouts are not checked
             + taxDateMatch(s, QStringLiteral("L.DAVCNI_ODTEGLJAJ"), QStringLiteral("D.IDDOG"), true)
      << QStringLiteral(" AND ") + recordInPeriodCondition(QStringLiteral("A"))
      // built from collected payouts, none of them in a file or filed
      << QStringLiteral(" AND EXISTS (SELECT R.ID_DOG FROM REK2_DOG R WHERE R.ID_REK2_ANAL = A.ID_REK2_ANAL)")
      << QStringLiteral(" AND NOT EXISTS (SELECT R.ID_DOG FROM REK2_DOG R WHERE R.ID_REK2_ANAL = A.ID_REK2_ANAL AND (R.XML_FILE IS NOT NULL OR R.DURS_ID_DOK IS NOT NULL))")
      << QStringLiteral(" AND NOT EXISTS (SELECT Z.ID_REK2_ZBIR FROM REK2_ZBIR Z WHERE Z.ID_REK2_ZBIR = A.ID_REK2_ZBIR AND (NVL(LENGTH(Z.DURS_ID_DOK), 0) > 0 OR Z.CORRECTIONTYPE IN ('S', 'X')))");
    branches << l.join(u'\n');
    }
    return branches.join(QStringLiteral("\nUNION ALL\n")) + QStringLiteral("\nORDER BY 3, 1");
}

QString linkedRecordOfPeriod()
{
    return QStringLiteral("SELECT 1 AS N FROM DUAL WHERE EXISTS (SELECT A.ID_REK2_ANAL FROM REK2_ANAL A WHERE ")
        + recordInPeriodCondition(QStringLiteral("A"))
        + QStringLiteral(" AND EXISTS (SELECT R.ID_DOG FROM REK2_DOG R WHERE R.ID_REK2_ANAL = A.ID_REK2_ANAL))");
}

QString filedLines(qint64 lastIdBefore)
{
    // Two branches, each searched by its own index of the filed lines (the return with the
    // tax number, or with the name): as one condition with an OR between them, every new
    // record would be paired with every line of its filed return. They exclude each other
    // (the new record has a tax number or has none); UNION keeps each pair once.
    const QString who[] = {
        QStringLiteral(" AND H.DVS = A.DVS"),
        QStringLiteral(" AND A.DVS IS NULL AND H.DVS IS NULL AND H.NAZIV = A.NAZIV AND NVL(H.IDENT_ST, '-') = NVL(A.IDENT_ST, '-')"),
    };
    QStringList branches;
    for (const QString& match : who) {
        QStringList l;
        l << QStringLiteral("SELECT RL.ID_DOG AS IDDOG, A.ID_REK2_ANAL AS IDANAL, A.NAZIV AS NAZIV, A.SFVP AS SFVP, A.DATUM_IZP_DIV AS DAN, Z.DURS_ID_DOK AS EDP")
          << QStringLiteral(" FROM REK2_ANAL A JOIN REK2_DOG RL ON RL.ID_REK2_ANAL = A.ID_REK2_ANAL")
          << QStringLiteral(" JOIN REK2_ZBIR_HST Z ON Z.DATUM_IZP = A.DATUM_IZP_DIV AND Z.SFKPN = A.SFKPN")
          << QStringLiteral(" JOIN REK2_ANAL_HST H ON H.ID_REK2_ZBIR = Z.ID_REK2_ZBIR")
          << QStringLiteral("WHERE A.ID_REK2_ANAL > ") + QString::number(lastIdBefore)
          << QStringLiteral(" AND H.DATUM_IZP_DIV = A.DATUM_IZP_DIV AND H.SFKPN = A.SFKPN AND H.STATUS = A.STATUS")
          << QStringLiteral(" AND ((H.DATUM_PLC_DVK IS NULL AND A.DATUM_PLC_DVK IS NULL) OR H.DATUM_PLC_DVK = A.DATUM_PLC_DVK)")
          << match;
        branches << l.join(u'\n');
    }
    return branches.join(QStringLiteral("\nUNION\n")) + QStringLiteral("\nORDER BY 1, 2");
}

QString linkUpdateOne(const Settings& s, const QList<qint64>& ids, qint64 idDog, const QString& davcniOdtegljaj)
{
    const QString id = QString::number(idDog);
    const QString kind = quoted(davcniOdtegljaj);
    QStringList l;
    l << QStringLiteral("UPDATE REK2_DOG SET ID_REK2_ANAL = (SELECT A.ID_REK2_ANAL FROM REK2_ANAL A, (")
      << QStringLiteral(" SELECT L.ID_DOG AS IdDog, O.DVS, ") + identOf(s) + QStringLiteral(" AS IdentSt, O.IME || ' ' || O.NZV AS OsbNzv, D.DAN, L.STATUS, K.SfKpn, L.DAVCNI_ODTEGLJAJ, ")
             + QString::fromLatin1(kZniz) + QStringLiteral(" AS ZnizanaStopnja")
      << QStringLiteral(" FROM REK2_DOG L JOIN DOG D ON D.IDDOG = L.ID_DOG JOIN POG P ON P.IDPOG = D.IDPOG")
      << QStringLiteral(" JOIN OSB O ON O.SFOSB = NVL(D.SfOsbDvk, P.SfOsb) JOIN KPN K ON K.SFKPN = D.SFKPN")
      << QStringLiteral(" WHERE L.ID_REK2_ANAL = 0 OR L.ID_REK2_ANAL IS NULL) B")
      << QStringLiteral(" WHERE A.ID_REK2_ZBIR IN (") + idsOrNull(ids) + QStringLiteral(") AND A.DATUM_IZP_DIV = B.DAN AND A.STATUS = B.STATUS AND A.SFKPN = B.SfKpn")
      << QStringLiteral(" AND B.IdDog = ") + id + QStringLiteral(" AND B.DAVCNI_ODTEGLJAJ = ") + kind
      << QStringLiteral(" AND ((B.DAVCNI_ODTEGLJAJ = 'D' AND A.DATUM_PLC_DVK IS NOT NULL) OR (B.DAVCNI_ODTEGLJAJ = 'N' AND A.DATUM_PLC_DVK IS NULL))")
      << QStringLiteral(" AND ((") + linkMatch(s, Branch::TaxNumber, QStringLiteral("B.DVS"), QStringLiteral("B.IdentSt"), QStringLiteral("B.OsbNzv"), QStringLiteral("B.ZnizanaStopnja"))
             + QStringLiteral(") OR (") + linkMatch(s, Branch::NoTaxNumber, QStringLiteral("B.DVS"), QStringLiteral("B.IdentSt"), QStringLiteral("B.OsbNzv"), QStringLiteral("B.ZnizanaStopnja"))
             + QStringLiteral("))") + taxDateMatch(s, QStringLiteral("B.DAVCNI_ODTEGLJAJ"), QStringLiteral("B.IdDog")) + u')'
      << QStringLiteral("WHERE (ID_REK2_ANAL = 0 OR ID_REK2_ANAL IS NULL) AND ID_DOG = ") + id + QStringLiteral(" AND DAVCNI_ODTEGLJAJ = ") + kind;
    return l.join(u'\n');
}

void bindIds(db::Query& q, const QList<qint64>& ids)
{
    int i = 0;
    for (const qint64 id : ids)
        q.setVariable(QStringLiteral("ZBIR%1").arg(i++), double(id));
}

} // namespace rek2::CollectionStatements
