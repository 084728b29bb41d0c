#pragma once
#include <QString>
#include <QStringList>

namespace rek2::db {

// What a PostgreSQL URL or a libpq connection string names, for the driver's logon:
//   postgresql://[user[:password]@][host][:port][/dbname][?param=value&...]
//   host=... port=... dbname=... service=... (as psql takes it, read by libpq itself)
// Every query parameter reaches libpq as it stands (sslmode, sslrootcert, connect_timeout,
// service, application_name, ...): libpq refuses one it does not know, in its own words.
// "host" may name the folder of a Unix socket; "host", "port" and "dbname" given as
// parameters win over the URL's parts. Parts left out are left to libpq (PGHOST, PGPORT,
// a service file, the local socket), so is an empty password (PGPASSWORD, ~/.pgpass).
struct PgUrl {
    QString host;
    int port = -1; // -1: libpq's default
    QString dbname;
    QString user;
    QString password;
    // "key='value'" items of the other parameters; application_name is always among them.
    QStringList options;

    // Throws rek2::Error for a port that is not a number and for a value libpq's connection
    // string cannot carry. `applicationName` is the default of application_name.
    // Its messages quote the URL redacted.
    static PgUrl parse(const QString& url, const QString& applicationName);
    // Whether `text` is a libpq "key=value" connection string (not a URL, not a file name).
    static bool isConnectionString(const QString& text);
    // The URL (or a name meant as one) as a message or a log may quote it: the password of
    // its user info and any password parameter replaced by "***". A name without them, such
    // as a SQLite file's path, is returned as it is.
    static QString redacted(const QString& url);
    // The options for the driver (separated by ';', which it turns into libpq's blanks).
    QString connectOptions() const { return options.join(u';'); }
};

} // namespace rek2::db
