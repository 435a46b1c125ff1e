// Pieces the iCalendar and XML tokenisers share: copying a range, the value code of
// the four keyword-valued properties, making and appending one token, and the
// tokeniser of one working text of a longer input.
#pragma once

#include <stdlib.h>
#include <string.h>

#include "calparser_keywords.h"
#include "calparser_token.h"

namespace icalread {

// Resolves a text value's backslash escapes in place, as calparser_convertPropValToValid
// does; with pairs, a doubled backslash also becomes one backslash, as the iCalendar
// printers write a backslash (RFC 5545 TEXT): without it a value doubles its backslashes
// on each export and import.
void ResolveEscapes(char* text, bool pairs);

inline char* CopyRange(const char* from, size_t length) {
  char* out = static_cast<char*>(malloc(length + 1));
  if (out == nullptr) return nullptr;
  memcpy(out, from, length);
  out[length] = '\0';
  return out;
}

// The value code of a METHOD, ACTION, STATUS or TRANSP token from its trimmed,
// upper-case value.
inline iCal_Token_t KeywordValueCode(iCal_Token_t code, const char* upper) {
  int n = static_cast<int>(strlen(upper));
  if (code == ICAL_METHOD) return calparser_getMethodType(upper, n);
  if (code == ICAL_ACTION) return calparser_getActionType(upper, n);
  if (code == ICAL_STATUS) return calparser_getStatusType(upper, n);
  return calparser_getTranspType(upper, n);
}

// Fills a new token from piece (freed here) and appends it to list; 3 when memory
// runs out, 0 otherwise.
inline int AppendToken(array_t* list, char* piece,
                       int (*populate)(CALPARSER_TOKEN*, const char*, int), int line) {
  CALPARSER_TOKEN* token = calparser_NewToken();
  if (token == nullptr || populate(token, piece, line) == 3) {
    calparser_FreeToken(&token);
    free(piece);
    return 3;
  }
  free(piece);
  // A token list grows by doubling: a working text holds thousands of lines.
  if (list->count == list->capacity) {
    unsigned int capacity = list->capacity < 64 ? 64 : list->capacity * 2;
    void** grown = static_cast<void**>(realloc(list->elements, capacity * sizeof(void*)));
    if (grown != nullptr) {
      list->elements = grown;
      list->capacity = capacity;
    }
  }
  array_append(list, token);
  return 0;
}

// calparser_format_to_toklist over one working text of a stream; more is true while
// input follows the text, so a line end at its last byte may still be folded (or be
// the CR of a CR LF) and does not end a line.
int FormatToTokens(const char* text, int length, array_t** list, int* consumed,
                   int* line_counter, int format, bool more);

}  // namespace icalread
