// Process facts from /proc for the service process control.
#include "internal/calproc.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

namespace ovk::calproc {
namespace {

constexpr size_t kShortNameLength = 15;  // the kernel's limit on a process's name

struct ServiceProgram {
  const char* service;
  const char* program;
};

// The system's services and the programs that keep their pidfiles.
const ServiceProgram kServicePrograms[] = {
    {"store", "keeperd.pl"}, {"http", "webfrontd"}, {"dwp", "ledgerd"},
    {"admin", "overseerd"},  {"notify", "remindd"}, {"ens", "heraldd"},
    {"start", "sentineld"},
};

bool ReadSmallFile(const std::string& path, std::string* out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  ssize_t n;
  do {
    n = read(fd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n < 0) return false;
  out->assign(buf, static_cast<size_t>(n));
  return true;
}

// /proc/<pid>/stat: "pid (name) state ..."; the name may hold blanks and parentheses.
bool ReadStat(pid_t pid, std::string* name, char* state) {
  std::string text;
  if (!ReadSmallFile("/proc/" + std::to_string(pid) + "/stat", &text)) return false;
  size_t open_paren = text.find('(');
  size_t close_paren = text.rfind(')');
  if (open_paren == std::string::npos || close_paren == std::string::npos ||
      close_paren < open_paren || close_paren + 2 >= text.size()) {
    return false;
  }
  if (name != nullptr) *name = text.substr(open_paren + 1, close_paren - open_paren - 1);
  if (state != nullptr) *state = text[close_paren + 2];
  return true;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ProgramMatches(const std::string& program, pid_t pid) {
  if (program.empty()) return false;
  std::string name;
  if (ReadStat(pid, &name, nullptr) && name == program.substr(0, kShortNameLength)) return true;
  char exe[4096];
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
  if (n > 0) {
    std::string target(exe, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (target.size() > deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0) {
      target.resize(target.size() - deleted.size());
    }
    if (BaseName(target) == program) return true;
  }
  std::string cmdline;
  if (ReadSmallFile("/proc/" + std::to_string(pid) + "/cmdline", &cmdline) && !cmdline.empty()) {
    std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    if (BaseName(argv0) == program) return true;
  }
  return false;
}

}  // namespace

std::string ExpectedProgram(const char* service) {
  if (service == nullptr) return std::string();
  for (const auto& row : kServicePrograms) {
    if (strcmp(row.service, service) == 0) return row.program;
  }
  return service;
}

bool ReadShortName(pid_t pid, std::string* name) { return ReadStat(pid, name, nullptr); }

bool ProcessAlive(pid_t pid) {
  if (pid <= 0) return false;
  if (kill(pid, 0) != 0 && errno != EPERM) return false;
  char state = '?';
  if (ReadStat(pid, nullptr, &state) && (state == 'Z' || state == 'X')) return false;
  return true;
}

bool IsServiceProcess(const char* service, pid_t pid) {
  return ProcessAlive(pid) && ProgramMatches(ExpectedProgram(service), pid);
}

int SignalGroup(pid_t pid, int sig) {
  if (pid <= 1) {
    errno = EINVAL;
    return -1;
  }
  pid_t group = getpgid(pid);
  if (group == pid || (group < 0 && errno == ESRCH)) return kill(-pid, sig);
  return kill(pid, sig);
}

std::string ErrorText(int error) {
  char buf[256];
  const char* text = strerror_r(error, buf, sizeof buf);
  return text != nullptr ? text : "unknown error";
}

}  // namespace ovk::calproc
