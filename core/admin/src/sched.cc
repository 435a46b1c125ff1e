// Listing and deleting scheduling-queue entries through the database utility layer's
// queue reader and deleter.
#include <prio.h>
#include <stdlib.h>
#include <string.h>

#include "caldb_records.h"
#include "dbutsched.h"
#include "internal/context.h"
#include "internal/zradm_internal.h"
#include "zradm_sched.h"

namespace {

// Called by the queue reader for an entry; argument is the handle that zradm_sched_print_list
// passes as the last parameter. The count kept here is what zradm_sched_get_listed returns.
int PrintEntry(CALDB_GSE_ENTRY* entry, void* argument, int position, int number, int verbose) {
  auto* z = static_cast<zradm_handle*>(argument);
  dbut_sched_PrintGseEntry(entry, z->out, position, number, verbose);
  z->sched_listed++;
  return 0;
}

int32_t Time(time_t t) { return static_cast<int32_t>(t); }

}  // namespace

extern "C" {

// The setters only store a selection in the handle. It takes effect in the next listing or
// deletion, which share these fields, so a value set for one also narrows the other until it is
// changed.
OVK_EXPORT int zradm_sched_set_listCount(zradm_handle* z, unsigned int count) {
  z->sched_listcount = count;
  return 1;
}
OVK_EXPORT int zradm_sched_set_offset(zradm_handle* z, unsigned int offset) {
  z->sched_offset = offset;
  return 1;
}
OVK_EXPORT int zradm_sched_set_sequenceNumber(zradm_handle* z, unsigned int sequence) {
  z->sched_sequence = sequence;
  return 1;
}
OVK_EXPORT int zradm_sched_set_startPosition(zradm_handle* z, unsigned int position) {
  z->sched_startposition = position;
  return 1;
}
// The handle owns its copy of the uid, and null removes the selection. The old copy is freed
// first, so uid must not point at the handle's own string.
OVK_EXPORT int zradm_sched_set_compUid(zradm_handle* z, const char* uid) {
  free(z->sched_uid);
  z->sched_uid = uid != nullptr ? strdup(uid) : nullptr;
  return 1;
}
// The time setters return what SetTime makes of the text, unlike the setters above, which return 1
// in every case.
OVK_EXPORT int zradm_sched_set_startTime(zradm_handle* z, const char* text) {
  return zradm::SetTime(text, &z->sched_starttime);
}
OVK_EXPORT int zradm_sched_set_endTime(zradm_handle* z, const char* text) {
  return zradm::SetTime(text, &z->sched_endtime);
}
OVK_EXPORT int zradm_sched_set_scheduleTime(zradm_handle* z, const char* text) {
  return zradm::SetTime(text, &z->sched_scheduletime);
}
OVK_EXPORT int zradm_sched_set_recurid(zradm_handle* z, const char* text) {
  return zradm::SetTime(text, &z->sched_recurid);
}

OVK_EXPORT int zradm_sched_print_list(zradm_handle* z, dbut_handle*) {
  // Reset here because PrintEntry only adds; without it a second listing would include the first
  // one's count.
  z->sched_listed = 0;
  return dbut_sched_ReadGse(static_cast<int32_t>(z->sched_listcount),
                            static_cast<int32_t>(z->sched_startposition), z->sched_uid, z->calid,
                            Time(z->sched_scheduletime), static_cast<int32_t>(z->sched_offset),
                            Time(z->sched_starttime), Time(z->sched_endtime),
                            Time(z->sched_recurid), z->sched_sequence, z->verbose, PrintEntry, z);
}

OVK_EXPORT long zradm_sched_get_listed(zradm_handle* z) { return z->sched_listed; }

OVK_EXPORT int zradm_sched_delete(zradm_handle* z, dbut_handle*, long* count) {
  int deleted = 0;
  // Uses the same selection as the listing except for the list count, which has no influence on
  // how much is deleted.
  int rc = dbut_DeleteGSEntry(z->sched_uid, z->calid, static_cast<int32_t>(z->sched_startposition),
                              Time(z->sched_scheduletime), static_cast<int32_t>(z->sched_offset),
                              Time(z->sched_starttime), Time(z->sched_endtime),
                              Time(z->sched_recurid), z->sched_sequence, z->verbose, &deleted,
                              static_cast<PRFileDesc*>(z->out));
  // Handed out before the result is checked, so the caller gets the deleter's count even when the
  // deletion ends in an error.
  if (count != nullptr) *count = deleted;
  if (rc != 0) {
    zradm_fprintf(z, z->err, "Error deleting GSE entry in calendar %s, error = %d\n",
                  z->calid != nullptr ? z->calid : "not specified", rc);
    return 0;
  }
  zradm_quiet_fprintf(z, z->out, "Deleted %ld entry(s) in GSE queue from calendar %s\n",
                      static_cast<long>(deleted), z->calid != nullptr ? z->calid : "not specified");
  return 1;
}

}  // extern "C"
