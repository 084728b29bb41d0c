/*
 * Checks the recipient fields of one return line and keeps the country codes read from the DRZ
 * table. recipient runs independent rules, so one line can raise several findings. It also records
 * each person in the return's persons set to spot a person listed twice. countries fills its set
 * on first use and serves it from then on.
 */
#include "check/Checker.h"

#include "check/TaxIds.h"
#include "collect/PersonKey.h"
#include "context/RekContext.h"
#include "db/Dataset.h"
#include "db/Query.h"

namespace rek2::check::detail {

// Each rule runs on its own. An rez other than exactly R or N is reported, and it also matches
// neither the resident nor the nonresident rules below.
void Checker::recipient(Return& r, const CheckedLine& line)
{
    const QString& dvs = line.dvs;
    const QString& ident = line.ident;
    const QString& naziv = line.naziv;
    const QString& ime = line.ime;
    const QString& priimek = line.priimek;
    const QString& rez = line.rez;
    const QString& drz = line.drz;
    const bool resident = rez == u"R";
    const auto record = [&line] { return lineRecord(line); };

    if (!dvs.isEmpty() && !validTaxNumber(dvs))
        error(kIdent, QStringLiteral("Davčna številka"), &r, record(),
              QStringLiteral("Davčna številka nima 8 števk s pravilno kontrolno števko."), QStringLiteral("davčna številka %1").arg(dvs));
    if (looksLikeEmso(ident) && !validEmso(ident))
        error(kIdent, QStringLiteral("EMŠO"), &r, record(), QStringLiteral("EMŠO nima pravilne kontrolne števke."),
              QStringLiteral("EMŠO %1").arg(ident));
    if (rez != u"R" && rez != u"N")
        error(kIdent, QStringLiteral("Rezidentstvo"), &r, record(), QStringLiteral("Rezidentstvo ni 'R' ali 'N'."),
              QStringLiteral("rezidentstvo '%1'").arg(rez));
    if (resident && dvs.isEmpty())
        error(kIdent, QStringLiteral("Rezident brez davčne številke"), &r, record(), QStringLiteral("Rezident nima davčne številke."));
    if (rez == u"N" && dvs.isEmpty() && ident.isEmpty())
        error(kIdent, QStringLiteral("Nerezident brez številke"), &r, record(),
              QStringLiteral("Nerezident nima ne davčne ne identifikacijske številke."));
    // A nonresident must name a country, and any country given, for either residency, must be in
    // the country set, compared in upper case.
    if (rez == u"N" && drz.isEmpty())
        error(kIdent, QStringLiteral("Država"), &r, record(), QStringLiteral("Nerezident nima države."));
    else if (!drz.isEmpty() && !countries().contains(drz.toUpper()))
        error(kIdent, QStringLiteral("Država"), &r, record(), QStringLiteral("Šifre države ni v šifrantu držav (DRZ)."),
              QStringLiteral("država %1").arg(drz));
    const QString person = personKey(dvs, ident, naziv, ime, priimek);
    const qsizetype known = r.persons.size();
    r.persons.insert(person); // one lookup: a return can hold a million lines
    // An unchanged set size means the key was already there. The finding then shows the tax
    // number, else the identity number, else the names.
    if (r.persons.size() == known)
        error(kIdent, QStringLiteral("Oseba dvakrat"), &r, record(), QStringLiteral("Oseba je v zbirnem navedena več kot enkrat."),
              dvs.isEmpty() ? (ident.isEmpty() ? (ime + u' ' + priimek).trimmed() + naziv : ident) : QStringLiteral("davčna številka %1").arg(dvs));
}

// Caches into m_countries. emplace comes before the query, so even an empty table is read only
// once per checker.
const QSet<QString>& Checker::countries()
{
    if (!m_countries) {
        m_countries.emplace();
        db::Query q(m_ctx.session);
        q.setSql(QStringLiteral("select SFDRZBNK FROM DRZ"));
        q.execute();
        while (q.next())
            m_countries->insert(db::Dataset::stringOf(q.value(0)).trimmed().toUpper());
        q.close();
    }
    return *m_countries;
}

} // namespace rek2::check::detail
