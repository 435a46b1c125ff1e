// Scheduling-queue chores: listing entries by calendar, uid, schedule time or range,
// printing one entry, and deleting entries.

#include <limits.h>
#include <prprf.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "caldb.h"
#include "compfmt.h"
#include "dbutdumps.h"
#include "dbutsched.h"
#include "gse.h"
#include "internal/dbut_internal.h"

namespace {

// Asked of the store when the caller's count is 0. dbut_DeleteGSEntry passes 0 each time, so one
// delete call asks for 100 entries.
constexpr int32_t kDefaultCount = 100;
// Stands in for a range end of 0, which leaves the range open: 1000 to 0 becomes 1000 to
// 2147483647.
constexpr int32_t kNoEnd = INT_MAX;

// The entries of one listing query, released when it goes.
class Entries {
 public:
  // Runs on the early error returns too. The entries go with the list, so a pointer from at() must
  // not outlive this object, and a copy of the object would free the same list twice.
  ~Entries() {
    if (list_ != nullptr) caldb_FreeList(&list_, CALDB_COMP_GSE);
  }
  array_t** out() { return &list_; }
  int size() const { return static_cast<int>(array_count(list_)); }
  CALDB_GSE_ENTRY* at(int i) const {
    return static_cast<CALDB_GSE_ENTRY*>(array_elementat(list_, static_cast<unsigned>(i)));
  }

 private:
  array_t* list_ = nullptr;
};

// The listing query of the arguments given.
struct Query {
  // q points into the two strings held here, so the object must outlive the query call and must
  // not be copied: the copy's q would still point into the first object's strings.
  Query(int32_t count, int32_t start, const char* uid, const char* calid, int32_t scheduled,
        int32_t offset, int32_t rid, uint32_t sequence)
      : uid_(uid != nullptr ? uid : ""), calid_(calid != nullptr ? calid : "") {
    memset(&q, 0, sizeof q);
    q.iQueryID = CALDB_GSE_QUERY_ALL;
    q.dtScheduleTime = scheduled;
    q.iOffset = offset;
    // A null argument stays null here although its string exists, which keeps "not given" apart
    // from an empty id.
    q.pCalID = calid != nullptr ? calid_.data() : nullptr;
    q.pUID = uid != nullptr ? uid_.data() : nullptr;
    q.dtRecurrenceID = rid;
    q.iSequence = sequence;
    q.iFirstIndex = start;
    q.iMaxCount = count != 0 ? count : kDefaultCount;
  }
  CALDB_GSE_QUERYINFO q;

 private:
  std::string uid_;
  std::string calid_;
};

// Case is ignored, and a null on either side is no match, even against another null.
bool Same(const char* a, const char* b) {
  return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

// Both ends belong to the range: 10 to 20 takes 10 and 20.
bool InRange(const CALDB_GSE_ENTRY* e, int32_t from, int32_t to) {
  return e->scheduled >= from && e->scheduled <= to;
}

}  // namespace

extern "C" {

// A nonzero count hands over the store's answer as it came; with 0 the entries are filtered again
// here by calendar, uid, time and range. The entries are freed on return, so the callback must not
// keep them.
OVK_EXPORT int dbut_sched_ReadGse(int32_t count, int32_t start, const char* uid,
                                  const char* calid, int32_t scheduled, int32_t offset,
                                  int32_t range_start, int32_t range_end, int32_t rid,
                                  uint32_t sequence, int verbose, dbut_gse_callback callback,
                                  void* argument) {
  Query query(count, start, uid, calid, scheduled, offset, rid, sequence);
  Entries entries;
  int rc = caldb_QueryGseEntries(nullptr, &query.q, entries.out());
  if (rc != 0) return rc;
  int ordinal = 0;
  auto hand = [&](CALDB_GSE_ENTRY* e, int third) {
    // The ordinal starts at 1 and counts the entries handed over, not their places in the list: if
    // only the third entry matches, it gets number 1.
    if (callback != nullptr) callback(e, argument, third, ++ordinal, verbose);
  };
  if (count != 0) {
    for (int i = 0; i < entries.size(); i++) hand(entries.at(i), entries.size());
    return rc;
  }
  // Must be worked out before the next line replaces a zero end, or a call without a range would
  // look like one with a range.
  bool no_range = range_start == 0 && range_end == 0;
  if (range_end == 0) range_end = kNoEnd;
  for (int i = 0; i < entries.size(); i++) {
    CALDB_GSE_ENTRY* e = entries.at(i);
    if (e == nullptr) continue;
    if (calid != nullptr && !Same(e->calid, calid)) continue;
    if (uid != nullptr) {
      if (!Same(e->uid, uid)) continue;
      // Time and offset together pick one entry, so the scan stops at the first match. A range
      // given as well turns this exact test off.
      if (scheduled != 0 && no_range) {
        if (e->scheduled == scheduled && e->offset == offset) {
          hand(e, i);
          break;
        }
        continue;
      }
      hand(e, i);
    } else if (calid != nullptr) {
      if (no_range || InRange(e, range_start, range_end)) hand(e, i);
    } else if (no_range && scheduled == 0) {
      hand(e, i);
    } else if (scheduled != 0 && range_start == 0) {
      // A time without a range start selects nothing unless a calendar or uid comes with it.
      continue;
    } else if (InRange(e, range_start, range_end)) {
      hand(e, i);
    }
  }
  return rc;
}

// Has the shape of the listing callback, so it can be passed to dbut_sched_ReadGse with the output
// file as the argument; the unnamed parameter is the callback's third value.
OVK_EXPORT int dbut_sched_PrintGseEntry(CALDB_GSE_ENTRY* entry, void* output, int,
                                        int number, int verbose) {
  auto* out = static_cast<PRFileDesc*>(output);
  if (entry == nullptr || out == nullptr) return 0;
  PR_fprintf(out, "\n\nEntry number  = %lu \n\n", static_cast<unsigned long>(number));
  PR_fprintf(out, "   iType            = %s\n", dbut_GetComponentTypeString(entry->type));
  // The step through uint32_t stops a negative time from being sign-extended when long has 64
  // bits: -1 becomes 4294967295.
  PR_fprintf(out, "   dtScheduleTime   = %lu  %s\n",
             static_cast<unsigned long>(static_cast<uint32_t>(entry->scheduled)),
             dbut::GmtText(entry->scheduled).c_str());
  PR_fprintf(out, "   iOffset          = %ld\n", static_cast<long>(entry->offset));
  PR_fprintf(out, "   dbType           = %s\n", dbut_GetDBTypeString(entry->dbtype));
  PR_fprintf(out, "   pCalID           = %s\n", entry->calid);
  PR_fprintf(out, "   pUID             = %s\n", entry->uid);
  PR_fprintf(out, "   iSequence        = %lu\n", static_cast<unsigned long>(entry->sequence));
  PR_fprintf(out, "   dtCreated        = %lu\n",
             static_cast<unsigned long>(static_cast<uint32_t>(entry->created)));
  PR_fprintf(out, "   iComponentState  = %s %s\n", caldb_GetCompStateMethodString(entry->state),
             caldb_GetCompStateStateString(entry->state));
  if (verbose == 0) return 0;
  PR_fprintf(out, "   pUPN             = %s\n", entry->upn);
  PR_fprintf(out, "   pDestCalID       = %s\n", entry->destcalid);
  PR_fprintf(out, "   pComment         = %s\n", entry->comment);
  PR_fprintf(out, "   iRecurrenceCount = %lu\n", static_cast<unsigned long>(entry->rcount));
  PR_fprintf(out, "   dtRecurrenceID   = %lu\n",
             static_cast<unsigned long>(static_cast<uint32_t>(entry->rid)));
  if (entry->rcount > 0 && entry->rids != nullptr) {
    PR_fprintf(out, "pdtRecurrenceID  =");
    for (uint32_t i = 0; i < entry->rcount; i++) {
      PR_fprintf(out, " %lu", static_cast<unsigned long>(static_cast<uint32_t>(entry->rids[i])));
      // Breaks after indexes 5, 10 and so on, so the first row holds six values and later ones
      // five: 12 values print as 6, 5 and 1.
      if (i > 0 && i % 5 == 0) PR_fprintf(out, "\n                  ");
    }
    PR_fprintf(out, "\n");
  }
  // The component's own type, not the entry's, decides which structure the pointer is read as.
  if (entry->component == nullptr) {
    PR_fprintf(out, "   pComp            = (null)\n");
  } else if (entry->component->type == CALDB_COMP_EVENT) {
    dbut_PrintEventDetails(reinterpret_cast<CALDB_VEVENT*>(entry->component), nullptr, out);
  } else {
    dbut_PrintToDoDetails(reinterpret_cast<CALDB_VTODO*>(entry->component), nullptr, out);
  }
  return 0;
}

// Describes the entry to the store by its own time, offset, calendar, uid, recurrence and
// sequence. The query borrows the entry's strings, so the entry must live through the call. The
// counter goes up for each attempt, whatever the result.
OVK_EXPORT int deleteGseEntry_helper(void* db, CALDB_GSE_ENTRY* entry, int* counter) {
  if (entry == nullptr) return 0;
  CALDB_GSE_QUERYINFO q;
  memset(&q, 0, sizeof q);
  q.dtScheduleTime = entry->scheduled;
  q.iOffset = entry->offset;
  q.pCalID = entry->calid;
  q.pUID = entry->uid;
  q.dtRecurrenceID = entry->rid;
  q.iSequence = entry->sequence;
  int rc = caldb_DeleteGseEntry(db, &q);
  if (counter != nullptr) (*counter)++;
  return rc;
}

// Fetches a list, then deletes from its end to its start. The caller's counter is added to, not
// reset.
OVK_EXPORT int dbut_DeleteGSEntry(const char* uid, const char* calid, int32_t start,
                                  int32_t scheduled, int32_t offset, int32_t range_start,
                                  int32_t range_end, int32_t rid, uint32_t sequence, int verbose,
                                  int* counter, PRFileDesc* out) {
  int local = 0;
  if (counter == nullptr) counter = &local;
  Query query(0, start, uid, calid, scheduled, offset, rid, sequence);
  Entries entries;
  int rc = caldb_QueryGseEntries(nullptr, &query.q, entries.out());
  if (rc != 0) {
    PR_fprintf(out, "Error from caldb_ReadGseEntry: %d\n", rc);
    return rc;
  }
  int last = 0;
  bool deleted = false;
  auto remove = [&](CALDB_GSE_ENTRY* e) {
    last = deleteGseEntry_helper(nullptr, e, counter);
    if (last == 0) deleted = true;
  };
  // With no calendar, uid, time, start or range, the whole fetched list is deleted. Offset,
  // recurrence and sequence do not count as selectors here.
  if (scheduled == 0 && start == 0 && uid == nullptr && range_start == 0 && range_end == 0 &&
      calid == nullptr) {
    for (int i = entries.size() - 1; i >= 0; i--) {
      remove(entries.at(i));
      if (verbose) PR_fprintf(out, "Will now begin deleting all entry %d in GSE queue...\n", *counter);
    }
  } else {
    if (range_end == 0) range_end = kNoEnd;
    if (verbose) PR_fprintf(out, "Will now begin deleting an entry(s) in GSE queue...\n");
    // Without a calendar only a plain range may delete. A uid alone ends here, with nothing
    // removed and DBUT_GSE_NONE_DELETED returned.
    if (calid == nullptr && (scheduled != 0 || start != 0 || uid != nullptr)) {
      PR_fprintf(out, "Unable to delete as incorrect options specified\n");
    } else {
      for (int i = entries.size() - 1; i >= 0; i--) {
        CALDB_GSE_ENTRY* e = entries.at(i);
        if (e == nullptr) continue;
        if (calid == nullptr) {
          if (InRange(e, range_start, range_end)) remove(e);
        } else if (uid != nullptr) {
          // Calendar and uid need the exact time and offset as well, zeros included; the range
          // plays no part, and one entry at most goes.
          if (e->scheduled == scheduled && e->offset == offset && Same(e->calid, calid) &&
              Same(e->uid, uid)) {
            remove(e);
            break;
          }
        } else if (Same(e->calid, calid) && InRange(e, range_start, range_end)) {
          // With no range given the limits are 0 and INT_MAX, so each entry of the calendar with a
          // time of 0 or later goes.
          remove(e);
        }
      }
    }
  }
  // The last attempt decides: results 0, 0, 5 return 5 although two entries are gone, while 5, 0
  // returns 0.
  if (deleted && last == 0) {
    PR_fprintf(out, "Successfully deleted entry(s)\n");
    return 0;
  }
  PR_fprintf(out, "Error from caldb_ReadGseEntry: %d\n", last);
  return last != 0 ? last : DBUT_GSE_NONE_DELETED;
}

}  // extern "C"
