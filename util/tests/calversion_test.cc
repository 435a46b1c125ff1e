#include "calversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(CalversionTest, Banner) {
  std::string banner = ovk_product_and_version();
  EXPECT_EQ(banner.rfind("Tarvish Almanor 6 REL-07 (built ", 0), 0u) << banner;
  EXPECT_EQ(banner.back(), ')');
  EXPECT_EQ(banner.size(), std::strlen("Tarvish Almanor 6 REL-07 (built Aug 26 2004)"));
  EXPECT_EQ(ovk_product_and_version(), ovk_product_and_version());
}

TEST(CalversionTest, WholeWordSearch) {
  const struct {
    const char* text;
    const char* word;
    const char* delimiters;
    int position;  // -1: NULL
  } rows[] = {
      {"a,bc,b", "b", nullptr, -1},  // only the first occurrence, inside bc, is examined
      {"a, b", "b", nullptr, 3},
      {"b", "b", "", 0},
      {"x;y;z", "y", nullptr, 2},
      {"abc", "b", nullptr, -1},
      {"one|two", "two", "|", 4},
      {"one two", "two", "|", -1},
      {"ab ab", "ab", nullptr, 0},
      {"", "b", nullptr, -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.text) + " / " + r.word);
    char* got = cal_strexactstr(r.text, r.word, r.delimiters);
    if (r.position < 0)
      EXPECT_EQ(got, nullptr);
    else
      EXPECT_EQ(got, r.text + r.position);
  }
  const char* mixed = "Admin,Calendar Users";
  EXPECT_EQ(cal_strexactcasestr(mixed, "calendar users", ","), mixed + 6);
  EXPECT_EQ(cal_strexactstr(mixed, "calendar users", ","), nullptr);
  EXPECT_EQ(cal_strexactstr(nullptr, "x", nullptr), nullptr);
  EXPECT_EQ(cal_strexactstr("x", nullptr, nullptr), nullptr);
}

TEST(CalversionTest, ErrorRanges) {
  const struct {
    int error_class;
    int code;
    int want;
  } rows[] = {
      {1, 11000, 1}, {1, 11999, 1}, {1, 12000, 0}, {1, 10999, 0}, {2, 10000, 1}, {2, 10999, 1},
      {2, 11000, 0}, {4, 5000, 1},  {4, 5999, 1},  {4, 6000, 0},  {3, 11000, 0}, {3, 10000, 0},
      {0, 5000, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.error_class) + "/" + std::to_string(r.code));
    EXPECT_EQ(cal_checkErrorRange(r.error_class, r.code), r.want);
  }
}

}  // namespace
