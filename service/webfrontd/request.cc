// The callbacks the HTTP engine runs for each request and connection.
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <ctype.h>

#include <cstdio>
#include <string>

#include "internal/frontend.h"
#include "internal/wcap.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "pagecmds.h"
#include "qzlog.h"
#include "signon.h"
#include "torvo.h"
#include "visitstate_http.h"
#include "webfrontd.h"

namespace webfrontd {
namespace {

// Row 20 of the domain preference table: anonymousLoginAllowed.
constexpr int kAnonymousLoginAllowed = 20;

int CheckFlag(const char* path) { return strcmp(path, "/check_id.wcap") == 0 ? 1 : 0; }

// Percent-encodes everything but letters, digits and "-._~".
std::string UrlText(const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; p++) {
    if (isalnum(*p) || strchr("-._~", *p) != nullptr) {
      out += static_cast<char>(*p);
    } else {
      out += '%';
      out += kHex[*p >> 4];
      out += kHex[*p & 15];
    }
  }
  return out;
}

// The root of the server (where a failed or ended login is sent, with the login name and
// the error code) leads to the sign-in page, which shows the reason.
void RedirectToSignIn(http_request* request) {
  std::string to = "/command.shtml?view=login";
  for (const char* name : {"user", "errorcode"}) {
    const char* v = Arg(request, name);
    if (v != nullptr && *v != '\0') to += std::string("&") + name + "=" + UrlText(v);
  }
  prot_printf(request->out->prot, "%s 302 Found\r\nLocation: %s\r\nContent-length: 0\r\n"
              "Cache-Control: no-cache\r\n%s\r\n",
              request->protocol, to.c_str(), request->keepalive ? "Connection: Keep-Alive\r\n" : "");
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
  if (strcmp(path, "/") == 0 || strcasecmp(path, "/index.html") == 0) {
    RedirectToSignIn(request);
    return 1;
  }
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
  if (webfrontd_get_sso(request, path) == 1) return 1;
  if (strcasecmp(path, "/command.shtml") == 0)
    return shtml_command(request, 0, nullptr, 0) == -1 ? 0 : 1;
  return 0;
}

int webfrontd_post_cb(http_request* request, char* path, char* body, int length, int raw) {
  bool shtml = strstr(path, ".shtml") != nullptr;
  webfrontd_qzlog_commands(HTTP_COMMAND_LOG, request, shtml ? 1 : 0, 0, path);
  if (strcasecmp(path, "/wj_listener") == 0) {
    // The notice proves itself: the provider's client accepts only what the provider
    // signed.
    wj_status rc = wj_notify(body != nullptr ? body : "", nullptr);
    if (rc != WJ_SUCCESS) {
      // The notice names a bearer token: only its size is logged.
      qzlog(nullptr, QZLOG_ERR, "wj_notify failed: %s (a notice of %d bytes)",
            wj_status_to_string(rc), length);
      return_status(request, 500);
      return rc;
    }
    print_headers(request, 200, 1, nullptr);
    return 1;
  }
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
  // What the layer kept for the request since its head (an import slot) goes back with
  // the answer made, before it is sent: the client's next request may come at once.
  webfrontd::WcapDone(request);
  return 1;
}

int webfrontd_iocomplete_cb(http_request* request) {
  auto* session = static_cast<session_context*>(request->session);
  // The anonymous session keeps its mark for ever.
  if (session != nullptr && session != anon_session_ctx && session_get_inuse(session))
    session_release(sessioninst, session);
  request->session = nullptr;
  DropConvertedArgs();
  webfrontd::WcapDone(request);
  return 0;
}

int webfrontd_head_cb(http_request* request, char* path) {
  size_t limit = 0;
  if (path == nullptr || strstr(path, ".wcap") == nullptr || webfrontd::WcapBodyLimit(path, &limit) != 1)
    return 0;
  session_context* session = webfrontd_session_get(request, nullptr, nullptr, 0, 1, CheckFlag(path));
  request->session = session;
  int answered =
      session != nullptr && session != anon_session_ctx ? webfrontd::WcapHead(request, path) : 0;
  // The session goes back as after a request; what the layer kept for the body stays.
  if (session != nullptr && session != anon_session_ctx && session_get_inuse(session))
    session_release(sessioninst, session);
  request->session = nullptr;
  return answered == 1 ? 1 : 0;
}

int webfrontd_close_cb(http_request* request) {
  webfrontd::WcapDone(request);
  return session_http_close(request);
}

}  // extern "C"
