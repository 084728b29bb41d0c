/*
 * Opens files with raw POSIX calls, refusing a symbolic link at the name through O_NOFOLLOW and
 * anything but a plain file through fstat. Failures are kept as an errno in m_error instead of
 * thrown, and the opened file's device and inode are kept for isAt. createUnique repeats the
 * constructor's exclusive create under random names. replaceContents and copy build on it and on
 * write, sync and close, unlink their partial output and then throw an Error. After a failed open
 * m_fd stays -1, so write and sync then fail with EBADF.
 */
#include "base/SafeFile.h"

#include "base/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace rek2 {

namespace {

// Not an errno value: something other than a plain file (a folder, a pipe, a device) stands
// where a file goes.
constexpr int kNotPlainFile = -1;

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// O_NOFOLLOW makes open fail with ELOOP when the last part of the name is a link. Read, and any
// value outside the enum, falls through to O_RDONLY.
int flagsOf(SafeFile::Mode mode)
{
    // A pipe would hold an open for writing until somebody reads it: opened without waiting,
    // and refused below as no plain file.
    constexpr int always = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    switch (mode) {
    case SafeFile::Mode::CreateNew:
        return always | O_WRONLY | O_CREAT | O_EXCL;
    case SafeFile::Mode::Append:
        return always | O_WRONLY | O_APPEND | O_CREAT;
    case SafeFile::Mode::ReadWrite:
        return always | O_RDWR | O_CREAT;
    case SafeFile::Mode::Read:
        break;
    }
    return always | O_RDONLY;
}

// [[noreturn]] lets the failed lambda in replaceContents end the function without a return path.
[[noreturn]] void cannotWrite(const QString& path, int error)
{
    throw Error(QStringLiteral("Datoteke %1 ni mogoče zapisati: %2").arg(path, SafeFile::reason(error)));
}

} // namespace

FileIdentity FileIdentity::of(const QString& path)
{
    struct stat st {};
    // lstat looks at the link itself. A failed lookup returns {} with inode 0, which valid() reads
    // as nothing there.
    if (::lstat(native(path).constData(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino};
}

SafeFile::SafeFile(const QString& path, Mode mode, mode_t permissions) : m_path(path)
{
    const QByteArray name = native(path);
    int fd = -1;
    do {
        fd = ::open(name.constData(), flagsOf(mode), permissions);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // An exclusive create meets a link as an existing name: said as the link it is. A pipe
        // nobody reads refuses a writer without waiting (ENXIO): it is no file either.
        const int error = errno;
        // O_CREAT|O_EXCL reports EEXIST for a link under the name, so it is checked again and
        // reported as ELOOP. ENXIO from a pipe with no reader becomes kNotPlainFile.
        fail(error == EEXIST && isSymLink(path) ? ELOOP : error == ENXIO ? kNotPlainFile : error);
        return;
    }
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    // fstat inspects the object actually opened, not the name, so a swap between lookup and open
    // cannot slip a non-file through.
    if (!known || !S_ISREG(st.st_mode)) {
        const int error = known ? kNotPlainFile : errno;
        ::close(fd);
        fail(error);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    m_identity = {st.st_dev, st.st_ino};
}

SafeFile::~SafeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

SafeFile::SafeFile(SafeFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_error(other.m_error), m_path(std::move(other.m_path)), m_identity(other.m_identity)
{
}

SafeFile& SafeFile::operator=(SafeFile&& other) noexcept
{
    if (this != &other) {
        // A self-move would otherwise close the descriptor it is about to keep.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_error = other.m_error;
        m_path = std::move(other.m_path);
        m_identity = other.m_identity;
    }
    return *this;
}

SafeFile SafeFile::createUnique(const QString& folder, const QString& stem, const QString& suffix)
{
    // An empty folder leaves a name relative to the working directory. For example, "/x" with stem
    // ".a.xml" and suffix ".part" gives "/x/.a.xml.1234-00ab12cd.part".
    const QString dir = folder.isEmpty() || folder.endsWith(u'/') ? folder : folder + u'/';
    SafeFile f;
    // A name somebody took meanwhile (or prepared by guessing) is passed over for another.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString unique = QStringLiteral("%1-%2")
                                   .arg(::getpid())
                                   .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        f = SafeFile(dir + stem + u'.' + unique + suffix, Mode::CreateNew);
        // The loop stops on success or on any error other than a taken name. After 16 taken names,
        // the last failed object comes back with EEXIST or ELOOP.
        if (f.isOpen() || (f.error() != EEXIST && f.error() != ELOOP))
            break;
    }
    return f;
}

bool SafeFile::fail(int error)
{
    m_error = error;
    return false;
}

bool SafeFile::fail() { return fail(errno); }

bool SafeFile::write(QByteArrayView data)
{
    if (m_fd < 0)
        return fail(EBADF);
    const char* at = data.data();
    qsizetype left = data.size();
    // Short writes are continued from where they stopped. Empty data returns true without a system
    // call.
    while (left > 0) {
        const ssize_t n = ::write(m_fd, at, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail();
        }
        at += n;
        left -= n;
    }
    return true;
}

QByteArray SafeFile::read(qsizetype maxSize)
{
    QByteArray out(maxSize, Qt::Uninitialized);
    qsizetype got = 0;
    // The loop ends at maxSize, at end of file (n == 0) or on an error. An error is recorded but
    // the bytes already read are still returned. A closed file gives an empty result with no error
    // set.
    while (m_fd >= 0 && got < maxSize) {
        const ssize_t n = ::read(m_fd, out.data() + got, size_t(maxSize - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail();
        if (n <= 0)
            break;
        got += n;
    }
    out.truncate(got);
    return out;
}

bool SafeFile::sync()
{
    if (m_fd < 0)
        return fail(EBADF);
    return ::fsync(m_fd) == 0 || fail();
}

bool SafeFile::close()
{
    // A second close, or a close after a failed open, reports whether any failure was recorded.
    if (m_fd < 0)
        return m_error == 0;
    const int fd = std::exchange(m_fd, -1);
    // The descriptor is gone after close() whatever it says; EINTR is no failure of the data.
    return ::close(fd) == 0 || errno == EINTR || fail();
}

QString SafeFile::reason(int error)
{
    if (error == ELOOP)
        return QStringLiteral("namesto datoteke je tam simbolna povezava");
    if (error == kNotPlainFile)
        return QStringLiteral("to ni navadna datoteka");
    return QString::fromLocal8Bit(std::strerror(error));
}

bool SafeFile::isSymLink(const QString& path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

void SafeFile::replaceContents(const QString& path, QByteArrayView data)
{
    struct stat old {};
    // When the name is missing, the new file gets the constructor's default 0666 minus the umask.
    const bool existed = ::lstat(native(path).constData(), &old) == 0;
    if (existed && S_ISLNK(old.st_mode))
        cannotWrite(path, ELOOP);
    if (existed && !S_ISREG(old.st_mode))
        cannotWrite(path, kNotPlainFile);
    const QFileInfo info(path);
    // The temporary file sits beside the target so that rename stays on one file system.
    SafeFile f = createUnique(info.path(), u'.' + info.fileName(), QStringLiteral(".part"));
    if (!f.isOpen())
        cannotWrite(path, f.error());
    const QString part = f.path();
    const auto failed = [&](int error) {
        f.close();
        ::unlink(native(part).constData());
        cannotWrite(path, error);
    };
    // Copies every mode bit of the old file, setuid, setgid and sticky included.
    if (existed && ::fchmod(f.handle(), old.st_mode & 07777) != 0)
        failed(errno);
    // Short-circuiting skips sync and close after a failed write. failed still closes the file
    // before unlinking it.
    if (!f.write(data) || !f.sync() || !f.close())
        failed(f.error());
    // rename() puts the new file in the name's place: a link put there meanwhile is replaced,
    // never written through.
    if (::rename(native(part).constData(), native(path).constData()) != 0)
        failed(errno);
}

void SafeFile::copy(const QString& source, const QString& target)
{
    SafeFile in(source, Mode::Read);
    if (!in.isOpen())
        throw Error(QStringLiteral("Datoteke %1 ni mogoče prebrati: %2").arg(source, in.errorString()));
    // CreateNew makes an existing target, or a link under its name, a refusal.
    SafeFile out(target, Mode::CreateNew);
    if (!out.isOpen())
        cannotWrite(target, out.error());
    for (;;) {
        const QByteArray chunk = in.read(256 * 1024);
        // A read error is checked before the chunk is used, so a partial read never reaches the
        // target.
        if (in.error() != 0) {
            out.close();
            ::unlink(native(target).constData());
            throw Error(QStringLiteral("Datoteke %1 ni mogoče prebrati: %2").arg(source, in.errorString()));
        }
        if (chunk.isEmpty())
            break;
        if (!out.write(chunk))
            break;
    }
    // A write failure from the loop shows here through out.error(). The error is saved first,
    // since the close after it returns with m_fd already -1.
    if (out.error() != 0 || !out.sync() || !out.close()) {
        const int error = out.error();
        out.close();
        ::unlink(native(target).constData());
        cannotWrite(target, error);
    }
}

void SafeFile::rotateLog(const QString& path, qint64 maxBytes)
{
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    // Nothing happens for a missing name, a link or a small log. For example, with the 16 MiB
    // default, a 20 MiB log is renamed to path.1 and replaces the earlier one.
    if (::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= maxBytes)
        return;
    // Two programs rotating at once: the second rename finds nothing and the log goes on.
    ::rename(name.constData(), QFile::encodeName(path + QStringLiteral(".1")).constData());
}

} // namespace rek2
