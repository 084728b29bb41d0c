/*
 * Seeds a host database for tests, one row set at a time, each insert committed as its own unit
 * through testdb::write. The constructor always adds country "S" and person 2 with a matching
 * contract, so later persons, securities and payouts can point at them. A payout is a DOG row. A
 * positive tax adds a second DOG row for the withholding, plus a DOGLNK row that ties it to the
 * payout.
 */
#include "TestDatabases.h"
#include "HostFixture.h"

#include <QVariantHash>

HostFixture::HostFixture(rek2::db::Session& s)
    : m_s(s)
{
    // The country goes in before the person, because person 2 refers to country "S".
    addCountry("S", "SI");
    addPerson(2, "", "Borzna hiša d.d.", "12345678", "S", "P");
}

void HostFixture::set(const QString& sql)
{
    testdb::write(m_s, sql);
}

void HostFixture::addRates()
{
    // Both types get the same three dated rates, so six DVK_STP rows are written in all.
    for (const char* tip : {"D", "O"}) {
        for (auto [d, r] : {std::pair{QDate(2000, 1, 1), 20.0}, {QDate(2013, 1, 1), 25.0}, {QDate(2022, 1, 1), 27.5}})
            testdb::write(m_s, "INSERT INTO DVK_STP (SFDRZ, TIP, DAN, STOPNJA) VALUES ('S', :T, :D, :R)",
                        {{"T", QString::fromLatin1(tip)}, {"D", d}, {"R", r}});
    }
}

void HostFixture::addCountry(const QString& sfdrz, const QString& code)
{
    testdb::write(m_s, "INSERT INTO DRZ (SFDRZ, SFDRZBNK) VALUES (:A, :B)", {{"A", sfdrz}, {"B", code}});
}

void HostFixture::addPerson(int sfosb, const QString& ime, const QString& nzv, const QString& dvs, const QString& sfdrz,
                            const QString& sfsos, const QString& dvstuj)
{
    // Every person gets the same literal address; dvstuj defaults to empty.
    testdb::write(m_s, "INSERT INTO OSB (SFOSB, SFSOS, SFDRZ, DVS, IME, NZV, NSL, DVSTUJ) VALUES (:O, :S, :D, :V, :I, :N, 'Naslov 1', :T)",
                {{"O", sfosb}, {"S", sfsos}, {"D", sfdrz}, {"V", dvs}, {"I", ime}, {"N", nzv}, {"T", dvstuj}});
    // The contract id equals the person number, which is why addPayout's `person` argument serves
    // as IDPOG.
    testdb::write(m_s, "INSERT INTO POG (IDPOG, SFOSB) VALUES (:P, :O)", {{"P", sfosb}, {"O", sfosb}});
}

void HostFixture::addSecurity(int sfvp, const QString& krt, int issuer, const QString& sfglvent)
{
    testdb::write(m_s, "INSERT INTO SFVP (SFVP, KRT, SFGLVENT, SFOSBIZD) VALUES (:V, :K, :G, :I)",
                {{"V", sfvp}, {"K", krt}, {"G", sfglvent}, {"I", issuer}});
}

void HostFixture::addCoupon(int sfkpn, int sfvp, int stkpn, const QString& sfobr, double grossPerUnit)
{
    testdb::write(m_s, "INSERT INTO KPN (SFKPN, SFVP, STKPN, SFOBR, OBROBRBRT) VALUES (:K, :V, :S, :O, :B)",
                {{"K", sfkpn}, {"V", sfvp}, {"S", stkpn}, {"O", sfobr}, {"B", grossPerUnit}});
}

void HostFixture::addPayout(int iddog, int person, int sfkpn, int sfvp, const QDate& dan, double lot, double tax,
                            const QDate& taxDay, double obrvlt)
{
    testdb::write(m_s, "INSERT INTO DOG (IDDOG, DAN, SFDOG, SFPDG, LOT, TCJVLT, OBRVLT, SFKPN, SFVP, IDPOG, DAVEKSTATUS, DAVEKRAZP, DAVEKRAZPOBR) "
                "VALUES (:I, :D, 'IZP', '=', :L, 1, :O, :K, :V, :P, 'D', 25, 25)",
                {{"I", iddog}, {"D", dan}, {"L", lot}, {"O", obrvlt}, {"K", sfkpn}, {"V", sfvp}, {"P", person}});
    // A tax of zero or less writes no tax event. Example: addPayout(5, …, tax 3.0) with the
    // default invalid taxDay writes tax event 100005, dated on the payout day.
    if (tax > 0)
        addTaxEvent(iddog + 100000, iddog, taxDay.isValid() ? taxDay : dan, tax);
}

void HostFixture::addTaxEvent(int iddog, int payout, const QDate& zpd, double tax, const QString& sfdog)
{
    // ZPD and DAN both bind :Z, so the event's day and payment day are always equal.
    testdb::write(m_s, "INSERT INTO DOG (IDDOG, DAN, ZPD, SFDOG, SFPDG, LOT, TCJVLT) VALUES (:I, :Z, :Z, :S, 'T', :L, 1)",
                {{"I", iddog}, {"Z", zpd}, {"S", sfdog}, {"L", tax}});
    // The master is the payout and the detail is the tax event.
    testdb::write(m_s, "INSERT INTO DOGLNK (IDDOGMASTER, IDDOGDETAIL, SFLNK) VALUES (:M, :D, 'R')", {{"M", payout}, {"D", iddog}});
}
