/*
 * Nested scopes share m_units and m_unitAborted on the Session: only the scope that found m_units
 * at zero commits, a rollback in any scope undoes the whole session transaction, and the outermost
 * commit rolls back and throws when the unit is marked aborted or the session's transaction has
 * ended.
 */
#include "db/Transaction.h"

#include "base/Error.h"

namespace rek2::db {

Transaction::Transaction(Session& session)
    : m_session(session)
    , m_outermost(session.m_units == 0)
{
    if (m_outermost)
        m_session.m_unitAborted = false;
    m_session.setTransaction();
    ++m_session.m_units;
}

Transaction::~Transaction()
{
    if (!m_done)
        rollback();
}

void Transaction::commit()
{
    if (m_done)
        return;
    m_done = true;
    --m_session.m_units;
    if (!m_outermost)
        return;
    if (m_session.m_unitAborted || !m_session.m_inTransaction) {
        m_session.m_unitAborted = false;
        m_session.rollback();
        throw Error(QStringLiteral("Transakcija je bila preklicana; nič ni shranjeno."));
    }
    m_session.commit();
}

void Transaction::rollback()
{
    if (m_done)
        return;
    m_done = true;
    --m_session.m_units;
    // An inner scope that fails undoes the whole unit at once (and marks it aborted).
    m_session.rollback();
    // The flag is reset only when the last scope closes, so an outer commit still sees an inner
    // rollback.
    if (m_session.m_units == 0)
        m_session.m_unitAborted = false;
}

} // namespace rek2::db
