#pragma once
#include "base/Formats.h"
#include "check/ReturnCheck.h"
#include "db/Query.h"
#include "filing/FilingRows.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <utility>

namespace rek2 {

class RekContext;

namespace filing_detail {

// The analytic records of one return, read forward from the database by the analytic list's own
// statement restricted to the return and bound to the return's own days: the records, the
// columns and the order that the list shows for that summary. Nothing of them is kept but the
// current row.
class ReturnItems {
public:
    ReturnItems(RekContext& ctx, const SummaryRow& z, qint64 zbirId, QDate from, QDate to);

    enum Field { Id, Dvs, IdentSt, Ime, Priimek, Naziv, Rez, Drz, SifSfdoh, Bruto, DavOdtObr, DavOdtPlc, DavOdtOdbTuj, ZnizanaStopnja,
                 DatumPlcDvk, kFieldCount };

    bool next() { return m_q.next(); }
    void close() { m_q.close(); }
    QVariant value(Field f) const { return m_q.value(m_col[f]); }
    QString text(Field f) const { return db::Dataset::stringOf(value(f)); }
    QByteArray amount(Field f) const { return fmt::xmlAmountLatin1(db::Dataset::floatOf(value(f))); }

    // The current record as the check before filing looks at it.
    check::CheckedLine line() const
    {
        static constexpr Field kOf[] = {Id, Dvs, IdentSt, Naziv, Ime, Priimek, Rez, Drz, Bruto, DavOdtObr, DavOdtPlc, DavOdtOdbTuj,
                                        DatumPlcDvk, ZnizanaStopnja};
        return check::checkedLine([this](check::LineColumn c) { return value(kOf[int(c)]); });
    }

private:
    static constexpr const char* kFields[kFieldCount] = {
        "ID_REK2_ANAL", "DVS", "IDENT_ST", "IME", "PRIIMEK", "NAZIV", "REZ", "DRZ", "SIF_SFDOH",
        "BRUTO", "DAV_ODT_OBR", "DAV_ODT_PLC", "DAV_ODT_ODB_TUJ", "ZNIZANASTOPNJA", "DATUM_PLC_DVK"};
    db::Query m_q;
    int m_col[kFieldCount] = {};
};

// Writes the analytic items of a return one at a time, in the form the document layer gives an
// item in the filed document: one element a line, indented by two spaces a level, text escaped
// as the document layer escapes it (&, <, > and a carriage return; a line feed in a value
// becomes CR LF like every line end of the file), an empty value as an empty-element tag.
class ItemWriter {
public:
    ItemWriter(QByteArray itemIndent, QByteArray itemFiled)
        : m_itemFiled(std::move(itemFiled)), m_end(itemIndent + "</AnalyticalDataItem>\r\n"),
          m_child(itemIndent + "  "), m_grandChild(itemIndent + "    ")
    {
    }

    void begin(QByteArray& out) const
    {
        out += m_itemFiled;
        out += "\r\n";
    }
    void end(QByteArray& out) const { out += m_end; }
    void element(QByteArray& out, const char* name, const QString& value, bool nested = false) const
    {
        elementUtf8(out, name, value.toUtf8(), nested);
    }
    void elementUtf8(QByteArray& out, const char* name, const QByteArray& value, bool nested = false) const
    {
        out += nested ? m_grandChild : m_child;
        out += '<';
        out += name;
        if (value.isEmpty()) {
            out += "/>\r\n";
            return;
        }
        out += '>';
        appendEscaped(out, value);
        out += "</";
        out += name;
        out += ">\r\n";
    }
    void open(QByteArray& out, const char* name) const
    {
        out += m_child;
        out += '<';
        out += name;
        out += ">\r\n";
    }
    void close(QByteArray& out, const char* name) const
    {
        out += m_child;
        out += "</";
        out += name;
        out += ">\r\n";
    }

    static void appendEscaped(QByteArray& out, const QByteArray& value)
    {
        for (const char c : value) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#13;"; break;
            case '\n': out += "\r\n"; break;
            default: out += c;
            }
        }
    }

private:
    QByteArray m_itemFiled;
    QByteArray m_end;
    QByteArray m_child;
    QByteArray m_grandChild;
};

// One analytic item from the current record of `items`.
void writeItem(RekContext& ctx, const ReturnItems& items, const ItemWriter& w, QByteArray& out);

} // namespace filing_detail
} // namespace rek2
