#pragma once

#include "db/Dataset.h"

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

} // namespace rek2::ListFields
