// Small helpers the element handlers write pages with.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "calparser_time.h"
#include "calurl.h"
#include "pageview_elements.h"
#include "pageview_dom.h"

namespace {

const char* Arg(CBUserStat* user, const char* name) {
  auto* v = static_cast<const char*>(caldict_get(user != nullptr ? user->args : nullptr, name, 0));
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}

std::string UrlEncoded(const char* text) {
  char* e = url_Encode(text != nullptr ? text : "");
  std::string s = e != nullptr ? e : "";
  free(e);
  return s;
}

}  // namespace

extern "C" {

int isHTML(const char* text) {
  if (text == nullptr) return 0;
  return strncmp(text, "<html>", 6) == 0 || strncmp(text, "<HTML>", 6) == 0 ? 1 : 0;
}

void add_xml_attribute_with_escaped_string(int mode, const char* prefix, const char* value,
                                           const char* name, Element* element) {
  if (element == nullptr || name == nullptr) return;
  if (value == nullptr || value[0] == '\0') {
    element->setAttribute(name, "");
    return;
  }
  std::string text;
  if (mode == 1 || mode == 2) {
    // Values stay raw in the tree: the serializer escapes them for XML once.
    text = value;
  } else {
    char* e = full_Encode(value);
    if (e == nullptr) return;
    text = e;
    free(e);
  }
  if (prefix != nullptr) text = std::string(prefix) + "?" + text;
  element->setAttribute(name, text.c_str());
}

time_t getTimeForDay(const char* datetime, int hour, const char* tzid) {
  char text[16] = "19700101T000000";
  if (datetime != nullptr) {
    size_t n = strnlen(datetime, 15);
    memcpy(text, datetime, n);
    text[n] = '\0';
  }
  if (strlen(text) >= 9) {
    text[9] = '\0';
    if (hour >= 24)
      strcat(text, "235959");
    else if (hour <= 0)
      strcat(text, "000000");
    else
      snprintf(text + 9, sizeof text - 9, "%02d0000", hour);
  }
  time_t t = 0;
  calparser_datez_to_timet(text, &t, nullptr, tzid);
  return t;
}

void addCommonArgs(String& address, CBUserStat* user, ContextInfo* page) {
  if (const char* prev = Arg(user, "prevView"))
    address.append("&prevView=").append(UrlEncoded(prev).c_str());
  else if (page != nullptr)
    address.append("&prevView=").append(UrlEncoded(page->view).c_str());
  if (const char* group = Arg(user, "group"))
    address.append("&group=").append(UrlEncoded(group).c_str());
  if (const char* calid = Arg(user, "calid"))
    address.append("&calid=").append(UrlEncoded(calid).c_str());
  address.append("&security=1");
}

Element* textCommandFromString(String text, Document* document, Element* element) {
  if (element == nullptr) {
    if (document == nullptr) return nullptr;
    element = document->createElement("command");
  }
  urlEncode(text);
  Document* owner = document != nullptr ? document : element->getOwnerDocument();
  if (owner != nullptr) element->appendChild(owner->createTextNode(text));
  return element;
}

}  // extern "C"

void pad_zero(String& out, const char* text, int width) {
  std::string t = text != nullptr ? text : "";
  if (width > 0 && t.size() < static_cast<size_t>(width))
    out.append(std::string(static_cast<size_t>(width) - t.size(), '0').c_str());
  out.append(t.c_str());
}

void pad_zero(String& out, int value, int width) {
  pad_zero(out, std::to_string(value).c_str(), width);
}
