/*
 * Loads and saves the parameters panel and the XLS import column mapping. save() compares the
 * panel with the current settings and writes what differs to the rek2.ini file and to the settings
 * rows, all while a filing lock is held. Every difference is collected as an old/new pair keyed by
 * its name, and the pairs become one audit-trail entry. That entry is committed in the same
 * transaction as the row edits. Settings-file values, however, are written as they are compared.
 * loadMapping and saveMapping read and write the first row of REK2_IMPORT_PARAMS, whose columns
 * are listed by ImportMapping::fields().
 */
#include "collect/ParametersService.h"
#include "db/FilingLock.h"
#include "collect/CollectionStatements.h"

#include "base/Error.h"
#include "base/FolderResolver.h"
#include "base/IniFile.h"
#include "context/RekContext.h"
#include "context/Startup.h"
#include "db/AuditTrail.h"
#include "db/Dataset.h"
#include "db/Transaction.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

namespace rek2 {

namespace {

// The section of rek2.ini that every key in this file is read from and written to.
const QString kSection = QStringLiteral("Splošno");
const QString kMappingSql = QStringLiteral("select R.* , R.ROWID FROM REK2_IMPORT_PARAMS R");

// The settings file is rek2.ini in the program folder that the caller passes in.
QString settingsFile(const QString& programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("rek2.ini"));
}

// A folder edit: stored as typed in the settings file, resolved into the folder used.
// An old and a new value in the audit trail's details.
QJsonObject change(const QString& old, const QString& now)
{
    return {{QStringLiteral("staro"), old}, {QStringLiteral("novo"), now}};
}

// Unchanged typed text returns at once: no audit pair, no notice and no write. Otherwise the typed
// text goes into the ini field and the file, and the resolved path goes into the folder in use.
void saveFolder(QStringList& notices, IniFile& ini, const QString& programFolder, const QString& typed, QString& iniField,
                QString& resolvedField, const QString& key, QJsonObject& changes)
{
    if (typed == iniField)
        return;
    changes.insert(QStringLiteral("rek2.ini ") + key, change(iniField, typed));
    iniField = typed;
    const FolderResolver folders(programFolder);
    const QString resolved = folders.resolve(typed);
    // A path on a foreign drive skips ensureExists, because of the short-circuit. In either
    // failing case the notice is only a warning: the path is still resolved and saved below.
    if (FolderResolver::isForeignDrivePath(typed) || !FolderResolver::ensureExists(resolved))
        notices << QStringLiteral("Pot ni ok, preverite!");
    resolvedField = resolved;
    ini.setValue(kSection, key, typed);
}

// Payer rows: a text equal to host person 2's value empties the row (the host default
// applies again); another text is stored, in a new row when there is none.
void savePayerRow(db::Dataset& sif, const QString& ssf, const QString& typed, const QString& hostValue, QJsonObject& changes)
{
    // There are three cases. Example: the host name is "X" and the row holds "Y". Typing "X"
    // empties the row (pair Y→""). Typing "Z" stores "Z". When no row exists, typing "Z" appends
    // one with AKT 'D'. When the typed text equals the host value and the row is missing or
    // already empty, nothing is written.
    const bool found = sif.locate(QStringLiteral("SSF"), ssf, true);
    const QString stored = found ? sif.asString(QStringLiteral("NZV")) : QString();
    if (typed != hostValue) {
        if (found) {
            if (stored != typed) {
                changes.insert(ssf, change(stored, typed));
                sif.edit();
                sif.setValue(QStringLiteral("NZV"), typed);
                sif.post();
            }
        } else {
            changes.insert(ssf, change(QString(), typed));
            sif.append();
            sif.setValue(QStringLiteral("SSF"), ssf);
            sif.setValue(QStringLiteral("NZV"), typed);
            sif.setValue(QStringLiteral("AKT"), QStringLiteral("D"));
            sif.post();
        }
    } else if (found && !stored.isEmpty()) {
        changes.insert(ssf, change(stored, QString()));
        sif.edit();
        sif.setValue(QStringLiteral("NZV"), QVariant());
        sif.post();
    }
}

// Rows that are only changed, never inserted.
void saveExistingRow(db::Dataset& sif, const QString& ssf, const QString& typed, QJsonObject& changes)
{
    // A missing row is left missing, and the typed value is then dropped without a notice or an
    // audit pair.
    if (sif.locate(QStringLiteral("SSF"), ssf, true) && sif.asString(QStringLiteral("NZV")) != typed) {
        changes.insert(ssf, change(sif.asString(QStringLiteral("NZV")), typed));
        sif.edit();
        sif.setValue(QStringLiteral("NZV"), typed);
        sif.post();
    }
}

} // namespace

// Built once on first use. The list drives label(), loadMapping() and saveMapping(), so a column
// added here is read, written and audited in all three.
const QVector<ImportMapping::Field>& ImportMapping::fields()
{
    static const QVector<Field> f = {
        {"KOLONA_010", "Vrsta dohodka"},
        {"KOLONA_012", "Datum izplačila"},
        {"KOLONA_012A", "Datum plačila davkov"},
        {"KOLONA_A001", "Davčna številka"},
        {"KOLONA_A002", "Ident. številka"},
        {"KOLONA_A003", "Priimek in ime"},
        {"KOLONA_A003I", "Ime"},
        {"KOLONA_A003P", "Priimek"},
        {"KOLONA_A004", "Rezidentstvo"},
        {"KOLONA_A004A", "Država"},
        {"KOLONA_A005", "Uveljavljanje ugodnosti"},
        {"KOLONA_A051", "Oznaka vrste dohodka"},
        {"KOLONA_A052", "Bruto znesek"},
        {"KOLONA_A091O", "Obračunani davčni odtegljaj"},
        {"KOLONA_A091P", "Plačani davčni odtegljaj"},
        {"KOLONA_A092O", "Odbitek tujega davka"},
        {"SFKPN", "Kupon"},
        {"SFVP", "VP"},
    };
    return f;
}

QString ImportMapping::label(const QString& column)
{
    // START_PODATKOV is not in fields(): the mapping holds it as the number startPodatkov, not as
    // text. An unknown column gets an empty label.
    if (column == QLatin1String("START_PODATKOV"))
        return QStringLiteral("Start podatkov");
    for (const Field& f : fields())
        if (column == QLatin1String(f.column))
            return QString::fromUtf8(f.label);
    return {};
}

// Starts from the panel as shown. Fields this method does not set keep their shown values, for
// example the folders when the settings file names none.
ParametersService::Panel ParametersService::fill(const RekContext& ctx, const Panel& shown)
{
    const Settings& s = ctx.settings;
    Panel p = shown;
    p.izp = s.nazivIzp;
    p.izpNaslov = s.naslovIzp;
    p.izpDvs = s.dvsIzp;
    p.vplPodrcn = s.vplPodrcn;
    // A responsible person or phone set in rek2.ini wins over the database row. The flags tell
    // save() to write that value back to the file.
    p.odgOsebaIni = !s.iniOdgovornaOseba.isEmpty();
    p.odgOsb = p.odgOsebaIni ? s.iniOdgovornaOseba : s.odgovOsb;
    p.odgOsebaTelIni = !s.iniOdgovornaOsebaTel.isEmpty();
    p.telOdgOsb = p.odgOsebaTelIni ? s.iniOdgovornaOsebaTel : s.odgovOsbTel;
    if (!s.xmlPathIni.isEmpty())
        p.xmlPot = s.xmlPathIni;
    if (!s.xmlArhivIni.isEmpty())
        p.xmlArhivPot = s.xmlArhivIni;
    // The codes are filled only in gross-dividend mode and only when they are set. codesShown lets
    // the panel show them in that mode.
    if (s.hasBrutoDiv && !s.sfDogDvcOdt.isEmpty())
        p.sfDogDvcOdt = s.sfDogDvcOdt;
    p.codesShown = s.hasBrutoDiv;
    return p;
}

ParametersService::Panel ParametersService::fill(const RekContext& ctx)
{
    return fill(ctx, Panel{});
}

QStringList ParametersService::save(RekContext& ctx, const Panel& e, const QString& programFolder)
{
    QStringList notices;
    // The lock is a local object, so it lives until save returns or throws, and it covers the
    // file, the rows and the audit entry.
    const db::FilingLock lock(ctx.session, QStringLiteral("Parametri"));
    Settings& s = ctx.settings;
    // Codes that cannot be read are refused before anything is saved.
    if (s.hasBrutoDiv && e.sfDogDvcOdt != s.sfDogDvcOdt && !e.sfDogDvcOdt.isEmpty())
        CollectionStatements::requireReadableCodeList(e.sfDogDvcOdt);
    Startup::openSettingsRows(ctx);
    IniFile ini(settingsFile(programFolder));

    // What changed, for the one entry of the audit trail the save writes.
    QJsonObject changes;
    // The settings file decides the person or the phone: both are written there.
    if (e.odgOsebaIni || e.odgOsebaTelIni) {
        // Person and phone are compared with the ini values and written to the file together
        // whenever either ini flag is set.
        if (e.odgOsb != s.iniOdgovornaOseba) {
            changes.insert(QStringLiteral("rek2.ini OdgovornaOseba"), change(s.iniOdgovornaOseba, e.odgOsb));
            s.iniOdgovornaOseba = e.odgOsb;
            ini.setValue(kSection, QStringLiteral("OdgovornaOseba"), e.odgOsb);
        }
        if (e.telOdgOsb != s.iniOdgovornaOsebaTel) {
            changes.insert(QStringLiteral("rek2.ini OdgovornaOsebaTel"), change(s.iniOdgovornaOsebaTel, e.telOdgOsb));
            s.iniOdgovornaOsebaTel = e.telOdgOsb;
            ini.setValue(kSection, QStringLiteral("OdgovornaOsebaTel"), e.telOdgOsb);
        }
    }
    saveFolder(notices, ini, programFolder, e.xmlPot, s.xmlPathIni, s.xmlPath, QStringLiteral("XMLPath"), changes);
    saveFolder(notices, ini, programFolder, e.xmlArhivPot, s.xmlArhivIni, s.xmlArhiv, QStringLiteral("XMLArhiv"), changes);
    // This is the same condition as the check above, so an empty code list is never saved and the
    // old codes stay. Only the audit pair is added now: the settings and the file take the codes
    // after the database work.
    const bool codesChanged = s.hasBrutoDiv && e.sfDogDvcOdt != s.sfDogDvcOdt && !e.sfDogDvcOdt.isEmpty();
    if (codesChanged)
        changes.insert(QStringLiteral("rek2.ini SfDogDvcOdt"), change(s.sfDogDvcOdt, e.sfDogDvcOdt));
    // The rows and the entry naming every change (the settings file's too) are one unit.
    const auto record = [&] {
        // When nothing changed, no audit entry is written. The record count is the number of keys:
        // one per ini key or per row SSF.
        if (changes.isEmpty())
            return;
        db::AuditEntry entry;
        entry.action = QStringLiteral("PARAMETRI");
        entry.description = QStringLiteral("Shranjevanje parametrov");
        entry.records = changes.size();
        entry.details = db::AuditTrail::detailsOf(changes);
        db::AuditTrail::append(ctx.session, entry);
    };

    // The person and phone are left out of the comparison when rek2.ini decides them, because they
    // were handled above.
    const bool unchanged = e.izp == s.nazivIzp && e.izpNaslov == s.naslovIzp && e.izpDvs == s.dvsIzp
        && (e.odgOsb == s.odgovOsb || e.odgOsebaIni) && (e.telOdgOsb == s.odgovOsbTel || e.odgOsebaTelIni)
        && e.vplPodrcn == s.vplPodrcn;
    if (!unchanged) {
        db::Dataset& sif = ctx.odsOsnPod;
        db::Dataset& osb2 = ctx.odsOSB2;
        osb2.first();
        // Without a host row, every host value is empty. Any non-empty typed payer text is then
        // stored, and empty text clears the row.
        const bool hasHost = !osb2.isEmpty();
        const auto host = [&](const char* f) { return hasHost ? osb2.asString(QString::fromLatin1(f)) : QString(); };
        try {
            db::Transaction unit(ctx.session);
            savePayerRow(sif, QStringLiteral("NAZIV_IZP"), e.izp, host("NZV"), changes);
            savePayerRow(sif, QStringLiteral("NASLOV_IZP"), e.izpNaslov, host("NSL"), changes);
            savePayerRow(sif, QStringLiteral("DVS_IZP"), e.izpDvs, host("DVS"), changes);
            saveExistingRow(sif, QStringLiteral("ODGOV_OSB"), e.odgOsb, changes);
            saveExistingRow(sif, QStringLiteral("ODGOV_OSBT"), e.telOdgOsb, changes);
            saveExistingRow(sif, QStringLiteral("VPL_PODRCN"), e.vplPodrcn, changes);
            record();
            unit.commit();
        } catch (...) {
            // The rows in memory no longer match the table: read them again next time.
            sif.cancel();
            sif.close();
            // The error reaches the caller. rek2.ini values written above stay written, and the
            // codes are not applied.
            throw;
        }
    } else {
        // Even when no row changed, folder or ini-person changes still get their audit entry, in a
        // transaction of its own.
        db::inTransaction(ctx.session, record);
    }
    Startup::readSettingsRows(ctx);

    // Reached only after the rows and the entry were committed, so a failed save leaves the codes
    // as they were.
    if (codesChanged) {
        s.sfDogDvcOdt = e.sfDogDvcOdt;
        ini.setValue(kSection, QStringLiteral("SfDogDvcOdt"), e.sfDogDvcOdt);
    }
    return notices;
}

ImportMapping ParametersService::loadMapping(RekContext& ctx)
{
    db::Dataset ds(ctx.session, QStringLiteral("odsXLSImport_Params"));
    ds.setSql(QStringLiteral("SELECT * FROM REK2_IMPORT_PARAMS"));
    ds.open();
    ImportMapping m;
    ds.first();
    // An empty table gives a mapping with exists false and default values.
    if (ds.isEmpty())
        return m;
    m.exists = true;
    // A null start row reads as 0, the same value saveMapping turns back into null.
    m.startPodatkov = ds.isNull(QStringLiteral("START_PODATKOV")) ? 0 : int(ds.asInteger(QStringLiteral("START_PODATKOV")));
    for (const ImportMapping::Field& f : ImportMapping::fields())
        m.setValue(f.column, ds.asString(QString::fromLatin1(f.column)).trimmed());
    return m;
}

void ParametersService::saveMapping(RekContext& ctx, const ImportMapping& m)
{
    const db::FilingLock lock(ctx.session, QStringLiteral("Parametri uvoza"));
    db::Dataset ds(ctx.session, QStringLiteral("odsParametri"));
    ds.setSql(kMappingSql);
    ds.setUpdateTable(QStringLiteral("REK2_IMPORT_PARAMS"));
    ds.open();
    ds.first();
    // The first save appends the row; later saves edit the first row.
    const bool inserting = ds.isEmpty();
    if (inserting)
        ds.append();
    else
        ds.edit();
    try {
        QJsonObject changes;
        // When inserting, the old text is empty, so every non-empty value counts as a change.
        // Otherwise only values whose text differs from the trimmed stored text are audited.
        const auto set = [&](const QString& column, const QVariant& value) {
            const QString old = inserting ? QString() : db::AuditTrail::valueText(ds.value(column)).trimmed();
            const QString now = db::AuditTrail::valueText(value);
            if (old != now)
                changes.insert(column, change(old, now));
            ds.setValue(column, value);
        };
        set(QStringLiteral("START_PODATKOV"), m.startPodatkov > 0 ? QVariant(double(m.startPodatkov)) : QVariant());
        for (const ImportMapping::Field& f : ImportMapping::fields()) {
            const QString v = m.value(f.column);
            set(QString::fromLatin1(f.column), v.isEmpty() ? QVariant() : QVariant(v));
        }
        // The transaction starts after the values are set, so the post and the audit entry are
        // committed or lost together.
        db::Transaction unit(ctx.session);
        ds.post();
        if (!changes.isEmpty()) {
            db::AuditEntry entry;
            entry.action = QStringLiteral("PARAMETRI");
            entry.description = QStringLiteral("Shranjevanje stolpcev uvoza iz XLS");
            entry.records = changes.size();
            entry.details = db::AuditTrail::detailsOf(changes);
            db::AuditTrail::append(ctx.session, entry);
        }
        unit.commit();
    } catch (...) {
        // Drops the pending append or edit before the error reaches the caller.
        ds.cancel();
        throw;
    }
}

} // namespace rek2
