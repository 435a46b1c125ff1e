// Limits password guessing: failed logins are counted per login id and per client
// address in a table that every process of the instance maps from the lock directory,
// so the limit holds however many worker processes serve the port. Once a login id has
// failed service.wcap.login.maxfailures times, or a client address (which users behind
// one gateway share) service.wcap.login.maxaddressfailures times, its attempts are
// refused for service.wcap.login.lockout seconds; each further refusal period is twice
// as long, up to service.wcap.login.maxlockout seconds, after which a quiet key is
// forgotten. A limit of 0 switches that count off.
#include <ctype.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "config.h"
#include "internal/verbs.h"
#include "lock.h"
#include "qzlog.h"
#include "torvo.h"
#include "webengine.h"

namespace protoverbs {
namespace {

constexpr uint32_t kMagic = 0x4c474631;
constexpr int kSlots = 2048;
constexpr int kProbe = 32;
constexpr size_t kKeyBytes = 112;
// A reservation older than this belongs to a process that died during its check.
constexpr int64_t kPendingMs = 60000;
constexpr const char* kTableFile = "wcap_loginfailures";

struct Slot {
  char key[kKeyBytes];  // "l:" and the login id, or "a:" and the address; "" free
  int64_t last_ms;      // last failure or admission
  int64_t until_ms;     // end of the refusal period
  int64_t pending_ms;   // last admission
  int32_t failures;     // since the last refusal period began
  int32_t pending;      // admitted checks of a login id still running
  int32_t lockouts;     // refusal periods so far
  int32_t unused;
};

struct Table {
  uint32_t magic;
  uint32_t slots;
  Slot slot[kSlots];
};

struct Limits {
  int max_failures;
  int max_address_failures;
  int64_t lockout_ms;
  int64_t max_lockout_ms;
};

Limits ReadLimits() {
  config_cache* cfg = config_getdefaultcache();
  Limits l;
  l.max_failures = config_get_int(cfg, "service.wcap.login.maxfailures", 5);
  l.max_address_failures = config_get_int(cfg, "service.wcap.login.maxaddressfailures", 20);
  l.lockout_ms = 1000LL * config_get_int(cfg, "service.wcap.login.lockout", 60);
  l.max_lockout_ms = 1000LL * config_get_int(cfg, "service.wcap.login.maxlockout", 3600);
  if (l.lockout_ms < 1000) l.lockout_ms = 1000;
  if (l.max_lockout_ms < l.lockout_ms) l.max_lockout_ms = l.lockout_ms;
  return l;
}

// Milliseconds of the monotonic clock, which all processes of the machine share.
int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The table and its lock: the shared file when it can be mapped, else this process's
// own copy.
class Store {
 public:
  static Store& Get() {
    static Store* store = new Store();
    return *store;
  }

  // Runs fn(table) under the lock.
  template <class F>
  void With(F fn) {
    if (mutex_ != nullptr && globalmutex_hold(mutex_) == 0) {
      Check();
      fn(table_);
      globalmutex_release(mutex_);
      return;
    }
    std::lock_guard<std::mutex> lk(local_mu_);
    Check();
    fn(table_);
  }

 private:
  Store() {
    char* dir = lock_directory();
    if (dir != nullptr) {
      std::string path = std::string(dir) + "/" + kTableFile;
      free(dir);
      int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      struct stat st;
      if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
          (st.st_size >= static_cast<off_t>(sizeof(Table)) || ftruncate(fd, sizeof(Table)) == 0)) {
        void* base = mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (base != MAP_FAILED) table_ = static_cast<Table*>(base);
      }
      if (fd >= 0) close(fd);
    }
    if (table_ != nullptr) mutex_ = globalmutex_open(kTableFile);
    if (mutex_ == nullptr) {
      if (table_ != nullptr) munmap(table_, sizeof(Table));
      qzlog(nullptr, QZLOG_WARNING, "login failures are counted for this process only: "
            "the table in the lock directory cannot be used");
      table_ = static_cast<Table*>(calloc(1, sizeof(Table)));
    }
  }

  // A table of another layout (or a new file) starts empty.
  void Check() {
    if (table_->magic == kMagic && table_->slots == kSlots) return;
    memset(table_, 0, sizeof(Table));
    table_->magic = kMagic;
    table_->slots = kSlots;
  }

  Table* table_ = nullptr;
  globalmutex_handle* mutex_ = nullptr;
  std::mutex local_mu_;
};

std::string Key(char kind, const std::string& text) {
  std::string key = std::string(1, kind) + ":" + text;
  if (kind == 'l')
    for (char& ch : key) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  if (key.size() >= kKeyBytes) key.resize(kKeyBytes - 1);
  return key;
}

uint32_t Hash(const std::string& key) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char ch : key) h = (h ^ ch) * 16777619u;
  return h;
}

void Clear(Slot* s) { memset(s, 0, sizeof *s); }

// Forgets everything of the slot but its key.
void Reset(Slot* s) {
  std::string key = s->key;
  Clear(s);
  memcpy(s->key, key.c_str(), key.size() + 1);
}

// Drops what no longer counts: values from before the machine started (the clock
// began anew), a key quiet for the longest period, a reservation of a dead process.
void Refresh(Slot* s, int64_t now, const Limits& l) {
  if (s->last_ms > now || s->pending_ms > now || s->until_ms - now > l.max_lockout_ms) {
    Reset(s);
    return;
  }
  if (now >= s->until_ms && now - s->last_ms > l.max_lockout_ms) {
    s->failures = 0;
    s->lockouts = 0;
  }
  if (s->pending > 0 && now - s->pending_ms > kPendingMs) s->pending = 0;
}

// The slot of key. A new key takes, in its probe window, a free slot, else a forgotten
// one, else the least recently used one outside a refusal period; never keep.
Slot* Find(Table* t, const std::string& key, int64_t now, const Limits& l,
           const Slot* keep = nullptr) {
  uint32_t h = Hash(key);
  Slot* spare = nullptr;
  int spare_rank = 0;
  for (int i = 0; i < kProbe; i++) {
    Slot* s = &t->slot[(h + i) % kSlots];
    if (strcmp(s->key, key.c_str()) == 0) {
      Refresh(s, now, l);
      return s;
    }
    if (s == keep) continue;
    int rank = s->key[0] == '\0'                                       ? 3
               : now >= s->until_ms && now - s->last_ms > l.max_lockout_ms ? 2
               : now >= s->until_ms                                         ? 1
                                                                            : 0;
    if (rank > spare_rank || (rank == 1 && spare_rank == 1 && s->last_ms < spare->last_ms)) {
      spare = s;
      spare_rank = rank;
    }
  }
  if (spare == nullptr) spare = &t->slot[(h + (&t->slot[h % kSlots] == keep ? 1 : 0)) % kSlots];
  Clear(spare);
  memcpy(spare->key, key.c_str(), key.size() + 1);
  spare->last_ms = now;
  return spare;
}

// The failures a slot may have before a refusal period; INT_MAX when its kind is not
// counted.
int Allowed(const Slot* s, const Limits& l) {
  int limit = s->key[0] == 'a' ? l.max_address_failures : l.max_failures;
  if (limit <= 0) return INT_MAX;
  return s->lockouts == 0 ? limit : 1;
}

// Only a login id's slot holds reservations: checks still running count against a
// login id, not against an address, which many users may share.
bool Refused(const Slot* s, int64_t now, const Limits& l) {
  return now < s->until_ms || s->failures + s->pending >= Allowed(s, l);
}

// Counts a failure; the length of the refusal period it starts in ms, else 0.
int64_t Fail(Slot* s, int64_t now, const Limits& l) {
  if (s->pending > 0) s->pending--;
  s->last_ms = now;
  if (++s->failures < Allowed(s, l)) return 0;
  int shift = s->lockouts < 20 ? s->lockouts : 20;
  int64_t period = l.lockout_ms << shift;
  if (period > l.max_lockout_ms) period = l.max_lockout_ms;
  s->until_ms = now + period;
  s->lockouts++;
  s->failures = 0;
  return period;
}

}  // namespace

LoginAttempt::LoginAttempt(const std::string& login, const std::string& address)
    : login_(login), address_(address) {
  Limits l = ReadLimits();
  if (l.max_failures <= 0 && l.max_address_failures <= 0) {
    state_ = kUnlimited;
    return;
  }
  Store::Get().With([&](Table* t) {
    int64_t now = NowMs();
    Slot* user = Find(t, Key('l', login_), now, l);
    Slot* peer = Find(t, Key('a', address_), now, l, user);
    if (Refused(user, now, l) || Refused(peer, now, l)) return;
    user->pending++;
    user->pending_ms = now;
    user->last_ms = now;
    peer->last_ms = now;
    state_ = kAdmitted;
  });
}

LoginAttempt::~LoginAttempt() {
  if (state_ != kAdmitted) return;
  Limits l = ReadLimits();
  Store::Get().With([&](Table* t) {
    Slot* s = Find(t, Key('l', login_), NowMs(), l);
    if (s->pending > 0) s->pending--;
  });
}

void LoginAttempt::Failed() {
  if (state_ != kAdmitted) return;
  state_ = kDone;
  Limits l = ReadLimits();
  int64_t period = 0;
  Store::Get().With([&](Table* t) {
    int64_t now = NowMs();
    for (char kind : {'l', 'a'}) {
      int64_t p = Fail(Find(t, Key(kind, kind == 'l' ? login_ : address_), now, l), now, l);
      if (p > period) period = p;
    }
  });
  if (period > 0)
    qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT,
          "badlogin: %s plaintext %s too many failed logins, refused for %lld seconds",
          address_.c_str(), login_.c_str(), static_cast<long long>(period / 1000));
}

void LoginAttempt::Succeeded() {
  if (state_ != kAdmitted) return;
  state_ = kDone;
  Limits l = ReadLimits();
  Store::Get().With([&](Table* t) { Reset(Find(t, Key('l', login_), NowMs(), l)); });
}

void PauseFailedLogin(http_request* request) {
  if (http_defer_reply(request, 2000) != 0) torvo_sleep(2);
}

}  // namespace protoverbs
