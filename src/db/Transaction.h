#pragma once
#include "db/Session.h"

#include <QString>

namespace rek2::db {

// One unit of work: several row changes that belong together. Begins a transaction (or
// joins the unit already open), commits when told, and rolls back when it goes out of
// scope uncommitted. Inside a unit, dataset posts and deletes and Session::commit() leave
// the commit to the outermost scope; a rollback anywhere inside undoes the whole unit, and
// the outer commit then reports it instead of committing half of the work.
class Transaction {
public:
    explicit Transaction(Session& session);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    void rollback();

private:
    Session& m_session;
    bool m_outermost;
    bool m_done = false;
};

// Runs `work` as one unit of work: committed at its end, rolled back on error.
template <typename Fn>
void inTransaction(Session& session, Fn&& work)
{
    Transaction t(session);
    work();
    t.commit();
}

// A text value spliced into a statement: in apostrophes, its own apostrophes doubled.
inline QString quoted(const QString& value)
{
    return u'\'' + QString(value).replace(u'\'', QStringLiteral("''")) + u'\'';
}

} // namespace rek2::db
