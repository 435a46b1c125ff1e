// Recurrence rules of events and tasks taken apart into page attributes.
#include <cstring>
#include <string>

#include "calparser_time.h"
#include "pageview_elements.h"

namespace {

// The length must equal the number of letters in the name: ReadPart compares that many characters
// and then skips that many plus one to reach the value.
struct RulePart {
  const char* name;
  size_t length;
};

// BYMONTHDAY before BYMONTH: the one is a prefix of the other.
const RulePart kParts[] = {{"COUNT", 5}, {"UNTIL", 5},      {"FREQ", 4},    {"INTERVAL", 8},
                           {"BYDAY", 5}, {"BYMONTHDAY", 10}, {"BYMONTH", 7}, {"BYSETPOS", 8}};
// These are indexes into kParts and into both arrays of Rule, so the order must follow kParts.
// kPartCount stays last because it sizes the arrays and ends the loop in ReadPart.
enum { kCount, kUntil, kFreq, kInterval, kByDay, kByMonthDay, kByMonth, kBySetPos, kPartCount };

// Sunday comes first. The index is shared with the marked array in outputRRule, and the text
// serves both as attribute suffix and as value.
const char* const kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

// The has flag tells a part with an empty value from one that is absent: "COUNT=" sets has and
// leaves the value "".
struct Rule {
  bool has[kPartCount] = {};
  std::string value[kPartCount];
};

// The first table entry that fits takes the part. Unknown names are ignored, and a part given
// twice keeps its later value.
void ReadPart(const char* part, Rule* rule) {
  for (int i = 0; i < kPartCount; i++) {
    if (strncmp(part, kParts[i].name, kParts[i].length) != 0) continue;
    // The value follows the name and one more character, the "=".
    const char* v = strlen(part) > kParts[i].length ? part + kParts[i].length + 1 : "";
    rule->has[i] = true;
    rule->value[i] = v;
    return;
  }
}

// Reads the parts of the rule, cutting it at each ";" and putting the ";" back; the last
// part (after the last ";") is read as well.
Rule ReadRule(char* text) {
  Rule rule;
  char* p = text;
  for (;;) {
    char* semi = strchr(p, ';');
    // The cut is made in the caller's buffer, so the text must be writable. ReadPart copies the
    // value into a string before the ";" is put back.
    if (semi != nullptr) *semi = '\0';
    // An empty part, as between the two semicolons of "FREQ=DAILY;;COUNT=3", is skipped.
    if (*p != '\0') ReadPart(p, &rule);
    if (semi == nullptr) break;
    *semi = ';';
    p = semi + 1;
  }
  return rule;
}

// Splits a set position off the front of a monthly or yearly by-day list.
void SplitByDay(Rule* rule) {
  std::string& days = rule->value[kByDay];
  // "-1SU" becomes set position "-1" and days "SU". This sign form replaces a BYSETPOS read from
  // the rule, while the form without a sign, "2MO", yields to one that is already there.
  if (!days.empty() && days[0] == '-') {
    if (days.size() < 2) return;
    rule->has[kBySetPos] = true;
    rule->value[kBySetPos] = days.substr(0, 2);
    days.erase(0, 2);
  } else if (!rule->has[kBySetPos] && !days.empty()) {
    rule->has[kBySetPos] = true;
    rule->value[kBySetPos] = days.substr(0, 1);
    days.erase(0, 1);
  }
}

// The value is copied into a local buffer because both the conversion and xml_format_datetime may
// rewrite it in place.
void WriteUntil(Document* document, Element* element, const std::string& until, const char* tzid) {
  char text[256];
  snprintf(text, sizeof text, "%s", until.c_str());
  // A UTC stamp such as "20240131T235959Z" has 16 characters with the "Z" at index 15. It is
  // turned into the time of the zone; if the parser reports failure, the text goes on unchanged.
  if (strlen(text) >= 16 && text[15] == 'Z') {
    time_t t = 0;
    if (calparser_datez_to_timet(text, &t, nullptr, tzid) == 0)
      calparser_strtime(text, sizeof text, "%Y%m%dT%H%M%SZ", t, tzid);
  }
  Element* child = document->createElement("RepeatUntilTime");
  xml_format_datetime(child, text, tzid, 1);
  element->appendChild(child);
}

}  // namespace

extern "C" {

// Does nothing without a rule. The choices for the dialog (daily, weekly, monthly, yearly) are
// worked out first and the attributes written afterwards, since SplitByDay may still change two of
// the values.
void outputRRule(Document* document, Element* element, char* rule, char* tzid) {
  if (rule == nullptr || element == nullptr) return;
  Rule r = ReadRule(rule);
  bool weekdays = r.has[kByDay] && r.value[kByDay].compare(0, 14, "MO,TU,WE,TH,FR") == 0;
  const char* daily = nullptr;
  const char* weekly = nullptr;
  const char* monthly = nullptr;
  const char* yearly = nullptr;
  bool marked[7] = {};
  const char* byMonthRule = nullptr;
  const std::string& freq = r.value[kFreq];
  // The comparison is by text: INTERVAL=1 gives "1", INTERVAL=2 gives "3", and no INTERVAL gives
  // null, which leaves the choice unset.
  const char* option = !r.has[kInterval] ? nullptr : r.value[kInterval] == "1" ? "1" : "3";
  if (r.has[kFreq] && freq == "DAILY") {
    if (r.has[kInterval]) daily = r.value[kInterval] == "1" ? (weekdays ? "2" : "1") : "3";
  } else if (r.has[kFreq] && freq == "WEEKLY") {
    weekly = option;
    if (r.has[kByDay]) {
      // This shows when the weekly rule has no INTERVAL: weekly is then null, and
      // "FREQ=WEEKLY;BYDAY=MO" ends with e_rrule_daily set to "2".
      daily = "2";
      for (int d = 0; d < 7; d++) marked[d] = r.value[kByDay].find(kDays[d]) != std::string::npos;
    }
  } else if (r.has[kFreq] && (freq == "MONTHLY" || freq == "YEARLY")) {
    (freq == "MONTHLY" ? monthly : yearly) = option;
    if (r.has[kByMonthDay]) byMonthRule = "BYMONTHDAY";
    // BYDAY wins over BYMONTHDAY when a rule has both.
    if (r.has[kByDay]) {
      byMonthRule = "BYDAY";
      SplitByDay(&r);
    }
  }
  if (byMonthRule != nullptr) element->setAttribute("e_rrule_byMonthRule", byMonthRule);
  if (r.has[kCount]) {
    element->setAttribute("e_rrule_range", "COUNT");
    element->setAttribute("e_rrule_count", r.value[kCount].c_str());
  }
  // Coming after COUNT, this leaves the range at "UNTIL" for a rule that has both.
  if (r.has[kUntil]) {
    element->setAttribute("e_rrule_range", "UNTIL");
    WriteUntil(document, element, r.value[kUntil], tzid);
  }
  if (!r.has[kCount] && !r.has[kUntil]) element->setAttribute("e_rrule_range", "FOREVER");
  if (r.has[kFreq]) element->setAttribute("e_rrule_freq", freq.c_str());
  if (r.has[kInterval]) element->setAttribute("e_rrule_interval", r.value[kInterval].c_str());
  if (r.has[kByDay]) element->setAttribute("e_rrule_byDay", r.value[kByDay].c_str());
  if (r.has[kByMonthDay]) element->setAttribute("e_rrule_byMonthDay", r.value[kByMonthDay].c_str());
  if (r.has[kByMonth]) element->setAttribute("e_rrule_byMonth", r.value[kByMonth].c_str());
  if (r.has[kBySetPos]) element->setAttribute("e_rrule_bySetPos", r.value[kBySetPos].c_str());
  // At most one of the four attributes is written, weekly first and daily last.
  if (weekly != nullptr)
    element->setAttribute("e_rrule_weekly", weekly);
  else if (monthly != nullptr)
    element->setAttribute("e_rrule_monthly", monthly);
  else if (yearly != nullptr)
    element->setAttribute("e_rrule_yearly", yearly);
  else if (daily != nullptr)
    element->setAttribute("e_rrule_daily", daily);
  bool set = weekly != nullptr || monthly != nullptr || yearly != nullptr || daily != nullptr;
  element->setAttribute("e_rrule_notset", set ? "false" : "true");
  for (int d = 0; d < 7; d++)
    if (marked[d]) element->setAttribute((std::string("e_rrule_") + kDays[d]).c_str(), kDays[d]);
}

void setRecurrenceIDAttributeHelper(long rid, Element* element) {
  if (element == nullptr) return;
  if (rid == 0) {
    element->setAttribute("e_rid", 0);
    return;
  }
  // Room for a 16-character UTC stamp and its closing zero.
  char text[17] = {};
  cal_time_timet_to_datez(static_cast<time_t>(rid), text);
  element->setAttribute("e_rid", text);
}

// Returns 0 for no recurrence, 1 to 4 for a single daily, weekly, monthly or yearly rule, and 5
// for anything else. One weekly rule with one exception date is therefore 5, not 2.
int getRecurrenceRuleVal(array_t* rrules, array_t* rdates, array_t* exrules, array_t* exdates) {
  unsigned nr = array_count(rrules);
  unsigned other = array_count(rdates) + array_count(exrules) + array_count(exdates);
  if (nr == 0 && other == 0) return 0;
  if (nr > 1 || other > 0) return 5;
  auto* rule = static_cast<const char*>(array_elementat(rrules, 0));
  if (rule == nullptr) return 0;
  const char* f = strstr(rule, "FREQ=");
  if (f == nullptr) return 0;
  f += 5;
  // The name ends at the next ";" or at the end of the text: "FREQ=WEEKLY;COUNT=3" gives "WEEKLY",
  // so 2.
  std::string freq(f, strcspn(f, ";"));
  if (freq == "DAILY") return 1;
  if (freq == "WEEKLY") return 2;
  if (freq == "MONTHLY") return 3;
  if (freq == "YEARLY") return 4;
  return 5;
}

int getRecurrenceRuleValFromEvent(CALDB_COMPONENT* component) {
  if (component == nullptr) return 0;
  return getRecurrenceRuleVal(component->rrules, component->rdates, component->exrules,
                              component->exdates);
}

}  // extern "C"
