// Writes the time-zone file (an iCalendar stream of VTIMEZONE components) from ICU's
// zone data: one component per ICU zone id, with its other names, its present yearly
// rules as STANDARD and DAYLIGHT parts, and the instants at which daylight-saving time
// began and ended from 1970 to 2038.
//
//   tzgen OUTPUT
//
// The file is written beside OUTPUT and renamed into place, so it is never seen half
// written.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unicode/basictz.h>
#include <unicode/dtrule.h>
#include <unicode/locid.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/tznames.h>
#include <unicode/tzrule.h>
#include <unicode/tztrans.h>

namespace {

constexpr int32_t kDayMs = 86400000;
constexpr int64_t kListStart = 0;           // 1970-01-01T00:00:00Z
constexpr int64_t kListEnd = 2147483647;    // 2038-01-19T03:14:07Z
constexpr int kFirstRuleYear = 1970;
// The system takes this zone as GMT: its fallback for unknown zones.
constexpr const char* kGmtZone = "Africa/Casablanca";

const char* const kDays[7] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int MonthLength(int year, int month /* 1-12 */) {
  static const int kLen[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kLen[month - 1];
}

int Weekday(int year, int month, int day) {  // 1 Sunday - 7 Saturday
  return static_cast<int>(((DaysFromCivil(year, month, day) + 4) % 7 + 7) % 7) + 1;
}

std::string Utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string UtcText(int64_t seconds) {
  const int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  const int64_t rest = seconds - days * 86400;
  // civil_from_days
  int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int64_t y = yoe + era * 400 + (m <= 2);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02dZ", static_cast<int>(y), m, d,
                static_cast<int>(rest / 3600), static_cast<int>(rest % 3600 / 60),
                static_cast<int>(rest % 60));
  return buf;
}

std::string Offset(int32_t ms) {
  const int32_t minutes = ms / 60000;
  const int32_t a = minutes < 0 ? -minutes : minutes;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%02d%02d", minutes < 0 ? '-' : '+', a / 60, a % 60);
  return buf;
}

// A yearly change: in month (1-12), on the weekday on or after day of month dom
// (last: in the last week), at ms past midnight of the wall clock in force before it.
struct Change {
  int month = 0;
  int weekday = 0;  // 1-7
  int dom = 0;
  bool last = false;
  int32_t ms = 0;
  bool approximate = false;
};

// The day of the change in a year.
int ChangeDay(const Change& c, int year) {
  const int len = MonthLength(year, c.month);
  const int first = c.last ? len - 6 : c.dom;
  const int wd = Weekday(year, c.month, first);
  return first + (c.weekday - wd + 7) % 7;
}

std::string RuleText(const Change& c) {
  char buf[128];
  const char* day = kDays[c.weekday - 1];
  if (c.last) {
    std::snprintf(buf, sizeof buf, "FREQ=YEARLY;BYMONTH=%d;BYDAY=-1%s", c.month, day);
  } else if ((c.dom - 1) % 7 == 0) {
    std::snprintf(buf, sizeof buf, "FREQ=YEARLY;BYMONTH=%d;BYDAY=%d%s", c.month,
                  (c.dom - 1) / 7 + 1, day);
  } else {
    std::string days;
    for (int d = c.dom; d < c.dom + 7; ++d) days += (d == c.dom ? "" : ",") + std::to_string(d);
    std::snprintf(buf, sizeof buf, "FREQ=YEARLY;BYMONTH=%d;BYMONTHDAY=%s;BYDAY=%s", c.month,
                  days.c_str(), day);
  }
  return buf;
}

// The change of an ICU rule on the wall clock in force before it (offset_before ms
// east of UTC, of which savings_before are daylight saving); nullopt when it cannot
// be written as one yearly weekday rule.
std::optional<Change> ToChange(const icu::DateTimeRule& rule, int32_t raw,
                               int32_t savings_before) {
  Change c;
  c.month = rule.getRuleMonth() + 1;
  c.ms = rule.getRuleMillisInDay();
  switch (rule.getTimeRuleType()) {
    case icu::DateTimeRule::WALL_TIME:
      break;
    case icu::DateTimeRule::STANDARD_TIME:
      c.ms += savings_before;
      break;
    case icu::DateTimeRule::UTC_TIME:
      c.ms += raw + savings_before;
      break;
  }
  int shift = 0;
  while (c.ms < 0) c.ms += kDayMs, --shift;
  while (c.ms >= kDayMs) c.ms -= kDayMs, ++shift;
  const int len = c.month == 2 ? 28 : MonthLength(2001, c.month);
  switch (rule.getDateRuleType()) {
    case icu::DateTimeRule::DOW: {
      const int week = rule.getRuleWeekInMonth();
      c.weekday = rule.getRuleDayOfWeek();
      if (week == -1)
        c.last = true;
      else if (week >= 1 && week <= 4)
        c.dom = (week - 1) * 7 + 1;
      else
        return std::nullopt;
      break;
    }
    case icu::DateTimeRule::DOW_GEQ_DOM:
      c.weekday = rule.getRuleDayOfWeek();
      c.dom = rule.getRuleDayOfMonth();
      break;
    case icu::DateTimeRule::DOW_LEQ_DOM:
      c.weekday = rule.getRuleDayOfWeek();
      if (rule.getRuleDayOfMonth() == MonthLength(2001, c.month) && c.month != 2)
        c.last = true;
      else
        c.dom = rule.getRuleDayOfMonth() - 6;
      break;
    default:
      return std::nullopt;
  }
  if (shift != 0) {
    c.weekday = (c.weekday - 1 + shift + 7) % 7 + 1;
    if (c.last) {
      // The day after the last such weekday may fall into the next month.
      c.last = false;
      c.dom = len - 6;
      if (shift > 0) return std::nullopt;
    }
    c.dom += shift;
  }
  if (!c.last) {
    if (c.dom < 1 || c.dom + 6 > len) return std::nullopt;
    if (c.month != 2 && c.dom == MonthLength(2001, c.month) - 6) {
      c.last = true;
    } else if ((c.dom - 1) % 7 != 0 && c.dom < 6) {
      // Written as a BYMONTHDAY list, a first day of 2-5 would read as a week of the
      // month; the weekday on or after day 2-5 is nearly always the first one.
      c.approximate = true;
      c.dom = 1;
    }
  }
  return c;
}

// The English short name ("EST"), else "GMT+h" or "GMT+h:mm".
std::string ShortName(const icu::TimeZoneNames& names, const icu::UnicodeString& canonical,
                      bool daylight, UDate when, int32_t offset) {
  icu::UnicodeString name;
  names.getDisplayName(canonical, daylight ? UTZNM_SHORT_DAYLIGHT : UTZNM_SHORT_STANDARD,
                       when, name);
  if (!name.isEmpty()) return Utf8(name);
  const int32_t minutes = offset / 60000;
  const int32_t a = minutes < 0 ? -minutes : minutes;
  char buf[32];
  if (minutes == 0)
    std::snprintf(buf, sizeof buf, "GMT");
  else if (a % 60 == 0)
    std::snprintf(buf, sizeof buf, "GMT%c%d", minutes < 0 ? '-' : '+', a / 60);
  else
    std::snprintf(buf, sizeof buf, "GMT%c%d:%02d", minutes < 0 ? '-' : '+', a / 60, a % 60);
  return buf;
}

class Writer {
 public:
  explicit Writer(FILE* out) : out_(out) {}
  // One content line, folded after 75 octets.
  void Line(const std::string& line) {
    size_t pos = 0;
    size_t width = 75;
    while (line.size() - pos > width) {
      std::fwrite(line.data() + pos, 1, width, out_);
      std::fputs("\r\n ", out_);
      pos += width;
      width = 74;
    }
    std::fwrite(line.data() + pos, 1, line.size() - pos, out_);
    std::fputs("\r\n", out_);
  }

 private:
  FILE* out_;
};

struct Part {
  bool daylight = false;
  int32_t from = 0;
  int32_t to = 0;
  std::string name;
  std::string dtstart;
  std::string rule;  // empty for a fixed zone
};

void WritePart(Writer& w, const Part& p) {
  const char* kind = p.daylight ? "DAYLIGHT" : "STANDARD";
  w.Line(std::string("BEGIN:") + kind);
  w.Line("DTSTART:" + p.dtstart);
  w.Line("TZOFFSETFROM:" + Offset(p.from));
  w.Line("TZOFFSETTO:" + Offset(p.to));
  w.Line("TZNAME:" + p.name);
  if (!p.rule.empty()) w.Line("RRULE:" + p.rule);
  w.Line(std::string("END:") + kind);
}

std::string DtStart(const Change& c) {
  char buf[32];
  const int32_t minutes = c.ms / 60000;
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d", kFirstRuleYear, c.month,
                ChangeDay(c, kFirstRuleYear), minutes / 60, minutes % 60, c.ms / 1000 % 60);
  return buf;
}

// The instants daylight-saving time began (even positions) and ended (odd) from the
// first beginning after the list's start to its end. Every entry is a positive time.
std::vector<int64_t> Crossovers(const icu::BasicTimeZone& zone) {
  std::vector<int64_t> list;
  bool in_dst = false;
  UDate t = static_cast<UDate>(kListStart) * 1000.0;
  icu::TimeZoneTransition tr;
  while (zone.getNextTransition(t, false, tr) && tr.getTime() / 1000.0 <= kListEnd) {
    t = tr.getTime();
    const bool to_dst = tr.getTo()->getDSTSavings() != 0;
    if (to_dst != in_dst) {
      list.push_back(static_cast<int64_t>(t / 1000.0));
      in_dst = to_dst;
    }
  }
  return list;
}

bool WriteZone(Writer& w, const std::string& id, const std::vector<std::string>& aliases,
               const icu::TimeZoneNames& names) {
  std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
  const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(zone.get());
  if (basic == nullptr) return false;
  icu::UnicodeString canonical;
  UErrorCode status = U_ZERO_ERROR;
  icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(id), canonical, status);
  if (U_FAILURE(status)) return false;

  // The present rules: the two yearly rules that never end.
  const icu::AnnualTimeZoneRule* std_rule = nullptr;
  const icu::AnnualTimeZoneRule* dst_rule = nullptr;
  if (id != kGmtZone) {
    int32_t count = basic->countTransitionRules(status);
    std::vector<const icu::TimeZoneRule*> rules(static_cast<size_t>(count));
    const icu::InitialTimeZoneRule* initial = nullptr;
    basic->getTimeZoneRules(initial, rules.data(), count, status);
    if (U_FAILURE(status)) return false;
    for (int32_t i = 0; i < count; ++i) {
      const auto* a = dynamic_cast<const icu::AnnualTimeZoneRule*>(rules[i]);
      if (a == nullptr || a->getEndYear() != icu::AnnualTimeZoneRule::MAX_YEAR) continue;
      (a->getDSTSavings() != 0 ? dst_rule : std_rule) = a;
    }
  }

  std::vector<Part> parts;
  std::vector<int64_t> crossovers;
  const UDate when = 2145916800000.0;  // 2038-01-01
  std::optional<Change> to_dst;
  std::optional<Change> to_std;
  if (std_rule != nullptr && dst_rule != nullptr) {
    const int32_t raw = std_rule->getRawOffset();
    const int32_t savings = dst_rule->getDSTSavings();
    to_dst = ToChange(*dst_rule->getRule(), raw, 0);
    to_std = ToChange(*std_rule->getRule(), raw, savings);
    if (to_dst && to_std) {
      if (to_dst->approximate || to_std->approximate)
        std::fprintf(stderr, "tzgen: %s: change day approximated\n", id.c_str());
      Part s;
      s.from = raw + savings;
      s.to = raw;
      s.name = ShortName(names, canonical, false, when, raw);
      s.dtstart = DtStart(*to_std);
      s.rule = RuleText(*to_std);
      Part d;
      d.daylight = true;
      d.from = raw;
      d.to = raw + savings;
      d.name = ShortName(names, canonical, true, when, raw + savings);
      d.dtstart = DtStart(*to_dst);
      d.rule = RuleText(*to_dst);
      parts = {s, d};
      crossovers = Crossovers(*basic);
    } else {
      std::fprintf(stderr, "tzgen: %s: rules not expressible, standard time only\n",
                   id.c_str());
    }
  }
  if (parts.empty()) {
    // No daylight-saving time: the offset in force at the end of ICU's data.
    int32_t raw = 0;
    int32_t dst = 0;
    if (id != kGmtZone) {
      zone->getOffset(when, false, raw, dst, status);
      if (U_FAILURE(status)) return false;
    }
    Part s;
    s.from = s.to = raw + dst;
    s.name = id == kGmtZone ? "GMT"
                            : ShortName(names, canonical, dst != 0, when, raw + dst);
    s.dtstart = "19700101T000000";
    parts = {s};
  }

  w.Line("BEGIN:VTIMEZONE");
  w.Line("TZID:" + id);
  for (const std::string& alias : aliases) w.Line("X-V9RX-TZID-ALIAS:" + alias);
  if (!crossovers.empty()) {
    std::string line = "X-QDMB-TZCROSS:";
    for (size_t i = 0; i < crossovers.size(); ++i)
      line += (i == 0 ? "" : ";") + UtcText(crossovers[i]);
    w.Line(line);
  }
  for (const Part& p : parts) WritePart(w, p);
  w.Line("END:VTIMEZONE");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tzgen OUTPUT\n");
    return 2;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::StringEnumeration> ids(
      icu::TimeZone::createTimeZoneIDEnumeration(UCAL_ZONE_TYPE_ANY, nullptr, nullptr, status));
  std::unique_ptr<icu::TimeZoneNames> names(
      icu::TimeZoneNames::createInstance(icu::Locale::getEnglish(), status));
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "tzgen: ICU zone data: %s\n", u_errorName(status));
    return 1;
  }
  std::vector<std::string> all;
  std::map<std::string, std::vector<std::string>> by_canonical;
  std::map<std::string, std::string> canonical_of;
  while (const char* id = ids->next(nullptr, status)) {
    icu::UnicodeString canonical;
    UErrorCode cs = U_ZERO_ERROR;
    icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(id), canonical, cs);
    if (U_FAILURE(cs)) continue;
    all.push_back(id);
    canonical_of[id] = Utf8(canonical);
    by_canonical[Utf8(canonical)].push_back(id);
  }
  std::sort(all.begin(), all.end());

  const std::string path = argv[1];
  const std::string temp = path + ".tmp";
  FILE* out = std::fopen(temp.c_str(), "wb");
  if (out == nullptr) {
    std::perror(temp.c_str());
    return 1;
  }
  Writer w(out);
  w.Line("BEGIN:VCALENDAR");
  w.Line("PRODID:-//orvalen//timezones//EN");
  w.Line("VERSION:2.0");
  int written = 0;
  for (const std::string& id : all) {
    std::vector<std::string> aliases;
    for (const std::string& other : by_canonical[canonical_of[id]])
      if (other != id) aliases.push_back(other);
    std::sort(aliases.begin(), aliases.end());
    if (WriteZone(w, id, aliases, *names))
      ++written;
    else
      std::fprintf(stderr, "tzgen: %s: skipped\n", id.c_str());
  }
  w.Line("END:VCALENDAR");
  if (std::fclose(out) != 0 || written == 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "tzgen: could not write %s\n", path.c_str());
    std::remove(temp.c_str());
    return 1;
  }
  return 0;
}
