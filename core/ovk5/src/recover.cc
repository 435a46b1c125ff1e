// Format-5 recovery scans: a possibly damaged database read record by record and
// what can be read written into a second one, or only counted.

#include <prio.h>
#include <prprf.h>
#include <stdlib.h>
#include <string.h>

#include "caldb.h"
#include "compstore.h"
#include "dbkeys.h"
#include "ovk5.h"
#include "ovk5comp.h"
#include "ovk5db.h"
#include "ovk5recover.h"

namespace {

// Consecutive unreadable records the delete-log scan steps over before it gives up:
// past that the damage is taken to cover the rest of the file.
constexpr int kMaxUnreadable = 64;

// The deleted component an entry stands for, as the delete-log writer takes it.
int EntryComponent(const CALDB_DELETELOG_ENTRY* e, CALDB_COMPONENT** out) {
  const bool recurring = e->type == CALDB_COMP_RECURRING_EVENT || e->type == CALDB_COMP_RECURRING_TODO;
  int type = e->type == CALDB_COMP_RECURRING_EVENT ? CALDB_COMP_EVENT
             : e->type == CALDB_COMP_RECURRING_TODO ? CALDB_COMP_TODO
                                                    : e->type;
  CALDB_COMPONENT* c = caldb_NewComponent(type);
  if (c == nullptr) {
    caldb_Log(3, "ovk5_pvt_ScanDeleteLog: caldb_NewComponent returned %d %s\n", CALDB_ERR_NOMEM,
              strerror(CALDB_ERR_NOMEM));
    return CALDB_ERR_NOMEM;
  }
  c->type = type;
  c->lastmod = e->deleted;
  c->rid = e->rid;
  c->start = e->start;
  if (type == CALDB_COMP_EVENT)
    reinterpret_cast<CALDB_VEVENT*>(c)->end = e->end;
  else if (type == CALDB_COMP_TODO)
    reinterpret_cast<CALDB_VTODO*>(c)->due = e->end;
  bool ok = true;
  auto copy = [&ok](char** to, const char* from) {
    if (from != nullptr && (*to = strdup(from)) == nullptr) ok = false;
  };
  copy(&c->uid, e->uid);
  copy(&c->calid, e->calid);
  copy(&c->wire_str2, e->str1);
  copy(&c->compclass, e->compclass);
  if (!ok) {
    caldb_FreeComponent(&c);
    caldb_Log(3, "ovk5_pvt_ScanDeleteLog: caldb_NewComponent returned %d %s\n", CALDB_ERR_NOMEM,
              strerror(CALDB_ERR_NOMEM));
    return CALDB_ERR_NOMEM;
  }
  if (recurring) {
    const struct {
      array_t** to;
      const array_t* from;
      const char* name;
    } lists[] = {{&c->rdates, e->rdates, "pRDateList"},
                 {&c->exdates, e->exdates, "pEXDateList"},
                 {&c->rrules, e->rrules, "pRRuleList"},
                 {&c->exrules, e->exrules, "pEXRuleList"}};
    for (const auto& l : lists) {
      if (ovk5_pvt_CopyLists(l.to, l.from) != 0) {
        caldb_Log(3, "ovk5_pvt_ScanDeleteLog: ovk5_pvt_CopyLists (%s) returned %d %s\n", l.name,
                  CALDB_ERR_NOMEM, strerror(CALDB_ERR_NOMEM));
        caldb_FreeComponent(&c);
        return CALDB_ERR_NOMEM;
      }
    }
  }
  *out = c;
  return 0;
}

}  // namespace

extern "C" int caldb_RecoverReadComps(DB_SUBSYSTEM* r, const uint8_t* key, CALDB_COMPONENT** out,
                                      int type, CALDB_CALPROPS* cal) {
  *out = nullptr;
  if (type != CALDB_COMP_EVENT && type != CALDB_COMP_TODO) return CALDB_ERR_RECORD_SHORT;
  *out = caldb_NewComponent(type);
  if (*out == nullptr) {
    caldb_Log(3, "ovk5_pvt_RecoverReadComps: cal_NewEvent returned %d %s\n", CALDB_ERR_NOMEM,
              strerror(CALDB_ERR_NOMEM));
    return CALDB_ERR_NOMEM;
  }
  uint8_t k[CALDB_COMP_KEY_SIZE];
  memcpy(k, key, sizeof k);
  DBT dk = zrledger::UserKey(k, sizeof k);
  DBT dv = zrledger::MallocData();
  DB* db = type == CALDB_COMP_TODO ? r->pToDosDB : r->pEventsDB;
  int rc = ovk5_pvt_DbCode(db->get(db, nullptr, &dk, &dv, 0));
  if (rc == 0) ovk5_pvt_DeserializeComponent(cal, *out, static_cast<const char*>(dv.data), dv.size, nullptr);
  free(dv.data);
  return rc;
}

extern "C" int ovk5_pvt_RecoverScanDeleteLogCore(DB_SUBSYSTEM* from, DB_SUBSYSTEM* to, int, int mode) {
  caldb_Log(7, "ovk5_pvt_ScanDeleteLog");
  if (to == nullptr) to = from;
  PRFileDesc* out = PR_GetSpecialFD(PR_StandardOutput);
  PR_fprintf(out, "Scanning deletelog database...\n");
  DB* db = from->pDeleteLogDB;
  DBC* cursor = nullptr;
  int rc = ovk5_pvt_DbCode(db->cursor(db, nullptr, &cursor, 0));
  if (rc != 0) {
    caldb_Log(3, "ovk5_pvt_ScanDeleteLog: pDB->cursor() returned %d\n", rc);
    return CALDB_ERR_NOMEM;
  }
  uint8_t k[CALDB_DELETELOG_KEY_SIZE];
  memset(k, 0, sizeof k);
  DBT key = zrledger::UserKey(k, sizeof k);
  DBT value = zrledger::MallocData();
  int count = 0;
  int unreadable = 0;
  for (;;) {
    const int raw = cursor->get(cursor, &key, &value, DB_NEXT);
    if (raw == DB_NOTFOUND) break;
    if (raw != 0) {
      // An unreadable record is stepped over: the scan goes on after it.
      caldb_Log(3, "ovk5_pvt_ScanDeleteLog: get: %d\n", raw == DB_BUFFER_SMALL ? CALDB_ERR_NOMEM : ovk5_pvt_DbCode(raw));
      if (++unreadable > kMaxUnreadable) break;
      if (ovk5_pvt_SkipCorruptRecord(cursor, &key, &value, DB_NEXT) == CALDB_DB_NOTFOUND) break;
      continue;
    }
    unreadable = 0;
    CALDB_DELETELOG_ENTRY* e = caldb_NewDeleteLogEntry();
    if (e == nullptr) {
      free(value.data);
      caldb_Log(3, "ovk5_pvt_ScanDeleteLog: caldb_NewDeleteLogEntry returned %d %s\n", CALDB_ERR_NOMEM,
                strerror(CALDB_ERR_NOMEM));
      cursor->close(cursor);
      return CALDB_ERR_NOMEM;
    }
    ovk5_pvt_DeserializeDeleteLogEntry(e, static_cast<const char*>(value.data), value.size, nullptr);
    free(value.data);
    value.data = nullptr;
    CALDB_COMPONENT* c = nullptr;
    rc = EntryComponent(e, &c);
    caldb_FreeDeleteLogEntry(&e);
    if (rc != 0) {
      cursor->close(cursor);
      return rc;
    }
    count++;
    if ((mode & 8) == 0) ovk5_pvt_WriteDeleteLogEntry(to, nullptr, c);
    caldb_FreeComponent(&c);
  }
  cursor->close(cursor);
  PR_fprintf(out, "%d deletelog entries scanned\n", count);
  return 0;
}
