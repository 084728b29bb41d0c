#include "db/Query.h"

#include "base/Error.h"
#include "db/Session.h"

#include <QDateTime>
#include <QLocale>
#include <QSqlError>
#include <QRegularExpression>
#include <QSqlRecord>

#include <cmath>

namespace rek2::db {

namespace {
// SELECT and WITH statements return rows; PostgreSQL's data-changing WITH returns none but
// is read the ordinary way too.
bool returnsRows(const QString& sql)
{
    const QStringView t = QStringView(sql).trimmed();
    return t.startsWith(u"select", Qt::CaseInsensitive) || t.startsWith(u"with", Qt::CaseInsensitive)
        || t.startsWith(u"(", Qt::CaseInsensitive) || t.startsWith(u"values", Qt::CaseInsensitive)
        || t.startsWith(u"show", Qt::CaseInsensitive) || t.startsWith(u"explain", Qt::CaseInsensitive);
}

// A number bound to a statement as a literal of the same value: on SQLite a double stays a
// REAL (all its digits, a whole one with its ".0"), an integer an INTEGER; on PostgreSQL a
// double is written as the driver sends a bound one (the shortest text that reads back as
// the same double: a NUMERIC column holding 0.1 equals 0.1, not 0.10000000000000001).
// Anything else (text, dates, NULL, NaN) stays bound. Negative values are parenthesised so
// that no "-" follows another one.
bool numberLiteral(const QVariant& v, Backend backend, QString& out)
{
    switch (v.typeId()) {
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return false;
        if (backend == Backend::Postgres) {
            out = QString::number(d, 'g', QLocale::FloatingPointShortest);
            break;
        }
        out = QString::number(d, 'g', 17);
        if (!out.contains(u'.') && !out.contains(u'e'))
            out += QStringLiteral(".0");
        break;
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        out = QString::number(v.toLongLong());
        break;
    default:
        return false;
    }
    if (out.startsWith(u'-'))
        out = u'(' + out + u')';
    return true;
}

// SQLite through Qt takes each "?" as a named parameter (":0", ":1", ...), and SQLite finds a
// name by walking the names before it: a statement with a thousand bound ids (an IN list of
// the summary rebuild) costs half a million name comparisons to prepare and as many to bind.
// PostgreSQL through Qt prepares such a statement on the server and then sends the thousand
// values as the text of an EXECUTE: two parses and two round trips for one run. Such a
// statement gets its numbers as literals instead, put where the dialect layer placed their
// "?"; the text of the statement (and its log) is unchanged, only what the driver receives.
constexpr qsizetype kInlineFrom = 64;
QString inlineNumbers(const TranslatedSql& t, Backend backend, const QList<QVariant>& values, QList<QVariant>& rest)
{
    QString out;
    out.reserve(t.sql.size() + values.size() * 8);
    qsizetype from = 0;
    for (qsizetype k = 0; k < values.size(); ++k) {
        const qsizetype at = t.bindOffsets.at(k);
        out += QStringView(t.sql).mid(from, at - from);
        from = at + 1;
        QString literal;
        if (numberLiteral(values.at(k), backend, literal)) {
            out += literal;
        } else {
            out += u'?';
            rest << values.at(k);
        }
    }
    out += QStringView(t.sql).mid(from);
    return out;
}

} // namespace

Query::Query(Session& session)
    : m_session(session)
{
}

void Query::setSql(const QString& oracleText)
{
    close();
    m_sql = oracleText;
}

void Query::setVariable(const QString& name, const QVariant& value)
{
    QString key = name.toUpper();
    if (key.startsWith(u':'))
        key.remove(0, 1);
    m_vars.insert(key, value);
}

void Query::execute()
{
    close();
    m_session.requireUnitFor(m_sql);
    const TranslatedSql& t = m_session.dialect().translate(m_sql);
    // A long statement without bind variables or rows (the collection's inserts and updates)
    // lets the window repaint while the server works.
    if (t.bindNames.isEmpty() && !returnsRows(t.sql) && !t.sql.contains(QLatin1String("RETURNING"), Qt::CaseInsensitive)) {
        if (const std::optional<int> rows = m_session.executePumped(t.sql)) {
            m_rowsProcessed = *rows;
            return;
        }
    }
    QList<QVariant> values;
    values.reserve(t.bindNames.size());
    for (const QString& name : t.bindNames) {
        auto it = m_vars.constFind(name);
        if (it == m_vars.constEnd())
            throw Error(QStringLiteral("Spremenljivka :%1 ni vezana").arg(name));
        values << m_session.dialect().bindValue(*it);
    }
    const QString* text = &t.sql;
    QString inlined;
    if (values.size() >= kInlineFrom) {
        QList<QVariant> rest;
        inlined = inlineNumbers(t, m_session.backend(), values, rest);
        text = &inlined;
        values = rest;
    }
    const bool postgres = m_session.backend() == Backend::Postgres;
    // A statement with values runs again in the prepared query the session kept for its text.
    std::optional<QSqlQuery> cached = values.isEmpty() ? std::nullopt : m_session.takePrepared(*text);
    const bool reused = cached.has_value();
    if (reused) {
        m_query = std::move(cached);
    } else {
        m_query.emplace(m_session.database());
        m_query->setForwardOnly(true);
    }
    QSqlQuery& q = *m_query;
    const auto failed = [&] {
        QString msg = q.lastError().databaseText().trimmed();
        if (msg.isEmpty())
            msg = q.lastError().text().trimmed();
        m_query.reset();
        throw Error(msg);
    };
    if (postgres && values.isEmpty()) {
        // Nothing to bind (or a list of ids written in): the driver's PREPARE would cost the
        // server a parse and a round trip more for a statement that runs once.
        if (!q.exec(*text))
            failed();
    } else {
        if (!reused && !q.prepare(*text)) {
            const QString msg = q.lastError().databaseText().trimmed();
            m_query.reset();
            throw Error(msg.isEmpty() ? QStringLiteral("Napaka v stavku SQL") : msg);
        }
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        if (!q.exec())
            failed();
        if (!values.isEmpty()) {
            m_preparedText = *text;
            m_preparedOn = m_session.connectionNumber();
        }
    }
    m_rowsProcessed = q.isSelect() ? 0 : q.numRowsAffected();
    if (q.isSelect()) {
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i) {
            const QString n = rec.fieldName(i).toUpper();
            m_columnNames << n;
            if (!m_columns.contains(n))
                m_columns.insert(n, i);
        }
    }
}

bool Query::next()
{
    if (!m_query || !m_query->next())
        return false;
    // A long read lets the window repaint (SQLite's progress callback does so within a row).
    if ((++m_rowsProcessed & 1023) == 0 && m_session.backend() == Backend::Postgres)
        m_session.pump();
    return true;
}

QVariant Query::value(const QString& column) const
{
    auto it = m_columns.constFind(column.toUpper());
    if (it == m_columns.constEnd())
        throw Error(QStringLiteral("Polje '%1' ne obstaja").arg(column));
    return value(*it);
}

QVariant Query::value(int column) const
{
    if (!m_query)
        return {};
    return Dialect::normalizeFetched(m_query->value(column));
}

int Query::columnCount() const
{
    return m_columnNames.size();
}

QString Query::columnName(int column) const
{
    return m_columnNames.value(column);
}

void Query::close()
{
    if (m_query && !m_preparedText.isEmpty())
        m_session.keepPrepared(m_preparedText, std::move(*m_query), m_preparedOn);
    m_preparedText.clear();
    m_query.reset();
    m_columns.clear();
    m_columnNames.clear();
    m_rowsProcessed = 0;
}

QString Query::textWithValues() const
{
    QString out = m_sql;
    for (auto it = m_vars.begin(); it != m_vars.end(); ++it) {
        QString lit;
        const QVariant& v = it.value();
        if (!v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty()))
            lit = QStringLiteral("NULL");
        else if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime)
            lit = QStringLiteral("'%1'").arg(v.toDateTime().toString(QStringLiteral("dd.MM.yyyy")));
        else if (v.typeId() == QMetaType::QString)
            lit = u'\'' + v.toString().replace(u'\'', QStringLiteral("''")) + u'\'';
        else
            lit = v.toString();
        out.replace(QRegularExpression(QStringLiteral(":%1\\b").arg(QRegularExpression::escape(it.key())),
                                       QRegularExpression::CaseInsensitiveOption),
                    lit);
    }
    return out;
}

} // namespace rek2::db
