// The administration context: defaults read from the configuration, accessors,
// parsers, the mapping file and the output channels.
#include <plhash.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include <string>

#include "calparser_tz.h"
#include "internal/context.h"
#include "ovk_testsupport.h"
#include "prot.h"
#include "test_config.h"
#include "zradm.h"

namespace {

// A context whose two channels are memory streams (output mode 1).
class Context {
 public:
  explicit Context(int verbose = 0, int quiet = 0)
      : out_(prot_memory()), err_(prot_memory()) {
    EXPECT_EQ(zradm_init(&z_, out_, err_, 1), 1);
    zradm_set_verbose(z_, verbose);
    zradm_set_quiet(z_, quiet);
  }
  ~Context() {
    zradm_uninit(&z_);
    prot_free(out_);
    prot_free(err_);
  }
  zradm_handle* get() { return z_; }
  protstream* out() { return out_; }
  std::string Out() const { return Bytes(out_); }
  std::string Err() const { return Bytes(err_); }

 private:
  static std::string Bytes(const protstream* s) {
    size_t n = 0;
    const char* b = prot_memory_bytes(s, &n);
    return std::string(b != nullptr ? b : "", n);
  }
  protstream* out_;
  protstream* err_;
  zradm_handle* z_ = nullptr;
};

TEST(ContextTest, DefaultsComeFromTheConfiguration) {
  ovktest::TestConfig config;
  config.Set("local.hostname", "cal.example.test")
      .Set("service.http.port", "8080")
      .Set("local.enduseradmindn", "cn=admin")
      .Set("service.admin.calmaster.userid", "calmaster");
  Context c;
  zradm_handle* z = c.get();
  EXPECT_STREQ(zradm_get_remote(z, 2), "cal.example.test");
  EXPECT_STREQ(zradm_get_ovk(z, 1), "cal.example.test");
  EXPECT_EQ(zradm_get_remote_port(z, 2), 8080);
  EXPECT_EQ(zradm_get_ovk_port(z, 5), 20080);
  // local.hostname set and local.ugldaphost empty: the directory is on "localhost".
  EXPECT_STREQ(zradm_get_remote(z, 1), "localhost");
  EXPECT_EQ(zradm_get_remote_port(z, 1), 389);
  EXPECT_STREQ(zradm_get_remote_admin(z, 1), "cn=admin");
  EXPECT_STREQ(zradm_get_remote_admin(z, 2), "calmaster");
  EXPECT_EQ(zradm_get_remote_passwd(z, 2), nullptr);
  EXPECT_EQ(zradm_get_dbook(z), 1);
  EXPECT_EQ(zradm_get_ovksubscribed(z), -1);
  EXPECT_EQ(zradm_get_remote(z, 3), nullptr);
  EXPECT_EQ(zradm_get_ovk_port(z, 4), 0);
}

TEST(ContextTest, LookupAndDwpSwitchesGiveTheDwpMode) {
  struct Row {
    const char* name;
    const char* cld;
    const char* dwp;
    const char* hostname;
    int ldap_cld;
    int db_server;
    const char* error;
  };
  const Row rows[] = {
      {"local lookup, no DWP", "local", "no", "", 0, 1, ""},
      {"directory lookup, no DWP", "directory", "no", "", 1, 0, ""},
      {"local lookup, DWP, host set", "local", "yes", "h1", 0, 1, ""},
      {"Directory, DWP, no host", "Directory", "yes", "",
       1, 0, "Invalid local.hostname in ovk.conf, please refer admin guide for information\n"},
      {"DIRECTORY, DWP, host set", "DIRECTORY", "yes", "h1", 1, 1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ovktest::TestConfig config;
    config.Set("caldb.cld.type", row.cld).Set("service.dwp.enable", row.dwp);
    if (row.hostname[0] != '\0') config.Set("local.hostname", row.hostname);
    Context c;
    EXPECT_EQ(zradm_is_ldap_cld(c.get()), row.ldap_cld);
    EXPECT_EQ(zradm_dwp_is_db_server(c.get()), row.db_server);
    EXPECT_EQ(c.Err(), row.error);
  }
}

TEST(ContextTest, TextAccessorsCopyAndClear) {
  ovktest::TestConfig config;
  Context c;
  zradm_handle* z = c.get();
  std::string text = "alice";
  zradm_set_calid(z, text.c_str());
  text[0] = 'X';
  EXPECT_STREQ(zradm_get_calid(z), "alice");
  zradm_set_calid(z, nullptr);
  EXPECT_EQ(zradm_get_calid(z), nullptr);
  zradm_set_name(z, "Team");
  EXPECT_STREQ(zradm_get_calname(z), "Team");
  zradm_set_ovk(z, 3, "http");
  zradm_set_ovk(z, 5, "20081");
  zradm_set_ovk(z, 5, nullptr);
  EXPECT_STREQ(zradm_get_ovk(z, 3), "http");
  EXPECT_EQ(zradm_get_ovk_port(z, 5), 20081);
  zradm_set_mode(z, 1);
  zradm_set_mode_on(z, 6);
  zradm_set_mode_off(z, 2);
  EXPECT_EQ(zradm_get_mode(z), 5);
}

TEST(ContextTest, ParsersAcceptAndRefuse) {
  ovktest::TestConfig config;
  Context c;
  zradm_handle* z = c.get();
  EXPECT_EQ(zradm_set_dbook(z, "NO"), 1);
  EXPECT_EQ(zradm_get_dbook(z), 0);
  EXPECT_EQ(zradm_set_dbook(z, "maybe"), 0);
  EXPECT_EQ(zradm_set_dbook(z, nullptr), 0);
  EXPECT_EQ(zradm_comp_set_type(z, "Task"), 1);
  EXPECT_EQ(zradm_comp_get_type(z), 2);
  EXPECT_EQ(zradm_comp_set_type(z, "journal"), 0);
  EXPECT_EQ(zradm_comp_set_starttime(z, "0"), 1);
  EXPECT_EQ(zradm_comp_get_starttime(z), 0);
  EXPECT_EQ(zradm_comp_set_endtime(z, "19991231T080000Z"), 1);
  EXPECT_EQ(zradm_comp_get_endtime(z), ovktest::Utc(1999, 12, 31, 8));
  EXPECT_EQ(zradm_comp_set_endtime(z, "1999-12-31"), 0);
  EXPECT_NE(zradm_get_aces(z), nullptr) << "the default access-control list";
  EXPECT_EQ(zradm_set_aces(z, "@^a^sf^g;jdoe^c^wdeic^g"), 1);
  EXPECT_STREQ(zradm_get_aces(z), "@^a^sf^g;jdoe^c^wdeic^g");
  EXPECT_EQ(zradm_set_aces(z, "@^a^sf^g;not an entry"), 0);
  EXPECT_EQ(zradm_set_aces(z, ""), 1);
  EXPECT_EQ(zradm_get_aces(z), nullptr);
}

// Times without "Z" were taken in Africa/Casablanca. The zone table of the test gives
// that zone an hour's offset, so that the two zones differ whatever the system's data.
TEST(ContextTest, TimeWithoutZIsUtcNotCasablanca) {
  ovktest::TestConfig config;
  ovktest::TempDir dir("zradm");
  auto zone = [](const char* id, const char* offset) {
    return std::string("BEGIN:VTIMEZONE\nTZID:") + id +
           "\nBEGIN:STANDARD\nDTSTART:19700101T000000\nTZOFFSETFROM:" + offset +
           "\nTZOFFSETTO:" + offset + "\nEND:STANDARD\nEND:VTIMEZONE\n";
  };
  ovktest::WriteFile(dir.file("timezones.ics"), "BEGIN:VCALENDAR\n" +
                                                    zone("Africa/Casablanca", "+0100") +
                                                    zone("UTC", "+0000") + "END:VCALENDAR\n");
  ASSERT_EQ(calparser_loadTimeZoneListFromFile(dir.file("timezones.ics").c_str()), 0);
  Context c;
  ASSERT_EQ(zradm_comp_set_starttime(c.get(), "20200115T080000"), 1);
  EXPECT_EQ(zradm_comp_get_starttime(c.get()), ovktest::Utc(2020, 1, 15, 8));
  calparser_unloadTimeZoneList();
}

TEST(ContextTest, MappingFileLastLineWinsAndShortLinesAreSkipped) {
  ovktest::TestConfig config;
  ovktest::TempDir dir("zradm");
  ovktest::WriteFile(dir.file("map"), "old new\nthree word line\nalone\nold newer\n", 0644);
  Context c;
  zradm_handle* z = c.get();
  EXPECT_EQ(zradm_update_mapping_information(z), 0) << "no file set";
  ASSERT_EQ(zradm_set_mapping_fd(z, dir.file("map").c_str()), 1);
  ASSERT_EQ(zradm_update_mapping_information(z), 1);
  PLHashTable* table = zradm_cldvd_get_hashtable(z);
  ASSERT_NE(table, nullptr);
  EXPECT_STREQ(static_cast<const char*>(PL_HashTableLookup(table, "old")), "newer$");
  EXPECT_STREQ(static_cast<const char*>(PL_HashTableLookup(table, "three")), "word line$");
  EXPECT_EQ(PL_HashTableLookup(table, "alone"), nullptr);
  EXPECT_EQ(zradm_set_mapping_fd(z, dir.file("missing").c_str()), 0);
}

TEST(ContextTest, OutputHelpersFollowVerboseAndQuiet) {
  ovktest::TestConfig config;
  struct Row {
    const char* name;
    int verbose;
    int quiet;
    const char* out;
  };
  const Row rows[] = {
      {"normal", 0, 0, "always 1\nquiet 1\n"},
      {"verbose", 1, 0, "always 1\nverbose 1\nquiet 1\n"},
      {"quiet", 0, 1, "always 1\n"},
      {"verbose and quiet", 1, 1, "always 1\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Context c(row.verbose, row.quiet);
    zradm_fprintf(c.get(), c.out(), "always %d\n", 1);
    zradm_verbose_fprintf(c.get(), c.out(), "verbose %d\n", 1);
    zradm_quiet_fprintf(c.get(), c.out(), "quiet %d\n", 1);
    EXPECT_EQ(c.Out(), row.out);
  }
  Context c;
  zradm_print_version(c.get(), c.out(), "Oct 15 2003", "REL-07");
  EXPECT_EQ(c.Out(), "\nBuild date is: Oct 15 2003\n\nVersion is: REL-07\n");
}

TEST(ContextTest, HostAndCredentialChecksNameWhatIsMissing) {
  struct Row {
    const char* name;
    const char* host;
    const char* port;
    int result;
    const char* err;
  };
  const Row rows[] = {
      {"host and ports", "h1", "80", 1, ""},
      {"empty host", "", "80", 0, "A host must be specified\n"},
      {"zero port", "h1", "0", 0, "A port must be specified\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ovktest::TestConfig config;
    Context c;
    zradm_set_remote(c.get(), 2, row.host);
    zradm_set_remote_port(c.get(), 2, row.port);
    const char* host = nullptr;
    int port = -1;
    EXPECT_EQ(zradm_get_host_and_port(c.get(), &host, &port, nullptr), row.result);
    EXPECT_STREQ(host, row.host);
    EXPECT_EQ(c.Err(), row.err);
  }
  ovktest::TestConfig config;
  Context c;
  EXPECT_EQ(zradm_get_admin_and_passwd(c.get(), nullptr, nullptr), 0);
  EXPECT_EQ(c.Err(), "A user must be specified\n");
}

TEST(ContextTest, CategoriesKeepEmptyPiecesAndHelpersReadNames) {
  ovktest::TestConfig config;
  config.Set("caldb.berkeleydb.homedir.path", ".");
  Context c;
  EXPECT_EQ(zradm_set_categories(c.get(), "work  home"), 1);
  array_t* cats = c.get()->categories;
  ASSERT_EQ(array_count(cats), 4);
  EXPECT_STREQ(static_cast<char*>(array_elementat(cats, 0)), "work");
  EXPECT_STREQ(static_cast<char*>(array_elementat(cats, 1)), "");
  EXPECT_STREQ(static_cast<char*>(array_elementat(cats, 2)), "home");
  EXPECT_EQ(array_elementat(cats, 3), nullptr);
  EXPECT_EQ(zradm_set_categories(c.get(), nullptr), 1);
  EXPECT_EQ(array_count(c.get()->categories), 1);
  EXPECT_EQ(zradm_get_dbdir(nullptr), nullptr);
  EXPECT_STREQ(zradm_get_dbdir("/x"), "/x");
  EXPECT_STREQ(zradm_get_content_type(c.get(), "a.b.XML"), "text/xml");
  EXPECT_STREQ(zradm_get_content_type(c.get(), "cal.Ics"), "text/calendar");
  EXPECT_EQ(zradm_get_content_type(c.get(), "noext"), nullptr);
  EXPECT_EQ(zradm_get_content_type(c.get(), "a.txt"), nullptr);
  EXPECT_STREQ(zradm_get_default_content_type(), "text/calendar");
}

}  // namespace
