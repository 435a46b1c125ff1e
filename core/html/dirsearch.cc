// The "directory_search" element: the entries a dialog has chosen so far and the
// users, groups and resources the directory finds for the search text.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "dwpport.h"
#include "internal/elements_internal.h"
#include "internal/pageview_internal.h"
#include "qclrec.h"
#include "userlookup.h"

using namespace pageview;

namespace {

// Records "calid,n,name," of the chosen list; a name holds n characters, commas included.
std::vector<std::string> ParseSelected(Document* document, Element* element, const std::string& list) {
  std::vector<std::string> ids;
  size_t at = 0;
  while (at < list.size()) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) break;
    std::string calid = list.substr(at, comma - at);
    size_t lengthEnd = list.find(',', comma + 1);
    if (lengthEnd == std::string::npos) break;
    int n = safe_atoi(list.substr(comma + 1, lengthEnd - comma - 1).c_str(), 0);
    size_t nameStart = lengthEnd + 1;
    size_t next = list.find(',', nameStart);
    std::string name;
    if (next == std::string::npos) {
      name = list.substr(nameStart);
      at = list.size();
    } else if (static_cast<long>(next - nameStart) + 1 == n) {
      name = list.substr(nameStart, next - nameStart);
      at = next + 1;
    } else {
      size_t take = n > 0 ? static_cast<size_t>(n) : 0;
      name = list.substr(nameStart, take);
      at = nameStart + name.size() + 1;
    }
    ids.push_back(calid);
    Element* cal = document->createElement("calID");
    cal->setAttribute("calid", calid.c_str());
    cal->setAttribute("cn", name.c_str());
    cal->setAttribute("cn_size", n);
    element->appendChild(cal);
  }
  return ids;
}

void SetText(Element* element, const char* name, const char* value) {
  element->setAttribute(name, value != nullptr ? value : "");
}

}  // namespace

extern "C" int xml_directory_search_handler(Document* document, Node* node, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || document == nullptr || node == nullptr) return 0;
  CBUserStat* user = holder->user;
  auto* element = static_cast<Element*>(node);
  std::vector<std::string> selected;
  if (const char* list = RequestArg(user, "selected_list")) {
    element->setAttribute("selected_list", list);
    selected = ParseSelected(document, element, list);
  }
  NamedNodeMap* attrs = node->getAttributes();
  Node* attr = attrs != nullptr ? attrs->getNamedItem("search") : nullptr;
  std::string search = attr != nullptr ? attr->getNodeValue().utf8().substr(0, 1023) : "";
  if (search.empty() && user->searchText != nullptr) search = user->searchText;
  if (search.empty()) return 0;
  config_cache* config = config_getdefaultcache();
  int minimum = config_get_int(config, "local.lookupldap.search.minwildcardsize", 0);
  if (static_cast<long>(search.size()) < minimum) element->setAttribute("limitedsearch", minimum);
  element->setAttribute("search", search.c_str());
  char* qualified = nullptr;
  int rc = qualify_string(search.c_str(), &qualified);
  array_t* records = nullptr;
  if (rc == 0) {
    long code = 0;
    int isGroup = 0;
    rc = userattr_get_user_search(static_cast<LdPoolCtx*>(html_lookup_ldpool),
                                  static_cast<LdPoolCtx*>(html_admin_ldpool), user->login, qualified,
                                  &records, &code, &isGroup, nullptr,
                                  config_get_int(config, "calstore.userlookup.maxsize", 0));
  }
  if (rc == 0 && records != nullptr) {
    element->setAttribute("count", static_cast<int>(array_count(records)));
    for (unsigned i = 0; i < array_count(records); ++i) {
      auto* r = static_cast<cal_qclstruct*>(array_elementat(records, i));
      if (r == nullptr) continue;
      Element* u = document->createElement("user");
      SetText(u, "uid", r->userid);
      SetText(u, "emailaddress", r->mail);
      SetText(u, "calid", r->calid);
      SetText(u, "cn", r->cn);
      u->setAttribute("cn_size", r->cn != nullptr ? static_cast<int>(strlen(r->cn)) : 0);
      SetText(u, "givenname", r->givenname);
      SetText(u, "surname", r->sn);
      u->setAttribute("groupentry", r->number);
      SetText(u, "groupname", r->groupname);
      u->setAttribute("type", std::to_string(static_cast<unsigned>(r->kind)).c_str());
      const char* key = r->kind == 2 ? r->cn : r->kind == 3 ? r->groupname : r->userid;
      bool chosen = false;
      for (const std::string& s : selected) chosen = chosen || (key != nullptr && s == key);
      u->setAttribute("selected", chosen ? 1 : 0);
      element->appendChild(u);
    }
  }
  element->setAttribute("error", rc);
  free(qualified);
  cal_qclstruct_FreeList(&records);
  return 0;
}
