#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>

#include "configmsg.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"

namespace {

using ovktest::TempDir;
using ovktest::WriteFile;

std::string Take(char* s) {
  std::string r = s != nullptr ? s : "(null)";
  std::free(s);
  return r;
}

// A messaging instance: msg.conf and config.meta in an installed directory.
class ConfigMsg : public ::testing::Test {
 protected:
  void SetUp() override { saved_umask_ = umask(022); }
  void TearDown() override {
    configmsg_free();
    umask(saved_umask_);
    unsetenv("CONFIGROOT");
  }
  std::string Conf(const std::string& extra) {
    std::string path = dir_.file("msg.conf");
    WriteFile(path,
              "local.installeddir = \"" + dir_.path() + "\"\n"
              "local.instancedir = \"" + dir_.path() + "\"\n"
              "store.partition.primary.path = \"/var/store/primary\"\n" + extra,
              0644);
    return path;
  }
  void Meta(const std::string& text) { WriteFile(dir_.file("config.meta"), text, 0644); }

  TempDir dir_{"configmsg"};
  mode_t saved_umask_ = 0;
};

// Option writes keep every value, write all options of a list or none, and send a
// list's "local." names where the switch says.
TEST_F(ConfigMsg, OptionWritesKeepEveryValueAndAreAllOrNone) {
  Meta("");
  std::string path = Conf("gen.kept = \"before\"\n");
  ASSERT_EQ(configmsg_init(path.c_str(), 1), 0);

  char a[] = "first value", b[] = "second", c[] = "third";
  char* three[] = {a, b, c, nullptr};
  EXPECT_EQ(configmsg_setkey("local.several", three, 1), 0);
  char x[] = "x1", y[] = "y, 2";
  char* two[] = {x, y, nullptr};
  kv_list* list = kvCreateList(kvCreateEntry2("gen.pair", two));
  kvAddListEntry(list, kvCreateEntry("gen.kept", "after"));
  EXPECT_EQ(configmsg_setkeys(list, 1), 0);
  kvDeleteList(list);
  config_cache* back = config_newcache_fromfile(path.c_str(), nullptr);
  ASSERT_NE(back, nullptr);
  auto values = [&](const char* name) {
    std::vector<std::string> out;
    char** v = config_get_multistringcopy(back, name);
    for (char** p = v; p != nullptr && *p != nullptr; ++p) out.push_back(*p);
    config_freearray(v);
    return out;
  };
  EXPECT_EQ(values("local.several"), (std::vector<std::string>{"first value", "second", "third"}));
  EXPECT_EQ(values("gen.pair"), (std::vector<std::string>{"x1", "y, 2"}));
  EXPECT_EQ(values("gen.kept"), (std::vector<std::string>{"after"}));
  config_freecache(back);

  // A name the file cannot hold fails the list: nothing of it is written.
  const std::string text = ovktest::ReadFile(path);
  list = kvCreateList(kvCreateEntry("gen.kept", "changed"));
  kvAddListEntry(list, kvCreateEntry("not a name", "v"));
  EXPECT_NE(configmsg_setkeys(list, 1), 0);
  kvDeleteList(list);
  EXPECT_EQ(ovktest::ReadFile(path), text);

  // With the switch off a list's "local." and "sasl." names go to the directory, which
  // this instance has not: nothing is written to the file.
  list = kvCreateList(kvCreateEntry("local.fromlist", "v"));
  kvAddListEntry(list, kvCreateEntry("sasl.fromlist", "v"));
  EXPECT_EQ(configmsg_setkeys(list, 0), 2);
  kvDeleteList(list);
  EXPECT_EQ(ovktest::ReadFile(path), text);
}

TEST_F(ConfigMsg, SecondInitRefusedAndFirstStateKept) {
  Meta("");
  std::string path = Conf("");
  ASSERT_EQ(configmsg_init(path.c_str(), 1), 0);
  config_cache* first = configmsg_get_configcache();
  EXPECT_EQ(config_getdefaultcache(), first);
  EXPECT_EQ(configmsg_init(path.c_str(), 1), 1);
  EXPECT_EQ(configmsg_get_configcache(), first);
  EXPECT_EQ(Take(configmsg_partitiondir("primary")), "/var/store/primary");
  configmsg_free();
  EXPECT_EQ(configmsg_get_configcache(), nullptr);
  EXPECT_EQ(config_getdefaultcache(), nullptr);
}

TEST_F(ConfigMsg, ConfigRootWithTrailingSlash) {
  Meta("");
  Conf("");
  setenv("CONFIGROOT", (dir_.path() + "/").c_str(), 1);
  EXPECT_EQ(Take(configmsg_getlocalconfig(nullptr)), dir_.file("msg.conf"));
  EXPECT_EQ(configmsg_init(nullptr, 1), 0);
}

TEST_F(ConfigMsg, StartResults) {
  struct Row {
    const char* name;
    std::string conf;
    std::string meta;
    int flags;
    int expect;
  };
  const Row rows[] = {
      {"plain", "", "", 1, 0},
      {"no metadata file", "", "-", 1, 7},
      {"no checks, no metadata needed", "", "-", 3, 0},
      {"required option absent", "", "gen.needed.flags = \"MSG_REQUIRED\"\n", 1, 8},
      {"required option present", "gen.needed = \"x\"\n", "gen.needed.flags = \"MSG_REQUIRED\"\n",
       1, 0},
      {"wildcard marks only present options", "gen.b = \"1\"\n",
       "gen.*.flags = \"MSG_REQUIRED\"\n", 1, 0},
      {"default partition lowered", "store.defaultpartition = \"Primary\"\n", "", 1, 0},
      {"default partition not alphanumeric", "store.defaultpartition = \"pri-mary\"\n", "", 1, 8},
      {"default partition relative",
       "store.defaultpartition = \"other\"\nstore.partition.other.path = \"rel/path\"\n", "", 1, 8},
      {"default partition without path", "store.defaultpartition = \"other\"\n", "", 1, 8},
      {"no directory settings", "", "", 0, 5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ::unlink(dir_.file("config.meta").c_str());
    if (r.meta != "-") Meta(r.meta);
    std::string path = Conf(r.conf);
    EXPECT_EQ(configmsg_init(path.c_str(), r.flags), r.expect);
    EXPECT_EQ(configmsg_get_configcache() != nullptr, r.expect == 0);
    configmsg_free();
  }
  EXPECT_EQ(configmsg_init(dir_.file("missing.conf").c_str(), 1), 4);
}

TEST_F(ConfigMsg, MetadataFlags) {
  Meta("gen.*.flags = \"MSG_RESTART\"\nstore.x.flags = \"MSG_REQUIRED MSG_READONLY\"\n"
       "store.x.desc = \"an option\"\n");
  std::string path = Conf("gen.a = \"1\"\nstore.x = \"v\"\n");
  ASSERT_EQ(configmsg_init(path.c_str(), 1 | 8), 0);
  uint32_t flags = 0;
  ASSERT_EQ(config_get_flags(configmsg_get_configcache(), "gen.a", &flags), 0);
  EXPECT_EQ(flags & 0x11u, 0x1u);
  ASSERT_EQ(config_get_flags(configmsg_get_configcache(), "store.x", &flags), 0);
  EXPECT_EQ(flags & 0x11u, 0x11u);
  ASSERT_EQ(config_get_flags(configmsg_get_configcache(), "local.lastconfigfetch", &flags), 0);
  EXPECT_EQ(flags & 0x1u, 0x1u);
  int n = 0;
  char** pairs = nullptr;
  EXPECT_EQ(configmsg_get_metadata("store.x", &n, &pairs), 0);
  ASSERT_EQ(n, 2);
  std::map<std::string, std::string> got;
  for (int i = 0; i < n; ++i) got[pairs[2 * i]] = pairs[2 * i + 1];
  EXPECT_EQ(got["flags"], "MSG_REQUIRED MSG_READONLY");
  EXPECT_EQ(got["desc"], "an option");
  config_freearray(pairs);
  EXPECT_EQ(configmsg_get_metadata("gen.zz", &n, &pairs), 0);
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(pairs[0], "flags");
  EXPECT_STREQ(pairs[1], "MSG_RESTART");
  config_freearray(pairs);
  EXPECT_EQ(configmsg_refresh(), 0);
}

TEST_F(ConfigMsg, Umask) {
  struct Row {
    const char* value;
    mode_t mask;
  };
  const Row rows[] = {{"027", 027}, {"0x7", 07}, {"", 077}};
  Meta("");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    std::string path = Conf(std::string("store.umask = \"") + r.value + "\"\n");
    ASSERT_EQ(configmsg_init(path.c_str(), 1), 0);
    mode_t now = umask(022);
    EXPECT_EQ(now, r.mask);
    configmsg_free();
  }
}

TEST_F(ConfigMsg, LookupsAroundTheConfiguration) {
  Meta("");
  ::mkdir(dir_.file("de").c_str(), 0755);
  ::mkdir(dir_.file("config").c_str(), 0755);
  WriteFile(dir_.file("de/mail.fmt"), "x");
  WriteFile(dir_.file("mail.fmt"), "x");
  std::string path = Conf(
      "store.partition.second.path = \"/p2\"\nstore.partition.second.messagepath = \"m\"\n"
      "gen.greeting = \"hello\"\ngen.greeting;lang-de = \"hallo\"\n"
      "logfile.imta.logdir = \"INSTANCEDIR/logs\"\nlogfile.imta.loglevel = \"Notice\"\n"
      "service.imap.enable = \"no\"\n");
  ASSERT_EQ(configmsg_init(path.c_str(), 1), 0);
  EXPECT_EQ(Take(configmsg_getpathwlang(nullptr, "mail.fmt", "de")), dir_.file("de/mail.fmt"));
  EXPECT_EQ(Take(configmsg_getpathwlang(nullptr, "mail.fmt", "fr")), dir_.file("mail.fmt"));
  char* lang = nullptr;
  EXPECT_EQ(Take(configmsg_getstringcopywlang("gen.greeting", "d", "de", &lang)), "hallo");
  EXPECT_EQ(Take(lang), "de");
  EXPECT_EQ(Take(configmsg_getstringcopywlang("gen.greeting", "d", "fr", &lang)), "hello");
  EXPECT_EQ(Take(lang), "en");
  EXPECT_EQ(Take(configmsg_partitionmsgdir("second")), "(null)");
  char name[] = "Store2";
  EXPECT_EQ(configmsg_checkpartitionname(name), 0);
  EXPECT_STREQ(name, "store2");
  char bad[] = "a/b";
  EXPECT_EQ(configmsg_checkpartitionname(bad), -1);
  EXPECT_EQ(configmsg_checkservice("imap"), 1);
  EXPECT_EQ(configmsg_checkservice("pop"), 2);
  EXPECT_EQ(configmsg_islocaloption("local.x"), 1);
  EXPECT_EQ(configmsg_islocaloption("sasl.x"), 1);
  EXPECT_EQ(configmsg_islocaloption("gen.x"), 0);

  qzlog_option* log = configmsg_getlogconfig("imta", "proc");
  ASSERT_NE(log, nullptr);
  std::string logdir;
  int pairs = 0;
  for (qzlog_option* o = log; o->name != nullptr; ++o, ++pairs)
    if (std::string(o->name) == "logdir") logdir = o->value;
  EXPECT_EQ(pairs, 4);
  EXPECT_EQ(logdir, dir_.path() + "/logs");
  qzlog_freelogconfig(log);
  EXPECT_EQ(configmsg_getlogconfig("none", nullptr), nullptr);

  EXPECT_EQ(configmsg_writepidfile("imta", "ready"), 0);
  pid_t pid = 0;
  EXPECT_EQ(configmsg_readpidfile("imta", &pid), 0);
  EXPECT_EQ(pid, getpid());
  EXPECT_EQ(configmsg_removepidfile("imta"), 0);
  EXPECT_EQ(configmsg_removepidfile("imta"), 0);
  EXPECT_EQ(configmsg_readpidfile("imta", &pid), ENOENT);
}

// The administration server's directory settings are copied into msg.conf, and the
// server configuration in LDAP becomes a second source.
TEST_F(ConfigMsg, DirectoryLocationsAndServerConfiguration) {
  ovktest::Slapd slapd(false);
  ASSERT_TRUE(slapd.ok()) << slapd.error();
  ASSERT_EQ(slapd.Add("dn: o=orvalen\nobjectClass: organization\no: orvalen\n\n"
                      "dn: cn=msg, o=orvalen\nobjectClass: applicationProcess\ncn: msg\n\n"
                      "dn: cn=configuration, cn=msg, o=orvalen\nobjectClass: applicationProcess\n"
                      "cn: configuration\n\n"
                      "dn: cn=gen.fromldap, cn=configuration, cn=msg, o=orvalen\n"
                      "objectClass: applicationProcess\ncn: gen.fromldap\ndescription: yes\n"),
            0);
  std::string root = dir_.file("root");
  ::mkdir(root.c_str(), 0755);
  ::mkdir((root + "/admin-serv").c_str(), 0755);
  ::mkdir((root + "/admin-serv/config").c_str(), 0755);
  WriteFile(root + "/admin-serv/config/adm.conf",
            "ldaphost = \"127.0.0.1\"\nldapport = \"" + std::to_string(slapd.port()) +
                "\"\nldapbasedn = \"o=orvalen\"\n"
                "ugldapurl = \"ldap://127.0.0.1:" + std::to_string(slapd.port()) + "/o=orvalen\"\n"
                "ugldapbinddn = \"" + ovktest::Slapd::kRootDn + "\"\nugldapbindcred = \"" +
                slapd.root_pw() + "\"\n");
  Meta("");
  std::string path = Conf("local.serverroot = \"" + root + "\"\nlocal.ldapsiedn = \"" +
                          ovktest::Slapd::kRootDn + "\"\nlocal.ldapsiecred = \"" +
                          slapd.root_pw() +
                          "\"\nlocal.ldapconfigdn = \"cn=configuration, cn=msg, o=orvalen\"\n");
  ASSERT_EQ(configmsg_init(path.c_str(), 0), 0);
  config_cache* cache = configmsg_get_configcache();
  EXPECT_EQ(Take(config_get_stringcopy(cache, "gen.fromldap", nullptr)), "yes");
  EXPECT_EQ(Take(config_get_stringcopy(cache, "local.ldaphost", nullptr)), "127.0.0.1");
  EXPECT_EQ(Take(config_get_stringcopy(cache, "local.ugldapbasedn", nullptr)), "o=orvalen");

  std::string text = ovktest::ReadFile(path);
  EXPECT_NE(text.find("local.ugldapbindcred"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "msg.conf holds the bind credentials";

  char v1[] = "written", *vals[] = {v1, nullptr};
  EXPECT_EQ(configmsg_setkey("gen.towrite", vals, 0), 0);
  EXPECT_NE(slapd.Search("cn=gen.towrite, cn=configuration, cn=msg, o=orvalen", "(objectClass=*)",
                         "base")
                .find("description: written"),
            std::string::npos);
  EXPECT_EQ(configmsg_setkey("local.mine", vals, 0), 0);
  EXPECT_NE(ovktest::ReadFile(path).find("local.mine"), std::string::npos);
  configmsg_free();

  config_cache* other = configmsg_newcache_fromfile(path.c_str());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Take(config_get_stringcopy(other, "gen.towrite", nullptr)), "written");
  config_freecache(other);
}

}  // namespace
