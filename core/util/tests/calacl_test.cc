// Access-control entries and the access check without hosted domains: parsing,
// printing, lists, the legacy permission byte, the command table and the entry walk.
#include "calacl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer_testutil.h"

namespace {

using layertest::Take;

// The printer's return code is dropped here, so the pointer starts as null and a failed print
// cannot leave it undefined. Take turns the C string into a std::string, which lets the tests
// compare results by value.
std::string Print(const CALDB_ACE* ace) {
  char* text = nullptr;
  acl_ACE_to_string(ace, &text);
  return Take(text);
}

// Every entry of a list in text form, joined by ";".
std::string PrintList(const array_t* list) {
  std::string out;
  // The separator goes in front of each entry but the first, so a list without entries gives "".
  // The tests below rely on that to recognise an empty list.
  for (unsigned int i = 0; i < array_count(list); i++)
    out += (i ? ";" : "") + Print(static_cast<const CALDB_ACE*>(array_elementat(list, i)));
  return out;
}

// Runs each text through acl_create_ace and checks the return code, the flag byte and the printed
// form together, so a parser that accepts a text but stores it wrongly still fails.
TEST(AclParse, EntryTable) {
  struct Row {
    const char* text;
    int rc;
    const char* printed;  // when valid
    // The rows show how the byte is built: 0x80 for a grant, 0x40 for scope c and 0x20 for scope
    // p, with scope a setting both scope bits. So "a" with "g" is 0x80 + 0x40 + 0x20 = 0xE0, and
    // "c" with "d" is 0x40 alone.
    uint8_t flags;
  };
  // Scope and grant words count by their first letter in any case, so "call" reads as c and "Deny"
  // as d. Rights come back lower-cased in one fixed order, and an unknown letter such as the x in
  // "WRx" is dropped without failing the entry. Blanks in the name are kept, and text after the
  // fourth field is ignored. An empty name, scope or grant field makes the entry invalid, while an
  // empty rights field does not.
  const Row rows[] = {
      {"jo^a^rw^g", 0, "jo^a^rw^g", 0xE0},
      {"jo^C^WRx^Deny", 0, "jo^c^rw^d", 0x40},
      {"jo^call^r^grant", 0, "jo^c^r^g", 0xC0},
      {"jo^p^r^g", 0, "jo^p^r^g", 0xA0},
      {"jo^a^^g", 0, "jo^a^^g", 0xE0},
      {"jo^a^r^g^junk", 0, "jo^a^r^g", 0xE0},
      {"jo^a^lr^d", 0, "jo^a^rl^d", 0x60},
      {"jo^a^ZCIEFSDWLR^g", 0, "jo^a^rlwdsfzeic^g", 0xE0},
      {" Jo Smith ^a^r^g", 0, " Jo Smith ^a^r^g", 0xE0},
      {"jo^x^r^g", 1, nullptr, 0},
      {"jo^a^r^x", 1, nullptr, 0},
      {"^a^r^g", 1, nullptr, 0},
      {"jo^a^r", 1, nullptr, 0},
      {"jo^a", 1, nullptr, 0},
      {"jo", 1, nullptr, 0},
      {"jo^^r^g", 1, nullptr, 0},
      {"jo^a^r^", 1, nullptr, 0},
      {"", 1, nullptr, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    CALDB_ACE* ace = nullptr;
    EXPECT_EQ(acl_create_ace(r.text, &ace), r.rc);
    // A rejected text must leave the out pointer null, so these rows have nothing to print or
    // free.
    if (r.rc != 0) {
      EXPECT_EQ(ace, nullptr);
      continue;
    }
    ASSERT_NE(ace, nullptr);
    EXPECT_EQ(ace->flags, r.flags);
    EXPECT_EQ(Print(ace), r.printed);
    acl_free_ace(&ace);
    EXPECT_EQ(ace, nullptr);
  }
  // acl_create_ace does not replace an entry the pointer already holds, yet still returns 0. Code
  // that reuses one variable therefore has to free it between calls, as the table loop above does
  // by starting each row from null.
  CALDB_ACE* held = acl_caldb_ace_NEW(1, 0, 0, "x", "r");
  CALDB_ACE* before = held;
  EXPECT_EQ(acl_create_ace("jo^a^r^g", &held), 0) << "an out-value already set";
  EXPECT_EQ(held, before);
  acl_free_ace(&held);
  // The free just before has reset held to null, so this call starts from an empty pointer. Null
  // text also returns 0 but creates nothing, which means that a result of 0 alone does not prove
  // there is an entry.
  EXPECT_EQ(acl_create_ace(nullptr, &held), 0);
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(acl_create_ace("jo^a^r^g", nullptr), 0);
}

// Builds entries directly instead of parsing them. The three leading numbers are grant, component
// scope and calendar-property scope, and any nonzero value sets the flag, as the 7 below shows.
TEST(AclParse, PrintAndFlags) {
  CALDB_ACE* neither = acl_caldb_ace_NEW(0, 0, 0, nullptr, nullptr);
  EXPECT_EQ(Print(neither), "^a^^d") << "no scope bit prints as a; NULL strings stored empty";
  EXPECT_EQ(acl_misc_getACEWhatFlags(neither), ACL_SCOPE_BOTH);
  CALDB_ACE* comp = acl_caldb_ace_NEW(1, 1, 0, "jo", "r");
  EXPECT_EQ(acl_misc_getACEWhatFlags(comp), ACL_SCOPE_COMPONENTS);
  CALDB_ACE* props = acl_caldb_ace_NEW(1, 0, 7, "jo", "r");
  EXPECT_EQ(acl_misc_getACEWhatFlags(props), ACL_SCOPE_CALPROPS);
  // Starts from a junk non-null address to prove that a failed print overwrites the pointer with
  // null; a caller that releases the text afterwards would otherwise free a stray address.
  char* text = reinterpret_cast<char*>(1);
  EXPECT_EQ(acl_ACE_to_string(nullptr, &text), 1);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(acl_ACE_to_string(comp, nullptr), 1);
  acl_free_ace(&neither);
  acl_free_ace(&comp);
  acl_free_ace(&props);

  // These helpers answer 0 or 1, not the masked bit itself: 6 & 4 is 4, but the result is 1.
  // Comparing a result with the bit's own value would therefore fail for 512 or 256.
  EXPECT_EQ(acl_misc_getReadACEState(ACL_RIGHT_READ | ACL_RIGHT_LOOKUP), 1);
  EXPECT_EQ(acl_misc_getLookupACEState(512), 1);
  EXPECT_EQ(acl_misc_getWriteACEState(1), 0);
  EXPECT_EQ(acl_misc_getAOBCancelACEState(256), 1);
  EXPECT_EQ(acl_misc_getACEState(6, 4), 1);
}

// Follows one list from text through copy, search, replacement and release. The empty item between
// the two semicolons is dropped just like the malformed one, and the remaining entries keep their
// order.
TEST(AclLists, BuildCopyFilterAndFree) {
  array_t* list = acl_get_ace_list_from_string("jo^a^r^g;broken;@^c^w^d;;@@o^p^lr^g");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(PrintList(list), "jo^a^r^g;@^c^w^d;@@o^p^rl^g") << "invalid entries are dropped";

  array_t* copy = nullptr;
  EXPECT_EQ(acl_caldb_ace_COPY_LIST(list, &copy), 0);
  EXPECT_EQ(PrintList(copy), PrintList(list));
  // Equal text with different element addresses means that the entries themselves were duplicated,
  // so the copy and the source are each freed on their own below.
  EXPECT_NE(array_elementat(copy, 0), array_elementat(list, 0));
  // Copying, searching and freeing share this convention: 2 reports a missing input and 1 a
  // missing place for the result.
  EXPECT_EQ(acl_caldb_ace_COPY_LIST(nullptr, &copy), 2);
  EXPECT_EQ(acl_caldb_ace_COPY_LIST(list, nullptr), 1);

  // The second argument chooses the scope: the c entry for "@" is found under 0 and not under 1. A
  // search that finds nothing still returns 0 with an empty list, and each result is the caller's
  // to free while the source list stays in use.
  array_t* found = nullptr;
  EXPECT_EQ(acl_misc_getACLListContainingWho("@", 0, list, &found), 0);
  EXPECT_EQ(PrintList(found), "@^c^w^d");
  acl_misc_FreeACEList(&found);
  EXPECT_EQ(acl_misc_getACLListContainingWho("@", 1, list, &found), 0);
  EXPECT_EQ(PrintList(found), "");
  acl_misc_FreeACEList(&found);
  EXPECT_EQ(acl_misc_getACLListContainingWho("JO", 2, list, &found), 0);
  EXPECT_EQ(PrintList(found), "") << "who compared exactly";
  acl_misc_FreeACEList(&found);
  EXPECT_EQ(acl_misc_getACLListContainingWho("jo", 5, list, &found), 0);
  EXPECT_EQ(PrintList(found), "jo^a^r^g");
  acl_misc_FreeACEList(&found);
  EXPECT_EQ(acl_misc_getACLListContainingWho(nullptr, 0, list, &found), 2);
  EXPECT_EQ(acl_misc_getACLListContainingWho("jo", 0, list, nullptr), 1);

  EXPECT_EQ(acl_misc_reset_ACL("ann^a^s^g", &list), 0);
  EXPECT_EQ(PrintList(list), "ann^a^s^g") << "the old list was replaced";
  EXPECT_EQ(acl_misc_reset_ACL(nullptr, &list), 1);
  EXPECT_EQ(acl_misc_reset_ACL("x", nullptr), 1);
  // Text without one valid entry is no error: the old entries go and an empty list takes their
  // place. That list is not null, since the free that follows returns 0 and not the 2 of a null
  // list.
  EXPECT_EQ(acl_misc_reset_ACL("nonsense", &list), 0);
  EXPECT_EQ(array_count(list), 0u);

  EXPECT_EQ(acl_misc_FreeACEList(&list), 0);
  EXPECT_EQ(list, nullptr);
  // The first free has reset the pointer, so a repeated free is harmless and reports 2.
  EXPECT_EQ(acl_misc_FreeACEList(&list), 2);
  EXPECT_EQ(acl_misc_FreeACEList(nullptr), 1);
  acl_free_ace_list(&copy);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(acl_get_ace_list_from_string(nullptr), nullptr);

  CALDB_ACE* one = nullptr;
  CALDB_ACE* src = acl_caldb_ace_NEW(1, 1, 1, "x", "rw");
  EXPECT_EQ(acl_caldb_ace_COPY(src, &one), 0);
  EXPECT_EQ(Print(one), "x^a^rw^g");
  EXPECT_EQ(acl_caldb_ace_COPY(nullptr, &one), 2);
  EXPECT_EQ(acl_caldb_ace_COPY(src, nullptr), 1);
  acl_free_ace(&one);
  acl_free_ace(&src);

  // The same parser fed from an array of strings. The middle text has the unknown scope z and
  // disappears without an error, so the result may be shorter than the input.
  array_t* texts = layertest::Strings({"a^a^r^g", "b^z^r^g", "c^p^w^d"});
  array_t* made = nullptr;
  acl_create_ace_list(texts, &made);
  EXPECT_EQ(PrintList(made), "a^a^r^g;c^p^w^d");
  array_t* keep = made;
  // The second call must keep the first list: replacing the pointer would lose the only reference
  // to it.
  acl_create_ace_list(texts, &made);
  EXPECT_EQ(made, keep) << "an out-value already set is left alone";
  acl_free_ace_list(&made);
  strarray_free_and_destroy(&texts);
}

// Checks how one byte becomes list entries. In these rows the high half chooses the r entry and
// the low half the wd entry: 1 gives it to "@", 4 leaves it out, and 0, 2 or 3 give it to "@@o".
TEST(AclLegacy, PermissionByteTable) {
  struct Row {
    uint8_t byte;
    const char* entries;
  };
  // Entries for "@" come before those for "@@o", whichever half they stem from. Thus 0x01 puts the
  // write entry first, while 0x10 puts the read entry first. A half above 4 empties the whole
  // result: 0x17 loses even the read entry that its high half would give.
  const Row rows[] = {
      {0x00, "@@o^a^r^g;@@o^c^wd^g"}, {0x23, "@@o^a^r^g;@@o^c^wd^g"},
      {0x32, "@@o^a^r^g;@@o^c^wd^g"}, {0x01, "@^c^wd^g;@@o^a^r^g"},
      {0x21, "@^c^wd^g;@@o^a^r^g"},   {0x04, "@@o^a^r^g"},
      {0x10, "@^a^r^g;@@o^c^wd^g"},   {0x13, "@^a^r^g;@@o^c^wd^g"},
      {0x11, "@^a^r^g;@^c^wd^g"},     {0x14, "@^a^r^g"},
      {0x40, "@@o^c^wd^g"},           {0x41, "@^c^wd^g"},
      {0x44, ""},                     {0x17, ""},
      {0x50, ""},                     {0xFF, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.byte));
    array_t* list = nullptr;
    EXPECT_EQ(acl_misc_read_write_bits_to_acl(&r.byte, &list), 0);
    // A byte that yields no entries still produces a list, so callers can tell it from a call that
    // built nothing.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(PrintList(list), r.entries);
    acl_misc_FreeACEList(&list);
  }
  uint8_t b = 0;
  EXPECT_EQ(acl_misc_read_write_bits_to_acl(&b, nullptr), 0);
}

TEST(AclCommands, Table) {
  const uint32_t R = ACL_RIGHT_READ, W = ACL_RIGHT_WRITE, D = ACL_RIGHT_DELETE;
  struct Row {
    int command;
    uint32_t mask;
    int scope;
  };
  // Each row holds the command number, the rights it needs and the scope it is checked in. Command
  // 3, for instance, needs read and write in scope 2, so holding read alone does not allow it.
  const Row rows[] = {
      {0, R, 2},      {1, W, 0},      {2, D, 0},      {3, R | W, 2},
      {4, R | D, 2},  {5, R | W, 2},  {6, R | D, 2},  {7, R, 1},
      {8, R | W, 2},  {9, R | D, 2},  {10, R, 2},     {11, ACL_RIGHT_FREEBUSY, 0},
      {12, R | ACL_RIGHT_AOB_REPLY, 0},  {13, R | ACL_RIGHT_AOB_INVITE, 0},
      {14, R | ACL_RIGHT_AOB_CANCEL, 0}, {15, W, 2},  {16, D, 2},  {17, W, 1},
      {18, R, 0},     {19, ACL_RIGHT_LOOKUP, 2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.command);
    uint32_t mask = 0;
    // Starts at 9, a value no row uses, so that a scope the call failed to set cannot pass by
    // chance.
    int scope = 9;
    acl_misc_get_flags(r.command, &mask, &scope);
    EXPECT_EQ(mask, r.mask);
    EXPECT_EQ(scope, r.scope);
    // The held rights may exceed the needed ones: the comparison asks whether every needed bit is
    // present, not whether the two masks are equal.
    EXPECT_EQ(acl_misc_compare_flags(r.command, r.mask), 1);
    EXPECT_EQ(acl_misc_compare_flags(r.command, r.mask | ACL_RIGHT_SELFADMIN), 1);
    // One needed right missing is not enough.
    for (uint32_t bit = 1; bit <= 512; bit <<= 1) {
      // Walks the ten bits from 1 to 512 and removes one needed right at a time. For command 3 the
      // check must fail without read and again without write.
      if (r.mask & bit) {
        EXPECT_EQ(acl_misc_compare_flags(r.command, r.mask & ~bit), 0);
      }
    }
  }
  // The mask accumulates, so a caller that wants just the rights of one command has to clear it
  // first, as the loop above does.
  uint32_t mask = ACL_RIGHT_SCHEDULE;
  int scope = 0;
  acl_misc_get_flags(3, &mask, &scope);
  EXPECT_EQ(mask, ACL_RIGHT_SCHEDULE | R | W) << "ORed into the caller's mask";
  // An unknown number changes neither output, so a zeroed mask would look like a request for
  // nothing. That is why acl_misc_compare_flags refuses such a number even when every right is
  // held.
  for (int bad : {20, 21, -1, 1000}) {
    SCOPED_TRACE(bad);
    mask = 7;
    scope = 5;
    acl_misc_get_flags(bad, &mask, &scope);
    EXPECT_EQ(mask, 7u);
    EXPECT_EQ(scope, 5);
    EXPECT_EQ(acl_misc_compare_flags(bad, 0xFFFFFFFFu), 0);
  }
  // With either output missing, nothing is written to the other one: the mask keeps its 7 although
  // command 0 would add read.
  acl_misc_get_flags(0, nullptr, &scope);
  acl_misc_get_flags(0, &mask, nullptr);
  EXPECT_EQ(mask, 7u);
}

// A calendar of primary owner "boss" with the given entries and owners.
class Calendar {
 public:
  Calendar(const char* acl, const char* primary = "boss", std::vector<std::string> owners = {},
           const char* calid = "boss:work") {
    // Strings are duplicated because the destructor releases them with free, and callers pass
    // literals. A null primary owner stays null, so a calendar without one can be built.
    props_.calid = strdup(calid);
    props_.primaryowner = primary != nullptr ? strdup(primary) : nullptr;
    props_.owners = layertest::Strings(owners);
    props_.acl = acl_get_ace_list_from_string(acl);
  }
  ~Calendar() {
    free(props_.calid);
    free(props_.primaryowner);
    strarray_free_and_destroy(&props_.owners);
    acl_misc_FreeACEList(&props_.acl);
  }
  CALDB_CALPROPS* get() { return &props_; }

 private:
  // Value-initialised, so fields the constructor does not set are null or zero; in particular
  // access starts without the disabled flag.
  CALDB_CALPROPS props_{};
};

const uint32_t kR = ACL_RIGHT_READ, kW = ACL_RIGHT_WRITE, kD = ACL_RIGHT_DELETE,
               kL = ACL_RIGHT_LOOKUP, kS = ACL_RIGHT_SCHEDULE, kF = ACL_RIGHT_FREEBUSY;

// Each row walks a list for one login and names the part of the requested mask that must come
// back. The first entry that decides a right settles it, and rights left undecided at the end are
// not granted.
TEST(AclCheck, EntryWalkTable) {
  struct Row {
    const char* name;
    const char* acl;
    const char* login;
    std::vector<std::string> extra;
    uint32_t mask;
    int scope;
    uint32_t granted;
  };
  // For "deny decides before a later grant" the request is read and lookup. The first entry denies
  // read; the second grants write, which was not asked for, but a matching grant also brings
  // lookup, so lookup alone comes back. A primary owner gets the full mask whatever the entries
  // say, while other owners depend on entries that match them.
  const Row rows[] = {
      {"non-owner denied by @@n", "@@n^a^r^d;@^a^r^g", "ann", {}, kR, 2, 0},
      {"owner passes @@n", "@@n^a^r^d;@^a^r^g", "bob", {}, kR, 2, kR},
      {"owner ignoring case", "@@o^a^w^g", "BOB", {}, kW, 2, kW},
      {"primary owner gets everything", "@^a^^d", "boss", {}, kR | kW | kD | kS, 2, kR | kW | kD | kS},
      {"primary owner ignoring case", "", "Boss", {}, kR | kL, 1, kR | kL},
      {"deny decides before a later grant", "jo^a^r^d;jo^a^w^g", "jo", {}, kR | kL, 2, kL},
      {"lookup follows a matching grant", "jo^a^r^g", "jo", {}, kL, 2, kL},
      {"a deny gives no lookup", "jo^a^r^d", "jo", {}, kL, 2, 0},
      {"lookup named and denied, later grant", "jo^a^l^d;jo^a^r^g", "jo", {}, kL | kR, 2, kR | kL},
      {"scope 2 ignores c and p entries", "jo^c^r^g;jo^p^r^g", "jo", {}, kR, 2, 0},
      {"scope 0 takes c and a", "jo^c^r^g;jo^a^w^g", "jo", {}, kR | kW, 0, kR | kW},
      {"scope 0 ignores p", "jo^p^r^g", "jo", {}, kR, 0, 0},
      {"scope 1 takes p", "jo^p^r^g", "jo", {}, kR, 1, kR},
      {"who ignoring case", "JO^a^f^g", "jo", {}, kF, 2, kF},
      {"everybody", "@^a^f^g", "zed", {}, kF, 2, kF},
      {"extra identities count", "staff^a^r^g", "ann", {"staff"}, kR, 2, kR},
      {"@@d with neither suffix grants nothing", "@@d^a^r^g", "ann", {}, kR, 2, 0},
      {"first decision wins per right", "@^a^rw^g;ann^a^w^d", "ann", {}, kR | kW, 2, kR | kW},
      {"empty mask", "ann^a^r^d", "ann", {}, 0, 2, 0},
      {"no login is not an owner", "@@n^a^r^g", nullptr, {}, kR, 2, kR},
      {"no entries", "", "ann", {}, kR, 2, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Calendar cal(r.acl, "boss", {"bob"});
    // Without extra identities the check gets a null array, not an empty one, so most rows also
    // cover the null case.
    array_t* extra = r.extra.empty() ? nullptr : layertest::Strings(r.extra);
    EXPECT_EQ(acl_misc_checkACL(cal.get(), r.login, extra, r.mask, r.scope), r.granted);
    // The same request seen as yes or no: a partial grant counts as denied, and an empty mask
    // passes because 0 equals 0.
    EXPECT_EQ(acl_checkaccess(cal.get(), r.login, extra, r.mask, r.scope, 0),
              r.granted == r.mask ? ACL_ACCESS_GRANTED : ACL_ACCESS_DENIED);
    strarray_free_and_destroy(&extra);
  }
}

// Special forms are matched as forms in any letter case, never through the text of a
// login or an extra identity.
TEST(AclCheck, SpecialFormsMatchAsFormsOnly) {
  struct Row {
    const char* name;
    const char* acl;
    const char* primary;
    const char* login;
    std::vector<std::string> extra;
    uint32_t granted;
  };
  // Two groups: capital letters in an entry must still work as a form, and a login or extra
  // identity spelled like a form must gain nothing from it. A login "@" is refused even by the
  // entry for everybody. A form among the extra identities does not spoil the others, so "staff"
  // still matches. "@@x" is no known form and is compared as a plain name.
  const Row rows[] = {
      {"@@D without suffixes", "@@D^a^r^g", "boss", "ann", {}, 0},
      {"@@D with equal suffixes", "@@D^a^r^g", "boss@east.example", "ann@east.example", {}, kR},
      {"@@D with other suffixes", "@@D^a^r^g", "boss@east.example", "ann@west.example", {}, 0},
      {"@@O for an owner", "@@O^a^r^g", "boss", "bob", {}, kR},
      {"@@O for another", "@@O^a^r^g", "boss", "ann", {}, 0},
      {"@@P for another", "@@P^a^r^g", "boss", "bob", {}, 0},
      {"@@N for another", "@@N^a^r^g", "boss", "ann", {}, kR},
      {"@@N for an owner", "@@N^a^r^g", "boss", "bob", {}, 0},
      {"login @@o", "@@o^a^r^g", "boss", "@@o", {}, 0},
      {"login @@p", "@@p^a^r^g", "boss", "@@p", {}, 0},
      {"login @@O", "@@o^a^r^g", "boss", "@@O", {}, 0},
      {"login @@n", "@@o^a^r^g;@@n^a^w^g", "boss", "@@n", {}, 0},
      {"login @", "@^a^r^g", "boss", "@", {}, 0},
      {"login @@d with blanks", "@@d^a^r^g", "boss", " @@d ", {}, 0},
      {"extra @@o", "@@o^a^r^g", "boss", "ann", {"@@o"}, 0},
      {"extra @@P", "@@p^a^r^g", "boss", "ann", {"@@P"}, 0},
      {"extra @@d", "@@d^a^r^g", "boss", "ann", {"@@d"}, 0},
      {"other extras still count", "staff^a^r^g", "boss", "ann", {"@@o", "staff"}, kR},
      {"an identity entry is no form", "@@x^a^r^g", "boss", "@@x", {}, kR},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Calendar cal(r.acl, r.primary, {"bob"}, "boss:cal");
    array_t* extra = r.extra.empty() ? nullptr : layertest::Strings(r.extra);
    EXPECT_EQ(acl_misc_checkACL(cal.get(), r.login, extra, kR, 2), r.granted);
    strarray_free_and_destroy(&extra);
  }

  // The who list of a domain check: a login written as a form is refused.
  int error = -1;
  array_t* owners = layertest::Strings({"ann"});
  // The array holds what an entry's name may match for this login: ann herself, "@@o" because she
  // is in the owners, and "@" for everybody. There is no "@@p", since the primary owner is boss.
  array_t* who = acl_setup_who_array("ann", "d", "boss", owners, &error);
  ASSERT_NE(who, nullptr);
  EXPECT_EQ(error, 0);
  std::vector<std::string> texts;
  for (unsigned int i = 0; i < array_count(who); i++)
    texts.emplace_back(static_cast<const char*>(array_elementat(who, i)));
  EXPECT_EQ(texts, (std::vector<std::string>{"ann", "@@o", "@"}));
  strarray_free_and_destroy(&who);
  for (const char* login : {"@@o", "@@P", "@"}) {
    SCOPED_TRACE(login);
    error = -1;
    EXPECT_EQ(acl_setup_who_array(login, "d", "boss", owners, &error), nullptr);
    EXPECT_EQ(error, ACL_ADMIN_NO);
    // The text would let everybody read, so the 0 comes from refusing the login, not from a lack
    // of matching entries.
    EXPECT_EQ(acl_check_access_string(login, 0, kR, 2, "boss", "d", owners, "@@o^a^r^g;@^a^r^g"),
              0);
  }
  strarray_free_and_destroy(&owners);
}

TEST(AclCheck, DomainSuffixes) {
  struct Row {
    const char* acl;
    const char* primary;
    const char* login;
    uint32_t granted;
  };
  // Suffixes are compared ignoring case, and "@@d" needs one on both sides: two names without a
  // suffix do not count as the same domain.
  const Row rows[] = {
      {"@@d^a^r^g", "boss@east.example", "ann@EAST.example", kR},
      {"@@d^a^r^g", "boss@east.example", "ann@west.example", 0},
      {"@@d^a^r^g", "boss", "ann@east.example", 0},
      {"@@d^a^r^g", "boss", "ann", 0},
      {"@east.example^a^r^g", "boss@east.example", "ann@East.Example", kR},
      {"@east.example^a^r^g", "boss@east.example", "ann", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.acl) + " " + r.primary + " " + r.login);
    Calendar cal(r.acl, r.primary, {}, "boss:cal");
    EXPECT_EQ(acl_misc_checkACL(cal.get(), r.login, nullptr, kR, 2), r.granted);
  }
}

// Fixes the order of the checks: missing properties come first, even with an override, then the
// disabled flag, then the entries. Hence a disabled calendar refuses an empty mask and its own
// owner, and the override alone gets past it here.
TEST(AclCheck, ResultsOfTheFullCheck) {
  EXPECT_EQ(acl_checkaccess(nullptr, "ann", nullptr, kR, 2, 0), ACL_ACCESS_NOCALPROPS);
  EXPECT_EQ(acl_checkaccess(nullptr, "ann", nullptr, kR, 2, 1), ACL_ACCESS_NOCALPROPS);
  Calendar cal("ann^a^r^g");
  EXPECT_EQ(acl_checkaccess(cal.get(), "ann", nullptr, kR, 2, 0), ACL_ACCESS_GRANTED);
  EXPECT_EQ(acl_checkaccess(cal.get(), "ann", nullptr, kR | kW, 2, 0), ACL_ACCESS_DENIED);
  EXPECT_EQ(acl_checkaccess(cal.get(), "ann", nullptr, 0, 2, 0), ACL_ACCESS_GRANTED)
      << "an empty mask is granted";
  cal.get()->access |= CALDB_CALPROPS_DISABLED;
  EXPECT_EQ(acl_checkaccess(cal.get(), "ann", nullptr, 0, 2, 0), ACL_ACCESS_DISABLED);
  EXPECT_EQ(acl_checkaccess(cal.get(), "boss", nullptr, kR, 2, 0), ACL_ACCESS_DISABLED)
      << "closed even to its owner";
  EXPECT_EQ(acl_checkaccess(cal.get(), "ann", nullptr, kR | kW, 2, 1), ACL_ACCESS_GRANTED)
      << "an administrator's override passes (one domain without hosted domains)";
  // Clears just this flag again, because the command checks below expect an open calendar.
  cal.get()->access &= ~CALDB_CALPROPS_DISABLED;

  EXPECT_EQ(acl_checkaccess_command(cal.get(), "ann", nullptr, 0, 0), ACL_ACCESS_GRANTED);
  EXPECT_EQ(acl_checkaccess_command(cal.get(), "ann", nullptr, 1, 0), ACL_ACCESS_DENIED);
  EXPECT_EQ(acl_checkaccess_command(cal.get(), "ann", nullptr, 20, 0), ACL_ACCESS_DENIED)
      << "an unknown command is no empty request";
  EXPECT_EQ(acl_checkaccess_command(nullptr, "ann", nullptr, 0, 0), ACL_ACCESS_NOCALPROPS);
  // This variant answers 1 or 0 where acl_checkaccess_command gives an access code. Commands 2 and
  // 16 both need delete: ann lacks it, and boss has it as primary owner.
  EXPECT_EQ(acl_misc_checkaccess_command(cal.get(), "ann", nullptr, 0), 1);
  EXPECT_EQ(acl_misc_checkaccess_command(cal.get(), "ann", nullptr, 2), 0);
  EXPECT_EQ(acl_misc_checkaccess_command(cal.get(), "ann", nullptr, 20), 0);
  EXPECT_EQ(acl_misc_checkaccess_command(cal.get(), "boss", nullptr, 16), 1);

  // The entry would let anyone read, so a result of 0 shows that the id is parsed before the list
  // can grant anything.
  Calendar bad("@^a^r^g", "boss", {}, "bo@ss:");
  EXPECT_EQ(acl_misc_checkACL(bad.get(), "ann", nullptr, kR, 2), 0u)
      << "a calendar id that does not parse gives no rights";
  EXPECT_EQ(acl_checkaccess(bad.get(), "ann", nullptr, kR, 2, 0), ACL_ACCESS_DENIED);
}

// With no directory set up here, nobody counts as an administrator. A missing login or domain also
// stops the string check, although its text grants read to everybody.
TEST(AclCheck, AdminRightsWithoutDirectory) {
  EXPECT_EQ(acl_checkadmin_rights(nullptr, "east.example"), ACL_ADMIN_NO);
  EXPECT_EQ(acl_checkadmin_rights("ann", nullptr), ACL_ADMIN_NO);
  EXPECT_EQ(acl_checkadmin_rights("ann", "east.example"), ACL_ADMIN_NO);
  EXPECT_EQ(acl_check_access_string(nullptr, 0, kR, 2, nullptr, "d", nullptr, "@^a^r^g"), 0);
  EXPECT_EQ(acl_check_access_string("ann", 0, kR, 2, nullptr, nullptr, nullptr, "@^a^r^g"), 0);
  int error = 0;
  EXPECT_EQ(acl_setup_who_array(nullptr, "d", nullptr, nullptr, &error), nullptr);
  EXPECT_EQ(error, ACL_ADMIN_NO);
}

}  // namespace
