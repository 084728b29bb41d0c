#pragma once
#include "db/Dataset.h"

#include <QList>
#include <QPointer>
#include <QTableView>

namespace rek2::toolkit {

class DatasetModel;

// A grid over a query dataset: whole rows selected, several at once, a horizontal
// scroll bar, and a current row that follows the dataset's current row and moves it.
// The grid can be detached from its data source while an action rewrites the tables
// underneath; detached it shows nothing and leaves the dataset alone.
class DatasetGrid : public QTableView {
    Q_OBJECT
public:
    explicit DatasetGrid(QWidget* parent = nullptr);
    ~DatasetGrid() override;

    // The data source; the grid is attached to it.
    virtual void setDataset(db::Dataset* dataset);
    db::Dataset* dataset() const { return m_dataset; }
    void setAttached(bool attached);
    bool isAttached() const;
    DatasetModel* datasetModel() const { return m_model; }

    // The dataset rows (visible-row numbers) selected in the grid, ascending.
    QList<int> selectedDatasetRows() const;

    // The grid font of the user's settings ("Arial CE", bold, 8 points by default; a
    // family that exists here where that font is missing).
    static QFont gridFont();

signals:
    // The grid lost the focus to another control of its window.
    void exited();

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Gives every column its fitted width (after every reset of the model).
    virtual void applyColumnWidths();
    // The width a column takes by itself: its title whole, and the widest value of the
    // first 200 rows, values beyond 40 characters cut.
    int fittedWidth(int column) const;
    // Pixels the title of a column needs in the title row.
    virtual int titlePixels(int column) const;
    // Puts in a title row of its own: the widths are set after the new row has reset its
    // sections on a reset of the model, not before (when they would be lost).
    void setTitleRow(QHeaderView* header);
    // Pixels of a column of the given characters in the grid's font.
    int columnPixels(int chars) const;
    // Characters of a column of the given pixel width in the grid's font.
    int columnChars(int pixels) const;

private:
    void followDataset(int row);

    DatasetModel* m_model;
    QPointer<db::Dataset> m_dataset;
    bool m_following = false;
};

} // namespace rek2::toolkit
