#pragma once
#include "db/Session.h"
#include "db/Transaction.h"

#include <QString>
#include <QStringList>
#include <memory>

// Fresh, empty test databases on both backends. PostgreSQL comes from the throw-away
// server that scripts/test.sh starts (REK2_TEST_PG_URL, _USER, _PASSWORD); under CI a
// missing server is a failure, never a skip.
namespace testdb {

// "sqlite" and "postgres"; a data-driven test adds one row per backend.
QStringList backends();
// Adds the column "backend" and one row per backend to the current QtTest data table.
void addBackendRows();

struct Database {
    QString name;     // what the session takes as its database argument
    QString user;
    QString password;
};

// A new empty database on the backend ("sqlite": a file in a temporary folder that lives
// until the process ends). Empty `name` when the backend is not available here.
Database create(const QString& backend);

// A session logged on to a new empty database; with `schema`, the working tables and
// sequences are created, with `host` also the host tables.
std::unique_ptr<rek2::db::Session> open(const QString& backend, bool schema = true, bool host = true);

// Skips (locally) or fails (under CI) when PostgreSQL is not configured.
bool requireBackend(const QString& backend);

// A fixture's change of a table (seed rows, a state the test sets up), committed as a unit of
// its own as every change of the program is: a write outside a unit fails in the tests.
inline int write(rek2::db::Session& s, const QString& sql, const QVariantHash& binds = {})
{
    rek2::db::Transaction unit(s);
    const int rows = s.execute(sql, binds);
    unit.commit();
    return rows;
}

// For the tests of the session's own transaction calls (setTransaction, commit, rollback):
// changes outside a unit of work are let through while it lives.
struct LooseUnits {
    LooseUnits() { rek2::db::Session::setStrictUnits(false); }
    ~LooseUnits() { rek2::db::Session::setStrictUnits(true); }
    LooseUnits(const LooseUnits&) = delete;
    LooseUnits& operator=(const LooseUnits&) = delete;
};

} // namespace testdb
