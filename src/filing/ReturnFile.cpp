#include "filing/ReturnFile.h"

#include "base/Error.h"
#include "base/Formats.h"
#include "check/ReturnCheck.h"
#include "context/RekContext.h"
#include "filing/ReturnCode.h"
#include "filing/ReturnDocument.h"
#include "filing/ReturnItems.h"
#include "filing/XmlGeneration.h"

#include <QFile>

#include <cerrno>

#include <unistd.h>

namespace rek2::filing_detail {

namespace {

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

} // namespace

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
                         file.identity(), int(errors.size())};
}

} // namespace rek2::filing_detail
