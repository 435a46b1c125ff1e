// The original-start token of instances, the URL-encoded values of protocol
// requests, X-property edits and duration arithmetic.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "calparser_comp.h"
#include "calparser_time.h"
#include "calparser_tz.h"
#include "calparser_values.h"
#include "internal/comp_fields.h"

using namespace icalread;

namespace icalread {
namespace {

std::string Upper(std::string s) {
  // toupper is undefined for negative values other than EOF, so bytes above 127 must pass through
  // unsigned char first.
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// The ";"-separated entries of text (empty ones included).
// The ";" entries of a protocol list; a ";" between double quotes belongs to its entry
// (a quoted rule such as "FREQ=DAILY;COUNT=4" is one entry).
std::vector<std::string> Entries(const char* text) {
  // Starting with one empty entry keeps out.back() valid and the result non-empty: "" gives one
  // empty entry, and "a;;b" gives "a", "" and "b".
  std::vector<std::string> out(1);
  bool quoted = false;
  for (const char* p = text; *p != '\0'; ++p) {
    // The quote itself stays in the entry, so callers that want the bare text strip it. After an
    // unclosed quote the rest of the text is one entry.
    if (*p == '"') quoted = !quoted;
    if (*p == ';' && !quoted) {
      out.emplace_back();
      continue;
    }
    out.back().push_back(*p);
  }
  return out;
}

// A nonzero rid takes precedence over the start, the same choice
// calparser_addOriginalDtStartXTokenIfNotAlreadyExistsOnComponent makes. The two must agree, or
// adding and resetting would write different times.
std::string OriginalStartToken(const CALDB_COMPONENT* c) {
  time_t t = c->rid != 0 ? c->rid : c->start;
  return std::string(CALPARSER_ORIGINAL_DTSTART) + ":" + UtcText(t);
}

}  // namespace
}  // namespace icalread

extern "C" {

// Matches the name at whatever position it stands in the text, ignoring case, and not just at the
// beginning. Null text counts as no match.
int isOriginalDTStartXTokenString(const char* text) {
  if (text == nullptr) return 0;
  // As strcasestr, looking closer only where the name's first letter stands.
  static const size_t n = strlen(CALPARSER_ORIGINAL_DTSTART);
  const int first = tolower(static_cast<unsigned char>(CALPARSER_ORIGINAL_DTSTART[0]));
  for (const char* p = text; *p != '\0'; ++p)
    if (tolower(static_cast<unsigned char>(*p)) == first &&
        strncasecmp(p, CALPARSER_ORIGINAL_DTSTART, n) == 0)
      return 1;
  return 0;
}

// Returns a pointer to the first matching string inside the list, or null. The list keeps
// ownership, so the result must not be freed or used after that entry is changed or removed.
const char* getOriginalDtStartXToken(const array_t* list) {
  for (unsigned int i = 0; i < Count(list); ++i)
    if (isOriginalDTStartXTokenString(StrAt(list, i))) return StrAt(list, i);
  return nullptr;
}

int hasOriginalDtStartXToken(const array_t* list) {
  return getOriginalDtStartXToken(list) != nullptr;
}

// An existing token wins: the list is left as it is and 0 is returned, even if its time differs
// from datetime. To overwrite the time, use resetOriginalDtStartXTokenToNewTime.
int calparser_addOriginalDtStartXTokenIfNotAlreadyExists(array_t** list, const char* datetime) {
  if (list == nullptr || datetime == nullptr) return 1;
  if (hasOriginalDtStartXToken(*list)) return 0;
  std::string token = std::string(CALPARSER_ORIGINAL_DTSTART) + ":" + datetime;
  return calparser_addStringToPropertyArray(list, token.c_str());
}

int calparser_addOriginalDtStartXTokenIfNotAlreadyExistsOnComponent(CALDB_COMPONENT* c) {
  if (c == nullptr) return 1;
  return calparser_addOriginalDtStartXTokenIfNotAlreadyExists(
      &c->xprops, UtcText(c->rid != 0 ? c->rid : c->start).c_str());
}

int resetOriginalDtStartXTokenToNewTime(CALDB_COMPONENT* c) {
  if (c == nullptr) return 1;
  std::string token = OriginalStartToken(c);
  // i is unsigned and runs one above the index, so the loop ends at 0 without wrapping. One entry
  // is rewritten in place; a token is appended when none was found.
  for (unsigned int i = Count(c->xprops); i > 0; --i) {
    if (!isOriginalDTStartXTokenString(StrAt(c->xprops, i - 1))) continue;
    return strarray_modifyat(c->xprops, i - 1, token.c_str()) < 0 ? 3 : 0;
  }
  return calparser_addStringToPropertyArray(&c->xprops, token.c_str());
}

// Zero stands for "no time" throughout: the token's time is tried first, then rid, then the start.
// A token without a colon leaves t at 0 and so falls through in the same way.
time_t getOriginalStartTimeXTokenVal(const CALDB_COMPONENT* c) {
  if (c == nullptr) return 0;
  const char* token = getOriginalDtStartXToken(c->xprops);
  time_t t = 0;
  if (token != nullptr) {
    const char* colon = strchr(token, ':');
    // The first colon ends the property name, so the text after it is the date-time.
    if (colon != nullptr) calparser_datez_to_timet(colon + 1, &t, nullptr, CALPARSER_FALLBACK_TZID);
  }
  if (t == 0) t = c->rid;
  if (t == 0) t = c->start;
  return t;
}

void convertHatCharToSemicolonAndLastToColon(char* text) {
  if (text == nullptr) return;
  // The last hat has to be found before the loop overwrites them. It becomes the colon before the
  // value and the earlier ones separate parameters: "A=1^B=2^v" turns into "A=1;B=2:v".
  char* last = strrchr(text, '^');
  for (char* p = text; *p; ++p)
    if (*p == '^') *p = p == last ? ':' : ';';
}

// Builds a property line without a name: "CN=Ann^x" becomes ";CN=Ann:x", and "x" with no hat
// becomes ":x", a value without parameters. On success the caller owns the token and releases it
// with calparser_FreeToken; on failure *token is not touched.
int parseHatSeperatedStringIntoToken(const char* text, CALPARSER_TOKEN** token) {
  if (text == nullptr || token == nullptr) return 1;
  std::string line(text);
  if (line.find('^') != std::string::npos) {
    convertHatCharToSemicolonAndLastToColon(line.data());
    line = ";" + line;
  } else {
    line = ":" + line;
  }
  CALPARSER_TOKEN* t = calparser_NewToken();
  if (t == nullptr) return 1;
  if (calparser_populateXToken_token(t, line.c_str(), 0) != 0) {
    calparser_FreeToken(&t);
    return 1;
  }
  *token = t;
  return 0;
}

// Handles the entries in order and stops with 1 at the first that fails, leaving in *list what
// earlier entries added. Empty entries are skipped, and a null *list is created first.
int calparser_recurrence_copyURLEncodedAttendee_to_array(const char* text, array_t** list,
                                                         int upper, int unique,
                                                         const char* options) {
  if (text == nullptr || list == nullptr) return 1;
  if (*list == nullptr) *list = array_new();
  if (*list == nullptr) return 1;
  for (const std::string& entry : Entries(text)) {
    if (entry.empty()) continue;
    CALPARSER_TOKEN* token = nullptr;
    // The temporary from the conditional lives until the call returns, so its c_str() is valid
    // while the text is parsed.
    if (parseHatSeperatedStringIntoToken((upper ? Upper(entry) : entry).c_str(), &token) != 0)
      return 1;
    array_t* built = nullptr;
    int rc = calparser_storeSingleAttendeeProp(&built, token, 1, 0, options);
    calparser_FreeToken(&token);
    if (rc != 0) {
      // Here nothing has been handed to *list yet, so the attendees are released together with
      // their array.
      caldb_FreeList(&built, CALDB_LIST_ATTENDEE);
      return 1;
    }
    for (unsigned int i = 0; i < Count(built); ++i) {
      auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(built, i));
      const char* ps = getPartStatString(a);
      bool removal = ps != nullptr && strcmp(ps, CALPARSER_ATTENDEE_DELETE) == 0;
      // An attendee whose participation status is the delete marker is a request to remove. It
      // goes through the merge even when unique is 0 and is freed afterwards, since it is not
      // itself kept.
      if (removal) {
        calparser_merge_attendee(*list, a, 1);
        caldb_FreeAttendee(&a);
      } else if (unique) {
        // A merge result of 1 leaves the attendee with this function, which must free it.
        if (calparser_merge_attendee(*list, a, 1) == 1) caldb_FreeAttendee(&a);
      } else {
        array_append(*list, a);
      }
    }
    // Just the container goes here; its attendees have been freed or passed on by the loop above.
    array_delete(built);
  }
  return 0;
}

int calparser_copyURLEncodedOrganizer(const char* text, CALDB_ORGANIZER** organizer, int upper) {
  if (text == nullptr || organizer == nullptr) return 0;
  std::vector<std::string> entries = Entries(text);
  // Entries returns at least one element, so index 0 exists even for empty text. Further entries
  // are ignored.
  std::string first = upper ? Upper(entries[0]) : entries[0];
  CALPARSER_TOKEN* token = nullptr;
  // A value that can't be parsed leaves the organizer unchanged and still returns 0, so callers
  // can't detect it from the result.
  if (parseHatSeperatedStringIntoToken(first.c_str(), &token) != 0) return 0;
  calparser_storeOrganizerProperty(organizer, token);
  calparser_FreeToken(&token);
  return 0;
}

int calparser_recurrence_copyURLEncodedRecurrenceString_to_array(const char* text, array_t** list,
                                                                 int upper, int unique) {
  if (text == nullptr || list == nullptr) return 1;
  if (*list == nullptr) *list = strarray_new();
  if (*list == nullptr) return 1;
  for (std::string entry : Entries(text)) {
    // Entries kept the quotes that protected inner semicolons, and they come off here. The size
    // test matters for a lone quote, where front and back are the same character and size() - 2
    // would wrap.
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"')
      entry = entry.substr(1, entry.size() - 2);
    // Tested after unquoting so that a pair of quotes with nothing between them is skipped too.
    if (entry.empty()) continue;
    if (upper) entry = Upper(entry);
    // Compared after upper-casing, so with upper set "freq=daily" and "FREQ=DAILY" count as
    // duplicates.
    if (unique && strarray_indexof(*list, entry.c_str(), 0) >= 0) continue;
    if (strarray_append(*list, entry.c_str()) < 0) return 1;
  }
  return 0;
}

// Splits at the first "=": "X-FOO=P=1^bar" gives the name X-FOO, parameter P=1 and value bar.
// Returns 1 for null arguments, 2 without "=", and 3 when parsing or copying the name fails.
int cal_parseutil_parseXProperty(const char* text, CALPARSER_TOKEN** token) {
  if (text == nullptr || token == nullptr) return 1;
  const char* eq = strchr(text, '=');
  if (eq == nullptr) return 2;
  CALPARSER_TOKEN* t = nullptr;
  if (parseHatSeperatedStringIntoToken(eq + 1, &t) != 0) return 3;
  std::string name(text, static_cast<size_t>(eq - text));
  // The parsed line had no name of its own, so the token's name is replaced by the text before
  // "=".
  free(t->name);
  t->name = strdup(name.c_str());
  if (t->name == nullptr) {
    calparser_FreeToken(&t);
    return 3;
  }
  t->code = ICAL_X;
  *token = t;
  return 0;
}

int calparser_checkTokForXParams(const CALPARSER_TOKEN* token) {
  if (token == nullptr) return 1;
  for (unsigned int i = 0; i < Count(token->params); ++i) {
    auto* p = static_cast<const CALPARSER_PARAM*>(array_elementat(token->params, i));
    if (p != nullptr && p->code != ICAL_X_PARAM) return 2;
  }
  return 0;
}

// The parameter name is compared without case but its value exactly. A missing parameter, a
// missing value or an unknown word means add.
int calparser_getXPropertyOperation(const CALPARSER_TOKEN* token) {
  if (token == nullptr) return -1;
  for (unsigned int i = 0; i < Count(token->params); ++i) {
    auto* p = static_cast<const CALPARSER_PARAM*>(array_elementat(token->params, i));
    if (p == nullptr || p->name == nullptr || strcasecmp(p->name, CALPARSER_XPROP_OPERATION) != 0)
      continue;
    const char* v = p->value ? p->value : "";
    if (strcmp(v, "X-QDMB-WCAP-PROPERTY-DELETE") == 0) return CALPARSER_XPROP_DELETE;
    if (strcmp(v, "X-QDMB-WCAP-PROPERTY-REPLACE") == 0) return CALPARSER_XPROP_REPLACE;
    return CALPARSER_XPROP_ADD;
  }
  return CALPARSER_XPROP_ADD;
}

int calparser_getXPropertyIndex(const array_t* list, const char* name) {
  if (name == nullptr) return -1;
  size_t n = strlen(name);
  for (unsigned int i = 0; i < Count(list); ++i) {
    const char* e = StrAt(list, i);
    // Equal first n characters guarantee that e[n] can be read. The separator test keeps X-FOO
    // from matching a stored X-FOOBAR line.
    if (e != nullptr && strncasecmp(e, name, n) == 0 && (e[n] == ';' || e[n] == ':'))
      return static_cast<int>(i);
  }
  return -1;
}

int calparser_convertTok_to_xProperty_string(char** text, const CALPARSER_TOKEN* token) {
  if (text == nullptr || token == nullptr || token->name == nullptr || token->value == nullptr)
    return 1;
  std::string out = token->name;
  for (unsigned int i = 0; i < Count(token->params); ++i) {
    auto* p = static_cast<const CALPARSER_PARAM*>(array_elementat(token->params, i));
    if (p == nullptr) continue;
    if (p->name == nullptr) return 3;
    // The operation parameter is an instruction for this edit and must not end up in the stored
    // line.
    if (strcasecmp(p->name, CALPARSER_XPROP_OPERATION) == 0) continue;
    if (p->value == nullptr) return 4;
    out += ";" + std::string(p->name) + "=" + p->value;
  }
  out += ":" + std::string(token->value);
  *text = strdup(out.c_str());
  return *text ? 0 : 3;
}

// Applies the edits in order; a failing one returns 5 and the earlier edits remain. Deleting a
// name that isn't stored succeeds quietly, and replacing one that isn't stored adds it.
int calparser_copyURLEncodedXProperties_to_array(array_t** list, const array_t* entries) {
  if (Count(entries) == 0) return 0;
  if (list == nullptr) return 5;
  if (*list == nullptr) *list = strarray_new();
  if (*list == nullptr) return 5;
  for (unsigned int i = 0; i < Count(entries); ++i) {
    CALPARSER_TOKEN* token = nullptr;
    if (cal_parseutil_parseXProperty(StrAt(entries, i), &token) != 0) return 5;
    int rc = 0;
    // Failures are collected in rc instead of returning at once, so that line and token are freed
    // on every path below.
    if (calparser_checkTokForXParams(token) != 0) rc = 5;
    int at = rc == 0 ? calparser_getXPropertyIndex(*list, token->name) : -1;
    int op = calparser_getXPropertyOperation(token);
    char* line = nullptr;
    if (rc == 0 && op != CALPARSER_XPROP_DELETE &&
        calparser_convertTok_to_xProperty_string(&line, token) != 0)
      rc = 5;
    // Adding a name that is already stored is an error; changing it takes an explicit replace.
    if (rc == 0 && op == CALPARSER_XPROP_ADD && at >= 0) rc = 5;
    if (rc == 0 && at >= 0 && op != CALPARSER_XPROP_ADD) {
      // The array holds plain pointers, so the old string is freed before its slot goes. A
      // replacement is then appended and moves to the end of the list.
      free(array_elementat(*list, static_cast<unsigned int>(at)));
      array_removeat(*list, static_cast<unsigned int>(at));
    }
    if (rc == 0 && op != CALPARSER_XPROP_DELETE && strarray_append(*list, line) < 0) rc = 5;
    free(line);
    calparser_FreeToken(&token);
    if (rc != 0) return rc;
  }
  return 0;
}

int calparser_addDurationToEvent(const CAL_TIME_DURATION* duration, CALDB_VEVENT* event) {
  if (duration == nullptr || event == nullptr) return 1;
  time_t end = 0;
  // end is stored as 32 bits, so a sum that fails or doesn't fit falls back to the start, giving
  // an event of zero length.
  if (cal_time_addDurationToTimeT(duration, event->comp.start, &end) != 0 || !FitsRecordTime(end))
    end = event->comp.start;
  event->end = static_cast<int32_t>(end);
  return 0;
}

int calparser_addDurationToTodo(const CAL_TIME_DURATION* duration, CALDB_VTODO* todo) {
  if (duration == nullptr || todo == nullptr) return 1;
  time_t due = 0;
  if (cal_time_addDurationToTimeT(duration, todo->comp.start, &due) != 0 || !FitsRecordTime(due))
    due = todo->comp.start;
  todo->due = static_cast<int32_t>(due);
  return 0;
}

int calparser_computeAlarmTrigger(const CAL_TIME_DURATION* duration, time_t base, time_t* out) {
  if (duration == nullptr || out == nullptr) return 1;
  time_t t = 0;
  if (cal_time_addDurationToTimeT(duration, base, &t) != 0 || t == static_cast<time_t>(-1))
    return 1;
  *out = t;
  return 0;
}

}  // extern "C"
