/*
 * Builds the column definitions of the summary and analytic lists, and fills the calculated
 * columns of a summary row. Every declaration goes through field(), usually by way of short
 * helpers that fix the kind and format for amounts, dates and plain numbers. SummaryCalculation
 * reads the coupon-number map on the first fill() after construction or after forget(), then
 * reuses it for every later row. forget() must therefore be called before a new list, or coupons
 * booked since the last read get no number.
 */
#include "collect/ListFields.h"

#include "base/Settings.h"
#include "collect/ListStatements.h"
#include "db/Dataset.h"

namespace rek2::ListFields {

// The name is read as Latin-1 and the label as UTF-8, because labels carry letters such as č and
// š. The parameter order here puts kind before width, while the helpers below take width first.
db::FieldDef field(const char* name, const char* label, db::FieldKind kind, int width, int size, const QString& format,
                   bool visible)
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

namespace {
// Two decimals with thousands grouping. A() applies it to every amount column of both lists.
const QString kAmount = QStringLiteral("#,##0.00");

// Takes width, size and format before kind, so that most declarations in this file pass only a
// name, a label and widths. A declaration with no kind argument gets FieldKind::Other.
db::FieldDef F(const char* name, const char* label, int width = 0, int size = 0, const QString& format = {},
               db::FieldKind kind = db::FieldKind::Other, bool visible = true)
{
    return field(name, label, kind, width, size, format, visible);
}
// An amount is a Number field with kAmount as its format and no storage size.
db::FieldDef A(const char* name, const char* label, int width = 0)
{
    return F(name, label, width, 0, kAmount, db::FieldKind::Number);
}
// A date column has width 0 and no format, so both the width and the display are left to the
// values.
db::FieldDef Dt(const char* name, const char* label) { return F(name, label, 0, 0, {}, db::FieldKind::Date); }
// A number shown without a format, for ids and counts.
db::FieldDef Nm(const char* name, const char* label, int width = 0)
{
    return F(name, label, width, 0, {}, db::FieldKind::Number);
}
} // namespace

void declareSummary(db::Dataset& z, int edpWidth)
{
    z.declareField(F("SFVP", "VP"));
    // The coupon's number as the issuer counts them, not its key (SFKPN, "Šifra kupona").
    z.declareCalculatedField(Nm("STKPN", "Št. kupona"));
    // The key is kept in the row but hidden: SummaryCalculation::fill reads it to look up STKPN.
    z.declareField(F("SFKPN", "Šifra kupona", 0, 0, {}, db::FieldKind::Number, false));
    z.declareField(Nm("ID_REK2_ZBIR", "ID zbirne", 5));
    z.declareField(F("DURS_ID_DOK", "EDP številka", edpWidth, 40));
    // With the default width of 10, the two reference columns shrink to 5. Any other width, such
    // as the history's wider one, is used unchanged for all three columns.
    z.declareField(F("CORRECTIONFORDOCUMENT", "Ref. na zbirni", edpWidth == 10 ? 5 : edpWidth, 40));
    z.declareField(F("CORRECTIONFORANALITICALDATA", "Ref. na analitiko", edpWidth == 10 ? 5 : edpWidth, 40));
    z.declareField(F("CORRECTIONTYPE", "Tip dokumenta", 5, 40));
    // These three calculated columns have no table column behind them; fill() sets them on every
    // row from the settings.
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
}

void declareAnalytic(db::Dataset& a, int edpWidth)
{
    a.declareField(Nm("ID_REK2_ANAL", "ID analitike", 4));
    a.declareField(Nm("ID_REK2_ZBIR", "ID zbirne", 4));
    {
        // The collection writes "0" into a line that has no EDP number yet.
        db::FieldDef edp = F("DURS_ID_DOK", "EDP številka", edpWidth, 40);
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
    a.declareField(Nm("SFKPN", "Šifra kupona"));
    a.declareField(F("SFVP", "VP"));
}

// The payer fields are copied on every call, so a change to the settings shows on the next row
// filled. The coupon map is read only once per m_read cycle.
void SummaryCalculation::fill(db::Dataset& ds, const Settings& settings, db::Session& session)
{
    ds.setValue(QStringLiteral("IZPLAC_NAZIV"), settings.nazivIzp);
    ds.setValue(QStringLiteral("IZPLAC_NASLOV"), settings.naslovIzp);
    ds.setValue(QStringLiteral("IZPLAC_DVS"), settings.dvsIzp);
    if (!m_read) {
        m_couponNumbers = ListStatements::couponNumbers(session);
        m_read = true;
    }
    // A key of 0 or less leaves STKPN empty without a lookup. A positive key that is missing from
    // the map also yields an empty QVariant, because QHash::value returns that by default.
    const qint64 sfkpn = ds.asInteger(QStringLiteral("SFKPN"));
    ds.setValue(QStringLiteral("STKPN"), sfkpn > 0 ? m_couponNumbers.value(sfkpn) : QVariant());
}

// Clears both the flag and the map, so the next fill() reads every coupon again.
void SummaryCalculation::forget()
{
    m_read = false;
    m_couponNumbers.clear();
}

} // namespace rek2::ListFields
