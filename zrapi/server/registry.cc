// The process-wide plug-in registry and its lookups.

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "config.h"
#include "internal/addonhost_internal.h"
#include "zralmanor.h"
#include "zrapi.h"

namespace addonhost {

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

namespace {

// Reader preference (the default): a hold is never kept waiting by a writer that
// only waits, so holds nest and a holder may wait for a thread that takes one.
pthread_rwlock_t g_lifetime = PTHREAD_RWLOCK_INITIALIZER;
std::atomic<uint32_t> g_generation{0};

zrapi_plugin_instance* Find(int type, int index) {
  Registry& r = TheRegistry();
  if (!r.instances || index < 0) return nullptr;
  int seen = 0;
  unsigned n = array_count(r.instances);
  for (unsigned i = 0; i < n; ++i) {
    auto* inst = static_cast<zrapi_plugin_instance*>(array_elementat(r.instances, i));
    if (!inst || inst->functions.type != type) continue;
    if (seen++ == index) return inst;
  }
  return nullptr;
}

}  // namespace

Exclusive::Exclusive() { pthread_rwlock_wrlock(&g_lifetime); }

Exclusive::~Exclusive() {
  g_generation.fetch_add(1, std::memory_order_relaxed);
  pthread_rwlock_unlock(&g_lifetime);
}

}  // namespace addonhost

using addonhost::TheRegistry;

extern "C" nsresult zrapi_set_plugin_directory(const char* directory) {
  auto& r = TheRegistry();
  if (directory && *directory) {
    r.directory = directory;
  } else {
    const char* instancedir = config_get_string(config_getdefaultcache(), "local.instancedir", ".");
    r.directory = std::string(instancedir ? instancedir : ".") + "/plugins";
  }
  r.has_directory = true;
  return NS_OK;
}

extern "C" const char* zrapi_get_plugin_directory(void) {
  auto& r = TheRegistry();
  return r.has_directory ? r.directory.c_str() : nullptr;
}

extern "C" nsresult zrapi_init(const char* directory) {
  auto& r = TheRegistry();
  if (r.initialised) return NS_OK;
  zrapi_set_plugin_directory(directory);
  {
    addonhost::Exclusive lock;
    if (!r.instances) r.instances = array_new();
    if (!r.instances) return NS_ERROR_OUT_OF_MEMORY;
  }
  // Without a server object plug-ins receive NULL in Init; loading goes on.
  (void)zrapi_create_server_interface();
  r.initialised = true;
  return NS_OK;
}

extern "C" nsresult zrapi_unload_plugins(void) {
  auto& r = TheRegistry();
  array_t* list;
  {
    // Once no call is in flight and the list is gone, nobody reaches these plug-ins.
    addonhost::Exclusive lock;
    list = r.instances;
    r.instances = nullptr;
  }
  if (!list) return NS_OK;
  unsigned n = array_count(list);
  for (unsigned i = 0; i < n; ++i) {
    zrapi_free_plugin_instance(static_cast<zrapi_plugin_instance*>(array_elementat(list, i)));
  }
  array_delete(list);
  return NS_OK;
}

extern "C" nsresult zrapi_uninit(void) {
  auto& r = TheRegistry();
  zrapi_destroy_server_interface();
  zrapi_unload_plugins();
  r.initialised = false;
  return NS_OK;
}

extern "C" nsresult zrapi_reload_plugins(void) {
  zrapi_unload_plugins();
  return zrapi_load_plugins(1);
}

extern "C" int zrapi_get_plugin_count(int type) {
  auto& r = TheRegistry();
  if (!r.instances) return 0;
  int count = 0;
  unsigned n = array_count(r.instances);
  for (unsigned i = 0; i < n; ++i) {
    auto* inst = static_cast<zrapi_plugin_instance*>(array_elementat(r.instances, i));
    if (inst && inst->functions.type == type) ++count;
  }
  return count;
}

extern "C" nsresult zrapi_get_plugin_functions(int type, int index,
                                               zrapi_plugin_functions** out) {
  if (!out) return NS_ERROR_NULL_POINTER;
  zrapi_plugin_instance* inst = addonhost::Find(type, index);
  *out = inst ? &inst->functions : nullptr;
  return inst ? NS_OK : NS_ERROR_NO_INTERFACE;
}

extern "C" const char* zrapi_get_plugin_name(int type, int index) {
  zrapi_plugin_instance* inst = addonhost::Find(type, index);
  return inst ? inst->path : nullptr;
}

extern "C" void zrapi_hold_plugins(void) { pthread_rwlock_rdlock(&addonhost::g_lifetime); }

extern "C" void zrapi_release_plugins(void) { pthread_rwlock_unlock(&addonhost::g_lifetime); }

extern "C" uint32_t zrapi_get_plugin_generation(void) {
  return addonhost::g_generation.load(std::memory_order_relaxed);
}
