/*
 * Tests the layout of the details dialog and its helper functions. Pure layout cases use FieldDef
 * vectors built by fd and numbered. They cover placing boxes in columns of twenty, which fields
 * get a box, cutting labels, enabling boxes by the editable list and parsing lookup text. Cases
 * with backend rows open the collection tab's real lists through Lists, to check each dialog use,
 * the analytic id sequence and the EDP checks against filed returns. extraButtons and
 * newRecordValues are checked against fixed dates.
 */
#include "TestDatabases.h"
#include "context/RekContext.h"
#include "tab/CollectionTab.h"
#include "edit/DetailsLayout.h"

#include <QtTest>

using namespace rek2;
using namespace rek2::edit;

// Registers DetailsUse so that it can be a column type of QTest data rows in extraButtons_data.
Q_DECLARE_METATYPE(rek2::edit::DetailsUse)

namespace {

// By default a field has no label, is visible and is not calculated.
db::FieldDef fd(const QString& name, const QString& label = {}, bool visible = true, bool calculated = false)
{
    db::FieldDef f;
    f.name = name;
    f.label = label;
    f.visible = visible;
    f.calculated = calculated;
    return f;
}

// The names are zero-padded to two digits, so i = 5 gives "F05" and numbered(40) ends at "F39".
QVector<db::FieldDef> numbered(int n)
{
    QVector<db::FieldDef> v;
    for (int i = 0; i < n; ++i)
        v << fd(QStringLiteral("F%1").arg(i, 2, 10, QLatin1Char('0')));
    return v;
}

// Field names of the enabled boxes, in the order of the layout's boxes.
QStringList enabledFields(const DetailsLayout& l)
{
    QStringList out;
    for (const DetailsBox& b : l.boxes())
        if (b.enabled)
            out << b.field;
    return out;
}

// Field names of all boxes in layout order. Fields that get no box are missing from it.
QStringList boxFields(const DetailsLayout& l)
{
    QStringList out;
    for (const DetailsBox& b : l.boxes())
        out << b.field;
    return out;
}

// The collection tab's two lists, opened empty, as the dialog receives them.
struct Lists {
    std::unique_ptr<db::Session> session;
    RecordingMessages messages;
    std::unique_ptr<RekContext> ctx;
    std::unique_ptr<CollectionTab> tab;
    // Fields come from the two lists after refreshAnalytic and refreshSummary({0}) on 16 March
    // 2020. The lists may be empty, but their columns are known.
    bool open(const QString& backend)
    {
        if (!testdb::requireBackend(backend))
            return false;
        session = testdb::open(backend);
        ctx = std::make_unique<RekContext>(*session, messages);
        tab = std::make_unique<CollectionTab>(*ctx);
        tab->datumOd = tab->datumDo = QDate(2020, 3, 16);
        tab->refreshAnalytic();
        tab->refreshSummary({0});
        return true;
    }
};

// The expected enabled boxes of an analytic record, in layout order.
const QStringList kAnalyticEditable = {"DVS", "IDENT_ST", "IME", "PRIIMEK", "REZ", "DRZ", "UGO_MED_POG", "SIF_SFDOH",
                                       "BRUTO", "DAV_ODT_OBR", "DAV_ODT_PLC", "DAV_ODT_ODB_TUJ", "SIF_VRSTE_DOH",
                                       "DATUM_IZP_DIV", "DATUM_PLC_DVK"};

} // namespace

class TestDetailsLayout : public QObject {
    Q_OBJECT
private slots:
    // Columns of twenty, the slot of a field without a box, and the dialog's size.
    void placesFieldsInColumnsOfTwenty_data()
    {
        QTest::addColumn<QVector<db::FieldDef>>("fields");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::addColumn<QRect>("box");
        QTest::addColumn<QRect>("label");
        QTest::addColumn<QSize>("size");

        // Each row is 22 pixels below the last, and a label sits 3 pixels lower than its box. Row
        // 19 is therefore at y = 10 + 19 × 22 = 428, with its label at 431. Each column is 300
        // pixels to the right of the one before, so the box moves from x 180 to 480 to 780.
        QTest::newRow("first field") << numbered(40) << "F00" << 0 << 0 << QRect(180, 10, 120, 21) << QRect(5, 13, 160, 16)
                                     << QSize(620, 511);
        QTest::newRow("last of the first column")
            << numbered(40) << "F19" << 0 << 19 << QRect(180, 428, 120, 21) << QRect(5, 431, 160, 16) << QSize(620, 511);
        QTest::newRow("21st field opens the second column")
            << numbered(21) << "F20" << 1 << 0 << QRect(480, 10, 120, 21) << QRect(305, 13, 160, 16) << QSize(620, 511);
        QTest::newRow("more than forty: a third column, a wider dialog")
            << numbered(45) << "F44" << 2 << 4 << QRect(780, 98, 120, 21) << QRect(605, 101, 160, 16) << QSize(920, 511);
        // With five rows the height is 181, and fifteen more rows of 22 pixels give the 511 of a
        // full column.
        QTest::newRow("five fields: one short column")
            << numbered(5) << "F04" << 0 << 4 << QRect(180, 98, 120, 21) << QRect(5, 101, 160, 16) << QSize(400, 181);
        auto withStopnja = numbered(5);
        withStopnja[2] = fd("Stopnja");
        // The field named "Stopnja" at index 2 has no box but keeps its slot, so F03 is still row
        // 3, at y = 10 + 3 × 22 = 76.
        QTest::newRow("Stopnja leaves its slot empty")
            << withStopnja << "F03" << 0 << 3 << QRect(180, 76, 120, 21) << QRect(5, 79, 160, 16) << QSize(400, 181);
    }
    void placesFieldsInColumnsOfTwenty()
    {
        QFETCH(QVector<db::FieldDef>, fields);
        QFETCH(QString, field);
        const DetailsLayout l(fields, DetailsArgs{});
        const DetailsBox* b = l.box(field);
        QVERIFY(b);
        QTEST(b->column, "column");
        QTEST(b->row, "row");
        QTEST(b->boxRect, "box");
        QTEST(b->labelRect, "label");
        QTEST(l.dialogSize(), "size");
        // The label must end before its box begins, for every placed field.
        QVERIFY(b->labelRect.right() < b->boxRect.left());
    }

    void fieldsWithoutBox()
    {
        const QVector<db::FieldDef> fields = {fd("A"), fd("Stopnja"), fd("STOPNJA", "Stopnja"),
                                              fd("STOPNJA", {}, false), fd("ROWID", {}, false), fd("B")};
        const DetailsLayout l(fields, DetailsArgs{});
        // The summary record's own STOPNJA column keeps its box; the looked-up rate and the
        // row id get none.
        QCOMPARE(boxFields(l), (QStringList{"A", "STOPNJA", "B"}));
        // B is the sixth field, so row 5 shows that the three boxless fields still take their
        // slots.
        QCOMPARE(l.box("B")->row, 5);
    }

    void labels_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shown");
        // Labels are cut to 25 characters. A label of exactly 25 stays whole, and an empty label
        // falls back to the field name.
        QTest::newRow("cut to 25") << "Obračunani davčni odtegljaj" << "Obračunani davčni odteglj";
        QTest::newRow("exactly 25") << "Dav. odt. po splošni stop" << "Dav. odt. po splošni stop";
        QTest::newRow("short") << "Bruto znesek" << "Bruto znesek";
        QTest::newRow("no label: the name") << "" << "BRUTO";
    }
    void labels()
    {
        QFETCH(QString, label);
        const DetailsLayout l({fd("BRUTO", label)}, DetailsArgs{});
        QTEST(l.boxes().value(0).label, "shown");
    }

    // The enabled boxes by the editable field list, on synthetic fields.
    void enabledByEditableList_data()
    {
        QTest::addColumn<QString>("editable");
        QTest::addColumn<QStringList>("enabled");
        QTest::newRow("empty: all but the ids, the EDP number and calculated fields")
            << "" << QStringList{"DVS", "BRUTO", "NAZIV"};
        // "nič" disables every box, and it is the only value that makes the layout read-only.
        QTest::newRow("nič: none") << "nič" << QStringList();
        // Listed names match regardless of case and surrounding blanks, and empty pieces are
        // ignored.
        QTest::newRow("listed, with blanks and empty pieces") << " bruto, ,NAZIV," << QStringList{"BRUTO", "NAZIV"};
        // The two ids stay disabled even when listed. DURS_ID_DOK, off by default, is enabled once
        // listed.
        QTest::newRow("the ids stay disabled when listed")
            << "ID_REK2_ANAL,ID_REK2_ZBIR,DURS_ID_DOK" << QStringList{"DURS_ID_DOK"};
    }
    void enabledByEditableList()
    {
        QFETCH(QString, editable);
        const QVector<db::FieldDef> fields = {fd("ID_REK2_ANAL"), fd("ID_REK2_ZBIR"), fd("DURS_ID_DOK"), fd("DVS"),
                                              fd("BRUTO"), fd("IZPLAC_DVS", {}, true, true), fd("NAZIV")};
        DetailsArgs a;
        a.editableFields = editable;
        const DetailsLayout l(fields, a);
        QTEST(enabledFields(l), "enabled");
        QCOMPARE(l.readOnly(), editable == "nič");
    }

    void lookupText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("fields");
        // Lookup text has the form TABLE(field,field). Empty pieces are dropped, and empty text
        // gives no table and no fields.
        QTest::newRow("agent") << "OSB(NAZIV,NASLOV,POOB_DVS)" << "OSB" << QStringList{"NAZIV", "NASLOV", "POOB_DVS"};
        QTest::newRow("empty pieces dropped") << "OSB(NAZIV,,IME,)" << "OSB" << QStringList{"NAZIV", "IME"};
        QTest::newRow("no fields") << "OSB()" << "OSB" << QStringList();
        QTest::newRow("none") << "" << "" << QStringList();
    }
    void lookupText()
    {
        QFETCH(QString, text);
        const LookupTarget l = LookupTarget::parse(text);
        QTEST(l.table, "table");
        QTEST(l.fields, "fields");
    }

    // The five uses on the collection tab's real lists.
    void usesOnTheRealLists_data() { testdb::addBackendRows(); }
    void usesOnTheRealLists()
    {
        QFETCH(QString, backend);
        Lists lists;
        if (!lists.open(backend))
            return;
        const auto analytic = lists.tab->odsNabor.fields();
        const auto summary = lists.tab->odsREK2_Zbir.fields();

        {
            // An analytic record enables only kAnalyticEditable and gives no box to the looked-up
            // rate or ROWID. Its EDP box has its own kind, and the layout fills two full columns
            // of 620 × 511.
            const DetailsLayout l(analytic, DetailsArgs::forUse(DetailsUse::AnalyticRecord));
            QCOMPARE(enabledFields(l), kAnalyticEditable);
            QVERIFY(!l.box("STOPNJA"));
            QVERIFY(!l.box("ROWID"));
            QVERIFY(l.box("ZNIZANASTOPNJA"));
            QCOMPARE(l.box("SFKPN")->column, 1);
            QCOMPARE(l.box("SFKPN")->row, 0);
            QCOMPARE(l.box("DURS_ID_DOK")->kind, BoxKind::EdpNumber);
            QCOMPARE(l.box("DAV_ODT_OBR")->label, QString("Obračunani davčni odteglj"));
            QCOMPARE(l.dialogSize(), QSize(620, 511));
        }
        {
            // A new analytic record enables every box except the two ids and the EDP number, and
            // STATUS and SFVP are among the enabled ones.
            const DetailsLayout l(analytic, DetailsArgs::forUse(DetailsUse::NewAnalyticRecord));
            QStringList expected = boxFields(l);
            for (const char* off : {"ID_REK2_ANAL", "ID_REK2_ZBIR", "DURS_ID_DOK"})
                expected.removeAll(QString::fromLatin1(off));
            QCOMPARE(enabledFields(l), expected);
            QVERIFY(expected.contains("STATUS") && expected.contains("SFVP"));
        }
        {
            const DetailsLayout l(analytic, DetailsArgs::forUse(DetailsUse::FiledRecord));
            QVERIFY(enabledFields(l).isEmpty());
        }
        {
            const DetailsLayout l(summary, DetailsArgs::forUse(DetailsUse::SummaryRecord));
            QCOMPARE(enabledFields(l), (QStringList{"NAZIV", "NASLOV", "POOB_DVS", "DAV_ZNZ_STP", "SKUPAJ"}));
            QStringList withButton;
            for (const DetailsBox& b : l.boxes())
                if (b.lookupButton) {
                    withButton << b.field;
                    QCOMPARE(b.lookupCaption, QString("OSB"));
                    QCOMPARE(b.lookupButtonRect.size(), QSize(30, 20));
                    // The lookup button is 30 × 20 and sits 100 pixels right of the box and 1
                    // pixel lower. The box must end before it, so a box with a button is at most
                    // 100 pixels wide.
                    QCOMPARE(b.lookupButtonRect.topLeft(), b.boxRect.topLeft() + QPoint(100, 1));
                    QVERIFY(b.boxRect.right() < b.lookupButtonRect.left());
                }
            QCOMPARE(withButton, (QStringList{"NAZIV", "NASLOV", "POOB_DVS"}));
            // In the summary list STOPNJA is the record's own column, so it keeps its box with the
            // label "Stopnja".
            QVERIFY(l.box("STOPNJA"));
            QCOMPARE(l.box("STOPNJA")->label, QString("Stopnja"));
        }
        {
            const DetailsLayout l(summary, DetailsArgs::forUse(DetailsUse::FiledEdpNumber));
            QCOMPARE(enabledFields(l), QStringList{"DURS_ID_DOK"});
            QCOMPARE(l.box("DURS_ID_DOK")->kind, BoxKind::EdpNumber);
        }
    }

    void extraButtons_data()
    {
        QTest::addColumn<DetailsUse>("use");
        QTest::addColumn<bool>("cancellation");
        QTest::addColumn<QVariant>("correctionType"); // invalid: no such field
        QTest::addColumn<QVariant>("datumPlcDvk");    // invalid: no such field; "": empty
        QTest::addColumn<bool>("storno");
        QTest::addColumn<bool>("popravek");
        const QDateTime now(QDate(2021, 3, 16), QTime(10, 0));
        const QVariant empty = QString();
        // "now" is 16 March 2021 at 10:00. A cancellation record that is not itself a cancellation
        // always offers storno, and popravek depends on the tax-payment date.
        QTest::newRow("filed, within a year") << DetailsUse::FiledRecord << true << QVariant("O")
                                              << QVariant(QDateTime(QDate(2020, 6, 1), QTime(9, 0))) << true << true;
        // 365 days after the day of the payment, at midnight: 17 March 2021 for the 17th,
        // already past at ten on 16 March 2021 for the 16th.
        QTest::newRow("filed, the limit is midnight of the day 365 days later")
            << DetailsUse::FiledRecord << true << QVariant("O") << QVariant(QDateTime(QDate(2020, 3, 17), QTime(23, 0)))
            << true << true;
        QTest::newRow("filed, past midnight of the day 365 days later")
            << DetailsUse::FiledRecord << true << QVariant("O") << QVariant(QDateTime(QDate(2020, 3, 16), QTime(0, 0)))
            << true << false;
        QTest::newRow("filed, more than a year") << DetailsUse::FiledRecord << true << QVariant("O")
                                                 << QVariant(QDateTime(QDate(2020, 3, 15), QTime(0, 0))) << true << false;
        // An empty tax-payment date still offers popravek, while a missing DATUM_PLC_DVK field
        // does not.
        QTest::newRow("filed, no tax-payment date") << DetailsUse::FiledRecord << true << QVariant("D") << empty << true
                                                    << true;
        QTest::newRow("filed, no DATUM_PLC_DVK field")
            << DetailsUse::FiledRecord << true << QVariant("O") << QVariant() << true << false;
        QTest::newRow("a cancellation is not cancelled again")
            << DetailsUse::FiledRecord << true << QVariant("S") << empty << false << false;
        QTest::newRow("no CORRECTIONTYPE field") << DetailsUse::FiledRecord << true << QVariant() << empty << false << false;
        QTest::newRow("filed analytic record") << DetailsUse::FiledRecord << false << QVariant() << empty << false << false;
        // Entering an EDP number offers popravek but never storno.
        QTest::newRow("EDP number entry") << DetailsUse::FiledEdpNumber << false << QVariant("O") << empty << false << true;
        QTest::newRow("summary record") << DetailsUse::SummaryRecord << false << QVariant("O") << empty << false << false;
    }
    void extraButtons()
    {
        QFETCH(DetailsUse, use);
        QFETCH(bool, cancellation);
        QFETCH(QVariant, correctionType);
        QFETCH(QVariant, datumPlcDvk);
        // An invalid QVariant means the CORRECTIONTYPE field does not exist and becomes nullopt.
        const std::optional<QString> type =
            correctionType.isValid() ? std::optional<QString>(correctionType.toString()) : std::nullopt;
        std::optional<QDateTime> plc;
        // An invalid QVariant means no DATUM_PLC_DVK field and leaves plc empty. A QDateTime
        // passes through unchanged. Any other value, here the empty string, gives a present but
        // null QDateTime.
        if (datumPlcDvk.isValid())
            plc = datumPlcDvk.typeId() == QMetaType::QDateTime ? datumPlcDvk.toDateTime() : QDateTime();
        const ExtraButtons b = edit::extraButtons(DetailsArgs::forUse(use, cancellation), type, plc,
                                                  QDateTime(QDate(2021, 3, 16), QTime(10, 0)));
        QTEST(b.storno, "storno");
        QTEST(b.popravek, "popravek");
    }

    void newRecordTakesIdsDefaultsAndTheDay()
    {
        DetailsArgs a = DetailsArgs::forUse(DetailsUse::NewAnalyticRecord);
        a.defaultDate = QDateTime(QDate(2020, 3, 16), QTime(14, 30));
        a.coupon = 100;
        a.security = "KRKG";
        QHash<QString, QVariant> v;
        for (const FieldValue& f : newRecordValues(77, a))
            v.insert(f.field, f.value);
        // The new id is taken as given, and the record is not yet tied to a return, so
        // ID_REK2_ZBIR is 0. STATUS is 'O', and security and coupon come from the arguments.
        QCOMPARE(v.value("ID_REK2_ANAL").toLongLong(), 77);
        QCOMPARE(v.value("ID_REK2_ZBIR").toInt(), 0);
        QCOMPARE(v.value("STATUS").toString(), QString("O"));
        QCOMPARE(v.value("SFVP").toString(), QString("KRKG"));
        QCOMPARE(v.value("SFKPN").toLongLong(), 100);
        // Both dates take the day of the default, cut to midnight: 14:30 on 16 March 2020 becomes
        // 00:00.
        QCOMPARE(v.value("DATUM_IZP_DIV").toDateTime(), QDateTime(QDate(2020, 3, 16), QTime(0, 0)));
        QCOMPARE(v.value("DATUM_PLC_DVK").toDateTime(), QDateTime(QDate(2020, 3, 16), QTime(0, 0)));

        // With a null default date, no DATUM field is filled at all.
        a.defaultDate = QDateTime();
        for (const FieldValue& f : newRecordValues(78, a))
            QVERIFY2(!f.field.startsWith("DATUM"), qPrintable(f.field));
    }

    void newAnalyticIdsFollowTheSequence_data() { testdb::addBackendRows(); }
    void newAnalyticIdsFollowTheSequence()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend, true, false);
        // Two ids drawn one after the other must be positive and strictly increasing.
        const qint64 a = newAnalyticId(*s), b = newAnalyticId(*s);
        QVERIFY(a > 0);
        QVERIFY(b > a);
    }

    void edpFormat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("result");
        // checkEdpFormat returns 0 for a number that starts exactly with "EDP-" + DVS + "-", and
        // the bare prefix counts. A different DVS, a missing dash or lower case fails.
        QTest::newRow("prefix and a number") << "EDP-12345678-1234" << 0;
        QTest::newRow("prefix alone") << "EDP-12345678-" << 0;
        QTest::newRow("another payer") << "EDP-87654321-1234" << 1;
        QTest::newRow("no dash after the tax number") << "EDP-123456781234" << 1;
        QTest::newRow("lower case") << "edp-12345678-1234" << 1;
        QTest::newRow("just the number") << "1234" << 1;
    }
    void edpFormat()
    {
        QFETCH(QString, text);
        QTEST(int(checkEdpFormat(text, "12345678")), "result");
        // An empty text is prefilled with the prefix, and any other text is left as it is, even
        // one not in the right format.
        QCOMPARE(edpPrefill("", "12345678"), QString("EDP-12345678-"));
        QCOMPARE(edpPrefill("EDP-x", "12345678"), QString("EDP-x"));
    }

    void edpNumberOfAnotherReturn_data() { testdb::addBackendRows(); }
    void edpNumberOfAnotherReturn()
    {
        QFETCH(QString, backend);
        if (!testdb::requireBackend(backend))
            return;
        auto s = testdb::open(backend, true, false);
        // Return 1 already holds EDP-12345678-7 and return 2 holds none, so the checks below tell
        // a number used by another return from the record's own number.
        testdb::write(*s, "insert into REK2_ZBIR_HST (ID_REK2_ZBIR, DURS_ID_DOK) values (1, 'EDP-12345678-7')");
        testdb::write(*s, "insert into REK2_ZBIR_HST (ID_REK2_ZBIR, DURS_ID_DOK) values (2, NULL)");
        const QString dvs = "12345678";

        QCOMPARE(checkEdp(*s, "EDP-12345678-7", dvs, 2), EdpCheck::AlreadyUsed);
        QCOMPARE(checkEdp(*s, "EDP-12345678-7", dvs, 1), EdpCheck::Ok); // its own number
        // With no own id, every stored match counts as already used.
        QCOMPARE(checkEdp(*s, "EDP-12345678-7", dvs, QVariant()), EdpCheck::AlreadyUsed);
        QCOMPARE(checkEdp(*s, "EDP-12345678-8", dvs, 2), EdpCheck::Ok);
        // A trailing quote is taken as part of the number and matches no stored one.
        QCOMPARE(checkEdp(*s, "EDP-12345678-8'", dvs, 2), EdpCheck::Ok);
        QCOMPARE(checkEdp(*s, "EDP-1-7", dvs, 2), EdpCheck::WrongFormat);

        struct Case {
            QString text;
            EdpAction action;
            QString message;
        };
        // Leaving the box empty or with the bare prefix does nothing. A new number is stored, and
        // a used or badly formed number gets a warning with its message.
        const Case cases[] = {
            {"", EdpAction::Nothing, {}},
            {"EDP-12345678-", EdpAction::Nothing, {}},
            {"EDP-12345678-8", EdpAction::Store, {}},
            {"EDP-12345678-7", EdpAction::Warn, "EDP številka EDP-12345678-7 že obstaja!"},
            {"EDP-7", EdpAction::Warn, "EDP številka EDP-7 ni pravilnog formata. EDP-DVS-n "},
        };
        for (const Case& c : cases) {
            const EdpDecision d = leaveEdpBox(*s, c.text, dvs, 2);
            QCOMPARE(d.action, c.action);
            QCOMPARE(d.message, c.message);
        }
    }
};

QTEST_GUILESS_MAIN(TestDetailsLayout)
#include "tst_detailslayout.moc"
