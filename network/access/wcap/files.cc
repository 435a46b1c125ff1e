// The commands that move whole calendar files: upload_file stores a multipart upload
// in the session's attachment directory, write_file imports uploaded files, import
// uploads and imports in one request, export sends calendars as a file.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "ac_import.h"
#include "array.h"
#include "calargs.h"
#include "calemitter.h"
#include "calerr.h"
#include "calfile.h"
#include "calparser_print.h"
#include "calparser_time.h"
#include "calstore.h"
#include "compcmp.h"
#include "config.h"
#include "internal/verbs.h"
#include "qzlog.h"
#include "strarray.h"
#include "torvo.h"
#include "wcap.h"
#include "wireshared.h"

namespace protoverbs {
namespace {

constexpr const char* kDefaultExportContentType = "text/csv";
constexpr const char* kDateFmt = "%a, %d %b %Y %H:%M:%S GMT";
constexpr const char* kKeepAlive = "Connection: Keep-Alive\r\n";
constexpr size_t kUniqueLength = 64;

struct FreeDeleter {
  void operator()(void* p) const { free(p); }
};
using CString = std::unique_ptr<char, FreeDeleter>;

// Bounds of uploads and imports (settings, with their defaults).
constexpr int kDefaultImportMax = 128 * 1024 * 1024;
constexpr int kDefaultUploadMax = 32 * 1024 * 1024;
constexpr int kDefaultUploadFiles = 4;
constexpr const char* kImportMaxKey = "service.wcap.import.maxsize";
constexpr const char* kUploadMaxKey = "service.wcap.upload.maxbytes";
constexpr const char* kUploadFilesKey = "service.wcap.upload.maxfiles";
constexpr int kDefaultUserImports = 1;
constexpr const char* kUserImportsKey = "service.wcap.import.peruser";
// The bytes of an export reply held in memory; past them it goes on in a file.
constexpr int kDefaultExportMemory = 4 * 1024 * 1024;
constexpr const char* kExportMemoryKey = "service.wcap.export.memorybytes";

size_t Setting(const char* key, int def) {
  int v = config_get_int(config_getdefaultcache(), key, def);
  return static_cast<size_t>(v > 0 ? v : def);
}

// The refusal text of an upload or import over one of its bounds.
std::string OverLimitText(const char* what, size_t limit, const char* key) {
  return std::string(what) + " " + std::to_string(limit) + " (" + key + ")";
}

std::string SessionDirectory(const char* session_id) {
  return std::string(access_attachment_base()) + "/attachments/" + session_id;
}

// A name make_unique_filename made: exactly 64 lower-case hexadecimal digits, so no
// name from a request can leave the session's directory.
bool IsUniqueName(std::string_view name) {
  if (name.size() != kUniqueLength) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A header value as far as its first control character: nothing of a request can
// start another header line.
std::string HeaderSafe(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0' && static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7f;
       p++)
    out += *p;
  return out;
}

// The file extension of a content type.
const char* ExtensionFromMimetype(const std::string& type) {
  struct Row {
    const char* type;
    const char* extension;
  };
  static const Row kRows[] = {
      {"text/calendar", "ics"}, {"text/csv", "csv"},   {"text/xml", "xml"},
      {"text/html", "html"},    {"text/plain", "txt"}, {"text/js", "js"},
  };
  for (const Row& r : kRows)
    if (strcasecmp(type.c_str(), r.type) == 0) return r.extension;
  return "txt";
}

// A text inside a single-quoted script string: quotes, backslashes, markup and control
// characters are written as \xNN escapes.
void PrintScriptString(protstream* s, std::string_view text) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '\'' || c == '"' || c == '\\' || c == '<' || c == '>' ||
        c == '&')
      prot_printf(s, "\\x%02x", u);
    else
      prot_putc(c, s);
  }
}

// The text between the first two double quotes after the first "filename" of text.
std::string QuotedFileName(std::string_view text) {
  size_t at = text.find("filename");
  if (at == std::string_view::npos) return "";
  size_t open = text.find('"', at);
  if (open == std::string_view::npos) return "";
  size_t close = text.find('"', open + 1);
  if (close == std::string_view::npos) return "";
  return std::string(text.substr(open + 1, close - open - 1));
}

// The multipart body as the handlers read it.
struct Upload {
  std::string_view headers;   // the part's header lines
  std::string boundary;       // empty: none in the Content-Type header
  bool found = false;         // content followed by the boundary line
  std::string_view content;   // up to the line end before the boundary line
};

// The boundary parameter of the Content-Type header, unquoted.
std::string Boundary(const char* content_type) {
  if (content_type == nullptr) return "";
  const char* at = strstr(content_type, "boundary=");
  if (at == nullptr) return "";
  std::string b = at + 9;
  if (!b.empty() && b[0] == '"') {
    size_t close = b.find('"', 1);
    return close == std::string::npos ? "" : b.substr(1, close - 1);
  }
  return b.substr(0, b.find_first_of("; \t\r\n"));
}

Upload ReadUpload(std::string_view body, const char* content_type) {
  Upload u;
  u.boundary = Boundary(content_type);
  size_t start = body.find("\r\n\r\n");
  u.headers = body.substr(0, start == std::string_view::npos ? body.size() : start);
  if (start == std::string_view::npos || u.boundary.empty()) return u;
  start += 4;
  // The part ends at the line end before "--" and the boundary; an empty part has its
  // boundary line right after the blank line.
  std::string close = "--" + u.boundary;
  size_t end = start;
  if (body.substr(start).rfind(close, 0) != 0) {
    end = body.find("\r\n" + close, start);
    if (end == std::string_view::npos) return u;
  }
  u.found = true;
  u.content = body.substr(start, end - start);
  // The file holds the content as text, up to a NUL.
  size_t nul = u.content.find('\0');
  if (nul != std::string_view::npos) u.content = u.content.substr(0, nul);
  return u;
}

// The part headers followed directly by a boundary line.
bool EmptyAttachment(std::string_view body, const Upload& u) {
  size_t at = 0;
  for (int line = 0; line < 3 && at != std::string_view::npos; line++) {
    at = body.find("\r\n", at);
    if (at != std::string_view::npos && line < 2) at += 2;
  }
  if (at != std::string_view::npos) {
    std::string_view rest = body.substr(at);
    if (rest.rfind("\r\n------", 0) == 0 || rest.rfind("\r\n\r\n------", 0) == 0) return true;
  }
  return u.found && u.content.empty();
}

// The files and bytes the session's directory (open as dfd) keeps.
void Kept(int dfd, size_t* files, size_t* bytes) {
  *files = 0;
  *bytes = 0;
  int fd = dup(dfd);
  if (fd < 0) return;
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    close(fd);
    return;
  }
  while (struct dirent* e = readdir(d)) {
    struct stat st;
    if (!IsUniqueName(e->d_name) || fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    (*files)++;
    *bytes += static_cast<size_t>(st.st_size);
  }
  closedir(d);
}

// Holds the session's directory locked against the other uploads of the session, in
// any process of the service.
struct DirLock {
  int fd = -1;
  explicit DirLock(const std::string& dir) {
    fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~DirLock() {
    if (fd >= 0) close(fd);
  }
};

// One of a user's import slots, held (flock) in any process of the service while an
// import of the user runs: "<attachments>/.import-<login in hex>-<slot>".
class ImportSlot {
 public:
  explicit ImportSlot(const char* login) {
    std::string dir = std::string(access_attachment_base()) + "/attachments";
    calfile_mkdir_recursive(dir.c_str());
    std::string hex;
    static const char kHex[] = "0123456789abcdef";
    for (const char* p = login != nullptr ? login : ""; *p != '\0' && hex.size() < 128; p++) {
      hex += kHex[static_cast<unsigned char>(*p) >> 4];
      hex += kHex[static_cast<unsigned char>(*p) & 15];
    }
    const size_t slots = Setting(kUserImportsKey, kDefaultUserImports);
    for (size_t k = 0; k < slots && fd_ < 0; k++) {
      std::string path = dir + "/.import-" + hex + "-" + std::to_string(k);
      int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) continue;
      if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        fd_ = fd;
      else
        close(fd);
    }
  }
  // A slot taken from the request's head (HeldSlots), or none.
  explicit ImportSlot(int held) : fd_(held) {}
  ~ImportSlot() {
    if (fd_ >= 0) close(fd_);
  }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  ImportSlot(const ImportSlot&) = delete;
  ImportSlot& operator=(const ImportSlot&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The import slots taken at the heads of requests whose bodies are still coming, until
// their import runs or the request ends.
class HeldSlots {
 public:
  void Keep(const http_request* request, int fd) {
    std::lock_guard<std::mutex> lk(mu_);
    auto [it, added] = slots_.emplace(request, fd);
    if (!added) {
      close(it->second);
      it->second = fd;
    }
  }
  // The request's slot (-1 without one); the caller owns it.
  int Take(const http_request* request) {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = slots_.find(request);
    if (it == slots_.end()) return -1;
    int fd = it->second;
    slots_.erase(it);
    return fd;
  }

 private:
  std::mutex mu_;
  std::map<const http_request*, int> slots_;
};

HeldSlots& Held() {
  static HeldSlots* held = new HeldSlots;
  return *held;
}

// Writes the content under a new unique name in the session's directory, created
// for the service's user only. false when the file cannot be written; with keep, also
// when the directory would keep more than the session's bounds allow (*refusal says
// which).
bool SaveContent(const char* session_id, std::string_view content, const std::string& unique,
                 std::string* path, int level, bool log, bool keep = false,
                 std::string* refusal = nullptr) {
  std::string dir = SessionDirectory(session_id);
  calfile_mkdir_recursive(dir.c_str());
  DirLock lock(dir);
  if (lock.fd < 0) {
    qzlog(nullptr, QZLOG_ERR, "%s: %s cannot lock the directory %s: %s\n", kWcap, "upload_file",
          dir.c_str(), strerror(errno));
    path->clear();
    return false;
  }
  if (keep) {
    size_t files = 0, bytes = 0;
    Kept(lock.fd, &files, &bytes);
    const size_t max_files = Setting(kUploadFilesKey, kDefaultUploadFiles);
    const size_t max_bytes = Setting(kUploadMaxKey, kDefaultUploadMax);
    std::string why;
    if (files + 1 > max_files)
      why = OverLimitText("The session keeps at most this many uploaded files:", max_files,
                          kUploadFilesKey);
    else if (bytes + content.size() > max_bytes)
      why = OverLimitText("The session's uploaded files are limited to this many bytes:",
                          max_bytes, kUploadMaxKey);
    if (!why.empty()) {
      qzlog(nullptr, QZLOG_WARNING, "%s: %s refused for session %s: %s\n", kWcap, "upload_file",
            session_id, why.c_str());
      if (refusal != nullptr) *refusal = why;
      path->clear();
      return false;
    }
  }
  *path = dir + "/" + unique;
  int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (log)
      qzlog(nullptr, level, "%s: %s ERROR Yikes! Could not open file for writing: %s\n", kWcap,
            "upload_file", path->c_str());
    path->clear();
    return false;
  }
  if (log)
    qzlog(nullptr, level, "%s: %s Writing file %s to disk...\n", kWcap, "upload_file",
          path->c_str());
  size_t done = 0;
  bool ok = true;
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(path->c_str());
    path->clear();
  }
  return ok;
}

std::string Scramble(const std::string& unique, bool encode) {
  char buffer[kUniqueLength + 1] = {0};
  char* out = buffer;
  size_t n = unique.size() < kUniqueLength ? unique.size() : kUniqueLength;
  std::string in = unique.substr(0, n);
  in.resize(kUniqueLength, '\0');
  if (encode)
    cal_parseutil_dumbEnCrypt(in.c_str(), &out, static_cast<int>(kUniqueLength));
  else
    cal_parseutil_dumbDeCrypt(in.c_str(), &out, static_cast<int>(kUniqueLength));
  return buffer;
}

bool IsAnonymousSession(const SessionValues& sv) {
  return sv.context != nullptr && sv.context == State().anonymous;
}

// The answer page of an upload, with its error number and text.
int JsOutput(http_request* request, const char* headers, unsigned size, const char* client_name,
             long error, const std::string& errstr) {
  protstream* s = request->body;
  prot_printf(s, "<html><head>\n<script language=\"Javascript\">\n");
  std::string_view part = headers != nullptr ? headers : "";
  if (part.find("filename") != std::string_view::npos) {
    prot_printf(s, "var filename='");
    PrintScriptString(s, QuotedFileName(part));
    prot_printf(s, "'\n");
  } else {
    prot_printf(s, "var filename=''\n");
  }
  prot_printf(s, "var uniquefilename='");
  PrintScriptString(s, client_name != nullptr ? client_name : "");
  prot_printf(s, "'\n");
  prot_printf(s, "var size=%u\n", size);
  prot_printf(s, "var errno=%ld\nvar errstr='", error);
  PrintScriptString(s, errstr);
  prot_printf(s, "'\n");
  prot_printf(s, "parent.uploadCB()\n</script></head></html>\n");
  return print_headers(request, 200, 0, SessionCharset(request));
}

// The reply of an import refused by a bound or stopped part way: error 35 with the text
// as the request status (write_file's reply has no size).
int ImportRefused(http_request* request, const char* fmt, const char* charset,
                  const std::string& why, unsigned size = 0, bool with_size = true) {
  protstream* s = request->body;
  if (IsXml(fmt)) {
    calparser_xml_header(s);
    if (with_size) prot_printf(s, "<SIZE>%u</SIZE>\n", size);
    calparser_xml_request_status(s, 0, "5.3", why.c_str(), nullptr, nullptr);
    calparser_xml_errno(s, 35);
    calparser_xml_tail(s);
  } else {
    calparser_ical_header(s);
    calparser_ical_request_status(s, 0, "5.3", why.c_str(), nullptr, nullptr);
    calparser_ical_errno(s, 35);
    calparser_ical_tail(s);
  }
  print_headers_contentType(request, 200, 0, fmt, charset);
  return 0;
}

// The text of an import that stopped part way after kept components were stored.
std::string NotImportedToItsEnd(size_t kept) {
  return "The file could not be imported to its end: " + std::to_string(kept) +
         " components were stored";
}

}  // namespace
}  // namespace protoverbs

using namespace protoverbs;

extern "C" {

int wcap_helper_import_js_output(http_request* request, const char* headers, unsigned size,
                                 const char* client_name) {
  return JsOutput(request, headers, size, client_name, 0, "");
}

int wcap_body_limit(const char* path, size_t* limit) {
  if (path == nullptr || limit == nullptr) return 0;
  if (strcmp(path, "/import.wcap") == 0) {
    *limit = Setting(kImportMaxKey, kDefaultImportMax);
    return 1;
  }
  if (strcmp(path, "/upload_file.wcap") == 0) {
    *limit = Setting(kUploadMaxKey, kDefaultUploadMax);
    return 1;
  }
  return 0;
}

int wcap_head(http_request* request, char* path) {
  if (request == nullptr || path == nullptr || strcmp(path, "/import.wcap") != 0) return 0;
  SessionValues sv = Session(request);
  if (sv.store == nullptr || IsAnonymousSession(sv)) return 0;
  // The slot is kept for the import while its body comes, so that at most as many
  // bodies of one user are read as imports of his may run.
  ImportSlot slot(sv.store->userid);
  if (slot.held()) {
    Held().Keep(request, slot.release());
    return 0;
  }
  std::string why = OverLimitText("Imports of one user at a time are limited to",
                                  Setting(kUserImportsKey, kDefaultUserImports), kUserImportsKey);
  qzlog(nullptr, QZLOG_WARNING, "%s: %s refused for %s: %s\n", kWcap, "import",
        sv.store->userid != nullptr ? sv.store->userid : "", why.c_str());
  ImportRefused(request, FmtOut(request), sv.charset, why);
  return 1;
}

void wcap_request_done(http_request* request) {
  int fd = Held().Take(request);
  if (fd >= 0) close(fd);
}

int wcap_upload_file(http_request* request, char* body, int length, int reply) {
  Layer& state = State();
  const int level = state.debug_import ? QZLOG_NOTICE : QZLOG_DEBUG;
  if (state.counters != nullptr) counter_addint(state.counters, state.num_requests, 1);
  wcap_logFunctionCall(request->args, level, "upload_file");
  SessionValues sv = Session(request);
  qzlog(nullptr, level, "%s: %s Data is %d bytes\n", kWcap, "upload_file", length);
  if (state.debug_import)
    qzlog(nullptr, level, "%s: %s Data is %s\n", kWcap, "upload_file",
          body != nullptr ? body : "");
  const size_t refused = http_body_refused(request);
  if (sv.store != nullptr && !IsAnonymousSession(sv) && refused != 0) {
    std::string why = OverLimitText("The upload is larger than the limit in bytes:", refused,
                                    kUploadMaxKey);
    qzlog(nullptr, QZLOG_WARNING, "%s: %s refused: %s\n", kWcap, "upload_file", why.c_str());
    if (reply) JsOutput(request, nullptr, 0, "", 35, why);
    return 0;
  }
  if (length <= 0 || body == nullptr || sv.store == nullptr || IsAnonymousSession(sv)) {
    if (reply) LoginFailed(request, kCalendar, sv.charset);
    return 0;
  }
  std::string_view data(body, static_cast<size_t>(length));
  const char* content_type = header_value(request, "Content-Type");
  Upload u = ReadUpload(data, content_type);
  unsigned size = static_cast<unsigned>(length);
  if (EmptyAttachment(data, u)) {
    size = 0;
    qzlog(nullptr, level, "%s: %s ERROR Length of attachment is 0!\n", kWcap, "upload_file");
  }
  if (content_type != nullptr)
    qzlog(nullptr, level, "%s: %s Content Type is %s\n", kWcap, "upload_file", content_type);
  else
    qzlog(nullptr, level, "%s: %s ERROR No Content Type Found!\n", kWcap, "upload_file");
  if (!u.boundary.empty())
    qzlog(nullptr, level, "%s: %s Boundary is %s\n", kWcap, "upload_file", u.boundary.c_str());
  else
    qzlog(nullptr, level, "%s: %s ERROR No Boundary Found!\n", kWcap, "upload_file");
  if (u.found)
    qzlog(nullptr, level, "%s: %s Found Content Body in first MIME part\n", kWcap, "upload_file");
  else
    qzlog(nullptr, level,
          "%s: %s ERROR Yikes! Could not find content body in MIME part ... bagging\n", kWcap,
          "upload_file");

  CString unique(make_unique_filename());
  std::string name = unique != nullptr ? unique.get() : "";
  std::string refusal;
  if (u.found && unique != nullptr) {
    qzlog(nullptr, level, "%s: %s unique filename for content body is %s\n", kWcap,
          "upload_file", name.c_str());
    std::string path;
    if (!SaveContent(sv.id, u.content, name, &path, level, true, true, &refusal) &&
        refusal.empty())
      refusal = "The uploaded file could not be stored";
  }
  if (!reply) return 0;
  if (!refusal.empty()) {
    std::string headers(u.headers);
    JsOutput(request, headers.c_str(), 0, "", 35, refusal);
    return 0;
  }
  qzlog(nullptr, level, "%s: %s Printing out JSHTML\n", kWcap, "upload_file");
  std::string client = Scramble(name, true);
  qzlog(nullptr, level, "%s: %s Encrypted filename is %s FOR file %s\n", kWcap, "upload_file",
        client.c_str(), name.c_str());
  std::string headers(u.headers);
  wcap_helper_import_js_output(request, headers.c_str(), size, client.c_str());
  return 0;
}

int wcap_write_file(http_request* request) {
  Begin(request, "write_file");
  SessionValues sv = Session(request);
  const char* fmt = FmtOut(request);
  if (sv.store == nullptr) return LoginFailed(request, fmt, sv.charset);
  const char* names = Arg(request, "uniquefilename");
  const char* calid = Arg(request, "calid");
  const char* dtstart = Arg(request, "dtstart");
  const char* dtend = Arg(request, "dtend");
  const char* content_in = Arg(request, "content-in");
  const char* appid = Arg(request, "appid");
  if (appid == nullptr) appid = kWcap;

  int error = 0;
  std::string why;  // the refusal's text, or the failed import's when it stored a part of its file
  ImportSlot slot(sv.store->userid);
  if (names == nullptr) {
    error = 35;
  } else if (!slot.held()) {
    why = OverLimitText("Imports of one user at a time are limited to",
                        Setting(kUserImportsKey, kDefaultUserImports), kUserImportsKey);
    qzlog(nullptr, QZLOG_WARNING, "%s: %s refused for %s: %s\n", kWcap, "write_file",
          sv.store->userid != nullptr ? sv.store->userid : "", why.c_str());
    error = 35;
  } else {
    array_t* list = nullptr;
    cal_parseutil_get_semicolon_array(names, &list);
    for (unsigned i = 0; i < array_count(list); i++) {
      auto* client = static_cast<const char*>(array_elementat(list, i));
      std::string unique = client != nullptr && strlen(client) == kUniqueLength
                               ? Scramble(client, false)
                               : std::string();
      if (!IsUniqueName(unique)) {
        qzlog(nullptr, QZLOG_ERR, "%s: %s refused file name %s\n", kWcap, "write_file",
              client != nullptr ? client : "");
        error = 35;
        continue;
      }
      std::string path = SessionDirectory(sv.id) + "/" + unique;
      if (error == 0 &&
          ac_import(calid, dtstart, dtend, path.c_str(), content_in, sv.store, nullptr, appid) != 0) {
        error = 35;
        if (const size_t kept = ac_import_stored()) why = NotImportedToItsEnd(kept);
      }
      calfile_DeleteFile(path.c_str());
    }
    strarray_free_and_destroy(&list);
  }
  if (!why.empty() && (IsCalendar(fmt) || IsXml(fmt)))
    return ImportRefused(request, fmt, sv.charset, why, 0, false);
  return wcap_helper_print_error_and_headers_only(request, error, "", sv.charset, fmt);
}

int wcap_print_error(http_request* request, const char* fmt_out, const char* charset,
                     int error_number, int size) {
  protstream* s = request->body;
  if (IsXml(fmt_out)) {
    calparser_xml_header(s);
    prot_printf(s, "<SIZE>%d</SIZE>\n", size);
    calparser_xml_errno(s, error_number);
    calparser_xml_tail(s);
  } else {
    calparser_ical_header(s);
    calparser_ical_errno(s, error_number);
    calparser_ical_tail(s);
  }
  print_headers_contentType(request, 200, 0, fmt_out, charset);
  return 0;
}

int wcap_import(http_request* request, char* body, int length) {
  Begin(request, "import");
  qzlog(nullptr, QZLOG_DEBUG, "%s: %s command called.\n", kWcap, "import");
  SessionValues sv = Session(request);
  const char* fmt = FmtOut(request);
  if (sv.store == nullptr || IsAnonymousSession(sv)) return LoginFailed(request, fmt, sv.charset);
  if (const size_t refused = http_body_refused(request)) {
    std::string why =
        OverLimitText("The file is larger than the import limit in bytes:", refused, kImportMaxKey);
    qzlog(nullptr, QZLOG_WARNING, "%s: %s refused: %s\n", kWcap, "import", why.c_str());
    return ImportRefused(request, fmt, sv.charset, why);
  }

  int result = 35;
  std::string_view data(body != nullptr ? body : "",
                        body != nullptr && length > 0 ? static_cast<size_t>(length) : 0);
  const char* content_type = header_value(request, "Content-Type");
  Upload u = ReadUpload(data, content_type);
  unsigned size = static_cast<unsigned>(data.size());
  const char* calid = Arg(request, "calid");
  std::string client;
  if (data.empty() || EmptyAttachment(data, u)) {
    size = 0;
  } else {
    size_t named = data.find("filename=\"");
    size_t quote = named == std::string_view::npos ? named : data.find('"', named + 10);
    size_t line = named == std::string_view::npos ? named : data.find("\r\n", named);
    if (quote == std::string_view::npos || line == std::string_view::npos || quote > line ||
        u.boundary.empty() || !u.found)
      return wcap_print_error(request, fmt, sv.charset, 77, static_cast<int>(size));
    client = QuotedFileName(data);
    const int held = Held().Take(request);
    ImportSlot slot = held >= 0 ? ImportSlot(held) : ImportSlot(sv.store->userid);
    if (!slot.held()) {
      std::string why = OverLimitText("Imports of one user at a time are limited to",
                                      Setting(kUserImportsKey, kDefaultUserImports),
                                      kUserImportsKey);
      qzlog(nullptr, QZLOG_WARNING, "%s: %s refused for %s: %s\n", kWcap, "import",
            sv.store->userid != nullptr ? sv.store->userid : "", why.c_str());
      return ImportRefused(request, fmt, sv.charset, why);
    }
    CString unique(make_unique_filename());
    std::string path;
    if (unique != nullptr && SaveContent(sv.id, u.content, unique.get(), &path, 0, false)) {
      const char* appid = Arg(request, "appid");
      result = ac_import(calid, Arg(request, "dtstart"), Arg(request, "dtend"), path.c_str(),
                         Arg(request, "content-in"), sv.store, nullptr,
                         appid != nullptr ? appid : kWcap);
    }
    if (!path.empty()) calfile_DeleteFile(path.c_str());
    // A file not read to its end whose earlier batches were kept says so.
    if (result != 0) {
      if (const size_t kept = ac_import_stored())
        return ImportRefused(request, fmt, sv.charset, NotImportedToItsEnd(kept), size);
    }
  }

  array_t* errors = array_new();
  if (ac_err* e = ac_err_new(calid != nullptr ? calid : "", result, 1, 0, 0, 5, 0, 0, 0, nullptr))
    array_append(errors, e);
  cal_compfmt format;
  memset(&format, 0, sizeof format);
  cal_emit_SetupCompFmt(&format, 0, 1, sv.store, nullptr, 0, 0, sv.id, getSecurityValue(request),
                        0, 0, nullptr, result, 1, 0, 4, 1, 1, 0, 0, 0, nullptr, 0, 0, 0, 2, 0);
  format.filenameflag = 1;
  format.filename = const_cast<char*>(client.c_str());
  format.filesize = size;
  int rc = 0;
  cal_emit_Translate(nullptr, nullptr, errors, &format, nullptr, request->body, &rc, fmt, nullptr);
  print_headers_contentType(request, 200, 0, fmt, sv.charset);
  ac_err_FreeList(&errors);
  return 0;
}

int wcap_export(http_request* request) {
  Begin(request, "export");
  const char* content_out = Arg(request, "content-out");
  const char* dtstart = Arg(request, "dtstart");
  const char* dtend = Arg(request, "dtend");
  const char* calid = Arg(request, "calid");
  const char* tzid = Arg(request, "tzid");
  const char* tzidout = Arg(request, "tzidout");
  int attrset = IntArg(request, "attrset", 2);
  SessionValues sv = Session(request);
  time_t range_start = 0;
  time_t range_end = 0;
  if (dtstart != nullptr && dtend != nullptr) {
    if (calparser_datez_to_timet(dtstart, &range_start, nullptr, nullptr) != 0) range_start = 0;
    if (calparser_datez_to_timet(dtend, &range_end, nullptr, nullptr) != 0) range_end = 0;
  }
  if (sv.store == nullptr) {
    wcap_print_login_failed_contentType(request, content_out);
    std::string type = content_out != nullptr ? HeaderSafe(content_out) : "";
    print_headers_helper(request, 200, 0, content_out != nullptr ? type.c_str() : nullptr,
                         sv.charset);
    return 0;
  }
  std::string target = calstore_get_target_calid_to_emit(sv.store, nullptr);
  cal_compfmt format;
  memset(&format, 0, sizeof format);
  cal_emit_SetupCompFmt(&format, 0, 0, sv.store, tzid, 1, 1, sv.id, getSecurityValue(request),
                        range_start, range_end, target.c_str(), 0, 1, 0, 0, 1, 1, 1, 0, 1, tzidout,
                        0, 0, 0, attrset, 0);
  // A reply past its memory bound goes on in an unlinked file of the attachment area,
  // so that an export's memory does not grow with the calendars.
  const std::string spool = std::string(access_attachment_base()) + "/attachments";
  calfile_mkdir_recursive(spool.c_str());
  prot_spill(request->body, spool.c_str(), Setting(kExportMemoryKey, kDefaultExportMemory));
  calstore_export(request->body, content_out != nullptr ? content_out : kDefaultExportContentType,
                  dtstart, dtend, tzid, calid, sv.store, 0, &format);
  // Content-length announces every byte: a reply that could not be written whole is
  // refused, never sent short.
  if (prot_flush(request->body) != 0) {
    qzlog(nullptr, QZLOG_ERR, "%s: %s failed: the reply could not be written to %s\n", kWcap,
          "export", spool.c_str());
    return_status(request, 500);
    return 0;
  }

  std::string type;
  const char* extension;
  if (content_out == nullptr) {
    type = kDefaultExportContentType;
    extension = ExtensionFromMimetype(type);
  } else if (strcmp(content_out, kCalendar) == 0) {
    type = "text/calendar2";
    extension = "ics";
  } else {
    type = HeaderSafe(content_out);
    extension = ExtensionFromMimetype(type);
  }
  char date[41];
  time_t now = time(nullptr);
  struct tm tm;
  mtgmtime(&now, &tm);
  strftime(date, sizeof date, kDateFmt, &tm);
  const size_t bytes = prot_written(request->body);
  protstream* out = request->out->prot;
  prot_printf(out,
              "%s %d\r\nDate: %s\r\nContent-type: %s\r\nContent-disposition: attachment; "
              "filename=\"%s%s\"\r\nContent-length: %zu\r\n",
              request->protocol, 200, date, type.c_str(), "export.", extension, bytes);
  if (request->keepalive) prot_printf(out, "%s", kKeepAlive);
  prot_printf(out, "\r\n");
  return 0;
}

}  // extern "C"
