/*
 * Shows the findings and day states of a check in two tabbed grids. The constructor opens a
 * private session on an in-memory database, copies the findings (errors first) and the day
 * statuses into two tables there through tableOf, and hands the resulting datasets to the grids.
 * m_shown keeps the same order as the table rows, so the grid's current record picks the finding
 * that the label below the grid describes and that a double click emits through findingOpened.
 * Printing sends the dataset of the visible tab to the report printer.
 */
#include "gui/CheckResultsDialog.h"

#include "base/Error.h"
#include "base/Formats.h"
#include "db/Dataset.h"
#include "db/Session.h"
#include "toolkit/grid/ReportPrinter.h"
#include "toolkit/grid/DataGrid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace rek2 {

namespace {

// One grid column: the table column name, its caption (UTF-8), whether it holds a number or text,
// and its display width.
struct Column {
    const char* name;
    const char* label;
    db::FieldKind kind;
    int width;
};

// A table of the private database with the columns, filled with the rows; the dataset over it.
std::unique_ptr<db::Dataset> tableOf(db::Session& s, const QString& table, const QList<Column>& columns,
                                     const QList<QVariantList>& rows)
{
    QStringList defs, names, marks;
    for (const Column& c : columns) {
        const QString n = QString::fromLatin1(c.name);
        // Number columns become INTEGER and every other kind becomes TEXT, so a finding's day is
        // stored as the text fmt::date gives for it.
        defs << n + (c.kind == db::FieldKind::Number ? QStringLiteral(" INTEGER") : QStringLiteral(" TEXT"));
        names << n;
        marks << QStringLiteral("?");
    }
    QSqlQuery q(s.database());
    if (!q.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(table, defs.join(QStringLiteral(", ")))))
        throw Error(q.lastError().text());
    // One prepared insert is reused for every row; values are bound by position, so each row must
    // list its values in the order of `columns`.
    q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    for (const QVariantList& row : rows) {
        for (int i = 0; i < row.size(); ++i)
            q.bindValue(i, row.at(i));
        if (!q.exec())
            throw Error(q.lastError().text());
    }
    auto ds = std::make_unique<db::Dataset>(s, table);
    // Rows are read back in insertion order, which keeps row N of the dataset matched to entry N
    // of the list the rows were made from.
    ds->setSql(QStringLiteral("SELECT %1 FROM %2 ORDER BY ROWID").arg(names.join(QStringLiteral(", ")), table));
    for (const Column& c : columns) {
        db::FieldDef d;
        d.name = QString::fromLatin1(c.name);
        d.label = QString::fromUtf8(c.label);
        d.kind = c.kind;
        d.displayWidth = c.width;
        // Numbers are shown with the format "0", so a count of 1234 appears as 1234 with no
        // separators; text columns get no format.
        d.displayFormat = c.kind == db::FieldKind::Number ? QStringLiteral("0") : QString();
        ds->declareField(d);
    }
    ds->open();
    return ds;
}

// Each grid selects whole rows, so the current row is the one whose finding is described and
// printed.
toolkit::DataGrid* grid(const QString& name, QWidget* parent)
{
    auto* g = new toolkit::DataGrid(parent);
    g->setObjectName(name);
    g->setRowSelect(true);
    return g;
}

} // namespace

CheckResultsDialog::CheckResultsDialog(const check::CheckResult& result, const QString& title, QWidget* parent)
    : QDialog(parent)
    , m_title(title)
{
    setObjectName(QStringLiteral("TfKontrola"));
    setWindowTitle(title);
    // The session exists only for this dialog; its in-memory tables disappear with it and nothing
    // is written to the program's database.
    m_session = std::make_unique<db::Session>();
    m_session->setLogonData(QStringLiteral(":memory:"), {}, {});
    m_session->logon(true);

    // What keeps a return from being filed comes first; within each, as the check found them.
    m_shown = result.findings;
    // The stable sort keeps the check's order among the errors and among the others; e.g. warning
    // A, error B, warning C, error D are shown as B, D, A, C.
    std::stable_sort(m_shown.begin(), m_shown.end(),
                     [](const check::Finding& a, const check::Finding& b) { return a.isError() && !b.isError(); });
    QList<QVariantList> rows;
    // A finding with returnId 0 gets a NULL cell, so the Zbirni column stays empty instead of
    // showing 0.
    for (const check::Finding& f : std::as_const(m_shown))
        rows << QVariantList{f.severityText(), f.area, f.rule, f.returnId ? QVariant(f.returnId) : QVariant(),
                             fmt::date(f.day), f.record, f.message, f.values};
    m_findings = tableOf(*m_session, QStringLiteral("UGOTOVITVE"),
                         {{"RESNOST", "Resnost", db::FieldKind::Text, 9},
                          {"PODROCJE", "Področje", db::FieldKind::Text, 10},
                          {"PRAVILO", "Pravilo", db::FieldKind::Text, 22},
                          {"ZBIRNI", "Zbirni", db::FieldKind::Number, 7},
                          {"DAN", "Dan", db::FieldKind::Text, 10},
                          {"ZAPIS", "Zapis", db::FieldKind::Text, 18},
                          {"SPOROCILO", "Sporočilo", db::FieldKind::Text, 50},
                          {"VREDNOSTI", "Vrednosti", db::FieldKind::Text, 40}},
                         rows);
    rows.clear();
    // One row for each day status, in the order the check gives them.
    for (const check::DayStatus& d : result.days)
        rows << QVariantList{fmt::date(d.day), d.payouts, d.collected, d.waiting, d.written, d.filed, d.state};
    m_days = tableOf(*m_session, QStringLiteral("STANJE"),
                     {{"DAN", "Dan", db::FieldKind::Text, 10},
                      {"IZPLACILA", "Izplačila", db::FieldKind::Number, 9},
                      {"PRENESENA", "Prenesena", db::FieldKind::Number, 9},
                      {"CAKAJO", "Čakajo na XML", db::FieldKind::Number, 14},
                      {"ZAPISANI", "Zapisani", db::FieldKind::Number, 9},
                      {"ODDANI", "Z EDP številko", db::FieldKind::Number, 15},
                      {"STANJE", "Stanje", db::FieldKind::Text, 18}},
                     rows);

    auto* v = new QVBoxLayout(this);
    summaryLabel = new QLabel(this);
    summaryLabel->setObjectName(QStringLiteral("lPovzetek"));
    summaryLabel->setText(QStringLiteral("Pregledano: zbirnih %1, analitičnih zapisov %2, datotek %3. Napak: %4, opozoril: %5.")
                           .arg(result.returnsChecked)
                           .arg(result.recordsChecked)
                           .arg(result.filesChecked)
                           .arg(result.errorCount())
                           .arg(result.warningCount()));
    // The summary turns bold dark red only when some finding is an error; with warnings alone it
    // keeps the default style.
    if (result.hasErrors())
        summaryLabel->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
    v->addWidget(summaryLabel);
    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("pcKontrola"));
    findingsGrid = grid(QStringLiteral("dbgUgotovitve"), pages);
    daysGrid = grid(QStringLiteral("dbgStanje"), pages);
    findingsGrid->setDataset(m_findings.get());
    findingsGrid->setLabelText(QStringLiteral("Ugotovitve"));
    daysGrid->setDataset(m_days.get());
    daysGrid->setLabelText(QStringLiteral("Stanje dni izplačil"));
    auto* findingsPage = new QWidget(pages);
    findingsPage->setObjectName(QStringLiteral("tsUgotovitve"));
    auto* fv = new QVBoxLayout(findingsPage);
    fv->setContentsMargins(0, 0, 0, 0);
    // The findings grid is moved onto its own page so the detail label can sit beneath it, while
    // the days grid is itself the second tab's page.
    findingsGrid->setParent(findingsPage);
    fv->addWidget(findingsGrid, 1);
    findingText = new QLabel(findingsPage);
    findingText->setObjectName(QStringLiteral("lUgotovitev"));
    findingText->setWordWrap(true);
    findingText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Three lines of height are kept for the detail text even when no finding is current.
    findingText->setMinimumHeight(findingText->fontMetrics().lineSpacing() * 3);
    findingText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    fv->addWidget(findingText);
    pages->addTab(findingsPage, QStringLiteral("Ugotovitve"));
    pages->addTab(daysGrid, QStringLiteral("Stanje"));
    v->addWidget(pages, 1);

    auto* buttons = new QHBoxLayout;
    printButton = new QPushButton(QStringLiteral("Natisni"), this);
    printButton->setObjectName(QStringLiteral("bNatisni"));
    closeButton = new QPushButton(QStringLiteral("Zapri"), this);
    closeButton->setObjectName(QStringLiteral("bZapri"));
    // Enter closes the findings; printing them is a click of its own.
    printButton->setAutoDefault(false);
    closeButton->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(printButton);
    buttons->addWidget(closeButton);
    v->addLayout(buttons);
    connect(printButton, &QPushButton::clicked, this, &CheckResultsDialog::printShownList);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(findingsGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &CheckResultsDialog::showCurrentFinding);
    // A double click shows what a finding names; Enter stays the dialog's: it closes.
    connect(findingsGrid, &QAbstractItemView::doubleClicked, this, &CheckResultsDialog::openCurrentFinding);
    // Called once by hand so the detail label matches the initial current row before any row
    // change is signalled.
    showCurrentFinding();
    // Wide for the messages, but never beyond the screen.
    const QRect room = screen() ? screen()->availableGeometry() : QRect(0, 0, 1100, 560);
    resize(std::min(1100, room.width()), std::min(560, room.height()));
}

CheckResultsDialog::~CheckResultsDialog()
{
    // The grids watch the datasets; they let go first.
    findingsGrid->setDataset(nullptr);
    daysGrid->setDataset(nullptr);
}

// Describes the current finding below the grid; the detail text is also set as the tooltip so a
// long description can be read in full.
void CheckResultsDialog::showCurrentFinding()
{
    // With an inactive dataset the row is -1, and any row outside m_shown clears the label instead
    // of indexing past the list.
    const int row = m_findings->active() ? m_findings->recNo() : -1;
    if (row < 0 || row >= m_shown.size()) {
        findingText->clear();
        return;
    }
    const check::Finding& f = m_shown.at(row);
    QString text = check::ReturnCheck::describe(f);
    findingText->setText(text);
    findingText->setToolTip(text);
}

void CheckResultsDialog::openCurrentFinding()
{
    // The same row mapping as showCurrentFinding; without a valid current row nothing is emitted.
    const int row = m_findings->active() ? m_findings->recNo() : -1;
    if (row >= 0 && row < m_shown.size())
        emit findingOpened(m_shown.at(row));
}

void CheckResultsDialog::printShownList()
{
    // Prints whichever tab is visible: the days tab adds " — stanje dni" to the title, and the
    // columns printed are those the chosen grid reports through columnFieldNames.
    const bool days = pages->currentWidget() == daysGrid;
    toolkit::DataGrid* g = days ? daysGrid : findingsGrid;
    toolkit::ReportPrinter::instance().previewAndPrint(this, m_title + (days ? QStringLiteral(" — stanje dni") : QString()), font(),
                                                       days ? *m_days : *m_findings, g->columnFieldNames());
}

} // namespace rek2
