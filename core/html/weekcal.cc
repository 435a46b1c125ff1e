// The popup and view command texts of the page elements, the page's component fetch and
// the week element in its optimized form.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "ac.h"
#include "ac_fetch.h"
#include "calacl.h"
#include "calargs.h"
#include "calerr.h"
#include "calescape.h"
#include "calparser_time.h"
#include "calparser_tz.h"
#include "calurl.h"
#include "internal/elements_internal.h"
#include "repeater.h"
#include "strarray.h"

using namespace pageview;

namespace {

std::string DayText(time_t t, const char* zone, const char* clock) {
  std::string text = PageTime(t, zone).substr(0, 9);
  return text + clock;
}

time_t LocalTime(const std::string& text, const char* zone) {
  time_t t = 0;
  calparser_datez_to_timet(text.c_str(), &t, nullptr, zone);
  return t;
}

}  // namespace

extern "C" void popup_command_string(const char* command, const char* date, int slot, int width,
                                        int height, const char* extra, int noTab, int window,
                                        String& out) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  CBUserStat* user = holder != nullptr ? holder->user : nullptr;
  std::string a;
  if (!noTab) a += "&tab=" + std::string(RequestArg(user, "tab") != nullptr ? CommandValue(RequestArg(user, "tab")) : "1");
  if (const char* uid = RequestArg(user, "uid")) {
    a += "&uid=" + CommandValue(uid);
    if (const char* rid = RequestArg(user, "rid")) a += "&rid=" + CommandValue(rid);
  }
  if (const char* group = RequestArg(user, "group")) a += "&group=" + CommandValue(group);
  if (const char* calid = RequestArg(user, "calid")) a += "&calid=" + CommandValue(calid);
  if (const char* tzid = RequestArg(user, "tzid")) a += "&tzid=" + CommandValue(tzid);
  if (extra != nullptr) a += std::string("&") + extra;
  std::string text = std::string("javascript:parent.newPopupCommand('") +
                     (command != nullptr && command[0] != '\0' ? command : "overview:main") + "','" +
                     (date != nullptr ? date : "") + "','" + a + "','extraargs','" +
                     std::to_string(holder != nullptr ? static_cast<long>(holder->context->now) : 0L) + "'";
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
  if (element == nullptr) element = document->createElement("command");
  CBContextHolder* holder = cal_html_GetContext(slot);
  CBUserStat* user = holder != nullptr ? holder->user : nullptr;
  std::string text = std::string("javascript:parent.jmain.newViewCommand('") +
                     (view != nullptr && view[0] != '\0' ? view : "overview") + "','" +
                     CommandValue(date) + "','true'";
  if (const char* calid = RequestArg(user, "calid"))
    text += ",'calid','" + CommandValue(calid) + "'";
  else if (const char* group = RequestArg(user, "group"))
    text += ",'group','" + CommandValue(group) + "'";
  text += ")";
  element->appendChild(document->createTextNode(text.c_str()));
  return element;
}

extern "C" int html_fetch_data(TimeDateInfo* range, cal_comparray** components, array_t** errors,
                                  int slot, int busy_list) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || range == nullptr) return 0;
  cal_comparray_free_and_destroy(components);
  ac_err_FreeList(errors);
  char* zone = getTimezone(slot);
  array_t* calids = getCurrCalids(holder->user);
  int rc = ac_fetchcomponents(range->startLocal, range->endLocal, 0xfff7ffff, nullptr, 0, zone, calids,
                              holder->user->acstore, 0, 0, components, errors, busy_list ? 12 : 0, 3,
                              0, 0, nullptr, 0);
  array_free_and_destroy(&calids);
  free(zone);
  return rc;
}

extern "C" int xml_weekcal_handler(Document* document, Node* element, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || TemplateAttribute(element, "format") != "optimize") return 0;
  CBUserStat* user = holder->user;
  char* zone = getTimezone(slot);
  if (holder->context->now == 0) holder->context->now = time(nullptr);
  char day[32];
  if (datetime_IsParseable(user->date) && strlen(user->date) >= 8)
    snprintf(day, sizeof day, "%.8sT000000", user->date);
  else
    snprintf(day, sizeof day, "%s", DayText(holder->context->now, zone, "000000").c_str());
  int back = (datetime_get(day, DATETIME_DAY_OF_WEEK) - safe_atoi(cal_GetUserPref("ovkFirstDay", slot), 1) + 7) % 7;
  time_t noon = LocalTime(std::string(day, 9) + "120000", zone) - back * 86400L;
  snprintf(day, sizeof day, "%s", DayText(noon, zone, "000000").c_str());
  bool busy = false;
  TemplateAttribute(element, "showbusylist", &busy);
  optimizedWeekCalOutput(document, element, day, zone, TemplateAttribute(element, "option") == "dates",
                         slot, busy ? 1 : 0);
  free(zone);
  return 0;
}
