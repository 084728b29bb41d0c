// Filing a day's returns with real rek2cli processes on one database: a run ended at every
// step as a kill would end it, a run on a folder that fills, two runs at once, a run beside a
// collection, two cancellations of one return at once, and a run that waits for the lock
// another program holds. After each, what is left must be whole: every file of the output
// folder is a filed return with all of its items, no analytic record is in history twice,
// and running again gives the history a clean run gives.
#include "TestDatabases.h"
#include "base/Error.h"
#include "base/SafeFile.h"
#include "db/FilingLock.h"
#include "db/Query.h"
#include "db/Session.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

using namespace rek2;

namespace {

const QString kDay = QStringLiteral("2024-06-14");
constexpr int kPayouts = 2400; // a spread day: some ten returns

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// One database with its program folder (REK2_HOME: settings file, XML folders).
class Firm {
public:
    explicit Firm(const QString& backend) : db(testdb::create(backend))
    {
        home = tmp.path();
        xmlDir = home + QStringLiteral("/XML");
        QDir().mkpath(xmlDir);
        QFile ini(home + QStringLiteral("/rek2.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[Splo\xc5\xa1no]\r\nXMLPath=./XML\r\nXMLArhiv=./XMLArhiv\r\nDebug=0\r\n"
                      "OdgovornaOseba=Mojca Kranjc\r\nOdgovornaOsebaTel=01 300 12 34\r\nSfDogDvcOdt='DO1'\r\n");
    }

    QProcess* start(const QStringList& args, const QProcessEnvironment& extra = {}) const
    {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("REK2_HOME"), home);
        env.remove(QStringLiteral("REK2_FAULT"));
        for (const QString& k : extra.keys())
            env.insert(k, extra.value(k));
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(REK2CLI_PATH), QStringList{db.name, db.user, db.password} + args);
        return p;
    }
    static Run finish(QProcess* p)
    {
        Run r;
        if (!p->waitForFinished(300000))
            p->kill();
        p->waitForFinished();
        r.exitCode = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
        r.out = QString::fromUtf8(p->readAllStandardOutput());
        r.err = QString::fromUtf8(p->readAllStandardError());
        delete p;
        return r;
    }
    Run cli(const QStringList& args, const QProcessEnvironment& extra = {}) const { return finish(start(args, extra)); }

    // A filled day, collected (or, with `collectEnv`, its collection ended by a fault point).
    bool prepare(int payouts = kPayouts, const QProcessEnvironment& collectEnv = {})
    {
        if (db.name.isEmpty())
            return false;
        const Run init = cli({QStringLiteral("init"), QStringLiteral("--host")});
        const Run gen = cli({QStringLiteral("loadgen"), QString::number(payouts), QStringLiteral("--shape"),
                             QStringLiteral("spread"), QStringLiteral("--date"), kDay});
        const Run col = cli({QStringLiteral("collect"), kDay}, collectEnv);
        if (init.exitCode != 0 || gen.exitCode != 0 || col.exitCode != (collectEnv.isEmpty() ? 0 : 86)) {
            qWarning() << init.err << gen.err << col.err;
            return false;
        }
        waitingReturns = scalar(QStringLiteral("select count(*) from REK2_ZBIR"));
        waitingLines = scalar(QStringLiteral("select count(*) from REK2_ANAL"));
        waitingTotal = scalar(QStringLiteral("select sum(SKUPAJ) from REK2_ZBIR"));
        return !collectEnv.isEmpty() || (waitingReturns > 1 && waitingLines > 0);
    }

    // A small day collected and filed by one clean run.
    bool fileSmallDay() { return prepare(400) && xml().exitCode == 0; }
    // The filed return of lowest id, and the payer's tax number (for EDP numbers).
    QString firstFiled() const
    {
        return QString::number(qRound64(scalar(QStringLiteral("select min(ID_REK2_ZBIR) from REK2_ZBIR_HST"))));
    }
    QString payerDvs() const { return QString::number(qRound64(scalar(QStringLiteral("select DVS from OSB where SFOSB=2")))); }

    Run xml(const QProcessEnvironment& extra = {}) const { return cli({QStringLiteral("xml"), kDay, kDay}, extra); }

    double scalar(const QString& sql) const
    {
        db::Session s;
        s.setLogonData(db.name, db.user, db.password);
        s.logon();
        db::Query q(s);
        q.setSql(sql);
        q.execute();
        return q.next() ? q.value(0).toDouble() : 0.0;
    }

    // What is left must be whole; returns a description of what is not (empty when whole).
    // Right after a kill, a return's file may still have its temporary name (".tml"): nobody
    // uploads it, and the next run gives it its final name or removes it.
    QString wholeness(bool temporaryFilesAllowed = false) const
    {
        QStringList faults;
        db::Session s;
        s.setLogonData(db.name, db.user, db.password);
        s.logon();
        const auto count = [&](const QString& sql) {
            db::Query q(s);
            q.setSql(sql);
            q.execute();
            return q.next() ? qRound64(q.value(0).toDouble()) : -1;
        };
        if (count(QStringLiteral("select count(*) from REK2_ANAL_HST"))
            != count(QStringLiteral("select count(distinct ID_REK2_ANAL) from REK2_ANAL_HST")))
            faults << QStringLiteral("an analytic record is in history twice");
        if (count(QStringLiteral("select count(*) from REK2_ZBIR_HST"))
            != count(QStringLiteral("select count(distinct ID_REK2_ZBIR) from REK2_ZBIR_HST")))
            faults << QStringLiteral("a return is in history twice");
        if (count(QStringLiteral("select count(*) from REK2_ZBIR Z where exists (select 1 from REK2_ZBIR_HST H "
                                 "where H.ID_REK2_ZBIR=Z.ID_REK2_ZBIR)")) != 0)
            faults << QStringLiteral("a return is both waiting and filed");
        // Every record of the day is either waiting or filed, once.
        if (count(QStringLiteral("select count(*) from REK2_ANAL")) + count(QStringLiteral("select count(*) from REK2_ANAL_HST"))
            != waitingLines)
            faults << QStringLiteral("analytic records lost or added");
        // A waiting record is not recorded as written.
        if (count(QStringLiteral("select count(*) from REK2_DOG D, REK2_ANAL A where D.ID_REK2_ANAL=A.ID_REK2_ANAL "
                                 "and D.XML_FILE is not null")) != 0)
            faults << QStringLiteral("a waiting record's links record a file");
        const QDir dir(xmlDir);
        QSet<QString> owned;
        db::Query q(s);
        q.setSql(QStringLiteral("select distinct D.XML_FILE, H.ID_REK2_ZBIR from REK2_DOG D, REK2_ANAL_HST H "
                                "where D.ID_REK2_ANAL=H.ID_REK2_ANAL and D.XML_FILE is not null"));
        q.execute();
        QHash<QString, qint64> returnOf;
        while (q.next())
            returnOf.insert(q.value(0).toString(), qRound64(q.value(1).toDouble()));
        q.close();
        for (const QString& f : dir.entryList(QDir::Files)) {
            if (temporaryFilesAllowed && f.endsWith(QLatin1String(".tml")))
                continue;
            if (!f.endsWith(QLatin1String(".xml"))) {
                faults << QStringLiteral("a file that is not a return: ") + f;
                continue;
            }
            if (!returnOf.contains(f)) {
                faults << QStringLiteral("a file no filed return owns: ") + f;
                continue;
            }
            QFile file(dir.filePath(f));
            file.open(QIODevice::ReadOnly);
            const QByteArray text = file.readAll();
            const int items = int(text.count("<AnalyticalDataItem"));
            const qint64 lines = count(QStringLiteral("select count(*) from REK2_ANAL_HST where ID_REK2_ZBIR=%1").arg(returnOf[f]));
            if (items != lines || !text.trimmed().endsWith("</Envelope>"))
                faults << QStringLiteral("%1 holds %2 items of %3").arg(f).arg(items).arg(lines);
            owned.insert(f);
        }
        // A filed return has its file (none is archived here).
        for (auto it = returnOf.cbegin(); it != returnOf.cend(); ++it)
            if (!owned.contains(it.key())
                && !(temporaryFilesAllowed
                     && !dir.entryList({it.key().chopped(4) + QStringLiteral(".*.tml")}, QDir::Files).isEmpty()))
                faults << QStringLiteral("a filed return without its file: ") + it.key();
        return faults.join(QStringLiteral("; "));
    }

    // After a clean run: everything of the day filed, once, with its files.
    QString filedAsACleanRun() const
    {
        QStringList faults;
        if (scalar(QStringLiteral("select count(*) from REK2_ZBIR")) != 0)
            faults << QStringLiteral("returns left waiting");
        if (scalar(QStringLiteral("select count(*) from REK2_ZBIR_HST")) != waitingReturns)
            faults << QStringLiteral("history holds %1 returns of %2").arg(scalar(QStringLiteral("select count(*) from REK2_ZBIR_HST"))).arg(waitingReturns);
        if (std::abs(scalar(QStringLiteral("select sum(SKUPAJ) from REK2_ZBIR_HST")) - waitingTotal) > 0.005)
            faults << QStringLiteral("the history's tax differs");
        if (QDir(xmlDir).entryList({QStringLiteral("*.xml")}, QDir::Files).size() != int(waitingReturns))
            faults << QStringLiteral("not one file a return");
        const QString whole = wholeness();
        if (!whole.isEmpty())
            faults << whole;
        return faults.join(QStringLiteral("; "));
    }

    QTemporaryDir tmp;
    testdb::Database db;
    QString home;
    QString xmlDir;
    double waitingReturns = 0;
    double waitingLines = 0;
    double waitingTotal = 0;
};

QProcessEnvironment env(std::initializer_list<std::pair<const char*, QString>> values)
{
    QProcessEnvironment e;
    for (const auto& [k, v] : values)
        e.insert(QString::fromLatin1(k), v);
    return e;
}

bool isRoot() { return ::geteuid() == 0; }

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file of somebody's that a link in a shared folder points at.
struct Victim {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("placilna_lista.txt"));
    const QByteArray text = "somebody's file, not a return\n";
    Victim()
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    }
    bool untouched() const { return contents(path) == text; }
    bool linkAt(const QString& name) const
    {
        return ::symlink(QFile::encodeName(path).constData(), QFile::encodeName(name).constData()) == 0;
    }
};

// An account that may write in the output folder and watches it: each temporary file a run
// makes is swapped for a link to the victim as soon as it appears.
class LinkSwapper {
public:
    LinkSwapper(const QString& folder, const Victim& victim) : m_folder(folder), m_victim(victim)
    {
        m_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_CREATE) >= 0)
            m_thread = std::thread([this] { watch(); });
    }
    ~LinkSwapper() { stop(); }
    bool watching() const { return m_thread.joinable(); }
    // The files swapped.
    int stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
        return m_swapped;
    }

private:
    void watch()
    {
        alignas(inotify_event) char buffer[8192];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + e->len);
                const QString name = e->len ? QFile::decodeName(e->name) : QString();
                const QString path = m_folder + u'/' + name;
                if (!name.endsWith(QLatin1String(".tml")) || SafeFile::isSymLink(path))
                    continue;
                if (::unlink(QFile::encodeName(path).constData()) == 0 && m_victim.linkAt(path))
                    ++m_swapped;
            }
        }
    }

    QString m_folder;
    const Victim& m_victim;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_swapped{0};
    std::thread m_thread;
};

} // namespace

class TestFiling : public QObject {
    Q_OBJECT

private slots:
    // A run ended at each step of the filing: what is left is whole, and the next run files
    // the rest as a clean run would (also mending a temporary file of a filed return).
    void killedAtEveryStep_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("fault");
        const QStringList faults{
            QStringLiteral("xml-mended"),         QStringLiteral("xml-file-written:1"),
            QStringLiteral("xml-file-written:4"), QStringLiteral("xml-unit-recorded:1"),
            QStringLiteral("xml-unit-recorded:3"), QStringLiteral("xml-unit-committed:1"),
            QStringLiteral("xml-unit-committed:3"), QStringLiteral("xml-file-renamed:2"),
        };
        for (const QString& b : testdb::backends())
            for (const QString& f : faults)
                QTest::newRow(qPrintable(b + u' ' + f)) << b << f;
    }
    void killedAtEveryStep()
    {
        QFETCH(QString, backend);
        QFETCH(QString, fault);
        if (!testdb::requireBackend(backend))
            return;
        Firm firm(backend);
        QVERIFY(firm.prepare());
        // Two returns a unit, so that a kill falls between units as well as inside one.
        const Run killed = firm.xml(env({{"REK2_FAULT", fault}, {"REK2_XML_UNIT_MS", QStringLiteral("0")}}));
        QCOMPARE(killed.exitCode, 86);
        QCOMPARE(firm.wholeness(true), QString());
        const Run again = firm.xml();
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QCOMPARE(firm.filedAsACleanRun(), QString());
        QVERIFY(QDir(firm.xmlDir).entryList({QStringLiteral("*.tml")}, QDir::Files).isEmpty());
    }

    // A collection ended after its records and links are committed, before their returns are
    // written: the records point at summary ids that no return has. The XML run builds the
    // returns and files the day as a clean collection and run do.
    void collectionEndedBeforeItsReturns_data() { testdb::addBackendRows(); }
    void collectionEndedBeforeItsReturns()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        Firm clean(backend);
        QVERIFY(clean.prepare(400));
        Firm firm(backend);
        QVERIFY(firm.prepare(400, env({{"REK2_FAULT", QStringLiteral("collect-records-committed")}})));
        QCOMPARE(firm.scalar(QStringLiteral("select count(*) from REK2_ZBIR")), 0.0);
        QCOMPARE(firm.scalar(QStringLiteral("select count(*) from REK2_ANAL where ID_REK2_ZBIR > 0")), clean.waitingLines);
        firm.waitingReturns = clean.waitingReturns;
        firm.waitingTotal = clean.waitingTotal;
        const Run run = firm.xml();
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(firm.filedAsACleanRun(), QString());
        QCOMPARE(firm.scalar(QStringLiteral("select count(*) from REK2_ANAL_HST")), clean.waitingLines);
    }

    // The output folder fills at the first file, or after a few: the run fails with a message
    // that names the cause in the system's words, prints every file it filed (and only those,
    // however many) and says how many on stderr, and leaves the files it filed whole and the
    // other returns waiting; once there is room, the next run files the rest.
    void outputFolderFills_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("filesBefore"); // the largest return fits, the day does not
        for (const QString& b : testdb::backends()) {
            QTest::newRow(qPrintable(b + QStringLiteral(" at the first file"))) << b << QStringLiteral("192k") << false;
            QTest::newRow(qPrintable(b + QStringLiteral(" after a few files"))) << b << QStringLiteral("512k") << true;
        }
    }
    void outputFolderFills()
    {
        QFETCH(QString, backend);
        QFETCH(QString, size);
        QFETCH(bool, filesBefore);
        if (!testdb::requireBackend(backend))
            return;
        if (!isRoot()) {
            if (!qEnvironmentVariableIsEmpty("CI"))
                QFAIL("a full folder is made as a small tmpfs, which needs root");
            QSKIP("a full folder is made as a small tmpfs, which needs root");
        }
        Firm firm(backend);
        QVERIFY(firm.prepare());
        const QByteArray dir = QFile::encodeName(firm.xmlDir);
        QCOMPARE(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                           QStringLiteral("size=") + size, QStringLiteral("tmpfs"), firm.xmlDir}),
                 0);
        const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {firm.xmlDir}); });
        const Run full = firm.xml(env({{"REK2_XML_UNIT_MS", QStringLiteral("0")}}));
        QCOMPARE(full.exitCode, 1);
        QVERIFY2(full.err.contains(QStringLiteral("ni mogoče zapisati")), qPrintable(full.err));
        QVERIFY2(full.err.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(full.err));
        const QStringList printed = full.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(!printed.isEmpty(), filesBefore);
        QCOMPARE(QSet<QString>(printed.cbegin(), printed.cend()).size(), printed.size());
        const QStringList inFolder = QDir(firm.xmlDir).entryList({QStringLiteral("*.xml")}, QDir::Files);
        QCOMPARE(QSet<QString>(printed.cbegin(), printed.cend()), QSet<QString>(inFolder.cbegin(), inFolder.cend()));
        QCOMPARE(double(printed.size()), firm.scalar(QStringLiteral("select count(*) from REK2_ZBIR_HST")));
        QCOMPARE(full.err.contains(QStringLiteral("pred njo je bilo oddanih %1 zbirnih").arg(printed.size())), filesBefore);
        QCOMPARE(firm.wholeness(), QString());
        QVERIFY(firm.scalar(QStringLiteral("select count(*) from REK2_ZBIR")) > 0);
        QCOMPARE(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,size=64m"), firm.xmlDir}), 0);
        const Run again = firm.xml();
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QCOMPARE(firm.filedAsACleanRun(), QString());
    }

    // Two runs of one day at once, and a run beside the day's collection: one waits for the
    // other; nothing is filed twice or without its lines.
    void runsSideBySide_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("besideCollection");
        for (const QString& b : testdb::backends()) {
            QTest::newRow(qPrintable(b + QStringLiteral(" two runs"))) << b << false;
            QTest::newRow(qPrintable(b + QStringLiteral(" beside collect"))) << b << true;
        }
    }
    void runsSideBySide()
    {
        QFETCH(QString, backend);
        QFETCH(bool, besideCollection);
        if (!testdb::requireBackend(backend))
            return;
        Firm firm(backend);
        QVERIFY(firm.prepare());
        if (besideCollection) {
            // Payouts booked after the collection: the second collection takes them in while
            // the run files the day.
            QCOMPARE(firm.cli({QStringLiteral("loadgen"), QStringLiteral("--late"), QStringLiteral("40"),
                               QStringLiteral("--date"), kDay}).exitCode, 0);
        }
        QProcess* a = firm.start({QStringLiteral("xml"), kDay, kDay});
        QProcess* b = besideCollection ? firm.start({QStringLiteral("collect"), kDay})
                                       : firm.start({QStringLiteral("xml"), kDay, kDay});
        const Run ra = Firm::finish(a);
        const Run rb = Firm::finish(b);
        QVERIFY2(ra.exitCode == 0 || ra.exitCode == 1, qPrintable(ra.err));
        QVERIFY2(rb.exitCode == 0 || rb.exitCode == 1, qPrintable(rb.err));
        if (besideCollection) {
            firm.waitingLines = firm.scalar(QStringLiteral("select count(*) from REK2_ANAL"))
                                + firm.scalar(QStringLiteral("select count(*) from REK2_ANAL_HST"));
        }
        QCOMPARE(firm.wholeness(), QString());
        Run again = firm.xml();
        if (besideCollection && again.exitCode == 4) {
            // Payouts collected after their day was filed wait in returns the check refuses (the
            // day and coupon would be filed twice); each filed return, taken back (it has no EDP
            // number yet), takes them in, a person's payouts on one line, and is filed again.
            QSet<QString> filed;
            auto named = QRegularExpression(QStringLiteral("zbirni (\\d+) še brez EDP številke")).globalMatch(again.err);
            while (named.hasNext())
                filed.insert(named.next().captured(1));
            QVERIFY2(!filed.isEmpty(), qPrintable(again.err));
            for (const QString& id : std::as_const(filed))
                QCOMPARE(firm.cli({QStringLiteral("popravek"), id}).exitCode, 0);
            firm.waitingLines = firm.scalar(QStringLiteral("select count(*) from REK2_ANAL"))
                                + firm.scalar(QStringLiteral("select count(*) from REK2_ANAL_HST"));
            again = firm.xml();
        }
        QVERIFY2(again.exitCode == 0 || again.err.contains(QStringLiteral("Nabor je prazen")), qPrintable(again.err));
        QCOMPARE(firm.wholeness(), QString());
        QCOMPARE(firm.scalar(QStringLiteral("select count(*) from REK2_ZBIR")), 0.0);
        if (!besideCollection)
            QCOMPARE(firm.filedAsACleanRun(), QString());
    }

    // Two cancellations of one filed return at once: one is prepared, the other refused.
    void twoCancellationsAtOnce_data() { testdb::addBackendRows(); }
    void twoCancellationsAtOnce()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        Firm firm(backend);
        QVERIFY(firm.fileSmallDay());
        const QString id = firm.firstFiled();
        const Run edp = firm.cli({QStringLiteral("edp"), id, QStringLiteral("EDP-%1-1").arg(firm.payerDvs())});
        QVERIFY2(edp.exitCode == 0, qPrintable(edp.err));
        QProcess* a = firm.start({QStringLiteral("storno"), id});
        QProcess* b = firm.start({QStringLiteral("storno"), id});
        const Run ra = Firm::finish(a);
        const Run rb = Firm::finish(b);
        QCOMPARE(QSet<int>({ra.exitCode, rb.exitCode}), QSet<int>({0, 1}));
        QVERIFY((ra.exitCode ? ra.err : rb.err).contains(QStringLiteral("Storno dokumenta že obstaja!")));
        QCOMPARE(firm.scalar(QStringLiteral("select count(*) from REK2_ZBIR where CORRECTIONTYPE='S'")), 1.0);
    }

    // One EDP number given to two returns at once: one takes it, the other is refused.
    void oneEdpNumberForTwoReturnsAtOnce_data() { testdb::addBackendRows(); }
    void oneEdpNumberForTwoReturnsAtOnce()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        Firm firm(backend);
        QVERIFY(firm.fileSmallDay());
        const QString a = firm.firstFiled();
        const QString b = QString::number(qRound64(firm.scalar(QStringLiteral("select max(ID_REK2_ZBIR) from REK2_ZBIR_HST"))));
        QVERIFY(a != b);
        const QString number = QStringLiteral("EDP-%1-7").arg(firm.payerDvs());
        QProcess* pa = firm.start({QStringLiteral("edp"), a, number});
        QProcess* pb = firm.start({QStringLiteral("edp"), b, number});
        const Run ra = Firm::finish(pa);
        const Run rb = Firm::finish(pb);
        QCOMPARE(QSet<int>({ra.exitCode, rb.exitCode}), QSet<int>({0, 1}));
        QCOMPARE(firm.scalar(QStringLiteral("select count(*) from REK2_ZBIR_HST where DURS_ID_DOK='%1'").arg(number)), 1.0);
    }

    // A take-back ended before and after its commit: the return is either still filed with
    // its file, or back and written again with the old file in the archive; the next run
    // finishes what was begun.
    void takeBackKilled_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("fault");
        for (const QString& b : testdb::backends())
            for (const char* f : {"copy-recorded", "copy-committed"})
                QTest::newRow(qPrintable(b + u' ' + QLatin1String(f))) << b << QString::fromLatin1(f);
    }
    void takeBackKilled()
    {
        QFETCH(QString, backend);
        QFETCH(QString, fault);
        if (!testdb::requireBackend(backend))
            return;
        Firm firm(backend);
        QVERIFY(firm.fileSmallDay());
        const QString id = firm.firstFiled();
        const Run killed = firm.cli({QStringLiteral("popravek"), id}, env({{"REK2_FAULT", fault}}));
        QCOMPARE(killed.exitCode, 86);
        const bool committed = fault == QLatin1String("copy-committed");
        QCOMPARE(firm.scalar(QStringLiteral("select count(*) from REK2_ZBIR_HST where ID_REK2_ZBIR=") + id), committed ? 0.0 : 1.0);
        // The next run mends the archive and, after a committed take-back, writes the return again.
        const Run again = firm.xml();
        QVERIFY2(again.exitCode == 0 || (!committed && again.err.contains(QStringLiteral("Nabor je prazen"))), qPrintable(again.err));
        const QStringList archive = QDir(firm.home + QStringLiteral("/XMLArhiv")).entryList(QDir::Files);
        QCOMPARE(archive.size(), committed ? 1 : 0);
        if (committed)
            QVERIFY2(archive.first().endsWith(QLatin1String("_neuspesan.xml")), qPrintable(archive.first()));
        QCOMPARE(firm.filedAsACleanRun(), QString());
    }

    // A link left where a SQLite database's lock file goes: the actions are refused with a
    // message naming it, and the file it points at keeps its contents. Without the link the
    // lock file is made anew and the day is filed.
    void linkInPlaceOfTheLockFile()
    {
        Firm firm(QStringLiteral("sqlite"));
        QVERIFY(firm.prepare(400));
        const QString lock = firm.db.name + QStringLiteral("-rek2lock");
        QFile::remove(lock);
        Victim victim;
        QVERIFY(victim.linkAt(lock));
        for (const QStringList& args : {QStringList{QStringLiteral("collect"), kDay}, QStringList{QStringLiteral("xml"), kDay, kDay}}) {
            const Run refused = firm.cli(args);
            QCOMPARE(refused.exitCode, 1);
            QVERIFY2(refused.err.contains(QStringLiteral("Zaklepa baze ni mogoče dobiti")) && refused.err.contains(lock)
                         && refused.err.contains(QStringLiteral("simbolna povezava")),
                     qPrintable(refused.err));
            QVERIFY(victim.untouched());
        }
        QCOMPARE(firm.scalar(QStringLiteral("select count(*) from REK2_ZBIR_HST")), 0.0);
        QVERIFY(QFile::remove(lock));
        const Run run = firm.xml();
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(firm.filedAsACleanRun(), QString());
        QVERIFY(!SafeFile::isSymLink(lock));
        QVERIFY(victim.untouched());
    }

    // Each temporary file of a run is swapped for a link to somebody's file as soon as it
    // appears: that file keeps its contents, no return's file is a link, and a return whose
    // file was swapped before its unit is not filed (the run says which file). The next run
    // removes the links and files the rest.
    void temporaryFilesSwappedForLinks_data() { testdb::addBackendRows(); }
    void temporaryFilesSwappedForLinks()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        Firm firm(backend);
        QVERIFY(firm.prepare());
        Victim victim;
        Run run;
        int swapped = 0;
        {
            LinkSwapper swapper(firm.xmlDir, victim);
            QVERIFY(swapper.watching());
            run = firm.xml(env({{"REK2_XML_UNIT_MS", QStringLiteral("0")}}));
            swapped = swapper.stop();
        }
        QVERIFY(swapped > 0);
        QVERIFY(victim.untouched());
        QVERIFY2(run.exitCode == 1 && run.err.contains(QStringLiteral("nekdo zamenjal")), qPrintable(run.err));
        const QDir dir(firm.xmlDir);
        for (const QString& f : dir.entryList({QStringLiteral("*.xml")}, QDir::Files | QDir::System)) {
            QVERIFY2(!SafeFile::isSymLink(dir.filePath(f)), qPrintable(f));
            QVERIFY(run.out.contains(f));
        }
        const Run again = firm.xml();
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QVERIFY(victim.untouched());
        QCOMPARE(firm.scalar(QStringLiteral("select count(*) from REK2_ZBIR")), 0.0);
        for (const QString& f : dir.entryList(QDir::Files | QDir::System))
            QVERIFY2(!SafeFile::isSymLink(dir.filePath(f)), qPrintable(f));
    }

    // A program killed while a statement of it runs on the server (one that waits for a table
    // another session holds, as a long statement would run on): the server ends its session,
    // and the next program gets the filing lock within the lock's wait while the statement
    // could still not end. While the holder lived, a program that waited for it was told when
    // it was last seen alive and since when its statement runs.
    void killedHolderReleasesTheLock()
    {
        if (!testdb::requireBackend(QStringLiteral("postgres")))
            return;
        Firm firm(QStringLiteral("postgres"));
        QVERIFY(firm.prepare(400));
        db::Session blocker;
        blocker.setLogonData(firm.db.name, firm.db.user, firm.db.password);
        blocker.logon();
        QSqlQuery block(blocker.database());
        QVERIFY(block.exec(QStringLiteral("BEGIN")));
        QVERIFY(block.exec(QStringLiteral("LOCK TABLE REK2_ANAL IN EXCLUSIVE MODE")));

        QProcess* holder = firm.start({QStringLiteral("collect"), kDay});
        db::Session watcher;
        watcher.setLogonData(firm.db.name, firm.db.user, firm.db.password);
        watcher.logon();
        bool stuck = false;
        for (int i = 0; i < 1200 && !stuck && holder->state() != QProcess::NotRunning; ++i) {
            QSqlQuery q(watcher.database());
            stuck = q.exec(QStringLiteral("select count(*) from pg_stat_activity where datname = current_database() "
                                          "and application_name = 'rek2cli' and wait_event_type = 'Lock'"))
                    && q.next() && q.value(0).toInt() == 1;
            if (!stuck)
                QTest::qWait(50);
        }
        QVERIFY2(stuck, "the collection never waited for the table");

        const Run waited = firm.cli({QStringLiteral("collect"), kDay}, env({{"REK2_LOCK_WAIT", QStringLiteral("1")}}));
        QCOMPARE(waited.exitCode, 1);
        for (const char* said : {"Baza je zasedena", "(rek2cli: Prenos iz DOG)", "nazadnje viden živ", "ukaz v bazi teče od"})
            QVERIFY2(waited.err.contains(QString::fromUtf8(said)), qPrintable(waited.err));

        holder->kill();
        holder->waitForFinished();
        delete holder;
        // The table is still held: only the end of the dead program's session frees the lock.
        db::Session next;
        next.setLogonData(firm.db.name, firm.db.user, firm.db.password);
        next.logon();
        next.setLockWait(30);
        try {
            const db::FilingLock lock(next, QStringLiteral("test"));
        } catch (const Error& e) {
            QFAIL(qPrintable(e.message()));
        }
        QVERIFY(block.exec(QStringLiteral("ROLLBACK")));
        const Run run = firm.xml();
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(firm.filedAsACleanRun(), QString());
    }

    // A run while another program holds the lock waits, says for whom, and is refused after
    // the wait without changing anything.
    void waitsForTheLockThenRefuses_data() { testdb::addBackendRows(); }
    void waitsForTheLockThenRefuses()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        Firm firm(backend);
        QVERIFY(firm.prepare(400));
        db::Session holder;
        holder.setLogonData(firm.db.name, firm.db.user, firm.db.password);
        holder.logon();
        {
            const db::FilingLock lock(holder, QStringLiteral("test"));
            const Run refused = firm.xml(env({{"REK2_LOCK_WAIT", QStringLiteral("1")}}));
            QCOMPARE(refused.exitCode, 1);
            QVERIFY2(refused.err.contains(QStringLiteral("Baza je zasedena")), qPrintable(refused.err));
            QVERIFY2(refused.err.contains(QStringLiteral("(%1: test)").arg(QCoreApplication::applicationName())),
                     qPrintable(refused.err));
            QCOMPARE(firm.scalar(QStringLiteral("select count(*) from REK2_ZBIR_HST")), 0.0);
        }
        // Released: the next run goes through.
        QCOMPARE(firm.xml().exitCode, 0);
        QCOMPARE(firm.filedAsACleanRun(), QString());
    }
};

QTEST_GUILESS_MAIN(TestFiling)
#include "tst_filing.moc"
