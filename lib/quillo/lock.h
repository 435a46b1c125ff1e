/*
 * libquillo: whole-file locks (kept in a lock-only Berkeley DB environment in the
 * lock directory) and named global mutexes (process-shared mutexes in mapped files
 * "gm_<name>" of the lock directory). Results: 0, or -1 with errno set.
 */
#ifndef QUILLO_LOCK_H
#define QUILLO_LOCK_H

#include <sys/stat.h>

#include "ovk_api.h"

OVK_BEGIN_C

OVK_EXPORT int lock_blocking(int fd);
OVK_EXPORT int lock_nonblocking(int fd);
/* Returns fd. */
OVK_EXPORT int lock_unlock(int fd);
/* Returns the locked descriptor, possibly a new one (the old one is then closed).
 * out_action: "locking", "stating" or "opening" on failure. */
OVK_EXPORT int lock_reopen(int fd, const char* path, struct stat* out_status,
                           const char** out_action);
OVK_EXPORT void searchlock(int locker_id);
OVK_EXPORT int lock_recover(int x);
/* The lock directory (local.instance.lockdir.path, else local.instancedir/lock),
 * created (owner-only) when missing. Caller frees with free(). */
OVK_EXPORT char* lock_directory(void);

/* A mutex whose owner died while holding it goes to the next taker. Only the owning
 * thread releases (else -1, EPERM). globalmutex_close keeps the file. */
typedef struct globalmutex_handle globalmutex_handle;
OVK_EXPORT globalmutex_handle* globalmutex_open(const char* name);
OVK_EXPORT int globalmutex_hold(globalmutex_handle* h);
OVK_EXPORT int globalmutex_try(globalmutex_handle* h);
OVK_EXPORT int globalmutex_release(globalmutex_handle* h);
OVK_EXPORT void globalmutex_close(globalmutex_handle* h);

/* Kept in the lock environment. hold: 0, 11 on deadlock or refusal, else the lock
 * environment's error; try: always -1. */
typedef struct db_globalmutex db_globalmutex;
OVK_EXPORT db_globalmutex* db_globalmutex_open(const char* name);
OVK_EXPORT int db_globalmutex_hold(db_globalmutex* m);
OVK_EXPORT int db_globalmutex_release(db_globalmutex* m);
OVK_EXPORT int db_globalmutex_try(db_globalmutex* m);
OVK_EXPORT void db_globalmutex_close(db_globalmutex* m);

OVK_END_C

#endif
