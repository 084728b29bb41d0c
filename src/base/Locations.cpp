/*
 * Builds the program's folders and settings files from the environment. REK2_HOME selects the
 * one-folder layout; otherwise Qt's standard locations and XDG_STATE_HOME give the installed
 * layout. REK2_SETTINGS then overrides the settings file in either layout.
 */
#include "base/Locations.h"

#include <QDir>
#include <QStandardPaths>

namespace rek2 {

namespace {
QString withSlash(QString folder)
{
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QString home()
{
    return QDir::homePath();
}

// $XDG_STATE_HOME, else ~/.local/state (the log is state: kept, but not worth a backup).
QString stateHome()
{
    const QString xdg = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative or empty XDG_STATE_HOME is ignored, as the XDG rules require.
    return QDir::isAbsolutePath(xdg) ? xdg : home() + QStringLiteral("/.local/state");
}
} // namespace

QString Locations::firmSettingsPath()
{
    return QStringLiteral("/etc/rek2/rek2.ini");
}

Locations Locations::oneFolder(const QString& folder)
{
    Locations l;
    // Every folder is the one folder, and firmSettingsFile stays empty, so only its own rek2.ini
    // is read.
    l.programFolder = withSlash(folder);
    l.settingsFile = l.programFolder + QStringLiteral("rek2.ini");
    l.logFolder = l.programFolder;
    l.xmlFolder = l.programFolder;
    l.archiveFolder = l.programFolder;
    return l;
}

Locations Locations::current()
{
    Locations l;
    const QString oneFolderHome = qEnvironmentVariable("REK2_HOME");
    if (!oneFolderHome.isEmpty()) {
        l = oneFolder(oneFolderHome);
    } else {
        QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        // An empty writable location falls back to ~/.config rather than to a path relative to the
        // working directory.
        if (config.isEmpty())
            config = home() + QStringLiteral("/.config");
        l.programFolder = withSlash(config + QStringLiteral("/rek2"));
        l.settingsFile = l.programFolder + QStringLiteral("rek2.ini");
        l.firmSettingsFile = firmSettingsPath();
        l.logFolder = withSlash(stateHome() + QStringLiteral("/rek2"));
        QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (documents.isEmpty())
            documents = home() + QStringLiteral("/Documents");
        l.xmlFolder = documents + QStringLiteral("/REK2/XML/");
        l.archiveFolder = documents + QStringLiteral("/REK2/Arhiv/");
        // Only the program and log folders are created here, together with any missing parents; a
        // failure is not reported, and the XML folders are left as they are.
        for (const QString& f : {l.programFolder, l.logFolder})
            QDir().mkpath(f);
    }
    const QString settings = qEnvironmentVariable("REK2_SETTINGS");
    if (!settings.isEmpty()) {
        l.settingsFile = settings;
        // A settings file named this way drops the firm-wide layer, so only that file is read.
        l.firmSettingsFile.clear();
    }
    return l;
}

} // namespace rek2
