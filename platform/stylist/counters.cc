// Counting hooks of nodes and strings.
#include <atomic>

#include <prlock.h>

#include "internal/counters.h"
#include "stylist_c.h"

namespace stylist::internal {
namespace {

// Counts node and string events into integers that the caller supplies through the C functions at
// the end. Each event has its own hook, a pair of lock and counter pointers, which Set fills and
// Add reads. Only pointers are kept, so a counter and its lock must stay valid while they are set
// here.
struct Hook {
  std::atomic<PRLock*> lock{nullptr};
  std::atomic<int*> counter{nullptr};
};

Hook g_node_created, g_node_destroyed;
Hook g_string_created, g_string_destroyed, g_string_allocated;

void Add(Hook& hook) {
  // The counter is read before the lock, the reverse of the order in Set, so a thread that sees a
  // new counter also sees the lock stored ahead of it. A null counter switches the hook off.
  int* counter = hook.counter.load(std::memory_order_acquire);
  if (counter == nullptr) return;
  PRLock* lock = hook.lock.load(std::memory_order_acquire);
  if (lock != nullptr) PR_Lock(lock);
  ++*counter;
  if (lock != nullptr) PR_Unlock(lock);
}

void Set(Hook& hook, PRLock* lock, int* counter) {
  hook.lock.store(lock, std::memory_order_release);
  hook.counter.store(counter, std::memory_order_release);
}

}  // namespace

void CountNodeCreated() { Add(g_node_created); }
void CountNodeDestroyed() { Add(g_node_destroyed); }
void CountStringCreated() { Add(g_string_created); }
void CountStringDestroyed() { Add(g_string_destroyed); }
void CountStringAllocated() { Add(g_string_allocated); }

}  // namespace stylist::internal

using namespace stylist::internal;

extern "C" {

void domSetNodeDefinitionDebugMode(PRLock* on_create, PRLock* on_destroy, int* created,
                                   int* destroyed) {
  Set(g_node_created, on_create, created);
  Set(g_node_destroyed, on_destroy, destroyed);
}

void stringSetDebugMode(PRLock* on_create, PRLock* on_destroy, int* created, int* destroyed,
                        int* allocated) {
  Set(g_string_created, on_create, created);
  Set(g_string_destroyed, on_destroy, destroyed);
  // Allocations have no lock of their own and share the one for creations.
  Set(g_string_allocated, on_create, allocated);
}

// The library keeps no debug output or timings of its own; callers time around it.
void domSetDebugOn(int) {}
void domSetTimingMode(int) {}
void stringSetTimingMode(int) {}

}  // extern "C"
