/*
 * Reads a command line GNU style. split breaks "--name=value" into two words and marks option-like
 * words after "--" with a private-use character. The mark makes takeOption, takeFlag and
 * unknownOption pass them by, and unmark strips it once the options are taken.
 */
#include "base/CommandLine.h"

namespace rek2::cmdline {

namespace {
// The mark of a word given after "--" that looks like an option (a private-use character no
// argument holds).
const QChar kLiteral(0xE000);
} // namespace

QStringList split(const QStringList& words)
{
    QStringList args;
    bool optionsEnd = false;
    for (const QString& a : words) {
        // The first '=' splits the word, so "--password-file=a=b" gives "--password-file" and
        // "a=b". With eq > 2, "--=x" stays one word.
        const qsizetype eq = a.indexOf(u'=');
        if (optionsEnd)
            args << (a.startsWith(u'-') ? kLiteral + a : a);
        else if (a == QLatin1String("--"))
            optionsEnd = true;
        else if (a.startsWith(QLatin1String("--")) && eq > 2)
            args << a.left(eq) << a.mid(eq + 1);
        else
            args << a;
    }
    return args;
}

std::optional<QString> takeOption(QStringList& args, const QString& name)
{
    const qsizetype i = args.indexOf(name);
    if (i < 0)
        return std::nullopt;
    // The name is the last word, so it has no value after it.
    if (i + 1 >= args.size())
        throw UsageError{QStringLiteral("Manjka vrednost za %1").arg(name)};
    const QString value = args.at(i + 1);
    args.remove(i, 2);
    return value;
}

bool takeFlag(QStringList& args, const QString& name)
{
    return args.removeAll(name) > 0;
}

QString unknownOption(const QStringList& args, qsizetype end)
{
    for (qsizetype i = 0; i < (end < 0 ? args.size() : end); ++i)
        if (args.at(i).startsWith(u'-') && args.at(i) != QLatin1String("-"))
            return args.at(i);
    return {};
}

void unmark(QStringList& args)
{
    for (QString& a : args)
        if (a.startsWith(kLiteral))
            a.remove(0, 1);
}

} // namespace rek2::cmdline
