// What a PostgreSQL URL carries reaches the connection: parameters, user and password, a
// service; a port that is not a number is refused before anything is tried.
#include "TestDatabases.h"
#include "base/Error.h"
#include "db/LogonFailure.h"
#include "db/PgUrl.h"
#include "db/Session.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace rek2;

namespace {

QString scalar(db::Session& s, const QString& sql)
{
    QSqlQuery q(s.database());
    if (!q.exec(sql) || !q.next())
        return QStringLiteral("<none>");
    return q.value(0).toString();
}

// The test server's database with `query` appended as the URL's parameters.
QString withQuery(const QString& database, const QString& query)
{
    return database + (database.contains(u'?') ? u'&' : u'?') + query;
}

} // namespace

class TestConnection : public QObject {
    Q_OBJECT
private slots:
    void parsedUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected"); // host|port|dbname|user|password|options, or "!" + error text
        QTest::newRow("plain") << "postgresql://dbhost:5433/backoffice"
                               << "dbhost|5433|backoffice|||application_name='rek2t'";
        QTest::newRow("parts left to libpq") << "postgresql:///backoffice" << "|-1|backoffice|||application_name='rek2t'";
        QTest::newRow("user, password, escapes") << "postgres://ana%40firma:p%27%3Bx@dbhost/back%20office"
                                                 << "dbhost|-1|back office|ana@firma|p';x|application_name='rek2t'";
        QTest::newRow("';' in a parameter") << "postgresql://h/bo?sslrootcert=/a%3Bb" << "!Parameter sslrootcert";
        QTest::newRow("user and password") << "postgres://ana:geslo%21@dbhost/bo"
                                           << "dbhost|-1|bo|ana|geslo!|application_name='rek2t'";
        QTest::newRow("socket folder and TLS")
            << "postgresql:///bo?host=/run/postgresql&sslmode=verify-full&sslrootcert=/etc/ssl/ca%20firme.pem"
            << "/run/postgresql|-1|bo|||sslmode='verify-full';sslrootcert='/etc/ssl/ca firme.pem';application_name='rek2t'";
        QTest::newRow("own application name, service, quote")
            << "postgresql://?service=rek2&application_name=O%27Brien&connect_timeout=3"
            << "|-1||||service='rek2';application_name='O\\'Brien';connect_timeout='3'";
        QTest::newRow("port parameter wins") << "postgresql://h:1/bo?port=6543" << "h|6543|bo|||application_name='rek2t'";
        QTest::newRow("port not a number") << "postgresql://dbhost:abc/bo" << "!Vrata strežnika niso število: \"abc\"";
        QTest::newRow("port out of range") << "postgresql://dbhost:70000/bo" << "!Vrata strežnika niso število: \"70000\"";
        QTest::newRow("port parameter not a number") << "postgresql://h/bo?port=5432x" << "!Vrata strežnika niso število";
        QTest::newRow("IPv6 with port") << "postgresql://[::1]:5432/bo" << "::1|5432|bo|||application_name='rek2t'";
        // libpq's key=value connection strings, read by libpq as psql reads them.
        QTest::newRow("key=value") << "host=dbhost port=5433 dbname='back office' user=ana password='p\\'x'"
                                   << "dbhost|5433|back office|ana|p'x|application_name='rek2t'";
        QTest::newRow("key=value service") << "service=rek2svc sslmode=require"
                                           << "|-1||||service='rek2svc';sslmode='require';application_name='rek2t'";
        QTest::newRow("key=value port not a number") << "host=h port=x" << "!Vrata strežnika niso število";
    }
    void parsedUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        try {
            const db::PgUrl u = db::PgUrl::parse(url, QStringLiteral("rek2t"));
            const QString got = QStringList{u.host, QString::number(u.port), u.dbname, u.user, u.password, u.connectOptions()}
                                    .join(u'|');
            QCOMPARE(got, expected);
        } catch (const Error& e) {
            QVERIFY2(expected.startsWith(u'!') && e.message().contains(expected.mid(1)), qPrintable(e.message()));
        }
    }

    // Whatever is wrong with a URL that carries a password, no message quotes it: not the
    // URL's own refusal, not the failed logon (a closed port on this machine answers at once),
    // not what the clerk is told of it, not the URL as shown. Each piece a parser might cut
    // the password into is looked for.
    void noPasswordInMessages_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("secret");
        const QStringList pw{QStringLiteral("S3CRETPW")};
        QTest::newRow("port not a number") << "postgresql://acc:S3CRETPW@127.0.0.1:54x2/bo" << pw;
        QTest::newRow("port out of range") << "postgresql://acc:S3CRETPW@127.0.0.1:99999/bo" << pw;
        QTest::newRow("port parameter") << "postgresql://acc:S3CRETPW@127.0.0.1/bo?port=abc" << pw;
        QTest::newRow("password parameter") << "postgresql://acc@127.0.0.1:x/bo?password=S3CRETPW&sslmode=require" << pw;
        QTest::newRow("';' beside a key's password")
            << "postgresql://acc:S3CRETPW@127.0.0.1/bo?sslpassword=K3YPASS&sslrootcert=/a%3Bb"
            << QStringList{"S3CRETPW", "K3YPASS"};
        QTest::newRow("'/' in the password") << "postgresql://acc:S3C/RETPW@127.0.0.1:5432/bo" << QStringList{"S3C", "RETPW"};
        QTest::newRow("'?' in the password") << "postgresql://acc:S3C?RETPW@127.0.0.1:x/bo" << QStringList{"S3C", "RETPW"};
        QTest::newRow("'@' and ':' in the password") << "postgres://acc:S3C@RE:TPW@127.0.0.1:x/bo" << QStringList{"S3C", "RE:TPW"};
        QTest::newRow("host not closed") << "postgresql://acc:S3CRETPW@[::1/bo" << pw;
        QTest::newRow("blank in the host") << "postgresql://acc:S3CRETPW@db host/bo" << pw;
        QTest::newRow("stray percent") << "postgresql://acc:S3CRET%zzPW@127.0.0.1:1/bo" << QStringList{"S3CRET", "zzPW"};
        QTest::newRow("unknown sslmode") << "postgresql://acc:S3CRETPW@127.0.0.1:1/bo?sslmode=bogus" << pw;
        QTest::newRow("nothing listens") << "postgresql://acc:S3CRETPW@127.0.0.1:1/bo" << pw;
        QTest::newRow("one slash: a file name") << "postgresql:/acc:S3CRETPW@127.0.0.1/bo" << pw;
    }
    void noPasswordInMessages()
    {
        QFETCH(QString, url);
        QFETCH(QStringList, secret);
        QStringList said{db::PgUrl::redacted(url)};
        try {
            db::PgUrl::parse(url, QStringLiteral("rek2t"));
        } catch (const Error& e) {
            said << e.message();
        }
        db::Session s;
        s.setLogonData(url, QString(), QString());
        try {
            s.logon();
            QFAIL("the logon must fail");
        } catch (const Error& e) {
            QVERIFY(!e.message().isEmpty());
            said << e.message() << db::logonFailureText(url, e.message());
        }
        for (const QString& text : std::as_const(said))
            for (const QString& part : secret)
                QVERIFY2(!text.contains(part), qPrintable(text));
        // The URL shown is still the URL: its server stays named.
        QVERIFY2(said.first().contains(QStringLiteral("@")) && said.first().contains(QStringLiteral("***")), qPrintable(said.first()));
    }

    // A session's logon refuses such a URL with the same text, without trying the server.
    void sessionRefusesPortThatIsNoNumber()
    {
        db::Session s;
        s.setLogonData(QStringLiteral("postgresql://127.0.0.1:5432x/rek2"), QStringLiteral("u"), QStringLiteral("p"));
        QVERIFY_THROWS_EXCEPTION(Error, s.logon());
        QVERIFY(!s.connected());
    }

    // The server sees what the URL says; a parameter the server cannot honour refuses the
    // logon instead of being dropped (the test server has no TLS).
    void parametersReachTheServer_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("outcome"); // the application name seen, or "!" + error text
        QTest::newRow("default: the program's name") << "" << QCoreApplication::applicationName();
        QTest::newRow("application_name") << "application_name=rek2-nocni-zagon" << "rek2-nocni-zagon";
        QTest::newRow("connect_timeout") << "connect_timeout=5&application_name=t2" << "t2";
        QTest::newRow("sslmode=require") << "sslmode=require" << "!SSL";
        QTest::newRow("unknown parameter") << "sslmod=require" << "!sslmod";
    }
    void parametersReachTheServer()
    {
        QFETCH(QString, query);
        QFETCH(QString, outcome);
        if (!testdb::requireBackend(QStringLiteral("postgres")))
            return;
        const testdb::Database d = testdb::create(QStringLiteral("postgres"));
        db::Session s;
        s.setLogonData(query.isEmpty() ? d.name : withQuery(d.name, query), d.user, d.password);
        try {
            s.logon();
        } catch (const Error& e) {
            QVERIFY2(outcome.startsWith(u'!') && e.message().contains(outcome.mid(1)), qPrintable(e.message()));
            return;
        }
        QVERIFY2(!outcome.startsWith(u'!'), "the logon must be refused");
        QCOMPARE(scalar(s, QStringLiteral("SELECT application_name FROM pg_stat_activity WHERE pid = pg_backend_pid()")),
                 outcome);
    }

    // The user and password of the URL, and a libpq service file naming host, port and database.
    void urlCredentialsAndService()
    {
        if (!testdb::requireBackend(QStringLiteral("postgres")))
            return;
        const testdb::Database d = testdb::create(QStringLiteral("postgres"));
        const QUrl server(d.name);
        QUrl withUser(server);
        withUser.setUserName(d.user);
        withUser.setPassword(d.password);
        {
            db::Session s;
            s.setLogonData(withUser.toString(), QString(), QString());
            s.logon();
            QCOMPARE(scalar(s, QStringLiteral("SELECT current_user")), d.user);
        }
        QTemporaryDir dir;
        const QString services = dir.filePath(QStringLiteral("pg_service.conf"));
        QFile f(services);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[rek2t]\nhost=%1\nport=%2\ndbname=%3\n")
                    .arg(server.host())
                    .arg(server.port())
                    .arg(server.path().mid(1))
                    .toUtf8());
        f.close();
        qputenv("PGSERVICEFILE", services.toUtf8());
        // The service as a URL parameter and as psql's own form of it.
        for (const QString& name : {QStringLiteral("postgresql://?service=rek2t"), QStringLiteral("service=rek2t")}) {
            db::Session s;
            s.setLogonData(name, d.user, d.password);
            s.logon();
            QCOMPARE(scalar(s, QStringLiteral("SELECT current_database()")), server.path().mid(1));
        }
        qunsetenv("PGSERVICEFILE");
        // A connection string with everything in it.
        db::Session s;
        s.setLogonData(QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password='%5'")
                           .arg(server.host())
                           .arg(server.port())
                           .arg(server.path().mid(1), d.user, d.password),
                       QString(), QString());
        s.logon();
        QCOMPARE(scalar(s, QStringLiteral("SELECT current_user")), d.user);
    }

    // A SQLite file whose name has an '=' in it stays a file.
    void fileNameWithEqualsIsNoConnectionString()
    {
        QVERIFY(db::PgUrl::isConnectionString(QStringLiteral("host=h dbname=bo")));
        QVERIFY(!db::PgUrl::isConnectionString(QStringLiteral("/srv/rek2/a=b.db")));
        QVERIFY(!db::PgUrl::isConnectionString(QStringLiteral("dan=1.db")));
        QVERIFY(!db::PgUrl::isConnectionString(QStringLiteral("postgresql://h/bo?x=1")));
    }
};

QTEST_GUILESS_MAIN(TestConnection)
#include "tst_connection.moc"
