#pragma once

namespace rek2 {

// A place in a command that changes files or tables where a test can end the process at
// once, as a kill or a power cut would: REK2_FAULT="name" ends it the first time `name` is
// passed, REK2_FAULT="name:N" the N-th time. The process exits with code 86 without running
// destructors, so nothing is rolled back, committed, flushed or removed on the way out.
void faultPoint(const char* name);

} // namespace rek2
