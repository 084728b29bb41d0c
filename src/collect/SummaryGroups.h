#pragma once
// The rebuild's grouping of a period's analytic records, shared by its steps: a group's key
// and totals, and the pass that groups the records as they come.
#include "collect/SummaryRebuild.h"

#include <QDateTime>
#include <QString>
#include <QVector>

namespace rek2::summary {

// TLastGroup: the group key of the rebuild.
struct GroupKey {
    QString vrstaDoh;
    QString sfvp;
    QDateTime datumIzp;
    QDateTime datumPlc; // invalid: no tax-payment date
    qint64 sfkpn = 0;
    qint64 idZbir = 0;
};

struct GroupTotals {
    int rez = 0, nerez = 0;
    long double neto = 0, doh = 0, dohNerez = 0, tuj = 0, dav = 0, davZnz = 0, osnZnz = 0;
};

template<class Row>
GroupKey keyOf(const Row& in)
{
    GroupKey k;
    k.vrstaDoh = in.asString(QStringLiteral("SIF_VRSTE_DOH"));
    k.sfvp = in.asString(QStringLiteral("SFVP"));
    k.datumIzp = in.asDateTime(QStringLiteral("DATUM_IZP_DIV"));
    k.datumPlc = in.asDateTime(QStringLiteral("DATUM_PLC_DVK"));
    k.sfkpn = in.asInteger(QStringLiteral("SFKPN"));
    k.idZbir = in.asInteger(QStringLiteral("ID_REK2_ZBIR"));
    return k;
}

template<class Row>
bool sameGroup(const GroupKey& k, const Row& in)
{
    return in.asInteger(QStringLiteral("SFKPN")) == k.sfkpn
        && in.asString(QStringLiteral("SIF_VRSTE_DOH")) == k.vrstaDoh
        && in.asDateTime(QStringLiteral("DATUM_IZP_DIV")) == k.datumIzp
        && in.asDateTime(QStringLiteral("DATUM_PLC_DVK")) == k.datumPlc;
}

template<class Row>
void addRecord(GroupTotals& t, const Row& in)
{
    const bool rez = in.asString(QStringLiteral("REZ")) == QLatin1String("R");
    const double bruto = in.asFloat(QStringLiteral("BRUTO"));
    const double obr = in.asFloat(QStringLiteral("DAV_ODT_OBR"));
    const double tuj = in.asFloat(QStringLiteral("DAV_ODT_ODB_TUJ"));
    const bool znizana = in.asString(QStringLiteral("ZNIZANASTOPNJA")) == QLatin1String("D");
    if (rez)
        ++t.rez;
    else
        ++t.nerez;
    t.neto += static_cast<long double>(r2(bruto)) - r2(obr) - r2(tuj);
    t.doh += bruto;
    if (!rez)
        t.dohNerez += bruto;
    t.tuj += tuj;
    t.dav += r2(obr);
    if (znizana) {
        t.davZnz += r2(obr);
        t.osnZnz += bruto;
    }
}

// One group of the rebuild: its key, its totals and its analytic records.
struct PendingGroup {
    GroupKey key;
    GroupTotals totals;
    QVector<qint64> analIds;
    QVector<qint64> currentIds; // each record's summary id as read (0: none)
    bool written = true; // a last group without an income type is not written
};

struct PeriodGroups {
    int records = 0;
    QVector<PendingGroup> groups;
};

// The analytic records, in the list's order, grouped: one pass, nothing of a record is kept
// but its id and, when `summaryIdsRead` (read from the tables now, not from a list shown
// earlier), the summary id it points at.
template<class Row>
PeriodGroups groupRecords(Row& in, bool summaryIdsRead)
{
    PeriodGroups out;
    while (in.next()) {
        ++out.records;
        if (out.groups.isEmpty() || !sameGroup(out.groups.last().key, in)) {
            out.groups.push_back(PendingGroup{});
            out.groups.last().key = keyOf(in);
        }
        PendingGroup& g = out.groups.last();
        g.analIds << in.asInteger(QStringLiteral("ID_REK2_ANAL"));
        g.currentIds << (summaryIdsRead ? in.asInteger(QStringLiteral("ID_REK2_ZBIR")) : 0);
        addRecord(g.totals, in);
    }
    if (!out.groups.isEmpty() && out.groups.last().key.vrstaDoh.isEmpty())
        out.groups.last().written = false;
    return out;
}

} // namespace rek2::summary
