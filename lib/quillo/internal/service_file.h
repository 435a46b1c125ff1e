// Opening the files a service keeps in its instance directories (pidfiles, logs, mutex
// and counter files), which it creates, truncates and gives to the server user.
#pragma once

#include <sys/types.h>

#include <string>

namespace quillo {

// Opens name in dir, creating it with mode when it is missing. A directory that others
// may write is refused (EACCES), and a symbolic link at name is never followed (ELOOP),
// so nobody but the service can point the open at another file. flags: the access mode
// plus O_APPEND or O_TRUNC (which applies to an existing file). *created (may be NULL)
// tells whether this call made the file: only then may the caller give it away.
// Returns the descriptor (close-on-exec), or -1 with errno set.
int OpenServiceFile(const std::string& dir, const std::string& name, int flags, mode_t mode,
                    bool* created);

}  // namespace quillo
