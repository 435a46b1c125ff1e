// What the component operations of both editions share: the file and writer monitor
// of a component type, key and value records, the step over a damaged record, and the
// rules of a write that do not touch the files (a new uid, the version checks), and the
// deleted component as its notification carries it.

#include <prmon.h>
#include <stdlib.h>
#include <string.h>

#include "caldb.h"
#include "calmd5.h"
#include "compstore.h"

// The code of a write whose sequence and last-modified checks were both asked for
// and both failed; this store answers with the sequence check's.
#ifndef CALDB_VERSIONS_BOTH_FAILED
#define CALDB_VERSIONS_BOTH_FAILED CALDB_ERR_SEQUENCE
#endif

namespace zrledger {

bool FileOfType(DB_SUBSYSTEM* r, int type, CompFile* out) {
  switch (type) {
    case CALDB_COMP_EVENT:
      *out = {r->pEventsDB, r->pEventsMon, false};
      return true;
    case CALDB_COMP_TODO:
      *out = {r->pToDosDB, r->pToDosMon, false};
      return true;
    case CALDB_COMP_RECURRING_EVENT:
    case CALDB_COMP_RECURRING_TODO:
      *out = {r->pRecurringDB, r->pRecurringMon, true};
      return true;
    default:
      return false;
  }
}

MonitorHold::MonitorHold(PRMonitor* mon, bool take) : mon_(take ? mon : nullptr) {
  if (mon_ != nullptr) PR_EnterMonitor(mon_);
}

MonitorHold::~MonitorHold() {
  if (mon_ != nullptr) {
#ifdef CALDB_MONITOR_NOTIFY_ON_LEAVE
    PR_Notify(mon_);
#endif
    PR_ExitMonitor(mon_);
  }
}

DBT UserKey(void* bytes, uint32_t size) {
  DBT k;
  memset(&k, 0, sizeof k);
  k.data = bytes;
  k.size = size;
  k.ulen = size;
  k.flags = DB_DBT_USERMEM;
  return k;
}

DBT MallocData() {
  DBT d;
  memset(&d, 0, sizeof d);
  d.flags = DB_DBT_MALLOC;
  return d;
}

int NewUid(CALDB_COMPONENT* c) {
  char guid[65];
  cal_GetGuidString(guid, sizeof guid);
  guid[64] = '\0';
  free(c->uid);
  c->uid = strdup(guid);
  return c->uid != nullptr ? 0 : CALDB_ERR_NOMEM;
}

int CheckVersions(const CALDB_COMPONENT* stored, const CALDB_COMPONENT* c, uint32_t options) {
  const bool seq_test = (options & (CALDB_WRITE_SEQ_EQUAL | CALDB_WRITE_SEQ_LOWER)) != 0;
  const bool lm_test = (options & CALDB_WRITE_LASTMOD_EQUAL) != 0;
  bool seq_ok = true;
  if ((options & CALDB_WRITE_SEQ_EQUAL) && (options & CALDB_WRITE_SEQ_LOWER))
    seq_ok = stored->sequence <= c->sequence;
  else if (options & CALDB_WRITE_SEQ_EQUAL)
    seq_ok = stored->sequence == c->sequence;
  else if (options & CALDB_WRITE_SEQ_LOWER)
    seq_ok = stored->sequence < c->sequence;
  const bool lm_ok = !lm_test || stored->lastmod == c->lastmod;
  if (seq_test && lm_test) return seq_ok || lm_ok ? 0 : CALDB_VERSIONS_BOTH_FAILED;
  if (!seq_ok) return CALDB_ERR_SEQUENCE;
  return lm_ok ? 0 : CALDB_ERR_LASTMOD;
}

void PrepareDeleteNotice(CALDB_COMPONENT* copy, const CALDB_COMPONENT* given) {
  if (given != nullptr) {
    if (given->wire_str1 != nullptr) {
      free(copy->wire_str1);
      copy->wire_str1 = strdup(given->wire_str1);
    }
    if (given->wire_str2 != nullptr) {
      free(copy->wire_str2);
      copy->wire_str2 = strdup(given->wire_str2);
    }
  }
  copy->state = CALDB_COMPSTATE(CALDB_METHOD_CANCEL, CALDB_STATE_COMPLETED);
}

}  // namespace zrledger

extern "C" int caldb_pvt_SkipCorruptRecord(DBC* cursor, DBT*, DBT*, uint32_t cursor_flags) {
  DBT k;
  memset(&k, 0, sizeof k);
  k.flags = DB_DBT_MALLOC;
  DBT d = zrledger::MallocData();
  int rc = cursor->get(cursor, &k, &d, cursor_flags);
  free(k.data);
  free(d.data);
  return caldb_pvt_DbCode(rc);
}
