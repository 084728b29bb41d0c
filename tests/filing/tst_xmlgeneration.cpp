/*
 * Tests how CollectionTab::generateXml writes REK2 return files, running each test once per
 * database backend that testdb offers. Each test builds an Env: a session, a RekContext with
 * recorded messages, a tab whose output goes to a temporary folder, and a mocked clock. It then
 * fills the summary (REK2_ZBIR), analytic (REK2_ANAL) and event-link (REK2_DOG) tables, opens the
 * tab's lists and runs the writer. The bytes written are read back through parse, which flattens
 * the document into Element records with slash-joined paths, resolved namespace URIs and local
 * declarations, so that indexOf, childNames and textOf can check structure, namespaces and values.
 * Database counts afterwards check the history tables, the file names on event links and what
 * stays in the working tables.
 */
#include "HostFixture.h"
#include "MockClock.h"
#include "TestDatabases.h"
#include "base/DebugLog.h"
#include "base/Error.h"
#include "base/Formats.h"
#include "base/SafeFile.h"
#include "context/RekContext.h"
#include "tab/CollectionTab.h"
#include "db/Query.h"
#include "filing/FileLists.h"
#include "filing/Namespaces.h"
#include "filing/XmlGeneration.h"

#include <QtTest>
#include <QSqlQuery>
#include <QXmlStreamReader>

#include <clocale>
#include <unistd.h>

using namespace rek2;

namespace {

// One element of a written file as a namespace-aware reader sees it.
struct Element {
    // Built from the parent's path plus the local name, so repeated siblings share one path;
    // indexOf tells them apart by their position in document order.
    QString path;         // local names from the document element, joined by '/'
    // Namespace URI the reader resolved for the element, whether declared here or inherited from
    // an ancestor.
    QString nsUri;
    QStringList declarations; // "prefix=uri", "=uri" for a default declaration
    // Only non-whitespace character runs whose innermost open element is this one; text inside
    // child elements is not included.
    QString text;
    // Index into the list parse returns of the enclosing element; -1 only for the document
    // element.
    int parent = -1;
};

// Walks the document with QXmlStreamReader, keeping a stack of indexes of the open elements, so
// each start element gets its parent and path from the top of the stack. Elements are appended in
// document order, so the document element is always at index 0. On any reader error it logs the
// message and returns an empty list, which callers test with isEmpty. Example: <a><b>x</b><b/></a>
// gives a (parent -1), a/b (parent 0, text x) and a/b (parent 0).
QList<Element> parse(const QByteArray& xml)
{
    QList<Element> out;
    QList<int> stack;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            Element e;
            // The parent is read before the new element is pushed, so it is the element that
            // encloses this one.
            e.parent = stack.isEmpty() ? -1 : stack.last();
            e.path = (stack.isEmpty() ? QString() : out[stack.last()].path + u'/') + r.name().toString();
            e.nsUri = r.namespaceUri().toString();
            // Records only the declarations made on this very start tag, not inherited ones, so
            // the tests can see exactly which element declares each namespace.
            for (const auto& d : r.namespaceDeclarations())
                e.declarations << d.prefix().toString() + u'=' + d.namespaceUri().toString();
            // Appended before being pushed, so the index pushed next is this element's own index.
            out << e;
            stack << int(out.size() - 1);
        } else if (r.isCharacters() && !r.isWhitespace() && !stack.isEmpty()) {
            // Whitespace-only runs, such as the CR LF and indentation between tags, are skipped,
            // so text holds only the value.
            out[stack.last()].text += r.text().toString();
        } else if (r.isEndElement()) {
            // One pop per end tag, so after a well-formed document the stack is empty again.
            stack.removeLast();
        }
    }
    if (r.hasError())
        qWarning() << r.errorString();
    // An error can come after elements were already collected; the partial list is discarded so
    // that no half-read document gets checked.
    return r.hasError() ? QList<Element>() : out;
}

// Linear search in document order for the element with this full path at position nth (0-based)
// among those that match. nth is decremented only when the path matches, so nth 1 over two
// AnalyticalDataItem elements gives the second one. Returns -1 when fewer than nth + 1 elements
// match.
int indexOf(const QList<Element>& els, const QString& path, int nth = 0)
{
    for (int i = 0; i < els.size(); ++i)
        if (els[i].path == path && nth-- == 0)
            return i;
    return -1;
}

// Collects the last path segment of every element whose parent index equals the one given, in
// document order. A parent of -1 matches only the document element.
QStringList childNames(const QList<Element>& els, int parent)
{
    QStringList names;
    for (const Element& e : els)
        if (e.parent == parent)
            names << e.path.section(u'/', -1);
    return names;
}

// When no element matches, it returns the sentinel "<missing>" instead of an empty string, so a
// comparison against an expected empty value still fails for an absent element.
QString textOf(const QList<Element>& els, const QString& path, int nth = 0)
{
    const int i = indexOf(els, path, nth);
    return i < 0 ? QStringLiteral("<missing>") : els[i].text;
}

// Path of a return's summary part; the tests append element names to it.
const QString kRek2 = QStringLiteral("Envelope/body/REK/REK_2");
// Consent passed to every run, so each return is written as a confirmed one.
const FilingConsent kConfirmed{true, {}};
// Path of one analytic item. A file holds one such item for each analytic record written, and the
// tests pick among them with the nth argument of indexOf.
const QString kItem = QStringLiteral("Envelope/body/REK/AnalyticalData/AnalyticalDataItem");

// A decimal-comma locale for the length of a test.
class SlovenianLocale {
public:
    // Sets both the Qt default locale and the C library numeric locale, so numbers formatted
    // through either would get a decimal comma. The tests then expect amounts such as 12.50 with a
    // point.
    SlovenianLocale()
    {
        QLocale::setDefault(QLocale(QLocale::Slovenian, QLocale::Slovenia));
        // If the locale is not installed, setlocale returns null and leaves the numeric locale as
        // it was; the Qt default still changes.
        std::setlocale(LC_NUMERIC, "sl_SI.UTF-8"); // where the machine has it
    }
    // Puts the C locale back in both places, so later tests in the same process format numbers
    // with a point.
    ~SlovenianLocale()
    {
        QLocale::setDefault(QLocale::c());
        std::setlocale(LC_NUMERIC, "C");
    }
};

// Fixture for one test. Members are destroyed in reverse order of declaration, so the host fixture
// and the tab go before the context, and the context goes before the session and the messages it
// was built from.
struct Env {
    // Owned here, because the context, the tab and the host fixture all take the session by
    // reference.
    std::unique_ptr<db::Session> session;
    // Records the panel texts, the panel's visibility and the messages shown to the user, which
    // the tests compare after a run.
    RecordingMessages messages;
    std::unique_ptr<RekContext> ctx;
    std::unique_ptr<CollectionTab> tab;
    // Created only after the session is open, in open.
    std::unique_ptr<HostFixture> host;
    // Output folder of the run. It also holds Log.txt when a test adopts a debug log, and open
    // puts the arhiv setting under it.
    QTemporaryDir dir;
    // Days since a payout are counted from a fixed today, whatever day the test runs.
    test::MockClock clock{QDate(2025, 3, 14)};
    // Members initialise in declaration order, so this reads the mocked clock declared just above
    // rather than the real date.
    const QDate today = Clock::currentDate();

    // Returns false when the backend is not available, and every test then returns at once without
    // checking anything. Otherwise it opens the session, builds the context and tab, points the
    // output and archive settings at the temporary folder, fills the payer settings, and sets a
    // period of 400 days ending today. It also adds security 1 with coupon 100 through the host
    // fixture and fills the status codes of REK2_SIF.
    bool open(const QString& backend)
    {
        if (!testdb::requireBackend(backend))
            return false;
        session = testdb::open(backend);
        ctx = std::make_unique<RekContext>(*session, messages);
        tab = std::make_unique<CollectionTab>(*ctx);
        Settings& s = ctx->settings;
        // Ends in a slash; FileLists::neposlana and the file helpers read the same folder.
        s.xmlPath = dir.path() + u'/';
        s.xmlArhiv = dir.filePath("arhiv") + u'/';
        s.nazivIzp = "Borza & Co d.d.";
        s.naslovIzp = "Čopova 1, Ljubljana";
        s.dvsIzp = "01234567";
        s.odgovOsb = "Baza Oseba";
        s.odgovOsbTel = "01 000 000";
        s.iniOdgovornaOseba = "Ana Kovač";
        // The expected header shows F008 taken from iniOdgovornaOseba and F009 from odgovOsbTel,
        // so this empty value does not reach the files checked here.
        s.iniOdgovornaOsebaTel = "";
        // A period reaching 400 days back covers the 366-day-old payout of correctionKind; tests
        // that need a single day narrow it.
        tab->datumOd = today.addDays(-400);
        tab->datumDo = today;
        host = std::make_unique<HostFixture>(*session);
        // The expected file names carry AB-G for this security code, with the slash turned into a
        // dash.
        host->addSecurity(1, "AB/G", 2);
        // With the default SFKPN of 100, a summary refers to this coupon and the expected names
        // carry 12 after the security. With SFKPN 0, in fileNameWithApostropheIsRecorded, that
        // part of the name is empty.
        host->addCoupon(100, 1, 12, "D", 2.0);
        // Codes are stored lower-case under SSF "status". The expected DocumentTypeName
        // "Originalni dokument" for type O shows that the lookup matches the upper-case correction
        // type.
        for (const auto& [sif, nzv] : QList<QPair<QString, QString>>{
                 {"O", "Originalni dokument"}, {"P", "Popravek v 30 dneh"}, {"I", "Popravek v korist"},
                 {"A", "Popravek brez spremembe"}, {"Z", "Popravek v škodo"}})
            insert("REK2_SIF", {{"SSF", "status"}, {"SIF", sif.toLower()}, {"NZV", nzv}});
        return true;
    }

    // Builds a named-parameter INSERT from the keys of the hash. Columns and markers are collected
    // in one pass over the hash, so they stay aligned even though the hash order is unspecified.
    // Table and column names are concatenated into the SQL, so they come only from the tests.
    void insert(const QString& table, const QVariantHash& row)
    {
        QStringList cols, marks;
        for (auto it = row.begin(); it != row.end(); ++it) {
            cols << it.key();
            marks << u':' + it.key();
        }
        testdb::write(*session, "INSERT INTO " + table + " (" + cols.join(", ") + ") VALUES (" + marks.join(", ") + ")", row);
    }

    // Default summary row: an original (O) of income type 1901, one payment, two residents and one
    // non-resident, 12.5 of income with 2.5 of tax at a rate of 20. Tests overwrite single keys.
    // MESEC_LETO is the payout's MM.yyyy, for example 06.2009 for a payout on 15 June 2009, and it
    // appears as F11_MonthYearStart.
    static QVariantHash summary(qint64 id, const QDate& payout)
    {
        return {{"ID_REK2_ZBIR", id}, {"CORRECTIONTYPE", "O"}, {"SIF_VRSTE_DOH", "1901"},
                {"MESEC_LETO", payout.toString("MM.yyyy")}, {"DATUM_IZP", payout}, {"ZAPST_DEL", 1},
                {"STZAP_REZ", 2}, {"STZAP_NEREZ", 1}, {"NETO", 10.0}, {"DOH", 12.5}, {"DOH_NEREZ", 0.0},
                {"DOH_BREZ_DAVODT", 0.0}, {"DAV_OSN", 12.5}, {"DAV_ODT", 2.5}, {"STOPNJA", 20.0}, {"DAV_TUJ", 0.0},
                {"DAV_ZNZ_STP_LES", 0.0}, {"DAV_ZNZ_STP", 0.0}, {"SKUPAJ", 2.5}, {"VPL_PODRACUN", "SI56 0110 0000"},
                {"SFVP", "AB/G"}, {"SFKPN", 100}, {"DAV_ZNZ_OSN", 0.0}};
    }
    void addSummary(const QVariantHash& row) { insert("REK2_ZBIR", row); }
    // Two returns of the payout day (ids 1 and 2), a line each (11, 21); the period is that day.
    void twoReturnsOfOneLine(const QDate& payout)
    {
        // The chained assignment sets both ends of the period to the payout day.
        tab->datumOd = tab->datumDo = payout;
        addSummaries({1, 2}, payout);
        for (qint64 id : {1, 2})
            addAnalytic(analytic(10 * id + 1, id, payout));
    }
    // Summaries of the payout day, each with its own income type (1900 + id): the list's order.
    void addSummaries(std::initializer_list<qint64> ids, const QDate& payout)
    {
        // Income types follow the ids (1901 for 1, 1902 for 2). The expected file names show the
        // returns in that order.
        for (qint64 id : ids) {
            // Each id gets a fresh copy of the default row, so changes made for one id do not
            // carry over to the next.
            QVariantHash z = summary(id, payout);
            z["SIF_VRSTE_DOH"] = QString::number(1900 + id);
            addSummary(z);
        }
    }

    // Default analytic row: a resident person with a tax number, first and last name and country
    // SI, gross 12.5 with 2.5 of tax withheld and paid, linked to summary zbir and paid out on the
    // given day.
    static QVariantHash analytic(qint64 id, qint64 zbir, const QDate& payout)
    {
        return {{"ID_REK2_ANAL", id}, {"ID_REK2_ZBIR", zbir}, {"DVS", "12345678"}, {"IME", "Janez"},
                {"PRIIMEK", "Novak"}, {"NAZIV", "Novak Janez"}, {"REZ", "R"}, {"DRZ", "SI"}, {"SIF_SFDOH", "1901"},
                {"BRUTO", 12.5}, {"DAV_ODT_OBR", 2.5}, {"DAV_ODT_PLC", 2.5}, {"DAV_ODT_ODB_TUJ", 0.0},
                {"SIF_VRSTE_DOH", "1901"}, {"DATUM_IZP_DIV", payout}, {"STATUS", "O"}, {"SFKPN", 100},
                {"SFVP", "AB/G"}, {"ZNIZANASTOPNJA", "N"}};
    }
    // An analytic record with its event link.
    void addAnalytic(const QVariantHash& row)
    {
        // Each record gets one REK2_DOG link with ID_DOG equal to its id plus 1000 and no
        // XML_FILE. A run writes the file name into XML_FILE on these links, which the tests
        // count.
        insert("REK2_ANAL", row);
        insert("REK2_DOG", {{"ID_REK2_ANAL", row.value("ID_REK2_ANAL")}, {"ID_DOG", row.value("ID_REK2_ANAL").toInt() + 1000},
                            {"STATUS", "O"}, {"DAVCNI_ODTEGLJAJ", "D"}});
    }

    // Opens the two lists that the window shows before a run. Tests that need the analytic list
    // closed or filtered call the tab directly instead.
    void openLists(const QList<qint64>& ids)
    {
        tab->refreshSummary(ids);
        tab->refreshAnalytic();
    }

    // With all set, it passes ReturnSelection::allRecords() and ignores selected; otherwise only
    // the selected summary ids are written. Returns the names of the files written, in the order
    // the expected lists show.
    QStringList run(const QSet<qint64>& selected, bool all = false)
    {
        // The returns here are made by hand for what the writer does with them, not to pass the
        // check before filing (tst_check): they are written as a confirmed return is.
        return tab->generateXml(all ? ReturnSelection::allRecords() : ReturnSelection::only(selected), kConfirmed);
    }

    // Reads one file of the output folder whole. An absent or unreadable file gives an empty
    // array, so the isEmpty checks after parse fail for it.
    QByteArray file(const QString& name) const
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Plain files only, sorted by name, so comparisons with ordered lists do not depend on the
    // file system; folders such as arhiv are not listed.
    QStringList filesIn(const QString& mask = "*") const
    {
        return QDir(dir.path()).entryList({mask}, QDir::Files, QDir::Name);
    }

    // First column of the first row, or an invalid QVariant when the query returns no rows; the
    // query is closed before returning.
    QVariant value(const QString& sql)
    {
        db::Query q(*session);
        q.setSql(sql);
        q.execute();
        const QVariant v = q.next() ? q.value(0) : QVariant();
        q.close();
        return v;
    }
    // Converting through double and rounding accepts a count returned as any numeric type. An
    // empty result counts as 0.
    int count(const QString& sql) { return qRound(value(sql).toDouble()); }
};

} // namespace

class TestXmlGeneration : public QObject {
    Q_OBJECT
private slots:
    // One original with a representative, a resident and a non-resident line, under a
    // decimal-comma locale: the whole written file and everything the run leaves behind.
    void originalReturnWrittenAndMovedToHistory_data() { testdb::addBackendRows(); }
    // Uses summary id 345 with a representative, a tax-payment date, amounts that need rounding, a
    // resident line and a non-resident line.
    void originalReturnWrittenAndMovedToHistory()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        // Set after open, so the settings and the period are filled under the C locale and only
        // the run sees the decimal comma.
        SlovenianLocale sl;
        const QDate payout(2009, 6, 15);
        e.tab->datumOd = payout;
        e.tab->datumDo = payout;
        QVariantHash z = Env::summary(345, payout);
        // The tax-payment date puts F12a_TaxPaymentDate in the file and a second date, 090710, at
        // the end of the name.
        z["DATUM_PLC_DVK"] = QDate(2009, 7, 10);
        z["NAZIV"] = "Skrbnik d.o.o.";
        z["NASLOV"] = "Trg 2, Maribor";
        z["POOB_DVS"] = "87654321";
        // 0.125 is exact in binary and must round up to 0.13 in F16_NetPayment.
        z["NETO"] = 0.125;
        z["DOH"] = 1234.5;
        // Becomes -3.46 in F202Z: negative amounts are rounded and keep their sign.
        z["DAV_TUJ"] = -3.456;
        e.addSummary(z);
        QVariantHash resident = Env::analytic(1, 345, payout);
        resident["DAV_ODT_PLC"] = 0.0;
        resident["DAV_ODT_ODB_TUJ"] = -0.5;
        resident["ZNIZANASTOPNJA"] = "D";
        e.addAnalytic(resident);
        QVariantHash foreign = Env::analytic(2, 345, payout);
        foreign["DVS"] = QVariant();
        foreign["IDENT_ST"] = "AT-998";
        foreign["IME"] = QVariant();
        // A blank PRIIMEK with a null IME makes the non-resident's name come from NAZIV as a
        // single A003.
        foreign["PRIIMEK"] = " ";
        foreign["NAZIV"] = "Huber Hans";
        foreign["REZ"] = "N";
        foreign["DRZ"] = "AT";
        e.addAnalytic(foreign);
        e.ctx->settings.t2s = true;
        // Debug level 1 together with the adopted DebugLog makes the run write the lines checked
        // at the end into Log.txt. The log is a .txt file, so the *.xml checks are not affected.
        e.ctx->settings.debug = 1;
        e.ctx->adoptLog(std::make_unique<DebugLog>(e.dir.filePath("Log.txt")));
        e.openLists({345});

        // Built from REK2, the security, the coupon part, the type O, the summary id, the income
        // type, the payout as yymmdd (090615) and the tax-payment day (090710).
        const QString name = "REK2_AB-G_12_O_345_1901_090615_090710.xml";
        QCOMPARE(e.run({345}), QStringList{name});
        QCOMPARE(e.filesIn("*.xml"), QStringList{name});
        // No .tml file is left behind once the final file is there.
        QVERIFY(e.filesIn("*.tml").isEmpty());
        // The written file is listed as not yet sent.
        QCOMPARE(FileLists::neposlana(e.ctx->settings.xmlPath), QStringList{name});

        const QByteArray raw = e.file(name);
        // The exact declaration and CR LF line ends are checked on the raw bytes, because a reader
        // hides both.
        QVERIFY(raw.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Envelope "));
        QVERIFY(raw.endsWith("</Envelope>\r\n"));
        // The two counts are equal only when every LF has a CR before it.
        QCOMPARE(raw.count('\n'), raw.count("\r\n"));
        // The taxpayer start tag declaring the ner and ds_odip prefixes must stand on a line of
        // its own.
        const QByteArray taxpayer = "<taxpayer xmlns:ner=\"" + ns::ner().toUtf8() + "\" xmlns:ds_odip=\""
                                    + ns::odip().toUtf8() + "\">\r\n";
        QVERIFY(raw.contains("\r\n" + taxpayer));

        const QList<Element> els = parse(raw);
        QVERIFY(!els.isEmpty());
        // Children of the document element; index 0 is Envelope because parse appends in document
        // order.
        QCOMPARE(childNames(els, 0), (QStringList{"Header", "Signatures", "body"}));
        QCOMPARE(childNames(els, indexOf(els, "Envelope/body")), (QStringList{"bodyContent", "REK"}));
        QCOMPARE(childNames(els, indexOf(els, "Envelope/body/REK")), (QStringList{"REK_2", "AnalyticalData"}));
        QCOMPARE(childNames(els, indexOf(els, "Envelope/Header/taxpayer")),
                 (QStringList{"taxNumber", "taxpayerType", "name", "address1"}));
        // Signatures is written but stays empty.
        QCOMPARE(childNames(els, indexOf(els, "Envelope/Signatures")), QStringList{});
        // Element order of the summary part for an original. F12a and the F005 to F007
        // representative elements are here because of the tax date and POOB_DVS; correction
        // references appear only for corrections, see correctionKind.
        QCOMPARE(childNames(els, indexOf(els, kRek2)),
                 (QStringList{"DocumentTypeID", "DocumentTypeName", "AnalyticalDataNotIncluded", "F005_Name",
                              "F006_Address", "F007_TaxPayerID", "F008_ResponsiblePerson", "F009_PhoneNumber",
                              "F10_IncomeType", "F11_MonthYearStart", "F12_PaymentDate", "F12a_TaxPaymentDate",
                              "F12b_PaymentNumber", "F13_EmployeesResident", "F14_EmployeesNonResident",
                              "F16_NetPayment", "F101", "F103", "F107", "F108", "F201S", "F201Z", "F202Z", "F204Z",
                              "F205Z", "F205R"}));

        // Namespaces as filed.
        const int tp = indexOf(els, "Envelope/Header/taxpayer");
        // taxpayer has the common namespace without declaring a default itself: the parent's
        // default is inherited.
        QCOMPARE(els[tp].nsUri, ns::edpCommon());
        // Only the two prefix declarations that the rewritten start tag adds.
        QCOMPARE(els[tp].declarations, (QStringList{"ner=" + ns::ner(), "ds_odip=" + ns::odip()}));
        QCOMPARE(els[indexOf(els, "Envelope/Header/taxpayer/name")].nsUri, ns::edpCommon());
        QCOMPARE(els[indexOf(els, "Envelope/body/bodyContent")].nsUri, ns::edpCommon());
        QCOMPARE(els[indexOf(els, kRek2 + "/F201S")].nsUri, ns::rek2());
        // REK_2 declares rek2 as its default namespace again.
        QCOMPARE(els[indexOf(els, kRek2)].declarations, QStringList{"=" + ns::rek2()});
        // Each of the two items declares podo as its own default.
        for (int i = 0; i < 2; ++i) {
            const int item = indexOf(els, kItem, i);
            QVERIFY(item > 0);
            QCOMPARE(els[item].nsUri, ns::podoCommon());
            QCOMPARE(els[item].declarations, QStringList{"=" + ns::podoCommon()});
        }
        // Exactly two items, one for each analytic record of summary 345.
        QCOMPARE(indexOf(els, kItem, 2), -1);
        QCOMPARE(els[indexOf(els, kItem + "/IncomeTax/A052")].nsUri, ns::podoCommon());

        // Values.
        QCOMPARE(textOf(els, "Envelope/Header/taxpayer/taxNumber"), QString("1234567"));
        // The taxNumber check just above shows the payer's 01234567 written as 1234567, without
        // the leading zero; envelopeAsFiled shows an eight-digit number kept whole.
        QCOMPARE(textOf(els, "Envelope/Header/taxpayer/taxpayerType"), QString("PO"));
        QCOMPARE(textOf(els, "Envelope/Header/taxpayer/name"), QString("Borza & Co d.d."));
        QCOMPARE(textOf(els, "Envelope/Header/taxpayer/address1"), QString("Čopova 1, Ljubljana"));
        // Amounts have two decimals and a point under the decimal-comma locale: NETO 0.125 gives
        // 0.13, DOH 1234.5 gives 1234.50 and DAV_TUJ -3.456 gives -3.46. F008 is the
        // iniOdgovornaOseba setting and F009 the odgovOsbTel setting.
        const QList<QPair<QString, QString>> summaryValues{
            {"DocumentTypeID", "O"}, {"DocumentTypeName", "Originalni dokument"}, {"AnalyticalDataNotIncluded", "false"},
            {"F005_Name", "Skrbnik d.o.o."}, {"F006_Address", "Trg 2, Maribor"}, {"F007_TaxPayerID", "87654321"},
            {"F008_ResponsiblePerson", "Ana Kovač"}, {"F009_PhoneNumber", "01 000 000"}, {"F10_IncomeType", "1901"},
            {"F11_MonthYearStart", "06.2009"}, {"F12_PaymentDate", "2009-06-15"}, {"F12a_TaxPaymentDate", "2009-07-10"},
            {"F12b_PaymentNumber", "1"}, {"F13_EmployeesResident", "2"}, {"F14_EmployeesNonResident", "1"},
            {"F16_NetPayment", "0.13"}, {"F101", "1234.50"}, {"F103", "0.00"}, {"F201S", "20.00"},
            {"F202Z", "-3.46"}, {"F205Z", "2.50"}, {"F205R", "SI56 0110 0000"}};
        // Each summary value is looked up by its element name under REK_2.
        for (const auto& [el, expected] : summaryValues)
            QCOMPARE(textOf(els, kRek2 + "/" + el), expected);

        // The resident item carries A001 with the tax number, a name split into A003i and A003p,
        // and the tax amounts after IncomeTax.
        const int first = indexOf(els, kItem, 0);
        QCOMPARE(childNames(els, first), (QStringList{"A001", "A003i", "A003p", "A004", "A005", "IncomeTax", "A091O",
                                                      "A091P", "A092O"}));
        QCOMPARE(textOf(els, kItem + "/A001"), QString("12345678"));
        QCOMPARE(textOf(els, kItem + "/A003i"), QString("Janez"));
        // true needs both settings.t2s and ZNIZANASTOPNJA D. The non-resident has N and gets
        // false, as does every item when t2s is off (analyticItems).
        QCOMPARE(textOf(els, kItem + "/A005"), QString("true"));
        QCOMPARE(textOf(els, kItem + "/IncomeTax/A051"), QString("1901"));
        QCOMPARE(textOf(els, kItem + "/IncomeTax/A052"), QString("12.50"));
        // DAV_ODT_PLC 0 is written as 0.00, and DAV_ODT_ODB_TUJ -0.5 as -0.50 just below.
        QCOMPARE(textOf(els, kItem + "/A091P"), QString("0.00"));
        QCOMPARE(textOf(els, kItem + "/A092O"), QString("-0.50"));
        // With no DVS, the non-resident gets A002 with IDENT_ST instead of A001, a single A003
        // from NAZIV, and A004a with the country.
        const int second = indexOf(els, kItem, 1);
        QCOMPARE(childNames(els, second), (QStringList{"A002", "A003", "A004", "A004a", "A005", "IncomeTax", "A091O",
                                                       "A091P", "A092O"}));
        // nth 0 finds the only A002, because the first item has none. A005 needs nth 1 because
        // both items carry it.
        QCOMPARE(textOf(els, kItem + "/A002", 0), QString("AT-998"));
        QCOMPARE(textOf(els, kItem + "/A003", 0), QString("Huber Hans"));
        QCOMPARE(textOf(els, kItem + "/A004a", 0), QString("AT"));
        QCOMPARE(textOf(els, kItem + "/A005", 1), QString("false"));

        // Links, history, working tables, lists and window.
        QCOMPARE(e.count("select count(*) from REK2_DOG where XML_FILE = '" + name + "'"), 2);
        QCOMPARE(e.count("select count(*) from REK2_ANAL_HST where ID_REK2_ZBIR = 345"), 2);
        QCOMPARE(e.count("select count(*) from REK2_ZBIR_HST where ID_REK2_ZBIR = 345 and CORRECTIONTYPE = 'O'"), 1);
        // The working tables are emptied once their rows are copied to history.
        QCOMPARE(e.count("select count(*) from REK2_ANAL"), 0);
        QCOMPARE(e.count("select count(*) from REK2_ZBIR"), 0);
        // After files are written both lists are closed, and their controls are enabled again.
        QVERIFY(!e.tab->odsREK2_Zbir.active());
        QVERIFY(!e.tab->odsNabor.active());
        QVERIFY(!e.tab->odsREK2_Zbir.controlsDisabled());
        QVERIFY(!e.tab->odsNabor.controlsDisabled());
        // The panel first shows the heading, then adds one progress line per summary as
        // position/total followed by the id.
        QCOMPARE(e.messages.panelTexts, (QStringList{"Generiranje XML-ja.....", "Generiranje XML-ja.....\n1/1 zbirni 345"}));
        QVERIFY(!e.messages.panelVisible);
        QVERIFY(e.messages.shown.isEmpty());

        // Each entry must stand after ": " and end in CR LF. The counts 2 and 1 are the two
        // analytic records and the one summary.
        QFile logFile(e.dir.filePath("Log.txt"));
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(logFile.readAll());
        for (const QString& line : {QString("Generiranje XML-ja..... začetak!"), QString("Zbirni 345 selectan!"),
                                    QString("Analitika za Zbirni 345 1901 Dan izp.:15.06.2009 Dan plač. davka:10.07.2009 Šifra kupona:100"),
                                    QString("Kreiran tml file."), QString("Kreiran xml file."),
                                    QString("REK2_DOG.XML_FILE update-an."), QString("Kopirano v HST Analitike:2"),
                                    QString("Kopirano v HST zbirnih:1"), QString("Zbrisano analitike:2"),
                                    QString("Zbrisano zbirno:1")})
            QVERIFY2(log.contains(": " + line + "\r\n"), qPrintable(line));
    }

    // The envelope of a written return as the authority reads it. The document layer writes the
    // taxpayer and the items in the return's own namespace and the run rewrites those two start
    // tags line by line; a document whose tags were not one a line in exactly the expected form
    // makes the run fail, so a written file also proves the form the document layer wrote.
    void envelopeAsFiled_data() { testdb::addBackendRows(); }
    void envelopeAsFiled()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        // Locale set after open, as in the test above, so only the run sees the decimal comma.
        SlovenianLocale sl;
        e.ctx->settings.nazivIzp = "Borza & Co d.o.o.";
        // An eight-digit payer number, checked later as a whole line with its indentation.
        e.ctx->settings.dvsIzp = "12345678";
        const QDate payout(2009, 6, 15);
        e.tab->datumOd = e.tab->datumDo = payout;
        QVariantHash z = Env::summary(3, payout);
        // ZAPST_DEL 3 shows up as F12b_PaymentNumber 3.
        z["ZAPST_DEL"] = 3;
        e.addSummary(z);
        for (qint64 id : {1, 2}) {
            QVariantHash a = Env::analytic(id, 3, payout);
            // Tax numbers 10000001 and 10000002 tell the two items apart in document order.
            a["DVS"] = QString::number(10000000 + id);
            e.addAnalytic(a);
        }
        e.openLists({3});
        const QStringList files = e.run({3});
        QCOMPARE(files.size(), 1);
        const QByteArray raw = e.file(files.first());

        // The line rewrite: every line ends in CR LF, the two start tags are replaced whole
        // (indentation included), every other line keeps its form, one tag or element a line.
        QCOMPARE(raw.count('\n'), raw.count("\r\n"));
        QVERIFY(raw.endsWith("\r\n"));
        // After CR LF becomes LF, splitting leaves an empty entry after the last line end, which
        // removeLast drops.
        QList<QByteArray> lines = QByteArray(raw).replace("\r\n", "\n").split('\n');
        lines.removeLast();
        const QByteArray ner = ns::ner().toUtf8();
        const QByteArray odip = ns::odip().toUtf8();
        const QByteArray taxpayerFiled = "<taxpayer xmlns:ner=\"" + ner + "\" xmlns:ds_odip=\"" + odip + "\">";
        const QByteArray itemFiled = "<AnalyticalDataItem xmlns=\"" + ns::podoCommon().toUtf8() + "\">";
        QCOMPARE(lines.first(), QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
        QCOMPARE(lines.last(), QByteArray("</Envelope>"));
        // The rewritten taxpayer tag appears exactly once as a whole line, and no other taxpayer
        // start tag exists in any form.
        QCOMPARE(lines.count(taxpayerFiled), 1);
        QCOMPARE(raw.count("<taxpayer ") + raw.count("<taxpayer>"), 1);
        // Both item start tags are rewritten whole; the raw count just below rules out any other
        // form of the tag.
        QCOMPARE(lines.count(itemFiled), 2);
        QCOMPARE(raw.count("<AnalyticalDataItem"), 2);
        // Six spaces for an element three levels under Envelope fit two spaces per level, so lines
        // other than the two rewritten tags keep the writer's indentation.
        QVERIFY(lines.contains("      <taxNumber>12345678</taxNumber>"));
        // The declaration line has one '<' and an element with text has two, so more than two on a
        // line means several tags were joined.
        for (const QByteArray& line : lines)
            QVERIFY2(line.count('<') <= 2, line.constData()); // at most a start and an end tag

        const QList<Element> els = parse(raw);
        QVERIFY(!els.isEmpty());

        // The elements that declare namespaces, and the items' tax parts, in document order.
        const QString rek2 = ns::rek2(), edp = ns::edpCommon(), podo = ns::podoCommon();
        const QString item = kItem;
        // Every element that declares a namespace, plus every IncomeTax element, in document
        // order. Envelope declares rek2 as default with edp and podo prefixes, and each lower
        // section declares its own default again. IncomeTax declares nothing but is listed so that
        // its podo namespace is checked too.
        const QList<std::tuple<QString, QString, QStringList>> declaring{
            {"Envelope", rek2, {"=" + rek2, "edp=" + edp, "podo=" + podo}},
            {"Envelope/Header", edp, {"=" + edp}},
            {"Envelope/Header/taxpayer", edp, {"ner=" + ns::ner(), "ds_odip=" + ns::odip()}},
            {"Envelope/Signatures", edp, {"=" + edp}},
            {"Envelope/body", rek2, {"=" + rek2}},
            {"Envelope/body/bodyContent", edp, {"=" + edp}},
            {"Envelope/body/REK", rek2, {"=" + rek2}},
            {kRek2, rek2, {"=" + rek2}},
            {"Envelope/body/REK/AnalyticalData", podo, {"=" + podo, "edp=" + edp, "podo=" + podo}},
            {item, podo, {"=" + podo}},
            {item + "/IncomeTax", podo, {}},
            {item, podo, {"=" + podo}},
            {item + "/IncomeTax", podo, {}},
        };
        // One line an element, so that a difference shows which one.
        const auto describe = [](const QString& path, const QString& uri, const QStringList& declarations) {
            // One string per element, so a mismatch in the list comparison names the element and
            // both its namespace and its declarations.
            return path + " {" + uri + "} " + declarations.join(u' ');
        };
        QStringList wanted, found;
        for (const auto& [path, uri, declarations] : declaring)
            wanted << describe(path, uri, declarations);
        // Elements that declare nothing, other than IncomeTax, must share their parent's namespace
        // URI. The parent check also catches a root that declares nothing.
        for (const Element& el : els) {
            if (!el.declarations.isEmpty() || el.path.endsWith("/IncomeTax"))
                found << describe(el.path, el.nsUri, el.declarations);
            else // every other element lives in its parent's default namespace
                QVERIFY2(el.parent >= 0 && el.nsUri == els[el.parent].nsUri, qPrintable(el.path));
        }
        // Equal lists mean the same declaring elements in the same order with the same namespaces.
        QCOMPARE(found, wanted);

        // Leaf elements from each section, checked for the namespace they inherit.
        const QList<QPair<QString, QString>> filedIn{
            {"Envelope/Header/taxpayer/taxNumber", edp}, {"Envelope/Header/taxpayer/name", edp},
            {kRek2 + "/DocumentTypeID", rek2},           {kRek2 + "/F201S", rek2},
            {item + "/A001", podo},                       {item + "/IncomeTax/A052", podo}};
        for (const auto& [path, uri] : filedIn)
            QCOMPARE(els[indexOf(els, path)].nsUri, uri);

        // Values as written, amounts with a decimal point under a decimal-comma locale.
        const QList<QPair<QString, QString>> values{
            {"Envelope/Header/taxpayer/taxNumber", "12345678"},
            {"Envelope/Header/taxpayer/taxpayerType", "PO"},
            {"Envelope/Header/taxpayer/name", "Borza & Co d.o.o."},
            {"Envelope/Header/taxpayer/address1", "Čopova 1, Ljubljana"},
            {kRek2 + "/DocumentTypeID", "O"},
            {kRek2 + "/F12b_PaymentNumber", "3"},
            {kRek2 + "/F201S", "20.00"},
            {item + "/A001", "10000001"},
            {item + "/IncomeTax/A052", "12.50"},
            {item + "/A091O", "2.50"}};
        for (const auto& [path, expected] : values)
            QCOMPARE(textOf(els, path), expected);
        // The second item's A001 needs nth 1.
        QCOMPARE(textOf(els, item + "/A001", 1), QString("10000002"));
    }

    // Conditions of the summary part and the file name.
    void summaryConditions_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("taxPaidAfter"); // days after the payout; -1: no tax-payment date
        QTest::addColumn<QString>("poobDvs");
        QTest::addColumn<QString>("suffix");   // of the file name after the payout day
        QTest::addColumn<bool>("f12a");
        QTest::addColumn<bool>("representative");
        for (const QString& b : testdb::backends()) {
            // No tax date: no F12a and no suffix. Tax paid on the payout day: F12a is written but
            // the name has no second date. Tax paid two days later: F12a and the suffix _090617.
            // With a null POOB_DVS the representative's F005 to F007 are left out, even though
            // NAZIV and NASLOV are set.
            QTest::newRow(qPrintable(b + ": no tax date")) << b << -1 << "87654321" << "" << false << true;
            QTest::newRow(qPrintable(b + ": tax on payout day")) << b << 0 << "87654321" << "" << true << true;
            QTest::newRow(qPrintable(b + ": tax later, no POOB_DVS")) << b << 2 << "" << "_090617" << true << false;
        }
    }
    void summaryConditions()
    {
        QFETCH(QString, backend);
        QFETCH(int, taxPaidAfter);
        QFETCH(QString, poobDvs);
        QFETCH(QString, suffix);
        QFETCH(bool, f12a);
        QFETCH(bool, representative);
        Env e;
        if (!e.open(backend))
            return;
        const QDate payout(2009, 6, 15);
        e.tab->datumOd = payout;
        // Six days from the payout on, covering the tax date two days later.
        e.tab->datumDo = payout.addDays(5);
        QVariantHash z = Env::summary(7, payout);
        if (taxPaidAfter >= 0)
            z["DATUM_PLC_DVK"] = payout.addDays(taxPaidAfter);
        z["NAZIV"] = "Skrbnik d.o.o.";
        z["NASLOV"] = "Trg 2, Maribor";
        // An empty POOB_DVS is stored as NULL, not as an empty string.
        z["POOB_DVS"] = poobDvs.isEmpty() ? QVariant() : QVariant(poobDvs);
        e.addSummary(z);
        e.addAnalytic(Env::analytic(1, 7, payout));
        e.openLists({7});
        // The suffix is empty unless the tax is paid on a later day than the payout.
        const QString name = "REK2_AB-G_12_O_7_1901_090615" + suffix + ".xml";
        QCOMPARE(e.run({7}), QStringList{name});
        const QList<Element> els = parse(e.file(name));
        QVERIFY(!els.isEmpty());
        QCOMPARE(indexOf(els, kRek2 + "/F12a_TaxPaymentDate") >= 0, f12a);
        if (f12a)
            QCOMPARE(textOf(els, kRek2 + "/F12a_TaxPaymentDate"), fmt::isoDate(payout.addDays(taxPaidAfter)));
        // F005 to F007 appear together or not at all, following POOB_DVS alone.
        for (const char* el : {"/F005_Name", "/F006_Address", "/F007_TaxPayerID"})
            QCOMPARE(indexOf(els, kRek2 + el) >= 0, representative);
    }

    // The analytic items: tax number or identification, name parts, T2S flag.
    void analyticItems_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("t2s");
        for (const QString& b : testdb::backends()) {
            QTest::newRow(qPrintable(b + ": T2S on")) << b << true;
            QTest::newRow(qPrintable(b + ": T2S off")) << b << false;
        }
    }
    void analyticItems()
    {
        QFETCH(QString, backend);
        QFETCH(bool, t2s);
        Env e;
        if (!e.open(backend))
            return;
        const QDate payout(2009, 6, 15);
        e.tab->datumOd = e.tab->datumDo = payout;
        e.ctx->settings.t2s = t2s;
        e.addSummary(Env::summary(7, payout));
        QVariantHash zero = Env::analytic(1, 7, payout);
        // A tax number of "0" is written as it is, while 12AB fails in invalidTaxNumberEndsTheRun.
        zero["DVS"] = "0";
        zero["ZNIZANASTOPNJA"] = "D";
        e.addAnalytic(zero);
        // Null IME and PRIIMEK make the item use a single A003 filled from NAZIV, as for the
        // non-resident.
        QVariantHash company = Env::analytic(2, 7, payout);
        company["IME"] = QVariant();
        company["PRIIMEK"] = QVariant();
        company["NAZIV"] = "Podjetje d.o.o.";
        e.addAnalytic(company);
        e.openLists({7});
        // An empty selection with all set: every listed summary is written.
        const QStringList files = e.run({}, true);
        QCOMPARE(files.size(), 1);
        const QList<Element> els = parse(e.file(files.first()));
        QCOMPARE(textOf(els, kItem + "/A001", 0), QString("0"));
        QCOMPARE(textOf(els, kItem + "/A005", 0), t2s ? QString("true") : QString("false"));
        // The second item keeps A001 and has a single A003 in place of the A003i and A003p split.
        QCOMPARE(childNames(els, indexOf(els, kItem, 1)).mid(0, 4), (QStringList{"A001", "A003", "A004", "A005"}));
        QCOMPARE(textOf(els, kItem + "/A003", 0), QString("Podjetje d.o.o."));
        QCOMPARE(textOf(els, kItem + "/A005", 1), QString("false"));
    }

    // A type "X" correction takes its kind from the days since the payout and the filed total.
    void correctionKind_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<double>("filedTotal"); // < 0: the corrected return is not in history
        QTest::addColumn<QString>("kind");      // empty: no file
        for (const QString& b : testdb::backends()) {
            // Up to 30 days after the payout the kind is P, whatever the history holds. From 31
            // days on, the correction's SKUPAJ of 2.5 is compared with the filed return's SKUPAJ:
            // 2.0 gives I, 2.5 gives A and 3.0 gives Z. With no filed return at 31 days, or a
            // payout 366 days back, no file is written.
            QTest::newRow(qPrintable(b + ": 30 days")) << b << 30 << -1.0 << "P";
            QTest::newRow(qPrintable(b + ": 31 days, more")) << b << 31 << 2.0 << "I";
            QTest::newRow(qPrintable(b + ": 31 days, same")) << b << 31 << 2.5 << "A";
            QTest::newRow(qPrintable(b + ": 31 days, less")) << b << 31 << 3.0 << "Z";
            QTest::newRow(qPrintable(b + ": 31 days, not filed")) << b << 31 << -1.0 << "";
            QTest::newRow(qPrintable(b + ": 366 days")) << b << 366 << 2.0 << "";
        }
    }
    void correctionKind()
    {
        QFETCH(QString, backend);
        QFETCH(int, daysAgo);
        QFETCH(double, filedTotal);
        QFETCH(QString, kind);
        Env e;
        if (!e.open(backend))
            return;
        // Counted back from the mocked today, so the day difference is exact on every run.
        const QDate payout = e.today.addDays(-daysAgo);
        if (filedTotal >= 0) {
            QVariantHash filed = Env::summary(5, payout);
            // The filed return is stored as edp-1 in lower case while the correction refers to
            // EDP-1; the expected kinds show that the match ignores case.
            filed["DURS_ID_DOK"] = "edp-1";
            // Only SKUPAJ differs from the correction's default of 2.5, which decides among I, A
            // and Z.
            filed["SKUPAJ"] = filedTotal;
            e.insert("REK2_ZBIR_HST", filed);
        }
        QVariantHash z = Env::summary(8, payout);
        z["CORRECTIONTYPE"] = "X";
        z["CORRECTIONFORDOCUMENT"] = "EDP-1";
        z["CORRECTIONFORANALITICALDATA"] = "EDP-1";
        e.addSummary(z);
        e.addAnalytic(Env::analytic(1, 8, payout));
        e.openLists({8});
        const QStringList files = e.run({8});
        // When the kind cannot be determined, nothing is written, the type stays X, nothing goes
        // to history, the links keep no file name and the summary list stays open.
        if (kind.isEmpty()) {
            QVERIFY(files.isEmpty());
            QVERIFY(e.filesIn().isEmpty());
            QVERIFY(!e.messages.shown.isEmpty());
            QVERIFY(e.messages.shown.last().startsWith("Vrste popravka za zbirni 8 ni mogoče določiti"));
            // The first message names the unknown reference only when no filed return exists. At
            // 366 days a filed return exists, and only the kind message is shown.
            QCOMPARE(e.messages.shown.first().startsWith("Ne obstaja v sistemu Zbirni zapis sa DURS_DOK_ID:EDP-1"),
                     filedTotal < 0);
            QCOMPARE(e.value("select CORRECTIONTYPE from REK2_ZBIR where ID_REK2_ZBIR = 8").toString(), QString("X"));
            QCOMPARE(e.count("select count(*) from REK2_ZBIR_HST where ID_REK2_ZBIR = 8"), 0);
            QCOMPARE(e.count("select count(*) from REK2_DOG where XML_FILE is not null"), 0);
            QVERIFY(e.tab->odsREK2_Zbir.active()); // nothing written: the lists stay
            QVERIFY(!e.messages.panelVisible);
            return;
        }
        // No tax date, so the name ends with the payout day.
        const QString name = "REK2_AB-G_12_X_8_1901_" + fmt::yymmdd(payout) + ".xml";
        QCOMPARE(files, QStringList{name});
        QVERIFY(e.messages.shown.isEmpty());
        const QList<Element> els = parse(e.file(name));
        // A correction carries CorrectionForDocument and CorrectionForAnaliticalData right after
        // the type name.
        QCOMPARE(childNames(els, indexOf(els, kRek2)).mid(0, 5),
                 (QStringList{"DocumentTypeID", "DocumentTypeName", "CorrectionForDocument",
                              "CorrectionForAnaliticalData", "AnalyticalDataNotIncluded"}));
        QCOMPARE(textOf(els, kRek2 + "/DocumentTypeID"), kind);
        QCOMPARE(textOf(els, kRek2 + "/CorrectionForDocument"), QString("EDP-1"));
        // History stores the kind that was worked out, in place of X.
        QCOMPARE(e.value("select CORRECTIONTYPE from REK2_ZBIR_HST where ID_REK2_ZBIR = 8").toString(), kind);
    }

    // The history is read once a program run; a reference entered after that is still found.
    void filedReturnEnteredLaterIsFound_data() { testdb::addBackendRows(); }
    void filedReturnEnteredLaterIsFound()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        // 40 days back is over 30, so the kind depends on the filed total.
        const QDate payout = e.today.addDays(-40);
        QVariantHash other = Env::summary(4, payout);
        other["DURS_ID_DOK"] = "EDP-0";
        e.insert("REK2_ZBIR_HST", other);
        for (qint64 id : {8, 9}) {
            QVariantHash z = Env::summary(id, payout);
            z["CORRECTIONTYPE"] = "X";
            z["CORRECTIONFORDOCUMENT"] = id == 8 ? "EDP-0" : "EDP-1";
            e.addSummary(z);
            e.addAnalytic(Env::analytic(id, id, payout));
        }
        e.openLists({8, 9});
        // Summary 8 finds EDP-0 and is written. Summary 9's EDP-1 has no filed return yet, so it
        // is skipped with a message, not an exception.
        QCOMPARE(e.run({8, 9}).size(), 1); // 9's filed return is not known yet
        QVariantHash filed = Env::summary(5, payout);
        filed["DURS_ID_DOK"] = "EDP-1";
        filed["SKUPAJ"] = 1.0;
        e.insert("REK2_ZBIR_HST", filed);
        e.openLists({9});
        // Only 9 is selected now, since 8 has gone to history.
        QCOMPARE(e.run({9}), QStringList{"REK2_AB-G_12_X_9_1901_" + fmt::yymmdd(payout) + ".xml"});
        QCOMPARE(e.value("select CORRECTIONTYPE from REK2_ZBIR_HST where ID_REK2_ZBIR = 9").toString(), QString("I"));
    }

    // Several records in one run: selection, a record without references, one without
    // analytic lines, and the history columns with a user name that holds an apostrophe.
    void severalReturnsInOneRun_data() { testdb::addBackendRows(); }
    void severalReturnsInOneRun()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        // The run records the user name from USER in the USR column. The scope guard puts the old
        // value back even when a failing check returns early.
        const QByteArray oldUser = qgetenv("USER");
        qputenv("USER", "o'brien");
        const auto restore = qScopeGuard([&] { qputenv("USER", oldUser); });
        e.ctx->settings.debug = 1;
        e.ctx->adoptLog(std::make_unique<DebugLog>(e.dir.filePath("Log.txt")));
        const QDate payout(2009, 6, 15);
        e.tab->datumOd = e.tab->datumDo = payout;
        for (qint64 id : {1, 2, 3, 4}) {
            QVariantHash z = Env::summary(id, payout);
            z["SIF_VRSTE_DOH"] = QString::number(1900 + id); // list order follows the income type
            // Distinct totals identify the history row: summary 2 has SKUPAJ 20.
            z["SKUPAJ"] = 10.0 * id;
            if (id == 3)
                z["CORRECTIONTYPE"] = "D"; // later payment without a reference
            e.addSummary(z);
        }
        e.addAnalytic(Env::analytic(11, 1, payout));
        e.addAnalytic(Env::analytic(12, 1, payout));
        e.addAnalytic(Env::analytic(41, 4, payout)); // 4 is not selected
        e.openLists({1, 2, 3, 4});

        // Summary 3 fails its reference check and is skipped with a message, summary 2 has no
        // analytic lines but is still written, and 4 is not selected.
        const QStringList files = e.run({1, 2, 3});
        QCOMPARE(files, (QStringList{"REK2_AB-G_12_O_1_1901_090615.xml", "REK2_AB-G_12_O_2_1902_090615.xml"}));
        QCOMPARE(e.messages.shown, QStringList{"Zbirni 3: za dokument ne obstaja EDP številka originala. Vnesite EDP številko "
                                               "originalnega dokumenta v polje \"Ref. na zbirni\" zbirnega 3."});
        // Log.txt sorts before the REK2 names.
        QCOMPARE(e.filesIn(), (QStringList{"Log.txt", files[0], files[1]}));
        // The status panel follows the run through the selected summaries, then hides.
        QCOMPARE(e.messages.panelTexts, (QStringList{"Generiranje XML-ja.....", "Generiranje XML-ja.....\n1/3 zbirni 1",
                                                     "Generiranje XML-ja.....\n2/3 zbirni 2",
                                                     "Generiranje XML-ja.....\n3/3 zbirni 3"}));
        QVERIFY(!e.messages.panelVisible);
        const QList<Element> withoutLines = parse(e.file(files[1]));
        QVERIFY(!withoutLines.isEmpty());
        // A return without analytic records has no AnalyticalData element.
        QCOMPARE(childNames(withoutLines, indexOf(withoutLines, "Envelope/body/REK")), QStringList{"REK_2"});

        QCOMPARE(e.count("select count(*) from REK2_ZBIR_HST"), 2);
        QCOMPARE(e.count("select count(*) from REK2_ANAL_HST"), 2);
        QCOMPARE(e.count("select count(*) from REK2_ZBIR"), 2); // 3 and 4 stay
        QCOMPARE(e.count("select count(*) from REK2_ANAL where ID_REK2_ZBIR = 4"), 1);
        // Only record 41 of the unselected summary 4 keeps a link without a file.
        QCOMPARE(e.count("select count(*) from REK2_DOG where XML_FILE is null"), 1);

        db::Query q(*e.session);
        q.setSql("select * from REK2_ZBIR_HST where ID_REK2_ZBIR = 2");
        q.execute();
        QVERIFY(q.next());
        // The history row has a fixed set of 33 columns, among them USR, COMPUTER and CAS.
        QCOMPARE(q.columnCount(), 33);
        // The user name is stored in upper case.
        QCOMPARE(q.value("USR").toString(), QString("O'BRIEN"));
        QCOMPARE(q.value("COMPUTER").toString(), RekContext::computerName());
        QVERIFY(!q.value("CAS").isNull());
        // CAS is compared with the real current date, not with the mocked clock.
        QCOMPARE(q.value("CAS").toDateTime().date(), QDate::currentDate());
        QCOMPARE(q.value("SKUPAJ").toDouble(), 20.0);
        QCOMPARE(q.value("SIF_VRSTE_DOH").toString(), QString("1902"));
        QCOMPARE(q.value("DATUM_IZP").toDateTime().date(), payout);
        QCOMPARE(q.value("VPL_PODRACUN").toString(), QString("SI56 0110 0000"));
        q.close();

        QFile logFile(e.dir.filePath("Log.txt"));
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(logFile.readAll());
        // The log shows the apostrophe doubled inside the quoted literal, and the statement
        // limited to ids 1 and 2.
        QVERIFY(log.contains("'O''BRIEN' as USR"));
        QVERIFY(log.contains("WHERE ID_REK2_ZBIR IN (1, 2) "));
    }

    // Returns whose records interleave in the analytic list, with records that the list leaves
    // out or takes in by their event links: each file gets exactly its own listed records, in the
    // list's order, whether an earlier return of the run has been recorded or not.
    void eachReturnGetsItsListedRecords_data() { testdb::addBackendRows(); }
    void eachReturnGetsItsListedRecords()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        const QDate payout(2009, 6, 15);
        const QDate dayBefore = payout.addDays(-1);
        e.tab->datumOd = e.tab->datumDo = payout;
        for (qint64 id : {1, 2, 3})
            e.addSummary(Env::summary(id, payout));
        // (record, summary, tax number, payout day, tax-payment day); a payout of the day before
        // whose tax is paid in the period sorts first.
        struct Rec {
            qint64 id, zbir;
            const char* dvs;
            QDate izp, plc;
        };
        // Records of summaries 1 and 2 interleave by id. Records 11 and 22 are paid out the day
        // before, with tax paid on the payout day, and the expected files show them first in their
        // returns.
        for (const Rec& r : {Rec{12, 1, "10000012", payout, {}}, Rec{21, 2, "20000021", payout, {}},
                             Rec{11, 1, "10000011", dayBefore, payout}, Rec{22, 2, "20000022", dayBefore, payout},
                             Rec{23, 2, "20000023", payout, {}}, Rec{24, 2, "20000024", payout, {}}}) {
            QVariantHash a = Env::analytic(r.id, r.zbir, r.izp);
            a["DVS"] = r.dvs;
            // Only the records paid out the day before get a tax-payment date; the others store
            // NULL.
            a["DATUM_PLC_DVK"] = r.plc.isValid() ? QVariant(r.plc) : QVariant();
            e.insert("REK2_ANAL", a);
        }
        const auto link = [&](qint64 anal, int dog, const QVariant& file) {
            e.insert("REK2_DOG", {{"ID_REK2_ANAL", anal}, {"ID_DOG", dog}, {"STATUS", "O"}, {"DAVCNI_ODTEGLJAJ", "D"},
                                  {"XML_FILE", file}});
        };
        // The links of 11 and 12 have no file yet.
        link(11, 1011, QVariant());
        link(12, 1012, QVariant());
        link(21, 1021, "REK2_STARA.xml"); // one link already in a file, one not: listed
        link(21, 1121, QVariant());
        // Every link in a file, the record still waiting: what an interrupted run of an earlier
        // version left. The file is not filed, so the record is written again.
        link(23, 1023, "REK2_STARA.xml");
        // 22 and 24 have no event link: listed
        e.openLists({1, 2, 3});

        // Summary 3 has no records and still gets a file with no items.
        const QStringList files = e.run({}, true);
        QCOMPARE(files, (QStringList{"REK2_AB-G_12_O_1_1901_090615.xml", "REK2_AB-G_12_O_2_1901_090615.xml",
                                     "REK2_AB-G_12_O_3_1901_090615.xml"}));
        const auto taxNumbers = [&](const QString& file) {
            const QList<Element> els = parse(e.file(file));
            QStringList out;
            for (int i = 0; indexOf(els, kItem, i) >= 0; ++i)
                out << textOf(els, kItem + "/A001", i);
            return out;
        };
        QCOMPARE(taxNumbers(files[0]), (QStringList{"10000011", "10000012"}));
        const QStringList second = taxNumbers(files[1]);
        QCOMPARE(second.first(), QString("20000022"));
        // After 22, the order of 21, 23 and 24 is left open and only the set is compared. The size
        // check rules out a record written twice, such as 21 for its two links.
        QCOMPARE(QSet<QString>(second.begin() + 1, second.end()), (QSet<QString>{"20000021", "20000023", "20000024"}));
        QCOMPARE(second.size(), 4);
        // The third return has no items at all.
        QCOMPARE(taxNumbers(files[2]), QStringList());
        // Every link of the return takes the file name, also that of the record the list left out.
        QCOMPARE(e.count("select count(*) from REK2_DOG where XML_FILE = '" + files[1] + "'"), 3);
        // No link keeps the old name.
        QCOMPARE(e.count("select count(*) from REK2_DOG where XML_FILE = 'REK2_STARA.xml'"), 0);
        // All six records go to history.
        QCOMPARE(e.count("select count(*) from REK2_ANAL_HST"), 6);
    }

    // An invalid tax number ends the run: the returns written before it are filed whole, the
    // one that failed and those after it wait.
    void invalidTaxNumberEndsTheRun_data() { testdb::addBackendRows(); }
    void invalidTaxNumberEndsTheRun()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        const QDate payout(2009, 6, 15);
        e.tab->datumOd = e.tab->datumDo = payout;
        e.addSummaries({1, 2}, payout);
        e.addAnalytic(Env::analytic(11, 1, payout));
        QVariantHash bad = Env::analytic(21, 2, payout);
        // Letters in the tax number make the writer throw when it reaches this record.
        bad["DVS"] = "12AB";
        e.addAnalytic(bad);
        e.openLists({1, 2});
        try {
            e.run({}, true);
            QFAIL("no error");
        } catch (const Error& err) {
            // The message carries the rejected value and the person's first and last name.
            QCOMPARE(err.message(), QString("Neveljavna davčna številka: 12AB za osebo Janez Novak"));
        }
        QVERIFY(!e.messages.panelVisible);
        QVERIFY(!e.tab->odsREK2_Zbir.controlsDisabled());
        QVERIFY(!e.tab->odsNabor.controlsDisabled());
        // Return 1 was written and recorded before return 2 failed.
        QCOMPARE(e.filesIn(), QStringList{"REK2_AB-G_12_O_1_1901_090615.xml"});
        QCOMPARE(e.count("select count(*) from REK2_DOG where XML_FILE = 'REK2_AB-G_12_O_1_1901_090615.xml'"), 1);
        QCOMPARE(e.count("select count(*) from REK2_DOG where XML_FILE is null"), 1);
        QCOMPARE(e.count("select count(*) from REK2_ZBIR_HST"), 1);
        QCOMPARE(e.count("select count(*) from REK2_ANAL_HST"), 1);
        // Only summary 2 is left in the working table.
        QCOMPARE(e.count("select count(*) from REK2_ZBIR"), 1);
        // The list shows what is not yet in a file and stands on the record that failed.
        db::Dataset& a = e.tab->odsNabor;
        QVERIFY(a.active());
        QCOMPARE(a.recordCount(), 1);
        // The current record is the one that failed.
        QCOMPARE(a.asInteger("ID_REK2_ANAL"), 21);
    }

    // A file name with an apostrophe (from the security's name) is recorded as it is.
    void fileNameWithApostropheIsRecorded_data() { testdb::addBackendRows(); }
    void fileNameWithApostropheIsRecorded()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        const QDate payout(2009, 6, 15);
        e.tab->datumOd = e.tab->datumDo = payout;
        QVariantHash z = Env::summary(1, payout);
        // The apostrophe from SFVP stays in the name; SFKPN 0 refers to no coupon, which leaves an
        // empty part after it.
        z["SFVP"] = "O'K";
        z["SFKPN"] = 0;
        e.addSummary(z);
        e.addAnalytic(Env::analytic(11, 1, payout));
        e.openLists({1});
        const QString name = "REK2_O'K__O_1_1901_090615.xml";
        QCOMPARE(e.run({1}), QStringList{name});
        // XML_FILE holds the name with its apostrophe unchanged.
        QCOMPARE(e.value("select XML_FILE from REK2_DOG").toString(), name);
    }

    void nothingChosenWritesNothing_data() { testdb::addBackendRows(); }
    void nothingChosenWritesNothing()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        const QDate payout(2009, 6, 15);
        e.tab->datumOd = e.tab->datumDo = payout;
        e.addSummary(Env::summary(1, payout));
        e.addAnalytic(Env::analytic(11, 1, payout));
        e.openLists({1});
        // With an empty selection and all unset, nothing is written, only the heading is shown,
        // and both lists stay open.
        QVERIFY(e.run({}).isEmpty());
        QVERIFY(e.filesIn().isEmpty());
        QCOMPARE(e.messages.panelTexts, QStringList{"Generiranje XML-ja....."});
        QVERIFY(!e.messages.panelVisible);
        QVERIFY(e.tab->odsREK2_Zbir.active());
        QVERIFY(e.tab->odsNabor.active());
        QVERIFY(!e.tab->odsNabor.controlsDisabled());
        QCOMPARE(e.count("select count(*) from REK2_ZBIR_HST"), 0);

        // An empty or closed analytic list stops the run before it starts.
        for (bool close : {false, true}) {
            // Cleared, so the check below shows that the run failed before showing even the
            // heading.
            e.messages.panelTexts.clear();
            if (close)
                e.tab->odsNabor.close();
            else
                testdb::write(*e.session, "DELETE FROM REK2_ANAL"), e.tab->refreshAnalytic();
            try {
                e.run({1});
                QFAIL("no error");
            } catch (const Error& err) {
                // An empty list and a closed one give the same message.
                QCOMPARE(err.message(), QString("Nabor je prazen! Generiranje XML ni možno!"));
            }
            QVERIFY(e.messages.panelTexts.isEmpty());
        }
    }

    // Where the files go when the folder setting is empty (no settings file, or a context
    // that never started up): the program folder, which the reports tab lists; a Windows
    // drive value names no folder here, and the run writes nothing anywhere.
    void outputFolderSetting_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("written");
        for (const QString& b : testdb::backends()) {
            // An empty setting writes into the program folder; a Windows drive path writes nowhere
            // and the run throws.
            QTest::addRow("%s empty is the program folder", qPrintable(b)) << b << "" << true;
            QTest::addRow("%s windows drive", qPrintable(b)) << b << "C:/XML/" << false;
        }
    }
    void outputFolderSetting()
    {
        QFETCH(QString, backend);
        QFETCH(QString, setting);
        QFETCH(bool, written);
        Env e;
        if (!e.open(backend))
            return;
        QTemporaryDir program, cwd;
        const QString oldCwd = QDir::currentPath();
        // Files for the empty setting are expected in REK2_HOME. The current folder is moved to a
        // fresh one so that a write relative to it would show up.
        qputenv("REK2_HOME", program.path().toUtf8());
        QDir::setCurrent(cwd.path());
        e.ctx->settings.xmlPath = setting;
        const QDate payout(2009, 6, 15);
        e.tab->datumOd = e.tab->datumDo = payout;
        e.addSummary(Env::summary(1, payout));
        e.addAnalytic(Env::analytic(11, 1, payout));
        e.openLists({1});
        QStringList files;
        QString error;
        try {
            files = e.run({1});
        } catch (const Error& err) {
            error = err.message();
        }
        // FileLists::neposlana resolves the same setting, so an empty one lists the program
        // folder's files.
        const QStringList inProgram = FileLists::neposlana(setting);
        const QStringList inCwd = QDir(cwd.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // Restored before any check can return early from the test.
        QDir::setCurrent(oldCwd);
        qunsetenv("REK2_HOME");
        QVERIFY(inCwd.isEmpty());
        if (written) {
            QCOMPARE(error, QString());
            QCOMPARE(files.size(), 1);
            QCOMPARE(QDir(program.path()).entryList({"*.xml"}), files);
            QCOMPARE(inProgram, files);
        } else {
            // The error names the XMLPath setting.
            QVERIFY2(error.contains("\"XMLPath\""), qPrintable(error));
            QVERIFY(files.isEmpty());
            QVERIFY(inProgram.isEmpty());
            // The summary stays in the working table for a later run.
            QCOMPARE(e.count("select count(*) from REK2_ZBIR"), 1);
            QVERIFY(!e.messages.panelVisible);
        }
    }

    // A file that cannot be written leaves no trace: no file, no links, the correction still "X".
    void unwritableFolderLeavesNoPartialReturn_data() { testdb::addBackendRows(); }
    void unwritableFolderLeavesNoPartialReturn()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        // A subfolder that does not exist; the run does not create it.
        e.ctx->settings.xmlPath = e.dir.filePath("missing") + u'/';
        // Ten days back, so the correction gets P under the 30-day rule, and only writing can
        // fail.
        const QDate payout = e.today.addDays(-10);
        QVariantHash z = Env::summary(8, payout);
        z["CORRECTIONTYPE"] = "X";
        z["CORRECTIONFORDOCUMENT"] = "EDP-1";
        e.addSummary(z);
        e.addAnalytic(Env::analytic(1, 8, payout));
        e.openLists({8});
        QVERIFY_THROWS_EXCEPTION(Error, e.run({8}));
        QVERIFY(e.filesIn().isEmpty());
        QVERIFY(!QDir(e.ctx->settings.xmlPath).exists());
        QVERIFY(!e.messages.panelVisible);
        // The type stays X, so the kind that was worked out is not stored without a file.
        QCOMPARE(e.value("select CORRECTIONTYPE from REK2_ZBIR").toString(), QString("X"));
        QCOMPARE(e.count("select count(*) from REK2_DOG where XML_FILE is not null"), 0);
        QCOMPARE(e.count("select count(*) from REK2_ZBIR_HST"), 0);
    }

    // Links that an account which may write in the output folder leaves where the run's files
    // go: nothing is written through them. One at a return's final name stops the run before
    // that return, naming the link, and the window learns which returns were filed before it;
    // one under the temporary name an earlier version used is removed by the mend (the link,
    // not what it points at) and the run writes its own files.
    void linksInTheOutputFolder_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QStringList>("filed");
        // Two returns with one line each, named without a tax date.
        const QString first = "REK2_AB-G_12_O_1_1901_090615", second = "REK2_AB-G_12_O_2_1902_090615";
        for (const QString& b : testdb::backends()) {
            // A link at the first final name stops the run before anything is filed. At the second
            // final name, the first return is filed. At a .tml name the link is removed and both
            // returns are filed.
            QTest::addRow("%s final name of the first", qPrintable(b)) << b << first + ".xml" << QStringList{};
            QTest::addRow("%s final name of the second", qPrintable(b)) << b << second + ".xml" << QStringList{first + ".xml"};
            QTest::addRow("%s temporary name", qPrintable(b)) << b << first + ".tml" << QStringList{first + ".xml", second + ".xml"};
        }
    }
    void linksInTheOutputFolder()
    {
        QFETCH(QString, backend);
        QFETCH(QString, link);
        QFETCH(QStringList, filed);
        Env e;
        if (!e.open(backend))
            return;
        const QDate payout(2009, 6, 15);
        e.twoReturnsOfOneLine(payout);
        e.openLists({1, 2});
        QTemporaryDir elsewhere;
        // A file outside the output folder that the link points at; its contents must stay the
        // same whatever the run does.
        const QString victim = elsewhere.filePath("placilna_lista.txt");
        const QByteArray kept = "somebody's file\n";
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kept);
        }
        const QString linkPath = e.dir.filePath(link);
        // POSIX symlink returns 0 on success.
        QCOMPARE(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(linkPath).constData()), 0);

        QString error;
        QStringList files;
        try {
            files = e.run({}, true);
        } catch (const Error& err) {
            error = err.message();
        }
        QFile v(victim);
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), kept);
        if (link.endsWith(".xml")) {
            // The error names the link path.
            QVERIFY2(error.contains(linkPath) && error.contains("simbolna povezava"), qPrintable(error));
            // The link itself stays in place.
            QVERIFY(SafeFile::isSymLink(linkPath));
            // lastXmlFiles tells the window what was filed before the stop.
            QCOMPARE(e.tab->lastXmlFiles(), filed);
        } else {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(files, filed);
            // The .tml link is gone, and the check above shows the file it pointed at is
            // unchanged.
            QVERIFY(!SafeFile::isSymLink(linkPath));
        }
        // The returns filed have plain files of their own; the rest wait.
        for (const QString& f : std::as_const(filed)) {
            QVERIFY(!SafeFile::isSymLink(e.dir.filePath(f)));
            QVERIFY(e.file(f).contains("<AnalyticalDataItem"));
        }
        // History rows and the summaries left follow the number of returns filed.
        QCOMPARE(e.count("select count(*) from REK2_ZBIR_HST"), int(filed.size()));
        QCOMPARE(e.count("select count(*) from REK2_ZBIR"), 2 - int(filed.size()));
        QVERIFY(e.filesIn("*.tml").isEmpty());
    }

    // The files of one run, byte for byte, against files kept under tests/data/xml: a person
    // with a first and a last name, a company, a non-resident without a tax number, names with
    // markup characters, quotes, a tab, a line break and non-ASCII letters, a tax number with a
    // leading zero, an empty first name, a control character, empty identification and
    // residence, a character beyond the basic plane, a return without analytic records and a correction
    // that names the return it corrects. Both backends write the same bytes. With
    // REK2_WRITE_GOLDEN=<folder> the files are copied there instead of compared.
    void filesAsFiled_data() { testdb::addBackendRows(); }
    void filesAsFiled()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        SlovenianLocale sl;
        const QDate payout(2009, 6, 15);
        // Five days before the payout up to the payout, covering every record's day.
        e.tab->datumOd = payout.addDays(-5);
        e.tab->datumDo = payout;
        e.ctx->settings.t2s = true;
        // Markup characters and quotes in the payer's name must be escaped in the header.
        e.ctx->settings.nazivIzp = "Borza & <Co> \"d.d.\"";
        for (qint64 id : {1, 2, 3}) {
            QVariantHash z = Env::summary(id, payout);
            z["SIF_VRSTE_DOH"] = QString::number(1900 + id);
            if (id == 1) {
                z["DATUM_PLC_DVK"] = payout.addDays(1);
                z["NAZIV"] = "Skrbnik & Kovač d.o.o.";
                z["NASLOV"] = "Trg <2>, Maribor";
                z["POOB_DVS"] = "87654321";
                z["NETO"] = 0.125;
                z["DAV_TUJ"] = -3.456;
            }
            if (id == 2) {
                z["CORRECTIONTYPE"] = "P";
                z["CORRECTIONFORDOCUMENT"] = "EDP-7";
                z["CORRECTIONFORANALITICALDATA"] = "EDP-7/A";
            }
            e.addSummary(z);
        }
        // Distinct payout days give the records of a return one order on every backend.
        int day = 0;
        // Each call gives the next record a payout 0 to 4 days back, by call order modulo 5:
        // record 11 on the payout day, 12 one day before, up to 15 four days before, then 21 on
        // the payout day and 22 one day before.
        const auto add = [&](qint64 id, qint64 zbir, const QVariantHash& changes) {
            QVariantHash a = Env::analytic(id, zbir, payout.addDays(-(day++ % 5)));
            for (auto it = changes.begin(); it != changes.end(); ++it)
                a[it.key()] = it.value();
            e.addAnalytic(a);
        };
        // A third decimal of 5 in the gross amount, for the rounding to two decimals.
        add(11, 1, {{"IME", "Ana"}, {"PRIIMEK", "Kovač"}, {"ZNIZANASTOPNJA", "D"}, {"BRUTO", 1234.565}});
        add(12, 1, {{"DVS", "01234567"}, {"IME", QVariant()}, {"PRIIMEK", QVariant()},
                    {"NAZIV", "Podjetje & <Sinovi> \"d.o.o.\" 'Šumi'"}, {"DAV_ODT_ODB_TUJ", -0.5}});
        add(13, 1, {{"DVS", QVariant()}, {"IDENT_ST", "AT-998 <x>"}, {"IME", QVariant()}, {"PRIIMEK", " "},
                    {"NAZIV", "Huber & Söhne"}, {"REZ", "N"}, {"DRZ", "AT"}});
        add(14, 1, {{"IME", ""}, {"PRIIMEK", "O'Neil <&> \"Ž\""}, {"DAV_ODT_PLC", 0.0}});
        // A tab, a line break and a lone CR in names, another country and subtype, and a large
        // gross amount with a third decimal of 5.
        add(15, 1, {{"IME", "Tab\there"}, {"PRIIMEK", "Line\nbreak\r"}, {"REZ", "N"}, {"DRZ", "HR"},
                    {"SIF_SFDOH", "1902"}, {"BRUTO", 99999999.995}});
        add(21, 2, {{"DVS", "0"}, {"IME", "Janez"}, {"PRIIMEK", QVariant()}});
        // A control character, the CDATA end sequence, a no-break space and a character outside
        // the basic plane in one name, with an empty identification and residence.
        add(22, 2, {{"DVS", QVariant()}, {"IDENT_ST", ""}, {"IME", QVariant()}, {"PRIIMEK", QVariant()},
                    {"NAZIV", QString("Ctrl\x01 ]]> end\u00a0\U0001F600")}, {"REZ", ""}});
        e.openLists({1, 2, 3});
        const QStringList files = e.run({}, true);
        // Return 1 carries the tax date, one day after the payout, in its name; return 2 is a P
        // correction; return 3 has no records.
        QCOMPARE(files, (QStringList{"REK2_AB-G_12_O_1_1901_090615_090616.xml", "REK2_AB-G_12_P_2_1902_090615.xml",
                                     "REK2_AB-G_12_O_3_1903_090615.xml"}));
        // When REK2_WRITE_GOLDEN is set, the files are copied into that folder and the comparison
        // is skipped.
        const QString golden = qEnvironmentVariable("REK2_WRITE_GOLDEN");
        for (const QString& name : files) {
            const QByteArray written = e.file(name);
            if (!golden.isEmpty()) {
                QFile out(golden + u'/' + name);
                QVERIFY(out.open(QIODevice::WriteOnly));
                out.write(written);
                continue;
            }
            QFile expected(QStringLiteral(REK2_TEST_DATA "/xml/") + name);
            QVERIFY2(expected.open(QIODevice::ReadOnly), qPrintable(name));
            const QByteArray want = expected.readAll();
            // On a difference, comparing line by line first makes the failure report the first
            // line that differs.
            if (written != want) {
                const QList<QByteArray> a = written.split('\n'), b = want.split('\n');
                for (int i = 0; i < qMax(a.size(), b.size()); ++i)
                    QCOMPARE(a.value(i), b.value(i));
            }
            QCOMPARE(written, want);
        }
    }

    // Each return's records are read from the database as its file is written: the analytic
    // list may be closed (as rek2cli leaves it), show one summary's records only, or show
    // none, and every return still gets all its records.
    void listNeedNotHoldTheRecords_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<qint64>("listed"); // the summary whose records the list shows; -1: closed
        for (const QString& b : testdb::backends()) {
            QTest::addRow("%s closed", qPrintable(b)) << b << qint64(-1);
            QTest::addRow("%s second summary's records", qPrintable(b)) << b << qint64(2);
            QTest::addRow("%s no records", qPrintable(b)) << b << qint64(9);
        }
    }
    void listNeedNotHoldTheRecords()
    {
        QFETCH(QString, backend);
        QFETCH(qint64, listed);
        Env e;
        if (!e.open(backend))
            return;
        const QDate payout(2009, 6, 15);
        e.tab->datumOd = payout.addDays(-5);
        e.tab->datumDo = payout;
        e.addSummaries({1, 2}, payout);
        // Records 11 and 12 are two days and one day before the payout, so summary 1's file lists
        // 11 and then 12.
        for (const auto& [anal, zbir, daysBefore] : {std::tuple{11, 1, 2}, std::tuple{12, 1, 1}, std::tuple{21, 2, 0}}) {
            QVariantHash a = Env::analytic(anal, zbir, payout.addDays(-daysBefore));
            a["DVS"] = QString::number(10000000 + anal);
            e.addAnalytic(a);
        }
        e.tab->refreshSummary({1, 2});
        if (listed < 0)
            e.tab->odsNabor.close();
        else
            e.tab->refreshAnalytic(listed, true);
        const QStringList files = e.run({}, true);
        QCOMPARE(files, (QStringList{"REK2_AB-G_12_O_1_1901_090615.xml", "REK2_AB-G_12_O_2_1902_090615.xml"}));
        const auto taxNumbers = [&](const QString& file) {
            const QList<Element> els = parse(e.file(file));
            QStringList out;
            for (int i = 0; indexOf(els, kItem, i) >= 0; ++i)
                out << textOf(els, kItem + "/A001", i);
            return out;
        };
        QCOMPARE(taxNumbers(files[0]), (QStringList{"10000011", "10000012"}));
        QCOMPARE(taxNumbers(files[1]), QStringList{"10000021"});
        // All three records go to history, whatever the list showed.
        QCOMPARE(e.count("select count(*) from REK2_ANAL_HST"), 3);
        QVERIFY(!e.tab->odsREK2_Zbir.active());
        QVERIFY(!e.tab->odsNabor.active());
    }

    // A run that fails in the middle of a return's records: the file of that return is not
    // written (nor any temporary file left), the returns before it are filed, and the list,
    // if open, shows what is not yet in a file and stands on the record that failed.
    void failureInTheRecordsOfAReturn_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<qint64>("listed"); // 0: every record, -1: closed, else that summary's
        for (const QString& b : testdb::backends()) {
            QTest::addRow("%s whole list", qPrintable(b)) << b << qint64(0);
            QTest::addRow("%s failing summary's records", qPrintable(b)) << b << qint64(2);
            QTest::addRow("%s first summary's records", qPrintable(b)) << b << qint64(1);
            QTest::addRow("%s closed", qPrintable(b)) << b << qint64(-1);
        }
    }
    void failureInTheRecordsOfAReturn()
    {
        QFETCH(QString, backend);
        QFETCH(qint64, listed);
        Env e;
        if (!e.open(backend))
            return;
        const QDate payout(2009, 6, 15);
        e.tab->datumOd = payout.addDays(-5);
        e.tab->datumDo = payout;
        e.addSummaries({1, 2}, payout);
        for (const auto& [anal, zbir, daysBefore] :
             {std::tuple{11, 1, 0}, std::tuple{21, 2, 3}, std::tuple{22, 2, 2}, std::tuple{23, 2, 1}}) {
            QVariantHash a = Env::analytic(anal, zbir, payout.addDays(-daysBefore));
            // Record 22 comes second of summary 2's three by payout day, so the failure happens
            // after 21 has been taken into that return.
            if (anal == 22)
                a["DVS"] = "1234567X";
            e.addAnalytic(a);
        }
        e.tab->refreshSummary({1, 2});
        if (listed < 0)
            e.tab->odsNabor.close();
        else
            e.tab->refreshAnalytic(listed, listed != 0);
        try {
            e.run({}, true);
            QFAIL("no error");
        } catch (const Error& err) {
            QCOMPARE(err.message(), QString("Neveljavna davčna številka: 1234567X za osebo Janez Novak"));
        }
        QCOMPARE(e.filesIn(), QStringList{"REK2_AB-G_12_O_1_1901_090615.xml"});
        QCOMPARE(e.count("select count(*) from REK2_DOG where XML_FILE = 'REK2_AB-G_12_O_1_1901_090615.xml'"), 1);
        // The three links of summary 2 keep no file name.
        QCOMPARE(e.count("select count(*) from REK2_DOG where XML_FILE is null"), 3);
        QCOMPARE(e.count("select count(*) from REK2_ANAL_HST"), 1);
        QVERIFY(!e.messages.panelVisible);
        QVERIFY(!e.tab->odsNabor.controlsDisabled());
        db::Dataset& a = e.tab->odsNabor;
        QCOMPARE(a.active(), listed >= 0);
        if (listed < 0)
            return;
        QVariantList shown;
        for (int row = 0; row < a.recordCount(); ++row)
            shown << qRound64(a.valueAt(row, a.fieldIndex("ID_REK2_ANAL")).toDouble());
        // Summary 1's list is empty after the run, because its only record is in a file.
        if (listed == 1) {
            QCOMPARE(shown, QVariantList{}); // its record is in a file now
            return;
        }
        // The whole list and summary 2's list both end with summary 2's three records, standing on
        // 22.
        QCOMPARE(shown, (QVariantList{21, 22, 23}));
        QCOMPARE(a.asInteger("ID_REK2_ANAL"), 22);
    }

    // Recording a file on its event links fails (the database refuses the second return's
    // name): no file stays without its links and no links name a file that is not there.
    void recordingThatFailsWithdrawsItsFiles_data() { testdb::addBackendRows(); }
    void recordingThatFailsWithdrawsItsFiles()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        const QDate payout(2009, 6, 15);
        e.twoReturnsOfOneLine(payout);
        // The trigger refuses any update that sets XML_FILE to a name containing _O_2_, which is
        // the second return's file. The backslashes make the underscores literal in LIKE.
        QSqlQuery q(e.session->database());
        // SQLite raises from the trigger body; PostgreSQL needs a trigger function that the
        // trigger then calls.
        if (e.session->backend() == db::Backend::Sqlite) {
            QVERIFY(q.exec("CREATE TRIGGER REFUSE_2 BEFORE UPDATE ON REK2_DOG WHEN NEW.XML_FILE LIKE '%\\_O\\_2\\_%' ESCAPE '\\' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        } else {
            QVERIFY(q.exec("CREATE FUNCTION refuse_2() RETURNS trigger AS $$ BEGIN "
                           "IF NEW.XML_FILE LIKE '%\\_O\\_2\\_%' THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ "
                           "LANGUAGE plpgsql"));
            QVERIFY(q.exec("CREATE TRIGGER REFUSE_2 BEFORE UPDATE ON REK2_DOG FOR EACH ROW EXECUTE FUNCTION refuse_2()"));
        }
        e.openLists({1, 2});
        // The first return's file and its links are withdrawn too: no files, no links with a name,
        // nothing in history.
        QVERIFY_THROWS_EXCEPTION(Error, e.run({}, true));
        QVERIFY(e.filesIn().isEmpty());
        QCOMPARE(e.count("select count(*) from REK2_DOG where XML_FILE is not null"), 0);
        QCOMPARE(e.count("select count(*) from REK2_ZBIR_HST"), 0);
        QCOMPARE(e.count("select count(*) from REK2_ZBIR"), 2);
        QVERIFY(!e.messages.panelVisible);
        // The analytic list stays open with the records that still wait.
        QVERIFY(e.tab->odsNabor.active());
    }

    // The payer's tax number must be a number; nothing is written otherwise.
    void invalidPayerTaxNumber_data() { testdb::addBackendRows(); }
    void invalidPayerTaxNumber()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend))
            return;
        const QDate payout(2009, 6, 15);
        e.tab->datumOd = e.tab->datumDo = payout;
        // The payer's number has letters, so the run throws before writing any file.
        e.ctx->settings.dvsIzp = "SI123";
        e.addSummary(Env::summary(1, payout));
        e.addAnalytic(Env::analytic(11, 1, payout));
        e.openLists({1});
        QVERIFY_THROWS_EXCEPTION(Error, e.run({1}));
        QVERIFY(e.filesIn().isEmpty());
        QVERIFY(!e.messages.panelVisible);
        QCOMPARE(e.count("select count(*) from REK2_DOG where XML_FILE is not null"), 0);
    }
};

// Runs the tests without a GUI application object; the moc output is included for Q_OBJECT.
QTEST_GUILESS_MAIN(TestXmlGeneration)
#include "tst_xmlgeneration.moc"
