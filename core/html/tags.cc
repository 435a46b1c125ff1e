// The tag table of page elements and its lookup.
#include <string>
#include <unordered_map>

#include "internal/pageview_internal.h"
#include "pageview_calendars.h"
#include "pageview_data.h"
#include "pageview_elements.h"

namespace {

// One table row. The map keeps the first row for a name, so a second row with the same name would
// have no effect.
struct TagRow {
  const char* name;
  xml_tag_handler handler;
};

// The container rows come first: the walk does not descend into them itself. The others
// follow in the order of the element list.
const TagRow xml_tag_array[] = {
    {"group", xml_group_handler},
    {"pref_group", xml_pref_group_handler},
    {"panel", xml_panel_handler},
    {"calendar", xml_calendar_handler},
    {"componentlist", xml_complist_handler},
    {"availabilitylist", xml_availlist_handler},
    {"tasklist", xml_tasklist_handler},
    {"usrctx", xml_userctx_handler},
    {"timectx", xml_timectx_handler},
    {"datactx", xml_datactx_handler},
    {"minical", xml_minical_handler},
    {"command", xml_command_handler},
    {"button", xml_button_handler},
    {"formdata", xml_formdata_handler},
    {"eventdata", xml_eventdata_handler},
    {"taskdata", xml_taskdata_handler},
    {"tabs", xml_tab_handler},
    {"optionsdata", xml_optionsdata_handler},
    {"caldata", xml_caldata_handler},
    {"groupdata", xml_groupdata_handler},
    {"exportdata", xml_exportdata_handler},
    {"calgroup", xml_calgroup_handler},
    {"weekcal", xml_weekcal_handler},
    {"yearcal", xml_yearcal_handler},
    {"monthcal", xml_monthcal_handler},
    {"calsearchresults", xml_calsearchresults_handler},
    {"directory_search", xml_directory_search_handler},
    {"compsearchresults", xml_compsearchresults_handler},
    {"invitationslist", xml_invitationslist_handler},
    {"errorslist", xml_errorslist_handler},
    {"userpref", xml_userpref_handler},
    {"disable", xml_disable_handler},
    {"enable", xml_enable_handler},
};

// Starting size of the map. It exceeds the 33 rows above, so filling the table at the default load
// factor causes no rehash.
constexpr size_t kBuckets = 101;

// Built before requests are served and only read afterwards.
std::unordered_map<std::string, xml_tag_handler>* ht = nullptr;

}  // namespace

namespace pageview {

// A repeated call does nothing. There is no lock, so the call must finish before other threads
// look up tags.
void BuildTagTable() {
  if (ht != nullptr) return;
  ht = new std::unordered_map<std::string, xml_tag_handler>(kBuckets);
  for (const TagRow& row : xml_tag_array) ht->emplace(row.name, row.handler);
}

// Can be called without a built table, since deleting null does nothing. Clearing the pointer
// makes later lookups return null and allows BuildTagTable to build again.
void FreeTagTable() {
  delete ht;
  ht = nullptr;
}

// Returns null for an unknown tag, a null name or a table that is not built, so callers must test
// the result. The match is exact: "panel" is found, "Panel" is not. The null test on the name has
// to come first, because find would construct a std::string from it.
xml_tag_handler FindTagHandler(const char* name) {
  if (ht == nullptr || name == nullptr) return nullptr;
  auto it = ht->find(name);
  return it == ht->end() ? nullptr : it->second;
}

}  // namespace pageview
