// The component write commands: store events and todos, delete by range and by id.
// The handlers read what shapes the reply and hand the arguments to the access layer,
// which checks rights, keeps recurrences consistent and queues scheduling messages.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "ac_store.h"
#include "array.h"
#include "calargs.h"
#include "calemitter.h"
#include "calerr.h"
#include "calparser_comp.h"
#include "calparser_token.h"
#include "calstore.h"
#include "internal/verbs.h"
#include "ovk_domainprefs.h"
#include "qzlog.h"
#include "smtp.h"
#include "strarray.h"
#include "userlookup.h"
#include "wcap.h"

namespace protoverbs {
namespace {

// Row of the domain preference table.
constexpr int kAllowAnonymousWrite = 17;

const char* StoreName(int type) { return type == 2 ? "storetodos" : "storeevents"; }

const char* RangeName(int type) {
  switch (type) {
    case 3: return "deletecomponents_by_range";
    case 1: return "deleteevents_by_range";
  }
  return "deletetodos_by_range";
}

const char* IdName(int type) { return type == 1 ? "deleteevents_by_id" : "deletetodos_by_id"; }

const char* AppId(http_request* r) {
  const char* v = Arg(r, "appid");
  return v != nullptr ? v : kWcap;
}

// Mail notification of the deletes: absent or non-zero 1, 0 gives 0.
int SmtpSwitch(http_request* r) {
  const char* v = Arg(r, "smtp");
  return v == nullptr || atoi(v) != 0 ? 1 : 0;
}

const char* UserName(const SessionValues& sv) {
  return sv.context != nullptr ? session_get_user_session(sv.context)->userid : nullptr;
}

// Outcome of resolving a "mailto:" calendar: 0 resolved (or no mail address given),
// else the WCAP error number of the reply already written.
int ResolveMailCalendar(http_request* request, const char* command, const SessionValues& sv,
                        const char* fmt, int store_error, std::string* calid) {
  if (strncasecmp(calid->c_str(), "mailto:", 7) != 0) return 0;
  qzlog(nullptr, QZLOG_DEBUG, "%s: original calid = %s.\n", command, calid->c_str());
  char* mail = smtp_FilterAddress(calid->c_str());
  qzlog(nullptr, QZLOG_DEBUG, "%s: pMail = %s.\n", command, mail != nullptr ? mail : "NULL");
  const char* user = UserName(sv);
  array_t* found = nullptr;
  int is_group = 0;
  int rc = mail != nullptr
               ? userattr_search_calids_with_mail(mail, user, &found, nullptr, nullptr, &is_group)
               : 1;
  // The directory answers 1 or 2 when no entry has the address.
  unsigned n = rc == 0 && found != nullptr ? array_count(found) : 0;
  int error = 0;
  if (rc != 0 && rc != 1 && rc != 2) {
    qzlog(nullptr, QZLOG_ERR, "%s: iRes = %d.\n", command, rc);
    error = store_error;
    wcap_helper_print_error_and_headers_only(request, error, user != nullptr ? user : "",
                                             sv.charset, fmt);
  } else if (n == 0) {
    error = 29;
    wcap_helper_print_error_and_headers_only(request, error, user != nullptr ? user : "",
                                             sv.charset, fmt);
  } else if (n == 1) {
    *calid = static_cast<const char*>(array_elementat(found, 0));
    qzlog(nullptr, QZLOG_DEBUG, "%s: pMail=%s maps to calid=%s.\n", command, mail,
          calid->c_str());
  } else {
    qzlog(nullptr, QZLOG_ERR, "%s:  e-mail lookup failed, pMail=%s maps to *%d* calids.\n",
          command, mail, static_cast<int>(n));
    error = 29;
    wcap_helper_print_error_and_headers_only(request, error, user != nullptr ? user : "",
                                             nullptr, fmt);
  }
  strarray_free_and_destroy(&found);
  free(mail);
  return error;
}

// Argument error of the component library, answered for text that is not UTF-8.
constexpr int kBadArgument = 60;

// The first argument ("name=value") of the request that is not UTF-8, or NULL.
const char* ArgumentNotUtf8(const http_request* request) {
  for (char** a = request->args; a != nullptr && *a != nullptr; a++) {
    if (!calparser_is_valid_utf8(*a)) return *a;
  }
  return nullptr;
}

// The reply of both deletes: no components, the error list as the earlier errors.
void DeleteReply(http_request* request, const SessionValues& sv, const char* fmt,
                 const char* tzid, const char* tzidout, int brief, int result, array_t* errors) {
  cal_compfmt format;
  memset(&format, 0, sizeof format);
  cal_emit_SetupCompFmt(&format, 1, brief, sv.store, tzid, 0, 0, sv.id, getSecurityValue(request),
                        0, 0, calstore_get_target_calid_to_emit(sv.store, nullptr), result, 1, 0,
                        0, 1, 1, 0, 0, 0, tzidout, 0, 0, 0, 2, 0);
  int rc = 0;
  cal_emit_Translate(nullptr, nullptr, errors, &format, nullptr, request->body, &rc, fmt, nullptr);
  print_headers_helper(request, 200, 0, fmt, sv.charset);
}

}  // namespace
}  // namespace protoverbs

using namespace protoverbs;

extern "C" {

int wcap_storecomponents(http_request* request, int type) {
  const char* command = StoreName(type);
  Begin(request, command);
  SessionValues sv = Session(request);
  const char* fmt = FmtOut(request);
  int store_error = type == 2 ? 15 : 14;
  const char* user = UserName(sv);
  if (user != nullptr && strcmp(user, ANONYMOUS) == 0 &&
      !ovk_directory_get_domain_pref_switch_login(ovk_directory_get_pref_global(), user,
                                                  kAllowAnonymousWrite, 0))
    return wcap_helper_print_error_and_headers_only(request, store_error, user, sv.charset, fmt);

  const char* tzid = Arg(request, "tzid");
  const char* tzidout = Arg(request, "tzidout");
  int brief = cal_parseutil_getBool(Arg(request, "brief"));
  const char* calid_arg = Arg(request, "calid");
  int fetch = cal_parseutil_getBool(Arg(request, "fetch"));
  int compressed = cal_parseutil_getBool(Arg(request, "compressed"));
  int recurring = cal_parseutil_getBool(Arg(request, "recurring"));
  int excludedtstart = cal_parseutil_getBool(Arg(request, "excludedtstart"));
  const char* appid = AppId(request);
  int relativealarm = IntArg(request, "relativealarm", 0);
  int emailorcalid = cal_parseutil_getBool(Arg(request, "emailorcalid"));
  int attrset = IntArg(request, "attrset", 2);

  // Stored text is UTF-8: a request carrying anything else is refused whole.
  if (const char* bad = ArgumentNotUtf8(request)) {
    std::string name(bad, strcspn(bad, "="));
    calparser_replace_invalid_utf8(name.data());
    qzlog(nullptr, QZLOG_WARNING, "%s: %s: argument %s is not UTF-8.\n", kWcap, command,
          name.c_str());
    return wcap_helper_print_error_and_headers_only(request, kBadArgument,
                                                    user != nullptr ? user : "", sv.charset, fmt);
  }

  std::string calid = calid_arg != nullptr ? calid_arg : "";
  if (calid_arg != nullptr &&
      ResolveMailCalendar(request, command, sv, fmt, store_error, &calid) != 0)
    return 0;
  if (sv.store == nullptr) return LoginFailed(request, fmt, sv.charset);

  array_t* calids = nullptr;
  if (calid_arg != nullptr) cal_parseutil_get_semicolon_array(calid.c_str(), &calids);
  char* stored_uid = nullptr;
  int32_t rid = 0;
  int modifier = 0;
  array_t* errors = nullptr;
  int result = ac_storecomponents(request->args, calids, sv.store, &stored_uid, &rid, &modifier,
                                  &errors, type == 2 ? 1 : 0, appid, excludedtstart ? 0 : 1);
  if (result != 0)
    qzlog(nullptr, QZLOG_ERR, "%s: %s command called. ac_storecomponents() returned with %d.\n",
          kWcap, command, result);

  const char* report = nullptr;
  if (calids != nullptr && array_count(calids) > 0)
    report = static_cast<const char*>(array_elementat(calids, 0));
  else if (sv.store->defaultcalid != nullptr)
    report = sv.store->defaultcalid;
  if (report != nullptr) {
    cal_compfmt format;
    memset(&format, 0, sizeof format);
    // The store's error list carries the outcome; the read-back adds no error number.
    cal_emit_SetupCompFmt(&format, 1, brief, sv.store, tzid, type == 1 ? 1 : 0, type == 2 ? 1 : 0,
                          sv.id, getSecurityValue(request), 0, 0, report, result, fetch, 0, 0, 1,
                          0, 0, 0, compressed ? 0 : 1, tzidout, relativealarm, 0, emailorcalid,
                          attrset, 0);
    calstore_fetchcomponents_by_ID(request->body, fmt, tzid, report, stored_uid, nullptr, 4,
                                   kAllStates, sv.store, type, 0, errors, &format, recurring);
  }
  print_headers_helper(request, 200, 0, fmt, sv.charset);
  ac_err_FreeList(&errors);
  strarray_free_and_destroy(&calids);
  free(stored_uid);
  return 0;
}

int wcap_deletecomponents_by_range(http_request* request, int type) {
  SessionValues sv = Session(request);
  Begin(request, RangeName(type));
  const char* fmt = FmtOut(request);
  const char* tzid = Arg(request, "tzid");
  const char* tzidout = Arg(request, "tzidout");
  const char* calid = Arg(request, "calid");
  const char* dtstart = Arg(request, "dtstart");
  const char* dtend = Arg(request, "dtend");
  int brief = cal_parseutil_getBool(Arg(request, "brief"));
  const char* appid = AppId(request);
  int smtp = SmtpSwitch(request);
  if (sv.store == nullptr) return LoginFailed(request, fmt, sv.charset);

  array_t* calids = nullptr;
  if (calid != nullptr) cal_parseutil_get_semicolon_array(calid, &calids);
  array_t* errors = nullptr;
  int result = ac_deletecomponents_by_range(dtstart, dtend, tzid, calids, sv.store, type, &errors,
                                            appid, smtp);
  DeleteReply(request, sv, fmt, tzid, tzidout, brief, result, errors);
  ac_err_FreeList(&errors);
  strarray_free_and_destroy(&calids);
  return 0;
}

int wcap_deletecomponents_by_id(http_request* request, int type) {
  SessionValues sv = Session(request);
  const char* command = IdName(type);
  Begin(request, command);
  qzlog(nullptr, QZLOG_DEBUG, "%s: %s command called.\n", kWcap, command);
  const char* fmt = FmtOut(request);
  const char* tzid = Arg(request, "tzid");
  const char* tzidout = Arg(request, "tzidout");
  const char* calid = Arg(request, "calid");
  const char* uid = Arg(request, "uid");
  const char* rid = Arg(request, "rid");
  const char* mod = Arg(request, "mod");
  int brief = cal_parseutil_getBool(Arg(request, "brief"));
  const char* appid = AppId(request);
  int smtp = SmtpSwitch(request);
  if (sv.store == nullptr) return LoginFailed(request, fmt, sv.charset);

  array_t* errors = nullptr;
  int result = ac_deletecomponents_by_id(calid, uid, rid, mod, tzid, sv.store, type, &errors,
                                         appid, smtp);
  DeleteReply(request, sv, fmt, tzid, tzidout, brief, result, errors);
  ac_err_FreeList(&errors);
  return 0;
}

}  // extern "C"
