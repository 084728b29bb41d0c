// .csv as Slovenian spreadsheets write it: semicolon or comma, numbers with a decimal comma
// and dates as dd.mm.yyyy; the encoding is decided from the bytes (decodeText).
#include "sheets/SheetInternals.h"

#include "base/Error.h"
#include "base/TextDecoding.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace rek2::sheets::detail {

namespace {

// The separator of the first record: a semicolon when one stands outside quotes,
// else a comma when one does, else a semicolon (a single column).
QChar detectSeparator(const QString& text)
{
    // A quote toggles the quoted state, so a doubled quote inside a quoted field toggles twice and
    // leaves the state unchanged; only characters outside quotes count.
    bool quoted = false, comma = false;
    for (QChar ch : text) {
        if (ch == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (!quoted) {
            // The first unquoted semicolon wins even after earlier commas: for `a,b;c` the result
            // is ';'.
            if (ch == QLatin1Char(';'))
                return ch;
            if (ch == QLatin1Char(','))
                comma = true;
            else if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r'))
                break;
        }
    }
    // A first record with neither separator, such as `abc`, reads as one column under ';'.
    return comma ? QLatin1Char(',') : QLatin1Char(';');
}

Cell classify(const QString& field)
{
    // Numbers take either dot-grouped thousands with exactly three digits per group or plain
    // digits, then an optional comma decimal part: "1.234,5" matches, while "1.23" does not and
    // stays text.
    static const QRegularExpression number(QStringLiteral("^[+-]?(?:\\d{1,3}(?:\\.\\d{3})+|\\d+)(?:,\\d+)?$"));
    static const QRegularExpression date(
        QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})(?:\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const QString t = field.trimmed();
    if (t.isEmpty())
        return {};
    // Fields longer than 40 characters are never tried as numbers or dates and stay text.
    if (t.size() <= 40) {
        if (number.match(t).hasMatch()) {
            QString plain = t;
            // Worked example: "1.234,5" loses its dots to become "1234,5", then the comma becomes
            // a point, giving "1234.5", which reads as 1234.5.
            plain.remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.'));
            bool ok = false;
            const double v = plain.toDouble(&ok);
            if (ok)
                return Cell::makeNumber(v, field);
        }
        if (const auto m = date.match(t); m.hasMatch()) {
            // QDate takes year, month and day from captures 3, 2 and 1. An impossible date such as
            // 31.02.2024 is invalid and falls through to text.
            const QDate d(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
            QTime time(0, 0);
            if (m.hasCaptured(4))
                time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.hasCaptured(6) ? m.captured(6).toInt() : 0);
            if (d.isValid() && time.isValid())
                return Cell::makeDate(dayNumber(d, time), field);
        }
    }
    // The untrimmed field is kept, as in the number and date cells.
    return Cell::makeText(field);
}

class CsvReader final : public ReaderBase {
public:
    CsvReader(const QByteArray& data, const QString& name, const Limits& limits)
        : ReaderBase(name, Format::Csv, limits)
    {
        // A decoding failure throws from refuse, so no reader is ever built over unreadable text.
        DecodedText decoded = decodeText(data);
        if (!decoded.ok())
            refuse(decoded, data);
        m_text = std::move(decoded.text);
        m_encoding = decoded.encoding;
        // The separator is chosen once from the first record and used for every record.
        m_separator = detectSeparator(m_text);
    }

protected:
    // Each call reads one record starting at m_pos. Text ending in a line break gives no extra
    // empty row, because the next call finds m_pos at the end.
    bool fetch(Row& row) override
    {
        if (m_pos >= m_text.size())
            return false;
        // The check runs before the index is taken, so only a record beyond maxRows is refused.
        if (m_nextRow > m_limits.maxRows)
            damaged(QStringLiteral("datoteka ima več kot %1 vrstic").arg(m_limits.maxRows));
        row.index = m_nextRow++;
        row.cells.clear();
        const qsizetype n = m_text.size();
        const QChar* s = m_text.constData();
        QString field;
        bool atFieldStart = true, quoted = false;
        for (;;) {
            // The end of the text closes the record, even inside an unclosed quote.
            if (m_pos >= n) {
                addField(row, field);
                return true;
            }
            const QChar ch = s[m_pos];
            if (quoted) {
                if (ch == QLatin1Char('"')) {
                    // Inside quotes a doubled quote is one literal quote: `"a""b"` gives a"b.
                    if (m_pos + 1 < n && s[m_pos + 1] == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        m_pos += 2;
                    } else {
                        // After the closing quote, any further characters join the field unquoted:
                        // `"a"b` gives ab.
                        quoted = false;
                        ++m_pos;
                    }
                } else {
                    field += ch;
                    ++m_pos;
                }
                continue;
            }
            // A quote opens quoting only at the start of a field; `a"b` is kept as written.
            if (ch == QLatin1Char('"') && atFieldStart) {
                quoted = true;
                atFieldStart = false;
                ++m_pos;
            } else if (ch == m_separator) {
                addField(row, field);
                field.clear();
                atFieldStart = true;
                ++m_pos;
            } else if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n')) {
                // CRLF is consumed as one break, and a lone CR also ends the record; line breaks
                // inside quotes stay in the field.
                m_pos += (ch == QLatin1Char('\r') && m_pos + 1 < n && s[m_pos + 1] == QLatin1Char('\n')) ? 2 : 1;
                addField(row, field);
                return true;
            } else {
                field += ch;
                atFieldStart = false;
                ++m_pos;
            }
        }
    }

private:
    // The text cannot be read: the row and column of the place, found by reading the text
    // before it as records.
    [[noreturn]] void refuse(const DecodedText& decoded, const QByteArray& data)
    {
        QString where;
        if (decoded.offset >= 0) {
            // When offset is non-negative, decoded.text holds the text read before the bad place;
            // the place is found by counting unquoted separators and line breaks in it.
            const QString& before = decoded.text;
            // Separators and quotes are ASCII: the raw bytes of the first record tell it.
            const QChar separator = detectSeparator(QString::fromLatin1(data.left(4096)).remove(QChar(0)));
            int row = 1, column = 1;
            bool quoted = false;
            for (const QChar ch : before) {
                if (ch == QLatin1Char('"'))
                    quoted = !quoted;
                else if (!quoted && ch == separator)
                    ++column;
                else if (!quoted && ch == QLatin1Char('\n')) {
                    ++row;
                    column = 1;
                }
            }
            where = QStringLiteral("vrstica %1, stolpec %2: ").arg(row).arg(sheets::columnLetters(column));
        }
        throw rek2::Error(QStringLiteral("Datoteke \"%1\" ni mogoče prebrati kot besedilo: %2%3.")
                              .arg(fileName(), where, decoded.problem));
    }

    void addField(Row& row, const QString& field)
    {
        // The limit is checked before the push, so a row never holds more than maxColumns cells.
        if (static_cast<int>(row.cells.size()) >= m_limits.maxColumns)
            damaged(QStringLiteral("vrstica %1 ima več kot %2 stolpcev").arg(row.index).arg(m_limits.maxColumns));
        row.cells.push_back(classify(field));
    }

    QString m_text;
    QChar m_separator;
    // Read position shared across fetch calls; it only moves forward.
    qsizetype m_pos = 0;
    int m_nextRow = 1;
};

} // namespace

std::unique_ptr<SheetReader> makeCsvReader(QByteArray data, const QString& name, const Limits& limits)
{
    // Empty data is refused before any decoding is tried.
    if (data.isEmpty())
        throwEmpty(name);
    return std::make_unique<CsvReader>(data, name, limits);
}

} // namespace rek2::sheets::detail
