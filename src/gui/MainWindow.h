#pragma once
#include "gui/GuiMessages.h"
#include "context/RekContext.h"
#include "db/Session.h"
#include "filing/XmlGeneration.h"
#include "tab/CollectionTab.h"
#include "check/ReturnCheck.h"
#include "edit/DetailsLayout.h"

#include <QStringList>
#include <QWidget>
#include <functional>

class QCheckBox;
class QDialog;
class QDateEdit;
class QLabel;
class QListWidget;
class QProgressBar;
class QStatusBar;
class QPushButton;
class QTabWidget;
class QToolButton;
class QStyleOptionViewItem;

namespace rek2 {

namespace toolkit {
class DataGrid;
}
class ImportXlsAction;
class ParametersPage;

// The main window: four tabs over one RekContext. The handlers only translate between
// the widgets and the context and call the actions; every failure of an action ends in
// the standard error box and the window carries on.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // `arguments`: the application's arguments (program, database, user, password).
    explicit MainWindow(const QStringList& arguments, QWidget* parent = nullptr);
    ~MainWindow() override;

    RekContext& context() { return m_ctx; }
    CollectionTab& collectionTab() { return m_tab; }
    // The summary records the last "XML" click chose.
    const ReturnSelection& lastXmlSelection() const { return m_lastXmlSelection; }
    // logOnAndStart has run and the session is connected.
    bool isReady() const { return m_ready; }

public slots:
    void logOnAndStart();
    void openPage(int index);
    void takePeriodStart();
    void takePeriodEnd();
    void collectPayouts();
    void showPeriod();
    void deleteSummaryRecord();
    void showSummaryLines();
    // A new current row of the summary list, outside an action: its lines.
    void followSummaryRow();
    void enableSummaryDeletion();
    void disableSummaryDeletion();
    void writeXmlFiles();
    // "Kontrola": the check of the period's returns, files and days, in CheckResultsDialog.
    void checkPeriod();
    void reloadUnsentFiles();
    void reloadSentFiles();
    void showConnectionNotice();
    void reloadFileLists();
    void editSummaryRecord();
    void editAnalyticLine();
    void addAnalyticLine();
    void deleteAnalyticLine();
    void rereadAnalyticLines();
    void importFromSpreadsheet();
    // "O programu" (F1): version, database, folders.
    void showAbout();
    // Both grids take the toolkit's zoom themselves and do nothing in it.
    void ignoreSummaryZoom() {}
    void ignoreAnalyticZoom() {}

public:
    // Says on the status line what an action did.
    void tell(const QString& text);
    // Cell drawing of both grids: without the focus a selected cell looks like any other.
    static void drawSummaryCell(const QWidget* grid, QStyleOptionViewItem& option);
    static void drawAnalyticCell(const QWidget* grid, QStyleOptionViewItem& option);
    // The details dialog the grids open; tests reach it while it is shown.
    MessageService& messages() { return m_messages; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void prepareWindow();
    void saveWindowState();
    void buildUi();
    QWidget* buildCollectionPage();
    QWidget* buildReportsPage();
    // Runs one user action: errors go to the error box, the status panel never stays up.
    void runAction(const std::function<void()>& action);
    void setActivePage(int index);
    void refreshUnsentList();
    void refreshSentList();
    // The sent files first, then the unsent ones.
    void refreshFileLists();
    void setPickerDates(const QDate& od, const QDate& doDate);
    // Says so and answers true when "Datum od" lies after "Datum do".
    bool periodReversed();
    // The period in words: "dne 15.03.2024" or "od 01.03.2024 do 15.03.2024".
    QString periodText() const;
    void takeScreenshot(const QString& path);
    // Shows what a finding of "Kontrola" names: its return in the summary list and, for a
    // line, the line in the details dialog; a return alone closes the findings to show it.
    void openFinding(QDialog& findings, const check::Finding& finding);
    // The period the summary list shows (after "?", "Prenos iz DOG" or a copy), which
    // "Kontrola" checks; invalid before the list shows one.
    void rememberShownPeriod();
    // The details dialog on a dataset, modally; returns its result.
    int showDetails(db::Dataset& dataset, const edit::DetailsArgs& args);

    QStringList m_arguments;
    db::Session m_session;
    GuiMessages m_messages;
    RekContext m_ctx;
    CollectionTab m_tab;
    ReturnSelection m_lastXmlSelection;
    bool m_formShowQueued = false;
    bool m_ready = false;
    bool m_settingDates = false;
    int m_actionDepth = 0; // runAction calls under way
    QDate m_shownFrom, m_shownTo;

    QTabWidget* pages = nullptr;
    QWidget* collectionPage = nullptr;
    QWidget* reportsPage = nullptr;
    QWidget* historyPage = nullptr;
    QWidget* parametersPage = nullptr;
    QLabel* statusPanel = nullptr;
    // The status line at the window's foot: what the last action did.
    QStatusBar* statusLine = nullptr;

    QDateEdit* fromDate = nullptr;
    QDateEdit* toDate = nullptr;
    QToolButton* showPeriodButton = nullptr;
    QToolButton* collectButton = nullptr;
    QToolButton* deleteSummaryButton = nullptr;
    QPushButton* xmlButton = nullptr;
    QPushButton* checkButton = nullptr;
    QCheckBox* xmlForAllBox = nullptr;
    toolkit::DataGrid* summaryGrid = nullptr;
    toolkit::DataGrid* analyticGrid = nullptr;
    QToolButton* addLineButton = nullptr;
    QToolButton* deleteLineButton = nullptr;
    QToolButton* rereadLinesButton = nullptr;
    QPushButton* importButton = nullptr;
    QProgressBar* importProgress = nullptr;
    ImportXlsAction* m_importXls = nullptr;
    ParametersPage* m_params = nullptr;

    QPushButton* refreshUnsentButton = nullptr;
    QPushButton* sendButton = nullptr;
    QPushButton* refreshSentButton = nullptr;
    QListWidget* unsentList = nullptr;
    QListWidget* sentList = nullptr;
};

} // namespace rek2
