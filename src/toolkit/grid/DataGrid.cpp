/*
 * Provides a data grid over a dataset whose title row, when clicked, opens a strip of command
 * buttons shared by every grid in the program. The buttons are created once, lent to the grid that
 * shows the strip, and taken back when it hides. Buttons, shortcut keys and the context menu all
 * run commands through runCommand. Some commands act in the grid; others call handlers registered
 * program-wide with setCommandHandler, and a command is offered only when it is among the grid's
 * buttons and, where it needs one, has a handler. The column layout is stored under the window's
 * and grid's names, applied once the grid sits in its window, and saved 300 ms after the user
 * resizes or chooses columns.
 */
#include "toolkit/grid/DataGrid.h"

#include "base/Version.h"
#include "toolkit/grid/Abort.h"
#include "toolkit/grid/GridSettings.h"
#include "toolkit/grid/ReportPrinter.h"
#include "toolkit/grid/TfPrintMsg.h"
#include "toolkit/grid/TfProgress.h"
#include "toolkit/grid/core/ClipboardText.h"
#include "toolkit/grid/core/DatasetModel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>
#include <qdrawutil.h>

#include <array>

namespace rek2::toolkit {

namespace {

// Buttons are 18 pixels square, and the first one starts 8 pixels in. Wrapped titles get 45 pixels
// of height. The label's width is the grid's width minus 252.
constexpr int kButtonSize = 18;
constexpr int kFirstButtonLeft = 8;
constexpr int kWrappedTitleHeight = 45;
constexpr int kLabelWidthReserve = 252;
// The title colour while the grid has focus.
const QColor kNavy(0, 0, 128);

// The commands of the bar, left to right.
constexpr std::array<TGridButton, kGridButtonCount> kBarOrder = {
    gbZoom, gbView, gbPrint, gbPrintGroup, gbLocate, gbRefresh, gbSort, gbTitleWordWrap, gbGraph, gbCopyToClip, gbExport,
};

struct CommandLook {
    const char* glyph;      // the name of the glyph of the bar
    const char* themeIcon;  // the desktop theme's icon
    QStyle::StandardPixmap standard; // the style's own pixmap, SP_CustomBase: the program draws one
    const char* hint;
};

CommandLook lookOf(TGridButton command)
{
    switch (command) {
    case gbZoom: return {"MSB_ZOOM", "zoom-in", QStyle::SP_CustomBase, "Podrobnosti zapisa"};
    case gbView: return {"MSB_VIEW", "view-list-details", QStyle::SP_FileDialogDetailedView, "Izbor stolpcev"};
    case gbPrint: return {"MSB_PRINT", "document-print", QStyle::SP_CustomBase, "Tiskanje"};
    case gbPrintGroup: return {"MSB_PRINTGROUP", "document-print-preview", QStyle::SP_CustomBase, "Tiskanje po skupinah"};
    case gbLocate: return {"MSB_LOCATE", "edit-find", QStyle::SP_CustomBase, "Iskanje"};
    case gbRefresh: return {"MSB_REFRESH", "view-refresh", QStyle::SP_BrowserReload, "Osveži"};
    case gbSort: return {"MSB_SORT", "view-sort-ascending", QStyle::SP_CustomBase, "Razvrščanje"};
    case gbTitleWordWrap: return {"MSB_TITLEWORDWRAP", "format-text-wrap", QStyle::SP_CustomBase, "Naslovi v več vrsticah"};
    case gbGraph: return {"MSB_BAR", "office-chart-bar", QStyle::SP_CustomBase, "Graf"};
    case gbCopyToClip: return {"MSB_COPYTOCLIP", "edit-copy", QStyle::SP_CustomBase, "Kopiraj v odložišče"};
    case gbExport: return {"MSB_EXPORT", "document-export", QStyle::SP_DialogSaveButton, "Izvoz"};
    }
    // Reached only by a value outside the listed commands; it gives empty names and no hint.
    return {"", "", QStyle::SP_CustomBase, ""};
}

// The keys of the commands that have one, on the grid with the focus.
QKeySequence keyOf(TGridButton command)
{
    switch (command) {
    case gbLocate: return QKeySequence(Qt::CTRL | Qt::Key_F);
    case gbPrint: return QKeySequence(Qt::CTRL | Qt::Key_P);
    case gbCopyToClip: return QKeySequence(Qt::CTRL | Qt::Key_C);
    case gbExport: return QKeySequence(Qt::CTRL | Qt::Key_E);
    default: return {};
    }
}

// The program's own glyphs, 16 x 16, for commands the style has no pixmap of.
QPixmap drawnGlyph(TGridButton command, const QPalette& palette)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette.color(QPalette::ButtonText);
    const QColor paper(Qt::white);
    const QColor accent(40, 90, 170);
    QPen pen(ink, 1.2);
    p.setPen(pen);
    switch (command) {
    case gbZoom:
    case gbLocate: {
        p.setBrush(command == gbZoom ? QColor(220, 235, 250) : paper);
        p.drawEllipse(QRectF(2, 2, 8.5, 8.5));
        p.setPen(QPen(ink, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
        if (command == gbZoom) {
            p.setPen(QPen(accent, 1.4));
            p.drawLine(QPointF(4, 6.25), QPointF(8.5, 6.25));
            p.drawLine(QPointF(6.25, 4), QPointF(6.25, 8.5));
        }
        break;
    }
    case gbPrint:
    case gbPrintGroup: {
        p.setBrush(paper);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(QColor(190, 190, 190));
        p.drawRoundedRect(QRectF(1.5, 6.5, 13, 5.5), 1, 1);
        p.setBrush(paper);
        p.drawRect(QRectF(4.5, 10.5, 7, 4));
        if (command == gbPrintGroup) {
            p.setPen(QPen(accent, 1));
            p.drawLine(QPointF(6, 3), QPointF(10, 3));
            p.drawLine(QPointF(6, 5), QPointF(10, 5));
        }
        break;
    }
    case gbSort: {
        p.setPen(QPen(ink, 1.4));
        p.drawLine(QPointF(4, 2), QPointF(4, 13));
        p.drawLine(QPointF(1.5, 10.5), QPointF(4, 13.5));
        p.drawLine(QPointF(6.5, 10.5), QPointF(4, 13.5));
        p.setPen(QPen(accent, 1.6));
        p.drawLine(QPointF(8, 3.5), QPointF(10, 3.5));
        p.drawLine(QPointF(8, 7.5), QPointF(12, 7.5));
        p.drawLine(QPointF(8, 11.5), QPointF(14.5, 11.5));
        break;
    }
    case gbTitleWordWrap: {
        p.setPen(QPen(ink, 1.4));
        p.drawLine(QPointF(1.5, 3.5), QPointF(14.5, 3.5));
        p.drawLine(QPointF(1.5, 7.5), QPointF(11, 7.5));
        p.drawLine(QPointF(1.5, 11.5), QPointF(6, 11.5));
        p.setPen(QPen(accent, 1.4));
        QPainterPath hook;
        hook.moveTo(11, 7.5);
        hook.cubicTo(15.5, 7.5, 15.5, 11.5, 11, 11.5);
        hook.lineTo(8.5, 11.5);
        p.setBrush(Qt::NoBrush);
        p.drawPath(hook);
        p.drawLine(QPointF(8.5, 11.5), QPointF(10.5, 9.5));
        p.drawLine(QPointF(8.5, 11.5), QPointF(10.5, 13.5));
        break;
    }
    case gbGraph: {
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawRect(QRectF(2, 8, 3, 6));
        p.setBrush(QColor(200, 60, 50));
        p.drawRect(QRectF(6.5, 3, 3, 11));
        p.setBrush(QColor(60, 150, 70));
        p.drawRect(QRectF(11, 6, 3, 8));
        p.setPen(QPen(ink, 1));
        p.drawLine(QPointF(1, 14.5), QPointF(15, 14.5));
        break;
    }
    case gbCopyToClip: {
        p.setBrush(paper);
        p.drawRect(QRectF(1.5, 1.5, 8, 10));
        p.drawRect(QRectF(6.5, 4.5, 8, 10));
        p.setPen(QPen(accent, 1));
        p.drawLine(QPointF(8.5, 7.5), QPointF(12.5, 7.5));
        p.drawLine(QPointF(8.5, 10), QPointF(12.5, 10));
        p.drawLine(QPointF(8.5, 12.5), QPointF(11, 12.5));
        break;
    }
    case gbView: {
        p.setBrush(paper);
        p.drawRect(QRectF(1.5, 2.5, 13, 11));
        p.drawLine(QPointF(6, 2.5), QPointF(6, 13.5));
        p.drawLine(QPointF(10.5, 2.5), QPointF(10.5, 13.5));
        p.setBrush(accent);
        p.drawRect(QRectF(1.5, 2.5, 13, 2.5));
        break;
    }
    case gbRefresh:
    case gbExport:
        p.setBrush(paper);
        p.drawRect(QRectF(2.5, 1.5, 9, 12));
        p.setPen(QPen(accent, 1.6));
        p.drawLine(QPointF(8, 8), QPointF(14.5, 8));
        p.drawLine(QPointF(12, 5.5), QPointF(14.5, 8));
        p.drawLine(QPointF(12, 10.5), QPointF(14.5, 8));
        break;
    }
    return pm;
}

// The desktop theme's icon comes first, then the style's pixmap, and last the program's own
// drawing.
QIcon iconOf(TGridButton command, const QWidget* button)
{
    const CommandLook look = lookOf(command);
    const QIcon themed = QIcon::fromTheme(QString::fromLatin1(look.themeIcon));
    if (!themed.isNull())
        return themed;
    if (look.standard != QStyle::SP_CustomBase) {
        const QIcon standard = button->style()->standardIcon(look.standard, nullptr, button);
        if (!standard.isNull())
            return standard;
    }
    return QIcon(drawnGlyph(command, button->palette()));
}

// The commands whose windows live outside the grid.
bool needsHandler(TGridButton command)
{
    switch (command) {
    case gbView:
    case gbPrintGroup:
    case gbLocate:
    case gbSort:
    case gbGraph:
    case gbExport:
        return true;
    default:
        return false;
    }
}

// What the whole program shares: the eleven buttons, the grid showing them, and the
// handlers of the commands whose windows live elsewhere.
struct Bar {
    QList<TStdBtn*> buttons;
    QPointer<DataGrid> owner;
    std::array<DataGrid::CommandHandler, kGridButtonCount> handlers;
};

Bar& bar()
{
    static Bar b;
    return b;
}

void deleteBarButtons()
{
    for (TStdBtn* b : std::as_const(bar().buttons))
        delete b;
    bar().buttons.clear();
}

// Restores the cursor however a command ends.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Each label and button gets a distinct object name: MemLabel1, MemLabel2, and so on.
int labelCounter()
{
    static int n = 0;
    return ++n;
}

int buttonCounter()
{
    static int n = 0;
    return ++n;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Label and buttons

TMemLabel::TMemLabel(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("MemLabel%1").arg(labelCounter()));
    QFont f = QApplication::font();
    // Arial is used if GridSettings finds it available. The translucent background lets the strip
    // show through.
    f.setFamily(GridSettings::availableFamily(QStringLiteral("Arial")));
    f.setPointSize(8);
    f.setBold(true);
    setFont(f);
    setForegroundRole(QPalette::WindowText);
    setAttribute(Qt::WA_TranslucentBackground);
    setTextFormat(Qt::PlainText);
}

TStdBtn::TStdBtn(QWidget* parent)
    : QToolButton(parent)
{
    setObjectName(QStringLiteral("StdBtn%1").arg(buttonCounter()));
    setAutoRaise(true);
    setFixedSize(kButtonSize, kButtonSize);
    setIconSize(QSize(14, 14));
    // A click on a button does not take the focus from the grid; losing focus would hide the bar
    // in focusOutEvent.
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

// ---------------------------------------------------------------------------------------
// Title row

TitleHeader::TitleHeader(DataGrid* grid)
    : QHeaderView(Qt::Horizontal, grid)
    , m_grid(grid)
{
    setObjectName(QStringLiteral("titles"));
    setSectionsClickable(true);
    setHighlightSections(false);
    setSectionsMovable(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// The fixed wrapped height applies only once the header has columns.
int TitleHeader::titleHeight() const
{
    // Room for wrapped titles once there are titles to wrap.
    if (m_grid->TitleWordwrap() && count() > 0)
        return kWrappedTitleHeight;
    return QFontMetrics(m_grid->titleFont()).height() + 8;
}

QSize TitleHeader::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    // The strip sits over the header's top margin, so its height is added above the titles.
    s.setHeight(titleHeight() + m_strip);
    return s;
}

void TitleHeader::setStripHeight(int height)
{
    m_strip = height;
    // The viewport margin pushes the titles below the strip.
    setViewportMargins(0, height, 0, 0);
    updateGeometry();
}

void TitleHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    painter->save();
    // A raised title cell: the button face and a raised edge.
    const QPalette pal = palette();
    painter->fillRect(rect, pal.button());
    qDrawShadePanel(painter, rect, pal, false, 1);
    const QRect text = rect.adjusted(4, 2, -4, -2);
    painter->setFont(m_grid->titleFont());
    painter->setPen(m_grid->m_titleColour);
    const QString caption = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    const Qt::Alignment align = Qt::AlignLeft;
    if (m_grid->TitleWordwrap()) {
        // Word-wrapped into the cell; a caption longer than the cell ends in an ellipsis on
        // its last line that fits.
        const QFontMetrics fm(m_grid->titleFont());
        // The number of lines that fit in the cell, at least one.
        const int lines = std::max(1, text.height() / fm.lineSpacing());
        QRect need = fm.boundingRect(text, int(align) | Qt::TextWordWrap, caption);
        if (need.height() <= text.height()) {
            painter->drawText(text, int(align) | Qt::AlignVCenter | Qt::TextWordWrap, caption);
        } else {
            // Example: three lines fit but the caption needs five. The first two are drawn as laid
            // out, and the third holds the rest of the caption elided with an ellipsis.
            QTextLayout layout(caption, m_grid->titleFont());
            layout.beginLayout();
            int y = text.top();
            for (int i = 0; i < lines; ++i) {
                QTextLine line = layout.createLine();
                if (!line.isValid())
                    break;
                line.setLineWidth(text.width());
                QString part = caption.mid(line.textStart(), line.textLength());
                if (i == lines - 1)
                    part = fm.elidedText(caption.mid(line.textStart()), Qt::ElideRight, text.width());
                painter->drawText(QRect(text.left(), y, text.width(), fm.lineSpacing()), int(align) | Qt::AlignVCenter,
                                  part.trimmed());
                y += fm.lineSpacing();
            }
            layout.endLayout();
        }
    } else {
        const QString shown = QFontMetrics(m_grid->titleFont()).elidedText(caption, Qt::ElideRight, text.width());
        painter->drawText(text, int(align) | Qt::AlignVCenter, shown);
    }
    painter->restore();
}

// ---------------------------------------------------------------------------------------
// The grid

DataGrid::DataGrid(QWidget* parent)
    : DatasetGrid(parent)
    , m_header(new TitleHeader(this))
    , m_strip(new QWidget(m_header))
    , m_label(new TMemLabel(m_strip))
    , m_saveTimer(new QTimer(this))
{
    // Titles start in the normal button text colour and turn navy on focus.
    m_titleColour = palette().color(QPalette::ButtonText);
    const GridSettings& settings = GridSettings::instance();
    setFont(settings.font());
    m_titleFont = settings.titleFont();
    m_header->setFont(m_titleFont);
    setTitleRow(m_header);
    // A click on the titles shows the bar; it never selects a column.
    disconnect(m_header, &QHeaderView::sectionPressed, this, &QTableView::selectColumn);
    // Dropping the grid's own connection to sectionEntered stops a drag over the titles from
    // selecting columns.
    QObject::disconnect(m_header, SIGNAL(sectionEntered(int)), this, nullptr);
    connect(m_header, &QHeaderView::sectionClicked, this, &DataGrid::onTitleClicked);
    connect(m_header, &QHeaderView::sectionResized, this, &DataGrid::onSectionResized);
    // The filter sees presses on the titles and tells the user's resizes apart from the grid's own
    // (see onSectionResized).
    m_header->viewport()->installEventFilter(this);
    // The row height is the font height plus 4 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);

    m_strip->setObjectName(QStringLiteral("buttonStrip"));
    m_strip->setAutoFillBackground(true);
    m_strip->setBackgroundRole(QPalette::Window);
    m_strip->hide();

    // Each change restarts the single-shot timer, so a burst of changes within 300 ms is saved
    // once.
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(300);
    connect(m_saveTimer, &QTimer::timeout, this, [this] { GridSettings::instance().saveLayout(m_loadedKey, m_selected); });

    setRowSelect(settings.rowSelect());
}

DataGrid::~DataGrid()
{
    // Returns the shared buttons before the strip is destroyed, then writes a save that is still
    // pending.
    hideBar();
    if (m_saveTimer->isActive()) {
        m_saveTimer->stop();
        GridSettings::instance().saveLayout(m_loadedKey, m_selected);
    }
}

// --- Data source -----------------------------------------------------------------------

void DataGrid::setDataset(db::Dataset* dataset)
{
    DatasetGrid::setDataset(dataset);
    // Clearing the flag makes Loaded read the stored layout again for the new dataset.
    m_loaded = false;
    Loaded();
}

QStringList DataGrid::columnFieldNames() const
{
    QStringList names;
    const db::Dataset* ds = datasetModel()->dataset();
    if (!ds)
        return names;
    for (int f : datasetModel()->columnFields())
        names << ds->fields().at(f).name;
    return names;
}

QString DataGrid::settingsKey() const
{
    // An unnamed grid has no key, and its layout is neither loaded nor saved. Example: a grid
    // "grid1" in the window "fMain" gives "fMain.grid1".
    if (objectName().isEmpty())
        return {};
    const QWidget* w = window();
    const QString windowName = w && w != this ? w->objectName() : QString();
    return windowName.isEmpty() ? objectName() : windowName + u'.' + objectName();
}

void DataGrid::Loaded()
{
    const QString key = settingsKey();
    // Repeated calls with the same key do nothing. Without a dataset, m_loaded stays false, so a
    // later call still loads.
    if (m_loaded && key == m_loadedKey)
        return;
    if (!dataset())
        return;
    m_loaded = true;
    m_loadedKey = key;
    loadStoredLayout();
    if (!m_sortInfo.isEmpty() && !dataset()->fields().isEmpty())
        m_sortInfo.fillDisplayTexts(*dataset());
}

void DataGrid::loadStoredLayout()
{
    const QStringList stored = GridSettings::instance().layout(m_loadedKey);
    // With nothing stored, the model keeps its default columns.
    if (!stored.isEmpty())
        setSelected(stored);
}

// Each line is "name<tab>width in characters<tab>label". Only the upper-cased name decides the
// columns; the whole lines are kept for their widths.
void DataGrid::setSelected(const QStringList& lines)
{
    QStringList names;
    for (const QString& line : lines) {
        const QString name = line.section(u'\t', 0, 0).trimmed();
        if (!name.isEmpty())
            names << name.toUpper();
    }
    m_selected = lines;
    datasetModel()->setColumnLayout(names);
    applyColumnWidths();
}

QStringList DataGrid::buildSelected() const
{
    QStringList lines;
    const db::Dataset* ds = datasetModel()->dataset();
    if (!ds)
        return lines;
    const QVector<int>& fields = datasetModel()->columnFields();
    for (int c = 0; c < fields.size(); ++c) {
        const db::FieldDef& d = ds->fields().at(fields[c]);
        // Example: a field ZNESEK, 12 characters wide, labelled "Znesek" gives
        // "ZNESEK\t12\tZnesek".
        lines << d.name + u'\t' + QString::number(columnChars(columnWidth(c))) + u'\t'
                + (d.label.isEmpty() ? d.name : d.label);
    }
    return lines;
}

void DataGrid::refreshSelected()
{
    if (!datasetModel()->dataset())
        return;
    m_selected = buildSelected();
    // An unnamed grid still updates m_selected, but nothing is saved.
    if (!m_loadedKey.isEmpty())
        m_saveTimer->start();
}

void DataGrid::applyColumnWidths()
{
    // Widths kept in `selected` win over the fields' own display widths.
    QHash<QString, int> stored;
    for (const QString& line : std::as_const(m_selected)) {
        const int chars = line.section(u'\t', 1, 1).toInt();
        if (chars > 0)
            stored.insert(line.section(u'\t', 0, 0).trimmed().toUpper(), chars);
    }
    // The flag keeps onSectionResized from taking these widths for a user's change.
    m_applyingWidths = true;
    const QStringList names = columnFieldNames();
    for (int c = 0; c < datasetModel()->columnCount(); ++c) {
        // A stored width of 0, or no stored width, falls back to the width that fits the column.
        const int chars = c < names.size() ? stored.value(names[c], 0) : 0;
        setColumnWidth(c, chars > 0 ? columnPixels(chars) : fittedWidth(c));
    }
    m_applyingWidths = false;
}

int DataGrid::titlePixels(int column) const
{
    // The title cell's text lies 4 pixels inside its raised edge on either side; wrapped
    // titles need their longest word.
    const QString title = datasetModel()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const QFontMetrics fm(m_titleFont);
    int need = fm.horizontalAdvance(title);
    if (m_titleWordwrap) {
        // The narrowest width whose wrapped lines fit the title cell's height, never below
        // the longest word.
        int lo = 0;
        for (const QString& word : title.split(u' ', Qt::SkipEmptyParts))
            lo = std::max(lo, fm.horizontalAdvance(word));
        // 45 minus the 2 pixels above and below the text in paintSection.
        const int height = kWrappedTitleHeight - 4;
        const auto fits = [&](int w) {
            return fm.boundingRect(QRect(0, 0, w, 10000), Qt::TextWordWrap, title).height() <= height;
        };
        int hi = std::max(lo, need);
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (fits(mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        need = lo;
    }
    // 10 covers the 4-pixel inset on each side and the raised edge.
    return need + 10;
}

void DataGrid::onSectionResized()
{
    // A width the user dragged is kept; the grid's own sizing is not a change of layout
    // (storing it would fix today's columns and hide the fields a later version adds).
    if (m_applyingWidths || !m_titlesPressed)
        return;
    refreshSelected();
}

bool DataGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_header->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // The flag marks resizes that come from the user's mouse on the titles.
            m_titlesPressed = true;
            break;
        case QEvent::MouseButtonRelease:
            // The release still finishes a resize; the flag goes once it has been handled.
            QTimer::singleShot(0, this, [this] { m_titlesPressed = false; });
            break;
        default:
            break;
        }
    }
    return DatasetGrid::eventFilter(watched, event);
}

void DataGrid::applyColumnChoice(const QStringList& visibleFieldNames)
{
    QStringList lines;
    QStringList names;
    for (const QString& n : visibleFieldNames) {
        // Each entry is "name[<tab>chars[<tab>label]]". split always yields at least one part, so
        // the first part exists even for an empty entry.
        QStringList parts = n.split(u'\t');
        parts[0] = parts[0].trimmed().toUpper();
        names << parts[0];
        lines << parts.join(u'\t');
    }
    m_selected = lines;
    // No field chosen leaves the grid without columns (an empty layout would show them all).
    datasetModel()->setColumnLayout(names.isEmpty() ? QStringList{QString()} : names);
    // A label changed in the chooser shows at once, also when the order stayed.
    if (datasetModel()->columnCount() > 0)
        emit datasetModel()->headerDataChanged(Qt::Horizontal, 0, datasetModel()->columnCount() - 1);
    applyColumnWidths();
    // Rebuilds m_selected from the columns actually shown and schedules the save.
    refreshSelected();
    emit columnsChanged();
}

// --- Properties ------------------------------------------------------------------------

void DataGrid::setRowSelect(bool on)
{
    m_rowSelect = on;
    setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    // Without row selection the grid shows the record indicator column.
    verticalHeader()->setVisible(!on);
}

void DataGrid::setLabelAlign(TLabelAlign a)
{
    m_labelAlign = a;
    refreshLabel();
}

void DataGrid::setLabelText(const QString& text)
{
    m_labelText = text;
    // The grid is named by its caption ("Zbirni zapisi") to a screen reader.
    setAccessibleName(text);
    refreshLabel();
}

void DataGrid::setLabelSpacing(int pixels)
{
    // Negative spacing is clamped to 0.
    m_labelSpacing = std::max(0, pixels);
    refreshLabel();
}

void DataGrid::refreshLabel()
{
    m_label->setText(m_labelText);
    m_label->setToolTip(m_labelText);
    m_label->setVisible(m_labelAlign != laNone);
    // The label lives on the strip, so it is laid out only while the bar is shown.
    if (m_barShown)
        relayoutStrip();
}

bool DataGrid::ShowHorzScrollBar() const
{
    return m_showHorz;
}

void DataGrid::setShowHorzScrollBar(bool on)
{
    m_showHorz = on;
    applyScrollBars();
}

void DataGrid::setShowVertscrollBar(bool on)
{
    m_showVert = on;
    applyScrollBars();
}

void DataGrid::applyScrollBars()
{
    setHorizontalScrollBarPolicy(m_showHorz ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(m_showVert ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void DataGrid::setGridButtons(TGridButtons buttons)
{
    m_buttons = buttons;
    // Only the grid that shows the bar owns the shared buttons, so only it updates their enabled
    // state.
    if (m_barShown)
        for (int i = 0; i < kGridButtonCount; ++i)
            barButtons().at(i)->setEnabled(commandAvailable(kBarOrder[size_t(i)]));
}

void DataGrid::setTitleFont(const QFont& font)
{
    m_titleFont = font;
    m_header->setFont(font);
    m_header->updateGeometry();
    updateGeometries();
    m_header->viewport()->update();
}

void DataGrid::setTitleWordwrap(bool on)
{
    // Setting the same value again skips re-fitting the columns.
    if (m_titleWordwrap == on)
        return;
    m_titleWordwrap = on;
    // Wrapped titles need only their longest word: the columns take their fitted widths again.
    applyColumnWidths();
    m_header->updateGeometry();
    updateGeometries();
    m_header->viewport()->update();
}

void DataGrid::SetSortInfo(const TSortInfo* value)
{
    // A null value leaves the list empty; otherwise its items are added one by one.
    m_sortInfo.clear();
    if (value)
        for (int i = 0; i < value->count(); ++i)
            m_sortInfo.add((*value)[i]);
}

void DataGrid::selectSortItem(const TSortInfoItem* item)
{
    m_sortIndex = m_sortInfo.indexOf(item);
    // An item not in the list gives index -1, and the signal then carries null.
    const TSortInfoItem* current = m_sortIndex >= 0 && m_sortIndex < m_sortInfo.count() ? &m_sortInfo[m_sortIndex] : nullptr;
    emit OnCustomSort(current);
}

bool DataGrid::isHiddenField(const QString& name) const
{
    return m_hiddenFields.contains(name, Qt::CaseInsensitive);
}

// --- The bar ---------------------------------------------------------------------------

const QList<TStdBtn*>& DataGrid::barButtons()
{
    Bar& b = bar();
    // The buttons are created on the first call. A tooltip reads, for example, "Iskanje (Ctrl+F)".
    // A click runs the command on whichever grid owns the bar at that moment, so one set of
    // buttons serves every grid.
    if (b.buttons.isEmpty()) {
        for (int i = 0; i < kGridButtonCount; ++i) {
            const TGridButton command = kBarOrder[size_t(i)];
            auto* button = new TStdBtn;
            const CommandLook look = lookOf(command);
            button->setIcon(iconOf(command, button));
            const QKeySequence key = keyOf(command);
            button->setToolTip(QString::fromUtf8(look.hint)
                               + (key.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(key.toString(QKeySequence::NativeText))));
            // A screen reader names the glyph-only buttons by what they do.
            button->setAccessibleName(QString::fromUtf8(look.hint));
            button->setProperty("glyph", QString::fromLatin1(look.glyph));
            QObject::connect(button, &QToolButton::clicked, button, [command] {
                if (DataGrid* grid = bar().owner)
                    grid->runCommand(command);
            });
            b.buttons << button;
        }
        // The buttons have no owner; they go before the application does.
        qAddPostRoutine(deleteBarButtons);
    }
    return b.buttons;
}

TStdBtn* DataGrid::barButton(TGridButton command)
{
    for (int i = 0; i < kGridButtonCount; ++i)
        if (kBarOrder[size_t(i)] == command)
            return barButtons().at(i);
    // Null for a command that is not on the bar.
    return nullptr;
}

DataGrid* DataGrid::barOwner()
{
    return bar().owner;
}

void DataGrid::setCommandHandler(TGridButton command, CommandHandler handler)
{
    bar().handlers[size_t(command)] = std::move(handler);
    // A handler that is added or removed shows at once on the buttons of the grid that holds the
    // bar. An empty handler makes a command that needs one unavailable.
    if (DataGrid* owner = bar().owner)
        owner->setGridButtons(owner->gridButtons());
}

bool DataGrid::hasCommandHandler(TGridButton command)
{
    return bool(bar().handlers[size_t(command)]);
}

bool DataGrid::commandAvailable(TGridButton command) const
{
    if (!m_buttons.contains(command))
        return false;
    return !needsHandler(command) || hasCommandHandler(command);
}

void DataGrid::onTitleClicked(int)
{
    // A second click on the titles hides the bar.
    if (m_barShown) {
        hideBar();
        return;
    }
    // A click on the titles enters the grid, so that leaving it hides the bar again.
    if (focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    showBar();
}

void DataGrid::showBar()
{
    if (m_barShown)
        return;
    // Takes the buttons from the grid that showed them before; its hideBar releases them while it
    // is still the owner.
    if (DataGrid* other = bar().owner; other && other != this)
        other->hideBar();
    const QList<TStdBtn*>& buttons = barButtons();
    for (int i = 0; i < kGridButtonCount; ++i) {
        TStdBtn* b = buttons.at(i);
        b->setParent(m_strip);
        b->setEnabled(commandAvailable(kBarOrder[size_t(i)]));
        b->show();
    }
    bar().owner = this;
    m_barShown = true;
    // Runs after m_barShown is set, so the strip is laid out and the header makes room for it.
    refreshLabel();
    m_strip->show();
    m_strip->raise();
    emit barVisibilityChanged(true);
}

void DataGrid::hideBar()
{
    if (!m_barShown)
        return;
    // The title colour goes back to normal along with the bar.
    m_titleColour = palette().color(QPalette::ButtonText);
    m_barShown = false;
    m_strip->hide();
    m_header->setStripHeight(0);
    updateGeometries();
    // The buttons are released only if this grid still owns them; another grid may already have
    // taken them.
    if (bar().owner == this) {
        bar().owner = nullptr;
        for (TStdBtn* b : barButtons()) {
            b->setParent(nullptr);
            b->hide();
        }
    }
    m_header->viewport()->update();
    emit barVisibilityChanged(false);
}

void DataGrid::relayoutStrip()
{
    const int labelHeight = m_label->sizeHint().height();
    // Example: a 14-pixel label with a spacing of 4 gives max(21, 18) = 21 pixels, with the
    // buttons 1 pixel from the top.
    const int height = std::max(kButtonSize + 3, labelHeight + m_labelSpacing);
    const int buttonTop = (height - kButtonSize) / 2;
    const QList<TStdBtn*>& buttons = barButtons();
    int x = kFirstButtonLeft;
    for (int i = 0; i < kGridButtonCount; ++i) {
        if (buttons.at(i)->parentWidget() == m_strip)
            buttons.at(i)->move(x, buttonTop);
        // Every slot advances x, including a button held elsewhere, so each command keeps its
        // place. After eleven buttons the label starts at 206 plus the spacing.
        x += kButtonSize;
    }
    const int labelLeft = x + m_labelSpacing;
    const int labelWidth = std::max(0, width() - kLabelWidthReserve);
    m_label->setGeometry(labelLeft, buttonTop, labelWidth, kButtonSize);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The header's geometry is updated only when the strip's height actually changes.
    if (m_header->stripHeight() != height) {
        m_header->setStripHeight(height);
        updateGeometries();
    }
    m_strip->setGeometry(0, 0, m_header->width(), height);
}

void DataGrid::resizeEvent(QResizeEvent* event)
{
    DatasetGrid::resizeEvent(event);
    if (m_barShown)
        relayoutStrip();
}

// --- Focus, keys, mouse ----------------------------------------------------------------

void DataGrid::updateTitleColour(bool focused)
{
    m_titleColour = focused ? kNavy : palette().color(QPalette::ButtonText);
    m_header->viewport()->update();
}

void DataGrid::focusInEvent(QFocusEvent* event)
{
    DatasetGrid::focusInEvent(event);
    updateTitleColour(true);
}

void DataGrid::focusOutEvent(QFocusEvent* event)
{
    // Another window taking over (a dialog of a command, a message box, a menu) is not
    // leaving the grid.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) {
        hideBar();
        updateTitleColour(false);
    }
    DatasetGrid::focusOutEvent(event);
}

void DataGrid::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A grid whose zoom nobody takes leaves Enter to its dialog's default button.
        if (!isSignalConnected(QMetaMethod::fromSignal(&DataGrid::zoomRequested)) || !m_buttons.contains(gbZoom)) {
            event->ignore();
            return;
        }
        Zoom();
        event->accept();
        return;
    }
    // Records are never deleted from the keyboard.
    if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
        event->accept();
        return;
    }
    const QKeySequence pressed(event->keyCombination());
    for (TGridButton command : kBarOrder) {
        // A command's key is consumed even when the command is unavailable, so it never reaches
        // the base grid's own handling.
        if (!keyOf(command).isEmpty() && keyOf(command) == pressed) {
            event->accept();
            if (commandAvailable(command))
                runCommand(command);
            return;
        }
    }
    DatasetGrid::keyPressEvent(event);
}

void DataGrid::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu lists only available commands. The QPointer catches the grid being deleted while
    // the menu runs.
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("mnuGrid"));
    for (TGridButton command : kBarOrder) {
        if (!commandAvailable(command))
            continue;
        QAction* action = menu.addAction(iconOf(command, this), QString::fromUtf8(lookOf(command).hint));
        action->setShortcut(keyOf(command));
        action->setData(int(command));
    }
    if (menu.isEmpty())
        return;
    QPointer<DataGrid> self(this);
    const QAction* chosen = menu.exec(event->globalPos());
    if (chosen && self)
        runCommand(TGridButton(chosen->data().toInt()));
    event->accept();
}

void DataGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base handler may delete the grid through its doubleClicked receivers, so Zoom runs only
    // if the grid still exists.
    QPointer<DataGrid> self(this);
    DatasetGrid::mouseDoubleClickEvent(event); // doubleClicked: the form's OnDblClick
    if (self)
        Zoom();
}

void DataGrid::wheelEvent(QWheelEvent* event)
{
    const int dy = event->angleDelta().y();
    if (dy == 0) {
        DatasetGrid::wheelEvent(event);
        return;
    }
    // A notch moves the record, like the arrow keys; a touchpad's small steps add up.
    m_wheelRemainder += dy;
    const int notches = m_wheelRemainder / 120;
    m_wheelRemainder %= 120;
    if (notches == 0) {
        event->accept();
        return;
    }
    if (focusPolicy() != Qt::NoFocus && isEnabled() && !hasFocus())
        setFocus(Qt::MouseFocusReason);
    db::Dataset* ds = isAttached() ? dataset() : nullptr;
    bool moved = false;
    if (ds && ds->active()) {
        for (int i = 0; i < std::abs(notches); ++i) {
            const int before = ds->recNo();
            if (notches < 0)
                ds->next();
            else
                ds->prior();
            moved = moved || ds->recNo() != before;
        }
    }
    // The event is accepted only when a record moved, so at the first or last record it can pass
    // to the parent.
    event->setAccepted(moved);
}

void DataGrid::showEvent(QShowEvent* event)
{
    DatasetGrid::showEvent(event);
    Loaded(); // the window's name is known once the grid is in it
}

// --- Commands --------------------------------------------------------------------------

void DataGrid::runCommand(TGridButton command)
{
    // An Abort ends the command without a message; any other exception is shown with the program's
    // name.
    try {
        switch (command) {
        case gbZoom: Zoom(); break;
        case gbView: ColumnChooser(); break;
        case gbPrint: Print(); break;
        case gbPrintGroup: PrintGroup(); break;
        case gbLocate: Locate(); break;
        case gbRefresh: Refresh(); break;
        case gbSort: Sort(); break;
        case gbTitleWordWrap: ToggleTitleWordWrap(); break;
        case gbGraph: Chart(); break;
        case gbCopyToClip: CopyToClipboard(); break;
        case gbExport: Export(); break;
        }
    } catch (const Abort&) {
        // cancelled by the user: nothing to say
    } catch (const std::exception& e) {
        QMessageBox::critical(this, Version::programName(), QString::fromUtf8(e.what()));
    }
}

void DataGrid::Zoom()
{
    if (!m_buttons.contains(gbZoom))
        return;
    emit zoomRequested();
}

void DataGrid::ColumnChooser()
{
    if (!m_buttons.contains(gbView) || !dataset() || !hasCommandHandler(gbView))
        return;
    bar().handlers[gbView](*this);
}

void DataGrid::Print()
{
    db::Dataset* ds = dataset();
    if (!m_buttons.contains(gbPrint) || !ds || !ds->active())
        return;
    // A receiver of OnPrint replaces the built-in printing.
    if (isSignalConnected(QMetaMethod::fromSignal(&DataGrid::OnPrint))) {
        emit OnPrint();
        return;
    }
    refreshLabel();
    // The done message is sent only when previewAndPrint reports success.
    if (ReportPrinter::instance().previewAndPrint(this, m_labelText, font(), *ds, columnFieldNames()))
        emit commandDone(QStringLiteral("Seznam \"%1\" je natisnjen.").arg(m_labelText));
}

void DataGrid::PrintGroup()
{
    if (!dataset() || !hasCommandHandler(gbPrintGroup))
        return;
    WaitCursor wait;
    bar().handlers[gbPrintGroup](*this);
}

void DataGrid::Locate()
{
    db::Dataset* ds = dataset();
    if (!m_buttons.contains(gbLocate) || !ds || !ds->active() || !hasCommandHandler(gbLocate))
        return;
    bar().handlers[gbLocate](*this);
}

void DataGrid::Refresh()
{
    db::Dataset* ds = dataset();
    if (!ds || !ds->active())
        return;
    WaitCursor wait;
    // Closing and reopening the dataset reads its records again.
    ds->close();
    ds->open();
}

void DataGrid::Sort()
{
    if (!m_buttons.contains(gbSort) || !hasCommandHandler(gbSort))
        return;
    bar().handlers[gbSort](*this);
}

void DataGrid::ToggleTitleWordWrap()
{
    setTitleWordwrap(!m_titleWordwrap);
}

void DataGrid::Chart()
{
    // The chart takes the first column as x and the second as y.
    if (!dataset() || datasetModel()->columnCount() < 2 || !hasCommandHandler(gbGraph))
        return;
    bar().handlers[gbGraph](*this);
}

bool DataGrid::CopyToClipboard()
{
    db::Dataset* ds = dataset();
    if (!ds || !ds->active())
        return false;
    WaitCursor wait;
    TfProgress* progressWindow = TfProgress::instance();
    // The guard finishes the progress window on every exit, including an exception.
    struct Hide {
        TfProgress* w;
        ~Hide() { w->Finish(); }
    } hide{progressWindow};
    bool started = false;
    // The first call opens the progress window with the total, and later calls advance it one
    // step.
    auto progress = [&](int, int total) {
        if (!started) {
            progressWindow->Start(QStringLiteral("Copy to clipboard"), total);
            started = true;
        } else {
            progressWindow->Step(); // throws Abort after Cancel
        }
        return true;
    };
    QList<int> fields;
    for (int f : datasetModel()->columnFields())
        fields << f;
    // A grid that is not attached copies every visible field instead of its own columns.
    if (!isAttached())
        fields = visibleFields(*ds);
    std::optional<QString> text;
    try {
        text = clipboardText(*ds, fields, m_labelText, progress);
    } catch (const Abort&) {
        return false; // cancelled: the clipboard keeps what it had
    }
    // No text means there is nothing to copy, and the clipboard is left as it was.
    if (!text)
        return false;
    QGuiApplication::clipboard()->setText(*text);
    emit commandDone(QStringLiteral("Seznam \"%1\" je kopiran v odložišče (vrstic: %2).").arg(m_labelText).arg(ds->recordCount()));
    return true;
}

void DataGrid::Export()
{
    if (!dataset() || !hasCommandHandler(gbExport))
        return;
    WaitCursor wait;
    bar().handlers[gbExport](*this);
}

} // namespace rek2::toolkit
