// Time-zone wrappers: creation and release.
#include "caltz.h"

#include <stdlib.h>

#include <unicode/timezone.h>

#include "strarray.h"

extern "C" {

CAL_VTIMEZONE* CAL_VTIMEZONE_NEW(void) {
  auto* zone = static_cast<CAL_VTIMEZONE*>(calloc(1, sizeof(CAL_VTIMEZONE)));
  if (zone == nullptr) return nullptr;
  zone->data = static_cast<CALDB_VTIMEZONE*>(calloc(1, sizeof(CALDB_VTIMEZONE)));
  if (zone->data == nullptr) {
    free(zone);
    return nullptr;
  }
  return zone;
}

CAL_VZONE* CAL_VZONE_NEW(void) {
  auto* zone = static_cast<CAL_VZONE*>(calloc(1, sizeof(CAL_VZONE)));
  if (zone == nullptr) return nullptr;
  zone->data = static_cast<CALDB_VZONE*>(calloc(1, sizeof(CALDB_VZONE)));
  if (zone->data == nullptr) {
    free(zone);
    return nullptr;
  }
  return zone;
}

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
