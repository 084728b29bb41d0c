#include "collect/CollectionStatements.h"
#include "db/Query.h"
#include "db/Schema.h"

#include "base/Error.h"
#include "base/Settings.h"
#include "db/Transaction.h"

#include <QStringList>

namespace rek2::CollectionStatements {

const char* const kCleanupAnal =
    " delete from rek2_ANAL WHERE ID_REK2_ANAL in (select R.ID_REK2_ANAL from rek2_DOG R where NOT EXISTS(select iddog from dog D where D.IDDOG=R.id_dog) and nvl(length(R.durs_id_dok), 0) = 0) ";
const char* const kCleanupDog =
    " delete from rek2_dog R where NOT EXISTS(select D.iddog from dog D where D.IDDOG=R.id_dog) and nvl(length(R.durs_id_dok), 0) = 0 ";

const char* const kStage = "REK2_NABOR";

namespace {
// A line of the period, as the period's analytic list reads the records: by its payout day
// `izp` and tax-payment day `plc`.
QString inPeriod(const QString& izp, const QString& plc)
{
    return QStringLiteral("((%1 >= :DatumOd AND %1 <= :DatumDo AND (%2 IS NULL OR %1 = %2))"
                          " OR (%2 >= :DatumOd AND %2 <= :DatumDo))")
        .arg(izp, plc);
}
} // namespace

QString inPeriodCondition(const QString& izp, const QString& plc)
{
    return inPeriod(izp, plc);
}

QString recordInPeriodCondition(const QString& a)
{
    return inPeriod(a + QStringLiteral(".DATUM_IZP_DIV"), a + QStringLiteral(".DATUM_PLC_DVK"));
}

// The stage's columns in the order the payout rows name them (payoutRowsTemplate).
db::TableDef stageTable()
{
    using db::ColumnType;
    const auto text = [](const char* n) { return db::ColumnDef{QString::fromLatin1(n), ColumnType::Text, 200}; };
    const auto number = [](const char* n) { return db::ColumnDef{QString::fromLatin1(n), ColumnType::Number, 0}; };
    const auto date = [](const char* n) { return db::ColumnDef{QString::fromLatin1(n), ColumnType::Date, 0}; };
    return {QString::fromLatin1(kStage),
            {text("DVS"), text("IDENTST"), text("OSBNZV"), text("OSBIME"), text("OSBPRIIMEK"), text("REZIDENT"),
             text("SFDRZBNK"), text("SFDRZIZD"), text("ZNIZANASTOPNJA"), text("UGODMEDPOG"), text("OZNDOG"),
             text("VRSDOH"), number("BRUTOZNESEKDIVIDENDE"), number("DAV_ODT"), number("DAV_ODT2"), number("DAVEK20P"),
             number("DAVEKTUJI"), date("DAN"), date("DANDAVODT"), text("STATUS"), number("SFKPN"), text("SFVP"),
             number("IDDOG"), text("KIND")}};
}

const char* const kPeriodPayouts = "REK2_NABOR_IZP";
const char* const kPeriodTaxEvents = "REK2_NABOR_DAV";

db::TableDef periodPayoutsTable()
{
    const db::TableDef* dog = db::Schema::table(QStringLiteral("DOG"));
    Q_ASSERT(dog);
    db::TableDef t{QString::fromLatin1(kPeriodPayouts), dog->columns};
    return t;
}

db::TableDef periodTaxEventsTable()
{
    using db::ColumnDef;
    using db::ColumnType;
    return {QString::fromLatin1(kPeriodTaxEvents),
            {ColumnDef{QStringLiteral("TAXOF"), ColumnType::Number, 0}, ColumnDef{QStringLiteral("TAXLOT"), ColumnType::Number, 0},
             ColumnDef{QStringLiteral("TAXZPD"), ColumnType::Date, 0}}};
}

QString stagePeriodPayouts()
{
    QStringList cols;
    for (const db::ColumnDef& c : periodPayoutsTable().columns)
        cols << c.name;
    const QString list = cols.join(QStringLiteral(", "));
    // By the payout day's index alone, nothing joined: whatever the server believes of the
    // day's rows, this is one range of the index.
    return QStringLiteral("INSERT INTO %1 (%2) SELECT D.%3 FROM DOG D WHERE D.DAN >= :DatumOd AND D.DAN <= :DatumDo AND D.SfPDG IN ('=','@')")
        .arg(QString::fromLatin1(kPeriodPayouts), list, cols.join(QStringLiteral(", D.")));
}

QString stagePeriodTaxEvents(const Settings& s)
{
    // Per staged payout, its 'R' links' events (of a listed type in gross-dividend mode), their
    // largest lot and date: an aggregate, so a payout with two tax events does not make the
    // selection fail with a database error (taxEventCheck names such a payout).
    return QStringLiteral("INSERT INTO %1 (TAXOF, TAXLOT, TAXZPD) SELECT TL.IDDOGMASTER, MAX(T.Lot), MAX(T.Zpd) FROM %2 DM"
                          " JOIN DOGLNK TL ON TL.IDDOGMASTER = DM.IDDOG AND TL.SFLNK = 'R'"
                          " JOIN DOG T ON T.IDDOG = TL.IDDOGDETAIL%3 GROUP BY TL.IDDOGMASTER")
        .arg(QString::fromLatin1(kPeriodTaxEvents), QString::fromLatin1(kPeriodPayouts),
             s.hasBrutoDiv ? QStringLiteral(" WHERE T.SfDog IN (") + safeCodeList(s.sfDogDvcOdt) + u')' : QString());
}

const char* const kStageSummaries = "REK2_NABOR_ZBIR";

db::TableDef stageSummariesTable()
{
    using db::ColumnDef;
    using db::ColumnType;
    return {QString::fromLatin1(kStageSummaries),
            {ColumnDef{QStringLiteral("ID"), ColumnType::Number, 0}, ColumnDef{QStringLiteral("SFKPN"), ColumnType::Number, 0},
             ColumnDef{QStringLiteral("VRSDOH"), ColumnType::Text, 200}, ColumnDef{QStringLiteral("DAN"), ColumnType::Date, 0},
             ColumnDef{QStringLiteral("DANDAVODT"), ColumnType::Date, 0}}};
}

QString drawnSummaries()
{
    // In the order in which the rebuild meets the groups (the period's list: payout day,
    // tax-payment day, coupon, security, income type), so that the ids are those the rebuild
    // would have drawn itself.
    return QStringLiteral("INSERT INTO %1 (ID, SFKPN, VRSDOH, DAN, DANDAVODT)\n"
                          "SELECT ID_REK2_ZBIR_SEQ.NEXTVAL, K.SFKPN, K.VRSDOH, K.DAN, K.DANDAVODT FROM (\n"
                          " SELECT B.SFKPN, B.VRSDOH, B.DAN, B.DANDAVODT FROM %2 B\n"
                          " WHERE %3\n"
                          // One id a key of the rebuild's groups, whatever securities its rows name:
                          // a key drawn twice would give each of its rows two records.
                          " GROUP BY B.SFKPN, B.VRSDOH, B.DAN, B.DANDAVODT\n"
                          " ORDER BY B.DAN, B.DANDAVODT, B.SFKPN, MIN(B.SFVP), B.VRSDOH) K")
        .arg(QString::fromLatin1(kStageSummaries), QString::fromLatin1(kStage),
             inPeriod(QStringLiteral("B.DAN"), QStringLiteral("B.DANDAVODT")));
}

QString anyRecordOfPeriod()
{
    return QStringLiteral("SELECT 1 AS N FROM DUAL WHERE EXISTS (SELECT A.ID_REK2_ANAL FROM REK2_ANAL A WHERE ")
        + recordInPeriodCondition(QStringLiteral("A")) + u')';
}

// A record's columns and the names of the grouped payout rows they are written from, besides
// the tax number and name: equal in all, a record and a group are the same line.
QString sameLine(const QString& record, const QString& group)
{
    const char* const pairs[][2] = {{"IDENT_ST", "IdentSt"}, {"IME", "OsbIme"},
                                    {"PRIIMEK", "OsbPriimek"}, {"REZ", "Rezident"}, {"DRZ", "SFDRZBNK"},
                                    {"UGO_MED_POG", "ugodMedPog"}, {"SIF_SFDOH", "OznDog"}, {"SIF_VRSTE_DOH", "VrsDoh"},
                                    {"DATUM_IZP_DIV", "Dan"}, {"DATUM_PLC_DVK", "DanDavOdt"}, {"STATUS", "Status"},
                                    {"SFKPN", "SFKpn"}, {"SFVP", "SFVP"}};
    QStringList conds;
    for (const auto& p : pairs)
        conds << QStringLiteral("(%1.%2 = %3.%4 OR (%1.%2 IS NULL AND %3.%4 IS NULL))")
                     .arg(record, QString::fromLatin1(p[0]), group, QString::fromLatin1(p[1]));
    return conds.join(QStringLiteral("\n AND "));
}

namespace {

QString t2sCondition()
{
    return QStringLiteral("((\r\n")
        + QStringLiteral("((O.SfSos = 'F') AND D.SfVp IN (SELECT S.SfVp FROM SFVP S JOIN OSB OI ON OI.SfOsb = S.SfOsbIzd WHERE S.SfVp = D.SfVp AND OI.SfDrz = 'S'))\r\n")
        + QStringLiteral(" OR ")
        + QStringLiteral("((O.SfSos = 'F' AND O.SfDrz = 'S') AND D.SfVp IN (SELECT S.SfVp FROM SFVP S JOIN OSB OI ON OI.SfOsb = S.SfOsbIzd WHERE S.SfVp = D.SfVp AND OI.SfDrz <> 'S'))\r\n")
        + QStringLiteral(")\r\n") + QStringLiteral(" AND NVL(D.DavekStatus, 'D') <> '0'") + QStringLiteral(")\r\n")
        + QStringLiteral(" AND EXISTS(SELECT L.IdDogMaster FROM DOGLNK L WHERE L.IdDogMaster = D.IdDog AND L.SfLnk = 'R')\r\n");
}

QString countryFilter(const Settings& s)
{
    return s.rek5700NeRez ? QStringLiteral(" AND ((O.SFDRZ='S') OR ((K.SfObr='D') AND (O.SFDRZ<>'S'))) ")
                          : QStringLiteral(" AND O.SFDRZ='S' ");
}

// A group is not inserted again when REK2_ANAL holds a record equal to it in the fifteen
// columns that no event link points at yet: a record written for these very payouts whose
// links were never pointed at it (a collection interrupted before its link update, as older
// versions could leave one). Empty values compare equal here, so a recipient without a tax
// number or identification number is recognised too. A record that event links point at
// holds exactly their payouts: a later payout of the same person and day never hides behind
// it (an unfiled one is merged by reopening the record first, a filed one gets its own line).
//
// The test is written as three lookups that exclude each other, by the group's tax number, by
// its name when it has no tax number, and both empty: each of the first two is searched by its
// index of the analytic records (REK2_ANAL_DVS, REK2_ANAL_NAZIV), so a group costs a look at
// its own person's records. As one condition with "or both empty" on every column, no index
// applies and each group read the records of its whole payment day, which on a large
// issuer's day (a late collection among 100,000 records) grows with the day.
QString duplicateTest()
{
    const QString rest = sameLine(QStringLiteral("X"), QStringLiteral("A"))
        + QStringLiteral("\n AND NOT EXISTS (SELECT XL.ID_DOG FROM REK2_DOG XL WHERE XL.ID_REK2_ANAL = X.ID_REK2_ANAL))");
    const QString who[] = {
        QStringLiteral("X.DVS = A.DVS AND (X.NAZIV = A.OsbNzv OR (X.NAZIV IS NULL AND A.OsbNzv IS NULL))"),
        QStringLiteral("A.DVS IS NULL AND X.DVS IS NULL AND X.NAZIV = A.OsbNzv"),
        QStringLiteral("A.DVS IS NULL AND X.DVS IS NULL AND A.OsbNzv IS NULL AND X.NAZIV IS NULL"),
    };
    QStringList tests;
    for (const QString& w : who)
        tests << QStringLiteral("NOT EXISTS (SELECT X.ID_REK2_ANAL FROM REK2_ANAL X WHERE ") + w + QStringLiteral("\n AND ") + rest;
    return QStringLiteral("where ") + tests.join(QStringLiteral("\n AND "));
}

// The stage's columns that the payout rows fill, in the order the rows name them (the stage
// table's order): the reduced rate and the issuer's country only outside gross-dividend mode.
QStringList stageColumns(bool brutoDiv)
{
    QStringList c;
    for (const db::ColumnDef& col : stageTable().columns)
        if (!brutoDiv || (col.name != u"SFDRZIZD" && col.name != u"ZNIZANASTOPNJA"))
            c << col.name;
    return c;
}

QString personJoin(bool brutoDiv)
{
    return brutoDiv ? QStringLiteral("P.SFOSB") : QStringLiteral("NVL(D.SfOsbDvk, P.SFOSB)");
}

} // namespace

QString quoted(const QString& text)
{
    return db::quoted(text);
}

QString safeCodeList(const QString& sfDogDvcOdt)
{
    QStringList out;
    for (QString code : sfDogDvcOdt.split(u',', Qt::SkipEmptyParts)) {
        code = code.trimmed();
        if (code.size() >= 2 && code.startsWith(u'\'') && code.endsWith(u'\''))
            code = code.mid(1, code.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
        if (!code.isEmpty())
            out << quoted(code);
    }
    return out.join(u',');
}

bool parseCodeList(const QString& value, QStringList* codes, QString* reason)
{
    constexpr int kMaxCode = 10; // DOG.SFDOG
    QStringList out;
    const auto fail = [&](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    const auto bareChar = [](QChar c) {
        return (c.isLetterOrNumber() && c.unicode() < 0x80) || c == u'_' || c == u'-' || c == u'.';
    };
    const qsizetype n = value.size();
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < n && (value.at(i) == u' ' || value.at(i) == u'\t'))
            ++i;
    };
    for (const QChar c : value)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return fail(QStringLiteral("vsebuje kontrolni znak U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
    skipBlanks();
    if (i == n)
        return fail(QStringLiteral("seznam je prazen"));
    for (;;) {
        skipBlanks();
        QString code;
        if (i < n && value.at(i) == u'\'') {
            ++i;
            bool closed = false;
            while (i < n) {
                if (value.at(i) == u'\'') {
                    if (i + 1 < n && value.at(i + 1) == u'\'') {
                        code += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                code += value.at(i++);
            }
            if (!closed)
                return fail(QStringLiteral("narekovaj šifre %1 ni zaprt").arg(out.size() + 1));
        } else {
            while (i < n && bareChar(value.at(i)))
                code += value.at(i++);
            if (i < n && value.at(i) != u',' && value.at(i) != u' ' && value.at(i) != u'\t')
                return fail(QStringLiteral("znak \"%1\" ne sodi v šifro brez narekovajev").arg(value.at(i)));
        }
        if (code.trimmed().isEmpty())
            return fail(QStringLiteral("šifra %1 je prazna").arg(out.size() + 1));
        if (code.size() > kMaxCode)
            return fail(QStringLiteral("šifra \"%1\" je daljša od %2 znakov").arg(code.left(40), QString::number(kMaxCode)));
        out << code;
        skipBlanks();
        if (i == n)
            break;
        if (value.at(i) != u',')
            return fail(QStringLiteral("za šifro \"%1\" stoji \"%2\" namesto vejice").arg(code, value.mid(i, 10)));
        ++i;
    }
    if (codes)
        *codes = out;
    return true;
}

void requireReadableCodeList(const QString& sfDogDvcOdt)
{
    QString reason;
    if (parseCodeList(sfDogDvcOdt, nullptr, &reason))
        return;
    const QString shown = sfDogDvcOdt.size() > 80 ? sfDogDvcOdt.left(80) + QStringLiteral("…") : sfDogDvcOdt;
    throw Error(QStringLiteral("Nastavitve \"SfDogDvcOdt\" (šifre dogodkov za davčni odtegljaj) ni mogoče prebrati: "
                               "vrednost \"%1\" ni seznam šifer, ker %2. Popravite jo na zavihku Parametri, na primer "
                               "'DO1','DO2'.")
                    .arg(shown, reason));
}

QString selectionTemplate(bool brutoDiv)
{
    const QString person = personJoin(brutoDiv);
    const QString personFilter = brutoDiv ? QStringLiteral("O.SFSOS='F'") : QStringLiteral("(%SFSOS%)");
    const QString obrVlt = brutoDiv ? QString() : QStringLiteral(" AND ABS(NVL(D.ObrVlt, 0)) > 0.00000001");
    const QString joins = QStringLiteral(
        " LEFT JOIN KPN K ON K.SFKPN = D.SFKPN\n"
        " LEFT JOIN SFVP V ON V.SFVP = D.SFVP\n"
        " JOIN POG P ON P.IDPOG = D.IDPOG\n"
        " JOIN OSB O ON O.SFOSB = %1\n"
        " LEFT JOIN DRZ R ON R.SFDRZ = O.SFDRZ\n").arg(person);
    QStringList l;
    l << QStringLiteral("INSERT INTO REK2_DOG (ID_REK2_ANAL, ID_DOG, DURS_ID_DOK, XML_FILE, STATUS, DAVCNI_ODTEGLJAJ)")
      << QStringLiteral("SELECT 0, X.IDDOG, NULL, NULL, 'O', X.DAVCNI_ODTEGLJAJ FROM (")
      << QStringLiteral("SELECT D.IDDOG AS IDDOG, CASE WHEN ABS(D2.Lot) > 0 THEN 'D' ELSE 'N' END AS DAVCNI_ODTEGLJAJ")
      << QStringLiteral(" FROM DOG D\n") + joins
      << QStringLiteral(" LEFT JOIN DOGLNK DL ON D.IDDOG = DL.IDDOGMASTER AND DL.SFLNK = 'R'")
      << QStringLiteral(" JOIN DOG D2 ON DL.IDDOGDETAIL = D2.IDDOG") + (brutoDiv ? QStringLiteral(" AND D2.SfDog IN (%SfDogDvcOdt%)") : QString())
      << QStringLiteral(" WHERE ") + personFilter + QStringLiteral(" %OSB.SFDRZ%")
      << QStringLiteral(" AND D2.Zpd >= :DatumOd AND D2.Zpd <= :DatumDo AND D.Dan <> D2.Zpd") + obrVlt
      << QStringLiteral("UNION ALL")
      << QStringLiteral("SELECT D.IDDOG, CASE WHEN ABS(NVL(D.TaxLot, 0)) > 0 AND D.Dan = D.TaxZpd THEN 'D' ELSE 'N' END")
      << QStringLiteral(" FROM (SELECT D.*, TX.TaxLot AS TaxLot, TX.TaxZpd AS TaxZpd")
      // The period's payouts and their tax events as staged and measured at the start of the
      // collection (stagePeriodPayouts, stagePeriodTaxEvents): joined here to tables whose
      // statistics the program keeps, the plan does not hinge on what the server knows of
      // the host's rows of the day.
      << QStringLiteral("  FROM ") + QString::fromLatin1(kPeriodPayouts) + QStringLiteral(" D LEFT JOIN ") + QString::fromLatin1(kPeriodTaxEvents)
             + QStringLiteral(" TX ON TX.TaxOf = D.IDDOG")
      // The test of the whole selection below, asked of the payout before its joins: on a day
      // collected before, only the late payouts are joined to the person and the security.
      << QStringLiteral("  WHERE NOT EXISTS (SELECT R3.ID_DOG FROM REK2_DOG R3 WHERE R3.ID_DOG = D.IDDOG AND R3.DAVCNI_ODTEGLJAJ ="
                        " CASE WHEN ABS(NVL(TX.TaxLot, 0)) > 0 AND D.Dan = TX.TaxZpd THEN 'D' ELSE 'N' END)) D\n") + joins
      << QStringLiteral(" WHERE ") + personFilter + QStringLiteral(" %OSB.SFDRZ%") + obrVlt
      << QStringLiteral(") X")
      << QStringLiteral("WHERE NOT EXISTS (SELECT R2.ID_DOG FROM REK2_DOG R2 WHERE R2.ID_DOG = X.IDDOG AND R2.DAVCNI_ODTEGLJAJ = X.DAVCNI_ODTEGLJAJ)")
      // Sorted, the selection is complete before the first row is inserted: a server that
      // checked each row against the table while inserting would re-read its own new rows.
      << QStringLiteral("ORDER BY X.IDDOG, X.DAVCNI_ODTEGLJAJ");
    return l.join(u'\n');
}

QString payoutRowsTemplate(bool brutoDiv)
{
    const QString person = personJoin(brutoDiv);
    const QString personFilter = brutoDiv ? QStringLiteral("O.SFSOS='F'") : QStringLiteral("(O.SFSOS='F' %SFSOS%)");
    const QString bruto = QStringLiteral(
        "CASE WHEN D.SFGLVENT = '%' THEN ((G.OBRVLT + G.REVVLT) * D.LOT) / D.TCJVLT ELSE (D.LOT * K.OBROBRBRT) / D.TCJVLT END");
    const QString stopnja = QStringLiteral(
        "(SELECT S.STOPNJA FROM DVK_STP S WHERE S.SFDRZ = 'S' AND S.TIP = K.SfObr AND S.DAN = "
        "(SELECT MAX(S2.DAN) FROM DVK_STP S2 WHERE S2.SFDRZ = 'S' AND S2.TIP = K.SfObr AND S2.DAN <= D.Dan))");
    const QString expectedKind = QStringLiteral("CASE WHEN D.TaxZpd IS NULL OR D.TaxZpd <> D.Dan THEN 'N' ELSE 'D' END");
    // The tax event is joined once per payout rather than looked up by a scalar subquery at
    // every use; taxEventCheck, run first, fails where a payout has two.
    // Joined by the payout's own links, not as a derived table of every tax link: SQLite
    // would build that table from the host's whole link history before the first payout.
    // The link counts only when its event exists (and is of a listed type), as in an inner
    // join of the two.
    const QString taxCols = QStringLiteral(", ABS(T.Lot / T.TcjVlt) AS TaxAmt, T.Zpd AS TaxZpd");
    const QString taxJoin = QStringLiteral(
        "  LEFT JOIN DOGLNK TL ON TL.IDDOGMASTER = D.IDDOG AND TL.SFLNK = 'R'"
        " AND EXISTS (SELECT T0.IDDOG FROM DOG T0 WHERE T0.IDDOG = TL.IDDOGDETAIL%1)\n"
        "  LEFT JOIN DOG T ON T.IDDOG = TL.IDDOGDETAIL\n")
        .arg(brutoDiv ? QStringLiteral(" AND T0.SfDog IN (%SfDogDvcOdt%)") : QString());

    auto rowColumns = [&](const QString& davOdt2, const QString& danDavOdt) {
        QStringList c;
        c << QStringLiteral("SELECT O.DVS AS DVS, ") + (brutoDiv ? QStringLiteral("NULL") : QStringLiteral("NVL(O.DvsTuj, O.DvsZDA)")) + QStringLiteral(" AS IdentSt,")
          << QStringLiteral(" O.IME || ' ' || O.NZV AS OsbNzv, O.IME AS OsbIme, O.NZV AS OsbPriimek,")
          << QStringLiteral(" CASE WHEN O.SFDRZ = 'S' THEN 'R' ELSE 'N' END AS Rezident, R.SFDRZBNK AS SFDRZBNK,");
        if (!brutoDiv)
            c << QStringLiteral(" I.SfDrz AS SfDrzIzd, CASE WHEN D.DavekRazpObr IS NOT NULL AND D.DavekRazp IS NOT NULL AND D.DavekRazpObr < D.DavekRazp THEN 'D' ELSE 'N' END AS ZnizanaStopnja,");
        c << QStringLiteral(" '1' AS ugodMedPog,")
          << QStringLiteral(" CASE WHEN K.SfObr = 'D' THEN '5700' WHEN V.KRT IN ('SOS2E','SOS2E_S') THEN '5600' ELSE '5400' END AS OznDog,")
          << QStringLiteral(" CASE WHEN K.SfObr = 'D' THEN '1920' WHEN V.KRT IN ('SOS2E','SOS2E_S') THEN '1902' ELSE '1901' END AS VrsDoh,")
          << QStringLiteral(" ") + bruto + QStringLiteral(" AS BrutoZnesekDividende,")
          << QStringLiteral(" D.TaxAmt AS Dav_Odt, ") + davOdt2 + QStringLiteral(" AS Dav_Odt2,")
          << QStringLiteral(" (") + bruto + QStringLiteral(") * ") + stopnja + QStringLiteral(" / 100 AS Davek20P,")
          << QStringLiteral(" NVL(D.TaxAmt, 0) AS DavekTuji, D.Dan AS Dan, ") + danDavOdt + QStringLiteral(" AS DanDavOdt,")
          << QStringLiteral(" RL.STATUS AS Status, K.SFKpn AS SFKpn, V.KRT AS SFVP, D.IDDOG AS IdDog, RL.DAVCNI_ODTEGLJAJ AS Kind");
        return c.join(u'\n');
    };
    auto joins = [&](const QString& linkCondition) {
        QStringList j;
        j << QStringLiteral(" LEFT JOIN KPN K ON K.SFKPN = D.SFKPN")
          << QStringLiteral(" LEFT JOIN SFVP V ON V.SFVP = D.SFVP")
          << QStringLiteral(" JOIN POG P ON P.IDPOG = D.IDPOG")
          << QStringLiteral(" JOIN OSB O ON O.SFOSB = ") + person
          << QStringLiteral(" LEFT JOIN DRZ R ON R.SFDRZ = O.SFDRZ");
        if (!brutoDiv)
            j << QStringLiteral(" LEFT JOIN OSB I ON I.SfOsb = V.SfOsbIzd");
        j << QStringLiteral(" LEFT JOIN DOG G ON G.IDDOG = D.IDDOGGOT AND G.SFPDG = 'O'")
          << QStringLiteral(" JOIN REK2_DOG RL ON RL.ID_DOG = D.IDDOG AND RL.DURS_ID_DOK IS NULL AND RL.XML_FILE IS NULL AND ") + linkCondition;
        return j.join(u'\n');
    };

    QStringList l;
    l << QStringLiteral("INSERT INTO ") + QString::fromLatin1(kStage) + QStringLiteral(" (") + stageColumns(brutoDiv).join(QStringLiteral(", ")) + u')'
      << rowColumns(QStringLiteral("CASE WHEN D.Dan <> D.TaxZpd THEN 0 ELSE D.TaxAmt END"),
                    QStringLiteral("CASE WHEN D.Dan <> D.TaxZpd THEN NULL ELSE D.TaxZpd END"))
      << QStringLiteral(" FROM (SELECT D.*") + taxCols
      << QStringLiteral("  FROM ") + QString::fromLatin1(kPeriodPayouts) + QStringLiteral(" D\n") + taxJoin
      // Implied by the link conditions below and asked of the payout before its joins: a
      // payout all of whose open links point at records is passed over at once, so a late
      // collection joins only the late payouts.
      << QStringLiteral("  WHERE EXISTS (SELECT RN.ID_DOG FROM REK2_DOG RN WHERE RN.ID_DOG = D.IDDOG AND RN.DURS_ID_DOK IS NULL"
                        " AND RN.XML_FILE IS NULL AND NVL(RN.ID_REK2_ANAL, 0) <= 0)) D")
      << joins(QStringLiteral("RL.DAVCNI_ODTEGLJAJ = ") + expectedKind)
      << QStringLiteral(" WHERE ") + personFilter
      << QStringLiteral(" AND NOT EXISTS (SELECT RX.ID_DOG FROM REK2_DOG RX WHERE RX.ID_DOG = D.IDDOG AND RX.ID_REK2_ANAL > 0 AND RX.DAVCNI_ODTEGLJAJ = ") + expectedKind + u')'
      << QStringLiteral("UNION ALL")
      << rowColumns(QStringLiteral("D.TaxAmt"), QStringLiteral("D.TaxZpd"))
      << QStringLiteral(" FROM (SELECT D.*") + taxCols
      << QStringLiteral("  FROM DOG D\n") + taxJoin + QStringLiteral("  WHERE D.IDDOG IN (SELECT R1.ID_DOG FROM REK2_DOG R1 WHERE R1.DAVCNI_ODTEGLJAJ = 'D' AND R1.DURS_ID_DOK IS NULL AND R1.XML_FILE IS NULL)")
      << QStringLiteral("  AND EXISTS (SELECT DL1.IDDOGMASTER FROM DOGLNK DL1 JOIN DOG D1 ON D1.IDDOG = DL1.IDDOGDETAIL WHERE DL1.IDDOGMASTER = D.IDDOG AND D1.ZPD >= :DatumOd AND D1.ZPD <= :DatumDo AND D1.ZPD <> D.Dan)) D")
      << joins(QStringLiteral("RL.DAVCNI_ODTEGLJAJ = 'D' AND D.Dan <> D.TaxZpd"))
      << QStringLiteral(" WHERE ") + personFilter
      << QStringLiteral(" AND NOT EXISTS (SELECT RX.ID_DOG FROM REK2_DOG RX WHERE RX.ID_DOG = D.IDDOG AND RX.ID_REK2_ANAL > 0 AND RX.DAVCNI_ODTEGLJAJ = 'D' AND D.Dan <> D.TaxZpd)");
    return l.join(u'\n');
}

QString analyticInsertTemplate(bool brutoDiv)
{
    QStringList l;
    l << QStringLiteral("INSERT INTO REK2_ANAL (ID_REK2_ANAL, ID_REK2_ZBIR, DURS_ID_DOK, DVS, IDENT_ST, NAZIV, REZ, DRZ, UGO_MED_POG, SIF_SFDOH, BRUTO, DAV_ODT_OBR, DAV_ODT_PLC, DAV_ODT_ODB_TUJ, SIF_VRSTE_DOH, DATUM_IZP_DIV, DATUM_PLC_DVK, STATUS, SFKPN, SFVP, IME, PRIIMEK")
             + (brutoDiv ? QString() : QStringLiteral(", ZNIZANASTOPNJA")) + u')'
      << QStringLiteral("select ID_REK2_ANAL_SEQ.NEXTVAL as IdAnal, A.* FROM (SELECT A.* FROM (")
      // The summary id drawn for the record's return by the first collection of its period
      // (drawnSummaries), 0 when none was.
      << QStringLiteral("SELECT NVL(G.ID, 0) as IdZbir, '0' as Id, B.DVS, B.IdentSt, B.OsbNzv, B.Rezident, B.SFDRZBNK, B.ugodMedPog, B.OznDog,")
      << QStringLiteral(" ROUND(SUM(B.BrutoZnesekDividende), 2) as Bruto, SUM(B.Dav_Odt) as DavOdt, SUM(B.Dav_Odt2) as DavOdt2,")
      << QStringLiteral(" CASE") + (brutoDiv ? QString() : QStringLiteral(" WHEN NVL(B.SfDrzIzd, 'X') = 'S' THEN 0"))
      // Differences of two-decimal values are rounded again so that binary floating point
      // cannot turn an exact 0.01 into a credit (the result is the same in exact arithmetic).
      << QStringLiteral("  WHEN ROUND(SUM(B.Davek20P), 2) > ROUND(SUM(B.DavekTuji), 2) AND (ABS(ROUND(ROUND(SUM(B.Davek20P), 2) - ROUND(SUM(B.DavekTuji), 2), 2)) > 0.01")
      << QStringLiteral("   OR ROUND(ROUND(SUM(B.Davek20P), 3) * 100 - TRUNC(ROUND(SUM(B.Davek20P), 3) * 100), 1) > 0.5)")
      << QStringLiteral("  THEN ROUND(ROUND(SUM(B.Davek20P), 2) - ROUND(SUM(B.DavekTuji), 2), 2) ELSE 0 END as DavekTuji,")
      << QStringLiteral(" B.VrsDoh, B.Dan, B.DanDavOdt, B.Status, B.SFKpn, B.SFVP, B.OsbIme, B.OsbPriimek") + (brutoDiv ? QString() : QStringLiteral(", B.ZnizanaStopnja"))
      << QStringLiteral("FROM ") + QString::fromLatin1(kStage) + QStringLiteral(" B LEFT JOIN ") + QString::fromLatin1(kStageSummaries)
             + QStringLiteral(" G ON G.SFKPN = B.SFKpn AND G.VRSDOH = B.VrsDoh AND G.DAN = B.Dan"
                              " AND (G.DANDAVODT = B.DanDavOdt OR (G.DANDAVODT IS NULL AND B.DanDavOdt IS NULL))")
      // G.ID last: one per group, it leaves the groups in the order of their own columns.
      << QStringLiteral("GROUP BY B.DVS, B.IdentSt, B.OsbNzv, B.OsbIme, B.OsbPriimek, B.Rezident, B.SFDRZBNK, B.ugodMedPog, B.OznDog, B.VrsDoh, B.Dan, B.DanDavOdt, B.Status, B.SFKpn, B.SFVP")
             + (brutoDiv ? QString() : QStringLiteral(", B.ZnizanaStopnja, B.SfDrzIzd")) + QStringLiteral(", G.ID")
      << QStringLiteral(") A")
      << duplicateTest()
      // Sorted, the new records are all known before the first is inserted (see the selection).
      << QStringLiteral("ORDER BY A.Dan, A.DanDavOdt, A.SFKpn, A.DVS, A.OsbNzv) A");
    return l.join(u'\n');
}

namespace {
QString listedTaxKinds(const Settings& s, const QString& alias)
{
    return s.hasBrutoDiv ? QStringLiteral(" AND ") + alias + QStringLiteral(".SfDog IN (") + safeCodeList(s.sfDogDvcOdt) + u')'
                         : QString();
}
} // namespace

QString taxEventCheck(const Settings& s)
{
    QStringList l;
    l << QStringLiteral("SELECT TL2.IDDOGMASTER AS IDDOG FROM DOGLNK TL2 JOIN DOG T2 ON T2.IDDOG = TL2.IDDOGDETAIL")
             + listedTaxKinds(s, QStringLiteral("T2"))
      << QStringLiteral("  WHERE TL2.SFLNK = 'R' AND TL2.IDDOGMASTER IN (")
      // the unreported event links of this period's payouts: those the analytic insert reads
      << QStringLiteral("   SELECT RL.ID_DOG FROM REK2_DOG RL JOIN DOG DR ON DR.IDDOG = RL.ID_DOG WHERE RL.DURS_ID_DOK IS NULL AND RL.XML_FILE IS NULL")
      << QStringLiteral("   AND ((DR.DAN >= :DatumOd AND DR.DAN <= :DatumDo) OR EXISTS (SELECT L3.IDDOGMASTER FROM DOGLNK L3 JOIN DOG T3 ON T3.IDDOG = L3.IDDOGDETAIL")
      << QStringLiteral("    WHERE L3.IDDOGMASTER = DR.IDDOG AND L3.SFLNK = 'R' AND T3.ZPD >= :DatumOd AND T3.ZPD <= :DatumDo)))")
      << QStringLiteral("  GROUP BY TL2.IDDOGMASTER HAVING COUNT(*) > 1");
    return l.join(u'\n');
}

QString taxEventsOf(const Settings& s, const QString& payoutCondition)
{
    QStringList l;
    l << QStringLiteral("SELECT D.IDDOG AS IDDOG, D.DAN AS DAN, V.KRT AS SFVP, O.IME || ' ' || O.NZV AS NAZIV, T.IDDOG AS TAXID, T.ZPD AS TAXZPD")
      << QStringLiteral(" FROM DOG D JOIN DOGLNK TL ON TL.IDDOGMASTER = D.IDDOG AND TL.SFLNK = 'R'")
      << QStringLiteral(" JOIN DOG T ON T.IDDOG = TL.IDDOGDETAIL") + listedTaxKinds(s, QStringLiteral("T"))
      << QStringLiteral(" LEFT JOIN SFVP V ON V.SFVP = D.SFVP LEFT JOIN POG P ON P.IDPOG = D.IDPOG")
      << QStringLiteral(" LEFT JOIN OSB O ON O.SFOSB = NVL(D.SfOsbDvk, P.SFOSB)")
      << QStringLiteral("WHERE ") + payoutCondition
      << QStringLiteral("ORDER BY D.IDDOG, T.ZPD, T.IDDOG");
    return l.join(u'\n');
}

QString selectedCountries(const Settings& s)
{
    return s.hasBrutoDiv || !s.t2s ? countryFilter(s) : QString();
}

QString prepareSelection(const Settings& s)
{
    QString t = selectionTemplate(s.hasBrutoDiv);
    if (s.hasBrutoDiv) {
        t.replace(QStringLiteral("%SfDogDvcOdt%"), safeCodeList(s.sfDogDvcOdt));
        t.replace(QStringLiteral("%OSB.SFDRZ%"), countryFilter(s));
    } else {
        t.replace(QStringLiteral("%OSB.SFDRZ%"), s.t2s ? QString() : countryFilter(s));
        t.replace(QStringLiteral("%SFSOS%"), s.t2s ? t2sCondition() : QStringLiteral("O.SFSOS='F'"));
    }
    return t;
}

QString prepareAnalyticInsert(const Settings& s)
{
    return analyticInsertTemplate(s.hasBrutoDiv);
}

QString preparePayoutRows(const Settings& s)
{
    QString t = payoutRowsTemplate(s.hasBrutoDiv);
    if (s.hasBrutoDiv)
        t.replace(QStringLiteral("%SfDogDvcOdt%"), safeCodeList(s.sfDogDvcOdt));
    else
        t.replace(QStringLiteral("%SFSOS%"), s.t2s ? QStringLiteral(" OR O.SFDRZ <> 'S'") : QString());
    return t;
}

} // namespace rek2::CollectionStatements
