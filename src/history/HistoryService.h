#pragma once
#include "edit/DetailsLayout.h"
#include "history/HistoryList.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace rek2 {

class RekContext;

// Entering an EDP number: Ok, or the check that refused it with the dialog's message.
struct EdpResult {
    edit::EdpCheck check = edit::EdpCheck::Ok;
    QString message; // empty when stored
    bool ok() const { return check == edit::EdpCheck::Ok; }
};

enum class CopyKind {
    Cancellation,         // "Storno"
    CorrectionOrTakeBack, // "Popravek": a correction with an EDP number, a take-back without
};

struct CopyResult {
    enum class Outcome { Cancellation, Correction, TakeBack, Refused };
    Outcome outcome = Outcome::Refused;
    QString refusal;           // Refused: "Storno dokumenta že obstaja!" / "Popravke dokumenta že obstaja!"
    qint64 sourceId = 0;       // the history return copied (the latest correction of the one asked for)
    qint64 summaryId = 0;      // the working summary record written
    QList<qint64> analyticIds; // its analytic records, in order
    QDate datumOd, datumDo;    // the collection period that shows it
    QList<qint64> listIds;     // the working summaries the collection tab shows with it
    QStringList archivedFiles; // take-back: the archive files written
    QStringList fileProblems;  // take-back: files that could not be moved, for the caller to tell
    int lateJoined = 0;        // correction or take-back: working records of late payouts it took in
    bool done() const { return outcome != Outcome::Refused; }
};

// Filed returns, by id: the range's returns as values, EDP numbers, and the copy of a filed
// return into the working tables. It holds no list: the history tab keeps what it shows.
class HistoryService {
public:
    explicit HistoryService(RekContext& ctx);

    // Every history summary record whose payout or tax-payment date falls in the whole days
    // from..to, by payout date, income type and id.
    QList<HistoryReturn> list(const QDate& from, const QDate& to);

    // The latest correction, anywhere in history, of history return `id` (itself when none).
    qint64 latestCorrectionOf(qint64 id);

    // Enters the EDP number of history return `id`, with the details dialog's checks; stores
    // it on the history summary record, its history analytic records and their event links,
    // in one unit of work. A refused number changes nothing. Throws Error for an unknown id
    // or one that already has a number.
    EdpResult enterEdp(qint64 id, const QString& number);

    // The EDP number the details dialog stored on history return `id` goes to its history
    // analytic records and their event links, in one unit of work. Returns the number; empty
    // (and nothing written) when the return has none.
    QString spreadEdp(qint64 id);

    // "Kopiraj" for history return `id` (not followed to its latest correction: the caller
    // does that, as the tab and rek2cli do). One unit of work; a take-back's file moves after
    // it commits. The result names the collection period and the summaries that show the copy.
    CopyResult copy(qint64 id, CopyKind kind);

private:
    // The number on the history analytic records of return `id` and on their event links;
    // returns the records written.
    int writeEdpToLines(qint64 id, const QString& edp);
    // After a number is stored: the log line.
    void edpStored(qint64 id, const QString& edp);
    // A take-back's files copied into the archive folder (output path, archive path); an Error,
    // with nothing left in the archive, when one cannot be.
    QList<QPair<QString, QString>> archiveTakenBackFiles(const QStringList& names, QStringList& problems);
    // After a take-back's commit: the archive copies take their names, the files leave the
    // output folder.
    void finishArchive(const QList<QPair<QString, QString>>& archived, CopyResult& result);
    // The collection period of the copy and the summaries shown with it.
    void periodOfCopy(const QVariantHash& h, CopyResult& result);

    RekContext& m_ctx;
};

} // namespace rek2
