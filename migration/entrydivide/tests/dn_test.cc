/*
 * Checks the DN keys through their effect: rows of two "dn:" lines state whether their keys must
 * be equal, and a failure prints both keys. Base64 decoding is tested on its own, and the C
 * functions are tested against DnKey, including who frees the strings.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "dn.h"

namespace {

using entrydivide::DnKey;

TEST(DnKey, EqualAsLdapComparesThem) {
  const std::string base = "ou=People, o=a very long organisation name, c=somewhere far away";
  struct Row {
    const char* name;
    std::string a;
    std::string b;
    // Whether the two keys must match. The false rows guard against normalising too much, such as
    // dropping an escaped space.
    bool equal;
  };
  const Row rows[] = {
      {"letter case", "dn: cn=John Smith,o=X", "DN: CN=john smith,O=x", true},
      {"spaces around separators", "dn: cn=John Smith , o=x", "dn: cn = John Smith,o = x", true},
      {"inner spaces collapsed", "dn: cn=John  Smith,o=x", "dn: cn=John Smith,o=x", true},
      {"escaped and hex-escaped", "dn: cn=a\\,b,o=x", "dn: cn=a\\2Cb,o=x", true},
      {"semicolon separator", "dn: cn=a;o=x", "dn: cn=a,o=x", true},
      {"multi-valued RDN order", "dn: cn=a+uid=b,o=x", "dn: uid=b+cn=a,o=x", true},
      {"base64", "dn:: Y249Sm9zw6ksbz14", "dn: cn=Jos\xc3\xa9,o=x", true},
      {"escaped comma is no separator", "dn: cn=a\\,b,o=x", "dn: cn=a,b,o=x", false},
      {"comma versus blank", "dn: cn=a,b", "dn: cn=a b", false},
      {"escaped trailing space kept", "dn: cn=a\\ ,o=x", "dn: cn=a,o=x", false},
      {"equal in the first 76 characters", "dn: uid=alice," + base + ", o=first",
       "dn: uid=alice," + base + ", o=second", false},
      {"long and equal", "dn: uid=alice," + base + ", o=first",
       "dn: UID=Alice," + base + ",o=first", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(DnKey(r.a) == DnKey(r.b), r.equal) << DnKey(r.a) << " / " << DnKey(r.b);
  }
  // Index 10 is the "equal in the first 76 characters" row, so a row inserted above it shifts this
  // check. It proves that the two names really differ only after character 76.
  ASSERT_GT(rows[10].a.size(), 80u);
  EXPECT_EQ(rows[10].a.substr(0, 76), rows[10].b.substr(0, 76));
}

TEST(DnKey, Base64Decode) {
  // Six characters before the padding carry 36 bits: four bytes, with 4 bits left over and
  // dropped.
  EXPECT_EQ(entrydivide::Base64Decode("Zm9vYg=="), "foob");
  // The line break inside the text must not disturb the groups of four.
  EXPECT_EQ(entrydivide::Base64Decode("Zm9v\nYmFy"), "foobar");
  EXPECT_EQ(entrydivide::Base64Decode(""), "");
}

// The key builder and comparison under their own names, with C linkage.
TEST(DnKey, MakeStrAndStrEqual) {
  char* a = nullptr;
  char* b = nullptr;
  // The key is "cn=john smith,o=x", so the returned length is 17.
  ASSERT_GT(MakeStr("dn: CN=John  Smith , O=X", &a), 0);
  ASSERT_GT(MakeStr("dn: cn=john smith,o=x", &b), 0);
  EXPECT_EQ(std::string(a), DnKey("dn: cn=john smith,o=x"));
  EXPECT_EQ(StrEqual(a, b), 1);
  // MakeStr overwrites the pointer without freeing it, so the old key must be freed before b is
  // used again.
  free(b);
  ASSERT_GT(MakeStr("dn: cn=jane smith,o=x", &b), 0);
  EXPECT_EQ(StrEqual(a, b), 0);
  free(a);
  free(b);
  // a still holds the freed address here. MakeStr clears *words before it looks at text, which is
  // why a ends up null even though the call fails.
  EXPECT_EQ(MakeStr(nullptr, &a), -1);
  EXPECT_EQ(a, nullptr);
}

}  // namespace
