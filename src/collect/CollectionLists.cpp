/*
 * Declares the fields and SQL of the collection tab's datasets and refreshes them for the
 * context's period. setup runs first: it declares fields, sets the SQL statements and connects
 * refresh signals, and it returns early once the summary dataset already has fields. The summary
 * dataset's calculated fields come from calcSummaryFields, which reads the coupon lookup once into
 * a per-context hash and reuses it until refreshSummary marks it stale. The analytic-list queries
 * share one period and open-file condition, written once in kAnalyticWhere and again in
 * analyticSql. The remaining methods close a dataset, rebuild or rebind its SQL, and reopen it.
 */
#include "collect/CollectionLists.h"
#include "base/Error.h"
#include "db/Query.h"

#include "base/Formats.h"
#include "context/RekContext.h"
#include "collect/SummaryRebuild.h"

#include <QHash>
#include <memory>

namespace rek2 {

namespace {
// Display format for every amount field declared through A.
const QString kAmount = QStringLiteral("#,##0.00");

// Builds one field definition; by default it has no width, no size and no format, is of kind
// Other, and is visible. The name is read as Latin-1 and the label as UTF-8, so labels may hold
// letters such as č and š.
db::FieldDef F(const char* name, const char* label, int width = 0, int size = 0, const QString& format = {},
               db::FieldKind kind = db::FieldKind::Other, bool visible = true)
{
    db::FieldDef d;
    d.name = QString::fromLatin1(name);
    d.label = QString::fromUtf8(label);
    d.displayWidth = width;
    d.size = size;
    d.displayFormat = format;
    d.kind = kind;
    d.visible = visible;
    return d;
}
// Amount field: a number shown with kAmount and no size.
db::FieldDef A(const char* name, const char* label, int width = 0)
{
    return F(name, label, width, 0, kAmount, db::FieldKind::Number);
}
// Date field with default width and no format.
db::FieldDef Dt(const char* name, const char* label)
{
    return F(name, label, 0, 0, {}, db::FieldKind::Date);
}
// Plain number field with no display format.
db::FieldDef Nm(const char* name, const char* label, int width = 0)
{
    return F(name, label, width, 0, {}, db::FieldKind::Number);
}

// Coupon numbers by coupon key, read once from the coupon lookup: a hash, so that
// computing the column for 100,000 summary rows never walks the lookup.
struct CouponIndex {
    QHash<qint64, QVariant> stkpn;
    bool built = false;
};
// Returns one index per context address, kept in a function-local hash for the life of the
// program. Each index sits behind a shared_ptr, so the returned reference stays valid when later
// contexts grow and rehash the hash.
CouponIndex& couponIndex(RekContext& ctx)
{
    static QHash<const RekContext*, std::shared_ptr<CouponIndex>> indexes;
    auto& p = indexes[&ctx];
    if (!p)
        p = std::make_shared<CouponIndex>();
    return *p;
}

// Runs for each summary record: it copies the payer's name, address and tax number from the
// settings and looks up the coupon number for the record's SFKPN.
void calcSummaryFields(RekContext& ctx, db::Dataset& ds)
{
    ds.setValue(QStringLiteral("IZPLAC_NAZIV"), ctx.settings.nazivIzp);
    ds.setValue(QStringLiteral("IZPLAC_NASLOV"), ctx.settings.naslovIzp);
    ds.setValue(QStringLiteral("IZPLAC_DVS"), ctx.settings.dvsIzp);
    CouponIndex& idx = couponIndex(ctx);
    // The index is rebuilt whenever the lookup dataset is closed or the index is marked stale.
    // Closing odsKupon alone is therefore enough to force a reload on the next calculation.
    if (!ctx.odsKupon.active() || !idx.built) {
        ctx.odsKupon.open();
        idx.stkpn.clear();
        const int fk = ctx.odsKupon.fieldIndex(QStringLiteral("SFKPN"));
        const int fs = ctx.odsKupon.fieldIndex(QStringLiteral("STKPN"));
        for (int r = 0; r < ctx.odsKupon.recordCount(); ++r)
            idx.stkpn.insert(qRound64(ctx.odsKupon.valueAt(r, fk).toDouble()), ctx.odsKupon.valueAt(r, fs));
        idx.built = true;
    }
    const qint64 sfkpn = ds.asInteger(QStringLiteral("SFKPN"));
    QVariant stkpn;
    // An SFKPN of 0 or below, or one missing from the index, leaves STKPN null.
    if (sfkpn > 0)
        stkpn = idx.stkpn.value(sfkpn);
    ds.setValue(QStringLiteral("STKPN"), stkpn);
}

// Binds the context's period to the :DatumOd and :DatumDo variables; the dataset must be reopened
// afterwards.
void bindPeriod(RekContext& ctx, db::Dataset& ds)
{
    ds.setVariable(QStringLiteral("DatumOd"), ctx.datumOd);
    ds.setVariable(QStringLiteral("DatumDo"), ctx.datumDo);
}
} // namespace

// The early return makes repeated calls harmless. Without it, every field would be declared twice
// and each afterRefresh connection would rebuild the summaries twice.
void CollectionLists::setup(RekContext& ctx)
{
    if (ctx.odsREK2_Zbir.hasDeclaredFields())
        return;
    db::Dataset& z = ctx.odsREK2_Zbir;
    z.setSql(QStringLiteral(" select Z.*, Z.ROWID FROM REK2_Zbir Z "));
    z.setUpdateTable(QStringLiteral("REK2_ZBIR"));
    z.declareField(F("SFVP", "VP"));
    // STKPN is filled by calcSummaryFields from the SFKPN key, which is declared hidden below.
    z.declareCalculatedField(Nm("STKPN", "Kupon"));
    z.declareField(F("SFKPN", "Šifra kupona", 0, 0, {}, db::FieldKind::Number, false));
    z.declareField(Nm("ID_REK2_ZBIR", "ID zbirne", 5));
    z.declareField(F("DURS_ID_DOK", "EDP številka", 10, 40));
    z.declareField(F("CORRECTIONFORDOCUMENT", "Ref. na zbirni", 5, 40));
    z.declareField(F("CORRECTIONFORANALITICALDATA", "Ref. na analitiko", 5, 40));
    z.declareField(F("CORRECTIONTYPE", "Tip dokumenta", 5, 40));
    z.declareCalculatedField(F("IZPLAC_NAZIV", "Izplačevalec"));
    z.declareCalculatedField(F("IZPLAC_NASLOV", "Naslov"));
    z.declareCalculatedField(F("IZPLAC_DVS", "Davčna številka", 10));
    z.declareField(F("NAZIV", "Pooblaščenec", 50, 100));
    z.declareField(F("NASLOV", "Naslov", 50, 100));
    z.declareField(F("POOB_DVS", "Davčna številka", 8, 8));
    z.declareField(F("SIF_VRSTE_DOH", "Vrsta dohodka", 5, 10));
    z.declareField(F("MESEC_LETO", "Izplačilo za mesec", 0, 7));
    z.declareField(Dt("DATUM_IZP", "Datum izplačila"));
    z.declareField(Dt("DATUM_PLC_DVK", "Datum plačila davkov"));
    z.declareField(Nm("ZAPST_DEL", "Zap.št del. plačila"));
    z.declareField(Nm("STZAP_REZ", "Število rezidentov"));
    z.declareField(Nm("STZAP_NEREZ", "Število nerezidentov"));
    z.declareField(A("NETO", "Neto izplačilo"));
    z.declareField(A("DOH", "Dohodek"));
    z.declareField(A("DOH_NEREZ", "Dohodek nerezidentov"));
    z.declareField(A("DOH_BREZ_DAVODT", "Dohodek brez DO"));
    z.declareField(A("DAV_OSN", "Davčna osnova"));
    z.declareField(A("DAV_ODT", "Dav. odt. po splošni stopnji"));
    z.declareField(F("STOPNJA", "Stopnja", 0, 0, QStringLiteral("#,##0.##"), db::FieldKind::Number));
    z.declareField(A("DAV_TUJ", "Odbitek tujega davka"));
    z.declareField(A("DAV_ZNZ_STP_LES", "Po znižani stopnji, po lestvici"));
    z.declareField(A("DAV_ZNZ_OSN", "Davčna osnova za zniž.dav.st.", 15));
    z.declareField(A("DAV_ZNZ_STP", "Po nižji stopnji (264.čl)"));
    z.declareField(A("SKUPAJ", "Za plačilo"));
    z.declareField(F("VPL_PODRACUN", "Vplačilni podračun", 15, 100));
    // The handler keeps a reference to ctx, so ctx must outlive this dataset.
    z.setCalcFieldsHandler([&ctx](db::Dataset& ds) { calcSummaryFields(ctx, ds); });

    db::Dataset& a = ctx.odsNabor;
    a.setUpdateTable(QStringLiteral("REK2_ANAL"));
    a.declareField(Nm("ID_REK2_ANAL", "ID analitike", 4));
    a.declareField(Nm("ID_REK2_ZBIR", "ID zbirne", 4));
    {
        // The collection writes "0" into a line that has no EDP number yet.
        db::FieldDef edp = F("DURS_ID_DOK", "EDP številka", 10, 40);
        edp.zeroIsEmpty = true;
        a.declareField(edp);
    }
    a.declareField(F("DVS", "Davčna številka", 0, 8));
    a.declareField(F("IDENT_ST", "Ident. številka", 10, 50));
    a.declareField(F("IME", "Ime", 20, 100));
    a.declareField(F("PRIIMEK", "Priimek", 20, 100));
    a.declareField(F("NAZIV", "Ime in priimek", 20, 100));
    a.declareField(F("REZ", "Rezidentstvo", 0, 1));
    a.declareField(F("DRZ", "Država", 5));
    a.declareField(F("UGO_MED_POG", "Uveljavljanje ugodnosti", 0, 1));
    a.declareField(F("SIF_SFDOH", "Oznaka vrste dohodka", 5, 10));
    a.declareField(A("BRUTO", "Bruto znesek"));
    a.declareField(A("DAV_ODT_OBR", "Obračunani davčni odtegljaj"));
    a.declareField(A("DAV_ODT_PLC", "Plačani davčni odtegljaj"));
    a.declareField(A("DAV_ODT_ODB_TUJ", "Odbitek tujega davka"));
    a.declareField(F("SIF_VRSTE_DOH", "Vrsta dohodka", 5, 10));
    a.declareField(Dt("DATUM_IZP_DIV", "Datum izplačila"));
    a.declareField(Dt("DATUM_PLC_DVK", "Datum plačila davkov"));
    a.declareField(F("STATUS", "Status"));
    a.declareField(Nm("SFKPN", "Kupon"));
    a.declareField(F("SFVP", "VP"));
    a.declareField(F("STOPNJA", "Stopnja", 0, 0, QStringLiteral("#,##0.##"), db::FieldKind::Number, false));
    a.declareField(F("ZNIZANASTOPNJA", "Znižana stopnja", 15, 1));

    // Its statement binds :DatumOd and :DatumDo, which reReadPeriod fills in. A record whose
    // payout falls on the 3rd and whose tax is paid on the 10th is missing from the period 1–5,
    // because the two days differ and the 10th lies outside. It appears in any period that
    // contains the 10th.
    db::Dataset& p = ctx.odsNaborREK2;
    p.setUpdateTable(QStringLiteral("REK2_ANAL"));
    p.setSql(QStringLiteral("select A.*, A.ROWID FROM REK2_ANAL A\n"
                            "WHERE ((DATUM_IZP_DIV>=:DatumOd AND DATUM_IZP_DIV<=:DatumDo AND ((DATUM_PLC_DVK IS NULL OR (DATUM_IZP_DIV=DATUM_PLC_DVK))))\n"
                            "OR (DATUM_PLC_DVK>=:DatumOd AND DATUM_PLC_DVK<=:DatumDo))\n"
                            "ORDER BY DATUM_IZP_DIV, DATUM_PLC_DVK, SFKPN, SFVP, SIF_VRSTE_DOH"));

    // A list refreshed in place (the grid's refresh command) rebuilds the summaries.
    for (db::Dataset* ds : {&ctx.odsNabor, &ctx.odsNaborREK2})
        QObject::connect(ds, &db::Dataset::afterRefresh, ds, [&ctx] { SummaryRebuild::rebuildAfterAnalyticRefresh(ctx); });

    // The lookup is only given its statement here; calcSummaryFields opens it on first use.
    ctx.odsKupon.setSql(couponLookupSql());
}

namespace {
// The analytic list's records: those of the period not yet in a file.
const char* const kAnalyticWhere =
    " WHERE ((A.DATUM_IZP_DIV>=:DatumOd AND A.DATUM_IZP_DIV<=:DatumDo AND ((A.DATUM_PLC_DVK IS NULL OR (A.DATUM_IZP_DIV=A.DATUM_PLC_DVK)))) \n"
    " OR (A.DATUM_PLC_DVK>=:DatumOd AND A.DATUM_PLC_DVK<=:DatumDo)) \n"
    " AND (EXISTS(select R.ID_REK2_ANAL FROM REK2_dog R where R.ID_REK2_ANAL=A.ID_REK2_ANAL AND R.XML_FILE is null) OR NOT EXISTS(select R.ID_REK2_ANAL FROM REK2_dog R where R.ID_REK2_ANAL=A.ID_REK2_ANAL)) ";
} // namespace

// Counts on the server with the same condition as the analytic list and returns 0 when no row
// comes back. The count arrives as a double and is rounded.
int CollectionLists::countAnalytic(RekContext& ctx)
{
    db::Query q(ctx.session);
    q.setSql(QStringLiteral("SELECT COUNT(*) AS N FROM REK2_ANAL A\n") + QString::fromLatin1(kAnalyticWhere));
    q.setVariable(QStringLiteral("DatumOd"), ctx.datumOd);
    q.setVariable(QStringLiteral("DatumDo"), ctx.datumDo);
    q.execute();
    const int n = q.next() ? int(qRound64(q.value(0).toDouble())) : 0;
    q.close();
    return n;
}

bool CollectionLists::hasAnalytic(RekContext& ctx)
{
    return hasAnalytic(ctx.session, ctx.datumOd, ctx.datumDo);
}

// The EXISTS query returns either one row or none, so the result of next() is the answer and no
// record is read.
bool CollectionLists::hasAnalytic(db::Session& session, const QDate& from, const QDate& to)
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

// The LEFT JOIN keeps records whose coupon has no security or issuer row; for those, Stopnja is
// null.
QStringList CollectionLists::analyticSql(qint64 zbirId, bool withZbirClause)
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
    // The id is spliced in as a number. With withZbirClause true and zbirId 0, the clause becomes
    // "ID_REK2_ZBIR=0".
    if (withZbirClause || zbirId != 0)
        lines << QStringLiteral(" AND A.ID_REK2_ZBIR=") + QString::number(zbirId);
    lines << QStringLiteral(" ORDER BY A.SIF_VRSTE_DOH, A.DATUM_IZP_DIV, A.DATUM_PLC_DVK ");
    return lines;
}

// The dataset is closed before its SQL is replaced, and the period is bound only after the new
// lines are in place.
void CollectionLists::refreshAnalytic(RekContext& ctx, qint64 zbirId, bool withZbirClause)
{
    db::Dataset& a = ctx.odsNabor;
    a.close();
    a.clearSql();
    for (const QString& line : analyticSql(zbirId, withZbirClause))
        a.addSqlLine(line);
    bindPeriod(ctx, a);
    a.open();
}

// Empty parts are skipped, so "1,,2" gives [1, 2] and "" gives an empty list. A blank part such as
// " " in "1, ,2" fails to convert and throws, as does "x".
QList<qint64> CollectionLists::idsOf(const QString& idList)
{
    QList<qint64> ids;
    for (const QString& part : idList.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = part.trimmed().toLongLong(&ok);
        if (!ok)
            throw Error(QStringLiteral("Neveljaven ID zbirnega zapisa: %1").arg(part.trimmed()));
        ids << id;
    }
    return ids;
}

QString CollectionLists::couponLookupSql()
{
    return QStringLiteral("select S.KRT as SFVP, K.SFKPN, K.STKPN \nfrom kpn K, SFVP S\nWHERE K.SFVP=S.SFVP");
}

// Clears the stale flag's opposite by marking the coupon index unbuilt and closing its dataset, so
// the first calculated row of the new list reloads the lookup.
void CollectionLists::refreshSummary(RekContext& ctx, const QString& idList)
{
    db::Dataset& z = ctx.odsREK2_Zbir;
    z.close();
    // The coupon numbers are read again with the list: coupons booked since the last list
    // have theirs too.
    couponIndex(ctx).built = false;
    ctx.odsKupon.close();
    z.clearSql();
    z.addSqlLine(QStringLiteral(" select Z.*, Z.ROWID FROM REK2_Zbir Z "));
    // The ids are bound through db::bindIdList under the "ZBIR" name; an id list that fails to
    // parse throws from idsOf before the dataset is opened.
    z.addSqlLine(QStringLiteral(" where Z.ID_REK2_Zbir IN (") + db::bindIdList(z, QStringLiteral("ZBIR"), idsOf(idList))
                 + QStringLiteral(") "));
    z.addSqlLine(QStringLiteral(" ORDER BY SIF_VRSTE_DOH, DATUM_IZP, DATUM_PLC_DVK "));
    z.open();
}

// Variables are rebound while the dataset is closed, so that open runs with the current period.
void CollectionLists::reReadPeriod(RekContext& ctx)
{
    ctx.odsNaborREK2.close();
    bindPeriod(ctx, ctx.odsNaborREK2);
    ctx.odsNaborREK2.open();
}

// Setting "Datum do" to the same day makes the period a single day, 1 to 1, until the end date is
// changed.
void CollectionLists::dtpDatumOdChange(RekContext& ctx, const QDate& newDate)
{
    ctx.datumOd = newDate;
    ctx.datumDo = newDate;
}

// Returns false when the grid lacks focus or no summary record is current (an inactive dataset or
// recNo below 0). Otherwise SummaryRebuild decides from the record's EDP number and correction
// fields.
bool CollectionLists::summaryDeletable(RekContext& ctx, bool gridHasFocus)
{
    db::Dataset& z = ctx.odsREK2_Zbir;
    if (!gridHasFocus || !z.active() || z.recNo() < 0)
        return false;
    return SummaryRebuild::deletable(z.asString(QStringLiteral("DURS_ID_DOK")), z.asString(QStringLiteral("CORRECTIONTYPE")),
                                     z.asString(QStringLiteral("CORRECTIONFORDOCUMENT")),
                                     z.asString(QStringLiteral("CORRECTIONFORANALITICALDATA")));
}

// Does nothing without a current record that has an id. Passing true always adds the id clause, so
// the analytic list shows only the current summary's records.
void CollectionLists::showSummaryAnalytics(RekContext& ctx)
{
    db::Dataset& z = ctx.odsREK2_Zbir;
    if (!z.active() || z.recNo() < 0 || z.isNull(QStringLiteral("ID_REK2_ZBIR")))
        return;
    refreshAnalytic(ctx, z.asInteger(QStringLiteral("ID_REK2_ZBIR")), true);
}

} // namespace rek2
