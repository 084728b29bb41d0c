// Run-time translation without widgets: the translation tables behind the alias "LB", write
// mode, the language cache, the maintenance of "TevTranslation.ini" and the SQL-file transfer.
#include "TestDatabases.h"
#include "base/IniFile.h"
#include "toolkit/translate/core/SqlExport.h"
#include "toolkit/translate/core/TranslationEngine.h"
#include "toolkit/translate/core/TranslationFiles.h"
#include "toolkit/translate/core/TranslationStore.h"
#include "toolkit/translate/core/TranslationTables.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace rek2;
using namespace rek2::toolkit;

namespace {

// A program folder whose alias registry names a fresh test database as "LB".
struct Env {
    // The temporary folder is the program folder for one test: it and every file written into it
    // are removed when the Env goes out of scope.
    QTemporaryDir dir;
    QString folder;

    // Returns false when testdb::requireBackend refuses the backend, and every test then returns
    // at once; otherwise it reports whether the alias "LB" yields a store.
    bool open(const QString& backend)
    {
        if (!testdb::requireBackend(backend))
            return false;
        folder = dir.path();
        const testdb::Database db = testdb::create(backend);
        // The alias section carries the created database's name, user and password; store() looks
        // up "LB" in this registry inside the folder.
        write("aliases.ini", QStringLiteral("[LB]\nDriver=ORACLE\nSERVER NAME=%1\nUSER NAME=%2\nPASSWORD=%3\n")
                                 .arg(db.name, db.user, db.password));
        // The reset comes after aliases.ini is written and before the first store() call, so the
        // lookup starts from this folder's registry; cleanup() and the round-trip test reset
        // between Envs as well.
        TranslationDatabase::reset();
        return store() != nullptr;
    }
    // Asked anew on each use rather than kept, so every helper goes through the same lookup by
    // folder and alias.
    TranslationStore* store() { return TranslationDatabase::store(folder, QStringLiteral("LB")); }
    void write(const QString& name, const QString& text)
    {
        QFile f(QDir(folder).filePath(name));
        // A failing QVERIFY returns from write() only, not from the calling test, but the failure
        // is still recorded.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    QString read(const QString& name)
    {
        QFile f(QDir(folder).filePath(name));
        // A missing file reads as an empty string, so the contains() checks on logs fail instead
        // of stopping the test.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // single() returns the first value as text; toInt() turns a non-numeric answer into 0.
    int count(const QString& table) { return store()->single(QStringLiteral("select count(*) from ") + table).toInt(); }
    // An engine as at the creation of a form, with the given settings.
    std::unique_ptr<TranslationEngine> engine(bool writeMode, const QString& language = QStringLiteral("ENG"))
    {
        // Creating and initializing an engine also runs the maintenance listed in
        // TevTranslation.ini; deleteMaintenance relies on this and discards the engine.
        auto e = std::make_unique<TranslationEngine>(folder);
        e->initialize();
        e->translation = true;
        e->writeMode = writeMode;
        e->onlyCreateTranslations = writeMode;
        // The language is set after initialize(), which would otherwise leave the default "SLO"
        // when no TevTrans.ini exists.
        e->setLanguage(language);
        return e;
    }
    // Registers a text in write mode and translates it as the editor's save does.
    void translate(const QString& form, const QString& name, const QString& original, const QString& translation)
    {
        // Write mode with only-create registers the original and an untranslated row without
        // asking the editor.
        auto e = engine(true);
        e->beginForm(form);
        e->getTranslation(name, original);
        e->endForm(form);
        // The translation is then stored directly, as the editor would, under the form id the
        // engine obtained and the engine's language.
        store()->saveText(e->formId(), name, e->language, translation);
    }
};

} // namespace

class TstTranslate : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function, so the next one cannot reach a store left from this one.
    void cleanup() { TranslationDatabase::reset(); }

    void tablesAndFallback_data() { testdb::addBackendRows(); }
    void tablesAndFallback()
    {
        QFETCH(QString, backend);
        Env env;
        if (!env.open(backend))
            return;
        // A fresh database starts with every translation table empty.
        for (const QString& t : TranslationTables::names())
            QCOMPARE(env.count(t), 0);
        // Created once: the second look finds everything in place.
        QVERIFY(TranslationTables::createMissing(env.store()->session()).isEmpty());

        // Without the alias in the registry the tables live in a file in the program folder.
        QTemporaryDir other;
        // This folder has no aliases.ini, so "LB" is served from the fallback file that the next
        // line checks for.
        TranslationStore* local = TranslationDatabase::store(other.path(), QStringLiteral("LB"));
        QVERIFY(local);
        QVERIFY(QFileInfo::exists(TranslationDatabase::fallbackFile(other.path(), QStringLiteral("LB"))));
        QCOMPARE(local->single("select count(*) from PREVOD_FORME"), QStringLiteral("0"));
    }

    void settingsStep_data() { testdb::addBackendRows(); }
    void settingsStep()
    {
        QFETCH(QString, backend);
        Env env;
        if (!env.open(backend))
            return;
        // The code is stored in lower case; the engine below reports it as "ENG" with the
        // description "English".
        env.store()->insertLanguage(QStringLiteral("eng"), QStringLiteral("English"));
        {
            // Without "TevTrans.ini": Slovenian, nothing translated, the description still read.
            TranslationEngine e(env.folder);
            e.initialize();
            QCOMPARE(e.language, QStringLiteral("SLO"));
            QVERIFY(!e.translation);
            QVERIFY(!e.writeMode);
            // With translation off, the original text comes back unchanged.
            QCOMPARE(e.getTranslation("bOK", "V redu"), QStringLiteral("V redu"));
        }
        env.write("TevTrans.ini", "[TEV]\nLANGUAGE=eng\nTRANSLATE=1\nWRITE.TRANS=1\nAUTOCREATE=1\n");
        TranslationEngine e(env.folder);
        int inits = 0;
        e.onInitTranslation = [&] { ++inits; };
        e.initialize();
        QCOMPARE(e.language, QStringLiteral("ENG"));
        QCOMPARE(e.languageText, QStringLiteral("English"));
        QVERIFY(e.translation && e.writeMode && e.autoCreateTranslations);
        // Compare importMaintenance, where the callback is raised twice.
        QCOMPARE(inits, 1); // nothing imported: raised once
        // With an empty second argument the cache file is "LNG/_<language>.lng" under the program
        // folder.
        QCOMPARE(LanguageCache::filePath(env.folder, "", "SLO"), QDir(env.folder).filePath("LNG/_SLO.lng"));
    }

    // Write mode registers an untranslated text once (original and an untranslated row) and
    // finds its row the next time; the editor is asked for it unless only-create is on.
    void writeModeRegistersOnce_data() { testdb::addBackendRows(); }
    void writeModeRegistersOnce()
    {
        QFETCH(QString, backend);
        Env env;
        if (!env.open(backend))
            return;
        // The second run must find the rows the first created, so the counts below stay at one
        // form and two texts.
        for (int run = 0; run < 2; ++run) {
            auto e = env.engine(true);
            e->beginForm("TfDemo");
            QVERIFY(!e->formId().isEmpty());
            QCOMPARE(e->getTranslation("lNaziv", "Naziv:"), QStringLiteral("Naziv:"));
            QCOMPARE(e->getTranslation("lOpomba", "Pazi, to je 'rek'"), QStringLiteral("Pazi, to je 'rek'"));
            e->endForm("TfDemo");
        }
        QCOMPARE(env.count("PREVOD_FORME"), 1);
        QCOMPARE(env.count("PREVOD_ORG"), 2);
        QCOMPARE(env.count("PREVOD_DATA"), 2);
        QCOMPARE(env.store()->single("select orgtext from prevod_org where name='lOpomba'"),
                 QStringLiteral("Pazi, to je 'rek'"));
        // Registered rows are marked "N" until a translation is saved.
        QCOMPARE(env.store()->single("select translated from prevod_data where name='lNaziv'"), QStringLiteral("N"));

        // Without only-create the existing untranslated row opens the editor, and its saved
        // answer is the text.
        auto e = env.engine(true);
        // With only-create off, an untranslated row found in the database is handed to the editor.
        e->onlyCreateTranslations = false;
        QStringList asked;
        e->editText = [&](const QString& name) {
            asked << name;
            // The stub stores the answer itself, as the editor's save does, and returns the text
            // that getTranslation must hand back.
            env.store()->saveText(e->formId(), name, e->language, "Name:");
            return EditAnswer{"Name:", true, false, true};
        };
        e->beginForm("TfDemo");
        QCOMPARE(e->getTranslation("lNaziv", "Naziv:"), QStringLiteral("Name:"));
        QCOMPARE(asked, QStringList{"lNaziv"});
        QVERIFY(e->onlyCreateTranslations); // the editor's F4 answer
        // Not asked because the previous answer switched only-create back on; the given original
        // "Pazi" comes back, since the row is still untranslated.
        QCOMPARE(e->getTranslation("lOpomba", "Pazi"), QStringLiteral("Pazi")); // not asked any more
        e->endForm("TfDemo");
        QCOMPARE(asked.size(), 1);
        QCOMPARE(env.count("PREVOD_DATA"), 2);
        // Each form logs one line "name=HH:MM:SS:mmm", the format of formatElapsed; for example
        // 3723004 ms is written 01:02:03:004.
        QVERIFY(env.read("PrevodForme.Log").contains(QRegularExpression("^TfDemo=\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d$",
                                                                        QRegularExpression::MultilineOption)));
    }

    // Texts with apostrophes and double quotes travel as bound values: stored, translated and
    // found again.
    void apostropheRoundTrip_data() { testdb::addBackendRows(); }
    void apostropheRoundTrip()
    {
        QFETCH(QString, backend);
        Env env;
        if (!env.open(backend))
            return;
        // Apostrophes appear in the form name and the control name too, not only in the texts.
        const QString original = QStringLiteral("Ne briši 'vseh' vrstic");
        const QString translation = QStringLiteral("Don't delete \"all\" rows");
        env.translate("TfDemo'x", "lOpis'", original, translation);
        auto e = env.engine(false);
        e->beginForm("TfDemo'x");
        QVERIFY(!e->formId().isEmpty());
        QCOMPARE(e->getTranslation("lOpis'", original), translation);
        // The listing by form, language and sort order must give back the original exactly as
        // stored.
        const auto rows = env.store()->list(e->formId(), "ENG", true, TranslationStore::orderClause("NAME"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].orgText, original);
        const auto edit = env.store()->textForEdit(e->formId(), "lOpis'", "ENG");
        QVERIFY(edit);
        QCOMPARE(edit->translText, translation);
        e->endForm("TfDemo'x");
    }

    // A valid cache answers a text missing from the map without any statement; a text missing
    // from the cache falls through to the database; a changed form date makes the cache invalid.
    void cacheAnswersWithoutQuery_data() { testdb::addBackendRows(); }
    void cacheAnswersWithoutQuery()
    {
        QFETCH(QString, backend);
        Env env;
        if (!env.open(backend))
            return;
        env.translate("TfDemo", "lNaziv", "Naziv:", "Name:");
        {
            auto e = env.engine(false);
            e->beginForm("TfDemo");
            QCOMPARE(e->getTranslation("lNaziv", "Naziv:"), QStringLiteral("Name:"));
            e->endForm("TfDemo");
        }
        // The engine without write mode left a per-language cache after endForm.
        const QString cacheFile = LanguageCache::filePath(env.folder, "", "ENG");
        QVERIFY(QFileInfo::exists(cacheFile));
        {
            LanguageCache c;
            c.open(cacheFile);
            QCOMPARE(c.value("TfDemo", "lNaziv"), QStringLiteral("Name:"));
            // The cache keeps the form's change date under DT_CHANGE; the engine compares it with
            // the database to judge validity.
            QVERIFY(!c.value("TfDemo", "DT_CHANGE").isEmpty());
            // A value that exists only in the cache, so getting it back below proves the cache
            // answered.
            c.setValue("TfDemo", "lStaro", "Old text\nsecond line");
            c.close();
        }
        auto e = env.engine(false);
        e->beginForm("TfDemo");
        QVERIFY(e->cacheValid());
        // statementCount is the store's running count of statements; comparing it before and after
        // shows whether a lookup reached the database.
        const int before = env.store()->statementCount();
        QCOMPARE(e->getTranslation("lStaro", "Star tekst"), QStringLiteral("Old text\nsecond line"));
        QCOMPARE(e->getTranslation("lNaziv", "Naziv:"), QStringLiteral("Name:")); // from the map
        QCOMPARE(env.store()->statementCount(), before);
        // A text absent from both the map and the cache costs exactly one statement and returns
        // the original.
        QCOMPARE(e->getTranslation("lNovo", "Nov tekst"), QStringLiteral("Nov tekst"));
        QCOMPARE(env.store()->statementCount(), before + 1);
        e->endForm("TfDemo");

        // Any other change date makes the cache invalid, so "lStaro", which exists only in the
        // cache, falls back to its original.
        env.store()->execute("update prevod_forme set dt_change=:D", {{"D", QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6))}});
        auto again = env.engine(false);
        again->beginForm("TfDemo");
        QVERIFY(!again->cacheValid());
        QCOMPARE(again->getTranslation("lStaro", "Star tekst"), QStringLiteral("Star tekst"));
        again->endForm("TfDemo");
    }

    void keyCounters_data() { testdb::addBackendRows(); }
    void keyCounters()
    {
        QFETCH(QString, backend);
        Env env;
        if (!env.open(backend))
            return;
        TranslationStore& s = *env.store();
        // Each call with the default argument advances the counter: 1, then 2.
        QCOMPARE(s.nextKey("Prevod_org"), QStringLiteral("1"));
        QCOMPARE(s.nextKey("Prevod_org"), QStringLiteral("2"));
        // With false the next value is returned without advancing it, so 3 comes back twice.
        QCOMPARE(s.nextKey("Prevod_org", false), QStringLiteral("3"));
        QCOMPARE(s.nextKey("Prevod_org", false), QStringLiteral("3"));
        // An unknown key starts at 1.
        QCOMPARE(s.nextKey("Drugi", false), QStringLiteral("1"));
        s.execute("update S_KLJUCI set PREDPONA='P-', PRIPONA='/X' where IDKLJUC='Drugi'");
        // Prefix and suffix wrap the number; the counter did not move at the earlier peek, so the
        // number is still 1.
        QCOMPARE(s.nextKey("Drugi"), QStringLiteral("P-1/X"));
        // Rows imported from another database: new ids start past the largest one.
        s.insertForm("40", "TfUvozen", "");
        // With a row of id 40 already present, the next id is 41 and then 42, past the largest
        // existing one.
        QCOMPARE(s.newId("Prevod_forme", "prevod_forme", "id_prevoda"), QStringLiteral("41"));
        QCOMPARE(s.newId("Prevod_forme", "prevod_forme", "id_prevoda"), QStringLiteral("42"));
    }

    void splitScript_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("statements");
        QTest::newRow("one per line") << "a;\nb;\n" << QStringList{"a", "b"};
        QTest::newRow("last without ;") << "a;\nb" << QStringList{"a", "b"};
        // Lines of one statement are joined with a line break and their leading spaces trimmed.
        QTest::newRow("collected lines") << "insert into x\n  values (1);\n" << QStringList{"insert into x\nvalues (1)"};
        // Comment lines (even one ending in ";"), blank lines and the "\r" of Windows line ends
        // add no statement.
        QTest::newRow("comments and blanks") << "-- note\n\n  a;\r\n-- b;\n" << QStringList{"a"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void splitScript()
    {
        QFETCH(QString, content);
        QFETCH(QStringList, statements);
        QStringList got;
        for (const QStringList& lines : rek2::toolkit::splitScript(content))
            got << lines.join(u'\n');
        QCOMPARE(got, statements);
    }

    // DELETE "ALL" empties the three tables, is rewritten to "0", and leaves the later entries
    // for another run; a single form's entry deletes that form only.
    void deleteMaintenance_data() { testdb::addBackendRows(); }
    void deleteMaintenance()
    {
        QFETCH(QString, backend);
        Env env;
        if (!env.open(backend))
            return;
        env.translate("TfEna", "lA", "A", "A-en");
        env.translate("TfDva", "lB", "B", "B-en");
        env.store()->insertLanguage("ENG", "English");
        // The key "TFENA" matches the form "TfEna", so the key comparison ignores case.
        env.write("TevTranslation.ini", "[DELETE]\nTFENA=1\n");
        env.engine(false);
        QCOMPARE(env.count("PREVOD_FORME"), 1);
        QCOMPARE(env.count("PREVOD_DATA"), 1);
        QCOMPARE(env.store()->single("select formname from prevod_forme"), QStringLiteral("TfDva"));
        QCOMPARE(IniFile(QDir(env.folder).filePath("TevTranslation.ini")).value("DELETE", "TFENA"), QStringLiteral("0"));

        // After ALL runs, the entries that follow it stay untouched for another run, as the checks
        // below show.
        env.write("TevTranslation.ini", "[DELETE]\nALL=1\nTfDva=1\n");
        env.engine(false);
        for (const char* t : {"PREVOD_DATA", "PREVOD_ORG", "PREVOD_FORME"})
            QCOMPARE(env.count(t), 0);
        // The languages table is not among those emptied.
        QCOMPARE(env.count("PREVOD_JEZIKI"), 1);
        const IniFile ini(QDir(env.folder).filePath("TevTranslation.ini"));
        QCOMPARE(ini.value("DELETE", "ALL"), QStringLiteral("0"));
        QCOMPARE(ini.value("DELETE", "TfDva"), QStringLiteral("1"));
        // Deleting everything also removes the language cache file.
        QVERIFY(!QFileInfo::exists(LanguageCache::filePath(env.folder, "", "ENG")));
    }

    // The import runs every statement of its file, the last one without ";" as well; a failing
    // statement is logged in the file's name + ".log" and the next one runs; a missing file or a
    // missing FILES entry never stops the creation of the form.
    void importMaintenance_data() { testdb::addBackendRows(); }
    void importMaintenance()
    {
        QFETCH(QString, backend);
        Env env;
        if (!env.open(backend))
            return;
        // Four statements: a two-line insert, one that fails on a missing table, and a last one
        // without ";".
        env.write("uvoz.sql", "-- jeziki\n"
                              "insert into prevod_jeziki (koda_jezika, opis)\n values ('ENG', 'English');\n"
                              "insert into ni_tabele values (1);\n"
                              "insert into prevod_jeziki (koda_jezika, opis) values ('DEU', 'Deutsch')\n");
        // PRVI and DRUGI name the same file, TRETJI a missing file, and CETRTI has no FILES entry
        // at all.
        env.write("TevTranslation.ini", "[IMPORT]\nPRVI=1\nDRUGI=1\nTRETJI=1\nCETRTI=1\n"
                                        "[FILES]\nPRVI=uvoz.sql\nDRUGI=uvoz.sql\nTRETJI=ni_ga.sql\n");
        TranslationEngine e(env.folder);
        int inits = 0;
        e.onInitTranslation = [&] { ++inits; };
        e.initialize();
        QCOMPARE(inits, 2);
        // Two languages, not four, so the file shared by PRVI and DRUGI ran once.
        QCOMPARE(env.count("PREVOD_JEZIKI"), 2); // the file ran once
        QCOMPARE(env.store()->single("select opis from prevod_jeziki where koda_jezika='DEU'"), QStringLiteral("Deutsch"));
        const QString log = env.read("uvoz.sql.log");
        QVERIFY(log.contains("insert into ni_tabele values (1)"));
        // Only the failing statement is logged; the ones that succeeded do not appear.
        QVERIFY(!log.contains("ENG") && !log.contains("DEU"));
        // A missing file still leaves a log named after it.
        QVERIFY(QFileInfo::exists(QDir(env.folder).filePath("ni_ga.sql.log")));
        const IniFile ini(QDir(env.folder).filePath("TevTranslation.ini"));
        // Each import entry is set to "0" afterwards, the missing-file and missing-FILES ones
        // included.
        for (const char* k : {"PRVI", "DRUGI", "TRETJI", "CETRTI"})
            QCOMPARE(ini.value("IMPORT", k), QStringLiteral("0"));
    }

    void exportValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("null") << QVariant() << "NULL";
        QTest::newRow("integer") << QVariant(qlonglong(42)) << "42";
        // Floating-point values are written with four decimals.
        QTest::newRow("float") << QVariant(1234.5) << "1234.5000";
        QTest::newRow("date") << QVariant(QDateTime(QDate(2024, 3, 15), QTime(8, 9, 10))) << "'2024-03-15 08:09:10'";
        // An apostrophe is doubled, and the trailing space is trimmed.
        QTest::newRow("apostrophe") << QVariant("it's ") << "'it''s'";
        QTest::newRow("double quote") << QVariant("say \"hi\"") << "'say \"hi\"'";
        // A line break becomes a space, so each value stays on one line of the script.
        QTest::newRow("line break") << QVariant("a\nb") << "'a b'";
    }
    void exportValues()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(SqlExport::valueText(value), text);
    }

    // The generated file, imported into an empty database by the maintenance, gives the same
    // translations (on each backend, also from one to the other).
    void exportImportRoundTrip_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // Every ordered pair of backends is tested, each backend with itself included.
        for (const QString& a : testdb::backends())
            for (const QString& b : testdb::backends())
                QTest::newRow(qPrintable(a + " to " + b)) << a << b;
    }
    void exportImportRoundTrip()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        Env source;
        if (!source.open(from))
            return;
        source.translate("TfDemo", "lNaziv", "Naziv:", "Name:");
        source.translate("TfDemo", "lOpis", "Opis 'ena'", "It's \"one\"");
        source.translate("TfDrugi", "lX", "X", "Ex");
        const QString file = QDir(source.folder).filePath("Translations.sql");
        // Only the form TfDemo is exported, as the check that "TfDrugi" is absent shows.
        SqlExport::generate(*source.store(), file, "", "TFDEMO");
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(f.readAll());
        QVERIFY(content.contains("'It''s \"one\"'"));
        QVERIFY(content.startsWith("Insert into prevod_forme (ID_PREVODA,FORMNAME,PROGRAMNAME,DT_CHANGE) values ("));
        // Each statement ends with ";" and the file with two further blank lines.
        QVERIFY(content.endsWith(";\n\n\n"));
        QVERIFY(!content.contains("TfDrugi"));

        // The source store is dropped before the target Env opens its own database under the same
        // alias.
        TranslationDatabase::reset();
        Env target;
        if (!target.open(to))
            return;
        QVERIFY(QFile::copy(file, QDir(target.folder).filePath("Translations.sql")));
        target.write("TevTranslation.ini", "[IMPORT]\nTFDEMO=1\n[FILES]\nTFDEMO=Translations.sql\n");
        auto e = target.engine(false);
        // No log file means every statement of the script ran without failing.
        QVERIFY(!QFileInfo::exists(QDir(target.folder).filePath("Translations.sql.log")));
        e->beginForm("TfDemo");
        QCOMPARE(e->getTranslation("lNaziv", "Naziv:"), QStringLiteral("Name:"));
        QCOMPARE(e->getTranslation("lOpis", "Opis 'ena'"), QStringLiteral("It's \"one\""));
        e->endForm("TfDemo");
        QCOMPARE(target.count("PREVOD_ORG"), 2);
        // New rows after the import get ids past the imported ones.
        auto w = target.engine(true);
        w->beginForm("TfDemo");
        w->getTranslation("lNovo", "Nov");
        w->endForm("TfDemo");
        QCOMPARE(target.count("PREVOD_ORG"), 3);
        // Three distinct ids for three rows: the new row's id does not repeat an imported one.
        QCOMPARE(target.store()->single("select count(distinct id_prevod_org) from prevod_org"), QStringLiteral("3"));
    }

    void elapsedFormat()
    {
        QCOMPARE(formatElapsed(0), QStringLiteral("00:00:00:000"));
        // 3723004 ms is 3600000 (1 h) + 120000 (2 min) + 3000 (3 s) + 4 ms, written with two
        // digits each and three for the milliseconds.
        QCOMPARE(formatElapsed(3723004), QStringLiteral("01:02:03:004"));
    }
};

QTEST_GUILESS_MAIN(TstTranslate)
#include "tst_translate.moc"
