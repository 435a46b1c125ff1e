// Instance questions answered from the default cache: pidfiles, service switches,
// store partitions and handing files to the server user.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "internal/service_file.h"
#include "torvo.h"

namespace {

// Pidfiles hold service state: owner-only, like the directory that holds them.
constexpr mode_t kPidfileMode = 0600;
constexpr mode_t kPidfileDirMode = 0700;

struct FreeArray {
  char** a;
  ~FreeArray() { config_freearray(a); }
};

// The directory that holds the pidfiles.
std::string PidfileDir() {
  config_cache* cache = config_getdefaultcache();
  if (const char* dir = config_get_string(cache, "local.instance.pidfile.path", nullptr))
    return dir;
  return std::string(config_get_string(cache, "local.instancedir", ".")) + "/config";
}

std::string PidfileName(const char* service) {
  return std::string("pidfile.") + (service != nullptr ? service : "");
}

std::string PidfilePath(const char* service) { return PidfileDir() + "/" + PidfileName(service); }

// Leading decimal process id of text; 0 when there is none or it is out of range.
pid_t ParsePid(const char* text, const char** end) {
  const char* p = text;
  *end = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  long long n = 0;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') {
    n = n * 10 + (*p - '0');
    if (n > 0x7fffffff) return 0;
    ++p;
  }
  *end = p;
  return p == digits ? 0 : static_cast<pid_t>(n);
}

// The blank-delimited word after the pid, at most size - 1 characters.
void ParseWord(const char* p, char* out, size_t size) {
  while (*p == ' ' || *p == '\t') ++p;
  size_t n = 0;
  while (p[n] != '\0' && p[n] != ' ' && p[n] != '\t' && p[n] != '\n' && p[n] != '\r' &&
         n + 1 < size) {
    out[n] = p[n];
    ++n;
  }
  out[n] = '\0';
}

int WritePidLine(const char* service, const char* state, int extra_flags) {
  config_cache* cache = config_getdefaultcache();
  if (const char* dir = config_get_string(cache, "local.instance.pidfile.path", nullptr)) {
    if (mkdir(dir, kPidfileDirMode) != 0) {
      struct stat st;
      if (errno != EEXIST || stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return 1;
    }
  }
  // Never through a link, never in a directory where others could plant one.
  bool created = false;
  int fd = quillo::OpenServiceFile(PidfileDir(), PidfileName(service), O_WRONLY | extra_flags,
                                   kPidfileMode, &created);
  if (fd < 0) return errno;
  char line[128];
  unsigned long pid = static_cast<unsigned long>(getpid());
  int len = state != nullptr ? std::snprintf(line, sizeof line, "%lu %s\n", pid, state)
                             : std::snprintf(line, sizeof line, "%lu\n", pid);
  std::string text;
  if (len >= static_cast<int>(sizeof line)) {
    text = std::to_string(pid) + " " + state + "\n";
  } else {
    text.assign(line, static_cast<size_t>(len));
  }
  // One write, so lines appended by several workers never interleave.
  ssize_t w = retry_write(fd, text.data(), text.size());
  int result = 0;
  if (w < 0) result = errno;
  // A file the service found (made by someone else) keeps its owner.
  if (created) {
    config_set_file_ownership(config_get_string(cache, "local.serveruid", nullptr),
                              config_get_string(cache, "local.servergid", nullptr), nullptr, fd);
  }
  if (close(fd) != 0 && result == 0) result = errno;
  return result;
}

}  // namespace

extern "C" int config_readpidfile(const char* service, pid_t* out_pid, char* state) {
  std::string path = PidfilePath(service);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char buf[4096];
  ssize_t n = retry_read(fd, buf, sizeof buf - 1);
  close(fd);
  buf[n > 0 ? n : 0] = '\0';
  const char* end = buf;
  pid_t pid = ParsePid(buf, &end);
  // A pid of 0 would address the caller's own process group: treat it as none.
  if (pid <= 0) return 2;
  if (out_pid != nullptr) *out_pid = pid;
  if (state != nullptr) ParseWord(end, state, CONFIG_PIDFILE_STATE_SIZE);
  return 0;
}

extern "C" int config_readpidfile_list(const char* service, pid_t** out_pids, const char* state) {
  if (state == nullptr) return -1;
  std::string path = PidfilePath(service);
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || st.st_size == 0) return -1;
  FILE* f = std::fopen(path.c_str(), "re");
  if (f == nullptr) return -1;
  std::vector<pid_t> pids;
  char* line = nullptr;
  size_t cap = 0;
  char word[CONFIG_PIDFILE_STATE_SIZE];
  while (getline(&line, &cap, f) > 0) {
    const char* end = nullptr;
    pid_t pid = ParsePid(line, &end);
    if (pid <= 0) continue;
    ParseWord(end, word, sizeof word);
    if (strcasecmp(word, state) == 0) pids.push_back(pid);
  }
  std::free(line);
  std::fclose(f);
  auto* out = static_cast<pid_t*>(xmalloc((pids.size() + 1) * sizeof(pid_t)));
  for (size_t i = 0; i < pids.size(); ++i) out[i] = pids[i];
  out[pids.size()] = 0;
  if (out_pids != nullptr)
    *out_pids = out;
  else
    std::free(out);
  return static_cast<int>(pids.size());
}

extern "C" int config_writepidfile(const char* service, const char* state) {
  return WritePidLine(service, state, O_TRUNC);
}

extern "C" int config_appendpidfile(const char* service, const char* state) {
  return WritePidLine(service, state, O_APPEND);
}

extern "C" int config_removepidfile(const char* service) {
  std::string path = PidfilePath(service);
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
  return 0;
}

extern "C" int config_checkservice(const char* service) {
  config_cache* cache = config_getdefaultcache();
  std::string base = std::string("service.") + (service != nullptr ? service : "");
  if (config_get_switch(cache, (base + ".enable").c_str(), 1) == 1) return 2;
  if (config_get_switch(cache, (base + ".ssl.port.enable").c_str(), 0) == 1) return 2;
  return 1;
}

extern "C" void config_scanpartition(config_partition_fn callback) {
  config_cache* cache = config_getdefaultcache();
  if (cache == nullptr || callback == nullptr) return;
  static const char kPrefix[] = "store.partition.";
  constexpr size_t kPrefixLen = sizeof kPrefix - 1;
  int count = 0;
  char** names = nullptr;
  config_get_keys(cache, "store.partition.*.path", &count, &names);
  FreeArray hold{names};
  for (int i = 0; i < count; ++i) {
    const char* name = names[i];
    // A wildcard option name such as "*" can match without naming a partition.
    if (std::strncmp(name, kPrefix, kPrefixLen) != 0) continue;
    const char* start = name + kPrefixLen;
    const char* dot = std::strchr(start, '.');
    std::string partition = dot != nullptr ? std::string(start, dot) : std::string(start);
    char* path = config_get_stringcopy(cache, name, nullptr);
    if (path == nullptr) continue;
    callback(partition.c_str(), path);
    std::free(path);
  }
}

extern "C" int config_set_file_ownership(const char* user, const char* group, const char* path,
                                         int fd) {
  if (user == nullptr || group == nullptr) return 0;
  char buf[4096];
  struct passwd pw, *pwp = nullptr;
  struct group gr, *grp = nullptr;
  if (getpwnam_r(user, &pw, buf, sizeof buf, &pwp) != 0 || pwp == nullptr) return 0;
  uid_t uid = pwp->pw_uid;
  if (getgrnam_r(group, &gr, buf, sizeof buf, &grp) != 0 || grp == nullptr) return 0;
  gid_t gid = grp->gr_gid;
  return path != nullptr ? chown(path, uid, gid) : fchown(fd, uid, gid);
}
