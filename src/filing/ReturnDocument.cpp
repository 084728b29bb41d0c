/*
 * Builds the XML of one REK-2 return from its summary row and prepares it to be written in pieces.
 * build fills the header from the settings and the summary part from the row. addItemsPlace then
 * appends one empty analytic item that marks where the items go. frame serializes the document and
 * splits its lines around that item into head and tail with CRLF line ends, rewriting the taxpayer
 * start tag on the way. Missing children are appended on first access, so the order of these calls
 * and of the setters is the order of the elements in the output.
 */
#include "filing/ReturnDocument.h"

#include "base/Error.h"
#include "base/Formats.h"
#include "context/RekContext.h"
#include "db/Query.h"
#include "filing/Namespaces.h"

#include <QByteArrayView>
#include <QStringList>

namespace rek2::filing_detail {

namespace {

// Amounts are read from the row and written in the form fmt::xmlAmount gives. intOf reads a column
// through db::Dataset::integerOf and narrows it to int.
QString xmlAmount(const SummaryRow& z, const char* name) { return fmt::xmlAmount(amountOf(z, name)); }
int intOf(const SummaryRow& z, const char* name) { return int(db::Dataset::integerOf(z.value(QString::fromLatin1(name)))); }

// Document types that refer to the filed return they cancel or correct. The worked-out kinds
// are listed as well: a correction that comes back from history keeps its kind and must still
// name the return it corrects.
bool refersToFiledReturn(const QString& code)
{
    static const QStringList kinds{QStringLiteral("S"), QStringLiteral("X"), QStringLiteral("P"),
                                   QStringLiteral("I"), QStringLiteral("A"), QStringLiteral("Z")};
    return kinds.contains(code);
}

} // namespace

FiledForm::FiledForm()
{
    const QByteArray ner = ns::ner().toUtf8();
    const QByteArray odip = ns::odip().toUtf8();
    // frame compares trimmed lines with taxpayerAsWritten byte for byte, so it must match the
    // serialized start tag exactly, with its declarations in this order. taxpayerFiled is the same
    // tag without the default-namespace declaration.
    taxpayerAsWritten = "<taxpayer xmlns=\"" + ns::rek2().toUtf8() + "\" xmlns:ner=\"" + ner + "\" xmlns:ds_odip=\"" + odip + "\">";
    taxpayerFiled = "<taxpayer xmlns:ner=\"" + ner + "\" xmlns:ds_odip=\"" + odip + "\">";
    itemFiled = "<AnalyticalDataItem xmlns=\"" + ns::podoCommon().toUtf8() + "\">";
}

void ReturnDocument::build(const QString& code)
{
    TXMLEnvelope env = m_doc.envelope();
    env.setAttribute(QStringLiteral("xmlns:edp"), ns::edpCommon());
    env.setAttribute(QStringLiteral("xmlns:podo"), ns::podoCommon());
    buildHeader(env);
    env.Signatures().setAttribute(QStringLiteral("xmlns"), ns::edpCommon());
    TXMLBody body = env.body();
    // bodyContent is added before REK is first reached, so it comes first in body.
    body.addChild(QStringLiteral("bodyContent"), ns::edpCommon(), -1);
    TXMLREK rek = body.REK();
    rek.setAttribute(QStringLiteral("xmlns"), ns::rek2());
    body.setAttribute(QStringLiteral("xmlns"), ns::rek2());
    TXMLREK_2 summary = rek.REK_2();
    // Leaves REK_2 with only its namespace attribute, whatever it carried before.
    summary.removeAllAttributes();
    summary.setAttribute(QStringLiteral("xmlns"), ns::rek2());
    buildSummary(summary, code);
}

void ReturnDocument::addItemsPlace()
{
    // When this runs after build, AnalyticalData is appended after REK_2; run first, it would come
    // before it.
    TXMLAnalyticalData data = m_doc.envelope().body().REK().AnalyticalData();
    data.setAttribute(QStringLiteral("xmlns"), ns::podoCommon());
    data.setAttribute(QStringLiteral("xmlns:edp"), ns::edpCommon());
    data.setAttribute(QStringLiteral("xmlns:podo"), ns::podoCommon());
    // Add gives the empty item that frame looks for and cuts out.
    data.Add();
    m_withItems = true;
}

ReturnFrame ReturnDocument::frame(const QString& xmlPath, const FiledForm& form) const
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
        // Lines are split on LF and a trailing CR is dropped. Each kept line is appended with
        // CRLF, so the frame has CRLF line ends whatever the serializer wrote.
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
            // A second item tag, or one that is not self-closing, stops the copy, and the counts
            // checked after the loop then raise the Error.
            if (trimmed.startsWith(itemTag)) {
                // The empty item stands where the items go.
                if (++itemTags > 1 || !trimmed.endsWith("/>"))
                    break;
                // The item line's leading whitespace is kept in itemIndent; for example, "
                // <AnalyticalDataItem/>" gives four spaces. From here on, lines go to tail.
                f.itemIndent = line.first(line.size() - trimmed.size()).toByteArray();
                out = &f.tail;
                continue;
            }
        }
        out->append(line);
        out->append("\r\n", 2);
    }
    // Exactly one taxpayer line must have been swapped. An item placeholder must appear only when
    // addItemsPlace ran, and then something must follow it.
    if (taxpayers != 1 || itemTags != (m_withItems ? 1 : 0) || (m_withItems && f.tail.isEmpty()))
        throw Error(QStringLiteral("Datoteke %1 ni mogoče pripraviti: nepričakovana oblika dokumenta.").arg(xmlPath));
    return f;
}

void ReturnDocument::buildHeader(const TXMLEnvelope& env)
{
    const Settings& s = m_ctx.settings;
    // The payer's tax number comes from the settings and must parse as an integer, since taxNumber
    // is an integer element.
    const std::optional<int> taxNumber = parseInt(s.dvsIzp);
    if (!taxNumber)
        throw Error(QStringLiteral("Neveljavna davčna številka izplačevalca: ") + s.dvsIzp);
    TXMLHeader header = env.Header();
    header.setAttribute(QStringLiteral("xmlns"), ns::edpCommon());
    TXMLTaxPayerType tp = header.taxpayer();
    tp.setAttribute(QStringLiteral("xmlns:ner"), ns::ner());
    tp.setAttribute(QStringLiteral("xmlns:ds_odip"), ns::odip());
    tp.setTaxNumber(*taxNumber);
    // taxpayerType is always written as PO.
    tp.setTaxpayerType(QStringLiteral("PO"));
    tp.setName(s.nazivIzp);
    tp.setAddress1(s.naslovIzp);
}

void ReturnDocument::buildSummary(const TXMLREK_2& r, const QString& code)
{
    const SummaryRow& z = m_z;
    r.setDocumentTypeID(code);
    if (const std::optional<QString> name = documentTypeName(code))
        r.setDocumentTypeName(*name);
    // Codes S and X and the worked-out kinds carry the references to the filed return; other codes
    // write neither element.
    if (refersToFiledReturn(code)) {
        r.setCorrectionForDocument(field(z, "CORRECTIONFORDOCUMENT"));
        r.setCorrectionForAnaliticalData(field(z, "CORRECTIONFORANALITICALDATA"));
    }
    r.setAnalyticalDataNotIncluded(QStringLiteral("false"));
    const QString poobDvs = field(z, "POOB_DVS").trimmed();
    // The proxy fields F005 to F007 are written only when name, address and tax number are all
    // present, and then the tax number must parse.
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
    // A tax payment date on or before 1899-12-30 is treated as absent, and F12a is left out.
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

std::optional<QString> ReturnDocument::documentTypeName(const QString& code)
{
    db::Query q(m_ctx.session);
    // The name is looked up under SSF STATUS, ignoring case. If there is no row, DocumentTypeName
    // is left out; a row with a null NZV still sets it.
    q.setSql(QStringLiteral("select NZV from REK2_SIF where upper(SSF)='STATUS' and upper(SIF)=upper(:SIF)"));
    q.setVariable(QStringLiteral("SIF"), code);
    q.execute();
    if (!q.next())
        return std::nullopt;
    const QVariant v = q.value(0);
    q.close();
    return v.isNull() ? QString() : v.toString();
}

} // namespace rek2::filing_detail
