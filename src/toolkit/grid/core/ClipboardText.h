#pragma once
#include "toolkit/grid/core/FieldTypes.h"

#include <QList>
#include <QString>
#include <optional>

namespace rek2::db {
class Dataset;
}

namespace rek2::toolkit {

// The dataset's visible fields in field order (what the grid shows as columns).
QList<int> visibleFields(const db::Dataset& ds);

// One value as the clipboard copy writes it: strings and memos have every CR removed and
// are quoted with double quotes (embedded ones doubled); other fields are written as
// shown. Every TAB is removed last.
QString clipboardFieldText(FieldType type, const QString& text);

// The grid's copy to the clipboard as text, lines joined with CR LF:
//   line 1: the label text (possibly empty);
//   line 2: each field's display label followed by a TAB;
//   then one line per record: each field's text (clipboardFieldText) followed by a TAB.
// The dataset's controls are disabled during the copy, and the dataset is on its first
// record afterwards. `progress` is called once before the records (0, total) and after
// each record; when it answers false the copy ends and nothing is returned (the clipboard
// is left as it was).
std::optional<QString> clipboardText(db::Dataset& ds, const QList<int>& fields, const QString& labelText,
                                     const ProgressFn& progress = {});
std::optional<QString> clipboardText(db::Dataset& ds, const QString& labelText, const ProgressFn& progress = {});

} // namespace rek2::toolkit
