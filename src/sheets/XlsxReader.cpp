// .xlsx: the first worksheet of workbook.xml, with its shared strings and number formats.
#include "sheets/SheetInternals.h"

#include <QDir>
#include <QHash>

namespace rek2::sheets::detail {

namespace {

// One entry of a .rels part, stored under its Id; target is already a package path resolved
// against the folder of the part the .rels belongs to, not the _rels folder.
struct Relationship {
    QString type;
    QString target; // resolved path inside the package
};

// "xl/worksheets/sheet1.xml" from the part's folder and a relative or absolute target.
QString resolveTarget(const QString& baseDir, const QString& target)
{
    // A leading slash makes the target package-absolute, otherwise it is relative to baseDir: base
    // "xl/" with "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml", and "/xl/styles.xml"
    // gives "xl/styles.xml".
    QString path = target.startsWith(QLatin1Char('/')) ? target.mid(1) : baseDir + target;
    path = QDir::cleanPath(path);
    // cleanPath keeps leading "../" steps that climb above the package root, so they are dropped:
    // "xl/" with "../../x.xml" cleans to "../x.xml" and ends as "x.xml".
    while (path.startsWith(QLatin1String("../")))
        path = path.mid(3);
    return path;
}

// The folder with its trailing slash, "xl/workbook.xml" gives "xl/"; a part at the root, or the
// empty name used for the package itself, gives an empty string.
QString partDir(const QString& part)
{
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash + 1);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; for the empty part name lastIndexOf is -1,
// so the result is "_rels/.rels", the package's own relationships.
QString relsPathOf(const QString& part)
{
    return partDir(part) + QStringLiteral("_rels/") + part.mid(part.lastIndexOf(QLatin1Char('/')) + 1)
        + QStringLiteral(".rels");
}

// A format code shows a date or time when it has d, m, y, h or s outside quoted text,
// bracketed parts ([Red], [$-424]) and escaped or padding characters.
bool isDateFormatCode(const QString& code)
{
    // Scans left to right with two skip states: "[Red]0.00" skips the bracket and finds no letter,
    // "General" has none of the five letters, "dd/mm/yyyy" returns true at its first character.
    bool inQuote = false;
    int bracket = 0;
    for (int i = 0; i < code.size(); ++i) {
        const QChar ch = code.at(i);
        if (inQuote) {
            if (ch == QLatin1Char('"'))
                inQuote = false;
            continue;
        }
        if (bracket > 0) {
            if (ch == QLatin1Char(']'))
                --bracket;
            continue;
        }
        switch (ch.unicode()) {
        case '"': inQuote = true; break;
        case '[': ++bracket; break;
        case '\\':
        case '_':
        // Skipping one extra character makes "0\m" or "_m" count as literal text, not as a month.
        case '*': ++i; break; // the next character is literal or padding
        case ';': return false; // only the first section decides
        default: {
            const QChar lower = ch.toLower();
            if (lower == QLatin1Char('d') || lower == QLatin1Char('m') || lower == QLatin1Char('y')
                || lower == QLatin1Char('h') || lower == QLatin1Char('s'))
                return true;
        }
        }
    }
    return false;
}

// Consulted only for format ids that the styles part does not define with its own numFmt.
bool isBuiltInDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

// "BA12" -> column 53, row 12; false when it is no cell reference.
bool parseCellRef(QByteArrayView ref, int& column, int& row)
{
    // Only uppercase letters, at most four of them, and at most nine digits are accepted. "BA12":
    // B gives 2, then 2*26 + 1 = 53. "A" alone or "12" alone fail; "A0" passes with row 0 and is
    // rejected by the caller's row comparison.
    qsizetype i = 0;
    long long col = 0, r = 0;
    while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && i < 4) {
        col = col * 26 + (ref[i] - 'A' + 1);
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    const qsizetype digitsFrom = i;
    while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9' && i - digitsFrom < 9) {
        r = r * 10 + (ref[i] - '0');
        ++i;
    }
    if (i != ref.size() || i == digitsFrom)
        return false;
    column = static_cast<int>(col);
    row = static_cast<int>(r);
    return true;
}

// Accepts only unsigned decimal digits after trimming; the 12-digit cap keeps the value far below
// the long long range. On failure out may hold a partial value, so every caller resets its
// variable itself.
bool parseIndex(QByteArrayView text, long long& out)
{
    text = text.trimmed();
    if (text.isEmpty() || text.size() > 12)
        return false;
    out = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return false;
        out = out * 10 + (ch - '0');
    }
    return true;
}

// The constructor reads the workbook, its relationships, shared strings and styles at once; after
// that each fetch call pulls rows from the still-open worksheet stream.
class XlsxReader final : public ReaderBase {
public:
    XlsxReader(std::unique_ptr<ZipArchive> zip, const QString& name, const Limits& limits)
        : ReaderBase(name, Format::Xlsx, limits), m_zip(std::move(zip))
    {
        openWorkbook();
    }

protected:
    // Fills row with the next <row> element and returns true; returns false once the sheet data
    // has ended.
    bool fetch(Row& row) override;

private:
    QHash<QString, Relationship> readRels(const QString& part);
    void openWorkbook();
    void readSharedStrings(const QString& part);
    void readStyles(const QString& part);
    XmlStream stream(const QString& part) { return XmlStream(m_zip->open(part), fileName()); }
    Cell makeCell(QByteArrayView type, long long style, const QByteArray& value, const QString& inlineText) const;

    std::unique_ptr<ZipArchive> m_zip;
    // Indexed by the value of a cell whose type is "s", in the order of the <si> items.
    std::vector<QString> m_shared;
    // One flag per <xf> of cellXfs, indexed by a cell's s attribute.
    std::vector<bool> m_xfIsDate;
    bool m_date1904 = false;
    // Reset when the sheet data ends, so later fetch calls return false at once.
    std::unique_ptr<XmlStream> m_sheet;
    // Row number last returned; a <row> without r takes the next number, and rows must strictly
    // increase.
    int m_lastRow = 0;
};

// A part without a .rels file simply has no relationships. External targets and entries without Id
// are dropped; a repeated Id replaces the earlier entry.
QHash<QString, Relationship> XlsxReader::readRels(const QString& part)
{
    QHash<QString, Relationship> rels;
    const QString relsPath = relsPathOf(part);
    if (!m_zip->contains(relsPath))
        return rels;
    const QString base = partDir(part);
    XmlStream xml = stream(relsPath);
    while (xml.read()) {
        if (!xml.isStart("Relationship"))
            continue;
        QString id, type, target;
        bool external = false;
        xml.forEachAttribute([&](QByteArrayView n, QByteArrayView v) {
            if (n == "Id")
                id = QString::fromUtf8(v);
            else if (n == "Type")
                type = QString::fromUtf8(v);
            else if (n == "Target")
                target = QString::fromUtf8(v);
            else if (n == "TargetMode")
                external = (v == "External");
        });
        if (!external && !id.isEmpty())
            rels.insert(id, Relationship{type, resolveTarget(base, target)});
    }
    return rels;
}

void XlsxReader::openWorkbook()
{
    // The package's relationships name the workbook part; the usual place otherwise.
    QString workbook = QStringLiteral("xl/workbook.xml");
    // The empty part name reads "_rels/.rels"; if several officeDocument relationships exist, the
    // last one read wins.
    for (const auto& rel : readRels(QString())) {
        if (rel.type.endsWith(QLatin1String("/officeDocument")))
            workbook = rel.target;
    }
    if (!m_zip->contains(workbook))
        damaged(QStringLiteral("manjka del \"%1\"").arg(workbook));
    // Maps the workbook's r:id values to the worksheet, shared strings and styles parts.
    const auto rels = readRels(workbook);

    QString sheetPart;
    {
        XmlStream xml = stream(workbook);
        while (xml.read()) {
            if (xml.isStart("workbookPr")) {
                xml.forEachAttribute([&](QByteArrayView n, QByteArrayView v) {
                    if (n == "date1904")
                        m_date1904 = (v == "1" || v == "true");
                });
            } else if (xml.isStart("sheet") && sheetPart.isEmpty()) {
                QString id;
                xml.forEachAttribute([&](QByteArrayView n, QByteArrayView v) {
                    // forEachAttribute passes local names, so the prefixed r:id arrives as "id".
                    if (n == "id")
                        id = QString::fromUtf8(v);
                });
                const auto it = rels.constFind(id);
                // The first worksheet: chart sheets and dialog sheets do not count.
                if (it != rels.constEnd() && it->type.endsWith(QLatin1String("/worksheet")))
                    sheetPart = it->target;
            } else if (xml.isEnd("sheets")) {
                // Reading stops at </sheets>, so a workbookPr placed after it would leave
                // m_date1904 false.
                break;
            }
        }
    }
    if (sheetPart.isEmpty())
        damaged(QStringLiteral("delovni zvezek nima delovnega lista"));
    if (!m_zip->contains(sheetPart))
        damaged(QStringLiteral("manjka del \"%1\"").arg(sheetPart));

    // QHash order is arbitrary, which is harmless because the two readers fill separate members; a
    // second shared strings part would append after the first.
    for (const auto& rel : rels) {
        if (rel.type.endsWith(QLatin1String("/sharedStrings")) && m_zip->contains(rel.target))
            readSharedStrings(rel.target);
        else if (rel.type.endsWith(QLatin1String("/styles")) && m_zip->contains(rel.target))
            readStyles(rel.target);
    }
    // Opened last, because makeCell needs the shared strings and styles already loaded.
    m_sheet = std::make_unique<XmlStream>(m_zip->open(sheetPart), fileName());
}

// Each <si> adds exactly one entry, an empty <si/> an empty string, so positions stay aligned with
// the indexes cells use. Text of every <t> in the item, including those inside runs, is
// concatenated; phonetic <rPh> runs are skipped.
void XlsxReader::readSharedStrings(const QString& part)
{
    XmlStream xml = stream(part);
    QByteArray current;
    bool inItem = false, inText = false;
    int phoneticDepth = -1;
    std::int64_t total = 0;
    while (xml.read()) {
        const int type = xml.nodeType();
        if (type == XmlStream::StartElement) {
            const QByteArrayView n = xml.localName();
            if (n == "si") {
                current.clear();
                inItem = !xml.isEmptyElement();
                if (!inItem)
                    m_shared.emplace_back();
            } else if (n == "rPh" && !xml.isEmptyElement() && phoneticDepth < 0) {
                // The depth is remembered so that only the end tag of this same rPh element turns
                // the skipping off.
                phoneticDepth = xml.depth();
            } else if (n == "t" && inItem && phoneticDepth < 0) {
                inText = !xml.isEmptyElement();
            }
        } else if (type == XmlStream::EndElement) {
            const QByteArrayView n = xml.localName();
            if (n == "t") {
                inText = false;
            } else if (n == "rPh" && xml.depth() == phoneticDepth) {
                phoneticDepth = -1;
            } else if (n == "si" && inItem) {
                m_shared.push_back(QString::fromUtf8(current));
                inItem = false;
            }
        } else if (inText && xml.isTextNode()) {
            current.append(xml.value().data(), xml.value().size());
            total += xml.value().size();
        }
        // The sum of all string bytes is checked after every node against the same limit as one
        // archive entry.
        if (total > m_limits.maxEntryBytes)
            damaged(QStringLiteral("skupni nizi so preveliki"));
    }
}

// Custom numFmt codes are collected into a map and the xf entries of cellXfs into a list, then
// joined after the whole part is read, so a numFmt may appear anywhere. xf entries outside cellXfs
// are ignored, and a missing or unreadable numFmtId counts as format 0.
void XlsxReader::readStyles(const QString& part)
{
    XmlStream xml = stream(part);
    QHash<long long, bool> customIsDate;
    std::vector<long long> xfFormats;
    bool inCellXfs = false;
    while (xml.read()) {
        if (xml.isStart("numFmt")) {
            long long id = -1;
            QString code;
            xml.forEachAttribute([&](QByteArrayView n, QByteArrayView v) {
                if (n == "numFmtId" && !parseIndex(v, id))
                    id = -1;
                else if (n == "formatCode")
                    code = QString::fromUtf8(v);
            });
            if (id >= 0)
                customIsDate.insert(id, isDateFormatCode(code));
        } else if (xml.isStart("cellXfs")) {
            inCellXfs = !xml.isEmptyElement();
        } else if (xml.isEnd("cellXfs")) {
            inCellXfs = false;
        } else if (inCellXfs && xml.isStart("xf")) {
            long long id = 0;
            xml.forEachAttribute([&](QByteArrayView n, QByteArrayView v) {
                if (n == "numFmtId" && !parseIndex(v, id))
                    id = 0;
            });
            xfFormats.push_back(id);
        }
    }
    m_xfIsDate.reserve(xfFormats.size());
    for (long long id : xfFormats) {
        const auto it = customIsDate.constFind(id);
        // A custom definition of an id takes precedence over the built-in date ranges.
        m_xfIsDate.push_back(it != customIsDate.constEnd() ? *it : isBuiltInDateFormat(static_cast<int>(id)));
    }
}

// Chooses the cell kind from the t attribute; no type, or any other type, is read as a number,
// falling back to text when the value does not parse, and a blank value gives an empty cell.
Cell XlsxReader::makeCell(QByteArrayView type, long long style, const QByteArray& value, const QString& inlineText) const
{
    if (type == "s") {
        long long idx = -1;
        // A non-numeric index and one past the end of the shared strings are both reported as
        // damage.
        if (!parseIndex(value, idx) || idx >= static_cast<long long>(m_shared.size()))
            damaged(QStringLiteral("celica kaže na neobstoječ skupni niz"));
        return Cell::makeText(m_shared[static_cast<size_t>(idx)]);
    }
    if (type == "inlineStr")
        return Cell::makeText(inlineText);
    if (type == "str" || type == "e")
        return Cell::makeText(QString::fromUtf8(value));
    if (type == "b") {
        const QByteArray v = value.trimmed();
        if (v.isEmpty())
            return {};
        // Only "1" and "true" give 1; any other non-blank value gives 0.
        return Cell::makeNumber(v == "1" || v == "true" ? 1 : 0);
    }
    if (type == "d") {
        if (const auto day = parseIsoDateTime(value.trimmed()))
            return Cell::makeDate(*day);
        return Cell::makeText(QString::fromUtf8(value));
    }
    if (value.trimmed().isEmpty())
        return {};
    const auto number = parseDouble(value);
    if (!number)
        return Cell::makeText(QString::fromUtf8(value));
    // Styles outside the cellXfs list, including a missing s attribute (-1), are never dates.
    if (style >= 0 && style < static_cast<long long>(m_xfIsDate.size()) && m_xfIsDate[static_cast<size_t>(style)]) {
        double day = *number;
        // The 1904 system is moved onto the 1900 day count by 1462 days: serial 0 becomes 1462. In
        // the 1900 system serial 59 becomes 60, 61 stays 61, and a pure time such as 0.5 is left
        // alone because it is below 1.
        if (m_date1904)
            day += 1462;
        else if (day >= 1 && day < 60)
            day += 1; // the 1900 system counts a 29 February 1900 that never was
        return Cell::makeDate(day);
    }
    return Cell::makeNumber(*number);
}

bool XlsxReader::fetch(Row& row)
{
    if (!m_sheet)
        return false;
    XmlStream& xml = *m_sheet;
    while (xml.read()) {
        if (xml.isEnd("sheetData")) {
            m_sheet.reset();
            return false;
        }
        if (!xml.isStart("row"))
            continue;
        // Without an r attribute the row follows the previously returned one.
        int index = m_lastRow + 1;
        xml.forEachAttribute([&](QByteArrayView n, QByteArrayView v) {
            long long r = 0;
            if (n == "r") {
                if (!parseIndex(v, r) || r < 1 || r > m_limits.maxRows)
                    index = -1;
                else
                    index = static_cast<int>(r);
            }
        });
        // Duplicate or descending row numbers are reported, as are numbers outside 1..maxRows.
        if (index < 1 || index > m_limits.maxRows || index <= m_lastRow)
            damaged(QStringLiteral("nepravilna številka vrstice za vrstico %1").arg(m_lastRow));
        m_lastRow = index;
        row.index = index;
        row.cells.clear();
        // An empty <row/> is still returned, with no cells.
        if (xml.isEmptyElement())
            return true;
        // Both row and cell loops end on the end tag at their own start depth, so nested content
        // with the same names cannot end them early.
        const int rowDepth = xml.depth();
        int column = 0;
        while (xml.read()) {
            if (xml.nodeType() == XmlStream::EndElement && xml.depth() == rowDepth)
                return true;
            if (!xml.isStart("c"))
                continue;
            QByteArray type;
            long long style = -1;
            // A cell without r takes the column after the previous cell; a cell whose r row
            // differs from the row's number is reported.
            int col = column + 1;
            bool badRef = false;
            xml.forEachAttribute([&](QByteArrayView n, QByteArrayView v) {
                if (n == "r") {
                    int r = 0;
                    if (!parseCellRef(v, col, r) || r != index)
                        badRef = true;
                } else if (n == "t") {
                    type = v.toByteArray();
                } else if (n == "s") {
                    if (!parseIndex(v, style))
                        style = -1;
                }
            });
            if (badRef || col < 1 || col > m_limits.maxColumns)
                damaged(QStringLiteral("nepravilen naslov celice v vrstici %1").arg(index));
            // Columns need not increase; a later cell with the same column replaces the earlier
            // one.
            column = col;
            // An empty <c/> has no value and never reaches makeCell.
            if (xml.isEmptyElement())
                continue;
            // The cell's content: <v> value, <is> inline text (its <t>, not the phonetic runs).
            const int cellDepth = xml.depth();
            QByteArray value, inlineText;
            enum { None, InValue, InText } where = None;
            int phoneticDepth = -1;
            bool inInline = false;
            while (xml.read()) {
                const int t = xml.nodeType();
                if (t == XmlStream::EndElement && xml.depth() == cellDepth)
                    break;
                if (t == XmlStream::StartElement) {
                    const QByteArrayView n = xml.localName();
                    // Empty children such as <v/> are skipped, leaving the value blank.
                    if (xml.isEmptyElement())
                        continue;
                    if (n == "v")
                        where = InValue;
                    else if (n == "is")
                        inInline = true;
                    else if (n == "rPh")
                        phoneticDepth = xml.depth();
                    else if (n == "t" && inInline && phoneticDepth < 0)
                        where = InText;
                } else if (t == XmlStream::EndElement) {
                    const QByteArrayView n = xml.localName();
                    if (n == "v" || n == "t")
                        where = None;
                    else if (n == "is")
                        inInline = false;
                    else if (n == "rPh" && xml.depth() == phoneticDepth)
                        phoneticDepth = -1;
                } else if (xml.isTextNode()) {
                    if (where == InValue)
                        value.append(xml.value().data(), xml.value().size());
                    else if (where == InText)
                        inlineText.append(xml.value().data(), xml.value().size());
                }
            }
            Cell cell = makeCell(type, style, value, QString::fromUtf8(inlineText));
            // Empty cells do not lengthen the row, so it ends at its last non-empty cell.
            if (cell.isEmpty())
                continue;
            // Gaps are filled with default cells: values in A and C give three cells with the
            // middle one empty.
            if (row.cells.size() < static_cast<size_t>(col))
                row.cells.resize(static_cast<size_t>(col));
            row.cells[static_cast<size_t>(col - 1)] = std::move(cell);
        }
        return true; // the parser ends the document inside the row only with an error
    }
    // Reached when the document ends without </sheetData>.
    m_sheet.reset();
    return false;
}

} // namespace

// Because the constructor reads the workbook, a returned reader is ready for fetch.
std::unique_ptr<SheetReader> makeXlsxReader(std::unique_ptr<ZipArchive> zip, const QString& name, const Limits& limits)
{
    return std::make_unique<XlsxReader>(std::move(zip), name, limits);
}

} // namespace rek2::sheets::detail
