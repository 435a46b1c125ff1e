// The limit on password guessing shared by every login of the instance (loginlimit.h).
#include "loginlimit.h"

#include <ctype.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "config.h"
#include "instsecret.h"
#include "lock.h"
#include "qzlog.h"

namespace {

// Keys are placed by a hash keyed with the instance secret kKeyFile: a table of another
// placement or layout has another magic.
constexpr uint32_t kMagic = 0x4c4c4d34;
constexpr int kSlots = 4096;
constexpr int kProbe = 32;
constexpr size_t kKeyBytes = 176;
// A throttled key gives each check a turn of this many ms ...
constexpr int64_t kTurnMs = 1000;
// ... and refuses a check whose turn is further away than this.
constexpr int64_t kMaxWaitMs = 10000;
constexpr const char* kTableFile = "loginlimit";
constexpr const char* kKeyFile = "loginlimit_key";

enum State { kRefused = 0, kAdmitted = 1, kDone = 2, kUnlimited = 3 };

struct Slot {
  char key[kKeyBytes];    // "p:" login and address, "a:" address, "l:" login id; "" free
  int64_t last_ms;        // last failure or admission
  int64_t until_ms;       // end of the refusal period (pairs)
  int64_t turn_ms;        // the next free turn of a throttled key
  int64_t clean_turn_ms;  // of a throttled login id, for addresses that have not failed
  int32_t failures;       // since the last refusal period began (pairs), or in all
  int32_t lockouts;       // refusal periods so far (pairs)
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

// The table, its lock and the key of its hash: the shared file when it and the
// instance's key can be used, else this process's own copy under a key of its own.
class Store {
 public:
  static Store& Get() {
    static Store* store = new Store();
    return *store;
  }

  // Where key's probe window starts. Keyed, so that names cannot be chosen to crowd
  // one window.
  uint32_t Hash(const std::string& key) const {
    return static_cast<uint32_t>(instsecret_siphash(key_, key.data(), key.size()) % kSlots);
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
    bool keyed = instsecret_get(kKeyFile, key_) == 0;
    char* dir = keyed ? lock_directory() : nullptr;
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
      if (!keyed) instsecret_random(key_, sizeof key_);
    }
  }

  // A table of another layout (or a new file) starts empty; so does a damaged one.
  void Check() {
    if (table_->magic == kMagic && table_->slots == kSlots) {
      int bad = 0;
      for (const Slot& s : table_->slot)
        if (memchr(s.key, '\0', sizeof s.key) == nullptr) bad++;
      if (bad == 0) return;
      qzlog(nullptr, QZLOG_WARNING, "the table of failed logins is damaged (%d keys without "
            "their end): it starts empty", bad);
    }
    memset(table_, 0, sizeof(Table));
    table_->magic = kMagic;
    table_->slots = kSlots;
  }

  Table* table_ = nullptr;
  unsigned char key_[INSTSECRET_BYTES] = {};
  globalmutex_handle* mutex_ = nullptr;
  std::mutex local_mu_;
};

std::string Lower(const char* text) {
  std::string out = text != nullptr ? text : "";
  for (char& ch : out) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  return out;
}

std::string Key(char kind, const loginlimit_attempt* a) {
  std::string key = std::string(1, kind) + ":";
  if (kind == 'p')
    key += Lower(a->login) + "\n" + a->address;
  else if (kind == 'l')
    key += Lower(a->login);
  else
    key += a->address;
  if (key.size() >= kKeyBytes) key.resize(kKeyBytes - 1);
  return key;
}

void Clear(Slot* s) { memset(s, 0, sizeof *s); }

// Forgets everything of the slot but its key.
void Reset(Slot* s) {
  std::string key = s->key;
  Clear(s);
  memcpy(s->key, key.c_str(), key.size() + 1);
}

// Drops what no longer counts: values from before the machine started (the clock
// began anew), the counts of a key quiet for the longest period.
void Refresh(Slot* s, int64_t now, const Limits& l) {
  if (s->last_ms > now || s->until_ms - now > l.max_lockout_ms ||
      s->turn_ms - now > kMaxWaitMs + kTurnMs ||
      s->clean_turn_ms - now > kMaxWaitMs + kTurnMs) {
    Reset(s);
    return;
  }
  if (now >= s->until_ms && now - s->last_ms > l.max_lockout_ms) {
    s->failures = 0;
    s->lockouts = 0;
  }
}

bool Quiet(const Slot* s, int64_t now, const Limits& l) {
  return now >= s->until_ms && now >= s->turn_ms && now >= s->clean_turn_ms &&
         now - s->last_ms > l.max_lockout_ms;
}

// Whether an address or login id has failed often enough to be throttled.
bool Throttled(const Slot* s, int limit) { return limit > 0 && s->failures >= limit; }

// Whether the slot refuses or slows checks now: a pair in its refusal period, a key
// with turns given out, an address or login id past its limit.
bool Throttling(const Slot* s, int64_t now, const Limits& l) {
  if (now < s->until_ms || now < s->turn_ms || now < s->clean_turn_ms) return true;
  if (s->key[0] == 'a') return Throttled(s, l.max_address_failures);
  if (s->key[0] == 'l') return Throttled(s, l.max_failures);
  return false;
}

// The slot of key. A new key takes, in its probe window, a free slot, else a forgotten
// one, else the least recently used one that is not throttling, else the least recently
// used one; never one of keep. Refusing a key for which there is no other place would
// let failures from enough addresses fill the table and keep every login out; a
// throttling key is given up only after keys that fall in its window have taken every
// other place, which the keyed hash keeps an outsider from aiming at.
Slot* Find(Table* t, const std::string& key, int64_t now, const Limits& l,
           const Slot* keep1 = nullptr, const Slot* keep2 = nullptr) {
  uint32_t h = Store::Get().Hash(key);
  Slot* spare = nullptr;
  int spare_rank = -1;
  for (int i = 0; i < kProbe; i++) {
    Slot* s = &t->slot[(h + i) % kSlots];
    if (strcmp(s->key, key.c_str()) == 0) {
      Refresh(s, now, l);
      return s;
    }
    if (s == keep1 || s == keep2) continue;
    int rank = s->key[0] == '\0'          ? 3
               : Quiet(s, now, l)         ? 2
               : !Throttling(s, now, l)   ? 1
                                          : 0;
    if (rank > spare_rank || (rank == spare_rank && rank <= 1 && s->last_ms < spare->last_ms)) {
      spare = s;
      spare_rank = rank;
    }
  }
  Clear(spare);
  memcpy(spare->key, key.c_str(), key.size() + 1);
  spare->last_ms = now;
  return spare;
}

// The failures a pair may have before a refusal period; INT_MAX when not counted.
int PairAllowed(const Slot* s, const Limits& l) {
  if (l.max_failures <= 0) return INT_MAX;
  return s->lockouts == 0 ? l.max_failures : 1;
}

}  // namespace

extern "C" {

int loginlimit_begin(loginlimit_attempt* attempt, const char* login, const char* address,
                     const char* method) {
  if (attempt == nullptr) return 0;
  memset(attempt, 0, sizeof *attempt);
  snprintf(attempt->login, sizeof attempt->login, "%s", login != nullptr ? login : "");
  snprintf(attempt->address, sizeof attempt->address, "%s", address != nullptr ? address : "");
  Limits l = ReadLimits();
  if (l.max_failures <= 0 && l.max_address_failures <= 0) {
    attempt->state = kUnlimited;
    return 1;
  }
  const char* why = nullptr;
  int64_t wait = 0;
  Store::Get().With([&](Table* t) {
    int64_t now = NowMs();
    Slot* pair = Find(t, Key('p', attempt), now, l);
    Slot* peer = Find(t, Key('a', attempt), now, l, pair);
    Slot* user = Find(t, Key('l', attempt), now, l, pair, peer);
    if (now < pair->until_ms) {
      why = "refused: too many failed logins from this address";
      return;
    }
    // A throttled login id gives the addresses that failed and those that have not
    // turns of their own: guesses from addresses that failed do not hold a right
    // password from a clean one up, and guesses from ever new addresses are slowed too.
    int64_t* queues[2] = {Throttled(peer, l.max_address_failures) ? &peer->turn_ms : nullptr,
                          !Throttled(user, l.max_failures) ? nullptr
                          : peer->failures > 0             ? &user->turn_ms
                                                           : &user->clean_turn_ms};
    int64_t start = now;
    for (int64_t* q : queues)
      if (q != nullptr) start = std::max(start, *q);
    if (start - now > kMaxWaitMs) {
      why = queues[0] != nullptr && peer->turn_ms == start
                ? "refused: too many failed logins from this address, throttled"
                : "refused: too many failed logins of this user, throttled";
      return;
    }
    for (int64_t* q : queues)
      if (q != nullptr) *q = start + kTurnMs;
    wait = start - now;
    pair->last_ms = now;
    peer->last_ms = now;
    user->last_ms = now;
    attempt->state = kAdmitted;
  });
  if (why != nullptr) {
    qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT, "badlogin: %s %s %s %s", attempt->address,
          method != nullptr ? method : "plaintext", attempt->login, why);
    return 0;
  }
  attempt->delay_ms = static_cast<long>(wait);
  return 1;
}

void loginlimit_failed(loginlimit_attempt* attempt) {
  if (attempt == nullptr || attempt->state != kAdmitted) return;
  attempt->state = kDone;
  Limits l = ReadLimits();
  int64_t period = 0;
  Store::Get().With([&](Table* t) {
    int64_t now = NowMs();
    Slot* pair = Find(t, Key('p', attempt), now, l);
    Slot* peer = Find(t, Key('a', attempt), now, l, pair);
    Slot* user = Find(t, Key('l', attempt), now, l, pair, peer);
    for (Slot* s : {pair, peer, user}) {
      s->last_ms = now;
      if (s->failures < INT_MAX) s->failures++;
    }
    if (pair->failures < PairAllowed(pair, l)) return;
    int shift = pair->lockouts < 20 ? pair->lockouts : 20;
    period = std::min(l.lockout_ms << shift, l.max_lockout_ms);
    pair->until_ms = now + period;
    pair->lockouts++;
    pair->failures = 0;
  });
  if (period > 0)
    qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT,
          "badlogin: %s plaintext %s too many failed logins, refused for %lld seconds",
          attempt->address, attempt->login, static_cast<long long>(period / 1000));
}

void loginlimit_succeeded(loginlimit_attempt* attempt) {
  if (attempt == nullptr || attempt->state != kAdmitted) return;
  attempt->state = kDone;
  Limits l = ReadLimits();
  Store::Get().With([&](Table* t) {
    int64_t now = NowMs();
    Slot* pair = Find(t, Key('p', attempt), now, l);
    Reset(pair);
    Reset(Find(t, Key('l', attempt), now, l, pair));
  });
}

}  // extern "C"
