#pragma once
#include "db/Session.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <optional>

namespace rek2::toolkit {

// Every statement of the run-time translation and of the translation editor on the
// translation tables. Texts, names, codes and ids reach the database as bound values, so a
// text with an apostrophe is stored and found like any other.
//
// An empty program name (the only one this program uses) is NULL in the tables, as every
// empty text; the statements compare program names so that an empty name finds those rows.
//
// Ids are texts as the key counters give them (prefix, counter, suffix); numeric ids are
// bound as numbers. Every statement sent is counted (statementCount()).
class TranslationStore {
public:
    explicit TranslationStore(db::Session& session);
    db::Session& session() { return m_session; }

    int statementCount() const { return m_statements; }

    struct Result {
        QStringList columns;          // upper case
        QVector<QVariantList> rows;
    };
    // A query with named binds; throws rek2::Error.
    Result select(const QString& oracleSql, const QVariantHash& binds = {});
    // A statement with named binds; returns rows processed; throws rek2::Error.
    int execute(const QString& oracleSql, const QVariantHash& binds = {});
    // The first column of the first row as text; empty when there is no row or on any error.
    QString single(const QString& oracleSql, const QVariantHash& binds = {});

    static QVariant idValue(const QString& id);

    // --- run-time translation ---
    QString languageText(const QString& code);
    // ID_PREVODA of the form (exact form and program name); empty when missing or on error.
    QString formId(const QString& programName, const QString& formName);
    void insertForm(const QString& id, const QString& formName, const QString& programName);
    // The ids of a program's form (names compared trimmed and upper-cased), for the delete
    // maintenance and the transfer commands.
    QStringList formIdsByName(const QString& programName, const QString& formName);
    // name -> translated text of the form's translated texts in the language.
    QHash<QString, QString> loadMap(const QString& programName, const QString& formName, const QString& language);
    // DT_CHANGE of the form as "yyyy-MM-dd HH:mm:ss"; empty when empty or on error.
    QString changeDate(const QString& formId);
    // "update prevod_forme set dt_change=SYSDATE where id_prevoda=<id>": the statement is
    // first saved to `scriptFile` (replaced each time), then executed. Throws rek2::Error.
    void touchChangeDate(const QString& formId, const QString& scriptFile);
    // TranslText of a translated row; empty when none.
    QString translatedText(const QString& formId, const QString& name, const QString& language);
    // TRANSLATED of the row; nullopt when there is no row.
    std::optional<QString> translatedFlag(const QString& formId, const QString& name, const QString& language);
    void insertData(const QString& formId, const QString& orgId, const QString& dataId, const QString& name,
                    const QString& text, const QString& language);
    QString originalId(const QString& formId, const QString& name);
    void insertOriginal(const QString& formId, const QString& orgId, const QString& name, const QString& text);

    // Key counter of S_KLJUCI: the next value of `key` (prefix + counter + suffix), counting
    // on when `advance`. Throws rek2::Error.
    QString nextKey(const QString& key, bool advance = true);
    // A new id for `table`.`column` from the key counter `key`. The counter is moved past the
    // largest id already in the table, so rows imported from another database's file are never
    // given a second time.
    QString newId(const QString& key, const QString& table, const QString& column);

    void deleteAll();
    // Deletes the form's rows from prevod_data, prevod_org and prevod_forme; returns how many
    // forms matched.
    int deleteForm(const QString& programName, const QString& formName);

    // --- the translation editor ---
    struct EditRow {
        QString orgText, translText, orgId;
    };
    std::optional<EditRow> textForEdit(const QString& formId, const QString& name, const QString& language);
    QString formName(const QString& formId);
    QStringList suggestions(const QString& orgId, const QString& orgText, const QString& translText);
    // Saves a translation and the form's change date, in one unit of work.
    void saveText(const QString& formId, const QString& name, const QString& language, const QString& text);
    struct ListRow {
        QString name, orgText, translText, orgId;
    };
    // The list page's query: base statement plus the order clause (one of orderClause()).
    QVector<ListRow> list(const QString& formId, const QString& language, bool translated, const QString& order);
    // " ORDER BY b.ORGTEXT" and the like for a list column; empty for an unknown column.
    static QString orderClause(const QString& column);
    void deleteText(const QString& orgId);
    void clearForm(const QString& formId);
    QVector<std::pair<QString, QString>> languages();
    void insertLanguage(const QString& code, const QString& description);
    void updateLanguage(const QString& code, const QString& description);

private:
    db::Session& m_session;
    int m_statements = 0;
};

} // namespace rek2::toolkit
