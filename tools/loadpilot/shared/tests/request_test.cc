// Requests on the wire, reply reading, id capture and variable expansion.
#include <string.h>
#include <time.h>

#include <string>

#include <gtest/gtest.h>

#include "lp_fixture.h"

namespace {

using lptest::Peer;

class RequestTest : public lptest::Library {
 protected:
  // The request bytes that one DoCommand of command with args sends.
  std::string Sent(const std::string& command, WCArgs* args, int* rc = nullptr) {
    Peer peer(lptest::Reply("ok\r\n"));
    gLPRig.port = peer.port();
    ServerConn* conn = nullptr;
    LPInterval t = 0;
    int r = DoCommand(command.c_str(), args, &t, &gLPRig, &conn);
    if (rc != nullptr) *rc = r;
    ServerClose(conn);
    auto requests = peer.Requests();
    return requests.empty() ? "" : requests[0];
  }
};

TEST_F(RequestTest, RequestsCarryHostHeaderAndCrlfLineEnds) {
  WCArgs args;
  initWCArgs(&args);
  std::string req = Sent("/ping.wcap", &args);
  std::string host = "Host: 127.0.0.1:" + std::to_string(gLPRig.port) + "\r\n";
  EXPECT_EQ(req, "GET /ping.wcap HTTP/1.1\r\n" + host + "Connection: Keep-Alive\r\n\r\n");

  setWCArgsTarget("X-Extra: 1", &args);
  req = Sent("/ping.wcap", &args);
  host = "Host: 127.0.0.1:" + std::to_string(gLPRig.port) + "\r\n";
  EXPECT_EQ(req, "GET /ping.wcap HTTP/1.1\r\n" + host + "X-Extra: 1\r\nConnection: Keep-Alive\r\n\r\n");
  lp::FreeWCArgs(&args);
}

TEST_F(RequestTest, FormPostOfAPageSendsPathAndBody) {
  WCArgs args;
  initWCArgs(&args);
  args.formPost = 1;
  args.shtml = 1;
  std::string req = Sent("/command.shtml?view=day", &args);
  EXPECT_EQ(req.substr(0, req.find("\r\n")), "POST /command.shtml HTTP/1.1");
  EXPECT_NE(req.find("\r\nHost: 127.0.0.1:"), std::string::npos) << req;
  EXPECT_NE(req.find("Content-type: application/x-www-form-urlencoded\r\nContent-length: 8\r\n\r\nview=day"),
            std::string::npos)
      << req;
}

// The boundary lines of a multipart body must be "--" and the declared boundary.
TEST_F(RequestTest, MultipartBoundaryMatchesTheDeclaredOne) {
  struct Row {
    const char* name;
    bool empty;
  };
  const Row rows[] = {{"empty upload", true}, {"file upload", false}};
  std::string file = dir_.file("events.ics");
  ovktest::WriteFile(file, "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WCArgs args;
    initWCArgs(&args);
    args.post = 1;
    if (row.empty)
      args.emptyUpload = 1;
    else
      setWCArgsFile((file + ";text/calendar").c_str(), &args);
    std::string req = Sent("/import.wcap?calid=a", &args);
    lp::FreeWCArgs(&args);
    size_t b = req.find("boundary=");
    ASSERT_NE(b, std::string::npos) << req;
    std::string declared = req.substr(b + 9, req.find("\r\n", b) - b - 9);
    size_t head = req.find("\r\n\r\n") + 4;
    std::string body = req.substr(head);
    size_t cl = req.find("Content-Length: ");
    EXPECT_EQ(std::stoul(req.substr(cl + 16)), body.size());
    EXPECT_EQ(body.substr(body.size() - declared.size() - 6), "--" + declared + "--\r\n");
    if (row.empty) {
      EXPECT_EQ(body.size(), 43u);
    } else {
      EXPECT_EQ(body.rfind("--" + declared + "\r\n", 0), 0u) << body;
      EXPECT_NE(body.find("filename=\"" + file + "\"\r\n\r\nBEGIN:VCALENDAR"), std::string::npos);
    }
  }
}

TEST_F(RequestTest, SubMillisecondExchangeIsTimed) {
  Peer peer(lptest::Reply("X-QDMB-WCAP-ERRNO:0\r\n"));
  gLPRig.port = peer.port();
  WCArgs args;
  initWCArgs(&args);
  ServerConn* conn = nullptr;
  // Times of whole milliseconds only, five times over, would mean a millisecond clock.
  bool finer = false;
  for (int i = 0; i < 5; i++) {
    LPInterval t = 0;
    ASSERT_EQ(0, DoCommand("/ping.wcap", &args, &t, &gLPRig, &conn));
    EXPECT_GT(t, 0u);
    EXPECT_EQ(conn, nullptr);
    finer = finer || t % 1000 != 0;
  }
  EXPECT_TRUE(finer);
  PrintTime("execution", 250);
  PrintTime("execution", 2500);
  PrintTime("execution", 2500000);
  PrintTime("total", 5000000000ull);
  std::string out = Output();
  EXPECT_NE(out.find("The execution time is: 250 microseconds\n"), std::string::npos) << out;
  EXPECT_NE(out.find("The execution time is: 2 milliseconds\n"), std::string::npos);
  EXPECT_NE(out.find("The execution time is: 2 seconds\n"), std::string::npos);
  EXPECT_NE(out.find("The total time is: 5000 seconds\n"), std::string::npos) << "no 32-bit wrap";
}

TEST_F(RequestTest, KeepAliveSharesOneConnectionAndFailuresCount) {
  Peer peer(lptest::Reply("a\r\n"));
  gLPRig.port = peer.port();
  gLPRig.keepAlive = 1;
  WCArgs args;
  initWCArgs(&args);
  ServerConn* conn = nullptr;
  LPInterval t = 0;
  for (int i = 0; i < 3; i++) ASSERT_EQ(0, DoCommand("/ping.wcap", &args, &t, &gLPRig, &conn));
  ServerClose(conn);
  EXPECT_EQ(peer.Connections(), 1);
  EXPECT_EQ(peer.Requests().size(), 3u);

  conn = nullptr;
  EXPECT_EQ(2, DoCommand("", &args, &t, &gLPRig, &conn));
  EXPECT_EQ(2, DoCommand("/x.wcap?id=${SESSIONID", &args, &t, &gLPRig, &conn));
  EXPECT_EQ(peer.Requests().size(), 3u) << "an unterminated variable is not sent";
}

TEST_F(RequestTest, VerboseOutputMasksPasswords) {
  Peer peer(lptest::Reply("echo password=back\r\n"));
  gLPRig.port = peer.port();
  gLPRig.verbose = 1;
  WCArgs args;
  initWCArgs(&args);
  ServerConn* conn = nullptr;
  LPInterval t = 0;
  ASSERT_EQ(0, DoCommand("/login.wcap?user=a&password=s3cret&fmt-out=text%2Fcalendar", &args, &t,
                         &gLPRig, &conn));
  std::string out = Output();
  EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
  EXPECT_EQ(out.find("back"), std::string::npos) << out;
  EXPECT_NE(out.find("Sending header: GET /login.wcap?user=a&password=***&fmt-out"),
            std::string::npos)
      << out;
  EXPECT_NE(peer.Requests().at(0).find("&password=s3cret&"), std::string::npos)
      << "the request itself is whole";
}

TEST_F(RequestTest, ReplyReadInLinesAcrossBlocks) {
  std::string body = std::string(1500, 'x') + "\r\nlast\r\n";
  Peer peer(lptest::Reply(body));
  ServerConn* conn = nullptr;
  LPInterval t = 0;
  ASSERT_EQ(0, ServerConnect("127.0.0.1", peer.port(), 5, &conn, &t));
  WCArgs args;
  initWCArgs(&args);
  ASSERT_EQ(0, SendCommand(conn, "/big.wcap", &args, nullptr, 5, &t, 0));
  ResponseBuffer rbuf;
  memset(&rbuf, 0, sizeof rbuf);
  std::vector<std::string> lines;
  char line[LP_LINESIZE];
  int rc;
  do {
    rc = loadpilotshared_ReturnResponseLine(conn, &rbuf, line, sizeof line, 5, &t);
    lines.push_back(line);
  } while (rc == 0);
  ServerClose(conn);
  EXPECT_EQ(rc, 1);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(lines[lines.size() - 2], std::string(1500, 'x') + "\r\n");
  EXPECT_EQ(lines.back(), "last\r\n");
}

TEST_F(RequestTest, ReplyLinesCaptureIds) {
  struct Row {
    const char* name;
    std::vector<const char*> lines;
    const char* session;
    const char* user;
    const char* calid;
  };
  const Row rows[] = {
      {"session header", {"X-QDMB-WCAP-SESSION-ID:abc123\r\n"}, "abc123", "", "pub"},
      {"one-character session", {"X-QDMB-WCAP-SESSION-ID:0\r\n"}, "0", "", "pub"},
      {"session after a blank", {"X-QDMB-WCAP-SESSION-ID: abc\r\n"}, "0", "", "pub"},
      {"xml session and user",
       {"  <X-QDMB-WCAP-SESSION-ID>f00d</X-QDMB-WCAP-SESSION-ID>", "<X-QDMB-WCAP-USER-ID>alice</X-QDMB-WCAP-USER-ID>"},
       "f00d", "alice", "pub"},
      {"two calendars", {"X-QDMB-WCAP-CALENDAR-ID:alice\r\n", "X-QDMB-WCAP-CALENDAR-ID:bob\r\n"}, "0", "",
       "alice;bob"},
      {"script variables", {"var id='s1234';", "var userid='carol';"}, "s1234", "carol", "pub"},
      {"gID in a line", {"x=1;var gID='ab12'"}, "ab12", "", "pub"},
      {"id argument", {"href=\"/x.wcap?id=zz99&calid=a\""}, "zz99", "", "pub"},
      {"relative calendar", {"relativeCalID=\"cal1\""}, "0", "", "cal1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LPRig rig;
    memset(&rig, 0, sizeof rig);
    strcpy(rig.sessionId, "0");
    strcpy(rig.calId, "pub");
    int calIdLen = 0;
    for (const char* l : row.lines) loadpilotshared_parseResponseLine(l, &rig, &calIdLen);
    EXPECT_STREQ(rig.sessionId, row.session);
    EXPECT_STREQ(rig.userId, row.user);
    EXPECT_STREQ(rig.calId, row.calid);
    clearLPRig(&rig);
  }
}

// A random variable with reversed bounds is refused: the command is not sent.
TEST_F(RequestTest, RandomVariableWithReversedBoundsIsRefused) {
  char out[LP_LINESIZE];
  EXPECT_EQ(1, loadpilotshared_parseWcapCommand("/a?uid=${RAND(10,5)}", out, nullptr));
  EXPECT_NE(Output().find("ERROR: bad range in the variable RAND(10,5)\n"), std::string::npos)
      << Output();
  ASSERT_EQ(0, loadpilotshared_parseWcapCommand("/a?uid=${RAND(5,5)}", out, nullptr));
  EXPECT_STREQ(out, "/a?uid=0");
}

TEST_F(RequestTest, CommandVariablesExpand) {
  strcpy(gLPRig.sessionId, "sess");
  strcpy(gLPRig.userId, "");
  loadpilotshared_setUserPrefix("u");
  loadpilotshared_setRanIDMinMax(5, 4);  // always 5
  loadpilotshared_randUIDs(nullptr, 2);
  char out[LP_LINESIZE];
  struct Row {
    const char* name;
    const char* command;
    const char* expected;
  };
  const Row rows[] = {
      {"session", "/a?id=${SESSIONID}&x", "/a?id=sess&x"},
      {"empty user id", "/a?u=${USERID}", "/a?u="},
      {"random calendar", "/a?calid=${RANDCALID}", "/a?calid=u5"},
      {"calendar", "/a?calid=${CALID}", "/a?calid=u5"},
      {"missing uid", "/a?uid=${UID(7)}", "/a?uid="},
      {"unknown", "/a?${NOPE}b", "/a?b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(0, loadpilotshared_parseWcapCommand(row.command, out, nullptr));
    EXPECT_STREQ(out, row.expected);
  }
  EXPECT_NE(Output().find("ERROR: loadpilot doesn't recognize the variable NOPE\n"), std::string::npos);

  ASSERT_EQ(0, loadpilotshared_parseWcapCommand("${UID(1)}", out, nullptr));
  EXPECT_STREQ(out, loadpilotshared_getUID(nullptr, 1));
  for (int i = 0; i < 50; i++) {
    ASSERT_EQ(0, loadpilotshared_parseWcapCommand("${RAND(10,20)}", out, nullptr));
    EXPECT_GE(atoi(out), 0);
    EXPECT_LE(atoi(out), 10);
  }
  time_t before = time(nullptr);
  ASSERT_EQ(0, loadpilotshared_parseWcapCommand("${NOW+3600}|${NOW-60}", out, nullptr));
  std::string s = out;
  ASSERT_EQ(s.size(), 33u) << s;
  tm a{};
  ASSERT_NE(strptime(s.substr(0, 16).c_str(), "%Y%m%dT%H%M%SZ", &a), nullptr);
  time_t ahead = timegm(&a);
  EXPECT_GE(ahead, before + 3600);
  EXPECT_LE(ahead, before + 3602);
  tm b{};
  ASSERT_NE(strptime(s.substr(17).c_str(), "%Y%m%dT%H%M%SZ", &b), nullptr);
  EXPECT_LE(timegm(&b) - before, 2);

  EXPECT_EQ(1, loadpilotshared_parseWcapCommand("/a?${SESSIONID", out, nullptr));
  EXPECT_NE(Output().find("ERROR: YOu have a non-terminated variable in your wcap command\n"),
            std::string::npos);
}

TEST_F(RequestTest, UrlsSplit) {
  struct Row {
    const char* url;
    int rc;
    const char* host;
    const char* port;
    const char* path;
  };
  const Row rows[] = {
      {"http://h.example:8080/a/b?c", 0, "h.example", "8080", "/a/b?c"},
      {"http://h.example", 0, "h.example", "80", "/"},
      {"ftp://h.example/", -1, "", "", ""},
      {"http:/h", -1, "", "", ""},
      {"http://", -1, "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    char host[256] = "", port[32] = "", path[512] = "";
    EXPECT_EQ(row.rc, ParseURL(row.url, host, sizeof host, port, sizeof port, path, sizeof path));
    if (row.rc != 0) continue;
    EXPECT_STREQ(host, row.host);
    EXPECT_STREQ(port, row.port);
    EXPECT_STREQ(path, row.path);
  }
}

TEST_F(RequestTest, BinaryDumpLayout) {
  // A line feed starts a fresh line: the bytes before it are not shown.
  const unsigned char bytes[] = {'A', 0x01, '\n', 'B'};
  DumpBinaryBuffer(bytes, sizeof bytes);
  std::string out = Output();
  ASSERT_EQ(out.size(), 80u) << out;
  EXPECT_EQ(out.substr(0, 7), ".0a.42 ");
  EXPECT_EQ(out.substr(51, 3), ".B ");
  std::string full(16, 'x');
  DumpBinaryBuffer(reinterpret_cast<const unsigned char*>(full.data()), 16);
  EXPECT_EQ(Output().substr(80, 3), ".78");
  EXPECT_EQ(Output().substr(80 + 51, 17), full + " ");
}

}  // namespace
