#pragma once
#include <QFont>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QVector>
#include <functional>

class QPagedPaintDevice;

namespace rek2::toolkit {

// Page layout of every report, in device pixels of the target.
struct ReportLayout {
    static constexpr int leftMargin = 20;
    static constexpr int rightMargin = 20;
    static constexpr int topMargin = 50;
    static constexpr int bottomMargin = 200;
    static constexpr int gap = 5;      // added after every printed line
    static constexpr bool ruling = true;
    static constexpr int maxTextLength = 1000; // characters of one drawn text
};

// What the report engine draws on: a paged target with a current font. The measures are
// taken in the current font; drawText and drawLine draw; newSheet starts the next sheet
// and answers false when the target cannot.
class ReportSurface {
public:
    virtual ~ReportSurface() = default;
    virtual int pageWidth() const = 0;
    virtual int pageHeight() const = 0;
    virtual void setFont(const QFont& font) = 0;
    virtual QFont font() const = 0;
    virtual int textWidth(const QString& text) const = 0;
    // Height of one line holding the text.
    virtual int textHeight(const QString& text) const = 0;
    // Height of the text word-wrapped into the width.
    virtual int wrappedHeight(const QString& text, int width) const = 0;
    // The longest beginning of the text that fits in the width.
    virtual QString cutToWidth(const QString& text, int width) const = 0;
    // flags: Qt alignment plus Qt::TextWordWrap; the text is clipped to the box.
    virtual void drawText(const QRect& box, int flags, const QString& text) = 0;
    virtual void drawLine(int x1, int y1, int x2, int y2) = 0;
    virtual bool newSheet() = 0;
};

// A surface over a QPainter on a printer or a PDF writer.
class PainterSurface : public ReportSurface {
public:
    explicit PainterSurface(QPagedPaintDevice* device);
    ~PainterSurface() override;

    bool begin();   // starts the job; false when the target refuses
    bool end();     // finishes the job; false when it failed
    bool isActive() const { return m_painter.isActive(); }

    int pageWidth() const override;
    int pageHeight() const override;
    void setFont(const QFont& font) override;
    QFont font() const override;
    int textWidth(const QString& text) const override;
    int textHeight(const QString& text) const override;
    int wrappedHeight(const QString& text, int width) const override;
    QString cutToWidth(const QString& text, int width) const override;
    void drawText(const QRect& box, int flags, const QString& text) override;
    void drawLine(int x1, int y1, int x2, int y2) override;
    bool newSheet() override;

private:
    QPagedPaintDevice* m_device;
    QPainter m_painter;
};

// One printed column: a field of the dataset.
struct ReportColumn {
    QString name;    // field name; "#" prints the record number
    QString label;   // column header text
    int chars = 10;  // display width in characters
    Qt::Alignment alignment = Qt::AlignLeft;
};

// The layout of a ruled table report: page header with date, time and page number, the
// title, the column header row, one row per record, continuation marks "> > >" and page
// breaks, drawn only on the pages of the chosen range. Widget-free; the printer, the print
// dialog and the progress window belong to ReportPrinter.
class ReportEngine {
public:
    using TextFn = std::function<QString(int row, int column)>;
    // Called after every attempt at a record with the number of records printed so far;
    // answers false to stop (cancel).
    using ProgressFn = std::function<bool(int recNo)>;

    // Starts a report on the surface: page 1, the margins, the base font, the measures,
    // and the header of the first page. Pages outside fromPage..toPage are laid out
    // without output.
    void begin(ReportSurface* surface, const QString& title, const QFont& font, int fromPage = 1, int toPage = 999);
    // Prints the rows. Answers false when the target failed or progress asked to stop.
    bool printRows(const QString& title, const QVector<ReportColumn>& columns, int rowCount, const TextFn& text,
                   const ProgressFn& progress = {});
    void end();

    bool isActive() const { return m_surface != nullptr; }
    int page() const { return m_page; }
    int x() const { return m_x; }
    int y() const { return m_y; }
    int fromPage() const { return m_from; }
    int toPage() const { return m_to; }
    int averageCharWidth() const { return m_avgChar; }
    int sheets() const { return m_sheets; } // sheets with output so far
    bool drawing() const { return m_page >= m_from && m_page <= m_to; }
    // Width of the column starting at x: display width times the average character width,
    // cut to end at least one pixel left of the right margin.
    int columnWidth(const ReportColumn& column, int x) const;
    // Room kept free inside a column on either side of its texts, a sixth of a character:
    // a number standing right in its column and the text left in the next one do not run
    // together at the rule between them.
    int cellInset() const;
    // The text of the page header's first line for the current page.
    QString headerLine() const;
    // The columns split into page widths: each holds the columns (indexes) that fit across
    // the page from the left margin at their full width. A page width after the first
    // begins with the key column again (keyColumn), so that every sheet names the records
    // it continues. A single column wider than the page has a page width of its own (cut).
    QVector<QVector<int>> pageWidths(const QVector<ReportColumn>& columns) const;
    // The column that names a record on every page width: the record's id (a field
    // "ID_..."), else the first column.
    static int keyColumn(const QVector<ReportColumn>& columns);

    static const QString& continuationMark();
    // The note under the title of every page of a page width when the columns take several:
    // "stolpci 1–9 od 33, širina 1 od 4"; a later page width that begins with the first
    // column again names it first ("stolpci 1, 10–18 od 33, širina 2 od 4").
    static QString widthNote(const QVector<int>& band, int bandIndex, int bands, int total, int key = 0);

private:
    void pageHeader();
    // The page width's note, once per page, below the page header.
    void widthNoteLine();
    void columnHeaderRow(const QVector<ReportColumn>& columns);
    // Lays the row out when it fits, or when force (cut at the page's end); false when not.
    bool recordRow(const QVector<ReportColumn>& columns, int row, int recNo, const TextFn& text, bool force);
    void leftMark();
    void rightMark();
    bool newPage();
    int lineHeight() const;
    int right() const;
    int usableBottom() const;
    int text(const QRect& box, int flags, const QString& text, bool wrap);
    void line(int x1, int y1, int x2, int y2);
    void setFont(bool bold, bool italic, double scale = 1.0);
    void baseFont();

    ReportSurface* m_surface = nullptr;
    QString m_title;
    QString m_widthNote; // which columns this page width holds, when there are several
    QFont m_base;
    int m_x = ReportLayout::leftMargin;
    int m_y = ReportLayout::topMargin;
    int m_page = 1;
    int m_from = 1;
    int m_to = 999;
    int m_avgChar = 1;
    int m_sheets = 0;
    bool m_headerDone = false;
    bool m_noteDone = false;
    int m_rowsOnPage = 0;
    bool m_failed = false;
};

} // namespace rek2::toolkit
