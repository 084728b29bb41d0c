/*
 * Grid settings live in one process-wide object, built on the first call to instance(), whose
 * constructor calls reload() to read fonts, line height and row selection from the user's file and
 * NEWLOOK.INI. Fonts are resolved to an installed family each time font() or titleFont() is asked
 * for. Column layouts are read from the user's file on demand; a layout that could not be written
 * stays in m_sessionLayouts, which layout() consults first and reload() empties.
 */
#include "toolkit/grid/GridSettings.h"

#include "base/Error.h"
#include "base/FolderResolver.h"
#include "base/IniFile.h"
#include "base/Locations.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QStandardPaths>

namespace rek2::toolkit {

namespace {
const QString kTev = QStringLiteral("TEV");
const QString kDefaultFont = QStringLiteral("Arial CE");

// Each grid's layout has its own section, e.g. the key "Orders" gives "Grid Orders".
QString layoutSection(const QString& gridKey)
{
    return QStringLiteral("Grid ") + gridKey;
}
} // namespace

GridSettings& GridSettings::instance()
{
    static GridSettings settings;
    return settings;
}

GridSettings::GridSettings()
{
    reload();
}

QString GridSettings::defaultUserFile()
{
    // REK2_HOME keeps every file of the program in one folder (a portable installation, a
    // test): the grids' columns too, not in the user's own configuration.
    if (!qEnvironmentVariableIsEmpty("REK2_HOME"))
        return Locations::current().programFolder + QStringLiteral("user.ini");
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // Without a configuration folder or an application name the path falls back to a fixed folder
    // under the home directory.
    if (folder.isEmpty() || QCoreApplication::applicationName().isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.config/rek2");
    return QDir(folder).filePath(QStringLiteral("user.ini"));
}

QString GridSettings::defaultNewLookFile()
{
    return FolderResolver::programFolder() + QStringLiteral("NEWLOOK.INI");
}

void GridSettings::reload(const QString& userFile, const QString& newLookFile)
{
    m_userFile = userFile.isEmpty() ? defaultUserFile() : userFile;
    m_newLookFile = newLookFile.isEmpty() ? defaultNewLookFile() : newLookFile;
    // Session copies belong to the previous user file, so they are dropped with it.
    m_sessionLayouts.clear();

    const IniFile user(m_userFile);
    m_fontName = user.value(kTev, QStringLiteral("FontName"), kDefaultFont);
    m_fontSize = user.intValue(kTev, QStringLiteral("FontSize"), 8);
    m_lineHeight = user.intValue(kTev, QStringLiteral("LineHeight"), 18);
    m_titleFontName = user.value(kTev, QStringLiteral("TitleFontName"), kDefaultFont);
    m_titleFontSize = user.intValue(kTev, QStringLiteral("TitleFontSize"), 8);
    // A zero or negative size written in the file is replaced by 8.
    if (m_fontSize <= 0)
        m_fontSize = 8;
    if (m_titleFontSize <= 0)
        m_titleFontSize = 8;

    // Only the upper-case "F" switches row selection off.
    const IniFile newLook(m_newLookFile);
    // A missing file, a missing key or any value but "F" leaves row selection on.
    m_rowSelect = !(newLook.exists() && newLook.value(kTev, QStringLiteral("GridRowSelect"), QStringLiteral("T")) == u"F");
}

QString GridSettings::availableFamily(const QString& family)
{
    const QStringList families = QFontDatabase::families();
    auto has = [&](const QString& f) { return families.contains(f, Qt::CaseInsensitive); };
    if (!family.isEmpty() && has(family))
        return family;
    QString base = family;
    // chop(3) removes exactly " CE", so "Arial CE" is looked up as "Arial".
    if (base.endsWith(QStringLiteral(" CE"), Qt::CaseInsensitive))
        base.chop(3);
    if (!base.isEmpty() && has(base))
        return base;
    // Without Arial, Liberation Sans is tried; failing that, the application font's family is
    // used.
    if (base.compare(QStringLiteral("Arial"), Qt::CaseInsensitive) == 0 && has(QStringLiteral("Liberation Sans")))
        return QStringLiteral("Liberation Sans");
    return QApplication::font().family();
}

QFont GridSettings::font() const
{
    QFont f = QApplication::font();
    f.setFamily(availableFamily(m_fontName));
    f.setPointSize(m_fontSize);
    f.setBold(true);
    return f;
}

QFont GridSettings::titleFont() const
{
    QFont f = QApplication::font();
    f.setFamily(availableFamily(m_titleFontName));
    f.setPointSize(m_titleFontSize);
    f.setBold(false);
    return f;
}

QStringList GridSettings::layout(const QString& gridKey) const
{
    if (gridKey.isEmpty())
        return {};
    // A session copy wins over the file, so a layout that failed to save still reads back.
    if (auto it = m_sessionLayouts.constFind(gridKey); it != m_sessionLayouts.constEnd())
        return *it;
    const IniFile user(m_userFile);
    const QString section = layoutSection(gridKey);
    QStringList lines;
    // Count says how many 1-based Line<i> keys are read; empty lines are skipped, so the list can
    // be shorter than Count.
    const int count = user.intValue(section, QStringLiteral("Count"), 0);
    for (int i = 1; i <= count; ++i) {
        const QString line = user.value(section, QStringLiteral("Line%1").arg(i));
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

void GridSettings::saveLayout(const QString& gridKey, const QStringList& selected)
{
    if (gridKey.isEmpty())
        return;
    // The comparison goes through layout(), so an unchanged layout, whether in the file or in the
    // session copy, is not written again.
    if (layout(gridKey) == selected)
        return;
    // Stored before writing: if IniFile throws an Error, this copy remains for the session; it is
    // removed only after a successful write.
    m_sessionLayouts.insert(gridKey, selected);
    try {
        // The user file's folder may not exist yet on a first run.
        QDir().mkpath(QFileInfo(m_userFile).absolutePath());
        IniFile user(m_userFile);
        const QString section = layoutSection(gridKey);
        const int old = user.intValue(section, QStringLiteral("Count"), 0);
        for (int i = 0; i < selected.size(); ++i)
            user.setValue(section, QStringLiteral("Line%1").arg(i + 1), selected[i]);
        // Lines past the new count are emptied; Count says how many are read.
        for (int i = int(selected.size()) + 1; i <= old; ++i)
            user.setValue(section, QStringLiteral("Line%1").arg(i), QString());
        user.setValue(section, QStringLiteral("Count"), QString::number(selected.size()));
        m_sessionLayouts.remove(gridKey);
    } catch (const Error&) {
        // Kept for this session in m_sessionLayouts.
    }
}

} // namespace rek2::toolkit
