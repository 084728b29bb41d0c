/*
 * Sends the translation tables' statements through one db::Session. select reads a whole result
 * into memory, execute runs each change inside a db::Transaction, and single reduces a query to
 * one text while swallowing errors. The named methods build fixed SQL with bound values, turn ids
 * into numbers through idValue, and convert the results with text and dateText. saveText,
 * deleteText and clearForm open an outer transaction around several executes, and nextKey and
 * newId move the S_KLJUCI counters. m_statements is raised by select, execute and touchChangeDate,
 * so every statement these methods send is counted.
 */
#include "toolkit/translate/core/TranslationStore.h"

#include "base/Error.h"
#include "base/SafeFile.h"
#include "db/Query.h"
#include "db/Transaction.h"

#include <QDateTime>
#include <QFile>

namespace rek2::toolkit {

namespace {
// %1 is the column expression. NVL turns NULL on both sides into ' ', so an empty program name,
// which reaches the table as NULL, finds the rows whose program column is NULL.
const QString kProgramCondition = QStringLiteral("NVL(%1, ' ')=NVL(:PROGRAM, ' ')");

// A date or timestamp gives "yyyy-MM-dd HH:mm:ss", and a QDate goes through toDateTime, so its
// time reads 00:00:00. Any other type comes back as trimmed text, and a null or invalid value
// gives an empty text.
QString dateText(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return {};
    if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return v.toString().trimmed();
}

// A double that holds a whole number prints without a fraction, so 42.0 reads as "42" and can be
// parsed back by idValue. A value like 1.5 falls through to toString.
QString text(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return {};
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
    }
    return v.toString();
}
} // namespace

TranslationStore::TranslationStore(db::Session& session)
    : m_session(session)
{
}

// A trimmed text that parses as a whole number is bound as a qlonglong: " 17 " becomes 17.
// Anything else is bound as the original, untrimmed text: "A17" stays "A17".
QVariant TranslationStore::idValue(const QString& id)
{
    bool ok = false;
    const qlonglong n = id.trimmed().toLongLong(&ok);
    return ok ? QVariant(n) : QVariant(id);
}

TranslationStore::Result TranslationStore::select(const QString& oracleSql, const QVariantHash& binds)
{
    // The count is raised before the statement runs, so a failing statement is counted too.
    ++m_statements;
    db::Query q(m_session);
    q.setSql(oracleSql);
    for (auto it = binds.begin(); it != binds.end(); ++it)
        q.setVariable(it.key(), it.value());
    // A failing statement throws from here; no rows or columns are read after that.
    q.execute();
    Result r;
    for (int i = 0; i < q.columnCount(); ++i)
        r.columns << q.columnName(i);
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < q.columnCount(); ++i)
            row << q.value(i);
        r.rows << row;
    }
    return r;
}

int TranslationStore::execute(const QString& oracleSql, const QVariantHash& binds)
{
    ++m_statements;
    // A change of the tables is a unit of its own, or part of the caller's unit.
    db::Transaction unit(m_session);
    // Returns the number of rows the statement processed; the commit below runs only when this
    // call returns.
    const int rows = m_session.execute(oracleSql, binds);
    unit.commit();
    return rows;
}

// A missing row, a NULL first value and a failed query all give an empty text, so callers cannot
// tell them apart. Further rows and columns are ignored.
QString TranslationStore::single(const QString& oracleSql, const QVariantHash& binds)
{
    try {
        const Result r = select(oracleSql, binds);
        if (r.rows.isEmpty() || r.rows.front().isEmpty())
            return {};
        return text(r.rows.front().front());
    } catch (const Error&) {
        return {};
    }
}

QString TranslationStore::languageText(const QString& code)
{
    return single(QStringLiteral("select OPIS from PREVOD_JEZIKI where KODA_JEZIKA=:KODA"), {{"KODA", code}});
}

QString TranslationStore::formId(const QString& programName, const QString& formName)
{
    // The form name is compared exactly, case included, while the program name goes through the
    // NVL condition.
    return single(QStringLiteral("select ID_PREVODA from Prevod_forme where Formname=:FORMNAME and ")
                      + kProgramCondition.arg(QStringLiteral("ProgramName")),
                  {{"FORMNAME", formName}, {"PROGRAM", programName}});
}

void TranslationStore::insertForm(const QString& id, const QString& formName, const QString& programName)
{
    execute(QStringLiteral("insert into prevod_forme (id_prevoda, Formname, ProgramName) values (:ID, :FORMNAME, :PROGRAM)"),
            {{"ID", idValue(id)}, {"FORMNAME", formName}, {"PROGRAM", programName}});
}

QStringList TranslationStore::formIdsByName(const QString& programName, const QString& formName)
{
    // The column side is right-trimmed and upper-cased in SQL, and the binds are upper-cased here.
    // So "main" finds a row stored as "MAIN  ", but a bound name with a trailing blank is not
    // trimmed.
    const Result r = select(QStringLiteral("select id_prevoda from prevod_forme where ")
                                + kProgramCondition.arg(QStringLiteral("RTrim(Upper(Programname))"))
                                + QStringLiteral(" and RTrim(Upper(formname))=:FORMNAME"),
                            {{"PROGRAM", programName.toUpper()}, {"FORMNAME", formName.toUpper()}});
    QStringList ids;
    for (const QVariantList& row : r.rows)
        ids << text(row.value(0));
    return ids;
}

QHash<QString, QString> TranslationStore::loadMap(const QString& programName, const QString& formName,
                                                  const QString& language)
{
    // Only translated rows enter the map: an untranslated row holds the original text as it
    // was registered, and must neither hide a changed original nor keep write mode from
    // asking for its translation.
    const QString sql = QStringLiteral(
        "SELECT F.PROGRAMNAME, F.FORMNAME, D.NAME, O.ORGTEXT, D.KODA_JEZIKA, D.TRANSLTEXT, D.TRANSLATED\n"
        "FROM PREVOD_FORME F\n"
        " JOIN PREVOD_ORG O ON F.ID_PREVODA=O.ID_PREVODA \n"
        "LEFT OUTER JOIN PREVOD_DATA D ON O.ID_PREVOD_ORG = D.ID_PREVOD_ORG AND D.KODA_JEZIKA=:JEZIK\n"
        "WHERE NVL(F.PROGRAMNAME, ' ')=NVL(:PROGRAM, ' ') AND Upper(F.FORMNAME)=:FORMNAME\n"
        "ORDER BY F.PROGRAMNAME, F.FORMNAME, O.NAME");
    QHash<QString, QString> map;
    // If the query throws, the map stays empty, which reads the same as a form with no translated
    // texts.
    try {
        // Only the form name is upper-cased here, matching Upper(F.FORMNAME). The program name is
        // compared as it is given.
        const Result r = select(sql, {{"JEZIK", language}, {"PROGRAM", programName}, {"FORMNAME", formName.toUpper()}});
        for (const QVariantList& row : r.rows) {
            const QString transl = text(row.value(5));
            // Columns 5 and 6 are TRANSLTEXT and TRANSLATED. A row kept by the outer join without
            // language data has NULLs there, gives empty texts and is skipped.
            if (!transl.isEmpty() && text(row.value(6)) == QLatin1String("Y"))
                map.insert(text(row.value(2)), transl);
        }
    } catch (const Error&) {
    }
    return map;
}

QString TranslationStore::changeDate(const QString& formId)
{
    try {
        const Result r = select(QStringLiteral("select dt_change from prevod_forme where id_prevoda=:ID"),
                                {{"ID", idValue(formId)}});
        // No row for the id gives an empty text; a NULL DT_CHANGE also gives one, through
        // dateText.
        if (r.rows.isEmpty())
            return {};
        return dateText(r.rows.front().value(0));
    } catch (const Error&) {
        return {};
    }
}

void TranslationStore::touchChangeDate(const QString& formId, const QString& scriptFile)
{
    // The query is built here rather than through execute, because its text with the values filled
    // in is written to the script file first.
    db::Query q(m_session);
    q.setSql(QStringLiteral("update prevod_forme set dt_change=SYSDATE where id_prevoda=:ID"));
    q.setVariable(QStringLiteral("ID"), idValue(formId));
    try {
        // If writing the file fails, the error names the file and carries the cause, and the
        // update below is never executed.
        SafeFile::replaceContents(scriptFile, q.textWithValues().toUtf8() + '\n');
    } catch (const Error& e) {
        throw Error(QStringLiteral("Cannot create file %1").arg(scriptFile) + QStringLiteral(" (") + e.message() + u')');
    }
    // Counted by hand, since this statement bypasses select and execute.
    ++m_statements;
    db::Transaction unit(m_session);
    q.execute();
    unit.commit();
}

QString TranslationStore::translatedText(const QString& formId, const QString& name, const QString& language)
{
    // Only rows marked 'Y' are found, so a registered but untranslated text gives an empty result.
    return single(QStringLiteral("select TranslText from Prevod_data where id_prevoda=:ID and name=:NAME "
                                 "and koda_jezika=:JEZIK and translated='Y'"),
                  {{"ID", idValue(formId)}, {"NAME", name}, {"JEZIK", language}});
}

std::optional<QString> TranslationStore::translatedFlag(const QString& formId, const QString& name,
                                                        const QString& language)
{
    const Result r = select(QStringLiteral("select TRANSLATED from prevod_data where id_prevoda=:ID and Name=:NAME "
                                           "and koda_jezika=:JEZIK"),
                            {{"ID", idValue(formId)}, {"NAME", name}, {"JEZIK", language}});
    // No row gives nullopt; a row whose flag is NULL gives an empty text. Query errors propagate,
    // unlike in translatedText.
    if (r.rows.isEmpty())
        return std::nullopt;
    return text(r.rows.front().value(0));
}

void TranslationStore::insertData(const QString& formId, const QString& orgId, const QString& dataId,
                                  const QString& name, const QString& textValue, const QString& language)
{
    // A new row starts with Translated='N', so loadMap and translatedText ignore it until saveText
    // marks it 'Y'.
    execute(QStringLiteral("insert into prevod_data (id_prevoda, id_prevod_org, id_prevod_data, name, TranslText, "
                           "Translated, koda_jezika) values (:ID, :ORG, :DATA, :NAME, :TEXT, 'N', :JEZIK)"),
            {{"ID", idValue(formId)}, {"ORG", idValue(orgId)}, {"DATA", idValue(dataId)}, {"NAME", name},
             {"TEXT", textValue}, {"JEZIK", language}});
}

QString TranslationStore::originalId(const QString& formId, const QString& name)
{
    return single(QStringLiteral("select id_prevod_org from Prevod_org where id_prevoda=:ID and name=:NAME"),
                  {{"ID", idValue(formId)}, {"NAME", name}});
}

void TranslationStore::insertOriginal(const QString& formId, const QString& orgId, const QString& name,
                                      const QString& textValue)
{
    execute(QStringLiteral("insert into prevod_org (id_prevoda, id_prevod_org, name, orgtext) "
                           "values (:ID, :ORG, :NAME, :TEXT)"),
            {{"ID", idValue(formId)}, {"ORG", idValue(orgId)}, {"NAME", name}, {"TEXT", textValue}});
}

QString TranslationStore::nextKey(const QString& key, bool advance)
{
    // SELECT * is used, so the columns are found by name below.
    const Result r = select(QStringLiteral("SELECT * FROM S_KLJUCI WHERE IDKLJUC=:KEY"), {{"KEY", key}});
    // For a new key, the value 1 is handed out now and the row is stored with STEVEC 2 when
    // advancing, 1 otherwise. The returned "1" carries no prefix or suffix.
    if (r.rows.isEmpty()) {
        execute(QStringLiteral("INSERT INTO S_KLJUCI (IDKLJUC, STEVEC, TIP, VIDEN) VALUES (:KEY, :STEVEC, '1', 0)"),
                {{"KEY", key}, {"STEVEC", advance ? 2 : 1}});
        return QStringLiteral("1");
    }
    const QVariantList& row = r.rows.front();
    // If a column name is not found, indexOf gives -1, row.value(-1) is an invalid QVariant, and
    // text turns it into an empty text.
    const auto col = [&](const char* name) { return text(row.value(r.columns.indexOf(QLatin1String(name)))); };
    const qlonglong counter = col("STEVEC").toLongLong();
    // Example: PREDPONA "F ", STEVEC 7 and PRIPONA NULL give "F7"; with advance set, STEVEC
    // becomes 8.
    const QString result = col("PREDPONA").trimmed() + QString::number(counter) + col("PRIPONA").trimmed();
    if (advance)
        execute(QStringLiteral("UPDATE S_KLJUCI SET STEVEC=:STEVEC WHERE IDKLJUC=:KEY"),
                {{"KEY", key}, {"STEVEC", counter + 1}});
    return result;
}

QString TranslationStore::newId(const QString& key, const QString& table, const QString& column)
{
    QString id = nextKey(key, true);
    bool numeric = false;
    const qlonglong n = id.toLongLong(&numeric);
    // An id with a prefix or suffix is not compared with the table and is returned as the counter
    // gave it.
    if (!numeric)
        return id;
    // The table and column are formatted into the SQL, not bound. On an empty table or an error,
    // single gives an empty text, toLongLong makes it 0, and any positive id passes.
    const qlonglong largest = single(QStringLiteral("select max(%1) from %2").arg(column, table)).toLongLong();
    if (n > largest)
        return id;
    // Example: the counter gives 5 while the table's maximum is 40. STEVEC is set to 42 and 41 is
    // returned, so the next call starts at 42.
    execute(QStringLiteral("UPDATE S_KLJUCI SET STEVEC=:STEVEC WHERE IDKLJUC=:KEY"),
            {{"KEY", key}, {"STEVEC", largest + 2}});
    return QString::number(largest + 1);
}

void TranslationStore::deleteAll()
{
    // Deletes in the order prevod_data, prevod_org, prevod_forme. Each table is emptied in a unit
    // of its own, so a failure stops the run with the earlier tables already emptied.
    for (const char* t : {"PREVOD_DATA", "PREVOD_ORG", "PREVOD_FORME"})
        execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
}

int TranslationStore::deleteForm(const QString& programName, const QString& formName)
{
    // Every id whose trimmed, upper-cased names match is deleted, so duplicates go too. The return
    // is 0 when nothing matched.
    const QStringList ids = formIdsByName(programName, formName);
    for (const QString& id : ids)
        for (const char* t : {"prevod_data", "prevod_org", "prevod_forme"})
            execute(QStringLiteral("DELETE FROM %1 WHERE id_prevoda=:ID").arg(QLatin1String(t)), {{"ID", idValue(id)}});
    return ids.size();
}

std::optional<TranslationStore::EditRow> TranslationStore::textForEdit(const QString& formId, const QString& name,
                                                                      const QString& language)
{
    const Result r = select(QStringLiteral("select b.OrgText, a.TranslText, b.id_prevod_org from Prevod_data a, Prevod_org b "
                                           " where a.id_prevod_org=b.id_prevod_org and a.id_prevoda=:FORMA and "
                                           "a.Name=:NAME and koda_jezika=:JEZIK"),
                            {{"FORMA", idValue(formId)}, {"NAME", name}, {"JEZIK", language}});
    // Only the first matching row is used; nullopt when the text has no row in this language.
    if (r.rows.isEmpty())
        return std::nullopt;
    const QVariantList& row = r.rows.front();
    return EditRow{text(row.value(0)), text(row.value(1)), text(row.value(2))};
}

QString TranslationStore::formName(const QString& formId)
{
    return single(QStringLiteral("select FormName from prevod_forme where Id_Prevoda=:ID"), {{"ID", idValue(formId)}});
}

QStringList TranslationStore::suggestions(const QString& orgId, const QString& orgText, const QString& translText)
{
    // Removes only the first '&': "&File" becomes "File", and "A&&B" becomes "A&B".
    const auto withoutAmpersand = [](QString s) {
        const qsizetype i = s.indexOf(u'&');
        if (i >= 0)
            s.remove(i, 1);
        return s;
    };
    QStringList out;
    try {
        // Returns the distinct translations used for the same original text under other
        // id_prevod_org values, leaving out the text being edited. Errors give an empty list.
        const Result r = select(QStringLiteral("select Distinct Transltext from Prevod_data where ID_PREVOD_ORG in "
                                               "(select id_prevod_org from prevod_org where id_prevod_org<>:ORG and "
                                               "orgtext=:ORGTEXT and transltext<>:TRANSLTEXT)"),
                                {{"ORG", idValue(orgId)}, {"ORGTEXT", withoutAmpersand(orgText)},
                                 {"TRANSLTEXT", withoutAmpersand(translText)}});
        for (const QVariantList& row : r.rows)
            out << text(row.value(0));
    } catch (const Error&) {
    }
    return out;
}

void TranslationStore::saveText(const QString& formId, const QString& name, const QString& language,
                                const QString& textValue)
{
    // Both updates below run inside this outer unit and are committed together at the end.
    db::Transaction t(m_session);
    execute(QStringLiteral("update prevod_data set TranslText=:TEXT, Translated='Y' where id_prevoda=:FORMA and "
                           "Name=:NAME and koda_jezika=:JEZIK"),
            {{"TEXT", textValue}, {"FORMA", idValue(formId)}, {"NAME", name}, {"JEZIK", language}});
    execute(QStringLiteral("update prevod_forme set dt_change=SYSDATE where id_prevoda=:FORMA"),
            {{"FORMA", idValue(formId)}});
    t.commit();
}

QVector<TranslationStore::ListRow> TranslationStore::list(const QString& formId, const QString& language,
                                                         bool translated, const QString& order)
{
    const QString sql = QStringLiteral("select a.Name, b.OrgText, a.TranslText, b.id_prevod_org from prevod_data a, prevod_org b\n"
                                       "where \n"
                                       "a.id_prevod_org=b.id_prevod_org and\n"
                                       "a.id_prevoda=:FORMA and \n"
                                       "a.koda_jezika=:JEZIK and\n"
                                       "a.Translated=:TRANS\n")
        + order;
    const Result r = select(sql, {{"FORMA", idValue(formId)},
                                  {"JEZIK", language},
                                  {"TRANS", translated ? QStringLiteral("Y") : QStringLiteral("N")}});
    QVector<ListRow> out;
    for (const QVariantList& row : r.rows)
        out.push_back({text(row.value(0)), text(row.value(1)), text(row.value(2)), text(row.value(3))});
    return out;
}

QString TranslationStore::orderClause(const QString& column)
{
    // The column is upper-cased and prefixed with its table alias: "orgtext" gives " ORDER BY
    // b.ORGTEXT", and "Name" gives " ORDER BY a.NAME".
    const QString c = column.toUpper();
    if (c == QLatin1String("ORGTEXT") || c == QLatin1String("ID_PREVOD_ORG"))
        return QStringLiteral(" ORDER BY b.") + c;
    if (c == QLatin1String("NAME") || c == QLatin1String("TRANSLTEXT"))
        return QStringLiteral(" ORDER BY a.") + c;
    return {};
}

void TranslationStore::deleteText(const QString& orgId)
{
    // The language rows are deleted before the original they refer to, and both deletes are
    // committed together.
    db::Transaction t(m_session);
    execute(QStringLiteral("delete from prevod_data where id_prevod_org=:ID"), {{"ID", idValue(orgId)}});
    execute(QStringLiteral("delete from prevod_org where id_prevod_org=:ID"), {{"ID", idValue(orgId)}});
    t.commit();
}

void TranslationStore::clearForm(const QString& formId)
{
    // All three tables lose the form's rows in one unit, in the same order as in deleteForm.
    db::Transaction t(m_session);
    for (const char* table : {"prevod_data", "prevod_org", "prevod_forme"})
        execute(QStringLiteral("delete from %1 where id_prevoda=:ID").arg(QLatin1String(table)), {{"ID", idValue(formId)}});
    t.commit();
}

QVector<std::pair<QString, QString>> TranslationStore::languages()
{
    QVector<std::pair<QString, QString>> out;
    // Pairs of code and description, sorted by code.
    const Result r = select(QStringLiteral("SELECT koda_jezika,Opis FROM Prevod_jeziki ORDER BY koda_jezika"));
    for (const QVariantList& row : r.rows)
        out.push_back({text(row.value(0)), text(row.value(1))});
    return out;
}

void TranslationStore::insertLanguage(const QString& code, const QString& description)
{
    // The code is trimmed and upper-cased, so " slo " is stored as "SLO". updateLanguage
    // normalises the same way and finds that row.
    execute(QStringLiteral("insert into Prevod_jeziki (koda_jezika, opis) values (:KODA, :OPIS)"),
            {{"KODA", code.trimmed().toUpper()}, {"OPIS", description}});
}

void TranslationStore::updateLanguage(const QString& code, const QString& description)
{
    execute(QStringLiteral("update Prevod_jeziki \nset opis=:OPIS\nwhere Koda_jezika=:KODA"),
            {{"KODA", code.trimmed().toUpper()}, {"OPIS", description}});
}

} // namespace rek2::toolkit
