// The LDAP-entry cache: a user's committed directory attributes per user id.
#include "ldapcache.h"

#include <prinrval.h>
#include <prthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <new>
#include <string>
#include <vector>

#include "config.h"
#include "internal/cachedb.h"
#include "internal/ldapentry.h"
#include "ovk_loginid.h"
#include "qzlog.h"

namespace {

using namespace commonops::cachedb;
using commonops::ldapentry::Entry;

// Keeps users' directory attributes in a Berkeley DB file so that repeated lookups need not go to
// LDAP. A record is found by the MD5 digest of the canonical login, through ReadEntry and
// WriteEntry. Plain reads run without a transaction, while changes run between TxnSetup and
// TxnFinish, which hold the block's mutex. LdapCacheInit has to open the cache first; until then
// the calls that go through Instance return kNotEnabled or kNoInstance, and
// LdapCache_GetAttrVals_S asks the directory. Records past their time to live are refused on
// reading and removed by the cleanup sweep.
std::atomic<Block*> g_instance{nullptr};
// Kept apart from g_instance so that Find can tell a cache that is switched off (kNotEnabled) from
// one that is not open (kNoInstance).
std::atomic<int> g_enabled{0};

int compare_hashed_id(const DBT* a, const DBT* b) { return CompareKeys(a, b); }
// The B-tree order of the database. Files on disk are sorted by it, so changing it would make
// existing records unfindable.
int compare_db_entries(DB*, const DBT* a, const DBT* b) { return compare_hashed_id(a, b); }

void ldap_cache_recover_err(const DB_ENV*, const char*, const char* message) {
  Log(QZLOG_WARNING, "Error checking cache database: %s", message);
}

// Filled by position: the strings must stay in the order of the members of Texts, and each must
// keep the placeholders noted there, since they serve as printf formats.
const Texts kTexts = {
    "Enter - LdapCacheInit",
    "LdapCacheInit: Enabling Ldap Cache.",
    "LdapCacheInit: %d %s\n",
    "LdapCacheInit: Unable to create cache database environment for %s: %s",
    "LdapCacheInit: attempting to open cache database for %d",
    "LdapCacheInit: Successfully opened ldap cache database for %d",
    "LdapCacheInit: waiting for %d threads, only %d have started\n",
    "Exit - LdapCacheInit",
    "Enter - LdapCacheUninit",
    "LdapCacheUninit: Stopping %d thread(s)\n",
    "LdapCacheUninit: waiting on %d thread(s) to stop\n",
    "LdapCacheUninit: All threads are stopped\n",
    "Exit - LdapCacheUninit",
    "Enter - LdapCacheCheckpointThreadMain",
    "Exit - LdapCacheCheckpointThreadMain",
};

const Spec kSpec = {"ldapcache.db", "ldapdb.version", &kTexts, compare_db_entries,
                    ldap_cache_recover_err};

config_cache* Cfg() { return config_getdefaultcache(); }

// Passing NULL for a %s is undefined in printf, so user ids go through here before they are
// logged.
const char* Show(const char* s) { return s != nullptr ? s : "NULL"; }

void LdapCacheCheckpointThreadMain(void* block) { CheckpointLoop(static_cast<Block*>(block)); }

void LdapCacheCleanupThreadMain(void* arg) {
  auto* b = static_cast<Block*>(arg);
  Log(QZLOG_DEBUG, "Enter - LdapCacheCleanupThreadMain");
  // Counts this thread as running; the matching decrement is the thread's last use of the block
  // and has to stay so.
  b->running++;
  // Read once, when the thread starts; a later change of the setting has no effect on a running
  // thread.
  int interval = config_get_int(Cfg(), "local.ldap.cache.cleanup.interval", 1800);
  time_t last = time(nullptr);
  while (!b->stop.load()) {
    // Sleeping in steps of two seconds, not for the whole interval, lets the thread notice a stop
    // request within about two seconds. It is tested again after the sleep so that no sweep begins
    // during shutdown.
    PR_Sleep(PR_SecondsToInterval(2));
    if (b->stop.load()) break;
    if (time(nullptr) - last > interval) {
      LdapCacheDbBatchOperation(3);
      // Taken after the sweep, so the interval runs from the end of one sweep to the start of the
      // next.
      last = time(nullptr);
    }
  }
  b->running--;
  Log(QZLOG_DEBUG, "Exit - LdapCacheCleanupThreadMain");
}

Block* Instance(int* rc, const char* not_found_text) {
  return Find(g_instance, g_enabled, not_found_text, rc);
}

// The key of a user's entry: the login as the login layer parses it (with hosted
// domains "uid@domain", the default domain added), in lower case, so that every form
// of one login finds one entry. A login that does not parse is taken as written.
std::string CanonicalUser(const char* user_id) {
  if (user_id == nullptr) return std::string();
  std::string out = user_id;
  ovkLoginId lid;
  // Only a successful parse fills lid, so only then is it read and cleared. The text is copied
  // into out before the clear.
  if (ovk_loginid_init(&lid, user_id, nullptr, nullptr, nullptr) == 0) {
    if (const char* full = ovk_loginid_get_loginid(&lid)) out = full;
    ovk_loginid_clear(&lid);
  }
  // Only ASCII letters are folded, independent of the locale; other bytes of the login stay as
  // they are. Reads and writes must fold alike or they would compute different digests.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool Expired(const Block* b, const Entry& e) {
  // The signed 64-bit difference keeps a record stamped in the future from wrapping to a huge age;
  // it counts as fresh. With a time to live of 3600, a record written at 1000 is good at 4599 and
  // expired at 4600. A time to live of 0 expires a record at once.
  return static_cast<long long>(time(nullptr)) - static_cast<long long>(e.time) >= b->entry_ttl;
}

// Reads and decodes the user's entry (txn and flags for a read inside a write
// transaction). kNoRecord for a missing, undecodable or expired entry.
int ReadEntry(Block* b, DB_TXN* txn, const char* user_id, Entry* e, u_int32_t flags = 0) {
  unsigned char digest[16];
  Digest(CanonicalUser(user_id).c_str(), digest);
  DBT key = KeyOf(digest);
  // Berkeley DB allocates the bytes and Value frees them on every return; the decoded Entry has
  // its own strings.
  Value value;
  int rc = b->db->get(b->db, txn, &key, &value.dbt, flags);
  if (rc == DB_NOTFOUND) return kNoRecord;
  if (rc != 0) return MapDbCode(rc);
  if (!commonops::ldapentry::Deserialize_CacheEntry(value.dbt.data, value.dbt.size, e))
    return kNoRecord;
  // An expired record is only reported as missing, not deleted; by now *e is already filled, so
  // callers must go by the result.
  if (Expired(b, *e)) return kNoRecord;
  return 0;
}

// Writes the entry in txn.
int WriteEntry(Block* b, DB_TXN* txn, const char* user_id, const Entry& e) {
  std::string bytes;
  if (!commonops::ldapentry::Serialize_CacheEntry(e, &bytes)) return kNoMemory;
  unsigned char digest[16];
  Digest(CanonicalUser(user_id).c_str(), digest);
  DBT key = KeyOf(digest);
  DBT data;
  memset(&data, 0, sizeof data);
  // The DBT borrows the buffer of bytes, which has to live until put returns.
  data.data = bytes.data();
  data.size = static_cast<u_int32_t>(bytes.size());
  // Without flags, put replaces a record already stored under the key, so adding and updating a
  // user are the same operation.
  return MapDbCode(b->db->put(b->db, txn, &key, &data, 0));
}

// Logs the outcome of a write of the user's entry; done names it ("added ",
// "modified uid=").
void LogWrite(const char* done, const char* user_id, int rc) {
  if (rc == 0) {
    Log(QZLOG_DEBUG, "Successfully %s%s to the ldap cache - %d", done, Show(user_id), rc);
  } else if (rc == kDbDeadlock || rc == kDbKeyExist) {
    Log(QZLOG_DEBUG, "uid=%s already exists in the database", Show(user_id));
  } else {
    Log(QZLOG_ERR, "Adding %s to the ldap cache failed - %d", Show(user_id), rc);
  }
}

// The cached values of the requested names, as LdPool_GetAttrVals_S hands them out.
int ValuesOf(const Entry& e, char** names, char**** values) {
  *values = nullptr;
  // An entry without attributes succeeds with *values NULL, so callers must not take a result of 0
  // to mean that there is an array.
  if (e.names.empty()) return 0;
  size_t count = 0;
  while (names != nullptr && names[count] != nullptr) count++;
  // The result runs parallel to names and ends with NULL. For names "cn" and "mail", with two
  // values cached for cn and mail not cached, it is { {v1, v2, NULL}, {NULL}, NULL }: a missing
  // attribute gets an empty list, not a NULL slot.
  auto** out = static_cast<char***>(calloc(count + 1, sizeof(char**)));
  if (out == nullptr) return kNoMemory;
  for (size_t i = 0; i < count; i++) {
    const std::vector<std::string>* found = nullptr;
    for (size_t a = 0; a < e.names.size() && found == nullptr; a++)
      if (strcasecmp(e.names[a].c_str(), names[i]) == 0) found = &e.values[a];
    size_t n = found != nullptr ? found->size() : 0;
    out[i] = static_cast<char**>(calloc(n + 1, sizeof(char*)));
    bool ok = out[i] != nullptr;
    for (size_t v = 0; ok && v < n; v++) ok = (out[i][v] = strdup((*found)[v].c_str())) != nullptr;
    // calloc zeroed both levels, so even a partly filled result is NULL-terminated when it is
    // handed to the release function.
    if (!ok) {
      LdPool_AttrVals_Free(out);
      return kNoMemory;
    }
  }
  *values = out;
  return 0;
}

// Whether the read wrapper may answer from the entry: a usable entry (state 0) of a
// user whose cached status is active, holding every requested attribute, none of them
// a status attribute (those are always read from the directory, so a status set
// there is seen at once), satisfying the filter, and knowing its DN when one is asked
// for.
bool Serves(const Entry& e, char** names, const char* filter, bool want_dn) {
  using namespace commonops::ldapentry;
  if (e.state != 0 || !ActiveStatus(e) || (want_dn && !e.has_dn)) return false;
  // In LDAP a request without attribute names asks for all of them. The entry holds just what was
  // written to it and cannot tell whether that is everything, so the directory answers.
  if (names == nullptr || names[0] == nullptr) return false;
  for (char** n = names; *n != nullptr; n++)
    if (IsStatusAttribute(*n) || !Holds(e, *n)) return false;
  return Admits(filter, e);
}

}  // namespace

extern "C" {

int LdapCacheInit(int start_threads, int* error, const char* base_directory) {
  int ignored = 0;
  // Lets the rest of the function, and Open, write through error without testing it.
  if (error == nullptr) error = &ignored;
  Log(QZLOG_DEBUG, "Enter - LdapCacheInit");
  *error = 0;
  if (!config_get_switch(Cfg(), "local.ldap.cache.enable", 0)) {
    Log(QZLOG_NOTICE, "LdapCacheInit: Ldap Cache not enabled.\n");
    *error = kNotEnabled;
    return kNotEnabled;
  }
  Log(QZLOG_NOTICE, "LdapCacheInit: Enabling Ldap Cache.");
  g_enabled = 1;
  // A repeated call with the cache open succeeds without reading the settings again or starting
  // more threads.
  if (g_instance.load() != nullptr) return 0;

  Settings s;
  s.logfile_mb = config_get_int(Cfg(), "local.ldap.cache.logfilesizemb", 10);
  s.mempool_mb = config_get_int(Cfg(), "local.ldap.cache.mempoolsizemb", 4);
  // This limit comes from the calendar database's setting, not from a local.ldap.cache one, so
  // changing that setting affects this cache too.
  s.max_txns = config_get_int(Cfg(), "caldb.berkeleydb.maxthreads", 1000);
  const char* home = config_get_string(Cfg(), "local.ldap.cache.homedir.path", "./ldap_cache/");
  s.home = home != nullptr ? home : "./ldap_cache/";
  s.entry_ttl = config_get_int(Cfg(), "local.ldap.cache.entryttl", 3600);
  s.checkpoint_interval = config_get_int(Cfg(), "local.ldap.cache.checkpointinterval", 60);
  s.circular = config_get_switch(Cfg(), "local.ldap.cache.circularlogging", 1) ? 1 : 0;
  const ThreadSpec threads[] = {
      {LdapCacheCheckpointThreadMain, "failed to create thread (NSPR error %d)\n"},
      {LdapCacheCleanupThreadMain, "failed to create LDAP cache cleanup thread (NSPR error %d)\n"},
  };
  // With start_threads 0 neither checkpoints nor sweeps run in the background. Expired records are
  // still refused by ReadEntry, but they stay on disk until they are overwritten or
  // LdapCacheDbBatchOperation(3) is called.
  return Open(kSpec, s, base_directory, threads, start_threads ? 2 : 0, error, &g_instance,
              &g_enabled);
}

void LdapCacheUninit(int, int* error) { Shutdown(kSpec, &g_instance, &g_enabled, error); }

int LdapCacheIsEntryInCache(const char* user_id, int* state) {
  int ignored = 0;
  if (state == nullptr) state = &ignored;
  int rc = 0;
  Block* b = Instance(&rc, "LdapCacheIsEntryInCache: Ldap Cache Instance not found");
  if (b == nullptr) return rc;
  Entry e;
  // On any failed read *state becomes kNoRecord, while the return value keeps the actual code.
  // When the cache is off or not open, the function has already returned and *state is untouched.
  rc = ReadEntry(b, nullptr, user_id, &e);
  *state = rc == 0 ? static_cast<int>(e.state) : kNoRecord;
  if (rc == 0) {
    Log(QZLOG_DEBUG, "LdapCacheIsEntryInCache: Successfully got data for uid=%s from the ldap cache - %d",
        Show(user_id), rc);
  }
  Log(QZLOG_DEBUG, "LdapCacheIsEntryInCache: uid=%s, state %d", Show(user_id), *state);
  return rc;
}

int LdapCacheGetValues(const char* user_id, char** attribute_names, char**** values, int* state) {
  int ignored_state = 0;
  char*** ignored_values = nullptr;
  if (state == nullptr) state = &ignored_state;
  // A caller interested only in the state may pass NULL; the values are then built into a local
  // and released before returning.
  if (values == nullptr) values = &ignored_values;
  *values = nullptr;
  int rc = 0;
  Block* b = Instance(&rc, "Ldap Cache Instance not found");
  if (b == nullptr) return rc;
  Entry e;
  rc = ReadEntry(b, nullptr, user_id, &e);
  // Other database errors leave *state as the caller set it, unlike in LdapCacheIsEntryInCache.
  if (rc == kNoRecord) *state = kNoRecord;
  if (rc != 0) return rc;
  Log(QZLOG_DEBUG, "Successfully got data for uid=%s from the db cache - %d", Show(user_id), rc);
  *state = static_cast<int>(e.state);
  Log(QZLOG_DEBUG, "LdapCacheGetValues: uid=%s, state %d", Show(user_id), *state);
  rc = ValuesOf(e, attribute_names, values);
  if (values == &ignored_values) LdPool_AttrVals_Free(ignored_values);
  return rc;
}

int LdapCacheReplaceEntry(const char* user_id, char** attribute_names, char*** attribute_values,
                          int state) {
  // Without a DN the entry cannot answer LdapCache_GetAttrVals_S calls that ask for one; those go
  // to the directory.
  return LdapCacheReplaceEntryWithDn(user_id, nullptr, attribute_names, attribute_values, state);
}

// Stores a complete new record: attributes of an earlier record that are not passed again are
// lost, and so is its DN when dn is NULL or empty. LdapCacheModifyEntry is the way to change part
// of an entry.
int LdapCacheReplaceEntryWithDn(const char* user_id, const char* dn, char** attribute_names,
                                char*** attribute_values, int state) {
  int rc = 0;
  Block* b = Instance(&rc, "Ldap Cache Instance not found");
  if (b == nullptr) return rc;
  Entry e;
  e.time = static_cast<uint32_t>(time(nullptr));
  e.state = static_cast<uint32_t>(state);
  e.has_user = user_id != nullptr && *user_id != '\0';
  if (e.has_user) e.user = CanonicalUser(user_id);
  e.has_dn = dn != nullptr && *dn != '\0';
  if (e.has_dn) e.dn = dn;
  if (!commonops::ldapentry::FromArrays(attribute_names, attribute_values, &e)) {
    Log(QZLOG_DEBUG, "Exit - LdapCacheAddData");
    return kNoMemory;
  }
  DB_TXN* txn = nullptr;
  rc = TxnSetup(b, &txn);
  // WriteEntry runs first, as an argument, and its result decides between commit and abort. After
  // a failed TxnSetup the mutex is already released, so TxnFinish must not be called.
  if (rc == 0) rc = TxnFinish(b, txn, WriteEntry(b, txn, user_id, e));
  LogWrite("added ", user_id, rc);
  return rc;
}

int LdapCacheModifyEntry(const char* user_id, LDAPMod** modifications, int state) {
  int rc = 0;
  Block* b = Instance(&rc, "Ldap Cache Instance not found");
  if (b == nullptr) return rc;
  DB_TXN* txn = nullptr;
  rc = TxnSetup(b, &txn);
  if (rc != 0) return rc;
  // Read, change and write back in the one transaction.
  Entry e;
  // DB_RMW takes the write lock already at the read. Otherwise two transactions could both hold
  // read locks on the record and deadlock when each tries to write.
  rc = ReadEntry(b, txn, user_id, &e, DB_RMW);
  // When Apply stops at a missing attribute, the changes made before it exist only in the local e;
  // nothing is written and the stored record stays as it was.
  if (rc == 0) rc = commonops::ldapentry::Apply(modifications, &e);
  if (rc == 0) {
    // The new stamp restarts the time to live of the whole entry, including attributes this
    // modification did not touch.
    e.time = static_cast<uint32_t>(time(nullptr));
    e.state = static_cast<uint32_t>(state);
    rc = WriteEntry(b, txn, user_id, e);
  }
  rc = TxnFinish(b, txn, rc);
  // A user who is not cached, or a deletion of an attribute the entry lacks, is returned without
  // logging a failed write.
  if (rc == kNoRecord || rc == kNoAttribute) return rc;
  if (rc == kNoMemory) {
    Log(QZLOG_DEBUG, "Exit - LdapCacheAddData");
  } else {
    LogWrite("modified uid=", user_id, rc);
  }
  return rc;
}

// Applies the modifications to the caller's arrays in memory, without touching the database. The
// arrays must be ones that FreeArrays can release, as they are freed and replaced on success.
int parseLdapMod(LDAPMod** modifications, char*** attribute_names, char**** attribute_values) {
  if (attribute_names == nullptr || attribute_values == nullptr) return 22;
  Entry e;
  if (!commonops::ldapentry::FromArrays(*attribute_names, *attribute_values, &e)) return kNoMemory;
  int rc = commonops::ldapentry::Apply(modifications, &e);
  if (rc != 0) return rc;
  char** names = nullptr;
  char*** values = nullptr;
  if (!commonops::ldapentry::ToArrays(e, &names, &values)) return kNoMemory;
  // The old arrays are released only once the new ones are complete, so on every error the caller
  // still holds its arrays unchanged. If no attribute remains, both pointers become NULL.
  commonops::ldapentry::FreeArrays(*attribute_names, *attribute_values);
  *attribute_names = names;
  *attribute_values = values;
  return 0;
}

int LdapCache_GetAttrVals_S(const char* user_id, LdPoolCtx* pool, const char* base_dn, int scope,
                            const char* filter, char** attribute_names, int option1, int option2,
                            char**** values, char** dn) {
  Block* b = g_enabled.load() ? g_instance.load() : nullptr;
  // Without a place for the values the cache is not consulted, and the call goes straight to the
  // directory.
  if (b != nullptr && values != nullptr) {
    Entry e;
    // Any failed read, a database error included, falls through to the directory, so trouble in
    // the cache does not fail the lookup. Once the entry is chosen, however, running out of memory
    // is returned to the caller.
    if (ReadEntry(b, nullptr, user_id, &e) == 0 &&
        Serves(e, attribute_names, filter, dn != nullptr)) {
      int rc = ValuesOf(e, attribute_names, values);
      if (rc != 0) return rc;
      if (dn != nullptr) {
        *dn = strdup(e.dn.c_str());
        // The caller gets both the values and the DN or neither, so the values are released when
        // the copy of the DN fails.
        if (*dn == nullptr) {
          LdPool_AttrVals_Free(*values);
          *values = nullptr;
          return kNoMemory;
        }
      }
      return 0;
    }
  }
  // The directory's answer is not stored here; the cache is filled through the Replace functions.
  return LdPool_GetAttrVals_S(pool, base_dn, scope, filter, attribute_names, option1, option2,
                              values, dn);
}

int LdapCache_Modify_S(const char* user_id, LdPoolCtx* pool, const char* dn,
                       LDAPMod** modifications) {
  // The directory is changed first, and the cache follows only on success, so a rejected
  // modification never shows up in cached values.
  int rc = LdPool_Modify_S(pool, dn, modifications);
  if (rc != 0 || !g_enabled.load()) return rc;
  return LdapCacheModifyEntry(user_id, modifications, 0);
}

// Walks all records in one transaction: 1 logs each user and state, 3 deletes expired and
// undecodable records, and other values walk without effect. The block's mutex is held throughout,
// so writers wait until the walk ends.
int LdapCacheDbBatchOperation(int operation) {
  Log(QZLOG_DEBUG, "Enter - LdapCacheDbBatchOperation");
  int rc = 0;
  Block* b = Instance(&rc, "Ldap Cache Instance not found");
  if (b == nullptr) return rc;
  DB_TXN* txn = nullptr;
  rc = TxnSetup(b, &txn);
  if (rc != 0) return rc;
  DBC* cursor = nullptr;
  rc = b->db->cursor(b->db, txn, &cursor, 0);
  if (rc != 0) {
    rc = MapDbCode(rc);
    Log(QZLOG_ERR, "Cannot get a cursor for the cache database. %d", rc);
    return TxnFinish(b, txn, rc);
  }
  Walk walk;
  const time_t now = time(nullptr);
  // On a new cursor DB_NEXT starts at the first record. The loop also ends on errors, which are
  // told apart from the normal end, DB_NOTFOUND, after it.
  while ((rc = cursor->get(cursor, &walk.key, &walk.data, DB_NEXT)) == 0) {
    Entry e;
    bool decoded =
        commonops::ldapentry::Deserialize_CacheEntry(walk.data.data, walk.data.size, &e);
    if (operation == 1 && decoded) {
      Log(QZLOG_NOTICE, "uid   %s", e.user.c_str());
      Log(QZLOG_DEBUG, "            State   %d", static_cast<int>(e.state));
    }
    if (operation != 3) continue;
    Log(QZLOG_DEBUG, "Cleanup the ldap cache");
    // An undecodable record can never be served: it goes with the expired ones.
    if (decoded && static_cast<long long>(now) - e.time < b->entry_ttl) continue;
    int del = cursor->del(cursor, 0);
    // A failed deletion is logged but does not end the walk or change the result; the record
    // remains for a later sweep.
    if (del == 0)
      Log(QZLOG_DEBUG, "Successfully removed cache entry for uid: %s, TTL was expired.",
          e.user.c_str());
    else
      Log(QZLOG_ERR, "Error (%d) while trying to remove cache entry for uid: %s", MapDbCode(del),
          e.user.c_str());
  }
  // Berkeley DB requires a transaction's cursors to be closed before it commits or aborts, so this
  // must come before TxnFinish.
  cursor->close(cursor);
  // Reaching the end commits the deletions; any other cursor error aborts the transaction and
  // brings back every record deleted in this walk.
  rc = TxnFinish(b, txn, rc == DB_NOTFOUND ? 0 : MapDbCode(rc));
  Log(QZLOG_DEBUG, "Exit - CacheDbBatchOperation");
  if (rc != 0) perror("check system error");
  return rc;
}

// ---- Serialisation ------------------------------------------------------------------

int ldap_cache_ResizeBuffer(char** start, char** pos, char** last, size_t size) {
  return Resize(start, pos, last, size);
}

int ldap_cache_SerializeUInt32(char** start, char** pos, char** last, uint32_t value) {
  // The false, here and for strings, makes the buffer grow by exactly the bytes needed instead of
  // doubling.
  return AppendU32(start, pos, last, value, false);
}

int ldap_cache_SerializeDateTime(char** start, char** pos, char** last, time_t value) {
  // Keeps the low 32 bits of the time, the width of the time field in a record.
  return ldap_cache_SerializeUInt32(start, pos, last, static_cast<uint32_t>(value));
}

int ldap_cache_SerializeCalString(char** start, char** pos, char** last, const char* value) {
  return AppendString(start, pos, last, value, false);
}

// Writes the attribute part of a record: the attribute count, then for each its name, value count
// and values. One attribute "cn" with the value "Al" takes 4 + 3 + 4 + 3 = 14 bytes. A NULL list
// of values is written as a count of 0. It stops at the first error, leaving the bytes already
// appended in the buffer.
int ldap_cache_SerializeCalAttributesAndValues(char** start, char** pos, char** last,
                                               char** attribute_names,
                                               char*** attribute_values) {
  uint32_t count = 0;
  while (attribute_names != nullptr && attribute_names[count] != nullptr) count++;
  int rc = ldap_cache_SerializeUInt32(start, pos, last, count);
  for (uint32_t i = 0; i < count && rc == 0; i++) {
    rc = ldap_cache_SerializeCalString(start, pos, last, attribute_names[i]);
    char** vals = attribute_values != nullptr ? attribute_values[i] : nullptr;
    uint32_t n = 0;
    while (vals != nullptr && vals[n] != nullptr) n++;
    if (rc == 0) rc = ldap_cache_SerializeUInt32(start, pos, last, n);
    for (uint32_t v = 0; v < n && rc == 0; v++)
      rc = ldap_cache_SerializeCalString(start, pos, last, vals[v]);
  }
  return rc;
}

void LdapCacheMD5Hash(const char* text, unsigned char digest[16]) {
  // This hashes the text exactly as given. To get the key of a user's record, the login must first
  // be brought to the form CanonicalUser produces.
  if (digest != nullptr) Digest(text, digest);
}

}  // extern "C"
