// The callbacks the HTTP engine runs for each request and connection, and the session
// lookup of administration requests.
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "acstore.h"
#include "calcounter.h"
#include "calstore.h"
#include "internal/overseer.h"
#include "ovk_directory.h"
#include "overseerd.h"
#include "rada.h"
#include "visitstate_http.h"

namespace overseerd {

counter_instance* adminstat = nullptr;
counter_handle adminstat_current = 0;
counter_handle adminstat_max = 0;

namespace {

const char* Arg(const http_request* request, const char* name) {
  size_t n = strlen(name);
  for (int i = 0; i < request->nargs && request->args[i] != nullptr; i++) {
    const char* a = request->args[i];
    if (strncasecmp(a, name, n) == 0 && a[n] == '=') return a[n + 1] != '\0' ? a + n + 1 : nullptr;
  }
  return nullptr;
}

int CountArgs(const http_request* request, const char* name) {
  size_t n = strlen(name);
  int count = 0;
  for (int i = 0; i < request->nargs && request->args[i] != nullptr; i++)
    if (strncasecmp(request->args[i], name, n) == 0 && request->args[i][n] == '=') count++;
  return count;
}

int CountBodyFields(const char* body, int length, const char* name) {
  std::string text(body != nullptr ? body : "", body != nullptr && length > 0 ? length : 0);
  std::string key = std::string(name) + "=";
  int count = 0;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('&', at);
    if (end == std::string::npos) end = text.size();
    if (strncasecmp(text.c_str() + at, key.c_str(), key.size()) == 0) count++;
    at = end + 1;
  }
  return count;
}

// True when the URL query of a POST carries credentials (the engine puts the query's
// fields before the body's).
bool CredentialsInQuery(const http_request* request, const char* body, int length) {
  for (const char* name : {"admin", "cred"})
    if (CountArgs(request, name) > CountBodyFields(body, length, name)) return true;
  return false;
}

}  // namespace
}  // namespace overseerd

using namespace overseerd;

extern "C" {

int overseerd_session_init(void) {
  adminstat = calcounter_createinstance("adminstat", 1, nullptr);
  adminstat_current = calcounter_getcounter(adminstat, "numCurrentSessions");
  adminstat_max = calcounter_getcounter(adminstat, "maxSessions");
  return 0;
}

int overseerd_connect_cb(http_request*) { return 0; }

int overseerd_get_cb(http_request* request, char* path) {
  if (path != nullptr && strstr(path, ".rada") != nullptr) {
    request->session = overseerd_session_get(request, nullptr);
    if (rada_server(request, path) == 1) return 1;
  }
  return_status(request, 403);
  return 1;
}

// Administration commands come by POST, so that the administrator's credentials travel
// in the body, never in a URL.
int overseerd_post_cb(http_request* request, char* path, char* body, int length, int form) {
  if (path == nullptr || strstr(path, ".rada") == nullptr || !form ||
      CredentialsInQuery(request, body, length)) {
    return_status(request, 401);
    return 1;
  }
  request->session = overseerd_session_get(request, nullptr);
  if (rada_server(request, path) == 1) return 1;
  return_status(request, 403);
  return 1;
}

int overseerd_iocomplete_cb(http_request* request) {
  return session_http_iocomplete(sessioninst, request);
}

int overseerd_close_cb(http_request* request) { return session_http_close(request); }

void overseerd_session_data_cb(session_context* session) {
  if (session == nullptr) return;
  auto* store = static_cast<ac_store*>(session_get_data(session));
  calstore_logoff(nullptr, store != nullptr ? &store->calprops : nullptr);
  session_set_data(session, nullptr);
  acstore_delete(store);
}

session_context* overseerd_session_get(http_request* request, const char* key) {
  const char* text = key != nullptr ? key : Arg(request, "id");
  if (text == nullptr || sessioninst == nullptr) return nullptr;
  if (key == nullptr && strcmp(text, "0") == 0) return nullptr;
  session_key k = session_unhide(text);
  int created = 0;
  session_context* session = session_get_from_key(sessioninst, k, &created);
  if (session == nullptr) return nullptr;
  session_user* user = session_get_user_session(session);
  if (created) user->siteadminflag = ovk_directory_login_is_site_admin(user->userid) ? 1 : 0;
  if (http_get_ipsecurity(httpinst) && user->ipaddr != 0 &&
      user->ipaddr != request->client_addr) {
    session_release(sessioninst, session);
    return nullptr;
  }
  if (session_context_needs_refreshing(sessioninst, session) == 1) {
    user->ipaddr = request->client_addr;
    session_context_refresh(sessioninst, session, k);
  }
  return session;
}

}  // extern "C"
