/*
 * Shows the returns filed in a chosen date range as a tree of nodes, a summary grid of returns and
 * an analytic grid of the current return's lines, all read through the history service built from
 * the context. The "?" button (or F5) reads the range, and clicks in the tree or the summary grid
 * move the list and load the lines. A double click opens the record in a details dialog, which can
 * store an EDP number or lead to a cancellation or correction copy. Each user action runs through
 * runAction, which resyncs the grid with the list and turns a thrown Error or std::exception into
 * an error box. The destructor detaches the grids before the service's lists go.
 */
#include "gui/HistoryPage.h"
#include "base/Clock.h"

#include "base/Error.h"
#include "context/RekContext.h"
#include "edit/DetailsLayout.h"
#include "gui/GuiMessages.h"
#include "gui/DateField.h"
#include "gui/RecordDetailsDialog.h"
#include "gui/CheckResultsDialog.h"
#include "base/Formats.h"
#include "check/ReturnCheck.h"
#include "toolkit/grid/DataGrid.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace rek2 {

namespace {

// Draws the summary grid's cells through the tab's cell handler.
class PregledDelegate : public QStyledItemDelegate {
public:
    PregledDelegate(const HistoryPage* tab, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_tab(tab)
    {
    }
    // This runs for every cell painted, so a row's weight is decided at paint time from the list
    // as it stands then; for that reason show() repaints the viewport once the new list is known.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        m_tab->drawReturnCell(*option, index.row());
    }

private:
    const HistoryPage* m_tab;
};

// The picker is a DateField behind a QDateEdit pointer, so the tab's range fields take dates as
// typed, with refusal of days that do not exist.
QDateEdit* datePicker(const QString& name, QWidget* parent)
{
    auto* d = new DateField(parent);
    d->setObjectName(name);
    d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    d->setCalendarPopup(true);
    return d;
}

} // namespace

HistoryPage::HistoryPage(RekContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_history(ctx)
{
    setObjectName(QStringLiteral("tsPregled"));
    buildUi();
    // The grids can only be bound after buildUi has created them.
    returnGrid->setDataset(&m_history.summaryList());
    lineGrid->setDataset(&m_history.analyticList());
}

HistoryPage::~HistoryPage()
{
    // The grids watch the service's lists; they go first.
    returnGrid->setDataset(nullptr);
    lineGrid->setDataset(nullptr);
}

void HistoryPage::buildUi()
{
    auto* v = new QVBoxLayout(this);

    auto* bar = new QGridLayout;
    bar->setHorizontalSpacing(8);
    bar->setVerticalSpacing(1);
    fromDate = datePicker(QStringLiteral("dtpPregledOd"), this);
    toDate = datePicker(QStringLiteral("dtpPregledDo"), this);
    auto* lOd = new QLabel(QStringLiteral("Datum &od"), this);
    lOd->setBuddy(fromDate);
    auto* lDo = new QLabel(QStringLiteral("Datum &do"), this);
    lDo->setBuddy(toDate);
    showButton = new QToolButton(this);
    showButton->setObjectName(QStringLiteral("SpeedButton1"));
    showButton->setText(QStringLiteral("?"));
    showButton->setToolTip(QStringLiteral("Prikaz oddanih dokumentov obdobja (F5)"));
    showButton->setShortcut(QKeySequence(Qt::Key_F5));
    showButton->setFocusPolicy(Qt::TabFocus);
    bar->addWidget(lOd, 0, 0);
    bar->addWidget(fromDate, 1, 0);
    bar->addWidget(lDo, 0, 1);
    bar->addWidget(toDate, 1, 1);
    bar->addWidget(showButton, 1, 2);
    checkButton = new QPushButton(QStringLiteral("Kontrola"), this);
    checkButton->setObjectName(QStringLiteral("bKontrolaPregled"));
    checkButton->setToolTip(QStringLiteral("Kontrola zbirnih obdobja, datotek in stanja dni"));
    bar->addWidget(checkButton, 1, 4);
    // The empty third column takes the spare width, which pushes the check button to the right
    // edge.
    bar->setColumnStretch(3, 1);
    v->addLayout(bar);

    // The tab opens on the 31 days before today through today.
    const QDate today = Clock::currentDate();
    fromDate->setDate(today.addDays(-31));
    toDate->setDate(today);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("splitPregled"));
    returnTree = new QTreeWidget(split);
    returnTree->setObjectName(QStringLiteral("tvPregled"));
    returnTree->setHeaderHidden(true);
    returnTree->setColumnCount(1);
    returnTree->setRootIsDecorated(true);
    returnTree->setUniformRowHeights(true);
    // Long node texts scroll rather than being cut.
    returnTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    returnTree->header()->setStretchLastSection(false);

    auto* right = new QSplitter(Qt::Vertical, split);
    right->setObjectName(QStringLiteral("splitPregledDesno"));
    auto* summaryGrid = new toolkit::DataGrid(right);
    summaryGrid->setLabelText(QStringLiteral("Oddani dokumenti"));
    returnGrid = summaryGrid;
    returnGrid->setObjectName(QStringLiteral("dbgPregled"));
    returnGrid->setItemDelegate(new PregledDelegate(this, returnGrid));
    auto* analyticGrid = new toolkit::DataGrid(right);
    analyticGrid->setLabelText(QStringLiteral("Analitika oddanega dokumenta"));
    lineGrid = analyticGrid;
    // Titles on up to three lines: the columns are as narrow as their values allow.
    for (toolkit::DataGrid* g : {summaryGrid, analyticGrid})
        g->setTitleWordwrap(true);
    lineGrid->setObjectName(QStringLiteral("dbgPredgledA"));
    right->addWidget(returnGrid);
    right->addWidget(lineGrid);
    // Of spare height the summary grid gets three parts and the line grid two.
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 2);
    split->addWidget(returnTree);
    split->addWidget(right);
    // Spare width goes to the grids; the tree keeps its starting 320 pixels unless the splitter is
    // dragged.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({320, 450});
    v->addWidget(split, 1);

    connect(showButton, &QToolButton::clicked, this, &HistoryPage::showChosenRange);
    connect(checkButton, &QPushButton::clicked, this, &HistoryPage::checkRange);
    connect(returnTree, &QTreeWidget::itemClicked, this, &HistoryPage::showNodeLines);
    connect(returnTree, &QTreeWidget::itemDoubleClicked, this, &HistoryPage::ignoreNodeDoubleClick);
    // The lines follow the current return however it became current: a click, the keys, "?";
    // a click on the current row of a corrected return goes on to its latest correction.
    connect(returnGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &HistoryPage::showReturnLines);
    // A click on a row that was not current raises both this and currentRowChanged, so the lines
    // of that row are read twice.
    connect(returnGrid, &QAbstractItemView::clicked, this, &HistoryPage::showReturnLines);
    connect(returnGrid, &QAbstractItemView::doubleClicked, this, &HistoryPage::openReturn);
    connect(lineGrid, &QAbstractItemView::doubleClicked, this, &HistoryPage::openReturnLine);
}

void HistoryPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The environment range is applied on the first showing only, and only with a connected
    // session, so a later return to the tab keeps what the clerk chose.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // REK2_PREGLED=FROM:TO (yyyy-MM-dd): the range the tab shows when it is first opened.
    const QStringList range = qEnvironmentVariable("REK2_PREGLED").split(u':');
    if (range.size() != 2 || !m_ctx.session.connected())
        return;
    // Both ends must parse as ISO dates, or the tab stays on its default range and reads nothing.
    const QDate od = QDate::fromString(range[0], Qt::ISODate), doDate = QDate::fromString(range[1], Qt::ISODate);
    if (!od.isValid() || !doDate.isValid())
        return;
    fromDate->setDate(od);
    toDate->setDate(doDate);
    showChosenRange();
}

// Only Error and std::exception are caught; anything else leaves this method without the grid
// being resynced.
void HistoryPage::runAction(const std::function<void()>& action)
{
    QString failure;
    try {
        action();
    } catch (const Error& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    // Resynced before the error box, so that even after an action that failed midway the grid is
    // attached exactly when the list is open.
    returnGrid->setAttached(m_history.summaryList().active());
    if (!failure.isNull())
        GuiMessages::showError(this, failure);
}

// ---------------------------------------------------------------------------------------
// "?" and the tree

void HistoryPage::showChosenRange()
{
    runAction([this] {
        // Equal dates are a valid one-day range; only from-after-to is refused, and then nothing
        // is read.
        if (fromDate->date() > toDate->date()) {
            m_ctx.messages.napaka(QStringLiteral("Datum od (%1) je za datumom do (%2). Popravite obdobje.")
                                      .arg(fromDate->date().toString(QStringLiteral("dd.MM.yyyy")),
                                           toDate->date().toString(QStringLiteral("dd.MM.yyyy"))),
                                  QStringLiteral("V redu"));
            return;
        }
        show();
    });
}

void HistoryPage::checkRange()
{
    runAction([this] {
        const QDate od = fromDate->date();
        const QDate doDate = toDate->date();
        // The check runs over the range in the fields, even when the lists show another range; the
        // modal dialog only shows the result.
        const check::CheckResult result = check::ReturnCheck::check(m_ctx, od, doDate);
        CheckResultsDialog dlg(result, QStringLiteral("Kontrola %1 - %2").arg(fmt::date(od), fmt::date(doDate)), this);
        dlg.exec();
    });
}

void HistoryPage::show()
{
    returnTree->clear();
    // The root node is made current before the read, so a failing read still leaves a tree with
    // one current node.
    auto* root = new QTreeWidgetItem(returnTree, {QStringLiteral("REK2")});
    returnTree->setCurrentItem(root);
    m_history.show(fromDate->date(), toDate->date());
    addNodes(root, m_history.tree());
    returnTree->expandAll();
    m_history.summaryList().first();
    // The lines of the row the list stands on, read with the list; a corrected return shows
    // its latest correction's lines when it is chosen, as a click does.
    const int row = m_history.summaryList().recNo();
    // The lines are read here only when the first row is its own latest correction.
    if (row >= 0 && m_history.latestCorrection(row) == row)
        m_history.showAnalytics(row);
    selectListRow(row);
    // The grid painted its new rows while the list was read, before the marks of the new
    // list were known: the bold and normal rows are drawn again from them.
    returnGrid->viewport()->update();
}

void HistoryPage::selectListRow(int row)
{
    returnGrid->setAttached(m_history.summaryList().active());
    // Out-of-range rows and a grid with no selection model are ignored; the current column is kept
    // so the selection moves only vertically.
    if (row < 0 || row >= returnGrid->model()->rowCount() || !returnGrid->selectionModel())
        return;
    const QModelIndex i = returnGrid->model()->index(row, qMax(0, returnGrid->currentIndex().column()));
    // Moving the current index to another row raises currentRowChanged, which runs showReturnLines
    // for that row; the same row raises nothing.
    returnGrid->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    returnGrid->scrollTo(i);
}

// Recurses through the node's children, so the tree is as deep as the service's node list.
void HistoryPage::addNodes(QTreeWidgetItem* parent, const QList<HistoryNode>& nodes)
{
    for (const HistoryNode& n : nodes) {
        auto* item = new QTreeWidgetItem(parent, {n.text});
        if (n.bold) {
            QFont f = item->font(0);
            f.setBold(true);
            item->setFont(0, f);
        }
        addNodes(item, n.children);
    }
}

void HistoryPage::showNodeLines()
{
    runAction([this] {
        const QTreeWidgetItem* item = returnTree->currentItem();
        if (!item || !m_history.summaryList().active())
            return;
        // A node whose text names no row (negative result) changes nothing.
        const int row = m_history.rowOfNodeText(item->text(0));
        if (row >= 0) {
            m_history.summaryList().setRecNo(row);
            // The node's return shows its lines, as a click on its row in the grid does.
            selectListRow(m_history.showAnalytics(row));
        }
    });
}

// ---------------------------------------------------------------------------------------
// The summary grid

int HistoryPage::goToLatestCorrection()
{
    db::Dataset& z = m_history.summaryList();
    if (!z.active() || z.recNo() < 0)
        return -1;
    const int row = m_history.latestCorrection(z.recNo());
    if (row != z.recNo())
        z.setRecNo(row);
    return row;
}

bool HistoryPage::isCorrected(int row) const { return m_history.isCorrected(row); }

void HistoryPage::drawReturnCell(QStyleOptionViewItem& option, int row) const
{
    // Rows of returns not yet corrected are bold; corrected ones are drawn in the normal weight.
    option.font.setBold(!isCorrected(row));
}

void HistoryPage::showReturnLines()
{
    runAction([this] {
        const db::Dataset& z = m_history.summaryList();
        if (z.active() && z.recNo() >= 0)
            selectListRow(m_history.showAnalytics(z.recNo()));
    });
}

// Returns the dialog's result code; edpOnly opens it for entering the EDP number only, otherwise
// for the whole record, with cancellation offered when cancellationAllowed is set.
int HistoryPage::showDetails(db::Dataset& dataset, bool edpOnly, bool cancellationAllowed)
{
    RecordDetailsDialog dlg(m_ctx.messages, this);
    dlg.setObjectName(QStringLiteral("fDetailsDlg"));
    dlg.prepare(dataset, edpOnly ? edit::DetailsArgs::forUse(edit::DetailsUse::FiledEdpNumber)
                                  : edit::DetailsArgs::forUse(edit::DetailsUse::FiledRecord, cancellationAllowed));
    const int result = dlg.exec();
    // Whatever ended the dialog, the list is not left editing.
    if (dataset.state() == db::Dataset::State::Edit || dataset.state() == db::Dataset::State::Insert)
        dataset.cancel();
    return result;
}

void HistoryPage::openReturn()
{
    runAction([this] {
        db::Dataset& z = m_history.summaryList();
        if (!z.active() || z.recNo() < 0)
            return;
        // The dialog opens on the latest correction of the chosen return, not necessarily on the
        // row that was double-clicked.
        const int row = goToLatestCorrection();
        const HistoryReturn h = m_history.returns().value(row);
        int result = RecordDetailsDialog::mrNone;
        {
            z.disableControls();
            // The guard gives the controls back on every exit, including an exception from the
            // dialog, before show() reads the list again.
            const auto unfreeze = qScopeGuard([&z] { z.enableControls(); });
            // A return without an EDP number is opened for the number only, with no cancellation;
            // one with a number is opened whole with cancellation allowed.
            result = showDetails(z, h.edp.isEmpty(), !h.edp.isEmpty());
            switch (result) {
            case RecordDetailsDialog::mrOk:
                // The dialog stored a new number on the return; its lines and links follow.
                if (h.edp.isEmpty() && !z.asString(QStringLiteral("DURS_ID_DOK")).trimmed().isEmpty()) {
                    m_history.spreadEdp(h.id);
                    emit told(QStringLiteral("EDP številka %1 je shranjena na zbirnem %2.")
                                  .arg(z.asString(QStringLiteral("DURS_ID_DOK")).trimmed())
                                  .arg(h.id));
                }
                break;
            case RecordDetailsDialog::mrYes:
                // Yes makes a cancellation copy; No below makes a correction or take-back copy.
                copyReturn(true);
                break;
            case RecordDetailsDialog::mrNo:
                copyReturn(false);
                break;
            default:
                break;
            }
        }
        // The whole range is read again, so new copies, numbers and marks appear in the tree and
        // both grids.
        show();
        // A return taken back is gone from the list; the list then stays on its first row.
        m_history.summaryList().locate(QStringLiteral("ID_REK2_ZBIR"), double(h.id));
        selectListRow(m_history.summaryList().recNo());
    });
}

void HistoryPage::openReturnLine()
{
    runAction([this] {
        db::Dataset& a = m_history.analyticList();
        if (a.active() && a.recNo() >= 0)
            showDetails(a, false, false);
    });
}

// ---------------------------------------------------------------------------------------
// The copy

void HistoryPage::copyReturn(bool storno)
{
    // Copies the list's current return, which openReturn has already moved to the latest
    // correction.
    const db::Dataset& z = m_history.summaryList();
    if (!z.active() || z.recNo() < 0)
        return;
    const qint64 id = m_history.returns().value(z.recNo()).id;
    const CopyResult r = m_history.copy(id, storno ? CopyKind::Cancellation : CopyKind::CorrectionOrTakeBack);
    // A refused copy shows its refusal and records nothing.
    if (!r.done()) {
        m_ctx.messages.napaka(r.refusal, QStringLiteral("V redu"));
        return;
    }
    m_lastCopy = r;
    // Problems with the copy's files are shown one box each, but the copy still counts as done and
    // is announced.
    for (const QString& problem : r.fileProblems)
        m_ctx.messages.napaka(problem, QStringLiteral("V redu"));
    emit returnCopied(r);
}

} // namespace rek2
