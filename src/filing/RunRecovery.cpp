// The mending of what an interrupted XML run or take-back left in the output folder, the
// archive and the tables.
#include "filing/XmlGeneration.h"

#include "base/Error.h"
#include "base/FolderResolver.h"
#include "base/SafeFile.h"
#include "context/RekContext.h"
#include "db/FilingLock.h"
#include "db/Query.h"
#include "db/AuditTrail.h"
#include "db/Transaction.h"
#include "filing/FilingRows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

#include <cstdio>

#include <unistd.h>

namespace rek2 {

using namespace filing_detail;

namespace {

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
            db::AuditEntry entry;
            entry.action = QStringLiteral("XML_POPRAVA");
            entry.description = QStringLiteral("XML: povezave čakajočih zbirnih niso več vezane na datoteke");
            entry.records = n;
            entry.details = db::AuditTrail::detailsOf({{QStringLiteral("datoteke"), QJsonArray::fromStringList(recorded)}});
            db::AuditTrail::append(s, entry);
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

} // namespace rek2
