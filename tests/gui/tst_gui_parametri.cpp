// The parameters tab and "Import iz XLS" in the real window, on both backends: typing into
// the tab and pressing its "Shrani" buttons, and importing a workbook through the file
// dialog, the confirmation, the grids and the log window.
#include "HostFixture.h"
#include "ImportSheet.h"
#include "TestDatabases.h"
#include "base/IniFile.h"
#include "collect/ParametersService.h"
#include "db/Query.h"
#include "db/Schema.h"
#include "edit/ImportService.h"
#include "gui/ParametersPage.h"
#include "gui/ImportLogDialog.h"
#include "gui/MainWindow.h"
#include "sheets/SheetReader.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>

using namespace rek2;
using edit::ImportService;

using testsheet::importMapping;
using testsheet::SheetRow;
using testsheet::writeWorkbook;

namespace {

const QDate kDay(2020, 3, 16);

// Answers the modal dialogs that come up while it lives: the file dialog gets `file` (or
// is cancelled when that is empty), a message box gets the button `answer` (or its first).
class ModalDriver : public QObject {
public:
    ModalDriver(QString file, QString answer)
        : m_file(std::move(file))
        , m_answer(std::move(answer))
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, &ModalDriver::poll);
        m_timer.start();
    }
    QStringList boxes;        // the texts of the message boxes shown
    QString fileDialogName;   // objectName of the file dialog
    QStringList fileFilters;  // its name filters
    QString fileDialogFolder; // the folder it opened in

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto* fd = qobject_cast<QFileDialog*>(modal)) {
            fileDialogName = fd->objectName();
            fileFilters = fd->nameFilters();
            fileDialogFolder = fd->directory().absolutePath();
            if (m_file.isEmpty()) {
                fd->reject();
            } else {
                // selectFile() leaves the name box alone once it has the focus, which it may
                // already have when this poll comes late: the name is typed into it instead.
                if (auto* name = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    name->setText(m_file);
                else
                    fd->selectFile(m_file);
                static_cast<QDialog*>(fd)->accept(); // QFileDialog::accept, through the public base
            }
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes << box->text();
            QAbstractButton* press = nullptr;
            for (QAbstractButton* b : box->buttons())
                if (b->text() == m_answer)
                    press = b;
            if (!press)
                press = box->buttons().value(0);
            press ? press->click() : box->reject();
        }
    }
    QTimer m_timer;
    QString m_file;
    QString m_answer;
};

// A database with the working and host tables, one payout of the day, and a program
// folder with rek2.ini; the window finds the folder through REK2_HOME.
struct Fixture {
    QTemporaryDir home;
    testdb::Database db;
    std::unique_ptr<db::Session> seed;

    bool open(const QString& backend, const QByteArray& ini)
    {
        if (!testdb::requireBackend(backend))
            return false;
        db = testdb::create(backend);
        seed = std::make_unique<db::Session>();
        seed->setLogonData(db.name, db.user, db.password);
        seed->logon();
        db::Schema::create(*seed, true);
        HostFixture host(*seed);
        host.addRates();
        host.addPerson(10, "Janez", "Novak", "11111111");
        host.addSecurity(1, "KRKG", 2);
        host.addCoupon(100, 1, 7, "D", 2.0);
        host.addCoupon(103, 1, 3, "D", 2.0);
        host.addPayout(1, 10, 100, 1, kDay, 100, 20);
        testdb::write(*seed, "INSERT INTO REK2_SIF (SSF, NZV, AKT) VALUES ('NAZIV_IZP', 'Stari naziv', 'D')");
        testdb::write(*seed, "INSERT INTO REK2_SIF (SSF, NZV, AKT) VALUES ('ODGOV_OSB', 'Ana Baza', 'D')");
        testdb::write(*seed, "INSERT INTO REK2_SIF (SSF, NZV, AKT) VALUES ('ODGOV_OSBT', '01 000', 'D')");
        QFile f(home.filePath("rek2.ini"));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(ini);
        f.close();
        qputenv("REK2_HOME", home.path().toUtf8());
        return true;
    }
    QStringList arguments() const { return {QStringLiteral("rek2"), db.name, db.user, db.password}; }
    QStringList rows(const QString& sql)
    {
        db::Query q(*seed);
        q.setSql(sql);
        q.execute();
        QStringList out;
        while (q.next()) {
            QStringList cols;
            for (int i = 0; i < q.columnCount(); ++i)
                cols << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
            out << cols.join(u'|');
        }
        return out;
    }
    QString sif(const char* ssf)
    {
        return rows(QStringLiteral("SELECT NZV FROM REK2_SIF WHERE SSF = '%1'").arg(QLatin1String(ssf))).value(0, "none");
    }
    int count(const char* table) { return int(rows(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)).value(0).toDouble()); }
};

const QByteArray kIni = "; nastavitve\r\n[Splošno]\r\nXMLPath=\\XML\r\nXMLArhiv=\\Arhiv\r\nDebug=0\r\n"
                        "OdgovornaOsebaTel=01 111\r\nTuje=ostane\r\n[Drugo]\r\nKljuc=vrednost\r\n";

bool showAndWait(MainWindow& w)
{
    w.show();
    return QTest::qWaitFor([&] { return w.isReady() || !w.isVisible(); }) && w.isReady();
}

template <typename T>
T* child(QWidget& w, const QString& name)
{
    return w.findChild<T*>(name);
}

void type(QLineEdit* box, const QString& text)
{
    QVERIFY2(box, "no such box");
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    if (!text.isEmpty())
        QTest::keyClicks(box, text);
}

void shoot(QWidget& w, const QString& name)
{
    QCoreApplication::processEvents();
    w.grab().save(QDir::temp().filePath(QStringLiteral("rek2-%1.png").arg(name)));
}

SheetRow goodRow(const QString& dvs, const QString& name)
{
    return {{"A", kDay}, {"B", kDay}, {"C", 1901.0}, {"D", dvs}, {"F", name}, {"G", "R"}, {"Z", 0.0},
            {"AA", "5400"}, {"AZ", 100.0}, {"BA", 25.0}, {"I", 25.0}, {"J", 0.0}, {"K", 3.0}, {"L", "KRKG"}};
}

} // namespace

class TestGuiParametri : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("rek2")); }

    // Gross-dividend mode without event codes: "Prenos iz DOG" leads to the tab; the codes
    // and the other values typed there and saved reach the settings file, REK2_SIF (with the
    // check's REK-O cut-over day) and the very next collection.
    void leftPanelSavedAndCodesReachTheCollection_data() { testdb::addBackendRows(); }
    void leftPanelSavedAndCodesReachTheCollection()
    {
        QFETCH(QString, backend);
        Fixture f;
        if (!f.open(backend, kIni))
            return;
        testdb::write(*f.seed, "INSERT INTO INISET (KLJUC, VREDNOST) VALUES ('HasBrutoDividende', 'D')");
        MainWindow w(f.arguments());
        QVERIFY(showAndWait(w));
        auto* pages = child<QTabWidget>(w, "PageControl1");
        child<QDateEdit>(w, "dtpDatumOd")->setDate(kDay);
        {
            ModalDriver driver({}, {});
            QTest::mouseClick(child<QAbstractButton>(w, "bNabor"), Qt::LeftButton);
            QCOMPARE(driver.boxes.size(), 1);
        }
        QCOMPARE(f.count("REK2_ANAL"), 0);
        QCOMPARE(pages->currentIndex(), 3);
        QCOMPARE(pages->tabText(3), QString("Parametri"));
        QCOMPARE(pages->currentWidget()->objectName(), QString("tsParams"));

        // Filled on the way in: the file decides the phone, the database the person.
        auto* tab = qobject_cast<ParametersPage*>(pages->currentWidget());
        QVERIFY(tab);
        QCOMPARE(tab->payerName->text(), QString("Stari naziv"));
        QCOMPARE(tab->payerTaxNumber->text(), QString("12345678"));
        QCOMPARE(tab->responsiblePerson->text(), QString("Ana Baza"));
        QCOMPARE(tab->responsiblePhone->text(), QString("01 111"));
        QCOMPARE(tab->xmlFolder->text(), QString("\\XML"));
        QVERIFY(!tab->responsiblePersonIniMark->isVisible());
        QVERIFY(tab->responsiblePhoneIniMark->isVisible());
        QVERIFY(tab->taxEventCodes->isVisible());
        QVERIFY(tab->taxEventCodesLabel->isVisible());
        QCOMPARE(child<QDateEdit>(w, "eKontrolaRekoOd")->date(), QDate(2023, 4, 1)); // until set

        child<QDateEdit>(w, "eKontrolaRekoOd")->setDate(QDate(2024, 6, 1));
        type(child<QLineEdit>(w, "eIzp"), "Nova borza d.d.");
        type(child<QLineEdit>(w, "eIzpNaslov"), "Slovenska 1, Ljubljana");
        type(child<QLineEdit>(w, "eOdgOsb"), "Marko Novi");
        type(child<QLineEdit>(w, "eTelOdgOsb"), "01 222");
        type(child<QLineEdit>(w, "eVplPodRCN"), "SI56 0110"); // REK2_SIF has no such row
        type(child<QLineEdit>(w, "eXMLPot"), "\\XML2");
        type(child<QLineEdit>(w, "eSfDogDvcOdt"), "'DO1'");
        shoot(w, "parametri-typed");
        {
            ModalDriver driver({}, {});
            QTest::mouseClick(child<QAbstractButton>(w, "bShraniIni"), Qt::LeftButton);
            // The sub-account could not be stored and the user is told so.
            QCOMPARE(driver.boxes.size(), 1);
            QVERIFY2(driver.boxes[0].contains("Vplačilni podračun"), qPrintable(driver.boxes[0]));
        }
        QCOMPARE(tab->paymentSubaccount->text(), QString());

        const IniFile ini(f.home.filePath("rek2.ini"));
        QCOMPARE(ini.value("Splošno", "XMLPath"), QString("\\XML2"));
        QCOMPARE(ini.value("Splošno", "XMLArhiv"), QString("\\Arhiv"));
        QCOMPARE(ini.value("Splošno", "OdgovornaOseba"), QString("Marko Novi"));
        QCOMPARE(ini.value("Splošno", "OdgovornaOsebaTel"), QString("01 222"));
        QCOMPARE(ini.value("Splošno", "SfDogDvcOdt"), QString("'DO1'"));
        QCOMPARE(ini.value("Splošno", "Tuje"), QString("ostane"));
        QCOMPARE(ini.value("Drugo", "Kljuc"), QString("vrednost"));
        QCOMPARE(f.sif("NAZIV_IZP"), QString("Nova borza d.d."));
        QCOMPARE(f.sif("NASLOV_IZP"), QString("Slovenska 1, Ljubljana"));
        QCOMPARE(f.sif("ODGOV_OSB"), QString("Marko Novi"));
        QCOMPARE(f.sif("VPL_PODRCN"), QString("none"));
        QCOMPARE(f.sif("KONTR_REKO"), QString("01.06.2024"));
        QVERIFY(QDir(f.home.filePath("XML2")).exists());
        QVERIFY(w.context().settings.xmlPath.endsWith("XML2/"));
        QCOMPARE(w.context().settings.nazivIzp, QString("Nova borza d.d."));
        // Both marks now: the person has been written to the file as well.
        QVERIFY(tab->responsiblePersonIniMark->isVisible());
        shoot(w, "parametri");

        pages->setCurrentIndex(0);
        {
            ModalDriver driver({}, QStringLiteral("V redu"));
            QTest::mouseClick(child<QAbstractButton>(w, "bNabor"), Qt::LeftButton);
        }
        QCOMPARE(f.count("REK2_ANAL"), 1);
        QCOMPARE(child<QTableView>(w, "dbgNabor")->model()->rowCount(), 1);

        // Entering the tab again shows what is in force.
        pages->setCurrentIndex(3);
        QCOMPARE(tab->payerName->text(), QString("Nova borza d.d."));
        QCOMPARE(tab->taxEventCodes->text(), QString("'DO1'"));
    }

    // The mapping edits: typed, saved into the table's one row; unsaved edits are dropped
    // when the tab is entered again. Small letters become capitals, digits are refused.
    void mappingSaved_data() { testdb::addBackendRows(); }
    void mappingSaved()
    {
        QFETCH(QString, backend);
        Fixture f;
        if (!f.open(backend, kIni))
            return;
        MainWindow w(f.arguments());
        QVERIFY(showAndWait(w));
        auto* pages = child<QTabWidget>(w, "PageControl1");
        pages->setCurrentIndex(3);
        auto* tab = qobject_cast<ParametersPage*>(pages->currentWidget());
        QVERIFY(tab);
        // Codes are hidden without gross-dividend support.
        QVERIFY(!tab->taxEventCodes->isVisible());
        QVERIFY(!tab->taxEventCodesLabel->isVisible());
        QVERIFY(tab->mappingEdit("KOLONA_012")->text().isEmpty());

        type(tab->mappingEdit("START_PODATKOV"), "3");
        type(tab->mappingEdit("KOLONA_012"), "a");
        type(tab->mappingEdit("KOLONA_A052"), "az");
        type(tab->mappingEdit("SFVP"), "B1A"); // the digit is refused
        QCOMPARE(tab->mappingEdit("KOLONA_012")->text(), QString("A"));
        QCOMPARE(tab->mappingEdit("SFVP")->text(), QString("BA"));
        QTest::mouseClick(child<QAbstractButton>(w, "bShraniXLSParams"), Qt::LeftButton);
        QCOMPARE(f.count("REK2_IMPORT_PARAMS"), 1);
        QCOMPARE(f.rows("SELECT START_PODATKOV, KOLONA_012, KOLONA_A052, SFVP, KOLONA_010 FROM REK2_IMPORT_PARAMS"),
                 QStringList{"3|A|AZ|BA|NULL"});
        shoot(w, "parametri-mapping");

        type(tab->mappingEdit("KOLONA_012"), "Q");
        QTest::mouseClick(child<QAbstractButton>(w, "bShraniXLSParams"), Qt::LeftButton);
        QCOMPARE(f.count("REK2_IMPORT_PARAMS"), 1);
        QCOMPARE(f.rows("SELECT KOLONA_012 FROM REK2_IMPORT_PARAMS"), QStringList{"Q"});

        type(tab->mappingEdit("KOLONA_012"), "C");
        pages->setCurrentIndex(0);
        pages->setCurrentIndex(3);
        QCOMPARE(tab->mappingEdit("KOLONA_012")->text(), QString("Q"));
        QCOMPARE(tab->mappingEdit("START_PODATKOV")->text(), QString("3"));
    }

    // "Import iz XLS" through the window: the file dialog, the confirmation, the rows
    // stored, the grids rebuilt, the findings shown in the log window; cancelled and
    // damaged imports store nothing and leave no progress bar behind.
    void importThroughTheWindow_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("damaged");
        for (const QString& b : testdb::backends()) {
            QTest::newRow(qPrintable(b + "-ok")) << b << "V redu" << false;
            QTest::newRow(qPrintable(b + "-cancel")) << b << "Preklic" << false;
            QTest::newRow(qPrintable(b + "-damaged")) << b << "V redu" << true;
        }
    }
    void importThroughTheWindow()
    {
        QFETCH(QString, backend);
        QFETCH(QString, answer);
        QFETCH(bool, damaged);
        Fixture f;
        if (!f.open(backend, kIni))
            return;
        QTemporaryDir sheets;
        const QString book = sheets.filePath("izplacila.xlsx");
        SheetRow benefit = goodRow("22222222", "Kovač Mojca");
        benefit["Z"] = "10";
        if (damaged) {
            QFile bad(book);
            QVERIFY(bad.open(QIODevice::WriteOnly));
            bad.write("PK\x03\x04 to ni delovni zvezek");
        } else {
            QVERIFY(writeWorkbook(book, {goodRow("11111111", "Novak Janez"), benefit, goodRow("33333333", "Horvat Peter")}));
        }

        MainWindow w(f.arguments());
        QVERIFY(showAndWait(w));
        ParametersService::saveMapping(w.context(), importMapping());
        child<QDateEdit>(w, "dtpDatumOd")->setDate(kDay);
        auto* bar = child<QProgressBar>(w, "pbImportXLS");
        QVERIFY(bar);
        QVERIFY(!bar->isVisible());

        ModalDriver driver(book, answer);
        QTest::mouseClick(child<QAbstractButton>(w, "bImport"), Qt::LeftButton);
        QCOMPARE(driver.fileDialogName, QString("odImportXLS"));
        QVERIFY2(driver.fileFilters.value(0).contains("*.xlsx *.ods *.xls *.csv"), qPrintable(driver.fileFilters.join(';')));
        QCOMPARE(QDir(driver.fileDialogFolder), QDir(f.home.path()));
        QVERIFY(!bar->isVisible());
        auto* log = w.findChild<ImportLogDialog*>();

        if (damaged) {
            QCOMPARE(driver.boxes.size(), 1);
            QVERIFY2(driver.boxes[0].endsWith(QString::fromUtf16(edit::kNothingStored)), qPrintable(driver.boxes[0]));
            QCOMPARE(f.count("REK2_ANAL"), 0);
            QVERIFY(!log);
            return;
        }
        QCOMPARE(driver.boxes.value(0), ImportService::confirmationText(kDay));
        if (answer == "Preklic") {
            QCOMPARE(driver.boxes.size(), 1);
            QCOMPARE(f.count("REK2_ANAL"), 0);
            QVERIFY(!log);
            QVERIFY(!QFile::exists(f.home.filePath("ImportLog.txt")));
            return;
        }

        QCOMPARE(driver.boxes.size(), 1);
        QCOMPARE(f.rows("SELECT DVS, SFKPN, STATUS, ID_REK2_ZBIR FROM REK2_ANAL ORDER BY DVS"),
                 (QStringList{"11111111|103|O|" + f.rows("SELECT MIN(ID_REK2_ZBIR) FROM REK2_ZBIR").value(0),
                              "22222222|103|O|" + f.rows("SELECT MIN(ID_REK2_ZBIR) FROM REK2_ZBIR").value(0),
                              "33333333|103|O|" + f.rows("SELECT MIN(ID_REK2_ZBIR) FROM REK2_ZBIR").value(0)}));
        // The rebuilt summary in the collection tab's grids.
        QCOMPARE(f.count("REK2_ZBIR"), 1);
        auto* zbirni = child<QTableView>(w, "dbgZbirni");
        auto* nabor = child<QTableView>(w, "dbgNabor");
        QCOMPARE(zbirni->model()->rowCount(), 1);
        QCOMPARE(zbirni->model()->index(0, 0).data().toString(), QString("KRKG"));
        QCOMPARE(nabor->model()->rowCount(), 3);

        // The findings in the log window, in the program.
        QVERIFY(log);
        QVERIFY(log->isVisible());
        QVERIFY(!log->isModal());
        QVERIFY(log->logText->isReadOnly());
        const QString id = f.rows("SELECT ID_REK2_ANAL FROM REK2_ANAL WHERE DVS = '22222222'").value(0);
        const QString finding = "Za ID:" + id + " napačna vrednost podatka uveljavanje ugodnosti 10 pravilna je 0 ali 1!";
        QVERIFY2(log->logText->toPlainText().contains(finding), qPrintable(log->logText->toPlainText()));
        QCOMPARE(QFileInfo(log->path()), QFileInfo(f.home.filePath("ImportLog.txt")));
        shoot(*log, "importlog");
        shoot(w, "import");

        // A second import appends a second entry; the window shows it at its cursor.
        QTest::mouseClick(child<QAbstractButton>(w, "bImport"), Qt::LeftButton);
        QCOMPARE(driver.boxes.size(), 2);
        QCOMPARE(w.findChildren<ImportLogDialog*>().size(), 1);
        const QString text = log->logText->toPlainText();
        QCOMPARE(text.count(" napačna vrednost podatka uveljavanje ugodnosti 10 "), 2);
        const QTextCursor at = log->logText->textCursor();
        QVERIFY(at.position() > 0);
        QVERIFY2(at.block().text().endsWith(" : "), qPrintable(at.block().text()));
        QVERIFY(!text.left(at.position()).contains("Za ID:" + QString::number(id.toLongLong() + 3)));
    }
};

QTEST_MAIN(TestGuiParametri)
#include "tst_gui_parametri.moc"
