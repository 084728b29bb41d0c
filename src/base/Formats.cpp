#include "base/Formats.h"

#include <charconv>
#include <cstring>
#include <string>
#include <cmath>
#include <cstdio>

namespace rek2::fmt {

QString date(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

QString date(const QDateTime& dt)
{
    return dt.isValid() ? date(dt.date()) : QString();
}

QString dateTime(const QDateTime& dt)
{
    if (!dt.isValid())
        return {};
    if (dt.time() == QTime(0, 0))
        return date(dt.date());
    return date(dt.date()) + u' ' + time(dt.time());
}

QString time(const QTime& t)
{
    return t.toString(QStringLiteral("HH:mm:ss"));
}

QDate parseDate(const QString& text)
{
    const QString t = text.trimmed();
    QDate d = QDate::fromString(t, QStringLiteral("d.M.yyyy"));
    if (!d.isValid())
        d = QDate::fromString(t, QStringLiteral("dd.MM.yyyy"));
    if (!d.isValid())
        d = parseTypedDate(t);
    return d;
}

QDate parseTypedDate(const QString& text)
{
    QString t = text;
    t.remove(u' ');
    if (t.endsWith(u'.'))
        t.chop(1);
    int day = 0, month = 0, year = 0;
    bool okD = false, okM = false, okY = false;
    QString y;
    if (t.contains(u'.')) {
        const QStringList parts = t.split(u'.');
        if (parts.size() != 3 || parts[0].size() > 2 || parts[1].size() > 2)
            return {};
        day = parts[0].toInt(&okD);
        month = parts[1].toInt(&okM);
        y = parts[2];
    } else if (t.size() == 8 || t.size() == 6) {
        day = t.left(2).toInt(&okD);
        month = t.mid(2, 2).toInt(&okM);
        y = t.mid(4);
    } else {
        return {};
    }
    if (y.size() != 4 && y.size() != 2)
        return {};
    for (QChar c : t)
        if (!c.isDigit() && c != u'.')
            return {};
    year = y.toInt(&okY);
    if (!okD || !okM || !okY)
        return {};
    if (y.size() == 2)
        year += 2000;
    return QDate::isValid(year, month, day) ? QDate(year, month, day) : QDate();
}

QString monthYear(const QDate& d)
{
    return d.toString(QStringLiteral("MM.yyyy"));
}

QString isoDate(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

QString yymmdd(const QDate& d)
{
    return d.toString(QStringLiteral("yyMMdd"));
}

namespace {
// Rounds |value| to `decimals` places, halves away from zero, on the value's shortest
// decimal form (so 2.675 rounds to 2.68, as a person reading the number expects).
// Integer digits followed by `decimals` fraction digits of |value|, rounded half up on the
// shortest 15-digit decimal form (the form the database shows), not on the binary double.
std::string roundedDigits(double value, int decimals)
{
    char buf[352];
    // As printf's "%.15g" (which the standard defines it by), at a fraction of its cost.
    const auto written = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(value), std::chars_format::general, 15);
    *written.ptr = '\0';
    if (std::strchr(buf, 'e') || std::strchr(buf, 'E'))
        std::snprintf(buf, sizeof buf, "%.*f", decimals + 3, std::fabs(value));
    const char* dot = std::strchr(buf, '.');
    const std::string intPart = dot ? std::string(static_cast<const char*>(buf), dot) : std::string(buf);
    const std::string frac = dot ? std::string(dot + 1) : std::string();
    const bool roundUp = int(frac.size()) > decimals && frac[decimals] >= '5';
    std::string digits = intPart + frac.substr(0, decimals);
    digits.append(std::size_t(decimals) + intPart.size() - digits.size(), '0');
    if (roundUp) {
        int i = int(digits.size()) - 1;
        for (; i >= 0 && digits[i] == '9'; --i)
            digits[i] = '0';
        if (i < 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[i];
    }
    return digits;
}
} // namespace

QString number(double value, const QString& pattern, QChar decimalSep, QChar thousandsSep)
{
    if (std::isnan(value))
        return {};
    if (pattern.isEmpty()) {
        QString s = QString::number(value, 'g', 15);
        return s.replace(u'.', decimalSep);
    }
    const bool grouping = pattern.contains(u',');
    const int dot = pattern.indexOf(u'.');
    const int decimals = dot >= 0 ? int(pattern.size()) - dot - 1 : 0;
    // "0" after the point is a decimal always shown, "#" one shown only when not a trailing
    // zero ("#,##0.##": 27,5 and 25).
    const int shownDecimals = dot >= 0 ? int(pattern.mid(dot + 1).count(u'0')) : 0;
    const std::string digits = roundedDigits(value, decimals);
    const std::size_t intLen = digits.size() - std::size_t(decimals);
    std::size_t first = 0;
    while (first + 1 < intLen && digits[first] == '0')
        ++first;
    const bool isZero = digits.find_first_not_of('0') == std::string::npos;

    QString out;
    out.reserve(int(digits.size() + digits.size() / 3 + 3));
    if (value < 0 && !isZero)
        out += u'-';
    if (intLen == 0)
        out += u'0';
    for (std::size_t i = first; i < intLen; ++i) {
        if (grouping && i > first && (intLen - i) % 3 == 0)
            out += thousandsSep;
        out += QLatin1Char(digits[i]);
    }
    std::size_t end = digits.size();
    while (end > intLen + std::size_t(shownDecimals) && digits[end - 1] == '0')
        --end;
    if (end > intLen) {
        out += decimalSep;
        for (std::size_t i = intLen; i < end; ++i)
            out += QLatin1Char(digits[i]);
    }
    return out;
}

QString amount(double value)
{
    return number(value, QStringLiteral("#,##0.00"));
}

QByteArray xmlAmountLatin1(double value)
{
    // number(value, "#0.00", '.', ',') without reading the pattern and without a QString: the
    // XML run and the check format four amounts for every record of the day.
    if (std::isnan(value))
        return {};
    const std::string digits = roundedDigits(value, 2);
    const std::size_t intLen = digits.size() - 2;
    std::size_t first = 0;
    while (first + 1 < intLen && digits[first] == '0')
        ++first;
    QByteArray out;
    out.reserve(qsizetype(intLen - first + 4));
    if (value < 0 && digits.find_first_not_of('0') != std::string::npos)
        out += '-';
    out.append(digits.data() + first, qsizetype(intLen - first));
    out += '.';
    out.append(digits.data() + intLen, 2);
    return out;
}

QString xmlAmount(double value)
{
    return QString::fromLatin1(xmlAmountLatin1(value));
}

qint64 xmlCents(double value)
{
    if (std::isnan(value))
        return 0;
    const std::string digits = roundedDigits(value, 2);
    if (digits.size() > 17) // beyond what a qint64 of cents holds exactly
        return qRound64(xmlAmountLatin1(value).toDouble() * 100.0);
    qint64 cents = 0;
    for (const char c : digits)
        cents = cents * 10 + (c - '0');
    return value < 0 ? -cents : cents;
}

} // namespace rek2::fmt
