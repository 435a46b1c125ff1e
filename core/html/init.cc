// Start-up and shutdown of the page layer; the stores of each language.
#include <dirent.h>
#include <prio.h>
#include <prsystem.h>
#include <prlock.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "callang.h"
#include "config.h"
#include "internal/pageview_internal.h"
#include "qzlog.h"

namespace pageview {
// Loads the page templates of the user-interface directory and, for each language subdirectory, a
// record with its stylesheets and templates, then hands them out by session language.
// cal_html_Init creates the locks, registers the debug counters, fills the language table and
// builds the tag table. cal_html_Uninit releases the loaded files, and cal_html_ReloadFiles runs
// the two in sequence in debug mode. Lookups read the shared table without taking a lock, so it
// must not be reloaded while a request still uses a record.
_DOCDATA* gXMLFiles = nullptr;
}

using namespace pageview;

// The directory pools the page layer reads and writes user attributes through.
void* html_admin_ldpool = nullptr;
void* html_lookup_ldpool = nullptr;

namespace {

constexpr int kMaxLanguages = 100;

struct LanguageRecord {
  char* name;
  _DOCDATA* stylesheets;
  _DOCDATA* templates;
};

// Slots below all_i18n_dir_count hold records owned by this table; cal_html_Uninit frees each
// record and its name.
LanguageRecord* all_i18n_dirs[kMaxLanguages];
int all_i18n_dir_count = 0;

PRLock* gpLockCopyXMLDoc = nullptr;
PRLock* gpLockParseXMLTree = nullptr;
PRLock* gpLockProcessXSL = nullptr;
PRLock* gpLockNodeDefinitionConstructor = nullptr;
PRLock* gpLockNodeDefinitionDestructor = nullptr;
PRLock* gpLockStringConstructor = nullptr;
PRLock* gpLockStringDestructor = nullptr;

int giNodeDefinitionConstructorInvoked = 0;
int giNodeDefinitionDestructorInvoked = 0;
int giStringConstructorInvoked = 0;
int giStringDestructorInvoked = 0;
int giStringMallocInvoked = 0;

// An existing lock is kept, so a repeated start does not replace one that is already in use.
void MakeLock(PRLock** lock) {
  if (*lock == nullptr) *lock = PR_NewLock();
}

// Resetting the pointer lets the next MakeLock create a fresh lock.
void DropLock(PRLock** lock) {
  if (*lock != nullptr) PR_DestroyLock(*lock);
  *lock = nullptr;
}

// stat follows symbolic links, so a link to a directory counts as a language directory too.
bool IsDirectory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The session's language tag; "en" when there is none.
const char* SessionLanguage(int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  const char* tag = holder != nullptr && holder->user != nullptr
                        ? cal_i18n_get_sessionlanguagestring(holder->user->sessionLanguage)
                        : nullptr;
  return tag != nullptr && tag[0] != '\0' ? tag : "en";
}

// The match is exact and case-sensitive against the directory name: "en" does not find "EN".
LanguageRecord* FindLanguage(const char* name) {
  for (int i = 0; i < all_i18n_dir_count; ++i)
    if (strcmp(all_i18n_dirs[i]->name, name) == 0) return all_i18n_dirs[i];
  return nullptr;
}

}  // namespace

namespace pageview {

_DOCDATA* EnglishStylesheets() {
  LanguageRecord* en = FindLanguage("en");
  return en != nullptr ? en->stylesheets : nullptr;
}

}  // namespace pageview

extern "C" {

void cal_html_Init(int reload) {
  MakeLock(&gpLockCopyXMLDoc);
  MakeLock(&gpLockParseXMLTree);
  MakeLock(&gpLockProcessXSL);
  MakeLock(&gpLockNodeDefinitionConstructor);
  MakeLock(&gpLockNodeDefinitionDestructor);
  MakeLock(&gpLockStringConstructor);
  MakeLock(&gpLockStringDestructor);
  domSetNodeDefinitionDebugMode(gpLockNodeDefinitionConstructor, gpLockNodeDefinitionDestructor,
                                &giNodeDefinitionConstructorInvoked,
                                &giNodeDefinitionDestructorInvoked);
  stringSetDebugMode(gpLockStringConstructor, gpLockStringDestructor, &giStringConstructorInvoked,
                     &giStringDestructorInvoked, &giStringMallocInvoked);

  char base[1024];
  // The path is relative to the working directory: with the default "html" and "/" as separator it
  // becomes "./html".
  snprintf(base, sizeof base, ".%c%s", PR_GetDirectorySeparator(),
           config_get_string(config_getdefaultcache(), "uidir.path", "html"));
  qzlog(nullptr, 7, "cal_html_Init - Enter");
  gXMLFiles = cal_load_doc_files(base, DOC_XML);

  // The count restarts without freeing anything, so records of an earlier load must already have
  // gone through cal_html_Uninit.
  all_i18n_dir_count = 0;
  if (DIR* dir = opendir(base)) {
    while (struct dirent* entry = readdir(dir)) {
      if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
      char path[1024];
      int n = snprintf(path, sizeof path, "%s%c%s", base, PR_GetDirectorySeparator(),
                       entry->d_name);
      // Plain files and entries whose joined path would not fit the buffer are skipped.
      if (n < 0 || static_cast<size_t>(n) >= sizeof path || !IsDirectory(path)) continue;
      if (all_i18n_dir_count == kMaxLanguages) {
        qzlog(nullptr, 3, "cal_html_Init: language directory %s not loaded: the table holds "
              "%d languages", path, kMaxLanguages);
        continue;
      }
      auto* record = static_cast<LanguageRecord*>(calloc(1, sizeof(LanguageRecord)));
      // Out of memory ends the scan, but the languages loaded so far stay usable.
      if (record == nullptr) break;
      record->name = strdup(entry->d_name);
      record->stylesheets = cal_load_doc_files(path, DOC_XSL);
      record->templates = cal_load_doc_files(path, DOC_XML);
      // Records stand in the order readdir returns them, which is not sorted; slot 0 can be any
      // language.
      all_i18n_dirs[all_i18n_dir_count++] = record;
    }
    closedir(dir);
  }
  // The context callbacks are registered at the first start; a reload passes 1 and leaves them as
  // they are.
  if (!reload)
    cal_html_context_init(calHTML_CBDataHolder, calHTML_CBDataHolder_Copy, cal_html_State_Setup,
                          cal_html_State);
  BuildTagTable();
  // Levels the two counters, so nodes created while loading do not show up as a surplus: 500
  // created and 20 destroyed becomes 20 and 20.
  giNodeDefinitionConstructorInvoked = giNodeDefinitionDestructorInvoked;
  qzlog(nullptr, 7, "cal_html_Init - Exit");
}

void cal_html_Uninit(void) {
  qzlog(nullptr, 7, "cal_html_Uninit - Enter");
  cal_html_free_DOCDATA(&gXMLFiles);
  for (int i = 0; i < all_i18n_dir_count; ++i) {
    cal_html_free_DOCDATA(&all_i18n_dirs[i]->stylesheets);
    cal_html_free_DOCDATA(&all_i18n_dirs[i]->templates);
    free(all_i18n_dirs[i]->name);
    free(all_i18n_dirs[i]);
    all_i18n_dirs[i] = nullptr;
  }
  all_i18n_dir_count = 0;
  FreeTagTable();
  // The document library is detached from the node locks and counters before those locks are
  // destroyed below.
  domSetNodeDefinitionDebugMode(nullptr, nullptr, nullptr, nullptr);
  DropLock(&gpLockCopyXMLDoc);
  DropLock(&gpLockParseXMLTree);
  DropLock(&gpLockProcessXSL);
  DropLock(&gpLockNodeDefinitionConstructor);
  DropLock(&gpLockNodeDefinitionDestructor);
  giNodeDefinitionConstructorInvoked = 0;
  giNodeDefinitionDestructorInvoked = 0;
  qzlog(nullptr, 7, "cal_html_Uninit - Exit");
}

void cal_html_ReloadFiles(void) {
  qzlog(nullptr, 7, "cal_html_ReloadFiles - Enter");
  if (gDebug_Mode) {
    cal_html_Uninit();
    cal_html_Init(1);
  }
  qzlog(nullptr, 7, "cal_html_ReloadFiles - Exit");
}

void core_html_set_ldpool(void*, void* pool) { html_admin_ldpool = pool; }

void core_html_set_lookup_ldpool(void*, void* pool) { html_lookup_ldpool = pool; }

// Falls back in steps: the session's language, then "en", then the first record loaded. NULL comes
// back when the table is empty; otherwise the result is the chosen record's list, still owned by
// the table.
_DOCDATA* get_xsl_xml_directory(int want_stylesheets, int slot) {
  const char* language = SessionLanguage(slot);
  LanguageRecord* record = FindLanguage(language);
  if (record == nullptr) {
    // This test also guarantees that slot 0 exists for the last fallback.
    if (all_i18n_dir_count == 0) {
      qzlog(nullptr, 3, "No XSLT directories were loaded.");
      return nullptr;
    }
    CBContextHolder* holder = cal_html_GetContext(slot);
    qzlog(nullptr, 5, "User %s: Preferred language (%s) can not be found. Use English instead.",
          holder != nullptr && holder->user != nullptr ? holder->user->login : "", language);
    record = FindLanguage("en");
    if (record == nullptr) record = all_i18n_dirs[0];
  }
  return want_stylesheets ? record->stylesheets : record->templates;
}

// Answers "en" for a language without a record, and does not check that "en" itself was loaded.
const char* check_l10n_directory(int slot) {
  const char* language = SessionLanguage(slot);
  return FindLanguage(language) != nullptr ? language : "en";
}

}  // extern "C"
