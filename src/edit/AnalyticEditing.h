#pragma once
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace rek2 {
class RekContext;
}

namespace rek2::edit {

// The collection tab's editing of analytic records, without widgets: what opens in the
// details dialog, the new record's defaults, the deletion of an analytic record, and the
// summary rebuild that ends every change so both lists show the new totals.
class AnalyticEditing {
public:
    // Summary double click: a cancellation ("S") is never opened for editing.
    static bool summaryOpenable(RekContext& ctx);
    // Analytic double click: moves the summary list onto the record's summary; false when
    // there is none there or it is a cancellation.
    static bool analyticOpenable(RekContext& ctx);

    // The new record's defaults: "Datum od" at midnight and the security and coupon of the
    // analytic list's current row (an empty code and 0 when the list is closed or empty).
    // Opens the analytic list (without a summary id) when it is closed.
    struct NewRecordSource {
        QDateTime date;
        QString security;
        qint64 coupon = 0;
    };
    static NewRecordSource prepareNewRecord(RekContext& ctx);

    // After the dialog: with `rebuild`, the period's summaries are rebuilt and the summary
    // list is read again with the new ids; the analytic list is refreshed on the summary of
    // the record `idRek2Anal` (when it is still in the period) and returns to that record,
    // else to `fallbackRow` when it is still there.
    static void afterEdit(RekContext& ctx, bool rebuild, const QVariant& idRek2Anal, int fallbackRow);

    enum class DeleteOutcome {
        NothingSelected,
        Refused,   // the record is part of a filed return: nothing changed
        Deleted,
    };
    // The question the caller asks before deleteAnalytic; empty when the analytic list stands
    // on no record (nothing to ask).
    static QString deleteQuestion(RekContext& ctx);
    // The caller has asked; in one unit of work, the record's event
    // links without an XML file and the record itself. A record some of whose links already
    // carry an XML file is part of a filed return and is not deleted. After a deletion the
    // period's summaries are rebuilt, or, when the period has no analytic record left, every
    // summary record of the list but the cancellations and corrections ("S", "X") is removed.
    static DeleteOutcome deleteAnalytic(RekContext& ctx);
    // The summary list's records other than "S" and "X", in one unit of work.
    static void deleteUnfiledSummaries(RekContext& ctx);

    // The analytic list again, on the summary list's current id when it is not zero.
    static void reReadAnalytic(RekContext& ctx, const QString& logPrefix);

    static QString refusedMessage(const QString& xmlFile);
};

} // namespace rek2::edit
