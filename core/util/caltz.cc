// Time-zone wrappers: creation and release.
#include "caltz.h"

#include <stdlib.h>

#include <unicode/timezone.h>

#include "strarray.h"

namespace {

// A wrapper record holding a new data record, both zeroed; NULL when memory runs out.
template <class Wrapper, class Data>
Wrapper* NewWithData() {
  auto* wrapper = static_cast<Wrapper*>(calloc(1, sizeof(Wrapper)));
  if (wrapper == nullptr) return nullptr;
  wrapper->data = static_cast<Data*>(calloc(1, sizeof(Data)));
  if (wrapper->data == nullptr) {
    free(wrapper);
    return nullptr;
  }
  return wrapper;
}

}  // namespace

extern "C" {

CAL_VTIMEZONE* CAL_VTIMEZONE_NEW(void) { return NewWithData<CAL_VTIMEZONE, CALDB_VTIMEZONE>(); }

CAL_VZONE* CAL_VZONE_NEW(void) { return NewWithData<CAL_VZONE, CALDB_VZONE>(); }

int CAL_VZONE_FREE(CAL_VZONE** zone) {
  if (zone == nullptr || *zone == nullptr) return 0;
  if ((*zone)->data != nullptr) comp_util_FreeZone(&(*zone)->data);
  free(*zone);
  *zone = nullptr;
  return 0;
}

int CAL_VTIMEZONE_FREE(CAL_VTIMEZONE** zone) {
  if (zone == nullptr || *zone == nullptr) return 0;
  CAL_VTIMEZONE* z = *zone;
  if (z->data != nullptr) comp_util_FreeTimeZone(&z->data);
  array_delete(z->crossovers);
  delete static_cast<icu::TimeZone*>(z->icuzone);
  strarray_free_and_destroy(&z->aliases);
  CAL_VZONE_FREE(&z->daylight);
  CAL_VZONE_FREE(&z->standard);
  free(z);
  *zone = nullptr;
  return 0;
}

int CAL_VTIMEZONE_FreeCalVTimeZoneList(array_t* list) {
  if (list == nullptr) return 0;
  for (unsigned int i = array_count(list); i > 0; i--) {
    auto* zone = static_cast<CAL_VTIMEZONE*>(array_elementat(list, i - 1));
    CAL_VTIMEZONE_FREE(&zone);
    array_removeat(list, i - 1);
  }
  return 0;
}

}  // extern "C"
