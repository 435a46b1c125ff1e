// array_t: a growable array of untyped pointers with optional sorting.
#include "array.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned int kGrowth = 8;

int ComparePointers(const void* a, const void* b) {
  auto x = reinterpret_cast<std::uintptr_t>(*static_cast<void* const*>(a));
  auto y = reinterpret_cast<std::uintptr_t>(*static_cast<void* const*>(b));
  return x < y ? -1 : (x > y ? 1 : 0);
}

array_compare_fn Comparator(const array_t* a, array_compare_fn given) {
  if (given != nullptr) return given;
  if (a->compare != nullptr) return a->compare;
  return ComparePointers;
}

void Sort(array_t* a, array_compare_fn compare) {
  if (a->count < 2) return;
  std::qsort(a->elements, a->count, sizeof(void*), Comparator(a, compare));
}

// Sort mode 1 keeps the array sorted after every change that leaves more than one element.
void Resort(array_t* a) {
  if (a->sortmode == 1) Sort(a, nullptr);
}

}  // namespace

extern "C" array_t* array_new(void) {
  auto* a = static_cast<array_t*>(std::calloc(1, sizeof(array_t)));
  if (a != nullptr) a->flag = 1;
  return a;
}

extern "C" void array_free(array_t* a) { std::free(a); }

extern "C" void array_delete(array_t* a) {
  if (a == nullptr) return;
  std::free(a->elements);
  std::free(a);
}

extern "C" void array_free_and_destroy(array_t** a) {
  if (a == nullptr || *a == nullptr) return;
  array_delete_all(*a, std::free);
  *a = nullptr;
}

extern "C" void array_delete_all(array_t* a, array_free_fn free_fn) {
  if (a == nullptr) return;
  if (free_fn != nullptr)
    for (unsigned int i = 0; i < a->count; ++i) free_fn(a->elements[i]);
  array_delete(a);
}

extern "C" void array_removeall(array_t* a) {
  if (a == nullptr) return;
  std::free(a->elements);
  a->elements = nullptr;
  a->count = 0;
  a->capacity = 0;
}

extern "C" void array_clear(array_t* a) {
  if (a != nullptr) a->count = 0;
}

extern "C" unsigned int array_count(const array_t* a) { return a != nullptr ? a->count : 0; }

extern "C" int array_empty(const array_t* a) { return (a == nullptr || a->count == 0) ? 1 : 0; }

extern "C" void* array_elementat(const array_t* a, unsigned int index) {
  if (a == nullptr || index >= a->count) return nullptr;
  return a->elements[index];
}

extern "C" void* array_first_element(const array_t* a) { return array_elementat(a, 0); }

extern "C" void* array_last_element(const array_t* a) {
  if (a == nullptr || a->count == 0) return nullptr;
  return a->elements[a->count - 1];
}

extern "C" int array_contains(const array_t* a, const void* p) {
  return array_indexof(a, p) >= 0 ? 1 : 0;
}

extern "C" int array_indexof(const array_t* a, const void* p) {
  if (a == nullptr) return -1;
  for (unsigned int i = 0; i < a->count; ++i)
    if (a->elements[i] == p) return static_cast<int>(i);
  return -1;
}

extern "C" int array_locate(const array_t* a, const void* key, array_match_fn match) {
  if (a == nullptr || a->elements == nullptr || match == nullptr) return -1;
  for (unsigned int i = 0; i < a->count; ++i)
    if (match(key, a->elements[i]) == 0) return static_cast<int>(i);
  return -1;
}

extern "C" void array_insert(array_t* a, unsigned int index, void* element) {
  if (a == nullptr || index > a->count) return;
  if (a->count == a->capacity) {
    // Grown in place where the allocator can (a large block is remapped, not copied),
    // so that an array of many elements does not cost a copy of itself every 8 slots.
    unsigned int capacity = a->count + kGrowth;
    auto** grown = static_cast<void**>(std::realloc(a->elements, capacity * sizeof(void*)));
    if (grown == nullptr) return;
    a->elements = grown;
    a->capacity = capacity;
  }
  if (a->count > index) {
    std::memmove(a->elements + index + 1, a->elements + index,
                 (a->count - index) * sizeof(void*));
  }
  a->elements[index] = element;
  ++a->count;
  Resort(a);
}

extern "C" void array_append(array_t* a, void* element) {
  if (a != nullptr) array_insert(a, a->count, element);
}

extern "C" void array_push(array_t* a, void* element) { array_append(a, element); }

extern "C" void* array_pop(array_t* a) {
  if (a == nullptr || a->count == 0) return nullptr;
  void* last = a->elements[--a->count];
  Resort(a);
  return last;
}

extern "C" void array_removeat(array_t* a, unsigned int index) {
  if (a == nullptr || index >= a->count) return;
  std::memmove(a->elements + index, a->elements + index + 1,
               (a->count - index - 1) * sizeof(void*));
  --a->count;
  Resort(a);
}

extern "C" void array_remove(array_t* a, const void* p) {
  int i = array_indexof(a, p);
  if (i >= 0) array_removeat(a, static_cast<unsigned int>(i));
}

extern "C" void array_modifyat(array_t* a, void* element, unsigned int index) {
  if (a == nullptr || index >= a->count) return;
  unsigned int before = a->count;
  array_insert(a, index + 1, element);
  // When the insertion could not allocate, keep the old element rather than lose it.
  if (a->count == before) return;
  array_removeat(a, index);
}

extern "C" int array_append_unique_string(array_t* a, const char* s) {
  if (a == nullptr || s == nullptr) return 0;
  for (unsigned int i = 0; i < a->count; ++i) {
    const char* e = static_cast<const char*>(a->elements[i]);
    if (e != nullptr && std::strcmp(e, s) == 0) return 0;
  }
  array_append(a, const_cast<char*>(s));
  return 1;
}

extern "C" array_t* array_dup(const array_t* a) {
  if (a == nullptr || a->elements == nullptr) return nullptr;
  array_t* copy = array_new();
  if (copy == nullptr) return nullptr;
  if (a->count > 0) {
    copy->elements = static_cast<void**>(std::malloc(a->count * sizeof(void*)));
    if (copy->elements == nullptr) {
      std::free(copy);
      return nullptr;
    }
    std::memcpy(copy->elements, a->elements, a->count * sizeof(void*));
    copy->capacity = a->count;
    copy->count = a->count;
  }
  return copy;
}

extern "C" void array_qsort(array_t* a, array_compare_fn compare) {
  if (a != nullptr) Sort(a, compare);
}

extern "C" void** array_bsearch(const array_t* a, const void* key, array_compare_fn compare) {
  if (a == nullptr || a->count == 0) return nullptr;
  return static_cast<void**>(
      std::bsearch(key, a->elements, a->count, sizeof(void*), Comparator(a, compare)));
}

extern "C" void array_setsortmode(array_t* a, int mode) {
  if (a != nullptr) a->sortmode = mode;
}

extern "C" void array_setsortfunc(array_t* a, array_compare_fn compare) {
  if (a != nullptr) a->compare = compare;
}

extern "C" int array_findfirst(const array_t* a, array_iterator* it) {
  if (a == nullptr || it == nullptr) return 0;
  it->index = 0;
  it->element = array_elementat(a, 0);
  return 1;
}

extern "C" int array_findnext(const array_t* a, array_iterator* it) {
  if (a == nullptr || it == nullptr) return 0;
  ++it->index;
  it->element = array_elementat(a, it->index);
  return it->index <= a->count ? 1 : 0;
}

extern "C" void array_free_element(void* p) { std::free(p); }
