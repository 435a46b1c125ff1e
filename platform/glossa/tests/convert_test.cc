/*
 * Checks conversion of whole strings, of string arrays and of streams cut at awkward places. The
 * streaming tests feed one converter piece by piece with flush 0 and end with a flushing call,
 * then compare the joined output with the expected bytes. They depend on the converter keeping an
 * incomplete character between calls and on it starting afresh after a flush or an overflow. One
 * test reads its pieces from a real file in a temporary directory.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "glossa.h"
#include "ovk_testsupport.h"

namespace {

// Takes ownership of a malloc'ed result and frees it; a null becomes "<null>", so a failed
// conversion shows up as a readable mismatch.
std::string Take(char* s) {
  std::string out = s != nullptr ? s : "<null>";
  std::free(s);
  return out;
}

// Three characters of two bytes each here, and of three bytes each in the UTF-8 form below.
const std::string kSjisNihongo = "\x93\xfa\x96\x7b\x8c\xea";  // 日本語
const std::string kUtf8Nihongo = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";
const std::string kGrinning = "\xf0\x9f\x98\x80";  // U+1F600, four bytes in UTF-8

TEST(GlossaConvertTest, WholeTexts) {
  const struct {
    const char* name;
    std::string text;
    const char* from;
    const char* to;
    std::string want;
  } rows[] = {
      {"latin-1 to utf-8", "caf\xe9", "ISO-8859-1", "UTF-8", "caf\xc3\xa9"},
      {"utf-8 to latin-1", "caf\xc3\xa9", "UTF-8", "ISO-8859-1", "caf\xe9"},
      {"shift_jis to utf-8", kSjisNihongo, "Shift_JIS", "UTF-8", kUtf8Nihongo},
      {"utf-8 to shift_jis", kUtf8Nihongo, "UTF-8", "Shift_JIS", kSjisNihongo},
      {"euc-jp to utf-8", "\xc6\xfc\xcb\xdc\xb8\xec", "EUC-JP", "UTF-8", kUtf8Nihongo},
      {"malformed utf-8 becomes U+FFFD", "a\xff" "b", "UTF-8", "UTF-8", "a\xef\xbf\xbd" "b"},
      {"unmappable becomes the target's substitute", kGrinning, "UTF-8", "ISO-8859-1", "\x1a"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Take(GLOSSA_LocalToLocal(r.text.c_str(), r.from, r.to)), r.want);
  }
  EXPECT_EQ(Take(GLOSSA_UTF8ToLocal("caf\xc3\xa9", "ISO-8859-1")), "caf\xe9");
  // An unknown charset gives null, unlike malformed or unmappable characters, which are replaced
  // while the call succeeds.
  EXPECT_EQ(GLOSSA_LocalToLocal("x", "no-such-charset", "UTF-8"), nullptr);
  EXPECT_EQ(GLOSSA_LocalToLocal(nullptr, "UTF-8", "UTF-8"), nullptr);
  // The local character set of this process is UTF-8 (or ASCII, read as UTF-8).
  EXPECT_EQ(Take(GLOSSA_LocalToUTF8("caf\xc3\xa9")), "caf\xc3\xa9");
  EXPECT_EQ(Take(DEZ_LocalToUTF8("plain")), "plain");
}

// The second call reuses out after Take has freed its strings. That works because the function
// overwrites the old pointers with null before it converts, and never frees what it finds there.
TEST(GlossaConvertTest, BufferArray) {
  const char* in[] = {"caf\xe9", "na\xefve"};
  char* out[2];
  ASSERT_EQ(GLOSSA_ConvertBufferArray(in, out, 2, "ISO-8859-1", "UTF-8"), 0);
  EXPECT_EQ(Take(out[0]), "caf\xc3\xa9");
  EXPECT_EQ(Take(out[1]), "na\xc3\xafve");
  EXPECT_EQ(GLOSSA_ConvertBufferArray(in, out, 2, "bogus", "UTF-8"), -1);
  EXPECT_EQ(out[0], nullptr);
  EXPECT_EQ(out[1], nullptr);
}

// Converts text piece by piece as a reader gets it, split at the given lengths.
std::string ConvertInPieces(GLOSSA_Converter* c, const std::string& text,
                            const std::vector<size_t>& cuts) {
  std::string out;
  size_t pos = 0;
  char buf[256];
  // There is one more piece than there are cuts. Cuts are offsets from the start of the text in
  // rising order: the cut {2} splits a text of 6 bytes into pieces of 2 and 4.
  for (size_t i = 0; i <= cuts.size(); ++i) {
    size_t end = i < cuts.size() ? cuts[i] : text.size();
    int n = GLOSSA_ConvertBuffer(c, text.data() + pos, end - pos, buf, sizeof buf,
                                 i == cuts.size());
    EXPECT_GE(n, 0);
    if (n > 0) out.append(buf, static_cast<size_t>(n));
    pos = end;
  }
  return out;
}

// Each cut inside a character must give the same output as the unsplit text, with no substitute
// character and no lost byte.
TEST(GlossaConvertTest, CharacterSplitBetweenBuffersIsConvertedWhole) {
  const struct {
    const char* name;
    const char* from;
    const char* to;
    std::string text;
    std::vector<size_t> cuts;
    std::string want;
  } rows[] = {
      {"4-byte utf-8 split 1+3", "UTF-8", "UTF-8", "a" + kGrinning + "b", {2}, "a" + kGrinning + "b"},
      {"4-byte utf-8 split 2+2", "UTF-8", "UTF-8", "a" + kGrinning + "b", {3}, "a" + kGrinning + "b"},
      {"4-byte utf-8 split over three reads", "UTF-8", "UTF-8", "a" + kGrinning, {2, 3, 4},
       "a" + kGrinning},
      {"4-byte utf-8 to utf-16", "UTF-8", "UTF-16BE", kGrinning, {1}, std::string("\xd8\x3d\xde\x00", 4)},
      {"shift_jis split inside a character", "Shift_JIS", "UTF-8", kSjisNihongo, {1, 3},
       kUtf8Nihongo},
      {"latin-1 never splits", "ISO-8859-1", "UTF-8", "\xe9\xe8", {1}, "\xc3\xa9\xc3\xa8"},
  };
  // Every row opens its own converter, so state left by one case cannot affect the next.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    GLOSSA_Converter* c = GLOSSA_OpenConverter(r.from, r.to);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ConvertInPieces(c, r.text, r.cuts), r.want);
    GLOSSA_CloseConverter(c);
  }
}

TEST(GlossaConvertTest, IncompleteCharacterAtTheEndIsMalformedOnFlush) {
  GLOSSA_Converter* c = GLOSSA_OpenConverter("UTF-8", "UTF-8");
  char buf[32];
  std::string head = "x" + kGrinning.substr(0, 2);
  // Only "x" comes out, hence 1; the two bytes of the unfinished character wait inside the
  // converter.
  EXPECT_EQ(GLOSSA_ConvertBuffer(c, head.data(), head.size(), buf, sizeof buf, 0), 1);
  // A null input of length 0 is allowed and serves just to flush; the two waiting bytes become a
  // single U+FFFD.
  int n = GLOSSA_ConvertBuffer(c, nullptr, 0, buf, sizeof buf, 1);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "\xef\xbf\xbd");
  // After a flush the converter starts afresh.
  n = GLOSSA_ConvertBuffer(c, "ok", 2, buf, sizeof buf, 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "ok");
  GLOSSA_CloseConverter(c);
}

TEST(GlossaConvertTest, OutputTooSmall) {
  GLOSSA_Converter* c = GLOSSA_OpenConverter("ISO-8859-1", "UTF-8");
  char buf[3];
  // Three Latin-1 characters need 6 bytes of UTF-8, but the buffer holds 3.
  EXPECT_EQ(GLOSSA_ConvertBuffer(c, "\xe9\xe9\xe9", 3, buf, sizeof buf, 0), -2);
  // Exactly 2 bytes, one character, shows that nothing from the overflowed call was left behind in
  // the converter or the pivot.
  EXPECT_EQ(GLOSSA_ConvertBuffer(c, "\xe9", 1, buf, sizeof buf, 0), 2);
  EXPECT_EQ(GLOSSA_ConvertBuffer(nullptr, "a", 1, buf, sizeof buf, 0), -1);
  GLOSSA_CloseConverter(c);
  EXPECT_EQ(GLOSSA_OpenConverter("no-such-charset", "UTF-8"), nullptr);
}

// A file read with short reads: every read ends inside a multi-byte character.
TEST(GlossaConvertTest, FileReadInShortPiecesConvertsEveryCharacterOnce) {
  ovktest::TempDir dir("glossa");
  std::string text;
  // Each round adds 7 bytes, so 300 rounds make 2100 bytes, and reads of 5 bytes start at shifting
  // places within the pattern.
  for (int i = 0; i < 300; ++i) text += kSjisNihongo + "A";
  ovktest::WriteFile(dir.file("sjis.txt"), text);
  std::string want;
  for (int i = 0; i < 300; ++i) want += kUtf8Nihongo + "A";

  int fd = open(dir.file("sjis.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  GLOSSA_Converter* c = GLOSSA_OpenConverter("Shift_JIS", "UTF-8");
  std::string got;
  char in[5];  // odd size: reads split two-byte characters again and again
  // Roomy enough: 5 input bytes complete at most three characters, which is 9 bytes of UTF-8.
  char out[64];
  ssize_t r;
  while ((r = read(fd, in, sizeof in)) > 0) {
    int n = GLOSSA_ConvertBuffer(c, in, static_cast<size_t>(r), out, sizeof out, 0);
    ASSERT_GE(n, 0);
    got.append(out, static_cast<size_t>(n));
  }
  // Flushing after the last read would add a substitute character to the output if an incomplete
  // one were still held.
  int n = GLOSSA_ConvertBuffer(c, nullptr, 0, out, sizeof out, 1);
  got.append(out, static_cast<size_t>(n));
  close(fd);
  GLOSSA_CloseConverter(c);
  EXPECT_EQ(got, want);
}

}  // namespace
