/*
 * Owns the libxml2 tree behind a REK-2 return. A new document starts empty with utf-8 encoding, or
 * is parsed from bytes, and envelope() supplies or checks the Envelope root that the typed views
 * reach their elements through. The document's _private field points at the options object.
 * toByteArray adds missing namespace declarations and then writes indented UTF-8, which save()
 * puts into a file.
 */
#include "filing/RekXmlDocument.h"

#include "base/Error.h"
#include "base/SafeFile.h"
#include "filing/Namespaces.h"

#include <libxml/parser.h>

namespace rek2 {

namespace {

const xmlChar* x(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

} // namespace

RekXmlDocument::RekXmlDocument() : m_options(std::make_unique<XmlDocumentOptions>())
{
    xmlInitParser();
    m_doc = xmlNewDoc(x("1.0"));
    m_doc->encoding = xmlStrdup(x("utf-8"));
    // The options live on the heap behind a unique_ptr, so moving this object keeps their address
    // and the pointer in _private stays valid.
    m_doc->_private = m_options.get();
}

RekXmlDocument::~RekXmlDocument()
{
    if (m_doc)
        xmlFreeDoc(m_doc);
}

RekXmlDocument::RekXmlDocument(RekXmlDocument&& other) noexcept
    : m_doc(std::exchange(other.m_doc, nullptr)), m_options(std::move(other.m_options))
{
}

RekXmlDocument& RekXmlDocument::operator=(RekXmlDocument&& other) noexcept
{
    if (this != &other) {
        // The document held so far is freed before the other's is taken over. The moved-from
        // object is left with a null document, which the destructor skips.
        if (m_doc)
            xmlFreeDoc(m_doc);
        m_doc = std::exchange(other.m_doc, nullptr);
        m_options = std::move(other.m_options);
    }
    return *this;
}

RekXmlDocument RekXmlDocument::fromByteArray(const QByteArray& xml)
{
    xmlInitParser();
    // Parsing never reaches the network and drops whitespace-only text, so toByteArray lays the
    // output out with fresh indentation. Errors are not printed; a failed parse only yields null.
    xmlDocPtr parsed = xmlReadMemory(xml.constData(), int(xml.size()), nullptr, nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR |
                                         XML_PARSE_NOWARNING);
    if (!parsed)
        throw Error(QStringLiteral("Dokument XML ni pravilno oblikovan."));
    RekXmlDocument result;
    // The empty document made by the constructor is replaced, and the parsed one needs the options
    // pointer set again.
    xmlFreeDoc(result.m_doc);
    result.m_doc = parsed;
    result.m_doc->_private = result.m_options.get();
    return result;
}

bool RekXmlDocument::hasDocumentElement() const { return xmlDocGetRootElement(m_doc) != nullptr; }

TXMLEnvelope RekXmlDocument::envelope()
{
    if (xmlNodePtr root = xmlDocGetRootElement(m_doc)) {
        if (!xmlStrEqual(root->name, x("Envelope")))
            throw Error(QStringLiteral("Korenski element dokumenta ni Envelope."));
        return TXMLEnvelope(root);
    }
    xmlNodePtr root = xmlNewDocNode(m_doc, nullptr, x("Envelope"), nullptr);
    const QByteArray href = ns::rek2().toUtf8();
    // A null prefix makes the REK-2 namespace the default one on Envelope.
    root->ns = xmlNewNs(root, x(href.constData()), nullptr);
    xmlDocSetRootElement(m_doc, root);
    return TXMLEnvelope(root);
}

void RekXmlDocument::prepareOutput() const
{
    if (xmlNodePtr root = xmlDocGetRootElement(m_doc))
        XmlElement(root).declareMissingNamespaces();
}

QByteArray RekXmlDocument::toByteArray() const
{
    prepareOutput();
    // This is a libxml2 global, so it stays set for every later output in the process as well.
    xmlIndentTreeOutput = 1;
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(m_doc, &mem, &size, "utf-8", 1);
    if (!mem)
        throw Error(QStringLiteral("Dokumenta XML ni mogoče zapisati."));
    QByteArray result(reinterpret_cast<const char*>(mem), size);
    xmlFree(mem);
    return result;
}

void RekXmlDocument::save(const QString& fileName) const
{
    // The same bytes as toByteArray(), written without following a link in the file's place.
    SafeFile::replaceContents(fileName, toByteArray());
}

} // namespace rek2
