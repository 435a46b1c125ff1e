/*
 * Checks the name-to-key hash and the semaphores built on it, in this process and against a peer
 * program. The lock tests create the semaphore here first and then start zrsem_peer, which finds
 * the same segment by name; its text report or the counter in the segment shows what it did. Each
 * test that makes a segment derives the name from a fresh temporary directory and destroys the
 * segment at its end, since a System V segment outlives the processes using it.
 */
#include "zrsem.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "ovk_testsupport.h"

namespace {

using namespace std::chrono_literals;
using ovktest::Child;
using ovktest::ReadFile;
using ovktest::TempDir;

const std::string kPeer = OVK_TEST_PROGDIR "/zrsem_peer";

// A name no other test uses at the same time: the temporary directory is unique.
std::string UniqueName(const TempDir& dir) { return "zrsem:" + dir.path(); }

// The expected keys follow from h = 37 * h + byte with signed bytes. For the last row 0x01 gives 1
// and 0xdb is -37, so 37 * 1 - 37 = 0, which is turned into 1.
TEST(ZrsemTest, KeyOfNames) {
  struct Row {
    const char* name;
    std::string text;
    int key;
  } rows[] = {
      {"one character", "A", 65},
      {"empty", "", 1},
      {"two characters", "AB", 37 * 65 + 66},
      {"signed byte", "\xe9", -23},
      {"zero becomes one", std::string("\x01\xdb"), 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(hashit(row.text.c_str()), row.key);
  }
  EXPECT_EQ(hashit(nullptr), 1);

  // 200 bytes: every third byte (200 / 64) is visited.
  std::string lng;
  for (int i = 0; i < 200; i++) lng += static_cast<char>('a' + i % 26);
  unsigned int h = 0;
  // The letters are plain ASCII, so unsigned bytes here give the same sum as the signed ones in
  // hashit.
  for (size_t i = 0; i < lng.size(); i += 3) h = 37 * h + static_cast<unsigned char>(lng[i]);
  EXPECT_EQ(hashit(lng.c_str()), static_cast<int>(h));
  std::string changed = lng;
  changed[1] = 'Z';  // not sampled
  EXPECT_EQ(hashit(changed.c_str()), hashit(lng.c_str()));
}

TEST(ZrsemTest, SegmentIsSharedByNameAndOwnerOnly) {
  TempDir dir("zrsem");
  std::string name = UniqueName(dir);
  ZR_SharedMem* one = ZR_SharedMemCreate(4, name.c_str());
  ASSERT_NE(one, nullptr);
  ZR_SharedMem* two = ZR_SharedMemGet(4, name.c_str());
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(one->id, two->id);
  strcpy(static_cast<char*>(one->address), "shared");
  EXPECT_STREQ(static_cast<char*>(two->address), "shared");

  struct shmid_ds info;
  ASSERT_EQ(shmctl(one->id, IPC_STAT, &info), 0);
  EXPECT_EQ(info.shm_perm.mode & 0777, 0600u);
  EXPECT_EQ(info.shm_perm.uid, geteuid());
  // 4 units of 16 bytes.
  EXPECT_EQ(info.shm_segsz, 64u);
  EXPECT_EQ(static_cast<key_t>(hashit(name.c_str())), info.shm_perm.__key);

  int id = one->id;
  shmdt(two->address);
  free(two);  // the handle only; the segment is destroyed through one
  ZR_SharedMemDestroy(one);
  // With both attachments gone the removal takes effect, so the id no longer resolves.
  EXPECT_EQ(shmctl(id, IPC_STAT, &info), -1);

  EXPECT_EQ(ZR_SharedMemCreate(0, name.c_str()), nullptr);
  EXPECT_EQ(ZR_SharedMemCreate(4, nullptr), nullptr);
}

TEST(ZrsemTest, AWaiterInAnotherProcessBlocksUntilRelease) {
  TempDir dir("zrsem");
  std::string name = UniqueName(dir);
  ZR_SharedMem* sem = ZR_SemaphoreNew(name.c_str());
  ASSERT_NE(sem, nullptr);
  // Taken before the peer starts, so the peer cannot get in first.
  ASSERT_EQ(ZR_SemaphoreWait(sem), 0);

  std::string report = dir.file("report");
  Child peer({kPeer, "hold", name, report});
  ASSERT_TRUE(ovktest::WaitUntil([&] { return ReadFile(report) == "waiting\n"; }, 5s));
  // It stays blocked while this process holds the semaphore.
  usleep(200 * 1000);
  EXPECT_EQ(ReadFile(report), "waiting\n");

  ASSERT_EQ(ZR_SemaphoreRelease(sem), 0);
  auto status = peer.Wait(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(ReadFile(report), "waiting\ngot\n");
  // The peer released it again.
  EXPECT_EQ(ZR_SemaphoreWait(sem), 0);
  EXPECT_EQ(ZR_SemaphoreRelease(sem), 0);
  ZR_SemaphoreDestroy(sem);
}

TEST(ZrsemTest, TwoProcessesExcludeEachOther) {
  TempDir dir("zrsem");
  std::string name = UniqueName(dir);
  ZR_SharedMem* sem = ZR_SemaphoreNew(name.c_str());
  ASSERT_NE(sem, nullptr);
  // The offset must equal kCounterOffset in zrsem_peer.cc; 256 lies inside the 768-byte segment.
  auto* counter = reinterpret_cast<volatile long*>(static_cast<char*>(sem->address) + 256);
  *counter = 0;
  const int rounds = 3000;
  Child a({kPeer, "count", name, std::to_string(rounds)});
  Child b({kPeer, "count", name, std::to_string(rounds)});
  for (Child* c : {&a, &b}) {
    auto status = c->Wait(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 0);
  }
  // The peer yields between reading and writing back, so two holders at once would likely leave
  // less than 6000.
  EXPECT_EQ(*counter, 2 * rounds);  // no increment lost
  ZR_SemaphoreDestroy(sem);
}

TEST(ZrsemTest, NullHandles) {
  EXPECT_EQ(ZR_SemaphoreWait(nullptr), EINVAL);
  EXPECT_EQ(ZR_SemaphoreRelease(nullptr), EINVAL);
  ZR_SemaphoreDestroy(nullptr);
  ZR_SharedMemDestroy(nullptr);
}

}  // namespace
