#include "filing/FileLists.h"

#include "base/FolderResolver.h"

#include <QDir>

namespace rek2 {

namespace {
const QString kXmlMask = QStringLiteral("*.xml");
} // namespace

void FileLists::loadFilesByMask(QStringList& list, const QString& folder, const QString& mask)
{
    // An unset folder would otherwise mean the working directory.
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    if (!dir.exists())
        return;
    // Every kind of entry counts, folders whose names match included; the mask ignores case
    // as the file names that users copy in by hand may be upper case. No sorting: the order
    // is the folder's own.
    const QDir::Filters filters = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    list += dir.entryList(QStringList{mask}, filters, QDir::Unsorted);
}

namespace {
// The folder the XML run writes to: an empty setting is the program folder; a Windows drive
// path names no folder on this system, so nothing is listed from it.
QStringList xmlFilesIn(const QString& setting)
{
    QStringList list;
    if (!FolderResolver::isForeignDrivePath(setting))
        FileLists::loadFilesByMask(list, FolderResolver::outputFolder(setting), kXmlMask);
    return list;
}
} // namespace

QStringList FileLists::neposlana(const QString& xmlPath)
{
    return xmlFilesIn(xmlPath);
}

QStringList FileLists::poslana(const QString& xmlArhiv)
{
    return xmlFilesIn(xmlArhiv);
}

} // namespace rek2
