#include <gtest/gtest.h>

#include <string>

#include "migrate.h"

namespace {

TEST(Names, FullNameAndSurname) {
  struct Row {
    const char* name;
    const char* gcos;
    const char* user;
    const char* full;
    const char* surname;
  };
  const Row rows[] = {
      {"ampersand", "& Smith,Room 12", "abc", "Abc Smith", "Smith"},
      {"leading comma", ",Room 12", "abc", "", ""},
      {"suffix Jr.", "John Q. Public Jr.", "jqp", "John Q. Public Jr.", "Public"},
      {"roman V", "Henry V", "h5", "Henry V", "Henry"},
      {"single letter", "J. R.", "jr", "J. R.", "R."},
      {"Ph.D.", "Ann Lee Ph.D.", "al", "Ann Lee Ph.D.", "Lee"},
      {"all suffixes", "Jr. III", "x", "Jr. III", "Jr. III"},
      {"mixed case user", "&", "mARy", "Mary", "Mary"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string full = dirmigrate::GcosToFullName(r.gcos, r.user);
    EXPECT_EQ(full, r.full);
    EXPECT_EQ(dirmigrate::FullNameToSurname(full), r.surname);
  }
}

TEST(Names, Suffixes) {
  struct Row {
    const char* word;
    bool suffix;
  };
  const Row rows[] = {{"jr", true}, {"Sr.", true}, {"ESQ", true}, {"ii", true}, {"", true},
                      {"123", true}, {"Smith-", false}, {"a.b.", true}, {"Smith", false},
                      {"R.", false}, {"x", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.word);
    EXPECT_EQ(dirmigrate::Suffix(r.word), r.suffix);
  }
}

TEST(Records, AliasAndShadowLines) {
  struct Row {
    const char* line;
    bool ok;
    const char* name;
    const char* value;
  };
  const Row rows[] = {
      {"postmaster: root\n", true, "postmaster", "root"},
      {"staff:  alice, bob  \n", true, "staff", "alice, bob"},
      {"list: :include:/etc/list\n", true, "list", ":include:/etc/list"},
      {"odd::x\n", true, "odd", ":x"},
      {"nothing:\n", false, "", ""},
      {"  continued\n", false, "", ""},
      {":novalue\n", false, "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    dirmigrate::State s;
    EXPECT_EQ(dirmigrate::AddAlias(s, r.line), r.ok);
    if (r.ok) {
      ASSERT_EQ(s.aliases.size(), 1u);
      EXPECT_EQ(s.aliases[0].name, r.name);
      EXPECT_EQ(s.aliases[0].value, r.value);
    }
  }
  dirmigrate::State s;
  EXPECT_TRUE(dirmigrate::AddShadow(s, "alice:abcdefghijklm:19000:0:99999:7:::\n"));
  EXPECT_FALSE(dirmigrate::AddShadow(s, "locked:!:19000::::::\n"));
  EXPECT_FALSE(dirmigrate::AddShadow(s, "longhash:$6$salt$abcdefghijklmnop:1::::::\n"));
  EXPECT_FALSE(dirmigrate::AddShadow(s, "averyveryverylonguser:abcdefghijklm:1\n"));
  ASSERT_EQ(s.shadow.size(), 1u);
  EXPECT_EQ(s.shadow[0].hash, "abcdefghijklm");
}

}  // namespace
