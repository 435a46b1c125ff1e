// Component reads and deletions of a format-5 database on a real home: values stored
// in this edition's layout under their keys, read back with the read options that skip
// cancelled, master and deleted components or filter private and confidential ones,
// and from the recurring file; the deletion scan and the deletion of a calendar.

#include <gtest/gtest.h>

#include <string>

#include "calprops.h"
#include "compquery.h"
#include "compstore.h"
#include "dbkeys.h"
#include "ledger_fixture.h"
#include "ovk5.h"
#include "ovk5db.h"
#include "serialize_fixture.h"

// Plants serialized components directly in the database files, without the library's write call,
// and checks what the reads, the deletion scan and the deletion of a calendar make of them. Store
// derives the key from calendar, uid and rid just as a read must, so states such as cancelled,
// master or deleted can be set up at will. The read tests run tables of option bits against return
// codes, with 10000 for a component that is absent or skipped. The last test needs no stored data
// and checks the mapping from query ids to component types.
OVK_EXPORT int sourceIs511 = 0;

namespace {

using ledgertest::Instance;
using ledgertest::OpenRecord;
using sertest::ComponentPtr;

::testing::Environment* const kStore = ::testing::AddGlobalTestEnvironment(new sertest::StoreLoaded);

class Ovk5CompRead : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, rec_.Open(OVK5_OPEN_NO_PUBLISHER, inst_.home().c_str()));
    // cal_ has no initializer, so it is cleared before its one field is set. The calid is a
    // literal and must not be freed.
    memset(&cal_, 0, sizeof cal_);
    cal_.calid = const_cast<char*>("jo@example.com");
  }
  DB_SUBSYSTEM* r() { return rec_.get(); }

  // c stored in db under the key of its uid in cal (NULL: the test's calendar).
  void Store(DB* db, CALDB_COMPONENT* c, CALDB_CALPROPS* cal = nullptr) {
    if (cal == nullptr) cal = &cal_;
    // On the heap and passed by address: the pointer is read again after the call, and what it
    // then holds is stored and freed.
    char* block = static_cast<char*>(calloc(1, 4096));
    uint32_t length = 0;
    ASSERT_EQ(0, ovk5_pvt_SerializeComponent(c, &block, 4096, &length));
    CALDB_COMP_HASH hash;
    // The rid is part of the hash, so instances of one series that share a uid get keys of their
    // own.
    ovk5_pvt_CompHashCore(cal, c->uid, c->rid, &hash);
    uint8_t k[CALDB_COMP_KEY_SIZE];
    zrledger::ComponentKey(hash, k);
    DBT key, value;
    memset(&key, 0, sizeof key);
    memset(&value, 0, sizeof value);
    key.data = k;
    key.size = sizeof k;
    value.data = block;
    value.size = length;
    // No transaction is passed, so DB_AUTO_COMMIT gives the put one of its own. The caller picks
    // the file, and it has to suit the component's type or a read will look elsewhere.
    EXPECT_EQ(0, db->put(db, nullptr, &key, &value, DB_AUTO_COMMIT));
    free(block);
  }
  ComponentPtr Make(int type, const char* uid) {
    ComponentPtr c(caldb_NewComponent(type));
    c->type = type;
    // Copied to the heap because the component owns its strings, unlike cal_.
    c->uid = strdup(uid);
    c->calid = strdup(cal_.calid);
    return c;
  }

  Instance inst_;
  OpenRecord rec_;
  CALDB_CALPROPS cal_;
};

TEST_F(Ovk5CompRead, ReadOptionsSkipCancelledMasterAndDeletedComponents) {
  // The temporary component lives until the end of the statement, long enough for Store to
  // serialize it.
  Store(r()->pEventsDB, Make(CALDB_COMP_EVENT, "plain").get());
  ComponentPtr cancelled = Make(CALDB_COMP_EVENT, "cancelled");
  cancelled->state = CALDB_COMPSTATE(CALDB_METHOD_CANCEL, 0);
  Store(r()->pEventsDB, cancelled.get());
  ComponentPtr master = Make(CALDB_COMP_EVENT, "master");
  master->flags.master = 1;
  Store(r()->pEventsDB, master.get());
  ComponentPtr deleted = Make(CALDB_COMP_TODO, "deleted");
  deleted->flags.tombstone = 1;
  Store(r()->pToDosDB, deleted.get());
  Store(r()->pRecurringDB, Make(CALDB_COMP_RECURRING_EVENT, "series").get());

  struct Row {
    const char* name;
    int type;
    const char* uid;
    uint32_t options;
    int rc;
  };
  const Row rows[] = {
      {"stored event", CALDB_COMP_EVENT, "plain", 0, 0},
      {"not stored", CALDB_COMP_EVENT, "nothing", 0, 10000},
      {"a todo is not an event", CALDB_COMP_TODO, "plain", 0, 10000},
      {"cancelled", CALDB_COMP_EVENT, "cancelled", 0, 0},
      {"cancelled skipped under 0x800", CALDB_COMP_EVENT, "cancelled", 0x800, 10000},
      {"master", CALDB_COMP_EVENT, "master", 0, 0},
      {"master skipped under 0x8000", CALDB_COMP_EVENT, "master", 0x8000, 10000},
      {"deleted marker skipped", CALDB_COMP_TODO, "deleted", 0, 10000},
      {"deleted marker under option 1", CALDB_COMP_TODO, "deleted", 1, 0},
      {"recurring from its own file", CALDB_COMP_RECURRING_EVENT, "series", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CALDB_COMPONENT* got = nullptr;
    EXPECT_EQ(row.rc, ovk5_pvt_ReadComponent(r(), &cal_, row.type, row.uid, 0, row.options,
                                             nullptr, &got));
    // Takes the component over at once, so a failed expectation further down does not leak it.
    ComponentPtr back(got);
    if (row.rc == 0) {
      ASSERT_NE(nullptr, back);
      EXPECT_STREQ(row.uid, back->uid);
      EXPECT_STREQ(cal_.calid, back->calid);
    } else {
      EXPECT_EQ(nullptr, back);
    }
  }
  CALDB_COMPONENT* got = nullptr;
  // A missing uid is a caller's error with its own result, 1, distinct from the 10000 of a search
  // without a match.
  EXPECT_EQ(1, ovk5_pvt_ReadComponent(r(), &cal_, CALDB_COMP_EVENT, nullptr, 0, 0, nullptr, &got));
}

TEST_F(Ovk5CompRead, PrivateAndConfidentialComponentsFilteredByTheOptions) {
  for (const char* compclass : {"private", "Confidential"}) {
    // The class name doubles as the uid. One is in lower case and one capitalized, and the filters
    // have to recognize both.
    ComponentPtr c = Make(CALDB_COMP_EVENT, compclass);
    c->compclass = strdup(compclass);
    c->summary = strdup("dentist");
    Store(r()->pEventsDB, c.get());
  }
  struct Row {
    const char* name;
    const char* uid;
    uint32_t options;
    int rc;
    const char* summary;  // of the component read
  };
  // 0x2200 is 0x2000 with 0x200 added: the first alone drops a private component, both together
  // return it without its summary. For a confidential one 0x4000 is enough to get the stripped
  // form.
  const Row rows[] = {
      {"private without options", "private", 0, 0, "dentist"},
      {"private dropped under 0x2000", "private", 0x2000, 10000, nullptr},
      {"private as free/busy under 0x2000 and 0x200", "private", 0x2200, 0, nullptr},
      {"confidential without options", "Confidential", 0, 0, "dentist"},
      {"confidential as free/busy under 0x4000", "Confidential", 0x4000, 0, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CALDB_COMPONENT* got = nullptr;
    EXPECT_EQ(row.rc, ovk5_pvt_ReadComponent(r(), &cal_, CALDB_COMP_EVENT, row.uid, 0, row.options,
                                             nullptr, &got));
    ComponentPtr back(got);
    if (back != nullptr) {
      EXPECT_STREQ(row.uid, back->uid);
      // EXPECT_STREQ takes two null pointers as equal, so a null in the table demands that the
      // summary is gone.
      EXPECT_STREQ(row.summary, back->summary);
    }
  }
}

TEST_F(Ovk5CompRead, DeletingACalendarRemovesItsEventsAndTodosThenItsProperties) {
  CALDB_CALPROPS* made = nullptr;
  ASSERT_EQ(0, ovk5_pvt_CreateCalProps(r(), cal_.calid, &made));
  sertest::CalPropsPtr props(made);
  ASSERT_EQ(0, ovk5_pvt_WriteCalProps(r(), props.get(), 0, 0));
  Store(r()->pEventsDB, Make(CALDB_COMP_EVENT, "e1").get());
  Store(r()->pEventsDB, Make(CALDB_COMP_EVENT, "e2").get());
  Store(r()->pToDosDB, Make(CALDB_COMP_TODO, "t1").get());
  // A second calendar in the same files; its event shows that the deletion goes by calendar and
  // does not empty the file.
  CALDB_CALPROPS other;
  memset(&other, 0, sizeof other);
  other.calid = const_cast<char*>("al@example.com");
  Store(r()->pEventsDB, Make(CALDB_COMP_EVENT, "x1").get(), &other);

  ASSERT_EQ(0, ovk5_pvt_DeleteCalProps(r(), cal_.calid, 0));
  CALDB_COMPONENT* got = nullptr;
  EXPECT_EQ(10000, ovk5_pvt_ReadComponent(r(), &cal_, CALDB_COMP_EVENT, "e1", 0, 0, nullptr, &got));
  EXPECT_EQ(10000, ovk5_pvt_ReadComponent(r(), &cal_, CALDB_COMP_EVENT, "e2", 0, 0, nullptr, &got));
  EXPECT_EQ(10000, ovk5_pvt_ReadComponent(r(), &cal_, CALDB_COMP_TODO, "t1", 0, 0, nullptr, &got));
  CALDB_CALPROPS* gone = nullptr;
  // Missing calendar properties are reported as -30990, where a missing component gives 10000.
  EXPECT_EQ(-30990, ovk5_pvt_ReadCalProps(r(), cal_.calid, &gone));
  EXPECT_EQ(-30990, ovk5_pvt_DeleteCalProps(r(), cal_.calid, 0)) << "nothing left to delete";
  ASSERT_EQ(0, ovk5_pvt_ReadComponent(r(), &other, CALDB_COMP_EVENT, "x1", 0, 0, nullptr, &got))
      << "another calendar's event stays";
  ComponentPtr kept(got);

  // Under option 0x400 the scan leaves deleted markers.
  CALDB_COMPQUERYDATA q;
  memset(&q, 0, sizeof q);
  q.options = 0x400;
  // The range in q is left at 0 to 0, and x1, whose times are 0 as well, is still matched.
  ASSERT_EQ(0, ovk5_pvt_DeleteComponentScanner(r(), CALDB_COMP_EVENT, &other, &q,
                                               caldb_DeleteEventsByRangeCompare, nullptr));
  // A component turned into a marker counts as deleted too, though its entry stays in the file.
  EXPECT_EQ(1, q.deleted);
  EXPECT_EQ(10000, ovk5_pvt_ReadComponent(r(), &other, CALDB_COMP_EVENT, "x1", 0, 0, nullptr, &got));
  // The last number is the options, the one before it the rid: option 1 finds the marker that the
  // plain read above passes over.
  ASSERT_EQ(0, ovk5_pvt_ReadComponent(r(), &other, CALDB_COMP_EVENT, "x1", 0, 1, nullptr, &got));
  ComponentPtr marker(got);
  EXPECT_EQ(1, marker->flags.tombstone);
  // The scan takes no recurring type and answers 10003.
  EXPECT_EQ(10003, ovk5_pvt_DeleteComponentScanner(r(), CALDB_COMP_RECURRING_EVENT, &other, &q,
                                                   caldb_DeleteEventsByRangeCompare, nullptr));
}

TEST_F(Ovk5CompRead, TypeLookupServesEventAndTodoQueriesOnly) {
  struct Row {
    int id;
    int rc;
    int type;
  };
  // The recurring queries are served, but their ids name no type.
  const Row rows[] = {{1000, 0, CALDB_COMP_EVENT}, {1005, 0, CALDB_COMP_EVENT},
                      {2003, 0, CALDB_COMP_TODO},  {3001, 0, CALDB_COMP_EVENT},
                      {4001, 0, CALDB_COMP_TODO},  {1006, 10004, -1},
                      {7001, 10004, -1},           {7502, 10004, -1},
                      {3501, 10004, -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    // Preset to a value that is no type, so the refused ids also show that a failed lookup leaves
    // the output alone.
    int type = -1;
    EXPECT_EQ(row.rc, ovk5_pvt_ComponentTypeFromQuery(row.id, &type));
    EXPECT_EQ(row.type, type);
  }
}

}  // namespace
