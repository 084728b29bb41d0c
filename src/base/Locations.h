#pragma once
#include <QString>

namespace rek2 {

// Where the program reads and writes its files. Two layouts:
//
// One folder: $REK2_HOME (tests, the demo, a portable install, the daily service) or a folder
// given by the caller. The settings file "rek2.ini", "aliases.ini", "Log.txt" and, for empty
// or relative "XMLPath"/"XMLArhiv" values, the XML folders are all in it.
//
// Installed (no $REK2_HOME): nothing is written beside the executable.
//   settings   ~/.config/rek2/rek2.ini, key by key over the firm-wide /etc/rek2/rek2.ini;
//              "aliases.ini" beside it (the program folder of relative values)
//   debug log  ~/.local/state/rek2/Log.txt ($XDG_STATE_HOME)
//   XML        where the settings say; empty values: ~/Documents/REK2/XML and .../Arhiv
//
// $REK2_SETTINGS names the settings file in either layout (the daily service reads the
// firm-wide file while its state folder is the program folder).
struct Locations {
    QString programFolder;    // ends with '/'
    QString settingsFile;     // read and written
    QString firmSettingsFile; // read under settingsFile; empty: none
    QString logFolder;        // ends with '/'
    QString xmlFolder;        // an empty "XMLPath"; ends with '/'
    QString archiveFolder;    // an empty "XMLArhiv"; ends with '/'

    static Locations oneFolder(const QString& folder);
    // From the environment; creates the user's folders of the installed layout.
    static Locations current();
    // The firm-wide settings file of the installed layout.
    static QString firmSettingsPath();
};

} // namespace rek2
