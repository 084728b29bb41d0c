#include "check/ReturnCheck.h"
#include "collect/CollectionStatements.h"
#include "collect/LateRecords.h"
#include "collect/PeriodPayouts.h"

#include "base/Error.h"
#include "base/FolderResolver.h"
#include "base/Formats.h"
#include "check/TaxIds.h"
#include "collect/SummaryRebuild.h"
#include "context/RekContext.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "db/Transaction.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>
#include <optional>

namespace rek2::check {

QString Finding::severityText() const
{
    return isError() ? QStringLiteral("napaka") : QStringLiteral("opozorilo");
}

int CheckResult::errorCount() const
{
    int n = 0;
    for (const Finding& f : findings)
        n += f.isError() ? 1 : 0;
    return n;
}

int CheckResult::warningCount() const { return int(findings.size()) - errorCount(); }

namespace {

const QString kArit = QStringLiteral("Aritmetika");
const QString kIdent = QStringLiteral("Identiteta");
const QString kRef = QStringLiteral("Reference");
const QString kForm = QStringLiteral("Obrazec");
const QString kFiles = QStringLiteral("Datoteke");
const QString kDays = QStringLiteral("Stanje");

// The period of a return: paid out in it (with its tax paid the same day or not at all), or
// its tax paid in it; the collection tab's period shows returns that way.
const char* const kPeriodWhere =
    " WHERE ((Z.DATUM_IZP>=:DatumOd AND Z.DATUM_IZP<=:DatumDo AND (Z.DATUM_PLC_DVK IS NULL OR Z.DATUM_IZP=Z.DATUM_PLC_DVK))"
    " OR (Z.DATUM_PLC_DVK>=:DatumOd AND Z.DATUM_PLC_DVK<=:DatumDo)) ";

bool isCorrectionKind(const QString& t)
{
    return t == u"X" || t == u"P" || t == u"I" || t == u"A" || t == u"Z";
}
bool refersToFiled(const QString& t) { return t == u"S" || isCorrectionKind(t); }

// Amounts compare in cents, rounded as the summary rebuild rounds.
bool sameCents(double a, double b) { return std::fabs(r2(a) - r2(b)) < 0.005; }
QString amt(double v) { return fmt::amount(r2(v)); }
QString storedVsComputed(double stored, double computed)
{
    return QStringLiteral("zapisano %1; izračunano %2").arg(amt(stored), amt(computed));
}

// A summary record with what its analytic records add up to.
struct Return {
    qint64 id = 0;
    bool history = false;
    QString type, edp, ref, refAnalytic, incomeType, sfvp;
    qint64 sfkpn = 0;
    QDate payout, taxPaid;
    QDateTime written; // CAS of a history record
    int rez = 0, nerez = 0;
    double neto = 0, doh = 0, dohNerez = 0, dohBrez = 0, davOsn = 0, davOdt = 0, stopnja = 0, davTuj = 0,
           davZnzLes = 0, davZnz = 0, skupaj = 0, davZnzOsn = 0;

    // Sums of its analytic records, as the summary rebuild makes them.
    struct Sums {
        int rez = 0, nerez = 0, items = 0;
        long double neto = 0, doh = 0, dohNerez = 0, tuj = 0, dav = 0, davZnz = 0, osnZnz = 0;
        // The items as a file holds them: amounts of two decimals, in cents.
        qint64 brutoCents = 0, obrCents = 0, plcCents = 0, tujCents = 0;
    } sums;
    QSet<QString> persons;

    // The day it reports: the tax payment of a later payment, else the payout.
    QDate day() const { return taxPaid.isValid() && taxPaid != payout ? taxPaid : payout; }
    bool allowsNegative() const { return isCorrectionKind(type); }
};

Return readReturn(const db::Query& q, bool history)
{
    const auto s = [&q](const char* c) { return db::Dataset::stringOf(q.value(QString::fromLatin1(c))).trimmed(); };
    const auto d = [&q](const char* c) { return db::Dataset::floatOf(q.value(QString::fromLatin1(c))); };
    const auto day = [&q](const char* c) { return db::Dataset::dateTimeOf(q.value(QString::fromLatin1(c))).date(); };
    Return r;
    r.history = history;
    r.id = db::Dataset::integerOf(q.value(QStringLiteral("ID_REK2_ZBIR")));
    r.type = s("CORRECTIONTYPE").toUpper();
    r.edp = s("DURS_ID_DOK");
    r.ref = s("CORRECTIONFORDOCUMENT");
    r.refAnalytic = s("CORRECTIONFORANALITICALDATA");
    r.incomeType = s("SIF_VRSTE_DOH");
    r.sfvp = s("SFVP");
    r.sfkpn = db::Dataset::integerOf(q.value(QStringLiteral("SFKPN")));
    r.payout = day("DATUM_IZP");
    r.taxPaid = day("DATUM_PLC_DVK");
    if (history)
        r.written = db::Dataset::dateTimeOf(q.value(QStringLiteral("CAS")));
    r.rez = int(db::Dataset::integerOf(q.value(QStringLiteral("STZAP_REZ"))));
    r.nerez = int(db::Dataset::integerOf(q.value(QStringLiteral("STZAP_NEREZ"))));
    r.neto = d("NETO");
    r.doh = d("DOH");
    r.dohNerez = d("DOH_NEREZ");
    r.dohBrez = d("DOH_BREZ_DAVODT");
    r.davOsn = d("DAV_OSN");
    r.davOdt = d("DAV_ODT");
    r.stopnja = d("STOPNJA");
    r.davTuj = d("DAV_TUJ");
    r.davZnzLes = d("DAV_ZNZ_STP_LES");
    r.davZnz = d("DAV_ZNZ_STP");
    r.skupaj = d("SKUPAJ");
    r.davZnzOsn = d("DAV_ZNZ_OSN");
    return r;
}

qint64 xmlCents(double v)
{
    // The file's amount: the value as the writer formats it.
    return fmt::xmlCents(v);
}

} // namespace

CheckedLine checkedLine(const std::function<QVariant(LineColumn)>& value)
{
    const auto text = [&](LineColumn c) { return db::Dataset::stringOf(value(c)).trimmed(); };
    const auto amount = [&](LineColumn c) { return db::Dataset::floatOf(value(c)); };
    CheckedLine l;
    l.id = db::Dataset::integerOf(value(LineColumn::Id));
    l.dvs = text(LineColumn::Dvs);
    l.ident = text(LineColumn::IdentSt);
    l.naziv = text(LineColumn::Naziv);
    l.ime = text(LineColumn::Ime);
    l.priimek = text(LineColumn::Priimek);
    l.rez = text(LineColumn::Rez);
    l.drz = text(LineColumn::Drz);
    l.bruto = amount(LineColumn::Bruto);
    l.obr = amount(LineColumn::DavOdtObr);
    l.plc = amount(LineColumn::DavOdtPlc);
    l.tuj = amount(LineColumn::DavOdtOdbTuj);
    const QVariant taxDay = value(LineColumn::DatumPlcDvk);
    l.taxDay = !taxDay.isNull() && db::Dataset::dateTimeOf(taxDay).isValid();
    l.reduced = text(LineColumn::ZnizanaStopnja) == u"D";
    return l;
}

namespace {

// A line as the check's own statement reads it (see readItems): its columns from the second on.
CheckedLine lineOf(const db::Query& q)
{
    return checkedLine([&q](LineColumn c) { return q.value(1 + int(c)); });
}

// The errors among findings, as found.
QList<Finding> errorsAmong(const QList<Finding>& findings)
{
    QList<Finding> errors;
    for (const Finding& f : findings)
        if (f.isError())
            errors << f;
    return errors;
}

// The checks of one run over returns, their analytic records and files.
class Checker {
public:
    explicit Checker(RekContext& ctx) : m_ctx(ctx) {}

    QList<Finding> findings;
    int recordCount = 0;
    int fileCount = 0;

    void add(Severity sev, const QString& area, const QString& rule, const Return* r, const QString& record,
             const QString& message, const QString& values = {})
    {
        Finding f;
        f.severity = sev;
        f.area = area;
        f.rule = rule;
        if (r) {
            f.returnId = r->id;
            f.day = r->day();
        }
        f.record = record;
        f.message = message;
        f.values = values;
        findings << f;
    }
    void error(const QString& area, const QString& rule, const Return* r, const QString& record, const QString& message,
               const QString& values = {})
    {
        add(Severity::Error, area, rule, r, record, message, values);
    }

    // The returns of REK2_ZBIR or REK2_ZBIR_HST that `where` selects; it binds what it names.
    QList<Return> readReturns(bool history, const std::function<QString(db::Query&)>& where)
    {
        db::Query q(m_ctx.session);
        const QString condition = where(q);
        q.setSql(QStringLiteral("select Z.* FROM %1 Z ").arg(history ? u"REK2_ZBIR_HST" : u"REK2_ZBIR") + condition
                 + QStringLiteral(" ORDER BY Z.ID_REK2_ZBIR"));
        q.execute();
        QList<Return> out;
        while (q.next())
            out << readReturn(q, history);
        q.close();
        return out;
    }

    // Reads the analytic records of the returns once, forward, and checks each line.
    void readItems(QList<Return>& returns, bool history)
    {
        if (returns.isEmpty())
            return;
        countries(); // read before the lines: one statement at a time on the connection
        QHash<qint64, Return*> byId;
        QList<qint64> ids;
        for (Return& r : returns) {
            byId.insert(r.id, &r);
            ids << r.id;
        }
        constexpr int kChunk = 500;
        for (int from = 0; from < ids.size(); from += kChunk) {
            db::Query q(m_ctx.session);
            q.setSql(QStringLiteral("select A.ID_REK2_ZBIR, A.ID_REK2_ANAL, A.DVS, A.IDENT_ST, A.NAZIV, A.IME, A.PRIIMEK, "
                                    "A.REZ, A.DRZ, A.BRUTO, A.DAV_ODT_OBR, A.DAV_ODT_PLC, A.DAV_ODT_ODB_TUJ, "
                                    "A.DATUM_PLC_DVK, A.ZNIZANASTOPNJA FROM %1 A WHERE A.ID_REK2_ZBIR IN (")
                         .arg(history ? u"REK2_ANAL_HST" : u"REK2_ANAL")
                     + db::bindIdList(q, QStringLiteral("Z"), ids.mid(from, kChunk)) + QStringLiteral(")"));
            q.execute();
            while (q.next()) {
                Return* r = byId.value(db::Dataset::integerOf(q.value(0)));
                if (r)
                    item(*r, q);
            }
            q.close();
        }
    }

    void item(Return& r, const db::Query& q) { item(r, lineOf(q)); }

    void item(Return& r, const CheckedLine& line)
    {
        ++recordCount;
        const QString& dvs = line.dvs;
        const QString& ident = line.ident;
        const QString& naziv = line.naziv;
        const QString& ime = line.ime;
        const QString& priimek = line.priimek;
        const QString& rez = line.rez;
        const QString& drz = line.drz;
        const double bruto = line.bruto;
        const double obr = line.obr;
        const double plc = line.plc;
        const double tuj = line.tuj;
        const bool taxDay = line.taxDay;
        const bool reduced = line.reduced;
        // Named only in a finding: most lines have none.
        const auto record = [&line] { return QStringLiteral("analitika %1").arg(line.id); };

        // Sums, as the summary rebuild adds them up.
        Return::Sums& s = r.sums;
        ++s.items;
        const bool resident = rez == u"R";
        (resident ? s.rez : s.nerez) += 1;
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
        const double general = r2(bruto * r.stopnja / 100.0); // the tax at the general rate
        if (bruto > 0 && r2(obr) > general + 0.015)
            error(kArit, QStringLiteral("Odtegljaj nad splošno stopnjo"), &r, record(),
                  QStringLiteral("Obračunani odtegljaj je višji od davka po splošni stopnji."),
                  QStringLiteral("odtegljaj %1; po stopnji %2 % od %3 je %4").arg(amt(obr), fmt::number(r.stopnja, QString()), amt(bruto), amt(general)));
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
        if (r2(tuj) > 0 && r2(tuj) > general + 0.015)
            error(kArit, QStringLiteral("Odbitek tujega davka"), &r, record(),
                  QStringLiteral("Odbitek tujega davka je višji od davka po splošni stopnji."),
                  QStringLiteral("odbitek %1; po splošni stopnji %2").arg(amt(tuj), amt(general)));
        if (r2(plc) != 0 && !sameCents(plc, obr))
            error(kArit, QStringLiteral("Plačani odtegljaj"), &r, record(),
                  QStringLiteral("Plačani odtegljaj ni niti 0 niti obračunani odtegljaj."),
                  QStringLiteral("plačano %1; obračunano %2").arg(amt(plc), amt(obr)));
        if (r2(plc) != 0 && !taxDay)
            error(kArit, QStringLiteral("Plačani odtegljaj"), &r, record(),
                  QStringLiteral("Vrstica s plačanim odtegljajem nima datuma plačila davka."), QStringLiteral("plačano %1").arg(amt(plc)));

        // The recipient.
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
        if (rez == u"N" && drz.isEmpty())
            error(kIdent, QStringLiteral("Država"), &r, record(), QStringLiteral("Nerezident nima države."));
        else if (!drz.isEmpty() && !countries().contains(drz.toUpper()))
            error(kIdent, QStringLiteral("Država"), &r, record(), QStringLiteral("Šifre države ni v šifrantu držav (DRZ)."),
                  QStringLiteral("država %1").arg(drz));
        const QString person = !dvs.isEmpty()     ? QStringLiteral("D:") + dvs
                               : !ident.isEmpty() ? QStringLiteral("I:") + ident
                                                  : QStringLiteral("N:") + naziv + u'|' + ime + u'|' + priimek;
        const qsizetype known = r.persons.size();
        r.persons.insert(person); // one lookup: a return can hold a million lines
        if (r.persons.size() == known)
            error(kIdent, QStringLiteral("Oseba dvakrat"), &r, record(), QStringLiteral("Oseba je v zbirnem navedena več kot enkrat."),
                  dvs.isEmpty() ? (ident.isEmpty() ? (ime + u' ' + priimek).trimmed() + naziv : ident) : QStringLiteral("davčna številka %1").arg(dvs));
    }

    // The summary against the sums of its lines, and its tax.
    void arithmetic(const Return& r)
    {
        const Return::Sums& s = r.sums;
        if (r.rez != s.rez || r.nerez != s.nerez)
            error(kArit, QStringLiteral("Število prejemnikov"), &r, {},
                  QStringLiteral("Število rezidentov ali nerezidentov se ne ujema z analitičnimi zapisi."),
                  QStringLiteral("zapisano %1 + %2; analitika %3 + %4").arg(r.rez).arg(r.nerez).arg(s.rez).arg(s.nerez));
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
        if (!sameCents(r.davOsn, r.doh - r.dohBrez))
            error(kArit, QStringLiteral("Davčna osnova"), &r, {}, QStringLiteral("Davčna osnova ni dohodek brez dohodka brez odtegljaja."),
                  storedVsComputed(r.davOsn, r.doh - r.dohBrez));
        if (!sameCents(r.davOdt, r.davOsn * (r.stopnja / 100.0)))
            error(kArit, QStringLiteral("Davek po splošni stopnji"), &r, {},
                  QStringLiteral("Davek po splošni stopnji ni davčna osnova krat stopnja."), storedVsComputed(r.davOdt, r.davOsn * (r.stopnja / 100.0)));
        if (r2(r.davZnzOsn) > r2(r.davOsn) + 0.005 || r2(r.davZnz) > r2(r.davZnzOsn * r.stopnja / 100.0) + 0.015)
            error(kArit, QStringLiteral("Znižana stopnja"), &r, {},
                  QStringLiteral("Davek po nižji stopnji ali njegova osnova presega splošno stopnjo ali davčno osnovo."),
                  QStringLiteral("osnova %1 od %2; davek %3").arg(amt(r.davZnzOsn), amt(r.davOsn), amt(r.davZnz)));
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

    // The return a reference names: a history record with that EDP number.
    struct Filed {
        qint64 id = 0;
        double skupaj = 0;
        QDate payout;
        qint64 sfkpn = 0;
    };
    std::optional<Filed> filed(const QString& edp)
    {
        const QString key = edp.trimmed().toUpper();
        if (key.isEmpty())
            return std::nullopt;
        const auto it = m_filed.constFind(key);
        if (it != m_filed.cend())
            return *it;
        db::Query q(m_ctx.session);
        q.setSql(QStringLiteral("select ID_REK2_ZBIR, SKUPAJ, DATUM_IZP, SFKPN from REK2_ZBIR_HST where upper(DURS_ID_DOK)=:REF "
                                "ORDER BY ID_REK2_ZBIR"));
        q.setVariable(QStringLiteral("REF"), key);
        q.execute();
        std::optional<Filed> f;
        if (q.next())
            f = Filed{db::Dataset::integerOf(q.value(0)), db::Dataset::floatOf(q.value(1)),
                      db::Dataset::dateTimeOf(q.value(2)).date(), db::Dataset::integerOf(q.value(3))};
        q.close();
        m_filed.insert(key, f);
        return f;
    }

    void references(const Return& r)
    {
        const QString t = r.type;
        if (t.isEmpty()) {
            error(kRef, QStringLiteral("Tip dokumenta"), &r, {}, QStringLiteral("Zbirni nima tipa dokumenta."));
            return;
        }
        if (t == u"D") {
            if (r.ref.isEmpty()) {
                // Waiting, it waits for the original's number (the XML run skips it meanwhile);
                // written without one, the authority cannot match it.
                add(r.history ? Severity::Error : Severity::Warning, kRef, QStringLiteral("Original delnega plačila"), &r, {},
                    QStringLiteral("Original kasnejšega plačila davka nima EDP številke."));
            } else if (const auto f = filed(r.ref); !f) {
                error(kRef, QStringLiteral("Original delnega plačila"), &r, {},
                      QStringLiteral("EDP številke originala ni med oddanimi zbirnimi."), QStringLiteral("referenca %1").arg(r.ref));
            } else if (f->payout != r.payout || f->sfkpn != r.sfkpn) {
                error(kRef, QStringLiteral("Original delnega plačila"), &r, {},
                      QStringLiteral("Referenca ne kaže na original istega kupona in dneva izplačila."),
                      QStringLiteral("referenca %1 (zbirni %2, izplačilo %3)").arg(r.ref).arg(f->id).arg(fmt::date(f->payout)));
            }
        }
        if (refersToFiled(t)) {
            std::optional<Filed> corrected;
            if (r.ref.isEmpty())
                error(kRef, QStringLiteral("Referenca popravka"), &r, {}, QStringLiteral("Storno ali popravek nima reference na oddani zbirni."));
            else if (!(corrected = filed(r.ref)))
                error(kRef, QStringLiteral("Referenca popravka"), &r, {},
                      QStringLiteral("CorrectionForDocument ni EDP številka oddanega zbirnega."), QStringLiteral("referenca %1").arg(r.ref));
            if (r.ref.compare(r.refAnalytic, Qt::CaseInsensitive) != 0)
                error(kRef, QStringLiteral("Referenca popravka"), &r, {},
                      QStringLiteral("CorrectionForAnaliticalData se razlikuje od CorrectionForDocument."),
                      QStringLiteral("%1 / %2").arg(r.ref, r.refAnalytic));
            if (isCorrectionKind(t))
                correctionKind(r, corrected);
        }
        if (r.history && !r.edp.isEmpty() && !m_ctx.settings.dvsIzp.trimmed().isEmpty()
            && !r.edp.startsWith(QStringLiteral("EDP-") + m_ctx.settings.dvsIzp.trimmed() + u'-', Qt::CaseInsensitive))
            add(Severity::Warning, kRef, QStringLiteral("EDP številka"), &r, {},
                QStringLiteral("EDP številka se ne začne z \"EDP-\" in davčno številko izplačevalca."), r.edp);
    }

    // A return paid out on or after the cut-over day is the REK-O form's. A cancellation or
    // correction keeps to the form of the return it corrects (REK-2 for an original paid out
    // before), a later tax payment to that of its payout.
    void form(const Return& r, const QDate& cutOver)
    {
        QDate payout = r.payout;
        if (refersToFiled(r.type))
            if (const auto corrected = filed(r.ref); corrected && corrected->payout.isValid())
                payout = corrected->payout;
        if (!payout.isValid() || payout < cutOver)
            return;
        add(Severity::Warning, kForm, QStringLiteral("Obrazec REK-O"), &r, {},
            QStringLiteral("Izplačilo dne %1: od %2 FURS izplačila sprejema na obrazcu REK-O, ne REK-2.")
                .arg(fmt::date(payout), fmt::date(cutOver)));
    }

    // The kind of a correction by the days from the payout to its writing (to today for one
    // still waiting) and, after 30 days, by its total against the return it corrects.
    void correctionKind(const Return& r, const std::optional<Filed>& corrected)
    {
        const QDate at = r.history && r.written.isValid() ? r.written.date() : QDate::currentDate();
        const qint64 days = r.payout.isValid() ? std::llabs(r.payout.daysTo(at)) : 0;
        const QString t = r.type;
        const QString values = QStringLiteral("tip %1; %2 dni od izplačila").arg(t).arg(days);
        if (days > 365) {
            error(kRef, QStringLiteral("Vrsta popravka"), &r, {}, QStringLiteral("Popravek več kot 365 dni po izplačilu ni mogoč."), values);
            return;
        }
        if (t == u"X")
            return; // its kind is worked out when it is written
        if (t == u"P" && days > 30)
            error(kRef, QStringLiteral("Vrsta popravka"), &r, {}, QStringLiteral("Popravek 'P' je le za popravke v 30 dneh."), values);
        if (t != u"P" && days <= 30)
            error(kRef, QStringLiteral("Vrsta popravka"), &r, {}, QStringLiteral("Popravek v 30 dneh je vrste 'P'."), values);
        if (t != u"P" && days > 30 && corrected) {
            const double diff = r2(r.skupaj) - r2(corrected->skupaj);
            const QString expected = std::fabs(diff) < 0.005 ? QStringLiteral("A") : diff > 0 ? QStringLiteral("I") : QStringLiteral("Z");
            if (expected != t)
                error(kRef, QStringLiteral("Vrsta popravka"), &r, {},
                      QStringLiteral("Vrsta popravka se ne ujema z razliko zneska za plačilo."),
                      QStringLiteral("tip %1, pričakovan %2; za plačilo %3, popravljeni %4").arg(t, expected, amt(r.skupaj), amt(corrected->skupaj)));
        }
    }

    // EDP numbers held by more than one history record.
    // Working returns that would report a filed day and coupon a second time: the authority
    // holds one return per day and coupon, which only a correction changes.
    void repeatsFiled(const QList<Return>& waiting)
    {
        if (waiting.isEmpty())
            return;
        QHash<qint64, LateRecords::RepeatedReturn> repeated;
        for (const LateRecords::RepeatedReturn& r : LateRecords::repeatingFiled(m_ctx))
            repeated.insert(r.id, r);
        for (const Return& r : waiting) {
            const auto it = repeated.constFind(r.id);
            if (it == repeated.cend())
                continue;
            error(kRef, QStringLiteral("Dan in kupon že oddana"), &r, {},
                  QStringLiteral("Za ta dan, kupon in VP je obrazec že zapisan; drugega originala ni mogoče oddati. "
                                 "Pripravite popravek zapisanega zbirnega (rek2cli popravek ID; brez EDP številke ga vrne "
                                 "v nabor), ki ta izplačila prevzame."),
                  LateRecords::filedText(*it));
        }
    }

    void duplicateEdp(const QList<Return>& history)
    {
        db::Query q(m_ctx.session);
        q.setSql(QStringLiteral("select upper(DURS_ID_DOK) AS EDP, COUNT(*) AS N FROM REK2_ZBIR_HST WHERE DURS_ID_DOK IS NOT NULL "
                                "GROUP BY upper(DURS_ID_DOK) HAVING COUNT(*) > 1"));
        q.execute();
        QHash<QString, int> twice;
        while (q.next())
            twice.insert(db::Dataset::stringOf(q.value(0)).trimmed(), int(db::Dataset::integerOf(q.value(1))));
        q.close();
        for (const Return& r : history)
            if (!r.edp.isEmpty() && twice.contains(r.edp.toUpper()))
                error(kRef, QStringLiteral("EDP številka dvakrat"), &r, {}, QStringLiteral("Isto EDP številko ima več oddanih zbirnih."),
                      QStringLiteral("%1 (%2 zbirni)").arg(r.edp).arg(twice.value(r.edp.toUpper())));
    }

    void files(QList<Return>& history);
    void days(const QList<Return>& waiting, const QList<Return>& history, const QDate& from, const QDate& to,
              QList<DayStatus>& out);

    const QSet<QString>& countries()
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

private:
    RekContext& m_ctx;
    std::optional<QSet<QString>> m_countries;
    QHash<QString, std::optional<Filed>> m_filed;
    SummaryRebuild::Rates m_rates;
};

// ---- files ----------------------------------------------------------------------------------

// The id a file name gives: REK2_<security>_<coupon>_<type>_<id>_<income type>_<yymmdd>[_<yymmdd>].
std::optional<qint64> idOfFileName(const QString& name)
{
    if (!name.startsWith(QStringLiteral("REK2_"), Qt::CaseInsensitive) || !name.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive))
        return std::nullopt;
    const QStringList parts = name.chopped(4).split(u'_');
    const auto sixDigits = [](const QString& p) {
        static const QRegularExpression re(QStringLiteral("^\\d{6}$"));
        return re.match(p).hasMatch();
    };
    if (parts.size() < 6 || !sixDigits(parts.last()))
        return std::nullopt;
    const int idAt = int(parts.size()) - (sixDigits(parts.at(parts.size() - 2)) ? 4 : 3);
    bool ok = false;
    const qint64 id = parts.at(idAt).toLongLong(&ok);
    return ok && id > 0 ? std::optional<qint64>(id) : std::nullopt;
}

// What a written file holds: its summary part and the sums of its items.
struct FileContent {
    bool wellFormed = false;
    QString problem;
    QHash<QString, QString> summary; // REK_2 children by name
    int items = 0;
    qint64 brutoCents = 0, obrCents = 0, plcCents = 0, tujCents = 0;
};

qint64 centsOf(const QString& text) { return qRound64(text.trimmed().toDouble() * 100.0); }

FileContent readFile(const QString& path)
{
    FileContent c;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        c.problem = f.errorString();
        return c;
    }
    QXmlStreamReader x(&f);
    QStringList stack;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isEndElement()) {
            if (!stack.isEmpty())
                stack.removeLast();
            continue;
        }
        if (!x.isStartElement())
            continue;
        const QString name = x.name().toString();
        const QString parent = stack.isEmpty() ? QString() : stack.last();
        // The summary's elements and the items' amounts are leaves: read whole (with their end).
        if (parent == u"REK_2") {
            c.summary.insert(name, x.readElementText(QXmlStreamReader::SkipChildElements).trimmed());
            continue;
        }
        qint64* sum = name == u"A052" ? &c.brutoCents : name == u"A091O" ? &c.obrCents
                    : name == u"A091P" ? &c.plcCents : name == u"A092O" ? &c.tujCents : nullptr;
        if (sum) {
            *sum += centsOf(x.readElementText(QXmlStreamReader::SkipChildElements));
            continue;
        }
        if (name == u"AnalyticalDataItem")
            ++c.items;
        stack << name;
    }
    c.wellFormed = !x.hasError();
    if (x.hasError())
        c.problem = QStringLiteral("vrstica %1: %2").arg(x.lineNumber()).arg(x.errorString());
    return c;
}

void Checker::files(QList<Return>& history)
{
    const QString folder = FolderResolver::outputFolder(m_ctx.settings.xmlPath);
    const QDir dir(folder);
    const QStringList names = FolderResolver::isForeignDrivePath(m_ctx.settings.xmlPath)
                                  ? QStringList()
                                  : dir.entryList({QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden, QDir::Name);
    QString archiveFolder = m_ctx.settings.xmlArhiv.trimmed();
    const QDir archive(archiveFolder);

    // The files of each return: by the name's id, and by the names its event links record.
    QHash<qint64, QStringList> filesById;
    QList<qint64> named;
    QStringList unnamed;
    for (const QString& n : names) {
        if (const auto id = idOfFileName(n)) {
            filesById[*id] << n;
            named << *id;
        } else {
            unnamed << n;
        }
    }
    // Which of the named ids are returns in history at all (of any period).
    QSet<qint64> inHistory;
    constexpr int kChunk = 500;
    for (int i = 0; i < named.size(); i += kChunk) {
        db::Query q(m_ctx.session);
        q.setSql(QStringLiteral("select ID_REK2_ZBIR FROM REK2_ZBIR_HST WHERE ID_REK2_ZBIR IN (")
                 + db::bindIdList(q, QStringLiteral("H"), named.mid(i, kChunk)) + u')');
        q.execute();
        while (q.next())
            inHistory.insert(db::Dataset::integerOf(q.value(0)));
        q.close();
    }
    QHash<qint64, QStringList> recorded; // names on the event links of the period's history returns
    QList<qint64> ids;
    for (const Return& r : history)
        ids << r.id;
    for (int i = 0; i < ids.size(); i += kChunk) {
        db::Query q(m_ctx.session);
        q.setSql(QStringLiteral("select H.ID_REK2_ZBIR, D.XML_FILE FROM REK2_ANAL_HST H, REK2_DOG D "
                                "WHERE D.ID_REK2_ANAL=H.ID_REK2_ANAL AND D.XML_FILE IS NOT NULL AND H.ID_REK2_ZBIR IN (")
                 + db::bindIdList(q, QStringLiteral("H"), ids.mid(i, kChunk)) + QStringLiteral(") GROUP BY H.ID_REK2_ZBIR, D.XML_FILE"));
        q.execute();
        while (q.next()) {
            const QString name = db::Dataset::stringOf(q.value(1)).trimmed();
            if (!name.isEmpty())
                recorded[db::Dataset::integerOf(q.value(0))] << name;
        }
        q.close();
    }

    // Files that are no return in history.
    for (const QString& n : std::as_const(unnamed)) {
        ++fileCount;
        error(kFiles, QStringLiteral("Datoteka brez zbirnega"), nullptr, QStringLiteral("datoteka %1").arg(n),
              QStringLiteral("Ime datoteke ne pove zbirnega; datoteka ni zbirni v zgodovini."));
    }
    for (auto it = filesById.cbegin(); it != filesById.cend(); ++it)
        if (!inHistory.contains(it.key()))
            for (const QString& n : it.value()) {
                ++fileCount;
                error(kFiles, QStringLiteral("Datoteka brez zbirnega"), nullptr, QStringLiteral("datoteka %1").arg(n),
                      QStringLiteral("Zbirnega %1 ni v zgodovini (ni oddan ali je bil vrnjen).").arg(it.key()));
            }

    // The period's history returns against their files.
    for (const Return& r : std::as_const(history)) {
        const QStringList own = filesById.value(r.id);
        QStringList links = recorded.value(r.id);
        links.removeDuplicates();
        if (own.size() > 1)
            error(kFiles, QStringLiteral("Dve datoteki"), &r, {}, QStringLiteral("Za zbirni sta v mapi za XML dve ali več datotek."),
                  own.join(QStringLiteral(", ")));
        if (links.size() > 1)
            error(kFiles, QStringLiteral("Dve datoteki"), &r, {}, QStringLiteral("Povezave zbirnega navajajo več datotek."),
                  links.join(QStringLiteral(", ")));
        if (own.isEmpty()) {
            const bool archived = !archiveFolder.isEmpty()
                                  && std::any_of(links.cbegin(), links.cend(), [&](const QString& n) { return archive.exists(n); });
            if (!archived)
                add(r.edp.isEmpty() ? Severity::Error : Severity::Warning, kFiles, QStringLiteral("Manjka datoteka"), &r, {},
                    r.edp.isEmpty() ? QStringLiteral("Zbirni v zgodovini brez EDP številke nima datoteke ne v mapi za XML ne v arhivu.")
                                    : QStringLiteral("Oddani zbirni nima datoteke ne v mapi za XML ne v arhivu."),
                    links.join(QStringLiteral(", ")));
            continue;
        }
        for (const QString& n : own) {
            ++fileCount;
            const QString record = QStringLiteral("datoteka %1").arg(n);
            if (!links.isEmpty() && !links.contains(n))
                error(kFiles, QStringLiteral("Ime datoteke"), &r, record, QStringLiteral("Povezave zbirnega navajajo drugo datoteko."),
                      links.join(QStringLiteral(", ")));
            const FileContent c = readFile(dir.filePath(n));
            if (!c.wellFormed) {
                error(kFiles, QStringLiteral("Neberljiva datoteka"), &r, record, QStringLiteral("Datoteka ni pravilen XML."), c.problem);
                continue;
            }
            QStringList diffs;
            const auto compare = [&](const char* element, const QString& expected) {
                const QString found = c.summary.value(QString::fromLatin1(element), QStringLiteral("—"));
                if (found != expected)
                    diffs << QStringLiteral("%1: datoteka %2, baza %3").arg(QString::fromLatin1(element), found, expected);
            };
            compare("DocumentTypeID", r.type);
            compare("F12_PaymentDate", fmt::isoDate(r.payout));
            compare("F13_EmployeesResident", QString::number(r.rez));
            compare("F14_EmployeesNonResident", QString::number(r.nerez));
            compare("F16_NetPayment", fmt::xmlAmount(r.neto));
            compare("F101", fmt::xmlAmount(r.doh));
            compare("F103", fmt::xmlAmount(r.dohNerez));
            compare("F107", fmt::xmlAmount(r.davOsn));
            compare("F108", fmt::xmlAmount(r.davZnzOsn));
            compare("F201Z", fmt::xmlAmount(r.davOdt));
            compare("F202Z", fmt::xmlAmount(r.davTuj));
            compare("F204Z", fmt::xmlAmount(r.davZnz));
            compare("F205Z", fmt::xmlAmount(r.skupaj));
            if (c.items != r.sums.items)
                diffs << QStringLiteral("postavk: datoteka %1, baza %2").arg(c.items).arg(r.sums.items);
            const auto cents = [](qint64 v) { return fmt::amount(double(v) / 100.0); };
            const struct {
                const char* name;
                qint64 file, db;
            } items[] = {{"A052", c.brutoCents, r.sums.brutoCents},
                         {"A091O", c.obrCents, r.sums.obrCents},
                         {"A091P", c.plcCents, r.sums.plcCents},
                         {"A092O", c.tujCents, r.sums.tujCents}};
            for (const auto& e : items)
                if (e.file != e.db)
                    diffs << QStringLiteral("vsota %1: datoteka %2, baza %3").arg(QString::fromLatin1(e.name), cents(e.file), cents(e.db));
            if (!diffs.isEmpty())
                error(kFiles, QStringLiteral("Vsebina datoteke"), &r, record,
                      QStringLiteral("Datoteka se ne ujema z zbirnim v zgodovini."), diffs.join(QStringLiteral("; ")));
        }
    }
}

// ---- the status of the days -------------------------------------------------------------------

void Checker::days(const QList<Return>& waiting, const QList<Return>& history, const QDate& from, const QDate& to,
                   QList<DayStatus>& out)
{
    QMap<QDate, DayStatus> byDay;
    const auto at = [&byDay](const QDate& d) -> DayStatus& {
        DayStatus& s = byDay[d];
        s.day = d;
        return s;
    };
    // Payouts to natural persons (and, in T2S mode, to non-residents) of the countries the
    // collection takes, as it takes them.
    const QString person = m_ctx.settings.hasBrutoDiv ? QStringLiteral("P.SFOSB") : QStringLiteral("NVL(D.SFOSBDVK, P.SFOSB)");
    const QString filter = m_ctx.settings.t2s && !m_ctx.settings.hasBrutoDiv ? QStringLiteral("(O.SFSOS='F' OR O.SFDRZ <> 'S')")
                                                                              : QStringLiteral("O.SFSOS='F'");
    // From the period's payouts staged and measured (PeriodPayouts): joined to the coupons
    // straight from the host, a day the server's statistics did not know yet was taken for a
    // few rows and compared with every coupon.
    const PeriodPayouts::Scope stage(m_ctx.session, m_ctx.settings, from, to, false);
    db::Query q(m_ctx.session);
    q.setSql(QStringLiteral("select D.DAN, COUNT(*) AS N, SUM(CASE WHEN EXISTS (select L.ID_DOG FROM REK2_DOG L WHERE L.ID_DOG=D.IDDOG) "
                            "THEN 1 ELSE 0 END) AS C FROM %4 D, POG P, OSB O, KPN K WHERE P.IDPOG=D.IDPOG AND O.SFOSB=%1 AND %2 "
                            "AND K.SFKPN=D.SFKPN%3 GROUP BY D.DAN")
                 .arg(person, filter, CollectionStatements::selectedCountries(m_ctx.settings),
                      QString::fromLatin1(CollectionStatements::kPeriodPayouts)));
    q.execute();
    while (q.next()) {
        DayStatus& s = at(db::Dataset::dateTimeOf(q.value(0)).date());
        s.payouts = int(db::Dataset::integerOf(q.value(1)));
        s.collected = int(db::Dataset::integerOf(q.value(2)));
    }
    q.close();
    for (const Return& r : waiting)
        if (r.day() >= from && r.day() <= to)
            ++at(r.day()).waiting;
    const int limit = ReturnCheck::edpDays(m_ctx);
    const QDate today = QDate::currentDate();
    for (const Return& r : history) {
        if (r.day() < from || r.day() > to)
            continue;
        DayStatus& s = at(r.day());
        ++s.written;
        if (!r.edp.isEmpty())
            ++s.filed;
        else if (r.written.isValid() && r.written.date().daysTo(today) > limit)
            add(Severity::Warning, kDays, QStringLiteral("Brez EDP številke"), &r, {},
                QStringLiteral("Zbirni je zapisan več kot %1 dni, a še nima EDP številke.").arg(limit),
                QStringLiteral("zapisan %1").arg(fmt::date(r.written.date())));
    }
    for (DayStatus& s : byDay) {
        if (s.collected < s.payouts)
            s.state = s.collected == 0 ? QStringLiteral("ni prenesen") : QStringLiteral("delno prenesen");
        else if (s.waiting > 0)
            s.state = QStringLiteral("čaka na XML");
        else if (s.written > s.filed)
            s.state = QStringLiteral("brez EDP številke");
        else if (s.written > 0)
            s.state = QStringLiteral("oddan");
        else
            s.state = QStringLiteral("brez zbirnih");
        if (s.day < today) {
            Finding f;
            f.severity = Severity::Warning;
            f.area = kDays;
            f.day = s.day;
            f.record = QStringLiteral("dan %1").arg(fmt::date(s.day));
            if (s.collected < s.payouts) {
                f.rule = QStringLiteral("Neprenesena izplačila");
                f.message = QStringLiteral("Izplačila dneva niso vsa prenesena.");
                f.values = QStringLiteral("izplačil %1; prenesenih %2").arg(s.payouts).arg(s.collected);
                findings << f;
            }
            if ((s.payouts > 0 || s.waiting > 0) && s.written == 0) {
                f.rule = QStringLiteral("Dan brez zapisanega zbirnega");
                f.message = QStringLiteral("Dan ima izplačila, a nobenega zapisanega zbirnega.");
                f.values = QStringLiteral("izplačil %1; čakajočih zbirnih %2").arg(s.payouts).arg(s.waiting);
                findings << f;
            }
        }
        out << s;
    }
}

} // namespace

namespace {
// The condition of readReturns for the returns of a period.
std::function<QString(db::Query&)> inPeriod(const QDate& from, const QDate& to)
{
    return [from, to](db::Query& q) {
        q.setVariable(QStringLiteral("DatumOd"), from);
        q.setVariable(QStringLiteral("DatumDo"), to);
        return QString::fromLatin1(kPeriodWhere);
    };
}
} // namespace

CheckResult ReturnCheck::check(RekContext& ctx, const QDate& from, const QDate& to)
{
    Checker c(ctx);
    const auto period = inPeriod(from, to);
    const QDate cutOver = formCutOver(ctx);
    QList<Return> waiting = c.readReturns(false, period);
    QList<Return> history = c.readReturns(true, period);
    c.readItems(waiting, false);
    c.readItems(history, true);
    for (QList<Return>* list : {&waiting, &history})
        for (const Return& r : std::as_const(*list)) {
            c.arithmetic(r);
            c.references(r);
            c.form(r, cutOver);
        }
    c.repeatsFiled(waiting);
    c.duplicateEdp(history);
    c.files(history);
    CheckResult result;
    c.days(waiting, history, from, to, result.days);
    result.findings = c.findings;
    result.returnsChecked = int(waiting.size() + history.size());
    result.recordsChecked = c.recordCount;
    result.filesChecked = c.fileCount;
    // By return, then as found: a return's findings stand together.
    std::stable_sort(result.findings.begin(), result.findings.end(), [](const Finding& a, const Finding& b) {
        if (a.day != b.day)
            return a.day < b.day;
        return a.returnId < b.returnId;
    });
    return result;
}

QList<DayStatus> ReturnCheck::dayStatuses(RekContext& ctx, const QDate& from, const QDate& to)
{
    Checker c(ctx);
    const auto period = inPeriod(from, to);
    const QList<Return> waiting = c.readReturns(false, period);
    const QList<Return> history = c.readReturns(true, period);
    QList<DayStatus> days;
    c.days(waiting, history, from, to, days);
    return days;
}

QList<Finding> ReturnCheck::errorsOf(RekContext& ctx, const QList<qint64>& ids)
{
    if (ids.isEmpty())
        return {};
    Checker c(ctx);
    QList<Return> returns;
    constexpr int kChunk = 500;
    for (int i = 0; i < ids.size(); i += kChunk) {
        const QList<qint64> part = ids.mid(i, kChunk);
        returns += c.readReturns(false, [&](db::Query& q) {
            return QStringLiteral(" WHERE Z.ID_REK2_ZBIR IN (") + db::bindIdList(q, QStringLiteral("W"), part) + u')';
        });
    }
    c.readItems(returns, false);
    for (const Return& r : std::as_const(returns)) {
        c.arithmetic(r);
        c.references(r);
    }
    c.repeatsFiled(returns);
    return errorsAmong(c.findings);
}

QList<Finding> ReturnCheck::errorsOf(RekContext& ctx, qint64 id) { return errorsOf(ctx, QList<qint64>{id}); }

struct ReturnLinesCheck::State {
    explicit State(RekContext& ctx) : checker(ctx) {}
    Checker checker;
    std::optional<Return> current;
};

ReturnLinesCheck::ReturnLinesCheck(RekContext& ctx) : m(std::make_unique<State>(ctx)) {}
ReturnLinesCheck::~ReturnLinesCheck() = default;

void ReturnLinesCheck::start(qint64 id)
{
    m->checker.findings.clear();
    m->current.reset();
    const QList<Return> read = m->checker.readReturns(false, [&](db::Query& q) {
        q.setVariable(QStringLiteral("W0"), double(id));
        return QStringLiteral(" WHERE Z.ID_REK2_ZBIR IN (:W0)");
    });
    if (read.isEmpty())
        throw Error(QStringLiteral("Zbirni %1 ne čaka na oddajo.").arg(id));
    m->current = read.first();
    m->checker.countries(); // read now: one statement at a time on the connection
}

bool ReturnLinesCheck::add(const CheckedLine& line)
{
    if (!m->current)
        throw Error(QStringLiteral("Kontrola vrstice brez zbirnega."));
    const qsizetype before = m->checker.findings.size();
    m->checker.item(*m->current, line);
    for (qsizetype i = before; i < m->checker.findings.size(); ++i)
        if (m->checker.findings[i].isError())
            return true;
    return false;
}

QList<Finding> ReturnLinesCheck::errors()
{
    if (!m->current)
        return {};
    m->checker.arithmetic(*m->current);
    m->checker.references(*m->current);
    m->checker.repeatsFiled({*m->current});
    const QList<Finding> errors = errorsAmong(m->checker.findings);
    m->checker.findings.clear();
    m->current.reset();
    return errors;
}

int ReturnCheck::edpDays(RekContext& ctx)
{
    db::Query q(ctx.session);
    q.setSql(QStringLiteral("select NZV FROM REK2_SIF WHERE upper(SSF)='KONTR_EDP'"));
    q.execute();
    int days = kDefaultEdpDays;
    if (q.next()) {
        bool ok = false;
        const int v = db::Dataset::stringOf(q.value(0)).trimmed().toInt(&ok);
        if (ok && v >= 0)
            days = v;
    }
    q.close();
    return days;
}

void ReturnCheck::setEdpDays(RekContext& ctx, int days)
{
    if (days < 0)
        throw Error(QStringLiteral("Število dni mora biti 0 ali več."));
    db::inTransaction(ctx.session, [&] {
        const QVariantHash binds{{QStringLiteral("NZV"), QString::number(days)}};
        if (ctx.session.execute(QStringLiteral("UPDATE REK2_SIF SET NZV=:NZV WHERE upper(SSF)='KONTR_EDP'"), binds) == 0)
            ctx.session.execute(QStringLiteral("INSERT INTO REK2_SIF (SSF, SIF, KRT, NZV, AKT) VALUES ('KONTR_EDP', NULL, NULL, :NZV, 'D')"), binds);
    });
}

QDate ReturnCheck::formCutOver(RekContext& ctx)
{
    db::Query q(ctx.session);
    q.setSql(QStringLiteral("select NZV FROM REK2_SIF WHERE upper(SSF)='KONTR_REKO'"));
    q.execute();
    QDate day = defaultFormCutOver();
    if (q.next()) {
        const QDate set = fmt::parseDate(db::Dataset::stringOf(q.value(0)).trimmed());
        if (set.isValid())
            day = set;
    }
    q.close();
    return day;
}

void ReturnCheck::setFormCutOver(RekContext& ctx, const QDate& day)
{
    if (!day.isValid())
        throw Error(QStringLiteral("Datum prehoda na obrazec REK-O ni veljaven datum."));
    db::inTransaction(ctx.session, [&] {
        const QVariantHash binds{{QStringLiteral("NZV"), fmt::date(day)}};
        if (ctx.session.execute(QStringLiteral("UPDATE REK2_SIF SET NZV=:NZV WHERE upper(SSF)='KONTR_REKO'"), binds) == 0)
            ctx.session.execute(QStringLiteral("INSERT INTO REK2_SIF (SSF, SIF, KRT, NZV, AKT) VALUES ('KONTR_REKO', NULL, NULL, :NZV, 'D')"), binds);
    });
}

QString ReturnCheck::describe(const Finding& f)
{
    QString where = f.returnId ? QStringLiteral("Zbirni %1").arg(f.returnId) : QString();
    if (!f.record.isEmpty())
        where += (where.isEmpty() ? QString() : QStringLiteral(", ")) + f.record;
    QString line = (where.isEmpty() ? QString() : where + QStringLiteral(": ")) + f.rule + QStringLiteral(" — ") + f.message;
    if (!f.values.isEmpty())
        line += QStringLiteral(" (") + f.values + u')';
    return line;
}

QString ReturnCheck::confirmationText(const QList<Finding>& errors)
{
    QList<qint64> ids;
    QStringList lines;
    constexpr int kShown = 12;
    for (const Finding& f : errors) {
        if (!ids.contains(f.returnId))
            ids << f.returnId;
        if (lines.size() < kShown)
            lines << QStringLiteral(" - ") + describe(f);
    }
    if (errors.size() > kShown)
        lines << QStringLiteral(" - ... in še %1").arg(errors.size() - kShown);
    QStringList names;
    for (qint64 id : std::as_const(ids))
        names << QString::number(id);
    return QStringLiteral("Kontrola pred oddajo je našla napake v zbirnih %1:\n%2\n\n"
                          "Ali naj bodo zapisani kljub napakam? (Preklic: zbirni z napakami ostanejo v delovnih tabelah.)")
        .arg(names.join(QStringLiteral(", ")), lines.join(u'\n'));
}

QString ReturnCheck::refusal(qint64 id, const QList<Finding>& errors)
{
    QStringList lines;
    constexpr int kShown = 10;
    for (int i = 0; i < errors.size() && i < kShown; ++i)
        lines << QStringLiteral(" - ") + describe(errors.at(i));
    if (errors.size() > kShown)
        lines << QStringLiteral(" - ... in še %1").arg(errors.size() - kShown);
    return QStringLiteral("Zbirni %1 ni zapisan: kontrola pred oddajo je našla napake (%2):\n%3\n"
                          "Datoteka XML ni kreirana, zbirni ostane v delovnih tabelah; zapiše se, ko napake potrdite.")
        .arg(id)
        .arg(errors.size())
        .arg(lines.join(u'\n'));
}

} // namespace rek2::check
