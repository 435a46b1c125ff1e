// Scheduling-queue chores: the listing's selection rules, the print form of an entry,
// and deletions that report whether they deleted anything.

#include <prio.h>

#include "dbut_fixture.h"
#include "dbutsched.h"

namespace {

using dbuttest::Handle;
using dbuttest::Instance;

// Fills a scheduling queue with known entries and checks what selecting, printing and deleting
// make of it. The Sched fixture writes the entries before each of its tests and keeps the offset
// each one received, so a test can name an entry by calid/uid. Listings come back through a
// callback into a vector, while printed output and deletion reports go to an Out stream and are
// read back as text. The deletion test also lists the queue after each step, so the report is held
// against what is really left.
const auto* const kStore = ::testing::AddGlobalTestEnvironment(new dbuttest::StoreLoaded);

constexpr int32_t kT0 = 1700000000;

// An NSPR stream into a file, read back.
class Out {
 public:
  // Members are initialized in declaration order, so dir_ must stay ahead of path_, and path_
  // ahead of fd_, which opens it. The destructor closes the descriptor before dir_ is destroyed.
  Out() : path_(dir_.file("out")), fd_(PR_Open(path_.c_str(), PR_WRONLY | PR_CREATE_FILE, 0600)) {}
  ~Out() {
    if (fd_ != nullptr) PR_Close(fd_);
  }
  PRFileDesc* fd() { return fd_; }
  // Syncs before reading because the file is read by path while the descriptor is still open. The
  // stream stays usable afterwards.
  std::string text() {
    PR_Sync(fd_);
    return ovktest::ReadFile(path_);
  }

 private:
  ovktest::TempDir dir_{"dbutsched"};
  std::string path_;
  PRFileDesc* fd_;
};

// A queue of five entries: jo's a, b, c at kT0, kT0 + 100, kT0 + 200; ann's a at kT0 +
// 100 and d at kT0 + 300.
class Sched : public ::testing::Test {
 protected:
  void SetUp() override {
    dbut_FastDB(h_.get(), 1);
    dbut_CmdOpenDB(h_.get(), 0);
    struct Row {
      const char* calid;
      const char* uid;
      int32_t at;
    };
    const Row rows[] = {{"jo@example.com", "a", kT0},
                        {"jo@example.com", "b", kT0 + 100},
                        {"jo@example.com", "c", kT0 + 200},
                        {"ann@example.com", "a", kT0 + 100},
                        {"ann@example.com", "d", kT0 + 300}};
    for (const Row& r : rows) {
      CALDB_GSE_ENTRY* e = caldb_NewGseEntry();
      e->calid = strdup(r.calid);
      e->uid = strdup(r.uid);
      e->scheduled = r.at;
      e->type = CALDB_COMP_EVENT;
      e->dbtype = 15005;
      e->state = CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_PENDING);
      ASSERT_EQ(caldb_WriteGseEntry(nullptr, nullptr, e), 0);
      // The offset is known only once the entry is written, and must be taken before the entry is
      // freed. The key needs the calid as well, since uid a occurs in both calendars.
      offsets_[std::string(r.calid) + "/" + r.uid] = e->offset;
      caldb_FreeGseEntry(&e);
    }
  }
  void TearDown() override { dbut_CmdCloseDB(h_.get()); }

  // The entries the listing hands over, as calid/uid.
  std::vector<std::string> Listed(int32_t count, const char* uid, const char* calid,
                                  int32_t scheduled, int32_t offset, int32_t from, int32_t to) {
    std::vector<std::string> seen;
    EXPECT_EQ(dbut_sched_ReadGse(count, 0, uid, calid, scheduled, offset, from, to, 0, 0, 0,
                                 Collect, &seen),
              0);
    return seen;
  }
  // Static so that it can be passed as a plain function pointer; the vector travels through the
  // untyped argument. The ordinal must start at 1 and grow by one per entry: with two entries
  // already seen, the next call has to carry 3.
  static int Collect(CALDB_GSE_ENTRY* e, void* argument, int, int ordinal, int) {
    auto* seen = static_cast<std::vector<std::string>*>(argument);
    EXPECT_EQ(ordinal, static_cast<int>(seen->size()) + 1);
    seen->push_back(std::string(e->calid) + "/" + e->uid);
    return 0;
  }
  int32_t Offset(const std::string& key) { return offsets_[key]; }

  Instance inst_;
  Handle h_;
  std::map<std::string, int32_t> offsets_;
};

// Takes a copy and sorts it, so that a test can compare which entries were listed without
// depending on their order.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(Sched, ListingSelections) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Listed(2, nullptr, nullptr, 0, 0, 0, 0).size(), 2u) << "a count limits the query";
  EXPECT_EQ(Listed(0, nullptr, nullptr, 0, 0, 0, 0).size(), 5u);
  EXPECT_EQ(Sorted(Listed(0, nullptr, "JO@example.com", 0, 0, 0, 0)),
            (V{"jo@example.com/a", "jo@example.com/b", "jo@example.com/c"}));
  // Both ends of the range belong to it: b at kT0 + 100 and c at kT0 + 200 are listed, while a at
  // kT0 falls before it.
  EXPECT_EQ(Sorted(Listed(0, nullptr, "jo@example.com", 0, 0, kT0 + 100, kT0 + 200)),
            (V{"jo@example.com/b", "jo@example.com/c"}));
  // The uid is matched without regard to case, as the calid is above, and across calendars.
  EXPECT_EQ(Sorted(Listed(0, "A", nullptr, 0, 0, 0, 0)),
            (V{"ann@example.com/a", "jo@example.com/a"}));
  EXPECT_EQ(Listed(0, "a", nullptr, kT0 + 100, Offset("ann@example.com/a"), 0, 0),
            (V{"ann@example.com/a"}))
      << "a uid and a schedule time without range: at most one entry";
  EXPECT_TRUE(Listed(0, nullptr, nullptr, kT0, 0, 0, 0).empty())
      << "only a schedule time: nothing";
  EXPECT_EQ(Sorted(Listed(0, nullptr, nullptr, 0, 0, kT0 + 150, 0)),
            (V{"ann@example.com/d", "jo@example.com/c"}))
      << "range end 0: no end";
}

TEST_F(Sched, PrintForm) {
  CALDB_GSE_ENTRY* e = caldb_NewGseEntry();
  e->calid = strdup("jo@example.com");
  e->uid = strdup("a");
  // One day after the epoch, which gives the 2 January 1970 midnight in the expected text.
  e->scheduled = 86400;
  e->offset = 3;
  e->type = CALDB_COMP_TODO;
  e->dbtype = 15005;
  e->state = CALDB_COMPSTATE(CALDB_METHOD_REPLY, CALDB_STATE_COMPLETED);
  e->rcount = 7;
  e->rids = static_cast<int32_t*>(calloc(7, sizeof(int32_t)));
  // Seven values are one more than a printed line holds, so the verbose form below has to wrap: 1
  // to 6 on the first line, 7 on the next.
  for (int i = 0; i < 7; i++) e->rids[i] = i + 1;
  Out brief;
  // The fourth argument is the entry number in the heading and the last one selects the verbose
  // form. The whole text is compared, so the brief form must not mention the recurrences set
  // above.
  EXPECT_EQ(dbut_sched_PrintGseEntry(e, brief.fd(), 0, 4, 0), 0);
  EXPECT_EQ(brief.text(),
            "\n\nEntry number  = 4 \n\n"
            "   iType            = CALDB_COMP_TODO\n"
            "   dtScheduleTime   = 86400  (19700102T000000Z) [02-Jan-70 12:00AM GMT]\n"
            "   iOffset          = 3\n"
            "   dbType           = CALDB_TYPE_GSE_DATABASE\n"
            "   pCalID           = jo@example.com\n"
            "   pUID             = a\n"
            "   iSequence        = 0\n"
            "   dtCreated        = 0\n"
            "   iComponentState  = REPLY COMPLETED\n");
  Out verbose;
  EXPECT_EQ(dbut_sched_PrintGseEntry(e, verbose.fd(), 0, 1, 1), 0);
  std::string text = verbose.text();
  EXPECT_NE(text.find("   iRecurrenceCount = 7\n"), std::string::npos) << text;
  EXPECT_NE(text.find("pdtRecurrenceID  = 1 2 3 4 5 6\n                   7\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("   pComp            = (null)\n"), std::string::npos) << text;
  caldb_FreeGseEntry(&e);
}

TEST_F(Sched, DeleteReportsWhetherItDeletedAnEntry) {
  struct Case {
    const char* name;
    const char* uid;
    const char* calid;
    int32_t start, scheduled, offset, from, to;
    int result;
    int counted;
    const char* last_line;
    size_t left;
  };
  // The cases run in order on one queue, and each starts from what the one before left: 5, 5, then
  // 4 without ann's a, 1 without jo's three, and 0. Reordering them changes the expected counts. A
  // uid without a schedule time selects nothing here, although the listing accepts it.
  const Case cases[] = {
      {"nothing matches", nullptr, "none@example.com", 0, 0, 0, 0, 0, DBUT_GSE_NONE_DELETED, 0,
       "Error from caldb_ReadGseEntry: 0\n", 5},
      {"wrong options", "a", nullptr, 0, 0, 0, 0, 0, DBUT_GSE_NONE_DELETED, 0,
       "Error from caldb_ReadGseEntry: 0\n", 5},
      {"one by uid and key", "a", "ann@example.com", 0, kT0 + 100, -1, 0, 0, 0, 1,
       "Successfully deleted entry(s)\n", 4},
      {"a calendar", nullptr, "jo@example.com", 0, 0, 0, 0, 0, 0, 3,
       "Successfully deleted entry(s)\n", 1},
      {"everything", nullptr, nullptr, 0, 0, 0, 0, 0, 0, 1, "Successfully deleted entry(s)\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Out out;
    int counter = 0;
    // In the table -1 stands for the offset ann's a received in SetUp, which is looked up here.
    int32_t offset = c.offset == -1 ? Offset("ann@example.com/a") : c.offset;
    EXPECT_EQ(dbut_DeleteGSEntry(c.uid, c.calid, c.start, c.scheduled, offset, c.from, c.to, 0,
                                 0, 0, &counter, out.fd()),
              c.result);
    EXPECT_EQ(counter, c.counted);
    std::string text = out.text();
    // Cuts out the last line: the search starts before the final newline, finds the one that ends
    // the previous line, and the text after it is compared. With a single line nothing is found,
    // and npos + 1 wraps to 0, which takes the whole text.
    EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), c.last_line) << text;
    EXPECT_EQ(Listed(0, nullptr, nullptr, 0, 0, 0, 0).size(), c.left);
  }
}

TEST_F(Sched, TheHelperCountsFailedDeletesToo) {
  CALDB_GSE_ENTRY* e = caldb_NewGseEntry();
  e->calid = strdup("none@example.com");
  e->uid = strdup("z");
  e->scheduled = kT0;
  int counter = 0;
  // No such entry is in the queue, so the delete fails, yet the counter goes up: it counts
  // attempts, not successes.
  EXPECT_NE(deleteGseEntry_helper(nullptr, e, &counter), 0);
  EXPECT_EQ(counter, 1);
  // A null entry is no attempt: the result is 0 and the counter stays at 1.
  EXPECT_EQ(deleteGseEntry_helper(nullptr, nullptr, &counter), 0);
  EXPECT_EQ(counter, 1);
  caldb_FreeGseEntry(&e);
}

}  // namespace
