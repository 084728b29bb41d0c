/*
 * Runs the return checks for a period, for chosen waiting returns, for a single line, or line by
 * line, and reads and stores the check settings. Each entry point builds a Checker on the context
 * and reads returns through readReturns with a WHERE clause and its binds. Where sums are needed
 * it reads their items, then calls the rule methods, whose findings collect in the checker. check
 * returns every finding with counts and day statuses, while errorsOf and ReturnLinesCheck return
 * only errors. The settings are rows of REK2_SIF, and each change is written to the audit trail in
 * the same transaction.
 */
#include "check/ReturnCheck.h"

#include "base/Error.h"
#include "base/Formats.h"
#include "check/Checker.h"
#include "context/RekContext.h"
#include "db/AuditTrail.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "db/Transaction.h"

#include <QJsonObject>

#include <algorithm>
#include <optional>
#include <utility>

namespace rek2::check {

using detail::Checker;
using detail::Return;

int CheckResult::errorCount() const
{
    int n = 0;
    for (const Finding& f : findings)
        n += f.isError() ? 1 : 0;
    return n;
}

// Every finding that is not an error counts as a warning.
int CheckResult::warningCount() const { return int(findings.size()) - errorCount(); }

// Builds a line from a column reader. Texts are trimmed, taxDay only tells whether a valid tax day
// is set, and reduced is true only for the text D.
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

// The period of a return: paid out in it (with its tax paid the same day or not at all), or
// its tax paid in it; the collection tab's period shows returns that way.
const char* const kPeriodWhere =
    " WHERE ((Z.DATUM_IZP>=:DatumOd AND Z.DATUM_IZP<=:DatumDo AND (Z.DATUM_PLC_DVK IS NULL OR Z.DATUM_IZP=Z.DATUM_PLC_DVK))"
    " OR (Z.DATUM_PLC_DVK>=:DatumOd AND Z.DATUM_PLC_DVK<=:DatumDo)) ";

// The errors among findings, as found.
QList<Finding> errorsAmong(const QList<Finding>& findings)
{
    QList<Finding> errors;
    for (const Finding& f : findings)
        if (f.isError())
            errors << f;
    return errors;
}

// The condition of readReturns for the returns of a period.
std::function<QString(db::Query&)> inPeriod(const QDate& from, const QDate& to)
{
    // Binds both dates on the query it is given and returns the clause. For a month, a return paid
    // out before it with its tax paid inside it belongs to this month, while one paid out inside
    // it with its tax paid later does not.
    return [from, to](db::Query& q) {
        q.setVariable(QStringLiteral("DatumOd"), from);
        q.setVariable(QStringLiteral("DatumDo"), to);
        return QString::fromLatin1(kPeriodWhere);
    };
}

// A setting of the check on "Parametri" changed, in the audit trail of the unit that stores it.
void recordSetting(RekContext& ctx, const QString& row, const QString& old, const QString& now)
{
    // One audit record per changed setting, with the old and new value under the setting's row
    // name.
    db::AuditEntry entry;
    entry.action = QStringLiteral("PARAMETRI");
    entry.description = QStringLiteral("Nastavitev kontrole ") + row;
    entry.records = 1;
    entry.details = db::AuditTrail::detailsOf(
        {{row, QJsonObject{{QStringLiteral("staro"), old}, {QStringLiteral("novo"), now}}}});
    db::AuditTrail::append(ctx.session, entry);
}

} // namespace

// Checks every waiting and history return of the period. readItems must come before files, which
// compares the history item sums, and days gets the same lists.
CheckResult ReturnCheck::check(RekContext& ctx, const QDate& from, const QDate& to)
{
    Checker c(ctx);
    const auto period = inPeriod(from, to);
    const QDate cutOver = formCutOver(ctx);
    QList<Return> waiting = c.readReturns(false, period);
    QList<Return> history = c.readReturns(true, period);
    c.readItems(waiting, false);
    c.readItems(history, true);
    // The arithmetic, reference and form rules apply alike to waiting and history returns.
    for (QList<Return>* list : {&waiting, &history})
        for (const Return& r : std::as_const(*list)) {
            c.arithmetic(r);
            c.references(r);
            c.form(r, cutOver);
        }
    // A repeated day and coupon only matter for returns still waiting; duplicate EDP numbers and
    // files are checked only for history.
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
        // Sorts by day first, then by return id.
        if (a.day != b.day)
            return a.day < b.day;
        return a.returnId < b.returnId;
    });
    return result;
}

// Gives only the day statuses: returns are read without items and no rule runs.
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

// Checks waiting returns by id, with at most 500 ids per statement. History, the form rule and the
// file rules are left out, and only errors come back; ids of returns that are not waiting yield
// nothing.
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

// When the line belongs to a waiting return, that return is read. Otherwise, or when it is not
// found, a return is built from coupon, security and payout, with rate 0 when the payout is not
// valid.
QList<Finding> ReturnCheck::lineFindings(RekContext& ctx, const CheckedLine& line, qint64 waitingReturnId, qint64 coupon,
                                         const QString& security, const QDate& payout)
{
    Checker c(ctx);
    std::optional<Return> r;
    if (waitingReturnId != 0) {
        const QList<Return> read = c.readReturns(false, [&](db::Query& q) {
            q.setVariable(QStringLiteral("W0"), double(waitingReturnId));
            return QStringLiteral(" WHERE Z.ID_REK2_ZBIR IN (:W0)");
        });
        if (!read.isEmpty())
            r = read.first();
    }
    if (!r) {
        r.emplace();
        r->sfkpn = coupon;
        r->sfvp = security;
        r->payout = payout;
        SummaryRebuild::Rates rates;
        r->stopnja = payout.isValid() ? rates.of(ctx, coupon, security, payout) : 0.0;
    }
    c.countries(); // read before the line is checked: one statement at a time on the connection
    c.item(*r, line);
    QList<Finding> found = c.findings;
    // Without a rate every tax would look too high: the rules of the rate wait for the return.
    if (r->stopnja <= 0)
        found.removeIf([](const Finding& f) {
            return f.rule == u"Odtegljaj nad splošno stopnjo" || f.rule == u"Znižana stopnja" || f.rule == u"Odbitek tujega davka"
                || f.rule == u"Znižana stopnja rezidenta";
        });
    return found;
}

// Maps a finding's rule to the line columns it concerns; a rule of the return gives an empty list.
QStringList ReturnCheck::lineFields(const Finding& f)
{
    const QString& rule = f.rule;
    if (rule == u"Davčna številka" || rule == u"Rezident brez davčne številke" || rule == u"Oseba dvakrat")
        return {QStringLiteral("DVS")};
    if (rule == u"EMŠO")
        return {QStringLiteral("IDENT_ST")};
    if (rule == u"Nerezident brez številke")
        return {QStringLiteral("DVS"), QStringLiteral("IDENT_ST")};
    if (rule == u"Rezidentstvo" || rule == u"Znižana stopnja rezidenta")
        return {QStringLiteral("REZ")};
    if (rule == u"Država")
        return {QStringLiteral("DRZ")};
    if (rule == u"Odtegljaj nad splošno stopnjo" || rule == u"Znižana stopnja")
        return {QStringLiteral("DAV_ODT_OBR"), QStringLiteral("BRUTO")};
    if (rule == u"Odbitek tujega davka")
        return {QStringLiteral("DAV_ODT_ODB_TUJ")};
    // One rule covers both the tax day and the paid amount; a message containing "datuma" selects
    // the date column.
    if (rule == u"Plačani odtegljaj")
        return f.message.contains(u"datuma") ? QStringList{QStringLiteral("DATUM_PLC_DVK")}
                                             : QStringList{QStringLiteral("DAV_ODT_PLC"), QStringLiteral("DAV_ODT_OBR")};
    if (rule == u"Negativni znesek") {
        // The values name each negative amount by its title.
        QStringList fields;
        for (const auto& [title, field] : {std::pair{"Bruto znesek", "BRUTO"}, std::pair{"Obračunani davčni odtegljaj", "DAV_ODT_OBR"},
                                           std::pair{"Plačani davčni odtegljaj", "DAV_ODT_PLC"},
                                           std::pair{"Odbitek tujega davka", "DAV_ODT_ODB_TUJ"}})
            if (f.values.contains(QString::fromUtf8(title)))
                fields << QString::fromLatin1(field);
        return fields;
    }
    return {};
}

// Holds the checker and the return being filled, kept between start, add and errors.
struct ReturnLinesCheck::State {
    explicit State(RekContext& ctx) : checker(ctx) {}
    Checker checker;
    std::optional<Return> current;
};

ReturnLinesCheck::ReturnLinesCheck(RekContext& ctx) : m(std::make_unique<State>(ctx)) {}
ReturnLinesCheck::~ReturnLinesCheck() = default;

// Resets findings and the current return first, so after a failed start there is no return and add
// throws.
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

// Requires start. Returns true only when this line added at least one error; warnings do not
// count. The findings are kept for errors().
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

// Runs the return rules once all lines are added and returns every error, of the lines and of the
// return. Afterwards the findings and the return are cleared, so start must be called again.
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

// A missing row, a value that is not an integer or a negative value gives kDefaultEdpDays.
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

// Updates the row, inserts it when the update touched none, and records the old and new value, all
// in one transaction.
void ReturnCheck::setEdpDays(RekContext& ctx, int days)
{
    if (days < 0)
        throw Error(QStringLiteral("Število dni mora biti 0 ali več."));
    const int old = edpDays(ctx);
    db::inTransaction(ctx.session, [&] {
        const QVariantHash binds{{QStringLiteral("NZV"), QString::number(days)}};
        if (ctx.session.execute(QStringLiteral("UPDATE REK2_SIF SET NZV=:NZV WHERE upper(SSF)='KONTR_EDP'"), binds) == 0)
            ctx.session.execute(QStringLiteral("INSERT INTO REK2_SIF (SSF, SIF, KRT, NZV, AKT) VALUES ('KONTR_EDP', NULL, NULL, :NZV, 'D')"), binds);
        recordSetting(ctx, QStringLiteral("KONTR_EDP"), QString::number(old), QString::number(days));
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

// Follows the scheme of setEdpDays and stores the day as fmt::date text; formCutOver falls back to
// its default when it cannot parse the stored value.
void ReturnCheck::setFormCutOver(RekContext& ctx, const QDate& day)
{
    if (!day.isValid())
        throw Error(QStringLiteral("Datum prehoda na obrazec REK-O ni veljaven datum."));
    const QDate old = formCutOver(ctx);
    db::inTransaction(ctx.session, [&] {
        recordSetting(ctx, QStringLiteral("KONTR_REKO"), fmt::date(old), fmt::date(day));
        const QVariantHash binds{{QStringLiteral("NZV"), fmt::date(day)}};
        if (ctx.session.execute(QStringLiteral("UPDATE REK2_SIF SET NZV=:NZV WHERE upper(SSF)='KONTR_REKO'"), binds) == 0)
            ctx.session.execute(QStringLiteral("INSERT INTO REK2_SIF (SSF, SIF, KRT, NZV, AKT) VALUES ('KONTR_REKO', NULL, NULL, :NZV, 'D')"), binds);
    });
}

} // namespace rek2::check
