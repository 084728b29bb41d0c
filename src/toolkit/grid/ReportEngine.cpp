/*
 * Lays out a ruled table report page by page over a ReportSurface; PainterSurface is the
 * implementation that draws through a QPainter onto a paged device. begin fixes the page range,
 * measures the average bold character and lays out the first page header. printRows then splits
 * the columns into page widths, and for each width lays out the header, the width note, the column
 * header row and one recordRow per record, breaking pages with continuation marks. Every drawing
 * goes through text and line, which draw only while the current page lies in fromPage..toPage, so
 * pages outside the range are still measured and broken the same way. m_x and m_y are the shared
 * pen position: each row advances them and newPage resets them.
 */
#include "toolkit/grid/ReportEngine.h"
#include "base/Formats.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QStringList>
#include <algorithm>

namespace rek2::toolkit {

namespace {

// Every text is drawn from at most 1000 characters; an empty one as a single space.
QString boxText(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral(" ");
    return text.left(ReportLayout::maxTextLength);
}

// Copies the font with its point or pixel size multiplied and truncated, e.g. 11 pt at 1.5 gives
// 16; a font with neither size positive is returned unscaled.
QFont scaled(const QFont& base, double scale)
{
    QFont f = base;
    if (scale != 1.0) {
        if (base.pointSize() > 0)
            f.setPointSize(int(base.pointSize() * scale));
        else if (base.pixelSize() > 0)
            f.setPixelSize(int(base.pixelSize() * scale));
    }
    return f;
}

} // namespace

// ---------------------------------------------------------------------------------------
// PainterSurface

PainterSurface::PainterSurface(QPagedPaintDevice* device) : m_device(device) {}

// Ends a still active painter so the device closes its job when the surface goes away.
PainterSurface::~PainterSurface()
{
    if (m_painter.isActive())
        m_painter.end();
}

bool PainterSurface::begin()
{
    if (!m_painter.begin(m_device))
        return false;
    // The one-pixel black pen is what every rule of the table is drawn with.
    m_painter.setPen(QPen(Qt::black, 1));
    return true;
}

bool PainterSurface::end()
{
    // An inactive painter counts as ended; otherwise the answer is QPainter::end's.
    return !m_painter.isActive() || m_painter.end();
}

int PainterSurface::pageWidth() const { return m_device->width(); }
int PainterSurface::pageHeight() const { return m_device->height(); }

void PainterSurface::setFont(const QFont& font) { m_painter.setFont(font); }
QFont PainterSurface::font() const { return m_painter.font(); }

int PainterSurface::textWidth(const QString& text) const
{
    return m_painter.fontMetrics().horizontalAdvance(text);
}

int PainterSurface::textHeight(const QString& text) const
{
    // The huge width keeps the text on one line, so the answer is one line's height in the current
    // font.
    return m_painter.fontMetrics().boundingRect(QRect(0, 0, 100000, 0), Qt::TextSingleLine, text).height();
}

int PainterSurface::wrappedHeight(const QString& text, int width) const
{
    // The width is held at least 1, so a zero or negative column still measures, wrapping word by
    // word.
    return m_painter.fontMetrics()
        .boundingRect(QRect(0, 0, std::max(width, 1), 0), Qt::TextWordWrap, text)
        .height();
}

QString PainterSurface::cutToWidth(const QString& text, int width) const
{
    const QFontMetrics fm = m_painter.fontMetrics();
    if (fm.horizontalAdvance(text) <= width)
        return text;
    // Longest prefix that fits, by bisection over the advance of the prefix.
    qsizetype lo = 0, hi = text.size();
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (fm.horizontalAdvance(text.left(mid)) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    return text.left(lo);
}

void PainterSurface::drawText(const QRect& box, int flags, const QString& text)
{
    // An empty box draws nothing.
    if (box.width() <= 0 || box.height() <= 0)
        return;
    // save/restore keeps the clip from reaching later texts and lines; TextDontClip widens the
    // clip to the whole page instead of the box.
    m_painter.save();
    const QRect page(0, 0, pageWidth(), pageHeight());
    m_painter.setClipRect((flags & Qt::TextDontClip) ? page : box.intersected(page));
    m_painter.drawText(box, flags, text);
    m_painter.restore();
}

void PainterSurface::drawLine(int x1, int y1, int x2, int y2)
{
    m_painter.drawLine(x1, y1, x2, y2);
}

bool PainterSurface::newSheet()
{
    return m_device->newPage();
}

// ---------------------------------------------------------------------------------------
// ReportEngine

const QString& ReportEngine::continuationMark()
{
    static const QString mark = QStringLiteral("> > >");
    return mark;
}

void ReportEngine::begin(ReportSurface* surface, const QString& title, const QFont& font, int fromPage, int toPage)
{
    m_surface = surface;
    // A fromPage below 1 becomes 1 and a toPage below it becomes fromPage, e.g. 5..3 prints only
    // page 5.
    m_from = std::max(1, fromPage);
    m_to = std::max(m_from, toPage);
    m_page = 1;
    m_x = ReportLayout::leftMargin;
    m_y = ReportLayout::topMargin;
    m_base = font;
    m_title = title;
    m_headerDone = false;
    m_rowsOnPage = 0;
    m_failed = false;
    // A sheet is counted for page 1 only when page 1 is in the range.
    m_sheets = drawing() ? 1 : 0;

    QFont bold = m_base;
    bold.setBold(true);
    m_surface->setFont(bold);
    // The average character is the bold width of 24 capitals divided by 24, at least 1; every
    // column width and inset is derived from it.
    m_avgChar = std::max(1, m_surface->textWidth(QStringLiteral("ABCDEFGHIJKLMNOPRSTUWZXY")) / 24);
    baseFont();
    pageHeader();
}

void ReportEngine::end()
{
    // The page range, the failure flag and the sheet count are kept, so sheets() can still be read
    // after the report has ended.
    m_surface = nullptr;
    m_x = ReportLayout::leftMargin;
    m_y = ReportLayout::topMargin;
    m_title.clear();
    m_page = 1;
    m_headerDone = false;
    m_rowsOnPage = 0;
}

// The base font with exactly the given style (the base's own style for baseFont).
void ReportEngine::setFont(bool bold, bool italic, double scale)
{
    QFont f = scaled(m_base, scale);
    f.setBold(bold);
    f.setItalic(italic);
    // Underline and strike-out are cleared so the header, note and row fonts show none that the
    // base font carries.
    f.setUnderline(false);
    f.setStrikeOut(false);
    m_surface->setFont(f);
}

void ReportEngine::baseFont()
{
    m_surface->setFont(m_base);
}

int ReportEngine::lineHeight() const
{
    // The sample holds tall and descending glyphs, so the height covers a full line of any text.
    return m_surface->textHeight(QStringLiteral("p^{}[]yq$"));
}

int ReportEngine::right() const
{
    return m_surface->pageWidth() - ReportLayout::rightMargin;
}

int ReportEngine::usableBottom() const
{
    return m_surface->pageHeight() - ReportLayout::bottomMargin;
}

int ReportEngine::cellInset() const
{
    // E.g. an average character of 30 px leaves 5 px on either side.
    return m_avgChar / 6;
}

int ReportEngine::columnWidth(const ReportColumn& column, int x) const
{
    const int w = std::max(0, column.chars) * m_avgChar;
    // Negative chars count as zero, and the width ends one pixel left of the right margin. E.g.
    // right 980, x 900, 10 chars of 20 px: min(200, 79) gives 79; at or past the margin the width
    // is 0.
    return std::max(0, std::min(w, right() - x - 1));
}

QVector<QVector<int>> ReportEngine::pageWidths(const QVector<ReportColumn>& columns) const
{
    QVector<QVector<int>> widths;
    if (columns.isEmpty())
        return widths;
    const auto full = [this](const ReportColumn& c) { return std::max(0, c.chars) * m_avgChar; };
    const int key = keyColumn(columns);
    const int keyWidth = full(columns[key]);
    QVector<int> current;
    int own = 0; // columns of the page width besides a repeated key
    // Each column takes its width plus 3 px for the rule between columns.
    int x = ReportLayout::leftMargin;
    for (int i = 0; i < columns.size(); ++i) {
        if (i == key && current.contains(key))
            continue; // it leads this page width already
        const int w = full(columns[i]);
        // own > 0 means a page width is never left without a column of its own, so a column wider
        // than the page stands alone. E.g. key 0 at 100 px, columns 1..5 at 300 px, limit 979:
        // [0,1,2], [0,3,4], [0,5].
        if (own > 0 && x + w > right() - 1) {
            widths.append(current);
            current.clear();
            own = 0;
            x = ReportLayout::leftMargin;
            // The key column again, unless it comes next anyway or it and the next one do
            // not fit together.
            if (i != key && x + keyWidth + 3 + w <= right() - 1) {
                current.append(key);
                x += keyWidth + 3;
            }
        }
        current.append(i);
        ++own;
        x += w + 3;
    }
    widths.append(current);
    return widths;
}

int ReportEngine::keyColumn(const QVector<ReportColumn>& columns)
{
    // The first name starting with "ID_" in any case wins; with none, or no columns, the answer is
    // 0.
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name.startsWith(QLatin1String("ID_"), Qt::CaseInsensitive))
            return i;
    return 0;
}

QString ReportEngine::headerLine() const
{
    const QDateTime now = QDateTime::currentDateTime();
    return QStringLiteral(" %1 %2, Stran %3").arg(fmt::date(now.date()), fmt::time(now.time())).arg(m_page);
}

// Draws the text into the box when the page is in the range, and answers the height it
// takes: the wrapped height with wrap, else one line.
int ReportEngine::text(const QRect& box, int flags, const QString& value, bool wrap)
{
    // An empty value becomes a space, so it still takes one line's height.
    const QString t = boxText(value);
    int h;
    QRect r = box;
    if (wrap) {
        h = m_surface->wrappedHeight(t, box.width());
        // The box grows to the measured wrapped height, so the clip in drawText does not cut off
        // wrapped lines.
        r.setHeight(h);
        flags |= Qt::TextWordWrap;
    } else {
        h = m_surface->textHeight(t);
        // A box with no height takes one line's; record rows pass their line height and keep it.
        if (r.height() <= 0)
            r.setHeight(h);
        flags |= Qt::TextSingleLine;
    }
    // Off-range pages are only measured, so their layout matches what a printed range would show.
    if (drawing())
        m_surface->drawText(r, flags | Qt::AlignTop, t);
    return h;
}

void ReportEngine::line(int x1, int y1, int x2, int y2)
{
    // Rules are drawn only on pages in the range and only when ReportLayout::ruling is set.
    if (drawing() && ReportLayout::ruling)
        m_surface->drawLine(x1, y1, x2, y2);
}

void ReportEngine::pageHeader()
{
    // The first page's header is laid out in begin, so printRows' later call on that page does
    // nothing.
    if (m_headerDone)
        return;
    // Date, time and page, right-aligned at the right margin.
    setFont(false, true);
    const QString head = headerLine();
    // The width is estimated as characters times the average; with TextDontClip and right
    // alignment, a longer header still ends at the right margin.
    const int w = int(head.size()) * m_avgChar;
    const int hh = text(QRect(right() - w, m_y, w, 0), Qt::AlignRight | Qt::TextDontClip, head, false);
    m_y += hh + ReportLayout::gap;
    // The title, word-wrapped across the page.
    setFont(true, false, 1.5);
    // The title is bold at one and a half times the base size, wrapped between the margins.
    const int th = text(QRect(ReportLayout::leftMargin, m_y,
                              m_surface->pageWidth() - ReportLayout::leftMargin - ReportLayout::rightMargin, 0),
                        Qt::AlignLeft, m_title, true);
    m_y += th + ReportLayout::gap;
    m_x = ReportLayout::leftMargin;
    m_headerDone = true;
    // A fresh header lets the width note follow it once on this page.
    m_noteDone = false;
    baseFont();
}

void ReportEngine::widthNoteLine()
{
    if (m_widthNote.isEmpty() || m_noteDone)
        return;
    setFont(false, true);
    const int h = text(QRect(ReportLayout::leftMargin, m_y,
                             m_surface->pageWidth() - ReportLayout::leftMargin - ReportLayout::rightMargin, 0),
                       Qt::AlignLeft, m_widthNote, true);
    m_y += h + ReportLayout::gap;
    m_noteDone = true;
    baseFont();
}

QString ReportEngine::widthNote(const QVector<int>& band, int bandIndex, int bands, int total, int key)
{
    // A page width after the first begins with the key column again: "stolpci 1, 10–18";
    // its own columns follow as runs of neighbours.
    const bool keyAgain = bandIndex > 0 && band.size() > 1 && band.first() == key && band[1] != key + 1;
    QStringList runs;
    if (keyAgain)
        runs << QString::number(key + 1);
    for (qsizetype i = keyAgain ? 1 : 0; i < band.size();) {
        qsizetype j = i;
        while (j + 1 < band.size() && band[j + 1] == band[j] + 1)
            ++j;
        runs << (i == j ? QString::number(band[i] + 1) : QStringLiteral("%1–%2").arg(band[i] + 1).arg(band[j] + 1));
        i = j + 1;
    }
    const QString range = runs.join(QStringLiteral(", "));
    return QStringLiteral("stolpci %1 od %2, širina %3 od %4").arg(range).arg(total).arg(bandIndex + 1).arg(bands);
}

void ReportEngine::columnHeaderRow(const QVector<ReportColumn>& columns)
{
    setFont(false, true);
    const int lh = lineHeight();
    int h = ReportLayout::gap + lh + 1;
    // The header needs room for itself and one more row of its height, e.g. lh 40 gives h 46, so
    // with usableBottom 3000 m_y must be at most 2908; otherwise nothing is laid out and m_y
    // stays.
    if (usableBottom() < 2 * h + m_y) {
        baseFont();
        return;
    }
    struct Cell { int x, w; };
    QVector<Cell> cells;
    m_x = ReportLayout::leftMargin;
    for (const ReportColumn& c : columns) {
        if (m_x >= right())
            break;
        const int w = columnWidth(c, m_x);
        const int in = std::min(cellInset(), w / 4);
        const int drawn = text(QRect(m_x + 1 + in, m_y + ReportLayout::gap / 2 + 1, w - 2 * in, 0), int(c.alignment),
                               c.label, true);
        // A label wrapped on more lines makes the row taller, so that it stays above the rule.
        h = std::max(h, drawn + ReportLayout::gap + 1);
        cells.append({m_x, w});
        m_x += w + 3;
    }
    const int bottom = m_y + h;
    if (!cells.isEmpty()) {
        // Each column's rule stands at x + w + 2, inside the 3-px step between columns.
        for (const Cell& c : cells)
            line(c.x + c.w + 2, m_y, c.x + c.w + 2, bottom);
        const int end = cells.last().x + cells.last().w + 2;
        line(ReportLayout::leftMargin, m_y, end, m_y);
        line(ReportLayout::leftMargin, m_y, ReportLayout::leftMargin, bottom);
        line(ReportLayout::leftMargin, bottom, end, bottom);
    }
    m_x = ReportLayout::leftMargin;
    // The next row starts one pixel below the bottom rule.
    m_y = bottom + 1;
    baseFont();
}

bool ReportEngine::recordRow(const QVector<ReportColumn>& columns, int row, int recNo, const TextFn& textOf, bool force)
{
    setFont(true, false);
    const int lh = lineHeight();
    // A row is one bold line plus the gap plus one pixel for its rule.
    const int bottom = m_y + lh + ReportLayout::gap + 1;
    if (usableBottom() < bottom && !force) {
        baseFont();
        return false;
    }
    m_x = ReportLayout::leftMargin;
    int end = m_x;
    for (int i = 0; i < columns.size(); ++i) {
        if (m_x >= right())
            break;
        const ReportColumn& c = columns[i];
        const int w = columnWidth(c, m_x);
        // Values are fetched only for drawn pages and non-empty widths, so textOf is not called
        // for skipped pages.
        if (drawing() && w > 0) {
            // A "#" column shows the running record number instead of a field value.
            const QString value = c.name == QLatin1String("#") ? QString::number(recNo) : textOf(row, i);
            const int in = std::min(cellInset(), w / 4);
            // The value is cut to the width inside the insets, so a single line never runs past
            // its rule.
            const QString cut = m_surface->cutToWidth(boxText(value), w - 2 * in);
            text(QRect(m_x + 1 + in, m_y + ReportLayout::gap / 2 + 1, w - 2 * in, lh), int(c.alignment), cut, false);
        }
        line(m_x + w + 2, m_y, m_x + w + 2, bottom);
        end = m_x + w + 2;
        m_x += w + 3;
    }
    line(ReportLayout::leftMargin, m_y, ReportLayout::leftMargin, bottom);
    line(ReportLayout::leftMargin, bottom, end, bottom);
    m_x = ReportLayout::leftMargin;
    m_y = bottom + 1;
    // The count lets printRows tell a fresh page, where a row that does not fit is forced.
    ++m_rowsOnPage;
    baseFont();
    return true;
}

void ReportEngine::leftMark()
{
    const int h = text(QRect(ReportLayout::leftMargin, m_y, m_avgChar * 10, 0), Qt::AlignLeft | Qt::TextDontClip,
                       continuationMark(), false);
    // The left mark opens a continued page below its column header row and pushes the records
    // down.
    m_y += h + ReportLayout::gap;
}

void ReportEngine::rightMark()
{
    const int w = m_avgChar * 10;
    // The right mark does not advance m_y, since a new page always follows it.
    text(QRect(right() - w, m_y, w, 0), Qt::AlignRight | Qt::TextDontClip, continuationMark(), false);
}

bool ReportEngine::newPage()
{
    // A sheet is started only when leaving a page in the range for one also in it. E.g. range
    // 3..5: leaving pages 1 and 2 starts none, so page 3 lands on the first sheet; leaving 3 and 4
    // starts one each; leaving 5 starts none.
    if (m_page >= m_from && m_page < m_to) {
        if (!m_surface->newSheet()) {
            // A failed sheet marks the engine failed, so any later printRows answers false at
            // once.
            m_failed = true;
            return false;
        }
    }
    ++m_page;
    if (drawing())
        ++m_sheets;
    m_headerDone = false;
    m_noteDone = false;
    m_rowsOnPage = 0;
    m_x = ReportLayout::leftMargin;
    m_y = ReportLayout::topMargin;
    return true;
}

bool ReportEngine::printRows(const QString& title, const QVector<ReportColumn>& columns, int rowCount,
                             const TextFn& textOf, const ProgressFn& progress)
{
    if (!m_surface || m_failed)
        return false;
    // An empty title keeps the one given to begin.
    if (!title.isEmpty())
        m_title = title;

    // Columns wider than the page continue on further page widths: all records with the
    // columns of the first, then all records again with those of the next, each on its own
    // sheets, so every column the grid shows is printed at the grid's own font size.
    const QVector<QVector<int>> widths = pageWidths(columns);
    const int total = int(columns.size());
    // With no columns there is still one pass, laying out the header and the rows without cells.
    for (int band = 0; band < std::max<qsizetype>(1, widths.size()); ++band) {
        QVector<ReportColumn> shown;
        QVector<int> index;
        if (!widths.isEmpty()) {
            for (int i : widths[band]) {
                shown.append(columns[i]);
                index.append(i);
            }
        }
        // Each later page width starts on a new page; once that page lies past the range there is
        // nothing left to draw.
        if (band > 0) {
            if (!newPage())
                return false;
            if (m_page > m_to)
                return true;
        }
        m_widthNote.clear();
        if (widths.size() > 1)
            m_widthNote = widthNote(widths[band], band, int(widths.size()), total, keyColumn(columns));
        // The band's column position is mapped back, so textOf always receives the column's index
        // in the full list.
        const auto bandText = [&](int row, int column) { return textOf(row, index[column]); };

        // The first page's header came with begin(); the note follows it there as on
        // every later page.
        pageHeader();
        widthNoteLine();
        columnHeaderRow(shown);
        // Band 0 shows a mark only when earlier output has already moved past page 1; a later
        // width starts its records over.
        if (m_page > 1 && band == 0)
            leftMark();

        // Record numbers restart for each page width, so "#" repeats the same numbers on every
        // width.
        int recNo = 0;
        int row = 0;
        while (row < rowCount) {
            // A fresh page that cannot hold the row even so prints it cut at the page's end;
            // otherwise the same row would be tried on new pages for ever.
            if (recordRow(shown, row, recNo + 1, bandText, m_rowsOnPage == 0)) {
                ++recNo;
                ++row;
            } else {
                rightMark();
                if (!newPage())
                    return false;
                if (m_page > m_to)
                    return true; // the rest lies after the chosen pages: nothing more to print
                pageHeader();
                widthNoteLine();
                columnHeaderRow(shown);
                leftMark();
            }
            // Progress is called after every attempt, including a row that did not fit, with the
            // count printed in this width.
            if (progress && !progress(recNo))
                return false;
        }
    }
    // The note is cleared so a later printRows call does not inherit the last width's note.
    m_widthNote.clear();
    return true;
}

} // namespace rek2::toolkit
