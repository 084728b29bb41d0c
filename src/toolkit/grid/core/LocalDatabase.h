#pragma once
#include "toolkit/grid/core/FieldTypes.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

namespace rek2::toolkit {

// A column of the local table.
struct LocalField {
    QString name;          // upper case, also the column name
    QString label;         // display label
    int displayWidth = 0;  // characters
    QString displayFormat; // numeric fields: the source's display format
    FieldType type = FieldType::String;
    int size = 0;          // strings: length
};

// A private in-memory SQLite database holding one temporary table at a time, named "_TMP"
// followed by a process-wide counter that grows by one per opening (_TMP0, _TMP1, ...).
// The table is created when opened and dropped when closed; the database lives as long as
// the object, on a connection of its own.
//
// Storage: strings as text, integers as integers, floats as reals, dates as the integer
// yyyyMMdd and date-times as yyyyMMddHHmmss, so that the text sentinels of total lines sort
// after every stored date. Text compares by code point, except that a text starting with
// the character 255 (the sentinel of string group columns) sorts after every other text.
class LocalDatabase {
public:
    LocalDatabase();
    ~LocalDatabase();
    LocalDatabase(const LocalDatabase&) = delete;
    LocalDatabase& operator=(const LocalDatabase&) = delete;

    QSqlDatabase database() const;
    QString connectionName() const { return m_connection; }

    // Creates the table with these columns (closing the previous one) and answers its name.
    QString openTable(const QVector<LocalField>& fields);
    void closeTable();
    bool tableOpen() const { return !m_table.isEmpty(); }
    const QString& tableName() const { return m_table; }
    void emptyTable();
    int rowCount() const;

    // Runs a statement; throws rek2::Error with the engine's message.
    void exec(const QString& sql);

    // Values in and out of the local storage.
    static QVariant toStorage(FieldType type, const QVariant& value);
    static QVariant fromStorage(FieldType type, const QVariant& stored);
    static QString columnType(const LocalField& f);

private:
    QString m_connection;
    QString m_table;
};

} // namespace rek2::toolkit
