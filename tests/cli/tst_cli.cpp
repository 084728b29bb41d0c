// rek2cli as administrators and scheduled runs meet it: the real program in a process of its
// own, with its exit codes, stdout and stderr.
#include "TestDatabases.h"
#include "base/Version.h"
#include "db/Query.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace rek2;

namespace {

struct Run {
    int code = -1;
    QString out;
    QString err;
};

// One run of rek2cli with $REK2_HOME in `home`, without a password in its environment
// unless `env` gives one.
struct Cli {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    Cli()
    {
        env.insert(QStringLiteral("REK2_HOME"), home.path());
        for (const char* v : {"REK2_PASSWORD", "REK2_PASSWORD_FILE", "PGPASSWORD", "PGPASSFILE", "PGSERVICEFILE"})
            env.remove(QString::fromLatin1(v));
        env.insert(QStringLiteral("PGPASSFILE"), home.filePath(QStringLiteral("none.pgpass")));
    }

    Run operator()(const QStringList& args, const QProcessEnvironment& extra = {}, const QByteArray& input = {}) const
    {
        QProcess p;
        QProcessEnvironment e = env;
        for (const QString& k : extra.keys())
            e.insert(k, extra.value(k));
        p.setProcessEnvironment(e);
        p.start(QStringLiteral(REK2CLI_PATH), args);
        if (!input.isEmpty())
            p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(300000))
            qWarning("rek2cli did not finish");
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    QString file(const QString& name, const QByteArray& content) const
    {
        const QString path = home.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }
};

#define CLI_OK(run)                                                                                                   \
    do {                                                                                                              \
        const Run r_ = (run);                                                                                          \
        QVERIFY2(r_.code == 0, qPrintable(QString::number(r_.code) + ": " + r_.err));                                 \
    } while (0)

QStringList logon(const testdb::Database& d)
{
    return {d.name, d.user, d.password};
}

QDate dayOf(const QVariant& v)
{
    return v.metaType().id() == QMetaType::QString ? QDate::fromString(v.toString().left(10), Qt::ISODate) : v.toDate();
}

qint64 count(db::Session& s, const QString& sql)
{
    db::Query q(s);
    q.setSql(sql);
    q.execute();
    return q.next() ? qRound64(q.value(0).toDouble()) : -1;
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT
private slots:
    // Help on stdout with exit 0, also per command; one version; messages prefixed.
    void conventions()
    {
        Cli cli;
        for (const QString& h : {QStringLiteral("--help"), QStringLiteral("-h")}) {
            const Run r = cli({h});
            QCOMPARE(r.code, 0);
            QVERIFY(r.out.startsWith("Uporaba: rek2cli"));
            QVERIFY(r.out.contains("daily [--date YYYY-MM-DD]"));
            QCOMPARE(r.err, QString());
        }
        Run r = cli({"db.sqlite", "u", "daily", "--help"});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains("daily [--date YYYY-MM-DD]") && r.out.contains("3:") && !r.out.contains("popravek"),
                 qPrintable(r.out));
        QCOMPARE(r.err, QString());
        QVERIFY(!QFile::exists("db.sqlite")); // help touches no database

        r = cli({"--version"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, "rek2cli " + Version::fileVersion() + "\n");

        r = cli({});
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.startsWith("Uporaba: rek2cli"));
        r = cli({"db", "u", "p", "nekaj"});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.startsWith("rek2cli: Neznan ukaz: nekaj\n"), qPrintable(r.err));
        r = cli({"db", "u", "shw", "2024-01-01"});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.startsWith("rek2cli: Neznan ukaz: shw (mišljen show?)\n"), qPrintable(r.err));
        // The database left out, or given empty (an unset variable in a unit or a script).
        r = cli({"show", "2024-01-01", "2024-01-02"});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.startsWith("rek2cli: Manjka BAZA pred ukazom show\n"), qPrintable(r.err));
        r = cli({"", "u", "daily"});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.startsWith("rek2cli: Manjka BAZA (prazno ime baze"), qPrintable(r.err));
        r = cli({"-q", "-v", "db", "u", "show", "2024-01-01"});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.startsWith("rek2cli: -q in -v se izključujeta\n"), qPrintable(r.err));
        // After "--" a word is no option: here a database file's name.
        r = cli({"--", "-x.db", "u", "show", "2024-01-01"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("Datoteka baze SQLite ne obstaja: ") && r.err.contains("/-x.db"), qPrintable(r.err));
        // A command's usage line ends before the pointer to the help.
        r = cli({"db", "u", "show", "1.1.2024"});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("show OD [DO] [--format tsv|csv|json]\nPomoč: rek2cli --help"), qPrintable(r.err));
        r = cli({"-x", "db", "u", "show", "2024-01-01"});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.startsWith("rek2cli: Neznana možnost: -x\n"), qPrintable(r.err));
        r = cli({"--format=xml", "db", "u", "show", "2024-01-01"}); // --name=value is --name value
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.startsWith("rek2cli: Neznan format xml"), qPrintable(r.err));
        r = cli({"--format", "xml", "db", "u", "show", "2024-01-01"});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.startsWith("rek2cli: Neznan format xml"), qPrintable(r.err));
        r = cli({"db", "u", "p", "show", "2024-13-01"});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.startsWith("rek2cli: Neveljaven datum: 2024-13-01"), qPrintable(r.err));

        // A missing SQLite file is named as missing, with its path.
        const QString missing = cli.home.filePath("nobene.db");
        r = cli({missing, "u", "p", "show", "2024-01-01"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("rek2cli: Datoteka baze SQLite ne obstaja: " + missing + "\n"), qPrintable(r.err));
        QVERIFY2(r.err.contains("rek2cli: Manjka .ini datoteka! (" + cli.home.filePath("rek2.ini") + ")"), qPrintable(r.err));
        QVERIFY(!QFile::exists(missing));
    }

    // Each source of the password, in its order; none at all is refused in the server's words
    // (no prompt without a terminal).
    void passwordSources_data()
    {
        QTest::addColumn<QString>("form"); // positional, none, url
        QTest::addColumn<QStringList>("env");  // NAME=VALUE; {PW} the right password, {F} a file with it
        QTest::addColumn<bool>("passwordFileOption");
        QTest::addColumn<QString>("refusal");  // empty: the logon succeeds
        QTest::newRow("positional") << "positional" << QStringList{} << false << "";
        QTest::newRow("REK2_PASSWORD") << "none" << QStringList{"REK2_PASSWORD={PW}"} << false << "";
        QTest::newRow("--password-file") << "none" << QStringList{} << true << "";
        QTest::newRow("--password-file before REK2_PASSWORD")
            << "none" << QStringList{"REK2_PASSWORD=napacno"} << true << "";
        QTest::newRow("REK2_PASSWORD_FILE") << "none" << QStringList{"REK2_PASSWORD_FILE={F}"} << false << "";
        QTest::newRow("systemd credential") << "none" << QStringList{"CREDENTIALS_DIRECTORY={CD}"} << false << "";
        QTest::newRow("a file every user may read") << "none" << QStringList{"REK2_PASSWORD_FILE={WF}"} << false
                                                    << "brati jo sme vsak uporabnik (dovoljenja 0644)";
        QTest::newRow("libpq: PGPASSWORD") << "none" << QStringList{"PGPASSWORD={PW}"} << false << "";
        QTest::newRow("libpq: password file") << "none" << QStringList{"PGPASSFILE={PGPASS}"} << false << "";
        QTest::newRow("URL user:password@") << "url" << QStringList{} << false << "";
        QTest::newRow("wrong REK2_PASSWORD") << "none" << QStringList{"REK2_PASSWORD=napacno"} << false
                                             << "password authentication failed";
        QTest::newRow("none, no terminal") << "none" << QStringList{} << false << "no password supplied";
    }
    void passwordSources()
    {
        QFETCH(QString, form);
        QFETCH(QStringList, env);
        QFETCH(bool, passwordFileOption);
        QFETCH(QString, refusal);
        if (!testdb::requireBackend("postgres"))
            return;
        const testdb::Database d = testdb::create("postgres");
        Cli cli;
        const QString file = cli.file("geslo", d.password.toUtf8() + "\n");
        const QString open = cli.file("odprto-geslo", d.password.toUtf8() + "\n");
        QFile(open).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        QDir(cli.home.path()).mkdir("credentials");
        cli.file("credentials/rek2-password", d.password.toUtf8() + "\n");
        const QUrl url(d.name);
        const QString pgpass = cli.file("pgpass", QStringLiteral("%1:%2:*:%3:%4\n").arg(url.host()).arg(url.port()).arg(d.user, d.password).toUtf8());
        QProcessEnvironment extra;
        for (QString e : env) {
            e.replace("{PW}", d.password).replace("{F}", file).replace("{PGPASS}", pgpass).replace("{WF}", open)
                .replace("{CD}", cli.home.filePath("credentials"));
            extra.insert(e.section(u'=', 0, 0), e.section(u'=', 1));
        }
        QStringList args;
        if (passwordFileOption)
            args << "--password-file" << file;
        if (form == "positional")
            args << d.name << d.user << d.password;
        else if (form == "url") {
            QUrl withUser(url);
            withUser.setUserName(d.user);
            withUser.setPassword(d.password);
            args << withUser.toString();
        } else
            args << d.name << d.user;
        const Run r = cli(args << "init" << "--host", extra);
        if (refusal.isEmpty() && passwordFileOption) {
            // The same file piped in: --password-file -
            args.replace(args.indexOf(file), "-");
            QProcessEnvironment none;
            const Run piped = cli(args, none, d.password.toUtf8() + "\n");
            QVERIFY2(piped.code == 0, qPrintable(piped.err));
        }
        if (refusal.isEmpty()) {
            QVERIFY2(r.code == 0, qPrintable(r.err));
            QVERIFY(r.out.contains("ustvarjene"));
        } else {
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.startsWith("rek2cli: ") && r.err.contains(refusal), qPrintable(r.err));
        }
    }

    // A URL with a password that cannot be used, wherever the program stops on it: neither
    // stderr nor stdout shows the password (a closed port on this machine answers at once).
    void noPasswordInOutput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("secret");
        const QStringList pw{QStringLiteral("S3CRETPW")};
        QTest::newRow("port not a number, init") << QStringList{"postgresql://acc:S3CRETPW@127.0.0.1:54x2/bo", "init"} << 1 << pw;
        QTest::newRow("nothing listens, check")
            << QStringList{"postgresql://acc:S3CRETPW@127.0.0.1:1/bo", "u", "check", "2024-01-01", "2024-01-01"} << 1 << pw;
        QTest::newRow("'?' in the password, collect")
            << QStringList{"postgresql://acc:S3C?RETPW@127.0.0.1:x/bo", "collect", "2024-01-01"} << 1 << QStringList{"S3C", "RETPW"};
        QTest::newRow("one slash: a file name, check")
            << QStringList{"postgresql:/acc:S3CRETPW@127.0.0.1/bo", "u", "check", "2024-01-01", "2024-01-01"} << 1 << pw;
        QTest::newRow("the URL where the command belongs") << QStringList{"u", "postgresql://acc:S3CRETPW@127.0.0.1/bo"} << 2 << pw;
    }
    void noPasswordInOutput()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QStringList, secret);
        Cli cli;
        const Run r = cli(args);
        QVERIFY2(r.code == code, qPrintable(QString::number(r.code) + ": " + r.err));
        QVERIFY(r.err.startsWith("rek2cli: "));
        for (const QString& part : secret)
            QVERIFY2(!r.err.contains(part) && !r.out.contains(part), qPrintable(r.err));
    }

    // On a terminal, the server's question for a password is asked with the echo off.
    void passwordPromptOnTerminal()
    {
        if (!testdb::requireBackend("postgres"))
            return;
        const testdb::Database d = testdb::create("postgres");
        Cli cli;
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        const QByteArray slaveName = ::ptsname(master);
        QProcess p;
        p.setProcessEnvironment(cli.env);
        p.setChildProcessModifier([slaveName] {
            ::setsid();
            const int slave = ::open(slaveName.constData(), O_RDWR);
            ::ioctl(slave, TIOCSCTTY, 0);
            ::dup2(slave, STDIN_FILENO);
        });
        p.start(QStringLiteral(REK2CLI_PATH), {d.name, d.user, "init"});
        QVERIFY(p.waitForStarted());
        QByteArray seen;
        for (int i = 0; i < 300 && !seen.contains("Geslo za"); ++i) {
            pollfd fd{master, POLLIN, 0};
            if (::poll(&fd, 1, 100) > 0) {
                char buf[256];
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0)
                    seen.append(buf, int(n));
            }
        }
        QVERIFY2(seen.contains("Geslo za " + d.user.toUtf8()), seen.constData());
        QTest::qWait(100); // the echo is off once the prompt is out
        const QByteArray line = d.password.toUtf8() + "\n";
        QCOMPARE(::write(master, line.constData(), size_t(line.size())), ssize_t(line.size()));
        QVERIFY(p.waitForFinished(60000));
        ::close(master);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QString::fromUtf8(p.readAllStandardOutput()).contains("ustvarjene"));
    }

    // demo and loadgen write only where the host rows are their own, unless --force.
    void developerCommandsKeepOutOfRealData_data() { testdb::addBackendRows(); }
    void developerCommandsKeepOutOfRealData()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        Cli cli;
        const testdb::Database backOffice = testdb::create(backend);
        CLI_OK(cli(logon(backOffice) << "init" << "--host"));
        {
            db::Session s;
            s.setLogonData(backOffice.name, backOffice.user, backOffice.password);
            s.logon();
            testdb::write(s, "INSERT INTO OSB (SFOSB, NZV) VALUES (2, 'Borzno posredniška hiša d.d.')");
        }
        for (const QStringList& command : {QStringList{"loadgen", "5", "--date", "2024-03-01"},
                                           QStringList{"loadgen", "--late", "2", "--date", "2024-03-01"},
                                           QStringList{"demo", "--date", "2024-03-01"}}) {
            const Run r = cli(logon(backOffice) << command);
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.startsWith("rek2cli: Tabele gostitelja (OSB) vsebujejo podatke") && r.err.contains("--force"),
                     qPrintable(r.err));
        }
        db::Session s;
        s.setLogonData(backOffice.name, backOffice.user, backOffice.password);
        s.logon();
        QCOMPARE(count(s, "SELECT COUNT(*) FROM DOG"), 0);
        CLI_OK(cli(logon(backOffice) << "loadgen" << "5" << "--date" << "2024-03-01" << "--force"));
        QVERIFY(count(s, "SELECT COUNT(*) FROM DOG") > 0);

        // Their own rows do not stop them.
        const testdb::Database test = testdb::create(backend);
        CLI_OK(cli(logon(test) << "init" << "--host"));
        CLI_OK(cli(logon(test) << "loadgen" << "5" << "--date" << "2024-03-01"));
        CLI_OK(cli(logon(test) << "loadgen" << "5" << "--date" << "2024-03-02"));
        CLI_OK(cli(logon(test) << "loadgen" << "--late" << "2" << "--date" << "2024-03-02"));
    }

    // daily: 3 while a later tax payment waits for its original's EDP number, naming it; 0
    // once everything of the day is written. Listings with --format carry a header and ISO dates.
    // `check`: the demo's written month has no errors (exit 0), only warnings, among them that
    // its payouts are the REK-O form's; a tax number broken in history
    // is an error (exit 4) named with its rule, record and ISO day; `xml` leaves a waiting return
    // with an error unwritten (exit 4) until --force.
    void checkExitCodes_data() { testdb::addBackendRows(); }
    void checkExitCodes()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        Cli cli;
        const testdb::Database d = testdb::create(backend);
        CLI_OK(cli(logon(d) << "init" << "--host"));
        CLI_OK(cli(logon(d) << "demo" << "--date" << "2024-06-30" << "--seed" << "7"));
        CLI_OK(cli(logon(d) << "collect" << "2024-05-01" << "2024-05-31"));
        Run r = cli(logon(d) << "xml" << "2024-05-01" << "2024-05-31");
        QVERIFY2(r.code == 0, qPrintable(r.err));
        r = cli(logon(d) << "check" << "2024-05-01" << "2024-05-31");
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        QVERIFY2(r.err.contains("napak 0"), qPrintable(r.err));
        QVERIFY2(QRegularExpression("(^|\n)opozorilo\tObrazec\tObrazec REK-O\t[^\n]*\tIzplačilo dne \\d\\d\\.05\\.2024: "
                                    "od 01\\.04\\.2023 FURS izplačila sprejema na obrazcu REK-O, ne REK-2\\.")
                     .match(r.out)
                     .hasMatch(),
                 qPrintable(r.out));

        db::Session s;
        s.setLogonData(d.name, d.user, d.password);
        s.logon();
        const qint64 anal = count(s, "SELECT MIN(ID_REK2_ANAL) FROM REK2_ANAL_HST WHERE DVS IS NOT NULL");
        testdb::write(s, "UPDATE REK2_ANAL_HST SET DVS='10000004' WHERE ID_REK2_ANAL=" + QString::number(anal));
        r = cli(QStringList{"--format", "json"} << logon(d) << "check" << "2024-05-01" << "2024-05-31");
        QCOMPARE(r.code, 4);
        const QJsonArray rows = QJsonDocument::fromJson(r.out.toUtf8()).array();
        const auto broken = std::find_if(rows.begin(), rows.end(), [&](const QJsonValue& v) {
            return v.toObject().value("pravilo").toString() == "Davčna številka";
        });
        QVERIFY2(broken != rows.end(), qPrintable(r.out));
        const QJsonObject o = broken->toObject();
        QCOMPARE(o.value("resnost").toString(), QStringLiteral("napaka"));
        QCOMPARE(o.value("zapis").toString(), QStringLiteral("analitika %1").arg(anal));
        QVERIFY(QRegularExpression("^2024-05-\\d\\d$").match(o.value("dan").toString()).hasMatch());
        QVERIFY(o.value("zbirni").isDouble());
        r = cli(logon(d) << "check" << "2024-05-01" << "2024-05-31" << "--stanje");
        QCOMPARE(r.code, 4);
        QVERIFY2(r.out.contains("\toddan") || r.out.contains("\tbrez EDP številke"), qPrintable(r.out));

        // A waiting return of June with a broken tax number.
        CLI_OK(cli(logon(d) << "collect" << "2024-06-03" << "2024-06-28"));
        const qint64 zbir = count(s, "SELECT MIN(ID_REK2_ZBIR) FROM REK2_ZBIR WHERE CORRECTIONTYPE='O'");
        QVERIFY(zbir > 0);
        testdb::write(s, "UPDATE REK2_ANAL SET DVS='10000004' WHERE ID_REK2_ANAL=(SELECT MIN(ID_REK2_ANAL) FROM REK2_ANAL WHERE ID_REK2_ZBIR="
                  + QString::number(zbir) + ")");
        r = cli(logon(d) << "xml" << "2024-06-03" << "2024-06-28" << QString::number(zbir));
        QCOMPARE(r.code, 4);
        QVERIFY2(r.out.isEmpty() && r.err.contains(QStringLiteral("Zbirni %1 ni zapisan").arg(zbir)), qPrintable(r.err));
        QCOMPARE(count(s, "SELECT COUNT(*) FROM REK2_ZBIR WHERE ID_REK2_ZBIR=" + QString::number(zbir)), 1);
        r = cli(logon(d) << "xml" << "2024-06-03" << "2024-06-28" << QString::number(zbir) << "--force");
        QVERIFY2(r.code == 0 && r.out.contains(".xml"), qPrintable(r.err));
        QCOMPARE(count(s, "SELECT COUNT(*) FROM REK2_ZBIR WHERE ID_REK2_ZBIR=" + QString::number(zbir)), 0);
    }

    // A backup taken while another process collects waits for the filing lock and copies the
    // database with its sequences' side-file: restored, the copy lists the day as the original
    // does. A name already taken and a PostgreSQL database are refused.
    void backupWhileACollectionRuns()
    {
        Cli cli;
        const QStringList db{cli.home.filePath("firma.db"), "rek2", "rek2"};
        CLI_OK(cli(QStringList(db) << "init" << "--host"));
        CLI_OK(cli(QStringList(db) << "demo" << "--date" << "2024-06-30" << "--seed" << "7"));
        // A collection before: the sequences' side-file is there whenever the backup starts.
        CLI_OK(cli(QStringList(db) << "collect" << "2024-06-01" << "2024-06-30"));
        CLI_OK(cli(QStringList(db) << "loadgen" << "5000" << "--date" << "2024-07-01"));
        QProcess collecting;
        collecting.setProcessEnvironment(cli.env);
        collecting.start(QStringLiteral(REK2CLI_PATH), QStringList(db) << "collect" << "2024-07-01");
        QVERIFY(collecting.waitForStarted());
        const QString copy = cli.home.filePath("kopija.db");
        const Run b = cli(QStringList(db) << "backup" << copy);
        QVERIFY(collecting.waitForFinished(300000));
        QCOMPARE(collecting.exitCode(), 0);
        QVERIFY2(b.code == 0, qPrintable(b.err));
        QCOMPARE(b.out, copy + "\n" + copy + "-rek2seq\n");
        QVERIFY(!QFile::exists(copy + ".part"));

        const QStringList restored{copy, "rek2", "rek2"};
        CLI_OK(cli(QStringList(restored) << "collect" << "2024-07-01"));
        const Run original = cli(QStringList{"--format", "tsv"} << db << "show" << "2024-07-01");
        const Run fromCopy = cli(QStringList{"--format", "tsv"} << restored << "show" << "2024-07-01");
        QCOMPARE(original.code, 0);
        QVERIFY(original.out.count('\n') > 1);
        QCOMPARE(fromCopy.out, original.out);

        const Run again = cli(QStringList(db) << "backup" << copy);
        QCOMPARE(again.code, 1);
        QVERIFY2(again.err.contains("že obstaja"), qPrintable(again.err));
    }

    // A collection killed after its records and its audit entry are written, before they are
    // committed, leaves neither; two collections started at once then write one chain, each
    // entry after the other, that `audit --verify` finds whole.
    void auditedCollectionKilledHalfWay_data() { testdb::addBackendRows(); }
    void auditedCollectionKilledHalfWay()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        Cli cli;
        const testdb::Database d = testdb::create(backend);
        CLI_OK(cli(logon(d) << "init" << "--host"));
        CLI_OK(cli(logon(d) << "demo" << "--date" << "2024-06-30" << "--seed" << "7"));
        QProcessEnvironment fault;
        fault.insert("REK2_FAULT", "collect-records-recorded");
        const Run killed = cli(logon(d) << "collect" << "2024-06-01" << "2024-06-30", fault);
        QCOMPARE(killed.code, 86);
        db::Session s;
        s.setLogonData(d.name, d.user, d.password);
        s.logon();
        QCOMPARE(count(s, "SELECT COUNT(*) FROM REK2_ANAL"), 0);
        QCOMPARE(count(s, "SELECT COUNT(*) FROM REK2_REVIZIJA WHERE AKCIJA <> 'INIT'"), 0);

        QProcess first, second;
        for (QProcess* p : {&first, &second}) {
            p->setProcessEnvironment(cli.env);
            p->start(QStringLiteral(REK2CLI_PATH), logon(d) << "collect" << "2024-06-01" << "2024-06-30");
        }
        for (QProcess* p : {&first, &second}) {
            QVERIFY(p->waitForFinished(300000));
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        }
        const Run verified = cli(logon(d) << "audit" << "--verify");
        QVERIFY2(verified.code == 0, qPrintable(verified.err));
        const Run listed = cli(QStringList{"--format", "json"} << logon(d) << "audit" << "--user" << d.user);
        QCOMPARE(listed.code, 0);
        const QJsonArray entries = QJsonDocument::fromJson(listed.out.toUtf8()).array();
        QStringList actions;
        for (const QJsonValue& e : entries)
            actions << e.toObject().value("akcija").toString();
        QCOMPARE(actions.count("PRENOS"), 2);
        QVERIFY2(verified.out.startsWith(QString::number(entries.last().toObject().value("id").toInteger()) + '\t'),
                 qPrintable(verified.out));
    }

    // Started with the usual umask 022, rek2cli leaves nothing that another user of the machine
    // may read: not the database it created, not the XML files, not their folders.
    void filesArePrivateWhateverTheUmask()
    {
        const mode_t before = ::umask(022);
        const auto restore = qScopeGuard([&] { ::umask(before); });
        Cli cli;
        const QStringList db{cli.home.filePath("firma.db"), "rek2", "rek2"};
        CLI_OK(cli(QStringList(db) << "init" << "--host"));
        CLI_OK(cli(QStringList(db) << "demo" << "--date" << "2024-06-30" << "--seed" << "7"));
        CLI_OK(cli(QStringList(db) << "collect" << "2024-01-01" << "2024-06-30"));
        const Run r = cli(QStringList(db) << "xml" << "2024-01-01" << "2024-06-30" << "--force");
        QVERIFY2(r.code == 0 || r.code == 4, qPrintable(r.err));
        QStringList open;
        int xml = 0;
        QDirIterator it(cli.home.path(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(".xml"))
                ++xml;
            struct stat st {};
            QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
            if (st.st_mode & S_IRWXO)
                open << QString("%1 %2").arg(path).arg(st.st_mode & 0777, 0, 8);
        }
        QVERIFY(xml > 0);
        QVERIFY2(open.isEmpty(), qPrintable(open.join('\n')));
    }

    void dailyExitCodes_data() { testdb::addBackendRows(); }
    void dailyExitCodes()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        Cli cli;
        const testdb::Database d = testdb::create(backend);
        CLI_OK(cli(logon(d) << "init" << "--host"));
        CLI_OK(cli(logon(d) << "demo" << "--date" << "2024-06-30" << "--seed" << "7"));
        CLI_OK(cli(logon(d) << "collect" << "2024-01-01" << "2024-06-30"));

        db::Session s;
        s.setLogonData(d.name, d.user, d.password);
        s.logon();
        // A day on which the tax of an earlier payout was paid.
        QDate taxDay;
        QList<QDate> originals;
        {
            db::Query q(s);
            q.setSql("SELECT DATUM_IZP, DATUM_PLC_DVK FROM REK2_ZBIR WHERE DATUM_PLC_DVK > DATUM_IZP ORDER BY DATUM_PLC_DVK");
            q.execute();
            while (q.next()) {
                const QDate paid = dayOf(q.value(1));
                if (taxDay.isValid() && paid != taxDay)
                    break;
                taxDay = paid;
                originals << dayOf(q.value(0));
            }
        }
        QVERIFY(taxDay.isValid());

        Run r = cli(logon(d) << "daily" << "--date" << taxDay.toString(Qt::ISODate));
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains(QRegularExpression("rek2cli: zbirni \\d+ \\(vrsta dohodka \\w+(, tip \\w+)?, izplačilo \\d{4}-\\d\\d-\\d\\d, "
                                                   "plačilo davka " + taxDay.toString(Qt::ISODate) + "\\) ni oddan in čaka.")),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains("zbirnih, ki čakajo, "), qPrintable(r.err));
        // The waiting return as `show` lists it.
        r = cli(QStringList{"--format", "json"} << logon(d) << "show" << taxDay.toString(Qt::ISODate));
        QCOMPARE(r.code, 0);
        const QJsonArray shown = QJsonDocument::fromJson(r.out.toUtf8()).array();
        QVERIFY2(!shown.isEmpty(), qPrintable(r.out));
        for (const QJsonValue& v : shown) {
            QCOMPARE(v.toObject().value("datum_placila_davka").toString(), taxDay.toString(Qt::ISODate));
            QVERIFY(v.toObject().value("id").isDouble() && v.toObject().value("dohodek").isDouble());
        }

        // The originals are written and filed: their EDP numbers are entered.
        for (const QDate& day : originals)
            CLI_OK(cli(logon(d) << "daily" << "--date" << day.toString(Qt::ISODate)));
        const QString dvs = [&] {
            db::Query q(s);
            q.setSql("SELECT NZV FROM REK2_SIF WHERE SSF='DVS_IZP'");
            q.execute();
            return q.next() ? q.value(0).toString() : QString();
        }();
        int n = 0;
        for (const QDate& day : originals) {
            r = cli(QStringList{"--format", "json"} << logon(d) << "history" << day.toString(Qt::ISODate) << day.toString(Qt::ISODate));
            QCOMPARE(r.code, 0);
            const QJsonArray rows = QJsonDocument::fromJson(r.out.toUtf8()).array();
            QVERIFY(!rows.isEmpty());
            for (const QJsonValue& v : rows) {
                const QJsonObject o = v.toObject();
                QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d$").match(o.value("datum_izplacila").toString()).hasMatch());
                QVERIFY(o.value("id").isDouble());
                if (o.value("edp").toString().isEmpty())
                    CLI_OK(cli(logon(d) << "edp" << QString::number(o.value("id").toInteger())
                                        << QStringLiteral("EDP-%1-2024-%2").arg(dvs).arg(++n)));
            }
        }
        r = cli(QStringList{"--format", "tsv"} << logon(d) << "daily" << "--date" << taxDay.toString(Qt::ISODate));
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QStringList written = r.out.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(written.size() >= 2 && written.first() == "datoteka", qPrintable(r.out));
        // The files are named as the XML folder holds them.
        QDirIterator files(cli.home.path(), {written.at(1)}, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY2(written.at(1).endsWith(".xml") && files.hasNext(), qPrintable(written.at(1)));

        // Nothing is left of the day; csv of the history: a header and ISO dates.
        r = cli(logon(d) << "daily" << "--date" << taxDay.toString(Qt::ISODate));
        QVERIFY2(r.code == 0, qPrintable(r.err));
        r = cli(QStringList{"--format", "csv"} << logon(d) << "history" << taxDay.toString(Qt::ISODate) << taxDay.toString(Qt::ISODate));
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.first(), QString("id,tip,edp,datum_izplacila,datum_placila_davka,datoteka,popravljen"));
        QVERIFY2(lines.size() >= 2 && lines.at(1).contains("," + taxDay.toString(Qt::ISODate) + ","), qPrintable(r.out));
    }

    // daily without --date takes up every day a missed or failed run left behind, within
    // DnevniZagonDni days (31 until set), in date order; --date does its day alone. A day
    // that fails ends the run with exit 1 naming it; the next run starts from it. A return
    // that still waits brings its day back into every run; the worst exit code wins.
    void dailyCatchesUp_data() { testdb::addBackendRows(); }
    void dailyCatchesUp()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        Cli cli;
        const testdb::Database d = testdb::create(backend);
        const QDate today = QDate::currentDate();
        const auto iso = [&](int back) { return today.addDays(-back).toString(Qt::ISODate); };
        const auto checked = [&](const Run& r, int back) { return r.err.indexOf("Kontrola dneva " + iso(back) + ":"); };
        // The state of each payout day as `check --stanje` gives it.
        const auto states = [&](int fromBack) {
            const Run r = cli(logon(d) << "check" << iso(fromBack) << iso(1) << "--stanje");
            QMap<int, QString> byDay;
            for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts))
                byDay.insert(int(QDate::fromString(line.section(u'\t', 0, 0), Qt::ISODate).daysTo(today)), line.section(u'\t', -1));
            return byDay;
        };
        const auto ini = [&](const QString& settings) { cli.file("rek2.ini", ("[Splošno]\n" + settings).toUtf8()); };
        CLI_OK(cli(logon(d) << "init" << "--host"));
        for (int back : {40, 6, 4, 3, 1}) // seed 1: every tax paid on its payout day
            CLI_OK(cli(logon(d) << "loadgen" << "30" << "--date" << iso(back) << "--seed" << "1"));

        Run r = cli(logon(d) << "daily" << "--date" << iso(4));
        QVERIFY2(r.code == 0 && checked(r, 4) >= 0 && r.err.count("Kontrola dneva ") == 1, qPrintable(r.err));
        QCOMPARE(states(45), (QMap<int, QString>{{40, "ni prenesen"}, {6, "ni prenesen"}, {4, "brez EDP številke"},
                                                  {3, "ni prenesen"}, {1, "ni prenesen"}}));
        // The same day again: -q leaves out what the run did, -v adds the log's lines.
        r = cli(logon(d) << "-q" << "daily" << "--date" << iso(4));
        QVERIFY2(r.code == 0 && checked(r, 4) < 0, qPrintable(r.err));
        r = cli(logon(d) << "daily" << "--date" << iso(4) << "--verbose");
        QVERIFY2(r.code == 0 && checked(r, 4) >= 0 && r.err.contains("rek2cli: [dnevnik] "), qPrintable(r.err));

        // The XML folder cannot be made: the first day's collection stays, its returns wait.
        ini("XMLPath=/dev/null/XML\n");
        r = cli(logon(d) << "daily");
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("Dan " + iso(6) + " ni opravljen; naslednji zagon nadaljuje z njim. Opravljeni dnevi: nobeden."),
                 qPrintable(r.err));
        QCOMPARE(states(45), (QMap<int, QString>{{40, "ni prenesen"}, {6, "čaka na XML"}, {4, "brez EDP številke"},
                                                  {3, "ni prenesen"}, {1, "ni prenesen"}}));

        // One of its waiting returns has an error the XML run refuses.
        db::Session s;
        s.setLogonData(d.name, d.user, d.password);
        s.logon();
        testdb::write(s, "UPDATE REK2_ANAL SET DVS='10000004' WHERE ID_REK2_ANAL=(SELECT MIN(ID_REK2_ANAL) FROM REK2_ANAL WHERE DVS IS NOT NULL)");
        ini("XMLPath=XML\n");
        r = cli(logon(d) << "daily");
        QVERIFY2(r.code == 4, qPrintable(QString::number(r.code) + ": " + r.err));
        QVERIFY2(r.err.contains("Dnevi, ki jih zagon opravi: " + iso(6) + ", " + iso(3) + ", " + iso(1) + "."), qPrintable(r.err));
        QVERIFY2(checked(r, 6) >= 0 && checked(r, 6) < checked(r, 3) && checked(r, 3) < checked(r, 1) && checked(r, 4) < 0,
                 qPrintable(r.err));
        QVERIFY2(r.err.contains(QRegularExpression("zbirni \\d+ \\(vrsta dohodka \\w+(, tip \\w+)?, izplačilo " + iso(6) + "\\) ni oddan in čaka.")),
                 qPrintable(r.err));
        for (int back : {6, 3, 1})
            QVERIFY2(r.out.contains(today.addDays(-back).toString("yyMMdd") + ".xml\n"), qPrintable(r.out));
        QCOMPARE(states(45), (QMap<int, QString>{{40, "ni prenesen"}, {6, "čaka na XML"}, {4, "brez EDP številke"},
                                                  {3, "brez EDP številke"}, {1, "brez EDP številke"}}));

        // The waiting return brings its day back; the days done stay done.
        r = cli(logon(d) << "daily");
        QVERIFY2(r.code == 4 && checked(r, 6) >= 0 && checked(r, 3) < 0 && checked(r, 1) > checked(r, 6), qPrintable(r.err));
        CLI_OK(cli(logon(d) << "xml" << iso(6) << iso(6) << "--force"));
        r = cli(logon(d) << "daily");
        QVERIFY2(r.code == 0 && checked(r, 1) >= 0 && r.err.count("Kontrola dneva ") == 1, qPrintable(r.err));

        // A day beyond the reach is left until the setting reaches it.
        QCOMPARE(states(45).value(40), QString("ni prenesen"));
        ini("XMLPath=XML\nDnevniZagonDni=40\n");
        r = cli(logon(d) << "daily");
        QVERIFY2(r.code == 0 && checked(r, 40) >= 0 && checked(r, 40) < checked(r, 1), qPrintable(r.err));
        for (const QString& state : states(45))
            QCOMPARE(state, QString("brez EDP številke"));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
