// Pidfiles, service switches and partitions: these read the process's default cache,
// which every test here sets up afresh and removes again.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "ovk_testsupport.h"

namespace {

// Runs the pidfile, ownership, service switch and partition calls against real files in a
// temporary directory. The calls under test that look up settings take no cache argument, so SetUp
// installs one as the process default and sets local.instancedir, which puts pidfiles in the
// config directory made there. Tests then change settings through Set, call the library, and
// compare results with the file's text, mode and owner. The default cache is shared process state,
// so a test that swaps it has to put cache_ back before it ends.
class ConfigInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cache_ = config_newcache();
    ASSERT_NE(cache_, nullptr);
    config_setdefaultcache(cache_);
    ASSERT_EQ(mkdir(dir_.file("config").c_str(), 0700), 0);
    Set("local.instancedir", dir_.path());
  }
  // The default is cleared before the cache is freed, so the process never holds a default that
  // points at released memory.
  void TearDown() override {
    config_setdefaultcache(nullptr);
    config_freecache(cache_);
  }
  // Wraps one string as the null-terminated array config_set_values expects. The ASSERT returns
  // from this helper only; a failed call marks the test as failed but the test body goes on.
  void Set(const char* name, const std::string& value) {
    char* values[] = {const_cast<char*>(value.c_str()), nullptr};
    ASSERT_EQ(config_set_values(cache_, name, values, 0, 0), 0);
  }
  // Gives the place used while local.instance.pidfile.path is unset. Tests that set that option
  // build the path themselves.
  std::string Pidfile(const std::string& service) const {
    return dir_.file("config/pidfile." + service);
  }
  // Builds one expected pidfile line: pid 10 with "init" gives "10 init\n", and with a null state
  // just "10\n".
  static std::string Line(pid_t pid, const char* state) {
    return std::to_string(pid) + (state ? std::string(" ") + state : "") + "\n";
  }

  ovktest::TempDir dir_{"cfginst"};
  config_cache* cache_ = nullptr;
};

TEST_F(ConfigInstanceTest, WriteAndReadBack) {
  ASSERT_EQ(config_writepidfile("http", "init"), 0);
  EXPECT_EQ(ovktest::ReadFile(Pidfile("http")), Line(getpid(), "init"));
  struct stat st;
  ASSERT_EQ(stat(Pidfile("http").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  pid_t pid = 0;
  // Starts as "x" so that a read which stores no state cannot pass for one that does.
  char state[CONFIG_PIDFILE_STATE_SIZE] = "x";
  EXPECT_EQ(config_readpidfile("http", &pid, state), 0);
  EXPECT_EQ(pid, getpid());
  EXPECT_STREQ(state, "init");

  // Writing again truncates; without a state the line holds the pid alone.
  ASSERT_EQ(config_writepidfile("http", nullptr), 0);
  EXPECT_EQ(ovktest::ReadFile(Pidfile("http")), Line(getpid(), nullptr));
  EXPECT_EQ(config_readpidfile("http", &pid, state), 0);
  // The state must be overwritten with an empty string; the "init" from the read before would
  // otherwise look like the current state.
  EXPECT_STREQ(state, "");
  // The state buffer is optional; a null pointer still gives success.
  EXPECT_EQ(config_readpidfile("http", &pid, nullptr), 0);
}

TEST_F(ConfigInstanceTest, WorkersAppendTheirOwnLines) {
  ASSERT_EQ(config_writepidfile("http", "ready"), 0);
  std::vector<pid_t> workers;
  for (int i = 0; i < 2; ++i) {
    // Appending happens in a real child process so that the line carries the child's own pid.
    // Waiting inside the loop fixes the order of the lines, which the checks below rely on.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit ends the child without returning into the test framework or flushing output buffers
    // copied from the parent. The exit code carries the result back.
    if (child == 0) _exit(config_appendpidfile("http", "child_process") == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    workers.push_back(child);
  }
  EXPECT_EQ(ovktest::ReadFile(Pidfile("http")),
            Line(getpid(), "ready") + Line(workers[0], "child_process") +
                Line(workers[1], "child_process"));

  pid_t* pids = nullptr;
  // The upper-case word finds the lower-case lines, and the service's own "ready" line is not
  // counted.
  EXPECT_EQ(config_readpidfile_list("http", &pids, "CHILD_PROCESS"), 2);
  ASSERT_NE(pids, nullptr);
  EXPECT_EQ(pids[0], workers[0]);
  EXPECT_EQ(pids[1], workers[1]);
  // A zero pid ends the array, one slot after the two counted entries. The caller owns the array
  // and releases it with free.
  EXPECT_EQ(pids[2], 0);
  std::free(pids);

  pid_t pid = 0;
  char state[CONFIG_PIDFILE_STATE_SIZE];
  EXPECT_EQ(config_readpidfile("http", &pid, state), 0);  // the service's own line
  EXPECT_EQ(pid, getpid());
  EXPECT_STREQ(state, "ready");
}

TEST_F(ConfigInstanceTest, ReadPidfileList) {
  struct Case {
    const char* name;
    const char* text;  // nullptr: no pidfile
    const char* state;
    int result;
    std::vector<pid_t> pids;
  };
  // The result -1 means that no list could be made: no state asked for, no pidfile, or an empty
  // one. A file with lines but no match gives 0 and still an array. Of the six lines in the
  // "positive numbers" case only " 13 child_process" counts: leading space is allowed, while 0,
  // -5, letters, an empty line and a number beyond the range of pid_t are passed over.
  const Case cases[] = {
      {"no state", "10 init\n", nullptr, -1, {}},
      {"no pidfile", nullptr, "init", -1, {}},
      {"empty pidfile", "", "init", -1, {}},
      {"matches ignore case", "10 ready\n11 child_process\n12 Child_Process\n", "child_process",
       2, {11, 12}},
      {"none match", "10 ready\n", "child_process", 0, {}},
      {"no line end at the end", "10 ready\n11 child_process", "child_process", 1, {11}},
      {"pids must be positive numbers",
       "0 child_process\n-5 child_process\nabc child_process\n\n 13 child_process\n"
       "99999999999 child_process\n",
       "child_process", 1, {13}},
      {"word must be whole", "10 child_processes\n11 child\n", "child_process", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the file of the case before, so that the "no pidfile" case really has none. The
    // result is ignored because the first case has nothing to remove.
    unlink(Pidfile("svc").c_str());
    if (c.text != nullptr) ovktest::WriteFile(Pidfile("svc"), c.text);
    pid_t* pids = nullptr;
    EXPECT_EQ(config_readpidfile_list("svc", &pids, c.state), c.result);
    // On failure the pointer stays null, so there is nothing to walk or free.
    if (c.result < 0) {
      EXPECT_EQ(pids, nullptr);
      continue;
    }
    ASSERT_NE(pids, nullptr);
    std::vector<pid_t> got;
    // Walks to the zero terminator instead of using the returned count, so the comparison below
    // checks the terminator as well.
    for (pid_t* p = pids; *p != 0; ++p) got.push_back(*p);
    EXPECT_EQ(got, c.pids);
    std::free(pids);
  }
}

TEST_F(ConfigInstanceTest, ReadPidfileResults) {
  struct Case {
    const char* name;
    const char* text;
    int result;
    pid_t pid;
    const char* state;
  };
  // The pid is the first thing after any leading white space and the state is the next word; later
  // words are ignored, so "\n  42\tinit extra\n" gives 42 and "init". Result 2 stands for a file
  // that holds no usable pid.
  const Case cases[] = {
      {"pid and state", "42 ready\n", 0, 42, "ready"},
      {"leading blank lines", "\n  42\tinit extra\n", 0, 42, "init"},
      {"pid alone", "42", 0, 42, ""},
      {"empty file", "", 2, -1, nullptr},
      {"no number", "ready 42\n", 2, -1, nullptr},
      {"zero", "0 ready\n", 2, -1, nullptr},
      {"negative", "-42 ready\n", 2, -1, nullptr},
      {"too large", "99999999999 ready\n", 2, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ovktest::WriteFile(Pidfile("svc"), c.text);
    pid_t pid = -1;
    // The preset pid of -1 and the word "untouched" show that a failed read leaves both outputs as
    // they were.
    char state[CONFIG_PIDFILE_STATE_SIZE] = "untouched";
    EXPECT_EQ(config_readpidfile("svc", &pid, state), c.result);
    EXPECT_EQ(pid, c.pid);
    EXPECT_STREQ(state, c.state ? c.state : "untouched");
  }
  // A pidfile that does not exist gives the system's error number, and both output pointers may be
  // null.
  EXPECT_EQ(config_readpidfile("missing", nullptr, nullptr), ENOENT);
}

TEST_F(ConfigInstanceTest, LongStateWordIsCutToTheBuffer) {
  ovktest::WriteFile(Pidfile("svc"), "42 " + std::string(200, 'w') + "\n");
  // Eight spare bytes filled with '#' lie behind the size the library may use. The word is cut to
  // one less than that size, leaving room for the terminator, and a changed '#' would reveal a
  // write past the end.
  char buffer[CONFIG_PIDFILE_STATE_SIZE + 8];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(config_readpidfile("svc", nullptr, buffer), 0);
  EXPECT_EQ(std::string(buffer), std::string(CONFIG_PIDFILE_STATE_SIZE - 1, 'w'));
  for (size_t i = CONFIG_PIDFILE_STATE_SIZE; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#');
}

TEST_F(ConfigInstanceTest, RemovePidfile) {
  // Removing a pidfile that is not there counts as success.
  EXPECT_EQ(config_removepidfile("none"), 0);
  ASSERT_EQ(config_writepidfile("svc", "init"), 0);
  EXPECT_EQ(config_removepidfile("svc"), 0);
  EXPECT_FALSE(ovktest::FileExists(Pidfile("svc")));
  // Something that cannot be unlinked gives the system's error number.
  ASSERT_EQ(mkdir(Pidfile("dir").c_str(), 0700), 0);
  // EISDIR is what unlink reports for a directory on Linux.
  EXPECT_EQ(config_removepidfile("dir"), EISDIR);
}

TEST_F(ConfigInstanceTest, PidfileDirectoryIsCreatedOwnerOnly) {
  // This directory does not exist yet; the first write has to create it.
  const std::string piddir = dir_.file("run");
  Set("local.instance.pidfile.path", piddir);
  ASSERT_EQ(config_writepidfile("admin", "init"), 0);
  struct stat st;
  ASSERT_EQ(stat(piddir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(ovktest::ReadFile(piddir + "/pidfile.admin"), Line(getpid(), "init"));
  EXPECT_FALSE(ovktest::FileExists(Pidfile("admin")));
  // An existing directory is fine.
  EXPECT_EQ(config_appendpidfile("admin", "child_process"), 0);
  pid_t pid = 0;
  EXPECT_EQ(config_readpidfile("admin", &pid, nullptr), 0);
  EXPECT_EQ(config_removepidfile("admin"), 0);
  EXPECT_FALSE(ovktest::FileExists(piddir + "/pidfile.admin"));
}

TEST_F(ConfigInstanceTest, PidfileDirectoryFailures) {
  ovktest::WriteFile(dir_.file("plainfile"), "x");
  struct Case {
    const char* name;
    std::string piddir;
  };
  // Only the last path component can be created, so "no/such/dir" fails because its parents are
  // absent. Both failures give 1, not an error number.
  const Case cases[] = {
      {"a file in the way", dir_.file("plainfile")},
      {"missing parent", dir_.file("no/such/dir")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set("local.instance.pidfile.path", c.piddir);
    EXPECT_EQ(config_writepidfile("admin", "init"), 1);
    EXPECT_EQ(config_appendpidfile("admin", "init"), 1);
  }
}

TEST_F(ConfigInstanceTest, PidfileThatCannotBeCreatedGivesErrno) {
  // With no pidfile directory configured, the missing place shows up as the error number ENOENT,
  // unlike the 1 given for a configured directory that cannot be made.
  Set("local.instancedir", dir_.file("nowhere"));
  EXPECT_EQ(config_writepidfile("admin", "init"), ENOENT);
}

TEST_F(ConfigInstanceTest, DefaultPlaceIsConfigBelowTheWorkingDirectory) {
  // Neither local.instancedir nor local.instance.pidfile.path: "./config/pidfile.admin".
  config_setdefaultcache(nullptr);
  // The fixture's cache already has local.instancedir set, so a second, empty cache is needed to
  // reach the fallback.
  config_cache* empty = config_newcache();
  config_setdefaultcache(empty);
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  // Results are kept in variables and checked only after the working directory and default cache
  // are restored, since both belong to the whole process.
  int written = config_writepidfile("admin", "init");
  pid_t pid = 0;
  int read = config_readpidfile("admin", &pid, nullptr);
  ASSERT_EQ(chdir(cwd), 0);
  config_setdefaultcache(cache_);
  config_freecache(empty);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(read, 0);
  EXPECT_EQ(ovktest::ReadFile(Pidfile("admin")), Line(getpid(), "init"));
}

TEST_F(ConfigInstanceTest, PidfileGoesToTheServerUser) {
  // Giving a file to another user takes root privilege, so there is nothing to observe for other
  // users.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  Set("local.serveruid", "nobody");
  Set("local.servergid", "nogroup");
  ASSERT_EQ(config_writepidfile("svc", "init"), 0);
  struct stat st;
  ASSERT_EQ(stat(Pidfile("svc").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

// With a link planted at the pidfile's name the service used to truncate the file it
// names, write its line there and give it to the server user.
TEST_F(ConfigInstanceTest, PidfilesAreNeverWrittenThroughALink) {
  const std::string victim = dir_.file("victim");
  ovktest::WriteFile(victim, "keep\n");
  ASSERT_EQ(symlink(victim.c_str(), Pidfile("admin").c_str()), 0);
  // With a server user set, a change of owner that went through the link would show in the
  // victim's uid when the test runs as root.
  Set("local.serveruid", "nobody");
  Set("local.servergid", "nogroup");
  EXPECT_EQ(config_writepidfile("admin", "init"), ELOOP);
  EXPECT_EQ(config_appendpidfile("admin", "child_process"), ELOOP);
  EXPECT_EQ(ovktest::ReadFile(victim), "keep\n");
  struct stat st;
  ASSERT_EQ(stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, geteuid());
}

// Anyone could plant names in a directory that others may write, sticky or not.
TEST_F(ConfigInstanceTest, PidfileDirectoryWritableByOthersIsRefused) {
  struct Case {
    const char* name;
    const char* option;  // NULL: the default place, config below the instance
    mode_t mode;
  };
  // The default place first: a configured directory cannot be unset again.
  const Case cases[] = {
      {"default directory", nullptr, 0777},
      {"configured directory", "local.instance.pidfile.path", 0777},
      {"configured sticky directory", "local.instance.pidfile.path", 01777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = dir_.file("config");
    if (c.option != nullptr) {
      // The mode becomes part of the name in decimal: 0777 gives "open511" and 01777 gives
      // "open1023". Distinct names keep the second mkdir from failing on an existing directory.
      dir = dir_.file(std::string("open") + std::to_string(c.mode));
      ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
      Set(c.option, dir);
    }
    // The mode is set with chmod because mkdir filters its mode through the umask, which would
    // usually drop the write bits.
    ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
    EXPECT_EQ(config_writepidfile("admin", "init"), EACCES);
    EXPECT_EQ(config_appendpidfile("admin", "init"), EACCES);
    EXPECT_FALSE(ovktest::FileExists(dir + "/pidfile.admin"));
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
  }
}

// The file exists beforehand and belongs to root. Its text is replaced, but its owner stays,
// unlike a pidfile that the write itself creates.
TEST_F(ConfigInstanceTest, OnlyAPidfileTheServiceMadeGoesToTheServerUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  Set("local.serveruid", "nobody");
  Set("local.servergid", "nogroup");
  ovktest::WriteFile(Pidfile("svc"), "an older line\n");
  ASSERT_EQ(config_writepidfile("svc", "init"), 0);
  EXPECT_EQ(ovktest::ReadFile(Pidfile("svc")), Line(getpid(), "init"));
  struct stat st;
  ASSERT_EQ(stat(Pidfile("svc").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 0u);
}

TEST_F(ConfigInstanceTest, FileOwnership) {
  const std::string file = dir_.file("owned");
  ovktest::WriteFile(file, "x");
  struct stat before;
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  struct Case {
    const char* name;
    const char* user;
    const char* group;
  };
  // A missing or unknown user or group is not an error: the call returns 0 and changes neither
  // owner nor group, even when the other name is valid.
  const Case unchanged[] = {
      {"no user", nullptr, "nogroup"},
      {"no group", "nobody", nullptr},
      {"unknown user", "no-such-user-ovk", "nogroup"},
      {"unknown group", "nobody", "no-such-group-ovk"},
  };
  for (const Case& c : unchanged) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(config_set_file_ownership(c.user, c.group, file.c_str(), -1), 0);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, before.st_uid);
    EXPECT_EQ(st.st_gid, before.st_gid);
  }
  // The checks above hold for any user, so the test returns here instead of reporting itself as
  // skipped.
  if (geteuid() != 0) return;
  EXPECT_EQ(config_set_file_ownership("nobody", "nogroup", file.c_str(), -1), 0);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  FILE* f = std::fopen(file.c_str(), "r");
  ASSERT_NE(f, nullptr);
  // The file may be given by an open descriptor with a null name; the calls by name pass -1 as the
  // descriptor.
  EXPECT_EQ(config_set_file_ownership("root", "root", nullptr, fileno(f)), 0);
  std::fclose(f);
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  // A file that cannot be changed gives -1, whereas an unknown name gives 0.
  EXPECT_EQ(config_set_file_ownership("root", "root", dir_.file("missing").c_str(), -1), -1);
}

TEST_F(ConfigInstanceTest, CheckService) {
  struct Case {
    const char* name;
    const char* enable;  // nullptr: unset
    const char* ssl;
    int expect;
  };
  // The result is 2 for a service that is on and 1 for one that is off. An SSL port that is on
  // outweighs a disabled service, so "off" with "on" gives 2. Unclear words differ: "maybe" leaves
  // enable on, but does not turn SSL on.
  const Case cases[] = {
      {"nothing set", nullptr, nullptr, 2},
      {"enabled", "yes", nullptr, 2},
      {"disabled", "no", nullptr, 1},
      {"disabled, ssl on", "off", "on", 2},
      {"disabled, ssl off", "0", "0", 1},
      {"disabled, ssl unclear", "n", "maybe", 1},
      {"enable unclear counts as on", "maybe", nullptr, 2},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own service name, s0 to s6, so settings from earlier cases cannot affect
    // later ones.
    std::string service = "s" + std::to_string(i++);
    if (c.enable) Set(("service." + service + ".enable").c_str(), c.enable);
    if (c.ssl) Set(("service." + service + ".ssl.port.enable").c_str(), c.ssl);
    EXPECT_EQ(config_checkservice(service.c_str()), c.expect);
  }
}

// The scan's callback receives only a partition and a path, with no context pointer, so the place
// to record into has to be a global. It must be set before a scan that reports anything.
std::vector<std::pair<std::string, std::string>>* g_partitions;

void RecordPartition(const char* partition, const char* path) {
  g_partitions->emplace_back(partition, path);
}

TEST_F(ConfigInstanceTest, ScanPartitions) {
  std::vector<std::pair<std::string, std::string>> seen;
  g_partitions = &seen;
  config_scanpartition(RecordPartition);  // nothing but local.instancedir
  EXPECT_TRUE(seen.empty());

  Set("store.partition.p1.path", "/data/p1");
  Set("store.partition.p2.path", "/data/p2");
  Set("store.partition.p3.size", "9");
  Set("store.partition.*.path", "/data/any");
  ASSERT_EQ(config_set_values(cache_, "store.partition.p4.path", nullptr, 0, 0), 0);
  config_scanpartition(RecordPartition);
  // p3 has no path option and p4 has one without values, so neither is reported. The "*" entry is
  // reported under that name, and it comes first although it was set last.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"*", "/data/any"}, {"p1", "/data/p1"}, {"p2", "/data/p2"}}));

  seen.clear();
  // Without a default cache the scan must simply report nothing.
  config_setdefaultcache(nullptr);
  config_scanpartition(RecordPartition);
  EXPECT_TRUE(seen.empty());
  config_setdefaultcache(cache_);
  g_partitions = nullptr;
}

}  // namespace
