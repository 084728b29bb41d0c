#include "collect/ListStatements.h"

#include "db/Query.h"

namespace rek2::ListStatements {

namespace {
// The analytic list's records: those of the period not yet in a file.
const char* const kAnalyticWhere =
    " WHERE ((A.DATUM_IZP_DIV>=:DatumOd AND A.DATUM_IZP_DIV<=:DatumDo AND ((A.DATUM_PLC_DVK IS NULL OR (A.DATUM_IZP_DIV=A.DATUM_PLC_DVK)))) \n"
    " OR (A.DATUM_PLC_DVK>=:DatumOd AND A.DATUM_PLC_DVK<=:DatumDo)) \n"
    " AND (EXISTS(select R.ID_REK2_ANAL FROM REK2_dog R where R.ID_REK2_ANAL=A.ID_REK2_ANAL AND R.XML_FILE is null) OR NOT EXISTS(select R.ID_REK2_ANAL FROM REK2_dog R where R.ID_REK2_ANAL=A.ID_REK2_ANAL)) ";
} // namespace

QString periodRecords()
{
    // The period's records as the period's list orders them, with the columns the grouping and
    // the totals read: half of the list's columns, each of which is fetched and converted for
    // every record of the day.
    return QStringLiteral("select A.ID_REK2_ANAL, A.ID_REK2_ZBIR, A.SIF_VRSTE_DOH, A.SFVP, A.DATUM_IZP_DIV, A.DATUM_PLC_DVK, A.SFKPN,\n"
                          " A.REZ, A.BRUTO, A.DAV_ODT_OBR, A.DAV_ODT_ODB_TUJ, A.ZNIZANASTOPNJA FROM REK2_ANAL A\n"
                          "WHERE ((DATUM_IZP_DIV>=:DatumOd AND DATUM_IZP_DIV<=:DatumDo AND ((DATUM_PLC_DVK IS NULL OR (DATUM_IZP_DIV=DATUM_PLC_DVK))))\n"
                          "OR (DATUM_PLC_DVK>=:DatumOd AND DATUM_PLC_DVK<=:DatumDo))\n"
                          "ORDER BY DATUM_IZP_DIV, DATUM_PLC_DVK, SFKPN, SFVP, SIF_VRSTE_DOH");
}

QStringList analytic(qint64 zbirId, bool withZbirClause)
{
    // The rate of the record's income type in its issuer's country on the payout day. The
    // coupon's income type and issuer country are joined once (coupon, security and issuer are
    // each unique) rather than looked up by two subqueries per row, and the records still
    // without a file are found through the link index: PostgreSQL otherwise plans a scan of
    // the issuers or of the event links for every record of the list.
    // The rate's day is looked up once per record by the coupon's kind and country (an index
    // probe for the latest day), not once per rate row of that kind and country.
    QStringList lines{
        QStringLiteral(" select A.*, (SELECT D.STOPNJA FROM DVK_STP D "),
        QStringLiteral(" WHERE D.TIP = KI.SfObr AND D.SFDRZ = KI.SfDrz AND D.DAN = (SELECT MAX(S.DAN) FROM DVK_STP S "),
        QStringLiteral(" WHERE S.TIP = KI.SfObr AND S.SFDRZ = KI.SfDrz AND S.DAN <= A.DATUM_IZP_DIV)) as Stopnja, A.ROWID FROM REK2_ANAL A "),
        QStringLiteral(" LEFT JOIN (SELECT K.SfKpn AS SfKpn, K.SfObr AS SfObr, O.SfDrz AS SfDrz FROM KPN K JOIN SFVP S ON S.SfVp = K.SfVp JOIN OSB O ON O.SfOsb = S.SfOsbIzd) KI ON KI.SfKpn = A.SfKpn "),
        QStringLiteral(" WHERE ((A.DATUM_IZP_DIV>=:DatumOd AND A.DATUM_IZP_DIV<=:DatumDo AND ((A.DATUM_PLC_DVK IS NULL OR (A.DATUM_IZP_DIV=A.DATUM_PLC_DVK)))) "),
        QStringLiteral(" OR (A.DATUM_PLC_DVK>=:DatumOd AND A.DATUM_PLC_DVK<=:DatumDo)) "),
        QStringLiteral(" AND (EXISTS(select R.ID_REK2_ANAL FROM REK2_dog R where R.ID_REK2_ANAL=A.ID_REK2_ANAL AND R.XML_FILE is null) OR NOT EXISTS(select R.ID_REK2_ANAL FROM REK2_dog R where R.ID_REK2_ANAL=A.ID_REK2_ANAL)) ")};
    if (withZbirClause || zbirId != 0)
        lines << QStringLiteral(" AND A.ID_REK2_ZBIR=") + QString::number(zbirId);
    // By id after the order columns, as a return's file lists its records (analyticOfReturn).
    lines << QStringLiteral(" ORDER BY A.SIF_VRSTE_DOH, A.DATUM_IZP_DIV, A.DATUM_PLC_DVK, A.ID_REK2_ANAL ");
    return lines;
}

QString analyticOfReturn()
{
    return QStringLiteral("select A.ID_REK2_ANAL, A.DVS, A.IDENT_ST, A.IME, A.PRIIMEK, A.NAZIV, A.REZ, A.DRZ, A.SIF_SFDOH, A.BRUTO,\n"
                          " A.DAV_ODT_OBR, A.DAV_ODT_PLC, A.DAV_ODT_ODB_TUJ, A.ZNIZANASTOPNJA, A.DATUM_PLC_DVK FROM REK2_ANAL A\n")
           + QString::fromLatin1(kAnalyticWhere)
           // A return's records share the list's order columns: by their ids after them, its
           // file lists them in the order they were written, whatever the server's layout of
           // the rows (PostgreSQL moves a row that is updated).
           + QStringLiteral(" AND A.ID_REK2_ZBIR=:ID_REK2_ZBIR\n ORDER BY A.SIF_VRSTE_DOH, A.DATUM_IZP_DIV, A.DATUM_PLC_DVK, A.ID_REK2_ANAL ");
}

QString couponLookup()
{
    return QStringLiteral("select S.KRT as SFVP, K.SFKPN, K.STKPN \nfrom kpn K, SFVP S\nWHERE K.SFVP=S.SFVP");
}

QHash<qint64, QVariant> couponNumbers(db::Session& session)
{
    QHash<qint64, QVariant> numbers;
    db::Query q(session);
    q.setSql(QStringLiteral("select K.SFKPN, K.STKPN from KPN K"));
    q.execute();
    while (q.next())
        numbers.insert(qRound64(q.value(0).toDouble()), q.value(1));
    q.close();
    return numbers;
}

QStringList summaryList(const QString& idPlaceholders)
{
    return {QStringLiteral(" select Z.*, Z.ROWID FROM REK2_Zbir Z "),
            QStringLiteral(" where Z.ID_REK2_Zbir IN (") + idPlaceholders + QStringLiteral(") "),
            QStringLiteral(" ORDER BY SIF_VRSTE_DOH, DATUM_IZP, DATUM_PLC_DVK ")};
}

int countWaitingAnalytic(db::Session& session, const QDate& from, const QDate& to)
{
    db::Query q(session);
    q.setSql(QStringLiteral("SELECT COUNT(*) AS N FROM REK2_ANAL A\n") + QString::fromLatin1(kAnalyticWhere));
    q.setVariable(QStringLiteral("DatumOd"), from);
    q.setVariable(QStringLiteral("DatumDo"), to);
    q.execute();
    const int n = q.next() ? int(qRound64(q.value(0).toDouble())) : 0;
    q.close();
    return n;
}

bool hasWaitingAnalytic(db::Session& session, const QDate& from, const QDate& to)
{
    db::Query q(session);
    q.setSql(QStringLiteral("SELECT 1 AS N FROM DUAL WHERE EXISTS (SELECT A.ID_REK2_ANAL FROM REK2_ANAL A\n")
             + QString::fromLatin1(kAnalyticWhere) + QStringLiteral(")"));
    q.setVariable(QStringLiteral("DatumOd"), from);
    q.setVariable(QStringLiteral("DatumDo"), to);
    q.execute();
    const bool found = q.next();
    q.close();
    return found;
}

} // namespace rek2::ListStatements
