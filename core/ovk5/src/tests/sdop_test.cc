// The format-5 serialised-data operation: its replies on a real home, and a format-5
// calendar of another server reached over DWP, the server a second process on
// loopback that answers through the serialised-data operation.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "calmd5.h"
#include "compquery.h"
#include "compstore.h"
#include "dbkeys.h"
#include "dwpclient.h"
#include "ledger_fixture.h"
#include "ledger_server.h"
#include "ovk5.h"
#include "ovk5comp.h"
#include "ovk5db.h"
#include "ovk_testsupport.h"
#include "plugin_dir.h"
#include "sdop.h"
#include "serialize_fixture.h"
#include "strarray.h"
#include "test_config.h"
#include "zrapi_functable.h"

OVK_EXPORT int sourceIs511 = 0;

namespace {

using ledgertest::Instance;
using ledgertest::OpenRecord;
using sertest::ComponentPtr;

::testing::Environment* const kStore = ::testing::AddGlobalTestEnvironment(new sertest::StoreLoaded);

constexpr int32_t kT0 = 1773100800;

ComponentPtr Event(const char* uid, const char* calid, int32_t start) {
  ComponentPtr c(caldb_NewComponent(CALDB_COMP_EVENT));
  c->uid = strdup(uid);
  c->calid = strdup(calid);
  c->start = start;
  reinterpret_cast<CALDB_VEVENT*>(c.get())->end = start + 3600;
  return c;
}

// A reply of the serialised-data operation.
struct Reply {
  int rc = -1;
  std::string bytes;
};

class Ovk5Sdop : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, rec_.Open(OVK5_OPEN_NO_PUBLISHER, inst_.home().c_str())); }

  Reply Run(uint32_t code, std::initializer_list<std::string> args, const std::string& body = "") {
    array_t* list = strarray_new();
    for (const std::string& a : args) strarray_append(list, a.c_str());
    CALDB_SDOP op = {code, list, body.empty() ? nullptr : const_cast<char*>(body.data()),
                     static_cast<uint32_t>(body.size())};
    char* payload = nullptr;
    uint32_t length = 7;
    Reply out;
    out.rc = ovk5_pvt_GetSerializedData(rec_.get(), nullptr, &op, &payload, &length);
    // A null payload leaves bytes empty whatever length says. The copy goes by length because
    // replies can hold NUL bytes. The caller owns the payload, and free accepts null.
    if (payload != nullptr) out.bytes.assign(payload, length);
    free(payload);
    strarray_free_and_destroy(&list);
    return out;
  }

  Instance inst_;
  OpenRecord rec_;
};

TEST_F(Ovk5Sdop, RepliesOfEachKind) {
  CALDB_CALPROPS cal;
  // A zeroed structure with just the id is enough here to write and hash under. The id points to a
  // literal, so nothing may free it.
  memset(&cal, 0, sizeof cal);
  cal.calid = const_cast<char*>("jo@example.com");
  ComponentPtr e = Event("e1", "jo@example.com", kT0);
  ASSERT_EQ(0, ovk5_pvt_WriteComponent(rec_.get(), &cal, e.get(), 0, nullptr));
  CALDB_COMP_HASH hash;
  ovk5_pvt_CompHashCore(&cal, "e1", 0, &hash);
  // A 16-byte hash gives 32 hex digits, and the buffers leave one more place for the NUL. The
  // request key is then 32 digits, a hyphen, 32 digits, a hyphen and the recurrence id, here 0 for
  // a component with none.
  char calhex[33], uidhex[33];
  cal_strguid(calhex, sizeof calhex, hash.calidhash);
  cal_strguid(uidhex, sizeof uidhex, hash.uidhash);
  const std::string key = std::string(calhex) + "-" + uidhex + "-0";
  ComponentPtr instance = Event("e2", "jo@example.com", kT0);
  // An instance is found under its recurrence id: the hash is taken again with kT0, and the key
  // ends in -1773100800 where the first one ended in -0. calhex is reused, as both components are
  // in one calendar.
  instance->rid = kT0;
  ASSERT_EQ(0, ovk5_pvt_WriteComponent(rec_.get(), &cal, instance.get(), 0, nullptr));
  ovk5_pvt_CompHashCore(&cal, "e2", kT0, &hash);
  char instancehex[33];
  cal_strguid(instancehex, sizeof instancehex, hash.uidhash);
  const std::string instance_key =
      std::string(calhex) + "-" + instancehex + "-" + std::to_string(kT0);

  struct Row {
    const char* name;
    uint32_t code;
    std::vector<std::string> args;
    int rc;
    const char* bytes;  // nullptr: an empty reply; "*": any non-empty reply
    size_t length;
  };
  const Row rows[] = {
      {"stored component", 4, {"type=event", "key=" + key, "flags=0"}, 0, "*", 0},
      {"stored instance", 4, {"type=event", "key=" + instance_key, "flags=0"}, 0, "*", 0},
      {"todo file", 4, {"type=TODO", "key=" + key}, -30990, nullptr, 0},
      {"malformed key", 4, {"type=event", "key=" + std::string(calhex) + "-zz"}, 0, nullptr, 0},
      {"key without recurrence id", 4, {"type=event", "key=" + std::string(calhex) + "-" + uidhex + "-"},
       0, nullptr, 0},
      {"query finding nothing", 7, {"calid=al@example.com", "q=1003"}, 0, "\0\0\0\0", 4},
      {"query id not served", 7, {"calid=jo@example.com", "q=3501"}, 10004, nullptr, 0},
      {"code 1", 1, {}, 0, nullptr, 0},
      {"code 13", 13, {}, 0, nullptr, 0},
      {"code 99", 99, {}, 0, nullptr, 0},
      {"id echoed", 12, {"id=abc"}, 0, "abc", 3},
      {"no id", 12, {}, 0, nullptr, 0},
      {"server time", 11, {}, 0, "*", 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    array_t* list = strarray_new();
    for (const std::string& a : row.args) strarray_append(list, a.c_str());
    CALDB_SDOP op = {row.code, list, nullptr, 0};
    char* payload = nullptr;
    // Preset to a value that no row expects, so the check for 0 proves that the call itself resets
    // the length when it has no payload.
    uint32_t length = 7;
    EXPECT_EQ(row.rc, ovk5_pvt_GetSerializedData(rec_.get(), nullptr, &op, &payload, &length));
    if (row.bytes == nullptr) {
      EXPECT_EQ(nullptr, payload);
      EXPECT_EQ(0u, length);
    } else {
      ASSERT_NE(nullptr, payload);
      if (row.length != 0) {
        EXPECT_EQ(row.length, length);
      }
      if (strcmp(row.bytes, "*") != 0) {
        // Built with an explicit length because the zero count begins with a NUL: taken as a C
        // string it would be empty and would not equal the four bytes.
        EXPECT_EQ(std::string(row.bytes, row.length), std::string(payload, length));
      }
      if (row.code == 12) {
        EXPECT_EQ('\0', payload[length]) << "a NUL after the text";
      }
    }
    free(payload);
    strarray_free_and_destroy(&list);
  }
}

TEST_F(Ovk5Sdop, ComponentWrittenQueriedAndDeletedThroughRequests) {
  ComponentPtr e = Event("e2", "jo@example.com", kT0);
  e->summary = strdup("review");
  char* block = static_cast<char*>(calloc(1, 4096));
  uint32_t length = 0;
  // The body is the component followed by its runtime entries. Both calls work on the same block
  // and the same length, so their order fixes the layout.
  ASSERT_EQ(0, ovk5_pvt_SerializeComponent(e.get(), &block, 4096, &length));
  ASSERT_EQ(0, ovk5_pvt_SerializeComponentRuntimeEntries(e.get(), &block, 4096, &length));
  const std::string body(block, length);
  free(block);

  EXPECT_EQ(0, Run(5, {"type=event", "psCalid=jo@example.com", "flags=0"}, body).rc);
  // ps=rev is the start of the stored summary, review. The reply opens with the number of matches
  // as four bytes, high byte first, so one match is 0 0 0 1, and the component follows.
  Reply list = Run(7, {"calid=jo@example.com", "q=1004", "ps=rev", "ssf=1"});
  ASSERT_EQ(0, list.rc);
  ASSERT_GT(list.bytes.size(), 4u);
  EXPECT_EQ(std::string("\0\0\0\1", 4), list.bytes.substr(0, 4));
  EXPECT_NE(std::string::npos, list.bytes.find("review"));

  // A truncated body writes nothing.
  EXPECT_NE(0, Run(5, {"type=event", "psCalid=jo@example.com"}, body.substr(0, 20)).rc);
  // Has to come before the next delete, which removes the event. This one names a recurrence id
  // other than 0, while e2 was stored without one, so nothing matches and the event stays.
  EXPECT_EQ(10000, Run(6, {"type=event", "psCalid=jo@example.com", "uid=e2", "rid=0x1"}, body).rc)
      << "no instance at that recurrence id";
  EXPECT_EQ(0, Run(6, {"type=event", "psCalid=jo@example.com", "uid=e2", "rid=zz"}, body).rc)
      << "a recurrence id that does not parse is 0";
  // The zero count shows that the delete with the unparsable id really removed the event.
  EXPECT_EQ(std::string("\0\0\0\0", 4), Run(7, {"calid=jo@example.com", "q=1004"}).bytes);
}

TEST_F(Ovk5Sdop, CalendarRequests) {
  CALDB_CALPROPS* made = nullptr;
  ASSERT_EQ(0, ovk5_pvt_CreateCalProps(rec_.get(), "jo@example.com", &made));
  sertest::CalPropsPtr cal(made);
  cal->primaryowner = strdup("jo");
  ASSERT_EQ(0, ovk5_pvt_WriteCalProps(rec_.get(), cal.get(), 0, 0));
  uint8_t hash[16];
  ovk5_pvt_MD5Hash("jo@example.com", hash);

  Reply read = Run(0, {"iCalid=jo@example.com"});
  ASSERT_EQ(0, read.rc);
  ASSERT_GT(read.bytes.size(), 16u);
  // The reply starts with the 16-byte MD5 of the calendar id and the serialised properties follow,
  // which is why decoding starts at offset 16.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(hash), 16), read.bytes.substr(0, 16));
  CALDB_CALPROPS* empty = nullptr;
  ASSERT_EQ(0, ovk5_pvt_CreateCalProps(rec_.get(), nullptr, &empty));
  sertest::CalPropsPtr back(empty);
  ASSERT_EQ(0, ovk5_pvt_DeserializeCalProps(back.get(), read.bytes.data() + 16,
                                            static_cast<uint32_t>(read.bytes.size() - 16), nullptr));
  EXPECT_STREQ("jo", back->primaryowner);

  struct Row {
    const char* name;
    uint32_t code;
    std::vector<std::string> args;
    // Low byte of the four-byte count that opens the reply; the three bytes above it are expected
    // to be 0.
    char count;
  };
  const Row rows[] = {
      {"owner query", 8, {"q=5000", "ps=jo"}, 1},
      {"owner query, another owner", 8, {"q=5000", "ps=al"}, 0},
      {"search of the owners", 9, {"ps=j", "f=4", "so=1"}, 1},
      {"search of the names", 9, {"ps=j", "f=2", "so=1"}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    array_t* list = strarray_new();
    for (const std::string& a : row.args) strarray_append(list, a.c_str());
    CALDB_SDOP op = {row.code, list, nullptr, 0};
    char* payload = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(0, ovk5_pvt_GetSerializedData(rec_.get(), nullptr, &op, &payload, &length));
    ASSERT_NE(nullptr, payload);
    EXPECT_EQ(std::string("\0\0\0", 3) + row.count, std::string(payload, 4));
    free(payload);
    strarray_free_and_destroy(&list);
  }

  // Written back from a request body, then deleted.
  EXPECT_EQ(0, Run(3, {"iCalid=jo@example.com", "iFlags=0"}, read.bytes).rc);
  // The whole reply of code 0, hash included, has served as the body of code 3. Reading the
  // calendar again must give identical bytes.
  EXPECT_EQ(read.bytes, Run(0, {"iCalid=jo@example.com"}).bytes);
  EXPECT_EQ(0, Run(2, {"iCalid=jo@example.com"}).rc);
  Reply gone = Run(0, {"iCalid=jo@example.com"});
  EXPECT_EQ(-30990, gone.rc);
  EXPECT_TRUE(gone.bytes.empty());
}

// The calendar lookup of the client's side: every calendar lives on the test server.
class Lookup {
 public:
  // The record is given pointers into this object, to table_ and host_, so the object must stay in
  // place and outlive the calls made through the record. Declared after the record, it is
  // destroyed first, and its destructor clears both pointers.
  Lookup(DB_SUBSYSTEM* r, const std::string& place) : r_(r) {
    memset(&table_, 0, sizeof table_);
    table_.qualifycalid = Qualify;
    table_.freecalid = Free;
    place_ = "dwp://" + place + "/";
    r->psHostName = host_;
    r->pCldFuncs = &table_;
  }
  ~Lookup() {
    r_->pCldFuncs = nullptr;
    r_->psHostName = nullptr;
  }

 private:
  static void Qualify(CLFuncs*, const char* calid, char** qualified, int* err) {
    *qualified = strdup((place_ + (calid != nullptr ? calid : "")).c_str());
    *err = 0;
  }
  static void Free(CLFuncs*, char** qualified, int* err) {
    free(*qualified);
    *qualified = nullptr;
    *err = 0;
  }
  // Static because the callbacks are static functions that do not use their table argument. One
  // Lookup can be in use at a time, as a later one would overwrite the place of the first.
  static inline std::string place_;
  DB_SUBSYSTEM* r_;
  CLFuncs table_;
  char host_[32] = "this-server.example";
};

TEST(Ovk5Remote, ComponentStoredFetchedQueriedAndDeletedOnAnotherServer) {
  ovktest::TempDir dir("ovk5dwp");
  mkdir(dir.file("db").c_str(), 0700);
  ovktest::PluginDir plugins("ovk5dwpplugins");
  plugins.Copy(ZRLEDGER_MODULE, "zrledger.so");
  ovktest::Child server({OVK5_DWP_SERVER, dir.path(), plugins.path(), "calmaster", "pa&ss=1"});
  const std::string portfile = dir.file("port");
  // The client learns the server's port from this file, so its configuration cannot be written
  // until the file appears.
  ASSERT_TRUE(ovktest::WaitUntil([&] { return ovktest::FileExists(portfile); }, std::chrono::seconds(30)))
      << "the server did not start";
  const int port = std::stoi(ovktest::ReadFile(portfile));

  Instance local;
  // The name and password must be those the server was started with. The password includes
  // characters that separate fields in a query string, so the connection also depends on their
  // being carried unchanged.
  local.cfg()
      .Set("caldb.dwp.server.back.ip", "127.0.0.1")
      .Set("caldb.dwp.server.back.port", std::to_string(port))
      .Set("caldb.dwp.server.back.admin", "calmaster")
      .Set("caldb.dwp.server.back.cred", "pa&ss=1")
      .Set("caldb.dwp.initconns", "1");
  OpenRecord rec;
  ASSERT_EQ(0, rec.Open(OVK5_OPEN_NO_PUBLISHER, local.home().c_str()));
  cdwp_ctx* ctx = cdwp_init();
  ASSERT_NE(nullptr, ctx);
  rec->pDwp = ctx;
  Lookup lookup(rec.get(), "127.0.0.1:" + std::to_string(port));

  CALDB_CALPROPS* made = nullptr;
  ASSERT_EQ(0, ovk5_pvt_CreateCalProps(rec.get(), "remote@example.com", &made));
  sertest::CalPropsPtr cal(made);
  cal->primaryowner = strdup("jo");
  ASSERT_EQ(0, ovk5_pvt_WriteCalProps(rec.get(), cal.get(), 0, 0));

  ComponentPtr e = Event("r1", "remote@example.com", kT0);
  e->summary = strdup("planning");
  ASSERT_EQ(0, ovk5_pvt_WriteComponent(rec.get(), cal.get(), e.get(), 0, nullptr));
  CALDB_COMPONENT* got = nullptr;
  ASSERT_EQ(0, ovk5_pvt_ReadComponent(rec.get(), cal.get(), CALDB_COMP_EVENT, "r1", 0, 0, nullptr, &got));
  ComponentPtr fetched(got);
  EXPECT_EQ(kT0, fetched->start);
  EXPECT_STREQ("planning", fetched->summary);

  CALDB_COMPQUERYDATA q;
  memset(&q, 0, sizeof q);
  q.start = kT0 - 60;
  q.end = kT0 + 60;
  array_t* list = nullptr;
  ASSERT_EQ(0, ovk5_pvt_QueryComponents(rec.get(), cal.get(), 1003, &q, &list));
  ASSERT_EQ(1u, array_count(list));
  EXPECT_STREQ("r1", static_cast<CALDB_COMPONENT*>(array_elementat(list, 0))->uid);
  caldb_FreeList(&list, CALDB_COMP_COMPONENT);

  // The server's own store holds the component and the calendar's properties intact.
  {
    // This record has neither pDwp nor the calendar lookup, so it reads the server's files
    // directly and bypasses the connection under test.
    OpenRecord there;
    ASSERT_EQ(0, there.Open(OVK5_OPEN_NO_PUBLISHER, dir.file("db").c_str()));
    CALDB_CALPROPS probe;
    memset(&probe, 0, sizeof probe);
    probe.calid = const_cast<char*>("remote@example.com");
    ASSERT_EQ(0, ovk5_pvt_ReadComponent(there.get(), &probe, CALDB_COMP_EVENT, "r1", 0, 0, nullptr, &got));
    ComponentPtr stored(got);
    EXPECT_STREQ("planning", stored->summary);
    CALDB_CALPROPS* props = nullptr;
    ASSERT_EQ(0, ovk5_pvt_ReadCalProps(there.get(), "remote@example.com", &props));
    sertest::CalPropsPtr kept(props);
    EXPECT_STREQ("jo", kept->primaryowner) << "the write left the calendar's properties alone";
  }

  ASSERT_EQ(0, ovk5_pvt_DeleteComponent(rec.get(), cal.get(), CALDB_COMP_EVENT, "r1", 0, 0, nullptr, e.get()));
  // 10000 is the code for a component that is not there. The server's files are then opened
  // afresh, to see that the delete took effect on disk and not just in the client's answer.
  EXPECT_EQ(10000, ovk5_pvt_ReadComponent(rec.get(), cal.get(), CALDB_COMP_EVENT, "r1", 0, 0, nullptr, &got));
  {
    OpenRecord there;
    ASSERT_EQ(0, there.Open(OVK5_OPEN_NO_PUBLISHER, dir.file("db").c_str()));
    CALDB_CALPROPS probe;
    memset(&probe, 0, sizeof probe);
    probe.calid = const_cast<char*>("remote@example.com");
    EXPECT_EQ(10000, ovk5_pvt_ReadComponent(there.get(), &probe, CALDB_COMP_EVENT, "r1", 0, 0, nullptr, &got))
        << "deleted on the server";
  }
  // Cleared first, so that rec, which its destructor closes later, holds no pointer to the freed
  // context.
  rec->pDwp = nullptr;
  cdwp_uninit(ctx);
}

// A running ledgerd whose home holds a format-5 store serves the format-5 client: the
// calendar and the event written through it are on its disk, read back, queried and
// deleted; a request with the current protocol version is refused, one without goes
// on to the session check.
TEST(Ovk5Remote, LedgerdOfAFormat5HomeServesTheFormat5Client) {
  ledgertest::Server server("ovk5ledgerd", "127.0.0.1", "", false);
  const std::string home = server.path() + "/db";
  {
    // Opening creates the home. The inner scope closes it before the daemon starts, and the daemon
    // then finds a format-5 store there.
    OpenRecord made;
    ASSERT_EQ(0, made.Open(OVK5_OPEN_NO_PUBLISHER, home.c_str())) << "a format-5 home";
  }
  std::filesystem::copy_file(OVK_LEDGERBASE, server.file("libledgerbase.so"));
  // A failed ASSERT inside Start would leave just Start, and the test would go on to use a daemon
  // that is not running; the wrapper ends the test instead.
  ASSERT_NO_FATAL_FAILURE(server.Start());
  const int port = server.port();
  {
    ledgertest::Connection c("127.0.0.1", port);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ("20  2000", c.Request("GET", "/getservertime.dwp?iVersion=1.0.0").body);
    EXPECT_EQ("20  1000", c.Request("GET", "/getservertime.dwp?").body) << "no session";
  }

  Instance local;
  local.cfg()
      .Set("caldb.dwp.server.back.ip", "127.0.0.1")
      .Set("caldb.dwp.server.back.port", std::to_string(port))
      .Set("caldb.dwp.server.back.admin", ledgertest::kAdmin)
      .Set("caldb.dwp.server.back.cred", ledgertest::kCred)
      .Set("caldb.dwp.initconns", "1");
  OpenRecord rec;
  ASSERT_EQ(0, rec.Open(OVK5_OPEN_NO_PUBLISHER, local.home().c_str()));
  cdwp_ctx* ctx = cdwp_init();
  ASSERT_NE(nullptr, ctx);
  rec->pDwp = ctx;
  Lookup lookup(rec.get(), "127.0.0.1:" + std::to_string(port));

  CALDB_CALPROPS* made = nullptr;
  ASSERT_EQ(0, ovk5_pvt_CreateCalProps(rec.get(), "remote@example.com", &made));
  sertest::CalPropsPtr cal(made);
  cal->primaryowner = strdup("jo");
  ASSERT_EQ(0, ovk5_pvt_WriteCalProps(rec.get(), cal.get(), 0, 0)) << server.Log();
  ComponentPtr e = Event("r1", "remote@example.com", kT0);
  e->summary = strdup("planning");
  ASSERT_EQ(0, ovk5_pvt_WriteComponent(rec.get(), cal.get(), e.get(), 0, nullptr));
  CALDB_COMPONENT* got = nullptr;
  ASSERT_EQ(0, ovk5_pvt_ReadComponent(rec.get(), cal.get(), CALDB_COMP_EVENT, "r1", 0, 0, nullptr,
                                      &got));
  ComponentPtr fetched(got);
  EXPECT_STREQ("planning", fetched->summary);
  CALDB_COMPQUERYDATA q;
  memset(&q, 0, sizeof q);
  q.start = kT0 - 60;
  q.end = kT0 + 60;
  array_t* list = nullptr;
  ASSERT_EQ(0, ovk5_pvt_QueryComponents(rec.get(), cal.get(), 1003, &q, &list));
  ASSERT_EQ(1u, array_count(list));
  EXPECT_STREQ("r1", static_cast<CALDB_COMPONENT*>(array_elementat(list, 0))->uid);
  caldb_FreeList(&list, CALDB_COMP_COMPONENT);
  ASSERT_EQ(0, ovk5_pvt_DeleteComponent(rec.get(), cal.get(), CALDB_COMP_EVENT, "r1", 0, 0,
                                        nullptr, e.get()));
  EXPECT_EQ(10000, ovk5_pvt_ReadComponent(rec.get(), cal.get(), CALDB_COMP_EVENT, "r1", 0, 0,
                                          nullptr, &got));
  rec->pDwp = nullptr;
  cdwp_uninit(ctx);

  EXPECT_NE(std::string::npos, server.Log().find("serves a format-5 Calendar Database"))
      << server.Log();
  // The daemon's home holds the calendar in the format-5 layout.
  ASSERT_TRUE(server.Stop().has_value());
  OpenRecord there;
  ASSERT_EQ(0, there.Open(OVK5_OPEN_NO_PUBLISHER, home.c_str()));
  CALDB_CALPROPS* props = nullptr;
  ASSERT_EQ(0, ovk5_pvt_ReadCalProps(there.get(), "remote@example.com", &props));
  sertest::CalPropsPtr kept(props);
  EXPECT_STREQ("jo", kept->primaryowner);
}

// A format-5 home laid out for a ledgerd of its own.
void MakeFormat5Home(const ledgertest::Server& server) {
  // Closed again on return, so this process no longer has the home open when the daemon starts.
  OpenRecord made;
  ASSERT_EQ(0, made.Open(OVK5_OPEN_NO_PUBLISHER, server.file("db").c_str()));
}

// LD_LIBRARY_PATH for the daemons this process starts, restored afterwards.
class LibraryPath {
 public:
  explicit LibraryPath(const std::string& dir) {
    // Copied before setenv, which may invalidate the pointer from getenv. had_ keeps an unset
    // variable apart from one that is set but empty, so the destructor can restore either.
    const char* was = getenv("LD_LIBRARY_PATH");
    if (was != nullptr) was_ = was;
    had_ = was != nullptr;
    setenv("LD_LIBRARY_PATH", dir.c_str(), 1);
  }
  ~LibraryPath() {
    if (had_)
      setenv("LD_LIBRARY_PATH", was_.c_str(), 1);
    else
      unsetenv("LD_LIBRARY_PATH");
  }

 private:
  std::string was_;
  bool had_ = false;
};

// The daemon takes libledgerbase from its instance directory alone: one put on
// LD_LIBRARY_PATH (here the stand-in, which marks the home it opens) is never loaded.
TEST(Ovk5Remote, LedgerdLoadsTheFormat5LibraryFromTheInstanceDirectoryOnly) {
  struct Row {
    const char* name;
    const char* in_instance;  // copied to <instance>/libledgerbase.so, NULL for none
    const char* elsewhere;    // copied to a directory on LD_LIBRARY_PATH
    bool serves;
  };
  const Row rows[] = {
      {"none in the instance, one on the library path", nullptr, OVK5_FORMAT5_STANDIN, false},
      {"the instance's, another on the library path", OVK5_FORMAT5_STANDIN, OVK_LEDGERBASE, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ledgertest::Server server("ovk5planted", "127.0.0.1", "", false);
    ASSERT_NO_FATAL_FAILURE(MakeFormat5Home(server));
    if (row.in_instance != nullptr)
      std::filesystem::copy_file(row.in_instance, server.file("libledgerbase.so"));
    const std::string planted = server.file("planted");
    std::filesystem::create_directory(planted);
    std::filesystem::copy_file(row.elsewhere, planted + "/libledgerbase.so");
    LibraryPath path(planted);
    if (row.serves) {
      ASSERT_NO_FATAL_FAILURE(server.Start());
      EXPECT_TRUE(ovktest::FileExists(server.file("db/standin.opened"))) << server.Log();
      EXPECT_EQ(ledgertest::Head(0),
                server.Get("/getservertime.dwp?id=" + server.Login()).body.substr(0, 8))
          << server.Log();
      ASSERT_TRUE(server.Stop().has_value());
    } else {
      // Run is used in place of Start because the daemon is expected to end by itself. The exit
      // must be a normal one with a code other than 0; death by a signal does not count.
      std::optional<ovktest::ExitStatus> st = server.Run({});
      ASSERT_TRUE(st.has_value()) << "a start that cannot load the library ends";
      EXPECT_TRUE(st->exited && st->code != 0) << server.Log();
      EXPECT_FALSE(ovktest::FileExists(server.file("db/standin.opened")));
      // Another kind of failed start could also exit with an error, so the log has to name the
      // library as the cause.
      EXPECT_NE(std::string::npos,
                server.Log().find("cannot load the format-5 store library"))
          << server.Log();
    }
  }
}

// The format-5 layer is entered by one request at a time: two requests made together
// never meet inside it (the stand-in answers 1 when they do).
TEST(Ovk5Remote, LedgerdCallsTheFormat5StoreOneRequestAtATime) {
  ledgertest::Server server("ovk5serial", "127.0.0.1", "", false);
  ASSERT_NO_FATAL_FAILURE(MakeFormat5Home(server));
  std::filesystem::copy_file(OVK5_FORMAT5_STANDIN, server.file("libledgerbase.so"));
  ASSERT_NO_FATAL_FAILURE(server.Start());
  // A session each, so that nothing but the store's lock keeps them apart.
  std::vector<std::string> ids, bodies(2);
  // Both logins finish before either thread starts, so the requests that can overlap are the two
  // being tested.
  for (int i = 0; i < 2; i++) {
    ids.push_back(server.Login());
    ASSERT_FALSE(ids.back().empty()) << server.Log();
  }
  std::vector<std::thread> clients;
  for (int i = 0; i < 2; i++)
    clients.emplace_back([&server, &ids, &bodies, i] {
      // Each thread writes its own element of a vector sized beforehand, so no lock is needed. i
      // is captured by value because the loop changes it while the threads run.
      bodies[i] = server.Get("/getservertime.dwp?id=" + ids[i]).body;
    });
  for (std::thread& t : clients) t.join();
  for (const std::string& body : bodies) EXPECT_EQ(ledgertest::Head(0), body.substr(0, 8));
}

}  // namespace
