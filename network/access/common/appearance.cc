// The web-interface appearance and settings preferences of a session's access store.
#include <stdlib.h>
#include <strings.h>

#include <string>

#include "callang.h"
#include "uyvalues.h"
#include "wireshared.h"

namespace {

// The appearance record's members, in order.
constexpr int kAppearanceCount = 5;
constexpr const char* kAppearanceNames[kAppearanceCount] = {
    "uyToolText", "uyToolImage", "uyColorSet", "uyFontFace", "uyFontSizeDelta"};

// The settings record's members, in order; NULL marks the two unnamed members.
constexpr int kSettingsCount = 18;
// Index of uyDefaultAlarmEmail in kSettingsNames; the setup function picks the value whose
// separators it rewrites by this position, so the two must move together.
constexpr int kAlarmEmail = 10;
// Order is the contract here: entry i is passed as p[i] to acstore_set_userSettings. The nullptr
// entries at 0 and 8 hold their places so that later names don't shift.
constexpr const char* kSettingsNames[kSettingsCount] = {
    nullptr,           "uyDefaultView",        "uyDateOrder",      "uyDateSeparator",
    "uyClock",         "uyDayHead",            "uyDayTail",        "uyInterval",
    nullptr,           "uyDefaultAlarmStart",  "uyDefaultAlarmEmail", "uyNotifyEnable",
    "uyNotifyEmail",   "uySingleCalendarTZID", "uyExcludeSatSun",  "uyGroupInviteAll",
    "uyAllCalendarTZIDs", "ovkTimeZone"};

// The last value of the attribute among the entries, or NULL.
const char* LastValue(const UYUserAttributeValues* values, const char* name) {
  // The name test lets the unnamed settings members come through here and simply yield NULL.
  if (values == nullptr || values->entries == nullptr || name == nullptr) return nullptr;
  const char* last = nullptr;
  // The array ends at an entry with a NULL name. The scan goes on after a match, so values "1"
  // then "blue" give "blue", also when they sit in two entries of the same name.
  for (const UYAttrValueEntry* e = values->entries; e->name != nullptr; e++) {
    if (strcasecmp(e->name, name) != 0 || e->values == nullptr) continue;
    for (char** v = e->values; *v != nullptr; v++) last = *v;
  }
  return last;
}

}  // namespace

extern "C" ac_store* setup_ac_store_user_appearance_and_settings(ac_store* store,
                                                                 const char* user_id,
                                                                 int language_id) {
  if (store == nullptr) return nullptr;
  UYUserAttributeValues* values = nullptr;
  if (user_id != nullptr) {
    // A failed read is not reported: values then stays NULL unless the call set it, and LastValue
    // turns that into NULL members.
    char* error = UYGetUserAttributeValues(Get_Access_admin_ldpool(), user_id, &values,
                                           cal_i18n_get_sessionlanguagestring(language_id));
    free(error);
  }
  const char* a[kAppearanceCount];
  for (int i = 0; i < kAppearanceCount; i++) a[i] = LastValue(values, kAppearanceNames[i]);
  acstore_set_userAppearance(store, a[0], a[1], a[2], a[3], a[4]);

  // Owns the edited copies that p points into, so it has to live until acstore_set_userSettings
  // returns.
  std::string s[kSettingsCount];
  const char* p[kSettingsCount];
  for (int i = 0; i < kSettingsCount; i++) {
    const char* v = LastValue(values, kSettingsNames[i]);
    p[i] = nullptr;
    if (v == nullptr) continue;
    s[i] = v;
    // The alarm mail list is kept one address a line.
    if (i == kAlarmEmail)
      for (char& ch : s[i])
        if (ch == ';') ch = '\n';
    // Set only for a value that was found, so an empty value reaches the store as "" and a missing
    // one as NULL.
    p[i] = s[i].c_str();
  }
  acstore_set_userSettings(store, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9],
                           p[10], p[11], p[12], p[13], p[14], p[15], p[16], p[17]);
  // Must follow both setters, because the pointers in a lead straight into values.
  if (values != nullptr) UYFreeUserAttributeValues(values);
  return store;
}
