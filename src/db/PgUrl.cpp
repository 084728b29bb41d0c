#include "db/PgUrl.h"

#include "base/Error.h"

#include <QUrl>
#include <QUrlQuery>

namespace rek2::db {

namespace {

int parsePort(const QString& text, const QString& url)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    if (!ok || port < 1 || port > 65535 || text.startsWith(u'+'))
        throw Error(QStringLiteral("Vrata strežnika niso število: \"%1\" v %2").arg(text, url));
    return port;
}

// libpq's quoting of a connection-string value.
QString quoted(const QString& key, QString value)
{
    if (value.contains(u';'))
        throw Error(QStringLiteral("Parameter %1 baze ne sme vsebovati znaka ';'.").arg(key));
    value.replace(u'\\', QLatin1String("\\\\")).replace(u'\'', QLatin1String("\\'"));
    return key + QStringLiteral("='") + value + u'\'';
}

// The authority's port as written (QUrl only says that a port is invalid).
QString portText(const QString& url)
{
    const int start = url.indexOf(QLatin1String("://")) + 3;
    int end = start;
    while (end < url.size() && url.at(end) != u'/' && url.at(end) != u'?')
        ++end;
    QString hostPort = url.mid(start, end - start);
    hostPort = hostPort.mid(hostPort.lastIndexOf(u'@') + 1);
    if (hostPort.startsWith(u'[')) // [IPv6]:port
        hostPort = hostPort.mid(hostPort.indexOf(u']') + 1);
    const int colon = hostPort.indexOf(u':');
    return colon < 0 ? QString() : hostPort.mid(colon + 1);
}

} // namespace

PgUrl PgUrl::parse(const QString& text, const QString& applicationName)
{
    PgUrl r;
    const QString port = portText(text);
    if (!port.isEmpty())
        r.port = parsePort(port, text);
    const QUrl url(text);
    if (!url.isValid())
        throw Error(QStringLiteral("Neveljaven naslov baze %1: %2").arg(text, url.errorString()));
    r.host = url.host(QUrl::FullyDecoded);
    r.dbname = url.path(QUrl::FullyDecoded).mid(1);
    r.user = url.userName(QUrl::FullyDecoded);
    r.password = url.password(QUrl::FullyDecoded);
    bool named = false;
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("host"))
            r.host = value;
        else if (key == QLatin1String("port"))
            r.port = parsePort(value, text);
        else if (key == QLatin1String("dbname"))
            r.dbname = value;
        else if (key == QLatin1String("user"))
            r.user = value;
        else if (key == QLatin1String("password"))
            r.password = value;
        else {
            named = named || key == QLatin1String("application_name");
            r.options << quoted(key, value);
        }
    }
    if (!named && !applicationName.isEmpty())
        r.options << quoted(QStringLiteral("application_name"), applicationName);
    return r;
}

} // namespace rek2::db
