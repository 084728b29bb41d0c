#pragma once
#include <QFont>
#include <QHash>
#include <QString>
#include <QStringList>

namespace rek2::toolkit {

// What the grids take from the user's settings, read once for the whole program:
//   the user's own settings file (user.ini in the desktop's configuration folder for the
//   program, e.g. ~/.config/rek2/user.ini), section "TEV":
//     "FontName" ("Arial CE"), "FontSize" (8), "LineHeight" (18),
//     "TitleFontName" ("Arial CE"), "TitleFontSize" (8);
//   "NEWLOOK.INI" in the program folder, section "TEV": "GridRowSelect" ("T"); exactly "F"
//   switches the grids' row selection off.
// The user's file also keeps each grid's visible-column layout (`selected`), one section
// per grid.
class GridSettings {
public:
    static GridSettings& instance();

    // <AppConfigLocation>/user.ini, or ~/.config/rek2/user.ini without an application name.
    static QString defaultUserFile();
    // The program folder's NEWLOOK.INI.
    static QString defaultNewLookFile();

    // Reads the settings again from these files (an empty name: the default file).
    void reload(const QString& userFile = {}, const QString& newLookFile = {});

    const QString& userFile() const { return m_userFile; }
    const QString& newLookFile() const { return m_newLookFile; }

    // Grid font: "FontName"/"FontSize", always bold. Title font: "TitleFontName" /
    // "TitleFontSize", always regular.
    QFont font() const;
    QFont titleFont() const;
    int lineHeight() const { return m_lineHeight; }
    bool rowSelect() const { return m_rowSelect; }

    // The persisted layout of the grid named by the key (empty when none is stored), and
    // its storing. A layout that cannot be stored (an unwritable folder) is kept for the
    // session only.
    QStringList layout(const QString& gridKey) const;
    void saveLayout(const QString& gridKey, const QStringList& selected);

    // A font family that exists here for a family named in the settings: "Arial CE" (the
    // Central European Arial of older systems) is Arial, or its metric twin Liberation Sans,
    // or the desktop's own font.
    static QString availableFamily(const QString& family);

private:
    GridSettings();

    QString m_userFile;
    QString m_newLookFile;
    QString m_fontName;
    int m_fontSize = 8;
    int m_lineHeight = 18;
    QString m_titleFontName;
    int m_titleFontSize = 8;
    bool m_rowSelect = true;
    mutable QHash<QString, QStringList> m_sessionLayouts;
};

} // namespace rek2::toolkit
