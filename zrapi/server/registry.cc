// The process-wide plug-in registry and its lookups.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// The plug-in lifetime lock. Holds are taken on every calendar-database call and
// record release, from every request thread, so a hold touches only its own
// thread's slot. A hold is never kept waiting long by a writer that only waits (holds
// nest, and a holder may wait for a thread that takes one): the writer keeps a claim
// that finds holds for a short window only, in which new holds wait and those taken
// end, then steps back and tries again. Without the window a writer would need a
// moment with no hold at all, which a thread taking holds back to back may never give.
struct alignas(64) HoldSlot {
  std::atomic<int> held{0};
};

constexpr int kFree = 0, kClaimed = 1;

// Never destroyed: threads still running at exit may take holds.
struct LifetimeState {
  std::atomic<int> writer{kFree};
  std::mutex writers;  // one writer at a time
  std::mutex slots_mu;
  std::condition_variable writer_done;
  std::vector<HoldSlot*> slots;
};

LifetimeState& L() {
  static LifetimeState* state = new LifetimeState;
  return *state;
}

// This thread's slot and how deep its holds nest.
struct ThreadHold {
  HoldSlot* slot = nullptr;
  int depth = 0;
  ThreadHold() {
    slot = new HoldSlot;
    std::lock_guard<std::mutex> lk(L().slots_mu);
    L().slots.push_back(slot);
  }
  ~ThreadHold() {
    std::lock_guard<std::mutex> lk(L().slots_mu);
    L().slots.erase(std::find(L().slots.begin(), L().slots.end(), slot));
    delete slot;
  }
};

ThreadHold& Mine() {
  thread_local ThreadHold hold;
  return hold;
}

void Hold() {
  ThreadHold& me = Mine();
  if (me.depth++ > 0) return;
  for (;;) {
    me.slot->held.store(1, std::memory_order_seq_cst);
    if (L().writer.load(std::memory_order_seq_cst) == kFree) return;
    // A writer has the lock: step back until it is done.
    me.slot->held.store(0, std::memory_order_seq_cst);
    std::unique_lock<std::mutex> lk(L().slots_mu);
    L().writer_done.wait(lk, [] { return L().writer.load() == kFree; });
  }
}

void Release() {
  ThreadHold& me = Mine();
  if (--me.depth == 0) me.slot->held.store(0, std::memory_order_release);
}

constexpr auto kClaimWindow = std::chrono::milliseconds(5);

bool AnyHeld(LifetimeState& l) {
  for (HoldSlot* slot : l.slots)
    if (slot->held.load(std::memory_order_seq_cst) != 0) return true;
  return false;
}

// Claims the lock once no thread holds it, waiting out the holds taken before the
// claim for the window; false (claim undone) when some are still there then.
bool TryClaim() {
  LifetimeState& l = L();
  std::unique_lock<std::mutex> lk(l.slots_mu);
  l.writer.store(kClaimed, std::memory_order_seq_cst);
  auto until = std::chrono::steady_clock::now() + kClaimWindow;
  while (AnyHeld(l)) {
    if (std::chrono::steady_clock::now() >= until) {
      l.writer.store(kFree, std::memory_order_seq_cst);
      l.writer_done.notify_all();
      return false;
    }
    // Threads that come and go register and unregister their slots meanwhile.
    lk.unlock();
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    lk.lock();
  }
  return true;
}

void Unclaim() {
  {
    std::lock_guard<std::mutex> lk(L().slots_mu);
    L().writer.store(kFree, std::memory_order_seq_cst);
  }
  L().writer_done.notify_all();
}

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

Exclusive::Exclusive() {
  L().writers.lock();
  while (!TryClaim()) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

Exclusive::~Exclusive() {
  g_generation.fetch_add(1, std::memory_order_relaxed);
  Unclaim();
  L().writers.unlock();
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

extern "C" void zrapi_hold_plugins(void) { addonhost::Hold(); }

extern "C" void zrapi_release_plugins(void) { addonhost::Release(); }

extern "C" uint32_t zrapi_get_plugin_generation(void) {
  return addonhost::g_generation.load(std::memory_order_relaxed);
}
