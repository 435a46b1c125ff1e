// WCAP load generator against a running webfrontd on 127.0.0.1, over keep-alive HTTP/1.1
// connections on raw sockets. Run by hand:
//
//   OVK_BENCH_PASSWORD=<alice's password> wcap_load --port 8080 [--user alice]
//       [--events 10000] [--year 2027] [--seconds 5] [--loaders 8] [--no-load]
//
// It loads the calendar with --events single-event storeevents.wcap requests spread evenly
// over the year (uids "load-<n>", so a second run rewrites the same events), then times,
// for 1 and 16 clients that each log in once: a week's fetchcomponents_by_range.wcap in
// text/calendar and text/xml, a month's get_freebusy.wcap, and storeevents.wcap of single
// events (new ones, in the following year). It prints p50 and p99 latency, requests per
// second, mean reply size and mean components per reply for each case.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int port = 8080;
  std::string user = "alice";
  std::string password;
  int events = 10000;
  int year = 2027;
  double seconds = 5;
  int loaders = 8;
  bool load = true;
};

struct Reply {
  int status = 0;
  std::string head;
  std::string body;
};

// One keep-alive connection to 127.0.0.1:port.
class Conn {
 public:
  explicit Conn(int port) : port_(port) { Open(); }
  ~Conn() {
    if (fd_ >= 0) close(fd_);
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  Reply Get(const std::string& target) {
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    Send(req);
    Reply r = Read();
    if (r.head.find("Connection: close") != std::string::npos) Reopen();
    return r;
  }

 private:
  void Open() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port_));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
      throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port_));
    buf_.clear();
  }
  void Reopen() {
    close(fd_);
    ++reconnects;
    Open();
  }
  void Send(const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t n = send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      off += static_cast<size_t>(n);
    }
  }
  bool Fill() {
    char tmp[65536];
    ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf_.append(tmp, static_cast<size_t>(n));
    return true;
  }
  Reply Read() {
    size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
      if (!Fill()) throw std::runtime_error("connection closed before a reply head");
    Reply r;
    r.head = buf_.substr(0, end + 2);
    if (std::sscanf(r.head.c_str(), "HTTP/%*d.%*d %d", &r.status) != 1)
      throw std::runtime_error("bad status line: " + r.head.substr(0, r.head.find('\r')));
    size_t len = 0;
    std::string lower = r.head;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    size_t cl = lower.find("\r\ncontent-length:");
    if (cl == std::string::npos) throw std::runtime_error("reply without Content-length");
    len = std::strtoul(lower.c_str() + cl + 17, nullptr, 10);
    while (buf_.size() < end + 4 + len)
      if (!Fill()) throw std::runtime_error("connection closed inside a reply body");
    r.body = buf_.substr(end + 4, len);
    buf_.erase(0, end + 4 + len);
    return r;
  }

  int port_;
  int fd_ = -1;
  std::string buf_;

 public:
  int reconnects = 0;
};

std::string Enc(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The first non-zero WCAP error number in a reply body (0 when all are 0 or none is there).
int WcapErrno(const std::string& body) {
  static const std::string key = "X-QDMB-WCAP-ERRNO";
  for (size_t at = body.find(key); at != std::string::npos; at = body.find(key, at + 1)) {
    size_t p = at + key.size();
    while (p < body.size() && (body[p] == ':' || body[p] == '>' || body[p] == ' ')) ++p;
    int n = std::atoi(body.c_str() + p);
    if (n != 0) return n;
  }
  return 0;
}

size_t Count(const std::string& body, const std::string& what) {
  size_t n = 0;
  for (size_t at = body.find(what); at != std::string::npos; at = body.find(what, at + 1)) ++n;
  return n;
}

// UTC basic form of a time_t.
std::string Utc(time_t t) {
  tm tmv{};
  gmtime_r(&t, &tmv);
  char s[32];
  std::strftime(s, sizeof s, "%Y%m%dT%H%M%SZ", &tmv);
  return s;
}

time_t YearStart(int year) {
  tm tmv{};
  tmv.tm_year = year - 1900;
  tmv.tm_mday = 1;
  return timegm(&tmv);
}

std::string Login(Conn& c, const Options& o) {
  Reply r = c.Get("/login.wcap?user=" + Enc(o.user) + "&password=" + Enc(o.password) +
                  "&fmt-out=text%2Fxml");
  static const std::string key = "<X-QDMB-WCAP-SESSION-ID>";
  size_t at = r.body.find(key);
  if (r.status != 200 || at == std::string::npos || WcapErrno(r.body) != 0)
    throw std::runtime_error("login failed (status " + std::to_string(r.status) +
                             ", error " + std::to_string(WcapErrno(r.body)) + ")");
  size_t b = at + key.size();
  return r.body.substr(b, r.body.find('<', b) - b);
}

// A timed event; its uid names the slot so that reruns rewrite instead of adding.
std::string StoreTarget(const std::string& sid, const Options& o, const std::string& uid,
                        time_t start) {
  return "/storeevents.wcap?id=" + sid + "&calid=" + Enc(o.user) + "&uid=" + uid +
         "&dtstart=" + Utc(start) + "&dtend=" + Utc(start + 1800) + "&summary=Load%20" + uid +
         "&fmt-out=text%2Fxml";
}

void Check(const Reply& r, const std::string& what) {
  if (r.status != 200) throw std::runtime_error(what + ": status " + std::to_string(r.status));
  if (int e = WcapErrno(r.body))
    throw std::runtime_error(what + ": WCAP error " + std::to_string(e));
}

void LoadCalendar(const Options& o) {
  time_t y0 = YearStart(o.year);
  double step = double(YearStart(o.year + 1) - y0) / o.events;
  std::atomic<int> next{0};
  std::vector<std::thread> ts;
  std::vector<std::string> errors(o.loaders);
  auto t0 = Clock::now();
  for (int i = 0; i < o.loaders; ++i) {
    ts.emplace_back([&, i] {
      try {
        Conn c(o.port);
        std::string sid = Login(c, o);
        for (int n; (n = next.fetch_add(1)) < o.events;) {
          time_t start = y0 + static_cast<time_t>(n * step);
          Check(c.Get(StoreTarget(sid, o, "load-" + std::to_string(n), start)), "storeevents");
        }
      } catch (const std::exception& e) {
        errors[i] = e.what();
        next.store(o.events);
      }
    });
  }
  for (auto& t : ts) t.join();
  for (auto& e : errors)
    if (!e.empty()) throw std::runtime_error("loading: " + e);
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("loaded %d events over %d in %.1f s over %d keep-alive connections (%.0f/s)\n",
              o.events, o.year, secs, o.loaders, o.events / secs);
  std::fflush(stdout);
}

struct Result {
  std::string name;
  int clients;
  size_t requests;
  double p50_ms, p99_ms, rps;
  double size;  // mean reply body bytes
  double items; // mean components per reply
};

// Each client: its own connection and session, then requests from make(client, n) for the
// time given; latencies are of whole request/reply exchanges.
Result Run(const Options& o, const std::string& name, int clients,
           const std::function<std::string(const std::string& sid, int client, int n)>& make,
           const std::string& item, bool must_hold = false) {
  std::atomic<bool> odd{false};
  std::vector<std::vector<double>> lat(clients);
  std::vector<double> bytes(clients), items(clients);
  std::vector<std::string> errors(clients);
  std::vector<std::string> sids(clients);
  std::vector<std::unique_ptr<Conn>> conns(clients);
  for (int i = 0; i < clients; ++i) {
    conns[i] = std::make_unique<Conn>(o.port);
    sids[i] = Login(*conns[i], o);
  }
  std::atomic<bool> go{false};
  std::vector<std::thread> ts;
  Clock::time_point t0, t1;
  for (int i = 0; i < clients; ++i) {
    ts.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      try {
        Conn& c = *conns[i];
        auto until = t0 + std::chrono::duration<double>(o.seconds);
        for (int n = 0;; ++n) {
          auto a = Clock::now();
          if (a >= until) break;
          Reply r = c.Get(make(sids[i], i, n));
          auto b = Clock::now();
          Check(r, name);
          lat[i].push_back(std::chrono::duration<double, std::milli>(b - a).count());
          bytes[i] += r.body.size();
          size_t k = item.empty() ? 0 : Count(r.body, item);
          items[i] += k;
          if (must_hold && k == 0 && !odd.exchange(true))
            std::fprintf(stderr, "  %s: a reply without %s:\n%s\n", name.c_str(), item.c_str(),
                         r.body.c_str());
        }
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  }
  t0 = Clock::now();
  go.store(true);
  for (auto& t : ts) t.join();
  t1 = Clock::now();
  for (auto& e : errors)
    if (!e.empty()) throw std::runtime_error(e);
  std::vector<double> all;
  double tb = 0, ti = 0;
  for (int i = 0; i < clients; ++i) {
    all.insert(all.end(), lat[i].begin(), lat[i].end());
    tb += bytes[i];
    ti += items[i];
  }
  std::sort(all.begin(), all.end());
  auto pct = [&](double p) {
    if (all.empty()) return 0.0;
    size_t k = static_cast<size_t>(p * (all.size() - 1) + 0.5);
    return all[std::min(k, all.size() - 1)];
  };
  double secs = std::chrono::duration<double>(t1 - t0).count();
  Result r{name, clients, all.size(), pct(0.50), pct(0.99), all.size() / secs,
           all.empty() ? 0 : tb / all.size(), all.empty() ? 0 : ti / all.size()};
  std::fprintf(stderr, "  %-34s %2d clients: %zu requests\n", name.c_str(), clients, all.size());
  return r;
}

void Usage() {
  std::fprintf(stderr,
               "usage: wcap_load --port N [--user U] [--events N] [--year Y] [--seconds S]\n"
               "                 [--loaders N] [--no-load]   (password in OVK_BENCH_PASSWORD)\n");
  std::exit(64);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto val = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (a == "--port") o.port = std::atoi(val().c_str());
    else if (a == "--user") o.user = val();
    else if (a == "--events") o.events = std::atoi(val().c_str());
    else if (a == "--year") o.year = std::atoi(val().c_str());
    else if (a == "--seconds") o.seconds = std::atof(val().c_str());
    else if (a == "--loaders") o.loaders = std::atoi(val().c_str());
    else if (a == "--no-load") o.load = false;
    else Usage();
  }
  if (const char* p = std::getenv("OVK_BENCH_PASSWORD")) o.password = p;
  if (o.port <= 0 || o.events <= 0 || o.loaders <= 0 || o.seconds <= 0) Usage();
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = Parse(argc, argv);
  try {
    if (o.load) LoadCalendar(o);
    time_t y0 = YearStart(o.year);
    const int weeks = 52;
    // Clients walk the year week by week, each from its own starting week.
    auto week = [&](const char* fmt) {
      return [&o, y0, fmt](const std::string& sid, int client, int n) {
        time_t s = y0 + static_cast<time_t>((client * 7 + n) % weeks) * 7 * 86400;
        return "/fetchcomponents_by_range.wcap?id=" + sid + "&calid=" + Enc(o.user) +
               "&dtstart=" + Utc(s) + "&dtend=" + Utc(s + 7 * 86400) + "&fmt-out=" + fmt;
      };
    };
    auto month = [&](const std::string& sid, int client, int n) {
      int m = (client + n) % 12;
      tm a{}, b{};
      a.tm_year = b.tm_year = o.year - 1900;
      a.tm_mon = m;
      b.tm_mon = m + 1;
      a.tm_mday = b.tm_mday = 1;
      return "/get_freebusy.wcap?id=" + sid + "&calid=" + Enc(o.user) +
             "&dtstart=" + Utc(timegm(&a)) + "&dtend=" + Utc(timegm(&b)) +
             "&fmt-out=text%2Fxml";
    };
    // Single stores are new events (uids unique to this run, so none is a rewrite) in the
    // hours of the following year, away from the timed weeks.
    time_t y1 = YearStart(o.year + 1);
    std::string tag = std::to_string(time(nullptr));
    auto store = [&](const std::string& sid, int client, int n) {
      long long slot = (client + 1LL) * 100000 + n;
      return StoreTarget(sid, o, "single-" + tag + "-" + std::to_string(slot),
                         y1 + static_cast<time_t>(slot % 8760) * 3600);
    };
    std::vector<Result> rs;
    for (int clients : {1, 16}) {
      rs.push_back(Run(o, "fetch week text/calendar", clients, week("text%2Fcalendar"),
                       "BEGIN:VEVENT"));
      rs.push_back(Run(o, "fetch week text/xml", clients, week("text%2Fxml"), "<EVENT>"));
      rs.push_back(Run(o, "get_freebusy month text/xml", clients, month, "<FB "));
      tag.append("-").append(std::to_string(clients));
      rs.push_back(Run(o, "storeevents single event", clients, store, "<RSTATUS>2.0", true));
    }
    std::printf("\n%-30s %7s %9s %9s %9s %10s %10s %8s\n", "case", "clients", "requests",
                "p50 ms", "p99 ms", "req/s", "bytes/rep", "items");
    for (const Result& r : rs)
      std::printf("%-30s %7d %9zu %9.3f %9.3f %10.0f %10.0f %8.1f\n", r.name.c_str(), r.clients,
                  r.requests, r.p50_ms, r.p99_ms, r.rps, r.size, r.items);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wcap_load: %s\n", e.what());
    return 1;
  }
  return 0;
}
