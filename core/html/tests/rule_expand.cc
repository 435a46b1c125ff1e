// The days of a rule's instances, expanded by libical (kept apart from the parser's
// keywords, whose names clash with libical's).
#include <libical/ical.h>

#include <string>
#include <vector>

std::vector<std::string> ExpandRuleDays(const std::string& rule, const std::string& start) {
  std::vector<std::string> days;
  struct icalrecurrencetype recur = icalrecurrencetype_from_string(rule.c_str());
  icalrecur_iterator* it = icalrecur_iterator_new(recur, icaltime_from_string(start.c_str()));
  if (it == nullptr) return days;
  for (struct icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t);
       t = icalrecur_iterator_next(it))
    days.push_back(std::string(icaltime_as_ical_string(t)).substr(0, 8));
  icalrecur_iterator_free(it);
  return days;
}
