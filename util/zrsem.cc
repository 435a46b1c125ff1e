// Named semaphores: a process-shared POSIX semaphore at the start of a System V
// shared-memory segment keyed by a hash of the name.
#include "zrsem.h"

#include <errno.h>
#include <prmem.h>
#include <semaphore.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

constexpr int kSegmentMode = 0600;

static_assert(sizeof(sem_t) <= ZR_SEMAPHORE_UNITS * ZR_SHAREDMEM_UNIT,
              "the semaphore must fit its segment");

ZR_SharedMem* Attach(int units, const char* name) {
  // The upper bound, 134217727 units, keeps the size in bytes within a 31-bit int.
  if (name == nullptr || units < 1 || units > 0x7fffffff / ZR_SHAREDMEM_UNIT) return nullptr;
  size_t size = static_cast<size_t>(units) * ZR_SHAREDMEM_UNIT;
  // IPC_CREAT without IPC_EXCL returns an existing segment of this key or makes a zero-filled one;
  // an existing one smaller than size makes the call fail.
  int id = shmget(static_cast<key_t>(hashit(name)), size, IPC_CREAT | kSegmentMode);
  if (id < 0) return nullptr;
  void* address = shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return nullptr;
  }
  auto* handle = static_cast<ZR_SharedMem*>(PR_Malloc(sizeof(ZR_SharedMem)));
  if (handle == nullptr) {
    shmdt(address);
    return nullptr;
  }
  handle->id = id;
  handle->address = address;
  return handle;
}

sem_t* Semaphore(ZR_SharedMem* handle) {
  return handle != nullptr ? static_cast<sem_t*>(handle->address) : nullptr;
}

}  // namespace

extern "C" {

int hashit(const char* name) {
  if (name == nullptr) return 1;
  size_t length = strlen(name);
  // A 200-byte name gives step 3 and visits bytes 0, 3, ... 198, 67 in all.
  size_t step = length >= 128 ? length / 64 : 1;
  unsigned int h = 0;  // unsigned: wraps like the 32-bit arithmetic it stands for
  for (size_t i = 0; i < length; i += step)
    h = 37 * h + static_cast<unsigned int>(static_cast<signed char>(name[i]));
  int key = static_cast<int>(h);
  // Key 0 is IPC_PRIVATE, which would make a new segment on each call instead of a shared one.
  return key == 0 ? 1 : key;
}

ZR_SharedMem* ZR_SharedMemCreate(int units, const char* name) { return Attach(units, name); }

ZR_SharedMem* ZR_SharedMemGet(int units, const char* name) { return Attach(units, name); }

void ZR_SharedMemDestroy(ZR_SharedMem* handle) {
  if (handle == nullptr) return;
  shmdt(handle->address);
  // Processes still attached keep the memory until they detach; the id and address are read before
  // the handle is freed.
  shmctl(handle->id, IPC_RMID, nullptr);
  PR_Free(handle);
}

ZR_SharedMem* ZR_SemaphoreNew(const char* name) {
  ZR_SharedMem* handle = Attach(ZR_SEMAPHORE_UNITS, name);
  if (handle == nullptr) return nullptr;
  // Shared between processes, with one holder at a time. This runs on a segment that was already
  // there too, so call New before others use the name.
  if (sem_init(Semaphore(handle), 1, 1) != 0) {
    ZR_SharedMemDestroy(handle);
    return nullptr;
  }
  return handle;
}

ZR_SharedMem* ZR_SemaphoreGet(const char* name) { return Attach(ZR_SEMAPHORE_UNITS, name); }

int ZR_SemaphoreWait(ZR_SharedMem* handle) {
  sem_t* sem = Semaphore(handle);
  if (sem == nullptr) return EINVAL;
  while (sem_wait(sem) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

int ZR_SemaphoreRelease(ZR_SharedMem* handle) {
  sem_t* sem = Semaphore(handle);
  if (sem == nullptr) return EINVAL;
  return sem_post(sem) == 0 ? 0 : errno;
}

void ZR_SemaphoreDestroy(ZR_SharedMem* handle) {
  if (handle == nullptr) return;
  // sem_destroy works on the mapped memory, so it has to come before the detach.
  sem_destroy(Semaphore(handle));
  ZR_SharedMemDestroy(handle);
}

}  // extern "C"
