#pragma once
#include "db/Dataset.h"

#include <QString>
#include <QVariant>
#include <optional>

namespace rek2::edit {

// The text of a field in an edit box and back: dates dd.MM.yyyy, numbers with a decimal
// comma (a thousands point is accepted when typed), texts as they are.
QString boxText(const db::FieldDef& field, const QVariant& value);
// The value to store for the typed text; an empty box stores null. nullopt: the text is
// not a value of the field's kind (a date or number that cannot be read).
std::optional<QVariant> boxValue(const db::FieldDef& field, const QString& text);

} // namespace rek2::edit
