// Recurrence expansion of parsed components: a recurring master is replaced in its
// array by one full copy per occurrence, at most calstore.recurrence.bound of them.
#include <limits.h>
#include <stdlib.h>
#include <strings.h>

#include <ctype.h>

#include <algorithm>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "calmd5.h"
#include "calparser.h"
#include "calparser_tz.h"
#include "config.h"
#include "repeater.h"
#include "internal/comp_fields.h"
#include "internal/parser_log.h"

using namespace icalread;

namespace icalread {
namespace {

constexpr const char* kBoundKey = "calstore.recurrence.bound";
constexpr const char* kZoneKey = "calstore.default.timezoneID";

bool WellFormed(const vRecurrenceInfo* info) {
  if (info == nullptr || array_count(info) != 5) return false;
  for (unsigned int i = 0; i < 5; ++i)
    if (array_elementat(info, i) == nullptr) return false;
  return true;
}

array_t* Slot(vRecurrenceInfo* info, int i) {
  return static_cast<array_t*>(array_elementat(info, static_cast<unsigned int>(i)));
}

time_t DateAt(const array_t* dates, unsigned int i) {
  return *static_cast<const time_t*>(array_elementat(dates, i));
}

// The overrides of a component list: type, UID (lower case) and RECURRENCE-ID of each
// component that carries a RECURRENCE-ID, gathered once so that every generated
// occurrence is looked up instead of compared with the whole list.
class Overrides {
 public:
  explicit Overrides(const array_t* list) {
    for (unsigned int i = 0; i < array_count(list); ++i) {
      auto* w = static_cast<const CAL_VCOMPONENT*>(array_elementat(list, i));
      if (w == nullptr || w->component == nullptr) continue;
      CALDB_COMPONENT* e = w->component;
      if (e->rid != 0 && e->uid != nullptr) found_.emplace(Key(e), e);
    }
  }
  CALDB_COMPONENT* Find(const CALDB_COMPONENT* c) const {
    if (c->uid == nullptr || found_.empty()) return nullptr;
    auto it = found_.find(Key(c));
    return it != found_.end() ? it->second : nullptr;
  }

 private:
  static std::string Key(const CALDB_COMPONENT* c) {
    std::string key = std::to_string(c->type) + ' ' + std::to_string(static_cast<long long>(c->rid)) + ' ';
    for (const char* p = c->uid; *p != '\0'; ++p)
      key += static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    return key;
  }
  std::unordered_map<std::string, CALDB_COMPONENT*> found_;
};

// An override is stored as an instance of its series: like the generated instances it
// carries the series' rules and dates, unless it brings rules of its own.
bool TakeRules(CALDB_COMPONENT* o, const CALDB_COMPONENT* master) {
  if (array_count(o->rrules) > 0 || array_count(o->exrules) > 0 || array_count(o->rdates) > 0 ||
      array_count(o->exdates) > 0)
    return true;
  return ExtendUnique(&o->rrules, master->rrules) && ExtendUnique(&o->exrules, master->exrules) &&
         ExtendUnique(&o->rdates, master->rdates) && ExtendUnique(&o->exdates, master->exdates);
}

// The occurrence dates of the master, cut at the bound and at the end of the records'
// time range, each cut logged.
int Generate(const CALDB_COMPONENT* c, vRecurrenceInfo* info, int bound, const char* tzid,
             array_t* dates) {
  config_cache* cache = config_getdefaultcache();
  const char* configured = config_get_string(cache, kZoneKey, CALPARSER_FALLBACK_TZID);
  std::string fallback = configured ? configured : CALPARSER_FALLBACK_TZID;
  // One more than the bound tells a series that goes on from one that ends there.
  int ask = bound >= 1 && bound < INT_MAX ? bound + 1 : bound;
  int rc = parser_GenerateDates(c->start, Slot(info, CALPARSER_RECUR_RRULE),
                                Slot(info, CALPARSER_RECUR_RDATE), Slot(info, CALPARSER_RECUR_EXRULE),
                                Slot(info, CALPARSER_RECUR_EXDATE), ask, dates, tzid,
                                fallback.c_str(), 1);
  if (rc == RECURRENCE_NOINSTANCE) {
    ICALREAD_LOG(QZLOG_WARNING,
                 "%s: Recurrence of %s refused: a rule gives no instance within the search "
                 "bound of one expansion.",
                 kLogName, c->uid ? c->uid : "");
    return 2;
  }
  unsigned int keep = array_count(dates);
  if (bound >= 0 && keep > static_cast<unsigned int>(bound)) {
    keep = static_cast<unsigned int>(bound);
    ICALREAD_LOG(QZLOG_WARNING,
                 "%s: Recurrence of %s stopped at the bound of %d instances (%s); later instances "
                 "are left out.",
                 kLogName, c->uid ? c->uid : "", bound, kBoundKey);
  }
  for (unsigned int i = 0; i < keep; ++i) {
    if (!FitsRecordTime(DateAt(dates, i))) {
      ICALREAD_LOG(QZLOG_WARNING,
                   "%s: Recurrence of %s stopped at %u instances: later instances lie outside the "
                   "storable time range.",
                   kLogName, c->uid ? c->uid : "", i);
      keep = i;
      break;
    }
  }
  while (array_count(dates) > keep) {
    unsigned int last = array_count(dates) - 1;
    free(array_elementat(dates, last));
    array_removeat(dates, last);
  }
  return rc == RECURRENCE_NOMEMORY ? 3 : 0;
}

// calparser_expand_component with the list's overrides gathered by the caller. With
// made, the occurrences (in the order they would stand in the list) go there instead, and
// a master that is replaced is freed but left in the list, *freed set: the caller puts
// the list together once.
int ExpandComponent(CAL_VCOMPONENT* w, int type, vRecurrenceInfo* info, array_t* components,
                    int index, const char* tzid, int keep_master, const Overrides& overrides,
                    std::vector<CAL_VCOMPONENT*>* made = nullptr, bool* freed = nullptr) {
  array_t* dates = array_new();
  if (dates == nullptr) return 3;
  int bound = config_get_int(config_getdefaultcache(), kBoundKey, 60);
  array_t* periods = Slot(info, CALPARSER_RECUR_PERIODS);
  array_qsort(periods, cal_time_period_compare);
  CALDB_COMPONENT* master = w->component;
  bool texts = false;
  for (int i = CALPARSER_RECUR_RRULE; i <= CALPARSER_RECUR_EXDATE; ++i)
    texts = texts || array_count(Slot(info, i)) > 0;
  if ((type != 0 && type != 1) || !texts || master->rid != 0) {
    array_delete(dates);
    return 0;
  }
  int rc = 0;
  if (master->uid == nullptr) {
    char guid[65] = "";
    cal_GetGuidString(guid, sizeof guid);
    if (!SetText(&master->uid, guid)) rc = 3;
  }
  // The series runs on the wall clock of its start's zone when the table knows it.
  const char* zone = master->starttzid != nullptr && calparser_isValidTimeZoneID(master->starttzid)
                         ? master->starttzid
                         : tzid;
  if (rc == 0) rc = Generate(master, info, bound, zone, dates);
  int alarm_code = IsEventType(master->type) ? CALDB_COMP_ALARM_EVENT : CALDB_COMP_ALARM_TODO;
  for (unsigned int i = 0; rc != 3 && i < array_count(dates); ++i) {
    time_t start = DateAt(dates, i);
    CAL_VCOMPONENT* inst = CAL_VCOMPONENT_NEW(w->type);
    array_t* alarms = inst ? array_new() : nullptr;
    if (alarms == nullptr) {
      CAL_VCOMPONENT_FREE(&inst);
      rc = 3;
      break;
    }
    calparser_recurrence_copyComponentPeriodExceptAlarms(inst->component, master, periods, start);
    caldb_FreeList(&inst->component->alarms, alarm_code);
    inst->component->alarms = alarms;
    if (master->alarms != nullptr &&
        calparser_recurrence_copyAlarms(master->alarms, master->start, start, alarms) == 3)
      rc = 3;
    resetOriginalDtStartXTokenToNewTime(inst->component);
    if (keep_master && calparser_RecurringInstanceAlreadyInList(components, inst->component)) {
      CAL_VCOMPONENT_FREE(&inst);
      continue;
    }
    // An override of this occurrence (same UID and RECURRENCE-ID) replaces it.
    if (CALDB_COMPONENT* o = keep_master ? nullptr : overrides.Find(inst->component)) {
      if (!TakeRules(o, master)) rc = 3;
      CAL_VCOMPONENT_FREE(&inst);
      continue;
    }
    if (made != nullptr) {
      try {
        made->push_back(inst);
      } catch (const std::bad_alloc&) {
        CAL_VCOMPONENT_FREE(&inst);
        rc = 3;
      }
      continue;
    }
    array_insert(components, static_cast<unsigned int>(index) + 1, inst);
  }
  // Each occurrence went in right behind the master: the last one made stands first.
  if (made != nullptr) std::reverse(made->begin(), made->end());
  if (keep_master) {
    master->flags.master = 1;
    master->type = master->type == CALDB_COMP_EVENT ? CALDB_COMP_RECURRING_EVENT
                                                     : CALDB_COMP_RECURRING_TODO;
    w->type = master->type;
  } else {
    if (made == nullptr)
      array_removeat(components, static_cast<unsigned int>(index));
    else
      *freed = true;
    CAL_VCOMPONENT_FREE(&w);
  }
  calparser_recurrence_FreeTimeTPtrArrayAndDestroy(&dates);
  return rc;
}

}  // namespace
}  // namespace icalread

extern "C" {

int calparser_expand_component(CAL_VCOMPONENT* w, int type, vRecurrenceInfo* info,
                               array_t* components, int index, const char* tzid, int keep_master) {
  if (w == nullptr || w->component == nullptr || components == nullptr || !WellFormed(info))
    return 1;
  return ExpandComponent(w, type, info, components, index, tzid, keep_master,
                         Overrides(components));
}

int calparser_expand_components_list(array_t* components, int type, vvRecurrenceInfoList* recur,
                                     const char* tzid, int keep_master) {
  if (components == nullptr || recur == nullptr) return 1;
  int result = 0;
  // Occurrences generated here carry RECURRENCE-IDs too: only the list's own overrides count.
  const Overrides overrides(components);
  if (keep_master) {
    for (unsigned int i = array_count(components); i > 0; --i) {
      auto* w = static_cast<CAL_VCOMPONENT*>(array_elementat(components, i - 1));
      auto* info = static_cast<vRecurrenceInfo*>(array_elementat(recur, i - 1));
      if (w == nullptr || w->component == nullptr || !WellFormed(info)) continue;
      if (ExpandComponent(w, type, info, components, static_cast<int>(i - 1), tzid, keep_master,
                          overrides) == 2)
        result = 2;
    }
    return result;
  }
  // Each master is replaced by its occurrences; the list is put together once at the end
  // rather than moved along for every occurrence.
  const unsigned int count = array_count(components);
  std::vector<std::vector<CAL_VCOMPONENT*>> replaced;
  std::vector<char> is_replaced;
  try {
    replaced.resize(count);
    is_replaced.assign(count, 0);
  } catch (const std::bad_alloc&) {
    return 3;
  }
  for (unsigned int i = count; i > 0; --i) {
    auto* w = static_cast<CAL_VCOMPONENT*>(array_elementat(components, i - 1));
    auto* info = static_cast<vRecurrenceInfo*>(array_elementat(recur, i - 1));
    if (w == nullptr || w->component == nullptr || !WellFormed(info)) continue;
    bool freed = false;
    if (ExpandComponent(w, type, info, components, static_cast<int>(i - 1), tzid, 0, overrides,
                        &replaced[i - 1], &freed) == 2)
      result = 2;
    is_replaced[i - 1] = freed ? 1 : 0;
  }
  // The old slots are taken out of the list, which is refilled from them; the freed
  // masters are not looked at again.
  void** old = components->elements;
  components->elements = nullptr;
  components->count = 0;
  components->capacity = 0;
  for (unsigned int i = 0; i < count; ++i) {
    if (!is_replaced[i])
      array_append(components, old[i]);
    else
      for (CAL_VCOMPONENT* inst : replaced[i]) array_append(components, inst);
  }
  free(old);
  return result;
}

int calparser_free_contents_vRecurrenceInfo(vRecurrenceInfo* info) {
  if (info == nullptr) return 0;
  array_t* periods = Slot(info, CALPARSER_RECUR_PERIODS);
  calparser_recurrence_FreePeriodArrayAndDestroy(&periods);
  if (array_count(info) > CALPARSER_RECUR_PERIODS) array_modifyat(info, nullptr, CALPARSER_RECUR_PERIODS);
  for (int i = CALPARSER_RECUR_EXDATE; i >= CALPARSER_RECUR_RRULE; --i) {
    array_t* texts = Slot(info, i);
    calparser_recurrence_FreeStringArrayAndDestroy(&texts);
    if (array_count(info) > static_cast<unsigned int>(i))
      array_modifyat(info, nullptr, static_cast<unsigned int>(i));
  }
  return 0;
}

int calparser_free_contents_vvRecurrenceInfoList(vvRecurrenceInfoList* list) {
  for (unsigned int i = array_count(list); i > 0; --i) {
    auto* info = static_cast<vRecurrenceInfo*>(array_elementat(list, i - 1));
    calparser_free_contents_vRecurrenceInfo(info);
    array_clear(info);
    array_delete(info);
    array_removeat(list, i - 1);
  }
  return 0;
}

}  // extern "C"
