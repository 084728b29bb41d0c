#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QProgressBar;
class QWidget;

namespace rek2 {

class CollectionTab;
class ImportLogDialog;
namespace edit {
struct ImportResult;
}

// "Import iz XLS" of the collection tab: the workbook asked for (odImportXLS), the import
// run by ImportService with the progress bar pbImportXLS, and the findings log shown in
// ImportLogDialog. The clerk confirms the day once the sheet is read; the service stores the rows
// and rebuilds the period's summaries, which the tab's lists then show.
class ImportXlsAction : public QObject {
    Q_OBJECT
public:
    ImportXlsAction(CollectionTab& tab, QWidget* window, QProgressBar* bar, QString programFolder);

    // The file dialog's filter: the formats the readers take.
    static QString fileFilter();

    // Asks for the workbook and imports it; nothing happens when the user cancels the
    // dialog. Errors of the import are thrown (rek2::Error) to the window's error box;
    // the progress bar is hidden again in any case.
    void run();
    // Imports `path` without asking for it (the dialog's answer).
    void importPath(const QString& path);

    // The log window, once a log was shown.
    ImportLogDialog* logDialog() const;

private:
    QString chooseFile();

    CollectionTab& m_tab;
    QWidget* m_window;
    QProgressBar* m_bar;
    QString m_programFolder;
    QString m_lastFolder;
    QPointer<ImportLogDialog> m_log;
};

} // namespace rek2
