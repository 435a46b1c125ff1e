/*
 * libquillo: performance counters shared between processes.
 *
 * A registry is a directory (local.instance.counter.path). Each counter object is one
 * mapped file "<object>.cnt" in it, holding the object's counter definitions (at most
 * COUNTER_MAX_COUNTERS names with a type) and a fixed number of instance slots, each
 * with a name and one 64-bit value per counter. Every process that opens the object
 * maps the same file, so values written by a service are seen at once by the
 * statistics tool. A counter is defined the first time it is looked up by name; the
 * optional counter configuration (config/counter.conf, the configuration-file format)
 * gives types: an option "<object>.<counter>" whose value is "time" makes that
 * counter a time (seconds since 1970), "text" a text of at most COUNTER_MAX_TEXT - 1
 * bytes; any other counter is a number. A number or a time takes one of a slot's
 * COUNTER_MAX_COUNTERS 8-byte cells, a text COUNTER_MAX_TEXT / 8 of them.
 *
 * Handles are opaque; an object handle outlives the instance handles opened from it.
 * Value updates are atomic and may come from any thread or process; opening, creating
 * and deleting instances are serialised across processes by a lock on the file.
 * Results: 0 for success, else one of the COUNTER_E codes.
 */
#ifndef QUILLO_PERFCOUNT_H
#define QUILLO_PERFCOUNT_H

#include "config.h"
#include "ovk_api.h"

OVK_BEGIN_C

typedef struct counter_object counter_object;
typedef struct counter_instance counter_instance;
/* A counter of an object, valid with every instance of that object; 0 is none. */
typedef unsigned int counter_handle;

#define COUNTER_MAX_COUNTERS 32
#define COUNTER_MAX_NAME 63 /* object and counter names */
#define COUNTER_MAX_TEXT 128 /* bytes of a text counter, its terminating NUL included */

#define COUNTER_TYPE_INVALID (-1)
#define COUNTER_TYPE_NUMBER 0
#define COUNTER_TYPE_TIME 2
#define COUNTER_TYPE_TEXT 4

#define COUNTER_EARG 1      /* missing or invalid handle, name or counter */
#define COUNTER_EFULL 2     /* no free instance slot or counter definition left */
#define COUNTER_EIO 3       /* the object file could not be opened, sized or mapped */
#define COUNTER_ENOTFOUND 4 /* no instance of that name */

OVK_EXPORT int counterlib_init(void);

/* The absolute path of the registry directory for path (relative paths are taken from
 * the working directory), created with mode 0700 when missing and create is non-zero.
 * NULL when there is none. Caller frees with free(). */
OVK_EXPORT char* countermsg_get_registry(const char* path, int create);

/* The counter configuration at path, or NULL when there is no such file or it does
 * not parse. Caller releases with config_freecache. */
OVK_EXPORT config_cache* countermsg_open_config(const char* path);

/*
 * Opens the counter object of that name in the registry, creating its file when it
 * does not exist, with room for max_instances instances (at least 1) whose names have
 * at most name_size - 1 characters (name_size 16 to 256); an existing object keeps the
 * sizes it was created with. The counters that config (may be NULL) names for the
 * object are defined. When instance_name is given, that instance is opened or created
 * as well and returned through out_instance (NULL there when that fails).
 * Returns the object, or NULL; *out_result (may be NULL) receives the code.
 */
OVK_EXPORT counter_object* countermsg_create_instance(const char* object_name, int max_instances,
                                                      int name_size, const char* instance_name,
                                                      counter_instance** out_instance,
                                                      config_cache* config,
                                                      const char* registry, int* out_result);

/* Opens the named instance of the object, creating it in a free slot when absent.
 * flags: reserved, pass 0. */
OVK_EXPORT int counterinstance_open(counter_object* object, const char* name, int flags,
                                    counter_instance** out_instance);
/* Releases the handle; the instance and its values stay in the object. */
OVK_EXPORT int counterinstance_close(counter_instance* instance);
/* Removes the named instance from the object; its slot and values are cleared. Open
 * handles of it then act on nothing (their updates fail with COUNTER_ENOTFOUND). */
OVK_EXPORT int counterinstance_delete(counter_object* object, const char* name);
/* Unmaps the object and releases the handle; close its instance handles first. */
OVK_EXPORT int counterobject_close(counter_object* object);

/* Looks up (defining it when new) the named counter of an object; handle is an object
 * or an instance of it. out_type and out_size (bytes of the value) may be NULL. */
OVK_EXPORT int counterobject_getcounterinfo(const void* handle, const char* name,
                                            counter_handle* out_handle, int* out_type,
                                            unsigned int* out_size);

OVK_EXPORT int counter_setint(counter_instance* instance, counter_handle counter, long value);
OVK_EXPORT int counter_addint(counter_instance* instance, counter_handle counter, long value);
OVK_EXPORT int counter_getone(counter_instance* instance, counter_handle counter,
                              long* out_value);
/* Stores text in a text counter, cut to its first COUNTER_MAX_TEXT - 1 bytes at the
 * start of a UTF-8 character. The numeric operations refuse a text counter and this one
 * a number (COUNTER_EARG). A reader sees each 8-byte cell whole, not the text as one. */
OVK_EXPORT int counter_setstring(counter_instance* instance, counter_handle counter,
                                 const char* text);

/* ---- Reading a registry (the statistics tool) ------------------------------ */

typedef struct counter_registry counter_registry;

/* What counterreg_getinfo reports of a registry. */
typedef struct counter_registry_info {
  unsigned int numobjects;
  char** objectnames; /* NULL-terminated, directory order; release with counterlib_freemem */
  unsigned int refcount; /* instances in use over all objects */
  long created;          /* earliest creation of an object, seconds since 1970 */
  long modified;         /* latest change of an object */
} counter_registry_info;

/* Called by counter_getinobject for each counter of each instance: the instance
 * name, the caller's argument, the object and counter names, the counter's type and
 * its value (size bytes, valid during the call; a text is NUL-terminated). A non-zero
 * result ends the walk. */
typedef int (*counter_walk_callback)(const char* instance, void* argument, const char* object,
                                     const char* counter, int type, const void* value,
                                     unsigned int size);

/* The default registry of the process (local.instance.counter.path, default
 * "counter", of the default configuration), not created; NULL when there is none.
 * Caller frees with counterlib_freemem. */
OVK_EXPORT char* countermsg_getregistry(void);
/* Opens the registry directory; readonly must be 1. 0 and *out, else a code. */
OVK_EXPORT int counterreg_open(const char* registry, int readonly, counter_registry** out);
OVK_EXPORT int counterreg_getinfo(counter_registry* registry, counter_registry_info* info);
OVK_EXPORT int counterreg_close(counter_registry* registry);
/* Frees what the reading operations handed out: a name list or a registry name. */
OVK_EXPORT void counterlib_freemem(void* memory);
/* Opens an existing object of the registry, read-only when readonly is 1 (never
 * created). 0 and *out, else a code. Release with counterobject_close. */
OVK_EXPORT int counterobject_open(const char* registry, const char* name, int readonly,
                                  counter_object** out);
/* Walks the counters of the object's instances; flags: reserved, pass 0. 0, or the
 * callback's non-zero result. */
OVK_EXPORT int counter_getinobject(counter_object* object, int flags, void* argument,
                                   counter_walk_callback callback);

OVK_END_C

#endif
