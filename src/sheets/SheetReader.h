#pragma once
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <vector>

// Reading the first worksheet of a workbook (.xlsx, .ods, .xls, .csv) as rows of cells,
// without any spreadsheet application. Every failure is a rek2::Error whose text names the file.
namespace rek2::sheets {

// One cell value. Dates are kept as a day number counted from 30.12.1899 (day 0),
// the fraction being the time of day; this is the value the workbook itself stores
// for .xlsx and .xls in the 1900 date system.
struct Cell {
    enum class Type { Empty, Text, Number, Date };

    Type type = Type::Empty;
    // Text: the text. Number and Date: the form the file writes the value in, where the
    // file has one (a .csv field, the shown text of an .ods cell); empty otherwise.
    QString text;
    // Number: the value. Date: the day number (see above).
    double number = 0;

    bool isEmpty() const { return type == Type::Empty; }
    // Date cells: the day and the time of day; invalid for other types.
    QDate date() const;
    QDateTime dateTime() const;
    // The cell as the user reads it: the text of a text cell; the written form of a
    // number or date when the file has one, else a number with a decimal comma and no
    // thousands separator ("1234,5"), a date as dd.MM.yyyy (with hh:mm:ss when the
    // time is not midnight); empty for an empty cell.
    QString toText() const;

    static Cell makeText(QString t);
    static Cell makeNumber(double v, QString written = {});
    static Cell makeDate(double dayNumber, QString written = {});
};

// One worksheet row; cells[0] is column A. Cells past the end of the vector are empty.
struct Row {
    int index = 0; // 1-based row number on the sheet
    std::vector<Cell> cells;

    // Column counted from 1 (A = 1, Z = 26, AA = 27); an empty cell when out of range.
    const Cell& cell(int column) const;
};

enum class Format { Xlsx, Ods, Xls, Csv };

// Bounds that keep a damaged or hostile file from exhausting memory or time.
struct Limits {
    // Largest uncompressed zip entry read (also counted while reading, so a lying header does not help).
    std::int64_t maxEntryBytes = std::int64_t(512) << 20;
    // An entry larger than ratioFloorBytes whose size exceeds its compressed size this many times is refused.
    double maxCompressionRatio = 1000;
    std::int64_t ratioFloorBytes = std::int64_t(16) << 20;
    // Largest .csv (and .xls) file read.
    std::int64_t maxFileBytes = std::int64_t(512) << 20;
    // Sheet size: rows and columns past these are refused; the number of cells delivered
    // (empty cells inside rows included) is capped by maxCells.
    int maxRows = 1048576;
    int maxColumns = 16384;
    std::int64_t maxCells = 50'000'000;
};

// Streams the used range of a worksheet from row 1 down to the last row holding a value.
// Every row number in between is delivered (rows without values as rows without cells);
// trailing empty cells of a row are dropped, and so are empty rows after the last used one.
class SheetReader {
public:
    virtual ~SheetReader();
    SheetReader(const SheetReader&) = delete;
    SheetReader& operator=(const SheetReader&) = delete;

    // Fills `row` with the next row and returns true, or returns false at the end of the sheet.
    // Throws rek2::Error when the file is damaged.
    bool next(Row& row);

    const QString& fileName() const { return m_fileName; }
    Format format() const { return m_format; }
    // How the bytes of a text file (.csv) were read ("UTF-8", "Windows-1250", ...);
    // empty for workbooks, whose format fixes their encoding.
    const QString& encoding() const { return m_encoding; }

protected:
    SheetReader(QString fileName, Format format, const Limits& limits);
    // Produces the next row that may hold values, with rows in ascending order.
    // Rows without values may be returned or left out. Returns false at the end.
    virtual bool fetch(Row& row) = 0;
    // An error naming the file: "Datoteka "NAME" je poškodovana: DETAIL".
    [[noreturn]] void damaged(const QString& detail) const;

    const Limits m_limits;
    QString m_encoding;

private:
    QString m_fileName;
    Format m_format;
    Row m_pending;
    bool m_hasPending = false;
    bool m_finished = false;
    int m_lastIndex = 0;
    std::int64_t m_cells = 0;
};

// Opens the first worksheet of a file. The format is taken from the content (zip with an
// .ods or .xlsx inside, the .xls compound file) and otherwise from the extension
// (.csv and .txt are read as text).
std::unique_ptr<SheetReader> openSheet(const QString& path, const Limits& limits = {});
// Opens a file as the given format, without looking at its extension.
std::unique_ptr<SheetReader> openSheet(const QString& path, Format format, const Limits& limits = {});
// Reads a workbook held in memory; `name` names it in messages.
std::unique_ptr<SheetReader> openSheetData(const QByteArray& data, Format format, const QString& name,
                                           const Limits& limits = {});

// Column letters: "A" -> 1, "Z" -> 26, "AA" -> 27, "ZZ" -> 702; 0 when `letters` is not
// a column name (only capital letters A..Z, one to three of them).
int columnNumber(QStringView letters);
// 1 -> "A", 27 -> "AA"; empty for a number below 1.
QString columnLetters(int column);

} // namespace rek2::sheets
