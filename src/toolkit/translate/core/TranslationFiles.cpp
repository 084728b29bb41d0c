/*
 * Handles the file side of translation: the settings in TevTrans.ini, the per-program,
 * per-language cache files under LNG, the per-form time log and the maintenance commands in
 * TevTranslation.ini. LanguageCache holds one file in memory between open and close, as named
 * sections of key=value pairs matched case-insensitively. close writes the file back only after a
 * change. TranslationMaintenance reads the [DELETE] and [IMPORT] sections, runs deletes and SQL
 * script imports against the store, and logs failures to log files in the program folder. It
 * resets each handled entry to 0 so that the entry runs once.
 */
#include "toolkit/translate/core/TranslationFiles.h"

#include "base/Error.h"
#include "base/IniFile.h"
#include "base/SafeFile.h"
#include "toolkit/translate/core/TranslationStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextStream>

namespace rek2::toolkit {

namespace {
// Reads a TEV key as a flag: 1, TRUE or YES (any case, blanks trimmed) give true, and 0, FALSE or
// NO give false. A missing, empty or other value gives def; e.g. "on" keeps the default.
bool boolValue(const IniFile& ini, const char* key, bool def)
{
    const std::optional<QString> v = ini.find(QStringLiteral("TEV"), QString::fromLatin1(key));
    if (!v || v->isEmpty())
        return def;
    const QString s = v->trimmed().toUpper();
    if (s == QLatin1String("1") || s == QLatin1String("TRUE") || s == QLatin1String("YES"))
        return true;
    if (s == QLatin1String("0") || s == QLatin1String("FALSE") || s == QLatin1String("NO"))
        return false;
    return def;
}

// Fits a value on one cache line: backslashes are doubled first so that an escaped n cannot be
// mistaken for a literal backslash followed by n; line feeds become \n and carriage returns are
// dropped.
QString escape(QString v)
{
    v.replace(u'\\', QStringLiteral("\\\\"));
    v.replace(u'\n', QStringLiteral("\\n"));
    v.remove(u'\r');
    return v;
}

QString unescape(const QString& v)
{
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v.at(i) == u'\\' && i + 1 < v.size()) {
            const QChar n = v.at(++i);
            out += n == u'n' ? QChar(u'\n') : n;
        } else {
            out += v.at(i);
        }
    }
    return out;
}

// Returns an empty text when the file cannot be opened and reports this through ok when given, so
// a missing file reads like an empty one.
QString readText(const QString& path, bool* ok = nullptr)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (ok)
            *ok = false;
        return {};
    }
    if (ok)
        *ok = true;
    return IniFile::decode(f.readAll());
}
} // namespace

TranslationSettings TranslationSettings::read(const QString& programFolder)
{
    const IniFile ini(QDir(programFolder).filePath(QStringLiteral("TevTrans.ini")));
    TranslationSettings s;
    // The language defaults to SLO both when the key is missing and when it holds only blanks.
    s.language = ini.value(QStringLiteral("TEV"), QStringLiteral("LANGUAGE"), QStringLiteral("SLO")).trimmed().toUpper();
    if (s.language.isEmpty())
        s.language = QStringLiteral("SLO");
    s.writeMode = boolValue(ini, "WRITE.TRANS", false);
    s.translate = boolValue(ini, "TRANSLATE", false);
    s.windowSize = boolValue(ini, "WINDOWSIZE", false);
    // The only flag read here whose default is true.
    s.fullWindow = boolValue(ini, "FULLWINDOW", true);
    s.autoCreate = boolValue(ini, "AUTOCREATE", false);
    return s;
}

void TranslationSettings::saveChoice(const QString& programFolder, const QString& language, bool writeMode,
                                     bool translate)
{
    IniFile ini(QDir(programFolder).filePath(QStringLiteral("Pelora.ini")));
    ini.setValue(QStringLiteral("TEV"), QStringLiteral("LANGUAGE"), language);
    ini.setValue(QStringLiteral("TEV"), QStringLiteral("WRITE.TRANS"), writeMode ? QStringLiteral("1") : QStringLiteral("0"));
    ini.setValue(QStringLiteral("TEV"), QStringLiteral("TRANSLATE"), translate ? QStringLiteral("1") : QStringLiteral("0"));
}

// ---------------------------------------------------------------- cache

QString LanguageCache::filePath(const QString& programFolder, const QString& programName, const QString& language)
{
    // e.g. program folder P, program X and language ENG give P/LNG/X_ENG.lng.
    return QDir(programFolder).filePath(QStringLiteral("LNG/") + programName + u'_' + language + QStringLiteral(".lng"));
}

void LanguageCache::open(const QString& filePath)
{
    m_path = filePath;
    m_sections.clear();
    m_dirty = false;
    m_open = true;
    // The LNG folder is created on open so that close can write the file even the first time.
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    const QString content = readText(filePath);
    Section* current = nullptr;
    // A file that does not exist reads as empty, which gives an empty cache that is still open.
    for (const QString& raw : content.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // A section header seen twice, in any case, continues the first section rather than
            // opening a second one.
            const QString name = line.mid(1, line.size() - 2).trimmed();
            current = find(name);
            if (!current) {
                m_sections.push_back({name, {}});
                current = &m_sections.back();
            }
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Lines before the first header are skipped, and so are lines with no key before the '='.
        if (!current || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        bool present = false;
        for (const auto& e : current->entries)
            present = present || e.first.compare(key, Qt::CaseInsensitive) == 0;
        // For duplicate keys the first one in the file wins.
        if (!present)
            current->entries.push_back({key, unescape(line.mid(eq + 1).trimmed())});
    }
}

void LanguageCache::close()
{
    // Nothing is written unless setValue, removeKey or eraseSection changed something.
    if (m_open && m_dirty) {
        QString text;
        QTextStream out(&text);
        for (const Section& s : m_sections) {
            out << u'[' << s.name << "]\n";
            for (const auto& [k, v] : s.entries)
                out << k << u'=' << escape(v) << u'\n';
            out << u'\n';
        }
        out.flush();
        try {
            // The whole file is rewritten from memory, with sections and keys in the order they
            // were read or added.
            SafeFile::replaceContents(m_path, text.toUtf8());
        } catch (const Error&) {
            // A cache that cannot be written is read from the tables again next time.
        }
    }
    // State is reset even when nothing was written, so value returns empty and setValue is ignored
    // until the next open.
    m_open = false;
    m_dirty = false;
    m_sections.clear();
}

LanguageCache::Section* LanguageCache::find(const QString& section)
{
    for (Section& s : m_sections)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

const LanguageCache::Section* LanguageCache::find(const QString& section) const
{
    // Shares the search with the non-const overload, and the pointer it returns only allows
    // reading.
    return const_cast<LanguageCache*>(this)->find(section);
}

QString LanguageCache::value(const QString& section, const QString& key) const
{
    // A missing section or key gives an empty string, the same answer as an empty stored value.
    if (const Section* s = find(section))
        for (const auto& [k, v] : s->entries)
            if (k.compare(key, Qt::CaseInsensitive) == 0)
                return v;
    return {};
}

void LanguageCache::setValue(const QString& section, const QString& key, const QString& value)
{
    // Ignored when the cache is not open, so writes only count between open and close.
    if (!m_open || section.isEmpty() || key.isEmpty())
        return;
    Section* s = find(section);
    if (!s) {
        m_sections.push_back({section, {}});
        s = &m_sections.back();
    }
    for (auto& e : s->entries)
        if (e.first.compare(key, Qt::CaseInsensitive) == 0) {
            // Setting an unchanged value does not mark the cache dirty, so a form whose texts all
            // matched writes nothing.
            if (e.second != value) {
                e.second = value;
                m_dirty = true;
            }
            return;
        }
    // A new key keeps the spelling of its first use.
    s->entries.push_back({key, value});
    m_dirty = true;
}

void LanguageCache::removeKey(const QString& section, const QString& key)
{
    if (Section* s = find(section))
        for (qsizetype i = 0; i < s->entries.size(); ++i)
            if (s->entries[i].first.compare(key, Qt::CaseInsensitive) == 0) {
                // Only the first match is removed, and open never keeps more than one entry per
                // key.
                s->entries.removeAt(i);
                m_dirty = true;
                return;
            }
}

void LanguageCache::eraseSection(const QString& section)
{
    for (qsizetype i = 0; i < m_sections.size(); ++i)
        if (m_sections[i].name.compare(section, Qt::CaseInsensitive) == 0) {
            m_sections.removeAt(i);
            m_dirty = true;
            return;
        }
}

void eraseCachedForm(const QString& programFolder, const QString& programName, const QString& formName)
{
    const QDir dir(QDir(programFolder).filePath(QStringLiteral("LNG")));
    // Every language file of the program, e.g. X_ENG.lng and X_SLO.lng for program X.
    const QStringList files = dir.entryList({programName + QStringLiteral("_*.lng")}, QDir::Files);
    for (const QString& name : files) {
        const QString path = dir.filePath(name);
        // ALL deletes the files outright instead of editing them.
        if (formName.compare(QLatin1String("ALL"), Qt::CaseInsensitive) == 0) {
            QFile::remove(path);
            continue;
        }
        LanguageCache cache;
        cache.open(path);
        cache.eraseSection(formName);
        // The file is written back only if the form's section was there.
        cache.close();
    }
}

// ---------------------------------------------------------------- time log

QString formatElapsed(qint64 ms)
{
    // e.g. 3723004 ms gives 1 hour, 62 mod 60 = 2 minutes, 3723 mod 60 = 3 seconds and 4 ms,
    // printed as 01:02:03:004; hours do not wrap at 24.
    const qint64 h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, z = ms % 1000;
    return QStringLiteral("%1:%2:%3:%4")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'))
        .arg(z, 3, 10, QLatin1Char('0'));
}

void writeTranslationTime(const QString& programFolder, const QString& formName, qint64 milliseconds)
{
    const QString path = QDir(programFolder).filePath(QStringLiteral("PrevodForme.Log"));
    QStringList lines;
    if (QFileInfo::exists(path))
        lines = readText(path).split(u'\n', Qt::SkipEmptyParts);
    for (QString& l : lines)
        l = l.trimmed();
    const QString entry = formName + u'=' + formatElapsed(milliseconds);
    bool replaced = false;
    for (QString& l : lines)
        if (l.section(u'=', 0, 0).compare(formName, Qt::CaseInsensitive) == 0) {
            l = entry;
            replaced = true;
            break;
        }
    if (!replaced)
        lines << entry;
    try {
        // The whole log is rewritten with the new or replaced entry.
        SafeFile::replaceContents(path, (lines.join(u'\n') + u'\n').toUtf8());
    } catch (const Error&) {
        // The times are a help for the translator, not worth a failed form.
    }
}

// ---------------------------------------------------------------- maintenance

QVector<QStringList> splitScript(const QString& content)
{
    // Splits a script into statements: blank lines and lines starting with -- are dropped, and
    // lines gather until one ends with ';', whose semicolon is removed. For example, "Insert into
    // t (a)" followed by "values (1);" gives one statement of two lines, and lines after the last
    // ';' still form a final statement.
    QVector<QStringList> out;
    QStringList current;
    for (const QString& raw : content.split(u'\n')) {
        QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("--")))
            continue;
        if (line.endsWith(u';')) {
            line.chop(1);
            current << line;
            out << current;
            current.clear();
        } else {
            current << line;
        }
    }
    if (!current.isEmpty())
        out << current;
    return out;
}

TranslationMaintenance::TranslationMaintenance(QString programFolder, TranslationStore& store, QString programName)
    : m_folder(std::move(programFolder))
    , m_store(store)
    , m_program(std::move(programName))
{
}

QString TranslationMaintenance::commandsFile(const QString& programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("TevTranslation.ini"));
}

void TranslationMaintenance::log(const QString& logFile, const QStringList& lines, const QString& error) const
{
    // A log file that cannot be opened is skipped without notice.
    SafeFile f(QDir(m_folder).filePath(logFile), SafeFile::Mode::Append);
    if (!f.isOpen())
        return;
    QString text;
    QTextStream out(&text);
    for (const QString& l : lines)
        out << l << u'\n';
    // Each log entry is the statement lines, then the error message, then an empty line.
    out << error << u'\n' << u'\n';
    out.flush();
    f.write(text.toUtf8());
}

void TranslationMaintenance::setEntry(const QString& section, const QString& key, const QString& value)
{
    try {
        // Opens the commands file again for each entry; a failure is logged together with the
        // entry that could not be written.
        IniFile(commandsFile(m_folder)).setValue(section, key, value);
    } catch (const Error& e) {
        log(QStringLiteral("TevTranslation.log"), {QStringLiteral("[%1] %2=%3").arg(section, key, value)}, e.message());
    }
}

int TranslationMaintenance::runDeletes()
{
    const IniFile ini(commandsFile(m_folder));
    int deleted = 0;
    const QString logFile = QStringLiteral("TevTranslation.log");
    for (const auto& [name, value] : ini.entries(QStringLiteral("DELETE"))) {
        if (value.trimmed() != QLatin1String("1"))
            continue;
        // ALL empties the three tables in the order data, originals, forms, removes every cache
        // file of the program and returns 1 at once, leaving any later [DELETE] entries for the
        // next run.
        if (name.compare(QLatin1String("ALL"), Qt::CaseInsensitive) == 0) {
            for (const char* t : {"PREVOD_DATA", "PREVOD_ORG", "PREVOD_FORME"}) {
                const QString sql = QStringLiteral("DELETE FROM %1").arg(QLatin1String(t));
                try {
                    m_store.execute(sql);
                } catch (const Error& e) {
                    // A failed table delete is logged, and the next table still runs.
                    log(logFile, {sql}, e.message());
                }
            }
            eraseCachedForm(m_folder, m_program, name);
            setEntry(QStringLiteral("DELETE"), name, QStringLiteral("0"));
            return 1;
        }
        try {
            // Counts what deleteForm reports; a failed deletion adds nothing.
            deleted += m_store.deleteForm(m_program, name);
        } catch (const Error& e) {
            log(logFile, {QStringLiteral("DELETE %1").arg(name)}, e.message());
        }
        eraseCachedForm(m_folder, m_program, name);
        // The entry is reset to 0 even after a failure, so a failing delete is not repeated on the
        // next start.
        setEntry(QStringLiteral("DELETE"), name, QStringLiteral("0"));
    }
    return deleted;
}

int TranslationMaintenance::importFile(const QString& filePath)
{
    // e.g. importing data/Texts.sql logs to Texts.sql.log in the program folder.
    const QString logFile = QFileInfo(filePath).fileName() + QStringLiteral(".log");
    bool ok = false;
    const QString content = readText(filePath, &ok);
    if (!ok) {
        log(logFile, {filePath}, QStringLiteral("Cannot open file %1").arg(filePath));
        // An unreadable file counts as one failure.
        return 1;
    }
    int failed = 0;
    for (const QStringList& lines : splitScript(content)) {
        try {
            // Each statement runs on its own, so a failing statement is logged and the rest still
            // run.
            m_store.execute(lines.join(u'\n'));
        } catch (const Error& e) {
            ++failed;
            log(logFile, lines, e.message());
        }
    }
    return failed;
}

int TranslationMaintenance::runImports()
{
    const IniFile ini(commandsFile(m_folder));
    QSet<QString> done;
    int imported = 0;
    for (const auto& [name, value] : ini.entries(QStringLiteral("IMPORT"))) {
        if (value.trimmed() != QLatin1String("1"))
            continue;
        const QString file = ini.value(QStringLiteral("FILES"), name);
        // The [FILES] entry may use backslashes, and a relative name is taken from the program
        // folder.
        const QString path = QDir(m_folder).filePath(QString(file).replace(u'\\', u'/'));
        // The absolute path keys the set, so two [IMPORT] names that point to one file import it
        // once.
        const QString key = QFileInfo(path).absoluteFilePath();
        if (file.isEmpty()) {
            log(QStringLiteral("TevTranslation.log"), {QStringLiteral("[IMPORT] %1=1").arg(name)},
                QStringLiteral("No file named in [FILES] for %1").arg(name));
        } else if (!done.contains(key)) {
            done.insert(key);
            importFile(path);
            // Counts the files imported, whatever importFile reported as failed.
            ++imported;
        }
        // Reset to 0 in every case, including a missing [FILES] entry and a file already done.
        setEntry(QStringLiteral("IMPORT"), name, QStringLiteral("0"));
    }
    return imported;
}

} // namespace rek2::toolkit
