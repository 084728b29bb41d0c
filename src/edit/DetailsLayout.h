#pragma once
#include "db/Dataset.h"

#include <QDateTime>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <optional>

namespace rek2::db {
class Session;
}

namespace rek2::edit {

// The uses of the details dialog.
enum class DetailsUse {
    SummaryRecord,     // a summary record's agent and two amounts, with the person lookup
    AnalyticRecord,    // an existing analytic record
    NewAnalyticRecord, // an analytic record being inserted
    FiledEdpNumber,    // a filed return without an EDP number: only DURS_ID_DOK
    FiledRecord,       // a filed summary or analytic record, read-only
};

// "OSB(NAZIV,NASLOV,POOB_DVS)": the person table and the fields a chosen person fills.
struct LookupTarget {
    QString table;
    QStringList fields;
    bool isEmpty() const { return table.isEmpty(); }
    bool fills(const QString& field) const { return fields.contains(field, Qt::CaseInsensitive); }
    // The first three characters are the table, the field list runs from the fifth
    // character to the one before the last. Empty text: no lookup.
    static LookupTarget parse(const QString& text);
};

// What the caller hands to the dialog besides the dataset.
struct DetailsArgs {
    QString editableFields;          // "": all but the ids and DURS_ID_DOK; "nič": none; else the listed names
    QString lookup;                  // "" or a lookup text
    QDateTime defaultDate;           // insert mode: both dates of the new record; null: none
    qint64 coupon = 0;               // insert mode: SFKPN
    QString security;                // insert mode: SFVP
    bool cancellationAllowed = false;

    // The arguments each caller passes. cancellationAllowed matters for FiledRecord only
    // (a filed summary record with its EDP number may be cancelled).
    static DetailsArgs forUse(DetailsUse use, bool cancellationAllowed = false);
};

// Field names split at commas, blanks trimmed, empty pieces dropped.
QStringList splitNames(const QString& list);

enum class BoxKind {
    DataAware, // bound to the field
    EdpNumber, // DURS_ID_DOK: a plain box holding the field's text, checked when left
};

struct DetailsBox {
    QString field;            // the field's name
    int fieldIndex = -1;      // index in the dataset's fields
    int column = 0;           // 0, 1, ...: field index div 20
    int row = 0;              // 0..19: field index mod 20
    QString label;            // display name cut to 25 characters
    QRect labelRect;          // right-aligned, bold
    QRect boxRect;
    BoxKind kind = BoxKind::DataAware;
    bool enabled = false;
    bool lookupButton = false;
    QString lookupCaption;    // the lookup's table name
    QRect lookupButtonRect;
    QString objectName() const { return QStringLiteral("e") + field; }
};

// The plan of the details dialog for one dataset: a box and a label per field, column by
// column, top to bottom (also the tab order), and the dialog size that holds them.
class DetailsLayout {
public:
    static constexpr int kRowsPerColumn = 20;
    static constexpr int kRowHeight = 22;
    static constexpr int kColumnWidth = 300;
    static constexpr int kLabelLength = 25;
    static constexpr int kMinimumWidth = 400; // room for the four buttons

    DetailsLayout(const QVector<db::FieldDef>& fields, const DetailsArgs& args);

    const QVector<DetailsBox>& boxes() const { return m_boxes; }
    const DetailsBox* box(const QString& field) const; // nullptr: the field has no box
    const LookupTarget& lookup() const { return m_lookup; }
    const QStringList& editableNames() const { return m_editable; }
    bool readOnly() const { return m_readOnly; } // "nič"

    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    int buttonsTop() const; // top of the OK / Cancel / Storno / Popravek row
    QSize dialogSize() const;

    // Whether a field gets no box: the analytic list's looked-up rate ("Stopnja") and the
    // row id the dataset selects for its updates.
    static bool hasNoBox(const db::FieldDef& f);
    static QString cutLabel(const QString& label);
    // Enabled by the editable list: "nič" none; empty all but ID_REK2_ANAL, ID_REK2_ZBIR,
    // DURS_ID_DOK; otherwise the listed ones. The two ids and calculated fields never.
    static bool isEnabled(const db::FieldDef& f, const QString& editableFields);

private:
    QVector<DetailsBox> m_boxes;
    LookupTarget m_lookup;
    QStringList m_editable;
    bool m_readOnly = false;
    int m_columns = 1;
    int m_rows = 1;
};

// "Storno" and "Popravek". correctionType: nullopt when the dataset has no CORRECTIONTYPE;
// datumPlcDvk: nullopt when it has no DATUM_PLC_DVK, a null date when the field is empty.
struct ExtraButtons {
    bool storno = false;
    bool popravek = false;
};
ExtraButtons extraButtons(const DetailsArgs& args, const std::optional<QString>& correctionType,
                          const std::optional<QDateTime>& datumPlcDvk, const QDateTime& now);
ExtraButtons extraButtons(const DetailsArgs& args, const db::Dataset& ds, const QDateTime& now);

// Values of a record being inserted: ID_REK2_ANAL, ID_REK2_ZBIR 0, STATUS "O", SFVP, SFKPN
// and, with a default date, DATUM_IZP_DIV and DATUM_PLC_DVK both that day at midnight.
struct FieldValue {
    QString field;
    QVariant value;
};
QVector<FieldValue> newRecordValues(qint64 newId, const DetailsArgs& args);
// A new analytic record id from ID_REK2_ANAL_SEQ on the dataset's session.
qint64 newAnalyticId(db::Session& session);

// The payer's tax number the EDP number starts with: the dataset's IZPLAC_DVS, empty when
// it has no such field.
QString payerTaxNumber(const db::Dataset& ds);

// The EDP number of a filed return: "EDP-" + the payer's tax number + "-" + the authority's
// part, printable characters without blanks, at most kMaxEdpLength long (the authority's
// numbers are short; the column holds 40).
enum class EdpCheck { Ok = 0, WrongFormat = 1, AlreadyUsed = 2 };
inline constexpr int kMaxEdpLength = 40;
QString edpPrefix(const QString& izplacDvs);
// Entering the box: an empty box is filled with the prefix.
QString edpPrefill(const QString& boxText, const QString& izplacDvs);
EdpCheck checkEdpFormat(const QString& text, const QString& izplacDvs);
// The format, then whether another filed summary record (REK2_ZBIR_HST) already has the
// number. idRek2Zbir is the record's own id; null excludes no record.
EdpCheck checkEdp(db::Session& session, const QString& text, const QString& izplacDvs, const QVariant& idRek2Zbir);
// The warning for a failed check ("Opozorilo!", button "V redu"); empty for Ok.
QString edpMessage(EdpCheck result, const QString& text);

// Leaving the box: what to do with its text.
enum class EdpAction { Nothing, Store, Warn };
struct EdpDecision {
    EdpAction action = EdpAction::Nothing;
    EdpCheck check = EdpCheck::Ok;
    QString message; // Warn: the warning text
};
// An empty box and a box still holding only the pre-filled prefix store nothing.
EdpDecision leaveEdpBox(db::Session& session, const QString& text, const QString& izplacDvs,
                        const QVariant& idRek2Zbir);

inline constexpr const char16_t* kWarningTitle = u"Opozorilo!";
inline constexpr const char16_t* kOkButton = u"V redu";

} // namespace rek2::edit
