// Pruning of rolled log files by count, total size and age.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <limits>

#include "internal/qzlog_prune.h"

namespace quillo {
namespace {

struct Rolled {
  unsigned long long sequence;
  unsigned long long created;
};

// Reads a run of decimal digits; false when there is none or it overflows.
bool Digits(const char*& p, unsigned long long* out) {
  if (*p < '0' || *p > '9') return false;
  unsigned long long v = 0;
  while (*p >= '0' && *p <= '9') {
    unsigned d = static_cast<unsigned>(*p - '0');
    if (v > (std::numeric_limits<unsigned long long>::max() - d) / 10) return false;
    v = v * 10 + d;
    ++p;
  }
  *out = v;
  return true;
}

// "<service>.<sequence>.<created>" and nothing after.
bool ParseRolled(const char* name, const char* service, size_t service_len, Rolled* out) {
  if (std::strncmp(name, service, service_len) != 0) return false;
  const char* p = name + service_len;
  if (*p++ != '.' || !Digits(p, &out->sequence) || *p++ != '.' || !Digits(p, &out->created)) {
    return false;
  }
  return *p == '\0' && out->sequence <= UINT_MAX;
}

bool SizeOf(int dirfd, const char* name, off_t* size) {
  struct stat st;
  if (fstatat(dirfd, name, &st, 0) != 0) return false;
  *size = st.st_size;
  return true;
}

}  // namespace

bool PruneRolledFiles(const char* dir, const char* service, off_t current_size, time_t now,
                      const PruneLimits& limits, unsigned int* sequence) {
  DIR* d = opendir(dir);
  if (d == nullptr) return false;
  int dfd = dirfd(d);
  size_t service_len = std::strlen(service);
  long long total = current_size;
  long long count = 0;
  unsigned long long oldest = std::numeric_limits<unsigned long long>::max();
  long long expired_before = static_cast<long long>(now) - limits.expiry_time;

  // Pass one: drop files too far behind the newest sequence or too old; keep the rest
  // while the total size allows, tracking the oldest kept sequence.
  while (struct dirent* de = readdir(d)) {
    Rolled r;
    if (!ParseRolled(de->d_name, service, service_len, &r)) continue;
    if (r.sequence > *sequence) *sequence = static_cast<unsigned int>(r.sequence);
    if (static_cast<long long>(*sequence) - static_cast<long long>(r.sequence) + 1 >=
        limits.max_files) {
      unlinkat(dfd, de->d_name, 0);
      continue;
    }
    if (static_cast<long long>(r.created) <= expired_before) {
      unlinkat(dfd, de->d_name, 0);
      continue;
    }
    off_t size;
    if (!SizeOf(dfd, de->d_name, &size)) continue;
    if (r.sequence >= oldest) {
      ++count;
      total += size;
    } else if (total + size <= limits.max_total) {
      ++count;
      total += size;
      oldest = r.sequence;
    } else {
      unlinkat(dfd, de->d_name, 0);
    }
  }

  // Pass two: delete from the oldest kept sequence upwards until the limits hold.
  while (total > limits.max_total || count >= limits.max_files) {
    rewinddir(d);
    bool any = false;
    unsigned long long lowest = std::numeric_limits<unsigned long long>::max();
    bool deleted = false;
    bool stop = false;
    while (struct dirent* de = readdir(d)) {
      Rolled r;
      if (!ParseRolled(de->d_name, service, service_len, &r)) continue;
      any = true;
      if (r.sequence > oldest) {
        if (r.sequence < lowest) lowest = r.sequence;
        continue;
      }
      off_t size;
      if (!SizeOf(dfd, de->d_name, &size)) {
        stop = true;
        break;
      }
      unlinkat(dfd, de->d_name, 0);
      --count;
      total = total > size ? total - size : 0;
      ++oldest;
      deleted = true;
      stop = r.sequence == 0;
      break;
    }
    if (stop || !any) break;
    // No file at or below the oldest kept sequence: raising it one by one would reach
    // the lowest remaining sequence, so go there at once.
    if (!deleted) oldest = lowest;
  }
  closedir(d);
  return true;
}

}  // namespace quillo
