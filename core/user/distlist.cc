// Group expansion: the entries seen in a lookup and the distribution-list limits.

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "internal/persona_internal.h"
#include "qclrec.h"
#include "userlookup.h"

using namespace persona;

namespace {

// Keeps the DNs met during one group expansion and decides whether a group's members still fit the
// configured maximum. A DistListInfo holds the seen DNs and the depth across the lookup;
// dlistLocal_init copies depth and maximum into a DistListLocal, so later depth changes don't
// reach that copy. DNs compare without regard to case, so two spellings of one entry count as a
// duplicate.
int MatchDn(const void* key, const void* element) {
  return strcasecmp(static_cast<const char*>(key), static_cast<const char*>(element));
}

}  // namespace

extern "C" {

// A mode other than 1 leaves the struct zeroed, which turns tracking off: with no seen list,
// dlist_addEntryToList returns 0 without recording anything.
int userattr_initDistListInfo(DistListInfo* info, int mode) {
  if (!info) return 1;
  memset(info, 0, sizeof *info);
  if (mode != 1) return 0;
  info->seen = array_new();
  if (!info->seen) return 2;
  info->expand = 1;
  info->depth = 0;
  info->maximum = CfgInt("calstore.group.attendee.maxsize", 0);
  return 0;
}

int userattr_clearDistListInfo(DistListInfo* info) {
  if (!info || !info->seen) return 0;
  array_delete_all(info->seen, free);
  memset(info, 0, sizeof *info);
  return 0;
}

int dlist_addEntryToList(LDAPMessage* entry, DistListInfo* info) {
  if (!entry || !info || !info->expand || !info->seen) return 0;
  char* dn = nullptr;
  LdPool_Get_DN(entry, &dn);
  char* copy = dn ? strdup(dn) : nullptr;
  if (dn) ldap_memfree(dn);
  if (!copy) return 101;
  if (array_locate(info->seen, copy, MatchDn) >= 0) {
    free(copy);
    return 102;
  }
  // The count before and after shows whether the append took the copy; if not, it still belongs to
  // this function and is freed.
  unsigned int before = array_count(info->seen);
  array_append(info->seen, copy);
  if (array_count(info->seen) == before) {
    free(copy);
    return 101;
  }
  return 0;
}

int dlist_incrementDepth(DistListInfo* info) { return info ? ++info->depth : 0; }

int dlist_decrementDepth(DistListInfo* info) {
  if (!info) return 0;
  if (info->depth > 0) --info->depth;
  return info->depth;
}

int dlist_getDepth(DistListInfo* info) { return info ? info->depth : 0; }

int dlistLocal_init(DistListLocal* local, DistListInfo* info, array_t* records) {
  if (!local) return 1;
  memset(local, 0, sizeof *local);
  if (info) {
    local->depth = info->depth;
    local->maximum = info->maximum;
    local->nested = info->seen && info->expand == 1 ? 1 : 0;
  }
  local->base = static_cast<int>(array_count(records));
  return 0;
}

int dlistLocal_processNested(DistListLocal* local) { return local ? local->nested : 0; }

// Members are taken all or none. With maximum 10 and taken 8, n = 3 is refused, yet a later n = 2
// still fits. Maximum 0 means no limit, and nested levels aren't counted.
int dlistLocal_canExpand(DistListLocal* local, int n) {
  if (!local) return 0;
  if (n == 0) {
    ++local->empty;
    return 0;
  }
  if (local->maximum < 0) return 0;
  if (local->depth >= 1 || local->maximum == 0) return 1;
  if (local->taken + n > local->maximum) {
    local->refused += n;
    return 0;
  }
  local->taken += n;
  return 1;
}

int dlistLocal_canAddGroup(DistListLocal* local, array_t* records) {
  if (!local || !local->nested || local->maximum < 0) return 1;
  if (local->depth >= 1 || local->refused == 0) return 0;
  dlistLocal_cleanAttendeeList(local, records);
  return 1;
}

int dlistLocal_cleanAttendeeList(DistListLocal* local, array_t* records) {
  if (!local || !records) return 0;
  // Popping from the end down to base keeps the records that were there before dlistLocal_init.
  while (static_cast<int>(array_count(records)) > local->base && array_count(records) > 0) {
    unsigned int last = array_count(records) - 1;
    auto* rec = static_cast<cal_qclstruct*>(array_elementat(records, last));
    array_removeat(records, last);
    cal_qclstruct_Free(&rec);
  }
  return 0;
}

}  // extern "C"
