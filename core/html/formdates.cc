// Dates of the editor forms and the e-mail alarm of a component.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calparser_time.h"
#include "formconv.h"
#include "formexpand.h"
#include "formhandlers.h"
#include "internal/formexpand_internal.h"
#include "pageprefs.h"
#include "pageutil.h"
#include "pageview.h"
#include "strarray.h"

namespace {

// The page layer's absolute-trigger bit of an alarm (read back by the attendee printer).
constexpr int32_t kAbsoluteTrigger = 1;

// Fills up with zeros on the left and never cuts: "7" at width 2 becomes "07", a missing year at
// width 4 becomes "0000", and a text that is already too long passes unchanged for the date parser
// to judge.
std::string Padded(const char* value, size_t width) {
  std::string v = value != nullptr ? value : "";
  return v.size() >= width ? v : std::string(width - v.size(), '0') + v;
}

_CALDICT* ArgsOf(CBUserStat* user) { return user != nullptr ? user->args : nullptr; }

// The name is that of a form field. The text stays owned by the argument dictionary, so callers
// copy what they keep.
const char* Present(CBUserStat* user, const char* name) {
  _CALDICT* args = ArgsOf(user);
  return args != nullptr ? static_cast<const char*>(caldict_get(args, name, 0)) : nullptr;
}

// A time the record's 32-bit fields cannot hold is as invalid as a date that does not
// exist: stored, it would wrap to another century.
int ToTime(const std::string& text, time_t* t, const char* tzid) {
  time_t out = 0;
  int rc = calparser_datez_to_timet(text.c_str(), &out, nullptr, tzid);
  // The target is written only on success, so after any nonzero result the caller's time still has
  // its old value.
  if (rc == 0 && (out < INT32_MIN || out > INT32_MAX)) rc = 2;
  if (rc == 0) *t = out;
  return rc;
}

bool IsEvent(const CALDB_COMPONENT* c) { return c->type == 0; }
// The cast holds only while the component record stands at the very start of the task record; call
// it only when IsEvent is false.
CALDB_VTODO* AsTask(CALDB_COMPONENT* c) { return reinterpret_cast<CALDB_VTODO*>(c); }

// The recipients of the component's alarms of kind 0 (the ones a fresh alarm replaces).
std::vector<std::string> AlarmRecipients(const CALDB_COMPONENT* c) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < array_count(c->alarms); ++i) {
    auto* alarm = static_cast<const CALDB_VALARM*>(array_elementat(c->alarms, i));
    if (alarm == nullptr || alarm->kind != 0) continue;
    for (unsigned j = 0; j < array_count(alarm->recipients); ++j)
      if (const char* r = strarray_elementat(alarm->recipients, j)) out.push_back(r);
  }
  return out;
}

// Removes every kind-0 alarm of the component and returns a new one with an empty
// recipient list (NULL when memory runs out).
CALDB_VALARM* FreshAlarm(CALDB_COMPONENT* c) {
  // The new alarm is not in the component's list yet, so each path of a caller must end in Attach
  // or Drop. The old ones are already gone: a form refused after this point leaves the component
  // without a kind 0 alarm.
  CALDB_VALARM* alarm = get_new_alarm_and_clean_alarmlist(&c->alarms, 0);
  if (alarm == nullptr) return nullptr;
  if (alarm->recipients == nullptr) alarm->recipients = strarray_new();
  return alarm;
}

// Takes the pointer by value, so the caller's own copy dangles afterwards and must not be used
// again.
void Drop(CALDB_VALARM* alarm) { caldb_FreeAlarm(&alarm); }

// Takes over the alarm in every case: it goes into the list, or is freed when no list can be made.
// Callers therefore do not touch their pointer after this call.
void Attach(CALDB_COMPONENT* c, CALDB_VALARM* alarm) {
  if (c->alarms == nullptr) c->alarms = array_new();
  if (c->alarms == nullptr) {
    Drop(alarm);
    return;
  }
  array_append(c->alarms, alarm);
}

void RemoveKindZero(CALDB_COMPONENT* c) {
  // Runs from the end because a removal moves the later entries down; going forward would skip the
  // entry after each removed one.
  for (unsigned i = array_count(c->alarms); i > 0; --i) {
    auto* alarm = static_cast<CALDB_VALARM*>(array_elementat(c->alarms, i - 1));
    if (alarm != nullptr && alarm->kind == 0) {
      array_removeat(c->alarms, i - 1);
      caldb_FreeAlarm(&alarm);
    }
  }
}

// Blanks around the address are not part of it; anything but a mail address is dropped.
void AddRecipient(CALDB_VALARM* alarm, const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos || alarm->recipients == nullptr) return;
  // A first non-blank character exists at this point, so the search for the last one always
  // succeeds. A "mailto:" in front is kept in the stored text.
  std::string address = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  if (pageview::IsMailAddress(address.c_str())) strarray_append(alarm->recipients, address.c_str());
}

}  // namespace

namespace pageview {

// Accepts an optional "mailto:" in any case, then exactly one "@" with text on both sides. The
// local part must be printable ASCII without blanks or the listed special characters; the domain
// may hold letters, digits, "-" and ".". So "a@b" passes, while "a@", "@b" and "a@b@c" do not.
bool IsMailAddress(const char* text) {
  if (text == nullptr) return false;
  if (strncasecmp(text, "mailto:", 7) == 0) text += 7;
  const char* at = strchr(text, '@');
  if (at == nullptr || at == text || strchr(at + 1, '@') != nullptr || at[1] == '\0') return false;
  for (const char* p = text; p < at; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= ' ' || c >= 0x7f || strchr("\"(),:;<>[\\]", c) != nullptr) return false;
  }
  for (const char* p = at + 1; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!isalnum(c) && c != '-' && c != '.') return false;
  }
  // A domain may not begin or end with a dot. The last index is valid because the checks above
  // leave at least three characters.
  return at[1] != '.' && text[strlen(text) - 1] != '.';
}

namespace {

std::string Bare(const char* address) {
  std::string a = address != nullptr ? address : "";
  if (strncasecmp(a.c_str(), "mailto:", 7) == 0) a.erase(0, 7);
  return a;
}

// Only the first address is stripped of "mailto:" here; the second has to come from Bare already.
// An empty second address matches nothing, so a component with blank address fields does not match
// by accident.
bool SameAddress(const char* a, const std::string& b) {
  return a != nullptr && !b.empty() && strcasecmp(Bare(a).c_str(), b.c_str()) == 0;
}

}  // namespace

// The user's own mail is tried first, then both address fields of each attendee, all without
// regard to case or a leading "mailto:". A null user or component just skips its part.
bool MayReceiveAlarm(CBUserStat* user, const CALDB_COMPONENT* c, const char* address) {
  const std::string wanted = Bare(address);
  if (user != nullptr && SameAddress(user->mail, wanted)) return true;
  for (unsigned i = 0; c != nullptr && i < array_count(c->attendees); ++i) {
    auto* a = static_cast<const CALDB_ATTENDEE*>(array_elementat(c->attendees, i));
    if (a != nullptr && (SameAddress(a->caladdress, wanted) || SameAddress(a->str1, wanted)))
      return true;
  }
  return false;
}

void RestrictAlarmRecipients(CBUserStat*, CALDB_COMPONENT* c, const std::vector<std::string>&) {
  for (unsigned i = 0; c != nullptr && i < array_count(c->alarms); ++i) {
    auto* alarm = static_cast<CALDB_VALARM*>(array_elementat(c->alarms, i));
    if (alarm == nullptr || alarm->kind != 0) continue;
    // Every address the person gave (or the event had) is kept, colleagues and lists
    // included; only a text that is no address goes.
    for (unsigned j = array_count(alarm->recipients); j > 0; --j) {
      const char* r = strarray_elementat(alarm->recipients, j - 1);
      if (!IsMailAddress(r)) {
        free(array_elementat(alarm->recipients, j - 1));
        array_removeat(alarm->recipients, j - 1);
      }
    }
  }
}

}  // namespace pageview

extern "C" {

// The arguments from year to pm are names of form fields, not values. Their texts are joined to
// one local time such as "20240305T150000", which is read in tzid. Returns 0 on success; otherwise
// the target is left alone.
int html_BuildDateFromForm(CBUserStat* user, time_t* t, const char* year, const char* month,
                           const char* day, const char* hour, const char* minute, const char* pm,
                           const char* tzid, int slot) {
  if (t == nullptr) return 1;
  // Any preference but "24" means the twelve-hour clock.
  bool twelve = strcmp(cal_GetUserPref("uyClock", slot), "24") != 0;
  std::string text = Padded(Present(user, year), 4) + Padded(Present(user, month), 2) +
                     Padded(Present(user, day), 2) + "T";
  int h = safe_atoi(Present(user, hour), 0);
  if (twelve) {
    // Twelve counts as zero before the afternoon is added: 12 am gives 0, 12 pm gives 12 and 3 pm
    // gives 15. Without this step noon would become hour 24.
    if (h == 12) h = 0;
    const char* afternoon = Present(user, pm);
    if (afternoon != nullptr && strcmp(afternoon, "1") == 0) h += 12;
  }
  char hh[16];
  snprintf(hh, sizeof hh, "%.2d", h);
  text += Padded(hh, 2) + Padded(Present(user, minute), 2) + "00";
  return ToTime(text, t, tzid);
}

// Joins the date of the form with the clock time that base has in the same zone, so a component
// can move to another day and keep its hour.
int html_BuildDateFromFormNoTime(CBUserStat* user, time_t* t, time_t base, const char* year,
                                 const char* month, const char* day, const char* tzid, int) {
  if (t == nullptr) return 1;
  std::string text = Padded(Present(user, year), 4) + Padded(Present(user, month), 2) +
                     Padded(Present(user, day), 2) + "T";
  char local[64] = "";
  calparser_strtime(local, sizeof local, "%Y%m%dT%H%M%SZ", base, tzid);
  // The time sits at offset 9, after "YYYYMMDDT", and is six digits long: "20240305T143000Z"
  // yields "143000". Anything shorter than 15 characters has no full time to copy.
  if (strlen(local) < 15) return 1;
  text.append(local + 9, 6);
  return ToTime(text, t, tzid);
}

int html_BuildAllDayDateFromForm(CBUserStat* user, time_t* t, const char* year,
                                 const char* month, const char* day, const char* tzid) {
  if (t == nullptr) return 1;
  std::string text = Padded(Present(user, year), 4) + Padded(Present(user, month), 2) +
                     Padded(Present(user, day), 2) + "T120000";
  // The day is stored as noon in tzid. Unlike its siblings this one folds every failure into 1, so
  // a date out of range cannot be told from a malformed one.
  return ToTime(text, t, tzid) == 0 ? 0 : 1;
}

// Builds the kind 0 alarm from the fields of the editor form. Returns 0 when done or when there
// was nothing to do, -1 for a bad amount or date, -2 for an unknown unit and -3 for a relative
// alarm on a task without a due time.
int html_NewAlarm(int slot, CBUserStat* user, CALDB_COMPONENT* c) {
  if (c == nullptr) return 0;
  const char* remind = form_given(ArgsOf(user), "Remind");
  if (remind == nullptr || strcmp(remind, "on") != 0) {
    RemoveKindZero(c);
    return 0;
  }
  const std::vector<std::string> had = AlarmRecipients(c);
  CALDB_VALARM* alarm = FreshAlarm(c);
  if (alarm == nullptr) return 0;
  const char* others = form_given(ArgsOf(user), "Others");
  // Without "Others" the alarm is attached as created: neither trigger nor message is read from
  // the form.
  if (others == nullptr) {
    Attach(c, alarm);
    return 0;
  }
  FormZone zone(slot);
  const char* type = form_given(ArgsOf(user), "triggertype");
  if (type != nullptr && strcmp(type, "relative") == 0) {
    alarm->word1 &= ~kAbsoluteTrigger;
    const char* amount_text = form_given(ArgsOf(user), "dur_time");
    unsigned long amount = 0;
    if (amount_text != nullptr) {
      // strtoul would accept leading blanks and a sign, and would turn "-5" into a huge positive
      // number, so the text has to begin with a digit.
      if (!isdigit(static_cast<unsigned char>(amount_text[0]))) {
        Drop(alarm);
        return -1;
      }
      errno = 0;
      amount = strtoul(amount_text, nullptr, 10);
      // Beyond what a trigger time holds: refused as a malformed amount.
      if (errno == ERANGE) {
        Drop(alarm);
        return -1;
      }
    }
    const char* before = form_given(ArgsOf(user), "before");
    // Minutes are the default when no unit is sent; a unit that is sent must be "mns", "hrs" or
    // "dys".
    long unit = 60;
    if (before != nullptr && strcmp(before, "hrs") == 0)
      unit = 3600;
    else if (before != nullptr && strcmp(before, "dys") == 0)
      unit = 86400;
    else if (before != nullptr && strcmp(before, "mns") != 0) {
      Drop(alarm);
      return -2;
    }
    // Compared before multiplying, so the product fits 32 bits and the casts below lose nothing.
    // For days the limit is 2147483647 / 86400 = 24855.
    if (amount > static_cast<unsigned long>(INT32_MAX / unit)) {
      Drop(alarm);
      return -1;
    }
    long offset = static_cast<long>(amount) * unit;
    // An event's alarm counts back from its start: 2 hours give start minus 7200. A task has only
    // its due time to count from, so one without it is refused.
    if (!IsEvent(c)) {
      if (AsTask(c)->due == 0) {
        Drop(alarm);
        return -3;
      }
      alarm->trigger =
          static_cast<int32_t>(setTaskAlarmTrigger(AsTask(c), static_cast<int>(offset), zone.text));
    } else {
      alarm->trigger = static_cast<int32_t>(c->start - offset);
    }
  } else {
    alarm->word1 |= kAbsoluteTrigger;
    time_t t = 0;
    if (html_BuildDateFromForm(user, &t, "trigccyy", "trigmm", "trigdd", "trighr", "trigmn",
                               "trigpm", zone.text, slot) != 0) {
      addError(user, "INVALID_STARTDATETIME", nullptr);
      Drop(alarm);
      return -1;
    }
    alarm->trigger = static_cast<int32_t>(t);
  }
  // Pieces end at "," or ";", and blanks or repeated separators before a piece are skipped. At the
  // end of the text n is 0 and p rests on the terminator, which ends the loop.
  for (const char* p = others; *p != '\0';) {
    p += strspn(p, " ,;");
    size_t n = strcspn(p, ",;");
    if (n > 0) AddRecipient(alarm, std::string(p, n));
    p += n;
  }
  if (const char* message = Present(user, "reminderMessage")) {
    free(alarm->description);
    alarm->description = strdup(message);
  }
  // Attached first because the filter after it walks the component's own alarm list.
  Attach(c, alarm);
  pageview::RestrictAlarmRecipients(user, c, had);
  return 0;
}

void expand_alarms(CALDB_COMPONENT* c, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (c == nullptr || holder == nullptr || holder->user == nullptr) return;
  CBUserStat* user = holder->user;
  // Two sets of fields lead here. "Others" marks the editor form and is passed on, its result
  // ignored; otherwise the e_alarm_ fields are read.
  if (form_given(user->args, "Others") != nullptr) {
    html_NewAlarm(slot, user, c);
    return;
  }
  const char* on = Present(user, "e_alarm_on");
  if (on != nullptr && on[0] == '0') {
    // The whole list goes here, alarms of other kinds too, unlike in RemoveKindZero.
    caldb_FreeList(&c->alarms, IsEvent(c) ? CALDB_COMP_ALARM_EVENT : CALDB_COMP_ALARM_TODO);
    return;
  }
  const char* emails = Present(user, "e_alarm_emails");
  // Without an address field the existing alarms stay untouched, as FreshAlarm has not run yet.
  if (emails == nullptr) return;
  const std::vector<std::string> had = AlarmRecipients(c);
  CALDB_VALARM* alarm = FreshAlarm(c);
  if (alarm == nullptr) return;
  long offset = safe_atoi(form_given(user->args, "e_alarm_offset"), 0);
  const char* absolute = form_given(user->args, "e_alarm_absolute_trigger");
  if (absolute != nullptr && safe_atoi(absolute, 0) != 0) alarm->word1 |= kAbsoluteTrigger;
  if (const char* description = Present(user, "e_alarm_description")) {
    free(alarm->description);
    alarm->description = strdup(description);
  }
  // Splits at ";" only. The piece is added before the end test so that the last one, which has no
  // separator behind it, is not lost; empty pieces are dropped by AddRecipient.
  for (const char* p = emails;;) {
    size_t n = strcspn(p, ";");
    AddRecipient(alarm, std::string(p, n));
    if (p[n] == '\0') break;
    p += n + 1;
  }
  // A given absolute time decides the trigger by itself, in seconds, and offset and units are not
  // used.
  if (const char* at = form_given(user->args, "e_alarm_absolute_time")) {
    alarm->trigger = safe_atoi(at, 0);
    Attach(c, alarm);
    pageview::RestrictAlarmRecipients(user, c, had);
    return;
  }
  const char* units = form_given(user->args, "e_alarm_units");
  if (units == nullptr) {
    Drop(alarm);
    return;
  }
  // Codes 1, 2 and 3 are minutes, hours and days: offset 15 with units 1 gives 900. Other codes
  // leave the offset in seconds.
  switch (safe_atoi(units, 1)) {
    case 1: offset *= 60; break;
    case 2: offset *= 3600; break;
    case 3: offset *= 86400; break;
    default: break;
  }
  if (!IsEvent(c)) {
    FormZone zone(slot);
    alarm->trigger =
        static_cast<int32_t>(setTaskAlarmTrigger(AsTask(c), static_cast<int>(offset), zone.text));
  } else {
    alarm->trigger = static_cast<int32_t>(c->start - offset);
  }
  Attach(c, alarm);
  pageview::RestrictAlarmRecipients(user, c, had);
}

// Puts the user's default alarm on a component. Returns -1 when a preference is empty or no alarm
// can be made, -2 when the start text cannot be read and -3 when the event has no start or the
// task no due time.
int NewAlarmFromPref(int slot, CALDB_COMPONENT* c) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (c == nullptr || holder == nullptr) return -1;
  const std::string emails = cal_GetUserPref("uyDefaultAlarmEmail", slot);
  const std::string start = cal_GetUserPref("uyDefaultAlarmStart", slot);
  if (emails.empty() || start.empty()) return -1;
  const std::vector<std::string> had = AlarmRecipients(c);
  CALDB_VALARM* alarm = FreshAlarm(c);
  if (alarm == nullptr) return -1;
  alarm->word1 &= ~kAbsoluteTrigger;
  int number = 0;
  char unit_letter = '\0';
  // "P15M" gives 15 and "M", hence 900 seconds. At most two digits are read, so "P120M" yields 12
  // and the letter "0", which is no unit and is refused below.
  if (sscanf(start.c_str(), "P%2d%c", &number, &unit_letter) != 2) {
    Drop(alarm);
    return -2;
  }
  long unit = unit_letter == 'H' ? 3600 : unit_letter == 'D' ? 86400 : unit_letter == 'M' ? 60 : 0;
  if (unit == 0) {
    Drop(alarm);
    return -2;
  }
  long offset = number * unit;
  if (IsEvent(c)) {
    if (c->start == 0) {
      Drop(alarm);
      return -3;
    }
    alarm->trigger = static_cast<int32_t>(c->start - offset);
  } else {
    if (AsTask(c)->due == 0) {
      Drop(alarm);
      return -3;
    }
    FormZone zone(slot);
    alarm->trigger =
        static_cast<int32_t>(setTaskAlarmTrigger(AsTask(c), static_cast<int>(offset), zone.text));
  }
  // Each token ends at the next blank; with none left, at the next ";"; then ",".
  std::string rest = emails;
  // Each round removes at least the separator, so the loop ends. A rest without any separator is
  // the last address and is taken whole.
  while (!rest.empty()) {
    size_t end = rest.find(' ');
    if (end == std::string::npos) end = rest.find(';');
    if (end == std::string::npos) end = rest.find(',');
    if (end == std::string::npos) {
      AddRecipient(alarm, rest);
      break;
    }
    AddRecipient(alarm, rest.substr(0, end));
    rest.erase(0, end + 1);
  }
  Attach(c, alarm);
  pageview::RestrictAlarmRecipients(holder->user, c, had);
  return 0;
}

}  // extern "C"
