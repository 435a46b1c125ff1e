// The RADA client's requests: what the body of each POST names, taken by a one-shot
// server on 127.0.0.1 that answers success.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <prio.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"
#include "zradm.h"
#include "zradm_ldap.h"

namespace {

// Accepts one request, keeps its request line and body, answers a success reply.
class OneShotServer {
 public:
  // The port is left at zero, so the system picks a free one and getsockname reads it back. On
  // failure port_ stays 0 and no thread starts, which the test checks first. Listening begins
  // before the thread does, so a client can connect before accept is reached.
  OneShotServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd_, 1) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
      return;
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // The thread still uses fd_, so it is joined before the descriptor is closed.
  ~OneShotServer() {
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  // The request line and the body; valid once the client has its reply.
  std::string Request() {
    // Joining also makes the thread's write to request_ visible here. A second call finds nothing
    // to join and returns the same text.
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  // Reads until the headers and the whole announced body are in, since one recv may return only
  // part of them.
  void Serve() {
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    std::string in;
    char buf[4096];
    for (;;) {
      size_t end = in.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t cl = in.find("Content-Length: ");
        // Both spellings are 16 characters long, so the same offset finds the number after either.
        if (cl == std::string::npos) cl = in.find("Content-length: ");
        // A match behind the end of the headers belongs to the body and does not count; the body
        // is then taken as empty.
        size_t want = cl != std::string::npos && cl < end ? std::stoul(in.substr(cl + 16)) : 0;
        if (in.size() >= end + 4 + want) {
          request_ = in.substr(0, in.find("\r\n")) + "\n" + in.substr(end + 4, want);
          break;
        }
      }
      ssize_t n = recv(c, buf, sizeof buf, 0);
      // If the client closes early, request_ stays empty and the comparison in the test fails.
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
    }
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<iCalendar>\n<iCal version=\"2.0\">\nCreated\n"
        "<X-QDMB-WCAP-ERRNO>0</X-QDMB-WCAP-ERRNO>\n</iCal>\n</iCalendar>\n";
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
    // MSG_NOSIGNAL keeps a client that has already closed from ending the test process with
    // SIGPIPE.
    send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    close(c);
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string request_;
};

TEST(RadaClient, CreateRequestsNameTheDirectoryFieldsOfTheEntry) {
  struct Row {
    const char* name;
    bool user;
    int naming;  // the entry-naming switch
    int schema;
    const char* body;
  };
  // Values are escaped: "Room 1" is sent as Room%201, and "p&w" as p%26w so that its ampersand
  // does not start a new field. The naming switch adds withcn for a resource at 0 and for a user
  // at 1; schema 1 adds the schema field.
  const Row rows[] = {
      {"resource named by id", false, 0, 0,
       "admin=calmaster&cred=secret&cn=Room%201&domain=east.example&mode=create&calid=room1"
       "&withcn=FALSE"},
      {"resource named by common name", false, 1, 0,
       "admin=calmaster&cred=secret&cn=Room%201&domain=east.example&mode=create&calid=room1"},
      {"user, older schema", true, 1, 1,
       "admin=calmaster&cred=secret&user=erin&domain=east.example&mode=create&calid=room1&gn=Erin"
       "&sn=Eastman&passwd=p%26w&withcn=TRUE&schema=POBBLE"},
      {"user, current schema", true, 0, 0,
       "admin=calmaster&cred=secret&user=erin&domain=east.example&mode=create&calid=room1&gn=Erin"
       "&sn=Eastman&passwd=p%26w"},
  };
  ovktest::TempDir dir("radaclient");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A server answers a single request, so each row gets a new one on its own port.
    OneShotServer server;
    ASSERT_NE(server.port(), 0);
    const std::string out_path = dir.file("out");
    PRFileDesc* out = PR_Open(out_path.c_str(), PR_WRONLY | PR_CREATE_FILE | PR_TRUNCATE, 0600);
    ASSERT_NE(nullptr, out);
    zradm_handle* z = nullptr;
    ASSERT_EQ(1, zradm_init(&z, out, out, 0));
    zradm_set_remote(z, 2, "127.0.0.1");
    zradm_set_ovk(z, 5, std::to_string(server.port()).c_str());
    zradm_set_remote_admin(z, 2, "calmaster");
    zradm_set_remote_passwd(z, 2, "secret");
    // Both kinds get the same settings, so the resource rows also show that names and password are
    // left out of their bodies.
    zradm_set_calid(z, "room1");
    zradm_set_cn_ldap(z, "Room 1");
    zradm_set_givenname_ldap(z, "Erin");
    zradm_set_surname_ldap(z, "Eastman");
    zradm_set_userpasswd_ldap(z, "p&w");
    zradm_set_create_ldap(z, row.naming);
    zradm_set_schema_ldap(z, row.schema);
    zradm_set_ovk(z, 4, "east.example");
    if (row.user) zradm_set_user(z, 1, "erin");
    EXPECT_EQ(1, row.user ? zradm_rada_user(z, ZRADM_RADA_CREATE)
                          : zradm_rada_resource(z, ZRADM_RADA_CREATE))
        << ovktest::ReadFile(out_path);
    zradm_uninit(&z);
    PR_Close(out);
    const std::string request = server.Request();
    EXPECT_EQ(request.substr(0, request.find('\n')),
              std::string("POST /") + (row.user ? "user" : "resource") + ".rada HTTP/1.0")
        << request;
    // Everything after the first line break is the body alone, compared whole, so an extra,
    // missing or reordered field fails.
    EXPECT_EQ(request.substr(request.find('\n') + 1), row.body);
  }
}

}  // namespace
