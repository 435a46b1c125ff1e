// The replies that carry no calendar data: error numbers, logout, login failed, and
// three small helpers.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "calemitter.h"
#include "callang.h"
#include "calmd5.h"
#include "calparser_print.h"
#include "compcmp.h"
#include "internal/verbs.h"
#include "torvo.h"
#include "wcap.h"

namespace protoverbs {

SessionValues Session(http_request* request) {
  SessionValues v;
  auto* c = request != nullptr ? static_cast<session_context*>(request->session) : nullptr;
  if (c == nullptr) return v;
  v.context = c;
  v.store = static_cast<ac_store*>(session_get_data(c));
  v.charset = cal_i18n_get_sessioncharset(session_get_user_session(c)->languageid);
  session_hide(c, v.id);
  return v;
}

const char* SessionCharset(http_request* request) {
  auto* c = request != nullptr ? static_cast<session_context*>(request->session) : nullptr;
  if (c == nullptr) return nullptr;
  return cal_i18n_get_sessioncharset(session_get_user_session(c)->languageid);
}

}  // namespace protoverbs

using namespace protoverbs;

extern "C" {

int wcap_helper_print_error_msg(protstream* body, const char* fmt_out, int, int error_number) {
  if (IsCalendar(fmt_out)) return calparser_ical_errno(body, error_number);
  if (IsXml(fmt_out)) return calparser_xml_errno(body, error_number);
  return 0;
}

int wcap_helper_print_error_and_headers_only(http_request* request, int error_number,
                                             const char*, const char* charset,
                                             const char* fmt_out) {
  if (request == nullptr) return 0;
  if (IsCalendar(fmt_out)) {
    calparser_ical_header(request->body);
    wcap_helper_print_error_msg(request->body, fmt_out, 0, error_number);
    calparser_ical_tail(request->body);
    print_headers_contentType(request, 200, 0, fmt_out, charset);
  } else if (IsXml(fmt_out)) {
    calparser_xml_header(request->body);
    wcap_helper_print_error_msg(request->body, fmt_out, 0, error_number);
    calparser_xml_tail(request->body);
    print_headers_contentType(request, 200, 0, fmt_out, charset);
  } else {
    print_headers_helper(request, 200, 0, fmt_out, charset);
  }
  return 0;
}

int wcap_print_logout(http_request* request, const char* user_id, int error_number, int print,
                      const char* fmt_out) {
  if (print == 0) return 0;
  return wcap_helper_print_error_and_headers_only(request, error_number,
                                                  user_id != nullptr ? user_id : "",
                                                  SessionCharset(request), fmt_out);
}

int wcap_print_login_failed_contentType(http_request* request, const char* fmt_out) {
  return wcap_print_login_failed_contentType_helper(request, fmt_out, 0);
}

int wcap_print_login_failed_contentType_helper(http_request* request, const char* fmt_out, int) {
  if (request == nullptr) return 0;
  int secure = getSecurityValue(request);
  cal_compfmt format;
  memset(&format, 0, sizeof format);
  cal_emit_SetupCompFmt(&format, 0, 0, nullptr, nullptr, 0, 0, "0", secure, 0, 0, nullptr, 0, 1,
                        1, 0, 1, 1, 0, 0, 0, nullptr, 0, 0, 0, 2, 0);
  int rc = 0;
  cal_emit_Translate(nullptr, nullptr, nullptr, &format, nullptr, request->body, &rc,
                     fmt_out != nullptr ? fmt_out : kCalendar, nullptr);
  PauseFailedLogin(request);
  return 0;
}

int getSecurityValue(http_request* request) {
  const char* v = request != nullptr ? request->security : nullptr;
  if (v == nullptr) return 0;
  return strcasecmp(v, "true") == 0 || v[0] == '1' ? 1 : 0;
}

char* make_unique_filename(void) {
  char* buffer = static_cast<char*>(malloc(65));
  if (buffer == nullptr) return nullptr;
  if (cal_GetGuidString(buffer, 65) != 0) {
    free(buffer);
    return nullptr;
  }
  return buffer;
}

const char* bgcolor(http_request* request) {
  const char* v = Arg(request, "bgcolor");
  return v != nullptr ? v : "#FFFFFF";
}

}  // extern "C"
