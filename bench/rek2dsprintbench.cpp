// rek2dsprintbench: the dataset print window's grouped listing of 100,000 analytic records by
// two levels (income type, security; gross, tax and the count summed), beside a floor: the
// same GROUP BY run once on the same local table. A plain program, not part of the tests.
#include "TestDatabases.h"
#include "db/Dataset.h"
#include "toolkit/grid/core/Listing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTextStream>
#include <cstdio>

using namespace rek2;
using namespace rek2::toolkit;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The first argument sets the record count, and 100000 is the default; toInt gives 0 for text
    // that is not a number, so no rows are inserted.
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 100000;
    QTextStream out(stdout);
    auto s = testdb::open(QStringLiteral("sqlite"), true, false);
    {
        QSqlDatabase db = s->database();
        // All inserts run in one transaction, committed below, so the table is filled in a single
        // commit rather than one per row.
        db.transaction();
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO REK2_ANAL (ID_REK2_ANAL, SIF_VRSTE_DOH, SFVP, NAZIV, BRUTO, DAV_ODT_OBR) "
                                 "VALUES (?, ?, ?, ?, ?, ?)"));
        const char* types[] = {"1100", "1200", "1310", "1901", "1920"};
        for (int i = 0; i < rows; ++i) {
            q.addBindValue(i + 1);
            // Because 40 is a multiple of 5, i % 40 fixes i % 5: for example, i = 45 gives type
            // 1100 with VP05, just as i = 5 does, so there are only 40 distinct (type, security)
            // pairs.
            q.addBindValue(QString::fromLatin1(types[i % 5]));
            q.addBindValue(QStringLiteral("VP%1").arg(i % 40, 2, 10, QLatin1Char('0')));
            q.addBindValue(QStringLiteral("Imetnik Šuštar %1").arg(i % 997));
            // Gross cycles through 1000 values, from 10.00 at i % 1000 = 0 to 1378.63 at 999, and
            // tax is 27.5 % of it.
            const double bruto = 10.0 + (i % 1000) * 1.37;
            q.addBindValue(bruto);
            q.addBindValue(bruto * 0.275);
            q.exec();
        }
        db.commit();
    }
    db::Dataset ds(*s, QStringLiteral("odsAnal"));
    ds.setSql(QStringLiteral("select SIF_VRSTE_DOH, SFVP, BRUTO, DAV_ODT_OBR from REK2_ANAL order by ID_REK2_ANAL"));
    // The lambda builds one field definition: the label is read as UTF-8, and the name and format
    // as Latin-1.
    auto F = [](const char* n, const char* l, db::FieldKind k, const char* fmt, int w) {
        db::FieldDef d;
        d.name = QString::fromLatin1(n);
        d.label = QString::fromUtf8(l);
        d.kind = k;
        d.displayFormat = QString::fromLatin1(fmt);
        d.displayWidth = w;
        return d;
    };
    ds.declareField(F("SIF_VRSTE_DOH", "Vrsta dohodka", db::FieldKind::Text, "", 8));
    ds.declareField(F("SFVP", "Vrednostni papir", db::FieldKind::Text, "", 10));
    ds.declareField(F("BRUTO", "Bruto", db::FieldKind::Number, "#,##0.00", 14));
    ds.declareField(F("DAV_ODT_OBR", "Davek", db::FieldKind::Number, "#,##0.00", 14));
    QElapsedTimer t;
    t.start();
    ds.open();
    // restart returns the time since the last start or restart and resets the timer, so each
    // figure covers only the step just before it.
    const qint64 openMs = t.restart();

    Listing l;
    l.load(ds);
    l.fillLists();
    const qint64 loadMs = t.restart();
    l.copyToLocal();
    const qint64 copyMs = t.restart();
    const auto g = l.groupedListing();
    const qint64 groupMs = t.restart();

    // Floor: the deepest level's GROUP BY alone, once, on the same local table.
    QSqlQuery f(l.database().database());
    f.setForwardOnly(true);
    // The floor query reads the local table built by copyToLocal, so it runs after that step; it
    // sums that table's N column as the count.
    f.exec(QStringLiteral("SELECT SIF_VRSTE_DOH,SFVP,SUM(BRUTO),SUM(DAV_ODT_OBR),SUM(N) FROM \"%1\" "
                          "GROUP BY SIF_VRSTE_DOH,SFVP ORDER BY SIF_VRSTE_DOH,SFVP")
               .arg(l.tableName()));
    int floorRows = 0;
    // Stepping through every row makes the timing include the fetch, not only the query's
    // execution.
    while (f.next())
        ++floorRows;
    const qint64 floorMs = t.restart();

    out << "records " << rows << "\n"
        << "dataset open            " << openMs << " ms\n"
        << "load + default lists    " << loadMs << " ms\n"
        << "copy to local table     " << copyMs << " ms\n"
        << "grouped listing (" << g->rowCount() << " rows)  " << groupMs << " ms\n"
        << "floor GROUP BY once (" << floorRows << " rows)  " << floorMs << " ms\n";
    return 0;
}
