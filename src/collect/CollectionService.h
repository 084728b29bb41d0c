#pragma once
#include "base/Error.h"

#include <QDate>
#include <QList>
#include <QString>

namespace rek2 {

class RekContext;

// A collection was asked for while the event codes of tax withholding are empty; the
// window shows the parameters tab with the message.
class EventCodesMissing : public Error {
public:
    EventCodesMissing() : Error(QStringLiteral("Vnesite šifre dogodkov za davčni odtegljaj!")) {}
};

// What a collection did.
struct CollectionResult {
    QList<qint64> summaryIds; // the summary records written, in the rebuild's order
    int records = 0;          // the period's analytic records the rebuild read (0: nothing collected)
    QString filedNotice;      // returns of late payouts that repeat a filed day and coupon (the caller tells the clerk); empty: none
};

// "Prenos iz DOG": collects the payouts of the whole days from..to into event links and
// analytic records, rebuilds the period's summaries and points the links at them.
class CollectionService {
public:
    static CollectionResult collect(RekContext& ctx, const QDate& from, const QDate& to);
};

} // namespace rek2
