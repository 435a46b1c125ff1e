// The calendar property commands: get_calprops, set_calprops, search_calprops and
// addlink, and the writer of the server preferences. The access layer checks rights and
// changes the store; the output translator of fmt-out writes the reply.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "ac.h"
#include "ac_calendar.h"
#include "ac_calprops.h"
#include "array.h"
#include "calargs.h"
#include "calemitter.h"
#include "calerr.h"
#include "calescape.h"
#include "calstore.h"
#include "config.h"
#include "internal/verbs.h"
#include "qzlog.h"
#include "strarray.h"
#include "wcap_prefs.h"

namespace protoverbs {
namespace {

// Joined to a preference name with a hyphen by serverprefs_to_output.
constexpr const char* kServerPrefPrefix = "X-QDMB-WCAP-SERVER-PREF";
// set_calprops changes at most this many calendars per request.
constexpr int kMaxMultiple = 50;
// search_calprops answers at most this many calendars.
constexpr int kMaxSearchResults = 200;
// Slots of one per-calendar argument list, the terminating NULL included.
constexpr int kCalArgSlots = 20;
// Search fields.
constexpr int kFieldCalid = 1;
// The search fields are separate bits, so a sum of them names a combination: name and owner
// together give 6.
constexpr int kFieldName = 2;
constexpr int kFieldOwner = 4;
// Reply kinds of the descriptor.
constexpr int kReplySearch = 3;
// Passed by wcap_get_calprops and wcap_set_calprops; the search passes kReplySearch in the same
// position.
constexpr int kReplyCalprops = 4;

// A null array counts as empty, and the terminating null is not counted.
int ArgCount(char** args) {
  int n = 0;
  while (args != nullptr && args[n] != nullptr) n++;
  return n;
}

// The value of a "cal" argument, NULL for any other argument.
const char* CalValue(const char* arg) {
  // Ignores case, and the equals sign is part of the match, so "CAL=x" is accepted while "calid=x"
  // is not. The result points into the argument.
  if (strncasecmp(arg, "cal=", 4) != 0) return nullptr;
  return arg + 4;
}

// Releases what get_calprop_argv built; multiple must be the number given to that call. Slots that
// were never filled are null and are passed over.
void FreeCalArgs(char*** lists, int multiple) {
  if (lists == nullptr) return;
  for (int i = 0; i < multiple; i++) {
    for (char** e = lists[i]; e != nullptr && *e != nullptr; e++) free(*e);
    free(lists[i]);
  }
  free(lists);
}

}  // namespace
}  // namespace protoverbs

using namespace protoverbs;

extern "C" {

// Does not turn away a request without a store: the missing store is flagged in the reply format
// and the facade writes the answer.
int wcap_get_calprops(http_request* request) {
  Begin(request, "get_calprops");
  const char* fmt = FmtOut(request);
  const char* calid = Arg(request, "calid");
  const char* tzid = Arg(request, "tzid");
  const char* tzidout = Arg(request, "tzidout");
  int invitecount = cal_parseutil_getBool(Arg(request, "invitecount"));
  SessionValues sv = Session(request);
  int secure = getSecurityValue(request);
  // Remains null when the request names no calendar, and is passed on that way.
  array_t* calids = nullptr;
  if (calid != nullptr) cal_parseutil_get_semicolon_array(calid, &calids);
  cal_compfmt format;
  memset(&format, 0, sizeof format);
  cal_emit_SetupCompFmt(&format, 0, 0, sv.store, tzid, 1, 1, sv.id, secure, 0, 0,
                        calstore_get_target_calid_to_emit(sv.store, nullptr), 0, 1,
                        sv.store == nullptr ? 1 : 0, kReplyCalprops, 1, 1, 0, 0, 0, tzidout, 0,
                        0, 0, 2, 0);
  calstore_get_calprops(request->body, fmt, tzid, calids, nullptr, &format, sv.store, invitecount);
  print_headers_helper(request, 200, 0, fmt, sv.charset);
  strarray_free_and_destroy(&calids);
  return 0;
}

// Works in two forms. With a positive "multiple", each "cal=" argument carries the encoded
// arguments of one calendar; otherwise the request's own arguments describe the change. Both
// collect ids and errors for one common reply.
int wcap_set_calprops(http_request* request) {
  Begin(request, "set_calprops");
  const char* tzidout = Arg(request, "tzidout");
  const char* fmt = FmtOut(request);
  SessionValues sv = Session(request);
  int secure = getSecurityValue(request);
  long multiple = cal_parseutil_getInteger(Arg(request, "multiple"), 0);
  // Brings the count into 0 to 50: -3 becomes 0 and so selects the single form, 80 becomes 50.
  if (multiple < 0) multiple = 0;
  if (multiple > kMaxMultiple) multiple = kMaxMultiple;
  array_t* errors = array_new();
  array_t* calids = nullptr;
  int last = 0;
  if (multiple > 0) {
    char*** lists = nullptr;
    int n = static_cast<int>(multiple);
    // Fails only without arguments or memory, and leaves lists null in both cases, so only the
    // errors list has to be released before answering 8.
    if (get_calprop_argv(request->args, ArgCount(request->args), n, &lists) != 0) {
      array_free_and_destroy(&errors);
      return wcap_helper_print_error_and_headers_only(request, 8, nullptr, sv.charset, fmt);
    }
    calids = strarray_new();
    // There may be fewer "cal=" arguments than "multiple" says; the slots left over are null. A
    // list without a calid is skipped as well and does not appear in the reply.
    for (int i = 0; i < n; i++) {
      if (lists[i] == nullptr) continue;
      const char* calid = cal_parseutil_arg_value(lists[i], "calid");
      if (calid == nullptr) continue;
      ac_err* error = nullptr;
      // last keeps the result of the latest call only, so the failure of an earlier calendar
      // reaches the reply through its record in errors.
      last = ac_set_calprops(lists[i], calid, sv.store, i, &error);
      strarray_append(calids, calid);
      if (errors != nullptr && error != nullptr) array_append(errors, error);
    }
    FreeCalArgs(lists, n);
  } else if (const char* calid = Arg(request, "calid")) {
    ac_err* error = nullptr;
    // The id text goes to the access layer whole and is split at semicolons only for the reply.
    last = ac_set_calprops(request->args, calid, sv.store, 0, &error);
    cal_parseutil_get_semicolon_array(calid, &calids);
    if (errors != nullptr && error != nullptr) array_append(errors, error);
  }
  // No calendar named, none changed: the reply lists none (with an empty list the
  // facade would read the session's calendar).
  int listing = array_count(calids) > 0 ? 1 : 0;
  cal_compfmt format;
  memset(&format, 0, sizeof format);
  cal_emit_SetupCompFmt(&format, 0, 0, sv.store, nullptr, 1, 1, sv.id, secure, 0, 0,
                        calstore_get_target_calid_to_emit(sv.store, nullptr), last, listing,
                        sv.store == nullptr ? 1 : 0, kReplyCalprops, 1, 0, 0, 0, 0, tzidout, 0,
                        0, 0, 2, 0);
  calstore_get_calprops(request->body, fmt, nullptr, calids, errors, &format, sv.store, 0);
  print_headers_helper(request, 200, 0, fmt, sv.charset);
  ac_err_FreeList(&errors);
  strarray_free_and_destroy(&calids);
  return 0;
}

// Brings the options into range first, logging what it replaces, then runs the search for a
// logged-in session. Values out of range are replaced, not refused.
int wcap_search_calprops(http_request* request) {
  Begin(request, "search_calprops");
  const char* fmt = FmtOut(request);
  const char* text = Arg(request, "search-string");
  long opts = cal_parseutil_getInteger(Arg(request, "searchOpts"), 0);
  long max = cal_parseutil_getInteger(Arg(request, "maxResults"), kMaxSearchResults);
  // These three are switches that choose where to search; name and calid hold no name or id in
  // this command.
  int owner = cal_parseutil_getBool(Arg(request, "primaryOwner"));
  int name = cal_parseutil_getBool(Arg(request, "name"));
  int calid = cal_parseutil_getBool(Arg(request, "calid"));
  // Only 0 and 1 are accepted; anything else becomes 0.
  if (opts > 1 || opts < 0) {
    opts = 0;
    qzlog(nullptr, QZLOG_INFO | QZLOG_FAC_ACCOUNT,
          "search_calprops setting search searchOpts to CONTAINS.\n");
  }
  // Adds up the chosen bits: primaryOwner and name give 4 + 2 = 6. With none chosen the sum is 0
  // and the search falls back to the calendar id.
  int fields = (owner ? kFieldOwner : 0) + (name ? kFieldName : 0) + (calid ? kFieldCalid : 0);
  if (fields == 0) {
    fields = kFieldCalid;
    qzlog(nullptr, QZLOG_INFO | QZLOG_FAC_ACCOUNT,
          "search_calprops setting search field to RELATIVE CALID.\n");
  }
  // A negative limit is treated like one that is too large: -1 and 500 both become 200, while 0
  // passes unchanged.
  if (max > kMaxSearchResults || max < 0) {
    max = kMaxSearchResults;
    qzlog(nullptr, QZLOG_INFO | QZLOG_FAC_ACCOUNT, "search_calprops clipping to %d results.\n",
          kMaxSearchResults);
  }
  SessionValues sv = Session(request);
  if (sv.store == nullptr) return LoginFailed(request, fmt, sv.charset);
  int secure = getSecurityValue(request);
  cal_compfmt format;
  memset(&format, 0, sizeof format);
  cal_emit_SetupCompFmt(&format, 0, 0, sv.store, nullptr, 0, 0, sv.id, secure, 0, 0,
                        calstore_get_target_calid_to_emit(sv.store, nullptr), 0, 1, 0,
                        kReplySearch, 1, 1, 0, 0, 0, nullptr, 0, 0, 0, 2, 0);
  calstore_search_calprops(request->body, fmt, text, static_cast<uint32_t>(fields),
                           static_cast<uint32_t>(opts), static_cast<int>(max), sv.store, &format);
  print_headers_helper(request, 200, 0, fmt, sv.charset);
  return 0;
}

// Links the events named by the uid and rid lists from one calendar to another. The lists are
// parsed before the login check, so a failed login must not return early: both branches run down
// to the calls that free them.
int wcap_addlink(http_request* request) {
  Begin(request, "addlink");
  const char* fmt = FmtOut(request);
  const char* source = Arg(request, "srcCal");
  const char* target = Arg(request, "destCal");
  char** uids = nullptr;
  char** rids = nullptr;
  int uid_count = 0;
  int rid_count = 0;
  cal_parseutil_get_semicolon_list(Arg(request, "uid"), &uids, &uid_count);
  cal_parseutil_get_semicolon_list(Arg(request, "rid"), &rids, &rid_count);
  SessionValues sv = Session(request);
  if (sv.store == nullptr) {
    LoginFailed(request, fmt, sv.charset);
  } else {
    int secure = getSecurityValue(request);
    ac_err* error = nullptr;
    int rc = ac_addlink(source, target, uids, uid_count, rids, rid_count, sv.store, &error);
    calstore_print_earlier_error(request->body, error, sv.store, sv.id, secure, rc, fmt);
    ac_err_free(&error);
    print_headers_helper(request, 200, 0, fmt, sv.charset);
  }
  cal_parseutil_free_char_list(&uids, uid_count);
  cal_parseutil_free_char_list(&rids, rid_count);
  return 0;
}

// Turns the "cal=" arguments into one null-terminated list per calendar. Lists fill the slots from
// the front: with multiple 3 and the arguments "cal=A", "tzid=T", "cal=B", slots 0 and 1 are
// filled and slot 2 stays null. The caller frees the result with FreeCalArgs.
int get_calprop_argv(char** args, int count, int multiple, char**** lists) {
  if (args == nullptr || lists == nullptr || multiple <= 0) return 1;
  *lists = static_cast<char***>(calloc(static_cast<size_t>(multiple), sizeof(char**)));
  if (*lists == nullptr) return 1;
  int next = 0;
  // Stops once multiple lists are filled, so further "cal=" arguments are ignored.
  for (int i = 0; i < count && args[i] != nullptr && next < multiple; i++) {
    const char* value = CalValue(args[i]);
    if (value == nullptr) continue;
    auto** slots = static_cast<char**>(calloc(kCalArgSlots, sizeof(char*)));
    char* text = strdup(value);
    // Running out of memory for one argument drops that argument only. next does not advance, so
    // no gap appears and later lists move up.
    if (slots == nullptr || text == nullptr) {
      free(slots);
      free(text);
      continue;
    }
    int n = cal_parseutil_decode_url(text, kCalArgSlots, slots);
    // The entries point into text: give each its own copy, so the list is freed
    // entry by entry.
    bool copied = true;
    // Goes on after a failed copy on purpose: each slot then holds either its own copy or null,
    // and none still points into text when that is freed.
    for (int k = 0; k < n; k++) {
      char* entry = strdup(slots[k]);
      copied = copied && entry != nullptr;
      slots[k] = entry;
    }
    free(text);
    if (!copied) {
      // Runs by count instead of stopping at a null, since a failed copy may leave a null between
      // valid entries.
      for (int k = 0; k < n; k++) free(slots[k]);
      free(slots);
      continue;
    }
    (*lists)[next++] = slots;
  }
  return 0;
}

// Writes the named server preferences into the reply body: as elements for format 1, as property
// lines for format 3, and nothing for other formats. It ends at count or at the first null name,
// whichever comes first.
int serverprefs_to_output(http_request* request, char** names, int count, int format) {
  if (request == nullptr || names == nullptr) return 0;
  config_cache* cfg = config_getdefaultcache();
  for (int i = 0; i < count && names[i] != nullptr; i++) {
    // The configuration key and the output name are both made from the same short name, each with
    // its own prefix.
    std::string key = std::string("service.wcap.") + names[i];
    const char* value = config_get_string(cfg, key.c_str(), "");
    // An unset preference is still written, with an empty value.
    if (value == nullptr) value = "";
    if (format == 1) {
      cal_parseutil_ValidateXMLData(names[i]);
      prot_printf(request->body, "<%s-%s>\n%s\n</%s-%s>\n", kServerPrefPrefix, names[i], value,
                  kServerPrefPrefix, names[i]);
    } else if (format == 3) {
      // A name "abc" with the value "1" gives "X-QDMB-WCAP-SERVER-PREF-abc:1", ended by carriage
      // return and line feed.
      prot_printf(request->body, "%s-%s:%s\r\n", kServerPrefPrefix, names[i], value);
    }
  }
  return 0;
}

}  // extern "C"
