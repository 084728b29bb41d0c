#pragma once
#include "collect/ListFields.h"
#include "db/Dataset.h"

#include <QDate>
#include <QList>
#include <QString>

namespace rek2 {

class RekContext;

// One history summary record (REK2_ZBIR_HST) of a listed range, as plain values.
struct HistoryReturn {
    int row = -1;                 // row of the summary list
    qint64 id = 0;                // ID_REK2_ZBIR
    QString type;                 // CORRECTIONTYPE
    QString edp;                  // DURS_ID_DOK, empty when none
    QString correctionFor;        // CORRECTIONFORDOCUMENT
    QString sfvp;
    QString stkpn;                // the coupon's number, empty when unknown
    qint64 sfkpn = 0;
    QDate payout;                 // DATUM_IZP
    QDate taxPaid;                // DATUM_PLC_DVK, invalid when none
    QString xmlFile;              // the file named on its event links, empty when none
    bool corrected = false;       // a later return of the list refers to its EDP number
};

// A node of the history tree below the root "REK2".
struct HistoryNode {
    QString text;
    int row = -1;       // row of the summary list
    qint64 id = 0;
    bool bold = false;  // no EDP number yet
    QList<HistoryNode> children;
};

// The lists of filed returns, as plain functions over a dataset and the returns read from it:
// the history tab keeps them on screen, rek2cli reads a range once.
namespace historylist {

// A date column's value as a day (invalid when null), and an id column's as a number (0 when null).
QDate dayOf(const QVariant& v);
qint64 idOf(const QVariant& v);

// The summary list's fields: the collection tab's record with whole EDP numbers and who filed it.
// The calculated fields are the caller's calculation's (it outlives the dataset's use).
void declareSummary(db::Dataset& z, RekContext& ctx, ListFields::SummaryCalculation& calculation);
// The analytic list's fields.
void declareAnalytic(db::Dataset& a);

// Every history summary record whose payout or tax-payment date falls in the whole days
// from..to, by payout date, income type and id: opens `z` on them and returns them as values,
// each with the file of its event links. The list stands on its first row.
QList<HistoryReturn> open(db::Dataset& z, RekContext& ctx, const QDate& from, const QDate& to);
// Opens `a` on the history analytic records of return `r`: its id, its payout day, and its
// tax-payment day or none.
void openLines(db::Dataset& a, const HistoryReturn& r);

// The tree of the listed returns: originals at the top, the row that follows an original
// as its child, every other row at the top.
QList<HistoryNode> tree(const QList<HistoryReturn>& returns);
// "SFVP_STKPN_TYPE_ID ( dd.MM.yyyy - dd.MM.yyyy )".
QString nodeText(const HistoryReturn& r);
// The row a node's text stands for, -1 when none (the root, or gone); a node without a
// tax-payment date finds the row without one.
int rowOfNodeText(const QList<HistoryReturn>& returns, const QString& text);
// Following corrections: from `row`, the row of the latest correction in the list that the
// chain of CORRECTIONFORDOCUMENT references leads to; `row` itself when none. Stops on a cycle.
int latestCorrection(const QList<HistoryReturn>& returns, int row);

} // namespace historylist

} // namespace rek2
