// The calendar group element and the group form printers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ac_fetch.h"
#include "acstore.h"
#include "busytime.h"
#include "calacl.h"
#include "caldb.h"
#include "calerr.h"
#include "calversion.h"
#include "internal/elements_internal.h"
#include "internal/pageprefs_internal.h"
#include "internal/pageview_internal.h"
#include "pageview_calendars.h"
#include "qzlog.h"
#include "userattr.h"

using namespace pageview;

namespace {

// Codes of the access layer for one calendar.
constexpr int kDenied = 28;
// outputGroupCal drops a record that arrives with this code and reports the calendar as missing,
// while kDenied keeps the record and leads to the read permission message.
constexpr int kNotFound = 29;

// The result is empty both for a missing attribute and for one that is present without text, so a
// caller that must tell them apart passes found. A null element or a node without an attribute map
// counts as missing.
std::string AttributeOf(Node* element, const char* name, bool* found = nullptr) {
  NamedNodeMap* attrs = element != nullptr ? element->getAttributes() : nullptr;
  Node* a = attrs != nullptr ? attrs->getNamedItem(name) : nullptr;
  if (found != nullptr) *found = a != nullptr;
  if (a == nullptr) return std::string();
  char text[128];
  a->getNodeValue().toChar(text, sizeof text);
  return text;
}

// Folds a missing argument and an empty one into nullptr, so callers need a single test: a request
// with "group=" and no value behaves like one without a group.
const char* Arg(CBUserStat* user, const char* name) {
  auto* v = static_cast<const char*>(caldict_get(user != nullptr ? user->args : nullptr, name, 0));
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}

std::string CommandPath(CBUserStat* user) { return std::string(user->baseURL) + "/command.shtml"; }

// The path and the UTF-8 text are temporaries that live until the end of the call expression,
// which is what keeps the two c_str() pointers valid inside it. user must not be null, because
// CommandPath reads baseURL from it.
void SetCommand(Element* element, const char* name, CBUserStat* user, const String& query) {
  add_xml_attribute_with_escaped_string(2, CommandPath(user).c_str(), query.utf8().c_str(), name,
                                        element);
}

// A list of the user's access store, else the user's directory attribute; *read is
// false when neither could be read.
std::vector<std::string> UserList(CBUserStat* user, char** OVKUserPrefs::*member,
                                  const char* attribute, bool* read) {
  std::vector<std::string> out;
  *read = true;
  // The store wins as soon as its list pointer is set, even if that list holds no entries. The
  // directory is asked only when there is no store, no preferences record or a null list.
  if (user->acstore != nullptr) {
    // The lock must cover both the look at uprefs and the copying. The strings in out are copies,
    // so callers can use them after the lock is gone, and the directory lookup below runs without
    // it.
    std::lock_guard<std::mutex> hold(AcStoreLock());
    OVKUserPrefs* prefs = user->acstore->uprefs;
    if (prefs != nullptr && prefs->*member != nullptr) {
      for (char** p = prefs->*member; *p != nullptr; ++p) out.emplace_back(*p);
      return out;
    }
  }
  char* single = nullptr;
  userattr_multival multi = nullptr;
  // A successful lookup may fill either form. The first list of the multi-valued result is
  // preferred, then the single value; if both are missing, the result is an empty list with *read
  // still true.
  if (userattr_get_by_string(static_cast<LdPoolCtx*>(html_admin_ldpool), user->login, attribute,
                             &single, &multi) != 0) {
    *read = false;
  } else if (multi != nullptr && multi[0] != nullptr) {
    for (char** p = multi[0]; *p != nullptr; ++p) out.emplace_back(*p);
  } else if (single != nullptr) {
    out.emplace_back(single);
  }
  free(single);
  userattr_free_multival(multi);
  return out;
}

// Joins the entries with semicolons and leaves out those that cannot be converted: if the second
// of three fails, the text is the first, one semicolon and the third.
std::string AclText(CALDB_CALPROPS* props) {
  std::string text;
  bool first = true;
  for (unsigned i = 0; i < array_count(props->acl); ++i) {
    char* entry = nullptr;
    if (acl_ACE_to_string(static_cast<CALDB_ACE*>(array_elementat(props->acl, i)), &entry) != 0 ||
        entry == nullptr)
      continue;
    // The flag is cleared only after an entry was really added, so a skipped first entry does not
    // produce a leading semicolon.
    if (!first) text += ";";
    text += entry;
    first = false;
    free(entry);
  }
  // The count is that of the whole array, including entries skipped above. The fixed text is added
  // only for exactly three entries of which a single one is for "@" and carries both flags.
  if (array_count(props->acl) == 3 && hasOnlyOneEverybodyACLandItsAndAll(props->acl) == 1)
    text += ";@^c^^g;@^p^r^g";
  return text;
}

// Whether the user may read the calendar's components or their free/busy time. Without
// the read right on the properties the access layer hands out an empty record, so the
// stored properties decide.
bool ViewAllowed(int rc, int code, CALDB_CALPROPS* props, const char* calid, const char* login) {
  // With rc 0 the fetched record is real and can be asked directly. Of the failures only kDenied
  // leads to a second look in the store; every other one is a plain no.
  if (rc == 0) return user_has_readorbusycomponent_access(props, login) != 0;
  if (code != kDenied || calid == nullptr) return false;
  CALDB_CALPROPS* stored = nullptr;
  caldb_ReadCalProps(nullptr, calid, &stored);
  // The answer has to be computed before the stored record is released on the next line.
  bool allowed = stored != nullptr && user_has_readorbusycomponent_access(stored, login) != 0;
  caldb_FreeCalProps(&stored);
  return allowed;
}

// Builds a temporary group from the user's subscriptions, prints it and releases it again. The
// read flag is not consulted, so a failed lookup prints "All" without calendars.
void ShowAllGroup(Document* page, Node* element, int slot, CBUserStat* user) {
  CBGroup* all = new_CBGroup();
  if (all == nullptr) return;
  all->displayName = strdup("All");
  bool read = false;
  for (std::string entry : UserList(user, &OVKUserPrefs::subscribed, "ovkSubscribed", &read)) {
    // Cuts the entry at the first dollar sign: "cal1$Work" becomes "cal1", so the parser takes its
    // branch without a display name, and outputGroupCal fills in the name from the calendar's
    // properties. The loop variable is a copy, which allows the cut.
    entry.resize(entry.find('$') == std::string::npos ? entry.size() : entry.find('$'));
    if (CBGroupCal* cal = parseCalEntryIntoCBGroupCal(entry.data()))
      array_append(all->calendars, cal);
  }
  // The 0 suppresses the group's edit and view commands. This group is not in the user's group
  // list, so group_edit_command would find no index for it.
  outputGroup(all, page, element, slot, 0);
  delete_and_zero_CBGroup(&all);
}

}  // namespace

extern "C" {

// Picks the group to print and returns 0 in every case. The "All" group serves the new calendar
// editor, a request without a group and a group name that is not found.
int xml_calgroup_handler(Document* page, Node* element, int slot) {
  Request r = RequestOf(slot);
  if (r.user == nullptr) return 0;
  if (AttributeOf(element, "calendarEditor") == "new_cal") {
    ShowAllGroup(page, element, slot, r.user);
    return 0;
  }
  const char* group_arg = Arg(r.user, "group");
  if (group_arg == nullptr) {
    ShowAllGroup(page, element, slot, r.user);
    return 0;
  }
  // A request that names a group while the user has no group list leaves the element untouched,
  // unlike an unknown name, which falls back to "All".
  if (r.user->groups == nullptr) return 0;
  std::string name = group_arg;
  // Decoding works on the buffer it is given, so name is a private copy and the request argument
  // keeps its text. The decoded name is read through data() up to its terminator, because the
  // string's own size is not adjusted.
  html_decode(name.data());
  if (CBGroup* group = findGroup(r.user->groups, name.data()))
    outputGroup(group, page, element, slot, 1);
  else
    ShowAllGroup(page, element, slot, r.user);
  return 0;
}

void outputGroup(CBGroup* group, Document* page, Node* element, int slot, int commands) {
  if (group == nullptr || element == nullptr) return;
  auto* e = static_cast<Element*>(element);
  if (commands != 0) {
    group_edit_command(page, element, group, slot);
    group_view_command(page, element, group, slot);
  }
  add_xml_attribute_with_escaped_string(2, nullptr, group->displayName, "name", e);
  e->setAttribute("isGroup", "true");
  // Sorts the group's own array, not a copy. For a group of the user's list the new order stays,
  // and the numbered attributes of print_group_detail follow it if that runs later.
  array_qsort(group->calendars, sortCalGroupAlphaByAddr);
  for (unsigned i = 0; i < array_count(group->calendars); ++i)
    outputGroupCal(static_cast<CBGroupCal*>(array_elementat(group->calendars, i)), page, element,
                   slot);
}

// Writes the editCommand attribute and returns 1 whether or not it could do so.
int group_edit_command(Document*, Node* element, CBGroup* group, int slot) {
  Request r = RequestOf(slot);
  if (r.user == nullptr || element == nullptr) return 1;
  bool has_editor = false;
  // Presence matters here, not content: a missing groupEditor gives the view "new_group", while an
  // empty one gives an empty view value.
  std::string editor = AttributeOf(element, "groupEditor", &has_editor);
  String query("view=");
  query.append(UrlValue(has_editor ? editor.c_str() : "new_group").c_str())
      .append("&id=")
      .append(UrlValue(r.user->sessionId).c_str())
      .append("&crc=")
      .append(r.user->crc)
      .append("&date=")
      .append(UrlValue(r.user->date).c_str())
      .append("&group_index=");
  // The group is matched by pointer, not by name, so it must be the very object held in the user's
  // list. The third group is found at i = 2; for a group outside the list the group_index value
  // stays empty.
  for (unsigned i = 0; i < array_count(r.user->groups); ++i)
    if (array_elementat(r.user->groups, i) == group) {
      query.append(i);
      break;
    }
  query.append("&tab=1");
  addCommonArgs(query, r.user, r.context);
  SetCommand(static_cast<Element*>(element), "editCommand", r.user, query);
  return 1;
}

// Unlike the edit command this one needs a group, since the view and the name come from it. The
// date and the name pass through CommandValue before they are placed between the single quotes of
// the script call, and a null name becomes an empty argument.
int group_view_command(Document*, Node* element, CBGroup* group, int slot) {
  Request r = RequestOf(slot);
  if (r.user == nullptr || element == nullptr || group == nullptr) return 1;
  std::string call = "javascript:parent.jmain.newViewGroupCommand('";
  call += group->dayViewUnmerged != 0 ? "dayview" : "groupview";
  call += "','" + CommandValue(r.user->date) + "','true','" +
          CommandValue(group->displayName != nullptr ? group->displayName : "") + "')";
  static_cast<Element*>(element)->setAttribute("viewCommand", call.c_str());
  return 1;
}

// Fetches the properties of one calendar and appends a "groupcal" child that carries its data and
// commands. A calendar without properties gets no child: the error goes on the group element
// itself, so several missing calendars share that one attribute.
void outputGroupCal(CBGroupCal* cal, Document* page, Node* groupElement, int slot) {
  Request r = RequestOf(slot);
  if (cal == nullptr || r.user == nullptr || groupElement == nullptr) return;
  auto* group_element = static_cast<Element*>(groupElement);
  cal_comparray* container = nullptr;
  array_t* errors = nullptr;
  // The start value makes a calendar without an id count as a failed fetch; container then stays
  // null and the function ends in the missing calendar branch.
  int rc = -1;
  if (cal->calid != nullptr) {
    array_t* ids = array_new();
    // The list holds its own copy of the id, so cal keeps its string when the list is destroyed.
    array_append(ids, strdup(cal->calid));
    rc = ac_get_calprops(nullptr, ids, r.user->acstore, 0, &container, &errors, 0, 0);
    array_free_and_destroy(&ids);
  }
  auto* first = errors != nullptr ? static_cast<ac_err*>(array_elementat(errors, 0)) : nullptr;
  // One calendar was requested, so the first error is the one that matters; 0 stands for no
  // reported error.
  int code = first != nullptr ? first->error : 0;
  // The access layer lists a calendar it could not read as an empty record: one that
  // is not in the store counts as without properties.
  CALDB_CALPROPS* props =
      container != nullptr && array_count(container->calprops) > 0 && code != kNotFound
          ? static_cast<CALDB_CALPROPS*>(array_elementat(container->calprops, 0))
          : nullptr;
  if (props == nullptr) {
    group_element->setAttribute("error", "CALENDAR_DOES_NOT_EXIST_ERROR");
    if (container != nullptr) cal_comparray_free_and_destroy(&container);
    if (errors != nullptr) ac_err_FreeList(&errors);
    return;
  }
  free(cal->displayName);
  const char* shown = props->name != nullptr ? props->name : props->calid;
  // Replaces the name held in the group with the calendar's current one, or its id if it has none.
  // It must be a copy, because props goes away with container at the end while cal lives on in its
  // group.
  cal->displayName = shown != nullptr ? strdup(shown) : nullptr;

  Element* e = page->createElement("groupcal");
  if (cal->displayName != nullptr)
    add_xml_attribute_with_escaped_string(2, nullptr, cal->displayName, "name", e);
  if (cal->calid != nullptr) e->setAttribute("addr", cal->calid);
  // A record without an id, as an empty one may be, counts as not being the default calendar.
  bool is_default = props->calid != nullptr && strcmp(props->calid, r.user->defaultCalid) == 0;
  e->setAttribute("e_isDefaultCalendar", is_default ? "true" : "false");
  add_xml_attribute_with_escaped_string(2, nullptr, props->description, "description", e);
  // Rights are asked only after a successful fetch, since the record that comes with a failure may
  // be empty and says nothing about them.
  bool writable = rc == 0 && checkCalpropsAccess(props, r.user, ACL_RIGHT_WRITE) == 1;
  e->setAttribute("e_isCalPropsWriteAccessAllowed", writable ? "true" : "false");

  if (rc == 0 && checkCalpropsAccess(props, r.user, ACL_RIGHT_READ) == 1) {
    String query;
    bool has_editor = false;
    std::string editor = AttributeOf(groupElement, "calendarEditor", &has_editor);
    if (has_editor)
      query.append("view=")
          .append(UrlValue(editor.c_str()).c_str())
          .append("&id=")
          .append(UrlValue(r.user->sessionId).c_str())
          .append("&crc=")
          .append(r.user->crc)
          .append("&date=")
          .append(UrlValue(r.user->date).c_str());
    if (cal->calid != nullptr) query.append("&newCalCalID=").append(UrlValue(cal->calid).c_str());
    query.append("&tzid=").append(UrlValue(props->tzid).c_str());
    // A missing format attribute reads as an empty string, so the access list is included unless
    // the template asks for "optimize".
    if (AttributeOf(groupElement, "format") != "optimize")
      query.append("&e_ACL=").append(UrlValue(AclText(props).c_str()).c_str());
    for (unsigned i = 0; i < array_count(props->owners); ++i) {
      char name[32];
      // The name fits with room to spare: 14 characters before the number, at most 10 digits for a
      // 32-bit index, the equals sign and the terminator make 26 of 32 bytes.
      snprintf(name, sizeof name, "&e_otherowner_%u=", i);
      query.append(name).append(
          UrlValue(static_cast<const char*>(array_elementat(props->owners, i))).c_str());
    }
    if (cal->calid != nullptr) {
      bool read = false;
      // The flag needs an exact match of the id and is added once at most, thanks to the break. A
      // failed lookup gives an empty list and so no flag.
      for (const std::string& id : UserList(r.user, &OVKUserPrefs::freebusy, "ovkFreeBusy", &read))
        if (id == cal->calid) {
          query.append("&freebusy=1");
          break;
        }
    }
    query.append("&tab=1");
    addCommonArgs(query, r.user, r.context);
    urlEncode(query);
    SetCommand(e, "editCommand", r.user, query);
  } else {
    // Two cases count as denied: the fetch worked but the read right is missing, or the access
    // layer refused with kDenied. Any other failure is reported as a calendar that does not exist.
    bool denied = rc == 0 || code == kDenied;
    e->setAttribute("error", denied ? "READ_PERMISSIONS_ERROR" : "CALENDAR_DOES_NOT_EXIST_ERROR");
    // For codes accepted by the range check the number overwrites the text just set, because both
    // use the same attribute.
    if (first != nullptr && cal_checkErrorRange(1, code) == 1) {
      e->setAttribute("error", code);
      qzlog(nullptr, 7, "setting fatal outputGroupCal");
    }
  }

  std::string view = Arg(r.user, "view") != nullptr ? Arg(r.user, "view") : "";
  // Keeps the part before the colon, so "overview:main" becomes "overview"; without a view
  // argument the value stays empty.
  view.resize(view.find(':') == std::string::npos ? view.size() : view.find(':'));
  String unsubscribe("view=");
  unsubscribe.append(UrlValue(view.c_str()).c_str())
      .append("&security=1&id=")
      .append(UrlValue(r.user->sessionId).c_str())
      .append("&crc=")
      .append(r.user->crc)
      .append("&editCommand=unsubscribe");
  if (cal->calid != nullptr) unsubscribe.append("&calID=").append(UrlValue(cal->calid).c_str());
  urlEncode(unsubscribe);
  // Set outside the access branches, so a calendar the user may not read still offers its
  // unsubscribe command.
  SetCommand(e, "unsubscribeCommand", r.user, unsubscribe);

  // This test is wider than the one for editCommand: access to free/busy time is enough, so a
  // child can carry both an error and a viewCommand.
  if (ViewAllowed(rc, code, props, cal->calid, r.user->login)) {
    std::string call = "javascript:parent.jmain.newViewCommand('overview','" +
                       CommandValue(r.user->date) + "','true','calid','" +
                       CommandValue(cal->calid != nullptr ? cal->calid : "") + "')";
    e->setAttribute("viewCommand", call.c_str());
  }
  groupElement->appendChild(e);
  // props points into container and first into errors, so both are released only after their last
  // use.
  cal_comparray_free_and_destroy(&container);
  if (errors != nullptr) ac_err_FreeList(&errors);
}

// Splits at the first dollar sign and leaves entry unchanged: "cal1$Work" gives the id "cal1" and
// the name "Work", and "a$b$c" gives "a" and "b$c". The caller owns the result and gets nullptr
// for a null entry.
CBGroupCal* parseCalEntryIntoCBGroupCal(char* entry) {
  if (entry == nullptr) return nullptr;
  CBGroupCal* cal = new_CBGroupCal();
  if (cal == nullptr) return nullptr;
  const char* dollar = strchr(entry, '$');
  if (dollar == nullptr) {
    cal->calid = strdup(entry);
  } else {
    cal->calid = strndup(entry, static_cast<size_t>(dollar - entry));
    cal->displayName = strdup(dollar + 1);
  }
  return cal;
}

int hasOnlyOneEverybodyACLandItsAndAll(array_t* aces) {
  int everybody = 0;
  bool both = false;
  for (unsigned i = 0; i < array_count(aces); ++i) {
    auto* ace = static_cast<CALDB_ACE*>(array_elementat(aces, i));
    if (ace == nullptr || ace->who == nullptr || strcmp(ace->who, "@") != 0) continue;
    ++everybody;
    // Each "@" entry overwrites this value, which does no harm because the result is 1 only when
    // there was exactly one of them.
    both = (ace->flags & ACL_ACE_COMPONENTS) != 0 && (ace->flags & ACL_ACE_CALPROPS) != 0;
  }
  return everybody == 1 && both ? 1 : 0;
}

// The sort passes pointers to the array slots, hence the double indirection. Null entries come
// first, then calendars without an id, then the rest in strcmp order: a null x against a set y
// gives 0 - 1 = -1.
int sortCalGroupAlphaByAddr(const void* a, const void* b) {
  auto* x = *static_cast<CBGroupCal* const*>(a);
  auto* y = *static_cast<CBGroupCal* const*>(b);
  if (x == nullptr || y == nullptr) return (x == nullptr ? 0 : 1) - (y == nullptr ? 0 : 1);
  if (x->calid == nullptr || y->calid == nullptr)
    return (x->calid == nullptr ? 0 : 1) - (y->calid == nullptr ? 0 : 1);
  return strcmp(x->calid, y->calid);
}

void print_group_detail(CBGroup* group, Document*, Element* form, int slot) {
  Request r = RequestOf(slot);
  if (group == nullptr || form == nullptr) return;
  if (Arg(r.user, "e_isNew") != nullptr) form->setAttribute("e_isNew", "1");
  if (group->originalDisplayName != nullptr)
    add_xml_attribute_with_escaped_string(2, nullptr, group->originalDisplayName,
                                          "e_originalDisplayName", form);
  add_xml_attribute_with_escaped_string(2, nullptr, group->displayName, "e_displayName", form);
  // The number in each attribute name is the position in the array. A null calendar still writes
  // two empty values, so the numbering has no gaps.
  for (unsigned i = 0; i < array_count(group->calendars); ++i) {
    auto* cal = static_cast<CBGroupCal*>(array_elementat(group->calendars, i));
    char name[48];
    snprintf(name, sizeof name, "e_calDisplayName_%u", i);
    form->setAttribute(name, cal != nullptr && cal->displayName != nullptr ? cal->displayName : "");
    snprintf(name, sizeof name, "e_calAddress_%u", i);
    form->setAttribute(name, cal != nullptr && cal->calid != nullptr ? cal->calid : "");
  }
  add_xml_attribute_with_escaped_string(2, nullptr, group->description, "e_description", form);
  form->setAttribute("e_tzid", group->tzid != nullptr ? group->tzid : "");
  form->setAttribute("e_dayViewUnmerged", group->dayViewUnmerged != 0 ? "1" : "0");
}

// Writes each calendar twice, as a "groupViewEntry" child and as a pair of numbered attributes on
// the form; both take the same values, with empty text for whatever is null.
void print_groupview_detail(CBGroup* group, Document* page, Element* form, int) {
  if (group == nullptr || page == nullptr || form == nullptr) return;
  for (unsigned i = 0; i < array_count(group->calendars); ++i) {
    auto* cal = static_cast<CBGroupCal*>(array_elementat(group->calendars, i));
    const char* shown = cal != nullptr && cal->displayName != nullptr ? cal->displayName : "";
    const char* calid = cal != nullptr && cal->calid != nullptr ? cal->calid : "";
    Element* entry = page->createElement("groupViewEntry");
    entry->setAttribute("name", shown);
    entry->setAttribute("calid", calid);
    form->appendChild(entry);
    char name[48];
    snprintf(name, sizeof name, "e_groupEntry_%u_name", i);
    form->setAttribute(name, shown);
    snprintf(name, sizeof name, "e_groupEntry_%u_calid", i);
    form->setAttribute(name, calid);
  }
}

}  // extern "C"
