/*
 * Checks one analytic row held in a dataset, producing the findings the edit dialog shows per
 * field. The record rules run first, in dialog mode. If a context is given and no rule reported
 * the row as incomplete, the line checks of `check::ReturnCheck` run next, using the row's return
 * id, coupon, security and payout date. Line findings are dropped when any of their fields was
 * already named by a record rule, so one field is not reported twice.
 */
#include "edit/LineCheck.h"

#include "check/ReturnCheck.h"
#include "db/Dataset.h"
#include "edit/RecordRules.h"

#include <QSet>

namespace rek2::edit {

namespace {

QVariant valueOr(const db::Dataset& ds, const char* field)
{
    const QString name = QString::fromLatin1(field);
    // A column the dataset lacks yields a null `QVariant` instead of an error, so datasets with
    // fewer columns can still be checked.
    return ds.hasField(name) ? ds.value(name) : QVariant();
}

check::CheckedLine lineOf(const db::Dataset& ds)
{
    return check::checkedLine([&ds](check::LineColumn c) {
        switch (c) {
        case check::LineColumn::Id: return valueOr(ds, "ID_REK2_ANAL");
        case check::LineColumn::Dvs: return valueOr(ds, "DVS");
        case check::LineColumn::IdentSt: return valueOr(ds, "IDENT_ST");
        case check::LineColumn::Naziv: return valueOr(ds, "NAZIV");
        case check::LineColumn::Ime: return valueOr(ds, "IME");
        case check::LineColumn::Priimek: return valueOr(ds, "PRIIMEK");
        case check::LineColumn::Rez: return valueOr(ds, "REZ");
        case check::LineColumn::Drz: return valueOr(ds, "DRZ");
        case check::LineColumn::Bruto: return valueOr(ds, "BRUTO");
        case check::LineColumn::DavOdtObr: return valueOr(ds, "DAV_ODT_OBR");
        case check::LineColumn::DavOdtPlc: return valueOr(ds, "DAV_ODT_PLC");
        case check::LineColumn::DavOdtOdbTuj: return valueOr(ds, "DAV_ODT_ODB_TUJ");
        case check::LineColumn::DatumPlcDvk: return valueOr(ds, "DATUM_PLC_DVK");
        case check::LineColumn::ZnizanaStopnja: return valueOr(ds, "ZNIZANASTOPNJA");
        }
        return QVariant();
    });
}

} // namespace

QString FieldFinding::fieldTitles(const db::Dataset& ds) const
{
    QStringList titles;
    for (const QString& f : fields) {
        const int i = ds.fieldIndex(f);
        // The field's label in the dataset is used when it has one; otherwise the raw column name
        // is shown.
        titles << (i >= 0 && !ds.fields()[i].label.isEmpty() ? ds.fields()[i].label : f);
    }
    return titles.join(QStringLiteral(", "));
}

QList<FieldFinding> checkLine(const db::Dataset& ds, RekContext* ctx)
{
    QList<FieldFinding> out;
    QSet<QString> named;
    bool readable = true;
    for (const Finding& f : checkRecord(AnalyticValues::fromDataset(ds), RuleMode::Dialog)) {
        // Record-rule findings always get `true` as their third member, while line findings pass
        // `f.isError()`.
        FieldFinding found{f.fields, f.text, true};
        if (f.rule == Rule::Incomplete) {
            readable = false;
            // An incomplete row's message lists the titles of the fields to fill in. The flag it
            // clears also skips the line checks below.
            if (!f.fields.isEmpty())
                found.text += QStringLiteral(" Izpolnite: %1.").arg(found.fieldTitles(ds));
        }
        for (const QString& field : f.fields)
            named.insert(field);
        out << found;
    }
    // Without a context, or with an incomplete row, only the record-rule findings are returned.
    if (!ctx || !readable)
        return out;

    const QVariant returnId = valueOr(ds, "ID_REK2_ZBIR");
    const QList<check::Finding> found = check::ReturnCheck::lineFindings(
        *ctx, lineOf(ds), returnId.isNull() ? 0 : db::Dataset::integerOf(returnId), db::Dataset::integerOf(valueOr(ds, "SFKPN")),
        db::Dataset::stringOf(valueOr(ds, "SFVP")).trimmed(), db::Dataset::dateTimeOf(valueOr(ds, "DATUM_IZP_DIV")).date());
    for (const check::Finding& f : found) {
        const QStringList fields = check::ReturnCheck::lineFields(f);
        bool said = false;
        for (const QString& field : fields)
            said = said || named.contains(field);
        if (said)
            continue;
        FieldFinding ff{fields, f.message, f.isError()};
        if (!f.values.isEmpty())
            ff.text += QStringLiteral(" (%1)").arg(f.values);
        out << ff;
    }
    return out;
}

QString findingsText(const QList<FieldFinding>& findings)
{
    QString s;
    for (const FieldFinding& f : findings)
        s += u'\n' + f.text;
    return s;
}

} // namespace rek2::edit
