// The calendar-lookup migration of the directory against a private slapd, one held
// calendar property record at a time as the migration walk hands them over.
#include <plhash.h>
#include <prio.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "caldb_records.h"
#include "internal/context.h"
#include "plugin_dir.h"
#include "prot.h"
#include "slapd_fixture.h"
#include "test_config.h"
#include "zradm.h"
#include "zradm_ldap.h"
#include "zradm_migrate.h"
#include "zrapi.h"

namespace {

using ovktest::Slapd;

// Property records are released by the store plug-in.
class StoreLoaded : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<ovktest::PluginDir>("cldplugins");
    dir_->Copy(ZRLEDGER_MODULE, "zrledger.so");
    ASSERT_EQ(NS_OK, zrapi_init(dir_->path().c_str()));
    ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
  }
  void TearDown() override {
    zrapi_uninit();
    dir_.reset();
  }

 private:
  std::unique_ptr<ovktest::PluginDir> dir_;
};
const auto* const kStore = ::testing::AddGlobalTestEnvironment(new StoreLoaded);

constexpr const char* kBase = "ou=Migrate,o=orvalen";

class CldMigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(slapd_.ok()) << slapd_.error();
    ASSERT_EQ(slapd_.Add("dn: ou=Migrate,o=orvalen\nobjectClass: organizationalUnit\nou: Migrate\n"),
              0);
    config_.Set("local.ugldaphost", Slapd::kHost)
        .Set("local.ugldapport", std::to_string(slapd_.port()))
        .Set("local.ugldapbasedn", kBase)
        .Set("local.enduseradmindn", Slapd::kRootDn)
        .Set("local.enduseradmincred", slapd_.root_pw());
    out_ = prot_memory();
    err_ = prot_memory();
    ASSERT_EQ(zradm_init(&z_, out_, err_, 1), 1);
    zradm_init_ldap(z_, 0);
    zradm_set_ldap_cld_migration(z_);
    zradm_set_dwphost_ldap(z_, "be1.orvalen.test");
    ASSERT_EQ(zradm_new_ldap(z_), 1);
  }
  void TearDown() override {
    zradm_uninit(&z_);
    prot_free(out_);
    prot_free(err_);
  }

  void AddUser(const std::string& uid) {
    ASSERT_EQ(slapd_.Add("dn: uid=" + uid + "," + kBase +
                         "\nobjectClass: inetOrgPerson\nobjectClass: ovkCalendarUser\nuid: " + uid +
                         "\ncn: " + uid + "\nsn: " + uid + "\n"),
              0);
  }

  // Hands the calendar to the migration as the walk does and returns its result.
  int Migrate(const char* calid, const char* name, const char* owner, bool resource = false) {
    CALDB_CALPROPS record{};
    record.calid = const_cast<char*>(calid);
    record.name = const_cast<char*>(name);
    record.primaryowner = const_cast<char*>(owner);
    if (resource) record.access |= CALDB_CALPROPS_RESOURCE;
    CALDB_CALPROPS* copy = nullptr;
    EXPECT_EQ(caldb_copyConstructor_calProps(&record, &copy), 0);
    zradm_set_calprops(z_, copy);
    z_->calendar_count++;
    return zradm_ldap_cld_migration(z_);
  }
  std::string Err() const {
    size_t n = 0;
    const char* b = prot_memory_bytes(err_, &n);
    return std::string(b != nullptr ? b : "", n);
  }
  std::string HeldCalid() { return zradm_get_calprops(z_)->calid; }
  std::string Directory() { return slapd_.Search(kBase); }
  std::string Entry(const std::string& dn) { return slapd_.Search(dn, "(objectClass=*)", "base"); }

  Slapd slapd_{true};
  ovktest::TestConfig config_;
  zradm_handle* z_ = nullptr;
  protstream* out_ = nullptr;
  protstream* err_ = nullptr;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

TEST_F(CldMigrationTest, TwoHundredUsersGetTheirServerOnceAndASecondRunChangesNothing) {
  std::string ldif;
  for (int i = 0; i < 200; i++) {
    std::string uid = "mu" + std::to_string(1000 + i);
    ldif += "dn: uid=" + uid + "," + kBase +
            "\nobjectClass: inetOrgPerson\nobjectClass: ovkCalendarUser\nuid: " + uid +
            "\ncn: " + uid + "\nsn: " + uid + "\novkCalendar: " + uid + "\n\n";
  }
  ASSERT_EQ(slapd_.Add(ldif), 0);
  auto run = [&] {
    for (int i = 0; i < 200; i++) {
      std::string uid = "mu" + std::to_string(1000 + i);
      ASSERT_EQ(Migrate(uid.c_str(), ("Cal " + uid).c_str(), uid.c_str()), 2) << uid << Err();
      ASSERT_EQ(HeldCalid(), uid);
    }
  };
  run();
  const std::string first = Directory();
  EXPECT_EQ(Count(first, "ovkDWPHost: be1.orvalen.test\n"), 200u);
  EXPECT_EQ(Count(first, "ovkCalendarOwned: "), 200u);
  EXPECT_NE(first.find("ovkCalendarOwned: mu1042$Cal mu1042\n"), std::string::npos);
  EXPECT_EQ(Err(), "");
  run();
  EXPECT_TRUE(Directory() == first) << "the second run changed the directory";
  EXPECT_EQ(Err(), "");
}

TEST_F(CldMigrationTest, CalendarIdsComeIntoOwnerForm) {
  AddUser("olga");
  AddUser("pete");
  zradm_set_calendarowner(z_, "pete");
  struct Row {
    const char* name;
    const char* calid;
    const char* owner;
    int result;
    const char* held;
    const char* owned_by;  // the entry whose owned list holds the calendar, or none
    const char* owned_value;
  };
  const Row rows[] = {
      {"anonymous is left alone", "anonymous", nullptr, 1, "anonymous", nullptr, nullptr},
      {"owner form kept", "olga:work", "olga", 2, "olga:work", "olga", "olga:work$Name"},
      {"bare id gets its owner", "projects", "olga", 1, "olga:projects", "olga",
       "olga:projects$Name"},
      {"another owner's id gets underscores", "pete:old", "olga", 1, "olga:pete_old", "olga",
       "olga:pete_old$Name"},
      {"no owner: the calendar owner", "orphan", nullptr, 1, "pete:orphan", "pete",
       "pete:orphan$Name"},
      {"primary owner without an entry: the calendar owner", "lost", "nobody", 1, "pete:lost",
       "pete", "pete:lost$Name"},
      {"filter text in an id is matched literally", "*)(uid=*", "nobody", 1, "pete:*)(uid=*",
       "pete", "pete:*)(uid=*$Name"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Migrate(row.calid, "Name", row.owner), row.result) << Err();
    EXPECT_EQ(HeldCalid(), row.held);
    if (row.owned_by != nullptr) {
      EXPECT_NE(Entry(std::string("uid=") + row.owned_by + "," + kBase)
                    .find(std::string("ovkCalendarOwned: ") + row.owned_value + "\n"),
                std::string::npos);
    }
  }
  auto* mapped = static_cast<const char*>(
      PL_HashTableLookup(zradm_cldvd_get_hashtable(z_), "projects"));
  EXPECT_STREQ(mapped, "olga:projects$");
  EXPECT_EQ(Directory().find("anonymous"), std::string::npos);
}

TEST_F(CldMigrationTest, OwnerWithoutAnEntryAndNoCalendarOwnerSkipsTheCalendarUnchanged) {
  EXPECT_EQ(Migrate("lost", "Name", "nobody"), 0);
  EXPECT_EQ(HeldCalid(), "lost");
  EXPECT_STREQ(zradm_get_calprops(z_)->primaryowner, "nobody");
}

// The resource's new entry (its name escaped, under the base) exists before the old
// one goes; when it cannot be made, the old entry stays.
TEST_F(CldMigrationTest, ResourceEntryIsCreatedBeforeItsOldEntryIsDeleted) {
  AddUser("olga");
  ASSERT_EQ(slapd_.Add("dn: cn=Room\\, A:1,ou=Migrate,o=orvalen\nobjectClass: inetResource\n"
                       "objectClass: ovkCalendarResource\ncn: Room, A:1\novkCalendar: room:1\n\n"
                       "dn: cn=Hall:2,ou=Migrate,o=orvalen\nobjectClass: inetResource\n"
                       "objectClass: ovkCalendarResource\ncn: Hall:2\novkCalendar: hall:2\n\n"
                       "dn: cn=Hall_2,ou=Migrate,o=orvalen\nobjectClass: inetResource\n"
                       "cn: Hall_2\n"),
            0);
  EXPECT_EQ(Migrate("room:1", "Room", "olga", true), 1) << Err();
  std::string room = Entry("cn=Room\\, A_1,ou=Migrate,o=orvalen");
  EXPECT_NE(room.find("ovkCalendar: room_1\n"), std::string::npos) << room << Err();
  EXPECT_FALSE(slapd_.Exists("cn=Room\\, A:1,ou=Migrate,o=orvalen"));

  EXPECT_EQ(Migrate("hall:2", "Hall", "olga", true), 0);
  std::string hall = Entry("cn=Hall:2,ou=Migrate,o=orvalen");
  EXPECT_NE(hall.find("ovkCalendar: hall:2\n"), std::string::npos)
      << "the old entry is kept when the new one cannot be created\n" << Err();
}

TEST_F(CldMigrationTest, ResourceCalendarWithAColonIsCreatedAnewAndADryRunChangesNothing) {
  AddUser("olga");
  ASSERT_EQ(slapd_.Add("dn: cn=Hall,ou=Migrate,o=orvalen\nobjectClass: inetResource\n"
                       "objectClass: ovkCalendarResource\ncn: Hall\nmail: hall@orvalen.test\novkCalendar: hall:1\n"),
            0);
  ovktest::TempDir dir("clddry");
  ASSERT_EQ(zradm_set_dryrun_fd(z_, dir.file("dry").c_str()), 1);
  const std::string before = Directory();
  EXPECT_EQ(Migrate("hall:1", "Hall", "olga"), 1);
  EXPECT_EQ(Directory(), before) << "a dry run only reports";
  zradm_unset_dryrun_fd(z_);
  std::string dry = ovktest::ReadFile(dir.file("dry"));
  EXPECT_NE(dry.find("  Resource hall:1 in LDAP\n"), std::string::npos) << dry;

  EXPECT_EQ(Migrate("hall:1", "Hall", "olga"), 1) << Err();
  EXPECT_EQ(HeldCalid(), "hall_1");
  std::string hall = Entry("cn=Hall,ou=Migrate,o=orvalen");
  EXPECT_NE(hall.find("ovkCalendar: hall_1\n"), std::string::npos) << hall;
  EXPECT_EQ(hall.find("hall:1"), std::string::npos) << hall;
  EXPECT_NE(hall.find("mail: hall@orvalen.test\n"), std::string::npos) << hall;
  EXPECT_NE(hall.find("ovkDWPHost: be1.orvalen.test\n"), std::string::npos) << hall;
  EXPECT_NE(Entry(std::string("uid=olga,") + kBase).find("ovkCalendarOwned: hall_1$Hall\n"),
            std::string::npos);
}

}  // namespace

namespace {

TEST_F(CldMigrationTest, SubscriptionPassRewritesMappedReferences) {
  ASSERT_EQ(slapd_.Add(std::string("dn: uid=rita,") + kBase +
                       "\nobjectClass: inetOrgPerson\nobjectClass: ovkCalendarUser\nuid: rita\n"
                       "cn: rita\nsn: rita\novkCalendar: projects\n"
                       "ovkSubscribed: projects$Team projects\novkSubscribed: other$Other\n"
                       "ovkFreeBusy: projects\n"
                       "ovkSet: name=s$calendar=projects;other$tzmode=0\n"),
            0);
  ASSERT_EQ(zradm_cldvd_create_hashtable(z_), 1);
  PL_HashTableAdd(zradm_cldvd_get_hashtable(z_), strdup("projects"), strdup("olga:projects$"));
  zradm_set_ovksubscribed(z_, 0);
  EXPECT_EQ(Migrate("rita", "Rita", "rita"), 0) << Err();
  std::string e = Entry(std::string("uid=rita,") + kBase);
  EXPECT_NE(e.find("ovkSubscribed: olga:projects$Team projects\n"), std::string::npos) << e;
  EXPECT_NE(e.find("ovkSubscribed: other$Other\n"), std::string::npos) << e;
  EXPECT_NE(e.find("ovkFreeBusy: olga:projects\n"), std::string::npos) << e;
  EXPECT_NE(e.find("ovkCalendar: olga:projects\n"), std::string::npos) << e;
  EXPECT_NE(e.find("ovkSet: name=s$calendar=olga:projects;other$tzmode=0\n"), std::string::npos)
      << e;
}

}  // namespace
