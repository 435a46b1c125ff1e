// The local-store transport: opening calendars, fetching a job's components, the
// organizer's and the attendees' copies, double bookings.
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "calparser_comp.h"
#include "grantlist.h"
#include "internal/gse_internal.h"

namespace convene {
namespace {

// Counts the first write too: with 5, a write that keeps meeting changed copies is repeated at
// most four times.
constexpr int kWriteAttempts = 5;
constexpr int kNotFound = -30990;  // the store's answer for a missing record

// Maps an entry's database type to the kind of query that reads it. An unknown type gives 0, which
// dbQueryComponentsByID refuses before it asks the store.
int QueryKind(int32_t dbtype) {
  switch (dbtype) {
    case kDbEvents: return 1000;
    case kDbTodos: return 2000;
    case kDbRecurringEvents: return 7000;
    case kDbRecurringTodos: return 7502;
    default: return 0;
  }
}

// Tells whether rid is among the instances the entry names. A null array counts as empty, whatever
// rcount says.
bool HasRid(const CALDB_GSE_ENTRY* e, int32_t rid) {
  for (uint32_t i = 0; e->rids != nullptr && i < e->rcount; i++)
    if (e->rids[i] == rid) return true;
  return false;
}

// Frees the components together with the list; a null list is left alone, so error paths may call
// it at any point.
void FreeList(array_t** list) {
  if (*list != nullptr) caldb_FreeList(list, CALDB_COMP_COMPONENT);
}

// Makes the calendar of a directory user who has not signed in yet; set by the
// process that hosts the engine.
std::atomic<gse_calendar_maker> g_calendar_maker{nullptr};

// False only when the store says it holds no such calendar (not for a failed read).
bool CalendarExists(const char* calid) {
  CALDB_CALPROPS* props = nullptr;
  const int rc = caldb_ReadCalProps(nullptr, calid, &props);
  if (props != nullptr) caldb_FreeCalProps(&props);
  // Any other error counts as "exists". A store that is briefly unavailable therefore leads to a
  // retry of the local copy, not to a new calendar or a mail to a user who has one.
  return rc != kNotFound;
}

}  // namespace

// On success the caller owns the list in out. Finding nothing is not an error: the result is 0
// with an empty list, and just a debug line tells. A null cal is passed on to the store and logged
// without its id.
int dbQueryComponentsByID(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                          int32_t dbtype, array_t** out) {
  const int kind = QueryKind(dbtype);
  if (kind == 0) {
    GSE_ERROR("dbQueryComponentByID(): unknown database type 0x%x", static_cast<unsigned>(dbtype));
    return GSE_E_NO_ENTRY;
  }
  CALDB_COMPQUERYDATA q;
  // Fields of the query that are not set below stay zero, so the search is narrowed by uid and rid
  // alone.
  memset(&q, 0, sizeof q);
  q.rid = rid;
  q.uid = const_cast<char*>(uid);
  const char* calid = cal != nullptr ? cal->calid : nullptr;
  int rc = caldb_QueryComponents(db, cal, kind, &q, out);
  if (rc != 0) {
    GSE_ERROR("dbQueryComponentsByID(): caldb_QueryComponents(.., 0x%x, ..) failed %ld: calid=%s "
              "uid=%s rid=0x%x",
              static_cast<unsigned>(kind), static_cast<long>(rc), S(calid), S(uid),
              static_cast<unsigned>(rid));
  } else if (Count(*out) == 0) {
    GSE_DEBUG("dbQueryComponentsByID(): caldb_QueryComponents(.., 0x%x, ..) return 0 component: "
              "calid=%s uid=%s rid=0x%x",
              static_cast<unsigned>(kind), S(calid), S(uid), static_cast<unsigned>(rid));
  }
  return rc;
}

// Decides between another try later and a final failure. Codes outside this list, such as the
// 10007 left after the last attempt of WriteAttendeeCopy, are final.
int txpDB::IsRetryableError(int error) {
  return error == 10001 || error == 11000 || error == 11001 || error == 11003 || error == 11004;
}

int txpDB::OpenCal(void* db, const char* calid, const char* upn, array_t* list, unsigned rights,
                   CALDB_CALPROPS** out) {
  // Without a user or without requested rights the call is made in admin mode, as the engine's
  // own. With a upn and rights 8, for example, admin is 0 and the access check is done for that
  // user.
  const int admin = upn == nullptr || rights == 0 ? 1 : 0;
  int rc = acl_openCalendar_and_checkaccess(db, calid, upn, list, rights, 0, admin, out);
  if (rc != 0)
    GSE_ERROR("txpDB::OpenCal(): acl_openCalendar_and_checkaccess failed %ld: calid=%s UPN=%s "
              "uFlag=%u",
              static_cast<long>(rc), S(calid), S(upn), rights);
  return rc;
}

// Accepts null and an already closed calendar, and clears the caller's pointer, so closing twice
// does no harm.
int txpDB::CloseCal(CALDB_CALPROPS** calendar) {
  if (calendar == nullptr || *calendar == nullptr) return 0;
  int rc = caldb_FreeCalProps(calendar);
  *calendar = nullptr;
  return rc;
}

// Opens, queries and closes in one call, so the caller holds no calendar afterwards but owns the
// components. An empty result returns 0.
int txpDB::ReadEntries(void* db, char* calid, char* upn, CALDB_COMPQUERYDATA& query,
                       int query_kind, array_t*& components) {
  CALDB_CALPROPS* cal = nullptr;
  int rc = OpenCal(db, calid, upn, nullptr, 1, &cal);
  if (rc != 0) {
    GSE_ERROR("txpDB::ReadEntries(): OpenCal failed %ld: calid=%s", static_cast<long>(rc), S(calid));
    return rc;
  }
  rc = caldb_QueryComponents(db, cal, query_kind, &query, &components);
  if (rc != 0)
    GSE_ERROR("txpDB::ReadEntries() caldb_QueryComponents(.., 0x%x, ..) failed %ld: calid=%s "
              "uid=%s rid=0x%x",
              static_cast<unsigned>(query_kind), static_cast<long>(rc), S(calid), S(query.uid),
              static_cast<unsigned>(query.rid));
  else if (Count(components) == 0)
    GSE_DEBUG("txpDB::ReadEntries() caldb_QueryComponents(.., 0x%x, ..) return 0 component: "
              "calid=%s uid %s rid 0x%x",
              static_cast<unsigned>(query_kind), S(calid), S(query.uid),
              static_cast<unsigned>(query.rid));
  CloseCal(&cal);
  return rc;
}

int txpDB::CheckMeetingConflict(char* attendee, char* upn, array_t* components,
                                array_t** conflicts) {
  CALDB_CALPROPS* cal = nullptr;
  int rc = OpenCal(nullptr, attendee, upn, nullptr, 8, &cal);
  if (rc != 0) {
    GSE_ERROR("txpDB::CheckMeetingConflict(): OpenCal failed %ld: calid=%s upn=%s",
              static_cast<long>(rc), S(attendee), S(upn));
    // A calendar that cannot be opened counts as free of conflicts, so the check alone does not
    // stop the invitation; the failure is just logged.
    return 0;
  }
  CALDB_COMPONENT* first = ComponentAt(components, 0);
  // The first component decides for the whole list whether events or tasks are compared, so a list
  // should hold one kind. An empty list is passed on as not being events.
  const int events = first != nullptr && IsEventType(first->type) ? 1 : 0;
  int booked = acl_isDoubleBooked(cal, components, events, conflicts);
  CloseCal(&cal);
  return booked ? GSE_E_DOUBLE_BOOKED : 0;
}

// Builds the job's own list of components, from the one the entry carries or else from the
// calendar's stored copies. On success the caller owns the list, which may be empty. On failure
// components is null. retry is set to 1 for a temporary error and otherwise left as it was, so the
// caller must start it at 0.
int txpDB::GetAllPendingComponents(GSEParamStruct* job, char* calid, array_t*& components,
                                   int& retry) {
  CALDB_GSE_ENTRY* e = EntryOf(job);
  GSE_ENTER("txpDB::GetAllPendingComponents() pCalID=%s uUPN=%s", S(calid),
            S(e != nullptr ? e->upn : nullptr));
  int err = 0;
  components = array_new();
  if (components == nullptr) err = GSE_E_NOMEM;
  if (err == 0 && e == nullptr) err = GSE_E_NO_ENTRY;
  // A carried component flagged as a whole series is not used here: its instances are read from
  // the store in the other branch.
  if (err == 0 && e->component != nullptr &&
      (e->component->flags2 & CONVENE_FLAGS2_WHOLE_SERIES) == 0) {
    Replace(&e->component->calid, e->calid);
    // One copy per named instance: with rcount 3 and rids set, three copies that differ in rid.
    // Without a list there is a single copy, which keeps the component's own rid.
    const uint32_t n = e->rcount > 0 && e->rids != nullptr ? e->rcount : 1;
    for (uint32_t i = 0; i < n && err == 0; i++) {
      CALDB_COMPONENT* copy = nullptr;
      // Copies are made because the job changes its components and frees them, while the carried
      // one stays with the entry.
      int rc = calparser_copyConstructorComponent(e->component, &copy);
      if (rc == 0 && copy == nullptr) rc = GSE_E_NOMEM;
      if (rc != 0) {
        GSE_ERROR("txpDB::GetAllPendingComponents(): calparser_copyConstructorComponent failed: %ld",
                  static_cast<long>(rc));
        err = rc;
        break;
      }
      if (e->rcount > 0 && e->rids != nullptr) copy->rid = e->rids[i];
      array_append(components, copy);
    }
  } else if (err == 0) {
    CALDB_CALPROPS* cal = nullptr;
    array_t* found = nullptr;
    err = OpenCal(nullptr, e->calid, e->upn, nullptr, 1, &cal);
    if (err != 0) {
      GSE_ERROR("txpDB::GetAllPendingComponents(): OpenCal failed %ld: calid=%s",
                static_cast<long>(err), S(e->calid));
    } else {
      err = dbQueryComponentsByID(nullptr, cal, e->uid, e->rid, e->dbtype, &found);
      if (err != 0)
        GSE_ERROR("txpDB::GetAllPendingComponents(): dbQueryComponentByID() failed %ld: calid=%s "
                  "uid=%s rid=%ld",
                  static_cast<long>(err), S(e->calid), S(e->uid), static_cast<long>(e->rid));
    }
    for (unsigned i = 0; err == 0 && i < Count(found); i++) {
      CALDB_COMPONENT* c = ComponentAt(found, i);
      if (c == nullptr) continue;
      // A stored copy belongs to the job only in the version that was queued. If the entry has
      // sequence 2 and the organizer has since stored 3, nothing is kept, and the job ends with an
      // empty list and no error.
      bool keep = EqNoCase(c->calid, e->calid) && EqNoCase(c->uid, e->uid) &&
                  c->sequence == e->sequence;
      // With named instances the rid must be in the list and the copy must have attendees. Without
      // them the rid must equal the entry's.
      if (keep && e->rcount > 0)
        keep = HasRid(e, c->rid) && Count(c->attendees) > 0;
      else if (keep)
        keep = c->rid == e->rid;
      if (keep) {
        // Takes the component out of the query's list before it goes into the result; otherwise
        // freeing found below would free it too, and the result would hold a dangling pointer.
        array_modifyat(found, nullptr, i);
        array_append(components, c);
      }
    }
    FreeList(&found);
    CloseCal(&cal);
  }
  if (err != 0) {
    // Also drops the copies gathered before the failure, so a caller does not process half of the
    // instances.
    FreeList(&components);
    components = nullptr;
    if (IsRetryableError(err)) retry = 1;
  }
  GSE_EXIT(err, "txpDB::GetAllPendingComponents() iErr %ld, iTotalEntries=%ld",
           static_cast<long>(err), static_cast<long>(Count(components)));
  return err;
}

namespace {

// Whether b is written to the same series as a (one uid, one type).
bool SameSeries(const CALDB_COMPONENT* a, const CALDB_COMPONENT* b) {
  // A null or empty uid matches nothing, so components without an identity are written one by one
  // and not joined into a series by accident.
  return a->type == b->type && a->uid != nullptr && b->uid != nullptr && a->uid[0] != '\0' &&
         strcmp(a->uid, b->uid) == 0;
}

}  // namespace

// Saves the job's outcome in the organizer's calendar. On entry a nonzero retry means that an
// attendee still waits, and the states are then not advanced. On return it says whether this
// update needs another try. The result is the first error met; later components are still handled.
int txpDB::UpdateOrganizerPendingStatus(GSEParamStruct* job, char* organizer, char*,
                                        CALDB_CALPROPS* calendar, char* upn, array_t* components,
                                        int& retry, unsigned flags, MethodCompGseI& method) {
  GSE_ENTER("txpDB::UpdateOrganizerPendingStatus() organizer=%s", S(organizer));
  CALDB_GSE_ENTRY* e = EntryOf(job);
  const bool waiting = retry != 0;
  int retryable = 0;
  int err = 0;
  CALDB_CALPROPS* cal = calendar;
  bool opened = false;
  if (cal == nullptr) {
    // A calendar given by the caller is used and left open; one opened here is closed at the end.
    // If opening fails, cal stays null, both loops are skipped and the error is returned.
    int rc = OpenCal(nullptr, organizer, upn, nullptr, method.GetACEInUpdateOrganizerPendingStatus(),
                     &cal);
    if (rc != 0) {
      GSE_ERROR("txpDB::UpdateOrganizerPendingStatus(): OpenCal failed %ld: calid=%s",
                static_cast<long>(rc), S(organizer));
      if (IsRetryableError(rc)) retryable++;
      err = rc;
    } else {
      opened = true;
    }
  }
  // The next state of each component first: the writes of a series go to the store
  // together (its last write answers for all of them).
  for (unsigned i = 0; cal != nullptr && !waiting && i < Count(components); i++) {
    CALDB_COMPONENT* c = ComponentAt(components, i);
    if (c == nullptr) continue;
    unsigned next = method.GetNextStateForOrg(c, c->state);
    if (next == 0)
      GSE_ERROR("txpDB::UpdateOrganizerPendingStatus() methodObj.GetNextStateForOrg failed: "
                "calid %s, uid %s, rid %ld",
                S(c->calid), S(c->uid), static_cast<long>(c->rid));
    else
      c->state = next;  // a state word of 0 would make the copy unwritable
  }
  // One write of c, repeated while its owner changed it since it was read.
  auto write_one = [&](CALDB_COMPONENT* c, unsigned options) {
    method.SetRtflags(c, e);
    int rc = caldb_WriteComponent(nullptr, cal, c, options);
    // Starts at 1 because the first write is already done, so at most four merged writes follow.
    // Any answer other than kModified ends the loop.
    for (int attempt = 1; rc == kModified && attempt < kWriteAttempts; attempt++) {
      // Changed by its owner since it was read: merge the statuses into the new copy.
      CALDB_COMPONENT* stored = nullptr;
      int rrc = caldb_ReadComponent(nullptr, cal, c->type, c->uid, c->rid, flags & kWriteRecurring,
                                    &stored);
      if (rrc != 0 || stored == nullptr) {
        rc = rrc != 0 ? rrc : kNoComponent;
        break;
      }
      for (unsigned k = 0; k < Count(stored->attendees); k++) {
        CALDB_ATTENDEE* sa = AttendeeAt(stored, k);
        if (sa == nullptr || sa->caladdress == nullptr) continue;
        for (unsigned m = 0; m < Count(c->attendees); m++) {
          CALDB_ATTENDEE* pa = AttendeeAt(c, m);
          if (pa == nullptr || pa->caladdress == nullptr || strcmp(pa->caladdress, sa->caladdress))
            continue;
          // The delivery result belongs to this job, so its values win over those in the stored
          // copy. Rows are matched by address, since the owner may have added, removed or
          // reordered attendees.
          sa->delivery = pa->delivery;
          sa->delivery_error = pa->delivery_error;
          sa->retries = pa->retries;
          // Keeps an answer that arrived while the job ran. With the stored copy at sequence 3, a
          // row that also has 3 has been answered for this version and stays; a row at 2 takes the
          // job's values. With forcenewreply set, no answer is carried over.
          if (stored->forcenewreply == 0 && sa->sequence != stored->sequence) {
            sa->dtstamp = pa->dtstamp;
            sa->sequence = pa->sequence;
            sa->partstat = pa->partstat;
          }
          break;
        }
      }
      // While an attendee waits the state is taken over unadvanced. Otherwise it is computed
      // afresh from the merged rows, because an answer that came in meanwhile can lead to another
      // state than the one computed before.
      if (waiting) {
        stored->state = c->state;
      } else {
        unsigned next = method.GetNextStateForOrg(stored, stored->state);
        if (next != 0) stored->state = next;
      }
      method.SetRtflags(stored, e);
      rc = caldb_WriteComponent(nullptr, cal, stored, flags);
      caldb_FreeComponent(&stored);
    }
    return rc;
  };
  // Used to look ahead in the list: the end of the list, an empty slot or a deletion closes a
  // series.
  auto is_write = [&](const CALDB_COMPONENT* c) {
    return c != nullptr && !method.DeleteDontUpdate(c->state);
  };
  auto report = [&](const char* op, const CALDB_COMPONENT* c, int rc) {
    if (rc == 0) return;
    GSE_ERROR("txpDB::UpdateOrganizerPendingStatus(): %s failed %ld: method=%s calid=%s uid=%s "
              "rid=%ld seq=%ld",
              op, static_cast<long>(rc), S(method.GetMethodName()), S(c->calid), S(c->uid),
              static_cast<long>(c->rid), static_cast<long>(c->sequence));
    // A newer stored version will still be newer next time, so it does not ask for a retry.
    if (rc != kNewerSequence && IsRetryableError(rc)) retryable++;
    // Keeps the first error, so a later failure does not hide the one that came before it.
    if (err == 0) err = rc;
  };
  bool kept = false;          // the store keeps writes of a series under way
  unsigned series_start = 0;  // its first write
  for (unsigned i = 0; cal != nullptr && i < Count(components); i++) {
    CALDB_COMPONENT* c = ComponentAt(components, i);
    if (c == nullptr) continue;
    const char* op;
    int rc;
    if (method.DeleteDontUpdate(c->state)) {
      op = "caldb_DeleteComponent";
      method.SetRtflags(c, e);
      // Passes the component itself along with the flag, so the store can compare versions and
      // refuse when its own copy is newer.
      rc = caldb_DeleteComponent(nullptr, cal, c->type, c->uid, c->rid,
                                 flags | CALDB_DELETE_NOT_NEWER, c);
      // A newer version written since the job read the cancellation stays.
      if (rc == kNewerSequence) rc = 0;
    } else {
      op = "caldb_WriteComponent";
      CALDB_COMPONENT* next = i + 1 < Count(components) ? ComponentAt(components, i + 1) : nullptr;
      // All writes of a series but the last carry CALDB_WRITE_SERIES_MORE. For instances 0, 1 and
      // 2 of one uid, 0 and 1 are sent with it, and 2 goes without it through the last branch,
      // which completes the series.
      if (is_write(next) && SameSeries(c, next)) {
        if (!kept) series_start = i;
        kept = true;
        method.SetRtflags(c, e);
        rc = caldb_WriteComponent(nullptr, cal, c, flags | CALDB_WRITE_SERIES_MORE);
      } else if (!kept) {
        rc = write_one(c, flags);
      } else {
        kept = false;
        method.SetRtflags(c, e);
        // A calendar of another server took each write of the series as it came.
        const bool held =
            caldb_WriteComponent(nullptr, cal, nullptr, CALDB_WRITE_SERIES_HELD) == 0;
        // Completes the series, so the question whether the store still holds its writes had to be
        // asked before it. With held writes, this result stands for all of them.
        rc = caldb_WriteComponent(nullptr, cal, c, flags);
        // One failed instance fails the whole series: each is written again on its own
        // (a changed one with the merge), each failure reported for its own instance.
        // Only the failed write is sent again where the others were written already.
        if (rc != 0) {
          // Example: instances 0 to 2 are held and 1 is refused. The last write fails, k runs over
          // 0 and 1, instance 0 is stored, 1 is reported, and 2 is written again below. If the
          // store had held nothing, k starts at i and the loop does nothing.
          for (unsigned k = held ? series_start : i; k < i; k++) {
            // Not null: the look-ahead lets a series grow just by direct neighbours that exist and
            // are to be written.
            CALDB_COMPONENT* each = ComponentAt(components, k);
            report(op, each, write_one(each, flags));
          }
          rc = write_one(c, flags);
        }
      }
    }
    report(op, c, rc);
  }
  if (opened) {
    int rc = CloseCal(&cal);
    if (err == 0) err = rc;
  }
  // An expired job asks for no further try, however temporary the error was.
  retry = !IsExpired(job) && retryable > 0 ? 1 : 0;
  GSE_EXIT(err, "txpDB::UpdateOrganizerPendingStatus() iErr %ld", static_cast<long>(err));
  return err;
}

// One write of the attendee's copy of c (up to 5 attempts while the store answers
// 10007); the fields lent to the copy are put back.
int txpDB::WriteAttendeeCopy(GSEParamStruct* job, CALDB_CALPROPS* cal, const char* attendee,
                             CALDB_COMPONENT* c, unsigned index, unsigned flags,
                             MethodCompGseI& method) {
  CALDB_GSE_ENTRY* e = EntryOf(job);
  CALDB_ATTENDEE* a = AttendeeAt(c, index);
  const bool refresh = strcmp(method.GetMethodName(), "REFRESH") == 0;
  int rc = 0;
  for (int attempt = 0; attempt < kWriteAttempts; attempt++) {
    array_t* saved_attendees = nullptr;
    // Paired with PostprocessPendingState at the end of the attempt, which gets the same
    // saved_attendees back. No path may leave the loop body between the two.
    method.PreprocessPendingState(c, saved_attendees);
    const uint32_t state = c->state;
    const int32_t lastmod = c->lastmod;
    char* calid = c->calid;
    array_t* alarms = c->alarms;
    array_t* comments = c->comments;
    const uint16_t flags2 = c->flags2;
    // Alarms and comments are personal to a calendar: the organizer's are not sent, and the
    // attendee's own are put in below if he has a copy.
    c->alarms = nullptr;
    c->comments = nullptr;
    char* own = Dup(attendee);
    CALDB_COMPONENT* stored = nullptr;
    CALDB_ATTENDEE* lent = nullptr;
    bool write = true;
    unsigned options = flags;
    // Sets the state and calendar id of a copy written for the first time. REFRESH is left out
    // because it brings an existing copy up to date and creates none.
    auto first_delivery = [&] {
      if (!refresh) {
        unsigned next = method.GetNextStateForAtt(a, state);
        if (next != 0) c->state = next;
        c->calid = own;
      }
    };
    // These cases do not look at what the attendee has stored: without attendees, at sequence 0 or
    // with a forced new reply, no earlier answer is to be kept.
    if (!refresh && (c->attendees == nullptr || c->sequence == 0 || c->forcenewreply != 0)) {
      first_delivery();
    } else {
      const uint32_t read = (c->flags2 & CONVENE_FLAGS2_WHOLE_SERIES) ? kWriteRecurring : 0;
      int rrc = caldb_ReadComponent(nullptr, cal, c->type, c->uid, c->rid, read, &stored);
      if (rrc != 0 || stored == nullptr) {
        if (refresh && rrc == kNoComponent) {
          // Nothing to refresh in a calendar that has no copy; this counts as done, not as a
          // failure.
          write = false;
        } else if (a != nullptr && a->partstat == CALDB_PARTSTAT_NEEDSACTION) {
          GSE_DEBUG("txpDB::UpdateAttendeePendingStatus(): caldb_ReadComponent failed %ld: calid=%s "
                    "uid=%s rid=%ld",
                    static_cast<long>(rrc), S(attendee), S(c->uid), static_cast<long>(c->rid));
          first_delivery();
          // Needed for REFRESH, where first_delivery does nothing and the organizer's calendar id
          // would otherwise stay in place.
          c->calid = own;
        } else {
          write = false;
        }
      } else {
        // An existing copy keeps the attendee's own state. His lastmod goes along with
        // kWriteLastModEqual, so a change he makes between this read and the write is answered
        // with kModified and the loop reads again.
        c->state = stored->state;
        c->lastmod = stored->lastmod;
        c->calid = own;
        for (unsigned k = 0; a != nullptr && k < Count(stored->attendees); k++) {
          CALDB_ATTENDEE* sa = AttendeeAt(stored, k);
          if (sa != nullptr && EqNoCase(sa->caladdress, a->caladdress)) {
            lent = sa;
            // Puts the attendee's own stored row in place of the organizer's view of him, so his
            // participation status survives the update. The row still belongs to stored.
            array_modifyat(c->attendees, sa, index);
            break;
          }
        }
        c->alarms = stored->alarms;
        c->comments = stored->comments;
        options = flags | kWriteLastModEqual;
      }
    }
    if (write) {
      // A component with sequence 0 is written without any options, so the caller's flags are
      // dropped as well.
      if (c->sequence == 0) options = 0;
      method.SetRtflags(c, e);
      rc = caldb_WriteComponent(nullptr, cal, c, options);
    } else {
      rc = 0;
    }
    // All borrowed pointers go back before stored and own are freed. Otherwise c would keep
    // alarms, comments, an attendee row or a calendar id that no longer exist.
    c->state = state;
    c->lastmod = lastmod;
    c->calid = calid;
    c->alarms = alarms;
    c->comments = comments;
    c->flags2 = flags2;
    if (lent != nullptr) array_modifyat(c->attendees, a, index);
    method.PostprocessPendingState(c, saved_attendees);
    free(own);
    if (stored != nullptr) caldb_FreeComponent(&stored);
    // Just a copy changed in the meantime is worth another round. After the fifth one kModified is
    // returned, and the caller marks the attendee as failed.
    if (rc != kModified) break;
  }
  return rc;
}

// Delivers all of the job's components to one attendee, given by his index in their attendee
// lists, and records the outcome in his row of each. The rows reach the store later, through
// UpdateOrganizerPendingStatus. An attendee without a calendar is added to mail instead. retry is
// overwritten for each call, so a caller with several attendees has to collect it.
int txpDB::UpdateAttendeePendingStatus(GSEParamStruct* job, char*, char* attendee,
                                       array_t& mail, CALDB_CALPROPS* calendar,
                                       array_t* components,
                                       int index, int& retry, unsigned flags,
                                       MethodCompGseI& method) {
  GSE_ENTER("txpDB::UpdateAttendeePendingStatus() attendee=%s", S(attendee));
  CALDB_GSE_ENTRY* e = EntryOf(job);
  if (e == nullptr) {
    GSE_ERROR("txpDB::UpdateAttendeePendingStatus(): GSE Entry is NULL. WHY? iErr=%ld calid=%s",
              static_cast<long>(GSE_E_NO_ENTRY), S(attendee));
    GSE_EXIT(GSE_E_NO_ENTRY, "txpDB::UpdateAttendeePendingStatus() iErr %ld",
             static_cast<long>(GSE_E_NO_ENTRY));
    // Nothing can be done without the entry: the user for opening the calendar comes from it.
    return GSE_E_NO_ENTRY;
  }
  const bool expired = IsExpired(job);
  CALDB_CALPROPS* cal = calendar;
  bool opened = false;
  int open_err = 0;
  if (cal == nullptr) {
    open_err = OpenCal(nullptr, attendee, e->upn, nullptr, method.GetACEInUpdateAttendeePendingStatus(),
                       &cal);
    if (open_err != 0)
      GSE_ERROR("txpDB::UpdateAttendeePendingStatus(): OpenCal failed %ld: calid=%s",
                static_cast<long>(open_err), S(attendee));
    else
      opened = true;
  }
  // A directory user who has not signed in yet has his calendar made now, as the first
  // sign-in makes it, so that the invitation is there when he signs in. Without a
  // maker, or when none can be made (no such user), he is reached by mail, as an
  // outside attendee is.
  bool missing = open_err != 0 && !CalendarExists(attendee);
  if (missing) {
    gse_calendar_maker maker = g_calendar_maker.load();
    // The maker answers 0 on success. missing is cleared only once the calendar has also been
    // opened; in any other case the mail path below stays in force.
    if (maker != nullptr && attendee != nullptr && maker(attendee) == 0) {
      open_err = OpenCal(nullptr, attendee, e->upn, nullptr,
                         method.GetACEInUpdateAttendeePendingStatus(), &cal);
      if (open_err == 0) {
        opened = true;
        missing = false;
        GSE_DEBUG("txpDB::UpdateAttendeePendingStatus(): calendar made for calid=%s", S(attendee));
      }
    }
  }
  const bool by_mail = missing;
  bool mailed = false;
  int err = 0;
  bool any_retry = false;
  // A negative index is turned to 0 just to have a valid number. The row is then set to null in
  // the loop, and each component is logged and skipped.
  const unsigned at = index < 0 ? 0u : static_cast<unsigned>(index);
  for (unsigned i = 0; i < Count(components); i++) {
    CALDB_COMPONENT* c = ComponentAt(components, i);
    if (c == nullptr) continue;
    CALDB_ATTENDEE* a = index < 0 ? nullptr : AttendeeAt(c, at);
    if (a == nullptr) {
      GSE_ERROR("txpDB::UpdateAttendeePendingStatus(): no attendee %ld: calid=%s uid=%s rid=%ld "
                "seq=%ld",
                static_cast<long>(index), S(c->calid), S(c->uid), static_cast<long>(c->rid),
                static_cast<long>(c->sequence));
      continue;
    }
    // Rows already delivered are passed over, so a retried job repeats only what is still open.
    if (!method.AttendeeNotSent(a)) continue;
    // The component comes from the organizer's calendar, so an attendee with the same id is the
    // organizer himself. He has the meeting already and counts as having accepted, with no write.
    if (AttendeeIs(a, c->calid)) {
      // The organizer's own calendar.
      a->delivery = CALDB_DELIVERY_SENT_SUCCEEDED;
      a->delivery_error = 0;
      a->partstat = CALDB_PARTSTAT_ACCEPTED;
      Replace(&a->partstat_text, "ACCEPTED");
      continue;
    }
    if (by_mail && IsSafeMailAddress(a->caladdress)) {
      // Added once, however many components there are: one mail covers them all. The list borrows
      // the row from the first such component, so components must outlive it. The delivery status
      // is left for the mail step to set.
      if (!mailed) array_append(&mail, a);
      mailed = true;
      continue;
    }
    // Without an open calendar the opening error stands as the result for this row. That includes
    // an attendee without a calendar whose address is not fit for mail.
    int rc = open_err;
    if (cal != nullptr) {
      const char* op;
      // Asked with state 0, so here the method alone decides between deleting and writing, not the
      // component's state.
      if (method.DeleteDontUpdate(0)) {
        op = "caldb_DeleteComponent";
        method.SetRtflags(c, e);
        // Gone already, or replaced by a newer version that reached the attendee first.
        rc = caldb_DeleteComponent(nullptr, cal, c->type, c->uid, c->rid, CALDB_DELETE_NOT_NEWER,
                                   c);
        if (rc == kNoComponent || rc == kNewerSequence) rc = 0;
      } else {
        op = "caldb_WriteComponent";
        rc = WriteAttendeeCopy(job, cal, attendee, c, at, flags, method);
      }
      if (rc != 0) {
        GSE_ERROR("txpDB::UpdateAttendeePendingStatus(): %s failed %ld: calid=%s uid=%s rid=%ld "
                  "seq=%ld",
                  op, static_cast<long>(rc), S(attendee), S(c->uid), static_cast<long>(c->rid),
                  static_cast<long>(c->sequence));
        if (err == 0) err = rc;
      }
    }
    if (cal != nullptr && rc == 0) {
      a->delivery = CALDB_DELIVERY_SENT_SUCCEEDED;
      a->delivery_error = 0;
    } else {
      a->delivery_error = rc;
      // Expiry is tested first, so an old job ends even on a temporary error. Example: error 11000
      // gives RETRY_EXPIRED on an expired job; on a younger one it gives SEND_RETRY, one more in
      // retries and another try.
      if (expired) {
        a->delivery = CALDB_DELIVERY_RETRY_EXPIRED;
      } else if (IsRetryableError(rc)) {
        a->delivery = CALDB_DELIVERY_SEND_RETRY;
        a->retries++;
        any_retry = true;
      } else {
        a->delivery = CALDB_DELIVERY_SENT_FAILED;
      }
    }
  }
  // An opening error is dropped once the attendee has been handed to the mail list, as he will be
  // reached that way.
  if (err == 0 && !mailed) err = open_err;
  if (opened) {
    int rc = CloseCal(&cal);
    if (err == 0) err = rc;
  }
  retry = any_retry ? 1 : 0;
  GSE_EXIT(err, "txpDB::UpdateAttendeePendingStatus() iErr %ld", static_cast<long>(err));
  return err;
}

}  // namespace convene

// May be called while the engine runs, since the pointer is atomic; the next attendee without a
// calendar sees the new value. Null takes the maker away, and such attendees then get mail.
extern "C" void gse_set_calendar_maker(gse_calendar_maker maker) {
  convene::g_calendar_maker.store(maker);
}
