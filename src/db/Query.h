#pragma once
#include <QHash>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace rek2::db {

class Session;

// A plain statement: Oracle text, named bind variables (:NAME, case-insensitive),
// execute, rows processed; for a query, forward reading of the result.
class Query {
public:
    explicit Query(Session& session);
    // Gives a statement prepared with values back to the session for its next run; a query
    // must not outlive its session.
    ~Query() { close(); }

    void setSql(const QString& oracleText);
    const QString& sql() const { return m_sql; }
    // Binds :NAME. A QDate binds the whole day; an empty text binds NULL.
    void setVariable(const QString& name, const QVariant& value);
    void clearVariables() { m_vars.clear(); }

    // Throws rek2::Error with the database's message.
    void execute();
    int rowsProcessed() const { return m_rowsProcessed; }

    // Result of a query: next() moves to the next row (false at the end).
    bool next();
    QVariant value(const QString& column) const;
    QVariant value(int column) const;
    int columnCount() const;
    QString columnName(int column) const; // upper case
    void close();

    // The statement's text with the bound values spliced in, for the debug log.
    QString textWithValues() const;

private:
    Session& m_session;
    QString m_sql;
    QHash<QString, QVariant> m_vars;
    std::optional<QSqlQuery> m_query;
    QString m_preparedText; // the text m_query was prepared with, kept by the session on close
    quint64 m_preparedOn = 0; // the session's connection it was prepared on
    QHash<QString, int> m_columns;
    QStringList m_columnNames;
    int m_rowsProcessed = 0;
};

// A list of ids for "IN (...)" as bound values: binds :PREFIX0, :PREFIX1, ... on the
// statement (a Query or a Dataset) and returns their placeholders; "NULL" for no ids, so
// that "IN (NULL)" matches nothing.
template <typename Statement, typename Ids>
QString bindIdList(Statement& statement, const QString& prefix, const Ids& ids)
{
    if (ids.isEmpty())
        return QStringLiteral("NULL");
    QStringList names;
    names.reserve(ids.size());
    int i = 0;
    for (const auto id : ids) {
        const QString name = prefix + QString::number(i++);
        statement.setVariable(name, double(id));
        names << u':' + name;
    }
    return names.join(QStringLiteral(", "));
}

} // namespace rek2::db
