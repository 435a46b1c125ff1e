// Reading the legacy files: calendar properties by id, by scan and by search;
// events and todos by key, by calendar and by range, following link records.
#include <strings.h>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "caldb.h"
#include "config.h"
#include "internal/ovk2_internal.h"
#include "ovk2db.h"
#include "repeater.h"

namespace {

// Links followed by the current thread's read: a cycle of links through several
// calendars ends at OVK2_MAX_LINK_DEPTH.
thread_local int tLinkDepth = 0;

// Berkeley DB allocates the returned bytes with malloc for this DBT, so whoever holds it must
// release them with FreeData. The zeroed data pointer makes FreeData harmless when no record was
// ever read.
DBT MallocData() {
  DBT d;
  memset(&d, 0, sizeof d);
  d.flags = DB_DBT_MALLOC;
  return d;
}

// The key bytes live in the caller's buffer, which must outlive the DBT. A cursor writes each key
// it finds back into that buffer, up to capacity bytes, and puts its length in size.
DBT UserKey(void* buffer, uint32_t size, uint32_t capacity) {
  DBT k;
  memset(&k, 0, sizeof k);
  k.data = buffer;
  k.size = size;
  k.ulen = capacity;
  k.flags = DB_DBT_USERMEM;
  return k;
}

// Clearing the pointer lets the scans free the value after each record and once more after the
// loop without a double free.
void FreeData(DBT* d) {
  free(d->data);
  d->data = nullptr;
}

// The next key in byte order after a 36-byte key; false past the last one. A
// recurrence id with every bit set carries into the uid digest.
bool NextKey(uint8_t* key) {
  // Adds one to the key as a big number with its last byte lowest. A byte that wraps to 0 carries
  // to the byte on its left: an ending of 00 00 00 FF becomes 00 00 01 00. Only a key of 36 FF
  // bytes runs off the front, and it is left all zero.
  for (int i = OVK2_COMPKEY_SIZE - 1; i >= 0; i--) {
    if (++key[i] != 0) return true;
  }
  return false;
}

// What events and todos differ in.
struct EventKind {
  using Record = oVK2_VEVENT;
  static DB* Db() { return gCalDB.pEventDB; }
  static Record* New() { return ovk2_NewEvent(); }
  static int Build(Record* r, const DBT& v) {
    return ovk2_pvt_DeserializeEvent(r, static_cast<const char*>(v.data), v.size);
  }
  static void Free(Record** r) { ovk2_FreeEvent(r); }
  static bool Tombstone(const Record* r) { return r->flags.bTombstone != 0; }
  static bool Link(const Record* r) { return r->rtflags.bLink != 0; }
  static void SetLink(Record* r) { r->rtflags.bLink = 1; }
  static int Read(oVK2_CALPROPS* c, const char* uid, long rid, uint32_t flags, Record** out) {
    return ovk2_pvt_ReadEvent(c, uid, rid, flags, out);
  }
  static int Follow(oVK2_CALPROPS* c, Record* link, Record** out, uint32_t flags) {
    return ovk2_pvt_ReadLinkedEvent(c, link, out, flags);
  }
  // The filter accepts everything, so tombstones of the calendar itself come back too, whatever
  // the flags say. ReadOccurrences depends on that to know which occurrences have been deleted.
  static int ScanAll(oVK2_CALPROPS* c, array_t** out, uint32_t flags) {
    return ovk2_pvt_ScanEvents(c, out, flags, nullptr, [](Record*, void*) { return 1; });
  }
  static int32_t Base(const Record* r) { return r->dtStart; }
  static void Shift(Record* r, int32_t by) {
    r->dtStart += by;
    // An end of 0 means that none is set and must stay 0; shifting it would turn it into a real
    // time.
    if (r->dtEnd != 0) r->dtEnd += by;
  }
};

struct ToDoKind {
  using Record = oVK2_VTODO;
  static DB* Db() { return gCalDB.pToDoDB; }
  static Record* New() { return ovk2_NewToDo(); }
  static int Build(Record* r, const DBT& v) {
    return ovk2_pvt_DeserializeToDo(r, static_cast<const char*>(v.data), v.size);
  }
  static void Free(Record** r) { ovk2_FreeToDo(r); }
  static bool Tombstone(const Record* r) { return r->flags.bTombstone != 0; }
  static bool Link(const Record* r) { return r->flags.bLink != 0; }
  static void SetLink(Record* r) { r->flags.bLink = 1; }
  static int Read(oVK2_CALPROPS* c, const char* uid, long rid, uint32_t flags, Record** out) {
    return ovk2_pvt_ReadToDo(c, uid, rid, flags, out);
  }
  static int Follow(oVK2_CALPROPS* c, Record* link, Record** out, uint32_t flags) {
    return ovk2_pvt_ReadLinkedToDo(c, link, out, flags);
  }
  static int ScanAll(oVK2_CALPROPS* c, array_t** out, uint32_t flags) {
    return ovk2_pvt_ScanToDos(c, out, flags, nullptr, [](Record*, void*) { return 1; });
  }
  // A todo without a start recurs from its due time.
  static int32_t Base(const Record* r) { return r->dtStart != 0 ? r->dtStart : r->dtDue; }
  static void Shift(Record* r, int32_t by) {
    if (r->dtStart != 0) r->dtStart += by;
    // Start and due time are each optional, so only the ones that are set move. The completion
    // time is not shifted.
    if (r->dtDue != 0) r->dtDue += by;
  }
};

// Looks up one record by its ready-made 36-byte key and replaces a link by the record it points
// to. The bytes in value stay with the caller, who frees them after both success and failure; the
// record in out is the caller's only when 0 is returned.
template <class K>
int ReadCore(oVK2_CALPROPS* calprops, DBT* key, DBT* value, uint32_t flags,
             typename K::Record** out, const char* no_record) {
  *out = nullptr;
  *value = MallocData();
  DB* db = K::Db();
  if (key != nullptr && !(key->flags & (DB_DBT_MALLOC | DB_DBT_REALLOC | DB_DBT_USERMEM))) {
    key->flags |= DB_DBT_USERMEM;  // free-threaded handles insist on it
    key->ulen = key->size;
  }
  // A missing database, a key of the wrong length and any failed get are all reported as not
  // found.
  if (db == nullptr || key == nullptr || key->size != OVK2_COMPKEY_SIZE ||
      db->get(db, nullptr, key, value, 0) != 0) {
    return OVK2_ERR_NOTFOUND;
  }
  typename K::Record* r = K::New();
  if (r == nullptr) {
    ovk2_Log(3, no_record, ENOMEM, strerror(ENOMEM));
    return OVK2_ERR_NOMEM;
  }
  int rc = K::Build(r, *value);
  if (rc != 0) {
    K::Free(&r);
    return rc;
  }
  // The recurrence id is taken from the last four bytes of the key, 32 to 35. It must be set
  // before a link is followed, because ReadLinked uses it to find the same occurrence in the
  // target calendar.
  r->dtRecurrenceID = static_cast<int32_t>(ovk2::GetU32(static_cast<uint8_t*>(key->data) + 32));
  // A deleted record looks the same as an absent one unless the caller asked for tombstones. The
  // test comes before the link step, so a deleted link is not followed.
  if (K::Tombstone(r) && !(flags & OVK2_READ_TOMBSTONES)) {
    K::Free(&r);
    return OVK2_ERR_NOTFOUND;
  }
  // The link record is only a pointer and is freed here whether or not following it worked. Its
  // error codes 1 to 3 go to the caller as they are.
  if (K::Link(r)) {
    typename K::Record* linked = nullptr;
    rc = K::Follow(calprops, r, &linked, flags);
    K::Free(&r);
    if (rc != 0) return rc;
    r = linked;
  }
  *out = r;
  return 0;
}

// Builds the key from the calendar, the uid and the recurrence id, where 0 selects the record that
// is no single occurrence. The id is cut to 32 bits to fit the last four key bytes.
template <class K>
int Read(oVK2_CALPROPS* calprops, const char* uid, long rid, uint32_t flags,
         typename K::Record** out, const char* no_record) {
  if (out != nullptr) *out = nullptr;
  if (uid == nullptr || calprops == nullptr || out == nullptr) return 1;
  uint8_t key_bytes[OVK2_COMPKEY_SIZE];
  ovk2_pvt_CompHashCore(calprops, uid, static_cast<int32_t>(rid), key_bytes);
  DBT key = UserKey(key_bytes, sizeof key_bytes, sizeof key_bytes);
  DBT value = MallocData();
  int rc = ReadCore<K>(calprops, &key, &value, flags, out, no_record);
  FreeData(&value);
  return rc;
}

// Reads the target of a link from the calendar named in its pURL. It returns 1 when that calendar
// is not named or cannot be read, 2 when the record in it cannot be read, and 3 when the link
// points into its own calendar or the chain is too deep. The link stays the caller's to free.
template <class K>
int ReadLinked(oVK2_CALPROPS* calprops, typename K::Record* link, typename K::Record** out,
               uint32_t flags) {
  *out = nullptr;
  // K::Read can meet another link and come back here, so each nested call holds one level of the
  // count. Links followed one after another do not add up, since the level is given back after
  // each read.
  if (tLinkDepth >= OVK2_MAX_LINK_DEPTH) return 3;
  oVK2_CALPROPS* target = nullptr;
  if (link->pURL == nullptr || ovk2_pvt_ReadCalProps(link->pURL, &target) != 0) return 1;
  // Catches only a link straight back into the calendar being read. A loop through a second
  // calendar passes this test at each step and is stopped by the depth limit.
  if (calprops != nullptr && calprops->pRelativeCalID != nullptr &&
      strcmp(calprops->pRelativeCalID, link->pURL) == 0) {
    ovk2_FreeCalProps(&target);
    return 3;
  }
  tLinkDepth++;
  int rc = K::Read(target, link->pUID, link->dtRecurrenceID, flags, out);
  tLinkDepth--;
  ovk2_FreeCalProps(&target);
  if (rc != 0) return 2;
  // The target record is marked as a link so that callers can tell it from the calendar's own
  // records. In a chain from A through B to C, the inner call sets pLink to C and the outer call
  // then replaces it by B, so the caller sees the calendar its own link named.
  K::SetLink(*out);
  free((*out)->pLink);
  (*out)->pLink = strdup(link->pURL);
  return 0;
}

// Log formats for Scan. The cursor and get texts take one number; the list and record texts take a
// number and an error string, so a new text must keep to the same arguments.
struct ScanTexts {
  const char* cursor;
  const char* list;
  const char* record;  // NULL: a record that cannot be made ends the walk
  const char* get;
  const char* name;
};

// Collects the records of one calendar that the filter accepts, in key order. Keys start with the
// calendar's hash, so its records lie side by side: the cursor jumps to the first of them, then to
// the first key at or after the last one plus one. On success the caller owns the list and its
// records.
template <class K>
int Scan(oVK2_CALPROPS* calprops, array_t** out, uint32_t flags, void* argument,
         int (*filter)(typename K::Record*, void*), const ScanTexts& texts) {
  *out = nullptr;
  if (calprops == nullptr || filter == nullptr) return 1;
  DB* db = K::Db();
  DBC* cursor = nullptr;
  // EINVAL stands in for a database that is not open, so that case is logged and returned like a
  // cursor that could not be made.
  int rc = db != nullptr ? db->cursor(db, nullptr, &cursor, 0) : EINVAL;
  if (rc != 0) {
    ovk2_Log(3, texts.cursor, rc);
    return OVK2_ERR_NOMEM;
  }
  uint8_t key_bytes[OVK2_COMPKEY_SIZE];
  DBT key;
  ovk2_KeyLocateByCalendar(calprops, key_bytes, &key);
  DBT value = MallocData();
  array_t* list = array_new();
  if (list == nullptr) {
    ovk2_Log(3, texts.list, ENOMEM, strerror(ENOMEM));
    cursor->close(cursor);
    return OVK2_ERR_NOMEM;
  }
  int result = 0;
  rc = cursor->get(cursor, &key, &value, DB_SET_RANGE);
  // The walk ends at the first key with another calendar's hash, which may well be a valid record
  // of the next calendar.
  while (rc == 0 && key.size == OVK2_COMPKEY_SIZE &&
         memcmp(key_bytes, calprops->calIdHash, OVK2_HASH_SIZE) == 0) {
    typename K::Record* r = K::New();
    int built = r != nullptr ? K::Build(r, value) : OVK2_ERR_NOMEM;
    // The bytes are released as soon as the record is built, since the next get allocates a new
    // buffer.
    FreeData(&value);
    if (built != 0 && built != OVK2_ERR_NOMEM) {
      // A damaged record is left out, the rest of the calendar is read.
      K::Free(&r);
      ovk2_Log(3, "%s: damaged record of calendar %s skipped: %d\n", texts.name,
               calprops->pRelativeCalID != nullptr ? calprops->pRelativeCalID : "NULL", built);
      // The step past the damaged key is needed here as well; searching from the same key again
      // would find the same record for ever.
      if (!NextKey(key_bytes)) {
        rc = DB_NOTFOUND;
        break;
      }
      key.size = OVK2_COMPKEY_SIZE;
      rc = cursor->get(cursor, &key, &value, DB_SET_RANGE);
      continue;
    }
    // Only a lack of memory gets this far, as damaged records were handled above.
    if (built != 0) {
      K::Free(&r);
      // Without a text of its own the failure is logged through texts.get after the loop, result
      // stays 0, and the records gathered so far are returned. With a text, the whole list is
      // dropped and the error returned.
      if (texts.record == nullptr) {
        rc = OVK2_ERR_NOMEM;
        break;
      }
      ovk2_Log(3, texts.record, OVK2_ERR_NOMEM, strerror(ENOMEM));
      result = OVK2_ERR_NOMEM;
      break;
    }
    // key_bytes holds the key just found, so the id must be read before NextKey changes it.
    r->dtRecurrenceID = static_cast<int32_t>(ovk2::GetU32(key_bytes + 32));
    typename K::Record* link = nullptr;
    // Ownership of the link record moves to link, and r is empty until the target is read. If the
    // target cannot be read r stays null, so a broken link is left out and the scan goes on.
    if (K::Link(r)) {
      link = r;
      r = nullptr;
      K::Follow(calprops, link, &r, flags);
    }
    if (r != nullptr) {
      // The filter decides on tombstones as well as on range, because nothing above drops a
      // deleted record of this calendar. An accepted record now belongs to the list.
      if (filter(r, argument)) {
        array_append(list, r);
      } else {
        K::Free(&r);
      }
    }
    K::Free(&link);
    if (!NextKey(key_bytes)) {
      rc = DB_NOTFOUND;
      break;
    }
    key.size = OVK2_COMPKEY_SIZE;
    rc = cursor->get(cursor, &key, &value, DB_SET_RANGE);
  }
  FreeData(&value);
  // DB_NOTFOUND is the normal end of the file and is not logged.
  if (rc != 0 && rc != DB_NOTFOUND) ovk2_Log(3, texts.get, rc);
  cursor->close(cursor);
  // Here the list was never handed out, so its records are freed before the array itself.
  if (result != 0) {
    array_t* gathered = list;
    for (unsigned int i = 0; i < array_count(gathered); ++i) {
      auto* r = static_cast<typename K::Record*>(array_elementat(gathered, i));
      K::Free(&r);
    }
    array_delete(gathered);
    return result;
  }
  *out = list;
  return 0;
}


// ---- A series as its occurrences ------------------------------------------------------

struct ZoneFree {
  void operator()(icu::TimeZone* z) const { delete z; }
};
using Zone = std::unique_ptr<icu::TimeZone, ZoneFree>;

// The zone a series' rules run on: its start zone, else its calendar's; none (UTC)
// for a zone nobody knows.
Zone SeriesZone(const char* own, const oVK2_CALPROPS* calprops) {
  // An empty zone name counts as none, for the series and for the calendar alike.
  const char* tzid = own != nullptr && *own ? own : calprops->pTZID;
  if (tzid == nullptr || *tzid == '\0') return nullptr;
  Zone z(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(tzid)));
  icu::UnicodeString id;
  // ICU answers an unknown name with a zone called Etc/Unknown instead of null, so it has to be
  // recognised by its id. Dropping it gives the caller the same null as a missing name.
  if (z != nullptr && z->getID(id) == icu::UnicodeString::fromUTF8("Etc/Unknown")) z.reset();
  return z;
}

// Runs the recurrence generator and turns its array of allocated time_t values into a plain
// vector, freeing each one. A null zone is allowed, as SeriesZone may return one. If the array
// cannot be allocated the result is empty, as for a series without dates.
std::vector<int32_t> Dates(time_t start, const array_t* rrules, const array_t* rdates,
                           const array_t* exrules, const array_t* exdates, int bound,
                           const icu::TimeZone* zone) {
  std::vector<int32_t> out;
  array_t* dates = array_new();
  if (dates == nullptr) return out;
  recurrence_GenerateDates(start, rrules, rdates, exrules, exdates, bound, dates, zone, 1);
  for (unsigned int i = 0; i < array_count(dates); ++i) {
    auto* t = static_cast<time_t*>(array_elementat(dates, i));
    out.push_back(static_cast<int32_t>(*t));
    free(t);
  }
  array_delete(dates);
  return out;
}

// True for the record that carries the rules: it has a uid, is no single occurrence, and has at
// least one rule or extra date.
template <class R>
bool HeadsSeries(const R* r) {
  return r->dtRecurrenceID == 0 && r->pUID != nullptr &&
         (array_count(r->rruleList) > 0 || array_count(r->rDateList) > 0);
}

// A copy of the master at the occurrence t, read again from its record.
template <class K>
typename K::Record* Occurrence(oVK2_CALPROPS* calprops, const typename K::Record* master,
                               int32_t t, uint32_t flags) {
  // Reading the record again gives a separate copy with its own strings and alarms, which can be
  // shifted and freed without touching the master. Only the tombstone flag is passed on. A null
  // return means the record could not be read, and the caller leaves the occurrence out.
  typename K::Record* r = nullptr;
  if (K::Read(calprops, master->pUID, 0, flags & OVK2_READ_TOMBSTONES, &r) != 0 || r == nullptr)
    return nullptr;
  // All times move by the same number of seconds, so the length is kept. For an event from 1000 to
  // 4600 and t = 87400, by is 86400: the copy runs from 87400 to 91000, and an alarm at 700 moves
  // to 87100.
  const int32_t by = t - K::Base(master);
  K::Shift(r, by);
  for (unsigned int i = 0; i < array_count(r->pAlarms); ++i) {
    auto* a = static_cast<oVK2_VALARM*>(array_elementat(r->pAlarms, i));
    if (a != nullptr && a->dtTrigger != 0) a->dtTrigger += by;
  }
  // The copy gets the id that a stored record of this occurrence would have, so callers can
  // address it in the same way.
  r->dtRecurrenceID = t;
  return r;
}

// The range read of a calendar's series as their occurrences (OVK2_READ_OCCURRENCES).
template <class K>
int ReadOccurrences(oVK2_CALPROPS* calprops, uint32_t flags, void* argument,
                    int (*compare)(typename K::Record*, void*), array_t** out) {
  using R = typename K::Record;
  *out = nullptr;
  if (calprops == nullptr) return 1;
  array_t* all = nullptr;
  // Everything is read first and the range is applied later: a series that starts before the range
  // can have occurrences inside it, and a stored occurrence outside the range must still replace
  // the generated one.
  int rc = K::ScanAll(calprops, &all, flags);
  if (rc != 0) return rc;
  // held lists, for each uid, the recurrence ids that have a record of their own, deleted ones
  // included. masters points to the record with the rules; these pointers are borrowed from all.
  std::map<std::string, std::set<int32_t>> held;
  std::map<std::string, const R*> masters;
  for (unsigned int i = 0; i < array_count(all); ++i) {
    auto* r = static_cast<const R*>(array_elementat(all, i));
    // A linked record belongs to another calendar, so it neither heads a series here nor hides an
    // occurrence. It is still offered to compare below.
    if (K::Link(r) || r->pUID == nullptr) continue;
    held[r->pUID].insert(r->dtRecurrenceID);
    if (!K::Tombstone(r) && HeadsSeries(r)) masters[r->pUID] = r;
  }
  const int bound = config_get_int(config_getdefaultcache(), "calstore.recurrence.bound", 60);
  array_t* list = array_new();
  for (unsigned int i = 0; list != nullptr && i < array_count(all); ++i) {
    auto* r = static_cast<R*>(array_elementat(all, i));
    std::vector<R*> occurrences;
    bool keep = true;
    auto m = K::Link(r) || r->pUID == nullptr ? masters.end() : masters.find(r->pUID);
    // The master itself is kept as well if compare accepts it, next to the occurrences made from
    // it.
    if (m != masters.end() && m->second == r) {
      Zone zone = SeriesZone(r->pStartTZID, calprops);
      for (int32_t t : Dates(K::Base(r), r->rruleList, r->rDateList, r->exRuleList,
                             r->exDateList, bound, zone.get())) {
        // A stored record takes the place of the generated occurrence. With held ids 0 and 87400,
        // the date 87400 is skipped; if that record is a tombstone, the occurrence stays deleted.
        if (held[r->pUID].count(t) != 0) continue;
        R* o = Occurrence<K>(calprops, r, t, flags);
        // The range is tested on the shifted copy, not on the master, so each occurrence is judged
        // by its own times.
        if (o != nullptr && compare(o, argument))
          occurrences.push_back(o);
        else
          K::Free(&o);
      }
    } else if (m != masters.end() && r->dtRecurrenceID != 0) {
      // The record of an occurrence its master's exception dates take out.
      Zone zone = SeriesZone(m->second->pStartTZID, calprops);
      // Treats the occurrence as a series of one date with no rules, only the master's exception
      // dates. If no date comes back, an exception has removed it and the record is not returned.
      keep = !Dates(r->dtRecurrenceID, nullptr, nullptr, nullptr, m->second->exDateList, 1,
                    zone.get())
                  .empty();
    }
    // The record moves from all to list, and its old slot is cleared so that the clean-up below
    // does not free it. Pointers in masters stay valid, because the record itself does not move.
    if (keep && compare(r, argument)) {
      array_append(list, r);
      all->elements[i] = nullptr;
    }
    // Occurrences follow directly after their master, so the list is grouped by record and not
    // sorted by time.
    for (R* o : occurrences) array_append(list, o);
  }
  // Frees what was not moved to list. If list could not be allocated, that is every record.
  for (unsigned int i = 0; i < array_count(all); ++i) {
    auto* r = static_cast<R*>(array_elementat(all, i));
    K::Free(&r);
  }
  array_delete(all);
  if (list == nullptr) {
    ovk2_Log(3, "ovk2: array_new %d %s\n", ENOMEM, strerror(ENOMEM));
    return OVK2_ERR_NOMEM;
  }
  *out = list;
  return 0;
}

}  // namespace

extern "C" {

// ---- Calendar properties ---------------------------------------------------------------

OVK_EXPORT int ovk2_pvt_ReadCalProps(const char* calid, oVK2_CALPROPS** out) {
  ovk2_pvt_TraceLog(1, "ovk2_pvt_ReadCalProps");
  if (out == nullptr) return 1;
  *out = nullptr;
  if (calid == nullptr) return 1;
  DB* db = gCalDB.pCalPropsDB;
  // A database that is not open is reported with the same code as a calendar that does not exist.
  if (db == nullptr) return caldb_MapBerkeleyCode(DB_NOTFOUND);
  uint8_t key_bytes[OVK2_CALPROPSKEY_SIZE];
  // The record is stored under the MD5 hash of the calendar id, so the id must match byte for
  // byte, including case.
  ovk2_pvt_MD5Hash(calid, key_bytes);
  DBT key = UserKey(key_bytes, sizeof key_bytes, sizeof key_bytes);
  DBT value = MallocData();
  int rc = db->get(db, nullptr, &key, &value, 0);
  if (rc != 0) return caldb_MapBerkeleyCode(rc);
  auto* c = static_cast<oVK2_CALPROPS*>(calloc(1, sizeof(oVK2_CALPROPS)));
  if (c == nullptr) {
    FreeData(&value);
    ovk2_Log(3, "ovk2_pvt_ReadCalProps: ZR_NEW: %d %s\n", ENOMEM, strerror(ENOMEM));
    return OVK2_ERR_NOMEM;
  }
  rc = ovk2_pvt_DeserializeCalProps(c, static_cast<const char*>(value.data), value.size);
  FreeData(&value);
  // A record that fails half way may already hold allocated fields, so it is released through
  // ovk2_FreeCalProps and not with a plain free.
  if (rc != 0) {
    ovk2_FreeCalProps(&c);
    return rc;
  }
  // The key is the calendar's hash, so it is kept instead of being computed again. Scan compares
  // this hash with the start of each record key.
  memcpy(c->calIdHash, key_bytes, sizeof key_bytes);
  c->bHashSet = 1;
  *out = c;
  return 0;
}

OVK_EXPORT int ovk2_pvt_ScanCalProps(array_t** out, uint32_t maximum, void* argument,
                                     ovk2_CalPropsFilter filter) {
  // Walks the whole file and returns the calendars the filter accepts, in the order of their
  // hashes and not of their names. Unlike Scan, one record that cannot be read back ends the walk,
  // and the whole list is dropped with that error.
  ovk2_pvt_TraceLog(1, "ovk2_pvt_ScanCalProps");
  if (out == nullptr) return 1;
  *out = nullptr;
  DB* db = gCalDB.pCalPropsDB;
  DBC* cursor = nullptr;
  if (filter == nullptr || db == nullptr || db->cursor(db, nullptr, &cursor, 0) != 0) return 1;
  array_t* list = array_new();
  if (list == nullptr) {
    ovk2_Log(3, "ovk2_pvt_ScanCalProps: %s\n", strerror(ENOMEM));
    cursor->close(cursor);
    return OVK2_ERR_NOMEM;
  }
  uint8_t key_bytes[OVK2_CALPROPSKEY_SIZE];
  // No start key is needed: DB_NEXT on a fresh cursor begins at the first record, and each key
  // found is written into this buffer.
  DBT key = UserKey(key_bytes, 0, sizeof key_bytes);
  DBT value = MallocData();
  int result = 0;
  while (cursor->get(cursor, &key, &value, DB_NEXT) == 0) {
    auto* c = static_cast<oVK2_CALPROPS*>(calloc(1, sizeof(oVK2_CALPROPS)));
    if (c == nullptr) {
      ovk2_Log(3, "ovk2_pvt_ScanCalProps: ZR_NEW: %d %s\n", ENOMEM, strerror(ENOMEM));
      result = OVK2_ERR_NOMEM;
    } else {
      result = ovk2_pvt_DeserializeCalProps(c, static_cast<const char*>(value.data), value.size);
    }
    FreeData(&value);
    if (result != 0) {
      ovk2_FreeCalProps(&c);
      break;
    }
    if (filter(c, argument)) {
      array_append(list, c);
    } else {
      ovk2_FreeCalProps(&c);
    }
    // The limit counts accepted calendars, not those looked at, and 0 means no limit. With a
    // maximum of 2 the walk stops right after the second match.
    if (maximum != 0 && array_count(list) >= maximum) break;
  }
  FreeData(&value);
  cursor->close(cursor);
  if (result != 0) {
    ovk2_FreeCalPropsList(&list);
    return result;
  }
  *out = list;
  return 0;
}

// Returns 1 for a match and 0 otherwise. Only the equals mode minds case; begins, ends and the
// default, which finds the pattern anywhere, ignore it.
OVK_EXPORT int ovk2_search(const char* pattern, const char* text, uint32_t mode) {
  if (mode == OVK2_SEARCH_ENDS) {
    // In this mode two null pointers match each other; in the other modes a null on either side
    // never matches.
    if (pattern == nullptr || text == nullptr) return pattern == text;
    size_t p = strlen(pattern), t = strlen(text);
    // The length test keeps the offset from going below zero. For the pattern "Team" and the text
    // "dev-team", the comparison starts at offset 8 - 4 = 4 and matches.
    return t >= p && strcasecmp(text + (t - p), pattern) == 0;
  }
  if (pattern == nullptr || text == nullptr) return 0;
  switch (mode) {
    case OVK2_SEARCH_BEGINS: return strncasecmp(text, pattern, strlen(pattern)) == 0;
    case OVK2_SEARCH_EQUALS: return strcmp(text, pattern) == 0;
    default: return strcasestr(text, pattern) != nullptr;
  }
}

// Filter for ovk2_pvt_ScanCalProps. The attribute bits are alternatives, so one matching field is
// enough. Without a pattern every calendar is accepted, whatever bits are set.
OVK_EXPORT int ovk2_SearchCalPropsCompare(oVK2_CALPROPS* c, void* argument) {
  const auto* a = static_cast<const oVK2_SEARCH_ARG*>(argument);
  if (a == nullptr || a->pPattern == nullptr) return 1;
  if ((a->iAttributes & OVK2_SEARCH_CALID) && ovk2_search(a->pPattern, c->pRelativeCalID, a->iMode))
    return 1;
  if ((a->iAttributes & OVK2_SEARCH_NAME) && ovk2_search(a->pPattern, c->pName, a->iMode)) return 1;
  if (a->iAttributes & OVK2_SEARCH_OWNERS) {
    if (c->pPrimaryOwner != nullptr && ovk2_search(a->pPattern, c->pPrimaryOwner, a->iMode))
      return 1;
    for (unsigned int i = 0; i < array_count(c->otherOwners); ++i) {
      if (ovk2_search(a->pPattern, static_cast<const char*>(array_elementat(c->otherOwners, i)),
                      a->iMode))
        return 1;
    }
  }
  return 0;
}

OVK_EXPORT int ovk2_pvt_SearchCalProps(const char* pattern, uint32_t attributes, uint32_t mode,
                                       uint32_t maximum, array_t** out) {
  ovk2_pvt_TraceLog(1, "ovk2_pvt_SearchCalProps");
  oVK2_SEARCH_ARG argument = {pattern, attributes, mode};
  int rc = ovk2_pvt_ScanCalProps(out, maximum, &argument, ovk2_SearchCalPropsCompare);
  // A null pattern lists all calendars up to the maximum. Any without a hash gets it from its id
  // here, the same value that ovk2_pvt_ReadCalProps uses as key.
  if (rc == 0 && pattern == nullptr) {
    for (unsigned int i = 0; i < array_count(*out); ++i) {
      auto* c = static_cast<oVK2_CALPROPS*>(array_elementat(*out, i));
      if (c == nullptr || c->bHashSet) continue;
      ovk2_pvt_MD5Hash(c->pRelativeCalID, c->calIdHash);
      c->bHashSet = 1;
    }
  }
  return rc;
}

// ---- Events ------------------------------------------------------------------------------

OVK_EXPORT int ovk2_pvt_ReadEventCore(oVK2_CALPROPS* calprops, DBT* key, DBT* value,
                                      uint32_t flags, oVK2_VEVENT** out) {
  // For callers that already hold a key. They must free the data in value themselves, while
  // ovk2_pvt_ReadEvent does so for its callers.
  ovk2_pvt_TraceLog(1, "ovk2_pvt_ReadEventCore");
  return ReadCore<EventKind>(calprops, key, value, flags, out, "ovk2_pvt_ReadEventCore: %d %s\n");
}

OVK_EXPORT int ovk2_pvt_ReadEvent(oVK2_CALPROPS* calprops, const char* uid, long rid,
                                  uint32_t flags, oVK2_VEVENT** out) {
  ovk2_pvt_TraceLog(1, "ovk2_pvt_ReadEvent");
  return Read<EventKind>(calprops, uid, rid, flags, out, "ovk2_pvt_ReadEventCore: %d %s\n");
}

OVK_EXPORT int ovk2_pvt_ReadLinkedEvent(oVK2_CALPROPS* calprops, oVK2_VEVENT* link,
                                        oVK2_VEVENT** out, uint32_t flags) {
  ovk2_pvt_TraceLog(1, "ovk2_pvt_ReadLinkedEvent");
  return ReadLinked<EventKind>(calprops, link, out, flags);
}

OVK_EXPORT int ovk2_pvt_ScanEvents(oVK2_CALPROPS* calprops, array_t** out, uint32_t flags,
                                   void* argument, ovk2_EventFilter filter) {
  ovk2_pvt_TraceLog(1, "ovk2_pvt_ScanEvents");
  static const ScanTexts texts = {"ovk2_pvt_ScanEvents: pEventDB->cursor() returned %d\n",
                                  "ovk2_pvt_ScanEvents: array_new returned %d %s\n",
                                  "ovk2_pvt_ScanEvents: ovk2_NewEvent returned %d %s\n",
                                  "ovk2_pvt_ScanEvents: get: %d\n", "ovk2_pvt_ScanEvents"};
  return Scan<EventKind>(calprops, out, flags, argument, filter, texts);
}

OVK_EXPORT int ovk2_ReadEventListByRangeCompare(oVK2_VEVENT* e, void* argument) {
  const auto* a = static_cast<const oVK2_RANGE_ARG*>(argument);
  // Scan has already replaced links by their targets, which ReadLinked marks as links, so events
  // from other calendars pass whatever their times. Their tombstones were sorted out when the
  // target was read.
  if (e->rtflags.bLink) return 1;
  // An event is in if it overlaps the range, with touching ends left out. For 100 to 200, an event
  // from 50 to 100 is out, one from 199 to 250 is in, and one starting at 200 is out. If either
  // bound is 0, times are not tested at all.
  bool in = a->dtStart == 0 || a->dtEnd == 0 || (e->dtEnd > a->dtStart && e->dtStart < a->dtEnd);
  if (!in) return 0;
  return !e->flags.bTombstone || (a->iFlags & OVK2_READ_TOMBSTONES);
}

OVK_EXPORT int ovk2_pvt_ReadEventListByRange(oVK2_CALPROPS* calprops, long start, long end,
                                             uint32_t flags, array_t** out) {
  ovk2_pvt_TraceLog(1, "ovk2_pvt_ReadEventListByRange");
  oVK2_RANGE_ARG argument = {flags, static_cast<int32_t>(start), static_cast<int32_t>(end)};
  // With this flag, series are expanded and each occurrence is tested against the range. Without
  // it the master is a single record, judged by its own start and end.
  if (flags & OVK2_READ_OCCURRENCES) {
    if (out == nullptr) return 1;
    return ReadOccurrences<EventKind>(calprops, flags, &argument,
                                      ovk2_ReadEventListByRangeCompare, out);
  }
  return ovk2_pvt_ScanEvents(calprops, out, flags, &argument, ovk2_ReadEventListByRangeCompare);
}

// ---- Todos -------------------------------------------------------------------------------

OVK_EXPORT int ovk2_pvt_ReadToDoCore(oVK2_CALPROPS* calprops, DBT* key, DBT* value,
                                     uint32_t flags, oVK2_VTODO** out) {
  return ReadCore<ToDoKind>(calprops, key, value, flags, out,
                            "ovk2_pvt_ReadToDoCore: ovk2_NewToDo %d %s\n");
}

OVK_EXPORT int ovk2_pvt_ReadToDo(oVK2_CALPROPS* calprops, const char* uid, long rid,
                                 uint32_t flags, oVK2_VTODO** out) {
  ovk2_pvt_TraceLog(1, "ovk2_pvt_ReadToDo");
  return Read<ToDoKind>(calprops, uid, rid, flags, out,
                        "ovk2_pvt_ReadToDoCore: ovk2_NewToDo %d %s\n");
}

OVK_EXPORT int ovk2_pvt_ReadLinkedToDo(oVK2_CALPROPS* calprops, oVK2_VTODO* link,
                                       oVK2_VTODO** out, uint32_t flags) {
  ovk2_pvt_TraceLog(1, "ovk2_pvt_ReadLinkedToDo");
  return ReadLinked<ToDoKind>(calprops, link, out, flags);
}

OVK_EXPORT int ovk2_pvt_ScanToDos(oVK2_CALPROPS* calprops, array_t** out, uint32_t flags,
                                  void* argument, ovk2_ToDoFilter filter) {
  static const ScanTexts texts = {"ovk2_pvt_ScanToDos: pToDoDB->cursor returned %d\n",
                                  "ovk2_pvt_ScanToDos: array_new %d %s\n", nullptr,
                                  "ovk2_pvt_ScanToDos: get: %d\n", "ovk2_pvt_ScanToDos"};
  return Scan<ToDoKind>(calprops, out, flags, argument, filter, texts);
}

OVK_EXPORT int ovk2_ReadToDoListByRangeCompare(oVK2_VTODO* t, void* argument) {
  const auto* a = static_cast<const oVK2_RANGE_ARG*>(argument);
  if (t->flags.bLink) return 1;
  bool in = a->dtStart == 0 || a->dtEnd == 0 || t->dtCompleted == 0 ||
            (a->dtStart <= t->dtCompleted && t->dtCompleted < a->dtEnd);
  if (!in) return 0;
  return !t->flags.bTombstone || (a->iFlags & OVK2_READ_TOMBSTONES);
}

OVK_EXPORT int ovk2_pvt_ReadToDoListByRange(oVK2_CALPROPS* calprops, long start, long end,
                                            uint32_t flags, array_t** out) {
  ovk2_pvt_TraceLog(1, "ovk2_pvt_ReadToDoListByRange");
  oVK2_RANGE_ARG argument = {flags, static_cast<int32_t>(start), static_cast<int32_t>(end)};
  // Occurrences copied from an open master are open too and therefore all pass the range test, so
  // their number is limited by the dates generated and not by the range.
  if (flags & OVK2_READ_OCCURRENCES) {
    if (out == nullptr) return 1;
    return ReadOccurrences<ToDoKind>(calprops, flags, &argument, ovk2_ReadToDoListByRangeCompare,
                                     out);
  }
  return ovk2_pvt_ScanToDos(calprops, out, flags, &argument, ovk2_ReadToDoListByRangeCompare);
}

}  // extern "C"
