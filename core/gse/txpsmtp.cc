// The mail transport: invitations, publications and cancellations to outside
// attendees, and replies to outside organizers, as iMIP messages.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "calparser_comp.h"
#include "internal/gse_internal.h"
#include "smtp.h"
#include "strarray.h"

namespace convene {
namespace {

// One compressed component of the instances, sent by sender: 0 or the parser's code.
int Compress(const array_t* components, bool event, const char* sender, CALDB_COMPONENT** out) {
  *out = nullptr;
  if (event) {
    CALDB_VEVENT* ev = nullptr;
    int rc = calparser_CreateCompressedRecurringEventFromList(&ev, components, sender);
    if (ev != nullptr) *out = &ev->comp;
    if (rc != 0 && ev != nullptr) caldb_FreeComponent(out);
    return rc != 0 ? rc : (*out == nullptr ? GSE_E_NOMEM : 0);
  }
  CALDB_VTODO* td = nullptr;
  int rc = calparser_CreateCompressedRecurringTodoFromList(&td, components, sender);
  if (td != nullptr) *out = &td->comp;
  if (rc != 0 && td != nullptr) caldb_FreeComponent(out);
  return rc != 0 ? rc : (*out == nullptr ? GSE_E_NOMEM : 0);
}

// The compression keeps no rules: a series master sent alone keeps its own.
int KeepSeriesRules(const array_t* components, CALDB_COMPONENT* compressed) {
  CALDB_COMPONENT* only = Count(components) == 1 ? ComponentAt(components, 0) : nullptr;
  if (only == nullptr || only->rid != 0) return 0;
  struct {
    array_t* const* from;
    array_t** to;
  } lists[] = {{&only->rrules, &compressed->rrules},
               {&only->exrules, &compressed->exrules},
               {&only->rdates, &compressed->rdates},
               {&only->exdates, &compressed->exdates}};
  for (auto& l : lists) {
    if (*l.from == nullptr) continue;
    array_t* copy = strarray_dup(*l.from);
    if (copy == nullptr) return GSE_E_NOMEM;
    if (*l.to != nullptr) strarray_free_and_destroy(l.to);
    *l.to = copy;
  }
  return 0;
}

bool IsCancel(uint32_t state) {
  const uint32_t m = CALDB_COMPSTATE_METHOD(state);
  return m == CALDB_METHOD_CANCEL || m == CALDB_METHOD_REMOVE;
}

void FreeInstances(array_t** list) {
  for (unsigned i = 0; i < Count(*list); i++) {
    CALDB_COMPONENT* c = ComponentAt(*list, i);
    if (c != nullptr) caldb_FreeComponent(&c);
  }
  if (*list != nullptr) array_delete(*list);
  *list = nullptr;
}

// A cancellation of several instances names each by its RECURRENCE-ID: one
// component per instance, sent by sender, with the state word and type of the first.
int EachInstance(const array_t* components, bool event, const char* sender, array_t** out) {
  *out = array_new();
  if (*out == nullptr) return GSE_E_NOMEM;
  const CALDB_COMPONENT* first = ComponentAt(components, 0);
  for (unsigned i = 0; i < Count(components); i++) {
    CALDB_COMPONENT* c = ComponentAt(components, i);
    if (c == nullptr) continue;
    array_t* one = array_new();
    if (one == nullptr) return GSE_E_NOMEM;
    array_append(one, c);
    CALDB_COMPONENT* instance = nullptr;
    int rc = Compress(one, event, sender, &instance);
    array_delete(one);
    if (rc != 0) return rc;
    instance->state = first->state;
    instance->type = first->type;
    array_append(*out, instance);
  }
  return 0;
}

// The part after "mailto:" (any case), else the text itself.
const char* BareAddress(const char* text) {
  const char* at = text != nullptr ? strcasestr(text, "mailto:") : nullptr;
  return at != nullptr ? at + 7 : text;
}

// A REQUEST or PUBLISH of every instance of a series whose master the same write
// stored (same sequence, with its rules): the master's own entry mails the series as
// one component with its rules, so the instances' mail would be a second invitation.
// A change of some of the instances is still mailed as such.
bool LeftToTheMaster(const CALDB_GSE_ENTRY* e, const array_t* components) {
  const CALDB_COMPONENT* first = ComponentAt(components, 0);
  if (e == nullptr || first == nullptr || first->rid == 0 || IsCancel(first->state)) return false;
  if (e->dbtype == kDbRecurringEvents || e->dbtype == kDbRecurringTodos) return false;
  const uint32_t method = CALDB_COMPSTATE_METHOD(first->state);
  if (method != CALDB_METHOD_REQUEST && method != CALDB_METHOD_PUBLISH) return false;
  CALDB_CALPROPS* cal = nullptr;
  if (e->calid == nullptr || caldb_ReadCalProps(nullptr, e->calid, &cal) != 0 || cal == nullptr)
    return false;
  CALDB_COMPONENT* master = nullptr;
  const int type = IsEventType(first->type) ? CALDB_COMP_RECURRING_EVENT : CALDB_COMP_RECURRING_TODO;
  bool left = false;
  if (caldb_ReadComponent(nullptr, cal, type, first->uid, 0, kWriteRecurring, &master) == 0 &&
      master != nullptr) {
    const bool rules = Count(master->rrules) > 0 || Count(master->rdates) > 0;
    left = rules && master->sequence == e->sequence &&
           (Count(components) > 1 || master->rcount == 1);
  }
  if (master != nullptr) caldb_FreeComponent(&master);
  caldb_FreeCalProps(&cal);
  return left;
}

}  // namespace

int txpSmtp::GetAllPendingComponents(GSEParamStruct* job, char*, array_t*& components, int&) {
  CALDB_GSE_ENTRY* e = EntryOf(job);
  components = array_new();
  if (components == nullptr) return GSE_E_NOMEM;
  if (e == nullptr || e->component == nullptr) return 0;
  CALDB_COMPONENT* copy = nullptr;
  int rc = calparser_copyConstructorComponent(e->component, &copy);
  if (rc == 0 && copy == nullptr) rc = GSE_E_NOMEM;
  if (rc != 0) {
    GSE_ERROR("txpSmtp::GetAllPendingComponents(): calparser_copyConstructorComponent failed: %ld",
              static_cast<long>(rc));
    return rc;
  }
  array_append(components, copy);
  return 0;
}

int txpSmtp::UpdateAttendeePendingStatus(GSEParamStruct* job, char*, char*,
                                         array_t& mail_attendees, CALDB_CALPROPS*,
                                         array_t* components, int, int& retry, unsigned,
                                         MethodCompGseI& method) {
  GSE_ENTER("txpSmtp::UpdateAttendeePendingStatus()");
  const CALDB_GSE_ENTRY* e = EntryOf(job);
  const bool expired = IsExpired(job);
  int err = 0;
  array_t* recipients = strarray_new();
  if (recipients == nullptr) {
    err = GSE_E_NOMEM;
    GSE_ERROR("txpSmtp::UpdateAttendeePendingStatus(): strarray_new failed");
  }
  CALDB_COMPONENT* first = ComponentAt(components, 0);
  for (unsigned i = 0; err == 0 && i < Count(&mail_attendees); i++) {
    auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(&mail_attendees, i));
    if (a == nullptr) {
      GSE_ERROR("txpSmtp::UpdateAttendeePendingStatus(): pAttendee is NULL... calid=%s uid=%s "
                "rid=%ld seq=%ld",
                S(e ? e->calid : nullptr), S(e ? e->uid : nullptr), e ? static_cast<long>(e->rid) : 0L,
                e ? static_cast<long>(e->sequence) : 0L);
      continue;
    }
    if (method.AttendeeNotSent(a))
      strarray_append(recipients, MailRecipient(a->caladdress).c_str());
  }
  CALDB_COMPONENT* compressed = nullptr;
  array_t* instances = nullptr;
  const bool by_master = err == 0 && Count(recipients) > 0 && LeftToTheMaster(e, components);
  if (by_master)
    GSE_DEBUG("txpSmtp::UpdateAttendeePendingStatus(): the series' master mails uid %s",
              S(first != nullptr ? first->uid : nullptr));
  if (err == 0 && !by_master && first != nullptr && Count(recipients) > 0) {
    const char* sender = smtp_SelectFromAddress(first);
    int rc = Compress(components, IsEventType(first->type), sender, &compressed);
    if (rc == 0) rc = KeepSeriesRules(components, compressed);
    if (rc == 0 && Count(components) > 1 && IsCancel(first->state))
      rc = EachInstance(components, IsEventType(first->type), sender, &instances);
    if (rc != 0) {
      GSE_ERROR("txpSmtp::UpdateAttendeePendingStatus(): "
                "calparser_CreateCompressedRecurringEventFromList failed %ld",
                static_cast<long>(rc));
      err = rc;
    }
  }
  array_t* addresses = nullptr;
  if (err == 0 && !by_master && Count(recipients) > 0) {
    int rc = calparser_MakeEmailRecipientList(&addresses, recipients);
    if (rc != 0)
      GSE_ERROR("txpSmtp::UpdateAttendeePendingStatus(): calparser_MakeEmailRecipientList failed "
                "%ld",
                static_cast<long>(rc));
    // Only plain addresses reach the envelope: a line break or a list would smuggle
    // further commands or recipients into the session.
    unsigned usable = 0;
    for (unsigned i = 0; i < Count(addresses); i++)
      if (IsSafeMailAddress(strarray_elementat(addresses, i))) usable++;
    if (usable != Count(recipients) || Count(addresses) != Count(recipients)) {
      err = GSE_E_BAD_RECIPIENTS;
      GSE_ERROR("txpSmtp::UpdateAttendeePendingStatus(): Invalid mail recipients %ld",
                static_cast<long>(err));
      for (unsigned i = 0; i < Count(recipients); i++)
        GSE_ERROR("  Attendee %ld mail address: %s", static_cast<long>(i + 1),
                  S(strarray_elementat(recipients, i)));
    }
  }
  if (err == 0 && Count(addresses) > 0 && compressed != nullptr) {
    GSE_DEBUG("txpSmtp::UpdateAttendeePendingStatus(): Total recipients %ld, 1st one is %s, ... ",
              static_cast<long>(Count(addresses)), S(strarray_elementat(addresses, 0)));
    compressed->state = first->state;
    compressed->type = first->type;
    err = instances != nullptr ? smtp_IMIP_MethodInstances(compressed, instances, addresses)
                               : smtp_IMIP_Method(compressed, addresses);
    if (err != 0)
      GSE_ERROR("txpSmtp::UpdateAttendeePendingStatus(): smtp_IMIP_Method failed %ld. Recipient(s): "
                "%s, ...",
                static_cast<long>(err), S(strarray_elementat(addresses, 0)));
  }
  if (addresses != nullptr) strarray_free_and_destroy(&addresses);
  if (compressed != nullptr) caldb_FreeComponent(&compressed);
  FreeInstances(&instances);

  for (unsigned i = 0; i < Count(components); i++) {
    CALDB_COMPONENT* c = ComponentAt(components, i);
    for (unsigned k = 0; c != nullptr && k < Count(c->attendees); k++) {
      CALDB_ATTENDEE* a = AttendeeAt(c, k);
      bool listed = false;
      for (unsigned m = 0; a != nullptr && !listed && m < Count(recipients); m++)
        listed = EqNoCase(MailRecipient(a->caladdress).c_str(), strarray_elementat(recipients, m));
      if (!listed) continue;
      if (err == 0) {
        a->delivery = CALDB_DELIVERY_SENT_SUCCEEDED;
        a->delivery_error = 0;
        continue;
      }
      a->delivery_error = err;
      if (expired) {
        a->delivery = CALDB_DELIVERY_RETRY_EXPIRED;
      } else if (IsRetryableError(err)) {
        a->delivery = CALDB_DELIVERY_SEND_RETRY;
        a->retries++;
      } else {
        a->delivery = CALDB_DELIVERY_SENT_FAILED;
      }
    }
  }
  retry = !expired && IsRetryableError(err) ? 1 : 0;
  const long total = static_cast<long>(Count(recipients));
  if (recipients != nullptr) strarray_free_and_destroy(&recipients);
  GSE_EXIT(err, "txpSmtp::UpdateAttendeePendingStatus() iErr %ld, iTotalEntries=%ld",
           static_cast<long>(err), total);
  return err;
}

int txpSmtp::UpdateOrganizerReplyStatus(GSEParamStruct* job, char* organizer, char* attendee,
                                        CALDB_CALPROPS*, array_t* components,
                                        CALDB_ATTENDEE&, int& retry, unsigned, MethodCompGseI&) {
  GSE_ENTER("txpSmtp::UpdateOrganizerReplyStatus()");
  const CALDB_GSE_ENTRY* e = EntryOf(job);
  const bool expired = IsExpired(job);
  int err = 0;
  CALDB_COMPONENT* first = ComponentAt(components, 0);
  const char* sender = nullptr;
  if (first == nullptr) {
    err = GSE_E_ENTRY_GONE;
    GSE_ERROR("txpSmtp::UpdateOrganizerReplyStatus(): no component to reply to: org calid %s, att "
              "calid %s",
              S(organizer), S(attendee));
  } else {
    for (unsigned i = 0; sender == nullptr && i < Count(first->attendees); i++) {
      CALDB_ATTENDEE* a = AttendeeAt(first, i);
      if (a != nullptr && (EqNoCase(a->caladdress, attendee) || EqNoCase(a->calid, attendee)))
        sender = a->caladdress;
    }
    if (sender == nullptr) {
      err = GSE_E_NOT_ATTENDEE;
      GSE_ERROR("txpSmtp::UpdateOrganizerReplyStatus(): cannot find attendee email address: org "
                "calid %s, att calid %s",
                S(organizer), S(attendee));
    }
  }
  // The reply goes to one plain address, the organizer's of the attendee's copy.
  const char* to = BareAddress(organizer);
  if (err == 0) {
    const char* listed = nullptr;
    if (first->organizer != nullptr && first->organizer->caladdress != nullptr)
      listed = first->organizer->caladdress;
    else if (first->orgemail != nullptr)
      listed = first->orgemail;
    if (!IsSafeMailAddress(to) || (listed != nullptr && !EqNoCase(BareAddress(listed), to))) {
      err = GSE_E_BAD_RECIPIENTS;
      GSE_ERROR("txpSmtp::UpdateOrganizerReplyStatus(): Invalid mail recipients %ld: org calid "
                "%s, att calid %s",
                static_cast<long>(err), S(organizer), S(attendee));
    }
  }
  CALDB_COMPONENT* compressed = nullptr;
  if (err == 0) {
    char* from = Dup(sender);
    err = Compress(components, IsEventType(first->type), from, &compressed);
    free(from);
    for (unsigned k = 0; err == 0 && k < Count(compressed->attendees);) {
      CALDB_ATTENDEE* a = AttendeeAt(compressed, k);
      if (a != nullptr && EqNoCase(a->caladdress, sender)) {
        k++;
        continue;
      }
      array_removeat(compressed->attendees, k);
      if (a != nullptr) caldb_FreeAttendee(&a);
    }
  }
  array_t* recipients = nullptr;
  array_t* notes = nullptr;
  if (err == 0) {
    recipients = strarray_new();
    if (recipients == nullptr || strarray_append(recipients, to) < 0) {
      err = GSE_E_NOMEM;
      GSE_ERROR("txpSmtp::UpdateOrganizerReplyStatus(): strarray_new pRecipientList failed");
    }
  }
  if (err == 0 && e != nullptr && e->comment != nullptr) {
    notes = strarray_new();
    if (notes == nullptr || strarray_append(notes, e->comment) < 0) {
      err = GSE_E_NOMEM;
      GSE_ERROR("txpSmtp::UpdateOrganizerReplyStatus(): strarray_new pCommentList failed");
    }
  }
  if (err == 0) {
    const uint32_t state = compressed->state;
    array_t* comments = compressed->comments;
    compressed->state = e != nullptr ? e->state : state;
    compressed->comments = notes;
    err = smtp_IMIP_Method(compressed, recipients);
    if (err != 0)
      GSE_ERROR("txpSmtp::UpdateOrganizerReplyStatus(): smtp_IMIP_Method failed %ld. Recipient(s): "
                "%s, pComp->pCalID %s, pComp->pUID %s, ...",
                static_cast<long>(err), S(to), S(compressed->calid), S(compressed->uid));
    compressed->state = state;
    compressed->comments = comments;
  }
  if (notes != nullptr) strarray_free_and_destroy(&notes);
  if (recipients != nullptr) strarray_free_and_destroy(&recipients);
  if (compressed != nullptr) caldb_FreeComponent(&compressed);
  retry = !expired && IsRetryableError(err) ? 1 : 0;
  GSE_EXIT(err, "txpSmtp::UpdateOrganizerReplyStatus() iErr %ld", static_cast<long>(err));
  return err;
}

}  // namespace convene
