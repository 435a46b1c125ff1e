// The doubly linked list with a cursor.
#include "dllist.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

namespace {

std::atomic<int> tlTotalCount{0};

bool OnElement(const DLList* list) { return list->cursor != nullptr; }

void SetBefore(DLList* list) {
  list->cursor = nullptr;
  list->position = -1;
}

void SetAfter(DLList* list) {
  list->cursor = nullptr;
  list->position = list->count == 0 ? -1 : list->count;
}

void SetOn(DLList* list, DLLink* link, int position) {
  list->cursor = link;
  list->position = position;
}

// Walks the cursor onto element position (0 .. count - 1) from the nearest of the
// cursor, the first and the last link.
void WalkTo(DLList* list, int position) {
  int from_cursor = OnElement(list) ? abs(position - list->position) : list->count;
  int from_first = position;
  int from_last = list->count - 1 - position;
  DLLink* link;
  int at;
  if (from_cursor <= from_first && from_cursor <= from_last) {
    link = list->cursor;
    at = list->position;
  } else if (from_first <= from_last) {
    link = list->first;
    at = 0;
  } else {
    link = list->last;
    at = list->count - 1;
  }
  while (at < position) {
    link = link->next;
    at++;
  }
  while (at > position) {
    link = link->prev;
    at--;
  }
  SetOn(list, link, position);
}

// Frees the first n links; the rest of the list stays.
void DropFront(DLList* list, DLL_FreeFn free_fn, int n) {
  while (n-- > 0 && list->first != nullptr) {
    DLLink* link = list->first;
    list->first = link->next;
    if (free_fn != nullptr && link->object != nullptr) free_fn(link->object);
    free(link);
    list->count--;
  }
  if (list->first != nullptr)
    list->first->prev = nullptr;
  else
    list->last = nullptr;
  SetBefore(list);
}

}  // namespace

extern "C" {

DLList* DLL_Create(void) {
  auto* list = static_cast<DLList*>(calloc(1, sizeof(DLList)));
  if (list == nullptr) {
    perror("DLList constructor: malloc");
    return nullptr;
  }
  list->position = -1;
  tlTotalCount++;
  return list;
}

DLLink* DLL_CreateLink(void* object) {
  auto* link = static_cast<DLLink*>(calloc(1, sizeof(DLLink)));
  if (link == nullptr) {
    perror("DLLink constructor: malloc");
    return nullptr;
  }
  link->object = object;
  return link;
}

int DLL_Clear(DLList* list) { return DLL_ClearAll(list, nullptr); }

int DLL_ClearAll(DLList* list, DLL_FreeFn free_fn) {
  if (list == nullptr) return 1;
  DropFront(list, free_fn, list->count);
  return 0;
}

int DLL_ClearNumEntries(DLList* list, DLL_FreeFn free_fn, int n) {
  if (list == nullptr) return 1;
  DropFront(list, free_fn, n);
  return 0;
}

int DLL_Free(DLList* list) { return DLL_FreeAll(list, nullptr); }

int DLL_FreeAll(DLList* list, DLL_FreeFn free_fn) {
  if (int rc = DLL_ClearAll(list, free_fn); rc != 0) return rc;
  free(list);
  tlTotalCount--;
  return 0;
}

int DLL_SlowlyFreeAll(DLList* list, DLL_FreeFn free_fn, int n) {
  if (list == nullptr) return 1;
  DropFront(list, free_fn, n);
  if (list->count > 0) return 0;
  free(list);
  tlTotalCount--;
  return DLL_FREED;
}

int DLL_GetTotalCount(void) { return tlTotalCount.load(); }

void DLL_SetStdFreeProc(DLList* list, DLL_FreeFn free_fn) {
  if (list != nullptr) list->free_fn = free_fn;
}

DLList* DLL_Copy(DLList* list, DLL_CopyFn copy_fn) {
  if (list == nullptr) return nullptr;
  DLList* copy = DLL_Create();
  if (copy == nullptr) return nullptr;
  copy->free_fn = list->free_fn;
  for (DLLink* link = list->first; link != nullptr; link = link->next) {
    void* object = link->object;
    if (object != nullptr && copy_fn != nullptr) object = copy_fn(object, 0);
    if (DLL_Append(copy, object) != 0) {
      // Only copies are the new list's to free; shared objects stay the source's.
      DLL_FreeFn release = copy_fn != nullptr ? copy->free_fn : nullptr;
      if (release != nullptr && object != nullptr) release(object);
      DLL_FreeAll(copy, release);
      return nullptr;
    }
  }
  return copy;
}

int DLL_Insert(DLList* list, void* object) {
  if (list == nullptr) return 1;
  if (list->count > 0 && list->position < 0) return 1;
  DLLink* link = DLL_CreateLink(object);
  if (link == nullptr) return 1;
  if (list->count == 0) {
    list->first = list->last = link;
    list->count = 1;
    SetOn(list, link, 0);
    return 0;
  }
  if (!OnElement(list)) {  // after the last: append
    link->prev = list->last;
    list->last->next = link;
    list->last = link;
    list->count++;
    SetOn(list, link, list->count - 1);
    return 0;
  }
  DLLink* at = list->cursor;
  link->next = at;
  link->prev = at->prev;
  if (at->prev != nullptr)
    at->prev->next = link;
  else
    list->first = link;
  at->prev = link;
  list->count++;
  SetOn(list, link, list->position);
  return 0;
}

int DLL_Prepend(DLList* list, void* object) {
  if (list == nullptr) return 1;
  DLL_SetToFirstOfList(list);
  return DLL_Insert(list, object);
}

int DLL_Append(DLList* list, void* object) {
  if (list == nullptr) return 1;
  DLL_SetToEndOfList(list);
  return DLL_Insert(list, object);
}

int DLL_InsertPos(DLList* list, int position, void* object) {
  if (list == nullptr) return 1;
  DLL_SetToPosition(list, position);
  return DLL_Insert(list, object);
}

int DLL_InsertSortUnique(DLList* list, void* object, DLL_CompareFn compare, int unique) {
  if (list == nullptr || compare == nullptr) return 1;
  if (list->count == 0) return DLL_Insert(list, object);
  int position = 0;
  int found = 0;
  DLL_GetSortPosition(list, object, compare, &position, &found);
  if (found && unique) return DLL_DUPLICATE;
  return DLL_InsertPos(list, position, object);
}

int DLL_GetSortPosition(DLList* list, void* object, DLL_CompareFn compare, int* position_out,
                        int* found_out) {
  int position = -1;
  int found = 0;
  int rc = 1;
  if (list != nullptr && compare != nullptr) {
    rc = 0;
    if (list->count > 0) {
      int low = 0;
      int high = list->count - 1;
      while (low <= high) {
        int mid = low + (high - low) / 2;
        WalkTo(list, mid);
        int order = compare(list->cursor->object, object);
        if (order == 0) {
          low = mid;
          found = 1;
          break;
        }
        if (order < 0)
          low = mid + 1;
        else
          high = mid - 1;
      }
      position = low;
    }
  }
  if (position_out != nullptr) *position_out = position;
  if (found_out != nullptr) *found_out = found;
  return rc;
}

int DLL_AlphaSort(const void* a, const void* b) {
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

void* DLL_Get(DLList* list, int* status_out) {
  bool on = list != nullptr && OnElement(list);
  if (status_out != nullptr) *status_out = on ? 0 : 1;
  return on ? list->cursor->object : nullptr;
}

void* DLL_GetPos(DLList* list, int position, int* status_out) {
  DLL_SetToPosition(list, position);
  return DLL_Get(list, status_out);
}

void* DLL_GetNext(DLList* list, int* status_out) {
  if (list != nullptr && list->count > 0) {
    if (list->position < 0)
      SetOn(list, list->first, 0);
    else if (OnElement(list) && list->cursor->next != nullptr)
      SetOn(list, list->cursor->next, list->position + 1);
    else
      SetAfter(list);
  }
  return DLL_Get(list, status_out);
}

void* DLL_GetPrev(DLList* list, int* status_out) {
  if (list != nullptr && list->count > 0) {
    if (list->position >= list->count)
      SetOn(list, list->last, list->count - 1);
    else if (OnElement(list) && list->cursor->prev != nullptr)
      SetOn(list, list->cursor->prev, list->position - 1);
    else
      SetBefore(list);
  }
  return DLL_Get(list, status_out);
}

int DLL_SetToPosition(DLList* list, int position) {
  if (list == nullptr) return 1;
  if (position < 0)
    SetBefore(list);
  else if (position >= list->count)
    SetAfter(list);
  else if (!(OnElement(list) && list->position == position))
    WalkTo(list, position);
  return 0;
}

int DLL_SetToBeginningOfList(DLList* list) {
  if (list == nullptr) return 1;
  SetBefore(list);
  return 0;
}

int DLL_SetToEndOfList(DLList* list) {
  if (list == nullptr) return 1;
  SetAfter(list);
  return 0;
}

int DLL_SetToFirstOfList(DLList* list) {
  if (list == nullptr || list->count == 0) return 1;
  SetOn(list, list->first, 0);
  return 0;
}

int DLL_SetToLastOfList(DLList* list) {
  if (list == nullptr || list->count == 0) return 1;
  SetOn(list, list->last, list->count - 1);
  return 0;
}

int DLL_BeginningOfList(DLList* list) {
  return list == nullptr || list->count == 0 || list->position < 0;
}

int DLL_FirstOfList(DLList* list) {
  return list != nullptr && list->count > 0 && list->position == 0;
}

int DLL_EmptyOrFirstOfList(DLList* list) {
  return list == nullptr || list->count == 0 || list->position == 0;
}

int DLL_EndOfList(DLList* list) {
  return list == nullptr || list->count == 0 || list->position >= list->count;
}

int DLL_LastOfList(DLList* list) {
  return list != nullptr && list->count > 0 && list->position == list->count - 1;
}

int DLL_EmptyOrLastOfList(DLList* list) {
  return list == nullptr || list->count == 0 || list->position == list->count - 1;
}

int DLL_Delete(DLList* list) {
  if (list == nullptr) return 1;
  return DLL_DeleteAndFree(list, list->free_fn);
}

int DLL_DeleteAndFree(DLList* list, DLL_FreeFn free_fn) {
  if (list == nullptr || !OnElement(list)) return 1;
  DLLink* link = list->cursor;
  if (free_fn != nullptr && link->object != nullptr) free_fn(link->object);
  if (link->prev != nullptr)
    link->prev->next = link->next;
  else
    list->first = link->next;
  if (link->next != nullptr)
    link->next->prev = link->prev;
  else
    list->last = link->prev;
  DLLink* next = link->next;
  free(link);
  list->count--;
  if (list->count == 0)
    SetBefore(list);
  else if (next != nullptr)
    SetOn(list, next, list->position);
  else
    SetOn(list, list->last, list->count - 1);
  return 0;
}

int DLL_Replace(DLList* list, void* object) {
  if (list == nullptr || !OnElement(list)) return 1;
  if (list->free_fn != nullptr && list->cursor->object != nullptr)
    list->free_fn(list->cursor->object);
  list->cursor->object = object;
  return 0;
}

void* DLL_Apply(DLList* list, DLL_ApplyFn fn, void* arg, int stay, int* status_out) {
  if (status_out != nullptr) *status_out = 1;
  if (list == nullptr || fn == nullptr) return nullptr;
  DLLink* saved_cursor = list->cursor;
  int saved_position = list->position;
  void* result = nullptr;
  int status = 1;
  for (DLLink* link = list->first; link != nullptr; link = link->next) {
    SetOn(list, link, link == list->first ? 0 : list->position + 1);
    result = fn(link->object, arg);
    if (result != nullptr) {
      status = 0;
      break;
    }
  }
  if (result == nullptr) SetAfter(list);
  if (!stay) {
    list->cursor = saved_cursor;
    list->position = saved_position;
  }
  if (status_out != nullptr) *status_out = status;
  return result;
}

void* DLL_PointerSearchApply(void* object, void* wanted) { return object == wanted ? object : nullptr; }

void* DLL_StringSearchApply(void* object, void* wanted) {
  if (object == nullptr || wanted == nullptr) return nullptr;
  return strcmp(static_cast<const char*>(object), static_cast<const char*>(wanted)) == 0 ? object
                                                                                          : nullptr;
}

}  // extern "C"
