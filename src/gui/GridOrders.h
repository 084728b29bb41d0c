#pragma once

namespace rek2 {
class RekContext;
namespace toolkit {
class DataGrid;
}

// The named sort orders of the collection tab's grids: the summary list by payout day or by
// security, the analytic list by name, tax number, gross amount (largest first) or payout
// day. A choice in the sort dialog re-orders the list's statement and reads it again.
void installCollectionOrders(toolkit::DataGrid* summaryGrid, toolkit::DataGrid* analyticGrid);

} // namespace rek2
