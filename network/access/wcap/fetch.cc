// The component fetch commands: by range (and last modification, alarm range,
// attendee errors), free/busy, the delete log, by id, and the existence check.
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <string>

#include "ac.h"
#include "array.h"
#include "calargs.h"
#include "calemitter.h"
#include "calerr.h"
#include "calparser_print.h"
#include "calparser_time.h"
#include "calstore.h"
#include "compcmp.h"
#include "config.h"
#include "internal/verbs.h"
#include "iso8601.h"
#include "strarray.h"
#include "userlookup.h"
#include "wcap.h"

namespace protoverbs {
namespace {

struct Keyword {
  const char* word;
  uint32_t value;
};
const Keyword kStates[] = {
    {"REPLY-DECLINED", 0x40040},        {"REPLY-ACCEPTED", 0x40020},
    {"REPLY-TENTATIVE", 0x40100},       {"REQUEST-COMPLETED", 0x20002},
    {"REQUEST-NEEDS-ACTION", 0x20008},  {"REQUEST-NEEDSNOACTION", 0x20004},
    {"REQUEST-PENDING", 0x20001},       {"REQUEST-WAITFORREPLY", 0x20010},
    {"PUBLISH-COMPLETED", 0x10002},     {"ALL", kAllStates},
};

const char* FetchName(int mode) {
  switch (mode) {
    case 0: return "fetchcomponents_by_range";
    case 1: return "fetchcomponents_by_lastmod";
    case 6: return "fetchcomponents_by_alarmrange";
    case 7: return "get_freebusy";
    case 8: return "fetchcomponents_by_attendee_error";
  }
  return "";
}

time_t Convert(const char* text) {
  time_t t = 0;
  if (text != nullptr && calparser_datez_to_timet(text, &t, nullptr, nullptr) != 0) t = 0;
  return t;
}

// Days of the free/busy window: the argument (one leading "-" skipped), else the
// absolute value of the setting.
int Days(http_request* r, const char* name, const char* key) {
  if (const char* v = Arg(r, name)) return atoi(v[0] == '-' ? v + 1 : v);
  return abs(config_get_int(config_getdefaultcache(), key, 30));
}

std::string Utc(time_t t) {
  char buf[32];
  struct tm tm;
  gmtime_r(&t, &tm);
  strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

void FreeStrings(array_t** list) { array_free_and_destroy(list); }

const char* UserName(const SessionValues& sv) {
  return sv.context != nullptr ? session_get_user_session(sv.context)->userid : nullptr;
}

// The requester of a free/busy lookup by mail: "anonymous@<domain>" or the login id with
// hosted domains, none without. false when hosted domains are on, no domain is given
// and there is no logged-in (not anonymous) user to ask as.
bool MailRequester(ac_store* store, const char* domain, std::string* requester,
                   bool* has_requester) {
  *has_requester = false;
  if (config_get_switch(config_getdefaultcache(), "service.virtualdomain.support", 0) != 1)
    return true;
  if (domain != nullptr) {
    *requester = std::string(ANONYMOUS) + "@" + domain;
  } else {
    if (store == nullptr || store->userid == nullptr || strcasecmp(store->userid, ANONYMOUS) == 0)
      return false;
    *requester = store->userid;
  }
  *has_requester = true;
  return true;
}

}  // namespace
}  // namespace protoverbs

using namespace protoverbs;

namespace {

// Calls fn(address, calendar ids found, group flag) for every address of the
// semicolon-separated mail list, looked up for login.
template <class F>
void EachMailCalids(const char* mail, const char* login, F fn) {
  array_t* addresses = nullptr;
  cal_parseutil_get_semicolon_array(mail, &addresses);
  for (unsigned i = 0; i < array_count(addresses); i++) {
    const char* address = strarray_elementat(addresses, i);
    if (address == nullptr) continue;
    array_t* found = nullptr;
    int is_group = 0;
    userattr_search_calids_with_mail(address, login, &found, nullptr, nullptr, &is_group);
    fn(address, found, is_group);
    strarray_free_and_destroy(&found);
  }
  strarray_free_and_destroy(&addresses);
}

}  // namespace

extern "C" {

int wcap_helper_getComponentType(const char* text) {
  if (text == nullptr) return 3;
  if (strcmp(text, "event") == 0) return 1;
  if (strcmp(text, "todo") == 0) return 2;
  return 3;
}

uint32_t getComponentStateFromSemicolonListOfKeywords(const char* text) {
  if (text == nullptr) return kAllStates;
  uint32_t mask = 0;
  std::string all = text;
  size_t i = 0;
  while (i <= all.size()) {
    size_t end = all.find(';', i);
    if (end == std::string::npos) end = all.size();
    std::string word = all.substr(i, end - i);
    for (const Keyword& k : kStates)
      if (word == k.word) mask |= k.value;
    i = end + 1;
  }
  return mask == 0 ? kAllStates : mask;
}

int getMaxResultsValueOnFetchCommand(const char* text) {
  long v = cal_parseutil_getInteger(text, 0);
  return v < 0 || v > 0x7fffffff ? 0 : static_cast<int>(v);
}

array_t* removeStringArrayDuplicates(array_t* list) {
  if (list == nullptr) return list;
  for (unsigned i = 0; i < array_count(list); i++) {
    auto* a = static_cast<char*>(array_elementat(list, i));
    for (unsigned j = i + 1; j < array_count(list);) {
      auto* b = static_cast<char*>(array_elementat(list, j));
      if (a != nullptr && b != nullptr && strcmp(a, b) == 0) {
        array_removeat(list, j);
        free(b);
      } else {
        j++;
      }
    }
  }
  return list;
}

array_t* removeMatchingValues(array_t* list, array_t* values) {
  if (list == nullptr || values == nullptr) return list;
  for (unsigned j = 0; j < array_count(values); j++) {
    auto* v = static_cast<const char*>(array_elementat(values, j));
    for (unsigned i = 0; v != nullptr && i < array_count(list); i++) {
      auto* a = static_cast<char*>(array_elementat(list, i));
      if (a != nullptr && strcasecmp(a, v) == 0) {
        array_removeat(list, i);
        free(a);
        break;
      }
    }
  }
  return list;
}

array_t* wcapFreeBusy_shortenStringArray(array_t* list, int n) {
  if (list == nullptr || n < 0) return list;
  while (array_count(list) > static_cast<unsigned>(n)) {
    unsigned last = array_count(list) - 1;
    void* e = array_elementat(list, last);
    array_removeat(list, last);
    free(e);
  }
  return list;
}

int wcapFreeBusyByMailIndividual(array_t** calids, const char* mail, const char* login) {
  if (calids == nullptr || mail == nullptr) return 1;
  if (*calids == nullptr && (*calids = array_new()) == nullptr) return 2;
  EachMailCalids(mail, login, [&](const char*, array_t* found, int) {
    for (unsigned k = 0; k < array_count(found); k++)
      if (const char* id = strarray_elementat(found, k)) strarray_append(*calids, id);
  });
  return 0;
}

int wcapFreeBusyByMailCombined(protstream* stream, const char* fmt_out, const char* dtstart,
                               const char* dtend, uint32_t states, const char* attendee,
                               int combine, const char* tzid, ac_store* store, const char* domain,
                               int max_results, int reserved, struct cal_compfmt* format, int mode,
                               int type, int recurring, const char* mail, array_t** calids,
                               array_t** results, array_t** errors) {
  (void)stream;
  (void)fmt_out;
  (void)combine;
  (void)reserved;
  (void)mode;
  if (calids == nullptr || results == nullptr || errors == nullptr || mail == nullptr) return 1;
  std::string requester;
  bool has_requester = false;
  if (!MailRequester(store, domain, &requester, &has_requester)) return 1;
  const char* login = has_requester ? requester.c_str() : nullptr;
  bool made_calids = *calids == nullptr;
  bool made_results = *results == nullptr;
  if (made_calids && (*calids = array_new()) == nullptr) return 2;
  if (made_results && (*results = array_new()) == nullptr) {
    if (made_calids) array_free_and_destroy(calids);
    return 3;
  }
  if (*errors == nullptr && (*errors = array_new()) == nullptr) {
    if (made_results) ac_FreeArrayOfCompLists(results);
    if (made_calids) array_free_and_destroy(calids);
    return 4;
  }
  int max = config_get_int(config_getdefaultcache(), "calstore.group.freebusy.maxsize", 0);
  EachMailCalids(mail, login, [&](const char* address, array_t* found, int is_group) {
    unsigned n = array_count(found);
    if (n == 1 && !is_group) {
      strarray_append(*calids, (std::string("mailto:") + address).c_str());
    } else if (n > 0) {
      if (max > 0 && n > static_cast<unsigned>(max)) wcapFreeBusy_shortenStringArray(found, max);
      calstore_fetchFreeBusyComponents(results, errors, nullptr, nullptr, dtstart, dtend, states,
                                       attendee, 1, tzid, found, store, max_results, 0, format,
                                       type, recurring, nullptr, address);
    }
    removeMatchingValues(*calids, found);
  });
  if (array_count(*results) == 0) ac_FreeArrayOfCompLists(results);
  return 0;
}

int wcap_fetchcomponents(http_request* request, int, int mode) {
  SessionValues sv = Session(request);
  Begin(request, FetchName(mode));
  const char* fmt = FmtOut(request);
  const char* dtstart = Arg(request, "dtstart");
  const char* dtend = Arg(request, "dtend");
  const char* tzid = Arg(request, "tzid");
  const char* tzidout = Arg(request, "tzidout");
  const char* calid = Arg(request, "calid");
  int brief = cal_parseutil_getBool(Arg(request, "brief"));
  uint32_t states = getComponentStateFromSemicolonListOfKeywords(Arg(request, "compstate"));
  const char* attendee = Arg(request, "attendee");
  int busyonly = Arg(request, "busyonly") != nullptr ? cal_parseutil_getBool(Arg(request, "busyonly")) : 1;
  int combine = Arg(request, "combine") != nullptr ? cal_parseutil_getBool(Arg(request, "combine")) : 0;
  int compressed = cal_parseutil_getBool(Arg(request, "compressed"));
  int recurring = cal_parseutil_getBool(Arg(request, "recurring"));
  int relativealarm = IntArg(request, "relativealarm", 0);
  int emailorcalid = cal_parseutil_getBool(Arg(request, "emailorcalid"));
  int attrset = IntArg(request, "attrset", 2);
  const char* filter = Arg(request, "filter");
  int searchopts = IntArg(request, "searchopts", 0);
  int type = wcap_helper_getComponentType(Arg(request, "component-type"));
  int max = getMaxResultsValueOnFetchCommand(Arg(request, "maxResults"));
  int invitecount = mode == 0 ? cal_parseutil_getBool(Arg(request, "invitecount")) : 0;
  int noxtokens = mode == 7 ? cal_parseutil_getBool(Arg(request, "noxtokens")) : 0;

  int secure = getSecurityValue(request);
  int login_failed = sv.store == nullptr ? 1 : 0;
  array_t* calids = nullptr;
  if (calid != nullptr) cal_parseutil_get_semicolon_array(calid, &calids);
  if (calids == nullptr) calids = array_new();
  if (calids != nullptr && array_count(calids) == 0)
    array_append(calids, strdup(calstore_get_target_calid_to_emit(sv.store, nullptr)));
  time_t start = 0;
  time_t end = 0;
  if (dtstart != nullptr && dtend != nullptr) {
    start = Convert(dtstart);
    end = Convert(dtend);
  }
  const char* mail = Arg(request, "mail");
  const char* domain = Arg(request, "domain");
  cal_compfmt format;
  memset(&format, 0, sizeof format);
  cal_emit_SetupCompFmt(&format, 0, brief, sv.store, tzid, 1, 1, sv.id, secure, start, end,
                        mode == 7 ? nullptr : calstore_get_target_calid_to_emit(sv.store, nullptr),
                        0, 1, login_failed, 0, 1, 1, 0, busyonly, compressed ? 0 : 1, tzidout,
                        relativealarm, 0, emailorcalid, attrset, noxtokens);
  array_t* results = nullptr;
  array_t* errors = nullptr;
  std::string gen_start;
  std::string gen_end;
  if (mode == 7) {
    int begin_days = Days(request, "freebusybegin", "service.wcap.freebusybegin");
    int end_days = Days(request, "freebusyend", "service.wcap.freebusyend");
    time_t now = time(nullptr);
    time_t base = now;
    if (dtstart == nullptr) {
      gen_start = Utc(now - static_cast<time_t>(begin_days) * 86400);
      dtstart = gen_start.c_str();
    } else {
      base = Convert(dtstart);
    }
    if (dtend == nullptr) {
      gen_end = Utc(base + static_cast<time_t>(end_days) * 86400);
      dtend = gen_end.c_str();
    }
    if (mail != nullptr) {
      if (!combine)
        wcapFreeBusyByMailCombined(request->body, fmt, dtstart, dtend, states, attendee, combine,
                                   tzid, sv.store, domain, max, 0, &format, mode, type, recurring,
                                   mail, &calids, &results, &errors);
      else
        wcapFreeBusyByMailIndividual(&calids, mail, UserName(sv));
    }
  }
  removeStringArrayDuplicates(calids);
  if (mode == 7 && !combine && array_count(results) > 0) {
    if (array_count(calids) > 0)
      calstore_fetchFreeBusyComponents(&results, &errors, request->body, fmt, dtstart, dtend,
                                       states, attendee, 0, tzid, calids, sv.store, max, 0,
                                       &format, type, recurring, nullptr, nullptr);
    calstore_printFreeBusyComponents(results, errors, request->body, fmt, &format);
  } else {
    calstore_fetchcomponents_by_range(request->body, fmt, dtstart, dtend, states, attendee,
                                      combine, tzid, calids, sv.store, max, 0, &format, mode, type,
                                      recurring, invitecount, filter, searchopts);
  }
  FreeStrings(&calids);
  ac_FreeArrayOfCompLists(&results);
  ac_err_FreeList(&errors);
  print_headers_helper(request, 200, 0, fmt, sv.charset);
  return 0;
}

int wcap_fetch_deletedcomponents(http_request* request, int command) {
  SessionValues sv = Session(request);
  Begin(request, "fetch_deletedcomponents");
  const char* fmt = FmtOut(request);
  const char* dtstart = Arg(request, "dtstart");
  const char* dtend = Arg(request, "dtend");
  const char* tzid = Arg(request, "tzid");
  const char* tzidout = Arg(request, "tzidout");
  const char* calid = Arg(request, "calid");
  int recurring = cal_parseutil_getBool(Arg(request, "recurring"));
  int attrset = IntArg(request, "attrset", 2);
  int type = wcap_helper_getComponentType(Arg(request, "component-type"));
  array_t* calids = nullptr;
  if (calid != nullptr) cal_parseutil_get_semicolon_array(calid, &calids);
  if (calids == nullptr) calids = array_new();
  if (calids != nullptr && array_count(calids) == 0)
    array_append(calids, strdup(calstore_get_target_calid_to_emit(sv.store, nullptr)));
  cal_compfmt format;
  memset(&format, 0, sizeof format);
  cal_emit_SetupCompFmt(&format, 0, 0, sv.store, tzid, 1, 1, sv.id, getSecurityValue(request),
                        Convert(dtstart), Convert(dtend),
                        calstore_get_target_calid_to_emit(sv.store, nullptr), 0, 1,
                        sv.store == nullptr ? 1 : 0, 0, 1, 1, 0, 0, 0, tzidout, 0, 1, 0, attrset, 0);
  calstore_fetch_deletedcomponents(request->body, fmt, dtstart, dtend, tzid, calids, sv.store,
                                   nullptr, 0, &format, command, type, recurring);
  FreeStrings(&calids);
  print_headers_helper(request, 200, 0, fmt, sv.charset);
  return 0;
}

int wcap_fetchcomponents_by_id(http_request* request, int type) {
  SessionValues sv = Session(request);
  Begin(request, type == 1 ? "fetchevents_by_id" : "fetchtodos_by_id");
  const char* fmt = FmtOut(request);
  const char* tzid = Arg(request, "tzid");
  const char* tzidout = Arg(request, "tzidout");
  const char* calid = Arg(request, "calid");
  const char* uid = Arg(request, "uid");
  const char* rid = Arg(request, "rid");
  int modifier = cal_time_getModifier(Arg(request, "mod"));
  int brief = cal_parseutil_getBool(Arg(request, "brief"));
  uint32_t states = getComponentStateFromSemicolonListOfKeywords(Arg(request, "compstate"));
  int compressed = cal_parseutil_getBool(Arg(request, "compressed"));
  int recurring = cal_parseutil_getBool(Arg(request, "recurring"));
  int relativealarm = IntArg(request, "relativealarm", 0);
  int emailorcalid = cal_parseutil_getBool(Arg(request, "emailorcalid"));
  int attrset = IntArg(request, "attrset", 2);
  cal_compfmt format;
  memset(&format, 0, sizeof format);
  cal_emit_SetupCompFmt(&format, 0, brief, sv.store, tzid, type != 2 ? 1 : 0, type == 2 ? 1 : 0,
                        sv.id, getSecurityValue(request), 0, 0,
                        calstore_get_target_calid_to_emit(sv.store, nullptr), 0, 1,
                        sv.store == nullptr ? 1 : 0, 0, 1, 1, 0, 0, compressed ? 0 : 1, tzidout,
                        relativealarm, 0, emailorcalid, attrset, 0);
  calstore_fetchcomponents_by_ID(request->body, fmt, tzid, calid, uid, rid, modifier, states,
                                 sv.store, type, 0, nullptr, &format, recurring);
  print_headers_helper(request, 200, 0, fmt, sv.charset);
  return 0;
}

int wcap_verifycomponents_by_ids(http_request* request, int type) {
  SessionValues sv = Session(request);
  Begin(request, type == 1 ? "verifyevents_by_ids" : "verifytodos_by_ids");
  const char* fmt = FmtOut(request);
  if (sv.store == nullptr)
    return wcap_helper_print_error_and_headers_only(request, 1, "", sv.charset, fmt);
  array_t* uids = nullptr;
  array_t* rids = nullptr;
  int rc = calstore_verifycomponents_by_ID(Arg(request, "tzid"), Arg(request, "calid"),
                                           Arg(request, "uid"), Arg(request, "rid"), 1, kAllStates,
                                           sv.store, type, 0, &uids, &rids);
  if (rc != 0) {
    FreeStrings(&uids);
    FreeStrings(&rids);
    return wcap_helper_print_error_and_headers_only(request, rc, "", sv.charset, fmt);
  }
  bool ical = IsCalendar(fmt);
  if (ical || IsXml(fmt)) {
    protstream* b = request->body;
    int kind = type == 1 ? 1 : 2;
    if (ical) calparser_ical_header_no_method(b); else calparser_xml_header(b);
    for (unsigned i = 0; uids != nullptr && i < array_count(uids); i++) {
      auto* u = static_cast<const char*>(array_elementat(uids, i));
      auto* r = rids != nullptr ? static_cast<const char*>(array_elementat(rids, i)) : nullptr;
      if (ical) {
        calparser_ical_component_head(b, kind);
        calparser_ical_uid_rid(b, u, r != nullptr ? r : "0");
        calparser_ical_component_tail(b, kind);
      } else {
        calparser_xml_component_head(b, kind);
        calparser_xml_uid_rid(b, u, r != nullptr ? r : "0");
        calparser_xml_component_tail(b, kind);
      }
    }
    if (ical) calparser_ical_tail(b); else calparser_xml_tail(b);
    print_headers_contentType(request, 200, 0, fmt, sv.charset);
  }
  FreeStrings(&uids);
  FreeStrings(&rids);
  return 0;
}

}  // extern "C"
