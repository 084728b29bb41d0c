/*
 * Checks the XML files in the output folder against the returns held in history. Checker::files
 * lists the folder, takes each file's return id from its name, and sorts the files into three
 * groups: those without an id, those whose id is no history return of any period, and those of the
 * period's history returns passed in. For the last group it compares the files with the names
 * recorded on the returns' event links and with an archive folder. It then parses each file with
 * readFile and matches its summary elements, item count and four amount sums against the return.
 * Every problem goes through error or add into the checker's findings, and each file looked at
 * raises fileCount.
 */
#include "check/Checker.h"

#include "base/FolderResolver.h"
#include "base/Formats.h"
#include "context/RekContext.h"
#include "db/Dataset.h"
#include "db/Query.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>

namespace rek2::check::detail {

namespace {

// The id a file name gives: REK2_<security>_<coupon>_<type>_<id>_<income type>_<yymmdd>[_<yymmdd>].
std::optional<qint64> idOfFileName(const QString& name)
{
    // Only names with this prefix and the .xml ending, in any letter case, can carry an id; any
    // other name yields no id.
    if (!name.startsWith(QStringLiteral("REK2_"), Qt::CaseInsensitive) || !name.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive))
        return std::nullopt;
    // chopped(4) drops the ".xml" ending before the split, so the last part is the bare six-digit
    // date.
    const QStringList parts = name.chopped(4).split(u'_');
    const auto sixDigits = [](const QString& p) {
        static const QRegularExpression re(QStringLiteral("^\\d{6}$"));
        return re.match(p).hasMatch();
    };
    // At least six parts and a six-digit last part are required, which also rejects names without
    // a date.
    if (parts.size() < 6 || !sixDigits(parts.last()))
        return std::nullopt;
    // The id is counted from the end, so a second date shifts it by one. For
    // REK2_AB_7_O_42_1_123456.xml the seven parts give index 7 - 3 = 4, the part 42. With one more
    // six-digit part, the eight parts give 8 - 4 = 4 again.
    const int idAt = int(parts.size()) - (sixDigits(parts.at(parts.size() - 2)) ? 4 : 3);
    bool ok = false;
    const qint64 id = parts.at(idAt).toLongLong(&ok);
    // A part that is not a number, or is zero or negative, gives no id, so such a file counts as
    // having none.
    return ok && id > 0 ? std::optional<qint64>(id) : std::nullopt;
}

// What a written file holds: its summary part and the sums of its items.
struct FileContent {
    // Set only when the whole document was read without a reader error; a file that cannot be
    // opened leaves it false.
    bool wellFormed = false;
    // Holds the open error, or the reader's error with its line number; it stays empty when the
    // file is well formed.
    QString problem;
    // The texts are trimmed. A repeated child keeps its last value, since insert replaces an
    // existing key.
    QHash<QString, QString> summary; // REK_2 children by name
    // Counts AnalyticalDataItem start tags wherever they appear in the document.
    int items = 0;
    // Sums in whole cents of the A052, A091O, A091P and A092O elements over all items, so they
    // compare exactly with the stored sums.
    qint64 brutoCents = 0, obrCents = 0, plcCents = 0, tujCents = 0;
};

// Text that is not a number converts to 0, so a malformed amount adds nothing; "12.34" gives 1234.
qint64 centsOf(const QString& text) { return qRound64(text.trimmed().toDouble() * 100.0); }

FileContent readFile(const QString& path)
{
    FileContent c;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        c.problem = f.errorString();
        return c;
    }
    QXmlStreamReader x(&f);
    // Holds the names of the open elements whose end tag is not yet read. Elements read whole
    // below are never pushed, because readElementText already consumes their end tag.
    QStringList stack;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isEndElement()) {
            if (!stack.isEmpty())
                stack.removeLast();
            continue;
        }
        if (!x.isStartElement())
            continue;
        const QString name = x.name().toString();
        const QString parent = stack.isEmpty() ? QString() : stack.last();
        // The summary's elements and the items' amounts are leaves: read whole (with their end).
        if (parent == u"REK_2") {
            c.summary.insert(name, x.readElementText(QXmlStreamReader::SkipChildElements).trimmed());
            continue;
        }
        // An amount element outside the summary adds its value to the matching sum wherever it
        // sits, so the amounts of all items add up; any other name gives nullptr.
        qint64* sum = name == u"A052" ? &c.brutoCents : name == u"A091O" ? &c.obrCents
                    : name == u"A091P" ? &c.plcCents : name == u"A092O" ? &c.tujCents : nullptr;
        if (sum) {
            *sum += centsOf(x.readElementText(QXmlStreamReader::SkipChildElements));
            continue;
        }
        // Items are counted, then pushed like every other container, so their children see them as
        // parent.
        if (name == u"AnalyticalDataItem")
            ++c.items;
        stack << name;
    }
    // An error ends the loop at atEnd, so sums gathered before it are incomplete; the caller only
    // uses them when wellFormed is set.
    c.wellFormed = !x.hasError();
    if (x.hasError())
        c.problem = QStringLiteral("vrstica %1: %2").arg(x.lineNumber()).arg(x.errorString());
    return c;
}

} // namespace

// Needs the period's history returns with their item sums read. It reads the folder, two kinds of
// database rows and every matching file, and only adds findings.
void Checker::files(QList<Return>& history)
{
    const QString folder = FolderResolver::outputFolder(m_ctx.settings.xmlPath);
    const QDir dir(folder);
    // A folder on a foreign drive is not listed, so no file is found and each history return is
    // then judged on the archive alone.
    const QStringList names = FolderResolver::isForeignDrivePath(m_ctx.settings.xmlPath)
                                  ? QStringList()
                                  : dir.entryList({QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden, QDir::Name);
    // An empty archive setting turns off the archive lookup below; the QDir built from it is then
    // never asked.
    QString archiveFolder = m_ctx.settings.xmlArhiv.trimmed();
    const QDir archive(archiveFolder);

    // The files of each return: by the name's id, and by the names its event links record.
    QHash<qint64, QStringList> filesById;
    QList<qint64> named;
    QStringList unnamed;
    for (const QString& n : names) {
        if (const auto id = idOfFileName(n)) {
            filesById[*id] << n;
            named << *id;
        } else {
            unnamed << n;
        }
    }
    // Which of the named ids are returns in history at all (of any period).
    QSet<qint64> inHistory;
    // Ids go to the database in lists of at most 500 bind variables per statement; 1200 ids make
    // three queries of 500, 500 and 200.
    constexpr int kChunk = 500;
    for (int i = 0; i < named.size(); i += kChunk) {
        db::Query q(m_ctx.session);
        q.setSql(QStringLiteral("select ID_REK2_ZBIR FROM REK2_ZBIR_HST WHERE ID_REK2_ZBIR IN (")
                 + db::bindIdList(q, QStringLiteral("H"), named.mid(i, kChunk)) + u')');
        q.execute();
        while (q.next())
            inHistory.insert(db::Dataset::integerOf(q.value(0)));
        q.close();
    }
    QHash<qint64, QStringList> recorded; // names on the event links of the period's history returns
    QList<qint64> ids;
    for (const Return& r : history)
        ids << r.id;
    // GROUP BY returns each pair of return and file name once per query, and blank names are
    // dropped after trimming.
    for (int i = 0; i < ids.size(); i += kChunk) {
        db::Query q(m_ctx.session);
        q.setSql(QStringLiteral("select H.ID_REK2_ZBIR, D.XML_FILE FROM REK2_ANAL_HST H, REK2_DOG D "
                                "WHERE D.ID_REK2_ANAL=H.ID_REK2_ANAL AND D.XML_FILE IS NOT NULL AND H.ID_REK2_ZBIR IN (")
                 + db::bindIdList(q, QStringLiteral("H"), ids.mid(i, kChunk)) + QStringLiteral(") GROUP BY H.ID_REK2_ZBIR, D.XML_FILE"));
        q.execute();
        while (q.next()) {
            const QString name = db::Dataset::stringOf(q.value(1)).trimmed();
            if (!name.isEmpty())
                recorded[db::Dataset::integerOf(q.value(0))] << name;
        }
        q.close();
    }

    // Files that are no return in history.
    for (const QString& n : std::as_const(unnamed)) {
        // Each such file is counted and reported once, with no return attached.
        ++fileCount;
        error(kFiles, QStringLiteral("Datoteka brez zbirnega"), nullptr, QStringLiteral("datoteka %1").arg(n),
              QStringLiteral("Ime datoteke ne pove zbirnega; datoteka ni zbirni v zgodovini."));
    }
    // A file whose name gives an id that is no history return of any period is reported. Ids that
    // are history returns of another period are neither reported nor counted here.
    for (auto it = filesById.cbegin(); it != filesById.cend(); ++it)
        if (!inHistory.contains(it.key()))
            for (const QString& n : it.value()) {
                ++fileCount;
                error(kFiles, QStringLiteral("Datoteka brez zbirnega"), nullptr, QStringLiteral("datoteka %1").arg(n),
                      QStringLiteral("Zbirnega %1 ni v zgodovini (ni oddan ali je bil vrnjen).").arg(it.key()));
            }

    // The period's history returns against their files.
    for (const Return& r : std::as_const(history)) {
        // own holds the files in the folder named for this return, and links the distinct names
        // its event links record; either may be empty.
        const QStringList own = filesById.value(r.id);
        QStringList links = recorded.value(r.id);
        links.removeDuplicates();
        if (own.size() > 1)
            error(kFiles, QStringLiteral("Dve datoteki"), &r, {}, QStringLiteral("Za zbirni sta v mapi za XML dve ali več datotek."),
                  own.join(QStringLiteral(", ")));
        if (links.size() > 1)
            error(kFiles, QStringLiteral("Dve datoteki"), &r, {}, QStringLiteral("Povezave zbirnega navajajo več datotek."),
                  links.join(QStringLiteral(", ")));
        // With no file in the folder, the return counts as archived when any linked name exists in
        // the archive folder, so a return without links is never archived. The finding is an error
        // without an EDP number and a warning with one.
        if (own.isEmpty()) {
            const bool archived = !archiveFolder.isEmpty()
                                  && std::any_of(links.cbegin(), links.cend(), [&](const QString& n) { return archive.exists(n); });
            if (!archived)
                add(r.edp.isEmpty() ? Severity::Error : Severity::Warning, kFiles, QStringLiteral("Manjka datoteka"), &r, {},
                    r.edp.isEmpty() ? QStringLiteral("Zbirni v zgodovini brez EDP številke nima datoteke ne v mapi za XML ne v arhivu.")
                                    : QStringLiteral("Oddani zbirni nima datoteke ne v mapi za XML ne v arhivu."),
                    links.join(QStringLiteral(", ")));
            continue;
        }
        for (const QString& n : own) {
            ++fileCount;
            const QString record = QStringLiteral("datoteka %1").arg(n);
            // Only checked when links exist: a return with no recorded names accepts any file
            // name.
            if (!links.isEmpty() && !links.contains(n))
                error(kFiles, QStringLiteral("Ime datoteke"), &r, record, QStringLiteral("Povezave zbirnega navajajo drugo datoteko."),
                      links.join(QStringLiteral(", ")));
            const FileContent c = readFile(dir.filePath(n));
            if (!c.wellFormed) {
                error(kFiles, QStringLiteral("Neberljiva datoteka"), &r, record, QStringLiteral("Datoteka ni pravilen XML."), c.problem);
                // A file that is not well-formed XML is not compared, since its summary and sums
                // may be incomplete.
                continue;
            }
            QStringList diffs;
            // Compares text exactly. A missing summary element shows as a dash and always differs.
            // The database value is formatted with the fmt helpers, so an amount written in
            // another format also counts as a difference.
            const auto compare = [&](const char* element, const QString& expected) {
                const QString found = c.summary.value(QString::fromLatin1(element), QStringLiteral("—"));
                if (found != expected)
                    diffs << QStringLiteral("%1: datoteka %2, baza %3").arg(QString::fromLatin1(element), found, expected);
            };
            compare("DocumentTypeID", r.type);
            compare("F12_PaymentDate", fmt::isoDate(r.payout));
            compare("F13_EmployeesResident", QString::number(r.rez));
            compare("F14_EmployeesNonResident", QString::number(r.nerez));
            compare("F16_NetPayment", fmt::xmlAmount(r.neto));
            compare("F101", fmt::xmlAmount(r.doh));
            compare("F103", fmt::xmlAmount(r.dohNerez));
            compare("F107", fmt::xmlAmount(r.davOsn));
            compare("F108", fmt::xmlAmount(r.davZnzOsn));
            compare("F201Z", fmt::xmlAmount(r.davOdt));
            compare("F202Z", fmt::xmlAmount(r.davTuj));
            compare("F204Z", fmt::xmlAmount(r.davZnz));
            compare("F205Z", fmt::xmlAmount(r.skupaj));
            if (c.items != r.sums.items)
                diffs << QStringLiteral("postavk: datoteka %1, baza %2").arg(c.items).arg(r.sums.items);
            // Turns cents back into an amount for display, so 1234 is shown as fmt::amount(12.34).
            const auto cents = [](qint64 v) { return fmt::amount(double(v) / 100.0); };
            const struct {
                const char* name;
                qint64 file, db;
            } items[] = {{"A052", c.brutoCents, r.sums.brutoCents},
                         {"A091O", c.obrCents, r.sums.obrCents},
                         {"A091P", c.plcCents, r.sums.plcCents},
                         {"A092O", c.tujCents, r.sums.tujCents}};
            // The sums are compared in cents, so a gap of one cent is a difference.
            for (const auto& e : items)
                if (e.file != e.db)
                    diffs << QStringLiteral("vsota %1: datoteka %2, baza %3").arg(QString::fromLatin1(e.name), cents(e.file), cents(e.db));
            // All differences of one file form a single finding, joined by semicolons.
            if (!diffs.isEmpty())
                error(kFiles, QStringLiteral("Vsebina datoteke"), &r, record,
                      QStringLiteral("Datoteka se ne ujema z zbirnim v zgodovini."), diffs.join(QStringLiteral("; ")));
        }
    }
}

} // namespace rek2::check::detail
