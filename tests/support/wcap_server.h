// A real webfrontd in a temporary instance laid out like the installed one, with the
// store, the chosen translators and a private slapd, started as the unprivileged test
// user when run as root, listening on a loopback socket the fixture holds; a client
// that connects from a chosen loopback address; and the readers of WCAP replies; and
// the instance's store opened in the test process.
// Header-only: its users are given OVK_WEBFRONTD, OVK_ZRLEDGER, OVK_ZRICALTEXT,
// OVK_ZRMARKUP, OVK_TIMEZONES_FILE and OVK_UI_DIR, and link the store's libraries,
// libical and libxml2.
#pragma once

#include <arpa/inet.h>
#include <libical/ical.h>
#include <libxml/parser.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "caldb.h"
#include "httpclient.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "test_config.h"
#include "zrapi.h"

namespace wcaptest {

using namespace std::chrono_literals;

// The store of an instance, opened in this process the way the daemon's plug-ins open
// it, and closed again when this goes.
class Store {
 public:
  // settings: more configuration keys, as the instance's daemons will read them (the
  // first opener of a home fixes its environment's cache size, for one).
  explicit Store(const std::string& instance,
                 const std::vector<std::pair<std::string, std::string>>& settings = {}) {
    config_.Set("local.instancedir", instance)
        .Set("caldb.berkeleydb.homedir.path", instance + "/db")
        .Set("caldb.serveralarms", "no");
    for (const auto& [key, value] : settings) config_.Set(key.c_str(), value);
    auto rc = zrapi_init((instance + "/plugins").c_str());
    EXPECT_EQ(NS_OK, rc);
    if (rc != NS_OK) return;
    loaded_ = true;
    rc = zrapi_load_plugins(1);
    EXPECT_EQ(NS_OK, rc);
    if (rc != NS_OK) return;
    int open = caldb_OpenDB(0, 0, nullptr, nullptr);
    EXPECT_EQ(0, open);
    open_ = open == 0;
  }
  ~Store() {
    if (open_) caldb_CloseDB(nullptr);
    if (loaded_) zrapi_uninit();
  }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  bool ok() const { return open_; }

 private:
  ovktest::TestConfig config_;
  bool loaded_ = false;
  bool open_ = false;
};

// Writes the calendars ids, owned by alice and named "Alice Archer", into the store of
// the instance's db/: what a fixture's store holds before its server starts.
inline void WriteAliceCalendars(const std::string& instance,
                                std::initializer_list<const char*> ids = {"alice"}) {
  Store store(instance);
  ASSERT_TRUE(store.ok());
  for (const char* id : ids) {
    CALDB_CALPROPS* c = nullptr;
    ASSERT_EQ(0, caldb_NewCalProps(nullptr, id, &c));
    c->primaryowner = strdup("alice");
    c->name = strdup("Alice Archer");
    ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
    caldb_FreeCalProps(&c);
  }
}

// How an instance differs from the others.
struct Options {
  std::string name = "wcap";  // of the temporary instance directory
  // Plug-ins copied beside the store (plugins/zrledger.so): file name and source.
  std::vector<std::pair<std::string, std::string>> plugins = {
      {"zricaltext.so", OVK_ZRICALTEXT}, {"zrmarkup.so", OVK_ZRMARKUP}};
  std::string timezones = OVK_TIMEZONES_FILE;  // copied to data/timezones.ics; "" for none
  std::string ui_dir;                          // copied to html/; "" for none
  bool debug_log = true;                       // logfile.loglevel = "Debug"
  // service.http.numprocesses and maxthreads; 0 leaves them to the extra lines.
  int processes = 0;
  int threads = 0;
};

class Server {
 public:
  // extra: more lines of ovk.conf, with service.http.numprocesses and maxthreads unless
  // the options give them.
  Server(const ovktest::Slapd& slapd, const std::string& extra, const Options& opt = {})
      : dir_(opt.name) {
    for (const char* d : {"config", "plugins", "db", "logs", "lock", "counter"})
      mkdir(dir_.file(d).c_str(), 0755);
    if (!opt.timezones.empty()) {
      mkdir(dir_.file("data").c_str(), 0755);
      std::filesystem::copy_file(opt.timezones, dir_.file("data/timezones.ics"));
    }
    if (!opt.ui_dir.empty())
      std::filesystem::copy(opt.ui_dir, dir_.file("html"), std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(OVK_WEBFRONTD, dir_.file("webfrontd"));
    chmod(dir_.file("webfrontd").c_str(), 0755);
    std::filesystem::copy_file(OVK_ZRLEDGER, dir_.file("plugins/zrledger.so"));
    for (const auto& [name, source] : opt.plugins)
      std::filesystem::copy_file(source, dir_.file("plugins/" + name));
    std::string workers;
    if (opt.processes > 0)
      workers = "service.http.numprocesses = \"" + std::to_string(opt.processes) + "\"\n" +
                "service.http.maxthreads = \"" + std::to_string(opt.threads) + "\"\n";
    std::string conf =
        "local.instancedir = \"" + dir_.path() + "\"\n" +
        "local.instance.lockdir.path = \"" + dir_.file("lock") + "\"\n" +
        "local.instance.counter.path = \"" + dir_.file("counter") + "\"\n" +
        "local.plugindir.path = \"" + dir_.file("plugins") + "\"\n" +
        "logfile.logdir = \"" + dir_.file("logs") + "\"\n" +
        (opt.debug_log ? "logfile.loglevel = \"Debug\"\n" : "") +
        "service.http.port = \"" + std::to_string(listener_.port()) + "\"\n"
        "service.http.listenaddr = \"127.0.0.1\"\n" + workers +
        "service.http.ipsecurity = \"no\"\n"
        "caldb.berkeleydb.homedir.path = \"" + dir_.file("db") + "\"\n"
        "caldb.serveralarms = \"no\"\n"
        "local.ugldaphost = \"127.0.0.1\"\n"
        "local.ugldapport = \"" + std::to_string(slapd.port()) + "\"\n"
        "local.ugldapbasedn = \"ou=People,o=orvalen\"\n"
        "local.ugldapbinddn = \"" + ovktest::Slapd::kRootDn + "\"\n"
        "local.ugldapbindcred = \"" + slapd.root_pw() + "\"\n"
        "local.enduseradmindn = \"" + ovktest::Slapd::kRootDn + "\"\n"
        "local.enduseradmincred = \"" + slapd.root_pw() + "\"\n"
        "local.authldaphost = \"127.0.0.1\"\n"
        "local.authldapport = \"" + std::to_string(slapd.port()) + "\"\n"
        "local.authldapbasedn = \"ou=People,o=orvalen\"\n"
        "local.authldapbinddn = \"" + ovktest::Slapd::kRootDn + "\"\n"
        "local.authldapbindcred = \"" + slapd.root_pw() + "\"\n"
        "service.ldapretryinterval = \"1\"\n"
        "service.ldapmaxretryinterval = \"0\"\n" + extra;
    ovktest::WriteFile(dir_.file("config/ovk.conf"), conf, 0644);
  }
  ~Server() { Stop(); }

  // Gives path to the services' user when the tests run as root.
  static void ChownToService(const std::string& path) {
    if (geteuid() != 0) return;
    uid_t uid = 0;
    gid_t gid = 0;
    ASSERT_TRUE(ovktest::ServiceUser(&uid, &gid));
    ovktest::RunShell("chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " " + path);
  }

  void Start() {
    ASSERT_GT(listener_.port(), 0) << "no loopback port to listen on";
    ChownToService(dir_.path());
    ovktest::Child::Options o;
    o.cwd = dir_.path();
    o.stderr_path = dir_.file("stderr");
    // The daemon listens on the fixture's socket: the port cannot have been taken by
    // another test's server meanwhile, whose replies would then be read as this one's.
    o.inherit_fds = {listener_.fd()};
    child_ = std::make_unique<ovktest::Child>(
        std::vector<std::string>{"./webfrontd", "-d", std::to_string(listener_.fd())}, o);
    ASSERT_TRUE(ovktest::WaitUntil(
        [&] {
          std::string p = ovktest::ReadFile(dir_.file("config/pidfile.http"));
          return p.find("ready") != std::string::npos &&
                 p.find("child_process") != std::string::npos;
        },
        60s))
        << Log();
  }

  void Stop() {
    if (!child_) return;
    child_->Signal(SIGTERM);
    child_->Wait(40s);
    child_.reset();
  }

  webtest::Reply Get(const std::string& target, const std::string& extra = "") {
    webtest::Client c(listener_.port());
    return c.Get(target, extra);
  }
  // A form POST.
  webtest::Reply Post(const std::string& path, const std::string& form) {
    return PostRaw(path, "application/x-www-form-urlencoded", form);
  }
  // A POST of body with the given Content-Type.
  webtest::Reply PostRaw(const std::string& target, const std::string& content_type,
                         const std::string& body) {
    webtest::Client c(listener_.port());
    c.Send("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + content_type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    return c.Read();
  }
  std::string Log() const {
    return ovktest::ReadFile(dir_.file("stderr")) + ovktest::ReadFile(dir_.file("logs/server.log"));
  }
  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  int port() const { return listener_.port(); }
  // The session id of a WCAP login; empty when the login failed.
  std::string SessionId(const std::string& user, const std::string& password) {
    webtest::Reply r =
        Get("/login.wcap?user=" + user + "&password=" + password + "&fmt-out=text%2Fxml");
    std::smatch m;
    std::regex re("<X-QDMB-WCAP-SESSION-ID>([^<]*)</X-QDMB-WCAP-SESSION-ID>");
    return std::regex_search(r.body, m, re) ? m[1].str() : "";
  }
  // The form token of a session, as the web pages carry it (the options page, so the
  // server needs the interface's templates); empty when no page shows one.
  std::string FormToken(const std::string& session) {
    webtest::Reply r = Get("/command.shtml?view=options:main&id=" + session);
    std::smatch m;
    std::regex re("name=\"formtoken\" value=\"([0-9a-f]{32})\"");
    return std::regex_search(r.body, m, re) ? m[1].str() : "";
  }

 private:
  ovktest::TempDir dir_;
  ovktest::LoopbackListener listener_;
  std::unique_ptr<ovktest::Child> child_;
};

// A test suite that shares one slapd and one started server; Derived keeps the
// suites of a program apart.
template <class Derived>
class Suite : public ::testing::Test {
 protected:
  // Starts the server of extra and opt on slapd_ (made here unless the suite made it),
  // its store written by fill first.
  static void StartServer(const std::string& extra, const Options& opt = {},
                          void (*fill)(const std::string& instance) = nullptr) {
    if (slapd_ == nullptr) slapd_ = new ovktest::Slapd();
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
    server_ = new Server(*slapd_, extra, opt);
    if (fill != nullptr) fill(server_->path());
    server_->Start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete slapd_;
    slapd_ = nullptr;
  }

  static inline ovktest::Slapd* slapd_ = nullptr;
  static inline Server* server_ = nullptr;
};

// A connection to the server from a loopback source address (127.0.0.x), so that the
// server sees clients of different addresses.
class Peer {
 public:
  Peer(int port, const char* source) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Peer() {
    if (fd_ >= 0) close(fd_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool Send(const std::string& target) {
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    return fd_ >= 0 && send(fd_, req.data(), req.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(req.size());
  }
  // True when reply bytes are waiting now.
  bool Answered() const {
    pollfd p{fd_, POLLIN, 0};
    return fd_ >= 0 && poll(&p, 1, 0) > 0;
  }
  // The reply body (framed by Content-length), "" when none came within the time.
  std::string Body(int timeout_ms = 20000) {
    while (fd_ >= 0) {
      size_t end = buf_.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::smatch m;
        std::string head = buf_.substr(0, end);
        if (std::regex_search(head, m, std::regex("\r\nContent-length: (\\d+)", std::regex::icase)) &&
            buf_.size() >= end + 4 + std::stoul(m[1].str()))
          return buf_.substr(end + 4, std::stoul(m[1].str()));
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) return "";
      char c[16384];
      ssize_t n = recv(fd_, c, sizeof c, 0);
      if (n <= 0) return "";
      buf_.append(c, n);
    }
    return "";
  }

 private:
  int fd_ = -1;
  std::string buf_;
};

// The value of an iCalendar property line or XML element of a body.
inline std::string Value(const std::string& body, const std::string& name) {
  std::smatch m;
  if (std::regex_search(body, m, std::regex("(^|\n)" + name + ":([^\r\n]*)"))) return m[2].str();
  if (std::regex_search(body, m, std::regex("<" + name + ">([^<]*)</" + name + ">")))
    return m[1].str();
  return "<none>";
}

// Percent-encodes all but the unreserved characters of RFC 3986.
inline std::string Enc(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

inline bool ParsesAsICalendar(const std::string& body) {
  icalcomponent* c = icalparser_parse_string(body.c_str());
  bool ok = c != nullptr && icalcomponent_isa(c) == ICAL_VCALENDAR_COMPONENT;
  if (c != nullptr) icalcomponent_free(c);
  return ok;
}

inline bool ParsesAsXml(const std::string& body) {
  xmlDocPtr doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), "reply.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  bool ok = doc != nullptr;
  if (doc != nullptr) xmlFreeDoc(doc);
  return ok;
}

// The value of one header of a reply head.
inline std::string Header(const webtest::Reply& r, const std::string& name) {
  std::regex re("\r\n" + name + ": ([^\r]*)\r\n", std::regex::icase);
  std::smatch m;
  return std::regex_search(r.head, m, re) ? m[1].str() : "<none>";
}

// A reply body of format fmt (text/xml or text/calendar) is checked by its parser.
inline void ExpectParses(const webtest::Reply& r, const std::string& fmt) {
  if (fmt == "text/xml")
    EXPECT_TRUE(ParsesAsXml(r.body)) << r.body;
  else
    EXPECT_TRUE(ParsesAsICalendar(r.body)) << r.body;
}

}  // namespace wcaptest

namespace ovktest {

// The daemon serving the shipped user-interface directory, with the store alone.
class PageServer : public wcaptest::Server {
 public:
  PageServer(const Slapd& slapd, const std::string& extra_conf)
      : wcaptest::Server(slapd, "local.hostname = \"127.0.0.1\"\n" + extra_conf, Settings()) {}

 private:
  static wcaptest::Options Settings() {
    wcaptest::Options opt;
    opt.name = "pages";
    opt.plugins = {};
    opt.timezones = "";
    opt.ui_dir = OVK_UI_DIR;
    opt.debug_log = false;
    opt.processes = 1;
    opt.threads = 8;
    return opt;
  }
};

}  // namespace ovktest
