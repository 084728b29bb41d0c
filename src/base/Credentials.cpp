#include "base/Credentials.h"

#include "base/Error.h"

#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace rek2::Credentials {

QString readPasswordFile(const QString& path)
{
    QFile f;
    if (path == QLatin1String("-")) {
        // The password piped in: printf '%s\n' "$pw" | rek2cli --password-file - ...
        if (!f.open(stdin, QIODevice::ReadOnly))
            throw Error(QStringLiteral("Gesla ni mogoče brati s standardnega vhoda: %1").arg(f.errorString()));
    } else {
        f.setFileName(path);
        if (!f.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("Datoteke z geslom %1 ni mogoče brati: %2").arg(path, f.errorString()));
        // As libpq refuses a ~/.pgpass that others may read, a password every local user can
        // read is not used (the group may read it: the service's file is root:rek2, 0640).
        struct stat st {};
        if (::fstat(f.handle(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IRWXO) != 0)
            throw Error(QStringLiteral("Datoteke z geslom %1 ne uporabim: brati jo sme vsak uporabnik (dovoljenja %2). "
                                       "Nastavite jih na 600 ali 640 (chmod o-rwx %1).")
                            .arg(path, QString::number(st.st_mode & 07777, 8).rightJustified(4, u'0')));
    }
    QByteArray line = f.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

std::optional<QString> fromEnvironment()
{
    if (!qEnvironmentVariableIsSet("REK2_PASSWORD"))
        return std::nullopt;
    return qEnvironmentVariable("REK2_PASSWORD");
}

QString choose(const std::optional<QString>& passwordFile, const std::optional<QString>& positional)
{
    if (passwordFile)
        return readPasswordFile(*passwordFile);
    if (positional)
        return *positional;
    if (const auto env = fromEnvironment())
        return *env;
    // A scheduled run's environment names a file rather than carrying the password.
    if (const QString file = qEnvironmentVariable("REK2_PASSWORD_FILE"); !file.isEmpty())
        return readPasswordFile(file);
    // A systemd credential (LoadCredential=rek2-password:/etc/rek2/daily.password).
    if (const QString dir = qEnvironmentVariable("CREDENTIALS_DIRECTORY"); !dir.isEmpty()) {
        const QString file = dir + QStringLiteral("/rek2-password");
        if (QFile::exists(file))
            return readPasswordFile(file);
    }
    return {};
}

bool isMissingPassword(const QString& serverMessage)
{
    // libpq's text when the server wants a password and the client has none.
    return serverMessage.contains(QLatin1String("no password supplied"));
}

std::optional<QString> promptOnTerminal(const QString& prompt)
{
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const QByteArray p = prompt.toLocal8Bit();
    (void)!::write(fd, p.constData(), size_t(p.size()));
    termios saved{};
    const bool isTerminal = ::tcgetattr(fd, &saved) == 0;
    if (isTerminal) {
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        silent.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &silent);
    }
    QByteArray line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    if (isTerminal)
        ::tcsetattr(fd, TCSAFLUSH, &saved);
    ::close(fd);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromLocal8Bit(line);
}

} // namespace rek2::Credentials
