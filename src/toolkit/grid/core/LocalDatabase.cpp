/*
 * Implements the local store as one in-memory SQLite connection per object, with the BINARY
 * collation replaced so that text compares in byte order with sentinel texts last. Only one table
 * is recorded at a time: opening a new one drops the previous one, and the destructor drops the
 * current one before the connection is removed. Dates are kept as integers of the form yyyyMMdd
 * and yyyyMMddHHmmss. toStorage and fromStorage translate values in both directions, and
 * fromStorage also reads back the text sentinels of total lines.
 */
#include "toolkit/grid/core/LocalDatabase.h"

#include "base/Error.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <cmath>
#include <cstring>
#include <sqlite3.h>

namespace rek2::toolkit {

namespace {
// The connection counter is pre-incremented, so the first connection ends in 1; the table counter
// is post-incremented, so the first table is _TMP0. Both are atomic, so objects built on different
// threads get distinct names.
std::atomic<int> g_connectionCounter{0};
std::atomic<int> g_tableCounter{0};

// Prefers the engine's own message and falls back to Qt's combined text when the engine gave none.
QString errorText(const QSqlError& e)
{
    const QString t = e.databaseText().trimmed();
    return t.isEmpty() ? e.text().trimmed() : t;
}

// U+00FF in UTF-8.
bool startsWithSentinel(const void* p, int n)
{
    // The check n >= 2 keeps empty or one-byte texts from being read past their length.
    const auto* s = static_cast<const unsigned char*>(p);
    return n >= 2 && s[0] == 0xC3 && s[1] == 0xBF;
}

// Code-point order (byte order of UTF-8), with the texts of total lines last.
int compareText(void*, int n1, const void* p1, int n2, const void* p2)
{
    // A sentinel text sorts after a plain one whatever the other bytes are; two sentinel texts, or
    // two plain ones, fall through to byte order.
    const bool s1 = startsWithSentinel(p1, n1);
    const bool s2 = startsWithSentinel(p2, n2);
    if (s1 != s2)
        return s1 ? 1 : -1;
    const int c = std::memcmp(p1, p2, size_t(std::min(n1, n2)));
    if (c != 0)
        return c;
    // When the shorter text is a prefix of the longer one, the shorter sorts first, so "AB" comes
    // before "ABC".
    return n1 < n2 ? -1 : (n1 > n2 ? 1 : 0);
}
} // namespace

LocalDatabase::LocalDatabase()
    : m_connection(QStringLiteral("rek2-local-%1").arg(++g_connectionCounter))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(QStringLiteral(":memory:"));
    // The local handle is reset before removeDatabase so that no copy of the connection is still
    // alive when Qt removes it; the constructor then throws, and no object exists.
    if (!db.open()) {
        const QString msg = errorText(db.lastError());
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
        throw Error(msg);
    }
    QVariant handle = db.driver()->handle();
    // The QSQLITE driver's handle is a QVariant wrapping a sqlite3 pointer, which is read straight
    // from its data.
    sqlite3* h = *static_cast<sqlite3* const*>(handle.data());
    // Every text comparison of the local statements (their ORDER BY and the UNION's
    // duplicate check) goes through this order, also for columns made of literals.
    sqlite3_create_collation(h, "BINARY", SQLITE_UTF8, nullptr, compareText);
}

LocalDatabase::~LocalDatabase()
{
    // closeTable can throw through exec, and a destructor must not; the inner scope then destroys
    // the local copy before the connection is removed.
    try {
        closeTable();
    } catch (...) {
    }
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QSqlDatabase LocalDatabase::database() const
{
    return QSqlDatabase::database(m_connection, false);
}

void LocalDatabase::exec(const QString& sql)
{
    QSqlQuery q(database());
    if (!q.exec(sql))
        throw Error(errorText(q.lastError()));
}

QString LocalDatabase::columnType(const LocalField& f)
{
    switch (f.type) {
    case FieldType::String:
        // qMax keeps a zero or negative size from producing VARCHAR(0).
        return QStringLiteral("VARCHAR(%1)").arg(qMax(1, f.size));
    case FieldType::Memo:
        return QStringLiteral("TEXT");
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Date:
    case FieldType::DateTime:
    case FieldType::Boolean:
        return QStringLiteral("INTEGER");
    case FieldType::Float:
    case FieldType::Currency:
        return QStringLiteral("REAL");
    case FieldType::Other:
        break;
    }
    return QStringLiteral("BLOB");
}

QString LocalDatabase::openTable(const QVector<LocalField>& fields)
{
    closeTable();
    const QString name = QStringLiteral("_TMP%1").arg(g_tableCounter++);
    QStringList cols;
    for (const LocalField& f : fields)
        cols << u'"' + f.name + QStringLiteral("\" ") + columnType(f);
    exec(QStringLiteral("CREATE TABLE \"%1\" (%2)").arg(name, cols.join(QStringLiteral(", "))));
    // The name is recorded only after CREATE succeeds, so a failed create leaves no table open.
    m_table = name;
    return name;
}

void LocalDatabase::closeTable()
{
    if (m_table.isEmpty())
        return;
    const QString name = m_table;
    // The name is cleared before the drop, so a failing DROP still leaves the object without a
    // table and the destructor does not retry it.
    m_table.clear();
    exec(QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(name));
}

void LocalDatabase::emptyTable()
{
    if (!m_table.isEmpty())
        exec(QStringLiteral("DELETE FROM \"%1\"").arg(m_table));
}

int LocalDatabase::rowCount() const
{
    if (m_table.isEmpty())
        return 0;
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(m_table)) || !q.next())
        throw Error(errorText(q.lastError()));
    return q.value(0).toInt();
}

QVariant LocalDatabase::toStorage(FieldType type, const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
        return v.toString();
    case FieldType::SmallInt:
    case FieldType::Integer:
        return qint64(qRound64(v.toDouble()));
    case FieldType::Boolean:
        return qint64(v.toBool() ? 1 : 0);
    case FieldType::Float:
    case FieldType::Currency:
        return v.toDouble();
    case FieldType::Date: {
        const QDate d = v.typeId() == QMetaType::QDate ? v.toDate() : v.toDateTime().date();
        if (!d.isValid())
            return {};
        // Month and day fill the last four digits; month 7 and day 5, for instance, add 705 to
        // year times 10000.
        return qint64(d.year()) * 10000 + d.month() * 100 + d.day();
    }
    case FieldType::DateTime: {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid())
            return {};
        const QDate d = dt.date();
        const QTime t = dt.time();
        // The date integer is shifted six digits left and the time added; 10:10:10 adds 101010.
        return (qint64(d.year()) * 10000 + d.month() * 100 + d.day()) * 1000000
            + t.hour() * 10000 + t.minute() * 100 + t.second();
    }
    case FieldType::Other:
        break;
    }
    return v;
}

QVariant LocalDatabase::fromStorage(FieldType type, const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (type) {
    case FieldType::Date:
    case FieldType::DateTime: {
        if (v.typeId() == QMetaType::QString) {
            // The sentinels of total lines are written as texts month/day/year.
            const QString s = v.toString();
            // The format with a time is tried first, then the date only; text matching neither is
            // returned unchanged.
            QDateTime dt = QDateTime::fromString(s, QStringLiteral("MM/dd/yyyy HH:mm:ss"));
            if (!dt.isValid())
                dt = QDateTime(QDate::fromString(s, QStringLiteral("MM/dd/yyyy")), QTime(0, 0));
            return dt.isValid() ? QVariant(dt) : v;
        }
        qint64 n = qint64(std::floor(v.toDouble()));
        QTime t(0, 0);
        // Any value above 99991231 carries the six time digits and is split, whatever the field
        // type; a DateTime stored with only a date keeps midnight.
        if (type == FieldType::DateTime || n > 99991231) {
            if (n > 99991231) {
                t = QTime(int(n / 10000 % 100), int(n / 100 % 100), int(n % 100));
                n /= 1000000;
            }
        }
        const QDate d(int(n / 10000), int(n / 100 % 100), int(n % 100));
        // An integer that makes no valid date, such as one with month 0, is returned as stored.
        if (!d.isValid())
            return v;
        return QDateTime(d, t.isValid() ? t : QTime(0, 0));
    }
    default:
        return v;
    }
}

} // namespace rek2::toolkit
