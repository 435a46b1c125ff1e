// Statistics of an environment, the reset of its counters and server time.

#include "dbstats.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>

#include "caldb.h"
#include "compstore.h"
#include "dbkeys.h"
#include "deletelog.h"
#include "dwpops.h"

using zrledger::OrNull;

namespace {

// The result is still null when gpCalDB is null too, so a caller that reads fields has to allow
// for that.
DB_SUBSYSTEM* Rec(DB_SUBSYSTEM* r) { return r != nullptr ? r : gpCalDB; }

// The sum is taken in 64 bits and stops at UINT32_MAX instead of wrapping: 4,000,000,000 plus a
// file of 500,000,000 bytes gives 4,294,967,295. A path that stat cannot read adds nothing and is
// not reported.
uint32_t AddSize(uint32_t sum, const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return sum;
  uint64_t total = static_cast<uint64_t>(sum) + static_cast<uint64_t>(st.st_size);
  return total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
}

// Counts the records of db with keys of key_size bytes; the values are not read.
// 0 with *count (the count so far after a read error, which *end receives), or the
// cursor's failure.
int CountRecords(DB* db, uint32_t key_size, uint32_t* count, int* end) {
  *count = 0;
  *end = 0;
  DBC* cursor = nullptr;
  // A file that is not open takes the same way out as a cursor that cannot be opened, with EINVAL
  // as its code.
  int rc = db != nullptr ? db->cursor(db, nullptr, &cursor, 0) : EINVAL;
  if (rc != 0) return caldb_pvt_DbCode(rc);
  // One buffer serves the keys of every file counted here, so key_size must not exceed
  // CALDB_GSE_KEY_SIZE.
  uint8_t k[CALDB_GSE_KEY_SIZE];
  DBT key = zrledger::UserKey(k, key_size);
  DBT data;
  // Zeroing also sets the partial read's length and offset to 0, which is why data needs no
  // buffer.
  memset(&data, 0, sizeof data);
  data.flags = DB_DBT_PARTIAL | DB_DBT_USERMEM;  // length only: nothing is copied
  while ((rc = cursor->get(cursor, &key, &data, DB_NEXT)) == 0) (*count)++;
  *end = caldb_pvt_DbCode(rc);
  cursor->close(cursor);
  return 0;
}

}  // namespace

// Whatever code the cursor failed with, the caller gets CALDB_ERR_NOMEM. A read error halfway is
// only logged: the result is 0 and *count holds the records met before it.
extern "C" int caldb_pvt_GetComponentStats(DB_SUBSYSTEM*, DB* db, uint32_t* count) {
  int end = 0;
  int rc = CountRecords(db, CALDB_COMP_KEY_SIZE, count, &end);
  if (rc != 0) {
    caldb_Log(3, "caldb_pvt_GetComponentStats: pDBFile->cursor() returned %d\n", rc);
    return CALDB_ERR_NOMEM;
  }
  if (end != CALDB_DB_NOTFOUND) caldb_Log(3, "caldb_pvt_GetCompStats: get: %d\n", end);
  return 0;
}

// The counts are taken one after the other without a common transaction, so writes in between may
// show in some and not in others. The first failure returns at once, leaving the items after it at
// 0.
extern "C" int caldb_pvt_GetStats(DB_SUBSYSTEM* r, DB_STATISTICS* stats, uint32_t items) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, "caldb_pvt_GetStats");
  if (stats == nullptr) return 0;
  // Items not asked for read as 0, and the two size sums below start from this 0.
  memset(stats, 0, sizeof *stats);
  if (r == nullptr) return 0;
  const char* home = r->psHomeDir != nullptr && r->psHomeDir[0] != '\0' ? r->psHomeDir : ".";
  char path[1024];
  if (items & CALDB_STAT_DBSIZE) {
    // The last name of asDBFiles is left out of the sum.
    for (int i = 0; i < CALDB_DB_FILE_COUNT - 1; i++) {
      snprintf(path, 512, "%s/%s", home, asDBFiles[i]);
      stats->dbsize = AddSize(stats->dbsize, path);
    }
  }
  int end = 0;
  if (items & CALDB_STAT_CALENDARS) {
    // A cursor failure here is answered with 1, not with the CALDB_ERR_NOMEM of the component
    // files.
    if (CountRecords(r->pCalPropsDB, CALDB_CALPROPS_KEY_SIZE, &stats->calendars, &end) != 0)
      return 1;
  }
  const struct {
    uint32_t bit;
    DB* DB_SUBSYSTEM::*db;
    uint32_t DB_STATISTICS::*count;
  } files[] = {
      {CALDB_STAT_EVENTS, &DB_SUBSYSTEM::pEventsDB, &DB_STATISTICS::events},
      {CALDB_STAT_TODOS, &DB_SUBSYSTEM::pToDosDB, &DB_STATISTICS::todos},
      {CALDB_STAT_JOURNALS, &DB_SUBSYSTEM::pJournalsDB, &DB_STATISTICS::journals},
      {CALDB_STAT_RECURRING, &DB_SUBSYSTEM::pRecurringDB, &DB_STATISTICS::recurring},
  };
  for (const auto& f : files) {
    if ((items & f.bit) == 0) continue;
    int rc = caldb_pvt_GetComponentStats(r, r->*f.db, &(stats->*f.count));
    if (rc != 0) return rc;
  }
  if (items & CALDB_STAT_ALARMS) {
    // Alarm keys have a size of their own, so this scan does not go through
    // caldb_pvt_GetComponentStats.
    int rc = CountRecords(r->pAlarmsDB, CALDB_ALARM_KEY_SIZE, &stats->alarms, &end);
    if (rc != 0) {
      caldb_Log(3, "caldb_pvt_GetStats: pAlarmDB->cursor() returned %d\n", rc);
      return CALDB_ERR_NOMEM;
    }
  }
  if (items & CALDB_STAT_DELETELOG) {
    int rc = caldb_pvt_GetDeleteLogStats(r, r->pDeleteLogDB, &stats->deletelog);
    if (rc != 0) return rc;
  }
  if (items & CALDB_STAT_GSE) {
    // Every entry counts, however large its value.
    int rc = CountRecords(r->pGseDB, CALDB_GSE_KEY_SIZE, &stats->gse, &end);
    if (rc != 0) {
      caldb_Log(3, "caldb_pvt_ScanGse: pDB->cursor() returned %d\n", rc);
      return CALDB_ERR_NOMEM;
    }
    // CALDB_DB_NOTFOUND is the normal end of a scan; another code means the count is partial, yet
    // the result stays 0.
    if (end != CALDB_DB_NOTFOUND) caldb_Log(3, "caldb_pvt_ScanGse: get: %d\n", end);
  }
  if (items & CALDB_STAT_LOGSIZE) {
    // The log files of this record's home.
    if (DIR* dir = opendir(home)) {
      while (struct dirent* e = readdir(dir)) {
        // The test is on the prefix, in either case: "log.0000000012" is added, "catalog.db" is
        // not.
        if (strncasecmp(e->d_name, "log.", 4) != 0) continue;
        snprintf(path, sizeof path, "%s/%s", home, e->d_name);
        stats->logsize = AddSize(stats->logsize, path);
      }
      closedir(dir);
    }
  }
  return 0;
}

extern "C" int caldb_pvt_InitStatCounts(DB_SUBSYSTEM* r) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, "caldb_pvt_InitStatCounts");
  if (r == nullptr || r->pCounterInstance == nullptr) return 0;
  // The clock is read once so that the three times come out equal.
  long now = static_cast<long>(time(nullptr));
  counter_setint(r->pCounterInstance, r->pNumReads, 0);
  counter_setint(r->pCounterInstance, r->pNumWrites, 0);
  counter_setint(r->pCounterInstance, r->pNumDeletes, 0);
  counter_setint(r->pCounterInstance, r->pLastReadTime, now);
  counter_setint(r->pCounterInstance, r->pLastWriteTime, now);
  counter_setint(r->pCounterInstance, r->pLastDeleteTime, now);
  return 0;
}

// A null out is accepted here, while caldb_pvt_GetServerTime answers it with 1.
extern "C" int caldb_local_GetServerTime(int32_t* out) {
  if (out != nullptr) *out = static_cast<int32_t>(time(nullptr));
  return 0;
}

extern "C" int caldb_pvt_GetServerTime(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, int32_t* out) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, "caldb_pvt_GetServerTime");
  if (out == nullptr) return 1;
  char* qualified = nullptr;
  int rc = caldb_pvt_RemoteOp(r, cal, &qualified);
  // Only 1 sends the question to another server, and rc then becomes that call's result. Any other
  // value uses the local clock and is returned unchanged, so *out can be filled although the
  // result is an error.
  if (rc == 1) {
    rc = r->pDwp != nullptr ? cdwp_getservertime(r, nullptr, qualified, out)
                            : caldb_pvt_RemoteUnreachable("cdwp_getservertime", qualified);
    caldb_Log(3, "caldb_pvt_GetServerTime: cdwp_getservertime() reading remote, psQualified = %s, iError = %d.\n",
              OrNull(qualified), rc);
  } else {
    caldb_local_GetServerTime(out);
    caldb_Log(7, "caldb_pvt_GetServerTime: caldb_local_GetServerTime() reading locally, pCalProps->pRelativeCalID = %s, server time = %u\n",
              cal != nullptr ? OrNull(cal->calid) : "NULL", static_cast<unsigned>(*out));
  }
  // Both branches log the name or leave it unused before this point, and free accepts the null of
  // a name that was not set.
  free(qualified);
  return rc;
}
