// Recovery scans: a possibly damaged store read record by record, what can be read
// written into a second store, or damage only counted. The cursors are stepped here;
// a key that comes back below the last good one marks a damaged B-tree, and the scan
// finds a key beyond the damage by bisecting the key space.

#include <prio.h>
#include <prprf.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "caldb.h"
#include "calacl.h"
#include "calprops.h"
#include "compfmt.h"
#include "compstore.h"
#include "config.h"
#include "dbenv.h"
#include "dbkeys.h"
#include "deletelog.h"
#include "gse.h"
#include "recoverkeys.h"
#include "recoverscan.h"
#include "serialize.h"

// What an edition compiled from this source may set in its names header: how a
// component is read back, and how its scans meet an unreadable record.
#ifdef CDWP_EDITION_HEADER
#include CDWP_EDITION_HEADER
#endif
#ifndef CDWP_DESERIALIZE_COMPONENT
// The component pass hands over a null cal here until it has loaded its first calendar, so a
// replacement set by an edition has to accept that as well.
#define CDWP_DESERIALIZE_COMPONENT(cal, c, pos, remaining, next) \
  caldb_pvt_DeserializeComponent(cal, c, pos, remaining, next, CALDB_SERIALIZE_MODE_PLAIN)
#endif
#ifndef CDWP_DESERIALIZE_CALPROPS
#define CDWP_DESERIALIZE_CALPROPS caldb_pvt_DeserializeCalProps
#endif
// 0: only the component passes step over a record too long for their key (12), and a
// failed step or any other read failure ends a pass, whose counts are printed at every
// stop. 1: every pass steps over every unreadable record, a bounded number in a row,
// and prints its counts once.
#ifndef CALDB_RECOVER_STEPS_OVER_ANY
#define CALDB_RECOVER_STEPS_OVER_ANY 0
#endif
// Whether the walk of a calendar's components takes a key equal to the last good one.
#ifndef CALDB_RECOVER_WALK_TAKES_EQUAL_KEY
#define CALDB_RECOVER_WALK_TAKES_EQUAL_KEY 1
#endif
// The result of a delete-log pass whose cursor cannot be opened.
#ifndef CALDB_RECOVER_DELETELOG_CURSOR_FAILED
#define CALDB_RECOVER_DELETELOG_CURSOR_FAILED(rc) (rc)
#endif
#ifndef CALDB_RECOVER_MASTER_PASS
// At 0 both the recurring-database pass and its two calls in caldb_pvt_RecoverScanComponents are
// compiled out, so the sum there simply lacks that term.
#define CALDB_RECOVER_MASTER_PASS 1
#endif

// caldb_pvt_RecoverScanCalProps sets and clears this around its second checking pass.
// caldb_pvt_RecoverScanCalPropsCore reads it once, at its start, so a change during a pass has no
// effect on that pass.
int iScanCalDone = 0;

namespace {

constexpr uint32_t kCopyWriteFlags = 0x280000;
constexpr const char* kDefaultAcl = "@@o^a^rsf^g;@@o^c^wdeic^g";
// Berkeley DB 4.2's next with read-modify-write locking, as the delete-log pass asks.
constexpr uint32_t kNextRmw = DB_NEXT | DB_RMW;
// This is a constant and not an #if, so the code for both behaviours is compiled in every edition
// and a change has to keep both valid.
constexpr bool kStepOverAny = CALDB_RECOVER_STEPS_OVER_ANY != 0;
// Consecutive unreadable records a pass steps over before it gives up: past that the
// damage is taken to cover the rest of the file.
constexpr int kMaxUnreadable = 64;

using namespace zrledger;

PRFileDesc* Console() { return PR_GetSpecialFD(PR_StandardOutput); }

DB* CompDB(DB_SUBSYSTEM* r, int todo) { return todo != 0 ? r->pToDosDB : r->pEventsDB; }

void NoMemory(const char* where, const char* what) {
  caldb_Log(3, "%s: %s returned %d %s\n", where, what, CALDB_ERR_NOMEM, strerror(CALDB_ERR_NOMEM));
}

// Strings of a decoded record may be absent, and a null pointer must not reach a %s conversion.
const char* Text(const char* s) { return s != nullptr ? s : ""; }

// Looks the key up afresh, apart from any cursor, and throws the component away. True means "not
// found" and nothing else: another read error gives false and is left in *result, so a caller that
// cares must look at both.
bool MissingIn(DB_SUBSYSTEM* r, const uint8_t* key, int todo, CALDB_CALPROPS* cal, int* result) {
  CALDB_COMPONENT* c = nullptr;
  *result = caldb_RecoverReadComps(r, key, &c, todo, cal);
  caldb_FreeComponent(&c);
  return *result == CALDB_DB_NOTFOUND;
}

// After the read failure rc (not "not found"): steps the cursor over the record it
// could not read. false when the pass is to end.
bool StepOver(DBC* cursor, Record* rec, int rc, int* unreadable) {
  // In this setting only result 12 can be stepped over, and the step itself must succeed; anything
  // else ends the pass.
  if (!kStepOverAny)
    return rc == CALDB_ERR_NOMEM &&
           caldb_pvt_SkipCorruptRecord(cursor, &rec->k, &rec->v, DB_NEXT) == 0;
  // The caller sets the counter back to 0 after each good read, so it measures one unbroken run.
  // The 64th failure in a row is still stepped over (64 > 64 is false); the 65th ends the pass.
  if (++*unreadable > kMaxUnreadable) return false;
  // A failed step other than "not found" still lets the pass go on. The counter above is what
  // keeps that from looping for ever on one spot.
  return caldb_pvt_SkipCorruptRecord(cursor, &rec->k, &rec->v, DB_NEXT) != CALDB_DB_NOTFOUND;
}

// Totals of one component pass. copied goes up before the result of the write is known, so it
// counts attempts; corruption counts the places where the key order broke, not damaged records;
// calendars changes only through the pointer handed to FindCalendar.
struct CompCounts {
  int scanned = 0;
  int copied = 0;
  int inaccessible = 0;
  int corruption = 0;
  int calendars = 0;
};

// The scanned total is printed even when it is 0, the others only when there is something to tell.
// The three damage totals belong to mode 4.
void PrintCompCounts(const CompCounts& n, int todo, int mode) {
  PRFileDesc* out = Console();
  const char* kind = todo ? "todos" : "events";
  PR_fprintf(out, "%d %s scanned\n", n.scanned, kind);
  if (n.copied != 0) PR_fprintf(out, "%d %s copied\n", n.copied, kind);
  if (mode != 4) return;
  if (n.inaccessible != 0)
    PR_fprintf(out, "%d %s cannot be accessed\n", n.inaccessible, todo ? "todo(s)" : "event(s)");
  if (n.corruption != 0)
    PR_fprintf(out, "%d possible points of corruption found in %s db\n", n.corruption, kind);
  if (n.calendars != 0) PR_fprintf(out, "%d calendar(s) not accessible\n", n.calendars);
}

}  // namespace

extern "C" {

// Reads by key through the database handle, not through a cursor, so it succeeds only if the tree
// can be descended to the record. The scans rely on that difference to tell records a cursor can
// see from records a lookup can reach.
int caldb_RecoverReadComps(DB_SUBSYSTEM* r, const uint8_t* key, CALDB_COMPONENT** out, int todo,
                           CALDB_CALPROPS* cal) {
  *out = nullptr;
  // A bad flag leaves *out null, whereas a record that is not found leaves an empty component that
  // the caller still has to free.
  if (todo != 0 && todo != 1) return CALDB_ERR_RECORD_SHORT;
  *out = caldb_NewComponent(todo ? CALDB_COMP_TODO : CALDB_COMP_EVENT);
  if (*out == nullptr) {
    NoMemory(CALDB_PVT_NAME("RecoverReadComps"), "cal_NewEvent");
    return CALDB_ERR_NOMEM;
  }
  // The caller's key is const but a DBT holds a plain pointer, so a local copy is handed to the
  // library.
  CompKey k;
  memcpy(k, key, sizeof k);
  DBT dk = zrledger::UserKey(k, sizeof k);
  DBT dv = zrledger::MallocData();
  DB* db = CompDB(r, todo);
  int rc = caldb_pvt_DbCode(db->get(db, nullptr, &dk, &dv, 0));
  if (rc == 0)
    CDWP_DESERIALIZE_COMPONENT(cal, *out, static_cast<const char*>(dv.data), dv.size, nullptr);
  free(dv.data);
  return rc;
}

// Walks one component database in key order. A key starts with the 16-byte hash of its calendar,
// so the components of one calendar lie together and its properties are looked up once, when the
// hash changes. Mode 1 writes calendars alone, mode 2 writes components the target lacks, and mode
// 4 counts damage while writing both to the target.
int caldb_pvt_RecoverScanComponentsCore(DB_SUBSYSTEM* source, DB_SUBSYSTEM* target, int todo,
                                        int mode) {
  constexpr const char* kName = CALDB_PVT_NAME("RecoverScanComponentsCore");
  caldb_Log(7, "%s", kName);
  if (todo != 0 && todo != 1) return CALDB_ERR_RECORD_SHORT;
  // All modes of this pass can write to the target, mode 4 included, so without a target those
  // writes go to the source.
  if (target == nullptr) target = source;
  const char* acl_text =
      config_get_string(config_getdefaultcache(), "calstore.calendar.default.acl", kDefaultAcl);
  if (acl_text == nullptr) acl_text = kDefaultAcl;
  PRFileDesc* out = Console();
  PR_fprintf(out, todo ? "Scanning todos database...\n" : "Scanning events database...\n");
  CALDB_CALPROPS* cal = nullptr;
  if (caldb_pvt_CreateCalProps(source, nullptr, &cal) != 0 || cal == nullptr) {
    NoMemory(kName, "cal_NewEvent");
    return CALDB_ERR_NOMEM;
  }
  DB* db = CompDB(source, todo);
  DBC* cursor = nullptr;
  int rc = caldb_pvt_DbCode(db->cursor(db, nullptr, &cursor, 0));
  if (rc != 0) {
    caldb_Log(3, "%s: pCalCompDB->cursor() returned %d\n", kName, rc);
    FreeCal(&cal);
    return rc;
  }
  bool have_cal = false;  // cal holds the calendar of the last record read
  CompCounts n;
  CompKey key, last_good, resumed, highest;
  memset(key, 0, sizeof key);
  memset(last_good, 0, sizeof last_good);
  memset(resumed, 0, sizeof resumed);
  memset(highest, 0xff, sizeof highest);
  // The record works on this very buffer: each read leaves its key in key, and writing to key
  // before a DB_SET_RANGE read chooses where the cursor goes.
  Record rec(key, sizeof key);
  // DB_SET_RANGE lands on the first key not below the given one, so starting from zeros it reaches
  // the first record. Each read then falls back to DB_NEXT, until the damage branch asks for
  // another jump.
  uint32_t how = DB_SET_RANGE;
  int unreadable = 0;
  // Only exhausted memory sets this. A pass that ends early at damage or at a failed read still
  // returns 0, so the result alone does not show that every record was reached.
  int result = 0;
  for (;;) {
    rc = rec.Get(cursor, how);
    how = DB_NEXT;
    // The key must be strictly above the last good one; an equal key counts as damage too. With
    // last good key 7, reading 9 is taken as a record, while 7 or 3 goes to the search below.
    if (rc == 0 && CompareComp(key, last_good) > 0) {
      unreadable = 0;
      memcpy(last_good, key, sizeof key);
      n.scanned++;
      CALDB_COMPONENT* comp = caldb_NewComponent(todo ? CALDB_COMP_TODO : CALDB_COMP_EVENT);
      if (comp == nullptr) {
        NoMemory(kName, "cal_NewEvent");
        result = CALDB_ERR_NOMEM;
        break;
      }
      CDWP_DESERIALIZE_COMPONENT(have_cal ? cal : nullptr, comp,
                                 static_cast<const char*>(rec.v.data), rec.v.size, nullptr);
      rec.Drop();
      caldb_Log(7, "%s: component %s %s %lu found in %s", kName, CalHex(key).c_str(),
                Text(comp->uid), static_cast<unsigned long>(static_cast<uint32_t>(comp->rid)),
                Text(cal->calid));
      // Compares the hash of the calendar in hand with the first 16 bytes of the key. As long as
      // they agree, the calendar already loaded serves the next component without another lookup.
      if (!have_cal || memcmp(cal->calidhash, key, CALDB_CALPROPS_KEY_SIZE) != 0) {
        FreeCal(&cal);
        bool no_memory = false;
        const CalOrigin origin =
            FindCalendar(source, target, key, comp, &cal, &n.calendars, &no_memory);
        // When no calendar turns up, an empty one for this hash takes its place, so the code below
        // can use cal without a null test. Its missing calid is what later keeps the component
        // from being written.
        if (!no_memory && cal == nullptr && (cal = EmptyCal(key)) == nullptr) {
          NoMemory(kName, "cal_NewEvent");
          no_memory = true;
        }
        if (no_memory) {
          caldb_FreeComponent(&comp);
          result = CALDB_ERR_NOMEM;
          break;
        }
        have_cal = true;
        // Without an id there is nothing worth storing, so such a calendar is skipped in every
        // mode.
        if (origin != CalOrigin::kNone && cal->calid != nullptr) {
          if (mode == 4) {
            int w = caldb_pvt_WriteCalProps(target, cal, 0, 0);
            if (w != 0) PR_fprintf(out, CALDB_PVT_NAME("WriteCalProps") " returns %d\n", w);
          } else if (mode == 1) {
            // Properties that were guessed and not read get the configured default access list
            // before they are stored.
            if (origin == CalOrigin::kGuessed) acl_misc_reset_ACL(acl_text, &cal->acl);
            CALDB_CALPROPS* there = nullptr;
            // A calendar that came from the target is there already. For the others the target is
            // asked first, so properties it already holds are not overwritten.
            if (origin != CalOrigin::kTarget &&
                caldb_RecoverReadCalProps(target, key, &there) == CALDB_DB_NOTFOUND) {
              int w = caldb_pvt_WriteCalProps(target, cal, 0, 0);
              if (w != 0) PR_fprintf(out, CALDB_PVT_NAME("WriteCalProps") " returns %d\n", w);
            }
            // Freed whatever the read returned, since the reader hands back an object on failure
            // as well.
            FreeCal(&there);
          }
        }
      }
      const bool has_calid = cal->calid != nullptr;
      // The component takes over its calendar's id when its own is absent or different, so it is
      // written under the calendar its key belongs to. The old string is freed first because the
      // component owns it.
      if (has_calid && (comp->calid == nullptr || strcmp(comp->calid, cal->calid) != 0)) {
        free(comp->calid);
        comp->calid = strdup(cal->calid);
      }
      int read = 0;
      if (mode == 4) {
        // The cursor has just delivered this record, so a lookup that does not find it means the
        // path down the tree to it is broken.
        if (MissingIn(source, key, todo, cal, &read)) n.inaccessible++;
        if (has_calid) {
          n.copied++;
          int w = caldb_pvt_WriteComponent(target, cal, comp, kCopyWriteFlags, nullptr);
          if (w != 0) caldb_Log(3, "%s: caldb_WriteComponent returned %d\n", kName, w);
          caldb_Log(7, "%s: component %s %lu written to temporary db for %s\n", kName,
                    Text(comp->uid), static_cast<unsigned long>(static_cast<uint32_t>(comp->rid)),
                    cal->calid);
        } else {
          PR_fprintf(out, "calid not found in calprops, not writing this component %s %lu\n",
                     Text(comp->uid), static_cast<unsigned long>(static_cast<uint32_t>(comp->rid)));
        }
      } else if ((mode & 2) != 0 && has_calid) {
        if (MissingIn(target, key, todo, cal, &read)) {
          n.copied++;
          int w = caldb_pvt_WriteComponent(target, cal, comp, kCopyWriteFlags, nullptr);
          if (w != 0) caldb_Log(3, "%s: caldb_WriteComponent returned %d\n", kName, w);
        } else if (read != 0) {
          caldb_Log(3, "%s: caldb_RecoverReadComps returned %d\n", kName, read);
        }
      }
      caldb_FreeComponent(&comp);
      continue;
    }
    if (rc == 0) {
      // Not above the last good key: the B-tree is damaged here.
      unreadable = 0;
      if (mode == 4) n.corruption++;
      rec.Drop();
      CompKey found;
      memset(found, 0, sizeof found);
      caldb_Log(7, "%s - Before BinarySearch", kName);
      caldb_Log(7, CALDB_PVT_NAME("RecoverScanCompoonentsCore") " - pKeyToCompare %s",
                CompHex(last_good).c_str());
      // last_good serves twice, as the lower end of the search and as the key the cursor has to
      // get beyond. The upper end is all 0xff, so the search covers the rest of the key space.
      caldb_pvt_BinarySearchCompKey(cursor, db, cal, last_good, highest, found, last_good);
      caldb_Log(7, "%s - After BinarySearch", kName);
      caldb_Log(7, "%s - pKeyFound: %s", kName, CompHex(found).c_str());
      // Resuming where an earlier resume already led would loop: the scan ends.
      if (CompareComp(found, last_good) < 0 || CompareComp(found, resumed) <= 0) break;
      memcpy(resumed, found, sizeof found);
      memcpy(key, found, sizeof key);
      how = DB_SET_RANGE;
      continue;
    }
    if (!kStepOverAny) PrintCompCounts(n, todo, mode);
    if (rc == CALDB_DB_NOTFOUND) break;
    PR_fprintf(out, "get: %d\n", rc);
    if (rc == CALDB_ERR_NOMEM) PR_fprintf(out, "corrupted database key value\n");
    if (!StepOver(cursor, &rec, rc, &unreadable)) break;
  }
  // Covers the exits that have not printed yet: no memory, and the break out of the damage branch,
  // where rc is still 0. In the other setting nothing was printed in the loop, so this is the
  // single report.
  if (kStepOverAny || result != 0 || rc == 0) PrintCompCounts(n, todo, mode);
  cursor->close(cursor);
  FreeCal(&cal);
  return result;
}

// Comes from the other side than the component pass: the outer loop walks the calendars, and for
// each one the inner loop walks the component keys that begin with its hash. Mode 2 writes what
// the target lacks; mode 4 writes nothing and only compares and counts.
int caldb_pvt_RecoverScanCalPropsCore(DB_SUBSYSTEM* source, DB_SUBSYSTEM* target, int todo,
                                      int mode) {
  constexpr const char* kName = CALDB_PVT_NAME("RecoverScanCalPropsCore");
  caldb_Log(7, "%s", kName);
  if (target == nullptr) target = source;
  if (todo != 0 && todo != 1) return CALDB_ERR_RECORD_SHORT;
  PRFileDesc* out = Console();
  PR_fprintf(out, todo ? "Scanning calprops database to uncover todos...\n"
                       : "Scanning calprops database to uncover events...\n");
  DBC* calc = nullptr;
  int rc = caldb_pvt_DbCode(source->pCalPropsDB->cursor(source->pCalPropsDB, nullptr, &calc, 0));
  if (rc != 0) {
    caldb_Log(3, "%s: pCalPropsDB->cursor() returned %d\n", kName, rc);
    return rc;
  }
  DB* db = CompDB(source, todo);
  DBC* compc = nullptr;
  rc = caldb_pvt_DbCode(db->cursor(db, nullptr, &compc, 0));
  if (rc != 0) {
    caldb_Log(3, "%s: pCompDB->cursor() returned %d\n", kName, rc);
    calc->close(calc);
    return rc;
  }
  const bool counting = iScanCalDone == 0;
  int scanned = 0, cal_inaccessible = 0, cal_corruption = 0, written = 0, comp_inaccessible = 0,
      comp_corruption = 0;
  CalKey ckey, last_cal, cal_resumed, cal_highest;
  memset(ckey, 0, sizeof ckey);
  memset(last_cal, 0, sizeof last_cal);
  memset(cal_resumed, 0, sizeof cal_resumed);
  memset(cal_highest, 0xff, sizeof cal_highest);
  // Kept outside the calendar loop on purpose of order: hashes rise from one calendar to the next,
  // so component keys have to rise over the whole pass and not just within one calendar.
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
    if (rc != 0) {
      if (rc == CALDB_DB_NOTFOUND || !kStepOverAny) break;
      PR_fprintf(out, "get: %d\n", rc);
      if (!StepOver(calc, &crec, rc, &unreadable)) break;
      continue;
    }
    unreadable = 0;
    // Only a lower key marks damage here; a key equal to the last one is taken as a record, unlike
    // in the component pass.
    if (CompareCal(ckey, last_cal) < 0) {
      if (counting) {
        // Decoded just to name the calendar in the trace. If memory for it is lacking, the trace
        // is lost but the damage is still counted.
        CALDB_CALPROPS* loop = EmptyCal(ckey);
        if (loop != nullptr) {
          CDWP_DESERIALIZE_CALPROPS(loop, static_cast<const char*>(crec.v.data), crec.v.size,
                                    nullptr);
          caldb_Log(7, "Found calid=%s in a loop\n", Text(loop->calid));
          FreeCal(&loop);
        }
        if (mode == 4) cal_corruption++;
      }
      crec.Drop();
      CalKey found;
      memset(found, 0, sizeof found);
      caldb_Log(7, "%s - Before BinarySearchCalProps", kName);
      caldb_pvt_BinarySearchCalPropsKey(calc, source->pCalPropsDB, last_cal, cal_highest, found,
                                        last_cal);
      caldb_Log(7, "%s - After BinarySearchCalProps", kName);
      caldb_Log(7, "%s - &CalKeyFound: %s\n", kName, CalHex(found).c_str());
      // The same stop rule as in the component pass: the search has to lead beyond every earlier
      // resume, or the walk over the calendars ends.
      if (CompareCal(found, last_cal) < 0 || CompareCal(found, cal_resumed) <= 0) {
        rc = CALDB_DB_NOTFOUND;
        break;
      }
      memcpy(cal_resumed, found, sizeof found);
      memcpy(ckey, found, sizeof ckey);
      how = DB_SET_RANGE;
      continue;
    }
    // Moved forward before the record is decoded, so a calendar rejected below for its empty id
    // still counts for the key order.
    memcpy(last_cal, ckey, sizeof ckey);
    CALDB_CALPROPS* cal = EmptyCal(ckey);
    if (cal == nullptr) {
      caldb_Log(3, "%s:ZR_NEW: %d %s\n", kName, CALDB_ERR_NOMEM, strerror(CALDB_ERR_NOMEM));
      result = CALDB_ERR_NOMEM;
      break;
    }
    CDWP_DESERIALIZE_CALPROPS(cal, static_cast<const char*>(crec.v.data), crec.v.size, nullptr);
    crec.Drop();
    if (cal->calid == nullptr || cal->calid[0] == '\0') {
      PR_fprintf(out, "Bad record of calprops with empty calid found\n");
      cal_corruption++;
      FreeCal(&cal);
      continue;
    }
    // Set after decoding, so the hash is the one the record was found under, whatever its contents
    // said. The flags are assigned and not added to, which drops any the decoder may have set.
    memcpy(cal->calidhash, ckey, sizeof ckey);
    cal->storeflags = CALDB_CALPROPS_HASH_VALID;
    if (counting) scanned++;
    CALDB_CALPROPS* probe = nullptr;
    if (mode == 2 && counting &&
        caldb_RecoverReadCalProps(target, ckey, &probe) == CALDB_DB_NOTFOUND) {
      caldb_pvt_WriteCalProps(target, cal, 0, 0);
      caldb_Log(7, "%s: Found CalID=%s\n", kName, cal->calid);
    }
    // probe is used for two reads and freed after each. The second free also runs when the second
    // read was skipped, so it depends on this one leaving the pointer null.
    FreeCal(&probe);
    if (mode == 4 && counting &&
        caldb_RecoverReadCalProps(source, ckey, &probe) == CALDB_DB_NOTFOUND) {
      PR_fprintf(out, "calendar %s cannot be accessed\n", cal->calid);
      cal_inaccessible++;
    }
    FreeCal(&probe);

    // The calendar's components: the keys that start with its hash.
    CompKey key, resumed;
    memset(key, 0, sizeof key);
    // The hash followed by 20 zero bytes is the lowest key this calendar can have. If it has no
    // components, the cursor lands on a later calendar's key and the prefix test ends the walk at
    // once.
    memcpy(key, ckey, sizeof ckey);
    memset(resumed, 0, sizeof resumed);
    Record rec(key, sizeof key);
    uint32_t step = DB_SET_RANGE;
    int comp_unreadable = 0;
    for (;;) {
      int got = rec.Get(compc, step);
      step = DB_NEXT;
      if (got != 0) {
        if (got == CALDB_DB_NOTFOUND || !kStepOverAny) break;
        caldb_Log(3, "%s: get: %d\n", kName, got);
        if (!StepOver(compc, &rec, got, &comp_unreadable)) break;
        continue;
      }
      comp_unreadable = 0;
      const int order = CompareComp(key, last_comp);
      if (order < 0 || (order == 0 && !CALDB_RECOVER_WALK_TAKES_EQUAL_KEY)) {
        if (mode == 4) comp_corruption++;
        rec.Drop();
        CompKey found;
        memset(found, 0, sizeof found);
        caldb_Log(7, "%s - Before BinarySearchCompKey", kName);
        caldb_Log(7, "%s - pKey %s", kName, CompHex(key).c_str());
        caldb_Log(7, "%s - pKeyToCompare %s", kName, CompHex(last_comp).c_str());
        // The upper end is not limited to this calendar, so the search may lead into a later one;
        // the prefix test then ends this walk.
        caldb_pvt_BinarySearchCompKey(compc, db, cal, last_comp, highest, found, last_comp);
        caldb_Log(7, "%s - After BinarySearchCompKey", kName);
        caldb_Log(7, "%s - pCompKeyFound: %s\n", kName, CompHex(found).c_str());
        // This leaves only the inner loop: the walk of this calendar ends and the outer loop goes
        // on with the next one.
        if (CompareComp(found, last_comp) < 0 || CompareComp(found, resumed) <= 0) break;
        memcpy(resumed, found, sizeof found);
        memcpy(key, found, sizeof key);
        step = DB_SET_RANGE;
        continue;
      }
      // Must come before last_comp is updated. The key that ends this walk usually belongs to the
      // next calendar, which will read it again; recorded here, it would look like an equal key,
      // and an edition that refuses those would take it for damage.
      if (memcmp(key, ckey, sizeof ckey) != 0) break;
      memcpy(last_comp, key, sizeof key);
      caldb_Log(7, "%s - LastCompKeyRead %s", kName, CompHex(key).c_str());
      CALDB_COMPONENT* comp = caldb_NewComponent(todo ? CALDB_COMP_TODO : CALDB_COMP_EVENT);
      if (comp == nullptr) {
        NoMemory(kName, "cal_NewEvent");
        // This return bypasses the common ending, so the calendar and both cursors are released
        // here, and no totals are printed.
        FreeCal(&cal);
        calc->close(calc);
        compc->close(compc);
        return CALDB_ERR_NOMEM;
      }
      CDWP_DESERIALIZE_COMPONENT(cal, comp, static_cast<const char*>(rec.v.data), rec.v.size,
                                 nullptr);
      rec.Drop();
      // Stays empty for a component without a recurrence id, so the messages show the uid alone.
      char rid[32] = "";
      if (comp->rid != 0)
        cal_strgmtime(rid, sizeof rid, "%Y%m%dT%H%M%SZ", static_cast<time_t>(comp->rid));
      // May point into the component, so it must not be used after comp is freed at the end of the
      // loop.
      const char* uid = Text(comp->uid);
      caldb_Log(7, "%s - Comps found for calid: %s, uid %s, rid %s\n", kName, cal->calid, uid, rid);
      int read = 0;
      if (mode == 4) {
        if (MissingIn(source, key, todo, cal, &read)) {
          PR_fprintf(out, "component %s %s not accessible in %s\n", uid, rid, cal->calid);
          comp_inaccessible++;
        }
        // This pass does not fill the target in mode 4, so the comparison means something only if
        // the target was filled beforehand. A component missing there adds to the same total as a
        // break in the key order.
        if (MissingIn(target, key, todo, cal, &read)) {
          PR_fprintf(out, "component inconsistency: %s %s in %s\n", uid, rid, cal->calid);
          comp_corruption++;
        }
      } else if (mode == 2 && MissingIn(target, key, todo, cal, &read)) {
        written++;
        int w = caldb_pvt_WriteComponent(target, cal, comp, kCopyWriteFlags, nullptr);
        if (w != 0) caldb_Log(3, "%s: caldb_WriteComponent returned %d\n", kName, w);
      }
      caldb_FreeComponent(&comp);
    }
    FreeCal(&cal);
  }
  if (mode == 2 && written != 0) PR_fprintf(out, "%d components written\n", written);
  if (counting) PR_fprintf(out, "%d calendars scanned\n", scanned);
  if (mode == 4) {
    if (cal_inaccessible != 0) PR_fprintf(out, "%d calendars cannot be accessed\n", cal_inaccessible);
    if (cal_corruption != 0)
      PR_fprintf(out, "%d possible point(s) of corruption found in calprops db\n", cal_corruption);
    if (comp_inaccessible != 0)
      PR_fprintf(out, "%d %s not accessible\n", comp_inaccessible, todo ? "todo(s)" : "event(s)");
    if (comp_corruption != 0)
      PR_fprintf(out, "%d possible point(s) of corruption found in %s db\n", comp_corruption,
                 todo ? "todos" : "events");
  }
  // Where unreadable records are not stepped over, the failure that ended the calendar loop is
  // reported here; in the other setting it was printed inside the loop.
  if (!kStepOverAny && rc != 0 && rc != CALDB_DB_NOTFOUND) PR_fprintf(out, "get: %d\n", rc);
  calc->close(calc);
  compc->close(compc);
  return result;
}

// Reads each entry, turns it into a component, because that is what the writer takes, and stores
// it unless bit 8 of mode is set. Keys are not checked for order, so this pass neither detects a
// damaged tree nor jumps past one.
int caldb_pvt_RecoverScanDeleteLogCore(DB_SUBSYSTEM* source, DB_SUBSYSTEM* target, int,
                                       int mode) {
  constexpr const char* kName = CALDB_PVT_NAME("ScanDeleteLog");
  caldb_Log(7, "%s", kName);
  if (target == nullptr) target = source;
  PRFileDesc* out = Console();
  PR_fprintf(out, "Scanning deletelog database...\n");
  DBC* cursor = nullptr;
  int rc = caldb_pvt_DbCode(source->pDeleteLogDB->cursor(source->pDeleteLogDB, nullptr, &cursor, 0));
  if (rc != 0) {
    caldb_Log(3, "%s: pDB->cursor() returned %d\n", kName, rc);
    return CALDB_RECOVER_DELETELOG_CURSOR_FAILED(rc);
  }
  uint8_t key[CALDB_DELETELOG_KEY_SIZE];
  memset(key, 0, sizeof key);
  Record rec(key, sizeof key);
  int count = 0;
  int unreadable = 0;
  for (;;) {
    // The first DB_NEXT on a cursor that has no position yet returns the first record, so no
    // DB_SET_RANGE start is needed.
    rc = rec.Get(cursor, kNextRmw);
    if (rc != 0) {
      if (rc == CALDB_DB_NOTFOUND) break;
      caldb_Log(3, "%s: get: %d\n", kName, rc);
      if (!kStepOverAny || !StepOver(cursor, &rec, rc, &unreadable)) break;
      continue;
    }
    unreadable = 0;
    CALDB_DELETELOG_ENTRY* e = caldb_NewDeleteLogEntry();
    if (e == nullptr) {
      caldb_Log(3, "%s: caldb_NewDeleteLogEntry returned %d %s\n", kName, CALDB_ERR_NOMEM,
                strerror(CALDB_ERR_NOMEM));
      cursor->close(cursor);
      return CALDB_ERR_NOMEM;
    }
    caldb_pvt_DeserializeDeleteLogEntry(e, static_cast<const char*>(rec.v.data), rec.v.size,
                                        nullptr);
    rec.Drop();
    CALDB_COMPONENT* c = nullptr;
    int made = caldb_pvt_RebuildDeleteLogComponent(e, 1, &c);
    // An entry that can be read but not rebuilt ends the pass with that error and without a total,
    // in contrast to an unreadable record, which may be stepped over.
    if (made != 0) {
      caldb_FreeDeleteLogEntry(&e);
      cursor->close(cursor);
      return made;
    }
    // A recurring entry keeps its type, so that the copy keeps its lists.
    c->type = e->type;
    count++;
    if ((mode & 8) == 0) caldb_pvt_WriteDeleteLogEntry(target, nullptr, c);
    caldb_FreeComponent(&c);
    caldb_FreeDeleteLogEntry(&e);
  }
  PR_fprintf(out, "%d deletelog entries scanned\n", count);
  cursor->close(cursor);
  return 0;
}

int caldb_pvt_RecoverScanGSECore(DB_SUBSYSTEM* source, DB_SUBSYSTEM* target, int, int mode) {
  constexpr const char* kName = CALDB_PVT_NAME("RecoverScanGSECore");
  if (target == nullptr) target = source;
  DBC* cursor = nullptr;
  int rc = caldb_pvt_DbCode(source->pGseDB->cursor(source->pGseDB, nullptr, &cursor, 0));
  if (rc != 0) {
    caldb_Log(3, "%s: pCalCompDB->cursor() returned %d\n", kName, rc);
    return rc;
  }
  PRFileDesc* out = Console();
  PR_fprintf(out, "Scanning gse database...\n");
  uint8_t key[CALDB_GSE_KEY_SIZE];
  memset(key, 0, sizeof key);
  Record rec(key, sizeof key);
  int count = 0;
  int unreadable = 0;
  // The step sits in the loop header, so a continue after a skipped record also goes on with
  // DB_NEXT.
  for (uint32_t how = DB_SET_RANGE;; how = DB_NEXT) {
    int got = rec.Get(cursor, how);
    if (got != 0) {
      if (got == CALDB_DB_NOTFOUND || !kStepOverAny) break;
      caldb_Log(3, "%s: get: %d\n", kName, got);
      if (!StepOver(cursor, &rec, got, &unreadable)) break;
      continue;
    }
    unreadable = 0;
    CALDB_GSE_ENTRY* e = caldb_NewGseEntry();
    if (e == nullptr) {
      caldb_Log(3, "%s: cal_NewGseEntry returned %d %s\n", kName, CALDB_ERR_NOMEM,
                strerror(CALDB_ERR_NOMEM));
      cursor->close(cursor);
      return CALDB_ERR_NOMEM;
    }
    caldb_pvt_DeserializeGseEntry(e, static_cast<const char*>(rec.v.data), rec.v.size);
    rec.Drop();
    count++;
    // Writes only when mode shares no bit with 22: the rebuild passes 0 and writes, the check
    // passes 22 and only counts.
    if ((mode & 22) == 0) {
      // The target gives the entry its own offset.
      e->offset = 0;
      caldb_pvt_WriteGseEntry(target, nullptr, e, nullptr);
    }
    caldb_FreeGseEntry(&e);
  }
  PR_fprintf(out, "%d gse entries scanned\n", count);
  cursor->close(cursor);
  return 0;
}

#if CALDB_RECOVER_MASTER_PASS
// Copies records as raw bytes without decoding them, so a damaged value is carried over unchanged.
int caldb_pvt_RecoverScanMasterCore(DB_SUBSYSTEM* source, DB_SUBSYSTEM* target, int, int mode) {
  caldb_Log(7, "caldb_pvt_RecoverScanMasterCore");
  if (target == nullptr) target = source;
  PRFileDesc* out = Console();
  PR_fprintf(out, "Scanning recurring database...\n");
  DBC* cursor = nullptr;
  int rc = caldb_pvt_DbCode(source->pRecurringDB->cursor(source->pRecurringDB, nullptr, &cursor, 0));
  if (rc != 0) {
    caldb_Log(3, "caldb_pvt_RecoverScanMasterCore: pDB->cursor() returned %d\n", rc);
    return rc;
  }
  CompKey key;
  memset(key, 0, sizeof key);
  Record rec(key, sizeof key);
  int count = 0;
  // Any result other than 0 ends the loop, the end of the database and a read error alike,
  // whatever the step-over setting is.
  for (uint32_t how = DB_SET_RANGE; rec.Get(cursor, how) == 0; how = DB_NEXT) {
    count++;
    if ((mode & 50) != 0) continue;
    // Uses the length just read and not the size of the buffer. After a 36-byte key, a 20-byte one
    // leaves 16 old bytes behind it, which would otherwise become part of the stored key.
    DBT k = zrledger::UserKey(key, rec.k.size);
    // Each put commits on its own, so a failed one is reported and the records already copied
    // stay.
    if (target->pRecurringDB->put(target->pRecurringDB, nullptr, &k, &rec.v, DB_AUTO_COMMIT) != 0)
      PR_fprintf(out, "Error writing to target recurring database...\n");
  }
  PR_fprintf(out, "%d recurring entries scanned\n", count);
  cursor->close(cursor);
  return 0;
}
#endif

// Adds up the results of its passes, and a failing pass does not stop those after it. The sum
// shows that something failed but not where: two passes out of memory give 24.
int caldb_pvt_RecoverScanComponents(DB_SUBSYSTEM* source, DB_SUBSYSTEM* target,
                                    CALDB_RECOVER_OPTIONS options) {
  caldb_Log(7, CALDB_PVT_NAME("RecoverScanComponents") " - Enter");
  int sum = 0;
  if (options == 0 || (options & 0x100000) != 0) {
    sum += caldb_pvt_RecoverScanComponentsCore(source, target, 0, 1);
    sum += caldb_pvt_RecoverScanComponentsCore(source, target, 1, 1);
    sum += caldb_pvt_RecoverScanComponentsCore(source, target, 0, 2);
    sum += caldb_pvt_RecoverScanComponentsCore(source, target, 1, 2);
    sum += caldb_pvt_RecoverScanDeleteLogCore(source, target, 0, 0);
    if ((options & 0x100000) != 0) sum += caldb_pvt_RecoverScanGSECore(source, target, 0, 0);
#if CALDB_RECOVER_MASTER_PASS
    sum += caldb_pvt_RecoverScanMasterCore(source, target, 0, 0);
#endif
  } else {
    // Of the checking passes only these two write to the target; the masks 8, 22 and 50 keep the
    // others to counting.
    sum += caldb_pvt_RecoverScanComponentsCore(source, target, 0, 4);
    sum += caldb_pvt_RecoverScanComponentsCore(source, target, 1, 4);
    sum += caldb_pvt_RecoverScanDeleteLogCore(source, target, 0, 8);
    sum += caldb_pvt_RecoverScanGSECore(source, target, 0, 22);
#if CALDB_RECOVER_MASTER_PASS
    sum += caldb_pvt_RecoverScanMasterCore(source, target, 0, 50);
#endif
  }
  caldb_Log(7, CALDB_PVT_NAME("RecoverScanComponents") " - Exit");
  return sum;
}

int caldb_pvt_RecoverScanCalProps(DB_SUBSYSTEM* source, DB_SUBSYSTEM* target, int options) {
  caldb_Log(7, CALDB_PVT_NAME("RecoverScanCalProps") " - Enter");
  int sum = 0;
  if (options == 0) {
    sum += caldb_pvt_RecoverScanCalPropsCore(source, target, 0, 2);
    sum += caldb_pvt_RecoverScanCalPropsCore(source, target, 1, 2);
  } else {
    sum += caldb_pvt_RecoverScanCalPropsCore(source, target, 0, 4);
    // Set for the second pass alone and cleared right after it, or the next scan would leave its
    // calendars uncounted.
    iScanCalDone = 1;
    sum += caldb_pvt_RecoverScanCalPropsCore(source, target, 1, 4);
    iScanCalDone = 0;
  }
  caldb_Log(7, CALDB_PVT_NAME("RecoverScanCalProps") " - Exit");
  return sum;
}

}  // extern "C"
