#pragma once
#include "toolkit/translate/TranslatableForms.h"

#include <QPointer>
#include <QStringList>
#include <functional>

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace rek2::db {
class Dataset;
}

namespace rek2::toolkit {

class DataGrid;
class TSortInfo;
class TSortInfoItem;

// The sort dialog ("Sort"): the grid's named sort orders; a click on one applies it at once
// through the callback (the grid then raises OnCustomSort). One instance per program.
class TfSort : public TDialog {
    Q_OBJECT
public:
    using Callback = std::function<void(DataGrid& grid, const TSortInfoItem* item)>;

    static TfSort* instance();

    // Fills the list and shows the dialog modally; true for OK.
    bool Open(db::Dataset* dataset, TSortInfo* sortInfo, Callback callback, DataGrid* grid);
    // The filling of Open, without showing the dialog.
    void fill(db::Dataset* dataset, TSortInfo* sortInfo, Callback callback, DataGrid* grid);

    // The values parallel to the list's entries ("SortInfoItem:n").
    const QStringList& values() const { return m_values; }

    void applyChosenOrder(QListWidgetItem* item);

    QListWidget* lbInx;
    QPushButton* btnOK;

private:
    explicit TfSort(QWidget* parent = nullptr);
    void resetOrderList();
    void dropOrderList();

    QPointer<db::Dataset> m_dataset;
    TSortInfo* m_sortInfo = nullptr;
    Callback m_callback;
    QPointer<DataGrid> m_grid;
    QStringList m_values;
};

} // namespace rek2::toolkit
