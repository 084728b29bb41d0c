/*
 * Converts a field's stored value to the text of its edit box, and typed text back to a value,
 * according to the field's kind.
 */
#include "edit/BoxText.h"

#include "base/Formats.h"

#include <cmath>

namespace rek2::edit {

QString boxText(const db::FieldDef& field, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    // A field flagged zeroIsEmpty shows a stored 0 as an empty box.
    if (field.zeroIsEmpty && value.toString().trimmed() == QLatin1String("0"))
        return QString();
    switch (field.kind) {
    case db::FieldKind::Date:
        return fmt::date(value.toDateTime());
    case db::FieldKind::Number: {
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok)
            return value.toString();
        if (!field.displayFormat.isEmpty())
            return fmt::number(d, field.displayFormat);
        // Whole numbers below 1e15 in magnitude print without decimals (12.0 gives "12"); the
        // bound keeps the qint64 conversion in range. Other numbers get two decimals.
        if (std::floor(d) == d && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return fmt::number(d, QStringLiteral("#0.00"));
    }
    default:
        return value.toString();
    }
}

std::optional<QVariant> boxValue(const db::FieldDef& field, const QString& text)
{
    const QString t = text.trimmed();
    // An empty box stores null, except for text and other kinds, which keep the typed text as it
    // is, blanks included.
    if (t.isEmpty())
        return field.kind == db::FieldKind::Text || field.kind == db::FieldKind::Other ? QVariant(text) : QVariant();
    switch (field.kind) {
    case db::FieldKind::Date: {
        const QDate d = fmt::parseDate(t);
        if (!d.isValid())
            return std::nullopt;
        return QVariant(d.startOfDay());
    }
    case db::FieldKind::Number: {
        QString n = t;
        n.remove(u' ');
        // With a comma, points are thousands separators: "1.234,5" becomes "1234.5". With several
        // points and no comma, "1.234.567" becomes "1234567". A single point, as in "12.5", stays
        // a decimal point.
        if (n.contains(u',')) {
            n.remove(u'.');
            n.replace(u',', u'.');
        } else if (n.count(u'.') > 1) {
            n.remove(u'.');
        }
        bool ok = false;
        const double d = n.toDouble(&ok);
        // Infinite or NaN results are refused like unreadable text.
        if (!ok || !std::isfinite(d))
            return std::nullopt;
        return QVariant(d);
    }
    default:
        return QVariant(text);
    }
}

} // namespace rek2::edit
