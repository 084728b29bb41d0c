/*
 * Looks up database aliases in an INI file that is read again on every call. driverName and
 * parameters open the file at the stored path and use the trimmed alias as the section name.
 * databaseName does not touch the file: it picks a key by driver and searches the name=value list
 * that parameters returns.
 */
#include "db/AliasRegistry.h"

#include "base/IniFile.h"

namespace rek2 {

AliasRegistry::AliasRegistry(QString filePath)
    : m_path(std::move(filePath))
{
}

std::optional<QString> AliasRegistry::driverName(const QString& alias) const
{
    const IniFile ini(m_path);
    // A blank alias is rejected before the section lookup, so " REK2PROD " and "REK2PROD" find the
    // same section.
    if (alias.trimmed().isEmpty() || !ini.hasSection(alias.trimmed()))
        return std::nullopt;
    return ini.value(alias.trimmed(), QStringLiteral("Driver"));
}

QStringList AliasRegistry::parameters(const QString& alias) const
{
    QStringList out;
    for (const auto& [name, value] : IniFile(m_path).entries(alias.trimmed()))
        out << name + u'=' + value;
    return out;
}

std::optional<QString> AliasRegistry::databaseName(const QString& driver, const QStringList& parameters)
{
    QString key;
    QString compact = driver;
    compact.remove(u' ');
    compact = compact.toUpper();
    // The ODBC test uses the driver text as given, so "odbc" does not match it. ORACLE and DB2 are
    // compared in compact upper case, so "db 2" matches DB2.
    if (driver.contains(QLatin1String("ODBC")))
        key = QStringLiteral("ODBC DSN");
    else if (compact == QLatin1String("ORACLE"))
        key = QStringLiteral("SERVER NAME");
    else if (compact == QLatin1String("DB2"))
        key = QStringLiteral("DB2 DSN");
    else
        return std::nullopt;
    // The first parameter whose key matches, ignoring case and blanks, wins; " server name = x "
    // gives "x".
    for (const QString& p : parameters) {
        const qsizetype eq = p.indexOf(u'=');
        if (eq >= 0 && p.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return p.mid(eq + 1).trimmed();
    }
    // A known driver without its key gives an empty text, not nullopt.
    return QString();
}

} // namespace rek2
