// Session languages and character sets, localized files, the default domain.
#include "callang.h"

#include <prerror.h>
#include <prio.h>
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "calargs.h"
#include "config.h"
#include "glossa.h"

namespace {

std::string SiteLanguage() {
  char* s = config_get_stringcopy(config_getdefaultcache(), "local.sitelanguage", "en");
  std::string out = s != nullptr ? s : "en";
  std::free(s);
  return out;
}

// Letters, then subtags of letters and digits after "-" or "_": no "/" nor "." can be
// in a language that becomes a directory name.
bool IsLanguageTag(const std::string& text) {
  size_t i = 0, n = 0;
  while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i, ++n;
  if (n < 1 || n > 8) return false;
  while (i < text.size() && (text[i] == '-' || text[i] == '_')) {
    ++i;
    n = 0;
    while (i < text.size() && std::isalnum(static_cast<unsigned char>(text[i]))) ++i, ++n;
    if (n < 1 || n > 8) return false;
  }
  return i == text.size();
}

bool Readable(const std::string& path) { return PR_Access(path.c_str(), PR_ACCESS_READ_OK) == PR_SUCCESS; }

}  // namespace

extern "C" int cal_i18n_get_sessionlanguageid(const char* language) {
  if (language != nullptr) return GLOSSA_GetIntLanguageID(language);
  int id = GLOSSA_GetIntLanguageID(SiteLanguage().c_str());
  return id >= 0 ? id : GLOSSA_GetIntLanguageID("en");
}

extern "C" const char* cal_i18n_get_sessionlanguagestring(int id) {
  if (id < 0) id = cal_i18n_get_sessionlanguageid(nullptr);
  return GLOSSA_GetRFC1766LanguageID(id);
}

extern "C" const char* cal_i18n_get_sessioncharset(int id) {
  return GLOSSA_HTTPContentCharset(cal_i18n_get_sessionlanguagestring(id));
}

extern "C" int cal_i18n_get_sessionlanguageid_et(int id) {
  const char* tag = cal_i18n_get_sessionlanguagestring(id);
  const char* const* languages = PR_ErrorLanguages();
  if (tag == nullptr || languages == nullptr) return 1;
  for (int i = 0; languages[i] != nullptr; ++i)
    if (std::strcmp(languages[i], tag) == 0) return i;
  return 1;
}

extern "C" char* cal_i18n_et_message_localcharset(int error, int id) {
  int index = id == -1 ? 1 : cal_i18n_get_sessionlanguageid_et(id);
  const char* text = PR_ErrorToString(error, static_cast<PRLanguageCode>(index));
  if (text == nullptr) return nullptr;
  return GLOSSA_UTF8ToLocal(text, cal_i18n_get_sessioncharset(id));
}

extern "C" int cal_i18n_isdbcslanguage(int id) { return GLOSSA_IsDBCSLanguage(id); }

extern "C" int cal_i18n_isasciistring(const char* text) { return GLOSSA_IsASCIIString(text); }

extern "C" char* cal_i18n_get_localized_file(const char* directory, const char* file,
                                            const char* language) {
  if (directory == nullptr || file == nullptr || language == nullptr) return nullptr;
  for (const std::string& lang : {std::string(language), SiteLanguage(), std::string("en")}) {
    if (!IsLanguageTag(lang)) continue;
    std::string path = std::string(directory) + "/" + lang + "/" + file;
    if (Readable(path)) return strdup(path.c_str());
  }
  return nullptr;
}

extern "C" int isdbcsleadbyte(const cal_i18n_settings* settings, int byte) {
  if (settings == nullptr || settings->langsettings == nullptr ||
      settings->langsettings->language == nullptr || settings->langsettings->charset == nullptr)
    return 0;
  const char* language = settings->langsettings->language;
  const char* charset = settings->langsettings->charset;
  auto b = static_cast<unsigned char>(byte);
  bool high = (b & 0x80) != 0;
  if (strcasecmp(language, "ja") == 0) {
    if (strcasecmp(charset, "Shift_JIS") == 0)
      return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? 1 : 0;
    if (strcasecmp(charset, "euc-jp") == 0) return high ? 1 : 0;
    return 0;
  }
  if (strcasecmp(language, "kr") == 0 || strcasecmp(language, "ch") == 0) return high ? 1 : 0;
  return 0;
}

extern "C" int cal_get_default_domain(char** domain_out) {
  if (domain_out == nullptr || *domain_out != nullptr) return CAL_PARSEUTIL_E_INVALIDARG;
  *domain_out = config_get_stringcopy(config_getdefaultcache(), "dwp.defaultdomain", "");
  return *domain_out != nullptr ? 0 : CAL_PARSEUTIL_E_OUTOFMEMORY;
}
