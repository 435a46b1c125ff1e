// The RADA request entry, the administrator login and the calendar delete command.
#include <arpa/inet.h>
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <string>
#include <vector>

#include "array.h"
#include "dbut.h"
#include "strarray.h"
#include "calcounter.h"
#include "callang.h"
#include "calparser_print.h"
#include "calsasl.h"
#include "ovk_calid.h"
#include "ovk_directory.h"
#include "loginlimit.h"
#include "ovklogin.h"
#include "qzlog.h"
#include "rada.h"
#include "userattr.h"
#include "domainmap.h"
#include "perfcount.h"
#include "verifypass.h"
#include "wireshared.h"
#include "zradm.h"
#include "zradm_calendar.h"

namespace mgmtwire {
namespace {

counter_instance* campstat = nullptr;
counter_handle num_requests = 0;

// The client address as text, "a.b.c.d".
std::string ClientAddress(const http_request* request) {
  char buf[INET_ADDRSTRLEN] = "0.0.0.0";
  struct in_addr a;
  a.s_addr = request->client_addr;
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

// The same delay for every refused login, whatever was wrong.
constexpr long kFailDelayMs = 2000;
// The administration context's delete mode.
constexpr int kModeDelete = 4;

const char* Arg(const http_request* request, const char* name) {
  size_t n = strlen(name);
  for (int i = 0; i < request->nargs && request->args[i] != nullptr; i++) {
    const char* a = request->args[i];
    if (strncasecmp(a, name, n) == 0 && a[n] == '=') return a[n + 1] != '\0' ? a + n + 1 : nullptr;
  }
  return nullptr;
}

bool IsPost(const http_request* request) {
  return request->method != nullptr && strcmp(request->method, "POST") == 0;
}

std::string Printable(const std::string& text) {
  std::string out = text;
  for (char& ch : out)
    if (!isprint(static_cast<unsigned char>(ch))) ch = '?';
  return out;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string Base64Decode(const char* text) {
  std::string out;
  int bits = 0;
  unsigned value = 0;
  for (const char* p = text; *p != '\0' && *p != '='; p++) {
    int v = Base64Value(*p);
    if (v < 0) return "";
    value = (value << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xff));
    }
  }
  return out;
}

// The administrator's credentials: from an "Authorization: Basic" header, else from the
// POST body's fields (the engine puts a form body's fields into the arguments; a GET's
// arguments are its URL query and are never taken).
bool Credentials(http_request* request, std::string* admin, std::string* cred) {
  const char* auth = header_value(request, "Authorization");
  if (auth != nullptr && strncasecmp(auth, "Basic ", 6) == 0) {
    std::string pair = Base64Decode(auth + 6);
    size_t colon = pair.find(':');
    if (colon == std::string::npos) return false;
    *admin = pair.substr(0, colon);
    *cred = pair.substr(colon + 1);
    return true;
  }
  if (!IsPost(request)) return false;
  const char* a = Arg(request, "admin");
  const char* c = Arg(request, "cred");
  *admin = a != nullptr ? a : "";
  *cred = c != nullptr ? c : "";
  return a != nullptr;
}

std::string ListText(const char* value) { return strcmp(value, "\"\"") == 0 ? "" : value; }

const char* Charset(const session_user* user) {
  return user != nullptr ? cal_i18n_get_sessioncharset(user->languageid) : nullptr;
}

// The calendar ids of the owner's "ovkCalendarOwned" values, in order.
std::vector<std::string> OwnedList(const char* owner) {
  std::vector<std::string> out;
  ovkDirectory* dir = ovk_directory_get_pref_global();
  LdPoolCtx* pool = dir != nullptr ? ovk_directory_get_ldapPool(dir) : nullptr;
  if (pool == nullptr || owner == nullptr) return out;
  userattr_multival values = nullptr;
  if (userattr_get_multivals(pool, owner, "ovkCalendarOwned", &values) != 0 || values == nullptr)
    return out;
  for (char*** row = values; *row != nullptr; row++) {
    for (char** v = *row; *v != nullptr; v++) {
      ovkCalid id;
      memset(&id, 0, sizeof id);
      if (ovkCalid_init(&id, *v) == 0) {
        const char* db = ovkCalid_get_dbCalid(&id);
        if (db != nullptr && *db != '\0') out.emplace_back(db);
      }
      ovkCalid_clear(&id);
    }
  }
  userattr_free_multival(values);
  return out;
}

}  // namespace
}  // namespace mgmtwire

using namespace mgmtwire;

extern "C" {

void rada_server_init(void) {
  campstat = calcounter_createinstance("campstat", 1, nullptr);
  num_requests = calcounter_getcounter(campstat, "numRequests");
}

void rada_initcounters(void) { counter_setint(campstat, num_requests, 0); }

void rada_server_uninit(void) {}

void rada_begin_print(protstream* stream) { calparser_xml_header(stream); }

void rada_end_print(protstream* stream, int error) {
  calparser_xml_errno(stream, error);
  calparser_xml_tail(stream);
}

const char* rada_domain_from_url(http_request* request) { return access_hosted_domain(request); }

void rada_fail_login(http_request* request) {
  login_addint_authstat_numFailedLogins(1);
  return_status(request, 401);
  http_defer_reply(request, kFailDelayMs);
}

void rada_user_context(session_user* user, const char* userid, uint32_t address) {
  time_t now = time(nullptr);
  user->siteadminflag = ovk_directory_login_is_site_admin(userid) ? 1 : 0;
  user->languageid = cal_i18n_get_sessionlanguageid(nullptr);
  user->logintime = now;
  user->lasttime = now;
  user->ipaddr = address;
  snprintf(user->userid, sizeof user->userid, "%s", userid);
}

int rada_finish_login(http_request* request, const char* userid, const char* method,
                      const char* message, int print) {
  session_context* session = session_context_new(nullptr);
  if (session == nullptr) return -1;
  rada_user_context(&session->user, userid, method != nullptr ? request->client_addr : 0);
  // The table picks the session's key.
  session_key key = 0;
  int rc = session_add_ctx(nullptr, session, &key, userid);
  if (rc != 0) {
    qzlog(nullptr, QZLOG_WARNING, "session login error : %d", rc);
    session_context_free(session);
    return -1;
  }
  session_set_inuse(session, 1);
  session_ll_prepend_from_key(nullptr, session, key);
  request->session = session;
  proc_select(request->peer, userid, nullptr);
  qzlog(nullptr, QZLOG_INFO | QZLOG_FAC_ACCOUNT, "login: %s %s %s %s", request->peer, userid,
        method != nullptr ? method : "proxy", message != nullptr ? message : "");
  if (print) {
    char hidden[SESSION_HIDDEN_ID_SIZE];
    rada_begin_print(request->body);
    prot_printf(request->body, "<%s>%s</%s>\n", "X-QDMB-WCAP-SESSION-ID",
                session_hide(session, hidden), "X-QDMB-WCAP-SESSION-ID");
    prot_printf(request->body, "<%s>%s</%s>\n", "X-QDMB-WCAP-USER-ID", userid,
                "X-QDMB-WCAP-USER-ID");
    rada_end_print(request->body, 0);
    print_headers(request, 200, 0, nullptr);
  }
  return 0;
}

int rada_login(http_request* request, int print) {
  std::string admin;
  std::string cred;
  if (!Credentials(request, &admin, &cred) || admin.empty()) {
    rada_fail_login(request);
    return -1;
  }
  const char* canonical = auth_canonifyid(admin.c_str(), 0);
  if (canonical == nullptr) {
    qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT, "badlogin: %s plaintext %s invalid user",
          request->peer, Printable(admin).c_str());
    rada_fail_login(request);
    return -1;
  }
  std::string id = canonical;
  if (cred.empty()) {
    rada_fail_login(request);
    return -1;
  }
  loginlimit_attempt attempt;
  if (loginlimit_begin(&attempt, id.c_str(), ClientAddress(request).c_str(), "plaintext") != 1) {
    rada_fail_login(request);
    return -1;
  }
  // A non-administrator gets the answer of a wrong password, after the same delay, so
  // that the reply does not tell which logins are administrators.
  if (!ovk_directory_login_is_site_admin(id.c_str())) {
    loginlimit_failed(&attempt);
    qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT, "badlogin: %s is not an administrator",
          Printable(id).c_str());
    rada_fail_login(request);
    if (attempt.delay_ms > kFailDelayMs) http_defer_reply(request, attempt.delay_ms);
    return -1;
  }
  login_params params;
  memset(&params, 0, sizeof params);
  int discard = 0;
  login_init_params(&params, rada_domain_from_url(request), "http", nullptr, &discard, 1, nullptr);
  userattrs* attrs = nullptr;
  const char* message = nullptr;
  int rc = ovklogin_plaintext(id.c_str(), &params, &attrs, cred.c_str(), 0, &message);
  userattrs_free(attrs);
  login_free_params(&params);
  if (rc != 0) {
    loginlimit_failed(&attempt);
    qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT, "badlogin: %s plaintext %s %s",
          request->peer, Printable(id).c_str(), message != nullptr ? message : "Invalid login");
    rada_fail_login(request);
    if (attempt.delay_ms > kFailDelayMs) http_defer_reply(request, attempt.delay_ms);
    return -1;
  }
  loginlimit_succeeded(&attempt);
  if (attempt.delay_ms > 0) http_defer_reply(request, attempt.delay_ms);
  if (rada_finish_login(request, id.c_str(), "plaintext", message, print) != 0) {
    rada_fail_login(request);
    return -1;
  }
  login_addint_authstat_numSuccessfulLogins(1);
  login_setint_authstat_lastLoginTime(time(nullptr));
  return 0;
}

void rada_logout(http_request* request, const char*, session_user* user, int) {
  if (request->session == nullptr || user == nullptr) return;
  auto* session = static_cast<session_context*>(request->session);
  session_del(nullptr, user);
  if (session_get_inuse(session)) session_release(nullptr, session);
  request->session = nullptr;
}

int rada_check_loginadmin(http_request* request, const char** charset, session_user** user) {
  auto* session = static_cast<session_context*>(request->session);
  if (session != nullptr) {
    session_user* u = session_get_user_session(session);
    if (u == nullptr || !u->siteadminflag) return 0;
    *user = u;
    *charset = Charset(u);
    return 1;
  }
  if (rada_login(request, 0) != 0) return -1;
  session = static_cast<session_context*>(request->session);
  session_user* u = session != nullptr ? session_get_user_session(session) : nullptr;
  if (u == nullptr || !u->siteadminflag) {
    rada_logout(request, nullptr, u, 0);
    return 0;
  }
  *user = u;
  *charset = Charset(u);
  return 2;
}

int rada_process_options(http_request* request, zradm_handle* context) {
  struct Setter {
    const char* name;
    void (*set)(zradm_handle*, const char*);
  };
  static const Setter kSetters[] = {
      {"calid", zradm_set_calid},       {"charset", zradm_set_charset},
      {"desc", zradm_set_description},  {"email", zradm_set_email},
      {"lang", zradm_set_langcode},     {"name", zradm_set_name},
      {"owner", zradm_set_owner},
  };
  for (const Setter& s : kSetters)
    if (const char* v = Arg(request, s.name)) s.set(context, v);
  if (const char* v = Arg(request, "dbook")) zradm_set_dbook(context, v);
  // The lists: a value of two double quotes is an empty list.
  if (const char* v = Arg(request, "cat")) zradm_set_categories(context, ListText(v).c_str());
  if (const char* v = Arg(request, "other")) {
    std::string text = ListText(v);
    zradm_set_other(context, text.data());
  }
  if (const char* v = Arg(request, "aces")) zradm_set_aces(context, ListText(v).c_str());
  if (zradm_get_mode(context) == kModeDelete && zradm_get_calid(context) == nullptr &&
      zradm_get_owner(context) == nullptr) {
    prot_printf(request->body, "%s",
                "Deleting all calendars is not supported in this release\n"
                "Please use database utilities instead\n");
    return 0;
  }
  return 1;
}

array_t* rada_calendar_getOwnedList(zradm_handle* context, dbut_handle* database,
                                    const char* owner) {
  if (context == nullptr || database == nullptr) return nullptr;
  std::vector<std::string> owned = OwnedList(owner);
  if (owned.empty()) return nullptr;
  array_t* list = array_new();
  if (list == nullptr) return nullptr;
  for (const std::string& calid : owned) array_append(list, strdup(calid.c_str()));
  return list;
}

int rada_calendar_delete_byowner(zradm_handle* context, dbut_handle* database) {
  if (context == nullptr || database == nullptr) return -1;
  array_t* owned = rada_calendar_getOwnedList(context, database, zradm_get_owner(context));
  if (owned == nullptr) return 1;
  int rc = 0;
  for (unsigned i = 0; i < array_count(owned) && rc == 0; i++) {
    zradm_set_calid(context, static_cast<const char*>(array_elementat(owned, i)));
    if (zradm_cal_delete_calid(context, database) != 1) rc = -1;
  }
  strarray_free_and_destroy(&owned);
  return rc;
}

int rada_process_delete(http_request* request, zradm_handle* context, dbut_handle* database) {
  rada_begin_print(request->body);
  zradm_set_mode(context, kModeDelete);
  int error = 1;
  if (rada_process_options(request, context)) {
    const char* owner = zradm_get_owner(context);
    if (owner != nullptr) {
      std::string who = owner;
      int rc = rada_calendar_delete_byowner(context, database);
      // An owner the directory lists no calendar for: the database's owner field.
      if (rc == 0 || (rc == 1 && zradm_cal_delete_byowner(context, database) == 1)) {
        qzlog(nullptr, QZLOG_NOTICE, "Calendars owned by %s has been deleted\n", who.c_str());
        error = 0;
      }
    }
  }
  rada_end_print(request->body, error);
  return error == 0 ? 0 : 1;
}

int rada_process_calendar(http_request* request, const char* charset, session_user* user,
                          int kind) {
  const char* mode = Arg(request, "mode");
  if (mode == nullptr) {
    print_headers(request, 401, 0, charset);
    return 1;
  }
  zradm_handle* context = nullptr;
  if (!zradm_init(&context, request->body, request->body, 1)) {
    print_headers(request, 401, 0, charset);
    return 1;
  }
  // The daemon holds the calendar database open: the handle neither opens nor closes it.
  dbut_handle* database = nullptr;
  int failed = 1;
  if (dbut_Init(&database) == 0) {
    dbut_FastDB(database, 1);
    dbut_SetOpenFlag(database);
    if (strcasecmp(mode, "delete") == 0) failed = rada_process_delete(request, context, database);
    dbut_Exit(&database);
  }
  zradm_uninit(&context);
  if (kind == 2) rada_logout(request, charset, user, 0);
  print_headers(request, failed == 0 ? 200 : 401, 0, charset);
  return 1;
}

int rada_server(http_request* request, const char* path) {
  counter_addint(campstat, num_requests, 1);
  qzlog(nullptr, QZLOG_DEBUG, "rada_server: %s command received\n", "RADA");
  // Credentials in a URL end up in logs and histories: a query carrying them is refused
  // before anything is checked.
  if (!IsPost(request) && (Arg(request, "admin") != nullptr || Arg(request, "cred") != nullptr)) {
    return_status(request, 401);
    return 1;
  }
  const char* charset = nullptr;
  session_user* user = nullptr;
  int kind = rada_check_loginadmin(request, &charset, &user);
  if (kind < 0) return 1;
  if (kind == 0) {
    rada_fail_login(request);
    return 1;
  }
  if (strcasecmp(path, "/calendar.rada") != 0) {
    if (kind == 2) rada_logout(request, charset, user, 0);
    return 0;
  }
  // A command that changes data is never run by a GET, which links and prefetches send.
  if (!IsPost(request)) {
    if (kind == 2) rada_logout(request, charset, user, 0);
    return_status(request, 405);
    return 1;
  }
  return rada_process_calendar(request, charset, user, kind);
}

}  // extern "C"
