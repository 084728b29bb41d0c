/*
 * Runs the translation of a form at run time. initialize resets the properties, reads the settings
 * and runs the maintenance commands; beginForm opens the language cache, looks up the form record,
 * loads its translation map and checks its change date. getTranslation then answers each text from
 * the map, the cache or the store, and in write mode registers untranslated texts and offers them
 * to the editor callback. endForm writes the cache back and logs the time spent, and each store
 * access goes through store(), whose nullptr answer makes a step fall back to the original text.
 */
#include "toolkit/translate/core/TranslationEngine.h"

#include "base/Error.h"
#include "toolkit/translate/core/TranslationStore.h"
#include "toolkit/translate/core/TranslationTables.h"

#include <QDir>

namespace rek2::toolkit {

namespace {
// Key under which each form's cache section keeps the server change date seen at the last check.
const QString kDtChange = QStringLiteral("DT_CHANGE");
}

TranslationEngine::TranslationEngine(QString programFolder)
    : m_folder(std::move(programFolder))
{
}

TranslationStore* TranslationEngine::store()
{
    // Passes databaseName, so initialize sets that name before the settings and maintenance steps
    // reach the store.
    return TranslationDatabase::store(m_folder, databaseName);
}

void TranslationEngine::initialize()
{
    translation = false;
    writeMode = false;
    onlyCreateTranslations = false;
    autoCreateTranslations = false;
    programName.clear();
    language.clear();
    // Set before readSettings because that step already asks the store for the language
    // description.
    databaseName = QStringLiteral("LB");
    readSettings();
    runMaintenance();
}

void TranslationEngine::readSettings()
{
    const TranslationSettings s = TranslationSettings::read(m_folder);
    setLanguage(s.language);
    writeMode = s.writeMode;
    translation = s.translate;
    windowSize = s.windowSize;
    autoCreateTranslations = s.autoCreate;
    languageText.clear();
    if (TranslationStore* st = store())
        languageText = st->languageText(language);
}

void TranslationEngine::runMaintenance()
{
    int imported = 0;
    if (TranslationStore* st = store()) {
        // Deletes run before imports, so an import listed in the same commands file lands after
        // the tables were emptied.
        try {
            TranslationMaintenance m(m_folder, *st, programName);
            m.runDeletes();
            imported = m.runImports();
        } catch (const std::exception&) {
            // The maintenance never keeps a form from opening; its failures are in its logs.
        }
    }
    if (imported > 0 && onInitTranslation)
        onInitTranslation();
    if (onInitTranslation)
        onInitTranslation();
}

QString TranslationEngine::cacheFile() const
{
    return LanguageCache::filePath(m_folder, programName, language);
}

void TranslationEngine::openCache()
{
    if (!m_cache.isOpen())
        m_cache.open(cacheFile());
}

void TranslationEngine::closeCache()
{
    m_cache.close();
}

void TranslationEngine::beginForm(const QString& formName)
{
    m_timer.start();
    openCache();
    // The cache is marked invalid before the change-date check, which is the only step here that
    // can set it back to valid.
    m_cacheValid = false;
    selectForm(formName);
    loadMap(formName);
    // Needs m_formId from selectForm, so the two calls cannot swap places.
    checkChangeDate();
}

void TranslationEngine::endForm(const QString& formName)
{
    closeCache();
    // Without a prior beginForm the timer is invalid and zero is logged.
    writeTranslationTime(m_folder, formName, m_timer.isValid() ? m_timer.elapsed() : 0);
}

void TranslationEngine::selectForm(const QString& formName)
{
    // An empty name leaves the previous form name and id in place.
    if (formName.isEmpty())
        return;
    m_formName = formName;
    m_formId.clear();
    TranslationStore* st = store();
    if (!st)
        return;
    m_formId = st->formId(programName, formName);
    if (!m_formId.isEmpty()) {
        // Compared in upper case, so any spelling of RESOURCESTRING sets the constant; a form
        // newly registered below does not set it.
        if (formName.toUpper() == QLatin1String("RESOURCESTRING"))
            idFormeConstant = m_formId;
        return;
    }
    if (!writeMode)
        return;
    // A failed registration leaves m_formId empty, so later lookups and registrations for this
    // form are skipped.
    try {
        const QString id = st->newId(QStringLiteral("Prevod_forme"), QStringLiteral("prevod_forme"),
                                     QStringLiteral("id_prevoda"));
        st->insertForm(id, formName, programName);
        m_formId = id;
    } catch (const Error&) {
    }
}

void TranslationEngine::loadMap(const QString& formName)
{
    m_map.clear();
    if (TranslationStore* st = store())
        m_map = st->loadMap(programName, formName, language);
}

void TranslationEngine::checkChangeDate()
{
    TranslationStore* st = store();
    if (m_formId.isEmpty() || !st)
        return;
    QString server = st->changeDate(m_formId);
    // A missing change date, or "0", is first set on the server and then read again, so the cache
    // comparison has a real value.
    if (server.isEmpty() || server == QLatin1String("0")) {
        try {
            st->touchChangeDate(m_formId, QDir(QDir::tempPath()).filePath(QStringLiteral("Knjiga.Sql")));
        } catch (const Error& e) {
            if (showMessage)
                showMessage(e.message());
        }
        server = st->changeDate(m_formId);
    }
    const QString cached = m_cache.value(m_formName, kDtChange);
    // Valid only when both dates are present and equal; then cached texts are used for names
    // missing from the map without asking the store.
    m_cacheValid = !server.isEmpty() && !cached.isEmpty() && cached == server;
    // Stored whatever the outcome, so the next run of the form compares against this date.
    m_cache.setValue(m_formName, kDtChange, server);
}

QString TranslationEngine::getTranslation(const QString& name, const QString& defaultText)
{
    if (name.isEmpty())
        return {};
    if (!translation)
        return defaultText;

    QString found;
    if (auto it = m_map.constFind(name); it != m_map.constEnd()) {
        found = *it;
    } else {
        // Cached values are used only for names missing from the map and only after the change
        // date matched; a blank cached value falls through to the store.
        if (m_cacheValid) {
            const QString cached = m_cache.value(m_formName, name);
            if (!cached.trimmed().isEmpty())
                return cached;
        }
        TranslationStore* st = store();
        if (st && !m_formId.isEmpty())
            found = st->translatedText(m_formId, name, language);
    }
    if (!found.isEmpty()) {
        // Both map and store hits are written to the cache, while a cache hit returns above
        // without rewriting.
        m_cache.setValue(m_formName, name, found);
        return found;
    }

    QString result = defaultText;
    TranslationStore* st = store();
    // Registration needs write mode, a non-empty original and a form record; otherwise the
    // original text is the answer.
    if (!writeMode || defaultText.isEmpty() || !st || m_formId.isEmpty())
        return result;
    std::optional<QString> flag;
    try {
        flag = st->translatedFlag(m_formId, name, language);
        // With no translation row yet, the original is registered and a row is inserted, and the
        // flag is taken as "N" so the text is treated like any other untranslated one.
        if (!flag) {
            registerOriginal(name, defaultText);
            const QString dataId = st->newId(QStringLiteral("Prevod_data"), QStringLiteral("prevod_data"),
                                             QStringLiteral("id_prevod_data"));
            st->insertData(m_formId, m_orgId, dataId, name, defaultText, language);
            flag = QStringLiteral("N");
        }
    } catch (const Error&) {
        // Any store error returns the original text without opening the editor.
        return result;
    }
    // The editor opens only for untranslated texts and not once F4 turned on only-create mode; its
    // answer can end the form through stopped or switch that mode.
    if (*flag == QLatin1String("N") && !onlyCreateTranslations && editText) {
        const EditAnswer answer = editText(name);
        if (!answer.text.isEmpty())
            result = answer.text;
        if (answer.stop)
            stopped = true;
        onlyCreateTranslations = answer.onlyCreate;
        // Only a saved, non-empty answer goes to the cache; an unsaved one is not cached.
        if (answer.saved && !result.isEmpty())
            m_cache.setValue(m_formName, name, result);
    }
    return result;
}

void TranslationEngine::registerOriginal(const QString& name, const QString& text)
{
    TranslationStore* st = store();
    if (!st || m_formId.isEmpty())
        return;
    try {
        // Sets m_orgId, which insertData in getTranslation uses; an existing original is reused
        // rather than inserted a second time.
        m_orgId = st->originalId(m_formId, name);
        if (!m_orgId.isEmpty())
            return;
        const QString id = st->newId(QStringLiteral("Prevod_org"), QStringLiteral("prevod_org"),
                                     QStringLiteral("id_prevod_org"));
        st->insertOriginal(m_formId, id, name, text);
        m_orgId = id;
    } catch (const Error&) {
    }
}

} // namespace rek2::toolkit
