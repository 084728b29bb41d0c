/*
 * Turns summary lists, history returns, written files, check findings, day statuses and audit
 * entries into an OutputTable of a header and rows of QVariants, which write renders as TSV, CSV
 * or a JSON array of objects. The builders only fill rows; every value is formatted at write time,
 * through text() for the delimited formats and json() for JSON, so one table serves all three.
 * Dataset dates are first reduced to plain days by plainValue.
 */
#include "cli/OutputFormat.h"

#include "check/ReturnCheck.h"
#include "collect/ListStatements.h"
#include "context/RekContext.h"
#include "db/AuditTrail.h"
#include "db/Query.h"
#include "history/HistoryService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace rek2 {

namespace {

// Dates come from the datasets as date-times (PostgreSQL) or as text "YYYY-MM-DD HH:MM:SS"
// (SQLite); a listing shows the day only.
QVariant plainValue(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::QDateTime:
        return v.toDateTime().date();
    case QMetaType::QDate:
        return v;
    case QMetaType::QString: {
        const QString s = v.toString();
        // Only text of exactly 19 characters, with '-' at index 4 and a space at index 10, is read
        // as a date-time. Anything else, or an invalid day, stays text.
        if (s.size() == 19 && s.at(4) == u'-' && s.at(10) == u' ') {
            const QDate d = QDate::fromString(s.left(10), Qt::ISODate);
            if (d.isValid())
                return d;
        }
        return s;
    }
    default:
        return v;
    }
}

QString text(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return {};
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate().toString(Qt::ISODate);
    // False prints as an empty field, true as "da".
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("da") : QString();
    if (v.metaType().id() == QMetaType::Double) {
        const double d = v.toDouble();
        // Whole numbers print without decimals and others with two, so 12.0 gives "12" and 12.5
        // gives "12.50".
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
        return QString::number(d, 'f', 2);
    }
    return v.toString();
}

QJsonValue json(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return QJsonValue::Null;
    switch (v.metaType().id()) {
    case QMetaType::QDate:
        // An invalid date becomes null rather than an empty string.
        return v.toDate().isValid() ? QJsonValue(v.toDate().toString(Qt::ISODate)) : QJsonValue::Null;
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        // Whole doubles are passed on as integers and other doubles as they are. Any type not
        // listed becomes its string form.
        return d == double(qint64(d)) ? QJsonValue(qint64(d)) : QJsonValue(d);
    }
    default:
        return v.toString();
    }
}

QString csvField(const QString& s)
{
    // The field is quoted only when it holds a comma, a quote or a line break. Inner quotes are
    // doubled, so a"b becomes "a""b".
    if (!s.contains(u',') && !s.contains(u'"') && !s.contains(u'\n') && !s.contains(u'\r'))
        return s;
    return u'"' + QString(s).replace(u'"', QLatin1String("\"\"")) + u'"';
}

QString tsvField(QString s)
{
    // TSV has no quoting, so tabs and line breaks become spaces to keep one record per line.
    return s.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
}

} // namespace

std::optional<OutputFormat> outputFormatByName(const QString& name)
{
    // Names match exactly and in lowercase; any other name gives nullopt.
    if (name == QLatin1String("tsv"))
        return OutputFormat::Tsv;
    if (name == QLatin1String("csv"))
        return OutputFormat::Csv;
    if (name == QLatin1String("json"))
        return OutputFormat::Json;
    return std::nullopt;
}

void OutputTable::write(QTextStream& out, OutputFormat format) const
{
    if (format == OutputFormat::Json) {
        QJsonArray array;
        for (const QVariantList& row : rows) {
            QJsonObject o;
            for (int i = 0; i < header.size(); ++i)
                o.insert(header.at(i), json(i < row.size() ? row.at(i) : QVariant()));
            array.append(o);
        }
        out << QJsonDocument(array).toJson(QJsonDocument::Indented);
        out.flush();
        return;
    }
    const auto line = [&](const QStringList& fields) {
        QStringList f;
        for (const QString& s : fields)
            f << (format == OutputFormat::Csv ? csvField(s) : tsvField(s));
        // CSV lines end in CRLF, TSV lines in LF.
        out << f.join(format == OutputFormat::Csv ? u',' : u'\t') << (format == OutputFormat::Csv ? "\r\n" : "\n");
    };
    line(header);
    for (const QVariantList& row : rows) {
        QStringList fields;
        // Unlike JSON, every value of the row is written, however many header columns there are.
        for (const QVariant& v : row)
            fields << text(v);
        line(fields);
    }
    out.flush();
}

OutputTable summaries(RekContext& ctx, const QList<qint64>& ids)
{
    // Each pair is the output column name and the dataset column it is read from; the row keeps
    // this order.
    static const QList<std::pair<const char*, const char*>> columns = {
        {"id", "ID_REK2_ZBIR"},          {"vrsta_dohodka", "SIF_VRSTE_DOH"},
        {"vrsta_popravka", "CORRECTIONTYPE"}, {"vrednostni_papir", "SFVP"},
        {"kupon", "SFKPN"},              {"datum_izplacila", "DATUM_IZP"},
        {"datum_placila_davka", "DATUM_PLC_DVK"}, {"stevilo_prejemnikov", "ZAPST_DEL"},
        {"dohodek", "DOH"},              {"davcni_odtegljaj", "DAV_ODT"},
    };
    OutputTable t;
    for (const auto& c : columns)
        t.header << QString::fromLatin1(c.first);
    // Without ids no statement runs, and the table has the header only.
    if (ids.isEmpty())
        return t;
    // In the order the collection tab lists them.
    db::Query q(ctx.session);
    // The ids are bound through db::bindIdList into the collection tab's summary-list statement,
    // and each row is read by column name.
    q.setSql(ListStatements::summaryList(db::bindIdList(q, QStringLiteral("ZBIR"), ids)).join(u'\n'));
    q.execute();
    while (q.next()) {
        QVariantList row;
        for (const auto& c : columns)
            row << plainValue(q.value(QString::fromLatin1(c.second)));
        t.rows << row;
    }
    return t;
}

OutputTable historyReturns(RekContext& ctx, const QDate& from, const QDate& to)
{
    OutputTable t;
    t.header = {QStringLiteral("id"), QStringLiteral("tip"), QStringLiteral("edp"), QStringLiteral("datum_izplacila"),
                QStringLiteral("datum_placila_davka"), QStringLiteral("datoteka"), QStringLiteral("popravljen")};
    HistoryService history(ctx);
    for (const HistoryReturn& r : history.list(from, to))
        t.rows << QVariantList{r.id, r.type, r.edp, r.payout, r.taxPaid, r.xmlFile, r.corrected};
    return t;
}

OutputTable writtenFiles(const QStringList& files)
{
    OutputTable t;
    t.header = {QStringLiteral("datoteka")};
    for (const QString& f : files)
        t.rows << QVariantList{f};
    return t;
}

OutputTable checkFindings(const check::CheckResult& result)
{
    OutputTable t;
    t.header = {QStringLiteral("resnost"), QStringLiteral("področje"), QStringLiteral("pravilo"), QStringLiteral("zbirni"),
                QStringLiteral("dan"), QStringLiteral("zapis"), QStringLiteral("sporočilo"), QStringLiteral("vrednosti")};
    for (const check::Finding& f : result.findings)
        t.rows << QVariantList{f.severityText(), f.area, f.rule, f.returnId ? QVariant(double(f.returnId)) : QVariant(),
                               f.day.isValid() ? QVariant(f.day) : QVariant(), f.record, f.message, f.values};
    return t;
}

OutputTable dayStatuses(const check::CheckResult& result)
{
    OutputTable t;
    t.header = {QStringLiteral("dan"), QStringLiteral("izplačila"), QStringLiteral("prenesena"), QStringLiteral("čakajo"),
                QStringLiteral("zapisani"), QStringLiteral("oddani"), QStringLiteral("stanje")};
    for (const check::DayStatus& d : result.days)
        t.rows << QVariantList{d.day, d.payouts, d.collected, d.waiting, d.written, d.filed, d.state};
    return t;
}

OutputTable auditEntries(const QList<db::StoredAuditEntry>& entries)
{
    OutputTable t;
    t.header = {QStringLiteral("id"),         QStringLiteral("čas"),        QStringLiteral("uporabnik_baze"),
                QStringLiteral("uporabnik"),  QStringLiteral("računalnik"), QStringLiteral("program"),
                QStringLiteral("akcija"),     QStringLiteral("opis"),       QStringLiteral("zbirni"),
                QStringLiteral("analitika"),  QStringLiteral("oddani"),     QStringLiteral("od"),
                QStringLiteral("do"),         QStringLiteral("zapisov"),    QStringLiteral("zbirnih"),
                QStringLiteral("podrobnosti"), QStringLiteral("hash")};
    // An id of none and a count of a single action are left empty, not 0.
    const auto id = [](qint64 v) { return v == 0 ? QVariant() : QVariant(v); };
    for (const db::StoredAuditEntry& e : entries)
        t.rows << QVariantList{e.id, e.at, e.databaseUser, e.systemUser, e.computer, e.program, e.action, e.description,
                               id(e.summaryId), id(e.recordId), id(e.historyId), e.from.isValid() ? QVariant(e.from) : QVariant(),
                               e.to.isValid() ? QVariant(e.to) : QVariant(), id(e.records), id(e.returns), e.details, e.hash};
    return t;
}

} // namespace rek2
