#pragma once
#include <QDate>
#include <QList>
#include <QString>

namespace rek2 {

class RekContext;

// Payouts booked after their day's return was filed. A filed return is changed only by a
// correction, which replaces it whole: the late payouts belong in the correction, never in a
// second original of the same day and coupon (the authority would hold the day twice).
namespace LateRecords {

// The working records of the period that belong to a waiting correction's return (its income
// type, payout day, tax-payment day, coupon and security) but are not in it: a person the
// correction already lists gets the record's amounts added to that line and its event links,
// so the return still lists each person once; anyone else's record joins the correction as a
// line of its own. Records already in a file, filed, or in a cancellation or another
// correction are left alone. Returns the number of records that joined. Runs in one unit.
// Throws rek2::Error.
int joinWaitingCorrections(RekContext& ctx, const QDate& from, const QDate& to);

// The same for a return taken back from history (`summaryId`, its payout or tax-payment day
// `day`): the records of late payouts written while it was filed join it.
int joinTakenBack(RekContext& ctx, qint64 summaryId, const QDate& day);

// A working return that repeats a filed one: same income type, days, coupon and security as a
// return in history (written, with or without its EDP number yet) that was not cancelled.
struct RepeatedReturn {
    qint64 id = 0;       // the working return
    qint64 filedId = 0;  // the filed return in history
    QString edp;         // its EDP number (empty: not entered yet)
    QDate payoutDay;
    QString security;
    qint64 coupon = 0;
};

// The working returns of the period (all of them with an empty period) that repeat a filed one.
// Cancellations and corrections are not among them, nor returns with an EDP number.
QList<RepeatedReturn> repeatingFiled(RekContext& ctx, const QDate& from = {}, const QDate& to = {});

// What the clerk does about them, one line per return.
QString repeatedNotice(const QList<RepeatedReturn>& returns);
// "obrazec je že oddan, zbirni N z EDP …" (or "že zapisan … še brez EDP številke").
QString filedText(const RepeatedReturn& r);

} // namespace LateRecords
} // namespace rek2
