#pragma once
#include "toolkit/grid/core/FieldTypes.h"
#include "toolkit/grid/core/LocalDatabase.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>
#include <optional>

namespace rek2::db {
class Dataset;
}

namespace rek2::toolkit {

// Aggregate operators of the sum list, numbered as stored: 0 none, 1 SUM, 2 AVG, 3 MIN, 4 MAX.
enum class AggregateOp { None = 0, Sum = 1, Avg = 2, Min = 3, Max = 4 };
QString aggregateName(AggregateOp op); // "SUM", "AVG", "MIN", "MAX"; empty for none
// The click cycle SUM, AVG, MIN, MAX, SUM; none becomes SUM.
AggregateOp nextAggregate(AggregateOp op);

struct GroupEntry {
    QString field;
    bool subtotal = true;
};

struct SumEntry {
    QString field;
    AggregateOp op = AggregateOp::Sum;
};

// The operator a field is summed with by default: floats and currency by AVG when their
// display label holds "Tecaj", "Tečaj", "Cena", "Temperatura" or "Index" (any case), by SUM
// otherwise; with `datesToo` (the group split by a title click) dates and date-times by MAX;
// none for any other field.
AggregateOp defaultAggregate(const LocalField& field, bool datesToo);

// 33 times the character "×".
QString defaultMarkerText();

// The select-list item that fills a group column of a total line, by the column's type:
// "'ÿÿ…' AS NAME" (as many ÿ as the string's size), "CAST(-32000 AS INTEGER) AS NAME",
// "CAST(68719476736+0 AS NUMERIC) AS NAME", "'03/10/2999' AS NAME",
// "'03/10/2999 10:10:10' AS NAME"; empty for any other type.
QString sentinelItem(const LocalField& field);

// The text a group column of a listing shows for a value read from the local table: the
// marker text for the sentinels of total lines, the value otherwise.
QString groupDisplayText(const LocalField& field, const QVariant& stored, const QString& markerText);
// The text any other column shows: numbers with the display format, dates as dd.MM.yyyy.
QString valueDisplayText(const LocalField& field, const QVariant& stored);

struct ListingColumn {
    LocalField field; // name as in the result, label, width and format as shown
    bool group = false;
};

// The result of a listing: its columns and rows (values as read from the local table).
struct ListingResult {
    QStringList statement;
    QVector<ListingColumn> columns;
    QVector<QVector<QVariant>> rows;
    QString markerText;

    int rowCount() const { return int(rows.size()); }
    int columnCount() const { return int(columns.size()); }
    int columnIndex(const QString& name) const; // -1 when missing
    // Group columns through the marker rule; the others formatted.
    QString displayText(int row, int column) const;
};

// The core of the dataset print window: the local copy of a grid's visible fields, the
// group, sum and remaining lists with the field order that follows them, and the sorted
// and grouped listings run as local statements over the copy.
class Listing {
public:
    Listing();
    ~Listing();
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    // Prepares for a dataset: a new local table "_TMPn" with "N" and one column per visible
    // field of `source`, empty, and empty lists. Fields named in `displayTextFields` (those
    // shown through a display handler) are copied as their displayed text, except "LOT".
    void load(db::Dataset& source, const QStringList& displayTextFields = {});
    // Default lists: the leading run of group-type fields as groups, floats summed (AVG for
    // rates and prices), "N" last.
    void fillLists();
    // A click on the title of column `column` of the settings grid ("N" is column 0).
    void chooseGroupSplit(int column);
    // A column of the settings grid was dragged from `from` to `to`; "N" stays first.
    void columnMoved(int from, int to);
    void clickGroupEntry(int index); // toggles the subtotal flag
    void clickSumEntry(int index);   // next operator
    void setShowSumOperator(bool show) { m_showSumOp = show; }
    bool showSumOperator() const { return m_showSumOp; }
    void setMarkerText(const QString& text) { m_marker = text; }
    const QString& markerText() const { return m_marker; }
    void setTitle(const QString& text) { m_title = text; }
    const QString& title() const { return m_title; }

    const QVector<GroupEntry>& groupList() const { return m_group; }
    const QVector<SumEntry>& sumList() const { return m_sum; }
    const QStringList& remainingList() const { return m_remaining; }
    QString groupEntryText(int index) const; // display label, "××" before it without subtotal
    QString sumEntryText(int index) const;   // "SUM Label" with operators shown, else the label
    QStringList groupListTexts() const;
    QStringList sumListTexts() const;

    // The local table's fields in field order ("N" first).
    const QVector<LocalField>& fields() const { return m_fields; }
    int fieldPosition(const QString& name) const; // -1 when missing
    const LocalField* field(const QString& name) const;
    QString tableName() const { return m_db.tableName(); }
    LocalDatabase& database() { return m_db; }

    // Copies the source's records into the local table unless already copied. Answers false
    // when `progress` cancelled it; the local table is then empty and the copied flag clear.
    bool copyToLocal(const ProgressFn& progress = {});
    bool copied() const { return m_copied; }

    // The statements, line by line, for the current lists.
    QStringList sortedStatement() const;
    QStringList groupedStatement() const;

    // "Sortiranje" and "Grupiranje": the copy when needed, then the statement run on the
    // local table. Nothing when the copy was cancelled; rek2::Error for the engine's errors.
    std::optional<ListingResult> sortedListing(const ProgressFn& progress = {});
    std::optional<ListingResult> groupedListing(const ProgressFn& progress = {});

    // Hiding the window: the copy is forgotten and the local table dropped.
    void hide();

private:
    struct SourceColumn {
        int sourceIndex;
        QString name;
        FieldType type;
        bool asText;
    };
    void clearLists();
    void moveField(const QString& name, int position);
    void addGroup(const QString& name);
    void addSum(const QString& name, AggregateOp op);
    ListingResult run(const QStringList& statement) const;

    LocalDatabase m_db;
    QPointer<db::Dataset> m_source;
    QVector<SourceColumn> m_sourceColumns;
    QVector<LocalField> m_fields;
    QVector<GroupEntry> m_group;
    QVector<SumEntry> m_sum;
    QStringList m_remaining;
    bool m_showSumOp = true;
    bool m_copied = false;
    QString m_marker;
    QString m_title;
};

} // namespace rek2::toolkit
