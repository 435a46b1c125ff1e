// User attributes by name, index and list, read from a real slapd.
#include "userattr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "persona_fixture.h"
#include "strarray.h"

namespace {

using Strings = std::vector<std::string>;

using personatest::Row;

class UserAttrTest : public personatest::DirectoryTest {};

TEST_F(UserAttrTest, ReadsByName) {
  // The value column is the first value even when there are several, as with fay. The last two
  // users would match a real entry if their text went into the search filter unescaped, so 16
  // shows that it is taken literally.
  struct Case {
    const char* name;
    const char* user;
    const char* attr;
    int rc;
    const char* value;  // nullptr: none
    Strings multi;      // empty: no multi-value
  } cases[] = {
      {"one value", "alice", "ovkTimezone", 0, "Europe/Paris", {}},
      {"three values", "fay", "ovkFreeBusy", 0, "fay:a", {"fay:a", "fay:b", "fay:c"}},
      {"no value", "alice", "ovkFirstDay", 94, nullptr, {}},
      {"deleted user", "dave", "cn", 16, nullptr, {}},
      {"unknown user", "nobody", "cn", 16, nullptr, {}},
      {"wildcard user", "*", "cn", 16, nullptr, {}},
      {"filter in the user", "x)(uid=alice", "cn", 16, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char* value = nullptr;
    userattr_multival multi = nullptr;
    EXPECT_EQ(userattr_get_by_string(pool_, c.user, c.attr, &value, &multi), c.rc);
    if (c.value) {
      EXPECT_STREQ(value, c.value);
    } else {
      EXPECT_EQ(value, nullptr);
    }
    if (c.multi.empty()) {
      EXPECT_EQ(multi, nullptr);
    } else {
      ASSERT_NE(multi, nullptr);
      EXPECT_EQ(Row(multi[0]), c.multi);
      // One attribute was asked for, so the multi-value holds one row and then the closing null.
      EXPECT_EQ(multi[1], nullptr);
    }
    // Both are called for each case, also when the read left the pointers null.
    userattr_free(value);
    userattr_free_multival(multi);
  }
}

TEST_F(UserAttrTest, ReadsByIndexAndAsMultiValue) {
  // The index table ends at 16; 17 is the first index outside it and gives null. The name returned
  // belongs to the caller.
  char* name = string_from_index(16);
  EXPECT_STREQ(name, "uid");
  free(name);
  EXPECT_EQ(string_from_index(17), nullptr);
  char* value = nullptr;
  userattr_multival multi = nullptr;
  EXPECT_EQ(userattr_get_by_index(pool_, "alice", 4, &value, &multi), 0);
  EXPECT_STREQ(value, "Europe/Paris");
  userattr_free(value);
  // Cleared because the pointer was just freed and the next read is checked for leaving it null.
  value = nullptr;
  userattr_get_by_index(pool_, "alice", 17, &value, &multi);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(multi, nullptr);

  // Unlike the read by index, this form gives a row even when the attribute has a single value.
  ASSERT_EQ(userattr_get_multivals(pool_, "alice", "ovkTimezone", &multi), 0);
  ASSERT_NE(multi, nullptr);
  EXPECT_EQ(Row(multi[0]), Strings({"Europe/Paris"}));
  userattr_free_multival(multi);
}

TEST_F(UserAttrTest, ReadsAllStandardAttributes) {
  userattr_result* all = nullptr;
  // Without a plug-in the walk does not stop at an attribute that has no value: the call gives 0
  // and index 6 simply reads as null. The numbers are those of string_from_index, so 16 is uid.
  ASSERT_EQ(userattr_get_all(pool_, "alice", &all), 0);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(userattr_attrs_is_there(all), 1);
  EXPECT_STREQ(userattr_get_string(all, 0), "Alice Archer");
  EXPECT_STREQ(userattr_get_string(all, 2), "en");
  EXPECT_STREQ(userattr_get_string(all, 11), "active");
  EXPECT_STREQ(userattr_get_string(all, 16), "alice");
  EXPECT_EQ(userattr_get_string(all, 6), nullptr);
  userattr_multival multi = nullptr;
  // The list is freed separately from the structure it was read from, and userattr_free_all resets
  // the caller's pointer.
  ASSERT_EQ(userattr_get_stringlist(all, 8, &multi), 0);
  EXPECT_EQ(Row(multi[0]), Strings({"alice$Alice Archer"}));
  userattr_free_multival(multi);
  userattr_free_all(&all);
  EXPECT_EQ(all, nullptr);
}

TEST_F(UserAttrTest, ReadsListsWithExtendedPreferences) {
  // Names the two preferences before they are read. In the directory they are "uyColorSet=red" and
  // "uyToolText=1" inside one attribute; the list read hands back only the part after the "=".
  config_.Set("local.ugldapovkextendeduserprefs", "uyColorSet,uyToolText");
  const char* names[] = {"cn", "uyColorSet", "uyToolText", "ovkFirstDay", nullptr};
  array_t* list = nullptr;
  ASSERT_EQ(userattr_get_by_list(pool_, "alice", const_cast<char**>(names), &list), 0);
  ASSERT_EQ(array_count(list), 4u);
  Strings got;
  for (unsigned int i = 0; i < 4; ++i) {
    auto* inner = static_cast<array_t*>(array_elementat(list, i));
    // A name without a value keeps its place as an empty inner list, shown here as "-", so the
    // results still line up with the names.
    got.push_back(array_count(inner) ? strarray_elementat(inner, 0) : "-");
  }
  EXPECT_EQ(got, Strings({"Alice Archer", "red", "1", "-"}));
  userattr_free_valuelist(list);

  // The first name decides: without a value there the whole read gives 94.
  const char* first_missing[] = {"ovkFirstDay", "cn", nullptr};
  list = nullptr;
  EXPECT_EQ(userattr_get_by_list(pool_, "alice", const_cast<char**>(first_missing), &list), 94);
  userattr_free_valuelist(list);
}

TEST_F(UserAttrTest, ValueListMembershipAndOwnerAttributes) {
  ASSERT_EQ(0, slapd_.Modify("dn: " + personatest::Dn("alice") +
                             "\nchangetype: modify\nadd: ovkSet\novkSet: abcdefg\n"));
  // The calls below take no pool argument, so the pool has to be registered first.
  userattr_set_ldpool(nullptr, pool_);
  int found = -1;
  // A length of 5 compares only "abcde", which the stored "abcdefg" begins with. A length of 0
  // compares the whole text "abcde$x", which is not there.
  EXPECT_EQ(userattr_in_attrval_list("alice", "ovkSet", "abcde$x", 5, &found), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(userattr_in_attrval_list("alice", "ovkSet", "abcde$x", 0, &found), 0);
  EXPECT_EQ(found, 0);
  // An attribute without values is not an error: the result is 0 and nothing is found. In fay's
  // list the match is the third value, so the search goes beyond the first.
  EXPECT_EQ(userattr_in_attrval_list("alice", "ovkFirstDay", "x", 0, &found), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(userattr_in_attrval_list("fay", "ovkFreeBusy", "fay:c", 0, &found), 0);
  EXPECT_EQ(found, 1);

  // The owner is the part before the colon, or the whole id when there is no colon.
  for (const char* calid : {"alice:work", "alice"}) {
    SCOPED_TRACE(calid);
    char* cn = nullptr;
    EXPECT_EQ(userattr_get_cn_from_calid(calid, &cn), 0);
    EXPECT_STREQ(cn, "Alice Archer");
    free(cn);
  }
  char* calid = nullptr;
  EXPECT_EQ(userattr_get_default_calid_from_calid("bob:x", &calid), 0);
  EXPECT_STREQ(calid, "bob");
  free(calid);
  char* cn = nullptr;
  EXPECT_EQ(userattr_get_cn_from_uid("nobody", &cn), 16);
  EXPECT_EQ(cn, nullptr);
}

TEST_F(UserAttrTest, WritesByIndexAndList) {
  UYUserAttributes* ctx = nullptr;
  ASSERT_EQ(UYInitUserAttributes(pool_, &ctx, "alice", nullptr), nullptr);
  EXPECT_EQ(userattr_set_by_index(ctx, "alice", 4, "UTC"), 0);
  // An index outside the table gives 1, and the context stays usable for the changes that follow.
  EXPECT_EQ(userattr_set_by_index(ctx, "alice", 17, "x"), 1);
  array_t* names = strarray_new();
  array_t* values = strarray_new();
  strarray_append(names, "ovkFirstDay");
  strarray_append(values, "2");
  strarray_append(names, "uyColorSet");
  strarray_append(values, "teal");
  // Names and values are paired by position, and one call may mix a table attribute with an
  // extended preference. Both lists are freed before the commit, which still writes the values, so
  // the context does not depend on them.
  EXPECT_EQ(userattr_set_by_list(ctx, "alice", names, values), 0);
  strarray_free_and_destroy(&names);
  strarray_free_and_destroy(&values);
  // With no value and length 0 the whole preference goes. That is why only uyColorSet is left of
  // the two that alice started with.
  char* err = userattr_remove_by_string(ctx, "alice", "uyToolText", nullptr, 0);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(UYCommitUserAttributes(pool_, &ctx, "alice"), nullptr);
  EXPECT_EQ(Values(personatest::Dn("alice"), "ovkTimezone"), Strings({"UTC"}));
  EXPECT_EQ(Values(personatest::Dn("alice"), "ovkFirstDay"), Strings({"2"}));
  EXPECT_EQ(Values(personatest::Dn("alice"), "ovkExtendedUserPrefs"),
            Strings({"uyColorSet=teal"}));
}

}  // namespace
