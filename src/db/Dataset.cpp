/*
 * Holds a query's result in memory as a record set with a current row, and can write hand-made
 * changes back to one table. fetch() fills `m_rows`, the physical rows; applyFilter() lists the
 * visible ones in `m_view`, and `m_current` is an index into `m_view`. Navigation, value() and
 * displayText() read through that view. edit()/insert() copy a row into `m_buffer`, and setValue()
 * changes the buffer. post() writes it under the filing lock in one transaction, together with the
 * audit trail entry, then takes it back into the rows. Signals let a model follow every change.
 * disableControls()/enableControls() nest, and while disabled, resets are collected and sent once
 * at the end.
 */
#include "db/Dataset.h"
#include "db/FilingLock.h"

#include "base/Error.h"
#include "base/Formats.h"
#include "db/Query.h"
#include "db/Session.h"
#include "db/AuditTrail.h"
#include "db/Transaction.h"

#include <QSqlError>
#include <cmath>
#include <QSqlQuery>
#include <QSqlRecord>

namespace rek2::db {

namespace {
bool isNullValue(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

FieldKind kindOf(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return FieldKind::Date;
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return FieldKind::Number;
    case QMetaType::QString:
        return FieldKind::Text;
    default:
        return FieldKind::Other;
    }
}

QString sqlError(const QSqlQuery& q)
{
    QString t = q.lastError().databaseText().trimmed();
    return t.isEmpty() ? q.lastError().text().trimmed() : t;
}
} // namespace

Dataset::Dataset(Session& session, const QString& name, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
    setObjectName(name);
}

Dataset::~Dataset() = default;

void Dataset::setSql(const QString& text)
{
    // Replaces the whole text; addSqlLine() appends to the same list of lines.
    m_sqlLines = text.split(u'\n');
}

void Dataset::clearSql()
{
    m_sqlLines.clear();
}

void Dataset::addSqlLine(const QString& line)
{
    m_sqlLines << line;
}

void Dataset::setVariable(const QString& name, const QVariant& value)
{
    // Names are stored upper-case without a leading colon, so ":Date", "date" and "DATE" set the
    // same variable.
    QString key = name.toUpper();
    if (key.startsWith(u':'))
        key.remove(0, 1);
    m_vars.insert(key, value);
}

void Dataset::declareField(const FieldDef& def)
{
    FieldDef d = def;
    // Stored upper-case, the form that fieldIndex() finds without converting.
    d.name = d.name.toUpper();
    m_declared << d;
}

void Dataset::declareCalculatedField(const FieldDef& def)
{
    FieldDef d = def;
    d.name = d.name.toUpper();
    d.calculated = true;
    m_declared << d;
}

void Dataset::setFieldLabel(int fieldIndex, const QString& label)
{
    if (fieldIndex < 0 || fieldIndex >= m_fields.size())
        return;
    m_fields[fieldIndex].label = label;
    // The declared copy is changed as well, because the next fetch() rebuilds `m_fields` from
    // `m_declared` and would otherwise lose the label.
    for (FieldDef& d : m_declared)
        if (d.name == m_fields[fieldIndex].name)
            d.label = label;
}

void Dataset::setFieldDisplayWidth(int fieldIndex, int chars)
{
    if (fieldIndex < 0 || fieldIndex >= m_fields.size())
        return;
    m_fields[fieldIndex].displayWidth = chars;
    for (FieldDef& d : m_declared)
        if (d.name == m_fields[fieldIndex].name)
            d.displayWidth = chars;
}

void Dataset::emitReset()
{
    // While controls are disabled, the reset is only noted; enableControls() sends it when the
    // last disable is undone.
    if (m_disabled > 0) {
        m_pendingReset = true;
        return;
    }
    emit modelReset();
}

void Dataset::open()
{
    if (active())
        return;
    // The about-to-reset signal is sent only when enabled. A deferred reset is later sent as a
    // pair by enableControls().
    if (m_disabled == 0)
        emit modelAboutToReset();
    try {
        fetch();
    } catch (...) {
        m_rows.clear();
        m_view.clear();
        m_state = State::Inactive;
        m_current = -1;
        emitReset();
        throw;
    }
    m_state = State::Browse;
    applyFilter();
    emitReset();
    first();
}

void Dataset::fetch()
{
    Query q(m_session);
    q.setSql(sql());
    for (auto it = m_vars.begin(); it != m_vars.end(); ++it)
        q.setVariable(it.key(), it.value());
    q.execute();

    // Fields: declared ones in order, then undeclared result columns, hidden.
    m_fields.clear();
    m_index.clear();
    m_columnOfField.clear();
    QHash<QString, int> resultCols;
    for (int c = 0; c < q.columnCount(); ++c) {
        const QString n = q.columnName(c);
        // When the result has duplicate column names, the first column with that name is the one
        // used.
        if (!resultCols.contains(n))
            resultCols.insert(n, c);
    }
    for (const FieldDef& d : m_declared) {
        m_index.insert(d.name, m_fields.size());
        m_fields << d;
        // A declared field with no result column, and every calculated field, gets column -1. Its
        // value starts as an invalid QVariant until something sets it.
        m_columnOfField << (d.calculated ? -1 : resultCols.value(d.name, -1));
    }
    for (int c = 0; c < q.columnCount(); ++c) {
        const QString n = q.columnName(c);
        if (m_index.contains(n))
            continue;
        FieldDef d;
        d.name = n;
        // Extra result columns are shown only when no field was declared, and ROWID is never
        // shown. For example, with two declared fields, every other column is present but hidden.
        d.visible = m_declared.isEmpty() && n != QLatin1String("ROWID");
        m_index.insert(n, m_fields.size());
        m_fields << d;
        m_columnOfField << c;
    }

    // The window may repaint while the rows are read (a long read lets it): until they are
    // all in, the dataset shows none.
    m_view.clear();
    m_rows.clear();
    const int nf = m_fields.size();
    QVector<bool> kindKnown(nf);
    for (int f = 0; f < nf; ++f)
        kindKnown[f] = m_fields[f].kind != FieldKind::Other || m_columnOfField[f] < 0;
    // A text equal to the one above it in its column shares that one's characters: a day's
    // list repeats its security, coupon, country and income type on every row.
    QVector<QVariant> above(nf);
    while (q.next()) {
        Row r;
        // Keys come from a counter that keeps counting across fetches, so a key is not given to
        // two rows.
        r.key = m_nextKey++;
        r.values.resize(nf);
        for (int f = 0; f < nf; ++f) {
            const int c = m_columnOfField[f];
            if (c < 0)
                continue;
            QVariant v = q.value(c);
            if (!kindKnown[f] && !isNullValue(v)) {
                m_fields[f].kind = kindOf(v);
                kindKnown[f] = true;
            }
            if (v.typeId() == QMetaType::QString) {
                QVariant& prev = above[f];
                if (prev.typeId() == QMetaType::QString
                    && *static_cast<const QString*>(prev.constData()) == *static_cast<const QString*>(v.constData()))
                    v = prev;
                else
                    prev = v;
            }
            r.values[f] = std::move(v);
        }
        m_rows.push_back(std::move(r));
    }
    q.close();
    // Calculated fields may run queries of their own: only after the result is read, as
    // a second query on the same connection ends the first one's result on PostgreSQL.
    if (m_calc)
        for (int i = 0; i < m_rows.size(); ++i)
            runCalc(i);
}

void Dataset::runCalc(int physicalRow)
{
    const int saved = m_calcRow;
    // `m_calcRow` makes value() and setValue() work on this physical row, whatever the current row
    // is. The old value is put back, on a throw too, so calls can nest.
    m_calcRow = physicalRow;
    try {
        m_calc(*this);
    } catch (...) {
        m_calcRow = saved;
        throw;
    }
    m_calcRow = saved;
}

void Dataset::applyFilter()
{
    m_view.clear();
    m_view.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i) {
        // Rows deleted with deleteRow() stay in `m_rows` with key -1 and are never shown again.
        if (m_rows[i].key < 0)
            continue;
        if (!m_filter || m_filter(*this, m_rows[i].values))
            m_view << i;
    }
}

void Dataset::close()
{
    if (!active())
        return;
    if (m_disabled == 0)
        emit modelAboutToReset();
    m_rows.clear();
    m_view.clear();
    m_state = State::Inactive;
    m_current = -1;
    m_eof = m_bof = true;
    m_buffer.clear();
    emitReset();
}

void Dataset::refresh()
{
    if (!active())
        return;
    // The position is noted before fetch() replaces the rows and their keys.
    const Bookmark b = bookmark();
    const int oldRec = m_current;
    if (m_disabled == 0)
        emit modelAboutToReset();
    fetch();
    m_state = State::Browse;
    applyFilter();
    emitReset();
    if (!gotoBookmark(b)) {
        if (m_view.isEmpty())
            setCurrent(-1);
        else
            setCurrent(qBound(0, oldRec, m_view.size() - 1));
    }
    emit afterRefresh();
}

void Dataset::setCurrent(int row)
{
    m_current = row;
    // Both end flags are true only for an empty view. first() and last() then set the flag for the
    // end they moved to.
    m_eof = m_view.isEmpty();
    m_bof = m_view.isEmpty();
    if (m_disabled == 0)
        emit currentChanged(row);
}

void Dataset::first()
{
    setCurrent(m_view.isEmpty() ? -1 : 0);
    m_bof = true;
}

void Dataset::last()
{
    setCurrent(m_view.isEmpty() ? -1 : m_view.size() - 1);
    m_eof = true;
}

void Dataset::next()
{
    if (m_view.isEmpty()) {
        m_eof = true;
        return;
    }
    // On the last row, next() only sets eof; the current row stays where it is. Loops therefore
    // test eof after each call.
    if (m_current + 1 >= m_view.size()) {
        m_eof = true;
        return;
    }
    setCurrent(m_current + 1);
}

void Dataset::prior()
{
    // prior() works the same way at the start: at row 0 or with no row, it only sets bof.
    if (m_current <= 0) {
        m_bof = true;
        return;
    }
    setCurrent(m_current - 1);
}

void Dataset::setRecNo(int row)
{
    if (row < 0 || row >= m_view.size())
        return;
    setCurrent(row);
}

bool Dataset::locate(const QString& field, const QVariant& value, bool caseInsensitive)
{
    const int f = fieldIndex(field);
    if (f < 0)
        throw Error(QStringLiteral("Polje '%1' ne obstaja").arg(field));
    for (int i = 0; i < m_view.size(); ++i) {
        const QVariant& v = m_rows[m_view[i]].values[f];
        bool eq;
        // Two nulls are equal; a null and a non-null are not.
        if (isNullValue(v) || isNullValue(value))
            eq = isNullValue(v) && isNullValue(value);
        else if (m_fields[f].kind == FieldKind::Number && value.canConvert<double>())
            eq = v.toDouble() == value.toDouble();
        else
            eq = v.toString().compare(value.toString(), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
        if (eq) {
            setCurrent(i);
            return true;
        }
    }
    return false;
}

Dataset::Bookmark Dataset::bookmark() const
{
    // 0 means "no row"; gotoBookmark() refuses it.
    if (m_current < 0 || m_current >= m_view.size())
        return 0;
    return m_rows[m_view[m_current]].key;
}

bool Dataset::gotoBookmark(Bookmark b)
{
    if (b == 0)
        return false;
    for (int i = 0; i < m_view.size(); ++i) {
        if (m_rows[m_view[i]].key == b) {
            setCurrent(i);
            return true;
        }
    }
    return false;
}

void Dataset::setFilter(FilterFn f)
{
    m_filter = std::move(f);
    if (!active())
        return;
    if (m_disabled == 0)
        emit modelAboutToReset();
    applyFilter();
    emitReset();
    first();
}

int Dataset::fieldIndex(const QString& name) const
{
    // Names are kept in upper case and mostly asked for so: found as given, no copy is made.
    const auto it = m_index.constFind(name);
    if (it != m_index.cend())
        return *it;
    // If the name is not found as given, it is looked up again in upper case, so "amount" finds
    // AMOUNT.
    return m_index.value(name.toUpper(), -1);
}

void Dataset::requireCurrent() const
{
    // Only checks that the dataset is open; callers check `m_current` themselves.
    if (!active())
        throw Error(QStringLiteral("Dataset %1 ni odprt").arg(objectName()));
}

QVariant Dataset::value(const QString& field) const
{
    const int f = fieldIndex(field);
    if (f < 0)
        throw Error(QStringLiteral("%1: polje '%2' ne obstaja").arg(objectName(), field));
    // A running calculation reads its own row first. Next comes the edit buffer while editing.
    // Last comes the current row, or an invalid QVariant when there is none.
    if (m_calcRow >= 0)
        return m_rows[m_calcRow].values[f];
    if (m_state == State::Edit || m_state == State::Insert)
        return m_buffer[f];
    if (m_current < 0 || m_current >= m_view.size())
        return {};
    return m_rows[m_view[m_current]].values[f];
}

QString Dataset::stringOf(const QVariant& v)
{
    if (isNullValue(v))
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return fmt::dateTime(v.toDateTime());
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        // Whole numbers below 1e15 are shown without a fraction (3.0 gives "3"). Other numbers get
        // 15 significant digits, so 0.1 + 0.2 gives "0.3".
        if (d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    return v.toString();
}

double Dataset::floatOf(const QVariant& v)
{
    return isNullValue(v) ? 0.0 : v.toDouble();
}

qint64 Dataset::integerOf(const QVariant& v)
{
    if (isNullValue(v))
        return 0;
    // Rounds instead of truncating: 2.5 gives 3 and 2.4 gives 2.
    return qRound64(v.toDouble());
}

QDateTime Dataset::dateTimeOf(const QVariant& v)
{
    return isNullValue(v) ? QDateTime() : v.toDateTime();
}

QString Dataset::asString(const QString& field) const
{
    return stringOf(value(field));
}

double Dataset::asFloat(const QString& field) const
{
    return floatOf(value(field));
}

qint64 Dataset::asInteger(const QString& field) const
{
    return integerOf(value(field));
}

QDateTime Dataset::asDateTime(const QString& field) const
{
    return dateTimeOf(value(field));
}

bool Dataset::isNull(const QString& field) const
{
    const QVariant v = value(field);
    // An empty string also counts as null, matching setValue(), which stores empty strings as
    // null.
    return isNullValue(v) || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

QVariant& Dataset::editValue(int idx)
{
    return m_buffer[idx];
}

void Dataset::setValue(const QString& field, const QVariant& value)
{
    const int f = fieldIndex(field);
    if (f < 0)
        throw Error(QStringLiteral("%1: polje '%2' ne obstaja").arg(objectName(), field));
    QVariant v = value;
    // An empty string is stored as null, and a QDate becomes a QDateTime at midnight. Edited
    // values therefore take the same forms the query gives.
    if (v.typeId() == QMetaType::QString && v.toString().isEmpty())
        v = QVariant();
    else if (v.typeId() == QMetaType::QDate)
        v = QDateTime(v.toDate(), QTime(0, 0));
    if (m_calcRow >= 0) {
        // Calculated fields are written straight into the row being calculated, without edit mode.
        m_rows[m_calcRow].values[f] = v;
        return;
    }
    if (m_state != State::Edit && m_state != State::Insert)
        throw Error(QStringLiteral("%1 ni v načinu urejanja").arg(objectName()));
    editValue(f) = v;
}

QVariant Dataset::valueAt(int row, int fieldIndex) const
{
    if (row < 0 || row >= m_view.size() || fieldIndex < 0 || fieldIndex >= m_fields.size())
        return {};
    return m_rows[m_view[row]].values[fieldIndex];
}

QString Dataset::displayText(int row, int f) const
{
    const QVariant v = valueAt(row, f);
    if (isNullValue(v))
        return {};
    const FieldDef& d = m_fields[f];
    // With zeroIsEmpty, a value whose text is "0" is shown blank.
    if (d.zeroIsEmpty && v.toString().trimmed() == QLatin1String("0"))
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return fmt::dateTime(v.toDateTime());
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
        if (!d.displayFormat.isEmpty())
            return fmt::number(v.toDouble(), d.displayFormat);
        const double x = v.toDouble();
        if (x == std::floor(x) && std::fabs(x) < 1e15)
            return QString::number(qint64(x));
        // Fractions are shown with a decimal comma: 1.5 is shown as "1,5".
        return QString::number(x, 'g', 15).replace(u'.', u',');
    }
    return v.toString();
}

QVariantHash Dataset::rowValues(const QVector<QVariant>& values)
{
    // The table's own columns only: calculated fields and joined columns are not the row.
    const QStringList cols = tableColumns();
    QVariantHash row;
    for (int f = 0; f < m_fields.size() && f < values.size(); ++f)
        if (!m_fields[f].calculated && cols.contains(m_fields[f].name))
            row.insert(m_fields[f].name, values[f]);
    return row;
}

QStringList Dataset::tableColumns()
{
    if (m_tableColumns.isEmpty()) {
        const QSqlRecord rec = m_session.database().record(
            m_session.backend() == Backend::Postgres ? m_updateTable.toLower() : m_updateTable);
        for (int i = 0; i < rec.count(); ++i)
            m_tableColumns << rec.fieldName(i).toUpper();
        // An empty record means the table was not found. The list is cached only once it has
        // columns.
        if (m_tableColumns.isEmpty())
            throw Error(QStringLiteral("Tabela %1 ne obstaja").arg(m_updateTable));
    }
    return m_tableColumns;
}

void Dataset::insert()
{
    requireCurrent();
    // A pending edit or insert is posted first. The new buffer has one invalid value per field, so
    // every field starts null.
    if (m_state != State::Browse)
        post();
    m_buffer = QVector<QVariant>(m_fields.size());
    m_insertAt = m_view.size();
    m_state = State::Insert;
}

void Dataset::edit()
{
    requireCurrent();
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    if (m_current < 0)
        throw Error(QStringLiteral("%1: ni zapisa za urejanje").arg(objectName()));
    // The buffer is a copy of the row. updateBuffer() compares the two to find which columns
    // changed.
    m_buffer = m_rows[m_view[m_current]].values;
    m_state = State::Edit;
}

void Dataset::cancel()
{
    if (m_state == State::Edit || m_state == State::Insert) {
        m_state = State::Browse;
        m_buffer.clear();
    }
}

void Dataset::post()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    // The order is lock, transaction, write, audit entry, commit, and only then the in-memory row.
    // If any step throws, the dataset stays in edit or insert state with its buffer intact.
    if (m_updateTable.isEmpty())
        throw Error(QStringLiteral("%1 ni mogoče spreminjati").arg(objectName()));
    // A row changed by hand is a change like any other: one program at a time.
    const FilingLock lock(m_session, objectName());
    // A single edit is its own unit of work; inside a caller's unit it joins that unit.
    Transaction unit(m_session);
    const bool inserting = m_state == State::Insert;
    const QString newRowId = inserting ? insertBuffer() : updateBuffer();
    // A record changed by hand goes into the audit trail with its fields' old and new values,
    // in the same unit: the change and its entry are stored together or not at all.
    if (AuditTrail::followsTable(m_updateTable))
        AuditTrail::appendRowChange(m_session, m_updateTable,
                                    inserting ? AuditTrail::RowChange::Inserted : AuditTrail::RowChange::Edited,
                                    inserting ? QVariantHash() : rowValues(m_rows[m_view[m_current]].values),
                                    rowValues(m_buffer));
    unit.commit();
    takeBuffer(newRowId);
    emit afterPost();
}

QString Dataset::insertBuffer()
{
    const QStringList cols = tableColumns();
    const bool pg = m_session.backend() == Backend::Postgres;
    QStringList names, marks;
    QVector<QVariant> vals;
    for (int f = 0; f < m_fields.size(); ++f) {
        // Null values are left out, so the table's defaults apply to them. With none left, DEFAULT
        // VALUES is used.
        if (m_fields[f].calculated || !cols.contains(m_fields[f].name) || isNullValue(m_buffer[f]))
            continue;
        names << m_fields[f].name;
        marks << QStringLiteral("?");
        vals << m_buffer[f];
    }
    QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(m_updateTable, names.join(u','), marks.join(u','));
    if (names.isEmpty())
        sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_updateTable);
    if (pg)
        sql += QStringLiteral(" RETURNING ctid::text");
    QSqlQuery q = prepared(sql, vals);
    if (!q.exec())
        throw Error(sqlError(q));
    // The new row's identifier is returned so takeBuffer() can store it in ROWID. On PostgreSQL it
    // is the ctid; on SQLite it is the last insert id.
    return pg ? (q.next() ? q.value(0).toString() : QString()) : q.lastInsertId().toString();
}

QString Dataset::updateBuffer()
{
    const QStringList cols = tableColumns();
    const int rowidField = fieldIndex(QStringLiteral("ROWID"));
    const bool pg = m_session.backend() == Backend::Postgres;
    const Row& row = m_rows[m_view[m_current]];
    QStringList sets;
    QVector<QVariant> vals;
    for (int f = 0; f < m_fields.size(); ++f) {
        if (m_fields[f].calculated || !cols.contains(m_fields[f].name))
            continue;
        const QVariant& a = row.values[f];
        const QVariant& b = m_buffer[f];
        // Only columns whose value changed are set. Two nulls count as unchanged, and so do two
        // equal non-null values.
        if (isNullValue(a) == isNullValue(b) && (isNullValue(a) || a == b))
            continue;
        sets << m_fields[f].name + QStringLiteral(" = ?");
        vals << b;
    }
    if (sets.isEmpty())
        return {};
    if (rowidField < 0)
        throw Error(QStringLiteral("%1: manjka ROWID").arg(objectName()));
    QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                      .arg(m_updateTable, sets.join(QStringLiteral(", ")), m_session.dialect().rowIdCondition());
    if (pg)
        sql += QStringLiteral(" RETURNING ctid::text");
    // The row's identifier is bound last as text, after the SET values, because the condition
    // comes after the SET clause.
    vals << row.values[rowidField].toString();
    QSqlQuery q = prepared(sql, vals);
    if (!q.exec())
        throw Error(sqlError(q));
    // On PostgreSQL an UPDATE gives the row a new ctid, so it is returned and replaces the old
    // ROWID.
    return pg && q.next() ? q.value(0).toString() : QString();
}

QSqlQuery Dataset::prepared(const QString& sql, const QVector<QVariant>& values)
{
    QSqlQuery q(m_session.database());
    if (!q.prepare(sql))
        throw Error(sqlError(q));
    for (const QVariant& v : values)
        q.addBindValue(m_session.dialect().bindValue(v));
    return q;
}

void Dataset::takeBuffer(const QString& newRowId)
{
    // The posted buffer becomes the row the list shows; calculated fields see it as the row.
    const int rowidField = fieldIndex(QStringLiteral("ROWID"));
    // The new identifier goes into ROWID, so later edits and deletions of this row find it.
    if (rowidField >= 0 && !newRowId.isEmpty())
        m_buffer[rowidField] = newRowId;
    if (m_state == State::Insert) {
        Row r;
        r.key = m_nextKey++;
        r.values = m_buffer;
        // An inserted row is added at the end of the view, even if the filter would hide it.
        const int at = m_view.size();
        if (m_disabled == 0)
            emit rowAboutToBeInserted(at);
        m_rows.push_back(std::move(r));
        m_view << m_rows.size() - 1;
        m_state = State::Browse;
        m_buffer.clear();
        // The calculation runs once the row is in `m_rows`, so `m_calcRow` can point at it.
        if (m_calc)
            runCalc(m_rows.size() - 1);
        if (m_disabled == 0)
            emit rowInserted(at);
        else
            m_pendingReset = true;
        setCurrent(at);
        return;
    }
    m_rows[m_view[m_current]].values = m_buffer;
    m_state = State::Browse;
    m_buffer.clear();
    if (m_calc)
        runCalc(m_view[m_current]);
    if (m_disabled == 0)
        emit rowChanged(m_current);
    else
        m_pendingReset = true;
}

void Dataset::deleteRow()
{
    requireCurrent();
    // An unposted edit is dropped before the deletion.
    cancel();
    if (m_current < 0)
        throw Error(QStringLiteral("%1: ni zapisa za brisanje").arg(objectName()));
    if (m_updateTable.isEmpty())
        throw Error(QStringLiteral("%1 ni mogoče spreminjati").arg(objectName()));
    const int rowidField = fieldIndex(QStringLiteral("ROWID"));
    if (rowidField < 0)
        throw Error(QStringLiteral("%1: manjka ROWID").arg(objectName()));
    const int physical = m_view[m_current];
    const FilingLock lock(m_session, objectName());
    // A single deletion is its own unit of work; inside a caller's unit it joins that unit.
    Transaction unit(m_session);
    QSqlQuery q(m_session.database());
    if (!q.prepare(QStringLiteral("DELETE FROM %1 WHERE %2").arg(m_updateTable, m_session.dialect().rowIdCondition())))
        throw Error(sqlError(q));
    q.addBindValue(m_rows[physical].values[rowidField].toString());
    if (!q.exec())
        throw Error(sqlError(q));
    if (AuditTrail::followsTable(m_updateTable))
        AuditTrail::appendRowChange(m_session, m_updateTable, AuditTrail::RowChange::Deleted, rowValues(m_rows[physical].values), {});
    unit.commit();

    const int at = m_current;
    if (m_disabled == 0)
        emit rowAboutToBeRemoved(at);
    // The row is cleared and marked with key -1 instead of being erased. Erasing would shift the
    // physical indices that `m_view` holds for the later rows.
    m_rows[physical].values.clear();
    m_rows[physical].key = -1;
    m_view.remove(at);
    if (m_disabled == 0)
        emit rowRemoved(at);
    else
        m_pendingReset = true;
    if (m_view.isEmpty())
        setCurrent(-1);
    else
        setCurrent(qMin(at, m_view.size() - 1));
    emit afterDelete();
}

void Dataset::disableControls()
{
    // Calls nest; each one needs a matching enableControls().
    ++m_disabled;
}

void Dataset::enableControls()
{
    // An enable with no matching disable is ignored, so the counter never goes below zero.
    if (m_disabled == 0)
        return;
    if (--m_disabled == 0) {
        if (m_pendingReset) {
            m_pendingReset = false;
            if (m_disabled == 0)
        emit modelAboutToReset();
            emit modelReset();
        }
        // Every currentChanged was held back while disabled, so the outermost enable always
        // reports the final current row once.
        emit currentChanged(m_current);
    }
}

} // namespace rek2::db
