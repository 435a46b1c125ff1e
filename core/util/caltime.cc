// Time formatting with the %Q zone extension, and iCalendar line folding.
#include <prtime.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "compfmt.h"

namespace {

constexpr int kFoldColumn = 72;

}  // namespace

extern "C" {

int __cal_time(char* buffer, size_t size, const char* format, time_t t, int gmt) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  if (format == nullptr || *format == '\0') return 0;

  // Only the first %Q is a zone code: escape it so that strftime leaves "%Q".
  std::string fmt(format);
  size_t q = fmt.find("%Q");
  if (q != std::string::npos) fmt.insert(q, "%");

  PRTime when = t == 0 ? PR_Now() : static_cast<PRTime>(t) * PR_USEC_PER_SEC;
  PRExplodedTime ex;
  PR_ExplodeTime(when, gmt ? PR_GMTParameters : PR_LocalTimeParameters, &ex);

  // Room for the longest expansions of every conversion.
  std::vector<char> scratch(256 + fmt.size() * 64);
  PRUint32 n = PR_FormatTime(scratch.data(), static_cast<int>(scratch.size()), fmt.c_str(), &ex);
  std::string out(scratch.data(), n);

  size_t at = out.find("%Q");
  if (at != std::string::npos) {
    int32_t off = ex.tm_params.tp_gmt_offset;  // standard offset, daylight part left out
    char zone[32];
    snprintf(zone, sizeof zone, "GMT%+.4d", off / 3600 * 100 + (off % 3600) / 60);
    out.replace(at, 2, zone);
  }
  size_t len = out.size() < size - 1 ? out.size() : size - 1;
  memcpy(buffer, out.data(), len);
  buffer[len] = '\0';
  return 0;
}

int cal_strtime(char* buffer, size_t size, const char* format, time_t t) {
  return __cal_time(buffer, size, format, t, 0);
}

int cal_strgmtime(char* buffer, size_t size, const char* format, time_t t) {
  return __cal_time(buffer, size, format, t, 1);
}

int cal_FoldIcalString(const char* prefix, const char* text, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return 1;
  size_t pos = 0;
  // Keeps one byte for the closing NUL.
  auto put = [&](char c) {
    if (pos + 1 >= size) return false;
    buffer[pos++] = c;
    return true;
  };
  auto fail = [&]() {
    buffer[pos] = '\0';
    return 1;
  };
  if (prefix == nullptr) prefix = "";
  if (text == nullptr) text = "";
  for (const char* p = prefix; *p != '\0'; p++)
    if (!put(*p)) return fail();
  int column = static_cast<int>(strlen(prefix));
  for (const char* p = text; *p != '\0'; p++) {
    if (*p == '\n') {
      if (!put('\n') || !put(' ')) return fail();
      column = 1;
      continue;
    }
    if (!put(*p)) return fail();
    if (++column >= kFoldColumn) {
      if (!put('\r') || !put('\n') || !put(' ')) return fail();
      column = 1;
    }
  }
  if (!put('\r') || !put('\n')) return fail();
  buffer[pos] = '\0';
  return 0;
}

}  // extern "C"
