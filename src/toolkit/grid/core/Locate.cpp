/*
 * Searches a dataset for a record whose field display text equals or begins with a search text,
 * and builds the message shown when none matches. locateRecord tests each row through
 * locateMatches, with the dataset's controls disabled for the walk.
 */
#include "toolkit/grid/core/Locate.h"

#include "db/Dataset.h"

namespace rek2::toolkit {

bool locateMatches(const QString& displayText, const QString& searchText, bool exact)
{
    if (exact)
        return displayText == searchText;
    // Only this branch ignores case. For example, "abc" matches "ABCDEF". An empty search text
    // matches every record.
    return displayText.toUpper().startsWith(searchText.toUpper());
}

bool locateRecord(db::Dataset& ds, int fieldIndex, const QString& searchText, bool exact, LocateFrom from)
{
    if (!ds.active() || fieldIndex < 0 || fieldIndex >= ds.fields().size())
        return false;
    // The destructor enables the controls again on every return, including the early one when a
    // match is found.
    struct Controls {
        db::Dataset& ds;
        explicit Controls(db::Dataset& d) : ds(d) { ds.disableControls(); }
        ~Controls() { ds.enableControls(); }
    } controls(ds);

    if (from == LocateFrom::First)
        ds.first();
    else
        ds.next();
    // A match returns with that record still current.
    while (!ds.eof()) {
        if (locateMatches(ds.displayText(ds.recNo(), fieldIndex), searchText, exact))
            return true;
        ds.next();
    }
    return false;
}

QString locateNotFoundMessage(const QString& searchText, bool exact)
{
    return QStringLiteral("Ne najdem \"") + searchText + (exact ? QString() : QStringLiteral("...")) + u'"';
}

} // namespace rek2::toolkit
