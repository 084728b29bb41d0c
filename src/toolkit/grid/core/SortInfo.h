#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace rek2::db {
class Dataset;
}

namespace rek2::toolkit {

// One column of a named sort order.
class TColumnInfo {
public:
    // (sender, value): may rewrite the index field name or the ORDER BY term.
    using RewriteFn = std::function<void(const TColumnInfo& sender, QString& value)>;

    TColumnInfo() = default;
    TColumnInfo(const QString& columnName, bool descending = false, const QString& tableName = {});
    // Copying takes the table name, the column name and the direction; the rewrite
    // callbacks belong to the column they were given to.
    TColumnInfo(const TColumnInfo& other);
    TColumnInfo& operator=(const TColumnInfo& other);
    TColumnInfo(TColumnInfo&&) noexcept = default;
    TColumnInfo& operator=(TColumnInfo&&) noexcept = default;

    const QString& tableName() const { return m_tableName; }
    void setTableName(const QString& v) { m_tableName = v; }
    const QString& columnName() const { return m_columnName; }
    void setColumnName(const QString& v) { m_columnName = v; }
    bool isDescending() const { return m_descending; }
    void setDescending(bool v) { m_descending = v; }

    RewriteFn onGetAsIndexFieldNames;
    RewriteFn onGetAsOrderBy;

    // ColumnName, then onGetAsIndexFieldNames.
    QString asIndexFieldNames() const;
    // "TABLE.COLUMN" (or COLUMN without a table), " DESC" when descending, then onGetAsOrderBy.
    QString asOrderBy() const;
    // ColumnName, or "TColumnInfo" when it is empty.
    QString displayName() const;

private:
    QString m_tableName;
    QString m_columnName;
    bool m_descending = false;
};

// The columns of one sort order.
class TColumnInfoList {
public:
    TColumnInfo& add();
    TColumnInfo& add(const TColumnInfo& column);
    int count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    TColumnInfo& operator[](int i) { return m_items.at(size_t(i)); }
    const TColumnInfo& operator[](int i) const { return m_items.at(size_t(i)); }
    void clear() { m_items.clear(); }
    void remove(int i);
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<TColumnInfo> m_items;
};

// A named sort order offered by the sort dialog.
class TSortInfoItem {
public:
    TSortInfoItem() = default;
    explicit TSortInfoItem(const QString& displayText) : m_displayText(displayText) {}

    const QString& displayText() const { return m_displayText; }
    void setDisplayText(const QString& v) { m_displayText = v; }
    TColumnInfoList& columnInfoList() { return m_columns; }
    const TColumnInfoList& columnInfoList() const { return m_columns; }
    void setColumnInfoList(const TColumnInfoList& list) { m_columns = list; }

    // Every column's index field name joined with ";".
    QString indexFieldNames() const;
    // Every column's ORDER BY term joined with ", ".
    QString orderByTerms() const;

private:
    QString m_displayText;
    TColumnInfoList m_columns;
};

// The grid's collection of named sort orders.
class TSortInfo {
public:
    TSortInfoItem& add();
    TSortInfoItem& add(const TSortInfoItem& item);
    int count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    TSortInfoItem& operator[](int i) { return m_items.at(size_t(i)); }
    const TSortInfoItem& operator[](int i) const { return m_items.at(size_t(i)); }
    void clear() { m_items.clear(); }
    // Position of the item in the collection, -1 when it is not one of its items.
    int indexOf(const TSortInfoItem* item) const;
    // Gives every item with an empty display text one: its column names, each trimmed and
    // shown as the display label of the dataset's field of that name when there is one,
    // joined with ",".
    void fillDisplayTexts(const db::Dataset& ds);

private:
    std::vector<TSortInfoItem> m_items;
};

// The statement with its ORDER BY replaced by one over `orderByTerms` (appended when it has
// none; removed when the terms are empty). Only an ORDER BY of the whole statement counts:
// one inside parentheses, quotes or comments is left alone.
QString reorderStatement(const QString& sql, const QString& orderByTerms);
// Re-orders a dataset by a sort order: its statement re-ordered and, when open, re-run.
void applySortOrder(db::Dataset& ds, const TSortInfoItem& item);

} // namespace rek2::toolkit
