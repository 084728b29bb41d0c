/*
 * Adds group-write and all other-user bits to the process umask.
 */
#include "base/PrivateFiles.h"

#include <sys/stat.h>

namespace rek2 {

void keepNewFilesPrivate()
{
    // umask can only be read by setting it, so 0 is set briefly and the old mask plus the extra
    // bits is put back at once.
    const mode_t current = ::umask(0);
    ::umask(current | S_IWGRP | S_IRWXO);
}

} // namespace rek2
