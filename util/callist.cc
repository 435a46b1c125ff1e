// Splitting of separated lists with optional double quotes.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "calargs.h"
#include "internal/caltext.h"
#include "strarray.h"

namespace {

using ovk::toolbox::CopyText;

constexpr int kListStep = 10;

// Calls add(piece) for each piece of text; stops early when add returns false.
// Returns false when add failed.
template <class Add>
bool Split(const char* text, char separator, Add add) {
  const char* pos = text;
  for (;;) {
    const char* quote = std::strchr(pos, '"');
    const char* sep = std::strchr(pos, separator);
    if (quote != nullptr && sep != nullptr && quote < sep) {
      const char* close = std::strchr(quote + 1, '"');
      if (close == nullptr) return add(std::string_view(quote + 1));
      if (!add(std::string_view(quote + 1, static_cast<size_t>(close - quote - 1)))) return false;
      sep = std::strchr(close, separator);
      if (sep == nullptr) return true;
    } else {
      size_t len = sep != nullptr ? static_cast<size_t>(sep - pos) : std::strlen(pos);
      if (!add(std::string_view(pos, len))) return false;
      if (sep == nullptr) return true;
    }
    pos = sep + 1;
  }
}

}  // namespace

extern "C" int cal_parseutil_get_char_list(const char* text, char*** list_out, int* count_out,
                                           char separator) {
  if (count_out != nullptr) *count_out = 0;
  if (text == nullptr) return 0;
  if (list_out == nullptr || count_out == nullptr) return 1;
  int capacity = kListStep;
  auto** list = static_cast<char**>(std::malloc(sizeof(char*) * capacity));
  if (list == nullptr) return 1;
  int count = 0;
  bool ok = Split(text, separator, [&](std::string_view piece) {
    if (count == capacity) {
      auto** grown = static_cast<char**>(std::realloc(list, sizeof(char*) * (capacity + kListStep)));
      if (grown == nullptr) return false;
      list = grown;
      capacity += kListStep;
    }
    char* s = CopyText(piece);
    if (s == nullptr) return false;
    list[count++] = s;
    return true;
  });
  if (!ok) {
    for (int i = 0; i < count; ++i) std::free(list[i]);
    std::free(list);
    *list_out = nullptr;
    return 3;
  }
  *list_out = list;
  *count_out = count;
  return 0;
}

extern "C" int cal_parseutil_get_comma_list(const char* text, char*** list_out, int* count_out) {
  return cal_parseutil_get_char_list(text, list_out, count_out, ',');
}

extern "C" int cal_parseutil_get_semicolon_list(const char* text, char*** list_out,
                                                int* count_out) {
  return cal_parseutil_get_char_list(text, list_out, count_out, ';');
}

extern "C" int cal_parseutil_free_char_list(char*** list_inout, int count) {
  if (list_inout == nullptr) return 1;
  if (*list_inout == nullptr) return 2;
  for (int i = 0; i < count; ++i) std::free((*list_inout)[i]);
  std::free(*list_inout);
  *list_inout = nullptr;
  return 0;
}

extern "C" int cal_parseutil_get_char_array(const char* text, char separator,
                                            array_t** array_out) {
  if (text == nullptr || array_out == nullptr) return 0;
  *array_out = strarray_new();
  if (*array_out == nullptr) return 0;
  bool ok = Split(text, separator, [&](std::string_view piece) {
    char* s = CopyText(piece);
    if (s == nullptr) return false;
    bool added = strarray_append(*array_out, s) >= 0;
    std::free(s);
    return added;
  });
  return ok ? 0 : 2;
}

extern "C" int cal_parseutil_get_comma_array(const char* text, array_t** array_out) {
  return cal_parseutil_get_char_array(text, ',', array_out);
}

extern "C" int cal_parseutil_get_semicolon_array(const char* text, array_t** array_out) {
  return cal_parseutil_get_char_array(text, ';', array_out);
}

extern "C" int cal_parseutil_to_calstrarray(array_t** array_out, int count, char** strings) {
  if (array_out == nullptr) return -1;
  *array_out = strarray_new();
  if (*array_out == nullptr) return -1;
  if (count < 1 || strings == nullptr) return count;
  for (int i = 0; i < count; ++i) {
    if (strings[i] != nullptr && strarray_append(*array_out, strings[i]) < 0) {
      strarray_free_and_destroy(array_out);
      return -1;
    }
  }
  return count;
}

extern "C" int cal_parseutil_delimit_by_space_or_tab(char* text, array_t* array) {
  if (array == nullptr || text == nullptr || *text == '\0') return 0;
  char* p = text;
  for (;;) {
    char* blank = std::strpbrk(p, " \t");
    if (blank == nullptr) {
      strarray_append(array, p);
      return 0;
    }
    *blank = '\0';
    strarray_append(array, p);
    p = blank + 1;
    if (*p == '\0') return 0;
  }
}
