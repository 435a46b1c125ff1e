// Named arguments in argument arrays, URL query splitting and argument search.
#include <strings.h>

#include <cstring>

#include "calargs.h"
#include "calescape.h"
#include "strarray.h"

namespace {

// The element matches name: it is name or begins with name followed by "=".
bool Matches(const char* element, const char* name, size_t name_length) {
  if (strncasecmp(element, name, name_length) != 0) return false;
  return element[name_length] == '\0' || element[name_length] == '=';
}

const char* SkipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// The value of one matching element; or_empty keeps an empty value as "".
char* ValueOf(char* element, bool or_empty) {
  char* eq = std::strchr(element, '=');
  if (eq == nullptr) return nullptr;
  char* value = const_cast<char*>(SkipBlanks(eq + 1));
  if (*value == '\0' && !or_empty) return nullptr;
  return value;
}

template <class Next>
char* FindValue(Next next, const char* name, bool or_empty) {
  if (name == nullptr) return nullptr;
  size_t n = std::strlen(name);
  for (char* e; (e = next()) != nullptr;) {
    if (std::strlen(e) < n) continue;
    if (Matches(e, name, n)) return ValueOf(e, or_empty);
  }
  return nullptr;
}

char* FromArgv(char** argv, const char* name, bool or_empty) {
  if (argv == nullptr) return nullptr;
  char** p = argv;
  return FindValue([&p]() -> char* { return *p != nullptr ? *p++ : nullptr; }, name, or_empty);
}

}  // namespace

extern "C" int cal_parseutil_is_an_arg(char** argv, const char* name) {
  if (argv == nullptr || name == nullptr) return 0;
  size_t n = std::strlen(name);
  for (char** p = argv; *p != nullptr; ++p)
    if (Matches(*p, name, n)) return 1;
  return 0;
}

extern "C" char* cal_parseutil_arg_value(char** argv, const char* name) {
  return FromArgv(argv, name, false);
}

extern "C" char* cal_parseutil_arg_value_or_empty(char** argv, const char* name) {
  return FromArgv(argv, name, true);
}

extern "C" char* cal_parseutil_arg_value_from_strarray(const array_t* array, const char* name) {
  if (array == nullptr) return nullptr;
  unsigned int i = 0;
  unsigned int count = array_count(array);
  return FindValue(
      [&]() -> char* {
        // NULL elements are passed over; the walk ends after the last index.
        while (i < count) {
          char* e = strarray_elementat(array, i++);
          if (e != nullptr) return e;
        }
        return nullptr;
      },
      name, false);
}

extern "C" int cal_parseutil_decode_url(char* query, int max_args, char** argv_out) {
  if (argv_out == nullptr) return 0;
  if (query == nullptr || *query == '\0' || max_args < 2) {
    if (max_args >= 1) argv_out[0] = nullptr;
    return 0;
  }
  int count = 0;
  char* p = query;
  for (;;) {
    p = const_cast<char*>(SkipBlanks(p));
    argv_out[count++] = p;
    char* amp = std::strchr(p, '&');
    if (amp == nullptr) break;
    *amp = '\0';
    p = amp + 1;
    if (*p == '\0' || count >= max_args - 1) break;
  }
  argv_out[count] = nullptr;
  for (int i = 0; i < count; ++i) cal_parseutil_unescape(argv_out[i], 1);
  return count;
}

extern "C" int cal_parseutil_PrefixSearch(const char* name, const char* pattern, int name_length) {
  size_t plen = std::strlen(pattern);
  if (name_length < 0 || plen > static_cast<size_t>(name_length)) return 1;
  return std::strncmp(name, pattern, plen) == 0 ? 0 : -1;
}

extern "C" int cal_parseutil_SuffixSearch(const char* name, const char* pattern, int name_length) {
  size_t plen = std::strlen(pattern);
  if (name_length < 0 || plen > static_cast<size_t>(name_length)) return 1;
  return std::strncmp(name + name_length - plen, pattern, plen) == 0 ? 0 : -1;
}

extern "C" int cal_parseutil_ContainsSearch(const char* name, const char* pattern,
                                            int name_length) {
  size_t plen = std::strlen(pattern);
  if (name_length < 0 || plen > static_cast<size_t>(name_length)) return 1;
  for (size_t i = 0; i + plen <= static_cast<size_t>(name_length); ++i)
    if (std::strncmp(name + i, pattern, plen) == 0) return 0;
  return -1;
}

extern "C" int cal_parseutil_ExactSearch(const char* name, const char* pattern, int name_length) {
  size_t plen = std::strlen(pattern);
  if (name_length < 0 || plen > static_cast<size_t>(name_length)) return 1;
  return plen == static_cast<size_t>(name_length) && std::strncmp(name, pattern, plen) == 0 ? 0
                                                                                           : -1;
}

extern "C" int cal_parseutil_searchForString(char** argv, const char* pattern, int mode,
                                             array_t** array_inout) {
  if (argv == nullptr || argv[0] == nullptr || pattern == nullptr || array_inout == nullptr)
    return 1;
  if (*array_inout == nullptr) {
    *array_inout = strarray_new();
    if (*array_inout == nullptr) return 2;
  }
  int (*match)(const char*, const char*, int);
  switch (mode) {
    case 1:
      match = cal_parseutil_PrefixSearch;
      break;
    case 2:
      match = cal_parseutil_SuffixSearch;
      break;
    case 3:
      match = cal_parseutil_ContainsSearch;
      break;
    default:
      match = cal_parseutil_ExactSearch;
      break;
  }
  for (char** p = argv; *p != nullptr; ++p) {
    const char* eq = std::strchr(*p, '=');
    if (eq == nullptr) continue;
    if (match(*p, pattern, static_cast<int>(eq - *p)) == 0) strarray_append(*array_inout, *p);
  }
  return 0;
}
