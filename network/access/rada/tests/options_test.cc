// The RADA server's argument reading: every field of a calendar command reaches the
// administration context, and a value of two double quotes is an empty list.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/context.h"
#include "prot.h"
#include "rada.h"
#include "zradm.h"

namespace {

// The strings of a NULL-ended pointer array.
std::vector<std::string> Items(const array_t* a) {
  std::vector<std::string> out;
  for (unsigned int i = 0; a != nullptr && i < array_count(a); ++i)
    if (auto* s = static_cast<const char*>(array_elementat(a, i))) out.emplace_back(s);
  return out;
}

TEST(RadaOptions, ListsAndDoubleBookingReachTheContext) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> categories;
    std::vector<std::string> others;
    int aces_given;
    int aces_empty;
    const char* aces;
    int dbook_given;
    int dbook;
  };
  const Row rows[] = {
      {"lists and switch given",
       {"owner=alice", "cat=work home", "other=bob carol", "aces=@^a^sf^g;bob^c^wdeic^g",
        "dbook=yes"},
       {"work", "home"},
       {"bob", "carol"},
       1, 0, "@^a^sf^g;bob^c^wdeic^g", 1, 1},
      {"two double quotes are empty lists",
       {"owner=alice", "cat=\"\"", "other=\"\"", "aces=\"\"", "dbook=no"}, {}, {}, 1, 1,
       nullptr, 1, 0},
      {"none given", {"owner=alice"}, {}, {}, 0, 0, nullptr, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = row.args;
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
    zradm_set_mode(z, 4);
    EXPECT_EQ(1, rada_process_options(&request, z));
    EXPECT_STREQ("alice", zradm_get_owner(z));
    EXPECT_EQ(row.categories, Items(z->categories));
    EXPECT_EQ(row.others, Items(z->others));
    EXPECT_EQ(row.aces_given, z->aces_given);
    EXPECT_EQ(row.aces_empty, z->aces_empty);
    if (row.aces_given) {
      const char* aces = zradm_get_aces(z);
      EXPECT_STREQ(row.aces != nullptr ? row.aces : "<none>", aces != nullptr ? aces : "<none>");
    }
    EXPECT_EQ(row.dbook_given, z->dbook_given);
    if (row.dbook_given) {
      EXPECT_EQ(row.dbook, zradm_get_dbook(z));
    }
    zradm_uninit(&z);
    prot_free(request.body);
  }
}

}  // namespace
