#pragma once
#include <QList>
#include <QString>

namespace rek2 {
class RekContext;
}

namespace rek2::edit {

// Deleting analytic and summary records by their ids, each as one unit of work under the
// filing lock; the caller has asked the clerk.
class AnalyticEditing {
public:
    enum class DeleteOutcome {
        NothingSelected,
        Refused,   // the record is part of a filed return: nothing changed
        Deleted,
    };
    struct DeleteResult {
        DeleteOutcome outcome = DeleteOutcome::NothingSelected;
        QString refusal; // Refused: why, for the caller to tell
    };
    // Analytic record `analId` with its event links that carry no XML file. A record some of
    // whose links already carry an XML file is part of a filed return and is not deleted
    // (Refused, with the file named). An id that is no longer there is NothingSelected.
    static DeleteResult deleteAnalytic(RekContext& ctx, qint64 analId);
    // The summary records `ids` other than prepared cancellations and corrections ("S", "X").
    static void deleteUnfiledSummaries(RekContext& ctx, const QList<qint64>& ids);

    static QString refusedMessage(const QString& xmlFile);
};

} // namespace rek2::edit
