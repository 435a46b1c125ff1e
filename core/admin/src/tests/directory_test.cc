// The directory operations against a private slapd: locating and reading entries,
// user entries through their life, calendar lists, single values, domain entries and
// virtual-domain settings without hosted domains.
#include <ldap.h>
#include <plhash.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "array.h"
#include "internal/context.h"
#include "ovk_loginid.h"
#include "prot.h"
#include "slapd_fixture.h"
#include "test_config.h"
#include "zradm.h"
#include "zradm_domain.h"
#include "zradm_ldap.h"
#include "zradm_vdomain.h"

namespace {

using ovktest::Slapd;

// Runs each test with its own configuration, context and pair of memory streams, but against one
// slapd that the whole suite shares. Entries such as alice, bob, carol and room1 are used without
// being added here, and whatever a test adds or changes stays for the tests after it, so a new
// test should bring uids of its own.
class ZradmDirectoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { slapd_ = new Slapd(true); }
  static void TearDownTestSuite() {
    delete slapd_;
    slapd_ = nullptr;
  }

  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a slapd that did not start is
    // reported with its own error text instead of as failed lookups.
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
    // These values have to be in place before Open, which builds the context from them. The host
    // name matters later: it appears in the refusal to enable a user, and it is the ovkDWPHost
    // value that makes bob local.
    config_.Set("local.ugldaphost", Slapd::kHost)
        .Set("local.ugldapport", std::to_string(slapd_->port()))
        .Set("local.ugldapbasedn", Slapd::kSuffix)
        .Set("local.enduseradmindn", Slapd::kRootDn)
        .Set("local.enduseradmincred", slapd_->root_pw())
        .Set("local.hostname", "cal.orvalen.test");
    Open();
  }
  void TearDown() override { Close(); }

  // The streams come first because the context writes to them. The directory part is then
  // initialised before the connection is opened, and Err() is added to a failed open because the
  // reason is written there.
  void Open() {
    out_ = prot_memory();
    err_ = prot_memory();
    ASSERT_EQ(zradm_init(&z_, out_, err_, 1), 1);
    zradm_init_ldap(z_, 0);
    ASSERT_EQ(zradm_new_ldap(z_), 1) << Err();
  }
  // The context goes before the two streams it was given. Afterwards out_ and err_ are no longer
  // valid, so Close is followed either by Open or by the end of the test.
  void Close() {
    zradm_uninit(&z_);
    prot_free(out_);
    prot_free(err_);
  }
  // Re-reads the configuration into a fresh context.
  void Reopen() {
    // The new streams start empty, so an exact comparison with Err() or Out() covers only what was
    // written since the last Reopen. Names set on the old context are gone too and must be set
    // again.
    Close();
    Open();
  }

  // Copies by length rather than up to a zero byte, and turns a null buffer into empty text, so a
  // stream with no output compares equal to "".
  static std::string Bytes(const protstream* s) {
    size_t n = 0;
    const char* b = prot_memory_bytes(s, &n);
    return std::string(b != nullptr ? b : "", n);
  }
  std::string Out() const { return Bytes(out_); }
  std::string Err() const { return Bytes(err_); }
  // The base scope returns the entry itself and nothing below it, as "name: value" lines that the
  // tests search as text.
  std::string Entry(const std::string& dn) { return slapd_->Search(dn, "(objectClass=*)", "base"); }

  static Slapd* slapd_;
  ovktest::TestConfig config_;
  zradm_handle* z_ = nullptr;
  protstream* out_ = nullptr;
  protstream* err_ = nullptr;
};

Slapd* ZradmDirectoryTest::slapd_ = nullptr;

TEST_F(ZradmDirectoryTest, LocatingOneEntryByKind) {
  // Kind 1 looks the value up as a user's uid and kind 0 as a resource's cn. Result 0 means one
  // entry was found, 1 that there was none.
  struct Row {
    const char* name;
    int kind;
    const char* value;
    int result;
    const char* err;
  };
  const Row rows[] = {
      {"user", 1, "bob", 0, ""},
      {"resource", 0, "room1", 0, ""},
      {"unknown user", 1, "nobody", 1, "Could not find nobody\n"},
      {"filter text in a uid is matched literally", 1, "*)(uid=*", 1,
       "Could not find *)(uid=*\n"},
      {"a lone star is no wildcard", 0, "*", 1, "Could not find *\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Without a fresh context the message of one row would still be in Err() when the next row
    // compares it.
    Reopen();
    z_->ldap_kind = row.kind;
    if (row.kind == 1)
      zradm_set_user(z_, 1, row.value);
    else
      zradm_set_cn_ldap(z_, row.value);
    char* dn = nullptr;
    EXPECT_EQ(zradm_get_dn_ldap(z_, &dn, 0), row.result);
    EXPECT_EQ(dn != nullptr, row.result == 0);
    // The caller owns the returned DN. In the rows that find nothing it is still null, which free
    // accepts.
    free(dn);
    EXPECT_EQ(Err(), row.err);
  }
}

TEST_F(ZradmDirectoryTest, AFilterPastItsBufferIsRefusedBeforeAnyRequest) {
  // With 1100 characters the uid alone outgrows the filter buffer. The answer is -1, an error, and
  // not the 1 that stands for an entry not found.
  const std::string uid(1100, 'u');
  zradm_set_user(z_, 1, uid.c_str());
  char* dn = nullptr;
  EXPECT_EQ(zradm_get_dn_ldap(z_, &dn, 0), -1);
  EXPECT_EQ(dn, nullptr);
  EXPECT_EQ(Err(), "LDAP error -7: Bad search filter\n");
}

TEST_F(ZradmDirectoryTest, TwoEntriesWithOneUidAreNotUniqueEvenWhenQuiet) {
  // The two entries differ only in their branch, People and Resources, and the search starts above
  // both, so a lookup by uid meets two matches.
  ASSERT_EQ(slapd_->Add("dn: uid=twin,ou=People,o=orvalen\nobjectClass: inetOrgPerson\n"
                        "uid: twin\ncn: Twin\nsn: One\n\n"
                        "dn: uid=twin,ou=Resources,o=orvalen\nobjectClass: inetOrgPerson\n"
                        "uid: twin\ncn: Twin\nsn: Two\n"),
            0);
  zradm_set_user(z_, 1, "twin");
  char* dn = nullptr;
  // The last argument asks for quiet, yet the message is still expected: an ambiguous uid is an
  // error (-1), not a plain miss (1).
  EXPECT_EQ(zradm_get_dn_ldap(z_, &dn, 1), -1);
  EXPECT_EQ(dn, nullptr);
  EXPECT_EQ(Err(), "twin is not unique\n");
}

TEST_F(ZradmDirectoryTest, ReadingAnEntrySaysWhetherItIsCalendarEnabled) {
  // This entry has the calendar class and a calendar id, but its service access value is the one
  // that disabling a user writes. It separates having a calendar id from being enabled.
  ASSERT_EQ(slapd_->Add("dn: uid=barred,ou=People,o=orvalen\nobjectClass: inetOrgPerson\n"
                        "objectClass: ovkCalendarUser\nuid: barred\ncn: Barred\nsn: B\n"
                        "ovkCalendar: barred\novkAllowedServiceAccess: http\n"),
            0);
  // Result 0 is an enabled entry, 1 an entry that was read but is not enabled, and -1 an entry
  // that could not be read.
  struct Row {
    const char* dn;
    int result;
    const char* calid;
  };
  const Row rows[] = {{"uid=alice,ou=People,o=orvalen", 0, "alice"},
                      {"uid=carol,ou=People,o=orvalen", 1, nullptr},
                      {"uid=barred,ou=People,o=orvalen", 1, "barred"},
                      {"uid=nobody,ou=People,o=orvalen", -1, nullptr}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dn);
    Reopen();
    EXPECT_EQ(zradm_get_ldap(z_, row.dn), row.result) << Err();
    EXPECT_EQ(zradm_has_calid_ldap(z_), row.calid != nullptr ? 1 : 0);
    // EXPECT_STREQ treats two null pointers as equal, so the rows with a null calid require that
    // no id is returned at all. For barred the id is there although the result is 1.
    EXPECT_STREQ(zradm_get_calid(z_), row.calid);
  }
}

TEST_F(ZradmDirectoryTest, KindWordsAndConnection) {
  // The words are matched without regard to letter case. An unknown word such as "group" answers 0
  // and leaves the kind set before it, here 0 for a resource.
  EXPECT_EQ(zradm_set_user_ldap(z_, "Resource"), 1);
  EXPECT_EQ(zradm_get_user_ldap(z_), 0);
  EXPECT_EQ(zradm_set_user_ldap(z_, "group"), 0);
  EXPECT_EQ(zradm_get_user_ldap(z_), 0);
  EXPECT_EQ(zradm_set_user_ldap(z_, "USER"), 1);
  EXPECT_EQ(zradm_get_user_ldap(z_), 1);
  LdPoolCtx* pool = z_->ldap_pool;
  EXPECT_EQ(zradm_new_ldap(z_), 1);
  EXPECT_EQ(z_->ldap_pool, pool) << "a second open keeps the pool";
  EXPECT_EQ(zradm_verify_ldap(z_), 1);
  // Taking the base DN away is enough to make the check fail, even though the connection that
  // passed it a moment ago is still open.
  zradm_set_basedn_ldap(z_, nullptr);
  EXPECT_EQ(zradm_verify_ldap(z_), 0);
  EXPECT_EQ(Err(), "A basedn must be specified\n");
}

// One entry is created, disabled, enabled, reset and deleted, and each stage starts from what the
// one before left in the directory. Each change is tried again once it is done, to show that the
// repeat answers 0.
TEST_F(ZradmDirectoryTest, UserEntryThroughItsLife) {
  zradm_set_user(z_, 1, "frank");
  zradm_set_givenname_ldap(z_, "Frank");
  zradm_set_surname_ldap(z_, "Fisher");
  zradm_set_email_ldap(z_, "frank@orvalen.test");
  zradm_set_preflang_ldap(z_, "en");
  zradm_set_userpasswd_ldap(z_, "frankpw");
  // No branch is named anywhere, so the new entry lands directly under the base DN and not in
  // ou=People.
  const std::string dn = "uid=frank,o=orvalen";

  ASSERT_EQ(zradm_create_user_ldap(z_), 1) << Err();
  EXPECT_EQ(Out(), dn + " has been created\n");
  std::string e = Entry(dn);
  EXPECT_NE(e.find("ovkCalendar: frank\n"), std::string::npos) << e;
  // A list value is the calendar id, a dollar sign and a display name. Here the name is built from
  // the given name and surname: "frank$Frank Fisher".
  EXPECT_NE(e.find("ovkSubscribed: frank$Frank Fisher\n"), std::string::npos) << e;
  EXPECT_NE(e.find("ovkCalendarOwned: frank$Frank Fisher\n"), std::string::npos) << e;
  EXPECT_EQ(zradm_create_user_ldap(z_), 0);
  EXPECT_EQ(Err(), "frank is already created\n");

  Reopen();
  // Only the uid is set from here on, so the later stages have to take everything else from the
  // stored entry.
  zradm_set_user(z_, 1, "frank");
  ASSERT_EQ(zradm_disable_user_ldap(z_), 1) << Err();
  EXPECT_NE(Entry(dn).find("ovkAllowedServiceAccess: http\n"), std::string::npos);
  EXPECT_EQ(zradm_disable_user_ldap(z_), 0);
  EXPECT_EQ(Err(), dn + " is already disabled\n");

  Reopen();
  zradm_set_user(z_, 1, "frank");
  ASSERT_EQ(zradm_enable_user_ldap(z_), 1) << Err();
  e = Entry(dn);
  EXPECT_EQ(e.find("ovkAllowedServiceAccess"), std::string::npos) << e;
  // A value appended behind the first would move the last "ovkSubscribed:" past the position of
  // frank's value, so equal positions show that enabling added nothing after it.
  EXPECT_EQ(e.find("ovkSubscribed: frank$Frank Fisher\n"), e.rfind("ovkSubscribed:"))
      << "the existing list is kept as it is";
  EXPECT_EQ(zradm_enable_user_ldap(z_), 0);
  EXPECT_EQ(Err(), dn + " is already enabled\n");

  Reopen();
  zradm_set_user(z_, 1, "frank");
  ASSERT_EQ(zradm_reset_user_ldap(z_), 1) << Err();
  e = Entry(dn);
  // The last string is the object class, the others are attributes. All must go, while the mail
  // address checked below stays.
  for (const char* gone : {"ovkCalendar:", "ovkSubscribed:", "ovkCalendarOwned:", "ovkCalendarUser"})
    EXPECT_EQ(e.find(gone), std::string::npos) << gone << "\n" << e;
  EXPECT_NE(e.find("mail: frank@orvalen.test\n"), std::string::npos) << e;

  Reopen();
  zradm_set_user(z_, 1, "frank");
  EXPECT_EQ(zradm_reset_user_ldap(z_), 0);
  EXPECT_EQ(Err(), dn + " is not calendar enabled and cannot be reset\n");
  // The refused reset does not stand in the way of deleting: an entry without calendar data can
  // still be removed.
  ASSERT_EQ(zradm_delete_user_ldap(z_), 1) << Err();
  EXPECT_FALSE(slapd_->Exists(dn));
  EXPECT_EQ(zradm_delete_user_ldap(z_), 0);
}

// Mail allowed only by the calendar class: the class cannot go while the addresses
// stay, and the retry keeps both rather than deleting the addresses.
TEST_F(ZradmDirectoryTest, ResetRetryNeverDeletesTheMailAddresses) {
  // The standard person class allows neither uid nor mail, unlike the inetOrgPerson used for other
  // entries, so here both depend on ovkCalendarUser.
  ASSERT_EQ(slapd_->Add("dn: uid=gina,ou=People,o=orvalen\nobjectClass: person\n"
                        "objectClass: ovkCalendarUser\nuid: gina\ncn: Gina\nsn: G\n"
                        "mail: gina@orvalen.test\novkCalendar: gina\n"
                        "ovkSubscribed: gina$Gina\novkTimezone: Europe/Oslo\n"),
            0);
  zradm_set_user(z_, 1, "gina");
  EXPECT_EQ(zradm_reset_user_ldap(z_), 1) << Err();
  std::string e = Entry("uid=gina,ou=People,o=orvalen");
  EXPECT_NE(e.find("mail: gina@orvalen.test\n"), std::string::npos) << e;
  // The object class is not in this list, since it has to stay with the addresses; the calendar
  // attributes must still be gone.
  for (const char* gone : {"ovkCalendar:", "ovkSubscribed:", "ovkTimezone:"})
    EXPECT_EQ(e.find(gone), std::string::npos) << gone << "\n" << e;
}

TEST_F(ZradmDirectoryTest, EnablingWithDirectoryLookupAndDwpOffIsRefused) {
  // SetUp has already opened a context with the earlier settings, so the change takes effect only
  // through Reopen.
  config_.Set("caldb.cld.type", "directory");
  Reopen();
  zradm_set_user(z_, 1, "carol");
  EXPECT_EQ(zradm_enable_user_ldap(z_), 0);
  EXPECT_EQ(Err(), "User can not be enable in server cal.orvalen.test\n");
  // The refusal must come before any write: carol's entry has not gained the calendar class.
  EXPECT_EQ(Entry("uid=carol,ou=People,o=orvalen").find("ovkCalendarUser"), std::string::npos);
}

TEST_F(ZradmDirectoryTest, CalendarListsOfAnOwner) {
  ASSERT_EQ(slapd_->Add("dn: uid=hank,ou=People,o=orvalen\nobjectClass: inetOrgPerson\n"
                        "objectClass: ovkCalendarUser\nuid: hank\ncn: Hank\nsn: H\n"),
            0);
  const std::string dn = "uid=hank,ou=People,o=orvalen";
  // Joins the owned values in the order the server returns them, each closed by a semicolon. The
  // 18 is the length of "ovkCalendarOwned: ", so the lines "hank:work$Job" and "hank:workshop$"
  // become "hank:work$Job;hank:workshop$;".
  auto owned = [&] {
    std::string e = Entry(dn);
    std::string out;
    for (size_t at = e.find("ovkCalendarOwned: "); at != std::string::npos;
         at = e.find("ovkCalendarOwned: ", at + 1))
      out += e.substr(at + 18, e.find('\n', at) - at - 18) + ";";
    return out;
  };
  // The owned field is the whole list after the step. The steps build on each other, so their
  // order matters.
  struct Step {
    const char* name;
    bool add;
    const char* calid;
    const char* display;
    int result;
    const char* owned;
  };
  // An id has to match in full up to the dollar sign: "hank:wor" removes nothing and "hank:work"
  // leaves "hank:workshop" alone. Removing an absent id still answers 1, and a null display name
  // leaves nothing after the dollar sign.
  const Step steps[] = {
      {"first value is added", true, "hank:work", "Work", 1, "hank:work$Work;"},
      {"another calendar is appended", true, "hank:workshop", nullptr, 1,
       "hank:work$Work;hank:workshop$;"},
      {"a new name replaces the value in place", true, "hank:work", "Job", 1,
       "hank:work$Job;hank:workshop$;"},
      {"an id that only begins with another is kept", false, "hank:wor", nullptr, 1,
       "hank:work$Job;hank:workshop$;"},
      {"removing one keeps the rest", false, "hank:work", nullptr, 1, "hank:workshop$;"},
      {"removing the only value deletes the attribute", false, "hank:workshop", nullptr, 1, ""},
      {"removing from no list", false, "hank:work", nullptr, 1, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    int rc = s.add ? zradm_add_calendar_to_attr_list(z_, "hank", s.calid, s.display,
                                                     "ovkCalendarOwned")
                   : zradm_remove_calendar_from_attr_list(z_, "hank", s.calid, 0,
                                                          "ovkCalendarOwned");
    EXPECT_EQ(rc, s.result) << Err();
    EXPECT_EQ(owned(), s.owned);
  }
  // The owner is matched literally, so it finds nobody. As Err() then holds this one message
  // alone, the steps above wrote no error, not even those that had nothing to remove.
  EXPECT_EQ(zradm_add_calendar_to_attr_list(z_, "*)(uid=*", "x", nullptr, "ovkCalendarOwned"), 0);
  EXPECT_EQ(Err(), "Could not find *)(uid=*\n");
}

TEST_F(ZradmDirectoryTest, OwnerCheckAndSingleAttributes) {
  EXPECT_EQ(zradm_check_owner_ldap(z_, "bob"), 1);
  EXPECT_EQ(zradm_check_owner_ldap(z_, "carol"), 0);
  EXPECT_EQ(Err(), "uid=carol,ou=People,o=orvalen is not calendar enabled\n");

  zradm_set_user(z_, 1, "bob");
  // A value with 1 as the last argument sets the attribute; null with 0, further down, removes it.
  EXPECT_EQ(zradm_attr_ldap(z_, "ovkTimezone", "Europe/Paris", 1), 1);
  EXPECT_NE(Entry("uid=bob,ou=People,o=orvalen").find("ovkTimezone: Europe/Paris"),
            std::string::npos);
  // Bob still has this value from the call above, and the answer expected here is 0.
  EXPECT_EQ(zradm_attr_ldapNew(z_, "ovkTimezone", "Europe/Paris", 1), 0);
  EXPECT_EQ(zradm_attr_ldap(z_, "ovkTimezone", nullptr, 0), 1);
  EXPECT_EQ(Entry("uid=bob,ou=People,o=orvalen").find("ovkTimezone"), std::string::npos);
  zradm_set_user(z_, 1, "nobody");
  EXPECT_EQ(zradm_attr_ldap(z_, "ovkTimezone", "UTC", 1), 1) << "no entry, nothing changed";

  char* value = nullptr;
  EXPECT_EQ(zradm_get_val_ldap_local(z_, 0, "room1", "mail", &value), 1);
  EXPECT_STREQ(value, "room1@orvalen.test");
  free(value);
  // The variable still holds the pointer freed above, so the null check after this call also
  // proves that a failed lookup clears it.
  EXPECT_EQ(zradm_get_val_ldap_local(z_, 1, "*", "mail", &value), 0);
  EXPECT_EQ(value, nullptr);
}

TEST_F(ZradmDirectoryTest, ListingsPrintEveryValueAndMatchPatterns) {
  zradm_set_cn_ldap(z_, "room1");
  EXPECT_EQ(zradm_list_resource_ldap(z_, 0), 1);
  EXPECT_EQ(Out(),
            "cn=room1,ou=Resources,o=orvalen has cn: room1\n"
            "cn=room1,ou=Resources,o=orvalen has ovkCalendar: room1\n");
  Reopen();
  EXPECT_EQ(zradm_list_resources_ldap(z_, "roo*"), 1);
  EXPECT_NE(Out().find("has cn: room1\n"), std::string::npos);
  Reopen();
  // The star in a pattern is a wildcard, as "roo*" shows, but parentheses are plain text and
  // cannot add a second condition. Finding nothing still answers 1 and is told only through the
  // message.
  EXPECT_EQ(zradm_list_resources_ldap(z_, "room1)(cn=*"), 1);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(Err(), "Could not find any calendar resources\n");
  Reopen();
  zradm_set_user(z_, 1, "nobody");
  EXPECT_EQ(zradm_list_user_ldap(z_, 1), 1);
  EXPECT_EQ(Err(), "Could not find nobody\n");
}

TEST_F(ZradmDirectoryTest, DomainEntryPreferencesRightsAndClass) {
  const std::string dn = "dc=east,dc=example,o=internet,o=orvalen";
  // Loads the domain entry into the context; the table below is filled from it.
  ASSERT_EQ(zradm_search_domain(z_, dn.c_str()), 1) << Err();
  PLHashTable* table =
      PL_NewHashTable(25, PL_HashString, PL_CompareStrings, PL_CompareStrings, nullptr, nullptr);
  // Starting at -1 shows that the call really wrote both numbers. The 3 is the same ovkAllowRights
  // value that the listing prints at the end.
  int rights = -1;
  int calendar_domain = -1;
  EXPECT_EQ(zradm_create_ext_attr_table(z_, table, &rights, nullptr, &calendar_domain), 1);
  EXPECT_EQ(rights, 3);
  EXPECT_EQ(calendar_domain, 1);
  EXPECT_NE(PL_HashTableLookup(table, "calmasteruid"), nullptr);
  EXPECT_NE(PL_HashTableLookup(table, "language"), nullptr);
  // The keys and values belong to the caller, and with no allocation hooks given, destroying the
  // table would not free them. Each entry is therefore freed and removed here first.
  PL_HashTableEnumerateEntries(
      table,
      [](PLHashEntry* he, PRIntn, void*) -> PRIntn {
        free(const_cast<void*>(he->key));
        free(he->value);
        return HT_ENUMERATE_REMOVE;
      },
      nullptr);
  PL_HashTableDestroy(table);

  char attr[] = "ovkDWPBackEndHosts";
  LDAPMod mod;
  LDAPMod* mods[] = {&mod, nullptr};
  // A delete without values names the whole attribute, which this entry does not have.
  zradm_mod_ldap(&mod, LDAP_MOD_DELETE, attr, nullptr, nullptr);
  EXPECT_EQ(zradm_modify_domain(z_, dn.c_str(), mods), 1) << "no such attribute is success";
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(zradm_list_domain_ldap(z_, dn.c_str()), 1);
  EXPECT_NE(Out().find(dn + " has ovkAllowRights: 3\n"), std::string::npos) << Out();
}

TEST_F(ZradmDirectoryTest, WithoutVirtualDomainsNamesAndPreferencesComeAsGiven) {
  config_.Set("resource.allow.doublebook", "yes").Set("resource.default.acl", "@@o^a^r^g");
  Reopen();
  ASSERT_EQ(zradm_vdomain_init(z_), 1);
  EXPECT_EQ(zradm_is_virtual_domain(z_), 0);
  EXPECT_EQ(zradm_set_domain_all(z_, "*", "room1", nullptr, 1), 1);
  EXPECT_STREQ(zradm_get_domain_resourcename(z_), "room1");
  EXPECT_EQ(zradm_check_domain(z_, "anything.example"), 1);
  EXPECT_EQ(zradm_get_domain_pref_res_dbbk(z_, "room1", 0), 1);
  // The ACL comes from the configuration, whereas the user id below comes back as the "admin"
  // passed in. Both strings are the caller's to free.
  char* acl = zradm_get_domain_pref_res_defacl(z_, "room1", "");
  EXPECT_STREQ(acl, "@@o^a^r^g");
  free(acl);
  char* calmaster = zradm_get_domain_pref_calmaster_userid(z_, "room1", "admin");
  EXPECT_STREQ(calmaster, "admin");
  free(calmaster);
  EXPECT_EQ(zradm_vdomain_uninit(z_), 1);
}

TEST_F(ZradmDirectoryTest, EntriesAreLocalByTheirDwpHost) {
  // While lookup does not go through the directory, every name counts as local, even one that has
  // no entry.
  EXPECT_EQ(zradm_dwp_user_is_local(z_, "nobody"), 1) << "lookup not through the directory";
  config_.Set("caldb.cld.type", "directory");
  Reopen();
  // A replace also creates the attribute when it is missing, so this works whether or not bob had
  // a host. The value equals local.hostname.
  ASSERT_EQ(slapd_->Modify("dn: uid=bob,ou=People,o=orvalen\nchangetype: modify\n"
                           "replace: ovkDWPHost\novkDWPHost: cal.orvalen.test\n"),
            0);
  ASSERT_EQ(slapd_->Modify("dn: cn=room1,ou=Resources,o=orvalen\nchangetype: modify\n"
                           "replace: ovkDWPHost\novkDWPHost: other.orvalen.test\n"),
            0);
  EXPECT_EQ(zradm_dwp_user_is_local(z_, "bob"), 1);
  EXPECT_EQ(zradm_dwp_resource_is_local(z_, "room1"), 0);
  EXPECT_EQ(zradm_dwp_user_is_local(z_, "carol"), 0) << "no value";
}

}  // namespace

namespace {

// Needs no directory, so it stands outside the fixture and builds its own configuration and
// context.
TEST(ZradmOtherOwnersTest, QualifiedWithTheVirtualDomainOfTheContext) {
  ovktest::TestConfig config;
  config.Set("service.virtualdomain.support", "yes").Set("service.defaultdomain", "east.example");
  ASSERT_EQ(ovk_loginid_prime(), 0);
  protstream* out = prot_memory();
  zradm_handle* z = nullptr;
  ASSERT_EQ(zradm_init(&z, out, out, 1), 1);
  zradm_set_domain_vdomain(z, "west.example");
  char text[] = "ann bob@east.example";
  ASSERT_EQ(zradm_set_other(z, text), 1);
  // Two names and the closing null make three elements.
  ASSERT_EQ(array_count(z->others), 3u);
  EXPECT_STREQ(static_cast<const char*>(array_elementat(z->others, 0)), "ann@west.example");
  EXPECT_STREQ(static_cast<const char*>(array_elementat(z->others, 1)), "bob@east.example");
  EXPECT_EQ(array_elementat(z->others, 2), nullptr);
  zradm_uninit(&z);
  prot_free(out);
}

}  // namespace
