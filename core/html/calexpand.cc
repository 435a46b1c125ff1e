// The new-calendar, new-group, export-list and group-view dialogs rebuilt from the
// request's fields, and the fixed entries forced into a calendar's access list.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ac_calprops.h"
#include "calacl.h"
#include "calargs.h"
#include "caldb.h"
#include "internal/elements_internal.h"
#include "pageview_data.h"
#include "strarray.h"

using namespace pageview;

namespace {

// Rebuilds the objects behind the dialogs from the request's arguments and leaves them in the
// context or the user record. expand_calendar starts from a stored or a new record, applies the
// carried "e_" fields first and the plain fields second, and then has the two force methods
// complete the access list. expand_group works in the same two passes, while expand_exportlist and
// expand_groupview read numbered fields from 0 up to the first gap. The force methods must run in
// their order and after the rights have been applied.
constexpr const char* kOtherOwners = "@@o";
// The longest principal accepted; a longer one would be cut by the 255-character name field that
// the calendar data element copies it into.
constexpr size_t kMaxPrincipal = 255;

// Matches the start of a name, so "tzid" also accepts "tzid_1". Where several fields match, the
// last one in the dictionary decides, unless the caller joins them.
bool Prefix(const char* name, const char* prefix) {
  return strncmp(name, prefix, strlen(prefix)) == 0;
}

void Replace(char** field, const char* value) {
  // The old text is freed before the new one is copied, so value must not point into *field.
  // Callers that extend a text build the result in a string of their own first.
  free(*field);
  *field = value != nullptr ? strdup(value) : nullptr;
}

// Matches without regard to case, whereas ordinary principals are compared exactly in this code.
bool IsOtherOwners(const CALDB_ACE* ace) {
  return ace != nullptr && ace->who != nullptr && strcasecmp(ace->who, kOtherOwners) == 0;
}

bool PropsOnly(const CALDB_ACE* ace) {
  return (ace->flags & ACL_ACE_CALPROPS) != 0 && (ace->flags & ACL_ACE_COMPONENTS) == 0;
}

// Keeps the entries and empties their rights, so that a later field finds its principal's entry
// again instead of adding another.
void ClearRights(array_t* acl) {
  for (unsigned i = 0; i < array_count(acl); ++i) {
    auto* ace = static_cast<CALDB_ACE*>(array_elementat(acl, i));
    if (ace == nullptr) continue;
    free(ace->rights);
    ace->rights = strdup("");
  }
}

// Removes and frees every entry the predicate selects, keeping the others' order.
template <typename Pred>
void RemoveEntries(array_t* acl, Pred pred) {
  // Going backwards keeps the indexes still to be visited valid after a removal.
  for (unsigned i = array_count(acl); i-- > 0;) {
    auto* ace = static_cast<CALDB_ACE*>(array_elementat(acl, i));
    if (ace == nullptr || !pred(ace)) continue;
    array_removeat(acl, i);
    acl_free_ace(&ace);
  }
}

// The principal of a "user_" field is written into the access list's text form, whose
// separators are "^" and ";": one identifier, without those, blanks or control bytes.
bool IsPrincipal(const char* who) {
  size_t n = strlen(who);
  if (n == 0 || n > kMaxPrincipal) return false;
  for (const char* p = who; *p != '\0'; ++p) {
    // Unsigned, so that the bytes of a non-ASCII name compare as 128 and above; as negative
    // numbers they would count as blanks.
    auto c = static_cast<unsigned char>(*p);
    if (c <= ' ' || c == 0x7f || c == '^' || c == ';') return false;
  }
  return true;
}

// What a code from the editor does to an entry: the letter is added to its rights, with 0 for a
// code that adds none, and componentsOnly selects an entry that does not cover the calendar's
// properties.
struct AccessCode {
  const char* code;
  char letter;
  bool componentsOnly;
};

// The access codes of the access-list editor.
const AccessCode kAccessCodes[] = {
    {"ACo", 'f', false}, {"SCo", 's', false}, {"RA", 'r', false},  {"DCo", 'd', true},
    {"MCo", 'w', true},  {"ACa", 0, false},   {"AA", 0, false},    {"SCa", 0, false},
    {"SA", 0, false},    {"RCo", 0, false},   {"RCa", 0, false},   {"DCa", 0, false},
    {"DA", 0, false},    {"MCa", 0, false},   {"MA", 0, false},
};

const AccessCode* CodeOf(const char* value) {
  // Compares the start of the value, so trailing text is ignored. No code in the table begins with
  // another, so the order of the rows does not matter.
  for (const AccessCode& c : kAccessCodes)
    if (strncmp(value, c.code, strlen(c.code)) == 0) return &c;
  return nullptr;
}

// One "user_N_principal" field: the principal's entry gets the code's right.
void ApplyUserField(CALDB_CALPROPS* props, const char* name, const char* value) {
  // The number in the middle is skipped: "user_3_ann" gives "ann". Just the first underscore after
  // the prefix separates, so "user_3_ann_b" gives "ann_b".
  const char* sep = strchr(name + strlen("user_"), '_');
  if (sep == nullptr || value == nullptr || props->acl == nullptr) return;
  const char* who = sep + 1;
  if (!IsPrincipal(who)) return;
  const AccessCode* code = CodeOf(value);
  bool componentsOnly = code != nullptr && code->componentsOnly;
  CALDB_ACE* entry = nullptr;
  for (unsigned i = 0; i < array_count(props->acl) && entry == nullptr; ++i) {
    auto* ace = static_cast<CALDB_ACE*>(array_elementat(props->acl, i));
    if (ace == nullptr || ace->who == nullptr || strcmp(ace->who, who) != 0) continue;
    // A right limited to components must not land in an entry that covers the properties too.
    // "DCo" for "ann" therefore passes over her entry for all and uses, or creates, one for
    // components.
    if (componentsOnly && (ace->flags & ACL_ACE_CALPROPS) != 0) continue;
    entry = ace;
  }
  if (entry == nullptr) {
    // The editor lists granted rights only: a new entry grants the code's right.
    entry = acl_caldb_ace_NEW(1, 1, componentsOnly ? 0 : 1, who, "");
    if (entry == nullptr) return;
    array_append(props->acl, entry);
  }
  // A code that is unknown or has no letter stops here, after the entry was found or made, so the
  // principal stays listed. A letter already present is not added twice.
  if (code == nullptr || code->letter == 0 ||
      (entry->rights != nullptr && strchr(entry->rights, code->letter) != nullptr))
    return;
  std::string rights = entry->rights != nullptr ? entry->rights : "";
  rights += code->letter;
  Replace(&entry->rights, rights.c_str());
}

// A new record for the id with the user's defaults; NULL when none can be made.
CALDB_CALPROPS* NewCalendar(const char* calid, CBUserStat* user) {
  CALDB_CALPROPS* props = nullptr;
  if (caldb_NewCalProps(nullptr, calid, &props) != 0 || props == nullptr) return nullptr;
  ac_setup_default_calprops_values(props, user->login, user->acstore);
  return props;
}

}  // namespace

extern "C" {

// Returns 1 when the id has a stored record and 0 otherwise, which is not the same as success: the
// context may hold a new record with 0, or none with 1.
int expand_calendar(int slot) {
  Request r = RequestOf(slot);
  if (r.user == nullptr || r.context == nullptr) return 0;
  r.context->freeBusy = 0;
  const char* calid = RequestArg(r.user, "e_newCalCalID");
  if (calid == nullptr) calid = RequestArg(r.user, "newCalCalID");
  if (calid == nullptr) calid = static_cast<const char*>(caldict_get(r.user->args, "calendarID", 0));
  if (calid == nullptr) return 0;

  // The id points into the request's arguments, not into this record, so it stays valid after the
  // record is freed.
  if (r.context->calprops != nullptr) caldb_FreeCalProps(&r.context->calprops);
  CALDB_CALPROPS* props = nullptr;
  int exists = caldb_ReadCalProps(nullptr, calid, &props) == 0 && props != nullptr ? 1 : 0;
  if (exists == 0 && props != nullptr) caldb_FreeCalProps(&props);
  // The user asked for a new calendar under an id already taken. The stored record is dropped and
  // a new one made below, so its contents cannot leak into the form, while the result still
  // reports that the id exists.
  if (exists == 1 && RequestArg(r.user, "e_isNew") != nullptr) {
    addError(r.user, "NEWCAL_EXISTING", nullptr);
    caldb_FreeCalProps(&props);
  } else if (exists == 1 && checkCalpropsAccess(props, r.user, ACL_RIGHT_READ) == 0) {
    // Another user's calendar the user may not read: nothing of it reaches the page.
    caldb_FreeCalProps(&props);
    return 1;
  }
  // Relies on caldb_FreeCalProps clearing the pointer, as the branch for a taken id above leaves
  // it to this test to make the new record.
  if (props == nullptr) props = NewCalendar(calid, r.user);
  if (props == nullptr) return exists;

  r.context->calprops = props;
  if (props->owners != nullptr) strarray_free_and_destroy(&props->owners);

  _CALDICT* args = r.user->args;
  // First pass: the fields that carry the state of the earlier request. They go first so that what
  // the user has just entered wins, whatever the order of the arguments.
  int count = caldict_length(args);
  for (int i = 0; i < count; ++i) {
    const char* name = caldict_get_indexed_name(args, i);
    auto* value = static_cast<const char*>(caldict_get_indexed_value(args, i));
    if (name == nullptr) continue;
    if (Prefix(name, "e_displayName")) {
      Replace(&props->name, value);
    } else if (Prefix(name, "e_description")) {
      Replace(&props->description, value);
    } else if (Prefix(name, "e_tzid")) {
      Replace(&props->tzid, value);
    } else if (Prefix(name, "e_ACL")) {
      array_t* texts = nullptr;
      cal_parseutil_get_semicolon_array(value, &texts);
      array_t* parsed = nullptr;
      acl_create_ace_list(texts, &parsed);
      strarray_free_and_destroy(&texts);
      // The carried list replaces the stored one as a whole. It has to be in place before the
      // "user_" fields of the second pass, which change its entries.
      if (props->acl != nullptr) acl_misc_FreeACEList(&props->acl);
      props->acl = parsed;
    } else if (strcmp(name, "e_freebusy") == 0 && value != nullptr && value[0] == '1') {
      r.context->freeBusy = 1;
    }
  }

  // Turns true at the first access field, so the old rights are emptied once. Clearing again at a
  // later field would wipe rights just given: "user_1_ann" with "RA" and "user_2_ann" with "SCo"
  // are meant to add up to "rs".
  bool aclFieldMet = false;
  for (int i = 0; i < count; ++i) {
    const char* name = caldict_get_indexed_name(args, i);
    auto* value = static_cast<const char*>(caldict_get_indexed_value(args, i));
    if (name == nullptr) continue;
    if (Prefix(name, "displayName")) {
      Replace(&props->name, value);
    } else if (Prefix(name, "description")) {
      Replace(&props->description, value);
    } else if (Prefix(name, "tzid")) {
      Replace(&props->tzid, value);
    } else if (Prefix(name, "e_otherowner_")) {
      if (props->owners == nullptr) props->owners = strarray_new();
      if (value != nullptr) strarray_append(props->owners, value);
    } else if (Prefix(name, "freebusy")) {
      // Here the presence of the field is enough and its value is not read, unlike the carried
      // "e_freebusy", which must start with "1".
      r.context->freeBusy = 1;
    }
    bool user = Prefix(name, "user_");
    // All four prefixes show that access settings were sent and cause the old rights to be
    // emptied, but just a "user_" field goes on to grant one.
    if (user || Prefix(name, "privacyEntry_") || Prefix(name, "anyone_") ||
        Prefix(name, "domain_")) {
      if (!aclFieldMet) ClearRights(props->acl);
      aclFieldMet = true;
      if (user) {
        if (props->acl == nullptr) props->acl = array_new();
        ApplyUserField(props, name, value);
      }
    }
  }

  if (props->acl == nullptr) props->acl = array_new();
  // With tab 2 in the context and no access field among the arguments, all rights count as
  // withdrawn. Elsewhere the absence of such fields means nothing, and the rights stay.
  if (r.context->tab == 2 && count > 0 && !aclFieldMet) ClearRights(props->acl);
  // Restores the "@@o" rights that the clearing above may have emptied, and discards what a
  // "user_" field may have put there.
  force_otherowner_acl(props, slot);
  force_calpropsread_acl(props, slot);
  r.context->calprops = props;
  return exists;
}

void force_otherowner_acl(CALDB_CALPROPS* props, int) {
  if (props == nullptr) return;
  // Removes the old entries first, so that repeated calls leave one fixed pair and not a growing
  // number.
  RemoveEntries(props->acl, IsOtherOwners);
  if (props->acl == nullptr) return;
  // Rights are written in lower case, as the access check and the entry parser read them.
  if (CALDB_ACE* all = acl_caldb_ace_NEW(1, 1, 1, kOtherOwners, "rsf"))
    array_insert(props->acl, 0, all);
  // Also inserted at index 0, so it ends up in front of the entry for all, and both precede the
  // other principals.
  if (CALDB_ACE* comps = acl_caldb_ace_NEW(1, 1, 0, kOtherOwners, "wdeic"))
    array_insert(props->acl, 0, comps);
}

// Rebuilds the properties-only entries so that whoever holds a right can also read the calendar's
// properties. Old ones go first; otherwise a principal whose rights were withdrawn would keep that
// access.
void force_calpropsread_acl(CALDB_CALPROPS* props, int) {
  if (props == nullptr || props->acl == nullptr) return;
  RemoveEntries(props->acl, [](const CALDB_ACE* ace) { return !IsOtherOwners(ace) && PropsOnly(ace); });
  array_t* readers = strarray_new();
  for (unsigned i = 0; i < array_count(props->acl); ++i) {
    auto* ace = static_cast<CALDB_ACE*>(array_elementat(props->acl, i));
    if (ace == nullptr || ace->who == nullptr || IsOtherOwners(ace) || ace->rights == nullptr ||
        ace->rights[0] == '\0')
      continue;
    // A name is collected once even when it has two entries: "ann" with "rs" for all and "wd" for
    // components gets a single "r" entry.
    if (strarray_indexof(readers, ace->who, 1) < 0) strarray_append(readers, ace->who);
  }
  for (unsigned i = 0; i < array_count(readers); ++i)
    if (CALDB_ACE* read = acl_caldb_ace_NEW(1, 0, 1, strarray_elementat(readers, i), "r"))
      array_append(props->acl, read);
  strarray_free_and_destroy(&readers);
}

// Finds or makes the entry of one principal. Both kinds must match exactly: an entry for all does
// not answer a request for components only, nor does a properties-only entry answer either.
CALDB_ACE* get_user_acl(const char* who, int componentsOnly, CALDB_CALPROPS* props, int) {
  if (who == nullptr || props == nullptr) return nullptr;
  for (unsigned i = 0; i < array_count(props->acl); ++i) {
    auto* ace = static_cast<CALDB_ACE*>(array_elementat(props->acl, i));
    if (ace == nullptr || ace->who == nullptr || strcmp(ace->who, who) != 0) continue;
    bool comps = (ace->flags & ACL_ACE_COMPONENTS) != 0;
    bool cprops = (ace->flags & ACL_ACE_CALPROPS) != 0;
    if (componentsOnly != 0 ? comps && !cprops : comps && cprops) return ace;
  }
  CALDB_ACE* made = acl_caldb_ace_NEW(1, 1, componentsOnly != 0 ? 0 : 1, who, "");
  // Once appended, the entry belongs to the list, so the caller may change it but must not free
  // it.
  if (made != nullptr && props->acl != nullptr) array_append(props->acl, made);
  return made;
}

int expand_group(int slot) {
  Request r = RequestOf(slot);
  if (r.user == nullptr || r.context == nullptr) return 0;
  CBUserStat* user = r.user;
  const char* name = static_cast<const char*>(caldict_get(user->args, "e_originalDisplayName", 0));
  if (name == nullptr) name = static_cast<const char*>(caldict_get(user->args, "displayName", 0));
  // The group index is looked at just when the request names no group. An index out of range, or
  // text that is no number, falls through to an empty group or the first one, as safe_atoi gets 0
  // for its default.
  if (name == nullptr) {
    if (const char* index = static_cast<const char*>(caldict_get(user->args, "group_index", 0))) {
      int i = safe_atoi(index, 0);
      auto* chosen = i >= 0 && static_cast<unsigned>(i) < array_count(user->groups)
                         ? static_cast<CBGroup*>(array_elementat(user->groups, i))
                         : nullptr;
      if (chosen != nullptr) {
        CBGroup* copy = new_CBGroup();
        // The copy is allocated before the old group is given up, so a failure here leaves the
        // context as it was.
        if (copy == nullptr) return 0;
        delete_and_zero_CBGroup(&r.context->group);
        r.context->group = copy_CBGroup(copy, chosen);
        return 0;
      }
    }
  }

  CBGroup* group = new_CBGroup();
  if (group == nullptr) return 0;
  CBGroup* found = findGroup(user->groups, const_cast<char*>(name));
  if (found != nullptr && RequestArg(user, "e_isNew") != nullptr) {
    addError(user, "NEWGROUP_EXISTING", nullptr);
    // A new group under a name already in use starts empty instead of taking over the existing
    // group's settings; the error tells the user why.
    found = nullptr;
  }
  if (found != nullptr) {
    Replace(&group->originalDisplayName, found->displayName);
    Replace(&group->displayName, found->displayName);
    Replace(&group->description, found->description);
    Replace(&group->tzid, found->tzid);
    group->dayViewUnmerged = found->dayViewUnmerged;
  }

  bool zoneRead = false;
  auto zone = [&](const char* value) {
    // The first zone field replaces the zone taken from the found group, and later ones are joined
    // to it: "Europe/Paris" and then "Asia/Tokyo" give "Europe/Paris;Asia/Tokyo". An empty zone is
    // replaced as well, so the text never starts with ";".
    if (!zoneRead || group->tzid == nullptr || group->tzid[0] == '\0') {
      Replace(&group->tzid, value);
    } else if (value != nullptr) {
      std::string joined = std::string(group->tzid) + ";" + value;
      Replace(&group->tzid, joined.c_str());
    }
    zoneRead = true;
  };
  int count = caldict_length(user->args);
  // Pass 0 reads the carried "e_" fields with the prefix stripped and pass 1 the plain ones, so
  // that a plain name or description wins over the carried one.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < count; ++i) {
      const char* field = caldict_get_indexed_name(user->args, i);
      auto* value = static_cast<const char*>(caldict_get_indexed_value(user->args, i));
      if (field == nullptr) continue;
      const char* rest = field;
      if (pass == 0) {
        if (!Prefix(field, "e_")) continue;
        rest = field + 2;
      }
      if (Prefix(rest, "displayName")) {
        Replace(&group->displayName, value);
      } else if (Prefix(rest, "description")) {
        Replace(&group->description, value);
      } else if (Prefix(rest, "tzid")) {
        zone(value);
      } else if (Prefix(rest, "dayViewUnmerged")) {
        // A carried flag counts just with the value "1", while a plain field sets it by being
        // present.
        group->dayViewUnmerged =
            pass == 1 || (value != nullptr && strcmp(value, "1") == 0) ? 1 : 0;
      }
    }
  }

  for (int n = 0;; ++n) {
    char field[48];
    snprintf(field, sizeof field, "e_calAddress_%d", n);
    auto* address = static_cast<const char*>(caldict_get(user->args, field, 0));
    // The first missing number ends the list, so the fields must be numbered without gaps.
    if (address == nullptr) break;
    snprintf(field, sizeof field, "e_calDisplayName_%d", n);
    auto* shown = static_cast<const char*>(caldict_get(user->args, field, 0));
    CBGroupCal* member = new_CBGroupCal();
    if (member == nullptr) continue;
    member->calid = strdup(address);
    member->displayName = shown != nullptr ? strdup(shown) : nullptr;
    array_append(group->calendars, member);
  }

  // Exchanged at the very end, so an early return above leaves the context's old group untouched.
  delete_and_zero_CBGroup(&r.context->group);
  r.context->group = group;
  // Tells whether a zone field was among the arguments, not whether a group was found.
  return zoneRead ? 1 : 0;
}

void expand_exportlist(int slot) {
  Request r = RequestOf(slot);
  if (r.user == nullptr || r.context == nullptr) return;
  array_t* list = strarray_new();
  if (list == nullptr) return;
  for (int n = 0;; ++n) {
    char field[48];
    snprintf(field, sizeof field, "e_ExportCalid_%d", n);
    auto* calid = static_cast<const char*>(caldict_get(r.user->args, field, 0));
    if (calid == nullptr) break;
    strarray_append(list, calid);
  }
  if (r.context->exportList != nullptr) strarray_free_and_destroy(&r.context->exportList);
  // Without a matching field this is an empty list, not null, and it replaces the earlier
  // selection.
  r.context->exportList = list;
}

void expand_groupview(int slot) {
  Request r = RequestOf(slot);
  if (r.user == nullptr) return;
  // An existing current group is kept and the entries are added behind its members, so running
  // this twice for one request would list them twice.
  if (r.user->currentGroup == nullptr) r.user->currentGroup = new_CBGroup();
  if (r.user->currentGroup == nullptr) return;
  for (int n = 0;; ++n) {
    char field[48];
    snprintf(field, sizeof field, "e_groupEntry_%d_calid", n);
    auto* calid = static_cast<const char*>(caldict_get(r.user->args, field, 0));
    if (calid == nullptr) break;
    snprintf(field, sizeof field, "e_groupEntry_%d_name", n);
    auto* shown = static_cast<const char*>(caldict_get(r.user->args, field, 0));
    CBGroupCal* member = new_CBGroupCal();
    if (member == nullptr) continue;
    member->calid = strdup(calid);
    member->displayName = shown != nullptr ? strdup(shown) : nullptr;
    array_append(r.user->currentGroup->calendars, member);
  }
}

}  // extern "C"
