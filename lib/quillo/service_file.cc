// Opening service files without following links planted in their directories.
#include "internal/service_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quillo {

int OpenServiceFile(const std::string& dir, const std::string& name, int flags, mode_t mode,
                    bool* created) {
  if (created != nullptr) *created = false;
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return -1;
  struct stat st;
  int refused = fstat(dfd, &st) != 0 ? errno : (st.st_mode & S_IWOTH) != 0 ? EACCES : 0;
  if (refused != 0) {
    close(dfd);
    errno = refused;
    return -1;
  }
  const int base = (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NOFOLLOW | O_CLOEXEC;
  int fd = -1;
  // Made here, or found: the name may come and go between the two opens.
  for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
    fd = openat(dfd, name.c_str(), base | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
      if (created != nullptr) *created = true;
      break;
    }
    if (errno != EEXIST) break;
    fd = openat(dfd, name.c_str(), base | (flags & O_TRUNC));
    if (fd < 0 && errno != ENOENT) break;
  }
  int err = errno;
  close(dfd);
  errno = err;
  return fd;
}

}  // namespace quillo
