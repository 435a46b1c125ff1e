// Format-5 recovery scans: a possibly damaged database read record by record and
// what can be read written into a second one, or only counted.

#include <prio.h>
#include <prprf.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "caldb.h"
#include "calacl.h"
#include "compfmt.h"
#include "compstore.h"
#include "config.h"
#include "dbkeys.h"
#include "gse.h"
#include "ovk5.h"
#include "ovk5comp.h"
#include "ovk5db.h"
#include "ovk5recover.h"
#include "recoverkeys.h"

namespace {

// Consecutive unreadable records a scan steps over before it gives up: past that the
// damage is taken to cover the rest of the file.
constexpr int kMaxUnreadable = 64;

// Copies into "to": a missing stored component is no error, a CANCEL logs no deletion.
constexpr uint32_t kCopyWriteFlags = 0x280000;
// Used when the configuration has no default access list, for calendars whose properties had to be
// guessed.
constexpr const char* kDefaultAcl = "@@o^a^rsf^g;@@o^c^wdeic^g";

// Set while the todos pass of a calendar-driven check runs: calendars are counted and
// reported by the events pass only.
int scan_cal_done = 0;

using namespace zrledger;

PRFileDesc* Console() { return PR_GetSpecialFD(PR_StandardOutput); }

DB* CompDB(DB_SUBSYSTEM* r, int type) { return type == CALDB_COMP_TODO ? r->pToDosDB : r->pEventsDB; }

// Looks the key up as a normal reader would, without the scan's cursor. Only "not found" counts as
// missing: after any other error the answer is false and *rc holds the code, so a caller that
// copies missing components does not write over a record that is there but fails to read.
bool MissingIn(DB_SUBSYSTEM* r, const uint8_t* key, int type, CALDB_CALPROPS* cal, int* rc) {
  CALDB_COMPONENT* c = nullptr;
  *rc = caldb_RecoverReadComps(r, key, &c, type, cal);
  caldb_FreeComponent(&c);
  return *rc == CALDB_DB_NOTFOUND;
}

// After a read failure other than "not found": steps over the unreadable record.
// false when the scan is to end (end of file, or too many in a row).
bool StepOver(DBC* cursor, Record* rec, int* unreadable) {
  // The counter is raised first, so 64 records in a row are stepped over and the 65th ends the
  // scan. Callers set it back to 0 after each successful read.
  if (++*unreadable > kMaxUnreadable) return false;
  return ovk5_pvt_SkipCorruptRecord(cursor, &rec->k, &rec->v, DB_NEXT) != CALDB_DB_NOTFOUND;
}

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
  // The time of the deletion travels as the component's last modification.
  c->lastmod = e->deleted;
  c->rid = e->rid;
  c->start = e->start;
  if (type == CALDB_COMP_EVENT)
    reinterpret_cast<CALDB_VEVENT*>(c)->end = e->end;
  else if (type == CALDB_COMP_TODO)
    reinterpret_cast<CALDB_VTODO*>(c)->due = e->end;
  bool ok = true;
  // A failed copy only clears ok, so that one check after the four texts is enough; the component,
  // with whatever it got, is then freed as a whole.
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
  // An entry that is not recurring gets no lists, even if the log record carried some.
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

// The result is that of the lookup alone: 0 says that a record exists under the key, not that it
// could be read in full. After "not found" *out is still an empty component, which the caller has
// to free.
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
  // Berkeley DB takes the key through a pointer that is not const, so it gets a copy.
  uint8_t k[CALDB_COMP_KEY_SIZE];
  memcpy(k, key, sizeof k);
  DBT dk = zrledger::UserKey(k, sizeof k);
  // Berkeley DB allocates the value with malloc, so it is freed below once the component has been
  // filled from it.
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
  // Whatever code the cursor gives, the caller gets CALDB_ERR_NOMEM; the code itself is only
  // logged.
  int rc = ovk5_pvt_DbCode(db->cursor(db, nullptr, &cursor, 0));
  if (rc != 0) {
    caldb_Log(3, "ovk5_pvt_ScanDeleteLog: pDB->cursor() returned %d\n", rc);
    return CALDB_ERR_NOMEM;
  }
  // The key goes into this fixed buffer. Berkeley DB answers DB_BUFFER_SMALL for a stored key that
  // is longer, and such a record is stepped over like any other unreadable one.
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
      // The same limit as in StepOver. Giving up here is not an error for the caller: the counts
      // are printed and the result is 0.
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
    // Berkeley DB allocates a new value for each read, so the old pointer must not stay behind:
    // the next read may fail and leave it unchanged.
    value.data = nullptr;
    CALDB_COMPONENT* c = nullptr;
    rc = EntryComponent(e, &c);
    caldb_FreeDeleteLogEntry(&e);
    if (rc != 0) {
      cursor->close(cursor);
      return rc;
    }
    count++;
    // The entry is turned into a component because the delete-log writer takes only that form.
    // With bit 8 in mode all steps but this one are done, so an entry that cannot be converted
    // shows in a check too.
    if ((mode & 8) == 0) ovk5_pvt_WriteDeleteLogEntry(to, nullptr, c);
    caldb_FreeComponent(&c);
  }
  cursor->close(cursor);
  PR_fprintf(out, "%d deletelog entries scanned\n", count);
  return 0;
}

namespace {

// The counts of one pass. A component is inaccessible when the cursor meets it but a lookup of its
// key does not; a point of corruption is a place where the keys stop rising. FindCalendar adds to
// calendars.
struct CompCounts {
  int scanned = 0;
  int copied = 0;
  int inaccessible = 0;
  int corruption = 0;
  int calendars = 0;
};

// The number scanned is printed even when it is 0, the others only when there is something to
// report, and the last three only by a check.
void PrintCompCounts(const CompCounts& n, int type, int mode) {
  PRFileDesc* out = Console();
  const char* kind = type == CALDB_COMP_TODO ? "todos" : "events";
  PR_fprintf(out, "%d %s scanned\n", n.scanned, kind);
  if (n.copied != 0) PR_fprintf(out, "%d %s copied\n", n.copied, kind);
  if (mode != 4) return;
  if (n.inaccessible != 0)
    PR_fprintf(out, "%d %s cannot be accessed\n", n.inaccessible, type == CALDB_COMP_TODO ? "todo(s)" : "event(s)");
  if (n.corruption != 0) PR_fprintf(out, "%d possible points of corruption found in %s db\n", n.corruption, kind);
  if (n.calendars != 0) PR_fprintf(out, "%d calendar(s) not accessible\n", n.calendars);
}

const char* Text(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

// Walks the components in key order. A key starts with its calendar's hash, so the components of
// one calendar lie together and the calendar is looked up only when the hash changes. A key that
// does not rise betrays a damaged tree, and the scan then searches for a place to go on. Of the
// errors met on the way only lack of memory reaches the result; unreadable records and failed
// writes are reported and passed over.
extern "C" int ovk5_pvt_RecoverScanComponentsCore(DB_SUBSYSTEM* from, DB_SUBSYSTEM* to, int type, int mode) {
  caldb_Log(7, "ovk5_pvt_RecoverScanComponentsCore");
  if (type != CALDB_COMP_EVENT && type != CALDB_COMP_TODO) return CALDB_ERR_RECORD_SHORT;
  if (to == nullptr) to = from;
  const char* acl_text = config_get_string(config_getdefaultcache(), "calstore.calendar.default.acl", kDefaultAcl);
  if (acl_text == nullptr) acl_text = kDefaultAcl;
  PRFileDesc* out = Console();
  PR_fprintf(out, type == CALDB_COMP_TODO ? "Scanning todos database...\n" : "Scanning events database...\n");
  CALDB_CALPROPS* cal = nullptr;
  // An empty calendar to start with, so that cal is not null before the first component has been
  // read; have_cal tells that it belongs to nobody yet.
  if (ovk5_pvt_CreateCalProps(from, nullptr, &cal) != 0 || cal == nullptr) return CALDB_ERR_NOMEM;
  DB* db = CompDB(from, type);
  DBC* cursor = nullptr;
  int rc = ovk5_pvt_DbCode(db->cursor(db, nullptr, &cursor, 0));
  if (rc != 0) {
    caldb_Log(3, "ovk5_pvt_RecoverScanComponentsCore: pCalCompDB->cursor() returned %d\n", rc);
    FreeCal(&cal);
    return rc;
  }
  bool have_cal = false;  // cal is the calendar of the last component read
  CompCounts n;
  // key is the buffer the cursor reads into, last_good the highest key accepted so far, resumed
  // the place the last search led to, and highest the upper bound of such a search.
  CompKey key, last_good, resumed, highest;
  memset(key, 0, sizeof key);
  memset(last_good, 0, sizeof last_good);
  memset(resumed, 0, sizeof resumed);
  memset(highest, 0xff, sizeof highest);
  Record rec(key, sizeof key);
  // The first read looks for the first key not below the all-zero one, which is the start of the
  // file; after that the cursor moves from record to record.
  uint32_t how = DB_SET_RANGE;
  int unreadable = 0;
  int result = 0;
  for (;;) {
    rc = rec.Get(cursor, how);
    how = DB_NEXT;
    if (rc == CALDB_DB_NOTFOUND) break;
    if (rc != 0) {
      PR_fprintf(out, "get: %d\n", rc);
      // This code points to the key: in the delete-log scan, too, it stands for a stored key that
      // is too long for the buffer.
      if (rc == CALDB_ERR_NOMEM) PR_fprintf(out, "corrupted database key value\n");
      if (!StepOver(cursor, &rec, &unreadable)) break;
      continue;
    }
    unreadable = 0;
    // Keys are unique and sorted, so in a sound tree each one is above the last. If the cursor
    // gives 1, 5, 3, the 3 shows that a page link leads back; following it could bring the same
    // records round for ever.
    if (CompareComp(key, last_good) <= 0) {
      // Not above the last good key: the B-tree is damaged here.
      if (mode == 4) n.corruption++;
      rec.Drop();
      CompKey found;
      memset(found, 0, sizeof found);
      caldb_Log(7, "ovk5_pvt_RecoverScanComponentsCore - Before BinarySearch");
      caldb_Log(7, "ovk5_pvt_RecoverScanCompoonentsCore - pKeyToCompare %s", CompHex(last_good).c_str());
      ovk5_pvt_BinarySearchCompKey(cursor, db, cal, last_good, highest, found, last_good);
      caldb_Log(7, "ovk5_pvt_RecoverScanComponentsCore - After BinarySearch");
      caldb_Log(7, "ovk5_pvt_RecoverScanComponentsCore - pKeyFound: %s", CompHex(found).c_str());
      // Resuming where an earlier resume already led would loop: the scan ends.
      if (CompareComp(found, last_good) < 0 || CompareComp(found, resumed) <= 0) break;
      memcpy(resumed, found, sizeof found);
      // DB_SET_RANGE takes its starting point from the key buffer, so the place found has to be
      // put there before the next read.
      memcpy(key, found, sizeof key);
      how = DB_SET_RANGE;
      continue;
    }
    // Moved only after the order check, so it never goes down, whatever the cursor returns.
    memcpy(last_good, key, sizeof key);
    // Counted once the key is in order, before the content is read.
    n.scanned++;
    CALDB_COMPONENT* comp = caldb_NewComponent(type);
    if (comp == nullptr) {
      result = CALDB_ERR_NOMEM;
      break;
    }
    ovk5_pvt_DeserializeComponent(have_cal ? cal : nullptr, comp, static_cast<const char*>(rec.v.data), rec.v.size,
                                  nullptr);
    rec.Drop();
    caldb_Log(7, "ovk5_pvt_RecoverScanComponentsCore: component %s %s %lu found in %s",
              CalHex(key).c_str(), Text(comp->uid),
              static_cast<unsigned long>(static_cast<uint32_t>(comp->rid)), Text(cal->calid));
    // Done for the first component and whenever the hash at the start of the key changes.
    if (!have_cal || memcmp(cal->calidhash, key, CALDB_CALPROPS_KEY_SIZE) != 0) {
      FreeCal(&cal);
      bool no_memory = false;
      const CalOrigin origin = FindCalendar(from, to, key, comp, &cal, &n.calendars, &no_memory);
      // When no calendar can be found an empty one takes its place, so cal is not null from here
      // on. Its components are counted, but without a calid none of them is written.
      if (!no_memory && cal == nullptr) no_memory = (cal = EmptyCal(key)) == nullptr;
      if (no_memory) {
        caldb_FreeComponent(&comp);
        result = CALDB_ERR_NOMEM;
        break;
      }
      have_cal = true;
      // Only a calendar that was found and has a calid is worth writing. A check (4) puts it into
      // to at once, so that the components can follow. Mode 1 is more careful, and mode 2 writes
      // no calendar because mode 1 has run before it.
      if (origin != CalOrigin::kNone && cal->calid != nullptr) {
        if (mode == 4) {
          const int w = ovk5_pvt_WriteCalProps(to, cal, 0, 0);
          if (w != 0) PR_fprintf(out, "ovk5_pvt_WriteCalProps returns %d\n", w);
        } else if (mode == 1) {
          // Properties that were only guessed bring no access list to rely on, so the calendar
          // gets the default one.
          if (origin == CalOrigin::kGuessed) acl_misc_reset_ACL(acl_text, &cal->acl);
          CALDB_CALPROPS* there = nullptr;
          // A calendar that came from to, or that to already has, is not written again; this keeps
          // properties that are already there.
          if (origin != CalOrigin::kTarget && caldb_RecoverReadCalProps(to, key, &there) == CALDB_DB_NOTFOUND) {
            const int w = ovk5_pvt_WriteCalProps(to, cal, 0, 0);
            if (w != 0) PR_fprintf(out, "ovk5_pvt_WriteCalProps returns %d\n", w);
          }
          FreeCal(&there);
        }
      }
    }
    const bool has_calid = cal->calid != nullptr;
    // The calendar's calid wins over the one in the component, which may be absent or different
    // after the reading; the component is written under the calendar it was found in.
    if (has_calid && (comp->calid == nullptr || strcmp(comp->calid, cal->calid) != 0)) {
      free(comp->calid);
      comp->calid = strdup(cal->calid);
    }
    int read = 0;
    if (mode == 4) {
      // The cursor has just delivered this key, so a lookup that does not find it means that the
      // tree's upper levels no longer lead to the record.
      if (MissingIn(from, key, type, cal, &read)) n.inaccessible++;
      // The check copies every component that has a calendar into to. The calendar-driven check
      // looks there later and reports what this pass has not met.
      if (has_calid) {
        n.copied++;
        const int w = ovk5_pvt_WriteComponent(to, cal, comp, kCopyWriteFlags, nullptr);
        if (w != 0) caldb_Log(3, "ovk5_pvt_RecoverScanComponentsCore: caldb_WriteComponent returned %d\n", w);
        caldb_Log(7, "ovk5_pvt_RecoverScanComponentsCore: component %s %lu written to temporary db for %s\n",
                  Text(comp->uid), static_cast<unsigned long>(static_cast<uint32_t>(comp->rid)), cal->calid);
      } else {
        PR_fprintf(out, "calid not found in calprops, not writing this component %s %lu\n", Text(comp->uid),
                   static_cast<unsigned long>(static_cast<uint32_t>(comp->rid)));
      }
    } else if ((mode & 2) != 0 && has_calid) {
      // Only components that to lacks are copied, so a repair can be repeated and does not replace
      // what is there. Any other read error is logged and the component left out.
      if (MissingIn(to, key, type, cal, &read)) {
        n.copied++;
        const int w = ovk5_pvt_WriteComponent(to, cal, comp, kCopyWriteFlags, nullptr);
        if (w != 0) caldb_Log(3, "ovk5_pvt_RecoverScanComponentsCore: caldb_WriteComponent returned %d\n", w);
      } else if (read != 0) {
        caldb_Log(3, "ovk5_pvt_RecoverScanComponentsCore: caldb_RecoverReadComps returned %d\n", read);
      }
    }
    caldb_FreeComponent(&comp);
  }
  // The counts are printed on every way out of the loop, also when the scan gave up early or ran
  // out of memory.
  PrintCompCounts(n, type, mode);
  cursor->close(cursor);
  FreeCal(&cal);
  return result;
}

// The reverse of the component-driven scan: an outer loop goes through the calendars and an inner
// one fetches the components of each by its hash. Components whose calendar is not in the file are
// therefore not seen here. Both loops check that keys rise, and resume by a search when they do
// not.
extern "C" int ovk5_pvt_RecoverScanCalPropsCore(DB_SUBSYSTEM* from, DB_SUBSYSTEM* to, int type, int mode) {
  caldb_Log(7, "ovk5_pvt_RecoverScanCalPropsCore");
  if (type != CALDB_COMP_EVENT && type != CALDB_COMP_TODO) return CALDB_ERR_RECORD_SHORT;
  if (to == nullptr) to = from;
  PRFileDesc* out = Console();
  const bool todo = type == CALDB_COMP_TODO;
  PR_fprintf(out, todo ? "Scanning calprops database to uncover todos...\n"
                       : "Scanning calprops database to uncover events...\n");
  DBC* calc = nullptr;
  int rc = ovk5_pvt_DbCode(from->pCalPropsDB->cursor(from->pCalPropsDB, nullptr, &calc, 0));
  if (rc != 0) {
    caldb_Log(3, "ovk5_pvt_RecoverScanCalPropsCore: pCalPropsDB->cursor() returned %d\n", rc);
    return rc;
  }
  DB* db = CompDB(from, type);
  DBC* compc = nullptr;
  rc = ovk5_pvt_DbCode(db->cursor(db, nullptr, &compc, 0));
  if (rc != 0) {
    caldb_Log(3, "ovk5_pvt_RecoverScanCalPropsCore: pCompDB->cursor() returned %d\n", rc);
    // The first cursor is already open at this point and would otherwise stay open.
    calc->close(calc);
    return rc;
  }
  const bool counting = scan_cal_done == 0;
  int scanned = 0, cal_inaccessible = 0, cal_corruption = 0, written = 0, comp_inaccessible = 0, comp_corruption = 0;
  CalKey ckey, last_cal, cal_resumed, cal_highest;
  memset(ckey, 0, sizeof ckey);
  memset(last_cal, 0, sizeof last_cal);
  memset(cal_resumed, 0, sizeof cal_resumed);
  memset(cal_highest, 0xff, sizeof cal_highest);
  // last_comp is kept across calendars on purpose: calendars come in the order of their hashes and
  // component keys start with those hashes, so the component keys rise over the whole scan, not
  // just within one calendar.
  CompKey last_comp, highest;
  memset(last_comp, 0, sizeof last_comp);
  memset(highest, 0xff, sizeof highest);
  Record crec(ckey, sizeof ckey);
  uint32_t how = DB_SET_RANGE;
  int unreadable = 0;
  int result = 0;
  for (;;) {
    rc = crec.Get(calc, how);
    how = DB_NEXT;
    if (rc == CALDB_DB_NOTFOUND) break;
    if (rc != 0) {
      PR_fprintf(out, "get: %d\n", rc);
      if (!StepOver(calc, &crec, &unreadable)) break;
      continue;
    }
    unreadable = 0;
    if (CompareCal(ckey, last_cal) < 0) {
      if (counting) {
        // The record is read again only to name it in the log; if memory for it is lacking, just
        // the trace is missing.
        CALDB_CALPROPS* loop = EmptyCal(ckey);
        if (loop != nullptr) {
          ovk5_pvt_DeserializeCalProps(loop, static_cast<const char*>(crec.v.data), crec.v.size, nullptr);
          caldb_Log(7, "Found calid=%s in a loop\n", Text(loop->calid));
          FreeCal(&loop);
        }
        if (mode == 4) cal_corruption++;
      }
      crec.Drop();
      CalKey found;
      memset(found, 0, sizeof found);
      caldb_Log(7, "ovk5_pvt_RecoverScanCalPropsCore - Before BinarySearchCalProps");
      ovk5_pvt_BinarySearchCalPropsKey(calc, from->pCalPropsDB, last_cal, cal_highest, found, last_cal);
      caldb_Log(7, "ovk5_pvt_RecoverScanCalPropsCore - After BinarySearchCalProps");
      caldb_Log(7, "ovk5_pvt_RecoverScanCalPropsCore - &CalKeyFound: %s\n", CalHex(found).c_str());
      // The rule of the component scan: a place below the last good key, or not above the last
      // resume, ends the scan instead of repeating it.
      if (CompareCal(found, last_cal) < 0 || CompareCal(found, cal_resumed) <= 0) break;
      memcpy(cal_resumed, found, sizeof found);
      memcpy(ckey, found, sizeof ckey);
      how = DB_SET_RANGE;
      continue;
    }
    memcpy(last_cal, ckey, sizeof ckey);
    CALDB_CALPROPS* cal = EmptyCal(ckey);
    if (cal == nullptr) {
      caldb_Log(3, "ovk5_pvt_RecoverScanCalPropsCore:ZR_NEW: %d %s\n", CALDB_ERR_NOMEM, strerror(CALDB_ERR_NOMEM));
      result = CALDB_ERR_NOMEM;
      break;
    }
    ovk5_pvt_DeserializeCalProps(cal, static_cast<const char*>(crec.v.data), crec.v.size, nullptr);
    crec.Drop();
    // Without a calid neither the calendar nor its components could be written, so the whole
    // calendar is passed over.
    if (cal->calid == nullptr || cal->calid[0] == '\0') {
      PR_fprintf(out, "Bad record of calprops with empty calid found\n");
      cal_corruption++;
      FreeCal(&cal);
      continue;
    }
    // The hash is taken from the key the cursor returned, not from the record, because the
    // components are looked up by that same key.
    memcpy(cal->calidhash, ckey, sizeof ckey);
    cal->storeflags = CALDB_CALPROPS_HASH_VALID;
    if (counting) scanned++;
    CALDB_CALPROPS* probe = nullptr;
    // A repair writes the calendar first, so that it is in to before its components, and only when
    // to does not have it.
    if (mode == 2 && caldb_RecoverReadCalProps(to, ckey, &probe) == CALDB_DB_NOTFOUND) {
      ovk5_pvt_WriteCalProps(to, cal, 0, 0);
      caldb_Log(7, "ovk5_pvt_RecoverScanCalPropsCore: Found CalID=%s\n", cal->calid);
    }
    FreeCal(&probe);
    // Met by the cursor but not found by its key: the calendar exists, yet a normal reader would
    // not reach it.
    if (mode == 4 && counting && caldb_RecoverReadCalProps(from, ckey, &probe) == CALDB_DB_NOTFOUND) {
      PR_fprintf(out, "calendar %s cannot be accessed\n", cal->calid);
      cal_inaccessible++;
    }
    FreeCal(&probe);

    // The calendar's components: the keys that start with its hash.
    CompKey key, resumed;
    // The hash followed by zeros is the lowest key a component of this calendar can have, so the
    // first read lands on its first component or, if it has none, on one of a later calendar.
    memset(key, 0, sizeof key);
    memcpy(key, ckey, sizeof ckey);
    memset(resumed, 0, sizeof resumed);
    Record rec(key, sizeof key);
    uint32_t step = DB_SET_RANGE;
    int comp_unreadable = 0;
    for (;;) {
      const int got = rec.Get(compc, step);
      step = DB_NEXT;
      if (got == CALDB_DB_NOTFOUND) break;
      if (got != 0) {
        caldb_Log(3, "ovk5_pvt_RecoverScanCalPropsCore: get: %d\n", got);
        if (!StepOver(compc, &rec, &comp_unreadable)) break;
        continue;
      }
      comp_unreadable = 0;
      // The cursor is shared by all calendars, so a damaged place may show at the first component
      // of a calendar as well as between two of them.
      if (CompareComp(key, last_comp) <= 0) {
        if (mode == 4) comp_corruption++;
        rec.Drop();
        CompKey found;
        memset(found, 0, sizeof found);
        ovk5_pvt_BinarySearchCompKey(compc, db, cal, last_comp, highest, found, last_comp);
        if (CompareComp(found, last_comp) < 0 || CompareComp(found, resumed) <= 0) break;
        memcpy(resumed, found, sizeof found);
        memcpy(key, found, sizeof key);
        step = DB_SET_RANGE;
        continue;
      }
      // This must come before last_comp is moved. The key belongs to a later calendar, whose own
      // loop will read it again; had it been noted as the last one, it would then be taken for
      // damage.
      if (memcmp(key, ckey, sizeof ckey) != 0) break;
      memcpy(last_comp, key, sizeof key);
      CALDB_COMPONENT* comp = caldb_NewComponent(type);
      if (comp == nullptr) {
        result = CALDB_ERR_NOMEM;
        break;
      }
      ovk5_pvt_DeserializeComponent(cal, comp, static_cast<const char*>(rec.v.data), rec.v.size, nullptr);
      rec.Drop();
      char rid[32] = "";
      // A recurrence id of 86400 becomes "19700102T000000Z"; for 0 the text stays empty.
      if (comp->rid != 0) cal_strgmtime(rid, sizeof rid, "%Y%m%dT%H%M%SZ", static_cast<time_t>(comp->rid));
      const char* uid = Text(comp->uid);
      caldb_Log(7, "ovk5_pvt_RecoverScanCalPropsCore - Comps found for calid: %s, uid %s, rid %s\n", cal->calid,
                uid, rid);
      int read = 0;
      // Two different questions: whether the key can be looked up in the scanned database, and
      // whether the component-driven check has met the component too and put it into to. The
      // second makes sense only if that check has run before with the same to; otherwise each
      // component is reported as inconsistent.
      if (mode == 4) {
        if (MissingIn(from, key, type, cal, &read)) {
          PR_fprintf(out, "component %s %s not accessible in %s\n", uid, rid, cal->calid);
          comp_inaccessible++;
        }
        if (MissingIn(to, key, type, cal, &read)) {
          PR_fprintf(out, "component inconsistency: %s %s in %s\n", uid, rid, cal->calid);
          comp_corruption++;
        }
      } else if (mode == 2 && MissingIn(to, key, type, cal, &read)) {
        written++;
        const int w = ovk5_pvt_WriteComponent(to, cal, comp, kCopyWriteFlags, nullptr);
        if (w != 0) caldb_Log(3, "ovk5_pvt_RecoverScanCalPropsCore: caldb_WriteComponent returned %d\n", w);
      }
      caldb_FreeComponent(&comp);
    }
    FreeCal(&cal);
    // The inner loop can end only itself, so lack of memory is passed on here, after the calendar
    // has been freed.
    if (result != 0) break;
  }
  if (mode == 2 && written != 0) PR_fprintf(out, "%d components written\n", written);
  if (counting) PR_fprintf(out, "%d calendars scanned\n", scanned);
  if (mode == 4) {
    if (cal_inaccessible != 0) PR_fprintf(out, "%d calendars cannot be accessed\n", cal_inaccessible);
    if (cal_corruption != 0) PR_fprintf(out, "%d possible point(s) of corruption found in calprops db\n", cal_corruption);
    if (comp_inaccessible != 0)
      PR_fprintf(out, "%d %s not accessible\n", comp_inaccessible, todo ? "todo(s)" : "event(s)");
    if (comp_corruption != 0)
      PR_fprintf(out, "%d possible point(s) of corruption found in %s db\n", comp_corruption, todo ? "todos" : "events");
  }
  calc->close(calc);
  compc->close(compc);
  return result;
}

extern "C" int ovk5_pvt_RecoverScanCalProps(DB_SUBSYSTEM* from, DB_SUBSYSTEM* to, int flags) {
  int sum = 0;
  if (flags == 0) {
    sum += ovk5_pvt_RecoverScanCalPropsCore(from, to, CALDB_COMP_EVENT, 2);
    sum += ovk5_pvt_RecoverScanCalPropsCore(from, to, CALDB_COMP_TODO, 2);
  } else {
    sum += ovk5_pvt_RecoverScanCalPropsCore(from, to, CALDB_COMP_EVENT, 4);
    // Set for the one call only and cleared after it, so that the next scan counts its calendars
    // again.
    scan_cal_done = 1;
    sum += ovk5_pvt_RecoverScanCalPropsCore(from, to, CALDB_COMP_TODO, 4);
    scan_cal_done = 0;
  }
  return sum;
}

extern "C" int ovk5_pvt_RecoverScanGSECore(DB_SUBSYSTEM* from, DB_SUBSYSTEM* to, int, int mode) {
  if (to == nullptr) to = from;
  DBC* cursor = nullptr;
  const int rc = ovk5_pvt_DbCode(from->pGseDB->cursor(from->pGseDB, nullptr, &cursor, 0));
  if (rc != 0) {
    caldb_Log(3, "ovk5_pvt_RecoverScanGSECore: pCalCompDB->cursor() returned %d\n", rc);
    return rc;
  }
  PRFileDesc* out = Console();
  PR_fprintf(out, "Scanning gse database...\n");
  uint8_t key[CALDB_GSE_KEY_SIZE];
  memset(key, 0, sizeof key);
  Record rec(key, sizeof key);
  int count = 0;
  int unreadable = 0;
  for (;;) {
    // On a new cursor DB_NEXT starts with the first record, so no start key is needed. The order
    // of the keys is not checked here, unlike in the component scans.
    const int got = rec.Get(cursor, DB_NEXT);
    if (got == CALDB_DB_NOTFOUND) break;
    if (got != 0) {
      caldb_Log(3, "ovk5_pvt_RecoverScanGSECore: get: %d\n", got);
      if (!StepOver(cursor, &rec, &unreadable)) break;
      continue;
    }
    unreadable = 0;
    CALDB_GSE_ENTRY* e = caldb_NewGseEntry();
    if (e == nullptr) {
      caldb_Log(3, "ovk5_pvt_RecoverScanGSECore: cal_NewGseEntry returned %d %s\n", CALDB_ERR_NOMEM,
                strerror(CALDB_ERR_NOMEM));
      cursor->close(cursor);
      return CALDB_ERR_NOMEM;
    }
    ovk5_pvt_DeserializeGseEntry(e, static_cast<const char*>(rec.v.data), rec.v.size);
    rec.Drop();
    count++;
    // 22 is 16 + 4 + 2, so one of these bits is enough to have the entries only counted; mode 0
    // copies. Note that 2 means copying in the component scan but counting here.
    if ((mode & 22) == 0) {
      // "to" gives the entry an offset of its own.
      e->offset = 0;
      ovk5_pvt_WriteGseEntry(to, nullptr, e, nullptr);
    }
    caldb_FreeGseEntry(&e);
  }
  PR_fprintf(out, "%d gse entries scanned\n", count);
  cursor->close(cursor);
  return 0;
}

extern "C" int ovk5_pvt_RecoverScanComponents(DB_SUBSYSTEM* from, DB_SUBSYSTEM* to, unsigned flags) {
  caldb_Log(7, "ovk5_pvt_RecoverScanComponents - Enter");
  int sum = 0;
  if (flags == 0 || (flags & 0x100000) != 0) {
    sum += ovk5_pvt_RecoverScanComponentsCore(from, to, CALDB_COMP_EVENT, 1);
    sum += ovk5_pvt_RecoverScanComponentsCore(from, to, CALDB_COMP_TODO, 1);
    sum += ovk5_pvt_RecoverScanComponentsCore(from, to, CALDB_COMP_EVENT, 2);
    sum += ovk5_pvt_RecoverScanComponentsCore(from, to, CALDB_COMP_TODO, 2);
    sum += ovk5_pvt_RecoverScanDeleteLogCore(from, to, 0, 0);
    // Of the repairs, 0x100000 includes the queue and 0 does not. The test is for the bit, so
    // 0x100001 repairs as well, while 1 only checks.
    if ((flags & 0x100000) != 0) sum += ovk5_pvt_RecoverScanGSECore(from, to, 0, 0);
  } else {
    sum += ovk5_pvt_RecoverScanComponentsCore(from, to, CALDB_COMP_EVENT, 4);
    sum += ovk5_pvt_RecoverScanComponentsCore(from, to, CALDB_COMP_TODO, 4);
    sum += ovk5_pvt_RecoverScanDeleteLogCore(from, to, 0, 8);
    sum += ovk5_pvt_RecoverScanGSECore(from, to, 0, 22);
  }
  caldb_Log(7, "ovk5_pvt_RecoverScanComponents - Exit");
  return sum;
}
