// The opening of the program's files in folders other accounts may write in: a link or
// something other than a plain file in a file's place is refused and nothing is written
// through it, a new file is made exclusively, and a failed write names the system's cause.
#include "base/Error.h"
#include "base/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rek2;

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void put(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

// One way the program writes a file; returns the reason it was refused, empty when it wrote.
using Writer = std::function<QString(const QString& path)>;

QString refusalOf(SafeFile&& f)
{
    if (f.isOpen() && f.write("written by the program\n") && f.close())
        return {};
    return f.errorString();
}

QString refusalOf(const std::function<void()>& write)
{
    try {
        write();
        return {};
    } catch (const Error& e) {
        return e.message();
    }
}

} // namespace

Q_DECLARE_METATYPE(Writer)

class TestSafeFile : public QObject {
    Q_OBJECT
private slots:
    void linkAndOtherThingsInAFilesPlace_data()
    {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<QString>("standing"); // what stands at the file's name
        const QList<QPair<const char*, Writer>> writers{
            {"new file", [](const QString& p) { return refusalOf(SafeFile(p, SafeFile::Mode::CreateNew)); }},
            {"log", [](const QString& p) { return refusalOf(SafeFile(p, SafeFile::Mode::Append)); }},
            {"lock file", [](const QString& p) { return refusalOf(SafeFile(p, SafeFile::Mode::ReadWrite)); }},
            {"read", [](const QString& p) {
                 SafeFile f(p, SafeFile::Mode::Read);
                 return f.isOpen() ? QString() : f.errorString();
             }},
            {"whole content", [](const QString& p) { return refusalOf([&] { SafeFile::replaceContents(p, "new content\n"); }); }},
            {"copy target", [](const QString& p) {
                 const QString source = p + QStringLiteral(".source");
                 put(source, "copied\n");
                 return refusalOf([&] { SafeFile::copy(source, p); });
             }},
        };
        for (const auto& [name, writer] : writers)
            for (const char* standing : {"link", "dangling link", "pipe"})
                QTest::addRow("%s, %s", name, standing) << writer << QString::fromLatin1(standing);
    }
    void linkAndOtherThingsInAFilesPlace()
    {
        QFETCH(Writer, writer);
        QFETCH(QString, standing);
        QTemporaryDir shared, elsewhere;
        const QString victim = elsewhere.filePath(QStringLiteral("placa.txt"));
        put(victim, "somebody's file, 38 bytes long ......\n");
        const QString name = shared.filePath(QStringLiteral("REK2_file"));
        const QByteArray nativeName = QFile::encodeName(name);
        if (standing == u"link")
            QCOMPARE(::symlink(QFile::encodeName(victim).constData(), nativeName.constData()), 0);
        else if (standing == u"dangling link")
            QCOMPARE(::symlink(QFile::encodeName(elsewhere.filePath(QStringLiteral("new"))).constData(), nativeName.constData()), 0);
        else
            QCOMPARE(::mkfifo(nativeName.constData(), 0600), 0); // an open that waited for a reader would hang here

        const QString refusal = writer(name);
        QVERIFY2(!refusal.isEmpty(), "written");
        if (standing == u"pipe") {
            QVERIFY2(refusal.contains(QStringLiteral("ni navadna datoteka")) || refusal.contains(QString::fromLocal8Bit(std::strerror(EEXIST))),
                     qPrintable(refusal));
        } else {
            QVERIFY2(refusal.contains(QStringLiteral("simbolna povezava")), qPrintable(refusal));
            QVERIFY(SafeFile::isSymLink(name));
        }
        QCOMPARE(contents(victim), QByteArray("somebody's file, 38 bytes long ......\n"));
        QVERIFY(!QFileInfo::exists(elsewhere.filePath(QStringLiteral("new"))));
        // Whatever was refused left nothing of its own behind.
        QStringList left = QDir(shared.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        left.removeAll(QStringLiteral("REK2_file.source"));
        QCOMPARE(left, QStringList{QStringLiteral("REK2_file")});
    }

    // A new file never takes over an existing one; a unique one gets a name nobody chose
    // before, and knows when its name no longer holds it.
    void newFilesAreMadeExclusively()
    {
        QTemporaryDir dir;
        const QString existing = dir.filePath(QStringLiteral("a.tml"));
        put(existing, "kept");
        SafeFile again(existing, SafeFile::Mode::CreateNew);
        QVERIFY(!again.isOpen());
        QCOMPARE(again.error(), EEXIST);
        QCOMPARE(contents(existing), QByteArray("kept"));

        SafeFile one = SafeFile::createUnique(dir.path(), QStringLiteral("REK2_X_1"), QStringLiteral(".tml"));
        SafeFile two = SafeFile::createUnique(dir.path() + u'/', QStringLiteral("REK2_X_1"), QStringLiteral(".tml"));
        QVERIFY(one.isOpen() && two.isOpen());
        QVERIFY(one.path() != two.path());
        static const QRegularExpression pattern(QStringLiteral("/REK2_X_1\\.\\d+-[0-9a-f]{8}\\.tml$"));
        QVERIFY2(pattern.match(one.path()).hasMatch(), qPrintable(one.path()));
        QVERIFY(one.isAt(one.path()));
        QVERIFY(!one.isAt(two.path()));
        // Replaced under its name: no longer there.
        QVERIFY(QFile::remove(one.path()));
        put(one.path(), "other");
        QVERIFY(!one.isAt(one.path()));
    }

    // The whole content replaced: the new text, the old permissions, no temporary file left;
    // appending keeps what is there.
    void replaceAndAppend()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("rek2.ini"));
        put(ini, "[old]\n");
        QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        SafeFile::replaceContents(ini, "[new]\n");
        QCOMPARE(contents(ini), QByteArray("[new]\n"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(ini).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("rek2.ini")});

        const QString log = dir.filePath(QStringLiteral("Log.txt"));
        for (const char* line : {"one\n", "two\n"}) {
            SafeFile f(log, SafeFile::Mode::Append);
            QVERIFY(f.write(line) && f.close());
        }
        QCOMPARE(contents(log), QByteArray("one\ntwo\n"));
    }

    // A write the system refuses says why in the system's words, not as an unknown error.
    // A log past its limit is moved aside once (the older generation replaced); a log under it
    // and a link in its place are left as they are.
    void logsAreRotated()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath("Log.txt");
        const auto fill = [](const QString& path, qint64 size) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write(QByteArray(size, 'x')) == size);
        };
        fill(log, 100);
        SafeFile::rotateLog(log, 100);
        QVERIFY(QFile::exists(log) && !QFile::exists(log + ".1"));
        fill(log + ".1", 5); // an older generation
        fill(log, 101);
        SafeFile::rotateLog(log, 100);
        QVERIFY(!QFile::exists(log));
        QCOMPARE(QFileInfo(log + ".1").size(), 101);
        QVERIFY(QFile::link(log + ".1", log));
        SafeFile::rotateLog(log, 100);
        QVERIFY(QFileInfo(log).isSymLink());
    }

    void failedWriteNamesItsCause()
    {
        QTemporaryDir dir;
        SafeFile f(dir.filePath(QStringLiteral("big.tml")), SafeFile::Mode::CreateNew);
        QVERIFY(f.isOpen());
        rlimit before{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit small = before;
        small.rlim_cur = 4096;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool written = f.write(QByteArray(64 * 1024, 'x'));
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!written);
        QCOMPARE(f.error(), EFBIG);
        QCOMPARE(f.errorString(), QString::fromLocal8Bit(std::strerror(EFBIG)));
    }
};

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
