/*
 * Builds the spreadsheets that the import tests read, plus the mapping that reads them.
 * writeWorkbook puts one header string in A1 and writes each SheetRow one sheet row lower than its
 * index. It turns column letters into zero-based indexes and picks the cell type from the QVariant
 * type. importMapping marks data as starting at row 2 and assigns each import key a column letter.
 */
#include "ImportSheet.h"

#include "sheets/SheetReader.h"

#include <QDate>
#include <QFile>
#include <xlsxwriter.h>

namespace testsheet {

bool writeWorkbook(const QString& path, const QList<SheetRow>& rows)
{
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook* wb = workbook_new(file.constData());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Izplačila");
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "dd.mm.yyyy");
    // Only A1 is filled in the header row; rows[0] lands on zero-based row 1, the sheet's second
    // row.
    worksheet_write_string(ws, 0, 0, "Datum izplačila", nullptr); // header row 1
    for (int r = 0; r < rows.size(); ++r) {
        for (auto it = rows[r].cbegin(); it != rows[r].cend(); ++it) {
            // columnNumber is treated as one-based here; subtracting 1 gives libxlsxwriter's
            // zero-based column index.
            const auto col = lxw_col_t(rek2::sheets::columnNumber(it.key()) - 1);
            const auto row = lxw_row_t(r + 1);
            const QVariant& v = it.value();
            // A date is written as a date cell with a dd.mm.yyyy format at midnight, so the reader
            // sees a date rather than text.
            if (v.typeId() == QMetaType::QDate) {
                const QDate d = v.toDate();
                lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0};
                worksheet_write_datetime(ws, row, col, &dt, date);
            } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int) {
                // Only Int and Double become numbers; any other type, even another numeric one,
                // falls through to text.
                worksheet_write_number(ws, row, col, v.toDouble(), nullptr);
            } else {
                worksheet_write_string(ws, row, col, v.toString().toUtf8().constData(), nullptr);
            }
        }
    }
    // Individual write results are not checked; the result depends only on whether closing writes
    // the file.
    return workbook_close(wb) == LXW_NO_ERROR;
}

rek2::ImportMapping importMapping()
{
    rek2::ImportMapping m;
    m.exists = true;
    m.startPodatkov = 2;
    // Letters are spread with gaps up to BA, so single- and two-letter columns are both read.
    const std::pair<const char*, const char*> cols[] = {
        {"KOLONA_012", "A"},   {"KOLONA_012A", "B"},  {"KOLONA_010", "C"},   {"KOLONA_A001", "D"},
        {"KOLONA_A002", "E"},  {"KOLONA_A003", "F"},  {"KOLONA_A004", "G"},  {"KOLONA_A004A", "H"},
        {"KOLONA_A005", "Z"},  {"KOLONA_A051", "AA"}, {"KOLONA_A052", "AZ"}, {"KOLONA_A091O", "BA"},
        {"KOLONA_A091P", "I"}, {"KOLONA_A092O", "J"}, {"SFKPN", "K"},        {"SFVP", "L"},
    };
    for (const auto& [c, l] : cols)
        m.setValue(c, QString::fromLatin1(l));
    return m;
}

} // namespace testsheet
