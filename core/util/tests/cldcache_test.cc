// The calendar-lookup cache on a real Berkeley DB home, in one and in several
// processes, with its version file and clean-up rules.
#include "cldcache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "cache_testutil.h"
#include "layer_testutil.h"

namespace {

using cachetest::Names;
using cachetest::RawDb;
using cachetest::RunPeer;

// Drives the cache through its C interface against a fresh home directory for each test, and
// checks both the returned codes and the files left on disk. The cache is one instance per
// process, so the fixture's helpers open, query and close that shared instance, and a test has to
// close it before it starts it again or opens the database directly. Raw database access pins the
// record layout, and peer processes check that several users can share a home. The last test
// covers the buffer functions alone and needs no open cache.
const char* const kVersionLine = "clddb.version= \"2.0.0 [BerkeleyDB]\"\n";

class CldCache : public ::testing::Test {
 protected:
  // The home is created here because the cache does not make it: a start on a missing directory
  // fails with CLDCACHE_E_OPEN.
  void SetUp() override {
    home_ = cachetest::MakeHome(tmp_, "cld");
    cfg_.Set("caldb.cld.type", "directory")
        .Set("caldb.cld.cache.enable", "yes")
        .Set("caldb.cld.cache.homedir.path", home_);
  }
  // Closes whatever the test left open. The code is ignored, because a test may have closed the
  // cache already or may not have opened it at all.
  void TearDown() override {
    int error = 0;
    CldCacheUninit(0, &error);
  }
  // Returns the result of the start and passes the error code on only when asked. It gives no base
  // directory, so tests with a relative home call CldCacheInit themselves.
  int Init(int threads = 0, int* error_out = nullptr) {
    int error = -1;
    int rc = CldCacheInit(threads, &error, nullptr);
    if (error_out != nullptr) *error_out = error;
    return rc;
  }
  // Unlike TearDown, this expects a clean shutdown, so it suits tests that had the cache open.
  void Close() {
    int error = -1;
    CldCacheUninit(0, &error);
    EXPECT_EQ(error, 0);
  }
  struct Got {
    std::string host;
    int state;
    int error;
  };
  // Collects host, state and error of one lookup. The host starts as an invalid address, so a
  // lookup that failed to set it would not pass for a null result. Null becomes the text "NULL",
  // and the returned string is the caller's to free.
  static Got Get(const char* user) {
    char* host = reinterpret_cast<char*>(1);
    Got g{"", 0, 0};
    CldCacheGetData(user, &host, &g.state, &g.error);
    g.host = host != nullptr ? host : "NULL";
    free(host);
    return g;
  }
  static int Add(const char* user, const char* host, int state) {
    int error = -1;
    CldCacheAddData(user, host, state, &error);
    return error;
  }

  // TearDown runs before the members are destroyed, so the cache is closed while its directory
  // still exists.
  ovktest::TempDir tmp_{"cldcache"};
  layertest::Config cfg_;
  std::string home_;
};

TEST_F(CldCache, NotConfigured) {
  cfg_.Set("caldb.cld.type", "local");
  // The odd starting value shows whether the call writes to error at all.
  int error = 77;
  EXPECT_EQ(CldCacheInit(1, &error, nullptr), CLDCACHE_E_NOTENABLED);
  EXPECT_EQ(error, 77) << "the lookup-type test leaves error alone";
  Got g = Get("jo");
  EXPECT_EQ(g.error, CLDCACHE_E_NOTENABLED);
  EXPECT_EQ(Add("jo", "h", 0), CLDCACHE_E_NOTENABLED);
  CldCacheDelData("jo", &error);
  EXPECT_EQ(error, CLDCACHE_E_NOTENABLED);
  CldCacheUninit(0, &error);
  EXPECT_EQ(error, CLDCACHE_E_NOTENABLED);

  cfg_.Set("caldb.cld.type", "directory").Set("caldb.cld.cache.enable", "no");
  EXPECT_EQ(CldCacheInit(0, &error, nullptr), CLDCACHE_E_NOTENABLED);
  // The enable switch is tested after the lookup type, and this refusal does set error, to 0,
  // although the return value still says not enabled.
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(Names(home_).empty()) << "nothing is created";
}

TEST_F(CldCache, FirstStartWritesVersionAndDatabase) {
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(ovktest::ReadFile(home_ + "/version.conf"), kVersionLine);
  EXPECT_TRUE(ovktest::FileExists(home_ + "/cldcache.db"));
  struct stat st;
  ASSERT_EQ(stat((home_ + "/cldcache.db").c_str(), &st), 0);
  // The mask drops the file-type bits; what is left must give read and write access to the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Close();
  // The version now matches: a second start deletes nothing.
  ovktest::WriteFile(home_ + "/notes.txt", "kept");
  ASSERT_EQ(Init(), 0);
  EXPECT_TRUE(ovktest::FileExists(home_ + "/notes.txt"));
}

TEST_F(CldCache, AddGetReplaceDelete) {
  ASSERT_EQ(Init(), 0);
  Got g = Get("nobody");
  EXPECT_EQ(g.error, CLDCACHE_E_NORECORD);
  // On a miss the state carries the same code as error, so it is not a stored state.
  EXPECT_EQ(g.state, CLDCACHE_E_NORECORD);
  EXPECT_EQ(g.host, "NULL");

  EXPECT_EQ(Add("jo", "back1.example", 3), 0);
  g = Get("jo");
  EXPECT_EQ(g.error, 0);
  EXPECT_EQ(g.host, "back1.example");
  EXPECT_EQ(g.state, 3);
  EXPECT_EQ(Add("jo", "back2.example", 5), 0) << "adding again replaces";
  g = Get("jo");
  EXPECT_EQ(g.host, "back2.example");
  EXPECT_EQ(g.state, 5);
  // A user can be stored without a host. The lookup then succeeds with a null host, which differs
  // from a miss, where error is CLDCACHE_E_NORECORD.
  EXPECT_EQ(Add("ann", nullptr, 0), 0);
  g = Get("ann");
  EXPECT_EQ(g.error, 0);
  EXPECT_EQ(g.host, "NULL");

  int error = -1;
  CacheDbBatchOperation(1, &error);
  EXPECT_EQ(error, 0);

  CldCacheDelData("jo", &error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Get("jo").error, CLDCACHE_E_NORECORD);
  // A repeated delete reports the database's own not-found code, not the CLDCACHE_E_NORECORD that
  // a lookup gives for the same key.
  CldCacheDelData("jo", &error);
  EXPECT_EQ(error, CLDCACHE_DB_NOTFOUND) << "the not-found code in the 4.2 numbering";
  // Pins the number itself, so a change of the constant's value would be noticed even though both
  // sides of the check above would move together.
  EXPECT_EQ(error, -30990);
  EXPECT_EQ(CldCacheRehashableError(error), 1);
  EXPECT_EQ(CldCacheRehashableError(-30988), 0) << "Berkeley DB 5.3's own number is not it";
  EXPECT_EQ(CldCacheRehashableError(CLDCACHE_E_NORECORD), 0);
}

TEST_F(CldCache, RecordFormatOnDisk) {
  ASSERT_EQ(Init(), 0);
  time_t before = time(nullptr);
  // Four different bytes in the state make a wrong byte order visible on disk.
  ASSERT_EQ(Add("jo", "back1", 0x01020304), 0);
  // The cache must be shut down before the database is opened directly, so that the record is on
  // disk and the environment is free.
  Close();
  RawDb raw(home_, "cldcache.db");
  std::string bytes = raw.Get("jo");
  // Four bytes of time, four of state, then "jo" and "back1" each with a terminator: 4 + 4 + 3 + 6
  // = 17.
  ASSERT_EQ(bytes.size(), 4u + 4u + 3u + 6u);
  // The time is stored with its high byte first. Going through unsigned char keeps bytes of 0x80
  // and above from being sign-extended into the higher bits.
  uint32_t when = (uint32_t{static_cast<unsigned char>(bytes[0])} << 24) |
                  (uint32_t{static_cast<unsigned char>(bytes[1])} << 16) |
                  (uint32_t{static_cast<unsigned char>(bytes[2])} << 8) |
                  static_cast<unsigned char>(bytes[3]);
  EXPECT_GE(when, static_cast<uint32_t>(before));
  EXPECT_EQ(bytes.substr(4),
            cachetest::U32(0x01020304) + cachetest::Str("jo") + cachetest::Str("back1"));
}

TEST_F(CldCache, ReadsRecordsWrittenOutside) {
  ASSERT_EQ(Init(), 0);
  Close();
  {
    RawDb raw(home_, "cldcache.db");
    // The leading 1 is the time stamp, so this record is decades old, and the lookup still returns
    // it.
    raw.Put("ann", cachetest::U32(1) + cachetest::U32(9) + cachetest::Str("ann") + cachetest::Str("h9"));
    // The length is given because the first byte is zero and would end a plain string. Two bytes
    // cannot hold even the time stamp, so the lookup must treat the record as absent.
    raw.Put("bad", std::string("\x00\x01", 2));
  }
  ASSERT_EQ(Init(), 0);
  Got g = Get("ann");
  EXPECT_EQ(g.error, 0);
  EXPECT_EQ(g.host, "h9");
  EXPECT_EQ(g.state, 9);
  EXPECT_EQ(Get("bad").error, CLDCACHE_E_NORECORD);
}

TEST_F(CldCache, VersionMismatchClearsOnlyTheCachesOwnFiles) {
  ASSERT_EQ(Init(), 0);
  ASSERT_EQ(Add("jo", "old-host", 1), 0);
  Close();
  // Only the version line is changed, so the loss of the record after the next start comes from
  // the version check alone.
  ovktest::WriteFile(home_ + "/version.conf", "clddb.version= \"1.0.0 [BerkeleyDB]\"\n");
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(ovktest::ReadFile(home_ + "/version.conf"), kVersionLine);
  EXPECT_EQ(Get("jo").error, CLDCACHE_E_NORECORD) << "the database was recreated";
}

TEST_F(CldCache, MismatchInAHomeWithForeignFilesDeletesNothing) {
  ASSERT_EQ(Init(), 0);
  ASSERT_EQ(Add("jo", "old-host", 1), 0);
  Close();
  ovktest::WriteFile(home_ + "/version.conf", "clddb.version= \"1.0.0 [BerkeleyDB]\"\n");
  ovktest::WriteFile(home_ + "/ovk50calprops.db", "a calendar database");
  // Taken after the foreign file and the old version line are in place, so the comparison covers
  // everything the refused start could have touched.
  auto before = Names(home_);
  int error = 0;
  EXPECT_EQ(Init(0, &error), -1);
  EXPECT_EQ(error, CLDCACHE_E_VERSION);
  EXPECT_EQ(Names(home_), before) << "not one file deleted or added";
  EXPECT_EQ(ovktest::ReadFile(home_ + "/ovk50calprops.db"), "a calendar database");
  EXPECT_EQ(Get("jo").error, CLDCACHE_E_NOINSTANCE) << "enabled, not open";
  int uerror = 0;
  CldCacheUninit(0, &uerror);
  // After a refused start there is no instance to close, and the shutdown says so instead of
  // reporting success.
  EXPECT_EQ(uerror, CLDCACHE_E_NOINSTANCE);
}

// What a calendar database's home holds: region and log files, the eight database
// files and the version file.
const char* const kCalendarFiles[] = {
    "__db.001",         "log.0000000001",    "ovk50events.db",   "ovk50todos.db",
    "ovk50calprops.db", "ovk50alarms.db",    "ovk50journals.db", "ovk50gse.db",
    "ovk50recurring.db", "ovk50deletelog.db", "ovk50caldb.conf"};

TEST_F(CldCache, MisplacedHomeNeverLosesACalendarDatabase) {
  // The home points at a calendar database's directory: its environment and log
  // files and its databases look like a cache's, and there is no version file.
  for (const char* name : kCalendarFiles) ovktest::WriteFile(home_ + "/" + name, name);
  auto before = Names(home_);
  int error = 0;
  EXPECT_EQ(Init(0, &error), -1);
  // A missing version file counts as a mismatch, and with files in the home that are not the
  // cache's own, the start is refused instead of clearing the directory.
  EXPECT_EQ(error, CLDCACHE_E_VERSION);
  EXPECT_EQ(Names(home_), before);
  // Each file was filled with its own name, so a rewritten or swapped file shows up even when the
  // list of names is unchanged.
  for (const char* name : kCalendarFiles) EXPECT_EQ(ovktest::ReadFile(home_ + "/" + name), name);
}

TEST_F(CldCache, MissingHomeFailsToOpen) {
  cfg_.Set("caldb.cld.cache.homedir.path", tmp_.file("missing"));
  int error = 0;
  EXPECT_EQ(Init(0, &error), -1);
  EXPECT_EQ(error, CLDCACHE_E_OPEN);
  // The failed start must not have created the directory as a side effect.
  EXPECT_FALSE(ovktest::FileExists(tmp_.file("missing")));
}

TEST_F(CldCache, RelativeHomeIsResolvedAgainstTheBase) {
  cfg_.Set("caldb.cld.cache.homedir.path", "cldrel");
  cachetest::MakeHome(tmp_, "cldrel");
  int error = -1;
  // The base directory is the third argument; "cldrel" is joined to it, which puts the database at
  // cldrel/cldcache.db under the temporary directory.
  ASSERT_EQ(CldCacheInit(0, &error, tmp_.path().c_str()), 0);
  EXPECT_TRUE(ovktest::FileExists(tmp_.file("cldrel/cldcache.db")));
  Close();
  // "." names the base itself, which holds other files: refused, nothing deleted.
  cfg_.Set("caldb.cld.cache.homedir.path", ".");
  EXPECT_EQ(CldCacheInit(0, &error, tmp_.path().c_str()), -1);
  EXPECT_EQ(error, CLDCACHE_E_VERSION);
  EXPECT_TRUE(ovktest::FileExists(tmp_.file("cldrel/cldcache.db")));
}

TEST_F(CldCache, CheckpointThreadRunsAndStopsWithShutdown) {
  cfg_.Set("caldb.cld.cache.checkpointinterval", "0");
  // Counted before the start, so the one extra thread afterwards is the checkpoint thread that the
  // argument 1 asks for.
  size_t before = cachetest::ThreadCount();
  ASSERT_EQ(Init(1), 0);
  EXPECT_EQ(cachetest::ThreadCount(), before + 1);
  ASSERT_EQ(Add("jo", "h", 1), 0);
  // The thread checkpoints every second and removes log files no longer needed.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Close();
  // The thread may take a moment to disappear after the shutdown has returned, so the count is
  // polled for up to half a second.
  EXPECT_TRUE(ovktest::WaitUntil([&] { return cachetest::ThreadCount() == before; },
                                 std::chrono::milliseconds(500)));
  // Starting again without the thread shows that the record outlived the checkpoints and the
  // removal of log files.
  ASSERT_EQ(Init(0), 0);
  EXPECT_EQ(Get("jo").host, "h");
}

TEST_F(CldCache, TwoProcessesShareOneHome) {
  ASSERT_EQ(Init(1), 0);
  // These two records must exist before the peers start, because one peer reads "parent" and the
  // other deletes "doomed".
  ASSERT_EQ(Add("parent", "host-p", 11), 0);
  ASSERT_EQ(Add("doomed", "host-d", 1), 0);
  cachetest::Peer a(tmp_, {"cld", home_, "get:parent", "add:child:host-c:7", "addn:a:40"});
  cachetest::Peer b(tmp_, {"cld", home_, "addn:b:40", "del:doomed"});
  // Writes while both peers are writing, so the three processes contend for the same database.
  for (int i = 0; i < 40; i++) ASSERT_EQ(Add(("p" + std::to_string(i)).c_str(), "hp", i), 0);
  // Both peers must have finished before their records are read, or a lookup could come too early.
  auto ra = a.Wait();
  auto rb = b.Wait();
  EXPECT_EQ(ra.code, 0) << ra.output;
  EXPECT_EQ(rb.code, 0) << rb.output;
  EXPECT_NE(ra.output.find("get parent host=host-p state=11 error=0"), std::string::npos)
      << ra.output;
  Got g = Get("child");
  EXPECT_EQ(g.host, "host-c");
  EXPECT_EQ(g.state, 7);
  for (int i = 0; i < 40; i++) {
    SCOPED_TRACE(i);
    // The addn command numbers its records from 0: "addn:a:40" leaves a0 to a39, where a7 has host
    // host-a7 and state 7.
    EXPECT_EQ(Get(("a" + std::to_string(i)).c_str()).host, "host-a" + std::to_string(i));
    EXPECT_EQ(Get(("b" + std::to_string(i)).c_str()).state, i);
    EXPECT_EQ(Get(("p" + std::to_string(i)).c_str()).error, 0);
  }
  EXPECT_EQ(Get("doomed").error, CLDCACHE_E_NORECORD) << "deleted by the other process";
  // A further process opens the home after the others wrote, and its whole output is compared, so
  // stray messages fail as well.
  auto rc = RunPeer(tmp_, {"cld", home_, "get:child", "get:p3"});
  EXPECT_EQ(rc.code, 0);
  EXPECT_EQ(rc.output, "get child host=host-c state=7 error=0\nget p3 host=hp state=3 error=0\n");
}

TEST(CldCacheSerialise, GrowsByDoubling) {
  char* start = nullptr;
  char* pos = nullptr;
  char* last = nullptr;
  ASSERT_EQ(cld_cache_ResizeBuffer(&start, &pos, &last, 2), 0);
  // last points at the final usable byte, not past it, which is why the capacity is last - start +
  // 1.
  EXPECT_EQ(last - start + 1, 2);
  ASSERT_EQ(cld_cache_SerializeUint32(&start, &pos, &last, 0xA1B2C3D4u), 0);
  // Four bytes do not fit into two, so the buffer doubles once and is exactly full; the single
  // byte of the next call then takes it to 8.
  EXPECT_EQ(last - start + 1, 4);
  // Any true value is stored as one byte 1, so the 5 does not appear in the output.
  ASSERT_EQ(cld_cache_SerializeBool(&start, &pos, &last, 5), 0);
  EXPECT_EQ(last - start + 1, 8);
  ASSERT_EQ(cld_cache_SerializeInt32(&start, &pos, &last, -2), 0);
  ASSERT_EQ(cld_cache_SerializeCalString(&start, &pos, &last, "ab"), 0);
  // A null string is written as a lone terminator, so a reader cannot tell it from an empty one.
  ASSERT_EQ(cld_cache_SerializeCalString(&start, &pos, &last, nullptr), 0);
  ASSERT_EQ(cld_cache_SerializeVoidBuffer(&start, &pos, &last, "xyz", 3), 0);
  // A null buffer adds nothing, whatever length is passed with it.
  ASSERT_EQ(cld_cache_SerializeVoidBuffer(&start, &pos, &last, nullptr, 9), 0);
  array_t* list = layertest::Strings({"p", "qr"});
  ASSERT_EQ(cld_cache_SerializeCalStringList(&start, &pos, &last, list), 0);
  // A null list is written as a zero count followed by one zero byte, unlike a real list, where
  // the strings follow the count directly.
  ASSERT_EQ(cld_cache_SerializeCalStringList(&start, &pos, &last, nullptr), 0);
  ASSERT_EQ(cld_cache_SerializeDateTime(&start, &pos, &last, 0x10), 0);
  strarray_free_and_destroy(&list);
  std::string got(start, static_cast<size_t>(pos - start));
  // The pieces with embedded zero bytes carry explicit lengths, since a plain literal would be cut
  // at its first zero.
  std::string want = std::string("\xA1\xB2\xC3\xD4", 4) + std::string("\x01", 1) +
                     std::string("\xFF\xFF\xFF\xFE", 4) + std::string("ab\0", 3) +
                     std::string("\0", 1) + "xyz" + cachetest::U32(2) + std::string("p\0qr\0", 5) +
                     cachetest::U32(0) + std::string("\0", 1) + cachetest::U32(0x10);
  EXPECT_EQ(got, want);
  size_t capacity = static_cast<size_t>(last - start) + 1;
  // A power of two has a single bit set, so clearing the lowest set bit leaves zero. The 34 bytes
  // written here need a capacity of 64.
  EXPECT_EQ(capacity & (capacity - 1), 0u) << "a power of two: " << capacity;
  free(start);
  EXPECT_EQ(cld_cache_SerializeUint32(nullptr, &pos, &last, 1), 22);

  unsigned char digest[16];
  cld_cache_MD5Hash("abc", digest);
  EXPECT_EQ(digest[0], 0x90);
  EXPECT_EQ(digest[15], 0x72);
}

}  // namespace
