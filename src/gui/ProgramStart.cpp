#include "gui/ProgramStart.h"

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
    std::optional<QString> file;
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--password-file") && i + 1 < arguments.size())
            file = arguments.at(++i);
        else
            a.positional << arguments.at(i);
    }
    const std::optional<QString> positional =
        a.positional.size() >= 3 ? std::optional<QString>(a.positional.at(2)) : std::nullopt;
    a.hasPassword = file || positional || Credentials::fromEnvironment() || qEnvironmentVariableIsSet("REK2_PASSWORD_FILE");
    a.password = Credentials::choose(file, positional);
    return a;
}

namespace {
MainWindow* openWindow(const QString& database, const QString& user, const QString& password)
{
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
    static QTranslator* installed = nullptr;
    if (installed)
        return true;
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
    installQtTranslations();
    ProgramArguments a;
    try {
        a = parseProgramArguments(arguments);
    } catch (const Error& e) {
        QMessageBox::warning(nullptr, Version::programName(), e.message());
        return nullptr;
    }
    if (a.positional.size() >= 2 && a.hasPassword)
        return openWindow(a.positional.at(0), a.positional.at(1), a.password);

    const Locations l = Locations::current();
    auto* logon = new LogonDialog(l.programFolder + QStringLiteral("prijava.ini"), l.settingsFile, l.firmSettingsFile);
    logon->setAttribute(Qt::WA_DeleteOnClose);
    if (!a.positional.isEmpty())
        logon->preset(a.positional.at(0), a.positional.value(1));
    QObject::connect(logon, &QDialog::accepted, logon,
                     [logon] { openWindow(logon->database(), logon->user(), logon->password()); });
    logon->show();
    return logon;
}

} // namespace rek2
