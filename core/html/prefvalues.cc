// The request's preference values: reading, setting with the checksum, and mirroring a
// single-valued preference into the session's access store.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pageview.h"

namespace {

// Reads and sets preferences in the dictionary of the request's user and copies single values into
// the user's access store. The slot leads to the context holder and from there to the user;
// without one, reads give "" and writes do nothing. Setting a value also renews user->crc, which
// covers the dictionary and two of the store's lists. Writing to the store is a separate call that
// touches neither the dictionary nor the checksum.
CBUserStat* UserOf(int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  return holder != nullptr ? holder->user : nullptr;
}

// Pairs a preference name with the address of its store field, so that the text the field points
// to can be replaced through the table.
struct Field {
  const char* name;
  char** field;
};

}  // namespace

extern "C" {

// The result is never NULL, so callers may read it untested. A value found belongs to the
// dictionary and must not be freed.
const char* cal_GetUserPref(const char* name, int slot) {
  CBUserStat* user = UserOf(slot);
  if (user == nullptr || name == nullptr) return "";
  auto* value = static_cast<const char*>(caldict_get(user->prefs, name, 1));
  return value != nullptr ? value : "";
}

void cal_SetUserPref(const char* name, const char* value, int slot) {
  cal_SetUserPrefFromUS(name, value, UserOf(slot));
}

// A NULL value leaves the preference as it is; pass "" to blank it.
void cal_SetUserPrefFromUS(const char* name, const char* value, CBUserStat* user) {
  if (value == nullptr || name == nullptr || user == nullptr) return;
  if (user->prefs == nullptr) user->prefs = caldict_create();
  if (user->prefs == nullptr) return;
  // The value is duplicated, so the caller's buffer may be reused after the call.
  caldict_add_string(user->prefs, name, strdup(value), 1);
  cal_ComputeCacheCRC(user);
}

// One running checksum: dictionary first, then subscribed, then sets. Reordering the loops would
// alter the result for the same data.
unsigned cal_ComputeCacheCRC(CBUserStat* user) {
  if (user == nullptr) return 0;
  uint32_t crc = caldict_get_CRC32(user->prefs);
  if (user->acstore != nullptr && user->acstore->uprefs != nullptr) {
    const OVKUserPrefs* prefs = user->acstore->uprefs;
    for (char** p = prefs->subscribed; p != nullptr && *p != nullptr; ++p)
      caldict_get_CRC32_local(*p, &crc);
    for (char** p = prefs->sets; p != nullptr && *p != nullptr; ++p)
      caldict_get_CRC32_local(*p, &crc);
  }
  user->crc = crc;
  return crc;
}

void StoreUserPrefs_inAC_if(const char* candidate, char** field, const char* name,
                            const char* value, int) {
  if (candidate == nullptr || name == nullptr || field == nullptr || strcmp(name, candidate) != 0)
    return;
  // The old text goes first, so value must not be the field's own text. A NULL value clears the
  // field.
  free(*field);
  *field = value != nullptr ? strdup(value) : nullptr;
}

// Tries the name against each table in turn; at most one field matches, as the names differ.
// Missing uprefs skip only their own three names.
void StoreUserPrefs_inAC(const char* name, const char* value, int slot) {
  CBUserStat* user = UserOf(slot);
  if (value == nullptr || name == nullptr || user == nullptr || user->acstore == nullptr) return;
  ac_store* store = user->acstore;
  if (OVKUserPrefs* p = store->uprefs) {
    const Field fields[] = {{"ovkTimeZone", &p->timezone},
                            {"ovkFirstDay", &p->firstday},
                            {"uyDefaultAgenda", &p->defaultset}};
    for (const Field& f : fields) StoreUserPrefs_inAC_if(f.name, f.field, name, value, slot);
  }
  ACCBUserAppearance* a = store->appearance;
  // Without an appearance the settings below are not reached either, even if the store has them.
  if (a == nullptr) return;
  const Field appearance[] = {{"uyColorSet", &a->colorSet},
                              {"uyToolText", &a->toolText},
                              {"uyToolImage", &a->toolImage},
                              {"uyFontFace", &a->fontFace},
                              {"uyFontSizeDelta", &a->fontSizeDelta}};
  for (const Field& f : appearance) StoreUserPrefs_inAC_if(f.name, f.field, name, value, slot);
  ACCBUserSettings* s = store->settings;
  if (s == nullptr) return;
  const Field settings[] = {{"uyDateOrder", &s->dateOrder},
                            {"uyDateSeparator", &s->dateSeparator},
                            {"uyClock", &s->clock},
                            {"uyDayHead", &s->dayHead},
                            {"uyDayTail", &s->dayTail},
                            {"uyInterval", &s->interval},
                            {"uyDefaultAlarmStart", &s->defaultAlarmStart},
                            {"uyDefaultAlarmEmail", &s->defaultAlarmEmail},
                            {"uyNotifyEnable", &s->notifyEnable},
                            {"uyNotifyEmail", &s->notifyEmail},
                            {"uySingleCalendarTZID", &s->singleCalendarTZID},
                            {"uyExcludeSatSun", &s->excludeSatSun},
                            {"uyGroupInviteAll", &s->groupInviteAll},
                            {"uyAllCalendarTZIDs", &s->allCalendarTZIDs},
                            {"uyDefaultView", &s->defaultView}};
  for (const Field& f : settings) StoreUserPrefs_inAC_if(f.name, f.field, name, value, slot);
}

}  // extern "C"
