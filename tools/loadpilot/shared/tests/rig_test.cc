// The state record's setters, the random ids and the word splitter.
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "lp_fixture.h"

namespace {

class RigTest : public lptest::Library {};

TEST_F(RigTest, InitialValuesAndBoundedSetters) {
  EXPECT_EQ(gLPRig.port, 80);
  EXPECT_EQ(gLPRig.timeout, 60);
  EXPECT_STREQ(gLPRig.calId, "pub");
  EXPECT_STREQ(gLPRig.sessionId, "0");
  EXPECT_EQ(gLPRig.lastRandomId, -1);
  loadpilotshared_setPort(8080);
  loadpilotshared_setPort(0);
  EXPECT_EQ(loadpilotshared_getPort(), 8080);
  loadpilotshared_setStartupDelay(7);
  loadpilotshared_setStartupDelay(0);
  EXPECT_EQ(loadpilotshared_getStartupDelay(), 7);
  loadpilotshared_setTimeout(0);
  EXPECT_EQ(loadpilotshared_getTimeout(), 0);
  loadpilotshared_setTimeout(-1);
  EXPECT_EQ(loadpilotshared_getTimeout(), 0);
  EXPECT_EQ(1, setLPRigHost(nullptr, &gLPRig));
  EXPECT_STREQ(loadpilotshared_getHost(), "127.0.0.1");

  loadpilotshared_setUserCount(1);
  EXPECT_EQ(loadpilotshared_getThreadCount(), 1);
  loadpilotshared_setUserCount(5);
  EXPECT_EQ(loadpilotshared_getUserCount(), 5);
  EXPECT_EQ(loadpilotshared_getThreadCount(), 2);
}

TEST_F(RigTest, SwitchesTakeOnlyTheExactWordOn) {
  struct Row {
    const char* value;
    int before;
    int after;
  };
  const Row rows[] = {{"on", 0, 1}, {"ON", 1, 0}, {"off", 1, 0}, {"", 1, 0},
                      {nullptr, 0, 1}, {nullptr, 1, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value != nullptr ? row.value : "NULL");
    gLPRig.verbose = row.before;
    gLPRig.timing = row.before;
    setLPRigVerbose(row.value, &gLPRig);
    setLPRigTiming(row.value, &gLPRig);
    EXPECT_EQ(gLPRig.verbose, row.after);
    EXPECT_EQ(gLPRig.timing, row.after);
  }
}

TEST_F(RigTest, ThreadCopyHasNoLoginAndOwnLists) {
  loadpilotshared_setlogin("alice:pw");
  loadpilotshared_setAgent("agent");
  loadpilotshared_randUIDs(nullptr, 3);
  strcpy(gLPRig.sessionId, "abc");
  LPRig copy;
  memset(&copy, 0, sizeof copy);
  copyGlobalLPRig(&copy);
  EXPECT_EQ(copy.login, nullptr);
  EXPECT_STREQ(copy.agent, "agent");
  EXPECT_STREQ(copy.sessionId, "abc");
  ASSERT_NE(copy.uidList, nullptr);
  EXPECT_NE(copy.uidList, gLPRig.uidList);
  for (int i = 0; i < 3; i++) EXPECT_STREQ(copy.uidList[i], gLPRig.uidList[i]);
  EXPECT_EQ(copy.uidList[3], nullptr);
  clearLPRig(&copy);
  EXPECT_EQ(copy.uidList, nullptr);
  EXPECT_EQ(copy.host, nullptr);
}

TEST_F(RigTest, RandomIdsAndLists) {
  std::set<std::string> uids;
  loadpilotshared_randUIDs(nullptr, 20);
  for (int i = 0; i < 20; i++) uids.insert(loadpilotshared_getUID(nullptr, i));
  EXPECT_EQ(uids.size(), 20u);

  loadpilotshared_randUsers(nullptr, 3);
  EXPECT_EQ(loadpilotshared_getUser(nullptr, 3), nullptr);
  EXPECT_STREQ(loadpilotshared_getUser(nullptr, -5), loadpilotshared_getUser(nullptr, 0));
  char id[LP_RANDIDSIZE];
  for (int i = 0; i < 200; i++) {
    setNewRandomCalID(&gLPRig, id);
    ASSERT_EQ(strncmp(id, "user", 4), 0) << id;
    int n = atoi(id + 4);
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 101);
    EXPECT_EQ(n, gLPRig.lastRandomId);
  }
  for (int i = 0; i < 200; i++) {
    int r = getRand(10);
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 10);
  }
  EXPECT_EQ(getRand(0), 0);
}

TEST_F(RigTest, WordsSplit) {
  struct Row {
    const char* text;
    int n;
    int rc;
    const char* word;
  };
  const Row rows[] = {
      {"wc /a.wcap 3\n", 1, 0, "wc"},        {"wc /a.wcap 3\n", 2, 0, "/a.wcap"},
      {"  wc\t/a.wcap  3\n", 3, 0, "3"},     {"wc /a.wcap\n", 0, 0, "wc"},
      {"wc /a.wcap\n", 3, 2, ""},           {"   \n", 1, 1, ""},
      {nullptr, 1, 1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text != nullptr ? row.text : "NULL");
    char out[LP_LINESIZE] = "canary";
    EXPECT_EQ(parseArg(row.text, out, row.n), row.rc);
    EXPECT_STREQ(out, row.word);
  }
}

TEST_F(RigTest, PasswordValuesMasked) {
  struct Row {
    const char* text;
    const char* masked;
  };
  const Row rows[] = {
      {"/login.wcap?user=a&password=s3&x=1", "/login.wcap?user=a&password=***&x=1"},
      {"/x?newPassword=a1&oldPassword=b2", "/x?newPassword=***&oldPassword=***"},
      {"wc /login.wcap?password=p TIME=1", "wc /login.wcap?password=*** TIME=1"},
      {"/x?password=&y", "/x?password=&y"},
  };
  for (const Row& row : rows) EXPECT_EQ(lp::MaskPasswords(row.text), row.masked);
}

}  // namespace
