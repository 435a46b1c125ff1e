// The web-interface command entry: the per-request record, the page, the headers.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "caldb.h"
#include "calparser_time.h"
#include "calurl.h"
#include "config.h"
#include "internal/formtoken.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "pagegroups.h"
#include "pageprefs.h"
#include "pageutil.h"
#include "pagecmds.h"
#include "passport.h"
#include "qzlog.h"
#include "wireshared.h"

namespace {

// Rows of the domain preference table.
constexpr int kUiBaseUrl = 37;
constexpr int kUiProxyUrl = 39;

std::string HttpDate() {
  time_t now = time(nullptr);
  struct tm tm;
  gmtime_r(&now, &tm);
  char buf[64];
  strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

unsigned BodyLength(http_request* request) {
  prot_flush(request->body);
  size_t n = 0;
  prot_memory_bytes(request->body, &n);
  return static_cast<unsigned>(n);
}

const char* Arg(_CALDICT* args, const char* name) {
  auto* v = static_cast<const char*>(caldict_get(args, name, 0));
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}

bool CacheEnabled() {
  const char* v = config_get_string(config_getdefaultcache(), "browser.cache.enable", "no");
  return v != nullptr && strcmp(v, "yes") == 0;
}

bool NoCacheHeaders() {
  const char* v = config_get_string(config_getdefaultcache(), "browser.cache.enable", "no");
  return v == nullptr || strcmp(v, "no") == 0;
}

// A copy of the text, cut to the field.
void CopyField(char* field, size_t size, const char* text) {
  snprintf(field, size, "%s", text != nullptr ? text : "");
}

// The year of a date argument kept within 1970 to 2036.
void ClampYear(char* date) {
  if (strlen(date) < 4) return;
  char year[5] = {date[0], date[1], date[2], date[3], '\0'};
  int y = atoi(year);
  if (y < 1970) memcpy(date, "1970", 4);
  if (y > 2036) memcpy(date, "2036", 4);
}

// A redirect target from the request: a path of this server, nothing that ends a header.
bool IsRelativePathOfThisServer(const char* url) {
  if (url == nullptr || url[0] != '/' || url[1] == '/' || url[1] == '\\') return false;
  for (const char* p = url; *p != '\0'; ++p)
    if (*p == '\r' || *p == '\n' || *p == '\\' || static_cast<unsigned char>(*p) < 0x20)
      return false;
  return true;
}

std::string ServerUrl(http_request* request) {
  const http_listener* l = request->listener;
  const char* host = l != nullptr && l->hostname != nullptr ? l->hostname : "localhost";
  char url[2048];
  if (request->ssl) {
    unsigned port = l != nullptr ? l->sslport : 443;
    if (port == 443)
      snprintf(url, sizeof url, "https://%s", host);
    else
      snprintf(url, sizeof url, "https://%s:%u", host, port);
  } else {
    unsigned port = l != nullptr ? l->port : 80;
    if (port == 80)
      snprintf(url, sizeof url, "http://%s", host);
    else
      snprintf(url, sizeof url, "http://%s:%u", host, port);
  }
  return url;
}

void WriteNoSessionPage(http_request* request) {
  std::string url = ServerUrl(request);
  prot_printf(request->body,
              "<html><head><script>window.top.location.href = '%s' </script></head></html>",
              url.c_str());
}

void FreeValue(void* value) { free(value); }

void PrintPageGuards(protstream* out);

void Redirect(http_request* request, const char* location) {
  std::string date = HttpDate();
  prot_printf(request->out->prot, "%s 302 OK\r\nDate: %s\r\nContent-length: %u\r\nLocation: %s\r\n",
              request->protocol, date.c_str(), BodyLength(request), location);
  PrintPageGuards(request->out->prot);
  if (request->keepalive) prot_printf(request->out->prot, "Connection: Keep-Alive\r\n");
  prot_printf(request->out->prot, "\r\n");
}

std::string Encoded(const char* text) {
  char* e = url_Encode(text != nullptr ? text : "");
  std::string s = e != nullptr ? e : "";
  free(e);
  return s;
}

// The pages are framed by no other site's, and their addresses, which carry the session
// id, are not sent on to other sites.
void PrintPageGuards(protstream* out) {
  prot_printf(out, "Content-Security-Policy: frame-ancestors 'self'\r\nX-Frame-Options: "
                   "SAMEORIGIN\r\nReferrer-Policy: no-referrer\r\n");
}

// The fields of a form as the form dispatch reads them: the request arguments, or for a
// multipart body only the body's fields, parsed by the dispatch's own reader.
struct FormFields {
  _CALDICT* args = nullptr;
  _CALDICT* parts = nullptr;
  FormFields(_CALDICT* request_args, const char* content_type, const char* body, int length) {
    if (body == nullptr) {
      args = request_args;
      return;
    }
    const char* at = content_type != nullptr ? strstr(content_type, "boundary=") : nullptr;
    char* boundary = at != nullptr ? strdup(at + strlen("boundary=")) : nullptr;
    char* copy = strndup(body, static_cast<size_t>(length));
    char* file_data = nullptr;
    if (boundary != nullptr && copy != nullptr)
      convertArgumentsReturnCaldict(copy, boundary, &parts, &file_data);
    free(file_data);
    free(copy);
    free(boundary);
    args = parts;
  }
  ~FormFields() {
    if (parts != nullptr) caldict_delete_all(parts, FreeValue);
  }
  FormFields(const FormFields&) = delete;
  FormFields& operator=(const FormFields&) = delete;
  const char* Get(const char* name) { return args != nullptr ? Arg(args, name) : nullptr; }
};

// Whether a form pass of these fields can change stored data: its action, the lists
// whose forms store replies or states, the attendee changes, an import.
bool ChangesData(FormFields* f) {
  if (const char* action = f->Get("myaction"))
    if (strcmp(action, "update_recurrence") != 0 && strcmp(action, "find") != 0 &&
        strcmp(action, "search") != 0)
      return true;
  for (const char* name : {"type", "TYPE"})
    if (const char* type = f->Get(name))
      for (const char* t : {"reply_event", "invitations_list", "task_list", "errors_list"})
        if (strcmp(type, t) == 0) return true;
  for (const char* name : {"remove_attendee", "remove_attendee_i", "invite", "inform",
                           "mass_invite", "mass_inform"})
    if (f->Get(name) != nullptr) return true;
  const char* form = f->Get("formName");
  return form != nullptr && strcmp(form, "importForm") == 0;
}

// Why a form command that changes data is not run, else NULL: it must come from a
// signed-in user's own page, so as a POST carrying the session's form token.
const char* FormRefusal(http_request* request, const CBUserStat* user, session_context* session,
                        int raw, const char* body, int length) {
  // The logout view runs the form dispatch too.
  const bool form_pass = strcmp(user->view, "formstuff") == 0 ||
                         strcmp(user->view, "logout") == 0 || (user->view[0] == '\0' && raw != 0);
  const bool multipart = raw != 0 && body != nullptr && length > 0;
  FormFields fields(user->args, user->contentType, multipart ? body : nullptr, length);
  if (!form_pass || !ChangesData(&fields)) return nullptr;
  if (session == nullptr || session->user.key == 0) return "no signed-in user";
  if (request->method == nullptr || strcmp(request->method, "POST") != 0) return "not a POST";
  const char* given = fields.Get("formtoken");
  if (!pagecmds::SameToken(user->formToken, given)) return "no valid form token";
  return nullptr;
}

void Refuse(http_request* request, const CBUserStat* user, const char* why) {
  qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT, "form command refused for %s from %s: %s",
        user->login, request->peer, why);
  prot_printf(request->body, "<html><head><title>Refused</title></head><body><p>The form was "
                             "not accepted: open the page again and send it from there.</p>"
                             "</body></html>");
  protstream* out = request->out->prot;
  std::string date = HttpDate();
  prot_printf(out, "%s 403 Forbidden\r\nDate: %s\r\nContent-type: text/html; charset=UTF-8\r\n"
                   "Content-length: %u\r\nCache-control: no-cache\r\n",
              request->protocol, date.c_str(), BodyLength(request));
  PrintPageGuards(out);
  if (request->keepalive) prot_printf(out, "Connection: Keep-Alive\r\n");
  prot_printf(out, "\r\n");
}

// The page layer reloads the session's preferences through this.
void RenewSession(void* session) { renew_session(static_cast<session_context*>(session)); }

// A new record for the request, filled as the page layer expects it; NULL when memory
// runs out. `hidden` receives the session's hidden id and must outlive the record; the
// record takes `proxy` over.
CBUserStat* NewRecord(http_request* request, session_context* session, session_user* su,
                      char* hidden, char* proxy, const char* base, bool clamp_year) {
  auto* user = static_cast<CBUserStat*>(calloc(1, sizeof(CBUserStat)));
  if (user == nullptr) return nullptr;
  session_hide(session, hidden);
  user->sessionId = hidden;
  CopyField(user->formToken, sizeof user->formToken, pagecmds::FormToken(session).c_str());
  ac_store* store = shtml_helper_set_acstore(session);
  user->acstore = store;
  CopyField(user->login, sizeof user->login, su->userid);
  CopyField(user->defaultCalid, sizeof user->defaultCalid,
            store != nullptr && store->defaultcalid != nullptr ? store->defaultcalid : su->userid);
  user->args = caldict_create_from_argv(request->args);
  if (user->args != nullptr) caldict_sort(user->args);
  CopyField(user->view, sizeof user->view, Arg(user->args, "view"));
  CopyField(user->date, sizeof user->date, Arg(user->args, "date"));
  if (clamp_year) ClampYear(user->date);
  user->sessionLanguage = su->languageid;
  for (int i = 0; i < request->nheaders && i < 32 && request->headers[i] != nullptr; ++i) {
    if (strncasecmp(request->headers[i], "Content-Type:", 13) == 0) {
      const char* v = request->headers[i] + 13;
      while (*v == ' ') ++v;
      user->contentType = const_cast<char*>(v);
    }
    if (user->userAgent == nullptr && strncmp(request->headers[i], "User-Agent:", 11) == 0)
      user->userAgent = strdup(request->headers[i]);
  }
  user->httpSession = session;
  user->reloadPrefs = RenewSession;
  user->dayStartHour = -1;
  user->dayHourCount = -1;
  user->groups = array_new();
  user->subscribed = array_new();
  user->currentGroup = new_CBGroup();
  user->proxyURL = proxy;
  user->uploadRoot = strdup(access_attachment_base());

  std::string server = ServerUrl(request);
  const char* sourceurl =
      config_get_string(config_getdefaultcache(), "service.http.ssl.sourceurl", nullptr);
  const char* configured = request->ssl ? sourceurl : base;
  if (configured != nullptr && configured[0] != '\0') {
    CopyField(user->baseURL, sizeof user->baseURL, configured);
    CopyField(user->hostBaseURL, sizeof user->hostBaseURL, server.c_str());
  } else {
    CopyField(user->baseURL, sizeof user->baseURL, server.c_str());
  }
  return user;
}

// The value of a request argument; NULL when it is absent or empty.
const char* RequestArg(http_request* request, const char* name) {
  size_t n = strlen(name);
  for (int i = 0; i < request->nargs && request->args != nullptr && request->args[i] != nullptr;
       ++i)
    if (strncasecmp(request->args[i], name, n) == 0 && request->args[i][n] == '=')
      return request->args[i][n + 1] != '\0' ? request->args[i] + n + 1 : nullptr;
  return nullptr;
}

}  // namespace

extern "C" {

ac_store* shtml_helper_set_acstore(session_context* session) {
  return session != nullptr ? static_cast<ac_store*>(session_get_data(session)) : nullptr;
}

int shtml_login(http_request*, session_context*, const char*) { return 0; }

void statptr_b_gone(CBUserStat* user) {
  if (user == nullptr) return;
  caldict_delete_all(user->args, FreeValue);
  free(user->proxyURL);
  free(user->uploadRoot);
  free(user->fullName);
  free(user->firstName);
  free(user->lastName);
  free(user->mail);
  free(user->searchText);
  free(user->userAgent);
  free(user->formSessionId);
  cal_UnloadUserPrefs(user);
  delete_CBGroup(user->currentGroup);
  delete_Errors(user->errors);
  for (unsigned i = 0; i < array_count(user->groups); ++i)
    delete_CBGroup(static_cast<CBGroup*>(array_elementat(user->groups, i)));
  array_delete(user->groups);
  for (unsigned i = 0; i < array_count(user->subscribed); ++i)
    delete_CBGroupCal(static_cast<CBGroupCal*>(array_elementat(user->subscribed, i)));
  array_delete(user->subscribed);
  if (user->calSearchResults != nullptr) caldb_FreeCalPropsList(&user->calSearchResults);
  if (user->compSearchResults != nullptr) caldb_FreeList(&user->compSearchResults, 8);
  free(user);
}

void shtml_printit(http_request* request, int export_flag, int logout, const char* content_type) {
  protstream* out = request->out->prot;
  std::string date = HttpDate();
  unsigned length = BodyLength(request);
  if (export_flag) {
    bool ical = content_type != nullptr && strcmp(content_type, "text/calendar") == 0;
    prot_printf(out,
                "%s %d\r\nDate: %s\r\nContent-type: %s\r\nContent-disposition: attachment; "
                "filename=\"%s%s\"\r\nContent-length: %u\r\n",
                request->protocol, 200, date.c_str(),
                ical ? "application/x-qdmb-ovk-calendar" : "application/force-download",
                "export.", ical ? "ics" : "xml", length);
  } else {
    prot_printf(out,
                "%s 200 OK\r\nDate: %s\r\nContent-type: %s; charset=UTF-8\r\nContent-length: "
                "%u\r\nLast-modified: %s\r\n",
                request->protocol, date.c_str(), "text/html", length, date.c_str());
    if (NoCacheHeaders())
      prot_printf(out, "Pragma: no-cache\r\nCache-control: no-cache\r\nCache-Control: "
                       "private\r\nExpires: 0\r\n");
  }
  PrintPageGuards(out);
  if (request->keepalive) prot_printf(out, "Connection: Keep-Alive\r\n");
  if (logout) {
    SSO_print_logout_headers_cookie(request);
    qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT, "SHTML logout called.");
    access_logout(request);
  }
  prot_printf(out, "\r\n");
}

char* shtml_get_login_url(http_request* request, const char*, const char* user_id,
                          const char* calid, const char* group, const char* default_view) {
  if (request == nullptr) return nullptr;
  char now[32] = "";
  calparser_strgmtime(now, sizeof now, "%Y%m%dT%H%M%SZ", time(nullptr), nullptr);
  auto* session = static_cast<session_context*>(request->session);
  session_user* su = session != nullptr ? session_get_user_session(session) : nullptr;
  bool anonymous = user_id != nullptr && strncasecmp(user_id, "anonymous", 9) == 0;
  char hidden[SESSION_HIDDEN_ID_SIZE] = "";
  if (!anonymous && su != nullptr) session_hide(session, hidden);

  const char* view = RequestArg(request, "view");
  if (view == nullptr) view = default_view != nullptr && default_view[0] != '\0' ? default_view
                                                                                : "overview";
  const char* date = RequestArg(request, "date");
  std::string url = "/command.shtml?view=" + Encoded(view);
  if (hidden[0] != '\0') url += std::string("&id=") + hidden;
  url += "&date=" + Encoded(date != nullptr ? date : now);
  const char* tzid = RequestArg(request, "tzid");
  bool has_calid = calid != nullptr && calid[0] != '\0';
  bool has_group = group != nullptr && group[0] != '\0';
  if (!CacheEnabled() || su == nullptr) {
    if (has_calid) url += "&calid=" + Encoded(calid);
    if (has_group) url += "&group=" + Encoded(group);
    if (tzid != nullptr) url += "&tzid=" + Encoded(tzid);
    url += "&security=1";
    return strdup(url.c_str());
  }
  // With the browser cache the address carries the stamps the cache check compares.
  CBUserStat* user = NewRecord(request, session, su, hidden, nullptr, nullptr, false);
  if (user == nullptr) return nullptr;
  if (date == nullptr) CopyField(user->date, sizeof user->date, now);
  int mode = 2;
  calhtml_callback(request->body, -1, "command", user, &mode);
  if (user->crc != 0) url += "&crc=" + Encoded(std::to_string(user->crc).c_str());
  if (has_calid) url += "&calid=" + Encoded(calid);
  if (tzid != nullptr) url += "&tzid=" + Encoded(tzid);
  if (has_group) url += "&group=" + Encoded(group);
  url += "&security=1";
  if (has_calid) {
    CALDB_CALPROPS* props = nullptr;
    int stamp = 0;
    if (caldb_ReadCalProps(nullptr, calid, &props) == 0 && props != nullptr) {
      stamp = props->lastmod;
      caldb_FreeCalProps(&props);
    }
    url += "&modtime=" + std::to_string(stamp);
  }
  if (has_group) {
    mode = 0;
    calhtml_callback(request->body, -1, "command", user, &mode);
    url += "&modtime=" + std::to_string(static_cast<unsigned>(mode));
  }
  statptr_b_gone(user);
  return strdup(url.c_str());
}

int shtml_command(http_request* request, int raw, char* body, int length) {
  auto* session = static_cast<session_context*>(request->session);
  session_user* su = session != nullptr ? session_get_user_session(session) : nullptr;
  if (su == nullptr) {
    WriteNoSessionPage(request);
    shtml_printit(request, 0, 1, "text/html");
    return 0;
  }
  ovkDirectory* dir = ovk_directory_get_pref_global();
  char* proxy = dir != nullptr
                    ? ovk_directory_get_domain_pref_string_login(dir, su->userid, kUiProxyUrl, nullptr)
                    : nullptr;
  char* base = dir != nullptr
                   ? ovk_directory_get_domain_pref_string_login(dir, su->userid, kUiBaseUrl, nullptr)
                   : nullptr;

  char hidden[SESSION_HIDDEN_ID_SIZE] = "";
  CBUserStat* user = NewRecord(request, session, su, hidden, proxy, base, true);
  free(base);
  if (user == nullptr) {
    free(proxy);
    return -1;
  }
  user->postArg1 = raw;
  user->postArg2 = body;
  user->postArg3 = length;
  if (const char* why = FormRefusal(request, user, session, raw, body, length)) {
    Refuse(request, user, why);
    statptr_b_gone(user);
    return 0;
  }

  bool logout_view = strcmp(user->view, "logout") == 0;
  const char* payload = Arg(user->args, "payload");
  if (!logout_view && CacheEnabled() && payload != nullptr && Arg(user->args, "modtime") != nullptr &&
      IsRelativePathOfThisServer(payload)) {
    char stamp[32] = "";
    if (Arg(user->args, "group") != nullptr) {
      // A group's stamp is the number the page layer gives for the group's calendars.
      int mode = 0;
      calhtml_callback(request->body, -1, "command", user, &mode);
      snprintf(stamp, sizeof stamp, "%u", static_cast<unsigned>(mode));
    } else {
      CALDB_CALPROPS* props = nullptr;
      if (caldb_ReadCalProps(nullptr, user->defaultCalid, &props) == 0 && props != nullptr) {
        snprintf(stamp, sizeof stamp, "%d", static_cast<int>(props->lastmod));
        caldb_FreeCalProps(&props);
      }
    }
    std::string location = payload;
    if (strcmp(stamp, Arg(user->args, "modtime")) != 0) {
      size_t eq = location.rfind('=');
      if (eq != std::string::npos) location = location.substr(0, eq + 1) + stamp;
    }
    Redirect(request, location.c_str());
    statptr_b_gone(user);
    return 0;
  }

  int mode = 1;
  int r = calhtml_callback(request->body, -1, "command", user, &mode);
  const char* errorcode = Arg(user->args, "errorcode");
  if (r != 1) {
    shtml_printit(request, user->exportFlag, 0, user->exportType);
  } else if (errorcode == nullptr) {
    shtml_printit(request, user->exportFlag, 1, user->exportType);
  } else {
    protstream* out = request->out->prot;
    std::string date = HttpDate();
    const http_listener* l = request->listener;
    unsigned port = l != nullptr ? (request->ssl ? l->sslport : l->port) : 80;
    const char* nocache = NoCacheHeaders()
                              ? "Pragma: no-cache\r\nExpires: 0\r\nCache-Control: no-cache\r\n"
                              : "";
    prot_printf(out, "%s 302 OK\r\nDate: %s\r\n%sContent-length: %u\r\nLocation: http%s://%s:%u/?user=",
                request->protocol, date.c_str(), nocache, BodyLength(request),
                request->ssl ? "s" : "", l != nullptr && l->hostname ? l->hostname : "localhost",
                port);
    prot_printf(out, "%s&errorcode=%s\r\n", Encoded(user->login).c_str(),
                Encoded(errorcode).c_str());
    qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT, "SHTML logout called.");
    access_logout(request);
    PrintPageGuards(out);
    if (request->keepalive) prot_printf(out, "Connection: Keep-Alive\r\n");
    prot_printf(out, "\r\n");
  }
  statptr_b_gone(user);
  return 0;
}

}  // extern "C"
