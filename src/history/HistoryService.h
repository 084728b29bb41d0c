#pragma once
#include "collect/ListFields.h"
#include "db/Dataset.h"
#include "edit/DetailsLayout.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace rek2 {

class RekContext;

// One history summary record (REK2_ZBIR_HST) of the listed range, as plain values.
struct HistoryReturn {
    int row = -1;                 // row of the summary list
    qint64 id = 0;                // ID_REK2_ZBIR
    QString type;                 // CORRECTIONTYPE
    QString edp;                  // DURS_ID_DOK, empty when none
    QString correctionFor;        // CORRECTIONFORDOCUMENT
    QString sfvp;
    QString stkpn;                // the coupon's number, empty when unknown
    qint64 sfkpn = 0;
    QDate payout;                 // DATUM_IZP
    QDate taxPaid;                // DATUM_PLC_DVK, invalid when none
    QString xmlFile;              // the file named on its event links, empty when none
    bool corrected = false;       // a later return of the list refers to its EDP number
};

// A node of the history tree below the root "REK2".
struct HistoryNode {
    QString text;
    int row = -1;       // row of the summary list
    qint64 id = 0;
    bool bold = false;  // no EDP number yet
    QList<HistoryNode> children;
};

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

// The history review without a window: the range's returns as a list and a tree, the
// history analytic records of a return, EDP numbers, and the copy of a filed return into
// the working tables. The lists it owns are what the history tab's grids show.
class HistoryService {
public:
    explicit HistoryService(RekContext& ctx);
    ~HistoryService();

    // odsPregled (REK2_ZBIR_HST of the range) and odsPregledA (the history analytic records
    // of the return last shown).
    db::Dataset& summaryList() { return m_summary; }
    db::Dataset& analyticList() { return m_analytic; }

    // "?": every history summary record whose payout or tax-payment date falls in the whole
    // days from..to, by payout date, income type and id. The summary list stands on its first row.
    QList<HistoryReturn> show(const QDate& from, const QDate& to);
    const QList<HistoryReturn>& returns() const { return m_returns; }

    // The tree of the listed returns: originals at the top, the row that follows an original
    // as its child, every other row at the top.
    static QList<HistoryNode> tree(const QList<HistoryReturn>& returns);
    QList<HistoryNode> tree() const { return tree(m_returns); }
    // "SFVP_STKPN_TYPE_ID ( dd.MM.yyyy - dd.MM.yyyy )".
    static QString nodeText(const HistoryReturn& r);
    // The row a node's text stands for, -1 when none (the root, or gone); a node without a
    // tax-payment date finds the row without one.
    int rowOfNodeText(const QString& text) const;

    // Following corrections: from `row`, the row of the latest correction in the list that the
    // chain of CORRECTIONFORDOCUMENT references leads to; `row` itself when none. Stops on a cycle.
    int latestCorrection(int row) const;
    // Whether a row of the list refers to this row's EDP number.
    bool isCorrected(int row) const;

    // Cell click: follows the corrections from `row`, moves the summary list there and fills
    // the analytic list with its history analytic records. Returns the row it stands on.
    int showAnalytics(int row);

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
    void setupLists();
    // The number on the history analytic records of return `id` and on their event links.
    void writeEdpToLines(qint64 id, const QString& edp);
    // After a number is stored: the log line, the lists read again.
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
    db::Dataset m_summary;
    db::Dataset m_analytic;
    QList<HistoryReturn> m_returns;
    ListFields::SummaryCalculation m_summaryCalculation;
};

} // namespace rek2
