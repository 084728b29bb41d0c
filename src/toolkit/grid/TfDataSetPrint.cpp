/*
 * Implements the dataset print window, a single dialog with three stacked pages. On the settings
 * page, a one-row header grid and two lists edit a Listing copied from a grid's dataset, and the
 * sort and group buttons run a listing. Each result goes into one of two DataGrids on pages 1 and
 * 2. Those grids read a dataset over a private in-memory session table that holds only row
 * numbers; its calculated fields fetch each cell from the stored ListingResult. registerCommands
 * sends the grids' group-print and export commands here, and Load must run before the lists are
 * filled or a listing runs. Hiding the window through a call, not the window system, releases the
 * result datasets and results.
 */
#include "toolkit/grid/TfDataSetPrint.h"

#include "base/Version.h"
#include "base/Error.h"
#include "db/Dataset.h"
#include "db/Session.h"
#include "toolkit/grid/Abort.h"
#include "toolkit/grid/DataGrid.h"
#include "toolkit/grid/TfProgress.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace rek2::toolkit {

namespace {

// The only stored column of the result table: each row holds one listing row index, 0 to rowCount
// - 1, which the calculated fields use to find their values.
const QString kRowField = QStringLiteral("ROWNO__");
const QString kRowTable = QStringLiteral("LISTING_ROWS");

// Scope guard for the override cursor: the destructor restores it even when a listing, result or
// export throws, so the cursor never stays busy after an error. Copying is deleted so one guard
// never restores twice.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Group columns of the grouped listing: the colours of an active caption, regular style.
class CaptionColumnDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Unselected cells get the fixed background and black text, while selected cells keep the
    // selection colours. Bold is cleared in every case.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!(option->state & QStyle::State_Selected)) {
            option->backgroundBrush = QColor(0x99, 0xB4, 0xD1); // active caption
            option->palette.setColor(QPalette::Text, Qt::black); // caption text
        }
        option->font.setBold(false);
    }
};

// Group columns are Text whatever their field type, because showResult fills them with display
// text rather than values. The field "N" counts as a number even when its type is not numeric.
db::FieldKind kindOf(const ListingColumn& c)
{
    if (c.group)
        return db::FieldKind::Text;
    if (isNumericType(c.field.type) || c.field.name == QLatin1String("N"))
        return db::FieldKind::Number;
    if (c.field.type == FieldType::Date || c.field.type == FieldType::DateTime)
        return db::FieldKind::Date;
    return db::FieldKind::Text;
}

// A progress window for a loop of the core (ProgressFn): started at the first call,
// stepped at the others; Cancel unwinds with Abort.
class ProgressWindow {
public:
    // Holds the title until the first call, so a loop that never reports opens no window and its
    // destructor calls no Finish.
    explicit ProgressWindow(QString title) : m_title(std::move(title)) {}
    ~ProgressWindow()
    {
        if (m_started)
            TfProgress::instance()->Finish();
    }
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;
    // The first call starts TfProgress with the total and returns without a step when done is 0.
    // Example: calls (0,3), (1,3), (2,3) give Start(title, 3) and then two Steps. A first call
    // with done above 0 starts the window and steps once. The lambda always answers true and
    // captures this, so it must not outlive the ProgressWindow.
    ProgressFn fn()
    {
        return [this](int done, int total) {
            if (!m_started) {
                TfProgress::instance()->Start(m_title, total);
                m_started = true;
                if (done == 0)
                    return true;
            }
            TfProgress::instance()->Step();
            return true;
        };
    }

private:
    QString m_title;
    bool m_started = false;
};

} // namespace

// The QPointer turns null if the window is deleted, so the next call builds a fresh parentless
// window.
TfDataSetPrint* TfDataSetPrint::instance()
{
    static QPointer<TfDataSetPrint> window;
    if (!window)
        window = new TfDataSetPrint(nullptr);
    return window;
}

void TfDataSetPrint::registerCommands()
{
    // Load comes first. Setting the title then fires textChanged, so takeTitle passes it to the
    // listing and both result grids before the lists are refilled and the window is shown.
    DataGrid::setCommandHandler(gbPrintGroup, [](DataGrid& grid) {
        db::Dataset* ds = grid.dataset();
        if (!ds || !ds->active())
            return;
        TfDataSetPrint* w = instance();
        w->Load(*ds);
        w->title()->setPlainText(grid.labelText());
        w->FillLists();
        w->show();
        w->raise();
        w->activateWindow();
    });
    DataGrid::setCommandHandler(gbExport, [](DataGrid& grid) {
        db::Dataset* ds = grid.dataset();
        if (!ds || !ds->active())
            return;
        // The grid reports the file only when Export answers true; a cancelled dialog or failed
        // export says nothing here.
        if (instance()->Export(*ds, grid.columnFieldNames(), grid.labelText()))
            grid.reportDone(QStringLiteral("Seznam \"%1\" je izvožen v %2.")
                                .arg(grid.labelText(), QDir::toNativeSeparators(instance()->lastExportFile())));
    });
}

QStringList TfDataSetPrint::displayTextFieldsOf(const db::Dataset& dataset)
{
    // An unset property gives an empty list, so no field is treated as display text.
    return dataset.property("displayTextFields").toStringList();
}

// Pages are added in a fixed order: settings at 0, sorted result at 1, grouped result at 2.
// currentPage, showSettings, Load and showResult depend on these indexes.
TfDataSetPrint::TfDataSetPrint(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fDataSetPrint"));
    setWindowTitle(QStringLiteral("fDataSetPrint"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(900, 620);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    m_title = new QPlainTextEdit(this);
    m_title->setObjectName(QStringLiteral("title"));
    // Three text lines high plus 12 pixels of frame.
    m_title->setFixedHeight(m_title->fontMetrics().lineSpacing() * 3 + 12);
    root->addWidget(m_title);
    connect(m_title, &QPlainTextEdit::textChanged, this, &TfDataSetPrint::takeTitle);

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl"));
    root->addWidget(m_pages, 1);

    // --- "Nastavitve" ---
    auto* settings = new QWidget(m_pages);
    settings->setObjectName(QStringLiteral("Nastavitve"));
    auto* sl = new QVBoxLayout(settings);
    sl->setContentsMargins(0, 0, 0, 0);
    m_dbgTemp = new QTableWidget(settings);
    m_dbgTemp->setObjectName(QStringLiteral("dbgTemp"));
    m_dbgTemp->setRowCount(1);
    m_dbgTemp->verticalHeader()->hide();
    m_dbgTemp->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_dbgTemp->horizontalHeader()->setSectionsMovable(true);
    m_dbgTemp->horizontalHeader()->setSectionsClickable(true);
    m_dbgTemp->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_dbgTemp->setToolTip(QStringLiteral("Klik na naslov stolpca: grupiranje do tega stolpca"));
    // The grid is fixed to the header, one row and a scrollbar. Only its column headers are used,
    // for clicking and dragging.
    const int gridHeight = m_dbgTemp->horizontalHeader()->sizeHint().height() + m_dbgTemp->verticalHeader()->defaultSectionSize()
        + m_dbgTemp->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 6;
    m_dbgTemp->setFixedHeight(gridHeight);
    sl->addWidget(m_dbgTemp);
    // The clicked logical section is turned into its shown position, since the user may have
    // dragged columns before clicking.
    connect(m_dbgTemp->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int logical) {
        splitGroupsAtColumn(m_dbgTemp->horizontalHeader()->visualIndex(logical));
    });
    // from and to are the old and new visual positions of the moved section.
    connect(m_dbgTemp->horizontalHeader(), &QHeaderView::sectionMoved, this,
            [this](int, int from, int to) { dbgTempColumnMoved(from, to); });

    auto* lists = new QGridLayout();
    auto* capGroup = new QLabel(QStringLiteral("Sortiranje / grupiranje po :"), settings);
    auto* capSum = new QLabel(QStringLiteral("Sumarna polja pri grupiranju :"), settings);
    m_lbGroup = new QListWidget(settings);
    m_lbGroup->setObjectName(QStringLiteral("lbGroup"));
    m_lbGroup->setToolTip(QStringLiteral("Klik: vmesni seštevek vklopljen / izklopljen (××)"));
    m_lbSum = new QListWidget(settings);
    m_lbSum->setObjectName(QStringLiteral("lbSum"));
    m_lbSum->setToolTip(QStringLiteral("Klik: SUM, AVG, MIN, MAX"));
    connect(m_lbGroup, &QListWidget::itemClicked, this, [this](QListWidgetItem* it) { toggleGroupEntry(m_lbGroup->row(it)); });
    connect(m_lbSum, &QListWidget::itemClicked, this, [this](QListWidgetItem* it) { toggleSumEntry(m_lbSum->row(it)); });
    auto* capMarker = new QLabel(QStringLiteral("Oznaka za skupaj :"), settings);
    m_edMarker = new QLineEdit(defaultMarkerText(), settings);
    m_edMarker->setObjectName(QStringLiteral("edMarker"));
    // The listing takes the marker as it is typed; runListing sets it again before each run.
    connect(m_edMarker, &QLineEdit::textChanged, this, [this](const QString& t) { m_listing.setMarkerText(t); });
    m_cbShowSumOp = new QCheckBox(QStringLiteral("Pokaži sumarni operator"), settings);
    m_cbShowSumOp->setObjectName(QStringLiteral("cbShowSumOp"));
    m_cbShowSumOp->setChecked(true);
    connect(m_cbShowSumOp, &QCheckBox::clicked, this, &TfDataSetPrint::showSumOperators);
    m_btnSort = new QPushButton(QStringLiteral("Sortiranje"), settings);
    m_btnSort->setObjectName(QStringLiteral("btnSort"));
    m_btnGroup = new QPushButton(QStringLiteral("Grupiranje"), settings);
    m_btnGroup->setObjectName(QStringLiteral("btnGroup"));
    connect(m_btnSort, &QPushButton::clicked, this, &TfDataSetPrint::runSortedListing);
    connect(m_btnGroup, &QPushButton::clicked, this, &TfDataSetPrint::runGroupedListing);

    lists->addWidget(capGroup, 0, 0);
    lists->addWidget(capSum, 0, 1);
    lists->addWidget(m_lbGroup, 1, 0);
    lists->addWidget(m_lbSum, 1, 1);
    lists->addWidget(capMarker, 2, 0);
    lists->addWidget(m_cbShowSumOp, 2, 1);
    lists->addWidget(m_edMarker, 3, 0);
    auto* buttons = new QVBoxLayout();
    buttons->addWidget(m_btnSort);
    buttons->addWidget(m_btnGroup);
    buttons->addStretch(1);
    lists->addLayout(buttons, 1, 2);
    lists->setColumnStretch(0, 1);
    lists->setColumnStretch(1, 1);
    sl->addLayout(lists, 1);
    m_pages->addWidget(settings);

    // --- result pages: no tabs; a button leads back to the settings ---
    auto makeResultPage = [this](const QString& name, DataGrid*& grid) {
        auto* page = new QWidget(m_pages);
        page->setObjectName(name);
        auto* l = new QVBoxLayout(page);
        l->setContentsMargins(0, 0, 0, 0);
        grid = new DataGrid(page);
        grid->setObjectName(name == QLatin1String("Sortiranje") ? QStringLiteral("dbgSort") : QStringLiteral("dbgGroup"));
        grid->setGridButtons({gbLocate, gbPrint, gbGraph, gbTitleWordWrap, gbCopyToClip});
        // The marker of total lines is cut at the column's edge, not ended with "...".
        grid->setTextElideMode(Qt::ElideNone);
        l->addWidget(grid, 1);
        auto* back = new QPushButton(QStringLiteral("Nastavitve"), page);
        back->setObjectName(QStringLiteral("btnBack") + name);
        connect(back, &QPushButton::clicked, this, &TfDataSetPrint::showSettings);
        auto* row = new QHBoxLayout();
        row->addWidget(back);
        row->addStretch(1);
        l->addLayout(row);
        m_pages->addWidget(page);
    };
    makeResultPage(QStringLiteral("Sortiranje"), m_sortGrid);
    makeResultPage(QStringLiteral("Grupiranje"), m_groupGrid);
}

// The result datasets are deleted here, before the m_session member they query is destroyed. A
// QPointer already nulled makes the delete a no-op.
TfDataSetPrint::~TfDataSetPrint()
{
    delete m_sortData;
    delete m_groupData;
}

int TfDataSetPrint::currentPage() const
{
    return m_pages->currentIndex();
}

// Created on first use and kept. The row table is created once with it, and any SQL failure throws
// Error with the driver's message.
db::Session& TfDataSetPrint::resultSession()
{
    if (!m_session) {
        m_session = std::make_unique<db::Session>();
        m_session->setLogonData(QStringLiteral(":memory:"), {}, {});
        m_session->logon(true);
        QSqlQuery q(m_session->database());
        if (!q.exec(QStringLiteral("CREATE TABLE %1 (%2 INTEGER PRIMARY KEY)").arg(kRowTable, kRowField)))
            throw Error(q.lastError().text());
    }
    return *m_session;
}

void TfDataSetPrint::Load(db::Dataset& dataset)
{
    // Both grids are detached before their datasets are deleted, so no grid ever holds a deleted
    // dataset. Both results are dropped, and the sum-operator box and the listing flag are reset
    // to shown.
    m_source = &dataset;
    m_sortGrid->setDataset(nullptr);
    m_groupGrid->setDataset(nullptr);
    delete m_sortData;
    delete m_groupData;
    m_sortResult.reset();
    m_groupResult.reset();
    m_listing.load(dataset, displayTextFieldsOf(dataset));
    m_cbShowSumOp->setChecked(true);
    m_listing.setShowSumOperator(true);
    // The marker carries over from the edit box rather than being reset.
    m_listing.setMarkerText(m_edMarker->text());
    fillSettingsGrid();
    fillListWidgets();
    m_pages->setCurrentIndex(0);
}

void TfDataSetPrint::FillLists()
{
    m_listing.fillLists();
    fillSettingsGrid();
    fillListWidgets();
}

void TfDataSetPrint::fillSettingsGrid()
{
    // m_moving keeps the header's move signals, raised by the loop below, from reaching
    // splitGroupsAtColumn or dbgTempColumnMoved.
    m_moving = true;
    QHeaderView* h = m_dbgTemp->horizontalHeader();
    // Back to the natural order: the local table's field order is the column order.
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (logical != v)
            h->moveSection(h->visualIndex(v), v);
    }
    const auto& fields = m_listing.fields();
    m_dbgTemp->setColumnCount(int(fields.size()));
    const QFontMetrics fm(m_dbgTemp->font());
    for (int c = 0; c < fields.size(); ++c) {
        const LocalField& f = fields[c];
        m_dbgTemp->setHorizontalHeaderItem(c, new QTableWidgetItem(f.label));
        // Width in characters is the display width, or 12 when unset, capped at 40 and at least 6
        // (2 for "N"). Example: display width 0 gives 12 digit widths plus 12 pixels, unless half
        // the label is wider.
        const int chars = qMax(f.name == QLatin1String("N") ? 2 : 6, qMin(f.displayWidth > 0 ? f.displayWidth : 12, 40));
        m_dbgTemp->setColumnWidth(c, qMax(fm.horizontalAdvance(u'0') * chars + 12, fm.horizontalAdvance(f.label) / 2 + 12));
    }
    m_moving = false;
}

void TfDataSetPrint::fillListWidgets()
{
    // The current rows are remembered before clearing and restored only if the new lists still
    // reach them.
    const int g = m_lbGroup->currentRow();
    const int s = m_lbSum->currentRow();
    m_lbGroup->clear();
    m_lbGroup->addItems(m_listing.groupListTexts());
    m_lbSum->clear();
    m_lbSum->addItems(m_listing.sumListTexts());
    if (g >= 0 && g < m_lbGroup->count())
        m_lbGroup->setCurrentRow(g);
    if (s >= 0 && s < m_lbSum->count())
        m_lbSum->setCurrentRow(s);
}

void TfDataSetPrint::splitGroupsAtColumn(int column)
{
    // Ignored while fillSettingsGrid rearranges the header.
    if (m_moving)
        return;
    m_listing.chooseGroupSplit(column);
    m_cbShowSumOp->setChecked(true);
    fillSettingsGrid();
    fillListWidgets();
}

void TfDataSetPrint::dbgTempColumnMoved(int from, int to)
{
    if (m_moving)
        return;
    m_listing.columnMoved(from, to);
    // The header's own move is undone: the grid is rebuilt in the new field order.
    QMetaObject::invokeMethod(this, [this] { fillSettingsGrid(); }, Qt::QueuedConnection);
}

void TfDataSetPrint::toggleGroupEntry(int row)
{
    // Ignores rows outside the listing's list, such as -1. Only the clicked item's text is
    // rewritten.
    if (row < 0 || row >= m_listing.groupList().size())
        return;
    m_listing.clickGroupEntry(row);
    m_lbGroup->item(row)->setText(m_listing.groupEntryText(row));
}

void TfDataSetPrint::toggleSumEntry(int row)
{
    if (row < 0 || row >= m_listing.sumList().size())
        return;
    m_listing.clickSumEntry(row);
    m_lbSum->item(row)->setText(m_listing.sumEntryText(row));
}

void TfDataSetPrint::showSumOperators()
{
    m_listing.setShowSumOperator(m_cbShowSumOp->isChecked());
    // Every sum entry is rewritten, because the operator shows or hides in all of them. The loop
    // stops at the shorter of the widget and the listing list.
    for (int i = 0; i < m_lbSum->count() && i < m_listing.sumList().size(); ++i)
        m_lbSum->item(i)->setText(m_listing.sumEntryText(i));
}

void TfDataSetPrint::takeTitle()
{
    // The title goes to the listing and both result grids' labels, so their printouts carry it.
    const QString text = m_title->toPlainText();
    m_listing.setTitle(text);
    m_sortGrid->setLabelText(text);
    m_groupGrid->setLabelText(text);
}

void TfDataSetPrint::showSettings()
{
    m_pages->setCurrentIndex(0);
}

std::optional<ListingResult> TfDataSetPrint::runListing(bool grouped)
{
    // WaitCursor is declared first, so on any exit the progress window finishes before the cursor
    // is restored.
    WaitCursor wait;
    ProgressWindow progress(QStringLiteral("Copy to local table"));
    m_listing.setMarkerText(m_edMarker->text());
    try {
        // The copy's progress window is offered only while the listing is not yet copied; later
        // runs pass an empty ProgressFn.
        return grouped ? m_listing.groupedListing(m_listing.copied() ? ProgressFn() : progress.fn())
                       : m_listing.sortedListing(m_listing.copied() ? ProgressFn() : progress.fn());
    } catch (const Abort&) {
        return std::nullopt; // cancelled: the local table is empty again, nothing to say
    }
}

void TfDataSetPrint::runSortedListing()
{
    try {
        // A cancelled run returns before the assignment, so the previous sorted result and its
        // grid stay as they were. Other errors reach the message box.
        std::optional<ListingResult> r = runListing(false);
        if (!r)
            return;
        m_sortResult = std::move(r);
        showResult(*m_sortResult, false);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, Version::programName(), QString::fromUtf8(e.what()));
    }
}

void TfDataSetPrint::runGroupedListing()
{
    try {
        // Same as the sorted run, for the grouped result and page 2.
        std::optional<ListingResult> r = runListing(true);
        if (!r)
            return;
        m_groupResult = std::move(r);
        showResult(*m_groupResult, true);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, Version::programName(), QString::fromUtf8(e.what()));
    }
}

// The result grids show a dataset whose rows are the listing's rows: one row number per
// row in a table of the window's private session, the columns calculated from the result
// (group columns as their text through the marker rule, the others as values).
void TfDataSetPrint::showResult(const ListingResult& result, bool grouped)
{
    WaitCursor wait;
    db::Session& session = resultSession();
    {
        QSqlQuery q(session.database());
        if (!q.exec(QStringLiteral("DELETE FROM %1").arg(kRowTable)))
            throw Error(q.lastError().text());
        // Skipped when rowCount is 0, since the recursive query's first SELECT would still insert
        // row 0. Example: rowCount 3 gives the rows 0, 1 and 2.
        if (result.rowCount() > 0
            && !q.exec(QStringLiteral("INSERT INTO %1 WITH RECURSIVE r(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM r "
                                      "WHERE x + 1 < %2) SELECT x FROM r")
                           .arg(kRowTable)
                           .arg(result.rowCount())))
            throw Error(q.lastError().text());
    }
    // The grid is detached before the old dataset is deleted, so it never paints a deleted
    // dataset.
    DataGrid* grid = grouped ? m_groupGrid : m_sortGrid;
    QPointer<db::Dataset>& holder = grouped ? m_groupData : m_sortData;
    grid->setDataset(nullptr);
    delete holder;
    auto* ds = new db::Dataset(session, grouped ? QStringLiteral("qGroup") : QStringLiteral("qSort"), this);
    holder = ds;
    // Ordering by row number keeps the listing's own row order.
    ds->setSql(QStringLiteral("SELECT %1 FROM %2 ORDER BY %1").arg(kRowField, kRowTable));
    db::FieldDef rowDef;
    rowDef.name = kRowField;
    rowDef.visible = false;
    rowDef.kind = db::FieldKind::Number;
    // Hidden numeric field whose value selects the result row for the calculated fields.
    ds->declareField(rowDef);
    QStringList names;
    for (int c = 0; c < result.columnCount(); ++c) {
        const ListingColumn& col = result.columns[c];
        db::FieldDef d;
        d.name = col.field.name;
        d.label = col.field.label;
        d.displayWidth = col.field.displayWidth;
        d.kind = kindOf(col);
        if (d.kind == db::FieldKind::Number)
            d.displayFormat = col.field.displayFormat;
        if (col.group) {
            // A group column is at least as long as the marker. Its display width grows toward the
            // marker's length but never past 12 for that reason. Example: marker 20, width 8 gives
            // 12.
            d.size = qMax(col.field.size, int(result.markerText.size()));
            d.displayWidth = qMax(d.displayWidth, qMin(int(result.markerText.size()), 12));
        }
        ds->declareCalculatedField(d);
        names << d.name.toUpper();
    }
    // The handler keeps a pointer into m_sortResult or m_groupResult, so the result must outlive
    // the dataset. Load and releaseResults therefore delete the datasets before resetting the
    // results.
    const ListingResult* res = grouped ? &*m_groupResult : &*m_sortResult;
    ds->setCalcFieldsHandler([res, names](db::Dataset& d) {
        // The row field gives the result row. Group cells take the displayed text, dates are
        // converted back from storage form, and other values pass through unchanged.
        const int row = int(d.asInteger(kRowField));
        for (int c = 0; c < res->columnCount(); ++c) {
            const ListingColumn& col = res->columns[c];
            const QVariant& v = res->rows[row].value(c);
            if (col.group) {
                d.setValue(names[c], res->displayText(row, c));
            } else if (col.field.type == FieldType::Date || col.field.type == FieldType::DateTime) {
                d.setValue(names[c], LocalDatabase::fromStorage(col.field.type, v));
            } else {
                d.setValue(names[c], v);
            }
        }
    });
    ds->open();
    grid->setDataset(ds);
    grid->setLabelText(m_title->toPlainText());
    if (grouped) {
        // The delegate is owned by the grid. Non-group columns get nullptr back, which restores
        // the grid's default delegate.
        auto* delegate = new CaptionColumnDelegate(grid);
        for (int c = 0; c < result.columnCount(); ++c)
            grid->setItemDelegateForColumn(c, result.columns[c].group ? delegate : nullptr);
    }
    // Page 2 is the grouped result and page 1 the sorted one, by the constructor's page order.
    m_pages->setCurrentIndex(grouped ? 2 : 1);
}

bool TfDataSetPrint::Export(db::Dataset& dataset, const QStringList& columns, const QString& title)
{
    // The filter string is split into entries. The entry at the position of ExportFormat::Csv is
    // preselected.
    const QStringList filters = exportFilters().split(QStringLiteral(";;"));
    // A clerk's export goes to a spreadsheet: .csv first, in the documents folder.
    QString filter = filters.value(int(ExportFormat::Csv));
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Izvoz"), suggestedExportFile(documents, title),
                                                        exportFilters(), &filter);
    if (chosen.isEmpty())
        return false;
    // The dialog hands back the chosen filter's text; its position, counted from 1, picks the
    // format, and withExportExtension gives the file the matching extension.
    const ExportFormat format = exportFormatOfFilter(int(filters.indexOf(filter)) + 1);
    const QString file = withExportExtension(chosen, format);
    if (!Export(dataset, file, format, columns))
        return false;
    // Only a written file replaces lastExportFile.
    m_lastExportFile = file;
    QMessageBox::information(this, Version::programName(),
                             QStringLiteral("Izvoz je zapisan v datoteko:\n%1").arg(QDir::toNativeSeparators(file)));
    return true;
}

bool TfDataSetPrint::Export(db::Dataset& dataset, const QString& fileName, ExportFormat format, const QStringList& columns)
{
    // A cancel through Abort answers false without a message; other errors are shown and also
    // answer false.
    WaitCursor wait;
    ProgressWindow progress(QStringLiteral("Izvoz"));
    try {
        return exportDataset(dataset, fileName, format, displayTextFieldsOf(dataset), progress.fn(), columns);
    } catch (const Abort&) {
        return false;
    } catch (const std::exception& e) {
        QMessageBox::critical(this, Version::programName(), QString::fromUtf8(e.what()));
        return false;
    }
}

void TfDataSetPrint::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // A hide from the window system, such as minimising, keeps the results; hide() or close()
    // releases them.
    if (!event->spontaneous())
        releaseResults();
}

void TfDataSetPrint::releaseResults()
{
    // Grids are detached first, then datasets deleted, then the results they point into are reset,
    // matching the order showResult relies on.
    m_sortGrid->setDataset(nullptr);
    m_groupGrid->setDataset(nullptr);
    delete m_sortData;
    delete m_groupData;
    m_sortResult.reset();
    m_groupResult.reset();
    m_listing.hide();
}

} // namespace rek2::toolkit
