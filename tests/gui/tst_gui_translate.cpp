// The translatable dialogs on screen: a demo dialog derived from TDialog, translated from the
// tables behind the alias "LB", registered in write mode, translated through the editor
// TranslationEditor, and restyled by the new look.
#include "TestDatabases.h"
#include "base/IniFile.h"
#include "toolkit/translate/NewLook.h"
#include "toolkit/translate/TACComboBox.h"
#include "toolkit/translate/TranslationEditor.h"
#include "toolkit/translate/FormTranslator.h"
#include "toolkit/translate/TranslatableForms.h"
#include "toolkit/translate/core/TranslationStore.h"
#include "toolkit/translate/core/TranslationTables.h"
#include "db/Schema.h"
#include "gui/MainWindow.h"
#include "toolkit/grid/DataGrid.h"
#include "toolkit/grid/ChartDialog.h"
#include "toolkit/grid/TsortSelect.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace rek2;
using namespace rek2::toolkit;

namespace {

// A small dialog of every kind of control the walker knows.
class TfDemoDialog : public TDialog {
public:
    // Builds one control of each kind, each named for its translation key in kNames; the Prekliči
    // button gets no object name and the REK-2 label gets tag 1, and neither is registered.
    explicit TfDemoDialog(QWidget* parent = nullptr)
        : TDialog(parent)
    {
        setObjectName("TfDemoDialog");
        setWindowTitle("Razvrščanje podatkov");
        auto* v = new QVBoxLayout(this);
        auto* tabs = new QTabWidget(this);
        tabs->setObjectName("PageControl1");
        auto* page = new QWidget;
        page->setObjectName("tsOsnovno");
        tabs->addTab(page, "Osnovno");
        auto* p = new QVBoxLayout(page);
        label = add<QLabel>(p, "lPolje", "Polje za razvrščanje:");
        fixed = add<QLabel>(p, "lKoda", "REK-2");
        // Tag 1 keeps this label out of translation; tagOneAndTranslationOff sets 0 on one dialog
        // so that the label is registered there.
        setTag(fixed, 1);
        edit = new QLineEdit(page);
        edit->setObjectName("ePolje");
        p->addWidget(edit);
        auto* group = new QGroupBox("Smer", page);
        group->setObjectName("gbSmer");
        auto* g = new QVBoxLayout(group);
        check = add<QCheckBox>(g, "cbNarascajoce", "Naraščajoče");
        radio = add<QRadioButton>(g, "rbVse", "Vse vrstice");
        p->addWidget(group);
        v->addWidget(tabs);
        auto* row = new QHBoxLayout;
        tool = new QToolButton(this);
        tool->setObjectName("sbBrisi");
        tool->setText("Briši");
        tool->setToolTip("Briši izbrano polje");
        auto* menu = new QMenu(tool);
        menu->setObjectName("pmPolja");
        copy = menu->addAction("Kopiraj");
        copy->setObjectName("miKopiraj");
        // The separator is named, but kNames does not list it.
        menu->addSeparator()->setObjectName("miLoci");
        tool->setMenu(menu);
        ok = new QPushButton("V redu", this);
        ok->setObjectName("bOK");
        ok->setToolTip("Potrdi izbiro");
        unnamed = new QPushButton("Prekliči", this);
        row->addWidget(tool);
        row->addStretch();
        row->addWidget(ok);
        row->addWidget(unnamed);
        v->addLayout(row);
        resize(360, 260);
    }
    // Makes a widget from UTF-8 text (the texts hold non-ASCII letters), names it and adds it to
    // the layout, which gives it the layout's widget as parent.
    template <typename W>
    W* add(QBoxLayout* layout, const char* name, const char* text)
    {
        auto* w = new W(QString::fromUtf8(text));
        w->setObjectName(name);
        layout->addWidget(w);
        return w;
    }
    // Public so the tests can read the controls' texts directly.
    QLabel *label, *fixed;
    QLineEdit* edit;
    QCheckBox* check;
    QRadioButton* radio;
    QToolButton* tool;
    QPushButton *ok, *unnamed;
    QAction* copy;
};

// The texts of the demo dialog that the walker registers, the form caption under the new
// look too (the tag-1 label, the separator and the unnamed button are not).
const QStringList kNames = {"Title", "lPolje", "cbNarascajoce", "rbVse", "gbSmer", "tsOsnovno", "sbBrisi",
                            "sbBrisi_Hint", "bOK", "bOK_Hint", "miKopiraj"};

// The English text typed in the editor for each registered name, read back once the dialog is
// shown again.
const QHash<QString, QString> kEnglish = {
    {"Title", "Sorting data"}, {"lPolje", "Sort field:"}, {"cbNarascajoce", "Ascending"}, {"rbVse", "All rows"},
    {"gbSmer", "Direction"},   {"tsOsnovno", "Basic"},    {"sbBrisi", "Delete"},
    {"sbBrisi_Hint", "Delete the chosen field"},          {"bOK", "OK"},
    {"bOK_Hint", "Confirm the choice"},                   {"miKopiraj", "Copy"}};

// Creates the screenshot directory under temp when it is missing.
QString shotDir()
{
    const QString d = QDir::temp().filePath("rek2-translate-shots");
    QDir().mkpath(d);
    return d;
}

// Each test gets its own temporary home holding the alias, translation and look ini files.
struct Env {
    QTemporaryDir dir;

    // Returns false when the backend is not usable or no store opens for the alias. Otherwise it
    // adds the language ENG, which every test translates into.
    bool open(const QString& backend, const QString& tevTrans)
    {
        if (!testdb::requireBackend(backend))
            return false;
        const testdb::Database db = testdb::create(backend);
        // The [LB] alias carries the test database's name, user and password, the alias that
        // store() opens.
        write("aliases.ini", QStringLiteral("[LB]\nDriver=ORACLE\nSERVER NAME=%1\nUSER NAME=%2\nPASSWORD=%3\n")
                                 .arg(db.name, db.user, db.password));
        write("TevTrans.ini", tevTrans);
        // The files and REK2_HOME are in place before TranslationDatabase::reset and
        // NewLook::reload run.
        qputenv("REK2_HOME", dir.path().toUtf8());
        TranslationDatabase::reset();
        NewLook::reload();
        if (!store())
            return false;
        store()->insertLanguage("ENG", "English");
        return true;
    }
    // The home path with a trailing slash, and the alias LB.
    TranslationStore* store() { return TranslationDatabase::store(dir.path() + '/', "LB"); }
    void write(const QString& name, const QString& text)
    {
        QFile f(dir.filePath(name));
        // On failure QVERIFY returns from this helper and nothing is written.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    // The first value of a one-value query, as an int.
    int count(const QString& sql) { return store()->single(sql).toInt(); }
    // A translated text of a form, as the editor leaves it.
    void translate(const QString& form, const QString& name, const QString& original, const QString& text)
    {
        TranslationStore* s = store();
        QString formId = s->formId("", form);
        if (formId.isEmpty()) {
            formId = s->newId("Prevod_forme", "prevod_forme", "id_prevoda");
            s->insertForm(formId, form, "");
        }
        const QString org = s->newId("Prevod_org", "prevod_org", "id_prevod_org");
        s->insertOriginal(formId, org, name, original);
        s->insertData(formId, org, s->newId("Prevod_data", "prevod_data", "id_prevod_data"), name, text, "ENG");
        s->saveText(formId, name, "ENG", text);
    }
};

// Records the title of every modal dialog of the given class when it comes up, and closes it.
template <class D>
class TitleCatcher : public QObject {
public:
    // Polls every 10 ms, so it also fires inside a modal loop; a visible modal D has its title
    // recorded and is rejected, ending that loop.
    TitleCatcher()
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible())
                return;
            titles << d->windowTitle();
            d->reject();
        });
        m_timer.start();
    }
    QStringList titles;

private:
    QTimer m_timer;
};

// Write mode also registers texts and creates missing entries; kTranslate only translates.
const QString kWriteMode = "[TEV]\nLANGUAGE=ENG\nTRANSLATE=1\nWRITE.TRANS=1\nAUTOCREATE=1\n";
const QString kTranslate = "[TEV]\nLANGUAGE=ENG\nTRANSLATE=1\n";

// Closes a modal editor when the code driving it ends, also after a failed check.
struct CloseAtEnd {
    QDialog* dialog;
    ~CloseAtEnd()
    {
        if (dialog->isVisible())
            dialog->reject();
    }
};

QTableWidget* listGrid(TranslationEditor* e) { return e->findChild<QTableWidget*>("DBGrid1"); }

// The first row whose column 0 holds the name, or -1 when none does.
int rowOf(QTableWidget* g, const QString& name)
{
    for (int r = 0; r < g->rowCount(); ++r)
        if (g->item(r, 0)->text() == name)
            return r;
    return -1;
}

} // namespace

class TstGuiTranslate : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test, so the next test's store is opened from its own Env.
    void cleanup() { TranslationDatabase::reset(); }

    // Write mode registers each text once; the editor's list translates them; the next
    // opening of the dialog shows the translations (and the same dialog, shown again, too).
    void translateThroughEditor_data() { testdb::addBackendRows(); }
    void translateThroughEditor()
    {
        QFETCH(QString, backend);
        Env env;
        if (!env.open(backend, kWriteMode))
            return;
        {
            // In write mode this first showing registers the texts; with no translation yet the
            // label keeps its Slovene text.
            TfDemoDialog d;
            d.show();
            QCOMPARE(d.label->text(), QStringLiteral("Polje za razvrščanje:"));
            QCOMPARE(tagOf(&d), -1);
            QVERIFY(d.isEnabled());
            if (backend == "sqlite")
                QVERIFY(d.grab().save(QDir(shotDir()).filePath("demo-sl.png")));
            // The translator's six keys are on the form.
            QStringList keys;
            // The translator's six shortcut keys, expected in this order among the form's actions.
            for (QAction* a : d.actions())
                keys << a->shortcut().toString();
            QCOMPARE(keys, (QStringList{"Ctrl+Alt+Shift+M", "Ctrl+Alt+Shift+C", "Ctrl+Alt+Shift+K",
                                        "Ctrl+Alt+Shift+X", "Ctrl+Alt+Shift+T", "Ctrl+Alt+Shift+N"}));
        }
        {
            // A second showing must not register anything again; the counts below check that.
            TfDemoDialog again;
            again.show();
        }
        QStringList registered;
        // Each name appears exactly once, so the sorted names equal the sorted kNames.
        for (const QVariantList& r : env.store()->select("select name from prevod_data order by name").rows)
            registered << r.value(0).toString();
        QStringList expected = kNames;
        expected.sort();
        QCOMPARE(registered, expected);
        QCOMPARE(env.count("select count(*) from prevod_org"), kNames.size());
        QCOMPARE(env.count("select count(*) from prevod_forme"), 1);

        // The editor's list page: translate every text with Enter, typing, F9.
        TfDemoDialog shown;
        shown.show();
        FormTranslator* prevod = shown.prevod();
        // The form is selected before the editor is made for the dialog.
        prevod->engine().selectForm("TfDemoDialog");
        TranslationEditor* editor = prevod->createEditor(&shown);
        bool driven = false;
        // Runs inside the editor's modal loop, which ShowList starts below.
        QTimer::singleShot(0, editor, [&] {
            CloseAtEnd guard{editor};
            QTableWidget* grid = listGrid(editor);
            QCOMPARE(grid->rowCount(), kNames.size());
            QCOMPARE(editor->findChild<QLabel*>("PListForm")->text(), QStringLiteral("TfDemoDialog"));
            if (backend == "sqlite")
                QVERIFY(editor->grab().save(QDir(shotDir()).filePath("editor-list.png")));
            for (const QString& name : kNames) {
                const int row = rowOf(grid, name);
                QVERIFY(row >= 0);
                grid->setCurrentCell(row, 0);
                // Enter on a row opens the text page (index 0) for that name; saving returns to
                // the list page (index 1).
                QTest::keyClick(grid, Qt::Key_Return);
                auto* pages = editor->findChild<QStackedWidget*>("PageControl1");
                QCOMPARE(pages->currentIndex(), 0);
                QCOMPARE(editor->findChild<QLabel*>("PName")->text(), name);
                editor->findChild<QPlainTextEdit*>("MemoTransl")->setPlainText(kEnglish.value(name));
                editor->saveTranslation();
                QCOMPARE(pages->currentIndex(), 1);
                // The list now shows only untranslated texts, so the saved name has left it.
                QCOMPARE(rowOf(grid, name), -1); // "Untranslated" lists it no more
            }
            QCOMPARE(grid->rowCount(), 0);
            // SBT lists every text again, translated or not.
            editor->findChild<QToolButton*>("SBT")->click();
            QCOMPARE(grid->rowCount(), kNames.size());
            editor->orderListBy(2); // by translation
            // Trace: sorted by translation, "All rows" comes before "Ascending" ('l' before 's'),
            // so it heads the list.
            QCOMPARE(grid->item(0, 2)->text(), QStringLiteral("All rows"));
            if (backend == "sqlite")
                QVERIFY(editor->grab().save(QDir(shotDir()).filePath("editor-list-translated.png")));
            // Set only when every check above has passed, since a failing check returns before
            // this line.
            driven = true;
            editor->close();
        });
        editor->ShowList();
        QVERIFY(driven);
        QCOMPARE(tagOf(&shown), 0); // the save asks for a new translation

        // The same dialog, shown again, is translated again, its caption as well.
        shown.hide();
        shown.show();
        QCOMPARE(shown.label->text(), QStringLiteral("Sort field:"));
        QCOMPARE(shown.windowTitle(), QStringLiteral("Sorting data"));

        TfDemoDialog next;
        next.show();
        QCOMPARE(next.label->text(), QStringLiteral("Sort field:"));
        QCOMPARE(next.check->text(), QStringLiteral("Ascending"));
        QCOMPARE(next.radio->text(), QStringLiteral("All rows"));
        QCOMPARE(next.findChild<QGroupBox*>("gbSmer")->title(), QStringLiteral("Direction"));
        QCOMPARE(next.findChild<QTabWidget*>("PageControl1")->tabText(0), QStringLiteral("Basic"));
        QCOMPARE(next.tool->text(), QStringLiteral("Delete"));
        QCOMPARE(next.tool->toolTip(), QStringLiteral("Delete the chosen field"));
        QCOMPARE(next.ok->text(), QStringLiteral("OK"));
        QCOMPARE(next.ok->toolTip(), QStringLiteral("Confirm the choice"));
        QCOMPARE(next.copy->text(), QStringLiteral("Copy"));
        QCOMPARE(next.fixed->text(), QStringLiteral("REK-2"));
        QCOMPARE(next.unnamed->text(), QStringLiteral("Prekliči")); // no object name, no translation
        // A dialog made anew shows its translated caption under the new look as well, and
        // keeps it when it is hidden and shown again.
        QCOMPARE(next.windowTitle(), QStringLiteral("Sorting data"));
        QCOMPARE(tagOf(&next), -1);
        next.hide();
        next.show();
        QCOMPARE(next.windowTitle(), QStringLiteral("Sorting data"));
        if (backend == "sqlite")
            QVERIFY(next.grab().save(QDir(shotDir()).filePath("demo-en.png")));
        // Saving translations added no rows: still one per name, and a single one for Title.
        QCOMPARE(env.count("select count(*) from prevod_data"), kNames.size());
        QCOMPARE(env.count("select count(*) from prevod_data where name='Title'"), 1);
    }

    // In the window: the grid's column chooser (kept between its openings) and the chart
    // window (made anew each time), each opened twice, show their translated titles every
    // time, under the new look.
    void reopenedFormsShowTheirTranslatedTitles()
    {
        Env env;
        if (!env.open("sqlite", kTranslate))
            return;
        env.translate("TsortSelect", "Title", "Izbira stolpcev", "Choose columns");
        env.translate("Tgraf", "Title", "Graf", "Chart");
        // The same database as the one behind the alias gets the full schema, and MainWindow logs
        // on to it.
        const testdb::Database db = testdb::create("sqlite");
        {
            db::Session seed;
            seed.setLogonData(db.name, db.user, db.password);
            seed.logon();
            db::Schema::create(seed, true);
        }
        env.write("rek2.ini", "[Splošno]\nXMLPath=XML\nXMLArhiv=Arhiv\n");
        MainWindow w({"rek2", db.name, db.user, db.password});
        w.show();
        QElapsedTimer t;
        t.start();
        // Waits up to 15 s for the window to be ready, stopping early if it closes.
        while (!w.isReady() && w.isVisible() && t.elapsed() < 15000)
            QTest::qWait(10);
        QVERIFY(w.isReady());
        // Opening the summary dataset gives the grid its columns, which the two checks below need.
        w.collectionTab().odsREK2_Zbir.open(); // the summary list's columns shown
        auto* grid = w.findChild<DataGrid*>("dbgZbirni");
        QVERIFY(grid->model()->columnCount() >= 2);
        {
            // Each bar click opens the chooser modally; the catcher records its title and rejects
            // it, and this happens twice.
            TitleCatcher<TsortSelect> chooser;
            for (int i = 0; i < 2; ++i) {
                grid->showBar();
                DataGrid::barButton(gbView)->click();
            }
            QCOMPARE(chooser.titles, (QStringList{"Choose columns", "Choose columns"}));
        }
        {
            // The chart dialog is made anew on each click, and each one must still show the
            // translated title.
            TitleCatcher<ChartDialog> chart;
            for (int i = 0; i < 2; ++i) {
                grid->showBar();
                DataGrid::barButton(gbGraph)->click();
            }
            QCOMPARE(chart.titles, (QStringList{"Chart", "Chart"}));
        }
        w.close();
    }

    // Tag 1 is never translated, even with a translation in the tables; with translation off
    // nothing changes and nothing is registered.
    void tagOneAndTranslationOff_data() { testdb::addBackendRows(); }
    void tagOneAndTranslationOff()
    {
        QFETCH(QString, backend);
        Env env;
        if (!env.open(backend, kWriteMode))
            return;
        {
            TfDemoDialog d;
            // With tag 0 the REK-2 label is registered on this showing, so it has an entry for the
            // translation saved below.
            setTag(d.fixed, 0);
            d.show();
        }
        const QString formId = env.store()->formId("", "TfDemoDialog");
        env.store()->saveText(formId, "lKoda", "ENG", "Form REK-2");
        env.store()->saveText(formId, "lPolje", "ENG", "It's the field");
        {
            TfDemoDialog d;
            d.show();
            // Tag 1 is back on this new dialog, so its translation is ignored while lPolje's is
            // shown.
            QCOMPARE(d.fixed->text(), QStringLiteral("REK-2"));
            QCOMPARE(d.label->text(), QStringLiteral("It's the field"));
        }
        // Without TRANSLATE=1 the next dialog keeps its Slovene texts and registers nothing.
        env.write("TevTrans.ini", "[TEV]\nLANGUAGE=ENG\n");
        const int before = env.count("select count(*) from prevod_data");
        TfDemoDialog off;
        off.show();
        QCOMPARE(off.label->text(), QStringLiteral("Polje za razvrščanje:"));
        QCOMPARE(tagOf(&off), 1);
        QCOMPARE(env.count("select count(*) from prevod_data"), before);
    }

    // The translator's X key switches translation and write mode off; T translates again.
    void translatorKeys()
    {
        Env env;
        if (!env.open("sqlite", kWriteMode))
            return;
        TfDemoDialog d;
        d.show();
        const QString formId = env.store()->formId("", "TfDemoDialog");
        env.store()->saveText(formId, "bOK", "ENG", "OK");
        // Limits write mode to creating translations; without this, write mode would ask for every
        // other text.
        d.prevod()->engine().onlyCreateTranslations = true; // write mode would ask for every other text
        d.prevod()->translateAgain(&d);
        QCOMPARE(d.ok->text(), QStringLiteral("OK"));
        env.store()->saveText(formId, "bOK", "ENG", "Okay");
        // translateAgain reads the map again, so the changed text shows.
        d.prevod()->translateAgain(&d);
        QCOMPARE(d.ok->text(), QStringLiteral("Okay")); // the map is read again
        // Triggers every form action bound to Ctrl+Alt+Shift+X.
        for (QAction* a : d.actions())
            if (a->shortcut() == QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_X))
                a->trigger();
        QVERIFY(!d.prevod()->engine().translation);
        QVERIFY(!d.prevod()->engine().writeMode);
    }

    // The new look: grey form, the machine's font in place of "Tahoma", pale yellow focus.
    void newLook()
    {
        Env env;
        if (!env.open("sqlite", kTranslate))
            return;
        TfDemoDialog d;
        d.show();
        // The new look's grey window, its font and size 8, and a pale yellow Base while the edit
        // has focus and white after.
        QCOMPARE(d.palette().color(QPalette::Window), QColor(219, 219, 219));
        QCOMPARE(d.font().family(), NewLook::fontFamily());
        QCOMPARE(d.font().pointSize(), 8);
        QVERIFY(QFontDatabase::families().contains(NewLook::fontFamily()) || NewLook::fontFamily() == qApp->font().family());
        QFocusEvent in(QEvent::FocusIn);
        QApplication::sendEvent(d.edit, &in);
        QCOMPARE(d.edit->palette().color(QPalette::Base), QColor(255, 255, 193));
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(d.edit, &out);
        QCOMPARE(d.edit->palette().color(QPalette::Base), QColor(Qt::white));

        // With USECOLORS=0 and a reload, a new dialog no longer gets the grey window.
        env.write("NewLook.ini", "[TEV]\nUSECOLORS=0\n");
        NewLook::reload();
        TfDemoDialog plain;
        plain.show();
        QVERIFY(plain.palette().color(QPalette::Window) != QColor(219, 219, 219));
        NewLook::reload();
    }

    // The language page: a code typed in lower case is stored in upper case; the combo
    // completes the typed text; the choice is the code before the first space.
    void languagePage_data() { testdb::addBackendRows(); }
    void languagePage()
    {
        QFETCH(QString, backend);
        Env env;
        if (!env.open(backend, kTranslate))
            return;
        TfDemoDialog d;
        d.show();
        TranslationEditor* editor = d.prevod()->createEditor(&d);
        TranslationEditor::SettingsAnswer answer;
        // Runs inside the modal settings editor that ShowSettings opens below.
        QTimer::singleShot(0, editor, [&] {
            CloseAtEnd guard{editor};
            auto* combo = editor->findChild<TACComboBox*>("CBTransLanguage");
            // Items show the code, a space and the description.
            QCOMPARE(combo->currentText(), QStringLiteral("ENG English"));
            editor->newLanguage();
            QTest::keyClicks(editor->findChild<QLineEdit*>("eKoda"), "deu");
            QTest::keyClicks(editor->findChild<QLineEdit*>("eOpis"), "Deutsch");
            editor->insertLanguage();
            // ENG and the new DEU, the code typed in lower case.
            QCOMPARE(editor->findChild<QTableWidget*>("DBGrid2")->rowCount(), 2);
            combo->lineEdit()->clear();
            QTest::keyClicks(combo->lineEdit(), "d");
            // Typing "d" completes to the DEU item and selects the rest, "EU Deutsch", so further
            // typing replaces it.
            QCOMPARE(combo->currentText(), QStringLiteral("DEU Deutsch"));
            QCOMPARE(combo->lineEdit()->selectedText(), QStringLiteral("EU Deutsch"));
            // No item goes on with "dx", so the x is taken back and the text still starts with D.
            QTest::keyClicks(combo->lineEdit(), "x"); // no item: taken back
            QCOMPARE(combo->lineEdit()->text().left(1), QStringLiteral("D"));
            combo->lineEdit()->setText("DEU Deutsch");
            editor->findChild<QCheckBox*>("CBWrite")->setChecked(true);
            editor->accept();
        });
        answer = editor->ShowSettings(true, false);
        QCOMPARE(env.store()->single("select opis from prevod_jeziki where koda_jezika='DEU'"), QStringLiteral("Deutsch"));
        // The answer's language is the code before the first space of the combo text.
        QCOMPARE(answer.language, QStringLiteral("DEU"));
        QCOMPARE(answer.languageText, QStringLiteral("Deutsch"));
        QVERIFY(answer.translation && answer.writeMode);
    }

    // The transfer manager writes "PeloraTranslation.ini" and generates the SQL file; deleting
    // a translation removes it from the list; "Clear translat." (Ctrl+Alt+D) clears the form.
    void listCommands_data() { testdb::addBackendRows(); }
    void listCommands()
    {
        QFETCH(QString, backend);
        Env env;
        if (!env.open(backend, kWriteMode))
            return;
        TfDemoDialog d;
        d.show();
        d.prevod()->engine().selectForm("TfDemoDialog");
        TranslationEditor* editor = d.prevod()->createEditor(&d);
        const QString sqlFile = env.dir.filePath("prenos.sql");
        QStringList messages;
        // Messages go into a list, and every question is answered yes, so no box blocks the test.
        editor->message = [&](const QString& m) { messages << m; };
        editor->question = [](const QString&) { return true; };
        QTimer::singleShot(0, editor, [&] {
            CloseAtEnd guard{editor};
            // Clicking CBInstall shows the transfer panel.
            editor->findChild<QCheckBox*>("CBInstall")->click();
            QVERIFY(editor->findChild<QFrame*>("PTransfer")->isVisible());
            editor->findChild<QComboBox*>("CBApplys")->setCurrentText("CURRENT FORM");
            editor->findChild<QLineEdit*>("EFile")->setText(sqlFile);
            // Writes the ini entries and the SQL file for the current form; its "Success" is the
            // only message expected.
            editor->writeTransferCommand();
            QTableWidget* grid = listGrid(editor);
            const int row = rowOf(grid, "bOK");
            grid->setCurrentCell(row, 0);
            // Deleting bOK's translation removes its row, leaving one fewer than kNames.
            editor->deleteChosenTranslation();
            QCOMPARE(rowOf(grid, "bOK"), -1);
            QCOMPARE(grid->rowCount(), kNames.size() - 1);
            auto* clear = editor->findChild<QPushButton*>("BClearForm");
            QVERIFY(!clear->isVisible());
            // The clear-form button stays hidden until this call shows it; clicking it empties all
            // three tables.
            editor->showClearFormButton();
            QVERIFY(clear->isVisible());
            clear->click();
        });
        editor->ShowList();
        QCOMPARE(messages, QStringList{"Success"});
        // The entries are keyed by the form name in upper case.
        const IniFile ini(env.dir.filePath("PeloraTranslation.ini"));
        QCOMPARE(ini.value("IMPORT", "TFDEMODIALOG"), QStringLiteral("1"));
        QCOMPARE(ini.value("FILES", "TFDEMODIALOG"), sqlFile);
        QFile f(sqlFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Written before the deletion, so one insert per registered name.
        QCOMPARE(QString::fromUtf8(f.readAll()).count("Insert into prevod_data"), kNames.size());
        for (const char* t : {"prevod_data", "prevod_org", "prevod_forme"})
            QCOMPARE(env.count(QStringLiteral("select count(*) from %1").arg(t)), 0);
    }

    // The single-text page: the suggestion of an equal original, F10, and the answers.
    void textPage()
    {
        Env env;
        if (!env.open("sqlite", kWriteMode))
            return;
        {
            TfDemoDialog d;
            d.show();
        }
        TranslationStore& s = *env.store();
        const QString formId = s.formId("", "TfDemoDialog");
        // Another form with the same original text, already translated.
        s.insertForm("90", "TfDrugi", "");
        s.insertOriginal("90", "900", "bOK", "V redu");
        s.insertData("90", "900", "9000", "bOK", "Okay", "ENG");
        s.saveText("90", "bOK", "ENG", "Okay");
        TfDemoDialog d;
        d.show();
        d.prevod()->engine().selectForm("TfDemoDialog");
        TranslationEditor* editor = d.prevod()->createEditor(&d);
        // Keeps the editor alive between the EditText calls; it is deleted by hand below.
        editor->setFreeOnClose(false);
        QTimer::singleShot(0, editor, [&] {
            CloseAtEnd guard{editor};
            QVERIFY(editor->findChild<QFrame*>("PSuggestions")->isVisible());
            // F9, F10, F4 and Shift+Escape are the window's shortcuts, so the editor must be the
            // active window.
            QApplication::setActiveWindow(editor); // the keys are the window's shortcuts
            // F10 takes the suggestion into the translation, and F9 saves it, which ends EditText.
            QTest::keyClick(editor, Qt::Key_F10);
            QCOMPARE(editor->findChild<QPlainTextEdit*>("MemoTransl")->toPlainText(), QStringLiteral("Okay"));
            QTest::keyClick(editor, Qt::Key_F9);
        });
        const EditAnswer a = editor->EditText("bOK");
        QVERIFY(a.saved);
        QCOMPARE(a.text, QStringLiteral("Okay"));
        QCOMPARE(s.translatedText(formId, "bOK", "ENG"), QStringLiteral("Okay"));

        // Shift+Escape stops: nothing is saved and the answer keeps the original text.
        QTimer::singleShot(0, editor, [&] { CloseAtEnd guard{editor}; QApplication::setActiveWindow(editor); QTest::keyClick(editor, Qt::Key_Escape, Qt::ShiftModifier); });
        const EditAnswer stop = editor->EditText("lPolje");
        QVERIFY(stop.stop && !stop.saved);
        QCOMPARE(stop.text, QStringLiteral("Polje za razvrščanje:"));
        // F4 answers with onlyCreate set.
        QTimer::singleShot(0, editor, [&] { CloseAtEnd guard{editor}; QApplication::setActiveWindow(editor); QTest::keyClick(editor, Qt::Key_F4); });
        QVERIFY(editor->EditText("lPolje").onlyCreate);
        delete editor;

        // A context with only a store has no language, so EditText only reports that.
        TranslationEditor::Context none;
        none.store = &s;
        TranslationEditor bare(none);
        QStringList messages;
        bare.message = [&](const QString& m) { messages << m; };
        bare.EditText("bOK");
        QCOMPARE(messages, QStringList{"No language selected."});
    }
};

QTEST_MAIN(TstGuiTranslate)
#include "tst_gui_translate.moc"
