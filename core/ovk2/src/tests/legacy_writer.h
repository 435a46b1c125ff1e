// The tests' own writer of legacy stores: the stored bytes of calendar properties,
// events, todos and their parts, laid out field by field; keys; a store directory
// of the four Berkeley DB files and caldb.conf; the bytes of every file of a
// directory, to show that a read changed nothing.
#pragma once

#include <db.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <prio.h>

#include "calmd5.h"
#include "ovk2.h"
#include "ovk2db.h"
#include "ovk_testsupport.h"
#include "strarray.h"

namespace legacytest {

// ---- Values -------------------------------------------------------------------------

class Value {
 public:
  // Writes four bytes, most significant first, whatever the machine's own order: 0x43400000
  // becomes 43 40 00 00. Returning the object lets calls be chained in the order of the stored
  // fields.
  Value& U32(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes_ += static_cast<char>((v >> shift) & 0xff);
    return *this;
  }
  // The cast keeps the two's complement bits, so -1 is stored as ff ff ff ff.
  Value& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  Value& Byte(int v) {
    bytes_ += static_cast<char>(v);
    return *this;
  }
  // The terminating zero is the only delimiter. A null text and an empty one both become a single
  // zero byte, so the stored form cannot tell them apart.
  Value& Text(const char* t) {
    if (t != nullptr) bytes_ += t;
    bytes_ += '\0';
    return *this;
  }
  // A count, then the texts: {"a", "b"} becomes 00 00 00 02 61 00 62 00. An empty list has one
  // more zero byte after its count, five zero bytes in all, and leaving it out would shift every
  // field behind it.
  Value& List(const array_t* l) {
    U32(array_count(l));
    if (array_count(l) == 0) return Byte(0);
    for (unsigned int i = 0; i < array_count(l); ++i) Text(strarray_elementat(l, i));
    return *this;
  }
  // Without an address the organizer is a single zero byte, which reads as an empty first text,
  // and the other four texts are not written. With an address all five follow, missing ones as
  // empty texts.
  Value& Organizer(const oVK2_ORGANIZER* o) {
    if (o == nullptr || o->pCalAddress == nullptr || *o->pCalAddress == '\0') return Byte(0);
    return Text(o->pCalAddress).Text(o->pCN).Text(o->pDir).Text(o->pSentBy).Text(o->pLanguage);
  }
  // Unlike List and Alarms, a count of zero is not followed by an extra byte here.
  Value& Attendees(const array_t* list) {
    U32(array_count(list));
    for (unsigned int i = 0; i < array_count(list); ++i) {
      auto* a = static_cast<const oVK2_ATTENDEE*>(array_elementat(list, i));
      Text(a->pCalAddress).Text(a->pCUType).Text(a->pRole).Text(a->pPartStat).Text(a->pCN);
      Text(a->pDir).Text(a->pSentBy).Text(a->pExtraText).Byte(a->bRSVP);
      List(a->memberList).List(a->delegatedToList).List(a->delegatedFromList);
    }
    return *this;
  }
  // Each alarm is five 32-bit numbers, three texts and three lists. When there are none, an extra
  // zero byte follows the count, as in List.
  Value& Alarms(const array_t* list) {
    U32(array_count(list));
    if (array_count(list) == 0) return Byte(0);
    for (unsigned int i = 0; i < array_count(list); ++i) {
      auto* a = static_cast<const oVK2_VALARM*>(array_elementat(list, i));
      I32(a->dtTrigger).U32(a->iDuration).U32(a->iAction).U32(a->iRepeat).U32(a->iAlarmType);
      Text(a->pUID).Text(a->pSummary).Text(a->pDescription);
      List(a->emailList).List(a->alarmList2).List(a->alarmList3);
    }
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Copies the bit-field structure into an integer with memcpy, which avoids reading it through a
// pointer of another type. Flags must be at least four bytes long, and which bit means what
// follows the compiler's bit-field layout.
template <class Flags>
uint32_t FlagWord(const Flags& f) {
  uint32_t w;
  memcpy(&w, &f, sizeof w);
  return w;
}

// Stored values carry no field names or tags, so the order of these calls is the format itself:
// moving, adding or dropping one shifts everything after it. pLink and pPrivate are not part of
// the stored value.
inline std::string EventValue(const oVK2_VEVENT& e) {
  Value v;
  v.I32(e.dtStart).I32(e.dtEnd).I32(e.dtStamp).I32(e.dtModified).I32(e.dtCreated);
  v.U32(e.iSequence).I32(e.iGeoLat).I32(e.iGeoLon).U32(FlagWord(e.flags));
  v.Organizer(e.pOrganizer).Attendees(e.pAttendees);
  for (const char* t : {e.pSummary, e.pUID, e.pDescription, e.pLocation, e.pURL, e.pClass,
                        e.pOrganizerEmail, e.pCharset, e.pLanguage, e.pStartTZID, e.pEndTZID})
    v.Text(t);
  v.Alarms(e.pAlarms);
  for (const array_t* l : {e.rDateList, e.exDateList, e.rruleList, e.exRuleList, e.relatedToList,
                           e.resourcesList, e.commentList, e.contactList, e.categoryList,
                           e.attachmentList, e.xpropList})
    v.List(l);
  return v.bytes();
}

// Close to the event layout but not the same: due and completed times replace the end, a
// percentage is added, and there are eight lists instead of eleven, without resources, comments
// and contacts. iRuntime is not stored.
inline std::string ToDoValue(const oVK2_VTODO& t) {
  Value v;
  v.I32(t.dtStart).I32(t.dtDue).I32(t.dtCompleted).I32(t.dtStamp).I32(t.dtModified);
  v.I32(t.dtCreated).U32(t.iSequence).I32(t.iPercent).I32(t.iGeoLat).I32(t.iGeoLon);
  v.U32(FlagWord(t.flags)).Organizer(t.pOrganizer).Attendees(t.pAttendees);
  for (const char* s : {t.pSummary, t.pUID, t.pDescription, t.pLocation, t.pURL, t.pClass,
                        t.pOrganizerEmail, t.pCharset, t.pLanguage, t.pStartTZID, t.pDueTZID})
    v.Text(s);
  v.Alarms(t.pAlarms);
  for (const array_t* l : {t.rDateList, t.exDateList, t.rruleList, t.exRuleList, t.relatedToList,
                           t.categoryList, t.attachmentList, t.xpropList})
    v.List(l);
  return v.bytes();
}

// Two times and the flag word, then nine texts and three lists, again told apart by position
// alone.
inline std::string CalPropsValue(const oVK2_CALPROPS& c) {
  Value v;
  v.I32(c.dtModified).I32(c.dtCreated).U32(FlagWord(c.flags));
  for (const char* t : {c.pDescription, c.pParentCalID, c.pRelativeCalID, c.pCalMaster, c.pName,
                        c.pCharset, c.pLanguage, c.pPrimaryOwner, c.pTZID})
    v.Text(t);
  v.List(c.otherOwners).List(c.childList).List(c.categoryList);
  return v.bytes();
}

// ---- Keys -----------------------------------------------------------------------------

inline std::string Md5(const std::string& text) {
  util_MD5_CTX c;
  util_MD5Init(&c);
  util_MD5Update(&c, reinterpret_cast<const unsigned char*>(text.data()),
                 static_cast<unsigned int>(text.size()));
  util_MD5Final(&c);
  // The length is given explicitly because the 16 raw digest bytes may include zeros, which would
  // otherwise end the string early.
  return std::string(reinterpret_cast<const char*>(c.digest), 16);
}

// The key is 36 bytes: 16 for the calendar id, 16 for the uid and 4 for the recurrence id.
// Occurrences of one series therefore share their first 32 bytes and differ only in the last four.
inline std::string CompKey(const std::string& calid, const std::string& uid, uint32_t rid) {
  Value v;
  v.U32(rid);
  return Md5(calid) + Md5(uid) + v.bytes();
}

// Due time, digest, then a number. With a 16-byte digest the key is 24 bytes long, and both
// numbers are stored most significant byte first.
inline std::string AlarmKey(uint32_t due, const std::string& digest, uint32_t n) {
  Value a, b;
  a.U32(due);
  b.U32(n);
  return a.bytes() + digest + b.bytes();
}

// ---- Records to measure --------------------------------------------------------------

inline char* Dup(const char* t) { return t != nullptr ? strdup(t) : nullptr; }

// The caller owns the new list. In these tests it is normally stored in a record, whose release
// function then destroys it.
inline array_t* Strings(std::initializer_list<const char*> texts) {
  array_t* l = strarray_new();
  for (const char* t : texts) strarray_append(l, t);
  return l;
}

inline std::vector<std::string> Texts(const array_t* l) {
  std::vector<std::string> out;
  for (unsigned int i = 0; i < array_count(l); ++i) {
    const char* t = strarray_elementat(l, i);
    out.emplace_back(t != nullptr ? t : "<null>");
  }
  return out;
}

// The library's release functions want the address of a pointer. Here that is the deleter's own
// parameter, so the nulling they do stays local to the call.
struct EventFree {
  void operator()(oVK2_VEVENT* e) const { ovk2_FreeEvent(&e); }
};
struct ToDoFree {
  void operator()(oVK2_VTODO* t) const { ovk2_FreeToDo(&t); }
};
struct CalPropsFree {
  void operator()(oVK2_CALPROPS* c) const { ovk2_FreeCalProps(&c); }
};
using EventPtr = std::unique_ptr<oVK2_VEVENT, EventFree>;
using ToDoPtr = std::unique_ptr<oVK2_VTODO, ToDoFree>;
using CalPropsPtr = std::unique_ptr<oVK2_CALPROPS, CalPropsFree>;

inline CalPropsPtr Calendar(const char* calid, const char* owner, unsigned read = 1,
                            unsigned write = 0) {
  // Allocated with calloc because ovk2_FreeCalProps ends with free(), and because texts and lists
  // that are not set must be null.
  CalPropsPtr c(static_cast<oVK2_CALPROPS*>(calloc(1, sizeof(oVK2_CALPROPS))));
  c->dtModified = 1000000100;
  c->dtCreated = 1000000000;
  c->flags.readAccess = read;
  c->flags.writeAccess = write;
  c->pRelativeCalID = Dup(calid);
  c->pPrimaryOwner = Dup(owner);
  c->pName = Dup(calid);
  return c;
}

// A timed event with a text of every kind, an organizer, an attendee and an alarm.
inline EventPtr FullEvent(const char* uid, int32_t start, int32_t end) {
  EventPtr e(ovk2_NewEvent());
  e->dtStart = start;
  e->dtEnd = end;
  // The three stamps lie at different distances from the start, 300, 200 and 100 seconds, so a
  // reader or mapping that mixes them up gives a visibly wrong value.
  e->dtStamp = start - 300;
  e->dtModified = start - 200;
  e->dtCreated = start - 100;
  e->iSequence = 7;
  // Degrees times one million: 48856614 stands for 48.856614, and the negative longitude also
  // exercises the sign.
  e->iGeoLat = 48856614;
  e->iGeoLon = -2352222;
  e->flags.priority = 5;
  e->flags.status = 2;
  e->flags.bFlag16 = 1;
  e->pSummary = Dup("Planning");
  e->pUID = Dup(uid);
  e->pDescription = Dup("Quarterly plan");
  e->pLocation = Dup("Room 4");
  e->pClass = Dup("PUBLIC");
  e->pOrganizerEmail = Dup("alice@example.com");
  e->pCharset = Dup("utf-8");
  e->pLanguage = Dup("en");
  e->pStartTZID = Dup("Europe/Paris");
  e->pEndTZID = Dup("Europe/Paris");
  e->pOrganizer = ovk2_NewOrganizer();
  e->pOrganizer->pCalAddress = Dup("alice@example.com");
  e->pOrganizer->pCN = Dup("Alice");
  e->pOrganizer->pLanguage = Dup("en");
  oVK2_ATTENDEE* a = ovk2_NewAttendee();
  a->pCalAddress = Dup("bob@example.com");
  a->pCUType = Dup("INDIVIDUAL");
  a->pRole = Dup("REQ-PARTICIPANT");
  a->pPartStat = Dup("TENTATIVE");
  a->pCN = Dup("Bob");
  a->pExtraText = Dup("extra");
  a->bRSVP = 1;
  a->delegatedToList = Strings({"carol@example.com"});
  e->pAttendees = array_new();
  // The array holds the bare pointer; from here on the event owns the attendee and frees it
  // through ovk2_FreeAttendee.
  array_append(e->pAttendees, a);
  oVK2_VALARM* alarm = ovk2_NewAlarm();
  alarm->dtTrigger = start - 900;
  alarm->iDuration = 300;
  alarm->iRepeat = 2;
  alarm->iAlarmType = 9;
  alarm->pUID = Dup("alarm-1");
  alarm->pSummary = Dup("Reminder");
  alarm->pDescription = Dup("Planning soon");
  alarm->emailList = Strings({"alice@example.com", "bob@example.com"});
  e->pAlarms = array_new();
  array_append(e->pAlarms, alarm);
  e->rruleList = Strings({"FREQ=WEEKLY;COUNT=4"});
  e->exDateList = Strings({"20270112T090000Z"});
  // The empty second text checks that an empty element is kept and counted rather than dropped.
  e->categoryList = Strings({"work", ""});
  e->xpropList = Strings({"X-ONE:1"});
  return e;
}

// The other times are derived from due, with the start one day before it. Status and runtime keep
// the values from ovk2_NewToDo.
inline ToDoPtr FullToDo(const char* uid, int32_t due, int32_t completed) {
  ToDoPtr t(ovk2_NewToDo());
  t->dtStart = due - 86400;
  t->dtDue = due;
  t->dtCompleted = completed;
  t->dtStamp = due - 5000;
  t->dtModified = due - 4000;
  t->dtCreated = due - 3000;
  t->iSequence = 3;
  // A completed time of 0 means not completed, which gives 40 percent; with a completed time it is
  // 100.
  t->iPercent = completed != 0 ? 100 : 40;
  t->flags.priority = 1;
  t->flags.bDtDueIsDate = 1;
  t->flags.bFlag18 = 1;
  t->pSummary = Dup("Report");
  t->pUID = Dup(uid);
  t->pOrganizerEmail = Dup("alice@example.com");
  t->pDueTZID = Dup("UTC");
  oVK2_VALARM* alarm = ovk2_NewAlarm();
  alarm->dtTrigger = due - 3600;
  alarm->iAction = 1;
  alarm->pUID = Dup("todo-alarm");
  t->pAlarms = array_new();
  array_append(t->pAlarms, alarm);
  t->relatedToList = Strings({"parent-task"});
  t->attachmentList = Strings({"http://example.com/a"});
  return t;
}

// ---- A store directory -----------------------------------------------------------------

// A legacy store written by the tests: put records, then Close() before reading.
// A transactional store is written through an environment of its own, which leaves
// its region and log files beside the databases.
class Store {
 public:
  // Creates the four databases, empty. A null version leaves out caldb.conf, which gives a
  // directory without a version. Failures are reported by EXPECT and do not stop the constructor.
  explicit Store(const char* version = "1.0.0 [BerkeleyDB]", bool transactional = false)
      : dir_("legacystore") {
    uint32_t open_flags = DB_CREATE;
    if (transactional) {
      EXPECT_EQ(0, db_env_create(&env_, 0));
      EXPECT_EQ(0, env_->open(env_, dir_.path().c_str(),
                              DB_CREATE | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN,
                              0644));
      // The writes here pass no transaction of their own, so in a transactional environment the
      // open and each put are committed automatically.
      open_flags |= DB_AUTO_COMMIT;
    }
    if (version != nullptr)
      ovktest::WriteFile(dir_.file("caldb.conf"),
                         std::string("caldb.version= \"") + version + "\"\n", 0644);
    const struct {
      const char* name;
      int (*compare)(DB*, const DBT*, const DBT*);
    } files[] = {{"events.db", EventKeyCompare},
                 {"todos.db", EventKeyCompare},
                 {"calprops.db", CalPropsKeyCompare},
                 {"alarms.db", AlarmKeyCompare}};
    for (const auto& f : files) {
      DB* db = nullptr;
      EXPECT_EQ(0, db_create(&db, env_, 0));
      db->set_pagesize(db, 4096);
      // The comparison function must be set before the open, and it fixes the order of the tree on
      // disk. Whoever opens these files later must use the same one, or lookups go astray.
      db->set_bt_compare(db, f.compare);
      // Inside an environment names are relative to its home directory; without one the full path
      // is needed.
      std::string name = env_ != nullptr ? f.name : dir_.file(f.name);
      EXPECT_EQ(0, db->open(db, nullptr, name.c_str(), nullptr, DB_BTREE, open_flags, 0644));
      dbs_[f.name] = db;
    }
  }
  // The body runs before the members are destroyed, so the databases are closed while dir_ still
  // exists.
  ~Store() { Close(); }
  const std::string& home() const { return dir_.path(); }
  std::string file(const char* name) const { return dir_.file(name); }

  // Putting the same key twice replaces the first value. The file must be one of the four names,
  // and the store still open: after Close() the map is empty and at() throws.
  void Put(const char* file, const std::string& key, const std::string& value) {
    DB* db = dbs_.at(file);
    DBT k, v;
    // Berkeley DB requires the unused fields of a DBT to be zero, so both are cleared before data
    // and size are set.
    memset(&k, 0, sizeof k);
    memset(&v, 0, sizeof v);
    k.data = const_cast<char*>(key.data());
    k.size = static_cast<u_int32_t>(key.size());
    v.data = const_cast<char*>(value.data());
    v.size = static_cast<u_int32_t>(value.size());
    // On failure this returns from Put only; the calling test carries on with the failure
    // recorded.
    ASSERT_EQ(0, db->put(db, nullptr, &k, &v, env_ != nullptr ? DB_AUTO_COMMIT : 0));
  }
  void PutCalendar(const oVK2_CALPROPS& c) {
    // The key comes from the record's own id, so pRelativeCalID must be set.
    Put("calprops.db", Md5(c.pRelativeCalID), CalPropsValue(c));
  }
  void PutEvent(const char* calid, const oVK2_VEVENT& e, uint32_t rid = 0) {
    Put("events.db", CompKey(calid, e.pUID, rid), EventValue(e));
  }
  void PutToDo(const char* calid, const oVK2_VTODO& t, uint32_t rid = 0) {
    Put("todos.db", CompKey(calid, t.pUID, rid), ToDoValue(t));
  }
  // A link record in calid for the event uid of linked.
  void PutEventLink(const char* calid, const char* uid, const char* linked, uint32_t rid = 0) {
    EventPtr link(ovk2_NewEvent());
    link->pUID = Dup(uid);
    link->pURL = Dup(linked);
    PutEvent(calid, *link, rid);
  }
  void PutToDoLink(const char* calid, const char* uid, const char* linked, uint32_t rid = 0) {
    ToDoPtr link(ovk2_NewToDo());
    link->flags.bLink = 1;
    link->pUID = Dup(uid);
    link->pURL = Dup(linked);
    PutToDo(calid, *link, rid);
  }
  // Databases are closed before their environment, as Berkeley DB demands. Clearing the map and
  // the pointer lets the destructor call this again without effect.
  void Close() {
    for (auto& [name, db] : dbs_) db->close(db, 0);
    dbs_.clear();
    if (env_ != nullptr) env_->close(env_, 0);
    env_ = nullptr;
  }

 private:
  ovktest::TempDir dir_;
  DB_ENV* env_ = nullptr;
  std::map<std::string, DB*> dbs_;
};

// Every file of a directory with its mode, size and digest.
inline std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  DIR* d = opendir(dir.c_str());
  // A directory that cannot be opened gives an empty map, the same as an empty directory.
  if (d == nullptr) return files;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    stat((dir + "/" + name).c_str(), &st);
    std::string bytes = ovktest::ReadFile(dir + "/" + name);
    std::string digest;
    // Two hex digits for each byte, high half first: 0x4f becomes "4f". The unsigned type matters,
    // as a negative char would index before the table.
    for (unsigned char c : Md5(bytes)) {
      static const char kHex[] = "0123456789abcdef";
      digest += kHex[c >> 4];
      digest += kHex[c & 15];
    }
    // Modification times are left out, so two snapshots are equal when names, modes and contents
    // are, even if a file was rewritten with the same bytes.
    files[name] = std::to_string(st.st_mode) + " " + std::to_string(bytes.size()) + " " + digest;
  }
  closedir(d);
  return files;
}

// The reader's working copies in dir.
inline std::vector<std::string> WorkingCopies(const std::string& dir) {
  // The names come in directory order, which is not sorted; an empty result means no copy was left
  // or the directory could not be opened.
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d))
      if (strncmp(e->d_name, "ovk2copy.", 9) == 0) out.emplace_back(e->d_name);
    closedir(d);
  }
  return out;
}

// An NSPR stream into a file of its own; Text() closes it and gives what was written.
class Captured {
 public:
  Captured() : dir_("legacyout") {
    fd_ = PR_Open(dir_.file("out").c_str(), PR_WRONLY | PR_CREATE_FILE | PR_TRUNCATE, 0600);
  }
  // Closes the stream only if Text() has not done so already.
  ~Captured() {
    if (fd_ != nullptr) PR_Close(fd_);
  }
  PRFileDesc* fd() const { return fd_; }
  // The file is read only after the stream is closed. From then on fd() gives null, so later dumps
  // to it write nothing, while another Text() returns the same contents.
  std::string Text() {
    if (fd_ != nullptr) PR_Close(fd_);
    fd_ = nullptr;
    return ovktest::ReadFile(dir_.file("out"));
  }

 private:
  ovktest::TempDir dir_;
  PRFileDesc* fd_ = nullptr;
};

}  // namespace legacytest
