#pragma once
#include <QString>

namespace rek2 {

// Turns a folder value of the settings file ("XMLPath", "XMLArhiv") into the folder the
// program uses, always ending in '/'. Values written on Windows keep their meaning with
// '\' read as a separator:
//   "\XML"            -> program folder + "/XML/"  (the doubled separator stays visible)
//   "..\XML"          -> program folder + "../XML/"
//   "\\server\share"  -> "//server/share/"         (network path, kept as written)
//   "C:\XML"          -> "C:/XML/"                  (drive path, kept as written)
// Linux forms: "/data/xml" is absolute; "./xml", "../xml" and a bare "xml" are relative
// to the program folder. An empty value means the program folder itself.
class FolderResolver {
public:
    explicit FolderResolver(QString programFolder);

    QString resolve(const QString& value) const;

    // Creates the folder when it is missing, one level only. True when it exists afterwards.
    static bool ensureExists(const QString& folder);

    // resolve() and ensureExists(); a folder that cannot be created is not reported. A
    // drive path this system cannot have (isForeignDrivePath) is never created.
    QString resolveAndCreate(const QString& value) const;

    // A value with a Windows drive letter ("C:\XML\", "d:") on a system without drives: it
    // names no folder here, and taken as written it would become a folder "C:" below the
    // working directory.
    static bool isForeignDrivePath(const QString& value);

    // The folder the XML files go to or are listed from: the resolved setting, or the
    // program folder when it is empty (no settings file, or a context never started up).
    // The program folder of Locations::current(): $REK2_HOME when set, else ~/.config/rek2;
    // ends with '/'.
    static QString programFolder();
    static QString outputFolder(const QString& resolved);

private:
    QString m_programFolder; // ends with '/'
};

} // namespace rek2
