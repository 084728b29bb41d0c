/*
 * Reads the history summary records of a date range into HistoryReturn values, builds the history
 * tree from them, and maps a node's text back to its row. open runs the range query on the dataset
 * and reads each row by field index. It attaches each return's link file from one grouped query,
 * then marks the returns whose EDP number some listed return refers to. nodeText fixes the format
 * that rowOfNodeText parses back, and latestCorrection follows correction references through the
 * same list.
 */
#include "history/HistoryList.h"

#include "base/Formats.h"
#include "base/TextHelpers.h"
#include "context/RekContext.h"
#include "db/Query.h"

#include <QHash>
#include <QSet>

namespace rek2::historylist {

namespace {

// An EDP number or a reference to one: "EDP-" + the tax number + "-" + the authority's part.
constexpr int kEdpWidth = 26;

// A record is in range by its payout day, or by its tax-payment day when it has one; both bounds
// are inclusive, so every query using this binds DatumOd and DatumDo.
const QString kRange = QStringLiteral(
    "((Z.DATUM_IZP>=:DatumOd AND Z.DATUM_IZP<=:DatumDo) OR (Z.DATUM_PLC_DVK IS NOT NULL "
    "AND Z.DATUM_PLC_DVK>=:DatumOd AND Z.DATUM_PLC_DVK<=:DatumDo))");

// The file of each return's event links, read once for the range.
QHash<qint64, QString> eventFiles(db::Session& s, const QDate& from, const QDate& to)
{
    QHash<qint64, QString> files;
    db::Query q(s);
    // MAX keeps one file per return when its links name several. A return without links is absent
    // from the hash, so value() later gives an empty string.
    q.setSql(QStringLiteral("select A.ID_REK2_ZBIR, MAX(D.XML_FILE) FROM REK2_ANAL_HST A, REK2_DOG D, REK2_ZBIR_HST Z "
                            "WHERE D.ID_REK2_ANAL=A.ID_REK2_ANAL AND A.ID_REK2_ZBIR=Z.ID_REK2_ZBIR AND ")
             + kRange + QStringLiteral(" GROUP BY A.ID_REK2_ZBIR"));
    q.setVariable(QStringLiteral("DatumOd"), from);
    q.setVariable(QStringLiteral("DatumDo"), to);
    q.execute();
    while (q.next())
        files.insert(idOf(q.value(0)), q.value(1).toString());
    return files;
}

QDate day(const QVariant& v) { return dayOf(v); }

} // namespace

QDate dayOf(const QVariant& v)
{
    if (v.isNull())
        return {};
    // A date column may arrive as a QDate or as a date-time; the time of day is dropped.
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate();
    return v.toDateTime().date();
}

// Ids are read as doubles and rounded, so 1234.0 gives 1234; null gives 0.
qint64 idOf(const QVariant& v) { return v.isNull() ? 0 : qRound64(v.toDouble()); }

void declareSummary(db::Dataset& z, RekContext& ctx, ListFields::SummaryCalculation& calculation)
{
    z.setUpdateTable(QStringLiteral("REK2_ZBIR_HST"));
    ListFields::declareSummary(z, kEdpWidth);
    z.declareField(ListFields::field("CAS", "Čas", db::FieldKind::Date));
    z.declareField(ListFields::field("USR", "Uporabnik"));
    z.declareField(ListFields::field("COMPUTER", "Računalnik"));
    // The handler holds ctx and calculation by reference, so both must outlive every recalculation
    // of z.
    z.setCalcFieldsHandler([&ctx, &calculation](db::Dataset& ds) { calculation.fill(ds, ctx.settings, ctx.session); });
}

void declareAnalytic(db::Dataset& a)
{
    a.setUpdateTable(QStringLiteral("REK2_ANAL_HST"));
    ListFields::declareAnalytic(a, kEdpWidth);
}

QList<HistoryReturn> open(db::Dataset& z, RekContext& ctx, const QDate& from, const QDate& to)
{
    ctx.debugMessage(QStringLiteral("Pregled od:") + fmt::date(from) + QStringLiteral(" do:") + fmt::date(to));
    z.close();
    z.clearSql();
    z.addSqlLine(QStringLiteral("select Z.*, Z.ROWID FROM REK2_Zbir_HST Z"));
    z.addSqlLine(QStringLiteral("WHERE ") + kRange);
    z.addSqlLine(QStringLiteral("ORDER BY Z.DATUM_IZP, SIF_VRSTE_DOH, ID_REK2_ZBIR"));
    z.setVariable(QStringLiteral("DatumOd"), from);
    z.setVariable(QStringLiteral("DatumDo"), to);
    z.open();
    const QHash<qint64, QString> files = eventFiles(ctx.session, from, to);

    QList<HistoryReturn> returns;
    const auto fi = [&](const char* n) { return z.fieldIndex(QString::fromLatin1(n)); };
    const int fId = fi("ID_REK2_ZBIR"), fType = fi("CORRECTIONTYPE"), fEdp = fi("DURS_ID_DOK"),
              fRef = fi("CORRECTIONFORDOCUMENT"), fVp = fi("SFVP"), fKpn = fi("SFKPN"), fSt = fi("STKPN"),
              fIzp = fi("DATUM_IZP"), fPlc = fi("DATUM_PLC_DVK");
    QSet<QString> references;
    for (int row = 0; row < z.recordCount(); ++row) {
        HistoryReturn r;
        r.row = row;
        r.id = idOf(z.valueAt(row, fId));
        r.type = z.valueAt(row, fType).toString().trimmed();
        r.edp = z.valueAt(row, fEdp).toString().trimmed();
        r.correctionFor = z.valueAt(row, fRef).toString().trimmed();
        r.sfvp = z.valueAt(row, fVp).toString();
        r.sfkpn = idOf(z.valueAt(row, fKpn));
        // STKPN is read only when the dataset has that field; otherwise stkpn stays empty.
        r.stkpn = fSt >= 0 ? z.valueAt(row, fSt).toString() : QString();
        r.payout = day(z.valueAt(row, fIzp));
        r.taxPaid = day(z.valueAt(row, fPlc));
        r.xmlFile = files.value(r.id);
        // References are upper-cased so the match below ignores case.
        if (!r.correctionFor.isEmpty())
            references.insert(r.correctionFor.toUpper());
        returns << r;
    }
    // All references are gathered first, so a return is marked whichever row refers to it, before
    // or after it in the list.
    for (HistoryReturn& r : returns)
        r.corrected = !r.edp.isEmpty() && references.contains(r.edp.toUpper());
    // The rows were read by index; this leaves the dataset standing on its first record.
    z.first();
    return returns;
}

void openLines(db::Dataset& a, const HistoryReturn& r)
{
    a.close();
    a.clearSql();
    a.addSqlLine(QStringLiteral(" select Z.*, Z.ROWID FROM REK2_ANAL_HST Z "));
    // A missing tax day cannot match with '=', so that case uses IS NULL and binds no
    // DATUM_PLC_DVK.
    a.addSqlLine(QStringLiteral(" WHERE Z.ID_REK2_ZBIR=:ID_REK2_ZBIR \n AND DATUM_IZP_DIV=:DATUM_IZP \n")
                 + (r.taxPaid.isValid() ? QStringLiteral(" AND DATUM_PLC_DVK=:DATUM_PLC_DVK ")
                                        : QStringLiteral(" AND DATUM_PLC_DVK IS NULL ")));
    a.setVariable(QStringLiteral("ID_REK2_ZBIR"), double(r.id));
    a.setVariable(QStringLiteral("DATUM_IZP"), r.payout);
    if (r.taxPaid.isValid())
        a.setVariable(QStringLiteral("DATUM_PLC_DVK"), r.taxPaid);
    a.open();
}

QString nodeText(const HistoryReturn& r)
{
    return PopraviNaziv(r.sfvp) + u'_' + r.stkpn + u'_' + r.type + u'_' + QString::number(r.id) + QStringLiteral(" ( ")
           + fmt::date(r.payout) + QStringLiteral(" - ") + fmt::date(r.taxPaid) + QStringLiteral(" )");
}

QList<HistoryNode> tree(const QList<HistoryReturn>& returns)
{
    QList<HistoryNode> top;
    bool underOriginal = false; // the last node added is an original at the top
    for (const HistoryReturn& r : returns) {
        HistoryNode n;
        n.text = nodeText(r);
        n.row = r.row;
        n.id = r.id;
        n.bold = r.edp.isEmpty();
        const bool original = r.type == u"O";
        // Only the row right after an original becomes its child: the sequence O, X, X, O gives
        // O{X}, X, O, since underOriginal turns false after the first X.
        if (!original && underOriginal)
            top.last().children << n;
        else
            top << n;
        underOriginal = original;
    }
    return top;
}

int rowOfNodeText(const QList<HistoryReturn>& returns, const QString& text)
{
    // For "N_7_O_42 ( d1 - d2 )" the head is "N_7_O_42". The id 42 follows the last underscore,
    // and the type is the one character "O" before it. us<1 keeps us-1 a valid index.
    const int open = text.indexOf(QStringLiteral(" ( "));
    if (open < 0)
        return -1; // the root
    const QString head = text.left(open);
    const int us = head.lastIndexOf(u'_');
    if (us < 1)
        return -1;
    bool ok = false;
    const qint64 id = head.mid(us + 1).toLongLong(&ok);
    if (!ok)
        return -1;
    const QString type = head.mid(us - 1, 1);
    const QString dates = text.mid(open + 3);
    const int dash = dates.indexOf(QStringLiteral(" - "));
    const int close = dates.lastIndexOf(QStringLiteral(" )"));
    if (dash < 0 || close < dash)
        return -1;
    const QString payout = dates.left(dash).trimmed();
    const QString taxPaid = dates.mid(dash + 3, close - dash - 3).trimmed();
    // The id alone is not taken as a match: the type (case-insensitive) and both formatted days
    // must match too.
    for (const HistoryReturn& r : returns)
        if (r.id == id && r.type.compare(type, Qt::CaseInsensitive) == 0 && fmt::date(r.payout) == payout
            && fmt::date(r.taxPaid) == taxPaid)
            return r.row;
    return -1;
}

int latestCorrection(const QList<HistoryReturn>& returns, int row)
{
    // An out-of-range row comes back unchanged.
    if (row < 0 || row >= returns.size())
        return row;
    QSet<int> seen{row};
    for (;;) {
        const QString edp = returns[row].edp;
        if (edp.isEmpty())
            return row;
        int next = -1;
        // The first listed return that refers to the current EDP number is the next step. Example:
        // row 2 has E1, row 5 refers to e1 and has E2, row 7 refers to E2 and has no number, so
        // the result is 7. This uses r.row as an index, which holds because open numbers rows by
        // their position.
        for (const HistoryReturn& r : returns)
            if (r.correctionFor.compare(edp, Qt::CaseInsensitive) == 0) {
                next = r.row;
                break;
            }
        // seen stops a chain of references that loops back on itself.
        if (next < 0 || seen.contains(next))
            return row;
        seen.insert(next);
        row = next;
    }
}

} // namespace rek2::historylist
