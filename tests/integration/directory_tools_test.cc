// The directory tools tkasset, tkprops and tkrealm on a temporary instance with the
// real store and a private slapd: what they print, their exit statuses, the entries
// they leave (read back with ldapsearch) and the calendars in the store (read back
// by the probe program calprobe).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"
#include "slapd_fixture.h"

namespace {

using ovktest::Slapd;

// Outcome of one run through Instance::Tool. The starting code lies outside the 0 to 255 range of
// exit statuses, so a result that was never filled in cannot pass for a success or for the 255 of
// a refusal.
struct ToolRun {
  int code = -1000;
  std::string out;
  std::string err;
};

// Matches at any position, so the expectations mostly end in a newline to pin the end of a value:
// "ovkCalendar: jo\n" is not found in "ovkCalendar: jo2\n", while "ovkCalendar: jo" would be.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// <prefix>/lib holds the tools, calprobe, config/ovk.conf, plugins/zrledger.so, db/ and
// logs/, owned by the unprivileged test user when the test runs as root.
class Instance {
 public:
  // Builds the whole tree before any tool runs. The text of extra goes at the end of ovk.conf, so
  // each of its settings needs its own closing newline, and a setting may be given there a second
  // time, as the remote command test does with local.hostname.
  Instance(const Slapd& slapd, const std::string& extra)
      : dir_("dirtools"), lib_(std::filesystem::canonical(dir_.path()).string() + "/lib") {
    // The empty name comes first because it makes lib_ itself, and mkdir creates no missing
    // parents for the four directories below it.
    for (const char* d : {"", "/config", "/plugins", "/db", "/logs"})
      mkdir((lib_ + d).c_str(), 0755);
    // The tools are copied, not run where they were built, because Tool starts them as ./name from
    // the instance directory. The mode keeps them executable, and the ledger plugin lands in the
    // directory that local.plugindir.path names.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {OVK_TKASSET, "tkasset"},
             {OVK_TKPROPS, "tkprops"},
             {OVK_TKREALM, "tkrealm"},
             {OVK_CALPROBE, "calprobe"},
             {OVK_TKRETITLE, "tkretitle"},
             {OVK_TKREALMMOVE, "tkrealmmove"},
             {OVK_ZRLEDGER, "plugins/zrledger.so"}})
      ovktest::WriteFile(lib_ + "/" + to, ovktest::ReadFile(from), 0755);
    // All paths are absolute and lie under lib_, which lets CalendarIn reuse this text from
    // another directory. The port is the one of the test's own slapd, and its root DN serves both
    // as bind user and as end user administrator.
    ovktest::WriteFile(lib_ + "/config/ovk.conf",
                       "local.instancedir = \"" + lib_ + "\"\n" +
                           "local.plugindir.path = \"" + lib_ + "/plugins\"\n" +
                           "logfile.logdir = \"" + lib_ + "/logs\"\n" +
                           "caldb.berkeleydb.homedir.path = \"" + lib_ + "/db\"\n" +
                           "local.hostname = \"cal.orvalen.test\"\n"
                           "local.ugldaphost = \"127.0.0.1\"\n"
                           "local.ugldapport = \"" + std::to_string(slapd.port()) + "\"\n" +
                           "local.ugldapbasedn = \"o=orvalen\"\n"
                           "local.ugldapbinddn = \"" + Slapd::kRootDn + "\"\n" +
                           "local.ugldapbindcred = \"" + slapd.root_pw() + "\"\n" +
                           "local.enduseradmindn = \"" + Slapd::kRootDn + "\"\n" +
                           "local.enduseradmincred = \"" + slapd.root_pw() + "\"\n" + extra,
                       0644);
    // This comes after all the files are written so that the recursive chown covers them. Without
    // root the files already belong to the user who runs the tools, and have_user_ stays false.
    if (geteuid() == 0) {
      uid_t uid = 0;
      gid_t gid = 0;
      have_user_ = ovktest::ServiceUser(&uid, &gid);
      ovktest::RunShell("chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " " +
                        dir_.path());
    }
  }

  // Runs a program of the instance from its directory, with input on standard input.
  ToolRun Tool(const std::string& args, const std::string& input = "",
               const std::string& where = "") {
    // The three files lie beside lib, not in it, and each run overwrites them. That is why the
    // output is read into the result before returning.
    std::string in = lib_ + "/../in", out = lib_ + "/../out", err = lib_ + "/../err";
    // Written even when input is empty, so a tool that prompts meets the end of its input instead
    // of waiting on the terminal of the test run.
    ovktest::WriteFile(in, input, 0644);
    ToolRun r;
    // args is pasted behind "./" and parsed by the shell: its first word is the program, and the
    // caller must quote whatever the shell should leave alone, such as 'Gal*'. The parentheses
    // keep the cd and the redirections to this one command.
    r.code = ovktest::RunShell("(cd '" + (where.empty() ? lib_ : where) + "' && ./" + args +
                               " < '" + in + "' > '" + out + "' 2> '" + err + "')");
    r.out = ovktest::ReadFile(out);
    r.err = ovktest::ReadFile(err);
    return r;
  }

  // The probe's line for a calendar id ("<calid> none" when the store has none).
  std::string Calendar(const std::string& calid) {
    // The exit status is dropped here. A probe that stops before its loop prints nothing to
    // standard output, and the empty string equals neither a calendar line nor "<calid> none", so
    // the comparison in the test still fails.
    ToolRun r = Tool("calprobe '" + calid + "'");
    return r.out;
  }

  // The probe's line for a calendar id in the database of the instance's subdirectory
  // dir (a rename's target), read through a probe of its own in probe/.
  std::string CalendarIn(const std::string& dir, const std::string& calid) {
    // calprobe opens config/ovk.conf relative to its working directory, so reading another
    // database takes another directory with a configuration of its own. Later calls find the
    // directories there, and the failing mkdir calls are ignored.
    const std::string probe = lib_ + "/probe";
    mkdir(probe.c_str(), 0755);
    mkdir((probe + "/config").c_str(), 0755);
    ovktest::WriteFile(probe + "/calprobe", ovktest::ReadFile(lib_ + "/calprobe"), 0755);
    std::string conf = ovktest::ReadFile(lib_ + "/config/ovk.conf");
    // Must repeat the constructor's homedir line character for character. If the two drift apart,
    // find returns npos and replace throws std::out_of_range.
    const std::string home = "caldb.berkeleydb.homedir.path = \"" + lib_ + "/db\"";
    // Only the store's home changes, for example from <lib>/db to <lib>/MigratedDB. The plugins,
    // logs and directory settings go on pointing into the main instance.
    conf.replace(conf.find(home), home.size(),
                 "caldb.berkeleydb.homedir.path = \"" + lib_ + "/" + dir + "\"");
    ovktest::WriteFile(probe + "/config/ovk.conf", conf, 0644);
    // The probe directory is made after the constructor's chown, so a run as root has to hand it
    // over separately.
    if (geteuid() == 0) {
      uid_t uid = 0;
      gid_t gid = 0;
      ovktest::ServiceUser(&uid, &gid);
      ovktest::RunShell("chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " " +
                        probe);
    }
    return Tool("calprobe '" + calid + "'", "", probe).out;
  }

  // A file of the instance directory, owned as the instance is.
  void Write(const std::string& name, const std::string& text) {
    // The name is relative to the instance directory, which is also the tools' working directory.
    // A test can therefore pass the same bare name on a command line, as with "-m map".
    ovktest::WriteFile(lib_ + "/" + name, text, 0644);
    // The constructor's chown ran before this file existed, so the file needs one of its own when
    // the test runs as root.
    if (geteuid() == 0) {
      uid_t uid = 0;
      gid_t gid = 0;
      ovktest::ServiceUser(&uid, &gid);
      ovktest::RunShell("chown " + std::to_string(uid) + ":" + std::to_string(gid) + " '" + lib_ +
                        "/" + name + "'");
    }
  }

  // False only for root without a service user to give the files to. Tests assert it before their
  // first Tool call.
  bool usable() const { return have_user_ || geteuid() != 0; }
  const std::string& lib() const { return lib_; }

 private:
  // Must stay declared before lib_: members are initialised in declaration order, and the
  // initialiser of lib_ reads dir_.path().
  ovktest::TempDir dir_;
  std::string lib_;
  // Set only in the constructor's root branch, so false by itself does not mean that the instance
  // cannot be used.
  bool have_user_ = false;
};

// GoogleTest makes a new fixture object for each test, so each one starts with its own slapd and
// what a test changes in the directory does not reach the next. Within one test the steps do build
// on each other.
class DirectoryToolsTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a slapd that did not start is
  // reported once with its own error instead of as a series of failed tool runs.
  void SetUp() override { ASSERT_TRUE(slapd_.ok()) << slapd_.error(); }
  // The base scope returns the entry itself without its children, so a match found in the text
  // belongs to this DN.
  std::string Entry(const std::string& dn) { return slapd_.Search(dn, "(objectClass=*)", "base"); }

  Slapd slapd_{true};
};

TEST_F(DirectoryToolsTest, ResourceWithItsCalendarThroughItsLife) {
  Instance inst(slapd_, "");
  ASSERT_TRUE(inst.usable());
  // The new resource is expected directly under local.ugldapbasedn, named by the cn given to
  // create.
  const std::string dn = "cn=Galaxy,o=orvalen";

  // One command has to leave three traces that are checked below: the resource entry, a mark in
  // the owner's entry and the calendar in the store. The calendar is reported before the entry.
  ToolRun r = inst.Tool("tkasset -o bob -m galaxy@orvalen.test -c galaxy1 -t Projector create Galaxy");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Calendar galaxy1 has been created\n" + dn + " has been created\n");
  std::string e = Entry(dn);
  EXPECT_TRUE(Has(e, "objectClass: ovkCalendarResource\n")) << e;
  EXPECT_TRUE(Has(e, "ovkCalendar: galaxy1\n")) << e;
  EXPECT_TRUE(Has(e, "mail: galaxy@orvalen.test\n")) << e;
  // The owner's entry holds the calendar id and the display name joined by a dollar sign.
  EXPECT_TRUE(Has(Entry("uid=bob,ou=People,o=orvalen"), "ovkCalendarOwned: galaxy1$Galaxy\n"));
  EXPECT_EQ(inst.Calendar("galaxy1"), "galaxy1 owner=bob name=Galaxy disabled=0 resource=1\n");

  r = inst.Tool("tkasset list Galaxy");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, dn + " has cn: Galaxy\n" + dn + " has ovkCalendar: galaxy1\n");
  // The quotes stop the shell from expanding the pattern, so the tool gets the asterisk and list
  // treats it as a wildcard. Delete, in the next test, takes one literally.
  r = inst.Tool("tkasset list 'Gal*'");
  EXPECT_TRUE(Has(r.out, dn + " has cn: Galaxy\n")) << r.out << r.err;

  r = inst.Tool("tkasset disable Galaxy");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Calendar galaxy1 has been disabled\n");
  // Comparing the whole line also shows that disabling changes neither the owner nor the name nor
  // the resource flag.
  EXPECT_EQ(inst.Calendar("galaxy1"), "galaxy1 owner=bob name=Galaxy disabled=1 resource=1\n");
  r = inst.Tool("tkasset enable Galaxy");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(inst.Calendar("galaxy1"), "galaxy1 owner=bob name=Galaxy disabled=0 resource=1\n");

  // Any refusal must leave everything in place. The prompt goes to standard output and the notice
  // of the abort to standard error, so the two are compared separately.
  r = inst.Tool("tkasset delete Galaxy", "no\n");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "Do you really want to delete this resource? (y/n) ");
  EXPECT_EQ(r.err, "Resource delete aborted\n");
  EXPECT_TRUE(slapd_.Exists(dn));

  // A capital Y counts as consent. The deletion must then clear all three places that create
  // filled.
  r = inst.Tool("tkasset delete Galaxy", "Y\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(slapd_.Exists(dn));
  EXPECT_EQ(inst.Calendar("galaxy1"), "galaxy1 none\n");
  // Looks for the bare id, so a leftover in any attribute of bob's entry fails the test, not just
  // one in ovkCalendarOwned.
  EXPECT_FALSE(Has(Entry("uid=bob,ou=People,o=orvalen"), "galaxy1"));
}

TEST_F(DirectoryToolsTest, ResourceCommandsOnWhatDoesNotExistOrIsRefused) {
  Instance inst(slapd_, "");
  ASSERT_TRUE(inst.usable());
  struct Row {
    const char* name;
    const char* args;
    const char* err;
  };
  // The rows run in order on one instance, and the error text is compared whole, so a row fails on
  // an additional message as well as on a missing one.
  const Row rows[] = {
      {"delete of no resource", "tkasset -q delete Nowhere",
       "Could not find Nowhere\nResource delete aborted\n"},
      {"disable of no resource", "tkasset disable Nowhere",
       "Could not find Nowhere\nResource disable aborted\n"},
      {"enable of no resource", "tkasset enable Nowhere",
       "Could not find Nowhere\nResource enable aborted\n"},
      {"disable of no resource entry", "tkasset -2 disable Nowhere",
       "Could not find Nowhere\nResource disable aborted\n"},
      {"filter text as a name is matched literally", "tkasset -q delete '*)(cn=*'",
       "Could not find *)(cn=*\nResource delete aborted\n"},
      {"filter text as a calendar id is refused", "tkasset -m x@y -c '*)(uid=*' create X",
       "*)(uid=* contains invalid characters for a calid\n"},
      {"create with a host", "tkasset -h dwp1 -m x@y -c x1 create X",
       "Option -h host is not supported for resource creation"},
      {"create without mail", "tkasset -c x1 create X", "An email address must be specified\n"},
      {"-c given last", "tkasset list -c", "A calid must be specified\n"},
      {"delete of all", "tkasset delete", "Deleting all resources is not supported in this release\n"},
      {"owner without a calendar", "tkasset -o carol -m x@y -c x1 create X",
       "uid=carol,ou=People,o=orvalen is not calendar enabled\n"
       "Unable to create resource calendar, aborting\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ToolRun r = inst.Tool(row.args);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, row.err);
  }
  // This existing resource is the witness for the row that deletes '*)(cn=*'. Put unescaped into a
  // filter such as (cn=NAME), that text would become (cn=*)(cn=*) and could match entries nobody
  // named.
  EXPECT_TRUE(slapd_.Exists("cn=room1,ou=Resources,o=orvalen"));
  // Three refused create rows asked for x1. The one with the owner carol gets as far as checking
  // that owner, and it too must leave no calendar behind.
  EXPECT_EQ(inst.Calendar("x1"), "x1 none\n");
  // The output is compared whole, so a change to the build date or version text in the tool has to
  // be made here as well.
  ToolRun r = inst.Tool("tkasset VERSION");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "\nBuild date is: Oct 15 2003\n\nVersion is: REL-07\n");
  // An unknown command puts its error on standard error and the usage text on standard output.
  r = inst.Tool("tkasset frobnicate");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err, "Invalid command: frobnicate\n");
  EXPECT_TRUE(Has(r.out, "Manage the Calendar Resources in the LDAP Server and Calendar Database\n"));
}

TEST_F(DirectoryToolsTest, AttributeOfAUserAddedListedAndDeleted) {
  Instance inst(slapd_, "");
  ASSERT_TRUE(inst.usable());
  const std::string dn = "uid=bob,ou=People,o=orvalen";
  ToolRun r = inst.Tool("tkprops -a ovkTimezone=Europe/Oslo add bob");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Has(Entry(dn), "ovkTimezone: Europe/Oslo\n"));

  // The time zone was stored just above, so its absence here comes from the short listing and not
  // from a missing value. The -v run that follows shows it.
  r = inst.Tool("tkprops list bob");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, dn + " has cn: ")) << r.out;
  EXPECT_FALSE(Has(r.out, "ovkTimezone")) << "not verbose: three attributes only";
  r = inst.Tool("tkprops -v list bob");
  EXPECT_TRUE(Has(r.out, dn + " has ovkTimezone: Europe/Oslo\n")) << r.out;

  // Delete takes the attribute name without a value, whereas add without one is refused in the
  // rows below.
  r = inst.Tool("tkprops -a ovkTimezone delete bob");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(Has(Entry(dn), "ovkTimezone"));

  struct Row {
    const char* name;
    const char* args;
    const char* err;
  };
  const Row rows[] = {
      {"no such user", "tkprops -a ovkTimezone=UTC add nobody", "Could not find nobody\n"},
      {"filter text as a target", "tkprops -a ovkTimezone=UTC add '*)(uid=*'",
       "Could not find *)(uid=*\n"},
      {"no value", "tkprops -a ovkTimezone add bob", "An attribute value must be specified\n"},
      {"-d given last", "tkprops list bob -d", "A domain must be specified\n"},
      {"bad type", "tkprops -t group list bob", "Invalid type group, please specify resource or user\n"},
      {"two targets", "tkprops list bob carol", "A target has already been specified\n"},
      {"bad calendar id", "tkprops -a 'ovkCalendar=a b' add bob",
       "a b contains invalid characters for a calid\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    r = inst.Tool(row.args);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, row.err);
  }
  // The type makes the tool look for a resource instead of a user. The output is compared whole,
  // so another attribute or another entry in the listing would fail.
  r = inst.Tool("tkprops -t resource list room1");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "cn=room1,ou=Resources,o=orvalen has cn: room1\n"
            "cn=room1,ou=Resources,o=orvalen has ovkCalendar: room1\n");
}

TEST_F(DirectoryToolsTest, HostedDomainPreferencesAddedListedAndDeleted) {
  // These settings switch on virtual domain mode, without which tkrealm refuses every command this
  // file tries, and name the tree in which domains are looked up.
  Instance inst(slapd_,
                "service.virtualdomain.support = \"yes\"\n"
                "service.dcroot = \"o=internet,o=orvalen\"\n"
                "service.defaultdomain = \"east.example\"\n"
                "local.schemaversion = \"1\"\n");
  ASSERT_TRUE(inst.usable());
  // Each label of the domain becomes a dc component under service.dcroot: east.example gives
  // dc=east,dc=example in front of o=internet,o=orvalen.
  const std::string dn = "dc=east,dc=example,o=internet,o=orvalen";
  ToolRun r = inst.Tool("tkrealm -a timezone=Europe/Oslo add east.example");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::string e = Entry(dn);
  EXPECT_TRUE(Has(e, "ovkTimezone: Europe/Oslo\n")) << e;
  // The time zone has an attribute of its own, while language and calmasterUid share
  // ovkExtendedDomainPrefs as name=value texts. Adding the first must not disturb the others.
  EXPECT_TRUE(Has(e, "ovkExtendedDomainPrefs: language=fr\n")) << e;
  EXPECT_TRUE(Has(e, "ovkExtendedDomainPrefs: calmasterUid=calmaster@east.example\n")) << e;

  // Although the attribute holds several values, adding a language replaces the old one: fr has to
  // go when de comes.
  r = inst.Tool("tkrealm -a language=de add east.example");
  ASSERT_EQ(r.code, 0) << r.err;
  e = Entry(dn);
  EXPECT_TRUE(Has(e, "ovkExtendedDomainPrefs: language=de\n")) << e;
  EXPECT_FALSE(Has(e, "language=fr")) << e;

  r = inst.Tool("tkrealm list east.example");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, dn + " has ovkTimezone: Europe/Oslo\n")) << r.out;
  EXPECT_TRUE(Has(r.out, dn + " has ovkAllowRights: 3\n")) << r.out;

  // The two deletions differ: timezone removes a whole attribute, language just one value of the
  // shared attribute, so calmasterUid must survive.
  r = inst.Tool("tkrealm -a timezone delete east.example");
  EXPECT_EQ(r.code, 0) << r.err;
  r = inst.Tool("tkrealm -a language delete east.example");
  EXPECT_EQ(r.code, 0) << r.err;
  e = Entry(dn);
  EXPECT_FALSE(Has(e, "ovkTimezone")) << e;
  EXPECT_FALSE(Has(e, "language=")) << e;
  EXPECT_TRUE(Has(e, "calmasterUid=")) << e;

  // -n gives the DN of the organisation's entry. The listing below finds the domain at its dc
  // entry under service.dcroot. The success message arrives on standard error, even with exit
  // status 0.
  r = inst.Tool("tkrealm -n o=south.example,o=orvalen create south.example");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "Domain created successfully\n\n");
  r = inst.Tool("tkrealm list south.example");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "dc=south,dc=example,o=internet,o=orvalen has objectClass: ")) << r.out;
  r = inst.Tool("tkrealm create");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err, "A domain must be specified\n");

  // Result code 32 is LDAP's noSuchObject. The tool passes it on and adds its own line, and both
  // are expected.
  r = inst.Tool("tkrealm -a timezone=UTC add nowhere.example");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err, "LDAP error 32: No such object\nInvalid domain name nowhere.example\n");
  r = inst.Tool("tkrealm -a timezone add east.example");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err, "An attribute value must be specified\n");
  // -f takes a value; given last without one it names no file, and is no bad option.
  r = inst.Tool("tkrealm list east.example -f");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, dn + " has ovkAllowRights: 3\n")) << r.out;
}

// Three calendars, two of whose ids are prefixes of each other, and one that is not
// mapped: the rename touches exactly the mapped ids, in the store and the directory,
// and a second run changes nothing.
TEST_F(DirectoryToolsTest, RenameToolRenamesExactlyTheMappedIdsInTheStoreAndTheDirectory) {
  Instance inst(slapd_, "");
  ASSERT_TRUE(inst.usable());
  for (const char* name : {"jo", "joe", "ann", "jon"}) {
    std::string cn = name;
    // Turns a lower-case ASCII letter into its capital, 'j' into 'J', so the id jo gets the
    // display name Jo. That difference shows later that a rename changes ids and leaves names
    // alone.
    cn[0] = static_cast<char>(cn[0] - 'a' + 'A');
    std::string args = std::string("tkasset -o bob -m ") + name + "@orvalen.test -c " + name +
                       " create " + cn;
    ToolRun r = inst.Tool(args);
    ASSERT_EQ(r.code, 0) << args << r.out << r.err;
  }
  // Calendar ids occur here in each form the rename has to handle: alone, before a dollar sign and
  // a name, before a colon suffix, and in a list parted by semicolons. joel is not mapped and only
  // begins like joe, so it must stay.
  ASSERT_EQ(slapd_.Add("dn: uid=rena,ou=People,o=orvalen\nobjectClass: inetOrgPerson\n"
                       "objectClass: ovkCalendarUser\nuid: rena\ncn: rena\nsn: rena\n"
                       "ovkCalendar: jo\novkSubscribed: joe$Joe's\novkSubscribed: jon$Jon\n"
                       "ovkSubscribed: jo:work$Work\novkFreeBusy: joe\novkFreeBusy: joel\n"
                       "ovkSet: name=team$calendar=jo;joe;jon;ann$tzmode=0\n"),
            0);
  // One pair per line, the old id and then the new one. jon is left out on purpose of the check:
  // it begins with jo and must not change.
  inst.Write("MigrateMapping", "jo jo2\njoe joe2\nann anna\n");

  ToolRun r = inst.Tool("tkretitle rename LDAP");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "Renaming entries in LDAP\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Successful renaming\n")) << r.out;
  const std::string rena = Entry("uid=rena,ou=People,o=orvalen");
  // Ids are replaced whole. jo:work becomes jo2:work, joel stays, and the list jo;joe;jon;ann
  // becomes jo2;joe2;jon;anna.
  for (const char* value :
       {"ovkCalendar: jo2\n", "ovkSubscribed: joe2$Joe's\n", "ovkSubscribed: jon$Jon\n",
        "ovkSubscribed: jo2:work$Work\n", "ovkFreeBusy: joe2\n", "ovkFreeBusy: joel\n",
        "ovkSet: name=team$calendar=jo2;joe2;jon;anna$tzmode=0\n"})
    EXPECT_TRUE(Has(rena, value)) << value << rena;
  EXPECT_TRUE(Has(Entry("cn=Joe,o=orvalen"), "ovkCalendar: joe2\n"));
  EXPECT_TRUE(Has(Entry("cn=Jon,o=orvalen"), "ovkCalendar: jon\n"));
  struct Row {
    const char* calid;
    const char* line;
  };
  // Mapped calendars get their new id as owner too, so jo2 belongs to jo2 and no longer to bob,
  // while jon keeps bob. The last row guards against replacing a prefix, which would turn joe into
  // jo2e.
  const Row rows[] = {
      {"jo2", "jo2 owner=jo2 name=Jo disabled=0 resource=1\n"},
      {"joe2", "joe2 owner=joe2 name=Joe disabled=0 resource=1\n"},
      {"anna", "anna owner=anna name=Ann disabled=0 resource=1\n"},
      {"jon", "jon owner=bob name=Jon disabled=0 resource=1\n"},
      {"jo", "jo none\n"},
      {"joe", "joe none\n"},
      {"jo2e", "jo2e none\n"},
  };
  // The renamed calendars go to a database of their own in MigratedDB, so they are read through
  // CalendarIn. Calendar still shows the source.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.calid);
    EXPECT_EQ(inst.CalendarIn("MigratedDB", row.calid), row.line);
  }
  EXPECT_EQ(inst.Calendar("jo"), "jo owner=bob name=Jo disabled=0 resource=1\n")
      << "the live database is not changed";

  // A dump of the whole tree serves as the reference for the second run. The new ids do not occur
  // on the left of the mapping, so there is nothing more to replace: jo2 must not become jo22.
  const std::string directory = slapd_.Search("o=orvalen");
  r = inst.Tool("tkretitle rename LDAP");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // Compared inside EXPECT_TRUE so that a failure prints the short message instead of two complete
  // directory dumps.
  EXPECT_TRUE(slapd_.Search("o=orvalen") == directory) << "the second run changed the directory";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.calid);
    EXPECT_EQ(inst.CalendarIn("MigratedDB", row.calid), row.line);
  }
  EXPECT_EQ(ovktest::ReadFile(inst.lib() + "/MigrateError"), "");
}

TEST_F(DirectoryToolsTest, RenameToolCommandLine) {
  Instance inst(slapd_, "");
  ASSERT_TRUE(inst.usable());
  // An empty mapping lets the plain rename at the end succeed with nothing to do, and keeps a
  // missing default file from being the reason why the rows fail.
  inst.Write("MigrateMapping", "");
  struct Row {
    const char* name;
    const char* args;
    const char* err;
  };
  // An empty error text is an expectation too: those command lines must fail with 255 and write
  // nothing to standard error.
  const Row rows[] = {
      {"DB twice", "tkretitle rename DB DB", "Invalid command: DB\n"},
      {"LDAP before the command", "tkretitle LDAP rename", "Invalid command: LDAP\n"},
      {"-q", "tkretitle -q rename", ""},
      {"-e without a file", "tkretitle rename -e", "A target file must be specified\n"},
      {"-u with a value", "tkretitle -u x rename", ""},
      {"-u without a value", "tkretitle rename -u", ""},
      {"a mapping file that is not there", "tkretitle -m nothere rename",
       "  Opening error file MigrateError\nUnable to open nothere\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ToolRun r = inst.Tool(row.args);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, row.err);
  }
  // Stands apart from the rows because this complaint goes to standard output, after the setup
  // message.
  ToolRun r = inst.Tool("tkretitle rename -c");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "\nSetup, opening relevant files, source and target DBs\nConfig file not specified\n");
  // Without the word LDAP the rename leaves the directory alone and says so.
  r = inst.Tool("tkretitle rename");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "Not renaming entries in LDAP\n")) << r.out;
}

TEST_F(DirectoryToolsTest, MigrationToolMovesMappedIdsIntoTheTargetDatabase) {
  Instance inst(slapd_, "");
  ASSERT_TRUE(inst.usable());
  ToolRun r = inst.Tool("tkasset -o bob -m ann@orvalen.test -c ann create Ann");
  ASSERT_EQ(r.code, 0) << r.err;
  inst.Write("map", "ann ann@east.example\n");
  // -m names the mapping file and -t the directory of the target database, which CalendarIn reads
  // below.
  r = inst.Tool("tkrealmmove -m map -t Moved migrate");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // Progress lines go to standard error on a successful run as well, so text there does not mean
  // failure.
  EXPECT_EQ(r.err, "  Opening error file MigrateError\n  Opening mapping file map\n");
  EXPECT_TRUE(Has(r.out, "\n--- (STEP 1) ---\nNot migrating entries in LDAP\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "\n--- (STEP 2) ---\nMigrating entries in calprops DB\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Successful migrating\n")) << r.out;
  // As with the rename, the owner becomes the new id and the display name stays.
  EXPECT_EQ(inst.CalendarIn("Moved", "ann@east.example"),
            "ann@east.example owner=ann@east.example name=Ann disabled=0 resource=1\n");
  // The command did not ask for LDAP, so the entry keeps the old id although the store has moved
  // on.
  EXPECT_TRUE(Has(Entry("cn=Ann,o=orvalen"), "ovkCalendar: ann\n")) << "the directory is left";
  r = inst.Tool("tkrealmmove -m nothere migrate");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err, "  Opening error file MigrateError\n\nUnable to open nothere, exiting.\n");
}

TEST_F(DirectoryToolsTest, ResourceToolRemoteCommandGoesToTheAdministrationDaemon) {
  // The port is picked free and the test starts no daemon on it, so the connection is expected to
  // fail.
  const int admin_port = ovktest::FreeLoopbackPort();
  Instance inst(slapd_, "local.hostname = \"127.0.0.1\"\n"
                        "service.admin.port = \"" + std::to_string(admin_port) + "\"\n"
                        "service.admin.calmaster.userid = \"calmaster\"\n"
                        "service.admin.calmaster.cred = \"secret\"\n");
  ASSERT_TRUE(inst.usable());
  ToolRun r = inst.Tool("tkasset -3 list Galaxy");
  EXPECT_EQ(r.code, 255);
  // Naming the configured host and port proves that -3 sent the command to the administration
  // service and that the hostname from the extra settings was used.
  EXPECT_EQ(r.err, "Unable to connect to 127.0.0.1 at port " + std::to_string(admin_port) + "\n");
}

// east.example starts with ovkAllowRights 3 (creation 1 and deletion 2 withheld).
TEST_F(DirectoryToolsTest, DomainRightsValueOneSetsTheBitAndDeleteWritesTheClearedBit) {
  Instance inst(slapd_,
                "service.virtualdomain.support = \"yes\"\n"
                "service.dcroot = \"o=internet,o=orvalen\"\n"
                "service.defaultdomain = \"east.example\"\n"
                "local.schemaversion = \"1\"\n");
  ASSERT_TRUE(inst.usable());
  const std::string dn = "dc=east,dc=example,o=internet,o=orvalen";
  struct Row {
    const char* name;
    const char* args;
    const char* rights;
  };
  // The rows build on each other, so their order matters. From 3, the password right adds 32 to
  // give 35, the public calendars right adds 8 to give 43, and deleting the password right takes
  // 32 off again to leave 11.
  const Row rows[] = {
      {"1 on a set bit keeps it", "tkrealm -a allowCalendarCreation=1 add east.example",
       "ovkAllowRights: 3\n"},
      {"1 on a clear bit sets it", "tkrealm -a allowModifyPassword=1 add east.example",
       "ovkAllowRights: 35\n"},
      {"0 sets it too", "tkrealm -a allowPublicReadableCalendars=0 add east.example",
       "ovkAllowRights: 43\n"},
      {"delete clears the bit and writes it", "tkrealm -a allowModifyPassword delete east.example",
       "ovkAllowRights: 11\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ToolRun r = inst.Tool(row.args);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    std::string e = Entry(dn);
    // The newline that ends each expected text keeps "ovkAllowRights: 3" from matching 35.
    EXPECT_TRUE(Has(e, row.rights)) << e;
  }
}

// The extra settings are empty, so virtual domain mode is not configured. Even version, which
// needs no domain, has to be refused.
TEST_F(DirectoryToolsTest, DomainToolOnlyInVirtualDomainMode) {
  Instance inst(slapd_, "");
  ASSERT_TRUE(inst.usable());
  for (const char* args : {"tkrealm version", "tkrealm list east.example"}) {
    SCOPED_TRACE(args);
    ToolRun r = inst.Tool(args);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "Must be in virtual domain mode to use this tool\n");
  }
}

}  // namespace
