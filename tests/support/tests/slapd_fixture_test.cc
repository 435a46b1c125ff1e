// The slapd fixture's server is its own: a port that something else holds when the
// server starts is given up for another, never taken for the server.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"
#include "slapd_fixture.h"

namespace {

using ovktest::Slapd;

// ldapwhoami as the fixture's root DN through uri; its exit code.
int BindAsRoot(const Slapd& s, const std::string& uri) {
  return ovktest::RunShell("/usr/bin/ldapwhoami -x -H '" + uri + "' -D '" + Slapd::kRootDn +
                           "' -y '" + s.dir() + "/rootpw' >/dev/null");
}

TEST(SlapdFixtureTest, PortTakenMeanwhileIsGivenUp) {
  Slapd s;
  ASSERT_TRUE(s.ok()) << s.error();
  const int first = s.port();
  ASSERT_TRUE(s.Stop());

  // Something that accepts on the port, as another test's server would.
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(first));
  ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  ASSERT_EQ(0, listen(holder, 8));

  ASSERT_TRUE(s.Start()) << s.error();
  EXPECT_NE(first, s.port());
  EXPECT_EQ(0, BindAsRoot(s, s.uri()));
  EXPECT_EQ(0, BindAsRoot(s, s.ldapi_uri()));
  EXPECT_TRUE(s.Exists("uid=alice,ou=People,o=orvalen"));
  close(holder);
}

TEST(SlapdFixtureTest, ServersOfOneProcessAreApart) {
  Slapd a(false), b(false);
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_NE(a.port(), b.port());
  EXPECT_NE(a.root_pw(), b.root_pw());
  EXPECT_EQ(0, BindAsRoot(a, a.uri()));
  EXPECT_EQ(0, BindAsRoot(b, b.uri()));
  EXPECT_NE(0, BindAsRoot(a, b.uri()));  // a's password is no good at b
}

}  // namespace
