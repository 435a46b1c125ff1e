// The instances of a series written by one request: kept on the writing thread until
// the series' last write, then written in one transaction with one log flush.

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "caldb.h"
#include "compstore.h"
#include "dbretry.h"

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

// The series kept on a thread. Its identity is held by value: the components of a
// series given up by its caller are never touched again.
struct Series {
  DB_SUBSYSTEM* r = nullptr;
  PRMonitor* mon = nullptr;
  std::string calid;
  std::string uid;
  std::vector<Part> parts;

  bool Continues(DB_SUBSYSTEM* r2, const CALDB_CALPROPS* cal, const CALDB_COMPONENT* c,
                 PRMonitor* mon2) const {
    return r2 == r && mon2 == mon && cal->calid != nullptr && calid == cal->calid &&
           uid == c->uid;
  }
  void Reset() {
    parts.clear();
    r = nullptr;
    mon = nullptr;
  }
};

thread_local Series tl_series __attribute__((tls_model("initial-exec")));

void RestoreGiven(Series& s) {
  for (Part& p : s.parts) {
    p.c->created = p.created;
    p.c->lastmod = p.lastmod;
  }
}

// Every kept part and the last one in one transaction; the first failure aborts it and
// leaves the components as given. Their notifications go out once all are on disk.
int WriteAll(Series& s) {
  DB_SUBSYSTEM* r = s.r;
  int rc;
  size_t failed = 0;
  for (;;) {
    RestoreGiven(s);
    {
      MonitorHold hold(s.mon, true);
      DB_TXN* t = nullptr;
      rc = caldb_pvt_TxnBegin(r, nullptr, &t);
      if (rc != 0) break;
      for (size_t i = 0; i < s.parts.size() && rc == 0; i++) {
        Part& p = s.parts[i];
        rc = LocalWrite(r, p.cal, p.c, p.options, t, &p.notice);
        failed = i;
      }
      rc = CommitOrAbortNoWait(r, &t, rc);
    }
    if (!Deadlocked(rc)) break;
  }
  if (rc == 0) {
    // Committed: a failed flush answers for writes that are stored but maybe not on disk.
    rc = FlushLog(r);
    if (rc == 0)
      for (Part& p : s.parts) AnnounceWrite(r, p.cal, p.c, p.options, p.notice);
    return rc;
  }
  RestoreGiven(s);
  if (rc != CALDB_DB_NOTFOUND)
    caldb_Log(3, "caldb_pvt_WriteComponent: caldb_local_WriteComponent() writing locally, pCalProps->pRelativeCalID = %s, iError = %d.\n",
              OrNull(s.parts[failed].cal->calid), rc);
  return rc;
}

}  // namespace

int WriteSeriesPart(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, CALDB_COMPONENT* c,
                    uint32_t options) {
  const bool more = (options & CALDB_WRITE_SERIES_MORE) != 0;
  options &= ~CALDB_WRITE_SERIES_MORE;
  Series& s = tl_series;
  CompFile file{};
  const bool groupable = r != nullptr && cal != nullptr && cal->calid != nullptr &&
                         c != nullptr && c->uid != nullptr && c->uid[0] != '\0' &&
                         FileOfType(r, c->type, &file);
  if (!s.parts.empty() && !(groupable && s.Continues(r, cal, c, file.mon))) {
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
    s.mon = file.mon;
    s.calid = cal->calid;
    s.uid = c->uid;
  }
  s.parts.push_back({cal, c, options, c->created, c->lastmod, {}});
  if (more) return 0;
  const int rc = WriteAll(s);
  s.Reset();
  return rc;
}

}  // namespace zrledger
