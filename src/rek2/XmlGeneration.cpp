#include "rek2/XmlGeneration.h"

#include "base/Error.h"
#include "base/Formats.h"
#include "context/RekContext.h"
#include "base/FolderResolver.h"
#include "db/Transaction.h"
#include "collect/CollectionLists.h"
#include "base/TextHelpers.h"
#include "db/Query.h"
#include "rek2/Namespaces.h"
#include "rek2/REK_2_2.h"
#include "rek2/RekXmlDocument.h"

#include <QFile>
#include <QElapsedTimer>
#include <QHash>
#include <QSaveFile>
#include <QSqlQuery>

#include <climits>
#include <cmath>
#include <optional>

namespace rek2 {

namespace {

const QString kCodeUndetermined;

QString field(const db::Dataset& ds, const char* name) { return ds.asString(QString::fromLatin1(name)); }
double amountOf(const db::Dataset& ds, const char* name) { return ds.asFloat(QString::fromLatin1(name)); }
QString xmlAmount(const db::Dataset& ds, const char* name) { return fmt::xmlAmount(amountOf(ds, name)); }
QDate dayOf(const db::Dataset& ds, const char* name) { return ds.asDateTime(QString::fromLatin1(name)).date(); }
int intOf(const db::Dataset& ds, const char* name) { return int(ds.asInteger(QString::fromLatin1(name))); }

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

// The summary and analytic lists' views do not follow the run's moves; released once, also
// when the run ends with an error.
class FrozenControls {
public:
    FrozenControls(db::Dataset& a, db::Dataset& b) : m_a(a), m_b(b)
    {
        m_a.disableControls();
        m_b.disableControls();
    }
    ~FrozenControls() { release(); }
    void release()
    {
        if (!m_frozen)
            return;
        m_frozen = false;
        m_a.enableControls();
        m_b.enableControls();
    }

private:
    db::Dataset& m_a;
    db::Dataset& m_b;
    bool m_frozen = true;
};

// The kind of a type "X" correction: from the days since the payout and, after 30 days,
// from the total of the filed return it corrects.
class CorrectionKind {
public:
    explicit CorrectionKind(RekContext& ctx) : m_ctx(ctx) {}

    // "P", "I", "A" or "Z"; kCodeUndetermined when no kind follows (warned about).
    QString determine(const db::Dataset& z, qint64 id)
    {
        const QDate payout = dayOf(z, "DATUM_IZP");
        const int days = payout.isValid() ? int(std::llabs(payout.daysTo(QDate::currentDate()))) : INT_MAX;
        if (days <= 30)
            return QStringLiteral("P");
        const QString reference = field(z, "CORRECTIONFORDOCUMENT");
        db::Dataset* filed = findFiled(reference.trimmed());
        if (!filed) {
            m_ctx.messages.napaka(QStringLiteral("Ne obstaja v sistemu Zbirni zapis sa DURS_DOK_ID:") + reference,
                                  QStringLiteral("V redu!"));
            skip(id, QStringLiteral("popravljeni dokument ni med zgodovinskimi zapisi"));
            return kCodeUndetermined;
        }
        if (days > 365) {
            skip(id, QStringLiteral("od izplačila je minilo več kot 365 dni"));
            return kCodeUndetermined;
        }
        // Totals are amounts of two decimals: equal within half a cent.
        const double diff = amountOf(z, "SKUPAJ") - amountOf(*filed, "SKUPAJ");
        if (std::fabs(diff) < 0.005)
            return QStringLiteral("A");
        return diff > 0 ? QStringLiteral("I") : QStringLiteral("Z");
    }

private:
    // The history summary record with the EDP number `reference`. The history is read on
    // first need and kept; a reference it does not hold makes it be read again once a run,
    // so that EDP numbers entered since then are found.
    db::Dataset* findFiled(const QString& reference)
    {
        if (reference.isEmpty())
            return nullptr;
        auto& hist = m_ctx.odsREK2ZbirEDP;
        if (!hist) {
            hist = std::make_unique<db::Dataset>(m_ctx.session, QStringLiteral("odsREK2ZbirEDP"));
            hist->setSql(QStringLiteral("select Z.*, Z.ROWID FROM REK2_Zbir_HST Z"));
        }
        const bool wasOpen = hist->active();
        hist->open();
        if (hist->locate(QStringLiteral("DURS_ID_DOK"), reference, true))
            return hist.get();
        if (!wasOpen || m_reread)
            return nullptr;
        m_reread = true;
        hist->close();
        hist->open();
        return hist->locate(QStringLiteral("DURS_ID_DOK"), reference, true) ? hist.get() : nullptr;
    }

    void skip(qint64 id, const QString& reason)
    {
        m_ctx.messages.napaka(QStringLiteral("Vrste popravka za zbirni %1 ni mogoče določiti (%2). "
                                             "Datoteka XML ni kreirana, zbirni ostane v delovnih tabelah.")
                                  .arg(id)
                                  .arg(reason),
                              QStringLiteral("V redu"));
        m_ctx.debugMessage(QStringLiteral("Zbirni %1 preskočen: %2.").arg(id).arg(reason));
    }

    RekContext& m_ctx;
    bool m_reread = false;
};

// The analytic records of one return, read forward from the database by the analytic list's own
// statement restricted to the return: the records, the columns and the order that the list
// shows for that summary. Nothing of them is kept but the current row.
class ReturnItems {
public:
    ReturnItems(RekContext& ctx, qint64 zbirId) : m_q(ctx.session)
    {
        m_q.setSql(CollectionLists::analyticSql(zbirId, true).join(u'\n'));
        m_q.setVariable(QStringLiteral("DatumOd"), ctx.datumOd);
        m_q.setVariable(QStringLiteral("DatumDo"), ctx.datumDo);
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

    enum Field { Id, Dvs, IdentSt, Ime, Priimek, Naziv, Rez, Drz, SifSfdoh, Bruto, DavOdtObr, DavOdtPlc, DavOdtOdbTuj, ZnizanaStopnja, kFieldCount };

    bool next() { return m_q.next(); }
    QVariant value(Field f) const { return m_q.value(m_col[f]); }
    QString text(Field f) const { return db::Dataset::stringOf(value(f)); }
    QByteArray amount(Field f) const { return fmt::xmlAmount(db::Dataset::floatOf(value(f))).toUtf8(); }

private:
    static constexpr const char* kFields[kFieldCount] = {
        "ID_REK2_ANAL", "DVS", "IDENT_ST", "IME", "PRIIMEK", "NAZIV", "REZ", "DRZ", "SIF_SFDOH",
        "BRUTO", "DAV_ODT_OBR", "DAV_ODT_PLC", "DAV_ODT_ODB_TUJ", "ZNIZANASTOPNJA"};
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
    ReturnDocument(RekContext& ctx, const db::Dataset& z, qint64 id) : m_ctx(ctx), m_z(z), m_id(id) {}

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
        const db::Dataset& z = m_z;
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
    const db::Dataset& m_z;
    qint64 m_id;
    RekXmlDocument m_doc;
    bool m_withItems = false;
};

// A return's ".xml" file, written through a temporary file in its folder that takes the name
// only when complete: the file appears complete or not at all, and nothing else stays behind.
class ReturnFile {
public:
    ReturnFile(QString folder, const QString& baseName) : m_path(folder + baseName + QStringLiteral(".xml")), m_out(m_path)
    {
        m_out.setDirectWriteFallback(false);
        if (!m_out.open(QIODevice::WriteOnly))
            throw Error(QStringLiteral("Datoteke %1 ni mogoče zapisati.").arg(m_path));
        m_buffer.reserve(kChunk + 4096);
    }
    ~ReturnFile()
    {
        if (!m_committed)
            m_out.cancelWriting();
    }

    const QString& path() const { return m_path; }
    // The text to be written next; written out in chunks.
    QByteArray& buffer() { return m_buffer; }
    void flushIfFull()
    {
        if (m_buffer.size() >= kChunk)
            flush();
    }
    void flush()
    {
        if (!m_buffer.isEmpty() && m_out.write(m_buffer) != m_buffer.size())
            throw Error(QStringLiteral("Datoteke %1 ni mogoče zapisati.").arg(m_path));
        m_buffer.clear();
    }
    void commit()
    {
        flush();
        if (!m_out.commit())
            throw Error(QStringLiteral("Datoteke %1 ni mogoče zapisati.").arg(m_path));
        m_committed = true;
    }

private:
    static constexpr qsizetype kChunk = 256 * 1024;
    QString m_path;
    QSaveFile m_out;
    QByteArray m_buffer;
    bool m_committed = false;
};

// "REK2_" security "_" coupon "_" type "_" id "_" income type "_" payout day [ "_" tax-payment day ].
QString baseFileName(const db::Dataset& z, qint64 id)
{
    QString name = QStringLiteral("REK2_") + PopraviNaziv(field(z, "SFVP")) + u'_' + field(z, "STKPN") + u'_'
                   + field(z, "CORRECTIONTYPE").trimmed() + u'_' + QString::number(id) + u'_' + field(z, "SIF_VRSTE_DOH")
                   + u'_' + fmt::yymmdd(dayOf(z, "DATUM_IZP"));
    const QDate taxPaid = dayOf(z, "DATUM_PLC_DVK");
    if (taxPaid.isValid() && taxPaid != dayOf(z, "DATUM_IZP"))
        name += u'_' + fmt::yymmdd(taxPaid);
    return name;
}

// Stores the worked-out kind of a correction and the file name on the return's event links, in
// one transaction: a correction keeps type "X" (and is worked out again) unless its file is recorded.
void recordFile(RekContext& ctx, qint64 id, const QString& fileName, const QString& workedOutKind)
{
    db::inTransaction(ctx.session, [&] {
        if (!workedOutKind.isEmpty()) {
            db::Query q(ctx.session);
            q.setSql(QStringLiteral("UPDATE REK2_Zbir set CORRECTIONTYPE=:Status\nWHERE ID_REK2_ZBIR=:ID_REK2_ZBIR"));
            q.setVariable(QStringLiteral("Status"), workedOutKind);
            q.setVariable(QStringLiteral("ID_REK2_ZBIR"), id);
            q.execute();
            ctx.debugMessage(QStringLiteral("SQL:"));
            ctx.debugMessage(q.textWithValues());
        }
        const QString sql = QStringLiteral(" UPDATE REK2_DOG SET XML_FILE = ") + sqlText(fileName) + QStringLiteral(" \n")
                            + QStringLiteral(" WHERE ID_REK2_ANAL IN (SELECT ID_REK2_ANAL FROM REK2_ANAL WHERE ID_REK2_ZBIR=")
                            + QString::number(id) + QStringLiteral(") ");
        ctx.debugMessage(QStringLiteral("SQL:"));
        ctx.debugMessage(sql);
        ctx.session.execute(sql);
    });
    ctx.debugMessage(QStringLiteral("REK2_DOG.XML_FILE update-an."));
}

// Records the written files on their returns' event links. The returns of a run are recorded
// in units of work of about a second each rather than one unit a return: a unit's commit waits
// for the disk, and a day of hundreds of returns would otherwise spend most of its run on those
// waits. A run that ends with an error keeps the files it has recorded (the open unit is
// committed); files whose links cannot be committed are withdrawn, as is the file of a return
// whose recording fails.
class FileRecorder {
public:
    explicit FileRecorder(RekContext& ctx) : m_ctx(ctx) {}

    void record(qint64 id, const QString& fileName, const QString& workedOutKind, const QString& path)
    {
        if (!m_unit) {
            m_unit.emplace(m_ctx.session);
            m_started.start();
        }
        m_pending << path;
        recordFile(m_ctx, id, fileName, workedOutKind);
        if (m_started.elapsed() >= kUnitMs)
            commit();
    }

    // Commits the open unit, if any.
    void commit()
    {
        if (!m_unit)
            return;
        try {
            m_unit->commit();
        } catch (...) {
            withdraw();
            throw;
        }
        m_unit.reset();
        m_pending.clear();
        m_committed = true;
    }

    // After an error: what can be committed is; the files of a unit that cannot be are withdrawn.
    void settleAfterFailure() noexcept
    {
        try {
            commit();
        } catch (...) {
            // The run's own error is the one to report.
        }
    }

    // Whether files of this run are recorded in the database.
    bool anyCommitted() const { return m_committed; }

private:
    void withdraw() noexcept
    {
        m_unit.reset(); // rolls back
        for (const QString& path : std::as_const(m_pending))
            QFile::remove(path);
        m_pending.clear();
    }

    static constexpr qint64 kUnitMs = 1000;
    RekContext& m_ctx;
    std::optional<db::Transaction> m_unit;
    QElapsedTimer m_started;
    QStringList m_pending;
    bool m_committed = false;
};

// Copies the written returns into history and removes them from the working tables. One
// transaction: history holds a return completely, or the working tables still do.
void moveToHistory(RekContext& ctx, const QString& ids)
{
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
    db::inTransaction(ctx.session, [&] {
        for (const auto& [sql, label] : statements) {
            ctx.debugMessage(QStringLiteral("SQL:"));
            ctx.debugMessage(sql);
            const int rows = ctx.session.execute(sql);
            ctx.debugMessage(label + QString::number(rows));
        }
    });
}

} // namespace

namespace {

// The analytic list of the window (odsNabor, if open) after a failed run: it shows the records
// not yet in a file, as a re-read does, and stands on the record that failed, or after its
// last row.
void settleListAfterFailure(RekContext& ctx, const QVariant& failedRecord, bool reRead) noexcept
{
    db::Dataset& a = ctx.odsNabor;
    if (!a.active())
        return;
    try {
        if (reRead) {
            a.close();
            a.open();
        }
        if (failedRecord.isNull() || !a.locate(QStringLiteral("ID_REK2_ANAL"), failedRecord))
            a.last();
    } catch (...) {
        // The run's own error is the one to report.
    }
}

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

} // namespace

QStringList XmlGeneration::generate(RekContext& ctx, const ReturnSelection& selection)
{
    db::Dataset& z = ctx.odsREK2_Zbir;
    db::Dataset& a = ctx.odsNabor;
    // The list may show only some of the records (those of one summary): when it shows none,
    // the database tells whether there is anything to write.
    if (!(a.active() && !a.isEmpty()) && !CollectionLists::hasAnalytic(ctx))
        throw Error(QStringLiteral("Nabor je prazen! Generiranje XML ni možno!"));

    // The folder the reports tab lists: an empty setting is the program folder.
    if (FolderResolver::isForeignDrivePath(ctx.settings.xmlPath))
        throw Error(QStringLiteral("Mapa za datoteke XML \"%1\" je pot s črko pogona sistema Windows, ki je ta računalnik nima. "
                                   "Popravite nastavitev \"XMLPath\"; datoteke XML niso bile kreirane.")
                        .arg(ctx.settings.xmlPathIni.isEmpty() ? ctx.settings.xmlPath : ctx.settings.xmlPathIni));
    const QString folder = FolderResolver::outputFolder(ctx.settings.xmlPath);
    ctx.showMsgDlg(true, QStringLiteral("Generiranje XML-ja....."));
    QStringList written;
    const CachedTablePlans plans(ctx.session);
    FileRecorder recorder(ctx);
    QVariant failedRecord; // ID_REK2_ANAL of the record being written
    try {
        FrozenControls frozen(z, a);
        CorrectionKind correctionKind(ctx);
        const FiledForm form;
        QStringList processed;
        if (z.active()) {
            for (z.first(); !z.eof() && z.recNo() >= 0; z.next()) {
                const qint64 id = z.asInteger(QStringLiteral("ID_REK2_ZBIR"));
                if (!selection.all && !selection.ids.contains(id))
                    continue;
                ctx.debugMessage(QStringLiteral("Zbirni ") + QString::number(id) + QStringLiteral(" selectan!"));
                ctx.showStep(z.recNo() + 1, z.recordCount(), QStringLiteral("zbirni ") + QString::number(id));

                const QString type = field(z, "CORRECTIONTYPE").trimmed();
                if (type != u"O" && field(z, "CORRECTIONFORDOCUMENT").trimmed().isEmpty()
                    && field(z, "CORRECTIONFORANALITICALDATA").trimmed().isEmpty()) {
                    ctx.messages.napaka(QStringLiteral("Za dokument ne obstaja EDP številka originala, prosim vnesite "
                                                       "EPD številka v originalni dokument!"),
                                        QStringLiteral("V redu"));
                    continue;
                }
                // A return without a document type would be refused by the authority.
                if (type.isEmpty()) {
                    ctx.messages.napaka(QStringLiteral("Zbirni %1 nima tipa dokumenta. Datoteka XML ni kreirana.").arg(id),
                                        QStringLiteral("V redu"));
                    continue;
                }
                QString code = type;
                QString workedOutKind;
                if (type == u"X") {
                    workedOutKind = correctionKind.determine(z, id);
                    if (workedOutKind.isEmpty())
                        continue;
                    code = workedOutKind;
                }

                processed << QString::number(id);
                const QString baseName = baseFileName(z, id);
                ReturnDocument doc(ctx, z, id);
                // The header and summary are filled (and checked) before the items are read; no
                // other statement runs while they are.
                doc.build(code);
                ReturnItems items(ctx, id);
                const bool withItems = items.next();
                if (withItems)
                    doc.addItemsPlace();
                ReturnFile file(folder, baseName);
                const ReturnFrame frame = doc.frame(file.path(), form);
                file.buffer() += frame.head;
                if (withItems) {
                    ctx.debugMessage(QStringLiteral("Analitika za Zbirni ") + QString::number(id) + u' '
                                     + field(z, "SIF_VRSTE_DOH") + QStringLiteral(" Dan izp.:") + fmt::date(dayOf(z, "DATUM_IZP"))
                                     + QStringLiteral(" Dan plač. davka:") + fmt::date(dayOf(z, "DATUM_PLC_DVK"))
                                     + QStringLiteral(" Šifra kupona:") + field(z, "SFKPN"));
                    const ItemWriter writer(frame.itemIndent, form.itemFiled);
                    do {
                        failedRecord = items.value(ReturnItems::Id);
                        writeItem(ctx, items, writer, file.buffer());
                        file.flushIfFull();
                    } while (items.next());
                    failedRecord = QVariant();
                }
                file.buffer() += frame.tail;
                file.flush();
                ctx.debugMessage(QStringLiteral("Kreiran tml file."));
                file.commit();
                ctx.debugMessage(QStringLiteral("Kreiran xml file."));
                const QString fileName = baseName + QStringLiteral(".xml");
                try {
                    recorder.record(id, fileName, workedOutKind, file.path());
                } catch (...) {
                    // The file stands for links that carry its name; without them it is withdrawn.
                    QFile::remove(file.path());
                    throw;
                }
                written << fileName;
            }
        }
        recorder.commit();

        if (!processed.isEmpty()) {
            moveToHistory(ctx, processed.join(QStringLiteral(", ")));
            if (z.active())
                z.first();
            if (a.active())
                a.first();
            frozen.release();
            z.close();
            a.close();
        }
    } catch (...) {
        recorder.settleAfterFailure();
        settleListAfterFailure(ctx, failedRecord, recorder.anyCommitted());
        ctx.showMsgDlg(false, QString());
        throw;
    }
    ctx.showMsgDlg(false, QString());
    return written;
}

} // namespace rek2
