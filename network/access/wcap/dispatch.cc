// The WCAP dispatchers, the fmt-out check, the layer's start-up and shutdown, the
// request counter and the debug log of command calls.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "calargs.h"
#include "calcounter.h"
#include "callang.h"
#include "calparser_print.h"
#include "calstore.h"
#include "config.h"
#include "internal/verbs.h"
#include "pagecmds.h"
#include "qzlog.h"
#include "userattr.h"
#include "wcap.h"
#include "wcap_prefs.h"
#include "wireshared.h"

namespace protoverbs {
namespace {

enum Match { kNone, kExact, kAnyCase };
enum Flag { kFlagZero, kFlagSet, kAnyFlag };

// The WCAP error of a command that is unknown or cannot run with the request's method
// or body.
constexpr int kRefusedCommand = 80;
constexpr const char* kUnknownCommand = "no such command";
constexpr const char* kNeedsMultipart = "the command takes its file as a multipart/form-data POST";

// form: the engine turned the body into the request's arguments.
using Handler = int (*)(http_request* request, char* body, int length, int form);

struct Row {
  const char* path;
  Match get;
  Match post;
  Flag flag;
  Handler handler;  // NULL: a command this server does not offer yet
};

// One row per command path, in the order wcap_post compares them.
const Row kCommands[] = {
    {"/login.wcap", kAnyCase, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_login(r, 1, 0, nullptr, nullptr, nullptr, nullptr); }},
    {"/import.wcap", kNone, kExact, kFlagZero,
     [](http_request* r, char* body, int length, int) { return wcap_import(r, body, length); }},
    {"/upload_file.wcap", kNone, kExact, kFlagZero,
     [](http_request* r, char* body, int length, int) { return wcap_upload_file(r, body, length, 1); }},
    {"/export.wcap", kNone, kExact, kAnyFlag, [](http_request* r, char*, int, int) { return wcap_export(r); }},
    {"/write_file.wcap", kExact, kExact, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_write_file(r); }},
    {"/get_userprefs.wcap", kExact, kExact, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_get_userprefs(r, nullptr, 0, nullptr); }},
    {"/fetchcomponents_by_range.wcap", kExact, kExact, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_fetchcomponents(r, 1, 0); }},
    {"/fetchcomponents_by_lastmod.wcap", kExact, kExact, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_fetchcomponents(r, 1, 1); }},
    {"/fetchcomponents_by_alarmrange.wcap", kExact, kExact, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_fetchcomponents(r, 1, 6); }},
    {"/get_freebusy.wcap", kExact, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_fetchcomponents(r, 1, 7); }},
    {"/fetchcomponents_by_attendee_error.wcap", kExact, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_fetchcomponents(r, 1, 8); }},
    {"/fetchevents_by_id.wcap", kExact, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_fetchcomponents_by_id(r, 1); }},
    {"/fetchtodos_by_id.wcap", kExact, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_fetchcomponents_by_id(r, 2); }},
    {"/verifyevents_by_ids.wcap", kExact, kExact, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_verifycomponents_by_ids(r, 1); }},
    {"/verifytodos_by_ids.wcap", kExact, kExact, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_verifycomponents_by_ids(r, 2); }},
    {"/storeevents.wcap", kExact, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_storecomponents(r, 1); }},
    {"/storetodos.wcap", kExact, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_storecomponents(r, 2); }},
    {"/deleteevents_by_id.wcap", kExact, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_deletecomponents_by_id(r, 1); }},
    {"/deletetodos_by_id.wcap", kExact, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_deletecomponents_by_id(r, 2); }},
    {"/deletecomponents_by_range.wcap", kExact, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_deletecomponents_by_range(r, 3); }},
    {"/deleteevents_by_range.wcap", kExact, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_deletecomponents_by_range(r, 1); }},
    {"/deletetodos_by_range.wcap", kExact, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_deletecomponents_by_range(r, 2); }},
    {"/createcalendar.wcap", kExact, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_createcalendar(r); }},
    {"/deletecalendar.wcap", kExact, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_deletecalendar(r); }},
    {"/ping.wcap", kExact, kAnyCase, kFlagSet, [](http_request* r, char*, int, int) { return wcap_ping(r); }},
    {"/check_id.wcap", kExact, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_check_id(r); }},
    {"/version.wcap", kExact, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_version(r); }},
    {"/gettime.wcap", kExact, kExact, kFlagSet, [](http_request* r, char*, int, int) { return wcap_gettime(r); }},
    {"/fetch_deletedcomponents.wcap", kExact, kExact, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_fetch_deletedcomponents(r, 13); }},
    {"/set_userprefs.wcap", kExact, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_set_userprefs(r); }},
    {"/change_password.wcap", kExact, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_change_password(r); }},
    {"/get_all_timezones.wcap", kExact, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_get_all_timezones(r); }},
    {"/get_calprops.wcap", kExact, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_get_calprops(r); }},
    {"/set_calprops.wcap", kExact, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_set_calprops(r); }},
    {"/search_calprops.wcap", kExact, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_search_calprops(r); }},
    {"/addlink.wcap", kExact, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_addlink(r); }},
    {"/logout.wcap", kExact, kAnyCase, kFlagSet, [](http_request* r, char*, int, int) { return wcap_logout(r, 1); }},
    {"/get_guids.wcap", kExact, kAnyCase, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_get_guids(r); }},
    {"/subscribe_calendars.wcap", kExact, kExact, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_setSubscribed(r, 1); }},
    {"/unsubscribe_calendars.wcap", kExact, kExact, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_setSubscribed(r, 0); }},
    {"/list.wcap", kExact, kExact, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_list_calendars(r, 0); }},
    {"/list_subscribed.wcap", kExact, kExact, kFlagSet,
     [](http_request* r, char*, int, int) { return wcap_list_calendars(r, 1); }},
    {"/command.shtml", kNone, kAnyCase, kAnyFlag,
     [](http_request* r, char* body, int length, int form) {
       return shtml_command(r, form ? 0 : 1, body, length);
     }},
};

bool Matches(Match m, const char* a, const char* b) {
  switch (m) {
    case kExact: return strcmp(a, b) == 0;
    case kAnyCase: return strcasecmp(a, b) == 0;
    case kNone: break;
  }
  return false;
}

bool FlagHolds(Flag f, int raw) {
  switch (f) {
    case kFlagZero: return raw == 0;
    case kFlagSet: return raw != 0;
    case kAnyFlag: break;
  }
  return true;
}

const Row* FindGet(const char* path) {
  for (const Row& r : kCommands)
    if (Matches(r.get, r.path, path)) return &r;
  return nullptr;
}

const Row* FindPost(const char* path, int raw) {
  for (const Row& r : kCommands)
    if (Matches(r.post, r.path, path) && FlagHolds(r.flag, raw)) return &r;
  return nullptr;
}

// The row of a path whatever the method and the body, compared as its POST column
// compares it.
const Row* FindAnyMethod(const char* path) {
  for (const Row& r : kCommands)
    if (Matches(r.post != kNone ? r.post : r.get, r.path, path)) return &r;
  return nullptr;
}

// Commands that parse a multipart body themselves: they cannot take their file from a
// query or a form.
bool NeedsMultipart(const Row* row) { return row->flag == kFlagZero; }

// A WCAP path: "/<command>.wcap".
bool IsWcapPath(const char* path) {
  size_t n = path != nullptr ? strlen(path) : 0;
  return n > 5 && path[0] == '/' && strcasecmp(path + n - 5, ".wcap") == 0;
}

// The error reply to a request the server cannot run: the command is unknown, or it
// needs a multipart POST; the reply names the command.
int RefuseCommand(http_request* request, const char* path, const char* why) {
  // The name as the reply and the log show it: letters, digits, "_", "-" and "."
  // only, anything else as "?", so that it needs no escaping.
  std::string name = path + 1;
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') c = '?';
  qzlog(nullptr, QZLOG_ERR, "%s: %s: %s\n", kWcap, name.c_str(), why);
  const char* fmt = FmtOut(request);
  protstream* body = request->body;
  if (IsXml(fmt)) {
    calparser_xml_header(body);
    calparser_xml_errno(body, kRefusedCommand);
    prot_printf(body, "<X-QDMB-WCAP-ERRSTRING>%s: %s</X-QDMB-WCAP-ERRSTRING>\n", name.c_str(),
                why);
    calparser_xml_tail(body);
  } else {
    fmt = kCalendar;
    calparser_ical_header(body);
    calparser_ical_errno(body, kRefusedCommand);
    prot_printf(body, "X-QDMB-WCAP-ERRSTRING:%s: %s\r\n", name.c_str(), why);
    calparser_ical_tail(body);
  }
  print_headers_contentType(request, 200, 0, fmt, SessionCharset(request));
  return 0;
}

bool IsPasswordArg(const char* arg) {
  const char* eq = strchr(arg, '=');
  size_t n = eq != nullptr ? static_cast<size_t>(eq - arg) : strlen(arg);
  size_t w = strlen(PasswordArgv);
  for (size_t i = 0; i + w <= n; i++)
    if (strncasecmp(arg + i, PasswordArgv, w) == 0) return true;
  return false;
}

// The charset of the format check's error reply.
const char* FormatErrorCharset(http_request* request) {
  if (const char* charset = Arg(request, "charset")) return charset;
  const char* user = Arg(request, "user");
  if (user == nullptr) user = Arg(request, "userid");
  if (user == nullptr)
    return cal_i18n_get_sessioncharset(cal_i18n_get_sessionlanguageid(nullptr));
  userattr_result* attrs = nullptr;
  int id = cal_i18n_get_sessionlanguageid(nullptr);
  if (userattr_get_all(Get_Access_admin_ldpool(), user, &attrs) == 0 && attrs != nullptr &&
      userattr_attrs_is_there(attrs)) {
    id = cal_i18n_get_sessionlanguageid(userattr_get_string(attrs, 2));
  } else {
    qzlog(nullptr, QZLOG_ERR | QZLOG_FAC_ACCOUNT,
          "ugldap server unavailable or %s user attributes not found", user);
  }
  userattr_free_all(&attrs);
  return cal_i18n_get_sessioncharset(id);
}

}  // namespace

Layer& State() {
  static Layer layer;
  return layer;
}

void Begin(http_request* request, const char* command) {
  Layer& s = State();
  if (s.counters != nullptr) counter_addint(s.counters, s.num_requests, 1);
  wcap_logFunctionCall(request != nullptr ? request->args : nullptr, QZLOG_DEBUG, command);
}

const char* Arg(http_request* request, const char* name) {
  if (request == nullptr || request->args == nullptr) return nullptr;
  return cal_parseutil_arg_value(request->args, name);
}

int IntArg(http_request* request, const char* name, int def) {
  const char* v = Arg(request, name);
  return v != nullptr ? atoi(v) : def;
}

const char* FmtOut(http_request* request) {
  const char* f = Arg(request, "fmt-out");
  return f != nullptr ? f : kCalendar;
}

bool IsCalendar(const char* fmt) { return fmt != nullptr && strcmp(fmt, kCalendar) == 0; }
bool IsXml(const char* fmt) { return fmt != nullptr && strcmp(fmt, kXml) == 0; }

int LoginFailed(http_request* request, const char* fmt, const char* charset) {
  wcap_print_login_failed_contentType(request, fmt);
  print_headers_helper(request, 200, 0, fmt, charset);
  return 0;
}

}  // namespace protoverbs

using namespace protoverbs;

extern "C" {

const char* PasswordArgv = "password";

int wcap_check_format(http_request* request, const char* path) {
  if (request == nullptr || path == nullptr) return 0;
  if (strcasecmp(path, "/command.shtml") == 0) return 0;
  const char* fmt = Arg(request, "fmt-out");
  if (fmt == nullptr || strcmp(fmt, kCalendar) == 0 || strcmp(fmt, kXml) == 0 ||
      strcmp(fmt, kHtml) == 0)
    return 0;
  const char* charset = FormatErrorCharset(request);
  calparser_ical_header(request->body);
  wcap_helper_print_error_msg(request->body, kCalendar, 0, 58);
  calparser_ical_tail(request->body);
  print_headers(request, 200, 0, charset);
  return -1;
}

int wcap_get(http_request* request, char* path) {
  if (wcap_check_format(request, path) != 0) return 0;
  const Row* row = path != nullptr ? FindGet(path) : nullptr;
  if (row != nullptr && row->handler != nullptr) {
    row->handler(request, nullptr, 0, 0);
    return 0;
  }
  // Clients send every command by GET as well: it runs from the query. One that reads
  // a multipart body is told so.
  row = path != nullptr && IsWcapPath(path) ? FindAnyMethod(path) : nullptr;
  if (row != nullptr && row->handler != nullptr) {
    if (NeedsMultipart(row)) return RefuseCommand(request, path, kNeedsMultipart);
    row->handler(request, nullptr, 0, 0);
    return 0;
  }
  qzlog(nullptr, QZLOG_ERR,
        "%s: wcap_get() no wcap command recognized in the following 'path'=%s\n", kWcap,
        path != nullptr ? path : "NULL");
  if (IsWcapPath(path)) return RefuseCommand(request, path, kUnknownCommand);
  qzlog(nullptr, QZLOG_ERR, "%s: wcap_get() - returning error code of 1 as a generic error\n",
        kWcap);
  return 1;
}

int wcap_post(http_request* request, char* path, char* body, int length, int raw) {
  if (wcap_check_format(request, path) != 0) return 0;
  const Row* row = path != nullptr ? FindPost(path, raw) : nullptr;
  if (row != nullptr && row->handler != nullptr) {
    row->handler(request, body, length, raw);
    return 0;
  }
  // A POST whose body is no form (none, or of another type) runs from the query; a
  // form posted to a command that reads a multipart body is told so.
  row = path != nullptr && IsWcapPath(path) ? FindAnyMethod(path) : nullptr;
  if (row != nullptr && row->handler != nullptr) {
    if (NeedsMultipart(row)) return RefuseCommand(request, path, kNeedsMultipart);
    row->handler(request, body, length, raw);
    return 0;
  }
  qzlog(nullptr, QZLOG_ERR,
        "%s: wcap_post() - no wcap command recognized in the following 'path'=%s\n", kWcap,
        path != nullptr ? path : "NULL");
  if (IsWcapPath(path)) return RefuseCommand(request, path, kUnknownCommand);
  qzlog(nullptr, QZLOG_ERR, "%s: wcap_post() - returning error code of 1 as a generic error\n",
        kWcap);
  return 1;
}

void wcap_init(session_context* anonymous) {
  Layer& s = State();
  s.anonymous = anonymous;
  s.counters = calcounter_createinstance("wcapstat", 1, nullptr);
  s.num_requests = calcounter_getcounter(s.counters, "numRequests");
  calstore_init();
  userattr_init();
  s.debug_import =
      config_get_switch(config_getdefaultcache(), "service.wcap.debug.upload_file", 0);
}

void wcap_initcounters(void) {
  Layer& s = State();
  if (s.counters != nullptr) counter_setint(s.counters, s.num_requests, 0);
}

void wcap_close(void) {
  userattr_uninit();
  calstore_uninit();
}

int wcap_cmd(void) { return 0; }
int wcap_ldap(void) { return 0; }
int wcap_attachment(void) { return 0; }
int wcap_collect(void) { return 0; }

void wcap_logFunctionCall(char** args, int level, const char* command) {
  qzlog(nullptr, level, "%s: %s command called.\n", kWcap, command != nullptr ? command : "");
  wcap_debugPrintArgv(args);
}

void wcap_debugPrintArgv(char** args) {
  if (args == nullptr) return;
  for (int i = 0; args[i] != nullptr; i++) {
    const char* a = args[i];
    if (IsPasswordArg(a)) {
      const char* eq = strchr(a, '=');
      std::string name(a, eq != nullptr ? static_cast<size_t>(eq - a) : strlen(a));
      qzlog(nullptr, QZLOG_DEBUG, "\targv[%d] = %s=*****\n", i, name.c_str());
    } else {
      qzlog(nullptr, QZLOG_DEBUG, "\targv[%d] = %s\n", i, a);
    }
  }
}

}  // extern "C"
