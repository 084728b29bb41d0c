/*
 * Brings the program up in an order that run keeps. readSettingsFile opens Log.txt and reads the
 * ini settings. logon connects the session, trying the alias registry when the name is not a
 * database. readDatabaseSettings then opens the settings datasets and reads the settings rows and
 * INISET flags. The database steps need the session logged on. The T2S check needs the ini step
 * done first.
 */
#include "context/Startup.h"

#include "db/AliasRegistry.h"
#include "db/PgUrl.h"
#include "base/DebugLog.h"
#include "base/Error.h"
#include "base/FolderResolver.h"
#include "base/IniFile.h"
#include "context/RekContext.h"
#include "base/Version.h"
#include "db/Query.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QDir>
#include <tuple>

namespace rek2 {

namespace {

const QString kSection = QStringLiteral("Splošno");

QString withSlash(QString folder)
{
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// The first row's Vrednost of an INISET key is exactly "D"; a missing row is false.
bool inisetFlag(db::Session& session, const QString& sql)
{
    db::Query q(session);
    q.setSql(sql);
    q.execute();
    return q.next() && q.value(QStringLiteral("VREDNOST")).toString() == QLatin1String("D");
}

} // namespace

QString Startup::defaultFolder(const QString& folder)
{
    // The result of mkpath is not checked: the folder is returned either way.
    QDir().mkpath(folder); // ~/Documents/REK2/XML: the parent is new on a new account
    return folder;
}

QString Startup::missingSettingsMessage() const
{
    QString where = QDir::toNativeSeparators(m_locations.settingsFile);
    // The firm fallback file is named too when there is one, since both were looked for.
    if (!m_locations.firmSettingsFile.isEmpty())
        where += QStringLiteral(", ") + QDir::toNativeSeparators(m_locations.firmSettingsFile);
    return QStringLiteral("Manjka .ini datoteka! (%1)").arg(where);
}

Startup::Startup(RekContext& ctx, QString programFolder)
    : Startup(ctx, Locations::oneFolder(programFolder))
{
}

Startup::Startup(RekContext& ctx, Locations locations)
    : m_ctx(ctx)
    , m_locations(std::move(locations))
    , m_folder(withSlash(m_locations.programFolder))
{
}

QString Startup::defaultProgramFolder()
{
    return Locations::current().programFolder;
}

QString Startup::settingsFilePath() const
{
    return m_locations.settingsFile;
}

QString Startup::aliasFilePath() const
{
    return m_folder + QStringLiteral("aliases.ini");
}

std::optional<Startup::Arguments> Startup::arguments(const QStringList& applicationArguments)
{
    // Fewer than four arguments (the program, database, user and password) gives no arguments.
    if (applicationArguments.size() < 4)
        return std::nullopt;
    return Arguments{applicationArguments.at(1), applicationArguments.at(2), applicationArguments.at(3)};
}

void Startup::readSettingsFile()
{
    Settings& s = m_ctx.settings;
    // The log is adopted first, and Debug is reset to 0 below, so nothing is logged until the ini
    // has been read.
    m_ctx.adoptLog(std::make_unique<DebugLog>(m_locations.logFolder + QStringLiteral("Log.txt")));

    // The file-driven settings are reset so that a repeated read keeps no stale values from
    // before.
    s.xmlPath.clear();
    s.xmlArhiv.clear();
    s.xmlPathIni.clear();
    s.xmlArhivIni.clear();
    s.iniOdgovornaOseba.clear();
    s.iniOdgovornaOsebaTel.clear();
    s.sfDogDvcOdt.clear();
    s.debug = 0;
    s.t2s = false;
    s.dailyDaysBack = Settings::kDefaultDailyDaysBack;

    IniFile ini(settingsFilePath());
    ini.setFallback(m_locations.firmSettingsFile);
    if (!ini.exists()) {
        m_ctx.messages.message(missingSettingsMessage());
        // Without settings, the XML files are written to and listed from the layout's
        // folders, as with empty "XMLPath" and "XMLArhiv".
        s.xmlPath = defaultFolder(m_locations.xmlFolder);
        s.xmlArhiv = defaultFolder(m_locations.archiveFolder);
    } else {
        // A problem with the settings section is reported, but the values are still read. The
        // message names the program's settings file when it exists as a file, and otherwise the
        // firm file.
        if (const QString problem = ini.problem(kSection); !problem.isEmpty())
            m_ctx.messages.message(QStringLiteral("Datoteke z nastavitvami %1 ni mogoče prebrati kot nastavitve programa: %2.")
                                       .arg(QDir::toNativeSeparators(QFileInfo(settingsFilePath()).isFile()
                                                                         ? settingsFilePath()
                                                                         : m_locations.firmSettingsFile),
                                            problem));
        const FolderResolver folders(m_folder);
        s.xmlPathIni = ini.value(kSection, QStringLiteral("XMLPath"));
        s.xmlArhivIni = ini.value(kSection, QStringLiteral("XMLArhiv"));
        // A blank setting falls back to the layout's folder. Any other setting is resolved against
        // the program folder and created.
        s.xmlPath = s.xmlPathIni.trimmed().isEmpty() ? defaultFolder(m_locations.xmlFolder) : folders.resolveAndCreate(s.xmlPathIni);
        s.xmlArhiv = s.xmlArhivIni.trimmed().isEmpty() ? defaultFolder(m_locations.archiveFolder) : folders.resolveAndCreate(s.xmlArhivIni);
        s.debug = ini.intValue(kSection, QStringLiteral("Debug"), 0);
        s.iniOdgovornaOseba = ini.value(kSection, QStringLiteral("OdgovornaOseba")).trimmed();
        s.iniOdgovornaOsebaTel = ini.value(kSection, QStringLiteral("OdgovornaOsebaTel")).trimmed();
        s.sfDogDvcOdt = ini.value(kSection, QStringLiteral("SfDogDvcOdt")).trimmed();
        s.t2s = ini.intValue(kSection, QStringLiteral("T2S"), 0) == 1;
        // At least yesterday; anything but a whole number of 1 or more is the default.
        if (const int back = ini.intValue(kSection, QStringLiteral("DnevniZagonDni"), 0); back >= 1)
            s.dailyDaysBack = back;
        QStringList foreign;
        // Paths with a drive letter this machine lacks are gathered into one message below.
        for (const auto& [key, value] : {std::pair{QStringLiteral("XMLPath"), s.xmlPathIni},
                                         std::pair{QStringLiteral("XMLArhiv"), s.xmlArhivIni}})
            if (FolderResolver::isForeignDrivePath(value))
                foreign << QStringLiteral("\"%1\" = \"%2\"").arg(key, value.trimmed());
        // Only paths without a foreign drive are checked for an existing folder, so each bad
        // setting is reported once.
        for (const auto& [key, value, folder] : {std::tuple{QStringLiteral("XMLPath"), s.xmlPathIni, s.xmlPath},
                                                 std::tuple{QStringLiteral("XMLArhiv"), s.xmlArhivIni, s.xmlArhiv}})
            if (!FolderResolver::isForeignDrivePath(value) && !QFileInfo(folder).isDir())
                m_ctx.messages.message(QStringLiteral("Mape %1 (nastavitev \"%2\") ni mogoče ustvariti. "
                                                      "Ustvarite jo ali popravite nastavitev.")
                                           .arg(QDir::toNativeSeparators(folder), key));
        if (!foreign.isEmpty())
            m_ctx.messages.message(
                QStringLiteral("Nastavitve v datoteki %1 vsebujejo pot s črko pogona sistema Windows, ki je ta računalnik nima: %2. "
                               "Mapa ni ustvarjena in datotek XML ni mogoče pisati ali brati, dokler nastavitve ne popravite "
                               "(na primer na ./XML, ki pomeni mapo XML v mapi programa).")
                    .arg(QDir::toNativeSeparators(settingsFilePath()), foreign.join(QStringLiteral(", "))));
    }
    m_ctx.debugMessage(QStringLiteral("Start programa v") + Version::fileVersion());
}

bool Startup::logon(const QString& database, const QString& user, const QString& password)
{
    db::Session& session = m_ctx.session;
    session.setLogonData(database, user, password);
    QString firstError;
    try {
        // Logging off first makes an open session reconnect with the new data.
        session.logoff();
        session.logon();
        return true;
    } catch (const Error& e) {
        // Not shown: the name may be an alias.
        firstError = e.message();
    }

    // The alias registry is read only after the direct logon has failed.
    const AliasRegistry aliases(aliasFilePath());
    const std::optional<QString> driver = aliases.driverName(database);
    if (!driver) {
        // A server URL or an existing database file is a database, not an alias: a wrong
        // password or an unreachable server is told in the server's own words.
        if (db::Session::isPostgresName(database) || QFileInfo(database).isFile())
            throw Error(firstError);
        // A path, not an alias name: the file is missing.
        if (database.contains(u'/') || database.contains(u'\\') || database.contains(u'.'))
            throw Error(QStringLiteral("Datoteka baze SQLite ne obstaja: %1")
                            .arg(db::PgUrl::redacted(QDir::toNativeSeparators(QFileInfo(database).absoluteFilePath()))));
        // A plain name that is not in the registry is reported to the user, and the logon fails
        // without an exception.
        m_ctx.messages.napaka(QStringLiteral("BDE Alias ne obstaja!!"), QStringLiteral("V redu"));
        return false;
    }
    const std::optional<QString> target = AliasRegistry::databaseName(*driver, aliases.parameters(database));
    // No target gives false without a message here.
    if (!target)
        return false;
    if (target->isEmpty())
        throw Error(firstError); // the alias names no database: the logon failure stands
    // A failure of this second logon reaches the caller as the session's own error.
    session.setDatabaseName(*target);
    session.logoff();
    session.logon();
    return true;
}

void Startup::openSettingsRows(RekContext& ctx)
{
    // Only inactive datasets are opened, so a repeated call does not reopen them.
    if (!ctx.odsOsnPod.active())
        ctx.odsOsnPod.open();
    if (!ctx.odsOSB2.active())
        ctx.odsOSB2.open();
}

void Startup::readSettingsRows(RekContext& ctx)
{
    Settings& s = ctx.settings;
    db::Dataset& sif = ctx.odsOsnPod;
    // A missing SSF row gives nullopt, and the callers supply their defaults. TIPBAZE is read from
    // KRT and the others from NZV.
    const auto row = [&sif](const char* ssf, const char* column) -> std::optional<QString> {
        if (!sif.locate(QStringLiteral("SSF"), QString::fromLatin1(ssf), true))
            return std::nullopt;
        return sif.asString(QString::fromLatin1(column));
    };

    s.tipBaze = row("TIPBAZE", "KRT").value_or(QString());
    s.nazivIzp = row("NAZIV_IZP", "NZV").value_or(QString());
    s.naslovIzp = row("NASLOV_IZP", "NZV").value_or(QString());
    s.dvsIzp = row("DVS_IZP", "NZV").value_or(QString());
    s.odgovOsb = row("ODGOV_OSB", "NZV").value_or(QString());
    s.odgovOsbTel = row("ODGOV_OSBT", "NZV").value_or(QString());
    s.vplPodrcn = row("VPL_PODRCN", "NZV").value_or(QString());
    // newType parses this text when it decides a record's type.
    s.danZacetka = row("DANZACETKA", "NZV").value_or(QStringLiteral("01.07.2008"));

    // A missing or empty TIPBAZE row becomes ORACLE.
    if (s.tipBaze.isEmpty())
        s.tipBaze = QStringLiteral("ORACLE");
    db::Dataset& osb2 = ctx.odsOSB2;
    // The first person-2 row fills only the payer fields that the settings rows left empty. With
    // no row, they stay empty.
    osb2.first();
    const bool hasPayer = !osb2.isEmpty();
    if (s.nazivIzp.isEmpty() && hasPayer)
        s.nazivIzp = osb2.asString(QStringLiteral("NZV"));
    if (s.naslovIzp.isEmpty() && hasPayer)
        s.naslovIzp = osb2.asString(QStringLiteral("NSL"));
    if (s.dvsIzp.isEmpty() && hasPayer)
        s.dvsIzp = osb2.asString(QStringLiteral("DVS"));
}

void Startup::readDatabaseSettings()
{
    openSettingsRows(m_ctx);
    readSettingsRows(m_ctx);

    Settings& s = m_ctx.settings;
    s.hasBrutoDiv = inisetFlag(m_ctx.session, QStringLiteral("select * from INISET where kljuc='HasBrutoDividende' "));
    s.rek5700NeRez = inisetFlag(m_ctx.session, QStringLiteral("select * from INISET where kljuc='REK_5700_neRez' "));

    // T2S comes from the ini and the flag from INISET, so this needs both steps. Support for gross
    // dividends is switched off, with one message.
    if (s.t2s && s.hasBrutoDiv) {
        s.hasBrutoDiv = false;
        m_ctx.messages.message(
            QStringLiteral("Podpora za bruto dividende ni kompatibilna s T2S, prosimo kontaktirajte ZVQ."));
    }
}

bool Startup::run(const QString& database, const QString& user, const QString& password)
{
    readSettingsFile();
    if (!logon(database, user, password))
        return false;
    readDatabaseSettings();
    return true;
}

} // namespace rek2
