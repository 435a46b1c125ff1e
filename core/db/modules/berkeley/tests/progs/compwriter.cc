// A component writer for the store's multi-process tests: loads the store plug-in
// from PLUGINDIR (records are made through it), opens HOME with the deadlock thread
// and writes COUNT events "<PREFIX><n>" with an alarm into the calendar
// "shared@example.com", one transaction each. With THREADS, that many threads write
// "<PREFIX><t>-<n>" until the process is killed, printing "committed <uid>" after
// each write that returned. With series, it writes weekly series "<PREFIX><n>" of
// INSTANCES instances (recurrence ids START + k weeks) through the store's series
// write until killed, printing "committed <uid> <START>" after each whole series; with
// master, each series begins with its master (the recurring record). With import, it
// writes SERIES such series "<PREFIX><n>" as an import does (through the store object's
// write, each committed without waiting for the disk, then one flush), prints "imported
// SERIES START" once the flush answered 0 (START: the first series' first recurrence
// id, each next series an hour later) and waits to be killed.
//
//   compwriter HOME PLUGINDIR PREFIX COUNT
//   compwriter HOME PLUGINDIR PREFIX forever THREADS
//   compwriter HOME PLUGINDIR PREFIX series INSTANCES
//   compwriter HOME PLUGINDIR PREFIX master INSTANCES
//   compwriter HOME PLUGINDIR PREFIX import INSTANCES SERIES

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "caldb.h"
#include "calprops.h"
#include "compstore.h"
#include "config.h"
#include "prog_session.h"
#include "zrberkeley.h"
#include "zrapi.h"

namespace {

int WriteEvent(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, const std::string& uid, int32_t start) {
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup(uid.c_str());
  e->comp.start = start;
  e->end = e->comp.start + 1800;
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  CALDB_VALARM* a = caldb_NewAlarm();
  a->trigger = e->comp.start - 600;
  e->comp.alarms = array_new();
  array_append(e->comp.alarms, a);
  int rc = caldb_pvt_WriteComponent(r, cal, &e->comp, 0, nullptr);
  caldb_FreeEvent(&e);
  return rc;
}

// The k-th weekly instance of the series uid from start.
CALDB_VEVENT* WeeklyInstance(const std::string& uid, int32_t start, int k) {
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup(uid.c_str());
  e->comp.rid = start + k * 7 * 86400;
  e->comp.start = e->comp.rid;
  e->end = e->comp.start + 1800;
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  return e;
}

[[noreturn]] void WriteForever(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, const std::string& prefix,
                               int threads) {
  std::mutex out;
  std::vector<std::thread> pool;
  int32_t now = static_cast<int32_t>(time(nullptr));
  for (int t = 0; t < threads; t++) {
    pool.emplace_back([&, t] {
      for (long i = 0;; i++) {
        std::string uid = prefix + std::to_string(t) + "-" + std::to_string(i);
        int rc = WriteEvent(r, cal, uid, now + 86400 + static_cast<int32_t>(i) * 3600);
        std::lock_guard<std::mutex> lock(out);
        if (rc != 0) {
          fprintf(stderr, "write %s: %d\n", uid.c_str(), rc);
          _exit(1);
        }
        printf("committed %s\n", uid.c_str());
        fflush(stdout);
      }
    });
  }
  for (std::thread& th : pool) th.join();
  _exit(1);
}

[[noreturn]] void WriteSeriesForever(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal,
                                     const std::string& prefix, int instances, bool master) {
  const int32_t now = static_cast<int32_t>(time(nullptr));
  for (long n = 0;; n++) {
    const std::string uid = prefix + std::to_string(n);
    const int32_t start = now + 86400 + static_cast<int32_t>(n) * 3600;
    std::vector<CALDB_VEVENT*> series;
    if (master) {
      CALDB_VEVENT* m = caldb_NewEvent();
      m->comp.type = CALDB_COMP_RECURRING_EVENT;
      m->comp.flags.master = 1;
      m->comp.uid = strdup(uid.c_str());
      m->comp.start = start;
      m->end = start + 1800;
      m->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
      series.push_back(m);
    }
    for (int k = 0; k < instances; k++) {
      series.push_back(WeeklyInstance(uid, start, k));
    }
    int rc = 0;
    const size_t parts = series.size();
    for (size_t k = 0; k < parts && rc == 0; k++)
      rc = zrledger::WriteSeriesPart(r, cal, &series[k]->comp,
                                     k + 1 < parts ? CALDB_WRITE_SERIES_MORE : 0);
    for (CALDB_VEVENT* e : series) caldb_FreeEvent(&e);
    if (rc != 0) {
      fprintf(stderr, "series %s: %d\n", uid.c_str(), rc);
      _exit(1);
    }
    printf("committed %s %ld\n", uid.c_str(), static_cast<long>(start));
    fflush(stdout);
  }
}

[[noreturn]] void ImportAndWait(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, const std::string& prefix, int instances,
                                int count) {
  zrBerkeleyDatabase store;
  const int32_t first = static_cast<int32_t>(time(nullptr)) + 86400;
  for (int n = 0; n < count; n++) {
    const std::string uid = prefix + std::to_string(n);
    const int32_t start = first + n * 3600;
    // The store keeps the instances until the series' last write.
    std::vector<CALDB_VEVENT*> series;
    for (int k = 0; k < instances; k++) {
      series.push_back(WeeklyInstance(uid, start, k));
    }
    int rc = 0;
    for (int k = 0; k < instances && rc == 0; k++)
      rc = store.WriteComponent(r, cal, &series[k]->comp,
                                (k + 1 < instances ? CALDB_WRITE_SERIES_MORE : 0) |
                                    CALDB_WRITE_DEFER_FLUSH);
    for (CALDB_VEVENT* e : series) caldb_FreeEvent(&e);
    if (rc != 0) {
      fprintf(stderr, "series %s: %d\n", uid.c_str(), rc);
      _exit(1);
    }
  }
  int rc = store.WriteComponent(r, nullptr, nullptr, CALDB_WRITE_DEFER_FLUSH);
  if (rc != 0) {
    fprintf(stderr, "flush: %d\n", rc);
    _exit(1);
  }
  printf("imported %d %ld\n", count, static_cast<long>(first));
  fflush(stdout);
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr,
            "usage: compwriter HOME PLUGINDIR PREFIX COUNT | forever THREADS | series INSTANCES | master "
            "INSTANCES | import INSTANCES SERIES\n");
    return 2;
  }
  config_cache* cache = progsession::CounterConfig();
  DB_SUBSYSTEM* r = nullptr;
  if (progsession::LoadAndOpen(argv[2], argv[1], &r) != 0) return 1;
  int rc = 0;
  CALDB_CALPROPS* cal = nullptr;
  caldb_pvt_CreateCalProps(r, "shared@example.com", &cal);
  if (argc > 6 && strcmp(argv[4], "import") == 0)
    ImportAndWait(r, cal, argv[3], atoi(argv[5]), atoi(argv[6]));
  if (argc > 5 && (strcmp(argv[4], "series") == 0 || strcmp(argv[4], "master") == 0))
    WriteSeriesForever(r, cal, argv[3], atoi(argv[5]), strcmp(argv[4], "master") == 0);
  if (argc > 5) WriteForever(r, cal, argv[3], atoi(argv[5]));
  long count = strtol(argv[4], nullptr, 10);
  int32_t now = static_cast<int32_t>(time(nullptr));
  for (long i = 0; i < count && rc == 0; i++) {
    rc = WriteEvent(r, cal, std::string(argv[3]) + std::to_string(i),
                    now + 86400 + static_cast<int32_t>(i) * 3600);
    if (rc != 0) fprintf(stderr, "write %ld: %d\n", i, rc);
  }
  caldb_FreeCalProps(&cal);
  int closed = caldb_pvt_CloseDB(r);
  zrapi_uninit();
  config_setdefaultcache(nullptr);
  config_freecache(cache);
  return rc == 0 && closed == 0 ? 0 : 1;
}
