#pragma once
#include <QDate>
#include <QString>

#include <functional>

namespace rek2 {

struct Settings;
namespace db {
class Session;
}

// The payouts of a period (the host's DOG rows of its days that are payouts), taken out of the
// host's tables by the payout day's index into a temporary table of the session and measured
// there. Statements that join the period's payouts to persons, securities and coupons start
// from it: their plans then follow the true number of payouts, whatever the server believes
// of the host's rows of those days (a day loaded after its last ANALYZE, a host never
// analysed), where a server that believed the day held a handful of rows would repeat a
// grouping or a scan for every payout. The host's tables themselves are never analysed: they
// belong to the back office.
namespace PeriodPayouts {

// Fills the stage (REK2_NABOR_IZP, one row per payout with DOG's columns) and, with
// `taxEvents`, the payouts' tax events (REK2_NABOR_DAV: TAXOF, TAXLOT, TAXZPD). `log` is told
// each statement as it ran. Run inside a transaction, the tables go with its rollback.
// Returns the number of payouts staged. Throws rek2::Error.
int stage(db::Session& session, const Settings& settings, const QDate& from, const QDate& to, bool taxEvents,
          const std::function<void(const QString&)>& log = {});
// Drops both tables. Throws rek2::Error.
void drop(db::Session& session);

// The stage for the length of a scope: dropped when the scope ends, quietly (a transaction
// that failed takes the tables with its rollback anyway).
class Scope {
public:
    Scope(db::Session& session, const Settings& settings, const QDate& from, const QDate& to, bool taxEvents);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    db::Session& m_session;
};

} // namespace PeriodPayouts
} // namespace rek2
