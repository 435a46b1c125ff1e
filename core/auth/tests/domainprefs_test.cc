#include "ovk_domainprefs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dirtest.h"
#include "ovk_calid.h"
#include "ovk_loginid.h"

namespace {

using ovktest::Slapd;

std::string Take(char* s) {
  std::string out = s ? s : "(none)";
  free(s);
  return out;
}

TEST(DomainPrefTable, RowsAndNameLookups) {
  int rows = 0;
  while (ovkVdomDomainPreferences[rows].friendlyName) ++rows;
  EXPECT_EQ(59, rows);
  EXPECT_EQ(nullptr, ovkVdomDomainPreferences[59].ldapName);
  struct Row {
    const char* name;
    int id;
  } names[] = {
      {"calmaster", 31}, {"calmasterUid", 32}, {"ALLOWSET", 11}, {"timezone", 54},
      {"authfilter", 58}, {"mandatorySubsribedUserCalendar", 46}, {"nothing", 59},
  };
  for (const auto& r : names) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.id, ovk_vdom_get_pref_id(r.name));
  }
  EXPECT_EQ(59, ovk_vdom_get_pref_id(nullptr));
  EXPECT_EQ(8, ovk_vdom_get_pref_type_by_prefname("nothing"));
  EXPECT_EQ(8, ovk_vdom_get_pref_origin_by_prefname("nothing"));
  EXPECT_EQ(nullptr, ovk_vdom_get_pref_friendly_name_by_prefname("nothing"));
  EXPECT_EQ(0u, ovk_vdom_get_pref_bit_by_prefname("nothing"));
  EXPECT_EQ(0x8000u, ovk_vdom_get_pref_bit_by_prefname("allowSetQzwcalid"));
  EXPECT_STREQ("ovkAllowRights", ovk_vdom_get_pref_ldap_name_by_prefname("allowCalendarCreation"));
  EXPECT_STREQ("service.wcap.allowsetprefs.ovkCalendar",
               ovk_vdom_get_pref_ovkconf_name_by_prefname("allowSetQzwcalid"));
  EXPECT_EQ(1, ovk_vdom_get_pref_type(28));
  EXPECT_EQ(7, ovk_vdom_get_pref_origin(56));
  EXPECT_EQ(nullptr, ovk_vdom_get_pref_ldap_name(56));
  EXPECT_EQ(nullptr, ovk_vdom_get_pref_friendly_name(-1));
  EXPECT_EQ(8, ovk_vdom_get_pref_type(59));
  EXPECT_STREQ("ovkDWPBackEndHosts", ovk_vdom_get_domainAttributeName(1));
  EXPECT_EQ(nullptr, ovk_vdom_get_domainAttributeName(3));
}

class DomainPrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(slapd_.ok()) << slapd_.error();
    cfg_.Directory(slapd_).Hosted(1);
    cfg_.Set("service.wcap.allowcreatecalendars", "yes")
        .Set("calstore.default.timezoneID", "Europe/Paris")
        .Set("calstore.group.attendee.maxsize", "50");
    ASSERT_EQ(0, ovk_loginid_prime());
    ASSERT_EQ(0, ovkCalid_prime());
    dir_ = ovk_directory_new(3, 6, nullptr);
    ASSERT_NE(nullptr, dir_);
  }
  void TearDown() override {
    ovk_directory_set_adminTool_switch_off(this);
    ovk_directory_free(&dir_);
  }
  Slapd slapd_;
  dirtest::Config cfg_;
  ovkDirectory* dir_ = nullptr;
};

TEST_F(DomainPrefsTest, DomainValuesAndTheirFallBacks) {
  char def[] = "default";
  struct Row {
    const char* name;
    const char* domain;
    int row;
    const char* want;  // "(none)": nothing found
  } rows[] = {
      {"rights bit set", "east.example", 1, "yes"},
      {"rights bit clear despite the configuration", "east.example", 3, "no"},
      {"no rights attribute: configuration", "west.example", 1, "yes"},
      {"no rights attribute, no key", "west.example", 4, "(none)"},
      {"first value", "east.example", 20, "yes"},
      {"extended item, blanks skipped", "east.example", 32, "calmaster@east.example"},
      {"extended item", "east.example", 24, "fr"},
      {"no extended item: configuration", "east.example", 54, "Europe/Paris"},
      {"unknown domain: configuration", "nowhere.example", 54, "Europe/Paris"},
      {"no domain: configuration", nullptr, 54, "Europe/Paris"},
      {"searchOsiDns has nothing", "east.example", 56, "(none)"},
      {"search domains come through the domain object", "east.example", 55, "(none)"},
      {"object classes too", "east.example", 57, "(none)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.want, Take(ovk_directory_get_domain_string_domain(dir_, r.domain, r.row)));
  }
  // The typed lookups over the same texts.
  EXPECT_EQ(1, ovk_directory_get_domain_pref_switch_domain(dir_, "east.example", 1, 0));
  EXPECT_EQ(0, ovk_directory_get_domain_pref_switch_domain(dir_, "east.example", 3, 1));
  EXPECT_EQ(1, ovk_directory_get_domain_pref_switch_domain(dir_, "west.example", 4, 1));
  EXPECT_EQ(50, ovk_directory_get_domain_pref_int_domain(dir_, "east.example", 28, 7));
  EXPECT_EQ(7, ovk_directory_get_domain_pref_int_domain(dir_, "east.example", 48, 7));
  EXPECT_EQ(def, ovk_directory_get_domain_pref_string_domain(dir_, "east.example", 56, def));
  EXPECT_EQ("fr", Take(ovk_directory_get_domain_pref_string_domain(dir_, "east.example", 24, def)));
}

TEST_F(DomainPrefsTest, WrongTypeGivesTheNegativeAnswer) {
  char def[] = "default";
  EXPECT_EQ(0, ovk_directory_get_domain_pref_switch_domain(dir_, "east.example", 24, 1));
  EXPECT_EQ(0, ovk_directory_get_domain_pref_int_domain(dir_, "east.example", 1, 9));
  EXPECT_EQ(nullptr, ovk_directory_get_domain_pref_string_domain(dir_, "east.example", 1, def));
  EXPECT_EQ(0, ovk_directory_get_domain_pref_switch_login(dir_, "alice", 99, 1));
  // A text not beginning with y is off, even one the configuration would read as on.
  cfg_.Set("service.wcap.allowdeletecalendars", "true");
  EXPECT_EQ(0, ovk_directory_get_domain_pref_switch_domain(dir_, "west.example", 2, 1));
}

TEST_F(DomainPrefsTest, LoginAndCalendarIdSubjects) {
  char def[] = "default";
  EXPECT_EQ("calmaster@east.example",
            Take(ovk_directory_get_domain_pref_string_login(dir_, "alice", 32, def)));
  EXPECT_EQ(1, ovk_directory_get_login_allowAnon(dir_, "alice"));
  EXPECT_EQ(0, ovk_directory_get_login_allowAnon(dir_, "erin@west.example"));
  EXPECT_EQ(0, ovk_directory_get_login_allowAnon(dir_, nullptr));
  EXPECT_EQ(0, ovk_directory_get_login_allowProxy(dir_, "alice"));
  cfg_.Set("service.http.allowadminproxy", "yes");
  EXPECT_EQ(1, ovk_directory_get_login_allowProxy(dir_, "alice"));
  EXPECT_EQ("fr", Take(ovk_directory_get_domain_pref_string_calid(dir_, "bob@east.example:x", 24,
                                                                  def)));
  EXPECT_EQ("fr", Take(ovk_directory_get_domain_pref_string_calid(dir_, "bob:x", 24, def)));
  // A calendar id that does not parse has no domain: the configuration answers.
  cfg_.Set("local.domain.language", "de");
  EXPECT_EQ("de", Take(ovk_directory_get_domain_pref_string_calid(dir_, "", 24, def)));
  EXPECT_EQ("de", Take(ovk_directory_get_domain_string_calid(dir_, "erin@west.example", 24)));
}

TEST_F(DomainPrefsTest, SchemaTwoDomainsAndLongerItemNames) {
  cfg_.Set("local.schemaversion", "2");
  ovkDirectory* dir2 = ovk_directory_new(3, 6, nullptr);
  ASSERT_NE(nullptr, dir2);
  ASSERT_EQ(0, slapd_.Modify("dn: o=north.example,o=hosting,o=orvalen\n"
                             "changetype: modify\n"
                             "add: ovkExtendedDomainPrefs\n"
                             "ovkExtendedDomainPrefs: calmasterUidOld=old@north.example\n"));
  char def[] = "default";
  EXPECT_EQ("Europe/Oslo",
            Take(ovk_directory_get_domain_pref_string_calid(dir2, "nina@north.example", 54, def)));
  EXPECT_EQ("old@north.example",
            Take(ovk_directory_get_domain_pref_string_domain(dir2, "north.example", 32, def)));
  EXPECT_EQ(1, ovk_directory_get_domain_pref_switch_domain(dir2, "north.example", 1, 0));
  EXPECT_EQ(0, ovk_directory_get_domain_pref_switch_domain(dir2, "north.example", 2, 1));
  ovk_directory_free(&dir2);
}

TEST_F(DomainPrefsTest, AdminToolSwitchTurnsTheFallBacksOff) {
  char def[] = "default";
  int x;
  ovk_directory_set_adminTool_switch_on(&x);
  EXPECT_EQ(def, ovk_directory_get_domain_pref_string_domain(dir_, "east.example", 54, def));
  EXPECT_EQ(0, ovk_directory_get_domain_pref_switch_domain(dir_, "west.example", 1, 0));
  EXPECT_EQ(1, ovk_directory_get_domain_pref_switch_domain(dir_, "east.example", 1, 0));
  ovk_directory_set_adminTool_switch_off(&x);
  EXPECT_EQ("Europe/Paris",
            Take(ovk_directory_get_domain_pref_string_domain(dir_, "east.example", 54, def)));
}

TEST_F(DomainPrefsTest, DirectoryDownGivesTheDefaultNotTheConfiguration) {
  ASSERT_TRUE(slapd_.Stop());
  EXPECT_EQ(0, ovk_directory_get_domain_pref_switch_domain(dir_, "west.example", 1, 0));
  EXPECT_EQ("(none)", Take(ovk_directory_get_domain_string_domain(dir_, "east.example", 54)));
  // Without a domain there is nothing to ask the directory: the configuration answers.
  EXPECT_EQ(1, ovk_directory_get_domain_pref_switch_domain(dir_, nullptr, 1, 0));
}

TEST(DomainPrefsNoDirectory, DefaultsOnly) {
  char def[] = "default";
  EXPECT_EQ(def, ovk_directory_get_domain_pref_string_domain(nullptr, "east.example", 24, def));
  EXPECT_EQ(3, ovk_directory_get_domain_pref_int_login(nullptr, "a", 28, 3));
  EXPECT_EQ(1, ovk_directory_get_domain_pref_switch_calid(nullptr, "a", 24, 1));
  EXPECT_EQ(nullptr, ovk_directory_get_domain_string_domain(nullptr, "east.example", 24));
}

}  // namespace
