/*
 * Exercises the pool of slots that gives each page request a context holder, both from many
 * threads and step by step. A slot is taken with GetFreeCBContext, its holder is looked up by
 * number, and it has to go back through ReleaseCBContext because the tests share one pool. Several
 * checks rely on the last released slot being the next one taken. calhtml_callback runs the
 * registered state machine, here a stub that counts its runs and asks for a logout on the logout
 * view.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "pageprefs.h"
#include "pageview.h"
#include "prot_text.h"

namespace {

// Reset for each row of EntryModes, the one test that reads it.
int g_runs = 0;

int CountingMachine(int slot, int* logout) {
  ++g_runs;
  CBContextHolder* h = cal_html_GetContext(slot);
  if (strcmp(h->user->view, "logout") == 0) *logout = 1;
  return 1;
}

class Slots : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    cal_html_context_init(calHTML_CBDataHolder, calHTML_CBDataHolder_Copy, cal_html_State_Setup,
                          CountingMachine);
  }
};

}  // namespace

TEST_F(Slots, ConcurrentRequestsNeverShareASlotAndTheLastReleasedComesFirst) {
  std::mutex m;
  std::set<int> seen;
  std::vector<std::thread> threads;
  bool clash = false;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        int s = GetFreeCBContext();
        {
          std::lock_guard<std::mutex> l(m);
          if (!seen.insert(s).second) clash = true;
        }
        {
          std::lock_guard<std::mutex> l(m);
          // Erased before the release: once released, the slot could go to another thread at once,
          // and that thread's insert would look like a clash.
          seen.erase(s);
        }
        ReleaseCBContext(s);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(clash);
  int a = GetFreeCBContext();
  int b = GetFreeCBContext();
  EXPECT_NE(a, b);
  ReleaseCBContext(a);
  EXPECT_EQ(GetFreeCBContext(), a);
  ReleaseCBContext(a);
  ReleaseCBContext(b);
}

TEST_F(Slots, PushAndPopRestoreThePageContextAndNest) {
  int s = GetFreeCBContext();
  CBContextHolder* h = cal_html_GetContext(s);
  h->context = calHTML_CBDataHolder();
  strcpy(h->context->view, "first");
  h->state = 1;
  // The holder stays the same and goes on with a copy of the page context, so h->context has to be
  // read again after a push or pop.
  ASSERT_EQ(cal_html_PushContext(s), h);
  EXPECT_STREQ(h->context->view, "first");
  strcpy(h->context->view, "second");
  h->state = 2;
  cal_html_PushContext(s);
  strcpy(h->context->view, "third");
  cal_html_PopContext(s);
  EXPECT_STREQ(h->context->view, "second");
  EXPECT_EQ(h->state, 2);
  cal_html_PopContext(s);
  EXPECT_STREQ(h->context->view, "first");
  EXPECT_EQ(h->state, 1);
  // A pop without a push changes nothing.
  ContextInfo* before = h->context;
  EXPECT_EQ(cal_html_PopContext(s), h);
  EXPECT_EQ(h->context, before);
  EXPECT_EQ(cal_html_PushContext(-1), nullptr);
  EXPECT_EQ(cal_html_PopContext(-1), nullptr);
  ReleaseCBContext(s);
}

TEST_F(Slots, EntryModes) {
  struct Row {
    const char* name;
    const char* view;
    int mode;
    int want;
    int runs;
  } const rows[] = {
      {"checksum mode frees the slot at once", "overview", 0, 0, 0},
      {"time mode writes the date", "overview", 2, 0, 0},
      {"a page", "overview", 1, 0, 1},
      {"logout asks the caller to log out", "logout", 1, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CBUserStat user = {};
    strcpy(user.view, row.view);
    protstream* out = prot_memory();
    g_runs = 0;
    int mode = row.mode;
    // Taking a slot and giving it back reveals which one the callback will use.
    int next = GetFreeCBContext();
    ReleaseCBContext(next);
    EXPECT_EQ(calhtml_callback(out, -1, "command", &user, &mode), row.want);
    cal_UnloadUserPrefs(&user);
    EXPECT_EQ(g_runs, row.runs);
    EXPECT_EQ(ovktest::TakeMemoryText(out), "");
    // The slot went back: it is the next one handed out.
    int again = GetFreeCBContext();
    EXPECT_EQ(again, next);
    ReleaseCBContext(again);
    if (row.mode == 2) {
      // Eight date digits, T, six time digits and Z make 16 characters, with Z at index 15.
      EXPECT_EQ(strlen(user.date), 16u);
      EXPECT_EQ(user.date[15], 'Z');
    }
  }
}

// The view decides first: weekview stays in state 1 even with postArg1 set, and only an empty view
// lets postArg1 choose state 2.
TEST_F(Slots, TheStateComesFromTheViewAndTheBody) {
  struct Row {
    const char* name;
    const char* view;
    int raw;
    int want;
  } const rows[] = {
      {"form", "formstuff", 0, 2},
      {"multipart without a view", "", 1, 2},
      {"page", "weekview", 1, 1},
      {"no view", "", 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int s = GetFreeCBContext();
    CBUserStat user = {};
    strcpy(user.view, row.view);
    user.postArg1 = row.raw;
    cal_html_GetContext(s)->user = &user;
    cal_html_State_Setup(s);
    EXPECT_EQ(cal_html_GetContext(s)->state, row.want);
    ReleaseCBContext(s);
  }
}
