// The command log and the argument helpers of the request entry.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <memory>
#include <string>
#include <vector>

#include "callang.h"
#include "glossa.h"
#include "internal/frontend.h"
#include "qzlog.h"
#include "webfrontd.h"
#include "wireshared.h"

namespace webfrontd {
namespace {

// Converted arguments of the request running on this thread; dropped when it ends.
thread_local std::vector<std::unique_ptr<char, decltype(&free)>> converted;

}  // namespace

// The name must be followed by "=" or the end of the argument, so "charset" matches "CharSet=
// utf-8" and gives "utf-8", but does not match "charsets=x". The result points into the argument
// and is not a copy.
const char* Arg(const http_request* request, const char* name) {
  if (request == nullptr || request->args == nullptr) return nullptr;
  size_t n = strlen(name);
  for (int i = 0; i < request->nargs && request->args[i] != nullptr; i++) {
    const char* a = request->args[i];
    if (strncasecmp(a, name, n) != 0 || (a[n] != '=' && a[n] != '\0')) continue;
    // The first match decides: a bare name ends the search, even if a later argument has a value.
    if (a[n] == '\0') return nullptr;
    const char* v = a + n + 1;
    while (*v == ' ' || *v == '\t') v++;
    return *v != '\0' ? v : nullptr;
  }
  return nullptr;
}

// Entries of request->args may point at these strings, so call it only when the request no longer
// reads its arguments.
void DropConvertedArgs() { converted.clear(); }

}  // namespace webfrontd

using namespace webfrontd;

extern "C" {

// Joins "a=1" and "b=2" to "a=1&b=2". Without arguments it returns 0 and leaves *text NULL.
// Otherwise the caller frees the string.
int get_ctx_as_string(http_request* request, char** text) {
  if (text == nullptr) return -1;
  *text = nullptr;
  if (request == nullptr || request->nargs <= 0 || request->args == nullptr) return 0;
  std::string out;
  for (int i = 0; i < request->nargs && request->args[i] != nullptr; i++) {
    if (i > 0) out += '&';
    out += request->args[i];
  }
  *text = strdup(out.c_str());
  return *text != nullptr ? 0 : -1;
}

void webfrontd_qzlog_commands(qzlog_handle* log, http_request* request, int shtml, int is_get,
                              const char* path) {
  if (log == nullptr || request == nullptr || path == nullptr) return;
  const char* method = is_get ? "GET " : "POST";
  // Password and credential values are cut before anything is formatted.
  char* text = access_loggable_args(request->args, request->nargs);
  const char* args = text != nullptr ? text : "";
  // Shtml commands are logged whatever the switch says. Other paths are logged only for a login or
  // with commandlog.all on.
  if (shtml) {
    qzlog(log, QZLOG_NOTICE, "%s: /command.shtml?%s\n", method, args);
  } else if (strstr(path, "login.wcap") != nullptr ||
             config_get_switch(config_getdefaultcache(), "service.httpd.commandlog.all", 0)) {
    qzlog(log, QZLOG_NOTICE, "%s: %s%s%s%s\n", method, path, request->nargs > 0 ? "?" : "", args,
          "");
  }
  free(text);
}

void arg_charsetconv(http_request* request) {
  if (request == nullptr || request->nargs <= 0) return;
  const char* charset = Arg(request, "charset");
  if (charset == nullptr) return;
  std::string from = charset;  // the argument itself may be replaced below
  for (int i = 0; i < request->nargs && request->args[i] != nullptr; i++) {
    const char* a = request->args[i];
    if (cal_i18n_isasciistring(a) && strstr(a, "\\u") == nullptr) continue;
    char* text = GLOSSA_LocalToLocal(a, from.c_str(), "UTF-8");
    if (text == nullptr) continue;
    // The list owns the new string before the argument points to it. A failed conversion keeps the
    // original argument.
    converted.emplace_back(text, &free);
    request->args[i] = text;
  }
}

}  // extern "C"
