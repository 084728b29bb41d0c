/*
 * Reads the first worksheet of a spreadsheet into analytic records for one payout day, then stores
 * them and rebuilds the period's summaries. The mapping parameters are first turned into column
 * numbers (`Columns`). `readSheet` then streams the sheet once and keeps only the mapped cells of
 * the data rows (`RawRow`). Each kept row is checked against the day and converted by `readRecord`
 * through `RowReader`, which parses the cells and enforces column lengths. `CouponIndex` is filled
 * lazily and shared across the rows. `store` takes ids from the sequence, runs the record rules
 * and bulk-inserts everything with an audit entry in one transaction, and `storeRead` wraps that
 * in the filing lock before logging findings and rebuilding summaries.
 */
#include "edit/ImportService.h"
#include "base/Clock.h"
#include "db/FilingLock.h"

#include <optional>

#include <algorithm>

#include "base/Error.h"
#include "base/Formats.h"
#include "base/SafeFile.h"
#include "base/TextHelpers.h"
#include "collect/ListStatements.h"
#include "collect/ParametersService.h"
#include "collect/SummaryRebuild.h"
#include "context/RekContext.h"
#include "context/Startup.h"
#include "db/BulkInsert.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "db/AuditTrail.h"
#include "db/Schema.h"
#include "db/Transaction.h"
#include "sheets/SheetReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <cmath>

namespace rek2::edit {

namespace {

using sheets::Cell;

// The mapped columns, in the order of ImportMapping::fields().
enum FieldIndex {
    // The order must match `ImportMapping::fields()`, because `readMapping` and
    // `checkColumnsInRange` use the same index `i` for both. `FieldCount` sizes every per-field
    // array.
    F010, F012, F012A, FA001, FA002, FA003, FA003I, FA003P, FA004, FA004A, FA005, FA051, FA052, FA091O, FA091P,
    FA092O, FSFKPN, FSFVP, FieldCount
};

// The columns that are read only in some cases and may be left empty.
bool optionalField(int f)
{
    // FA002 is always optional because `readRecord` reads it only when FA001 is empty. FA003I and
    // FA003P are always optional. FA003 is treated as required in `readMapping` whenever the two
    // separate-name columns are not both set.
    return f == FA002 || f == FA003 || f == FA003I || f == FA003P;
}

struct Columns {
    // Column numbers come from `sheets::columnNumber`. The zero default lets `readSheet` skip
    // unmapped fields and keeps them from failing the range check.
    int number[FieldCount] = {};  // 0: not mapped
    QString letters[FieldCount];
    // When true, `readRecord` takes the first and last names from their own columns instead of
    // splitting the FA003 text.
    bool separateNames = false;   // KOLONA_A003I and KOLONA_A003P both set
    // Sheet row number of the first data row; rows with a smaller `index` are skipped in
    // `readSheet`.
    int start = 0;
};

[[noreturn]] void mappingError(const ImportMapping::Field& f, const QString& reason)
{
    throw Error(QStringLiteral("Nastavitev uvoza \"%1\" (%2) ni pravilna: %3")
                    .arg(QString::fromUtf8(f.label), QString::fromLatin1(f.column), reason));
}

// The mapping's letters turned into column numbers; a mapping that cannot be read ends
// the import before any row.
Columns readMapping(const ImportMapping& m)
{
    if (!m.exists)
        throw Error(QStringLiteral("Nastavitve uvoza (REK2_IMPORT_PARAMS) niso vpisane; vpišite jih na zavihku Parametri."));
    Columns c;
    if (m.startPodatkov < 1)
        throw Error(QStringLiteral("Nastavitev uvoza \"Start podatkov\" (START_PODATKOV) ni pravilna: "
                                   "številka prve vrstice s podatki mora biti 1 ali več."));
    // The value has been checked to be at least 1, so row numbering counted from 1 is assumed.
    c.start = m.startPodatkov;
    const QVector<ImportMapping::Field>& fields = ImportMapping::fields();
    // This is computed before the loop so that the FA003 case inside it already knows whether the
    // combined name column may stay empty.
    c.separateNames = !m.value("KOLONA_A003I").isEmpty() && !m.value("KOLONA_A003P").isEmpty();
    for (int i = 0; i < FieldCount; ++i) {
        const ImportMapping::Field& f = fields.at(i);
        const QString letters = m.value(f.column);
        c.letters[i] = letters;
        if (letters.isEmpty()) {
            // Example: with only KOLONA_A003I set, `separateNames` is false, so an empty FA003 is
            // still required.
            const bool needed = !optionalField(i) || (i == FA003 && !c.separateNames);
            if (needed)
                mappingError(f, QStringLiteral("stolpec ni določen."));
            continue;
        }
        // Only one or two capitals A–Z are accepted. "AB" passes, while "a", "A1" and "AAA" end
        // the import.
        const bool capitals = letters.size() <= 2
            && std::all_of(letters.cbegin(), letters.cend(), [](QChar ch) { return ch >= u'A' && ch <= u'Z'; });
        if (!capitals)
            mappingError(f, QStringLiteral("\"%1\" ni ena ali dve veliki črki (A do ZZ).").arg(letters));
        c.number[i] = sheets::columnNumber(letters);
    }
    return c;
}

// `lastColumn` is the widest row seen across the whole sheet, so a mapped column beyond every used
// cell is reported as a mapping error rather than read as empty cells.
void checkColumnsInRange(const Columns& c, int lastColumn)
{
    const QVector<ImportMapping::Field>& fields = ImportMapping::fields();
    for (int i = 0; i < FieldCount; ++i)
        if (c.number[i] > lastColumn)
            mappingError(fields.at(i), QStringLiteral("stolpec %1 je za zadnjim uporabljenim stolpcem lista (%2).")
                                           .arg(c.letters[i], sheets::columnLetters(lastColumn)));
}

// A row of the sheet reduced to its mapped cells.
struct RawRow {
    int index = 0;
    Cell cells[FieldCount];
};

QDateTime fromDayNumber(double day)
{
    // Day numbers go through `Cell::makeDate`, so a number cell and a date cell give the same
    // date.
    return Cell::makeDate(day).dateTime();
}

// A date cell, a number (the day number) or a text "d.M.yyyy"; nullopt when the cell
// holds something else, an invalid date when it is empty.
std::optional<QDateTime> cellDate(const Cell& cell)
{
    switch (cell.type) {
    case Cell::Type::Empty:
        // An empty cell yields an invalid date rather than nullopt. `RowReader::date` accepts it,
        // and `dateValue` stores it as NULL.
        return QDateTime();
    case Cell::Type::Date:
    case Cell::Type::Number: {
        // NaN or infinity cannot be a day number, so the cell counts as unreadable.
        if (!std::isfinite(cell.number))
            return std::nullopt;
        const QDateTime dt = fromDayNumber(cell.number);
        return dt.isValid() ? std::optional(dt) : std::nullopt;
    }
    case Cell::Type::Text: {
        const QString t = cell.text.trimmed();
        if (t.isEmpty())
            return QDateTime();
        // The app's own date format is tried first and ISO "yyyy-MM-dd" second, so both
        // "5.3.2024"-style and "2024-03-05"-style text are accepted.
        QDate d = fmt::parseDate(t);
        if (!d.isValid())
            d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
        if (!d.isValid())
            return std::nullopt;
        return QDateTime(d, QTime(0, 0));
    }
    }
    return std::nullopt;
}

bool cellEmpty(const Cell& cell)
{
    // A text cell holding only spaces is treated as empty in the same way as a truly empty cell.
    return cell.isEmpty() || (cell.type == Cell::Type::Text && cell.text.trimmed().isEmpty());
}

// A number cell, or a text with a decimal comma or point (thousands dots allowed with a comma).
std::optional<double> cellNumber(const Cell& cell)
{
    if (cell.type == Cell::Type::Number || cell.type == Cell::Type::Date)
        return std::isfinite(cell.number) ? std::optional(cell.number) : std::nullopt;
    QString t = cell.text.trimmed();
    // Plain and non-breaking spaces are removed, so a value such as "1 234,56" also parses.
    t.remove(u' ');
    t.remove(QChar(0x00A0));
    // With a comma present, dots count as thousands separators. Example: "1.234,56" becomes
    // "1234,56" and then "1234.56", giving 1234.56; "1.5" has no comma and stays 1.5.
    if (t.contains(u',')) {
        t.remove(u'.');
        t.replace(u',', u'.');
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Wraps one `RawRow` with its column mapping. Every conversion failure throws an `Error` naming
// the sheet row, the column letters and the field label. The reader holds references, so the row
// and the columns must outlive it.
class RowReader {
public:
    RowReader(const RawRow& row, const Columns& columns)
        : m_row(row)
        , m_columns(columns)
    {
    }
    const Cell& cell(int f) const { return m_row.cells[f]; }
    QString text(int f) const { return cell(f).toText(); }

    QVariant amount(int f) const
    {
        // An empty cell becomes a null `QVariant`, which the insert stores as NULL rather than 0.
        if (cellEmpty(cell(f)))
            return {};
        const std::optional<double> v = cellNumber(cell(f));
        if (!v)
            fail(f, QStringLiteral("število"));
        return *v;
    }
    qint64 integer(int f) const
    {
        // An empty cell gives 0. For FSFKPN this means "no coupon", and `readRecord` then skips
        // the coupon lookup.
        if (cellEmpty(cell(f)))
            return 0;
        const std::optional<double> v = cellNumber(cell(f));
        // Magnitudes above 9e15 are rejected before `qRound64`, which keeps the value below 2^53
        // where every integer is exact as a double. `qRound64` rounds halves away from zero, so
        // 2.5 gives 3.
        if (!v || std::fabs(*v) > 9e15)
            fail(f, QStringLiteral("celo število"));
        return qRound64(*v);
    }
    QDateTime date(int f) const
    {
        const std::optional<QDateTime> d = cellDate(cell(f));
        if (!d)
            fail(f, QStringLiteral("datum"));
        return *d;
    }
    [[noreturn]] void fail(int f, const QString& what) const
    {
        throw Error(QStringLiteral("Vrstica %1, stolpec %2 (\"%3\"): vrednosti \"%4\" ni mogoče prebrati kot %5.")
                        .arg(QString::number(m_row.index), m_columns.letters[f],
                             QString::fromUtf8(ImportMapping::fields().at(f).label), cell(f).toText(), what));
    }
    // A text longer than its REK2_ANAL column cannot be stored on every database.
    QString fitted(int f, const QString& value, const QString& column) const
    {
        // The column lengths of REK2_ANAL are collected once per process from the schema
        // definition.
        static const QHash<QString, int> lengths = [] {
            QHash<QString, int> h;
            for (const db::TableDef& t : db::Schema::workingTables())
                if (t.name == QLatin1String("REK2_ANAL"))
                    for (const db::ColumnDef& c : t.columns)
                        h.insert(c.name, c.length);
            return h;
        }();
        const int max = lengths.value(column);
        // A column missing from the schema, or one with length 0, has no limit. Otherwise one
        // character over the length ends the import with this row's position.
        if (max > 0 && value.size() > max)
            throw Error(QStringLiteral("Vrstica %1, stolpec %2 (\"%3\"): vrednost \"%4\" je daljša od %5 znakov.")
                            .arg(QString::number(m_row.index), m_columns.letters[f],
                                 QString::fromUtf8(ImportMapping::fields().at(f).label), value, QString::number(max)));
        return value;
    }

private:
    const RawRow& m_row;
    const Columns& m_columns;
};

// The coupons of every security, looked up by key and by number within the security.
class CouponIndex {
public:
    // Loading is deferred until the first row with a coupon, so a sheet without coupons never runs
    // the query. `m_loaded` keeps later rows from reloading it.
    void load(RekContext& ctx)
    {
        if (m_loaded)
            return;
        // Read now, not from a list kept since the window opened: a coupon booked a minute ago
        // is found.
        db::Query k(ctx.session);
        k.setSql(ListStatements::couponLookup());
        k.execute();
        while (k.next()) {
            const QString sfvp = k.value(QStringLiteral("SFVP")).toString().toUpper();
            const qint64 key = qRound64(k.value(QStringLiteral("SFKPN")).toDouble());
            const qint64 number = qRound64(k.value(QStringLiteral("STKPN")).toDouble());
            // Securities are upper-cased on both load and lookup, so the match ignores case.
            m_keys.insert({sfvp, key});
            // If two coupons of one security share a number, the first row the query returns keeps
            // that number.
            if (!m_byNumber.contains({sfvp, number}))
                m_byNumber.insert({sfvp, number}, key);
        }
        m_loaded = true;
    }
    // The coupon key of a value that is either the key or the number within the security.
    qint64 resolve(const QString& sfvp, qint64 value) const
    {
        const QString s = sfvp.toUpper();
        // A value that is already a known key wins over a number. A value matching neither is
        // returned unchanged. Example: with key 500 stored as number 3 of "ABC", `resolve("abc",
        // 3)` gives 500 and `resolve("abc", 500)` gives 500.
        if (m_keys.contains({s, value}))
            return value;
        return m_byNumber.value({s, value}, value);
    }

private:
    bool m_loaded = false;
    QSet<std::pair<QString, qint64>> m_keys;
    QHash<std::pair<QString, qint64>, qint64> m_byNumber;
};

ImportRecord readRecord(RekContext& ctx, CouponIndex& coupons, const RawRow& raw, const Columns& c)
{
    const RowReader r(raw, c);
    ImportRecord rec;
    rec.sheetRow = raw.index;
    // Only one of the two identifiers is read: FA001 when it has a value, otherwise FA002, whose
    // emptiness is left to the record rules.
    if (!cellEmpty(r.cell(FA001)))
        rec.dvs = r.fitted(FA001, r.text(FA001), QStringLiteral("DVS"));
    else
        rec.identSt = r.fitted(FA002, r.text(FA002), QStringLiteral("IDENT_ST"));
    if (c.separateNames) {
        rec.ime = r.fitted(FA003I, BrezRimskogNaKoncu(r.text(FA003I)), QStringLiteral("IME"));
        rec.priimek = r.fitted(FA003P, BrezRimskogNaKoncu(r.text(FA003P)), QStringLiteral("PRIIMEK"));
        rec.naziv = r.fitted(FA003I, composeNaziv(rec.ime, rec.priimek), QStringLiteral("NAZIV"));
    } else {
        // The combined name text is split by `ObrniImePriimek` into full name, first name and last
        // name. All three are length-checked against their own REK2_ANAL columns.
        const ImePriimek ip = ObrniImePriimek(BrezRimskogNaKoncu(r.text(FA003)));
        rec.naziv = r.fitted(FA003, ip.nazivCel, QStringLiteral("NAZIV"));
        rec.ime = r.fitted(FA003, ip.ime, QStringLiteral("IME"));
        rec.priimek = r.fitted(FA003, ip.priimek, QStringLiteral("PRIIMEK"));
    }
    rec.rez = r.fitted(FA004, r.text(FA004), QStringLiteral("REZ"));
    rec.drz = r.fitted(FA004A, r.text(FA004A), QStringLiteral("DRZ"));
    const Cell& benefit = r.cell(FA005);
    // A number cell holding 0 or 1 passes as "0" or "1" whatever its written form.
    rec.benefitCell = (benefit.type == Cell::Type::Number && (benefit.number == 0 || benefit.number == 1))
        ? QString::number(int(benefit.number))
        : benefit.toText();
    // The stored value is set only for a one-character cell. Longer text stays only in
    // `benefitCell`, for the checks.
    if (rec.benefitCell.size() == 1)
        rec.ugoMedPog = rec.benefitCell;
    rec.sifSfdoh = r.fitted(FA051, r.text(FA051), QStringLiteral("SIF_SFDOH"));
    // The income-type code is read as an integer and stored as its decimal text, so a cell holding
    // 12.0 becomes "12".
    rec.sifVrsteDoh = r.fitted(F010, QString::number(r.integer(F010)), QStringLiteral("SIF_VRSTE_DOH"));
    rec.bruto = r.amount(FA052);
    rec.davOdtObr = r.amount(FA091O);
    rec.davOdtPlc = r.amount(FA091P);
    rec.davOdtOdbTuj = r.amount(FA092O);
    rec.sfkpn = r.integer(FSFKPN);
    rec.sfvp = r.fitted(FSFVP, r.text(FSFVP), QStringLiteral("SFVP"));
    // Coupon keys are resolved only for positive values. 0, which is what an empty cell gives, is
    // stored unchanged.
    if (rec.sfkpn > 0) {
        coupons.load(ctx);
        rec.sfkpn = coupons.resolve(rec.sfvp, rec.sfkpn);
    }
    // The dates are read last. A bad date therefore fails only after every other column of the row
    // has been read.
    rec.datumIzpDiv = r.date(F012);
    rec.datumPlcDvk = r.date(F012A);
    return rec;
}

// Copies the fields the record rules need. The names, the coupon and the dates are not copied.
AnalyticValues valuesOf(const ImportRecord& rec)
{
    AnalyticValues v;
    v.id = rec.id;
    v.dvs = rec.dvs;
    v.identSt = rec.identSt;
    v.rez = rec.rez;
    v.drz = rec.drz;
    v.ugoMedPog = rec.ugoMedPog;
    v.sifSfdoh = rec.sifSfdoh;
    v.sifVrsteDoh = rec.sifVrsteDoh;
    v.bruto = rec.bruto;
    v.davOdtObr = rec.davOdtObr;
    v.davOdtPlc = rec.davOdtPlc;
    v.davOdtOdbTuj = rec.davOdtOdbTuj;
    v.benefitCell = rec.benefitCell;
    return v;
}

QVariant dateValue(const QDateTime& dt)
{
    return dt.isValid() ? QVariant(dt) : QVariant();
}

// The period's summaries rebuilt, as after "?".
QList<qint64> rebuildSummaries(RekContext& ctx, const QDate& from, const QDate& to)
{
    int records = 0;
    // The callback records the analytic record count that the rebuild reports, so the "created"
    // message is written only when records existed.
    const QList<qint64> ids = SummaryRebuild::rebuildPeriod(ctx, from, to, [&](int n) {
        records = n;
        ctx.debugMessage(QStringLiteral("Nabor analitike"));
    });
    if (records > 0) {
        QStringList text;
        for (const qint64 id : ids)
            text << QString::number(id);
        ctx.debugMessage(QStringLiteral("Zbirni ") + text.join(QStringLiteral(", ")) + QStringLiteral(" kreiran!"));
    }
    return ids;
}

} // namespace

QString ImportService::dateMessage(const QString& cellText, const QDate& day)
{
    return QStringLiteral("Datum v Excelu \"") + cellText + QStringLiteral("\" ne ustreza izbranemu dnevu \"")
        + fmt::date(day) + QStringLiteral("\" !");
}

QString ImportService::confirmationText(const QDate& day)
{
    return QStringLiteral("Prosim potrdi import podatkov na dan ") + fmt::date(day) + QStringLiteral(" !");
}

ImportResult ImportService::readSheet(RekContext& ctx, sheets::SheetReader& reader, const ImportMapping& mapping,
                                      const QDate& day, const ImportOptions& options)
{
    // The mapping is parsed before any sheet row is read, so a bad mapping fails without scanning
    // the file.
    const Columns c = readMapping(mapping);

    // The used range, reduced to the mapped cells of the data rows up to the first one
    // without a payout date, which ends the import: the rows below it are only measured for
    // the last used column, so the memory follows the cells, not the last row's number.
    std::vector<RawRow> rows;
    int lastColumn = 0;
    bool ended = false;
    sheets::Row row;
    // The sheet is read in a single pass. Every row widens `lastColumn`, but only rows from
    // `c.start` up to the first empty payout date are kept.
    while (reader.next(row)) {
        lastColumn = std::max(lastColumn, int(row.cells.size()));
        if (row.index < c.start || ended)
            continue;
        // The first data row with an empty payout date ends collection. Later rows are only
        // measured for width.
        if (cellEmpty(row.cell(c.number[F012]))) {
            ended = true;
            continue;
        }
        RawRow& raw = rows.emplace_back();
        raw.index = row.index;
        for (int f = 0; f < FieldCount; ++f)
            if (c.number[f] > 0)
                raw.cells[f] = row.cell(c.number[f]);
    }
    // The range check needs the full-sheet width, so it can run only after the loop.
    checkColumnsInRange(c, lastColumn);

    ImportResult result;
    const int maximum = int(rows.size());
    const auto progress = [&](int v) {
        if (options.progress)
            options.progress(v, maximum);
    };
    progress(0);
    CouponIndex coupons;
    bool dated = false;
    for (int i = 0; i < int(rows.size()); ++i) {
        const RawRow& raw = rows[size_t(i)];
        const Cell& dateCell = raw.cells[F012];
        if (!cellEmpty(dateCell)) {
            const std::optional<QDateTime> d = cellDate(dateCell);
            // A date that is unreadable or not equal to `day` stops the whole import. Records
            // already read are discarded and the progress callback is told it is finished.
            if (!d || d->date() != day) {
                result.outcome = ImportResult::Outcome::DateStopped;
                result.stopMessage = dateMessage(dateCell.toText(), day);
                result.records.clear();
                progress(maximum);
                return result;
            }
            dated = true;
        } else {
            break; // the first empty payout date ends the rows
        }
        // The row index `i` is shared between the progress callback and the event-pump check.
        // Because `readRecord` may throw, a bad cell ends the whole read.
        result.records.push_back(readRecord(ctx, coupons, raw, c));
        progress(i + 1);
        // Events are processed on rows 0, 256, 512 and so on, which keeps the window responsive
        // without pumping on every row.
        if ((i & 255) == 0)
            ctx.messages.processEvents();
    }
    progress(maximum);
    // `dated` is true once any row passed the date check, so a sheet whose first data row has no
    // payout date gives NothingToRead.
    result.outcome = dated ? ImportResult::Outcome::Read : ImportResult::Outcome::NothingToRead;
    return result;
}

namespace {
// `count` new analytic ids, ascending, taken from the sequence by one statement per block of
// rows rather than one statement per id.
QVector<qint64> newAnalyticIds(RekContext& ctx, int count)
{
    constexpr int kBlock = 10000;
    QVector<qint64> ids;
    ids.reserve(count);
    // Ids are fetched in blocks of 10000. Example: 25000 records make three queries of 10000,
    // 10000 and 5000 ids.
    for (int from = 0; from < count; from += kBlock) {
        const int n = std::min(kBlock, count - from);
        db::Query q(ctx.session);
        // The recursive CTE produces `n` rows, so a single statement draws `n` values from
        // ID_REK2_ANAL_SEQ.
        q.setSql(QStringLiteral("WITH RECURSIVE N (I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < %1)\n"
                                "SELECT ID_REK2_ANAL_SEQ.NEXTVAL AS NewId FROM N")
                     .arg(n));
        q.execute();
        QVector<qint64> block;
        block.reserve(n);
        while (q.next())
            block << qRound64(q.value(0).toDouble());
        q.close();
        // Any shortfall against `n` throws, so every record is guaranteed an id before any insert.
        if (block.size() != n)
            throw Error(QStringLiteral("Zaporedje ni vrnilo vrednosti"));
        // Each block is sorted by itself, because the order of rows from the sequence query is not
        // relied on.
        std::sort(block.begin(), block.end());
        ids << block;
    }
    return ids;
}
} // namespace

void ImportService::store(RekContext& ctx, QVector<ImportRecord>& records, const QString& file, const QDate& day)
{
    // An empty batch opens no transaction and writes no audit entry.
    if (records.isEmpty())
        return;
    db::Transaction unit(ctx.session);
    const QVector<qint64> ids = newAnalyticIds(ctx, int(records.size()));
    // Ids are assigned before the rules run, because `valuesOf` copies `rec.id` into the values
    // being checked.
    for (qsizetype i = 0; i < records.size(); ++i) {
        ImportRecord& rec = records[i];
        rec.id = ids[i];
        rec.findings = checkRecord(valuesOf(rec), RuleMode::Import);
    }
    // The column list and the values passed to `add` are matched by position. A column added here
    // needs its value at the same place below.
    db::BulkInsert insert(ctx.session, QStringLiteral("REK2_ANAL"),
                          QString::fromLatin1("ID_REK2_ANAL,ID_REK2_ZBIR,DURS_ID_DOK,DVS,IDENT_ST,NAZIV,IME,PRIIMEK,REZ,DRZ,"
                                              "UGO_MED_POG,SIF_SFDOH,SIF_VRSTE_DOH,BRUTO,DAV_ODT_OBR,DAV_ODT_PLC,"
                                              "DAV_ODT_ODB_TUJ,STATUS,SFKPN,SFVP,DATUM_IZP_DIV,DATUM_PLC_DVK")
                              .split(u','));
    for (const ImportRecord& rec : records)
        insert.add({double(rec.id), 0.0, QVariant(), rec.dvs, rec.identSt, rec.naziv, rec.ime, rec.priimek, rec.rez,
                    rec.drz, rec.ugoMedPog, rec.sifSfdoh, rec.sifVrsteDoh, rec.bruto, rec.davOdtObr, rec.davOdtPlc,
                    rec.davOdtOdbTuj, QStringLiteral("O"), double(rec.sfkpn), rec.sfvp, dateValue(rec.datumIzpDiv),
                    dateValue(rec.datumPlcDvk)});
    // `flush` writes any rows still buffered, so that the audit entry and the commit that follow
    // come after every insert has been sent.
    insert.flush();
    int withFindings = 0;
    for (const ImportRecord& rec : records)
        if (!rec.findings.isEmpty())
            ++withFindings;
    db::AuditEntry entry;
    entry.action = QStringLiteral("UVOZ");
    entry.description = QStringLiteral("Uvoz iz XLS");
    entry.from = entry.to = day;
    entry.records = records.size();
    // The audit details name the file, sheet 1, the row count and how many rows had at least one
    // finding.
    entry.details = db::AuditTrail::detailsOf({{QStringLiteral("datoteka"), file},
                                               {QStringLiteral("list"), 1},
                                               {QStringLiteral("vrstice"), int(records.size())},
                                               {QStringLiteral("z_ugotovitvami"), withFindings}});
    db::AuditTrail::append(ctx.session, entry);
    // The commit is the last step. An exception thrown earlier in this method leaves it unreached.
    unit.commit();
}

void ImportService::appendLog(const QString& logFile, const QString& findings)
{
    // The log is rotated before it is opened for appending, so this entry goes into the current
    // file.
    SafeFile::rotateLog(logFile);
    SafeFile f(logFile, SafeFile::Mode::Append);
    if (!f.isOpen())
        throw Error(QStringLiteral("Datoteke %1 ni mogoče zapisati: %2").arg(logFile, f.errorString()));
    // The time stamp reads the same whatever the workstation's language: dd.MM.yyyy HH:mm:ss.
    const QDateTime now = Clock::currentDateTime();
    const QString entry = fmt::date(now.date()) + u' ' + fmt::time(now.time()) + QStringLiteral(" : \n") + findings + u'\n';
    // Both the write and the close are checked. A failure in either reports the file's error
    // string.
    if (!f.write(entry.toUtf8()) || !f.close())
        throw Error(QStringLiteral("Datoteke %1 ni mogoče zapisati: %2").arg(logFile, f.errorString()));
}

ImportResult ImportService::read(RekContext& ctx, const QString& path, const QDate& day, const ImportOptions& options)
{
    ctx.debugMessage(QStringLiteral("Import from XLS."));
    ImportResult result;
    // Every `Error` thrown while loading the mapping, opening the file or reading the sheet is
    // rethrown with `kNothingStored` appended on its own line.
    try {
        const ImportMapping mapping = ParametersService::loadMapping(ctx);
        std::unique_ptr<sheets::SheetReader> reader = sheets::openSheet(path);
        if (!reader->encoding().isEmpty())
            ctx.debugMessage(QStringLiteral("Kodiranje: ") + reader->encoding() + QStringLiteral(" (")
                             + reader->fileName() + u')');
        result = readSheet(ctx, *reader, mapping, day, options);
        result.encoding = reader->encoding();
        result.file = QFileInfo(path).absoluteFilePath();
    } catch (const Error& e) {
        throw Error(e.message() + u'\n' + QString::fromUtf16(kNothingStored));
    }
    return result;
}

void ImportService::storeRead(RekContext& ctx, ImportResult& result, const QDate& from, const QDate& to,
                              const ImportOptions& options)
{
    // Any outcome other than Read (stopped, nothing to read, cancelled, or already imported)
    // leaves the result untouched.
    if (result.outcome != ImportResult::Outcome::Read)
        return;
    {
        // Storing the rows and rebuilding the day's summaries are one action under the filing
        // lock (taken after the clerk has answered, never while a question waits).
        const db::FilingLock lock(ctx.session, QStringLiteral("Import iz XLS"));
        try {
            store(ctx, result.records, result.file, from);
        } catch (const Error& e) {
            // Only errors from `store` get the nothing-stored suffix. Later steps run after the
            // rows have already been stored.
            throw Error(e.message() + u'\n' + QString::fromUtf16(kNothingStored));
        }
        // The outcome is set before the log and the rebuild, so the result reports Imported even
        // if a later step fails.
        result.outcome = ImportResult::Outcome::Imported;
        writeFindings(result, options);
        result.summaryIds = rebuildSummaries(ctx, from, to);
    }
}

void ImportService::writeFindings(ImportResult& result, const ImportOptions& options)
{
    QVector<Finding> all;
    for (const ImportRecord& rec : result.records)
        all += rec.findings;
    result.findings = findingsText(all);
    // With no findings, no log file is written and `logFile` stays empty.
    if (result.findings.isEmpty())
        return;
    // An empty `programFolder` falls back to the startup default folder.
    const QString folder = options.programFolder.isEmpty() ? Startup::defaultProgramFolder() : options.programFolder;
    result.logFile = QDir(folder).filePath(QStringLiteral("ImportLog.txt"));
    try {
        appendLog(result.logFile, result.findings);
    } catch (const Error& e) {
        // The rows are stored; the user still learns that the log is missing.
        result.logProblem = e.message();
        result.logFile.clear();
    }
}

ImportResult ImportService::importFile(RekContext& ctx, const QString& path, const QDate& from, const QDate& to,
                                       const ImportOptions& options)
{
    // The read uses `from` as the payout day, while the rebuild covers `from` through `to`.
    ImportResult result = read(ctx, path, from, options);
    storeRead(ctx, result, from, to, options);
    return result;
}

} // namespace rek2::edit
