// The server information commands: ping, check_id, version, gettime, get_guids and
// get_all_timezones.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "ac.h"
#include "ac_calprops.h"
#include "ac_import.h"
#include "calargs.h"
#include "caldb.h"
#include "calemitter.h"
#include "calerr.h"
#include "calmd5.h"
#include "calparser_print.h"
#include "calparser_time.h"
#include "calparser_tz.h"
#include "calstore.h"
#include "compcmp.h"
#include "internal/verbs.h"
#include "qzlog.h"
#include "wcap.h"

namespace protoverbs {
namespace {

// Answers the small WCAP query commands, which report on the server or the session rather than on
// calendar contents. Each handler has Begin count the call, gathers its values and replies in the
// format that fmt-out asks for. Handlers with a few named values go through PropertyReply, which
// frames them with Head and Tail, while the timezone list is built as a component array and handed
// to the calendar emitter. Time, GUIDs and timezones need a session store and end in LoginFailed
// without one; the other commands answer without a login.
constexpr const char* kWcapVersion = "3.1.0";
// Joined as major.minor by wcap_version, giving "6.1". The protocol version above is separate and
// goes out in its own property.
constexpr int kServerMajor = 6;
constexpr int kServerMinor = 1;
// A reply of get_guids holds at most this many.
constexpr long kMaxGuids = 1000;

// with_method matters for iCalendar alone; XML ignores it. Any format other than calendar gets the
// XML header, so a caller must rule out the rest first, as PropertyReply does.
void Head(protstream* b, const char* fmt, bool with_method) {
  if (IsCalendar(fmt)) {
    if (with_method)
      calparser_ical_header(b);
    else
      calparser_ical_header_no_method(b);
  } else {
    calparser_xml_header(b);
  }
}

void Tail(protstream* b, const char* fmt) {
  if (IsCalendar(fmt))
    calparser_ical_tail(b);
  else
    calparser_xml_tail(b);
}

// One property line: "NAME:value" in iCalendar, <NAME>value</NAME> in XML.
void Property(protstream* b, const char* fmt, const char* name, const char* value) {
  if (IsCalendar(fmt))
    prot_printf(b, "%s:%s\n", name, value);
  else
    prot_printf(b, "<%s>%s</%s>\n", name, value, name);
}

// An iCalendar or XML reply of the properties body writes, then headers 200; any other
// format gets the headers alone.
template <class Body>
void PropertyReply(http_request* request, const char* fmt, const char* charset, bool with_method,
                   Body body) {
  // For HTML or an unknown format body is not run, so work a handler needs in every case must not
  // sit in its lambda.
  if (IsCalendar(fmt) || IsXml(fmt)) {
    Head(request->body, fmt, with_method);
    body();
    Tail(request->body, fmt);
    print_headers_contentType(request, 200, 0, fmt, charset);
  } else {
    print_headers_helper(request, 200, 0, fmt, charset);
  }
}

}  // namespace
}  // namespace protoverbs

using namespace protoverbs;

extern "C" {

int wcap_ping(http_request* request) {
  const char* fmt = FmtOut(request);
  // Read before the session is cleared on the next line, since the charset belongs to the session.
  const char* charset = SessionCharset(request);
  request->session = nullptr;
  Begin(request, "ping");
  print_headers_helper(request, 200, 0, fmt, charset);
  qzlog(nullptr, QZLOG_NOTICE, "ping.wcap exit");
  return 0;
}

int wcap_check_id(http_request* request) {
  const char* fmt = FmtOut(request);
  Begin(request, "check_id");
  // A missing session is a valid result here: it is reported as 0 instead of ending in
  // LoginFailed.
  int answer = request->session != nullptr ? 1 : 0;
  constexpr const char* kLatin1 = "iso-8859-1";
  PropertyReply(request, fmt, kLatin1, true, [&] {
    Property(request->body, fmt, "X-QDMB-WCAP-CHECK-ID", answer != 0 ? "1" : "0");
  });
  return 0;
}

int wcap_version(http_request* request) {
  const char* fmt = FmtOut(request);
  const char* charset = SessionCharset(request);
  request->session = nullptr;
  Begin(request, "version");
  PropertyReply(request, fmt, charset, true, [&] {
    char server[32];
    snprintf(server, sizeof server, "%d.%d", kServerMajor, kServerMinor);
    Property(request->body, fmt, "X-QDMB-WCAPVERSION", kWcapVersion);
    Property(request->body, fmt, "X-QDMB-SERVERVERSION", server);
  });
  return 0;
}

int wcap_gettime(http_request* request) {
  const char* fmt = FmtOut(request);
  Begin(request, "gettime");
  const char* tzidout = Arg(request, "tzidout");
  const char* calid = Arg(request, "calid");
  SessionValues sv = Session(request);
  int secure = getSecurityValue(request);
  if (sv.store == nullptr) return LoginFailed(request, fmt, sv.charset);
  ac_err* error = nullptr;
  int32_t t = 0;
  int rc = ac_getservertime(calid, sv.store, &error, &t);
  // The failure is described in the body while the HTTP status stays 200, so a client has to read
  // the body to notice it.
  if (rc != 0) {
    calstore_print_earlier_error(request->body, error, sv.store, sv.id, secure, rc, fmt);
    ac_err_free(&error);
    print_headers_helper(request, 200, 0, fmt, sv.charset);
    return 0;
  }
  ac_err_free(&error);
  // Filled before PropertyReply, whose lambda captures it by reference and runs before that call
  // returns. Without tzidout, time 0 reads 19700101T000000Z.
  char buf[128];
  if (tzidout != nullptr)
    calparser_strtime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", t, tzidout);
  else
    calparser_strgmtime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", t, nullptr);
  PropertyReply(request, fmt, sv.charset, false, [&] {
    Property(request->body, fmt, "X-QDMB-WCAPTIME", buf);
    Property(request->body, fmt, "X-QDMB-WCAP-ERRNO", "0");
  });
  return 0;
}

int wcap_get_guids(http_request* request) {
  Begin(request, "get_guids");
  const char* fmt = FmtOut(request);
  const char* text = Arg(request, "guidCount");
  // An absent or empty guidCount means 1. The limits then pull a given number into 1 to kMaxGuids:
  // -5 becomes 1 and 5000 becomes 1000.
  long count = text != nullptr ? cal_parseutil_getInteger(text, 0) : 1;
  if (count <= 0) count = 1;
  if (count > kMaxGuids) count = kMaxGuids;
  SessionValues sv = Session(request);
  // Unauthenticated clients get no GUIDs: every one costs the server work and bytes.
  if (sv.store == nullptr) return LoginFailed(request, fmt, sv.charset);
  PropertyReply(request, fmt, sv.charset, true, [&] {
    char guid[65];
    char name[32];
    for (long i = 0; i < count; i++) {
      // The first failure ends the list, yet the reply still closes normally with status 200, so a
      // client may receive fewer GUIDs than it asked for.
      if (cal_GetGuidString(guid, sizeof guid) != 0) break;
      // Numbering starts at 0: a count of 3 gives X-QDMB-GUID0 to X-QDMB-GUID2.
      snprintf(name, sizeof name, "X-QDMB-GUID%ld", i);
      Property(request->body, fmt, name, guid);
    }
  });
  return 0;
}

int wcap_get_all_timezones(http_request* request) {
  Begin(request, "get_all_timezones");
  const char* fmt = FmtOut(request);
  const char* dtstart = Arg(request, "dtstart");
  const char* dtend = Arg(request, "dtend");
  SessionValues sv = Session(request);
  int secure = getSecurityValue(request);
  if (sv.store == nullptr) return LoginFailed(request, fmt, sv.charset);
  cal_comparray* container = cal_comparray_new();
  if (container == nullptr) return 0;
  calparser_getAllTimeZones(&container->timezones);
  container->calprops = array_new();
  CALDB_CALPROPS* props = nullptr;
  const char* calid = nullptr;
  // The default calendar properties are optional. If they cannot be made, calid stays null and the
  // timezones are still emitted.
  if (container->calprops != nullptr && caldb_NewCalProps(nullptr, "default", &props) == 0 &&
      props != nullptr) {
    ac_setup_default_calprops_values(props, sv.store->userid, sv.store);
    array_append(container->calprops, props);
    // Points into props, so calid may be used only until the container is released at the end.
    calid = props->calid;
  }
  time_t start = 0;
  time_t end = 0;
  // The range counts only when both ends are given; with one missing, both stay 0. An end that
  // does not parse is set back to 0 on its own.
  if (dtstart != nullptr && dtend != nullptr) {
    if (calparser_datez_to_timet(dtstart, &start, nullptr, nullptr) != 0) start = 0;
    if (calparser_datez_to_timet(dtend, &end, nullptr, nullptr) != 0) end = 0;
  }
  cal_compfmt format;
  memset(&format, 0, sizeof format);
  cal_emit_SetupCompFmt(&format, 0, 0, sv.store, nullptr, 0, 0, sv.id, secure, start, end, calid,
                        0, 1, 0, 0, 1, 1, 0, 0, 0, nullptr, 0, 0, 0, 2, 0);
  array_t* errors = array_new();
  // The emitter takes a list of errors, here one entry with code 0 for the default calendar.
  if (errors != nullptr) array_append(errors, ac_err_new_with_calid(calid, 0));
  int rc = 0;
  cal_emit_Translate(container, errors, nullptr, &format, nullptr, request->body, &rc, fmt, nullptr);
  print_headers_helper(request, 200, 0, fmt, sv.charset);
  // Freed only after cal_emit_Translate, which reads the container, the errors and the calid
  // inside them.
  ac_FreeCalCompArray(&container);
  ac_err_FreeList(&errors);
  return 0;
}

}  // extern "C"
