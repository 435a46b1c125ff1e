// The "command" and "button" elements: the script call of a page action, written into
// the template element as its text.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "acstore.h"
#include "callang.h"
#include "config.h"
#include "formexpand.h"
#include "internal/elements_internal.h"
#include "internal/pageprefs_internal.h"
#include "iso8601.h"

using namespace pageview;

namespace {

// Default cut for attribute values, counted in UTF-8 bytes rather than characters; the width and
// height of a dialog use a shorter one.
constexpr size_t kAttributeLimit = 1023;

// Gives an empty string for a missing attribute and for an empty one; present tells them apart,
// which ViewCommand needs to choose its view.
std::string Attribute(Node* node, const char* name, bool* present = nullptr, size_t limit = kAttributeLimit) {
  if (present != nullptr) *present = false;
  NamedNodeMap* attrs = node != nullptr ? node->getAttributes() : nullptr;
  Node* a = attrs != nullptr ? attrs->getNamedItem(name) : nullptr;
  if (a == nullptr) return "";
  if (present != nullptr) *present = true;
  std::string v = a->getNodeValue().utf8();
  return v.size() > limit ? v.substr(0, limit) : v;
}

// Adds a text node after the children the element already has; nothing is replaced.
void AppendText(Document* document, Node* element, const std::string& text) {
  element->appendChild(document->createTextNode(text.c_str()));
}

// Appends the "*off*" command when the name is blocked; true then.
bool Off(Document* document, Node* element, const char* name, int slot) {
  // A non-null result is the replacement element itself. Callers return at once on true, otherwise
  // the page would carry the blocked command next to it.
  Element* off = xml_is_blocked_command(document, name, slot);
  if (off != nullptr) element->appendChild(off);
  return off != nullptr;
}

// The session's default calendar group; empty when it has none.
std::string DefaultGroup(CBUserStat* user) {
  if (user == nullptr || user->acstore == nullptr) return "";
  // The preferences are read under the store's lock, and the returned string is a copy made before
  // the lock is released.
  std::lock_guard<std::mutex> hold(AcStoreLock());
  OVKUserPrefs* prefs = user->acstore->uprefs;
  return prefs != nullptr && prefs->defaultset != nullptr ? prefs->defaultset : "";
}

// Settles the view name first, since the blocking check, the script call and the plain command all
// depend on it. Each source that yields nothing falls back to "overview".
void ViewCommand(Document* document, Node* element, CBContextHolder* holder, const char* zone,
                 int slot) {
  CBUserStat* user = holder->user;
  ContextInfo* context = holder->context;
  bool hasView = false;
  std::string view = Attribute(element, "view", &hasView);
  if (!hasView) {
    view = "overview";
  } else if (view.empty()) {
    const char* prev = RequestArg(user, "prevView");
    view = prev != nullptr ? prev : "overview";
  } else if (view == "defaultview") {
    const char* pref = cal_GetUserPref("uyDefaultView", slot);
    view = pref != nullptr && pref[0] != '\0' ? pref : "overview";
  }
  // For "from_js" the date is left empty instead of taking the context's current local time.
  std::string date = Attribute(element, "date") == "from_js" ? "" : context->currentLocal;
  if (Off(document, element, view.c_str(), slot)) return;
  auto* e = static_cast<Element*>(element);
  bool option = false;
  // Only the presence of the option attribute counts; its value is ignored.
  Attribute(element, "option", &option);
  if (option) {
    std::string main = view.substr(0, view.find(':'));
    std::string text = "javascript:parent.jmain.newViewCommand('" + CommandValue(main.c_str()) + "','" +
                       CommandValue(PageTime(context->now, zone).c_str());
    if (user == nullptr) {
      text += "','true','','','0','true')";
    } else if (std::string group = DefaultGroup(user); !group.empty()) {
      text += "','force','group','" + CommandValue(group.c_str()) + "','0','true')";
    } else {
      // Without a default group the call names a calendar: the user's default one, or the login
      // name when no default is set.
      const char* own = user->defaultCalid[0] != '\0' ? user->defaultCalid : user->login;
      text += "','force','calid','" + CommandValue(own) + "','0','true')";
    }
    AppendText(document, element, text);
    return;
  }
  bool refresh = view.find("refresh:") != std::string::npos;
  const char* cache = config_get_string(config_getdefaultcache(), "browser.cache.enable", "no");
  // With the value "no" a refresh view writes nothing at all. With any other value, or a null one,
  // its first eight characters are dropped, so "refresh:overview" is written as "overview".
  if (cache != nullptr && strcmp(cache, "no") == 0) {
    if (!refresh) xml_create_view_command(document, e, view.c_str(), date.c_str(), slot);
  } else {
    std::string shown = refresh && view.size() >= 8 ? view.substr(8) : view;
    xml_create_view_command(document, e, shown.c_str(), date.c_str(), slot);
  }
}

void UrlCommand(Document* document, Node* element, CBUserStat* user) {
  std::string target = Attribute(element, "target");
  std::string text;
  if (Attribute(element, "option") == "load_in_main_window") {
    // The void keeps the value of the assignment from being taken as the content of a new page, as
    // browsers do with a javascript: address that yields a string.
    text = "javascript:void(parent.jmain.location.href='" + CommandUrl(target.c_str()) + "')";
  } else if (target.rfind("http://", 0) == 0 || target.rfind("HTTP://", 0) == 0 ||
             target.rfind("https://", 0) == 0 || target.rfind("HTTPs://", 0) == 0) {
    text = "javascript:var newWindow=window.open('" + CommandUrl(target.c_str()) + "');";
  } else {
    const char* tag = user != nullptr ? cal_i18n_get_sessionlanguagestring(user->sessionLanguage) : nullptr;
    std::string language = tag != nullptr && tag[0] != '\0' ? tag : "en";
    // The path is relative to the working directory of the process. If "html/fr/help.html" cannot
    // be read for a French session, the address uses "en", whose file is not checked.
    if (access(("html/" + language + "/" + target).c_str(), R_OK) != 0) language = "en";
    text = "javascript:var newWindow=window.open('" +
           CommandUrl((std::string(user != nullptr ? user->baseURL : "") + "/" + language + "/" + target).c_str()) +
           "');";
  }
  AppendText(document, element, text);
}

// Works out name, date and size, then leaves the command itself to xml_create_popup_command. A
// size of -1 means the template gave none; an element without a dialog starts as "new_event" with
// 0 by 0, which width and height attributes can still change.
void DialogCommand(Document* document, Node* element, CBContextHolder* holder, const char* zone,
                   bool window, int slot) {
  CBUserStat* user = holder->user;
  ContextInfo* context = holder->context;
  std::string dialog = Attribute(element, "dialog");
  int width = -1, height = -1;
  if (dialog.empty()) {
    dialog = "new_event";
    width = height = 0;
  } else if (dialog == "print") {
    // The print dialog belongs to the current view: for "dayview" the name becomes
    // "dayview:print".
    dialog = std::string(context->view) + ":print";
  }
  std::string now = PageTime(context->now, zone);
  std::string date = Attribute(element, "date");
  if (!date.empty() && date != "from_user") {
    if (date.size() > 63) date.resize(63);
    // Appends the time part of the page time. If that reads YYYYMMDDT093000, substr(8) is
    // "T093000" and the date becomes "from_jsT093000".
    if (date == "from_js" && now.size() > 8) date += now.substr(8);
  } else if (user != nullptr) {
    // The request time replaces the time of a date-time argument only: written into a
    // shorter date it would leave a gap or a cut text.
    size_t length = strnlen(user->date, sizeof user->date);
    // Positions 0 to 7 hold the day, 8 the "T" and the time starts at 9. The write goes into the
    // user's own date field, so later readers of it see the new time, even when the dialog turns
    // out to be blocked below.
    if (length >= 15 && user->date[8] == 'T' && now.size() >= 15)
      snprintf(user->date + 9, sizeof user->date - 9, "%s", now.c_str() + 9);
    date = user->date;
  }
  if (Off(document, element, dialog.c_str(), slot)) return;
  std::string w = Attribute(element, "width", nullptr, 49), h = Attribute(element, "height", nullptr, 49);
  if (!w.empty()) width = safe_atoi(w.c_str(), 650);
  if (!h.empty()) height = safe_atoi(h.c_str(), 550);
  // Comes after the width and height attributes so that it overrides them.
  if (Attribute(element, "name") == "new_event") width = height = 0;
  bool noTab = false;
  Attribute(element, "dontSetTab", &noTab);
  std::string extra = Attribute(element, "additionalAttributes");
  xml_create_popup_command(document, static_cast<Element*>(element), dialog.c_str(), date.c_str(), slot,
                           width, height, extra.empty() ? nullptr : extra.c_str(), noTab ? 1 : 0,
                           window ? 1 : 0);
}

void EventDateCommand(Document* document, Node* element, ContextInfo* context, const char* zone) {
  std::string dur = Attribute(element, "dur");
  if (dur.empty() || array_count(context->events) == 0) return;
  auto* event = static_cast<CALDB_VEVENT*>(array_elementat(context->events, 0));
  if (event == nullptr) return;
  // The start is converted to the page's zone before the duration is added, so the resulting day
  // is the local one.
  std::string start = PageTime(event->comp.start, zone);
  // Room for YYYYMMDDTHHMMSS, 15 characters, and the terminator. The text below is cut from it as
  // year (0 to 3), month (4 and 5) and day (6 and 7).
  char buffer[16];
  char* out = buffer;
  time_t t = 0;
  if (cal_addLogicalDurationToLocalISO(dur.c_str(), start.c_str(), &t, &out) != 0) return;
  std::string day = buffer;
  AppendText(document, element,
             "javascript:setLocalDate('" + day.substr(0, 4) + "','" + day.substr(4, 2) + "','" +
                 day.substr(6, 2) + "');");
}

// Counts from the start of the shown period, unlike EventDateCommand, which counts from the first
// event. A context view "dayview" leads to "dayview:main"; without one the view is "overview" with
// no suffix. A missing or rejected duration writes nothing.
void DateCommand(Document* document, Node* element, ContextInfo* context, int slot) {
  std::string dur = Attribute(element, "dur");
  if (dur.empty()) return;
  char buffer[16];
  char* out = buffer;
  time_t t = 0;
  if (cal_addLogicalDurationToLocalISO(dur.c_str(), context->startLocal, &t, &out) != 0) return;
  std::string view = context->view[0] != '\0' ? std::string(context->view) + ":main" : "overview";
  xml_create_view_command(document, static_cast<Element*>(element), view.c_str(), buffer, slot);
}

}  // namespace

extern "C" int xml_command_handler(Document* document, Node* element, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->context == nullptr || document == nullptr || element == nullptr)
    return 0;
  bool typed = false;
  std::string type = Attribute(element, "type", &typed);
  // An element without a type is skipped silently, while a type that is present but unknown is
  // reported on stderr.
  if (!typed) return 0;
  // The zone text is owned here and freed after the branches, so a branch must not return early.
  char* zone = getTimezone(slot);
  if (type == "cmd_date") {
    DateCommand(document, element, holder->context, slot);
  } else if (type == "cmd_event_date") {
    // The events are expanded only when the context has none yet; EventDateCommand writes nothing
    // if there are still none afterwards.
    if (holder->context->events == nullptr) html_expand_event(nullptr, slot);
    EventDateCommand(document, element, holder->context, zone);
  } else if (type == "cmd_view") {
    ViewCommand(document, element, holder, zone, slot);
  } else if (type == "cmd_url") {
    UrlCommand(document, element, holder->user);
  } else if (type == "cmd_dialog" || type == "cmd_subdialog" || type == "cmd_window") {
    DialogCommand(document, element, holder, zone, type == "cmd_window", slot);
  } else if (type == "cmd_action") {
    // Every "cmd_action" element becomes the logout command, whatever its other attributes say.
    xml_create_view_command(document, static_cast<Element*>(element), "logout",
                            holder->user != nullptr ? holder->user->date : "", slot);
  } else {
    fprintf(stderr, "ERROR: Unknown command \"%s\"\n", type.c_str());
  }
  free(zone);
  return 0;
}

// Unlike xml_command_handler this one goes on without a context; the base address is then empty.
extern "C" int xml_button_handler(Document* document, Node* element, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (document == nullptr || element == nullptr) return 0;
  bool typed = false;
  std::string type = Attribute(element, "type", &typed);
  if (!typed) return 0;
  bool named = false;
  std::string name = Attribute(element, "name", &named);
  if (named) static_cast<Element*>(element)->setAttribute("name", name.c_str());
  CBUserStat* user = holder != nullptr ? holder->user : nullptr;
  std::string base = user != nullptr ? user->baseURL : "";
  std::string target = Attribute(element, "target");
  std::string text;
  if (target == "main") {
    text = "javascript:x('" + CommandValue(type.c_str()) + "');";
  } else if (target.rfind("http://", 0) == 0 || target.rfind("HTTP://", 0) == 0) {
    text = "var newWindow = window.open( '" + CommandUrl((base + target).c_str()) + "' );";
  } else {
    // With the base "/cal", the directory "en" and the target "help.html" the address passed on is
    // "/cal/en/help.html".
    text = "javascript:var newWindow=window.open('" +
           CommandUrl((base + "/" + check_l10n_directory(slot) + "/" + target).c_str()) + "');";
  }
  AppendText(document, element, text);
  return 0;
}
