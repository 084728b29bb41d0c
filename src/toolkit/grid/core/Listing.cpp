/*
 * Builds sorted and grouped listings of a dataset by copying its visible fields into a local table
 * and running generated SQL over it. load() lays out the local fields, with an N counter first and
 * then the visible fields, and opens the table. fillLists() or chooseGroupSplit() then fill the
 * group, sum and remaining lists, moving fields so that groups come first and sums follow.
 * sortedListing() and groupedListing() copy the records once, until load() or hide() clear the
 * copied flag. They then run a statement whose total lines carry sentinel values in the group
 * columns, and ListingResult shows those sentinels as the marker text.
 */
#include "toolkit/grid/core/Listing.h"

#include "base/Error.h"
#include "base/Formats.h"
#include "db/Dataset.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>

namespace rek2::toolkit {

namespace {
// Name of the counter column. Each copied row stores 1 in it, so SUM(N) counts records, and
// columnMoved keeps it at index 0.
const QString kN = QStringLiteral("N");
// Must equal the literal that sentinelItem casts for float fields, or groupDisplayText stops
// recognising total lines; kIntegerSentinel must likewise match the -32000 literal.
constexpr double kFloatSentinel = 68719476736.0;
constexpr qint64 kIntegerSentinel = -32000;

// Prefers the database's own message and falls back to the generic text when the database gives
// none.
QString errorText(const QSqlError& e)
{
    const QString t = e.databaseText().trimmed();
    return t.isEmpty() ? e.text().trimmed() : t;
}

// Only these types can head a group; floats, booleans and other types are aggregated or left out
// instead.
bool isGroupType(FieldType t)
{
    return t == FieldType::String || isIntegerType(t) || t == FieldType::Date || t == FieldType::DateTime;
}

QString quotedTable(const QString& table)
{
    return u'"' + table + u'"';
}

// Restores the source's and the local table's state after a copy, also on error.
class ControlsOff {
public:
    // disableControls runs in the constructor and enableControls in the destructor, so an
    // exception leaving copyToLocal still re-enables the source.
    explicit ControlsOff(db::Dataset& ds) : m_ds(ds) { m_ds.disableControls(); }
    ~ControlsOff() { m_ds.enableControls(); }
    ControlsOff(const ControlsOff&) = delete;
    ControlsOff& operator=(const ControlsOff&) = delete;

private:
    db::Dataset& m_ds;
};
} // namespace

// Gives the SQL aggregate keyword; None gives an empty string.
QString aggregateName(AggregateOp op)
{
    switch (op) {
    case AggregateOp::Sum:
        return QStringLiteral("SUM");
    case AggregateOp::Avg:
        return QStringLiteral("AVG");
    case AggregateOp::Min:
        return QStringLiteral("MIN");
    case AggregateOp::Max:
        return QStringLiteral("MAX");
    case AggregateOp::None:
        break;
    }
    return {};
}

// Cycles Sum, Avg, Min, Max and back to Sum; None also enters the cycle at Sum.
AggregateOp nextAggregate(AggregateOp op)
{
    switch (op) {
    case AggregateOp::Sum:
        return AggregateOp::Avg;
    case AggregateOp::Avg:
        return AggregateOp::Min;
    case AggregateOp::Min:
        return AggregateOp::Max;
    case AggregateOp::Max:
    case AggregateOp::None:
        break;
    }
    return AggregateOp::Sum;
}

// Text shown in place of sentinel group values on total lines: 33 copies of a single character.
QString defaultMarkerText()
{
    return QString(33, QChar(0x00D7));
}

// Gives the SELECT item that fills a group column on a total line with a fixed value that
// groupDisplayText recognises. Strings get size copies of QChar(255), and a size of 0 or less
// gives an empty quoted string. Integers, floats, dates and date-times get literals. Boolean and
// Other give an empty string.
QString sentinelItem(const LocalField& f)
{
    switch (f.type) {
    case FieldType::String:
    case FieldType::Memo:
        return u'\'' + QString(qMax(0, f.size), QChar(255)) + QStringLiteral("' AS ") + f.name;
    case FieldType::SmallInt:
    case FieldType::Integer:
        return QStringLiteral("CAST(-32000 AS INTEGER) AS ") + f.name;
    case FieldType::Float:
    case FieldType::Currency:
        return QStringLiteral("CAST(68719476736+0 AS NUMERIC) AS ") + f.name;
    case FieldType::Date:
        return QStringLiteral("'03/10/2999' AS ") + f.name;
    case FieldType::DateTime:
        return QStringLiteral("'03/10/2999 10:10:10' AS ") + f.name;
    case FieldType::Boolean:
    case FieldType::Other:
        break;
    }
    return {};
}

QString valueDisplayText(const LocalField& f, const QVariant& stored)
{
    if (!stored.isValid() || stored.isNull())
        return {};
    if (f.type == FieldType::Date || f.type == FieldType::DateTime) {
        const QVariant v = LocalDatabase::fromStorage(f.type, stored);
        if (v.typeId() == QMetaType::QDateTime)
            return f.type == FieldType::Date ? fmt::date(v.toDateTime()) : fmt::dateTime(v.toDateTime());
        return v.toString();
    }
    const bool number = stored.typeId() == QMetaType::Double || stored.typeId() == QMetaType::LongLong
        || stored.typeId() == QMetaType::Int;
    if (number && (isNumericType(f.type) || f.name == kN)) {
        const double x = stored.toDouble();
        if (!f.displayFormat.isEmpty())
            return fmt::number(x, f.displayFormat);
        if (x == std::floor(x) && std::fabs(x) < 1e15)
            return QString::number(qint64(x));
        return QString::number(x, 'g', 15).replace(u'.', u',');
    }
    return stored.toString();
}

// Shows the marker for the sentinel of the field's type. A string counts as a sentinel when its
// first character is QChar(255), whatever its length. Every other value goes to valueDisplayText.
QString groupDisplayText(const LocalField& f, const QVariant& stored, const QString& marker)
{
    if (!stored.isValid() || stored.isNull())
        return {};
    switch (f.type) {
    case FieldType::Date: {
        const QVariant v = LocalDatabase::fromStorage(f.type, stored);
        if (v.typeId() == QMetaType::QDateTime && v.toDateTime() == QDateTime(QDate(2999, 3, 10), QTime(0, 0)))
            return marker;
        break;
    }
    case FieldType::DateTime: {
        const QVariant v = LocalDatabase::fromStorage(f.type, stored);
        if (v.typeId() == QMetaType::QDateTime
            && v.toDateTime() == QDateTime(QDate(2999, 3, 10), QTime(10, 10, 10)))
            return marker;
        break;
    }
    case FieldType::String:
    case FieldType::Memo: {
        const QString s = stored.toString();
        if (!s.isEmpty() && s.at(0) == QChar(255))
            return marker;
        break;
    }
    case FieldType::Float:
    case FieldType::Currency:
        if (stored.toDouble() == kFloatSentinel)
            return marker;
        break;
    case FieldType::SmallInt:
    case FieldType::Integer:
        if (stored.toDouble() == double(kIntegerSentinel))
            return marker;
        break;
    default:
        break;
    }
    return valueDisplayText(f, stored);
}

// Matches the field name case-insensitively; returns -1 when no column matches.
int ListingResult::columnIndex(const QString& name) const
{
    for (int c = 0; c < columns.size(); ++c)
        if (columns[c].field.name.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

// An out-of-range cell gives an empty string. Group columns turn sentinels into the result's
// marker text.
QString ListingResult::displayText(int row, int column) const
{
    if (row < 0 || row >= rows.size() || column < 0 || column >= columns.size())
        return {};
    const ListingColumn& c = columns[column];
    const QVariant& v = rows[row].value(column);
    return c.group ? groupDisplayText(c.field, v, markerText) : valueDisplayText(c.field, v);
}

Listing::Listing()
    : m_marker(defaultMarkerText())
{
}

Listing::~Listing() = default;

// Besides emptying the lists, brings the operation names back into the sum entry texts.
void Listing::clearLists()
{
    m_group.clear();
    m_sum.clear();
    m_remaining.clear();
    m_showSumOp = true;
}

// Clears m_copied so that the next listing copies afresh. Rebuilds the layout with N first and
// then each visible field in dataset order. m_sourceColumns keeps the dataset index of each field,
// so copyToLocal can read values after m_fields has been reordered.
void Listing::load(db::Dataset& source, const QStringList& displayTextFields)
{
    m_copied = false;
    m_source = &source;
    m_db.closeTable();
    clearLists();
    m_sourceColumns.clear();
    m_fields.clear();

    LocalField n;
    n.name = kN;
    n.label = kN;
    n.displayWidth = 1;
    n.type = FieldType::Integer;
    m_fields << n;

    const auto& defs = source.fields();
    const int rows = source.recordCount();
    for (int f = 0; f < defs.size(); ++f) {
        const db::FieldDef& d = defs[f];
        if (!d.visible)
            continue;
        // A field named LOT is never copied as display text, even when displayTextFields names it.
        const bool lot = d.name.compare(QStringLiteral("LOT"), Qt::CaseInsensitive) == 0;
        const bool asText = !lot && displayTextFields.contains(d.name, Qt::CaseInsensitive);
        LocalField lf;
        lf.name = d.name.toUpper();
        lf.label = d.label.isEmpty() ? d.name : d.label;
        lf.displayWidth = d.displayWidth;
        // Display-text fields become strings. The others take the type fieldTypeOf derives, which
        // may scan every record.
        lf.type = asText ? FieldType::String : fieldTypeOf(source, f);
        if (isNumericType(lf.type))
            lf.displayFormat = d.displayFormat;
        if (isStringType(lf.type)) {
            // A string's size is what the total lines fill with sentinels: the displayed
            // width for texts from a handler, the declared size otherwise, and the longest
            // value where neither is known.
            lf.size = asText ? d.displayWidth : d.size;
            if (lf.size <= 0) {
                for (int r = 0; r < rows; ++r)
                    lf.size = qMax(lf.size, int((asText ? source.displayText(r, f) : source.valueAt(r, f).toString()).size()));
            }
            // At least 1, so a column with no records and no declared size still gets size 1.
            lf.size = qMax(1, lf.size);
        }
        m_fields << lf;
        m_sourceColumns << SourceColumn{f, lf.name, lf.type, asText};
    }
    m_db.openTable(m_fields);
}

int Listing::fieldPosition(const QString& name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const LocalField* Listing::field(const QString& name) const
{
    const int i = fieldPosition(name);
    return i < 0 ? nullptr : &m_fields[i];
}

// Ignores unknown names and clamps the target position: with 5 fields, position 9 moves the field
// to index 4.
void Listing::moveField(const QString& name, int position)
{
    const int from = fieldPosition(name);
    if (from < 0)
        return;
    const int to = qBound(0, position, int(m_fields.size()) - 1);
    if (from != to)
        m_fields.move(from, to);
}

// Moves each new group just after the earlier ones, leaving index 0 to N, so the nth group lands
// at index n.
void Listing::addGroup(const QString& name)
{
    m_group << GroupEntry{name, true};
    moveField(name, int(m_group.size()) - 1 + 1);
}

// Places sums after the groups and the remaining fields: with 2 groups and no remaining fields,
// the first sum goes to index 3. N is listed but never moved.
void Listing::addSum(const QString& name, AggregateOp op)
{
    m_sum << SumEntry{name, op};
    if (name != kN)
        moveField(name, int(m_group.size() + m_remaining.size() + m_sum.size() - 1 + 1));
}

// Floats default to Sum, or to Avg when their label contains one of the listed words, ignoring
// case. Dates get Max only when datesToo is set; everything else gets None.
AggregateOp defaultAggregate(const LocalField& f, bool datesToo)
{
    if (isFloatType(f.type)) {
        static const QStringList rateWords = {QStringLiteral("Tecaj"), QStringLiteral("Tečaj"), QStringLiteral("Cena"),
                                              QStringLiteral("Temperatura"), QStringLiteral("Index")};
        for (const QString& w : rateWords)
            if (f.label.contains(w, Qt::CaseInsensitive))
                return AggregateOp::Avg;
        return AggregateOp::Sum;
    }
    if (datesToo && (f.type == FieldType::Date || f.type == FieldType::DateTime))
        return AggregateOp::Max;
    return AggregateOp::None;
}

void Listing::fillLists()
{
    // Field positions change as entries are added, but only towards places already
    // visited: walking a snapshot of the order is walking the fields one by one.
    QVector<LocalField> order = m_fields;
    bool groupRun = true;
    // Only the unbroken run of group-type fields right after index 0 becomes groups. After the
    // first other field, later strings, integers and dates are neither grouped nor summed. The N
    // count is added last.
    for (int i = 1; i < order.size(); ++i) {
        const LocalField& f = order[i];
        if (isGroupType(f.type)) {
            if (groupRun)
                addGroup(f.name);
            continue;
        }
        groupRun = false;
        const AggregateOp op = defaultAggregate(f, false);
        if (op != AggregateOp::None)
            addSum(f.name, op);
    }
    addSum(kN, AggregateOp::Sum);
}

// Starts the lists over from a snapshot. Fields at indexes 1 to column become groups, with N
// skipped wherever it sits. Later fields become sums when defaultAggregate, dates included, gives
// an operation, and remaining fields otherwise. With order N,A,B,C and column 2, A and B are
// grouped.
void Listing::chooseGroupSplit(int column)
{
    clearLists();
    QVector<LocalField> order = m_fields;
    for (int i = 1; i < order.size(); ++i) {
        const LocalField& f = order[i];
        if (f.name == kN)
            continue;
        if (i <= column) {
            addGroup(f.name);
            continue;
        }
        const AggregateOp op = defaultAggregate(f, true);
        if (op != AggregateOp::None)
            addSum(f.name, op);
        else
            m_remaining << f.name;
    }
    addSum(kN, AggregateOp::Sum);
}

// Ignores moves that are out of range or go nowhere, and always leaves N at index 0.
void Listing::columnMoved(int from, int to)
{
    const int last = int(m_fields.size()) - 1;
    if (from < 0 || from > last || to < 0 || to > last || from == to)
        return;
    const bool nDragged = m_fields[from].name == kN;
    m_fields.move(from, to);
    if (nDragged)
        moveField(kN, 0); // "N" goes back to the first place
    else if (to == 0)
        m_fields.move(0, 1); // dropped on the first place: second, after "N"
}

// Toggles whether this group gets its own subtotal lines in groupedStatement; an out-of-range
// index is ignored.
void Listing::clickGroupEntry(int index)
{
    if (index >= 0 && index < m_group.size())
        m_group[index].subtotal = !m_group[index].subtotal;
}

void Listing::clickSumEntry(int index)
{
    if (index >= 0 && index < m_sum.size())
        m_sum[index].op = nextAggregate(m_sum[index].op);
}

// Prefixes entries without subtotals with "××". Uses the field's label when the field is known,
// and the stored name otherwise.
QString Listing::groupEntryText(int index) const
{
    const GroupEntry& e = m_group.at(index);
    const LocalField* f = field(e.field);
    const QString label = f ? f->label : e.field;
    return e.subtotal ? label : QStringLiteral("××") + label;
}

QString Listing::sumEntryText(int index) const
{
    const SumEntry& e = m_sum.at(index);
    const LocalField* f = field(e.field);
    const QString label = f ? f->label : e.field;
    return m_showSumOp ? aggregateName(e.op) + u' ' + label : label;
}

QStringList Listing::groupListTexts() const
{
    QStringList out;
    for (int i = 0; i < m_group.size(); ++i)
        out << groupEntryText(i);
    return out;
}

QStringList Listing::sumListTexts() const
{
    QStringList out;
    for (int i = 0; i < m_sum.size(); ++i)
        out << sumEntryText(i);
    return out;
}

// Copies every record at most once, and returns true at once until load or hide clear m_copied. An
// inactive source copies no rows but still counts as copied. Each row gets 1 in N and, for each
// source column, either the displayed text or the value converted by toStorage.
bool Listing::copyToLocal(const ProgressFn& progress)
{
    if (m_copied)
        return true;
    if (!m_source)
        throw Error(QStringLiteral("Ni podatkov za izpis"));
    db::Dataset& src = *m_source;
    ControlsOff off(src);
    QSqlDatabase db = m_db.database();
    const int total = src.active() ? src.recordCount() : 0;

    QStringList cols{u'"' + kN + u'"'};
    QStringList marks{QStringLiteral("?")};
    for (const SourceColumn& c : m_sourceColumns) {
        cols << u'"' + c.name + u'"';
        marks << QStringLiteral("?");
    }
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(quotedTable(m_db.tableName()), cols.join(u','), marks.join(u','));

    // A cancelled or failed copy leaves the table empty, so that the next listing starts
    // again from a clean copy.
    bool done = false;
    db.transaction();
    try {
        m_db.emptyTable();
        QSqlQuery q(db);
        if (!q.prepare(sql))
            throw Error(errorText(q.lastError()));
        // progress can cancel before the first row as well as after any row.
        bool cancelled = progress && !progress(0, total);
        for (int r = 0; r < total && !cancelled; ++r) {
            q.bindValue(0, qint64(1));
            for (int i = 0; i < m_sourceColumns.size(); ++i) {
                const SourceColumn& c = m_sourceColumns[i];
                q.bindValue(i + 1, c.asText ? QVariant(src.displayText(r, c.sourceIndex))
                                            : LocalDatabase::toStorage(c.type, src.valueAt(r, c.sourceIndex)));
            }
            if (!q.exec())
                throw Error(errorText(q.lastError()));
            if (progress && !progress(r + 1, total))
                cancelled = true;
        }
        done = !cancelled;
    } catch (...) {
        db.rollback();
        m_db.emptyTable();
        throw;
    }
    // A cancelled copy rolls back the same way and returns false, so the next listing copies
    // again.
    if (!done) {
        db.rollback();
        m_db.emptyTable();
        return false;
    }
    if (!db.commit())
        throw Error(errorText(db.lastError()));
    m_copied = true;
    return true;
}

// Selects each row's group and sum fields, then UNION ALL adds one total line with sentinels in
// the group columns and aggregates over the whole table. Rows are ordered by the group fields when
// there are any. With group REGION and sum N, the result is "SELECT REGION,N FROM t UNION ALL
// SELECT <sentinel> AS REGION,SUM(N) AS N FROM t ORDER BY REGION". Remaining fields are not
// selected.
QStringList Listing::sortedStatement() const
{
    const QString table = quotedTable(m_db.tableName());
    QStringList groupNames, sentinels;
    for (const GroupEntry& g : m_group) {
        groupNames << g.field;
        const LocalField* f = field(g.field);
        sentinels << (f ? sentinelItem(*f) : QString());
    }
    QString line1 = QStringLiteral("SELECT ") + groupNames.join(u',');
    QString line3 = QStringLiteral("SELECT ") + sentinels.join(u',');
    for (int i = 0; i < m_sum.size(); ++i) {
        const SumEntry& s = m_sum[i];
        // Drops the comma only before the first sum, and only when no group field precedes it.
        const QString sep = (i == 0 && m_group.isEmpty()) ? QString() : QStringLiteral(",");
        line1 += sep + s.field;
        line3 += sep + aggregateName(s.op) + u'(' + s.field + QStringLiteral(") AS ") + s.field;
    }
    line1 += QStringLiteral(" FROM ") + table;
    line3 += QStringLiteral(" FROM ") + table;
    QStringList out{line1, QStringLiteral("UNION ALL"), line3};
    if (!m_group.isEmpty())
        out << QStringLiteral("ORDER BY ") + groupNames.join(u',');
    return out;
}

// Builds one SELECT for the grand total (i = -1) and one for each subtotalled level, joined with
// UNION, which also drops duplicate rows. Each level groups by every group field up to the next
// subtotalled one and fills the rest with sentinels. With groups A (subtotal), B (none) and C
// (subtotal), i=-1 has three sentinels, i=0 groups by A,B with a C sentinel, i=1 is skipped, and
// i=2 groups by A,B,C.
QStringList Listing::groupedStatement() const
{
    const QString table = quotedTable(m_db.tableName());
    const int n = int(m_group.size());
    QStringList aggregates;
    for (const SumEntry& s : m_sum)
        aggregates << aggregateName(s.op) + u'(' + s.field + QStringLiteral(") AS ") + s.field;

    QStringList out;
    bool first = true;
    for (int i = -1; i < n; ++i) {
        if (i >= 0 && !m_group[i].subtotal)
            continue;
        int j = i + 1;
        while (j < n && !m_group[j].subtotal)
            ++j;
        QStringList groupCols, sentinelCols;
        for (int k = 0; k < j; ++k)
            groupCols << m_group[k].field;
        for (int k = j; k < n; ++k) {
            const LocalField* f = field(m_group[k].field);
            sentinelCols << (f ? sentinelItem(*f) : QString());
        }
        const QString groupPart = groupCols.join(u',');
        const QString sentinelPart = sentinelCols.join(u',');
        QString list = groupPart;
        if (!groupPart.isEmpty() && !sentinelPart.isEmpty())
            list += u',';
        list += sentinelPart;
        // Adds the comma before the aggregates only when group or sentinel columns come first.
        if (!list.isEmpty())
            list += u',';
        list += aggregates.join(u',');

        if (!first)
            out << QStringLiteral("UNION");
        first = false;
        out << QStringLiteral("SELECT ") + list;
        out << QStringLiteral("FROM ") + table;
        if (!groupPart.isEmpty())
            out << QStringLiteral("GROUP BY ") + groupPart;
    }
    if (n > 0) {
        QStringList names;
        for (const GroupEntry& g : m_group)
            names << g.field;
        out << QStringLiteral("ORDER BY ") + names.join(u',');
    }
    return out;
}

// Maps result columns by position: the first m_group.size() are group columns, and the next
// m_sum.size() are sums labelled with their entry text. A column copies the local field of the
// same name when one exists. All rows are read into memory.
ListingResult Listing::run(const QStringList& statement) const
{
    ListingResult res;
    res.statement = statement;
    res.markerText = m_marker;
    QSqlQuery q(m_db.database());
    q.setForwardOnly(true);
    if (!q.exec(statement.join(u'\n')))
        throw Error(errorText(q.lastError()));

    const QSqlRecord rec = q.record();
    for (int c = 0; c < rec.count(); ++c) {
        ListingColumn col;
        const QString name = rec.fieldName(c).toUpper();
        const LocalField* src = field(name);
        if (src)
            col.field = *src;
        col.field.name = name;
        if (c < m_group.size()) {
            col.group = true;
        } else if (c - m_group.size() < m_sum.size()) {
            col.field.label = sumEntryText(int(c - m_group.size()));
            if (name == kN)
                col.field.displayWidth = 6;
        }
        res.columns << col;
    }
    while (q.next()) {
        QVector<QVariant> row(rec.count());
        for (int c = 0; c < rec.count(); ++c)
            row[c] = q.value(c);
        res.rows << row;
    }
    return res;
}

// Returns nullopt only when the copy is cancelled; errors propagate as exceptions.
std::optional<ListingResult> Listing::sortedListing(const ProgressFn& progress)
{
    if (!copyToLocal(progress))
        return std::nullopt;
    return run(sortedStatement());
}

std::optional<ListingResult> Listing::groupedListing(const ProgressFn& progress)
{
    if (!copyToLocal(progress))
        return std::nullopt;
    return run(groupedStatement());
}

// Closes the local table and makes the next listing copy again; the lists and the field order stay
// as they are.
void Listing::hide()
{
    m_copied = false;
    m_db.closeTable();
}

} // namespace rek2::toolkit
