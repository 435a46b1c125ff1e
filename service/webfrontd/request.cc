// The callbacks the HTTP engine runs for each request and connection.
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "internal/frontend.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "pagecmds.h"
#include "torvo.h"
#include "webfrontd.h"

namespace webfrontd {
namespace {

// Row 20 of the domain preference table: anonymousLoginAllowed.
constexpr int kAnonymousLoginAllowed = 20;

int CheckFlag(const char* path) { return strcmp(path, "/check_id.wcap") == 0 ? 1 : 0; }

void FormatLocal(time_t t, const char* format, char* out, size_t size) {
  struct tm tm;
  localtime_r(&t, &tm);
  snprintf(out, size, format, static_cast<unsigned>(tm.tm_year + 1900),
           static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday),
           static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min),
           static_cast<unsigned>(tm.tm_sec));
}

}  // namespace
}  // namespace webfrontd

using namespace webfrontd;

extern "C" {

int webfrontd_connect_cb(http_request*) { return 0; }

int IsAllowedAnyPort(http_request*, const char* path) {
  static const char* const kAllowed[] = {"/ping.wcap", "/login.wcap", "/logout.wcap",
                                         "/version.wcap"};
  if (path == nullptr) return 0;
  for (const char* p : kAllowed)
    if (strcmp(path, p) == 0) return 1;
  return 0;
}

int webfrontd_get_cb(http_request* request, char* path) {
  ovkDirectory* dir = ovk_directory_get_pref_global();
  bool wcap = strstr(path, ".wcap") != nullptr;
  bool shtml = strstr(path, ".shtml") != nullptr;
  webfrontd_qzlog_commands(HTTP_COMMAND_LOG, request, shtml ? 1 : 0, 1, path);
  if (wcap || shtml) {
    session_context* session =
        webfrontd_session_get(request, nullptr, nullptr, 0, 0, CheckFlag(path));
    request->session = session;
    if (!IsAllowedAnyPort(request, path) && session != nullptr && session == anon_session_ctx) {
      const char* calid = Arg(request, "calid");
      if (calid != nullptr &&
          !ovk_directory_get_domain_pref_switch_calid(dir, calid, kAnonymousLoginAllowed, 1)) {
        return_status(request, 401);
        return 1;
      }
    }
  }
  if (request->nargs > 0 && request->session != nullptr) arg_charsetconv(request);
  if (wcap) return WcapGet(request, path) == 0 ? 1 : 0;
  if (strcasecmp(path, "/command.shtml") == 0)
    return shtml_command(request, 0, nullptr, 0) == -1 ? 0 : 1;
  return 0;
}

int webfrontd_post_cb(http_request* request, char* path, char* body, int length, int raw) {
  bool shtml = strstr(path, ".shtml") != nullptr;
  webfrontd_qzlog_commands(HTTP_COMMAND_LOG, request, shtml ? 1 : 0, 0, path);
  session_context* session = webfrontd_session_get(request, nullptr, body, length, raw,
                                                   CheckFlag(path));
  request->session = session;
  if (!IsAllowedAnyPort(request, path) && session != nullptr && session == anon_session_ctx &&
      !config_get_switch(config_getdefaultcache(), "service.http.allowanonymouslogin", 1)) {
    return_status(request, 401);
    return 1;
  }
  if (request->nargs > 0 && request->session != nullptr) arg_charsetconv(request);
  if (WcapPost(request, path, body, length, raw) != 0) return_status(request, 404);
  return 1;
}

int webfrontd_iocomplete_cb(http_request* request) {
  auto* session = static_cast<session_context*>(request->session);
  // The anonymous session keeps its mark for ever.
  if (session != nullptr && session != anon_session_ctx && session_get_inuse(session))
    session_release(sessioninst, session);
  request->session = nullptr;
  DropConvertedArgs();
  return 0;
}

int webfrontd_close_cb(http_request* request) {
  auto* session = static_cast<session_context*>(request->session);
  session_user* user = session != nullptr ? session_get_user_session(session) : nullptr;
  if (request->out != nullptr && request->out->logfd != -1) {
    if (user != nullptr && user->userid[0] != '\0') {
      char head[256];
      char tail[256];
      char login[64];
      FormatLocal(user->logintime, "%u/%u/%u %u:%02u:%02u", login, sizeof login);
      snprintf(head, sizeof head, "DISCONNECT %s %s - ", user->userid, login);
      FormatLocal(time(nullptr), "%u/%u/%u %u:%02u:%02u\n", tail, sizeof tail);
      // The connection log is best effort.
      ssize_t n = write(request->out->logfd, head, strlen(head));
      if (n >= 0) n = write(request->out->logfd, tail, strlen(tail));
      (void)n;
    }
    close(request->out->logfd);
    request->out->logfd = -1;
  }
  if (request->sslstate != nullptr) {
    if (user != nullptr && user->userid[0] == '\0') prot_ssl_invalidate_session(request->sslstate);
    prot_ssl_free(request->sslstate);
    request->sslstate = nullptr;
  }
  return 0;
}

}  // extern "C"
