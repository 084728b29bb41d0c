/*
 * Keeps a window's geometry and the states of its named splitters in an INI file, in one group per
 * window object name, with each splitter under "splitter_" plus its name. restore reads back
 * exactly the keys save writes. Splitters without a name are skipped both ways, because they would
 * have no key of their own.
 */
#include "gui/WindowState.h"
#include "base/Locations.h"

#include <QSettings>
#include <QSplitter>
#include <QWidget>

namespace rek2 {

QString WindowState::file()
{
    return Locations::current().programFolder + QStringLiteral("okna.ini");
}

bool WindowState::restore(QWidget* window)
{
    QSettings s(file(), QSettings::IniFormat);
    s.beginGroup(window->objectName());
    const QByteArray geometry = s.value(QStringLiteral("geometry")).toByteArray();
    // An empty geometry means nothing is stored under this window's name, so the splitters are
    // left as built too.
    if (geometry.isEmpty())
        return false;
    window->restoreGeometry(geometry);
    for (QSplitter* split : window->findChildren<QSplitter*>()) {
        if (split->objectName().isEmpty())
            continue;
        const QByteArray state = s.value(QStringLiteral("splitter_") + split->objectName()).toByteArray();
        if (!state.isEmpty())
            split->restoreState(state);
    }
    return true;
}

void WindowState::save(const QWidget* window)
{
    QSettings s(file(), QSettings::IniFormat);
    s.beginGroup(window->objectName());
    s.setValue(QStringLiteral("geometry"), window->saveGeometry());
    for (const QSplitter* split : window->findChildren<QSplitter*>())
        if (!split->objectName().isEmpty())
            s.setValue(QStringLiteral("splitter_") + split->objectName(), split->saveState());
    s.sync();
}

} // namespace rek2
