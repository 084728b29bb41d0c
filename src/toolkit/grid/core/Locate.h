#pragma once
#include <QString>

namespace rek2::db {
class Dataset;
}

namespace rek2::toolkit {

// A record's field matches the search text: with `exact`, when its display text equals the
// text; otherwise when its display text, in upper case, begins with the text in upper case.
bool locateMatches(const QString& displayText, const QString& searchText, bool exact);

enum class LocateFrom { First, Next };

// Finds a record of the dataset whose field (by index) matches: from the first record
// ("1") or from the record after the current one ("..."), up to the end. A match becomes
// the current record and the answer is true; without one the dataset is left past its
// last record (eof), so that another find next finds nothing either. The dataset's
// controls are disabled during the search.
bool locateRecord(db::Dataset& ds, int fieldIndex, const QString& searchText, bool exact, LocateFrom from);

// The message after a search without a match: Ne najdem "text..." (the dots for a
// search by the beginning of the text only).
QString locateNotFoundMessage(const QString& searchText, bool exact);

} // namespace rek2::toolkit
