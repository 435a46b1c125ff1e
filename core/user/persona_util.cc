// libpersona's shared helpers.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/ldfilter.h"
#include "internal/persona_internal.h"
#include "ovk_loginid.h"

namespace persona {

// Holds small helpers for messages, login ids, user filters and the conversion between string
// vectors and null-terminated C lists. Log formats into a fixed buffer and cuts longer text; the
// line then goes out through "%s", so percent signs in it are not read as formats again. The char*
// results are allocated with malloc and belong to the caller.
void Log(int level, const char* format, ...) {
  char line[2048];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  qzlog(nullptr, level | QZLOG_FAC_GENERAL, "%s", line);
}

char* Err(const char* text) { return text ? strdup(text) : nullptr; }

char* ErrF(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return strdup(text);
}

char* Dup(const char* text) { return text ? strdup(text) : nullptr; }

std::string Lower(std::string s) {
  // The cast is needed because tolower is undefined for negative char values.
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string EscapeFilterValue(const std::string& value) {
  return ldappool::EscapeFilterValue(value);
}

std::string UserEntryFilter(const std::string& uid_part) {
  return "(&(uid=" + EscapeFilterValue(uid_part) + ")(!(ovkStatus=deleted)))";
}

// Falls back to the whole login when it cannot be parsed or has no uid part; null gives an empty
// string.
std::string UidPart(const char* login) {
  if (!login) return "";
  ovkLoginId lid;
  if (ovk_loginid_init(&lid, login, nullptr, nullptr, nullptr) != 0) return login;
  const char* uid = ovk_loginid_get_uid(&lid);
  std::string out = uid ? uid : login;
  ovk_loginid_clear(&lid);
  return out;
}

char** CopyList(const std::vector<std::string>& values) {
  // calloc leaves every slot null, so the list is terminated at any moment and FreeList can
  // release a partly filled one.
  auto** list = static_cast<char**>(calloc(values.size() + 1, sizeof(char*)));
  if (!list) return nullptr;
  for (size_t i = 0; i < values.size(); ++i) {
    list[i] = strdup(values[i].c_str());
    if (!list[i]) {
      FreeList(list);
      return nullptr;
    }
  }
  return list;
}

std::vector<std::string> ToVector(char* const* list) {
  std::vector<std::string> out;
  for (char* const* p = list; p && *p; ++p) out.emplace_back(*p);
  return out;
}

void FreeList(char** list) {
  if (!list) return;
  for (char** p = list; *p; ++p) free(*p);
  free(list);
}

void FreeMulti(char*** multi) {
  if (!multi) return;
  for (char*** row = multi; *row; ++row) FreeList(*row);
  free(multi);
}

}  // namespace persona
