#pragma once
// The checker behind the entry points of ReturnCheck; its rules are in AmountRules, IdentityRules,
// ReferenceRules, FileRules and DayRules. Internal to rek2check.
#include "check/ReturnCheck.h"
#include "collect/SummaryRebuild.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace rek2 {

namespace db {
class Query;
}

namespace check::detail {

// The areas of the findings.
inline const QString kArit = QStringLiteral("Aritmetika");
inline const QString kIdent = QStringLiteral("Identiteta");
inline const QString kRef = QStringLiteral("Reference");
inline const QString kForm = QStringLiteral("Obrazec");
inline const QString kFiles = QStringLiteral("Datoteke");
inline const QString kDays = QStringLiteral("Stanje");

inline bool isCorrectionKind(const QString& t)
{
    return t == u"X" || t == u"P" || t == u"I" || t == u"A" || t == u"Z";
}

// An amount as a finding shows it, rounded as the summary rebuild rounds.
QString amt(double v);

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

// A line as a finding names it. Named only in a finding: most lines have none.
QString lineRecord(const CheckedLine& line);

// The checks of one run over returns, their analytic records and files.
class Checker {
public:
    explicit Checker(RekContext& ctx) : m_ctx(ctx) {}

    QList<Finding> findings;
    int recordCount = 0;
    int fileCount = 0;

    void add(Severity sev, const QString& area, const QString& rule, const Return* r, const QString& record,
             const QString& message, const QString& values = {});
    void error(const QString& area, const QString& rule, const Return* r, const QString& record, const QString& message,
               const QString& values = {});

    // The returns of REK2_ZBIR or REK2_ZBIR_HST that `where` selects; it binds what it names.
    QList<Return> readReturns(bool history, const std::function<QString(db::Query&)>& where);

    // Reads the analytic records of the returns once, forward, and checks each line.
    void readItems(QList<Return>& returns, bool history);

    void item(Return& r, const db::Query& q);
    void item(Return& r, const CheckedLine& line);

    // The summary against the sums of its lines, and its tax.
    void arithmetic(const Return& r);

    // The return a reference names: a history record with that EDP number.
    struct Filed {
        qint64 id = 0;
        double skupaj = 0;
        QDate payout;
        qint64 sfkpn = 0;
    };
    std::optional<Filed> filed(const QString& edp);

    void references(const Return& r);

    // A return paid out on or after the cut-over day is the REK-O form's. A cancellation or
    // correction keeps to the form of the return it corrects (REK-2 for an original paid out
    // before), a later tax payment to that of its payout.
    void form(const Return& r, const QDate& cutOver);

    // The kind of a correction by the days from the payout to its writing (to today for one
    // still waiting) and, after 30 days, by its total against the return it corrects.
    void correctionKind(const Return& r, const std::optional<Filed>& corrected);

    // Working returns that would report a filed day and coupon a second time: the authority
    // holds one return per day and coupon, which only a correction changes.
    void repeatsFiled(const QList<Return>& waiting);

    // EDP numbers held by more than one history record.
    void duplicateEdp(const QList<Return>& history);

    void files(QList<Return>& history);
    void days(const QList<Return>& waiting, const QList<Return>& history, const QDate& from, const QDate& to,
              QList<DayStatus>& out);

    const QSet<QString>& countries();

private:
    // Sums, as the summary rebuild adds them up, and the amounts of the line.
    void lineAmounts(Return& r, const CheckedLine& line);
    // The recipient: tax number, identification number, residence and country, and each
    // person once in a return.
    void recipient(Return& r, const CheckedLine& line);

    RekContext& m_ctx;
    std::optional<QSet<QString>> m_countries;
    QHash<QString, std::optional<Filed>> m_filed;
    SummaryRebuild::Rates m_rates;
};

} // namespace check::detail
} // namespace rek2
