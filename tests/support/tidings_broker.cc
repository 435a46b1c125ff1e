/*
 * Serves a line-framed protocol with one thread that accepts connections and one thread per
 * connection that reads from it. A reader cuts its byte stream into frames and passes each to
 * HandleFrame, which records it, updates the subscriptions and answers, and for NTFY also writes
 * to the connections of matching subscribers. mu_ guards the mode, counters, request log,
 * connections, threads and subscriptions, and changed_ wakes the waiting test when the log or the
 * connection list changes. Each connection has its own write lock; where both locks are held, mu_
 * is taken first.
 */
#include "tidings_broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ovktest {
namespace {

constexpr size_t kMaxLine = 256;
constexpr uint64_t kMaxRef = 8192, kMaxTag = 255, kMaxBody = 16 * 1024 * 1024;

// Verb, header tokens after it, and how many of the last ones count blocks.
struct Verb {
  // For "NTFY 7 12 0 5", tokens is 4 and blocks is 3: 7 is the id, and 12, 0 and 5 are the byte
  // lengths of ref, tag and body, which follow the newline unseparated.
  const char* name;
  size_t tokens;
  size_t blocks;
};
constexpr Verb kClientVerbs[] = {
    {"HELLO", 1, 0}, {"SUBS", 2, 1}, {"UNSU", 2, 1}, {"NTFY", 4, 3}, {"LOGOUT", 1, 0}, {"ACK", 2, 0},
};

// Keeps empty fields, so the result has at least one element even for an empty string, and a
// doubled space in a header line adds a token that makes the count wrong.
std::vector<std::string> Split(const std::string& s, const std::string& seps) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t p = s.find_first_of(seps, start);
    out.push_back(s.substr(start, p == std::string::npos ? p : p - start));
    if (p == std::string::npos) return out;
    start = p + 1;
  }
}

// Turns "a%20b" into "a b"; a percent sign without two hex digits after it is kept as it stands.
std::string Decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && isxdigit((unsigned char)s[i + 1]) &&
        isxdigit((unsigned char)s[i + 2])) {
      out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Topic and name=value pairs of an event reference.
void ParseRef(const std::string& ref, std::string* topic,
              std::vector<std::pair<std::string, std::string>>* pairs) {
  size_t q = ref.find_first_of("?&");
  *topic = ref.substr(0, q);
  if (q == std::string::npos) return;
  // Splitting comes before decoding, so an encoded separator stays inside its value: "t?x=a%26b"
  // gives topic "t" and the pair x, "a&b". Parts without "=" are dropped.
  for (const auto& part : Split(ref.substr(q + 1), "&?")) {
    size_t eq = part.find('=');
    if (part.empty() || eq == std::string::npos) continue;
    pairs->emplace_back(Decode(part.substr(0, eq)), Decode(part.substr(eq + 1)));
  }
}

// Accepts digits only, no sign or space, and leaves *out unchanged on failure.
bool ParseNumber(const std::string& s, uint64_t max, uint64_t* out) {
  if (s.empty() || s.size() > 20) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  if (v > max) return false;
  *out = v;
  return true;
}

}  // namespace

// Shared by the connection list and the serving thread. write_mu covers open and the writing of a
// whole frame; sid stays empty until HELLO.
struct TidingsBroker::Conn {
  int fd = -1;
  std::string sid;
  std::mutex write_mu;
  bool open = true;
};

TidingsBroker::TidingsBroker() {
  // Each early return leaves port_ at -1, so ok() is false and no thread has been started.
  if (pipe(stop_pipe_) != 0) return;
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only, never another address
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 64) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return;
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TidingsBroker::~TidingsBroker() {
  if (stop_pipe_[1] >= 0) (void)!write(stop_pipe_[1], "x", 1);
  // The acceptor must end first, so that no connection or thread is added after DropConnections
  // has run.
  if (acceptor_.joinable()) acceptor_.join();
  DropConnections();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    // The threads are joined outside mu_, because each one takes mu_ for its cleanup before it
    // ends.
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
  if (listen_fd_ >= 0) close(listen_fd_);
  for (int fd : stop_pipe_)
    if (fd >= 0) close(fd);
}

void TidingsBroker::SetMode(Mode mode) {
  std::lock_guard lock(mu_);
  mode_ = mode;
}

void TidingsBroker::SetNotifyStatus(int status) {
  std::lock_guard lock(mu_);
  notify_status_ = status;
}

void TidingsBroker::DropConnections() {
  std::lock_guard lock(mu_);
  // Shutdown makes the blocked recv return; the serving thread then closes the descriptor itself,
  // under mu_ and after leaving conns_, so this loop never meets a closed one.
  for (auto& c : conns_) shutdown(c->fd, SHUT_RDWR);
}

std::vector<TidingsBroker::Request> TidingsBroker::Requests(const std::string& verb) const {
  std::lock_guard lock(mu_);
  std::vector<Request> out;
  for (const auto& r : requests_)
    if (verb.empty() || r.verb == verb) out.push_back(r);
  return out;
}

bool TidingsBroker::WaitForRequests(const std::string& verb, size_t count,
                                    std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, limit, [&] {
    size_t n = 0;
    // Counts the whole log since construction, not just what arrives during the wait; an empty
    // verb counts every request.
    for (const auto& r : requests_) n += verb.empty() || r.verb == verb;
    return n >= count;
  });
}

size_t TidingsBroker::OpenConnections() const {
  std::lock_guard lock(mu_);
  return conns_.size();
}

bool TidingsBroker::WaitForOpenConnections(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  // Waits for the exact number, so a count that is passed between two wakeups can be missed.
  return changed_.wait_for(lock, limit, [&] { return conns_.size() == count; });
}

void TidingsBroker::Record(Request r) {
  std::lock_guard lock(mu_);
  requests_.push_back(std::move(r));
  changed_.notify_all();
}

void TidingsBroker::AcceptLoop() {
  while (true) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before accepting, so a stop wins over a pending connection.
    if (p[1].revents) return;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    if (mode_ == Mode::kRefuse) {
      close(fd);
      continue;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto conn = std::make_shared<Conn>();
    conn->fd = fd;
    conns_.push_back(conn);
    threads_.emplace_back([this, conn] { Serve(conn); });
    changed_.notify_all();
  }
}

void TidingsBroker::Send(Conn* conn, const std::string& bytes) {
  {
    // mu_ is released before write_mu is taken; holding them in the opposite order to Serve's
    // cleanup could deadlock.
    std::lock_guard lock(mu_);
    if (mode_ == Mode::kStall) return;
  }
  std::lock_guard lock(conn->write_mu);
  size_t sent = 0;
  while (conn->open && sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a vanished peer
    // into an error instead of a SIGPIPE that would end the test process.
    ssize_t n = send(conn->fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      conn->open = false;
      break;
    }
    sent += size_t(n);
  }
}

void TidingsBroker::Serve(std::shared_ptr<Conn> conn) {
  std::string buf;
  bool alive = true;
  while (alive) {
    char chunk[65536];
    ssize_t n = recv(conn->fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buf.append(chunk, size_t(n));
    // One recv may bring several frames or a piece of one, so this loop handles what is complete
    // and leaves the rest in buf.
    while (alive) {
      size_t nl = buf.find('\n');
      if (nl == std::string::npos) {
        // The limit includes the newline: 255 bytes without one may still become a valid line, 256
        // cannot.
        alive = buf.size() < kMaxLine;
        break;
      }
      if (nl + 1 > kMaxLine) {
        alive = false;
        break;
      }
      auto tokens = Split(buf.substr(0, nl), " ");
      const Verb* verb = nullptr;
      for (const auto& v : kClientVerbs)
        if (tokens[0] == v.name) verb = &v;
      if (!verb || tokens.size() != verb->tokens + 1) {
        alive = false;
        break;
      }
      uint64_t lens[3] = {0, 0, 0}, total = 0;
      const uint64_t maxes[3] = {kMaxRef, kMaxTag, kMaxBody};
      // The lengths are the last tokens: NTFY has 5 tokens with its verb and 3 blocks, so they
      // start at index 2.
      size_t first = tokens.size() - verb->blocks;
      for (size_t i = 0; i < verb->blocks && alive; ++i) {
        alive = ParseNumber(tokens[first + i], maxes[i], &lens[i]);
        total += lens[i];
      }
      // An incomplete frame stays in buf with its header, which is parsed again after the next
      // recv.
      if (!alive || buf.size() - (nl + 1) < total) break;
      size_t pos = nl + 1;
      std::string blocks[3];
      for (size_t i = 0; i < verb->blocks; ++i) {
        blocks[i] = buf.substr(pos, lens[i]);
        pos += lens[i];
      }
      buf.erase(0, pos);
      std::vector<std::string> args(tokens.begin() + 1, tokens.end());
      alive = HandleFrame(conn.get(), tokens[0], args, blocks[0], blocks[1], blocks[2]);
    }
  }
  std::lock_guard lock(mu_);
  // Subscriptions hold a plain pointer to the connection, so they must go before it is released.
  for (auto it = subs_.begin(); it != subs_.end();)
    it = it->conn == conn.get() ? subs_.erase(it) : it + 1;
  conns_.remove(conn);
  {
    std::lock_guard w(conn->write_mu);
    conn->open = false;
    close(conn->fd);
  }
  changed_.notify_all();
}

// Returns false to have Serve close the connection. args[0] exists because each accepted verb has
// at least one token.
bool TidingsBroker::HandleFrame(Conn* conn, const std::string& verb,
                                const std::vector<std::string>& args, const std::string& ref,
                                const std::string& tag, const std::string& body) {
  Request r;
  r.verb = verb;
  r.ref = ref;
  r.tag = tag;
  r.body = body;
  r.id = args[0];
  Mode mode;
  int notify_status;
  {
    std::lock_guard lock(mu_);
    mode = mode_;
    notify_status = notify_status_;
    // A repeated HELLO keeps the first session id.
    if (verb == "HELLO" && conn->sid.empty())
      conn->sid = "tb" + std::to_string(port_) + "-" + std::to_string(next_session_++);
    r.session = conn->sid;
  }
  if (verb == "ACK") {
    const std::string& st = args[1];
    bool negative = !st.empty() && st[0] == '-';
    uint64_t v = 0;
    // The sign is stripped because ParseNumber takes digits only: "-5" is read as 5 and stored as
    // -5. A malformed status closes the connection unrecorded.
    if (!ParseNumber(negative ? st.substr(1) : st, INT32_MAX, &v)) return false;
    r.status = negative ? -int(v) : int(v);
  }
  // Recorded before any answer, so a client that has its reply can rely on the request being in
  // the log.
  Record(r);
  if (verb == "HELLO") {
    if (args[0] != "ENP/1") return false;
    Send(conn, "SESSION " + conn->sid + "\n");
    return true;
  }
  if (conn->sid.empty()) return false;  // nothing before HELLO
  if (verb == "ACK") return true;
  if (verb == "LOGOUT") {
    Send(conn, "REPLY " + args[0] + " 0\n");
    return false;
  }
  std::string topic;
  std::vector<std::pair<std::string, std::string>> pairs;
  ParseRef(ref, &topic, &pairs);
  if (verb == "SUBS") {
    {
      std::lock_guard lock(mu_);
      // Stored before the reply, so a notification sent after the subscriber sees it finds the
      // subscription.
      if (mode != Mode::kStall) subs_.push_back({conn, args[0], topic, pairs});
    }
    Send(conn, "REPLY " + args[0] + " 0\n");
    return true;
  }
  if (verb == "UNSU") {
    bool found = false;
    {
      std::lock_guard lock(mu_);
      for (auto it = subs_.begin(); it != subs_.end() && !found; ++it)
        if (it->conn == conn && it->topic == topic && it->filter == pairs) {
          subs_.erase(it);
          found = true;
        }
    }
    Send(conn, "REPLY " + args[0] + (found ? " 0\n" : " 1\n"));
    return true;
  }
  // NTFY
  if (mode == Mode::kDropOnNotify) return false;
  // Frames are collected under mu_ and sent after its release, since Send locks mu_ itself.
  std::vector<std::pair<Conn*, std::string>> targets;
  {
    std::lock_guard lock(mu_);
    // A reference without any name=value pair is accepted but delivered to nobody.
    if (mode != Mode::kStall && notify_status == 0 && !pairs.empty()) {
      for (const auto& s : subs_) {
        if (s.topic != topic) continue;
        bool match = true;
        // Every filter pair must occur in the notification, and extra pairs there don't matter:
        // filter a=1 matches "t?a=1&b=2", while a=1 with c=3 does not. An empty filter matches on
        // topic alone.
        for (const auto& f : s.filter) {
          bool found = false;
          for (const auto& p : pairs) found = found || p == f;
          match = match && found;
        }
        if (match) {
          // With delivery 1, subscription id 4, ref "t?a=1", no tag and body "hi", the header is
          // "DELIVER 1 4 5 0 2", followed by "t?a=1hi".
          std::string frame = "DELIVER " + std::to_string(next_delivery_++) + " " + s.id + " " +
                              std::to_string(ref.size()) + " " + std::to_string(tag.size()) +
                              " " + std::to_string(body.size()) + "\n" + ref + tag + body;
          targets.emplace_back(s.conn, std::move(frame));
        }
      }
    }
  }
  for (auto& [target, frame] : targets) Send(target, frame);
  Send(conn, "REPLY " + args[0] + " " + std::to_string(notify_status) + "\n");
  return true;
}

}  // namespace ovktest
