// Small helpers of the engine: strings, records, the retry rules and pauses.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "compcmp.h"
#include "config.h"
#include "internal/gse_internal.h"
#include "prinrval.h"
#include "prtime.h"
#include "prthread.h"

namespace convene {

// Gives the scheduling code its shared helpers, written so that null strings, lists and records
// can be passed without a check at each call. The timing rules are here too: an entry's age is
// measured from its creation, IsExpired tells when retries end, and Reschedule picks the next
// attempt and stores it. Intervals come from the job's configuration if it has one, else from the
// config cache with a default. Most of the functions keep no state between calls.
const char* S(const char* text) { return text != nullptr ? text : "NULL"; }

void LogNoTransport(const char* where, const char* label, const char* id) {
  GSE_ERROR("%s: GetTxpInterface returned NULL pointer. %ld: %s=%s", where,
            static_cast<long>(GSE_E_NO_TRANSPORT), label, S(id));
}

void LogEntryFault(const char* what, long code, int32_t scheduled, int32_t offset,
                   const char* calid, const char* uid) {
  GSE_ERROR("%s %ld: schtime=0x%0x offset=%ld calid=%s uid=%s", what, code,
            static_cast<unsigned>(scheduled), static_cast<long>(offset), S(calid), S(uid));
}

// Null equals nothing, not even another null, so two records that both lack an address are not
// taken for the same person.
bool EqNoCase(const char* a, const char* b) {
  return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

bool ContainsNoCase(const char* text, const char* part) {
  return text != nullptr && part != nullptr && strcasestr(text, part) != nullptr;
}

bool IsMailAddress(const char* address) { return ContainsNoCase(address, "MailTo:"); }

char* Dup(const char* text) { return text != nullptr ? strdup(text) : nullptr; }

// The copy is made before the old value is freed, so text may point into the field itself. A null
// text clears the field.
void Replace(char** field, const char* text) {
  char* copy = Dup(text);
  free(*field);
  *field = copy;
}

bool IsEventType(int type) {
  return type == CALDB_COMP_EVENT || type == CALDB_COMP_RECURRING_EVENT;
}

unsigned Count(const array_t* list) { return list != nullptr ? array_count(list) : 0; }

CALDB_ATTENDEE* AttendeeAt(const CALDB_COMPONENT* c, unsigned index) {
  if (c == nullptr || index >= Count(c->attendees)) return nullptr;
  return static_cast<CALDB_ATTENDEE*>(array_elementat(c->attendees, index));
}

// An index past the end gives null, as does a null list, so ComponentAt(list, 0) also serves as
// the test for an empty list.
CALDB_COMPONENT* ComponentAt(const array_t* list, unsigned index) {
  if (index >= Count(list)) return nullptr;
  return static_cast<CALDB_COMPONENT*>(array_elementat(list, index));
}

int32_t DbTypeOf(int type) {
  switch (type) {
    case CALDB_COMP_EVENT: return kDbEvents;
    case CALDB_COMP_TODO: return kDbTodos;
    case CALDB_COMP_RECURRING_EVENT: return kDbRecurringEvents;
    case CALDB_COMP_RECURRING_TODO: return kDbRecurringTodos;
    // An unknown type maps to 0.
    default: return 0;
  }
}

time_t Now() { return calutil_Time(nullptr); }

uint32_t RetryInterval(const GSEParamStruct* job) {
  if (job != nullptr && job->pGSECx != nullptr && job->pGSECx->pConfig != nullptr)
    return job->pGSECx->pConfig->uiRetryInterval;
  return static_cast<uint32_t>(config_get_int(config_getdefaultcache(), "gse.retryinterval", 300));
}

uint32_t RetryExpiredInterval(const GSEParamStruct* job) {
  if (job != nullptr && job->pGSECx != nullptr && job->pGSECx->pConfig != nullptr)
    return job->pGSECx->pConfig->uiRetryExpiredInterval;
  return static_cast<uint32_t>(
      config_get_int(config_getdefaultcache(), "gse.retryexpiredinterval", 86400));
}

uint32_t SpinningLever(const GSEParamStruct* job) {
  if (job != nullptr && job->pGSECx != nullptr && job->pGSECx->pConfig != nullptr)
    return job->pGSECx->pConfig->uiSpinningLever;
  return static_cast<uint32_t>(config_get_int(config_getdefaultcache(), "gse.spinninglever", 1));
}

bool IsExpired(const GSEParamStruct* job) {
  const CALDB_GSE_ENTRY* e = EntryOf(job);
  if (e == nullptr) return false;
  // The subtraction is done in 64 bits. With the default of 86400, an entry created at 1000 is
  // still tried at 87400 and expires at 87401.
  return static_cast<int64_t>(Now()) - e->created > static_cast<int64_t>(RetryExpiredInterval(job));
}

int Reschedule(const GSEParamStruct* job) {
  CALDB_GSE_ENTRY* e = EntryOf(job);
  if (e == nullptr) return GSE_E_NO_ENTRY;
  const time_t now = Now();
  const int32_t scheduled = e->scheduled;
  const int32_t offset = e->offset;
  // Entries older than an hour are tried hourly; younger ones follow the configured interval. With
  // the default of 300, one created 10 minutes ago comes back in 5 minutes.
  const bool old = static_cast<int64_t>(now) - e->created > 3600;
  e->scheduled = static_cast<int32_t>(now + (old ? 3600 : RetryInterval(job)));
  // The store picks a new offset for 0 and leaves both key fields in the entry: the
  // job still deletes the old record by the key it was read with.
  e->offset = 0;
  int rc = caldb_WriteGseEntry(nullptr, nullptr, e);
  // Restored whether or not the write succeeded, because the caller still identifies the old
  // record by these two fields.
  e->scheduled = scheduled;
  e->offset = offset;
  return rc;
}

void SetWriting(CALDB_GSE_ENTRY* entry, bool on) {
  if (entry == nullptr || entry->ext == nullptr) return;
  if (on)
    entry->ext->word1 |= CONVENE_EXT_WRITING;
  else
    entry->ext->word1 &= ~CONVENE_EXT_WRITING;
}

bool AttendeeIs(const CALDB_ATTENDEE* a, const char* id) {
  if (a == nullptr || id == nullptr) return false;
  return EqNoCase(a->caladdress, id) || EqNoCase(a->calid, id);
}

uint32_t IntervalNow() { return PR_IntervalNow(); }

uint32_t MillisecondsSince(uint32_t start) {
  // The unsigned difference stays right when the counter wraps: from 0xfffffff0 to 0x10 it is 0x20
  // ticks.
  return PR_IntervalToMilliseconds(static_cast<PRIntervalTime>(PR_IntervalNow() - start));
}

// Sleeps for the smaller of the two values, and a zero does not reach PR_Sleep.
void Pause(uint32_t elapsed_ms, uint32_t limit_ms) {
  uint32_t ms = elapsed_ms < limit_ms ? elapsed_ms : limit_ms;
  if (ms > 0) PR_Sleep(PR_MillisecondsToInterval(ms));
}

bool IsSafeMailAddress(const char* address) {
  if (address == nullptr || address[0] == '\0') return false;
  int at = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(address); *p; ++p) {
    // Rejects control characters, the space and DEL. The bytes are read as unsigned; as signed
    // ones, those from 0x80 up could be negative and would fail this test too.
    if (*p <= 0x20 || *p == 0x7f) return false;
    if (strchr("<>,;\"()[]\\", *p) != nullptr) return false;
    if (*p == '@') at++;
  }
  // Exactly one @, with something on both sides: "a@" and "a@b@c" are both refused.
  return at == 1 && address[0] != '@' && address[strlen(address) - 1] != '@';
}

// Adds "mailto:" unless the address starts with it in any case, so applying it twice changes
// nothing. Null gives an empty string.
std::string MailRecipient(const char* address) {
  if (address == nullptr) return "";
  return strncasecmp(address, "mailto:", 7) == 0 ? address : std::string("mailto:") + address;
}

}  // namespace convene
