#pragma once
#include "collect/ParametersService.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

// Spreadsheets for the import's tests: rows written by an independent writer (libxlsxwriter),
// and the mapping that reads them.
namespace testsheet {

// One sheet row: column letters -> value (QDate: a date cell, double or int: a number,
// anything else: text).
using SheetRow = QMap<QString, QVariant>;

// An .xlsx with a header row and `rows` below it; false when it could not be written.
bool writeWorkbook(const QString& path, const QList<SheetRow>& rows);

// Data from row 2, columns spread over A..BA.
rek2::ImportMapping importMapping();

} // namespace testsheet
