// The processor scan and processor binding.
#include "calcpu.h"

#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "qzlog.h"

namespace {

// Processor states as the scan sees them.
enum class CpuState { kMissing, kOffline, kOnline };

CpuState StateOf(long id, const cpu_set_t& allowed) {
  std::string dir = "/sys/devices/system/cpu/cpu" + std::to_string(id);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return CpuState::kMissing;
  FILE* f = fopen((dir + "/online").c_str(), "r");
  if (f != nullptr) {
    int online = 1;
    if (fscanf(f, "%d", &online) != 1) online = 1;
    fclose(f);
    if (online == 0) return CpuState::kOffline;
  }
  // A processor this process may not run on cannot take a worker either.
  if (id >= CPU_SETSIZE || !CPU_ISSET(static_cast<int>(id), &allowed)) return CpuState::kOffline;
  return CpuState::kOnline;
}

}  // namespace

extern "C" {

int processor_bind(pid_t pid, long cpu) {
  if (cpu < 0 || cpu >= CPU_SETSIZE) {
    errno = EINVAL;
    return -1;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(static_cast<int>(cpu), &set);
  return sched_setaffinity(pid, sizeof set, &set);
}

int FindAllProcessorsID(int* count, long* ids, int max) {
  if (count == nullptr) return 0;
  *count = 0;
  long n = sysconf(_SC_NPROCESSORS_CONF);
  if (n < 1 || max < 1 || ids == nullptr) return 0;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
  long seen = 0;
  for (long id = 0; seen < n && *count < max && id < CPU_SETSIZE; id++) {
    CpuState state = StateOf(id, allowed);
    if (state == CpuState::kMissing) continue;
    seen++;
    if (state == CpuState::kOffline) {
      qzlog(nullptr, QZLOG_DEBUG, "Processor %ld is offline\n", id);
    } else {
      qzlog(nullptr, QZLOG_DEBUG, "Processor %ld is online\n", id);
      ids[(*count)++] = id;
    }
  }
  return 0;
}

}  // extern "C"
