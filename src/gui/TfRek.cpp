/*
 * Builds and drives the main window: a page control whose collection page holds the period
 * pickers, the summary grid above the analytic grid and their tool buttons, whose reports page
 * lists the unsent and sent XML files, followed by a history page and a parameters page. Nearly
 * every button, click and page change runs its work through runAction, which catches Error and
 * std::exception, takes down the status panel, re-attaches the summary grid, copies the tab's
 * period back into the pickers and only then reports the failure. The window, m_tab, m_ctx and
 * m_messages share the period dates and the two datasets. The constructor builds the widgets,
 * binds the grids to the datasets and calls FormCreate. The first show queues FormShow, which logs
 * on and reads the database settings. The destructor unbinds the grids before the datasets go
 * away.
 */
#include "gui/TfRek.h"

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
#include "toolkit/grid/TFwwDBGrid.h"
#include "toolkit/grid/TfDataSetPrint.h"
#include "tab/ListPlace.h"
#include "tab/TabEditing.h"
#include "gui/TfAbout.h"
#include "gui/DateField.h"
#include "gui/TfDetailsDlg.h"
#include "gui/TfKontrola.h"
#include "base/Formats.h"
#include "check/ReturnCheck.h"
#include "gui/ImportXlsAction.h"
#include "gui/TabParametri.h"
#include "gui/GridOrders.h"
#include "gui/TabPregled.h"
#include "gui/WindowState.h"
#include "toolkit/grid/GridDialogs.h"

#include <QStyledItemDelegate>

#include <QBuffer>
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
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

namespace rek2 {

namespace {
// The highlight of a selected row in a grid without the focus.
const QColor kInactiveSelection(0xcc, 0xdd, 0xf2);

// The date pickers show the same pattern as fmt::date.
const QString kPickerFormat = QStringLiteral("dd.MM.yyyy");

// Makes a tool button owned by parent, with a frame that always shows because auto-raise is off.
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
    // The grid is the delegate's Qt parent, so the delegate is deleted with its grid. Handler is a
    // plain function pointer, so only static functions such as the window's draw handlers fit it.
    CellDelegate(QAbstractItemView* grid, Handler handler)
        : QStyledItemDelegate(grid)
        , m_grid(grid)
        , m_handler(handler)
    {
    }
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base class first fills the option from the model; the handler runs after it so that
        // its changes are not overwritten.
        QStyledItemDelegate::initStyleOption(option, index);
        m_handler(m_grid, *option);
    }

private:
    QAbstractItemView* m_grid;
    Handler m_handler;
};

QDateEdit* datePicker(const QString& name, QWidget* parent)
{
    // DateField is returned as a QDateEdit, with the calendar popup turned on and the pickers'
    // display pattern applied.
    auto* d = new DateField(parent);
    d->setObjectName(name);
    d->setDisplayFormat(kPickerFormat);
    d->setCalendarPopup(true);
    return d;
}
} // namespace

// m_ctx is built on m_session and m_messages, and m_tab on m_ctx, so these members must exist in
// that order before the body runs.
TfRek::TfRek(const QStringList& arguments, QWidget* parent)
    : QWidget(parent)
    , m_arguments(arguments)
    , m_messages(this)
    , m_ctx(m_session, m_messages)
    , m_tab(m_ctx)
{
    setObjectName(QStringLiteral("TfRek"));
    toolkit::TfDataSetPrint::registerCommands(); // the grids' print window and export
    buildUi();
    // The status panel and the page control exist only after buildUi, so this call has to follow
    // it.
    m_messages.setStatusPanel(Panel6, PageControl1);
    dbgZbirni->setDataset(&m_tab.odsREK2_Zbir);
    dbgNabor->setDataset(&m_tab.odsNabor);
    toolkit::registerGridDialogs();
    // The collection orders are installed on grids that already exist and already have their
    // datasets.
    installCollectionOrders(dbgZbirni, dbgNabor);
    // FormCreate runs last because it sets the pickers and the page, and those must already be
    // built.
    FormCreate();
}

TfRek::~TfRek()
{
    // The grids watch the context's datasets; they go first.
    dbgZbirni->setDataset(nullptr);
    dbgNabor->setDataset(nullptr);
}

// ---------------------------------------------------------------------------------------
// The form

void TfRek::buildUi()
{
    // This is the size used when no saved state exists. FormCreate centres the window with it
    // before maximising.
    resize(774, 639);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1);

    tsNabor = buildNabor();
    tsPorocila = buildPorocila();
    // The history page has no parent until addTab reparents it into the page control.
    auto* pregled = new TabPregled(m_ctx);
    tsPregled = pregled;
    // A copy from the history ends on the collection tab, showing the new return.
    connect(pregled, &TabPregled::kopirano, this, [this](const CopyResult& copy) {
        // Until the next start, a list refreshed in place leaves the summaries as the copy
        // left them: the tab's state, not the history service's.
        m_tab.showCopy(copy);
        // setActivePage blocks the page control's signal, so PageControl1Change does not run a
        // second action here.
        setActivePage(0);
        // The "?" button stays off until the from-date is changed again, because dtpDatumOdChange
        // turns it on.
        SpeedButton2->setEnabled(false);
        m_messages.processEvents();
        // setPickerDates raises m_settingDates, so copying the copy's period into the pickers
        // triggers neither date handler.
        setPickerDates(m_tab.datumOd, m_tab.datumDo);
        dbgZbirni->setAttached(m_tab.odsREK2_Zbir.active());
    });
    // The parameters page gets runAction as its runner, so its actions report errors the same way
    // as the window's own buttons.
    tsParams = m_params = new TabParametri(m_ctx, Startup::defaultProgramFolder(),
                                           [this](const std::function<void()>& action) { runAction(action); });
    // The order of addTab sets the page indexes that setActivePage tests: 0 is collection, 1 is
    // reports, 2 is history and 3 is parameters.
    PageControl1->addTab(tsNabor, QStringLiteral("Nabor"));
    PageControl1->addTab(tsPorocila, QStringLiteral("Porocila"));
    PageControl1->addTab(tsPregled, QStringLiteral("Pregled"));
    PageControl1->addTab(tsParams, QStringLiteral("Parametri"));
    // The page control is connected only after the pages are added. Adding the first page changes
    // the current index, and that change must not start an action.
    connect(PageControl1, &QTabWidget::currentChanged, this, &TfRek::PageControl1Change);
    auto* about = new QToolButton;
    about->setObjectName(QStringLiteral("bOProgramu"));
    about->setText(QStringLiteral("O programu"));
    about->setAutoRaise(true);
    PageControl1->setCornerWidget(about, Qt::TopRightCorner);
    connect(about, &QToolButton::clicked, this, &TfRek::aboutClick);
    // F1 opens the same about box as the corner button.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, &TfRek::aboutClick);

    // The status panel lies on the form, above the page control, outside any layout.
    Panel6 = new QLabel(QStringLiteral("REK2 poročanje"), this);
    Panel6->setObjectName(QStringLiteral("Panel6"));
    Panel6->setFixedSize(185, 41);
    Panel6->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel6->setLineWidth(2);
    Panel6->setAlignment(Qt::AlignCenter);
    Panel6->setWordWrap(true);
    Panel6->setAutoFillBackground(true);
    Panel6->hide();
    Panel6->raise();
}

QWidget* TfRek::buildNabor()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsNabor"));
    auto* v = new QVBoxLayout(page);

    auto* bar = new QHBoxLayout;
    // The & in the label text together with setBuddy makes Alt+O move the focus to the from-date
    // picker; the to-date label does the same with Alt+D.
    auto* lOd = new QLabel(QStringLiteral("Datum &od"), page);
    dtpDatumOd = datePicker(QStringLiteral("dtpDatumOd"), page);
    lOd->setBuddy(dtpDatumOd);
    auto* lDo = new QLabel(QStringLiteral("Datum &do"), page);
    dtpDatumDo = datePicker(QStringLiteral("dtpDatumDo"), page);
    lDo->setBuddy(dtpDatumDo);
    SpeedButton2 = speedButton(QStringLiteral("SpeedButton2"), QStringLiteral("?"), page);
    SpeedButton2->setToolTip(QStringLiteral("Prikaz obdobja (F5)"));
    SpeedButton2->setShortcut(QKeySequence(Qt::Key_F5));
    bNabor = speedButton(QStringLiteral("bNabor"), QStringLiteral("&Prenos iz DOG"), page);
    SpeedButton6 = speedButton(QStringLiteral("SpeedButton6"), QStringLiteral("X"), page);
    SpeedButton6->setToolTip(QStringLiteral("Brisanje zbirne in analitike"));
    // If the style has no trash icon, the button keeps its "X" text.
    const QIcon trash = style()->standardIcon(QStyle::SP_TrashIcon);
    if (!trash.isNull()) {
        SpeedButton6->setIcon(trash);
        SpeedButton6->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    // The delete button stays off until a click on the summary grid, made while that grid has the
    // focus, is judged deletable by summaryDeletable.
    SpeedButton6->setEnabled(false);
    bXML = new QPushButton(QStringLiteral("&XML"), page);
    bXML->setObjectName(QStringLiteral("bXML"));
    cbXMLZaVseZbirne = new QCheckBox(QStringLiteral("za &vse zbirne"), page);
    cbXMLZaVseZbirne->setObjectName(QStringLiteral("cbXMLZaVseZbirne"));
    // The check button is created on the page here and moved to the analytic toolbar further down.
    bKontrola = new QPushButton(QStringLiteral("Kontrola"), page);
    bKontrola->setObjectName(QStringLiteral("bKontrola"));
    bKontrola->setToolTip(QStringLiteral("Kontrola zbirnih obdobja, datotek in stanja dni pred oddajo"));

    bar->addWidget(lOd);
    bar->addWidget(dtpDatumOd);
    bar->addSpacing(8);
    bar->addWidget(lDo);
    bar->addWidget(dtpDatumDo);
    bar->addWidget(SpeedButton2);
    bar->addSpacing(16);
    bar->addWidget(bNabor);
    bar->addWidget(SpeedButton6);
    bar->addStretch(1);
    bar->addWidget(bXML);
    bar->addWidget(cbXMLZaVseZbirne);
    v->addLayout(bar);
    pbImportXLS = new QProgressBar(page);
    pbImportXLS->setObjectName(QStringLiteral("pbImportXLS"));
    pbImportXLS->hide();
    v->addWidget(pbImportXLS);
    // The import action shows its progress in pbImportXLS, which stays hidden while no import is
    // running.
    m_importXls = new ImportXlsAction(m_tab, this, pbImportXLS, Startup::defaultProgramFolder());

    auto* split = new QSplitter(Qt::Vertical, page);
    split->setObjectName(QStringLiteral("splitNabor"));
    dbgZbirni = new toolkit::TFwwDBGrid(split);
    dbgZbirni->setObjectName(QStringLiteral("dbgZbirni"));
    // The titles of the grids' printouts and copies.
    dbgZbirni->setLabelText(QStringLiteral("Zbirni zapisi"));
    // The analytic grid starts inside the splitter, then is reparented into the lower widget. The
    // splitter therefore ends up with two panes: the summary grid, and the lower widget holding
    // the analytic tools and grid.
    dbgNabor = new toolkit::TFwwDBGrid(split);
    dbgNabor->setObjectName(QStringLiteral("dbgNabor"));
    dbgNabor->setLabelText(QStringLiteral("Analitični zapisi"));
    // Titles on up to three lines: the columns are as narrow as their values allow.
    for (toolkit::TFwwDBGrid* g : {dbgZbirni, dbgNabor})
        g->setTitleWordwrap(true);
    auto* lower = new QWidget(split);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->setSpacing(2);
    auto* tools = new QHBoxLayout;
    SpeedButton3 = speedButton(QStringLiteral("SpeedButton3"), QStringLiteral("+"), lower);
    SpeedButton3->setToolTip(QStringLiteral("Nova analitika"));
    SpeedButton3->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    SpeedButton4 = speedButton(QStringLiteral("SpeedButton4"), QStringLiteral("-"), lower);
    SpeedButton4->setToolTip(QStringLiteral("Brisanje analitike"));
    SpeedButton4->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    SpeedButton5 = speedButton(QStringLiteral("SpeedButton5"), QStringLiteral("R"), lower);
    SpeedButton5->setToolTip(QStringLiteral("Osveži analitiko"));
    SpeedButton5->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    // A button that received no icon keeps its text symbol (+, - or R).
    for (QToolButton* b : {SpeedButton3, SpeedButton4, SpeedButton5}) {
        if (!b->icon().isNull())
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        tools->addWidget(b);
    }
    // The import writes analytic records: it sits with their tools.
    bImport = new QPushButton(QStringLiteral("&Import iz XLS"), lower);
    bImport->setObjectName(QStringLiteral("bImport"));
    tools->addSpacing(12);
    tools->addWidget(bImport);
    tools->addStretch(1);
    // The check of the period before "XML": its own row keeps the tab's bar at its width.
    bKontrola->setParent(lower);
    tools->addWidget(bKontrola);
    lowerLayout->addLayout(tools);
    dbgNabor->setParent(lower);
    lowerLayout->addWidget(dbgNabor, 1);
    split->addWidget(dbgZbirni);
    split->addWidget(lower);
    // Both delegates call the same highlight rule; only the grid passed in differs.
    dbgZbirni->setItemDelegate(new CellDelegate(dbgZbirni, &TfRek::dbgZbirniDrawColumnCell));
    dbgNabor->setItemDelegate(new CellDelegate(dbgNabor, &TfRek::dbgNaborDrawColumnCell));
    // With stretch factors of 1 and 2, the lower pane gets two thirds of any height the splitter
    // gains.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    v->addWidget(split, 1);

    // Both date handlers return early while setPickerDates is running, so dates set by code are
    // not taken as the clerk's input.
    connect(dtpDatumOd, &QDateEdit::dateChanged, this, &TfRek::dtpDatumOdChange);
    connect(dtpDatumDo, &QDateEdit::dateChanged, this, &TfRek::dtpDatumDoChange);
    connect(SpeedButton2, &QToolButton::clicked, this, &TfRek::SpeedButton2Click);
    connect(bNabor, &QToolButton::clicked, this, &TfRek::bNaborClick);
    connect(SpeedButton6, &QToolButton::clicked, this, &TfRek::SpeedButton6Click);
    connect(bXML, &QPushButton::clicked, this, &TfRek::bXMLClick);
    connect(bKontrola, &QPushButton::clicked, this, &TfRek::bKontrolaClick);
    connect(dbgZbirni, &QAbstractItemView::clicked, this, &TfRek::dbgZbirniCellClick);
    // Leaving the summary grid turns the delete button off again.
    connect(dbgZbirni, &toolkit::TFwwDBGrid::exited, this, &TfRek::dbgZbirniExit);
    connect(dbgZbirni, &QAbstractItemView::doubleClicked, this, &TfRek::dbgZbirniDblClick);
    connect(dbgNabor, &QAbstractItemView::doubleClicked, this, &TfRek::dbgNaborDblClick);
    connect(dbgZbirni, &toolkit::TFwwDBGrid::OnZoom, this, &TfRek::dbgZbirniZoom);
    connect(dbgNabor, &toolkit::TFwwDBGrid::OnZoom, this, &TfRek::dbgNaborZoom);
    connect(SpeedButton3, &QToolButton::clicked, this, &TfRek::SpeedButton3Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &TfRek::SpeedButton4Click);
    connect(SpeedButton5, &QToolButton::clicked, this, &TfRek::SpeedButton5Click);
    connect(bImport, &QPushButton::clicked, this, &TfRek::bImportClick);
    return page;
}

QWidget* TfRek::buildPorocila()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsPorocila"));
    auto* v = new QVBoxLayout(page);

    auto* bar = new QHBoxLayout;
    // Both refresh buttons read "Osveži", but their mnemonics differ: Alt+O refreshes the unsent
    // list on the left, and Alt+V refreshes the sent list on the right.
    bRefreshNeposlana = new QPushButton(QStringLiteral("&Osveži"), page);
    bRefreshNeposlana->setObjectName(QStringLiteral("bRefreshNeposlana"));
    bSend = new QPushButton(QStringLiteral("Poš&iljanje"), page);
    bSend->setObjectName(QStringLiteral("bSend"));
    bRefreshPoslana = new QPushButton(QStringLiteral("Os&veži"), page);
    bRefreshPoslana->setObjectName(QStringLiteral("bRefreshPoslana"));
    bar->addWidget(bRefreshNeposlana);
    bar->addStretch(1);
    bar->addWidget(bSend);
    bar->addStretch(1);
    bar->addWidget(bRefreshPoslana);
    v->addLayout(bar);

    auto* lists = new QHBoxLayout;
    lbNeposlana = new QListWidget(page);
    lbNeposlana->setObjectName(QStringLiteral("lbNeposlana"));
    lbPoslana = new QListWidget(page);
    lbPoslana->setObjectName(QStringLiteral("lbPoslana"));
    lists->addWidget(lbNeposlana);
    lists->addWidget(lbPoslana);
    v->addLayout(lists, 1);

    connect(bRefreshNeposlana, &QPushButton::clicked, this, &TfRek::bRefreshNeposlanaClick);
    connect(bRefreshPoslana, &QPushButton::clicked, this, &TfRek::bRefreshPoslanaClick);
    connect(bSend, &QPushButton::clicked, this, &TfRek::bSendClick);
    // A right-click on the page shows no menu. It refreshes both file lists.
    page->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(page, &QWidget::customContextMenuRequested, this, &TfRek::tsPorocilaContextPopup);
    return page;
}

// ---------------------------------------------------------------------------------------
// Start and end

void TfRek::FormCreate()
{
    // Where the user left the window; the first time in the middle of the screen, maximised.
    if (!WindowState::restore(this)) {
        // Used when no saved window state can be restored: the window is centred on the primary
        // screen and then maximised.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect s = screen->geometry();
            move(s.x() + (s.width() - width()) / 2, s.y() + (s.height() - height()) / 2);
        }
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    // The window starts with kopirano set to false, meaning no copy from the history has been made
    // yet.
    m_tab.kopirano = false;
    setWindowTitle(Version::caption());
    {
        // The signal is blocked so that selecting the first page does not run PageControl1Change
        // before the logon.
        const QSignalBlocker block(PageControl1);
        PageControl1->setCurrentIndex(0);
    }
    const QDate today = QDate::currentDate();
    // Both ends of the period start at the day before today. For example, on any given day the
    // pickers show only yesterday until the clerk changes them.
    m_tab.datumOd = m_tab.datumDo = today.addDays(-1);
    setPickerDates(m_tab.datumOd, m_tab.datumDo);
    // A temporary Startup reads the settings file into m_ctx. The database is not touched until
    // FormShow.
    Startup(m_ctx, Locations::current()).readSettingsFile();
}

void TfRek::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // showEvent fires again after the window is hidden and shown; the flag makes sure FormShow is
    // queued only once.
    if (m_formShowQueued)
        return;
    m_formShowQueued = true;
    // After the window is on screen, as the first thing of the event loop.
    QTimer::singleShot(0, this, &TfRek::FormShow);
}

void TfRek::FormShow()
{
    // If the arguments cannot be parsed, the window closes without trying to log on.
    const std::optional<Startup::Arguments> args = Startup::arguments(m_arguments);
    if (!args) {
        close();
        return;
    }
    try {
        Startup startup(m_ctx, Locations::current());
        // Only errors from the logon itself are rewritten with the database name. Errors from
        // reading the database settings keep their own text.
        try {
            // A logon that returns false closes the window without an error message.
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
    // m_ready is set only after both the logon and the settings read have succeeded.
    m_ready = true;

    // REK2_PERIOD=FROM:TO (yyyy-MM-dd) opens the window on that period, shown as "?" shows it.
    const QStringList period = qEnvironmentVariable("REK2_PERIOD").split(u':');
    // The variable must split into exactly two parts at the colon, and both parts must be valid
    // ISO dates. Otherwise it is ignored and the period stays at yesterday.
    if (period.size() == 2) {
        const QDate od = QDate::fromString(period[0], Qt::ISODate), doDate = QDate::fromString(period[1], Qt::ISODate);
        if (od.isValid() && doDate.isValid()) {
            m_tab.datumOd = od;
            m_tab.datumDo = doDate;
            setPickerDates(od, doDate);
            // The period is shown through the same handler as the "?" button, so a reversed pair
            // is reported rather than shown.
            SpeedButton2Click();
        }
    }

    const QString shot = qEnvironmentVariable("REK2_SCREENSHOT");
    // The screenshot is queued behind the period display, so the picture includes the shown
    // period. The window then closes.
    if (!shot.isEmpty())
        QTimer::singleShot(0, this, [this, shot] { takeScreenshot(shot); });
}

void TfRek::aboutClick()
{
    TfAbout about(m_ctx.session.databaseName(), m_ctx.session.userName(), Locations::current(), this);
    about.exec();
}

void TfRek::takeScreenshot(const QString& path)
{
    // Drawn in memory and written in one piece, never through a link in the file's place.
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    // grab() renders the window into a pixmap, which is encoded as PNG into the memory buffer.
    bool written = grab().save(&png, "PNG");
    try {
        if (written)
            SafeFile::replaceContents(path, png.data());
    } catch (const Error&) {
        written = false;
    }
    // A failed encode and a failed write both end in the same stderr line. The window closes
    // either way.
    if (!written)
        std::fprintf(stderr, "rek2: cannot write %s\n", qPrintable(path));
    close();
}

void TfRek::closeEvent(QCloseEvent* event)
{
    // While the status panel is up an action is still running inside this window.
    if (Panel6->isVisible()) {
        // Closing is refused while the panel is visible, for example during an event pass inside a
        // long action.
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TfRek::FormClose()
{
    WindowState::save(this);
}

// ---------------------------------------------------------------------------------------
// Actions

void TfRek::runAction(const std::function<void()>& action)
{
    QString failure;
    try {
        // Any action may throw. The clean-up below runs whether it succeeded or not, and the error
        // dialog comes last so that it appears over a window that is already consistent.
        action();
    } catch (const Error& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    if (Panel6->isVisible())
        m_ctx.showMsgDlg(false, QString());
    // The summary grid shows its list only while the list is open.
    dbgZbirni->setAttached(m_tab.odsREK2_Zbir.active());
    // Actions may move the period (a correction prepared from the history does).
    setPickerDates(m_tab.datumOd, m_tab.datumDo);
    // failure is set only in the catch blocks, so a null string means the action threw nothing.
    if (!failure.isNull())
        GuiMessages::showError(this, failure);
}

void TfRek::setPickerDates(const QDate& od, const QDate& doDate)
{
    // The flag makes the two date handlers ignore the dateChanged signals raised here. An invalid
    // date leaves its picker unchanged.
    m_settingDates = true;
    if (od.isValid() && dtpDatumOd->date() != od)
        dtpDatumOd->setDate(od);
    if (doDate.isValid() && dtpDatumDo->date() != doDate)
        dtpDatumDo->setDate(doDate);
    m_settingDates = false;
}

void TfRek::setActivePage(int index)
{
    {
        // The signal is blocked so that switching pages in code does not call PageControl1Change
        // and start a second runAction.
        const QSignalBlocker block(PageControl1);
        PageControl1->setCurrentIndex(index);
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
    // The comparison ignores case, so "a.xml" comes before "B.xml", which an ordinal sort would
    // put second.
    std::sort(files.begin(), files.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return files;
}
} // namespace

void TfRek::refreshNeposlana()
{
    lbNeposlana->clear();
    // The unsent list reads the XML folder; the sent list below reads the archive folder. Both
    // come from m_ctx.settings.
    lbNeposlana->addItems(byName(FileLists::neposlana(m_ctx.settings.xmlPath)));
}

void TfRek::refreshPoslana()
{
    lbPoslana->clear();
    lbPoslana->addItems(byName(FileLists::poslana(m_ctx.settings.xmlArhiv)));
}

void TfRek::refreshFileLists()
{
    refreshPoslana();
    refreshNeposlana();
}

void TfRek::PageControl1Change(int index)
{
    // The page work runs through runAction, so a failed refresh or fill is shown as an error and
    // does not escape the signal.
    runAction([this, index] { setActivePage(index); });
}

void TfRek::dtpDatumOdChange()
{
    if (m_settingDates)
        return;
    runAction([this] {
        // The from-date goes through the tab, which may react to it. The "?" button is then
        // enabled so the clerk can show the new period.
        m_tab.dtpDatumOdChange(dtpDatumOd->date());
        SpeedButton2->setEnabled(true);
    });
}

void TfRek::dtpDatumDoChange()
{
    if (m_settingDates)
        return;
    // The to-date is only stored: it neither runs an action nor enables the "?" button.
    m_tab.datumDo = dtpDatumDo->date();
}

bool TfRek::periodReversed()
{
    // Equal dates pass the check. Only a from-date later than the to-date is reported, and then
    // the caller stops.
    if (m_tab.datumOd <= m_tab.datumDo)
        return false;
    m_messages.napaka(QStringLiteral("Datum od (%1) je za datumom do (%2). Popravite obdobje.")
                          .arg(fmt::date(m_tab.datumOd), fmt::date(m_tab.datumDo)),
                      QStringLiteral("V redu"));
    return true;
}

QString TfRek::periodText() const
{
    // A one-day period reads "dne" followed by the date. Any other period reads "od" and "do" with
    // both dates, in fmt::date format.
    return m_tab.datumOd == m_tab.datumDo
        ? QStringLiteral("dne %1").arg(fmt::date(m_tab.datumOd))
        : QStringLiteral("od %1 do %2").arg(fmt::date(m_tab.datumOd), fmt::date(m_tab.datumDo));
}

void TfRek::bNaborClick()
{
    runAction([this] {
        if (periodReversed())
            return;
        // The count of analytic records before collecting is compared with the count after, to
        // tell the clerk why a collection brought nothing.
        const int before = m_tab.countAnalytic();
        CollectionResult collected;
        try {
            collected = m_tab.collect();
        } catch (const EventCodesMissing&) {
            // Missing event codes send the clerk to the parameters page. The rethrow lets
            // runAction report the error.
            setActivePage(3);
            throw;
        }
        // Whether the delete button is enabled depends on the tab's rule and on whether the
        // summary grid holds the window's focus.
        SpeedButton6->setEnabled(m_tab.summaryDeletable(dbgZbirni->window()->focusWidget() == dbgZbirni));
        // A collection that brought nothing says why.
        const int after = m_tab.countAnalytic();
        // For example, with 5 records before and 0 after, the clerk is told there were no
        // payments. With 5 before and 5 after, the clerk is told they were already collected. With
        // 5 before and 8 after, no message is shown.
        if (after == 0)
            m_messages.message(QStringLiteral("Prenos iz DOG: izplačil za prenos %1 ni.").arg(periodText()));
        else if (after == before)
            m_messages.message(QStringLiteral("Prenos iz DOG: izplačila %1 so že prenesena, novih ni. "
                                              "Prikazani so zbirni zapisi obdobja.").arg(periodText()));
        if (!collected.filedNotice.isEmpty())
            m_messages.message(collected.filedNotice);
    });
}

void TfRek::SpeedButton2Click()
{
    runAction([this] {
        if (periodReversed())
            return;
        m_tab.showPeriod();
    });
}

void TfRek::SpeedButton6Click()
{
    runAction([this] {
        const QString question = m_tab.deleteSummaryQuestion();
        // An empty question means there is nothing to delete. The deletion runs only when
        // opozorilo returns 1, the first button "V redu".
        if (question.isEmpty() || m_messages.opozorilo(question, QStringLiteral("V redu"), QStringLiteral("Preklic")) != 1)
            return;
        m_tab.deleteSummary();
    });
}

void TfRek::dbgZbirniCellClick()
{
    runAction([this] {
        SpeedButton6->setEnabled(m_tab.summaryDeletable(dbgZbirni->window()->focusWidget() == dbgZbirni));
        m_tab.showSummaryAnalytics();
    });
}

void TfRek::dbgZbirniExit()
{
    SpeedButton6->setEnabled(false);
}

void TfRek::bXMLClick()
{
    runAction([this] {
        // The selection is rebuilt from scratch on every click and kept in m_lastXmlSelection.
        m_lastXmlSelection = ReturnSelection::only({});
        const db::Dataset& z = m_tab.odsREK2_Zbir;
        const int idField = z.fieldIndex(QStringLiteral("ID_REK2_ZBIR"));
        // IDs are read only while the grid is attached, the list is open and the ID field exists;
        // fieldIndex returns a negative value when the field is missing.
        if (dbgZbirni->isAttached() && z.active() && idField >= 0) {
            for (int row : dbgZbirni->selectedDatasetRows()) {
                const QVariant id = z.valueAt(row, idField);
                if (id.isValid() && !id.isNull())
                    m_lastXmlSelection.ids.insert(qRound64(id.toDouble()));
            }
        }
        m_lastXmlSelection.all = cbXMLZaVseZbirne->isChecked();
        // The period is checked after the selection is recorded, so m_lastXmlSelection holds the
        // grid's marks even when the period is reversed.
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
        // Returns with errors are added to the consent only if the clerk confirms with "V redu".
        // On "Preklic" the consent stays empty.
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
            // If nothing was filed before the error, the error is passed on unchanged.
            if (filed.isEmpty())
                throw;
            try {
                // Failing to open the reports page must not replace the XML error, so that error
                // is swallowed.
                setActivePage(1);
            } catch (const Error&) {
                // The run's own error is the one to report.
            }
            throw Error(e.message() + QStringLiteral("\n\nPred napako je bilo oddanih %1 zbirnih z datotekami XML:\n%2")
                                          .arg(filed.size())
                                          .arg(filed.join(u'\n')));
        }
        // When no file was written and no errors were found, the clerk is told why. After an error
        // warning the reports page opens even if it is empty.
        if (files.isEmpty() && errors.isEmpty()) {
            m_messages.message(QStringLiteral("Nobena XML datoteka ni bila zapisana: %1 ni zbirnih zapisov, ki čakajo na oddajo.")
                                   .arg(periodText()));
            return;
        }
        // The files written are listed on the reports tab.
        setActivePage(1);
    });
}

void TfRek::bKontrolaClick()
{
    runAction([this] {
        // The check reads the pickers directly rather than the tab's period. It does not test for
        // a reversed period.
        const QDate od = dtpDatumOd->date();
        const QDate doDate = dtpDatumDo->date();
        const check::CheckResult result = check::ReturnCheck::check(m_ctx, od, doDate);
        TfKontrola dlg(result, QStringLiteral("Kontrola %1 - %2").arg(fmt::date(od), fmt::date(doDate)), this);
        dlg.exec();
    });
}

void TfRek::bRefreshNeposlanaClick()
{
    runAction([this] { refreshNeposlana(); });
}

void TfRek::bRefreshPoslanaClick()
{
    runAction([this] { refreshPoslana(); });
}

void TfRek::bSendClick()
{
    runAction([this] { m_messages.napaka(QStringLiteral("Povezava...."), QStringLiteral("V redu!")); });
}

void TfRek::tsPorocilaContextPopup()
{
    runAction([this] { refreshFileLists(); });
}

// ---------------------------------------------------------------------------------------
// Editing on the collection tab

int TfRek::showDetails(db::Dataset& dataset, const edit::DetailsArgs& args)
{
    TfDetailsDlg dlg(m_messages, this);
    // The dialog result is returned to the caller. Any edit or insert the dialog left open is
    // cancelled first, so the dataset is never returned in an editing state.
    dlg.Pripravi(dataset, args);
    const int result = dlg.exec();
    // Whatever ended the dialog, the list is not left editing.
    if (dataset.state() == db::Dataset::State::Edit || dataset.state() == db::Dataset::State::Insert)
        dataset.cancel();
    return result;
}

void TfRek::dbgZbirniDblClick()
{
    runAction([this] {
        db::Dataset& z = m_tab.odsREK2_Zbir;
        // With no open list or no current record, the ID is an invalid QVariant, and the record is
        // neither relocated nor checked afterwards.
        const QVariant id = z.active() && z.recNo() >= 0 ? z.value(QStringLiteral("ID_REK2_ZBIR")) : QVariant();
        // The amounts are captured before the dialog opens, so that rebuiltAmountsNotice can
        // compare them with the record as reread.
        const QVariantList amounts = TabEditing::rebuiltAmounts(z);
        int result = TfDetailsDlg::mrCancel;
        if (TabEditing::summaryOpenable(m_tab))
            result = showDetails(z, edit::DetailsArgs::forUse(edit::DetailsUse::SummaryRecord));
        // The list is reread even when the dialog did not open, and the cursor returns to the
        // record that had the same ID.
        if (z.active()) {
            z.close();
            z.open();
            if (id.isValid())
                z.locate(QStringLiteral("ID_REK2_ZBIR"), id);
        }
        // Typed amounts the next rebuild computes anew: the clerk learns it now, not then.
        if (result == TfDetailsDlg::mrOk && z.active() && id.isValid() && z.value(QStringLiteral("ID_REK2_ZBIR")) == id) {
            const QString notice = TabEditing::rebuiltAmountsNotice(amounts, z);
            if (!notice.isEmpty())
                m_messages.message(notice);
        }
    });
}

void TfRek::dbgNaborDblClick()
{
    runAction([this] {
        if (!TabEditing::analyticOpenable(m_tab))
            return;
        db::Dataset& a = m_tab.odsNabor;
        // The row and the ID are taken before the dialog opens, because afterEdit uses them to
        // find the place again.
        const int row = a.recNo();
        const QVariant id = a.value(QStringLiteral("ID_REK2_ANAL"));
        const int result = showDetails(a, edit::DetailsArgs::forUse(edit::DetailsUse::AnalyticRecord));
        TabEditing::afterEdit(m_tab, result == TfDetailsDlg::mrOk, id, row);
    });
}

void TfRek::SpeedButton3Click()
{
    runAction([this] {
        // The place is saved before the insert moves the cursor, so that a Cancel can return to
        // it.
        const ListPlace place = ListPlace::of(m_tab);
        const auto source = TabEditing::prepareNewRecord(m_tab);
        db::Dataset& a = m_tab.odsNabor;
        a.insert();
        edit::DetailsArgs args = edit::DetailsArgs::forUse(edit::DetailsUse::NewAnalyticRecord);
        args.defaultDate = source.date;
        args.coupon = source.coupon;
        args.security = source.security;
        TfDetailsDlg dlg(m_messages, this);
        dlg.Pripravi(a, args);
        // The ID is read after Pripravi has prepared the new record and before exec, while the
        // insert is still pending.
        const QVariant id = a.value(QStringLiteral("ID_REK2_ANAL"));
        const int result = dlg.exec();
        if (a.state() == db::Dataset::State::Edit || a.state() == db::Dataset::State::Insert)
            a.cancel();
        // Whatever the result: "?" shows the period with its rebuilt summaries; after a
        // Cancel the clerk stays where he was.
        TabEditing::afterEdit(m_tab, true, result == TfDetailsDlg::mrOk ? id : QVariant(), -1);
        if (result != TfDetailsDlg::mrOk)
            place.restore(m_tab);
    });
}

void TfRek::SpeedButton4Click()
{
    runAction([this] {
        // The summary grid is attached before the question is asked, so the grid shows the list
        // the deletion works on.
        dbgZbirni->setAttached(true);
        const QString question = TabEditing::deleteQuestion(m_tab);
        if (question.isEmpty() || m_messages.opozorilo(question, QStringLiteral("V redu"), QStringLiteral("Preklic")) != 1)
            return;
        // The place is saved before deleting and restored only after a real deletion. A refusal is
        // shown instead.
        const ListPlace place = ListPlace::of(m_tab);
        const TabEditing::DeleteResult deleted = TabEditing::deleteAnalytic(m_tab);
        if (deleted.outcome == TabEditing::DeleteOutcome::Deleted)
            place.restore(m_tab); // the summary record and the row where the deleted line was
        else if (!deleted.refusal.isEmpty())
            m_messages.napaka(deleted.refusal, QStringLiteral("V redu"));
    });
}

void TfRek::SpeedButton5Click()
{
    // The label text is passed to reReadAnalytic with the request to reread the analytic records.
    runAction([this] { TabEditing::reReadAnalytic(m_tab, QStringLiteral("Refresh analitike:")); });
}

void TfRek::bImportClick()
{
    runAction([this] { m_importXls->run(); });
}

void TfRek::dbgZbirniDrawColumnCell(const QWidget* grid, QStyleOptionViewItem& option)
{
    // Without the focus a selected row keeps a pale highlight with black text: the clerk
    // sees which record the window stands on, and that the grid is not the one typed into.
    if (!grid->hasFocus() && (option.state & QStyle::State_Selected)) {
        option.state &= ~QStyle::State_Selected;
        option.backgroundBrush = kInactiveSelection;
        option.palette.setColor(QPalette::Text, Qt::black);
    }
}

void TfRek::dbgNaborDrawColumnCell(const QWidget* grid, QStyleOptionViewItem& option)
{
    // The analytic grid uses the same highlight rule as the summary grid.
    dbgZbirniDrawColumnCell(grid, option);
}

} // namespace rek2
