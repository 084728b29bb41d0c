#include "gui/MainWindow.h"
#include "base/Clock.h"

#include "base/Error.h"
#include "base/SafeFile.h"
#include "base/Formats.h"
#include "base/Locations.h"
#include "context/Startup.h"
#include "base/Version.h"
#include "db/LogonFailure.h"
#include "collect/CollectionService.h"
#include "filing/FileLists.h"
#include "filing/XmlGeneration.h"
#include "toolkit/grid/DataGrid.h"
#include "toolkit/grid/TfDataSetPrint.h"
#include "tab/ListPlace.h"
#include "tab/TabEditing.h"
#include "gui/AboutDialog.h"
#include "gui/DateField.h"
#include "gui/RecordDetailsDialog.h"
#include "gui/CheckResultsDialog.h"
#include "base/Formats.h"
#include "check/ReturnCheck.h"
#include "gui/ImportXlsAction.h"
#include "gui/ParametersPage.h"
#include "gui/GridOrders.h"
#include "gui/HistoryPage.h"
#include "gui/WindowState.h"
#include "toolkit/grid/GridDialogs.h"

#include <QStyledItemDelegate>

#include <QBuffer>
#include <QFileInfo>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QScopeGuard>
#include <algorithm>
#include <cstdio>

namespace rek2 {

namespace {
// The highlight of a selected row in a grid without the focus.
const QColor kInactiveSelection(0xcc, 0xdd, 0xf2);

// The date pickers show the same pattern as fmt::date.
const QString kPickerFormat = QStringLiteral("dd.MM.yyyy");

QToolButton* speedButton(const QString& name, const QString& text, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setAutoRaise(false);
    // A click never takes the focus (clicking the delete button leaves the summary grid
    // focused); Tab still reaches the button, and Space presses it.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// Draws a grid's cells through the window's cell handler.
class CellDelegate : public QStyledItemDelegate {
public:
    using Handler = void (*)(const QWidget*, QStyleOptionViewItem&);
    CellDelegate(QAbstractItemView* grid, Handler handler)
        : QStyledItemDelegate(grid)
        , m_grid(grid)
        , m_handler(handler)
    {
    }
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        m_handler(m_grid, *option);
    }

private:
    QAbstractItemView* m_grid;
    Handler m_handler;
};

// The status line in the tabs' row: as wide as its message where the row has the room, and
// content with little where it has not (the window still fits 800×600).
class StatusLine : public QStatusBar {
public:
    using QStatusBar::QStatusBar;
    // The width the row leaves beside the tabs.
    std::function<int()> room;
    QSize sizeHint() const override
    {
        QSize s = QStatusBar::sizeHint();
        int wanted = std::max(s.width(), fontMetrics().horizontalAdvance(currentMessage()) + 24);
        if (room)
            wanted = std::min(wanted, std::max(minimumSizeHint().width(), room()));
        s.setWidth(wanted);
        return s;
    }
    QSize minimumSizeHint() const override { return {60, QStatusBar::minimumSizeHint().height()}; }
};

// A count with its noun in the form Slovenian takes after it: 1 vrstica, 2 vrstici,
// 3 vrstice, 5 vrstic (and 101 like 1, 102 like 2).
QString counted(qsizetype n, const char* one, const char* two, const char* few, const char* many)
{
    const qsizetype r = n % 100;
    const char* noun = r == 1 ? one : r == 2 ? two : (r == 3 || r == 4) ? few : many;
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(noun));
}

QDateEdit* datePicker(const QString& name, QWidget* parent)
{
    auto* d = new DateField(parent);
    d->setObjectName(name);
    d->setDisplayFormat(kPickerFormat);
    d->setCalendarPopup(true);
    return d;
}
} // namespace

MainWindow::MainWindow(const QStringList& arguments, QWidget* parent)
    : QWidget(parent)
    , m_arguments(arguments)
    , m_messages(this)
    , m_ctx(m_session, m_messages)
    , m_tab(m_ctx)
{
    setObjectName(QStringLiteral("TfRek"));
    toolkit::TfDataSetPrint::registerCommands(); // the grids' print window and export
    buildUi();
    m_messages.setStatusPanel(statusPanel, pages);
    summaryGrid->setDataset(&m_tab.odsREK2_Zbir);
    analyticGrid->setDataset(&m_tab.odsNabor);
    toolkit::registerGridDialogs();
    installCollectionOrders(summaryGrid, analyticGrid);
    prepareWindow();
}

MainWindow::~MainWindow()
{
    // The grids watch the context's datasets; they go first.
    summaryGrid->setDataset(nullptr);
    analyticGrid->setDataset(nullptr);
}

// ---------------------------------------------------------------------------------------
// The form

void MainWindow::buildUi()
{
    resize(774, 639);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(pages);

    collectionPage = buildCollectionPage();
    reportsPage = buildReportsPage();
    auto* pregled = new HistoryPage(m_ctx);
    historyPage = pregled;
    // A copy from the history ends on the collection tab, showing the new return.
    connect(pregled, &HistoryPage::returnCopied, this, [this](const CopyResult& copy) {
        // Until the next start, a list refreshed in place leaves the summaries as the copy
        // left them: the tab's state, not the history service's.
        const QDate shownFrom = m_tab.datumOd, shownTo = m_tab.datumDo;
        m_tab.showCopy(copy);
        rememberShownPeriod();
        setActivePage(0);
        m_messages.processEvents();
        setPickerDates(m_tab.datumOd, m_tab.datumDo);
        summaryGrid->setAttached(m_tab.odsREK2_Zbir.active());
        // "?" stays at hand: the clerk goes back to the period he worked on with it.
        showPeriodButton->setEnabled(true);
        const QString what = copy.outcome == CopyResult::Outcome::Cancellation ? QStringLiteral("storno")
            : copy.outcome == CopyResult::Outcome::Correction                  ? QStringLiteral("popravek")
                                                                               : QStringLiteral("preklic");
        QString text = QStringLiteral("Pripravljen %1 zbirnega %2 (%3)")
                           .arg(what)
                           .arg(copy.sourceId)
                           .arg(counted(copy.analyticIds.size(), "vrstica", "vrstici", "vrstice", "vrstic"));
        if (m_tab.datumOd != shownFrom || m_tab.datumDo != shownTo)
            text += QStringLiteral("; prikazano je obdobje %1").arg(periodText());
        tell(text + u'.');
    });
    connect(pregled, &HistoryPage::told, this, &MainWindow::tell);
    // What the history's grids printed, copied or exported.
    for (toolkit::DataGrid* g : pregled->findChildren<toolkit::DataGrid*>())
        connect(g, &toolkit::DataGrid::commandDone, this, &MainWindow::tell);
    parametersPage = m_params = new ParametersPage(m_ctx, Startup::defaultProgramFolder(),
                                           [this](const std::function<void()>& action) { runAction(action); });
    pages->addTab(collectionPage, QStringLiteral("Nabor"));
    pages->addTab(reportsPage, QStringLiteral("Poročila"));
    pages->addTab(historyPage, QStringLiteral("Pregled"));
    pages->addTab(parametersPage, QStringLiteral("Parametri"));
    connect(pages, &QTabWidget::currentChanged, this, &MainWindow::openPage);
    // The status line sits in the tabs' row, beside "O programu": what the last action did
    // stays in sight on every tab and costs the lists no height (the window fits 800×600).
    auto* corner = new QWidget;
    auto* cornerLayout = new QHBoxLayout(corner);
    cornerLayout->setContentsMargins(0, 0, 0, 0);
    cornerLayout->setSpacing(8);
    auto* line = new StatusLine(corner);
    statusLine = line;
    statusLine->setObjectName(QStringLiteral("sbStanje"));
    statusLine->setSizeGripEnabled(false);
    statusLine->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    cornerLayout->addWidget(statusLine, 1);
    auto* about = new QToolButton(corner);
    about->setObjectName(QStringLiteral("bOProgramu"));
    about->setText(QStringLiteral("O programu"));
    about->setAutoRaise(true);
    cornerLayout->addWidget(about);
    line->room = [this, about] {
        return pages->width() - pages->tabBar()->sizeHint().width() - about->sizeHint().width() - 24;
    };
    pages->setCornerWidget(corner, Qt::TopRightCorner);
    connect(about, &QToolButton::clicked, this, &MainWindow::showAbout);
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, &MainWindow::showAbout);

    // The status panel lies on the form, above the page control, outside any layout.
    statusPanel = new QLabel(QStringLiteral("REK2 poročanje"), this);
    statusPanel->setObjectName(QStringLiteral("Panel6"));
    statusPanel->setFixedSize(185, 41);
    statusPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    statusPanel->setLineWidth(2);
    statusPanel->setAlignment(Qt::AlignCenter);
    statusPanel->setWordWrap(true);
    statusPanel->setAutoFillBackground(true);
    statusPanel->hide();
    statusPanel->raise();
}

QWidget* MainWindow::buildCollectionPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsNabor"));
    auto* v = new QVBoxLayout(page);

    auto* bar = new QHBoxLayout;
    auto* lOd = new QLabel(QStringLiteral("Datum &od"), page);
    fromDate = datePicker(QStringLiteral("dtpDatumOd"), page);
    lOd->setBuddy(fromDate);
    auto* lDo = new QLabel(QStringLiteral("Datum &do"), page);
    toDate = datePicker(QStringLiteral("dtpDatumDo"), page);
    lDo->setBuddy(toDate);
    showPeriodButton = speedButton(QStringLiteral("SpeedButton2"), QStringLiteral("?"), page);
    showPeriodButton->setToolTip(QStringLiteral("Prikaz obdobja (F5)"));
    showPeriodButton->setShortcut(QKeySequence(Qt::Key_F5));
    collectButton = speedButton(QStringLiteral("bNabor"), QStringLiteral("&Prenos iz DOG"), page);
    deleteSummaryButton = speedButton(QStringLiteral("SpeedButton6"), QStringLiteral("X"), page);
    deleteSummaryButton->setToolTip(QStringLiteral("Brisanje zbirne in analitike"));
    const QIcon trash = style()->standardIcon(QStyle::SP_TrashIcon);
    if (!trash.isNull()) {
        deleteSummaryButton->setIcon(trash);
        deleteSummaryButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    deleteSummaryButton->setEnabled(false);
    xmlButton = new QPushButton(QStringLiteral("&XML"), page);
    xmlButton->setObjectName(QStringLiteral("bXML"));
    xmlForAllBox = new QCheckBox(QStringLiteral("za &vse zbirne"), page);
    xmlForAllBox->setObjectName(QStringLiteral("cbXMLZaVseZbirne"));
    checkButton = new QPushButton(QStringLiteral("Kontrola"), page);
    checkButton->setObjectName(QStringLiteral("bKontrola"));
    checkButton->setToolTip(QStringLiteral("Kontrola zbirnih obdobja, datotek in stanja dni pred oddajo"));

    bar->addWidget(lOd);
    bar->addWidget(fromDate);
    bar->addSpacing(8);
    bar->addWidget(lDo);
    bar->addWidget(toDate);
    bar->addWidget(showPeriodButton);
    bar->addSpacing(16);
    bar->addWidget(collectButton);
    bar->addWidget(deleteSummaryButton);
    bar->addStretch(1);
    bar->addWidget(xmlButton);
    bar->addWidget(xmlForAllBox);
    v->addLayout(bar);
    importProgress = new QProgressBar(page);
    importProgress->setObjectName(QStringLiteral("pbImportXLS"));
    importProgress->hide();
    v->addWidget(importProgress);
    m_importXls = new ImportXlsAction(m_tab, this, importProgress, Startup::defaultProgramFolder());

    auto* split = new QSplitter(Qt::Vertical, page);
    split->setObjectName(QStringLiteral("splitNabor"));
    summaryGrid = new toolkit::DataGrid(split);
    summaryGrid->setObjectName(QStringLiteral("dbgZbirni"));
    // The titles of the grids' printouts and copies.
    summaryGrid->setLabelText(QStringLiteral("Zbirni zapisi"));
    analyticGrid = new toolkit::DataGrid(split);
    analyticGrid->setObjectName(QStringLiteral("dbgNabor"));
    analyticGrid->setLabelText(QStringLiteral("Analitični zapisi"));
    // Titles on up to three lines: the columns are as narrow as their values allow.
    for (toolkit::DataGrid* g : {summaryGrid, analyticGrid})
        g->setTitleWordwrap(true);
    auto* lower = new QWidget(split);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->setSpacing(2);
    auto* tools = new QHBoxLayout;
    addLineButton = speedButton(QStringLiteral("SpeedButton3"), QStringLiteral("+"), lower);
    addLineButton->setToolTip(QStringLiteral("Nova analitika"));
    addLineButton->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    deleteLineButton = speedButton(QStringLiteral("SpeedButton4"), QStringLiteral("-"), lower);
    deleteLineButton->setToolTip(QStringLiteral("Brisanje analitike"));
    deleteLineButton->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    rereadLinesButton = speedButton(QStringLiteral("SpeedButton5"), QStringLiteral("R"), lower);
    rereadLinesButton->setToolTip(QStringLiteral("Osveži analitiko"));
    rereadLinesButton->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    for (QToolButton* b : {addLineButton, deleteLineButton, rereadLinesButton}) {
        if (!b->icon().isNull())
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        tools->addWidget(b);
    }
    // The import writes analytic records: it sits with their tools.
    importButton = new QPushButton(QStringLiteral("&Import iz XLS"), lower);
    importButton->setObjectName(QStringLiteral("bImport"));
    tools->addSpacing(12);
    tools->addWidget(importButton);
    tools->addStretch(1);
    // The check of the period before "XML": its own row keeps the tab's bar at its width.
    checkButton->setParent(lower);
    tools->addWidget(checkButton);
    lowerLayout->addLayout(tools);
    analyticGrid->setParent(lower);
    lowerLayout->addWidget(analyticGrid, 1);
    split->addWidget(summaryGrid);
    split->addWidget(lower);
    summaryGrid->setItemDelegate(new CellDelegate(summaryGrid, &MainWindow::drawSummaryCell));
    analyticGrid->setItemDelegate(new CellDelegate(analyticGrid, &MainWindow::drawAnalyticCell));
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    v->addWidget(split, 1);

    connect(fromDate, &QDateEdit::dateChanged, this, &MainWindow::takePeriodStart);
    connect(toDate, &QDateEdit::dateChanged, this, &MainWindow::takePeriodEnd);
    connect(showPeriodButton, &QToolButton::clicked, this, &MainWindow::showPeriod);
    connect(collectButton, &QToolButton::clicked, this, &MainWindow::collectPayouts);
    connect(deleteSummaryButton, &QToolButton::clicked, this, &MainWindow::deleteSummaryRecord);
    connect(xmlButton, &QPushButton::clicked, this, &MainWindow::writeXmlFiles);
    connect(checkButton, &QPushButton::clicked, this, &MainWindow::checkPeriod);
    // The lines follow the current summary however it became current: a click, the arrow
    // keys, Page Down, a find. A click on the current row only decides the delete button.
    connect(summaryGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &MainWindow::followSummaryRow);
    connect(summaryGrid, &QAbstractItemView::clicked, this, &MainWindow::enableSummaryDeletion);
    connect(summaryGrid, &toolkit::DataGrid::exited, this, &MainWindow::disableSummaryDeletion);
    connect(summaryGrid, &QAbstractItemView::doubleClicked, this, &MainWindow::editSummaryRecord);
    connect(analyticGrid, &QAbstractItemView::doubleClicked, this, &MainWindow::editAnalyticLine);
    connect(summaryGrid, &toolkit::DataGrid::zoomRequested, this, &MainWindow::ignoreSummaryZoom);
    connect(analyticGrid, &toolkit::DataGrid::zoomRequested, this, &MainWindow::ignoreAnalyticZoom);
    connect(addLineButton, &QToolButton::clicked, this, &MainWindow::addAnalyticLine);
    connect(deleteLineButton, &QToolButton::clicked, this, &MainWindow::deleteAnalyticLine);
    connect(rereadLinesButton, &QToolButton::clicked, this, &MainWindow::rereadAnalyticLines);
    connect(importButton, &QPushButton::clicked, this, &MainWindow::importFromSpreadsheet);
    for (toolkit::DataGrid* g : {summaryGrid, analyticGrid})
        connect(g, &toolkit::DataGrid::commandDone, this, &MainWindow::tell);
    return page;
}

QWidget* MainWindow::buildReportsPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsPorocila"));
    auto* v = new QVBoxLayout(page);

    auto* bar = new QHBoxLayout;
    refreshUnsentButton = new QPushButton(QStringLiteral("&Osveži"), page);
    refreshUnsentButton->setObjectName(QStringLiteral("bRefreshNeposlana"));
    sendButton = new QPushButton(QStringLiteral("Poš&iljanje"), page);
    sendButton->setObjectName(QStringLiteral("bSend"));
    // The program sends nothing itself: the files are uploaded on the tax authority's portal.
    sendButton->setEnabled(false);
    sendButton->setToolTip(QStringLiteral("Program datotek ne pošilja sam: datoteke XML z leve oddate na portalu eDavki "
                                          "finančne uprave (uvoz dokumenta), nato jih premaknete v arhiv."));
    refreshSentButton = new QPushButton(QStringLiteral("Os&veži"), page);
    refreshSentButton->setObjectName(QStringLiteral("bRefreshPoslana"));
    bar->addWidget(refreshUnsentButton);
    bar->addStretch(1);
    bar->addWidget(sendButton);
    bar->addStretch(1);
    bar->addWidget(refreshSentButton);
    v->addLayout(bar);

    auto* lists = new QHBoxLayout;
    unsentList = new QListWidget(page);
    unsentList->setObjectName(QStringLiteral("lbNeposlana"));
    // The files an "XML" run wrote stand marked together.
    unsentList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    sentList = new QListWidget(page);
    sentList->setObjectName(QStringLiteral("lbPoslana"));
    lists->addWidget(unsentList);
    lists->addWidget(sentList);
    v->addLayout(lists, 1);

    connect(refreshUnsentButton, &QPushButton::clicked, this, &MainWindow::reloadUnsentFiles);
    connect(refreshSentButton, &QPushButton::clicked, this, &MainWindow::reloadSentFiles);
    connect(sendButton, &QPushButton::clicked, this, &MainWindow::showConnectionNotice);
    page->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(page, &QWidget::customContextMenuRequested, this, &MainWindow::reloadFileLists);
    return page;
}

// ---------------------------------------------------------------------------------------
// Start and end

void MainWindow::prepareWindow()
{
    // Where the user left the window; the first time in the middle of the screen, maximised.
    if (!WindowState::restore(this)) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect s = screen->geometry();
            move(s.x() + (s.width() - width()) / 2, s.y() + (s.height() - height()) / 2);
        }
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    m_tab.copyShown = false;
    setWindowTitle(Version::caption());
    {
        const QSignalBlocker block(pages);
        pages->setCurrentIndex(0);
    }
    const QDate today = Clock::currentDate();
    m_tab.datumOd = m_tab.datumDo = today.addDays(-1);
    setPickerDates(m_tab.datumOd, m_tab.datumDo);
    Startup(m_ctx, Locations::current()).readSettingsFile();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_formShowQueued)
        return;
    m_formShowQueued = true;
    // After the window is on screen, as the first thing of the event loop.
    QTimer::singleShot(0, this, &MainWindow::logOnAndStart);
}

void MainWindow::logOnAndStart()
{
    const std::optional<Startup::Arguments> args = Startup::arguments(m_arguments);
    if (!args) {
        close();
        return;
    }
    try {
        Startup startup(m_ctx, Locations::current());
        try {
            if (!startup.logon(args->database, args->user, args->password)) {
                close();
                return;
            }
        } catch (const Error& e) {
            // What failed in Slovenian, the server's own words below.
            throw Error(db::logonFailureText(args->database, e.message()));
        }
        startup.readDatabaseSettings();
    } catch (const Error& e) {
        GuiMessages::showError(this, e.message());
        close();
        return;
    } catch (const std::exception& e) {
        GuiMessages::showError(this, QString::fromLocal8Bit(e.what()));
        close();
        return;
    }
    m_ready = true;

    // REK2_PERIOD=FROM:TO (yyyy-MM-dd) opens the window on that period, shown as "?" shows it.
    const QStringList period = qEnvironmentVariable("REK2_PERIOD").split(u':');
    if (period.size() == 2) {
        const QDate od = QDate::fromString(period[0], Qt::ISODate), doDate = QDate::fromString(period[1], Qt::ISODate);
        if (od.isValid() && doDate.isValid()) {
            m_tab.datumOd = od;
            m_tab.datumDo = doDate;
            setPickerDates(od, doDate);
            showPeriod();
        }
    }

    const QString shot = qEnvironmentVariable("REK2_SCREENSHOT");
    if (!shot.isEmpty())
        QTimer::singleShot(0, this, [this, shot] { takeScreenshot(shot); });
}

void MainWindow::showAbout()
{
    AboutDialog about(m_ctx.session.databaseName(), m_ctx.session.userName(), Locations::current(), this);
    about.exec();
}

void MainWindow::tell(const QString& text)
{
    statusLine->showMessage(text);
    // The row gives the line the room its message asks for; a narrow window cuts it, and the
    // whole text is a hover away.
    statusLine->updateGeometry();
    statusLine->setToolTip(text);
}

void MainWindow::takeScreenshot(const QString& path)
{
    // Drawn in memory and written in one piece, never through a link in the file's place.
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    bool written = grab().save(&png, "PNG");
    try {
        if (written)
            SafeFile::replaceContents(path, png.data());
    } catch (const Error&) {
        written = false;
    }
    if (!written)
        std::fprintf(stderr, "rek2: cannot write %s\n", qPrintable(path));
    close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // While the status panel is up an action is still running inside this window.
    if (statusPanel->isVisible()) {
        event->ignore();
        return;
    }
    saveWindowState();
    event->accept();
}

void MainWindow::saveWindowState()
{
    WindowState::save(this);
}

// ---------------------------------------------------------------------------------------
// Actions

void MainWindow::runAction(const std::function<void()>& action)
{
    QString failure;
    ++m_actionDepth;
    const auto left = qScopeGuard([this] { --m_actionDepth; });
    try {
        action();
    } catch (const Error& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    if (statusPanel->isVisible())
        m_ctx.showMsgDlg(false, QString());
    // The summary grid shows its list only while the list is open.
    summaryGrid->setAttached(m_tab.odsREK2_Zbir.active());
    // Actions may move the period (a correction prepared from the history does).
    setPickerDates(m_tab.datumOd, m_tab.datumDo);
    if (!failure.isNull())
        GuiMessages::showError(this, failure);
}

void MainWindow::setPickerDates(const QDate& od, const QDate& doDate)
{
    m_settingDates = true;
    if (od.isValid() && fromDate->date() != od)
        fromDate->setDate(od);
    if (doDate.isValid() && toDate->date() != doDate)
        toDate->setDate(doDate);
    m_settingDates = false;
}

void MainWindow::setActivePage(int index)
{
    {
        const QSignalBlocker block(pages);
        pages->setCurrentIndex(index);
    }
    // Errors go to the action that switched the page.
    if (index == 1)
        refreshFileLists();
    if (index == 3)
        m_params->fill();
}

namespace {
// The file lists read by name, as a clerk looks a file up.
QStringList byName(QStringList files)
{
    std::sort(files.begin(), files.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return files;
}
} // namespace

void MainWindow::refreshUnsentList()
{
    unsentList->clear();
    unsentList->addItems(byName(FileLists::neposlana(m_ctx.settings.xmlPath)));
}

void MainWindow::refreshSentList()
{
    sentList->clear();
    sentList->addItems(byName(FileLists::poslana(m_ctx.settings.xmlArhiv)));
}

void MainWindow::refreshFileLists()
{
    refreshSentList();
    refreshUnsentList();
}

void MainWindow::openPage(int index)
{
    runAction([this, index] { setActivePage(index); });
}

void MainWindow::takePeriodStart()
{
    if (m_settingDates)
        return;
    runAction([this] {
        m_tab.setPeriodStart(fromDate->date());
        showPeriodButton->setEnabled(true);
    });
}

void MainWindow::takePeriodEnd()
{
    if (m_settingDates)
        return;
    m_tab.datumDo = toDate->date();
}

bool MainWindow::periodReversed()
{
    if (m_tab.datumOd <= m_tab.datumDo)
        return false;
    m_messages.napaka(QStringLiteral("Datum od (%1) je za datumom do (%2). Popravite obdobje.")
                          .arg(fmt::date(m_tab.datumOd), fmt::date(m_tab.datumDo)),
                      QStringLiteral("V redu"));
    return true;
}

QString MainWindow::periodText() const
{
    return m_tab.datumOd == m_tab.datumDo
        ? QStringLiteral("dne %1").arg(fmt::date(m_tab.datumOd))
        : QStringLiteral("od %1 do %2").arg(fmt::date(m_tab.datumOd), fmt::date(m_tab.datumDo));
}

void MainWindow::collectPayouts()
{
    runAction([this] {
        if (periodReversed())
            return;
        const int before = m_tab.countAnalytic();
        CollectionResult collected;
        try {
            collected = m_tab.collect();
        } catch (const EventCodesMissing&) {
            setActivePage(3);
            throw;
        }
        rememberShownPeriod();
        deleteSummaryButton->setEnabled(m_tab.summaryDeletable(summaryGrid->window()->focusWidget() == summaryGrid));
        // A collection that brought nothing says why.
        const int after = m_tab.countAnalytic();
        if (after == 0)
            m_messages.message(QStringLiteral("Prenos iz DOG: izplačil za prenos %1 ni.").arg(periodText()));
        else if (after == before)
            m_messages.message(QStringLiteral("Prenos iz DOG: izplačila %1 so že prenesena, novih ni. "
                                              "Prikazani so zbirni zapisi obdobja.").arg(periodText()));
        tell(QStringLiteral("Prenos iz DOG %1: novih izplačil %2, zbirnih %3.")
                 .arg(periodText())
                 .arg(after - before)
                 .arg(m_tab.odsREK2_Zbir.active() ? m_tab.odsREK2_Zbir.recordCount() : 0));
        if (!collected.filedNotice.isEmpty())
            m_messages.message(collected.filedNotice);
    });
}

void MainWindow::showPeriod()
{
    runAction([this] {
        if (periodReversed())
            return;
        m_tab.showPeriod();
        rememberShownPeriod();
        tell(QStringLiteral("Prikazano obdobje %1: zbirnih %2.")
                 .arg(periodText())
                 .arg(m_tab.odsREK2_Zbir.active() ? m_tab.odsREK2_Zbir.recordCount() : 0));
    });
}

void MainWindow::deleteSummaryRecord()
{
    runAction([this] {
        const QString question = m_tab.deleteSummaryQuestion();
        if (question.isEmpty() || m_messages.opozorilo(question, QStringLiteral("V redu"), QStringLiteral("Preklic")) != 1)
            return;
        const qint64 id = m_tab.currentSummaryId();
        m_tab.deleteSummary();
        tell(QStringLiteral("Zbirni %1 je zbrisan z analitiko.").arg(id));
    });
}

void MainWindow::showSummaryLines()
{
    runAction([this] {
        deleteSummaryButton->setEnabled(m_tab.summaryDeletable(summaryGrid->window()->focusWidget() == summaryGrid));
        m_tab.showSummaryAnalytics();
    });
}

void MainWindow::followSummaryRow()
{
    // An action that moves the list decides itself which lines it shows afterwards.
    if (m_actionDepth > 0 || !summaryGrid->isAttached())
        return;
    showSummaryLines();
}

void MainWindow::enableSummaryDeletion()
{
    deleteSummaryButton->setEnabled(m_tab.summaryDeletable(summaryGrid->window()->focusWidget() == summaryGrid));
}

void MainWindow::disableSummaryDeletion()
{
    deleteSummaryButton->setEnabled(false);
}

void MainWindow::writeXmlFiles()
{
    runAction([this] {
        m_lastXmlSelection = ReturnSelection::only({});
        const db::Dataset& z = m_tab.odsREK2_Zbir;
        const int idField = z.fieldIndex(QStringLiteral("ID_REK2_ZBIR"));
        if (summaryGrid->isAttached() && z.active() && idField >= 0) {
            for (int row : summaryGrid->selectedDatasetRows()) {
                const QVariant id = z.valueAt(row, idField);
                if (id.isValid() && !id.isNull())
                    m_lastXmlSelection.ids.insert(qRound64(id.toDouble()));
            }
        }
        m_lastXmlSelection.all = xmlForAllBox->isChecked();
        if (periodReversed())
            return;
        if (!m_lastXmlSelection.all && m_lastXmlSelection.ids.isEmpty()) {
            m_messages.napaka(QStringLiteral("Noben zbirni zapis ni označen: XML datoteke niso bile zapisane.\n"
                                             "Označite zbirne zapise v zgornji tabeli ali izberite \"za vse zbirne\"."),
                              QStringLiteral("V redu"));
            return;
        }
        // The check before filing: returns with errors are written only when the clerk says so.
        FilingConsent consent;
        const QList<check::Finding> errors =
            check::ReturnCheck::errorsOf(m_ctx, m_tab.chosenIds(m_lastXmlSelection));
        if (!errors.isEmpty() && m_messages.opozorilo(check::ReturnCheck::confirmationText(errors), QStringLiteral("V redu"),
                                                      QStringLiteral("Preklic")) == 1)
            for (const check::Finding& f : errors)
                consent.confirmed.insert(f.returnId);
        QStringList files;
        try {
            files = m_tab.generateXml(m_lastXmlSelection, consent);
        } catch (const Error& e) {
            // Returns filed before the failure are in history with their files: the clerk is
            // told which, and the reports tab lists them.
            const QStringList filed = m_tab.lastXmlFiles();
            if (filed.isEmpty())
                throw;
            try {
                setActivePage(1);
            } catch (const Error&) {
                // The run's own error is the one to report.
            }
            throw Error(e.message() + QStringLiteral("\n\nPred napako je bilo oddanih %1 zbirnih z datotekami XML:\n%2")
                                          .arg(filed.size())
                                          .arg(filed.join(u'\n')));
        }
        if (files.isEmpty() && errors.isEmpty()) {
            m_messages.message(QStringLiteral("Nobena XML datoteka ni bila zapisana: %1 ni zbirnih zapisov, ki čakajo na oddajo.")
                                   .arg(periodText()));
            return;
        }
        // The files written are listed on the reports tab, marked.
        setActivePage(1);
        unsentList->clearSelection();
        for (const QString& file : std::as_const(files))
            for (QListWidgetItem* item : unsentList->findItems(QFileInfo(file).fileName(), Qt::MatchEndsWith)) {
                item->setSelected(true);
                unsentList->scrollToItem(item);
            }
        const qsizetype r = files.size() % 100;
        const QString written = r == 1 ? QStringLiteral("Zapisana")
            : r == 2                   ? QStringLiteral("Zapisani")
            : (r == 3 || r == 4)       ? QStringLiteral("Zapisane")
                                       : QStringLiteral("Zapisanih");
        tell(QStringLiteral("%1 %2 XML.").arg(written, counted(files.size(), "datoteka", "datoteki", "datoteke", "datotek")));
    });
}

void MainWindow::checkPeriod()
{
    runAction([this] {
        // The check covers the returns the list shows: dates typed since are not the list's
        // until "?" shows them.
        const bool shown = m_shownFrom.isValid() && m_shownTo.isValid();
        const QDate od = shown ? m_shownFrom : fromDate->date();
        const QDate doDate = shown ? m_shownTo : toDate->date();
        const check::CheckResult result = check::ReturnCheck::check(m_ctx, od, doDate);
        CheckResultsDialog dlg(result, QStringLiteral("Kontrola %1 - %2").arg(fmt::date(od), fmt::date(doDate)), this);
        connect(&dlg, &CheckResultsDialog::findingOpened, this,
                [this, &dlg](const check::Finding& f) { runAction([&] { openFinding(dlg, f); }); });
        dlg.exec();
        tell(QStringLiteral("Kontrola %1 - %2: napak %3, opozoril %4.")
                 .arg(fmt::date(od), fmt::date(doDate))
                 .arg(result.errorCount())
                 .arg(result.warningCount()));
    });
}

void MainWindow::openFinding(QDialog& findings, const check::Finding& f)
{
    db::Dataset& z = m_tab.odsREK2_Zbir;
    if (f.returnId == 0 || !z.active() || !z.locate(QStringLiteral("ID_REK2_ZBIR"), double(f.returnId))) {
        m_messages.napaka(f.returnId == 0 ? QStringLiteral("Ugotovitev ne govori o zbirnem zapisu.")
                                          : QStringLiteral("Zbirnega %1 ni med prikazanimi zbirnimi zapisi; zbirni, "
                                                           "zapisani v XML, so na zavihku \"Pregled\".")
                                                .arg(f.returnId),
                          QStringLiteral("V redu"));
        return;
    }
    // The lines are read for the period the findings are of; the date boxes follow it.
    if (m_shownFrom.isValid() && m_shownTo.isValid()) {
        m_tab.datumOd = m_shownFrom;
        m_tab.datumDo = m_shownTo;
    }
    m_tab.showSummaryAnalytics();
    static const QString kLine = QStringLiteral("analitika ");
    db::Dataset& a = m_tab.odsNabor;
    if (f.record.startsWith(kLine) && a.active() && a.locate(QStringLiteral("ID_REK2_ANAL"), f.record.mid(kLine.size()).toDouble())) {
        editAnalyticLine();
        return;
    }
    // The return itself: the findings make way for the list that shows it.
    findings.accept();
}

void MainWindow::rememberShownPeriod()
{
    m_shownFrom = m_tab.datumOd;
    m_shownTo = m_tab.datumDo;
}

void MainWindow::reloadUnsentFiles()
{
    runAction([this] { refreshUnsentList(); });
}

void MainWindow::reloadSentFiles()
{
    runAction([this] { refreshSentList(); });
}

void MainWindow::showConnectionNotice()
{
    // The button is disabled; were it pressed, it would say what its tooltip says.
    runAction([this] { m_messages.message(sendButton->toolTip()); });
}

void MainWindow::reloadFileLists()
{
    runAction([this] { refreshFileLists(); });
}

// ---------------------------------------------------------------------------------------
// Editing on the collection tab

int MainWindow::showDetails(db::Dataset& dataset, const edit::DetailsArgs& args)
{
    RecordDetailsDialog dlg(m_ctx, this);
    connect(&dlg, &RecordDetailsDialog::edpStored, this, [this](const QString& edp, qint64 returnId) {
        tell(QStringLiteral("EDP številka %1 je shranjena na zbirnem %2.").arg(edp).arg(returnId));
    });
    dlg.prepare(dataset, args);
    const int result = dlg.exec();
    // Whatever ended the dialog, the list is not left editing.
    if (dataset.state() == db::Dataset::State::Edit || dataset.state() == db::Dataset::State::Insert)
        dataset.cancel();
    return result;
}

void MainWindow::editSummaryRecord()
{
    runAction([this] {
        db::Dataset& z = m_tab.odsREK2_Zbir;
        const QVariant id = z.active() && z.recNo() >= 0 ? z.value(QStringLiteral("ID_REK2_ZBIR")) : QVariant();
        const QVariantList amounts = TabEditing::rebuiltAmounts(z);
        int result = RecordDetailsDialog::mrCancel;
        if (TabEditing::summaryOpenable(m_tab))
            result = showDetails(z, edit::DetailsArgs::forUse(edit::DetailsUse::SummaryRecord));
        if (z.active()) {
            z.close();
            z.open();
            if (id.isValid())
                z.locate(QStringLiteral("ID_REK2_ZBIR"), id);
        }
        // Typed amounts the next rebuild computes anew: the clerk learns it now, not then.
        if (result == RecordDetailsDialog::mrOk && z.active() && id.isValid() && z.value(QStringLiteral("ID_REK2_ZBIR")) == id) {
            const QString notice = TabEditing::rebuiltAmountsNotice(amounts, z);
            if (!notice.isEmpty())
                m_messages.message(notice);
        }
    });
}

void MainWindow::editAnalyticLine()
{
    runAction([this] {
        if (!TabEditing::analyticOpenable(m_tab))
            return;
        db::Dataset& a = m_tab.odsNabor;
        const int row = a.recNo();
        const QVariant id = a.value(QStringLiteral("ID_REK2_ANAL"));
        const int result = showDetails(a, edit::DetailsArgs::forUse(edit::DetailsUse::AnalyticRecord));
        TabEditing::afterEdit(m_tab, result == RecordDetailsDialog::mrOk, id, row);
    });
}

void MainWindow::addAnalyticLine()
{
    runAction([this] {
        const ListPlace place = ListPlace::of(m_tab);
        const auto source = TabEditing::prepareNewRecord(m_tab);
        db::Dataset& a = m_tab.odsNabor;
        a.insert();
        edit::DetailsArgs args = edit::DetailsArgs::forUse(edit::DetailsUse::NewAnalyticRecord);
        args.defaultDate = source.date;
        args.coupon = source.coupon;
        args.security = source.security;
        RecordDetailsDialog dlg(m_ctx, this);
        dlg.prepare(a, args);
        const QVariant id = a.value(QStringLiteral("ID_REK2_ANAL"));
        const int result = dlg.exec();
        if (a.state() == db::Dataset::State::Edit || a.state() == db::Dataset::State::Insert)
            a.cancel();
        // Whatever the result: "?" shows the period with its rebuilt summaries; after a
        // Cancel the clerk stays where he was.
        TabEditing::afterEdit(m_tab, true, result == RecordDetailsDialog::mrOk ? id : QVariant(), -1);
        if (result != RecordDetailsDialog::mrOk)
            place.restore(m_tab);
    });
}

void MainWindow::deleteAnalyticLine()
{
    runAction([this] {
        summaryGrid->setAttached(true);
        const QString question = TabEditing::deleteQuestion(m_tab);
        if (question.isEmpty() || m_messages.opozorilo(question, QStringLiteral("V redu"), QStringLiteral("Preklic")) != 1)
            return;
        const ListPlace place = ListPlace::of(m_tab);
        const TabEditing::DeleteResult deleted = TabEditing::deleteAnalytic(m_tab);
        if (deleted.outcome == TabEditing::DeleteOutcome::Deleted)
            place.restore(m_tab); // the summary record and the row where the deleted line was
        else if (!deleted.refusal.isEmpty())
            m_messages.napaka(deleted.refusal, QStringLiteral("V redu"));
    });
}

void MainWindow::rereadAnalyticLines()
{
    runAction([this] { TabEditing::reReadAnalytic(m_tab, QStringLiteral("Refresh analitike:")); });
}

void MainWindow::importFromSpreadsheet()
{
    runAction([this] { m_importXls->run(); });
}

void MainWindow::drawSummaryCell(const QWidget* grid, QStyleOptionViewItem& option)
{
    // Without the focus a selected row keeps a pale highlight with black text: the clerk
    // sees which record the window stands on, and that the grid is not the one typed into.
    if (!grid->hasFocus() && (option.state & QStyle::State_Selected)) {
        option.state &= ~QStyle::State_Selected;
        option.backgroundBrush = kInactiveSelection;
        option.palette.setColor(QPalette::Text, Qt::black);
    }
}

void MainWindow::drawAnalyticCell(const QWidget* grid, QStyleOptionViewItem& option)
{
    drawSummaryCell(grid, option);
}

} // namespace rek2
