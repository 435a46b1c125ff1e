// The administration tools run with an administrator's mistakes against a real store
// and a private slapd: a wrong path, a calendar, user, domain or plug-in that does not
// exist, a store that cannot be opened, a directory that is down. Every failure ends
// with a non-zero status and the tool's own message.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"
#include "slapd_fixture.h"

namespace {

using ovktest::Slapd;

struct ToolRun {
  int code = -1000;
  std::string out;
  std::string err;
};

struct ToolFile {
  const char* name;
  const char* path;
};

const ToolFile kFiles[] = {
    {"tkasset", OVK_TKASSET},       {"tkrealm", OVK_TKREALM},     {"tksweep", OVK_TKSWEEP},
    {"tksave", OVK_TKSAVE},         {"tkrestock", OVK_TKRESTOCK}, {"tkqueue", OVK_TKQUEUE},
    {"tklaunch", OVK_TKLAUNCH},     {"tkprops", OVK_TKPROPS},     {"tkhalt", OVK_TKHALT},
    {"tkitems", OVK_TKITEMS},       {"tkretitle", OVK_TKRETITLE}, {"tkrealmmove", OVK_TKREALMMOVE},
    {"tkaddon", OVK_TKADDON},       {"tkmetrics", OVK_TKMETRICS}, {"tkintake", OVK_TKINTAKE},
    {"tkdump", OVK_TKDUMP},         {"tkexpunge", OVK_TKEXPUNGE}, {"calprobe", OVK_CALPROBE},
    {"plugins/zrledger.so", OVK_ZRLEDGER}, {"plugins/zricaltext.so", OVK_ZRICALTEXT},
};

// <prefix>/lib holds the tools, calprobe, config/ovk.conf, plugins/, db/ and logs/,
// owned by the unprivileged test user when the test runs as root.
class Instance {
 public:
  Instance(const Slapd& slapd, const std::string& tag, const std::string& extra = "")
      : dir_(tag), lib_(std::filesystem::canonical(dir_.path()).string() + "/lib") {
    for (const char* d : {"", "/config", "/plugins", "/db", "/logs"})
      mkdir((lib_ + d).c_str(), 0755);
    for (const ToolFile& f : kFiles)
      ovktest::WriteFile(lib_ + "/" + f.name, ovktest::ReadFile(f.path), 0755);
    ovktest::WriteFile(lib_ + "/config/ovk.conf",
                       "local.instancedir = \"" + lib_ + "\"\n" +
                           "local.plugindir.path = \"" + lib_ + "/plugins\"\n" +
                           "logfile.logdir = \"" + lib_ + "/logs\"\n" +
                           "caldb.berkeleydb.homedir.path = \"" + lib_ + "/db\"\n" +
                           "local.hostname = \"cal.orvalen.test\"\n"
                           "local.ugldaphost = \"127.0.0.1\"\n"
                           "local.ugldapport = \"" + std::to_string(slapd.port()) + "\"\n" +
                           "local.authldaphost = \"127.0.0.1\"\n"
                           "local.authldapport = \"" + std::to_string(slapd.port()) + "\"\n" +
                           "local.ugldapbasedn = \"o=orvalen\"\n"
                           "local.ugldapbinddn = \"" + Slapd::kRootDn + "\"\n" +
                           "local.ugldapbindcred = \"" + slapd.root_pw() + "\"\n" +
                           "local.enduseradmindn = \"" + Slapd::kRootDn + "\"\n" +
                           "local.enduseradmincred = \"" + slapd.root_pw() + "\"\n" + extra,
                       0644);
    if (geteuid() == 0) {
      have_user_ = ovktest::ServiceUser(&uid_, &gid_);
      Own();
    }
  }

  void Own() {
    if (geteuid() == 0)
      ovktest::RunShell("chown -R " + std::to_string(uid_) + ":" + std::to_string(gid_) + " " +
                        dir_.path());
  }

  ToolRun Tool(const std::string& args, const std::string& input = "") {
    static std::atomic<int> runs{0};
    const std::string n = std::to_string(runs++);
    std::string in = lib_ + "/../in" + n, out = lib_ + "/../out" + n, err = lib_ + "/../err" + n;
    ovktest::WriteFile(in, input, 0644);
    ToolRun r;
    r.code = ovktest::RunShell("(cd '" + lib_ + "' && ./" + args + " < '" + in + "' > '" + out +
                               "' 2> '" + err + "')");
    r.out = ovktest::ReadFile(out);
    r.err = ovktest::ReadFile(err);
    unlink(in.c_str());
    unlink(out.c_str());
    unlink(err.c_str());
    return r;
  }

  const std::string& lib() const { return lib_; }
  std::string path(const std::string& name) const { return lib_ + "/../" + name; }
  bool usable() const { return have_user_ || geteuid() != 0; }

 private:
  ovktest::TempDir dir_;
  std::string lib_;
  bool have_user_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

class ToolFailuresTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(slapd_.ok()) << slapd_.error(); }
  Slapd slapd_{true};
};

struct Case {
  const char* args;  // the command line, "@" standing for the instance's parent directory
  int code;
  const char* err;  // the whole of standard error, "@" as in args
};

std::string Expand(const std::string& text, const std::string& at) {
  std::string out;
  for (char c : text) out += c == '@' ? at : std::string(1, c);
  return out;
}

void ExpectFailures(Instance& inst, const std::vector<Case>& cases) {
  const std::string at = inst.lib().substr(0, inst.lib().rfind('/') + 1);
  for (const Case& c : cases) {
    const std::string args = Expand(c.args, at);
    SCOPED_TRACE(args);
    ToolRun r = inst.Tool(args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_EQ(r.err, Expand(c.err, at)) << r.out;
  }
}

TEST_F(ToolFailuresTest, MistakesOnAnInstanceEndWithAFailingStatus) {
  Instance inst(slapd_, "toolfail");
  ASSERT_TRUE(inst.usable());
  ASSERT_EQ(inst.Tool("calprobe -o alice alice").code, 0);
  ExpectFailures(inst, {
      // Entries, calendars, plug-ins and registries that do not exist.
      {"tkprops list nobody", 255, "Could not find nobody\n"},
      {"tkasset list nosuchroom", 255, "Could not find nosuchroom\n"},
      {"tkasset -q disable nosuchroom", 255, "Could not find nosuchroom\nResource disable aborted\n"},
      {"tkitems list nosuch", 255, "Unable to access calendar nosuch\n"},
      {"tkitems -q delete nosuch", 255, "Unable to access calendar nosuch\n"},
      {"tkdump -c nosuch calendar @x.ics", 255, "Unable to access calendar nosuch\nExport failed\n"},
      {"tksave -a nobody defcal @z.ics", 255, "Could not find nobody\nBackup failed\n"},
      {"tkaddon -t ac activate nosuch", 255,
       "@lib/plugins/nosuch.so does not exist or cannot be accessed\n"},
      {"tkmetrics -r nosuchreg list", 255, "Unable to open registry nosuchreg, error = 3\n"},
      {"tklaunch service bogus", 255,
       "Service bogus is not valid, please specify admin | dwp | ens | http | notify\n"},
      // Wrong paths and bad values.
      {"tkintake -c alice calendar @none.ics", 255,
       "@none.ics does not exist or cannot be accessed\nImport failed\n"},
      {"tkdump -c alice calendar @none/x.ics", 255,
       "Error exporting calendar alice to @none/x.ics\nExport failed\n"},
      {"tksave database @none/dir", 255, "Error creating directory @none/dir\nBackup failed\n"},
      // A directory is no file to back up a calendar to, whoever may write where it is.
      {"tksave -c alice calendar /", 255, "Error backing up calendar alice to /\nBackup failed\n"},
      {"tksave -c alice calendar @", 255, "Error backing up calendar alice to @\nBackup failed\n"},
      {"tkexpunge -s bad -e 0", 255, "Invalid time format\n"},
  });

  // What exists is still listed.
  for (const char* args : {"tkprops list bob", "tkprops -t resource list room1", "tkasset list room1"}) {
    SCOPED_TRACE(args);
    ToolRun r = inst.Tool(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(",o=orvalen has "), std::string::npos) << r.out;
  }

  // Directive files where the instance user cannot write them.
  ovktest::RunShell("chmod 0555 '" + inst.lib() + "'");
  ExpectFailures(inst, {{"tksave -l", 255, "Backup failed\n"}});
  ovktest::RunShell("chmod 0755 '" + inst.lib() + "'");
  EXPECT_EQ(inst.Tool("tksave -l").code, 0);

  // A store that cannot be opened, and a directory that is down.
  ovktest::RunShell("chmod -R a-w '" + inst.lib() + "/db'");
  for (const char* args : {"tkitems list alice", "tkexpunge -s 0 -e 0", "tkqueue list"}) {
    SCOPED_TRACE(args);
    ToolRun r = inst.Tool(args);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.out, "Cannot open calendar database");
  }
  ovktest::RunShell("chmod -R u+w '" + inst.lib() + "/db'");
  slapd_.Stop();
  ExpectFailures(inst, {
      {"tkasset list room1", 255, "LDAP error -1: Can't contact LDAP server\n"},
      {"tkprops list alice", 255, "LDAP error -1: Can't contact LDAP server\n"},
  });
}

// A selection that can hold nothing (a registry that is not one, a calendar that does
// not exist, a range that ends before it starts) is a mistake, not an empty answer.
TEST_F(ToolFailuresTest, SelectionsThatCanHoldNothingAreRefused) {
  Instance inst(slapd_, "toolfailnothing");
  ASSERT_TRUE(inst.usable());
  ASSERT_EQ(inst.Tool("calprobe -o alice alice").code, 0);
  mkdir(inst.path("adir").c_str(), 0755);
  inst.Own();
  const char* kReversed = "The start time is after the end time\n";
  ExpectFailures(inst, {
      {"tkmetrics -r @adir list", 255, "No subsystems in registry @adir\n"},
      {"tkqueue list nosuch", 255, "Unable to access calendar nosuch\n"},
      {"tkitems -q -s 20270101T000000Z -e 20260101T000000Z delete alice", 255, kReversed},
      {"tkitems -e 20260101T000000Z -s 20260102T000000Z list alice", 255, kReversed},
      {"tkexpunge -s 20270101T000000Z -e 20260101T000000Z", 255, kReversed},
  });
  // A range open on one side, or of one moment, and a calendar that exists are taken.
  for (const char* args : {"tkitems -q -s 20270101T000000Z -e 0 delete alice",
                           "tkitems -s 20260101T000000Z -e 20260101T000000Z list alice",
                           "tkexpunge -s 20270101T000000Z -e 0", "tkqueue list alice"}) {
    SCOPED_TRACE(args);
    ToolRun r = inst.Tool(args);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(ToolFailuresTest, DomainToolFailsOnAPreferenceFileItCannotRead) {
  Instance inst(slapd_, "toolfailvd",
                "service.virtualdomain.support = \"yes\"\n"
                "service.dcroot = \"o=internet,o=orvalen\"\n"
                "service.defaultdomain = \"east.example\"\n"
                "local.schemaversion = \"1\"\n");
  ASSERT_TRUE(inst.usable());
  mkdir(inst.path("adir").c_str(), 0755);
  const std::string before = slapd_.Search("dc=east,dc=example,o=internet,o=orvalen",
                                           "(objectClass=*)", "base");
  ExpectFailures(inst, {
      {"tkrealm -f @none.conf add east.example", 255,
       "@none.conf does not exist or cannot be accessed\n"},
      {"tkrealm -f @adir add east.example", 255, "@adir is not a file\n"},
      {"tkrealm -f @none.conf delete east.example", 255,
       "@none.conf does not exist or cannot be accessed\n"},
      {"tkrealm list nowhere.example", 255, "LDAP error 32: No such object\n"},
      {"tkprops list nobody", 255, "Could not find nobody\n"},
      {"tksweep clean nowhere.example", 255, "ERROR => Could not find domain nowhere.example\n"},
  });
  EXPECT_EQ(slapd_.Search("dc=east,dc=example,o=internet,o=orvalen", "(objectClass=*)", "base"),
            before);
}


// A deleted resource whose calendar cannot be read (another process holds a write lock on
// the calendar properties beyond the store's lock timeout) is no calendar gone: it is
// reported, left unmarked for the next run, and the run fails.
TEST_F(ToolFailuresTest, CleanUpMarksAResourceOnlyWhenItsCalendarIsGone) {
  Instance inst(slapd_, "toolfailsweep",
                "service.virtualdomain.support = \"yes\"\n"
                "service.dcroot = \"o=internet,o=orvalen\"\n"
                "service.defaultdomain = \"east.example\"\n"
                "local.schemaversion = \"1\"\n");
  ASSERT_TRUE(inst.usable());
  const std::string room = "cn=room-c,o=east.example,o=orvalen";
  ASSERT_EQ(slapd_.Add("dn: " + room + "\nobjectClass: inetResource\n"
                       "objectClass: ovkCalendarResource\ncn: room-c\n"
                       "ovkCalendar: room-c@east.example\novkStatus: deleted\n"),
            0);
  ASSERT_EQ(inst.Tool("calprobe -o room-c@east.example room-c@east.example").code, 0);

  const std::string said = inst.path("holder.out");
  FILE* holder = popen(("cd '" + inst.lib() + "' && exec ./calprobe -l > '" + said + "' 2>&1").c_str(), "w");
  ASSERT_NE(holder, nullptr);
  // Until the holder has its lock (or has ended, saying why).
  for (int waited = 0;; waited++) {
    const std::string text = ovktest::ReadFile(said);
    if (text.find('\n') != std::string::npos) {
      ASSERT_EQ(text, "locked\n");
      break;
    }
    ASSERT_LT(waited, 60 * 100) << "the holder said nothing: " << text;
    usleep(10000);
  }
  ToolRun r = inst.Tool("tksweep -v clean east.example");
  pclose(holder);

  EXPECT_EQ(r.code, 255) << r.out << r.err;
  EXPECT_NE(r.err.find("RESOURCE  room-c    => ERROR calendar NOT removed\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("room-c    => SUCCESS"), std::string::npos) << r.err;
  EXPECT_EQ(slapd_.Search(room, "(objectClass=*)", "base").find("ovkStatus: removed"),
            std::string::npos)
      << "the entry is visited again by the next run";

  // Once the calendar can be read again, the next run removes it and marks the entry.
  r = inst.Tool("tksweep clean east.example");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(inst.Tool("calprobe room-c@east.example").out, "room-c@east.example none\n");
  EXPECT_NE(slapd_.Search(room, "(objectClass=*)", "base").find("ovkStatus: removed"),
            std::string::npos);
}

}  // namespace
