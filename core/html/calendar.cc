// The calendar element that frames every page, and the calendar and export form
// printers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

#include "calacl.h"
#include "calparser_time.h"
#include "calurl.h"
#include "internal/elements_internal.h"
#include "pageview_calendars.h"

using pageview::UrlValue;

namespace {

// Builds the element that frames a page, and writes working records back as form attributes. For a
// top page xml_calendar_handler makes the date local and turns each template group into a frame
// whose address repeats the request; otherwise it writes the view, the tab and the pending errors.
// The two print methods use the "e_" names that expand_calendar and expand_exportlist read from a
// later request, so a name must change on both sides together. Arg reports an empty argument as
// missing, which lets callers test for null alone.
const char* Arg(CBUserStat* user, const char* name) {
  auto* v = static_cast<const char*>(caldict_get(user != nullptr ? user->args : nullptr, name, 0));
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}

// A UTC date text of the request as wall-clock time of the user's zone, without the
// "Z" that would mark it as UTC again.
void LocaliseDate(CBUserStat* user, int slot) {
  char* tzid = getTimezone(slot);
  // A full UTC text such as "20240305T230000Z" has its "Z" at index 15. In a zone one hour ahead
  // it becomes "20240306T000000". Once the "Z" is gone a second call changes nothing, so the shift
  // cannot be applied twice.
  if (strlen(user->date) >= 16 && user->date[15] == 'Z') {
    time_t t = 0;
    char local[256];
    // The text is replaced after both conversions have succeeded; on a failure the date stays as
    // it came, in UTC.
    if (calparser_datez_to_timet(user->date, &t, nullptr, tzid) == 0 &&
        calparser_strtime(local, sizeof local, "%Y%m%dT%H%M%SZ", t, tzid) == 0 &&
        strlen(local) >= 15)
      snprintf(user->date, sizeof user->date, "%.15s", local);
  }
  free(tzid);
}

// The arguments a frame address carries once: a second "view" would name the top page
// again (the later of two equal names wins in the argument dictionary), so the frame
// would load the frame page itself; "date" would undo the local date.
bool SetByTheAddress(const char* name) {
  for (const char* own : {"view", "id", "crc", "date", "prevView"})
    if (strcasecmp(name, own) == 0) return true;
  return false;
}

// Names the frame as view and group joined by a colon: in the view "overview", the group "main"
// gives "view=overview:main". The two are encoded separately, so that this colon stays a plain
// one.
std::string FrameAddress(CBUserStat* user, ContextInfo* context, const std::string& frame) {
  std::string a = std::string(user->baseURL) + "/command.shtml?view=" + UrlValue(context->view) +
                  ":" + UrlValue(frame.c_str()) + "&id=" + UrlValue(user->sessionId) + "&crc=" +
                  std::to_string(user->crc) + "&date=" + UrlValue(user->date) + "&prevView=";
  const char* prev = Arg(user, "prevView");
  // Without a prevView argument the current view stands in, so the frame does not get an empty
  // one.
  a += UrlValue(prev != nullptr ? prev : context->view);
  for (int i = 0; i < caldict_length(user->args); ++i) {
    const char* name = caldict_get_indexed_name(user->args, i);
    if (name == nullptr || strcmp(name, "random") == 0 || strcmp(name, "payload") == 0 ||
        strcmp(name, "user") == 0 || strcmp(name, "password") == 0 || SetByTheAddress(name))
      continue;
    auto* value = static_cast<const char*>(caldict_get_indexed_value(user->args, i));
    a += "&";
    a += name;
    a += "=";
    a += UrlValue(value);
  }
  // Comes last so that it wins over a "security" argument copied from the request.
  a += "&security=1";
  return a;
}

std::string AttributeOf(Node* element, const char* name) {
  NamedNodeMap* attrs = element->getAttributes();
  Node* a = attrs != nullptr ? attrs->getNamedItem(name) : nullptr;
  // A group without a name yields an empty text, and its frame address then ends the view with a
  // bare colon.
  if (a == nullptr) return std::string();
  char text[128];
  a->getNodeValue().toChar(text, sizeof text);
  return text;
}

}  // namespace

extern "C" {

int xml_calendar_handler(Document* page, Node* element, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr) return 0;
  CBUserStat* user = holder->user;
  ContextInfo* context = holder->context;
  auto* e = static_cast<Element*>(element);
  e->setAttribute("staticBaseURL", user->baseURL);
  e->setAttribute("hostBaseURL", user->hostBaseURL);
  if (user->proxyURL != nullptr && user->proxyURL[0] != '\0')
    e->setAttribute("proxyURL", user->proxyURL);
  e->setAttribute("commandBaseURL", user->baseURL);
  // Set before the two kinds of page part ways, so the context refers to this element in either
  // case.
  context->calendarElement = element;

  if (context->flag1 != 0) {
    e->setAttribute("top", "true");
    Element* info = page->createElement("GlobalInfo");
    info->setAttribute("gID", user->sessionId != nullptr ? user->sessionId : "");
    info->setAttribute("gCRC", user->crc);
    info->setAttribute("gCurView", context->view);
    info->setAttribute("gOldView", context->view);
    // Must come before gDate and the frame addresses, as both read user->date; otherwise they
    // would carry the UTC text.
    LocaliseDate(user, slot);
    info->setAttribute("gDate", user->date);
    element->appendChild(info);
    // Frames appended meanwhile are passed over: only template children are read.
    size_t count = element->childCount();
    for (size_t i = 0; i < count; ++i) {
      Node* child = element->childAt(i);
      // Other children of the template, such as text between the groups, produce no frame.
      if (child == nullptr || child->getNodeName() != String("group")) continue;
      Element* frame = page->createElement("frame");
      frame->appendChild(
          page->createTextNode(FrameAddress(user, context, AttributeOf(child, "name")).c_str()));
      element->appendChild(frame);
    }
    return 1;
  }

  if (user->view[0] != '\0') e->setAttribute("view", user->view);
  // The tab is chosen in order: the request's argument, then the context's number, then the
  // special case of the time zone view, and last "1". A tab of 0 in the context means that none is
  // set.
  if (const char* tab = Arg(user, "tab"))
    e->setAttribute("tab", tab);
  else if (context->tab != 0)
    e->setAttribute("tab", context->tab);
  else if (strcmp(context->view, "change_timezone") == 0)
    e->setAttribute("tab", getTimezoneTab(slot));
  else
    e->setAttribute("tab", "1");
  for (CBError* error = user->errors; error != nullptr; error = error->next) {
    Element* item = page->createElement("error");
    // Written before the error's own attributes, so one of those named "type" would replace it.
    if (error->type != nullptr) item->setAttribute("type", error->type);
    for (int i = 0; i < caldict_length(error->attributes); ++i) {
      const char* name = caldict_get_indexed_name(error->attributes, i);
      auto* value = static_cast<const char*>(caldict_get_indexed_value(error->attributes, i));
      if (name != nullptr && value != nullptr) item->setAttribute(name, value);
    }
    element->appendChild(item);
  }
  return 0;
}

// Writes the working record in the form that expand_calendar reads back, so edits survive from one
// request to the next without being stored.
void print_calendar_detail(CALDB_CALPROPS* props, Document*, Element* form, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (props == nullptr || form == nullptr || holder == nullptr) return;
  if (Arg(holder->user, "e_isNew") != nullptr) form->setAttribute("e_isNew", "1");
  if (props->calid != nullptr) {
    add_xml_attribute_with_escaped_string(2, nullptr, props->calid, "e_newCalCalID", form);
    const char* colon = strchr(props->calid, ':');
    // For "ann:work" the short id is "work"; without a colon both attributes carry the whole id.
    add_xml_attribute_with_escaped_string(2, nullptr, colon != nullptr ? colon + 1 : props->calid,
                                          "e_shortCalID", form);
  }
  add_xml_attribute_with_escaped_string(2, nullptr, props->name, "e_displayName", form);
  bool freebusy = holder->context != nullptr && holder->context->freeBusy != 0;
  // Written as "0" as well, since expand_calendar looks at the value of this field and not just at
  // its presence.
  form->setAttribute("e_freebusy", freebusy ? "1" : "0");
  add_xml_attribute_with_escaped_string(2, nullptr, props->description, "e_description", form);
  if (props->tzid != nullptr) form->setAttribute("e_tzid", props->tzid);
  if (props->acl != nullptr) {
    std::string text;
    for (unsigned i = 0; i < array_count(props->acl); ++i) {
      char* entry = nullptr;
      if (acl_ACE_to_string(static_cast<CALDB_ACE*>(array_elementat(props->acl, i)), &entry) != 0 ||
          entry == nullptr)
        continue;
      // Puts the separator between entries but not before the first: two entries give "a;b".
      // expand_calendar splits the text at the same character. An entry that cannot be written as
      // text is left out without leaving an empty place.
      if (!text.empty()) text += ";";
      text += entry;
      free(entry);
    }
    form->setAttribute("e_ACL", text.c_str());
  }
  for (unsigned i = 0; i < array_count(props->owners); ++i) {
    char name[32];
    snprintf(name, sizeof name, "e_otherowner_%u", i);
    auto* owner = static_cast<const char*>(array_elementat(props->owners, i));
    form->setAttribute(name, owner != nullptr ? owner : "");
  }
}

void print_exportlist_detail(array_t* calids, Document*, Element* form, int) {
  if (form == nullptr) return;
  for (unsigned i = 0; i < array_count(calids); ++i) {
    char name[32];
    snprintf(name, sizeof name, "e_ExportCalid_%u", i);
    auto* id = static_cast<const char*>(array_elementat(calids, i));
    // A null id still gets its numbered attribute, because expand_exportlist counts up from 0 and
    // stops at the first number missing.
    form->setAttribute(name, id != nullptr ? id : "");
  }
}

}  // extern "C"
