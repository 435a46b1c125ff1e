// Sessions across the worker processes of a real master over HTTP on 127.0.0.1.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../webengine/tests/httpclient.h"
#include "ovk_testsupport.h"

namespace {

using namespace std::chrono_literals;
using ovktest::ProcessState;
using webtest::Client;
using webtest::Field;

// Starts the test daemon with three worker processes, logs in through one client, then looks the
// session up through another while the first worker is stopped. Replies name the serving process,
// whether the context was made there and its in-use count, so they show both sharing and leaked
// marks. It ends with a logout and a clean stop on SIGTERM.
TEST(SessionWorkers, SessionMadeByOneWorkerIsFoundByAnotherAndMarksDoNotLeak) {
  ovktest::TempDir dir("sessiond");
  mkdir(dir.file("config").c_str(), 0700);
  ovktest::WriteFile(dir.file("config/ovk.conf"), "service.http.numprocesses = \"3\"\n");
  ovktest::Child::Options o;
  o.cwd = dir.path();
  o.stderr_path = dir.file("stderr");
  ovktest::Child d({std::string(OVK_TEST_PROGDIR) + "/sessiond"}, o);
  ASSERT_TRUE(ovktest::WaitUntil([&] { return ovktest::FileExists(dir.file("ports")); }, 10s))
      << ovktest::ReadFile(dir.file("stderr"));
  int port = std::stoi(ovktest::ReadFile(dir.file("ports")));

  Client a(port);
  std::string login = a.Get("/login?user=alice%40example.com").body;
  std::string id = Field(login, "id");
  pid_t first = std::stoi(Field(login, "pid"));
  ASSERT_EQ(id.size(), 32u) << login;
  EXPECT_TRUE(ovktest::FileExists(dir.file("http/session/session.db")));

  // A stopped process cannot answer, so the next request must be served by a different worker.
  kill(first, SIGSTOP);
  ovktest::WaitUntil([&] { return ProcessState(first) == 'T'; }, 5s);
  Client b(port);
  std::string found = b.Get("/lookup?id=" + id).body;
  // Resumed before the checks, because the first client's next request needs this worker again.
  kill(first, SIGCONT);
  EXPECT_NE(std::stoi(Field(found, "pid")), first);
  EXPECT_EQ(Field(found, "user"), "alice@example.com");
  EXPECT_EQ(Field(found, "created"), "1");
  EXPECT_EQ(Field(found, "inuse"), "1");

  std::string here = a.Get("/lookup?id=" + id).body;
  // The login's worker already holds the context, so it is found and not made.
  EXPECT_EQ(Field(here, "created"), "0");
  EXPECT_EQ(Field(here, "inuse"), "1") << "the login's mark was given back";

  // A request that drops its session without releasing it leaves no mark behind.
  EXPECT_EQ(Field(b.Get("/detach?id=" + id).body, "inuse"), "1");
  // A count of 2 here would mean that the mark from /detach had survived its request.
  EXPECT_EQ(Field(b.Get("/lookup?id=" + id).body, "inuse"), "1");

  EXPECT_NE(b.Get("/logout?id=" + id).body.find("out"), std::string::npos);
  EXPECT_NE(a.Get("/lookup?id=" + id).body.find("none"), std::string::npos);
  EXPECT_NE(a.Get("/lookup?id=00000000000000000000000000000000").body.find("none"),
            std::string::npos);

  d.Signal(SIGTERM);
  auto st = d.Wait(20s);
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE(st->exited && st->code == 0) << ovktest::ReadFile(dir.file("stderr"));
}

}  // namespace
