// Calendar operations of the administration library over a real store: printing,
// creation, modification of the lists, deletion by owner and the counters.
#include <string>

#include <gtest/gtest.h>

#include "internal/context.h"
#include "prot.h"
#include "store_home.h"
#include "strarray.h"
#include "zradm.h"
#include "zradm_calendar.h"
#include "zradm_ldap.h"

namespace {

const auto* const kStore =
    ::testing::AddGlobalTestEnvironment(new ovktest::StoreModule(ZRLEDGER_MODULE));

std::string Text(protstream* s) {
  size_t n = 0;
  const char* b = prot_memory_bytes(s, &n);
  return std::string(b != nullptr ? b : "", n);
}

class CalendarOps : public ::testing::Test {
 protected:
  void SetUp() override { Renew(); }
  void TearDown() override { Release(); }
  // A fresh context and fresh channels.
  void Renew() {
    Release();
    out_ = prot_memory();
    err_ = prot_memory();
    ASSERT_EQ(zradm_init(&z_, out_, err_, 1), 1);
  }
  void Release() {
    if (z_ != nullptr) zradm_uninit(&z_);
    if (out_ != nullptr) prot_free(out_);
    if (err_ != nullptr) prot_free(err_);
    out_ = err_ = nullptr;
  }
  std::string Categories(const char* calid) {
    CALDB_CALPROPS* cp = nullptr;
    EXPECT_EQ(dbut_ReadCalProps(store_.db(), calid, &cp), 0);
    std::string s;
    for (unsigned i = 0; cp != nullptr && i < array_count(cp->categories); i++) {
      const char* c = strarray_elementat(cp->categories, i);
      s += std::string(c != nullptr ? c : "") + ";";
    }
    if (cp != nullptr) caldb_FreeCalProps(&cp);
    return s;
  }

  ovktest::StoreHome store_;
  zradm_handle* z_ = nullptr;
  protstream* out_ = nullptr;
  protstream* err_ = nullptr;
};

TEST_F(CalendarOps, CalendarWithoutOwnerOrAccessListPrintsEmptyValues) {
  store_.Calendar("calA", nullptr);
  zradm_set_calid(z_, "calA");
  EXPECT_EQ(zradm_cal_print_calid(z_, store_.db()), 1);
  EXPECT_EQ(Text(out_), "calA: owner= status=enabled\n");
  Renew();
  zradm_set_calid(z_, "calA");
  zradm_set_verbose(z_, 1);
  EXPECT_EQ(zradm_cal_print_calid(z_, store_.db()), 1);
  EXPECT_NE(Text(out_).find("\n aces=\"\"\n"), std::string::npos) << Text(out_);
  EXPECT_EQ(Text(out_).find("(null)"), std::string::npos) << Text(out_);

  // The migration's report of a directory error names the held calendar and owner.
  zradm_set_ldap_cld_migration(z_);
  zradm_error_ldap(z_, 32);
  EXPECT_EQ(Text(err_).find("(null)"), std::string::npos) << Text(err_);
}

TEST_F(CalendarOps, CreateModifyAndDeleteByOwner) {
  zradm_set_calid(z_, "calA");
  ASSERT_EQ(zradm_cal_create_calid(z_, store_.db(), 0), 1);
  EXPECT_EQ(Text(out_), "Calendar calA has been created\n");
  EXPECT_EQ(zradm_cal_create_calid(z_, store_.db(), 0), 0);
  EXPECT_EQ(Text(err_), "Calendar calA already exists\n");

  struct Row {
    const char* name;
    const char* categories;
    const char* stored;
  };
  const Row rows[] = {
      {"first list", "work home", "work;home;"},
      {"only the missing ones are added", "home trips", "work;home;trips;"},
      {"an empty list removes them all", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Renew();
    zradm_set_calid(z_, "calA");
    zradm_set_owner(z_, "ann");
    zradm_set_categories(z_, row.categories);
    EXPECT_EQ(zradm_cal_modify_calid(z_, store_.db()), 1) << Text(err_);
    EXPECT_EQ(Text(out_), "Calendar calA has been modified\n");
    EXPECT_EQ(Categories("calA"), row.stored);
  }

  Renew();
  zradm_set_owner(z_, "nobody");
  EXPECT_EQ(zradm_cal_delete_byowner(z_, store_.db()), 0);
  EXPECT_EQ(Text(out_), "No calendars to delete\n");
  EXPECT_EQ(Text(err_), "");

  Renew();
  zradm_set_owner(z_, "ann");
  EXPECT_EQ(zradm_cal_delete_byowner(z_, store_.db()), 1);
  EXPECT_EQ(Text(out_), "Calendars owned by ann has been deleted\n");
  EXPECT_FALSE(store_.Exists("calA"));
}

TEST_F(CalendarOps, CountsAndBulkStatusChanges) {
  store_.Calendar("calA", "ann");
  store_.Calendar("calB", "bob");
  EXPECT_EQ(zradm_cal_disable_all(z_, store_.db()), 1);
  EXPECT_EQ(Text(out_), "All calendars have been disabled\n");
  Renew();
  EXPECT_EQ(zradm_cal_print_all(z_, store_.db()), 1);
  EXPECT_EQ(Text(out_), "calA: owner=ann status=disabled\ncalB: owner=bob status=disabled\n");
  Renew();
  zradm_set_verbose(z_, 1);
  EXPECT_EQ(zradm_cal_enable_all(z_, store_.db()), 1);
  EXPECT_EQ(Text(out_), "All calendars have been enabled\nTotal number of calendars:    2\n");
  Renew();
  EXPECT_EQ(zradm_cal_print_all(z_, store_.db()), 1);
  zradm_print_counts(z_, 0);
  EXPECT_EQ(Text(out_), "calA: owner=ann status=enabled\ncalB: owner=bob status=enabled\n"
                        "Total number of calendars:    2\n");
}

}  // namespace
