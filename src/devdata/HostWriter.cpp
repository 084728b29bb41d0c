/*
 * Queues synthetic host rows on six bulk inserts, one per table (OSB, POG, SFVP, KPN, DOG,
 * DOGLNK), and hands out event keys from a counter that starts at the constructor's firstIdDog.
 * Each event method (interest, payout, tax, other) takes the next key, adds one DOG row and
 * returns the key, so callers can link later rows to it; taxEvent also adds the DOGLNK row.
 * finish() flushes every queue.
 */
#include "devdata/HostWriter.h"

namespace rek2::devdata {

namespace {
// Callers use 0 to mean "none"; it is written as a null value, so the column stays empty instead
// of holding 0.
QVariant idOrNull(qint64 id)
{
    return id ? QVariant(id) : QVariant();
}
} // namespace

HostWriter::HostWriter(db::Session& session, qint64 firstIdDog)
    : m_nextIdDog(firstIdDog)
{
    // Splits a comma list into column names. Each add() below must give its values in exactly this
    // order and count, for example 18 values for DOG.
    const auto cols = [](const char* list) { return QString::fromLatin1(list).split(u','); };
    m_osb = std::make_unique<db::BulkInsert>(session, QStringLiteral("OSB"),
                                         cols("SFOSB,SFSOS,SFDRZ,DVS,IME,NZV,NSL,DVSTUJ,DVSZDA,MTS"));
    m_pog = std::make_unique<db::BulkInsert>(session, QStringLiteral("POG"), cols("IDPOG,SFOSB"));
    m_sfvp = std::make_unique<db::BulkInsert>(session, QStringLiteral("SFVP"), cols("SFVP,KRT,SFGLVENT,SFOSBIZD"));
    m_kpn = std::make_unique<db::BulkInsert>(session, QStringLiteral("KPN"), cols("SFKPN,SFVP,STKPN,SFOBR,OBROBRBRT"));
    m_dog = std::make_unique<db::BulkInsert>(
        session, QStringLiteral("DOG"),
        cols("IDDOG,DAN,ZPD,SFDOG,SFPDG,SFGLVENT,IDDOGGOT,LOT,TCJVLT,OBRVLT,REVVLT,SFKPN,SFVP,IDPOG,SFOSBDVK,"
             "DAVEKSTATUS,DAVEKRAZP,DAVEKRAZPOBR"));
    m_lnk = std::make_unique<db::BulkInsert>(session, QStringLiteral("DOGLNK"), cols("IDDOGMASTER,IDDOGDETAIL,SFLNK"));
}

HostWriter::~HostWriter() = default;

void HostWriter::person(const Person& p)
{
    // DVSZDA is always written as null.
    m_osb->add({p.sfosb, p.sfsos, p.sfdrz, p.dvs, p.ime, p.nzv, p.nsl, p.dvstuj, QVariant(), p.mts});
}

void HostWriter::contract(qint64 idpog, qint64 sfosb)
{
    m_pog->add({idpog, sfosb});
}

void HostWriter::security(qint64 sfvp, const QString& krt, const QString& sfglvent, qint64 issuer)
{
    m_sfvp->add({sfvp, krt, sfglvent, issuer});
}

void HostWriter::coupon(qint64 sfkpn, qint64 sfvp, int stkpn, const QString& sfobr, double grossPerUnit)
{
    m_kpn->add({sfkpn, sfvp, stkpn, sfobr, grossPerUnit});
}

qint64 HostWriter::interestEvent(qint64 sfvp, qint64 sfkpn, const QDate& dan, double obrvlt, double revvlt)
{
    // Post-increment: the returned key is the one just used. The counter is shared by all four
    // event methods, so keys stay consecutive across event kinds.
    const qint64 id = m_nextIdDog++;
    m_dog->add({id, dan, QVariant(), QStringLiteral("OBR"), QStringLiteral("O"), QStringLiteral("%"), QVariant(),
                QVariant(), 1, obrvlt, revvlt, sfkpn, sfvp, QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
    return id;
}

qint64 HostWriter::payout(const Payout& p)
{
    const qint64 id = m_nextIdDog++;
    // TCJVLT is 1 and DAVEKSTATUS is 'D' for every payout. Zero keys for IDDOGGOT and SFOSBDVK go
    // in as null.
    m_dog->add({id, p.dan, QVariant(), QStringLiteral("IZP"), p.sfpdg, p.sfglvent, idOrNull(p.iddoggot), p.lot, 1,
                p.obrvlt, QVariant(), p.sfkpn, p.sfvp, p.idpog, idOrNull(p.sfosbdvk), QStringLiteral("D"),
                p.davekRazp, p.davekRazpObr});
    return id;
}

qint64 HostWriter::taxEvent(qint64 payout, const QDate& dan, const QDate& zpd, double amount, const QString& sfdog)
{
    const qint64 id = m_nextIdDog++;
    // The tax amount goes in LOT, the payout day in DAN and the payment day in ZPD.
    m_dog->add({id, dan, zpd, sfdog, QStringLiteral("T"), QVariant(), QVariant(), amount, 1, QVariant(), QVariant(),
                QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
    // In the link row the payout is the master and the tax event is the detail.
    m_lnk->add({payout, id, QStringLiteral("R")});
    return id;
}

qint64 HostWriter::otherEvent(const QString& sfdog, const QString& sfpdg, const QDate& dan, double lot, qint64 sfvp,
                              qint64 idpog)
{
    const qint64 id = m_nextIdDog++;
    m_dog->add({id, dan, QVariant(), sfdog, sfpdg, QVariant(), QVariant(), lot, 1, QVariant(), QVariant(), QVariant(),
                sfvp, idpog, QVariant(), QVariant(), QVariant(), QVariant()});
    return id;
}

void HostWriter::finish()
{
    // Flushes the queues one after another in a fixed order, persons first and links last.
    for (db::BulkInsert* b : {m_osb.get(), m_pog.get(), m_sfvp.get(), m_kpn.get(), m_dog.get(), m_lnk.get()})
        b->flush();
}

} // namespace rek2::devdata
