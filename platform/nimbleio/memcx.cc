// Memory contexts (allocations released together, children with their parent) and
// plain mutexes.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "nimbleio.h"

// The mutex guards the two lists; parent is set once, before MemCx_New hands the context out.
struct MemCx {
  std::mutex mu;
  MemCx* parent = nullptr;
  std::vector<void*> blocks;
  std::vector<MemCx*> children;
};

struct GMutex {
  std::mutex mu;
};

namespace {

// Frees children before their parent and takes no locks, so no other thread may still be using any
// context in the tree.
void FreeTree(MemCx* mcx) {
  for (MemCx* c : mcx->children) FreeTree(c);
  for (void* b : mcx->blocks) free(b);
  delete mcx;
}

}  // namespace

extern "C" {

MemCx* MemCx_New(MemCx* parent) {
  auto* mcx = new (std::nothrow) MemCx;
  // Covers both a failed allocation, which returns null, and a root context, which needs no
  // linking.
  if (!mcx || !parent) return mcx;
  std::lock_guard<std::mutex> lk(parent->mu);
  try {
    parent->children.push_back(mcx);
  } catch (...) {
    delete mcx;
    return nullptr;
  }
  mcx->parent = parent;
  return mcx;
}

void MemCx_Delete(MemCx* mcx) {
  if (!mcx) return;
  if (MemCx* parent = mcx->parent) {
    // Unlinked first, or the parent would later free this context a second time.
    std::lock_guard<std::mutex> lk(parent->mu);
    auto& v = parent->children;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (*it == mcx) {
        v.erase(it);
        break;
      }
    }
  }
  FreeTree(mcx);
}

void* MemCx_Alloc(MemCx* mcx, size_t size) {
  if (!mcx) return nullptr;
  // A size of 0 still allocates one byte, so null always means failure.
  void* p = calloc(1, size ? size : 1);
  if (!p) return nullptr;
  std::lock_guard<std::mutex> lk(mcx->mu);
  // Growing the list can throw, and an exception must not leave a C function.
  try {
    mcx->blocks.push_back(p);
  } catch (...) {
    free(p);
    return nullptr;
  }
  return p;
}

char* MemCx_Strdup(MemCx* mcx, const char* s) {
  if (!s) return nullptr;
  size_t n = strlen(s) + 1;
  auto* p = static_cast<char*>(MemCx_Alloc(mcx, n));
  if (p) memcpy(p, s, n);
  return p;
}

GMutex* GMutex_New(void) { return new (std::nothrow) GMutex; }

void GMutex_Delete(GMutex* m) { delete m; }

void GMutex_Lock(GMutex* m) {
  if (m) m->mu.lock();
}

void GMutex_Unlock(GMutex* m) {
  if (m) m->mu.unlock();
}

}  // extern "C"
