// The scheduling queue and calendar properties of a format-5 database on a real
// home: entries keyed and numbered, refused without ids, read and deleted; calendar
// properties written, read back and announced; the owner comparator and the calendar
// queries.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "calprops.h"
#include "dbnotify.h"
#include "gse.h"
#include "ledger_fixture.h"
#include "ovk5db.h"
#include "serialize_fixture.h"
#include "tidings_broker.h"

// Calls the ovk5_pvt_ functions on a temporary home and checks their codes and what can be read
// back; entries and properties the library makes are held in owning pointers. The queue tests open
// the home in SetUp without a publisher. The announcement tests instead configure a broker, switch
// on the kinds they want and open the home afterwards with no flags, then compare the references
// the broker received.
OVK_EXPORT int sourceIs511 = 0;

namespace {

using ledgertest::Instance;
using ledgertest::OpenRecord;
using sertest::CalPropsPtr;
using sertest::GsePtr;

::testing::Environment* const kStore = ::testing::AddGlobalTestEnvironment(new sertest::StoreLoaded);

// A null argument leaves its field unset, which is how the refusal test gets entries without an
// id.
GsePtr Entry(const char* calid, const char* uid) {
  GsePtr e(caldb_NewGseEntry());
  if (calid != nullptr) e->calid = strdup(calid);
  if (uid != nullptr) e->uid = strdup(uid);
  return e;
}

// Borrows the id strings of the entry, so the entry must outlive the selection. Take it after the
// write, which fills in the offset and, where it was zero, the time.
CALDB_GSE_QUERYINFO Selection(const CALDB_GSE_ENTRY& e) {
  CALDB_GSE_QUERYINFO q;
  memset(&q, 0, sizeof q);
  q.dtScheduleTime = e.scheduled;
  q.iOffset = e.offset;
  q.pCalID = e.calid;
  q.pUID = e.uid;
  q.dtRecurrenceID = e.rid;
  q.iSequence = e.sequence;
  return q;
}

class Ovk5Queue : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, rec_.Open(OVK5_OPEN_NO_PUBLISHER, inst_.home().c_str())); }
  DB_SUBSYSTEM* r() { return rec_.get(); }

  // rec_ is declared after inst_ and is therefore destroyed first, so the record goes before the
  // instance that holds its home.
  Instance inst_;
  OpenRecord rec_;
};

TEST_F(Ovk5Queue, SchedulingEntriesOfOneSecondNumberedInTurn) {
  GsePtr a = Entry("cal1", "u1"), b = Entry("cal1", "u2");
  // Both entries fall in the same second, so the write has to give them different offsets; b gets
  // the one after a.
  a->scheduled = b->scheduled = 1000;
  ASSERT_EQ(0, ovk5_pvt_WriteGseEntry(r(), nullptr, a.get(), nullptr));
  ASSERT_EQ(0, ovk5_pvt_WriteGseEntry(r(), nullptr, b.get(), nullptr));
  EXPECT_EQ(a->offset + 1, b->offset);
  GsePtr now = Entry("cal1", "u3");
  ASSERT_EQ(0, ovk5_pvt_WriteGseEntry(r(), nullptr, now.get(), nullptr));
  EXPECT_NE(0, now->scheduled) << "a zero time becomes the time of writing";

  CALDB_GSE_QUERYINFO q = Selection(*b);
  CALDB_GSE_ENTRY* read = nullptr;
  ASSERT_EQ(0, ovk5_pvt_ReadGseEntry(r(), &q, &read, nullptr));
  GsePtr back(read);
  EXPECT_STREQ("u2", back->uid);
  EXPECT_EQ(0, ovk5_pvt_DeleteGseEntry(r(), &q, nullptr));
  // The first delete removed the entry, so the same selection now finds nothing.
  EXPECT_EQ(-30990, ovk5_pvt_DeleteGseEntry(r(), &q, nullptr));
  OVK5_STATISTICS s;
  ASSERT_EQ(0, ovk5_pvt_GetStats(r(), &s, OVK5_STAT_GSE));
  // Three entries were written and one was deleted.
  EXPECT_EQ(2u, s.gse);
}

TEST_F(Ovk5Queue, SchedulingEntryWithoutIdsRefused) {
  struct Row {
    const char* name;
    const char* calid;
    const char* uid;
  };
  // An empty uid is refused like a missing one, and the delete refuses the same ids with the same
  // code as the write.
  const Row rows[] = {{"no uid", "cal1", nullptr}, {"no calendar id", nullptr, "u1"}, {"empty uid", "cal1", ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GsePtr e = Entry(row.calid, row.uid);
    EXPECT_EQ(10005, ovk5_pvt_WriteGseEntry(r(), nullptr, e.get(), nullptr));
    CALDB_GSE_QUERYINFO q = Selection(*e);
    EXPECT_EQ(10005, ovk5_pvt_DeleteGseEntry(r(), &q, nullptr));
  }
}

TEST_F(Ovk5Queue, CalendarPropertiesWrittenAndReadBack) {
  CALDB_CALPROPS* made = nullptr;
  ASSERT_EQ(0, ovk5_pvt_CreateCalProps(r(), "jo@example.com", &made));
  CalPropsPtr cal(made);
  // The mask covers two bits: 0x80 must be set and 0x40 clear, here after creation and again after
  // reading back.
  EXPECT_EQ(0x80, cal->storeflags & 0xc0) << "hashed, not to be written back";
  cal->primaryowner = strdup("jo");
  ASSERT_EQ(0, ovk5_pvt_WriteCalProps(r(), cal.get(), 0, 0));
  EXPECT_NE(0, cal->created);

  CALDB_CALPROPS* read = nullptr;
  ASSERT_EQ(0, ovk5_pvt_ReadCalProps(r(), "jo@example.com", &read));
  CalPropsPtr back(read);
  EXPECT_STREQ("jo@example.com", back->calid);
  EXPECT_STREQ("jo", back->primaryowner);
  // The hash is 16 raw bytes and may contain zeros, so it is compared by length and not as a
  // string.
  EXPECT_EQ(0, memcmp(cal->calidhash, back->calidhash, 16));
  EXPECT_EQ(0x80, back->storeflags & 0xc0);
  // read still points to the properties that back owns; a read that finds nothing must reset it to
  // null.
  EXPECT_EQ(-30990, ovk5_pvt_ReadCalProps(r(), "nobody@example.com", &read));
  EXPECT_EQ(nullptr, read);
}

TEST_F(Ovk5Queue, OwnerComparatorMatchesWithCase) {
  CALDB_CALPROPS cal;
  memset(&cal, 0, sizeof cal);
  // cal is a local that borrows a literal, so it must not go to the library's free functions.
  cal.primaryowner = const_cast<char*>("Jo");
  struct Row {
    const char* query;
    int want;
  };
  // "jo" differs in case alone and "J" is just a prefix; neither may match the owner "Jo".
  const Row rows[] = {{"Jo", 1}, {"jo", 0}, {"J", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    CALDB_CALPROPS_QUERYDATA q;
    memset(&q, 0, sizeof q);
    q.query = const_cast<char*>(row.query);
    EXPECT_EQ(row.want, caldb_CalPropOwnerCompare(&cal, &q) != 0);
  }
}

TEST_F(Ovk5Queue, CalendarQueriesByOwnerCategoryAndDomain) {
  struct Cal {
    const char* calid;
    const char* owner;
    const char* category;
  };
  const Cal cals[] = {{"jo@example.com", "Jo", "team"},
                      {"jo-work@example.com", "jo", "Work"},
                      {"al@other.org", "Jo", "team"}};
  for (const Cal& c : cals) {
    CALDB_CALPROPS* made = nullptr;
    ASSERT_EQ(0, ovk5_pvt_CreateCalProps(r(), c.calid, &made));
    CalPropsPtr cal(made);
    cal->primaryowner = strdup(c.owner);
    cal->categories = sertest::Strings({c.category});
    ASSERT_EQ(0, ovk5_pvt_WriteCalProps(r(), cal.get(), 0, 0));
  }
  struct Row {
    const char* name;
    int id;
    const char* query;
    uint32_t limit;
    int rc;
    std::vector<std::string> calids;  // sorted
  };
  // Categories match regardless of case, so "TEAM" finds "team", whereas owners do not. Under a
  // limit of 1 either of two calendars may come back, so "any" stands for the count alone.
  const Row rows[] = {
      {"owner with case", 5000, "Jo", 0, 0, {"al@other.org", "jo@example.com"}},
      {"category", 5001, "TEAM", 0, 0, {"al@other.org", "jo@example.com"}},
      {"domain", 5002, "example.com", 0, 0, {"jo-work@example.com", "jo@example.com"}},
      {"limit", 5000, "Jo", 1, 0, {"any"}},
      {"unknown id", 5003, "Jo", 0, 10004, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CALDB_CALPROPS_QUERYDATA q;
    memset(&q, 0, sizeof q);
    q.query = const_cast<char*>(row.query);
    q.limit = row.limit;
    array_t* list = nullptr;
    ASSERT_EQ(row.rc, ovk5_pvt_QueryCalendars(r(), row.id, &q, &list));
    std::vector<std::string> got;
    // The refused query may leave the list null, so both this loop and the free below check for
    // it.
    for (unsigned i = 0; list != nullptr && i < array_count(list); i++)
      got.push_back(static_cast<CALDB_CALPROPS*>(array_elementat(list, i))->calid);
    // The order of the result is not under test.
    std::sort(got.begin(), got.end());
    if (row.limit != 0)
      EXPECT_EQ(got.size(), row.calids.size());
    else
      EXPECT_EQ(got, row.calids);
    if (list != nullptr) caldb_FreeList(&list, CALDB_LIST_CALPROPS);
  }
  EXPECT_EQ(5000, gaCalPropsQuery[0].id);
  EXPECT_EQ(nullptr, gaCalPropsQuery[3].compare) << "three queries";
}

// Calendar-properties writes announced through a broker of the test.
class Ovk5CalNotify : public ::testing::Test {
 protected:
  // Leaves the home closed: the tests call On() first and open afterwards, so that the settings
  // are in place when the publisher starts.
  void SetUp() override {
    ASSERT_TRUE(broker_.ok());
    inst_.cfg()
        .Set("service.ens.host", "127.0.0.1")
        .Set("service.ens.port", std::to_string(broker_.port()));
  }
  void On(const char* kind) {
    inst_.cfg().Set((std::string("caldb.berkeleydb.ensmsg.") + kind).c_str(), "yes");
  }
  // References in the order in which the broker lists its requests.
  std::vector<std::string> Refs() {
    std::vector<std::string> refs;
    for (const auto& q : broker_.Requests("NTFY")) refs.push_back(q.ref);
    return refs;
  }
  // The first write creates the calendar and the second modifies it, giving one occasion for each
  // kind of announcement. Returns the first code that is not 0.
  int WriteTwice() {
    CALDB_CALPROPS* made = nullptr;
    if (int rc = ovk5_pvt_CreateCalProps(rec_.get(), "jo@example.com", &made)) return rc;
    CalPropsPtr cal(made);
    if (int rc = ovk5_pvt_WriteCalProps(rec_.get(), cal.get(), 0, 0)) return rc;
    return ovk5_pvt_WriteCalProps(rec_.get(), cal.get(), 0, 0);
  }

  // Declared first and so destroyed last: the broker is still there while the record is being
  // closed.
  ovktest::TidingsBroker broker_;
  Instance inst_;
  OpenRecord rec_;
};

TEST_F(Ovk5CalNotify, ModificationAnnouncedWithCalendarCreationOff) {
  On("modifycal");
  ASSERT_EQ(0, rec_.Open(0, inst_.home().c_str()));
  ASSERT_TRUE(caldb_ens_Publishing(rec_.get()));
  ASSERT_EQ(0, WriteTwice());
  ASSERT_TRUE(broker_.WaitForRequests("NTFY", 1, std::chrono::seconds(10)));
  // Creation is switched off, so the first write must add no reference. The "@" of the calendar id
  // is sent as %40.
  EXPECT_EQ(Refs(), std::vector<std::string>{"enp:///ovk/calendarmodify?calid=jo%40example.com"});
  EXPECT_EQ("", broker_.Requests("NTFY").front().body);
}

TEST_F(Ovk5CalNotify, CreationAndModificationAnnounced) {
  On("createcal");
  On("modifycal");
  ASSERT_EQ(0, rec_.Open(0, inst_.home().c_str()));
  ASSERT_EQ(0, WriteTwice());
  // Announcements arrive separately from the write calls, so both are awaited before the
  // references are compared.
  ASSERT_TRUE(broker_.WaitForRequests("NTFY", 2, std::chrono::seconds(10)));
  EXPECT_EQ(Refs(), (std::vector<std::string>{"enp:///ovk/calendarcreate?calid=jo%40example.com",
                                              "enp:///ovk/calendarmodify?calid=jo%40example.com"}));
}

TEST_F(Ovk5CalNotify, DeletedCalendarAnnouncedOnItsTopic) {
  On("deletecal");
  ASSERT_EQ(0, rec_.Open(0, inst_.home().c_str()));
  // These writes stay silent because deletecal is the one kind switched on; the deletion's
  // reference must stand alone.
  ASSERT_EQ(0, WriteTwice());
  ASSERT_EQ(0, ovk5_pvt_DeleteCalProps(rec_.get(), "jo@example.com", 0));
  ASSERT_TRUE(broker_.WaitForRequests("NTFY", 1, std::chrono::seconds(10)));
  EXPECT_EQ(Refs(), std::vector<std::string>{"enp:///ovk/calendardelete?calid=jo%40example.com"});
}

}  // namespace
