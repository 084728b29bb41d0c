#pragma once
#include "db/Session.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace rek2::toolkit {

class TranslationStore;

// The translation tables PREVOD_JEZIKI, PREVOD_FORME, PREVOD_ORG, PREVOD_DATA and the key
// counters S_KLJUCI.
class TranslationTables {
public:
    static const QStringList& names();
    // Creates the tables the database does not hold yet; returns the statements run.
    static QStringList createMissing(db::Session& session);
};

// The database of the translation tables, reached through a database alias ("LB") of the
// program's alias registry ("aliases.ini" in the program folder) like any other alias. When
// the registry does not know the alias, the tables live in the SQLite file alias + ".db" in
// the program folder. One connection per program folder and alias, opened on first use and
// kept until the program ends (or reset()).
class TranslationDatabase {
public:
    // The statements of the alias's database; nullptr when it cannot be reached (every
    // lookup then finds nothing and the texts stay as they are).
    static TranslationStore* store(const QString& programFolder, const QString& alias);
    // The SQLite file used when the alias is not registered.
    static QString fallbackFile(const QString& programFolder, const QString& alias);
    // Closes every connection (a changed alias registry is read again on next use).
    static void reset();
};

} // namespace rek2::toolkit
