/*
 * Gives the two grids of the collection tab their named sort orders and re-reads a list in the
 * order chosen from a grid's sort dialog. The orders are built as sort items, each with its label
 * and its columns, and handed to each grid. The grid's OnCustomSort signal then runs reorder,
 * which rewrites the dataset's statement with the item's order-by terms and reopens it.
 */
#include "gui/GridOrders.h"

#include "db/Dataset.h"
#include "toolkit/grid/DataGrid.h"
#include "toolkit/grid/core/SortInfo.h"

#include <QObject>

namespace rek2 {

namespace {

using toolkit::TColumnInfo;
using toolkit::TSortInfo;
using toolkit::TSortInfoItem;

// Builds one named order; the columns are added in the order listed, so the first column sorts
// first and the next only breaks ties.
TSortInfoItem order(const QString& text, std::initializer_list<TColumnInfo> columns)
{
    TSortInfoItem item(text);
    for (const TColumnInfo& c : columns)
        item.columnInfoList().add(c);
    return item;
}

// Re-reads the list in the chosen order and stays on the record (found again by its values:
// the dataset's bookmarks do not outlive a re-read). The list is closed and opened rather
// than refreshed: a refreshed analytic list rebuilds the summaries.
void reorder(toolkit::DataGrid* grid, const TSortInfoItem* item)
{
    db::Dataset* ds = grid->dataset();
    if (!ds || !item)
        return;
    // The new statement is stored even when the list is closed, so the order holds from the next
    // time the list is opened.
    ds->setSql(toolkit::reorderStatement(ds->sql(), item->orderByTerms()));
    if (!ds->active())
        return;
    // With no current record (recNo below 0) no values are kept, and after the re-read the list
    // stays where opening put it.
    const int row = ds->recNo();
    QVector<QVariant> current;
    for (int f = 0; row >= 0 && f < ds->fields().size(); ++f)
        current << ds->valueAt(row, f);
    ds->close();
    ds->open();
    if (current.isEmpty())
        return;
    // The first row whose values all equal the old ones wins, so of two identical rows the earlier
    // one becomes current; with no match the list stays on the row the reopen left it on.
    for (int r = 0; r < ds->recordCount(); ++r) {
        bool same = true;
        for (int f = 0; same && f < current.size() && f < ds->fields().size(); ++f)
            same = ds->valueAt(r, f) == current[f];
        if (same) {
            ds->setRecNo(r);
            return;
        }
    }
}

} // namespace

void installCollectionOrders(toolkit::DataGrid* summaryGrid, toolkit::DataGrid* analyticGrid)
{
    TSortInfo summary;
    summary.add(order(QStringLiteral("Po datumu izplačila"),
                      {TColumnInfo(QStringLiteral("DATUM_IZP"), false, QStringLiteral("Z")),
                       TColumnInfo(QStringLiteral("SIF_VRSTE_DOH"), false, QStringLiteral("Z"))}));
    summary.add(order(QStringLiteral("Po vrednostnem papirju"),
                      {TColumnInfo(QStringLiteral("SFVP"), false, QStringLiteral("Z")),
                       TColumnInfo(QStringLiteral("DATUM_IZP"), false, QStringLiteral("Z"))}));
    summaryGrid->SetSortInfo(&summary);

    TSortInfo analytic;
    analytic.add(order(QStringLiteral("Po imenu in priimku"), {TColumnInfo(QStringLiteral("NAZIV"), false, QStringLiteral("A"))}));
    analytic.add(order(QStringLiteral("Po davčni številki"), {TColumnInfo(QStringLiteral("DVS"), false, QStringLiteral("A"))}));
    // This is the only column given true, and its label promises the largest amount first.
    analytic.add(order(QStringLiteral("Po bruto znesku (najprej največji)"),
                       {TColumnInfo(QStringLiteral("BRUTO"), true, QStringLiteral("A"))}));
    analytic.add(order(QStringLiteral("Po datumu izplačila"),
                       {TColumnInfo(QStringLiteral("DATUM_IZP_DIV"), false, QStringLiteral("A")),
                        TColumnInfo(QStringLiteral("SIF_VRSTE_DOH"), false, QStringLiteral("A"))}));
    analyticGrid->SetSortInfo(&analytic);

    // The grid is both sender and context, so the connection ends with the grid, and the lambda
    // always re-reads the grid it came from.
    for (toolkit::DataGrid* grid : {summaryGrid, analyticGrid})
        QObject::connect(grid, &toolkit::DataGrid::OnCustomSort, grid,
                         [grid](const TSortInfoItem* item) { reorder(grid, item); });
}

} // namespace rek2
