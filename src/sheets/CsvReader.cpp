// .csv as Slovenian spreadsheets write it: semicolon or comma, UTF-8 (with or without BOM)
// or Windows-1250, numbers with a decimal comma and dates as dd.mm.yyyy.
#include "sheets/SheetInternals.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace rek2::sheets::detail {

namespace {

QString decode(const QByteArray& data)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data.constData() + 3, data.size() - 3);
    if (const auto bom = QStringConverter::encodingForData(data); bom && *bom != QStringConverter::Utf8) {
        QStringDecoder decoder(*bom);
        return decoder(data);
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(data);
    if (!utf8.hasError())
        return text;
    QStringDecoder cp1250("windows-1250");
    if (cp1250.isValid())
        return cp1250(data);
    return QString::fromLatin1(data);
}

// The separator of the first record: a semicolon when one stands outside quotes,
// else a comma when one does, else a semicolon (a single column).
QChar detectSeparator(const QString& text)
{
    bool quoted = false, comma = false;
    for (QChar ch : text) {
        if (ch == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (!quoted) {
            if (ch == QLatin1Char(';'))
                return ch;
            if (ch == QLatin1Char(','))
                comma = true;
            else if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r'))
                break;
        }
    }
    return comma ? QLatin1Char(',') : QLatin1Char(';');
}

Cell classify(const QString& field)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?(?:\\d{1,3}(?:\\.\\d{3})+|\\d+)(?:,\\d+)?$"));
    static const QRegularExpression date(
        QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})(?:\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const QString t = field.trimmed();
    if (t.isEmpty())
        return {};
    if (t.size() <= 40) {
        if (number.match(t).hasMatch()) {
            QString plain = t;
            plain.remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.'));
            bool ok = false;
            const double v = plain.toDouble(&ok);
            if (ok)
                return Cell::makeNumber(v, field);
        }
        if (const auto m = date.match(t); m.hasMatch()) {
            const QDate d(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
            QTime time(0, 0);
            if (m.hasCaptured(4))
                time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.hasCaptured(6) ? m.captured(6).toInt() : 0);
            if (d.isValid() && time.isValid())
                return Cell::makeDate(dayNumber(d, time), field);
        }
    }
    return Cell::makeText(field);
}

class CsvReader final : public ReaderBase {
public:
    CsvReader(const QByteArray& data, const QString& name, const Limits& limits)
        : ReaderBase(name, Format::Csv, limits), m_text(decode(data))
    {
        m_separator = detectSeparator(m_text);
    }

protected:
    bool fetch(Row& row) override
    {
        if (m_pos >= m_text.size())
            return false;
        if (m_nextRow > m_limits.maxRows)
            damaged(QStringLiteral("datoteka ima več kot %1 vrstic").arg(m_limits.maxRows));
        row.index = m_nextRow++;
        row.cells.clear();
        const qsizetype n = m_text.size();
        const QChar* s = m_text.constData();
        QString field;
        bool atFieldStart = true, quoted = false;
        for (;;) {
            if (m_pos >= n) {
                addField(row, field);
                return true;
            }
            const QChar ch = s[m_pos];
            if (quoted) {
                if (ch == QLatin1Char('"')) {
                    if (m_pos + 1 < n && s[m_pos + 1] == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        m_pos += 2;
                    } else {
                        quoted = false;
                        ++m_pos;
                    }
                } else {
                    field += ch;
                    ++m_pos;
                }
                continue;
            }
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
    void addField(Row& row, const QString& field)
    {
        if (static_cast<int>(row.cells.size()) >= m_limits.maxColumns)
            damaged(QStringLiteral("vrstica %1 ima več kot %2 stolpcev").arg(row.index).arg(m_limits.maxColumns));
        row.cells.push_back(classify(field));
    }

    QString m_text;
    QChar m_separator;
    qsizetype m_pos = 0;
    int m_nextRow = 1;
};

} // namespace

std::unique_ptr<SheetReader> makeCsvReader(QByteArray data, const QString& name, const Limits& limits)
{
    if (data.isEmpty())
        throwEmpty(name);
    return std::make_unique<CsvReader>(data, name, limits);
}

} // namespace rek2::sheets::detail
