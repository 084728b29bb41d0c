/*
 * Opens the analytic records of one return as a forward query and turns each current record into
 * one item of the filed document. The constructor binds the return's id and a date range, runs the
 * statement and maps each needed column name to its index once, so every later value lookup is by
 * index. writeItem then reads the current row through ReturnItems and appends its elements through
 * an ItemWriter in a fixed order.
 */
#include "filing/ReturnItems.h"

#include "base/Error.h"
#include "collect/ListStatements.h"
#include "context/RekContext.h"

#include <QHash>

namespace rek2::filing_detail {

ReturnItems::ReturnItems(RekContext& ctx, const SummaryRow& z, qint64 zbirId, QDate from, QDate to) : m_q(ctx.session)
{
    // The run's period, widened to the return's own days: a return asked for by its id
    // outside the period still gets its records.
    for (const QDate& d : {dayOf(z, "DATUM_IZP"), dayOf(z, "DATUM_PLC_DVK")}) {
        if (!d.isValid())
            continue;
        // Example: a run from 1 March to 31 March with a payment day of 5 April reads 1 March to 5
        // April; an invalid bound simply takes the day itself.
        from = from.isValid() ? qMin(from, d) : d;
        to = to.isValid() ? qMax(to, d) : d;
    }
    m_q.setSql(ListStatements::analyticOfReturn());
    m_q.setVariable(QStringLiteral("ID_REK2_ZBIR"), double(zbirId));
    m_q.setVariable(QStringLiteral("DatumOd"), from);
    m_q.setVariable(QStringLiteral("DatumDo"), to);
    m_q.execute();
    QHash<QString, int> columns;
    // Columns are visited from last to first, so when a name occurs twice the lowest index is
    // inserted last and wins.
    for (int i = m_q.columnCount() - 1; i >= 0; --i)
        columns.insert(m_q.columnName(i), i);
    for (int f = 0; f < kFieldCount; ++f) {
        const auto it = columns.constFind(QString::fromLatin1(kFields[f]));
        // Every name in kFields must be a column of the statement; a missing one stops the return
        // before any row is read.
        if (it == columns.cend())
            throw Error(QStringLiteral("Polje '%1' ne obstaja").arg(QString::fromLatin1(kFields[f])));
        m_col[f] = *it;
    }
}

void writeItem(RekContext& ctx, const ReturnItems& items, const ItemWriter& w, QByteArray& out)
{
    using F = ReturnItems;
    const QString ime = items.text(F::Ime);
    const QString priimek = items.text(F::Priimek);
    // A person name counts only when first and last name together are not blank; otherwise the
    // item carries the Naziv field as A003.
    const bool hasPersonName = !(ime + priimek).trimmed().isEmpty();
    const QString displayName = hasPersonName ? ime + u' ' + priimek : items.text(F::Naziv);
    const QString dvs = items.text(F::Dvs);
    std::optional<int> number;
    if (!dvs.isEmpty()) {
        number = parseInt(dvs);
        // Tax numbers are positive; 0 only when written so.
        if (!number || *number < 0 || (*number == 0 && dvs != u"0")) {
            ctx.showMsgDlg(false, QString());
            throw Error(QStringLiteral("Neveljavna davčna številka: ") + dvs + QStringLiteral(" za osebo ") + displayName);
        }
    }
    w.begin(out);
    // A parsed tax number is written as A001 from the integer, so leading zeros are dropped;
    // without one the item carries IdentSt as A002.
    if (number)
        w.elementUtf8(out, "A001", QByteArray::number(*number));
    else
        w.element(out, "A002", items.text(F::IdentSt));
    if (hasPersonName) {
        w.element(out, "A003i", ime);
        w.element(out, "A003p", priimek);
    } else {
        w.element(out, "A003", items.text(F::Naziv));
    }
    const QString rez = items.text(F::Rez);
    w.element(out, "A004", rez);
    // A004a is written only for a record whose Rez is exactly "N".
    if (rez == u"N")
        w.element(out, "A004a", items.text(F::Drz));
    // A005 is true only when settings.t2s is on and ZnizanaStopnja is "D".
    const bool reduced = ctx.settings.t2s && items.text(F::ZnizanaStopnja) == u"D";
    w.elementUtf8(out, "A005", reduced ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
    w.open(out, "IncomeTax");
    // The nested flag indents A051 and A052 one level deeper, inside IncomeTax.
    w.element(out, "A051", items.text(F::SifSfdoh), true);
    w.elementUtf8(out, "A052", items.amount(F::Bruto), true);
    w.close(out, "IncomeTax");
    w.elementUtf8(out, "A091O", items.amount(F::DavOdtObr));
    w.elementUtf8(out, "A091P", items.amount(F::DavOdtPlc));
    w.elementUtf8(out, "A092O", items.amount(F::DavOdtOdbTuj));
    w.end(out);
}

} // namespace rek2::filing_detail
