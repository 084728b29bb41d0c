#include "toolkit/grid/GridDialogs.h"

#include "base/Version.h"
#include "db/Dataset.h"
#include "toolkit/grid/DataGrid.h"
#include "toolkit/grid/TfLocate.h"
#include "toolkit/grid/TfSort.h"
#include "toolkit/grid/ChartDialog.h"
#include "toolkit/grid/TsortSelect.h"
#include "toolkit/grid/core/DatasetModel.h"

#include <QApplication>
#include <utility>
#include <QCoreApplication>
#include <QMessageBox>

namespace rek2::toolkit {

namespace {
GridMessageHook& messageHook()
{
    static GridMessageHook hook;
    return hook;
}

QString labelOf(const db::FieldDef& d)
{
    return d.label.isEmpty() ? d.name : d.label;
}
} // namespace

GridWaitCursor::GridWaitCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

GridWaitCursor::~GridWaitCursor()
{
    QApplication::restoreOverrideCursor();
}

GridMessageHook setGridMessageHook(GridMessageHook hook)
{
    GridMessageHook previous = std::move(messageHook());
    messageHook() = std::move(hook);
    return previous;
}

void showGridMessage(QWidget* parent, const QString& text, bool error)
{
    if (messageHook()) {
        messageHook()(text);
        return;
    }
    if (error)
        QMessageBox::critical(parent, Version::programName(), text);
    else
        QMessageBox::information(parent, Version::programName(), text);
}

QString invalidIntegerMessage(const QString& text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

bool chooseGridColumns(DataGrid& grid)
{
    db::Dataset* ds = grid.dataset();
    if (!ds)
        return false;
    // Widths as the grid shows them: kept in `selected`, else the field's own.
    QHash<QString, int> widths;
    for (const QString& line : grid.selected()) {
        const int chars = line.section(u'\t', 1, 1).toInt();
        if (chars > 0)
            widths.insert(line.section(u'\t', 0, 0).trimmed().toUpper(), chars);
    }
    const QStringList shown = grid.columnFieldNames();
    QList<ColumnEntry> visible;
    for (int c = 0; c < shown.size(); ++c) {
        const int f = ds->fieldIndex(shown[c]);
        if (f < 0)
            continue;
        const db::FieldDef& d = ds->fields().at(f);
        visible << ColumnEntry{d.name, labelOf(d), widths.value(d.name, grid.datasetModel()->displayChars(c))};
    }
    QList<ColumnEntry> hidden;
    for (const db::FieldDef& d : ds->fields()) {
        // The row key is the program's own, not a column a clerk would show.
        if (shown.contains(d.name) || grid.isHiddenField(d.name) || d.name == QLatin1String("ROWID"))
            continue;
        hidden << ColumnEntry{d.name, labelOf(d), DatasetModel::displayChars(d)};
    }
    const QList<ColumnEntry> before = visible + hidden;
    if (!TsortSelect::instance()->Open(visible, hidden))
        return false;
    // Labels and widths the user applied become the fields' own.
    for (const ColumnEntry& e : std::as_const(visible) + hidden) {
        const int f = ds->fieldIndex(e.fieldName);
        if (f < 0)
            continue;
        auto it = std::find_if(before.begin(), before.end(), [&](const ColumnEntry& b) { return b.fieldName == e.fieldName; });
        if (it == before.end())
            continue;
        if (it->label != e.label)
            ds->setFieldLabel(f, e.label);
        if (it->width != e.width)
            ds->setFieldDisplayWidth(f, e.width);
    }
    // A width kept before or typed in the chooser is the column's; the others stay fitted to
    // the column's title and values (0).
    QStringList lines;
    for (const ColumnEntry& e : std::as_const(visible)) {
        auto it = std::find_if(before.begin(), before.end(), [&](const ColumnEntry& b) { return b.fieldName == e.fieldName; });
        const bool own = widths.contains(e.fieldName) || (it != before.end() && it->width != e.width);
        lines << e.fieldName + u'\t' + QString::number(own ? e.width : 0) + u'\t' + e.label;
    }
    grid.applyColumnChoice(lines);
    return true;
}

namespace {
// The chart a clerk asks a list for first: who got how much. The x axis is the name where
// the list shows one, else its first column that is no number (a security, a day); the y
// axis its first amount. Ids and counts on both axes tell nothing.
std::pair<QString, QString> chartAxes(const db::Dataset& ds, const QStringList& columns)
{
    const auto fieldOf = [&ds](const QString& name) -> const db::FieldDef* {
        const int i = ds.fieldIndex(name);
        return i >= 0 ? &ds.fields()[i] : nullptr;
    };
    QString x, y;
    if (columns.contains(QStringLiteral("NAZIV")))
        x = QStringLiteral("NAZIV");
    for (const QString& c : columns) {
        const db::FieldDef* f = fieldOf(c);
        if (x.isEmpty() && f && f->kind != db::FieldKind::Number)
            x = c;
        if (y.isEmpty() && f && f->kind == db::FieldKind::Number && f->displayFormat.contains(QStringLiteral(".00")))
            y = c;
    }
    if (x.isEmpty())
        x = columns.value(0);
    if (y.isEmpty() || y == x)
        y = columns.value(columns.indexOf(x) == 1 ? 0 : 1);
    return {x, y};
}
} // namespace

void registerGridDialogs()
{
    DataGrid::setCommandHandler(gbSort, [](DataGrid& grid) {
        TfSort::instance()->Open(
            grid.dataset(), &grid.SortInfo(),
            [](DataGrid& g, const TSortInfoItem* item) { g.selectSortItem(item); }, &grid);
    });
    DataGrid::setCommandHandler(gbLocate, [](DataGrid& grid) { TfLocate::instance()->Open(grid.dataset()); });
    DataGrid::setCommandHandler(gbView, [](DataGrid& grid) { chooseGridColumns(grid); });
    DataGrid::setCommandHandler(gbGraph, [](DataGrid& grid) {
        const QStringList columns = grid.columnFieldNames();
        if (columns.size() < 2)
            return;
        ChartDialog window(grid.window());
        window.setDataset(grid.dataset());
        const auto [x, y] = chartAxes(*grid.dataset(), columns);
        window.Open(x, y);
    });
}

} // namespace rek2::toolkit
