/*
 * libquillo: the configuration cache, the configuration-file reader, key-values
 * records, and the instance questions answered from the default cache (pidfiles,
 * service switches, partitions, file ownership).
 *
 * Conventions: a NULL cache is accepted everywhere and gives the default / "not found"
 * result. Borrowed strings stay owned by the cache (valid until the option changes or
 * the cache is refreshed or freed); copies belong to the caller and are released with
 * free(), arrays with config_freearray(). Messages go to the default log.
 */
#ifndef QUILLO_CONFIG_H
#define QUILLO_CONFIG_H

#include <stdint.h>
#include <sys/types.h>

#include "ovk_api.h"

OVK_BEGIN_C

#define CONFIG_FLAG_NOTREFRESHABLE 0x1
#define CONFIG_CACHE_CHECK 0x1

/* Passed as the values of config_set_values: leave the values alone. */
#define CONFIG_VALUES_UNCHANGED ((char**)(intptr_t)-1)

typedef struct config_cache config_cache;

typedef int (*config_setoption_fn)(void* context, const char* name, char** values);

typedef struct config_driver {
  int (*fetch)(struct config_driver* driver, config_setoption_fn set, void* context);
  void (*free)(struct config_driver* driver);
  void* data;
} config_driver;

typedef int (*config_scan_fn)(config_cache* cache, const char* name, char** values,
                              uint32_t flags, void* user);
typedef void (*config_refresh_fn)(void* user, config_cache* cache);
typedef struct config_refresh_record config_refresh_record;

OVK_EXPORT config_cache* config_newcache(void);
OVK_EXPORT config_cache* config_setoption(config_cache* cache, uint32_t clear, uint32_t set);
OVK_EXPORT config_cache* config_adddriver(config_cache* cache, const char* pattern,
                                          config_driver* driver);
/* A cache over the file read driver, already fetched; NULL (nothing kept) on failure. */
OVK_EXPORT config_cache* config_newcache_fromfile(const char* path, const char* pattern);
OVK_EXPORT int config_fetch(config_cache* cache);
/* 0, or 1 with the cache unchanged. Callbacks run after a successful refresh. */
OVK_EXPORT int config_refresh(config_cache* cache);
/* Values are copied. 1 when the option is not refreshable and bit 0 is not cleared. */
OVK_EXPORT int config_set_values(config_cache* cache, const char* name, char** values,
                                 uint32_t clear, uint32_t set);
OVK_EXPORT int config_get_flags(config_cache* cache, const char* name, uint32_t* out_flags);
/* Borrowed from the cache: code that may run across a refresh takes the copy instead. */
OVK_EXPORT const char* config_get_string(config_cache* cache, const char* name,
                                         const char* def);
OVK_EXPORT char* config_get_stringcopy(config_cache* cache, const char* name, const char* def);
OVK_EXPORT char** config_get_multistringcopy(config_cache* cache, const char* name);
OVK_EXPORT int config_get_int(config_cache* cache, const char* name, int def);
OVK_EXPORT int config_get_switch(config_cache* cache, const char* name, int def);
OVK_EXPORT int config_scan_config(config_cache* cache, config_scan_fn callback,
                                  const char* pattern, void* user);
/* config_get_keys and config_get_child return 0; *out_names is NULL when nothing
 * matches, else a NULL-terminated array for config_freearray. */
OVK_EXPORT int config_get_keys(config_cache* cache, const char* pattern, int* out_count,
                               char*** out_names);
OVK_EXPORT int config_get_child(config_cache* cache, const char* prefix, int branches,
                                int* out_count, char*** out_names);
OVK_EXPORT void config_freearray(char** array);
OVK_EXPORT config_cache* config_refresh_notify(config_cache* cache, config_refresh_fn callback,
                                               void* user, config_refresh_record** out_handle);
OVK_EXPORT void config_refresh_notify_cancel(config_refresh_record* handle);
OVK_EXPORT config_cache* config_setdefaultcache(config_cache* cache);
OVK_EXPORT config_cache* config_getdefaultcache(void);
/* Also clears the default cache when it is this one. Handles of callbacks registered
 * with it become invalid. */
OVK_EXPORT void config_freecache(config_cache* cache);

/* ---- Configuration file reader ---------------------------------------- */

/* The driver reads the file at each fetch; the cache that takes it frees it. */
OVK_EXPORT config_driver* config_readdriver_fileinit(const char* path);
/* *out_value (caller frees): first value of the last line defining key, or NULL.
 * 0; 1 when the file cannot be had; 2 when reading fails (*out_value untouched). */
OVK_EXPORT int configdrvr_file_getkey(const char* path, const char* key, char** out_value);

typedef struct kv_entry {
  char* key;
  char** values;
} kv_entry;

typedef struct kv_list {
  int capacity;
  int count;
  kv_entry** entries;
} kv_list;

OVK_EXPORT kv_entry* kvCreateEntry(const char* key, const char* value);
OVK_EXPORT kv_entry* kvCreateEntry2(const char* key, char** values);
OVK_EXPORT kv_entry* kvAddEntryValue(kv_entry* entry, const char* value);
OVK_EXPORT kv_entry* kvGetEntryKeyValues(kv_entry* entry, char** out_key, char*** out_values);
OVK_EXPORT void kvDeleteEntry(kv_entry* entry);
OVK_EXPORT kv_list* kvCreateList(kv_entry* entry);
OVK_EXPORT kv_list* kvAddListEntry(kv_list* list, kv_entry* entry);
OVK_EXPORT kv_entry** kvGetListEntries(kv_list* list);
OVK_EXPORT void kvDeleteList(kv_list* list);

/* ---- Pidfiles, service switches, partitions, ownership ---------------- */

/* Size of the state buffer of config_readpidfile; longer state words are cut. */
#define CONFIG_PIDFILE_STATE_SIZE 64

/* 0 and the pid (and state word) read; 2 when the file holds no positive pid; else the
 * errno of the failed open. */
OVK_EXPORT int config_readpidfile(const char* service, pid_t* out_pid, char* state);
/* Number of pids whose line's word equals state (any case); *out_pids (caller frees with
 * free()) ends with 0. -1 when state is NULL or the file is missing, empty or unreadable. */
OVK_EXPORT int config_readpidfile_list(const char* service, pid_t** out_pids, const char* state);
OVK_EXPORT int config_writepidfile(const char* service, const char* state);
OVK_EXPORT int config_appendpidfile(const char* service, const char* state);
OVK_EXPORT int config_removepidfile(const char* service);
OVK_EXPORT int config_checkservice(const char* service);
typedef void (*config_partition_fn)(const char* partition, const char* path);
OVK_EXPORT void config_scanpartition(config_partition_fn callback);
OVK_EXPORT int config_set_file_ownership(const char* user, const char* group, const char* path,
                                         int fd);

OVK_END_C

#endif
