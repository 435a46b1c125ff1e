// Organizer and attendee values with the directory lookups they make, against a
// private slapd: a mail address becomes the calendar ids it belongs to, a calendar id
// its mail address; values that look like filter syntax find nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calparser_values.h"
#include "config.h"
#include "ldappool.h"
#include "ovk_directory.h"
#include "parser_fixture.h"
#include "slapd_fixture.h"

namespace {

using parsertest::Cal;
using parsertest::LogSince;
using parsertest::Parse;
using parsertest::Parsed;

::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new parsertest::ParserEnvironment);

// Builds one LDIF record. The extra text must consist of whole lines with their line ends, because
// the newline added after it forms the blank line that separates records. The cn serves as sn too,
// since the person class requires one.
std::string Person(const std::string& uid, const std::string& cn, const std::string& extra) {
  return "dn: uid=" + uid +
         ",ou=People,o=orvalen\nobjectClass: top\nobjectClass: person\n"
         "objectClass: organizationalPerson\nobjectClass: inetOrgPerson\nobjectClass: inetUser\n"
         "objectClass: ovkCalendarUser\nuid: " + uid + "\ncn: " + cn + "\nsn: " + cn + "\n" +
         extra + "\n";
}

// Parents come before their children, because an entry can be added only below an existing one.
// The people cover the cases of the tests: a mail address with one calendar, an address shared by
// carl and dora, and a calendar without mail.
std::string Directory() {
  return "dn: o=orvalen\nobjectClass: top\nobjectClass: organization\no: orvalen\n\n"
         "dn: ou=People,o=orvalen\nobjectClass: top\nobjectClass: organizationalUnit\n"
         "ou: People\n\n" +
         Person("alice", "Alice Archer", "mail: alice@orvalen.test\novkCalendar: alice\n") +
         Person("carl", "Carl", "mail: team@orvalen.test\novkCalendar: carl\n") +
         Person("dora", "Dora", "mail: team@orvalen.test\novkCalendar: dora\n") +
         Person("nomail", "No Mail", "ovkCalendar: nomail\n");
}

// Each test gets its own directory server, and the configuration, the directory handle and the
// connection pool all point at it.
class People : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(slapd_.ok()) << slapd_.error();
    std::string out;
    ASSERT_EQ(0, slapd_.Add(Directory(), &out)) << out;
    config_.Set("local.ugldaphost", ovktest::Slapd::kHost)
        .Set("local.ugldapport", std::to_string(slapd_.port()))
        .Set("local.ugldapbasedn", ovktest::Slapd::kSuffix)
        .Set("local.ugldapbinddn", ovktest::Slapd::kRootDn)
        .Set("local.ugldapbindcred", slapd_.root_pw())
        .Set("service.ldapretryinterval", "1")
        .Set("service.ldapmaxretryinterval", "0");
    dir_ = ovk_directory_new(3, 6, nullptr);
    ASSERT_NE(dir_, nullptr);
    ovk_directory_set_pref_global(dir_);
    ASSERT_EQ(0, LdPoolCtx_New(ovktest::Slapd::kRootDn, slapd_.root_pw().c_str(),
                               ovktest::Slapd::kHost, ovktest::Slapd::kSuffix, nullptr,
                               slapd_.port(), 1, 4, -1, 5, 10, 2, 3, 0, &pool_));
    // The parser takes the pool through two separate setters, and both have to be undone in
    // TearDown.
    parser_set_ldpool(nullptr, pool_);
    parser_set_lookup_ldpool(nullptr, pool_);
  }
  // The global pointers are cleared before the objects behind them are released, so that nothing
  // is left pointing at freed memory. This also runs after a SetUp that stopped at an assertion,
  // hence the check of pool_.
  void TearDown() override {
    parser_set_ldpool(nullptr, nullptr);
    parser_set_lookup_ldpool(nullptr, nullptr);
    if (pool_) LdPoolCtx_Delete(pool_);
    ovk_directory_set_pref_global(nullptr);
    ovk_directory_free(&dir_);
  }

  // The attendees one ATTENDEE line gives.
  struct Result {
    int rc;
    std::vector<std::string> rows;  // "address|calid|cn"
  };
  // With attendee_flag 0 the value is looked up in the directory, with 1 it is taken as parsed.
  // The fields are copied into strings, "-" standing for null, before the list is freed, so the
  // result outlives the records.
  Result Attendees(const std::string& line, int attendee_flag = 0) {
    CALPARSER_TOKEN* t = calparser_NewToken();
    calparser_populate_token(t, line.c_str(), 1);
    array_t* list = nullptr;
    Result r;
    r.rc = calparser_storeAttendeeProperty(&list, t, 1, attendee_flag, "alice");
    for (unsigned int i = 0; i < array_count(list); ++i) {
      auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(list, i));
      r.rows.push_back(std::string(a->caladdress ? a->caladdress : "-") + "|" +
                       (a->calid ? a->calid : "-") + "|" + (a->cn ? a->cn : "-"));
    }
    caldb_FreeList(&list, CALDB_LIST_ATTENDEE);
    calparser_FreeToken(&t);
    return r;
  }

  ovktest::Slapd slapd_{false};
  ovktest::TestConfig config_;
  ovkDirectory* dir_ = nullptr;
  LdPoolCtx* pool_ = nullptr;
};

// One line can give no attendee, one or several. With a single match a CN on the line wins over
// that of the directory; when the address belongs to two calendars, each gets an attendee with its
// own directory name, and "Team" is dropped. The address keeps its spelling, including a capital
// MAILTO:.
TEST_F(People, AttendeesResolvedAgainstTheDirectory) {
  struct Row {
    const char* name;
    const char* line;
    int rc;
    std::vector<std::string> rows;
  } rows[] = {
      {"mail of one calendar, CN given", "ATTENDEE;CN=Given:mailto:alice@orvalen.test", 0,
       {"mailto:alice@orvalen.test|alice|Given"}},
      {"mail of one calendar, CN from the directory", "ATTENDEE:MAILTO:alice@orvalen.test", 0,
       {"MAILTO:alice@orvalen.test|alice|Alice Archer"}},
      {"mail shared by two calendars", "ATTENDEE;CN=Team;ROLE=CHAIR:mailto:team@orvalen.test", 0,
       {"mailto:team@orvalen.test|carl|Carl", "mailto:team@orvalen.test|dora|Dora"}},
      {"mail outside the directory", "ATTENDEE;CN=Ext:mailto:ext@example.com", 0,
       {"mailto:ext@example.com|-|Ext"}},
      {"calendar id", "ATTENDEE:alice", 0, {"alice@orvalen.test|alice|-"}},
      {"calendar id without mail: dropped", "ATTENDEE:nomail", 1, {}},
      {"unknown calendar id: dropped", "ATTENDEE:nobody", 1, {}},
      {"mail address without mailto: an unknown calendar id", "ATTENDEE:alice@orvalen.test", 1,
       {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    LogSince log;
    Result got = Attendees(r.line);
    EXPECT_EQ(got.rc, r.rc);
    EXPECT_EQ(got.rows, r.rows);
    if (r.rc == 1) {
      // A dropped attendee leaves a trace in the log besides the code 1.
      EXPECT_NE(log.Text().find("No Available Email address in ldap for calid"), std::string::npos);
    }
  }
  // Without lookups the value stands as parsed.
  Result plain = Attendees("ATTENDEE:nobody", 1);
  EXPECT_EQ(plain.rc, 0);
  EXPECT_EQ(plain.rows, (std::vector<std::string>{"nobody|nobody|-"}));
}

// Values must be compared literally. Read as an LDAP filter, "ali*" would match alice and "*" any
// entry that has the attribute, so a hit in this test means that a special character went into the
// filter unescaped.
TEST_F(People, FilterSyntaxInValuesFindsNothing) {
  for (const char* value :
       {"*", "ali*", "x)(mail=*", "(|(uid=*))", "a\\2a", "alice)(objectClass=*", "\\"}) {
    SCOPED_TRACE(value);
    // As a calendar id: no calendar matches, the attendee is dropped.
    Result calid = Attendees(std::string("ATTENDEE:") + value);
    EXPECT_EQ(calid.rc, 1);
    EXPECT_TRUE(calid.rows.empty());
    // As a mail address: kept as given, bound to no calendar.
    Result mail = Attendees(std::string("ATTENDEE:mailto:") + value + "@orvalen.test");
    EXPECT_EQ(mail.rc, 0);
    ASSERT_EQ(mail.rows.size(), 1u);
    // The address comes back unchanged: escaping belongs to the lookup and must not show in the
    // stored value.
    EXPECT_EQ(mail.rows[0], std::string("mailto:") + value + "@orvalen.test|-|-");
  }
  // A NUL in the stream ends the value there: "mailto:al" matches no one.
  std::string text = Cal({"BEGIN:VEVENT", "UID:n", std::string("ATTENDEE:mailto:al\0*", 20),
                          "END:VEVENT"});
  // The length of 20 is what brings the NUL into the line: 9 characters of "ATTENDEE:", 7 of
  // "mailto:" and 2 of "al" make 18, then come the NUL and the star. Without a length the string
  // would end at 18.
  Parsed p;
  Parse(text, &p, CALPARSER_FORMAT_ICAL, nullptr, nullptr, "alice");
  ASSERT_EQ(p.count(1), 1u);
  array_t* attendees = p.event(0)->comp.attendees;
  // The check holds for an empty list as well; what matters is that no attendee is bound to a
  // calendar.
  for (unsigned int i = 0; i < array_count(attendees); ++i)
    EXPECT_EQ(static_cast<CALDB_ATTENDEE*>(array_elementat(attendees, i))->calid, nullptr);
}

TEST_F(People, ParsedInvitationResolvesItsAttendees) {
  Parsed p;
  Parse(Cal({"METHOD:REQUEST", "BEGIN:VEVENT", "UID:inv",
             "ORGANIZER;CN=Alice;X-QDMB-ORGANIZER-UID=alice:mailto:alice@orvalen.test",
             "ATTENDEE;PARTSTAT=ACCEPTED;RSVP=TRUE:mailto:team@orvalen.test",
             "ATTENDEE:nomail", "DTSTART:20080101T100000Z", "END:VEVENT"}),
        &p, CALPARSER_FORMAT_ICAL, nullptr, nullptr, "alice");
  ASSERT_EQ(p.rc, 0);
  CALDB_VEVENT* e = p.event(0);
  ASSERT_NE(e, nullptr);
  // The shared team address gives two attendees and nomail gives none. Dropping it does not fail
  // the parse, whose code is 0 above.
  ASSERT_EQ(array_count(e->comp.attendees), 2u);
  // Both attendees made from the one line must carry its PARTSTAT and RSVP, not just the first.
  for (unsigned int i = 0; i < 2; ++i) {
    auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(e->comp.attendees, i));
    EXPECT_EQ(a->partstat, CALDB_PARTSTAT_ACCEPTED);
    EXPECT_NE(a->flags & CALDB_ATTENDEE_RSVP, 0u);
  }
  ASSERT_NE(e->comp.organizer, nullptr);
  EXPECT_STREQ(e->comp.organizer->userid, "alice");
  // The CN of the line stands; the directory would have given Alice Archer.
  EXPECT_STREQ(e->comp.organizer->cn, "Alice");
  EXPECT_STREQ(e->comp.organizer->caladdress, "mailto:alice@orvalen.test");
}

}  // namespace
