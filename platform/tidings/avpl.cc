// Attribute-value lists parsed in place from event references.
#include <cstdlib>
#include <cstring>

#include "tidings.h"

struct avpl {
  size_t count;
  struct Pair {
    const char* name;
    const char* value;
  } pairs[1];  // count entries
};

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX in place; a "%" not followed by two hex digits stays as it is.
void PercentDecode(char* s) {
  char* out = s;
  for (char* in = s; *in;) {
    int hi, lo;
    if (in[0] == '%' && (hi = HexValue(in[1])) >= 0 && (lo = HexValue(in[2])) >= 0) {
      *out++ = char(hi * 16 + lo);
      in += 3;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
}

}  // namespace

extern "C" {

avpl_t* avpl_load(char* text, const char* separators, char assign) {
  if (!text || !separators || !*separators || !assign) return nullptr;
  char* rest = strpbrk(text, separators);
  if (!rest) return nullptr;
  *rest++ = '\0';

  // Split the rest into NUL-ended parts and count the pairs first.
  size_t count = 0;
  for (char* p = rest; *p;) {
    size_t n = strcspn(p, separators);
    char* next = p + n;
    bool more = *next != '\0';
    *next = '\0';
    if (n > 0 && memchr(p, assign, n)) ++count;
    p = more ? next + 1 : next;
    if (!more) break;
  }
  if (count == 0) return nullptr;

  auto* list = static_cast<avpl_t*>(
      malloc(sizeof(avpl_t) + (count - 1) * sizeof(avpl::Pair)));
  if (!list) return nullptr;
  list->count = 0;
  // The parts now lie back to back, each ended by one NUL; the last by the text's.
  char* end = rest;
  while (list->count < count) {
    char* part = end;
    end = part + strlen(part) + 1;
    char* eq = strchr(part, assign);
    if (!eq) continue;
    *eq = '\0';
    PercentDecode(part);
    PercentDecode(eq + 1);
    list->pairs[list->count++] = {part, eq + 1};
  }
  return list;
}

const char* avpl_get_value(const avpl_t* list, const char* name) {
  if (!list || !name) return nullptr;
  for (size_t i = 0; i < list->count; ++i)
    if (strcmp(list->pairs[i].name, name) == 0) return list->pairs[i].value;
  return nullptr;
}

int avpl_match(const avpl_t* filter, const avpl_t* list) {
  if (!filter) return 1;
  for (size_t i = 0; i < filter->count; ++i) {
    bool found = false;
    for (size_t j = 0; list && j < list->count && !found; ++j)
      found = strcmp(filter->pairs[i].name, list->pairs[j].name) == 0 &&
              strcmp(filter->pairs[i].value, list->pairs[j].value) == 0;
    if (!found) return 0;
  }
  return 1;
}

}  // extern "C"
