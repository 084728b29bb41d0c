/*
 * Turns a workbook file or byte array into a stream of rows: the open functions check the first
 * bytes, the zip entries or the requested format, apply the size limits, and hand the data to a
 * format reader. Every failure is thrown as rek2::Error naming the file. A reader's fetch supplies
 * raw rows, and SheetReader::next trims them, checks their order and the limits, and fills gaps
 * with empty rows, so a caller only calls next until it returns false. The cell value helpers and
 * the date, time and number parsers here are shared by all readers, and dates on both sides count
 * from the same day 0.
 */
#include "sheets/SheetReader.h"
#include "sheets/SheetInternals.h"

#include "base/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <charconv>
#include <cmath>

namespace rek2::sheets {

namespace {
const QDate kDayZero(1899, 12, 30);
// Row::cell returns this by reference for columns outside a row, so it has to outlive every
// caller.
const Cell kEmptyCell;
} // namespace

// ---- Cell -------------------------------------------------------------------------------

Cell Cell::makeText(QString t)
{
    Cell c;
    // An empty string makes an Empty cell rather than an empty Text cell, so the trimming in
    // next() treats it as empty.
    if (!t.isEmpty()) {
        c.type = Type::Text;
        c.text = std::move(t);
    }
    return c;
}

Cell Cell::makeNumber(double v, QString written)
{
    Cell c;
    c.type = Type::Number;
    c.number = v;
    c.text = std::move(written);
    return c;
}

Cell Cell::makeDate(double dayNumber, QString written)
{
    Cell c;
    c.type = Type::Date;
    c.number = dayNumber;
    c.text = std::move(written);
    return c;
}

QDate Cell::date() const
{
    if (type != Type::Date || !std::isfinite(number) || std::fabs(number) > 3e6)
        return {};
    // floor keeps negative fractions on the earlier day: -0.25 is day -1, 29.12.1899, and dateTime
    // adds the remaining 0.75 as 18:00.
    return kDayZero.addDays(static_cast<qint64>(std::floor(number)));
}

QDateTime Cell::dateTime() const
{
    const QDate d = date();
    if (!d.isValid())
        return {};
    const double fraction = number - std::floor(number);
    qint64 ms = std::llround(fraction * 86400000.0);
    // Round to whole seconds: the stored fraction is binary and rarely exact.
    ms = (ms + 500) / 1000 * 1000;
    return QDateTime(d, QTime(0, 0)).addMSecs(ms);
}

QString Cell::toText() const
{
    switch (type) {
    case Type::Empty:
        return {};
    case Type::Text:
        return text;
    case Type::Number: {
        if (!text.isEmpty())
            return text;
        // Whole numbers print without a decimal part, so 1234.0 becomes "1234". Other values use
        // 15 significant digits with the point turned into a comma, so 1234.5 becomes "1234,5".
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number, 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
    }
    case Type::Date: {
        if (!text.isEmpty())
            return text;
        const QDateTime dt = dateTime();
        if (!dt.isValid())
            return QString::number(number, 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
        // A value between 0 and 1 is a time without a date, so 0.5 shows as "12:00:00" and not as
        // "30.12.1899 12:00:00".
        if (number >= 0 && number < 1 && dt.time() != QTime(0, 0))
            return dt.time().toString(QStringLiteral("hh:mm:ss"));
        if (dt.time() == QTime(0, 0))
            return dt.date().toString(QStringLiteral("dd.MM.yyyy"));
        return dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    }
    return {};
}

const Cell& Row::cell(int column) const
{
    // Columns count from 1 while the vector counts from 0. Column 0, negative columns and columns
    // past the trimmed end all give the shared empty cell.
    if (column < 1 || static_cast<size_t>(column) > cells.size())
        return kEmptyCell;
    return cells[static_cast<size_t>(column - 1)];
}

// ---- Column letters ---------------------------------------------------------------------

int columnNumber(QStringView letters)
{
    if (letters.isEmpty() || letters.size() > 3)
        return 0;
    int n = 0;
    for (QChar ch : letters) {
        if (ch < QLatin1Char('A') || ch > QLatin1Char('Z'))
            return 0;
        // Base 26 with A = 1 and no zero digit: "AB" is 1 * 26 + 2 = 28, and the three-letter
        // limit caps the result at 18278 for "ZZZ". Lowercase letters give 0.
        n = n * 26 + (ch.unicode() - 'A' + 1);
    }
    return n;
}

QString columnLetters(int column)
{
    QString s;
    while (column > 0) {
        // Subtracting 1 first keeps Z a single letter. For 26, rem is 25 ('Z') and column becomes
        // 0. For 28, the result is 'B' and then 'A', giving "AB".
        const int rem = (column - 1) % 26;
        s.prepend(QChar('A' + rem));
        column = (column - 1) / 26;
    }
    return s;
}

// ---- SheetReader ------------------------------------------------------------------------

SheetReader::SheetReader(QString fileName, Format format, const Limits& limits)
    : m_limits(limits), m_fileName(std::move(fileName)), m_format(format)
{
}

SheetReader::~SheetReader() = default;

void SheetReader::damaged(const QString& detail) const
{
    detail::throwDamaged(m_fileName, detail);
}

bool SheetReader::next(Row& row)
{
    if (m_finished)
        return false;
    // A fetched row waits as pending so that the missing rows before it can be delivered first,
    // one empty row per call.
    while (!m_hasPending) {
        Row fetched;
        if (!fetch(fetched)) {
            m_finished = true;
            return false;
        }
        auto& cells = fetched.cells;
        // Trimming happens here so that every reader gets the same result. A row with no cells
        // left is skipped; if later rows exist, it comes back as a gap row.
        while (!cells.empty() && cells.back().isEmpty())
            cells.pop_back();
        if (cells.empty())
            continue;
        // Row indices must rise strictly and stay within maxRows. A repeated or backward row
        // number, or one beyond the limit, marks the file as damaged.
        if (fetched.index <= m_lastIndex || fetched.index > m_limits.maxRows)
            damaged(QStringLiteral("vrstica %1 ni v pravem zaporedju ali je izven lista").arg(fetched.index));
        m_pending = std::move(fetched);
        m_hasPending = true;
    }
    // Example: the last delivered row is 2 and the pending row is 5. The next calls give rows 3
    // and 4 without cells, then row 5.
    if (m_lastIndex + 1 < m_pending.index) {
        row.index = ++m_lastIndex;
        row.cells.clear();
        return true;
    }
    // This total runs across the whole sheet and includes the empty cells inside rows.
    m_cells += static_cast<std::int64_t>(m_pending.cells.size());
    if (m_cells > m_limits.maxCells)
        damaged(QStringLiteral("list ima več kot %1 celic").arg(m_limits.maxCells));
    row = std::move(m_pending);
    m_pending = Row();
    m_hasPending = false;
    m_lastIndex = row.index;
    return true;
}

// ---- Shared helpers ---------------------------------------------------------------------

namespace detail {

QString displayName(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

void throwDamaged(const QString& file, const QString& detail)
{
    throw rek2::Error(QStringLiteral("Datoteka \"%1\" je poškodovana ali ni veljaven delovni zvezek: %2")
                          .arg(file, detail));
}

void throwEmpty(const QString& file)
{
    throw rek2::Error(QStringLiteral("Datoteka \"%1\" je prazna.").arg(file));
}

void throwNotWorkbook(const QString& file)
{
    throw rek2::Error(
        QStringLiteral("Datoteka \"%1\" ni delovni zvezek v obliki .xlsx, .ods, .xls ali .csv.").arg(file));
}

double dayNumber(const QDate& date, const QTime& time)
{
    const double days = static_cast<double>(kDayZero.daysTo(date));
    return days + time.msecsSinceStartOfDay() / 86400000.0;
}

std::optional<double> parseDouble(QByteArrayView text)
{
    // from_chars accepts neither leading whitespace nor a plus sign, so both are removed first; "
    // +1.5\n" gives 1.5.
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.chop(1);
    if (!text.isEmpty() && text.front() == '+')
        text = text.sliced(1);
    if (text.isEmpty())
        return std::nullopt;
    double v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    // The whole text must be used, so "1,5" and "12abc" fail. Infinity and NaN, which from_chars
    // can read, are refused too.
    if (ec != std::errc() || ptr != end || !std::isfinite(v))
        return std::nullopt;
    return v;
}

namespace {
bool digits(QByteArrayView t, qsizetype from, qsizetype n, int& out)
{
    if (from + n > t.size())
        return false;
    out = 0;
    for (qsizetype i = from; i < from + n; ++i) {
        if (t[i] < '0' || t[i] > '9')
            return false;
        out = out * 10 + (t[i] - '0');
    }
    return true;
}
} // namespace

std::optional<double> parseIsoDateTime(QByteArrayView t)
{
    int y, mo, d;
    if (!digits(t, 0, 4, y) || t.size() < 10 || t[4] != '-' || !digits(t, 5, 2, mo) || t[7] != '-'
        || !digits(t, 8, 2, d))
        return std::nullopt;
    // QDate rejects impossible days such as 2023-02-30.
    const QDate date(y, mo, d);
    if (!date.isValid())
        return std::nullopt;
    if (t.size() == 10)
        return dayNumber(date);
    // Date and time are joined by T or a space. For example, "2024-03-15T12:00:00" gives the
    // date's day number plus 0.5.
    if (t[10] != 'T' && t[10] != ' ')
        return std::nullopt;
    const auto time = parseTimeOfDay(t.sliced(11));
    if (!time)
        return std::nullopt;
    return dayNumber(date) + *time;
}

std::optional<double> parseTimeOfDay(QByteArrayView t)
{
    if (t.startsWith("PT")) {
        // ISO duration as .ods writes a time: PT12H30M15S (fractional seconds allowed).
        double total = 0;
        qsizetype i = 2;
        bool any = false;
        // Each part is a number followed by H, M or S, in any order. "PT1H30M" gives 3600 + 1800 =
        // 5400 seconds, which is 0.0625 of a day. Hours are not bounded to one day, so the result
        // can exceed 1.
        while (i < t.size()) {
            qsizetype j = i;
            while (j < t.size() && ((t[j] >= '0' && t[j] <= '9') || t[j] == '.'))
                ++j;
            if (j == i || j >= t.size())
                return std::nullopt;
            const auto v = parseDouble(t.sliced(i, j - i));
            if (!v || *v > 1e7)
                return std::nullopt;
            switch (t[j]) {
            case 'H': total += *v * 3600; break;
            case 'M': total += *v * 60; break;
            case 'S': total += *v; break;
            default: return std::nullopt;
            }
            any = true;
            i = j + 1;
        }
        if (!any)
            return std::nullopt;
        return total / 86400.0;
    }
    int h, m, s = 0;
    if (!digits(t, 0, 2, h) || t.size() < 5 || t[2] != ':' || !digits(t, 3, 2, m))
        return std::nullopt;
    qsizetype pos = 5;
    if (t.size() > 5 && t[5] == ':') {
        if (!digits(t, 6, 2, s))
            return std::nullopt;
        pos = 8;
    }
    double frac = 0;
    // The seconds fraction may follow a point or a comma and have any number of digits:
    // "10:20:30.5" is (36000 + 1200 + 30 + 0.5) / 86400.
    if (pos < t.size() && (t[pos] == '.' || t[pos] == ',')) {
        qsizetype e = pos + 1;
        double scale = 0.1;
        while (e < t.size() && t[e] >= '0' && t[e] <= '9') {
            frac += (t[e] - '0') * scale;
            scale /= 10;
            ++e;
        }
        pos = e;
    }
    // A zone suffix (Z, +01:00) is ignored: the sheet's local time is meant.
    if (pos < t.size() && t[pos] != 'Z' && t[pos] != '+' && t[pos] != '-')
        return std::nullopt;
    if (h > 23 || m > 59 || s > 59)
        return std::nullopt;
    return (h * 3600 + m * 60 + s + frac) / 86400.0;
}

} // namespace detail

// ---- Factory ----------------------------------------------------------------------------

namespace {

using namespace detail;

QByteArray readHead(const QString& path, const QString& name)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw rek2::Error(QStringLiteral("Datoteke \"%1\" ni mogoče odpreti: %2").arg(name, f.errorString()));
    return f.read(8);
}

bool isZip(QByteArrayView head)
{
    return head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06");
}

bool isCompoundFile(QByteArrayView head)
{
    return head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

std::unique_ptr<SheetReader> zipReader(std::unique_ptr<ZipArchive> zip, const QString& name, const Limits& limits,
                                       std::optional<Format> wanted)
{
    Format format;
    if (wanted) {
        format = *wanted;
    } else if (zip->contains(QStringLiteral("mimetype"))) {
        // A mimetype entry decides on its own: a zip whose mimetype is anything other than an
        // OpenDocument spreadsheet is refused, even if it holds other workbook entries.
        const QByteArray mime = zip->readSmall(QStringLiteral("mimetype"), 256);
        if (!mime.startsWith("application/vnd.oasis.opendocument.spreadsheet"))
            throwNotWorkbook(name);
        format = Format::Ods;
    } else if (zip->contains(QStringLiteral("[Content_Types].xml"))) {
        format = Format::Xlsx;
    } else if (zip->contains(QStringLiteral("content.xml"))) {
        format = Format::Ods;
    } else {
        throwNotWorkbook(name);
    }
    if (format == Format::Ods)
        return makeOdsReader(std::move(zip), name, limits);
    return makeXlsxReader(std::move(zip), name, limits);
}

QByteArray readWhole(const QString& path, const QString& name, const Limits& limits)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw rek2::Error(QStringLiteral("Datoteke \"%1\" ni mogoče odpreti: %2").arg(name, f.errorString()));
    // The size is checked before readAll, so a file that is too large is never loaded. The message
    // gives the limit in whole megabytes, 512 by default.
    if (f.size() > limits.maxFileBytes)
        throw rek2::Error(QStringLiteral("Datoteka \"%1\" je prevelika (več kot %2 MB).")
                              .arg(name).arg(limits.maxFileBytes >> 20));
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw rek2::Error(QStringLiteral("Datoteke \"%1\" ni mogoče prebrati: %2").arg(name, f.errorString()));
    return data;
}

std::unique_ptr<SheetReader> openAs(const QString& path, const QString& name, Format format, const Limits& limits)
{
    // Zero size counts as empty only for an existing file, so a missing file goes on to the format
    // code and fails there with its own error.
    if (QFileInfo(path).size() == 0 && QFileInfo::exists(path))
        throwEmpty(name);
    switch (format) {
    case Format::Xlsx:
    case Format::Ods:
        return zipReader(std::make_unique<ZipArchive>(path, name, limits), name, limits, format);
    case Format::Xls: {
        // The .xls reader receives only the path, so its size limit is enforced here.
        if (QFileInfo(path).size() > limits.maxFileBytes)
            throw rek2::Error(QStringLiteral("Datoteka \"%1\" je prevelika (več kot %2 MB).")
                                  .arg(name).arg(limits.maxFileBytes >> 20));
        return makeXlsReader(path, name, limits);
    }
    case Format::Csv:
        return makeCsvReader(readWhole(path, name, limits), name, limits);
    }
    throwNotWorkbook(name);
}

} // namespace

std::unique_ptr<SheetReader> openSheet(const QString& path, Format format, const Limits& limits)
{
    const QString name = displayName(path);
    // This call only checks that the file opens; its bytes are not used.
    readHead(path, name); // a missing or unreadable file is reported as such
    return openAs(path, name, format, limits);
}

std::unique_ptr<SheetReader> openSheet(const QString& path, const Limits& limits)
{
    const QString name = displayName(path);
    const QByteArray head = readHead(path, name);
    if (head.isEmpty())
        throwEmpty(name);
    if (isZip(head))
        return zipReader(std::make_unique<ZipArchive>(path, name, limits), name, limits, std::nullopt);
    if (isCompoundFile(head))
        return openAs(path, name, Format::Xls, limits);
    const QString suffix = QFileInfo(path).suffix().toLower();
    // A workbook extension on content that matched neither signature means the file is not what
    // its name says. Any other extension, not only .csv or .txt, is read as text.
    if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xlsm") || suffix == QLatin1String("ods")
        || suffix == QLatin1String("xls"))
        throwNotWorkbook(name);
    return openAs(path, name, Format::Csv, limits);
}

std::unique_ptr<SheetReader> openSheetData(const QByteArray& data, Format format, const QString& name,
                                           const Limits& limits)
{
    if (data.isEmpty())
        throwEmpty(name);
    switch (format) {
    case Format::Xlsx:
    case Format::Ods:
        return zipReader(std::make_unique<ZipArchive>(data, name, limits), name, limits, format);
    case Format::Csv:
        // Data held in memory bypasses readWhole, so the .csv size limit is checked here.
        if (data.size() > limits.maxFileBytes)
            throw rek2::Error(QStringLiteral("Datoteka \"%1\" je prevelika (več kot %2 MB).")
                                  .arg(name).arg(limits.maxFileBytes >> 20));
        return makeCsvReader(data, name, limits);
    case Format::Xls: {
        // The .xls library reads files only.
        QTemporaryFile tmp;
        if (!tmp.open() || tmp.write(data) != data.size() || !tmp.flush())
            throw rek2::Error(QStringLiteral("Datoteke \"%1\" ni mogoče začasno shraniti.").arg(name));
        // XlsReader reads the whole workbook in its constructor, so the temporary file can
        // disappear when tmp goes out of scope after this returns.
        return makeXlsReader(tmp.fileName(), name, limits);
    }
    }
    throwNotWorkbook(name);
}

} // namespace rek2::sheets
