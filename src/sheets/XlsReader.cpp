// .xls (the binary format): the first worksheet through the FreeXL library.
#include "sheets/SheetInternals.h"

#include <QFile>
#include <freexl.h>

namespace rek2::sheets::detail {

namespace {

class XlsReader final : public ReaderBase {
public:
    XlsReader(const QString& path, const QString& name, const Limits& limits)
        : ReaderBase(name, Format::Xls, limits)
    {
        const QByteArray native = QFile::encodeName(path);
        const int rc = freexl_open(native.constData(), &m_handle.h);
        if (rc != FREEXL_OK) {
            m_handle.h = nullptr; // the library has released what it opened
            damaged(QStringLiteral("zapis .xls ni berljiv (napaka %1)").arg(rc));
        }
        unsigned int info = 0;
        if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
            damaged(QStringLiteral("delovni zvezek je zaščiten z geslom"));
        unsigned int sheets = 0;
        if (freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0)
            damaged(QStringLiteral("delovni zvezek nima delovnega lista"));
        if (freexl_select_active_worksheet(m_handle, 0) != FREEXL_OK)
            damaged(QStringLiteral("prvi delovni list ni berljiv"));
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(m_handle, &m_rows, &columns) != FREEXL_OK)
            damaged(QStringLiteral("obseg prvega delovnega lista ni berljiv"));
        m_columns = columns;
        if (m_rows > static_cast<unsigned>(m_limits.maxRows) || m_columns > m_limits.maxColumns)
            damaged(QStringLiteral("obseg lista je prevelik"));
    }

protected:
    bool fetch(Row& row) override
    {
        if (m_next >= m_rows)
            return false;
        row.index = static_cast<int>(m_next) + 1;
        row.cells.clear();
        for (int c = 0; c < m_columns; ++c) {
            FreeXL_CellValue value;
            if (freexl_get_cell_value(m_handle, m_next, static_cast<unsigned short>(c), &value) != FREEXL_OK)
                damaged(QStringLiteral("celica %1%2 ni berljiva").arg(columnLetters(c + 1)).arg(m_next + 1));
            Cell cell = toCell(value);
            if (cell.isEmpty())
                continue;
            row.cells.resize(static_cast<size_t>(c) + 1);
            row.cells.back() = std::move(cell);
        }
        ++m_next;
        return true;
    }

private:
    static Cell toCell(const FreeXL_CellValue& v)
    {
        switch (v.type) {
        case FREEXL_CELL_INT:
            return Cell::makeNumber(v.value.int_value);
        case FREEXL_CELL_DOUBLE:
            return Cell::makeNumber(v.value.double_value);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
            return Cell::makeText(v.value.text_value ? QString::fromUtf8(v.value.text_value) : QString());
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
            if (v.value.text_value) {
                if (const auto d = parseIsoDateTime(QByteArrayView(v.value.text_value)))
                    return Cell::makeDate(*d);
                return Cell::makeText(QString::fromUtf8(v.value.text_value));
            }
            return {};
        case FREEXL_CELL_TIME:
            if (v.value.text_value) {
                if (const auto t = parseTimeOfDay(QByteArrayView(v.value.text_value)))
                    return Cell::makeDate(*t);
                return Cell::makeText(QString::fromUtf8(v.value.text_value));
            }
            return {};
        default:
            return {};
        }
    }

    struct Handle {
        const void* h = nullptr;
        ~Handle()
        {
            if (h)
                freexl_close(h);
        }
        operator const void*() const { return h; }
    } m_handle;
    unsigned int m_rows = 0;
    int m_columns = 0;
    unsigned int m_next = 0;
};

} // namespace

std::unique_ptr<SheetReader> makeXlsReader(const QString& path, const QString& name, const Limits& limits)
{
    return std::make_unique<XlsReader>(path, name, limits);
}

} // namespace rek2::sheets::detail
