// The event, todo and alarm builders of the component walk, and the skipping of
// components the parser does not keep.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "calparser.h"
#include "calparser_values.h"
#include "internal/build.h"
#include "internal/comp_fields.h"
#include "internal/parser_log.h"
#include "strarray.h"

using namespace icalread;

namespace icalread {
namespace {

const CALPARSER_TOKEN* Current(const array_iterator* it) {
  return static_cast<const CALPARSER_TOKEN*>(it->element);
}

// Clearing the element at the end of the tokens lets Current, and the builders' entry checks, see
// that nothing is left.
const CALPARSER_TOKEN* Next(const array_t* tokens, array_iterator* it) {
  if (!array_findnext(tokens, it)) {
    it->element = nullptr;
    return nullptr;
  }
  return Current(it);
}

// Accepts null, so a caller can test the result of Next without checking for the end first.
bool Is(const CALPARSER_TOKEN* t, iCal_Token_t code, iCal_Token_t value) {
  return t != nullptr && t->code == code && t->valuecode == value;
}

// Lets the alarm builder walk the alarm at it; the next token to handle after it.
const CALPARSER_TOKEN* AfterAlarm(const array_t* tokens, array_iterator* it) {
  // The alarm builder leaves the iterator on the token that stopped it. After END:VALARM this
  // steps on; a stop at END:VEVENT is returned as it is, so the component's loop still sees its
  // own end.
  const CALPARSER_TOKEN* t = Current(it);
  // Only END:VALARM belongs to the alarm; any other stop is handled by the caller.
  return Is(t, ICAL_END, ICAL_VALARM) ? Next(tokens, it) : t;
}

struct Kind {
  iCal_Token_t code;
  const char* name;
  int type;
};

constexpr Kind kEvent = {ICAL_VEVENT, "VEVENT", CALDB_COMP_EVENT};
constexpr Kind kTodo = {ICAL_VTODO, "VTODO", CALDB_COMP_TODO};

// The recurrence texts of one component.
struct Vectors {
  // Slots in the order the populate calls take them: RRULE, RDATE, EXRULE and EXDATE as string
  // arrays, then the periods. The first four and the last are created and freed by different
  // functions, so the order must not change.
  array_t* v[5] = {};
  // Frees whatever was not handed over, which covers the early returns of Build and a refused
  // component.
  ~Vectors() { Release(); }
  // May stop half-way; the slots already filled are then freed by the destructor.
  bool Create() {
    for (int i = 0; i < 4; ++i)
      if ((v[i] = strarray_new()) == nullptr) return false;
    return (v[4] = array_new()) != nullptr;
  }
  void Release() {
    calparser_recurrence_FreePeriodArrayAndDestroy(&v[4]);
    for (int i = 3; i >= 0; --i) calparser_recurrence_FreeStringArrayAndDestroy(&v[i]);
  }
  // Moves them into a new vRecurrenceInfo appended to recur.
  bool HandTo(vvRecurrenceInfoList* recur) {
    // Allocated before anything is moved, so on failure all five arrays still belong to this
    // object.
    vRecurrenceInfo* info = array_new();
    if (info == nullptr) return false;
    for (auto*& a : v) {
      array_append(info, a);
      // The info owns the array now; a pointer left here would have the destructor free it as
      // well.
      a = nullptr;
    }
    array_append(recur, info);
    return true;
  }
};

// Looks for the component's own calendar among its attendees, ignoring case, and turns the first
// match's answer into a state bit. A missing address matches a missing calendar id, and no match
// at all counts as still needing action.
uint32_t AttendeeBit(const CALDB_COMPONENT* c) {
  for (unsigned int i = 0; i < array_count(c->attendees); ++i) {
    auto* a = static_cast<const CALDB_ATTENDEE*>(array_elementat(c->attendees, i));
    if (a == nullptr) continue;
    bool same = (a->caladdress == nullptr || c->calid == nullptr)
                    ? a->caladdress == c->calid
                    : strcasecmp(a->caladdress, c->calid) == 0;
    if (!same) continue;
    switch (a->partstat) {
      case CALDB_PARTSTAT_ACCEPTED: return CALDB_STATE_ACCEPTED;
      case CALDB_PARTSTAT_DECLINED: return CALDB_STATE_DECLINED;
      case CALDB_PARTSTAT_TENTATIVE: return CALDB_STATE_TENTATIVE;
      default: return CALDB_STATE_NEEDSACTION;
    }
  }
  return CALDB_STATE_NEEDSACTION;
}

void SetState(CALDB_COMPONENT* c, iCal_Token_t method, bool event) {
  // A state word other than 1, such as one read from the component's state property, is kept.
  if (c->state != 1) return;
  uint32_t m = calparser_getCompStateMethod(method);
  bool attendees = array_count(c->attendees) > 0;
  // The word has two parts: the method above and the attendee's answer below. An event with method
  // REQUEST whose own attendee has accepted gets REQUEST and ACCEPTED; a REQUEST without attendees
  // keeps NEEDSNOACTION.
  uint32_t high = m, low = CALDB_STATE_NEEDSNOACTION;
  const char* which = "other";
  if (m == CALDB_METHOD_REQUEST) {
    which = "REQUEST";
    if (attendees) low = event ? AttendeeBit(c) : CALDB_STATE_NEEDSACTION;
  } else if (m == CALDB_METHOD_REPLY) {
    which = "REPLY";
    low = AttendeeBit(c);
    if (event && low == CALDB_STATE_NEEDSACTION) high = CALDB_METHOD_REQUEST;
  }
  c->state = CALDB_COMPSTATE(high, low);
  ICALREAD_LOG(QZLOG_DEBUG, "%s: method %s, state word 0x%x.", kLogName, which, c->state);
}

// A result of 2 means that the record cannot hold the value, and Build then refuses the whole
// component.
int Populate(const Kind& k, const CALPARSER_TOKEN* t, CALDB_COMPONENT* c,
             CAL_TIME_DURATION** duration, Vectors& vec, const array_t* zones, int attendee_flag,
             const char* options) {
  array_t** v = vec.v;
  if (k.type == CALDB_COMP_EVENT)
    return calparser_populateVEventProp(t, AsEvent(c), duration, &v[0], &v[1], &v[2], &v[3],
                                        &v[4], zones, attendee_flag, options);
  return calparser_populateVTodoProp(t, AsTodo(c), duration, &v[0], &v[1], &v[2], &v[3], &v[4],
                                     zones, attendee_flag, options);
}

// The second scan of a component: its alarms, built with the finished base time.
int BuildAlarms(const array_t* tokens, array_iterator* it, const array_iterator& begin,
                unsigned int end_index, array_t* alarms, time_t base, iCal_Token_t method,
                const char* name, bool* refused) {
  *it = begin;
  int rc = 0;
  // The iterator starts on the component's BEGIN, so the first step reaches its first property.
  const CALPARSER_TOKEN* t = Next(tokens, it);
  // The bound is exclusive: it is the index of the token that stopped the first scan, or the token
  // count when that scan ran out of tokens.
  while (t != nullptr && it->index < end_index) {
    if (t->code == ICAL_BEGIN && t->valuecode == ICAL_VALARM) {
      rc |= BuildAlarm(tokens, it, alarms, base, CALPARSER_PASS_3, method, refused);
      t = AfterAlarm(tokens, it);
      // AfterAlarm has already chosen the next token; another step here would skip one.
      continue;
    }
    if (Is(t, ICAL_END, ICAL_VALARM)) {
      ICALREAD_LOG(QZLOG_INFO,
                   "line (%d), %s: Parse error: encountered END:VALARM without matching "
                   "BEGIN:VALARM in %s.",
                   t->line, kLogName, name);
      // The first scan passes over this token in silence, so it is reported here, and the search
      // for alarms goes on.
      rc |= 2;
    } else if (t->code == ICAL_END || t->code == ICAL_BEGIN) {
      break;
    }
    t = Next(tokens, it);
  }
  return rc;
}

// Walks one component from its BEGIN to the token that stops it. In pass 2 it also builds the
// record; in other passes it just moves the iterator and returns the code. The result is 1 for
// unusable arguments or nothing after BEGIN, 2 for a parse error or refused value, and 3 when
// memory runs out. The iterator stays on the stopping token, so the caller decides how to go on.
int Build(const Kind& k, const array_t* tokens, array_iterator* it, array_t* out,
          vvRecurrenceInfoList* recur, const array_t* zones, int pass, iCal_Token_t method,
          int attendee_flag, const char* options, bool* refused_out) {
  if (tokens == nullptr || it == nullptr || it->element == nullptr) return 1;
  const bool build = pass == CALPARSER_PASS_2;
  if (build && (out == nullptr || recur == nullptr)) return 1;
  // A copy, because the alarm scan starts from here again and the refusal message needs the line
  // of the BEGIN.
  const array_iterator begin = *it;
  const CALPARSER_TOKEN* t = Next(tokens, it);
  if (t == nullptr) return 1;

  CAL_VCOMPONENT* wrapper = nullptr;
  array_t* alarms = nullptr;
  Vectors vec;
  if (build) {
    alarms = array_new();
    // One null test covers the alarm list, the recurrence arrays and the wrapper; arrays already
    // made are freed when vec goes out of scope.
    wrapper = alarms && vec.Create() ? CAL_VCOMPONENT_NEW(k.type) : nullptr;
    if (wrapper == nullptr) {
      array_delete(alarms);
      return 3;
    }
  }
  // Null outside the building pass; the loop reaches it through Populate, which is guarded by
  // build.
  CALDB_COMPONENT* c = wrapper ? wrapper->component : nullptr;
  CAL_TIME_DURATION* duration = nullptr;
  bool has_alarms = false, refused = false;
  int rc = 0;
  for (;;) {
    if (t == nullptr) {
      if (build)
        ICALREAD_LOG(QZLOG_INFO, "%s: Parse error: reached abrupt end of file in parsing %s.",
                     kLogName, k.name);
      // In the building pass the code does not discard the component: what was read so far is
      // finished and appended below, and the caller gets 2 with it.
      rc = 2;
      break;
    }
    if (t->code == ICAL_END && t->valuecode == k.code) break;
    // BEGIN and END of an alarm are let through to the branches below. Any other BEGIN or END,
    // such as BEGIN:VTODO inside an event, stops the walk and stays current for the caller.
    if ((t->code == ICAL_END || t->code == ICAL_BEGIN) && t->valuecode != ICAL_VALARM) {
      // Another component begins or ends inside this one.
      if (build)
        ICALREAD_LOG(QZLOG_INFO, "line (%d), %s: Parse error: encountered abrupt end of parsing %s.",
                     t->line, kLogName, k.name);
      rc = 2;
      break;
    }
    if (t->code == ICAL_BEGIN) {
      has_alarms = true;
      // In the building pass this just moves past the alarm. Its trigger may be relative to a
      // start or due time that comes later in the tokens, so alarms are built in a second scan.
      calparser_create_valarm_from_tokens(tokens, it, nullptr, 0, pass, method);
      t = AfterAlarm(tokens, it);
      continue;
    }
    // A stray END:VALARM is passed over.
    if (t->code != ICAL_END && build &&
        Populate(k, t, c, &duration, vec, zones, attendee_flag, options) == 2) {
      ICALREAD_LOG(QZLOG_ERR, "line (%d), %s: Value of %s cannot be stored in %s.", t->line,
                   kLogName, t->name ? t->name : calparser_getICALString(t->code), k.name);
      // The walk goes on, so that further bad values are logged too and the iterator ends where it
      // would for a good component.
      refused = true;
    }
    t = Next(tokens, it);
  }
  if (!build) return rc;

  // BuildAlarms moves the iterator; it is put back here so that the caller sees the end of the
  // component and not of its last alarm.
  const array_iterator stop = *it;
  if (k.type == CALDB_COMP_EVENT)
    calparser_event_set_defaults(AsEvent(c), duration);
  else
    calparser_todo_set_defaults(AsTodo(c), duration);
  free(duration);

  if (has_alarms) {
    unsigned int end_index = stop.element ? stop.index : array_count(tokens);
    time_t base = k.type == CALDB_COMP_EVENT ? c->start : AsTodo(c)->due;
    rc |= BuildAlarms(tokens, it, begin, end_index, alarms, base, method, k.name, &refused);
    *it = stop;
    // From here on the list belongs to the component and is not deleted separately.
    c->alarms = alarms;
  } else {
    array_delete(alarms);
  }

  // Needs the complete attendee list and any state read from the tokens, so it waits for the end
  // of the walk.
  SetState(c, method, k.type == CALDB_COMP_EVENT);
  // Must stay after the defaults: they see a start of 0 and so do not record the due time as an
  // original start.
  if (k.type == CALDB_COMP_TODO && c->start == 0 && AsTodo(c)->due != 0) c->start = AsTodo(c)->due;

  // One value that cannot be stored drops the whole component, and neither output list gets an
  // entry. The flag is set but never cleared here, so the caller must start it at false.
  if (refused) {
    ICALREAD_LOG(QZLOG_ERR, "line (%d), %s: %s refused: a value cannot be stored.",
                 static_cast<const CALPARSER_TOKEN*>(begin.element)->line, kLogName, k.name);
    CAL_VCOMPONENT_FREE(&wrapper);
    if (refused_out) *refused_out = true;
    return rc | 2;
  }
  if (k.type == CALDB_COMP_EVENT)
    calparser_isValidEvent(AsEvent(c), method);
  else
    calparser_isValidTodo(AsTodo(c), method);
  // Done before the component is appended, so a failure leaves both lists without an entry for it.
  if (!vec.HandTo(recur)) {
    CAL_VCOMPONENT_FREE(&wrapper);
    return 3;
  }
  array_append(out, wrapper);
  return rc;
}

}  // namespace

// Walks one alarm and stops on END:VALARM or on the first token that cannot belong to it. In pass
// 3 it also fills a record; in other passes it makes none.
int BuildAlarm(const array_t* tokens, array_iterator* it, array_t* alarms, time_t base, int pass,
               iCal_Token_t, bool* refused) {
  if (tokens == nullptr || it == nullptr || it->element == nullptr) return 1;
  const bool build = pass == CALPARSER_PASS_3;
  const CALPARSER_TOKEN* t = Next(tokens, it);
  if (t == nullptr) return 1;
  CALDB_VALARM* alarm = nullptr;
  if (build && (alarm = caldb_NewAlarm()) == nullptr) return 3;
  int rc = 0;
  for (;;) {
    if (t == nullptr) {
      if (build)
        ICALREAD_LOG(QZLOG_INFO, "%s: Parse error: reached abrupt end of file in parsing VALARM.",
                     kLogName);
      rc = 2;
      break;
    }
    if (Is(t, ICAL_END, ICAL_VALARM)) break;
    // Even BEGIN:VALARM ends the alarm here. It stays current, so the component's loop takes it as
    // the start of the next alarm.
    if (t->code == ICAL_END || t->code == ICAL_BEGIN) {
      if (build)
        ICALREAD_LOG(QZLOG_INFO, "line (%d), %s: Parse error: encountered abrupt end of parsing VALARM.",
                     t->line, kLogName);
      rc = 2;
      break;
    }
    if (build && calparser_populateAlarmProp(t, alarm, nullptr, base) == 2) {
      ICALREAD_LOG(QZLOG_ERR, "line (%d), %s: Value of %s cannot be stored in VALARM.", t->line,
                   kLogName, t->name ? t->name : calparser_getICALString(t->code));
      // The alarm is still finished and appended; Build drops the component when it sees the flag.
      if (refused) *refused = true;
    }
    t = Next(tokens, it);
  }
  if (build) {
    calparser_isValidAlarm(alarm);
    // An alarm that was cut short is appended too, with 2 as the result. Without a list nobody
    // would own it, so it is freed.
    if (alarms != nullptr)
      array_append(alarms, alarm);
    else
      caldb_FreeAlarm(&alarm);
  }
  return rc;
}

int BuildEvent(const array_t* tokens, array_iterator* it, array_t* events,
               vvRecurrenceInfoList* recur, const array_t* zones, int pass, iCal_Token_t method,
               int attendee_flag, const char* options, bool* refused) {
  return Build(kEvent, tokens, it, events, recur, zones, pass, method, attendee_flag, options,
               refused);
}

int BuildTodo(const array_t* tokens, array_iterator* it, array_t* todos,
              vvRecurrenceInfoList* recur, const array_t* zones, int pass, iCal_Token_t method,
              int attendee_flag, const char* options, bool* refused) {
  return Build(kTodo, tokens, it, todos, recur, zones, pass, method, attendee_flag, options,
               refused);
}

}  // namespace icalread

extern "C" {

int calparser_create_vevent_from_tokens(const array_t* tokens, array_iterator* it, array_t* events,
                                        vvRecurrenceInfoList* recur, const array_t* zones,
                                        int pass, iCal_Token_t method, int attendee_flag,
                                        const char* options) {
  // No flag is passed, so a caller of this entry learns of a refused value from the result 2,
  // which a parse error gives as well.
  return BuildEvent(tokens, it, events, recur, zones, pass, method, attendee_flag, options,
                    nullptr);
}

int calparser_create_vtodo_from_tokens(const array_t* tokens, array_iterator* it, array_t* todos,
                                       vvRecurrenceInfoList* recur, const array_t* zones, int pass,
                                       iCal_Token_t method, int attendee_flag,
                                       const char* options) {
  return BuildTodo(tokens, it, todos, recur, zones, pass, method, attendee_flag, options, nullptr);
}

int calparser_create_valarm_from_tokens(const array_t* tokens, array_iterator* it, array_t* alarms,
                                        time_t base, int pass, iCal_Token_t method) {
  return BuildAlarm(tokens, it, alarms, base, pass, method, nullptr);
}

// Moves past a component without storing anything. Its alarms are walked as units, so that their
// BEGIN and END do not look like the end of the component.
int calparser_create_unsupported_component_from_tokens(const array_t* tokens, array_iterator* it,
                                                       iCal_Token_t code, int, int, int pass,
                                                       iCal_Token_t method) {
  if (tokens == nullptr || it == nullptr || it->element == nullptr) return 1;
  // Used for log lines; the walk itself compares the code.
  const char* name = code == ICAL_VJOURNAL ? "VJOURNAL" : code == ICAL_VFREEBUSY ? "VFREEBUSY" : "X-";
  const bool log = pass == CALPARSER_PASS_2;
  const CALPARSER_TOKEN* t = Next(tokens, it);
  if (t == nullptr) return 1;
  for (;;) {
    if (t == nullptr) {
      if (log)
        ICALREAD_LOG(QZLOG_INFO, "%s: Parse error: reached abrupt end of file in parsing %s.",
                     kLogName, name);
      // Running out of tokens is 2 in every pass, though it is logged in pass 2 alone.
      return 2;
    }
    if (t->code == ICAL_END && t->valuecode == code) return 0;
    if (Is(t, ICAL_BEGIN, ICAL_VALARM)) {
      calparser_create_valarm_from_tokens(tokens, it, nullptr, 0, pass, method);
      t = AfterAlarm(tokens, it);
      continue;
    }
    if (t->code == ICAL_BEGIN || t->code == ICAL_END) {
      // Outside pass 2 a foreign BEGIN or END ends the walk quietly with 0; in pass 2 the same
      // token is logged and gives 2. The iterator stays on it either way.
      if (!log) return 0;
      ICALREAD_LOG(QZLOG_INFO, "line (%d), %s: Parse error: encountered abrupt end of parsing %s.",
                   t->line, kLogName, name);
      return 2;
    }
    t = Next(tokens, it);
  }
}

}  // extern "C"
