// The engine's poller and the life of a connection.
//
// The poller is a job on the dispatcher that runs in slices (one epoll wait of at
// most kSliceMs, then it queues itself again), so the dispatcher's loop can always
// end and nothing here touches the dispatcher after its loop returned. It accepts
// connections and watches the idle ones; a readable connection becomes a job of its
// own dispatcher handle, which reads what is there, and once a request is complete
// runs the callbacks and writes the reply on that thread. A connection is watched
// (armed) or owned by its job, never both: the descriptor is registered one-shot.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "internal/conn.h"
#include "qzlog.h"

namespace webengine {
namespace {

constexpr int kSliceMs = 200;
constexpr long kTrimAfterBytes = 4 << 20;
char kPlainTag;
char kSslTag;
char kWakeTag;

void ConnRead(void* p);
void SendHeld(void* p);

// The connection whose request callbacks run on this thread.
thread_local Conn* t_serving = nullptr;

// Pages the request threads made resident since the last look at the heaps, and this
// thread's fault count when it last added to them.
std::atomic<long> g_grown_pages{0};
thread_local long t_faults_counted = 0;
// The process's private resident pages after the last trim.
std::atomic<long> g_private_after_trim{0};
// Requests whose callbacks run, and whether a trim ran while others among them still
// held what they worked through (which that trim could not give back).
std::atomic<int> g_serving{0};
std::atomic<bool> g_trimmed_while_serving{false};

// The process's resident pages that are its own (not of files or shared memory, such as
// the store's cache): what its heaps hold. 0 when unknown.
long PrivatePages() {
  long size = 0, resident = 0, shared = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (fscanf(f, "%ld %ld %ld", &size, &resident, &shared) != 3) resident = shared = 0;
  fclose(f);
  return resident > shared ? resident - shared : 0;
}

// The C library keeps what a thread freed for that thread's next allocations, so a
// process would keep the peak of its largest requests, whether their replies were large
// or their work (a free/busy over a large calendar answers a few lines). After a reply
// of kTrimAfterBytes or more, or once the process's own resident memory grew by
// kTrimAfterGrowthBytes since the last trim, the free pages go back to the system. The
// reply counts on its own because a request may have reused what another one freed
// before that one's trim. The growth allowed is well above the working set of one large
// read with a small reply (a week or a month's free/busy of a big calendar works through
// a few megabytes), so that consecutive requests reuse those pages rather than each
// giving them back and faulting them in again. The reply's threshold lets the replies a
// large calendar gives every day (a week of thousands of events, two megabytes or so)
// reuse their pages too: trimming after each of them cost a fifth of its time in faults.
// reply_bytes: the size of a reply whose body was freed (0 for one kept for later
// requests).
// The threads' minor faults tell cheaply when the growth may have been reached; they
// also count the pages of the store's cache a thread maps and the pages a trim gave back
// that the next requests use again, neither of which is growth, so the resident memory
// decides.
// Concurrent requests free what they worked through after such a trim, and the requests
// that follow reuse those pages without faults, so the last request to end after it
// trims again.
void TrimAfterGrowth(size_t reply_bytes) {
  static const long page = sysconf(_SC_PAGESIZE);
  const long allowed = kTrimAfterGrowthBytes / page;
  rusage ru;
  long grown = 0;
  if (getrusage(RUSAGE_THREAD, &ru) == 0) {
    grown = ru.ru_minflt - t_faults_counted;
    t_faults_counted = ru.ru_minflt;
  }
  // counted: whether this request is still counted among those serving. Requests that
  // began while the trim ran hold pages that its measure counts as kept, as those that
  // ran before it do.
  auto trim = [](bool counted) {
    const int self = counted ? 1 : 0;
    bool others = g_serving.load(std::memory_order_acquire) > self;
    g_grown_pages.store(0, std::memory_order_relaxed);
    malloc_trim(0);
    g_private_after_trim.store(PrivatePages(), std::memory_order_relaxed);
    others = others || g_serving.load(std::memory_order_acquire) > self;
    g_trimmed_while_serving.store(others, std::memory_order_release);
  };
  if (g_grown_pages.fetch_add(grown, std::memory_order_relaxed) + grown >= allowed ||
      reply_bytes >= static_cast<size_t>(kTrimAfterBytes)) {
    const long now = PrivatePages();
    const long since_trim = now - g_private_after_trim.load(std::memory_order_relaxed);
    if (reply_bytes >= static_cast<size_t>(kTrimAfterBytes) || now <= 0 || since_trim >= allowed)
      trim(true);
    else  // the growth counted on from what the heaps hold, which the faults overstated
      g_grown_pages.store(since_trim > 0 ? since_trim : 0, std::memory_order_relaxed);
  }
  if (g_serving.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
      g_trimmed_while_serving.exchange(false, std::memory_order_acq_rel))
    trim(false);
}

void FreeConn(Conn* c) {
  ClearRequest(c);
  if (c->ssl) {
    SslCloseState(c->ssl);  // closes the descriptor with the SSL layer
    c->ssl = nullptr;
  } else if (c->fd >= 0) {
    close(c->fd);
  }
  delete c;
}

// Ends a connection on its own job (from_job) or at the engine's end.
void CloseConn(Conn* c, bool from_job) {
  http_engine* e = c->e;
  if (c->connected && e->on_close) e->on_close(&c->req);
  {
    std::lock_guard<std::mutex> lk(e->mu);
    if (c->armed) {
      e->deadlines.erase(c->deadline_it);
      c->armed = false;
    }
    e->conns.erase(c);
  }
  epoll_ctl(e->epfd, EPOLL_CTL_DEL, c->fd, nullptr);
  if (from_job && c->gd) GDisp_Delete(c->gd);  // freed once this job returns
  FreeConn(c);
}

void ConnTimeout(void* p) { CloseConn(static_cast<Conn*>(p), true); }

// Back to the poller, with the deadline of the request under way or of the idle time.
void Rearm(Conn* c) {
  http_engine* e = c->e;
  std::unique_lock<std::mutex> lk(e->mu);
  if (e->stopping.load()) {
    lk.unlock();
    CloseConn(c, true);
    return;
  }
  auto deadline = c->in_request
                      ? c->request_start + std::chrono::milliseconds(e->settings.request_ms)
                      : Clock::now() + std::chrono::milliseconds(e->settings.keepalive_ms);
  c->deadline_it = e->deadlines.emplace(deadline, c);
  c->armed = true;
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  ev.data.ptr = c;
  if (epoll_ctl(e->epfd, EPOLL_CTL_MOD, c->fd, &ev) != 0) {
    e->deadlines.erase(c->deadline_it);
    c->armed = false;
    lk.unlock();
    CloseConn(c, true);
  }
}

void SendRefusal(Conn* c, int status) {
  const char* reason = ReasonPhrase(status);
  char body[256];
  int blen = snprintf(body, sizeof body,
                      "<html><head><title>%d %s</title></head><body><h1>%d %s</h1></body></html>\n",
                      status, reason, status, reason);
  char head[256];
  int hlen = snprintf(head, sizeof head,
                      "HTTP/1.1 %d %s\r\nContent-type: text/html\r\nContent-length: %d\r\n"
                      "Connection: close\r\n\r\n",
                      status, reason, blen);
  if (ConnSend(c, head, hlen)) ConnSend(c, body, blen);
}

bool HasContentLength(const char* head, size_t n) {
  static const char kName[] = "\ncontent-length:";
  const size_t k = sizeof kName - 1;
  for (size_t i = 0; i + k <= n; i++)
    if (strncasecmp(head + i, kName, k) == 0) return true;
  return false;
}

// Calls give(data, n) with the length bytes of a body that spilled to the file fd, a
// piece at a time; false when the file gives fewer or give fails.
template <class Give>
bool ReadSpool(int fd, size_t length, Give give) {
  std::string piece(std::min<size_t>(length, 256 * 1024), '\0');
  off_t at = 0;
  while (length > 0) {
    ssize_t n = pread(fd, piece.data(), std::min(length, piece.size()), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !give(piece.data(), static_cast<size_t>(n))) return false;
    at += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Keeps a deferred reply for SendHeld; a body that spilled (spool not -1) is read back.
void Hold(Conn* c, const char* head, size_t hlen, const char* body, size_t blen, int spool) {
  c->held.assign(head, hlen);
  if (body != nullptr) c->held.append(body, blen);
  if (spool >= 0)
    ReadSpool(spool, blen, [c](const char* data, size_t n) {
      c->held.append(data, n);
      return true;
    });
  c->held_keep = c->req.keepalive != 0;
}

// Parks the connection until its held reply is due; rest is what was read after the
// request.
void Park(Conn* c, const char* rest, size_t length) {
  c->pending.assign(rest, length);
  long ms = c->defer_ms;
  c->defer_ms = -1;
  if (GDisp_Timer(c->gd, ms, SendHeld, c) != 0) SendHeld(c);
}

// Runs the callbacks of one parsed request and writes (or holds) its reply; false when
// the connection is to end. early: the request is answered before its body was read
// (the head callback's reply, when it made one, is already in the request record).
bool Serve(Conn* c, bool early = false) {
  http_engine* e = c->e;
  http_request* r = &c->req;
  int method = c->parser.method;
  int produced = 0;
  bool form = false;
  if (early && c->head_answered) {
    produced = 1;
  } else {
    BuildRequest(c, &form);
    if (early && !c->early_keep) r->keepalive = 0;
  }
  if (!produced && c->body_refused != 0 && !(method == HTTP_POST && e->on_post)) {
    SendRefusal(c, 413);
    ClearRequest(c);
    return false;
  }
  t_serving = c;
  g_serving.fetch_add(1, std::memory_order_relaxed);
  if (produced) {
  } else if (method == HTTP_GET || method == HTTP_HEAD) {
    if (e->on_get) produced = e->on_get(r, c->path.data());
  } else if (method == HTTP_POST) {
    if (e->on_post)
      produced = e->on_post(r, c->path.data(), c->body.data(), static_cast<int>(c->body.size()),
                            form ? 1 : 0);
  } else {
    r->keepalive = 0;
    return_status(r, 501);
    produced = 1;
  }
  t_serving = nullptr;
  if (!produced) return_status(r, 404);

  size_t hlen = 0;
  prot_memory_bytes(c->out.prot, &hlen);
  if (hlen == 0) print_headers(r, 200, 0, nullptr);
  const char* head = prot_memory_bytes(c->out.prot, &hlen);
  size_t blen = 0;
  const char* body = prot_memory_bytes(r->body, &blen);
  // A body that grew past its bound into a file is sent from there.
  const int spool = body == nullptr ? prot_spill_fd(r->body) : -1;
  if (spool >= 0) blen = prot_written(r->body);
  // A reply without a length can only end with the connection.
  if (!head || !HasContentLength(head, hlen)) r->keepalive = 0;
  bool keep = true;
  // A reply made before the body was read is sent at once: the body is still coming.
  if (early) c->defer_ms = -1;
  if (c->defer_ms >= 0 && head != nullptr) {
    Hold(c, head, hlen, method != HTTP_HEAD ? body : nullptr, blen,
         method != HTTP_HEAD ? spool : -1);
  } else {
    c->defer_ms = -1;
    bool ok = head && ConnSend(c, head, hlen);
    if (ok && method != HTTP_HEAD && blen > 0)
      ok = spool >= 0 ? ReadSpool(spool, blen,
                                  [c](const char* data, size_t n) { return ConnSend(c, data, n); })
                      : ConnSend(c, body, blen);
    keep = ok && r->keepalive;
  }
  if (e->on_iocomplete) e->on_iocomplete(r);
  RunRequestEndHooks();
  // A body kept for the next requests gives nothing back.
  const bool kept = ClearRequest(c);
  TrimAfterGrowth(kept ? 0 : blen);
  return keep;
}

// Feeds what was read to the parser and serves every complete request; false when
// the connection was closed or waits for a held reply.
bool Consume(Conn* c, const char* data, size_t length) {
  size_t off = 0;
  while (off < length) {
    size_t n = http_parser_execute(&c->parser, &kParserSettings, data + off, length - off);
    off += n;
    if (c->answer_now) {
      c->answer_now = false;
      http_parser_pause(&c->parser, 0);
      bool keep = Serve(c, true) && c->early_keep;
      if (!keep) {
        CloseConn(c, true);
        return false;
      }
      c->discarding = true;
      continue;
    }
    if (c->complete && c->discarding) {
      // The end of a body whose request was answered already.
      c->complete = false;
      c->discarding = false;
      http_parser_pause(&c->parser, 0);
      c->in_request = off < length;
      if (c->in_request) c->request_start = Clock::now();
      continue;
    }
    if (c->complete) {
      c->complete = false;
      http_parser_pause(&c->parser, 0);
      bool keep = Serve(c);
      c->in_request = false;
      if (!keep) {
        CloseConn(c, true);
        return false;
      }
      if (c->defer_ms >= 0) {
        Park(c, data + off, length - off);
        return false;
      }
      if (off < length) {
        c->in_request = true;
        c->request_start = Clock::now();
      }
      continue;
    }
    if (HTTP_PARSER_ERRNO(&c->parser) != HPE_OK) {
      // A body dropped past its bound ends the connection; its reply was sent.
      if (!c->discarding) SendRefusal(c, c->error_status ? c->error_status : 400);
      CloseConn(c, true);
      return false;
    }
    if (n == 0) break;
  }
  return true;
}

void ConnRead(void* p) {
  Conn* c = static_cast<Conn*>(p);
  http_engine* e = c->e;
  if (!c->connected) {
    c->connected = true;
    if (e->on_connect) e->on_connect(&c->req);
  }
  char buf[16384];
  for (;;) {
    int n = ConnRecv(c, buf, sizeof buf);
    if (n == -1) break;
    if (n <= 0) {
      CloseConn(c, true);
      return;
    }
    if (!c->in_request) {
      c->in_request = true;
      c->request_start = Clock::now();
    }
    if (!Consume(c, buf, n)) return;
    if (e->stopping.load() && !c->in_request) {
      CloseConn(c, true);
      return;
    }
  }
  Rearm(c);
}

// A held reply is due: send it, then go on with what arrived after its request.
void SendHeld(void* p) {
  Conn* c = static_cast<Conn*>(p);
  std::string reply;
  reply.swap(c->held);
  if (!ConnSend(c, reply.data(), reply.size()) || !c->held_keep) {
    CloseConn(c, true);
    return;
  }
  std::string rest;
  rest.swap(c->pending);
  if (!rest.empty()) {
    c->in_request = true;
    c->request_start = Clock::now();
    if (!Consume(c, rest.data(), rest.size())) return;
  }
  ConnRead(c);
}

// Before taking a new connection, a process that already serves some gives way
// for a moment in proportion: every process sharing the listener wakes, and the
// least busy one accepts first, so keep-alive clients spread over the processes.
void GiveWay(http_engine* e) {
  if (e->num_processes <= 1) return;
  size_t serving;
  {
    std::lock_guard<std::mutex> lk(e->mu);
    serving = e->conns.size();
  }
  if (serving == 0) return;
  std::this_thread::sleep_for(std::chrono::microseconds(200 * std::min<size_t>(serving, 25)));
}

void Accept(http_engine* e, int lfd, bool ssl) {
  GiveWay(e);
  for (;;) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    int fd = accept4(lfd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        qzlog(nullptr, QZLOG_ERR, "%s: accept failed: %m", e->process.c_str());
      return;
    }
    {
      std::lock_guard<std::mutex> lk(e->mu);
      if (static_cast<int>(e->conns.size()) >= e->max_conns) {
        close(fd);
        continue;
      }
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto* c = new Conn;
    c->e = e;
    c->fd = fd;
    ResetParse(c);
    c->req.client_addr = sa.sin_addr.s_addr;
    char addr[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &sa.sin_addr, addr, sizeof addr);
    snprintf(c->req.peer, sizeof c->req.peer, "[%s]", addr);
    c->req.ssl = ssl ? 1 : 0;
    c->req.listener = ssl ? &e->ssl_listener : &e->plain_listener;
    c->req.out = &c->out;
    c->out.logfd = -1;
    if (ssl && SslWrapAccepted(e, fd, &c->ssl) != 0) {
      close(fd);
      delete c;
      continue;
    }
    c->req.sslstate = c->ssl;
    c->gd = GDisp_New(e->cx);
    if (!c->gd) {
      FreeConn(c);
      continue;
    }
    c->in_request = true;
    c->request_start = Clock::now();
    std::lock_guard<std::mutex> lk(e->mu);
    e->conns.insert(c);
    c->deadline_it = e->deadlines.emplace(
        c->request_start + std::chrono::milliseconds(e->settings.request_ms), c);
    c->armed = true;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    ev.data.ptr = c;
    if (epoll_ctl(e->epfd, EPOLL_CTL_ADD, fd, &ev) != 0) {
      e->deadlines.erase(c->deadline_it);
      e->conns.erase(c);
      GDisp_Delete(c->gd);
      FreeConn(c);
      continue;
    }
    // One connection per wake-up: the processes sharing the listener race for the
    // rest, and a process with time to spare gets there first.
    return;
  }
}

void StopListening(http_engine* e) {
  if (e->sd >= 0) epoll_ctl(e->epfd, EPOLL_CTL_DEL, e->sd, nullptr);
  if (e->ssl_sd >= 0) epoll_ctl(e->epfd, EPOLL_CTL_DEL, e->ssl_sd, nullptr);
}

}  // namespace

void KeepFreedPages() {
  // The C library gives a heap's free top back as soon as it passes 128 KiB (until a
  // large mapped block was freed once, which raises that bound): a read that works
  // through a few megabytes would fault them all in again on every request. A heap keeps
  // up to the growth TrimAfterGrowth allows, which that trim gives back, but for the free
  // top of a thread's heap: the library's trim leaves that to the thread's frees, which
  // give it back once it passes this bound. The mapping bound is fixed with it (setting
  // one stops the library adjusting either) at the largest the library adjusts it to.
  mallopt(M_TRIM_THRESHOLD, kTrimAfterGrowthBytes);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

void WakeEngine(http_engine* e) {
  if (e->wake[1] >= 0) {
    char b = 1;
    ssize_t r = write(e->wake[1], &b, 1);
    (void)r;  // a full pipe is already a wake-up
  }
}

void PollSlice(void* p) {
  auto* e = static_cast<http_engine*>(p);
  // A worker whose master is gone stops as if told to.
  if (e->master_pid > 0 && getppid() != e->master_pid && !e->stopping.load()) {
    qzlog(nullptr, QZLOG_WARNING, "%s: master process %ld is gone, stopping", e->process.c_str(),
          static_cast<long>(e->master_pid));
    e->stopping.store(true);
    GDispCx_Shutdown(e->cx);
  }
  if (e->stopping.load()) {
    StopListening(e);
    e->poll_ended.store(true);
    // A stop that came before the process had its dispatcher could not end the loop.
    GDispCx_Shutdown(e->cx);
    return;
  }
  if (e->refresh_pending.exchange(false)) {
    ReadSettings(e);
    if (e->refresh) e->refresh();
    ForwardToWorkers(e, SIGHUP);
  }
  int timeout = kSliceMs;
  {
    std::lock_guard<std::mutex> lk(e->mu);
    if (!e->deadlines.empty()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      e->deadlines.begin()->first - Clock::now())
                      .count();
      if (left < timeout) timeout = left < 0 ? 0 : static_cast<int>(left) + 1;
    }
  }
  epoll_event evs[64];
  int n = epoll_wait(e->epfd, evs, 64, timeout);
  std::vector<Conn*> readable;
  for (int i = 0; i < n; i++) {
    void* tag = evs[i].data.ptr;
    if (tag == &kWakeTag) {
      char buf[64];
      while (read(e->wake[0], buf, sizeof buf) > 0) {
      }
    } else if (tag == &kPlainTag) {
      if (!e->stopping.load()) Accept(e, e->sd, false);
    } else if (tag == &kSslTag) {
      if (!e->stopping.load()) Accept(e, e->ssl_sd, true);
    } else {
      auto* c = static_cast<Conn*>(tag);
      std::lock_guard<std::mutex> lk(e->mu);
      if (c->armed) {
        c->armed = false;
        e->deadlines.erase(c->deadline_it);
        readable.push_back(c);
      }
    }
  }
  std::vector<Conn*> expired;
  {
    std::lock_guard<std::mutex> lk(e->mu);
    auto now = Clock::now();
    while (!e->deadlines.empty() && e->deadlines.begin()->first <= now) {
      Conn* c = e->deadlines.begin()->second;
      e->deadlines.erase(e->deadlines.begin());
      c->armed = false;
      epoll_event ev{};
      ev.data.ptr = c;
      epoll_ctl(e->epfd, EPOLL_CTL_MOD, c->fd, &ev);
      expired.push_back(c);
    }
  }
  for (Conn* c : readable) GDisp_Resume(c->gd, ConnRead, c);
  for (Conn* c : expired) GDisp_Resume(c->gd, ConnTimeout, c);
  GDisp_Resume(e->poll_gd, PollSlice, e);
}

int StartPolling(http_engine* e, bool listen) {
  e->epfd = epoll_create1(EPOLL_CLOEXEC);
  if (e->epfd < 0 || pipe2(e->wake, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = &kWakeTag;
  if (epoll_ctl(e->epfd, EPOLL_CTL_ADD, e->wake[0], &ev) != 0) return -1;
  if (listen) {
    struct {
      int fd;
      char* tag;
    } ls[] = {{e->sd, &kPlainTag}, {e->ssl_sd, &kSslTag}};
    for (auto& l : ls) {
      if (l.fd < 0) continue;
      int fl = fcntl(l.fd, F_GETFL);
      fcntl(l.fd, F_SETFL, fl | O_NONBLOCK);
      epoll_event lev{};
      lev.events = EPOLLIN;  // every idle process wakes; one accepts
      lev.data.ptr = l.tag;
      if (epoll_ctl(e->epfd, EPOLL_CTL_ADD, l.fd, &lev) != 0) return -1;
    }
  }
  e->poll_gd = GDisp_New(e->cx);
  if (!e->poll_gd) return -1;
  return GDisp_Resume(e->poll_gd, PollSlice, e);
}

void CloseAllConns(http_engine* e) {
  std::vector<Conn*> all;
  {
    std::lock_guard<std::mutex> lk(e->mu);
    all.assign(e->conns.begin(), e->conns.end());
  }
  for (Conn* c : all) {
    c->gd = nullptr;  // its handle went with the dispatcher
    CloseConn(c, false);
  }
}

void StopFromSignal(http_engine* e, int sig) { ForwardToWorkers(e, sig); }

}  // namespace webengine

namespace webengine {
void SetServing(Conn* c) { t_serving = c; }
}  // namespace webengine

using namespace webengine;

extern "C" {

size_t http_body_refused(const http_request* request) {
  Conn* c = t_serving;
  if (c == nullptr || request != &c->req) return 0;
  return c->body_refused;
}

int http_defer_reply(http_request* request, long milliseconds) {
  Conn* c = t_serving;
  if (c == nullptr || request != &c->req || milliseconds < 0) return -1;
  c->defer_ms = milliseconds;
  return 0;
}

}  // extern "C"
