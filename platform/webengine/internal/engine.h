// State shared by the engine's files.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "webengine.h"

struct PRFileDesc;

namespace webengine {

using Clock = std::chrono::steady_clock;

// Bounds of a request.
constexpr size_t kMaxHeadBytes = 16 * 1024;        // request line and headers
constexpr int kMaxHeaderLines = 100;               // more is a bad request
constexpr size_t kMaxBodyBytes = 32 * 1024 * 1024;  // Content-Length or chunked total
constexpr int kMaxArgs = 1024;
constexpr int kMaxWorkers = 256;
constexpr int kWriteTimeoutMs = 30000;
// The growth of a worker's own resident memory since its last trim that its heaps keep
// for later requests before it trims again.
constexpr long kTrimAfterGrowthBytes = 16 << 20;
// Environment variable that tells a worker its master's process id.
constexpr char kMasterEnv[] = "WEBENGINE_MASTER_PID";

struct Settings {
  std::string listenaddr;  // empty: every address
  int port = 0;
  bool ssl_on = false;
  int sslport = 443;
  std::string certdb = "alias";
  std::string certname = "Server-Cert";
  int ipsecurity = 1;
  int keepalive_ms = 30000;  // idle time between requests
  int request_ms = 30000;    // a whole request (head and body) must arrive within this
  int write_ms = kWriteTimeoutMs;  // a reply being sent may make no progress for this long
};

struct Conn;

// One worker process of a master. The child-signal handler sets status and ended;
// the keeper frees the slot and starts the next worker in it.
struct WorkerSlot {
  std::atomic<pid_t> pid{0};
  std::atomic<int> status{0};
  std::atomic<bool> ended{false};
  std::chrono::steady_clock::time_point started{};
};

}  // namespace webengine

struct http_sslstate {
  PRFileDesc* fd = nullptr;
  bool released = false;  // prot_ssl_free was called
};

struct http_engine {
  std::string process;
  std::string service;
  std::string protocol;
  int max_conns = 5000;
  int max_threads = 1000;
  int workers = 1;
  int num_processes = 1;
  http_refresh_fn refresh = nullptr;
  http_connect_fn on_connect = nullptr;
  http_get_fn on_get = nullptr;
  http_post_fn on_post = nullptr;
  http_iocomplete_fn on_iocomplete = nullptr;
  http_close_fn on_close = nullptr;
  http_log_open_fn log_open = nullptr;
  http_log_config_fn log_config = nullptr;
  http_log_close_fn log_close = nullptr;
  http_log_refresh_fn log_refresh = nullptr;
  http_body_limit_fn body_limit = nullptr;
  http_head_fn on_head = nullptr;

  webengine::Settings settings;
  int port_override = -1;
  int sslport_override = -1;
  int sd = -1;     // plain listener
  int ssl_sd = -1;  // SSL listener
  bool sd_given = false;
  bool ssl_sd_given = false;
  std::string instancedir = ".";
  std::string attachdir = ".";
  std::string hostname;
  http_listener plain_listener{};
  http_listener ssl_listener{};

  // SSL
  bool ssl_ready = false;
  bool mp_cache = false;
  PRFileDesc* ssl_model = nullptr;
  void* ssl_cert = nullptr;  // CERTCertificate*
  void* ssl_key = nullptr;   // SECKEYPrivateKey*

  // Processes
  webengine::WorkerSlot slots[webengine::kMaxWorkers];
  std::atomic<int> nworkers{0};  // workers the launch started
  bool launched = false;
  pid_t master_pid = 0;  // in a worker: the master that started it
  std::vector<std::string> worker_argv;
  std::vector<std::string> worker_envp;
  std::vector<long> worker_cpus;
  http_worker_exit_fn on_worker_exit = nullptr;
  std::thread keeper;  // replaces the workers that end
  std::atomic<bool> keeper_stop{false};
  std::atomic<bool> paused{false};  // no worker is started meanwhile
  int keeper_wake[2] = {-1, -1};

  // Serving
  GDispCx* cx = nullptr;
  GDisp* poll_gd = nullptr;
  int epfd = -1;
  int wake[2] = {-1, -1};
  std::atomic<bool> stopping{false};
  std::atomic<bool> refresh_pending{false};
  std::atomic<bool> poll_ended{false};
  std::mutex mu;                              // conns, deadlines, armed flags
  std::set<webengine::Conn*> conns;
  std::multimap<webengine::Clock::time_point, webengine::Conn*> deadlines;
};

namespace webengine {

// settings.cc
void ReadSettings(http_engine* e);
std::string PathUnder(const std::string& base, const std::string& path);

// conn.cc
void PollSlice(void* engine);
void CloseAllConns(http_engine* e);
void WakeEngine(http_engine* e);
// Sets how much free memory the C library's heaps keep for later requests.
void KeepFreedPages();
// Registers the wake pipe (and the listeners when listen) and queues the first slice.
int StartPolling(http_engine* e, bool listen);
// Async-signal-safe: passes sig on to the workers.
void StopFromSignal(http_engine* e, int sig);

// listen.cc
void UpdateListenerPorts(http_engine* e);

// workers.cc
// SIGTERM to every worker, SIGKILL to those still there after grace_ms; returns once
// all have ended.
void StopWorkers(http_engine* e, int grace_ms);
// Async-signal-safe: sends sig to every worker.
void ForwardToWorkers(http_engine* e, int sig);
// At the end of a master: stops the workers and the keeper.
void EndWorkers(http_engine* e);

// tls.cc
int SslWrapAccepted(http_engine* e, int fd, http_sslstate** out);
void SslCloseState(http_sslstate* state);
int SslConfigMpCache();
int SslShutdown(http_engine* e);

// reply.cc
const char* ReasonPhrase(int status);
// Frees the streams that return_status replaced on this thread.
void FreeRetiredStreams();

// hooks
void RunRequestEndHooks();

}  // namespace webengine
