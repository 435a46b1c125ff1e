// Calendar group records and the reading of the stored group text.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "pagegroups.h"
#include "pageview.h"

namespace {

char* Dup(const char* text) { return text != nullptr ? strdup(text) : nullptr; }

// A view into a longer text has no terminator of its own, so the length bounds the copy. An empty
// view gives an allocated empty string, whereas the overload above keeps null as null.
char* Dup(std::string_view text) { return strndup(text.data(), text.size()); }

// Gives delete_CBGroupCal the void* signature that array_delete_all calls for its elements.
void FreeCal(void* cal) { delete_CBGroupCal(static_cast<CBGroupCal*>(cal)); }

// The name of the subscribed calendar with exactly this id; NULL when there is none.
const char* SubscribedName(const CBUserStat* state, std::string_view calid) {
  if (state == nullptr) return nullptr;
  for (unsigned i = 0; i < array_count(state->subscribed); ++i) {
    auto* cal = static_cast<CBGroupCal*>(array_elementat(state->subscribed, i));
    // The first match decides, even if its name is null. The result belongs to the user state, so
    // callers copy it before keeping it.
    if (cal != nullptr && cal->calid != nullptr && calid == cal->calid) return cal->displayName;
  }
  return nullptr;
}

// The value of the field `key` sought from `from`: set *value and *next (the position
// after the "$" ending it); false when the field is missing. *ended is set when no "$"
// follows the value.
bool Field(std::string_view text, size_t from, std::string_view key, std::string_view* value,
           size_t* next, bool* ended) {
  // The key is found anywhere at or after `from`, not just at a field's start, so callers pass the
  // end of the previous field. In "tz=Europe/Paris$mergeInDayView=false$" from 0, the value is
  // "Europe/Paris" and *next is 16, just past the "$".
  size_t at = text.find(key, from);
  if (at == std::string_view::npos) return false;
  size_t begin = at + key.size();
  size_t end = text.find('$', begin);
  *ended = end == std::string_view::npos;
  if (*ended) end = text.size();
  *value = text.substr(begin, end - begin);
  *next = *ended ? text.size() : end + 1;
  return true;
}

}  // namespace

extern "C" {

// Fields start zeroed, and a group is returned only together with its calendars array, so
// parseGroup and copy_CBGroup append to it without a check.
CBGroup* new_CBGroup(void) {
  auto* group = static_cast<CBGroup*>(calloc(1, sizeof(CBGroup)));
  if (group == nullptr) return nullptr;
  group->calendars = array_new();
  if (group->calendars == nullptr) {
    free(group);
    return nullptr;
  }
  return group;
}

// Makes a deep copy, so both groups can be deleted independently. The target should come fresh
// from new_CBGroup: its string pointers are overwritten without being freed, and calendars are
// added to those it already has.
CBGroup* copy_CBGroup(CBGroup* target, CBGroup* source) {
  if (target == nullptr || source == nullptr) return target;
  target->originalDisplayName = Dup(source->originalDisplayName);
  target->displayName = Dup(source->displayName);
  target->description = Dup(source->description);
  target->tzid = Dup(source->tzid);
  target->dayViewUnmerged = source->dayViewUnmerged;
  for (unsigned i = 0; i < array_count(source->calendars); ++i) {
    auto* from = static_cast<CBGroupCal*>(array_elementat(source->calendars, i));
    CBGroupCal* cal = new_CBGroupCal();
    if (cal == nullptr) continue;
    // A null entry in the source still yields an empty record in the copy.
    if (from != nullptr) {
      cal->displayName = Dup(from->displayName);
      cal->calid = Dup(from->calid);
    }
    array_append(target->calendars, cal);
  }
  return target;
}

// Frees the group together with its calendar records, so pointers obtained from findGroup or
// findGroupWithCal die with it.
void delete_CBGroup(CBGroup* group) {
  if (group == nullptr) return;
  free(group->originalDisplayName);
  free(group->displayName);
  if (group->calendars != nullptr) array_delete_all(group->calendars, FreeCal);
  free(group->description);
  free(group->tzid);
  free(group);
}

// Clearing the caller's pointer makes a second call harmless, as deleting null does nothing.
void delete_and_zero_CBGroup(CBGroup** group) {
  if (group == nullptr) return;
  delete_CBGroup(*group);
  *group = nullptr;
}

CBGroupCal* new_CBGroupCal(void) {
  return static_cast<CBGroupCal*>(calloc(1, sizeof(CBGroupCal)));
}

void delete_CBGroupCal(CBGroupCal* cal) {
  if (cal == nullptr) return;
  free(cal->calid);
  free(cal->displayName);
  free(cal);
}

void delete_and_zero_CBGroupCal(CBGroupCal** cal) {
  if (cal == nullptr) return;
  delete_CBGroupCal(*cal);
  *cal = nullptr;
}

// Reads an entry of the form "id$name" and appends copies, leaving the entry itself to the caller.
// The first "$" splits it, so "work$Plan $1" gives the id "work" and the name "Plan $1". Without a
// "$" the whole entry is the id and the name stays null.
void appendSubscribedCal(array_t* list, char* entry) {
  if (list == nullptr || entry == nullptr) return;
  CBGroupCal* cal = new_CBGroupCal();
  if (cal == nullptr) return;
  std::string_view text(entry);
  size_t dollar = text.find('$');
  if (dollar == std::string_view::npos) {
    cal->calid = Dup(text);
  } else {
    cal->calid = Dup(text.substr(0, dollar));
    cal->displayName = Dup(text.substr(dollar + 1));
  }
  array_append(list, cal);
}

// Compares the display name, case included, and not originalDisplayName. With duplicates the first
// group wins; the result is still owned by the array.
CBGroup* findGroup(array_t* groups, char* name) {
  if (groups == nullptr || name == nullptr) return nullptr;
  for (unsigned i = 0; i < array_count(groups); ++i) {
    auto* group = static_cast<CBGroup*>(array_elementat(groups, i));
    if (group != nullptr && group->displayName != nullptr && strcmp(group->displayName, name) == 0)
      return group;
  }
  return nullptr;
}

// A calendar may sit in several groups; the first one in array order is returned.
CBGroup* findGroupWithCal(array_t* groups, char* calid) {
  if (groups == nullptr || calid == nullptr) return nullptr;
  for (unsigned i = 0; i < array_count(groups); ++i) {
    auto* group = static_cast<CBGroup*>(array_elementat(groups, i));
    if (group == nullptr) continue;
    for (unsigned j = 0; j < array_count(group->calendars); ++j) {
      auto* cal = static_cast<CBGroupCal*>(array_elementat(group->calendars, j));
      if (cal != nullptr && cal->calid != nullptr && strcmp(cal->calid, calid) == 0) return group;
    }
  }
  return nullptr;
}

// Reads text such as "name=Team$calendar=a;b$tz=UTC$mergeInDayView=false$description=x$" and
// appends the group to the user state, which then owns it. Without "name=" followed by
// "$calendar=" nothing is added. The input text is not changed.
void parseGroup(char* text_in, CBUserStat* state) {
  if (text_in == nullptr || state == nullptr) return;
  std::string_view text(text_in);
  size_t name_at = text.find("name=");
  if (name_at == std::string_view::npos) return;
  size_t name_begin = name_at + 5;
  size_t calendar_at = text.find("$calendar=", name_begin);
  if (calendar_at == std::string_view::npos) return;
  CBGroup* group = new_CBGroup();
  if (group == nullptr) return;
  std::string_view name = text.substr(name_begin, calendar_at - name_begin);
  group->originalDisplayName = Dup(name);
  group->displayName = Dup(name);

  size_t list_begin = text.find("calendar=", name_begin) + 9;
  size_t list_end = text.find('$', list_begin);
  // A list not ended by "$" was cut short: its last item and the later fields are lost.
  bool cut = list_end == std::string_view::npos;
  std::string_view list = text.substr(list_begin, (cut ? text.size() : list_end) - list_begin);
  // Without this test an empty list would still run the loop once and add a calendar with an empty
  // id.
  if (!list.empty()) {
    size_t from = 0;
    for (;;) {
      size_t semi = list.find(';', from);
      // For the unended list "a;b" the first round adds "a", and the second finds no ";" and stops
      // before the partial "b".
      if (semi == std::string_view::npos && cut) break;
      std::string_view item = list.substr(from, semi == std::string_view::npos ? list.npos
                                                                                : semi - from);
      CBGroupCal* cal = new_CBGroupCal();
      if (cal != nullptr) {
        cal->calid = Dup(item);
        // A calendar the user is not subscribed to keeps a null display name.
        cal->displayName = Dup(SubscribedName(state, item));
        array_append(group->calendars, cal);
      }
      if (semi == std::string_view::npos) break;
      from = semi + 1;
    }
  }

  if (!cut) {
    size_t next = list_end + 1;
    std::string_view value;
    bool ended = false;
    // The fields are read as a chain in this fixed order. A missing field, or a value that runs to
    // the end of the text, stops the reading of those after it.
    if (Field(text, next, "tz=", &value, &next, &ended)) {
      group->tzid = Dup(value);
      if (!ended && Field(text, next, "mergeInDayView=", &value, &next, &ended)) {
        // Just the exact text "false" turns merging off; other values leave the calendars merged,
        // as does a missing field.
        group->dayViewUnmerged = value == "false" ? 1 : 0;
        if (!ended && Field(text, next, "description=", &value, &next, &ended))
          group->description = Dup(value);
      }
    }
  }
  // Fields that were not read become empty strings, so readers of the group need not tell missing
  // from empty.
  if (group->description == nullptr) group->description = strdup("");
  if (group->tzid == nullptr) group->tzid = strdup("");
  if (group->displayName == nullptr) group->displayName = strdup("");
  if (state->groups == nullptr) state->groups = array_new();
  array_append(state->groups, group);
}

}  // extern "C"
