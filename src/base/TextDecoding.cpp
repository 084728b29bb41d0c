#include "base/TextDecoding.h"

#include <QStringConverter>
#include <QStringDecoder>
#include <array>
#include <iconv.h>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <vector>

namespace rek2 {

namespace {

// ---- 8-bit code pages -----------------------------------------------------------------------

// The characters of bytes 0x80..0xFF of a code page, taken from the C library's converter;
// 0 for a byte the code page leaves undefined or gives a control character.
using HighHalf = std::array<char32_t, 128>;

std::optional<HighHalf> highHalf(const char* iconvName)
{
    iconv_t cd = iconv_open("UTF-32LE", iconvName);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    HighHalf table{};
    for (int b = 0x80; b <= 0xFF; ++b) {
        char in = char(b);
        char32_t out = 0;
        char* inp = &in;
        size_t inLeft = 1;
        char* outp = reinterpret_cast<char*>(&out);
        size_t outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != size_t(-1) && outLeft == 0 && out >= 0xA0)
            table[size_t(b - 0x80)] = out;
    }
    iconv_close(cd);
    return table;
}

struct CodePage {
    const char* name;      // as logged
    const char* iconvName; // as the C library knows it
};

// In order of preference when two readings are equally good and give the same text.
constexpr CodePage kCodePages[] = {
    {"Windows-1250", "CP1250"},
    {"ISO-8859-2", "ISO-8859-2"},
    {"CP852", "IBM852"},
};
constexpr int kCodePageCount = int(std::size(kCodePages));

const std::optional<HighHalf>& table(int i)
{
    static const std::array<std::optional<HighHalf>, kCodePageCount> tables = [] {
        std::array<std::optional<HighHalf>, kCodePageCount> t;
        for (int k = 0; k < kCodePageCount; ++k)
            t[size_t(k)] = highHalf(kCodePages[k].iconvName);
        return t;
    }();
    return tables[size_t(i)];
}

// The text of the bytes in a code page; nullopt when a byte is undefined in it.
std::optional<QString> decodeIn(const HighHalf& t, const QByteArray& data)
{
    QString out;
    out.reserve(data.size());
    for (const char ch : data) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += QChar(b);
            continue;
        }
        const char32_t c = t[b - 0x80];
        if (c == 0)
            return std::nullopt;
        out += QChar(char16_t(c)); // every character of these code pages lies in the BMP
    }
    return out;
}

// ---- how plausible a reading is -------------------------------------------------------------

// The letters of the names this firm's returns carry.
bool homeLetter(QChar c)
{
    static const QString letters = QStringLiteral("čšžćđČŠŽĆĐ");
    return letters.contains(c);
}

// Non-ASCII characters that stand in ordinary text without being letters.
bool ordinarySign(QChar c)
{
    switch (c.unicode()) {
    case 0x00A0: // no-break space
    case 0x20AC: // euro sign
    case 0x201E: case 0x201C: case 0x201D: case 0x2018: case 0x2019: case 0x201A: // quotation marks
    case 0x2013: case 0x2014: // dashes
    case 0x2026: // ellipsis
    case 0x00B0: // degree
    case 0x2022: // bullet
    case 0x00AB: case 0x00BB: // guillemets
    case 0x00B7: // middle dot
        return true;
    default:
        return false;
    }
}

// A sign glued to a letter (the "®" of "®iga", the "¬" of "¬ebašek"): what a wrong code
// page produces where a letter belongs.
bool gluedSign(const QString& t, qsizetype i)
{
    const QChar c = t.at(i);
    if (c.unicode() < 0x80 || c.isLetter() || ordinarySign(c))
        return false;
    const bool before = i > 0 && t.at(i - 1).isLetter();
    const bool after = i + 1 < t.size() && t.at(i + 1).isLetter();
    return before || after;
}

struct Reading {
    int codePage = -1;
    QString text;
    int score = 0;
    qsizetype firstGlued = -1; // index of the first glued sign, -1 when none
};

Reading weigh(int codePage, QString text)
{
    Reading r;
    r.codePage = codePage;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80)
            continue;
        if (homeLetter(c)) {
            r.score += 2;
        } else if (c.isLetter()) {
            r.score += 1;
        } else if (!ordinarySign(c)) {
            r.score -= 3;
            if (r.firstGlued < 0 && gluedSign(text, i))
                r.firstGlued = i;
        }
    }
    r.text = std::move(text);
    return r;
}

// The start of the line holding index i.
qsizetype lineStart(const QString& t, qsizetype i)
{
    const qsizetype nl = t.lastIndexOf(u'\n', i - 1 < 0 ? 0 : i - 1);
    return i == 0 || nl < 0 ? 0 : nl + 1;
}

// ---- UTF-8 ----------------------------------------------------------------------------------

struct Utf8Scan {
    qsizetype firstBad = -1;  // offset of the first byte that is no part of a valid sequence
    qsizetype highBytes = 0;  // bytes >= 0x80
    qsizetype validHigh = 0;  // of them, bytes of valid multi-byte sequences
};

// The length of the valid UTF-8 sequence at i (lead byte >= 0x80), 0 when there is none.
int sequenceAt(const QByteArray& d, qsizetype i)
{
    const auto at = [&](qsizetype k) { return k < d.size() ? static_cast<unsigned char>(d[k]) : 0; };
    const unsigned char b = at(i);
    const auto cont = [&](qsizetype k) { return (at(k) & 0xC0) == 0x80; };
    if (b >= 0xC2 && b <= 0xDF)
        return cont(i + 1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        const unsigned char b1 = at(i + 1);
        if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 > 0x9F))
            return 0; // overlong, or a surrogate
        return cont(i + 1) && cont(i + 2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const unsigned char b1 = at(i + 1);
        if ((b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 > 0x8F))
            return 0;
        return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    }
    return 0;
}

Utf8Scan scanUtf8(const QByteArray& d, qsizetype from)
{
    Utf8Scan s;
    for (qsizetype i = from; i < d.size();) {
        if (static_cast<unsigned char>(d[i]) < 0x80) {
            ++i;
            continue;
        }
        const int n = sequenceAt(d, i);
        if (n == 0) {
            if (s.firstBad < 0)
                s.firstBad = i;
            ++s.highBytes;
            ++i;
        } else {
            s.highBytes += n;
            s.validHigh += n;
            i += n;
        }
    }
    return s;
}

QString utf8Prefix(const QByteArray& d, qsizetype from, qsizetype to)
{
    return QString::fromUtf8(d.constData() + from, to - from);
}

QString hexByte(char b)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(static_cast<unsigned char>(b), 2, 16, QLatin1Char('0')).toUpper();
}

// ---- UTF-16 and UTF-32 ----------------------------------------------------------------------

// The text of UTF-16 code units, refused at an unpaired surrogate or a NUL character.
DecodedText fromUtf16(const QByteArray& d, qsizetype from, bool bigEndian, const QString& encoding)
{
    DecodedText r;
    if ((d.size() - from) % 2 != 0) {
        r.problem = QStringLiteral("besedilo v kodiranju %1 ima liho število bajtov (datoteka je okrnjena ali ni besedilo)")
                        .arg(encoding);
        return r;
    }
    QString text;
    text.reserve((d.size() - from) / 2);
    const auto unit = [&](qsizetype k) -> char16_t {
        const auto lo = static_cast<unsigned char>(d[k + (bigEndian ? 1 : 0)]);
        const auto hi = static_cast<unsigned char>(d[k + (bigEndian ? 0 : 1)]);
        return char16_t(hi << 8 | lo);
    };
    for (qsizetype k = from; k < d.size(); k += 2) {
        const char16_t u = unit(k);
        if (QChar::isHighSurrogate(u) && k + 2 < d.size() && QChar::isLowSurrogate(unit(k + 2))) {
            text += QChar(u);
            text += QChar(unit(k + 2));
            k += 2;
            continue;
        }
        if (QChar::isSurrogate(u) || u == 0) {
            r.text = text;
            r.offset = k;
            r.problem = u == 0 ? QStringLiteral("besedilo v kodiranju %1 vsebuje znak NUL").arg(encoding)
                               : QStringLiteral("besedilo v kodiranju %1 vsebuje nepopoln znak").arg(encoding);
            return r;
        }
        text += QChar(u);
    }
    r.text = std::move(text);
    r.encoding = encoding;
    return r;
}

// UTF-16 without a byte-order mark: zero bytes at every other position, as Latin text
// written in it has them. Returns true for big-endian in `bigEndian`.
bool looksLikeUtf16(const QByteArray& d, bool& bigEndian)
{
    const qsizetype pairs = d.size() / 2;
    if (pairs < 1)
        return false;
    qsizetype zeroEven = 0, zeroOdd = 0;
    for (qsizetype k = 0; k + 1 < d.size(); k += 2) {
        zeroEven += d[k] == 0;
        zeroOdd += d[k + 1] == 0;
    }
    // At least a third of the characters in the Latin-1 range, and hardly a zero on the other side.
    const auto pattern = [&](qsizetype zeros, qsizetype other) { return zeros * 3 >= pairs && other * 10 <= zeros; };
    if (pattern(zeroOdd, zeroEven)) {
        bigEndian = false;
        return true;
    }
    if (pattern(zeroEven, zeroOdd)) {
        bigEndian = true;
        return true;
    }
    return false;
}

// Bytes that are not UTF-8: the code page whose reading looks like the firm's text.
DecodedText decode8Bit(const QByteArray& data)
{
    std::vector<Reading> readings;
    for (int k = 0; k < kCodePageCount; ++k)
        if (const std::optional<HighHalf>& t = table(k))
            if (std::optional<QString> text = decodeIn(*t, data))
                readings.push_back(weigh(k, std::move(*text)));
    DecodedText r;
    QStringList names;
    for (const CodePage& cp : kCodePages)
        names << QString::fromLatin1(cp.name);
    if (readings.empty()) {
        r.problem = QStringLiteral("bajti niso besedilo v nobenem od kodiranj UTF-8, %1").arg(names.join(QStringLiteral(", ")));
        return r;
    }
    std::stable_sort(readings.begin(), readings.end(), [](const Reading& a, const Reading& b) { return a.score > b.score; });
    const Reading& best = readings.front();
    for (size_t k = 1; k < readings.size(); ++k) {
        const Reading& other = readings[k];
        if (other.score != best.score || other.text == best.text)
            continue;
        qsizetype at = 0;
        while (best.text.at(at) == other.text.at(at))
            ++at;
        r.text = best.text.left(at);
        r.offset = at;
        r.problem = QStringLiteral("črke se v kodiranjih %1 in %2 berejo različno (\"%3\" ali \"%4\"), "
                                   "iz besedila pa ni mogoče presoditi, katero je pravo")
                        .arg(QString::fromLatin1(kCodePages[best.codePage].name),
                             QString::fromLatin1(kCodePages[other.codePage].name), best.text.mid(lineStart(best.text, at), 40).section(u'\n', 0, 0),
                             other.text.mid(lineStart(other.text, at), 40).section(u'\n', 0, 0));
        return r;
    }
    if (best.firstGlued >= 0) {
        r.text = best.text.left(best.firstGlued);
        r.offset = best.firstGlued;
        r.problem = QStringLiteral("besedilo ni videti pravilno v nobenem od kodiranj UTF-8, %1 (najboljše branje: \"%2\")")
                        .arg(names.join(QStringLiteral(", ")),
                             best.text.mid(lineStart(best.text, best.firstGlued), 40).section(u'\n', 0, 0));
        return r;
    }
    r.text = best.text;
    r.encoding = QString::fromLatin1(kCodePages[best.codePage].name);
    return r;
}

} // namespace

int lineAtEnd(const QString& textBefore)
{
    return int(textBefore.count(u'\n')) + 1;
}

DecodedText decodeText(const QByteArray& data)
{
    DecodedText r;
    // A byte-order mark decides.
    if (data.startsWith("\xEF\xBB\xBF")) {
        const Utf8Scan s = scanUtf8(data, 3);
        if (s.firstBad >= 0) {
            r.text = utf8Prefix(data, 3, s.firstBad);
            r.offset = s.firstBad;
            r.problem = QStringLiteral("bajt %1 ni veljaven znak UTF-8 (datoteka je označena kot UTF-8)")
                            .arg(hexByte(data[s.firstBad]));
            return r;
        }
        r.text = utf8Prefix(data, 3, data.size());
        r.encoding = QStringLiteral("UTF-8 z oznako BOM");
    } else if (const auto bom = QStringConverter::encodingForData(data); bom && *bom != QStringConverter::Utf8) {
        if (*bom == QStringConverter::Utf16LE || *bom == QStringConverter::Utf16BE) {
            const bool be = *bom == QStringConverter::Utf16BE;
            r = fromUtf16(data, 2, be, be ? QStringLiteral("UTF-16BE z oznako BOM") : QStringLiteral("UTF-16LE z oznako BOM"));
            if (!r.ok())
                return r;
        } else {
            QStringDecoder dec(*bom);
            QString text = dec(data);
            const QString name = QString::fromLatin1(QStringConverter::nameForEncoding(*bom)) + QStringLiteral(" z oznako BOM");
            if (dec.hasError()) {
                r.problem = QStringLiteral("besedilo v kodiranju %1 je poškodovano").arg(name);
                return r;
            }
            if (text.startsWith(QChar(0xFEFF)))
                text.remove(0, 1);
            if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0) {
                r.text = text.left(nul);
                r.problem = QStringLiteral("besedilo v kodiranju %1 vsebuje znak NUL").arg(name);
                return r;
            }
            r.text = std::move(text);
            r.encoding = name;
        }
    } else if (bool be = false; data.contains('\0') && looksLikeUtf16(data, be)) {
        r = fromUtf16(data, 0, be, be ? QStringLiteral("UTF-16BE brez oznake BOM") : QStringLiteral("UTF-16LE brez oznake BOM"));
        if (!r.ok())
            return r;
    } else if (const qsizetype nul = data.indexOf('\0'); nul >= 0) {
        r.text = QString::fromUtf8(data.constData(), nul); // the place only: decoded as far as it goes
        r.offset = nul;
        r.problem = QStringLiteral("vsebuje ničelni bajt (znak NUL), ki ga besedilo ne sme imeti");
        return r;
    } else {
        const Utf8Scan s = scanUtf8(data, 0);
        if (s.firstBad < 0) {
            r.text = QString::fromUtf8(data);
            r.encoding = QStringLiteral("UTF-8");
        } else if (s.validHigh * 2 >= s.highBytes) {
            // Mostly UTF-8: the stray bytes are damage, not another code page.
            r.text = utf8Prefix(data, 0, s.firstBad);
            r.offset = s.firstBad;
            r.problem = QStringLiteral("bajt %1 ni veljaven znak UTF-8, datoteka pa je sicer v kodiranju UTF-8")
                            .arg(hexByte(data[s.firstBad]));
            return r;
        } else {
            return decode8Bit(data);
        }
    }
    // A NUL character decoded from a marked file is no text either.
    if (const qsizetype nul = r.text.indexOf(QChar(0)); nul >= 0) {
        r.text.truncate(nul);
        r.offset = nul;
        r.problem = QStringLiteral("besedilo v kodiranju %1 vsebuje znak NUL").arg(r.encoding);
        r.encoding.clear();
    }
    return r;
}

} // namespace rek2
