// Deleting a large calendar from the store, run by hand on a Release build:
//
//   calendar_delete [--dir DIR] [--sizes 10000,100000]
//
// For each size it fills a fresh home with one calendar of that many events (each
// with a summary, location, description, organizer, up to five attendees and an
// alarm; a tenth of them series records of the recurring file; a few hundred to a
// transaction) and a second calendar of ten events, then deletes the first through
// the calendar-properties delete, as the WCAP command and the tools do. It prints
// the delete's result, wall and process CPU time, the most locks the environment
// held at once during the delete against its lock limit, and what is left of both
// calendars (the first must have no record left, the second all of its own).

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "bench_store.h"
#include "caldb.h"
#include "calprops.h"
#include "compquery.h"
#include "compstore.h"
#include "config.h"
#include "dbenv.h"
#include "zrapi.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kBase = 1704067200;  // 2024-01-01
constexpr int32_t kSpan = 5 * 365 * 86400;

CALDB_VEVENT* MakeEvent(std::mt19937& rng, int i) {
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup(("bench-" + std::to_string(i) + "@example.com").c_str());
  e->comp.start = kBase + static_cast<int32_t>(rng() % kSpan);
  e->end = e->comp.start + 1800 * static_cast<int32_t>(1 + rng() % 4);
  if (i % 10 == 0) e->comp.type = CALDB_COMP_RECURRING_EVENT;
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_ACCEPTED);
  e->comp.summary = strdup(("Planning review " + std::to_string(rng() % 1000)).c_str());
  e->comp.location = strdup("Board room");
  e->comp.description = strdup(
      "Agenda: budget, roadmap and staffing. Notes and minutes will be shared afterwards.");
  e->comp.starttzid = strdup("Europe/Berlin");
  bench::AddPeople(&e->comp, rng, nullptr);
  CALDB_VALARM* alarm = caldb_NewAlarm();
  alarm->trigger = e->comp.start - 900;
  alarm->action = 2;
  alarm->summary = strdup("Reminder");
  e->comp.alarms = array_new();
  array_append(e->comp.alarms, alarm);
  return e;
}

int Fill(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, int n, std::mt19937& rng) {
  DB_TXN* txn = nullptr;
  for (int i = 0; i < n; i++) {
    if (txn == nullptr && caldb_pvt_TxnBegin(r, nullptr, &txn) != 0) return 1;
    CALDB_VEVENT* e = MakeEvent(rng, i);
    CALDB_COMPONENT* c = &e->comp;
    int rc = caldb_pvt_WriteComponent(r, cal, c, 0x80, txn);
    caldb_FreeComponent(&c);
    if (rc != 0) {
      caldb_pvt_TxnCommitOrAbort(r, &txn, rc);
      fprintf(stderr, "write %d failed: %d\n", i, rc);
      return rc;
    }
    if ((i + 1) % 300 == 0) caldb_pvt_TxnCommitOrAbort(r, &txn, 0);
  }
  return caldb_pvt_TxnCommitOrAbort(r, &txn, 0);
}

// Records of a component file under the calendar's digest.
long Records(DB* db, const uint8_t hash[16]) {
  DBC* cursor = nullptr;
  if (db->cursor(db, nullptr, &cursor, 0) != 0) return -1;
  uint8_t k[CALDB_COMP_KEY_SIZE] = {0};
  memcpy(k, hash, 16);
  DBT key;
  memset(&key, 0, sizeof key);
  key.data = k;
  key.size = key.ulen = sizeof k;
  key.flags = DB_DBT_USERMEM;
  DBT data;
  memset(&data, 0, sizeof data);
  data.flags = DB_DBT_PARTIAL | DB_DBT_USERMEM;
  long n = 0;
  for (int rc = cursor->get(cursor, &key, &data, DB_SET_RANGE);
       rc == 0 && memcmp(k, hash, 16) == 0; rc = cursor->get(cursor, &key, &data, DB_NEXT))
    n++;
  cursor->close(cursor);
  return n;
}

long Left(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal) {
  caldb_pvt_CalPropsHash(cal);
  return Records(r->pEventsDB, cal->calidhash) + Records(r->pRecurringDB, cal->calidhash);
}

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = "/tmp/calendar_delete";
  std::vector<int> sizes = {10000, 100000};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
    if (strcmp(argv[i], "--sizes") == 0) sizes = bench::Numbers(argv[i + 1]);
  }
  if (!bench::FreshStoreDir(dir)) return 1;
  config_cache* cache = config_newcache();
  auto set = [cache](const char* key, const std::string& value) { bench::Set(cache, key, value); };
  set("local.instance.counter.path", dir + "/counter");
  set("caldb.berkeleydb.txnnosync", "yes");
  config_setdefaultcache(cache);
  if (!bench::LoadStore(dir)) return 1;
  printf("| events | fill s | delete result | delete wall s | delete CPU s | most locks held "
         "| lock limit | records left | other calendar's |\n|---|---|---|---|---|---|---|---|---|\n");
  for (int n : sizes) {
    std::string home = dir + "/home" + std::to_string(n);
    mkdir(home.c_str(), 0700);
    DB_SUBSYSTEM* r = nullptr;
    if (caldb_pvt_OpenDB(&r, CALDB_BERKELEY_DEADLOCKDETECTION | CALDB_BERKELEY_CHECKPOINTING, 0,
                         home.c_str()) != 0) {
      fprintf(stderr, "open failed\n");
      return 1;
    }
    CALDB_CALPROPS* cal = nullptr;
    CALDB_CALPROPS* other = nullptr;
    caldb_pvt_CreateCalProps(r, "bench@example.com", &cal);
    caldb_pvt_CreateCalProps(r, "other@example.com", &other);
    caldb_pvt_WriteCalProps(r, cal, 0, 0);
    caldb_pvt_WriteCalProps(r, other, 0, 0);
    std::mt19937 rng(42);
    auto f0 = Clock::now();
    if (Fill(r, cal, n, rng) != 0 || Fill(r, other, 10, rng) != 0) return 1;
    double fill_s = std::chrono::duration<double>(Clock::now() - f0).count();
    DB_LOCK_STAT* st = nullptr;
    r->pEnv->lock_stat(r->pEnv, &st, DB_STAT_CLEAR);
    free(st);
    double c0 = CpuSeconds();
    auto d0 = Clock::now();
    int rc = caldb_pvt_DeleteCalProps(r, "bench@example.com", 0);
    double wall = std::chrono::duration<double>(Clock::now() - d0).count();
    double cpu = CpuSeconds() - c0;
    r->pEnv->lock_stat(r->pEnv, &st, 0);
    printf("| %d | %.1f | %d | %.2f | %.2f | %u | %u | %ld | %ld |\n", n, fill_s, rc, wall, cpu,
           st->st_maxnlocks, st->st_maxlocks, Left(r, cal), Left(r, other));
    fflush(stdout);
    free(st);
    caldb_FreeCalProps(&cal);
    caldb_FreeCalProps(&other);
    caldb_pvt_CloseDB(r);
  }
  return 0;
}
