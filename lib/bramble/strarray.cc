// String arrays: array_t of heap strings owned by the array.
#include "strarray.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

extern "C" array_t* strarray_new(void) { return array_new(); }

extern "C" int strarray_insert(array_t* a, unsigned int index, const char* text) {
  if (a == nullptr || index > a->count) return -1;
  // A NULL text takes its slot as a NULL entry, so that lists kept index for index
  // with a table stay aligned.
  char* copy = nullptr;
  if (text != nullptr && (copy = strdup(text)) == nullptr) return -1;
  unsigned int before = a->count;
  array_insert(a, index, copy);
  if (a->count == before) {
    std::free(copy);
    return -1;
  }
  return static_cast<int>(index);
}

extern "C" int strarray_append(array_t* a, const char* text) {
  if (a == nullptr) return -1;
  return strarray_insert(a, a->count, text);
}

extern "C" int strarray_modifyat(array_t* a, unsigned int index, const char* text) {
  if (a == nullptr || text == nullptr || index >= a->count) return -1;
  char* copy = strdup(text);
  if (copy == nullptr) return -1;
  std::free(a->elements[index]);
  a->elements[index] = copy;
  return 0;
}

extern "C" char* strarray_elementat(const array_t* a, unsigned int index) {
  return static_cast<char*>(array_elementat(a, index));
}

extern "C" int strarray_indexof(const array_t* a, const char* text, int ignore_case) {
  if (a == nullptr || text == nullptr) return -1;
  for (unsigned int i = 0; i < a->count; ++i) {
    const char* e = static_cast<const char*>(a->elements[i]);
    if (e == nullptr) continue;
    if ((ignore_case ? strcasecmp(e, text) : std::strcmp(e, text)) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

extern "C" array_t* strarray_dup(const array_t* a) {
  if (a == nullptr) return nullptr;
  array_t* copy = array_new();
  if (copy == nullptr) return nullptr;
  for (unsigned int i = 0; i < a->count; ++i) {
    const char* e = static_cast<const char*>(a->elements[i]);
    char* s = e != nullptr ? strdup(e) : nullptr;
    unsigned int before = copy->count;
    if (e != nullptr && s == nullptr) {
      strarray_free_and_destroy(&copy);
      return nullptr;
    }
    array_append(copy, s);
    if (copy->count == before) {
      std::free(s);
      strarray_free_and_destroy(&copy);
      return nullptr;
    }
  }
  return copy;
}

extern "C" void strarray_free_and_destroy(array_t** a) { array_free_and_destroy(a); }
