// The parameters tab's services: the left panel saved into the settings file and REK2_SIF,
// the import mapping saved by its own save.
#include "HostFixture.h"
#include "TestDatabases.h"
#include "base/Error.h"
#include "base/IniFile.h"
#include "tab/CollectionTab.h"
#include "collect/CollectionService.h"
#include "collect/ParametersService.h"
#include "context/RekContext.h"
#include "context/Startup.h"
#include "db/Query.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace rek2;

namespace {

// Payout day used by the collection test below.
const QDate kDay(2024, 3, 15);

// Bundles what one test needs; members are destroyed in reverse order, so host and ctx go before
// the session they were built on.
struct Env {
    std::unique_ptr<db::Session> session;
    RecordingMessages messages;
    std::unique_ptr<RekContext> ctx;
    std::unique_ptr<HostFixture> host;
    QTemporaryDir dir;

    // Returns false when the backend is unavailable, letting the calling test return silently.
    bool open(const QString& backend, const QByteArray& ini)
    {
        if (!testdb::requireBackend(backend))
            return false;
        session = testdb::open(backend);
        host = std::make_unique<HostFixture>(*session);
        // Two REK2_SIF rows the panel must show: one that the settings file does not override and
        // one the save is expected to change.
        testdb::write(*session, "INSERT INTO REK2_SIF (SSF, NZV, AKT) VALUES ('ODGOV_OSB', 'Ana Baza', 'D')");
        testdb::write(*session, "INSERT INTO REK2_SIF (SSF, NZV, AKT) VALUES ('NAZIV_IZP', 'Stari naziv', 'D')");
        // The settings file is written before the context exists, so Startup reads this exact
        // text.
        QFile f(dir.filePath("rek2.ini"));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(ini);
        f.close();
        // Both settings sources are read in start-up order, the file before the database.
        ctx = std::make_unique<RekContext>(*session, messages);
        Startup startup(*ctx, dir.path());
        startup.readSettingsFile();
        startup.readDatabaseSettings();
        return true;
    }
    // Distinguishes three cases: "NULL" for a row whose NZV is null, "none" for no row, otherwise
    // the stored text.
    QString sif(const char* ssf)
    {
        db::Query q(*session);
        q.setSql(QStringLiteral("SELECT NZV FROM REK2_SIF WHERE SSF = :S"));
        q.setVariable("S", QString::fromLatin1(ssf));
        q.execute();
        return q.next() ? (q.value(0).isNull() ? QStringLiteral("NULL") : q.value(0).toString()) : QStringLiteral("none");
    }
    QString iniText()
    {
        QFile f(dir.filePath("rek2.ini"));
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
};

// CR LF endings, a comment line, a key the program does not use and a second section, so a save
// can be checked for keeping what it does not own.
const QByteArray kIni = "; nastavitve\r\n[Splošno]\r\nXMLPath=./XML\r\nDebug=0\r\nOdgovornaOsebaTel=01 111\r\n"
                        "Tuje=ostane\r\n[Drugo]\r\nKljuc=vrednost\r\n";

} // namespace

class TestParameters : public QObject {
    Q_OBJECT

private slots:
    void fillShowsTheMarks_data() { testdb::addBackendRows(); }
    // The panel takes each value from REK2_SIF, host person 2 or the settings file, and marks
    // where the file supplied it.
    void fillShowsTheMarks()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend, kIni))
            return;
        const ParametersService::Panel p = ParametersService::fill(*e.ctx);
        QCOMPARE(p.izp, QString("Stari naziv"));
        QCOMPARE(p.izpDvs, QString("12345678")); // host person 2's default
        QCOMPARE(p.odgOsb, QString("Ana Baza"));
        // OdgovornaOseba is absent from the file, so its mark is off, while the phone number is in
        // the file and marked.
        QVERIFY(!p.odgOsebaIni);
        QCOMPARE(p.telOdgOsb, QString("01 111"));
        QVERIFY(p.odgOsebaTelIni);
        QCOMPARE(p.xmlPot, QString("./XML"));
        // The event-code fields are hidden while settings are complete; the collection test below
        // shows them appear after a failed collection.
        QVERIFY(!p.codesShown);
    }

    // The settings file keeps what the save does not change; the rows follow the Part's rules.
    void saveLeftPanel_data() { testdb::addBackendRows(); }
    void saveLeftPanel()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend, kIni))
            return;
        ParametersService::Panel p = ParametersService::fill(*e.ctx);
        p.izp = "Borzna hiša d.d.";      // equal to host person 2: the row is emptied
        p.izpNaslov = "Nova 1";          // no row yet: inserted
        p.vplPodrcn = "SI56 1";          // no row: not stored
        p.xmlPot = "\\XML2";
        p.telOdgOsb = "01 222";
        // The save writes the panel's values to REK2_SIF, the context's settings and the settings
        // file in the temporary folder.
        ParametersService::save(*e.ctx, p, e.dir.path());

        QCOMPARE(e.sif("NAZIV_IZP"), QString("NULL"));
        QCOMPARE(e.ctx->settings.nazivIzp, QString("Borzna hiša d.d."));
        QCOMPARE(e.sif("NASLOV_IZP"), QString("Nova 1"));
        QCOMPARE(e.sif("VPL_PODRCN"), QString("none"));
        QCOMPARE(e.ctx->settings.vplPodrcn, QString());
        // The phone's mark is shown: the person shown is written to the file as well.
        QCOMPARE(e.ctx->settings.iniOdgovornaOseba, QString("Ana Baza"));
        QCOMPARE(e.ctx->settings.xmlPathIni, QString("\\XML2"));
        // The new XML folder is created by the save.
        QVERIFY(QDir(e.ctx->settings.xmlPath).exists());
        QVERIFY(e.messages.shown.isEmpty());

        const IniFile ini(e.dir.filePath("rek2.ini"));
        QCOMPARE(ini.value("Splošno", "XMLPath"), QString("\\XML2"));
        QCOMPARE(ini.value("Splošno", "OdgovornaOseba"), QString("Ana Baza"));
        QCOMPARE(ini.value("Splošno", "OdgovornaOsebaTel"), QString("01 222"));
        QCOMPARE(ini.value("Splošno", "Tuje"), QString("ostane"));
        QCOMPARE(ini.value("Drugo", "Kljuc"), QString("vrednost"));
        // The comment line and the first section header come through byte for byte, CR LF
        // included.
        QVERIFY(e.iniText().startsWith("; nastavitve\r\n[Splošno]\r\n"));
        // Written through a temporary file and a rename: nothing else is left in the folder.
        QStringList files = QDir(e.dir.path()).entryList(QDir::Files);
        // A log file may appear in the folder and is not part of the check.
        files.removeAll("Log.txt");
        QCOMPARE(files, QStringList{"rek2.ini"});
    }

    // Event codes saved on the tab reach the very next collection.
    void eventCodesReachTheNextCollection_data() { testdb::addBackendRows(); }
    void eventCodesReachTheNextCollection()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend, kIni))
            return;
        // A single payout of person 10 on kDay, with rates, security and coupon.
        e.host->addRates();
        e.host->addPerson(10, "Janez", "Novak", "11111111");
        e.host->addSecurity(1, "KRKG", 2);
        e.host->addCoupon(100, 1, 7, "D", 2.0);
        e.host->addPayout(1, 10, 100, 1, kDay, 100, 20);
        e.ctx->settings.hasBrutoDiv = true;
        e.ctx->settings.danZacetka = "01.07.2008";
        CollectionTab tab(*e.ctx);
        tab.datumOd = tab.datumDo = kDay;
        // Without an event-code setting the collection refuses to run and throws.
        QVERIFY_THROWS_EXCEPTION(Error, tab.collect());

        ParametersService::Panel p = ParametersService::fill(*e.ctx);
        // After the failure the panel shows the event-code fields.
        QVERIFY(p.codesShown);
        p.sfDogDvcOdt = "'DO1'";
        ParametersService::save(*e.ctx, p, e.dir.path());
        QCOMPARE(IniFile(e.dir.filePath("rek2.ini")).value("Splošno", "SfDogDvcOdt"), QString("'DO1'"));
        // The same tab collects again and now succeeds using the code saved a moment ago.
        tab.collect();
        db::Query q(*e.session);
        q.setSql("SELECT COUNT(*) FROM REK2_ANAL");
        q.execute();
        QVERIFY(q.next());
        // The one payout gives one analysis row; the count is compared as a double since backends
        // may return it as a decimal.
        QCOMPARE(q.value(0).toDouble(), 1.0);

        // An emptied field is not saved.
        p.sfDogDvcOdt.clear();
        ParametersService::save(*e.ctx, p, e.dir.path());
        QCOMPARE(e.ctx->settings.sfDogDvcOdt, QString("'DO1'"));
    }

    // The mapping: the first save creates the one row, the next updates it.
    void mapping_data() { testdb::addBackendRows(); }
    void mapping()
    {
        QFETCH(QString, backend);
        Env e;
        if (!e.open(backend, kIni))
            return;
        // A fresh database has no mapping row.
        QVERIFY(!ParametersService::loadMapping(*e.ctx).exists);
        ImportMapping m;
        m.startPodatkov = 3;
        m.setValue("KOLONA_A052", "AZ");
        ParametersService::saveMapping(*e.ctx, m);
        m.setValue("SFVP", "BA");
        ParametersService::saveMapping(*e.ctx, m);
        const ImportMapping back = ParametersService::loadMapping(*e.ctx);
        QVERIFY(back.exists);
        QCOMPARE(back.startPodatkov, 3);
        QCOMPARE(back.value("KOLONA_A052"), QString("AZ"));
        QCOMPARE(back.value("SFVP"), QString("BA"));
        // A column never set reads back as an empty string.
        QCOMPARE(back.value("KOLONA_012"), QString());
        db::Query q(*e.session);
        q.setSql("SELECT COUNT(*) FROM REK2_IMPORT_PARAMS");
        q.execute();
        QVERIFY(q.next());
        // Two saves leave exactly one row: the second updated it.
        QCOMPARE(q.value(0).toDouble(), 1.0);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestParameters)
#include "tst_parameters.moc"
