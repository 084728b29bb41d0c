#pragma once
#include "base/Error.h"

#include <QString>

namespace rek2 {

class RekContext;

// A collection was asked for while the event codes of tax withholding are empty; the
// window shows the parameters tab with the message.
class EventCodesMissing : public Error {
public:
    EventCodesMissing() : Error(QStringLiteral("Vnesite šifre dogodkov za davčni odtegljaj!")) {}
};

// "Prenos iz DOG": collects the period's payouts into event links and analytic records,
// rebuilds the summaries, links the events and fills the collection lists.
class CollectionService {
public:
    // Returns the ids of the summary records written, "a, b, c" (empty: nothing collected).
    static QString collect(RekContext& ctx);
};

} // namespace rek2
