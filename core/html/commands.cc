// The command texts of the page elements: the popup and view commands, the one encoding
// of the values inside them, and the tests against the blocked-command list.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "caldb.h"
#include "caldict.h"
#include "calurl.h"
#include "config.h"
#include "internal/elements_internal.h"

using namespace pageview;

namespace {

bool Plain(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         strchr("-_.*@:", c) != nullptr;
}

void Escaped(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "%25";
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

std::string Fragment(const char* text, const char* keep) {
  std::string out;
  for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (Plain(c) || strchr(keep, c) != nullptr)
      out += static_cast<char>(c);
    else if (c == '%')
      out += "%25";
    else
      Escaped(out, c);
  }
  return out;
}

bool CacheOn() {
  const char* v = config_get_string(config_getdefaultcache(), "browser.cache.enable", "no");
  return v != nullptr && strcmp(v, "yes") == 0;
}

int32_t LastModified(const char* calid) {
  CALDB_CALPROPS* props = nullptr;
  if (calid == nullptr || caldb_ReadCalProps(nullptr, calid, &props) != 0 || props == nullptr)
    return 0;
  int32_t t = props->lastmod;
  caldb_FreeCalProps(&props);
  return t;
}

}  // namespace

namespace pageview {

std::string CommandValue(const char* text) {
  std::string out;
  for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (Plain(c))
      out += static_cast<char>(c);
    else if (c == ' ')
      out += '+';
    else
      Escaped(out, c);
  }
  return out;
}

std::string CommandArgs(const char* fragment) { return Fragment(fragment, "&=+"); }

std::string CommandUrl(const char* url) { return Fragment(url, "&=+/?#;,~!$()"); }

std::string UrlValue(const char* text) {
  if (text == nullptr) return std::string();
  char* e = url_Encode(text);
  std::string s = e != nullptr ? e : "";
  free(e);
  return s;
}

}  // namespace pageview

extern "C" void popup_command_string(const char* command, const char* date, int slot, int width,
                                     int height, const char* extra, int noTab, int window,
                                     String& out) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  CBUserStat* user = holder != nullptr ? holder->user : nullptr;
  ContextInfo* context = holder != nullptr ? holder->context : nullptr;
  std::string a;
  if (!noTab) {
    const char* tab = RequestArg(user, "tab");
    a += "&tab=" + (tab != nullptr ? CommandValue(tab) : std::string("1"));
  }
  if (const char* uid = RequestArg(user, "uid")) {
    a += "&uid=" + CommandValue(uid);
    if (const char* rid = RequestArg(user, "rid")) a += "&rid=" + CommandValue(rid);
    if (command != nullptr && strcmp(command, "event_recurrence") == 0 && context != nullptr &&
        array_count(context->events) > 0) {
      auto* first = static_cast<CALDB_VEVENT*>(array_elementat(context->events, 0));
      static const char* const kTabs[] = {"", "&tab=1", "&tab=2", "&tab=3", "&tab=4", "&tab=1"};
      int kind = first != nullptr ? getRecurrenceRuleValFromEvent(&first->comp) : 0;
      if (kind >= 0 && kind <= 5) a += kTabs[kind];
    }
  }
  if (const char* group = RequestArg(user, "group")) a += "&group=" + CommandValue(group);
  if (const char* calid = RequestArg(user, "calid")) a += "&calid=" + CommandValue(calid);
  if (const char* tzid = RequestArg(user, "tzid")) a += "&tzid=" + CommandValue(tzid);
  if (extra != nullptr && extra[0] != '\0') a += "&" + CommandArgs(extra);
  std::string text = "javascript:parent.newPopupCommand('" +
                     CommandValue(command != nullptr && command[0] != '\0' ? command : "overview:main") +
                     "','" + CommandValue(date) + "','" + a + "','extraargs','" +
                     std::to_string(context != nullptr ? static_cast<long>(context->now) : 0L) + "'";
  if (width > 0 && height > 0)
    text += ",'" + std::to_string(height) + "','" + std::to_string(width) + "'";
  else
    text += ",'',''";
  if (window) text += ",'true'";
  text += ")";
  out = String(text.c_str());
}

extern "C" Element* xml_create_popup_command(Document* document, Element* element,
                                             const char* command, const char* date, int slot,
                                             int width, int height, const char* extra, int noTab,
                                             int window) {
  if (element == nullptr) element = document->createElement("command");
  String text;
  popup_command_string(command, date, slot, width, height, extra, noTab, window, text);
  urlEncode(text);
  element->appendChild(document->createTextNode(text));
  return element;
}

extern "C" Element* xml_create_view_command(Document* document, Element* element,
                                            const char* view, const char* date, int slot) {
  bool given = element != nullptr;
  if (element == nullptr) element = document->createElement("command");
  CBContextHolder* holder = cal_html_GetContext(slot);
  CBUserStat* user = holder != nullptr ? holder->user : nullptr;
  const char* name = view != nullptr && view[0] != '\0' ? view : "overview";
  bool cache = CacheOn();
  std::string text = "javascript:parent.jmain.newViewCommand('" + CommandValue(name) + "','" +
                     CommandValue(date) + "'";
  text += config_get_switch(config_getdefaultcache(), "ui.toolbar.repainting.enable", 0) != 0
              ? ",'force'"
              : ",'true'";
  std::string stamp = "0";
  if (const char* calid = RequestArg(user, "calid")) {
    text += ",'calid','" + CommandValue(calid) + "'";
    if (cache) stamp = std::to_string(LastModified(calid));
  } else if (auto* group = const_cast<char*>(RequestArg(user, "group"))) {
    html_decode(group);
    char* decoded = url_Decode(group);
    text += ",'group','" + CommandValue(decoded != nullptr ? decoded : group) + "'";
    free(decoded);
    if (cache) {
      long sum = 0;
      array_t* calids = getCurrCalids(user);
      for (unsigned i = 0; i < array_count(calids); ++i)
        sum += LastModified(static_cast<const char*>(array_elementat(calids, i)));
      array_free_and_destroy(&calids);
      if (sum != 0) {
        uint32_t crc = 0;
        caldict_get_CRC32_local(std::to_string(sum).c_str(), &crc);
        stamp = std::to_string(crc);
      }
    }
  }
  text += ",'" + stamp + "','";
  static const char* const kMainViews[] = {"overview:main", "dayview:main",   "weekview:main",
                                           "monthview:main", "yearview:main", "groupview:main",
                                           "logout"};
  bool main = false;
  for (const char* v : kMainViews) main = main || strcmp(name, v) == 0;
  text += given && main && cache ? "false" : "true";
  text += "')";
  element->appendChild(document->createTextNode(text.c_str()));
  return element;
}

extern "C" Element* xml_is_blocked_command(Document* document, const char* name, int) {
  if (document == nullptr || name == nullptr || !IsBlocked(name, -1)) return nullptr;
  Element* off = document->createElement("command");
  off->appendChild(document->createTextNode("*off*"));
  return off;
}

extern "C" int xml_is_blocked_tab(const char* name, int tab, int) {
  return name != nullptr && IsBlocked(name, tab) ? 1 : 0;
}

namespace pageview {

bool IsBlocked(const char* name, int tab) {
  DLList* list = cal_html_GetBlockCommands();
  if (list == nullptr) return false;
  bool found = false;
  cal_html_LockBlockCommands();
  for (DLLink* link = list->first; link != nullptr && !found; link = link->next) {
    auto* entry = static_cast<const BlockedCommand*>(link->object);
    found = entry != nullptr && entry->tab == tab && strcmp(entry->name, name) == 0;
  }
  cal_html_UnlockBlockCommands();
  return found;
}

bool AddBlocked(const char* name, int tab) {
  DLList* list = cal_html_GetBlockCommands();
  if (list == nullptr || name == nullptr) return false;
  bool added = false;
  cal_html_LockBlockCommands();
  bool present = false;
  for (DLLink* link = list->first; link != nullptr && !present; link = link->next) {
    auto* entry = static_cast<const BlockedCommand*>(link->object);
    present = entry != nullptr && entry->tab == tab && strcmp(entry->name, name) == 0;
  }
  if (!present) {
    auto* entry = static_cast<BlockedCommand*>(calloc(1, sizeof(BlockedCommand)));
    if (entry != nullptr) {
      entry->name = strdup(name);
      entry->tab = tab;
      if (entry->name != nullptr && DLL_Append(list, entry) == 0) {
        added = true;
      } else {
        free(entry->name);
        free(entry);
      }
    }
  }
  cal_html_UnlockBlockCommands();
  return added;
}

}  // namespace pageview
