// User preferences of the page layer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "acstore.h"
#include "calacl.h"
#include "caldb.h"
#include "internal/pageprefs_internal.h"
#include "internal/pageview_internal.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "pagegroups.h"
#include "pageprefs.h"
#include "pageview.h"
#include "pageutil.h"
#include "pageview_calendars.h"

namespace pageview {

// Builds the preference dictionary of a request's user and writes single changes back to the
// user's access store. SetUserPrefs drops the old dictionary, walks the default XML documents so
// that xml_userpref_handler can fill in defaults, lays the store's values over them and walks the
// documents again as pass 1. Values are set through cal_SetUserPrefFromUS, which also renews
// user->crc. StoreUserPrefs_inAC and ChangeUserPrefs_inAC_MF go the other way, into the store. The
// mutex returned here is one for the whole process and not recursive; cal_ComputeCacheCRC takes
// it, so a preference must not be set while it is held.
std::mutex& AcStoreLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace pageview

using namespace pageview;

namespace {

// Index handed to the domain preference lookup in Process_Default_Preferences; the text that comes
// back is used as the name of an XML document.
constexpr int kUiConfigFilePrefIndex = 38;

CBUserStat* UserOf(int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  return holder != nullptr ? holder->user : nullptr;
}

ContextInfo* ContextOf(int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  return holder != nullptr ? holder->context : nullptr;
}

// A copy of a NULL-terminated list; `exists` tells a missing list from an empty one.
struct ListCopy {
  // False for a NULL list, true for a list that holds only its terminator. Callers rebuild the
  // user's arrays only when this is true, so a missing list leaves them alone and an empty one
  // clears them.
  bool exists = false;
  std::vector<std::string> items;
};

ListCopy CopyList(char** list) {
  ListCopy copy;
  copy.exists = list != nullptr;
  for (char** p = list; p != nullptr && *p != nullptr; ++p) copy.items.emplace_back(*p);
  return copy;
}

// A copy of a text that may be NULL.
struct PrefText {
  // Keeps NULL apart from an empty text: SetFrom skips an unset text, but stores an empty one and
  // so overrides the default.
  bool set = false;
  std::string value;
};

PrefText CopyText(const char* text) {
  PrefText copy;
  copy.set = text != nullptr;
  if (text != nullptr) copy.value = text;
  return copy;
}

void SetFrom(CBUserStat* user, const char* name, const PrefText& text) {
  if (text.set) cal_SetUserPrefFromUS(name, text.value.c_str(), user);
}

// The result is allocated with malloc and belongs to the caller; the user fields filled from it
// are released with free.
char* DupOrNull(const PrefText& text) { return text.set ? strdup(text.value.c_str()) : nullptr; }

void FreeGroup(void* group) { delete_CBGroup(static_cast<CBGroup*>(group)); }
void FreeCal(void* cal) { delete_CBGroupCal(static_cast<CBGroupCal*>(cal)); }

void RebuildSubscribed(CBUserStat* user, const ListCopy& list) {
  if (user->subscribed != nullptr) array_delete_all(user->subscribed, FreeCal);
  user->subscribed = array_new();
  for (const std::string& entry : list.items) {
    // The list is const and the callee wants a writable char*, so each entry goes through a
    // scratch copy that lives for one turn of the loop.
    std::string copy = entry;
    appendSubscribedCal(user->subscribed, copy.data());
  }
}

void RebuildGroups(CBUserStat* user, const ListCopy& list) {
  if (user->groups != nullptr) array_delete_all(user->groups, FreeGroup);
  // parseGroup is given the user and not the array, so the new array has to be in place before the
  // loop starts.
  user->groups = array_new();
  for (const std::string& entry : list.items) {
    std::string copy = entry;
    parseGroup(copy.data(), user);
  }
}

void WalkDocument(Document* doc, int slot) {
  if (doc != nullptr && doc->getFirstChild() != nullptr)
    process_xml_node(doc, doc->getFirstChild(), slot);
}

// An attribute that is present but empty sets found to true and returns an empty string; only
// found tells it from an absent one.
std::string Attribute(Node* node, const char* name, bool* found) {
  NamedNodeMap* attrs = node->getAttributes();
  Node* a = attrs != nullptr ? attrs->getNamedItem(name) : nullptr;
  *found = a != nullptr;
  if (a == nullptr) return std::string();
  char text[2048];
  a->getNodeValue().toChar(text, sizeof text);
  return text;
}

// Returns the address of the list pointer, not the list, because adding an item replaces the whole
// array. Names other than these three give nullptr, and the caller then changes nothing.
char*** ListOf(OVKUserPrefs* prefs, const char* attribute) {
  if (strcmp(attribute, "ovkSet") == 0) return &prefs->sets;
  if (strcmp(attribute, "ovkFreeBusy") == 0) return &prefs->freebusy;
  if (strcmp(attribute, "ovkSubscribed") == 0) return &prefs->subscribed;
  return nullptr;
}

// The hour of a day-bound preference. Unset, or a number outside the day's hours (stored
// before hours were checked), it is the caller's fallback; a text that is no number
// gives not_a_number.
int DayHour(const char* value, int fallback, int not_a_number) {
  if (value[0] == '\0') return fallback;
  // -1 serves as the mark for a refused text, as it can't be an hour of the day. The strtol below
  // then only decides which substitute applies.
  int hour = cal_pref_hour(value, -1);
  if (hour != -1) return hour;
  char* end = nullptr;
  strtol(value, &end, 10);
  // The text counts as a number only if strtol read something and stopped at its end. Once refused
  // above, "99" gives fallback, while "abc" (nothing read) and "9x" (stopped at the x) give
  // not_a_number.
  return end != value && *end == '\0' ? fallback : not_a_number;
}

}  // namespace

extern "C" {

// Never returns NULL: no user, no name and no value all give "", which lets DayHour read the first
// character untested. A value found still belongs to the dictionary and is gone after
// cal_UnloadUserPrefs.
const char* cal_GetUserPref(const char* name, int slot) {
  CBUserStat* user = UserOf(slot);
  if (user == nullptr || name == nullptr) return "";
  auto* value = static_cast<const char*>(caldict_get(user->prefs, name, 1));
  return value != nullptr ? value : "";
}

// Unlike cal_GetUserPref, this returns nullptr and not "" when there is no user or no dictionary,
// so callers have to test the result.
const char* cal_GetUserPrefNameIndex(int index, int slot) {
  CBUserStat* user = UserOf(slot);
  return user != nullptr && user->prefs != nullptr ? caldict_get_indexed_name(user->prefs, index)
                                                   : nullptr;
}

const char* cal_GetUserPrefIndex(int index, int slot) {
  CBUserStat* user = UserOf(slot);
  return user != nullptr && user->prefs != nullptr
             ? static_cast<const char*>(caldict_get_indexed_value(user->prefs, index))
             : nullptr;
}

void cal_SetUserPref(const char* name, const char* value, int slot) {
  cal_SetUserPrefFromUS(name, value, UserOf(slot));
}

// A NULL value is ignored and does not remove the preference. The dictionary is created on first
// use.
void cal_SetUserPrefFromUS(const char* name, const char* value, CBUserStat* user) {
  if (value == nullptr || name == nullptr || user == nullptr) return;
  if (user->prefs == nullptr) cal_InitUserPrefs(user);
  if (user->prefs == nullptr) return;
  // The dictionary gets its own malloc copy because cal_UnloadUserPrefs releases the values with
  // free; a literal or a borrowed pointer must not be put in.
  caldict_add_string(user->prefs, name, strdup(value), 1);
  cal_ComputeCacheCRC(user);
}

// The checksum runs on from the dictionary through the subscribed entries and then the sets, each
// step continuing from the last, so the order of the two loops is part of the result. Changing it
// would change user->crc for unchanged preferences.
unsigned cal_ComputeCacheCRC(CBUserStat* user) {
  if (user == nullptr) return 0;
  uint32_t crc = user->prefs != nullptr ? caldict_get_CRC32(user->prefs) : 0;
  if (user->acstore != nullptr) {
    std::lock_guard<std::mutex> hold(AcStoreLock());
    OVKUserPrefs* prefs = user->acstore->uprefs;
    if (prefs != nullptr) {
      for (char** p = prefs->subscribed; p != nullptr && *p != nullptr; ++p)
        caldict_get_CRC32_local(*p, &crc);
      for (char** p = prefs->sets; p != nullptr && *p != nullptr; ++p)
        caldict_get_CRC32_local(*p, &crc);
    }
  }
  user->crc = crc;
  return crc;
}

// Overwrites the pointer without releasing an old dictionary, so call cal_UnloadUserPrefs first if
// there is one, as SetUserPrefs and GetCRC do.
void cal_InitUserPrefs(CBUserStat* user) {
  if (user != nullptr) user->prefs = caldict_create();
}

void cal_UnloadUserPrefs(CBUserStat* user) {
  if (user == nullptr || user->prefs == nullptr) return;
  caldict_delete_all(user->prefs, free);
  // The NULL lets the next cal_SetUserPrefFromUS create a fresh dictionary and makes a second
  // unload harmless.
  user->prefs = nullptr;
}

// The order decides which value wins: defaults are set in pass 0, then the store's values are set
// under the same names. A user without an access store keeps the defaults alone.
void SetUserPrefs(int slot) {
  CBUserStat* user = UserOf(slot);
  if (user == nullptr) return;
  if (user->prefs != nullptr) cal_UnloadUserPrefs(user);
  cal_InitUserPrefs(user);
  Process_Default_Preferences(0, slot);
  if (ac_store* store = user->acstore) {
    // Copied under the lock, applied after it: another request of the session may
    // change the store meanwhile.
    PrefText given, surname, mail, tz, firstday, defaultset;
    ListCopy subscribed, sets;
    bool has_uprefs = false, has_appearance = false;
    std::vector<std::pair<const char*, PrefText>> looks;
    {
      std::lock_guard<std::mutex> hold(AcStoreLock());
      given = CopyText(store->givenname);
      surname = CopyText(store->surname);
      mail = CopyText(store->mail);
      if (OVKUserPrefs* p = store->uprefs) {
        has_uprefs = true;
        tz = CopyText(p->timezone);
        firstday = CopyText(p->firstday);
        defaultset = CopyText(p->defaultset);
        subscribed = CopyList(p->subscribed);
        sets = CopyList(p->sets);
      }
      if (ACCBUserAppearance* a = store->appearance) {
        has_appearance = true;
        ACCBUserSettings empty = {};
        ACCBUserSettings* s = store->settings != nullptr ? store->settings : &empty;
        looks = {{"uyColorSet", CopyText(a->colorSet)},
                 {"uyToolText", CopyText(a->toolText)},
                 {"uyToolImage", CopyText(a->toolImage)},
                 {"uyFontFace", CopyText(a->fontFace)},
                 {"uyFontSizeDelta", CopyText(a->fontSizeDelta)},
                 {"uyDateOrder", CopyText(s->dateOrder)},
                 {"uyDateSeparator", CopyText(s->dateSeparator)},
                 {"uyClock", CopyText(s->clock)},
                 {"uyDayHead", CopyText(s->dayHead)},
                 {"uyDayTail", CopyText(s->dayTail)},
                 {"uyInterval", CopyText(s->interval)},
                 {"uyDefaultAlarmStart", CopyText(s->defaultAlarmStart)},
                 {"uyDefaultAlarmEmail", CopyText(s->defaultAlarmEmail)},
                 {"uyNotifyEnable", CopyText(s->notifyEnable)},
                 {"uyNotifyEmail", CopyText(s->notifyEmail)},
                 {"uySingleCalendarTZID", CopyText(s->singleCalendarTZID)},
                 {"uyExcludeSatSun", CopyText(s->excludeSatSun)},
                 {"uyGroupInviteAll", CopyText(s->groupInviteAll)},
                 {"uyAllCalendarTZIDs", CopyText(s->allCalendarTZIDs)},
                 {"uyDefaultView", CopyText(s->defaultView)}};
      }
    }
    // The full name is replaced only when both parts are known, joined by one space. The fields
    // below are replaced in any case and become NULL when the store has no value.
    if (given.set && surname.set) {
      free(user->fullName);
      std::string full = given.value + " " + surname.value;
      user->fullName = strdup(full.c_str());
    }
    free(user->lastName);
    user->lastName = DupOrNull(surname);
    free(user->firstName);
    user->firstName = DupOrNull(given);
    free(user->mail);
    user->mail = DupOrNull(mail);
    if (has_uprefs) {
      // The lock must be released by now: SetFrom leads to cal_ComputeCacheCRC, which locks the
      // same mutex and would otherwise block on itself.
      SetFrom(user, "ovkTimeZone", tz);
      SetFrom(user, "ovkFirstDay", firstday);
      SetFrom(user, "uyDefaultAgenda", defaultset);
      if (subscribed.exists) RebuildSubscribed(user, subscribed);
      if (sets.exists) RebuildGroups(user, sets);
    }
    if (has_appearance)
      for (const auto& [name, text] : looks) SetFrom(user, name, text);
  }
  Process_Default_Preferences(1, slot);
}

// Sums the modification times of the user's current calendars and gives the checksum of that sum.
// As a side effect the user's dictionary is thrown away and refilled from the default documents,
// without the store's values. When the sum is 0, out is not written, so the caller should set it
// beforehand.
void GetCRC(int slot, unsigned* out) {
  CBUserStat* user = UserOf(slot);
  if (user == nullptr || out == nullptr) return;
  if (user->prefs != nullptr) cal_UnloadUserPrefs(user);
  cal_InitUserPrefs(user);
  Process_Default_Preferences(0, slot);
  array_t* ids = getCurrCalids(user);
  // Unsigned, so that a large total wraps around modulo 2^32 with defined behaviour.
  uint32_t sum = 0;
  for (unsigned i = 0; i < array_count(ids); ++i) {
    auto* id = static_cast<const char*>(array_elementat(ids, i));
    if (id == nullptr) continue;
    CALDB_CALPROPS* props = nullptr;
    caldb_ReadCalProps(nullptr, id, &props);
    if (props == nullptr) continue;
    // Only calendars the user may read tell their modification time.
    if (checkCalpropsAccess(props, user, ACL_RIGHT_READ))
      sum += static_cast<uint32_t>(props->lastmod);
    caldb_FreeCalProps(&props);
  }
  if (sum != 0) {
    char digits[16];
    // The sum is printed as a signed number, so 4294967295 becomes "-1"; the checksum depends on
    // this text form. The longest text, "-2147483648", takes 12 bytes with its terminator and fits
    // the buffer.
    snprintf(digits, sizeof digits, "%d", static_cast<int32_t>(sum));
    uint32_t crc = 0;
    caldict_get_CRC32_local(digits, &crc);
    *out = crc;
  }
  array_free_and_destroy(&ids);
  Process_Default_Preferences(1, slot);
}

// Walks the default document and then the domain's own, so a preference named in both ends with
// the domain's value. The layout's directory is tried first and gXMLFiles is the fallback.
void Process_Default_Preferences(int pass, int slot) {
  // The pass travels to xml_userpref_handler through the context and stays there after the walk.
  // After pass 1 the handler sets nothing until a walk with pass 0 begins.
  if (ContextInfo* context = ContextOf(slot)) context->prefsPass = pass;
  Document* defaults = getXMLDoc("default_user_prefs", get_xsl_xml_directory(0, slot));
  if (defaults == nullptr) defaults = getXMLDoc("default_user_prefs", gXMLFiles);
  WalkDocument(defaults, slot);
  // The domain's own document, for every request of a user of that domain.
  CBUserStat* user = UserOf(slot);
  // The domain is looked up by login, so without one only the general defaults apply.
  if (user == nullptr || user->login[0] == '\0') return;
  char* name = ovk_directory_get_domain_pref_string_login(ovk_directory_get_pref_global(),
                                                         user->login, kUiConfigFilePrefIndex,
                                                         nullptr);
  if (name == nullptr) return;
  if (name[0] != '\0') WalkDocument(getXMLDoc(name, gXMLFiles), slot);
  // The lookup's text is owned here, and is released also when it is empty.
  free(name);
}

// Acts only in pass 0; in pass 1 it would put the defaults back over the values SetUserPrefs took
// from the store. A node needs both attributes, though default_value may be empty. The result is 0
// in every case.
int xml_userpref_handler(Document*, Node* node, int slot) {
  ContextInfo* context = ContextOf(slot);
  if (context != nullptr && context->prefsPass != 0) return 0;
  bool has_name = false, has_value = false;
  std::string name = Attribute(node, "name", &has_name);
  std::string value = Attribute(node, "default_value", &has_value);
  if (!has_name || !has_value) return 0;
  // The names with a leading underscore handled here switch process-wide globals and are not
  // stored as preferences. Nothing in this handler switches a mode off again.
  if (name == "_DebugMode") {
    gDebug_Mode = 1;
  } else if (name == "_TimingMode") {
    gTiming_Mode = 1;
  } else if (name == "_DetailTimingMode") {
    gTiming_Mode = 1;
    gDetailTiming_Mode = 1;
  } else if (name == "_SimulateOutputDataMode") {
    gSimulateOutputData_Mode = 1;
    giSimulateOutputDataMax = atoi(value.c_str());
  } else {
    // nullptr means the value is no token and is used as written. The token's text may belong to
    // the store, which is fine here because cal_SetUserPref copies it.
    const char* token = xml_ProcessPrefsTokens(value.data(), slot);
    cal_SetUserPref(name.c_str(), token != nullptr ? token : value.c_str(), slot);
  }
  return 0;
}

// Only the exact text "$email" is a token. With no store or no mail address it yields an empty
// text, not nullptr, so that the literal "$email" doesn't end up as the preference.
char* xml_ProcessPrefsTokens(char* value, int slot) {
  static char empty[] = "";
  if (value == nullptr || strcmp(value, "$email") != 0) return nullptr;
  CBUserStat* user = UserOf(slot);
  ac_store* store = user != nullptr ? user->acstore : nullptr;
  return store != nullptr && store->mail != nullptr ? store->mail : empty;
}

// With a fallback of 7, an unset uyDayHead gives 7, while a text that is no number gives 8.
int attrlist_GetDayStart(int fallback, int slot) {
  return DayHour(cal_GetUserPref("uyDayHead", slot), fallback, 8);
}

int attrlist_GetDayEnd(int fallback, int slot) {
  return DayHour(cal_GetUserPref("uyDayTail", slot), fallback, 18);
}

int attrlist_GetDaySplit(CBUserStat*) { return 3600; }

// Changes one entry of a store list, found by the first key_length characters of key. Mode 1 or a
// NULL value removes the match; otherwise the match is replaced. Without a match, only mode 0 adds
// the value.
void ChangeUserPrefs_inAC_MF(const char* attribute, const char* key, int key_length,
                             const char* value, int mode, int slot) {
  CBUserStat* user = UserOf(slot);
  if (user == nullptr || user->acstore == nullptr || attribute == nullptr) return;
  ListCopy sets;
  {
    std::lock_guard<std::mutex> hold(AcStoreLock());
    OVKUserPrefs* prefs = user->acstore->uprefs;
    if (prefs == nullptr) return;
    char*** list = ListOf(prefs, attribute);
    if (list == nullptr) return;
    if (*list != nullptr && key != nullptr) {
      char** p = *list;
      // A negative length cast straight to size_t would become huge, so it is brought to 0 first.
      size_t n = key_length > 0 ? static_cast<size_t>(key_length) : 0;
      while (*p != nullptr && strncmp(*p, key, n) != 0) ++p;
      if (*p != nullptr) {
        if (mode == 1 || value == nullptr) {
          free(*p);
          // Shifts the rest down, terminator included: a, b, c, NULL without b becomes a, c, NULL.
          // The array keeps its size.
          for (; *p != nullptr; ++p) p[0] = p[1];
        } else {
          // Copied before the old entry is freed: if strdup fails the old text stays, and no NULL
          // lands in the middle, where it would cut the list short.
          char* copy = strdup(value);
          if (copy != nullptr) {
            free(*p);
            *p = copy;
          }
        }
      } else if (mode == 0) {
        ChangeUserPrefs_inAC_MF_AddItem(list, value, slot);
      }
    } else if (mode == 0) {
      ChangeUserPrefs_inAC_MF_AddItem(list, value, slot);
    }
    // The user's groups are built from the sets, so they are rebuilt from a copy once the lock is
    // released.
    if (strcmp(attribute, "ovkSet") == 0) sets = CopyList(prefs->sets);
  }
  if (sets.exists) RebuildGroups(user, sets);
}

// Replaces the array by a larger one and moves the string pointers over, so only the old array is
// freed, not its strings. The caller must hold the store's lock, as this function takes none.
void ChangeUserPrefs_inAC_MF_AddItem(char*** list, const char* value, int) {
  if (list == nullptr) return;
  size_t count = 0;
  for (char** p = *list; p != nullptr && *p != nullptr; ++p) ++count;
  // One slot for the new item and one for the terminator, which calloc leaves NULL: two items give
  // four slots, the new one at index 2. If allocation fails, the list stays as it was.
  auto** grown = static_cast<char**>(calloc(count + 2, sizeof(char*)));
  if (grown == nullptr) return;
  for (size_t i = 0; i < count; ++i) grown[i] = (*list)[i];
  grown[count] = value != nullptr ? strdup(value) : nullptr;
  free(*list);
  *list = grown;
}

// Copies one preference into the store field of the same name; an unknown name changes nothing. It
// leaves the dictionary and user->crc alone, so callers set those separately.
void StoreUserPrefs_inAC(const char* name, const char* value, int slot) {
  CBUserStat* user = UserOf(slot);
  if (value == nullptr || name == nullptr || user == nullptr || user->acstore == nullptr) return;
  std::lock_guard<std::mutex> hold(AcStoreLock());
  ac_store* store = user->acstore;
  if (OVKUserPrefs* p = store->uprefs) {
    StoreUserPrefs_inAC_if("ovkTimeZone", &p->timezone, name, value, slot);
    StoreUserPrefs_inAC_if("ovkFirstDay", &p->firstday, name, value, slot);
    StoreUserPrefs_inAC_if("uyDefaultAgenda", &p->defaultset, name, value, slot);
  }
  ACCBUserAppearance* a = store->appearance;
  // Settings are reached only when there is an appearance, the same condition under which
  // SetUserPrefs reads them.
  if (a == nullptr) return;
  const std::pair<const char*, char**> appearance[] = {
      {"uyColorSet", &a->colorSet},   {"uyToolText", &a->toolText},
      {"uyToolImage", &a->toolImage}, {"uyFontFace", &a->fontFace},
      {"uyFontSizeDelta", &a->fontSizeDelta}};
  for (const auto& [candidate, field] : appearance)
    StoreUserPrefs_inAC_if(candidate, field, name, value, slot);
  ACCBUserSettings* s = store->settings;
  if (s == nullptr) return;
  // These names must match the list in SetUserPrefs; one present only there would be read from the
  // store but never written back.
  const std::pair<const char*, char**> settings[] = {
      {"uyDateOrder", &s->dateOrder},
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
  for (const auto& [candidate, field] : settings)
    StoreUserPrefs_inAC_if(candidate, field, name, value, slot);
}

// Runs with the lock held by StoreUserPrefs_inAC and takes none itself. The old text is freed
// before the copy is made, so value must not point into the field being replaced.
void StoreUserPrefs_inAC_if(const char* candidate, char** field, const char* name,
                            const char* value, int) {
  if (candidate == nullptr || name == nullptr || field == nullptr || strcmp(name, candidate) != 0)
    return;
  free(*field);
  *field = value != nullptr ? strdup(value) : nullptr;
}

}  // extern "C"
