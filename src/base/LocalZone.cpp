/*
 * Sets TZ to ":/etc/localtime" when TZ is unset and that file exists, then calls tzset so the C
 * library takes it up.
 */
#include "base/LocalZone.h"

#include <QFileInfo>
#include <QtGlobal>

#include <ctime>

namespace rek2 {

void pinLocalTimeZone()
{
    static const char* const kZoneFile = "/etc/localtime";
    if (qEnvironmentVariableIsSet("TZ") || !QFileInfo::exists(QString::fromLatin1(kZoneFile)))
        return;
    qputenv("TZ", QByteArray(":") + kZoneFile);
    tzset();
}

} // namespace rek2
