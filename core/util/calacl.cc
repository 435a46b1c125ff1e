// Access-control entries: parsing, printing, copying, lists, the legacy permission
// byte and the command table.
#include "calacl.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "calargs.h"
#include "internal/aclrights.h"
#include "internal/records.h"
#include "strarray.h"

namespace {

using commonops::acl::kRights;

// Null becomes an empty string, so a null result can only mean that memory ran out.
char* Dup(const char* s) { return strdup(s != nullptr ? s : ""); }

// The rights letters of field, in the written order, lower case.
std::string NormaliseRights(const std::string& field) {
  std::string out;
  // The outer loop runs over the table, which fixes the order of the output whatever order the
  // text used. Letters the table lacks are dropped.
  for (const auto& r : kRights) {
    for (char c : field) {
      if (c == r.letter || c == r.letter - 'a' + 'A') {
        out += r.letter;
        // One hit per right is enough, so "rRr" yields a single "r".
        break;
      }
    }
  }
  return out;
}

// One row per command number. The mask serves both acl_misc_get_flags, which hands it out, and
// acl_misc_compare_flags, which demands all of it.
struct Command {
  uint32_t mask;
  int scope;
};

// Rights ORed into the mask, the scope, and (the same rights) what the command needs.
const Command kCommands[20] = {
    {ACL_RIGHT_READ, 2},                              // 0
    {ACL_RIGHT_WRITE, 0},                             // 1
    {ACL_RIGHT_DELETE, 0},                            // 2
    {ACL_RIGHT_READ | ACL_RIGHT_WRITE, 2},            // 3
    {ACL_RIGHT_READ | ACL_RIGHT_DELETE, 2},           // 4
    {ACL_RIGHT_READ | ACL_RIGHT_WRITE, 2},            // 5
    {ACL_RIGHT_READ | ACL_RIGHT_DELETE, 2},           // 6
    {ACL_RIGHT_READ, 1},                              // 7
    {ACL_RIGHT_READ | ACL_RIGHT_WRITE, 2},            // 8
    {ACL_RIGHT_READ | ACL_RIGHT_DELETE, 2},           // 9
    {ACL_RIGHT_READ, 2},                              // 10
    {ACL_RIGHT_FREEBUSY, 0},                          // 11
    {ACL_RIGHT_READ | ACL_RIGHT_AOB_REPLY, 0},        // 12
    {ACL_RIGHT_READ | ACL_RIGHT_AOB_INVITE, 0},       // 13
    {ACL_RIGHT_READ | ACL_RIGHT_AOB_CANCEL, 0},       // 14
    {ACL_RIGHT_WRITE, 2},                             // 15
    {ACL_RIGHT_DELETE, 2},                            // 16
    {ACL_RIGHT_WRITE, 1},                             // 17
    {ACL_RIGHT_READ, 0},                              // 18
    {ACL_RIGHT_LOOKUP, 2},                            // 19
};

// The bound must match the length of kCommands, which is indexed directly after this test.
bool ValidCommand(int command) { return command >= 0 && command < 20; }

// Appends an entry parsed from text (a table text, always valid).
void AppendParsed(array_t* list, const char* text) {
  CALDB_ACE* ace = nullptr;
  // Texts also come from acl_create_ace_list, so a malformed one is simply left out. The null test
  // matters because acl_create_ace returns 0 for a null text without making an entry.
  if (acl_create_ace(text, &ace) == 0 && ace != nullptr) array_append(list, ace);
}

// The entries of the legacy classes: "read" applies to both scopes, "write" to
// components; public gives "@", private, domain and control give "@@o", primary none.
void LegacyEntries(int read, int write, array_t* list) {
  // Classes 0, 2 and 3 mean the owners and class 1 the public; class 4 matches neither and adds
  // nothing. Read 1 with write 0, for example, gives "@^a^r^g" and then "@@o^c^wd^g".
  auto owners = [](int c) { return c == 0 || c == 2 || c == 3; };
  const bool r_owner = owners(read), w_owner = owners(write);
  const bool r_public = read == 1, w_public = write == 1;
  if (r_owner && w_owner) {
    AppendParsed(list, "@@o^a^r^g");
    AppendParsed(list, "@@o^c^wd^g");
  } else if (r_owner && w_public) {
    AppendParsed(list, "@^c^wd^g");
    AppendParsed(list, "@@o^a^r^g");
  } else if (r_owner) {
    AppendParsed(list, "@@o^a^r^g");
  } else if (r_public) {
    AppendParsed(list, "@^a^r^g");
    if (w_owner) AppendParsed(list, "@@o^c^wd^g");
    if (w_public) AppendParsed(list, "@^c^wd^g");
  } else if (w_owner) {
    AppendParsed(list, "@@o^c^wd^g");
  } else if (w_public) {
    AppendParsed(list, "@^c^wd^g");
  }
}

// Without a database plug-in the record layer frees nothing: free the entry here.
void FreeAce(CALDB_ACE** ace) {
  if (caldb_FreeACE(ace) != 0) acl_free_ace(ace);
}

}  // namespace

extern "C" {

// With several bits given, one common bit is enough for a 1; acl_misc_compare_flags, by contrast,
// wants them all.
int acl_misc_getACEState(uint32_t mask, uint32_t bit) { return (mask & bit) != 0 ? 1 : 0; }
int acl_misc_getReadACEState(uint32_t m) { return acl_misc_getACEState(m, ACL_RIGHT_READ); }
int acl_misc_getLookupACEState(uint32_t m) { return acl_misc_getACEState(m, ACL_RIGHT_LOOKUP); }
int acl_misc_getWriteACEState(uint32_t m) { return acl_misc_getACEState(m, ACL_RIGHT_WRITE); }
int acl_misc_getDeleteACEState(uint32_t m) { return acl_misc_getACEState(m, ACL_RIGHT_DELETE); }
int acl_misc_getScheduleACEState(uint32_t m) {
  return acl_misc_getACEState(m, ACL_RIGHT_SCHEDULE);
}
int acl_misc_getFreebusyACEState(uint32_t m) {
  return acl_misc_getACEState(m, ACL_RIGHT_FREEBUSY);
}
int acl_misc_getSelfAdminACEState(uint32_t m) {
  return acl_misc_getACEState(m, ACL_RIGHT_SELFADMIN);
}
int acl_misc_getAOBReplyACEState(uint32_t m) {
  return acl_misc_getACEState(m, ACL_RIGHT_AOB_REPLY);
}
int acl_misc_getAOBInviteACEState(uint32_t m) {
  return acl_misc_getACEState(m, ACL_RIGHT_AOB_INVITE);
}
int acl_misc_getAOBCancelACEState(uint32_t m) {
  return acl_misc_getACEState(m, ACL_RIGHT_AOB_CANCEL);
}

int acl_misc_getACEWhatFlags(const CALDB_ACE* ace) {
  if (ace == nullptr) return ACL_SCOPE_BOTH;
  bool comp = (ace->flags & ACL_ACE_COMPONENTS) != 0;
  bool props = (ace->flags & ACL_ACE_CALPROPS) != 0;
  // Equal means both flags or neither, so an entry with no scope flag applies to both scopes, not
  // to none.
  if (comp == props) return ACL_SCOPE_BOTH;
  return comp ? ACL_SCOPE_COMPONENTS : ACL_SCOPE_CALPROPS;
}

// Any non-zero argument sets its flag, which lets acl_caldb_ace_COPY pass masked bits directly.
// The strings are copied, and the caller owns the entry.
CALDB_ACE* acl_caldb_ace_NEW(int grant, int components, int calprops, const char* who,
                             const char* rights) {
  auto* ace = static_cast<CALDB_ACE*>(calloc(1, sizeof(CALDB_ACE)));
  if (ace == nullptr) return nullptr;
  ace->flags = static_cast<uint8_t>((grant ? ACL_ACE_GRANT : 0) |
                                    (components ? ACL_ACE_COMPONENTS : 0) |
                                    (calprops ? ACL_ACE_CALPROPS : 0));
  ace->who = Dup(who);
  ace->rights = Dup(rights);
  // acl_free_ace also sets ace to null, so a half-built entry is released and the caller receives
  // null.
  if (ace->who == nullptr || ace->rights == nullptr) acl_free_ace(&ace);
  return ace;
}

// Parses who^what^rights^grant. "@@o^c^wd^g" gives who "@@o", the components scope, rights from
// "wd" and a grant. A malformed text or a lack of memory returns 1 and leaves *ace null.
int acl_create_ace(const char* text, CALDB_ACE** ace) {
  // Returns 0 although nothing is made, so callers have to look at *ace as well. An entry already
  // there is kept.
  if (text == nullptr || ace == nullptr || *ace != nullptr) return 0;
  std::string t(text);
  std::string fields[4];
  bool present[4] = {false, false, false, false};
  size_t pos = 0;
  for (int i = 0; i < 4; i++) {
    size_t caret = t.find('^', pos);
    if (i == 0 && caret == std::string::npos) return 1;  // no who
    // The fourth field also ends at a caret, and whatever follows it is ignored.
    fields[i] = t.substr(pos, caret == std::string::npos ? std::string::npos : caret - pos);
    present[i] = true;
    if (caret == std::string::npos) break;
    pos = caret + 1;
  }
  const std::string& who = fields[0];
  const std::string& what = fields[1];
  const std::string& rights = fields[2];
  const std::string& grant = fields[3];
  // Rights may be empty as long as the field is there: "@^a^^g" is accepted and carries no rights.
  // The other three fields need content.
  if (who.empty() || !present[1] || what.empty() || !present[2] || !present[3] || grant.empty())
    return 1;
  bool comp = false, props = false;
  // Only the first letter of this field and of the grant field counts, in either case.
  switch (what[0]) {
    case 'a': case 'A': comp = props = true; break;
    case 'c': case 'C': comp = true; break;
    case 'p': case 'P': props = true; break;
    default: return 1;
  }
  bool allow;
  switch (grant[0]) {
    case 'g': case 'G': allow = true; break;
    case 'd': case 'D': allow = false; break;
    default: return 1;
  }
  CALDB_ACE* made = acl_caldb_ace_NEW(allow, comp, props, who.c_str(), NormaliseRights(rights).c_str());
  if (made == nullptr) return 1;
  *ace = made;
  return 0;
}

void acl_create_ace_list(const array_t* texts, array_t** list) {
  // The holder must contain null on entry, otherwise nothing is done and the existing list stays.
  if (list == nullptr || *list != nullptr) return;
  array_t* out = array_new();
  if (out == nullptr) return;
  for (unsigned int i = 0; i < array_count(texts); i++)
    AppendParsed(out, static_cast<const char*>(array_elementat(texts, i)));
  *list = out;
}

// The reverse of acl_create_ace, with the result owned by the caller. An entry with neither scope
// flag is written as "a" and so reads back with both set. If the final copy fails, the return is
// still 0 and *text is null.
int acl_ACE_to_string(const CALDB_ACE* ace, char** text) {
  if (text == nullptr) return 1;
  *text = nullptr;
  if (ace == nullptr) return 1;
  const char* what = "a";
  switch (acl_misc_getACEWhatFlags(ace)) {
    case ACL_SCOPE_COMPONENTS: what = "c"; break;
    case ACL_SCOPE_CALPROPS: what = "p"; break;
    default: break;
  }
  std::string s = std::string(ace->who != nullptr ? ace->who : "") + "^" + what + "^" +
                  (ace->rights != nullptr ? ace->rights : "") + "^" +
                  ((ace->flags & ACL_ACE_GRANT) ? "g" : "d");
  *text = strdup(s.c_str());
  return 0;
}

// "@^a^r^g;@@o^c^wd^g" gives two entries in that order.
array_t* acl_get_ace_list_from_string(const char* text) {
  if (text == nullptr) return nullptr;
  array_t* pieces = nullptr;
  cal_parseutil_get_semicolon_array(text, &pieces);
  if (pieces == nullptr) return nullptr;
  array_t* list = nullptr;
  acl_create_ace_list(pieces, &list);
  // The entries hold their own copies of the strings, so the pieces can go.
  strarray_free_and_destroy(&pieces);
  return list;
}

int acl_misc_reset_ACL(const char* text, array_t** list) {
  if (text == nullptr || list == nullptr) return 1;
  // The old list is freed before text is parsed, so text must not point into one of its entries. A
  // return of 0 does not promise a list: *list is null when parsing yields none.
  if (*list != nullptr) acl_misc_FreeACEList(list);
  *list = acl_get_ace_list_from_string(text);
  return 0;
}

// Whatever *copy held is overwritten without being freed. When memory runs out the return is still
// 0 and *copy is null.
int acl_caldb_ace_COPY(const CALDB_ACE* ace, CALDB_ACE** copy) {
  if (copy == nullptr) return 1;
  if (ace == nullptr) return 2;
  *copy = acl_caldb_ace_NEW(ace->flags & ACL_ACE_GRANT, ace->flags & ACL_ACE_COMPONENTS,
                            ace->flags & ACL_ACE_CALPROPS, ace->who, ace->rights);
  return 0;
}

// Copies each entry with its strings, so the two lists can be freed independently. Null entries
// are left out, which can make the copy shorter than the source.
int acl_caldb_ace_COPY_LIST(const array_t* list, array_t** copy) {
  if (copy == nullptr) return 1;
  if (list == nullptr) return 2;
  array_t* out = array_new();
  *copy = out;
  if (out == nullptr) return 0;
  for (unsigned int i = 0; i < array_count(list); i++) {
    CALDB_ACE* one = nullptr;
    acl_caldb_ace_COPY(static_cast<const CALDB_ACE*>(array_elementat(list, i)), &one);
    if (one != nullptr) array_append(out, one);
  }
  return 0;
}

// Offers each entry to the record layer first, through FreeAce; acl_free_ace_list releases entries
// directly with acl_free_ace.
int acl_misc_FreeACEList(array_t** list) {
  return commonops::records::FreeList<CALDB_ACE, FreeAce>(list);
}

void acl_free_ace(CALDB_ACE** ace) {
  if (ace == nullptr || *ace == nullptr) return;
  free((*ace)->who);
  free((*ace)->rights);
  free(*ace);
  *ace = nullptr;
}

void acl_free_ace_list(array_t** list) {
  commonops::records::FreeList<CALDB_ACE, acl_free_ace>(list);
}

// The match on who is exact and case-sensitive. The result holds copies that the caller must free,
// and it is an empty list, not null, when nothing matches.
int acl_misc_getACLListContainingWho(const char* who, int kind, const array_t* list,
                                     array_t** result) {
  if (result == nullptr) return 1;
  if (who == nullptr) return 2;
  array_t* out = array_new();
  if (out == nullptr) return 3;
  for (unsigned int i = 0; i < array_count(list); i++) {
    auto* ace = static_cast<const CALDB_ACE*>(array_elementat(list, i));
    if (ace == nullptr || ace->who == nullptr || strcmp(ace->who, who) != 0) continue;
    int code = acl_misc_getACEWhatFlags(ace);
    // Entries for both scopes always qualify. A kind other than 0 or 1 therefore selects those
    // alone.
    bool applies = code == ACL_SCOPE_BOTH || (kind == 0 && code == ACL_SCOPE_COMPONENTS) ||
                   (kind == 1 && code == ACL_SCOPE_CALPROPS);
    if (!applies) continue;
    CALDB_ACE* copy = nullptr;
    acl_caldb_ace_COPY(ace, &copy);
    if (copy != nullptr) array_append(out, copy);
  }
  *result = out;
  return 0;
}

// The old *list is overwritten, not freed. A null byte pointer or a class above 4 leaves an empty
// list and still returns 0.
int acl_misc_read_write_bits_to_acl(const uint8_t* permission_byte, array_t** list) {
  if (list == nullptr) return 0;
  *list = array_new();
  if (*list == nullptr || permission_byte == nullptr) return 0;
  // The high four bits hold the read class and the low four the write class: 0x12 means public
  // read and owner write.
  int read = *permission_byte >> 4;
  int write = *permission_byte & 0x0f;
  if (read > 4 || write > 4) return 0;
  LegacyEntries(read, write, *list);
  return 0;
}

// Rights are added to what mask already holds, so the caller must initialise it, whereas scope is
// replaced. An unknown command changes neither.
void acl_misc_get_flags(int command, uint32_t* mask, int* scope) {
  if (mask == nullptr || scope == nullptr || !ValidCommand(command)) return;
  *mask |= kCommands[command].mask;
  *scope = kCommands[command].scope;
}

int acl_misc_compare_flags(int command, uint32_t granted) {
  // An unknown command counts as not permitted.
  if (!ValidCommand(command)) return 0;
  uint32_t needs = kCommands[command].mask;
  // Every needed right must be granted: command 3 needs read and write, so read alone gives 0.
  return (granted & needs) == needs ? 1 : 0;
}

}  // extern "C"
