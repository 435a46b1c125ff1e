#include "ovk_attribute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Attribute : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ovkAttribute_prime(); }
};

std::vector<std::string> Values(ovkAttribute* a) {
  std::vector<std::string> out;
  for (const char* v = ovkAttribute_getFirstValue(a); v; v = ovkAttribute_getNextValue(a))
    out.emplace_back(v);
  return out;
}

TEST(AttributeUnprimed, NoNamesBeforeTheTableIsInstalled) {
  // Runs first in its own process under ctest; in one process the suite order holds.
  EXPECT_EQ(nullptr, ovkAttribute_getNameFromId(0));
  EXPECT_EQ(-1, ovkAttribute_determineId("cn"));
}

TEST_F(Attribute, NamesAndIdsFindEachOther) {
  int err = -1;
  ovkAttribute* a = ovkAttribute_new(-1, "OBJECTCLASS", 0, nullptr, &err);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(0, err);
  EXPECT_EQ(54, ovkAttribute_getId(a));
  EXPECT_STREQ("OBJECTCLASS", ovkAttribute_getName(a));
  ovkAttribute_free(&a);
  EXPECT_EQ(nullptr, a);

  char* values[] = {const_cast<char*>("top"), nullptr};
  a = ovkAttribute_new(54, nullptr, 3, values, &err);
  ASSERT_NE(nullptr, a);
  EXPECT_STREQ("objectclass", ovkAttribute_getName(a));
  ovkAttribute_free(&a);

  a = ovkAttribute_new(-1, "notInTheTable", 0, nullptr, &err);
  EXPECT_EQ(-1, ovkAttribute_getId(a));
  ovkAttribute_free(&a);

  EXPECT_STREQ("cn", ovkAttribute_getNameFromId(0));
  EXPECT_STREQ("vornnamespaceuniqueattrs", ovkAttribute_getNameFromId(61));
  EXPECT_EQ(nullptr, ovkAttribute_getNameFromId(62));
  EXPECT_EQ(nullptr, ovkAttribute_getNameFromId(-1));
  EXPECT_EQ(-1, ovkAttribute_determineId(nullptr));
}

TEST_F(Attribute, ValuesAreUniqueByExactText) {
  int err;
  ovkAttribute* a = ovkAttribute_new(8, nullptr, 0, nullptr, &err);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(0, ovkAttribute_addAValue(a, "alice", 3));
  EXPECT_EQ(0, ovkAttribute_addAValue(a, "alice", 3));
  EXPECT_EQ(0, ovkAttribute_addAValue(a, "Alice", 3));
  EXPECT_EQ(0, ovkAttribute_addAValue(a, "", 3));
  EXPECT_EQ(0, ovkAttribute_addAValue(a, nullptr, 3));
  EXPECT_EQ((std::vector<std::string>{"alice", "Alice"}), Values(a));
  EXPECT_EQ(0, ovkAttribute_findValue(a, "ALICE"));
  EXPECT_EQ(-1, ovkAttribute_findValue(a, "bob"));

  char* more[] = {const_cast<char*>("bob"), const_cast<char*>("alice"), nullptr};
  EXPECT_EQ(0, ovkAttribute_addValues(a, more, 2));
  EXPECT_EQ((std::vector<std::string>{"alice", "Alice", "bob"}), Values(a));
  EXPECT_EQ(101, ovkAttribute_addValues(a, nullptr, 2));

  EXPECT_EQ(0, ovkAttribute_setValues(a, more, 1));
  EXPECT_EQ((std::vector<std::string>{"bob", "alice"}), Values(a));
  EXPECT_EQ(0, ovkAttribute_clearValues(a));
  EXPECT_EQ(nullptr, ovkAttribute_getFirstValue(a));
  ovkAttribute_free(&a);
}

TEST_F(Attribute, ModesOnInputAndTheirLdapOperations) {
  struct Row {
    int start;
    int given;
    int mode;
    int op;
  } rows[] = {
      {0, 3, 3, LDAP_MOD_ADD},     {0, 1, 1, LDAP_MOD_DELETE}, {0, 2, 2, LDAP_MOD_REPLACE},
      {2, 4, 2, LDAP_MOD_REPLACE}, {3, 9, 0, -1},              {3, 0, 0, -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.given);
    int err;
    ovkAttribute* a = ovkAttribute_new(5, nullptr, r.start, nullptr, &err);
    ovkAttribute_addAValue(a, "x", r.given);
    EXPECT_EQ(r.mode, ovkAttribute_getMode(a));
    EXPECT_EQ(r.op, ovkAttribute_getLdapOp(a));
    ovkAttribute_free(&a);
  }
  int err;
  ovkAttribute* a = ovkAttribute_new(5, nullptr, 0, nullptr, &err);
  EXPECT_EQ(0, ovkAttribute_setMode(a, 7));  // stored unchanged
  EXPECT_EQ(7, ovkAttribute_getMode(a));
  ovkAttribute_free(&a);
}

TEST_F(Attribute, ModificationRecordFollowsTheValues) {
  int err;
  char* values[] = {const_cast<char*>("a"), const_cast<char*>("b"), nullptr};
  ovkAttribute* a = ovkAttribute_new(-1, "ovkSubscribed", 3, values, &err);
  LDAPMod* mod = ovkAttribute_getLdapMod(a);
  ASSERT_NE(nullptr, mod);
  EXPECT_EQ(LDAP_MOD_ADD, mod->mod_op);
  EXPECT_STREQ("ovkSubscribed", mod->mod_type);
  ASSERT_NE(nullptr, mod->mod_values);
  EXPECT_STREQ("a", mod->mod_values[0]);
  EXPECT_STREQ("b", mod->mod_values[1]);
  EXPECT_EQ(nullptr, mod->mod_values[2]);
  ovkAttribute_addAValue(a, "c", 1);
  mod = ovkAttribute_getLdapMod(a);
  EXPECT_EQ(LDAP_MOD_DELETE, mod->mod_op);
  EXPECT_STREQ("c", mod->mod_values[2]);
  ovkAttribute_free(&a);
}

TEST_F(Attribute, SearchKeysMatchByIdThenNameThenValue) {
  int err;
  char* values[] = {const_cast<char*>("Alice@East"), nullptr};
  ovkAttribute* a = ovkAttribute_new(-1, "ovkCalendar", 0, values, &err);
  ovkAttribute* other = ovkAttribute_new(-1, "myAttr", 0, values, &err);

  ovkAttribute* by_id = ovkAttribute_newSearch(8, nullptr, nullptr);
  EXPECT_EQ(0, ovkAttribute_keyCompare(by_id, a));
  EXPECT_EQ(-1, ovkAttribute_keyCompare(by_id, other));
  ovkAttribute* by_name = ovkAttribute_newSearch(-1, "myAttr", nullptr);
  EXPECT_EQ(0, ovkAttribute_keyCompare(by_name, other));
  ovkAttribute* wrong_case = ovkAttribute_newSearch(-1, "MYATTR", nullptr);
  EXPECT_EQ(-1, ovkAttribute_keyCompare(wrong_case, other));
  ovkAttribute* by_value = ovkAttribute_newSearch(-1, nullptr, "alice@east");
  EXPECT_EQ(0, ovkAttribute_keyCompare(by_value, a));
  EXPECT_EQ(0, ovkAttribute_keyCompare_arrayt(by_value, other));
  EXPECT_EQ(-1, ovkAttribute_keyCompare(nullptr, a));

  for (ovkAttribute* p : {a, other, by_id, by_name, wrong_case, by_value}) ovkAttribute_free(&p);
}

TEST_F(Attribute, CopyValuesAndModeFromAnother) {
  int err;
  char* values[] = {const_cast<char*>("x"), const_cast<char*>("y"), nullptr};
  ovkAttribute* from = ovkAttribute_new(21, nullptr, 2, values, &err);
  ovkAttribute* to = ovkAttribute_new(21, nullptr, 3, nullptr, &err);
  ovkAttribute_addAValue(to, "old", 3);
  EXPECT_EQ(0, ovkAttribute_setValues_byAttribute(to, from));
  EXPECT_EQ((std::vector<std::string>{"x", "y"}), Values(to));
  EXPECT_EQ(2, ovkAttribute_getMode(to));
  EXPECT_EQ(101, ovkAttribute_setValues_byAttribute(to, nullptr));
  ovkAttribute_free(&from);
  ovkAttribute_free(&to);
}

}  // namespace

namespace {

TEST(AttributeAssignMode, StoresKeepsOrResets) {
  struct Row {
    const char* name;
    int before, mode, after;
  } rows[] = {
      {"0 stored", 2, 0, 0}, {"3 stored", 1, 3, 3}, {"4 keeps", 2, 4, 2},
      {"5 resets", 2, 5, 0}, {"-1 resets", 3, -1, 0},
  };
  int err = 0;
  ovkAttribute* a = ovkAttribute_new(-1, "cn", 0, nullptr, &err);
  ASSERT_NE(nullptr, a);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(0, ovkAttribute_setMode(a, r.before));
    EXPECT_EQ(0, ovkAttribute_assignMode(a, r.mode));
    EXPECT_EQ(r.after, ovkAttribute_getMode(a));
  }
  ovkAttribute_free(&a);
  EXPECT_EQ(101, ovkAttribute_assignMode(nullptr, 1));
}

}  // namespace
