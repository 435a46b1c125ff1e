// Reading the week grid of a rendered week page with libxml2's HTML parser.
#ifndef OVKTEST_WEEK_GRID_H
#define OVKTEST_WEEK_GRID_H

#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <set>
#include <string>
#include <vector>

namespace ovktest {

// What a week page shows: each timed entry as "DATE HH:MM|ROW|SUMMARY" (the column's
// date, the entry's time, the hour of the row its cell begins in), each header entry as
// "DATE allday|SUMMARY", and the texts and attributes the page carries.
struct WeekGrid {
  bool html = false;
  std::multiset<std::string> entries;
  std::set<std::string> overdue;  // summaries of entries marked overdue
  std::vector<std::string> scripts;       // text of every script element
  std::vector<std::string> links;         // every href
  std::vector<std::string> handlers;      // every attribute whose name begins with "on"
  std::vector<std::string> elements;      // the name of every element
  std::string text;                       // the whole text content
};

namespace internal {

inline std::string Prop(xmlNodePtr n, const char* name) {
  xmlChar* v = xmlGetProp(n, BAD_CAST name);
  std::string s = v != nullptr ? reinterpret_cast<char*>(v) : "";
  xmlFree(v);
  return s;
}

inline std::string Text(xmlNodePtr n) {
  xmlChar* v = xmlNodeGetContent(n);
  std::string s = v != nullptr ? reinterpret_cast<char*>(v) : "";
  xmlFree(v);
  return s;
}

inline std::vector<xmlNodePtr> Find(xmlDocPtr doc, xmlNodePtr from, const char* path) {
  std::vector<xmlNodePtr> out;
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  ctx->node = from;
  xmlXPathObjectPtr r = xmlXPathEvalExpression(BAD_CAST path, ctx);
  if (r != nullptr && r->nodesetval != nullptr)
    for (int i = 0; i < r->nodesetval->nodeNr; i++) out.push_back(r->nodesetval->nodeTab[i]);
  xmlXPathFreeObject(r);
  xmlXPathFreeContext(ctx);
  return out;
}

inline void Walk(xmlNodePtr n, WeekGrid* g) {
  for (; n != nullptr; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    std::string name = reinterpret_cast<const char*>(n->name);
    g->elements.push_back(name);
    if (name == "script") g->scripts.push_back(Text(n));
    for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) {
      std::string an = reinterpret_cast<const char*>(a->name);
      if (an == "href") g->links.push_back(Prop(n, "href"));
      if (an.size() > 2 && an.compare(0, 2, "on") == 0) g->handlers.push_back(an);
    }
    Walk(n->children, g);
  }
}

}  // namespace internal

inline WeekGrid ReadWeekGrid(const std::string& page) {
  using namespace internal;
  WeekGrid g;
  htmlDocPtr doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), "week.html", "UTF-8",
                                  HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
  if (doc == nullptr) return g;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  g.html = root != nullptr && xmlStrcmp(root->name, BAD_CAST "html") == 0;
  if (root != nullptr) {
    Walk(root, &g);
    g.text = Text(root);
  }
  for (xmlNodePtr th : Find(doc, root, "//table[contains(@class,'week')]//th[@data-date]"))
    for (xmlNodePtr ev : Find(doc, th, ".//div[contains(@class,'entry')]"))
      g.entries.insert(Prop(th, "data-date") + " allday|" + Text(Find(doc, ev, ".//span[@class='summary']")[0]));
  for (xmlNodePtr tr : Find(doc, root, "//table[contains(@class,'week')]//tr[td[@class='hour']]")) {
    std::string row = Text(Find(doc, tr, "td[@class='hour']")[0]);
    for (xmlNodePtr td : Find(doc, tr, "td[@class='slot']"))
      for (xmlNodePtr ev : Find(doc, td, ".//div[contains(@class,'entry')]")) {
        std::vector<xmlNodePtr> time = Find(doc, ev, "span[@class='time']");
        std::string summary = Text(Find(doc, ev, "span[@class='summary']")[0]);
        g.entries.insert(Prop(td, "data-date") + " " + (time.empty() ? "" : Text(time[0])) + "|" + row +
                         "|" + summary);
        if (Prop(ev, "data-overdue") == "true") g.overdue.insert(summary);
      }
  }
  xmlFreeDoc(doc);
  return g;
}

// What a month page shows: each entry as "DATE HH:MM|SUMMARY" ("DATE|SUMMARY" without a
// time), the week number of each row and the dates of each row's cells; the texts and
// attributes as for the week.
struct MonthGrid {
  WeekGrid page;  // html, scripts, links, handlers, elements and text
  std::multiset<std::string> entries;
  std::vector<std::string> weeks;
  std::vector<std::vector<std::string>> rows;
};

inline MonthGrid ReadMonthGrid(const std::string& html) {
  using namespace internal;
  MonthGrid g;
  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), "month.html", "UTF-8",
                                  HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
  if (doc == nullptr) return g;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  g.page.html = root != nullptr && xmlStrcmp(root->name, BAD_CAST "html") == 0;
  if (root != nullptr) {
    Walk(root, &g.page);
    g.page.text = Text(root);
  }
  for (xmlNodePtr tr : Find(doc, root, "//table[contains(@class,'month')]//tr[td[@class='week']]")) {
    g.weeks.push_back(Text(Find(doc, tr, "td[@class='week']")[0]));
    std::vector<std::string> cells;
    for (xmlNodePtr td : Find(doc, tr, "td[@class='day']")) {
      std::string date = Prop(td, "data-date");
      cells.push_back(date);
      for (xmlNodePtr ev : Find(doc, td, ".//div[contains(@class,'entry')]")) {
        std::vector<xmlNodePtr> time = Find(doc, ev, "span[@class='time']");
        g.entries.insert(date + (time.empty() ? "" : " " + Text(time[0])) + "|" +
                         Text(Find(doc, ev, "span[@class='summary']")[0]));
      }
    }
    g.rows.push_back(cells);
  }
  xmlFreeDoc(doc);
  return g;
}

}  // namespace ovktest

#endif
