// Program entry, start-up, process model, service bus and stop of heraldd.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "config.h"
#include "heraldd.h"
#include "internal/heraldd_internal.h"
#include "svcrelay.h"
#include "tidings.h"
#include "torvo.h"
#include "whisper.h"

namespace heraldd {
namespace {

constexpr const char* kService = "ens";
char config_path[1024];
bool have_config = false;
config_cache* cache = nullptr;
servicebus_conn* bus = nullptr;
servicebus_reg* registration = nullptr;

// The copies made with NumForks: the first process knows the others' ids, each other one
// the first's. A stop that reaches one process is passed on once to the others, so a
// stop request over the bus, which reaches one of them, stops them all.
pid_t master = 0;  // in a copy: the first process
pid_t copies[1024];  // NumForks is at most 1024
int ncopies = 0;
std::atomic<int> passed_on{0};
// Set while the first process forks its copies; a stop heard meanwhile waits for the end.
std::atomic<int> forking{0};
std::atomic<int> stop_deferred{0};
// The watcher (sentineld) that started the broker of the instance, 0 when none did. A
// stop asked for over the service bus, which only the instance's programs reach, is a
// requested stop: the watcher is told so, and does not start the broker again.
pid_t watcher = 0;
// A stop signal came; acted on once the dispatcher exists, when it came before.
volatile sig_atomic_t stop_pending = 0;
// How long the first process waits for its copies to end before it kills them.
constexpr int kCopiesEndMs = 10000;

// The first process passes a stop on to the copies; a copy passes a stop request it
// heard on the bus to the first process (never a stop signal, which came from there).
void PassStopOn(bool from_bus = false) {
  if (master > 0 && !from_bus) return;
  // Another thread may take a stop signal while the first process forks, before it
  // knows its copies: the stop is passed on once the forks are done.
  if (master == 0) {
    stop_deferred = 1;
    if (forking) return;
  }
  if (passed_on.exchange(1)) return;
  // SIGUSR1, not SIGTERM: several copies may ask, and a second SIGTERM would end the
  // first process at once.
  if (master > 0) kill(master, SIGUSR1);
  for (int i = 0; i < ncopies; i++) kill(copies[i], SIGTERM);
}

// The first process ends after its copies, so that its pidfile goes last; a copy that
// has not ended within kCopiesEndMs is killed.
void WaitForCopies() {
  bool ended[sizeof copies / sizeof copies[0]] = {};
  int left = ncopies;
  for (int waited = 0; left > 0; waited += 20) {
    for (int i = 0; i < ncopies; i++) {
      if (ended[i]) continue;
      pid_t r = waitpid(copies[i], nullptr, WNOHANG);
      if (r == copies[i] || (r < 0 && errno == ECHILD)) {
        ended[i] = true;
        left--;
      }
    }
    if (left == 0 || waited >= kCopiesEndMs) break;
    struct timespec step = {0, 20 * 1000 * 1000};
    nanosleep(&step, nullptr);
  }
  for (int i = 0; i < ncopies; i++) {
    if (ended[i]) continue;
    enslog(8, 2, "heraldd copy %d did not stop within %d seconds, killed\n", int(copies[i]),
           kCopiesEndMs / 1000);
    kill(copies[i], SIGKILL);
    while (waitpid(copies[i], nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  ncopies = 0;
}

// Only the first process tells it (a copy passes the request on to the first process),
// while its watcher still runs; async-signal-safe.
void TellWatcher() {
  if (master == 0 && watcher > 0 && getppid() == watcher) kill(watcher, SIGUSR1);
}

// The parent, when it is the watcher sentineld.
pid_t Watcher() {
  pid_t parent = getppid();
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/comm", int(parent));
  FILE* f = fopen(path, "re");
  if (!f) return 0;
  char comm[64] = "";
  bool read = fgets(comm, sizeof comm, f) != nullptr;
  fclose(f);
  return read && strcmp(comm, "sentineld\n") == 0 ? parent : 0;
}

void GoAway(void* group) {
  GDisp_Delete(static_cast<GDisp*>(group));
  if (gpgdc) GDispCx_Shutdown(gpgdc);
}

// Advertises "stopping" and ends the dispatcher 100 ms later, once.
std::atomic<bool> stop_armed{false};
void StopRegistered() {
  if (stop_armed.exchange(true)) return;
  servicebus_advertize(registration, SERVICEBUS_STOPPING);
  GDisp* group = GDisp_New(gpgdc);
  if (group) GDisp_Timer(group, 100, GoAway, group);
}

void ServiceBusStateChanged(void*, servicebus_reg*, int state) {
  if (state != SERVICEBUS_STOP_REQUEST) return;
  TellWatcher();
  PassStopOn(true);
  if (registration) StopRegistered();
}

// A stop request that reached this process's listener.
void StopHeard() {
  TellWatcher();
  PassStopOn(true);
  if (registration) {
    StopRegistered();
  } else if (gpgdc) {
    GDispCx_Shutdown(gpgdc);
  }
}

void ServiceBusRegister(void*, servicebus_conn* connection) {
  if (!connection) return;
  bus = connection;
  registration =
      servicebus_here_i_am(connection, kService, gcfg.instance, 0, ServiceBusStateChanged, nullptr);
  if (registration) servicebus_advertize(registration, SERVICEBUS_READY);
}

// A copy heard a stop request on the bus.
void OnCopyAsksStop(int) {
  TellWatcher();
  ServiceStop(SERVICE_CONTROL_STOP);
}

void GoForkYourself() {
  struct sigaction sa = {};
  sa.sa_handler = OnCopyAsksStop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, nullptr);
  // Stop signals wait until every process knows its part: the first one its copies, a
  // copy the first one.
  sigset_t stops, before;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGUSR1);
  sigprocmask(SIG_BLOCK, &stops, &before);
  pid_t first = getpid();
  forking = 1;
  for (int i = 0; i < gcfg.forks; i++) {
    pid_t pid = fork();
    if (pid == 0) {
      master = first;
      ncopies = 0;
      forking = 0;
      stop_deferred = 0;
      // A copy does not outlive the first process, however that ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != first) raise(SIGTERM);
      break;
    }
    if (pid > 0 && ncopies < int(sizeof copies / sizeof copies[0])) copies[ncopies++] = pid;
  }
  if (master == 0) {
    forking = 0;
    if (stop_deferred) PassStopOn();
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

// The instance's credential in the directory of the configuration file (made here, mode
// 0600, when the instance has none yet); "" on failure, said on standard error.
std::string InstanceCredential() {
  std::string dir = config_path;
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : dir.substr(0, slash == 0 ? 1 : slash);
  const char* base = strrchr(TIDINGS_SECRET_FILE, '/');
  std::string path = dir + "/" + (base ? base + 1 : TIDINGS_SECRET_FILE);
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    // Written aside and linked into place, so no process reads it half-made.
    unsigned char raw[24];
    char text[2 * sizeof raw + 2];
    if (getrandom(raw, sizeof raw, 0) != ssize_t(sizeof raw)) {
      fprintf(stderr, "heraldd: cannot make the credential %s\n", path.c_str());
      return "";
    }
    for (size_t i = 0; i < sizeof raw; i++) snprintf(text + 2 * i, 3, "%02x", raw[i]);
    strcat(text, "\n");
    std::string aside = path + "." + std::to_string(getpid());
    int w = open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool written = w >= 0 && write(w, text, strlen(text)) == ssize_t(strlen(text));
    if (w >= 0) written = close(w) == 0 && written;
    if (written && link(aside.c_str(), path.c_str()) != 0 && errno != EEXIST) written = false;
    unlink(aside.c_str());
    if (!written) {
      fprintf(stderr, "heraldd: cannot make the credential %s: %s\n", path.c_str(),
              strerror(errno));
      return "";
    }
    fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    fprintf(stderr, "heraldd: cannot read the credential %s\n", path.c_str());
    if (fd >= 0) close(fd);
    return "";
  }
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    fprintf(stderr, "heraldd: the credential %s must be a file of this user, mode 0600\n",
            path.c_str());
    close(fd);
    return "";
  }
  char buf[80];
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  std::string token(buf, n > 0 ? size_t(n) : 0);
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  if (token.size() < 16 || token.size() > 64 ||
      token.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) {
    fprintf(stderr, "heraldd: the credential %s is not valid\n", path.c_str());
    return "";
  }
  return token;
}

void CrankRlimit() {
  rlimit want = {32768, 32768};
  if (setrlimit(RLIMIT_NOFILE, &want) == 0) return;
  rlimit have{};
  if (getrlimit(RLIMIT_NOFILE, &have) != 0) return;
  have.rlim_cur = have.rlim_max;
  setrlimit(RLIMIT_NOFILE, &have);
}

// Takes the run-as user's identity; false when the switch failed or the broker would
// still run as root.
bool BeTheUser() {
  if (gcfg.user) {
    passwd* pw = getpwnam(gcfg.user);
    if (!pw) return false;
    if (getuid() == 0 || geteuid() == 0) {
      if (setgid(pw->pw_gid) != 0 || initgroups(pw->pw_name, pw->pw_gid) != 0) return false;
    }
    if (setuid(pw->pw_uid) != 0) return false;
  }
  return getuid() != 0 && geteuid() != 0;
}

void ReadConfigFile() {
  cache = config_newcache();
  config_driver* reader = config_readdriver_fileinit(config_path);
  bool ok = cache && reader;
  if (ok) {
    config_setdefaultcache(cache);
    config_adddriver(cache, nullptr, reader);
    ok = config_fetch(cache) == 0;
  }
  if (!ok)
    fputs("Configuration database initialization failed, check local configuration file.\n",
          stdout);
}

}  // namespace
}  // namespace heraldd

using namespace heraldd;

extern "C" {

enp_module* enp_load_modules(GDispCx* dispatcher, const char* name) {
  auto* m = static_cast<enp_module*>(calloc(1, sizeof(enp_module)));
  if (!m) return nullptr;
  m->tag = ENP_MODULE_TAG;
  auto init = reinterpret_cast<enp_init_fn>(ens_load_symbol(name, "enp_init"));
  if (!init) {
    enslog(8, 2, "Unable to load protocol module %s - errno=%d\n", name, errno);
    free(m);
    return nullptr;
  }
  m->context = init(dispatcher, ens_session_open_cb, m, &m->ops);
  if (!m->context || !m->ops) {
    free(m);
    return nullptr;
  }
  return m;
}

int Server_Stop(void) {
  int out1 = 0, out2 = 0;
  return ServiceBus_StopService("127.0.0.1", gcfg.listen_port, kService, gcfg.instance, &out1,
                                &out2, 3000);
}

int ServiceStop(int code) {
  if (code != SERVICE_CONTROL_STOP) return 0;
  // Signal context: no timer here, only the state words, kill and the
  // async-signal-safe shutdown.
  stop_pending = 1;
  PassStopOn();
  if (registration) servicebus_advertize(registration, SERVICEBUS_STOPPING);
  if (gpgdc) GDispCx_Shutdown(gpgdc);
  return 0;
}

int ServiceRun(int argc, char** argv) {
  // 1. The configuration file, only for the pidfile.
  if (have_config) ReadConfigFile();

  // 2-3. Settings: the environment, then the options.
  gpmcx = MemCx_New(nullptr);
  gcfg.program = MemCx_Strdup(gpmcx, argv[0]);
  gcfg.listen_address = htonl(INADDR_LOOPBACK);
  gcfg.listen_port = gusProtocolPort;
  gcfg.service = kService;
  ReadConfigFromEnv();
  if (ParseOptions(argc, argv) != 0) {
    MemCx_Delete(gpmcx);
    gpmcx = nullptr;
    return -1;
  }

  // 4. The listening socket, on the configured address only.
  ASock* socket = nullptr;
  if (gcfg.listen_port != 0) {
    char address[INET_ADDRSTRLEN];
    in_addr a{gcfg.listen_address};
    inet_ntop(AF_INET, &a, address, sizeof address);
    socket = ASock_NewBound(address, gcfg.listen_port);
    if (!socket) {
      fprintf(stderr, gpszBindFailed, int(gcfg.listen_port));
      MemCx_Delete(gpmcx);
      gpmcx = nullptr;
      return -1;
    }
  }

  // 5-7. Limits, identity, copies. The copies are made as the run-as user: the first
  // process must be able to signal them, and a change of identity would clear a copy's
  // signal for the first process's end.
  if (have_config) watcher = Watcher();
  CrankRlimit();
  if (!BeTheUser()) {
    fprintf(stderr, "heraldd: cannot run as user %s\n", gcfg.user ? gcfg.user : "(none)");
    if (socket) ASock_Delete(socket, 1);
    MemCx_Delete(gpmcx);
    gpmcx = nullptr;
    return 64;
  }
  GoForkYourself();

  // The broker of an instance serves only the instance's own programs: those that
  // show its credential.
  std::string credential;
  if (have_config) {
    credential = InstanceCredential();
    if (credential.empty()) {
      enslog(8, 2, "heraldd cannot start without the instance's credential\n");
      if (socket) ASock_Delete(socket, 1);
      MemCx_Delete(gpmcx);
      gpmcx = nullptr;
      PassStopOn(true);
      WaitForCopies();
      return 1;
    }
  }

  // 8-9. Dispatcher and protocol module.
  gpgdc = GDispCx_New(2, 200, 65536);
  // A stop that came before the dispatcher existed.
  if (gpgdc && stop_pending) GDispCx_Shutdown(gpgdc);
  if (!gpgdc) {
    if (socket) ASock_Delete(socket, 1);
    MemCx_Delete(gpmcx);
    gpmcx = nullptr;
    PassStopOn(true);
    WaitForCopies();
    return 1;
  }
  loaded_module = enp_load_modules(gpgdc, module_name.c_str());
  bool started = loaded_module != nullptr;
  if (started && have_config) {
    auto set = reinterpret_cast<enp_set_credential_fn>(
        ens_load_symbol(module_name.c_str(), "enp_set_credential"));
    if (!set || set(loaded_module->context, credential.c_str()) != 0) {
      enslog(8, 2, "Protocol module %s cannot check the instance's credential\n",
             module_name.c_str());
      if (loaded_module->ops->exit) loaded_module->ops->exit(loaded_module->context);
      free(loaded_module);
      loaded_module = nullptr;
      started = false;
    }
  }
  if (!started) {
    if (socket) ASock_Delete(socket, 1);
    GDispCx_Delete(gpgdc);
    gpgdc = nullptr;
    MemCx_Delete(gpmcx);
    gpmcx = nullptr;
    PassStopOn(true);
    WaitForCopies();
    return 1;
  }

  // 10-12. Service bus, requests, SSL. With SSL asked for, a failed set-up ends the
  // start: the broker never serves in plain text what should go encrypted.
  servicebus_init(gpgdc, "127.0.0.1", gcfg.listen_port, ServiceBusRegister, nullptr);
  ens_request_init(loaded_module);
  stop_heard = StopHeard;
  if (gcfg.ssl) {
    if (ASock_SSLInit(gcfg.ssl_secmod, gcfg.ssl_cert, gcfg.ssl_key, gcfg.ssl_keypasswd,
                      gcfg.ssl_ciphers, gcfg.ssl_nicknames, nullptr, nullptr, nullptr) != 0) {
      gbSSLOK = 1;
    } else {
      enslog(8, 2, "SSL initialization failed, heraldd is not started\n");
      started = false;
    }
  }

  // 13. Accepting: a broker that cannot accept has not started.
  ens_listener* listener = nullptr;
  if (started && socket) {
    listener = Server_New(socket, gpgdc);
    if (listener) socket = nullptr;  // the listener's now
    if (!listener || Server_Start(listener) != 0) {
      enslog(8, 2, "Unable to accept connections, heraldd is not started\n");
      started = false;
    }
  }
  int result = 0;
  if (started) {
    // 14-15. Ready; serve until stopped (at once after a stop during the start).
    if (!stop_pending) {
      service_running();
      if (have_config && master == 0) config_writepidfile(kService, "ready");
    }
    GDispCx_DispatchLoop(gpgdc);
  } else {
    result = 1;
    PassStopOn(true);
  }

  // 16. Shutdown. The bus connection lives on a group of the dispatcher, so it goes
  // before the dispatcher does; the sessions end before the listener whose connection
  // records they release.
  service_stopping();
  servicebus_exit();
  ens_request_exit(loaded_module);
  free(loaded_module);
  loaded_module = nullptr;
  Server_Delete(listener);
  if (!listener && socket) ASock_Delete(socket, 1);
  GDispCx_Delete(gpgdc);
  gpgdc = nullptr;
  if (gbSSLOK) ASock_SSLCleanup();
  MemCx_Delete(gpmcx);
  gpmcx = nullptr;
  WaitForCopies();
  // Only while it still names this process: a broker started since may have written it.
  if (have_config && master == 0 && result == 0) {
    pid_t named = 0;
    char state[CONFIG_PIDFILE_STATE_SIZE];
    if (config_readpidfile(kService, &named, state) == 0 && named == getpid())
      config_removepidfile(kService);
  }
  if (cache) {
    config_setdefaultcache(nullptr);
    config_freecache(cache);
    cache = nullptr;
  }
  return result;
}

int c_main(int argc, char** argv) {
  snprintf(gszDisplayName, 16, "%s", gpszServiceDisplayName);
  for (int i = 1; i < argc; i++) {
    if (strcasecmp(argv[i], "-k") != 0) continue;
    gcfg.listen_port = gusProtocolPort;
    if (ParseOptions(argc, argv) != 0) return 5;
    return Server_Stop();
  }
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-c") != 0) continue;
    if (i + 1 >= argc) {
      fputs(gpszUsage, stderr);
      return -1;
    }
    snprintf(config_path, sizeof config_path, "%s", argv[i + 1]);
    have_config = true;
  }
  return service_start("notification service", "ens", argc, argv, ServiceRun, ServiceStop);
}

}  // extern "C"
