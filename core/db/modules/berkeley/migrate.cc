// Copying the events, todos and scheduling-queue entries of one store into another
// while replacing calendar ids by a mapping: the calendar-lookup and virtual-domain
// migration and the renaming of calendar ids. The series masters and the delete log
// move with them, so that a series keeps its rules and exception dates and a client
// still learns what was deleted.
//
// The mapping is the tools' table (NSPR's PLHashTable of strings) from an old id to
// the new id, optionally followed by "$" and further text.

#include <plhash.h>
#include <prio.h>
#include <prprf.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "caldb.h"
#include "calprops.h"
#include "compstore.h"
#include "dbkeys.h"
#include "deletelog.h"
#include "gse.h"
#include "migrate.h"
#include "recoverscan.h"
#include "serialize.h"

namespace {

// Write flags of a migrated component.
constexpr uint32_t kMigrateWriteFlags = 0x80000;

PRFileDesc* Console() { return PR_GetSpecialFD(PR_StandardOutput); }

// The new id the mapping holds for id (the text before its first "$"), or false.
bool Lookup(struct hashtable_s* map, const char* id, std::string* out) {
  if (map == nullptr || id == nullptr) return false;
  auto* value = static_cast<const char*>(PL_HashTableLookup(reinterpret_cast<PLHashTable*>(map), id));
  if (value == nullptr) return false;
  const char* dollar = strchr(value, '$');
  out->assign(value, dollar != nullptr ? static_cast<size_t>(dollar - value) : strlen(value));
  return true;
}

// Replaces *value by a new copy of text.
void Replace(char** value, const std::string& text) {
  char* copy = strdup(text.c_str());
  if (copy == nullptr) return;
  free(*value);
  *value = copy;
}

// The value looked up whole.
void MapWhole(struct hashtable_s* map, char** value) {
  std::string renamed;
  if (*value != nullptr && Lookup(map, *value, &renamed)) Replace(value, renamed);
}

// base:suffix renamed by its base, keeping the suffix; true when renamed.
bool MapBase(struct hashtable_s* map, char** value) {
  if (*value == nullptr) return false;
  std::string text = *value;
  size_t colon = text.find(':');
  std::string renamed;
  if (!Lookup(map, text.substr(0, colon).c_str(), &renamed)) return false;
  if (colon != std::string::npos) renamed += text.substr(colon);
  Replace(value, renamed);
  return true;
}

std::string MappedBase(struct hashtable_s* map, const char* value, bool* mapped) {
  char* copy = strdup(value);
  *mapped = copy != nullptr && MapBase(map, &copy);
  std::string out = copy != nullptr ? copy : value;
  free(copy);
  return out;
}

// A per-record line on the C library's standard output.
void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Line(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vprintf(format, ap);
  va_end(ap);
  fflush(stdout);
}

void FreeCal(CALDB_CALPROPS** cal) {
  if (*cal == nullptr) return;
  (*cal)->storeflags = static_cast<uint8_t>((*cal)->storeflags & CALDB_CALPROPS_HASH_VALID);
  caldb_FreeCalProps(cal);
}

enum class Kind { kMigrate, kRename };

const char* Name(Kind kind) { return kind == Kind::kRename ? "caldb_pvt_Rename" : "caldb_pvt_CldvdMigrate"; }

// The calendar properties a component is written under, or NULL when it is not written
// (reported when write is set: a dry run writes no target calendar).
CALDB_CALPROPS* TargetCalendar(Kind kind, DB_SUBSYSTEM* source, DB_SUBSYSTEM* target,
                               struct hashtable_s* map, const uint8_t* key,
                               CALDB_COMPONENT* comp, bool write, bool* skip) {
  CALDB_CALPROPS* cal = nullptr;
  if (caldb_RecoverReadCalProps(source, key, &cal) != 0 || cal->calid == nullptr) {
    FreeCal(&cal);
    // The migration skips a calendar it cannot read; the renaming reports it below.
    *skip = kind == Kind::kMigrate;
    return nullptr;
  }
  if (kind == Kind::kMigrate) {
    std::string renamed;
    if (!Lookup(map, cal->calid, &renamed)) return cal;
    FreeCal(&cal);
    int rc = caldb_pvt_ReadCalProps(target, renamed.c_str(), &cal);
    if (rc != 0) {
      if (write) Line("Problem writing error=%d\n", rc);
      FreeCal(&cal);
      *skip = true;
      return nullptr;
    }
    if (comp->organizer != nullptr) MapWhole(map, &comp->organizer->caladdress);
    return cal;
  }
  bool mapped = false;
  std::string renamed = MappedBase(map, cal->calid, &mapped);
  if (!mapped) return cal;
  FreeCal(&cal);
  if (caldb_pvt_ReadCalProps(target, renamed.c_str(), &cal) != 0) {
    FreeCal(&cal);
    if (renamed.find(':') == std::string::npos)
      Line("Failed caldb_pvt_ReadCalProps, tPtr=%s\n", renamed.c_str());
    return nullptr;
  }
  return cal;
}

// The component files a copy walks: events and todos (reported by section), then the
// series masters of the recurring file (written silently, each keeping its type).
enum class Pass { kEvents, kTodos, kMasters };

int Components(Kind kind, DB_SUBSYSTEM* source, DB_SUBSYSTEM* target, struct hashtable_s* map,
               PRFileDesc* out, bool write, Pass pass) {
  const bool todo = pass == Pass::kTodos;
  if (pass != Pass::kMasters)
    PR_fprintf(out, todo ? "--- (STEP 4) ---\nScanning todos database...\n"
                         : "--- (STEP 3) ---\nScanning events database...\n");
  CALDB_CALPROPS* holder = nullptr;
  if (caldb_pvt_CreateCalProps(source, nullptr, &holder) != 0 || holder == nullptr) {
    caldb_Log(3, "%s: cal_NewEvent returned %d %s\n", Name(kind), CALDB_ERR_NOMEM,
              strerror(CALDB_ERR_NOMEM));
    return CALDB_ERR_NOMEM;
  }
  DB* db = pass == Pass::kMasters ? source->pRecurringDB
           : todo                 ? source->pToDosDB
                                  : source->pEventsDB;
  DBC* cursor = nullptr;
  int rc = caldb_pvt_DbCode(db->cursor(db, nullptr, &cursor, 0));
  if (rc != 0) {
    caldb_Log(3, "%s: pCalCompDB->cursor() returned %d\n", Name(kind), rc);
    FreeCal(&holder);
    return rc;
  }
  uint8_t key[CALDB_COMP_KEY_SIZE];
  memset(key, 0, sizeof key);
  DBT k = zrledger::UserKey(key, sizeof key);
  k.size = sizeof key;
  DBT v = zrledger::MallocData();
  int count = 0;
  int result = 0;
  for (uint32_t how = DB_SET_RANGE; cursor->get(cursor, &k, &v, how) == 0; how = DB_NEXT) {
    CALDB_COMPONENT* comp = nullptr;
    if (pass == Pass::kMasters) {
      // A master record names its own type, a recurring event or todo.
      int drc = zrledger::DecodeComponent(holder, CALDB_COMP_RECURRING_EVENT, v.data, v.size,
                                          &comp);
      if (drc != 0 && drc != CALDB_ERR_NOMEM) {
        free(v.data);
        v.data = nullptr;
        caldb_Log(3, "%s: unreadable recurring record skipped: %d\n", Name(kind), drc);
        continue;
      }
    } else {
      comp = caldb_NewComponent(todo ? CALDB_COMP_TODO : CALDB_COMP_EVENT);
      if (comp != nullptr)
        caldb_pvt_DeserializeComponent(holder, comp, static_cast<const char*>(v.data), v.size,
                                       nullptr, CALDB_SERIALIZE_MODE_PLAIN);
    }
    if (comp == nullptr) {
      caldb_Log(3, "%s: cal_NewEvent returned %d %s\n", Name(kind), CALDB_ERR_NOMEM,
                strerror(CALDB_ERR_NOMEM));
      result = CALDB_ERR_NOMEM;
      break;
    }
    free(v.data);
    v.data = nullptr;
    count++;
    if (comp->calid != nullptr) {
      Line("\t(%6d) pComp->pCalid=%s\n", count, comp->calid);
      caldb_FreeComponent(&comp);
      continue;
    }
    bool skip = false;
    CALDB_CALPROPS* cal = TargetCalendar(kind, source, target, map, key, comp, write, &skip);
    if (kind == Kind::kRename && comp->organizer != nullptr) {
      MapBase(map, &comp->organizer->caladdress);
      MapWhole(map, &comp->organizer->userid);
      MapWhole(map, &comp->organizer->sentbyuserid);
    }
    for (unsigned i = 0; i < array_count(comp->attendees); i++) {
      auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(comp->attendees, i));
      if (a == nullptr) continue;
      if (kind == Kind::kRename) {
        MapBase(map, &a->calid);
        MapBase(map, &a->caladdress);
      } else {
        MapWhole(map, &a->calid);
        MapWhole(map, &a->caladdress);
      }
    }
    if (cal != nullptr && write) {
      if (kind == Kind::kRename) Replace(&comp->calid, cal->calid);
      int w = caldb_local_WriteComponent(target, cal, comp,
                                         kind == Kind::kRename ? 0 : kMigrateWriteFlags, nullptr);
      if (w != 0) Line("Problem writing error=%d\n", w);
    } else if (cal == nullptr && !skip) {
      Line("Problem fetching CalProps\n\t%s\n\t%s\n\t%s\n\n", comp->uid ? comp->uid : "NULL",
           comp->description ? comp->description : "NULL",
           comp->location ? comp->location : "NULL");
    }
    FreeCal(&cal);
    caldb_FreeComponent(&comp);
  }
  free(v.data);
  cursor->close(cursor);
  FreeCal(&holder);
  if (result != 0) return result;
  if (pass != Pass::kMasters)
    PR_fprintf(out, todo ? "%d todos scanned\n\n" : "%d events scanned\n\n", count);
  return 0;
}

// The delete log's entries under their renamed calendars; written silently, a failed
// write reported as the component writes are.
int DeleteLog(Kind kind, DB_SUBSYSTEM* source, DB_SUBSYSTEM* target, struct hashtable_s* map,
              bool write) {
  if (source->pDeleteLogDB == nullptr) return 0;
  DBC* cursor = nullptr;
  int rc = caldb_pvt_DbCode(source->pDeleteLogDB->cursor(source->pDeleteLogDB, nullptr, &cursor, 0));
  if (rc != 0) {
    caldb_Log(3, "%s: pCalCompDB->cursor() returned %d\n", Name(kind), rc);
    return rc;
  }
  uint8_t key[CALDB_DELETELOG_KEY_SIZE];
  memset(key, 0, sizeof key);
  DBT k = zrledger::UserKey(key, sizeof key);
  k.size = sizeof key;
  DBT v = zrledger::MallocData();
  int result = 0;
  for (uint32_t how = DB_SET_RANGE; cursor->get(cursor, &k, &v, how) == 0; how = DB_NEXT) {
    CALDB_DELETELOG_ENTRY* e = caldb_NewDeleteLogEntry();
    if (e == nullptr) {
      caldb_Log(3, "%s: caldb_NewDeleteLogEntry returned %d %s\n", Name(kind), CALDB_ERR_NOMEM,
                strerror(CALDB_ERR_NOMEM));
      result = CALDB_ERR_NOMEM;
      break;
    }
    int drc = caldb_pvt_DeserializeDeleteLogEntry(e, static_cast<const char*>(v.data), v.size,
                                                  nullptr);
    free(v.data);
    v.data = nullptr;
    CALDB_COMPONENT* c = nullptr;
    if (drc != 0) {
      caldb_Log(3, "%s: unreadable delete-log record skipped: %d\n", Name(kind), drc);
    } else if (caldb_pvt_RebuildDeleteLogComponent(e, 1, &c) != 0) {
      caldb_FreeDeleteLogEntry(&e);
      result = CALDB_ERR_NOMEM;
      break;
    } else {
      // A recurring entry keeps its type, so that the copy keeps its lists.
      c->type = e->type;
      if (kind == Kind::kRename)
        MapBase(map, &c->calid);
      else
        MapWhole(map, &c->calid);
      if (write) {
        int w = caldb_pvt_WriteDeleteLogEntry(target, nullptr, c);
        if (w != 0) Line("Problem writing error=%d\n", w);
      }
      caldb_FreeComponent(&c);
    }
    caldb_FreeDeleteLogEntry(&e);
  }
  free(v.data);
  cursor->close(cursor);
  return result;
}

int Queue(Kind kind, DB_SUBSYSTEM* source, DB_SUBSYSTEM* target, struct hashtable_s* map,
          PRFileDesc* out, bool write) {
  DBC* cursor = nullptr;
  int rc = caldb_pvt_DbCode(source->pGseDB->cursor(source->pGseDB, nullptr, &cursor, 0));
  if (rc != 0) {
    caldb_Log(3, "%s: pCalCompDB->cursor() returned %d\n", Name(kind), rc);
    return CALDB_ERR_NOMEM;
  }
  PR_fprintf(out, "--- (STEP 5) ---\nScanning gse database...\n");
  uint8_t key[CALDB_GSE_KEY_SIZE];
  memset(key, 0, sizeof key);
  DBT k = zrledger::UserKey(key, sizeof key);
  k.size = sizeof key;
  DBT v = zrledger::MallocData();
  int count = 0;
  for (uint32_t how = DB_SET_RANGE; cursor->get(cursor, &k, &v, how) == 0; how = DB_NEXT) {
    CALDB_GSE_ENTRY* e = caldb_NewGseEntry();
    if (e == nullptr) {
      free(v.data);
      cursor->close(cursor);
      caldb_Log(3, "%s: cal_NewGseEntry returned %d %s\n", Name(kind), CALDB_ERR_NOMEM,
                strerror(CALDB_ERR_NOMEM));
      return CALDB_ERR_NOMEM;
    }
    count++;
    caldb_pvt_DeserializeGseEntry(e, static_cast<const char*>(v.data), v.size);
    free(v.data);
    v.data = nullptr;
    if (kind == Kind::kRename) {
      MapBase(map, &e->calid);
      MapBase(map, &e->destcalid);
    } else {
      MapWhole(map, &e->calid);
      MapWhole(map, &e->destcalid);
    }
    MapWhole(map, &e->upn);
    if (e->component != nullptr) Line("\t\t+++++ pGseEntry->pComp present NOT TESTED +++++\n");
    if (write) {
      // The target gives the entry its own offset.
      e->offset = 0;
      caldb_pvt_WriteGseEntry(target, nullptr, e, nullptr);
    }
    caldb_FreeGseEntry(&e);
  }
  free(v.data);
  PR_fprintf(out, "%d gse entries scanned\n\n", count);
  cursor->close(cursor);
  return 0;
}

// output NULL: the console, and the target is written; else a dry run reported there.
int Copy(Kind kind, DB_SUBSYSTEM* source, DB_SUBSYSTEM* target, struct hashtable_s* map,
         PRFileDesc* output) {
  PRFileDesc* out = output != nullptr ? output : Console();
  bool write = output == nullptr;
  PR_fprintf(out, "\n");
  for (Pass pass : {Pass::kEvents, Pass::kTodos, Pass::kMasters}) {
    int rc = Components(kind, source, target, map, out, write, pass);
    if (rc != 0) return rc;
  }
  int rc = DeleteLog(kind, source, target, map, write);
  if (rc != 0) return rc;
  return Queue(kind, source, target, map, out, write);
}

}  // namespace

extern "C" {

int caldb_pvt_CldvdMigrate(DB_SUBSYSTEM* source, DB_SUBSYSTEM* target, struct hashtable_s* map,
                           PRFileDesc* output) {
  if (source == nullptr || target == nullptr) return 1;
  return Copy(Kind::kMigrate, source, target, map, output);
}

int caldb_pvt_Rename(DB_SUBSYSTEM* source, DB_SUBSYSTEM* target, struct hashtable_s* map, void*) {
  if (source == nullptr || target == nullptr) return 1;
  return Copy(Kind::kRename, source, target, map, nullptr);
}

}  // extern "C"
