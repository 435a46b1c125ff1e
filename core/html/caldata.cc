// The calendar data element of the calendar dialog and the sharing pages: the calendar's
// ids, names and rights, a link that opens it, its other owners and one privacy entry per
// person, everybody or domain entry of its access list.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "calacl.h"
#include "caldb.h"
#include "config.h"
#include "internal/elements_internal.h"
#include "ovk_domainprefs.h"
#include "pageview_data.h"

using namespace pageview;

namespace {

// Fills the calendar element with what the dialog shows and flattens the access list into one
// entry per name. xml_caldata_handler takes the working record from the request context, or has
// expand_calendar build it, and writes its ids, names and rights. It then adds or removes the "@"
// and "@@d" entries as the domain switches say, gathers the list through addUserEntry and writes
// it with sendUserEntryList. The add and remove methods reach the same record through the slot, so
// they must run before the entries are numbered.
constexpr size_t kTextMax = 255;

// Cuts text at 255 characters, which leaves room for the terminator; null becomes an empty string.
void Copy(char (&out)[256], const char* text) {
  snprintf(out, sizeof out, "%.*s", static_cast<int>(kTextMax), text != nullptr ? text : "");
}

// Names are compared without regard to case, so "@@D" counts as "@@d". A null entry or one without
// a name matches nobody.
bool IsWho(const CALDB_ACE* ace, const char* who) {
  return ace != nullptr && ace->who != nullptr && strcasecmp(ace->who, who) == 0;
}

void RemoveWho(CALDB_CALPROPS* props, const char* who) {
  if (props == nullptr) return;
  // Runs from the end, so that a removal shifts just the entries already visited. With i at 0 the
  // test fails before the unsigned index could be used after wrapping.
  for (unsigned i = array_count(props->acl); i-- > 0;) {
    auto* ace = static_cast<CALDB_ACE*>(array_elementat(props->acl, i));
    if (!IsWho(ace, who)) continue;
    array_removeat(props->acl, i);
    acl_free_ace(&ace);
  }
}

// The default pair of a principal: all and components, both granting nothing yet.
void AppendDefaultPair(CALDB_CALPROPS* props, const char* who) {
  // A record without a list gets one here, so the callers need not check for it.
  if (props->acl == nullptr) props->acl = array_new();
  if (props->acl == nullptr) return;
  // The third number decides whether the entry also covers the calendar's properties: 1 gives the
  // entry for all, 0 the one for components.
  if (CALDB_ACE* all = acl_caldb_ace_NEW(1, 1, 1, who, "")) array_append(props->acl, all);
  if (CALDB_ACE* comps = acl_caldb_ace_NEW(1, 1, 0, who, "")) array_append(props->acl, comps);
}

// Returns the record held by the request's context, not a copy: changes made through it are what
// the handler sees afterwards.
CALDB_CALPROPS* WorkingProps(int slot) {
  Request r = RequestOf(slot);
  return r.context != nullptr ? r.context->calprops : nullptr;
}

bool DomainSwitch(const char* name, const char* login, int fallback) {
  return ovk_directory_get_domain_pref_switch_login(ovk_directory_get_pref_global(), login,
                                                    ovk_vdom_get_pref_id(name), fallback) != 0;
}

// The host's domain of a base URL "scheme://host.domain[:port]"; false when it has none.
bool DomainOfUrl(const char* url, std::string* out) {
  std::string copy = url != nullptr ? url : "";
  size_t first = copy.find(':');
  size_t last = copy.rfind(':');
  if (first == std::string::npos) return false;
  if (last != first) copy.resize(last);
  size_t dot = copy.find('.', first);
  if (dot == std::string::npos) return false;
  *out = copy.substr(dot + 1);
  return true;
}

// The five flags of the other owners: each right that a denying "@@o" entry names is
// off, every other right on.
std::string OtherOwnerRights(CALDB_CALPROPS* props) {
  // Built as letters because addPrivacyEntry takes its flags from such a text. A denying "@@o"
  // entry with the rights "dw" gives "FSR"; with no denying entry the result is "FSRDW".
  std::string rights;
  for (char letter : {'F', 'S', 'R', 'D', 'W'}) {
    bool denied = false;
    for (unsigned i = 0; i < array_count(props->acl) && !denied; ++i) {
      auto* ace = static_cast<CALDB_ACE*>(array_elementat(props->acl, i));
      if (!IsWho(ace, "@@o") || (ace->flags & ACL_ACE_GRANT) != 0 || ace->rights == nullptr)
        continue;
      // The stored rights may be in either case, so the upper-case letter and its lower-case twin
      // are both looked for.
      denied = strchr(ace->rights, letter) != nullptr ||
               strchr(ace->rights, letter - 'A' + 'a') != nullptr;
    }
    if (!denied) rights += letter;
  }
  return rights;
}

bool HasLetter(const char* rights, char upper) {
  return rights != nullptr &&
         (strchr(rights, upper) != nullptr || strchr(rights, upper - 'A' + 'a') != nullptr);
}

}  // namespace

extern "C" {

int user_has_readcomponent_access(CALDB_CALPROPS* props, const char* login) {
  if (props == nullptr || login == nullptr) return 0;
  return acl_checkaccess(props, login, nullptr, ACL_RIGHT_READ, ACL_SCOPE_COMPONENTS, 0) ==
                 ACL_ACCESS_GRANTED
             ? 1
             : 0;
}

int user_has_readorbusycomponent_access(CALDB_CALPROPS* props, const char* login) {
  // Read access already includes seeing when the owner is busy, so the free/busy right is asked
  // for just when reading is refused.
  if (user_has_readcomponent_access(props, login) != 0) return 1;
  if (props == nullptr || login == nullptr) return 0;
  return acl_checkaccess(props, login, nullptr, ACL_RIGHT_FREEBUSY, ACL_SCOPE_COMPONENTS, 0) ==
                 ACL_ACCESS_GRANTED
             ? 1
             : 0;
}

user_perm_entry* findUserEntry(array_t* list, const char* name) {
  if (name == nullptr) return nullptr;
  for (unsigned i = 0; i < array_count(list); ++i) {
    auto* e = static_cast<user_perm_entry*>(array_elementat(list, i));
    // This comparison respects case, unlike IsWho, so two spellings of a name stay two entries.
    if (e != nullptr && strcmp(e->name, name) == 0) return e;
  }
  return nullptr;
}

// Gathers the access entries of one name into one list entry by joining their rights: "rs"
// followed by "wd" becomes "rswd". The type and number remain those of the entry met first.
void addUserEntry(array_t* list, const char* type, const char* name, const char* rights,
                  unsigned flags, int entryNumber) {
  if (list == nullptr || name == nullptr) return;
  if (user_perm_entry* e = findUserEntry(list, name)) {
    // force_calpropsread_acl gives each principal with rights an extra properties-only "r" entry.
    // Merging that would show the read flag for somebody who holds, say, just "s" on the
    // components.
    if ((flags & ACL_ACE_CALPROPS) != 0 && (flags & ACL_ACE_COMPONENTS) == 0) return;
    size_t used = strlen(e->rights);
    // The limit shrinks with the text already there. At 255 used characters it is 0 and nothing is
    // added, so the terminator stays inside the field.
    snprintf(e->rights + used, sizeof e->rights - used, "%.*s",
             static_cast<int>(kTextMax - used), rights != nullptr ? rights : "");
    return;
  }
  auto* e = static_cast<user_perm_entry*>(calloc(1, sizeof(user_perm_entry)));
  if (e == nullptr) return;
  Copy(e->type, type);
  Copy(e->name, name);
  Copy(e->rights, rights);
  e->entryNumber = entryNumber;
  array_append(list, e);
}

// Turns a rights text into five "0" or "1" attributes. Letters may repeat or come in any order, as
// each flag just looks for its own; null rights give five zeros.
void addPrivacyEntry(Document* document, const char* type, const char* name, const char* rights,
                     int grant, int entryNumber, Element* parent) {
  if (document == nullptr || parent == nullptr) return;
  Element* e = document->createElement("privacyEntry");
  e->setAttribute("type", type != nullptr ? type : "");
  e->setAttribute("name", name != nullptr ? name : "");
  e->setAttribute("entryIdentifier", entryNumber);
  e->setAttribute("grant", grant != 0 ? "1" : "0");
  static const struct {
    const char* attribute;
    char letter;
  } kFlags[] = {{"availability", 'F'}, {"schedule", 'S'}, {"read", 'R'}, {"delete", 'D'},
                {"modify", 'W'}};
  for (const auto& f : kFlags) e->setAttribute(f.attribute, HasLetter(rights, f.letter) ? "1" : "0");
  parent->appendChild(e);
}

void sendUserEntryList(array_t* list, Document* document, Element* parent) {
  for (unsigned i = 0; i < array_count(list); ++i) {
    auto* e = static_cast<user_perm_entry*>(array_elementat(list, i));
    if (e != nullptr) addPrivacyEntry(document, e->type, e->name, e->rights, 1, e->entryNumber, parent);
  }
}

void freeUserEntryList(array_t* list) {
  // An entry is a single block with its texts inside, so one free releases it whole.
  for (unsigned i = 0; i < array_count(list); ++i) free(array_elementat(list, i));
  array_delete(list);
}

void remove_anyone_acls(int slot) { RemoveWho(WorkingProps(slot), "@"); }

void remove_domain_acls(int slot) { RemoveWho(WorkingProps(slot), "@@d"); }

// Leaves the "@" entries alone when they are complete, and otherwise replaces them all by the
// default pair, which drops whatever rights they had.
void add_anyone_acls(int slot) {
  CALDB_CALPROPS* props = WorkingProps(slot);
  if (props == nullptr) return;
  int count = 0, all = 0, comps = 0, cprops = 0;
  for (unsigned i = 0; i < array_count(props->acl); ++i) {
    auto* ace = static_cast<CALDB_ACE*>(array_elementat(props->acl, i));
    if (!IsWho(ace, "@")) continue;
    ++count;
    // A denying entry is counted but put in no class, so its presence makes the test for exactly
    // three granting entries fail.
    if ((ace->flags & ACL_ACE_GRANT) == 0) continue;
    bool c = (ace->flags & ACL_ACE_COMPONENTS) != 0;
    bool p = (ace->flags & ACL_ACE_CALPROPS) != 0;
    if (c && p)
      ++all;
    else if (c)
      ++comps;
    else if (p)
      ++cprops;
  }
  // Three is the state in which force_calpropsread_acl leaves a principal with rights: the default
  // pair plus the properties-only read entry. Without rights there are just two, and replacing
  // those by the empty pair loses nothing.
  if (count == 3 && all == 1 && comps == 1 && cprops == 1) return;
  RemoveWho(props, "@");
  AppendDefaultPair(props, "@");
}

void add_domain_acls(int slot) {
  CALDB_CALPROPS* props = WorkingProps(slot);
  if (props == nullptr) return;
  // Here one existing entry is enough to leave the list as it is, whatever its flags or rights.
  for (unsigned i = 0; i < array_count(props->acl); ++i)
    if (IsWho(static_cast<CALDB_ACE*>(array_elementat(props->acl, i)), "@@d")) return;
  AppendDefaultPair(props, "@@d");
}

int xml_caldata_handler(Document* document, Node* node, int slot) {
  Request r = RequestOf(slot);
  auto* element = static_cast<Element*>(node);
  if (r.user == nullptr || r.context == nullptr || document == nullptr || element == nullptr)
    return 0;
  CBUserStat* user = r.user;
  // Values stay text either way: the page's serializer escapes what it writes.
  const char* render = config_get_string(config_getdefaultcache(), "service.http.renderhtml", "");
  int idMode = render != nullptr && strcmp(render, "yes") == 0 ? 1 : 2;

  bool exists = false;
  if (r.context->calprops == nullptr) {
    // expand_calendar returns 1 when the id has a stored record, even if it leaves the context
    // without one because the user may not read it.
    exists = expand_calendar(slot) == 1;
  } else {
    const char* calid = RequestArg(user, "newCalCalID");
    if (calid == nullptr) calid = RequestArg(user, "e_newCalCalID");
    if (calid == nullptr) calid = static_cast<const char*>(caldict_get(user->args, "calendarID", 0));
    CALDB_CALPROPS* stored = nullptr;
    // The working record is already there, so the database is asked just whether the id is stored.
    // The copy read for that is freed at once and never reaches the page.
    exists = calid != nullptr && caldb_ReadCalProps(nullptr, calid, &stored) == 0 && stored != nullptr;
    if (stored != nullptr) caldb_FreeCalProps(&stored);
  }
  if (RequestArg(user, "e_isNew") != nullptr || !exists) element->setAttribute("e_isNew", "1");

  // Fetched again from the context because expand_calendar may have put a record there. It can
  // still be null, for example without an id in the request, and then just the refused write
  // access is reported.
  CALDB_CALPROPS* props = r.context->calprops;
  if (props == nullptr) {
    element->setAttribute("e_writeAccessAllowed", "false");
    return 0;
  }
  element->setAttribute("e_writeAccessAllowed",
                        checkCalpropsAccess(props, user, ACL_RIGHT_WRITE) != 0 ? "true" : "false");

  std::string shortId;
  if (props->calid != nullptr) {
    const char* colon = strchr(props->calid, ':');
    // "ann:work" gives "work"; an id without a colon is its own short id.
    shortId = colon != nullptr ? colon + 1 : props->calid;
    add_xml_attribute_with_escaped_string(idMode, nullptr, shortId.c_str(), "shortCalID", element);
    add_xml_attribute_with_escaped_string(idMode, nullptr, props->calid, "newCalCalID", element);
    // The link is offered just for a calendar that is stored and that this user may read; a new
    // one has nothing to open yet.
    if (exists && user_has_readcomponent_access(props, user->login) != 0) {
      std::string name = props->parent != nullptr && props->parent[0] != '\0'
                             ? std::string(props->parent) + ":" + props->calid
                             : std::string(props->calid);
      const char* view = cal_GetUserPref("uyDefaultView", slot);
      char* zone = getTimezone(slot);
      // Each value URL-encoded, so that none adds arguments of its own.
      std::string query = "view=" + UrlValue(view[0] != '\0' ? view : "overview") +
                          "&calid=" + UrlValue(name.c_str()) + "&tzid=" + UrlValue(zone) +
                          "&security=1";
      // getTimezone hands over a string that must be freed here, and not before the query has been
      // built from it.
      free(zone);
      std::string path = std::string(user->baseURL) + "/command.shtml";
      add_xml_attribute_with_escaped_string(2, path.c_str(), query.c_str(), "viewCommand", element);
    }
  }
  // The user's default is compared with the short id, so the part before the colon plays no role.
  element->setAttribute("e_isDefaultCalendar",
                        props->calid != nullptr && shortId == user->defaultCalid ? "true" : "false");

  add_xml_attribute_with_escaped_string(2, nullptr, props->name, "displayName", element);
  add_xml_attribute_with_escaped_string(2, nullptr, props->description, "description", element);
  if (props->tzid != nullptr) element->setAttribute("tzid", props->tzid);
  element->setAttribute("freebusy", r.context->freeBusy != 0 ? "1" : "0");
  std::string domain;
  if (DomainOfUrl(user->baseURL, &domain)) element->setAttribute("domain", domain.c_str());

  for (unsigned i = 0; i < array_count(props->owners); ++i) {
    auto* owner = static_cast<const char*>(array_elementat(props->owners, i));
    Element* o = document->createElement("OtherOwner");
    o->setAttribute("name", owner != nullptr ? owner : "");
    element->appendChild(o);
  }

  // Both switches act on the working access list itself. This must come before the count below,
  // since adding or removing entries shifts the indexes that become entry numbers.
  if (DomainSwitch("uiAllowAnyone", user->login, 1))
    add_anyone_acls(slot);
  else
    remove_anyone_acls(slot);
  if (DomainSwitch("uiAllowDomain", user->login, 0))
    add_domain_acls(slot);
  else
    remove_domain_acls(slot);

  array_t* entries = array_new();
  unsigned count = array_count(props->acl);
  for (unsigned i = 0; i < count; ++i) {
    auto* ace = static_cast<CALDB_ACE*>(array_elementat(props->acl, i));
    if (ace == nullptr || ace->who == nullptr) continue;
    // Names starting with "@" other than "@" and "@@d" keep a null type and are passed over. That
    // includes "@@o", which has its own entry below.
    const char* type = nullptr;
    if (ace->who[0] != '@')
      type = "person";
    else if (strcmp(ace->who, "@") == 0)
      type = "anyone";
    else if (strcasecmp(ace->who, "@@d") == 0)
      type = "domain";
    if (type != nullptr) addUserEntry(entries, type, ace->who, ace->rights, ace->flags, static_cast<int>(i));
  }
  // Takes the number just past the last index, so it cannot equal the number of a listed entry.
  addPrivacyEntry(document, "otherOwners", "Other Owners", OtherOwnerRights(props).c_str(), 0,
                  static_cast<int>(count), element);
  sendUserEntryList(entries, document, element);
  freeUserEntryList(entries);
  return 0;
}

}  // extern "C"
