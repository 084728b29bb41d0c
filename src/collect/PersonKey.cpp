/*
 * Builds the one key a return lists a person under: trimmed tax number first, then trimmed
 * identification number, then the untrimmed names.
 */
#include "collect/PersonKey.h"

namespace rek2 {

QString personKey(const QString& dvs, const QString& ident, const QString& naziv, const QString& ime, const QString& priimek)
{
    const QString d = dvs.trimmed();
    if (!d.isEmpty())
        return QStringLiteral("D:") + d;
    const QString i = ident.trimmed();
    if (!i.isEmpty())
        return QStringLiteral("I:") + i;
    return QStringLiteral("N:") + naziv + u'|' + ime + u'|' + priimek;
}

} // namespace rek2
