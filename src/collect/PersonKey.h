#pragma once
#include <QString>

namespace rek2 {

// A person as a return lists them once: by tax number ("D:"), else by foreign identification
// number ("I:"), else by name ("N:" name|first name|surname). The tax number and the
// identification number count trimmed, the names as they are given: the check gives them
// trimmed (it trims every text of a line it reads), the joining of late records as stored.
QString personKey(const QString& dvs, const QString& ident, const QString& naziv, const QString& ime, const QString& priimek);

} // namespace rek2
