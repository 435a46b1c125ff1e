// A real webfrontd in a temporary instance laid out like the installed one, with the
// store, the iCalendar and XML translators and a private slapd, for the WCAP tests
// that need settings of their own; and a client that connects from a chosen loopback
// address.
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

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "httpclient.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"

namespace wcaptest {

using namespace std::chrono_literals;

// The constructor puts the whole instance on disk, Start() runs the daemon in it and waits until
// it serves, and Stop() ends it. A test that wants more files in the instance adds them between
// construction and Start().
class Server {
 public:
  // extra: more lines of ovk.conf, at least service.http.numprocesses and maxthreads.
  Server(const ovktest::Slapd& slapd, const std::string& extra)
      : dir_("wcap"), port_(ovktest::FreeLoopbackPort()) {
    // The directories have to exist before the copies below, because copy_file creates no parent
    // directories and throws on failure. Their names return in the configuration.
    for (const char* d : {"config", "plugins", "db", "logs", "lock", "counter", "data"})
      mkdir(dir_.file(d).c_str(), 0755);
    std::filesystem::copy_file(OVK_TIMEZONES_FILE, dir_.file("data/timezones.ics"));
    std::filesystem::copy_file(OVK_WEBFRONTD, dir_.file("webfrontd"));
    chmod(dir_.file("webfrontd").c_str(), 0755);
    std::filesystem::copy_file(OVK_ZRLEDGER, dir_.file("plugins/zrledger.so"));
    std::filesystem::copy_file(OVK_ZRICALTEXT, dir_.file("plugins/zricaltext.so"));
    std::filesystem::copy_file(OVK_ZRMARKUP, dir_.file("plugins/zrmarkup.so"));
    // Both the user lookup and the authentication settings point to the private slapd, with its
    // root DN as bind name. extra comes last and is appended unchanged, so it must consist of
    // complete lines.
    std::string conf =
        "local.instancedir = \"" + dir_.path() + "\"\n" +
        "local.instance.lockdir.path = \"" + dir_.file("lock") + "\"\n" +
        "local.instance.counter.path = \"" + dir_.file("counter") + "\"\n" +
        "local.plugindir.path = \"" + dir_.file("plugins") + "\"\n" +
        "logfile.logdir = \"" + dir_.file("logs") + "\"\n" +
        "logfile.loglevel = \"Debug\"\n"
        "service.http.port = \"" + std::to_string(port_) + "\"\n"
        "service.http.listenaddr = \"127.0.0.1\"\n"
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

  void Start() {
    // When the tests run as root, the whole tree is given to the service user. This has to come
    // after everything is written, since files made later would still belong to root.
    if (geteuid() == 0) {
      uid_t uid = 0;
      gid_t gid = 0;
      ASSERT_TRUE(ovktest::ServiceUser(&uid, &gid));
      ovktest::RunShell("chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " " +
                        dir_.path());
    }
    ovktest::Child::Options o;
    o.cwd = dir_.path();
    o.stderr_path = dir_.file("stderr");
    child_ = std::make_unique<ovktest::Child>(std::vector<std::string>{"./webfrontd"}, o);
    // The pid file must hold both words before a test may send requests; the wait lasts at most 60
    // seconds, and a failure prints the daemon's logs.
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
    // Does nothing before Start() or after an earlier Stop(), so a test may stop the server itself
    // and the destructor can call this again.
    if (!child_) return;
    child_->Signal(SIGTERM);
    child_->Wait(40s);
    child_.reset();
  }

  // Every request uses a new client. The target is sent as given, so its parameters must already
  // be percent-encoded.
  webtest::Reply Get(const std::string& target) {
    webtest::Client c(port_);
    return c.Get(target);
  }
  std::string Log() const {
    return ovktest::ReadFile(dir_.file("stderr")) + ovktest::ReadFile(dir_.file("logs/server.log"));
  }
  const std::string& path() const { return dir_.path(); }
  int port() const { return port_; }

 private:
  // Members are destroyed in reverse order, so the child goes before the directory it runs in.
  ovktest::TempDir dir_;
  int port_;
  std::unique_ptr<ovktest::Child> child_;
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
    // Binding before connect fixes the source address; port 0 lets the system choose a free port.
    // On failure fd_ becomes -1, and then Send() and Answered() return false and Body() returns
    // "".
    if (bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Peer() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor a second time.
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool Send(const std::string& target) {
    // The request does not ask for the connection to be closed, so Body() cannot wait for its end
    // and has to use Content-length. MSG_NOSIGNAL turns a connection closed by the server into a
    // false result instead of a SIGPIPE that ends the test process.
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
        // With the header ending at 100 and a length of 20, the body starts at 104 and is complete
        // once buf_ holds 124 bytes. The reply is not removed from buf_, so a Peer is good for one
        // reply.
        if (std::regex_search(head, m, std::regex("\r\nContent-length: (\\d+)", std::regex::icase)) &&
            buf_.size() >= end + 4 + std::stoul(m[1].str()))
          return buf_.substr(end + 4, std::stoul(m[1].str()));
      }
      pollfd p{fd_, POLLIN, 0};
      // The time applies to each wait, not to the whole reply, so one that arrives in pieces may
      // take longer.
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
  // Tried before the XML form. Unlike the iCalendar branch, which stops at the line end, the XML
  // branch returns newlines next to the tags as part of the value.
  if (std::regex_search(body, m, std::regex("(^|\n)" + name + ":([^\r\n]*)"))) return m[2].str();
  if (std::regex_search(body, m, std::regex("<" + name + ">([^<]*)</" + name + ">")))
    return m[1].str();
  return "<none>";
}

inline bool ParsesAsICalendar(const std::string& body) {
  icalcomponent* c = icalparser_parse_string(body.c_str());
  // libical wraps several top-level components in a root of another kind, so the check for
  // VCALENDAR also demands that there is just one.
  bool ok = c != nullptr && icalcomponent_isa(c) == ICAL_VCALENDAR_COMPONENT;
  if (c != nullptr) icalcomponent_free(c);
  return ok;
}

inline bool ParsesAsXml(const std::string& body) {
  // Checks that the text is well-formed, not that it fits a schema. The options forbid network
  // access and keep parser messages out of the test output.
  xmlDocPtr doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), "reply.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  bool ok = doc != nullptr;
  if (doc != nullptr) xmlFreeDoc(doc);
  return ok;
}

}  // namespace wcaptest
