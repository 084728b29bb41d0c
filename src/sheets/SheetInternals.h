#pragma once
// Pieces shared by the readers; not part of the library's interface.
#include "sheets/SheetReader.h"

#include <QByteArrayView>
#include <functional>
#include <optional>

struct zip;
struct zip_file;
struct _xmlTextReader;

namespace rek2::sheets::detail {

QString displayName(const QString& path);
[[noreturn]] void throwDamaged(const QString& file, const QString& detail);
[[noreturn]] void throwEmpty(const QString& file);
[[noreturn]] void throwNotWorkbook(const QString& file);

// Day number (from 30.12.1899) of a date and time.
double dayNumber(const QDate& date, const QTime& time = QTime(0, 0));
// "2024-03-15", "2024-03-15T10:20:30(.fff)(Z)", "2024-03-15 10:20:30": a day number.
std::optional<double> parseIsoDateTime(QByteArrayView text);
// "10:20:30" or "PT10H20M30S": the fraction of a day.
std::optional<double> parseTimeOfDay(QByteArrayView text);
std::optional<double> parseDouble(QByteArrayView text);

// A zip archive opened from a file or from memory; entries are read within the limits.
class ZipArchive {
public:
    ZipArchive(const QString& path, const QString& name, const Limits& limits);
    ZipArchive(const QByteArray& data, const QString& name, const Limits& limits);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool contains(const QString& entry) const;
    // The whole entry (small entries only: mimetype, relationships); at most maxBytes.
    QByteArray readSmall(const QString& entry, std::int64_t maxBytes);

    class Stream;
    std::unique_ptr<Stream> open(const QString& entry);
    const QString& name() const { return m_name; }

private:
    long long locate(const QString& entry) const;
    void openSource(void* source);

    QString m_name;
    Limits m_limits;
    QByteArray m_data; // kept alive for an archive read from memory
    struct zip* m_zip = nullptr;
};

class ZipArchive::Stream {
public:
    Stream(struct zip_file* file, QString entry, std::int64_t limit);
    ~Stream();
    // Bytes read into buf, 0 at the end, -1 on failure (see failure()).
    int read(char* buf, int len);
    // Why the last read failed; empty when it did not.
    const QString& failure() const { return m_failure; }
    const QString& entry() const { return m_entry; }

private:
    struct zip_file* m_file;
    QString m_entry;
    std::int64_t m_limit;
    std::int64_t m_read = 0;
    QString m_failure;
};

// A streaming XML reader over one zip entry; a parse error or a failed read throws rek2::Error.
class XmlStream {
public:
    enum NodeType { StartElement = 1, Text = 3, CData = 4, Whitespace = 13, SignificantWhitespace = 14, EndElement = 15 };

    XmlStream(std::unique_ptr<ZipArchive::Stream> stream, QString fileName);
    ~XmlStream();
    XmlStream(const XmlStream&) = delete;
    XmlStream& operator=(const XmlStream&) = delete;

    // Moves to the next node; false at the end of the document.
    bool read();
    int nodeType() const { return m_type; }
    int depth() const;
    bool isEmptyElement() const;
    // The current node's local name; an attribute's while forEachAttribute runs.
    QByteArrayView localName() const { return m_name; }
    bool isStart(const char* local) const { return m_type == StartElement && m_name == local; }
    bool isEnd(const char* local) const { return m_type == EndElement && m_name == local; }
    bool isTextNode() const;
    QByteArrayView value() const;
    // Calls f(localName, value) for every attribute of the current element.
    void forEachAttribute(const std::function<void(QByteArrayView, QByteArrayView)>& f);
    // Moves past the end of the current element (which must be a start element).
    void skipElement();

private:
    [[noreturn]] void fail();
    static int readCallback(void* context, char* buffer, int len);
    static void errorCallback(void* arg, void* error);

    std::unique_ptr<ZipArchive::Stream> m_stream;
    QString m_fileName;
    struct _xmlTextReader* m_reader = nullptr;
    QString m_xmlError;
    int m_type = 0;
    QByteArrayView m_name;
};

std::unique_ptr<SheetReader> makeXlsxReader(std::unique_ptr<ZipArchive> zip, const QString& name, const Limits& limits);
std::unique_ptr<SheetReader> makeOdsReader(std::unique_ptr<ZipArchive> zip, const QString& name, const Limits& limits);
std::unique_ptr<SheetReader> makeXlsReader(const QString& path, const QString& name, const Limits& limits);
std::unique_ptr<SheetReader> makeCsvReader(QByteArray data, const QString& name, const Limits& limits);

// Constructors of SheetReader are protected; the readers derive from this.
class ReaderBase : public SheetReader {
protected:
    using SheetReader::SheetReader;
};

} // namespace rek2::sheets::detail
