// The session table: this process's contexts over the shared records.
#include <stdlib.h>
#include <sys/random.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "config.h"
#include "internal/store.h"
#include "qzlog.h"
#include "webengine.h"

// Keeps one process's contexts in a map and a recency list, while the session records sit in a
// Store opened from the instance directory. A lookup reads the record first, then finds or builds
// the context under g_mu and marks it in use; a release gives the mark back. Removal unlinks a
// context from both containers at once, but it is freed only when no mark is left, through a
// Doomed list that Finish works off outside the lock. A dispatcher callback drops idle contexts,
// expires records and sets its own timer again. Calls that pass a null table need an earlier
// session_init.
struct session_table {
  std::string process;
  std::string service;
  bool master = false;
  session_data_fn release = nullptr;
  std::string instancedir;
  counter_instance* counters = nullptr;
  counter_handle current = 0;
  counter_handle maximum = 0;
  int timeout = 1800;  // seconds
  int max = 5000;
  visitstate::Store store;
  struct KeyHash {
    // std::hash takes 64 bits here, so the two halves are xored first. Keys that collide are still
    // told apart by the map's own comparison.
    size_t operator()(session_key k) const {
      return std::hash<uint64_t>()(static_cast<uint64_t>(k) ^ static_cast<uint64_t>(k >> 64));
    }
  };
  std::unordered_map<session_key, session_context*, KeyHash> local;  // g_mu
  std::list<session_context*> recent;                                // g_mu, newest first
  GDisp* sweep = nullptr;
};

namespace visitstate {
namespace {

// Not recursive: code that holds it must not call the public functions that lock it, nor the
// release callback, which may do so.
std::mutex g_mu;  // contexts, in-use counts, tables
session_table* g_default = nullptr;
std::set<session_table*> g_tables;

// Marks taken on this thread and not yet given back.
thread_local std::vector<session_context*> t_held;

using Doomed = std::vector<std::pair<session_table*, session_context*>>;

// The default is itself null until a session_init succeeds, so callers test the result again.
session_table* TableOf(session_table* t) { return t ? t : g_default; }

// For service "http" and name "idletimeout" this gives "service.http.idletimeout".
std::string Key(const session_table* t, const char* name) {
  return "service." + t->service + "." + name;
}

// Zero and negative settings fall back to the defaults, so later code can rely on both values
// being at least 1. The counter fields must be set before the first call, because the maximum is
// published from here.
void ReadSettings(session_table* t) {
  config_cache* cfg = config_getdefaultcache();
  int timeout = config_get_int(cfg, Key(t, "idletimeout").c_str(), 1800);
  int max = config_get_int(cfg, Key(t, "maxsessions").c_str(), 5000);
  t->timeout = timeout > 0 ? timeout : 1800;
  t->max = max > 0 ? max : 5000;
  if (t->counters && t->maximum) counter_setint(t->counters, t->maximum, t->max);
}

// A negative count stands for a failed store call and leaves the counter as it was.
void CountNow(session_table* t, int count) {
  if (count >= 0 && t->counters && t->current) counter_setint(t->counters, t->current, count);
}

// The sweep period and the refresh interval follow the idle time-out.
long SweepMillis(const session_table* t) {
  // A time-out of 1800 s gives 450000 ms, cut to 60000; a time-out of 1 s gives 250 ms, raised to
  // 500.
  long ms = t->timeout * 1000L / 4;
  return std::clamp(ms, 500L, 60000L);
}

session_key NewKey() {
  for (;;) {
    unsigned char b[16];
    size_t got = 0;
    // getrandom may return fewer bytes than asked for, so the loop goes on until all 16 are
    // filled.
    while (got < sizeof b) {
      ssize_t n = getrandom(b + got, sizeof b - got, 0);
      if (n > 0) got += n;
    }
    session_key k = 0;
    for (unsigned char c : b) k = (k << 8) | c;
    // Zero means "no session" to session_unhide and the lookups, so it is drawn again.
    if (k != 0) return k;
  }
}

// With g_mu held. Only marks on contexts in the table are noted for the end of the request; a
// context marked twice is listed twice.
void Acquire(session_context* c) {
  c->inuse++;
  if (c->intable) t_held.push_back(c);
}

// With g_mu held. Gives one mark back; a deleted context without marks is doomed.
void Release(session_context* c, Doomed* doomed) {
  // A release without a matching mark leaves the count at zero instead of making it negative.
  if (c->inuse > 0) c->inuse--;
  auto it = std::find(t_held.begin(), t_held.end(), c);
  // Takes out one entry, not all equal ones, so the thread's other marks on the same context stay
  // listed.
  if (it != t_held.end()) t_held.erase(it);
  if (c->inuse == 0 && c->deleted) doomed->emplace_back(c->table, c);
}

// With g_mu held: the context leaves this process's table.
void DropLocal(session_table* t, session_context* c, Doomed* doomed) {
  // Without this check a context dropped twice could be doomed twice and freed twice.
  if (c->deleted) return;
  // The erase goes by the key inside the context, so user.key must stay equal to the key it is
  // mapped under.
  t->local.erase(c->user.key);
  t->recent.remove(c);
  c->deleted = 1;
  // While marks remain, the context is left for the Release that takes the last one.
  if (c->inuse == 0) doomed->emplace_back(t, c);
}

// Without g_mu: the data-release callback, then the context goes.
void Finish(const Doomed& doomed) {
  // The callback sees the context still allocated, and runs only if there is data. Since g_mu is
  // free, it may call session functions itself.
  for (auto& [t, c] : doomed) {
    if (c->data && t && t->release) t->release(c);
    free(c);
  }
}

void ReleaseLeftovers() {
  Doomed doomed;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    // Release erases one entry equal to the last, so the list shrinks by one on each pass, even
    // when a context is listed several times.
    while (!t_held.empty()) {
      session_context* c = t_held.back();
      Release(c, &doomed);
    }
  }
  Finish(doomed);
}

void Sweep(void* p) {
  auto* t = static_cast<session_table*>(p);
  time_t now = time(nullptr);
  std::vector<session_key> keys;
  {
    // Only the keys are copied under the lock, so the store reads below do not hold up other
    // threads.
    std::lock_guard<std::mutex> lk(g_mu);
    for (auto& [k, c] : t->local)
      if (c->inuse == 0) keys.push_back(k);
  }
  Doomed doomed;
  for (session_key k : keys) {
    Record r;
    int rc = t->store.Get(k, &r);
    // With a last access of 1000 and a time-out of 1800 the context is kept up to second 2800 and
    // dropped from 2801 on.
    if (rc == 0 && r.last_access + t->timeout >= now) continue;
    // A failed read says nothing about the session, so its context stays.
    if (rc < 0) continue;
    std::lock_guard<std::mutex> lk(g_mu);
    // The lock was released since the keys were copied: the context may be gone or in use by now,
    // so both are checked again.
    auto it = t->local.find(k);
    if (it != t->local.end() && it->second->inuse == 0) DropLocal(t, it->second, &doomed);
  }
  Finish(doomed);
  CountNow(t, t->store.Expire(now - t->timeout));
  // The period is worked out anew, so a time-out changed by session_refresh counts from the next
  // round.
  GDisp_Timer(t->sweep, SweepMillis(t), Sweep, t);
}

}  // namespace
}  // namespace visitstate

using namespace visitstate;

extern "C" {

session_table* session_init(const char* process, const char* service, int master,
                            session_data_fn release, const char* instancedir,
                            counter_instance* counters, counter_handle current,
                            counter_handle maximum) {
  if (!process || !service || !*service) return nullptr;
  // Until release() below hands the table to the caller, an early return destroys it.
  auto t = std::make_unique<session_table>();
  t->process = process;
  t->service = service;
  t->master = master != 0;
  t->release = release;
  t->instancedir = instancedir && *instancedir ? instancedir : ".";
  t->counters = counters;
  t->current = current;
  t->maximum = maximum;
  ReadSettings(t.get());
  const char* sub = config_get_string(config_getdefaultcache(), Key(t.get(), "sessiondir.path").c_str(),
                                      t->service.c_str());
  std::string dir = sub && *sub ? sub : t->service;
  // With instance directory "/srv/a" and service "http" the default is "/srv/a/http/session"; an
  // absolute setting "/var/s" gives "/var/s/session".
  if (dir[0] != '/') dir = t->instancedir + "/" + dir;
  if (t->store.Open(dir + "/session", t->master, t->process) != 0) return nullptr;
  http_add_request_end_hook(ReleaseLeftovers);
  CountNow(t.get(), t->store.Count());
  // Registered only once the store is open, so a failed call leaves the earlier default table in
  // place.
  std::lock_guard<std::mutex> lk(g_mu);
  g_tables.insert(t.get());
  g_default = t.get();
  return t.release();
}

int session_start_service(GDispCx* dispatcher, const session_service* service) {
  // A table that already has a sweep is refused, which keeps it to one timer chain.
  if (!dispatcher || !service || !service->table || service->table->sweep) return -1;
  session_table* t = service->table;
  t->sweep = GDisp_New(dispatcher);
  if (!t->sweep) return -1;
  return GDisp_Timer(t->sweep, SweepMillis(t), Sweep, t);
}

int session_stop_service(session_table* t, int) {
  t = TableOf(t);
  if (!t) return -1;
  if (t->sweep) GDisp_Delete(t->sweep);
  // Cleared so that session_start_service accepts the table again.
  t->sweep = nullptr;
  return 0;
}

int session_exit(session_table** tp) {
  if (!tp || !*tp) return -1;
  session_table* t = *tp;
  Doomed doomed;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    // In-use counts are not looked at here, so requests on the table must have ended and the sweep
    // must have been stopped before.
    for (session_context* c : t->recent) {
      c->deleted = 1;
      doomed.emplace_back(t, c);
    }
    t->local.clear();
    t->recent.clear();
    g_tables.erase(t);
    if (g_default == t) g_default = nullptr;
    t_held.clear();
  }
  Finish(doomed);
  delete t;
  *tp = nullptr;
  return 0;
}

int session_refresh(session_table* t, const char* instancedir) {
  t = TableOf(t);
  if (!t) return -1;
  if (instancedir && *instancedir) t->instancedir = instancedir;
  ReadSettings(t);
  return 0;
}

session_context* session_context_new(void*) {
  return static_cast<session_context*>(calloc(1, sizeof(session_context)));
}

void session_context_free(session_context* c) { free(c); }

session_user* session_get_user_session(session_context* c) { return c ? &c->user : nullptr; }

int session_set_user_session(session_context* c, const session_user* u) {
  if (!c || !u) return -1;
  session_key key = c->user.key;
  c->user = *u;
  // The caller's record may fill all 128 bytes, and later code reads the user id as a C string.
  c->user.userid[sizeof c->user.userid - 1] = '\0';
  // The copy has overwritten the key that the map and DropLocal rely on, so the old one is put
  // back.
  if (c->intable) c->user.key = key;
  return 0;
}

void* session_get_data(session_context* c) { return c ? c->data : nullptr; }

int session_set_data(session_context* c, void* data) {
  if (!c) return -1;
  c->data = data;
  return 0;
}

int session_set_inuse(session_context* c, int inuse) {
  if (!c) return -1;
  Doomed doomed;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    if (inuse) {
      Acquire(c);
    } else {
      Release(c, &doomed);
    }
  }
  Finish(doomed);
  return 0;
}

int session_get_inuse(session_context* c) {
  if (!c) return 0;
  std::lock_guard<std::mutex> lk(g_mu);
  return c->inuse;
}

int session_add_ctx(session_table* t, session_context* c, session_key* key, const char* userid) {
  t = TableOf(t);
  if (!t || !c || c->intable) return -1;
  time_t now = time(nullptr);
  session_key k = NewKey();
  // Changes go to a copy, so a failed add leaves the caller's context untouched. A null userid
  // keeps the one already in the record.
  session_user u = c->user;
  u.key = k;
  if (userid) {
    strncpy(u.userid, userid, sizeof u.userid - 1);
    u.userid[sizeof u.userid - 1] = '\0';
  }
  Record rec;
  ToRecord(u, now, &rec);
  int rc = t->store.Add(k, rec, t->max);
  // A result of 1 means the table is full: idle records are expired and the add is tried once
  // more.
  if (rc == 1) {
    CountNow(t, t->store.Expire(now - t->timeout));
    rc = t->store.Add(k, rec, t->max);
  }
  if (rc != 0) {
    if (rc == 1)
      qzlog(nullptr, QZLOG_WARNING, "%s: the session table is full (%d sessions)",
            t->process.c_str(), t->max);
    return -1;
  }
  {
    std::lock_guard<std::mutex> lk(g_mu);
    c->user = u;
    c->table = t;
    // Adding takes no mark; the caller takes its own with session_set_inuse.
    c->intable = 1;
    c->deleted = 0;
    c->last_access = now;
    c->last_refresh = now;
    t->local[k] = c;
    t->recent.push_front(c);
  }
  if (key) *key = k;
  CountNow(t, t->store.Count());
  return 0;
}

int session_ll_prepend_from_key(session_table* t, session_context* c, session_key key) {
  t = TableOf(t);
  if (!t || !c) return -1;
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = t->local.find(key);
  // A context that was dropped, or that belongs to another key, is refused and so never enters the
  // list.
  if (it == t->local.end() || it->second != c) return -1;
  t->recent.remove(c);
  t->recent.push_front(c);
  return 0;
}

char* session_hide(session_context* c, char* buffer) {
  if (!buffer) return nullptr;
  session_key k = c ? c->user.key : 0;
  static const char kHex[] = "0123456789abcdef";
  // Digits are filled from the right, lowest four bits first: key 1000 ends in "3e8" after 29
  // zeros. A null context gives 32 zeros, which session_unhide turns back into 0.
  for (int i = 31; i >= 0; i--) {
    buffer[i] = kHex[static_cast<unsigned>(k & 0xf)];
    k >>= 4;
  }
  buffer[32] = '\0';
  return buffer;
}

session_key session_unhide(const char* text) {
  if (!text || strlen(text) != 32) return 0;
  session_key k = 0;
  for (int i = 0; i < 32; i++) {
    char ch = text[i];
    // Uppercase digits are refused, so each key has exactly one text form.
    int v = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
    if (v < 0) return 0;
    k = (k << 4) | static_cast<unsigned>(v);
  }
  return k;
}

session_context* session_get_from_key(session_table* t, session_key key, int* created) {
  if (created) *created = 0;
  t = TableOf(t);
  if (!t || key == 0) return nullptr;
  Record r;
  // The store is asked before the local map, so a session that another process deleted is not
  // served from a context still held here.
  int rc = t->store.Get(key, &r);
  time_t now = time(nullptr);
  bool expired = rc == 0 && r.last_access + t->timeout < now;
  Doomed doomed;
  session_context* c = nullptr;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = t->local.find(key);
    if (rc != 0 || expired) {
      // On a failed read (rc below 0) the caller gets null, but the context stays for a later try.
      if (it != t->local.end() && rc >= 0) DropLocal(t, it->second, &doomed);
    } else {
      if (it != t->local.end()) {
        c = it->second;
      } else {
        c = static_cast<session_context*>(calloc(1, sizeof(session_context)));
        if (c) {
          FromRecord(r, &c->user);
          c->user.key = key;
          c->table = t;
          c->intable = 1;
          // Taken from the record, not the clock, so that session_context_needs_refreshing
          // measures the record's real age.
          c->last_refresh = static_cast<time_t>(r.last_access);
          t->local[key] = c;
          t->recent.push_front(c);
          if (created) *created = 1;
        }
      }
      if (c) {
        c->last_access = static_cast<time_t>(r.last_access);
        // Marked under the same lock that found it; otherwise a sweep could free the context
        // before the caller gets it.
        Acquire(c);
      }
    }
  }
  Finish(doomed);
  // If the delete does not return 0, the -1 makes CountNow leave the counter alone.
  if (expired) CountNow(t, t->store.Del(key, now - t->timeout) == 0 ? t->store.Count() : -1);
  return c;
}

int session_release(session_table*, session_context* c) { return session_set_inuse(c, 0); }

int session_is_within_timeout_interval(session_table* t, session_context* c) {
  if (!c) return 0;
  t = c->table ? c->table : TableOf(t);
  if (!t) return 0;
  // The later of the two times counts: with 1000 and 1500 and a time-out of 1800, the answer is 1
  // up to second 3300.
  time_t last = std::max(c->last_access, c->last_refresh);
  return time(nullptr) - last <= t->timeout ? 1 : 0;
}

int session_context_needs_refreshing(session_table* t, session_context* c) {
  if (!c || !c->intable) return 0;
  t = c->table ? c->table : TableOf(t);
  if (!t) return 0;
  // A time-out of 1800 s gives 60 s and one of 100 s gives 25 s; below 4 s the interval is 0 and a
  // refresh is always due.
  long interval = std::min(60L, static_cast<long>(t->timeout) / 4);
  return time(nullptr) - c->last_refresh >= interval ? 1 : 0;
}

int session_context_refresh(session_table* t, session_context* c, session_key) {
  if (!c || !c->intable || c->deleted) return -1;
  t = c->table ? c->table : TableOf(t);
  if (!t) return -1;
  time_t now = time(nullptr);
  Record rec;
  ToRecord(c->user, now, &rec);
  // The context's times change only after the write succeeds, so a failed refresh stays due. The
  // record goes under the context's own key; the key argument is not used.
  if (t->store.Put(c->user.key, rec) != 0) return -1;
  std::lock_guard<std::mutex> lk(g_mu);
  c->last_access = now;
  c->last_refresh = now;
  return 0;
}

int session_del(session_table* t, session_user* user) {
  t = TableOf(t);
  if (!t || !user || user->key == 0) return -1;
  session_key key = user->key;
  // The record goes first; if the context went first, a lookup in between could build it again
  // from the record.
  int rc = t->store.Del(key);
  Doomed doomed;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = t->local.find(key);
    if (it != t->local.end()) DropLocal(t, it->second, &doomed);
  }
  // The caller's record may lie inside the context freed here, so it must not be read after this.
  Finish(doomed);
  CountNow(t, t->store.Count());
  return rc < 0 ? -1 : 0;
}

int session_logout_user(session_table* t, const char* userid) {
  t = TableOf(t);
  if (!t || !userid) return -1;
  std::vector<session_key> keys;
  // Keys are collected first, so that no record is deleted from inside the walk.
  t->store.Walk([&](session_key k, const Record& r) {
    if (strcmp(r.userid, userid) == 0) keys.push_back(k);
    return true;
  });
  int n = 0;
  for (session_key k : keys) {
    // Counts only the deletes that returned 0, so a session already gone by now is left out of the
    // result.
    if (t->store.Del(k) == 0) n++;
    Doomed doomed;
    {
      std::lock_guard<std::mutex> lk(g_mu);
      auto it = t->local.find(k);
      if (it != t->local.end()) DropLocal(t, it->second, &doomed);
    }
    Finish(doomed);
  }
  CountNow(t, t->store.Count());
  return n;
}

int session_dump_ctx(session_table* t, session_dump_fn fn, void* arg) {
  t = TableOf(t);
  if (!t || !fn) return -1;
  int n = 0;
  int rc = t->store.Walk([&](session_key k, const Record& r) {
    session_user u{};
    FromRecord(r, &u);
    u.key = k;
    // Counted before the callback runs, so the session that stops the walk is included.
    n++;
    return fn(&u, arg) == 0;
  });
  return rc < 0 ? -1 : n;
}

}  // extern "C"
