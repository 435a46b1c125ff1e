// Character rules of calendar ids and group ids, and the parts of a calendar id.
#include <cstdlib>
#include <cstring>
#include <string>

#include "calargs.h"
#include "internal/caltext.h"

namespace {

using ovk::toolbox::CopyText;
using ovk::toolbox::IsAsciiAlnum;

bool IsCalidChar(int c) { return IsAsciiAlnum(c) || (c != 0 && std::strchr("_-.@'%/!", c) != nullptr); }

bool IsGroupIdChar(int c) { return IsAsciiAlnum(c) || (c != 0 && std::strchr("_-. ", c) != nullptr); }

int Byte(int c) { return static_cast<unsigned char>(c); }

bool WellFormed(const char* calid) {
  int valid = 0;
  cal_parseutil_validate_calid_for_cld(calid, &valid);
  return valid == 1;
}

// The common checks of the part functions; 0 when the caller may go on.
int CheckPartArgs(const char* calid, char** out) {
  if (out == nullptr || *out != nullptr) return CAL_PARSEUTIL_E_INVALIDARG;
  if (!WellFormed(calid)) return CAL_PARSEUTIL_E_INVALIDARG;
  return 0;
}

int StorePart(const char* begin, size_t length, char** out) {
  *out = CopyText(begin, length);
  return *out != nullptr ? 0 : CAL_PARSEUTIL_E_OUTOFMEMORY;
}

}  // namespace

extern "C" int cal_parseutil_isNotAllowableCalidChar(int c) { return IsCalidChar(Byte(c)) ? 0 : 1; }

extern "C" int cal_parseutil_isNotAllowableGroupIDChar(int c) {
  return IsGroupIdChar(Byte(c)) ? 0 : 1;
}

extern "C" int cal_parseutil_isValidCalid(const char* calid) {
  if (calid == nullptr || *calid == '\0') return 0;
  int colons = 0;
  for (const char* p = calid; *p != '\0'; ++p) {
    if (*p == SUFFIX_DELIMITER) {
      if (++colons > 1) return 0;
    } else if (!IsCalidChar(Byte(*p))) {
      return 0;
    }
  }
  return 1;
}

extern "C" int cal_parseutil_isValidGroupID(const char* groupid) {
  if (groupid == nullptr || *groupid == '\0') return 0;
  for (const char* p = groupid; *p != '\0'; ++p)
    if (!IsGroupIdChar(Byte(*p))) return 0;
  return 1;
}

extern "C" int cal_parseutil_validate_calid(char** calid_inout) {
  if (calid_inout == nullptr || *calid_inout == nullptr) return 0;
  char* w = *calid_inout;
  for (const char* r = *calid_inout; *r != '\0'; ++r)
    if (IsCalidChar(Byte(*r))) *w++ = *r;
  *w = '\0';
  return **calid_inout != '\0' ? 1 : 0;
}

extern "C" int cal_parseutil_validate_calid_for_cld(const char* calid, int* valid_out) {
  if (valid_out == nullptr) return CAL_PARSEUTIL_E_INVALIDARG;
  *valid_out = 0;
  if (calid == nullptr) return 0;
  size_t n = std::strlen(calid);
  if (n > 0) {
    char first = calid[0], last = calid[n - 1];
    if (first == SUFFIX_DELIMITER || last == SUFFIX_DELIMITER || first == DOMAIN_DELIMITER ||
        last == DOMAIN_DELIMITER)
      return 0;
    const char* at = std::strchr(calid, DOMAIN_DELIMITER);
    const char* colon = std::strchr(calid, SUFFIX_DELIMITER);
    if (at != nullptr && colon != nullptr && colon < at + 2) return 0;
  }
  *valid_out = 1;
  return 0;
}

extern "C" int cal_parseutil_get_uid_from_calid(const char* calid, char** out) {
  int rc = CheckPartArgs(calid, out);
  if (rc != 0) return rc;
  const char* colon = std::strchr(calid, SUFFIX_DELIMITER);
  return StorePart(calid, colon != nullptr ? static_cast<size_t>(colon - calid) : std::strlen(calid),
                   out);
}

extern "C" int cal_parseutil_get_domain_from_calid(const char* calid, char** out) {
  int rc = CheckPartArgs(calid, out);
  if (rc != 0) return rc;
  const char* at = std::strchr(calid, DOMAIN_DELIMITER);
  if (at == nullptr) return 0;
  const char* begin = at + 1;
  const char* colon = std::strchr(begin, SUFFIX_DELIMITER);
  return StorePart(begin, colon != nullptr ? static_cast<size_t>(colon - begin) : std::strlen(begin),
                   out);
}

extern "C" int cal_parseutil_get_suffix_from_calid(const char* calid, char** out) {
  int rc = CheckPartArgs(calid, out);
  if (rc != 0) return rc;
  const char* colon = std::strchr(calid, SUFFIX_DELIMITER);
  if (colon == nullptr) return 0;
  return StorePart(colon + 1, std::strlen(colon + 1), out);
}

extern "C" int cal_parseutil_create_calid(const char* uid, const char* domain, const char* suffix,
                                          char** calid_out, int* flag_out) {
  if (flag_out == nullptr) return CAL_PARSEUTIL_E_INVALIDARG;
  *flag_out = 0;
  if (calid_out == nullptr || *calid_out != nullptr) return CAL_PARSEUTIL_E_INVALIDARG;
  std::string joined;
  bool any = false;
  for (const char* part : {uid, domain, suffix})
    if (part != nullptr) {
      joined += part;
      any = true;
    }
  if (any) {
    *calid_out = CopyText(joined.c_str(), joined.size());
    if (*calid_out == nullptr) return CAL_PARSEUTIL_E_OUTOFMEMORY;
  }
  return WellFormed(*calid_out) ? 0 : CAL_PARSEUTIL_E_INVALIDARG;
}
