// The configuration cache: a sorted option table filled by drivers, read under a
// reader-writer lock, refreshed in place.
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "config.h"
#include "internal/log_defer.h"
#include "internal/retry_alloc.h"
#include "qzlog.h"
#include "torvo.h"
#include "wildmat.h"

namespace {

using quillo::Vec;

constexpr size_t kOptionStep = 100;
constexpr size_t kDriverStep = 5;

struct ArrayFree {
  void operator()(char** a) const { config_freearray(a); }
};
using ValueArray = std::unique_ptr<char*, ArrayFree>;

struct CharFree {
  void operator()(char* s) const { std::free(s); }
};
using CString = std::unique_ptr<char, CharFree>;

// Copy of a NULL-terminated array; NULL for no values (absent or first element NULL).
char** CopyValues(char* const* values) {
  if (values == nullptr || values[0] == nullptr) return nullptr;
  size_t n = 0;
  while (values[n] != nullptr) ++n;
  char** copy = static_cast<char**>(xmalloc((n + 1) * sizeof(char*)));
  for (size_t i = 0; i < n; ++i) copy[i] = xstrdup(values[i]);
  copy[n] = nullptr;
  return copy;
}

struct Option {
  CString name;
  ValueArray values;
  uint32_t flags = 0;
  int source = -1;
};

class OptionTable {
 public:
  OptionTable() { options_.reserve(kOptionStep); }

  // Index of name, or of the position where it would be inserted; *found tells which.
  size_t Search(const char* name, bool* found) const {
    size_t lo = 0, hi = options_.size();
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      int c = std::strcmp(options_[mid].name.get(), name);
      if (c == 0) {
        *found = true;
        return mid;
      }
      if (c < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    *found = false;
    return lo;
  }

  const Option* Find(const char* name) const {
    bool found = false;
    size_t i = Search(name, &found);
    return found ? &options_[i] : nullptr;
  }

  Option& FindOrInsert(const char* name) {
    bool found = false;
    size_t i = Search(name, &found);
    if (found) return options_[i];
    if (options_.size() == options_.capacity()) options_.reserve(options_.size() + kOptionStep);
    Option o;
    o.name.reset(xstrdup(name));
    return *options_.insert(options_.begin() + static_cast<std::ptrdiff_t>(i), std::move(o));
  }

  Vec<Option>& options() { return options_; }
  const Vec<Option>& options() const { return options_; }

 private:
  Vec<Option> options_;
};

// The option table lives in retrying memory like everything else of the cache.
OptionTable* NewTable() { return new (xmalloc(sizeof(OptionTable))) OptionTable(); }
struct TableFree {
  void operator()(OptionTable* t) const {
    t->~OptionTable();
    std::free(t);
  }
};
using TablePtr = std::unique_ptr<OptionTable, TableFree>;

// The set operation shared by driver fetches and config_set_values.
int SetOption(OptionTable& table, const char* name, char** values, uint32_t clear, uint32_t set,
              int source) {
  Option& o = table.FindOrInsert(name);
  o.flags &= ~clear;
  if (values != CONFIG_VALUES_UNCHANGED) {
    if (o.flags & CONFIG_FLAG_NOTREFRESHABLE) {
      qzlog(nullptr, QZLOG_ERR,
            "func=_config_set; error=not permitted to modify nonrefreshable configuration "
            "option");
      return 1;
    }
    if (char** copy = CopyValues(values)) o.values.reset(copy);
    o.source = source;
  }
  o.flags |= set;
  return 0;
}

struct DriverEntry {
  config_driver* driver = nullptr;
  CString pattern;
  bool fetched = false;
};

struct FetchContext {
  OptionTable* table;
  const DriverEntry* entry;
  int index;
};

int SetFromDriver(void* context, const char* name, char** values) {
  auto* ctx = static_cast<FetchContext*>(context);
  if (name == nullptr) return 1;
  if (ctx->entry->pattern && wildmat(name, ctx->entry->pattern.get()) == 0) return 0;
  return SetOption(*ctx->table, name, values, 0, 0, ctx->index);
}

// Fetches every driver not yet fetched into table; stops at the first failure.
int FetchDrivers(Vec<DriverEntry>& drivers, OptionTable& table) {
  for (size_t i = 0; i < drivers.size(); ++i) {
    DriverEntry& d = drivers[i];
    if (d.fetched) continue;
    d.fetched = true;
    FetchContext ctx{&table, &d, static_cast<int>(i)};
    int r = d.driver->fetch(d.driver, SetFromDriver, &ctx);
    if (r != 0) return r;
  }
  return 0;
}

// Holds a lock for a scope.
template <class Lock, auto Acquire, auto Release>
class Guard {
 public:
  explicit Guard(Lock* l) : l_(l) { Acquire(l_); }
  ~Guard() { Release(l_); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  Lock* l_;
};
using ReadGuard = Guard<TORVO_RWLOCK, readerlock_read, readerlock_readrelease>;

// The write lock. What the thread logs meanwhile is written after the lock is released:
// writing a message may read this cache.
class WriteGuard {
 public:
  explicit WriteGuard(TORVO_RWLOCK* l) : l_(l) { readerlock_write(l_); }
  ~WriteGuard() { readerlock_writerelease(l_); }
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;

 private:
  quillo::DeferredLogs held_;  // made before the lock is taken, ends after its release
  TORVO_RWLOCK* l_;
};
using MutexGuard = Guard<TORVO_MUTEX, mutex_hold, mutex_release>;

std::atomic<config_cache*> g_default_cache{nullptr};

// Option names matched as config_get_keys and config_scanpartition need them: the
// pattern against the name, or the name (holding wildcards) against the pattern text.
bool MatchesEitherWay(const char* name, const char* pattern) {
  return pattern == nullptr || wildmat(name, pattern) > 0 || wildmat(pattern, name) > 0;
}

// Hands the collected copies to the caller as a NULL-terminated array (NULL when there
// are none) with their count; either out-parameter may be NULL.
int HandOut(const Vec<char*>& items, int* out_count, char*** out_names) {
  char** array = nullptr;
  if (!items.empty()) {
    array = static_cast<char**>(xmalloc((items.size() + 1) * sizeof(char*)));
    for (size_t i = 0; i < items.size(); ++i) array[i] = items[i];
    array[items.size()] = nullptr;
  }
  if (out_count != nullptr) *out_count = static_cast<int>(items.size());
  if (out_names != nullptr)
    *out_names = array;
  else
    config_freearray(array);
  return 0;
}

[[noreturn]] void FailUnsafeAccess(const char* name) {
  qzlog(nullptr, QZLOG_CRIT,
        "func=config_get_string; error=unsafe access of configuration option; option=%s", name);
  // The check is a debugging aid: stop here even in builds without assertions.
  std::fprintf(stderr, "%s:%d: config_get_string: Assertion `option is not refreshable' failed.\n",
               __FILE__, __LINE__);
  std::abort();
}

}  // namespace

struct config_refresh_record {
  config_refresh_fn callback;
  void* user;
  config_cache* cache;
  config_refresh_record* prev;
  config_refresh_record* next;
};

struct config_cache {
  TablePtr table;
  Vec<DriverEntry> drivers;
  TORVO_RWLOCK* lock = nullptr;
  TORVO_MUTEX* callback_mutex = nullptr;
  config_refresh_record* callbacks_head = nullptr;
  config_refresh_record* callbacks_tail = nullptr;
  uint32_t cache_options = 0;
};

namespace {

const Option* FindLocked(const config_cache* cache, const char* name) {
  return name != nullptr ? cache->table->Find(name) : nullptr;
}

}  // namespace

extern "C" config_cache* config_newcache(void) {
  TORVO_RWLOCK* lock = readerlock_open();
  TORVO_MUTEX* mutex = lock != nullptr ? mutex_open() : nullptr;
  if (lock == nullptr || mutex == nullptr) {
    if (lock != nullptr) readerlock_close(lock);
    qzlog(nullptr, QZLOG_ERR, "func=config_newcache; error=cannot create lock");
    return nullptr;
  }
  auto* cache = new (xmalloc(sizeof(config_cache))) config_cache();
  cache->table.reset(NewTable());
  cache->drivers.reserve(kDriverStep);
  cache->lock = lock;
  cache->callback_mutex = mutex;
  return cache;
}

extern "C" config_cache* config_setoption(config_cache* cache, uint32_t clear, uint32_t set) {
  if (cache == nullptr) return nullptr;
  WriteGuard g(cache->lock);
  cache->cache_options = (cache->cache_options & ~clear) | set;
  return cache;
}

extern "C" config_cache* config_adddriver(config_cache* cache, const char* pattern,
                                          config_driver* driver) {
  if (cache == nullptr || driver == nullptr) return cache;
  WriteGuard g(cache->lock);
  if (cache->drivers.size() == cache->drivers.capacity())
    cache->drivers.reserve(cache->drivers.size() + kDriverStep);
  DriverEntry d;
  d.driver = driver;
  if (pattern != nullptr && *pattern != '\0') d.pattern.reset(xstrdup(pattern));
  cache->drivers.push_back(std::move(d));
  return cache;
}

extern "C" config_cache* config_newcache_fromfile(const char* path, const char* pattern) {
  config_cache* cache = config_newcache();
  if (cache == nullptr) return nullptr;
  config_driver* driver = config_readdriver_fileinit(path);
  if (driver == nullptr) {
    config_freecache(cache);
    return nullptr;
  }
  config_adddriver(cache, pattern, driver);
  if (config_fetch(cache) != 0) {
    config_freecache(cache);
    return nullptr;
  }
  return cache;
}

extern "C" int config_fetch(config_cache* cache) {
  if (cache == nullptr) return 1;
  WriteGuard g(cache->lock);
  return FetchDrivers(cache->drivers, *cache->table);
}

extern "C" int config_refresh(config_cache* cache) {
  if (cache == nullptr) return 1;
  config_cache* fresh = config_newcache();
  if (fresh == nullptr) {
    qzlog(nullptr, QZLOG_ERR, "func=config_refresh; error=cannot get new cache");
    return 1;
  }
  {
    WriteGuard g(cache->lock);
    // The drivers stay the old cache's; only their fetched flags take part.
    Vec<bool> was_fetched;
    for (DriverEntry& d : cache->drivers) {
      was_fetched.push_back(d.fetched);
      d.fetched = false;
    }
    OptionTable& next = *fresh->table;
    int r;
    {
      WriteGuard fg(fresh->lock);
      r = FetchDrivers(cache->drivers, next);
    }
    if (r != 0) {
      // Leave the cache exactly as it was, fetched flags included.
      for (size_t i = 0; i < cache->drivers.size(); ++i) cache->drivers[i].fetched = was_fetched[i];
      config_freecache(fresh);
      return 1;
    }
    for (Option& old : cache->table->options()) {
      bool defined = next.Find(old.name.get()) != nullptr;
      Option& o = next.FindOrInsert(old.name.get());
      o.flags = old.flags;
      if (!(old.flags & CONFIG_FLAG_NOTREFRESHABLE) && old.source != -1) {
        // A name the sources dropped stays listed without values, still as theirs, so
        // that it takes values again once the sources define it again.
        if (!defined) o.source = old.source;
        continue;
      }
      o.values = std::move(old.values);
      o.source = old.source;
    }
    std::swap(cache->table, fresh->table);
  }
  config_freecache(fresh);
  MutexGuard m(cache->callback_mutex);
  for (config_refresh_record* r = cache->callbacks_head; r != nullptr; r = r->next)
    r->callback(r->user, cache);
  return 0;
}

extern "C" int config_set_values(config_cache* cache, const char* name, char** values,
                                 uint32_t clear, uint32_t set) {
  if (cache == nullptr || name == nullptr) return 1;
  WriteGuard g(cache->lock);
  return SetOption(*cache->table, name, values, clear, set, -1);
}

extern "C" int config_get_flags(config_cache* cache, const char* name, uint32_t* out_flags) {
  if (out_flags != nullptr) *out_flags = 0;
  if (cache == nullptr) return 1;
  ReadGuard g(cache->lock);
  const Option* o = FindLocked(cache, name);
  if (o == nullptr) return 2;
  if (out_flags != nullptr) *out_flags = o->flags;
  return 0;
}

extern "C" const char* config_get_string(config_cache* cache, const char* name, const char* def) {
  if (cache == nullptr) return def;
  const char* result = def;
  bool unsafe = false;
  {
    ReadGuard g(cache->lock);
    const Option* o = FindLocked(cache, name);
    if (o != nullptr) {
      if (o->values) result = o->values.get()[0];
      unsafe = (cache->cache_options & CONFIG_CACHE_CHECK) &&
               !(o->flags & CONFIG_FLAG_NOTREFRESHABLE);
    }
  }
  if (unsafe) FailUnsafeAccess(name);
  return result;
}

extern "C" char* config_get_stringcopy(config_cache* cache, const char* name, const char* def) {
  if (cache != nullptr) {
    ReadGuard g(cache->lock);
    const Option* o = FindLocked(cache, name);
    if (o != nullptr && o->values) return xstrdup(o->values.get()[0]);
  }
  return def != nullptr ? xstrdup(def) : nullptr;
}

extern "C" char** config_get_multistringcopy(config_cache* cache, const char* name) {
  if (cache == nullptr) return nullptr;
  ReadGuard g(cache->lock);
  const Option* o = FindLocked(cache, name);
  return (o != nullptr && o->values) ? CopyValues(o->values.get()) : nullptr;
}

extern "C" int config_get_int(config_cache* cache, const char* name, int def) {
  if (cache == nullptr) return def;
  ReadGuard g(cache->lock);
  const Option* o = FindLocked(cache, name);
  if (o == nullptr || !o->values) return def;
  const char* v = o->values.get()[0];
  bool digit = v[0] >= '0' && v[0] <= '9';
  bool negative = v[0] == '-' && v[1] >= '0' && v[1] <= '9';
  if (!digit && !negative) return def;
  long n = std::strtol(v, nullptr, 10);
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

extern "C" int config_get_switch(config_cache* cache, const char* name, int def) {
  if (cache == nullptr) return def;
  ReadGuard g(cache->lock);
  const Option* o = FindLocked(cache, name);
  if (o == nullptr || !o->values) return def;
  const char* v = o->values.get()[0];
  switch (v[0]) {
    case '0': case 'F': case 'f': case 'N': case 'n':
      return 0;
    case '1': case 'T': case 't': case 'Y': case 'y':
      return 1;
    default:
      break;
  }
  if (std::strncmp(v, "OF", 2) == 0 || std::strncmp(v, "of", 2) == 0) return 0;
  if (std::strncmp(v, "ON", 2) == 0 || std::strncmp(v, "on", 2) == 0) return 1;
  return def;
}

extern "C" int config_scan_config(config_cache* cache, config_scan_fn callback,
                                  const char* pattern, void* user) {
  if (cache == nullptr || callback == nullptr) return 1;
  ReadGuard g(cache->lock);
  for (const Option& o : cache->table->options()) {
    if (pattern != nullptr && wildmat(o.name.get(), pattern) == 0) continue;
    int r = callback(cache, o.name.get(), o.values.get(), o.flags, user);
    if (r != 0) return r;
  }
  return 0;
}

extern "C" int config_get_keys(config_cache* cache, const char* pattern, int* out_count,
                               char*** out_names) {
  Vec<char*> names;
  if (cache != nullptr) {
    ReadGuard g(cache->lock);
    for (const Option& o : cache->table->options())
      if (MatchesEitherWay(o.name.get(), pattern)) names.push_back(xstrdup(o.name.get()));
  }
  return HandOut(names, out_count, out_names);
}

extern "C" int config_get_child(config_cache* cache, const char* prefix, int branches,
                                int* out_count, char*** out_names) {
  if (prefix == nullptr) prefix = "";
  const size_t plen = std::strlen(prefix);
  const bool need_dot = plen > 0 && prefix[plen - 1] != '.';
  Vec<char*> found;
  if (cache != nullptr) {
    ReadGuard g(cache->lock);
    for (const Option& o : cache->table->options()) {
      const char* name = o.name.get();
      if (std::strncmp(name, prefix, plen) != 0 || name[plen] == '\0') continue;
      const char* rest = name + plen;
      if (need_dot) {
        if (*rest != '.') continue;
        ++rest;
      }
      const char* dot = std::strchr(rest, '.');
      if (branches ? dot == nullptr : dot != nullptr) continue;
      size_t len = branches ? static_cast<size_t>(dot - rest) : std::strlen(rest);
      bool dup = false;
      for (const char* f : found)
        if (std::strlen(f) == len && std::strncmp(f, rest, len) == 0) {
          dup = true;
          break;
        }
      if (!dup) found.push_back(xstrndup(rest, len));
    }
  }
  return HandOut(found, out_count, out_names);
}

extern "C" void config_freearray(char** array) {
  if (array == nullptr) return;
  for (char** p = array; *p != nullptr; ++p) std::free(*p);
  std::free(array);
}

extern "C" config_cache* config_refresh_notify(config_cache* cache, config_refresh_fn callback,
                                               void* user, config_refresh_record** out_handle) {
  if (out_handle != nullptr) *out_handle = nullptr;
  if (cache == nullptr || callback == nullptr) return cache;
  auto* r = static_cast<config_refresh_record*>(xmalloc(sizeof(config_refresh_record)));
  r->callback = callback;
  r->user = user;
  r->cache = cache;
  r->next = nullptr;
  {
    MutexGuard m(cache->callback_mutex);
    r->prev = cache->callbacks_tail;
    if (cache->callbacks_tail != nullptr)
      cache->callbacks_tail->next = r;
    else
      cache->callbacks_head = r;
    cache->callbacks_tail = r;
  }
  if (out_handle != nullptr) *out_handle = r;
  return cache;
}

extern "C" void config_refresh_notify_cancel(config_refresh_record* handle) {
  if (handle == nullptr) return;
  config_cache* cache = handle->cache;
  {
    MutexGuard m(cache->callback_mutex);
    if (handle->prev != nullptr)
      handle->prev->next = handle->next;
    else
      cache->callbacks_head = handle->next;
    if (handle->next != nullptr)
      handle->next->prev = handle->prev;
    else
      cache->callbacks_tail = handle->prev;
  }
  std::free(handle);
}

extern "C" config_cache* config_setdefaultcache(config_cache* cache) {
  g_default_cache.store(cache, std::memory_order_release);
  return cache;
}

extern "C" config_cache* config_getdefaultcache(void) {
  return g_default_cache.load(std::memory_order_acquire);
}

extern "C" void config_freecache(config_cache* cache) {
  if (cache == nullptr) return;
  // A freed default cache must not be reachable through config_getdefaultcache.
  config_cache* expected = cache;
  g_default_cache.compare_exchange_strong(expected, nullptr);
  for (DriverEntry& d : cache->drivers)
    if (d.driver->free != nullptr) d.driver->free(d.driver);
  for (config_refresh_record* r = cache->callbacks_head; r != nullptr;) {
    config_refresh_record* next = r->next;
    std::free(r);
    r = next;
  }
  readerlock_close(cache->lock);
  mutex_close(cache->callback_mutex);
  cache->~config_cache();
  std::free(cache);
}
