/*
 * Checks start-up, the mapping between language tags and ids, the ASCII and double-byte tests, and
 * the parsing of Accept-Language headers. Ids are checked by turning them back into tags, so the
 * tests do not depend on positions in the language table. The header tests go through a helper
 * that copies the returned list and frees it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "glossa.h"

namespace {

TEST(GlossaLangTest, InitializeFindsTheCharacterSetData) {
  GLOSSA_Config config = {0, 1, ".", "."};
  EXPECT_EQ(GLOSSA_Initialize(".", &config), 0);
  // A null configuration is accepted and leaves 8-bit headers off.
  EXPECT_EQ(DEZ_Initialize(".", nullptr), 0);
  GLOSSA_Terminate();
}

// The rows cover letter case, "_" for "-", fallback to the primary tag, and texts that are refused
// for their shape, such as path-like ones, an empty subtag or more than 8 letters.
TEST(GlossaLangTest, LanguageIds) {
  const struct {
    const char* text;
    const char* tag;  // nullptr: no id
  } rows[] = {
      {"en", "en"},       {"EN", "en"},         {"en-US", "en"},     {"en_GB", "en"},
      {"pt-br", "pt-BR"}, {"pt", "pt"},         {"pt-PT", "pt"},     {"zh", "zh-CN"},
      {"zh_TW", "zh-TW"}, {"ja", "ja"},         {"yi", "yi"},        {"xx", nullptr},
      {"", nullptr},      {"../en", nullptr},   {"en/..", nullptr},  {"en-", nullptr},
      {"toolonglanguage", nullptr},             {"fr-CA", "fr"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    int id = GLOSSA_GetIntLanguageID(r.text);
    if (r.tag == nullptr) {
      EXPECT_EQ(id, -1);
    } else {
      ASSERT_GE(id, 0);
      EXPECT_STREQ(GLOSSA_GetRFC1766LanguageID(id), r.tag);
    }
  }
  EXPECT_EQ(GLOSSA_GetIntLanguageID(nullptr), -1);
  EXPECT_EQ(GLOSSA_GetRFC1766LanguageID(-1), nullptr);
  EXPECT_EQ(GLOSSA_GetRFC1766LanguageID(1000), nullptr);
}

TEST(GlossaLangTest, DoubleByteLanguagesAndAsciiTest) {
  EXPECT_EQ(GLOSSA_IsDBCSLanguage(GLOSSA_GetIntLanguageID("ja")), 1);
  EXPECT_EQ(GLOSSA_IsDBCSLanguage(GLOSSA_GetIntLanguageID("ko")), 1);
  EXPECT_EQ(GLOSSA_IsDBCSLanguage(GLOSSA_GetIntLanguageID("zh-TW")), 1);
  EXPECT_EQ(GLOSSA_IsDBCSLanguage(GLOSSA_GetIntLanguageID("en")), 0);
  EXPECT_EQ(GLOSSA_IsDBCSLanguage(-1), 0);
  EXPECT_EQ(GLOSSA_IsASCIIString("plain text ~"), 1);
  EXPECT_EQ(GLOSSA_IsASCIIString("caf\xc3\xa9"), 0);
  EXPECT_EQ(GLOSSA_IsASCIIString(nullptr), 1);
  EXPECT_STREQ(GLOSSA_HTTPContentCharset("ja"), "UTF-8");
}

// Frees each string and then the list, as any caller has to. For -1 or 0 the loop does not run and
// the result is empty.
std::vector<std::string> Accept(const char* header) {
  char** list = nullptr;
  int n = DEZ_AcceptLangList(header, &list);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    out.emplace_back(list[i]);
    std::free(list[i]);
  }
  // The list is null when no tag was accepted, so the closing null entry can be checked only when
  // there is a list.
  if (list != nullptr) {
    EXPECT_EQ(list[n], nullptr);
  }
  std::free(list);
  return out;
}

TEST(GlossaLangTest, AcceptLanguageLists) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Accept("da, en-gb;q=0.8, en;q=0.7"), (V{"da", "en-gb", "en"}));
  // "*" and "../etc" are not tags, and q=0 excludes "es"; "de" has no q value, counts as 1 and
  // moves ahead of "fr".
  EXPECT_EQ(Accept("fr;q=0.5, de, *;q=0.1, ../etc;q=0.9, es;q=0"), (V{"de", "fr"}));
  EXPECT_EQ(Accept("en;q=0.5, ja;q=0.5, ko"), (V{"ko", "en", "ja"}));
  // 2 is out of range and "x" is no number, so both entries are dropped whole and do not fall back
  // to weight 1.
  EXPECT_EQ(Accept("en;q=2, fr;q=x, it ; q = 0.3"), (V{"it"}));
  EXPECT_EQ(Accept("fr,en"), (V{"fr", "en"}));
  EXPECT_EQ(Accept(""), V{});
  // The pointer starts as a non-null dummy to prove that the failing call itself sets it to null.
  char** list = reinterpret_cast<char**>(1);
  EXPECT_EQ(DEZ_AcceptLangList(nullptr, &list), -1);
  EXPECT_EQ(list, nullptr);
}

}  // namespace
