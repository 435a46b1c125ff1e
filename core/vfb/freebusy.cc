// Free/busy periods: records, sort orders, the builder from events and the merge of
// busy periods gathered over several calendars.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "busytime.h"
#include "compcmp.h"

namespace {

// The comparison functions get pointers to array slots, as qsort passes them, so one dereference
// yields the record pointer.
template <class T>
const T* Slot(const void* slot) {
  return *static_cast<const T* const*>(slot);
}

// Compares instead of subtracting, since the difference of two 32-bit times can overflow, as with
// -2147483648 and 1.
int Cmp(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Three-way order of two records that may be NULL (NULL first).
template <class T, class F>
int NullFirst(const void* a, const void* b, F order) {
  const T* x = Slot<T>(a);
  const T* y = Slot<T>(b);
  // Two NULL records are equal, so order is only ever called with two real records.
  if (x == nullptr || y == nullptr) return x == y ? 0 : (x == nullptr ? -1 : 1);
  return order(*x, *y);
}

// Periods gathered before they become a list: an array grows by a few slots at a
// time, so appending thousands of periods one by one copies it again and again.
class Periods {
 public:
  // Frees whatever was not handed over, which covers every early or failed exit of the functions
  // that use this class.
  ~Periods() {
    for (cal_fb* p : periods_) free(p);
  }
  bool Add(int32_t type, int32_t start, int32_t end) {
    cal_fb* p = cal_fb_new_with_param(type, start, end);
    if (p == nullptr) return false;
    periods_.push_back(p);
    return true;
  }
  // Moves the periods into list after its own elements, in one allocation.
  bool MoveInto(array_t* list) {
    // Writes the array's fields directly, so count and capacity must be kept right here. With
    // nothing to add, n does not exceed the capacity and no realloc takes place.
    size_t n = array_count(list) + periods_.size();
    if (n > list->capacity) {
      auto** grown = static_cast<void**>(realloc(list->elements, n * sizeof(void*)));
      // A failed realloc leaves the old block valid: the list is unchanged and the periods still
      // belong to this object.
      if (grown == nullptr) return false;
      list->elements = grown;
      list->capacity = static_cast<unsigned int>(n);
    }
    for (cal_fb* p : periods_) list->elements[list->count++] = p;
    // The list owns the periods from here on. Without the clear, the destructor would free them a
    // second time.
    periods_.clear();
    return true;
  }
  // A new list of the periods; NULL when memory runs out.
  array_t* Release() {
    array_t* list = array_new();
    if (list != nullptr && !MoveInto(list)) {
      // Only the empty array is deleted; the periods are still held here and go with the
      // destructor.
      array_delete(list);
      list = nullptr;
    }
    return list;
  }

 private:
  std::vector<cal_fb*> periods_;
};

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

// Sorts the list's slots by a three-way order of slot pointers, inlined rather than
// called through qsort.
template <int (*Order)(const void*, const void*)>
void SortSlots(array_t* list) {
  // The lambda receives the elements themselves and passes the addresses of its parameters, so
  // Order sees slot pointers just as under qsort. Equal elements may change places.
  std::sort(list->elements, list->elements + list->count,
            [](void* x, void* y) { return Order(&x, &y) < 0; });
}

// Cancelled, or declined or delegated by the calendar's own attendee: the time stays
// free.
bool Skipped(const CALDB_VEVENT* e, const char* address) {
  // Status is tested first, so a cancelled event needs no attendee search and is skipped even
  // without an address.
  if (e->comp.flags.status == CAL_STATUS_CANCELLED) return true;
  if (address == nullptr) return false;
  const CALDB_ATTENDEE* a = comp_util_GetAttendee(e->comp.attendees, address);
  return a != nullptr &&
         (a->partstat == CALDB_PARTSTAT_DECLINED || a->partstat == CALDB_PARTSTAT_DELEGATED);
}

// What the builder reads of an event, copied once: a month of a large calendar has
// thousands of events, and each is reached once instead of at every comparison and
// again by the walk.
struct EventKey {
  // The times are copies taken when the key is built; event is kept only to write the sorted order
  // back into the list.
  int32_t start, end;
  bool skipped;
  void* event;
};

// The events in cal_fb_event_compare's order, sorted on their keys (not at all when
// they come sorted); the keys of the events in that order.
std::vector<EventKey> SortEvents(array_t* list, const char* address) {
  // NULL events are counted but get no key, so the walk over the keys never meets one.
  std::vector<EventKey> keys;
  keys.reserve(list->count);
  unsigned int nulls = 0;
  for (unsigned int i = 0; i < list->count; i++) {
    auto* e = static_cast<CALDB_VEVENT*>(list->elements[i]);
    if (e == nullptr) nulls++;
    else keys.push_back({e->comp.start, e->end, Skipped(e, address), e});
  }
  auto before = [](const EventKey& x, const EventKey& y) {
    // With equal starts the longer event comes first: 10-30 goes before 10-20.
    return x.start != y.start ? x.start < y.start : x.end > y.end;
  };
  // The list is left untouched only when it has no NULL slots and is already in order.
  if (nulls == 0 && std::is_sorted(keys.begin(), keys.end(), before)) return keys;
  std::sort(keys.begin(), keys.end(), before);
  // NULLs fill the front slots and the events follow, which is where cal_fb_event_compare places
  // them. The two loops together rewrite exactly count slots.
  for (unsigned int i = 0; i < nulls; i++) list->elements[i] = nullptr;
  for (size_t i = 0; i < keys.size(); i++) list->elements[nulls + i] = keys[i].event;
  return keys;
}

}  // namespace

extern "C" {

cal_fb* cal_fb_new_with_param(int32_t type, int32_t start, int32_t end) {
  auto* p = static_cast<cal_fb*>(malloc(sizeof(cal_fb)));
  if (p != nullptr) *p = cal_fb{type, start, end};
  return p;
}

cal_fb* cal_fb_new(void) { return cal_fb_new_with_param(CAL_FB_BUSY, 0, 0); }

int cal_fb_Free(cal_fb** p) {
  if (p == nullptr) return 1;
  if (*p == nullptr) return 2;
  free(*p);
  *p = nullptr;
  return 0;
}

int cal_fb_FreeList(array_t** list) {
  if (list == nullptr) return 1;
  if (*list == nullptr) return 2;
  // The periods are freed here, since array_delete releases only the array.
  for (unsigned int i = 0; i < array_count(*list); i++) free(array_elementat(*list, i));
  array_delete(*list);
  *list = nullptr;
  return 0;
}

cal_vfreebusy* cal_vfreebusy_new(const char* calid, int32_t combined) {
  // calloc leaves the range at 0 and the period list NULL; the creator fills in both.
  auto* v = static_cast<cal_vfreebusy*>(calloc(1, sizeof(cal_vfreebusy)));
  if (v == nullptr) return nullptr;
  if (calid != nullptr && (v->calid = strdup(calid)) == nullptr) {
    free(v);
    return nullptr;
  }
  v->combined = combined;
  return v;
}

int cal_vfreebusy_Free(cal_vfreebusy** v) {
  if (v == nullptr) return 1;
  if (*v == nullptr) return 2;
  if ((*v)->fblist != nullptr) cal_fb_FreeList(&(*v)->fblist);
  free((*v)->calid);
  free(*v);
  *v = nullptr;
  return 0;
}

int cal_vfreebusy_FreeList(array_t** list) {
  if (list == nullptr) return 1;
  if (*list == nullptr) return 2;
  for (unsigned int i = 0; i < array_count(*list); i++) {
    auto* v = static_cast<cal_vfreebusy*>(array_elementat(*list, i));
    // Clears only the local pointer. The slot keeps a stale address until the array is deleted
    // after the loop.
    cal_vfreebusy_Free(&v);
  }
  array_delete(*list);
  *list = nullptr;
  return 0;
}

int cal_vfreebusy_insertFB(array_t** periods, cal_fb* p) {
  if (periods == nullptr || p == nullptr) return 1;
  if (*periods == nullptr) *periods = array_new();
  // Once appended, p belongs to the list and is freed with it by cal_fb_FreeList.
  if (*periods != nullptr) array_append(*periods, p);
  return 0;
}

unsigned int cal_vfreebusy_getEndIndex(const array_t* list, const char* calid, unsigned int i) {
  unsigned int n = array_count(list);
  for (; i < n; i++) {
    auto* v = static_cast<const cal_vfreebusy*>(array_elementat(list, i));
    const char* id = v != nullptr ? v->calid : nullptr;
    // A record without an id belongs to the run only when calid is NULL too. This differs from
    // cal_comparray_getEndIndex, which passes over components without an id.
    if (id == nullptr || calid == nullptr) {
      if (id != calid) break;
    } else if (strcmp(id, calid) != 0) {
      break;
    }
  }
  return i;
}

int isIntersecting(const cal_fb* p, int32_t start, int32_t end) {
  // Both bounds are inclusive: 10-20 intersects 20-30, which lets the merge join periods that
  // merely touch.
  return p != nullptr && p->start <= end && start <= p->end ? 1 : 0;
}

int cal_fb_sort_compare(const void* a, const void* b) {
  return NullFirst<cal_fb>(a, b, [](const cal_fb& x, const cal_fb& y) {
    int c = Cmp(x.start, y.start);
    return c != 0 ? c : Cmp(x.end, y.end);
  });
}

int cal_fb_compare(const void* a, const void* b) { return cal_fb_sort_compare(a, b); }

int cal_vfreebusy_sort_compare(const void* a, const void* b) {
  return NullFirst<cal_vfreebusy>(a, b, [](const cal_vfreebusy& x, const cal_vfreebusy& y) {
    int c = Cmp(x.start, y.start);
    return c != 0 ? c : Cmp(x.end, y.end);
  });
}

int cal_vfreebusy_sort_compare_by_calid(const void* a, const void* b) {
  const cal_vfreebusy* x = Slot<cal_vfreebusy>(a);
  const cal_vfreebusy* y = Slot<cal_vfreebusy>(b);
  if (x != nullptr && y != nullptr && x->calid != nullptr && y->calid != nullptr) {
    int c = strcmp(x->calid, y->calid);
    // Equal ids fall through to the order by range.
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return cal_vfreebusy_sort_compare(a, b);
}

int cal_fb_event_compare(const void* a, const void* b) {
  return NullFirst<CALDB_VEVENT>(a, b, [](const CALDB_VEVENT& x, const CALDB_VEVENT& y) {
    int c = Cmp(x.comp.start, y.comp.start);
    // The arguments are swapped to sort ends in descending order: for ends 20 and 30, Cmp(30, 20)
    // is 1 and the event ending at 20 goes second.
    return c != 0 ? c : Cmp(y.end, x.end);
  });
}

int cal_compare_by_calid(const void* a, const void* b) {
  const char* x = *static_cast<const char* const*>(a);
  const char* y = *static_cast<const char* const*>(b);
  if (x == nullptr || y == nullptr) return x == y ? 0 : (x == nullptr ? -1 : 1);
  int c = strcmp(x, y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Walks the events by start and keeps one open busy period, cur_start to cur_end, written out when
// a gap follows. For the range 0-100 and events 10-20, 15-30 and 50-60 it gives FREE 0-10, BUSY
// 10-30, FREE 30-50, BUSY 50-60 and FREE 60-100.
int cal_fb_generate_fblist_from_events(array_t* events, array_t** out, int32_t start,
                                       int32_t end, const char* address) {
  if (events == nullptr || out == nullptr) return 1;
  Periods list;
  bool counted = false;
  bool ok = true;
  int32_t cur_start = 0, cur_end = 0;
  // The returned vector lives until the loop ends, so a reference to its keys is valid throughout.
  for (const EventKey& e : SortEvents(events, address)) {
    if (!ok) break;
    if (e.skipped) continue;
    // The keys are sorted by start, so no later event can begin before end either.
    if (e.start >= end) break;
    if (!counted) {
      counted = true;
      if (start < e.start) ok = list.Add(CAL_FB_FREE, start, e.start);
      cur_start = e.start;
      cur_end = Min(e.end, end);
    } else if (e.start > cur_end) {
      ok = list.Add(CAL_FB_BUSY, cur_start, cur_end) && list.Add(CAL_FB_FREE, cur_end, e.start);
      cur_start = e.start;
      cur_end = Min(e.end, end);
    } else if (e.end > cur_end) {
      cur_end = e.end;
    }
  }
  if (ok) {
    if (!counted) {
      // No event counted, so the whole range is one free period.
      ok = list.Add(CAL_FB_FREE, start, end);
    } else {
      ok = list.Add(CAL_FB_BUSY, cur_start, cur_end);
      if (ok && cur_end < end) ok = list.Add(CAL_FB_FREE, cur_end, end);
    }
  }
  array_t* made = ok ? list.Release() : nullptr;
  // out is written only on success; on failure the caller's handle keeps its value.
  if (made == nullptr) return 2;
  *out = made;
  return 0;
}

int insert_free_periods(array_t* list, int32_t start, int32_t end) {
  if (list == nullptr) return 1;
  // Gaps are gathered apart from the list, so the loop reads only busy periods, and running out of
  // memory leaves the list as it was.
  Periods gaps;
  unsigned int n = array_count(list);
  bool ok = true;
  if (n == 0) {
    ok = gaps.Add(CAL_FB_FREE, start, end);
  } else {
    auto* first = static_cast<const cal_fb*>(array_elementat(list, 0));
    if (start < first->start) ok = gaps.Add(CAL_FB_FREE, start, first->start);
    // The latest end seen so far, not the previous period's end: with 10-50, 20-30 and 60-70 the
    // gap is 50-60, not 30-60.
    int32_t max_end = first->end;
    for (unsigned int i = 1; ok && i < n; i++) {
      auto* p = static_cast<const cal_fb*>(array_elementat(list, i));
      if (p->start > max_end) ok = gaps.Add(CAL_FB_FREE, max_end, p->start);
      if (p->end > max_end) max_end = p->end;
    }
    if (ok && max_end < end) ok = gaps.Add(CAL_FB_FREE, max_end, end);
  }
  if (!ok || !gaps.MoveInto(list)) return 2;
  // The gaps were appended behind the busy periods; sorting puts each in its place between them.
  SortSlots<cal_fb_sort_compare>(list);
  return 0;
}

// Busy periods 10-20, 20-30 and 40-50 merge into 10-30 and 40-50; over 0-60 the gaps 0-10, 30-40
// and 50-60 are then added. The result holds new records, and busy keeps its own.
int cal_fb_compress_and_create_new_freebusy_list_from_busy_list(array_t* busy, int32_t start,
                                                               int32_t end, array_t** out) {
  if (busy == nullptr || out == nullptr) return 1;
  Periods merged;
  bool ok = true;
  SortSlots<cal_fb_sort_compare>(busy);
  const cal_fb* cur = nullptr;
  int32_t cur_start = 0, cur_end = 0;
  for (unsigned int i = 0; ok && i < array_count(busy); i++) {
    auto* p = static_cast<const cal_fb*>(array_elementat(busy, i));
    if (p == nullptr) continue;
    // cur only tells whether a period is open; the merged bounds live in cur_start and cur_end.
    if (cur == nullptr) {
      cur = p;
      cur_start = p->start;
      cur_end = p->end;
    } else if (isIntersecting(p, cur_start, cur_end)) {
      if (p->end > cur_end) cur_end = p->end;
    } else {
      ok = merged.Add(CAL_FB_BUSY, cur_start, cur_end);
      cur_start = p->start;
      cur_end = p->end;
    }
  }
  // The last open period has no successor to close it, so it is added here.
  if (ok && cur != nullptr) ok = merged.Add(CAL_FB_BUSY, cur_start, cur_end);
  array_t* list = ok ? merged.Release() : nullptr;
  if (list == nullptr) return 2;
  // The merged periods are sorted and disjoint, as this call needs. An empty list comes back as
  // one free period over the range.
  if (insert_free_periods(list, start, end) != 0) {
    // After Release the periods belong to list, so they have to be freed along with it.
    cal_fb_FreeList(&list);
    return 2;
  }
  *out = list;
  return 0;
}

}  // extern "C"
