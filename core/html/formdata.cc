// The form data element, whose attributes become a page form's hidden fields and whose
// children carry the object being edited, and the options data element.
#include <cstdlib>
#include <cstring>
#include <string>

#include "config.h"
#include "internal/elements_internal.h"
#include "pageview_data.h"

using namespace pageview;

extern "C" {

// Fills the element and hands the same pointer back, or returns null with nothing set when the
// slot has no user or context. The order counts: session and request fields go in first, the
// detail printers then work on the same element, and the tab is settled last, because a later
// setAttribute on a name replaces the earlier value.
Element* xml_create_form_element(Document* document, Element* element, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr ||
      document == nullptr || element == nullptr)
    return nullptr;
  CBUserStat* user = holder->user;
  ContextInfo* context = holder->context;

  element->setAttribute("id", user->sessionId != nullptr ? user->sessionId : "");
  element->setAttribute("formtoken", user->formToken);
  element->setAttribute("crc", std::to_string(user->crc).c_str());
  element->setAttribute("view", "formstuff");
  // Either group or calid is set here, not both: a group in the request wins, then its calid, and
  // with neither the login serves as the calendar id.
  if (const char* group = RequestArg(user, "group"))
    element->setAttribute("group", group);
  else if (const char* calid = RequestArg(user, "calid"))
    element->setAttribute("calid", calid);
  else
    element->setAttribute("calid", user->login);
  if (const char* tzid = RequestArg(user, "tzid")) element->setAttribute("tzid", tzid);
  element->setAttribute("date", user->date);
  // Carried over only when the request has them. An i_tab set here can still be replaced by the
  // tab choice further down.
  for (const char* name : {"prevView", "i_tab", "currSelection"})
    if (const char* value = RequestArg(user, name)) element->setAttribute(name, value);
  element->setAttribute("myaction", "");
  // Set empty first so that getAttributeNode finds a node, whose value then becomes the command
  // address.
  element->setAttribute("action", "");
  if (Attr* action = element->getAttributeNode("action"))
    action->setValue((std::string(user->baseURL) + "/command.shtml").c_str());

  // The text belongs to this function and is freed at the end, so it has to outlive both the event
  // and the task printer.
  char* zone = getTimezone(slot);
  // Only the element at index 0 is edited, for events as for tasks. An event also gets a time
  // block filled from the context; a task is passed none.
  if (auto* event = static_cast<CALDB_VEVENT*>(array_elementat(context->events, 0))) {
    TimeDateInfo block = {};
    fill_timeblock_from_ci(&block, context);
    print_event_detail(event, document, element, &block, element, zone, context->rruleChanged, 1,
                       slot);
  }
  if (auto* task = static_cast<CALDB_VTODO*>(array_elementat(context->tasks, 0)))
    print_task_detail(task, document, element, nullptr, element, zone, context->rruleChanged, 1,
                      slot);
  if (user->currentGroup != nullptr) print_groupview_detail(user->currentGroup, document, element, slot);
  if (context->calprops != nullptr) print_calendar_detail(context->calprops, document, element, slot);
  if (context->group != nullptr) print_group_detail(context->group, document, element, slot);
  if (context->exportList != nullptr)
    print_exportlist_detail(context->exportList, document, element, slot);

  // The first source that answers wins: the request's tab, a nonzero tab of the context, then the
  // time zone's tab for a template of type change_timezone. With none of them an i_tab copied from
  // the request above stays.
  if (const char* tab = RequestArg(user, "tab"))
    element->setAttribute("i_tab", tab);
  else if (context->tab != 0)
    element->setAttribute("i_tab", context->tab);
  else if (TemplateAttribute(element, "type") == "change_timezone")
    element->setAttribute("i_tab", getTimezoneTab(slot));
  element->setAttribute("i_tabswitch", "0");
  element->setAttribute("i_mainview", user->view);
  element->setAttribute("i_subview", user->view);
  free(zone);
  return element;
}

// Returns 0 whether or not the element could be filled.
int xml_formdata_handler(Document* document, Node* element, int slot) {
  xml_create_form_element(document, static_cast<Element*>(element), slot);
  return 0;
}

int xml_optionsdata_handler(Document*, Node* node, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  auto* element = static_cast<Element*>(node);
  if (holder == nullptr || holder->user == nullptr || element == nullptr) return 0;
  config_cache* config = config_getdefaultcache();
  // One switch is enough. With both off the attribute is left out, not set to "false".
  if (config_get_switch(config, "ine.invitation.enable", 0) != 0 ||
      config_get_switch(config, "ine.cancellation.enable", 0) != 0)
    element->setAttribute("allowNotification", "true");
  // Codes 4 to 6 share one attribute and differ in its value: error "5" sets sourceFileError to
  // "2". A code outside the table sets nothing.
  static const struct {
    const char* error;
    const char* attribute;
    const char* value;
  } kErrors[] = {{"1", "sessionExpired", "1"},  {"2", "noValidCalendar", "1"},
                 {"3", "dateRangeError", "1"},  {"4", "sourceFileError", "1"},
                 {"5", "sourceFileError", "2"}, {"6", "sourceFileError", "3"}};
  if (const char* error = RequestArg(holder->user, "error"))
    for (const auto& row : kErrors)
      if (strcmp(error, row.error) == 0) element->setAttribute(row.attribute, row.value);
  return 0;
}

}  // extern "C"
