// Template sets per language: loading from the configured files, the built-in set,
// and finding the template of a message kind.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "callang.h"
#include "config.h"
#include "internal/mailer.h"
#include "smtp.h"
#include "strarray.h"

namespace postman {

// Accepts one to eight letters, then further parts of one to eight letters or digits, each after
// "-" or "_": "en_US" passes, while "en-" fails on its empty last part and "../x" on its first
// character. Slashes and dots cannot pass, which lets HasTemplateDirectory put the text into a
// path.
bool IsLanguageTag(const char* text) {
  if (text == nullptr) return false;
  size_t i = 0, n = 0;
  while (std::isalpha(static_cast<unsigned char>(text[i]))) ++i, ++n;
  if (n < 1 || n > 8) return false;
  while (text[i] == '-' || text[i] == '_') {
    ++i;
    n = 0;
    while (std::isalnum(static_cast<unsigned char>(text[i]))) ++i, ++n;
    if (n < 1 || n > 8) return false;
  }
  return text[i] == '\0';
}

// Tries text, then the configured site language, then "en". Both candidates go through
// IsLanguageTag, so the result is a well-formed tag whatever the configuration holds. With NULL it
// gives the site language.
std::string MessageLanguage(const char* text) {
  if (IsLanguageTag(text)) return text;
  const char* site = config_get_string(config_getdefaultcache(), "local.sitelanguage", "en");
  return IsLanguageTag(site) ? site : "en";
}

void ReleaseTemplates() {
  Mailer& m = gCalMailer;
  for (int i = 0; i < caldict_length(m.templates); ++i) {
    auto* set = static_cast<smtp_TemplateSet*>(caldict_get_indexed_value(m.templates, i));
    // The default set may also be a dictionary entry, so it is passed over here and freed once
    // below. An entry is NULL for a language whose loading failed.
    if (set != nullptr && set != m.default_set) smtp_FreeTemplateArrayCore(set);
  }
  caldict_delete(m.templates);
  m.templates = nullptr;
  if (m.default_set != nullptr) smtp_FreeTemplateArrayCore(m.default_set);
  m.default_set = nullptr;
}

}  // namespace postman

namespace {

using postman::gCalMailer;

// NULL means either that the language is not in the dictionary or that it is recorded there as
// failed. Callers cannot tell the two apart, so a failed language is read again at its next
// request.
smtp_TemplateSet* LoadedSet(const char* language) {
  return static_cast<smtp_TemplateSet*>(caldict_get(gCalMailer.templates, language, 1));
}

// Templates of a language are only loaded from a directory of its own: a language
// text from calendar data never becomes a path part unchecked, and the dictionary
// holds no more languages than there are template directories.
bool HasTemplateDirectory(const char* language) {
  if (!postman::IsLanguageTag(language)) return false;
  std::string path = std::string("config/") + language;
  struct stat st;
  // The path is relative, so the result depends on the working directory of the process. A plain
  // file with the language's name does not count.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void DropAppended(array_t* tmpl, unsigned int keep) {
  while (array_count(tmpl) > keep) {
    free(array_pop(tmpl));
  }
}

}  // namespace

extern "C" {

// Reads line by line into a buffer of size bytes. When a line does not fit, the lines appended by
// this call are dropped, the buffer is doubled and the file is read again from its start: a line
// of 1500 characters fails at 1024 and is read whole at 2048.
int smtp_LoadFmtListCore(array_t* tmpl, const char* path) {
  SMTP_ENTER("smtp_LoadFmtListCore");
  if (tmpl == nullptr || path == nullptr) return 1;
  FILE* file = fopen(path, "r");
  if (file == nullptr) return 1;
  const unsigned int keep = array_count(tmpl);
  size_t size = 1024;
  std::string buffer;
  for (;;) {
    buffer.assign(size, '\0');
    bool restart = false;
    while (fgets(buffer.data(), static_cast<int>(size), file) != nullptr) {
      size_t len = strlen(buffer.c_str());
      bool has_lf = len > 0 && buffer[len - 1] == '\n';
      // fgets stores at most size - 1 characters, so a full buffer without LF is either a cut line
      // or a last line that just fits. Reading one more character decides it; that character is
      // not lost, since a restart rewinds the file.
      if (!has_lf && len == size - 1) {
        // Cut by the buffer unless this was the file's last line.
        int next = fgetc(file);
        if (next != EOF) {
          restart = true;
          break;
        }
      }
      if (has_lf) buffer[--len] = '\0';
      if (strarray_append(tmpl, buffer.c_str()) < 0) {
        fclose(file);
        return 2;
      }
    }
    if (!restart) break;
    DropAppended(tmpl, keep);
    size *= 2;
    rewind(file);
  }
  // fgets returns NULL for the end of the file and for a read error alike, so the stream has to be
  // asked before fclose.
  int rc = ferror(file) ? 3 : 0;
  fclose(file);
  return rc;
}

int smtp_LoadFmtList(const char* language, array_t** tmpl, const char* kind_key,
                     const char* const* builtin) {
  SMTP_ENTER("smtp_LoadFmtList");
  if (tmpl == nullptr) return 2;
  // The array is made before the configuration is looked at, so a kind without a file has an empty
  // template and not a NULL one, which smtp_GetMessageTypeFormatArray would report as a bad kind.
  if (*tmpl == nullptr && (*tmpl = strarray_new()) == nullptr) return 2;
  if (language == nullptr) {
    for (const char* const* line = builtin; line != nullptr && *line != nullptr; ++line) {
      if (strarray_append(*tmpl, *line) < 0) return 2;
    }
    return -1;
  }
  if (kind_key == nullptr) return 0;
  std::string key = std::string(kind_key) + ".fname";
  const char* file = config_get_string(config_getdefaultcache(), key.c_str(), nullptr);
  if (file == nullptr || file[0] == '\0') return 0;
  char* path = cal_i18n_get_localized_file("config", file, language);
  if (path == nullptr) {
    return smtp_Log(SMTP_E_TEMPLATEFILE, QZLOG_ERR,
                    "smtp_LoadFmtList: cannot find template file %s for language %s\n", file,
                    language);
  }
  int rc = smtp_LoadFmtListCore(*tmpl, path);
  if (rc != 0) smtp_Log(rc, QZLOG_ERR, "smtp_LoadFmtListCore returned %d for %s\n", rc, path);
  free(path);
  return rc;
}

// Loads the kinds in order and gives up the whole set at the first failure. It takes no lock
// itself: smtp_GetMessageTypeFormatArray calls it with template_lock held, and a std::mutex must
// not be locked twice by one thread.
int smtp_LoadTemplateArray(const char* language) {
  SMTP_ENTER("smtp_LoadTemplateArray");
  postman::Mailer& m = gCalMailer;
  if (m.templates == nullptr) m.templates = caldict_create();
  if (language != nullptr && LoadedSet(language) != nullptr) {
    return smtp_Log(-1, QZLOG_ERR, "requested language template already loaded: %s\n", language);
  }
  auto* set = static_cast<smtp_TemplateSet*>(calloc(1, sizeof(smtp_TemplateSet)));
  if (set == nullptr) {
    return smtp_Log(12, QZLOG_ERR, "cannot allocate template structure: %s\n", strerror(ENOMEM));
  }
  for (int kind = 0; kind < SMTP_KIND_COUNT; ++kind) {
    int rc = smtp_LoadFmtList(language, &set->templates[kind], postman::KindKey(kind),
                              postman::BuiltinTemplate(kind));
    // -1 is how smtp_LoadFmtList reports that it copied the built-in lines, which is success here.
    if (language == nullptr && rc == -1) rc = 0;
    if (rc != 0) {
      smtp_FreeTemplateArrayCore(set);
      if (language != nullptr) caldict_add(m.templates, language, nullptr, 1);
      return rc;
    }
  }
  // The set owns this copy of the name. The built-in set skips caldict_add below, so
  // LoadedSet("en") does not find it.
  set->language = strdup(language != nullptr ? language : "en");
  if (set->language == nullptr ||
      (language != nullptr && caldict_add(m.templates, language, set, 1) != 0)) {
    smtp_FreeTemplateArrayCore(set);
    return smtp_Log(12, QZLOG_ERR, "cannot allocate template structure: %s\n", strerror(ENOMEM));
  }
  // The first set that loads becomes the default, whatever its language; later ones leave it
  // alone.
  if (m.default_set == nullptr) m.default_set = set;
  return 0;
}

int smtp_GetMessageTypeFormatArray(const char** language, int kind, array_t** tmpl) {
  SMTP_ENTER("smtp_GetMessageTypeFormatArray");
  if (tmpl != nullptr) *tmpl = nullptr;
  if (language == nullptr || tmpl == nullptr) return SMTP_E_NOTEMPLATE;
  postman::Mailer& m = gCalMailer;
  std::lock_guard<std::mutex> hold(m.template_lock);

  // A language without templates of its own is served as the site language.
  std::string lookup = *language != nullptr ? *language : "";
  if (LoadedSet(lookup.c_str()) == nullptr && !HasTemplateDirectory(lookup.c_str())) {
    lookup = postman::MessageLanguage(nullptr);
  }
  smtp_TemplateSet* set = LoadedSet(lookup.c_str());
  if (set == nullptr) {
    // When loading fails the default set is used but *language stays as the caller gave it; it
    // changes to "en" just in the last resort below.
    if (smtp_LoadTemplateArray(lookup.c_str()) != 0) {
      smtp_Log(0, QZLOG_ERR,
               "smtp_SendEmail: cannot load template for language: %s, will try server default "
               "instead.\n",
               lookup.c_str());
      set = m.default_set;
    } else {
      set = LoadedSet(lookup.c_str());
      if (set == nullptr) set = m.default_set;
    }
  }
  if (set == nullptr) {
    smtp_Log(0, QZLOG_ERR, "smtp_SendEmail: cannot load default template, will try \"en\"\n");
    *language = "en";
    set = LoadedSet("en");
    if (set == nullptr) {
      return smtp_Log(SMTP_E_NOTEMPLATE, QZLOG_ERR,
                      "smtp_SendEmail: cannot \"en\" template for sending mail. Bailing with "
                      "error: %d\n",
                      SMTP_E_NOTEMPLATE);
    }
  }
  *tmpl = smtp_GetFmtListByIndex(set, kind);
  if (*tmpl == nullptr) {
    return smtp_Log(SMTP_E_BADKIND, QZLOG_ERR, "smtp_SendEmail: bad message type request %d\n",
                    kind);
  }
  return 0;
}

array_t* smtp_GetFmtListByIndex(const smtp_TemplateSet* set, int kind) {
  SMTP_ENTER("smtp_GetFmtListByIndex");
  if (set == nullptr || kind < 0 || kind >= SMTP_KIND_COUNT) return nullptr;
  return set->templates[kind];
}

void smtp_FreeTemplateArrayCore(smtp_TemplateSet* set) {
  SMTP_ENTER("smtp_FreeTemplateArrayCore");
  if (set == nullptr) return;
  for (array_t*& t : set->templates) strarray_free_and_destroy(&t);
  free(set->language);
  free(set);
}

int smtp_FreeTemplateArray(smtp_TemplateSet** set) {
  SMTP_ENTER("smtp_FreeTemplateArray");
  if (set == nullptr) return -1;
  if (*set == nullptr) return -2;
  postman::Mailer& m = gCalMailer;
  if (m.default_set == *set) m.default_set = nullptr;
  // A set still entered in the dictionary would be found after it is gone.
  for (int i = caldict_length(m.templates) - 1; i >= 0; --i) {
    if (caldict_get_indexed_value(m.templates, i) == *set) {
      // The copy keeps the name usable while its entry is being removed. Counting the index down
      // means that entries closing up after a removal have been looked at already.
      std::string name = caldict_get_indexed_name(m.templates, i);
      caldict_remove(m.templates, name.c_str(), 1);
    }
  }
  smtp_FreeTemplateArrayCore(*set);
  *set = nullptr;
  return 0;
}

}  // extern "C"
