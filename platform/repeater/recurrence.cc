// Recurrence expansion: RRULE/EXRULE instances by libical on the wall clock of an ICU
// zone, merged with RDATE and EXDATE texts.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <libical/ical.h>
#include <unicode/uclean.h>

#include "internal/repeater_internal.h"
#include "repeater.h"

namespace repeater {
namespace {

// Wall-clock times converted near a daylight-saving change may come out of a rule a
// little out of order; a day of slack covers any such change.
constexpr int64_t kSlack = 86400;
// A rule that keeps producing excluded or unusable times is given up after this many.
constexpr int kMaxSteps = 20000;
// The candidate times libical may examine in one expansion, shared by its rules. A rule
// is handed to libical with an end this many of its periods after the start, so a rule
// that matches rarely or never ends its search there.
constexpr int64_t kCandidateBudget = 100000;
constexpr int64_t kLastWallSecond = 253402300799;  // 9999-12-31T23:59:59

std::atomic<void*> g_tzlist{nullptr};


std::vector<const char*> Strings(const array_t* list) {
  std::vector<const char*> out;
  if (list == nullptr) return out;
  for (unsigned int i = 0; i < list->count; ++i) {
    const char* s = static_cast<const char*>(list->elements[i]);
    if (s != nullptr) out.push_back(s);
  }
  return out;
}

WallTime FromIcal(const icaltimetype& t) {
  WallTime w;
  w.year = t.year;
  w.month = t.month;
  w.day = t.day;
  if (!t.is_date) {
    w.hour = t.hour;
    w.minute = t.minute;
    w.second = t.second;
  }
  return w;
}

icaltimetype ToIcal(const WallTime& w) {
  icaltimetype t = icaltime_null_time();
  t.year = w.year;
  t.month = w.month;
  t.day = w.day;
  t.hour = w.hour;
  t.minute = w.minute;
  t.second = w.second;
  t.is_date = 0;
  t.zone = nullptr;
  return t;
}

bool Absent(const short* by) { return by[0] == ICAL_RECURRENCE_ARRAY_MAX; }

// The weekday of a day count as libical numbers it: 1 Sunday to 7 Saturday.
int Weekday(int64_t day) { return static_cast<int>(((day + 4) % 7 + 7) % 7) + 1; }

// The rules whose occurrences are plain steps of whole days, at the start's time of
// day: DAILY without BY parts, WEEKLY on the start's weekday every INTERVAL weeks, and
// WEEKLY on a set of weekdays every week. They give on the Gregorian calendar what
// libical gives for them, without its per-day calendar arithmetic; any other rule, or
// a start before the Gregorian calendar was in use everywhere, is left to libical.
class DayStepper {
 public:
  static std::optional<DayStepper> For(const icalrecurrencetype& rule, const WallTime& start,
                                       int64_t until) {
    if (rule.freq != ICAL_DAILY_RECURRENCE && rule.freq != ICAL_WEEKLY_RECURRENCE)
      return std::nullopt;
    if (!Absent(rule.by_second) || !Absent(rule.by_minute) || !Absent(rule.by_hour) ||
        !Absent(rule.by_month_day) || !Absent(rule.by_year_day) || !Absent(rule.by_week_no) ||
        !Absent(rule.by_month) || !Absent(rule.by_set_pos))
      return std::nullopt;
    if (rule.interval < 1 || start.year < 1600 || start.year > 9999) return std::nullopt;
    DayStepper s;
    s.day_ = DaysFromCivil(start.year, start.month, start.day);
    s.hour_ = start.hour;
    s.minute_ = start.minute;
    s.second_ = start.second;
    s.until_ = until;
    const int own = Weekday(s.day_);
    unsigned mask = 0;
    for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
      if (icalrecurrencetype_day_position(rule.by_day[i]) != 0) return std::nullopt;
      const int wd = icalrecurrencetype_day_day_of_week(rule.by_day[i]);
      if (wd < 1 || wd > 7) return std::nullopt;
      mask |= 1u << wd;
    }
    if (rule.freq == ICAL_DAILY_RECURRENCE) {
      if (mask != 0) return std::nullopt;
      s.step_ = rule.interval;
      return s;
    }
    if (mask == 0 || mask == 1u << own) {
      s.step_ = 7 * static_cast<int64_t>(rule.interval);
      return s;
    }
    if (rule.interval != 1) return std::nullopt;
    s.mask_ = mask;
    // The first occurrence is the first day of the set from the start on.
    while ((s.mask_ & (1u << Weekday(s.day_))) == 0) ++s.day_;
    return s;
  }

  // The next occurrence as libical gives it, or a null time past the end.
  icaltimetype Next() {
    if (ended_) return icaltime_null_time();
    if (!first_) {
      if (mask_ == 0) {
        day_ += step_;
      } else {
        do ++day_;
        while ((mask_ & (1u << Weekday(day_))) == 0);
      }
    }
    first_ = false;
    WallTime w;
    int64_t year = 0;
    CivilFromDays(day_, &year, &w.month, &w.day);
    w.year = static_cast<int>(year);
    w.hour = hour_;
    w.minute = minute_;
    w.second = second_;
    if (year > 9999 || WallToSeconds(w) > until_) {
      ended_ = true;
      return icaltime_null_time();
    }
    return ToIcal(w);
  }

 private:
  int64_t day_ = 0;
  int hour_ = 0, minute_ = 0, second_ = 0;
  int64_t until_ = 0;
  int64_t step_ = 1;
  unsigned mask_ = 0;  // weekdays (bit 1 Sunday) stepped through day by day, else 0
  bool first_ = true;
  bool ended_ = false;
};

// The instances of one RRULE or EXRULE text, as UTC seconds.
class RuleSource {
 public:
  RuleSource(const RuleSource&) = delete;
  RuleSource& operator=(const RuleSource&) = delete;
  ~RuleSource() {
    if (iterator_ != nullptr) icalrecur_iterator_free(iterator_);
  }

  // nullptr for a text libical cannot read. When start_counts, the start is the first
  // of the rule's COUNT occurrences even if the rule does not produce it. libical
  // examines at most candidates periods of the rule.
  static std::unique_ptr<RuleSource> Make(const char* text, const WallTime& start,
                                          int64_t start_utc, const icu::TimeZone* zone,
                                          bool start_counts, int64_t candidates) {
    struct icalrecurrencetype rule = icalrecurrencetype_from_string(text);
    if (rule.rscale != nullptr) {
      free(rule.rscale);
      return nullptr;
    }
    if (rule.freq == ICAL_NO_RECURRENCE) return nullptr;
    std::unique_ptr<RuleSource> source(new RuleSource(zone));
    if (!icaltime_is_null_time(rule.until)) {
      source->until_ = rule.until;
      source->has_until_ = true;
    }
    source->count_ = rule.count;
    source->start_utc_ = start_utc;
    source->start_counts_ = start_counts;
    rule.count = 0;
    if (rule.freq == ICAL_YEARLY_RECURRENCE &&
        rule.by_week_no[0] != ICAL_RECURRENCE_ARRAY_MAX) {
      for (int i = 0; i < ICAL_BY_WEEKNO_SIZE && rule.by_week_no[i] != ICAL_RECURRENCE_ARRAY_MAX;
           ++i)
        source->weeks_.push_back(rule.by_week_no[i]);
      source->week_start_ = rule.week_start == ICAL_NO_WEEKDAY ? 2 : rule.week_start;
    }
    const int64_t horizon = Horizon(rule, start, candidates);
    source->horizon_ = horizon;
    rule.until = ToIcal(SecondsToWall(horizon));
    // libical still reads every rule, so that one it refuses stays refused.
    source->iterator_ = icalrecur_iterator_new(rule, ToIcal(start));
    if (source->iterator_ == nullptr) return nullptr;
    source->stepper_ = DayStepper::For(rule, start, horizon);
    return source;
  }

  // True when the rule produced nothing before its search ended at the work bound
  // rather than at its own COUNT or UNTIL.
  bool Fruitless() const { return done_ && produced_ == 0 && !ended_by_rule_; }

  std::optional<int64_t> Next() {
    // COUNT=1 is the start alone.
    if (start_counts_ && count_ == 1) ended_by_rule_ = done_ = true;
    while (!done_ && steps_ < kMaxSteps) {
      if (count_ > 0 && emitted_ >= count_) {
        ended_by_rule_ = true;
        break;
      }
      ++steps_;
      const icaltimetype t = stepper_ ? stepper_->Next() : icalrecur_iterator_next(iterator_);
      if (icaltime_is_null_time(t)) {
        // libical stopped at the end it was given: the rule's own UNTIL when that comes
        // first, else the work bound.
        ended_by_rule_ = has_until_ && UntilSeconds() <= horizon_;
        break;
      }
      const WallTime wall = FromIcal(t);
      if (wall.year > 9999) break;
      if (!weeks_.empty() && !InWeeks(wall)) continue;
      const int64_t utc = WallToUtc(wall, zone_);
      if (has_until_ && After(wall, utc)) {
        ended_by_rule_ = true;
        break;
      }
      if (emitted_ == 0 && start_counts_ && utc != start_utc_) {
        // The start, though no instance of the rule, is its first occurrence.
        ++emitted_;
        if (count_ > 0 && emitted_ >= count_) {
          ended_by_rule_ = true;
          break;
        }
      }
      ++emitted_;
      ++produced_;
      return utc;
    }
    done_ = true;
    return std::nullopt;
  }

 private:
  explicit RuleSource(const icu::TimeZone* zone) : zone_(zone) {}

  // The wall-clock end of the search: candidates periods of the rule after start.
  static int64_t Horizon(const icalrecurrencetype& rule, const WallTime& start,
                         int64_t candidates) {
    int64_t period = 86400;
    switch (rule.freq) {
      case ICAL_SECONDLY_RECURRENCE: period = 1; break;
      case ICAL_MINUTELY_RECURRENCE: period = 60; break;
      case ICAL_HOURLY_RECURRENCE: period = 3600; break;
      case ICAL_DAILY_RECURRENCE: period = 86400; break;
      case ICAL_WEEKLY_RECURRENCE: period = 7 * 86400; break;
      case ICAL_MONTHLY_RECURRENCE: period = 31 * 86400; break;
      default: period = 366 * 86400; break;
    }
    const int64_t interval = rule.interval > 0 ? rule.interval : 1;
    const int64_t from = WallToSeconds(start);
    const int64_t room = kLastWallSecond - from;
    if (room <= 0) return kLastWallSecond;
    const int64_t span = period * interval;
    return candidates >= room / span ? kLastWallSecond : from + candidates * span;
  }

  // The rule's UNTIL as wall-clock seconds (a UTC UNTIL a day later, to be safe).
  int64_t UntilSeconds() const {
    const int64_t until = WallToSeconds(FromIcal(until_));
    if (until_.is_date) return until + 86400;
    return icaltime_is_utc(until_) ? until + kSlack : until;
  }

  // Whether an instance lies past the rule's UNTIL.
  bool After(const WallTime& wall, int64_t utc) const {
    const WallTime until = FromIcal(until_);
    if (until_.is_date)
      return DaysFromCivil(wall.year, wall.month, wall.day) >
             DaysFromCivil(until.year, until.month, until.day);
    if (icaltime_is_utc(until_)) return utc > WallToSeconds(until);
    return WallToSeconds(wall) > WallToSeconds(until);
  }

  // Whether the day lies in one of the rule's BYWEEKNO weeks, counted from week_start_
  // as RFC 5545 counts them (week 1 holds at least four days of its year). libical also
  // yields days of weeks the year does not have.
  bool InWeeks(const WallTime& wall) const {
    const int64_t day = DaysFromCivil(wall.year, wall.month, wall.day);
    int64_t year = 0;
    int week = 0;
    WeekOf(day, &year, &week);
    int64_t last_year = 0;
    int weeks = 0;
    WeekOf(DaysFromCivil(year, 12, 28), &last_year, &weeks);
    for (int n : weeks_)
      if (n == week || (n < 0 && weeks + n + 1 == week)) return true;
    return false;
  }

  // The week-numbering year and week number of a day.
  void WeekOf(int64_t day, int64_t* year, int* week) const {
    const int weekday = static_cast<int>(((day + 4) % 7 + 7) % 7) + 1;  // 1 Sunday
    const int64_t first = day - (weekday - week_start_ + 7) % 7;
    // The week belongs to the year that holds its fourth day.
    const int64_t middle = first + 3;
    int month = 0;
    int mday = 0;
    CivilFromDays(middle, year, &month, &mday);
    *week = static_cast<int>((middle - DaysFromCivil(*year, 1, 1)) / 7) + 1;
  }

  const icu::TimeZone* zone_;
  icalrecur_iterator* iterator_ = nullptr;
  icaltimetype until_ = icaltime_null_time();
  std::optional<DayStepper> stepper_;
  bool has_until_ = false;
  int64_t horizon_ = 0;
  int count_ = 0;
  int64_t start_utc_ = 0;
  bool start_counts_ = false;
  std::vector<int> weeks_;
  int week_start_ = 2;
  int emitted_ = 0;
  int produced_ = 0;
  bool ended_by_rule_ = false;
  bool done_ = false;
  int steps_ = 0;
};

// One EXRULE, answering membership for times that come in (nearly) ascending order.
class ExcludedRule {
 public:
  explicit ExcludedRule(std::unique_ptr<RuleSource> source) : source_(std::move(source)) {}

  bool Contains(int64_t t) {
    while (!done_ && (!any_ || high_ < t + kSlack)) {
      const std::optional<int64_t> v = source_->Next();
      if (!v) {
        done_ = true;
        break;
      }
      seen_.insert(*v);
      high_ = any_ ? std::max(high_, *v) : *v;
      any_ = true;
    }
    return seen_.count(t) != 0;
  }

 private:
  std::unique_ptr<RuleSource> source_;
  std::set<int64_t> seen_;
  int64_t high_ = 0;
  bool any_ = false;
  bool done_ = false;
};

// The part of an RDATE or EXDATE item that names a time (a period's start).
bool ParseItem(const char* text, WallTime* wall, TextKind* kind) {
  std::string item(text);
  const size_t slash = item.find('/');
  if (slash != std::string::npos) item.resize(slash);
  return ParseText(item.c_str(), DayCheck::kExists, wall, kind);
}

int Generate(time_t start, const array_t* rrules, const array_t* rdates,
             const array_t* exrules, const array_t* exdates, int bound, array_t* dates,
             const icu::TimeZone* zone, bool include_start) {
  int result = RECURRENCE_OK;
  const WallTime start_wall = UtcToWall(start, zone);
  const std::vector<const char*> rule_texts = Strings(rrules);
  const std::vector<const char*> exrule_texts = Strings(exrules);
  const int64_t candidates =
      kCandidateBudget / std::max<int64_t>(1, rule_texts.size() + exrule_texts.size());

  // Exclusions.
  std::set<int64_t> excluded_times;
  std::set<int64_t> excluded_days;
  for (const char* text : Strings(exdates)) {
    WallTime wall;
    TextKind kind;
    if (!ParseItem(text, &wall, &kind)) {
      result = RECURRENCE_BADTEXT;
      continue;
    }
    if (kind == TextKind::kDate)
      excluded_days.insert(DaysFromCivil(wall.year, wall.month, wall.day));
    else
      excluded_times.insert(kind == TextKind::kUtc ? WallToSeconds(wall)
                                                   : WallToUtc(wall, zone));
  }
  std::vector<ExcludedRule> excluded_rules;
  for (const char* text : exrule_texts) {
    std::unique_ptr<RuleSource> source =
        RuleSource::Make(text, start_wall, start, zone, false, candidates);
    if (source == nullptr) {
      result = RECURRENCE_BADTEXT;
      continue;
    }
    excluded_rules.emplace_back(std::move(source));
  }
  auto is_excluded = [&](int64_t t) {
    if (excluded_times.count(t) != 0) return true;
    if (!excluded_days.empty()) {
      const WallTime wall = UtcToWall(t, zone);
      if (excluded_days.count(DaysFromCivil(wall.year, wall.month, wall.day)) != 0)
        return true;
    }
    bool hit = false;
    // Every rule is asked, so each keeps pace with the ascending times.
    for (ExcludedRule& rule : excluded_rules) hit = rule.Contains(t) || hit;
    return hit;
  };

  // Sources of occurrences: the start, the RDATE times, each RRULE.
  std::vector<int64_t> fixed;
  if (include_start) fixed.push_back(start);
  for (const char* text : Strings(rdates)) {
    WallTime wall;
    TextKind kind;
    if (!ParseItem(text, &wall, &kind)) {
      result = RECURRENCE_BADTEXT;
      continue;
    }
    if (kind == TextKind::kUtc) {
      fixed.push_back(WallToSeconds(wall));
      continue;
    }
    if (kind == TextKind::kDate) {
      wall.hour = start_wall.hour;
      wall.minute = start_wall.minute;
      wall.second = start_wall.second;
    }
    fixed.push_back(WallToUtc(wall, zone));
  }
  std::sort(fixed.begin(), fixed.end());
  // The start is the first of a lone rule's COUNT occurrences. With several rules the
  // set is the start and the union of the rules' own dates: each rule counts only the
  // dates it gives, so that no rule loses one to the start another rule gives too.
  const bool start_counts = include_start && rule_texts.size() == 1;
  std::vector<std::unique_ptr<RuleSource>> rules;
  for (const char* text : rule_texts) {
    std::unique_ptr<RuleSource> source =
        RuleSource::Make(text, start_wall, start, zone, start_counts, candidates);
    if (source == nullptr) {
      result = RECURRENCE_BADTEXT;
      continue;
    }
    rules.push_back(std::move(source));
  }

  // Merge the sources in ascending order; source index rules.size() is the fixed list.
  using Head = std::pair<int64_t, size_t>;
  std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
  size_t next_fixed = 0;
  auto advance = [&](size_t source) {
    if (source == rules.size()) {
      if (next_fixed < fixed.size()) heads.emplace(fixed[next_fixed++], source);
      return;
    }
    if (std::optional<int64_t> v = rules[source]->Next()) heads.emplace(*v, source);
  };
  for (size_t i = 0; i <= rules.size(); ++i) advance(i);

  std::set<int64_t> accepted;  // the bound smallest so far
  const size_t limit = static_cast<size_t>(bound);
  while (!heads.empty()) {
    const auto [t, source] = heads.top();
    heads.pop();
    if (accepted.size() >= limit && t > *accepted.rbegin() + kSlack) break;
    advance(source);
    if (accepted.count(t) != 0 || is_excluded(t)) continue;
    accepted.insert(t);
    if (accepted.size() > limit) accepted.erase(std::prev(accepted.end()));
  }
  for (const std::unique_ptr<RuleSource>& rule : rules)
    if (rule->Fruitless()) return RECURRENCE_NOINSTANCE;

  for (int64_t t : accepted) {
    auto* value = static_cast<time_t*>(malloc(sizeof(time_t)));
    if (value == nullptr) return RECURRENCE_NOMEMORY;
    *value = static_cast<time_t>(t);
    array_append(dates, value);
  }
  return result;
}

}  // namespace
}  // namespace repeater

extern "C" OVK_EXPORT int recurrence_init(void* tzlist) {
  UErrorCode status = U_ZERO_ERROR;
  u_init(&status);
  if (U_FAILURE(status)) return 1;
  repeater::g_tzlist.store(tzlist);
  return 0;
}

extern "C" OVK_EXPORT int recurrence_uninit(void) {
  repeater::g_tzlist.store(nullptr);
  return 0;
}

extern "C" OVK_EXPORT int recurrence_GenerateDates(time_t start, const array_t* rrules,
                                                   const array_t* rdates,
                                                   const array_t* exrules,
                                                   const array_t* exdates, int bound,
                                                   array_t* dates, const void* zone,
                                                   int include_start) {
  if (dates == nullptr) return RECURRENCE_BADARGS;
  if (bound < 1) return RECURRENCE_OK;
  try {
    return repeater::Generate(start, rrules, rdates, exrules, exdates, bound, dates,
                              static_cast<const icu::TimeZone*>(zone), include_start != 0);
  } catch (const std::bad_alloc&) {
    return RECURRENCE_NOMEMORY;
  }
}
