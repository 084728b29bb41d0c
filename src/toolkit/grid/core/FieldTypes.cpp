/*
 * Works out a finer storage type for a dataset field and sorts types into the string, integer,
 * float and numeric families. fieldTypeOf settles text fields by kind alone. For numbers, dates
 * and other kinds it scans the stored values, so it may read every record.
 */
#include "toolkit/grid/core/FieldTypes.h"

#include "db/Dataset.h"

#include <QDateTime>
#include <cmath>

namespace rek2::toolkit {

namespace {
// True only when the dot is followed directly by a '0' or '#' placeholder: "0.00" gives true,
// "#,##0." gives false because the dot is last, and "0.x" gives false.
bool formatHasDecimals(const QString& format)
{
    const int dot = format.indexOf(u'.');
    return dot >= 0 && dot + 1 < format.size() && (format.at(dot + 1) == u'0' || format.at(dot + 1) == u'#');
}
} // namespace

FieldType fieldTypeOf(const db::Dataset& ds, int f)
{
    const db::FieldDef& d = ds.fields().at(f);
    const int rows = ds.recordCount();
    switch (d.kind) {
    case db::FieldKind::Text:
        return FieldType::String;
    case db::FieldKind::Number: {
        if (formatHasDecimals(d.displayFormat))
            return FieldType::Float;
        // A stored double with a fractional part, or with a magnitude over 9e15, makes the column
        // Float. Non-double values and nulls never change the answer, so a column that is all null
        // or all int is Integer.
        for (int r = 0; r < rows; ++r) {
            const QVariant v = ds.valueAt(r, f);
            if (v.isNull())
                continue;
            if (v.typeId() == QMetaType::Double) {
                const double x = v.toDouble();
                if (x != std::floor(x) || std::fabs(x) > 9e15)
                    return FieldType::Float;
            }
        }
        return FieldType::Integer;
    }
    case db::FieldKind::Date:
        // One value with a time of day other than midnight makes the column DateTime. A column
        // whose values are all null or at midnight stays Date.
        for (int r = 0; r < rows; ++r) {
            const QVariant v = ds.valueAt(r, f);
            if (!v.isNull() && v.toDateTime().time() != QTime(0, 0))
                return FieldType::DateTime;
        }
        return FieldType::Date;
    case db::FieldKind::Other:
        break;
    }
    // Other kinds take the type of the first non-null value, and any value type not listed gives
    // Other. An empty or all-null column falls back to String.
    for (int r = 0; r < rows; ++r) {
        const QVariant v = ds.valueAt(r, f);
        if (v.isNull())
            continue;
        switch (v.typeId()) {
        case QMetaType::Bool:
            return FieldType::Boolean;
        case QMetaType::QString:
            return FieldType::String;
        case QMetaType::Int:
        case QMetaType::LongLong:
            return FieldType::Integer;
        case QMetaType::Double:
            return FieldType::Float;
        case QMetaType::QDate:
            return FieldType::Date;
        case QMetaType::QDateTime:
            return v.toDateTime().time() == QTime(0, 0) ? FieldType::Date : FieldType::DateTime;
        default:
            return FieldType::Other;
        }
    }
    return FieldType::String;
}

bool isStringType(FieldType t)
{
    return t == FieldType::String || t == FieldType::Memo;
}

bool isIntegerType(FieldType t)
{
    return t == FieldType::SmallInt || t == FieldType::Integer;
}

bool isFloatType(FieldType t)
{
    return t == FieldType::Float || t == FieldType::Currency;
}

bool isNumericType(FieldType t)
{
    return isIntegerType(t) || isFloatType(t);
}

} // namespace rek2::toolkit
