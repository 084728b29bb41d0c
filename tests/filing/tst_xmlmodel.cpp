/*
 * Exercises a typed XML document model. RekXmlDocument hands out element views (TXMLREK_2, and
 * collections such as TXMLOPDDPList) whose getters and setters read and write child elements. Each
 * test builds a fresh document, drives it through these views, and checks the result twice: once
 * through the views themselves and once by serializing with toByteArray and parsing the bytes
 * again with QXmlStreamReader in readBack. readBack flattens the parsed tree into path, namespace,
 * declaration and text records, find picks one record by path, and childNames lists an element's
 * children in document order. setCreateOnAccess(false) switches getters from creating missing
 * children to throwing Error.
 */
#include "base/Error.h"
#include "filing/Namespaces.h"
#include "filing/RekXmlDocument.h"

#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

using namespace rek2;

namespace {

// One element of a written document as a namespace-aware reader sees it.
struct ReadElement {
    QString path;      // local names from the document element, joined by "/"
    // Namespace URI the reader resolved for the element; empty when the element is in no
    // namespace.
    QString nsUri;
    QStringList declarations; // "prefix=uri" in written order, "" prefix for the default
    // Character data of this element alone, never of its children; chunks are joined and
    // whitespace-only chunks are dropped.
    QString text;
};

// Parses the bytes and records every element in document order. It keeps a stack of local names
// for the path and a stack of indices into the result, so each piece of text lands on the
// innermost element still open. Text such as "  dva  " is kept whole, because only chunks made
// entirely of whitespace are skipped.
QList<ReadElement> readBack(const QByteArray& xml)
{
    QList<ReadElement> result;
    QStringList path;
    // Indices into result of the elements not yet closed, innermost last.
    QList<int> open;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            path << r.name().toString();
            ReadElement e{path.join(u'/'), r.namespaceUri().toString(), {}, {}};
            for (const auto& d : r.namespaceDeclarations())
                e.declarations << d.prefix().toString() + u'=' + d.namespaceUri().toString();
            // The index is taken before appending, so it is the new element's own position in
            // result.
            open << int(result.size());
            result << e;
        } else if (r.isCharacters() && !r.isWhitespace() && !open.isEmpty()) {
            result[open.last()].text += r.text().toString();
        } else if (r.isEndElement()) {
            path.removeLast();
            open.removeLast();
        }
    }
    if (r.hasError())
        qWarning() << "not well-formed:" << r.errorString();
    // A reader error gives an empty list, so every later find returns null and the test fails
    // instead of checking a partial tree.
    return r.hasError() ? QList<ReadElement>{} : result;
}

// Returns the first element in document order with that path, or null. The pointer points into the
// caller's list and is valid only while that list is alive and unchanged. Several tests
// dereference it directly.
const ReadElement* find(const QList<ReadElement>& elements, const QString& path)
{
    for (const auto& e : elements)
        if (e.path == path)
            return &e;
    return nullptr;
}

// Local names of the direct child elements in document order; the tests compare these lists to pin
// down where writes place children.
QStringList childNames(const XmlElement& e)
{
    QStringList names;
    for (const auto& c : e.childElements())
        names << c.localName();
    return names;
}

} // namespace

class TestXmlModel : public QObject {
    Q_OBJECT
private slots:
    void readingMissingElementCreatesItEmpty()
    {
        RekXmlDocument doc;
        // On a fresh document each getter in the chain creates its element, so this one line
        // builds Envelope/body/REK/REK_2.
        TXMLREK_2 rek2 = doc.envelope().body().REK().REK_2();
        QCOMPARE(rek2.F005_Name(), QString());
        // Only a read was made, yet the child now exists.
        QVERIFY(rek2.hasChild("F005_Name"));
        const auto read = readBack(doc.toByteArray());
        const ReadElement* e = find(read, "Envelope/body/REK/REK_2/F005_Name");
        QVERIFY(e);
        // The created child is written in the rek2 namespace and has no text.
        QCOMPARE(e->nsUri, ns::rek2());
        QCOMPARE(e->text, QString());
    }

    void withoutCreateOnAccessMissingElementIsAnError()
    {
        RekXmlDocument doc;
        TXMLREK_2 rek2 = doc.envelope().body().REK().REK_2();
        rek2.setF005_Name("X");
        // Creation is switched off after the write: F005_Name already exists and still reads,
        // while F006_Address does not exist, so reading it must throw without adding it.
        doc.setCreateOnAccess(false);
        QCOMPARE(rek2.F005_Name(), QString("X"));
        QVERIFY_THROWS_EXCEPTION(Error, rek2.F006_Address());
        QVERIFY(!rek2.hasChild("F006_Address"));
    }

    void integerReading_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("expected");
        // The rows describe the integer parse rule. Empty text, letters and decimals throw.
        // 4294967296 is 2^32 and does not fit 32 bits. A sign, leading zeros and surrounding
        // blanks are accepted.
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("letters") << "abc" << false << 0;
        QTest::newRow("trailing letters") << "12a" << false << 0;
        QTest::newRow("decimal") << "1.5" << false << 0;
        QTest::newRow("beyond 32 bits") << "4294967296" << false << 0;
        QTest::newRow("plain") << "12345678" << true << 12345678;
        QTest::newRow("negative") << "-7" << true << -7;
        QTest::newRow("leading zeros") << "0012" << true << 12;
        QTest::newRow("surrounding blanks") << " 42 " << true << 42;
    }
    void integerReading()
    {
        QFETCH(QString, stored);
        QFETCH(bool, valid);
        QFETCH(int, expected);
        RekXmlDocument doc;
        TXMLREK_2 rek2 = doc.envelope().body().REK().REK_2();
        // The raw text is stored through child(), so the typed getter meets exactly the row's
        // string.
        rek2.child("F007_TaxPayerID").setText(stored);
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(Error, rek2.F007_TaxPayerID());
            return;
        }
        QCOMPARE(rek2.F007_TaxPayerID(), expected);
    }

    void integerWriting()
    {
        RekXmlDocument doc;
        TXMLAnalyticalDataItem item = doc.envelope().body().REK().AnalyticalData().Add();
        // -2147483647 - 1 is the smallest int; the literal 2147483648 alone does not fit an int,
        // hence the subtraction. The value must be written in full and read back unchanged.
        item.setA001(-2147483647 - 1);
        QCOMPARE(item.child("A001").text(), QString("-2147483648"));
        QCOMPARE(item.A001(), -2147483647 - 1);
    }

    void booleanReading_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("expected");
        // Accepted forms are true, false, 1 and 0; anything else throws, the empty string
        // included.
        QTest::newRow("true") << "true" << true << true;
        QTest::newRow("false") << "false" << true << false;
        QTest::newRow("1") << "1" << true << true;
        QTest::newRow("0") << "0" << true << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("D") << "D" << false << false;
    }
    void booleanReading()
    {
        QFETCH(QString, stored);
        QFETCH(bool, valid);
        QFETCH(bool, expected);
        RekXmlDocument doc;
        TXMLREK_2 rek2 = doc.envelope().body().REK().REK_2();
        rek2.child("F10a_AvgType").setText(stored);
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(Error, rek2.F10a_AvgType());
            return;
        }
        QCOMPARE(rek2.F10a_AvgType(), expected);
        // Writing the value back yields the canonical word, so a stored 1 is rewritten as true and
        // a stored 0 as false.
        rek2.setF10a_AvgType(expected);
        QCOMPARE(rek2.child("F10a_AvgType").text(), expected ? QString("true") : QString("false"));
    }

    void writingTwiceKeepsOneElementAtItsFirstPlace()
    {
        RekXmlDocument doc;
        TXMLREK_2 rek2 = doc.envelope().body().REK().REK_2();
        rek2.setF005_Name("prvi");
        rek2.setF006_Address("naslov");
        // Setting an existing child again replaces its text in place; it does not append a second
        // F005_Name after F006_Address.
        rek2.setF005_Name("drugi");
        QCOMPARE(childNames(rek2), (QStringList{"F005_Name", "F006_Address"}));
        QCOMPARE(rek2.F005_Name(), QString("drugi"));
    }

    void childrenComeInTheOrderFirstTouched()
    {
        RekXmlDocument doc;
        TXMLREK_2 rek2 = doc.envelope().body().REK().REK_2();
        rek2.setF101("1.00");
        (void)rek2.DocumentTypeID();
        rek2.setF12b_PaymentNumber(1);
        // Order follows the first access, reads included: the discarded DocumentTypeID read fixes
        // its place between the two writes.
        QCOMPARE(childNames(rek2), (QStringList{"F101", "DocumentTypeID", "F12b_PaymentNumber"}));
    }

    void textIsKeptAsWritten_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("markup characters") << "A & B <d.o.o.> \"x\" 'y'";
        // This text looks like markup that is already escaped. It must be escaped again on write,
        // so it reads back as these literal characters and not as what they would denote.
        QTest::newRow("entity-like text") << "&amp; &lt; &#65;";
        QTest::newRow("Slovenian letters") << "Šušteršič Čeh Žiga";
        // Leading and trailing blanks must survive both the writer and a parse of its output.
        QTest::newRow("surrounding blanks") << "  dva  ";
    }
    void textIsKeptAsWritten()
    {
        QFETCH(QString, value);
        RekXmlDocument doc;
        doc.envelope().Header().taxpayer().setName(value);
        QCOMPARE(doc.envelope().Header().taxpayer().name(), value);
        const auto read = readBack(doc.toByteArray());
        const ReadElement* e = find(read, "Envelope/Header/taxpayer/name");
        QVERIFY(e);
        QCOMPARE(e->text, value);
        // The reparsed document is read with creation off, so the value is found only if the name
        // element really came through the round trip.
        RekXmlDocument again = RekXmlDocument::fromByteArray(doc.toByteArray());
        again.setCreateOnAccess(false);
        QCOMPARE(again.envelope().Header().taxpayer().name(), value);
    }

    void incomeTaxAddedAfterOtherChildren()
    {
        RekXmlDocument doc;
        TXMLAnalyticalDataItem item = doc.envelope().body().REK().AnalyticalData().Add();
        item.setA001(1);
        item.setA003i("JANEZ");
        item.setA004("R");
        // The new IncomeTax item goes after the children set so far; A091O, set afterwards, goes
        // after the item.
        TXMLIncomeTax tax = item.IncomeTax().Add();
        tax.setA051("1901");
        item.setA091O("0.00");
        QCOMPARE(childNames(item), (QStringList{"A001", "A003i", "A004", "IncomeTax", "A091O"}));
        QCOMPARE(tax.namespaceUri(), ns::rek2());
        QCOMPARE(item.IncomeTax().Count(), 1);
        QCOMPARE(item.IncomeTax().Items(0).A051(), QString("1901"));
    }

    // Covers the collection operations and their index ranges on the OPDDP items of REK.
    void collectionOperations()
    {
        RekXmlDocument doc;
        TXMLREK rek = doc.envelope().body().REK();
        (void)rek.REK_2();
        TXMLOPDDPList list = rek.OPDDP();
        // Trace: the two Add calls give a, c; Attachment is then created after them; Insert(1)
        // gives a, b, c; Insert(3), which equals Count, appends d after c but still before
        // Attachment; Insert(0) gives 0, a, b, c, d.
        list.Add().setPaymentDate("a");
        list.Add().setPaymentDate("c");
        (void)rek.Attachment();
        list.Insert(1).setPaymentDate("b");
        list.Insert(3).setPaymentDate("d"); // after the last item, not after Attachment
        list.Insert(0).setPaymentDate("0");
        QCOMPARE(list.Count(), 5);
        QCOMPARE(childNames(rek), (QStringList{"REK_2", "OPDDP", "OPDDP", "OPDDP", "OPDDP", "OPDDP", "Attachment"}));
        QStringList dates;
        for (int i = 0; i < list.Count(); ++i)
            dates << list[i].PaymentDate();
        QCOMPARE(dates, (QStringList{"0", "a", "b", "c", "d"}));

        // Items and Delete accept 0 to Count-1 and Insert accepts 0 to Count, so with five items
        // the values 5, -1 and 6 throw.
        QVERIFY_THROWS_EXCEPTION(Error, list.Items(5));
        QVERIFY_THROWS_EXCEPTION(Error, list.Items(-1));
        QVERIFY_THROWS_EXCEPTION(Error, list.Insert(6));
        QVERIFY_THROWS_EXCEPTION(Error, list.Delete(5));

        list.Delete(0);
        QCOMPARE(list.Items(0).PaymentDate(), QString("a"));
        const TXMLOPDDP b = list.Items(1);
        // Remove returns the index the item had, here 1 because Delete(0) shifted the list. A node
        // that is not one of the items gives -1 and removes nothing, which leaves Count at 3.
        QCOMPARE(list.Remove(b), 1);
        QCOMPARE(list.Remove(TXMLOPDDP(rek.Attachment().node())), -1);
        QCOMPARE(list.Count(), 3);
        // Clear removes only the OPDDP elements; their siblings stay.
        list.Clear();
        QCOMPARE(list.Count(), 0);
        QCOMPARE(childNames(rek), (QStringList{"REK_2", "Attachment"}));
    }

    void analyticalDataIsElementAndCollection()
    {
        RekXmlDocument doc;
        // AnalyticalData is an element view and, at the same time, a collection of its
        // AnalyticalDataItem children; a second view fetched from the document sees the same two
        // items.
        TXMLAnalyticalData data = doc.envelope().body().REK().AnalyticalData();
        QCOMPARE(data.localName(), QString("AnalyticalData"));
        data.Add().setA002("X1");
        data.Add().setA002("X2");
        QCOMPARE(data.Count(), 2);
        QCOMPARE(doc.envelope().body().REK().AnalyticalData().Items(1).A002(), QString("X2"));
        QCOMPARE(data.Items(0).localName(), QString("AnalyticalDataItem"));
    }

    void declarationSetAfterChildStillGivesChildItsOwn()
    {
        RekXmlDocument doc;
        TXMLHeader header = doc.envelope().Header();
        TXMLTaxPayerType tp = header.taxpayer();
        tp.setAttribute("xmlns:ner", ns::ner());
        // Header gets its default namespace only after taxpayer exists. The writer must still
        // declare rek2 as taxpayer's own default, so taxpayer is not read as edpCommon. Its
        // declarations are written default first, then the ner prefix.
        header.setAttribute("xmlns", ns::edpCommon()); // after taxpayer exists
        const auto read = readBack(doc.toByteArray());
        QCOMPARE(find(read, "Envelope/Header")->declarations, QStringList{"=" + ns::edpCommon()});
        QCOMPARE(find(read, "Envelope/Header/taxpayer")->declarations,
                 (QStringList{"=" + ns::rek2(), "ner=" + ns::ner()}));
        QCOMPARE(find(read, "Envelope/Header/taxpayer")->nsUri, ns::rek2());
    }

    void removeAllAttributesKeepsNamespacesOfElements()
    {
        RekXmlDocument doc;
        TXMLBody body = doc.envelope().body();
        XmlElement content = body.addChild("bodyContent", ns::edpCommon());
        // A child created without a namespace argument takes bodyContent's namespace here, as the
        // checks below confirm.
        XmlElement inner = content.child("inner"); // lives in the declaration of bodyContent
        content.setAttribute("id", "1");
        content.setAttribute("xmlns:x", "urn:x");
        // Removing all attributes drops both id and the explicit xmlns:x. The namespaces of
        // bodyContent and inner must remain, in the model and in the written output alike.
        content.removeAllAttributes();
        QCOMPARE(content.attribute("id"), QString());
        QVERIFY(!content.hasAttribute("xmlns:x"));
        QCOMPARE(content.namespaceUri(), ns::edpCommon());
        QCOMPARE(inner.namespaceUri(), ns::edpCommon());
        const auto read = readBack(doc.toByteArray());
        QCOMPARE(find(read, "Envelope/body/bodyContent")->nsUri, ns::edpCommon());
        QCOMPARE(find(read, "Envelope/body/bodyContent/inner")->nsUri, ns::edpCommon());
    }

    void attributesInWrittenOrder()
    {
        RekXmlDocument doc;
        TXMLSignatures sig = doc.envelope().Signatures();
        sig.setAttribute("id", "s1");
        // Namespace declarations are listed before ordinary attributes, each group in the order
        // first set: id was set first yet comes last. Setting xmlns or id again changes the value
        // where it stands.
        sig.setAttribute("xmlns", ns::edpCommon());
        sig.setAttribute("xmlns:podo", ns::podoCommon());
        sig.setAttribute("xmlns", ns::edpCommon()); // again: changed in place, not repeated
        sig.setAttribute("id", "s2");
        const QList<QPair<QString, QString>> expected{
            {"xmlns", ns::edpCommon()}, {"xmlns:podo", ns::podoCommon()}, {"id", "s2"}};
        QCOMPARE(sig.attributes(), expected);
        // A missing attribute gives a null QString, not merely an empty one.
        QCOMPARE(sig.attribute("none"), QString());
        QVERIFY(sig.attribute("none").isNull());
        // The written document must still be well-formed.
        QVERIFY(!readBack(doc.toByteArray()).isEmpty());
    }

    void invalidNamesAreRejected_data()
    {
        QTest::addColumn<QString>("name");
        // Each name breaks XML name rules: it is empty, holds a blank, starts with a digit, or
        // holds markup.
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "a b";
        QTest::newRow("starts with digit") << "1a";
        QTest::newRow("markup") << "a<b";
    }
    void invalidNamesAreRejected()
    {
        QFETCH(QString, name);
        RekXmlDocument doc;
        TXMLEnvelope env = doc.envelope();
        QVERIFY_THROWS_EXCEPTION(Error, env.setAttribute(name, "v"));
        QVERIFY_THROWS_EXCEPTION(Error, env.addChild(name, QString()));
        // Neither failed call leaves anything behind on the envelope.
        QCOMPARE(env.childElementCount(), 0);
    }

    void addChildAtPosition()
    {
        RekXmlDocument doc;
        TXMLBody body = doc.envelope().body();
        (void)body.REK();
        // Position 0 puts the new child first and -1 appends it.
        body.addChild("bodyContent", ns::edpCommon(), 0);
        body.addChild("last", QString(), -1);
        QCOMPARE(childNames(body), (QStringList{"bodyContent", "REK", "last"}));
        // With three children present, position 4 is beyond the end and throws.
        QVERIFY_THROWS_EXCEPTION(Error, body.addChild("far", QString(), 4));
        const auto read = readBack(doc.toByteArray());
        // An empty namespace URI puts last in no namespace, while REK keeps rek2.
        QCOMPARE(find(read, "Envelope/body/last")->nsUri, QString());
        QCOMPARE(find(read, "Envelope/body/REK")->nsUri, ns::rek2());
    }

    void saveWritesTheSameBytes()
    {
        RekXmlDocument doc;
        TXMLEnvelope env = doc.envelope();
        env.setAttribute("xmlns:edp", ns::edpCommon());
        env.Header().taxpayer().setName("Borza & Co d.o.o.");
        env.Header().taxpayer().setAddress1("Čopova 1, Ljubljana");
        TXMLAnalyticalDataItem item = env.body().REK().AnalyticalData().Add();
        item.setA001(10000000);
        item.IncomeTax().Add().setA052("12.50");
        QTemporaryDir dir;
        const QString path = dir.filePath("REK2_ABCG_12_O_345_1901_090615.tml");
        // save must write exactly the bytes toByteArray gives, checked with escaped markup,
        // Slovenian letters and nested items.
        doc.save(path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), doc.toByteArray());
        // A path inside a folder that does not exist makes save throw.
        QVERIFY_THROWS_EXCEPTION(Error, doc.save(dir.filePath("missing/dir/x.tml")));
    }

    void envelopeOfForeignDocumentIsAnError()
    {
        // A well-formed document with another root parses, but asking it for an envelope throws;
        // malformed input already throws while parsing.
        QVERIFY_THROWS_EXCEPTION(Error, RekXmlDocument::fromByteArray("<Other/>").envelope());
        QVERIFY_THROWS_EXCEPTION(Error, RekXmlDocument::fromByteArray("<Envelope>"));
        RekXmlDocument doc;
        // A fresh document has no document element until envelope() first creates it, in the rek2
        // namespace.
        QVERIFY(!doc.hasDocumentElement());
        QCOMPARE(doc.envelope().namespaceUri(), ns::rek2());
        // Repeated envelope() calls return the same node; they never create a second envelope.
        QCOMPARE(doc.envelope().node(), doc.envelope().node()); // bound once
    }

    void nullViewIsAnErrorNotACrash()
    {
        // A default-constructed view refers to no node; reading or adding through it throws Error
        // instead of crashing.
        TXMLREK_2 none;
        QVERIFY(none.isNull());
        QVERIFY_THROWS_EXCEPTION(Error, none.F005_Name());
        QVERIFY_THROWS_EXCEPTION(Error, TXMLOPDDPList().Add());
    }
};

// No application object is created; these tests need none.
QTEST_APPLESS_MAIN(TestXmlModel)
#include "tst_xmlmodel.moc"
