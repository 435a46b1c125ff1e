// Error records: outcomes of calendar operations, double bookings and web-page errors.
#include "calerr.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "internal/records.h"

namespace {

using commonops::records::Ascending;
using commonops::records::CompareText;
using commonops::records::FreeList;
using commonops::records::NullOrder;
using commonops::records::Slot;

constexpr size_t kMaxKey = 1023;

// A flag sorts first when it is set.
int SetFirst(int32_t a, int32_t b) {
  if ((a != 0) == (b != 0)) return 0;
  return a != 0 ? -1 : 1;
}

}  // namespace

extern "C" {

// ---- ac_err ---------------------------------------------------------------------

ac_err* ac_err_new(const char* calid, int32_t error, int32_t earlier, int32_t component,
                   int32_t order, int32_t operation, int32_t detail, int32_t type,
                   int32_t further, const ac_gse_err* gse_errors) {
  if (calid == nullptr) return nullptr;
  auto* err = static_cast<ac_err*>(calloc(1, sizeof(ac_err)));
  if (err == nullptr) return nullptr;
  err->calid = strdup(calid);
  if (err->calid == nullptr) {
    free(err);
    return nullptr;
  }
  err->error = error;
  err->earlier = earlier;
  err->component = component;
  err->order = order;
  err->operation = operation;
  err->detail = detail;
  err->type = type;
  err->further = further;
  err->gse = ac_gse_err_makecopy(gse_errors);
  return err;
}

ac_err* ac_err_new_with_calid(const char* calid, int32_t error) {
  return ac_err_new(calid, error, 0, 0, 0, 0, 0, 0, 0, nullptr);
}

ac_err* ac_err_new_earlier_err_with_calid(const char* calid, int32_t error) {
  return ac_err_new(calid, error, 1, 0, 0, 0, 0, 0, 0, nullptr);
}

void ac_err_free(ac_err** err) {
  if (err == nullptr || *err == nullptr) return;
  ac_err* e = *err;
  free(e->calid);
  array_delete(e->list);
  free(e->uid);
  free(e->rid);
  ac_gse_err_free(&e->gse);
  free(e);
  *err = nullptr;
}

int ac_err_FreeList(array_t** list) { return FreeList<ac_err, ac_err_free>(list); }

int ac_err_compare_by_calid(const void* pa, const void* pb) {
  const ac_err* a = Slot<ac_err>(pa);
  const ac_err* b = Slot<ac_err>(pb);
  int r;
  if (NullOrder(a, b, &r)) return r;
  return CompareText(a->calid, b->calid);
}

int ac_err_compare_by_earlier_no(const void* pa, const void* pb) {
  const ac_err* a = Slot<ac_err>(pa);
  const ac_err* b = Slot<ac_err>(pb);
  int r;
  if (NullOrder(a, b, &r)) return r;
  if ((r = SetFirst(a->earlier, b->earlier)) != 0) return r;
  if ((r = SetFirst(a->component, b->component)) != 0) return r;
  if ((r = Ascending(a->order, b->order)) != 0) return r;
  return Ascending(a->operation, b->operation);
}

int ac_err_getEndIndex(const array_t* list, const char* calid, int start) {
  int count = static_cast<int>(array_count(list));
  if (start < 0) start = 0;
  if (start >= count) return start;
  for (int i = start; i < count; i++) {
    auto* e = static_cast<const ac_err*>(array_elementat(list, static_cast<unsigned int>(i)));
    const char* id = e != nullptr ? e->calid : nullptr;
    if (CompareText(id, calid) != 0) return i;
  }
  return count;
}

// ---- ac_gse_err and double_book_err --------------------------------------------------

ac_gse_err* ac_gse_err_new(void) {
  auto* gse = static_cast<ac_gse_err*>(calloc(1, sizeof(ac_gse_err)));
  if (gse == nullptr) return nullptr;
  gse->list = array_new();
  if (gse->list == nullptr) {
    free(gse);
    return nullptr;
  }
  return gse;
}

ac_gse_err* ac_gse_err_makecopy(const ac_gse_err* gse) {
  if (gse == nullptr) return nullptr;
  auto* copy = static_cast<ac_gse_err*>(calloc(1, sizeof(ac_gse_err)));
  if (copy == nullptr) return nullptr;
  if (gse->list == nullptr) return copy;
  copy->list = array_new();
  if (copy->list == nullptr) return copy;
  for (unsigned int i = 0; i < array_count(gse->list); i++) {
    double_book_err* one =
        double_book_err_makecopy(static_cast<double_book_err*>(array_elementat(gse->list, i)));
    if (one == nullptr) {
      double_book_err_FreeList(&copy->list);
      return copy;
    }
    array_append(copy->list, one);
  }
  return copy;
}

void ac_gse_err_free(ac_gse_err** gse) {
  if (gse == nullptr || *gse == nullptr) return;
  double_book_err_FreeList(&(*gse)->list);
  free(*gse);
  *gse = nullptr;
}

int ac_gse_err_FreeList(array_t** list) { return FreeList<ac_gse_err, ac_gse_err_free>(list); }

double_book_err* double_book_err_new(const char* calid) {
  auto* err = static_cast<double_book_err*>(calloc(1, sizeof(double_book_err)));
  if (err == nullptr) return nullptr;
  if (calid != nullptr && (err->calid = strdup(calid)) == nullptr) {
    free(err);
    return nullptr;
  }
  return err;
}

double_book_err* double_book_err_new_and_copy_dates(const char* calid, const array_t* dates) {
  double_book_err* err = double_book_err_new(calid);
  if (err == nullptr || dates == nullptr) return err;
  err->dates = array_new();
  if (err->dates == nullptr) {
    double_book_err_free(&err);
    return nullptr;
  }
  for (unsigned int i = 0; i < array_count(dates); i++)
    array_append(err->dates, array_elementat(dates, i));
  return err;
}

double_book_err* double_book_err_makecopy(const double_book_err* err) {
  if (err == nullptr) return nullptr;
  return double_book_err_new_and_copy_dates(err->calid, err->dates);
}

void double_book_err_free(double_book_err** err) {
  if (err == nullptr || *err == nullptr) return;
  free((*err)->calid);
  array_delete((*err)->dates);
  free(*err);
  *err = nullptr;
}

int double_book_err_FreeList(array_t** list) {
  return FreeList<double_book_err, double_book_err_free>(list);
}

// ---- display_error_entry -------------------------------------------------------------

char* display_error_entry_createHashValue(const char* text1, int32_t number1, const char* text2,
                                          int32_t code) {
  if (text1 == nullptr || text2 == nullptr) return strdup("");
  char key[kMaxKey + 1];
  snprintf(key, sizeof key, "%s-%d-%s-%d", text1, number1, text2, code);
  return strdup(key);
}

display_error_entry* display_error_entry_new(const char* text1, int32_t number1,
                                             const char* text2, int32_t code, int32_t detail,
                                             int32_t further) {
  if (text1 == nullptr || text2 == nullptr) return nullptr;
  auto* e = static_cast<display_error_entry*>(calloc(1, sizeof(display_error_entry)));
  if (e == nullptr) return nullptr;
  e->text1 = strdup(text1);
  e->text2 = strdup(text2);
  e->key = display_error_entry_createHashValue(text1, number1, text2, code);
  if (e->text1 == nullptr || e->text2 == nullptr || e->key == nullptr) {
    display_error_entry_free(&e);
    return nullptr;
  }
  e->number1 = number1;
  e->code = code;
  e->count = 1;
  e->detail = detail;
  e->further = further;
  return e;
}

display_error_entry* display_error_entry_makecopy(const display_error_entry* entry) {
  if (entry == nullptr) return nullptr;
  display_error_entry* copy = display_error_entry_new(entry->text1, entry->number1, entry->text2,
                                                      entry->code, entry->detail, 0);
  if (copy != nullptr) copy->count = entry->count;
  return copy;
}

void display_error_entry_free(display_error_entry** entry) {
  if (entry == nullptr || *entry == nullptr) return;
  free((*entry)->text1);
  free((*entry)->text2);
  free((*entry)->key);
  free(*entry);
  *entry = nullptr;
}

int display_error_entry_FreeList(array_t** list) {
  return FreeList<display_error_entry, display_error_entry_free>(list);
}

int Compare_display_error_entry(const display_error_entry* a, const display_error_entry* b) {
  int r;
  if (NullOrder(a, b, &r)) return r;
  return CompareText(a->key, b->key);
}

int display_error_entry_compare_by_hashkey(const void* a, const void* b) {
  return Compare_display_error_entry(Slot<display_error_entry>(a), Slot<display_error_entry>(b));
}

int display_error_entry_key_compare(const void* pkey, const void* pentry) {
  const char* key = pkey != nullptr ? *static_cast<const char* const*>(pkey) : nullptr;
  const display_error_entry* e = pentry != nullptr ? Slot<display_error_entry>(pentry) : nullptr;
  if (key == nullptr) return e == nullptr ? 0 : -1;
  if (e == nullptr) return 1;
  return CompareText(key, e->key);
}

}  // extern "C"
