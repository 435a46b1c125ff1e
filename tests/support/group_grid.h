// Reading the rows of a rendered group view page with libxml2's HTML parser.
#ifndef OVKTEST_GROUP_GRID_H
#define OVKTEST_GROUP_GRID_H

#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "week_grid.h"

namespace ovktest {

// What a group view page shows: per row (the calendar id, "All" for the combined row)
// its cells as "HHMM busy|free SPAN" with the summaries of the events a cell holds
// appended as "|SUMMARY"; and the texts and attributes the page carries.
struct GroupGrid {
  bool html = false;
  std::map<std::string, std::vector<std::string>> rows;
  std::vector<std::string> names;     // the text of each row's head, in order
  std::set<std::string> dates;        // the dates (YYYYMMDD) the cells start on
  std::vector<std::string> scripts;   // text of every script element
  std::vector<std::string> links;     // every href
  std::vector<std::string> handlers;  // every attribute whose name begins with "on"
  std::vector<std::string> elements;  // the name of every element
  std::string text;                   // the whole text content
};

inline GroupGrid ReadGroupGrid(const std::string& page) {
  using namespace internal;
  GroupGrid g;
  htmlDocPtr doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), "group.html", "UTF-8",
                                  HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
  if (doc == nullptr) return g;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  g.html = root != nullptr && xmlStrcmp(root->name, BAD_CAST "html") == 0;
  if (root != nullptr) {
    WeekGrid w;
    Walk(root, &w);
    g.scripts = w.scripts;
    g.links = w.links;
    g.handlers = w.handlers;
    g.elements = w.elements;
    g.text = Text(root);
  }
  for (xmlNodePtr tr : Find(doc, root, "//table[contains(@class,'group')]//tr[@class='all' or @class='calendar']")) {
    std::string name = Text(Find(doc, tr, "th[@class='person']")[0]);
    g.names.push_back(name);
    std::vector<std::string>& cells = g.rows[Prop(tr, "class") == "all" ? "All" : Prop(tr, "data-calid")];
    for (xmlNodePtr td : Find(doc, tr, "td")) {
      std::string start = Prop(td, "data-start");
      g.dates.insert(start.substr(0, 8));
      std::string cell = (start.size() >= 13 ? start.substr(9, 4) : start) + " " + Prop(td, "class") +
                         " " + Prop(td, "colspan");
      for (xmlNodePtr s : Find(doc, td, ".//span[@class='summary']")) cell += "|" + Text(s);
      cells.push_back(cell);
    }
  }
  xmlFreeDoc(doc);
  return g;
}

}  // namespace ovktest

#endif
