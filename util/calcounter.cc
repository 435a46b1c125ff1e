// The counter layer of a service: registry and counter configuration from the
// default configuration cache, and bookkeeping of what was created for the exit.
#include "calcounter.h"

#include <stdint.h>
#include <stdlib.h>
#include <strings.h>

#include <string>

#include "array.h"
#include "config.h"
#include "internal/calhandles.h"
#include "qzlog.h"

namespace {

int g_initialised = 0;
bool g_exit_hook = false;
array_t* g_objects = nullptr;
array_t* g_instances = nullptr;
// The "global" instances that calcounter_createinstance made (a subset of g_instances).
array_t* g_globals = nullptr;

constexpr int kWarning = QZLOG_WARNING | QZLOG_FAC_STATS;
constexpr int kInstanceNameSize = 100;

void Forget(array_t* list, const void* handle) {
  int index = array_locate(list, handle, ovk::toolbox::CompareHandles);
  if (index >= 0) array_removeat(list, static_cast<unsigned int>(index));
}

void Record(array_t* list, void* handle) {
  if (list != nullptr && handle != nullptr) array_append(list, handle);
}

// Creates (or opens) the object, with the named instance when one is asked for.
counter_object* Create(const char* name, int flag, int size, const char* instance_name,
                       counter_instance** instance_out) {
  calcounter_init();
  config_cache* cache = config_getdefaultcache();
  char* registry =
      countermsg_get_registry(config_get_string(cache, "local.instance.counter.path", "counter"), 1);
  if (registry == nullptr) return nullptr;
  std::string conf_path = std::string(config_get_string(cache, "local.instancedir", ".")) + "/" +
                          "config" + "/" + "counter.conf";
  config_cache* conf = countermsg_open_config(conf_path.c_str());
  counter_object* object = countermsg_create_instance(name, flag, size, instance_name,
                                                      instance_out, conf, registry, nullptr);
  config_freecache(conf);
  free(registry);
  return object;
}

}  // namespace

extern "C" {

OVK_EXPORT void calcounter_init(void) {
  if (g_initialised) return;
  g_initialised = 1;
  if (!g_exit_hook) {
    g_exit_hook = true;
    atexit(calcounter_uninit);
  }
  if (counterlib_init() == 0) {
    g_objects = array_new();
    g_instances = array_new();
    g_globals = array_new();
  }
}

OVK_EXPORT void calcounter_uninit(void) {
  if (!g_initialised) return;
  g_initialised = 0;
  for (unsigned int i = 0; i < array_count(g_instances); i++) {
    counterinstance_close(static_cast<counter_instance*>(array_elementat(g_instances, i)));
  }
  for (unsigned int i = 0; i < array_count(g_objects); i++) {
    counterobject_close(static_cast<counter_object*>(array_elementat(g_objects, i)));
  }
  array_delete(g_globals);
  array_delete(g_instances);
  array_delete(g_objects);
  g_globals = g_instances = g_objects = nullptr;
}

OVK_EXPORT counter_instance* calcounter_createinstance(const char* object_name, int flag,
                                                       counter_object** object_out) {
  counter_instance* instance = nullptr;
  counter_object* object = Create(object_name, flag, kInstanceNameSize, "global", &instance);
  if (object != nullptr) {
    Record(g_objects, object);
    Record(g_instances, instance);
    Record(g_globals, instance);
  }
  if (object_out != nullptr) *object_out = object;
  return instance;
}

OVK_EXPORT counter_object* calcounter_createobject(const char* name, int flag, int size) {
  counter_object* object = Create(name, flag, size, nullptr, nullptr);
  Record(g_objects, object);
  return object;
}

OVK_EXPORT counter_instance* calcounter_openinstance(counter_object* object,
                                                     const char* instance_name) {
  if (object == nullptr || instance_name == nullptr ||
      strncasecmp(instance_name, "global", 6) == 0) {
    return nullptr;
  }
  counter_instance* instance = nullptr;
  int result = counterinstance_open(object, instance_name, 0, &instance);
  if (result != 0 || instance == nullptr) {
    qzlog(nullptr, kWarning, "Unable to create counter instance (%s): %d", instance_name, result);
    return nullptr;
  }
  Record(g_instances, instance);
  return instance;
}

OVK_EXPORT counter_handle calcounter_getcounter(const void* handle, const char* counter_name) {
  counter_handle counter = 0;
  int result = 1;
  if (handle != nullptr) {
    result = counterobject_getcounterinfo(handle, counter_name, &counter, nullptr, nullptr);
  }
  if (result != 0) {
    qzlog(nullptr, kWarning, "Unable to get counter handle (%s): %d",
          counter_name != nullptr ? counter_name : "", result);
    return 0;
  }
  return counter;
}

OVK_EXPORT int calcounter_deleteobject(counter_object* object) {
  Forget(g_objects, object);
  int result = counterinstance_delete(object, "global");
  if (result != 0) {
    qzlog(nullptr, kWarning, "Unable to delete counter object (o_handle=0x%x): %d",
          static_cast<unsigned int>(reinterpret_cast<uintptr_t>(object)), result);
  }
  // Forgotten here, so the exit would not close it either.
  if (object != nullptr) counterobject_close(object);
  return result;
}

OVK_EXPORT int calcounter_deleteinstance(counter_object* object, counter_instance* instance,
                                         const char* instance_name) {
  // A "global" instance is deleted by that name whatever name the caller gives (callers
  // pass the object's name for it).
  bool global =
      instance != nullptr && array_locate(g_globals, instance, ovk::toolbox::CompareHandles) >= 0;
  const char* name = global ? "global" : instance_name;
  Forget(g_globals, instance);
  Forget(g_instances, instance);
  int result = counterinstance_delete(object, name);
  if (result != 0) {
    qzlog(nullptr, kWarning, "Unable to delete counter instance (%s): %d",
          name != nullptr ? name : "", result);
  }
  return result;
}

}  // extern "C"
