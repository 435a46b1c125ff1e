// The local-store transport's reply updates: the organizer's copy and the replying
// attendee's own copy.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "internal/gse_internal.h"
#include "strarray.h"

namespace convene {
namespace {

constexpr int kReplyRounds = 5;

void FreeList(array_t** list, int* err) {
  if (*list == nullptr) return;
  int rc = caldb_FreeList(list, CALDB_COMP_COMPONENT);
  if (err != nullptr && *err == 0) *err = rc;
}

// The attendee's calendar id, else its address, equals id.
bool KeyIs(const CALDB_ATTENDEE* a, const char* id) {
  if (a == nullptr) return false;
  return EqNoCase(a->calid != nullptr ? a->calid : a->caladdress, id);
}

CALDB_ATTENDEE* FindByKey(const CALDB_COMPONENT* c, const char* id) {
  for (unsigned i = 0; c != nullptr && i < Count(c->attendees); i++)
    if (KeyIs(AttendeeAt(c, i), id)) return AttendeeAt(c, i);
  return nullptr;
}

const char* WithoutMailto(const char* text) {
  if (text != nullptr && strncasecmp(text, "mailto:", 7) == 0) return text + 7;
  return text;
}

bool SameParty(const char* a, const char* b) {
  return EqNoCase(WithoutMailto(a), WithoutMailto(b));
}

// A listed attendee named the replier as its delegate (RFC 5546 DELEGATED-TO).
bool DelegatedBy(const CALDB_COMPONENT* c, const CALDB_ATTENDEE* replier, const char* calid) {
  for (unsigned i = 0; i < Count(c->attendees); i++) {
    const CALDB_ATTENDEE* a = AttendeeAt(c, i);
    for (unsigned k = 0; a != nullptr && k < Count(a->delegatedto); k++) {
      const char* to = static_cast<const char*>(array_elementat(a->delegatedto, k));
      if (to == nullptr) continue;
      if (SameParty(to, calid) ||
          (replier != nullptr && (SameParty(to, replier->caladdress) || SameParty(to, replier->calid))))
        return true;
    }
  }
  return false;
}

bool Kept(const CALDB_COMPONENT* c, const CALDB_CALPROPS* cal, const CALDB_GSE_ENTRY* e) {
  if (c == nullptr || !EqNoCase(c->calid, cal->calid) || !EqNoCase(c->uid, e->uid)) return false;
  if (c->rid == e->rid) return true;
  for (uint32_t i = 0; e->rids != nullptr && i < e->rcount; i++)
    if (e->rids[i] == c->rid) return true;
  return false;
}

}  // namespace

int txpDB::GetAttendeeRecord(CALDB_GSE_ENTRY* e, unsigned rights, CALDB_ATTENDEE** out) {
  if (e == nullptr || out == nullptr) return 1;
  *out = nullptr;
  CALDB_CALPROPS* cal = nullptr;
  int err = OpenCal(nullptr, e->calid, e->upn, nullptr, rights, &cal);
  if (err != 0) {
    GSE_ERROR("txpDB::UpdateReplyStatus(): OpenCal failed %ld: calid=%s", static_cast<long>(err),
              S(e->calid));
    return err;
  }
  array_t* list = nullptr;
  err = dbQueryComponentsByID(nullptr, cal, e->uid, e->rid, e->dbtype, &list);
  if (err != 0) {
    GSE_ERROR("txpDB::UpdateReplyStatus(): dbQueryComponentByID() failed %ld: calid=%s uid=%s "
              "rid=%ld",
              static_cast<long>(err), S(e->calid), S(e->uid), static_cast<long>(e->rid));
  } else if (CALDB_ATTENDEE* a = FindByKey(ComponentAt(list, 0), e->calid)) {
    err = caldb_copyConstructorAttendee(a, out);
  }
  FreeList(&list, &err);
  int rc = CloseCal(&cal);
  if (err == 0) err = rc;
  return err;
}

int txpDB::UpdateReplyStatus(int organizer_side, GSEParamStruct* job, char* calid,
                             CALDB_COMPONENT* reply_component, CALDB_CALPROPS* calendar,
                             unsigned rights, CALDB_ATTENDEE& reply, int& retry, unsigned flags,
                             MethodCompGseI& method) {
  GSE_ENTER("txpDB::UpdateReplyStatus() calid=%s", S(calid));
  CALDB_GSE_ENTRY* e = EntryOf(job);
  int err = 0;
  if (e == nullptr) err = GSE_E_NO_ENTRY;
  const bool expired = IsExpired(job);
  CALDB_CALPROPS* cal = calendar;
  bool opened = false;
  if (err == 0 && cal == nullptr) {
    err = OpenCal(nullptr, calid, organizer_side ? nullptr : e->upn, nullptr, rights, &cal);
    if (err != 0)
      GSE_ERROR("txpDB::UpdateReplyStatus(): OpenCal failed %ld: calid=%s", static_cast<long>(err),
                S(calid));
    else
      opened = true;
  }
  for (int round = 1; err == 0 && cal != nullptr; round++) {
    bool again = false;
    array_t* list = nullptr;
    err = dbQueryComponentsByID(nullptr, cal, e->uid, e->rid, e->dbtype, &list);
    if (err != 0) {
      GSE_ERROR("txpDB::UpdateReplyStatus(): dbQueryComponentByID() failed %ld: calid=%s uid=%s "
                "rid=%ld",
                static_cast<long>(err), S(calid), S(e->uid), static_cast<long>(e->rid));
    } else if (Count(list) == 0) {
      err = GSE_E_ENTRY_GONE;
      GSE_ERROR("txpDB::UpdateReplyStatus(): entry was not found, was it deleted. iErr "
                "%ld,GseEntry(calid=%s uid=%s rid=%ld seq=%ld)",
                static_cast<long>(err), S(e->calid), S(e->uid), static_cast<long>(e->rid),
                static_cast<long>(e->sequence));
    }
    for (unsigned i = 0; err == 0 && !again && i < Count(list); i++) {
      CALDB_COMPONENT* c = ComponentAt(list, i);
      if (!Kept(c, cal, e)) continue;
      if (flags & kWriteRemoveOwn) {
        // The attendee removes its own copy.
        if (reply_component != nullptr) method.SetRtflags(reply_component, e);
        int rc = caldb_DeleteComponent(nullptr, cal, c->type, c->uid, c->rid, 0, reply_component);
        if (rc != 0 && rc != kNoComponent) {
          GSE_ERROR("txpDB::UpdateReplyStatus(): caldb_DeleteComponent failed %ld: calid=%s uid=%s "
                    "rid=%ld seq=%ld",
                    static_cast<long>(rc), S(calid), S(c->uid), static_cast<long>(c->rid),
                    static_cast<long>(c->sequence));
          err = rc;
        }
        continue;
      }
      CALDB_ATTENDEE* sa = FindByKey(c, e->calid);
      if (sa == nullptr) {
        CALDB_ATTENDEE* found = nullptr;
        if (EqNoCase(cal->calid, e->destcalid)) {
          // Only a delegate that a listed attendee named may join the organizer's copy.
          GetAttendeeRecord(e, rights, &found);
          if (!DelegatedBy(c, found, e->calid)) {
            if (found != nullptr) caldb_FreeAttendee(&found);
            found = nullptr;
          }
        } else if (CALDB_ATTENDEE* own = FindByKey(reply_component, e->calid)) {
          caldb_copyConstructorAttendee(own, &found);
        }
        if (found != nullptr) {
          if (c->attendees == nullptr) c->attendees = array_new();
          if (c->attendees != nullptr) {
            array_append(c->attendees, found);
            sa = found;
          } else {
            caldb_FreeAttendee(&found);
          }
        }
      }
      if (sa == nullptr) {
        err = GSE_E_NOT_ATTENDEE;
        GSE_ERROR("txpDB::UpdateReplyStatus(): cannot find attendee in organinzer attendee list "
                  "failed %ld: calid=%s uid=%s, rid=%ld, seq=%ld att=%s",
                  static_cast<long>(err), S(calid), S(c->uid), static_cast<long>(c->rid),
                  static_cast<long>(e->sequence), S(e->calid));
        break;
      }
      // An older reply changes nothing.
      if (e->sequence < sa->sequence || e->created < sa->dtstamp) continue;

      array_t* alarms = c->alarms;
      array_t* comments = c->comments;
      const uint32_t state = c->state;
      const uint16_t flags2 = c->flags2;
      bool lent = false;
      if (e->sequence == c->sequence || c->forcenewreply == 0) {
        sa->partstat = reply.partstat;
        if (sa->partstat_text != nullptr) Replace(&sa->partstat_text, nullptr);
        sa->dtstamp = reply.dtstamp;
        sa->sequence = reply.sequence;
        if (organizer_side) {
          sa->flags = (sa->flags & ~CONVENE_ATTENDEE_REPLIED) | (reply.flags & CONVENE_ATTENDEE_REPLIED);
        } else {
          sa->delivery = reply.delivery;
          sa->delivery_error = reply.delivery_error;
          sa->retries += reply.retries;
          c->state = e->state;
        }
      }
      if (reply_component != nullptr && !organizer_side) {
        c->alarms = reply_component->alarms;
        c->comments = reply_component->comments;
        c->flags2 = reply_component->flags2;
        lent = true;
      }
      if (organizer_side && e->comment != nullptr) {
        if (c->comments == nullptr) c->comments = strarray_new();
        if (c->comments == nullptr || strarray_insert(c->comments, 0, e->comment) < 0)
          GSE_ERROR("txpDB::UpdateReplyStatus(): PR_MALLOC failed");
        comments = c->comments;
      }
      method.SetRtflags(c, e);
      int rc = caldb_WriteComponent(nullptr, cal, c, flags | kWriteLastModEqual);
      if (rc != 0)
        GSE_ERROR("txpDB::UpdateReplyStatus(): caldb_WriteComponent failed %ld: calid=%s uid=%s "
                  "rid=%ld seq=%ld",
                  static_cast<long>(rc), S(calid), S(c->uid), static_cast<long>(c->rid),
                  static_cast<long>(c->sequence));
      if (lent) {
        c->alarms = alarms;
        c->comments = comments;
      }
      c->state = state;
      c->flags2 = flags2;
      if ((rc == kNewerSequence || rc == kModified) && round < kReplyRounds)
        again = true;
      else if (rc != 0)
        err = rc;
    }
    FreeList(&list, &err);
    if (!again) break;
  }
  if (opened) {
    int rc = CloseCal(&cal);
    if (err == 0) err = rc;
  }
  retry = !expired && IsRetryableError(err) ? 1 : 0;
  GSE_EXIT(err, "txpDB::UpdateReplyStatus() iErr %ld", static_cast<long>(err));
  return err;
}

int txpDB::UpdateOrganizerReplyStatus(GSEParamStruct* job, char* organizer, char*,
                                      CALDB_CALPROPS* calendar, array_t*, CALDB_ATTENDEE& reply,
                                      int& retry, unsigned flags, MethodCompGseI& method) {
  GSE_ENTER("txpDB::UpdateOrganizerReplyStatus() organizer=%s", S(organizer));
  CALDB_GSE_ENTRY* e = EntryOf(job);
  const unsigned rights = method.GetACEInUpdateOrganizerReplyStatus();
  int err = UpdateReplyStatus(1, job, organizer, e != nullptr ? e->component : nullptr, calendar,
                              rights, reply, retry, flags, method);
  if (err == 0) {
    CALDB_CALPROPS* cal = calendar;
    bool opened = false;
    if (cal == nullptr) {
      err = OpenCal(nullptr, organizer, e->upn, nullptr, rights, &cal);
      if (err != 0)
        GSE_ERROR("txpDB::UpdateOrganizerReplyStatus(): OpenCal failed %ld: calid=%s",
                  static_cast<long>(err), S(organizer));
      else
        opened = true;
    }
    array_t* list = nullptr;
    if (err == 0) {
      err = dbQueryComponentsByID(nullptr, cal, e->uid, e->rid, e->dbtype, &list);
      if (err != 0)
        GSE_ERROR("txpDB::UpdateOrganizerReplyStatus(): dbQueryComponentByID() failed %ld: "
                  "calid=%s uid=%s rid=%ld",
                  static_cast<long>(err), S(organizer), S(e->uid), static_cast<long>(e->rid));
    }
    for (unsigned i = 0; err == 0 && i < Count(list); i++) {
      CALDB_COMPONENT* c = ComponentAt(list, i);
      if (c == nullptr) continue;
      unsigned next = method.GetNextStateForOrg(c, c->state);
      if (next == 0) {
        GSE_ERROR("txpDB::UpdateOrganizerReplyStatus() methodObj.GetNextStateForOrg failed: calid "
                  "%s, uid %s, rid %ld",
                  S(organizer), S(c->uid), static_cast<long>(c->rid));
        continue;
      }
      if (next == c->state) continue;
      c->state = next;
      method.SetRtflags(c, e);
      int rc = caldb_WriteComponent(nullptr, cal, c, flags);
      if (rc != 0 && rc != kNewerSequence) err = rc;
    }
    FreeList(&list, &err);
    if (opened) {
      int rc = CloseCal(&cal);
      if (err == 0) err = rc;
    }
  }
  GSE_EXIT(err, "txpDB::UpdateOrganizerReplyStatus() iErr %ld", static_cast<long>(err));
  return err;
}

int txpDB::UpdateAttendeeReplyStatus(GSEParamStruct* job, char*, char* attendee,
                                     CALDB_COMPONENT* reply_component, CALDB_CALPROPS* calendar,
                                     CALDB_ATTENDEE& reply, int& retry, unsigned flags,
                                     MethodCompGseI& method) {
  GSE_ENTER("txpDB::UpdateAttendeeReplyStatus() attendee=%s", S(attendee));
  int err = UpdateReplyStatus(0, job, attendee, reply_component, calendar,
                              method.GetACEInUpdateAttendeeReplyStatus(), reply, retry, flags,
                              method);
  GSE_EXIT(err, "txpDB::UpdateAttendeeReplyStatus() iErr %ld", static_cast<long>(err));
  return err;
}

}  // namespace convene
