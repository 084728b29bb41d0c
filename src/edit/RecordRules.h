#pragma once
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>
#include <QVector>

namespace rek2::db {
class Dataset;
}

namespace rek2::edit {

// Where a new analytic record comes from. The details dialog and the spreadsheet import
// check it with the same rules; they differ in two places:
//  - Dialog: an income type that is empty or not a whole number cannot be checked; the
//    checking stops there with "Niso nafilani vsi podatki!".
//    Import: the income type cell was already read as a whole number, an empty cell as 0,
//    so an empty type is reported as the unknown income type 0.
//  - Import: the benefit-claim cell is checked as the user typed it, before the stored
//    UGO_MED_POG (which keeps only a one-character cell) is checked, so a wrong cell gives
//    two lines.
enum class RuleMode { Dialog, Import };

// The values of one analytic record that the checks read.
struct AnalyticValues {
    qint64 id = 0;              // ID_REK2_ANAL
    QString dvs;                // DVS
    QString identSt;            // IDENT_ST
    QString rez;                // REZ
    QString drz;                // DRZ
    QString ugoMedPog;          // UGO_MED_POG as stored
    QString sifSfdoh;           // SIF_SFDOH, the income designation
    QString sifVrsteDoh;        // SIF_VRSTE_DOH, the income type
    // Amounts: null, invalid or an empty text count as 0; a number or a number's text
    // (decimal point) is read; anything else cannot be read.
    QVariant bruto;             // BRUTO
    QVariant davOdtObr;         // DAV_ODT_OBR
    QVariant davOdtPlc;         // DAV_ODT_PLC
    QVariant davOdtOdbTuj;      // DAV_ODT_ODB_TUJ
    QString benefitCell;        // Import only: the text of the benefit-claim cell as read

    // The current record of an analytic dataset (the fields of REK2_ANAL).
    static AnalyticValues fromDataset(const db::Dataset& ds);
};

enum class Rule {
    MissingTaxNumber,      // DVS and IDENT_ST both empty
    MissingCountry,        // non-resident without a country
    UnknownIncomeType,     // SIF_VRSTE_DOH not a REK-2 income type
    UnknownDesignation,    // SIF_SFDOH not a REK-2 income designation
    WrongCombination,      // the pair breaks the pairing of types and designations
    WrongBenefitCell,      // Import: the benefit-claim cell is neither 0 nor 1
    WrongBenefit,          // UGO_MED_POG neither "0" nor "1"
    WrongResidence,        // REZ neither "R" nor "N"
    PaidAboveComputed,     // DAV_ODT_PLC > DAV_ODT_OBR
    GrossTooSmall,         // DAV_ODT_OBR + DAV_ODT_ODB_TUJ > BRUTO
    NegativeGross,
    NegativeComputed,
    NegativePaid,
    NegativeForeign,
    Incomplete,            // a value could not be read: the checking stopped
};

struct Finding {
    Rule rule;
    QString text; // "Za ID:" + id + the rule's text; "Niso nafilani vsi podatki!" for Incomplete
    // The fields (REK2_ANAL names) the finding is about; for Incomplete every field that is
    // needed and left empty or unreadable.
    QStringList fields = {};
};

// Whether the dataset's record is an analytic line (it carries the fields the checks read):
// such a record is checked whenever it is stored, new or edited.
bool isAnalyticRecord(const db::Dataset& ds);

// The findings of one new or edited record, in the order they are reported. Empty: the
// record passes.
QVector<Finding> checkRecord(const AnalyticValues& values, RuleMode mode);

// The findings as one text: each finding preceded by a line break (as the warning box
// and the import log show them). Empty when there are none.
QString findingsText(const QVector<Finding>& findings, QStringView lineBreak = u"\n");

// The REK-2 income types and designations, and their pairing:
// 1901, 1904, 1905 with "5400"; 1902 with "5600"; 1903 with "5500"; 1920, 1921 with "5700".
bool isIncomeType(int type);
bool isIncomeDesignation(const QString& designation);
// True when the type is paired and the designation is not its partner, or the designation
// is paired and the type is not one of its partners.
bool breaksPairing(int type, const QString& designation);

// NAZIV of an analytic record: first name, a blank and surname, trimmed.
QString composeNaziv(const QString& ime, const QString& priimek);

inline constexpr const char16_t* kIncompleteText = u"Niso nafilani vsi podatki!";

} // namespace rek2::edit
