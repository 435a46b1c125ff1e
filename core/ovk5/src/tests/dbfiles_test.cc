// The format-5 files in a real Berkeley DB environment: the version file, the eight
// B-tree files with their page size and comparators, reopening, version mismatches.

#include <gtest/gtest.h>

#include <db.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dbkeys.h"
#include "ovk5db.h"
#include "ovk_testsupport.h"

OVK_EXPORT int sourceIs511 = 0;

namespace {

using Compare = int (*)(DB*, const DBT*, const DBT*);

struct FileRow {
  const char* name;
  DB* DB_SUBSYSTEM::*handle;
  Compare compare;
};
const FileRow kFiles[] = {
    {"ovk50events.db", &DB_SUBSYSTEM::pEventsDB, EventKeyCompare},
    {"ovk50todos.db", &DB_SUBSYSTEM::pToDosDB, EventKeyCompare},
    {"ovk50calprops.db", &DB_SUBSYSTEM::pCalPropsDB, CalPropsKeyCompare},
    {"ovk50alarms.db", &DB_SUBSYSTEM::pAlarmsDB, AlarmKeyCompare},
    {"ovk50journals.db", &DB_SUBSYSTEM::pJournalsDB, EventKeyCompare},
    {"ovk50gse.db", &DB_SUBSYSTEM::pGseDB, GseKeyCompare},
    {"ovk50recurring.db", &DB_SUBSYSTEM::pRecurringDB, EventKeyCompare},
    {"ovk50deletelog.db", &DB_SUBSYSTEM::pDeleteLogDB, DeleteLogKeyCompare},
};

class Ovk5Files : public ::testing::Test {
 protected:
  void SetUp() override { OpenEnv(); }
  void TearDown() override { CloseEnv(); }

  void OpenEnv() {
    ASSERT_EQ(0, db_env_create(&env_, 0));
    ASSERT_EQ(0, env_->open(env_, home_.path().c_str(),
                            DB_CREATE | DB_INIT_TXN | DB_INIT_LOCK | DB_INIT_LOG |
                                DB_INIT_MPOOL | DB_THREAD,
                            0600));
    handle_ = static_cast<DB_SUBSYSTEM*>(calloc(1, sizeof(DB_SUBSYSTEM)));
    handle_->pEnv = env_;
    handle_->psHomeDir = strdup(home_.path().c_str());
    ASSERT_EQ(0, ovk5_pvt_InitDBHandles(handle_));
  }
  void CloseEnv() {
    if (handle_ == nullptr) return;
    caldb_CloseAllDBFiles(handle_);
    env_->close(env_, 0);
    free(handle_->psHomeDir);
    free(handle_);
    handle_ = nullptr;
  }

  std::string VersionFile() const { return home_.file("ovk50caldb.conf"); }

  ovktest::TempDir home_{"ovk5files"};
  DB_ENV* env_ = nullptr;
  DB_SUBSYSTEM* handle_ = nullptr;
};

TEST_F(Ovk5Files, EmptyHomeGetsVersionFileAndEightFiles) {
  ASSERT_EQ(0, ovk5_OpenAllDBFiles(handle_, DB_CREATE | DB_THREAD));
  EXPECT_EQ("caldb.version= \"2.0.0 [BerkeleyDB]\"\n", ovktest::ReadFile(VersionFile()));
  for (const FileRow& row : kFiles) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(ovktest::FileExists(home_.file(row.name)));
    DB* db = handle_->*row.handle;
    ASSERT_NE(nullptr, db);
    uint32_t page = 0;
    EXPECT_EQ(0, db->get_pagesize(db, &page));
    EXPECT_EQ(4096u, page);
    Compare compare = nullptr;
    EXPECT_EQ(0, db->get_bt_compare(db, &compare));
    EXPECT_EQ(row.compare, compare);
    DBTYPE type = DB_UNKNOWN;
    EXPECT_EQ(0, db->get_type(db, &type));
    EXPECT_EQ(DB_BTREE, type);
  }
}

// The delete log orders by calendar hash before the deletion time (bytes 0-3): keys
// come back in the comparator's order, not in byte order, also after reopening.
TEST_F(Ovk5Files, ReopenedFilesKeepTheirComparators) {
  ASSERT_EQ(0, ovk5_OpenAllDBFiles(handle_, DB_CREATE | DB_THREAD));
  uint8_t early[CALDB_DELETELOG_KEY_SIZE] = {};  // time 1, calendar hash ff..
  uint8_t late[CALDB_DELETELOG_KEY_SIZE] = {};   // time 2, calendar hash 00..
  early[3] = 1;
  std::memset(early + 4, 0xff, 16);
  late[3] = 2;
  for (uint8_t* key : {early, late}) {
    DBT k{};
    DBT v{};
    k.data = key;
    k.size = CALDB_DELETELOG_KEY_SIZE;
    v.data = const_cast<char*>("x");
    v.size = 1;
    ASSERT_EQ(0, handle_->pDeleteLogDB->put(handle_->pDeleteLogDB, nullptr, &k, &v, 0));
  }
  CloseEnv();
  OpenEnv();
  ASSERT_EQ(0, ovk5_OpenAllDBFiles(handle_, DB_THREAD));
  DBC* cursor = nullptr;
  ASSERT_EQ(0, handle_->pDeleteLogDB->cursor(handle_->pDeleteLogDB, nullptr, &cursor, 0));
  DBT k{};
  DBT v{};
  ASSERT_EQ(0, cursor->get(cursor, &k, &v, DB_NEXT));
  EXPECT_EQ(0, std::memcmp(late, k.data, CALDB_DELETELOG_KEY_SIZE)) << "the 00.. calendar first";
  ASSERT_EQ(0, cursor->get(cursor, &k, &v, DB_NEXT));
  EXPECT_EQ(0, std::memcmp(early, k.data, CALDB_DELETELOG_KEY_SIZE));
  cursor->close(cursor);
}

TEST_F(Ovk5Files, VersionFileOfAnotherEditionIsRefused) {
  struct Row {
    const char* name;
    const char* text;
  };
  const Row rows[] = {
      {"the current store's version", "caldb.version= \"3.0.0 [BerkeleyDB]\"\n"},
      {"no version line", "caldb.other= \"2.0.0 [BerkeleyDB]\"\n"},
      {"the version without its suffix", "caldb.version= \"2.0.0\"\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ovktest::WriteFile(VersionFile(), row.text);
    EXPECT_EQ(10012, ovk5_OpenAllDBFiles(handle_, DB_CREATE | DB_THREAD));
    for (const FileRow& file : kFiles) EXPECT_FALSE(ovktest::FileExists(home_.file(file.name)));
    EXPECT_EQ(row.text, ovktest::ReadFile(VersionFile())) << "never rewritten";
  }
}

TEST_F(Ovk5Files, MissingFileWithoutCreateClosesEveryFile) {
  ASSERT_EQ(0, ovk5_OpenAllDBFiles(handle_, DB_CREATE | DB_THREAD));
  CloseEnv();
  ASSERT_EQ(0, unlink(home_.file("ovk50gse.db").c_str()));
  OpenEnv();
  EXPECT_NE(0, ovk5_OpenAllDBFiles(handle_, DB_THREAD));
  for (const FileRow& row : kFiles) EXPECT_EQ(nullptr, handle_->*row.handle) << row.name;
}

}  // namespace
