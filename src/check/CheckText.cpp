// What the check's findings say: one finding as a line, the XML run's refusal of a return and
// the window's question before it writes returns with errors.
#include "check/ReturnCheck.h"

#include <QStringList>

namespace rek2::check {

QString Finding::severityText() const
{
    return isError() ? QStringLiteral("napaka") : QStringLiteral("opozorilo");
}

QString ReturnCheck::describe(const Finding& f)
{
    // A returnId of 0 leaves out the return part, and with no record either the line starts at the
    // rule, as in "Zbirni 7, analitika 12: Plačani odtegljaj — message (values)".
    QString where = f.returnId ? QStringLiteral("Zbirni %1").arg(f.returnId) : QString();
    if (!f.record.isEmpty())
        where += (where.isEmpty() ? QString() : QStringLiteral(", ")) + f.record;
    QString line = (where.isEmpty() ? QString() : where + QStringLiteral(": ")) + f.rule + QStringLiteral(" — ") + f.message;
    if (!f.values.isEmpty())
        line += QStringLiteral(" (") + f.values + u')';
    return line;
}

QString ReturnCheck::confirmationText(const QList<Finding>& errors)
{
    // The heading lists each return id once, in the order first seen. Only the first 12 findings
    // are described; 15 errors give 12 lines plus "... in še 3".
    QList<qint64> ids;
    QStringList lines;
    constexpr int kShown = 12;
    for (const Finding& f : errors) {
        if (!ids.contains(f.returnId))
            ids << f.returnId;
        if (lines.size() < kShown)
            lines << QStringLiteral(" - ") + describe(f);
    }
    if (errors.size() > kShown)
        lines << QStringLiteral(" - ... in še %1").arg(errors.size() - kShown);
    QStringList names;
    for (qint64 id : std::as_const(ids))
        names << QString::number(id);
    return QStringLiteral("Kontrola pred oddajo je našla napake v zbirnih %1:\n%2\n\n"
                          "Ali naj bodo zapisani kljub napakam? (Preklic: zbirni z napakami ostanejo v delovnih tabelah.)")
        .arg(names.join(QStringLiteral(", ")), lines.join(u'\n'));
}

// Describes at most the first 10 errors of a single return, but the heading states how many there
// are in total.
QString ReturnCheck::refusal(qint64 id, const QList<Finding>& errors)
{
    QStringList lines;
    constexpr int kShown = 10;
    for (int i = 0; i < errors.size() && i < kShown; ++i)
        lines << QStringLiteral(" - ") + describe(errors.at(i));
    if (errors.size() > kShown)
        lines << QStringLiteral(" - ... in še %1").arg(errors.size() - kShown);
    return QStringLiteral("Zbirni %1 ni zapisan: kontrola pred oddajo je našla napake (%2):\n%3\n"
                          "Datoteka XML ni kreirana, zbirni ostane v delovnih tabelah; zapiše se, ko napake potrdite.")
        .arg(id)
        .arg(errors.size())
        .arg(lines.join(u'\n'));
}

} // namespace rek2::check
