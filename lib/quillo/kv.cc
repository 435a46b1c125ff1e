// Key-values records and lists: one option name with its values.
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "torvo.h"

namespace {

// Slots a list starts with and gains at each growth. One slot stays reserved for the end marker,
// so the first array holds four entries and adding a fifth moves the list to ten slots.
constexpr int kListStep = 5;

size_t CountValues(char* const* values) {
  size_t n = 0;
  if (values != nullptr)
    while (values[n] != nullptr) ++n;
  return n;
}

}  // namespace

extern "C" kv_entry* kvCreateEntry(const char* key, const char* value) {
  auto* e = static_cast<kv_entry*>(xcalloc(1, sizeof(kv_entry)));
  if (key != nullptr) e->key = xstrdup(key);
  if (value != nullptr) kvAddEntryValue(e, value);
  return e;
}

// Key and values are duplicated, so the caller keeps its own array. A non-null but empty array
// yields a values array holding just the end marker, while a null one leaves values null.
extern "C" kv_entry* kvCreateEntry2(const char* key, char** values) {
  auto* e = static_cast<kv_entry*>(xcalloc(1, sizeof(kv_entry)));
  if (key != nullptr) e->key = xstrdup(key);
  if (values != nullptr) {
    size_t n = CountValues(values);
    e->values = static_cast<char**>(xmalloc((n + 1) * sizeof(char*)));
    for (size_t i = 0; i < n; ++i) e->values[i] = xstrdup(values[i]);
    e->values[n] = nullptr;
  }
  return e;
}

extern "C" kv_entry* kvAddEntryValue(kv_entry* entry, const char* value) {
  if (entry == nullptr) return nullptr;
  if (value == nullptr) return entry;
  size_t n = CountValues(entry->values);
  // Two slots beyond the present values: one for the new string, one for the end marker. With two
  // values present, four slots are allocated and the new string lands at index 2.
  auto** grown = static_cast<char**>(xmalloc((n + 2) * sizeof(char*)));
  if (n > 0) std::memcpy(grown, entry->values, n * sizeof(char*));
  grown[n] = xstrdup(value);
  grown[n + 1] = nullptr;
  // Only the old array is freed; its strings now belong to the grown one.
  std::free(entry->values);
  entry->values = grown;
  return entry;
}

// Hands out the entry's own pointers, not copies. A later kvAddEntryValue frees the array behind
// out_values, so it must be fetched again afterwards.
extern "C" kv_entry* kvGetEntryKeyValues(kv_entry* entry, char** out_key, char*** out_values) {
  if (out_key != nullptr) *out_key = entry != nullptr ? entry->key : nullptr;
  if (out_values != nullptr) *out_values = entry != nullptr ? entry->values : nullptr;
  return entry;
}

extern "C" void kvDeleteEntry(kv_entry* entry) {
  if (entry == nullptr) return;
  if (entry->values != nullptr) {
    for (char** v = entry->values; *v != nullptr; ++v) std::free(*v);
    std::free(entry->values);
  }
  std::free(entry->key);
  std::free(entry);
}

extern "C" kv_list* kvCreateList(kv_entry* entry) {
  auto* list = static_cast<kv_list*>(xcalloc(1, sizeof(kv_list)));
  list->capacity = kListStep;
  list->entries = static_cast<kv_entry**>(xcalloc(kListStep, sizeof(kv_entry*)));
  if (entry != nullptr) kvAddListEntry(list, entry);
  return list;
}

// The list takes ownership of the entry, because kvDeleteList deletes what it holds. Adding the
// same entry twice would therefore free it twice.
extern "C" kv_list* kvAddListEntry(kv_list* list, kv_entry* entry) {
  if (list == nullptr) return nullptr;
  if (entry == nullptr) return list;
  // Keep one slot free for the NULL end marker.
  if (list->count + 1 >= list->capacity) {
    int capacity = list->capacity + kListStep;
    auto** grown = static_cast<kv_entry**>(xcalloc(static_cast<size_t>(capacity), sizeof(kv_entry*)));
    if (list->count > 0)
      std::memcpy(grown, list->entries, static_cast<size_t>(list->count) * sizeof(kv_entry*));
    std::free(list->entries);
    list->entries = grown;
    list->capacity = capacity;
  }
  list->entries[list->count++] = entry;
  list->entries[list->count] = nullptr;
  return list;
}

extern "C" kv_entry** kvGetListEntries(kv_list* list) {
  return list != nullptr ? list->entries : nullptr;
}

extern "C" void kvDeleteList(kv_list* list) {
  if (list == nullptr) return;
  for (int i = 0; i < list->count; ++i) kvDeleteEntry(list->entries[i]);
  std::free(list->entries);
  std::free(list);
}
