// The session table over a real Berkeley DB environment in a temporary instance;
// other processes are real forked processes opening the same environment.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"
#include "test_config.h"
#include "visitstate.h"

namespace {

using namespace std::chrono_literals;

// Runs the table's public functions against a real store in a temporary directory, with a fresh
// table for each test. Open writes the settings and makes the table, Login adds a marked context,
// and TearDown closes the table. The release callback counts its calls in g_released, which shows
// when a context's data was let go. A forked child opens the same directory as a worker to check
// what another process sees.
int g_released = 0;
void CountRelease(session_context* c) {
  g_released++;
  // The tests point data at g_released itself, so there is nothing to free.
  c->data = nullptr;
}

class Table : public ::testing::Test {
 protected:
  void Open(int timeout = 1800, int max = 5000) {
    // session_init reads the settings, so they must be in place before it.
    cfg_.Set("service.http.idletimeout", std::to_string(timeout))
        .Set("service.http.maxsessions", std::to_string(max));
    g_released = 0;
    table_ = session_init("tabletest", "http", 1, CountRelease, dir_.path().c_str(), nullptr, 0, 0);
    ASSERT_NE(table_, nullptr);
  }
  void TearDown() override {
    if (table_) session_exit(&table_);
  }

  // Returns a context holding one mark, which the test must release, or null if the add failed;
  // the context is then still ours to free.
  session_context* Login(const char* user, session_key* key) {
    session_context* c = session_context_new(nullptr);
    session_user* u = session_get_user_session(c);
    u->logintime = 1000;
    u->lasttime = 1000;
    u->languageid = 3;
    *key = u->logintime;  // the caller presets the login time
    if (session_add_ctx(nullptr, c, key, user) != 0) {
      session_context_free(c);
      return nullptr;
    }
    session_set_inuse(c, 1);
    session_ll_prepend_from_key(nullptr, c, *key);
    return c;
  }

  // Looks the hidden id up in a forked process that opens the table as a worker:
  // 0 found and made there, 1 not found, 2 found but not made, 3 other user.
  int LookUpElsewhere(const std::string& hidden, const char* user) {
    pid_t pid = fork();
    if (pid == 0) {
      session_table* t =
          session_init("tabletest", "http", 0, nullptr, dir_.path().c_str(), nullptr, 0, 0);
      // _exit skips the fixture's and the test framework's cleanup, which belongs to the parent
      // and would act on its directory.
      if (!t) _exit(9);
      int created = 0;
      session_context* c = session_get_from_key(t, session_unhide(hidden.c_str()), &created);
      int rc = !c ? 1 : !created ? 2 : strcmp(c->user.userid, user) != 0 ? 3 : 0;
      _exit(rc);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // A child killed by a signal gives -1, which matches none of the expected codes.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

  ovktest::TempDir dir_{"visitstate"};
  ovktest::TestConfig cfg_;
  session_table* table_ = nullptr;
};

TEST_F(Table, KeysAreRandomAndHiddenIdsRoundTrip) {
  Open();
  std::set<std::string> seen;
  for (int i = 0; i < 20; i++) {
    session_key key = 0;
    session_context* c = Login("u@example.com", &key);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(key, static_cast<session_key>(1000));  // never the preset login time
    // A key made from a time or a 64-bit value would leave this half zero.
    EXPECT_GT(key >> 64, 0u) << "the upper 64 bits carry key material";
    char hidden[SESSION_HIDDEN_ID_SIZE];
    session_hide(c, hidden);
    EXPECT_EQ(strlen(hidden), 32u);
    EXPECT_TRUE(session_unhide(hidden) == key);
    // insert reports false for a repeated id, so this fails if two sessions share a key.
    EXPECT_TRUE(seen.insert(hidden).second);
    session_release(nullptr, c);
  }
  // These have a wrong length, a character that is not a hexadecimal digit, or uppercase digits.
  const char* bad[] = {"", "0", "00", "1234", "zz345678901234567890123456789012",
                       "0123456789abcdef0123456789abcdef0", "0123456789ABCDEF0123456789ABCDEF"};
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    EXPECT_TRUE(session_unhide(b) == 0);
  }
  EXPECT_EQ(session_get_from_key(nullptr, 0, nullptr), nullptr);
}

TEST_F(Table, SessionMadeHereIsFoundByAnotherProcess) {
  Open();
  session_key key = 0;
  session_context* c = Login("alice@example.com", &key);
  ASSERT_NE(c, nullptr);
  char hidden[SESSION_HIDDEN_ID_SIZE];
  session_hide(c, hidden);
  session_release(nullptr, c);
  EXPECT_EQ(LookUpElsewhere(hidden, "alice@example.com"), 0);
  // Here the context exists: found, not made again.
  int created = 1;
  session_context* again = session_get_from_key(nullptr, key, &created);
  ASSERT_EQ(again, c);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(again->user.languageid, 3);
  session_release(nullptr, again);
  // Deleted here: gone for the other process too.
  session_del(nullptr, session_get_user_session(c));
  EXPECT_EQ(LookUpElsewhere(hidden, "alice@example.com"), 1);
  char made_up[SESSION_HIDDEN_ID_SIZE];
  // Gives 29 zeros and "3e8": a well-formed id whose key was never handed out, so the lookup
  // itself must refuse it.
  snprintf(made_up, sizeof made_up, "%032x", 1000);
  EXPECT_EQ(LookUpElsewhere(made_up, "alice@example.com"), 1);
}

TEST_F(Table, InUseMarksAreCountedAndADeletedSessionWaitsForItsLastMark) {
  Open();
  session_key key = 0;
  session_context* c = Login("bob", &key);
  ASSERT_NE(c, nullptr);
  // The callback runs only for a context with data, so any non-null pointer will do.
  c->data = &g_released;
  EXPECT_EQ(session_get_inuse(c), 1);
  session_context* second = session_get_from_key(nullptr, key, nullptr);  // another request
  ASSERT_EQ(second, c);
  EXPECT_EQ(session_get_inuse(c), 2);
  session_del(nullptr, session_get_user_session(c));  // logout while both hold it
  EXPECT_EQ(g_released, 0);
  // The context is still in memory with two marks, yet a new lookup must no longer reach it.
  EXPECT_EQ(session_get_from_key(nullptr, key, nullptr), nullptr);
  session_release(nullptr, c);
  EXPECT_EQ(g_released, 0);
  session_release(nullptr, c);  // the last mark: data released, context freed
  EXPECT_EQ(g_released, 1);
}

TEST_F(Table, IdleSessionsTimeOut) {
  Open(1);
  session_key key = 0;
  session_context* c = Login("carol", &key);
  ASSERT_NE(c, nullptr);
  // The context has no mark left after the release below, so the lookup that finds it expired also
  // frees it and counts one release.
  c->data = &g_released;
  EXPECT_EQ(session_is_within_timeout_interval(nullptr, c), 1);
  session_release(nullptr, c);
  // Times are whole seconds and a session expires only when more than 1 s has passed, so the clock
  // must advance by 2.
  std::this_thread::sleep_for(2100ms);
  EXPECT_EQ(session_get_from_key(nullptr, key, nullptr), nullptr);
  EXPECT_EQ(g_released, 1);
}

TEST_F(Table, RefreshKeepsASessionAlive) {
  Open(2);
  session_key key = 0;
  session_context* c = Login("dave", &key);
  ASSERT_NE(c, nullptr);
  session_release(nullptr, c);
  // Four rounds of 800 ms make 3.2 s, longer than the 2 s time-out, so the last lookup works only
  // if the refreshes restarted the idle time.
  for (int i = 0; i < 4; i++) {
    std::this_thread::sleep_for(800ms);
    session_context* s = session_get_from_key(nullptr, key, nullptr);
    ASSERT_NE(s, nullptr) << i;
    // With a 2 s time-out the refresh interval is 2 / 4 = 0, so this is true in each round.
    if (session_context_needs_refreshing(nullptr, s)) {
      s->user.ipaddr = 0x0100007f;
      EXPECT_EQ(session_context_refresh(nullptr, s, key), 0);
    }
    session_release(nullptr, s);
  }
}

TEST_F(Table, MaximumSessions) {
  Open(1800, 3);
  session_key keys[3];
  session_context* cs[3];
  for (int i = 0; i < 3; i++) {
    cs[i] = Login("e", &keys[i]);
    ASSERT_NE(cs[i], nullptr);
    session_release(nullptr, cs[i]);
  }
  session_key k = 0;
  // No session is idle, so expiring frees no place and the second try fails as well.
  EXPECT_EQ(Login("e", &k), nullptr);
  // One delete brings the table from 3 to 2, which leaves room for the next login.
  session_del(nullptr, session_get_user_session(cs[0]));
  session_context* again = Login("e", &k);
  ASSERT_NE(again, nullptr);
  session_release(nullptr, again);
}

TEST_F(Table, FullTableMakesRoomFromIdleSessions) {
  Open(1, 2);
  for (int i = 0; i < 2; i++) {
    session_key k;
    session_context* c = Login("f", &k);
    ASSERT_NE(c, nullptr);
    session_release(nullptr, c);
  }
  std::this_thread::sleep_for(2100ms);
  session_key k;
  // The table holds 2 of 2, but both are idle by now, so the add expires them and succeeds on its
  // second try.
  session_context* c = Login("f", &k);
  ASSERT_NE(c, nullptr);
  session_release(nullptr, c);
}

int CountUser(const session_user* u, void* arg) {
  if (strcmp(u->userid, "gina") == 0) ++*static_cast<int*>(arg);
  // Zero lets the walk go on to the next session.
  return 0;
}

TEST_F(Table, DumpAndLogoutUser) {
  Open();
  for (const char* u : {"gina", "gina", "hal"}) {
    session_key k;
    session_context* c = Login(u, &k);
    ASSERT_NE(c, nullptr);
    session_release(nullptr, c);
  }
  int gina = 0;
  EXPECT_EQ(session_dump_ctx(nullptr, CountUser, &gina), 3);
  EXPECT_EQ(gina, 2);
  // Both of gina's sessions go and hal's stays, which the second dump confirms with a count of 1.
  EXPECT_EQ(session_logout_user(nullptr, "gina"), 2);
  gina = 0;
  EXPECT_EQ(session_dump_ctx(nullptr, CountUser, &gina), 1);
  EXPECT_EQ(gina, 0);
}

}  // namespace
