// Language ids, language tags and accept-language lists.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "glossa.h"
#include "internal/glossa_internal.h"

namespace {

// One supported language; dbcs is what GLOSSA_IsDBCSLanguage reports for it.
struct Language {
  const char* tag;
  bool dbcs;
};

// The id of a language is its index here. A primary tag alone matches its first row.
constexpr Language kLanguages[] = {
    {"en", false},    {"fr", false},    {"de", false},    {"es", false}, {"it", false},
    {"pt", false},    {"pt-BR", false}, {"nl", false},    {"sv", false}, {"da", false},
    {"no", false},    {"fi", false},    {"ja", true},     {"ko", true},  {"zh-CN", true},
    {"zh-TW", true},  {"ru", false},    {"pl", false},    {"cs", false}, {"hu", false},
    {"el", false},    {"tr", false},    {"he", false},    {"ar", false}, {"yi", false},
};
constexpr int kLanguageCount = static_cast<int>(sizeof kLanguages / sizeof kLanguages[0]);

// Lower case with "_" taken as "-".
std::string Normalise(const char* text) {
  std::string s(text);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 0x7F can have as plain char.
  for (char& c : s) c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The q value of one Accept-Language parameter list (";q=0.5"); 1 without one, -1 when
// malformed.
double QValue(const std::string& params) {
  if (params.empty()) return 1.0;
  std::string p = Trim(params);
  // Spaces are allowed around "q" and "=": "q = 0.3" leaves "= 0.3" after the first cut and "0.3"
  // after the second.
  if (p.size() < 2 || (p[0] != 'q' && p[0] != 'Q') || Trim(p.substr(1)).rfind('=', 0) != 0)
    return -1;
  std::string v = Trim(Trim(p.substr(1)).substr(1));
  if (v.empty()) return -1;
  char* end = nullptr;
  double q = std::strtod(v.c_str(), &end);
  // The whole rest must be a number from 0 to 1, so "x", "2" and a value followed by another
  // parameter are malformed.
  if (end == nullptr || *end != '\0' || q < 0 || q > 1) return -1;
  return q;
}

}  // namespace

namespace glossa {

// Each separator must be followed by a subtag, so "en-" fails with a count of 0. Other characters,
// such as "/" and ".", stop the scan before the final zero and make the result false.
bool IsLanguageTag(const char* text) {
  if (text == nullptr) return false;
  const char* p = text;
  int n = 0;
  while (std::isalpha(static_cast<unsigned char>(*p))) ++p, ++n;
  if (n < 1 || n > 8) return false;
  while (*p == '-' || *p == '_') {
    ++p;
    n = 0;
    while (std::isalnum(static_cast<unsigned char>(*p))) ++p, ++n;
    if (n < 1 || n > 8) return false;
  }
  return *p == '\0';
}

}  // namespace glossa

// An exact match on the normalised tag is tried over the whole table first, so "zh_TW" finds its
// own row and not the earlier "zh-CN".
extern "C" int GLOSSA_GetIntLanguageID(const char* language) {
  if (!glossa::IsLanguageTag(language)) return -1;
  std::string want = Normalise(language);
  for (int i = 0; i < kLanguageCount; ++i)
    if (Normalise(kLanguages[i].tag) == want) return i;
  // Otherwise only the part before the first "-" counts and the first row sharing it wins: "fr-CA"
  // gives "fr", and "zh" gives "zh-CN". The order of the table rows therefore matters.
  std::string primary = want.substr(0, want.find('-'));
  for (int i = 0; i < kLanguageCount; ++i) {
    std::string tag = Normalise(kLanguages[i].tag);
    if (tag.substr(0, tag.find('-')) == primary) return i;
  }
  return -1;
}

extern "C" const char* GLOSSA_GetRFC1766LanguageID(int id) {
  if (id < 0 || id >= kLanguageCount) return nullptr;
  return kLanguages[id].tag;
}

extern "C" const char* GLOSSA_HTTPContentCharset(const char* language) {
  (void)language;
  return "UTF-8";
}

extern "C" int GLOSSA_IsDBCSLanguage(int id) {
  if (id < 0 || id >= kLanguageCount) return 0;
  return kLanguages[id].dbcs ? 1 : 0;
}

// A null text counts as ASCII, as an empty one does.
extern "C" int GLOSSA_IsASCIIString(const char* text) {
  if (text == nullptr) return 1;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p & 0x80) return 0;
  return 1;
}

// Returns the number of tags, best first, and hands over a null-terminated list; the caller frees
// each string and then the list. With no usable tag it returns 0 and the list stays null.
extern "C" int DEZ_AcceptLangList(const char* accept_language, char*** languages_out) {
  if (languages_out == nullptr) return -1;
  *languages_out = nullptr;
  if (accept_language == nullptr) return -1;
  struct Entry {
    std::string tag;
    double q;
  };
  std::vector<Entry> entries;
  std::string all(accept_language);
  size_t pos = 0;
  // The bound includes the end of the string, so an empty header or a trailing comma yields an
  // empty item, which the tag check drops.
  while (pos <= all.size()) {
    size_t comma = all.find(',', pos);
    std::string item = all.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    size_t semi = item.find(';');
    std::string tag = Trim(item.substr(0, semi));
    double q = QValue(semi == std::string::npos ? std::string() : item.substr(semi + 1));
    // This drops q=0, which means "not acceptable", malformed q values (-1), and "*", which is not
    // a tag.
    if (q > 0 && glossa::IsLanguageTag(tag.c_str())) entries.push_back({tag, q});
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  // The sort must be stable so that tags of equal weight keep the order of the header.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.q > b.q; });
  if (entries.empty()) return 0;
  auto** list = static_cast<char**>(std::calloc(entries.size() + 1, sizeof(char*)));
  if (list == nullptr) return -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    list[i] = strdup(entries[i].tag.c_str());
    if (list[i] == nullptr) {
      for (size_t j = 0; j < i; ++j) std::free(list[j]);
      std::free(list);
      return -1;
    }
  }
  *languages_out = list;
  return static_cast<int>(entries.size());
}
