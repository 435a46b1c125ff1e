// The module's log lines, MIME boundaries and the white-space test.
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "internal/mailer.h"

namespace {

constexpr size_t kLogTextSize = 2048;

std::atomic<unsigned int> boundaries_made{0};

}  // namespace

extern "C" {

int smtp_Log(int code, int level, const char* format, ...) {
  char text[kLogTextSize];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  qzlog(nullptr, level, "%s: %s", "caldb", text);
  return code;
}

char* smtp_Boundary(void) {
  SMTP_ENTER("smtp_Boundary");
  // A generator of its own, so that the process's rand() sequence stays untouched.
  unsigned int seed = static_cast<unsigned int>(time(nullptr));
  unsigned int offset = 200u * boundaries_made.fetch_add(1);
  unsigned int a = static_cast<unsigned int>(rand_r(&seed)) + offset;
  unsigned int b = static_cast<unsigned int>(rand_r(&seed)) + offset;
  char* out = static_cast<char*>(malloc(40));
  if (out != nullptr) snprintf(out, 40, "%x%x%x%x", a, b, a, b);
  return out;
}

int whiteSpace(const char* text) {
  SMTP_ENTER("whiteSpace");
  if (text == nullptr) return 1;
  for (const char* p = text; *p != '\0'; ++p) {
    if (!isspace(static_cast<unsigned char>(*p))) return 0;
  }
  return 1;
}

}  // extern "C"
