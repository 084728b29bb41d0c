#include "filing/XmlGeneration.h"

#include "base/Error.h"
#include "base/FaultPoint.h"
#include "base/Formats.h"
#include "base/FolderResolver.h"
#include "base/SafeFile.h"
#include "base/TextHelpers.h"
#include "check/ReturnCheck.h"
#include "collect/ListStatements.h"
#include "context/RekContext.h"
#include "db/FilingLock.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "filing/Namespaces.h"
#include "filing/REK_2_2.h"
#include "filing/RekXmlDocument.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>

#include <cerrno>
#include <climits>
#include <cmath>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace rek2 {

namespace {

const QString kCodeUndetermined;

// A summary record as the run reads it from REK2_ZBIR (or REK2_ZBIR_HST), with the coupon's
// number STKPN; column names in upper case.
using SummaryRow = QHash<QString, QVariant>;

QString field(const SummaryRow& z, const char* name) { return db::Dataset::stringOf(z.value(QString::fromLatin1(name))); }
double amountOf(const SummaryRow& z, const char* name) { return db::Dataset::floatOf(z.value(QString::fromLatin1(name))); }
QString xmlAmount(const SummaryRow& z, const char* name) { return fmt::xmlAmount(amountOf(z, name)); }
QDate dayOf(const SummaryRow& z, const char* name) { return db::Dataset::dateTimeOf(z.value(QString::fromLatin1(name))).date(); }
int intOf(const SummaryRow& z, const char* name) { return int(db::Dataset::integerOf(z.value(QString::fromLatin1(name)))); }

QString sqlText(const QString& value) { return db::quoted(value); }

// A whole number in decimal, as a tax number is; nullopt for anything else.
std::optional<int> parseInt(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// Document types that refer to the filed return they cancel or correct. The worked-out kinds
// are listed as well: a correction that comes back from history keeps its kind and must still
// name the return it corrects.
bool refersToFiledReturn(const QString& code)
{
    static const QStringList kinds{QStringLiteral("S"), QStringLiteral("X"), QStringLiteral("P"),
                                   QStringLiteral("I"), QStringLiteral("A"), QStringLiteral("Z")};
    return kinds.contains(code);
}

// The coupon's number of a summary record, as the coupon lookup gives it (a coupon of a
// security the host knows), read with the record: a coupon booked a minute ago has it too.
const char* const kSummarySelect =
    " select Z.*, (SELECT MAX(K.STKPN) FROM KPN K, SFVP S WHERE K.SFVP=S.SFVP AND K.SFKPN=Z.SFKPN AND Z.SFKPN>0) AS STKPN ";

QList<SummaryRow> readRows(db::Query& q)
{
    QList<SummaryRow> rows;
    while (q.next()) {
        SummaryRow r;
        for (int c = 0; c < q.columnCount(); ++c)
            r.insert(q.columnName(c), q.value(c));
        rows << r;
    }
    q.close();
    return rows;
}

// The waiting returns among `ids`, in the order of `ids`; the ids that are none.
QList<SummaryRow> waitingReturns(db::Session& s, const QList<qint64>& ids, QList<qint64>& missing)
{
    QHash<qint64, SummaryRow> byId;
    constexpr int kChunk = 500;
    for (int from = 0; from < ids.size(); from += kChunk) {
        db::Query q(s);
        q.setSql(QString::fromLatin1(kSummarySelect) + QStringLiteral(" FROM REK2_ZBIR Z WHERE Z.ID_REK2_ZBIR IN (")
                 + db::bindIdList(q, QStringLiteral("Z"), ids.mid(from, kChunk)) + QStringLiteral(")"));
        q.execute();
        for (const SummaryRow& r : readRows(q))
            byId.insert(db::Dataset::integerOf(r.value(QStringLiteral("ID_REK2_ZBIR"))), r);
    }
    QList<SummaryRow> rows;
    QSet<qint64> seen;
    for (qint64 id : ids) {
        if (seen.contains(id))
            continue;
        seen.insert(id);
        const auto it = byId.constFind(id);
        if (it == byId.cend())
            missing << id;
        else
            rows << *it;
    }
    return rows;
}

// The kind of a type "X" correction: from the days since the payout and, after 30 days,
// from the total of the filed return it corrects.
class CorrectionKind {
public:
    CorrectionKind(RekContext& ctx, QStringList& notices) : m_ctx(ctx), m_notices(notices) {}

    // "P", "I", "A" or "Z"; kCodeUndetermined when no kind follows (warned about).
    QString determine(const SummaryRow& z, qint64 id)
    {
        const QDate payout = dayOf(z, "DATUM_IZP");
        const int days = payout.isValid() ? int(std::llabs(payout.daysTo(QDate::currentDate()))) : INT_MAX;
        if (days <= 30)
            return QStringLiteral("P");
        const QString reference = field(z, "CORRECTIONFORDOCUMENT");
        const std::optional<double> filedTotal = filedReturnTotal(reference.trimmed());
        if (!filedTotal) {
            m_notices << QStringLiteral("Ne obstaja v sistemu Zbirni zapis sa DURS_DOK_ID:") + reference;
            skip(id, QStringLiteral("popravljeni dokument ni med zgodovinskimi zapisi"));
            return kCodeUndetermined;
        }
        if (days > 365) {
            skip(id, QStringLiteral("od izplačila je minilo več kot 365 dni"));
            return kCodeUndetermined;
        }
        // Totals are amounts of two decimals: equal within half a cent.
        const double diff = amountOf(z, "SKUPAJ") - *filedTotal;
        if (std::fabs(diff) < 0.005)
            return QStringLiteral("A");
        return diff > 0 ? QStringLiteral("I") : QStringLiteral("Z");
    }

private:
    // SKUPAJ of the history summary record with the EDP number `reference`, read now: a number
    // entered a minute ago on another workstation counts.
    std::optional<double> filedReturnTotal(const QString& reference)
    {
        if (reference.isEmpty())
            return std::nullopt;
        db::Query q(m_ctx.session);
        q.setSql(QStringLiteral("select SKUPAJ from REK2_ZBIR_HST where upper(DURS_ID_DOK)=upper(:REF) ORDER BY ID_REK2_ZBIR"));
        q.setVariable(QStringLiteral("REF"), reference);
        q.execute();
        if (!q.next())
            return std::nullopt;
        const double total = db::Dataset::floatOf(q.value(0));
        q.close();
        return total;
    }

    void skip(qint64 id, const QString& reason)
    {
        m_notices << QStringLiteral("Vrste popravka za zbirni %1 ni mogoče določiti (%2). "
                                    "Datoteka XML ni kreirana, zbirni ostane v delovnih tabelah.")
                         .arg(id)
                         .arg(reason);
        m_ctx.debugMessage(QStringLiteral("Zbirni %1 preskočen: %2.").arg(id).arg(reason));
    }

    RekContext& m_ctx;
    QStringList& m_notices;
};

// The analytic records of one return, read forward from the database by the analytic list's own
// statement restricted to the return and bound to the return's own days: the records, the
// columns and the order that the list shows for that summary. Nothing of them is kept but the
// current row.
class ReturnItems {
public:
    ReturnItems(RekContext& ctx, const SummaryRow& z, qint64 zbirId, QDate from, QDate to) : m_q(ctx.session)
    {
        // The run's period, widened to the return's own days: a return asked for by its id
        // outside the period still gets its records.
        for (const QDate& d : {dayOf(z, "DATUM_IZP"), dayOf(z, "DATUM_PLC_DVK")}) {
            if (!d.isValid())
                continue;
            from = from.isValid() ? qMin(from, d) : d;
            to = to.isValid() ? qMax(to, d) : d;
        }
        m_q.setSql(ListStatements::analyticOfReturn());
        m_q.setVariable(QStringLiteral("ID_REK2_ZBIR"), double(zbirId));
        m_q.setVariable(QStringLiteral("DatumOd"), from);
        m_q.setVariable(QStringLiteral("DatumDo"), to);
        m_q.execute();
        QHash<QString, int> columns;
        for (int i = m_q.columnCount() - 1; i >= 0; --i)
            columns.insert(m_q.columnName(i), i);
        for (int f = 0; f < kFieldCount; ++f) {
            const auto it = columns.constFind(QString::fromLatin1(kFields[f]));
            if (it == columns.cend())
                throw Error(QStringLiteral("Polje '%1' ne obstaja").arg(QString::fromLatin1(kFields[f])));
            m_col[f] = *it;
        }
    }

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

// The document as the authority reads it: every line ends in CR LF, and the start tags of the
// taxpayer and of the analytic items are the filed ones, which the DOM layer cannot write as
// wanted (it writes them in the return's own namespace).
struct FiledForm {
    QByteArray taxpayerAsWritten;
    QByteArray taxpayerFiled;
    QByteArray itemFiled;

    FiledForm()
    {
        const QByteArray ner = ns::ner().toUtf8();
        const QByteArray odip = ns::odip().toUtf8();
        taxpayerAsWritten = "<taxpayer xmlns=\"" + ns::rek2().toUtf8() + "\" xmlns:ner=\"" + ner + "\" xmlns:ds_odip=\"" + odip + "\">";
        taxpayerFiled = "<taxpayer xmlns:ner=\"" + ner + "\" xmlns:ds_odip=\"" + odip + "\">";
        itemFiled = "<AnalyticalDataItem xmlns=\"" + ns::podoCommon().toUtf8() + "\">";
    }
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

// The parts of a return's file around its analytic items, from the document model: the text
// before the first item and after the last, and the indentation of an item.
struct ReturnFrame {
    QByteArray head;
    QByteArray tail;
    QByteArray itemIndent;
};

// Fills the header and summary of one REK-2 document from the current summary record and the
// settings; the analytic items are written by the run one at a time.
class ReturnDocument {
public:
    ReturnDocument(RekContext& ctx, const SummaryRow& z, qint64 id) : m_ctx(ctx), m_z(z), m_id(id) {}

    void build(const QString& code)
    {
        TXMLEnvelope env = m_doc.envelope();
        env.setAttribute(QStringLiteral("xmlns:edp"), ns::edpCommon());
        env.setAttribute(QStringLiteral("xmlns:podo"), ns::podoCommon());
        buildHeader(env);
        env.Signatures().setAttribute(QStringLiteral("xmlns"), ns::edpCommon());
        TXMLBody body = env.body();
        body.addChild(QStringLiteral("bodyContent"), ns::edpCommon(), -1);
        TXMLREK rek = body.REK();
        rek.setAttribute(QStringLiteral("xmlns"), ns::rek2());
        body.setAttribute(QStringLiteral("xmlns"), ns::rek2());
        TXMLREK_2 summary = rek.REK_2();
        summary.removeAllAttributes();
        summary.setAttribute(QStringLiteral("xmlns"), ns::rek2());
        buildSummary(summary, code);
    }

    // The return has analytic records: an `AnalyticalData` element follows the summary, with an
    // empty item where the items go.
    void addItemsPlace()
    {
        TXMLAnalyticalData data = m_doc.envelope().body().REK().AnalyticalData();
        data.setAttribute(QStringLiteral("xmlns"), ns::podoCommon());
        data.setAttribute(QStringLiteral("xmlns:edp"), ns::edpCommon());
        data.setAttribute(QStringLiteral("xmlns:podo"), ns::podoCommon());
        data.Add();
        m_withItems = true;
    }

    // The document in its filed form, split at the place of the items. An Error when a start
    // tag to be replaced is not one a line in the expected form: the taxpayer or the items
    // would be in the wrong namespace, and such a file is not written.
    ReturnFrame frame(const QString& xmlPath, const FiledForm& form) const
    {
        const QByteArray text = m_doc.toByteArray();
        const QByteArrayView itemTag("<AnalyticalDataItem");
        ReturnFrame f;
        QByteArray* out = &f.head;
        out->reserve(text.size() + 256);
        int taxpayers = 0;
        int itemTags = 0;
        qsizetype from = 0;
        while (from < text.size()) {
            const qsizetype nl = text.indexOf('\n', from);
            QByteArrayView line = QByteArrayView(text).sliced(from, (nl < 0 ? text.size() : nl) - from);
            from = nl < 0 ? text.size() : nl + 1;
            if (line.endsWith('\r'))
                line.chop(1);
            const QByteArrayView trimmed = line.trimmed();
            // The last line, the closing tag of the envelope, is copied as it is.
            if (from < text.size()) {
                if (trimmed == form.taxpayerAsWritten) {
                    line = form.taxpayerFiled;
                    ++taxpayers;
                }
                if (trimmed.startsWith(itemTag)) {
                    // The empty item stands where the items go.
                    if (++itemTags > 1 || !trimmed.endsWith("/>"))
                        break;
                    f.itemIndent = line.first(line.size() - trimmed.size()).toByteArray();
                    out = &f.tail;
                    continue;
                }
            }
            out->append(line);
            out->append("\r\n", 2);
        }
        if (taxpayers != 1 || itemTags != (m_withItems ? 1 : 0) || (m_withItems && f.tail.isEmpty()))
            throw Error(QStringLiteral("Datoteke %1 ni mogoče pripraviti: nepričakovana oblika dokumenta.").arg(xmlPath));
        return f;
    }

private:
    void buildHeader(const TXMLEnvelope& env)
    {
        const Settings& s = m_ctx.settings;
        const std::optional<int> taxNumber = parseInt(s.dvsIzp);
        if (!taxNumber)
            throw Error(QStringLiteral("Neveljavna davčna številka izplačevalca: ") + s.dvsIzp);
        TXMLHeader header = env.Header();
        header.setAttribute(QStringLiteral("xmlns"), ns::edpCommon());
        TXMLTaxPayerType tp = header.taxpayer();
        tp.setAttribute(QStringLiteral("xmlns:ner"), ns::ner());
        tp.setAttribute(QStringLiteral("xmlns:ds_odip"), ns::odip());
        tp.setTaxNumber(*taxNumber);
        tp.setTaxpayerType(QStringLiteral("PO"));
        tp.setName(s.nazivIzp);
        tp.setAddress1(s.naslovIzp);
    }

    void buildSummary(const TXMLREK_2& r, const QString& code)
    {
        const SummaryRow& z = m_z;
        r.setDocumentTypeID(code);
        if (const std::optional<QString> name = documentTypeName(code))
            r.setDocumentTypeName(*name);
        if (refersToFiledReturn(code)) {
            r.setCorrectionForDocument(field(z, "CORRECTIONFORDOCUMENT"));
            r.setCorrectionForAnaliticalData(field(z, "CORRECTIONFORANALITICALDATA"));
        }
        r.setAnalyticalDataNotIncluded(QStringLiteral("false"));
        const QString poobDvs = field(z, "POOB_DVS").trimmed();
        if (!field(z, "NAZIV").isEmpty() && !field(z, "NASLOV").isEmpty() && !poobDvs.isEmpty()) {
            const std::optional<int> dvs = parseInt(poobDvs);
            if (!dvs)
                throw Error(QStringLiteral("Neveljavna davčna številka pooblaščenca: ") + poobDvs
                            + QStringLiteral(" (zbirni ") + QString::number(m_id) + u')');
            r.setF005_Name(field(z, "NAZIV"));
            r.setF006_Address(field(z, "NASLOV"));
            r.setF007_TaxPayerID(*dvs);
        }
        r.setF008_ResponsiblePerson(m_ctx.settings.effectiveOdgovOsb());
        r.setF009_PhoneNumber(m_ctx.settings.effectiveOdgovOsbTel());
        r.setF10_IncomeType(field(z, "SIF_VRSTE_DOH"));
        r.setF11_MonthYearStart(field(z, "MESEC_LETO"));
        r.setF12_PaymentDate(fmt::isoDate(dayOf(z, "DATUM_IZP")));
        const QDate taxPaid = dayOf(z, "DATUM_PLC_DVK");
        if (taxPaid.isValid() && taxPaid > QDate(1899, 12, 30))
            r.setF12a_TaxPaymentDate(fmt::isoDate(taxPaid));
        r.setF12b_PaymentNumber(intOf(z, "ZAPST_DEL"));
        r.setF13_EmployeesResident(intOf(z, "STZAP_REZ"));
        r.setF14_EmployeesNonResident(intOf(z, "STZAP_NEREZ"));
        r.setF16_NetPayment(xmlAmount(z, "NETO"));
        r.setF101(xmlAmount(z, "DOH"));
        r.setF103(xmlAmount(z, "DOH_NEREZ"));
        r.setF107(xmlAmount(z, "DAV_OSN"));
        r.setF108(xmlAmount(z, "DAV_ZNZ_OSN"));
        r.setF201S(xmlAmount(z, "STOPNJA"));
        r.setF201Z(xmlAmount(z, "DAV_ODT"));
        r.setF202Z(xmlAmount(z, "DAV_TUJ"));
        r.setF204Z(xmlAmount(z, "DAV_ZNZ_STP"));
        r.setF205Z(xmlAmount(z, "SKUPAJ"));
        r.setF205R(field(z, "VPL_PODRACUN"));
    }

    // NZV of the REK2_SIF row of group 'STATUS' with this code; nullopt when there is none.
    std::optional<QString> documentTypeName(const QString& code)
    {
        db::Query q(m_ctx.session);
        q.setSql(QStringLiteral("select NZV from REK2_SIF where upper(SSF)='STATUS' and upper(SIF)=upper(:SIF)"));
        q.setVariable(QStringLiteral("SIF"), code);
        q.execute();
        if (!q.next())
            return std::nullopt;
        const QVariant v = q.value(0);
        q.close();
        return v.isNull() ? QString() : v.toString();
    }

    RekContext& m_ctx;
    const SummaryRow& m_z;
    qint64 m_id;
    RekXmlDocument m_doc;
    bool m_withItems = false;
};

// A return's file while its unit is open: written under a temporary name of its own
// ("<name>.<process>-<random>.tml", made exclusively, so nobody can have left a link under it)
// and made durable before the unit commits; it takes its final name (".xml") only after the
// commit, and only while the temporary name still holds the file written here.
class TempReturnFile {
public:
    TempReturnFile(const QString& folder, const QString& baseName) : m_xml(folder + baseName + QStringLiteral(".xml"))
    {
        // A link where the return's file is to go is somebody else's doing: the run stops
        // before the return is written or filed, and says where.
        if (SafeFile::isSymLink(m_xml))
            throw Error(QStringLiteral("Datoteke %1 ni mogoče zapisati: %2").arg(m_xml, SafeFile::reason(ELOOP)));
        m_out = SafeFile::createUnique(folder, baseName, QStringLiteral(".tml"));
        m_tml = m_out.path();
        if (!m_out.isOpen())
            fail();
        m_made = true;
        m_buffer.reserve(kChunk + 4096);
    }
    ~TempReturnFile()
    {
        if (m_made && !m_closed) {
            m_out.close();
            ::unlink(QFile::encodeName(m_tml).constData());
        }
    }
    TempReturnFile(const TempReturnFile&) = delete;
    TempReturnFile& operator=(const TempReturnFile&) = delete;

    const QString& tmlPath() const { return m_tml; }
    const QString& xmlPath() const { return m_xml; }
    FileIdentity identity() const { return m_out.identity(); }
    // The text to be written next; written out in chunks.
    QByteArray& buffer() { return m_buffer; }
    void flushIfFull()
    {
        if (m_buffer.size() >= kChunk)
            flush();
    }
    // Writes the rest, forces the file to the disk and closes it; the file stays.
    void finish()
    {
        flush();
        if (!m_out.sync() || !m_out.close())
            fail();
        m_closed = true;
    }

private:
    void flush()
    {
        if (!m_buffer.isEmpty() && !m_out.write(m_buffer))
            fail();
        m_buffer.clear();
    }
    // The system's own words for the cause: "No space left on device", not a generic failure.
    [[noreturn]] void fail()
    {
        throw Error(QStringLiteral("Datoteke %1 ni mogoče zapisati: %2").arg(m_tml, m_out.errorString()));
    }

    static constexpr qsizetype kChunk = 256 * 1024;
    QString m_xml;
    SafeFile m_out;
    QString m_tml;
    QByteArray m_buffer;
    bool m_made = false;
    bool m_closed = false;
};

// The name a temporary file of a return was made from: "<name>.<process>-<random>.tml", or
// "<name>.tml" as an earlier version named it.
QString baseOfTemporary(const QString& tml)
{
    static const QRegularExpression unique(QStringLiteral("\\.\\d+-[0-9a-f]{8}$"));
    QString base = tml.chopped(4);
    const QRegularExpressionMatch m = unique.match(base);
    if (m.hasMatch())
        base.truncate(m.capturedStart());
    return base;
}

// "REK2_" security "_" coupon "_" type "_" id "_" income type "_" payout day [ "_" tax-payment day ].
QString baseFileName(const SummaryRow& z, qint64 id)
{
    QString name = QStringLiteral("REK2_") + PopraviNaziv(field(z, "SFVP")) + u'_' + field(z, "STKPN") + u'_'
                   + field(z, "CORRECTIONTYPE").trimmed() + u'_' + QString::number(id) + u'_' + field(z, "SIF_VRSTE_DOH")
                   + u'_' + fmt::yymmdd(dayOf(z, "DATUM_IZP"));
    const QDate taxPaid = dayOf(z, "DATUM_PLC_DVK");
    if (taxPaid.isValid() && taxPaid != dayOf(z, "DATUM_IZP"))
        name += u'_' + fmt::yymmdd(taxPaid);
    return name;
}

// Makes the renames and removals of a folder durable.
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A return whose file is written and which waits to be filed with its unit.
struct PendingReturn {
    qint64 id = 0;
    QString fileName; // final name, "….xml"
    QString workedOutKind;
    QString tmlPath;
    QString xmlPath;
    FileIdentity written; // the file written under tmlPath
};

void logStatement(RekContext& ctx, const QString& sql)
{
    ctx.debugMessage(QStringLiteral("SQL:"));
    ctx.debugMessage(sql);
}

void recordFile(RekContext& ctx, const PendingReturn& p)
{
    if (!p.workedOutKind.isEmpty()) {
        db::Query q(ctx.session);
        q.setSql(QStringLiteral("UPDATE REK2_Zbir set CORRECTIONTYPE=:Status\nWHERE ID_REK2_ZBIR=:ID_REK2_ZBIR"));
        q.setVariable(QStringLiteral("Status"), p.workedOutKind);
        q.setVariable(QStringLiteral("ID_REK2_ZBIR"), p.id);
        q.execute();
        logStatement(ctx, q.textWithValues());
    }
    const QString sql = QStringLiteral(" UPDATE REK2_DOG SET XML_FILE = ") + sqlText(p.fileName) + QStringLiteral(" \n")
                        + QStringLiteral(" WHERE ID_REK2_ANAL IN (SELECT ID_REK2_ANAL FROM REK2_ANAL WHERE ID_REK2_ZBIR=")
                        + QString::number(p.id) + QStringLiteral(") ");
    logStatement(ctx, sql);
    ctx.session.execute(sql);
    ctx.debugMessage(QStringLiteral("REK2_DOG.XML_FILE update-an."));
}

// Copies the returns into history and removes them from the working tables; returns the
// number of analytic records moved.
int moveToHistory(RekContext& ctx, const QString& ids)
{
    int moved = 0;
    const QString user = sqlText(RekContext::userName());
    const QString computer = sqlText(RekContext::computerName());
    const QList<QPair<QString, QString>> statements{
        {QStringLiteral(" INSERT INTO REK2_ANAL_HST SELECT * FROM REK2_ANAL WHERE ID_REK2_ZBIR IN (") + ids + QStringLiteral(") "),
         QStringLiteral("Kopirano v HST Analitike:")},
        {QStringLiteral(" INSERT INTO REK2_ZBIR_HST (ID_REK2_ZBIR, DURS_ID_DOK, CORRECTIONFORDOCUMENT, "
                        "CORRECTIONFORANALITICALDATA, CORRECTIONTYPE, NAZIV, NASLOV, POOB_DVS, SIF_VRSTE_DOH, "
                        "MESEC_LETO, DATUM_IZP, DATUM_PLC_DVK, \n"
                        " ZAPST_DEL, STZAP_REZ, STZAP_NEREZ, NETO, DOH, DOH_NEREZ, DOH_BREZ_DAVODT, DAV_OSN, DAV_ODT, "
                        "STOPNJA, DAV_TUJ, DAV_ZNZ_STP_LES, DAV_ZNZ_STP, SKUPAJ, VPL_PODRACUN, SFVP, SFKPN, DAV_ZNZ_OSN, "
                        "CAS, USR, COMPUTER) \n")
             + QStringLiteral(" SELECT Z.*, Current_Date as Cas, ") + user + QStringLiteral(" as USR, ") + computer
             + QStringLiteral(" as Computer FROM REK2_ZBIR Z WHERE ID_REK2_ZBIR IN (") + ids + QStringLiteral(") "),
         QStringLiteral("Kopirano v HST zbirnih:")},
        {QStringLiteral(" DELETE FROM REK2_ANAL WHERE ID_REK2_ZBIR IN (") + ids + QStringLiteral(") "),
         QStringLiteral("Zbrisano analitike:")},
        {QStringLiteral(" DELETE FROM REK2_ZBIR WHERE ID_REK2_ZBIR IN (") + ids + QStringLiteral(") "),
         QStringLiteral("Zbrisano zbirno:")},
    };
    for (const auto& [sql, label] : statements) {
        logStatement(ctx, sql);
        const int rows = ctx.session.execute(sql);
        ctx.debugMessage(label + QString::number(rows));
        if (moved == 0)
            moved = rows;
    }
    return moved;
}

// The returns whose files are written and not yet filed. Units of about a second: a unit's
// commit waits for the disk, and a day of hundreds of returns would otherwise spend most of
// its run on those waits.
class FilingUnit {
public:
    explicit FilingUnit(RekContext& ctx, XmlRunResult& result) : m_ctx(ctx), m_result(result) {}
    ~FilingUnit() { discard(); }

    void add(PendingReturn p)
    {
        if (m_pending.isEmpty())
            m_started.start();
        m_pending << std::move(p);
    }
    bool full() const { return !m_pending.isEmpty() && m_started.elapsed() >= unitMs(); }
    // The analytic records moved into history by the units committed so far.
    qint64 moved() const { return m_moved; }

    // Files the pending returns: one transaction, then the files take their final names.
    void file()
    {
        if (m_pending.isEmpty())
            return;
        QStringList ids;
        try {
            // A file put in place of one written here is not filed: the returns stay waiting.
            for (const PendingReturn& p : std::as_const(m_pending))
                if (FileIdentity::of(p.tmlPath) != p.written)
                    throw Error(replacedMessage(p.tmlPath) + QStringLiteral(" Zbirni %1 ni oddan.").arg(p.id));
            db::Transaction unit(m_ctx.session);
            for (const PendingReturn& p : std::as_const(m_pending)) {
                recordFile(m_ctx, p);
                ids << QString::number(p.id);
            }
            const int moved = moveToHistory(m_ctx, ids.join(QStringLiteral(", ")));
            faultPoint("xml-unit-recorded");
            unit.commit();
            m_moved += moved;
        } catch (...) {
            // Not filed: the returns wait as before, without files.
            discard();
            throw;
        }
        faultPoint("xml-unit-committed");
        // Filed: from here on the files belong to history. A rename that fails leaves the
        // temporary name, which the next run's mend turns into the final one.
        const QList<PendingReturn> filed = std::exchange(m_pending, {});
        QString folder;
        QStringList unrenamed;
        QStringList replaced;
        for (const PendingReturn& p : filed) {
            folder = QFileInfo(p.xmlPath).path();
            m_result.files << p.fileName;
            m_result.filed << p.id;
            // Only the file written here takes the final name: one put in its place (a link to
            // somebody's file) would be uploaded as the return.
            if (FileIdentity::of(p.tmlPath) != p.written) {
                replaced << p.tmlPath;
            } else if (::rename(QFile::encodeName(p.tmlPath).constData(), QFile::encodeName(p.xmlPath).constData()) != 0) {
                unrenamed << p.tmlPath;
            } else if (FileIdentity::of(p.xmlPath) != p.written) {
                // Swapped between the look and the rename: what took the name goes.
                ::unlink(QFile::encodeName(p.xmlPath).constData());
                replaced << p.tmlPath;
            } else {
                m_ctx.debugMessage(QStringLiteral("Kreiran xml file."));
            }
            faultPoint("xml-file-renamed");
        }
        syncFolder(folder);
        QStringList problems;
        if (!replaced.isEmpty())
            problems << replacedMessage(replaced.join(QStringLiteral(", ")))
                            + QStringLiteral(" Zbirni je oddan brez datoteke; pripravite jo znova iz zgodovine.");
        if (!unrenamed.isEmpty())
            problems << QStringLiteral("Oddani zbirni so v zgodovini, a datotek ni bilo mogoče preimenovati v končno ime: %1. "
                                       "Naslednji zagon XML jih preimenuje.")
                            .arg(unrenamed.join(QStringLiteral(", ")));
        if (!problems.isEmpty())
            throw Error(problems.join(u'\n'));
    }

    // After an error: the written files of returns not filed are removed.
    void discard() noexcept
    {
        for (const PendingReturn& p : std::as_const(m_pending))
            ::unlink(QFile::encodeName(p.tmlPath).constData());
        m_pending.clear();
    }

private:
    static QString replacedMessage(const QString& files)
    {
        return QStringLiteral("Datoteko %1 je med zapisovanjem nekdo zamenjal (na primer s simbolno povezavo); "
                              "kot datoteka zbirnega ni uporabljena.")
            .arg(files);
    }

    // About a second; REK2_XML_UNIT_MS sets another length (0: a unit a return), for the tests
    // that end a run between two units.
    static qint64 unitMs()
    {
        static const qint64 ms = [] {
            bool ok = false;
            const int v = qEnvironmentVariableIntValue("REK2_XML_UNIT_MS", &ok);
            return ok ? qint64(qMax(0, v)) : qint64(1000);
        }();
        return ms;
    }
    RekContext& m_ctx;
    XmlRunResult& m_result;
    qint64 m_moved = 0;
    QList<PendingReturn> m_pending;
    QElapsedTimer m_started;
};

// PostgreSQL plans the run's statements of one return (its records, the recording of its file)
// for the costs of a disk read per index probe: for a return of a few hundred records among a
// day of some hundred thousand it then reads the whole link table once a return, which grows
// the run's cost with the square of the day. The day's working tables are in memory during the
// run, so for its length an index probe costs about as much as a sequential read.
class CachedTablePlans {
public:
    explicit CachedTablePlans(db::Session& session) : m_session(session)
    {
        m_on = m_session.backend() == db::Backend::Postgres
               && QSqlQuery(m_session.database()).exec(QStringLiteral("SET random_page_cost = 1.1"));
    }
    ~CachedTablePlans()
    {
        if (m_on)
            QSqlQuery(m_session.database()).exec(QStringLiteral("RESET random_page_cost"));
    }
    CachedTablePlans(const CachedTablePlans&) = delete;
    CachedTablePlans& operator=(const CachedTablePlans&) = delete;

private:
    db::Session& m_session;
    bool m_on = false;
};

// One analytic item from the current record of `items`.
void writeItem(RekContext& ctx, const ReturnItems& items, const ItemWriter& w, QByteArray& out)
{
    using F = ReturnItems;
    const QString ime = items.text(F::Ime);
    const QString priimek = items.text(F::Priimek);
    const bool hasPersonName = !(ime + priimek).trimmed().isEmpty();
    const QString displayName = hasPersonName ? ime + u' ' + priimek : items.text(F::Naziv);
    const QString dvs = items.text(F::Dvs);
    std::optional<int> number;
    if (!dvs.isEmpty()) {
        number = parseInt(dvs);
        // Tax numbers are positive; 0 only when written so.
        if (!number || *number < 0 || (*number == 0 && dvs != u"0")) {
            ctx.showMsgDlg(false, QString());
            throw Error(QStringLiteral("Neveljavna davčna številka: ") + dvs + QStringLiteral(" za osebo ") + displayName);
        }
    }
    w.begin(out);
    if (number)
        w.elementUtf8(out, "A001", QByteArray::number(*number));
    else
        w.element(out, "A002", items.text(F::IdentSt));
    if (hasPersonName) {
        w.element(out, "A003i", ime);
        w.element(out, "A003p", priimek);
    } else {
        w.element(out, "A003", items.text(F::Naziv));
    }
    const QString rez = items.text(F::Rez);
    w.element(out, "A004", rez);
    if (rez == u"N")
        w.element(out, "A004a", items.text(F::Drz));
    const bool reduced = ctx.settings.t2s && items.text(F::ZnizanaStopnja) == u"D";
    w.elementUtf8(out, "A005", reduced ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
    w.open(out, "IncomeTax");
    w.element(out, "A051", items.text(F::SifSfdoh), true);
    w.elementUtf8(out, "A052", items.amount(F::Bruto), true);
    w.close(out, "IncomeTax");
    w.elementUtf8(out, "A091O", items.amount(F::DavOdtObr));
    w.elementUtf8(out, "A091P", items.amount(F::DavOdtPlc));
    w.elementUtf8(out, "A092O", items.amount(F::DavOdtOdbTuj));
    w.end(out);
}

// A take-back ended between its archive copy ("…_neuspesan.xml.part") and the file's move: a
// return still filed under the file's name was not taken back (the copy goes); otherwise the
// take-back was committed, and the copy takes its name and the file leaves the output folder.
void mendTakeBacks(RekContext& ctx, const QString& folder, QStringList& done)
{
    if (ctx.settings.xmlArhiv.trimmed().isEmpty())
        return;
    const QDir archive(ctx.settings.xmlArhiv);
    static const QRegularExpression archived(QStringLiteral("^(.*)_neuspesan(_\\d+)?\\.xml\\.part$"));
    for (const QString& part : archive.entryList({QStringLiteral("*.xml.part")}, QDir::Files)) {
        const QRegularExpressionMatch m = archived.match(part);
        if (!m.hasMatch())
            continue;
        // A link under a copy's name was never made by a take-back: it goes, the file it
        // points at stays as it is.
        if (SafeFile::isSymLink(archive.filePath(part))) {
            if (::unlink(QFile::encodeName(archive.filePath(part)).constData()) == 0)
                done << QStringLiteral("Odstranjena simbolna povezava z imenom kopije v arhivu: %1").arg(part);
            continue;
        }
        const QString name = m.captured(1) + QStringLiteral(".xml");
        db::Query owner(ctx.session);
        owner.setSql(QStringLiteral("select 1 AS N FROM DUAL WHERE EXISTS (select D.ID_REK2_ANAL FROM REK2_DOG D, "
                                    "REK2_ANAL_HST H WHERE D.ID_REK2_ANAL=H.ID_REK2_ANAL AND D.XML_FILE=:F)"));
        owner.setVariable(QStringLiteral("F"), name);
        owner.execute();
        const bool stillFiled = owner.next();
        owner.close();
        const QString partPath = archive.filePath(part);
        if (stillFiled) {
            if (QFile::remove(partPath))
                done << QStringLiteral("Odstranjena kopija nedokončane vrnitve: %1").arg(part);
            continue;
        }
        const QString target = partPath.chopped(5);
        if (QFile::exists(target) || !QFile::rename(partPath, target))
            continue;
        QFile::remove(folder + name);
        done << QStringLiteral("Vrnjena datoteka je premaknjena v arhiv: %1").arg(target);
    }
}

} // namespace

QStringList XmlGeneration::mend(RekContext& ctx)
{
    db::FilingLock lock(ctx.session, QStringLiteral("XML"));
    QStringList done;
    const QString folder = FolderResolver::outputFolder(ctx.settings.xmlPath);
    db::Session& s = ctx.session;

    // Event links of a waiting return that record a file: left by a run that recorded files
    // before it filed them. The return is written again; a file of that name that no filed
    // return owns is removed, so that nobody uploads it meanwhile.
    db::Query q(s);
    q.setSql(QStringLiteral("select distinct D.XML_FILE FROM REK2_DOG D, REK2_ANAL A "
                            "WHERE D.ID_REK2_ANAL=A.ID_REK2_ANAL AND D.XML_FILE IS NOT NULL"));
    q.execute();
    QStringList recorded;
    while (q.next())
        recorded << q.value(0).toString();
    q.close();
    if (!recorded.isEmpty()) {
        db::inTransaction(s, [&] {
            const int n = s.execute(QStringLiteral("UPDATE REK2_DOG SET XML_FILE=NULL WHERE XML_FILE IS NOT NULL AND "
                                                   "ID_REK2_ANAL IN (SELECT ID_REK2_ANAL FROM REK2_ANAL)"));
            done << QStringLiteral("%1 povezav čakajočih zbirnih ni več vezanih na datoteke %2.")
                        .arg(n)
                        .arg(recorded.join(QStringLiteral(", ")));
        });
        for (const QString& name : std::as_const(recorded)) {
            db::Query owner(s);
            owner.setSql(QStringLiteral("select 1 AS N FROM DUAL WHERE EXISTS (select D.ID_REK2_ANAL FROM REK2_DOG D, "
                                        "REK2_ANAL_HST H WHERE D.ID_REK2_ANAL=H.ID_REK2_ANAL AND D.XML_FILE=:F)"));
            owner.setVariable(QStringLiteral("F"), name);
            owner.execute();
            const bool owned = owner.next();
            owner.close();
            const QString path = folder + name;
            if (!owned && !name.contains(u'/') && QFile::exists(path) && QFile::remove(path))
                done << QStringLiteral("Odstranjena datoteka neoddanega zbirnega: %1").arg(name);
        }
    }

    // Temporary files: of a filed return (its unit committed) they take the final name; of a
    // return still waiting they are removed. A return is filed when history holds it and the
    // working tables do not; its id is one of the numbers of the name. A link under such a
    // name was never written by a run: it goes (the link, not what it points at), and never
    // takes a return's final name.
    const QDir dir(folder);
    for (const QString& tml : dir.entryList({QStringLiteral("REK2_*.tml")}, QDir::Files | QDir::System)) {
        if (SafeFile::isSymLink(dir.filePath(tml))) {
            if (::unlink(QFile::encodeName(dir.filePath(tml)).constData()) == 0)
                done << QStringLiteral("Odstranjena simbolna povezava z imenom začasne datoteke: %1").arg(tml);
            continue;
        }
        if (!QFileInfo(dir.filePath(tml)).isFile())
            continue;
        const QString base = baseOfTemporary(tml);
        QList<qint64> candidates;
        for (const QString& part : base.split(u'_')) {
            bool ok = false;
            const qint64 n = part.toLongLong(&ok);
            if (ok && n > 0)
                candidates << n;
        }
        bool filed = false;
        if (!candidates.isEmpty()) {
            db::Query h(s);
            h.setSql(QString::fromLatin1(kSummarySelect)
                     + QStringLiteral(" FROM REK2_ZBIR_HST Z WHERE Z.ID_REK2_ZBIR IN (") + db::bindIdList(h, QStringLiteral("H"), candidates)
                     + QStringLiteral(") AND NOT EXISTS (select W.ID_REK2_ZBIR FROM REK2_ZBIR W WHERE W.ID_REK2_ZBIR=Z.ID_REK2_ZBIR)"));
            h.execute();
            for (const SummaryRow& r : readRows(h)) {
                const qint64 id = db::Dataset::integerOf(r.value(QStringLiteral("ID_REK2_ZBIR")));
                // History holds the worked-out kind of a correction; its file name keeps "X".
                SummaryRow named = r;
                const QString type = field(r, "CORRECTIONTYPE").trimmed();
                for (const QString& t : {type, QStringLiteral("X")}) {
                    named[QStringLiteral("CORRECTIONTYPE")] = t;
                    if (baseFileName(named, id) == base)
                        filed = true;
                }
            }
        }
        const QString tmlPath = dir.filePath(tml);
        if (filed) {
            const QString xmlPath = dir.filePath(base + QStringLiteral(".xml"));
            if (::rename(QFile::encodeName(tmlPath).constData(), QFile::encodeName(xmlPath).constData()) != 0)
                throw Error(QStringLiteral("Datoteke %1 ni mogoče preimenovati v %2.").arg(tmlPath, xmlPath));
            done << QStringLiteral("Datoteka oddanega zbirnega je dobila končno ime: %1.xml").arg(base);
        } else if (QFile::remove(tmlPath)) {
            done << QStringLiteral("Odstranjena nedokončana datoteka: %1").arg(tml);
        }
    }
    // Temporary files of the former writer, which wrote "name.xml.XXXXXX" and renamed it.
    static const QRegularExpression formerTemp(QStringLiteral("^REK2_.*\\.xml\\.[A-Za-z0-9]{6}$"));
    for (const QString& f : dir.entryList({QStringLiteral("REK2_*.xml.*")}, QDir::Files))
        if (formerTemp.match(f).hasMatch() && QFile::remove(dir.filePath(f)))
            done << QStringLiteral("Odstranjena nedokončana datoteka: %1").arg(f);
    mendTakeBacks(ctx, folder, done);
    if (!done.isEmpty())
        syncFolder(folder);
    for (const QString& line : std::as_const(done))
        ctx.debugMessage(QStringLiteral("Popravljeno po prekinjenem zagonu: ") + line);
    return done;
}

XmlRunResult XmlGeneration::run(RekContext& ctx, const QDate& from, const QDate& to, const QList<qint64>& ids,
                                const FilingConsent& consent)
{
    XmlRunResult result;
    run(ctx, from, to, ids, result, consent);
    return result;
}

namespace {

// The document-type code a waiting return is written with, and the worked-out kind of a
// correction; nullopt when the return is not written now (said to the clerk).
struct ReturnCode {
    QString code;
    QString workedOutKind;
};
std::optional<ReturnCode> codeOf(const SummaryRow& z, qint64 id, CorrectionKind& correctionKind, QStringList& notices)
{
    const QString type = field(z, "CORRECTIONTYPE").trimmed();
    if (type != u"O" && field(z, "CORRECTIONFORDOCUMENT").trimmed().isEmpty()
        && field(z, "CORRECTIONFORANALITICALDATA").trimmed().isEmpty()) {
        notices << QStringLiteral("Zbirni %1: ").arg(id)
                       + QStringLiteral("Za dokument ne obstaja EDP številka originala, prosim vnesite "
                                        "EPD številka v originalni dokument!");
        return std::nullopt;
    }
    // A return without a document type would be refused by the authority.
    if (type.isEmpty()) {
        notices << QStringLiteral("Zbirni %1 nima tipa dokumenta. Datoteka XML ni kreirana.").arg(id);
        return std::nullopt;
    }
    if (type != u"X")
        return ReturnCode{type, {}};
    const QString kind = correctionKind.determine(z, id);
    if (kind.isEmpty())
        return std::nullopt;
    return ReturnCode{kind, kind};
}

// Writes one return's whole file under its temporary name and checks each record as it writes
// it (the check before filing: a return with errors leaves only when they were confirmed);
// returns what its unit files, or nothing for a return refused.
std::optional<PendingReturn> writeReturn(RekContext& ctx, const SummaryRow& z, qint64 id, const ReturnCode& code,
                                         const QString& folder, const QDate& from, const QDate& to, const FiledForm& form,
                                         check::ReturnLinesCheck& check, const FilingConsent& consent, XmlRunResult& result)
{
    const QString baseName = baseFileName(z, id);
    ReturnDocument doc(ctx, z, id);
    // The header and summary are filled (and checked), and the return read for the check,
    // before the items are read; no other statement runs while they are.
    doc.build(code.code);
    check.start(id);
    ReturnItems items(ctx, z, id, from, to);
    const bool withItems = items.next();
    if (withItems)
        doc.addItemsPlace();
    TempReturnFile file(folder, baseName);
    const ReturnFrame frame = doc.frame(file.xmlPath(), form);
    file.buffer() += frame.head;
    // Once a record has an error that nobody confirmed, the rest are only checked: the file
    // goes, and the refusal names every error of the return.
    bool refused = false;
    if (withItems) {
        ctx.debugMessage(QStringLiteral("Analitika za Zbirni ") + QString::number(id) + u' ' + field(z, "SIF_VRSTE_DOH")
                         + QStringLiteral(" Dan izp.:") + fmt::date(dayOf(z, "DATUM_IZP")) + QStringLiteral(" Dan plač. davka:")
                         + fmt::date(dayOf(z, "DATUM_PLC_DVK")) + QStringLiteral(" Šifra kupona:") + field(z, "SFKPN"));
        const ItemWriter writer(frame.itemIndent, form.itemFiled);
        do {
            if (check.add(items.line()) && !consent.allows(id))
                refused = true;
            if (refused)
                continue;
            result.failedRecord = db::Dataset::integerOf(items.value(ReturnItems::Id));
            writeItem(ctx, items, writer, file.buffer());
            file.flushIfFull();
        } while (items.next());
        result.failedRecord = 0;
    }
    items.close();
    const QList<check::Finding> errors = check.errors();
    if (!errors.isEmpty()) {
        if (!consent.allows(id)) {
            result.notices << check::ReturnCheck::refusal(id, errors);
            result.refused << id;
            return std::nullopt;
        }
        ctx.debugMessage(QStringLiteral("Zbirni %1 zapisan kljub %2 napakam kontrole (potrjeno).").arg(id).arg(errors.size()));
    }
    file.buffer() += frame.tail;
    file.finish();
    ctx.debugMessage(QStringLiteral("Kreiran tml file."));
    return PendingReturn{id, baseName + QStringLiteral(".xml"), code.workedOutKind, file.tmlPath(), file.xmlPath(),
                         file.identity()};
}

// The waiting returns among `ids`; an Error naming those that are none.
QList<SummaryRow> requireWaiting(db::Session& s, const QList<qint64>& ids)
{
    QList<qint64> missing;
    const QList<SummaryRow> returns = waitingReturns(s, ids, missing);
    if (missing.isEmpty())
        return returns;
    QStringList names;
    for (qint64 id : std::as_const(missing))
        names << QString::number(id);
    throw Error(QStringLiteral("Zbirni %1 ne čaka na oddajo (ni med delovnimi zapisi, morda je že oddan). "
                               "Osvežite seznam; datoteke XML niso bile kreirane.")
                    .arg(names.join(QStringLiteral(", "))));
}

} // namespace

void XmlGeneration::run(RekContext& ctx, const QDate& from, const QDate& to, const QList<qint64>& ids, XmlRunResult& result,
                        const FilingConsent& consent)
{
    // The folder the reports tab lists: an empty setting is the program folder.
    if (FolderResolver::isForeignDrivePath(ctx.settings.xmlPath))
        throw Error(QStringLiteral("Mapa za datoteke XML \"%1\" je pot s črko pogona sistema Windows, ki je ta računalnik nima. "
                                   "Popravite nastavitev \"XMLPath\"; datoteke XML niso bile kreirane.")
                        .arg(ctx.settings.xmlPathIni.isEmpty() ? ctx.settings.xmlPath : ctx.settings.xmlPathIni));
    db::FilingLock lock(ctx.session, QStringLiteral("XML"));
    result = {};
    result.mended = mend(ctx);
    faultPoint("xml-mended");
    if (!ListStatements::hasWaitingAnalytic(ctx.session, from, to))
        throw Error(QStringLiteral("Nabor je prazen! Generiranje XML ni možno!"));
    const QList<SummaryRow> returns = requireWaiting(ctx.session, ids);

    const QString folder = FolderResolver::outputFolder(ctx.settings.xmlPath);
    ctx.showMsgDlg(true, QStringLiteral("Generiranje XML-ja....."));
    const CachedTablePlans plans(ctx.session);
    FilingUnit unit(ctx, result);
    try {
        CorrectionKind correctionKind(ctx, result.notices);
        check::ReturnLinesCheck check(ctx);
        const FiledForm form;
        int index = 0;
        for (const SummaryRow& z : returns) {
            ++index;
            const qint64 id = db::Dataset::integerOf(z.value(QStringLiteral("ID_REK2_ZBIR")));
            ctx.debugMessage(QStringLiteral("Zbirni ") + QString::number(id) + QStringLiteral(" selectan!"));
            ctx.showStep(index, int(returns.size()), QStringLiteral("zbirni ") + QString::number(id));
            const std::optional<ReturnCode> code = codeOf(z, id, correctionKind, result.notices);
            if (!code)
                continue;
            std::optional<PendingReturn> written = writeReturn(ctx, z, id, *code, folder, from, to, form, check, consent, result);
            if (!written)
                continue;
            unit.add(std::move(*written));
            faultPoint("xml-file-written");
            if (unit.full())
                unit.file();
        }
        unit.file();
        // The history tables were measured when they were small (a new database's, empty):
        // the check, the history lists and the next collection's look-ups of filed lines are
        // planned from what they hold now.
        // Everything is filed by now: a measurement the server refuses is only logged.
        try {
            const QString measured = ctx.session.refreshStatistics(
                {QStringLiteral("REK2_ANAL_HST"), QStringLiteral("REK2_ZBIR_HST"), QStringLiteral("REK2_DOG")}, unit.moved());
            if (!measured.isEmpty())
                ctx.debugMessage(measured);
        } catch (const Error& e) {
            ctx.debugMessage(e.message());
        }
    } catch (...) {
        // A return that cannot be written ends the run; those written before it are whole
        // and are filed.
        try {
            unit.file();
        } catch (...) {
            // The run's own error is the one to report.
        }
        ctx.showMsgDlg(false, QString());
        throw;
    }
    ctx.showMsgDlg(false, QString());
}

} // namespace rek2
