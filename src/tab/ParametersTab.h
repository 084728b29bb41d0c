#pragma once
#include "collect/ParametersService.h"

#include <QDate>
#include <QStringList>

namespace rek2 {

class RekContext;

// What a save of the parameters tab leaves on screen and has to tell.
struct ParametersSaved {
    QStringList notices;             // the service's ("Pot ni ok, preverite!")
    ParametersService::Panel stored; // what is now in force, shown instead of what was typed
    QStringList notStored;           // typed values the tables had no row for, named for the clerk
};

// The parameters tab without widgets: the left panel filled from the settings, its save with
// the check's own two settings, and the import mapping. The page moves texts between its
// edits and this object; the tables and the settings file are the services'.
class ParametersTab {
public:
    ParametersTab(RekContext& ctx, QString programFolder);

    // The panel from the settings fields; folders and codes with an empty setting keep what
    // `shown` holds.
    ParametersService::Panel fill(const ParametersService::Panel& shown) const;
    // The check's "Stanje" (days without an EDP number) and "Obrazec" (the REK-O form's first day).
    int edpDays() const;
    QDate formCutOver() const;

    // "Shrani": the panel, then the check's settings; afterwards the panel as it now stands.
    ParametersSaved save(const ParametersService::Panel& typed, int edpDays, const QDate& formCutOver);

    ImportMapping mapping() const;
    void saveMapping(const ImportMapping& mapping);

private:
    RekContext& m_ctx;
    QString m_programFolder;
};

} // namespace rek2
