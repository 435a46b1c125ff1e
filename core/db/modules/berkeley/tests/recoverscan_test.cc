// Recovery scans: rebuilding a second store from the components and from the calendar
// properties of a first, the consistency check, and a damaged B-tree (a key written
// over on disk so that the cursor returns it out of order).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "gse.h"
#include "recoverscan.h"
#include "store_fixture.h"

namespace {

using storetest::CompPtr;
using storetest::Printed;

// Runs the recovery scans between real stores in separate homes and judges them by the text they
// print and by the number of records that arrive in the target. Populate fills the source with one
// intact calendar and one whose own record is gone, so the component scan must guess a calendar
// that the calendar scan cannot see. One test also closes the source, alters a key in its events
// file and opens it again. That test depends on its order of steps: checkpoint, close, remove the
// region files, damage, reopen.
const auto* const kStore =
    ::testing::AddGlobalTestEnvironment(new ledgertest::StoreLoaded);

constexpr int kEvents = 20;

// Counts substrings, not whole lines: "0 events scanned" is also found inside "20 events scanned",
// which matters when a caller expects an exact number.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// A source store with "jo@example.com" (kEvents events), "ann" whose calendar record is
// gone (one todo organized by ann@example.com), a deleted event in the delete log and
// one scheduling-queue entry; and an empty target.
class Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(source_.Open(0, src_.home().c_str()), 0);
    ASSERT_EQ(target_.Open(0, dst_.home().c_str()), 0);
  }
  void Populate() {
    storetest::CalPropsPtr jo = Cal("jo@example.com");
    ASSERT_EQ(caldb_pvt_WriteCalProps(source_.get(), jo.get(), 0, 0), 0);
    // Runs one past kEvents on purpose: ev0 to ev20 are 21 events, and deleting ev20 leaves 20 in
    // the events file and one entry in the delete log.
    for (int i = 0; i <= kEvents; i++) {
      CompPtr e = storetest::Event(("ev" + std::to_string(i)).c_str(), 1700000000 + i * 3600,
                                    1700001800 + i * 3600);
      ASSERT_EQ(caldb_pvt_WriteComponent(source_.get(), jo.get(), e.get(), 0, nullptr), 0);
    }
    ASSERT_EQ(caldb_pvt_DeleteEvent(source_.get(), jo.get(), ("ev" + std::to_string(kEvents)).c_str(),
                                    0, 0, nullptr, nullptr),
              0);
    storetest::CalPropsPtr ann = Cal("ann");
    ASSERT_EQ(caldb_pvt_WriteCalProps(source_.get(), ann.get(), 0, 0), 0);
    CompPtr t = storetest::Todo("t1", 1700000000, 1700003600, 0);
    t->organizer = caldb_NewOrganizer();
    // The only trace of the calendar's address that remains after its record is deleted; the
    // component keys hold just a digest of "ann".
    t->organizer->caladdress = strdup("ann@example.com");
    ASSERT_EQ(caldb_pvt_WriteComponent(source_.get(), ann.get(), t.get(), 0, nullptr), 0);
    ASSERT_EQ(caldb_pvt_DeleteCalPropsRecordOnly(ann.get()), 0);
    CALDB_GSE_ENTRY* g = caldb_NewGseEntry();
    g->calid = strdup("jo@example.com");
    g->uid = strdup("ev1");
    g->type = CALDB_COMP_EVENT;
    ASSERT_EQ(caldb_pvt_WriteGseEntry(source_.get(), nullptr, g, nullptr), 0);
    caldb_FreeGseEntry(&g);
  }
  storetest::CalPropsPtr Cal(const char* calid) {
    CALDB_CALPROPS* c = nullptr;
    // Only creates the properties in memory; Populate stores them with a separate write.
    EXPECT_EQ(caldb_pvt_CreateCalProps(source_.get(), calid, &c), 0);
    return storetest::CalPropsPtr(c);
  }
  int caldb_pvt_DeleteCalPropsRecordOnly(CALDB_CALPROPS* cal) {
    DBT k = zrledger::UserKey(cal->calidhash, CALDB_CALPROPS_KEY_SIZE);
    // Deletes straight from the Berkeley DB file, so the calendar's components stay behind.
    // Without a transaction handle, DB_AUTO_COMMIT gives the delete a transaction of its own.
    return source_->pCalPropsDB->del(source_->pCalPropsDB, nullptr, &k, DB_AUTO_COMMIT);
  }
  // The file is chosen by a pointer to member, so one helper counts records in any file of either
  // store.
  int Records(DB_SUBSYSTEM* r, DB* DB_SUBSYSTEM::*file) { return storetest::Records(r->*file); }

  // Declared before the open records because members are destroyed in reverse order: source_ and
  // target_ go first, while the homes they were opened in still exist.
  ledgertest::Instance src_, dst_;
  ledgertest::OpenRecord source_, target_;
};

TEST_F(Scan, AnEmptySourceScansNothing) {
  std::string out;
  out = Printed([&] { EXPECT_EQ(caldb_pvt_RecoverScanComponents(source_.get(), target_.get(), 0), 0); });
  EXPECT_EQ(Count(out, "0 events scanned\n"), 2u) << out;
  EXPECT_EQ(Count(out, "0 todos scanned\n"), 2u) << out;
  EXPECT_EQ(Records(target_.get(), &DB_SUBSYSTEM::pCalPropsDB), 0);
}

TEST_F(Scan, RebuildFromComponentsGuessesAMissingCalendarAndCopiesEverything) {
  Populate();
  std::string out = Printed(
      [&] { EXPECT_EQ(caldb_pvt_RecoverScanComponents(source_.get(), target_.get(), 0), 0); });
  EXPECT_NE(out.find(std::to_string(kEvents) + " events scanned\n"), std::string::npos) << out;
  EXPECT_NE(out.find("calendar not readable in original db\n"), std::string::npos) << out;
  EXPECT_NE(out.find("1 deletelog entries scanned\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Scanning gse database"), std::string::npos) << "options 0: no queue";
  EXPECT_EQ(Records(target_.get(), &DB_SUBSYSTEM::pEventsDB), kEvents);
  EXPECT_EQ(Records(target_.get(), &DB_SUBSYSTEM::pToDosDB), 1);
  EXPECT_EQ(Records(target_.get(), &DB_SUBSYSTEM::pDeleteLogDB), 1);
  EXPECT_EQ(Records(target_.get(), &DB_SUBSYSTEM::pGseDB), 0);
  CALDB_CALPROPS* ann = nullptr;
  ASSERT_EQ(caldb_pvt_ReadCalProps(target_.get(), "ann", &ann), 0) << "guessed from the organizer";
  storetest::CalPropsPtr hold(ann);
  EXPECT_STREQ(ann->primaryowner, "ann");
  // The stored calendar has two entries, whereas caldb_recover_CalidCheck by itself adds only one,
  // as the last test shows.
  EXPECT_EQ(array_count(ann->acl), 2u) << "the default access-control list";

  out = Printed([&] {
    // The option bit 0x100000 brings in the scheduling queue that the run with options 0 left out.
    // The target already holds the first run's records, so this also shows that a repeated scan
    // replaces them instead of adding more.
    EXPECT_EQ(caldb_pvt_RecoverScanComponents(source_.get(), target_.get(), 0x100000), 0);
  });
  EXPECT_NE(out.find("1 gse entries scanned\n"), std::string::npos) << out;
  EXPECT_EQ(Records(target_.get(), &DB_SUBSYSTEM::pGseDB), 1);
  EXPECT_EQ(Records(target_.get(), &DB_SUBSYSTEM::pEventsDB), kEvents) << "nothing twice";
}

TEST_F(Scan, RebuildFromCalendarPropertiesAndTheCheck) {
  Populate();
  std::string out = Printed(
      [&] { EXPECT_EQ(caldb_pvt_RecoverScanCalProps(source_.get(), target_.get(), 0), 0); });
  EXPECT_NE(out.find(std::to_string(kEvents) + " components written\n"), std::string::npos) << out;
  EXPECT_EQ(Records(target_.get(), &DB_SUBSYSTEM::pEventsDB), kEvents);
  EXPECT_EQ(Records(target_.get(), &DB_SUBSYSTEM::pToDosDB), 0) << "ann has no calendar record";

  // The check: a temporary target that the component pass fills.
  ledgertest::Instance tmp;
  ledgertest::OpenRecord check;
  ASSERT_EQ(check.Open(0, tmp.home().c_str()), 0);
  out = Printed([&] {
    // The component pass comes first because it fills the temporary store that the calendar pass
    // is then run against.
    EXPECT_EQ(caldb_pvt_RecoverScanComponents(source_.get(), check.get(), 1), 0);
    EXPECT_EQ(caldb_pvt_RecoverScanCalProps(source_.get(), check.get(), 1), 0);
  });
  EXPECT_EQ(Records(check.get(), &DB_SUBSYSTEM::pDeleteLogDB), 0) << "counted, not written";
  EXPECT_EQ(Records(check.get(), &DB_SUBSYSTEM::pGseDB), 0);
  // With options 1 the queue is scanned and counted even without the 0x100000 bit, but no entry is
  // copied.
  EXPECT_NE(out.find("1 gse entries scanned\n"), std::string::npos) << out;
  EXPECT_NE(out.find("1 calendar(s) not accessible\n"), std::string::npos) << out;
  EXPECT_EQ(Count(out, "calendars scanned\n"), 1u) << "the todo pass counts no calendar";
  EXPECT_EQ(out.find("corruption"), std::string::npos) << out;
}

// Overwrites, in a closed database file, the first byte of the uid hash of a key in
// the middle of key order with 0, so that it sorts below its predecessor: a key that
// stands once in the file (only in its leaf page, not as a separator of the root).
void Damage(const std::string& file, const std::vector<std::string>& keys) {
  std::string bytes = ovktest::ReadFile(file);
  // Starts in the middle (index 10 of 20) and stops before the last key, so the chosen key has
  // neighbours on both sides.
  for (size_t at = keys.size() / 2; at + 1 < keys.size(); at++) {
    size_t pos = bytes.find(keys[at]);
    if (pos == std::string::npos || bytes.find(keys[at], pos + 1) != std::string::npos) continue;
    // The first 16 bytes are the calendar digest, equal for all these events, so byte 16 decides
    // the order. If the predecessor has 5A there, a 00 sorts below it; if it already has 00, the
    // change might not break the order, and the next key is tried.
    if (static_cast<uint8_t>(keys[at - 1][16]) == 0) continue;
    bytes[pos + 16] = '\0';
    int fd = open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Writes the whole file back at its old length with one byte changed, without truncating it.
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    close(fd);
    return;
  }
  FAIL() << "no key to damage";
}

TEST_F(Scan, ADamagedBTreeIsCountedAndTheScanGoesOnBeyondTheDamage) {
  Populate();
  // Read while the store is still intact, since Damage needs the keys in their proper order to
  // find a neighbour to compare with.
  std::vector<std::string> keys = ledgertest::Keys(source_->pEventsDB);
  ASSERT_EQ(keys.size(), static_cast<size_t>(kEvents));
  // Every page on disk, so that the open's recovery has nothing to redo over the damage.
  ASSERT_EQ(source_->pEnv->txn_checkpoint(source_->pEnv, 0, 0, DB_FORCE), 0);
  caldb_pvt_CloseDB(source_.get());
  // The store was closed by hand, so source_ has to let go of the old pointer before it opens the
  // home again.
  source_.Forget();
  // The cache of the closed environment would still hold the page.
  for (const char* region : {"__db.001", "__db.002", "__db.003", "__db.004", "__db.005",
                             "__db.006", "__db.register"})
    unlink(src_.file(region).c_str());
  Damage(src_.file("ovk50events.db"), keys);
  ASSERT_EQ(source_.Open(0, src_.home().c_str()), 0);

  ledgertest::Instance tmp;
  ledgertest::OpenRecord check;
  ASSERT_EQ(check.Open(0, tmp.home().c_str()), 0);
  std::string out = Printed(
      [&] { EXPECT_EQ(caldb_pvt_RecoverScanComponentsCore(source_.get(), check.get(), 0, 4), 0); });
  EXPECT_NE(out.find("1 possible points of corruption found in events db\n"), std::string::npos)
      << out;
  // Of 20 events, 19 are counted: the record at the damaged key is lost, but those after it are
  // still visited.
  EXPECT_NE(out.find(std::to_string(kEvents - 1) + " events scanned\n"), std::string::npos) << out;

  out = Printed([&] {
    EXPECT_EQ(caldb_pvt_RecoverScanComponentsCore(source_.get(), target_.get(), 0, 2), 0);
  });
  EXPECT_EQ(Records(target_.get(), &DB_SUBSYSTEM::pEventsDB), kEvents - 1)
      << "every record beyond the damage copied";
}

TEST_F(Scan, AReadByKeyWithAnUnknownTodoFlagHandsBackNoComponent) {
  uint8_t key[CALDB_COMP_KEY_SIZE] = {};
  CALDB_COMPONENT stale;
  // Only the address matters. A pointer that is not null on entry shows that the function clears
  // it on failure, so a caller cannot go on to use or free an old component.
  CALDB_COMPONENT* c = &stale;  // what the caller's pointer held before
  EXPECT_EQ(caldb_RecoverReadComps(source_.get(), key, &c, 2, nullptr), CALDB_ERR_RECORD_SHORT);
  EXPECT_EQ(c, nullptr);
}

TEST(ScanHelpers, CalidCheckAndHexKeys) {
  uint8_t key[16];
  caldb_pvt_MD5Hash("ann", key);
  CALDB_CALPROPS cal;
  // The check fills this struct in place, so it must start with null pointers.
  memset(&cal, 0, sizeof cal);
  char other[] = "bob@example.com";
  EXPECT_EQ(caldb_recover_CalidCheck(other, key, &cal), 0);
  EXPECT_EQ(caldb_recover_CalidCheck(nullptr, key, &cal), 0);
  char text[] = "ann@example.com";
  ASSERT_EQ(caldb_recover_CalidCheck(text, key, &cal), 1);
  EXPECT_STREQ(cal.calid, "ann");
  EXPECT_STREQ(cal.primaryowner, "ann");
  ASSERT_EQ(array_count(cal.acl), 1u);
  auto* ace = static_cast<CALDB_ACE*>(array_elementat(cal.acl, 0));
  EXPECT_EQ(ace->flags, 0xe0);
  EXPECT_STREQ(ace->who, "@");
  EXPECT_STREQ(ace->rights, "RSF");
  // Everything the successful check put into the struct belongs to the caller. The entry is freed
  // separately, before the array that points to it.
  caldb_FreeACE(&ace);
  array_delete(cal.acl);
  free(cal.calid);
  free(cal.primaryowner);

  uint8_t comp[36];
  for (int i = 0; i < 36; i++) comp[i] = static_cast<uint8_t>(i);
  char hex[200];
  // The 36 bytes are printed as nine groups of four in storage order, each with a leading space:
  // bytes 32 to 35 become " 0x20212223". That is 9 times 11 characters, 99 plus the terminator,
  // well within the buffer.
  caldb_pvt_OutputCompKeyInHex(comp, hex, sizeof hex);
  EXPECT_STREQ(hex,
               " 0x00010203 0x04050607 0x08090a0b 0x0c0d0e0f 0x10111213 0x14151617 0x18191a1b"
               " 0x1c1d1e1f 0x20212223");
}

}  // namespace
