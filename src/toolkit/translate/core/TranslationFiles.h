#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace rek2::toolkit {

class TranslationStore;

// "TevTrans.ini" in the program folder, section "TEV".
struct TranslationSettings {
    QString language = QStringLiteral("SLO");
    bool writeMode = false;
    bool translate = false;
    bool windowSize = false;
    bool fullWindow = true;
    bool autoCreate = false;

    static TranslationSettings read(const QString& programFolder);
    // The choice of the settings page: "Pelora.ini" in the program folder, section "TEV",
    // "LANGUAGE", "WRITE.TRANS" and "TRANSLATE" (start-up reads "TevTrans.ini", not this file).
    static void saveChoice(const QString& programFolder, const QString& language, bool writeMode, bool translate);
};

// The language cache "LNG/" + program + "_" + language + ".lng" in the program folder: one
// section per form, key = text name, value = translated text, "DT_CHANGE" = the form's
// change date last seen on the database. Read on open(), written on close() when changed.
// Line breaks in values are kept as "\n" (a backslash as "\\").
class LanguageCache {
public:
    static QString filePath(const QString& programFolder, const QString& programName, const QString& language);

    // Reads the file (the folder is created when missing).
    void open(const QString& filePath);
    // Writes the file when it changed; the cache is closed afterwards.
    void close();
    bool isOpen() const { return m_open; }

    QString value(const QString& section, const QString& key) const;
    void setValue(const QString& section, const QString& key, const QString& value);
    void removeKey(const QString& section, const QString& key);
    void eraseSection(const QString& section);

private:
    struct Section {
        QString name;
        QVector<std::pair<QString, QString>> entries;
    };
    Section* find(const QString& section);
    const Section* find(const QString& section) const;

    QString m_path;
    QVector<Section> m_sections;
    bool m_open = false;
    bool m_dirty = false;
};

// Erases a form's section (every section for "ALL") in every cache file of the program,
// whatever the language.
void eraseCachedForm(const QString& programFolder, const QString& programName, const QString& formName);

// "PrevodForme.Log": lines form name = time of its last translation as "HH:NN:SS:ZZZ".
void writeTranslationTime(const QString& programFolder, const QString& formName, qint64 milliseconds);
QString formatElapsed(qint64 milliseconds);

// An import file split into statements: lines trimmed, empty lines and "--" comments skipped,
// lines collected until one ends with ";" (the ";" removed) or the file ends.
QVector<QStringList> splitScript(const QString& content);

// The maintenance of "TevTranslation.ini" in the program folder, run at the creation of every
// translatable form: the DELETE entries, then the IMPORT entries with their FILES. Executed
// entries are rewritten to "0". Nothing here stops the program: a failing statement is logged
// (an import statement in the file's name + ".log", a delete in "TevTranslation.log", both in
// the program folder) and the next one runs; a missing or unreadable file is logged likewise.
class TranslationMaintenance {
public:
    TranslationMaintenance(QString programFolder, TranslationStore& store, QString programName);

    static QString commandsFile(const QString& programFolder);
    // Returns the number of forms whose rows were deleted (or 1 for "ALL").
    int runDeletes();
    // Returns the number of files imported.
    int runImports();
    // Executes one import file; failing statements are logged. Returns the number of
    // statements that failed.
    int importFile(const QString& filePath);

private:
    void log(const QString& logFile, const QStringList& lines, const QString& error) const;
    void setEntry(const QString& section, const QString& key, const QString& value);

    QString m_folder;
    TranslationStore& m_store;
    QString m_program;
};

} // namespace rek2::toolkit
