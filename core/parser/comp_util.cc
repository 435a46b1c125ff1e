// Component wrappers, list release, state-word and participation texts, mail
// predicates and the directory pools of the attendee lookups.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "calacl.h"
#include "calargs.h"
#include "calparser_comp.h"
#include "internal/comp_fields.h"
#include "iso8601.h"
#include "userattr.h"

namespace icalread {

std::string UtcText(time_t t) {
  char b[32] = "";
  cal_time_timet_to_datez(t, b);
  return b;
}

bool ExtendUnique(array_t** list, const array_t* source) {
  if (Count(source) == 0) return true;
  if (*list == nullptr) *list = strarray_new();
  if (*list == nullptr) return false;
  for (unsigned int i = 0; i < Count(source); ++i) {
    const char* s = StrAt(source, i);
    if (s == nullptr || strarray_indexof(*list, s, 0) >= 0) continue;
    if (strarray_append(*list, s) < 0) return false;
  }
  return true;
}

bool ReplaceList(array_t** list, const array_t* source) {
  strarray_free_and_destroy(list);
  return ExtendUnique(list, source);
}

}  // namespace icalread

using namespace icalread;

extern "C" {

CAL_VCOMPONENT* CAL_VCOMPONENT_NEW(int type) {
  CALDB_COMPONENT* c = caldb_NewComponent(type);
  if (c == nullptr) return nullptr;
  auto* w = static_cast<CAL_VCOMPONENT*>(calloc(1, sizeof(CAL_VCOMPONENT)));
  if (w == nullptr) {
    caldb_FreeComponent(&c);
    return nullptr;
  }
  w->component = c;
  w->type = type;
  return w;
}

void CAL_VCOMPONENT_FREE(CAL_VCOMPONENT** wrapper) {
  if (wrapper == nullptr || *wrapper == nullptr) return;
  caldb_FreeComponent(&(*wrapper)->component);
  free(*wrapper);
  *wrapper = nullptr;
}

void calparser_FreeCalVCompList(array_t* list) {
  for (unsigned int i = array_count(list); i > 0; --i) {
    auto* w = static_cast<CAL_VCOMPONENT*>(array_elementat(list, i - 1));
    array_removeat(list, i - 1);
    CAL_VCOMPONENT_FREE(&w);
  }
}

void calparser_recurrence_FreeTimeTPtrArrayAndClear(array_t* array) {
  for (unsigned int i = array_count(array); i > 0; --i) {
    free(array_elementat(array, i - 1));
    array_removeat(array, i - 1);
  }
}

void calparser_recurrence_FreeTimeTPtrArrayAndDestroy(array_t** array) {
  if (array == nullptr) return;
  calparser_recurrence_FreeTimeTPtrArrayAndClear(*array);
  array_delete(*array);
  *array = nullptr;
}

void calparser_recurrence_FreeStringArrayAndClear(array_t* array) {
  calparser_recurrence_FreeTimeTPtrArrayAndClear(array);
}

void calparser_recurrence_FreeStringArrayAndDestroy(array_t** array) {
  calparser_recurrence_FreeTimeTPtrArrayAndDestroy(array);
}

void calparser_recurrence_FreePeriodArrayAndDestroy(array_t** array) {
  if (array == nullptr) return;
  for (unsigned int i = array_count(*array); i > 0; --i) {
    auto* p = static_cast<CAL_TIME_PERIOD*>(array_elementat(*array, i - 1));
    array_removeat(*array, i - 1);
    cal_time_DestroyPeriod(&p);
  }
  array_delete(*array);
  *array = nullptr;
}

uint32_t calparser_getCompStateMethod(iCal_Token_t method) {
  switch (method) {
    case ICAL_REQUEST: return CALDB_METHOD_REQUEST;
    case ICAL_REPLY: return CALDB_METHOD_REPLY;
    case ICAL_CANCEL: return CALDB_METHOD_CANCEL;
    case ICAL_COUNTER: return 64;
    default: return CALDB_METHOD_PUBLISH;
  }
}

int getCompStateStringToICAL(uint32_t state, char** text) {
  if (text == nullptr) return 1;
  std::string s = std::string(caldb_GetCompStateMethodString(state)) + "-" +
                  caldb_GetCompStateStateString(state);
  *text = strdup(s.c_str());
  return *text ? 0 : 3;
}

const char* getPartStatString(const CALDB_ATTENDEE* a) {
  if (a == nullptr) return nullptr;
  switch (a->partstat) {
    case CALDB_PARTSTAT_ACCEPTED: return "ACCEPTED";
    case CALDB_PARTSTAT_DECLINED: return "DECLINED";
    case CALDB_PARTSTAT_TENTATIVE: return "TENTATIVE";
    case CALDB_PARTSTAT_DELEGATED: return "DELEGATED";
    case CALDB_PARTSTAT_COMPLETED: return "COMPLETED";
    case CALDB_PARTSTAT_INPROCESS: return "IN-PROCESS";
    case CALDB_PARTSTAT_OTHER: return a->partstat_text;
    default: return "NEEDS-ACTION";
  }
}

int calparser_storeEmailProperty(char** field, const char* text) {
  if (field == nullptr || text == nullptr) return 1;
  const char* v = text;
  if (strstr(text, "mailto:") != nullptr || strstr(text, "MAILTO:") != nullptr)
    v = strlen(text) >= 7 ? text + 7 : "";
  return SetText(field, v) ? 0 : 3;
}

int calparser_MakeEmailRecipientList(array_t** out, const array_t* entries) {
  if (out == nullptr) return 1;
  *out = nullptr;
  if (Count(entries) == 0) return 1;
  array_t* list = strarray_new();
  if (list == nullptr) return 3;
  for (unsigned int i = 0; i < Count(entries); ++i) {
    const char* e = StrAt(entries, i);
    if (e == nullptr) continue;
    const char* at = strcasestr(e, "mailto:");
    if (at == nullptr || at[7] == '\0') continue;
    if (strarray_append(list, at + 7) < 0) {
      strarray_free_and_destroy(&list);
      return 3;
    }
  }
  *out = list;
  return 0;
}

void calparser_bump_sequence_number_on_complist(array_t* list) {
  for (unsigned int i = 0; i < array_count(list); ++i) {
    auto* c = static_cast<CALDB_COMPONENT*>(array_elementat(list, i));
    if (c != nullptr) c->sequence++;
  }
}

int bIsMailto(const char* text) { return text != nullptr && strncasecmp(text, "mailto:", 7) == 0; }

int isEmailAddress(const char* text) {
  if (text == nullptr) return 0;
  const char* at = strchr(text, '@');
  return at != nullptr && at != text;
}

int IsPossibleCalid(const char* text) {
  return text != nullptr && !isEmailAddress(text) && cal_parseutil_isValidCalid(text) ? 1 : 0;
}

int bHasScheduleAccessToCalProps(const ac_store* store, const CALDB_CALPROPS* calprops) {
  if (calprops == nullptr) return 1;
  const uint32_t kSchedule = 8;
  return (acl_misc_checkACL(calprops, store ? store->userid : nullptr, nullptr, kSchedule, 0) &
          kSchedule) != 0;
}

void parser_set_ldpool(struct ovkDirectory* directory, LdPoolCtx* pool) {
  userattr_set_ldpool(directory, pool);
}

void parser_set_lookup_ldpool(struct ovkDirectory* directory, LdPoolCtx* pool) {
  userattr_set_lookup_ldpool(directory, pool);
}

}  // extern "C"
