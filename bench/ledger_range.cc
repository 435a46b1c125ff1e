// Range queries and writes of the calendar store, run by hand on a Release build:
//
//   ledger_range [--dir DIR] [--sizes 1000,10000,50000] [--queries N] [--cachemb MB]
//                [--rangeindex 1]
//
// For each size it fills a fresh home with one calendar of that many events spread
// over five years (a fifth of them instances of weekly series whose masters sit in
// the recurring file, a tenth all-day events of one to three days; summaries,
// locations, descriptions, attendees and an alarm on each; written a few hundred
// to a transaction), then measures range queries (id 1003) over a random week, a
// random window that holds about 30 events and a random month (the week also as a read
// for printing, each event's fields in an arena of its own), and the month's
// free/busy query (opaque events only; whole, and with only the free/busy fields
// decoded), with 1 and with 16 reader threads while one
// writer thread keeps writing into another calendar of the same home, and durable
// writes per second (one event per transaction) with 1, 4 and 16 writer threads. The
// store's size follows: the database files against the bytes of the stored events,
// and the log files right after the writes and again after the next checkpoint
// (--checkpoint S, the store's checkpoint interval; 10 s here). With --writes-only 1
// the queries are left out; with --nosync 1 commits do not wait for the disk
// (caldb.berkeleydb.txnnosync), which leaves the writers' own work; --settle 0 skips
// the wait for a checkpoint; --case NAME runs that query case alone (its name in the
// table) and --readers 1 or 16 that reader count alone. Records decoded per query:
// the records of the calendar that the scan walks (every component of the calendar,
// whatever the window; with the range index, the candidates it names are counted
// instead). Peak resident memory is the process's, after each size. "its CPU ms": the querying thread's CPU
// time for the query and the list's release (p50), which the machine's load moves less.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_store.h"
#include "caldb.h"
#include "calparser_tz.h"
#include "calprops.h"
#include "compquery.h"
#include "compstore.h"
#include "config.h"
#include "dbenv.h"
#include "rangeindex.h"
#include "iso8601.h"
#include "strarray.h"
#include "zrapi.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kBase = 1704067200;  // 2024-01-01
constexpr int32_t kDay = 86400;
constexpr int32_t kSpan = 5 * 365 * kDay;
constexpr int kSeriesLength = 10;

const char* const kWords[] = {"Weekly", "Planning", "Review", "Budget", "Team", "Sync",
                              "Design", "Customer", "Call", "Lunch", "Quarterly", "Roadmap",
                              "Interview", "Offsite", "Training", "Retro", "Demo", "Standup"};
const char* const kPlaces[] = {"Room 101", "Main hall", "Berlin office", "Video call",
                               "Cafeteria", "Board room", "Lab 3"};

std::string Summary(std::mt19937& rng) {
  std::string s;
  int n = 2 + static_cast<int>(rng() % 3);
  for (int i = 0; i < n; i++) {
    if (i) s += ' ';
    s += kWords[rng() % (sizeof kWords / sizeof kWords[0])];
  }
  return s;
}

CALDB_VEVENT* MakeEvent(std::mt19937& rng, const std::string& uid, int32_t start, int32_t rid,
                        bool all_day = false) {
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup(uid.c_str());
  e->comp.start = start;
  e->comp.rid = rid;
  e->end = start + 1800 * static_cast<int32_t>(1 + rng() % 4);
  if (all_day) {
    e->comp.flags.startdate = 1;
    e->comp.flags2 |= CALDB_FLAGS2_TRANSP;
    e->end = start + kDay * static_cast<int32_t>(rng() % 5 == 0 ? 2 + rng() % 2 : 1);
  }
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_ACCEPTED);
  e->comp.summary = strdup(Summary(rng).c_str());
  e->comp.location = strdup(kPlaces[rng() % (sizeof kPlaces / sizeof kPlaces[0])]);
  e->comp.description = strdup(("Agenda: " + Summary(rng) + ", " + Summary(rng) +
                                ". Notes and minutes will be shared afterwards.")
                                   .c_str());
  e->comp.starttzid = strdup("Europe/Berlin");
  bench::AddPeople(&e->comp, rng, "REQ-PARTICIPANT");
  CALDB_VALARM* alarm = caldb_NewAlarm();
  alarm->trigger = start - 900;
  alarm->action = 2;
  alarm->summary = strdup("Reminder");
  e->comp.alarms = array_new();
  array_append(e->comp.alarms, alarm);
  return e;
}

struct Store {
  DB_SUBSYSTEM* r = nullptr;
  CALDB_CALPROPS* cal = nullptr;
  CALDB_CALPROPS* side = nullptr;  // the background writer's calendar
};

// Writes through one transaction per few hundred events.
class Batch {
 public:
  explicit Batch(DB_SUBSYSTEM* r) : r_(r) {}
  ~Batch() { caldb_pvt_TxnCommitOrAbort(r_, &txn_, 0); }
  DB_TXN* txn() {
    if (txn_ != nullptr && ++written_ % 500 == 0) caldb_pvt_TxnCommitOrAbort(r_, &txn_, 0);
    if (txn_ == nullptr) caldb_pvt_TxnBegin(r_, nullptr, &txn_);
    return txn_;
  }

 private:
  DB_SUBSYSTEM* r_;
  DB_TXN* txn_ = nullptr;
  int written_ = 0;
};

// Fills the calendar with n events: seven tenths single, a tenth all-day, a fifth
// instances of weekly series of kSeriesLength (masters in the recurring file).
void Fill(Store& s, int n, std::mt19937& rng) {
  Batch batch(s.r);
  int series_events = n / 5;
  int series = series_events / kSeriesLength;
  int singles = n - series * kSeriesLength;
  for (int i = 0; i < singles; i++) {
    bool all_day = i % 8 == 0;
    int32_t start = all_day ? kBase + static_cast<int32_t>(rng() % (kSpan / kDay)) * kDay
                            : kBase + static_cast<int32_t>(rng() % (kSpan / 1800)) * 1800;
    CALDB_VEVENT* e = MakeEvent(rng, "single-" + std::to_string(i), start, 0, all_day);
    if (caldb_pvt_WriteEvent(s.r, s.cal, e, 0, batch.txn()) != 0)
      fprintf(stderr, "fill failed\n");
    caldb_FreeEvent(&e);
  }
  for (int k = 0; k < series; k++) {
    std::string uid = "series-" + std::to_string(k);
    int32_t first = kBase + static_cast<int32_t>(rng() % ((kSpan - 70 * kDay) / 1800)) * 1800;
    CALDB_VEVENT* m = MakeEvent(rng, uid, first, 0);
    m->comp.type = CALDB_COMP_RECURRING_EVENT;
    m->comp.flags.master = 1;
    m->comp.internalrdates = strarray_new();
    for (int i = 0; i < kSeriesLength; i++) {
      char text[17];
      cal_time_timet_to_datez(first + i * 7 * kDay, text);
      strarray_append(m->comp.internalrdates, text);
    }
    m->comp.rrules = strarray_new();
    strarray_append(m->comp.rrules, "FREQ=WEEKLY;COUNT=10");
    caldb_pvt_WriteEvent(s.r, s.cal, m, 0, batch.txn());
    caldb_FreeEvent(&m);
    for (int i = 0; i < kSeriesLength; i++) {
      int32_t t = first + i * 7 * kDay;
      CALDB_VEVENT* e = MakeEvent(rng, uid, t, t);
      caldb_pvt_WriteEvent(s.r, s.cal, e, 0, batch.txn());
      caldb_FreeEvent(&e);
    }
  }
}

double Percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// The background writer: one event after another into the side calendar.
class Writer {
 public:
  explicit Writer(Store& s) : s_(s), thread_([this] { Run(); }) {}
  ~Writer() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    std::mt19937 rng(7);
    for (int i = 0; !stop_; i++) {
      int32_t start = kBase + static_cast<int32_t>(rng() % (kSpan / 1800)) * 1800;
      CALDB_VEVENT* e = MakeEvent(rng, "bg-" + std::to_string(i), start, 0);
      caldb_pvt_WriteEvent(s_.r, s_.side, e, 0, nullptr);
      caldb_FreeEvent(&e);
    }
  }
  Store& s_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct QueryResult {
  double p50_ms, p99_ms, released_p50_ms, released_cpu_p50_ms, results, decoded;
};

// CPU time of the calling thread, in milliseconds.
double ThreadCpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

QueryResult RunQueries(Store& s, int threads, int32_t window, uint32_t options, int per_thread) {
  std::vector<std::vector<double>> lat(threads), released(threads), cpu(threads);
  std::vector<double> counts(threads);
  std::vector<double> decoded(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++) {
    pool.emplace_back([&, t] {
      std::mt19937 rng(100 + t);
      for (int i = 0; i < per_thread; i++) {
        CALDB_COMPQUERYDATA q;
        memset(&q, 0, sizeof q);
        q.start = kBase + static_cast<int32_t>(rng() % ((kSpan - window) / 1800)) * 1800;
        q.end = q.start + window;
        q.options = options;
        array_t* list = nullptr;
        double c0 = ThreadCpuMs();
        auto t0 = Clock::now();
        int rc = caldb_pvt_QueryComponents(s.r, s.cal, 1003, &q, &list);
        auto t1 = Clock::now();
        if (rc != 0) fprintf(stderr, "query failed: %d\n", rc);
        counts[t] += array_count(list);
        caldb_FreeList(&list, CALDB_COMP_COMPONENT);
        auto t2 = Clock::now();
        cpu[t].push_back(ThreadCpuMs() - c0);
        lat[t].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        released[t].push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
        if (s.r->pRangeIndexDB != nullptr) {
          size_t found = 0;
          zrledger::RangeIndexVisit(
              s.r, s.cal->calidhash, q.start, q.end,
              [](void* n, const uint8_t*, const void*, uint32_t) {
                ++*static_cast<size_t*>(n);
                return true;
              },
              &found);
          decoded[t] += static_cast<double>(found);
        }
      }
    });
  }
  for (auto& th : pool) th.join();
  std::vector<double> all, all_released, all_cpu;
  double results = 0, candidates = 0;
  for (int t = 0; t < threads; t++) {
    all.insert(all.end(), lat[t].begin(), lat[t].end());
    all_released.insert(all_released.end(), released[t].begin(), released[t].end());
    all_cpu.insert(all_cpu.end(), cpu[t].begin(), cpu[t].end());
    results += counts[t];
    candidates += decoded[t];
  }
  QueryResult r;
  r.results = results / static_cast<double>(all.size());
  r.decoded = candidates / static_cast<double>(all.size());
  r.p50_ms = Percentile(all, 0.50);
  r.p99_ms = Percentile(all, 0.99);
  r.released_p50_ms = Percentile(all_released, 0.50);
  r.released_cpu_p50_ms = Percentile(all_cpu, 0.50);
  return r;
}

double WritesPerSecond(Store& s, int threads, int per_thread, int round) {
  std::vector<std::thread> pool;
  CALDB_CALPROPS* cal = nullptr;
  caldb_pvt_CreateCalProps(s.r, ("writes" + std::to_string(round) + "@example.com").c_str(), &cal);
  auto t0 = Clock::now();
  for (int t = 0; t < threads; t++) {
    pool.emplace_back([&, t] {
      std::mt19937 rng(1000 + t);
      for (int i = 0; i < per_thread; i++) {
        int32_t start = kBase + static_cast<int32_t>(rng() % (kSpan / 1800)) * 1800;
        char uid[32];
        snprintf(uid, sizeof uid, "w%d-%d", t, i);
        CALDB_VEVENT* e = MakeEvent(rng, uid, start, 0);
        if (caldb_pvt_WriteEvent(s.r, cal, e, 0, nullptr) != 0) fprintf(stderr, "write failed\n");
        caldb_FreeEvent(&e);
      }
    });
  }
  for (auto& th : pool) th.join();
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  caldb_FreeCalProps(&cal);
  return threads * per_thread / secs;
}

// Records of the calendar in the events file: what every range scan decodes.
long CalendarRecords(Store& s) {
  DBC* cursor = nullptr;
  DB* db = s.r->pEventsDB;
  if (db->cursor(db, nullptr, &cursor, 0) != 0) return -1;
  uint8_t k[CALDB_COMP_KEY_SIZE] = {0};
  memcpy(k, s.cal->calidhash, 16);
  DBT key = zrledger::UserKey(k, sizeof k);
  DBT data;
  memset(&data, 0, sizeof data);
  data.flags = DB_DBT_PARTIAL | DB_DBT_USERMEM;
  long n = 0;
  uint32_t how = DB_SET_RANGE;
  while (cursor->get(cursor, &key, &data, how) == 0 && memcmp(k, s.cal->calidhash, 16) == 0) {
    n++;
    how = DB_NEXT;
  }
  cursor->close(cursor);
  return n;
}

// Bytes of the home's database files and of its log files.
struct Footprint {
  double data_mb = 0, logs_mb = 0;
  int log_files = 0;
};

Footprint SizeOf(const std::string& home) {
  Footprint f;
  DIR* d = opendir(home.c_str());
  if (d == nullptr) return f;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    struct stat st;
    if (stat((home + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    double mb = static_cast<double>(st.st_size) / 1048576.0;
    if (name.compare(0, 4, "log.") == 0) {
      f.logs_mb += mb;
      f.log_files++;
    } else if (name.size() > 3 && name.compare(name.size() - 3, 3, ".db") == 0) {
      f.data_mb += mb;
    }
  }
  closedir(d);
  return f;
}

// Bytes of the records of the events and recurring files: what the store holds.
double StoredMb(DB_SUBSYSTEM* r) {
  double bytes = 0;
  for (DB* db : {r->pEventsDB, r->pRecurringDB}) {
    DBC* cursor = nullptr;
    if (db->cursor(db, nullptr, &cursor, 0) != 0) continue;
    DBT key = zrledger::MallocData();
    DBT data = zrledger::MallocData();
    while (cursor->get(cursor, &key, &data, DB_NEXT) == 0) {
      bytes += data.size;
      free(key.data);
      free(data.data);
    }
    cursor->close(cursor);
  }
  return bytes / 1048576.0;
}

long PeakRssKb() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = "/tmp/ledger_range";
  std::vector<int> sizes = {1000, 10000, 50000};
  int queries = 0;
  int cachemb = 0;
  bool rangeindex = false;
  bool writes_only = false;
  int checkpoint = 10;
  bool nosync = false;
  bool settle = true;
  const char* only = nullptr;  // one query case by its name
  int only_readers = 0;        // 1 or 16: that reader count alone
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
    if (strcmp(argv[i], "--queries") == 0) queries = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--cachemb") == 0) cachemb = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--rangeindex") == 0) rangeindex = atoi(argv[i + 1]) != 0;
    if (strcmp(argv[i], "--writes-only") == 0) writes_only = atoi(argv[i + 1]) != 0;
    if (strcmp(argv[i], "--checkpoint") == 0) checkpoint = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--nosync") == 0) nosync = atoi(argv[i + 1]) != 0;
    if (strcmp(argv[i], "--settle") == 0) settle = atoi(argv[i + 1]) != 0;
    if (strcmp(argv[i], "--case") == 0) only = argv[i + 1];
    if (strcmp(argv[i], "--readers") == 0) only_readers = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--sizes") == 0) sizes = bench::Numbers(argv[i + 1]);
  }
  if (!bench::FreshStoreDir(dir)) return 1;

  config_cache* cache = config_newcache();
  auto set = [cache](const char* key, const std::string& value) { bench::Set(cache, key, value); };
  set("local.instance.counter.path", dir + "/counter");
  if (cachemb > 0) set("caldb.berkeleydb.mempoolsizemb", std::to_string(cachemb));
  if (rangeindex) set("caldb.berkeleydb.rangeindex", "yes");
  set("caldb.berkeleydb.checkpointinterval", std::to_string(checkpoint));
  if (nosync) set("caldb.berkeleydb.txnnosync", "yes");
  config_setdefaultcache(cache);
  if (!bench::LoadStore(dir)) return 1;
  // All-day events are days in the query's zone.
  if (calparser_loadTimeZoneListFromFile(ZRLEDGER_TIMEZONES_FILE) != 0) {
    fprintf(stderr, "cannot load %s\n", ZRLEDGER_TIMEZONES_FILE);
    return 1;
  }

  printf("| events | window | readers | p50 ms | p99 ms | p50 ms with the list freed | "
         "its CPU ms | decoded/query | results/query |\n");
  printf("|---|---|---|---|---|---|---|---|---|\n");
  std::vector<std::string> write_lines;
  for (int n : sizes) {
    std::string home = dir + "/home" + std::to_string(n);
    mkdir(home.c_str(), 0700);
    Store s;
    if (caldb_pvt_OpenDB(&s.r, CALDB_BERKELEY_DEADLOCKDETECTION | CALDB_BERKELEY_CHECKPOINTING, 0, home.c_str()) != 0) {
      fprintf(stderr, "open failed\n");
      return 1;
    }
    caldb_pvt_CreateCalProps(s.r, "bench@example.com", &s.cal);
    caldb_pvt_CreateCalProps(s.r, "side@example.com", &s.side);
    caldb_pvt_WriteCalProps(s.r, s.cal, 0, 0);
    std::mt19937 rng(n);
    auto f0 = Clock::now();
    Fill(s, n, rng);
    double fill_s = std::chrono::duration<double>(Clock::now() - f0).count();
    long decoded = CalendarRecords(s);
    int per_thread = queries > 0 ? queries : (n <= 10000 ? 200 : 40);
    struct Case {
      const char* name;
      int32_t window;
      uint32_t options;
    } const cases[] = {
        {"week", 7 * kDay, 0},
        {"week, for printing", 7 * kDay, CALDB_QUERY_PRINT},
        {"~30 events", static_cast<int32_t>(30LL * kSpan / n), 0},
        {"month", 30 * kDay, 0},
        {"month free/busy", 30 * kDay, CALDB_QUERY_FREEBUSY},
        {"month free/busy, busy fields", 30 * kDay,
         CALDB_QUERY_FREEBUSY | CALDB_QUERY_BUSY_FIELDS},
    };
    for (const Case& c : cases) {
      if (writes_only) break;
      if (only != nullptr && strcmp(only, c.name) != 0) continue;
      for (int readers : {1, 16}) {
        if (only_readers != 0 && readers != only_readers) continue;
        Writer writer(s);
        QueryResult q = RunQueries(s, readers, c.window, c.options,
                                   std::max(4, per_thread / (readers > 1 ? 4 : 1)));
        printf("| %d | %s | %d | %.2f | %.2f | %.2f | %.2f | %.0f | %.1f |\n", n, c.name,
               readers, q.p50_ms, q.p99_ms, q.released_p50_ms, q.released_cpu_p50_ms,
               s.r->pRangeIndexDB != nullptr ? q.decoded : static_cast<double>(decoded), q.results);
        fflush(stdout);
      }
    }
    char line[512];
    double w1 = WritesPerSecond(s, 1, 300, 1);
    double w4 = WritesPerSecond(s, 4, 150, 2);
    double w16 = WritesPerSecond(s, 16, 75, 3);
    Footprint loaded = SizeOf(home);
    // The checkpoint thread looks once a second; two intervals hold a checkpoint.
    if (settle) sleep(static_cast<unsigned>(2 * checkpoint + 2));
    Footprint trimmed = SizeOf(home);
    snprintf(line, sizeof line,
             "| %d | %.0f | %.0f | %.0f | %.0f | %.1f | %.1f | %.1f (%d) | %.1f (%d) | %ld |", n,
             n / fill_s, w1, w4, w16, StoredMb(s.r), loaded.data_mb, loaded.logs_mb,
             loaded.log_files, trimmed.logs_mb, trimmed.log_files, PeakRssKb() / 1024);
    write_lines.push_back(line);
    caldb_FreeCalProps(&s.cal);
    caldb_FreeCalProps(&s.side);
    caldb_pvt_CloseDB(s.r);
  }
  printf("\n| events in store | fill writes/s (1 thread) | writes/s, 1 writer | 4 writers | "
         "16 writers | stored MB | data MB | logs MB (files) | logs after a checkpoint | "
         "peak RSS MB |\n");
  printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (const std::string& l : write_lines) printf("%s\n", l.c_str());
  calparser_unloadTimeZoneList();
  zrapi_uninit();
  config_setdefaultcache(nullptr);
  config_freecache(cache);
  return 0;
}
