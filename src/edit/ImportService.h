#pragma once
#include "edit/RecordRules.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>

namespace rek2 {
class RekContext;
struct ImportMapping;
namespace sheets {
class SheetReader;
}
} // namespace rek2

namespace rek2::edit {

// One spreadsheet row as it will be stored in REK2_ANAL, with its findings.
struct ImportRecord {
    int sheetRow = 0;        // row number on the sheet, counted from 1
    qint64 id = 0;           // ID_REK2_ANAL (0 until the ids are taken)
    QString dvs, identSt, naziv, ime, priimek, rez, drz, ugoMedPog, sifSfdoh, sifVrsteDoh, sfvp;
    QVariant bruto, davOdtObr, davOdtPlc, davOdtOdbTuj; // null: the cell was empty
    qint64 sfkpn = 0;
    QDateTime datumIzpDiv;
    QDateTime datumPlcDvk;   // invalid (stored NULL) when the cell was empty
    QString benefitCell;     // the benefit-claim cell as read, for the checks
    QVector<Finding> findings;
};

struct ImportOptions {
    // Folder of "ImportLog.txt"; empty: the program folder.
    QString programFolder;
    // Progress of the row loop: value of maximum. Called with (maximum, maximum) at the end.
    std::function<void(int value, int maximum)> progress;
};

struct ImportResult {
    enum class Outcome {
        Read,          // the rows up to the first empty payout date are read and checked, not yet stored
        Imported,      // ... and stored
        NothingToRead, // the first data row has no payout date: nothing asked, nothing stored
        Cancelled,     // the user cancelled the confirmation: nothing stored
        DateStopped,   // a payout date is not the import's day: nothing stored
    };
    Outcome outcome = Outcome::NothingToRead;
    QVector<ImportRecord> records; // the rows stored, with their ids and findings
    QString findings;              // the findings text (each finding after a line break); empty: none
    QString logFile;               // the import log written, empty when there were no findings
    QList<qint64> summaryIds;      // the summary ids of the rebuild at the end
    QString stopMessage;           // DateStopped: why, for the caller to tell (followed by kNothingStored)
    QString logProblem;            // the rows are stored but the import log could not be written: why
    QString encoding;              // how a text file's bytes were read (logged "Kodiranje: ..."); empty for workbooks
    QString file;                  // the file read (its first sheet)
};

// The spreadsheet import: one analytic record per row of the first worksheet, for one payout
// day. It runs in two steps so that the caller can ask the clerk between them: `read` reads
// and checks the sheet without writing; `storeRead` stores the rows in one unit of work,
// appends the findings to "ImportLog.txt" and rebuilds the period's summaries as after "?".
// A stop or an error stores nothing.
class ImportService {
public:
    // Reads the file for the payout day `day`. A mapping that cannot be read, a damaged file
    // and a cell that cannot be read as its column requires throw rek2::Error, whose text ends
    // with kNothingStored; a payout date other than `day` stops (DateStopped, with stopMessage).
    static ImportResult read(RekContext& ctx, const QString& path, const QDate& day, const ImportOptions& options = {});
    // Stores what `read` gave (outcome Read; anything else is left as it is) and rebuilds the
    // summaries of the period from..to. Database errors throw rek2::Error ending with kNothingStored.
    static void storeRead(RekContext& ctx, ImportResult& result, const QDate& from, const QDate& to,
                          const ImportOptions& options = {});
    // Both steps without a question (rek2cli): the rows of day `from`, the summaries of from..to.
    static ImportResult importFile(RekContext& ctx, const QString& path, const QDate& from, const QDate& to,
                                   const ImportOptions& options = {});

    // The checked intermediate result without writing anything: the mapping is checked
    // against the sheet, the row loop (date check) runs and every row is read into a record
    // (ids not yet taken, findings not yet made). Throws rek2::Error.
    static ImportResult readSheet(RekContext& ctx, sheets::SheetReader& reader, const ImportMapping& mapping,
                                  const QDate& day, const ImportOptions& options = {});

    // Takes the ids, makes the findings and stores the records in one unit of work, with the
    // audit trail's entry naming the file (its first sheet) and the day.
    static void store(RekContext& ctx, QVector<ImportRecord>& records, const QString& file, const QDate& day);

    // The date-check message for a cell text and the day.
    static QString dateMessage(const QString& cellText, const QDate& day);
    // The confirmation the window asks between `read` and `storeRead`.
    static QString confirmationText(const QDate& day);
    // Appends one import's findings to the log file (created when missing).
    static void appendLog(const QString& logFile, const QString& findings);

private:
    static void writeFindings(ImportResult& result, const ImportOptions& options);
};

inline constexpr const char16_t* kNothingStored = u"Uvoz je prekinjen, nobena vrstica ni shranjena.";

} // namespace rek2::edit
