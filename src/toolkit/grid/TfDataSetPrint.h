#pragma once
#include "toolkit/grid/core/Export.h"
#include "toolkit/grid/core/Listing.h"

#include <QDialog>
#include <QPointer>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace rek2::db {
class Dataset;
class Session;
}

namespace rek2::toolkit {

class DataGrid;

// The dataset print window: the records of any enhanced grid as a sorted listing with a
// total line, or a grouped listing with subtotals per group level and a grand total, both
// shown in enhanced grids of their own (so they print, copy and chart like any other).
// It works on a private copy of the grid's visible fields (Listing). The same window
// exports a dataset to a file (Export).
//
// Fields shown through a display handler are named in the dataset's property
// "displayTextFields" (a QStringList); they are copied and exported as their shown text.
class TfDataSetPrint : public QDialog {
    Q_OBJECT
public:
    // The one window of the process, created on first use and kept.
    static TfDataSetPrint* instance();
    // Registers the grids' "Tiskanje po skupinah" and "Izvoz" commands with this window.
    static void registerCommands();

    // Prepares the window for a dataset: the local table of "N" and the visible fields.
    void Load(db::Dataset& dataset);
    void FillLists();
    // Asks for a file and exports the dataset into it; answers whether a file was written.
    // The dialog offers a .csv file named by `title` in the user's documents folder; only
    // `columns` (the grid's shown columns, all visible fields when empty) go into it, and
    // the clerk is told where the file is.
    bool Export(db::Dataset& dataset, const QStringList& columns = {}, const QString& title = {});
    // The export to a given file and format (the save dialog's choice).
    bool Export(db::Dataset& dataset, const QString& fileName, ExportFormat format, const QStringList& columns = {});

    // The file the last export wrote.
    const QString& lastExportFile() const { return m_lastExportFile; }
    QPlainTextEdit* title() const { return m_title; }
    Listing& listing() { return m_listing; }
    DataGrid* sortGrid() const { return m_sortGrid; }
    DataGrid* groupGrid() const { return m_groupGrid; }
    QListWidget* groupList() const { return m_lbGroup; }
    QListWidget* sumList() const { return m_lbSum; }
    QTableWidget* settingsGrid() const { return m_dbgTemp; }
    // The page shown: 0 "Nastavitve", 1 "Sortiranje", 2 "Grupiranje".
    int currentPage() const;
    // The last listing shown in the result grids.
    const std::optional<ListingResult>& sortResult() const { return m_sortResult; }
    const std::optional<ListingResult>& groupResult() const { return m_groupResult; }

    static QStringList displayTextFieldsOf(const db::Dataset& dataset);

public slots:
    void splitGroupsAtColumn(int column);
    void dbgTempColumnMoved(int from, int to);
    void toggleGroupEntry(int row);
    void toggleSumEntry(int row);
    void showSumOperators();
    void runSortedListing();
    void runGroupedListing();
    void takeTitle();
    void showSettings();

protected:
    void hideEvent(QHideEvent* event) override;
    void releaseResults();

private:
    QString m_lastExportFile;
    explicit TfDataSetPrint(QWidget* parent = nullptr);
    ~TfDataSetPrint() override;
    void fillSettingsGrid();
    void fillListWidgets();
    // Runs a listing with the copy's progress window; nothing when the copy was cancelled.
    std::optional<ListingResult> runListing(bool grouped);
    void showResult(const ListingResult& result, bool grouped);
    db::Session& resultSession();

    Listing m_listing;
    QPointer<db::Dataset> m_source;
    std::unique_ptr<db::Session> m_session;
    QPointer<db::Dataset> m_sortData;
    QPointer<db::Dataset> m_groupData;
    std::optional<ListingResult> m_sortResult;
    std::optional<ListingResult> m_groupResult;
    bool m_moving = false;

    QPlainTextEdit* m_title;
    QStackedWidget* m_pages;
    QTableWidget* m_dbgTemp;
    QListWidget* m_lbGroup;
    QListWidget* m_lbSum;
    QLineEdit* m_edMarker;
    QCheckBox* m_cbShowSumOp;
    QPushButton* m_btnSort;
    QPushButton* m_btnGroup;
    DataGrid* m_sortGrid;
    DataGrid* m_groupGrid;
};

} // namespace rek2::toolkit
