/*
 * Text helpers for names read from a spreadsheet. They make a text usable in a file name, drop a
 * trailing Roman numeral, split a surname-first name, count a character and turn a column label
 * into a number. Each function works only on its argument. ObrniImePriimek trims with trimBlanks
 * and counts blanks with CountChar to choose how to split.
 */
#include "base/TextHelpers.h"

#include <QStringList>

namespace rek2 {

namespace {

// Blanks in the sense of the old Trim: every character up to and including the space.
bool isBlank(QChar c) { return c.unicode() <= u' '; }

// Trims by the isBlank rule rather than by QString::trimmed, so control characters below the space
// go as well; an all-blank text gives an empty string.
QString trimBlanks(const QString& s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && isBlank(s.at(from)))
        ++from;
    while (to > from && isBlank(s.at(to - 1)))
        --to;
    return s.mid(from, to - from);
}

} // namespace

QString PopraviNaziv(const QString& text)
{
    QString result = text;
    for (QChar c : {u'/', u'\\', u':', u'*', u'?', u'"', u'<', u'>', u'|'})
        result.replace(c, u'-');
    result.remove(u' ');
    return result;
}

QString BrezRimskogNaKoncu(const QString& name)
{
    // Only the last blank counts. A name without a blank comes back unchanged, and so does one
    // whose last word is not in the list once a single trailing full stop is chopped, so "IIII" or
    // a lower-case "ii" stays.
    const qsizetype blank = name.lastIndexOf(u' ');
    if (blank < 0)
        return name;
    QString word = name.mid(blank + 1);
    if (word.endsWith(u'.'))
        word.chop(1);
    static const QStringList numerals{QStringLiteral("I"),  QStringLiteral("II"),  QStringLiteral("III"), QStringLiteral("IV"), QStringLiteral("V"),
                                      QStringLiteral("VI"), QStringLiteral("VII"), QStringLiteral("VIII"), QStringLiteral("IX"), QStringLiteral("X")};
    if (!numerals.contains(word))
        return name;
    return name.left(blank + 1);
}

ImePriimek ObrniImePriimek(const QString& name)
{
    const QString n = trimBlanks(name);
    // The blanks are counted on the trimmed text, so outer blanks do not change the case, but
    // inner double blanks do: "NOVAK  JANEZ" has two blanks, takes the k == 2 branch and still
    // gives ime "JANEZ" and priimek "NOVAK".
    const int k = CountChar(n, u' ');
    ImePriimek r;
    if (k == 0) {
        r.nazivCel = n;
    } else if (k == 1) {
        const qsizetype blank = n.indexOf(u' ');
        r.priimek = n.left(blank);
        r.ime = n.mid(blank + 1);
        r.nazivCel = r.ime + u' ' + r.priimek;
    } else if (k == 2) {
        const qsizetype blank = n.lastIndexOf(u' ');
        r.ime = n.mid(blank + 1);
        r.priimek = trimBlanks(n.left(blank));
        r.nazivCel = r.ime + u' ' + r.priimek;
    } else {
        const qsizetype first = n.indexOf(u' ');
        const qsizetype second = n.indexOf(u' ', first + 1);
        r.priimek = n.left(first) + u' ' + n.mid(first + 1, second - first - 1);
        r.ime = trimBlanks(n.mid(second + 1));
        r.nazivCel = r.ime + u' ' + r.priimek;
    }
    return r;
}

int CountChar(const QString& text, QChar ch)
{
    return int(text.count(ch, Qt::CaseSensitive));
}

int ColumnNumber(const QString& label)
{
    if (label.isEmpty())
        return 0;
    if (label.size() == 1)
        return label.at(0).unicode() - 64;
    // 1728 is 27 × 64, so this is 26 × (first − 64) + (second − 64): "AA" gives 26 + 1 = 27 and
    // "IV" gives 234 + 22 = 256; any further letters are ignored.
    return 26 * label.at(0).unicode() + label.at(1).unicode() - 1728;
}

} // namespace rek2
