// Calendar files read into component lists, and the directory search of calendars.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "calib.h"
#include "calists.h"
#include "calparser.h"
#include "config.h"
#include "internal/permit.h"
#include "ovk_directory.h"
#include "prot.h"

namespace {

// The whole of a regular file; false when it cannot be read.
bool ReadAll(const char* path, std::string* out) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // The check is made on the open descriptor, so it concerns the same file that is then read. A
  // directory or a device leaves ok false and the loop is not entered.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buf[65536];
  while (ok) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) ok = false;
    // A read of 0 bytes ends the loop with ok still true, so an empty file succeeds with an empty
    // text.
    if (n <= 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

}  // namespace

namespace permit {

int ReadComponentsFile(const char* path, const char* data, array_t** lists, int format,
                       const char* tzid, CALDB_CALPROPS* calprops, uint32_t* method,
                       const char* login) {
  *method = CALDB_METHOD_PUBLISH;
  if (lists == nullptr || (path == nullptr && data == nullptr)) return 1;
  std::string text;
  // When both are given, data wins and path is not opened. data ends at its first NUL, while a
  // file keeps its NUL bytes.
  if (data != nullptr)
    text = data;
  else if (!ReadAll(path, &text))
    return 1;
  return ReadComponentsText(text, lists, format, tzid, calprops, method, login);
}

int ReadComponentsText(const std::string& text, array_t** lists, int format, const char* tzid,
                       CALDB_CALPROPS* calprops, uint32_t* method, const char* login) {
  *method = CALDB_METHOD_PUBLISH;
  // method is written before this check, so the caller has a defined method even on failure, and
  // must not pass null for it.
  if (lists == nullptr) return 1;
  protstream* stream = prot_readmap(text.data(), text.size());
  if (stream == nullptr) return 3;
  int rc = calparser_prot_to_dbstruct(stream, lists, format, 0, nullptr, tzid, calprops, method,
                                      login);
  prot_free(stream);
  return rc;
}

StreamLimits ImportStreamLimits() {
  config_cache* cfg = config_getdefaultcache();
  int components = config_get_int(cfg, "calstore.import.batchcomponents", 1000);
  int bytes = config_get_int(cfg, "calstore.import.batchbytes", 8 * 1024 * 1024);
  StreamLimits l;
  // Zero or less falls back to 1000. Sizes below 65536 are raised to it, so a setting of 1000
  // bytes gives 65536, and a negative number never reaches the cast to size_t.
  l.max_batch_components = static_cast<size_t>(components > 0 ? components : 1000);
  l.max_batch_bytes = static_cast<size_t>(bytes >= 65536 ? bytes : 65536);
  return l;
}

}  // namespace permit

extern "C" {

OVK_EXPORT int calparser_format_to_componentsList(const char* path, const char* data,
                                                  array_t** lists, int format, int, int,
                                                  const char* tzid, CALDB_CALPROPS* calprops,
                                                  int* direct, int, const char* login) {
  uint32_t method = CALDB_METHOD_PUBLISH;
  int rc = permit::ReadComponentsFile(path, data, lists, format, tzid, calprops, &method, login);
  // The flag is cleared for another method but never set here, so the caller has to initialise it.
  if (direct != nullptr && method != CALDB_METHOD_PUBLISH) *direct = 0;
  return rc;
}

OVK_EXPORT int ldap_SearchCalProps(const char* text, const char* login, uint32_t mask,
                                   uint32_t argument, void*, array_t** calids) {
  // Without a place for the result no search is made, and the answer is still 0.
  if (calids == nullptr) return 0;
  *calids = nullptr;
  LdPoolCtx* pool = ovk_directory_get_ldapPool(ovk_directory_get_pref_global());
  return ldap_pvt_searchcalprops(pool, text, login, static_cast<int>(mask),
                                 static_cast<int>(argument), nullptr, calids);
}

}  // extern "C"
