/*
 * Pins down the checks run on one analytic record: which finding texts checkRecord gives in Dialog
 * and Import mode and in what order, how findingsText joins them, which income-type and
 * designation pairs breaksPairing rejects, and how composeNaziv builds a name. Every record starts
 * from good(), a passing resident line with id 42, and with() changes only the fields a row tests.
 * Each expected list therefore holds just the findings that change causes. bothModes covers rows
 * where the modes agree apart from the import's doubled benefit line; modesDiffer covers the rows
 * where they part.
 */
#include "edit/RecordRules.h"

#include <QtTest>

using namespace rek2::edit;

// Registered so that QTest::addColumn and QFETCH can carry these types as test data.
Q_DECLARE_METATYPE(rek2::edit::AnalyticValues)
Q_DECLARE_METATYPE(rek2::edit::RuleMode)

namespace {

// A resident line that passes every check; the cases change what they test.
AnalyticValues good()
{
    AnalyticValues v;
    // 42 is the id that every expected text carries as "Za ID:42".
    v.id = 42;
    v.dvs = QStringLiteral("12345678");
    v.rez = QStringLiteral("R");
    v.ugoMedPog = QStringLiteral("1");
    v.benefitCell = QStringLiteral("1");
    // 1904 with 5400 is one of the pairings that pairingTable lists as valid.
    v.sifVrsteDoh = QStringLiteral("1904");
    v.sifSfdoh = QStringLiteral("5400");
    // Paid 25 equals computed 25, and computed 25 plus foreign 0 stays within gross 100, so
    // neither amount comparison fires.
    v.bruto = 100.0;
    v.davOdtObr = 25.0;
    v.davOdtPlc = 25.0;
    v.davOdtOdbTuj = 0.0;
    return v;
}

// Returns a changed copy of good(), so each row differs from a passing record only in what its
// lambda sets.
template <typename F> AnalyticValues with(F change)
{
    AnalyticValues v = good();
    change(v);
    return v;
}

// Keeps only the texts, in the order checkRecord gives them; the rules behind them are compared in
// findingsFormAOneTextWithALineBeforeEach.
QStringList lines(const AnalyticValues& v, RuleMode mode)
{
    QStringList out;
    for (const Finding& f : checkRecord(v, mode))
        out << f.text;
    return out;
}

} // namespace

class TestRecordRules : public QObject {
    Q_OBJECT
private slots:
    // Cases that give the same lines in the dialog and in the import.
    void bothModes_data()
    {
        QTest::addColumn<AnalyticValues>("values");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("1904/5400 passes") << good() << QStringList();
        QTest::newRow("1901/5400 passes") << with([](auto& v) { v.sifVrsteDoh = "1901"; }) << QStringList();
        QTest::newRow("1920/5700 passes")
            << with([](auto& v) { v.sifVrsteDoh = "1920"; v.sifSfdoh = "5700"; }) << QStringList();
        QTest::newRow("1902/5400 one combination line")
            << with([](auto& v) { v.sifVrsteDoh = "1902"; })
            << QStringList{"Za ID:42 napačna kombinacija vrste dohodka 1902 in oznake vrste dohodka 5400 !"};
        // 1903 pairs with 5500, so 5600 breaks the pairing; both codes are known, so the
        // combination line is the only finding.
        QTest::newRow("1903/5600 combination line once")
            << with([](auto& v) { v.sifVrsteDoh = "1903"; v.sifSfdoh = "5600"; })
            << QStringList{"Za ID:42 napačna kombinacija vrste dohodka 1903 in oznake vrste dohodka 5600 !"};
        QTest::newRow("1910/5400 type and combination")
            << with([](auto& v) { v.sifVrsteDoh = "1910"; })
            << QStringList{"Za ID:42 neobstoječa vrsta dohodka 1910!",
                           "Za ID:42 napačna kombinacija vrste dohodka 1910 in oznake vrste dohodka 5400 !"};
        // With both the type and the designation unknown, only the two unknown-code lines appear
        // and no combination line.
        QTest::newRow("1910/5800 no combination line")
            << with([](auto& v) { v.sifVrsteDoh = "1910"; v.sifSfdoh = "5800"; })
            << QStringList{"Za ID:42 neobstoječa vrsta dohodka 1910!", "Za ID:42 neobstoječa oznaka vrste dohodka 5800 !"};
        // A known type with an unknown designation gives the designation line and the combination
        // line.
        QTest::newRow("1904/5800 designation and combination")
            << with([](auto& v) { v.sifSfdoh = "5800"; })
            << QStringList{"Za ID:42 neobstoječa oznaka vrste dohodka 5800 !",
                           "Za ID:42 napačna kombinacija vrste dohodka 1904 in oznake vrste dohodka 5800 !"};
        QTest::newRow("no tax or identification number")
            << with([](auto& v) { v.dvs.clear(); })
            << QStringList{"Za ID:42 manjka davčna ali identifikacijska številka!"};
        // The identification number alone satisfies the identity check.
        QTest::newRow("identification number is enough")
            << with([](auto& v) { v.dvs.clear(); v.identSt = "X-99"; }) << QStringList();
        QTest::newRow("non-resident without country")
            << with([](auto& v) { v.rez = "N"; })
            << QStringList{"Za ID:42 manjka država za nerezidenta!"};
        QTest::newRow("non-resident with country") << with([](auto& v) { v.rez = "N"; v.drz = "AT"; }) << QStringList();
        QTest::newRow("residence neither R nor N")
            << with([](auto& v) { v.rez = "r"; })
            << QStringList{"Za ID:42 napačna vrednost podatka Rezidentstvo r pravilno je R ali N!"};
        // Equality passes both amount checks: paid 70 equals computed 70, and computed 70 plus
        // foreign 30 equals gross 100.
        QTest::newRow("paid equal to computed, computed plus foreign equal to gross")
            << with([](auto& v) { v.davOdtObr = 70.0; v.davOdtPlc = 70.0; v.davOdtOdbTuj = 30.0; }) << QStringList();
        // In doubles 0.1 + 0.2 comes out slightly above 0.3, so gross 0.3 could look too small;
        // the check treats them as equal, so no line appears.
        QTest::newRow("cent sums are equal: 0.10 + 0.20 = 0.30")
            << with([](auto& v) { v.bruto = 0.3; v.davOdtObr = 0.1; v.davOdtPlc = 0.1; v.davOdtOdbTuj = 0.2; })
            << QStringList();
        // Paid 25.01 exceeds computed 25 by one cent, which is enough for the line.
        QTest::newRow("paid above computed")
            << with([](auto& v) { v.davOdtPlc = 25.01; })
            << QStringList{"Za ID:42 plačani davčni odtegljaj je večji od obračunanega!"};
        // Computed 25 plus foreign 75.01 is 100.01, one cent over gross 100.
        QTest::newRow("gross too small")
            << with([](auto& v) { v.davOdtOdbTuj = 75.01; })
            << QStringList{"Za ID:42 premajhna bruto dividenda glede na davčni odtegljaj!"};
        // A null QVariant and an empty string both read as 0, so all four amounts are 0 and every
        // check passes.
        QTest::newRow("empty amounts count as 0")
            << with([](auto& v) { v.bruto = QVariant(); v.davOdtObr = QString(); v.davOdtPlc = QVariant(); v.davOdtOdbTuj = QVariant(); })
            << QStringList();
        // Paid -1 is above computed -2, and computed -2 plus foreign -3 is -5, which is above
        // gross -10. The two comparison lines therefore come first, followed by one negative line
        // per amount in the order gross, computed, paid, foreign.
        QTest::newRow("every amount negative, in order")
            << with([](auto& v) { v.bruto = -10.0; v.davOdtObr = -2.0; v.davOdtPlc = -1.0; v.davOdtOdbTuj = -3.0; })
            << QStringList{"Za ID:42 plačani davčni odtegljaj je večji od obračunanega!",
                           "Za ID:42 premajhna bruto dividenda glede na davčni odtegljaj!",
                           "Za ID:42 bruto dividenda negativna!", "Za ID:42 davčni odtegljaj obračun negativen!",
                           "Za ID:42 davčni odtegljaj plačan negativen!",
                           "Za ID:42 odbitek davka plačanega v tujini je negativen!"};
        // Fixes the check order: identity, country, income type, pairing, benefit claim, then the
        // amount comparisons. Paid 30 is over computed 25, and 25 plus 80 is over gross 100.
        QTest::newRow("everything wrong, in the order of the checks")
            << with([](auto& v) {
                   v.dvs.clear(); v.rez = "N"; v.sifVrsteDoh = "1910"; v.sifSfdoh = "5400"; v.ugoMedPog = "2";
                   v.benefitCell = "2"; v.davOdtPlc = 30.0; v.davOdtOdbTuj = 80.0;
               })
            << QStringList{"Za ID:42 manjka davčna ali identifikacijska številka!", "Za ID:42 manjka država za nerezidenta!",
                           "Za ID:42 neobstoječa vrsta dohodka 1910!",
                           "Za ID:42 napačna kombinacija vrste dohodka 1910 in oznake vrste dohodka 5400 !",
                           "Za ID:42 napačna vrednost podatka uveljavanje ugodnosti 2 pravilna je 0 ali 1!",
                           "Za ID:42 plačani davčni odtegljaj je večji od obračunanega!",
                           "Za ID:42 premajhna bruto dividenda glede na davčni odtegljaj!"};
    }
    void bothModes()
    {
        QFETCH(AnalyticValues, values);
        QFETCH(QStringList, expected);
        QCOMPARE(lines(values, RuleMode::Dialog), expected);
        // The import sees the benefit-claim cell the stored value came from; where the two
        // agree and are wrong it reports the cell first.
        QStringList importExpected = expected;
        // indexOf returns -1 when no expected line concerns the benefit claim, and the import list
        // then equals the dialog's.
        const int benefit = expected.indexOf(QRegularExpression(".*uveljavanje ugodnosti.*"));
        if (benefit >= 0)
            importExpected.insert(benefit, expected[benefit]);
        QCOMPARE(lines(values, RuleMode::Import), importExpected);
    }

    // Where the dialog and the import part ways.
    void modesDiffer_data()
    {
        QTest::addColumn<AnalyticValues>("values");
        QTest::addColumn<RuleMode>("mode");
        QTest::addColumn<QStringList>("expected");

        // Shared by a Dialog row and an Import row: a missing tax number, a non-resident without a
        // country, an empty income type and paid 99 over computed 25.
        const AnalyticValues emptyType = with([](auto& v) { v.dvs.clear(); v.rez = "N"; v.sifVrsteDoh.clear(); v.davOdtPlc = 99.0; });
        // In Dialog mode an empty income type ends the checks with "Niso nafilani vsi podatki!",
        // so the pairing and paid-amount lines never appear.
        QTest::newRow("dialog: empty income type stops after the first two")
            << emptyType << RuleMode::Dialog
            << QStringList{"Za ID:42 manjka davčna ali identifikacijska številka!", "Za ID:42 manjka država za nerezidenta!",
                           "Niso nafilani vsi podatki!"};
        QTest::newRow("dialog: empty income type alone")
            << with([](auto& v) { v.sifVrsteDoh.clear(); }) << RuleMode::Dialog << QStringList{"Niso nafilani vsi podatki!"};
        // A letter O in place of a zero makes the type unreadable, which the dialog treats the
        // same as an empty type.
        QTest::newRow("dialog: income type not a number")
            << with([](auto& v) { v.sifVrsteDoh = "19O4"; }) << RuleMode::Dialog << QStringList{"Niso nafilani vsi podatki!"};
        // The residence line comes before the unreadable gross "sto" stops the checks, so the
        // negative foreign deduction goes unreported.
        QTest::newRow("dialog: an amount that cannot be read stops there")
            << with([](auto& v) { v.rez = "X"; v.bruto = QStringLiteral("sto"); v.davOdtOdbTuj = -1.0; }) << RuleMode::Dialog
            << QStringList{"Za ID:42 napačna vrednost podatka Rezidentstvo X pravilno je R ali N!",
                           "Niso nafilani vsi podatki!"};
        // Same record as the first dialog row. The import reads the empty type as 0 and goes on,
        // reporting type 0 as unknown, its pairing with 5400 as broken and paid 99 as over
        // computed 25.
        QTest::newRow("import: empty income type cell reads as 0")
            << emptyType << RuleMode::Import
            << QStringList{"Za ID:42 manjka davčna ali identifikacijska številka!", "Za ID:42 manjka država za nerezidenta!",
                           "Za ID:42 neobstoječa vrsta dohodka 0!",
                           "Za ID:42 napačna kombinacija vrste dohodka 0 in oznake vrste dohodka 5400 !",
                           "Za ID:42 plačani davčni odtegljaj je večji od obračunanega!"};
        // The import stores UGO_MED_POG only from a one-character cell.
        QTest::newRow("import: benefit cell 10 gives two lines")
            << with([](auto& v) { v.benefitCell = "10"; v.ugoMedPog.clear(); }) << RuleMode::Import
            << QStringList{"Za ID:42 napačna vrednost podatka uveljavanje ugodnosti 10 pravilna je 0 ali 1!",
                           "Za ID:42 napačna vrednost podatka uveljavanje ugodnosti  pravilna je 0 ali 1!"};
        // Both the empty cell and the empty stored value are wrong, which gives two identical
        // lines with only two blanks between "ugodnosti" and "pravilna".
        QTest::newRow("import: empty benefit cell gives two lines")
            << with([](auto& v) { v.benefitCell.clear(); v.ugoMedPog.clear(); }) << RuleMode::Import
            << QStringList{"Za ID:42 napačna vrednost podatka uveljavanje ugodnosti  pravilna je 0 ali 1!",
                           "Za ID:42 napačna vrednost podatka uveljavanje ugodnosti  pravilna je 0 ali 1!"};
        // The dialog checks only the stored value, "1" here, so the cell "10" gives nothing.
        QTest::newRow("dialog: the benefit cell is not looked at")
            << with([](auto& v) { v.benefitCell = "10"; }) << RuleMode::Dialog << QStringList();
        QTest::newRow("dialog: empty benefit gives one line")
            << with([](auto& v) { v.ugoMedPog.clear(); }) << RuleMode::Dialog
            << QStringList{"Za ID:42 napačna vrednost podatka uveljavanje ugodnosti  pravilna je 0 ali 1!"};
    }
    void modesDiffer()
    {
        QFETCH(AnalyticValues, values);
        QFETCH(RuleMode, mode);
        QFETCH(QStringList, expected);
        QCOMPARE(lines(values, mode), expected);
    }

    void findingsFormAOneTextWithALineBeforeEach()
    {
        // Two findings in check order: the missing tax number, then the incomplete line that ends
        // the dialog checks.
        const auto findings = checkRecord(with([](auto& v) { v.dvs.clear(); v.sifVrsteDoh.clear(); }), RuleMode::Dialog);
        QCOMPARE(findings.size(), 2);
        QCOMPARE(findings[0].rule, Rule::MissingTaxNumber);
        QCOMPARE(findings[1].rule, Rule::Incomplete);
        // findingsText puts the separator before each text rather than between texts, so the
        // joined text starts with a newline. With "\r\n", two findings give two separators, and no
        // findings give an empty text.
        QCOMPARE(findingsText(findings),
                 QString("\nZa ID:42 manjka davčna ali identifikacijska številka!\nNiso nafilani vsi podatki!"));
        QCOMPARE(findingsText(findings, u"\r\n").count(QStringLiteral("\r\n")), 2);
        QVERIFY(findingsText({}).isEmpty());
    }

    void pairingTable_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("designation");
        QTest::addColumn<bool>("broken");
        // Each income type with the one designation it pairs with; any other designation breaks
        // the pairing.
        const QList<QPair<int, QString>> partners = {{1901, "5400"}, {1902, "5600"}, {1903, "5500"}, {1904, "5400"},
                                                     {1905, "5400"}, {1920, "5700"}, {1921, "5700"}};
        for (const auto& [t, d] : partners) {
            QTest::addRow("%d with %s", t, qPrintable(d)) << t << d << false;
            // 5800 pairs with none of these types, so every listed type breaks with it.
            QTest::addRow("%d with 5800", t) << t << QString("5800") << true;
        }
        QTest::newRow("1905 with 5700") << 1905 << QString("5700") << true;
        QTest::newRow("1921 with 5400") << 1921 << QString("5400") << true;
        // Type 0, which the import reads from an empty cell, has no partner and breaks with a
        // designation.
        QTest::newRow("0 with 5500") << 0 << QString("5500") << true;
        // An empty designation breaks no pairing, even for the unknown type 1910.
        QTest::newRow("1910 with empty") << 1910 << QString() << false;
    }
    void pairingTable()
    {
        QFETCH(int, type);
        QFETCH(QString, designation);
        QFETCH(bool, broken);
        QCOMPARE(breaksPairing(type, designation), broken);
    }

    void nazivIsFirstNameBlankSurnameTrimmed()
    {
        // First name, a blank and the surname, trimmed so that an empty part leaves no leading or
        // trailing blank.
        QCOMPARE(composeNaziv("Janez", "Novak"), QString("Janez Novak"));
        QCOMPARE(composeNaziv("", "Borzna hiša d.d."), QString("Borzna hiša d.d."));
        QCOMPARE(composeNaziv("Janez", ""), QString("Janez"));
    }
};

QTEST_GUILESS_MAIN(TestRecordRules)
#include "tst_recordrules.moc"
