#include "db/PgUrl.h"

#include "base/Error.h"

#include <libpq-fe.h>

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <optional>

namespace rek2::db {

namespace {

// `shown` is the port as a message may quote it (taken from the redacted URL).
int parsePort(const QString& text, const QString& shown, const QString& shownUrl)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    if (!ok || port < 1 || port > 65535 || text.startsWith(u'+'))
        throw Error(QStringLiteral("Vrata strežnika niso število: \"%1\" v %2").arg(shown, shownUrl));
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

// The values a libpq connection string names, or nothing when libpq does not read it as one.
std::optional<QList<std::pair<QString, QString>>> connectionStringItems(const QString& text)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(text.toUtf8().constData(), &error);
    PQfreemem(error);
    if (!options)
        return std::nullopt;
    QList<std::pair<QString, QString>> items;
    for (const PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val)
            items.append({QString::fromUtf8(o->keyword), QString::fromUtf8(o->val)});
    PQconninfoFree(options);
    return items;
}

} // namespace

bool PgUrl::isConnectionString(const QString& text)
{
    // "key=value ..." with a key libpq knows: a file name with an '=' in it is not taken for one
    // unless libpq reads the whole of it as its own.
    static const QRegularExpression form(QStringLiteral("^\\s*[A-Za-z_]+\\s*="));
    return !text.contains(QLatin1String("://")) && form.match(text).hasMatch() && connectionStringItems(text).has_value();
}

QString PgUrl::redacted(const QString& text)
{
    static const QString kMask = QStringLiteral("***");
    QString shown = text;
    // The user info's password: from the first ':' after the scheme to the last '@'. A
    // password with an unencoded '/', '?', '@' or ':' ends where a parser would not end it, so
    // the widest reading is masked; a query with an '@' may lose a little more than the
    // password, a message never keeps any of it.
    const qsizetype scheme = shown.indexOf(QLatin1String("://"));
    const qsizetype start = scheme < 0 ? 0 : scheme + 3;
    const qsizetype at = shown.lastIndexOf(u'@');
    const qsizetype colon = shown.indexOf(u':', start);
    if (colon >= 0 && at > colon)
        shown.replace(colon + 1, at - colon - 1, kMask);
    // A password given as a parameter (password=, sslpassword=), up to the next parameter.
    static const QRegularExpression parameter(QStringLiteral("(password=)[^&#]*"), QRegularExpression::CaseInsensitiveOption);
    shown.replace(parameter, QStringLiteral("\\1") + kMask);
    return shown;
}

namespace {

// Named values of a URL's query or a connection string: the logon's own parts win over the
// URL's; every other one reaches libpq as it stands, with application_name by default.
void takeParameters(PgUrl& r, const QList<std::pair<QString, QString>>& items, const QString& shown,
                    const QString& applicationName)
{
    bool named = false;
    for (const auto& [key, value] : items) {
        if (key == QLatin1String("host"))
            r.host = value;
        else if (key == QLatin1String("port"))
            r.port = parsePort(value, value, shown);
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
}

} // namespace

PgUrl PgUrl::parse(const QString& text, const QString& applicationName)
{
    PgUrl r;
    // Messages quote the URL and its parts only as redacted: whatever is wrong with the URL,
    // the password never reaches a message, a log or a terminal.
    const QString shown = redacted(text);
    if (isConnectionString(text)) {
        // libpq's own reading, as psql's: quoting, escapes and every keyword it knows.
        takeParameters(r, *connectionStringItems(text), shown, applicationName);
        return r;
    }
    const QString port = portText(text);
    // A port read out of a password written unencoded is not quoted.
    if (!port.isEmpty())
        r.port = parsePort(port, portText(shown) == port ? port : QStringLiteral("***"), shown);
    const QUrl url(text);
    if (!url.isValid()) {
        // QUrl's reason quotes the text it read, so it is asked of the redacted URL; when that
        // one is valid, what was wrong lay in the masked password.
        const QUrl shownUrl(shown);
        throw Error(QStringLiteral("Neveljaven naslov baze %1: %2")
                        .arg(shown, shownUrl.isValid() ? QStringLiteral("geslo v naslovu ni pravilno zapisano (posebne znake "
                                                                         "zapišite kot %XX)")
                                                       : shownUrl.errorString()));
    }
    r.host = url.host(QUrl::FullyDecoded);
    r.dbname = url.path(QUrl::FullyDecoded).mid(1);
    r.user = url.userName(QUrl::FullyDecoded);
    r.password = url.password(QUrl::FullyDecoded);
    QList<std::pair<QString, QString>> items;
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        items.append({key, value});
    takeParameters(r, items, shown, applicationName);
    return r;
}

} // namespace rek2::db
