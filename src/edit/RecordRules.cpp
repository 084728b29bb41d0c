/*
 * Checks one analytic record against the REK-2 rules and reports each broken rule as a Finding
 * with its message and the boxes it concerns. checkRecord() reads values that
 * AnalyticValues::fromDataset() or the import gathered. It tests them against the kPairs table
 * through isIncomeType(), isIncomeDesignation() and breaksPairing(), and compares amounts as whole
 * cents from readCents(). When the income type or any amount cannot be read, it appends a single
 * Incomplete finding that lists the boxes to fill, and stops. findingsText() and composeNaziv()
 * build the message text and the name field.
 */
#include "edit/RecordRules.h"

#include "db/Dataset.h"

#include <optional>
#include <utility>

namespace rek2::edit {

namespace {

struct Pairing {
    int type;
    const char* designation;
};
// A type appears in only one pair, while a designation such as "5400" pairs with several types.
// The pairing rules read the table in both directions.
constexpr Pairing kPairs[] = {{1901, "5400"}, {1904, "5400"}, {1905, "5400"}, {1902, "5600"},
                              {1903, "5500"}, {1920, "5700"}, {1921, "5700"}};

// An amount in whole cents. Amounts are money with two decimals; comparing them as cents
// keeps sums like 0.10 + 0.20 equal to 0.30.
std::optional<qint64> readCents(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return qint64(0);
    double x = 0;
    bool ok = false;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return qint64(0);
        x = s.toDouble(&ok);
    } else {
        x = v.toDouble(&ok);
    }
    if (!ok)
        return std::nullopt;
    // Rounded to the nearest whole cent: "12.34" becomes 1234.
    return qRound64(x * 100.0);
}

std::optional<int> readIncomeType(const QString& text, RuleMode mode)
{
    const QString s = text.trimmed();
    if (s.isEmpty()) {
        if (mode == RuleMode::Import)
            return 0; // the import reads an empty cell as 0
        return std::nullopt;
    }
    bool ok = false;
    const int n = s.toInt(&ok);
    // A text that is not a whole number, such as "19.01" or "abc", cannot be checked in either
    // mode.
    if (!ok)
        return std::nullopt;
    return n;
}

// Exact match with no trimming: " 1" and "01" are not valid values.
bool isBenefit(const QString& s) { return s == u"0" || s == u"1"; }

} // namespace

bool isIncomeType(int type)
{
    for (const Pairing& p : kPairs)
        if (p.type == type)
            return true;
    return false;
}

bool isIncomeDesignation(const QString& designation)
{
    for (const Pairing& p : kPairs)
        if (designation == QLatin1String(p.designation))
            return true;
    return false;
}

bool breaksPairing(int type, const QString& designation)
{
    bool typePaired = false, typeMatches = false, designationPaired = false, designationMatches = false;
    for (const Pairing& p : kPairs) {
        const bool d = designation == QLatin1String(p.designation);
        if (p.type == type) {
            typePaired = true;
            typeMatches = typeMatches || d;
        }
        if (d) {
            designationPaired = true;
            designationMatches = designationMatches || p.type == type;
        }
    }
    // 1901 with "5600" breaks (the type is paired, with another designation). 1999 with "5400"
    // breaks (the designation is paired). 1901 with "5400" passes. 1999 with "9999" also passes
    // here; the unknown-value rules report that case.
    return (typePaired && !typeMatches) || (designationPaired && !designationMatches);
}

bool isAnalyticRecord(const db::Dataset& ds)
{
    // Only these six fields decide. DVS and the other fields that fromDataset reads are not
    // required.
    for (const char* f : {"ID_REK2_ANAL", "BRUTO", "DAV_ODT_OBR", "DAV_ODT_PLC", "SIF_VRSTE_DOH", "SIF_SFDOH"})
        if (!ds.hasField(QString::fromLatin1(f)))
            return false;
    return true;
}

QVector<Finding> checkRecord(const AnalyticValues& v, RuleMode mode)
{
    QVector<Finding> out;
    const QString za = QStringLiteral("Za ID:") + QString::number(v.id);
    auto add = [&](Rule r, const QString& text, QStringList fields) { out.push_back({r, za + text, std::move(fields)}); };
    const auto bruto = readCents(v.bruto), obr = readCents(v.davOdtObr), plc = readCents(v.davOdtPlc),
               tuj = readCents(v.davOdtOdbTuj);
    // What the checking could not read, and what a line needs that was left empty: the
    // clerk is told which boxes to fill, not only that some are empty.
    auto incomplete = [&] {
        QStringList missing;
        const auto need = [&](bool isMissing, const char* field) {
            if (isMissing)
                missing << QString::fromLatin1(field);
        };
        // Every box is checked again at the moment of stopping. A Dialog record with an empty type
        // therefore lists SIF_VRSTE_DOH, plus any other empty text box and any unreadable amount.
        need(v.dvs.trimmed().isEmpty() && v.identSt.trimmed().isEmpty(), "DVS");
        need(!readIncomeType(v.sifVrsteDoh, mode), "SIF_VRSTE_DOH");
        need(v.sifSfdoh.trimmed().isEmpty(), "SIF_SFDOH");
        need(v.rez.trimmed().isEmpty(), "REZ");
        need(v.ugoMedPog.trimmed().isEmpty(), "UGO_MED_POG");
        need(!bruto, "BRUTO");
        need(!obr, "DAV_ODT_OBR");
        need(!plc, "DAV_ODT_PLC");
        need(!tuj, "DAV_ODT_ODB_TUJ");
        // Unlike every other finding, Incomplete carries no "Za ID:" prefix.
        out.push_back({Rule::Incomplete, QString::fromUtf16(kIncompleteText), missing});
    };

    // The tax number and the country are checked before the type, so they are still reported when
    // the checking stops at the type.
    if (v.dvs.trimmed().isEmpty() && v.identSt.trimmed().isEmpty())
        add(Rule::MissingTaxNumber, QStringLiteral(" manjka davčna ali identifikacijska številka!"),
            {QStringLiteral("DVS"), QStringLiteral("IDENT_ST")});
    // REZ is compared exactly: "n" does not count as a non-resident and fails the residence rule
    // further on.
    if (v.rez == u"N" && v.drz.trimmed().isEmpty())
        add(Rule::MissingCountry, QStringLiteral(" manjka država za nerezidenta!"), {QStringLiteral("DRZ")});

    const std::optional<int> type = readIncomeType(v.sifVrsteDoh, mode);
    if (!type) {
        incomplete();
        return out;
    }
    if (!isIncomeType(*type))
        add(Rule::UnknownIncomeType, QStringLiteral(" neobstoječa vrsta dohodka %1!").arg(*type), {QStringLiteral("SIF_VRSTE_DOH")});
    if (!isIncomeDesignation(v.sifSfdoh))
        add(Rule::UnknownDesignation, QStringLiteral(" neobstoječa oznaka vrste dohodka %1 !").arg(v.sifSfdoh),
            {QStringLiteral("SIF_SFDOH")});
    if (breaksPairing(*type, v.sifSfdoh))
        add(Rule::WrongCombination, QStringLiteral(" napačna kombinacija vrste dohodka %1 in oznake vrste dohodka %2 !")
                                        .arg(mode == RuleMode::Import ? QString::number(*type) : v.sifVrsteDoh, v.sifSfdoh),
            {QStringLiteral("SIF_VRSTE_DOH"), QStringLiteral("SIF_SFDOH")});

    const QString benefitText = QStringLiteral(" napačna vrednost podatka uveljavanje ugodnosti %1 pravilna je 0 ali 1!");
    if (mode == RuleMode::Import && !isBenefit(v.benefitCell))
        add(Rule::WrongBenefitCell, benefitText.arg(v.benefitCell), {QStringLiteral("UGO_MED_POG")});
    if (!isBenefit(v.ugoMedPog))
        add(Rule::WrongBenefit, benefitText.arg(v.ugoMedPog), {QStringLiteral("UGO_MED_POG")});
    if (v.rez != u"R" && v.rez != u"N")
        add(Rule::WrongResidence, QStringLiteral(" napačna vrednost podatka Rezidentstvo %1 pravilno je R ali N!").arg(v.rez),
            {QStringLiteral("REZ")});

    // A single unreadable amount, such as "abc", stops the checking before any comparison.
    if (!bruto || !obr || !plc || !tuj) {
        incomplete();
        return out;
    }
    if (*plc > *obr)
        add(Rule::PaidAboveComputed, QStringLiteral(" plačani davčni odtegljaj je večji od obračunanega!"),
            {QStringLiteral("DAV_ODT_PLC"), QStringLiteral("DAV_ODT_OBR")});
    // Example: BRUTO 100.00, DAV_ODT_OBR 25.00 and foreign tax 80.00 give 2500 + 8000 = 10500 >
    // 10000, so GrossTooSmall is reported.
    if (*tuj + *obr > *bruto)
        add(Rule::GrossTooSmall, QStringLiteral(" premajhna bruto dividenda glede na davčni odtegljaj!"),
            {QStringLiteral("BRUTO"), QStringLiteral("DAV_ODT_OBR"), QStringLiteral("DAV_ODT_ODB_TUJ")});
    // The sign checks run independently of the comparisons, so a negative amount can also trigger
    // the rules above.
    if (*bruto < 0)
        add(Rule::NegativeGross, QStringLiteral(" bruto dividenda negativna!"), {QStringLiteral("BRUTO")});
    if (*obr < 0)
        add(Rule::NegativeComputed, QStringLiteral(" davčni odtegljaj obračun negativen!"), {QStringLiteral("DAV_ODT_OBR")});
    if (*plc < 0)
        add(Rule::NegativePaid, QStringLiteral(" davčni odtegljaj plačan negativen!"), {QStringLiteral("DAV_ODT_PLC")});
    if (*tuj < 0)
        add(Rule::NegativeForeign, QStringLiteral(" odbitek davka plačanega v tujini je negativen!"),
            {QStringLiteral("DAV_ODT_ODB_TUJ")});
    return out;
}

QString findingsText(const QVector<Finding>& findings, QStringView lineBreak)
{
    QString s;
    for (const Finding& f : findings) {
        // The text begins with a break; an empty list gives an empty string.
        s += lineBreak;
        s += f.text;
    }
    return s;
}

QString composeNaziv(const QString& ime, const QString& priimek)
{
    return (ime + u' ' + priimek).trimmed();
}

AnalyticValues AnalyticValues::fromDataset(const db::Dataset& ds)
{
    AnalyticValues v;
    v.id = ds.asInteger(QStringLiteral("ID_REK2_ANAL"));
    v.dvs = ds.asString(QStringLiteral("DVS"));
    v.identSt = ds.asString(QStringLiteral("IDENT_ST"));
    v.rez = ds.asString(QStringLiteral("REZ"));
    v.drz = ds.asString(QStringLiteral("DRZ"));
    v.ugoMedPog = ds.asString(QStringLiteral("UGO_MED_POG"));
    v.sifSfdoh = ds.asString(QStringLiteral("SIF_SFDOH"));
    v.sifVrsteDoh = ds.asString(QStringLiteral("SIF_VRSTE_DOH"));
    // Amounts are taken as raw variants so that readCents decides what is null, empty or
    // unreadable. benefitCell stays empty because only the import fills it.
    v.bruto = ds.value(QStringLiteral("BRUTO"));
    v.davOdtObr = ds.value(QStringLiteral("DAV_ODT_OBR"));
    v.davOdtPlc = ds.value(QStringLiteral("DAV_ODT_PLC"));
    v.davOdtOdbTuj = ds.value(QStringLiteral("DAV_ODT_ODB_TUJ"));
    return v;
}

} // namespace rek2::edit
