#pragma once

#include "db/Dataset.h"

#include <QHash>

namespace rek2 {
struct Settings;
}

namespace rek2::ListFields {

// A field of a list: its name, label, kind, display width (0: from the values), storage size,
// display format and visibility.
db::FieldDef field(const char* name, const char* label, db::FieldKind kind = db::FieldKind::Other, int width = 0,
                   int size = 0, const QString& format = {}, bool visible = true);

// The fields of a summary list (REK2_ZBIR or its history): labels, widths, formats and
// visibility, with the calculated payer and coupon-number fields. The collection tab and the
// history tab show the same record, so both declare it here. `edpWidth`: the width of the
// EDP number and the two references (the history shows whole numbers).
void declareSummary(db::Dataset& z, int edpWidth = 10);

// The fields an analytic list (REK2_ANAL or its history) shows of every record.
void declareAnalytic(db::Dataset& a, int edpWidth = 10);

// The calculated fields of a summary row: the payer from the settings and the coupon's number.
// The coupon numbers are read once per list (forget() with every new list, so coupons booked
// since have theirs too): computing the column for 100,000 rows never walks the lookup.
class SummaryCalculation {
public:
    void fill(db::Dataset& ds, const Settings& settings, db::Session& session);
    void forget();

private:
    QHash<qint64, QVariant> m_couponNumbers; // STKPN by SFKPN
    bool m_read = false;
};

} // namespace rek2::ListFields
