// Captures what the configuration code logs. Include in exactly one file of a test
// binary: the binary's own qzlog is the one the dynamic linker binds libquillo's calls
// to, so each message arrives here with its level, fully formatted.
#pragma once

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "qzlog.h"

namespace configtest {

struct LogLine {
  int level;
  std::string text;
  bool operator==(const LogLine&) const = default;
};

inline std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}

inline std::vector<LogLine>& LogLines() {
  static std::vector<LogLine> lines;
  return lines;
}

// Returns and forgets everything logged so far.
inline std::vector<LogLine> TakeLog() {
  std::lock_guard<std::mutex> g(LogMutex());
  std::vector<LogLine> out;
  out.swap(LogLines());
  return out;
}

inline std::vector<std::string> TakeLogTexts() {
  std::vector<std::string> out;
  for (LogLine& l : TakeLog()) out.push_back(std::move(l.text));
  return out;
}

}  // namespace configtest

extern "C" void qzlog(qzlog_handle*, int flags, const char* format, ...) {
  int saved = errno;  // "%m" speaks of the error of the caller
  char buf[2048];
  va_list ap;
  va_start(ap, format);
  errno = saved;
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  // Critical and worse also reach stderr, where death tests look for them.
  if ((flags & 7) <= QZLOG_CRIT) std::fprintf(stderr, "%s\n", buf);
  std::lock_guard<std::mutex> g(configtest::LogMutex());
  configtest::LogLines().push_back({flags & 7, buf});
  errno = saved;
}
