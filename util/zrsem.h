/*
 * ZR_ semaphores: cross-process locks identified by a name. A System V shared-memory
 * segment whose key is hashit(name) holds a process-shared POSIX semaphore at its
 * start. Segments are created owner-only (0600), owned by the creating user.
 *
 * Conventions: handles come from the create/get functions and are released (with the
 * segment) by the destroy functions. Two names with the same key share one segment.
 */
#ifndef TOOLBOX_ZRSEM_H
#define TOOLBOX_ZRSEM_H

#include "ovk_api.h"

OVK_BEGIN_C

#define ZR_SHAREDMEM_UNIT 16   /* bytes per unit of a segment */
#define ZR_SEMAPHORE_UNITS 48  /* the size of a semaphore's segment, in units */

typedef struct ZR_SharedMem {
  int id;        /* shared-memory id */
  void* address; /* where the segment is attached, read-write */
} ZR_SharedMem;

/* The key of a name: h = 37 * h + byte over the name's bytes as signed characters
 * (every length / 64th byte of a name of 128 bytes or more); 0 becomes 1; 1 for an
 * empty or NULL name. */
OVK_EXPORT int hashit(const char* name);

/* Gets the segment of the name's key, units * 16 bytes, creating it when absent, and
 * attaches it. NULL (the segment removed when it cannot be attached) on failure, for
 * units below 1, or when the name is NULL. */
OVK_EXPORT ZR_SharedMem* ZR_SharedMemCreate(int units, const char* name);
OVK_EXPORT ZR_SharedMem* ZR_SharedMemGet(int units, const char* name);
/* Detaches and removes the segment, frees the handle. */
OVK_EXPORT void ZR_SharedMemDestroy(ZR_SharedMem* handle);

/* The segment of 48 units with a process-shared semaphore initialised to 1. */
OVK_EXPORT ZR_SharedMem* ZR_SemaphoreNew(const char* name);
/* The existing semaphore's segment (created empty, so without a usable semaphore, when
 * absent). */
OVK_EXPORT ZR_SharedMem* ZR_SemaphoreGet(const char* name);
/* 0, or an errno value (EINVAL for a NULL handle). A wait interrupted by a signal goes
 * on waiting. */
OVK_EXPORT int ZR_SemaphoreWait(ZR_SharedMem* handle);
OVK_EXPORT int ZR_SemaphoreRelease(ZR_SharedMem* handle);
/* Destroys the semaphore, then the segment. */
OVK_EXPORT void ZR_SemaphoreDestroy(ZR_SharedMem* handle);

OVK_END_C

#endif
