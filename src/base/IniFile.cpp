/*
 * Reads and writes ini-style settings, reading the file again on every query. load() decodes and
 * vets the whole text, and parse() classifies each line. entries(), find() and setValue() then
 * walk those lines. find() falls back to a second file key by key, and problem() checks the file
 * that find reads first. A write rebuilds the whole text with the file's own line end and replaces
 * the file in one step.
 */
#include "base/IniFile.h"

#include "base/Error.h"
#include "base/SafeFile.h"
#include "base/TextDecoding.h"

#include <QFile>
#include <QFileInfo>

namespace rek2 {

namespace {

// One parsed line: a section header, a key=value entry, or anything else (kept as is).
struct Parsed {
    enum Kind { Other, Section, Entry } kind = Other;
    QString name;  // section or key, trimmed
    QString value; // entry value, trimmed
};

Parsed parse(const QString& line)
{
    Parsed p;
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#'))
        return p;
    if (t.startsWith(u'[')) {
        // A header without ']' stays Other, and text after ']' is ignored, so "[Main] x" names
        // section Main.
        const qsizetype close = t.indexOf(u']');
        if (close > 0) {
            p.kind = Parsed::Section;
            p.name = t.mid(1, close - 1).trimmed();
        }
        return p;
    }
    const qsizetype eq = t.indexOf(u'=');
    // Lines without '=' or starting with it, such as "=x", are rejected; only the first '='
    // splits, so "a=b=c" gives key a and value "b=c".
    if (eq <= 0)
        return p;
    p.kind = Parsed::Entry;
    p.name = t.left(eq).trimmed();
    p.value = t.mid(eq + 1).trimmed();
    return p;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A control character other than tab, line feed, carriage return and form feed.
bool controlCharacter(QChar c)
{
    const char16_t u = c.unicode();
    // Besides C0 controls, DEL and the C1 range U+0080 to U+009F count, so text that decodes to
    // them is refused.
    return (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r' && u != u'\f') || u == 0x7F
        || (u >= 0x80 && u < 0xA0);
}

} // namespace

IniFile::IniFile(QString filePath)
    : m_path(std::move(filePath))
{
}

bool IniFile::exists() const
{
    // The fallback counts, so a user without a file of their own still has settings that exist.
    return QFileInfo(m_path).isFile() || (!m_fallback.isEmpty() && QFileInfo(m_fallback).isFile());
}

QString IniFile::decode(const QByteArray& bytes)
{
    const DecodedText d = decodeText(bytes);
    // Empty both for bytes that are no text and for empty input.
    return d.ok() ? d.text : QString();
}

IniFile::Content IniFile::load() const
{
    Content c;
    // LF is the default, and it is also what a missing, oversized or non-text file reports.
    c.lineEnd = QStringLiteral("\n");
    QFile f(m_path);
    // A missing or unreadable file gives no lines and no problem, so it reads as holding no
    // settings.
    if (!f.open(QIODevice::ReadOnly))
        return c;
    // The size is checked before reading, so an oversized file is never loaded.
    if (f.size() > kMaxBytes) {
        c.problem = QStringLiteral("datoteka je večja od %1 KB, kar ni datoteka z nastavitvami").arg(kMaxBytes / 1024);
        return c;
    }
    const DecodedText d = decodeText(f.readAll());
    if (!d.ok()) {
        c.problem = QStringLiteral("vrstica %1: %2").arg(lineAtEnd(d.text)).arg(d.problem);
        return c;
    }
    const QString& text = d.text;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (controlCharacter(text.at(i))) {
            // The character's code point is shown as four hex digits with leading zeros, for
            // example U+0007.
            c.problem = QStringLiteral("vrstica %1 vsebuje kontrolni znak U+%2, datoteka ni besedilo")
                            .arg(lineAtEnd(text.left(i)))
                            .arg(text.at(i).unicode(), 4, 16, QLatin1Char('0'));
            return c;
        }
    // A file written on Windows keeps its CR LF; a new one gets the platform's LF.
    if (text.contains(QLatin1String("\r\n")))
        c.lineEnd = QStringLiteral("\r\n");
    if (text.isEmpty())
        return c;
    // Splitting on LF and then chopping a trailing CR handles mixed line ends: "a\r\nb\r\n" gives
    // "a", "b", "" and the empty last piece is dropped below.
    c.lines = text.split(u'\n');
    for (QString& l : c.lines)
        if (l.endsWith(u'\r'))
            l.chop(1);
    if (!c.lines.isEmpty() && c.lines.last().isEmpty())
        c.lines.removeLast();
    return c;
}

QStringList IniFile::readLines(QString* lineEnd) const
{
    Content c = load();
    if (lineEnd)
        *lineEnd = c.lineEnd;
    return c.lines;
}

QString IniFile::problem(const QString& section) const
{
    if (!exists())
        return {};
    // No file of one's own yet (a new user): the firm-wide file is the one read.
    if (!QFileInfo(m_path).isFile())
        return IniFile(m_fallback).problem(section);
    const Content c = load();
    if (!c.problem.isEmpty())
        return c.problem;
    bool hasSection = false;
    // Scanning stops at the first malformed line, so only that one is reported, even if it comes
    // before the section.
    for (qsizetype i = 0; i < c.lines.size(); ++i) {
        const Parsed p = parse(c.lines.at(i));
        if (p.kind == Parsed::Section && sameName(p.name, section))
            hasSection = true;
        const QString t = c.lines.at(i).trimmed();
        // Blank and comment lines also parse as Other, so they are excluded again here. What is
        // reported is a "[" line without "]" or a line starting with "=", numbered from 1 and cut
        // to 60 characters.
        if (p.kind == Parsed::Other && !t.isEmpty() && !t.startsWith(u';') && !t.startsWith(u'#'))
            return QStringLiteral("vrstica %1 ni oblike [razdelek] ali ključ=vrednost: \"%2\"")
                .arg(i + 1)
                .arg(t.size() > 60 ? t.left(60) + QStringLiteral("…") : t);
    }
    if (!hasSection)
        return QStringLiteral("nima razdelka [%1]").arg(section);
    return {};
}

std::optional<QString> IniFile::find(const QString& section, const QString& key) const
{
    // A key present with an empty value is found here and does not consult the fallback.
    for (const auto& [name, value] : entries(section))
        if (sameName(name, key))
            return value;
    if (!m_fallback.isEmpty())
        return IniFile(m_fallback).find(section, key);
    return std::nullopt;
}

QString IniFile::value(const QString& section, const QString& key, const QString& defaultValue) const
{
    return find(section, key).value_or(defaultValue);
}

int IniFile::intValue(const QString& section, const QString& key, int defaultValue) const
{
    const std::optional<QString> v = find(section, key);
    if (!v)
        return defaultValue;
    bool ok = false;
    // Base 10 only, so "0x10" or "12abc" is no number and gives defaultValue.
    const int n = v->toInt(&ok, 10);
    return ok ? n : defaultValue;
}

QStringList IniFile::sections() const
{
    QStringList out;
    // Each call reads the file again; a non-text file yields no sections.
    for (const QString& line : readLines()) {
        const Parsed p = parse(line);
        if (p.kind == Parsed::Section)
            out << p.name;
    }
    return out;
}

bool IniFile::hasSection(const QString& section) const
{
    for (const QString& s : sections())
        if (sameName(s, section))
            return true;
    return false;
}

QList<std::pair<QString, QString>> IniFile::entries(const QString& section) const
{
    QList<std::pair<QString, QString>> out;
    bool inSection = false;
    bool seenSection = false;
    for (const QString& line : readLines()) {
        const Parsed p = parse(line);
        if (p.kind == Parsed::Section) {
            if (inSection)
                break;
            // Reading ends at the header after the matched section, so a later duplicate of the
            // section is never read.
            inSection = !seenSection && sameName(p.name, section);
            seenSection = seenSection || inSection;
        } else if (inSection && p.kind == Parsed::Entry) {
            // Of two keys "Port=1" and "port=2" in the section, only Port=1 is kept.
            const bool dup = std::any_of(out.cbegin(), out.cend(), [&](const auto& e) { return sameName(e.first, p.name); });
            if (!dup)
                out.append({p.name, p.value});
        }
    }
    return out;
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    Content content = load();
    // A non-text file is refused rather than rewritten, because load() returned no lines for it
    // and writing would replace its contents with the new key alone.
    if (!content.problem.isEmpty())
        throw Error(QStringLiteral("Datoteke %1 ni mogoče zapisati, ker ni datoteka z nastavitvami (%2).")
                        .arg(m_path, content.problem));
    const QString lineEnd = content.lineEnd;
    QStringList& lines = content.lines;
    const QString entry = key + u'=' + value;

    qsizetype sectionAt = -1;
    qsizetype insertAt = -1; // after the section's last entry
    qsizetype keyAt = -1;
    // As in entries(), only the first matching section is searched, and the scan stops at the next
    // header.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Parsed p = parse(lines.at(i));
        if (p.kind == Parsed::Section) {
            if (sectionAt >= 0)
                break;
            if (sameName(p.name, section)) {
                sectionAt = i;
                // insertAt starts just after the header and moves past each entry, so a new key
                // goes before the blanks and comments that follow the last entry. With "[A]",
                // "x=1", "", "[B]", the new key lands at index 2.
                insertAt = i + 1;
            }
        } else if (sectionAt >= 0 && p.kind == Parsed::Entry) {
            insertAt = i + 1;
            if (sameName(p.name, key)) {
                keyAt = i;
                break;
            }
        }
    }
    if (keyAt >= 0)
        lines[keyAt] = entry;
    else if (sectionAt >= 0)
        lines.insert(insertAt, entry);
    else
        lines << u'[' + section + u']' << entry;

    // Written beside it and renamed over it; a link in the file's place is refused.
    SafeFile::replaceContents(m_path, (lines.join(lineEnd) + lineEnd).toUtf8());
}

} // namespace rek2
