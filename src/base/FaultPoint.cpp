/*
 * Ends the process with code 86 when the point named in REK2_FAULT is passed for the chosen time.
 */
#include "base/FaultPoint.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <unistd.h>

namespace rek2 {

void faultPoint(const char* name)
{
    static const QByteArray wanted = qgetenv("REK2_FAULT");
    if (wanted.isEmpty())
        return;
    static const QList<QByteArray> parts = wanted.split(':');
    static const QByteArray point = parts.value(0);
    // A missing, zero or non-numeric count means the first pass.
    static const int at = qMax(1, parts.value(1).toInt());
    static int passed = 0;
    if (point != name || ++passed != at)
        return;
    ::_exit(86);
}

} // namespace rek2
