#pragma once
#include "toolkit/grid/ReportEngine.h"
#include "toolkit/grid/TfPrintMsg.h"

#include <QDate>
#include <QFont>
#include <QPageLayout>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QPrinter;
class QWidget;

namespace rek2::db {
class Dataset;
}

namespace rek2::toolkit {

// The process-wide report printer: prints the fields of a dataset as a ruled table on a
// printer, or into a PDF file where no printer is installed. One report at a time:
//   BeginReport(title, font)  -> print dialog, the job starts, the first page header
//   PrintDataSet(title, ds)   -> the records, page by page, with TfPrintMsg and its Cancel
//   EndReport()               -> the job ends
// previewAndPrint shows the report in a print preview first and prints it from there.
class ReportPrinter : public QObject {
    Q_OBJECT
public:
    // Sets up the printer before the job; answers false when the user cancelled. Tests and
    // batch callers replace the interactive dialog with one that names a PDF file.
    using DialogHandler = std::function<bool(QPrinter& printer)>;

    static ReportPrinter& instance();
    ~ReportPrinter() override;

    void setDialogHandler(DialogHandler handler) { m_dialogHandler = std::move(handler); }
    void setDialogParent(QWidget* parent) { m_dialogParent = parent; }

    // Runs the print dialog and starts the job on the report's own printer. False when the
    // dialog was cancelled, the job could not start, or another report is running.
    bool BeginReport(const QString& title, const QFont& font);
    // Starts the job on a printer set up by the caller (no dialog); its page range is used
    // when it is not the whole document.
    bool BeginReport(QPrinter* printer, const QString& title, const QFont& font);
    // Prints the fields (names; empty: the dataset's visible fields in field order) of every
    // record. True when it ran to the end; false when cancelled or the printer failed, and
    // the job is then aborted (a PDF file is not left behind). The dataset's current record
    // and its controls are as before in every case.
    bool PrintDataSet(const QString& title, db::Dataset& dataset, const QStringList& fields = {});
    // Ends the job (aborting it when ending fails) and resets the report state.
    bool EndReport();

    // The preview window over the report; printing from it runs the print dialog.
    // Answers true when the report was printed.
    bool previewAndPrint(QWidget* parent, const QString& title, const QFont& font, db::Dataset& dataset,
                         const QStringList& fields = {});

    bool isActive() const { return m_engine.isActive(); }
    const ReportEngine& engine() const { return m_engine; }
    TfPrintMsg* printMsg() const { return m_printMsg; }
    // The columns that PrintDataSet prints for the fields of the dataset in the report's
    // font. A column is as wide as its widest value and at least the widest word of its title
    // (the title wraps in the header row), in the engine's average characters, with a
    // character more for the room on either side of its texts; values beyond 40 characters,
    // or beyond the field's display width when that is larger, are cut.
    static QVector<ReportColumn> columnsOf(const db::Dataset& dataset, const QStringList& fields,
                                           const QFont& font = {});
    // The printed document's name: the report's title and the day, "Zbirni zapisi 2024-03-15"
    // ("REK2" for a report without a title).
    static QString documentName(const QString& title, const QDate& day);
    // Where a report printed to a file goes by default: the document's name with ".pdf" in
    // the user's documents folder.
    static QString defaultPdfPath(const QString& title, const QDate& day);
    // Landscape when the columns do not fit across a portrait sheet of the printer.
    static QPageLayout::Orientation orientationFor(QPrinter& printer, const QFont& font,
                                                   const QVector<ReportColumn>& columns);

private:
    ReportPrinter();
    void ensurePrintMsg();
    bool startJob(QPrinter* printer, const QString& title, const QFont& font);
    void abortJob();
    void finishJob();

    ReportEngine m_engine;
    std::unique_ptr<QPrinter> m_ownPrinter;
    QPrinter* m_printer = nullptr;
    std::unique_ptr<PainterSurface> m_surface;
    QPointer<TfPrintMsg> m_printMsg;
    DialogHandler m_dialogHandler;
    QPointer<QWidget> m_dialogParent;
    bool m_printing = false; // inside PrintDataSet
    QFont m_font;            // the report's base font
};

// The engine's operations on the process-wide report printer.
bool BeginReport(const QString& title, const QFont& font);
bool PrintDataSet(const QString& title, db::Dataset& dataset, const QStringList& fields = {});
bool EndReport();

} // namespace rek2::toolkit
