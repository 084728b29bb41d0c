#pragma once
#include "tab/HistoryTab.h"

#include <QWidget>
#include <functional>

class QDateEdit;
class QPushButton;
class QStyleOptionViewItem;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace rek2 {

class RekContext;

namespace toolkit {
class DatasetGrid;
}

// The history tab "Pregled": the generated returns of a date range as a tree and a grid,
// the history analytic records of the return clicked, the EDP number of a filed return and
// the copy of a return into the working tables (cancellation, correction, take-back). The
// handlers translate between the widgets and HistoryTab; failures end in the standard
// error box.
class HistoryPage : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPage(RekContext& ctx, QWidget* parent = nullptr);
    ~HistoryPage() override;

    HistoryTab& history() { return m_history; }
    // What the last copy of this tab wrote (outcome Refused before any).
    const CopyResult& lastCopy() const { return m_lastCopy; }

    QDateEdit* fromDate = nullptr;
    QDateEdit* toDate = nullptr;
    QToolButton* showButton = nullptr;
    QPushButton* checkButton = nullptr;
    QTreeWidget* returnTree = nullptr;
    toolkit::DatasetGrid* returnGrid = nullptr;
    toolkit::DatasetGrid* lineGrid = nullptr;

signals:
    // A copy wrote a working return: the collection tab is to show it (its period is the
    // context's datumOd..datumDo, its lists are open on it).
    void returnCopied(const rek2::CopyResult& result);
    // What an action of the tab did, for the window's status line.
    void told(const QString& text);

public slots:
    void showChosenRange();
    // "Kontrola" of the tab's range, in CheckResultsDialog.
    void checkRange();
    void showNodeLines();
    void showReturnLines();
    void openReturn();
    void openReturnLine();
    // The toolkit's zoom of either grid and the tree's double click do nothing here.
    void ignoreReturnZoom() {}
    void ignoreLineZoom() {}
    void ignoreNodeDoubleClick() {}

public:
    // "Kopiraj" for the summary list's current row: true a cancellation, false a correction
    // or a take-back. Throws on failure; a refusal is shown as a warning.
    void copyReturn(bool storno);
    // Moves the summary list to the latest correction of its current row; returns the row.
    int goToLatestCorrection();
    // Whether a later return of the list corrects the return of `row`.
    bool isCorrected(int row) const;
    // A cell of the summary grid: corrected returns in the normal style, the others bold.
    void drawReturnCell(QStyleOptionViewItem& option, int row) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildUi();
    void runAction(const std::function<void()>& action);
    void show();
    // The summary grid's current and selected row, where the list stands.
    void selectListRow(int row);
    void addNodes(QTreeWidgetItem* parent, const QList<HistoryNode>& nodes);
    int showDetails(db::Dataset& dataset, bool edpOnly, bool cancellationAllowed);

    RekContext& m_ctx;
    HistoryTab m_history;
    CopyResult m_lastCopy;
    bool m_shownOnce = false;
};

} // namespace rek2
