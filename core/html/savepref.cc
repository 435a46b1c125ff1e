// Saving one user preference from a form: the directory entry, the request's
// preferences and the session's access store.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "iso8601.h"

#include "pageprefs.h"
#include "pageview_elements.h"
#include "pageview.h"
#include "qzlog.h"
#include "uyattrs.h"

namespace {

// The bounds of the interval preference in seconds: each step of a time row is a block
// of the page, so a smaller one makes a page of hundreds of thousands of elements.
constexpr long kMinPrefInterval = 60;
constexpr long kMaxPrefInterval = 86400;

// The whole number of a text of digits (an optional sign), else false.
bool WholeNumber(const char* text, long* out) {
  if (text == nullptr || text[0] == '\0') return false;
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < -100000 || v > 100000) return false;
  *out = v;
  return true;
}

}  // namespace

extern "C" {

int cal_pref_hour(const char* value, int fallback) {
  long v = 0;
  if (!WholeNumber(value, &v) || v < 0 || v > 23) return fallback;
  return static_cast<int>(v);
}

int cal_pref_in_range(const char* name, const char* value) {
  if (name == nullptr || value == nullptr || value[0] == '\0') return 1;
  long v = 0;
  if (strcmp(name, "uyDayHead") == 0 || strcmp(name, "uyDayTail") == 0)
    return cal_pref_hour(value, -1) != -1;
  if (strcmp(name, "ovkFirstDay") == 0) return WholeNumber(value, &v) && v >= 1 && v <= 7;
  if (strcmp(name, "uyInterval") == 0) {
    CAL_TIME_DURATION d;
    memset(&d, 0, sizeof d);
    if (cal_xml_time_buf_to_duration(const_cast<char*>(value), &d) != 0) return 0;
    long seconds = static_cast<long>(d.hours) * 3600 + static_cast<long>(d.minutes) * 60 +
                   d.seconds;
    return d.sign != CAL_TIME_DURATION_NEGATIVE && seconds >= kMinPrefInterval &&
           seconds <= kMaxPrefInterval;
  }
  return 1;
}

void save_pref_with_value(void* attributes, const char* name, const char* attribute,
                          const char* value, int slot) {
  if (!cal_pref_in_range(name, value)) {
    qzlog(nullptr, 4, "save_pref_with_value: %s=%s is out of range; not saved", name, value);
    return;
  }
  if (value != nullptr && attributes != nullptr && attribute != nullptr) {
    char* err = UYSetUserAttribute(static_cast<UYUserAttributes*>(attributes), nullptr, attribute,
                                   value);
    if (err != nullptr) {
      qzlog(nullptr, 3, "save_pref_with_value: UYSetUserAttribute(%s): %s", attribute, err);
      free(err);
    }
  }
  cal_SetUserPref(name, value, slot);
  StoreUserPrefs_inAC(name, value, slot);
}

void save_pref(void* attributes, _CALDICT* arguments, const char* name, const char* attribute,
               int slot) {
  if (name == nullptr) return;
  auto* value = static_cast<const char*>(caldict_get(arguments, name, 0));
  if (value == nullptr) return;
  const char* current = cal_GetUserPref(name, slot);
  if (value[0] != '\0') {
    if (strcmp(value, current) != 0) save_pref_with_value(attributes, name, attribute, value, slot);
    return;
  }
  if (strcmp(name, "ovkTimeZone") != 0 && current[0] != '\0')
    save_pref_with_value(attributes, name, attribute, "", slot);
}

}  // extern "C"
