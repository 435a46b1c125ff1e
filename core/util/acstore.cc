// The session access store and its preference records.
#include "acstore.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ovk_directory.h"
#include "ovk_domainprefs.h"

namespace {

// Domain preferences: include the default calendar in the free/busy and the
// subscribed lists.
constexpr int kPrefFbIncludeDefCal = 27;
constexpr int kPrefSubIncludeDefCal = 29;

// Replaces *member with a copy of value (NULL gives NULL).
void Assign(char** member, const char* value) {
  free(*member);
  *member = value != nullptr ? strdup(value) : nullptr;
}

void FreeArray(char*** array) {
  if (*array == nullptr) return;
  for (char** p = *array; *p != nullptr; p++) free(*p);
  free(*array);
  *array = nullptr;
}

char** FirstRow(char*** list) { return list != nullptr ? list[0] : nullptr; }

bool PrefOn(const ac_store* store, int row) {
  return ovk_directory_get_domain_pref_switch_login(ovk_directory_get_pref_global(), store->userid,
                                                    row, 1) != 0;
}

}  // namespace

extern "C" {

ac_store* acstore_new(const char* user_id, const char* default_calid, int language_id,
                      const char* mail, const char* given_name, const char* surname,
                      int admin_flag, const char* domain) {
  auto* store = static_cast<ac_store*>(calloc(1, sizeof(ac_store)));
  if (store == nullptr) return nullptr;
  return acstore_renew(user_id, default_calid, language_id, mail, given_name, surname, admin_flag,
                       domain, store);
}

ac_store* acstore_renew(const char* user_id, const char* default_calid, int language_id,
                        const char* mail, const char* given_name, const char* surname,
                        int admin_flag, const char* domain, ac_store* store) {
  if (store == nullptr) return nullptr;
  Assign(&store->userid, user_id);
  Assign(&store->defaultcalid, default_calid);
  Assign(&store->mail, mail);
  Assign(&store->givenname, given_name);
  Assign(&store->surname, surname);
  Assign(&store->domain, domain);
  store->languageid = language_id;
  store->adminflag = admin_flag;
  free_e_OVKUserPrefs(&store->uprefs);
  free_e_ACCBUserAppearance(&store->appearance);
  free_e_ACCBUserSettings(&store->settings);
  return store;
}

int acstore_delete(ac_store* store) {
  if (store == nullptr) return 0;
  if (store->calprops != nullptr) caldb_FreeCalProps(&store->calprops);
  acstore_renew(nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, store);
  free(store);
  return 0;
}

int free_e_OVKUserPrefs(OVKUserPrefs** record) {
  if (record == nullptr) return 1;
  if (*record == nullptr) return 2;
  OVKUserPrefs* p = *record;
  free(p->timezone);
  free(p->defaultset);
  free(p->firstday);
  FreeArray(&p->sets);
  FreeArray(&p->subscribed);
  FreeArray(&p->freebusy);
  free(p);
  *record = nullptr;
  return 0;
}

int free_e_ACCBUserAppearance(ACCBUserAppearance** record) {
  if (record == nullptr) return 1;
  if (*record == nullptr) return 2;
  ACCBUserAppearance* a = *record;
  for (char** m : {&a->toolText, &a->toolImage, &a->colorSet, &a->fontFace, &a->fontSizeDelta})
    free(*m);
  free(a);
  *record = nullptr;
  return 0;
}

int free_e_ACCBUserSettings(ACCBUserSettings** record) {
  if (record == nullptr) return 1;
  if (*record == nullptr) return 2;
  // Eighteen strings and nothing else.
  auto** members = reinterpret_cast<char**>(*record);
  for (size_t i = 0; i < sizeof(ACCBUserSettings) / sizeof(char*); i++) free(members[i]);
  free(*record);
  *record = nullptr;
  return 0;
}

int isInSubscribedList(char*** list, const char* calid) {
  if (calid == nullptr) return 0;
  std::string pattern = std::string(calid) + "$";
  for (char** p = FirstRow(list); p != nullptr && *p != nullptr; p++)
    if (strcmp(*p, calid) == 0 || strncmp(*p, pattern.c_str(), pattern.size()) == 0) return 1;
  return 0;
}

int isInFreebusyList(char*** list, const char* calid) {
  if (calid == nullptr) return 0;
  for (char** p = FirstRow(list); p != nullptr && *p != nullptr; p++)
    if (strcmp(*p, calid) == 0) return 1;
  return 0;
}

void set_uprefs_array(char*** array, char*** list, const char* extra) {
  if (array == nullptr) return;
  FreeArray(array);
  char** row = FirstRow(list);
  if (list == nullptr && extra == nullptr) return;
  size_t n = 0;
  while (row != nullptr && row[n] != nullptr) n++;
  auto** out = static_cast<char**>(calloc(n + 2, sizeof(char*)));
  if (out == nullptr) return;
  size_t k = 0;
  for (size_t i = 0; i < n; i++)
    if ((out[k] = strdup(row[i])) != nullptr) k++;
  if (extra != nullptr && (out[k] = strdup(extra)) != nullptr) k++;
  *array = out;
}

ac_store* acstore_set_uprefs(ac_store* store, const char* time_zone, const char* default_set,
                             const char* first_day, char*** sets, char*** subscribed,
                             char*** freebusy) {
  if (store == nullptr) return nullptr;
  if (store->uprefs == nullptr) {
    store->uprefs = static_cast<OVKUserPrefs*>(calloc(1, sizeof(OVKUserPrefs)));
    if (store->uprefs == nullptr) return store;
  }
  OVKUserPrefs* p = store->uprefs;
  Assign(&p->timezone, time_zone);
  Assign(&p->defaultset, default_set);
  Assign(&p->firstday, first_day);
  set_uprefs_array(&p->sets, sets, nullptr);
  const char* defcal = store->defaultcalid;
  bool add_sub = defcal != nullptr && PrefOn(store, kPrefSubIncludeDefCal) &&
                 !isInSubscribedList(subscribed, defcal);
  set_uprefs_array(&p->subscribed, subscribed, add_sub ? defcal : nullptr);
  bool add_fb = defcal != nullptr && PrefOn(store, kPrefFbIncludeDefCal) &&
                !isInFreebusyList(freebusy, defcal);
  set_uprefs_array(&p->freebusy, freebusy, add_fb ? defcal : nullptr);
  return store;
}

ac_store* acstore_set_userAppearance(ac_store* store, const char* tool_text,
                                     const char* tool_image, const char* color_set,
                                     const char* font_face, const char* font_size_delta) {
  if (store == nullptr) return nullptr;
  if (store->appearance == nullptr) {
    store->appearance = static_cast<ACCBUserAppearance*>(calloc(1, sizeof(ACCBUserAppearance)));
    if (store->appearance == nullptr) return store;
  }
  ACCBUserAppearance* a = store->appearance;
  Assign(&a->toolText, tool_text);
  Assign(&a->toolImage, tool_image);
  Assign(&a->colorSet, color_set);
  Assign(&a->fontFace, font_face);
  Assign(&a->fontSizeDelta, font_size_delta);
  return store;
}

ac_store* acstore_set_userSettings(
    ac_store* store, const char* unnamed1, const char* default_view, const char* date_order,
    const char* date_separator, const char* clock, const char* day_head, const char* day_tail,
    const char* interval, const char* unnamed2, const char* default_alarm_start,
    const char* default_alarm_email, const char* notify_enable, const char* notify_email,
    const char* single_calendar_tzid, const char* exclude_sat_sun, const char* group_invite_all,
    const char* all_calendar_tzids, const char* time_zone) {
  if (store == nullptr) return nullptr;
  if (store->settings == nullptr) {
    store->settings = static_cast<ACCBUserSettings*>(calloc(1, sizeof(ACCBUserSettings)));
    if (store->settings == nullptr) return store;
  }
  ACCBUserSettings* s = store->settings;
  const char* values[] = {unnamed1,          default_view,        date_order,
                          date_separator,    clock,               day_head,
                          day_tail,          interval,            unnamed2,
                          default_alarm_start, default_alarm_email, notify_enable,
                          notify_email,      single_calendar_tzid, exclude_sat_sun,
                          group_invite_all,  all_calendar_tzids,  time_zone};
  static_assert(sizeof values / sizeof values[0] == sizeof(ACCBUserSettings) / sizeof(char*));
  auto** members = reinterpret_cast<char**>(s);
  for (size_t i = 0; i < sizeof values / sizeof values[0]; i++) Assign(&members[i], values[i]);
  return store;
}

}  // extern "C"
