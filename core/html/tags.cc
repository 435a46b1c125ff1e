// The tag table of page elements and its lookup.
#include <string>
#include <unordered_map>

#include "internal/pageview_internal.h"

namespace {

struct TagRow {
  const char* name;
  xml_tag_handler handler;
};

// In the order of the element list; a row is listed once its handler is part of the
// library. The walk does not descend into the first three itself.
const TagRow xml_tag_array[] = {
    {"group", xml_group_handler},
    {"pref_group", xml_pref_group_handler},
    {"panel", xml_panel_handler},
    {nullptr, nullptr},
};

constexpr size_t kBuckets = 101;

// Built before requests are served and only read afterwards.
std::unordered_map<std::string, xml_tag_handler>* ht = nullptr;

}  // namespace

namespace pageview {

void BuildTagTable() {
  if (ht != nullptr) return;
  ht = new std::unordered_map<std::string, xml_tag_handler>(kBuckets);
  for (const TagRow* row = xml_tag_array; row->name != nullptr; ++row)
    ht->emplace(row->name, row->handler);
}

void FreeTagTable() {
  delete ht;
  ht = nullptr;
}

xml_tag_handler FindTagHandler(const char* name) {
  if (ht == nullptr || name == nullptr) return nullptr;
  auto it = ht->find(name);
  return it == ht->end() ? nullptr : it->second;
}

}  // namespace pageview
