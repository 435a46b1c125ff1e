// The context elements of a page: "timectx" fixes the page's time range in the request
// context (moved by the element's "add" and "range" durations when it has them),
// "datactx" names the page's calendar and "tabs" writes the tab links of a dialog.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "calparser_time.h"
#include "internal/elements_internal.h"
#include "iso8601.h"
#include "repeater.h"

using namespace pageview;

namespace {

// One point of the range as local text and as UTC text.
void StorePoint(const std::string& local, const char* zone, char* localOut, char* utcOut) {
  // Both outputs must have room for 256 bytes. When the text does not read as a date, the local
  // copy is still stored and the UTC text is emptied, so a stale UTC time never stays beside a new
  // local one.
  snprintf(localOut, 256, "%s", local.c_str());
  time_t t = 0;
  if (calparser_datez_to_timet(local.c_str(), &t, nullptr, zone) != 0) {
    utcOut[0] = '\0';
    return;
  }
  calparser_strgmtime(utcOut, 256, "%Y%m%dT%H%M%SZ", t, zone);
}

// The date argument as a local date-time text; empty when the request has none that
// reads as a date.
std::string SelectedDate(const char* date, const char* zone) {
  // "20240315" becomes "20240315T000000". A text of 15 characters or more is cut to its date and
  // time, while one of 9 to 14 keeps only the date and gets midnight. A Z in the sixteenth place
  // marks UTC, so that text is first converted to the zone.
  size_t length = strlen(date);
  if (length < 8 || !datetime_IsParseable(date)) return "";
  if (length >= 16 && date[15] == 'Z') {
    time_t t = 0;
    if (calparser_datez_to_timet(date, &t, nullptr, zone) != 0) return "";
    char text[256];
    calparser_strtime(text, sizeof text, "%Y%m%dT%H%M%SZ", t, zone);
    return text;
  }
  if (length >= 15) return std::string(date, 15);
  return std::string(date, 8) + "T000000";
}

// The local text moved by the duration; empty when either does not read.
std::string Moved(const std::string& duration, const char* local, time_t* t) {
  // Room for a text such as "20240315T093000": 15 characters and the terminator.
  char buffer[16];
  char* out = buffer;
  if (cal_addLogicalDurationToLocalISO(duration.c_str(), local, t, &out) != 0) return "";
  return buffer;
}

}  // namespace

// Without "add" the range is the whole selected day. With it, the range already in the context is
// moved, so startLocal and endLocal must have been filled before. The result is 0 whether or not a
// range was set.
extern "C" int xml_timectx_handler(Document* document, Node* node, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr ||
      document == nullptr || node == nullptr)
    return 0;
  ContextInfo* context = holder->context;
  auto* element = static_cast<Element*>(node);
  char* zone = getTimezone(slot);
  context->now = time(nullptr);
  element->setAttribute("tzid", zone);
  char present[256];
  calparser_strtime(present, sizeof present, "%Y%m%dT%H%M%SZ", context->now, zone);

  bool hasAdd = false;
  std::string add = TemplateAttribute(node, "add", &hasAdd);
  std::string start, selected, end;
  if (hasAdd) {
    std::string range = TemplateAttribute(node, "range");
    time_t newStart = 0, movedEnd = 0;
    if (!add.empty()) start = Moved(add, context->startLocal, &newStart);
    // With no "range" the end moves by the same duration as the start.
    if (!start.empty() && range.empty()) end = Moved(add, context->endLocal, &movedEnd);
    if (!start.empty() && !range.empty()) {
      // The new end is the new start plus the length of "range". That length is measured by moving
      // the old end: rangedEnd - (currentEnd - newStart) equals newStart + (rangedEnd -
      // currentEnd). If "range" moves the old end by 86400 seconds, the new end lies 86400 seconds
      // after the new start.
      time_t currentEnd = 0, rangedEnd = 0;
      char text[16];
      std::string currentText(context->endLocal, strnlen(context->endLocal, 15));
      if (cal_time_datez_to_gmt_timet(currentText.c_str(), &currentEnd, nullptr) == 0 &&
          !Moved(range, context->endLocal, &rangedEnd).empty() &&
          cal_time_timet_to_gmtdate(rangedEnd - (currentEnd - newStart), text) == 0)
        end = text;
    }
    // A duration that does not read leaves the context's range as it was, and no time children are
    // added.
    if (start.empty() || end.empty()) {
      free(zone);
      return 0;
    }
    // The date of the new start with the present clock time.
    selected = start.substr(0, 9) + std::string(present).substr(9, 7);
    AppendTimeChild(document, element, "StartTime", start, zone);
    AppendTimeChild(document, element, "EndTime", end, zone);
    AppendTimeChild(document, element, "CurrTime", selected, zone);
  } else {
    AppendTimeChild(document, element, "CurrTime", present, zone);
    selected = SelectedDate(holder->user->date, zone);
    if (selected.empty()) selected = present;
    // The first nine characters are the date and the T, so "20240315T093000" gives a range from
    // "20240315T000000" to "20240315T235959".
    start = selected.substr(0, 9) + "000000";
    end = selected.substr(0, 9) + "235959";
    AppendTimeChild(document, element, "SelectedTime", selected, zone);
    AppendTimeChild(document, element, "StartTime", start, zone);
    AppendTimeChild(document, element, "EndTime", end, zone);
  }
  // Stored only now, because the "add" branch above works from the old values.
  StorePoint(start, zone, context->startLocal, context->startUtc);
  StorePoint(selected, zone, context->currentLocal, context->currentUtc);
  StorePoint(end, zone, context->endLocal, context->endUtc);
  free(zone);
  return 0;
}

extern "C" int xml_datactx_handler(Document* document, Node* node, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr ||
      document == nullptr || node == nullptr)
    return 0;
  const char* calid = RequestArg(holder->user, "calid");
  if (calid == nullptr) calid = holder->user->defaultCalid;
  Element* data = document->createElement("Data");
  data->setAttribute("calid", calid);
  node->appendChild(data);
  ContextInfo* context = holder->context;
  if (context->texts == nullptr) context->texts = array_new();
  // The newest calendar id goes to the front of the list, as a heap copy that the list holds.
  if (char* copy = strdup(calid)) array_insert(context->texts, 0, copy);
  return 0;
}

extern "C" int xml_tab_handler(Document* document, Node* node, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr ||
      document == nullptr || node == nullptr)
    return 0;
  CBUserStat* user = holder->user;
  ContextInfo* context = holder->context;
  bool hasCount = false;
  std::string count = TemplateAttribute(node, "count", &hasCount);
  // Only the first character counts, so "3" gives three tabs. An absent or empty count gives 0,
  // and nothing is written.
  int tabs = hasCount && !count.empty() ? count[0] - '0' : 0;
  if (tabs < 1) return 0;
  bool explicitTabs = TemplateAttribute(node, "type") == "explicit";
  // Only element children count as tabs, so white space between them in the template does not
  // shift the numbering: tab 1 is given[0].
  std::vector<Node*> given;
  if (explicitTabs)
    for (size_t i = 0; i < node->childCount(); ++i)
      if (node->childAt(i)->getNodeType() == Node::ELEMENT_NODE) given.push_back(node->childAt(i));
  const std::string view = context->view;
  for (int i = 1; i <= tabs; ++i) {
    Node* tab = nullptr;
    if (explicitTabs) {
      // A template with fewer tab elements than its count gets links for those it has.
      if (static_cast<size_t>(i) > given.size()) break;
      tab = given[i - 1];
    } else {
      tab = document->createElement("tab");
    }
    std::string text;
    if (xml_is_blocked_tab(view.c_str(), i, slot) != 0) {
      text = "*off*";
    } else {
      bool hasView = false;
      // A tab element may name its own view; one without the attribute, and every generated tab,
      // uses the page's view.
      std::string tabView = explicitTabs ? TemplateAttribute(tab, "view", &hasView) : "";
      if (!hasView) tabView = view;
      String common;
      addCommonArgs(common, user, nullptr);
      // The target also carries the end of the script call: the closing quote, the second argument
      // and the bracket. They go through urlEncode with the query, while the opening of the call
      // and the base address are put in front afterwards.
      String target(("/command.shtml?view=" + CommandValue(view.c_str()) +
                     (view == "options" ? "" : ":tabs") + "&id=" + CommandValue(user->sessionId) +
                     "&crc=" + std::to_string(user->crc) + "&tab=" + std::to_string(i) +
                     "&date=" + CommandValue(user->date) + CommandArgs(common.utf8().c_str()) +
                     "','" + CommandValue(tabView.c_str()) + "');")
                        .c_str());
      urlEncode(target);
      text = "javascript:loadtab(" + std::to_string(i) + ",'" + CommandUrl(user->baseURL) +
             target.utf8();
    }
    tab->appendChild(document->createTextNode(text.c_str()));
    // Given tabs already stand in the template and only receive their text; generated ones still
    // have to be attached.
    if (!explicitTabs) node->appendChild(tab);
  }
  return 0;
}
