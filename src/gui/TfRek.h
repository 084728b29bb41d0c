#pragma once
#include "gui/GuiMessages.h"
#include "context/RekContext.h"
#include "db/Session.h"
#include "filing/XmlGeneration.h"
#include "tab/CollectionTab.h"
#include "edit/DetailsLayout.h"

#include <QStringList>
#include <QWidget>
#include <functional>

class QCheckBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;
class QStyleOptionViewItem;

namespace rek2 {

namespace toolkit {
class TFwwDBGrid;
}
class ImportXlsAction;
class TabParametri;

// The main window: four tabs over one RekContext. The handlers only translate between
// the widgets and the context and call the actions; every failure of an action ends in
// the standard error box and the window carries on.
class TfRek : public QWidget {
    Q_OBJECT
public:
    // `arguments`: the application's arguments (program, database, user, password).
    explicit TfRek(const QStringList& arguments, QWidget* parent = nullptr);
    ~TfRek() override;

    RekContext& context() { return m_ctx; }
    CollectionTab& collectionTab() { return m_tab; }
    // The summary records the last "XML" click chose.
    const ReturnSelection& lastXmlSelection() const { return m_lastXmlSelection; }
    // FormShow has run and the session is connected.
    bool isReady() const { return m_ready; }

public slots:
    void FormShow();
    void PageControl1Change(int index);
    void dtpDatumOdChange();
    void dtpDatumDoChange();
    void bNaborClick();
    void SpeedButton2Click();
    void SpeedButton6Click();
    void dbgZbirniCellClick();
    void dbgZbirniExit();
    void bXMLClick();
    // "Kontrola": the check of the period's returns, files and days, in TfKontrola.
    void bKontrolaClick();
    void bRefreshNeposlanaClick();
    void bRefreshPoslanaClick();
    void bSendClick();
    void tsPorocilaContextPopup();
    void dbgZbirniDblClick();
    void dbgNaborDblClick();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void bImportClick();
    // "O programu" (F1): version, database, folders.
    void aboutClick();
    // Both grids take the toolkit's zoom themselves and do nothing in it.
    void dbgZbirniZoom() {}
    void dbgNaborZoom() {}

public:
    // Cell drawing of both grids: without the focus a selected cell looks like any other.
    static void dbgZbirniDrawColumnCell(const QWidget* grid, QStyleOptionViewItem& option);
    static void dbgNaborDrawColumnCell(const QWidget* grid, QStyleOptionViewItem& option);
    // The details dialog the grids open; tests reach it while it is shown.
    MessageService& messages() { return m_messages; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    void buildUi();
    QWidget* buildNabor();
    QWidget* buildPorocila();
    // Runs one user action: errors go to the error box, the status panel never stays up.
    void runAction(const std::function<void()>& action);
    void setActivePage(int index);
    void refreshNeposlana();
    void refreshPoslana();
    // The sent files first, then the unsent ones.
    void refreshFileLists();
    void setPickerDates(const QDate& od, const QDate& doDate);
    // Says so and answers true when "Datum od" lies after "Datum do".
    bool periodReversed();
    // The period in words: "dne 15.03.2024" or "od 01.03.2024 do 15.03.2024".
    QString periodText() const;
    void takeScreenshot(const QString& path);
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

    QTabWidget* PageControl1 = nullptr;
    QWidget* tsNabor = nullptr;
    QWidget* tsPorocila = nullptr;
    QWidget* tsPregled = nullptr;
    QWidget* tsParams = nullptr;
    QLabel* Panel6 = nullptr;

    QDateEdit* dtpDatumOd = nullptr;
    QDateEdit* dtpDatumDo = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* bNabor = nullptr;
    QToolButton* SpeedButton6 = nullptr;
    QPushButton* bXML = nullptr;
    QPushButton* bKontrola = nullptr;
    QCheckBox* cbXMLZaVseZbirne = nullptr;
    toolkit::TFwwDBGrid* dbgZbirni = nullptr;
    toolkit::TFwwDBGrid* dbgNabor = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QToolButton* SpeedButton5 = nullptr;
    QPushButton* bImport = nullptr;
    QProgressBar* pbImportXLS = nullptr;
    ImportXlsAction* m_importXls = nullptr;
    TabParametri* m_params = nullptr;

    QPushButton* bRefreshNeposlana = nullptr;
    QPushButton* bSend = nullptr;
    QPushButton* bRefreshPoslana = nullptr;
    QListWidget* lbNeposlana = nullptr;
    QListWidget* lbPoslana = nullptr;
};

} // namespace rek2
