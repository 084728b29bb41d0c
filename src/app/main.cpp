/*
 * Starts the program: it keeps new files private and pins the local time zone first, answers
 * --help and --version, and refuses a wrong command line with exit code 2. Only then does it build
 * the QApplication and hand the arguments to startProgram, running the event loop if that
 * succeeds.
 */
#include "base/Version.h"
#include "base/LocalZone.h"
#include "base/PrivateFiles.h"
#include "gui/ProgramStart.h"

#include <QApplication>
#include <QIcon>
#include <QStringList>

#include <cstdio>

namespace {
const char* const kHelp =
    "Uporaba: rek2 [--password-file DATOTEKA] [--] [BAZA UPORABNIK [GESLO]]\n"
    "\n"
    "Okno dnevnega poročanja obrazca REK-2. Brez baze se najprej odpre okno za prijavo.\n"
    "  BAZA       pot do datoteke SQLite, postgresql://strežnik[:vrata]/baza[?parametri] ali niz\n"
    "             libpq kot pri psql ('service=ime')\n"
    "  GESLO      le zaradi starih skript (vidno v ps); raje --password-file DATOTEKA,\n"
    "             REK2_PASSWORD ali ~/.pgpass\n"
    "  -h, --help  ta pomoč\n"
    "  --version   različica\n";
}

int main(int argc, char** argv)
{
    rek2::keepNewFilesPrivate();
    rek2::pinLocalTimeZone();
    // --help and --version count wherever they stand, and are checked before usageProblem, so a
    // line that is otherwise wrong still gets its help.
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("rek2 %s\n", qPrintable(rek2::Version::fileVersion()));
            return 0;
        }
    }

    QStringList arguments;
    // The program's own name, argv[0], is kept as the first word.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (const std::optional<QString> problem = rek2::usageProblem(arguments)) {
        std::fprintf(stderr, "rek2: %s\nPomoč: rek2 --help\n", qPrintable(*problem));
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rek2"));
    QApplication::setApplicationVersion(rek2::Version::fileVersion());
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("rek2")));
    // When startProgram returns false, the program exits with code 1 without entering the event
    // loop.
    if (!rek2::startProgram(QApplication::arguments()))
        return 1;
    return app.exec();
}
