#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>

namespace rek2::toolkit {

class TranslationStore;

// The transfer of translations to another database as a SQL file that the import of
// "TevTranslation.ini" executes: one "Insert into" statement per row and line, each ending
// with ";". Values: NULL; whole numbers as they are; other numbers with four decimals and a
// decimal point; dates as 'yyyy-MM-dd HH:mm:ss'; texts in apostrophes with each apostrophe
// doubled. (A double quote stays single: inside apostrophes it needs no doubling, and doubled
// it would come back doubled.) Line breaks in a text are kept as blanks, since the import
// reads one statement per line.
class SqlExport {
public:
    static QString valueText(const QVariant& value);
    // The statement lines of one table for `select` (with named binds).
    static QStringList tableLines(TranslationStore& store, const QString& table, const QString& select,
                                  const QVariantHash& binds = {});
    // Appends the table's lines, one empty line, and one more empty line to `file` (created
    // when missing; a file that cannot be opened gives PeloraTemp.log in the temporary folder).
    // Returns the file written.
    static QString exportTable(TranslationStore& store, const QString& file, const QString& table,
                               const QString& select, const QVariantHash& binds = {});
    // The translations of one form (`formName` not empty) or of all forms: prevod_forme,
    // prevod_org and prevod_data in this order. Returns the file written.
    static QString generate(TranslationStore& store, const QString& file, const QString& programName,
                            const QString& formName);
};

} // namespace rek2::toolkit
