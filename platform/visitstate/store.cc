// The shared session records: a transactional Berkeley DB environment whose btree
// holds one record per session key and a count record.
#include <errno.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "internal/store.h"
#include "qzlog.h"

namespace visitstate {
namespace {

// Stored without its terminating zero, as five bytes. Walk tells it from the sessions by its
// length.
constexpr char kCountKey[] = "count";  // shorter than any session key
constexpr int kRetries = 8;

// Most significant byte first, so the btree's bytewise order is also numeric order: key 0x0102
// ends in the bytes 1 and 2.
void KeyBytes(session_key key, unsigned char out[16]) {
  for (int i = 15; i >= 0; i--) {
    out[i] = static_cast<unsigned char>(key & 0xff);
    key >>= 8;
  }
}

session_key KeyOf(const void* data) {
  const auto* b = static_cast<const unsigned char*>(data);
  session_key k = 0;
  for (int i = 0; i < 16; i++) k = (k << 8) | b[i];
  return k;
}

// Berkeley DB expects the unused fields of a DBT to be zero, so both constructors clear it first.
struct Dbt : DBT {
  Dbt() { memset(static_cast<DBT*>(this), 0, sizeof(DBT)); }
  Dbt(void* p, size_t n) : Dbt() {
    data = p;
    size = static_cast<u_int32_t>(n);
  }
};

// Both codes mean a lock was not obtained; the same work may succeed when run again.
bool Retryable(int ret) { return ret == DB_LOCK_DEADLOCK || ret == DB_LOCK_NOTGRANTED; }

// Creates each leading part in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the root
// slash, and parts that exist already are accepted.
int MakeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); i++) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    }
  }
  return 0;
}

// Callers that go on to change the count pass DB_RMW, which takes the write lock at the read.
// Otherwise two processes could both read, then block each other when writing.
int ReadCount(DB* db, DB_TXN* txn, u_int32_t flags, int64_t* out) {
  Dbt k(const_cast<char*>(kCountKey), sizeof kCountKey - 1);
  int64_t v = 0;
  Dbt d(&v, sizeof v);
  d.ulen = sizeof v;
  d.flags = DB_DBT_USERMEM;
  int ret = db->get(db, txn, &k, &d, flags);
  // A new database has no count record yet, which reads as zero.
  if (ret == DB_NOTFOUND) v = 0, ret = 0;
  *out = v;
  return ret;
}

int WriteCount(DB* db, DB_TXN* txn, int64_t v) {
  if (v < 0) v = 0;
  Dbt k(const_cast<char*>(kCountKey), sizeof kCountKey - 1);
  Dbt d(&v, sizeof v);
  return db->put(db, txn, &k, &d, 0);
}

}  // namespace

void ToRecord(const session_user& u, time_t last_access, Record* r) {
  *r = Record();
  r->logintime = u.logintime;
  r->lasttime = u.lasttime;
  r->languageid = u.languageid;
  r->adminflag = u.adminflag;
  r->siteadminflag = u.siteadminflag;
  r->ipaddr = u.ipaddr;
  r->word = u.word;
  memcpy(r->userid, u.userid, sizeof r->userid);
  r->userid[sizeof r->userid - 1] = '\0';
  r->last_access = last_access;
}

// The magic and last_access are not carried over. Get and Walk have checked the magic by the time
// they hand out a record.
void FromRecord(const Record& r, session_user* u) {
  u->logintime = static_cast<time_t>(r.logintime);
  u->lasttime = static_cast<time_t>(r.lasttime);
  u->languageid = r.languageid;
  u->adminflag = r.adminflag;
  u->siteadminflag = r.siteadminflag;
  u->ipaddr = r.ipaddr;
  u->word = r.word;
  memcpy(u->userid, r.userid, sizeof u->userid);
  u->userid[sizeof u->userid - 1] = '\0';
}

Store::~Store() {
  // The database handle lives inside the environment and has to be closed first.
  if (db_) db_->close(db_, 0);
  if (env_) env_->close(env_, 0);
}

int Store::Open(const std::string& dir, bool master, const std::string& process) {
  process_ = process;
  if (MakeDirs(dir) != 0) {
    qzlog(nullptr, QZLOG_ERR, "%s: cannot create session directory %s: %m", process.c_str(),
          dir.c_str());
    return -1;
  }
  int ret = db_env_create(&env_, 0);
  if (ret != 0) return -1;
  env_->set_lk_detect(env_, DB_LOCK_DEFAULT);
  env_->set_timeout(env_, 5 * 1000 * 1000, DB_SET_LOCK_TIMEOUT);  // a dead holder ends waits
  // The lock table sizes have to be set before the environment is opened.
  env_->set_lk_max_locks(env_, 20000);
  env_->set_lk_max_objects(env_, 20000);
  // A commit hands its log to the system without flushing it to disk. It survives a crash of the
  // process, but a crash of the machine can lose the latest changes.
  env_->set_flags(env_, DB_TXN_WRITE_NOSYNC, 1);
  env_->log_set_config(env_, DB_LOG_AUTO_REMOVE, 1);
  u_int32_t flags = DB_CREATE | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN | DB_THREAD;
  // Recovery requires that no other process is using the environment, so the master has to open it
  // before the others do.
  if (master) flags |= DB_RECOVER;
  ret = env_->open(env_, dir.c_str(), flags, 0600);
  if (ret == 0) ret = db_create(&db_, env_, 0);
  if (ret == 0)
    ret = db_->open(db_, nullptr, "session.db", nullptr, DB_BTREE,
                    DB_CREATE | DB_AUTO_COMMIT | DB_THREAD, 0600);
  if (ret != 0) {
    qzlog(nullptr, QZLOG_ERR, "%s: cannot open the session table in %s: %s", process.c_str(),
          dir.c_str(), db_strerror(ret));
    // A handle whose open failed must still be closed, again before its environment.
    if (db_) db_->close(db_, 0);
    db_ = nullptr;
    env_->close(env_, 0);
    env_ = nullptr;
    return -1;
  }
  return 0;
}

// Commits when body returns 0 and aborts otherwise. After a lock failure body runs again, up to
// kRetries times in all, so it must reset any captured result at its start. The return value is 0
// or a Berkeley DB error.
template <class F>
int Store::InTxn(F&& body) {
  for (int attempt = 0; attempt < kRetries; attempt++) {
    DB_TXN* txn = nullptr;
    int ret = env_->txn_begin(env_, nullptr, &txn, 0);
    if (ret != 0) return ret;
    ret = body(txn);
    if (ret == 0) return txn->commit(txn, 0);
    txn->abort(txn);
    if (!Retryable(ret)) return ret;
  }
  return DB_LOCK_DEADLOCK;
}

int Store::Add(session_key key, const Record& rec, int max) {
  unsigned char kb[16];
  KeyBytes(key, kb);
  bool full = false;
  int ret = InTxn([&](DB_TXN* txn) {
    full = false;
    int64_t count = 0;
    // The write lock on the count lasts until the commit, so adders take turns. With max 100 and a
    // count of 99, one process adds its session and the next reads 100 and reports full.
    int r = ReadCount(db_, txn, DB_RMW, &count);
    if (r != 0) return r;
    if (count >= max) {
      full = true;
      return 0;
    }
    Dbt k(kb, sizeof kb);
    Dbt d(const_cast<Record*>(&rec), sizeof rec);
    // An existing key makes this fail, which aborts the transaction and returns -1, so no key is
    // counted twice.
    r = db_->put(db_, txn, &k, &d, DB_NOOVERWRITE);
    if (r != 0) return r;
    return WriteCount(db_, txn, count + 1);
  });
  if (ret != 0) {
    qzlog(nullptr, QZLOG_ERR, "%s: cannot add a session: %s", process_.c_str(), db_strerror(ret));
    return -1;
  }
  return full ? 1 : 0;
}

// Replaces an existing record and returns 1 if the key is not there. The count does not change.
int Store::Put(session_key key, const Record& rec) {
  unsigned char kb[16];
  KeyBytes(key, kb);
  int ret = InTxn([&](DB_TXN* txn) {
    Dbt k(kb, sizeof kb);
    Dbt old;
    // The handle is opened with DB_THREAD, so the get must say who owns the memory. The old value
    // itself is not used; the read proves the key exists and locks it.
    old.flags = DB_DBT_MALLOC;
    int r = db_->get(db_, txn, &k, &old, DB_RMW);
    free(old.data);
    if (r != 0) return r;  // a deleted session is not brought back
    Dbt d(const_cast<Record*>(&rec), sizeof rec);
    return db_->put(db_, txn, &k, &d, 0);
  });
  return ret == 0 ? 0 : ret == DB_NOTFOUND ? 1 : -1;
}

int Store::Get(session_key key, Record* rec) {
  unsigned char kb[16];
  KeyBytes(key, kb);
  for (int attempt = 0; attempt < kRetries; attempt++) {
    Dbt k(kb, sizeof kb);
    Dbt d(rec, sizeof *rec);
    d.ulen = sizeof *rec;
    d.flags = DB_DBT_USERMEM;
    int ret = db_->get(db_, nullptr, &k, &d, 0);
    // A record of another layout, by size or magic, is reported as not found.
    if (ret == 0) return d.size == sizeof *rec && rec->magic == Record::kMagic ? 0 : 1;
    if (ret == DB_NOTFOUND) return 1;
    if (!Retryable(ret)) return -1;
  }
  return -1;
}

// With idle_before 0 the record is deleted whatever its age. Otherwise it must have been idle
// since before that time: for 1000, a last_access of 999 is deleted and 1000 is kept.
int Store::Del(session_key key, int64_t idle_before) {
  unsigned char kb[16];
  KeyBytes(key, kb);
  bool gone = false;
  int ret = InTxn([&](DB_TXN* txn) {
    gone = false;
    Dbt k(kb, sizeof kb);
    if (idle_before != 0) {
      Record rec;
      Dbt d(&rec, sizeof rec);
      d.ulen = sizeof rec;
      d.flags = DB_DBT_USERMEM;
      // Locking for write here keeps another process from refreshing the record between this test
      // and the delete.
      int r = db_->get(db_, txn, &k, &d, DB_RMW);
      if (r == DB_NOTFOUND || (r == 0 && rec.last_access >= idle_before)) {
        gone = true;  // gone, or refreshed by another process meanwhile
        return 0;
      }
      if (r != 0) return r;
    }
    int r = db_->del(db_, txn, &k, 0);
    if (r == DB_NOTFOUND) {
      gone = true;
      return 0;
    }
    if (r != 0) return r;
    int64_t count = 0;
    r = ReadCount(db_, txn, DB_RMW, &count);
    if (r != 0) return r;
    // In the same transaction as the delete, so the count and the records change together or not
    // at all.
    return WriteCount(db_, txn, count - 1);
  });
  if (ret != 0) return -1;
  return gone ? 1 : 0;
}

// fn runs while the cursor is open and may hold a lock, so it should be brief and leave the table
// alone. After a failure partway, -1 is returned although fn has already seen some records.
int Store::Walk(const std::function<bool(session_key, const Record&)>& fn) {
  DBC* cur = nullptr;
  if (db_->cursor(db_, nullptr, &cur, 0) != 0) return -1;
  Dbt k;
  Dbt d;
  int ret;
  while ((ret = cur->get(cur, &k, &d, DB_NEXT)) == 0) {
    if (k.size != 16 || d.size != sizeof(Record)) continue;
    Record rec;
    // The data belongs to the cursor until its next get and need not be aligned for a Record,
    // hence the copy.
    memcpy(&rec, d.data, sizeof rec);
    if (rec.magic != Record::kMagic) continue;
    if (!fn(KeyOf(k.data), rec)) break;
  }
  cur->close(cur);
  // ret is still 0 when fn stopped the walk, and DB_NOTFOUND when the end was reached.
  return ret == 0 || ret == DB_NOTFOUND ? 0 : -1;
}

int Store::Expire(int64_t cutoff) {
  // Keys are gathered first and deleted once the cursor is closed, so the deletes do not wait on
  // the walk's own locks.
  std::vector<session_key> old;
  if (Walk([&](session_key key, const Record& r) {
        if (r.last_access < cutoff) old.push_back(key);
        return true;
      }) != 0)
    return -1;
  // Passing the cutoff makes Del test the age again, so a session used since the walk is kept.
  for (session_key key : old) Del(key, cutoff);
  return Count();
}

// Reads the stored count instead of walking the table.
int Store::Count() {
  int64_t count = 0;
  for (int attempt = 0; attempt < kRetries; attempt++) {
    int ret = ReadCount(db_, nullptr, 0, &count);
    if (ret == 0) return static_cast<int>(count);
    if (!Retryable(ret)) return -1;
  }
  return -1;
}

}  // namespace visitstate
