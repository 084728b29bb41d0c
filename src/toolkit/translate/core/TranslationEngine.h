#pragma once
#include "toolkit/translate/core/TranslationFiles.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <functional>

namespace rek2::toolkit {

class TranslationStore;

// What the translation editor answers for one text.
struct EditAnswer {
    QString text;            // the translation when saved, else the original text
    bool saved = false;
    bool stop = false;       // Shift+Esc: end the translation of the form
    bool onlyCreate = false; // F4: register the remaining texts without asking
};

// The run-time translation without widgets: the settings and maintenance steps, the form
// record, the form's translation map, the language cache, the lookup of a text and the write
// mode that registers original texts and untranslated rows. The widget side (FormTranslator) walks
// the controls and calls getTranslation() for each text.
class TranslationEngine {
public:
    explicit TranslationEngine(QString programFolder);

    // Properties (defaults as at creation, before the settings step).
    QString language;            // upper case
    QString languageText;
    QString programName;
    QString idFormeConstant;
    QString databaseName = QStringLiteral("LB");
    bool translation = false;
    bool writeMode = false;
    bool windowSize = false;
    bool autoCreateTranslations = false;
    bool onlyCreateTranslations = false;

    std::function<void()> onInitTranslation;
    std::function<void()> onConsTranslation;
    std::function<void()> onWriteConsTranslation;
    std::function<void(const QString& formName, bool writeMode)> onFormPrevod;
    // Opens the translation editor for a text of the current form (write mode).
    std::function<EditAnswer(const QString& name)> editText;
    // Shows a plain message (the failed change-date update).
    std::function<void(const QString& message)> showMessage;

    const QString& programFolder() const { return m_folder; }
    void setLanguage(const QString& code) { language = code.trimmed().toUpper(); }

    // Creation steps 1 to 3: defaults, settings ("TevTrans.ini" and the language description),
    // maintenance ("TevTranslation.ini"). Never throws.
    void initialize();
    void readSettings();
    void runMaintenance();

    // The statements of the translation database; nullptr when it cannot be reached.
    TranslationStore* store();

    // Form translation steps 2 and 3 (cache opened and marked invalid, form record selected,
    // map loaded, change date checked) and step 6 (cache closed, time logged).
    void beginForm(const QString& formName);
    void endForm(const QString& formName);

    // The form record for a name; in write mode a missing form is registered.
    void selectForm(const QString& formName);
    void loadMap(const QString& formName);
    // The form's change date against the cache's DT_CHANGE (sets the cache-valid flag).
    void checkChangeDate();

    QString getTranslation(const QString& name, const QString& defaultText);
    // Registration of an original text of the current form.
    void registerOriginal(const QString& name, const QString& text);

    const QString& formName() const { return m_formName; }
    const QString& formId() const { return m_formId; }
    const QString& originalId() const { return m_orgId; }
    const QHash<QString, QString>& map() const { return m_map; }
    bool cacheValid() const { return m_cacheValid; }
    void setCacheValid(bool valid) { m_cacheValid = valid; }
    LanguageCache& cache() { return m_cache; }
    QString cacheFile() const;
    void openCache();
    void closeCache();

    bool busy = false;
    bool stopped = false;

private:
    QString m_folder;
    QString m_formName, m_formId, m_orgId;
    QHash<QString, QString> m_map;
    LanguageCache m_cache;
    bool m_cacheValid = false;
    QElapsedTimer m_timer;
};

} // namespace rek2::toolkit
