/*
 * Tests the C functions that turn UTF-8 text into mail headers and bodies and name the matching
 * charset and transfer encoding. The converters write into a caller's buffer and return a length,
 * or a negative number when the result does not fit. Header wraps the header call and turns a
 * failure into the text "<fail>", and Unbase64 undoes encoded words so that they can be compared
 * with the input. One test initializes the library and must terminate it again, because the
 * setting is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "glossa.h"

namespace {

std::string Header(const std::string& text, size_t size = 1024) {
  std::vector<char> out(size);
  int n = GLOSSA_UTF8ToInternetMessageHeader("de", text.c_str(), out.data(), out.size(), 1);
  return n < 0 ? "<fail>" : std::string(out.data(), static_cast<size_t>(n));
}

// Collects six bits per character in v and hands out a byte whenever eight are there: "R3" gives
// 17 * 64 + 55 = 1143, and 1143 >> 4 = 71 is "G". Old high bits of v may overflow, since only the
// low ones are read. Input must hold alphabet characters and padding only.
std::string Unbase64(const std::string& s) {
  const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (char c : s) {
    if (c == '=') break;
    v = (v << 6) | static_cast<unsigned>(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((v >> bits) & 0xff));
    }
  }
  return out;
}

TEST(GlossaMailTest, EncodingNames) {
  EXPECT_STREQ(GLOSSA_InternetMessageContentTransferEncoding("en", nullptr, 1), "7bit");
  EXPECT_STREQ(GLOSSA_InternetMessageContentTransferEncoding("en", "plain", 1), "7bit");
  EXPECT_STREQ(GLOSSA_InternetMessageContentTransferEncoding("de", "Gr\xc3\xbc\xc3\x9f" "e", 1),
               "8bit");
  EXPECT_STREQ(GLOSSA_InternetMessageCharset("ja", "\xe6\x97\xa5"), "UTF-8");
  EXPECT_STREQ(GLOSSA_InternetMessageCharset("yi", "\xd7\x90"), "UTF-8");
  EXPECT_STREQ(GLOSSA_InternetMessageCharset("en", "plain"), "us-ascii");
  EXPECT_GE(GLOSSA_WorstCaseMultiplier("en", 1, 1), 2);
  EXPECT_GE(GLOSSA_WorstCaseMultiplier("en", 1, 0), 8);
}

TEST(GlossaMailTest, HeaderEncodedWords) {
  EXPECT_EQ(Header("Meeting at 10"), "Meeting at 10");
  EXPECT_EQ(Header("Gr\xc3\xbc\xc3\x9f" "e"), "=?UTF-8?B?R3LDvMOfZQ==?=");
  // A long text becomes several words, each at most 75 characters and each holding
  // whole characters only.
  std::string text;
  for (int i = 0; i < 40; ++i) text += "\xe6\x97\xa5";  // 120 bytes of three-byte characters
  std::string h = Header(text);
  std::string decoded;
  size_t pos = 0;
  int words = 0;
  while (pos < h.size()) {
    size_t end = h.find("\r\n ", pos);
    std::string word = h.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    EXPECT_LE(word.size(), 75u);
    ASSERT_EQ(word.rfind("=?UTF-8?B?", 0), 0u);
    ASSERT_EQ(word.substr(word.size() - 2), "?=");
    std::string bytes = Unbase64(word.substr(10, word.size() - 12));
    EXPECT_EQ(bytes.size() % 3, 0u);
    decoded += bytes;
    ++words;
    if (end == std::string::npos) break;
    pos = end + 3;
  }
  // Of 75 characters 12 are framing, which leaves 63, or 60 in whole base64 groups: 45 bytes, 15
  // characters. The 120 bytes thus split into 45, 45 and 30.
  EXPECT_EQ(words, 3);
  EXPECT_EQ(decoded, text);
  // The worst-case room the mailer gives is enough for a lone two-byte character.
  EXPECT_NE(Header("\xc3\xa9", 2 * GLOSSA_WorstCaseMultiplier("fr", 1, 0) + 1), "<fail>");
  EXPECT_EQ(Header("Gr\xc3\xbc\xc3\x9f" "e", 10), "<fail>");
}

TEST(GlossaMailTest, HeadersUnencodedWhenEightBitIsAllowed) {
  GLOSSA_Config config = {1, 1, ".", "."};
  ASSERT_EQ(GLOSSA_Initialize(".", &config), 0);
  EXPECT_EQ(Header("Gr\xc3\xbc\xc3\x9f" "e"), "Gr\xc3\xbc\xc3\x9f" "e");
  GLOSSA_Terminate();
  EXPECT_EQ(Header("Gr\xc3\xbc\xc3\x9f" "e"), "=?UTF-8?B?R3LDvMOfZQ==?=");
}

TEST(GlossaMailTest, BodyLineEnds) {
  char out[64];
  const char* text = "line1\nline2\r\nline3\n";
  int n = GLOSSA_UTF8ToInternetMessageBody("en", text, out, sizeof out, 1);
  // A lone LF gains a CR, while the CR LF already there is not doubled.
  EXPECT_EQ(std::string(out, static_cast<size_t>(n)), "line1\r\nline2\r\nline3\r\n");
  n = GLOSSA_UTF8ToInternetMessageBody("en", text, out, sizeof out, 0);
  EXPECT_EQ(std::string(out, static_cast<size_t>(n)), text);
  n = GLOSSA_UTF8ToInternetMessageBody("yi", "\xd7\x90\n", out, sizeof out, 1);
  EXPECT_EQ(std::string(out, static_cast<size_t>(n)), "\xd7\x90\r\n");
  // The result "a\r\nb" takes four bytes and its NUL a fifth, so a buffer of four fails.
  EXPECT_EQ(GLOSSA_UTF8ToInternetMessageBody("en", "a\nb", out, 4, 1), -1);
  EXPECT_EQ(GLOSSA_UTF8ToInternetMessageBody("en", nullptr, out, sizeof out, 1), -1);
  // Room of the worst-case multiplier always suffices.
  std::string lfs(20, '\n');
  // With a multiplier of 2 the size passed is 20 * 2 + 1 = 41, exactly this array; a larger
  // multiplier needs a larger array.
  char big[41];
  EXPECT_EQ(GLOSSA_UTF8ToInternetMessageBody("en", lfs.c_str(), big,
                                             lfs.size() * GLOSSA_WorstCaseMultiplier("en", 1, 1) + 1, 1),
            40);
}

}  // namespace
