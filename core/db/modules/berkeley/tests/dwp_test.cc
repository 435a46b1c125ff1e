// The DWP client and operations against a second process: a small DWP server over
// a home of its own on 127.0.0.2, reached over loopback. Qualified ids, the reply
// framing, login and relogin, short and corrupt replies, and what is logged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <fstream>
#include <string>
#include <vector>

#include "dwpclient.h"
#include "dwpops.h"
#include "ledger_fixture.h"
#include "ledger_server.h"
#include "serialize.h"
#include "store_fixture.h"
#include "tcp_relay.h"

namespace {

// Added at static initialization so that it is in place before the first test; googletest deletes
// it.
auto* const kStore = static_cast<ledgertest::StoreLoaded*>(
    ::testing::AddGlobalTestEnvironment(new ledgertest::StoreLoaded));

constexpr const char* kAdmin = "calmaster";
// A credential that would add arguments to a login request if it went out unencoded.
constexpr const char* kCred = "pa&ss=wo rd%";

// The port is looked for between the scheme and the first slash after the host; what follows that
// slash belongs to the calendar id, colons included. Without a port, or when the text is no
// qualified id, the port is 59779, so a caller cannot tell a bad id by its port and has to look at
// the host.
TEST(DwpUrl, QualifiedIds) {
  struct Row {
    const char* name;
    const char* url;
    const char* host;  // nullptr: none
    int port;
    const char* calid;
  };
  const Row rows[] = {
      {"no port", "dwp://alpha/cal", "alpha", 59779, "cal"},
      {"port", "dwp://alpha:7000/cal", "alpha", 7000, "cal"},
      {"colon in the calendar id", "dwp://alpha/team:work", "alpha", 59779, "team:work"},
      {"port and colon in the calendar id", "dwp://alpha:7000/team:work", "alpha", 7000,
       "team:work"},
      {"other scheme", "http://alpha/cal", nullptr, 59779, nullptr},
      {"scheme is case-sensitive", "DWP://alpha/cal", nullptr, 59779, nullptr},
      {"no slash after the host", "dwp://alpha:7000", nullptr, 59779, nullptr},
      {"null", nullptr, nullptr, 59779, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    char* host = cdwp_host_from_url(row.url);
    char* calid = cdwp_calid_from_url(row.url);
    EXPECT_EQ(host != nullptr ? std::string(host) : "<none>", row.host ? row.host : "<none>");
    EXPECT_EQ(calid != nullptr ? std::string(calid) : "<none>", row.calid ? row.calid : "<none>");
    EXPECT_EQ(cdwp_port_from_url(row.url), row.port);
    free(host);
    free(calid);
  }
}

// A reply begins with two bytes, "20" in these rows, and a status of six characters padded with
// blanks on the left; the payload starts at the ninth byte. In "20 10000" the field is a blank and
// 10000. A shorter body or a field that is not wholly a number gives 11003, so "20  12x4" is not
// read as 12.
TEST(DwpReply, StatusFraming) {
  struct Row {
    const char* name;
    const char* body;
    int status;
  };
  const Row rows[] = {
      {"success", "20     0payload", 0},
      {"store code", "20 10000", 10000},
      {"refused login", "20    -1", -1},
      {"no session", "20  1000", 1000},
      {"seven bytes", "20    0", 11003},
      {"no body", nullptr, 11003},
      {"status not a number", "20abcdef", 11003},
      {"blanks only", "20      ", 11003},
      {"digits then garbage", "20  12x4", 11003},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(cdwp_get_response_rc(row.body), row.status);
  }
}

// A DWP server process over its own home, and the client's configuration for it.
class Dwp : public ::testing::Test {
 protected:
  // relayed: the client reaches the server through a relay on 127.0.0.1 that keeps
  // what it sends.
  void Start(const std::string& mode, int retries = 1, int conns = 1, bool relayed = false) {
    // The server opens its database in this directory, so it has to exist before the child starts.
    mkdir((dir_.path() + "/db").c_str(), 0700);
    plugins_.Copy(ZRLEDGER_MODULE, "zrledger.so");
    server_ = std::make_unique<ovktest::Child>(std::vector<std::string>{
        DWP_TEST_SERVER, dir_.path(), plugins_.path(), kAdmin, kCred, mode});
    const std::string portfile = dir_.file("port");
    // The server picks its port itself and writes it to this file, so the file is also the sign
    // that it is up. When this fails, Start returns with ctx_ still null, and TearDown copes with
    // that.
    ASSERT_TRUE(ovktest::WaitUntil([&] { return ovktest::FileExists(portfile); },
                                   std::chrono::seconds(30)))
        << "the server did not start";
    port_ = std::stoi(ovktest::ReadFile(portfile));
    if (relayed) {
      // Built from the real address before host_ and port_ are overwritten with the relay's. From
      // then on Qualified and the configuration both name the relay.
      relay_ = std::make_unique<ovktest::TcpRelay>(host_, port_);
      ASSERT_TRUE(relay_->ok());
      host_ = "127.0.0.1";
      port_ = relay_->port();
    }
    // The whole configuration must stand before cdwp_init, which sets up the pool and logs in to
    // the server at once.
    config_.Set("caldb.dwp.server.back.ip", host_)
        .Set("caldb.dwp.server.back.port", std::to_string(port_))
        .Set("caldb.dwp.server.back.admin", kAdmin)
        .Set("caldb.dwp.server.back.cred", kCred)
        .Set("service.dwp.server.authretry", std::to_string(retries))
        .Set("caldb.dwp.initconns", std::to_string(conns));
    ctx_ = cdwp_init();
    ASSERT_NE(ctx_, nullptr);
    // The operations under test find the client through pDwp, so an otherwise zeroed record
    // without a database is enough.
    memset(&record_, 0, sizeof record_);
    record_.pDwp = ctx_;
  }
  void TearDown() override {
    // ctx_ is released but not reset. A test that calls TearDown itself has to set it to null, or
    // the next TearDown would release it again.
    if (ctx_ != nullptr) cdwp_uninit(ctx_);
    relay_.reset();
  }

  // The address has to match the configured one, port included, because the client finds its pool
  // by host and port.
  std::string Qualified(const std::string& calid) const {
    return "dwp://" + host_ + ":" + std::to_string(port_) + "/" + calid;
  }
  // The server writes one line per request, in the order they arrive. Tests compare this list to
  // count logins and resends.
  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    std::ifstream in(dir_.file("requests"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // The calendar need not exist; its qualified id just says which server to ask.
  int ServerTime(int32_t* t) {
    return cdwp_getservertime(&record_, nullptr, Qualified("x").c_str(), t);
  }

  // The directories are declared before server_, so the child process is gone before they are
  // removed.
  ovktest::TempDir dir_{"dwpserver"};
  ovktest::PluginDir plugins_{"dwpplugins"};
  ovktest::TestConfig config_;
  std::unique_ptr<ovktest::Child> server_;
  std::unique_ptr<ovktest::TcpRelay> relay_;
  std::string host_ = "127.0.0.2";
  int port_ = 0;
  cdwp_ctx* ctx_ = nullptr;
  DB_SUBSYSTEM record_;
};

TEST_F(Dwp, CalendarPropertiesAndServerTimeOverTheWire) {
  Start("serve");
  // Holds an ampersand, an equals sign and a blank. Sent without encoding, the id would end at
  // "team" and x would look like an argument of its own.
  const std::string calid = "team&x=1 y";
  CALDB_CALPROPS* cal = nullptr;
  ASSERT_EQ(caldb_pvt_CreateCalProps(nullptr, calid.c_str(), &cal), 0);
  char* block = static_cast<char*>(malloc(4096));
  uint32_t length = 0;
  ASSERT_EQ(caldb_pvt_SerializeCalProps(cal, &block, 4096, &length), 0);
  // Copied with its length, since the block is binary and may contain zero bytes.
  std::string value(block, length);
  free(block);

  EXPECT_EQ(cdwp_writecalprops(ctx_, Qualified(calid).c_str(), 0, cal->calidhash, value.data(),
                               length),
            0);
  // Zeroed first, so the comparison with calidhash below shows that the key came from the reply.
  uint8_t key[16] = {0};
  char* read = nullptr;
  uint32_t read_length = 0;
  EXPECT_EQ(cdwp_readcalprops(ctx_, Qualified(calid).c_str(), key, &read, &read_length), 0)
      << "the calendar id reached the server as one argument";
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(std::string(read, read_length), value);
  EXPECT_EQ(memcmp(key, cal->calidhash, 16), 0);
  free(read);
  caldb_FreeCalProps(&cal);

  // A failed read must leave the pointer null, so callers have nothing to free after an error.
  read = nullptr;
  EXPECT_NE(cdwp_readcalprops(ctx_, Qualified("nobody").c_str(), key, &read, &read_length), 0);
  EXPECT_EQ(read, nullptr);

  int32_t t = 0;
  time_t before = time(nullptr);
  EXPECT_EQ(ServerTime(&t), 0);
  EXPECT_GE(static_cast<time_t>(t), before);
  EXPECT_EQ(Requests().front(), "/login.dwp") << "logged in at set-up";
}

TEST_F(Dwp, LoginCredentialTravelsInAFormBodyNotInTheRequestLine) {
  // Relayed, because the server's own list of requests does not show the raw bytes that went over
  // the wire.
  Start("serve", 1, 1, true);
  int32_t t = 0;
  EXPECT_EQ(ServerTime(&t), 0) << "logged in";
  std::vector<std::string> lines = relay_->RequestLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "POST /login.dwp HTTP/1.1"), lines.end())
      << relay_->Sent();
  // Covers all the request lines and not the login alone. The encoded form is searched for, as
  // that is how the credential would look in a query string.
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(line.find("password"), std::string::npos);
    EXPECT_EQ(line.find("pa%26ss"), std::string::npos);
  }
  const std::string sent = relay_->Sent();
  EXPECT_NE(sent.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos) << sent;
  // The form encoding turns the ampersand into %26, the equals sign into %3D, the blank into a
  // plus and the percent sign into %25. Unencoded, the ampersand would end the password field. The
  // hostname is the relay's address, since that is the server the client knows.
  EXPECT_NE(sent.find("user=calmaster&password=pa%26ss%3Dwo+rd%25&hostname=127.0.0.1&port="),
            std::string::npos)
      << sent;
}

TEST_F(Dwp, ComponentsOverTheWire) {
  Start("serve");
  const char* calid = "jo@example.com";
  const std::string q = Qualified(calid);
  storetest::CalPropsPtr cal = storetest::NewCal(calid);
  char* block = static_cast<char*>(malloc(4096));
  uint32_t length = 0;
  ASSERT_EQ(caldb_pvt_SerializeCalProps(cal.get(), &block, 4096, &length), 0);
  EXPECT_EQ(cdwp_writecalprops(ctx_, q.c_str(), 0, cal->calidhash, block, length), 0);
  free(block);

  // The ampersand in the uid checks the encoding in the write, read, query and delete requests
  // alike.
  storetest::CompPtr e = storetest::Event("u&1", storetest::kT0, storetest::kT0 + 3600);
  EXPECT_EQ(cdwp_writecomponent(ctx_, cal.get(), q.c_str(), e.get(), 0), 0);

  // The component is read by its hashed key, so the client computes the same hashes that the
  // server stored it under: calendar, uid and rid 0.
  CALDB_COMP_HASH key;
  caldb_pvt_CompHashCore(cal.get(), "u&1", 0, &key);
  char* value = nullptr;
  uint32_t value_length = 0;
  EXPECT_EQ(cdwp_readcomponent(ctx_, q.c_str(), 0, &key, 0, &value, &value_length), 0);
  EXPECT_NE(value, nullptr);
  EXPECT_GT(value_length, 0u);
  free(value);

  CALDB_COMPQUERYDATA query;
  memset(&query, 0, sizeof query);
  // The window runs from one hour before the event to one hour after its end, so no border case is
  // involved.
  query.start = storetest::kT0 - 3600;
  query.end = storetest::kT0 + 7200;
  storetest::List found;
  EXPECT_EQ(cdwp_querycomponents(&record_, cal.get(), q.c_str(), 1003, &query, found.out()), 0);
  EXPECT_EQ(found.uids(), std::vector<std::string>{"u&1"});

  EXPECT_EQ(cdwp_deletecomponent(ctx_, q.c_str(), 0, "u&1", 0, 0, e.get()), 0);
  value = nullptr;
  EXPECT_NE(cdwp_readcomponent(ctx_, q.c_str(), 0, &key, 0, &value, &value_length), 0);
  EXPECT_EQ(value, nullptr);
}

TEST_F(Dwp, MissingDigestIsLoggedAndTheReplyUsed) {
  // Set before Start, because the client takes its configuration in cdwp_init.
  config_.Set("caldb.dwp.md5", "on");
  Start("serve");
  ledgertest::LogCapture log;
  int32_t t = 0;
  EXPECT_EQ(ServerTime(&t), 0);
  EXPECT_NE(t, 0);
  EXPECT_NE(log.Text().find("Failed to compare MD5 - HTTP response contains no Content-MD5 header."),
            std::string::npos)
      << log.Text();
}

TEST_F(Dwp, LoginReplyDigestIsCheckedToo) {
  config_.Set("caldb.dwp.md5", "on");
  Start("expire-once");
  // Created after Start, so the reply to the login at set-up is not among those counted.
  ledgertest::LogCapture log;
  int32_t t = 0;
  EXPECT_EQ(ServerTime(&t), 0);
  // The no-session reply, the relogin's reply and the resent request's reply.
  const std::string text = log.Text();
  const std::string line = "Failed to compare MD5 - HTTP response contains no Content-MD5 header.";
  size_t count = 0;
  // Goes on one character after each hit, which counts each occurrence once.
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) count++;
  EXPECT_EQ(count, 3u) << text;
}

// The store's own operations on a calendar that the lookup places on the other server.
TEST_F(Dwp, StoreOperationsOnARemoteCalendar) {
  Start("serve");
  ledgertest::Instance local;
  ledgertest::OpenRecord rec;
  ASSERT_EQ(rec.Open(0, local.home().c_str()), 0);
  // The lookup makes the calendar a remote one: this host is localhost and the calendar is placed
  // on another address, so the store's calls go through pDwp instead of the local files.
  storetest::FakeLookup lookup(rec.get());
  lookup.ThisHost("localhost");
  lookup.Place("127.0.0.2:" + std::to_string(port_));
  // Lent to the record; the fixture still owns the client. It is taken back at the end of the
  // test, so that the record's clean-up does not meet a client that TearDown releases.
  rec->pDwp = ctx_;

  storetest::CalPropsPtr cal = storetest::NewCal("remote@example.com");
  cal->primaryowner = strdup("jo");
  EXPECT_EQ(caldb_pvt_WriteCalProps(rec.get(), cal.get(), 0, 0), 0);
  CALDB_CALPROPS_QUERYDATA owner;
  memset(&owner, 0, sizeof owner);
  owner.query = const_cast<char*>("jo");
  // Starts as null and is filled by the query; the list and the calendars in it belong to the test
  // until caldb_FreeList.
  array_t* calendars = nullptr;
  EXPECT_EQ(caldb_pvt_QueryCalendars(rec.get(), CALDB_QUERY_CAL_OWNER, &owner, &calendars), 0)
      << "asked of the back-end server";
  ASSERT_EQ(array_count(calendars), 1u);
  EXPECT_STREQ(static_cast<CALDB_CALPROPS*>(array_elementat(calendars, 0))->calid,
               "remote@example.com");
  caldb_FreeList(&calendars, 101);
  CALDB_CALPROPS* read = nullptr;
  EXPECT_EQ(caldb_pvt_ReadCalProps(rec.get(), "remote@example.com", &read), 0);
  ASSERT_NE(read, nullptr);
  EXPECT_STREQ(read->calid, "remote@example.com");
  caldb_FreeCalProps(&read);

  storetest::CompPtr e = storetest::Event("r1", storetest::kT0, storetest::kT0 + 3600);
  EXPECT_EQ(caldb_pvt_WriteComponent(rec.get(), cal.get(), e.get(), 0, nullptr), 0);
  CALDB_COMPONENT* comp = nullptr;
  EXPECT_EQ(caldb_pvt_ReadComponent(rec.get(), cal.get(), 0, "r1", 0, 0, nullptr, &comp), 0);
  ASSERT_NE(comp, nullptr);
  EXPECT_EQ(comp->start, storetest::kT0);
  caldb_FreeComponent(&comp);
  CALDB_COMPQUERYDATA query;
  memset(&query, 0, sizeof query);
  // An hour to either side of the event, as in the test that calls the client directly.
  query.start = storetest::kT0 - 3600;
  query.end = storetest::kT0 + 7200;
  storetest::List found;
  EXPECT_EQ(caldb_pvt_QueryComponents(rec.get(), cal.get(), 1003, &query, found.out()), 0);
  EXPECT_EQ(found.uids(), std::vector<std::string>{"r1"});
  int32_t t = 0;
  EXPECT_EQ(caldb_pvt_GetServerTime(rec.get(), cal.get(), &t), 0);
  EXPECT_NE(t, 0);
  // Passes the event along with its uid. The read after it has to fail, and comp stays null from
  // the free before.
  EXPECT_EQ(caldb_pvt_DeleteComponent(rec.get(), cal.get(), 0, "r1", 0, 0, nullptr, e.get()), 0);
  EXPECT_NE(caldb_pvt_ReadComponent(rec.get(), cal.get(), 0, "r1", 0, 0, nullptr, &comp), 0);

  // A delete that keeps newer copies: an older copy given leaves the stored one whole,
  // the stored version given deletes it.
  storetest::CompPtr newer = storetest::Event("r2", storetest::kT0, storetest::kT0 + 3600);
  newer->sequence = 3;
  // The event comes with a summary of its own, which has to be freed before the pointer is
  // replaced.
  free(newer->summary);
  newer->summary = strdup("newer");
  EXPECT_EQ(caldb_pvt_WriteComponent(rec.get(), cal.get(), newer.get(), 0, nullptr), 0);
  storetest::CompPtr older = storetest::Event("r2", storetest::kT0, storetest::kT0 + 3600);
  older->sequence = 2;
  // The stored sequence 3 is higher than the 2 of the given copy, so the delete is refused with
  // 10006. The read below then checks that the refusal has not changed the stored record either.
  EXPECT_EQ(caldb_pvt_DeleteComponent(rec.get(), cal.get(), 0, "r2", 0, CALDB_DELETE_NOT_NEWER,
                                      nullptr, older.get()),
            10006);
  ASSERT_EQ(caldb_pvt_ReadComponent(rec.get(), cal.get(), 0, "r2", 0, 0, nullptr, &comp), 0);
  EXPECT_EQ(comp->sequence, 3u);
  EXPECT_STREQ(comp->summary, "newer") << "the older copy was written over it";
  caldb_FreeComponent(&comp);
  // Equal sequences count as not newer, so the same version that is stored may be deleted.
  EXPECT_EQ(caldb_pvt_DeleteComponent(rec.get(), cal.get(), 0, "r2", 0, CALDB_DELETE_NOT_NEWER,
                                      nullptr, newer.get()),
            0);
  EXPECT_NE(caldb_pvt_ReadComponent(rec.get(), cal.get(), 0, "r2", 0, 0, nullptr, &comp), 0);
  EXPECT_EQ(caldb_pvt_DeleteCalProps(rec.get(), "remote@example.com", 0), 0);

  // The local databases are read directly and not through the store's calls, since those would go
  // to the other server.
  EXPECT_TRUE(ledgertest::Keys(rec->pCalPropsDB).empty()) << "nothing was stored locally";
  EXPECT_TRUE(ledgertest::Keys(rec->pEventsDB).empty());
  // Taken off before rec is destroyed at the end of this scope; ctx_ is released later in
  // TearDown.
  rec->pDwp = nullptr;
}

// Requests of a front end on a calendar that a ledgerd holds. Two that hold its
// properties at once and change different ones both keep their change, whether they
// write the record or leave it to its release; one that read them before the calendar
// was deleted there writes nothing and does not bring it back.
TEST(DwpLedgerd, ChangesOfARemoteCalendarKeepOthersAndADeletedOneStaysGone) {
  ledgertest::Server back("dwp-ledgerd", "127.0.0.2", "", false);
  // A fatal failure inside Start returns from Start alone. The macro ends this test too, so that
  // it does not go on without a server.
  ASSERT_NO_FATAL_FAILURE(back.Start());
  ovktest::TestConfig config;
  // Has to be complete before cdwp_init, which reads the server's address and login from it.
  config.Set("caldb.dwp.server.back.ip", back.address())
      .Set("caldb.dwp.server.back.port", std::to_string(back.port()))
      .Set("caldb.dwp.server.back.admin", ledgertest::kAdmin)
      .Set("caldb.dwp.server.back.cred", ledgertest::kCred);
  cdwp_ctx* ctx = cdwp_init();
  ASSERT_NE(ctx, nullptr);
  ledgertest::Instance local;
  ledgertest::OpenRecord rec;
  ASSERT_EQ(rec.Open(0, local.home().c_str()), 0);
  storetest::FakeLookup lookup(rec.get());
  lookup.ThisHost("localhost");
  lookup.Place(back.address() + ":" + std::to_string(back.port()));
  rec->pDwp = ctx;
  const char* const calid = "shared@example.com";
  // Returns an owning pointer, null when the read fails, and the status through rc. Each call
  // gives a separate copy, which is what lets two holders of the same calendar exist at once.
  auto read = [&](int* rc) {
    CALDB_CALPROPS* c = nullptr;
    *rc = caldb_pvt_ReadCalProps(rec.get(), calid, &c);
    return storetest::CalPropsPtr(c);
  };
  // Frees the old text before copying the new one, so text must not point into the field itself.
  auto replace = [](char** field, const char* text) {
    free(*field);
    *field = strdup(text);
  };
  {
    storetest::CalPropsPtr made = storetest::NewCal(calid);
    made->primaryowner = strdup("jo");
    ASSERT_EQ(caldb_pvt_WriteCalProps(rec.get(), made.get(), 0, 0), 0) << back.Log();
  }
  // Two ways for a change to reach the server: an explicit write, or the release of a record that
  // is marked as changed.
  const struct {
    const char* name;
    std::function<int(storetest::CalPropsPtr&)> write;
  } ways[] = {
      {"written",
       [&](storetest::CalPropsPtr& c) { return caldb_pvt_WriteCalProps(rec.get(), c.get(), 0, 0); }},
      {"released",
       [](storetest::CalPropsPtr& c) {
         // The smart pointer gives up its record, since the two calls below end its life and it
         // must not be freed again. The store's release comes first because it still needs the
         // contents to write the change. The pointer passed in is null afterwards.
         CALDB_CALPROPS* held = c.release();
         caldb_pvt_FreeCalProps(&held);
         caldb_FreeCalProps(&held);
         return 0;
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    int rc = 0;
    storetest::CalPropsPtr a = read(&rc);
    ASSERT_EQ(rc, 0);
    // Read before a is written, so b holds the old name. Writing b back as a whole would undo the
    // new name, so the change has to be merged by field.
    storetest::CalPropsPtr b = read(&rc);
    ASSERT_EQ(rc, 0);
    replace(&a->name, (std::string("named, ") + way.name).c_str());
    replace(&b->description, (std::string("described, ") + way.name).c_str());
    // The flag marks the record as modified; the released way depends on it, as no write call
    // follows there.
    a->storeflags |= CALDB_CALPROPS_CHANGED;
    b->storeflags |= CALDB_CALPROPS_CHANGED;
    ASSERT_EQ(way.write(a), 0);
    ASSERT_EQ(way.write(b), 0);
    storetest::CalPropsPtr now = read(&rc);
    ASSERT_EQ(rc, 0);
    // The name is a's change and the description b's, and both have to be there after both writes.
    // The text includes the way's name, so a value left over from the first round cannot pass in
    // the second. A null field is compared as empty.
    EXPECT_EQ(std::string(now->name ? now->name : ""), std::string("named, ") + way.name)
        << "the first change is lost";
    EXPECT_EQ(std::string(now->description ? now->description : ""),
              std::string("described, ") + way.name);
    EXPECT_STREQ(now->primaryowner, "jo");
  }

  int rc = 0;
  // Read while the calendar still exists, so that held is a stale copy once it is deleted.
  storetest::CalPropsPtr held = read(&rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(caldb_pvt_DeleteCalProps(rec.get(), calid, 0), 0);
  replace(&held->name, "after the delete");
  held->storeflags |= CALDB_CALPROPS_CHANGED;
  // The write finds no calendar to change on the server and reports -30990 instead of creating
  // one.
  EXPECT_EQ(caldb_pvt_WriteCalProps(rec.get(), held.get(), 0, 0), -30990);
  CALDB_CALPROPS* released = held.release();
  // The release is a second route by which the stale copy could be written, so the read below
  // comes after it.
  caldb_pvt_FreeCalProps(&released);
  caldb_FreeCalProps(&released);
  EXPECT_EQ(read(&rc), nullptr);
  EXPECT_EQ(rc, -30990) << "the deleted calendar came back";
  EXPECT_TRUE(ledgertest::Keys(rec->pCalPropsDB).empty()) << "nothing was stored locally";
  // The record still exists when ctx is released and is destroyed after it, so its pointer has to
  // be cleared first.
  rec->pDwp = nullptr;
  cdwp_uninit(ctx);
}

TEST_F(Dwp, UnknownServerHasNoPool) {
  Start("serve");
  int32_t t = 0;
  // The id has no port, so 59779 is looked up, and the test server is configured with the port it
  // chose. No pool matches and the answer is 11004, without a request to the server.
  EXPECT_EQ(cdwp_getservertime(&record_, nullptr, "dwp://127.0.0.2/x", &t), 11004)
      << "without a port only a server on 59779 matches";
}

TEST_F(Dwp, NoSessionThenLoginResendsOnce) {
  Start("expire-once");
  int32_t t = 0;
  EXPECT_EQ(ServerTime(&t), 0);
  EXPECT_NE(t, 0);
  // The first login belongs to the set-up. The request is then refused for lack of a session, the
  // client logs in again and sends the same request once more.
  EXPECT_EQ(Requests(), (std::vector<std::string>{"/login.dwp", "/getservertime.dwp",
                                                   "/login.dwp", "/getservertime.dwp"}));
}

TEST_F(Dwp, RefusedLoginsStopAfterTheConfiguredRetries) {
  struct Row {
    const char* name;
    int retries;
    size_t logins_after;
  };
  const Row rows[] = {{"three retries", 3, 3}, {"none", 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row needs a client and a server of its own, so the fixture is taken down by hand; in
    // the first round there is nothing yet to release.
    TearDown();
    ctx_ = nullptr;
    server_.reset();
    ovktest::RemoveTree(dir_.file("requests"));
    // Has to go after the old server and before the new one starts. Start waits for this file and
    // would otherwise read the port of the server that has ended.
    ovktest::RemoveTree(dir_.file("port"));
    Start("refuse-logins", row.retries);
    // The result is a copy that the caller frees. Session "0" still lets a request be sent, and
    // its refusal is what starts the relogins.
    char* session = cdwp_get_sessionid_from_host_and_port(ctx_, "127.0.0.2", port_);
    EXPECT_STREQ(session, "0") << "a refused login keeps the server with session 0";
    free(session);
    int32_t t = 0;
    EXPECT_EQ(ServerTime(&t), 11007);
    std::vector<std::string> requests = Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[1], "/getservertime.dwp");
    // The login at set-up and the first request make two, the rest are relogins. With three
    // retries that is 5 requests in all and with none 2: a refused relogin is not followed by a
    // resend.
    EXPECT_EQ(requests.size() - 2, row.logins_after);
  }
}

// A back end that answers "no session" after every successful relogin costs the
// configured number of relogins, then the error.
TEST_F(Dwp, SessionLostAfterEveryReloginEndsAfterTheConfiguredRetries) {
  struct Row {
    const char* name;
    int retries;
  };
  const Row rows[] = {{"one retry", 1}, {"three retries", 3}, {"none", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    ctx_ = nullptr;
    server_.reset();
    ovktest::RemoveTree(dir_.file("requests"));
    ovktest::RemoveTree(dir_.file("port"));
    Start("expire-always", row.retries);
    int32_t t = 0;
    EXPECT_EQ(ServerTime(&t), 11007);
    // The relogins succeed here, so each one is followed by a resend, unlike with refused logins.
    // Three retries give 2 + 3 * 2 = 8 requests, and no retries just the first two.
    std::vector<std::string> expected = {"/login.dwp", "/getservertime.dwp"};
    for (int i = 0; i < row.retries; i++) {
      expected.push_back("/login.dwp");
      expected.push_back("/getservertime.dwp");
    }
    EXPECT_EQ(Requests(), expected);
  }
}

// The login is an operation of its own: it answers the server's status and the new
// session id.
TEST_F(Dwp, LoginOperationGivesTheSessionId) {
  Start("serve");
  char* session = nullptr;
  EXPECT_EQ(0, cdwp_login(ctx_, cdwp_ctx_from_host_and_port(ctx_, host_.c_str(), port_),
                          host_.c_str(), port_, &session));
  ASSERT_NE(session, nullptr);
  // The set-up has logged in once already, so this is the server's second session.
  EXPECT_STREQ(session, "s2");
  free(session);
  // Without a context for the server the login fails with 11004 and sets the session to null. It
  // does not free the old value, which is why that is done above.
  EXPECT_EQ(11004, cdwp_login(ctx_, nullptr, host_.c_str(), port_, &session));
  EXPECT_EQ(session, nullptr);
}

TEST_F(Dwp, ShortAndCorruptReplies) {
  struct Row {
    const char* mode;
    int time_rc;
    int calprops_rc;
  };
  // The faults of the first three modes hit both operations. A short list leaves the server time
  // readable and shows in the calendar properties alone, as 11006, because that reply carries
  // records.
  const Row rows[] = {
      {"short-body", 11003, 11003},
      {"bad-status", 11003, 11003},
      {"old-version", 11008, 11008},
      {"short-list", 0, 11006},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    if (ctx_ != nullptr) cdwp_uninit(ctx_);
    ctx_ = nullptr;
    server_.reset();
    // Removed once the old server has ended, so that Start waits for the new server's port.
    ovktest::RemoveTree(dir_.file("port"));
    Start(row.mode);
    int32_t t = 0;
    EXPECT_EQ(ServerTime(&t), row.time_rc);
    uint8_t key[16];
    char* value = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(cdwp_readcalprops(ctx_, Qualified("a").c_str(), key, &value, &length),
              row.calprops_rc);
    // After each of these errors the value has to be null, so that callers do not free or read a
    // partial record.
    EXPECT_EQ(value, nullptr);
  }
}

TEST_F(Dwp, ListWhoseCountNamesMissingRecords) {
  Start("short-list");
  ledgertest::LogCapture log;
  CALDB_CALPROPS_QUERYDATA q;
  memset(&q, 0, sizeof q);
  array_t* list = nullptr;
  // The operation passes on the server's status 0 although the records are missing. A caller sees
  // an empty list, and just the log line below tells of the mismatch.
  EXPECT_EQ(cdwp_querycalendars(&record_, 5000, &q, &list), 0) << "the server's status";
  EXPECT_EQ(array_count(list), 0u);
  caldb_FreeList(&list, 101);
  EXPECT_NE(log.Text().find("cdwp_BuildCalPropList: 12"), std::string::npos) << log.Text();
}

TEST_F(Dwp, ReloginWaiterGivesUpAfterItsLimit) {
  Start("stall-relogin", 1, 3);
  // The limit holds for the whole process, so it is set back at the end for the tests that follow.
  // Three connections are configured so that the second request does not have to wait for the
  // first one's connection.
  cdwp::SetReloginWait(std::chrono::milliseconds(200));
  int32_t t = 0;
  // The first thread's relogin is never answered while the server lives.
  auto first = std::async(std::launch::async, [&] { return ServerTime(&t); });
  auto relogins = [&] {
    std::vector<std::string> r = Requests();
    return std::count(r.begin(), r.end(), "/login.dwp");
  };
  // Two logins are the one at set-up and the first thread's relogin. The second request starts
  // after that, so it is sure to find a relogin under way.
  ASSERT_TRUE(ovktest::WaitUntil([&] { return relogins() == 2; }, std::chrono::seconds(30)));
  // A variable of its own, since the first thread still holds a reference to t.
  int32_t t2 = 0;
  auto second = std::async(std::launch::async, [&] { return ServerTime(&t2); });
  // 20 seconds is far above the limit of 200 milliseconds but below the usual 30, so a waiter that
  // ignores the setting fails here.
  ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the waiter is still waiting";
  EXPECT_EQ(second.get(), 11007);
  EXPECT_EQ(relogins(), 2) << "the waiter did not log in itself";
  // Ending the server breaks the connection on which the first thread waits. Without this
  // first.get() would block, and so would the destructor of the future.
  server_.reset();
  EXPECT_NE(first.get(), 0);
  cdwp::SetReloginWait(std::chrono::seconds(30));
}

// Three servers, each holding four calendars of one owner.
class DwpThreeServers : public ::testing::Test {
 protected:
  void SetUp() override {
    plugins_.Copy(ZRLEDGER_MODULE, "zrledger.so");
    // All three children are started before the first wait, so their start-up times overlap.
    for (int i = 0; i < 3; i++) {
      dirs_.push_back(std::make_unique<ovktest::TempDir>("dwpserver" + std::to_string(i)));
      mkdir(dirs_[i]->file("db").c_str(), 0700);
      servers_.push_back(std::make_unique<ovktest::Child>(std::vector<std::string>{
          DWP_TEST_SERVER, dirs_[i]->path(), plugins_.path(), kAdmin, kCred, "serve"}));
    }
    for (int i = 0; i < 3; i++) {
      const std::string portfile = dirs_[i]->file("port");
      ASSERT_TRUE(ovktest::WaitUntil([&] { return ovktest::FileExists(portfile); },
                                     std::chrono::seconds(30)));
      // Pushed in the order of the servers, so ports_[i], dirs_[i] and servers_[i] belong
      // together.
      ports_.push_back(std::stoi(ovktest::ReadFile(portfile)));
      std::string name = "caldb.dwp.server.back" + std::to_string(i);
      config_.Set((name + ".ip").c_str(), "127.0.0.2")
          .Set((name + ".port").c_str(), std::to_string(ports_[i]))
          .Set((name + ".admin").c_str(), kAdmin)
          .Set((name + ".cred").c_str(), kCred);
    }
    config_.Set("caldb.dwp.initconns", "1");
    ctx_ = cdwp_init();
    ASSERT_NE(ctx_, nullptr);
    memset(&record_, 0, sizeof record_);
    record_.pDwp = ctx_;
    // The order in which the client asks: that of its configuration.
    for (size_t i = 0; i < cdwp::ServerCount(ctx_); i++) {
      // Finds out which directory belongs to the client's i-th server by its port. The
      // configuration may list the servers in another order than they were started, so order_[i]
      // translates between the two.
      int port = std::stoi(cdwp::ServerPort(ctx_, i));
      for (int j = 0; j < 3; j++) {
        if (ports_[j] == port) order_.push_back(j);
      }
    }
    ASSERT_EQ(order_.size(), 3u);
    for (int i = 0; i < 3; i++) {
      for (int k = 0; k < 4; k++) {
        // The ids run from cal0-0 to cal2-3, twelve in all, and each server holds the four with
        // its own number.
        std::string calid = "cal" + std::to_string(i) + "-" + std::to_string(k);
        storetest::CalPropsPtr cal = storetest::NewCal(calid.c_str());
        cal->primaryowner = strdup("jo");
        char* block = static_cast<char*>(malloc(4096));
        uint32_t length = 0;
        ASSERT_EQ(caldb_pvt_SerializeCalProps(cal.get(), &block, 4096, &length), 0);
        // The port in the qualified id decides which server the calendar is written to.
        std::string q = "dwp://127.0.0.2:" + std::to_string(ports_[i]) + "/" + calid;
        EXPECT_EQ(cdwp_writecalprops(ctx_, q.c_str(), 0, cal->calidhash, block, length), 0);
        free(block);
      }
    }
  }
  void TearDown() override {
    if (ctx_ != nullptr) cdwp_uninit(ctx_);
  }
  // The record limits server i (in asking order) was asked for.
  std::vector<std::string> Asked(int i) const {
    std::vector<std::string> out;
    std::ifstream in(dirs_[order_[i]]->file("requests"));
    for (std::string line; std::getline(in, line);) {
      // Such a line has the path, a blank and the limit, for example "/querycalendars.dwp rcc=5",
      // of which "rcc=5" is kept. Logins and writes are in the same file and are skipped.
      if (line.rfind("/querycalendars.dwp", 0) == 0) out.push_back(line.substr(line.find(' ') + 1));
    }
    return out;
  }
  int Query(uint32_t limit, array_t** list) {
    CALDB_CALPROPS_QUERYDATA q;
    memset(&q, 0, sizeof q);
    q.query = const_cast<char*>("jo");
    // Zero means no limit.
    q.limit = limit;
    return cdwp_querycalendars(&record_, CALDB_QUERY_CAL_OWNER, &q, list);
  }

  ovktest::PluginDir plugins_{"dwpplugins"};
  ovktest::TestConfig config_;
  std::vector<std::unique_ptr<ovktest::TempDir>> dirs_;
  std::vector<std::unique_ptr<ovktest::Child>> servers_;
  std::vector<int> ports_;
  std::vector<int> order_;
  cdwp_ctx* ctx_ = nullptr;
  DB_SUBSYSTEM record_;
};

TEST_F(DwpThreeServers, LimitIsSpreadOverTheServers) {
  array_t* list = nullptr;
  EXPECT_EQ(Query(5, &list), 0);
  EXPECT_EQ(array_count(list), 5u);
  caldb_FreeList(&list, 101);
  // The first server is asked for all 5 and gives the 4 it has. That leaves 5 - 4 = 1 for the
  // second, which makes 5, so the third gets no request.
  EXPECT_EQ(Asked(0), std::vector<std::string>{"rcc=5"});
  EXPECT_EQ(Asked(1), std::vector<std::string>{"rcc=1"});
  EXPECT_TRUE(Asked(2).empty()) << "the limit was reached";
}

TEST_F(DwpThreeServers, WithoutLimitEveryServerIsAsked) {
  array_t* list = nullptr;
  EXPECT_EQ(Query(0, &list), 0);
  // All twelve arrive although the later servers are sent negative limits, so a server has to take
  // a negative limit as none, as it does with 0.
  EXPECT_EQ(array_count(list), 12u);
  caldb_FreeList(&list, 101);
  EXPECT_EQ(Asked(0), std::vector<std::string>{"rcc=0"});
  EXPECT_EQ(Asked(1), std::vector<std::string>{"rcc=-4"}) << "0 minus the records collected";
  // By then two servers have given four records each: 0 - 8 = -8.
  EXPECT_EQ(Asked(2), std::vector<std::string>{"rcc=-8"});
}

TEST_F(Dwp, CredentialIsNeverLogged) {
  // Capturing starts before Start, so the refused login at set-up is covered as well as the
  // relogins.
  ledgertest::LogCapture log;
  Start("refuse-logins", 2);
  int32_t t = 0;
  EXPECT_EQ(ServerTime(&t), 11007);
  std::string text = log.Text();
  // Makes sure that the refusals were logged at all; with an empty log the two checks below would
  // pass without showing anything.
  EXPECT_NE(text.find("authentication"), std::string::npos) << text;
  EXPECT_EQ(text.find("pa&ss"), std::string::npos) << text;
  // The encoded form is what goes into the request body, so logging that body would show up here
  // and not in the check before.
  EXPECT_EQ(text.find("pa%26ss"), std::string::npos) << text;
}

}  // namespace
