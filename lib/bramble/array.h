/*
 * libbramble: array_t, the growable pointer array. The array never owns its elements
 * unless an operation says it frees them. No locking: the owner guards a shared array.
 */
#ifndef BRAMBLE_ARRAY_H
#define BRAMBLE_ARRAY_H

#include "ovk_api.h"

OVK_BEGIN_C

typedef int (*array_compare_fn)(const void* a, const void* b); /* qsort style: slot pointers */
typedef int (*array_match_fn)(const void* key, const void* element);
typedef void (*array_free_fn)(void* element);

typedef struct array_t {
  void** elements;
  unsigned int capacity;
  unsigned int count;
  array_compare_fn compare;
  int sortmode;
  int flag;
} array_t;

typedef struct array_iterator {
  void* element;
  unsigned int index;
} array_iterator;

OVK_EXPORT array_t* array_new(void);
OVK_EXPORT void array_free(array_t* a);
OVK_EXPORT void array_delete(array_t* a);
OVK_EXPORT void array_free_and_destroy(array_t** a);
OVK_EXPORT void array_delete_all(array_t* a, array_free_fn free_fn);
OVK_EXPORT void array_removeall(array_t* a);
OVK_EXPORT void array_clear(array_t* a);
OVK_EXPORT unsigned int array_count(const array_t* a);
OVK_EXPORT int array_empty(const array_t* a);
OVK_EXPORT void* array_elementat(const array_t* a, unsigned int index);
OVK_EXPORT void* array_first_element(const array_t* a);
OVK_EXPORT void* array_last_element(const array_t* a);
OVK_EXPORT int array_contains(const array_t* a, const void* p);
OVK_EXPORT int array_indexof(const array_t* a, const void* p);
OVK_EXPORT int array_locate(const array_t* a, const void* key, array_match_fn match);
OVK_EXPORT void array_insert(array_t* a, unsigned int index, void* element);
OVK_EXPORT void array_append(array_t* a, void* element);
OVK_EXPORT void array_push(array_t* a, void* element);
OVK_EXPORT void* array_pop(array_t* a);
OVK_EXPORT void array_removeat(array_t* a, unsigned int index);
OVK_EXPORT void array_remove(array_t* a, const void* p);
OVK_EXPORT void array_modifyat(array_t* a, void* element, unsigned int index);
OVK_EXPORT int array_append_unique_string(array_t* a, const char* s);
OVK_EXPORT array_t* array_dup(const array_t* a);
OVK_EXPORT void array_qsort(array_t* a, array_compare_fn compare);
/* The comparator gets key first and a slot second; for pointer order (no comparator
 * anywhere) key points to the pointer sought, like a slot. */
OVK_EXPORT void** array_bsearch(const array_t* a, const void* key, array_compare_fn compare);
OVK_EXPORT void array_setsortmode(array_t* a, int mode);
OVK_EXPORT void array_setsortfunc(array_t* a, array_compare_fn compare);
OVK_EXPORT int array_findfirst(const array_t* a, array_iterator* it);
OVK_EXPORT int array_findnext(const array_t* a, array_iterator* it);
OVK_EXPORT void array_free_element(void* p);

OVK_END_C

#endif
