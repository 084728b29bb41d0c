/*
 * Runs the single sort dialog, which lists the named orders of a TSortInfo and applies one as soon
 * as it is clicked. fill stores the dataset, sort info, callback and grid, then fills the list
 * from the sort info and keeps m_values parallel to the rows as SortInfoItem:n tags. Open shows
 * the dialog modally and forgets the grid afterwards. applyChosenOrder maps a clicked row back
 * through its tag to the sort item and passes that item with the grid to the callback. instance
 * creates the dialog once, and a post routine deletes it at shutdown.
 */
#include "toolkit/grid/TfSort.h"

#include "toolkit/grid/GridDialogs.h"

#include "db/Dataset.h"
#include "toolkit/grid/DataGrid.h"
#include "toolkit/grid/core/SortInfo.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace rek2::toolkit {

namespace {
// Prefix of every tag in m_values. applyChosenOrder ignores any entry that lacks it.
const QString kItemPrefix = QStringLiteral("SortInfoItem:");
TfSort* g_sort = nullptr;
void destroySort()
{
    delete g_sort;
    g_sort = nullptr;
}
} // namespace

TfSort* TfSort::instance()
{
    if (!g_sort) {
        g_sort = new TfSort;
        qAddPostRoutine(destroySort);
    }
    return g_sort;
}

TfSort::TfSort(QWidget* parent)
    : TDialog(parent)
{
    setObjectName(QStringLiteral("TfSort"));
    setWindowTitle(QStringLiteral("Razvrščanje"));
    auto* v = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("Razvrsti po:"), this);
    caption->setObjectName(QStringLiteral("lCaption"));
    v->addWidget(caption);
    lbInx = new QListWidget(this);
    lbInx->setObjectName(QStringLiteral("lbInx"));
    lbInx->setSelectionMode(QAbstractItemView::SingleSelection);
    lbInx->setMinimumSize(260, 160);
    v->addWidget(lbInx, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("V redu"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    buttons->addWidget(btnOK);
    v->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    // A click applies the order at once, so OK only closes the dialog. Nothing here undoes an
    // order that has already been applied.
    connect(lbInx, &QListWidget::itemClicked, this, &TfSort::applyChosenOrder);
    resetOrderList();
}

void TfSort::resetOrderList()
{
    m_values.clear();
}

void TfSort::dropOrderList()
{
    m_values.clear();
}

void TfSort::fill(db::Dataset* dataset, TSortInfo* sortInfo, Callback callback, DataGrid* grid)
{
    m_dataset = dataset;
    m_sortInfo = sortInfo;
    m_callback = std::move(callback);
    m_grid = grid;
    lbInx->clear();
    m_values.clear();
    // The query datasets have no index definitions: the list holds the named orders only.
    if (!sortInfo || !m_callback)
        return;
    // The grid's current order is preselected: current 2 selects the third row, and -1 selects
    // nothing.
    const int current = grid ? grid->currentSortIndex() : -1;
    for (int i = 0; i < sortInfo->count(); ++i) {
        lbInx->addItem((*sortInfo)[i].displayText());
        m_values << kItemPrefix + QString::number(i);
        if (i == current)
            lbInx->setCurrentRow(i);
    }
}

bool TfSort::Open(db::Dataset* dataset, TSortInfo* sortInfo, Callback callback, DataGrid* grid)
{
    fill(dataset, sortInfo, std::move(callback), grid);
    const bool ok = exec() == QDialog::Accepted;
    // Cleared so that a later click cannot reach the grid of an earlier Open. applyChosenOrder
    // returns when the grid is null.
    m_grid = nullptr;
    return ok;
}

void TfSort::applyChosenOrder(QListWidgetItem* item)
{
    const int row = lbInx->row(item);
    if (row < 0 || row >= m_values.size() || !m_sortInfo || !m_callback || !m_grid)
        return;
    const QString& value = m_values[row];
    if (!value.startsWith(kItemPrefix))
        return;
    bool ok = false;
    // The tag is parsed back to an index and checked against the current count. SortInfoItem:3
    // gives n 3, which is accepted only while the sort info has at least 4 items.
    const int n = value.mid(kItemPrefix.size()).toInt(&ok);
    if (!ok || n < 0 || n >= m_sortInfo->count())
        return;
    GridWaitCursor wait;
    m_callback(*m_grid, &(*m_sortInfo)[n]);
}

} // namespace rek2::toolkit
