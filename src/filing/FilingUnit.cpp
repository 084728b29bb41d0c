/*
 * Files a group of prepared returns as one database unit, then gives their XML files their final
 * names. file() first confirms that each temporary file is still the one written here. In one
 * transaction it then records file names and worked-out correction types, copies summaries and
 * analytics into history, deletes them, and appends one audit entry. The temporary files are
 * renamed only after the commit; any failure before that removes them through discard(). Rename
 * problems after the commit are raised as a single Error, but the returns stay filed.
 */
#include "filing/FilingUnit.h"

#include "base/Error.h"
#include "base/FaultPoint.h"
#include "context/RekContext.h"
#include "db/AuditTrail.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "filing/XmlGeneration.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <utility>

#include <unistd.h>

namespace rek2::filing_detail {

namespace {

QString sqlText(const QString& value) { return db::quoted(value); }

void logStatement(RekContext& ctx, const QString& sql)
{
    ctx.debugMessage(QStringLiteral("SQL:"));
    ctx.debugMessage(sql);
}

void recordFile(RekContext& ctx, const PendingReturn& p)
{
    // CORRECTIONTYPE is overwritten only when a kind was worked out; an empty kind keeps the
    // stored value.
    if (!p.workedOutKind.isEmpty()) {
        db::Query q(ctx.session);
        q.setSql(QStringLiteral("UPDATE REK2_Zbir set CORRECTIONTYPE=:Status\nWHERE ID_REK2_ZBIR=:ID_REK2_ZBIR"));
        q.setVariable(QStringLiteral("Status"), p.workedOutKind);
        q.setVariable(QStringLiteral("ID_REK2_ZBIR"), p.id);
        q.execute();
        logStatement(ctx, q.textWithValues());
    }
    // Sets XML_FILE on every REK2_DOG row whose analytic record belongs to this summary. The file
    // name is quoted because it becomes part of the statement text; the id is a number.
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
    // Both copies run before the deletes, so rows reach history before they are removed, and
    // analytic rows go before their summaries. All four run inside the caller's transaction.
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
        // moved keeps the first non-zero count, normally the number of analytics copied. If that
        // copy inserted nothing, the summary copy's count takes its place.
        if (moved == 0)
            moved = rows;
    }
    return moved;
}

} // namespace

void FilingUnit::recordInTrail(int moved)
{
    // One entry a unit: the returns it filed with their files, and those the check found
    // errors in that were written on the clerk's consent.
    QJsonArray returns, files, confirmed;
    for (const PendingReturn& p : std::as_const(m_pending)) {
        returns << p.id;
        files << p.fileName;
        if (p.confirmedErrors > 0)
            confirmed << QJsonObject{{QStringLiteral("zbirni"), p.id}, {QStringLiteral("napak"), p.confirmedErrors}};
    }
    db::AuditEntry entry;
    entry.action = QStringLiteral("XML");
    entry.description = confirmed.isEmpty() ? QStringLiteral("Oddaja zbirnih v datoteke XML")
                                            : QStringLiteral("Oddaja zbirnih v datoteke XML (z napakami kontrole, potrjeno)");
    // Only a single return fills the summary and history ids; with several, the ids appear only in
    // the details.
    if (m_pending.size() == 1)
        entry.summaryId = entry.historyId = m_pending.first().id;
    entry.records = moved;
    entry.returns = m_pending.size();
    entry.details = db::AuditTrail::detailsOf({{QStringLiteral("zbirni"), returns},
                                               {QStringLiteral("datoteke"), files},
                                               {QStringLiteral("potrjene_napake"), confirmed}});
    db::AuditTrail::append(m_ctx.session, entry);
}

void FilingUnit::file()
{
    if (m_pending.isEmpty())
        return;
    QStringList ids;
    try {
        // A file put in place of one written here is not filed: the returns stay waiting.
        for (const PendingReturn& p : std::as_const(m_pending))
            if (FileIdentity::of(p.tmlPath) != p.written)
                throw Error(replacedMessage(p.tmlPath) + QStringLiteral(" Zbirni %1 ni oddan.").arg(p.id));
        // Everything from here to commit() is one unit; a throw leaves it uncommitted and reaches
        // the catch.
        db::Transaction unit(m_ctx.session);
        for (const PendingReturn& p : std::as_const(m_pending)) {
            recordFile(m_ctx, p);
            ids << QString::number(p.id);
        }
        const int moved = moveToHistory(m_ctx, ids.join(QStringLiteral(", ")));
        recordInTrail(moved);
        faultPoint("xml-unit-recorded");
        unit.commit();
        // m_moved grows only after a successful commit.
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
        // Taken from each return in turn; the sync below uses the folder of the last one.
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
    // A single sync after all renames makes them durable together.
    syncFolder(folder);
    QStringList problems;
    if (!replaced.isEmpty())
        problems << replacedMessage(replaced.join(QStringLiteral(", ")))
                        + QStringLiteral(" Zbirni je oddan brez datoteke; pripravite jo znova iz zgodovine.");
    if (!unrenamed.isEmpty())
        problems << QStringLiteral("Oddani zbirni so v zgodovini, a datotek ni bilo mogoče preimenovati v končno ime: %1. "
                                   "Naslednji zagon XML jih preimenuje.")
                        .arg(unrenamed.join(QStringLiteral(", ")));
    // Thrown after the commit: the returns are filed and already listed in m_result, so the error
    // only reports the files.
    if (!problems.isEmpty())
        throw Error(problems.join(u'\n'));
}

void FilingUnit::discard() noexcept
{
    // The unlink result is ignored, so a temporary file that is already gone does no harm; being
    // noexcept lets discard() run inside the catch.
    for (const PendingReturn& p : std::as_const(m_pending))
        ::unlink(QFile::encodeName(p.tmlPath).constData());
    m_pending.clear();
}

QString FilingUnit::replacedMessage(const QString& files)
{
    return QStringLiteral("Datoteko %1 je med zapisovanjem nekdo zamenjal (na primer s simbolno povezavo); "
                          "kot datoteka zbirnega ni uporabljena.")
        .arg(files);
}

qint64 FilingUnit::unitMs()
{
    // Read once per process. "-5" gives 0, and an unset or unparseable value such as "abc" gives
    // 1000.
    static const qint64 ms = [] {
        bool ok = false;
        const int v = qEnvironmentVariableIntValue("REK2_XML_UNIT_MS", &ok);
        return ok ? qint64(qMax(0, v)) : qint64(1000);
    }();
    return ms;
}

} // namespace rek2::filing_detail
