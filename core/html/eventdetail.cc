// The event element of a page: one event's texts, times, rights, recurrence, free/busy,
// alarms, attendees and its edit and delete commands.
#include <cstdlib>
#include <cstring>
#include <string>

#include "calargs.h"
#include "calescape.h"
#include "calparser_time.h"
#include "calurl.h"
#include "config.h"
#include "internal/elements_internal.h"

namespace pageview {

// Looks up the page context of a slot and hands on its user and context. A slot without a context
// gives a Request with its default values, so callers must be ready for one that names no user.
Request RequestOf(int slot) {
  Request r;
  if (CBContextHolder* holder = cal_html_GetContext(slot)) {
    r.user = holder->user;
    r.context = holder->context;
  }
  return r;
}

// An argument that is missing and one that is present but empty both come back as null, so callers
// need one test only. The text belongs to the user's argument dictionary and must not be freed. A
// null user is looked up in a null dictionary.
const char* RequestArg(CBUserStat* user, const char* name) {
  auto* v = static_cast<const char*>(caldict_get(user != nullptr ? user->args : nullptr, name, 0));
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}

bool IsAllowedUrl(const char* url) {
  if (url == nullptr) return false;
  return strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0 ||
         strncasecmp(url, "mailto:", 7) == 0;
}

// Returns the word the page attributes expect. An event without a calendar id is refused before
// checkAccess is asked, and the result is a literal that nobody frees.
const char* AccessFlag(const char* calid, CBUserStat* user, int right, const char* zone) {
  if (calid == nullptr) return "false";
  return checkAccess(calid, user, right, zone) != 0 ? "true" : "false";
}

// Renders t in the given zone, whereas Utc below renders it in UTC. The Z is a plain letter of the
// format here, so the text must travel together with the zone it was made for.
std::string PageTime(time_t t, const char* zone) {
  char text[256];
  calparser_strtime(text, sizeof text, "%Y%m%dT%H%M%SZ", t, zone);
  return text;
}

void AppendTimeChild(Document* document, Element* parent, const char* name, const std::string& text,
                     const char* zone) {
  char buffer[256];
  snprintf(buffer, sizeof buffer, "%s", text.c_str());
  Element* child = document->createElement(name);
  xml_format_datetime(child, buffer, zone, 1);
  parent->appendChild(child);
}

// Both a missing and an empty attribute return "", so a caller that must tell them apart passes
// present. It is set to false first and becomes true only once the attribute is found, which also
// covers a null node or a node without attributes.
std::string TemplateAttribute(Node* node, const char* name, bool* present) {
  if (present != nullptr) *present = false;
  NamedNodeMap* attrs = node != nullptr ? node->getAttributes() : nullptr;
  Node* a = attrs != nullptr ? attrs->getNamedItem(name) : nullptr;
  if (a == nullptr) return "";
  if (present != nullptr) *present = true;
  char buffer[128];
  a->getNodeValue().toChar(buffer, sizeof buffer);
  return buffer;
}

// Builds a window name that depends on the uid alone, so one event gets the same name each time.
// The leading "w" keeps the name from being empty when uid is null. The buffer from alpha_Encode
// is owned here and is freed once its text has been appended.
std::string WindowName(const char* uid) {
  char* safe = alpha_Encode(uid != nullptr ? uid : "");
  String name("w");
  name.append(safe != nullptr ? safe : "");
  free(safe);
  urlEncode(name);
  return name.utf8();
}

// The match is exact and case-sensitive, and view must not be null because it goes straight to
// strcmp.
bool IsSummaryView(const char* view) {
  static const char* const kViews[] = {"overview", "dayview", "weekview", "monthview", "groupview"};
  for (const char* v : kViews)
    if (strcmp(view, v) == 0) return true;
  return false;
}

}  // namespace pageview

using namespace pageview;

namespace {

bool SuppressesHtml(const char* view) {
  static const char* const kViews[] = {"overview",  "task_list", "new_event", "search_for_components",
                                       "monthview", "weekview",  "dayview",   "groupview",
                                       "repeating_event_delete", "reply_event"};
  for (const char* v : kViews)
    if (strcmp(view, v) == 0) return true;
  return false;
}

// The text of an HTML summary or description: a text node, so the stylesheets show it
// as text; it is never copied into the page as markup.
void AppendHtmlText(Document* document, Element* element, const char* name, const char* text) {
  Element* child = document->createElement(name);
  child->appendChild(document->createTextNode(text));
  element->appendChild(child);
}

// The times of an all-day event are dates of its own zone.
const char* StartZone(const CALDB_VEVENT* event, const char* zone) {
  return event->comp.flags.startdate && event->comp.starttzid != nullptr ? event->comp.starttzid
                                                                         : zone;
}

// The counterpart of PageTime for attributes that carry UTC; here the Z tells the truth about the
// text.
std::string Utc(time_t t) {
  char text[256];
  calparser_strgmtime(text, sizeof text, "%Y%m%dT%H%M%SZ", t, nullptr);
  return text;
}

// Joins three request arguments into one date: "2024", "03" and "05" give "20240305". If one of
// them is missing or empty no element is written, so a half-filled form leaves no partial date.
// Text beyond eight characters is cut.
void InProgressDate(Document* document, Element* element, const char* name, CBUserStat* user,
                    const char* y, const char* m, const char* d, const char* zone) {
  const char* a = RequestArg(user, y);
  const char* b = RequestArg(user, m);
  const char* c = RequestArg(user, d);
  if (a == nullptr || b == nullptr || c == nullptr) return;
  std::string date = (std::string(a) + b + c).substr(0, 8);
  AppendTimeChild(document, element, name, date, zone);
}

// Builds the script call that opens the event. The organizer's address, or the user id when there
// is no address, is compared with the event's calendar id, or with the login when the event has
// none. Equal keys choose new_event. Different keys, or no organizer at all, choose reply_event.
std::string EditCommand(CALDB_VEVENT* event, CBUserStat* user) {
  CALDB_COMPONENT& c = event->comp;
  const char* own = c.calid != nullptr ? c.calid : user->login;
  const char* key = c.organizer == nullptr
                        ? nullptr
                        : (c.organizer->caladdress != nullptr ? c.organizer->caladdress
                                                              : c.organizer->userid);
  const char* name = key != nullptr && strcmp(key, own) == 0 ? "new_event" : "reply_event";
  std::string args;
  if ((c.organizer != nullptr && c.organizer->caladdress != nullptr &&
       strcmp(c.organizer->caladdress, user->login) == 0) ||
      c.orgemail != nullptr)
    args += "&tab=1";
  // These values end up inside a single-quoted script argument, so texts go through CommandValue
  // first; an argument added here needs the same. The rid is a number and is written as it is, and
  // 0 means the event has no recurrence id.
  args += "&uid=" + CommandValue(c.uid);
  if (c.rid != 0) args += "&rid=" + std::to_string(c.rid);
  if (const char* group = RequestArg(user, "group")) args += "&group=" + CommandValue(group);
  args += "&calid=" + CommandValue(c.calid);
  args += "&i_tab=1";
  if (const char* tzid = RequestArg(user, "tzid")) args += "&tzid=" + CommandValue(tzid);
  return std::string("javascript:parent.newPopupCommand('") + name + "','" +
         CommandValue(user->date) + "','" + args + "','extraargs','" + WindowName(c.uid) +
         "','0','0','false')";
}

// An event with a recurrence id gets a popup command, any other a direct script call. The two need
// different encodings: the popup takes a query string built with UrlValue, the script takes quoted
// arguments built with CommandValue.
void DeleteCommand(CALDB_COMPONENT& c, Document* document, Element* element, CBUserStat* user,
                   const char* popupName, const char* listName, int slot) {
  Element* del = document->createElement("delete_command");
  if (c.rid != 0) {
    std::string extra = "uid=" + UrlValue(c.uid) + "&rid=" + std::to_string(c.rid);
    if (RequestArg(user, "group") != nullptr) extra += "&calid=" + UrlValue(c.calid);
    xml_create_popup_command(document, del, popupName, user->date, slot, 500,
                             150, extra.c_str(), 0, 0);
  } else {
    std::string text = std::string("javascript:parent.jmain.delEventTaskCommand('") + listName +
                       "','" + CommandValue(c.calid) + "'";
    // The optional pair tells which list the page shows, and group wins over calid. With group=g1
    // and view=dayview the tail of the call is ,'group','g1','dayview' followed by the uid.
    if (const char* group = RequestArg(user, "group"))
      text += ",'group','" + CommandValue(group) + "'";
    else if (const char* calid = RequestArg(user, "calid"))
      text += ",'calid','" + CommandValue(calid) + "'";
    text += ",'" + CommandValue(RequestArg(user, "view")) + "','" + CommandValue(c.uid) + "')";
    del->appendChild(document->createTextNode(text.c_str()));
  }
  element->appendChild(del);
}

}  // namespace

namespace pageview {

// Writes the edit and delete commands in that order. The caller supplies the finished edit text
// and the popup and list names, so nothing here depends on the component being an event.
void AppendComponentCommands(CALDB_COMPONENT& c, Document* document, Element* element,
                             CBUserStat* user, const std::string& edit, const char* popupName,
                             const char* listName, int slot) {
  Element* e = document->createElement("edit_command");
  e->appendChild(document->createTextNode(edit.c_str()));
  element->appendChild(e);
  DeleteCommand(c, document, element, user, popupName, listName, slot);
}

}  // namespace pageview

// Fills one event element. Texts, start and end, and delete access are written for each event; the
// full block follows unless the template asks for a summary; attendees and commands come last. It
// returns without writing when the event, document, element or page context is missing.
extern "C" void print_event_detail(CALDB_VEVENT* event, Document* document, Element* element,
                                   TimeDateInfo* block, Element* templateNode, char* tzid,
                                   int rruleChanged, int noHTML, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (event == nullptr || document == nullptr || element == nullptr || holder == nullptr) return;
  CBUserStat* user = holder->user;
  const char* view = holder->context->view;
  CALDB_COMPONENT& c = event->comp;
  // This array is owned here and freed on the last line. A return added in between would have to
  // free it too.
  array_t* calids = getCurrCalids(user);
  // The short form needs both conditions: a view from the IsSummaryView list and data="summary" on
  // the template node. An event dialog therefore stays complete even if its template carries that
  // attribute.
  bool summary = IsSummaryView(view) && TemplateAttribute(templateNode, "data") == "summary";
  bool noHtml = noHTML != 0;
  // In these views HTML needs two permissions: the configuration must say exactly "yes" and the
  // caller must pass noHTML as 0. An absent setting counts as no. In other views the caller's flag
  // decides alone.
  if (SuppressesHtml(view)) {
    const char* render = config_get_string(config_getdefaultcache(), "service.http.renderhtml", nullptr);
    noHtml = render == nullptr || strcmp(render, "yes") != 0 || noHTML != 0;
  }
  if (c.summary != nullptr) {
    add_xml_attribute_with_escaped_string(2, nullptr, c.summary, "e_Summary", element);
    if (!noHtml && isHTML(c.summary)) {
      element->setAttribute("isHTML_Summary", "true");
      AppendHtmlText(document, element, "HTMLSummary", c.summary);
    }
  }
  if (user->currentCalCount > 1) element->setAttribute("e_displayCalendar", "true");
  element->setAttribute("e_deleteAccessAllowed", AccessFlag(c.calid, user, 4, tzid));
  if (c.uid != nullptr) element->setAttribute("e_uid", c.uid);
  if (c.description != nullptr) {
    add_xml_attribute_with_escaped_string(2, nullptr, c.description, "e_Description", element);
    if (!noHtml && isHTML(c.description)) {
      element->setAttribute("isHTML_Description", "true");
      AppendHtmlText(document, element, "HTMLDescription", c.description);
    }
  }
  if (c.location != nullptr)
    add_xml_attribute_with_escaped_string(2, nullptr, c.location, "e_Location", element);
  element->setAttribute("e_Priority", static_cast<unsigned>(c.flags.priority));
  element->setAttribute("e_allday", c.flags.startdate ? "1" : "0");
  // The end uses the start's zone as well, so both dates of an all-day event are taken from the
  // same calendar day reckoning. A time of 0 means unset and writes no element.
  const char* startZone = StartZone(event, tzid);
  if (c.start != 0) AppendTimeChild(document, element, "StartTime", PageTime(c.start, startZone), tzid);
  if (event->end != 0) AppendTimeChild(document, element, "EndTime", PageTime(event->end, startZone), tzid);
  element->setAttribute("e_opaque", (c.flags2 & CALDB_FLAGS2_TRANSP) != 0 ? "false" : "true");

  if (!summary) {
    if (c.summary != nullptr)
      add_xml_attribute_with_escaped_string(2, nullptr, c.summary, "e_Summary_urlencoded", element);
    if (IsNewComponent(c)) element->setAttribute("e_isNewEvent", "true");
    element->setAttribute("e_writeAccessAllowed", AccessFlag(c.calid, user, 2, tzid));
    // An event without a calendar id borrows the first of the user's current calendars. That
    // pointer may lie inside calids, which is one more reason to free the array only at the end.
    const char* calid = c.calid != nullptr ? c.calid
                                           : static_cast<const char*>(array_elementat(calids, 0));
    if (calid != nullptr) {
      element->setAttribute("e_Calid", calid);
      add_xml_attribute_with_escaped_string(3, nullptr, calid, "e_Calid_encoded", element);
      const char* org = holder->context->newOrgCalid;
      element->setAttribute("e_org_Calid", org != nullptr ? org : calid);
    }
    if (c.uid != nullptr) add_xml_attribute_with_escaped_string(3, nullptr, c.uid, "e_uid_encoded", element);
    setRecurrenceIDAttributeHelper(c.rid, element);
    if (config_get_switch(config_getdefaultcache(), "ui.eventdialog.inform.enable", 0) == 1)
      element->setAttribute("enable_inform", "true");
    if (IsAllowedUrl(c.url)) element->setAttribute("e_URL", c.url);
    if (c.compclass != nullptr) {
      // Lowercases the class inside the event itself, so whoever reads the event afterwards sees
      // the changed text.
      cal_parseutil_str_tolower(c.compclass);
      element->setAttribute("e_Class", c.compclass);
    }
    if (c.orgemail != nullptr) element->setAttribute("e_OrganizerEmail", c.orgemail);
    // The fallback runs from the organizer's address to the calendar id chosen above, then to an
    // empty text, so the attribute is written in each case.
    const char* organizer = c.organizer != nullptr && c.organizer->caladdress != nullptr
                                ? c.organizer->caladdress
                                : (calid != nullptr ? calid : "");
    element->setAttribute("e_Organizer", organizer);
    if (c.charset != nullptr) element->setAttribute("e_Charset", c.charset);
    if (c.language != nullptr) element->setAttribute("e_Language", c.language);
    if (c.starttzid != nullptr) element->setAttribute("e_DtStartTZID", c.starttzid);
    element->setAttribute("e_repeatModifier", "");
    if (c.rid != 0) element->setAttribute("e_dtRecurrenceID", Utc(c.rid).c_str());
    if (c.created != 0) element->setAttribute("e_dtCreated", Utc(c.created).c_str());
    if (c.lastmod != 0) element->setAttribute("e_dtModified", Utc(c.lastmod).c_str());
    if (c.dtstamp != 0) element->setAttribute("e_dtStamp", Utc(c.dtstamp).c_str());
    if (c.start != 0) element->setAttribute("e_dtstart", Utc(c.start).c_str());
    // Only the first recurrence rule is shown. Without one, e_existingRRule is still written, but
    // empty, and e_rrule_notset marks the difference.
    auto* rule = static_cast<char*>(array_elementat(c.rrules, 0));
    element->setAttribute("e_existingRRule", rule != nullptr ? rule : "");
    if (rule != nullptr)
      outputRRule(document, element, rule, tzid);
    else
      element->setAttribute("e_rrule_notset", "true");
    element->setAttribute("e_rruleChanged", rruleChanged != 0 ? "true" : "false");
    // The recurrence dialog gets the user's unsaved choices back from the request, apart from the
    // stored rule above. Arguments that are missing or empty leave no attribute.
    if (strcmp(view, "event_recurrence") == 0) {
      element->setAttribute("recurrence_bound",
                            config_get_int(config_getdefaultcache(), "calstore.recurrence.bound", 60));
      if (const char* v = RequestArg(user, "currSelection")) element->setAttribute("currSelection", v);
      if (const char* v = RequestArg(user, "range")) element->setAttribute("inprog_range", v);
      if (const char* v = RequestArg(user, "COUNT")) element->setAttribute("inprog_count", v);
      InProgressDate(document, element, "inprog_StartTime", user, "ccyy", "mm", "dd", tzid);
      InProgressDate(document, element, "inprog_UntilTime", user, "untilccyy", "untilmm", "untildd", tzid);
    }
    if (event->end != 0) {
      element->setAttribute("e_dtend", Utc(event->end).c_str());
      char hours[16], minutes[16];
      getDurationFromTime(c.start, event->end, hours, minutes);
      element->setAttribute("e_durhour", hours);
      element->setAttribute("e_durmin", minutes);
    }
    element->setAttribute("e_iSequence", static_cast<unsigned>(c.sequence));
    // The presence of includeAvailability is what counts; its value is not looked at. The same
    // template node goes on to addFreeBusyList, which reads the default hours from it.
    bool availability = false;
    TemplateAttribute(templateNode, "includeAvailability", &availability);
    if (availability) addFreeBusyList(event, document, element, block, user, templateNode, slot);
    print_alarms(c.alarms, element, document, c.start, tzid);
  }
  print_attendees(event, element, document, calids, summary ? 1 : 0);
  // Without an organizer and an organizer's e-mail address the element carries neither an edit nor
  // a delete command. This applies to the summary form too.
  if (c.organizer != nullptr || c.orgemail != nullptr)
    AppendComponentCommands(c, document, element, user, EditCommand(event, user),
                            "repeating_event_delete", "new_event", slot);
  array_free_and_destroy(&calids);
}
