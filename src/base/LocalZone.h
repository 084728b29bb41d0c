#pragma once

namespace rek2 {

// Fixes the local time zone for the process's life: where TZ is not set, TZ names the zone
// file the C library would read anyway (/etc/localtime), so the zone stays the same. Without
// it the C library looks the file up again at every conversion of a local time (a stat call
// each), and the PostgreSQL driver converts every date it reads: a million records' dates are
// then millions of system calls. Called first in main, before any thread starts.
void pinLocalTimeZone();

} // namespace rek2
