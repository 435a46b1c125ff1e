// The broker side of ENP/1: one session per accepted connection, served by a reader
// thread (greeting, requests, acknowledgements) and a writer thread (replies and
// deliveries), over plain TCP or over NSS's SSL layer.
#include "whisper.h"

#include <fcntl.h>
#include <nspr.h>
#include <poll.h>
#include <private/pprio.h>
#include <ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "internal/wire.h"
#include "tidings.h"

namespace whisper {

using tidings::wire::Frame;
using tidings::wire::Reader;
using Clock = std::chrono::steady_clock;

// Flood limits. A connection is untrusted until its greeting carried the instance's
// credential (or the broker asks for none): it must greet within kGreetMs, may then
// stay idle at most kIdleMs between requests, and may hold at most kUntrustedBytes
// unread; at most kUntrustedPerPeer of them per address and kUntrustedTotal in all (a
// new connection over either bound pushes out the oldest untrusted one, so that the
// instance's own programs, which share 127.0.0.1 with every stranger, always get in).
// An untrusted session ends after its first refused request; it has at most
// kUntrustedQueued bytes of replies waiting and kWriteMs to write them. Every session
// together holds at most kTotalBytes of unread requests.
constexpr int kGreetMs = 10000;
constexpr int kIdleMs = 10000;
constexpr int kWriteMs = 10000;
constexpr size_t kUntrustedBytes = 4096;
constexpr size_t kUntrustedQueued = 4096;
constexpr int kUntrustedPerPeer = 32;
constexpr int kUntrustedTotal = 256;
constexpr size_t kTotalBytes = size_t(256) << 20;

// Milliseconds left until deadline, at least 1 while it has not passed, 0 after.
int Left(Clock::time_point deadline) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return ms <= 0 ? 0 : int(ms);
}

// Compares without stopping at the first difference.
bool SameSecret(const std::string& a, const std::string& b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < a.size() && i < b.size(); i++)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// A connected byte stream with blocking reads and writes; Shutdown (from any thread)
// makes a waiting read return.
class Stream {
 public:
  virtual ~Stream() = default;
  // > 0 bytes, 0 end, < 0 error or nothing within timeout_ms (-1: no limit).
  virtual int Read(char* buf, int size, int timeout_ms) = 0;
  // false on error, or when a write makes no progress within timeout_ms (-1: no limit).
  virtual bool WriteAll(const char* data, size_t size, int timeout_ms) = 0;
  virtual void Shutdown() = 0;
};

class PlainStream : public Stream {
 public:
  explicit PlainStream(int fd) : fd_(fd) {
    int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0) fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  }
  ~PlainStream() override { close(fd_); }
  int Read(char* buf, int size, int timeout_ms) override {
    if (timeout_ms >= 0) {
      pollfd p = {fd_, POLLIN, 0};
      int r;
      do r = poll(&p, 1, timeout_ms);
      while (r < 0 && errno == EINTR);
      if (r <= 0) return -1;
    }
    for (;;) {
      ssize_t n = recv(fd_, buf, size_t(size), 0);
      if (n < 0 && errno == EINTR) continue;
      return int(n);
    }
  }
  bool WriteAll(const char* data, size_t size, int timeout_ms) override {
    while (size > 0) {
      if (timeout_ms >= 0) {
        pollfd p = {fd_, POLLOUT, 0};
        int r;
        do r = poll(&p, 1, timeout_ms);
        while (r < 0 && errno == EINTR);
        if (r <= 0) return false;
      }
      ssize_t n = send(fd_, data, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= size_t(n);
    }
    return true;
  }
  void Shutdown() override { shutdown(fd_, SHUT_RDWR); }

 private:
  int fd_;
};

class SslStream : public Stream {
 public:
  SslStream(PRFileDesc* ssl, int fd) : ssl_(ssl), fd_(fd) {}
  ~SslStream() override { PR_Close(ssl_); }
  int Read(char* buf, int size, int timeout_ms) override {
    PRIntervalTime limit = timeout_ms < 0 ? PR_INTERVAL_NO_TIMEOUT
                                          : PR_MillisecondsToInterval(PRUint32(timeout_ms));
    return PR_Recv(ssl_, buf, size, 0, limit);
  }
  bool WriteAll(const char* data, size_t size, int timeout_ms) override {
    PRIntervalTime limit = timeout_ms < 0 ? PR_INTERVAL_NO_TIMEOUT
                                          : PR_MillisecondsToInterval(PRUint32(timeout_ms));
    while (size > 0) {
      int n = PR_Send(ssl_, data, int(size > 65536 ? 65536 : size), 0, limit);
      if (n <= 0) return false;
      data += n;
      size -= size_t(n);
    }
    return true;
  }
  void Shutdown() override { shutdown(fd_, SHUT_RDWR); }

 private:
  PRFileDesc* ssl_;
  int fd_;
};

// A server-side SSL stream over fd (taken over), configured from model; nullptr
// (fd closed) when NSS refuses.
std::unique_ptr<Stream> MakeSslStream(int fd, PRFileDesc* model) {
  PRFileDesc* tcp = PR_ImportTCPSocket(fd);
  if (!tcp) {
    close(fd);
    return nullptr;
  }
  PRFileDesc* ssl = SSL_ImportFD(model, tcp);
  if (!ssl) {
    PR_Close(tcp);
    return nullptr;
  }
  if (SSL_ResetHandshake(ssl, PR_TRUE) != SECSuccess) {
    PR_Close(ssl);
    return nullptr;
  }
  return std::make_unique<SslStream>(ssl, fd);
}

class Module;

}  // namespace whisper

struct enp_session {
  whisper::Module* mod = nullptr;
  std::string sid, name, peer;
  std::atomic<bool> trusted{false};  // greeted with the credential
  bool counted = false;    // counted among the untrusted connections of its peer
  uint64_t accepted = 0;   // order of acceptance
  size_t accounted = 0;    // unread bytes counted in the module's total
  std::unique_ptr<whisper::Stream> stream;
  enp_release_cb release = nullptr;
  void* connection = nullptr;

  // Set by start; used by the reader thread only.
  enp_request_cb on_request = nullptr;
  enp_close_cb on_close = nullptr;
  void* record = nullptr;

  std::mutex mu;
  std::condition_variable cv;
  std::string out;
  bool closing = false;
  uint64_t next_delivery = 1;
  std::map<uint64_t, std::pair<enp_ack_cb, void*>> acks;
  std::thread writer;
};

namespace whisper {

class Module {
 public:
  Module(enp_session_open_cb open, void* record) : open_(open), record_(record) {}

  int Accept(void* ssl_model, ASock* socket, const char* peer, enp_release_cb release,
             void* connection);
  int Deliver(const char* sid, const enp_request* n, enp_ack_cb ack, void* arg);
  int Check(const char* sid);
  void Exit();
  void SetCredential(const char* credential) {
    std::lock_guard lock(mu_);
    credential_ = credential ? credential : "";
  }

 private:
  // Stops counting s among the untrusted connections.
  void Uncount(enp_session* s);
  void UncountLocked(enp_session* s);
  // Ends the oldest untrusted connection (of peer, when given); under mu_.
  void PushOutOldest(const std::string* peer);
  // Brings the module's total of unread bytes up to date with reader; false when
  // more would arrive than it allows.
  bool Account(enp_session* s, const Reader& reader, size_t incoming = 0);
  void Serve(enp_session* s);
  bool Greet(enp_session* s, Reader* reader);
  // false: end the session (protocol violation, LOGOUT).
  bool Handle(enp_session* s, const Frame& f);
  void Finish(enp_session* s);
  static void Write(enp_session* s);
  static void Queue(enp_session* s, std::string frame);

  enp_session_open_cb open_;
  void* record_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, enp_session*> open_sessions_;
  std::map<enp_session*, bool> live_;  // every connection still served
  uint64_t next_sid_ = 1;
  uint64_t next_accepted_ = 1;
  bool exiting_ = false;
  std::string credential_;
  std::map<std::string, int> untrusted_;  // per peer address
  int untrusted_total_ = 0;
  std::atomic<size_t> unread_{0};
};

void Module::Uncount(enp_session* s) {
  std::lock_guard lock(mu_);
  UncountLocked(s);
}

void Module::UncountLocked(enp_session* s) {
  if (!s->counted) return;
  s->counted = false;
  untrusted_total_--;
  auto it = untrusted_.find(s->peer);
  if (it != untrusted_.end() && --it->second <= 0) untrusted_.erase(it);
}

void Module::PushOutOldest(const std::string* peer) {
  enp_session* oldest = nullptr;
  for (auto& [s, unused] : live_) {
    if (!s->counted || (peer && s->peer != *peer)) continue;
    if (!oldest || s->accepted < oldest->accepted) oldest = s;
  }
  if (!oldest) return;
  UncountLocked(oldest);
  // A counted session's stream lives until Finish, which uncounts it first.
  oldest->stream->Shutdown();
}

bool Module::Account(enp_session* s, const Reader& reader, size_t incoming) {
  size_t now = reader.buffered();
  if (now >= s->accounted)
    unread_ += now - s->accounted;
  else
    unread_ -= s->accounted - now;
  s->accounted = now;
  if (incoming == 0) return true;
  if (!s->trusted && now + incoming > kUntrustedBytes) return false;
  return unread_.load() + incoming <= kTotalBytes;
}

void Module::Queue(enp_session* s, std::string frame) {
  std::lock_guard lock(s->mu);
  if (s->closing) return;
  if (!s->trusted && s->out.size() + frame.size() > kUntrustedQueued) {
    // A stranger that does not read its replies: the reader sees the end and finishes.
    s->stream->Shutdown();
    return;
  }
  s->out += frame;
  s->cv.notify_one();
}

void Module::Write(enp_session* s) {
  std::unique_lock lock(s->mu);
  for (;;) {
    s->cv.wait(lock, [s] { return s->closing || !s->out.empty(); });
    if (s->out.empty()) return;  // closing, all written
    std::string chunk;
    chunk.swap(s->out);
    lock.unlock();
    bool ok = s->stream->WriteAll(chunk.data(), chunk.size(), s->trusted ? -1 : kWriteMs);
    lock.lock();
    if (!ok) {
      s->stream->Shutdown();
      return;
    }
  }
}

int Module::Accept(void* ssl_model, ASock* socket, const char* peer, enp_release_cb release,
                   void* connection) {
  int fd = ASock_GetDescriptor(socket);
  if (fd < 0) return -1;
  ASock_Delete(socket, 0);
  std::unique_ptr<Stream> stream;
  if (ssl_model)
    stream = MakeSslStream(fd, static_cast<PRFileDesc*>(ssl_model));
  else
    stream = std::make_unique<PlainStream>(fd);
  if (!stream) {
    if (release) release(connection);
    return -1;
  }
  std::string address = peer ? peer : "";
  auto* s = new enp_session;
  s->mod = this;
  s->stream = std::move(stream);
  s->release = release;
  s->connection = connection;
  s->peer = address;
  {
    std::lock_guard lock(mu_);
    if (untrusted_[address] >= kUntrustedPerPeer) PushOutOldest(&address);
    if (untrusted_total_ >= kUntrustedTotal) PushOutOldest(nullptr);
    untrusted_[address]++;
    untrusted_total_++;
    s->counted = true;
    s->accepted = next_accepted_++;
    s->sid = std::to_string(getpid()) + "." + std::to_string(next_sid_++);
    s->name = s->sid + "@" + address;
    live_[s] = true;
    if (exiting_) s->stream->Shutdown();
  }
  try {
    std::thread([this, s] { Serve(s); }).detach();
  } catch (...) {
    Finish(s);
    return -1;
  }
  return 0;
}

bool Module::Greet(enp_session* s, Reader* reader) {
  char buf[512];
  auto deadline = Clock::now() + std::chrono::milliseconds(kGreetMs);
  for (;;) {
    Frame f;
    std::string error;
    auto st = reader->Next(&f, &error);
    if (st == Reader::Status::kError) return false;
    if (st == Reader::Status::kFrame) {
      if (f.verb != "HELLO" || f.args[0] != tidings::wire::kVersion) return false;
      std::string wanted;
      {
        std::lock_guard lock(mu_);
        wanted = credential_;
      }
      s->trusted = wanted.empty() || (f.args.size() > 1 && SameSecret(f.args[1], wanted));
      if (s->trusted) Uncount(s);
      return true;
    }
    int left = Left(deadline);
    if (left == 0) return false;
    int n = s->stream->Read(buf, sizeof buf, left);
    if (n <= 0) return false;
    reader->Feed(buf, size_t(n));
  }
}

void Module::Serve(enp_session* s) {
  Reader reader;
  if (!Greet(s, &reader)) {
    Finish(s);
    return;
  }
  {
    std::lock_guard lock(mu_);
    open_sessions_[s->sid] = s;
  }
  try {
    s->writer = std::thread([s] { Write(s); });
  } catch (...) {
    Finish(s);
    return;
  }
  Queue(s, tidings::wire::Session(s->sid));
  open_(record_, s);
  bool going = true;
  char buf[65536];
  while (going) {
    Frame f;
    std::string error;
    auto st = reader.Next(&f, &error);
    Account(s, reader);
    if (st == Reader::Status::kError) break;
    if (st == Reader::Status::kFrame) {
      going = Handle(s, f);
      continue;
    }
    int n = s->stream->Read(buf, sizeof buf, s->trusted ? -1 : kIdleMs);
    if (n <= 0 || !Account(s, reader, size_t(n))) break;
    reader.Feed(buf, size_t(n));
  }
  reader = Reader();
  Account(s, reader);
  Finish(s);
}

bool Module::Handle(enp_session* s, const Frame& f) {
  using namespace tidings::wire;
  if (f.verb == "ACK") {
    auto delivery = ParseCount(f.args[0], UINT64_MAX);
    auto status = ParseStatus(f.args[1]);
    if (!delivery || !status) return false;
    std::pair<enp_ack_cb, void*> ack{nullptr, nullptr};
    {
      std::lock_guard lock(s->mu);
      auto it = s->acks.find(*delivery);
      if (it == s->acks.end()) return true;
      ack = it->second;
      s->acks.erase(it);
    }
    ack.first(ack.second, int(*status));
    return true;
  }
  int op = f.verb == "SUBS"     ? ENP_OP_SUBS
           : f.verb == "NTFY"   ? ENP_OP_NTFY
           : f.verb == "UNSU"   ? ENP_OP_UNSU
           : f.verb == "LOGOUT" ? ENP_OP_LOGOUT
                                : 0;
  if (op == 0 || !IsRequestId(f.args[0])) return false;
  if (op != ENP_OP_LOGOUT && !IsCleanRef(f.ref)) return false;
  if (op != ENP_OP_LOGOUT && !s->trusted) {
    // Answered, then closed: a stranger cannot hold its place with refused requests.
    Queue(s, Reply(f.args[0], TIDINGS_REFUSED));
    return false;
  }
  std::string ref = f.ref, tag = f.tag, body = f.body;
  enp_request req{};
  memcpy(req.id, f.args[0].data(), 4);
  req.sid = s->sid.data();
  req.op = op;
  req.event_ref = ref.data();
  req.tag = tag.data();
  req.taglen = unsigned(tag.size());
  req.body = body.data();
  req.length = unsigned(body.size());
  int status = s->on_request ? s->on_request(s->record, &req) : 0;
  Queue(s, Reply(f.args[0], status));
  if (op != ENP_OP_LOGOUT) return true;
  // The record went with the LOGOUT.
  s->on_request = nullptr;
  s->on_close = nullptr;
  return false;
}

void Module::Finish(enp_session* s) {
  Uncount(s);
  {
    std::lock_guard lock(mu_);
    open_sessions_.erase(s->sid);
  }
  std::map<uint64_t, std::pair<enp_ack_cb, void*>> acks;
  {
    std::lock_guard lock(s->mu);
    s->closing = true;
    acks.swap(s->acks);
    s->cv.notify_all();
  }
  if (s->writer.joinable()) s->writer.join();
  for (auto& [delivery, ack] : acks) ack.first(ack.second, ENP_ACK_CLOSED);
  if (s->on_close) s->on_close(s->record);
  {
    // Exit shuts the streams of live sessions down under the same lock.
    std::lock_guard lock(mu_);
    s->stream.reset();
  }
  if (s->release) s->release(s->connection);
  {
    std::lock_guard lock(mu_);
    live_.erase(s);
    cv_.notify_all();
  }
  delete s;
}

int Module::Deliver(const char* sid, const enp_request* n, enp_ack_cb ack, void* arg) {
  bool queued = false;
  if (sid && n && ack) {
    std::lock_guard lock(mu_);
    auto it = open_sessions_.find(sid);
    if (it != open_sessions_.end()) {
      enp_session* s = it->second;
      std::lock_guard slock(s->mu);
      if (!s->closing) {
        uint64_t delivery = s->next_delivery++;
        s->acks[delivery] = {ack, arg};
        s->out += tidings::wire::Deliver(
            delivery, std::string_view(n->id, 4), n->event_ref ? n->event_ref : "",
            std::string_view(n->tag ? n->tag : "", n->tag ? n->taglen : 0),
            std::string_view(n->body ? n->body : "", n->body ? n->length : 0));
        s->cv.notify_one();
        queued = true;
      }
    }
  }
  if (!queued && ack) ack(arg, ENP_ACK_CLOSED);
  return queued ? 0 : -1;
}

int Module::Check(const char* sid) {
  if (!sid) return -1;
  std::lock_guard lock(mu_);
  return open_sessions_.count(sid) ? 0 : -1;
}

void Module::Exit() {
  std::unique_lock lock(mu_);
  exiting_ = true;
  for (auto& [s, unused] : live_)
    if (s->stream) s->stream->Shutdown();
  cv_.wait(lock, [this] { return live_.empty(); });
}

// ---- The operations table ------------------------------------------------

void OpExit(void* context) {
  auto* m = static_cast<Module*>(context);
  m->Exit();
  delete m;
}

int OpDeliver(void* context, const char* sid, const enp_request* n, enp_ack_cb ack, void* arg) {
  try {
    return static_cast<Module*>(context)->Deliver(sid, n, ack, arg);
  } catch (...) {
    return -1;
  }
}

int OpStart(enp_session* s, enp_request_cb request, enp_close_cb close, void* record) {
  if (!s) return -1;
  s->on_request = request;
  s->on_close = close;
  s->record = record;
  return 0;
}

int OpCheck(void* context, const char* sid) { return static_cast<Module*>(context)->Check(sid); }

const char* OpName(enp_session* s) { return s ? s->name.c_str() : ""; }

int OpAccept(void* context, void* ssl_model, ASock* socket, const char* peer,
             enp_release_cb release, void* connection) {
  if (!context || !socket) return -1;
  try {
    return static_cast<Module*>(context)->Accept(ssl_model, socket, peer, release, connection);
  } catch (...) {
    return -1;
  }
}

constexpr enp_operations kOperations = {
    .exit = OpExit,
    .deliver = OpDeliver,
    .start = OpStart,
    .check = OpCheck,
    .name = OpName,
    .accept = OpAccept,
};

}  // namespace whisper

extern "C" int enp_set_credential(void* context, const char* credential) {
  if (!context) return -1;
  if (credential && *credential && !tidings::wire::IsToken(credential)) return -1;
  static_cast<whisper::Module*>(context)->SetCredential(credential);
  return 0;
}

extern "C" void* enp_init(GDispCx*, enp_session_open_cb open, void* module,
                          const enp_operations** operations) {
  if (!open || !operations) return nullptr;
  *operations = &whisper::kOperations;
  return new (std::nothrow) whisper::Module(open, module);
}
