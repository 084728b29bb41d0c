/*
 * Maps a folder setting to a path ending in '/', based on the program folder the resolver was
 * built with, and can create that folder. resolve() reads backslashes as separators.
 * resolveAndCreate() skips creation for drive paths on systems that have no drives.
 */
#include "base/FolderResolver.h"

#include "base/Locations.h"

#include <QDir>
#include <QFileInfo>

namespace rek2 {

namespace {
bool isDrivePath(const QString& v)
{
    // Only the first two characters are checked, so "C:" and "d:xml" both count, with or without a
    // separator after the colon.
    return v.size() >= 2 && v.at(0).isLetter() && v.at(1) == u':';
}
} // namespace

FolderResolver::FolderResolver(QString programFolder)
    : m_programFolder(std::move(programFolder))
{
    if (!m_programFolder.endsWith(u'/'))
        m_programFolder += u'/';
}

QString FolderResolver::resolve(const QString& value) const
{
    const QString v = value.trimmed();
    // The tests below look at the trimmed value v with its original backslashes, while path holds
    // the converted form that is returned.
    QString path = QString(v).replace(u'\\', u'/');
    if (v.isEmpty())
        path = m_programFolder;
    else if (v.startsWith(QLatin1String("\\\\")) || v.startsWith(QLatin1String("//")) || isDrivePath(v))
        ; // network or drive path: as written
    else if (v.startsWith(u'\\'))
        path = m_programFolder + path; // relative to the program folder, separator doubled
    else if (v.startsWith(u'/'))
        ; // absolute
    else
        path = m_programFolder + path;
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

bool FolderResolver::ensureExists(const QString& folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    // One level only: a missing parent is not created.
    QDir().mkdir(folder);
    return QFileInfo(folder).isDir();
}

QString FolderResolver::resolveAndCreate(const QString& value) const
{
    const QString folder = resolve(value);
    // A folder that cannot be created still comes back resolved; the result of ensureExists is
    // dropped.
    if (!isForeignDrivePath(value))
        ensureExists(folder);
    return folder;
}

bool FolderResolver::isForeignDrivePath(const QString& value)
{
#ifdef Q_OS_WIN
    Q_UNUSED(value);
    return false;
#else
    // Trimmed as resolve() trims it, so " C:\XML" is recognised too.
    return isDrivePath(value.trimmed());
#endif
}

QString FolderResolver::programFolder()
{
    return Locations::current().programFolder;
}

QString FolderResolver::outputFolder(const QString& resolved)
{
    return resolved.isEmpty() ? programFolder() : resolved;
}

} // namespace rek2
