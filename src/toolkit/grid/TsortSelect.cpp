/*
 * Runs the single column chooser dialog. lbOn lists the shown columns in display order, and lbOff
 * lists the hidden ones in Slovenian alphabetical order. The user moves columns between the lists,
 * reorders the shown ones and edits a shown column's label and width. Each list item carries its
 * field name and width in item data roles, so the two lists hold the whole state. load builds the
 * items from ColumnEntry lists, and shownEntries and hiddenEntries read them back. Open writes
 * both lists back to the caller only on OK, and every change ends with updateControls, which syncs
 * the edit boxes and button states.
 */
#include "toolkit/grid/TsortSelect.h"

#include "toolkit/grid/GridDialogs.h"

#include <QCollator>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace rek2::toolkit {

namespace {
// Data roles carried by each item: the field name and the column width. The display text serves as
// the label, so entryOf can rebuild a ColumnEntry from one item.
constexpr int kFieldRole = Qt::UserRole;
constexpr int kWidthRole = Qt::UserRole + 1;

TsortSelect* g_select = nullptr;
void destroySelect()
{
    delete g_select;
    g_select = nullptr;
}

// Every move button gets a narrow fixed width and auto-default off, so a focused move button never
// becomes the dialog's Enter target.
QPushButton* moveButton(QWidget* parent, const char* name, const QString& text, const QString& hint)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setAutoDefault(false);
    b->setFixedWidth(44);
    return b;
}
} // namespace

TsortSelect* TsortSelect::instance()
{
    if (!g_select) {
        g_select = new TsortSelect;
        qAddPostRoutine(destroySelect);
    }
    return g_select;
}

TsortSelect::TsortSelect(QWidget* parent)
    : TDialog(parent)
{
    setObjectName(QStringLiteral("TsortSelect"));
    setWindowTitle(QStringLiteral("Izbira stolpcev"));
    auto* grid = new QGridLayout(this);

    auto* lOn = new QLabel(QStringLiteral("Prikazani stolpci"), this);
    lOn->setObjectName(QStringLiteral("lOn"));
    auto* lOff = new QLabel(QStringLiteral("Skriti stolpci"), this);
    lOff->setObjectName(QStringLiteral("lOff"));
    lbOn = new QListWidget(this);
    lbOn->setObjectName(QStringLiteral("lbOn"));
    lbOff = new QListWidget(this);
    lbOff->setObjectName(QStringLiteral("lbOff"));
    for (QListWidget* l : {lbOn, lbOff}) {
        l->setSelectionMode(QAbstractItemView::SingleSelection);
        l->setMinimumSize(220, 280);
    }

    btnUp = moveButton(this, "btnUp", QString(), QStringLiteral("Gor"));
    btnUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    btnDown = moveButton(this, "btnDown", QString(), QStringLiteral("Dol"));
    btnDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    // Held down, up and down repeat: the next step after 500 ms, then one every 100 ms.
    for (QPushButton* b : {btnUp, btnDown}) {
        b->setAutoRepeat(true);
        b->setAutoRepeatDelay(500);
        b->setAutoRepeatInterval(100);
    }
    btnRight = moveButton(this, "btnRight", QStringLiteral(">"), QStringLiteral("Skrij stolpec"));
    btnAllRight = moveButton(this, "btnAllRight", QStringLiteral(">>"), QStringLiteral("Skrij vse stolpce"));
    btnLeft = moveButton(this, "btnLeft", QStringLiteral("<"), QStringLiteral("Prikaži stolpec"));
    btnAllLeft = moveButton(this, "btnAllLeft", QStringLiteral("<<"), QStringLiteral("Prikaži vse stolpce"));

    auto* upDown = new QVBoxLayout;
    upDown->addStretch(1);
    upDown->addWidget(btnUp);
    upDown->addWidget(btnDown);
    upDown->addStretch(1);
    auto* moves = new QVBoxLayout;
    moves->addStretch(1);
    for (QPushButton* b : {btnRight, btnAllRight, btnLeft, btnAllLeft})
        moves->addWidget(b);
    moves->addStretch(1);

    grid->addWidget(lOn, 0, 1);
    grid->addWidget(lOff, 0, 3);
    grid->addLayout(upDown, 1, 0);
    grid->addWidget(lbOn, 1, 1);
    grid->addLayout(moves, 1, 2);
    grid->addWidget(lbOff, 1, 3);

    auto* edits = new QHBoxLayout;
    auto* lLabel = new QLabel(QStringLiteral("Naziv:"), this);
    lLabel->setObjectName(QStringLiteral("lDisplayLabel"));
    edDisplayLabel = new QLineEdit(this);
    edDisplayLabel->setObjectName(QStringLiteral("edDisplayLabel"));
    edDisplayLabel->setMinimumWidth(200);
    auto* lWidth = new QLabel(QStringLiteral("Širina:"), this);
    lWidth->setObjectName(QStringLiteral("lWidth"));
    edWidth = new QLineEdit(this);
    edWidth->setObjectName(QStringLiteral("edWidth"));
    edWidth->setMaxLength(3);
    edWidth->setFixedWidth(48);
    btnDisplayLabel = new QPushButton(QStringLiteral("Uporabi"), this);
    btnDisplayLabel->setObjectName(QStringLiteral("btnDisplayLabel"));
    btnDisplayLabel->setAutoDefault(false);
    edits->addWidget(lLabel);
    edits->addWidget(edDisplayLabel, 1);
    edits->addWidget(lWidth);
    edits->addWidget(edWidth);
    edits->addWidget(btnDisplayLabel);
    // The edit row spans the columns under the two lists and the move buttons, leaving column 0,
    // which holds up and down, empty.
    grid->addLayout(edits, 2, 1, 1, 3);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("V redu"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Prekliči"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 3, 0, 1, 4);

    connect(lbOn, &QListWidget::itemClicked, this, &TsortSelect::shownColumnChosen);
    // Keeps the label and width boxes in step with the current shown column, also when a move
    // changes the current row. moveChosenColumn blocks this signal, since the same column stays
    // current.
    connect(lbOn, &QListWidget::currentRowChanged, this, &TsortSelect::updateControls);
    connect(lbOn, &QListWidget::itemDoubleClicked, this, &TsortSelect::hideDoubleClickedColumn);
    connect(lbOff, &QListWidget::itemDoubleClicked, this, &TsortSelect::showDoubleClickedColumn);
    connect(btnRight, &QPushButton::clicked, this, &TsortSelect::hideChosenColumn);
    connect(btnLeft, &QPushButton::clicked, this, &TsortSelect::showChosenColumn);
    connect(btnAllRight, &QPushButton::clicked, this, &TsortSelect::hideAllColumns);
    connect(btnAllLeft, &QPushButton::clicked, this, &TsortSelect::showAllColumns);
    // `pressed` comes at once and again at every repeat, `released` when the button is let go.
    connect(btnUp, &QPushButton::pressed, this, [this] { moveChosenColumn(btnUp); });
    connect(btnDown, &QPushButton::pressed, this, [this] { moveChosenColumn(btnDown); });
    connect(btnUp, &QPushButton::released, this, &TsortSelect::stopMovingColumn);
    connect(btnDown, &QPushButton::released, this, &TsortSelect::stopMovingColumn);
    connect(btnDisplayLabel, &QPushButton::clicked, this, &TsortSelect::applyLabelAndWidth);
    connect(edDisplayLabel, &QLineEdit::returnPressed, this, &TsortSelect::applyLabelAndWidth);
    connect(edWidth, &QLineEdit::returnPressed, this, &TsortSelect::applyLabelAndWidth);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Runs once with both lists empty, so the edit boxes and all buttons start disabled.
    updateControls();
}

QListWidgetItem* TsortSelect::makeItem(const ColumnEntry& e)
{
    // The visible text is the label or, when the label is empty, the field name. The tooltip
    // always shows the field name.
    auto* item = new QListWidgetItem(e.label.isEmpty() ? e.fieldName : e.label);
    item->setData(kFieldRole, e.fieldName);
    item->setData(kWidthRole, e.width);
    item->setToolTip(e.fieldName);
    return item;
}

ColumnEntry TsortSelect::entryOf(const QListWidgetItem* item)
{
    // The shown text is read back as the label, so a column loaded without a label comes back with
    // its field name as its label.
    return {item->data(kFieldRole).toString(), item->text(), item->data(kWidthRole).toInt()};
}

void TsortSelect::insertSorted(QListWidgetItem* item)
{
    // Case-insensitive Slovenian collation. Each item goes after every name that compares equal or
    // smaller, so equal names keep their insertion order. Inserting čas into [cena, dan] gives
    // [cena, čas, dan].
    QCollator collator(QLocale(QLocale::Slovenian, QLocale::Slovenia));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    int at = 0;
    while (at < lbOff->count() && collator.compare(lbOff->item(at)->text(), item->text()) <= 0)
        ++at;
    lbOff->insertItem(at, item);
}

void TsortSelect::load(const QList<ColumnEntry>& visible, const QList<ColumnEntry>& hidden)
{
    GridWaitCursor wait;
    // Only lbOn is blocked, because only its currentRowChanged runs updateControls. The single
    // call at the end sets the boxes once.
    QSignalBlocker b1(lbOn);
    lbOn->clear();
    lbOff->clear();
    for (const ColumnEntry& e : visible)
        lbOn->addItem(makeItem(e));
    for (const ColumnEntry& e : hidden)
        insertSorted(makeItem(e));
    // The first row of each list is made current, so the move buttons have a target right away.
    if (lbOn->count() > 0)
        lbOn->setCurrentRow(0);
    if (lbOff->count() > 0)
        lbOff->setCurrentRow(0);
    b1.unblock();
    updateControls();
}

bool TsortSelect::Open(QList<ColumnEntry>& visible, QList<ColumnEntry>& hidden)
{
    load(visible, hidden);
    // On Cancel the caller's lists are left untouched. Edits made in the dialog stay only in the
    // dialog until the next load replaces them.
    if (exec() != QDialog::Accepted)
        return false;
    visible = shownEntries();
    hidden = hiddenEntries();
    return true;
}

QList<ColumnEntry> TsortSelect::shownEntries() const
{
    QList<ColumnEntry> list;
    for (int i = 0; i < lbOn->count(); ++i)
        list << entryOf(lbOn->item(i));
    return list;
}

QList<ColumnEntry> TsortSelect::hiddenEntries() const
{
    QList<ColumnEntry> list;
    for (int i = 0; i < lbOff->count(); ++i)
        list << entryOf(lbOff->item(i));
    return list;
}

void TsortSelect::updateControls()
{
    // A row of -1 counts as no shown column chosen, and then the label and width boxes are cleared
    // and disabled.
    const QListWidgetItem* current = lbOn->currentRow() >= 0 ? lbOn->currentItem() : nullptr;
    edDisplayLabel->setEnabled(current);
    edWidth->setEnabled(current);
    btnDisplayLabel->setEnabled(current);
    if (current) {
        edDisplayLabel->setText(current->text());
        edWidth->setText(QString::number(current->data(kWidthRole).toInt()));
    } else {
        edDisplayLabel->clear();
        edWidth->clear();
    }
    const bool anyShown = lbOn->count() > 0;
    const bool anyHidden = lbOff->count() > 0;
    // Up, down and hide depend only on lbOn having rows, not on one being current. Their handlers
    // return when the current row is -1.
    btnUp->setEnabled(anyShown);
    btnDown->setEnabled(anyShown);
    btnRight->setEnabled(anyShown);
    btnAllRight->setEnabled(anyShown);
    btnLeft->setEnabled(anyHidden);
    btnAllLeft->setEnabled(anyHidden);
}

void TsortSelect::shownColumnChosen()
{
    updateControls();
}

void TsortSelect::hideDoubleClickedColumn()
{
    hideChosenColumn();
}

void TsortSelect::showDoubleClickedColumn()
{
    showChosenColumn();
}

void TsortSelect::moveRight(int row)
{
    // takeItem returns null for a row out of range, and that ends the move.
    QListWidgetItem* item = lbOn->takeItem(row);
    if (!item)
        return;
    insertSorted(item);
    // The current row stays in place or becomes the new last row: hiding row 4 of 5 makes row 3
    // current. When lbOn empties, the first hidden column becomes current instead.
    if (lbOn->count() > 0) {
        lbOn->setCurrentRow(std::min(row, lbOn->count() - 1));
    } else {
        lbOff->setCurrentRow(0);
    }
}

void TsortSelect::moveLeft(int row)
{
    QListWidgetItem* item = lbOff->takeItem(row);
    if (!item)
        return;
    // A column shown again goes to the end of lbOn and becomes current. lbOff keeps a current row
    // at or just before the taken one.
    lbOn->addItem(item);
    lbOn->setCurrentItem(item);
    if (lbOff->count() > 0)
        lbOff->setCurrentRow(std::min(row, lbOff->count() - 1));
}

void TsortSelect::hideChosenColumn()
{
    const int row = lbOn->currentRow();
    if (row >= 0)
        moveRight(row);
    updateControls();
}

void TsortSelect::showChosenColumn()
{
    const int row = lbOff->currentRow();
    if (row >= 0)
        moveLeft(row);
    updateControls();
}

void TsortSelect::hideAllColumns()
{
    // Always takes row 0, and insertSorted still files each column alphabetically, whatever order
    // the shown columns had.
    while (lbOn->count() > 0)
        moveRight(0);
    updateControls();
}

void TsortSelect::showAllColumns()
{
    // Columns return in lbOff's alphabetical order, appended after the ones already shown.
    while (lbOff->count() > 0)
        moveLeft(0);
    // moveLeft left the last returned column current, and this resets the selection to the first
    // row.
    if (lbOn->count() > 0)
        lbOn->setCurrentRow(0);
    updateControls();
}

void TsortSelect::moveChosenColumn(QPushButton* button)
{
    const int row = lbOn->currentRow();
    const int to = button == btnUp ? row - 1 : row + 1;
    // Down on the last row gives a target past the end, and up on row 0 gives -1. Either one
    // leaves the column where it is.
    if (row < 0 || to < 0 || to >= lbOn->count())
        return;
    // Blocked so that taking and reinserting the item does not run updateControls mid-move. The
    // moved item is made current at its new row.
    QSignalBlocker block(lbOn);
    QListWidgetItem* item = lbOn->takeItem(row);
    lbOn->insertItem(to, item);
    lbOn->setCurrentRow(to);
}

void TsortSelect::stopMovingColumn()
{
    // The repeat ends with the button's own timer.
}

bool TsortSelect::applyLabelAndWidth()
{
    QListWidgetItem* item = lbOn->currentItem();
    if (!item)
        return false;
    // The label is set before the width is checked, so a rejected width still leaves the new label
    // on the item. An empty label leaves an empty row text, which entryOf returns as the label.
    item->setText(edDisplayLabel->text());
    bool ok = false;
    // Spaces around the number are trimmed, and a non-number such as 12a is reported while the old
    // width is kept. edWidth allows three characters, so an accepted width is at most 999.
    const int width = edWidth->text().trimmed().toInt(&ok);
    if (!ok) {
        showGridMessage(this, invalidIntegerMessage(edWidth->text()), true);
        return false;
    }
    if (width <= 0) {
        showGridMessage(this, QStringLiteral("Širina stolpca mora biti večja od 0"), true);
        return false;
    }
    item->setData(kWidthRole, width);
    return true;
}

} // namespace rek2::toolkit
