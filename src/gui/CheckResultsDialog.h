#pragma once
#include "check/ReturnCheck.h"

#include <QDialog>
#include <memory>

class QLabel;
class QPushButton;
class QTabWidget;

namespace rek2 {

namespace db {
class Dataset;
class Session;
} // namespace db
namespace toolkit {
class DataGrid;
}

// "Kontrola": the findings of the check before filing in one grid ("Ugotovitve"), errors first,
// the current one's text whole under the grid, and the status of the payout days in another
// ("Stanje"), each printable as a report through the print engine. The rows live in a private
// in-memory table, so the grids sort, locate, copy and print them like any list. A double
// click on a finding raises findingOpened: the window shows what it names.
class CheckResultsDialog : public QDialog {
    Q_OBJECT
public:
    CheckResultsDialog(const check::CheckResult& result, const QString& title, QWidget* parent = nullptr);
    ~CheckResultsDialog() override;

    toolkit::DataGrid* findingsGrid = nullptr;
    toolkit::DataGrid* daysGrid = nullptr;
    QTabWidget* pages = nullptr;
    QLabel* summaryLabel = nullptr;
    QPushButton* printButton = nullptr;
    QPushButton* closeButton = nullptr;
    // The current finding's message and values, whole and word-wrapped.
    QLabel* findingText = nullptr;

    // The findings in the order the grid shows them first: errors, then warnings.
    const QList<check::Finding>& shownFindings() const { return m_shown; }

    db::Dataset& findings() { return *m_findings; }
    db::Dataset& days() { return *m_days; }

signals:
    // The clerk asked to see what a finding names (its return, its record).
    void findingOpened(const rek2::check::Finding& finding);

public slots:
    // The list of the tab shown, as a report (preview, then the printer).
    void printShownList();

private:
    void showCurrentFinding();
    void openCurrentFinding();

    QList<check::Finding> m_shown;
    QString m_title;
    std::unique_ptr<db::Session> m_session;
    std::unique_ptr<db::Dataset> m_findings;
    std::unique_ptr<db::Dataset> m_days;
};

} // namespace rek2
