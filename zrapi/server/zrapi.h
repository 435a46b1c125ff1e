/*
 * libaddonhost: plug-in loading and the process-wide plug-in registry.
 *
 * A program calls zrapi_init with its plug-in directory and zrapi_load_plugins
 * once during single-threaded start-up, and zrapi_uninit at the end. Consumers ask
 * zrapi_get_plugin_count(type) and zrapi_get_plugin_functions(type, index, &rec)
 * and call through the type's table, a member of the record:
 *
 *     zrapi_plugin_functions* rec;
 *     if (zrapi_get_plugin_functions(ZRAPI_PLUGIN_DATABASE, 0, &rec) == 0) {
 *       DBFuncs* db = &rec->table.db;
 *       db->closedb(db, NULL);
 *     }
 *
 * Results are the component model's codes (addoncom.h). Records, tables and
 * names handed out are borrowed from the registry and valid until the plug-ins are
 * unloaded. Lookups from many threads at once are safe; load and unload only while no
 * other thread uses the registry, or while the others call under a hold (below).
 *
 * Only regular files of the plug-in directory whose names begin "zr" (and are
 * longer than 2 characters) are loaded; a plug-in runs with the service's rights,
 * so a directory or file that others than its owner may write is refused.
 */
#ifndef ZRAPI_H
#define ZRAPI_H

#include <stdint.h>

#include "addoncom.h"
#include "ovk_api.h"
#include "zrapi_functable.h"

OVK_BEGIN_C

typedef enum zrapi_plugintype {
  ZRAPI_PLUGIN_NONE = 0,
  ZRAPI_PLUGIN_AUTHENTICATION = 1, /* "authentication" */
  ZRAPI_PLUGIN_USERPREFS = 2,      /* "userprefs" */
  ZRAPI_PLUGIN_DATATRANSLATOR = 3, /* "datatranslator" */
  /* 4 is never assigned */
  ZRAPI_PLUGIN_DATABASE = 5,       /* "database" */
  ZRAPI_PLUGIN_CALENDARLOOKUP = 6, /* "calendarlookup" */
  ZRAPI_PLUGIN_DBTRANSLATOR = 7,   /* "dbtranslator" */
  ZRAPI_PLUGIN_ACCESSCONTROL = 8,  /* "accesscontrol" */
  ZRAPI_PLUGIN_QCLOOKUP = 9        /* a table layout only; never assigned */
} zrapi_plugintype;

/* A plug-in refused by its version check. */
#define ZRAPI_ERROR_PLUGIN_VERSION ((nsresult)0xC1F30103u)

/* The typed record: the plug-in type (0 until typed) and the type's table. */
typedef struct zrapi_plugin_functions {
  int32_t type;
  union {
    AuthFuncs auth;     /* type 1 */
    UserFuncs user;     /* type 2 */
    DataFuncs data;     /* type 3 */
    DBFuncs db;         /* type 5 */
    CLFuncs cl;         /* type 6 */
    DBTFuncs dbt;       /* type 7 */
    AccessFuncs access; /* type 8 */
    QCLFuncs qcl;       /* type 9 */
  } table;
} zrapi_plugin_functions;

struct PRLibrary;
struct zrIPlugin;

/* The library's NSGetFactory entry, seen from C (references are pointers). */
typedef nsresult (*zrapi_getfactory_fn)(const nsID* cls, struct nsISupports* services,
                                        struct nsIFactory** out);

/* One loaded plug-in library. */
typedef struct zrapi_plugin_instance {
  struct PRLibrary* library;
  char* path; /* the library path, owned */
  zrapi_getfactory_fn getfactory;
  zrapi_plugin_functions functions;
} zrapi_plugin_instance;

/* Once per process (later calls do nothing until zrapi_uninit): sets the plug-in
 * directory (zrapi_set_plugin_directory), creates the empty registry and the
 * server object. 0, or NS_ERROR_OUT_OF_MEMORY. */
OVK_EXPORT nsresult zrapi_init(const char* directory);
/* Releases the server object, unloads every plug-in; the directory stays set. */
OVK_EXPORT nsresult zrapi_uninit(void);
/* A non-empty directory is copied; NULL or "" gives the configuration's
 * local.instancedir (default ".") followed by "/plugins". */
OVK_EXPORT nsresult zrapi_set_plugin_directory(const char* directory);
/* Borrowed; NULL before a directory is set. */
OVK_EXPORT const char* zrapi_get_plugin_directory(void);
/* Loads the plug-in directory (zrapi_init(NULL) first when not initialised).
 * loadall 1 keeps every plug-in that could be typed; any other value keeps a
 * plug-in only when zrapi.plugin.<word> is on and zrapi.plugin.<word>.name is "*..."
 * or a prefix of its file name. Plug-ins are appended in directory order. */
OVK_EXPORT nsresult zrapi_load_plugins(int loadall);
/* Frees every plug-in (in load order) and the list. */
OVK_EXPORT nsresult zrapi_unload_plugins(void);
/* zrapi_unload_plugins, then zrapi_load_plugins(1). */
OVK_EXPORT nsresult zrapi_reload_plugins(void);
/* Releases the typed interface, unloads the library, frees the path and the
 * record. NULL is ignored. */
OVK_EXPORT void zrapi_free_plugin_instance(zrapi_plugin_instance* instance);
/* Number of loaded plug-ins of the type; 0 when none or nothing is loaded. */
OVK_EXPORT int zrapi_get_plugin_count(int type);
/* *out: the typed record of the index-th plug-in of the type (from 0, load order),
 * or NULL. 0 when found, NS_ERROR_NO_INTERFACE when there is none,
 * NS_ERROR_NULL_POINTER for a NULL out. */
OVK_EXPORT nsresult zrapi_get_plugin_functions(int type, int index,
                                               zrapi_plugin_functions** out);
/* The library path of that plug-in (borrowed), or NULL. */
OVK_EXPORT const char* zrapi_get_plugin_name(int type, int index);

/* Tables across a reload. A thread that calls through a table while another thread
 * may reload takes a hold around the lookup and the call: loading and unloading wait
 * until no hold is taken, so a table looked up under a hold stays valid until the
 * hold is released. Holds nest, and a hold never waits for a load or unload that is
 * only waiting (so a plug-in thread that a holder waits for may take one too); a
 * thread that holds must not load or unload. The generation changes with every load
 * and unload, so a table kept from one hold to the next is known stale when the
 * generation differs. */
OVK_EXPORT void zrapi_hold_plugins(void);
OVK_EXPORT void zrapi_release_plugins(void);
OVK_EXPORT uint32_t zrapi_get_plugin_generation(void);

/* Types a loaded instance: creates the plug-in object, calls its Init with the
 * server object, asks it for each typed interface (1, 2, 3, 5, 6, 7, 8; the last
 * that answers and passes the version check wins), fills that type's table and
 * releases the object and the factory. Returns the type, 0 when none. */
OVK_EXPORT int plugin_instance_load_interface(zrapi_plugin_instance* instance);
/* Types 2, 3 and 6 need a major version of 2 or more; 1, 5, 7 and 8 pass; others
 * fail. 0, GetVersion's failure, or ZRAPI_ERROR_PLUGIN_VERSION. */
OVK_EXPORT nsresult plugin_instance_check_version(int type, struct zrIPlugin* plugin);
/* Releases the instance's typed interface (before its library is unloaded). */
OVK_EXPORT void plugin_instance_free(zrapi_plugin_instance* instance);

OVK_END_C

#endif
