// The RADA delete by owner over a real store: an owner the directory lists no calendar
// for loses the calendars the database names him primary owner of.
#include <dlfcn.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prot.h"
#include "rada.h"
#include "store_home.h"
#include "zradm.h"

namespace {

const auto* const kStore =
    ::testing::AddGlobalTestEnvironment(new ovktest::StoreModule(ZRLEDGER_MODULE));

std::string Reply(protstream* body) {
  size_t n = 0;
  const char* bytes = prot_memory_bytes(body, &n);
  return std::string(bytes != nullptr ? bytes : "", n);
}

TEST(RadaDelete, OwnerWithoutDirectoryCalendarsIsDeletedThroughTheDatabase) {
  ovktest::StoreHome store;
  store.Calendar("ann", "ann");
  store.Calendar("ann:work", "ann");
  store.Calendar("bob", "bob");
  std::vector<std::string> args = {"owner=ann"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  http_request request;
  memset(&request, 0, sizeof request);
  request.args = argv.data();
  request.nargs = static_cast<int>(args.size());
  request.body = prot_memory();
  zradm_handle* z = nullptr;
  ASSERT_EQ(1, zradm_init(&z, request.body, request.body, 1));

  EXPECT_EQ(0, rada_process_delete(&request, z, store.db()));
  std::string reply = Reply(request.body);
  EXPECT_NE(reply.find("Calendars owned by ann has been deleted\n"), std::string::npos) << reply;
  EXPECT_FALSE(store.Exists("ann"));
  EXPECT_FALSE(store.Exists("ann:work"));
  EXPECT_TRUE(store.Exists("bob"));

  // Nothing left to delete: the delete fails.
  prot_free(request.body);
  request.body = prot_memory();
  zradm_uninit(&z);
  ASSERT_EQ(1, zradm_init(&z, request.body, request.body, 1));
  EXPECT_EQ(1, rada_process_delete(&request, z, store.db()));
  EXPECT_NE(Reply(request.body).find("No calendars to delete\n"), std::string::npos);
  EXPECT_EQ(-1, rada_calendar_delete_byowner(z, nullptr));
  // Without a directory the owner owns no calendar by it; the operation is exported.
  EXPECT_EQ(nullptr, rada_calendar_getOwnedList(z, store.db(), "ann"));
  EXPECT_EQ(nullptr, rada_calendar_getOwnedList(nullptr, store.db(), "ann"));
  EXPECT_EQ(nullptr, rada_calendar_getOwnedList(z, nullptr, "ann"));
  EXPECT_NE(nullptr, dlsym(RTLD_DEFAULT, "rada_calendar_getOwnedList"));
  zradm_uninit(&z);
  prot_free(request.body);
}

}  // namespace
