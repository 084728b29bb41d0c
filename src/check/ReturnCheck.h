#pragma once
#include <QDate>
#include <QVariant>
#include <functional>
#include <memory>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace rek2 {

class RekContext;

namespace check {

enum class Severity { Error, Warning };

// One finding of the check: which rule, on which return and record, with the values that
// broke it. Texts are the user's (Slovenian).
struct Finding {
    Severity severity = Severity::Error;
    QString area;        // "Aritmetika", "Identiteta", "Reference", "Obrazec", "Datoteke", "Stanje"
    QString rule;        // the rule, a few words ("Za plačilo", "Davčna številka", ...)
    qint64 returnId = 0; // the summary record (working or history), 0 for a file or a day
    QDate day;           // payout day of the return, or the day of a day's finding
    QString record;      // "analitika 123", "datoteka REK2_....xml", "" for the return itself
    QString message;     // what is wrong
    QString values;      // the values compared ("zapisano 12,50; izračunano 12,55")

    bool isError() const { return severity == Severity::Error; }
    // "napaka" or "opozorilo".
    QString severityText() const;
};

// Where a payout day stands: its payouts in the back office, their collection, the returns
// waiting, written and filed.
struct DayStatus {
    QDate day;
    int payouts = 0;         // payouts to natural persons booked on the day
    int collected = 0;       // of them, collected (they have an event link)
    int waiting = 0;         // returns of the day in the working tables
    int written = 0;         // returns of the day in history (their file written)
    int filed = 0;           // of them, with an EDP number
    QString state;           // "ni prenesen", "čaka na XML", "brez EDP številke", "oddan", ...

    // A day whose work is not done: payouts not all collected ("ni prenesen", "delno
    // prenesen") or returns not yet written ("čaka na XML"). The daily run takes such days up
    // again; a written return without its EDP number waits on the tax authority, not on us.
    bool behind() const { return collected < payouts || waiting > 0; }
};

struct CheckResult {
    QList<Finding> findings;
    QList<DayStatus> days;
    int returnsChecked = 0;
    int recordsChecked = 0;
    int filesChecked = 0;

    int errorCount() const;
    int warningCount() const;
    bool hasErrors() const { return errorCount() > 0; }
};

// One analytic record of a return as the check looks at it (texts trimmed).
struct CheckedLine {
    qint64 id = 0;
    QString dvs, ident, naziv, ime, priimek, rez, drz;
    double bruto = 0, obr = 0, plc = 0, tuj = 0;
    bool taxDay = false; // it has a tax-payment date
    bool reduced = false;
};

// The columns a line is made of, in the order the check's own statement reads them.
enum class LineColumn { Id, Dvs, IdentSt, Naziv, Ime, Priimek, Rez, Drz, Bruto, DavOdtObr, DavOdtPlc, DavOdtOdbTuj, DatumPlcDvk, ZnizanaStopnja };
// A line from the values of its columns as a statement gives them (each asked once).
CheckedLine checkedLine(const std::function<QVariant(LineColumn)>& value);

// The check before filing. Reads only; it changes no table and no file.
//
//   check(ctx, from, to)   every return of the period, waiting (REK2_ZBIR) and written
//                          (REK2_ZBIR_HST), whose payout or tax-payment day is in the period;
//                          the files of the output folder; the status of every payout day
//   dayStatuses(ctx, from, to)
//                          only the status of every payout day of the period, as check()
//                          gives it in CheckResult::days: no return's lines, no files
//   errorsOf(ctx, id)      the errors of one waiting return, as the XML run asks before it
//                          writes the return's file
class ReturnCheck {
public:
    static CheckResult check(RekContext& ctx, const QDate& from, const QDate& to);
    static QList<DayStatus> dayStatuses(RekContext& ctx, const QDate& from, const QDate& to);
    static QList<Finding> errorsOf(RekContext& ctx, qint64 waitingReturnId);
    // The errors of several waiting returns (the window asks before an XML run), by return.
    static QList<Finding> errorsOf(RekContext& ctx, const QList<qint64>& waitingReturnIds);

    // The rules of one line on its own, before it is stored (the details dialog asks): the
    // recipient (tax number and EMŠO check digits, residence, country) and the line's amounts
    // against the rate. `waitingReturnId` is the return the line belongs to (0: none yet); a
    // line without one is held against the rate of its payout day, coupon and security. The
    // rules of the rate are left out when no rate is known for that day.
    static QList<Finding> lineFindings(RekContext& ctx, const CheckedLine& line, qint64 waitingReturnId,
                                       qint64 coupon, const QString& security, const QDate& payout);
    // The columns of the line (REK2_ANAL field names) a finding of lineFindings is about, the
    // first the one to correct first.
    static QStringList lineFields(const Finding& f);

    // "Stanje": how many days a written return may wait for its EDP number before the check
    // warns (the REK2_SIF row 'KONTR_EDP', set on "Parametri"); 30 when there is none.
    static int edpDays(RekContext& ctx);
    static void setEdpDays(RekContext& ctx, int days);
    static constexpr int kDefaultEdpDays = 30;

    // "Obrazec": the first payout day the tax authority takes on the REK-O form instead of
    // REK-2; the check warns of every return paid out from it on (the REK2_SIF row
    // 'KONTR_REKO', dd.MM.yyyy, set on "Parametri"); 01.04.2023 when there is none.
    static QDate formCutOver(RekContext& ctx);
    static void setFormCutOver(RekContext& ctx, const QDate& day);
    static QDate defaultFormCutOver() { return {2023, 4, 1}; }

    // One line of a finding for a message or a log: "Zbirni 12, analitika 345: ... (...)".
    static QString describe(const Finding& f);
    // What the XML run says of a return it leaves waiting because of its errors.
    static QString refusal(qint64 id, const QList<Finding>& errors);
    // The question the window asks before an XML run that would write returns with errors.
    static QString confirmationText(const QList<Finding>& errors);
};

// The check before filing of waiting returns whose records the caller reads anyway: the XML
// run checks each record as it writes it, instead of reading the return twice. The same
// findings as errorsOf; one object serves a run's returns one after another.
//
//   start(id)   reads the return (before the caller's statement of its records runs)
//   add(line)   checks a record; true when it found an error in it
//   errors()    the return against its records: its errors (statements run again)
class ReturnLinesCheck {
public:
    explicit ReturnLinesCheck(RekContext& ctx);
    ~ReturnLinesCheck();
    ReturnLinesCheck(const ReturnLinesCheck&) = delete;
    ReturnLinesCheck& operator=(const ReturnLinesCheck&) = delete;

    void start(qint64 waitingReturnId);
    bool add(const CheckedLine& line);
    QList<Finding> errors();

private:
    struct State;
    std::unique_ptr<State> m;
};

} // namespace check
} // namespace rek2
