#include "toolkit/grid/DatasetGrid.h"

#include "db/Dataset.h"
#include "toolkit/grid/GridSettings.h"
#include "toolkit/grid/core/DatasetModel.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace rek2::toolkit {

DatasetGrid::DatasetGrid(QWidget* parent)
    : QTableView(parent)
    , m_model(new DatasetModel(this))
{
    setFont(gridFont());
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWordWrap(false);
    setShowGrid(true);
    setCornerButtonEnabled(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    // Fixed row heights: a grid of 100,000 rows never measures its rows.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->hide();

    connect(m_model, &DatasetModel::datasetCurrentChanged, this, &DatasetGrid::followDataset);
    connect(m_model, &QAbstractItemModel::modelReset, this, &DatasetGrid::applyColumnWidths);
}

DatasetGrid::~DatasetGrid() = default;

void DatasetGrid::setTitleRow(QHeaderView* header)
{
    setHorizontalHeader(header);
    disconnect(m_model, &QAbstractItemModel::modelReset, this, &DatasetGrid::applyColumnWidths);
    connect(m_model, &QAbstractItemModel::modelReset, this, &DatasetGrid::applyColumnWidths);
}

QFont DatasetGrid::gridFont()
{
    return GridSettings::instance().font();
}

void DatasetGrid::setDataset(db::Dataset* dataset)
{
    m_dataset = dataset;
    m_model->setDataset(dataset);
}

void DatasetGrid::setAttached(bool attached)
{
    m_model->setDataset(attached ? m_dataset.data() : nullptr);
}

bool DatasetGrid::isAttached() const
{
    return m_model->dataset() != nullptr && m_model->dataset() == m_dataset;
}

QList<int> DatasetGrid::selectedDatasetRows() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void DatasetGrid::followDataset(int row)
{
    if (m_following || !selectionModel())
        return;
    m_following = true;
    const QModelIndex idx = row >= 0 ? m_model->index(row, qMax(0, currentIndex().column())) : QModelIndex();
    // The record the dataset moved to (a locate, a refresh, a collection) is the one the
    // clerk sees highlighted; a selection of several rows the clerk made stays as long as
    // the dataset's record is one of them.
    const bool inSelection = idx.isValid() && selectionModel()->isRowSelected(row, QModelIndex())
        && selectionModel()->selectedRows().size() > 1;
    if (idx.isValid() && !inSelection)
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
    if (idx.isValid())
        scrollTo(idx);
    m_following = false;
}

void DatasetGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    db::Dataset* ds = m_model->dataset();
    if (m_following || !ds || !current.isValid() || current.row() == previous.row())
        return;
    if (ds->recNo() == current.row())
        return;
    m_following = true;
    ds->setRecNo(current.row());
    m_following = false;
}

void DatasetGrid::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    // Another window taking over (a message box, a menu) is not leaving the grid.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        emit exited();
}

int DatasetGrid::columnPixels(int chars) const
{
    const int charWidth = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const int pad = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 6;
    return chars * charWidth + pad;
}

int DatasetGrid::columnChars(int pixels) const
{
    const int charWidth = std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0')));
    const int pad = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 6;
    // Rounded up: a column kept in characters is never narrower than it was shown.
    return std::max(1, int(std::ceil(double(pixels - pad) / charWidth)));
}

namespace {
// Rows measured for a column's width: a screenful and more, never the whole of a long list.
constexpr int kMeasuredRows = 200;
// Values longer than this are cut in the grid (the field's display width is no minimum).
constexpr int kLongestShownChars = 40;
} // namespace

int DatasetGrid::titlePixels(int column) const
{
    const QString title = m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader());
    return horizontalHeader()->fontMetrics().horizontalAdvance(title) + 2 * margin + 4;
}

int DatasetGrid::fittedWidth(int column) const
{
    const QFontMetrics fm = fontMetrics();
    // The item's text margins on both sides and the grid line.
    const int pad = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 4;
    int widest = 0;
    const int rows = std::min(m_model->rowCount(), kMeasuredRows);
    for (int r = 0; r < rows; ++r)
        widest = std::max(widest, fm.horizontalAdvance(m_model->data(m_model->index(r, column), Qt::DisplayRole).toString()));
    return std::max(titlePixels(column), std::min(widest + pad, columnPixels(kLongestShownChars)));
}

void DatasetGrid::applyColumnWidths()
{
    for (int c = 0; c < m_model->columnCount(); ++c)
        setColumnWidth(c, fittedWidth(c));
}

} // namespace rek2::toolkit
