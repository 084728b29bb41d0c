#pragma once
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

namespace rek2::db {

// The SQLite connection under a Qt SQLite database (the driver hands it out as a QVariant
// holding the sqlite3 pointer).
inline sqlite3* sqliteHandle(const QSqlDatabase& database)
{
    const QVariant handle = database.driver()->handle();
    return *static_cast<sqlite3* const*>(handle.data());
}

} // namespace rek2::db
