/*
 * libbramble: string arrays, array_t (array.h) whose elements are heap strings owned
 * by the array, or NULL entries. Every operation that stores a string stores a copy
 * of it. No locking: the owner guards a shared array. NULL arrays are accepted
 * (results -1 or NULL).
 */
#ifndef BRAMBLE_STRARRAY_H
#define BRAMBLE_STRARRAY_H

#include "array.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* A new empty string array, NULL when memory runs out. Release with
 * strarray_free_and_destroy. */
OVK_EXPORT array_t* strarray_new(void);
/* Appends a copy of text (a NULL entry for NULL); its index, or -1 when memory runs
 * out. */
OVK_EXPORT int strarray_append(array_t* a, const char* text);
/* Inserts a copy of text (a NULL entry for NULL) at index (0 to count); index, or -1. */
OVK_EXPORT int strarray_insert(array_t* a, unsigned int index, const char* text);
/* Replaces the string at index with a copy of text, freeing the old one; 0, or -1
 * when the index is out of range, text is NULL or memory runs out (the old string
 * stays). */
OVK_EXPORT int strarray_modifyat(array_t* a, unsigned int index, const char* text);
/* The string at index, borrowed from the array; NULL for a NULL entry or when out of
 * range. */
OVK_EXPORT char* strarray_elementat(const array_t* a, unsigned int index);
/* The first index whose string equals text (ignoring ASCII case when ignore_case is
 * non-zero), -1 when none. */
OVK_EXPORT int strarray_indexof(const array_t* a, const char* text, int ignore_case);
/* An independent copy with copies of the strings; NULL for NULL or when memory runs
 * out. */
OVK_EXPORT array_t* strarray_dup(const array_t* a);
/* Frees every string and the array, and sets *a to NULL. */
OVK_EXPORT void strarray_free_and_destroy(array_t** a);

OVK_END_C

#endif
