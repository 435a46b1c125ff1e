#include <gtest/gtest.h>

#include <string>

#include "ldif.h"

namespace {

using dirmigrate::LdifLine;

TEST(Ldif, ValuesThatNeedBase64) {
  struct Row {
    const char* name;
    std::string value;
    bool base64;
  };
  const Row rows[] = {
      {"plain", "John Smith", false},
      {"empty", "", false},
      {"inner colon and angle", "a:b<c", false},
      {"leading space", " x", true},
      {"leading colon", ":x", true},
      {"leading angle", "<x", true},
      {"trailing space", "x ", true},
      {"non-ASCII", "Jos\xc3\xa9", true},
      {"newline", "a\nb", true},
      {"carriage return", "a\rb", true},
      {"NUL", std::string("a\0b", 3), true},
      {"tab", "a\tb", true},
      {"DEL", "a\x7f", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(dirmigrate::NeedsBase64(r.value), r.base64);
  }
}

TEST(Ldif, Base64AndFolding) {
  EXPECT_EQ(dirmigrate::Base64(""), "");
  EXPECT_EQ(dirmigrate::Base64("f"), "Zg==");
  EXPECT_EQ(dirmigrate::Base64("fo"), "Zm8=");
  EXPECT_EQ(dirmigrate::Base64("foo"), "Zm9v");
  EXPECT_EQ(LdifLine("cn", "Jos\xc3\xa9"), "cn:: Sm9zw6k=\n");
  EXPECT_EQ(LdifLine("cn", "x"), "cn: x\n");

  std::string value(200, 'a');
  std::string folded = LdifLine("description", value);
  std::string unfolded;
  size_t start = 0;
  while (start < folded.size()) {
    size_t nl = folded.find('\n', start);
    std::string line = folded.substr(start, nl - start);
    EXPECT_LE(line.size(), 76u);
    unfolded += start == 0 ? line : line.substr(1);
    if (start != 0) {
      EXPECT_EQ(line[0], ' ');
    }
    start = nl + 1;
  }
  EXPECT_EQ(unfolded, "description: " + value);
  EXPECT_EQ(LdifLine("a", std::string(73, 'b')).size(), 77u) << "76 characters stay one line";
}

TEST(Ldif, RdnValuesEscaped) {
  EXPECT_EQ(dirmigrate::EscapeRdnValue("Smith+Jones"), "Smith\\+Jones");
  EXPECT_EQ(dirmigrate::EscapeRdnValue("#1 fan "), "\\#1 fan\\ ");
  EXPECT_EQ(dirmigrate::EscapeRdnValue("a=b;c\\d\"e<f>"), "a\\=b\\;c\\\\d\\\"e\\<f\\>");
  EXPECT_EQ(dirmigrate::EscapeRdnValue("John Smith"), "John Smith");
}

}  // namespace
