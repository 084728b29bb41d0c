// .xls (the binary format): the first worksheet through the FreeXL library.
//
// FreeXL has memory faults on some malformed files (found by fuzzing: a stack-buffer underflow
// inside freexl_open). On Unix the file is therefore parsed in a child process that sends the
// cells back through a pipe; a child that crashes, hangs or sends nonsense makes the file
// "damaged" instead of taking the program down.
#include "sheets/SheetInternals.h"

#include <QFile>
#include <cstring>
#include <freexl.h>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace rek2::sheets::detail {

namespace {

// The cells of the first worksheet as a flat message:
//   status byte ('E' + error text | 'O'), rows (u32), then per cell:
//   row (u32), column (u16), kind byte ('I' int as double, 'D' double, 'T' text, 'd' date, 't' datetime, 'h' time),
//   and a double or a u32 length with the text bytes; the message ends with row 0xFFFFFFFF.
class Message {
public:
    // Values are written in the machine's byte order. The Parser that reads them runs in the same
    // program on the same machine, so the order matches.
    void u8(quint8 v) { m_data.append(char(v)); }
    void u16(quint16 v) { m_data.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void u32(quint32 v) { m_data.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void f64(double v) { m_data.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void text(const char* s)
    {
        const size_t n = s ? std::strlen(s) : 0;
        u32(static_cast<quint32>(n));
        m_data.append(s, static_cast<qsizetype>(n));
    }
    QByteArray& data() { return m_data; }

private:
    QByteArray m_data;
};

class Parser {
public:
    explicit Parser(QByteArray data) : m_data(std::move(data)) {}
    bool u8(quint8& v) { return take(&v, sizeof v); }
    bool u16(quint16& v) { return take(&v, sizeof v); }
    bool u32(quint32& v) { return take(&v, sizeof v); }
    bool f64(double& v) { return take(&v, sizeof v); }
    bool bytes(QByteArray& out)
    {
        quint32 n = 0;
        // The length is compared with the bytes still left before mid is called, so a bad length
        // fails instead of reading past the end.
        if (!u32(n) || n > static_cast<quint32>(m_data.size() - m_pos))
            return false;
        out = m_data.mid(m_pos, n);
        m_pos += n;
        return true;
    }

private:
    bool take(void* out, qsizetype n)
    {
        if (m_data.size() - m_pos < n)
            return false;
        std::memcpy(out, m_data.constData() + m_pos, static_cast<size_t>(n));
        m_pos += n;
        return true;
    }
    QByteArray m_data;
    qsizetype m_pos = 0;
};

// Reads the workbook with FreeXL into a message (runs in the child process on Unix).
QByteArray dumpWorkbook(const QByteArray& path, const Limits& limits)
{
    Message m;
    // Clears any cells already written, so an error message holds only the status byte and the
    // reason.
    auto fail = [&](const char* why) {
        m.data().clear();
        m.u8('E');
        m.text(why);
        return m.data();
    };
    const void* handle = nullptr;
    if (freexl_open(path.constData(), &handle) != FREEXL_OK)
        return fail("zapis .xls ni berljiv");
    // Closes the handle on every return after a successful open.
    struct Closer {
        const void* h;
        ~Closer() { freexl_close(h); }
    } closer{handle};
    unsigned int info = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        return fail("delovni zvezek je zaščiten z geslom");
    unsigned int sheets = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0)
        return fail("delovni zvezek nima delovnega lista");
    if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK)
        return fail("prvi delovni list ni berljiv");
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK)
        return fail("obseg prvega delovnega lista ni berljiv");
    // The product is computed in 64 bits because a u32 row count times a u16 column count can
    // overflow 32 bits.
    if (rows > static_cast<unsigned>(limits.maxRows) || columns > limits.maxColumns
        || static_cast<std::int64_t>(rows) * columns > limits.maxCells)
        return fail("obseg lista je prevelik");
    m.u8('O');
    m.u32(rows);
    // Cells are written row by row and column by column, so row numbers in the message never
    // decrease; fetch relies on this.
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK)
                return fail("celica lista ni berljiva");
            char kind = 0;
            switch (v.type) {
            case FREEXL_CELL_INT: kind = 'I'; break;
            case FREEXL_CELL_DOUBLE: kind = 'D'; break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT: kind = 'T'; break;
            case FREEXL_CELL_DATE: kind = 'd'; break;
            case FREEXL_CELL_DATETIME: kind = 't'; break;
            case FREEXL_CELL_TIME: kind = 'h'; break;
            // Cells of any other kind are left out of the message entirely.
            default: continue;
            }
            m.u32(r);
            m.u16(c);
            m.u8(static_cast<quint8>(kind));
            if (kind == 'I')
                m.f64(v.value.int_value);
            else if (kind == 'D')
                m.f64(v.value.double_value);
            else
                m.text(v.value.text_value);
        }
        // The size is checked once per row, so the message can exceed maxEntryBytes by up to one
        // row before it stops.
        if (m.data().size() > limits.maxEntryBytes)
            return fail("list je prevelik");
    }
    m.u32(0xFFFFFFFFu);
    return m.data();
}

#ifdef Q_OS_UNIX
bool writeAll(int fd, const char* p, qsizetype n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, static_cast<size_t>(n));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= w;
    }
    return true;
}

// Runs dumpWorkbook in a child process; an empty result when the child failed.
QByteArray dumpInChild(const QByteArray& path, const Limits& limits)
{
    int fds[2];
    // If no pipe or child process can be made, the library runs in this process, as it does on
    // other platforms.
    if (::pipe(fds) != 0)
        return dumpWorkbook(path, limits);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return dumpWorkbook(path, limits);
    }
    if (pid == 0) {
        ::close(fds[0]);
        const QByteArray out = dumpWorkbook(path, limits);
        // _exit skips the atexit handlers and static destructors, which belong to the parent's
        // state. Exit status 1 reports a failed write.
        _exit(writeAll(fds[1], out.constData(), out.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    // The parent has closed its write end, so read returns 0 once the child has written everything
    // and exited.
    QByteArray result;
    bool ok = true;
    char buf[65536];
    // A child that sends nothing for a minute is stuck in the library.
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        // The one-minute timeout restarts with each poll, so a child that keeps sending data is
        // not stopped by it.
        const int pr = ::poll(&p, 1, 60000);
        if (pr < 0 && errno == EINTR)
            continue;
        if (pr <= 0) {
            ok = false;
            break;
        }
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.append(buf, n);
        // A child sending more than its own limit plus 1024 bytes is treated as failed and killed.
        if (result.size() > limits.maxEntryBytes + 1024) {
            ok = false;
            break;
        }
    }
    ::close(fds[0]);
    // A stuck or oversized child is killed before waitpid so that the wait cannot block forever.
    if (!ok)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A crash, a kill or a failed write gives an empty result, which the reader reports as
    // damaged. An 'E' message arrives with exit status 0 and is passed on.
    if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return result;
}
#endif

class XlsReader final : public ReaderBase {
public:
    XlsReader(const QString& path, const QString& name, const Limits& limits)
        : ReaderBase(name, Format::Xls, limits)
    {
        const QByteArray native = QFile::encodeName(path);
#ifdef Q_OS_UNIX
        QByteArray dump = dumpInChild(native, limits);
#else
        QByteArray dump = dumpWorkbook(native, limits);
#endif
        // The whole sheet is parsed here in the constructor and kept as the message; fetch only
        // decodes it.
        if (dump.isEmpty())
            damaged(QStringLiteral("zapis .xls ni berljiv"));
        m_parser = std::make_unique<Parser>(std::move(dump));
        quint8 status = 0;
        m_parser->u8(status);
        if (status == 'E') {
            QByteArray why;
            m_parser->bytes(why);
            damaged(QString::fromUtf8(why));
        }
        // After the row count, the first cell's row is read ahead. A sheet without cells yields
        // the end marker at once, so the first fetch returns false.
        if (status != 'O' || !m_parser->u32(m_rows) || !m_parser->u32(m_nextCellRow))
            damaged(QStringLiteral("zapis .xls ni berljiv"));
    }

protected:
    bool fetch(Row& row) override
    {
        if (m_nextCellRow == 0xFFFFFFFFu)
            return false;
        const quint32 r = m_nextCellRow;
        row.index = static_cast<int>(r) + 1;
        row.cells.clear();
        // All consecutive cells with the same row number form one Row. The 0-based row r becomes
        // index r + 1, and column c goes to cells[c], which is column c + 1.
        while (m_nextCellRow == r) {
            quint16 c = 0;
            quint8 kind = 0;
            if (!m_parser->u16(c) || !m_parser->u8(kind) || c >= m_limits.maxColumns)
                damaged(QStringLiteral("zapis .xls ni berljiv"));
            Cell cell;
            if (kind == 'I' || kind == 'D') {
                double v = 0;
                if (!m_parser->f64(v))
                    damaged(QStringLiteral("zapis .xls ni berljiv"));
                cell = Cell::makeNumber(v);
            } else {
                QByteArray text;
                if (!m_parser->bytes(text))
                    damaged(QStringLiteral("zapis .xls ni berljiv"));
                cell = toCell(kind, text);
            }
            // Empty text becomes an Empty cell in makeText and is not stored, so it does not
            // lengthen the row.
            if (!cell.isEmpty()) {
                if (row.cells.size() <= c)
                    row.cells.resize(size_t(c) + 1);
                row.cells[c] = std::move(cell);
            }
            // The next row must not go backwards and must lie inside the stated row count; a row
            // equal to r continues the current Row.
            if (!m_parser->u32(m_nextCellRow) || (m_nextCellRow != 0xFFFFFFFFu && (m_nextCellRow < r || m_nextCellRow >= m_rows)))
                damaged(QStringLiteral("zapis .xls ni berljiv"));
        }
        return true;
    }

private:
    static Cell toCell(quint8 kind, const QByteArray& text)
    {
        // Dates and times arrive as text. Text that the ISO parsers reject is kept as a text cell.
        if (kind == 'd' || kind == 't') {
            if (const auto d = parseIsoDateTime(text))
                return Cell::makeDate(*d);
        } else if (kind == 'h') {
            if (const auto t = parseTimeOfDay(text))
                return Cell::makeDate(*t);
        }
        return Cell::makeText(QString::fromUtf8(text));
    }

    std::unique_ptr<Parser> m_parser;
    quint32 m_rows = 0;
    quint32 m_nextCellRow = 0xFFFFFFFFu;
};

} // namespace

std::unique_ptr<SheetReader> makeXlsReader(const QString& path, const QString& name, const Limits& limits)
{
    return std::make_unique<XlsReader>(path, name, limits);
}

} // namespace rek2::sheets::detail
