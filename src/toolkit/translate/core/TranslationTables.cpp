/*
 * Defines a fixed set of translation tables, creates those a database lacks, and keeps one cached
 * connection per program folder and alias. tables() holds each table's columns as a type letter
 * and a length. createStatement turns one entry into CREATE TABLE text for the session's backend,
 * and createMissing runs it for each table not yet present. store() resolves the alias through the
 * alias registry or falls back to an SQLite file, logs on, creates the missing tables and caches
 * the result, caching a failed attempt as nullptr. reset() empties that cache.
 */
#include "toolkit/translate/core/TranslationTables.h"

#include "base/Error.h"
#include "db/AliasRegistry.h"
#include "toolkit/translate/core/TranslationStore.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <map>

namespace rek2::toolkit {

namespace {

// One column definition; length is read only for 'T' columns on a backend other than SQLite.
struct Column {
    const char* name;
    char type; // 'N' number, 'T' text (length), 'D' date
    int length;
};

// A table name with its columns in the order they are created.
struct Table {
    const char* name;
    std::vector<Column> columns;
};

// Built once, on first call. names() and createMissing() both walk it in this order, so tables are
// created in this order too.
const std::vector<Table>& tables()
{
    static const std::vector<Table> t = {
        {"PREVOD_JEZIKI", {{"KODA_JEZIKA", 'T', 5}, {"OPIS", 'T', 50}}},
        {"PREVOD_FORME", {{"ID_PREVODA", 'N', 0}, {"FORMNAME", 'T', 100}, {"PROGRAMNAME", 'T', 100},
                          {"DT_CHANGE", 'D', 0}}},
        {"PREVOD_ORG", {{"ID_PREVODA", 'N', 0}, {"ID_PREVOD_ORG", 'N', 0}, {"NAME", 'T', 100},
                        {"ORGTEXT", 'T', 1000}}},
        {"PREVOD_DATA", {{"ID_PREVODA", 'N', 0}, {"ID_PREVOD_ORG", 'N', 0}, {"ID_PREVOD_DATA", 'N', 0},
                         {"NAME", 'T', 100}, {"TRANSLTEXT", 'T', 1000}, {"TRANSLATED", 'T', 1},
                         {"KODA_JEZIKA", 'T', 5}}},
        {"S_KLJUCI", {{"IDKLJUC", 'T', 30}, {"STEVEC", 'N', 0}, {"TIP", 'T', 1}, {"VIDEN", 'N', 0},
                      {"PREDPONA", 'T', 10}, {"PRIPONA", 'T', 10}}},
    };
    return t;
}

// Example: PREVOD_JEZIKI on a backend other than SQLite gives "CREATE TABLE PREVOD_JEZIKI
// (KODA_JEZIKA VARCHAR(5), OPIS VARCHAR(50))"; on SQLite both columns are TEXT. Any type letter
// other than 'N' or 'T' takes the date branch.
QString createStatement(const Table& t, db::Backend b)
{
    QStringList cols;
    for (const Column& c : t.columns) {
        QString type;
        switch (c.type) {
        case 'N':
            type = QStringLiteral("INTEGER");
            break;
        case 'T':
            type = b == db::Backend::Sqlite ? QStringLiteral("TEXT") : QStringLiteral("VARCHAR(%1)").arg(c.length);
            break;
        default:
            type = b == db::Backend::Sqlite ? QStringLiteral("TEXT") : QStringLiteral("TIMESTAMP(0)");
        }
        cols << QString::fromLatin1(c.name) + u' ' + type;
    }
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(QString::fromLatin1(t.name), cols.join(QStringLiteral(", ")));
}

// Members are destroyed in reverse order, so store goes before the session it was constructed
// from.
struct Connection {
    std::unique_ptr<db::Session> session;
    std::unique_ptr<TranslationStore> store;
};

// Keyed by the cleaned folder, '|' and the trimmed, upper-cased alias, so "/opt/x/" with " lb "
// and "/opt/x" with "LB" share the key "/opt/x|LB".
std::map<QString, Connection>& connections()
{
    static std::map<QString, Connection> c;
    return c;
}

} // namespace

// Same order as tables(); computed once.
const QStringList& TranslationTables::names()
{
    static const QStringList n = [] {
        QStringList out;
        for (const Table& t : tables())
            out << QString::fromLatin1(t.name);
        return out;
    }();
    return n;
}

// Existing names are upper-cased before the lookup, so a table the database lists in lower case
// counts as present. The first failing statement throws with the trimmed database message, and
// tables created before it stay. The result is empty when all five tables already exist.
QStringList TranslationTables::createMissing(db::Session& session)
{
    QSet<QString> present;
    for (const QString& t : session.database().tables())
        present.insert(t.toUpper());
    QStringList run;
    for (const Table& t : tables()) {
        if (present.contains(QString::fromLatin1(t.name)))
            continue;
        const QString sql = createStatement(t, session.backend());
        QSqlQuery q(session.database());
        if (!q.exec(sql))
            throw Error(q.lastError().databaseText().trimmed());
        run << sql;
    }
    return run;
}

QString TranslationDatabase::fallbackFile(const QString& programFolder, const QString& alias)
{
    return QDir(programFolder).filePath(alias.trimmed() + QStringLiteral(".db"));
}

TranslationStore* TranslationDatabase::store(const QString& programFolder, const QString& alias)
{
    const QString key = QDir::cleanPath(programFolder) + u'|' + alias.trimmed().toUpper();
    auto& all = connections();
    // A cached nullptr is returned too, so an unreachable database is not tried again until
    // reset().
    if (auto it = all.find(key); it != all.end())
        return it->second.store.get();

    Connection c;
    c.session = std::make_unique<db::Session>();
    const AliasRegistry registry(QDir(programFolder).filePath(QStringLiteral("aliases.ini")));
    const std::optional<QString> driver = registry.driverName(alias);
    bool createMissing = false;
    if (driver) {
        const QStringList params = registry.parameters(alias);
        QString user, password;
        // Only USER NAME and PASSWORD are read, with names compared after upper-casing and both
        // sides trimmed; all parameters still go to databaseName.
        for (const QString& p : params) {
            const qsizetype eq = p.indexOf(u'=');
            const QString name = p.left(eq).trimmed().toUpper();
            if (name == QLatin1String("USER NAME"))
                user = p.mid(eq + 1).trimmed();
            else if (name == QLatin1String("PASSWORD"))
                password = p.mid(eq + 1).trimmed();
        }
        const std::optional<QString> target = AliasRegistry::databaseName(*driver, params);
        // A missing database name becomes an empty string.
        c.session->setLogonData(target.value_or(QString()), user, password);
    } else {
        c.session->setLogonData(fallbackFile(programFolder, alias), QString(), QString());
        createMissing = true;
    }
    try {
        // The flag is true only for the fallback file. Only Error is caught, so any other
        // exception propagates with nothing cached for the key.
        c.session->logon(createMissing);
        TranslationTables::createMissing(*c.session);
    } catch (const Error&) {
        // Unreachable: remembered as such, so that each form does not try again.
        c.session.reset();
    }
    if (c.session)
        c.store = std::make_unique<TranslationStore>(*c.session);
    // The raw pointer is taken before the move; moving the unique_ptr into the map keeps the store
    // at the same address.
    TranslationStore* out = c.store.get();
    all.emplace(key, std::move(c));
    return out;
}

void TranslationDatabase::reset()
{
    auto& all = connections();
    // Each store is released before its session. Pointers returned earlier by store() no longer
    // refer to live objects afterwards.
    for (auto& [key, c] : all) {
        c.store.reset();
        c.session.reset();
    }
    all.clear();
}

} // namespace rek2::toolkit
