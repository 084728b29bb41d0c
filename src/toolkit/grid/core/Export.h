#pragma once
#include "toolkit/grid/core/FieldTypes.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace rek2::db {
class Dataset;
}

namespace rek2::toolkit {

// The file formats of the export: dBase (.dbf), Paradox (.db), fixed-length text (.txt),
// and the spreadsheet forms .xlsx and .csv (UTF-8, semicolons).
enum class ExportFormat { Dbase, Paradox, FixedText, Xlsx, Csv };

// The format of a save-dialog filter index counted from 1 (1 dBase, 2 Paradox, 4 .xlsx,
// 5 .csv, any other fixed-length text).
ExportFormat exportFormatOfFilter(int filterIndex);
// "DBase (*.dbf);;Paradox (*.db);;Text fixed length (*.txt);;Excel (*.xlsx);;CSV (*.csv)"
QString exportFilters();

// A column of an exported table.
struct ExportField {
    QString name;       // field name in the file (dBase: at most 10 characters)
    QString label;      // display label: the heading of .xlsx and .csv
    FieldType type = FieldType::String;
    int width = 0;      // strings: characters; numbers: characters of the text form
    int decimals = 0;   // floats
    int sourceIndex = -1;
    bool asText = false; // the field's displayed text (fields with a display handler)
    bool zeroIsEmpty = false; // a 0 stands for no value (an EDP number not yet given): written blank
    QString displayFormat;
};

// The columns of a dataset's export: the fields named in `columns`, in that order (the
// columns a grid shows), or every visible field when none are named; fields shown through a
// display handler (`displayTextFields`) become strings of their display width holding the
// shown text, the others keep their type and size.
QVector<ExportField> exportFields(const db::Dataset& ds, const QStringList& displayTextFields = {},
                                  const QStringList& columns = {});

// Writes the dataset's records, from the first, into `fileName` in the format. The file is
// written under a temporary name beside it and takes its name only when complete, so a
// cancelled or failed export leaves no file behind (and an older file of the name as it
// was). Answers false when `progress` cancelled; throws rek2::Error on failure.
// Texts go into .dbf, .db and .txt in the Central European code page (windows-1250).
bool exportDataset(db::Dataset& ds, const QString& fileName, ExportFormat format,
                   const QStringList& displayTextFields = {}, const ProgressFn& progress = {},
                   const QStringList& columns = {});

// The file an export offers first: the list's title as its name, a .csv file, in `folder`.
QString suggestedExportFile(const QString& folder, const QString& title);
// The file name with the format's extension when the clerk typed none.
QString withExportExtension(const QString& fileName, ExportFormat format);

// windows-1250 text of a string ('?' for characters outside it), and back.
QByteArray toCp1250(const QString& text);
QString fromCp1250(const QByteArray& bytes);

} // namespace rek2::toolkit
