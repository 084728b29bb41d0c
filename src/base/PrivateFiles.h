#pragma once

namespace rek2 {

// XML files, the SQLite database, logs and the import log hold people's tax numbers and
// names: what the program creates is readable by its user and group only, whatever umask it
// was started with (others' bits are always masked, the group may not write). Called first
// thing in main().
void keepNewFilesPrivate();

} // namespace rek2
