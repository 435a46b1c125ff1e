// The logger on real files: line format, levels, %m, time stamps, rollover and pruning,
// several processes writing one log, and the options from the configuration.
//
// A handle of the superuser writes without locks and never rolls over, so tests of
// rollover and of concurrent writers run in children that drop to the test user.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lock_test_util.h"
#include "qzlog.h"

namespace {

using locktest::Pipe;
using locktest::Reap;
using locktest::RunChild;
using locktest::Spawn;

// An option list that owns its texts.
class Options {
 public:
  // Fills texts_ completely before taking any pointer into it: growing the vector moves its
  // strings, and a short string keeps its characters inside the object, so earlier pointers would
  // dangle. For the same reason a copy of an Options would still point to the texts of the first
  // one. The pair of null pointers ends the list.
  Options(std::initializer_list<std::pair<const char*, std::string>> rows) {
    for (const auto& r : rows) texts_.emplace_back(r.first, r.second);
    for (auto& t : texts_) list_.push_back({t.first.data(), t.second.data()});
    list_.push_back({nullptr, nullptr});
  }
  const qzlog_option* get() const { return list_.data(); }

 private:
  std::vector<std::pair<std::string, std::string>> texts_;
  std::vector<qzlog_option> list_;
};

qzlog_handle* OpenLog(const Options& options) { return qzlog_config(qzlog_open(), options.get()); }

// Splits the file at line feeds and drops them. A last line without a line feed counts as a line
// too, so "a\nb" and "a\nb\n" both give two; a test that cares about the final line feed has to
// look at the raw text.
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(ovktest::ReadFile(path));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Gives the host name as log lines carry it: cut at the first dot, or "localhost" when there is
// none to be had. The size passed is one less than the buffer, so a name that fills it still ends
// in a NUL.
std::string Host() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  std::string host = name;
  host = host.substr(0, host.find('.'));
  return host.empty() ? "localhost" : host;
}

// Header fields of one line; false when the line does not have the format.
struct Parsed {
  std::string process;
  long pid = 0;
  std::string facility;
  std::string level;
  std::string message;
};

// Matches the whole line against the format and fills out only when it fits and names this host.
// The process and the message may be empty, since a handle without a processname and an empty
// message are both valid. The pattern is compiled once, on the first call.
bool Parse(const std::string& line, Parsed* out) {
  static const std::regex kLine(
      R"(^\[\d{2}/[A-Z][a-z]{2}/\d{4}:\d{2}:\d{2}:\d{2} [+-]\d{4}\] (\S+) (\S*)\[(\d+)\]: (\S+) (\S+): (.*)$)");
  std::smatch m;
  if (!std::regex_match(line, m, kLine) || m[1] != Host()) return false;
  out->process = m[2];
  out->pid = std::stol(m[3]);
  out->facility = m[4];
  out->level = m[5];
  out->message = m[6];
  return true;
}

// The creation time in a "Log created (N)" line, or -1.
long CreatedTime(const std::string& line) {
  Parsed p;
  // Only a General line at level Information counts, so a message that merely quotes the words is
  // not taken for the logger's own line.
  if (!Parse(line, &p) || p.facility != "General" || p.level != "Information") return -1;
  static const std::regex kCreated(R"(^Log created \((\d+)\)$)");
  std::smatch m;
  return std::regex_match(p.message, m, kCreated) ? std::stol(m[1]) : -1;
}

// The parts of a rolled file's name; created is in seconds since the epoch.
struct Rolled {
  unsigned sequence;
  unsigned long created;
  std::string path;
};

// Rolled files "<service>.<seq>.<time>" of dir, by sequence.
std::vector<Rolled> RolledFiles(const std::string& dir, const std::string& service) {
  std::vector<Rolled> out;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  // The service name goes into the pattern as it is, so it must not hold characters that are
  // special in a regular expression.
  std::regex name("^" + service + R"(\.(\d+)\.(\d+)$)");
  while (struct dirent* de = readdir(d)) {
    std::cmatch m;
    if (std::regex_match(de->d_name, m, name)) {
      out.push_back({static_cast<unsigned>(std::stoul(m[1])), std::stoul(m[2]),
                     dir + "/" + de->d_name});
    }
  }
  closedir(d);
  // readdir gives no useful order. Sorting by number puts sequence 10 after 9, which sorting by
  // name would not.
  std::sort(out.begin(), out.end(),
            [](const Rolled& a, const Rolled& b) { return a.sequence < b.sequence; });
  return out;
}

std::set<unsigned> Sequences(const std::vector<Rolled>& files) {
  std::set<unsigned> out;
  for (const Rolled& r : files) out.insert(r.sequence);
  return out;
}

// Gives each test an instance directory of its own and the means to run the logger in a child as
// the test user. Checks made inside a child do not reach the parent, so tests judge a child by its
// exit status and by the files it leaves.
class QzlogTest : public ::testing::Test {
 protected:
  std::string Log(const std::string& service) const { return inst_.logdir() + "/" + service; }
  // Names no level, so the logger's default applies: Notice is written and Information is not.
  Options Basic(const std::string& service) const {
    return Options{{"logdir", inst_.logdir()}, {"servicename", service}, {"processname", "proc"}};
  }
  // Runs fn as the test user in a child; skips the test when that is impossible.
  int AsUser(const std::function<int()>& fn) {
    // A child that cannot change its user returns 99, which fails a comparison with 0. Tests that
    // need the user therefore begin with REQUIRE_UNPRIVILEGED, which does the skipping.
    return RunChild([&] { return inst_.BecomeUser() ? fn() : 99; });
  }
  // Creates the log directory and gives it to the test user.
  void MakeLogDir() {
    mkdir(inst_.logdir().c_str(), 0700);
    inst_.Own(inst_.logdir());
  }
  // The parent may be the superuser, so a file it prepares has to be handed over before a child
  // running as the test user can append to it.
  void WriteOwned(const std::string& path, const std::string& text) {
    ovktest::WriteFile(path, text);
    inst_.Own(path);
  }

  locktest::Instance inst_;
};

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper and the test would run on.
#define REQUIRE_UNPRIVILEGED()                                                 \
  if (!inst_.CanRunUnprivileged()) GTEST_SKIP() << "no unprivileged test user"

// Returns the default handle to its defaults.
void ResetDefaultLog() {
  Options none{};
  // A null handle stands for the process-wide default one. The empty list changes no option; the
  // call only yields the handle that qzlog_close then resets.
  qzlog_close(qzlog_config(nullptr, none.get()));
}

TEST_F(QzlogTest, LineFormatAfterLogCreated) {
  struct Row {
    const char* name;
    int flags;
    const char* format;
    const char* arg;
    const char* facility;
    const char* level;
    const char* message;
  };
  // The second row brings its own line feed and must still give one line, not a blank one after
  // it. The third must give a complete header with nothing behind it.
  const Row rows[] = {
      {"store error", QZLOG_ERR | QZLOG_FAC_STORE, "hello %s", "world", "Store", "Error",
       "hello world"},
      {"own line feed kept single", QZLOG_WARNING | QZLOG_FAC_LDAP, "ends %s\n", "here", "LDAP",
       "Warning", "ends here"},
      {"empty message", QZLOG_EMERG | QZLOG_FAC_STATS, "%s", "", "Stats", "Emergency", ""},
      {"every facility name", QZLOG_CRIT | QZLOG_FAC_PROTOCOL, "%s", "p", "Protocol", "Critical",
       "p"},
  };
  time_t before = time(nullptr);
  qzlog_handle* h = OpenLog(Basic("svc"));
  for (const Row& r : rows) qzlog(h, r.flags, r.format, r.arg);
  time_t after = time(nullptr);
  qzlog_close(h);

  std::vector<std::string> lines = Lines(Log("svc"));
  // The new file begins with its "Log created" line, so message i is at line i + 1.
  ASSERT_EQ(lines.size(), std::size(rows) + 1);
  long created = CreatedTime(lines[0]);
  EXPECT_GE(created, before) << lines[0];
  EXPECT_LE(created, after) << lines[0];
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    Parsed p;
    ASSERT_TRUE(Parse(lines[i + 1], &p)) << lines[i + 1];
    EXPECT_EQ(p.process, "proc");
    EXPECT_EQ(p.pid, getpid());
    EXPECT_EQ(p.facility, rows[i].facility);
    EXPECT_EQ(p.level, rows[i].level);
    EXPECT_EQ(p.message, rows[i].message);
  }
  struct stat st;
  // The test made neither the file nor the directory, so both modes are those the logger chose.
  ASSERT_EQ(stat(Log("svc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(inst_.logdir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(QzlogTest, NewFileGoesToTheServerUser) {
  uid_t uid;
  gid_t gid;
  if (geteuid() != 0 || !ovktest::ServiceUser(&uid, &gid)) GTEST_SKIP() << "needs the superuser";
  // The options take names while ServiceUser gives ids, so the group is looked up by its id first.
  struct group* gr = getgrgid(gid);
  ASSERT_NE(gr, nullptr);
  locktest::SetOption(inst_.cache(), "local.serveruid", "ovktest");
  locktest::SetOption(inst_.cache(), "local.servergid", gr->gr_name);
  qzlog_handle* h = OpenLog(Basic("owned"));
  qzlog(h, QZLOG_ERR, "x");
  qzlog_close(h);
  // Only one of the two names: nothing changes.
  locktest::SetOption(inst_.cache(), "local.servergid", "no-such-group-here");
  h = OpenLog(Basic("unowned"));
  qzlog(h, QZLOG_ERR, "x");
  qzlog_close(h);
  struct stat st;
  ASSERT_EQ(stat(Log("owned").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, uid);
  EXPECT_EQ(st.st_gid, gid);
  ASSERT_EQ(stat(Log("unowned").c_str(), &st), 0);
  // The user name is still valid here but the group name is not. The two apply as a pair, so the
  // file stays with the superuser who made it.
  EXPECT_EQ(st.st_uid, 0u);
}

TEST_F(QzlogTest, RawMessagesAreWrittenAlone) {
  qzlog_handle* h = OpenLog(Basic("raw"));
  // A raw text gets no header and no added line feed, so the next raw text continues the same
  // line. The two calls make one line and the framed message makes the second.
  qzlog(h, QZLOG_NOTICE | QZLOG_RAW, "no line feed");
  qzlog(h, QZLOG_NOTICE | QZLOG_RAW, "%s\n", "+more");
  qzlog(h, QZLOG_NOTICE, "framed");
  qzlog_close(h);
  std::vector<std::string> lines = Lines(Log("raw"));
  ASSERT_EQ(lines.size(), 2u);
  // An empty file written raw gets no "Log created" line.
  EXPECT_EQ(lines[0], "no line feed+more");
  Parsed p;
  ASSERT_TRUE(Parse(lines[1], &p)) << lines[1];
  EXPECT_EQ(p.message, "framed");
}

TEST_F(QzlogTest, LevelFilter) {
  struct Row {
    const char* name;
    const char* loglevel;  // nullptr: not configured
    int level;
    bool written;
  };
  // Each level is tried on both sides of its limit where that matters. A name the logger does not
  // know counts as Information, which lets through more than the default does.
  const Row rows[] = {
      {"default drops Information", nullptr, QZLOG_INFO, false},
      {"default keeps Notice", nullptr, QZLOG_NOTICE, true},
      {"Warning drops Notice", "Warning", QZLOG_NOTICE, false},
      {"Warning keeps Warning", "Warning", QZLOG_WARNING, true},
      {"any case", "eRRoR", QZLOG_WARNING, false},
      {"any case keeps worse", "eRRoR", QZLOG_ALERT, true},
      {"unknown name is Information", "verbose", QZLOG_INFO, true},
      {"unknown name drops Debug", "verbose", QZLOG_DEBUG, false},
      {"Nolog drops Emergency", "NOLOG", QZLOG_EMERG, false},
  };
  int i = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A file per row, so the line counts of the rows do not mix.
    std::string service = "level" + std::to_string(i++);
    Options o = r.loglevel != nullptr
                    ? Options{{"logdir", inst_.logdir()}, {"servicename", service},
                              {"loglevel", r.loglevel}}
                    : Options{{"logdir", inst_.logdir()}, {"servicename", service}};
    qzlog_handle* h = OpenLog(o);
    qzlog(h, r.level, "message");
    qzlog_close(h);
    // A dropped message does not even create the file, so a missing file counts as no lines.
    std::vector<std::string> lines =
        ovktest::FileExists(Log(service)) ? Lines(Log(service)) : std::vector<std::string>{};
    // A written message makes two lines: "Log created" and the message itself.
    EXPECT_EQ(lines.size(), r.written ? 2u : 0u);
  }
}

TEST_F(QzlogTest, NologEndsTheOptionList) {
  // The options are read in order and reading stops at Nolog, so the position of processname
  // behind it is what the test is about.
  Options first{{"logdir", inst_.logdir()},
                {"servicename", "quiet"},
                {"loglevel", "Nolog"},
                {"processname", "late"}};
  qzlog_handle* h = OpenLog(first);
  qzlog(h, QZLOG_EMERG, "dropped");
  EXPECT_FALSE(ovktest::FileExists(Log("quiet")));
  Options second{{"loglevel", "Debug"}};
  // Nolog is not final: a later list can raise the level again, and the directory and service name
  // read before Nolog are still in force.
  qzlog_config(h, second.get());
  qzlog(h, QZLOG_DEBUG, "kept");
  qzlog_close(h);
  std::vector<std::string> lines = Lines(Log("quiet"));
  ASSERT_EQ(lines.size(), 2u);
  Parsed p;
  ASSERT_TRUE(Parse(lines[1], &p)) << lines[1];
  EXPECT_EQ(p.process, "") << "processname after Nolog was applied";
  EXPECT_EQ(p.message, "kept");
}

TEST_F(QzlogTest, ErrnoExpansion) {
  struct Row {
    const char* name;
    int err;
    const char* format;
    const char* expected;
  };
  const std::string enoent = std::strerror(ENOENT);
  // The format is read from left to right and a doubled percent is taken as one unit. In "%%m" the
  // pair becomes a percent and the m is plain text; in "%%%m" the pair comes first and a real %m
  // follows. An errno of 0 gives "unknown error".
  const Row rows[] = {
      {"plain", ENOENT, "open: %m", "open: No such file or directory"},
      {"escaped stays", ENOENT, "open: %%m", "open: %m"},
      {"escaped percent then %m", ENOENT, "open: %%%m", "open: %No such file or directory"},
      {"no error", 0, "state: %m", "state: unknown error"},
      {"twice, with an argument", EACCES, "%m/%s/%m", "Permission denied/arg/Permission denied"},
  };
  qzlog_handle* h = OpenLog(Basic("errno"));
  for (const Row& r : rows) {
    // Set directly before the call, so no other library call can change it in between.
    errno = r.err;
    // Each row passes the argument although only the last format uses it; printf-style formats
    // ignore surplus arguments.
    qzlog(h, QZLOG_ERR, r.format, "arg");
  }
  qzlog_close(h);
  std::vector<std::string> lines = Lines(Log("errno"));
  ASSERT_EQ(lines.size(), std::size(rows) + 1);
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    Parsed p;
    ASSERT_TRUE(Parse(lines[i + 1], &p)) << lines[i + 1];
    EXPECT_EQ(p.message, rows[i].expected);
  }
}

TEST_F(QzlogTest, ErrnoIsKeptAcrossTheCall) {
  qzlog_handle* h = OpenLog(Basic("keep"));
  errno = EPIPE;
  // The first message creates the file and writes to it, and system calls on that path may set
  // errno. The caller must not notice.
  qzlog(h, QZLOG_ERR, "x");
  EXPECT_EQ(errno, EPIPE);
  qzlog_close(h);
}

TEST_F(QzlogTest, LongLinesAreCut) {
  const std::string big(5000, 'x');
  qzlog_handle* h = OpenLog(Basic("long"));
  qzlog(h, QZLOG_ERR, "%s", big.c_str());
  errno = ENOENT;
  // The expanded format "No such file or directory %s" (28 bytes) shortens the line
  // by its length plus one.
  qzlog(h, QZLOG_ERR, "%m %s", big.c_str());
  qzlog(h, QZLOG_ERR | QZLOG_RAW, "%s", big.c_str());
  qzlog_close(h);
  std::vector<std::string> lines = Lines(Log("long"));
  ASSERT_EQ(lines.size(), 4u);  // the raw text ends without a line feed
  // The header and the text together are cut to 3069 bytes, not the text alone; the raw line below
  // has the same limit with no header in it.
  EXPECT_EQ(lines[1].size(), 3069u);
  // "No such file or directory" has 25 characters and " %s" adds 3, which gives 28. One more makes
  // 29, so the line has 3069 - 29 = 3040 bytes.
  EXPECT_EQ(lines[2].size(), 3069u - 29u);
  EXPECT_EQ(lines[3].size(), 3069u);
  std::string all = ovktest::ReadFile(Log("long"));
  // Lines cannot show whether the last line was ended, so the raw text is checked here.
  EXPECT_NE(all.back(), '\n');
}

TEST_F(QzlogTest, TimestampCarriesTheZoneOffset) {
  struct Row {
    const char* tz;
    time_t when;
    const char* expected;
  };
  // In TZ a positive number lies west of Greenwich, so PST8 gives -0800 and IST-5:30 gives +0530.
  // 86400 is midnight of 2 January in UTC, and eight hours less is 16:00 on the 1st. In the last
  // row the sign covers the minutes as well: 12:00 UTC less 3:30 is 08:30, written -0330.
  const Row rows[] = {
      {"UTC0", 0, "01/Jan/1970:00:00:00 +0000"},
      {"IST-5:30", 0, "01/Jan/1970:05:30:00 +0530"},
      {"PST8", 86400, "01/Jan/1970:16:00:00 -0800"},
      {"PST8PDT,M3.2.0,M11.1.0", 1594728000, "14/Jul/2020:05:00:00 -0700"},  // daylight time
      {"PST8PDT,M3.2.0,M11.1.0", 1579003200, "14/Jan/2020:04:00:00 -0800"},
      {"NST3:30NDT,M3.2.0,M11.1.0", 1579003200, "14/Jan/2020:08:30:00 -0330"},
  };
  const char* old = getenv("TZ");
  // Copied, because the pointer from getenv may no longer be valid after setenv.
  std::string saved = old != nullptr ? old : "";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tz);
    setenv("TZ", r.tz, 1);
    char buf[40];
    EXPECT_STREQ(qzlog_gettimestamp(&r.when, buf), r.expected);
  }
  if (old != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // Makes the C library take up the restored zone, so later tests do not run in the zone of the
  // last row.
  tzset();
}

TEST_F(QzlogTest, SuperuserWritesButNeverRollsOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser";
  // A size limit of 10 bytes is less than a single line, so a writer that obeyed it would roll
  // over again and again.
  qzlog_handle* h = OpenLog(Options{{"logdir", inst_.logdir()},
                                    {"servicename", "root"},
                                    {"maxlogfilesize", "10"},
                                    {"rollovertime", "-5"}});
  for (int i = 0; i < 5; ++i) qzlog(h, QZLOG_ERR, "line %d", i);
  qzlog_rollover(h);
  qzlog_close(h);
  // "Log created" and five messages are all in the live file; even the explicit rollover has moved
  // nothing.
  EXPECT_EQ(Lines(Log("root")).size(), 6u);
  EXPECT_TRUE(RolledFiles(inst_.logdir(), "root").empty());
}

TEST_F(QzlogTest, UnwritableLogGoesToStandardError) {
  std::string err = inst_.file("stderr");
  // Runs in a child because standard error is redirected, which would otherwise hide the output of
  // the test program itself.
  EXPECT_EQ(RunChild([&] {
              int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
              dup2(fd, 2);
              // The log directory is a file: nothing can be created below it.
              ovktest::WriteFile(inst_.file("notadir"), "");
              qzlog_handle* h = OpenLog(Options{{"logdir", inst_.file("notadir")},
                                                {"servicename", "svc"},
                                                {"processname", "p"}});
              qzlog(h, QZLOG_ERR, "to stderr %d", 1);
              // With this option set the logger no longer falls back to standard error, so the
              // second message leaves no trace.
              qzlog_setoptions(1);
              qzlog(h, QZLOG_ERR, "suppressed");
              return 0;
            }),
            0);
  std::vector<std::string> lines = Lines(err);
  // One line and no "Log created" before it: that line belongs to files only.
  ASSERT_EQ(lines.size(), 1u);
  Parsed p;
  ASSERT_TRUE(Parse(lines[0], &p)) << lines[0];
  EXPECT_EQ(p.message, "to stderr 1");
}

// As the superuser (who writes without locks) the logger used to append to the file a
// planted link names and give it to the server user.
TEST_F(QzlogTest, LogFilesAreNeverWrittenThroughALink) {
  MakeLogDir();
  const std::string victim = inst_.file("victim");
  ovktest::WriteFile(victim, "keep\n");
  ASSERT_EQ(symlink(victim.c_str(), Log("linked").c_str()), 0);
  // With a server user configured, a log file the logger makes is handed over. A link that was
  // followed could thus show in two ways, in the content of the target or in its owner.
  locktest::SetOption(inst_.cache(), "local.serveruid", "nobody");
  locktest::SetOption(inst_.cache(), "local.servergid", "nogroup");
  std::string err = inst_.file("stderr");
  EXPECT_EQ(RunChild([&] {
              int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
              dup2(fd, 2);
              qzlog_handle* h = OpenLog(Basic("linked"));
              qzlog(h, QZLOG_ERR, "not through the link");
              qzlog_close(h);
              return 0;
            }),
            0);
  EXPECT_EQ(ovktest::ReadFile(victim), "keep\n");
  struct stat st;
  ASSERT_EQ(stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, geteuid());
  // The message is not lost: a log file that cannot be used sends it to standard error.
  EXPECT_NE(ovktest::ReadFile(err).find("not through the link"), std::string::npos);
}

TEST_F(QzlogTest, LogDirectoryWritableByOthersIsRefused) {
  MakeLogDir();
  // The sticky bit does not make a directory that all can write to acceptable.
  ASSERT_EQ(chmod(inst_.logdir().c_str(), 01777), 0);
  std::string err = inst_.file("stderr");
  EXPECT_EQ(RunChild([&] {
              int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
              dup2(fd, 2);
              qzlog_handle* h = OpenLog(Basic("open"));
              qzlog(h, QZLOG_ERR, "kept out of the directory");
              qzlog_close(h);
              return 0;
            }),
            0);
  EXPECT_FALSE(ovktest::FileExists(Log("open")));
  EXPECT_NE(ovktest::ReadFile(err).find("kept out of the directory"), std::string::npos);
}

// A log file that exists already (made by another process, or planted) is written,
// and keeps its owner.
TEST_F(QzlogTest, OnlyALogFileTheLoggerMadeGoesToTheServerUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser";
  MakeLogDir();
  // The file is empty, so it gets a "Log created" line just as a new one would; the two lines
  // counted below are that one and the message. Its owner still must not change, because the
  // logger did not make it.
  ovktest::WriteFile(Log("existing"), "");
  locktest::SetOption(inst_.cache(), "local.serveruid", "nobody");
  locktest::SetOption(inst_.cache(), "local.servergid", "nogroup");
  qzlog_handle* h = OpenLog(Basic("existing"));
  qzlog(h, QZLOG_ERR, "into the existing file");
  qzlog_close(h);
  EXPECT_EQ(Lines(Log("existing")).size(), 2u);
  struct stat st;
  ASSERT_EQ(stat(Log("existing").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

// ---- Rollover -----------------------------------------------------------------

TEST_F(QzlogTest, RollsOverBySize) {
  REQUIRE_UNPRIVILEGED();
  MakeLogDir();
  constexpr int kLines = 12;
  ASSERT_EQ(AsUser([&] {
              qzlog_handle* h = OpenLog(Options{{"logdir", inst_.logdir()},
                                                {"servicename", "svc"},
                                                {"maxlogfilesize", "300"}});
              // The number in each text lets the checks below prove the order as well as the
              // count.
              for (int i = 0; i < kLines; ++i) qzlog(h, QZLOG_ERR, "message %02d %s", i, "....");
              qzlog_close(h);
              return 0;
            }),
            0);
  std::vector<Rolled> rolled = RolledFiles(inst_.logdir(), "svc");
  // With time stamp, host and pid, twelve messages come to well over 600 bytes, so a limit of 300
  // is passed at least twice. The exact number depends on the length of the host name and pid, so
  // only a lower bound is checked.
  ASSERT_GE(rolled.size(), 2u);
  std::vector<std::string> messages;
  unsigned expect_seq = 1;
  for (const Rolled& r : rolled) {
    EXPECT_EQ(r.sequence, expect_seq++);
    std::vector<std::string> lines = Lines(r.path);
    ASSERT_FALSE(lines.empty());
    // The rolled name carries the time of the file's own "Log created" line.
    EXPECT_EQ(CreatedTime(lines[0]), static_cast<long>(r.created)) << r.path;
    // Starts at 1 to leave out the file's own "Log created" line. The rolled files come in
    // sequence order and the live file last, so messages ends up in the order of writing.
    for (size_t i = 1; i < lines.size(); ++i) messages.push_back(lines[i]);
  }
  std::vector<std::string> live = Lines(Log("svc"));
  ASSERT_FALSE(live.empty());
  EXPECT_GE(CreatedTime(live[0]), 0) << live[0];
  for (size_t i = 1; i < live.size(); ++i) messages.push_back(live[i]);
  // All twelve are there, so no message was lost or written twice when a file was exchanged.
  ASSERT_EQ(messages.size(), static_cast<size_t>(kLines));
  for (int i = 0; i < kLines; ++i) {
    Parsed p;
    ASSERT_TRUE(Parse(messages[i], &p)) << messages[i];
    char want[32];
    std::snprintf(want, sizeof want, "message %02d ....", i);
    EXPECT_EQ(p.message, want);
  }
}

// The creation time of a log file that was there before: from "(" in its first line,
// else its status-change time, never in the future. A forced rollover shows it in the
// rolled file's name.
TEST_F(QzlogTest, CreationTimeOfAnExistingFile) {
  REQUIRE_UNPRIVILEGED();
  MakeLogDir();
  time_t now = time(nullptr);
  struct Row {
    const char* name;
    std::string first_line;
    long expected;  // -1: the file's ctime; -2: the time of the rollover
  };
  // The number between the parentheses is taken from the first line whatever else that line says.
  // The third row's time lies 100000 seconds ahead, so the time of the rollover is used in its
  // place.
  const Row rows[] = {
      {"from its Log created line", "[x] h p[1]: General Information: Log created (1234567)", 1234567},
      {"first line without a parenthesis", "written by something else", -1},
      {"a time in the future becomes now", "created (" + std::to_string(now + 100000) + ")", -2},
  };
  int i = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string service = "ct" + std::to_string(i++);
    WriteOwned(Log(service), r.first_line + "\nmore\n");
    struct stat st;
    // Must come after WriteOwned, as a change of owner sets the status-change time, and before the
    // rollover, as a rename may set it too.
    ASSERT_EQ(stat(Log(service).c_str(), &st), 0);
    time_t before = time(nullptr);
    ASSERT_EQ(AsUser([&] {
                qzlog_handle* h =
                    OpenLog(Options{{"logdir", inst_.logdir()}, {"servicename", service}});
                qzlog_rollover(h);
                qzlog_close(h);
                return 0;
              }),
              0);
    time_t after = time(nullptr);
    std::vector<Rolled> rolled = RolledFiles(inst_.logdir(), service);
    ASSERT_EQ(rolled.size(), 1u);
    EXPECT_EQ(rolled[0].sequence, 1u);
    if (r.expected == -1) {
      EXPECT_EQ(rolled[0].created, static_cast<unsigned long>(st.st_ctime));
    } else if (r.expected == -2) {
      // The moment of the rollover is not known exactly, so it is held between the two times taken
      // around the child.
      EXPECT_GE(rolled[0].created, static_cast<unsigned long>(before));
      EXPECT_LE(rolled[0].created, static_cast<unsigned long>(after));
    } else {
      EXPECT_EQ(rolled[0].created, static_cast<unsigned long>(r.expected));
    }
    // A forced rollover with no message leaves no new file behind.
    EXPECT_FALSE(ovktest::FileExists(Log(service)));
  }
}

TEST_F(QzlogTest, RollsOverByAge) {
  REQUIRE_UNPRIVILEGED();
  MakeLogDir();
  // The file says it is 1000 seconds old, twice the limit of 500, although it is created only now.
  // A rollover therefore proves that the age comes from the line and not from the file system.
  long old = static_cast<long>(time(nullptr)) - 1000;
  WriteOwned(Log("aged"), "[x] h p[1]: General Information: Log created (" + std::to_string(old) +
                              ")\n");
  ASSERT_EQ(AsUser([&] {
              qzlog_handle* h = OpenLog(Options{{"logdir", inst_.logdir()},
                                                {"servicename", "aged"},
                                                {"rollovertime", "500"}});
              qzlog(h, QZLOG_ERR, "into a fresh file");
              qzlog(h, QZLOG_ERR, "and again");
              qzlog_close(h);
              return 0;
            }),
            0);
  std::vector<Rolled> rolled = RolledFiles(inst_.logdir(), "aged");
  ASSERT_EQ(rolled.size(), 1u);
  EXPECT_EQ(rolled[0].created, static_cast<unsigned long>(old));
  // The old file was moved before the first message was written, so it still holds just its first
  // line.
  EXPECT_EQ(Lines(rolled[0].path).size(), 1u);
  std::vector<std::string> live = Lines(Log("aged"));
  // "Log created" and both messages: the new file is only moments old, so the second message does
  // not roll it again.
  ASSERT_EQ(live.size(), 3u);
  EXPECT_GT(CreatedTime(live[0]), old);
}

TEST_F(QzlogTest, EmptyFileForcedRolloverOnlyStartsIt) {
  REQUIRE_UNPRIVILEGED();
  MakeLogDir();
  ASSERT_EQ(AsUser([&] {
              qzlog_handle* h =
                  OpenLog(Options{{"logdir", inst_.logdir()}, {"servicename", "fresh"}});
              // There is nothing to move yet, so the call only creates the file with its "Log
              // created" line and uses up no sequence number.
              qzlog_rollover(h);
              qzlog_close(h);
              return 0;
            }),
            0);
  EXPECT_TRUE(RolledFiles(inst_.logdir(), "fresh").empty());
  std::vector<std::string> lines = Lines(Log("fresh"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_GE(CreatedTime(lines[0]), 0) << lines[0];
}

// What a rollover keeps of the rolled files already there.
TEST_F(QzlogTest, PruningOfRolledFiles) {
  REQUIRE_UNPRIVILEGED();
  long now = static_cast<long>(time(nullptr));
  struct File {
    unsigned sequence;
    long age;  // seconds before now, in the name
    size_t size;
  };
  struct Row {
    const char* name;
    std::vector<std::pair<const char*, std::string>> limits;
    std::vector<File> files;
    std::set<unsigned> remaining;  // the new rolled file included
  };
  std::vector<File> fifteen;
  for (unsigned s = 1; s <= 15; ++s) fifteen.push_back({s, 10, 10});
  // The new rolled file counts too. The first row's highest sequence is 7, so the next is 8
  // although lower numbers are free. Fifteen files and the new one make 16, of which ten stay: 7
  // to 16. With a limit of 3, files 4, 5, 6 and 7 are one too many, so 4 goes. In the last row 3
  // times 400 and about 100 make 1300 bytes; without file 1 it is about 900, under the limit of
  // 1000.
  const Row rows[] = {
      {"sequence goes above the highest", {}, {{3, 10, 10}, {7, 10, 10}}, {3, 7, 8}},
      {"expired files go", {{"expirytime", "1000"}}, {{1, 5000, 10}, {2, 10, 10}}, {2, 3}},
      {"maxlogfiles 10 keeps the newest ten", {{"maxlogfiles", "10"}}, fifteen,
       {7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {"maxlogfiles 3", {{"maxlogfiles", "3"}}, {{4, 10, 10}, {5, 10, 10}, {6, 10, 10}}, {5, 6, 7}},
      {"maxlogsize drops the oldest", {{"maxlogsize", "1000"}},
       {{1, 10, 400}, {2, 10, 400}, {3, 10, 400}}, {2, 3, 4}},
  };
  int i = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A directory per row, because the service name is the same in each and the rolled files would
    // mix.
    std::string dir = inst_.file("prune" + std::to_string(i++));
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    inst_.Own(dir);
    for (const File& f : r.files) {
      // The age is only in the name; on disk the files are all new. The expiry row thus shows that
      // the time in the name decides.
      WriteOwned(dir + "/svc." + std::to_string(f.sequence) + "." + std::to_string(now - f.age),
                 std::string(f.size, 'r'));
    }
    // The live file: 100 bytes.
    WriteOwned(dir + "/svc", "[x] h p[1]: General Information: Log created (" +
                                 std::to_string(now) + ")\n" + std::string(40, 'l') + "\n");
    ASSERT_EQ(AsUser([&] {
                Options base{{"logdir", dir}, {"servicename", "svc"}};
                qzlog_handle* h = OpenLog(base);
                std::vector<qzlog_option> limits;
                for (const auto& l : r.limits) {
                  limits.push_back({const_cast<char*>(l.first), const_cast<char*>(l.second.c_str())});
                }
                limits.push_back({nullptr, nullptr});
                // The limits come in a second list on a handle that is already configured, and
                // they have to apply to the rollover that follows.
                qzlog_config(h, limits.data());
                qzlog_rollover(h);
                qzlog_close(h);
                return 0;
              }),
              0);
    EXPECT_EQ(Sequences(RolledFiles(dir, "svc")), r.remaining);
  }
}

TEST_F(QzlogTest, PruningLeavesOtherNamesAlone) {
  REQUIRE_UNPRIVILEGED();
  MakeLogDir();
  // Each name misses the form <service>.<number>.<number> in one way: no time, a time that is not
  // a number, an ending after the time, or another service, one of which only starts with the same
  // letters.
  const char* others[] = {"svc.5", "svc.5.x", "svc.9.1.old", "svcx.9.1", "other.1.1"};
  for (const char* o : others) WriteOwned(inst_.logdir() + "/" + o, "o");
  WriteOwned(Log("svc"), "content\n");
  ASSERT_EQ(AsUser([&] {
              qzlog_handle* h = OpenLog(Options{{"logdir", inst_.logdir()},
                                                {"servicename", "svc"},
                                                {"maxlogfiles", "1"}});
              qzlog_rollover(h);
              qzlog_close(h);
              return 0;
            }),
            0);
  for (const char* o : others) EXPECT_TRUE(ovktest::FileExists(inst_.logdir() + "/" + o)) << o;
  // The new file has sequence 1, not 10, so "svc.9.1.old" and "svcx.9.1" are also ignored when the
  // next number is chosen.
  EXPECT_EQ(Sequences(RolledFiles(inst_.logdir(), "svc")), std::set<unsigned>{1});
}

TEST_F(QzlogTest, WriterReopensAfterAnotherProcessRolled) {
  REQUIRE_UNPRIVILEGED();
  MakeLogDir();
  Pipe to_a, from_a;
  // The first message and its "Log created" line already exceed 50 bytes. Writer a would therefore
  // want to roll over before its second message if it judged by the file it still has open.
  Options opts{{"logdir", inst_.logdir()}, {"servicename", "shared"}, {"maxlogfilesize", "50"}};
  pid_t a = Spawn([&] {
    if (!inst_.BecomeUser()) return 99;
    qzlog_handle* h = OpenLog(opts);
    qzlog(h, QZLOG_ERR, "first from a");
    // The pipes fix the order: a writes and reports, the parent has another process roll the file,
    // and only then is a released. Without them the rollover could come before the first message
    // or after the second.
    from_a.Send('1');
    to_a.Receive();
    qzlog(h, QZLOG_ERR, "second from a");
    qzlog_close(h);
    return 0;
  });
  ASSERT_EQ(from_a.Receive(), '1');
  ASSERT_EQ(AsUser([&] {
              qzlog_handle* h = OpenLog(opts);
              qzlog_rollover(h);
              qzlog_close(h);
              return 0;
            }),
            0);
  to_a.Send('2');
  ASSERT_EQ(Reap(a), 0);
  // Writer a found its file renamed: it did not roll the renamed file again but
  // started the new one.
  std::vector<Rolled> rolled = RolledFiles(inst_.logdir(), "shared");
  ASSERT_EQ(rolled.size(), 1u);
  // "Log created" and the first message; the second did not go into the renamed file.
  EXPECT_EQ(Lines(rolled[0].path).size(), 2u);
  std::vector<std::string> live = Lines(Log("shared"));
  ASSERT_EQ(live.size(), 2u);
  Parsed p;
  ASSERT_TRUE(Parse(live[1], &p)) << live[1];
  EXPECT_EQ(p.message, "second from a");
  EXPECT_EQ(p.pid, a);
}

// Writers that inherit one configured handle, as a master's workers do, across
// rollovers; serialised by the service's named mutex, or by the process mutex and the
// whole-file lock when the named mutex cannot be made.
TEST_F(QzlogTest, SeveralProcessesWriteOneLogIntact) {
  REQUIRE_UNPRIVILEGED();
  MakeLogDir();
  constexpr int kWriters = 4, kLines = 300;
  const std::string pad(60, '=');
  struct Row {
    const char* name;
    const char* service;
    bool block_named_mutex;
  };
  const Row rows[] = {{"named mutex", "many", false}, {"file lock", "locked", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.block_named_mutex) {
      // A directory where the mutex file should be: the mutex cannot be opened.
      mkdir(inst_.lockdir().c_str(), 0700);
      inst_.Own(inst_.lockdir());
      ASSERT_EQ(mkdir((inst_.lockdir() + "/gm_qzlog_mutex_" + r.service).c_str(), 0700), 0);
    }
    ASSERT_EQ(AsUser([&] {
                // Configured once before the writers are spawned, so they all share the inherited
                // handle. The size limit forces many rollovers, while the limits on file count and
                // total size are set so high that pruning removes nothing; otherwise lines could
                // not be counted afterwards.
                qzlog_handle* h = OpenLog(Options{{"logdir", inst_.logdir()},
                                                  {"servicename", r.service},
                                                  {"processname", "writer"},
                                                  {"maxlogfilesize", "8000"},
                                                  {"maxlogfiles", "10000"},
                                                  {"maxlogsize", "100000000"}});
                std::vector<pid_t> kids;
                for (int w = 0; w < kWriters; ++w) {
                  kids.push_back(Spawn([&] {
                    for (int n = 0; n < kLines; ++n) {
                      qzlog(h, QZLOG_ERR, "pid %d line %d %s", static_cast<int>(getpid()), n,
                            pad.c_str());
                    }
                    return 0;
                  }));
                }
                int bad = 0;
                // A writer that fails has a status other than 0, which makes the sum and with it
                // the result of this child differ from 0.
                for (pid_t k : kids) bad += Reap(k);
                return bad;
              }),
              0);
    std::vector<std::string> paths{Log(r.service)};
    std::vector<Rolled> rolled = RolledFiles(inst_.logdir(), r.service);
    EXPECT_GE(rolled.size(), 2u);
    for (const Rolled& f : rolled) paths.push_back(f.path);
    std::map<long, std::set<int>> seen;
    int duplicates = 0, malformed = 0;
    for (const std::string& path : paths) {
      std::vector<std::string> lines = Lines(path);
      ASSERT_FALSE(lines.empty());
      EXPECT_GE(CreatedTime(lines[0]), 0) << path << ": " << lines[0];
      for (size_t i = 1; i < lines.size(); ++i) {
        Parsed p;
        int pid = 0, n = 0;
        char tail[128] = {};
        // A line counts as intact when its header parses, the pid in the text equals the one in
        // the header and all 60 pad characters follow. Two lines written into each other fail at
        // least one of these. The width 127 leaves room for the NUL in tail.
        if (!Parse(lines[i], &p) ||
            std::sscanf(p.message.c_str(), "pid %d line %d %127s", &pid, &n, tail) != 3 ||
            pad != tail || pid != p.pid || p.process != "writer") {
          // Shows the first four bad lines only, but goes on counting, so a broken run does not
          // flood the output.
          if (++malformed < 5) ADD_FAILURE() << path << ": " << lines[i];
          continue;
        }
        // insert reports false when this writer's line number was seen before.
        if (!seen[pid].insert(n).second) ++duplicates;
      }
    }
    EXPECT_EQ(malformed, 0);
    EXPECT_EQ(duplicates, 0);
    ASSERT_EQ(seen.size(), static_cast<size_t>(kWriters));
    for (const auto& [pid, lines] : seen) {
      // The numbers of one writer are distinct in the set, so a size of 300 means that each of its
      // lines arrived.
      EXPECT_EQ(lines.size(), static_cast<size_t>(kLines)) << pid;
    }
  }
}

// ---- The whole-file lock ------------------------------------------------------------

// Makes the named mutex of service impossible to open (a directory where its file
// should be), so that the logger serialises with the process mutex and the file lock.
void BlockNamedMutex(const locktest::Instance& inst, const std::string& service) {
  // The result is ignored, as the lock directory may have been made before. Only the mutex of the
  // named service is blocked; other services are not affected.
  mkdir(inst.lockdir().c_str(), 0700);
  inst.Own(inst.lockdir());
  mkdir((inst.lockdir() + "/gm_qzlog_mutex_" + service).c_str(), 0700);
}

// Messages of a log file ("Level: text"), without its "Log created" lines.
std::vector<std::string> Messages(const std::string& path) {
  // Lines that do not parse are left out without a word, so this helper suits tests that compare
  // the whole list they expect.
  std::vector<std::string> out;
  for (const std::string& line : Lines(path)) {
    Parsed p;
    if (Parse(line, &p) && CreatedTime(line) < 0) out.push_back(p.level + ": " + p.message);
  }
  return out;
}

// A refresh logs the parse error of its file while it holds the cache's write lock. On
// the file lock, that write used to open the lock environment, which reads the lock
// directory from that same cache: the refresh never returned.
TEST_F(QzlogTest, RefreshOfABrokenFileLogsOnTheFileLock) {
  REQUIRE_UNPRIVILEGED();
  MakeLogDir();
  BlockNamedMutex(inst_, "refresh");
  const std::string conf = inst_.file("ovk.conf");
  WriteOwned(conf, "local.instance.lockdir.path = \"" + inst_.lockdir() + "\"\n");
  EXPECT_EQ(AsUser([&] {
              alarm(60);  // a hung refresh ends the child by the signal
              // The child inherits the default handle as the parent left it, so it is reset before
              // it is configured anew.
              ResetDefaultLog();
              config_cache* cache = config_newcache_fromfile(conf.c_str(), nullptr);
              if (cache == nullptr) return 2;
              // Has to come before logging is configured, so that the logger finds its lock
              // directory in the very cache that is refreshed below.
              config_setdefaultcache(cache);
              qzlog_config(nullptr, Basic("refresh").get());
              ovktest::WriteFile(conf, "a = 1\n#broken\n");
              // The new content has an illegal second line, so the refresh returns 1 and must keep
              // the old options. The valid "a = 1" before the error does not count either.
              int r = config_refresh(cache);
              // Shows that the log still works once the refresh has returned.
              qzlog(nullptr, QZLOG_ERR, "after the refresh");
              // The old options stay.
              char* dir = config_get_stringcopy(cache, "local.instance.lockdir.path", nullptr);
              // The broken file no longer names a lock directory, so finding the old value means
              // the previous options were kept.
              bool kept = dir != nullptr && inst_.lockdir() == dir;
              std::free(dir);
              // Tells the failures apart: 2 when the first file could not be loaded, 3 when the
              // refresh gave another result or lost the old options. A hang ends by the alarm
              // signal instead.
              return r == 1 && kept ? 0 : 3;
            }),
            0);
  EXPECT_EQ(Messages(Log("refresh")),
            (std::vector<std::string>{"Error: func=_configdrv_file_readoption; error=option name "
                                      "contains illegal character; line=#broken",
                                      "Error: after the refresh"}));
}

// A lock environment that cannot be set up leaves the messages unlocked, not lost; the
// problem is reported once.
TEST_F(QzlogTest, WritesWithoutAUsableLockEnvironment) {
  REQUIRE_UNPRIVILEGED();
  MakeLogDir();
  const std::string readonly = inst_.file("readonly");
  // Mode 0500 lets the user list and enter the directory but not create the lock files in it.
  ASSERT_EQ(mkdir(readonly.c_str(), 0500), 0);
  inst_.Own(readonly);
  struct Row {
    const char* name;
    std::string lockdir;
    const char* service;
  };
  const Row rows[] = {
      {"lock directory cannot be made", inst_.file("missing/lock"), "missing"},
      {"lock directory not writable", readonly, "readonly"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Set in the parent; the child gets the changed cache through the fork.
    locktest::SetOption(inst_.cache(), "local.instance.lockdir.path", r.lockdir);
    EXPECT_EQ(AsUser([&] {
                ResetDefaultLog();
                qzlog_config(nullptr, Basic(r.service).get());
                for (int i = 0; i < 3; ++i) qzlog(nullptr, QZLOG_ERR, "message %d", i);
                return 0;
              }),
              0);
    std::vector<std::string> messages = Messages(Log(r.service));
    std::vector<std::string> written, reports;
    for (const std::string& m : messages) {
      // rfind with position 0 can match only at the start, which makes this a test for a prefix.
      // The reason after the colon differs between the rows and is not compared.
      if (m.rfind("Critical: cannot open locking subsystem: ", 0) == 0) reports.push_back(m);
      if (m.rfind("Error: message ", 0) == 0) written.push_back(m);
    }
    EXPECT_EQ(written, (std::vector<std::string>{"Error: message 0", "Error: message 1",
                                                 "Error: message 2"}));
    // Three messages meet the same problem, but only one report may appear beside them.
    EXPECT_EQ(reports.size(), 1u) << ::testing::PrintToString(messages);
  }
}

// ---- Options from the configuration ------------------------------------------------

std::map<std::string, std::string> AsMap(const qzlog_option* list) {
  // Turns an option list into a map, which loses the order and keeps the last of two equal names.
  // A null list gives an empty map, and a missing value becomes "(null)", since a string cannot be
  // built from a null pointer.
  std::map<std::string, std::string> out;
  for (const qzlog_option* o = list; o != nullptr && o->name != nullptr; ++o) {
    out[o->name] = o->value != nullptr ? o->value : "(null)";
  }
  return out;
}

TEST_F(QzlogTest, LogConfigFromTheCache) {
  config_cache* c = inst_.cache();
  // INSTANCEDIR is replaced only at the head of logdir and only before a slash or backslash:
  // "INSTANCEDIR/logs" becomes the instance path plus "/logs". The loglevel below with the same
  // beginning is kept as it is, and so is the word with no separator.
  locktest::SetOption(c, "logfile.svc.logdir", "INSTANCEDIR/logs");
  locktest::SetOption(c, "logfile.svc.loglevel", "INSTANCEDIR/kept");
  // A key one level deeper is no option of the service, so it must not appear in the list.
  locktest::SetOption(c, "logfile.svc.sub.key", "not a leaf");
  locktest::SetOption(c, "logfile.back.logdir", "INSTANCEDIR\\logs");
  locktest::SetOption(c, "logfile.word.logdir", "INSTANCEDIRlogs");
  // The entry that a null or empty service name leads to.
  locktest::SetOption(c, "logfile.default.maxlogfiles", "4");
  struct Row {
    const char* name;
    const char* service;
    const char* process;
    std::map<std::string, std::string> expected;
  };
  const std::string base = inst_.path();
  const Row rows[] = {
      {"instance directory substituted",
       "svc",
       "proc",
       {{"servicename", "svc"},
        {"processname", "proc"},
        {"logdir", base + "/logs"},
        {"loglevel", "INSTANCEDIR/kept"}}},
      {"backslash form", "back", nullptr, {{"servicename", "back"}, {"logdir", base + "\\logs"}}},
      {"word without separator kept", "word", nullptr,
       {{"servicename", "word"}, {"logdir", "INSTANCEDIRlogs"}}},
      {"no service is default", nullptr, nullptr,
       {{"servicename", "default"}, {"maxlogfiles", "4"}}},
      {"empty service is default", "", nullptr, {{"servicename", "default"}, {"maxlogfiles", "4"}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    qzlog_option* list = config_getlogconfig(r.service, r.process);
    ASSERT_NE(list, nullptr);
    // Checked on the list itself because the map does not keep the order. The service name has to
    // lead, so that it is known when the options behind it are read.
    EXPECT_EQ(std::string(list[0].name), "servicename");
    EXPECT_EQ(AsMap(list), r.expected);
    qzlog_freelogconfig(list);
  }
}

TEST_F(QzlogTest, DefaultLogReportsConfigurationProblems) {
  // The default log goes to a file so that its messages can be read.
  Options main{{"logdir", inst_.logdir()}, {"servicename", "main"}};
  qzlog_config(nullptr, main.get());

  // The look-up reports the missing options to the default log. config_initlog below fails over
  // the same look-up and leaves the same text, so the message is expected twice.
  EXPECT_EQ(config_getlogconfig("absent", "p"), nullptr);
  EXPECT_EQ(config_initlog("absent", "p"), -1);
  // The warning names the option in full, with the service in it. This works because servicename
  // stands before the bad value; the handle below has no service name, so its warning shows a
  // question mark.
  qzlog_handle* h = OpenLog(Options{{"servicename", "s2"}, {"syslogfacility", "bogus"}});
  qzlog_close(h);
  h = OpenLog(Options{{"syslogfacility", "LOCAL0"}});  // names are lower case
  qzlog_close(h);
  // Done before the file is read, so the default log is finished with it and later tests do not
  // write there.
  ResetDefaultLog();

  std::vector<std::string> messages;
  for (const std::string& line : Lines(Log("main"))) {
    Parsed p;
    if (Parse(line, &p) && CreatedTime(line) < 0) messages.push_back(p.level + ": " + p.message);
  }
  const std::string missing =
      "Error: func=configmsg_getlogconfig; error=logfile configuration options do not exist; "
      "service=logfile.absent";
  EXPECT_EQ(messages, (std::vector<std::string>{
                          missing, missing,
                          "Warning: invalid value for option logfile.s2.syslogfacility: bogus ",
                          "Warning: invalid value for option logfile.?.syslogfacility: LOCAL0 "}));
}

TEST_F(QzlogTest, InitlogConfiguresTheDefaultLog) {
  locktest::SetOption(inst_.cache(), "logfile.app.logdir", "INSTANCEDIR/applogs");
  locktest::SetOption(inst_.cache(), "logfile.app.loglevel", "Debug");
  // The applogs directory does not exist yet; the logger makes it for the first message.
  ASSERT_EQ(config_initlog("app", "appproc"), 0);
  qzlog(nullptr, QZLOG_DEBUG | QZLOG_FAC_USER, "through the default %s", "handle");
  // The default handle outlives this test, so its options must not be left in force for the next
  // one.
  ResetDefaultLog();
  std::vector<std::string> lines = Lines(inst_.file("applogs/app"));
  ASSERT_EQ(lines.size(), 2u);
  Parsed p;
  ASSERT_TRUE(Parse(lines[1], &p)) << lines[1];
  EXPECT_EQ(p.process, "appproc");
  EXPECT_EQ(p.facility, "User");
  EXPECT_EQ(p.level, "Debug");
  EXPECT_EQ(p.message, "through the default handle");
}

TEST_F(QzlogTest, FirstNamesAndDirectoryStay) {
  qzlog_handle* h = OpenLog(Basic("first"));
  // A second list may change how much is logged but not where or under which names: directory,
  // service and process stay as first set. The upper-case LOGLEVEL still counts, so option names
  // are matched in any case.
  Options later{{"logdir", inst_.file("elsewhere")},
                {"servicename", "second"},
                {"processname", "other"},
                {"LOGLEVEL", "Debug"}};
  qzlog_config(h, later.get());
  // Written only if the new level took effect, since the default level drops Debug.
  qzlog(h, QZLOG_DEBUG, "after refresh");
  qzlog_close(h);
  // The new directory was not made either, so the later logdir was ignored completely.
  EXPECT_FALSE(ovktest::FileExists(inst_.file("elsewhere")));
  std::vector<std::string> lines = Lines(Log("first"));
  ASSERT_EQ(lines.size(), 2u);
  Parsed p;
  ASSERT_TRUE(Parse(lines[1], &p)) << lines[1];
  EXPECT_EQ(p.process, "proc");
  EXPECT_EQ(p.level, "Debug");
  // The service's named mutex is in the lock directory.
  EXPECT_TRUE(ovktest::FileExists(inst_.lockdir() + "/gm_qzlog_mutex_first"));
}

}  // namespace
