// The callbacks the HTTP engine runs for each request and connection, the routing of
// DWP paths and the session lookup.
#include <signal.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "acstore.h"
#include "calargs.h"
#include "calstore.h"
#include "internal/ledger.h"
#include "ledgerd.h"
#include "qzlog.h"
#include "sdwp.h"
#include "verifypass.h"
#include "visitstate_http.h"

namespace ledgerd {
namespace {

struct GetRoute {
  const char* path;
  int (*handler)(http_request* request);
};

struct PostRoute {
  const char* path;
  int (*handler)(http_request* request, char* body, int length);
};

const GetRoute gaTable[] = {
    {"/login.dwp", sdwp_login},
    {"/readcalprops.dwp", sdwp_readcalprops},
    {"/deletecalprops.dwp", sdwp_deletecalprops},
    {"/readcomponent.dwp", sdwp_readcomponent},
    {"/querycomponents.dwp", sdwp_querycomponents},
    {"/querycalendars.dwp", sdwp_querycalendars},
    {"/searchcalprops.dwp", sdwp_searchcalprops},
    {"/querydeletelog.dwp", sdwp_querydeletelogentries},
    {"/getservertime.dwp", sdwp_getservertime},
};

const PostRoute gaPostTable[] = {
    {"/writecalprops.dwp", sdwp_writecalprops},
    {"/writecomponent.dwp", sdwp_writecomponent},
    {"/deletecomponent.dwp", sdwp_deletecomponent},
};

// The daemon stops for a site administrator's session only: the front ends' sessions
// serve data.
bool MayShutDown(const http_request* request) {
  auto* session = static_cast<session_context*>(request->session);
  session_user* user = session != nullptr ? session_get_user_session(session) : nullptr;
  return user != nullptr && user->siteadminflag == 1;
}

// Set by the shutdown request; the stop follows once its reply is sent.
thread_local bool stop_after_reply = false;

void ShutDown(http_request* request) {
  prot_printf(request->body, "%s", "<html><head></head><body>Shutting Down ...</body></html>\n");
  print_headers(request, 200, 0, nullptr);
  stop_after_reply = true;
}

// A worker hands the stop to its master, which stops the workers: stopping only itself
// would have it replaced.
void Stop() {
  if (master)
    service_ctrl(1);
  else
    kill(getppid(), SIGTERM);
}

}  // namespace
}  // namespace ledgerd

using namespace ledgerd;

extern "C" {

int ledgerd_connect_cb(http_request*) { return 0; }

int ledgerd_get_cb(http_request* request, char* path) {
  const char* method = request->method;
  qzlog(nullptr, QZLOG_DEBUG, "ledgerd_get_cb - path = %s, cmd = %s\n", path, method);
  if (strcmp(path, "/") == 0 || strcmp(path, "/index.html") == 0 ||
      strcmp(path, "/default.html") == 0)
    path = const_cast<char*>("/version.dwp");
  if (strstr(path, ".dwp") == nullptr) return 0;
  request->session = ledgerd_session_get(request, nullptr);
  for (const GetRoute& route : gaTable) {
    if (strcasecmp(path, route.path) == 0) {
      route.handler(request);
      return 1;
    }
  }
  if (strcasecmp(path, "/version.dwp") == 0) {
    sdwp_version(request, method);
    return 1;
  }
  if (strcmp(path, "/debug_shutdown.dwp") == 0 && MayShutDown(request)) {
    ShutDown(request);
    return 1;
  }
  return 0;
}

int ledgerd_post_cb(http_request* request, char* path, char* body, int length, int form) {
  // A login's body holds its credential: it is not logged.
  const bool login = strcasecmp(path, "/login.dwp") == 0;
  qzlog(nullptr, QZLOG_DEBUG, "ledgerd_post_cb - path = %s, data (printed as char*)= %.*s\n",
        path, body != nullptr && length > 0 && !login ? length : 0, body != nullptr ? body : "");
  request->session = ledgerd_session_get(request, nullptr);
  // A login posted as a form, which keeps its credential out of the request line: its
  // fields are among the request's arguments.
  if (login && form) {
    sdwp_login(request);
    return 1;
  }
  if (strstr(path, ".dwp") != nullptr) {
    for (const PostRoute& route : gaPostTable) {
      if (strcasecmp(path, route.path) == 0) {
        route.handler(request, body, length);
        return 1;
      }
    }
  }
  return_status(request, 404);
  return 1;
}

int ledgerd_iocomplete_cb(http_request* request) {
  session_http_iocomplete(sessioninst, request);
  if (stop_after_reply) {
    stop_after_reply = false;
    Stop();
  }
  return 0;
}

int ledgerd_close_cb(http_request* request) { return session_http_close(request); }

void ledgerd_session_data_cb(session_context* session) {
  if (session == nullptr) return;
  auto* store = static_cast<ac_store*>(session_get_data(session));
  if (store == nullptr) return;
  calstore_logoff(nullptr, nullptr);
  acstore_delete(store);
  session_set_data(session, nullptr);
}

session_context* ledgerd_session_get(http_request* request, const char* id) {
  const char* text = id;
  if (text == nullptr && request->args != nullptr)
    text = cal_parseutil_arg_value(request->args, "id");
  if (text == nullptr || sessioninst == nullptr) return nullptr;
  session_key key = session_unhide(text);
  if (strlen(text) < 2 && text[0] == '0') return nullptr;
  int fresh = 0;
  session_context* session = session_get_from_key(sessioninst, key, &fresh);
  if (session == nullptr) return nullptr;
  session_user* user = session_get_user_session(session);
  if (fresh == 1) user->siteadminflag = login_is_siteadmin(user->userid);
  if (http_get_ipsecurity(httpinst) && request->client_addr != 0 && user->ipaddr != 0 &&
      user->ipaddr != request->client_addr) {
    session_release(sessioninst, session);
    return nullptr;
  }
  if (session_context_needs_refreshing(sessioninst, session) == 1) {
    user->ipaddr = request->client_addr;
    session_context_refresh(sessioninst, session, key);
  }
  return session;
}

}  // extern "C"
