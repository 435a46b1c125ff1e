// The dirmigrate program against fixture account files, with the messaging
// configuration read from a slapd of its own; the LDIF is loaded back with ldapadd.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ovk_testsupport.h"
#include "slapd_fixture.h"

namespace {

using ovktest::ReadFile;
using ovktest::RunShell;
using ovktest::Slapd;
using ovktest::TempDir;
using ovktest::WriteFile;

constexpr const char* kBase = "ou=Mail,o=orvalen";

struct Result {
  int status;
  std::string out;
  std::string err;
};

class DirMigrate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    slapd_ = new Slapd(false, "", {OVK_DIRMIGRATE_SCHEMA});
    if (slapd_->ok())
      slapd_->Add("dn: o=orvalen\nobjectClass: organization\no: orvalen\n\n"
                  "dn: ou=Mail,o=orvalen\nobjectClass: organizationalUnit\nou: Mail\n");
  }
  static void TearDownTestSuite() {
    delete slapd_;
    slapd_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
    WriteFile(dir_.file("config.meta"), "", 0644);
    WriteFile(dir_.file("msg.conf"),
              "local.installeddir = \"" + dir_.path() + "\"\n"
              "store.partition.primary.path = \"" + dir_.path() + "\"\n"
              "local.ldaphost = \"127.0.0.1\"\n"
              "local.ldapport = \"" + std::to_string(slapd_->port()) + "\"\n"
              "local.ldapsiedn = \"" + Slapd::kRootDn + "\"\n"
              "local.ldapsiecred = \"" + slapd_->root_pw() + "\"\n"
              "local.ldapconfigdn = \"cn=configuration, cn=msg, o=orvalen\"\n",
              0600);
  }

  // Runs the program in the test directory with CONFIGROOT set (unless config is
  // false); stdout goes to out.ldif, created by the shell under umask 022.
  Result Exec(const std::string& args, bool config = true) {
    std::string env = config ? "CONFIGROOT='" + dir_.path() + "' " : "env -u CONFIGROOT ";
    std::string cmd = "(cd '" + dir_.path() + "' && umask 022 && " + env + OVK_DIRMIGRATE_PROGRAM +
                      " " + args + " > out.ldif 2> err.txt)";
    Result r;
    r.status = RunShell(cmd);
    r.out = ReadFile(dir_.file("out.ldif"));
    r.err = ReadFile(dir_.file("err.txt"));
    return r;
  }

  static Slapd* slapd_;
  TempDir dir_{"dirmigrate"};
};

Slapd* DirMigrate::slapd_ = nullptr;

std::string ErrorText(const std::string& text) {
  return "\ndirmigrate: error: " + text +
         "\nFor usage info, type dirmigrate with no arguments.\n";
}

TEST_F(DirMigrate, UsageLinesAndExitCodes) {
  WriteFile(dir_.file("passwd"), "");
  struct Row {
    const char* name;
    std::string args;
    bool config;
    int status;
    // The whole of standard error; its beginning when it ends with "...", its end
    // (after the layer's log lines) when it begins with "...".
    std::string err;
  };
  const Row rows[] = {
      {"no argument", "", true, 1, "\ndirmigrate: usage:\n    dirmigrate [options] > file.ldif\n..."},
      {"domain without dot", "-d nodot", true, 1, ErrorText("domain not of form *.*: nodot")},
      {"domain with leading dot", "-D .com", true, 1, ErrorText("domain not of form *.*: .com")},
      {"domain with trailing dot", "-d com.", true, 1, ErrorText("domain not of form *.*: com.")},
      {"-v without colon blank", "-v attr:value", true, 1,
       ErrorText("-v takes 'attr: value' argument ")},
      {"unknown option", "-x", true, 1, ErrorText("option error ")},
      {"extraneous argument", "-b '' -d a.example more", true, 1,
       ErrorText("extraneous argument: more")},
      {"no -b", "-d a.example", true, 1, ErrorText("-b option is required ")},
      {"no -d", "-b ''", true, 1, ErrorText("-d option is required ")},
      {"-F with -g", "-b '' -d a.example -F -g", true, 1,
       ErrorText("-F option not compatible with -g or -G ")},
      {"-G with -f", "-b '' -d a.example -G -f", true, 1,
       ErrorText("-G option not compatible with -f or -F ")},
      {"second -b", "-b '' -b '' -d a.example", true, 1, "...Configuration error, see logfile\n"},
      {"no configuration file", "-b '' -d a.example", false, 3,
       "...Configuration error, see logfile\n"},
      {"missing passwd file", "-b '' -d a.example -s /dev/null -a /dev/null -p nofile", true, 1,
       "Reading shadow file (/dev/null) ...\nReading aliases file (/dev/null) ...\n"
       "Processing passwd file (nofile) ...\n" + ErrorText("unable to open passwd file: nofile")},
      {"empty files", "-b '' -d a.example -s /dev/null -a /dev/null -p passwd", true, 0,
       "Reading shadow file (/dev/null) ...\nReading aliases file (/dev/null) ...\n"
       "Processing passwd file (passwd) ...\nChecking unused aliases ...\n"
       "\nUsers: 0, Forwarding Aliases: 0, Groups: 0\n\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Result run = Exec(r.args, r.config);
    EXPECT_EQ(run.status, r.status);
    if (r.err.size() > 3 && r.err.compare(r.err.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(run.err.substr(0, r.err.size() - 3), r.err.substr(0, r.err.size() - 3));
    } else if (r.err.compare(0, 3, "...") == 0) {
      std::string tail = r.err.substr(3);
      ASSERT_GE(run.err.size(), tail.size());
      EXPECT_EQ(run.err.substr(run.err.size() - tail.size()), tail);
    } else {
      EXPECT_EQ(run.err, r.err);
    }
  }
  Result usage = Exec("");
  EXPECT_NE(usage.err.find("    -z         debugging mode\n"), std::string::npos);
  EXPECT_EQ(usage.err.back(), '\n');
}

// Accounts, aliases and .forward files into LDIF that slapd takes with ldapadd; a
// .forward that is a symbolic link to a root-only file, or a file of someone else,
// is never read.
TEST_F(DirMigrate, AccountsToLdifLoadedByLdapadd) {
  const std::string uid = std::to_string(getuid());
  const std::vector<std::string> users = {"alice", "bob", "carol", "dave", "erin", "frank"};
  for (const std::string& u : users) ::mkdir(dir_.file(u).c_str(), 0755);
  std::string passwd;
  const char* gecos[] = {"Alice Smith,Room 1", "& Jones", "Carol Locked", "Jos\xc3\xa9 N\xc3\xba\xc3\xb1" "ez",
                         "Erin Link", "Frank Other"};
  const char* pw[] = {"x", "abcdefghijklm", "x", "x", "x", "x"};
  for (size_t i = 0; i < users.size(); ++i)
    passwd += users[i] + ":" + pw[i] + ":" + uid + ":100:" + gecos[i] + ":" + dir_.file(users[i]) +
              ":/bin/sh\n";
  passwd += "# a comment\n\nbroken line\n";
  WriteFile(dir_.file("passwd"), passwd);
  WriteFile(dir_.file("shadow"),
            "alice:AbCdEfGhIjKlM:19000:0:99999:7:::\ncarol:!:19000::::::\n"
            "dave:NoPqRsTuVwXyZ:1::::::\nerin:0123456789abc:1::::::\nfrank:zyxwvutsrqpon:1::::::\n");
  WriteFile(dir_.file("aliases"),
            "# aliases\nalice: alice@mailhub\npostmaster: alice\nabuse: postmaster\n"
            "info: help@outside.example\nstaff: alice, bob\n");
  WriteFile(dir_.file("alice/.forward"), "alice@elsewhere.example, \\alice\n");
  WriteFile(dir_.file("secret"), "leak@secret.example\n", 0600);
  ASSERT_EQ(::symlink(dir_.file("secret").c_str(), dir_.file("erin/.forward").c_str()), 0);
  uid_t other_uid = 0;
  gid_t other_gid = 0;
  bool other = getuid() == 0 && ovktest::ServiceUser(&other_uid, &other_gid);
  WriteFile(dir_.file("frank/.forward"), "planted@secret.example\n");
  if (other) {
    ASSERT_EQ(::chown(dir_.file("frank/.forward").c_str(), other_uid, other_gid), 0);
  }

  Result run = Exec("-b '" + std::string(kBase) + "' -d example.com -d example.org -h fallback" +
                 " -p passwd -s shadow -a aliases -f -o -v 'description: user %s'");
  ASSERT_EQ(run.status, 0) << run.err;

  EXPECT_NE(run.out.find("dn: cn=Alice Smith,ou=Mail,o=orvalen\n"), std::string::npos);
  EXPECT_NE(run.out.find("userpassword: {crypt}AbCdEfGhIjKlM\n"), std::string::npos);
  EXPECT_NE(run.out.find("mailhost: mailhub.example.com\n"), std::string::npos);
  EXPECT_NE(run.out.find("mailalternateaddress: postmaster@example.org\n"), std::string::npos);
  EXPECT_NE(run.out.find("mailalternateaddress: abuse@example.com\n"), std::string::npos);
  EXPECT_NE(run.out.find("mailforwardingaddress: alice@elsewhere.example\n"), std::string::npos);
  EXPECT_NE(run.out.find("description: user alice\n"), std::string::npos);
  EXPECT_NE(run.out.find("dn: cn=Bob Jones,ou=Mail,o=orvalen\n"), std::string::npos);
  EXPECT_NE(run.out.find("cn:: Sm9zw6kgTsO6w7Fleg==\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("dn: cn=info@example.com Forwarding Alias,ou=Mail,o=orvalen\n"),
            std::string::npos);
  EXPECT_EQ(run.out.find("Carol"), std::string::npos);
  EXPECT_EQ(run.out.find("secret.example"), std::string::npos);
  EXPECT_EQ(run.err.find("secret.example"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("skipped: " + dir_.file("alice/.forward") + ": \\alice\n"),
            std::string::npos);
  EXPECT_NE(run.err.find("skipped: passwd: broken line\n"), std::string::npos);
  EXPECT_NE(run.err.find("skipped: shadow: carol:!:19000::::::\n"), std::string::npos);
  EXPECT_NE(run.err.find("skipped: aliases: staff alice, bob\n"), std::string::npos);
  EXPECT_NE(run.err.find("\nUsers: 5, Forwarding Aliases: 1, Groups: 0\n\n"), std::string::npos)
      << run.err;

  struct stat st;
  ASSERT_EQ(::stat(dir_.file("out.ldif").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the LDIF holds password hashes";

  std::string output;
  ASSERT_EQ(slapd_->Add(run.out, &output), 0) << output << run.out;
  EXPECT_TRUE(slapd_->Exists("cn=Alice Smith,ou=Mail,o=orvalen"));
  EXPECT_TRUE(slapd_->Exists("cn=Jos\xc3\xa9 N\xc3\xba\xc3\xb1" "ez,ou=Mail,o=orvalen"));
  EXPECT_NE(slapd_->Search("ou=Mail,o=orvalen", "(mailAlternateAddress=abuse@example.org)")
                .find("dn: cn=Alice Smith"),
            std::string::npos);
}

// An alias loop that reaches a user (alice -> pm -> alice) ends.
TEST_F(DirMigrate, AliasLoopThroughUserEnds) {
  WriteFile(dir_.file("passwd"), "alice:abcdefghijklm:1:1:Alice:/nonexistent:/bin/sh\n");
  WriteFile(dir_.file("aliases"), "pm: alice\nalice: pm\n");
  Result run = Exec("-b '' -u -d example.com -h hub -s /dev/null -a aliases -p passwd");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("dn: uid=alice\n"), std::string::npos);
  EXPECT_NE(run.out.find("mailalternateaddress: pm@example.com\n"), std::string::npos);
  EXPECT_NE(run.out.find("mailhost: hub.example.com\n"), std::string::npos);
}

// Groups (-g): members completed with the first domain.
TEST_F(DirMigrate, GroupEntries) {
  WriteFile(dir_.file("passwd"), "");
  WriteFile(dir_.file("aliases"), "staff: alice, bob@hub, carol@x.example\nsolo: dan\n");
  Result run = Exec("-b 'o=x' -d example.com -D corp.example -s /dev/null -a aliases -p passwd -g");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "dn: cn=staff@example.com Mail Group,o=x\nobjectclass: top\n"
            "objectclass: groupOfUniqueNames\nobjectclass: mailRecipient\nobjectclass: mailGroup\n"
            "cn: staff@example.com Mail Group\nuniquemember:\nmail: staff@example.com\n"
            "mgrprfc822mailmember: alice@example.com\nmgrprfc822mailmember: bob@hub.corp.example\n"
            "mgrprfc822mailmember: carol@x.example\n\n");
  EXPECT_NE(run.err.find("skipped: aliases: solo dan\n"), std::string::npos);
}

// Forwarding-only entries that are no persons (no -o) and group entries load into the
// directory.
TEST_F(DirMigrate, ForwardingAndGroupEntriesLoadedByLdapadd) {
  WriteFile(dir_.file("passwd"), "");
  WriteFile(dir_.file("aliases"), "info: help@outside.example\nlist: ann@outside.example, ben\n");
  const struct {
    const char* options;
    const char* domain;
    const char* info;
    const char* list;
  } runs[] = {{"-f -g", "one.example", " Forwarding Alias", " Mail Group"},
              {"-F", "all-forwarding.example", " Forwarding Alias", " Forwarding Alias"},
              {"-G", "all-groups.example", " Mail Group", " Mail Group"}};
  for (const auto& r : runs) {
    SCOPED_TRACE(r.options);
    Result run = Exec("-b '" + std::string(kBase) + "' -d " + r.domain +
                      " -s /dev/null -a aliases -p passwd " + r.options);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string output;
    EXPECT_EQ(slapd_->Add(run.out, &output), 0) << output << run.out;
    for (const auto& [name, kind] : {std::pair{"info", r.info}, std::pair{"list", r.list}}) {
      const std::string dn = std::string("cn=") + name + "@" + r.domain + kind + "," + kBase;
      EXPECT_NE(run.out.find("dn: " + dn + "\n"), std::string::npos) << run.out;
      EXPECT_TRUE(slapd_->Exists(dn)) << dn;
    }
  }
}

// dirmigrate in an installed instance: the install lays out config/msg.conf and its
// metadata file, found through CONFIGROOT; with the directory settings filled in, as
// the administrator (or scripts/run) does, -b starts the configuration layer.
TEST_F(DirMigrate, RunsWithTheInstancesMessagingConfiguration) {
  TempDir prefix("dirmigrate-instance");
  std::string out;
  ASSERT_EQ(RunShell("cmake -DCMAKE_INSTALL_PREFIX='" + prefix.path() + "' -P '" +
                         OVK_INSTANCE_INSTALL_SCRIPT + "' 2>&1",
                     &out),
            0)
      << out;
  const std::string config = prefix.path() + "/lib/config";
  const std::string msg = config + "/msg.conf";
  ASSERT_TRUE(ovktest::FileExists(msg)) << out;
  struct stat st;
  ASSERT_EQ(::stat(msg.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "it holds the directory password";
  EXPECT_TRUE(ovktest::FileExists(config + "/config.meta"));
  std::string text = ReadFile(msg);
  for (const char* key : {"local.ldapport", "local.ldapsiedn", "local.ldapsiecred"}) {
    const size_t at = text.find(std::string("\n") + key + " = ");
    ASSERT_NE(at, std::string::npos) << key << "\n" << text;
    text.erase(at + 1, text.find('\n', at + 1) - at);
  }
  WriteFile(msg,
            text + "local.ldapport = \"" + std::to_string(slapd_->port()) + "\"\n" +
                "local.ldapsiedn = \"" + Slapd::kRootDn + "\"\n" + "local.ldapsiecred = \"" +
                slapd_->root_pw() + "\"\n",
            0600);
  WriteFile(dir_.file("passwd"), "ann:abcdefghijklm:1:1:Ann Lee:/nonexistent:/bin/sh\n");
  const std::string cmd = "(cd '" + dir_.path() + "' && CONFIGROOT='" + config + "' " +
                          OVK_DIRMIGRATE_PROGRAM + " -b '" + kBase +
                          "' -d inst.example -h hub -s /dev/null -a /dev/null -p passwd" +
                          " > out.ldif 2> err.txt)";
  const int status = RunShell(cmd);
  const std::string err = ReadFile(dir_.file("err.txt"));
  ASSERT_EQ(status, 0) << err;
  EXPECT_EQ(err.find("Configuration error"), std::string::npos) << err;
  const std::string ldif = ReadFile(dir_.file("out.ldif"));
  EXPECT_NE(ldif.find("dn: cn=Ann Lee," + std::string(kBase) + "\n"), std::string::npos) << ldif;
}

}  // namespace
