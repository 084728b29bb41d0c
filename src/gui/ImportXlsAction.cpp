/*
 * Drives a spreadsheet import from the collection tab. run asks for a file; importPath reads and
 * checks it through ImportService with a progress bar, asks the user to confirm, stores the rows
 * and lets the tab show the summaries. It then opens the log window on the entry this import
 * added. The log's size is taken before the import, so the start of the new entry is known
 * afterwards.
 */
#include "gui/ImportXlsAction.h"

#include "context/RekContext.h"
#include "context/RekContext.h"
#include "edit/ImportService.h"
#include "tab/CollectionTab.h"
#include "gui/ImportLogDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressBar>

namespace rek2 {

ImportXlsAction::ImportXlsAction(CollectionTab& tab, QWidget* window, QProgressBar* bar, QString programFolder)
    : QObject(window)
    , m_tab(tab)
    , m_window(window)
    , m_bar(bar)
    , m_programFolder(std::move(programFolder))
{
}

// Null until a log was shown, and null again once the dialog is destroyed, since m_log is a
// QPointer.
ImportLogDialog* ImportXlsAction::logDialog() const
{
    return m_log.data();
}

QString ImportXlsAction::fileFilter()
{
    // Both letter cases: file names from other systems often come in capitals.
    return QStringLiteral("Preglednice (*.xlsx *.ods *.xls *.csv *.XLSX *.ODS *.XLS *.CSV);;Vse datoteke (*)");
}

QString ImportXlsAction::chooseFile()
{
    // Opens in the folder of the last chosen file, else in the program folder.
    QFileDialog odImportXLS(m_window, QStringLiteral("Import iz XLS"),
                            m_lastFolder.isEmpty() ? m_programFolder : m_lastFolder, fileFilter());
    odImportXLS.setObjectName(QStringLiteral("odImportXLS"));
    odImportXLS.setFileMode(QFileDialog::ExistingFile);
    odImportXLS.setAcceptMode(QFileDialog::AcceptOpen);
    odImportXLS.setOption(QFileDialog::HideNameFilterDetails);
    // A cancel returns an empty path, which run treats as nothing to do.
    if (odImportXLS.exec() != QDialog::Accepted || odImportXLS.selectedFiles().isEmpty())
        return {};
    return odImportXLS.selectedFiles().constFirst();
}

void ImportXlsAction::run()
{
    const QString path = chooseFile();
    if (path.isEmpty())
        return;
    m_lastFolder = QFileInfo(path).absolutePath();
    importPath(path);
}

void ImportXlsAction::importPath(const QString& path)
{
    edit::ImportOptions options;
    options.programFolder = m_programFolder;
    options.progress = [this](int value, int maximum) {
        // The range is reset only when the service reports a different maximum.
        if (m_bar->maximum() != maximum)
            m_bar->setRange(0, maximum);
        m_bar->setValue(value);
    };
    // Where the log ends now: the entry this import appends begins there.
    const qint64 logStart = QFileInfo(QDir(m_programFolder).filePath(QStringLiteral("ImportLog.txt"))).size();

    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    m_bar->show();
    // Hides the bar on every way out, including a thrown error.
    struct HideBar {
        QProgressBar* bar;
        ~HideBar() { bar->hide(); }
    } hide{m_bar};

    RekContext& ctx = m_tab.ctx();
    edit::ImportResult result = edit::ImportService::read(ctx, path, m_tab.datumOd, options);
    if (result.outcome == edit::ImportResult::Outcome::DateStopped) {
        ctx.messages.message(result.stopMessage);
        ctx.messages.message(QString::fromUtf16(edit::kNothingStored));
    }
    // Any outcome but Read, DateStopped included, ends here with nothing stored.
    if (result.outcome != edit::ImportResult::Outcome::Read)
        return;
    // Asked once the sheet is read and checked, before anything is stored.
    if (ctx.messages.opozorilo(edit::ImportService::confirmationText(m_tab.datumOd), QStringLiteral("V redu"),
                               QStringLiteral("Preklic"))
        != 1)
        return;
    edit::ImportService::storeRead(ctx, result, m_tab.datumOd, m_tab.datumDo, options);
    m_tab.showImported(result.summaryIds);
    if (!result.logProblem.isEmpty())
        ctx.messages.napaka(result.logProblem, QStringLiteral("V redu"));
    if (!result.logFile.isEmpty()) {
        if (!m_log)
            m_log = new ImportLogDialog(m_window);
        // The saved offset measures ImportLog.txt in the program folder, so a log written anywhere
        // else is shown from its start. For example, an ImportLog.txt of 1200 bytes before the
        // import opens at byte 1200.
        const bool sameFile = QFileInfo(result.logFile) == QFileInfo(QDir(m_programFolder).filePath(QStringLiteral("ImportLog.txt")));
        m_log->showLog(result.logFile, sameFile ? logStart : 0);
    }
}

} // namespace rek2
