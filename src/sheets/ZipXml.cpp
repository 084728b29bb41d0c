/*
 * Opens a ZIP package read-only, from a file or from bytes in memory, and hands out entry streams
 * whose byte counts are capped by the declared size, a compression ratio and a fixed limit.
 * XmlStream feeds such a stream to a libxml2 text reader through a read callback, so an XML part
 * is parsed while it is decompressed. Failures of either layer are kept as text and reported
 * through throwDamaged, preferring the stream's own failure over the first XML error. Callers step
 * through nodes with read() and inspect name, type, depth and attributes of the current node.
 */
#include "sheets/SheetInternals.h"

#include "base/Error.h"

#include <QFile>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>
#include <zip.h>

namespace rek2::sheets::detail {

namespace {
// A null name, as on a node without one, becomes an empty view; the view does not own the bytes.
QByteArrayView nodeLocalName(xmlTextReaderPtr reader)
{
    const xmlChar* n = xmlTextReaderConstLocalName(reader);
    return n ? QByteArrayView(reinterpret_cast<const char*>(n)) : QByteArrayView();
}

// Turns a libzip error code into its message through a temporary error object.
QString zipErrorText(int code)
{
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&err));
    zip_error_fini(&err);
    return text;
}
} // namespace

// ---- ZipArchive -------------------------------------------------------------------------

ZipArchive::ZipArchive(const QString& path, const QString& name, const Limits& limits)
    : m_name(name), m_limits(limits)
{
    int code = 0;
    m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!m_zip) {
        // Failing to open or read the file itself is a plain file error; every other code means
        // the archive is damaged.
        if (code == ZIP_ER_OPEN || code == ZIP_ER_NOENT || code == ZIP_ER_READ)
            throw rek2::Error(QStringLiteral("Datoteke \"%1\" ni mogoče odpreti: %2").arg(name, zipErrorText(code)));
        throwDamaged(name, QStringLiteral("arhiv zip ni berljiv (%1)").arg(zipErrorText(code)));
    }
}

// libzip reads straight from m_data's buffer (freep 0, so it does not free it), which is why the
// bytes are held as a member for the archive's whole life.
ZipArchive::ZipArchive(const QByteArray& data, const QString& name, const Limits& limits)
    : m_name(name), m_limits(limits), m_data(data)
{
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* source = zip_source_buffer_create(m_data.constData(), static_cast<zip_uint64_t>(m_data.size()), 0, &err);
    if (!source) {
        zip_error_fini(&err);
        throwDamaged(name, QStringLiteral("arhiv zip ni berljiv"));
    }
    m_zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!m_zip) {
        const QString text = QString::fromUtf8(zip_error_strerror(&err));
        // zip_open_from_source does not take the source on failure, so it is freed here.
        zip_source_free(source);
        zip_error_fini(&err);
        throwDamaged(name, QStringLiteral("arhiv zip ni berljiv (%1)").arg(text));
    }
    zip_error_fini(&err);
}

ZipArchive::~ZipArchive()
{
    if (m_zip)
        zip_discard(m_zip);
}

// An exact name match is tried first, then a case-insensitive one, so "XL/Workbook.xml" still
// finds "xl/workbook.xml"; -1 when neither exists.
long long ZipArchive::locate(const QString& entry) const
{
    const QByteArray n = entry.toUtf8();
    zip_int64_t idx = zip_name_locate(m_zip, n.constData(), 0);
    if (idx < 0)
        idx = zip_name_locate(m_zip, n.constData(), ZIP_FL_NOCASE);
    return idx;
}

bool ZipArchive::contains(const QString& entry) const
{
    return locate(entry) >= 0;
}

std::unique_ptr<ZipArchive::Stream> ZipArchive::open(const QString& entry)
{
    const long long idx = locate(entry);
    if (idx < 0)
        throwDamaged(m_name, QStringLiteral("manjka del \"%1\"").arg(entry));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_zip, static_cast<zip_uint64_t>(idx), 0, &st) != 0)
        throwDamaged(m_name, QStringLiteral("del \"%1\" ni berljiv").arg(entry));
    // The declared size checks apply only when libzip reports a size. The ratio check skips
    // entries up to ratioFloorBytes, and the +1 keeps a zero compressed size from making the bound
    // zero: ratio 100 with 9 compressed bytes allows 1000.
    if (st.valid & ZIP_STAT_SIZE) {
        const auto size = static_cast<std::int64_t>(st.size);
        if (size > m_limits.maxEntryBytes || size < 0)
            throwDamaged(m_name, QStringLiteral("del \"%1\" bi po razširitvi presegel %2 MB")
                                     .arg(entry).arg(m_limits.maxEntryBytes >> 20));
        if ((st.valid & ZIP_STAT_COMP_SIZE) && size > m_limits.ratioFloorBytes
            && static_cast<double>(size) > m_limits.maxCompressionRatio * static_cast<double>(st.comp_size + 1))
            throwDamaged(m_name, QStringLiteral("del \"%1\" je nenavadno močno stisnjen (zip bomba)").arg(entry));
    }
    zip_file_t* file = zip_fopen_index(m_zip, static_cast<zip_uint64_t>(idx), 0);
    if (!file) {
        const QString why = QString::fromUtf8(zip_error_strerror(zip_get_error(m_zip)));
        throwDamaged(m_name, QStringLiteral("del \"%1\" ni berljiv (%2)").arg(entry, why));
    }
    // While reading, the declared size does not count: a lying header stops at the limit.
    std::int64_t limit = m_limits.maxEntryBytes;
    // Example with a 1 MB floor, ratio 100 and 100,000 compressed bytes: byRatio is about 10 MB
    // and becomes the limit if below maxEntryBytes; a bound at or under the floor gives the floor
    // instead, and a ratio of 0 or less leaves only maxEntryBytes.
    if ((st.valid & ZIP_STAT_COMP_SIZE) && m_limits.maxCompressionRatio > 0) {
        const double byRatio = m_limits.maxCompressionRatio * static_cast<double>(st.comp_size + 1);
        if (byRatio > static_cast<double>(m_limits.ratioFloorBytes) && byRatio < static_cast<double>(limit))
            limit = static_cast<std::int64_t>(byRatio);
        else if (byRatio <= static_cast<double>(m_limits.ratioFloorBytes))
            limit = std::min(limit, m_limits.ratioFloorBytes);
    }
    return std::make_unique<Stream>(file, entry, limit);
}

// Reads in 4 KB chunks; maxBytes is checked after each append, on top of the stream's own limit.
QByteArray ZipArchive::readSmall(const QString& entry, std::int64_t maxBytes)
{
    auto stream = open(entry);
    QByteArray out;
    char buf[4096];
    for (;;) {
        const int n = stream->read(buf, sizeof buf);
        if (n < 0)
            throwDamaged(m_name, stream->failure());
        if (n == 0)
            break;
        out.append(buf, n);
        if (out.size() > maxBytes)
            throwDamaged(m_name, QStringLiteral("del \"%1\" je prevelik").arg(entry));
    }
    return out;
}

// Takes ownership of the libzip file handle, which the destructor closes.
ZipArchive::Stream::Stream(zip_file* file, QString entry, std::int64_t limit)
    : m_file(file), m_entry(std::move(entry)), m_limit(limit)
{
}

ZipArchive::Stream::~Stream()
{
    zip_fclose(m_file);
}

// Once a failure is recorded every later call returns -1 again. The bytes are counted after
// zip_fread has copied them, and passing the limit fails the call; the reported size is at least 1
// MB.
int ZipArchive::Stream::read(char* buf, int len)
{
    if (!m_failure.isEmpty())
        return -1;
    const zip_int64_t n = zip_fread(m_file, buf, static_cast<zip_uint64_t>(len));
    if (n < 0) {
        m_failure = QStringLiteral("del \"%1\" ni berljiv (%2)")
                        .arg(m_entry, QString::fromUtf8(zip_error_strerror(zip_file_get_error(m_file))));
        return -1;
    }
    m_read += n;
    if (m_read > m_limit) {
        m_failure = QStringLiteral("del \"%1\" bi po razširitvi presegel %2 MB ali je nenavadno močno stisnjen (zip bomba)")
                        .arg(m_entry)
                        .arg(std::max<std::int64_t>(1, m_limit >> 20));
        return -1;
    }
    return static_cast<int>(n);
}

// ---- XmlStream --------------------------------------------------------------------------

XmlStream::XmlStream(std::unique_ptr<ZipArchive::Stream> stream, QString fileName)
    : m_stream(std::move(stream)), m_fileName(std::move(fileName))
{
    // The entry name serves as the document's URL.
    const QByteArray url = m_stream->entry().toUtf8();
    // No entity substitution, no network, no DTD loading: plain data only.
    m_reader = xmlReaderForIO(&XmlStream::readCallback, nullptr, this, url.constData(), nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR | XML_PARSE_COMPACT);
    if (!m_reader)
        throwDamaged(m_fileName, QStringLiteral("del \"%1\" ni berljiv").arg(m_stream->entry()));
    // Parse errors come to errorCallback instead of being printed.
    xmlTextReaderSetStructuredErrorHandler(
        m_reader, reinterpret_cast<xmlStructuredErrorFunc>(&XmlStream::errorCallback), this);
}

XmlStream::~XmlStream()
{
    if (m_reader)
        xmlFreeTextReader(m_reader);
}

// A -1 from the stream is passed to libxml2 as a read error.
int XmlStream::readCallback(void* context, char* buffer, int len)
{
    return static_cast<XmlStream*>(context)->m_stream->read(buffer, len);
}

void XmlStream::errorCallback(void* arg, void* error)
{
    auto* self = static_cast<XmlStream*>(arg);
    const auto* err = static_cast<const xmlError*>(error);
    // Warnings are ignored, and only the first error is kept.
    if (!err || err->level < XML_ERR_ERROR || !self->m_xmlError.isEmpty())
        return;
    self->m_xmlError = QStringLiteral("napaka XML v delu \"%1\", vrstica %2: %3")
                           .arg(self->m_stream->entry())
                           .arg(err->line)
                           .arg(QString::fromUtf8(err->message ? err->message : "").trimmed());
}

// The stream's failure is reported first, since a truncated or cut-off stream also makes the XML
// invalid.
void XmlStream::fail()
{
    if (!m_stream->failure().isEmpty())
        throwDamaged(m_fileName, m_stream->failure());
    if (!m_xmlError.isEmpty())
        throwDamaged(m_fileName, m_xmlError);
    throwDamaged(m_fileName, QStringLiteral("del \"%1\" ni veljaven XML").arg(m_stream->entry()));
}

bool XmlStream::read()
{
    const int r = xmlTextReaderRead(m_reader);
    // The stream's failure is checked even when libxml2 returned normally, because it may have
    // buffered data before the stream stopped.
    if (r < 0 || !m_stream->failure().isEmpty())
        fail();
    // At the end of the document the type becomes 0, so no isStart or isEnd test matches.
    m_type = r == 1 ? xmlTextReaderNodeType(m_reader) : 0;
    m_name = nodeLocalName(m_reader);
    return r == 1;
}

int XmlStream::depth() const
{
    return xmlTextReaderDepth(m_reader);
}

bool XmlStream::isEmptyElement() const
{
    return xmlTextReaderIsEmptyElement(m_reader) == 1;
}

bool XmlStream::isTextNode() const
{
    const int t = nodeType();
    return t == Text || t == CData || t == Whitespace || t == SignificantWhitespace;
}

QByteArrayView XmlStream::value() const
{
    const xmlChar* v = xmlTextReaderConstValue(m_reader);
    return v ? QByteArrayView(reinterpret_cast<const char*>(v)) : QByteArrayView();
}

void XmlStream::forEachAttribute(const std::function<void(QByteArrayView, QByteArrayView)>& f)
{
    // Attributes are passed by local name and value; afterwards the reader is moved back to the
    // element, and m_name is restored to the element's name.
    if (xmlTextReaderMoveToFirstAttribute(m_reader) != 1)
        return;
    const QByteArrayView element = m_name;
    do {
        f(nodeLocalName(m_reader), value());
    } while (xmlTextReaderMoveToNextAttribute(m_reader) == 1);
    xmlTextReaderMoveToElement(m_reader);
    m_name = element;
}

void XmlStream::skipElement()
{
    // Does nothing unless positioned on a non-empty start element; otherwise it reads up to the
    // end tag at the same depth.
    if (nodeType() != StartElement || isEmptyElement())
        return;
    const int d = depth();
    while (read()) {
        if (nodeType() == EndElement && depth() == d)
            return;
    }
}

} // namespace rek2::sheets::detail
