#pragma once
#include <QString>
#include <QStringList>

#include <optional>

namespace rek2::cmdline {

// Wrong words on a command line: reported with the usage, exit code 2.
struct UsageError {
    QString message;
};

// The words of a command line (without the program's name) as GNU programs read them:
// "--name=value" is "--name value", and after "--" no word is an option. Such a word that
// looks like one is marked until the options are taken (unmark).
QStringList split(const QStringList& words);
// The value after `name`, both taken out; nothing when `name` is not there. Throws UsageError
// when the value is missing.
std::optional<QString> takeOption(QStringList& args, const QString& name);
// Whether `name` was there (every occurrence taken out).
bool takeFlag(QStringList& args, const QString& name);
// The first word before `end` (all when -1) that is an option none took; empty when none.
// "-" alone is a word (standard input).
QString unknownOption(const QStringList& args, qsizetype end = -1);
// The words after "--" as they were given.
void unmark(QStringList& args);

} // namespace rek2::cmdline
