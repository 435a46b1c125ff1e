/*
 * _CALDICT: a small ordered map of names (strings) to values (untyped pointers,
 * mostly strings), kept in insertion order or sorted by name ignoring case.
 *
 * Conventions: the dictionary keeps its own copy of every name. Values added with the
 * plain variants are never freed by the dictionary; values added with the "_string"
 * variants are heap strings that the dictionary takes: it frees them when it replaces
 * them and when it does not store them. caldict_delete frees names and arrays but no
 * value; caldict_delete_all also frees every value. Returned strings and arrays are
 * new heap memory freed with free() (caldict_argv_destroy for argv strings). A
 * dictionary belongs to one thread at a time; NULL dictionaries are accepted.
 */
#ifndef CALDICT_H
#define CALDICT_H

#include <stdint.h>

#include "array.h"
#include "ovk_api.h"

OVK_BEGIN_C

typedef struct _CALDICT {
  array_t* names;  /* strings, owned */
  array_t* values; /* index for index with names */
  int count;
  int sorted; /* 1: names in ascending order ignoring case, binary search */
} _CALDICT;

typedef void* (*caldict_copy_fn)(void* value);
typedef void (*caldict_free_fn)(void* value);

/* New empty dictionaries (unsorted, sorted); NULL when memory runs out. */
OVK_EXPORT _CALDICT* caldict_create(void);
OVK_EXPORT _CALDICT* caldict_create_sort(void);
/* The pairs name=value of text, separated by separator, with string values (later
 * pairs replace earlier ones of the same name). A name runs from the start of its
 * piece to the next "=", so a piece without "=" becomes part of the following name;
 * parsing stops when no "=" is left or a name is empty. NULL only when memory runs
 * out. */
OVK_EXPORT _CALDICT* caldict_create_from_string(const char* text, char separator);
/* The pairs of a URL's query (after the first "?", up to "#"); NULL without "?". */
OVK_EXPORT _CALDICT* caldict_create_from_url(const char* url);
/* The name=value elements of a NULL-terminated array (the value with leading blanks
 * and tabs skipped, as a copy; later elements replace earlier ones of the same name;
 * elements without "=" skipped); NULL for a NULL or empty array. */
OVK_EXPORT _CALDICT* caldict_create_from_argv(char** argv);
/* The same pairs in the same order and sortedness, values replaced by copy_fn(value);
 * NULL when copy_fn is NULL or memory runs out. */
OVK_EXPORT _CALDICT* caldict_copy(const _CALDICT* dict, caldict_copy_fn copy_fn);
/* The same with copies of the string values. */
OVK_EXPORT _CALDICT* caldict_copy_str(const _CALDICT* dict);
OVK_EXPORT void caldict_delete(_CALDICT* dict);
OVK_EXPORT void caldict_delete_all(_CALDICT* dict, caldict_free_fn free_fn);

/* Adds the pair; for a sorted dictionary in its place (as caldict_add_sort). A present
 * name (unsorted: exact case; sorted: ignoring case) gets the value when replace is
 * non-zero, else nothing changes. 0, or -1 when the dictionary cannot be sorted or
 * memory runs out. */
OVK_EXPORT int caldict_add(_CALDICT* dict, const char* name, void* value, int replace);
OVK_EXPORT int caldict_add_string(_CALDICT* dict, const char* name, char* value, int replace);
/* Sorts the dictionary first when needed, then adds as above. */
OVK_EXPORT int caldict_add_sort(_CALDICT* dict, const char* name, void* value, int replace);
OVK_EXPORT int caldict_add_sort_string(_CALDICT* dict, const char* name, char* value,
                                       int replace);
/* Sorts names ignoring case, keeping each value with its name; 0, or -1 when memory
 * runs out (the dictionary is left as it was). */
OVK_EXPORT int caldict_sort(_CALDICT* dict);
/* The value of name or NULL, sorting the dictionary first when needed; *index_out gets
 * the name's index, or where it would be inserted, or -1 after the last name. */
OVK_EXPORT void* caldict_get_extended(_CALDICT* dict, const char* name, int* index_out);
/* Inserts the pair at index (appends when negative) without any check; 0 or -1. */
OVK_EXPORT int caldict_insert(_CALDICT* dict, const char* name, void* value, int index);

OVK_EXPORT int caldict_length(const _CALDICT* dict);
OVK_EXPORT int caldict_isSorted(const _CALDICT* dict);
/* The value of name: exact_case 0 ignores case (binary search when sorted, else the
 * first match); otherwise the first exact match. NULL when absent. */
OVK_EXPORT void* caldict_get(_CALDICT* dict, const char* name, int exact_case);
/* The pair at index (0 to count - 1): the value, with the name in *name_out and the
 * value in *value_out (each may be NULL; both set to NULL first). NULL when out of
 * range. Borrowed. */
OVK_EXPORT void* caldict_get_indexed(const _CALDICT* dict, int index, char** name_out,
                                     void** value_out);
OVK_EXPORT char* caldict_get_indexed_name(const _CALDICT* dict, int index);
OVK_EXPORT void* caldict_get_indexed_value(const _CALDICT* dict, int index);
/* A new unsorted dictionary of the pairs whose name's first length characters equal
 * the fragment's (ignoring case unless exact_case), values shared; NULL when none
 * matches or for a NULL or empty fragment, length below 1 or an empty dictionary. */
OVK_EXPORT _CALDICT* caldict_match_name_fragment(const _CALDICT* dict, const char* fragment,
                                                 int length, int exact_case);
/* Removes the pair (the name copy is freed, the value is not); 0, or -1 when absent. */
OVK_EXPORT int caldict_remove(_CALDICT* dict, const char* name, int exact_case);

/* "name=value&name=value" in index order, without escaping (values are strings);
 * NULL for a NULL or empty dictionary. */
OVK_EXPORT char* caldict_get_as_string(const _CALDICT* dict);
/* A new NULL-terminated array of new "name=value" strings; NULL for NULL or empty. */
OVK_EXPORT char** caldict_get_as_argv(const _CALDICT* dict);
/* Frees the strings of such an array (not the array). */
OVK_EXPORT void caldict_argv_destroy(char** argv);
/* The CRC-32 (IEEE 802.3, as zlib) of name 0, value 0, name 1, ... without their
 * terminators; 0 for an empty dictionary. Values are strings. */
OVK_EXPORT uint32_t caldict_get_CRC32(const _CALDICT* dict);
/* Feeds the bytes of text into a running CRC register (no initial value, no final
 * complement). */
OVK_EXPORT void caldict_get_CRC32_local(const char* text, uint32_t* crc_inout);

OVK_END_C

#endif
