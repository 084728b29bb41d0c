/*
 * Models named sort orders as lists of columns and renders them as index field names or as ORDER
 * BY terms. TColumnInfo renders one column and lets its two callbacks rewrite the result.
 * TSortInfoItem joins its columns, and TSortInfo holds the items and fills in missing display
 * texts from a dataset's fields. reorderStatement cuts a statement at its top-level ORDER BY and
 * appends a new one. applySortOrder stores that statement in the dataset and refreshes the dataset
 * when it is open.
 */
#include "toolkit/grid/core/SortInfo.h"

#include "db/Dataset.h"

namespace rek2::toolkit {

TColumnInfo::TColumnInfo(const QString& columnName, bool descending, const QString& tableName)
    : m_tableName(tableName)
    , m_columnName(columnName)
    , m_descending(descending)
{
}

// Both callbacks stay default-constructed and empty, so a copy renders the plain name and term.
// The defaulted moves, by contrast, carry the callbacks along.
TColumnInfo::TColumnInfo(const TColumnInfo& other)
    : m_tableName(other.m_tableName)
    , m_columnName(other.m_columnName)
    , m_descending(other.m_descending)
{
}

// This object's own callbacks are kept; only the three data members are taken.
TColumnInfo& TColumnInfo::operator=(const TColumnInfo& other)
{
    m_tableName = other.m_tableName;
    m_columnName = other.m_columnName;
    m_descending = other.m_descending;
    return *this;
}

QString TColumnInfo::asIndexFieldNames() const
{
    QString v = m_columnName;
    if (onGetAsIndexFieldNames)
        onGetAsIndexFieldNames(*this, v);
    return v;
}

QString TColumnInfo::asOrderBy() const
{
    // For example, table "A", column "X" and descending give "A.X DESC" before the callback sees
    // it. An empty table gives "X DESC".
    QString v = m_tableName.isEmpty() ? m_columnName : m_tableName + u'.' + m_columnName;
    if (m_descending)
        v += QStringLiteral(" DESC");
    if (onGetAsOrderBy)
        onGetAsOrderBy(*this, v);
    return v;
}

QString TColumnInfo::displayName() const
{
    return m_columnName.isEmpty() ? QStringLiteral("TColumnInfo") : m_columnName;
}

TColumnInfo& TColumnInfoList::add()
{
    m_items.emplace_back();
    return m_items.back();
}

TColumnInfo& TColumnInfoList::add(const TColumnInfo& column)
{
    m_items.push_back(column);
    return m_items.back();
}

void TColumnInfoList::remove(int i)
{
    // An index out of range is ignored rather than reported.
    if (i >= 0 && i < count())
        m_items.erase(m_items.begin() + i);
}

QString TSortInfoItem::indexFieldNames() const
{
    QStringList parts;
    for (const TColumnInfo& c : m_columns)
        parts << c.asIndexFieldNames();
    return parts.join(u';');
}

QString TSortInfoItem::orderByTerms() const
{
    QStringList parts;
    for (const TColumnInfo& c : m_columns)
        parts << c.asOrderBy();
    return parts.join(QStringLiteral(", "));
}

TSortInfoItem& TSortInfo::add()
{
    m_items.emplace_back();
    return m_items.back();
}

TSortInfoItem& TSortInfo::add(const TSortInfoItem& item)
{
    m_items.push_back(item);
    return m_items.back();
}

// Compares addresses, so only a pointer into this vector is found. Because the items live in a
// std::vector, add() may reallocate and leave earlier pointers pointing elsewhere.
int TSortInfo::indexOf(const TSortInfoItem* item) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (&m_items[i] == item)
            return int(i);
    return -1;
}

void TSortInfo::fillDisplayTexts(const db::Dataset& ds)
{
    for (TSortInfoItem& item : m_items) {
        // A display text that is already set is never overwritten.
        if (!item.displayText().isEmpty())
            continue;
        QStringList names;
        for (const TColumnInfo& c : item.columnInfoList()) {
            // The name is trimmed before the lookup. For example, columns " ID " (its field
            // labelled "Code") and "X" (no such field) give "Code,X".
            const QString name = c.columnName().trimmed();
            const int f = ds.fieldIndex(name);
            if (f >= 0) {
                const db::FieldDef& d = ds.fields().at(f);
                names << (d.label.isEmpty() ? d.name : d.label);
            } else {
                names << name;
            }
        }
        item.setDisplayText(names.join(u','));
    }
}

namespace {
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#';
}

// Position of the ORDER BY of the whole statement, -1 when it has none.
qsizetype topLevelOrderBy(const QString& sql)
{
    qsizetype found = -1;
    int depth = 0;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        // A quoted run is skipped up to the next identical quote. An unterminated quote, line
        // comment or block comment ends the scan with whatever was found before it.
        if (c == u'\'' || c == u'"') {
            const qsizetype close = sql.indexOf(c, i + 1);
            if (close < 0)
                return found;
            i = close; // a doubled quote is two quoted runs in a row
            continue;
        }
        if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            const qsizetype eol = sql.indexOf(u'\n', i);
            if (eol < 0)
                return found;
            i = eol;
            continue;
        }
        if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            const qsizetype close = sql.indexOf(QStringLiteral("*/"), i + 2);
            if (close < 0)
                return found;
            i = close + 1;
            continue;
        }
        if (c == u'(') {
            ++depth;
            continue;
        }
        if (c == u')') {
            --depth;
            continue;
        }
        // A keyword counts only at parenthesis depth 0 and with no word character before it, so
        // "SUBORDER BY" and an ORDER BY inside a subquery are ignored.
        if (depth != 0 || (i > 0 && isWordChar(sql.at(i - 1))))
            continue;
        if (sql.mid(i, 5).compare(QStringLiteral("ORDER"), Qt::CaseInsensitive) != 0)
            continue;
        qsizetype k = i + 5;
        if (k < n && isWordChar(sql.at(k)))
            continue;
        while (k < n && sql.at(k).isSpace())
            ++k;
        // At least one whitespace character must separate ORDER and BY, and BY must end the word.
        // For example, "ORDER BYX" is rejected.
        if (k == i + 5 || sql.mid(k, 2).compare(QStringLiteral("BY"), Qt::CaseInsensitive) != 0)
            continue;
        if (k + 2 < n && isWordChar(sql.at(k + 2)))
            continue;
        // The scan continues after BY, so the last top-level ORDER BY wins.
        found = i;
        i = k + 1;
    }
    return found;
}
} // namespace

QString reorderStatement(const QString& sql, const QString& orderByTerms)
{
    QString head = sql;
    const qsizetype at = topLevelOrderBy(sql);
    // Everything from the ORDER BY to the end of the statement is dropped, not only the terms.
    if (at >= 0)
        head = sql.left(at);
    while (!head.isEmpty() && head.back().isSpace())
        head.chop(1);
    // For example, "SELECT * FROM T ORDER BY A  " with terms "B DESC" gives "SELECT * FROM
    // T\nORDER BY B DESC". With blank terms it gives "SELECT * FROM T".
    if (orderByTerms.trimmed().isEmpty())
        return head;
    return head + QStringLiteral("\nORDER BY ") + orderByTerms.trimmed();
}

void applySortOrder(db::Dataset& ds, const TSortInfoItem& item)
{
    ds.setSql(reorderStatement(ds.sql(), item.orderByTerms()));
    // A closed dataset only gets the new statement and is not opened here.
    if (ds.active())
        ds.refresh();
}

} // namespace rek2::toolkit
