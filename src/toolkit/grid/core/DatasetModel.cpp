/*
 * Presents a dataset as a flat Qt table model without caching any values. data reads the display
 * text and values from the dataset on each call. The model keeps only the map from columns to
 * fields and the row count it last announced to the views. The dataset's signals drive the model:
 * reset signals become one begin/end reset pair, guarded by m_resetting, and row signals become
 * row inserts, removals and data changes. Current-row signals are passed on as
 * datasetCurrentChanged. setDataset and setColumnLayout both rebuild the shape through readShape
 * inside a model reset.
 */
#include "toolkit/grid/core/DatasetModel.h"

#include "db/Dataset.h"

namespace rek2::toolkit {

namespace {
// Only stored values of these integer and double types count as numbers for alignment. Any other
// type, including a string of digits, aligns left.
bool numericValue(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}
} // namespace

DatasetModel::DatasetModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

DatasetModel::~DatasetModel()
{
    for (const auto& c : m_connections)
        disconnect(c);
}

void DatasetModel::setDataset(db::Dataset* dataset)
{
    // Setting the same dataset again does nothing: there is no reset and no current-row signal.
    if (dataset == m_dataset)
        return;
    if (!m_resetting) // otherwise the dataset's own reset has begun it
        beginResetModel();
    // The old dataset's connections are dropped before the new one is connected, so the old
    // dataset's signals no longer reach this model.
    for (const auto& c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_dataset = dataset;
    connectDataset();
    readShape();
    // m_resetting is cleared here as well, in case a reset begun by the old dataset had not ended.
    m_resetting = false;
    endResetModel();
    // After every reset the views learn the current row, or -1 when no dataset is set.
    emit datasetCurrentChanged(m_dataset ? m_dataset->recNo() : -1);
}

void DatasetModel::setColumnLayout(const QStringList& fieldNames)
{
    // An unchanged layout skips the reset. The layout is kept even without a dataset, and the next
    // readShape uses it.
    if (fieldNames == m_layout)
        return;
    beginResetModel();
    m_layout = fieldNames;
    readShape();
    endResetModel();
    emit datasetCurrentChanged(m_dataset ? m_dataset->recNo() : -1);
}

void DatasetModel::connectDataset()
{
    if (!m_dataset)
        return;
    db::Dataset* d = m_dataset;
    m_connections << connect(d, &db::Dataset::modelAboutToReset, this, &DatasetModel::onAboutToReset)
                  << connect(d, &db::Dataset::modelReset, this, &DatasetModel::onReset)
                  << connect(d, &db::Dataset::rowInserted, this, &DatasetModel::onRowInserted)
                  << connect(d, &db::Dataset::rowRemoved, this, &DatasetModel::onRowRemoved)
                  << connect(d, &db::Dataset::rowChanged, this, &DatasetModel::onRowChanged)
                  << connect(d, &db::Dataset::currentChanged, this, &DatasetModel::onCurrentChanged)
                  << connect(d, &QObject::destroyed, this, [this] {
                         // The pointer is already cleared; forget the rows the views know of.
                         if (!m_resetting)
                             beginResetModel();
                         m_columns.clear();
                         m_rows = 0;
                         m_resetting = false;
                         endResetModel();
                     });
}

void DatasetModel::readShape()
{
    m_columns.clear();
    m_rows = 0;
    // A missing or inactive dataset shows no columns and no rows.
    if (!m_dataset || !m_dataset->active())
        return;
    if (!m_layout.isEmpty()) {
        for (const QString& name : m_layout) {
            const int f = m_dataset->fieldIndex(name);
            // Names the dataset lacks are skipped, and a field named twice keeps only its first
            // column.
            if (f >= 0 && !m_columns.contains(f))
                m_columns << f;
        }
    } else {
        const auto& fields = m_dataset->fields();
        for (int f = 0; f < fields.size(); ++f) {
            if (fields[f].visible)
                m_columns << f;
        }
    }
    // m_rows is the count the views were told of. The row handlers compare against it and change
    // it only between begin and end calls.
    m_rows = m_dataset->recordCount();
}

void DatasetModel::onAboutToReset()
{
    // An about-to-reset signal that comes while a reset is open is ignored, so begin and end stay
    // paired.
    if (m_resetting)
        return;
    m_resetting = true;
    beginResetModel();
}

void DatasetModel::onReset()
{
    // A dataset that was frozen announces only the end of its reset.
    if (!m_resetting)
        beginResetModel();
    readShape();
    m_resetting = false;
    endResetModel();
}

void DatasetModel::onRowInserted(int row)
{
    if (m_resetting || !m_dataset)
        return;
    // The row is clamped to 0..m_rows, so an out-of-range index still inserts at a place the views
    // accept: 7 with 5 rows inserts at 5.
    row = qBound(0, row, m_rows);
    beginInsertRows({}, row, row);
    // The count is read again from the dataset rather than incremented.
    m_rows = m_dataset->recordCount();
    endInsertRows();
}

void DatasetModel::onRowRemoved(int row)
{
    // Rows the views were never told of are not removed. During a reset nothing is removed here,
    // since onReset reads the shape again.
    if (m_resetting || !m_dataset || row < 0 || row >= m_rows)
        return;
    beginRemoveRows({}, row, row);
    m_rows = m_dataset->recordCount();
    endRemoveRows();
}

void DatasetModel::onRowChanged(int row)
{
    // One dataChanged covers every column of the row. A model with no columns has no valid index
    // to send.
    if (m_resetting || row < 0 || row >= m_rows || m_columns.isEmpty())
        return;
    emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

void DatasetModel::onCurrentChanged(int row)
{
    // A current row at or past the announced count is sent as -1, since the views do not have that
    // row yet.
    emit datasetCurrentChanged(row < m_rows ? row : -1);
}

int DatasetModel::fieldIndex(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns[column] : -1;
}

int DatasetModel::columnOfField(const QString& name) const
{
    if (!m_dataset)
        return -1;
    // A missing name gives field index -1, which readShape never puts in m_columns, so the answer
    // is -1.
    return int(m_columns.indexOf(m_dataset->fieldIndex(name)));
}

bool DatasetModel::isNumeric(int column) const
{
    const int f = fieldIndex(column);
    return f >= 0 && m_dataset && m_dataset->fields().at(f).kind == db::FieldKind::Number;
}

int DatasetModel::displayChars(int column) const
{
    const int f = fieldIndex(column);
    if (f < 0 || !m_dataset)
        return 0;
    return displayChars(m_dataset->fields().at(f));
}

int DatasetModel::displayChars(const db::FieldDef& d)
{
    // A set display width wins. Otherwise the width is the wider of the label and a body width: a
    // text field's size capped at 30, 14 for a field with a display format, 10 else. A text field
    // of size 50 labelled "Name" gets 30; an unformatted number with a 12-letter label gets 12.
    if (d.displayWidth > 0)
        return d.displayWidth;
    const int label = int((d.label.isEmpty() ? d.name : d.label).size());
    int body = 10;
    if (d.kind == db::FieldKind::Text && d.size > 0)
        body = qMin(d.size, 30);
    else if (!d.displayFormat.isEmpty())
        body = 14;
    return qMax(label, body);
}

int DatasetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DatasetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const
{
    if (!m_dataset || !index.isValid() || index.row() >= m_rows)
        return {};
    const int f = fieldIndex(index.column());
    if (f < 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_dataset->displayText(index.row(), f);
    case Qt::TextAlignmentRole: {
        // Number fields align right. Fields of kind Other align right only when this row's stored
        // value is numeric, so such a column can mix alignments.
        const bool right = m_dataset->fields().at(f).kind == db::FieldKind::Number
            || (m_dataset->fields().at(f).kind == db::FieldKind::Other
                && numericValue(m_dataset->valueAt(index.row(), f)));
        return QVariant::fromValue(Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft));
    }
    default:
        return {};
    }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        // Row headers count from 1.
        if (role == Qt::DisplayRole)
            return section + 1;
        return {};
    }
    const int f = fieldIndex(section);
    if (f < 0 || !m_dataset)
        return {};
    const db::FieldDef& d = m_dataset->fields().at(f);
    if (role == Qt::DisplayRole)
        return d.label.isEmpty() ? d.name : d.label;
    // The tooltip shows the field name, which the caption does not show when a label is set.
    if (role == Qt::ToolTipRole)
        return d.name;
    return {};
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace rek2::toolkit
