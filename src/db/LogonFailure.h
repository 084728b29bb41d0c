#pragma once
#include <QString>

namespace rek2::db {

// What a failed log-on means, said to a clerk in Slovenian: what failed (the server not
// found, not answering, the user or password refused, the database missing, a wrong URL),
// then, below, the server's or the driver's own words. `database` is the name the log-on
// used (a PostgreSQL URL or a SQLite file); `reason` the error text of the log-on.
QString logonFailureText(const QString& database, const QString& reason);

} // namespace rek2::db
