#include "toolkit/grid/ReportPrinter.h"
#include "db/Dataset.h"
#include "toolkit/grid/TfPrintMsg.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QStandardPaths>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <cmath>

namespace rek2::toolkit {

namespace {

// A PDF has no notion of device pixels; this resolution keeps the margins and the gaps of
// the layout near what they are on an office printer.
constexpr int pdfResolution = 300;

// Numbers stand to the right, like in the grid.
Qt::Alignment alignmentOf(const db::FieldDef& f)
{
    return f.kind == db::FieldKind::Number ? Qt::AlignRight : Qt::AlignLeft;
}

} // namespace

ReportPrinter& ReportPrinter::instance()
{
    static ReportPrinter printer;
    return printer;
}

ReportPrinter::ReportPrinter() = default;

ReportPrinter::~ReportPrinter()
{
    if (m_engine.isActive())
        abortJob();
    // Windows outlive nothing: after the application has gone they are left alone.
    if (QCoreApplication::instance())
        delete m_printMsg.data();
}

void ReportPrinter::ensurePrintMsg()
{
    if (!m_printMsg)
        m_printMsg = new TfPrintMsg(m_dialogParent);
}

namespace {
// Values longer than this many characters (or than the field's display width, when that is
// larger) are cut in print.
constexpr int kLongestPrintedValue = 40;

// Widths in the engine's average characters: those of the bold record font for values,
// those of the italic title font for the words of a title.
class PrintMeasure {
public:
    explicit PrintMeasure(const QFont& font)
        : m_values(styled(font, true, false))
        , m_titles(styled(font, false, true))
        , m_avg(std::max(1.0, m_values.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPRSTUWZXY")) / 24.0))
    {
    }
    int valueChars(const QString& text) const { return chars(m_values, text); }
    int titleChars(const QString& title) const
    {
        int widest = 0;
        for (const QString& w : title.split(u' ', Qt::SkipEmptyParts))
            widest = std::max(widest, chars(m_titles, w));
        return widest;
    }

private:
    static QFont styled(QFont f, bool bold, bool italic)
    {
        f.setBold(bold);
        f.setItalic(italic);
        return f;
    }
    int chars(const QFontMetricsF& fm, const QString& text) const
    {
        return text.isEmpty() ? 0 : int(std::ceil(fm.horizontalAdvance(text) / m_avg));
    }
    QFontMetricsF m_values;
    QFontMetricsF m_titles;
    double m_avg;
};

// Characters of a printed column: its widest value, at least the widest word of its title,
// and one more for the room on either side of the texts. A field's display width is its
// room on the screen; on paper the columns take what they print, so that as many as the
// values allow share a page width.
int printChars(const db::Dataset& dataset, int field, const PrintMeasure& measure)
{
    const db::FieldDef& f = dataset.fields().at(field);
    const int cap = std::max(kLongestPrintedValue, f.displayWidth);
    int widest = 0;
    const int rows = dataset.active() ? dataset.recordCount() : 0;
    for (int r = 0; r < rows && widest < cap; ++r)
        widest = std::max(widest, measure.valueChars(dataset.displayText(r, field)));
    return std::max(measure.titleChars(f.label.isEmpty() ? f.name : f.label), std::min(widest, cap)) + 1;
}
} // namespace

QString ReportPrinter::documentName(const QString& title, const QDate& day)
{
    QString name = title.simplified();
    // Characters a file name cannot carry on the desktops of the firm.
    static const QString bad = QStringLiteral("/\\:*?\"<>|");
    for (QChar& c : name)
        if (bad.contains(c) || c.unicode() < 32)
            c = u'_';
    if (name.isEmpty())
        name = QStringLiteral("REK2");
    return name + u' ' + day.toString(QStringLiteral("yyyy-MM-dd"));
}

QString ReportPrinter::defaultPdfPath(const QString& title, const QDate& day)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return QDir(folder).filePath(documentName(title, day) + QStringLiteral(".pdf"));
}

QPageLayout::Orientation ReportPrinter::orientationFor(QPrinter& printer, const QFont& font,
                                                       const QVector<ReportColumn>& columns)
{
    QFont bold = font;
    bold.setBold(true);
    printer.setPageOrientation(QPageLayout::Portrait);
    const QFontMetrics fm(bold, &printer);
    const int avg = std::max(1, fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPRSTUWZXY")) / 24);
    int width = ReportLayout::leftMargin + ReportLayout::rightMargin;
    for (const ReportColumn& c : columns)
        width += std::max(0, c.chars) * avg + 3;
    return width <= printer.width() ? QPageLayout::Portrait : QPageLayout::Landscape;
}

QVector<ReportColumn> ReportPrinter::columnsOf(const db::Dataset& dataset, const QStringList& fields, const QFont& font)
{
    QVector<ReportColumn> columns;
    const PrintMeasure measure(font);
    auto add = [&](int i) {
        const db::FieldDef& f = dataset.fields().at(i);
        columns.append({f.name, f.label.isEmpty() ? f.name : f.label, printChars(dataset, i, measure), alignmentOf(f)});
    };
    if (fields.isEmpty()) {
        for (int i = 0; i < dataset.fields().size(); ++i)
            if (dataset.fields().at(i).visible)
                add(i);
    } else {
        for (const QString& name : fields) {
            const int i = dataset.fieldIndex(name);
            if (i >= 0)
                add(i);
        }
    }
    return columns;
}

bool ReportPrinter::BeginReport(const QString& title, const QFont& font)
{
    if (m_engine.isActive())
        return false; // one report at a time
    ensurePrintMsg();
    m_ownPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    m_ownPrinter->setPageOrientation(QPageLayout::Portrait);
    m_ownPrinter->setDocName(documentName(title, QDate::currentDate()));
    const bool accepted = m_dialogHandler ? m_dialogHandler(*m_ownPrinter) : m_printMsg->execPrintDialog(*m_ownPrinter);
    if (!accepted) {
        m_ownPrinter.reset();
        return false;
    }
    return startJob(m_ownPrinter.get(), title, font);
}

bool ReportPrinter::BeginReport(QPrinter* printer, const QString& title, const QFont& font)
{
    if (m_engine.isActive() || !printer)
        return false;
    ensurePrintMsg();
    return startJob(printer, title, font);
}

bool ReportPrinter::startJob(QPrinter* printer, const QString& title, const QFont& font)
{
    int from = 1, to = 999;
    if (printer->printRange() != QPrinter::AllPages) {
        if (printer->fromPage() > 0)
            from = printer->fromPage();
        if (printer->toPage() > 0)
            to = printer->toPage();
    }
    printer->setDocName(documentName(title, QDate::currentDate()));
    if (printer->outputFormat() == QPrinter::PdfFormat)
        printer->setResolution(pdfResolution);
    // The pages of the range are chosen by the layout; the printer prints every sheet.
    printer->setPrintRange(QPrinter::AllPages);
    printer->setFromTo(0, 0);

    m_printer = printer;
    m_surface = std::make_unique<PainterSurface>(printer);
    if (!m_surface->begin()) {
        m_printer->abort();
        m_surface.reset();
        m_printer = nullptr;
        m_ownPrinter.reset();
        return false;
    }
    m_engine.begin(m_surface.get(), title, font, from, to);
    m_font = font;
    return true;
}

bool ReportPrinter::PrintDataSet(const QString& title, db::Dataset& dataset, const QStringList& fields)
{
    if (!m_engine.isActive() || m_printing)
        return false;
    m_printing = true;
    QPointer<db::Dataset> ds(&dataset);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const db::Dataset::Bookmark mark = dataset.active() ? dataset.bookmark() : 0;
    dataset.disableControls();

    bool ok = false;
    try {
        const QVector<ReportColumn> columns = columnsOf(dataset, fields, m_font);
        QVector<int> fieldIndexes;
        for (const ReportColumn& c : columns)
            fieldIndexes.append(dataset.fieldIndex(c.name));
        const int count = dataset.active() ? dataset.recordCount() : 0;
        ensurePrintMsg();
        m_printMsg->startMaster(count);
        m_printMsg->show();
        m_printMsg->raise();
        QCoreApplication::processEvents();

        auto text = [&](int row, int column) -> QString {
            // The dataset may have been changed while the window events ran.
            if (!ds || row >= ds->recordCount() || fieldIndexes[column] < 0)
                return {};
            return ds->displayText(row, fieldIndexes[column]);
        };
        auto progress = [&](int recNo) {
            if (!m_printMsg)
                return false;
            m_printMsg->setMaster(recNo);
            QCoreApplication::processEvents();
            return m_printMsg && !m_printMsg->cancelled() && ds;
        };
        ok = m_engine.printRows(title, columns, count, text, progress);
    } catch (...) {
        ok = false;
    }
    if (!ok)
        abortJob();

    if (ds) {
        if (ds->active() && mark)
            ds->gotoBookmark(mark);
        ds->enableControls();
    }
    if (m_printMsg)
        m_printMsg->hide();
    QApplication::restoreOverrideCursor();
    m_printing = false;
    return ok;
}

bool ReportPrinter::EndReport()
{
    if (m_printing)
        return false; // called from within the print loop's window events
    delete m_printMsg.data();
    if (!m_engine.isActive())
        return false;
    const bool ended = m_surface->end();
    if (!ended) {
        abortJob();
        return false;
    }
    finishJob();
    return true;
}

void ReportPrinter::abortJob()
{
    if (!m_printer)
        return;
    // A PDF target cannot abort: the painter ends and the partial file is removed.
    m_printer->abort();
    const bool pdf = m_printer->outputFormat() == QPrinter::PdfFormat;
    const QString file = m_printer->outputFileName();
    m_surface->end();
    if (pdf && !file.isEmpty())
        QFile::remove(file);
    finishJob();
}

void ReportPrinter::finishJob()
{
    m_engine.end();
    m_surface.reset();
    m_printer = nullptr;
    m_ownPrinter.reset();
}

bool ReportPrinter::previewAndPrint(QWidget* parent, const QString& title, const QFont& font, db::Dataset& dataset,
                                    const QStringList& fields)
{
    if (m_engine.isActive())
        return false;
    QPrinter printer(QPrinter::HighResolution);
    // Every column is printed: across a landscape sheet when a portrait one is too narrow,
    // and on further page widths when even that is (ReportEngine::pageWidths).
    printer.setPageOrientation(orientationFor(printer, font, columnsOf(dataset, fields, font)));
    printer.setFromTo(1, 999);
    printer.setDocName(documentName(title, QDate::currentDate()));
    // Without a printer the report goes to a PDF file: offered in the documents folder.
    if (printer.outputFormat() == QPrinter::PdfFormat)
        printer.setOutputFileName(defaultPdfPath(title, QDate::currentDate()));
    QPrintPreviewDialog preview(&printer, parent);
    preview.setObjectName(QStringLiteral("fPrintPreview"));
    preview.setWindowTitle(title.isEmpty() ? QStringLiteral("Print") : title);
    // The preview paints the report on every change of its page setup; printing from it
    // runs the print dialog and paints once more into the chosen printer or file.
    bool lastOk = false;
    connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter* target) {
        lastOk = false;
        if (!BeginReport(target, title, font))
            return;
        lastOk = PrintDataSet(title, dataset, fields) && EndReport();
        delete m_printMsg.data();
    });
    const bool accepted = preview.exec() == QDialog::Accepted;
    return accepted && lastOk;
}

bool BeginReport(const QString& title, const QFont& font)
{
    return ReportPrinter::instance().BeginReport(title, font);
}

bool PrintDataSet(const QString& title, db::Dataset& dataset, const QStringList& fields)
{
    return ReportPrinter::instance().PrintDataSet(title, dataset, fields);
}

bool EndReport()
{
    return ReportPrinter::instance().EndReport();
}

} // namespace rek2::toolkit
