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
//
// With --import FILE (repeatable; files as ../shared/bench/gen_calendar.py writes them) it
// instead moves each file's events into two new calendars: through one import.wcap POST, and
// through storeevents.wcap, one event per request over --store-clients keep-alive clients;
// each calendar is exported whole with export.wcap and read back by libical, every event
// of the file checked present. It prints events per second of each step and the export's
// size. The user needs the right to create calendars (service.wcap.allowcreatecalendars).
//
// With --read FILE (repeatable) it imports each file into a new calendar through one
// import.wcap POST and times reads of it over the five years from --year, for 1 and 16
// clients: a week's and a month's fetchcomponents_by_range.wcap in text/calendar and
// text/xml, a
// window that holds about 30 events and a month's get_freebusy.wcap. With --read-calid
// CALID it reads that calendar (imported so by an earlier run) instead of importing.
// A file larger than --part-mb (default 24; import.wcap refuses request bodies over
// service.wcap.import.maxsize, 128 MiB unless configured) is imported in parts of whole
// events, each part one POST; bench/wcap_import imports whole files in one request. --only NAME times
// only the cases whose name holds NAME (the first week's fetch is made in any case).
//
// With --writers 1,4,16 it times only storeevents.wcap of single new events for each of
// those numbers of clients, all into the user's calendar and each client into a new
// calendar of its own (--writer-calendars same or own keeps one of the two).
#include <arpa/inet.h>
#include <libical/ical.h>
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
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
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
  std::vector<std::string> imports;
  std::vector<std::string> reads;
  std::string read_calid;  // a calendar a --read run imported before
  double part_mb = 24;      // largest import body of a --read run
  std::string only;         // a --read run times only the cases whose name holds it
  int store_clients = 16;
  std::vector<int> writers;       // --writers: numbers of storeevents clients to time
  std::string writer_cals = "both";  // same, own or both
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

  // A server that refuses the body (413) answers before it has read it all.
  Reply Post(const std::string& target, const std::string& type, const std::string& body) {
    if (TrySend("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + type +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"))
      TrySend(body);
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
    if (!TrySend(s)) throw std::runtime_error("send failed");
  }
  bool TrySend(const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t n = send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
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
std::string StoreTarget(const std::string& sid, const std::string& calid, const std::string& uid,
                        time_t start) {
  return "/storeevents.wcap?id=" + sid + "&calid=" + Enc(calid) + "&uid=" + uid +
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
          Check(c.Get(StoreTarget(sid, o.user, "load-" + std::to_string(n), start)), "storeevents");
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

// ---- Import, storeevents and export of whole calendar files ------------------------

struct SourceEvent {
  std::string uid;
  std::string args;  // the storeevents.wcap arguments describing it
};

// A time in UTC basic form, or the date of a date value.
std::string UtcOf(icaltimetype t) {
  if (t.is_date) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.year, t.month, t.day);
    return buf;
  }
  return Utc(icaltime_as_timet_with_zone(t, t.zone != nullptr ? t.zone : icaltimezone_get_utc_timezone()));
}

// The VEVENTs of a file with the arguments that store each through storeevents.wcap.
std::vector<SourceEvent> ReadEvents(const std::string& text) {
  std::vector<SourceEvent> out;
  icalcomponent* cal = icalparser_parse_string(text.c_str());
  if (cal == nullptr) throw std::runtime_error("libical cannot read the file");
  for (icalcomponent* e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
       e != nullptr; e = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
    SourceEvent ev;
    ev.uid = icalcomponent_get_uid(e) != nullptr ? icalcomponent_get_uid(e) : "";
    icaltimetype start = icalcomponent_get_dtstart(e);
    icaltimetype end = icalcomponent_get_dtend(e);
    std::string a = "&uid=" + Enc(ev.uid) + "&dtstart=" + UtcOf(start) + "&dtend=" + UtcOf(end);
    if (start.is_date) a += "&isAllDay=1";
    if (const char* v = icalcomponent_get_summary(e)) a += "&summary=" + Enc(v);
    if (const char* v = icalcomponent_get_location(e)) a += "&location=" + Enc(v);
    if (icalproperty* r = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY)) {
      struct icalrecurrencetype rule = icalproperty_get_rrule(r);
      a += std::string("&rrules=") + Enc(icalrecurrencetype_as_string(&rule));
    }
    std::string attendees;
    for (icalproperty* p = icalcomponent_get_first_property(e, ICAL_ATTENDEE_PROPERTY);
         p != nullptr; p = icalcomponent_get_next_property(e, ICAL_ATTENDEE_PROPERTY)) {
      std::string one;
      for (icalparameter_kind k : {ICAL_CN_PARAMETER, ICAL_ROLE_PARAMETER,
                                   ICAL_PARTSTAT_PARAMETER, ICAL_RSVP_PARAMETER})
        if (icalparameter* q = icalproperty_get_first_parameter(p, k))
          one += std::string(icalparameter_as_ical_string(q)) + "^";
      one += icalproperty_get_attendee(p);
      attendees += (attendees.empty() ? "" : ";") + one;
    }
    if (!attendees.empty()) a += "&attendees=" + Enc(attendees);
    if (icalcomponent* al = icalcomponent_get_first_component(e, ICAL_VALARM_COMPONENT)) {
      if (icalproperty* tp = icalcomponent_get_first_property(al, ICAL_TRIGGER_PROPERTY)) {
        icaltriggertype trig = icalproperty_get_trigger(tp);
        if (icaltime_is_null_time(trig.time))
          a += "&alarmStart=" + Enc(icaldurationtype_as_ical_string(trig.duration));
      }
    }
    ev.args = a;
    out.push_back(std::move(ev));
  }
  icalcomponent_free(cal);
  return out;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A new calendar of the user; its id.
std::string CreateCalendar(Conn& c, const std::string& sid, const Options& o,
                           const std::string& name) {
  Check(c.Get("/createcalendar.wcap?id=" + sid + "&calid=" + Enc(name) + "&fmt-out=text%2Fxml"),
            "createcalendar " + name);
  return o.user + ":" + name;
}

// storeevents.wcap of single new events for each number of clients of --writers: all
// clients into the user's calendar, and each client into a calendar of its own.
void TimeWriters(const Options& o) {
  std::string tag = std::to_string(time(nullptr));
  time_t y1 = YearStart(o.year + 1);
  int most = *std::max_element(o.writers.begin(), o.writers.end());
  std::vector<std::string> own;
  if (o.writer_cals != "same") {
    Conn c(o.port);
    std::string sid = Login(c, o);
    for (int i = 0; i < most; ++i)
      own.push_back(CreateCalendar(c, sid, o, "w-" + tag + "-" + std::to_string(i)));
  }
  std::vector<Result> rs;
  for (bool mine : {false, true}) {
    if ((mine && o.writer_cals == "same") || (!mine && o.writer_cals == "own")) continue;
    for (int clients : o.writers) {
      std::string run = tag + "-" + (mine ? "o" : "s") + std::to_string(clients);
      auto store = [&](const std::string& sid, int client, int n) {
        long long slot = (client + 1LL) * 1000000 + n;
        return StoreTarget(sid, mine ? own[client] : o.user,
                           "w-" + run + "-" + std::to_string(slot),
                           y1 + static_cast<time_t>(slot % 8760) * 3600);
      };
      rs.push_back(Run(o, mine ? "storeevents own calendars" : "storeevents one calendar",
                       clients, store, "<RSTATUS>2.0", true));
    }
  }
  std::printf("\n%-30s %7s %9s %9s %9s %10s\n", "case", "clients", "requests", "p50 ms",
              "p99 ms", "req/s");
  for (const Result& r : rs)
    std::printf("%-30s %7d %9zu %9.3f %9.3f %10.0f\n", r.name.c_str(), r.clients, r.requests,
                r.p50_ms, r.p99_ms, r.rps);
}

struct ExportResult {
  double secs = 0;
  size_t bytes = 0;
  size_t events = 0;   // VEVENTs libical read
  size_t missing = 0;  // events of the file not in the export
};

ExportResult Export(const Options& o, const std::string& sid, const std::string& calid,
                    const std::vector<SourceEvent>& want) {
  ExportResult x;
  auto t0 = Clock::now();
  Reply r = Conn(o.port).Post("/export.wcap", "application/x-www-form-urlencoded",
                   "id=" + sid + "&calid=" + Enc(calid) + "&content-out=text%2Fcalendar");
  x.secs = Since(t0);
  if (r.status != 200) throw std::runtime_error("export: status " + std::to_string(r.status));
  x.bytes = r.body.size();
  std::set<std::string> uids;
  icalcomponent* cal = icalparser_parse_string(r.body.c_str());
  if (cal == nullptr) throw std::runtime_error("export: libical cannot read the reply");
  for (icalcomponent* e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
       e != nullptr; e = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
    x.events++;
    if (const char* u = icalcomponent_get_uid(e)) uids.insert(u);
  }
  icalcomponent_free(cal);
  for (const SourceEvent& e : want)
    if (!uids.count(e.uid)) x.missing++;
  return x;
}

struct FileResult {
  std::string file;
  size_t events = 0;
  size_t file_bytes = 0;
  std::string import_note;  // empty: imported
  double import_secs = 0;
  double store_secs = 0;
  ExportResult imported, stored;
};

FileResult MoveFile(const Options& o, const std::string& path, int index) {
  FileResult fr;
  fr.file = path.substr(path.find_last_of('/') + 1);
  std::string text = ReadWhole(path);
  fr.file_bytes = text.size();
  std::vector<SourceEvent> events = ReadEvents(text);
  fr.events = events.size();
  std::string tag = std::to_string(time(nullptr)) + "-" + std::to_string(index);
  Conn c(o.port);
  std::string sid = Login(c, o);

  // One import POST.
  std::string imp = CreateCalendar(c, sid, o, "imp-" + tag);
  static const std::string boundary = "----wcapLoadBoundary5f3c9a";
  std::string body = "--" + boundary +
                     "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fr.file +
                     "\"\r\nContent-Type: text/calendar\r\n\r\n" + text + "\r\n--" + boundary +
                     "--\r\n";
  // Long requests get connections of their own: the server may end a keep-alive
  // connection whose request outlasted its keep-alive timeout.
  auto t0 = Clock::now();
  Reply r = Conn(o.port).Post("/import.wcap?id=" + sid + "&calid=" + Enc(imp) +
                                  "&fmt-out=text%2Fxml",
                              "multipart/form-data; boundary=" + boundary, body);
  fr.import_secs = Since(t0);
  if (r.status != 200)
    fr.import_note = "status " + std::to_string(r.status);
  else if (int e = WcapErrno(r.body))
    fr.import_note = "WCAP error " + std::to_string(e);
  std::fprintf(stderr, "    import: %.2f s %s\n", fr.import_secs, fr.import_note.c_str());
  if (fr.import_note.empty()) {
    fr.imported = Export(o, sid, imp, events);
    std::fprintf(stderr, "    export: %.2f s, %zu events\n", fr.imported.secs, fr.imported.events);
  }

  // One storeevents request per event over keep-alive clients.
  Conn fresh(o.port);
  std::string st = CreateCalendar(fresh, sid, o, "st-" + tag);
  std::atomic<size_t> next{0};
  std::vector<std::string> errors(o.store_clients);
  std::vector<std::unique_ptr<Conn>> conns;
  std::vector<std::string> sids;
  for (int i = 0; i < o.store_clients; ++i) {
    conns.push_back(std::make_unique<Conn>(o.port));
    sids.push_back(Login(*conns.back(), o));
  }
  std::vector<std::thread> ts;
  t0 = Clock::now();
  for (int i = 0; i < o.store_clients; ++i) {
    ts.emplace_back([&, i] {
      try {
        for (size_t n; (n = next.fetch_add(1)) < events.size();)
          Check(conns[i]->Get("/storeevents.wcap?id=" + sids[i] + "&calid=" + Enc(st) +
                              events[n].args + "&fmt-out=text%2Fxml"),
                "storeevents " + events[n].uid);
      } catch (const std::exception& e) {
        errors[i] = e.what();
        next.store(events.size());
      }
    });
  }
  for (auto& t : ts) t.join();
  fr.store_secs = Since(t0);
  for (auto& e : errors)
    if (!e.empty()) throw std::runtime_error(e);
  std::fprintf(stderr, "    storeevents: %.2f s\n", fr.store_secs);
  fr.stored = Export(o, sid, st, events);
  return fr;
}

void MoveFiles(const Options& o) {
  std::vector<FileResult> rs;
  for (size_t i = 0; i < o.imports.size(); ++i) {
    std::fprintf(stderr, "  moving %s\n", o.imports[i].c_str());
    rs.push_back(MoveFile(o, o.imports[i], static_cast<int>(i)));
  }
  auto rate = [](size_t n, double s) { return s > 0 ? n / s : 0.0; };
  std::printf("\n%-22s %8s %10s | %-24s | %-28s | %-36s\n", "file", "events", "file MB",
              "import POST s, ev/s",
              ("storeevents x" + std::to_string(o.store_clients) + " s, ev/s").c_str(),
              "export s, ev/s, MB, read, missing");
  for (const FileResult& f : rs) {
    char imp[64], exp1[96], exp2[96], st[64];
    if (f.import_note.empty()) {
      std::snprintf(imp, sizeof imp, "%8.2f %10.0f", f.import_secs, rate(f.events, f.import_secs));
      std::snprintf(exp1, sizeof exp1, "%6.2f %8.0f %6.1f %6zu %4zu", f.imported.secs,
                    rate(f.imported.events, f.imported.secs), f.imported.bytes / 1e6,
                    f.imported.events, f.imported.missing);
    } else {
      std::snprintf(imp, sizeof imp, "refused: %s", f.import_note.c_str());
      std::snprintf(exp1, sizeof exp1, "-");
    }
    std::snprintf(st, sizeof st, "%8.2f %10.0f", f.store_secs, rate(f.events, f.store_secs));
    std::snprintf(exp2, sizeof exp2, "%6.2f %8.0f %6.1f %6zu %4zu", f.stored.secs,
                  rate(f.stored.events, f.stored.secs), f.stored.bytes / 1e6, f.stored.events,
                  f.stored.missing);
    std::printf("%-22s %8zu %10.1f | %-24s | %-28s | import: %s\n", f.file.c_str(), f.events,
                f.file_bytes / 1e6, imp, st, exp1);
    std::printf("%-22s %8s %10s | %-24s | %-28s | store:  %s\n", "", "", "", "", "", exp2);
  }
}

// The calendar text in parts of at most max_bytes of events each (one part holds at
// least one event), every part with the calendar's head (properties and zones) and end.
std::vector<std::string> Parts(const std::string& text, size_t max_bytes) {
  const std::string begin = "BEGIN:VEVENT", end = "END:VCALENDAR";
  size_t first = text.find(begin);
  size_t tail = text.rfind(end);
  if (first == std::string::npos || tail == std::string::npos || text.size() <= max_bytes)
    return {text};
  const std::string head = text.substr(0, first);
  std::vector<std::string> parts;
  size_t from = first;
  while (from < tail) {
    size_t to = from;
    for (;;) {
      size_t next = text.find(begin, to + 1);
      if (next == std::string::npos || next > tail) next = tail;
      if (to > from && next - from > max_bytes) break;
      to = next;
      if (to == tail) break;
    }
    parts.push_back(head + text.substr(from, to - from) + text.substr(tail));
    from = to;
  }
  return parts;
}

// Imports the file into a new calendar and times the reads of it.
void ReadFile(const Options& o, const std::string& path, int index) {
  std::string file = path.substr(path.find_last_of('/') + 1);
  std::string text = ReadWhole(path);
  size_t events = Count(text, "BEGIN:VEVENT");
  Conn c(o.port);
  std::string sid = Login(c, o);
  std::string tag = std::to_string(time(nullptr)) + "-" + std::to_string(index);
  std::string calid = o.read_calid;
  if (calid.empty()) {
    calid = CreateCalendar(c, sid, o, "read-" + tag);
    static const std::string boundary = "----wcapLoadBoundary5f3c9a";
    std::vector<std::string> parts = Parts(text, static_cast<size_t>(o.part_mb * 1024 * 1024));
    auto t0 = Clock::now();
    for (const std::string& part : parts) {
      std::string body = "--" + boundary +
                         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                         file + "\"\r\nContent-Type: text/calendar\r\n\r\n" + part +
                         "\r\n--" + boundary + "--\r\n";
      Check(Conn(o.port).Post("/import.wcap?id=" + sid + "&calid=" + Enc(calid) +
                                  "&fmt-out=text%2Fxml",
                              "multipart/form-data; boundary=" + boundary, body),
            "import " + file);
    }
    std::printf("\n%s: %zu events imported in %.2f s (%zu POST)\n", file.c_str(), events,
                Since(t0), parts.size());
  }
  std::printf("%s: calendar %s\n", file.c_str(), calid.c_str());
  std::fflush(stdout);
  time_t y0 = YearStart(o.year);
  const int weeks = 5 * 52;
  auto range = [&](time_t length, const char* fmt) {
    return [&calid, y0, weeks, length, fmt](const std::string& id, int client, int n) {
      time_t s = y0 + static_cast<time_t>((client * 37 + n * 7) % weeks) * 7 * 86400 +
                 static_cast<time_t>((n * 13) % 7) * 86400 + 8 * 3600;
      return "/fetchcomponents_by_range.wcap?id=" + id + "&calid=" + Enc(calid) +
             "&dtstart=" + Utc(s) + "&dtend=" + Utc(s + length) + "&fmt-out=" + fmt;
    };
  };
  auto month = [&o, &calid](const std::string& id, int client, int n) {
    int m = (client * 7 + n) % 60;
    tm a{}, b{};
    a.tm_year = b.tm_year = o.year - 1900 + m / 12;
    a.tm_mon = m % 12;
    b.tm_mon = m % 12 + 1;
    a.tm_mday = b.tm_mday = 1;
    return "/get_freebusy.wcap?id=" + id + "&calid=" + Enc(calid) + "&dtstart=" +
           Utc(timegm(&a)) + "&dtend=" + Utc(timegm(&b)) + "&fmt-out=text%2Fxml";
  };
  std::vector<Result> rs;
  // A window as long as holds about 30 events, from the week's mean.
  Result week = Run(o, "fetch week text/calendar", 1, range(7 * 86400, "text%2Fcalendar"),
                    "BEGIN:VEVENT");
  const time_t window = static_cast<time_t>(7 * 86400 * 30 / std::max(week.items, 1.0));
  auto time = [&](const char* name, int clients, auto make, const char* item) {
    if (o.only.empty() || std::string(name).find(o.only) != std::string::npos)
      rs.push_back(Run(o, name, clients, make, item));
  };
  for (int clients : {1, 16}) {
    if (clients == 1 && (o.only.empty() || week.name.find(o.only) != std::string::npos))
      rs.push_back(week);
    else if (clients > 1)
      time("fetch week text/calendar", clients, range(7 * 86400, "text%2Fcalendar"),
           "BEGIN:VEVENT");
    time("fetch week text/xml", clients, range(7 * 86400, "text%2Fxml"), "<EVENT>");
    time("fetch month text/calendar", clients, range(30 * 86400, "text%2Fcalendar"),
         "BEGIN:VEVENT");
    time("fetch month text/xml", clients, range(30 * 86400, "text%2Fxml"), "<EVENT>");
    time("fetch ~30 events text/calendar", clients, range(window, "text%2Fcalendar"),
         "BEGIN:VEVENT");
    time("get_freebusy month text/xml", clients, month, "<FB ");
  }
  std::printf("%-30s %7s %9s %9s %9s %10s %10s %8s\n", "case", "clients", "requests", "p50 ms",
              "p99 ms", "req/s", "bytes/rep", "items");
  for (const Result& r : rs)
    std::printf("%-30s %7d %9zu %9.3f %9.3f %10.0f %10.0f %8.1f\n", r.name.c_str(), r.clients,
                r.requests, r.p50_ms, r.p99_ms, r.rps, r.size, r.items);
  std::fflush(stdout);
}

void Usage() {
  std::fprintf(stderr,
               "usage: wcap_load --port N [--user U] [--events N] [--year Y] [--seconds S]\n"
               "                 [--loaders N] [--no-load] [--import FILE]... [--store-clients N]\n"
               "                 [--read FILE]... [--read-calid CALID] [--part-mb MB]\n"
               "                 [--only NAME] [--writers 1,4,16] [--writer-calendars same|own|both]\n"
               "                 (password in OVK_BENCH_PASSWORD)\n");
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
    else if (a == "--import") o.imports.push_back(val());
    else if (a == "--read") o.reads.push_back(val());
    else if (a == "--read-calid") o.read_calid = val();
    else if (a == "--part-mb") o.part_mb = std::atof(val().c_str());
    else if (a == "--only") o.only = val();
    else if (a == "--store-clients") o.store_clients = std::atoi(val().c_str());
    else if (a == "--writers") {
      std::stringstream list(val());
      for (std::string n; std::getline(list, n, ',');)
        if (std::atoi(n.c_str()) > 0) o.writers.push_back(std::atoi(n.c_str()));
      if (o.writers.empty()) Usage();
    } else if (a == "--writer-calendars") o.writer_cals = val();
    else Usage();
  }
  if (const char* p = std::getenv("OVK_BENCH_PASSWORD")) o.password = p;
  if (o.port <= 0 || o.events <= 0 || o.loaders <= 0 || o.seconds <= 0 || o.store_clients <= 0 ||
      (o.writer_cals != "same" && o.writer_cals != "own" && o.writer_cals != "both"))
    Usage();
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = Parse(argc, argv);
  try {
    if (!o.imports.empty()) {
      MoveFiles(o);
      return 0;
    }
    if (!o.writers.empty()) {
      TimeWriters(o);
      return 0;
    }
    if (!o.reads.empty()) {
      for (size_t i = 0; i < o.reads.size(); ++i) ReadFile(o, o.reads[i], static_cast<int>(i));
      return 0;
    }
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
      return StoreTarget(sid, o.user, "single-" + tag + "-" + std::to_string(slot),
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
