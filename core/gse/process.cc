// Pending and reply processing of queue entries, the double-booking check and the
// auto-refresh after a reply.
#include <stdlib.h>
#include <string.h>

#include "internal/gse_internal.h"

namespace convene {
namespace {

constexpr uint32_t kAttendeePauseMs = 2000;

int FreeComponents(array_t** list) {
  if (*list == nullptr) return 0;
  return caldb_FreeList(list, CALDB_COMP_COMPONENT);
}

}  // namespace

int MethodCommon::ProcessPendingState(GSEParamStruct* job) {
  GSE_ENTER("MethodCommon::ProcessPendingState()");
  CALDB_GSE_ENTRY* e = EntryOf(job);
  if (e == nullptr) {
    GSE_EXIT(GSE_E_NO_ENTRY, "MethodCommon::ProcessPendingState() iErr %ld",
             static_cast<long>(GSE_E_NO_ENTRY));
    return GSE_E_NO_ENTRY;
  }
  const bool expired = IsExpired(job);
  const unsigned recurring =
      e->dbtype == kDbRecurringEvents || e->dbtype == kDbRecurringTodos ? kWriteRecurring : 0;
  array_t* mail = array_new();
  if (mail == nullptr) GSE_ERROR("MethodCommon::ProcessPendingState(): array_new failed");
  int err = 0;
  int fetch_retry = 0;
  int att_retry = 0;
  int org_retry = 0;
  int att_result = 0;
  int org_result = 0;
  array_t* components = nullptr;

  TxpInterface* txp = GetTxpInterface(e->calid);
  if (txp == nullptr) {
    err = GSE_E_NO_TRANSPORT;
    LogNoTransport("MethodCommon::ProcessPendingState()", "pGseEntry->pCalID", e->calid);
  } else {
    err = txp->GetAllPendingComponents(job, e->calid, components, fetch_retry);
  }
  CALDB_COMPONENT* first = ComponentAt(components, 0);
  const uint32_t lever = SpinningLever(job);
  for (unsigned i = 0; err == 0 && first != nullptr && i < Count(first->attendees); i++) {
    CALDB_ATTENDEE* a = AttendeeAt(first, i);
    if (a == nullptr || !AttendeeNotSent(a)) continue;
    const uint32_t start = IntervalNow();
    char* dest = a->calid != nullptr ? a->calid : a->caladdress;
    TxpInterface* to = GetTxpInterface(dest);
    if (to == nullptr) {
      if (err == 0) err = GSE_E_NO_TRANSPORT;
      LogNoTransport("MethodCommon::ProcessPendingState()", "pDestID", dest);
    } else if (to->GetTxpType() == CONVENE_TXP_SMTP) {
      if (mail != nullptr) array_append(mail, a);
    } else if (mail != nullptr) {
      int retry = 0;
      SetWriting(e, true);
      int rc = to->UpdateAttendeePendingStatus(job, nullptr, dest, *mail, nullptr, components,
                                               static_cast<int>(i), retry, 0xE0u | recurring, *this);
      SetWriting(e, false);
      if (rc != 0 && att_result == 0) att_result = rc;
      if (retry) att_retry = 1;
    }
    if (Count(components) > 1 && lever != 0) Pause(MillisecondsSince(start), kAttendeePauseMs);
  }
  if (err == 0 && Count(mail) > 0) {
    auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(mail, 0));
    TxpInterface* to = GetTxpInterface(MailRecipient(a->caladdress).c_str());
    if (to == nullptr) {
      err = GSE_E_NO_TRANSPORT;
      LogNoTransport("MethodCommon::ProcessPendingState()", "pAttendee->pAddr", a->caladdress);
    } else {
      int retry = 0;
      int rc = to->UpdateAttendeePendingStatus(job, nullptr, nullptr, *mail, nullptr, components, 0,
                                               retry, 0, *this);
      if (rc != 0 && att_result == 0) att_result = rc;
      if (retry) att_retry = 1;
    }
  }
  if (err == 0 && e->component == nullptr) {
    TxpInterface* org = GetTxpInterface(e->calid);
    if (org == nullptr) {
      err = GSE_E_NO_TRANSPORT;
      LogEntryFault("MethodCommon::ProcessPendingState(): GetTxpInterface returned NULL pointer.",
                    err, e->scheduled, e->offset, e->calid, e->uid);
    } else {
      org_retry = att_retry;
      org_result = org->UpdateOrganizerPendingStatus(job, e->calid, nullptr, nullptr, e->upn,
                                                     components, org_retry, 0x120, *this);
    }
  }
  if (!expired && (fetch_retry || att_retry || org_retry)) {
    int rc = Reschedule(job);
    if (rc != 0) {
      LogEntryFault("MethodCommon::ProcessPendingState(): caldb_WriteGseEntry failed", rc,
                    e->scheduled, e->offset, e->calid, e->uid);
      if (err == 0) err = rc;
    }
  }
  int result = err != 0 ? err : org_result != 0 ? org_result : att_result;
  int rc = FreeComponents(&components);
  if (result == 0) result = rc;
  if (mail != nullptr) array_delete(mail);
  GSE_EXIT(result, "MethodCommon::ProcessPendingState() iErr %ld", static_cast<long>(result));
  return result;
}

int MethodReply::ProcessReplyState(GSEParamStruct* job) {
  GSE_ENTER("MethodReply::ProcessReplyState()");
  CALDB_GSE_ENTRY* e = EntryOf(job);
  int err = 0;
  if (e == nullptr) err = GSE_E_NO_ENTRY;
  const bool expired = IsExpired(job);
  CALDB_ATTENDEE* reply = nullptr;
  if (err == 0 && (reply = caldb_NewAttendee()) == nullptr) {
    err = GSE_E_NOMEM;
    GSE_ERROR("MethodReply::ProcessReplyState() caldb_NewAttendee failed");
  }
  if (reply != nullptr) {
    reply->dtstamp = e->created;
    reply->sequence = e->sequence;
    reply->flags |= CONVENE_ATTENDEE_REPLIED;
    switch (StateBits(e->state)) {
      case CALDB_STATE_ACCEPTED: reply->partstat = 2; break;
      case CALDB_STATE_DECLINED: reply->partstat = 3; break;
      case kStateRemoveOwn: reply->partstat = 7; break;
      case CALDB_STATE_TENTATIVE: reply->partstat = 4; break;
      case CALDB_STATE_DELEGATED: reply->partstat = 5; break;
      default: reply->partstat = 0; break;
    }
  }
  array_t* components = nullptr;
  TxpInterface* org = nullptr;
  if (err == 0) {
    org = GetTxpInterface(e->destcalid);
    if (org == nullptr) {
      err = GSE_E_NO_TRANSPORT;
      LogEntryFault("MethodReply::ProcessReplyState(): GetTxpInterface returned NULL pointer.", err,
                    e->scheduled, e->offset, e->calid, e->uid);
    } else if (org->GetTxpType() == CONVENE_TXP_SMTP) {
      TxpInterface* own = GetTxpInterface(e->calid);
      int unused = 0;
      if (own == nullptr) {
        err = GSE_E_NO_TRANSPORT;
        LogNoTransport("MethodReply::ProcessReplyState()", "pGseEntry->pCalID", e->calid);
      } else {
        err = own->GetAllPendingComponents(job, e->calid, components, unused);
      }
    }
  }
  int org_result = 0;
  int org_retry = 0;
  int att_result = 0;
  int att_retry = 0;
  if (err == 0) {
    SetWriting(e, true);
    org_result = org->UpdateOrganizerReplyStatus(job, e->destcalid, e->calid, nullptr, components,
                                                 *reply, org_retry, 0x120, *this);
    SetWriting(e, false);
    if (org_result == 0) {
      reply->delivery = CALDB_DELIVERY_SENT_SUCCEEDED;
      reply->delivery_error = 0;
    } else {
      reply->delivery = org_retry ? CALDB_DELIVERY_SEND_RETRY : CALDB_DELIVERY_SENT_FAILED;
      if (expired) reply->delivery = CALDB_DELIVERY_RETRY_EXPIRED;
      reply->delivery_error = org_result;
      reply->retries = org_retry ? 1 : 0;
    }
    reply->dtstamp = e->created;
    reply->sequence = e->sequence;
    TxpInterface* own = GetTxpInterface(e->calid);
    if (own == nullptr) {
      err = GSE_E_NO_TRANSPORT;
      LogNoTransport("MethodReply::ProcessReplyState()", "pGseEntry->pCalID", e->calid);
    } else {
      att_result = own->UpdateAttendeeReplyStatus(job, e->destcalid, e->calid, nullptr, nullptr,
                                                  *reply, att_retry, 0x120, *this);
    }
  }
  if (err == 0 && !expired && (org_retry || att_retry)) {
    int rc = Reschedule(job);
    if (rc != 0) {
      LogEntryFault("MethodReply::ProcessReplyState(): caldb_WriteGseEntry failed", rc,
                    e->scheduled, e->offset, e->calid, e->uid);
      err = rc;
    }
  }
  int result = err != 0 ? err : org_result != 0 ? org_result : att_result;
  if (reply != nullptr) {
    int rc = caldb_FreeAttendee(&reply);
    if (result == 0) result = rc;
  }
  int rc = FreeComponents(&components);
  if (result == 0) result = rc;
  GSE_EXIT(result, "MethodReply::ProcessReplyState() iErr %ld", static_cast<long>(result));
  return result;
}

int MethodRequest::CheckDoubleBooking(char* upn, array_t* components, ac_gse_err** errors) {
  if (errors != nullptr) *errors = ac_gse_err_new();
  CALDB_COMPONENT* first = ComponentAt(components, 0);
  int result = 0;
  for (unsigned i = 0; first != nullptr && i < Count(first->attendees); i++) {
    CALDB_ATTENDEE* a = AttendeeAt(first, i);
    if (a == nullptr) continue;
    char* dest = a->calid != nullptr ? a->calid : a->caladdress;
    TxpInterface* txp = GetTxpInterface(dest);
    if (txp == nullptr) {
      result = GSE_E_NO_TRANSPORT;
      LogNoTransport("MethodRequest::CheckDoubleBooking()", "pCompAtt->pAddr", a->caladdress);
      continue;
    }
    array_t* conflicts = nullptr;
    result = txp->CheckMeetingConflict(dest, upn, components, &conflicts);
    if (result != 0) {
      GSE_ERROR("MethodRequest::CheckDoubleBooking(): CheckMeetingConflict failed %ld: org "
                "calid=%s, failed calid=%s",
                static_cast<long>(result), S(first->calid), S(dest));
      double_book_err* booked = double_book_err_new(dest);
      if (booked != nullptr) {
        booked->dates = conflicts;
        conflicts = nullptr;
        if (errors != nullptr && *errors != nullptr && (*errors)->list != nullptr)
          array_append((*errors)->list, booked);
        else
          double_book_err_free(&booked);
      }
      if (conflicts != nullptr) array_delete(conflicts);
      return result;
    }
    if (conflicts != nullptr) array_delete(conflicts);
  }
  return result;
}

int MethodRefresh::CreateAutoRefreshEntries(GSEParamStruct* job, int include_mail) {
  GSE_ENTER("MethodRefresh::CreateAutoRefreshEntries()");
  CALDB_GSE_ENTRY* e = EntryOf(job);
  int err = 0;
  TxpInterface* txp = e != nullptr ? GetTxpInterface(e->destcalid) : nullptr;
  if (txp == nullptr) {
    err = GSE_E_NO_TRANSPORT;
    LogNoTransport("MethodRefresh::CreateAutoRefreshEntries()", "pGseEntry->pDestCalID",
                   e != nullptr ? e->destcalid : nullptr);
    GSE_EXIT(err, "MethodRefresh::CreateAutoRefreshEntries() iErr %ld", static_cast<long>(err));
    return err;
  }
  array_t* components = nullptr;
  int retry = 0;
  // The organizer's calendar is read without the replying user's rights.
  char* upn = e->upn;
  e->upn = nullptr;
  CALDB_GSE_ENTRY pending = *e;
  // The organizer's copies: the pending fetch reads the entry's calendar.
  pending.calid = e->destcalid;
  pending.component = nullptr;
  pending.sequence = e->sequence;
  GSEParamStruct reader = *job;
  reader.pGseEntry = &pending;
  err = txp->GetAllPendingComponents(&reader, e->destcalid, components, retry);
  e->upn = upn;
  char* organizer = nullptr;
  int reset = 0;
  for (unsigned i = 0; err == 0 && i < Count(components); i++) {
    CALDB_COMPONENT* c = ComponentAt(components, i);
    if (c == nullptr) continue;
    SetRtflags(c, e);
    if (i == 0 && c->organizer != nullptr) organizer = c->organizer->caladdress;
    for (unsigned k = 0; k < Count(c->attendees); k++) {
      CALDB_ATTENDEE* a = AttendeeAt(c, k);
      if (a == nullptr || AttendeeIs(a, e->calid) || AttendeeIs(a, e->destcalid)) continue;
      if (!include_mail && IsMailAddress(a->caladdress) && a->calid == nullptr) continue;
      a->delivery = CALDB_DELIVERY_NOT_SENT;
      reset++;
    }
  }
  if (err == 0 && reset > 0) {
    ac_gse_err* errors = nullptr;
    int rc = WriteEntries(components, organizer, nullptr, 0, &errors);
    if (errors != nullptr) ac_gse_err_free(&errors);
    if (rc != 0) {
      GSE_ERROR("MethodRefresh::CreateAutoRefreshEntries(): WriteEntries failed %ld, OrgCalID=%s",
                static_cast<long>(rc), S(organizer));
      err = rc;
    }
  }
  FreeComponents(&components);
  GSE_EXIT(err, "MethodRefresh::CreateAutoRefreshEntries() iErr %ld", static_cast<long>(err));
  return err;
}

}  // namespace convene
