// The engine object: set-up, settings, control codes and the end.
#include <malloc.h>
#include <signal.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "config.h"
#include "internal/engine.h"
#include "qzlog.h"

namespace webengine {
namespace {

// Builds the engine object, fills its settings from configuration keys under the service's name,
// and ends it. Callers create it with http_init, register callbacks and descriptors through the
// setters, then hand it a dispatcher once with http_accept, which starts the poller. Control codes
// mostly set an atomic flag and wake the poller, whose next slice does the work. http_uninit comes
// last, after the dispatcher's loop has returned.
constexpr int kMaxHooks = 8;
// Request threads share this many heaps of the C library: each heap keeps, in pieces
// too small to give back, a share of the largest replies it served, so a heap per
// thread kept a multiple of the process's peak.
constexpr int kHeaps = 2;
// Entries are only appended: a slot is filled before g_nhooks counts it, so RunRequestEndHooks can
// read the table without a lock and not meet an empty slot.
void (*g_hooks[kMaxHooks])(void);
std::atomic<int> g_nhooks{0};

int DefaultPort(const std::string& service) {
  if (service == "http") return 80;
  if (service == "dwp") return 59779;
  if (service == "admin") return 20080;
  return 0;
}

// The back-end database service serves only the front ends: it listens on the
// loopback address unless told otherwise.
const char* DefaultListenAddr(const std::string& service) {
  return service == "dwp" ? "127.0.0.1" : "";
}

// For the service "http" and the name "port" this gives "service.http.port".
std::string Key(const http_engine* e, const char* name) {
  return "service." + e->service + "." + name;
}

}  // namespace

// An absolute path ignores base, and an empty base leaves a relative path as it is: "/srv" and
// "http" give "/srv/http".
std::string PathUnder(const std::string& base, const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  if (base.empty()) return path;
  return base + "/" + path;
}

// Runs at set-up, when the instance directory changes and on every refresh, overwriting the
// settings in place. A connection takes its timeout when it is armed, so a changed value counts
// from the next arming.
void ReadSettings(http_engine* e) {
  config_cache* cfg = config_getdefaultcache();
  Settings& s = e->settings;
  s.port = config_get_int(cfg, Key(e, "port").c_str(), DefaultPort(e->service));
  const char* addr = config_get_string(cfg, Key(e, "listenaddr").c_str(),
                                       DefaultListenAddr(e->service));
  s.listenaddr = addr ? addr : "";
  // Either switch turns SSL on, but only with the value 1, whereas ipsecurity below is on for any
  // value but 0 and when unset.
  s.ssl_on = config_get_switch(cfg, Key(e, "ssl.usessl").c_str(), 0) == 1 ||
             config_get_switch(cfg, Key(e, "ssl.port.enable").c_str(), 0) == 1;
  s.sslport = config_get_int(cfg, Key(e, "ssl.port").c_str(), 443);
  const char* certdb = config_get_string(cfg, Key(e, "ssl.certdb.path").c_str(), "alias");
  s.certdb = certdb && *certdb ? certdb : "alias";
  const char* certname = config_get_string(cfg, Key(e, "ssl.certname").c_str(), "Server-Cert");
  s.certname = certname && *certname ? certname : "Server-Cert";
  s.ipsecurity = config_get_switch(cfg, Key(e, "ipsecurity").c_str(), 1) ? 1 : 0;
  int ka = config_get_int(cfg, Key(e, "keepalive.timeout").c_str(), 30);
  int rq = config_get_int(cfg, Key(e, "request.timeout").c_str(), 30);
  // Zero or a negative number does not mean "no timeout": it falls back to 30 seconds, stored as
  // 30000 ms.
  s.keepalive_ms = (ka > 0 ? ka : 30) * 1000;
  s.request_ms = (rq > 0 ? rq : 30) * 1000;
  int wr = config_get_int(cfg, Key(e, "write.timeout").c_str(), kWriteTimeoutMs / 1000);
  s.write_ms = wr > 0 ? wr * 1000 : kWriteTimeoutMs;
  const char* sessiondir =
      config_get_string(cfg, Key(e, "sessiondir.path").c_str(), e->service.c_str());
  // Depends on instancedir, so a relative session directory moves with it; an empty entry falls
  // back to the service name.
  e->attachdir = PathUnder(e->instancedir, sessiondir && *sessiondir ? sessiondir : e->service);
}

// Called on the request's thread after the I/O-complete callback and before the request is
// cleared; hooks run in the order they were registered.
void RunRequestEndHooks() {
  int n = g_nhooks.load();
  for (int i = 0; i < n; i++) g_hooks[i]();
}

}  // namespace webengine

using namespace webengine;

extern "C" {

http_engine* http_init(const char* process, const char* service, int max_sessions,
                       int max_threads, int workers) {
  if (!process || !service || !*service) return nullptr;
  // Both allocator settings are process-wide and are made before this engine has any request
  // thread.
  mallopt(M_ARENA_MAX, webengine::kHeaps);
  webengine::KeepFreedPages();
  auto* e = new (std::nothrow) http_engine;
  if (!e) return nullptr;
  e->process = process;
  e->service = service;
  e->max_conns = max_sessions > 0 ? max_sessions : 5000;
  e->max_threads = max_threads > 0 ? max_threads : 1000;
  // Clamped to 0..kMaxWorkers. The count also seeds num_processes, and with 0 or 1 there GiveWay
  // does not delay accepting.
  e->workers = workers < 0 ? 0 : workers > kMaxWorkers ? kMaxWorkers : workers;
  e->num_processes = e->workers;
  // PollSlice compares this with getppid() and stops the process once its parent is another one.
  if (const char* m = getenv(kMasterEnv)) e->master_pid = static_cast<pid_t>(atol(m));
  e->plain_listener.word = 0;
  e->ssl_listener.word = 1;
  const char* host = config_get_string(config_getdefaultcache(), "local.hostname", nullptr);
  if (host && *host) {
    e->hostname = host;
  } else {
    char name[256] = "localhost";
    gethostname(name, sizeof name - 1);
    // A name that was cut short may come back without a terminator.
    name[sizeof name - 1] = '\0';
    e->hostname = name;
  }
  // The listeners borrow the string's buffer, so hostname must not change after this point.
  e->plain_listener.hostname = e->hostname.c_str();
  e->ssl_listener.hostname = e->hostname.c_str();
  ReadSettings(e);
  return e;
}

int http_register_access_protocol(http_engine* e, const char* protocol) {
  if (!e || !protocol) return -1;
  e->protocol = protocol;
  return 0;
}

int http_set_body_limit(http_engine* e, http_body_limit_fn limit_of) {
  if (e == nullptr) return -1;
  e->body_limit = limit_of;
  return 0;
}

int http_set_head_callback(http_engine* e, http_head_fn head) {
  if (e == nullptr) return -1;
  e->on_head = head;
  return 0;
}

int http_set_refresh_cb(http_engine* e, http_refresh_fn refresh) {
  if (!e) return -1;
  e->refresh = refresh;
  return 0;
}

// Any callback may be null, as each is tested before its call; a GET without a get callback is
// answered 404. They are stored without a lock, so set them before http_accept starts the poller.
int http_set_callback_funcs(http_engine* e, http_connect_fn connect, http_get_fn get,
                            http_post_fn post, http_iocomplete_fn iocomplete,
                            http_close_fn close) {
  if (!e) return -1;
  e->on_connect = connect;
  e->on_get = get;
  e->on_post = post;
  e->on_iocomplete = iocomplete;
  e->on_close = close;
  return 0;
}

int http_set_log_callbacks(http_engine* e, http_log_open_fn open, http_log_config_fn config,
                           http_log_close_fn close, http_log_refresh_fn refresh) {
  if (!e) return -1;
  e->log_open = open;
  e->log_config = config;
  e->log_close = close;
  e->log_refresh = refresh;
  return 0;
}

int http_set_listen_port(http_engine* e, uint16_t port) {
  if (!e) return -1;
  e->port_override = port;
  return 0;
}

int http_ssl_set_listen_port(http_engine* e, uint16_t port) {
  if (!e) return -1;
  e->sslport_override = port;
  return 0;
}

// The engine takes over the descriptor: http_uninit closes it.
int http_set_server_sd(http_engine* e, int sd) {
  if (!e || sd < 0) return -1;
  e->sd = sd;
  e->sd_given = true;
  return 0;
}

int http_ssl_set_server_sd(http_engine* e, int sd) {
  if (!e || sd < 0) return -1;
  e->ssl_sd = sd;
  e->ssl_sd_given = true;
  return 0;
}

int http_init_counters(http_engine* e, int) { return e ? 0 : -1; }

int http_set_num_processes(http_engine* e, int count) {
  if (!e || count < 0) return -1;
  e->num_processes = count;
  return 0;
}

// One more than the configured number: the default of 1000 gives 1001.
int http_get_max_threads(http_engine* e) { return e ? e->max_threads + 1 : -1; }

// Works once per engine, since a dispatcher already set is refused. It is stored before
// StartPolling, which creates the poller's handle from it. A launched process that has workers
// polls only its wake pipe and leaves accepting to them.
int http_accept(http_engine* e, GDispCx* cx) {
  if (!e || !cx || e->cx) return -1;
  e->cx = cx;
  UpdateListenerPorts(e);
  bool listen = !(e->launched && e->nworkers.load() > 0);
  return StartPolling(e, listen);
}

// Reads the settings on the caller's thread at once and does not signal the workers, unlike
// control code 4, which leaves both to the poller.
int http_refresh(http_engine* e, int call_cb) {
  if (!e) return -1;
  ReadSettings(e);
  if (call_cb && e->refresh) e->refresh();
  return 0;
}

int http_set_instancedir(http_engine* e, const char* dir) {
  if (!e || !dir) return -1;
  e->instancedir = dir;
  // Read again because attachdir is derived from the directory just set.
  ReadSettings(e);
  return 0;
}

const char* http_get_instancedir(http_engine* e) { return e ? e->instancedir.c_str() : nullptr; }

// The pointer is into a string that every ReadSettings assigns anew, so copy it to keep it across
// a refresh.
const char* http_get_attachdir(http_engine* e) { return e ? e->attachdir.c_str() : nullptr; }

int http_get_ipsecurity(http_engine* e) { return e ? e->settings.ipsecurity : 0; }

// Code 1 stops and code 4 refreshes; other codes do nothing and still return 0. The flag is set
// before the wake-up, so the slice that wakes finds it.
int http_service_ctrl(http_engine* e, int code) {
  if (!e) return -1;
  if (code == 1) {
    e->stopping.store(true);
    StopFromSignal(e, SIGTERM);
    WakeEngine(e);
  } else if (code == 4) {
    // Several requests before the next slice collapse into one refresh, as the poller swaps the
    // flag back to false.
    e->refresh_pending.store(true);
    WakeEngine(e);
  }
  return 0;
}

int http_uninit(http_engine* e, const char*) {
  if (!e) return -1;
  e->stopping.store(true);
  // Connections go first: closing them runs the close callback and still uses the engine's lock
  // and epoll descriptor. Their dispatcher handles are taken as already gone.
  CloseAllConns(e);
  EndWorkers(e);
  if (e->sd >= 0) close(e->sd);
  if (e->ssl_sd >= 0) close(e->ssl_sd);
  if (e->epfd >= 0) close(e->epfd);
  for (int fd : e->wake)
    if (fd >= 0) close(fd);
  SslShutdown(e);
  delete e;
  return 0;
}

// Registering the same function twice succeeds without a second entry; a ninth distinct one is
// refused with -1.
int http_add_request_end_hook(void (*fn)(void)) {
  if (!fn) return -1;
  int n = g_nhooks.load();
  for (int i = 0; i < n; i++)
    if (g_hooks[i] == fn) return 0;
  if (n >= kMaxHooks) return -1;
  g_hooks[n] = fn;
  g_nhooks.store(n + 1);
  return 0;
}

}  // extern "C"
