#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/types.h>
#include <utility>

namespace rek2 {

// Which file a name stood for when it was looked at: device and inode.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool valid() const { return inode != 0; }
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    // The file `path` names itself (a symbolic link is that link, not what it points at);
    // invalid when nothing is there.
    static FileIdentity of(const QString& path);
};

// A file this program writes or reads in a folder that other accounts may write in too (the
// XML folder, the archive, the database's folder, the program folder): opened without
// following a symbolic link, and only when it is a plain file. Somebody who leaves a link where
// one of our files goes (to a file of theirs or anyone's) gets a refusal, never a write through
// it. A file that is to be new is made exclusively: whatever stands under its name is refused.
//
// Like QFile it reports rather than throws: open, write, sync and close say whether they
// worked, and errorString() says why not in the system's words ("No space left on device"),
// or that a link or something other than a file stands there.
class SafeFile {
public:
    enum class Mode {
        CreateNew, // a new file for writing; anything already under the name is refused
        Append,    // appending to a plain file, made when missing (logs)
        ReadWrite, // reading and writing a plain file, made when missing (the lock file)
        Read,      // reading a plain file
    };

    SafeFile() = default;
    SafeFile(const QString& path, Mode mode, mode_t permissions = 0666);
    ~SafeFile();
    SafeFile(SafeFile&& other) noexcept;
    SafeFile& operator=(SafeFile&& other) noexcept;
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // A new file in `folder` under a name of its own: stem + "." + process id and a random
    // part + suffix. Nobody can have prepared a link under a name not known before.
    static SafeFile createUnique(const QString& folder, const QString& stem, const QString& suffix);

    // A log that has grown past `maxBytes` is moved aside to path + ".1" (replacing the one
    // moved there before) so that the next append starts a new file: a log keeps at most about
    // twice that size. A link under either name is not followed (rename replaces the name).
    static void rotateLog(const QString& path, qint64 maxBytes = kLogLimit);
    static constexpr qint64 kLogLimit = 16 * 1024 * 1024;

    bool isOpen() const { return m_fd >= 0; }
    int handle() const { return m_fd; }
    // Hands the descriptor over to the caller, who closes it; the object is closed after.
    int takeHandle() { return std::exchange(m_fd, -1); }
    const QString& path() const { return m_path; }
    FileIdentity identity() const { return m_identity; }
    // Whether `path` still names this very file and not one put in its place meanwhile.
    bool isAt(const QString& path) const { return m_identity.valid() && FileIdentity::of(path) == m_identity; }

    // Writes all of `data`.
    bool write(QByteArrayView data);
    // Up to `maxSize` bytes from the current position.
    QByteArray read(qsizetype maxSize);
    // Forces what was written to the disk.
    bool sync();
    // Closes the file; a delayed write error (a full network share) shows here.
    bool close();

    // errno of the last failure (0 when none) and its words.
    int error() const { return m_error; }
    QString errorString() const { return reason(m_error); }

    // The reason for an errno value: a link is named as such, the rest in the system's words.
    static QString reason(int error);
    // Whether a symbolic link stands at `path`.
    static bool isSymLink(const QString& path);

    // `data` as the whole new content of `path`: written under a name of its own beside it,
    // forced to the disk and renamed over it, so a reader sees the old file or the new one.
    // A link at `path` is refused; the permissions of the file replaced are kept. Throws an
    // Error "Datoteke … ni mogoče zapisati: …".
    static void replaceContents(const QString& path, QByteArrayView data);
    // Copies the plain file `source` (not a link) to the new file `target`, forced to the disk;
    // a failed copy leaves no target. Throws an Error naming the file that failed.
    static void copy(const QString& source, const QString& target);

private:
    bool fail(int error);
    bool fail();

    int m_fd = -1;
    int m_error = 0;
    QString m_path;
    FileIdentity m_identity;
};

} // namespace rek2
