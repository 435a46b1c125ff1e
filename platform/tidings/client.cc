// A client connection to the broker: one I/O thread per connection connects,
// greets, writes the queued frames, reads replies and deliveries, watches the
// reply and acknowledgement deadlines, and posts every outcome to the dispatcher.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/client.h"

namespace tidings {
namespace {

constexpr char kIdChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr uint32_t kIdSpace = 36u * 36u * 36u * 36u;

std::string IdText(uint32_t n) {
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i) {
    s[size_t(i)] = kIdChars[n % 36];
    n /= 36;
  }
  return s;
}

}  // namespace

Conn::Conn(DispatchCore* core, Kind kind, std::string host, uint16_t port)
    : core_(core), kind_(kind), host_(std::move(host)), port_(port) {}

Conn::~Conn() {
  if (io_.joinable()) io_.join();
  for (int fd : wake_)
    if (fd >= 0) close(fd);
  if (fd_ >= 0) close(fd_);
}

bool Conn::Start(ConnCallback on_connect) {
  on_connect_ = std::move(on_connect);
  if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  try {
    io_ = std::thread([this] { Run(); });
  } catch (...) {
    return false;
  }
  return true;
}

void Conn::Stop() {
  {
    std::lock_guard cb(cb_mu_);
    stopped_ = true;
  }
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
  if (io_.joinable() && io_.get_id() != std::this_thread::get_id()) io_.join();
}

void Conn::Emit(std::function<void()> fn) {
  core_->Post([self = shared_from_this(), fn = std::move(fn)] {
    std::lock_guard cb(self->cb_mu_);
    if (!self->stopped_) fn();
  });
}

std::string Conn::NextIdLocked() {
  for (uint32_t tries = 0; tries < kIdSpace; ++tries) {
    std::string id = IdText(next_id_);
    next_id_ = (next_id_ + 1) % kIdSpace;
    if (waiting_.count(id)) continue;
    bool taken = false;
    for (const auto& s : subs_) taken = taken || s->id == id;
    if (renl_pending_ && renl_pending_->ack_id == id) taken = true;
    if (renl_ && renl_->ack_id == id) taken = true;
    if (!taken) return id;
  }
  return {};
}

void Conn::SendLocked(std::string frame) {
  out_ += frame;
  (void)!write(wake_[1], "x", 1);
}

// Completes publication key: the callbacks get outcome (the final result) and
// answer (what stands for the broker's answer when cb has not had one yet).
void Conn::FinishLocked(uint64_t key, int outcome, int answer) {
  auto it = pubs_.find(key);
  if (it == pubs_.end()) return;
  Publication p = it->second;
  pubs_.erase(it);
  Emit([p, outcome, answer] {
    if (p.ack) {
      if (p.cb && !p.cb_done) p.cb(p.arg, answer);
      p.ack(p.arg, outcome);
    } else if (p.cb) {
      p.cb(p.arg, outcome);
    }
  });
}

void Conn::Publish(std::string url, std::string body, publish_cb_t cb, publish_cb_t ack, void* arg,
                   unsigned timeout) {
  std::lock_guard lock(mu_);
  uint64_t key = next_pub_++;
  Publication p;
  p.cb = cb;
  p.ack = ack;
  p.arg = arg;
  p.reliable = timeout > 0 && renl_ != nullptr;
  pubs_[key] = p;
  if (!wire::IsCleanRef(url) || body.size() > TIDINGS_MAX_BODY) {
    FinishLocked(key, ENS_ERR_INVALID, ENS_ERR_INVALID);
    return;
  }
  std::string id = up_ && !stop_ ? NextIdLocked() : std::string();
  if (id.empty()) {
    int closed = p.reliable ? ENS_ERR_UNCONFIRMED : ENS_ERR_CLOSED;
    FinishLocked(key, closed, ENS_ERR_CLOSED);
    return;
  }
  auto now = net::Clock::now();
  if (p.reliable) pubs_[key].ack_deadline = now + std::chrono::milliseconds(timeout);
  Waiting w;
  w.want = Want::kPublish;
  w.publication = key;
  w.deadline = now + std::chrono::milliseconds(TIDINGS_REPLY_MS);
  waiting_[id] = w;
  std::string tag = p.reliable ? wire::RenlTag(renl_->name, sid_, key) : std::string();
  SendLocked(wire::Ntfy(id, url, tag, body));
}

subscription* Conn::NewSubscription() {
  std::lock_guard lock(mu_);
  subs_.push_back(std::make_unique<subscription>());
  subs_.back()->conn = this;
  return subs_.back().get();
}

void Conn::Subscribe(subscription* sub) {
  std::lock_guard lock(mu_);
  int error = 0;
  std::string id;
  if (!wire::IsCleanRef(sub->ref))
    error = ENS_ERR_INVALID;
  else if (!up_ || stop_ || (id = NextIdLocked()).empty())
    error = ENS_ERR_CLOSED;
  if (error) {
    Emit([sub, error] { sub->callback(sub->arg, error, nullptr); });
    return;
  }
  sub->id = id;
  Waiting w;
  w.want = Want::kSubscribe;
  w.sub = sub;
  w.deadline = net::Clock::now() + std::chrono::milliseconds(TIDINGS_REPLY_MS);
  waiting_[id] = w;
  SendLocked(wire::Subs(id, sub->ref));
}

int Conn::CreateRenlPublisher(const std::string& name, renl_cb_t cb, void* arg) {
  std::lock_guard lock(mu_);
  int error = 0;
  std::string id;
  if (!wire::IsToken(name) || renl_ || renl_pending_)
    error = ENS_ERR_INVALID;
  else if (!up_ || stop_ || (id = NextIdLocked()).empty())
    error = ENS_ERR_CLOSED;
  if (error) {
    Emit([cb, arg, error] { cb(arg, error, nullptr); });
    return 0;
  }
  renl_pending_ = std::make_unique<renl>();
  renl_pending_->name = name;
  renl_pending_->ack_id = id;
  Waiting w;
  w.want = Want::kRenlSetup;
  w.setup = renl_pending_.get();
  w.renl_cb = cb;
  w.renl_arg = arg;
  w.deadline = net::Clock::now() + std::chrono::milliseconds(TIDINGS_REPLY_MS);
  waiting_[id] = w;
  SendLocked(wire::Subs(id, wire::RenlTopic(name) + "?pub=" + sid_));
  return 0;
}

renl* Conn::SetReliable(subscription* sub, const std::string& name) {
  std::lock_guard lock(mu_);
  if (sub->reliable) return nullptr;
  sub->reliable = std::make_unique<renl>();
  sub->reliable->name = name;
  return sub->reliable.get();
}

void Conn::Run() {
  auto deadline = net::Clock::now() + std::chrono::milliseconds(TIDINGS_CONNECT_MS);
  std::string sid;
  int fd = -1;
  auto greet = net::ConnectAndGreet(host_, port_, deadline, wake_[0], &fd, &sid, &reader_);
  if (greet == net::Greet::kAborted) return;
  if (greet != net::Greet::kOk) {
    Emit([this] { on_connect_(ENS_ERR_CONNECT, nullptr); });
    return;
  }
  {
    std::lock_guard lock(mu_);
    fd_ = fd;
    sid_ = sid;
    up_ = true;
  }
  Emit([this] { on_connect_(0, this); });
  Loop();
}

bool Conn::WriteSome() {
  while (!out_.empty()) {
    ssize_t n = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      out_.erase(0, size_t(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    return false;
  }
  return true;
}

bool Conn::HandleBuffered() {
  while (true) {
    wire::Frame f;
    std::string error;
    auto st = reader_.Next(&f, &error);
    if (st == wire::Reader::Status::kNeedMore) return true;
    if (st == wire::Reader::Status::kError || !Handle(f)) return false;
  }
}

void Conn::Loop() {
  // Whatever came with the greeting.
  bool ok = HandleBuffered();
  while (ok) {
    auto now = net::Clock::now();
    net::Clock::time_point next = now + std::chrono::seconds(60);
    bool want_write;
    bool expired = false;
    {
      std::lock_guard lock(mu_);
      if (stop_) {
        std::string id = NextIdLocked();
        out_ += wire::Logout(id.empty() ? "0000" : id);
        WriteSome();
        up_ = false;
        close(fd_);
        fd_ = -1;
        return;
      }
      for (const auto& [id, w] : waiting_) {
        expired = expired || w.deadline <= now;
        if (w.deadline < next) next = w.deadline;
      }
      std::vector<uint64_t> late;
      for (const auto& [key, p] : pubs_) {
        if (!p.reliable) continue;
        if (p.ack_deadline <= now)
          late.push_back(key);
        else if (p.ack_deadline < next)
          next = p.ack_deadline;
      }
      for (uint64_t key : late) FinishLocked(key, ENS_ERR_UNCONFIRMED, 0);
      want_write = !out_.empty();
    }
    // A request the broker leaves unanswered past its bound: the broker is gone.
    if (expired) break;

    pollfd p[2] = {{fd_, short(POLLIN | (want_write ? POLLOUT : 0)), 0}, {wake_[0], POLLIN, 0}};
    int n = poll(p, 2, net::MillisUntil(next));
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    if (p[1].revents & POLLIN) {
      char drain[64];
      while (read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[65536];
      ssize_t got = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
      if (got > 0) {
        reader_.Feed(buf, size_t(got));
        if (!HandleBuffered()) break;
      }
    }
    std::lock_guard lock(mu_);
    if (!WriteSome()) break;
  }
  Lost();
  close(fd_);
  fd_ = -1;
}

bool Conn::Handle(const wire::Frame& f) {
  if (f.verb == "REPLY") {
    auto status = wire::ParseStatus(f.args[1]);
    if (!wire::IsRequestId(f.args[0]) || !status) return false;
    OnReply(f.args[0], int(*status));
    return true;
  }
  if (f.verb == "DELIVER") {
    auto delivery = wire::ParseCount(f.args[0], UINT64_MAX);
    if (!delivery || !wire::IsRequestId(f.args[1])) return false;
    OnDeliver(*delivery, f.args[1], f);
    return true;
  }
  return false;
}

void Conn::OnReply(const std::string& id, int status) {
  std::lock_guard lock(mu_);
  auto it = waiting_.find(id);
  if (it == waiting_.end()) return;  // answered after its publication was settled
  Waiting w = it->second;
  waiting_.erase(it);
  switch (w.want) {
    case Want::kPublish: {
      auto p = pubs_.find(w.publication);
      if (p == pubs_.end()) return;
      if (!p->second.reliable || status != 0) {
        FinishLocked(w.publication, status, status);
        return;
      }
      if (p->second.ack && p->second.cb && !p->second.cb_done) {
        p->second.cb_done = true;
        Publication copy = p->second;
        Emit([copy] { copy.cb(copy.arg, 0); });
      }
      return;
    }
    case Want::kSubscribe: {
      subscription* sub = w.sub;
      sub->active = status == 0;
      if (status != 0) sub->id.clear();
      Emit([sub, status] { sub->callback(sub->arg, status, status == 0 ? sub : nullptr); });
      return;
    }
    case Want::kRenlSetup: {
      renl_cb_t cb = w.renl_cb;
      void* arg = w.renl_arg;
      renl* made = nullptr;
      if (status == 0) {
        renl_ = std::move(renl_pending_);
        made = renl_.get();
      }
      renl_pending_.reset();
      Emit([cb, arg, status, made] { cb(arg, status, made); });
      return;
    }
    case Want::kInternal:
      return;
  }
}

void Conn::OnDeliver(uint64_t delivery, const std::string& id, const wire::Frame& f) {
  {
    std::lock_guard lock(mu_);
    if (renl_ && renl_->ack_id == id) {
      SendLocked(wire::Ack(delivery, 0));
    } else {
      subscription* sub = nullptr;
      for (const auto& s : subs_)
        if (s->active && s->id == id) sub = s.get();
      if (!sub) {
        SendLocked(wire::Ack(delivery, ENS_ERR_INVALID));
        return;
      }
      Emit([this, sub, delivery, ref = f.ref, tag = f.tag, body = f.body] {
        int status = sub->notify ? sub->notify(sub->notify_arg, ref.c_str(), body.c_str(),
                                               unsigned(body.size()))
                                 : 0;
        std::lock_guard lock(mu_);
        if (stop_ || !up_) return;
        SendLocked(wire::Ack(delivery, status));
        auto parts = wire::ParseRenlTag(tag);
        if (!sub->reliable || !parts || parts->name != sub->reliable->name) return;
        std::string ackid = NextIdLocked();
        if (ackid.empty()) return;
        Waiting w;
  w.want = Want::kInternal;
        w.deadline = net::Clock::now() + std::chrono::milliseconds(TIDINGS_REPLY_MS);
        waiting_[ackid] = w;
        std::string ref = wire::RenlTopic(parts->name) + "?pub=" + parts->sid +
                          "&msg=" + std::to_string(parts->msg) + "&status=" + std::to_string(status);
        SendLocked(wire::Ntfy(ackid, ref, "", ""));
      });
      return;
    }
  }
  OnRenlAck(f.ref);
}

void Conn::OnRenlAck(const std::string& ref) {
  std::string text = ref;
  avpl_t* list = avpl_load(text.data(), "&?", '=');
  std::lock_guard lock(mu_);
  if (list && renl_ && strcmp(text.c_str(), wire::RenlTopic(renl_->name).c_str()) == 0) {
    const char* pub = avpl_get_value(list, "pub");
    const char* msg = avpl_get_value(list, "msg");
    const char* status = avpl_get_value(list, "status");
    if (pub && msg && status && sid_ == pub) {
      auto key = wire::ParseCount(msg, UINT64_MAX);
      auto st = wire::ParseStatus(status);
      if (key && st) {
        auto p = pubs_.find(*key);
        if (p != pubs_.end() && p->second.reliable) FinishLocked(*key, int(*st), 0);
      }
    }
  }
  free(list);
}

void Conn::Lost() {
  std::lock_guard lock(mu_);
  up_ = false;
  for (const auto& [id, w] : waiting_) {
    if (w.want == Want::kSubscribe) {
      subscription* sub = w.sub;
      sub->id.clear();
      Emit([sub] { sub->callback(sub->arg, ENS_ERR_CLOSED, nullptr); });
    } else if (w.want == Want::kRenlSetup) {
      renl_cb_t cb = w.renl_cb;
      void* arg = w.renl_arg;
      Emit([cb, arg] { cb(arg, ENS_ERR_CLOSED, nullptr); });
    }
  }
  waiting_.clear();
  renl_pending_.reset();
  std::vector<uint64_t> keys;
  for (const auto& [key, p] : pubs_) keys.push_back(key);
  for (uint64_t key : keys) {
    bool reliable = pubs_[key].reliable;
    FinishLocked(key, reliable ? ENS_ERR_UNCONFIRMED : ENS_ERR_CLOSED, ENS_ERR_CLOSED);
  }
  for (const auto& s : subs_) {
    if (!s->active) continue;
    s->active = false;
    subscription* sub = s.get();
    Emit([sub] { sub->callback(sub->arg, ENS_ERR_CLOSED, nullptr); });
  }
  if (kind_ == Kind::kPublisher) Emit([this] { on_connect_(ENS_ERR_CLOSED, this); });
}

}  // namespace tidings
