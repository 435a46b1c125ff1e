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
OVK_EXPORT config_cache* config_newcache_fromfile(const char* path, const char* pattern);
OVK_EXPORT int config_fetch(config_cache* cache);
OVK_EXPORT int config_refresh(config_cache* cache);
OVK_EXPORT int config_set_values(config_cache* cache, const char* name, char** values,
                                 uint32_t clear, uint32_t set);
OVK_EXPORT int config_get_flags(config_cache* cache, const char* name, uint32_t* out_flags);
OVK_EXPORT const char* config_get_string(config_cache* cache, const char* name,
                                         const char* def);
OVK_EXPORT char* config_get_stringcopy(config_cache* cache, const char* name, const char* def);
OVK_EXPORT char** config_get_multistringcopy(config_cache* cache, const char* name);
OVK_EXPORT int config_get_int(config_cache* cache, const char* name, int def);
OVK_EXPORT int config_get_switch(config_cache* cache, const char* name, int def);
OVK_EXPORT int config_scan_config(config_cache* cache, config_scan_fn callback,
                                  const char* pattern, void* user);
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
OVK_EXPORT void config_freecache(config_cache* cache);

/* ---- Configuration file reader ---------------------------------------- */

OVK_EXPORT config_driver* config_readdriver_fileinit(const char* path);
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

OVK_EXPORT int config_readpidfile(const char* service, pid_t* out_pid, char* state);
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
