// Process-local mutexes and reader-writer locks over NSPR.
#include <prlock.h>
#include <prrwlock.h>

#include <new>

#include "torvo.h"

struct torvo_mutex {
  PRLock* lock;
};

struct torvo_rwlock {
  PRRWLock* lock;
};

extern "C" {

TORVO_MUTEX* mutex_open(void) {
  PRLock* lock = PR_NewLock();
  if (lock == nullptr) return nullptr;
  auto* m = new (std::nothrow) torvo_mutex{lock};
  if (m == nullptr) PR_DestroyLock(lock);
  return m;
}

int mutex_hold(TORVO_MUTEX* m) {
  PR_Lock(m->lock);
  return 0;
}

int mutex_release(TORVO_MUTEX* m) {
  PR_Unlock(m->lock);
  return 0;
}

void mutex_close(TORVO_MUTEX* m) {
  if (m == nullptr) return;
  PR_DestroyLock(m->lock);
  delete m;
}

int mutex_try(TORVO_MUTEX*) { return -1; }

int mutex_spin_count(void) { return 0; }

TORVO_RWLOCK* readerlock_open(void) {
  PRRWLock* lock = PR_NewRWLock(0, nullptr);
  if (lock == nullptr) return nullptr;
  auto* l = new (std::nothrow) torvo_rwlock{lock};
  if (l == nullptr) PR_DestroyRWLock(lock);
  return l;
}

void readerlock_read(TORVO_RWLOCK* l) { PR_RWLock_Rlock(l->lock); }
void readerlock_readrelease(TORVO_RWLOCK* l) { PR_RWLock_Unlock(l->lock); }
void readerlock_write(TORVO_RWLOCK* l) { PR_RWLock_Wlock(l->lock); }
void readerlock_writerelease(TORVO_RWLOCK* l) { PR_RWLock_Unlock(l->lock); }

void readerlock_close(TORVO_RWLOCK* l) {
  if (l == nullptr) return;
  PR_DestroyRWLock(l->lock);
  delete l;
}

}  // extern "C"
