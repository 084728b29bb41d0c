#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace rek2 {

// A settings file in the Windows ini layout: "[section]" lines, "key=value" lines,
// comments starting with ';' or '#'. Section and key names compare without regard to
// letter case, the first of duplicate sections or keys wins, values are trimmed of
// blanks and otherwise kept as written (quotes included: "SfDogDvcOdt" holds an SQL
// list such as 'A','B').
//
// The file's encoding is decided from its bytes (decodeText: UTF-8, a Windows code page
// of the region, UTF-16 with or without a byte-order mark). A file that is no text (NUL or
// control characters, bytes of no encoding, larger than any settings file) reads as empty:
// problem() says why. Writing keeps the other lines and their line ends, and stores the
// whole file as UTF-8; it refuses to overwrite a file that is no text.
class IniFile {
public:
    explicit IniFile(QString filePath);

    const QString& filePath() const { return m_path; }
    // True when the file or its fallback exists.
    bool exists() const;

    // A file read underneath this one, key by key: a key missing here is looked up there
    // (a user's settings over the firm-wide ones). Writing never touches it.
    void setFallback(const QString& filePath) { m_fallback = filePath; }
    const QString& fallback() const { return m_fallback; }

    // The value, or nullopt when the file, the section or the key is missing.
    std::optional<QString> find(const QString& section, const QString& key) const;
    QString value(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    // A whole number; defaultValue also when the value is not one.
    int intValue(const QString& section, const QString& key, int defaultValue = 0) const;

    // Section names in file order.
    QStringList sections() const;
    // The section's "key=value" pairs in file order (the first of duplicate keys only).
    QList<std::pair<QString, QString>> entries(const QString& section) const;
    bool hasSection(const QString& section) const;

    // Writes one key at once; a missing file or section is created. Throws rek2::Error
    // when the file cannot be written.
    void setValue(const QString& section, const QString& key, const QString& value);

    // What keeps the file from being read as settings with the given section, in words and
    // with the line it is on; empty when nothing does (and when the file is missing).
    QString problem(const QString& section) const;

    // The text of raw file contents (see decodeText); empty when they are no text.
    static QString decode(const QByteArray& bytes);

    // Larger files are no settings file and are not read.
    static constexpr qint64 kMaxBytes = 256 * 1024;

private:
    struct Content {
        QStringList lines;
        QString lineEnd;
        QString problem; // the file is no text: lines is empty
    };
    Content load() const;
    QStringList readLines(QString* lineEnd = nullptr) const;

    QString m_path;
    QString m_fallback;
};

} // namespace rek2
