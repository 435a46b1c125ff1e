/*
 * DLList: a doubly linked list of untyped object pointers with a built-in cursor.
 *
 * Conventions: the cursor position is -1 before the first element (cursor link NULL),
 * 0 .. count - 1 on an element, count after the last element (cursor link NULL); an
 * empty list has position -1. The list never owns its objects unless a free function
 * is given (to the call, or as the list's own with DLL_SetStdFreeProc). Results: 0
 * success; 1 no element at the cursor, empty or NULL list, or an insertion with the
 * cursor before the first element; DLL_DUPLICATE, DLL_FREED as stated. Functions that
 * return an element report through *status_out: 0 found, 1 nothing there (the object
 * is then NULL). A list belongs to one thread at a time; only the count of live lists
 * is shared.
 */
#ifndef TOOLBOX_DLLIST_H
#define TOOLBOX_DLLIST_H

#include "ovk_api.h"

OVK_BEGIN_C

#define DLL_DUPLICATE 1012 /* DLL_InsertSortUnique: an equal element is present */
#define DLL_FREED 999      /* DLL_SlowlyFreeAll: the list was freed */

typedef void (*DLL_FreeFn)(void* object);
/* Negative: element is smaller than object; 0 equal; positive greater. */
typedef int (*DLL_CompareFn)(const void* element, const void* object);
/* Returns the copy of object; flag is 0. */
typedef void* (*DLL_CopyFn)(void* object, int flag);
typedef void* (*DLL_ApplyFn)(void* object, void* arg);

typedef struct DLLink {
  struct DLLink* next;
  struct DLLink* prev;
  void* object;
} DLLink;

typedef struct DLList {
  DLLink* first;
  DLLink* last;
  DLLink* cursor;
  int count;
  int position;
  DLL_FreeFn free_fn; /* the list's own, used by DLL_Delete and DLL_Replace */
} DLList;

/* A new empty list (release with DLL_Free or DLL_FreeAll); NULL after perror when
 * memory runs out. */
OVK_EXPORT DLList* DLL_Create(void);
/* A new unlinked link; NULL after perror when memory runs out. */
OVK_EXPORT DLLink* DLL_CreateLink(void* object);
/* Free every link (ClearAll: and free_fn on every non-NULL object); the list is empty. */
OVK_EXPORT int DLL_Clear(DLList* list);
OVK_EXPORT int DLL_ClearAll(DLList* list, DLL_FreeFn free_fn);
/* Frees up to n links from the front; the cursor goes before the first element. */
OVK_EXPORT int DLL_ClearNumEntries(DLList* list, DLL_FreeFn free_fn, int n);
OVK_EXPORT int DLL_Free(DLList* list);
OVK_EXPORT int DLL_FreeAll(DLList* list, DLL_FreeFn free_fn);
/* Frees at most n elements per call: 0 while elements remain; DLL_FREED once the list
 * is empty and freed (the pointer is then invalid). 1 for a NULL list. */
OVK_EXPORT int DLL_SlowlyFreeAll(DLList* list, DLL_FreeFn free_fn, int n);
/* Lists created and not yet freed in the process. */
OVK_EXPORT int DLL_GetTotalCount(void);
OVK_EXPORT void DLL_SetStdFreeProc(DLList* list, DLL_FreeFn free_fn);
/* A new list with copy_fn(object, 0) of every element (NULL objects stay NULL; without
 * copy_fn the objects are shared) and the same free function. The cursor stays. */
OVK_EXPORT DLList* DLL_Copy(DLList* list, DLL_CopyFn copy_fn);

/* Inserts before the element at the cursor and moves the cursor to the new element;
 * appends when the cursor is after the last; refuses (1) with the cursor before the
 * first element of a non-empty list; 1 also when memory runs out. */
OVK_EXPORT int DLL_Insert(DLList* list, void* object);
OVK_EXPORT int DLL_Prepend(DLList* list, void* object);
OVK_EXPORT int DLL_Append(DLList* list, void* object);
OVK_EXPORT int DLL_InsertPos(DLList* list, int position, void* object);
/* Inserts into a list sorted by compare, before the first greater element; with unique
 * non-zero an equal element gives DLL_DUPLICATE and nothing is inserted. */
OVK_EXPORT int DLL_InsertSortUnique(DLList* list, void* object, DLL_CompareFn compare, int unique);
/* Binary search: *position_out the index of an equal element (*found_out 1) or of the
 * first greater one (count when none is greater; *found_out 0); -1 for an empty list.
 * Moves the cursor. 0, or 1 for a NULL list or compare. */
OVK_EXPORT int DLL_GetSortPosition(DLList* list, void* object, DLL_CompareFn compare,
                                   int* position_out, int* found_out);
/* strcmp of two strings. */
OVK_EXPORT int DLL_AlphaSort(const void* a, const void* b);

OVK_EXPORT void* DLL_Get(DLList* list, int* status_out);
OVK_EXPORT void* DLL_GetPos(DLList* list, int position, int* status_out);
/* Moves one element on (from before the first to the first) and returns its object;
 * on the last element the cursor moves after it and the status is 1. */
OVK_EXPORT void* DLL_GetNext(DLList* list, int* status_out);
/* Moves one element back (from after the last to the last); on the first element the
 * cursor moves before it and the status is 1. */
OVK_EXPORT void* DLL_GetPrev(DLList* list, int* status_out);
/* Negative: before the first element; count or more: after the last (before the first
 * in an empty list); else onto that element by the shortest walk. 0, 1 for NULL. */
OVK_EXPORT int DLL_SetToPosition(DLList* list, int position);
OVK_EXPORT int DLL_SetToBeginningOfList(DLList* list);
OVK_EXPORT int DLL_SetToEndOfList(DLList* list);
/* Onto element 0 / count - 1; 1 when the list is empty. */
OVK_EXPORT int DLL_SetToFirstOfList(DLList* list);
OVK_EXPORT int DLL_SetToLastOfList(DLList* list);
OVK_EXPORT int DLL_BeginningOfList(DLList* list);
OVK_EXPORT int DLL_FirstOfList(DLList* list);
OVK_EXPORT int DLL_EmptyOrFirstOfList(DLList* list);
OVK_EXPORT int DLL_EndOfList(DLList* list);
OVK_EXPORT int DLL_LastOfList(DLList* list);
OVK_EXPORT int DLL_EmptyOrLastOfList(DLList* list);

/* DLL_DeleteAndFree with the list's own free function. */
OVK_EXPORT int DLL_Delete(DLList* list);
/* Removes the element at the cursor (free_fn on its object when both are non-NULL);
 * the cursor goes to the next element, or to the new last one when the last was
 * removed (-1 when the list became empty). */
OVK_EXPORT int DLL_DeleteAndFree(DLList* list, DLL_FreeFn free_fn);
/* Replaces the object at the cursor, freeing the old one with the list's function. */
OVK_EXPORT int DLL_Replace(DLList* list, void* object);

/* The first non-NULL fn(object, arg) over the elements from the first, or NULL.
 * *status_out: 0 when an element answered, 1 when none did (or for an empty or NULL
 * list). With stay non-zero the cursor stays on the answering element (after the last
 * when none answered); with stay 0 it returns to where it was. */
OVK_EXPORT void* DLL_Apply(DLList* list, DLL_ApplyFn fn, void* arg, int stay, int* status_out);
/* object when it is the same pointer as wanted / equal by strcmp, else NULL. */
OVK_EXPORT void* DLL_PointerSearchApply(void* object, void* wanted);
OVK_EXPORT void* DLL_StringSearchApply(void* object, void* wanted);

OVK_END_C

#endif
