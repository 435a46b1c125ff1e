// Writing scheduling entries: the common, cancel, reply and refresh writers, the
// notification entries and the round-trip stamping.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "calparser_comp.h"
#include "internal/gse_internal.h"

namespace convene {
namespace {

// Flag words of the components, put back after a transport wrote them.
class SavedFlags {
 public:
  // Saves the flag words by position, so the list must keep its order and stay alive until the
  // destructor has put them back.
  explicit SavedFlags(array_t* list) : list_(list) {
    for (unsigned i = 0; i < Count(list) && i < kMost; i++) {
      CALDB_COMPONENT* c = ComponentAt(list, i);
      if (c != nullptr) flags2_[i] = c->flags2;
    }
  }
  ~SavedFlags() {
    for (unsigned i = 0; i < Count(list_) && i < kMost; i++) {
      CALDB_COMPONENT* c = ComponentAt(list_, i);
      if (c != nullptr) c->flags2 = flags2_[i];
    }
  }

 private:
  // Both loops stop at this size, which keeps a longer list within the fixed array.
  static constexpr unsigned kMost = 512;
  // Borrowed from the caller and not freed here.
  array_t* list_;
  uint16_t flags2_[kMost] = {};
};

// Turns the answer in a reply's state word into the number stored in the entry's word1; states
// that are no answer give 0.
int32_t ReplyPartStat(uint32_t state) {
  switch (StateBits(state)) {
    case CALDB_STATE_ACCEPTED: return 2;
    case CALDB_STATE_DECLINED: return 3;
    case kStateRemoveOwn: return 7;
    case CALDB_STATE_TENTATIVE: return 4;
    default: return 0;
  }
}

// The replying calendar's own attendee of c; NULL when it is not among them.
CALDB_ATTENDEE* Replier(const CALDB_COMPONENT* c) {
  // The component's calid names the replying calendar. It is compared with both the id and the
  // address of each attendee, and the first match is returned, still owned by the component.
  for (unsigned k = 0; k < Count(c->attendees); k++) {
    CALDB_ATTENDEE* a = AttendeeAt(c, k);
    if (a != nullptr && (EqNoCase(a->calid, c->calid) || EqNoCase(a->caladdress, c->calid)))
      return a;
  }
  return nullptr;
}

// The state a reply is queued with. A reply handed over as PENDING (the web form's
// state word for a component with attendees) answers with its replier's participation
// status; the component itself keeps its state word.
uint32_t AnsweredState(const CALDB_COMPONENT* c, const CALDB_ATTENDEE* replier) {
  // Without a replier there is no status to read, so even a pending state is passed on unchanged.
  if (StateBits(c->state) != CALDB_STATE_PENDING || replier == nullptr) return c->state;
  return WithState(c->state, CALDB_REPLY_STATE(replier->partstat));
}

// Writes and frees the entry; logs with the writer's name. The first error.
int WriteAndFree(CALDB_GSE_ENTRY* entry, const char* writer, bool write) {
  int err = 0;
  // Key and names are copied up front because the second log message comes after
  // caldb_FreeGseEntry. Names longer than 255 characters are cut for the log.
  const int32_t scheduled = entry->scheduled;
  const int32_t offset = entry->offset;
  char calid[256];
  char uid[256];
  snprintf(calid, sizeof calid, "%s", S(entry->calid));
  snprintf(uid, sizeof uid, "%s", S(entry->uid));
  // With write false the entry is just freed. A caller gives the entry away in either case and
  // must not touch it afterwards.
  if (write) {
    err = caldb_WriteGseEntry(nullptr, nullptr, entry);
    if (err != 0)
      GSE_ERROR("%s: caldb_WriteGseEntry failed %ld: schtime=0x%0x offset=%ld calid=%s uid=%s",
                writer, static_cast<long>(err), static_cast<unsigned>(entry->scheduled),
                static_cast<long>(entry->offset), calid, uid);
  }
  int rc = caldb_FreeGseEntry(&entry);
  if (rc != 0) {
    GSE_ERROR("%s: caldb_FreeGseEntry failed %ld: schtime=0x%0x offset=%ld calid=%s uid=%s", writer,
              static_cast<long>(rc), static_cast<unsigned>(scheduled), static_cast<long>(offset),
              calid, uid);
    // A failed write matters more than a failed free, so the earlier code is kept.
    if (err == 0) err = rc;
  }
  return err;
}

// A copy of c for the entry to carry: 0 or the failure (logged by the caller).
int CarryCopy(CALDB_GSE_ENTRY* entry, const CALDB_COMPONENT* c) {
  // The entry gets a copy of its own, since c stays with the caller's list. On failure
  // entry->component is left as it was.
  CALDB_COMPONENT* copy = nullptr;
  int rc = calparser_copyConstructorComponent(c, &copy);
  if (rc == 0 && copy == nullptr) rc = GSE_E_NOMEM;
  if (rc == 0) entry->component = copy;
  return rc;
}

}  // namespace

// Builds an entry from the last component, with the rid and sequence of each one when there are
// several. The caller owns the result and passes it to WriteAndFree. Null comes back with *error
// set, also for an empty list.
CALDB_GSE_ENTRY* NewEntry(array_t* components, const char* upn, uint32_t state,
                          uint32_t ext_method, const char* who, int* error) {
  const unsigned n = Count(components);
  CALDB_COMPONENT* last = n > 0 ? ComponentAt(components, n - 1) : nullptr;
  CALDB_GSE_ENTRY* e = caldb_NewGseEntry();
  if (e == nullptr || last == nullptr) {
    if (e != nullptr) caldb_FreeGseEntry(&e);
    *error = GSE_E_NOMEM;
    return nullptr;
  }
  const time_t now = Now();
  e->type = CALDB_COMP_GSE;
  e->scheduled = static_cast<int32_t>(now);
  e->offset = 0;
  e->created = static_cast<int32_t>(now);
  e->state = state;
  e->dbtype = DbTypeOf(last->type);
  e->calid = Dup(who);
  e->uid = Dup(last->uid);
  e->sequence = last->sequence;
  e->upn = Dup(upn);
  // A zero method means no extension record, as for notification entries, so code that sets marks
  // on entry->ext has to allow for null.
  if (ext_method != 0) {
    e->ext = static_cast<CALDB_GSE_EXTDATA*>(calloc(1, sizeof(CALDB_GSE_EXTDATA)));
    if (e->ext != nullptr) {
      e->ext->word1 = CONVENE_EXT_ALWAYS;
      e->ext->word2 = ext_method;
      e->ext->str1 = Dup(last->wire_str1);
      e->ext->str2 = Dup(upn);
    }
  }
  if (n > 1) {
    // Several instances are kept as two parallel arrays: components with rids 100 and 200 at
    // sequence 3 give rcount 2, words {3, 3} and rids {100, 200}. A single one uses the plain rid
    // field instead.
    e->rcount = n;
    e->words = static_cast<uint32_t*>(calloc(n, sizeof(uint32_t)));
    e->rids = static_cast<int32_t*>(calloc(n, sizeof(int32_t)));
    if (e->words != nullptr && e->rids != nullptr) {
      for (unsigned i = 0; i < n; i++) {
        CALDB_COMPONENT* c = ComponentAt(components, i);
        e->words[i] = c != nullptr ? c->sequence : 0;
        e->rids[i] = c != nullptr ? c->rid : 0;
      }
    }
  } else {
    e->rid = last->rid;
  }
  // A null calid or uid is a failure just when there was a text to copy; a source that was null
  // itself is accepted.
  if ((ext_method != 0 && e->ext == nullptr) || (n > 1 && (e->words == nullptr || e->rids == nullptr)) ||
      (who != nullptr && e->calid == nullptr) || (last->uid != nullptr && e->uid == nullptr)) {
    caldb_FreeGseEntry(&e);
    *error = GSE_E_NOMEM;
    return nullptr;
  }
  *error = 0;
  return e;
}

// Writes a change in a fixed order: check the states, look for booking conflicts, store in the
// organizer's calendar if the transport works on it directly, then queue the entry for the
// attendees. A failure stops the later steps, so no entry is queued for a change that was not
// stored. An empty list returns 0.
int MethodCommon::WriteEntries(array_t* components, char* upn, CALDB_CALPROPS* calendar,
                               unsigned flags, ac_gse_err** errors) {
  GSE_ENTER("MethodCommon::WriteEntries()");
  int err = 0;
  const unsigned n = Count(components);
  for (unsigned i = 0; i < n && err == 0; i++) {
    CALDB_COMPONENT* c = ComponentAt(components, i);
    if (c == nullptr) continue;
    if (!CheckCompState(c->state)) {
      GSE_ERROR("MethodCommon::WriteEntries(): Invalid Component state: 0x%x", c->state);
      err = GSE_E_BAD_STATE;
      break;
    }
    // Set before SavedFlags records the flag words below, so this mark survives when they are put
    // back.
    c->flags2 |= CONVENE_FLAGS2_SCHEDULED;
    Replace(&c->wire_str2, upn);
  }
  CALDB_COMPONENT* last = n > 0 ? ComponentAt(components, n - 1) : nullptr;
  if (err == 0 && last != nullptr) {
    // Runs before anything is written, so a conflict leaves calendar and queue as they were.
    err = CheckDoubleBooking(upn, components, errors);
    if (err != 0)
      GSE_ERROR("MethodCommon::WriteEntries(): CheckDoubleBooking returned meeting conflict. %ld: "
                "calid=%s",
                static_cast<long>(err), S(last->calid));
  }
  TxpInterface* txp = nullptr;
  bool travel = false;
  if (err == 0 && last != nullptr) {
    txp = GetTxpInterface(last->calid);
    if (txp == nullptr) {
      err = GSE_E_NO_TRANSPORT;
      LogNoTransport("MethodCommon::WriteEntries()", "pComp->pCalid", last->calid);
    } else {
      // When true, the entry has to carry the component itself, and the direct write to the
      // organizer's calendar below is skipped.
      travel = txp->GetTxpType() == CONVENE_TXP_SMTP || IsItRequireToAddCompToGSE();
    }
  }
  // Before the organizer's calendar takes the components: what it held of them.
  const bool back = err == 0 && last != nullptr && Count(last->attendees) > 0 &&
                    GivesBackToTheSeries(components);
  if (err == 0 && txp != nullptr && !travel) {
    int retry = 1;
    // CANCEL is the one method that goes without the 0x80 flag; the caller's flags are added on
    // top.
    unsigned wflags = (strcmp(GetMethodName(), "CANCEL") != 0 ? 0x80u : 0u) | 0x40u | flags;
    // The scope of this object matters: the flag words are back in place when the block ends,
    // before the entry is built from the components.
    SavedFlags saved(components);
    err = txp->UpdateOrganizerPendingStatus(nullptr, last->calid, nullptr, calendar, upn,
                                            components, retry, wflags, *this);
  }
  // Without attendees there is nobody to tell, so nothing is queued.
  if (err == 0 && last != nullptr && Count(last->attendees) > 0) {
    CALDB_GSE_ENTRY* entry =
        NewEntry(components, upn, last->state, MethodBits(last->state), last->calid, &err);
    if (entry == nullptr) {
      GSE_ERROR("MethodCommon::WriteEntries(): ZR_MALLOC failed");
    } else {
      bool write = true;
      // Read later by LeftToTheSeries, which would otherwise see instances equal to their master
      // and send no mail for them.
      if (back && entry->ext != nullptr) entry->ext->word1 |= CONVENE_EXT_BACK_TO_SERIES;
      if (travel) {
        // GetAllPendingComponents of the mail transport later reads this copy.
        int rc = CarryCopy(entry, last);
        if (rc != 0) {
          GSE_ERROR("MethodCommon::WriteEntries(): calparser_copyConstructorComponent failed: %ld",
                    static_cast<long>(rc));
          err = rc;
          write = false;
        }
      }
      int rc = WriteAndFree(entry, "MethodCommon::WriteEntries()", write);
      if (err == 0) err = rc;
    }
  }
  // Recurring masters get no notification entry. The result of the call is not taken over, so a
  // failed notification does not undo or fail the scheduling above.
  if (err == 0 && last != nullptr && IsNotificationEnable() &&
      last->type != CALDB_COMP_RECURRING_EVENT && last->type != CALDB_COMP_RECURRING_TODO)
    WriteINEEntries(components, upn);
  GSE_EXIT(err, "MethodCommon::WriteEntries() iErr %ld", static_cast<long>(err));
  return err;
}

// Splits the list in two: copies held by an attendee are deleted right away, while components of
// the organizer go through the common writer, which queues the cancellation.
int MethodCancel::WriteEntries(array_t* components, char* upn, CALDB_CALPROPS* calendar,
                               unsigned flags, ac_gse_err** errors) {
  GSE_ENTER("MethodCancel::WriteEntries()");
  int err = 0;
  array_t* organized = array_new();
  if (organized == nullptr) err = GSE_E_NOMEM;
  for (unsigned i = 0; err == 0 && i < Count(components); i++) {
    CALDB_COMPONENT* c = ComponentAt(components, i);
    if (c == nullptr) continue;
    const char* org = c->organizer != nullptr ? c->organizer->caladdress : nullptr;
    // The organizer's address is compared exactly, case included, with the calendar's id. A
    // component without an organizer address counts as organized here.
    if (org != nullptr && (c->calid == nullptr || strcmp(org, c->calid) != 0)) {
      // An attendee's copy: removed at once, nothing to deliver.
      err = caldb_DeleteComponent(nullptr, calendar, c->type, c->uid, c->rid, 0, c);
    } else {
      array_append(organized, c);
    }
  }
  if (err == 0 && Count(organized) > 0)
    err = MethodCommon::WriteEntries(organized, upn, calendar, flags, errors);
  // Frees the list alone; its components belong to the caller.
  if (organized != nullptr) array_delete(organized);
  GSE_EXIT(err, "MethodCancel::WriteEntries() iErr %ld", static_cast<long>(err));
  return err;
}

// Handles each component on its own, with its own entry, since each may carry another answer. The
// database transport delivers the answer at once; for mail the entry takes a copy along and is
// sent later.
int MethodReply::WriteEntries(array_t* components, char* upn, CALDB_CALPROPS* calendar,
                              unsigned flags, ac_gse_err**) {
  GSE_ENTER("MethodReply::WriteEntries()");
  int err = 0;
  for (unsigned i = 0; i < Count(components); i++) {
    CALDB_COMPONENT* c = ComponentAt(components, i);
    // All states are checked before the first write, so a bad third component leaves the first two
    // unwritten as well. The check uses the state that will be queued, not the one in the
    // component.
    if (c != nullptr && !CheckCompState(AnsweredState(c, Replier(c)))) {
      GSE_ERROR("MethodReply::WriteEntries(): Invalid Component state: 0x%x", c->state);
      err = GSE_E_BAD_STATE;
      break;
    }
  }
  bool remove_own = false;
  for (unsigned i = 0; err == 0 && i < Count(components); i++) {
    CALDB_COMPONENT* c = ComponentAt(components, i);
    if (c == nullptr) continue;
    if (c->attendees == nullptr) {
      err = GSE_E_NO_ATTENDEES;
      GSE_ERROR("MethodReply::WriteEntries(): No AttendeeList iErr %ld: calid=%s uid=%s",
                static_cast<long>(err), S(c->calid), S(c->uid));
      break;
    }
    CALDB_ATTENDEE* replier = Replier(c);
    const uint32_t answered = AnsweredState(c, replier);
    const bool own = StateBits(c->state) == kStateRemoveOwn;
    // A calendar that is not among the attendees cannot answer. Removing one's own copy is the
    // exception and needs no attendee.
    if (replier == nullptr && !own) {
      err = GSE_E_NOT_ATTENDEE;
      GSE_ERROR("MethodReply::WriteEntries(): Attendee %s is a party crasher!! iErr %ld: calid=%s "
                "uid=%s",
                S(c->calid), static_cast<long>(err), S(c->calid), S(c->uid));
      break;
    }
    if (own) {
      remove_own = true;
      flags |= kWriteRemoveOwn;
    }
    array_t* one = array_new();
    if (one == nullptr) {
      err = GSE_E_NOMEM;
      break;
    }
    array_append(one, c);
    CALDB_GSE_ENTRY* entry = NewEntry(one, upn, answered, MethodBits(answered), c->calid, &err);
    array_delete(one);
    if (entry == nullptr) {
      GSE_ERROR("MethodReply::WriteEntries(): ZR_MALLOC failed");
      break;
    }
    entry->word1 = ReplyPartStat(answered);
    if (c->organizer != nullptr && c->organizer->caladdress != nullptr) {
      entry->destcalid = Dup(c->organizer->caladdress);
    } else if (c->orgemail != nullptr) {
      // The 8 extra bytes hold the 7 characters of "mailto:" and the terminating zero.
      entry->destcalid = static_cast<char*>(malloc(strlen(c->orgemail) + 8));
      if (entry->destcalid != nullptr) sprintf(entry->destcalid, "mailto:%s", c->orgemail);
    }
    // Just the first comment travels with the reply; the mail transport sends it from the entry.
    if (Count(c->comments) > 0) entry->comment = Dup(static_cast<char*>(array_elementat(c->comments, 0)));
    // The writing mark stays on while the transport works with this entry and is taken off right
    // before the entry is stored.
    entry->ext->word1 = CONVENE_EXT_ALWAYS | CONVENE_EXT_WRITING;

    TxpInterface* txp = GetTxpInterface(c->calid);
    if (txp == nullptr) {
      err = GSE_E_NO_TRANSPORT;
      GSE_ERROR("MethodReply::WriteEntries(): GetTxpInterface returned NULL pointer. %ld: "
                "schtime=0x%0x offset=%ld pComp->pCalid=%s uid=%s",
                static_cast<long>(err), static_cast<unsigned>(entry->scheduled),
                static_cast<long>(entry->offset), S(c->calid), S(c->uid));
    } else if (txp->GetTxpType() == CONVENE_TXP_DB) {
      GSEParamStruct job;
      memset(&job, 0, sizeof job);
      // A job outside any queue: linked to itself, it forms a ring of one.
      job.pNext = job.pPrev = &job;
      job.pGseEntry = entry;
      CALDB_ATTENDEE blank;
      memset(&blank, 0, sizeof blank);
      int retry = 1;
      const uint16_t saved = c->flags2;
      int rc = txp->UpdateAttendeeReplyStatus(&job, nullptr, c->calid, c, calendar,
                                              replier != nullptr ? *replier : blank, retry,
                                              flags != 0 ? flags : 0x160u, *this);
      // The transport may change the flag word; it is restored before the whole-series flag is
      // tested below.
      c->flags2 = saved;
      if (rc != 0) {
        LogEntryFault("MethodReply::WriteEntries(): UpdateAttendeeReplyStatus failed", rc,
                      entry->scheduled, entry->offset, c->calid, c->uid);
        err = rc;
      }
    }
    // The entry takes the component along if it is to be mailed, and also, whatever the transport,
    // if the reply is for a whole series.
    if (err == 0 && ((txp != nullptr && txp->GetTxpType() == CONVENE_TXP_SMTP && !remove_own) ||
                     (c->flags2 & CONVENE_FLAGS2_WHOLE_SERIES))) {
      int rc = CarryCopy(entry, c);
      if (rc != 0) {
        GSE_ERROR("MethodReply::WriteEntries(): calparser_copyConstructorComponent failed: %ld",
                  static_cast<long>(rc));
        err = rc;
      }
    }
    // A removal or a failure is not queued, but the entry still goes through WriteAndFree to be
    // released.
    const bool write = !remove_own && err == 0;
    if (write) entry->ext->word1 &= ~CONVENE_EXT_WRITING;
    int rc = WriteAndFree(entry, "MethodReply::WriteEntries()", write);
    if (err == 0) err = rc;
  }
  GSE_EXIT(err, "MethodReply::WriteEntries() iErr %ld", static_cast<long>(err));
  return err;
}

// Passes the request to the transport first and queues an entry after that succeeds. Unlike the
// common writer, it describes the entry by the first component.
int MethodRefresh::WriteEntries(array_t* components, char* upn, CALDB_CALPROPS* calendar,
                                unsigned, ac_gse_err**) {
  GSE_ENTER("MethodRefresh::WriteEntries()");
  int err = 0;
  // Checks the whole list before the transport is called, so one bad state means no change at all.
  for (unsigned i = 0; i < Count(components); i++) {
    CALDB_COMPONENT* c = ComponentAt(components, i);
    if (c != nullptr && !CheckCompState(c->state)) {
      GSE_ERROR("MethodRefresh::WriteEntries(): Invalid Component state: 0x%x", c->state);
      err = GSE_E_BAD_STATE;
      break;
    }
  }
  CALDB_COMPONENT* first = ComponentAt(components, 0);
  TxpInterface* txp = nullptr;
  if (err == 0 && first != nullptr) {
    txp = GetTxpInterface(first->calid);
    if (txp == nullptr) {
      err = GSE_E_NO_TRANSPORT;
      LogNoTransport("MethodRefresh::WriteEntries()", "pComp->pCalid", first->calid);
    } else {
      int retry = 1;
      err = txp->UpdateOrganizerPendingStatus(nullptr, first->calid, nullptr, calendar, upn,
                                              components, retry, 0x20, *this);
    }
  }
  if (err == 0 && first != nullptr && Count(first->attendees) > 0) {
    CALDB_GSE_ENTRY* entry =
        NewEntry(components, upn, kRefreshPending, CALDB_METHOD_REFRESH, first->calid, &err);
    if (entry == nullptr) {
      GSE_ERROR("MethodRefresh::WriteEntries(): ZR_MALLOC failed");
    } else {
      bool write = true;
      // NewEntry filled type, uid and sequence from the last component; they are replaced here so
      // that they agree with the first one, which is also the one copied below.
      entry->dbtype = DbTypeOf(first->type);
      Replace(&entry->uid, first->uid);
      entry->sequence = first->sequence;
      // txp cannot be null here: err is 0 and first exists, so the lookup above succeeded.
      if (txp->GetTxpType() == CONVENE_TXP_SMTP) {
        int rc = CarryCopy(entry, first);
        if (rc != 0) {
          GSE_ERROR("MethodRefresh::WriteEntries(): calparser_copyConstructorComponent failed: %ld",
                    static_cast<long>(rc));
          err = rc;
          write = false;
        }
      }
      int rc = WriteAndFree(entry, "MethodRefresh::WriteEntries()", write);
      if (err == 0) err = rc;
    }
  }
  GSE_EXIT(err, "MethodRefresh::WriteEntries() iErr %ld", static_cast<long>(err));
  return err;
}

// Queues a mail notification for attendees who have a calendar but also left a mail address in
// str2. The entry carries a copy of the component reduced to those attendees and readdressed to
// their mail.
int MethodCommon::WriteINEEntries(array_t* components, char* upn) {
  GSE_ENTER("MethodCommon::WriteINEEntries()");
  int err = 0;
  CALDB_COMPONENT* first = ComponentAt(components, 0);
  // Stays empty if the component names neither an organizer mail nor a sentby. A longer address is
  // cut to the buffer by snprintf.
  char organizer[200] = "";
  if (first != nullptr && first->orgemail != nullptr)
    snprintf(organizer, sizeof organizer, "MailTo:%s", first->orgemail);
  else if (first != nullptr && first->organizer != nullptr && first->organizer->sentby != nullptr)
    snprintf(organizer, sizeof organizer, "MailTo:%s", first->organizer->sentby);
  TxpInterface* txp = GetTxpInterface(organizer);
  // Notifications are mail by nature, so any transport other than SMTP for the organizer's address
  // is an error.
  if (first != nullptr && (txp == nullptr || txp->GetTxpType() != CONVENE_TXP_SMTP)) {
    err = GSE_E_NO_TRANSPORT;
    LogNoTransport("MethodCommon::WriteINEEntries()", "pComp->pCalid", first->calid);
  }
  if (err == 0 && first != nullptr && Count(first->attendees) > 0) {
    // The method is 0, so this entry has no extension record.
    CALDB_GSE_ENTRY* entry = NewEntry(components, upn, first->state, 0, organizer, &err);
    if (entry == nullptr) {
      GSE_ERROR("MethodCommon::WriteINEEntries(): ZR_MALLOC failed");
    } else {
      entry->dbtype = first->type == CALDB_COMP_EVENT ? kDbEvents : kDbTodos;
      Replace(&entry->uid, first->uid);
      entry->sequence = first->sequence;
      int rc = CarryCopy(entry, first);
      bool write = rc == 0;
      if (rc != 0) {
        GSE_ERROR("MethodCommon::WriteINEEntries(): calparser_copyConstructorComponent failed: %ld",
                  static_cast<long>(rc));
        err = rc;
      } else {
        CALDB_COMPONENT* copy = entry->component;
        for (unsigned k = 0; k < Count(copy->attendees);) {
          CALDB_ATTENDEE* a = AttendeeAt(copy, k);
          // Keeps an attendee with a calendar id other than the component's own and a "MailTo:"
          // address in str2. The organizer's own calendar is thereby left out of its
          // notifications.
          const bool keep = a != nullptr && a->calid != nullptr && !EqNoCase(a->calid, copy->calid) &&
                            IsMailAddress(a->str2);
          if (!keep) {
            array_removeat(copy->attendees, k);
            if (a != nullptr) caldb_FreeAttendee(&a);
            // k is not advanced, because the removal moved the next attendee into this slot.
            continue;
          }
          // The address is replaced in the copy alone; the caller's component keeps the calendar
          // address. The id is cleared after the test above has read it.
          Replace(&a->caladdress, a->str2);
          Replace(&a->calid, nullptr);
          copy->flags2 |= CONVENE_FLAGS2_NOTIFY_MAIL;
          k++;
        }
        // If nobody wants a notification, the entry is freed without being stored, and this is not
        // an error.
        write = Count(copy->attendees) > 0;
      }
      rc = WriteAndFree(entry, "MethodCommon::WriteINEEntries()", write);
      if (err == 0) err = rc;
    }
  }
  GSE_EXIT(err, "MethodCommon::WriteINEEntries() iErr %ld", static_cast<long>(err));
  return err;
}

}  // namespace convene
