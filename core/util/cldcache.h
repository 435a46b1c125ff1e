/*
 * libcommonops: the calendar-lookup cache. Per user id, the DWP host of the user's
 * calendars and a state word, kept in a Berkeley DB environment on local disk that
 * several processes share: the one process that maintains the cache files (webfrontd's
 * master) opens it with start_threads 1 and runs its checkpoint thread; the others
 * open the same home without threads.
 *
 * The cache runs only when caldb.cld.type is "directory" and caldb.cld.cache.enable is
 * on. Before a successful initialisation every call reports CLDCACHE_E_NOTENABLED
 * (never enabled) or CLDCACHE_E_NOINSTANCE (enabled but not open); callers then do the
 * directory search themselves. Berkeley DB's results are reported in the numbering
 * of its 4.2 interface: CLDCACHE_DB_NOTFOUND (-30990), CLDCACHE_DB_DEADLOCK (-30995),
 * CLDCACHE_DB_KEYEXIST (-30996), old version -30989, run recovery -30978.
 *
 * The cache's home holds only the cache's own files: on a version change it deletes
 * its database file "cldcache.db", its "version.conf", the environment's "__db.*"
 * files and its "log.*" files, and it refuses to clear a home that holds anything else
 * (the initialisation then fails with error CLDCACHE_E_VERSION).
 *
 * All calls are thread-safe once the cache is open; write transactions of a process
 * are serialised by the cache's mutex. Texts handed out are the caller's (free()).
 */
#ifndef COMMONOPS_CLDCACHE_H
#define COMMONOPS_CLDCACHE_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "array.h"
#include "ovk_api.h"

OVK_BEGIN_C

#define CLDCACHE_E_NORECORD (-10001)
#define CLDCACHE_E_NOINSTANCE (-10002)
#define CLDCACHE_E_OPEN (-10003)
#define CLDCACHE_E_ENVCREATE (-10004)
#define CLDCACHE_E_NOTENABLED (-10005)
#define CLDCACHE_E_NOMEMORY 12
#define CLDCACHE_E_VERSION 10012
#define CLDCACHE_DB_NOTFOUND (-30990)
#define CLDCACHE_DB_DEADLOCK (-30995)
#define CLDCACHE_DB_KEYEXIST (-30996)

/* 0 when the cache is open; CLDCACHE_E_NOTENABLED when it is not configured (error
 * untouched when the lookup type is not "directory", else set to 0); -1 on failure
 * with the reason in *error. base_directory: against it a relative home directory is
 * resolved (the instance directory), or NULL. Call once per process after the
 * configuration is read. */
OVK_EXPORT int CldCacheInit(int start_threads, int* error, const char* base_directory);
/* Stops the threads and closes the cache: *error 0, CLDCACHE_E_NOTENABLED or
 * CLDCACHE_E_NOINSTANCE. */
OVK_EXPORT void CldCacheUninit(int ignored, int* error);
/* The user's record: *host receives a copy of the DWP host (NULL when the record has
 * none), *state its state word, *error 0. Without a record *error and *state are
 * CLDCACHE_E_NORECORD and *host NULL. */
OVK_EXPORT void CldCacheGetData(const char* user_id, char** host, int* state, int* error);
/* Adds or replaces the user's record. */
OVK_EXPORT void CldCacheAddData(const char* user_id, const char* host, int state, int* error);
/* Deletes the user's record; CLDCACHE_DB_NOTFOUND when there is none. */
OVK_EXPORT void CldCacheDelData(const char* user_id, int* error);
/* 1 for CLDCACHE_DB_NOTFOUND, else 0. */
OVK_EXPORT int CldCacheRehashableError(int code);
/* Walks every record; operation 1 logs each at level 7. */
OVK_EXPORT void CacheDbBatchOperation(int operation, int* error);

/* Serialisation into a growable buffer given as its start, write position and last
 * byte (the three may hold NULL for an empty buffer): each appends one value at the
 * write position, doubling the buffer as often as needed. 0; 12 when it cannot grow;
 * 22 for a NULL address. Integers are 4 bytes in network byte order; a string is its
 * characters and a NUL (a single NUL for NULL); a string list is its count and each
 * string, an empty or NULL list the count 0 and one NUL. */
OVK_EXPORT int cld_cache_SerializeUint32(char** start, char** pos, char** last, uint32_t value);
OVK_EXPORT int cld_cache_SerializeInt32(char** start, char** pos, char** last, int32_t value);
OVK_EXPORT int cld_cache_SerializeDateTime(char** start, char** pos, char** last, time_t value);
OVK_EXPORT int cld_cache_SerializeBool(char** start, char** pos, char** last, int value);
OVK_EXPORT int cld_cache_SerializeCalString(char** start, char** pos, char** last,
                                            const char* value);
OVK_EXPORT int cld_cache_SerializeVoidBuffer(char** start, char** pos, char** last,
                                             const void* data, uint32_t length);
OVK_EXPORT int cld_cache_SerializeCalStringList(char** start, char** pos, char** last,
                                                const array_t* list);
/* Reallocates the buffer to size bytes, moving the write position and last byte. */
OVK_EXPORT int cld_cache_ResizeBuffer(char** start, char** pos, char** last, size_t size);
/* The 16-byte MD5 digest of the string (without its NUL). */
OVK_EXPORT void cld_cache_MD5Hash(const char* text, unsigned char digest[16]);

OVK_END_C

#endif
