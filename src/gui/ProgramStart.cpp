/*
 * Turns the command line into the first window shown. parseProgramArguments takes out
 * --password-file and keeps the positional words, and usageProblem checks a command line while
 * letting Qt's own options pass. installQtTranslations installs a Slovenian translator for Qt's
 * texts once. startProgram opens MainWindow directly when a database, a user and a password are
 * all known; otherwise it shows a LogonDialog that opens the window when the log-on is accepted.
 */
#include "gui/ProgramStart.h"
#include "base/CommandLine.h"

#include "base/Version.h"

#include "base/Credentials.h"
#include "base/Error.h"
#include "base/Locations.h"
#include "gui/LogonDialog.h"
#include "gui/MainWindow.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

namespace rek2 {

ProgramArguments parseProgramArguments(const QStringList& arguments)
{
    ProgramArguments a;
    // Read as rek2cli reads its own: --name=value, "--", an unknown option named.
    QStringList args = cmdline::split(arguments.mid(1));
    // The option is taken out before the unknown-option check, so it is never reported as unknown.
    const std::optional<QString> file = cmdline::takeOption(args, QStringLiteral("--password-file"));
    if (const QString unknown = cmdline::unknownOption(args); !unknown.isEmpty())
        throw cmdline::UsageError{QStringLiteral("Neznana možnost: %1").arg(unknown)};
    cmdline::unmark(args);
    a.positional = args;
    // The third positional word is the password. Credentials::choose then picks the password from
    // the file and that word.
    const std::optional<QString> positional =
        a.positional.size() >= 3 ? std::optional<QString>(a.positional.at(2)) : std::nullopt;
    a.hasPassword = file || positional || Credentials::fromEnvironment() || qEnvironmentVariableIsSet("REK2_PASSWORD_FILE");
    a.password = Credentials::choose(file, positional);
    return a;
}

std::optional<QString> usageProblem(const QStringList& arguments)
{
    QStringList args = cmdline::split(arguments.mid(1));
    // Qt's own options (-platform xcb, -style Fusion, -reverse, …), which QApplication takes.
    static const QStringList qtWithValue{"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                         "-qwindowgeometry", "-qwindowicon", "-qwindowtitle", "-session", "-style",
                                         "-stylesheet", "-display", "-geometry", "-name", "-title", "-visual"};
    static const QStringList qtFlags{"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};
    try {
        for (const QString& o : qtWithValue) {
            // Each pass removes one "-opt value" pair until none is left. The backwards loop then
            // removes "-opt=value" forms, and going from the end means a removal never shifts an
            // index still to be visited.
            while (cmdline::takeOption(args, o)) {
            }
            for (qsizetype i = args.size() - 1; i >= 0; --i)
                if (args.at(i).startsWith(o + u'='))
                    args.removeAt(i);
        }
        for (const QString& f : qtFlags)
            cmdline::takeFlag(args, f);
        cmdline::takeOption(args, QStringLiteral("--password-file"));
    } catch (const cmdline::UsageError& e) {
        return e.message;
    }
    if (const QString unknown = cmdline::unknownOption(args); !unknown.isEmpty())
        return QStringLiteral("Neznana možnost: %1").arg(unknown);
    // At most three words may remain; for "a b c d e" the extra words are listed as "Preveč
    // argumentov: d e".
    if (args.size() > 3)
        return QStringLiteral("Preveč argumentov: %1").arg(args.mid(3).join(u' '));
    return std::nullopt;
}

namespace {
MainWindow* openWindow(const QString& database, const QString& user, const QString& password)
{
    // The list follows the order MainWindow expects: program path, database, user, password.
    auto* window = new MainWindow({QApplication::applicationFilePath(), database, user, password});
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}
} // namespace

namespace {
// Qt's translations. The older catalogue (qt_sl) knows the standard buttons under the
// context QDialogButtonBox, where Qt 6 asks under QPlatformTheme: asked there, it answers
// from the older context too.
class QtTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    // When Qt 6 asks under QPlatformTheme and finds nothing, the lookup is repeated under
    // QDialogButtonBox. If that also fails, it is tried once more with "&" put in front, so
    // "Cancel" is also looked up as "&Cancel". A source that is null or already starts with "&" is
    // not prefixed.
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override
    {
        QString t = QTranslator::translate(context, source, disambiguation, n);
        if (t.isEmpty() && qstrcmp(context, "QPlatformTheme") == 0) {
            t = QTranslator::translate("QDialogButtonBox", source, disambiguation, n);
            if (t.isEmpty() && source && source[0] != '&')
                t = QTranslator::translate("QDialogButtonBox", (QByteArray("&") + source).constData(), disambiguation, n);
        }
        return t;
    }
};
} // namespace

bool installQtTranslations()
{
    // Once a catalogue has loaded, later calls return true at once. A failed load leaves this
    // null, so a later call tries again.
    static QTranslator* installed = nullptr;
    if (installed)
        return true;
    // The translator is parented to the application so it lives as long as the application does.
    // It is deleted by hand only when neither catalogue loads.
    auto* translator = new QtTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const QString& name : {QStringLiteral("qtbase_sl"), QStringLiteral("qt_sl")}) {
        if (translator->load(name, folder)) {
            QCoreApplication::installTranslator(translator);
            installed = translator;
            return true;
        }
    }
    delete translator;
    return false;
}

QWidget* startProgram(const QStringList& arguments)
{
    // The result is not used: without a catalogue, Qt's texts simply stay untranslated.
    installQtTranslations();
    ProgramArguments a;
    try {
        a = parseProgramArguments(arguments);
    } catch (const Error& e) {
        QMessageBox::warning(nullptr, Version::programName(), e.message());
        return nullptr;
    } catch (const cmdline::UsageError& e) {
        QMessageBox::warning(nullptr, QStringLiteral("rek2"), e.message);
        return nullptr;
    }
    // A database and a user on the command line together with a password from any source skip the
    // log-on dialog entirely.
    if (a.positional.size() >= 2 && a.hasPassword)
        return openWindow(a.positional.at(0), a.positional.at(1), a.password);

    const Locations l = Locations::current();
    auto* logon = new LogonDialog(l.programFolder + QStringLiteral("prijava.ini"), l.settingsFile, l.firmSettingsFile);
    logon->setAttribute(Qt::WA_DeleteOnClose);
    // With only one word, value(1) yields an empty user, so only the database is preset.
    if (!a.positional.isEmpty())
        logon->preset(a.positional.at(0), a.positional.value(1));
    // The dialog is the connection's context, so the connection ends with it. The window it opens
    // deletes itself on close, just like the dialog.
    QObject::connect(logon, &QDialog::accepted, logon,
                     [logon] { openWindow(logon->database(), logon->user(), logon->password()); });
    logon->show();
    return logon;
}

} // namespace rek2
