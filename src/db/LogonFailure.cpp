/*
 * Turns a failed logon's driver text into a message for the clerk. Names that are not PostgreSQL
 * addresses return the reason unchanged. For PostgreSQL the address is parsed into a "host:port,
 * baza name" label. The driver's own lines are stripped from the reason, and the first known
 * phrase in what remains picks the message. The server's words are appended below it.
 */
#include "db/LogonFailure.h"
#include "db/PgUrl.h"
#include "db/Session.h"

#include <QStringList>

namespace rek2::db {

namespace {
// The driver adds its own line ("QPSQL: Unable to connect") below libpq's text; the clerk
// needs libpq's.
QString serverWords(const QString& reason)
{
    // Keeps each trimmed, non-empty line not starting with "QPSQL:", so "FATAL: ...\nQPSQL: Unable
    // to connect" leaves only "FATAL: ...".
    QStringList lines;
    for (const QString& line : reason.split(u'\n')) {
        const QString t = line.trimmed();
        if (!t.isEmpty() && !t.startsWith(QLatin1String("QPSQL:")))
            lines << t;
    }
    return lines.join(u'\n');
}
} // namespace

QString logonFailureText(const QString& database, const QString& reason)
{
    if (!Session::isPostgresName(database))
        return reason;
    QString where;
    try {
        // A parse failure throws; the catch below then reports a malformed address followed by the
        // raw reason.
        const PgUrl url = PgUrl::parse(database, QStringLiteral("rek2"));
        // An empty host reads as the local server, and a port is added only when positive: host
        // "db1", port 5433 and dbname "rek" give "db1:5433, baza rek".
        const QString host = url.host.isEmpty() ? QStringLiteral("lokalni strežnik") : url.host;
        where = url.port > 0 ? QStringLiteral("%1:%2").arg(host).arg(url.port) : host;
        if (!url.dbname.isEmpty())
            where += QStringLiteral(", baza %1").arg(url.dbname);
    } catch (...) {
        return QStringLiteral("Naslov baze PostgreSQL ni pravilen.\n\n") + reason;
    }
    const QString words = serverWords(reason);
    // Lower-cased so the phrase tests ignore case. They run top to bottom and the first match
    // wins, so a text naming both a timeout and failed authentication gets the timeout message.
    const QString w = words.toLower();
    QString what;
    if (w.contains(QLatin1String("could not translate host name")) || w.contains(QLatin1String("name or service not known"))
        || w.contains(QLatin1String("nodename nor servname")))
        what = QStringLiteral("Strežnika baze ni mogoče najti (%1). Preverite ime strežnika v naslovu baze.");
    else if (w.contains(QLatin1String("connection refused")) || w.contains(QLatin1String("no such file or directory")))
        what = QStringLiteral("Strežnik baze se ne odziva (%1). Preverite strežnik in vrata ter ali strežnik teče.");
    else if (w.contains(QLatin1String("timeout")) || w.contains(QLatin1String("timed out")))
        what = QStringLiteral("Strežnik baze ni odgovoril v predpisanem času (%1).");
    else if (w.contains(QLatin1String("password authentication failed")) || w.contains(QLatin1String("no password supplied"))
             || w.contains(QLatin1String("authentication failed")))
        what = QStringLiteral("Strežnik baze (%1) je zavrnil uporabnika ali geslo.");
    else if (w.contains(QLatin1String("does not exist")) && w.contains(QLatin1String("database")))
        what = QStringLiteral("Baza na strežniku ne obstaja (%1).");
    else if (w.contains(QLatin1String("role")) && w.contains(QLatin1String("does not exist")))
        what = QStringLiteral("Uporabnik na strežniku baze ne obstaja (%1).");
    else if (w.contains(QLatin1String("ssl")) || w.contains(QLatin1String("certificate")))
        what = QStringLiteral("Varne povezave (TLS) s strežnikom baze ni bilo mogoče vzpostaviti (%1).");
    else if (w.contains(QLatin1String("invalid")) || w.contains(QLatin1String("port")) || w.contains(QLatin1String("uri")))
        what = QStringLiteral("Naslov baze PostgreSQL ni pravilen (%1).");
    else
        what = QStringLiteral("Povezava z bazo PostgreSQL ni uspela (%1).");
    // When filtering removed every line, the whole reason is shown instead.
    return what.arg(where) + QStringLiteral("\n\nOdgovor strežnika:\n") + (words.isEmpty() ? reason : words);
}

} // namespace rek2::db
