#pragma once
#include <QStringList>
#include <QWidget>

#include <optional>

namespace rek2 {

// rek2's start: with a database, user and password (the password also from --password-file or
// REK2_PASSWORD) the window opens as it always did; without them the log-on dialog comes first
// and opens the window once the log-on succeeds. Returns the top-level widget shown (owned by
// itself: deleted on close), or nullptr when there is nothing to show.
QWidget* startProgram(const QStringList& arguments);

// The command line's options of rek2 taken out: "--password-file FILE" (also
// --password-file=FILE; after "--" no word is an option). Throws rek2::Error when the file
// cannot be read, cmdline::UsageError for an unknown option.
struct ProgramArguments {
    QStringList positional; // database, user, password as given
    QString password;       // from the sources in order; empty when none
    bool hasPassword = false;
};
ProgramArguments parseProgramArguments(const QStringList& arguments);
// What is wrong with the command line as a usage (an unknown option, a missing value, too many
// words), before anything starts; nothing when it is fine.
std::optional<QString> usageProblem(const QStringList& arguments);

// Qt's own texts (the file chooser, the print dialog, the standard buttons) in Slovenian,
// from the translations Qt ships (qtbase_sl, else the older qt_sl). True when one was loaded.
bool installQtTranslations();

} // namespace rek2
