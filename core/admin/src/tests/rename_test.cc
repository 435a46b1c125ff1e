// Renaming property records after the mapping table into a target database beside a
// live one in a temporary directory, with the real store plug-in; the delete-log purge.
#include <plhash.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "array.h"
#include "calacl.h"
#include "calargs.h"
#include "caldb.h"
#include "caldb_records.h"
#include "dbut.h"
#include "dbutlistings.h"
#include "dbutrebuild.h"
#include "ovk_testsupport.h"
#include "plugin_dir.h"
#include "prot.h"
#include "prot_text.h"
#include "test_config.h"
#include "zradm.h"
#include "zradm_rename.h"
#include "zrapi.h"

namespace {

class StoreLoaded : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<ovktest::PluginDir>("renameplugins");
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

struct Calendar {
  const char* calid;
  const char* owner;
  std::vector<const char*> others;
  const char* acl;
};

class RenameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_.file("db");
    target_ = dir_.file("target");
    mkdir(home_.c_str(), 0700);
    cfg_.Set("local.instancedir", dir_.path()).Set("caldb.berkeleydb.homedir.path", home_);
    out_ = prot_memory();
    err_ = prot_memory();
    ASSERT_EQ(zradm_init(&z_, out_, err_, 1), 1);
    ASSERT_EQ(dbut_Init(&db_), 0);
    dbut_FastDB(db_, 1);
    dbut_CmdOpenDB(db_, 0);
    ASSERT_EQ(zradm_cldvd_create_hashtable(z_), 1);
    for (const auto& [from, to] : {std::pair{"jo", "jo2$"}, {"joe", "joe2$"}, {"ann", "anna$"}})
      PL_HashTableAdd(zradm_cldvd_get_hashtable(z_), strdup(from), strdup(to));
  }
  void TearDown() override {
    dbut_CmdCloseDB(db_);
    dbut_Exit(&db_);
    zradm_uninit(&z_);
    prot_free(out_);
    prot_free(err_);
  }

  void Create(const Calendar& c) {
    CALDB_CALPROPS* cp = nullptr;
    ASSERT_EQ(dbut_CreateCalendar(db_, c.calid, &cp, 1, 0), 0) << c.calid;
    free(cp->primaryowner);
    cp->primaryowner = strdup(c.owner);
    if (cp->owners == nullptr) cp->owners = array_new();
    for (const char* o : c.others) array_append(cp->owners, strdup(o));
    array_t* texts = nullptr;
    ASSERT_EQ(cal_parseutil_get_semicolon_array(c.acl, &texts), 0);
    if (cp->acl != nullptr) acl_misc_FreeACEList(&cp->acl);
    acl_create_ace_list(texts, &cp->acl);
    array_free_and_destroy(&texts);
    ASSERT_EQ(dbut_WriteCalProps(db_, cp), 0);
    caldb_FreeCalProps(&cp);
  }

  // "owner others... | acl" of the target's record, or "none".
  std::string Target(const char* calid) {
    CALDB_CALPROPS* cp = nullptr;
    if (caldb_ReadCalProps(db_->pSecondaryDB, calid, &cp) != 0 || cp == nullptr) return "none";
    std::string s = cp->primaryowner != nullptr ? cp->primaryowner : "";
    for (unsigned i = 0; cp->owners != nullptr && i < array_count(cp->owners); i++)
      s += std::string(" ") + static_cast<const char*>(array_elementat(cp->owners, i));
    s += " |";
    for (unsigned i = 0; cp->acl != nullptr && i < array_count(cp->acl); i++) {
      char* text = nullptr;
      acl_ACE_to_string(static_cast<const CALDB_ACE*>(array_elementat(cp->acl, i)), &text);
      s += std::string(" ") + (text != nullptr ? text : "?");
      free(text);
    }
    caldb_FreeCalProps(&cp);
    return s;
  }

  ovktest::TempDir dir_{"rename"};
  ovktest::TestConfig cfg_;
  std::string home_;
  std::string target_;
  zradm_handle* z_ = nullptr;
  dbut_handle* db_ = nullptr;
  protstream* out_ = nullptr;
  protstream* err_ = nullptr;
};

TEST_F(RenameTest, MappedIdsOwnersAndAccessEntriesAreRenamedIntoTheTarget) {
  for (const Calendar& c : {Calendar{"jo", "jo", {}, "jo^a^rw^g"},
                            Calendar{"jo:work", "jo", {"joe"}, "@^a^r^g"},
                            Calendar{"joe", "joe", {}, "@@o^a^rw^g"},
                            Calendar{"jon", "bob", {"jo", "ann", "jonas"},
                                     "jo^c^r^g;@example.test^a^r^g;joey^a^r^g"}})
    Create(c);
  ASSERT_EQ(dbut_cldvd_migrate_open_target(db_, target_.c_str()), 1);
  EXPECT_EQ(zradm_rename_all(z_, db_), 1);
  EXPECT_EQ(zradm_get_calendar_count(z_), 4u);
  struct Row {
    const char* calid;
    const char* target;
  };
  const Row rows[] = {
      {"jo2", "jo2 | jo2^a^rw^g"},
      {"jo2:work", "jo2 joe2 | @^a^r^g"},
      {"joe2", "joe2 | @@o^a^rw^g"},
      {"jon", "bob jo2 anna jonas | jo2^c^r^g @example.test^a^r^g joey^a^r^g"},
      {"jo", "none"},
      {"joe", "none"},
      {"jo2e", "none"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.calid);
    EXPECT_EQ(Target(row.calid), row.target);
  }
  EXPECT_EQ(ovktest::MemoryText(err_), "");
}

TEST_F(RenameTest, AccessEntryWhoPartIsMappedWhole) {
  const struct {
    const char* entry;
    const char* result;  // NULL: none
  } rows[] = {
      {"jo^a^r^g", "jo2^a^r^g"},
      {"joe^c^rw^d", "joe2^c^rw^d"},
      {"joey^a^r^g", nullptr},
      {"@@o^a^r^g", nullptr},
      {"jo", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.entry);
    char* got = zradm_acl_getAllocated_QualifiedAcl(z_, row.entry);
    if (row.result == nullptr)
      EXPECT_EQ(got, nullptr);
    else
      EXPECT_STREQ(got, row.result);
    free(got);
  }
}

TEST_F(RenameTest, PurgeWithEndZeroRunsUpToNow) {
  zradm_set_verbose(z_, 1);
  EXPECT_EQ(zradm_purge_deletelog(z_, db_), 1);
  EXPECT_GT(zradm_comp_get_endtime(z_), 0);
  EXPECT_EQ(ovktest::MemoryText(out_), "\nNo entries to purge\n");
}

}  // namespace
