/*
 * Saves and restores where the clerk stands on the collection tab. `of` records the current
 * summary's id, a key built from five of its fields as display text, and the analytic list's row.
 * `restore` looks for the summary by id, then by key, and moves both lists back only when it finds
 * it.
 */
#include "tab/ListPlace.h"

#include "tab/CollectionTab.h"
#include "db/Dataset.h"

#include <algorithm>

namespace rek2 {

namespace {
// Fields that make a summary one return; a missing field adds an empty string, so every key has
// five entries.
const char* const kKey[] = {"SFKPN", "SIF_VRSTE_DOH", "DATUM_IZP", "DATUM_PLC_DVK", "CORRECTIONTYPE"};

QStringList keyOf(const db::Dataset& z, int row)
{
    QStringList key;
    for (const char* f : kKey) {
        const int i = z.fieldIndex(QString::fromLatin1(f));
        key << (i >= 0 ? z.displayText(row, i).trimmed() : QString());
    }
    return key;
}
} // namespace

ListPlace ListPlace::of(CollectionTab& tab)
{
    ListPlace p;
    const db::Dataset& z = tab.odsREK2_Zbir;
    if (z.active() && z.recNo() >= 0 && z.recNo() < z.recordCount()) {
        p.summaryId = db::Dataset::integerOf(z.value(QStringLiteral("ID_REK2_ZBIR")));
        p.summaryKey = keyOf(z, z.recNo());
    }
    const db::Dataset& a = tab.odsNabor;
    if (a.active())
        p.analyticRow = a.recNo();
    return p;
}

void ListPlace::restore(CollectionTab& tab) const
{
    db::Dataset& z = tab.odsREK2_Zbir;
    // An empty key means `of` found no current summary, so there is nothing to restore.
    if (summaryKey.isEmpty() || !z.active())
        return;
    const int idField = z.fieldIndex(QStringLiteral("ID_REK2_ZBIR"));
    int found = -1;
    // Every row is searched by id before any row is searched by key, so a matching id wins over an
    // earlier row with the same key.
    for (int r = 0; r < z.recordCount() && found < 0; ++r)
        if (db::Dataset::integerOf(z.valueAt(r, idField)) == summaryId)
            found = r;
    for (int r = 0; r < z.recordCount() && found < 0; ++r)
        if (keyOf(z, r) == summaryKey)
            found = r;
    if (found < 0)
        return;
    // The analytic list is re-read only when the summary row changes.
    if (found != z.recNo()) {
        z.setRecNo(found);
        tab.showSummaryAnalytics();
    }
    db::Dataset& a = tab.odsNabor;
    // The saved row is clamped: row 8 in a list now 5 rows long becomes row 4.
    if (a.active() && a.recordCount() > 0 && analyticRow >= 0)
        a.setRecNo(std::min(analyticRow, a.recordCount() - 1));
}

} // namespace rek2
