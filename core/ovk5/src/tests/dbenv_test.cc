// The format-5 environment on a real home: made, its files opened, written in a
// transaction, closed and reopened.

#include <gtest/gtest.h>

#include <db.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ovk5db.h"
#include "ovk_testsupport.h"

OVK_EXPORT int sourceIs511 = 0;

namespace {

class Ovk5Env : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = static_cast<DB_SUBSYSTEM*>(calloc(1, sizeof(DB_SUBSYSTEM)));
    handle_->psHomeDir = strdup(home_.path().c_str());
    handle_->iCacheSizeMB = 4;
    handle_->iLogFileSizeMB = 10;
    handle_->iMaxTransactions = 10000;
    handle_->bTransactions = 1;
  }
  void TearDown() override {
    Close();
    free(handle_->psHomeDir);
    free(handle_);
  }

  // The environment and the eight files, as an open makes them.
  int Open(uint32_t db_flags) {
    int error = -1;
    handle_->pEnv = caldb_InitializeEnvironment(handle_, 0, 0, &error);
    if (handle_->pEnv == nullptr) return error;
    if (int rc = ovk5_pvt_InitDBHandles(handle_)) return rc;
    return ovk5_OpenAllDBFiles(handle_, db_flags);
  }
  void Close() {
    caldb_CloseAllDBFiles(handle_);
    if (handle_->pEnv != nullptr) handle_->pEnv->close(handle_->pEnv, 0);
    handle_->pEnv = nullptr;
  }

  ovktest::TempDir home_{"ovk5env"};
  DB_SUBSYSTEM* handle_ = nullptr;
};

TEST_F(Ovk5Env, MadeWrittenAndReopened) {
  ASSERT_EQ(0, Open(DB_CREATE | DB_THREAD | DB_AUTO_COMMIT));
  const char* prefix = nullptr;
  handle_->pEnv->get_errpfx(handle_->pEnv, &prefix);
  EXPECT_STREQ("caldb", prefix);
  uint32_t env_flags = 0;
  handle_->pEnv->get_flags(handle_->pEnv, &env_flags);
  EXPECT_NE(0u, env_flags & DB_TXN_NOSYNC);

  uint8_t key[16] = {1, 2, 3};
  DBT k{};
  DBT v{};
  k.data = key;
  k.size = sizeof key;
  v.data = const_cast<char*>("props");
  v.size = 5;
  DB_TXN* txn = nullptr;
  ASSERT_EQ(0, ovk5_pvt_TxnBegin(handle_, nullptr, &txn));
  ASSERT_NE(nullptr, txn);
  int rc = handle_->pCalPropsDB->put(handle_->pCalPropsDB, txn, &k, &v, 0);
  ASSERT_EQ(0, ovk5_pvt_TxnCommitOrAbort(handle_, &txn, rc));
  Close();

  EXPECT_EQ("caldb.version= \"2.0.0 [BerkeleyDB]\"\n",
            ovktest::ReadFile(home_.file("ovk50caldb.conf")));
  ASSERT_EQ(0, Open(DB_THREAD | DB_AUTO_COMMIT)) << "reopened: the version text is this edition's";
  k.flags = DB_DBT_USERMEM;
  k.ulen = sizeof key;
  DBT got{};
  got.flags = DB_DBT_MALLOC;
  ASSERT_EQ(0, handle_->pCalPropsDB->get(handle_->pCalPropsDB, nullptr, &k, &got, 0));
  EXPECT_EQ("props", std::string(static_cast<char*>(got.data), got.size));
  free(got.data);
}

TEST_F(Ovk5Env, HandlesOnlyOpensNothing) {
  int error = -1;
  DB_ENV* env = caldb_InitializeEnvironment(handle_, 0, OVK5_OPEN_HANDLES_ONLY, &error);
  ASSERT_NE(nullptr, env);
  EXPECT_EQ(0, error);
  EXPECT_FALSE(ovktest::FileExists(home_.file("__db.001")));
  env->close(env, 0);
}

TEST_F(Ovk5Env, HomeThatCannotBeOpenedIs2) {
  free(handle_->psHomeDir);
  handle_->psHomeDir = strdup(home_.file("missing").c_str());
  int error = -1;
  EXPECT_EQ(nullptr, caldb_InitializeEnvironment(handle_, 0, 0, &error));
  EXPECT_EQ(2, error);
}

}  // namespace
