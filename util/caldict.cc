// _CALDICT: ordered name/value dictionary, insertion order or sorted ignoring case.
#include "caldict.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "strarray.h"

namespace {

// Keeps names and values in two parallel arrays, where an index in one belongs to the same index
// in the other and count covers both. Adding, looking up and removing turn a name into an index,
// by binary search where the order allows it and by a linear scan otherwise, then work on both
// arrays at that index. Binary search trusts the sorted flag, so functions that need the order
// sort the dictionary in place first. Names are the dictionary's own copies; values are freed only
// by the owning add variants and caldict_delete_all.
const char* NameAt(const _CALDICT* d, int i) {
  return strarray_elementat(d->names, static_cast<unsigned int>(i));
}

void* ValueAt(const _CALDICT* d, int i) {
  return array_elementat(d->values, static_cast<unsigned int>(i));
}

// NULL sorts before any string; strings compare ignoring case.
int alphabet_sort(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  return strcasecmp(a, b);
}

// The index of an equal name (found set), else of the first greater name, else -1.
int binary_find_insert_point(const _CALDICT* d, const char* name, bool* found) {
  *found = false;
  int lo = 0, hi = d->count;  // first index whose name is not less than name
  // Names below lo are less than name and names from hi on are not. With a, c, e and the name D,
  // mid 1 moves lo to 2, mid 2 moves hi to 2, and index 2 comes back with found false.
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (alphabet_sort(NameAt(d, mid), name) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  // No element is left to compare with, as for F after a, c, e. InsertAt takes the -1 as a request
  // to append.
  if (lo == d->count) return -1;
  *found = alphabet_sort(NameAt(d, lo), name) == 0;
  return lo;
}

// The index of an equal name, -1 when there is none.
int binary_find(const _CALDICT* d, const char* name) {
  bool found;
  int i = binary_find_insert_point(d, name, &found);
  // An insert point without a match has to become -1, because callers read any index from 0 up as
  // a hit.
  return found ? i : -1;
}

int LinearFind(const _CALDICT* d, const char* name, bool exact_case) {
  for (int i = 0; i < d->count; ++i) {
    const char* n = NameAt(d, i);
    // NULL names are passed over because strcmp and strcasecmp need real strings.
    if (n != nullptr && (exact_case ? std::strcmp(n, name) : strcasecmp(n, name)) == 0) return i;
  }
  return -1;
}

// Spellings that differ only in case are equal to the binary search, which may land on the wrong
// one, so an exact lookup scans linearly even in a sorted dictionary.
int Find(const _CALDICT* d, const char* name, bool exact_case) {
  if (!exact_case && d->sorted) return binary_find(d, name);
  return LinearFind(d, name, exact_case);
}

_CALDICT* Create(int sorted) {
  auto* d = static_cast<_CALDICT*>(std::calloc(1, sizeof(_CALDICT)));
  if (d == nullptr) return nullptr;
  d->names = strarray_new();
  d->values = array_new();
  if (d->names == nullptr || d->values == nullptr) {
    strarray_free_and_destroy(&d->names);
    array_delete(d->values);
    std::free(d);
    return nullptr;
  }
  d->sorted = sorted;
  return d;
}

int InsertAt(_CALDICT* d, const char* name, void* value, int index) {
  if (index < 0 || index > d->count) index = d->count;
  auto at = static_cast<unsigned int>(index);
  if (strarray_insert(d->names, at, name) < 0) return -1;
  // A count that has not grown shows that array_insert did not store the value. The name inserted
  // just before is then freed and taken out again, or the two arrays would no longer line up.
  unsigned int before = array_count(d->values);
  array_insert(d->values, at, value);
  if (array_count(d->values) == before) {
    std::free(strarray_elementat(d->names, at));
    array_removeat(d->names, at);
    return -1;
  }
  ++d->count;
  return 0;
}

// A present name gets the value (owned values free the old one); a value that is
// not stored is freed when owned.
int Add(_CALDICT* d, const char* name, void* value, int replace, bool sorted, bool owned) {
  if (d == nullptr || name == nullptr) {
    if (owned) std::free(value);
    return -1;
  }
  int index;
  bool found;
  if (sorted || d->sorted) {
    // An insert point means nothing in an unsorted dictionary, so a sorted add orders it first. It
    // stays sorted for later calls.
    if (!d->sorted && caldict_sort(d) != 0) {
      if (owned) std::free(value);
      return -1;
    }
    index = binary_find_insert_point(d, name, &found);
  } else {
    // The exact comparison lets Host and host become two entries here, while a sorted dictionary
    // treats them as one name.
    index = LinearFind(d, name, true);
    found = index >= 0;
  }
  if (found) {
    if (replace != 0) {
      void* old = ValueAt(d, index);
      // Only the value changes and the name keeps its first spelling: replacing HOST through host
      // in a sorted dictionary still lists HOST.
      d->values->elements[index] = value;
      // Adding the pointer that is already stored must not free it, or the entry would point to
      // released memory.
      if (owned && old != value) std::free(old);
    } else if (owned && value != ValueAt(d, index)) {
      std::free(value);
    }
    // This is also the result when replace is 0 and the old value stayed, so 0 does not tell the
    // caller that its value was stored.
    return 0;
  }
  if (InsertAt(d, name, value, index) != 0) {
    if (owned) std::free(value);
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" _CALDICT* caldict_create(void) { return Create(0); }

extern "C" _CALDICT* caldict_create_sort(void) { return Create(1); }

extern "C" void caldict_delete(_CALDICT* dict) {
  if (dict == nullptr) return;
  strarray_free_and_destroy(&dict->names);
  array_delete(dict->values);
  std::free(dict);
}

extern "C" void caldict_delete_all(_CALDICT* dict, caldict_free_fn free_fn) {
  if (dict == nullptr) return;
  // free_fn runs once per entry, so a pointer stored under two names reaches it twice.
  if (free_fn != nullptr)
    for (int i = 0; i < dict->count; ++i)
      if (ValueAt(dict, i) != nullptr) free_fn(ValueAt(dict, i));
  caldict_delete(dict);
}

extern "C" _CALDICT* caldict_copy(const _CALDICT* dict, caldict_copy_fn copy_fn) {
  if (dict == nullptr || copy_fn == nullptr) return nullptr;
  _CALDICT* c = Create(dict->sorted);
  if (c == nullptr) return nullptr;
  // Appending in index order keeps the source's order, so the sorted flag given to Create holds
  // without another sort, and duplicate names survive.
  for (int i = 0; i < dict->count; ++i)
    if (InsertAt(c, NameAt(dict, i), copy_fn(ValueAt(dict, i)), -1) != 0) {
      caldict_delete(c);
      return nullptr;
    }
  return c;
}

extern "C" _CALDICT* caldict_copy_str(const _CALDICT* dict) {
  if (dict == nullptr) return nullptr;
  _CALDICT* c = Create(dict->sorted);
  if (c == nullptr) return nullptr;
  for (int i = 0; i < dict->count; ++i) {
    const char* v = static_cast<const char*>(ValueAt(dict, i));
    char* copy = v != nullptr ? strdup(v) : nullptr;
    // The owning add has already freed a copy it could not store, so caldict_delete_all releases
    // just the values that reached c. Names that the add treats as equal merge, and the later
    // value wins.
    if ((v != nullptr && copy == nullptr) || caldict_add_string(c, NameAt(dict, i), copy, 1) != 0) {
      caldict_delete_all(c, std::free);
      return nullptr;
    }
  }
  return c;
}

extern "C" int caldict_add(_CALDICT* dict, const char* name, void* value, int replace) {
  return Add(dict, name, value, replace, false, false);
}

extern "C" int caldict_add_string(_CALDICT* dict, const char* name, char* value, int replace) {
  return Add(dict, name, value, replace, false, true);
}

extern "C" int caldict_add_sort(_CALDICT* dict, const char* name, void* value, int replace) {
  return Add(dict, name, value, replace, true, false);
}

extern "C" int caldict_add_sort_string(_CALDICT* dict, const char* name, char* value,
                                       int replace) {
  return Add(dict, name, value, replace, true, true);
}

extern "C" int caldict_sort(_CALDICT* dict) {
  if (dict == nullptr) return -1;
  // Only pointers are gathered and written back; the strings and values stay where they are in
  // memory.
  std::vector<std::pair<void*, void*>> pairs;
  pairs.reserve(static_cast<size_t>(dict->count));
  for (int i = 0; i < dict->count; ++i)
    pairs.emplace_back(dict->names->elements[i], dict->values->elements[i]);
  // Stable, and the values move with their names, so equal names keep their values.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    return alphabet_sort(static_cast<const char*>(a.first), static_cast<const char*>(b.first)) < 0;
  });
  for (int i = 0; i < dict->count; ++i) {
    dict->names->elements[i] = pairs[static_cast<size_t>(i)].first;
    dict->values->elements[i] = pairs[static_cast<size_t>(i)].second;
  }
  dict->sorted = 1;
  return 0;
}

extern "C" void* caldict_get_extended(_CALDICT* dict, const char* name, int* index_out) {
  if (index_out != nullptr) *index_out = -1;
  if (dict == nullptr || name == nullptr) return nullptr;
  // A lookup can therefore reorder the dictionary, and indexes taken from it while it was unsorted
  // no longer hold.
  if (!dict->sorted && caldict_sort(dict) != 0) return nullptr;
  bool found;
  int i = binary_find_insert_point(dict, name, &found);
  if (index_out != nullptr) *index_out = i;
  return found ? ValueAt(dict, i) : nullptr;
}

extern "C" int caldict_insert(_CALDICT* dict, const char* name, void* value, int index) {
  if (dict == nullptr || name == nullptr) return -1;
  // In a sorted dictionary the caller must choose an index that keeps the order, or later binary
  // searches can miss names.
  return InsertAt(dict, name, value, index);
}

extern "C" int caldict_length(const _CALDICT* dict) { return dict != nullptr ? dict->count : 0; }

extern "C" int caldict_isSorted(const _CALDICT* dict) { return dict != nullptr ? dict->sorted : 0; }

extern "C" void* caldict_get(_CALDICT* dict, const char* name, int exact_case) {
  if (dict == nullptr || name == nullptr) return nullptr;
  int i = Find(dict, name, exact_case != 0);
  // A name stored with a NULL value gives the same answer as an absent name.
  return i >= 0 ? ValueAt(dict, i) : nullptr;
}

extern "C" void* caldict_get_indexed(const _CALDICT* dict, int index, char** name_out,
                                     void** value_out) {
  if (name_out != nullptr) *name_out = nullptr;
  if (value_out != nullptr) *value_out = nullptr;
  if (dict == nullptr || index < 0 || index >= dict->count) return nullptr;
  // This is the stored string itself: freeing it or changing its spelling would damage the entry
  // or the order.
  if (name_out != nullptr) *name_out = const_cast<char*>(NameAt(dict, index));
  if (value_out != nullptr) *value_out = ValueAt(dict, index);
  return ValueAt(dict, index);
}

extern "C" char* caldict_get_indexed_name(const _CALDICT* dict, int index) {
  if (dict == nullptr || index < 0 || index >= dict->count) return nullptr;
  return const_cast<char*>(NameAt(dict, index));
}

extern "C" void* caldict_get_indexed_value(const _CALDICT* dict, int index) {
  if (dict == nullptr || index < 0 || index >= dict->count) return nullptr;
  return ValueAt(dict, index);
}

extern "C" _CALDICT* caldict_match_name_fragment(const _CALDICT* dict, const char* fragment,
                                                 int length, int exact_case) {
  if (dict == nullptr || fragment == nullptr || *fragment == '\0' || length < 1 ||
      dict->count == 0)
    return nullptr;
  _CALDICT* m = nullptr;
  auto n = static_cast<size_t>(length);
  for (int i = 0; i < dict->count; ++i) {
    const char* name = NameAt(dict, i);
    if (name == nullptr) continue;
    // A length beyond the fragment's end turns the prefix test into a whole-name test, because the
    // terminator is compared too: ab with length 5 matches ab but not abc.
    bool match = (exact_case ? std::strncmp(name, fragment, n) : strncasecmp(name, fragment, n)) == 0;
    if (!match) continue;
    if (m == nullptr && (m = Create(0)) == nullptr) return nullptr;
    // InsertAt keeps duplicates, which Add would merge. The values still belong with the source,
    // so freeing them through the result would leave the source with dead pointers.
    if (InsertAt(m, name, ValueAt(dict, i), -1) != 0) {
      caldict_delete(m);
      return nullptr;
    }
  }
  return m;
}

extern "C" int caldict_remove(_CALDICT* dict, const char* name, int exact_case) {
  if (dict == nullptr || name == nullptr) return -1;
  int i = Find(dict, name, exact_case != 0);
  if (i < 0) return -1;
  auto at = static_cast<unsigned int>(i);
  // The string must be freed before array_removeat drops the last pointer to it. The value is not
  // handed back, so a caller that owns it has to fetch it before the removal.
  std::free(strarray_elementat(dict->names, at));
  array_removeat(dict->names, at);
  array_removeat(dict->values, at);
  --dict->count;
  return 0;
}
