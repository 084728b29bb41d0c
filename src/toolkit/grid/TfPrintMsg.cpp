/*
 * Provides the print progress window and the step that chooses where a report prints.
 * execPrintDialog sets the printer to all pages, 1 to 999. It then either runs the system print
 * dialog with the documents folder as working directory or, when no printer is installed, asks for
 * a PDF file name and switches the printer to PDF output. Before a print loop, startMaster clears
 * the cancel flag and resets the master gauge, and setMaster then moves the gauge. Cancel, closing
 * the window and Escape only set m_cancelled, which the loop reads through cancelled.
 */
#include "toolkit/grid/TfPrintMsg.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace rek2::toolkit {

TfPrintMsg::TfPrintMsg(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("fPrintMsg"));
    setWindowTitle(QStringLiteral("Print"));
    // Non-modal so the print loop keeps running while the window shows. The Tool and stay-on-top
    // flags keep it above the main window.
    setModal(false);

    m_master = new QProgressBar(this);
    m_master->setObjectName(QStringLiteral("pbMaster"));
    m_master->setMinimumWidth(280);
    m_detail = new QProgressBar(this);
    m_detail->setObjectName(QStringLiteral("pbDetail"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(m_cancel, &QPushButton::clicked, this, &TfPrintMsg::requestCancel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_master);
    layout->addWidget(m_detail);
    layout->addLayout(buttons);
}

bool TfPrintMsg::execPrintDialog(QPrinter& printer)
{
    printer.setPrintRange(QPrinter::AllPages);
    printer.setFromTo(1, 999);
    // A report printed to a file is offered in the documents folder under its document name.
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    // Created if missing, so both the print dialog and the save dialog open in an existing folder.
    QDir().mkpath(documents);
    // The system print dialog is used only when at least one printer name is listed.
    if (!QPrinterInfo::availablePrinterNames().isEmpty()) {
        QPrintDialog dialog(&printer, parentWidget());
        dialog.setMinMax(1, 999);
        dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange
                          | QAbstractPrintDialog::PrintShowPageSize);
        // The dialog names its file after the document, in the current folder.
        const QString before = QDir::currentPath();
        // The working directory changes only for the dialog and is restored right after it,
        // whatever the user answers.
        QDir::setCurrent(documents);
        const bool accepted = dialog.exec() == QDialog::Accepted;
        QDir::setCurrent(before);
        return accepted;
    }
    // No printer installed: the report goes to a PDF file that the user names.
    const QString name = printer.docName().isEmpty() ? QStringLiteral("REK2") : printer.docName();
    // Proposes the document name plus .pdf in the documents folder: docName Report gives
    // Report.pdf there, and an empty docName falls back to REK2.pdf.
    QString file = QFileDialog::getSaveFileName(parentWidget(), QStringLiteral("Tiskanje v datoteko PDF"),
                                                QDir(documents).filePath(name + QStringLiteral(".pdf")),
                                                QStringLiteral("PDF (*.pdf)"));
    // An empty name means the user cancelled the file dialog.
    if (file.isEmpty())
        return false;
    // A name typed without an extension gets .pdf. One with another extension is kept, so out.txt
    // stays out.txt but still receives PDF output.
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".pdf");
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    return true;
}

void TfPrintMsg::startMaster(int maximum)
{
    m_cancelled = false;
    // A negative maximum is clamped to 0, giving the range 0..0, which QProgressBar draws as a
    // busy indicator.
    m_master->setRange(0, std::max(0, maximum));
    m_master->setValue(0);
    m_detail->hide();
}

void TfPrintMsg::setMaster(int position)
{
    // Positions above the maximum are clipped to it.
    m_master->setValue(std::min(position, m_master->maximum()));
}

void TfPrintMsg::requestCancel()
{
    m_cancelled = true;
}

void TfPrintMsg::closeEvent(QCloseEvent* event)
{
    requestCancel();
    // The close is refused: the window stays up and only the cancel request is recorded, so the
    // print loop decides when the window goes.
    event->ignore();
}

void TfPrintMsg::reject()
{
    // Escape ends up here, and overriding it keeps the dialog open while requesting cancel.
    requestCancel();
}

} // namespace rek2::toolkit
