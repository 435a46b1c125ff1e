// Started by the semaphore tests. Usage:
//   zrsem_peer hold NAME REPORT   report "waiting", wait, report "got", release
//   zrsem_peer count NAME N       N times under the semaphore: read, yield, write back
//                                 the counter that follows the semaphore in the segment
// Exit 0 on success, 2 on bad usage or a failed call.
#include <prmem.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/shm.h>

#include "zrsem.h"

namespace {

constexpr size_t kCounterOffset = 256;  // well past the semaphore

void Report(const char* path, const char* line) {
  FILE* f = fopen(path, "a");
  if (f == nullptr) exit(2);
  fprintf(f, "%s\n", line);
  fclose(f);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int c_main(int argc, char** argv) {
  if (argc != 4) return 2;
  ZR_SharedMem* sem = ZR_SemaphoreGet(argv[2]);
  if (sem == nullptr) return 2;
  // Detach without destroying: the segment belongs to the test.
  struct Detach {
    ZR_SharedMem* handle;
    ~Detach() {
      shmdt(handle->address);
      PR_Free(handle);
    }
  } detach{sem};
  if (strcmp(argv[1], "hold") == 0) {
    Report(argv[3], "waiting");
    if (ZR_SemaphoreWait(sem) != 0) return 2;
    Report(argv[3], "got");
    return ZR_SemaphoreRelease(sem) == 0 ? 0 : 2;
  }
  if (strcmp(argv[1], "count") == 0) {
    auto* counter = reinterpret_cast<volatile long*>(static_cast<char*>(sem->address) + kCounterOffset);
    for (int i = atoi(argv[3]); i > 0; i--) {
      if (ZR_SemaphoreWait(sem) != 0) return 2;
      long value = *counter;
      sched_yield();
      *counter = value + 1;
      if (ZR_SemaphoreRelease(sem) != 0) return 2;
    }
    return 0;
  }
  return 2;
}
