// The parser entry: the stream's tokens walked twice, first for the time zones,
// calendar properties and method, then for the events and todos, whose recurring
// masters are then replaced by their instances.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "calacl.h"
#include "calparser.h"
#include "calparser_tz.h"
#include "calparser_values.h"
#include "internal/build.h"
#include "internal/comp_fields.h"
#include "internal/parser_log.h"
#include "iso8601.h"

using namespace icalread;

namespace icalread {
namespace {

const CALPARSER_TOKEN* Current(const array_iterator* it) {
  return static_cast<const CALPARSER_TOKEN*>(it->element);
}

// The 4-bit access code of a READ or WRITE value: decimal, else 0; 999 reads as 0.
uint32_t AccessCode(const char* v) {
  int n = 0;
  int len = v ? static_cast<int>(strlen(v)) : 0;
  if (len == 0 || cal_time_atoi_size(v, len, &n) != 0 || n == 999) n = 0;
  return static_cast<uint32_t>(n) & 0xfu;
}

bool IsUnsupported(iCal_Token_t component) {
  return component == ICAL_VJOURNAL || component == ICAL_VFREEBUSY || component == ICAL_X;
}

struct Pass2 {
  array_t* events = nullptr;
  array_t* todos = nullptr;
  vvRecurrenceInfoList* event_recur = nullptr;
  vvRecurrenceInfoList* todo_recur = nullptr;
  array_t* reserved1 = nullptr;
  array_t* reserved2 = nullptr;

  bool Create() {
    events = array_new();
    todos = array_new();
    event_recur = array_new();
    todo_recur = array_new();
    reserved1 = array_new();
    reserved2 = array_new();
    return events && todos && event_recur && todo_recur && reserved1 && reserved2;
  }
  void DeleteAll() {
    for (array_t* a : {events, todos, event_recur, todo_recur, reserved1, reserved2}) array_delete(a);
  }
  void FreeRecurrence() {
    for (vvRecurrenceInfoList* l : {event_recur, todo_recur}) {
      calparser_free_contents_vvRecurrenceInfoList(l);
      array_clear(l);
      array_delete(l);
    }
    event_recur = todo_recur = nullptr;
  }
};

void SetMethod(const CALPARSER_TOKEN* t, iCal_Token_t* method) {
  if (t->valuecode == 0) {
    ICALREAD_LOG(QZLOG_NOTICE, "line (%d), %s: Unknown METHOD encountered.  Assuming PUBLISH",
                 t->line, kLogName);
    *method = ICAL_PUBLISH;
  } else {
    *method = t->valuecode;
  }
}

}  // namespace
}  // namespace icalread

extern "C" {

int calparser_handle_X_QDMB_tokens(const CALPARSER_TOKEN* t, CALDB_CALPROPS* cp) {
  if (t == nullptr || cp == nullptr) return 0;
  const char* v = t->value;
  time_t when = 0;
  switch (t->code) {
    case ICAL_X_QDMB_CALPROPS_LAST_MODIFIED:
      if (v && calparser_storeDateTimePropertyNoTimeZones(&when, v) == 0 && FitsRecordTime(when))
        cp->lastmod = static_cast<int32_t>(when);
      break;
    case ICAL_X_QDMB_CALPROPS_CREATED:
      if (v && calparser_storeDateTimePropertyNoTimeZones(&when, v) == 0 && FitsRecordTime(when))
        cp->created = static_cast<int32_t>(when);
      break;
    case ICAL_X_QDMB_CALPROPS_READ:
      cp->access = (cp->access & ~0xf0000000u) | (AccessCode(v) << 28);
      break;
    case ICAL_X_QDMB_CALPROPS_WRITE:
      cp->access = (cp->access & ~0x0f000000u) | (AccessCode(v) << 24);
      break;
    case ICAL_X_QDMB_CALPROPS_DESCRIPTION: calparser_recurrence_populateProperties(&cp->description, v); break;
    case ICAL_X_QDMB_CALPROPS_PARENT_CALID: calparser_recurrence_populateProperties(&cp->parent, v); break;
    case ICAL_X_QDMB_CALPROPS_RELATIVE_CALID: calparser_recurrence_populateProperties(&cp->calid, v); break;
    case ICAL_X_QDMB_CALPROPS_CALMASTER: calparser_recurrence_populateProperties(&cp->calmaster, v); break;
    case ICAL_X_QDMB_CALPROPS_NAME: calparser_recurrence_populateProperties(&cp->name, v); break;
    case ICAL_X_QDMB_CALPROPS_CHARSET: calparser_recurrence_populateProperties(&cp->charset, v); break;
    case ICAL_X_QDMB_CALPROPS_LANGUAGE: calparser_recurrence_populateProperties(&cp->language, v); break;
    case ICAL_X_QDMB_CALPROPS_PRIMARY_OWNER: calparser_recurrence_populateProperties(&cp->primaryowner, v); break;
    case ICAL_X_QDMB_CALPROPS_TZID: calparser_recurrence_populateProperties(&cp->tzid, v); break;
    case ICAL_X_QDMB_CALPROPS_OWNERS: calparser_addStringToPropertyArray(&cp->owners, v); break;
    case ICAL_X_QDMB_CALPROPS_CHILDREN: calparser_addStringToPropertyArray(&cp->children, v); break;
    case ICAL_X_QDMB_CALPROPS_CATEGORIES: calparser_addStringToPropertyArray(&cp->categories, v); break;
    case ICAL_X_QDMB_CALPROPS_ACCESS_CONTROL_ENTRY: {
      if (cp->acl == nullptr) cp->acl = array_new();
      CALDB_ACE* ace = nullptr;
      if (cp->acl != nullptr && v != nullptr && acl_create_ace(v, &ace) == 0 && ace != nullptr)
        array_append(cp->acl, ace);
      break;
    }
    case ICAL_X_QDMB_CALPROPS_RESOURCE: {
      int n = 0;
      bool one = v != nullptr && *v != '\0' &&
                 cal_time_atoi_size(v, static_cast<int>(strlen(v)), &n) == 0 && n == 1;
      if (one)
        cp->access |= CALDB_CALPROPS_RESOURCE;
      else
        cp->access &= ~CALDB_CALPROPS_RESOURCE;
      break;
    }
    default: break;
  }
  return 0;
}

int calparser_create_components_from_tokens(array_t* components, const array_t* tokens, int pass,
                                            const char* tzid, CALDB_CALPROPS* calprops,
                                            uint32_t* method_out, const char* options) {
  if (components == nullptr) return 1;
  array_iterator it;
  if (!array_findfirst(tokens, &it) || it.element == nullptr) return 1;

  array_t* zones = nullptr;
  Pass2 p;
  if (pass == CALPARSER_PASS_1) {
    if ((zones = array_new()) == nullptr) return 3;
  } else {
    zones = static_cast<array_t*>(array_elementat(components, CALPARSER_ARRAY_TIMEZONES));
    if (!p.Create()) {
      p.DeleteAll();
      return 3;
    }
  }

  iCal_Token_t method = ICAL_PUBLISH;
  bool refused = false;
  int rc = 0;
  for (const CALPARSER_TOKEN* t = Current(&it); t != nullptr && rc != 3;) {
    bool advance = true;
    if (t->code == ICAL_BEGIN) {
      switch (t->valuecode) {
        case ICAL_VCALENDAR: break;
        case ICAL_VTIMEZONE:
          if (calparser_create_vtimezone_from_tokens(tokens, &it, zones, pass, method) == 3) rc = 3;
          break;
        case ICAL_VEVENT:
          if (BuildEvent(tokens, &it, p.events, p.event_recur, zones, pass, method, 0, options,
                         &refused) == 3)
            rc = 3;
          break;
        case ICAL_VTODO:
          if (BuildTodo(tokens, &it, p.todos, p.todo_recur, zones, pass, method, 0, options,
                        &refused) == 3)
            rc = 3;
          break;
        case ICAL_VALARM:
          ICALREAD_LOG(QZLOG_NOTICE, "line (%d), %s: VALARM in wrong scope.", t->line, kLogName);
          break;
        default:
          if (IsUnsupported(t->valuecode)) {
            ICALREAD_LOG(QZLOG_WARNING, "line (%d), %s: Unsupported component in Pobble 1.0 found.",
                         t->line, kLogName);
            calparser_create_unsupported_component_from_tokens(tokens, &it, t->valuecode, 0, 0,
                                                               pass, method);
          }
          break;
      }
      // A component cut short by the end of the calendar leaves the walk on that line.
      const CALPARSER_TOKEN* now = Current(&it);
      if (now != t && now != nullptr && now->code == ICAL_END && now->valuecode == ICAL_VCALENDAR)
        advance = false;
    } else if (t->code == ICAL_END && t->valuecode == ICAL_VCALENDAR) {
      break;
    } else if (t->code == ICAL_METHOD) {
      SetMethod(t, &method);
    } else if (pass == CALPARSER_PASS_1) {
      calparser_handle_X_QDMB_tokens(t, calprops);
    }
    if (it.element == nullptr) break;
    if (advance && !array_findnext(tokens, &it)) break;
    t = Current(&it);
  }

  if (pass == CALPARSER_PASS_1) {
    if (rc == 3) {
      CAL_VTIMEZONE_FreeCalVTimeZoneList(zones);
      array_delete(zones);
      return 3;
    }
    array_append(components, zones);
  } else {
    if (rc != 3) {
      // A series whose rule finds no instance within the search bound is refused.
      if (calparser_expand_components_list(p.events, 0, p.event_recur, tzid, 0) == 2)
        refused = true;
      if (calparser_expand_components_list(p.todos, 1, p.todo_recur, tzid, 0) == 2)
        refused = true;
    }
    array_append(components, p.events);
    array_append(components, p.todos);
    array_append(components, p.reserved1);
    array_append(components, p.reserved2);
    p.FreeRecurrence();
  }
  if (method_out != nullptr) *method_out = calparser_getCompStateMethod(method);
  if (rc == 3) return 3;
  return refused ? 2 : 0;
}

int calparser_FreeComponentArrayExceptTimeZones(array_t* components) {
  for (unsigned int i = array_count(components); i > 1; --i) {
    auto* inner = static_cast<array_t*>(array_elementat(components, i - 1));
    if (i - 1 == CALPARSER_ARRAY_EVENTS || i - 1 == CALPARSER_ARRAY_TODOS)
      calparser_FreeCalVCompList(inner);
    array_delete(inner);
    array_removeat(components, i - 1);
  }
  return 0;
}

int calparser_FreeComponentArrayAndDestroy(array_t** components) {
  if (components == nullptr || *components == nullptr) return 0;
  calparser_FreeComponentArrayExceptTimeZones(*components);
  if (array_count(*components) > 0) {
    auto* zones = static_cast<array_t*>(array_elementat(*components, 0));
    CAL_VTIMEZONE_FreeCalVTimeZoneList(zones);
    array_delete(zones);
    array_removeat(*components, 0);
  }
  array_delete(*components);
  *components = nullptr;
  return 0;
}

int calparser_prot_to_dbstruct(protstream* stream, array_t** components, int format, int,
                               const char* charset, const char* tzid, CALDB_CALPROPS* calprops,
                               uint32_t* method, const char* options) {
  if (stream == nullptr || components == nullptr) return 1;
  if (*components != nullptr) calparser_FreeComponentArrayAndDestroy(components);
  if (format < CALPARSER_FORMAT_XML || format > CALPARSER_FORMAT_ICAL_BEGIN) return 1;
  array_t* outer = array_new();
  if (outer == nullptr) return 3;
  array_t* tokens = nullptr;
  int token_rc = calparser_create_token_list(stream, &tokens, format, 0, charset);
  int rc = 2;
  if (token_rc == 0 &&
      calparser_create_components_from_tokens(outer, tokens, CALPARSER_PASS_1, tzid, calprops,
                                              method, options) == 0) {
    int pass2 = calparser_create_components_from_tokens(outer, tokens, CALPARSER_PASS_2, tzid,
                                                        calprops, method, options);
    rc = pass2 == 0 ? 0 : 2;
  }
  *components = outer;
  calparser_FreeTokenList(tokens);
  array_delete(tokens);
  return rc;
}

}  // extern "C"
