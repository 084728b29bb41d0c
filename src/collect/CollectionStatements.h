#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace rek2 {

struct Settings;
namespace db {
class Query;
struct TableDef;
} // namespace db

// The statements of the collection, in the Oracle dialect, with their placeholders
// (%SfDogDvcOdt%, %OSB.SFDRZ%, %SFSOS%, %IDS%) and the rules that replace them.
namespace CollectionStatements {

extern const char* const kCleanupAnal;
extern const char* const kCleanupDog;

// The period's payouts (DOG rows of its days that are payouts) and their tax events, staged
// at the start of a collection into temporary tables of its transaction that the program
// measures itself: the selection and the payout rows start from them, so their plans hold
// whatever the server's statistics of the host's tables say (a day loaded after the last
// ANALYZE, or a host never analysed). Bind DatumOd, DatumDo (the payouts).
extern const char* const kPeriodPayouts;
extern const char* const kPeriodTaxEvents;
db::TableDef periodPayoutsTable();
db::TableDef periodTaxEventsTable();
QString stagePeriodPayouts();
QString stagePeriodTaxEvents(const Settings& s);

QString selectionTemplate(bool brutoDiv);      // qREK2_DOG / qREK2_DOG_BrezBrutoDiv
// qNabor / qNabor_BrezBrutoDiv in two steps: the period's payout rows, one per payout and kind of
// link (with IdDog and Kind), written into the collection's stage table; then the analytic
// records grouped from the stage. The stage is read again to point each link at the record its
// row went into, so the host's payouts are joined to persons and securities once.
QString payoutRowsTemplate(bool brutoDiv);
QString analyticInsertTemplate(bool brutoDiv);
// The stage: a temporary table of the collection's transaction (created and dropped in it).
extern const char* const kStage;
db::TableDef stageTable();
// The summary ids drawn, on the first collection of a period, for the returns its new records
// will make up (one per coupon, income type, payout and tax-payment day of the period), so that
// the records are written pointing at their returns and the rebuild keeps the ids
// (SummaryRebuild::rebuildPeriod). Read from the stage; binds DatumOd, DatumDo.
extern const char* const kStageSummaries;
db::TableDef stageSummariesTable();
QString drawnSummaries();
// One row when the period has an analytic record (DatumOd, DatumDo).
QString anyRecordOfPeriod();
// The records of the period as its list reads them, on the record alias `a`.
QString recordInPeriodCondition(const QString& a);
// The same for a payout day and tax-payment day given as columns.
QString inPeriodCondition(const QString& izp, const QString& plc);
// The columns, besides the tax number and name, in which a record (alias `record`) and the
// grouped payout rows it is written from (alias `group`) are equal when they are the same line.
QString sameLine(const QString& record, const QString& group);
QString prepareSelection(const Settings& s);
// The condition on the holder's country (OSB O) and the coupon's income type (KPN K) that the
// selection applies with these settings; empty when it applies none.
QString selectedCountries(const Settings& s);
QString preparePayoutRows(const Settings& s);
QString prepareAnalyticInsert(const Settings& s);
// The payouts of the period's unreported event links that have more than one tax event
// (IDDOG): the analytic insert takes each payout's tax event by a join and would count such a
// payout twice. Binds DatumOd, DatumDo.
QString taxEventCheck(const Settings& s);
// The tax events of the payouts `payoutCondition` names (on D.IDDOG), one row per tax event
// (IDDOG, DAN, SFVP, NAZIV, TAXID, TAXZPD), for the clerk's message. Asked apart, and only for
// the payouts found: with the condition in one statement PostgreSQL joined every payout of
// the host to its person before it knew that none qualified.
QString taxEventsOf(const Settings& s, const QString& payoutCondition);

// Payouts booked after their person's line of the day was collected: unlinked, unreported
// event links and the analytic record of the period the link update would point them at,
// when that record was built from collected payouts none of which is in a file or filed
// (IDDOG, KIND, IDANAL, NAZIV, SFVP, DAN). Binds DatumOd, DatumDo.
QString latePayouts(const Settings& s);
// One row when the period has an analytic record that event links point at: without one,
// no payout can be late for a line of the period (the first collection of a day), and the
// search for late payouts, which reads the period's unlinked links, is not needed.
// Binds DatumOd, DatumDo.
QString linkedRecordOfPeriod();
// Points every unlinked event link whose payout row is in the stage at the record written
// after `lastIdBefore` from that row's group: equal in the record's columns. Run in the
// transaction of the analytic insert, so a record is never committed without its links.
QString linkStagedPayouts(const Settings& s, qint64 lastIdBefore);
// The links still unlinked after it, each looked up by its payout's person, coupon, day and
// status among the records written after `lastIdBefore` (links whose payout the stage does not
// hold, such as an earlier payout of a reopened line that no longer qualifies).
QString linkNewRecords(const Settings& s, qint64 lastIdBefore);
// The records written after `lastIdBefore` whose person already has a line of the same
// coupon, day and status in a filed return (history), with their payouts (IDDOG, IDANAL,
// NAZIV, SFVP, DAN, EDP).
QString filedLines(qint64 lastIdBefore);

// The link update for every unlinked event link at once, and for one link (ID_DOG and
// DAVCNI_ODTEGLJAJ), both restricted to the summary records of `ids`.
QString linkUpdateAll(const Settings& s, const QList<qint64>& ids);
QString linkUpdateOne(const Settings& s, const QList<qint64>& ids, qint64 idDog, const QString& davcniOdtegljaj);
// Binds the summary ids of linkUpdateAll / linkUpdateOne on the statement that runs them.
void bindIds(db::Query& q, const QList<qint64>& ids);

// The event-type codes of the settings as a safe SQL list body ('A','B'): each code is
// unquoted, its apostrophes doubled and quoted again, so a settings file cannot alter
// the statement.
QString safeCodeList(const QString& sfDogDvcOdt);
// The codes of an event-type list read strictly: codes separated by commas, each quoted
// ('DO1', an apostrophe inside doubled) or bare (letters, digits, '_', '-', '.'), at most as
// long as DOG.SFDOG. Returns false with the reason in words when the value is no such list
// (an unclosed quote, an empty code, text after a quote, a control character, ...).
bool parseCodeList(const QString& sfDogDvcOdt, QStringList* codes, QString* reason);
// Throws rek2::Error naming the setting and its value when it cannot be read as a list: a
// collection must stop then, before it changes anything, and never select more than listed.
void requireReadableCodeList(const QString& sfDogDvcOdt);

// An SQL text literal with its apostrophes doubled.
QString quoted(const QString& text);

} // namespace CollectionStatements
} // namespace rek2
