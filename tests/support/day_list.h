// Reading the day page's event and task lists with libxml2's HTML parser.
#ifndef OVKTEST_DAY_LIST_H
#define OVKTEST_DAY_LIST_H

#include <set>
#include <string>
#include <vector>

#include "week_grid.h"

namespace ovktest {

// What a day page shows: its date, each event in page order as "HH:MM|SUMMARY"
// ("allday|SUMMARY" without a time), each task in page order as its summary, the
// overdue ones among them; the texts and attributes as for the week.
struct DayList {
  WeekGrid page;  // html, scripts, links, handlers, elements and text
  std::string date;
  std::vector<std::string> events;
  std::vector<std::string> tasks;
  std::set<std::string> overdue;
};

inline DayList ReadDayList(const std::string& html) {
  using namespace internal;
  DayList d;
  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), "day.html", "UTF-8",
                                  HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
  if (doc == nullptr) return d;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  d.page.html = root != nullptr && xmlStrcmp(root->name, BAD_CAST "html") == 0;
  if (root != nullptr) {
    Walk(root, &d.page);
    d.page.text = Text(root);
  }
  for (xmlNodePtr h : Find(doc, root, "//h3[@data-date]")) d.date = Prop(h, "data-date");
  for (xmlNodePtr li : Find(doc, root, "//ol[@class='day']/li[contains(@class,'event')]")) {
    std::vector<xmlNodePtr> time = Find(doc, li, "span[@class='time']");
    d.events.push_back((time.empty() ? std::string("allday") : Text(time[0])) + "|" +
                       Text(Find(doc, li, "span[@class='summary']")[0]));
  }
  for (xmlNodePtr li : Find(doc, root, "//ul[@class='tasks']/li[contains(@class,'task')]")) {
    std::string summary = Text(Find(doc, li, "span[@class='summary']")[0]);
    d.tasks.push_back(summary);
    if (Prop(li, "data-overdue") == "true") d.overdue.insert(summary);
  }
  xmlFreeDoc(doc);
  return d;
}

}  // namespace ovktest

#endif
