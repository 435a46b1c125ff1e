// Qualified-calendar records and the translators' output buffer.
#include "qclrec.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace {

// A copy of s in *out; false when s is set and the copy cannot be made.
bool CopyInto(char** out, const char* s) {
  *out = s != nullptr ? strdup(s) : nullptr;
  return s == nullptr || *out != nullptr;
}

// Absent first, then strcasecmp.
int CompareNoCase(const char* a, const char* b) {
  // Two absent strings tie at 0 and a lone absent one sorts first, so strcasecmp below never
  // receives a null pointer, which it does not accept.
  if (a == nullptr) return b == nullptr ? 0 : -1;
  if (b == nullptr) return 1;
  return strcasecmp(a, b);
}

}  // namespace

extern "C" {

cal_qclstruct* cal_qclstruct_new_with_param(const char* user_id, const char* mail,
                                            const char* calid, const char* common_name,
                                            int32_t number, const char* group_name,
                                            int32_t kind, const char* given_name,
                                            const char* surname, int32_t notify_switch,
                                            const char* notify_address) {
  // calloc leaves each pointer null, so cal_qclstruct_Free can release a record in which only some
  // of the copies were made.
  auto* r = static_cast<cal_qclstruct*>(calloc(1, sizeof(cal_qclstruct)));
  if (r == nullptr) return nullptr;
  bool ok = CopyInto(&r->userid, user_id);
  // The copy stands left of && so that it runs even when ok is already false; one failure keeps ok
  // false down to the single check below.
  ok = CopyInto(&r->mail, mail) && ok;
  ok = CopyInto(&r->calid, calid) && ok;
  ok = CopyInto(&r->cn, common_name) && ok;
  ok = CopyInto(&r->givenname, given_name) && ok;
  ok = CopyInto(&r->sn, surname) && ok;
  ok = CopyInto(&r->notifyaddress, notify_address) && ok;
  ok = CopyInto(&r->groupname, group_name) && ok;
  if (!ok) {
    cal_qclstruct_Free(&r);
    return nullptr;
  }
  r->number = number;
  r->notify = notify_switch;
  r->kind = kind;
  return r;
}

cal_qclstruct* cal_qclstruct_new_empty(void) {
  return cal_qclstruct_new_with_param(nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr,
                                      nullptr, 0, nullptr);
}

int cal_qclstruct_Free(cal_qclstruct** record) {
  if (record == nullptr) return 1;
  if (*record == nullptr) return 2;
  cal_qclstruct* r = *record;
  free(r->userid);
  free(r->mail);
  free(r->calid);
  free(r->cn);
  free(r->givenname);
  free(r->sn);
  free(r->notifyaddress);
  free(r->groupname);
  free(r);
  *record = nullptr;
  return 0;
}

int cal_qclstruct_FreeList(array_t** list) {
  if (list == nullptr) return 1;
  if (*list == nullptr) return 2;
  // The counter runs from the count down to 1 and indexes with i - 1, because an unsigned value
  // can't drop below zero to end the loop. Three elements go in the order 2, 1, 0, and an empty
  // list skips the loop.
  for (unsigned int i = array_count(*list); i > 0; i--) {
    auto* r = static_cast<cal_qclstruct*>(array_elementat(*list, i - 1));
    // This clears only the local r. The slot in the list keeps the stale pointer until
    // array_delete, so nothing may read the element in between.
    if (r != nullptr) cal_qclstruct_Free(&r);
  }
  array_delete(*list);
  *list = nullptr;
  return 0;
}

// The arguments are the addresses of list slots, as qsort passes them, hence the extra dereference
// before the records are compared.
int cal_qclstruct_sort_for_display(const void* pa, const void* pb) {
  const cal_qclstruct* a = *static_cast<cal_qclstruct* const*>(pa);
  const cal_qclstruct* b = *static_cast<cal_qclstruct* const*>(pb);
  if (a == nullptr) return b == nullptr ? 0 : -1;
  if (b == nullptr) return 1;
  if (a->kind != b->kind) return a->kind < b->kind ? -1 : 1;
  int r;
  // Both kinds are equal here, so testing one is enough. Groups named "Sales" and "sales" tie and
  // fall through to the common name.
  if (a->kind == CAL_QCL_GROUP && (r = CompareNoCase(a->groupname, b->groupname)) != 0) return r;
  return CompareNoCase(a->cn, b->cn);
}

dbtrans_buffer* dbtrans_buffer_new(protstream* stream, uint32_t capacity) {
  auto* b = static_cast<dbtrans_buffer*>(calloc(1, sizeof(dbtrans_buffer)));
  if (b == nullptr) return nullptr;
  b->stream = stream;
  // A capacity of 0 still asks for one byte, because calloc of zero bytes may return null and
  // would then look like a failed allocation.
  b->data = static_cast<char*>(calloc(1, capacity > 0 ? capacity : 1));
  // The buffer is returned even when its block failed, so a non-null result alone does not prove
  // that data is set.
  b->capacity = b->data != nullptr ? capacity : 0;
  return b;
}

int dbtrans_buffer_FreeExceptProtStream(dbtrans_buffer** buffer) {
  if (buffer == nullptr) return 1;
  if (*buffer == nullptr) return 2;
  free((*buffer)->data);
  free(*buffer);
  *buffer = nullptr;
  return 0;
}

}  // extern "C"
