// The master and instances of a series written by one request, and the scheduling
// entries written for it meanwhile: kept on the writing thread until the series' last
// write, then written in one transaction with one log flush.

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "caldb.h"
#include "calprops.h"
#include "compstore.h"
#include "dbretry.h"
#include "gse.h"
#include "serialize.h"

namespace zrledger {
namespace {

struct Part {
  CALDB_CALPROPS* cal;
  CALDB_COMPONENT* c;
  uint32_t options;
  int32_t created;  // as given, for a write repeated after a deadlock or failed
  int32_t lastmod;
  WriteNotice notice;
};

// A scheduling entry kept with the series: its stored form and its offset as given.
struct Entry {
  std::string bytes;
  int32_t offset;
};

// The series kept on a thread: its master (in the recurring file) and its instances.
// Its identity is held by value: the components of a series given up by its caller
// are never touched again.
struct Series {
  DB_SUBSYSTEM* r = nullptr;
  std::string calid;
  std::string uid;
  std::vector<Part> parts;
  std::vector<Entry> entries;
  // The writer monitors of the files written, in address order: every writer of more
  // than one file takes them in that order.
  std::vector<PRMonitor*> mons;

  bool Continues(DB_SUBSYSTEM* r2, const CALDB_CALPROPS* cal, const CALDB_COMPONENT* c) const {
    return r2 == r && cal->calid != nullptr && calid == cal->calid && uid == c->uid;
  }
  void AddMonitor(PRMonitor* mon) {
    if (mon == nullptr) return;
    auto at = std::lower_bound(mons.begin(), mons.end(), mon);
    if (at == mons.end() || *at != mon) mons.insert(at, mon);
  }
  void Reset() {
    parts.clear();
    entries.clear();
    mons.clear();
    r = nullptr;
  }
};

thread_local Series tl_series __attribute__((tls_model("initial-exec")));

void RestoreGiven(Series& s) {
  for (Part& p : s.parts) {
    p.c->created = p.created;
    p.c->lastmod = p.lastmod;
  }
}

int WriteEntry(DB_SUBSYSTEM* r, const Entry& kept, DB_TXN* t) {
  CALDB_GSE_ENTRY* e = caldb_NewGseEntry();
  if (e == nullptr) return CALDB_ERR_NOMEM;
  caldb_pvt_DeserializeGseEntry(e, kept.bytes.data(), static_cast<uint32_t>(kept.bytes.size()));
  e->offset = kept.offset;
  const int rc = caldb_pvt_WriteGseEntry(r, nullptr, e, t);
  caldb_FreeGseEntry(&e);
  return rc;
}

// The order the parts are written in. The instances of a series have adjacent keys
// (one uid, rising recurrence ids): written one after another they fill the gap of
// one page, which Berkeley DB splits in half again and again, leaving half-empty pages
// behind. Spread over the run (bit-reversed indexes: the middle, then the quarters,
// ...) they land on both halves of every split, as random keys do. Parts of one key
// (the same file and recurrence id twice) keep their order: the last write wins.
std::vector<size_t> WriteOrder(const Series& s) {
  const size_t n = s.parts.size();
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; i++) order[i] = i;
  if (n < 3) return order;
  std::vector<std::pair<bool, int32_t>> keys;
  for (const Part& p : s.parts) keys.emplace_back(p.c->type >= 10, p.c->rid);
  std::sort(keys.begin(), keys.end());
  if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return order;
  unsigned bits = 0;
  while ((size_t{1} << bits) < n) bits++;
  auto reversed = [bits](size_t i) {
    size_t v = 0;
    for (unsigned b = 0; b < bits; b++) v |= ((i >> b) & 1u) << (bits - 1 - b);
    return v;
  };
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return reversed(a) < reversed(b); });
  return order;
}

// Whether the events file holds no record at all of the series' uid (deleted ones
// included): one read positioned at the uid's first key in t, locking the page the
// uid's keys belong on as a write's read locks it, so that a writer of another process
// adding one waits for t. The series' events are then not read one by one. *absent is
// false when in doubt, and when two of its events share a key (the second one reads
// the first). 0, or the read's failure (a deadlock: t must abort).
int NoEventsStored(DB_SUBSYSTEM* r, const Series& s, DB_TXN* t, bool* absent) {
  *absent = false;
  if (t == nullptr || s.parts.empty() || r->pEventsDB == nullptr) return 0;
  std::vector<int32_t> rids;
  for (const Part& p : s.parts)
    if (p.c->type == CALDB_COMP_EVENT) rids.push_back(p.c->rid);
  if (rids.size() < 2) return 0;
  std::sort(rids.begin(), rids.end());
  if (std::adjacent_find(rids.begin(), rids.end()) != rids.end()) return 0;
  CALDB_COMP_HASH hash;
  caldb_pvt_CompHashCore(s.parts.front().cal, s.uid.c_str(), 0, &hash);
  uint8_t first[CALDB_COMP_KEY_SIZE];
  ComponentKey(hash, first);
  memset(first + 2 * CALDB_HASH_SIZE, 0, CALDB_COMP_KEY_SIZE - 2 * CALDB_HASH_SIZE);
  uint8_t found[CALDB_COMP_KEY_SIZE];
  memcpy(found, first, sizeof found);
  DB* db = r->pEventsDB;
  DBC* cursor = nullptr;
  int rc = db->cursor(db, t, &cursor, 0);
  if (rc != 0) return caldb_pvt_DbCode(rc);
  DBT key = UserKey(found, sizeof found);
  DBT data;
  memset(&data, 0, sizeof data);
  data.flags = DB_DBT_USERMEM | DB_DBT_PARTIAL;
  rc = cursor->get(cursor, &key, &data, DB_SET_RANGE | DB_RMW);
  cursor->close(cursor);
  if (rc == DB_NOTFOUND) {
    *absent = true;
    return 0;
  }
  if (rc == 0) {
    *absent = key.size == sizeof found && memcmp(found, first, 2 * CALDB_HASH_SIZE) != 0;
    return 0;
  }
  // A key longer than the store's own: the events are read one by one.
  return rc == DB_BUFFER_SMALL ? 0 : caldb_pvt_DbCode(rc);
}

// One attempt: every kept part and the last one in one transaction under the
// monitors of their files; the first failure aborts it. *failed: the part that failed.
int WriteOnce(Series& s, size_t* failed) {
  DB_SUBSYSTEM* r = s.r;
  RestoreGiven(s);
  std::vector<std::unique_ptr<MonitorHold>> holds;
  for (PRMonitor* mon : s.mons) holds.push_back(std::make_unique<MonitorHold>(mon, true));
  DB_TXN* t = nullptr;
  int rc = caldb_pvt_TxnBegin(r, nullptr, &t);
  if (rc != 0) return rc;
  bool absent = false;
  rc = NoEventsStored(r, s, t, &absent);
  for (size_t i : WriteOrder(s)) {
    if (rc != 0) break;
    Part& p = s.parts[i];
    rc = LocalWrite(r, p.cal, p.c, p.options, t, &p.notice, absent);
    *failed = i;
  }
  for (size_t i = 0; i < s.entries.size() && rc == 0; i++) rc = WriteEntry(r, s.entries[i], t);
  // A calendar deleted since its request read it gets none of the series. Its record's
  // page is read last, as a component write takes it after the components' pages.
  if (rc == 0 && !s.parts.empty()) rc = StillStored(r, s.parts.front().cal, t);
  return CommitOrAbortNoWait(r, &t, rc);
}

// The entries kept with a series whose write failed: the caller was answered for them
// already, and its fallback rewrites only the components, so each is written on its own.
void WriteEntriesAlone(Series& s) {
  for (const Entry& kept : s.entries) {
    const int rc = WriteEntry(s.r, kept, nullptr);
    if (rc != 0)
      caldb_Log(3, "caldb_pvt_WriteGseEntry: the scheduling entry of uid %s kept with its series "
                   "could not be written, iError = %d.\n",
                s.uid.c_str(), rc);
  }
}

// The whole series in one transaction; the first failure aborts it and leaves the
// components as given. A series chosen to break a deadlock waits and tries again,
// from its second attempt on in the home's turn, so that large series of several
// processes do not break each other's for ever; a bounded number of attempts, then
// the deadlock is the result. Notifications go out once all is on disk.
int WriteAll(Series& s) {
  DB_SUBSYSTEM* r = s.r;
  size_t failed = 0;
  DeadlockBackoff backoff;
  HomeTurn turn;
  int rc;
  for (;;) {
    rc = WriteOnce(s, &failed);
    if (!Deadlocked(rc) || !backoff.Again()) break;
    turn.Take(r, backoff);
  }
  if (rc == 0) {
    // Committed: a failed flush answers for writes that are stored but maybe not on disk.
    rc = FlushLog(r);
    if (rc == 0)
      for (Part& p : s.parts) AnnounceWrite(r, p.cal, p.c, p.options, p.notice);
    return rc;
  }
  RestoreGiven(s);
  WriteEntriesAlone(s);
  if (Deadlocked(rc))
    caldb_Log(3, "caldb_pvt_WriteComponent: %u writes of uid %s given up after %d deadlocks.\n",
              static_cast<unsigned>(s.parts.size()), s.uid.c_str(), backoff.attempts());
  else if (rc != CALDB_DB_NOTFOUND)
    caldb_Log(3, "caldb_pvt_WriteComponent: caldb_local_WriteComponent() writing locally, pCalProps->pRelativeCalID = %s, iError = %d.\n",
              OrNull(s.parts[failed].cal->calid), rc);
  return rc;
}

}  // namespace

int WriteSeriesPart(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, CALDB_COMPONENT* c,
                    uint32_t options) {
  Series& kept = tl_series;
  if (c == nullptr && (options & CALDB_WRITE_SERIES_HELD) != 0) return kept.parts.empty() ? 1 : 0;
  if (c == nullptr && (options & CALDB_WRITE_SERIES_ABANDON) != 0) {
    if (!kept.parts.empty())
      caldb_Log(7, "caldb_pvt_WriteComponent: %u writes of uid %s given up unwritten.\n",
                static_cast<unsigned>(kept.parts.size()), kept.uid.c_str());
    kept.Reset();
    return 0;
  }
  const bool more = (options & CALDB_WRITE_SERIES_MORE) != 0;
  options &= ~CALDB_WRITE_SERIES_MORE;
  Series& s = tl_series;
  CompFile file{};
  const bool groupable = r != nullptr && cal != nullptr && cal->calid != nullptr &&
                         c != nullptr && c->uid != nullptr && c->uid[0] != '\0' &&
                         FileOfType(r, c->type, &file);
  if (!s.parts.empty() && !(groupable && s.Continues(r, cal, c))) {
    caldb_Log(3, "caldb_pvt_WriteComponent: %u writes of uid %s left unwritten: the series was not ended.\n",
              static_cast<unsigned>(s.parts.size()), s.uid.c_str());
    s.Reset();
  }
  if (!groupable || (!more && s.parts.empty()))
    return caldb_pvt_WriteComponent(r, cal, c, options, nullptr);
  if (s.parts.empty()) {
    // A calendar of another server keeps one request per component.
    char* qualified = nullptr;
    const int where = caldb_pvt_RemoteOp(r, cal, &qualified);
    free(qualified);
    if (where != 0) return caldb_pvt_WriteComponent(r, cal, c, options, nullptr);
    s.r = r;
    s.calid = cal->calid;
    s.uid = c->uid;
  }
  s.AddMonitor(file.mon);
  s.parts.push_back({cal, c, options, c->created, c->lastmod, {}});
  if (more) return 0;
  const int rc = WriteAll(s);
  s.Reset();
  return rc;
}

bool KeepSeriesEntry(DB_SUBSYSTEM* r, CALDB_GSE_ENTRY* entry) {
  Series& s = tl_series;
  if (s.parts.empty() || r != s.r || entry == nullptr || entry->uid == nullptr ||
      s.uid != entry->uid || entry->calid == nullptr || entry->calid[0] == '\0')
    return false;
  char* block = static_cast<char*>(calloc(1, 4096));
  uint32_t length = 0;
  if (block == nullptr || caldb_pvt_SerializeGseEntry(entry, &block, 4096, &length) != 0) {
    free(block);
    return false;
  }
  s.entries.push_back({std::string(block, length), entry->offset});
  free(block);
  s.AddMonitor(r->pGseMon);
  return true;
}

}  // namespace zrledger
