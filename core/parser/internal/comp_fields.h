// Field helpers shared by the copy, comparison and builder files: owned strings,
// string lists and the kinds of components.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "caldb_records.h"
#include "strarray.h"

namespace icalread {

inline bool IsEventType(int32_t type) {
  return type == CALDB_COMP_EVENT || type == CALDB_COMP_RECURRING_EVENT ||
         type == CALDB_COMP_BUSY;
}

inline CALDB_VEVENT* AsEvent(CALDB_COMPONENT* c) { return reinterpret_cast<CALDB_VEVENT*>(c); }
inline const CALDB_VEVENT* AsEvent(const CALDB_COMPONENT* c) {
  return reinterpret_cast<const CALDB_VEVENT*>(c);
}
inline CALDB_VTODO* AsTodo(CALDB_COMPONENT* c) { return reinterpret_cast<CALDB_VTODO*>(c); }
inline const CALDB_VTODO* AsTodo(const CALDB_COMPONENT* c) {
  return reinterpret_cast<const CALDB_VTODO*>(c);
}

// *field = copy of text; false when memory runs out (field kept).
inline bool SetText(char** field, const char* text) {
  char* copy = nullptr;
  if (text != nullptr) {
    copy = strdup(text);
    if (copy == nullptr) return false;
  }
  free(*field);
  *field = copy;
  return true;
}

// A NULL source keeps the destination's text.
inline bool CopyTextIfSet(char** field, const char* text) {
  return text == nullptr ? true : SetText(field, text);
}

inline unsigned int Count(const array_t* a) { return array_count(a); }

inline const char* StrAt(const array_t* a, unsigned int i) {
  return static_cast<const char*>(array_elementat(a, i));
}

// A record time from a conversion's time_t; false when the records cannot hold it.
inline bool FitsRecordTime(time_t t) { return t >= INT32_MIN && t <= INT32_MAX; }

// The UTC text YYYYMMDDTHHMMSSZ of a record time.
std::string UtcText(time_t t);

// Appends copies of source's strings missing from *list (exact comparison).
bool ExtendUnique(array_t** list, const array_t* source);

// Empties *list and fills it with copies of source's strings.
bool ReplaceList(array_t** list, const array_t* source);

}  // namespace icalread
