// The user context element: the user, the user's preferences, the subscribed calendars
// with the user's rights on each, the calendar groups and the selected calendar or group.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ac_fetch.h"
#include "busytime.h"
#include "calacl.h"
#include "caldb.h"
#include "calerr.h"
#include "calescape.h"
#include "callang.h"
#include "calurl.h"
#include "calversion.h"
#include "config.h"
#include "internal/elements_internal.h"
#include "pageview_data.h"

using namespace pageview;

namespace {

// The error code that AppendSubscribed reports as a refused calendar and not as a missing one.
constexpr int kAccessDenied = 28;

// The stored properties of a calendar, only when the user may read them; caller frees.
CALDB_CALPROPS* ReadableProps(const char* calid, CBUserStat* user) {
  // The result is null for a null id, a failed read and a refused calendar alike, so callers
  // cannot tell these apart. A record that came back along with an error is released too.
  CALDB_CALPROPS* props = nullptr;
  if (calid == nullptr || caldb_ReadCalProps(nullptr, calid, &props) != 0 || props == nullptr) {
    if (props != nullptr) caldb_FreeCalProps(&props);
    return nullptr;
  }
  // The same pointer is returned on the next line, so this relies on caldb_FreeCalProps clearing
  // it.
  if (checkCalpropsAccess(props, user, ACL_RIGHT_READ) == 0) caldb_FreeCalProps(&props);
  return props;
}

void AppendUser(Document* document, Element* element, CBUserStat* user) {
  Element* e = document->createElement("user");
  // The name is encoded for use in scripts. If the encoder returns null or an empty text, the
  // plain login is used.
  char* js = cal_parseutil_JSencode(user->login);
  e->setAttribute("name", js != nullptr && js[0] != '\0' ? js : user->login);
  free(js);
  if (user->firstName != nullptr) e->setAttribute("firstName", user->firstName);
  if (user->lastName != nullptr) e->setAttribute("lastName", user->lastName);
  if (user->fullName != nullptr) e->setAttribute("fullName", user->fullName);
  if (user->mail != nullptr) e->setAttribute("mail", user->mail);
  // A negative language means none is set and leaves the attribute out; a language without a tag
  // becomes "en".
  if (user->sessionLanguage >= 0) {
    const char* tag = cal_i18n_get_sessionlanguagestring(user->sessionLanguage);
    e->setAttribute("language", tag != nullptr && tag[0] != '\0' ? tag : "en");
  }
  element->appendChild(e);
}

// One "calID" of the subscribed list, or a "DWPNode" of the remote errors.
void AppendSubscribed(Document* document, Element* calendars, Element* remote, CBGroupCal* cal,
                      CBUserStat* user, bool modtime) {
  Element* e = document->createElement("calID");
  e->setAttribute("name", cal->calid);
  // Modification times cost a further read of each calendar, so they are written only when asked
  // for. A calendar the user may not read gets none.
  if (modtime) {
    if (CALDB_CALPROPS* stored = ReadableProps(cal->calid, user)) {
      e->setAttribute("modtime", std::to_string(stored->lastmod).c_str());
      caldb_FreeCalProps(&stored);
    }
  }
  array_t* ids = array_new();
  // The list gets its own copy of the id, because array_free_and_destroy below frees the elements
  // and cal keeps using its own.
  array_append(ids, strdup(cal->calid));
  cal_comparray* found = nullptr;
  array_t* errors = nullptr;
  int rc = ac_get_calprops(nullptr, ids, user->acstore, 0, &found, &errors, 0, 0);
  array_free_and_destroy(&ids);
  // An entry in the error list says more than the return code and takes precedence over it.
  // Properties count only when the resulting code is 0.
  auto* first = static_cast<ac_err*>(array_elementat(errors, 0));
  int code = first != nullptr ? first->error : rc;
  auto* props = found != nullptr && code == 0
                    ? static_cast<CALDB_CALPROPS*>(array_elementat(found->calprops, 0))
                    : nullptr;
  if (props == nullptr) {
    // Codes in this range go to the page's separate error list, when there is one, and the calID
    // element then carries no error attribute. Any other code marks the calID itself, as refused
    // for kAccessDenied and as not existing otherwise.
    if (cal_checkErrorRange(1, code)) {
      if (remote != nullptr) {
        Element* node = document->createElement("DWPNode");
        node->setAttribute("DWPCalID", cal->calid);
        node->setAttribute("DWPErrNo", code);
        remote->appendChild(node);
      }
    } else {
      e->setAttribute("error", code == kAccessDenied ? "CALENDAR_ACCESS_ERROR"
                                                     : "CALENDAR_DOES_NOT_EXIST_ERROR");
    }
  } else {
    if (checkCalcomponentsAccess(props, user, ACL_RIGHT_WRITE) == 0)
      e->setAttribute("permission", "NO_WRITE_PERMISSION");
    if (user_has_readorbusycomponent_access(props, user->login) == 0)
      e->setAttribute("displaypermission", "NO_DISPLAY_PERMISSION");
    // A calendar without a name is shown by its id.
    const char* shown = props->name != nullptr && props->name[0] != '\0' ? props->name : props->calid;
    add_xml_attribute_with_escaped_string(2, nullptr, shown, "printableName", e);
  }
  calendars->appendChild(e);
  // props points into found, so found is released only after the last use of props.
  if (found != nullptr) cal_comparray_free_and_destroy(&found);
  if (errors != nullptr) ac_err_FreeList(&errors);
}

// The checksum of the summed modification times of the request's current calendars;
// false when the sum is 0.
bool CurrentModtime(CBUserStat* user, uint32_t* crc) {
  array_t* calids = getCurrCalids(user);
  // The sum is kept in a long long so that many modification times can be added. Two calendars
  // changed at 100 and 200 give the checksum of the text "300". Calendars the user may not read
  // add nothing.
  long long sum = 0;
  for (unsigned i = 0; i < array_count(calids); ++i) {
    if (CALDB_CALPROPS* stored =
            ReadableProps(static_cast<const char*>(array_elementat(calids, i)), user)) {
      sum += stored->lastmod;
      caldb_FreeCalProps(&stored);
    }
  }
  array_free_and_destroy(&calids);
  if (sum == 0) return false;
  *crc = 0;
  caldict_get_CRC32_local(std::to_string(sum).c_str(), crc);
  return true;
}

// Groups in the order of their stored names, groups without one first.
int ByStoredName(const void* a, const void* b) {
  // The sort passes pointers to the array's slots, hence the double indirection. A null group
  // counts as one without a name. With p null and q set the result is 0 - 1 = -1, which puts p
  // first; two nulls compare equal.
  auto* x = *static_cast<CBGroup* const*>(a);
  auto* y = *static_cast<CBGroup* const*>(b);
  const char* p = x != nullptr ? x->originalDisplayName : nullptr;
  const char* q = y != nullptr ? y->originalDisplayName : nullptr;
  if (p == nullptr || q == nullptr) return (p == nullptr ? 0 : 1) - (q == nullptr ? 0 : 1);
  return strcmp(p, q);
}

void AppendGroup(Document* document, Element* element, CBGroup* group, CBUserStat* user,
                 bool modtime, int slot) {
  Element* e = document->createElement("usergroup");
  add_xml_attribute_with_escaped_string(2, nullptr, group->displayName, "name", e);
  add_xml_attribute_with_escaped_string(2, nullptr, group->description, "description", e);
  uint32_t crc = 0;
  if (modtime && CurrentModtime(user, &crc)) e->setAttribute("modtime", std::to_string(crc).c_str());
  group_edit_command(document, e, group, slot);
  group_view_command(document, e, group, slot);
  // The members stand in the element twice, as calID children and as one comma-separated
  // attribute. An entry without an id keeps its place as an empty text, so a missing middle one
  // gives "a,,c".
  std::string members;
  for (unsigned i = 0; i < array_count(group->calendars); ++i) {
    auto* cal = static_cast<CBGroupCal*>(array_elementat(group->calendars, i));
    const char* calid = cal != nullptr && cal->calid != nullptr ? cal->calid : "";
    Element* c = document->createElement("calID");
    c->setAttribute("name", calid);
    e->appendChild(c);
    if (i > 0) members += ",";
    members += calid;
  }
  e->setAttribute("members", members.c_str());
  element->appendChild(e);
}

}  // namespace

extern "C" {

int xml_userctx_handler(Document* document, Node* node, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  auto* element = static_cast<Element*>(node);
  if (holder == nullptr || holder->user == nullptr || document == nullptr || element == nullptr)
    return 0;
  CBUserStat* user = holder->user;
  const char* cache = config_get_string(config_getdefaultcache(), "browser.cache.enable", "no");
  // Modification times are written only when the setting is exactly "yes"; the default is "no".
  bool modtime = cache != nullptr && strcmp(cache, "yes") == 0;

  AppendUser(document, element, user);

  // Records whether the request chose a calendar or a group. If it is still false at the end, the
  // user's default calendar is selected.
  bool selected = false;
  if (const char* calid = RequestArg(user, "calid")) {
    element->setAttribute("selectedCalendar", calid);
    selected = true;
    // The name of a calendar the user may not read stays unknown to her.
    if (CALDB_CALPROPS* props = ReadableProps(calid, user)) {
      if (props->name != nullptr && props->name[0] != '\0')
        add_xml_attribute_with_escaped_string(2, nullptr, props->name, "printableName", element);
      caldb_FreeCalProps(&props);
    }
  }

  Element* prefs = document->createElement("userprefs");
  // The preferences are numbered without gaps as far as this loop is concerned: the first null
  // name ends it. A preference without a value is written as an empty text.
  for (int i = 0;; ++i) {
    const char* name = cal_GetUserPrefNameIndex(i, slot);
    if (name == nullptr) break;
    const char* value = cal_GetUserPrefIndex(i, slot);
    prefs->setAttribute(name, value != nullptr ? value : "");
  }
  element->appendChild(prefs);

  if (user->subscribed != nullptr) {
    Element* calendars = document->createElement("calendarList");
    element->appendChild(calendars);
    // One error list serves all the calendars below; without a page context there is none, and
    // AppendSubscribed accepts null for it.
    Element* remote = holder->context != nullptr ? RemoteErrorList(document, holder->context) : nullptr;
    // Sorts the user's own list in place, so its order stays changed after this element.
    if (array_count(user->subscribed) > 1) array_qsort(user->subscribed, sortCalGroupAlphaByAddr);
    for (unsigned i = 0; i < array_count(user->subscribed); ++i) {
      auto* cal = static_cast<CBGroupCal*>(array_elementat(user->subscribed, i));
      if (cal != nullptr && cal->calid != nullptr)
        AppendSubscribed(document, calendars, remote, cal, user, modtime);
    }
  }

  if (user->groups != nullptr) {
    auto* group = static_cast<char*>(caldict_get(user->args, "group", 0));
    if (group != nullptr && group[0] != '\0') {
      // html_decode works on the text that caldict_get returned, while url_Decode gives a separate
      // string that is freed below.
      html_decode(group);
      char* name = url_Decode(group);
      // A group is echoed as selected only if the user has one of that name. Otherwise the default
      // calendar is selected, so an unknown name never reaches the page.
      if (name != nullptr && findGroup(user->groups, name) != nullptr)
        add_xml_attribute_with_escaped_string(2, nullptr, name, "selectedGroup", element);
      else
        element->setAttribute("selectedCalendar", user->defaultCalid);
      free(name);
      selected = true;
    } else if (const char* all = RequestArg(user, "isAllGroup"); all != nullptr && strcmp(all, "true") == 0) {
      element->setAttribute("selectedGroup", "All");
      selected = true;
    }
    if (array_count(user->groups) > 1) array_qsort(user->groups, ByStoredName);
    for (unsigned i = 0; i < array_count(user->groups); ++i)
      if (auto* g = static_cast<CBGroup*>(array_elementat(user->groups, i)))
        AppendGroup(document, element, g, user, modtime, slot);
  }

  if (!selected) element->setAttribute("selectedCalendar", user->defaultCalid);
  return 0;
}

}  // extern "C"
