/*
 * Checks the helpers a daemon's main program is built from: walking options, printing usage,
 * launching workers, handling control codes, passing on socket options and rereading directories.
 * The helpers take their collaborators as function pointers, so the tests hand in small recorders
 * that write to the globals launched, controlled and set_calls, and then compare the record with
 * what was expected. Those globals outlive a single call and have to be reset before each one, or
 * earlier entries would be counted again. Engine and dispatcher arguments are null or
 * placeholders, since the recorders ignore them.
 */
#include "caldaemon.h"

#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "torvo.h"

namespace {

// The options a walk reports, as "<option>=<value>" ("-" for none), for a table of
// command lines.
TEST(CaldaemonTest, OptionWalkReportsRejectedOptionsAndStopsAtTheFirstAnswer) {
  // Each row gives a command line, the option at which to stop, the expected trace and the
  // expected result. A rejected option is reported as '?' without a value, and the walk goes on
  // after it unless the callback answers with something other than 0.
  const struct {
    std::vector<std::string> words;
    char stop_at;  // the option whose call answers 7; 0: none
    const char* seen;
    int result;
  } rows[] = {
      {{"d", "-s", "-p", "80"}, 0, "s=- p=80 ", 0},
      {{"d", "-z", "-s"}, 0, "?=- s=- ", 0},        // unknown option
      {{"d", "-s", "-p"}, 0, "s=- ?=- ", 0},        // value missing
      {{"d", "loose", "-s"}, 0, "s=- ", 0},         // a word that is no option
      {{"d", "-#", "-h", "-s"}, 'h', "#=- h=- ", 7},  // nothing after the answer
      {{"d", "-z", "-s"}, '?', "?=- ", 7},
  };
  for (const auto& row : rows) {
    // The walk takes modifiable char pointers, so it gets a copy of the words. The copy must
    // outlive argv, which points into its strings.
    std::vector<std::string> copy = row.words;
    std::vector<char*> argv;
    for (std::string& w : copy) argv.push_back(w.data());
    // Ends the array with a null pointer as in main; the count passed below comes from copy and
    // leaves it out.
    argv.push_back(nullptr);
    std::string seen;
    // In "sh#p:" only p is followed by a colon and so takes a value: "-p 80" is reported as p=80,
    // while "-p" at the end of the line is reported as '?'.
    int result = caldaemon::EachOption(
        static_cast<int>(copy.size()), argv.data(), "sh#p:",
        [&](char option, const char* value) {
          seen += std::string(1, option) + "=" + (value != nullptr ? value : "-") + " ";
          // A nonzero answer ends the walk and becomes its result. With stop_at 0 no option
          // matches, so the walk runs to the end and returns 0.
          return option == row.stop_at ? 7 : 0;
        });
    EXPECT_EQ(seen, row.seen) << row.words[1];
    EXPECT_EQ(result, row.result) << row.words[1];
  }
}

TEST(CaldaemonTest, UsageLinesArePaddedToTheWidthAndEndInCrLf) {
  const caldaemon_usage_line lines[] = {{"-a:", "Alpha"}, {"-b <x>:", "Beta"}};
  testing::internal::CaptureStderr();
  // The width of 9 covers the option column without its two-space indent: "-a:" has 3 characters
  // and gets 6 spaces, "-b <x>:" has 7 and gets 2. The text goes to standard error and closes with
  // an empty line.
  caldaemon_print_usage("usage: %s [-a] [-b x]\r\n", "prog", 9, lines, 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "usage: prog [-a] [-b x]\r\nwhere:\r\n  -a:      Alpha\r\n  -b <x>:  Beta\r\n\r\n");
}

// The launch of the workers, with launch functions that record what they were given.
struct Launch {
  int bound = 0;
  int unbound = 0;
  std::vector<long> ids;
  std::vector<std::string> parsed;
} launched;

int LaunchBound(struct http_engine*, const char* program, int count, const long* ids) {
  launched.bound++;
  EXPECT_STREQ(program, "prog");
  // Copies the ids, so the record does not depend on how long the caller's array lives.
  launched.ids.assign(ids, ids + count);
  return 0;
}

int LaunchUnbound(struct http_engine*, const char* program) {
  launched.unbound++;
  EXPECT_STREQ(program, "prog");
  return 0;
}

int Parse(int argc, char** argv, const char* options) {
  EXPECT_STREQ(options, "b:");
  for (int i = 0; i < argc; i++) launched.parsed.push_back(argv[i]);
  // The argument vector must end in a null pointer beyond its count, as a parser written for
  // main's arguments may expect.
  EXPECT_EQ(argv[argc], nullptr);
  return 0;
}

TEST(CaldaemonTest, MasterBindsItselfToTheFirstProcessorOfItsWorkers) {
  // A modifiable array rather than a literal, because the name ends up in a char** argument
  // vector.
  char program[] = "prog";
  launched = Launch();
  caldaemon_launch_workers(nullptr, program, 1000, LaunchBound, LaunchUnbound, Parse, "b:");
  // This process may run on at least one processor, so the workers are bound.
  ASSERT_EQ(launched.bound, 1);
  EXPECT_EQ(launched.unbound, 0);
  // Stops the test here if no ids were passed, because the next check reads the first one. If that
  // id is 0, the parser must have been given "prog", "-b", "0".
  ASSERT_FALSE(launched.ids.empty());
  EXPECT_EQ(launched.parsed,
            (std::vector<std::string>{"prog", "-b", std::to_string(launched.ids[0])}));

  // A table of no processors finds none: the workers are started unbound.
  launched = Launch();
  caldaemon_launch_workers(nullptr, program, 0, LaunchBound, LaunchUnbound, Parse, "b:");
  EXPECT_EQ(launched.bound, 0);
  EXPECT_EQ(launched.unbound, 1);
  EXPECT_TRUE(launched.parsed.empty());
}

// The control code's handling, with an engine and a dispatcher that record their calls.
struct Control {
  std::vector<int> engine_codes;
  int shutdowns = 0;
} controlled;

int EngineCtrl(struct http_engine*, int code) {
  controlled.engine_codes.push_back(code);
  return 0;
}

int DispatcherShutdown(struct GDispCx*) {
  controlled.shutdowns++;
  return 0;
}

TEST(CaldaemonTest, OnlyTheFirstStopEndsTheDispatcherAndIgnoresSigterm) {
  struct sigaction saved;
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &saved), 0);
  // Only a non-null address is needed to stand for a present engine or dispatcher; the recorders
  // never look behind it.
  auto* engine = reinterpret_cast<struct http_engine*>(&controlled);
  auto* dispatcher = reinterpret_cast<struct GDispCx*>(&controlled);
  // The engine, if present, is given the code in every case, even when a stop is already under
  // way. The dispatcher is shut down only for a stop, only if it exists and only if the flag was
  // clear; SIGTERM becomes ignored in exactly those cases.
  struct Case {
    int code;
    bool engine, dispatcher, stopping;
    std::vector<int> engine_codes;
    int shutdowns;
    bool ignored;
  } cases[] = {
      {SERVICE_CONTROL_STOP, true, true, false, {SERVICE_CONTROL_STOP}, 1, true},
      {SERVICE_CONTROL_STOP, true, true, true, {SERVICE_CONTROL_STOP}, 0, false},
      {SERVICE_CONTROL_STOP, false, true, false, {}, 1, true},
      {SERVICE_CONTROL_STOP, true, false, false, {SERVICE_CONTROL_STOP}, 0, false},
      {SERVICE_CONTROL_REFRESH, true, true, false, {SERVICE_CONTROL_REFRESH}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " engine " << c.engine
                                    << " dispatcher " << c.dispatcher << " stopping "
                                    << c.stopping);
    // An earlier case may have left SIGTERM ignored, so each one starts from the default;
    // otherwise the check at the end of the loop could pass or fail on old state.
    signal(SIGTERM, SIG_DFL);
    controlled = Control();
    volatile sig_atomic_t shuttingdown = c.stopping ? 1 : 0;
    caldaemon_control(c.code, c.engine ? engine : nullptr, c.dispatcher ? dispatcher : nullptr,
                      &shuttingdown, EngineCtrl, DispatcherShutdown);
    EXPECT_EQ(controlled.engine_codes, c.engine_codes);
    EXPECT_EQ(controlled.shutdowns, c.shutdowns);
    // The flag is set together with the dispatcher's shutdown. A stop without a dispatcher leaves
    // it at 0, so a later stop would still count as the first.
    EXPECT_EQ(shuttingdown, (c.stopping || c.shutdowns > 0) ? 1 : 0);
    struct sigaction now;
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler == SIG_IGN, c.ignored);
  }
  // Signal handling belongs to the whole process, so the disposition saved at the start is put
  // back for the tests that follow.
  ASSERT_EQ(sigaction(SIGTERM, &saved, nullptr), 0);
}

// The socket options, with setters that record "<setter> <value>".
std::vector<std::string> set_calls;
// Named arrays at namespace scope because a string literal cannot be a template argument.
constexpr char kSd[] = "sd";
constexpr char kSslSd[] = "sslsd";
constexpr char kPort[] = "port";
constexpr char kSslPort[] = "sslport";

// Each pair of name and type makes a separate plain function, which lets four setters without any
// context argument be told apart in one list.
template <const char* kSetter, class T>
int Record(struct http_engine*, T value) {
  set_calls.push_back(std::string(kSetter) + " " + std::to_string(value));
  return 0;
}

TEST(CaldaemonTest, SocketOptionsReachTheirSetterAndOnlyDescriptorsClearOpenSock) {
  const caldaemon_socket_calls calls = {Record<kSd, int>, Record<kSslSd, int>,
                                       Record<kPort, uint16_t>, Record<kSslPort, uint16_t>};
  struct Case {
    char option;
    const char* value;
    int handled;
    const char* call;  // nullptr: none
    // The flag starts at 1 for each case. An accepted descriptor, 'd' or 'D', clears it; ports
    // leave it set, and so does 'd' without a value, which counts as not handled.
    int open_sock;
  } cases[] = {
      {'d', "7", 1, "sd 7", 0},          {'D', "8", 1, "sslsd 8", 0},
      {'p', "8080", 1, "port 8080", 1},  {'P', "8443", 1, "sslport 8443", 1},
      {'p', "65536", 1, "port 0", 1},    {'d', nullptr, 0, nullptr, 1},
      {'s', nullptr, 0, nullptr, 1},     {'b', "1", 0, nullptr, 1},
  };
  // The port setters take a uint16_t, so "65536" has wrapped to 0 by the time it is recorded, and
  // the option still counts as handled.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.option << " " << (c.value ? c.value : "(none)"));
    set_calls.clear();
    int open_sock = 1;
    EXPECT_EQ(caldaemon_socket_option(c.option, c.value, nullptr, &open_sock, &calls), c.handled);
    EXPECT_EQ(set_calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
    EXPECT_EQ(open_sock, c.open_sock);
  }
}

TEST(CaldaemonTest, RefreshReadsThePluginAndInstanceDirectoriesAgain) {
  config_cache* cache = config_newcache();
  ASSERT_NE(cache, nullptr);
  // Stores a single value as a null-terminated list. The ASSERT inside leaves only this lambda,
  // not the test.
  auto set = [&](const char* name, const char* value) {
    char* values[] = {const_cast<char*>(value), nullptr};
    ASSERT_EQ(config_set_values(cache, name, values, 0, 0), 0);
  };
  set("local.plugindir.path", "/opt/one/plugins");
  set("local.instancedir", "/opt/one");
  const char* plugindir = nullptr;
  // Must come from the heap, since the refresh frees the string it replaces. The plugin directory
  // is a const pointer that this test never frees.
  char* instancedir = strdup("/old");
  caldaemon_refresh_dirs(cache, "prog", &plugindir, &instancedir);
  EXPECT_STREQ(plugindir, "/opt/one/plugins");
  EXPECT_STREQ(instancedir, "/opt/one");

  // Changed settings are the ones taken by the next refresh; the old copy is freed.
  set("local.plugindir.path", "/opt/two/plugins");
  set("local.instancedir", "/opt/two");
  caldaemon_refresh_dirs(cache, "prog", &plugindir, &instancedir);
  EXPECT_STREQ(plugindir, "/opt/two/plugins");
  EXPECT_STREQ(instancedir, "/opt/two");
  // The caller owns the last instance directory and frees it; the refresh disposed only of the
  // earlier ones.
  free(instancedir);
  config_freecache(cache);
}

}  // namespace
