#pragma once
#include <QString>
#include <optional>

namespace rek2 {

// Where a database password comes from when it is not on the command line, where every user
// of the machine sees it in the process list. In order:
//   --password-file FILE   the file's first line (the file should be readable by its owner only)
//   the positional password (kept for existing scripts)
//   REK2_PASSWORD          the environment of the process
//   REK2_PASSWORD_FILE     a file named in the environment (the daily service's daily.env)
//   libpq's own means      the URL's user:password@, PGPASSWORD, ~/.pgpass or PGPASSFILE, a
//                          service file; the password is left empty and libpq finds it
//   a prompt               rek2cli on a terminal, when the server asked for a password
//                          and none of the above gave one
namespace Credentials {

// The first line of the file, without its line end; throws rek2::Error when it cannot be read.
QString readPasswordFile(const QString& path);
// REK2_PASSWORD when it is set.
std::optional<QString> fromEnvironment();
// The password of the command line's sources, in the order above (empty: none of them).
QString choose(const std::optional<QString>& passwordFile, const std::optional<QString>& positional);

// Whether a logon failure is the server asking for a password that was not given.
bool isMissingPassword(const QString& serverMessage);
// Asks on the controlling terminal with the echo off; nullopt when there is no terminal.
std::optional<QString> promptOnTerminal(const QString& prompt);

} // namespace Credentials
} // namespace rek2
