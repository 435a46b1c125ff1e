// Components built and changed from a request's "name=value" arguments, and the
// expansion of a recurring component into its instances.
//
// Every argument is read and checked first into a staging record; only when all of
// them are usable is the component changed, so an unusable argument leaves the
// component (and the caller's list) as it was.
#include <ctype.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <optional>
#include <string>
#include <vector>

#include "calargs.h"
#include "calib.h"
#include "calmd5.h"
#include "calparser.h"
#include "calparser_comp.h"
#include "calparser_time.h"
#include "calparser_tz.h"
#include "calparser_values.h"
#include "config.h"
#include "internal/permit.h"
#include "iso8601.h"
#include "repeater.h"
#include "strarray.h"

namespace {

constexpr const char* kLib = "calib";
constexpr const char* kBoundKey = "calstore.recurrence.bound";
constexpr int kDefaultBound = 60;
constexpr int32_t kDay = 86400;
// The alarm's flag word: the trigger is a fixed time.
constexpr uint32_t kAbsoluteTrigger = 0x80000000u;
// Longest text copied to an until buffer. With the closing NUL such a buffer needs 18 bytes; a UTC
// time such as 20240131T090000Z takes 16 characters of it.
constexpr size_t kUntilMax = 17;

// The value of an argument: absent, given but empty, or a text.
struct Arg {
  bool given = false;
  std::string value;
  bool empty() const { return value.empty(); }
};

Arg Read(char** argv, const char* name) {
  Arg a;
  if (argv == nullptr || !cal_parseutil_is_an_arg(argv, name)) return a;
  a.given = true;
  // A name without a value stays given with an empty text. Callers tell this from an absent name,
  // since for several arguments empty means "remove".
  if (const char* v = cal_parseutil_arg_value(argv, name)) a.value = v;
  return a;
}

// The result is false in every case, so a check can log and refuse in one return statement.
bool Fail(const char* name, const std::string& value) {
  qzlog(nullptr, QZLOG_DEBUG, "%s: The argument %s=\"%s\" cannot be used.", kLib, name,
        value.c_str());
  return false;
}

bool IsEventType(int type) {
  return type == CALDB_COMP_EVENT || type == CALDB_COMP_RECURRING_EVENT;
}

CALDB_VEVENT* AsEvent(CALDB_COMPONENT* c) { return reinterpret_cast<CALDB_VEVENT*>(c); }
CALDB_VTODO* AsTodo(CALDB_COMPONENT* c) { return reinterpret_cast<CALDB_VTODO*>(c); }

// Times are kept in 32-bit fields where 0 stands for "no time", so 0 is refused along with
// negative times. The last one that fits is 2038-01-19 03:14:07 UTC.
bool FitsRecord(time_t t) { return t > 0 && t <= INT32_MAX; }

// An ISO 8601 basic date or date-time in zone ("Z": UTC).
bool ParseTime(const std::string& text, const char* zone, int32_t* out, bool* date) {
  int y, mo, d, h = 0, mi = 0, s = 0, only = 0;
  if (calparser_validate_isodate(text.c_str(), &y, &mo, &d, &h, &mi, &s, &only) != 0) return false;
  // Sixteen characters are a full date-time plus one more, and that one must be Z:
  // 20240131T090000Z passes here, 20240131T090000X does not.
  if (!only && text.size() == 16 && text[15] != 'Z') return false;
  time_t t = 0;
  int flag = 0;
  // A time outside the 32-bit range is refused like a malformed one. out and date are written only
  // on success, so a failed call leaves the caller's values alone.
  if (calparser_datez_to_timet(text.c_str(), &t, &flag, zone) != 0 || !FitsRecord(t)) return false;
  *out = static_cast<int32_t>(t);
  *date = only != 0;
  return true;
}

bool ParseInt(const std::string& text, long lo, long hi, long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = strtol(text.c_str(), &end, 10);
  // The whole text must be a number, so "5x" fails at the x. Digits too many for a long are
  // clamped by strtol to its ends and then fall outside any narrower range.
  if (*end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

std::string UtcText(time_t t) {
  char buf[32] = "";
  cal_time_timet_to_datez(t, buf);
  return buf;
}

// Owning holders of the records staged for a component.
struct StrList {
  // The holder owns the list until release() hands it on and leaves null behind for the
  // destructor. It must not be copied while it holds a list, as both copies would free it.
  array_t* list = nullptr;
  ~StrList() { strarray_free_and_destroy(&list); }
  array_t* release() {
    array_t* l = list;
    list = nullptr;
    return l;
  }
};

struct AttendeeList {
  array_t* list = nullptr;
  ~AttendeeList() { caldb_FreeList(&list, CALDB_LIST_ATTENDEE); }
};

// Everything the arguments say about a component, checked.
struct Staged {
  // Borrowed from the arguments, the component or the caller, and not freed here. Modify sets it
  // before Stage runs, because every time argument is read with it.
  const char* zone = nullptr;  // the zone of the arguments' wall-clock times
  bool zone_given = false;
  // An unset optional means the arguments say nothing about the field, and Apply then keeps what
  // the component has or works out a value, as it does for the end.
  std::optional<int32_t> start, end;
  bool start_date = false, end_date = false;
  bool start_given = false, end_given = false;
  std::optional<bool> all_day;
  // The value 0 is a request to clear the completion time, which differs from being unset.
  std::optional<int32_t> completed;
  std::optional<long> percent, priority, status, sequence, transparent;
  std::optional<int32_t> latitude, longitude;
  struct Text {
    const char* name;
    char* CALDB_COMPONENT::*field;
    Arg arg;
  };
  Text texts[5] = {{"summary", &CALDB_COMPONENT::summary, {}},
                   {"desc", &CALDB_COMPONENT::description, {}},
                   {"location", &CALDB_COMPONENT::location, {}},
                   {"ovkUrl", &CALDB_COMPONENT::url, {}},
                   {"ovkClass", &CALDB_COMPONENT::compclass, {}}};
  struct List {
    const char* name;
    array_t* CALDB_COMPONENT::*field;
    bool given = false;
    StrList values;
  };
  // The order matters: Modify takes the first four entries as the recurrence lists when it decides
  // whether a new component needs a start. A new kind of list belongs after them.
  List lists[9] = {{"rrules", &CALDB_COMPONENT::rrules, false, {}},
                   {"exrules", &CALDB_COMPONENT::exrules, false, {}},
                   {"rdates", &CALDB_COMPONENT::rdates, false, {}},
                   {"exdates", &CALDB_COMPONENT::exdates, false, {}},
                   {"categories", &CALDB_COMPONENT::categories, false, {}},
                   {"resources", &CALDB_COMPONENT::resources, false, {}},
                   {"relatedTos", &CALDB_COMPONENT::relatedto, false, {}},
                   {"contacts", &CALDB_COMPONENT::contacts, false, {}},
                   {"attachments", &CALDB_COMPONENT::attachments, false, {}}};
  bool attendees_given = false;
  AttendeeList attendees;
  bool organizer_given = false;
  // Owned here until Apply moves it into the component and sets this to null, so the destructor
  // frees just what was not taken.
  CALDB_ORGANIZER* organizer = nullptr;
  std::optional<std::string> orgemail;
  bool alarm_given = false;
  CALDB_VALARM* alarm = nullptr;  // NULL with alarm_given: the alarms are removed
  // Kept as text because a duration can be turned into a time only in Apply, once the final start
  // or due time is known.
  Arg alarm_start;
  ~Staged() {
    caldb_FreeOrganizer(&organizer);
    caldb_FreeAlarm(&alarm);
  }
};

// The context a component is built in.
struct Who {
  // All pointers are borrowed from the caller and have to stay valid until Modify returns.
  const char* language;
  const char* calid;
  int method;
  const char* mail;
  const char* login;
  const char* org_calid;  // the organizer's calendar id derived from "orgUID"
};

bool StageTimes(char** argv, bool todo, const CALDB_COMPONENT* current, Staged* s) {
  Arg all_day = Read(argv, "isAllDay");
  // The all-day switch is read before the times because it decides how they are cut. An empty
  // value counts as absent, here and for the start and end.
  if (all_day.given && !all_day.empty()) {
    long v;
    if (!ParseInt(all_day.value, 0, 1, &v)) return Fail("isAllDay", all_day.value);
    s->all_day = v == 1;
  }
  Arg start = Read(argv, "dtstart");
  if (start.given && !start.empty()) {
    int32_t t;
    // An all-day component starts at midnight of the day written.
    std::string text = s->all_day.value_or(false) ? start.value.substr(0, 8) : start.value;
    if (!ParseTime(text, s->zone, &t, &s->start_date)) return Fail("dtstart", start.value);
    s->start = t;
    s->start_given = true;
  }
  const char* end_name = todo ? "due" : "dtend";
  Arg end = Read(argv, end_name);
  if (end.given && !end.empty()) {
    int32_t t;
    // The cut is the same as for the start: 20240131T170000Z becomes 20240131, which is then read
    // as a date.
    std::string text = s->all_day.value_or(false) ? end.value.substr(0, 8) : end.value;
    if (!ParseTime(text, s->zone, &t, &s->end_date)) return Fail(end_name, end.value);
    s->end = t;
    s->end_given = true;
  }
  if (todo) {
    Arg completed = Read(argv, "completed");
    if (completed.given && !completed.empty()) {
      int32_t t;
      bool date;
      if (!ParseTime(completed.value, s->zone, &t, &date)) return Fail("completed", completed.value);
      s->completed = t;
    } else if (completed.given) {
      s->completed = 0;
    }
  }
  int32_t cur_start = current ? current->start : 0;
  // The new end is held against the new start, or against the component's present one when no
  // start is given. A start of 0 is unknown and skips the test; an end equal to the start is
  // accepted.
  int32_t begin = s->start.value_or(cur_start);
  if (s->end && begin != 0 && *s->end < begin) return Fail(end_name, end.value);
  return true;
}

bool StageNumbers(char** argv, bool todo, Staged* s) {
  struct Row {
    const char* name;
    long lo, hi;
    std::optional<long> Staged::*field;
    bool todo_only;
  };
  // The limit of seq is the full unsigned 32-bit range, 4294967295, so hi needs a 64-bit long.
  // Values are checked here so that the narrowing casts in Apply lose nothing.
  const Row rows[] = {
      {"priority", 0, 9, &Staged::priority, false},
      {"seq", 0, UINT32_MAX, &Staged::sequence, false},
      {"transparent", 0, 1, &Staged::transparent, false},
      {"percent", 0, 100, &Staged::percent, true},
  };
  for (const Row& r : rows) {
    if (r.todo_only && !todo) continue;
    Arg a = Read(argv, r.name);
    if (!a.given || a.empty()) continue;
    long v;
    if (!ParseInt(a.value, r.lo, r.hi, &v)) return Fail(r.name, a.value);
    s->*r.field = v;
  }
  Arg status = Read(argv, "status");
  if (status.given && !status.empty()) {
    long v;
    long lo = todo ? CALPARSER_STATUS_NEEDSACTION : CALPARSER_STATUS_CONFIRMED;
    long hi = todo ? CALPARSER_STATUS_INPROCESS : CALPARSER_STATUS_TENTATIVE;
    if (!ParseInt(status.value, lo, hi, &v)) return Fail("status", status.value);
    s->status = v;
  }
  Arg geo = Read(argv, "geo");
  if (geo.given && !geo.empty()) {
    // Either separator is accepted, and the first one found splits the text. A second one stays in
    // the longitude part and makes its parse fail.
    size_t sep = geo.value.find_first_of(";,");
    if (sep == std::string::npos) return Fail("geo", geo.value);
    char* e1 = nullptr;
    char* e2 = nullptr;
    std::string a = geo.value.substr(0, sep), b = geo.value.substr(sep + 1);
    double lat = strtod(a.c_str(), &e1), lon = strtod(b.c_str(), &e2);
    // The range tests are written as negations so that "nan", which strtod accepts and which
    // compares false with everything, is refused as well.
    if (a.empty() || b.empty() || *e1 != '\0' || *e2 != '\0' || !(fabs(lat) <= 90.0) ||
        !(fabs(lon) <= 180.0))
      return Fail("geo", geo.value);
    // Degrees are stored as whole millionths: "48.137;11.575" gives 48137000 and 11575000. The
    // largest value, 180000000, fits 32 bits.
    s->latitude = static_cast<int32_t>(lround(lat * 1e6));
    s->longitude = static_cast<int32_t>(lround(lon * 1e6));
  }
  return true;
}

// Rules of a ";"-list: a quoted entry is one rule; unquoted entries are the parts of
// a rule, a second FREQ beginning the next one ("FREQ=DAILY;COUNT=4" is one rule).
bool SplitRules(const std::string& text, std::vector<std::string>* rules) {
  // Holds the rule being gathered from unquoted parts. For FREQ=DAILY;COUNT=4;FREQ=WEEKLY the
  // third part finds has_freq set, so FREQ=DAILY;COUNT=4 is pushed and a new rule begins with
  // FREQ=WEEKLY.
  std::string current;
  bool has_freq = false;
  auto flush = [&] {
    if (!current.empty()) rules->push_back(current);
    current.clear();
    has_freq = false;
  };
  size_t pos = 0;
  // pos may equal the size once, after a trailing ";". That gives an empty piece, which is
  // dropped, and the next pos lies past the end and stops the loop.
  while (pos <= text.size()) {
    std::string piece;
    bool quoted = pos < text.size() && text[pos] == '"';
    size_t end;
    if (quoted) {
      size_t close = text.find('"', pos + 1);
      if (close == std::string::npos) return false;
      piece = text.substr(pos + 1, close - pos - 1);
      end = close + 1;
      // After a closing quote only ";" or the end may follow; otherwise the whole list is refused.
      // Inside the quotes a ";" does not split.
      if (end < text.size() && text[end] != ';') return false;
    } else {
      end = text.find(';', pos);
      if (end == std::string::npos) end = text.size();
      piece = text.substr(pos, end - pos);
    }
    // The cast to unsigned char is needed because toupper is undefined for negative char values,
    // which bytes above 127 can be.
    for (char& ch : piece) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    bool freq = piece.compare(0, 5, "FREQ=") == 0 || piece.find(";FREQ=") != std::string::npos;
    if (quoted) {
      // A quoted rule closes the unquoted one gathered so far, which keeps the rules in the order
      // written and stops later parts from joining a rule before the quote.
      flush();
      if (!piece.empty()) rules->push_back(piece);
    } else if (!piece.empty()) {
      if (freq && has_freq) flush();
      current += current.empty() ? piece : ";" + piece;
      has_freq = has_freq || freq;
    }
    pos = end + 1;
  }
  flush();
  return true;
}

// ";"-lists: rules (upper-cased, each with a frequency), dates (as UTC texts, dates
// kept as dates) and plain texts.
bool StageLists(char** argv, Staged* s) {
  for (Staged::List& l : s->lists) {
    Arg a = Read(argv, l.name);
    if (!a.given) continue;
    l.given = true;
    // The list is created even for an empty value. An empty list with given set tells Apply to
    // clear the field, while an absent argument leaves it alone.
    l.values.list = strarray_new();
    if (l.values.list == nullptr) return false;
    if (a.empty()) continue;
    bool rule = l.field == &CALDB_COMPONENT::rrules || l.field == &CALDB_COMPONENT::exrules;
    bool dates = l.field == &CALDB_COMPONENT::rdates || l.field == &CALDB_COMPONENT::exdates;
    array_t* raw = nullptr;
    // A rule contains ";" itself, so rules go through SplitRules and not through the general list
    // reader used for dates and texts.
    if (rule) {
      std::vector<std::string> rules;
      if (!SplitRules(a.value, &rules)) return Fail(l.name, a.value);
      raw = strarray_new();
      for (const std::string& r : rules)
        if (raw == nullptr || strarray_append(raw, r.c_str()) < 0) {
          strarray_free_and_destroy(&raw);
          return false;
        }
    } else if (calparser_recurrence_copyURLEncodedRecurrenceString_to_array(a.value.c_str(), &raw,
                                                                            0, 1) != 0) {
      strarray_free_and_destroy(&raw);
      return false;
    }
    for (unsigned i = 0; i < array_count(raw); i++) {
      std::string v = strarray_elementat(raw, i);
      // SplitRules can return parts that never had a frequency, such as COUNT=4 alone. The text is
      // already upper case, so lower-case input is found too.
      if (rule && v.compare(0, 5, "FREQ=") != 0 && v.find(";FREQ=") == std::string::npos) {
        strarray_free_and_destroy(&raw);
        return Fail(l.name, a.value);
      }
      if (dates) {
        int32_t t;
        bool date;
        if (!ParseTime(v, s->zone, &t, &date)) {
          strarray_free_and_destroy(&raw);
          return Fail(l.name, a.value);
        }
        // Local times become UTC before the duplicate test, so two spellings of one instant meet
        // as one text. In Europe/Berlin 20240131T100000 is stored as 20240131T090000Z, while
        // 20240131 stays a date.
        if (!date) v = UtcText(t);
      }
      // A repeated entry is skipped without an error, and the first one keeps its place.
      if (strarray_indexof(l.values.list, v.c_str(), 0) < 0 &&
          strarray_append(l.values.list, v.c_str()) < 0) {
        strarray_free_and_destroy(&raw);
        return false;
      }
    }
    strarray_free_and_destroy(&raw);
  }
  return true;
}

// The attendee list after the arguments: with "replace" the given entries alone,
// otherwise the current list with the entries merged in (removal entries drop theirs).
bool StageAttendees(char** argv, const CALDB_COMPONENT* current, const Who& who, Staged* s) {
  Arg a = Read(argv, "attendees");
  if (!a.given) return true;
  s->attendees_given = true;
  bool replace = cal_parseutil_is_an_arg(argv, "replace") &&
                 cal_parseutil_getBool(cal_parseutil_arg_value(argv, "replace"));
  // The entries are merged into a copy, so the component's own list stays untouched until Apply,
  // even when a later argument is refused.
  if (current != nullptr && !replace && current->attendees != nullptr &&
      calparser_copy_attendee_arrays(&s->attendees.list, current->attendees) != 0)
    return false;
  // Given but empty: no attendees.
  if (a.empty()) {
    // An empty argument drops the copy made above too, so it removes everyone with or without
    // "replace".
    caldb_FreeList(&s->attendees.list, CALDB_LIST_ATTENDEE);
    return true;
  }
  if (calparser_recurrence_copyURLEncodedAttendee_to_array(a.value.c_str(), &s->attendees.list, 0,
                                                           1, who.login) != 0)
    return Fail("attendees", a.value);
  return true;
}

bool Set(char** field, const std::string& v) { return permit::Replace(field, v.c_str()); }

// The organizer: the one the arguments name, else (for a new component) the calendar
// itself, with the login as SENT-BY-UID when someone else stores into it.
bool StageOrganizer(char** argv, bool existing, const Who& who, Staged* s) {
  Arg calid = Read(argv, "orgCalid"), email = Read(argv, "orgEmail"), cn = Read(argv, "orgCN"),
      uid = Read(argv, "orgUID"), sentby = Read(argv, "sentby"),
      sentby_uid = Read(argv, "sentbyUID");
  // Only orgCalid and orgEmail can name an organizer by themselves. The other arguments add
  // details and need one of these or an id derived from orgUID.
  bool named = !calid.empty() || !email.empty();
  if (existing && !named && !cn.given && !uid.given && !sentby.given && !sentby_uid.given)
    return true;
  if (!named && (!cn.empty() || !uid.empty() || !sentby.empty() || !sentby_uid.empty()) &&
      who.org_calid == nullptr)
    return Fail("orgCN/orgUID/sentby/sentbyUID", "without orgCalid or orgEmail");
  // Reached for an existing component when the remaining arguments are given but all empty: its
  // organizer stays as it is.
  if (existing && !named && who.org_calid == nullptr) return true;
  s->organizer_given = true;
  s->organizer = caldb_NewOrganizer();
  if (s->organizer == nullptr) return false;
  CALDB_ORGANIZER* o = s->organizer;
  std::string address;
  // The first source that has a value wins: orgCalid, the id derived from orgUID, orgEmail as a
  // mailto address, then the calendar being stored into.
  if (!calid.empty())
    address = calid.value;
  else if (who.org_calid != nullptr && *who.org_calid)
    address = who.org_calid;
  else if (!email.empty())
    address = bIsMailto(email.value.c_str()) ? email.value : "mailto:" + email.value;
  else if (who.calid != nullptr)
    address = who.calid;
  if (address.empty()) return Fail("orgCalid", "no organizer");
  // Compared without regard to case. Without a calendar id the comparison is with an empty text,
  // which never matches because address is not empty here.
  bool own = strcasecmp(address.c_str(), who.calid ? who.calid : "") == 0;
  bool ok = Set(&o->caladdress, address);
  if (ok && !cn.empty()) ok = Set(&o->cn, cn.value);
  if (ok && !uid.empty()) ok = Set(&o->userid, uid.value);
  if (ok && !sentby.empty())
    ok = Set(&o->sentby, bIsMailto(sentby.value.c_str()) ? sentby.value : "mailto:" + sentby.value);
  if (ok && !sentby_uid.empty())
    ok = Set(&o->sentbyuserid, sentby_uid.value);
  else if (ok && own && who.login != nullptr && strcasecmp(who.login, address.c_str()) != 0)
    ok = Set(&o->sentbyuserid, who.login);
  if (!ok) return false;
  // orgEmail is kept as written, even when orgCalid supplied the address. The session's mail is
  // used just for the own calendar, since it says nothing about another organizer.
  if (!email.empty())
    s->orgemail = email.value;
  else if (own && who.mail != nullptr && *who.mail)
    s->orgemail = std::string(who.mail);
  return true;
}

// The e-mail alarm: "alarmStart" a fixed time or a duration before or after the start,
// "alarmEmails" its recipients (the session's address when none). "alarmStart" given
// but empty removes the alarms.
bool StageAlarm(char** argv, const Who& who, Staged* s) {
  Arg start = Read(argv, "alarmStart"), emails = Read(argv, "alarmEmails");
  if (!start.given) {
    if (!emails.given) return true;
    return Fail("alarmEmails", "without alarmStart");
  }
  s->alarm_given = true;
  // alarm_given with a null alarm is the staged form of "remove the alarms".
  if (start.empty()) return true;
  s->alarm_start = start;
  s->alarm = caldb_NewAlarm();
  if (s->alarm == nullptr) return false;
  CALDB_VALARM* a = s->alarm;
  a->action = 0;
  char first = start.value[0];
  // The first character chooses the form: -PT15M is a duration, 20240131T084500Z a fixed time.
  if (first == 'P' || first == 'p' || first == '-' || first == '+') {
    CAL_TIME_DURATION d{};
    // The duration is parsed here to check it and its value is dropped; Apply parses it again.
    // storeflags is not touched, and Apply takes 0 there as the mark of a duration.
    if (cal_time_buf_to_duration(start.value.c_str(), &d) != 0) return Fail("alarmStart", start.value);
  } else {
    int32_t t;
    bool date;
    if (!ParseTime(start.value, s->zone, &t, &date)) return Fail("alarmStart", start.value);
    a->trigger = t;
    a->storeflags = static_cast<int32_t>(kAbsoluteTrigger);
  }
  // The recipients belong to the alarm, so a failed return below leaves both to the destructor of
  // Staged.
  a->recipients = strarray_new();
  if (a->recipients == nullptr) return false;
  if (!emails.empty()) {
    if (calparser_recurrence_copyURLEncodedRecurrenceString_to_array(emails.value.c_str(),
                                                                     &a->recipients, 0, 1) != 0)
      return false;
    for (unsigned i = 0; i < array_count(a->recipients); i++) {
      const char* m = strarray_elementat(a->recipients, i);
      // The offset 7 is the length of "mailto:". A single bad address refuses the alarm as a
      // whole.
      if (!isEmailAddress(bIsMailto(m) ? m + 7 : m)) return Fail("alarmEmails", emails.value);
    }
  } else if (who.mail != nullptr && *who.mail) {
    if (strarray_append(a->recipients, who.mail) < 0) return false;
  } else {
    return Fail("alarmStart", "an alarm without recipients");
  }
  return true;
}

// Reads and checks every argument; 1 unusable, 3 out of memory, else 0.
int Stage(char** argv, bool todo, const CALDB_COMPONENT* current,
          const Who& who, Staged* s) {
  Arg tz = Read(argv, "tzid");
  // s->zone already holds this zone, set by Modify. It has to pass here, before the times below
  // are read with it.
  if (!tz.empty()) {
    if (!calparser_isValidTimeZoneID(tz.value.c_str())) {
      Fail("tzid", tz.value);
      return 1;
    }
    s->zone_given = true;
  }
  for (Staged::Text& t : s->texts) t.arg = Read(argv, t.name);
  // The order has a reason: StageTimes settles the all-day switch and the start that its own end
  // check needs, and the first refusal stops the rest.
  if (!StageTimes(argv, todo, current, s) || !StageNumbers(argv, todo, s)) return 1;
  if (!StageLists(argv, s) || !StageAttendees(argv, current, who, s) ||
      !StageOrganizer(argv, current != nullptr, who, s) || !StageAlarm(argv, who, s))
    return 1;
  return 0;
}

int32_t& EndField(CALDB_COMPONENT* c) {
  return IsEventType(c->type) ? AsEvent(c)->end : AsTodo(c)->due;
}
char*& EndZone(CALDB_COMPONENT* c) {
  return IsEventType(c->type) ? AsEvent(c)->endtzid : AsTodo(c)->duetzid;
}

void SetDateFlags(CALDB_COMPONENT* c, bool start_date, bool end_date) {
  c->flags.startdate = start_date ? 1 : 0;
  if (end_date)
    c->flags2 |= CALDB_FLAGS2_ENDDATE;
  else
    c->flags2 &= static_cast<uint16_t>(~CALDB_FLAGS2_ENDDATE);
}

// Moves the staged values into the component; false only when memory runs out.
bool Apply(Staged* s, CALDB_COMPONENT* c, bool existing, const Who& who, const char* zone_id) {
  // Turns false at the first copy that fails, and the && in front of later copies then skips them.
  // The moves of lists and records are not held back by it.
  bool ok = true;
  bool todo = !IsEventType(c->type);
  // Both must be read before the start is overwritten, or the old length is lost.
  int32_t old_start = c->start, old_end = EndField(c);
  if (s->start) c->start = *s->start;
  if (s->end) {
    EndField(c) = *s->end;
  } else if (s->start && existing && old_end != 0) {
    // A moved start keeps the length.
    EndField(c) = old_end - old_start + c->start;
  } else if (s->start && !existing && !todo) {
    // A new event without an end lasts one day when it is a date, and otherwise ends at its start.
    EndField(c) = c->start + (s->all_day.value_or(s->start_date) ? kDay : 0);
  }
  if (s->start_given || s->all_day) {
    // An explicit isAllDay outranks the form of the start text. Without an end argument the end
    // takes the form of the start.
    bool date = s->all_day.value_or(s->start_date);
    bool end_date = s->end_given ? s->end_date : date;
    if (todo && !s->end_given && EndField(c) == 0) end_date = false;
    SetDateFlags(c, date, end_date);
    // The end of an all-day event is exclusive, so an end on the start itself would cover no day:
    // start and end 1706659200 become an end of 1706745600.
    if (date && !todo && EndField(c) <= c->start) EndField(c) = c->start + kDay;
  } else if (s->end_given) {
    SetDateFlags(c, c->flags.startdate != 0, s->end_date);
  }
  // A tzid without any time leaves the zones of an existing component alone. Start and end get the
  // same zone, as both were read in it.
  if (s->zone_given && (s->start_given || s->end_given || !existing)) {
    ok = ok && permit::Replace(&c->starttzid, zone_id);
    ok = ok && permit::Replace(&EndZone(c), zone_id);
  }
  if (todo) {
    CALDB_VTODO* t = AsTodo(c);
    if (s->completed) t->completed = *s->completed;
    if (s->percent) t->percent = static_cast<int32_t>(*s->percent);
  }
  // An absent argument keeps the text, while one given empty passes null and so leaves the field
  // without one.
  for (Staged::Text& t : s->texts)
    if (t.arg.given) ok = ok && permit::Replace(&(c->*t.field), t.arg.empty() ? nullptr : t.arg.value.c_str());
  if (s->priority) c->flags.priority = static_cast<uint16_t>(*s->priority);
  if (s->status) c->flags.status = static_cast<uint16_t>(*s->status);
  if (s->sequence) c->sequence = static_cast<uint32_t>(*s->sequence);
  if (s->transparent) {
    if (*s->transparent)
      c->flags2 |= CALDB_FLAGS2_TRANSP;
    else
      c->flags2 &= static_cast<uint16_t>(~CALDB_FLAGS2_TRANSP);
  }
  if (s->latitude) {
    c->latitude = *s->latitude;
    c->longitude = *s->longitude;
  }
  for (Staged::List& l : s->lists) {
    if (!l.given) continue;
    array_t*& field = c->*l.field;
    strarray_free_and_destroy(&field);
    // The old list is freed first. An empty staged list becomes null in the component, and its
    // holder still owns and frees it.
    field = array_count(l.values.list) > 0 ? l.values.release() : nullptr;
  }
  if (s->attendees_given) {
    caldb_FreeList(&c->attendees, CALDB_LIST_ATTENDEE);
    c->attendees = s->attendees.list;
    // Set to null because the component owns the list now; otherwise the destructor would free it
    // a second time.
    s->attendees.list = nullptr;
  }
  if (s->organizer_given) {
    caldb_FreeOrganizer(&c->organizer);
    c->organizer = s->organizer;
    s->organizer = nullptr;
  }
  if (s->orgemail) ok = ok && permit::Replace(&c->orgemail, s->orgemail->c_str());
  if (s->alarm_given) {
    int kind = todo ? CALDB_COMP_ALARM_TODO : CALDB_COMP_ALARM_EVENT;
    // The arguments describe one alarm, which replaces all the earlier ones.
    caldb_FreeList(&c->alarms, kind);
    if (s->alarm != nullptr) {
      if (s->alarm->storeflags == 0) {
        // A duration counts from the start (from the due time of a todo that has one).
        CAL_TIME_DURATION d{};
        cal_time_buf_to_duration(s->alarm_start.value.c_str(), &d);
        // This must come after the start and end were set above. With start 1706691600, -PT15M
        // gives the trigger 1706690700.
        time_t base = todo && EndField(c) != 0 ? EndField(c) : c->start;
        time_t trigger = base;
        if (cal_time_addDurationToTimeT(&d, base, &trigger) != 0 || !FitsRecord(trigger))
          trigger = base;
        s->alarm->trigger = static_cast<int32_t>(trigger);
      }
      c->alarms = array_new();
      if (c->alarms == nullptr) return false;
      array_append(c->alarms, s->alarm);
      s->alarm = nullptr;
    }
  }
  // Language and calendar id are given to a new component alone; a change does not move an
  // existing one to another calendar.
  if (!existing) {
    if (who.language != nullptr && *who.language && c->language == nullptr)
      ok = ok && permit::Replace(&c->language, who.language);
    if (who.calid != nullptr) ok = ok && permit::Replace(&c->calid, who.calid);
  }
  return ok;
}

void FreeAppended(array_t* list, unsigned from) {
  // Entries are taken from the end until the list has its former length, so those the caller had
  // before are kept. Each leaves the list before it is freed.
  while (array_count(list) > from) {
    unsigned last = array_count(list) - 1;
    auto* c = static_cast<CALDB_COMPONENT*>(array_elementat(list, last));
    array_removeat(list, last);
    caldb_FreeComponent(&c);
  }
}

void WriteUntil(char* until, const std::string& text) {
  if (until == nullptr) return;
  // A longer text is cut at the limit. An empty text resets the buffer, and a null buffer means
  // that the caller does not want the value.
  size_t n = text.size() < kUntilMax ? text.size() : kUntilMax;
  memcpy(until, text.data(), n);
  until[n] = '\0';
}

// One instance of master at start (recurrence id start, alarms moved along); NULL
// when memory runs out.
CALDB_COMPONENT* Instance(const CALDB_COMPONENT* master, time_t start) {
  bool event = IsEventType(master->type);
  CALDB_COMPONENT* inst = caldb_NewComponent(event ? CALDB_COMP_EVENT : CALDB_COMP_TODO);
  if (inst == nullptr) return nullptr;
  calparser_recurrence_copyComponentPeriodExceptAlarms(inst, master, nullptr, start);
  // Type and master flag are set after the copy, so that nothing taken over from the series can
  // make the instance look like a recurring one.
  inst->type = event ? CALDB_COMP_EVENT : CALDB_COMP_TODO;
  inst->flags.master = 0;
  // A todo without a due time keeps none.
  if (!event && reinterpret_cast<const CALDB_VTODO*>(master)->due == 0) AsTodo(inst)->due = 0;
  if (array_count(master->alarms) > 0) {
    inst->alarms = array_new();
    if (inst->alarms == nullptr ||
        calparser_recurrence_copyAlarms(master->alarms, master->start, start, inst->alarms) == 3) {
      caldb_FreeComponent(&inst);
      return nullptr;
    }
  }
  // Expand gives the master a uid beforehand, so an instance without one means that its copy
  // failed.
  if (resetOriginalDtStartXTokenToNewTime(inst) != 0 || inst->uid == nullptr) {
    caldb_FreeComponent(&inst);
    return nullptr;
  }
  return inst;
}

// Appends the instances of master to *list. A component without recurrence lists,
// and one instance changed alone (modifier 1, rules unchanged), is appended as one
// copy. 0; 1 bad argument, or a rule that finds no instance within the search bound of
// the expansion; 3 out of memory (nothing appended).
int Expand(array_t** list, CALDB_COMPONENT* master, const char* zone, const char* fallback,
           int modifier, int rchange, int include_start, int* count, char* until) {
  if (list == nullptr || master == nullptr) return 1;
  if (count != nullptr) *count = 0;
  WriteUntil(until, "");
  // Remembers whether the list was made here, so that a failed expansion can take it away again
  // and never destroys a list of the caller.
  bool created = *list == nullptr;
  if (created && (*list = array_new()) == nullptr) return 3;
  // The new uid is written into the master itself, so the instances share it and the caller's
  // component keeps it too.
  if (master->uid == nullptr) {
    char guid[65] = "";
    cal_GetGuidString(guid, sizeof guid);
    if (!permit::Replace(&master->uid, guid)) return 3;
  }
  // Marks where the new entries begin, for FreeAppended.
  unsigned from = array_count(*list);
  if (!permit::HasRules(master) || (master->rid != 0 && modifier == 1 && !rchange)) {
    CALDB_COMPONENT* copy = nullptr;
    calparser_copyConstructorComponent(master, &copy);
    if (copy == nullptr) return 3;
    array_append(*list, copy);
    // On this path count stays 0 and until stays empty, although one component was appended.
    // Callers can tell it from an expansion by that.
    return 0;
  }
  int bound = config_get_int(config_getdefaultcache(), kBoundKey, kDefaultBound);
  array_t* dates = array_new();
  if (dates == nullptr) return 3;
  int rc = parser_GenerateDates(master->start, master->rrules, master->rdates, master->exrules,
                                master->exdates, bound, dates, zone, fallback, include_start);
  // A skipped text is not fatal: the dates from the other texts are still used.
  if (rc == 2)
    qzlog(nullptr, QZLOG_DEBUG, "%s: A recurrence text of %s was skipped.", kLib, master->uid);
  if (rc == RECURRENCE_NOINSTANCE) {
    qzlog(nullptr, QZLOG_WARNING,
          "%s: Recurrence of %s refused: a rule gives no instance within the search bound of "
          "one expansion.",
          kLib, master->uid);
    calparser_recurrence_FreeTimeTPtrArrayAndDestroy(&dates);
    if (created) array_free_and_destroy(list);
    return 1;
  }
  // Code 3 ends the expansion; any other code left at this point goes on with the dates gathered.
  rc = rc == 3 ? 3 : 0;
  std::string last;
  int n = 0;
  for (unsigned i = 0; rc == 0 && i < array_count(dates); i++) {
    time_t t = *static_cast<time_t*>(array_elementat(dates, i));
    // The loop ends at the first start that does not fit, and dates behind it are not looked at.
    // The instances made so far are kept and counted.
    if (!FitsRecord(t)) break;
    CALDB_COMPONENT* inst = Instance(master, t);
    if (inst == nullptr) {
      rc = 3;
      break;
    }
    array_append(*list, inst);
    last = UtcText(t);
    n++;
  }
  calparser_recurrence_FreeTimeTPtrArrayAndDestroy(&dates);
  if (rc != 0) {
    // Takes back the instances already appended, so that running out of memory halfway leaves no
    // partial series.
    FreeAppended(*list, from);
    if (created) array_free_and_destroy(list);
    return rc;
  }
  if (count != nullptr) *count = n;
  // until receives the UTC start of the last instance appended, or an empty text when there was
  // none.
  WriteUntil(until, last);
  return 0;
}

const char* ZoneOf(char** argv, const char* default_zone, const char* tzid) {
  // The order is the request's argument, the caller's tzid, the default zone, then the built-in
  // one. The pointer is borrowed from whichever matched.
  if (const char* z = cal_parseutil_arg_value(argv, "tzid")) return z;
  if (tzid != nullptr && *tzid) return tzid;
  return default_zone != nullptr && *default_zone ? default_zone : permit::kDefaultZone;
}

// The wall clock a series runs on: its start zone, else the request's.
const char* SeriesZone(const CALDB_COMPONENT* c, char** argv, const char* default_zone,
                       const char* tzid) {
  if (c->starttzid != nullptr && *c->starttzid) return c->starttzid;
  return ZoneOf(argv, default_zone, tzid);
}

int Modify(char** argv, const char* default_zone, int todo, CALDB_COMPONENT* c, bool existing,
           const Who& who) {
  Staged s;
  const char* zone = ZoneOf(argv, default_zone, nullptr);
  // A component being changed keeps reading times in its own zone unless told otherwise.
  if (existing && !cal_parseutil_arg_value(argv, "tzid") && c->starttzid != nullptr &&
      calparser_isValidTimeZoneID(c->starttzid))
    zone = c->starttzid;
  s.zone = zone;
  // For a new component null is passed as the current one, so its fresh fields are not taken for
  // earlier values to compare or merge with.
  int rc = Stage(argv, todo != 0, existing ? c : nullptr, who, &s);
  if (rc != 0) return rc;
  // A new event, and any new series, needs its start.
  bool rules = false;
  for (int i = 0; i < 4; i++) rules = rules || array_count(s.lists[i].values.list) > 0;
  if (!existing && !s.start && (!todo || rules)) {
    Fail("dtstart", "");
    return 1;
  }
  // zone may point into c->starttzid. That happens only without a tzid argument, and then Apply
  // does not replace the string it points to.
  return Apply(&s, c, existing, who, zone) ? 0 : 3;
}

}  // namespace

extern "C" {

OVK_EXPORT int urlencoded_to_list(char** argv, array_t** list, const char* default_zone,
                                  const char* language, int todo, const char* calid, int method,
                                  const char* mail, const char* login, const char* domain,
                                  int* count, char* until, const char* org_calid,
                                  int include_start) {
  (void)domain;
  // Both outputs are reset before the checks, so they are defined on failure as well.
  if (count != nullptr) *count = 0;
  WriteUntil(until, "");
  if (argv == nullptr || list == nullptr) return 1;
  // This component is a working master. Expand appends copies of it, so it is freed below whatever
  // the result.
  CALDB_COMPONENT* c = caldb_NewComponent(todo ? CALDB_COMP_TODO : CALDB_COMP_EVENT);
  if (c == nullptr) return 1;
  Who who{language, calid, method, mail, login, org_calid};
  int rc = Modify(argv, default_zone, todo, c, false, who);
  if (rc == 0) {
    const char* uid = cal_parseutil_arg_value(argv, "uid");
    char guid[65] = "";
    // The given uid is taken over as it is; a new one is generated only in its absence. guid must
    // outlive the Replace below, which copies from it through uid.
    if (uid == nullptr) {
      cal_GetGuidString(guid, sizeof guid);
      uid = guid;
    }
    int32_t now = static_cast<int32_t>(time(nullptr));
    // One reading of the clock serves all three fields, so they agree on a new component.
    c->created = c->lastmod = c->dtstamp = now;
    // A method other than REQUEST or REPLY is stored as PUBLISH. With attendees the state is
    // pending, without them completed.
    uint32_t m = method == CALDB_METHOD_REQUEST || method == CALDB_METHOD_REPLY
                     ? static_cast<uint32_t>(method)
                     : CALDB_METHOD_PUBLISH;
    c->state = CALDB_COMPSTATE(m, array_count(c->attendees) > 0 ? CALDB_STATE_PENDING
                                                                : CALDB_STATE_COMPLETED);
    if (!permit::Replace(&c->uid, uid)) rc = 3;
  }
  // The result is gathered in a list of its own, so the caller's list is touched only after
  // everything has succeeded.
  array_t* built = nullptr;
  int n = 0;
  char text[kUntilMax + 1] = "";
  if (rc == 0)
    rc = Expand(&built, c, ZoneOf(argv, default_zone, nullptr), default_zone, 4, 1,
                include_start, &n, text);
  caldb_FreeComponent(&c);
  // Exclusions can remove every date of a series. Storing nothing would look like success, so this
  // is an error.
  if (rc == 0 && array_count(built) == 0) {
    qzlog(nullptr, QZLOG_DEBUG, "%s: The recurrence leaves no instance.", kLib);
    rc = 1;
  }
  if (rc != 0) {
    caldb_FreeList(&built, CALDB_COMP_COMPONENT);
    array_free_and_destroy(&built);
    // All failures are reported as 1 here, running out of memory included.
    return 1;
  }
  if (*list == nullptr) {
    *list = built;
  } else {
    // The entries pass to the caller's list by pointer, so afterwards the container alone is
    // released and not the components.
    for (unsigned i = 0; i < array_count(built); i++) array_append(*list, array_elementat(built, i));
    array_delete(built);
  }
  if (count != nullptr) *count = n;
  WriteUntil(until, text);
  return 0;
}

OVK_EXPORT int urlencoded_modify_component(char** argv, const char* default_zone,
                                           const char* language, int todo,
                                           CALDB_COMPONENT** component, int existing,
                                           const char* calid, int method, const char* mail,
                                           const char* login, const char* domain,
                                           const char* org_calid) {
  (void)domain;
  if (component == nullptr || *component == nullptr) return 1;
  Who who{language, calid, method, mail, login, org_calid};
  // The component is changed in place and not expanded; uid, time stamps and state are not set
  // here. With existing 0 it is handled as new, so an event needs dtstart.
  int rc = Modify(argv, default_zone, todo, *component, existing != 0, who);
  return rc == 0 ? 0 : 1;
}

OVK_EXPORT int urlencoded_expand_component(char** argv, array_t** list, const char* default_zone,
                                           int todo, CALDB_COMPONENT** component, int unused,
                                           int rchange, int* count, char* until,
                                           int include_start) {
  (void)todo;
  (void)unused;
  if (component == nullptr || *component == nullptr) return 1;
  // Modifier 4 makes rchange without effect here. Unlike urlencoded_to_list, this passes code 3 on
  // to the caller.
  return Expand(list, *component, SeriesZone(*component, argv, default_zone, nullptr),
                default_zone, 4, rchange, include_start, count, until);
}

OVK_EXPORT int urlencoded_expand_component_no_argv(array_t** list, const char* default_zone,
                                                   const char* tzid, int modifier, int rchange,
                                                   int todo, CALDB_COMPONENT** component,
                                                   int unused, int include_start, int* count,
                                                   char* until) {
  (void)todo;
  (void)unused;
  if (component == nullptr || *component == nullptr) return 1;
  // modifier and rchange come from the caller here: 1 and 0 on a component with a recurrence id
  // append one copy even if it has rules. The zone is the component's own, then tzid, then the
  // default.
  return Expand(list, *component, SeriesZone(*component, nullptr, default_zone, tzid), default_zone,
                modifier, rchange, include_start, count, until);
}

}  // extern "C"
