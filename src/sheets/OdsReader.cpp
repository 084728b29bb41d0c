// .ods: the first table of content.xml, with repeated rows and cells expanded only where they hold values.
#include "sheets/SheetInternals.h"

namespace rek2::sheets::detail {

namespace {

// Parses a repeat attribute. An empty value or one with a non-digit gives 1, as does "0". A value
// longer than 10 characters counts as 1'000'000'000; up to 10 digits always fit in long long.
long long repeatCount(QByteArrayView v)
{
    v = v.trimmed();
    if (v.isEmpty() || v.size() > 10)
        return v.isEmpty() ? 1 : 1'000'000'000;
    long long n = 0;
    for (char ch : v) {
        if (ch < '0' || ch > '9')
            return 1;
        n = n * 10 + (ch - '0');
    }
    return n < 1 ? 1 : n;
}

class OdsReader final : public ReaderBase {
public:
    OdsReader(std::unique_ptr<ZipArchive> zip, const QString& name, const Limits& limits)
        : ReaderBase(name, Format::Ods, limits), m_zip(std::move(zip))
    {
        // The XML stream reads content.xml, and findFirstTable leaves it positioned just inside
        // the first table.
        m_xml = std::make_unique<XmlStream>(m_zip->open(QStringLiteral("content.xml")), fileName());
        findFirstTable();
    }

protected:
    bool fetch(Row& row) override;

private:
    void findFirstTable();
    // Reads the cells of the current table-row element into `cells`.
    void readRow(std::vector<Cell>& cells);
    Cell readCell(long long& repeat);
    QString readCellText();

    std::unique_ptr<ZipArchive> m_zip;
    std::unique_ptr<XmlStream> m_xml;
    // Depth of the first table element; its end element marks the end of the sheet.
    int m_tableDepth = -1;
    long long m_nextRow = 1;
    // Last non-empty row that carries number-rows-repeated, together with how many copies fetch
    // still has to hand out from it.
    Row m_repeated;
    long long m_repeatLeft = 0;
};

void OdsReader::findFirstTable()
{
    while (m_xml->read()) {
        if (m_xml->isStart("table")) {
            // An empty table element has no rows, so it is treated like a missing table.
            if (m_xml->isEmptyElement())
                break;
            m_tableDepth = m_xml->depth();
            return;
        }
    }
    m_xml.reset(); // no table: an empty sheet
}

bool OdsReader::fetch(Row& row)
{
    // Pending copies of a repeated row are handed out, each with the next row number, before any
    // more XML is read.
    if (m_repeatLeft > 0) {
        --m_repeatLeft;
        row = m_repeated;
        row.index = static_cast<int>(m_nextRow++);
        return true;
    }
    // A null stream means the table has ended or was never found.
    if (!m_xml)
        return false;
    XmlStream& xml = *m_xml;
    while (xml.read()) {
        const int type = xml.nodeType();
        if (type == XmlStream::EndElement && xml.depth() == m_tableDepth) {
            m_xml.reset(); // only the first table is read
            return false;
        }
        if (type != XmlStream::StartElement)
            continue;
        const QByteArrayView n = xml.localName();
        // These elements are skipped whole. Other start elements are only passed, so rows nested
        // in unlisted containers are still reached.
        if (n == "table" || n == "shapes" || n == "named-expressions" || n == "table-columns"
            || n == "table-column-group" || n == "table-header-columns") {
            xml.skipElement();
            continue;
        }
        if (n != "table-row")
            continue;
        long long repeat = 1;
        xml.forEachAttribute([&](QByteArrayView a, QByteArrayView v) {
            if (a == "number-rows-repeated")
                repeat = repeatCount(v);
        });
        std::vector<Cell> cells;
        readRow(cells);
        // A row with no cells, or only empty ones, counts as empty.
        bool empty = true;
        for (const Cell& c : cells)
            empty = empty && c.isEmpty();
        if (empty) {
            // Empty rows only move the row number; a huge trailing repeat costs nothing.
            m_nextRow = std::min<long long>(m_nextRow + repeat, static_cast<long long>(m_limits.maxRows) + 1);
            continue;
        }
        if (m_nextRow > m_limits.maxRows)
            damaged(QStringLiteral("list ima več kot %1 vrstic").arg(m_limits.maxRows));
        row.index = static_cast<int>(m_nextRow++);
        row.cells = std::move(cells);
        const long long room = static_cast<long long>(m_limits.maxRows) - row.index;
        // The copies stop at maxRows: with maxRows 100, index 98 and repeat 5, room is 2, so rows
        // 99 and 100 follow and the other two are dropped.
        m_repeatLeft = std::min(repeat - 1, room);
        if (m_repeatLeft > 0)
            m_repeated = row;
        return true;
    }
    m_xml.reset();
    return false;
}

void OdsReader::readRow(std::vector<Cell>& cells)
{
    XmlStream& xml = *m_xml;
    if (xml.isEmptyElement())
        return;
    const int rowDepth = xml.depth();
    // 1-based column of the next cell; empty cells only advance it, so trailing empty cells add
    // nothing to the row.
    long long column = 1;
    while (xml.read()) {
        const int type = xml.nodeType();
        if (type == XmlStream::EndElement && xml.depth() == rowDepth)
            return;
        if (type != XmlStream::StartElement)
            continue;
        const QByteArrayView n = xml.localName();
        // Anything other than a cell is skipped with its content.
        if (n != "table-cell" && n != "covered-table-cell") {
            xml.skipElement();
            continue;
        }
        long long repeat = 1;
        Cell cell = readCell(repeat);
        if (cell.isEmpty()) {
            // Capped at maxColumns + 1, so a huge empty repeat is cheap and a later non-empty cell
            // is refused.
            column = std::min<long long>(column + repeat, static_cast<long long>(m_limits.maxColumns) + 1);
            continue;
        }
        if (column > m_limits.maxColumns)
            damaged(QStringLiteral("vrstica %1 ima več kot %2 stolpcev").arg(m_nextRow).arg(m_limits.maxColumns));
        const long long last = std::min<long long>(column + repeat - 1, m_limits.maxColumns);
        // Gaps left by skipped empty cells are filled by resize with default-constructed cells.
        cells.resize(static_cast<size_t>(last));
        // A repeated non-empty cell is copied up to maxColumns: column 3 with repeat 4 and
        // maxColumns 5 fills columns 3 to 5.
        for (long long c = column; c <= last; ++c)
            cells[static_cast<size_t>(c - 1)] = cell;
        column = last + 1;
    }
}

Cell OdsReader::readCell(long long& repeat)
{
    XmlStream& xml = *m_xml;
    QByteArray valueType, value, dateValue, timeValue, boolValue, stringValue;
    bool hasStringValue = false;
    // The attributes are read before readCellText, because reading the children moves the stream
    // past the start element.
    xml.forEachAttribute([&](QByteArrayView a, QByteArrayView v) {
        if (a == "number-columns-repeated")
            repeat = repeatCount(v);
        else if (a == "value-type")
            valueType = v.toByteArray();
        else if (a == "value")
            value = v.toByteArray();
        else if (a == "date-value")
            dateValue = v.toByteArray();
        else if (a == "time-value")
            timeValue = v.toByteArray();
        else if (a == "boolean-value")
            boolValue = v.toByteArray();
        else if (a == "string-value") {
            stringValue = v.toByteArray();
            hasStringValue = true;
        }
    });
    const QString text = readCellText();
    // A typed value whose attribute fails to parse falls back to the displayed text below.
    if (valueType == "float" || valueType == "percentage" || valueType == "currency") {
        if (const auto v = parseDouble(value))
            return Cell::makeNumber(*v, text);
    } else if (valueType == "date") {
        if (const auto d = parseIsoDateTime(dateValue.trimmed()))
            return Cell::makeDate(*d, text);
    } else if (valueType == "time") {
        if (const auto t = parseTimeOfDay(timeValue.trimmed()))
            return Cell::makeDate(*t, text);
    } else if (valueType == "boolean") {
        const QByteArray b = boolValue.trimmed();
        if (b == "true" || b == "false")
            return Cell::makeNumber(b == "true" ? 1 : 0, text);
    } else if (hasStringValue) {
        // The string-value attribute is used only when the value type is not one of those above,
        // and it replaces the displayed text.
        return Cell::makeText(QString::fromUtf8(stringValue));
    }
    return Cell::makeText(text);
}

// The cell's paragraphs joined by line breaks; comments (annotations) are left out.
QString OdsReader::readCellText()
{
    XmlStream& xml = *m_xml;
    if (xml.isEmptyElement())
        return {};
    const int cellDepth = xml.depth();
    QByteArray text;
    bool anyParagraph = false;
    // Non-negative while inside a top-level paragraph. A nested p or h is not a new paragraph, but
    // its text is still gathered.
    int paragraphDepth = -1;
    while (xml.read()) {
        const int type = xml.nodeType();
        if (type == XmlStream::EndElement && xml.depth() == cellDepth)
            break;
        if (type == XmlStream::StartElement) {
            const QByteArrayView n = xml.localName();
            if (n == "annotation" || n == "table") {
                xml.skipElement();
            } else if ((n == "p" || n == "h") && paragraphDepth < 0) {
                // Each paragraph after the first begins on a new line, so an empty paragraph still
                // adds a line.
                if (anyParagraph)
                    text.append('\n');
                anyParagraph = true;
                if (!xml.isEmptyElement())
                    paragraphDepth = xml.depth();
            } else if (paragraphDepth >= 0 && n == "s") {
                long long count = 1;
                xml.forEachAttribute([&](QByteArrayView a, QByteArrayView v) {
                    if (a == "c")
                        count = std::min<long long>(repeatCount(v), 1024);
                });
                text.append(static_cast<qsizetype>(count), ' ');
            } else if (paragraphDepth >= 0 && n == "tab") {
                text.append('\t');
            } else if (paragraphDepth >= 0 && n == "line-break") {
                text.append('\n');
            }
        } else if (type == XmlStream::EndElement) {
            // Leaving the paragraph's own end element stops text gathering until the next
            // paragraph.
            if (xml.depth() == paragraphDepth)
                paragraphDepth = -1;
        } else if (paragraphDepth >= 0 && xml.isTextNode()) {
            text.append(xml.value().data(), xml.value().size());
        }
        // Text is limited to 1 << 24 = 16,777,216 bytes.
        if (text.size() > (1 << 24))
            damaged(QStringLiteral("besedilo celice je predolgo"));
    }
    // The bytes are gathered raw and decoded as UTF-8 once at the end.
    return QString::fromUtf8(text);
}

} // namespace

std::unique_ptr<SheetReader> makeOdsReader(std::unique_ptr<ZipArchive> zip, const QString& name, const Limits& limits)
{
    // An archive without content.xml is refused before any reader is built.
    if (!zip->contains(QStringLiteral("content.xml")))
        throwDamaged(name, QStringLiteral("manjka del \"content.xml\""));
    return std::make_unique<OdsReader>(std::move(zip), name, limits);
}

} // namespace rek2::sheets::detail
