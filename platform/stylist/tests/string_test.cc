/*
 * Checks String, which takes UTF-8 and counts in 16-bit units, by converting back with utf8(),
 * cutting into a small buffer, editing in place and going through the C conversion.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "stylist.h"

TEST(StylistString, KeepsUtf8AcrossTheSixteenBitForm) {
  const char* const texts[] = {"", "plain", "caf\xc3\xa9", "\xe2\x82\xac 5", "\xf0\x9f\x93\x85 day"};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    EXPECT_EQ(String(t).utf8(), t);
  }
  EXPECT_EQ(String("\xf0\x9f\x93\x85").length(), 2u);  // a surrogate pair
  // The literal is split because "\xffb" would be read as one longer hex escape.
  EXPECT_EQ(String("a\xff" "b").utf8(), "a\xef\xbf\xbd" "b");
}

TEST(StylistString, ToCharCutsAtACharacterAndTerminates) {
  char buffer[8];
  memset(buffer, '#', sizeof buffer);
  // Size 5 leaves four bytes before the terminator: "ab" and one whole two-byte character. Half of
  // the second one would not be UTF-8.
  String("ab\xc3\xa9\xc3\xa9").toChar(buffer, 5);  // "ab" + two 2-byte characters
  EXPECT_STREQ(buffer, "ab\xc3\xa9");
  EXPECT_EQ(buffer[5], '#');
  String("abc").toChar(buffer, 1);
  EXPECT_STREQ(buffer, "");
}

TEST(StylistString, AppendSearchAndReplace) {
  String s("n=");
  s.append(-12).append(' ').append(7u).append(String("!"));
  EXPECT_EQ(s.utf8(), "n=-12 7!");
  EXPECT_EQ(s.indexOf(String("7")), 6);
  EXPECT_EQ(s.indexOf(String("x")), -1);
  EXPECT_EQ(s.charAt(0), 'n');
  EXPECT_EQ(s.charAt(99), 0);
  s.replace(0, 2, String("v:"));
  EXPECT_EQ(s.utf8(), "v:-12 7!");
  s.setLength(0);
  EXPECT_TRUE(s.isEmpty());
  EXPECT_TRUE(String("a").isEqual(String("a")));
}

TEST(StylistString, Utf8ToUcs2GivesATerminatedBuffer) {
  unsigned short* out = nullptr;
  // Three bytes give two units; the terminator is not counted.
  ASSERT_EQ(utf8_to_ucs2(reinterpret_cast<const unsigned char*>("x\xc3\xa9"), &out), 2);
  EXPECT_EQ(out[0], 'x');
  EXPECT_EQ(out[1], 0xe9);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(String(out).utf8(), "x\xc3\xa9");
  free(out);
}
