// The DWP login: the administrator credentials of the configuration, the session it
// opens and the refused login.
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "calargs.h"
#include "caldb.h"
#include "callang.h"
#include "config.h"
#include "internal/ledgerwire.h"
#include "loginlimit.h"
#include "ovklogin.h"
#include "qzlog.h"
#include "sdop.h"
#include "sdwp.h"
#include "strarray.h"
#include "torvo.h"
#include "verifypass.h"
#include "visitstate.h"

namespace sdwp {
namespace {

// A setting read anew; "" when absent.
std::string Setting(const char* name) {
  char* value = config_get_stringcopy(config_getdefaultcache(), name, nullptr);
  std::string out = value != nullptr ? value : "";
  free(value);
  return out;
}

// Equal and not empty: an absent or empty setting matches nothing.
bool Matches(const char* given, const std::string& configured) {
  return given != nullptr && !configured.empty() && configured == given;
}

// The client address as text, "a.b.c.d".
std::string ClientAddress(const http_request* request) {
  char buf[INET_ADDRSTRLEN] = "0.0.0.0";
  struct in_addr a;
  a.s_addr = request->client_addr;
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

int Refuse(http_request* request) {
  login_addint_authstat_numFailedLogins(1);
  return sdwp_fail_login(request, SDWP_STATUS_LOGIN_REFUSED);
}

// Opens the session of userid for the request and answers its hidden id; -1 without
// a reply when no session object can be made.
int OpenSession(http_request* request, const char* userid) {
  session_context* session = session_context_new(nullptr);
  if (session == nullptr) return -1;
  session_user* user = session_get_user_session(session);
  time_t now = time(nullptr);
  user->logintime = now;
  user->lasttime = now;
  user->languageid = cal_i18n_get_sessionlanguageid(nullptr);
  user->siteadminflag = login_is_siteadmin(userid);
  user->ipaddr = request->client_addr;
  snprintf(user->userid, sizeof user->userid, "%s", userid);

  session_key key = static_cast<session_key>(user->logintime);
  int rc = session_add_ctx(nullptr, session, &key, user->userid);
  if (rc != 0) {
    qzlog(nullptr, QZLOG_WARNING | QZLOG_FAC_STORE, "session login error : %d", rc);
    session_context_free(session);
    // The login did not give a session: answered as refused, never with an id.
    PrintHeadOnly(request, SDWP_STATUS_LOGIN_REFUSED);
    return 0;
  }
  session_set_inuse(session, 1);
  session_ll_prepend_from_key(nullptr, session, key);
  request->session = session;
  proc_select(request->peer, user->userid, nullptr);
  qzlog(nullptr, QZLOG_INFO | QZLOG_FAC_ACCOUNT, "login: %s %s %s %s", request->peer,
        user->userid, "plaintext", "");
  char hidden[SESSION_HIDDEN_ID_SIZE];
  session_hide(session, hidden);
  // The id is the session's only credential: it stays out of the log.
  qzlog(nullptr, QZLOG_INFO | QZLOG_FAC_GENERAL, "Returned session %s for host(ip) %s",
        "********", request->peer);

  std::string id = std::string("id=") + hidden;
  char* strings[] = {id.data()};
  array_t* args = nullptr;
  cal_parseutil_to_calstrarray(&args, 1, strings);
  CALDB_SDOP record = {CALDB_SDOP_LOGIN, args, nullptr, 0};
  char* payload = nullptr;
  uint32_t size = 0;
  int status = caldb_GetSerializedData(gtpsDWP_mimetype, &record, &payload, &size);
  sdwp_print_version(request, gtpsDWP_response_version);
  sdwp_print_integer(request, status);
  if (payload != nullptr && size > 0) prot_write(request->body, payload, size);
  free(payload);
  if (args != nullptr) strarray_free_and_destroy(&args);
  PrintHeaders(request, 200);
  return 0;
}

}  // namespace
}  // namespace sdwp

using namespace sdwp;

extern "C" {

int sdwp_fail_login(http_request* request, int status) {
  if (request == nullptr) return 0;
  PrintHeadOnly(request, status);
  // The reply leaves after the delay; no thread waits meanwhile when the engine can
  // hold it.
  if (http_defer_reply(request, 2000) != 0) torvo_sleep(2);
  return 0;
}

int sdwp_login(http_request* request) {
  if (request == nullptr) return 0;
  const char* user = request->args != nullptr ? cal_parseutil_arg_value(request->args, "user")
                                              : nullptr;
  const char* password =
      request->args != nullptr ? cal_parseutil_arg_value(request->args, "password") : nullptr;
  std::string admin = Setting("service.dwp.admin.userid");
  std::string cred = Setting("service.dwp.admin.cred");
  if (user == nullptr) return Refuse(request);
  const char* canonical = auth_canonifyid(user, 0);
  if (canonical == nullptr) {
    char* shown = beautify_string(user);
    qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT, "badlogin: %s plaintext %s invalid user",
          request->peer, shown != nullptr ? shown : "");
    free(shown);
    return Refuse(request);
  }
  char userid[128];
  snprintf(userid, sizeof userid, "%s", canonical);
  if (password == nullptr) return Refuse(request);
  loginlimit_attempt attempt;
  if (loginlimit_begin(&attempt, userid, ClientAddress(request).c_str(), "plaintext") != 1)
    return Refuse(request);
  if (!Matches(user, admin) || !Matches(password, cred)) {
    loginlimit_failed(&attempt);
    qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT, "badlogin: %s plaintext %s %s",
          request->peer, userid, "Invalid login");
    Refuse(request);
    // A throttled check is answered at its turn.
    if (attempt.delay_ms > 2000) http_defer_reply(request, attempt.delay_ms);
    return 0;
  }
  loginlimit_succeeded(&attempt);
  if (attempt.delay_ms > 0) http_defer_reply(request, attempt.delay_ms);
  int rc = OpenSession(request, userid);
  if (rc != 0 || request->session == nullptr) return rc;
  login_addint_authstat_numSuccessfulLogins(1);
  login_setint_authstat_lastLoginTime(time(nullptr));
  return 0;
}

}  // extern "C"
