// "/login.wcap" and "/logout.wcap": password, anonymous and proxy logins, the session
// they enter into the session table, and the replies of success and failure.
#include <arpa/inet.h>
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <string>

#include "acstore.h"
#include "calargs.h"
#include "calescape.h"
#include "calurl.h"
#include "calsasl.h"
#include "calstore.h"
#include "calparser_print.h"
#include "config.h"
#include "domainmap.h"
#include "internal/verbs.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "ovk_entry.h"
#include "ovk_ldapserver.h"
#include "ovk_loginid.h"
#include "ovk_searchinfo.h"
#include "ovklogin.h"
#include "pagecmds.h"
#include "qzlog.h"
#include "torvo.h"
#include "userattr.h"
#include "verifypass.h"
#include "wcap.h"
#include "wireshared.h"

namespace protoverbs {
namespace {

// Signs clients in and out of the calendar service and writes the replies. wcap_login decides who
// the client is, by password, as anonymous or through a proxy login, turns the name into a uid
// with wcap_normalizeToUid and has checkauth load the user's attributes. finishlogin then creates
// and registers the session, or takes the shared anonymous one, and writes the success reply;
// fail_login writes the ordinary failure reply. Browser logins are answered with redirects,
// calendar and XML clients with a body. The session lands in request->session, and wcap_logout
// later ends it from there.
constexpr int kAllowedServiceAccess = 10;
// Like the constant above, an index for userattr_get_string, used by checkauth on the user's
// attributes.
constexpr int kStatus = 11;
// This and the next two select domain preferences in the ovk_directory lookups, a different
// numbering from the user attributes above.
constexpr int kAnonymousLoginAllowed = 20;
constexpr int kAllowProxyLogin = 34;
constexpr int kUiBaseUrl = 37;
// Index for ovkEntry_getAttributeFirstValue on a directory search result, again a numbering of its
// own.
constexpr int kUidAttribute = 5;

// Only the anonymous id itself logs in anonymously: a user named "anonymous2" is a
// user of its own.
bool IsAnonymous(const char* name) { return name != nullptr && strcasecmp(name, ANONYMOUS) == 0; }

// A copy of text with every character that is not printable ASCII shown as '?'.
std::string Printable(const char* text) {
  std::string out = text != nullptr ? text : "";
  // The cast matters: isprint is undefined for negative values, which a plain char holding a byte
  // above 127 can be. Replacing line breaks also keeps a client's text on one log line.
  for (char& ch : out)
    if (!isprint(static_cast<unsigned char>(ch))) ch = '?';
  return out;
}

// The canonical login name, or "" when there is none.
std::string Canonical(const char* text) {
  // The result is copied into a string at once, so callers do not depend on how long the library's
  // buffer stays valid.
  const char* c = text != nullptr ? auth_canonifyid(text, 0) : nullptr;
  return c != nullptr ? c : "";
}

// Compares only the length of word, so "Active-2" starts with "active", while "act" and "inactive"
// do not.
bool StartsAnyCase(const char* value, const char* word) {
  return strncasecmp(value, word, strlen(word)) == 0;
}

std::string HttpDate() {
  time_t now = time(nullptr);
  struct tm tm;
  // gmtime_r fills the local struct, so threads do not share a result buffer. Time 0 gives "Thu,
  // 01 Jan 1970 00:00:00 GMT".
  gmtime_r(&now, &tm);
  char buf[64];
  strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

// A snapshot for Content-length: take it once the body is complete, since bytes added later would
// not be counted.
size_t BodyLength(http_request* request) {
  size_t n = 0;
  prot_memory_bytes(request->body, &n);
  return n;
}

bool NoCache() {
  // An unset option counts as "no", so replies carry the no-cache headers by default. The
  // comparison is exact: any other value, even "NO", leaves them out.
  const char* v = config_get_string(config_getdefaultcache(), "browser.cache.enable", "no");
  return v != nullptr && strcmp(v, "no") == 0;
}

const char* HostName(http_request* r) {
  return r->listener != nullptr && r->listener->hostname != nullptr ? r->listener->hostname
                                                                    : "localhost";
}

// Where a failed browser login is sent: the root of the web interface.
std::string FailedLoginLocation(http_request* r, const char* login) {
  config_cache* cfg = config_getdefaultcache();
  unsigned port = r->listener != nullptr ? r->listener->port : 80;
  unsigned sslport = r->listener != nullptr ? r->listener->sslport : 443;
  if (r->ssl && config_get_switch(cfg, "service.http.ssl.securesession", 1)) {
    if (const char* src = config_get_string(cfg, "service.http.ssl.sourceurl", nullptr))
      return std::string(src) + "/?user=";
    return "https://" + std::string(HostName(r)) + ":" + std::to_string(sslport) + "/?user=";
  }
  char* base = ovk_directory_get_domain_pref_string_login(ovk_directory_get_pref_global(), login,
                                                          kUiBaseUrl, nullptr);
  std::string out = base != nullptr && *base != '\0'
                        ? std::string(base) + "/?user="
                        : "http://" + std::string(HostName(r)) + ":" + std::to_string(port) +
                              "/?user=";
  // The preference string is the caller's to free, and out already holds its own copy.
  free(base);
  return out;
}

// A browser login goes on to the start page of the web interface: the default calendar
// set as group when no calendar was asked for, else the calendar. False when there is no
// address to send it to.
bool RedirectIntoWebInterface(http_request* request, const char* login, ac_store* store,
                              const char* calid, const std::string& calendar,
                              const char* charset) {
  const char* set = store != nullptr && store->uprefs != nullptr ? store->uprefs->defaultset
                                                                 : nullptr;
  // A requested calendar wins over the user's default set. With calid null and default set "team",
  // group is "team" and no calendar is passed on; with an empty set, group is null and the
  // calendar is used.
  const char* group = calid == nullptr && set != nullptr && *set != '\0' ? set : nullptr;
  const char* view = store != nullptr && store->settings != nullptr
                         ? store->settings->defaultView
                         : nullptr;
  char* url = shtml_get_login_url(request, "", login, group != nullptr ? nullptr : calendar.c_str(),
                                  group, view);
  // Nothing has been written yet, so finishlogin can still send an ordinary 200 reply.
  if (url == nullptr) return false;
  // The header lines go straight to the connection's stream, not to request->body, so their order
  // here is the order on the wire.
  protstream* out = request->out->prot;
  std::string date = HttpDate();
  bool has_charset = charset != nullptr && *charset != '\0';
  prot_printf(out, "%s %d OK\r\nDate: %s\r\nContent-type: %s%s%s\r\nContent-length: %u\r\n"
              "Last-modified: %s\r\n",
              request->protocol, 302, date.c_str(), "text/html", has_charset ? "; charset=" : "",
              has_charset ? charset : "", static_cast<unsigned>(BodyLength(request)),
              date.c_str());
  if (NoCache()) prot_printf(out, "Pragma: no-cache\r\nExpires: 0\r\nCache-Control: no-cache\r\n");
  if (request->keepalive) prot_printf(out, "Connection: Keep-Alive\r\n");
  config_cache* cfg = config_getdefaultcache();
  unsigned port = request->listener != nullptr ? request->listener->port : 80;
  unsigned sslport = request->listener != nullptr ? request->listener->sslport : 443;
  if (request->ssl && config_get_switch(cfg, "service.http.ssl.securesession", 1)) {
    const char* src = config_get_string(cfg, "service.http.ssl.sourceurl", nullptr);
    if (src != nullptr)
      prot_printf(out, "Location: %s%s\r\n", src, url);
    else if (sslport == 443)
      prot_printf(out, "Location: https://%s%s\r\n", HostName(request), url);
    else
      prot_printf(out, "Location: https://%s:%u%s\r\n", HostName(request), sslport, url);
  } else {
    char* base = ovk_directory_get_domain_pref_string_login(ovk_directory_get_pref_global(),
                                                            login, kUiBaseUrl, nullptr);
    if (base != nullptr && *base != '\0')
      prot_printf(out, "Location: %s%s\r\n", base, url);
    else if (port == 80)
      prot_printf(out, "Location: http://%s%s\r\n", HostName(request), url);
    else
      prot_printf(out, "Location: http://%s:%u%s\r\n", HostName(request), port, url);
    free(base);
  }
  char work[256];
  // The cookie is a header too, so it must be printed before the empty line that ends the headers.
  // It reads request->session, which finishlogin has set by then.
  print_SSO_cookie(request, static_cast<session_context*>(request->session), work);
  prot_printf(out, "\r\n");
  free(url);
  return true;
}

}  // namespace

std::string ClientAddress(const http_request* request) {
  char buf[INET_ADDRSTRLEN] = "0.0.0.0";
  if (request != nullptr) {
    struct in_addr a;
    // Copied without a byte swap, because inet_ntop expects network order.
    a.s_addr = request->client_addr;
    inet_ntop(AF_INET, &a, buf, sizeof buf);
  }
  return buf;
}

int TrustedProxyHost(const http_request* request) {
  char** hosts = config_get_multistringcopy(config_getdefaultcache(),
                                            "service.http.proxyauth.trustedhosts");
  std::string peer = ClientAddress(request);
  // Stays -1 when the list is unset or holds no match, so without configuration no host is
  // trusted. Entries are compared as text with the peer's dotted address; a host name or an
  // address range in the list does not match.
  int rc = -1;
  for (char** h = hosts; h != nullptr && *h != nullptr; h++)
    if (strcmp(*h, peer.c_str()) == 0) rc = 0;
  config_freearray(hosts);
  return rc;
}

}  // namespace protoverbs

using namespace protoverbs;

extern "C" {

const char* ANONYMOUS = "anonymous";

// Returns 1 and hands the attributes to the caller, who frees them with userattr_free_all. On 0
// the attributes are already freed and *attributes is left untouched, so callers start with a null
// pointer.
int checkauth(http_request*, const char* user_id, userattr_result** attributes) {
  if (attributes == nullptr) return 0;
  userattr_result* attrs = nullptr;
  int rc = userattr_get_all(Get_Access_admin_ldpool(), user_id, &attrs);
  // A failed lookup, a null result and a result without attributes all count as no access, so an
  // unreachable directory refuses the login.
  if (rc != 0 || attrs == nullptr || !userattr_attrs_is_there(attrs)) {
    qzlog(nullptr, QZLOG_ERR | QZLOG_FAC_ACCOUNT,
          "badlogin: ugldap server unavailable or %s user attributes not found",
          user_id != nullptr ? user_id : "");
    userattr_free_all(&attrs);
    return 0;
  }
  bool ok = auth_checkprotocol(userattr_get_string(attrs, kAllowedServiceAccess), "http") != 0;
  // The status can only take access away. "inactive", "deleted" and "removed" refuse the user,
  // while "active", another text or no status leaves the protocol result as it is, so an active
  // user without http access is still refused.
  if (const char* status = userattr_get_string(attrs, kStatus)) {
    if (StartsAnyCase(status, "active"))
      ;
    else if (StartsAnyCase(status, "inactive") || StartsAnyCase(status, "deleted") ||
             StartsAnyCase(status, "removed"))
      ok = false;
  }
  if (!ok) {
    userattr_free_all(&attrs);
    return 0;
  }
  *attributes = attrs;
  return 1;
}

// Returns an allocated uid that the caller frees, or null when the login is empty, cannot be
// parsed or does not match exactly one directory entry. The anonymous name skips the directory
// altogether.
char* wcap_normalizeToUid(const char* login) {
  if (login == nullptr || *login == '\0') return nullptr;
  if (IsAnonymous(login)) return strdup(ANONYMOUS);
  ovkLoginId lid;
  memset(&lid, 0, sizeof lid);
  if (ovk_loginid_init(&lid, login, nullptr, nullptr, nullptr) != 0) {
    // Cleared after a failed init as well, which the zeroed struct above allows for.
    ovk_loginid_clear(&lid);
    return nullptr;
  }
  ovkDirectory* dir = ovk_directory_get_pref_global();
  char* out = nullptr;
  if (dir != nullptr) {
    // The search layer fills the filter template with the uid and domain escaped
    // (RFC 4515), so a login text cannot change the filter.
    ovkLdapSearchInfo si;
    memset(&si, 0, sizeof si);
    char uid_name[] = "uid";
    char* attrs[] = {uid_name, nullptr};
    // These strings provide the writable char buffers that args needs, and must live until the
    // search is done. A missing uid or domain becomes an empty string.
    std::string uid_arg = ovk_loginid_get_uid(&lid) != nullptr ? ovk_loginid_get_uid(&lid) : "";
    std::string domain_arg = ovk_loginid_get_domain(&lid) != nullptr ? ovk_loginid_get_domain(&lid) : "";
    char* args[] = {uid_arg.data(), domain_arg.data(), nullptr};
    if (ovkLdapSearchInfo_initWithLogin(&si, OVK_SEARCH_AUTH, ovk_loginid_get_loginid(&lid),
                                        attrs, args) == 0) {
      array_t* entries = nullptr;
      // Exactly one entry is required: with none there is no user, and with two it would be
      // unclear whose uid to return.
      if (ovk_ldap_server_search(&dir->ldapServer, &si, &entries) == 0 && entries != nullptr &&
          array_count(entries) == 1) {
        int err = 0;
        const char* uid = ovkEntry_getAttributeFirstValue(
            static_cast<const ovkEntry*>(array_elementat(entries, 0)), kUidAttribute, 0, &err);
        if (uid != nullptr) {
          if (config_get_switch(config_getdefaultcache(), "service.virtualdomain.support", 0)) {
            if (const char* d = ovk_loginid_get_domain(&lid))
              out = strdup((std::string(uid) + "@" + d).c_str());
          } else {
            out = strdup(uid);
          }
        }
      }
      // uid points into these entries, which is why it was duplicated before they are freed.
      ovkLdapServer_freeEntryList(&entries);
    }
    ovkLdapSearchInfo_clear(&si);
  }
  ovk_loginid_clear(&lid);
  return out;
}

const char* domain_from_url(http_request* request) { return access_hosted_domain(request); }

// Always returns 0, so a failed login counts as a handled request. With print 0 it only pauses and
// leaves the reply to the caller.
int fail_login(http_request* request, const char* login, int print, int error_code) {
  if (print == 0) {
    PauseFailedLogin(request);
    return 0;
  }
  const char* fmt = FmtOut(request);
  wcap_print_login_failed_contentType_helper(request, fmt, 0);
  protstream* out = request->out->prot;
  std::string date = HttpDate();
  // Measured after the helper above has run, so that the length covers what it put into the body.
  unsigned length = static_cast<unsigned>(BodyLength(request));
  const char* nocache = NoCache() ? "Pragma: no-cache\r\nExpires: 0\r\nCache-Control: no-cache\r\n" : "";
  if (strcmp(fmt, kHtml) == 0) {
    std::string location = FailedLoginLocation(request, login);
    prot_printf(out, "%s 302 OK\r\nDate: %s\r\n%sContent-length: %u\r\nLocation: %s",
                request->protocol, date.c_str(), nocache, length, location.c_str());
    std::string name = login != nullptr ? login : "";
    // Cut at the first blank or line break, so "ann lee" gives "ann"; without one the whole name
    // stays. The encoded name then completes the address, as in "/?user=ann&errorcode=0".
    name = name.substr(0, name.find_first_of(" \t\r\n"));
    char* encoded = url_Encode(name.c_str());
    prot_printf(out, "%s&errorcode=%d\r\n", encoded != nullptr ? encoded : "", error_code);
    free(encoded);
  } else {
    prot_printf(out, "%s 200 OK\r\nDate: %s\r\n%sContent-length: %u\r\n", request->protocol,
                date.c_str(), nocache, length);
  }
  if (request->keepalive) prot_printf(out, "Connection: Keep-Alive\r\n");
  prot_printf(out, "\r\n");
  return 0;
}

// Returns 0 on success and nonzero on failure, in which case no reply has been written and
// wcap_login reports it. The attributes stay the caller's to free. A null method marks a proxy
// login.
int finishlogin(http_request* request, const char* user_id, const char* password,
                const char* method, const char* message, userattr_result* attributes, int print,
                const char* calid, int refresh, const char* fmt_out, void** token) {
  const char* fmt = fmt_out != nullptr ? fmt_out : kCalendar;
  session_context* context = nullptr;
  std::string calendar;
  std::string login;
  if (IsAnonymous(user_id)) {
    // Anonymous clients share one session made elsewhere. It is neither created nor entered into
    // the table here, and login stays empty, which the redirect further down relies on.
    context = State().anonymous;
    auto* store = context != nullptr ? static_cast<ac_store*>(session_get_data(context)) : nullptr;
    if (calid != nullptr)
      calendar = calid;
    else if (store != nullptr && store->defaultcalid != nullptr)
      calendar = store->defaultcalid;
    if (context != nullptr) request->session = context;
  } else {
    ovkLoginId lid;
    memset(&lid, 0, sizeof lid);
    if (ovk_loginid_init(&lid, user_id, password, nullptr, nullptr) != 0 ||
        ovk_loginid_get_loginid(&lid) == nullptr) {
      ovk_loginid_clear(&lid);
      return -1;
    }
    // Copied before the clear, because the text belongs to lid.
    login = ovk_loginid_get_loginid(&lid);
    ovk_loginid_clear(&lid);
    int error = 0;
    context = create_new_session_context(login.c_str(), nullptr, attributes, &error);
    if (error != 0) return error;
    if (context == nullptr) return -1;
    auto* store = static_cast<ac_store*>(session_get_data(context));
    if (store == nullptr) {
      session_context_free(context);
      return -1;
    }
    // A proxy login passes 0 instead of the client address, since the request comes from the
    // proxy's host and not from the user's.
    configure_user_context_in_session_context(context, login.c_str(), Arg(request, "language"),
                                              attributes, method != nullptr ? request->client_addr : 0);
    // The context takes over the token, and the caller's pointer is nulled so that only one side
    // owns it.
    if (token != nullptr) {
      context->sso_token = *token;
      *token = nullptr;
    }
    session_user* user = session_get_user_session(context);
    // Starts as the login time and is passed by address. The value it has after session_add_ctx is
    // the one used to link the session below.
    session_key key = static_cast<session_key>(user->logintime);
    int rc = session_add_ctx(nullptr, context, &key, login.c_str());
    if (rc != 0) {
      qzlog(nullptr, QZLOG_WARNING | QZLOG_FAC_STORE, "session login error : %d", rc);
      // Order matters: the logoff still uses the store, so it precedes the delete, and the
      // context's data pointer is nulled so that the context no longer refers to the deleted
      // store. The token goes back to the caller before the context is freed.
      calstore_logoff(store, &store->calprops);
      acstore_delete(store);
      session_set_data(context, nullptr);
      if (token != nullptr) *token = context->sso_token;  // the caller's again
      session_context_free(context);
      return -1;
    }
    store->adminflag = user->adminflag;
    if (calstore_logon(login.c_str(), password, nullptr, nullptr, store) != 0) return -1;
    if (calid != nullptr)
      calendar = calid;
    else if (store->defaultcalid != nullptr)
      calendar = store->defaultcalid;
    if (session_get_calprops(store, user->userid, user->languageid) != 0) return -1;
    session_set_inuse(context, 1);
    session_ll_prepend_from_key(nullptr, context, key);
    // Set only after the store logon and the calendar properties have succeeded, so an earlier
    // failure leaves the request's session as it was.
    request->session = context;
    std::string peer = ClientAddress(request);
    proc_select(peer.c_str(), login.c_str(), nullptr);
    qzlog(nullptr, QZLOG_INFO | QZLOG_FAC_ACCOUNT, "login: %s %s %s %s", peer.c_str(),
          login.c_str(), method != nullptr ? method : "proxy", message != nullptr ? message : "");
  }
  // With print 0 the caller writes the body itself; at most the headers are sent here, and only
  // for a refresh.
  if (print == 0) {
    if (refresh) print_headers_helper(request, 200, 0, fmt, SessionCharset(request));
    return 0;
  }
  // Stays "0" if there is no context; otherwise session_hide writes the visible form of the
  // session id.
  char hidden[SESSION_HIDDEN_ID_SIZE] = "0";
  if (context != nullptr) session_hide(context, hidden);
  const char* uid = context != nullptr ? session_get_user_session(context)->userid : "";
  const char* charset = SessionCharset(request);
  struct Field {
    const char* name;
    const char* value;
  };
  // Both formats below loop over this one list, so a field added here appears in each.
  const Field fields[] = {{"X-QDMB-WCAP-SESSION-ID", hidden},
                          {"X-QDMB-WCAP-USER-ID", uid},
                          {"X-QDMB-WCAP-CALENDAR-ID", calendar.c_str()}};
  if (IsCalendar(fmt)) {
    calparser_ical_header(request->body);
    for (const Field& f : fields) prot_printf(request->body, "%s:%s\r\n", f.name, f.value);
    calparser_ical_errno(request->body, 0);
    calparser_ical_tail(request->body);
  } else if (IsXml(fmt)) {
    calparser_xml_header(request->body);
    for (const Field& f : fields) {
      prot_printf(request->body, "<%s>", f.name);
      // The values can hold client text such as the calid, so they go through the XML string
      // printer; the names are constants and are printed directly.
      cal_parseutil_print_string_xml(request->body, f.value);
      prot_printf(request->body, "</%s>\n", f.name);
    }
    calparser_xml_errno(request->body, 0);
    calparser_xml_tail(request->body);
  }
  if (strcmp(fmt, kHtml) == 0 && !refresh) {
    auto* store = context != nullptr ? static_cast<ac_store*>(session_get_data(context)) : nullptr;
    // An anonymous login has left login empty, so user_id is passed instead. If no start page
    // address can be built, control falls through to the plain headers below.
    if (RedirectIntoWebInterface(request, login.empty() ? user_id : login.c_str(), store, calid,
                                 calendar, charset))
      return 0;
  }
  print_headers_helper(request, 200, 0, fmt, charset);
  return 0;
}

namespace {

// A login without a domain, sent to a hosted domain's address, is one of that domain.
std::string Qualified(http_request* request, std::string login) {
  if (login.empty() || login.find('@') != std::string::npos || IsAnonymous(login.c_str()))
    return login;
  const char* domain = domain_from_url(request);
  return domain != nullptr ? login + "@" + domain : login;
}

}  // namespace

// Runs one login from arguments to reply. Mode 2 takes user, password and format from the
// parameters and does no password check or proxy login here, so its caller must already have
// established who the user is. Other modes read all of these from the request. Returns 0 for
// failed logins too, once they are answered or left to the caller by print 0.
int wcap_login(http_request* request, int print, int mode, const char* user,
               const char* password, const char* fmt_out, void** token) {
  Begin(request, "login");
  ovkDirectory* dir = ovk_directory_get_pref_global();
  std::string peer = ClientAddress(request);
  std::string name;  // the user as far as formed
  std::string given;
  const char* pass = password;
  const char* proxy = nullptr;
  const char* calid = Arg(request, "calid");
  const char* fmt = fmt_out;
  if (mode != 2) {
    if (const char* u = Arg(request, "user")) {
      // Arg has skipped leading blanks; the loop below removes trailing ones, so " ann " becomes
      // "ann".
      given = u;
      while (!given.empty() && (given.back() == ' ' || given.back() == '\t')) given.pop_back();
    }
    pass = Arg(request, "password");
    proxy = Arg(request, "proxyauth");
    fmt = Arg(request, "fmt-out");
  } else if (user != nullptr) {
    given = user;
  }
  if (fmt == nullptr) fmt = kCalendar;
  const char* refresh_arg = Arg(request, "refresh");
  // Calendar and XML clients always count as refresh, so only other formats can reach the redirect
  // into the web interface.
  int refresh = cal_parseutil_getBool(refresh_arg) || IsCalendar(fmt) || IsXml(fmt) ? 1 : 0;

  // Captures name by reference, so the reply shows the name as formed at the time of the call:
  // empty before canonicalisation, the qualified login afterwards.
  auto failure = [&](int code) {
    login_addint_authstat_numFailedLogins(1);
    return fail_login(request, name.c_str(), print, code);
  };
  // Answers with a bare 401 instead of the login page. It does not pause, so callers that want the
  // delay call PauseFailedLogin first.
  auto refuse = [&]() {
    login_addint_authstat_numFailedLogins(1);
    return_status(request, 401);
    return 0;
  };
  // Parameters and returned attributes live for one call only; the attributes are dropped because
  // checkauth loads the ones the session needs. message receives the library's reason for the log.
  auto password_ok = [&](const std::string& login, const char* secret, const char** message) {
    login_params params;
    memset(&params, 0, sizeof params);
    int discard = 0;
    login_init_params(&params, domain_from_url(request), "http", nullptr, &discard, 1, nullptr);
    userattrs* checked = nullptr;
    int rc = ovklogin_plaintext(login.c_str(), &params, &checked, secret, 0, message);
    userattrs_free(checked);
    login_free_params(&params);
    return rc == 0;
  };

  userattr_result* attrs = nullptr;
  if (mode != 2 && proxy != nullptr) {
    // Two kinds of proxy login: without a user the peer's address must be trusted, and with one
    // that user must be an administrator who gives a password.
    if (given.empty()) {
      // Trusted host: only a configured address may log users in without a password.
      if (TrustedProxyHost(request) != 0) {
        qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT, "badlogin: %s proxy %s %s",
              peer.c_str(), Printable(proxy).c_str(), "host not trusted");
        return refuse();
      }
    } else {
      std::string admin = Canonical(given.c_str());
      // Off unless the administrator's domain turns it on, whereas the anonymous login further
      // down is on by default.
      if (admin.empty() ||
          !ovk_directory_get_domain_pref_switch_login(dir, admin.c_str(), kAllowProxyLogin, 0))
        return refuse();
      if (pass == nullptr) {
        qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT, "badlogin: %s proxy %s %s", peer.c_str(),
              admin.c_str(), "missing password");
        return refuse();
      }
      const char* message = nullptr;
      // Failures count against the administrator's login id, not against the user being logged in.
      // The object lives to the end of this block.
      LoginAttempt attempt(request, admin, peer);
      if (!attempt.admitted()) {
        PauseFailedLogin(request);
        return refuse();
      }
      // The administrator test comes first, so for other users the password is not checked at all,
      // but the attempt still counts as a failure.
      if (!ovk_directory_login_is_administrator(admin.c_str()) ||
          !password_ok(admin, pass, &message)) {
        attempt.Failed();
        qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT, "badlogin: %s proxy %s %s", peer.c_str(),
              admin.c_str(), message != nullptr ? message : "Invalid login");
        PauseFailedLogin(request);
        return refuse();
      }
      attempt.Succeeded();
    }
    name = Qualified(request, Canonical(proxy));
    if (name.empty()) return failure(0);
    char* uid = wcap_normalizeToUid(name.c_str());
    if (uid == nullptr) {
      qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT,
            "badlogin: %s plaintext %s couldn't get uid for this value", peer.c_str(),
            Printable(proxy).c_str());
      return failure(0);
    }
    // The shared anonymous session cannot be reached by proxy; only a real user with http access
    // can.
    if (IsAnonymous(uid) || !checkauth(request, uid, &attrs)) {
      qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT, "badlogin: %s not allowed proxy HTTP access",
            name.c_str());
      free(uid);
      return refuse();
    }
    // The null method and password mark the proxy login, and print is fixed at 1, so the reply is
    // written whatever the caller passed.
    int rc = finishlogin(request, uid, nullptr, nullptr, nullptr, attrs, 1, calid, refresh, fmt,
                         token);
    userattr_free_all(&attrs);
    if (rc != 0) {
      qzlog(nullptr, QZLOG_ERR | QZLOG_FAC_ACCOUNT,
            "Failed to login: %s, check database server is up and running, errorcode=%d", uid, rc);
      free(uid);
      return failure(rc);
    }
    qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT, "proxy login of %s from %s", name.c_str(),
          peer.c_str());
    free(uid);
    login_addint_authstat_numSuccessfulLogins(1);
    login_setint_authstat_lastLoginTime(time(nullptr));
    return 0;
  }

  if (given.empty()) return failure(0);
  name = Qualified(request, Canonical(given.c_str()));
  if (name.empty()) {
    qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT, "badlogin: %s plaintext %s invalid user",
          peer.c_str(), Printable(given.c_str()).c_str());
    return failure(0);
  }
  bool anonymous = IsAnonymous(name.c_str());
  const char* message = nullptr;
  if (anonymous) {
    // Allowed unless the domain preference turns it off; no password is asked for or checked.
    if (!ovk_directory_get_domain_pref_switch_login(dir, name.c_str(), kAnonymousLoginAllowed, 1)) {
      qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT, "badlogin: %s anonymous login refused",
            peer.c_str());
      return failure(0);
    }
  } else if (mode != 2) {
    if (pass == nullptr) {
      // Cleared so that the failure reply carries no user name when the password is missing.
      name.clear();
      return failure(0);
    }
    LoginAttempt attempt(request, name, peer);
    // A refused attempt ends before the password is checked and is not reported with Failed, which
    // is meant for admitted checks.
    if (!attempt.admitted()) return failure(0);
    if (!password_ok(name, pass, &message)) {
      attempt.Failed();
      qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT, "badlogin: %s plaintext %s %s",
            peer.c_str(), name.c_str(), message != nullptr ? message : "Invalid login");
      return failure(0);
    }
    attempt.Succeeded();
  }
  char* uid = wcap_normalizeToUid(name.c_str());
  if (uid == nullptr) {
    qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT,
          "badlogin: %s plaintext %s couldn't get uid for this value", peer.c_str(),
          Printable(name.c_str()).c_str());
    return failure(0);
  }
  // checkauth also runs for the anonymous name, but its refusal does not count there. attrs may be
  // null or filled afterwards, and the free below covers both.
  if (!checkauth(request, uid, &attrs) && !anonymous) {
    qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT, "badlogin: %s not allowed HTTP access", uid);
    free(uid);
    return failure(0);
  }
  // The anonymous call passes no password, attributes or token, since the shared session takes
  // none of them; a token therefore stays with the caller.
  int rc = anonymous ? finishlogin(request, uid, nullptr, "anonymous", nullptr, nullptr, print,
                                   calid, refresh, fmt, nullptr)
                     : finishlogin(request, uid, pass, "plaintext", message, attrs, print, calid,
                                   refresh, fmt, token);
  userattr_free_all(&attrs);
  if (rc != 0) {
    qzlog(nullptr, QZLOG_ERR | QZLOG_FAC_ACCOUNT,
          "Failed to login: %s, check database server is up and running, errorcode=%d", uid, rc);
    free(uid);
    return failure(rc);
  }
  free(uid);
  login_addint_authstat_numSuccessfulLogins(1);
  login_setint_authstat_lastLoginTime(time(nullptr));
  return 0;
}

int wcap_logout(http_request* request, int print) {
  Begin(request, "logout");
  const char* fmt = FmtOut(request);
  const std::string dir = access_attachment_base();
  auto* context = static_cast<session_context*>(request->session);
  // Runs before access_logout because it still needs the session. The shared anonymous session is
  // spared both steps, as other clients are using it.
  if (context != State().anonymous) wcap_helper_deleteUserAttachmentDirectory(context, dir.c_str());
  qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT, "WCAP logout called.");
  // Read while the session still exists, for use in the reply after the logout.
  const char* charset = SessionCharset(request);
  if (context != State().anonymous) access_logout(request);
  if (print == 0) return 0;
  return wcap_helper_print_error_and_headers_only(request, -1, "", charset, fmt);
}

}  // extern "C"
