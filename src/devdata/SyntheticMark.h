#pragma once
#include <QStringList>

namespace rek2::db {
class Session;
}

namespace rek2::devdata {

// The demo and the load generator write synthetic rows into the host tables. They mark a
// database they wrote into with an INISET row, and refuse one whose host tables hold rows
// without that mark: a back office's own data, which synthetic payouts would corrupt.
namespace SyntheticMark {

// The host tables that hold rows although the database carries no mark (empty: none).
QStringList foreignHostTables(db::Session& session);
// Adds the mark unless it is there.
void mark(db::Session& session);
bool isMarked(db::Session& session);

} // namespace SyntheticMark
} // namespace rek2::devdata
