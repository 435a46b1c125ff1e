// The logger's system-log path. This binary defines openlog and vsyslog itself; the
// dynamic linker binds libquillo's calls to them, so each message is seen here with its
// priority instead of reaching the machine's system log.
#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lock_test_util.h"
#include "qzlog.h"

namespace {

// Checks what the logger hands to the system log by taking the place of openlog and vsyslog, which
// store their arguments in the variables below. Open configures a new handle with a given facility
// name; messages logged through it then arrive in g_sent. SetUp clears only g_sent, so the
// identity, option and facility keep the values of the last openlog call until a test resets them.
struct Sent {
  int priority;
  std::string text;
};
std::vector<Sent> g_sent;
std::string g_ident;
int g_option = -1;
int g_facility = -1;

}  // namespace

// C linkage and default visibility export the plain name, which the dynamic linker needs to bind
// the library's calls here.
extern "C" __attribute__((visibility("default"))) void openlog(const char* ident, int option,
                                                                int facility) {
  g_ident = ident != nullptr ? ident : "(null)";
  g_option = option;
  g_facility = facility;
}

extern "C" __attribute__((visibility("default"))) void vsyslog(int priority, const char* format,
                                                                va_list ap) {
  // The text is built before returning because the argument list is valid only during the call.
  // Longer texts are cut at 4095 bytes.
  char buf[4096];
  std::vsnprintf(buf, sizeof buf, format, ap);
  g_sent.push_back({priority, buf});
}

namespace {

class QzlogSyslogTest : public ::testing::Test {
 protected:
  void SetUp() override { g_sent.clear(); }
  qzlog_handle* Open(const char* facility, const char* process) {
    std::vector<qzlog_option> list;
    // The option list points into this string, so it has to live until qzlog_config returns.
    std::string logdir = inst_.logdir();
    list.push_back({const_cast<char*>("logdir"), logdir.data()});
    list.push_back({const_cast<char*>("servicename"), const_cast<char*>("svc")});
    if (process != nullptr) list.push_back({const_cast<char*>("processname"), const_cast<char*>(process)});
    list.push_back({const_cast<char*>("loglevel"), const_cast<char*>("Error")});
    list.push_back({const_cast<char*>("syslogfacility"), const_cast<char*>(facility)});
    list.push_back({nullptr, nullptr});
    return qzlog_config(qzlog_open(), list.data());
  }
  locktest::Instance inst_;
};

TEST_F(QzlogSyslogTest, EveryLevelGoesToTheSystemLog) {
  qzlog_handle* h = Open("local3", "proc");
  EXPECT_EQ(g_ident, "proc");
  EXPECT_EQ(g_option, LOG_PID);
  EXPECT_EQ(g_facility, LOG_LOCAL3);
  // The handle's level is Error, yet this Debug message arrives: the level does not filter what
  // goes to the system log.
  qzlog(h, QZLOG_DEBUG | QZLOG_FAC_NETWORK, "above the level %s\n", "still sent");
  errno = ENOENT;
  qzlog(h, QZLOG_ERR | QZLOG_FAC_STORE, "open: %m");
  qzlog_close(h);
  ASSERT_EQ(g_sent.size(), 2u);
  EXPECT_EQ(g_sent[0].priority, LOG_DEBUG | LOG_LOCAL3);
  // The facility name leads the text and the message's own line feed is gone.
  EXPECT_EQ(g_sent[0].text, "Network: above the level still sent");
  EXPECT_EQ(g_sent[1].priority, LOG_ERR | LOG_LOCAL3);
  EXPECT_EQ(g_sent[1].text, "Store: open: No such file or directory");
  // Nothing went to a file.
  EXPECT_FALSE(ovktest::FileExists(inst_.logdir() + "/svc"));
}

TEST_F(QzlogSyslogTest, FacilityNames) {
  struct Row {
    const char* value;
    int facility;  // -1: no system log
  };
  const Row rows[] = {
      {"user", LOG_USER},     {"mail", LOG_MAIL},     {"daemon", LOG_DAEMON},
      {"local0", LOG_LOCAL0}, {"local7", LOG_LOCAL7}, {"none", -1},
      {"", -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    g_sent.clear();
    // Reset for each row, or a facility left from the row before could satisfy the check.
    g_facility = -1;
    qzlog_handle* h = Open(r.value, nullptr);
    qzlog(h, QZLOG_ERR, "m");
    qzlog_close(h);
    if (r.facility < 0) {
      EXPECT_TRUE(g_sent.empty());
    } else {
      EXPECT_EQ(g_facility, r.facility);
      // No processname was given, so a fixed identity is used.
      EXPECT_EQ(g_ident, "Orvalen");
      ASSERT_EQ(g_sent.size(), 1u);
      EXPECT_EQ(g_sent[0].priority, LOG_ERR | r.facility);
    }
  }
}

}  // namespace
