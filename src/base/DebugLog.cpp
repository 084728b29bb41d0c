/*
 * Appends one timestamped line to the log file per write, rotating the log first, then opening,
 * writing and closing it, and raising Error on any failure.
 */
#include "base/DebugLog.h"

#include "base/Error.h"
#include "base/Formats.h"
#include "base/SafeFile.h"

namespace rek2 {

DebugLog::DebugLog(QString filePath)
    : m_path(std::move(filePath))
{
}

void DebugLog::write(const QString& message)
{
    SafeFile::rotateLog(m_path);
    SafeFile f(m_path, SafeFile::Mode::Append);
    if (!f.isOpen())
        throw Error(QStringLiteral("Datoteke %1 ni mogoče odpreti: %2").arg(m_path, f.errorString()));
    const QByteArray line = (fmt::dateTime(now()) + QStringLiteral(": ") + message + QStringLiteral("\r\n")).toUtf8();
    // The write and the close must both succeed; a failure of either throws.
    if (!f.write(line) || !f.close())
        throw Error(QStringLiteral("Pisanje v %1 ni uspelo: %2").arg(m_path, f.errorString()));
}

} // namespace rek2
