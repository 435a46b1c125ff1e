// Qualified-calendar records and the translators' output buffer.
#include "qclrec.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

cal_qclstruct* Rec(int kind, const char* cn, const char* group = nullptr) {
  return cal_qclstruct_new_with_param("uid", "m@x", "cal", cn, 7, group, kind, "Given", "Sur", 1,
                                      "n@x");
}

std::vector<std::string> Sorted(std::vector<cal_qclstruct*> recs) {
  array_t* list = array_new();
  for (auto* r : recs) array_append(list, r);
  array_qsort(list, cal_qclstruct_sort_for_display);
  std::vector<std::string> out;
  for (unsigned int i = 0; i < array_count(list); i++) {
    auto* r = static_cast<cal_qclstruct*>(array_elementat(list, i));
    out.push_back(r == nullptr ? "NULL"
                               : std::to_string(r->kind) + ":" + (r->groupname ? r->groupname : "-") +
                                     ":" + (r->cn ? r->cn : "-"));
  }
  for (unsigned int i = array_count(list); i > 0; i--)
    if (array_elementat(list, i - 1) == nullptr) array_removeat(list, i - 1);
  EXPECT_EQ(cal_qclstruct_FreeList(&list), 0);
  EXPECT_EQ(list, nullptr);
  return out;
}

TEST(QclRec, NewCopiesEveryMember) {
  cal_qclstruct* r = Rec(CAL_QCL_PERSON, "Jo");
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->userid, "uid");
  EXPECT_STREQ(r->mail, "m@x");
  EXPECT_STREQ(r->calid, "cal");
  EXPECT_STREQ(r->cn, "Jo");
  EXPECT_STREQ(r->givenname, "Given");
  EXPECT_STREQ(r->sn, "Sur");
  EXPECT_EQ(r->number, 7);
  EXPECT_EQ(r->notify, 1);
  EXPECT_STREQ(r->notifyaddress, "n@x");
  EXPECT_EQ(r->groupname, nullptr);
  EXPECT_EQ(r->kind, CAL_QCL_PERSON);
  EXPECT_EQ(cal_qclstruct_Free(&r), 0);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(cal_qclstruct_Free(&r), 2);
  EXPECT_EQ(cal_qclstruct_Free(nullptr), 1);
  cal_qclstruct* e = cal_qclstruct_new_empty();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, 0);
  EXPECT_EQ(e->userid, nullptr);
  cal_qclstruct_Free(&e);
  EXPECT_EQ(cal_qclstruct_FreeList(nullptr), 1);
}

TEST(QclRec, DisplayOrder) {
  EXPECT_EQ(Sorted({Rec(CAL_QCL_GROUP, "g"), Rec(CAL_QCL_PERSON, "p"), Rec(CAL_QCL_RESOURCE, "r")}),
            (std::vector<std::string>{"1:-:p", "2:-:r", "3:-:g"}));
  EXPECT_EQ(Sorted({Rec(CAL_QCL_GROUP, "zeta"), Rec(CAL_QCL_GROUP, "Alpha"), nullptr}),
            (std::vector<std::string>{"NULL", "3:-:Alpha", "3:-:zeta"}));
  EXPECT_EQ(Sorted({Rec(CAL_QCL_GROUP, "a", "Staff"), Rec(CAL_QCL_GROUP, "z", "admins"),
                    Rec(CAL_QCL_GROUP, "m")}),
            (std::vector<std::string>{"3:-:m", "3:admins:z", "3:Staff:a"}));
  EXPECT_EQ(Sorted({Rec(CAL_QCL_PERSON, "bob"), Rec(CAL_QCL_PERSON, nullptr),
                    Rec(CAL_QCL_PERSON, "Ann")}),
            (std::vector<std::string>{"1:-:-", "1:-:Ann", "1:-:bob"}));
}

TEST(DbtransBuffer, NewAndFreeKeepsTheStream) {
  protstream* s = prot_memory();
  dbtrans_buffer* b = dbtrans_buffer_new(s, 4096);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->capacity, 4096u);
  EXPECT_EQ(b->length, 0u);
  EXPECT_EQ(b->position, 0u);
  EXPECT_EQ(b->stream, s);
  EXPECT_EQ(b->data[4095], '\0');
  EXPECT_EQ(dbtrans_buffer_FreeExceptProtStream(&b), 0);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(dbtrans_buffer_FreeExceptProtStream(&b), 2);
  EXPECT_EQ(dbtrans_buffer_FreeExceptProtStream(nullptr), 1);
  EXPECT_EQ(prot_write(s, "still usable", 12), 0);
  prot_free(s);
}

TEST(DbtransBuffer, FailedBlockGivesCapacityZero) {
#ifdef OVK_SANITIZE
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit the address-space limit";
#endif
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit lim = {512u << 20, 512u << 20};
    setrlimit(RLIMIT_AS, &lim);
    dbtrans_buffer* b = dbtrans_buffer_new(nullptr, 0xF0000000u);
    int ok = b != nullptr && b->capacity == 0 && b->data == nullptr;
    dbtrans_buffer_FreeExceptProtStream(&b);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
