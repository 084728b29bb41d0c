/*
 * Turns query results from the translation store into single-line "Insert into" statements and
 * appends them to a SQL file. generate picks the rows, either all rows of three tables or only
 * those of each form id found for a program and form name. exportTable writes one table's block
 * and falls back to a temporary log file when the target cannot be opened. tableLines and
 * valueText build each statement from the result's column names and values.
 */
#include "toolkit/translate/core/SqlExport.h"

#include "toolkit/translate/core/TranslationStore.h"

#include "base/SafeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTextStream>

namespace rek2::toolkit {

QString SqlExport::valueText(const QVariant& v)
{
    // An invalid and a null variant both give the bare keyword NULL, without apostrophes.
    if (!v.isValid() || v.isNull())
        return QStringLiteral("NULL");
    switch (v.typeId()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toString().trimmed();
    case QMetaType::Double:
    case QMetaType::Float:
        // Always four fixed decimals with a point, whatever the locale; e.g. 2.5 gives 2.5000.
        return QString::number(v.toDouble(), 'f', 4);
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        // A plain QDate is converted to a date-time at midnight, so its time part reads 00:00:00.
        return u'\'' + v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u'\'';
    default: {
        QString s = v.toString().trimmed();
        // The pair is replaced first so that a Windows line break becomes one blank, not two; e.g.
        // it's followed by CR LF and ok ends as 'it''s ok'.
        s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        s.replace(u'\n', u' ');
        s.replace(u'\r', u' ');
        s.replace(u'\'', QStringLiteral("''"));
        return u'\'' + s + u'\'';
    }
    }
}

QStringList SqlExport::tableLines(TranslationStore& store, const QString& table, const QString& select,
                                  const QVariantHash& binds)
{
    const TranslationStore::Result r = store.select(select, binds);
    // The column list is taken once from the result and shared by all rows, so each row's values
    // must come in the same column order.
    const QString columns = QStringLiteral(" (") + r.columns.join(u',') + QStringLiteral(") ");
    QStringList lines;
    for (const QVariantList& row : r.rows) {
        QStringList values;
        for (const QVariant& v : row)
            values << valueText(v);
        lines << QStringLiteral("Insert into ") + table + columns + QStringLiteral("values (") + values.join(u',')
                + QStringLiteral(");");
    }
    return lines;
}

QString SqlExport::exportTable(TranslationStore& store, const QString& file, const QString& table,
                               const QString& select, const QVariantHash& binds)
{
    const QStringList lines = tableLines(store, table, select, binds);
    QString path = file;
    SafeFile f;
    // An empty path skips straight to the fallback file.
    if (!path.isEmpty())
        f = SafeFile(path, SafeFile::Mode::Append);
    if (!f.isOpen()) {
        // The shared temporary folder is where a link to somebody's file is most easily left.
        path = QDir(QDir::tempPath()).filePath(QStringLiteral("PeloraTemp.log"));
        f = SafeFile(path, SafeFile::Mode::Append);
        if (!f.isOpen())
            return {};
    }
    QString text;
    QTextStream out(&text);
    for (const QString& l : lines)
        out << l << u'\n';
    out << u'\n' << u'\n';
    out.flush();
    // A failed write or close returns an empty path, the same answer as an unopenable fallback
    // file.
    if (!f.write(text.toUtf8()) || !f.close())
        return {};
    return path;
}

QString SqlExport::generate(TranslationStore& store, const QString& file, const QString& programName,
                            const QString& formName)
{
    QString written;
    if (formName.isEmpty()) {
        // Each table call returns the path it wrote and only the last one is kept, so the result
        // is the file that received prevod_data.
        for (const char* t : {"prevod_forme", "prevod_org", "prevod_data"})
            written = exportTable(store, file, QLatin1String(t), QStringLiteral("Select * from ") + QLatin1String(t));
        return written;
    }
    // When no form id matches, nothing is written and an empty path is returned.
    const QStringList ids = store.formIdsByName(programName, formName);
    for (const QString& id : ids)
        for (const char* t : {"prevod_forme", "prevod_org", "prevod_data"})
            written = exportTable(store, file, QLatin1String(t),
                                  QStringLiteral("Select * from %1 where id_prevoda=:ID").arg(QLatin1String(t)),
                                  {{"ID", TranslationStore::idValue(id)}});
    return written;
}

} // namespace rek2::toolkit
