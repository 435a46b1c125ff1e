// The search result elements (calendars and components found by the search dialogs)
// and the "enable" and "disable" elements of the blocked-command list.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "caldb.h"
#include "internal/elements_internal.h"
#include "pagegroups.h"

using namespace pageview;

namespace {

// Texts go into the tree as they are and the serializer escapes them, so a name stays
// text whatever "service.http.renderhtml" says.
void SetText(Element* element, const char* name, const char* value) {
  // The helper takes the value before the name, the reverse of this function's own order.
  add_xml_attribute_with_escaped_string(2, nullptr, value, name, element);
}

// A calendar "work" with parent "jdoe" gives "jdoe:work". The calid must not be null, because a
// std::string is built from it; callers check that first.
std::string FullCalid(const CALDB_CALPROPS& props) {
  if (props.parent != nullptr && props.parent[0] != '\0')
    return std::string(props.parent) + ":" + props.calid;
  return props.calid;
}

// Compares whole identifiers, so calid must be in the full form that FullCalid builds. Entries
// without an identifier are passed over.
bool Subscribed(CBUserStat* user, const std::string& calid) {
  for (unsigned i = 0; i < array_count(user->subscribed); ++i) {
    auto* cal = static_cast<CBGroupCal*>(array_elementat(user->subscribed, i));
    if (cal != nullptr && cal->calid != nullptr && calid == cal->calid) return true;
  }
  return false;
}

}  // namespace

// Adds the calendars already chosen, then the ones found. Each way out returns 0, so the template
// walk goes on whatever was found.
extern "C" int xml_calsearchresults_handler(Document* document, Node* node, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || document == nullptr || node == nullptr) return 0;
  CBUserStat* user = holder->user;
  auto* element = static_cast<Element*>(node);
  std::vector<std::string> selected;
  if (const char* list = RequestArg(user, "selected_list")) {
    element->setAttribute("selected_list", list);
    std::string rest = list;
    while (!rest.empty()) {
      // "a,b" yields "a" and then "b". The text "a,,b" also yields an empty piece between them,
      // while a comma at the very end yields nothing more.
      size_t comma = rest.find(',');
      std::string piece = rest.substr(0, comma);
      rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
      selected.push_back(piece);
      Element* cal = document->createElement("calID");
      cal->setAttribute("calid", piece.c_str());
      CALDB_CALPROPS* props = nullptr;
      // A calendar that cannot be read or has no name still gets its calID element, just without
      // the name.
      if (caldb_ReadCalProps(nullptr, piece.c_str(), &props) == 0 && props != nullptr &&
          props->name != nullptr && props->name[0] != '\0')
        SetText(cal, "name", props->name);
      // Called after a failed read as well, which is why props starts as null.
      caldb_FreeCalProps(&props);
      element->appendChild(cal);
    }
  }
  array_t* results = user->calSearchResults;
  // A null list adds nothing here; a list with no entries adds "nomatch".
  if (results != nullptr && array_count(results) == 0) element->appendChild(document->createElement("nomatch"));
  const char* pref = cal_GetUserPref("uyDefaultView", slot);
  std::string view = pref != nullptr && pref[0] != '\0' ? pref : "overview";
  // The text belongs to this function and is freed at the end. A new return between here and there
  // would have to free it too.
  char* zone = getTimezone(slot);
  for (unsigned i = 0; i < array_count(results); ++i) {
    auto* props = static_cast<CALDB_CALPROPS*>(array_elementat(results, i));
    if (props == nullptr) continue;
    Element* cal = document->createElement("searchresultcal");
    if (props->name != nullptr) SetText(cal, "name", props->name);
    if (props->primaryowner != nullptr) SetText(cal, "owner", props->primaryowner);
    if (props->calid != nullptr) SetText(cal, "id", props->calid);
    SetText(cal, "description", props->description);
    // Without a subscription list or an identifier the element carries just its texts, with no
    // command and no flags.
    if (user->subscribed != nullptr && props->calid != nullptr) {
      std::string full = FullCalid(*props);
      std::string query = "view=" + UrlValue(view.c_str()) + "&calid=" + UrlValue(full.c_str()) +
                          "&id=" + UrlValue(user->sessionId) + "&crc=" + std::to_string(user->crc) +
                          "&tzid=" + UrlValue(zone) + "&security=1";
      add_xml_attribute_with_escaped_string(2, (std::string(user->baseURL) + "/command.shtml").c_str(),
                                            query.c_str(), "viewCommand", cal);
      bool chosen = false;
      // The match is with the full identifier: an entry "work" in selected_list does not select
      // "jdoe:work".
      for (const std::string& s : selected) chosen = chosen || s == full;
      cal->setAttribute("selected", chosen ? 1 : 0);
      cal->setAttribute("subscribed", Subscribed(user, full) ? "true" : "false");
    }
    element->appendChild(cal);
  }
  free(zone);
  return 0;
}

// Type 0 becomes an Event and type 1 a Task; components of other types are left out of the page.
extern "C" int xml_compsearchresults_handler(Document* document, Node* node, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr ||
      document == nullptr || node == nullptr)
    return 0;
  ContextInfo* context = holder->context;
  array_t* results = holder->user->compSearchResults;
  char* zone = getTimezone(slot);
  if (results != nullptr && array_count(results) == 0) node->appendChild(document->createElement("nomatch"));
  for (unsigned i = 0; i < array_count(results); ++i) {
    auto* c = static_cast<CALDB_COMPONENT*>(array_elementat(results, i));
    if (c == nullptr) continue;
    if (c->type == 0) {
      Element* e = document->createElement("Event");
      // The cast relies on CALDB_VEVENT beginning with the component, so that both share one
      // address; CALDB_VTODO below needs the same.
      print_event_detail(reinterpret_cast<CALDB_VEVENT*>(c), document, e, nullptr,
                         static_cast<Element*>(node), zone, context->rruleChanged, 1, slot);
      node->appendChild(e);
    } else if (c->type == 1) {
      auto* todo = reinterpret_cast<CALDB_VTODO*>(c);
      Element* e = document->createElement("Task");
      bool overdue = false;
      // A task without a due time, or one already completed, is not overdue.
      if (todo->due != 0 && todo->completed == 0) {
        time_t due = todo->due;
        // A task due on a date rather than at a time lasts until 23:59:59 of that day in the
        // user's zone, so it is not overdue in the course of the day.
        if (c->flags.startdate) due = getCorrectedDtDue(due, c->starttzid, zone);
        // A due time equal to the page's time already counts as overdue.
        overdue = due <= context->now;
      }
      print_task_detail(todo, document, e, overdue ? const_cast<char*>("overdue") : nullptr,
                        static_cast<Element*>(node), zone, context->rruleChanged, 0, slot);
      node->appendChild(e);
    }
  }
  free(zone);
  return 0;
}

// Does nothing itself, but returning 0 lets the walk continue with the children and siblings.
extern "C" int xml_enable_handler(Document*, Node*, int) { return 0; }

extern "C" int xml_disable_handler(Document*, Node* node, int) {
  if (node == nullptr) return 0;
  bool hasView = false, hasTab = false, hasDur = false;
  std::string view = TemplateAttribute(node, "view", &hasView);
  std::string tab = TemplateAttribute(node, "tab", &hasTab);
  std::string dur = TemplateAttribute(node, "dur", &hasDur);
  // view="dayview" with tab="2" blocks tab 2 of that view. A tab that is not a number turns into
  // -1, the value also used below where no tab is given. A tab without a view blocks nothing.
  if (hasTab) {
    if (hasView) AddBlocked(view.c_str(), safe_atoi(tab.c_str(), -1));
  } else if (hasView || hasDur) {
    // The view is taken before the duration when both are given.
    AddBlocked(hasView ? view.c_str() : dur.c_str(), -1);
  }
  return 0;
}
