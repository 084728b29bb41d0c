#pragma once
#include "edit/RecordRules.h"

#include <QDateTime>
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
    // Ask "Prosim potrdi import podatkov na dan ..." (the window); rek2cli does not ask.
    bool confirm = true;
    // Progress of the row loop: value of maximum. Called with (maximum, maximum) at the end.
    std::function<void(int value, int maximum)> progress;
};

struct ImportResult {
    enum class Outcome {
        Imported,      // the rows up to the first empty payout date are stored
        NothingToRead, // the first data row has no payout date: nothing asked, nothing stored
        Cancelled,     // the user cancelled the confirmation: nothing stored
        DateStopped,   // a payout date is not the import's day: nothing stored
    };
    Outcome outcome = Outcome::NothingToRead;
    QVector<ImportRecord> records; // the rows stored, with their ids and findings
    QString findings;              // the findings text (each finding after a line break); empty: none
    QString logFile;               // the import log written, empty when there were no findings
    QString summaryIds;            // the summary ids of the rebuild at the end, "a, b, c"
    QString stopMessage;           // DateStopped: the message shown
    QString encoding;              // how a text file's bytes were read (logged "Kodiranje: ..."); empty for workbooks
};

// The spreadsheet import: one analytic record per row of the first worksheet, for the day
// of "Datum od" (ctx.datumOd). The whole sheet is one unit of work: the rows are read and
// checked first, then written in one transaction; a stop or an error stores nothing.
class ImportService {
public:
    // Reads the file, imports its rows, appends the findings to "ImportLog.txt", and
    // rebuilds the period's summaries (ctx.datumOd .. ctx.datumDo) as after "?". Messages
    // (the date stop, the confirmation) go through ctx.messages. A mapping that cannot be
    // read, a damaged file, a cell that cannot be read as its column requires, and
    // database errors throw rek2::Error, whose text ends with kNothingStored.
    static ImportResult importFile(RekContext& ctx, const QString& path, const ImportOptions& options = {});

    // The checked intermediate result without writing anything: the mapping is checked
    // against the sheet, the row loop (date check, confirmation) runs and every row is
    // read into a record (ids not yet taken, findings not yet made). Throws rek2::Error.
    static ImportResult readSheet(RekContext& ctx, sheets::SheetReader& reader, const ImportMapping& mapping,
                                  const ImportOptions& options = {});

    // Takes the ids, makes the findings and stores the records in one unit of work.
    static void store(RekContext& ctx, QVector<ImportRecord>& records);

    // The date-check message for a cell text and the day.
    static QString dateMessage(const QString& cellText, const QDate& day);
    // The confirmation asked once per import.
    static QString confirmationText(const QDate& day);
    // Appends one import's findings to the log file (created when missing).
    static void appendLog(const QString& logFile, const QString& findings);
};

inline constexpr const char16_t* kNothingStored = u"Uvoz je prekinjen, nobena vrstica ni shranjena.";

} // namespace rek2::edit
