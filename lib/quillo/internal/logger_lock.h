// The whole-file lock as the logger takes it.
#pragma once

#include <string>

namespace quillo {

// The lock directory the default configuration names (local.instance.lockdir.path,
// else local.instancedir followed by "/lock"), not created.
std::string ConfiguredLockDirectory();

// lock_blocking for the logger, which may write while the thread holds the
// configuration cache's lock: the lock environment, when this call has to open it,
// goes into lockdir (read when the logger was configured; NULL: the configured one),
// and an environment that cannot be opened gives -1 (reported once per process) where
// lock_blocking ends the process.
int LockForLogger(int fd, const char* lockdir);

}  // namespace quillo
