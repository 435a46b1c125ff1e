/*
 * libtoolbox: the performance counters of a service. Initialises the counter library
 * once per process, creates or opens counter objects and instances in the instance's
 * counter registry (local.instance.counter.path, default "counter"; counter
 * configuration "<local.instancedir>/config/counter.conf"), and closes everything it
 * created at process exit. Failures are logged at Warning (facility Stats) and give
 * 0 / NULL. The lists are not locked: create counters during start-up.
 */
#ifndef TOOLBOX_CALCOUNTER_H
#define TOOLBOX_CALCOUNTER_H

#include "ovk_api.h"
#include "perfcount.h"

OVK_BEGIN_C

OVK_EXPORT void calcounter_init(void);
OVK_EXPORT void calcounter_uninit(void);
/* Creates (or opens) the object and its instance "global" with room for flag
 * instances (callers pass 1); *object_out (may be NULL) receives the object. The
 * instance, or NULL. Both are closed at exit. */
OVK_EXPORT counter_instance* calcounter_createinstance(const char* object_name, int flag,
                                                       counter_object** object_out);
/* Creates (or opens) an object with room for flag instances whose names have at most
 * size - 1 characters; no instance. NULL on failure. */
OVK_EXPORT counter_object* calcounter_createobject(const char* name, int flag, int size);
/* Opens or creates the named instance; NULL for NULL arguments, for names beginning
 * "global" in any case, and on failure. */
OVK_EXPORT counter_instance* calcounter_openinstance(counter_object* object,
                                                     const char* instance_name);
/* The counter of that name; handle is an instance or an object. 0 on failure. */
OVK_EXPORT counter_handle calcounter_getcounter(const void* handle, const char* counter_name);
/* Forgets the object and deletes its "global" instance; the library's result. */
OVK_EXPORT int calcounter_deleteobject(counter_object* object);
/* Forgets the instance and deletes the named instance (the "global" one when the
 * layer held exactly one instance); the library's result. The handle stays open. */
OVK_EXPORT int calcounter_deleteinstance(counter_object* object, counter_instance* instance,
                                         const char* instance_name);

OVK_END_C

#endif
