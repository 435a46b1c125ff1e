// The data elements of the export, calendar group, event and task dialogs.
#include <cstdlib>
#include <cstring>

#include "ac_fetch.h"
#include "busytime.h"
#include "calerr.h"
#include "calparser_time.h"
#include "formexpand.h"
#include "internal/elements_internal.h"
#include "ovk_domainprefs.h"
#include "pageview_data.h"

using namespace pageview;

namespace {

// The dialog offers privacy while private components are filtered in the user's domain.
void AllowPrivacy(Element* element, const CBUserStat* user) {
  if (ovk_directory_get_domain_pref_switch_login(ovk_directory_get_pref_global(),
                                                 user != nullptr ? user->login : nullptr,
                                                 OVK_PREF_FILTER_PRIVATE_EVENTS, 1) != 0)
    element->setAttribute("allowPrivacy", "true");
}

// A member's display name from its calendar's properties, read with the user's rights:
// the calendar's name, else its id. Kept in the group for the rest of the request.
void FillDisplayName(CBGroupCal* cal, CBUserStat* user, const char* zone) {
  array_t* ids = array_new();
  array_append(ids, strdup(cal->calid));
  cal_comparray* found = nullptr;
  array_t* errors = nullptr;
  ac_get_calprops(zone, ids, user->acstore, 0, &found, &errors, 0, 0);
  array_free_and_destroy(&ids);
  auto* props = found != nullptr
                    ? static_cast<CALDB_CALPROPS*>(array_elementat(found->calprops, 0))
                    : nullptr;
  if (props != nullptr) {
    const char* shown = props->name != nullptr ? props->name
                        : props->calid != nullptr ? props->calid
                                                  : cal->calid;
    cal->displayName = strdup(shown);
  }
  if (found != nullptr) cal_comparray_free_and_destroy(&found);
  if (errors != nullptr) ac_err_FreeList(&errors);
}

}  // namespace

extern "C" {

int xml_exportdata_handler(Document* document, Node* node, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  auto* element = static_cast<Element*>(node);
  if (holder == nullptr || holder->context == nullptr || document == nullptr || element == nullptr)
    return 0;
  if (holder->context->exportList == nullptr) expand_exportlist(slot);
  array_t* list = holder->context->exportList;
  for (unsigned i = 0; i < array_count(list); ++i) {
    auto* calid = static_cast<const char*>(array_elementat(list, i));
    if (calid == nullptr) continue;
    Element* e = document->createElement("exportcal");
    e->setAttribute("calid", calid);
    element->appendChild(e);
  }
  return 0;
}

int xml_groupdata_handler(Document* document, Node* node, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  auto* element = static_cast<Element*>(node);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr ||
      document == nullptr || element == nullptr)
    return 0;
  CBUserStat* user = holder->user;
  if (holder->context->group == nullptr) expand_group(slot);
  if (RequestArg(user, "e_isNew") != nullptr) element->setAttribute("e_isNew", "1");
  CBGroup* group = holder->context->group;
  if (group == nullptr) return 0;
  add_xml_attribute_with_escaped_string(2, nullptr, group->displayName, "displayName", element);
  add_xml_attribute_with_escaped_string(2, nullptr, group->description, "description", element);
  char* zone = getTimezone(slot);
  for (unsigned i = 0; i < array_count(group->calendars); ++i) {
    auto* cal = static_cast<CBGroupCal*>(array_elementat(group->calendars, i));
    if (cal == nullptr) continue;
    Element* e = document->createElement("groupcal");
    if (cal->calid != nullptr && cal->displayName == nullptr) FillDisplayName(cal, user, zone);
    add_xml_attribute_with_escaped_string(2, nullptr, cal->displayName, "displayName", e);
    if (cal->calid != nullptr) e->setAttribute("address", cal->calid);
    e->setAttribute("calendarID", static_cast<int>(i));
    element->appendChild(e);
  }
  free(zone);
  element->setAttribute("dayViewUnmerged", group->dayViewUnmerged != 0 ? "1" : "0");
  if (group->tzid != nullptr) element->setAttribute("tzid", group->tzid);
  return 0;
}

int xml_eventdata_handler(Document* document, Node* node, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  auto* element = static_cast<Element*>(node);
  if (holder == nullptr || holder->context == nullptr || document == nullptr || element == nullptr)
    return 0;
  ContextInfo* context = holder->context;
  AllowPrivacy(element, holder->user);
  if (array_count(context->events) == 0) html_expand_event(nullptr, slot);
  auto* event = static_cast<CALDB_VEVENT*>(array_elementat(context->events, 0));
  if (event == nullptr) return 0;
  char* zone = getTimezone(slot);
  // The block of the event's local day.
  char local[256] = "";
  calparser_strtime(local, sizeof local, "%Y%m%dT%H%M%SZ", event->comp.start, zone);
  TimeDateInfo block = {};
  localtime_to_dayblock(&block, local, local, zone);
  block.now = context->now;
  print_events_and_tasks(document, element, context->events, nullptr, &block, FORMAT_CHRONOLOGICAL,
                         0, 0, 0, element, zone, context->rruleChanged, slot);
  free(zone);
  return 0;
}

int xml_taskdata_handler(Document* document, Node* node, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  auto* element = static_cast<Element*>(node);
  if (holder == nullptr || holder->context == nullptr || document == nullptr || element == nullptr)
    return 0;
  ContextInfo* context = holder->context;
  AllowPrivacy(element, holder->user);
  if (array_count(context->tasks) == 0) html_default_task(slot);
  char* zone = getTimezone(slot);
  for (unsigned i = 0; i < array_count(context->tasks); ++i) {
    auto* task = static_cast<CALDB_VTODO*>(array_elementat(context->tasks, i));
    if (task == nullptr) continue;
    Element* e = document->createElement("Task");
    print_task_detail(task, document, e, nullptr, element, zone, context->rruleChanged, 0, slot);
    element->appendChild(e);
  }
  free(zone);
  return 0;
}

}  // extern "C"
