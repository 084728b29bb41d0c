/*
 * The checker's amount rules. lineAmounts runs once per analytic line: it adds the line into its
 * return's Sums and checks the line's own amounts against the tax at the general rate. arithmetic
 * runs afterwards and compares the summary record with those Sums, so all lines of a return must
 * have passed through lineAmounts first. Amounts are compared after rounding with r2, with
 * tolerances of half a cent or a cent and a half. Each failure becomes a finding through add or
 * error.
 */
#include "check/Checker.h"

#include "base/Formats.h"
#include "context/RekContext.h"

#include <QStringList>

#include <cmath>
#include <utility>

namespace rek2::check::detail {

namespace {

// Amounts compare in cents, rounded as the summary rebuild rounds.
bool sameCents(double a, double b) { return std::fabs(r2(a) - r2(b)) < 0.005; }
// The values text of a sum finding: the stored amount first, then the computed one, both formatted
// by amt.
QString storedVsComputed(double stored, double computed)
{
    return QStringLiteral("zapisano %1; izračunano %2").arg(amt(stored), amt(computed));
}

qint64 xmlCents(double v)
{
    // The file's amount: the value as the writer formats it.
    return fmt::xmlCents(v);
}

} // namespace

void Checker::lineAmounts(Return& r, const CheckedLine& line)
{
    const QString& rez = line.rez;
    const double bruto = line.bruto;
    const double obr = line.obr;
    const double plc = line.plc;
    const double tuj = line.tuj;
    const bool taxDay = line.taxDay;
    const bool reduced = line.reduced;
    const auto record = [&line] { return lineRecord(line); };

    // Sums, as the summary rebuild adds them up.
    Return::Sums& s = r.sums;
    // Every line counts once into items; arithmetic warns about a return that ends with none.
    ++s.items;
    const bool resident = rez == u"R";
    (resident ? s.rez : s.nerez) += 1;
    // Net adds the rounded bruto less the rounded withheld and foreign tax, accumulated in long
    // double; the income sums below take bruto unrounded.
    s.neto += static_cast<long double>(r2(bruto)) - r2(obr) - r2(tuj);
    s.doh += bruto;
    if (!resident)
        s.dohNerez += bruto;
    s.tuj += tuj;
    s.dav += r2(obr);
    if (reduced) {
        s.davZnz += r2(obr);
        s.osnZnz += bruto;
    }
    // The cent sums hold each amount as the XML writer formats it, separately from the floating
    // sums.
    s.brutoCents += xmlCents(bruto);
    s.obrCents += xmlCents(obr);
    s.plcCents += xmlCents(plc);
    s.tujCents += xmlCents(tuj);

    // Amounts of the line.
    if (!r.allowsNegative()) {
        QStringList negative;
        for (const auto& [name, v] : {std::pair{"Bruto znesek", bruto}, std::pair{"Obračunani davčni odtegljaj", obr},
                                      std::pair{"Plačani davčni odtegljaj", plc}, std::pair{"Odbitek tujega davka", tuj}})
            if (r2(v) < 0)
                negative << QStringLiteral("%1 %2").arg(QString::fromUtf8(name), amt(v));
        if (!negative.isEmpty())
            error(kArit, QStringLiteral("Negativni znesek"), &r, record(),
                  QStringLiteral("Negativni znesek v vrstici, ki ni popravek."), negative.join(QStringLiteral("; ")));
    }
    // For example, bruto 1000 at a rate of 25 gives general 250; the withheld tax may exceed it by
    // at most 0.015 before it is an error.
    const double general = r2(bruto * r.stopnja / 100.0); // the tax at the general rate
    if (bruto > 0 && r2(obr) > general + 0.015)
        error(kArit, QStringLiteral("Odtegljaj nad splošno stopnjo"), &r, record(),
              QStringLiteral("Obračunani odtegljaj je višji od davka po splošni stopnji."),
              QStringLiteral("odtegljaj %1; po stopnji %2 % od %3 je %4").arg(amt(obr), fmt::number(r.stopnja, QString()), amt(bruto), amt(general)));
    // A reduced line must withhold at least half a cent less than the general tax. The check is
    // skipped when bruto or general is not positive.
    if (reduced && bruto > 0 && r2(obr) >= general - 0.005 && general > 0)
        error(kArit, QStringLiteral("Znižana stopnja"), &r, record(),
              QStringLiteral("Vrstica po znižani stopnji nima nižjega odtegljaja od splošne stopnje."),
              QStringLiteral("odtegljaj %1; po splošni stopnji %2").arg(amt(obr), amt(general)));
    // The collection marks a line reduced from the payout's two rates alone, without asking
    // where its recipient lives: a resident's line so marked is filed with the treaty's
    // relief (A005) and counted into the treaty base, which no treaty gives a resident.
    if (reduced && resident)
        add(Severity::Warning, kIdent, QStringLiteral("Znižana stopnja rezidenta"), &r, record(),
            QStringLiteral("Vrstica rezidenta je označena kot obdavčena po znižani stopnji iz mednarodne pogodbe."),
            QStringLiteral("rezidentstvo %1; odtegljaj %2; po splošni stopnji %3").arg(rez, amt(obr), amt(general)));
    // Foreign tax is held to the same cap as the withheld tax: the general tax plus 0.015.
    if (r2(tuj) > 0 && r2(tuj) > general + 0.015)
        error(kArit, QStringLiteral("Odbitek tujega davka"), &r, record(),
              QStringLiteral("Odbitek tujega davka je višji od davka po splošni stopnji."),
              QStringLiteral("odbitek %1; po splošni stopnji %2").arg(amt(tuj), amt(general)));
    // Paid tax must be either 0 or equal to the withheld tax in cents: with 250 withheld, paying
    // 240 is an error and paying 0 is not.
    if (r2(plc) != 0 && !sameCents(plc, obr))
        error(kArit, QStringLiteral("Plačani odtegljaj"), &r, record(),
              QStringLiteral("Plačani odtegljaj ni niti 0 niti obračunani odtegljaj."),
              QStringLiteral("plačano %1; obračunano %2").arg(amt(plc), amt(obr)));
    // A line with paid tax must also carry a tax payment day.
    if (r2(plc) != 0 && !taxDay)
        error(kArit, QStringLiteral("Plačani odtegljaj"), &r, record(),
              QStringLiteral("Vrstica s plačanim odtegljajem nima datuma plačila davka."), QStringLiteral("plačano %1").arg(amt(plc)));
}

// Reads only the Sums that lineAmounts has filled, so it gives false mismatches if it runs before
// all of r's lines have gone through item.
void Checker::arithmetic(const Return& r)
{
    const Return::Sums& s = r.sums;
    if (r.rez != s.rez || r.nerez != s.nerez)
        error(kArit, QStringLiteral("Število prejemnikov"), &r, {},
              QStringLiteral("Število rezidentov ali nerezidentov se ne ujema z analitičnimi zapisi."),
              QStringLiteral("zapisano %1 + %2; analitika %3 + %4").arg(r.rez).arg(r.nerez).arg(s.rez).arg(s.nerez));
    // Each stored summary amount is paired with its computed sum; "Za plačilo" is compared with
    // the rounded total of the rounded withheld taxes.
    const struct {
        const char* rule;
        double stored;
        long double computed;
    } sums[] = {
        {"Dohodek", r.doh, s.doh},
        {"Dohodek nerezidentov", r.dohNerez, s.dohNerez},
        {"Neto izplačilo", r.neto, s.neto},
        {"Odbitek tujega davka", r.davTuj, s.tuj},
        {"Za plačilo", r.skupaj, r2(double(s.dav))},
        {"Po nižji stopnji", r.davZnz, s.davZnz},
        {"Osnova za znižano stopnjo", r.davZnzOsn, s.osnZnz},
    };
    for (const auto& e : sums)
        if (!sameCents(e.stored, double(e.computed)))
            error(kArit, QString::fromUtf8(e.rule), &r, {},
                  QStringLiteral("Znesek zbirnega se ne ujema z vsoto analitičnih zapisov."), storedVsComputed(e.stored, double(e.computed)));
    // The tax base must be income less the income without withholding; for example, 1000 − 200 =
    // 800.
    if (!sameCents(r.davOsn, r.doh - r.dohBrez))
        error(kArit, QStringLiteral("Davčna osnova"), &r, {}, QStringLiteral("Davčna osnova ni dohodek brez dohodka brez odtegljaja."),
              storedVsComputed(r.davOsn, r.doh - r.dohBrez));
    // The general tax must be the base times the rate; for example, 800 at 25 is 200.
    if (!sameCents(r.davOdt, r.davOsn * (r.stopnja / 100.0)))
        error(kArit, QStringLiteral("Davek po splošni stopnji"), &r, {},
              QStringLiteral("Davek po splošni stopnji ni davčna osnova krat stopnja."), storedVsComputed(r.davOdt, r.davOsn * (r.stopnja / 100.0)));
    // The reduced base may not exceed the tax base by more than half a cent, nor the reduced tax
    // exceed the general-rate tax on that base by more than 1.5 cents.
    if (r2(r.davZnzOsn) > r2(r.davOsn) + 0.005 || r2(r.davZnz) > r2(r.davZnzOsn * r.stopnja / 100.0) + 0.015)
        error(kArit, QStringLiteral("Znižana stopnja"), &r, {},
              QStringLiteral("Davek po nižji stopnji ali njegova osnova presega splošno stopnjo ali davčno osnovo."),
              QStringLiteral("osnova %1 od %2; davek %3").arg(amt(r.davZnzOsn), amt(r.davOsn), amt(r.davZnz)));
    // The rate m_rates gives for the return's sfkpn, sfvp and payout day must match the stored
    // rate to within 1e-6.
    const double rate = m_rates.of(m_ctx, r.sfkpn, r.sfvp, r.payout);
    if (std::fabs(rate - r.stopnja) > 1e-6)
        error(kArit, QStringLiteral("Stopnja"), &r, {}, QStringLiteral("Stopnja ni stopnja dneva izplačila iz DVK_STP."),
              QStringLiteral("zapisano %1; stopnja dneva %2").arg(fmt::number(r.stopnja, QString()), fmt::number(rate, QString())));
    if (!r.allowsNegative()) {
        QStringList negative;
        for (const auto& [name, v] : {std::pair{"Dohodek", r.doh}, std::pair{"Neto izplačilo", r.neto},
                                      std::pair{"Davčna osnova", r.davOsn}, std::pair{"Za plačilo", r.skupaj},
                                      std::pair{"Odbitek tujega davka", r.davTuj}})
            if (r2(v) < 0)
                negative << QStringLiteral("%1 %2").arg(QString::fromUtf8(name), amt(v));
        if (!negative.isEmpty())
            error(kArit, QStringLiteral("Negativni znesek"), &r, {},
                  QStringLiteral("Negativni znesek zbirnega, ki ni popravek."), negative.join(QStringLiteral("; ")));
    }
    if (s.items == 0)
        add(Severity::Warning, kArit, QStringLiteral("Brez analitike"), &r, {},
            QStringLiteral("Zbirni nima analitičnih zapisov."));
}

} // namespace rek2::check::detail
