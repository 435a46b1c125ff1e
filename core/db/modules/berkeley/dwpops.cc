// The store's DWP operations: requests built from the templates, replies read back
// into values and lists.
#include "dwpops.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>

#include "caldb.h"
#include "calmd5.h"
#include "dbkeys.h"
#include "serialize.h"

// What an edition compiled from this source may set in its names header: the version
// its requests carry and how a component travels in a body and comes back in a list.
#ifdef CDWP_EDITION_HEADER
#include CDWP_EDITION_HEADER
#endif
#ifndef CDWP_REQUEST_VERSION
// The text starts with "&" because Tail puts it behind an already opened query. An override has to
// do the same, and must convert to a std::string, since Tail also returns it alone.
#define CDWP_REQUEST_VERSION "&iVersion=" CDWP_VERSION
#endif
#ifndef CDWP_SERIALIZE_BODY
// An override must give 0 on success, set length to the bytes to send, and leave in block a
// pointer that free() accepts, because BuildComponentPost releases it that way.
#define CDWP_SERIALIZE_BODY(c, block, size, length) \
  caldb_pvt_SerializeComponent(c, block, size, length, 1)
#endif
#ifndef CDWP_DESERIALIZE_COMPONENT
// An override must give 0 on success and move next past the bytes it consumed; ReadList fails the
// whole list when next does not advance.
#define CDWP_DESERIALIZE_COMPONENT(cal, c, pos, remaining, next) \
  caldb_pvt_DeserializeComponent(cal, c, pos, remaining, next, 0)
#endif
#ifndef CDWP_DESERIALIZE_CALPROPS
#define CDWP_DESERIALIZE_CALPROPS caldb_pvt_DeserializeCalProps
#endif

namespace {

// Bytes in front of the data in a reply body. The status sits in bytes 2-7, so a body of exactly 8
// bytes carries a status and no data.
constexpr uint32_t kFraming = 8;
// readcalprops: two six-character numbers, then the calendar key, then the value.
constexpr uint32_t kCalPropsKeyAt = 20;
// The framing and the two numbers end at 8 + 2 * 6 = 20, where the key starts; its 16 bytes end at
// 36.
constexpr uint32_t kCalPropsValueAt = 36;
// Size of the first buffer offered to the serializer, not a limit on the component: the buffer is
// passed by address together with this size.
constexpr uint32_t kBlock = 4096;

// The declaration exists to carry the format attribute, which lets the compiler check the
// arguments against the format as it does for printf.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Returns an empty string when the formatting fails, so callers get no separate error.
std::string Format(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char* text = nullptr;
  int n = vasprintf(&text, format, ap);
  va_end(ap);
  std::string out = n >= 0 && text != nullptr ? std::string(text, n) : std::string();
  free(text);
  return out;
}

// The session and version tail of every request.
std::string Tail(const std::string& session) {
  // Without a session the id parameter is left out altogether. Session "abc" gives
  // "&id=abc&iVersion=1.0.0" with the default version text, an empty session only
  // "&iVersion=1.0.0".
  if (session.empty()) return CDWP_REQUEST_VERSION;
  return "&id=" + cdwp::Encode(session.c_str()) + CDWP_REQUEST_VERSION;
}

// Where a request goes and which calendar it is about, both taken from one qualified calendar id.
struct Target {
  std::string host;
  int port = CDWP_DEFAULT_PORT;
  std::string calid;
};

Target Parse(const char* qualified) {
  Target t;
  char* h = cdwp_host_from_url(qualified);
  char* c = cdwp_calid_from_url(qualified);
  if (h != nullptr) t.host = h;
  if (c != nullptr) t.calid = c;
  t.port = cdwp_port_from_url(qualified);
  // Both texts are this function's to release; they were copied into the strings above, and either
  // may be NULL.
  free(h);
  free(c);
  return t;
}

// A request whose text is fixed but for the session.
struct Fixed {
  // Takes the path and query without the session tail; a POST caller passes true and fills body
  // afterwards.
  explicit Fixed(std::string h, bool p = false) : head(std::move(h)), post(p) {}
  std::string head;  // path, query up to the session
  bool post = false;
  std::string body;
};

// Runs once for each send. It copies from the Fixed and leaves it unchanged, so that a resend
// after a new login differs only in the session id.
bool BuildFixed(void* arg, const std::string& session, cdwp::Request* out) {
  auto* f = static_cast<Fixed*>(arg);
  out->url = f->head + Tail(session);
  out->post = f->post;
  out->body = f->body;
  return true;
}

// A POST whose body is a component, serialised again for every send.
struct ComponentPost {
  // Holds the path and query without the tail. The component is borrowed: it has to stay alive
  // until Send returns, since a relogin serialises it again.
  std::string head;
  CALDB_COMPONENT* component;
};

// Gives false both when the buffer cannot be allocated and when the serializer fails; the
// serializer's own code does not reach the caller of Exchange.
bool BuildComponentPost(void* arg, const std::string& session, cdwp::Request* out) {
  auto* p = static_cast<ComponentPost*>(arg);
  char* block = static_cast<char*>(malloc(kBlock));
  if (block == nullptr) return false;
  uint32_t length = 0;
  // The address of block is passed, so the serializer can put another buffer in its place. For
  // that reason the bytes are read and released through block after the call, not through a saved
  // copy of the pointer.
  int rc = CDWP_SERIALIZE_BODY(p->component, &block, kBlock, &length);
  if (rc == 0) out->body.assign(block, length);
  free(block);
  if (rc != 0) return false;
  out->url = p->head + Tail(session);
  out->post = true;
  return true;
}

// arg must point to the type that build casts it to: Fixed for BuildFixed, ComponentPost for
// BuildComponentPost. The void pointer hides a mismatch from the compiler. A reply left NULL means
// that the result is a client code rather than the server's status.
int Send(cdwp_ctx* ctx, const char* op, const Target& t, cdwp::RequestBuilder build, void* arg,
         chttp_req** reply) {
  return cdwp::Exchange(ctx, op, t.host, t.port, build, arg, reply);
}

int SendFixed(cdwp_ctx* ctx, const char* op, const Target& t, Fixed* f, chttp_req** reply) {
  return Send(ctx, op, t, BuildFixed, f, reply);
}

// Numbers in the replies have the high byte first: 00 00 01 02 gives 258. Going through unsigned
// char keeps bytes from 0x80 up from being sign-extended, and reading single bytes works at any
// alignment.
uint32_t BigEndian32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(u[0]) << 24 | static_cast<uint32_t>(u[1]) << 16 |
         static_cast<uint32_t>(u[2]) << 8 | u[3];
}

// The added NUL is not counted in the length handed to callers, so a value can be used as text or
// as raw bytes. The copy is released with free().
char* Copy(const char* data, uint32_t length) {
  char* out = static_cast<char*>(malloc(length + 1));
  if (out != nullptr) {
    memcpy(out, data, length);
    out[length] = '\0';
  }
  return out;
}

// Reports code 12 under the reader's name. ReadList uses it for truncated or malformed data too,
// so this code from a list builder does not have to mean that memory ran out.
int NoMemory(const char* reader) {
  return caldb_pvt_LogAndReturnError(nullptr, 12, "%s: %d %s\n", reader, 12, strerror(12));
}

// The records of a counted list: calls read(position, remaining, &next) for each, so
// that no record is read past the data's end.
template <class ReadOne>
int ReadList(const char* reader, const char* data, uint32_t length, ReadOne read) {
  // The count takes four bytes, so an empty list is four zero bytes, not an empty buffer.
  if (data == nullptr || length < 4) return NoMemory(reader);
  uint32_t count = BigEndian32(data);
  const char* pos = data + 4;
  const char* end = data + length;
  // The count comes from the server and only bounds the loop; nothing is allocated from it. Bytes
  // left over after the last counted record are ignored.
  for (uint32_t i = 0; i < count; i++) {
    // A count larger than the data ends here. With 10 bytes, a count of 2 and a first record of 6
    // bytes, the second round finds pos at end and fails, while the first record stays in the
    // caller's list.
    if (pos >= end) return NoMemory(reader);
    const char* next = nullptr;
    // next has to lie beyond pos and at most at end. A record that consumed nothing would
    // otherwise be read again on every round, and one that claims too much would put pos outside
    // the buffer.
    if (!read(pos, static_cast<uint32_t>(end - pos), &next) || next == nullptr || next <= pos ||
        next > end) {
      return NoMemory(reader);
    }
    pos = next;
  }
  return 0;
}

}  // namespace

extern "C" {

// Appends to the caller's array, or creates one when *out is NULL. Components are appended as they
// are read, so after a failure *out still holds those before the bad record and the caller has to
// release them.
int cdwp_BuildComponentList(DB_SUBSYSTEM*, CALDB_CALPROPS* cal, int type, const char* data,
                            uint32_t length, array_t** out) {
  if (out == nullptr) return NoMemory("cdwp_BuildComponentList");
  if (*out == nullptr) *out = array_new();
  if (*out == nullptr) return NoMemory("cdwp_BuildComponentList");
  array_t* list = *out;
  return ReadList("cdwp_BuildComponentList", data, length,
                  [&](const char* pos, uint32_t remaining, const char** next) {
                    CALDB_COMPONENT* c = caldb_NewComponent(type);
                    if (c == nullptr) return false;
                    // On failure the component is not in the list yet and must be freed here; once
                    // appended, it belongs to the list.
                    if (CDWP_DESERIALIZE_COMPONENT(cal, c, pos, remaining, next) != 0) {
                      caldb_FreeComponent(&c);
                      return false;
                    }
                    array_append(list, c);
                    return true;
                  });
}

// Appends to an existing list, which lets AllServers gather the calendars of several servers in
// one array. As with the components, records read before a failure stay in it.
int cdwp_BuildCalPropList(DB_SUBSYSTEM*, const char* data, uint32_t length, array_t** list) {
  if (list == nullptr) return NoMemory("cdwp_BuildCalPropList");
  if (*list == nullptr) *list = array_new();
  if (*list == nullptr) return NoMemory("cdwp_BuildCalPropList");
  array_t* l = *list;
  return ReadList("cdwp_BuildCalPropList", data, length,
                  [&](const char* pos, uint32_t remaining, const char** next) {
                    // Zeroed memory matters: the hash-valid bit tested below must be clear unless
                    // the deserializer sets it, and caldb_FreeCalProps may get a partly filled
                    // record.
                    auto* cal = static_cast<CALDB_CALPROPS*>(calloc(1, sizeof(CALDB_CALPROPS)));
                    if (cal == nullptr) return false;
                    *next = pos;
                    // next was preset to pos, so a deserializer that reports success without
                    // moving it makes ReadList fail instead of leaving next NULL.
                    if (CDWP_DESERIALIZE_CALPROPS(cal, pos, remaining, next) != 0) {
                      caldb_FreeCalProps(&cal);
                      return false;
                    }
                    // A record that arrives without a valid hash gets the MD5 of its calendar id.
                    // The flag is set along with it, so that later code can rely on calidhash and
                    // need not compute it again.
                    if ((cal->storeflags & CALDB_CALPROPS_HASH_VALID) == 0) {
                      caldb_Log(7, "cdwp_BuildCalPropList: RelativeCalID=%s\n",
                                cal->calid != nullptr ? cal->calid : "");
                      caldb_pvt_MD5Hash(cal->calid, cal->calidhash);
                      cal->storeflags |= CALDB_CALPROPS_HASH_VALID;
                    }
                    array_append(l, cal);
                    return true;
                  });
}

// Works like the other two builders: it creates the array on demand, appends entry by entry and
// keeps what was read before a failure.
int cdwp_BuildDeleteLogList(DB_SUBSYSTEM*, const char* data, uint32_t length, array_t** list) {
  if (list == nullptr) return NoMemory("cdwp_BuildDeleteLogList");
  if (*list == nullptr) *list = array_new();
  if (*list == nullptr) return NoMemory("cdwp_BuildDeleteLogList");
  array_t* l = *list;
  return ReadList("cdwp_BuildDeleteLogList", data, length,
                  [&](const char* pos, uint32_t remaining, const char** next) {
                    CALDB_DELETELOG_ENTRY* e = caldb_NewDeleteLogEntry();
                    if (e == nullptr) return false;
                    *next = pos;
                    // As in the calendar list, next starts at pos and has to be moved. An entry
                    // that fails is freed here because the list does not own it yet.
                    if (caldb_pvt_DeserializeDeleteLogEntry(e, pos, remaining, next) != 0) {
                      caldb_FreeDeleteLogEntry(&e);
                      return false;
                    }
                    array_append(l, e);
                    return true;
                  });
}

// Hands out the value as a malloc'd copy for the caller to free. The copy is made whatever the
// status is, so a caller must release *value after a nonzero result as well.
int cdwp_readcalprops(cdwp_ctx* ctx, const char* qualified, uint8_t key[16], char** value,
                      uint32_t* length) {
  // Cleared before anything can fail, so each early return leaves NULL and 0 behind.
  if (value != nullptr) *value = nullptr;
  if (length != nullptr) *length = 0;
  Target t = Parse(qualified);
  Fixed f{"/readcalprops.dwp?iCalid=" + cdwp::Encode(t.calid.c_str())};
  chttp_req* reply = nullptr;
  int rc = SendFixed(ctx, "cdwp_readcalprops", t, &f, &reply);
  // Without a reply the result is a client code, and there is no body to read.
  if (reply == nullptr) return rc;
  cdwp::Body b = cdwp::ReplyBody(reply);
  // The body must go beyond byte 36: 50 bytes give a value of 14, while exactly 36 bytes hold a
  // key but no value. In that case key is left untouched too.
  if (b.length > kCalPropsValueAt && value != nullptr && length != nullptr) {
    if (key != nullptr) memcpy(key, b.data + kCalPropsKeyAt, 16);
    *value = Copy(b.data + kCalPropsValueAt, b.length - kCalPropsValueAt);
    if (*value == nullptr) rc = 12;
    else *length = b.length - kCalPropsValueAt;
  }
  chttp_req_delete(reply);
  // Turns a success without a value into an error of its own, so 0 from this function means that
  // *value is set. A failure status of the server is kept as it is.
  if (rc == 0 && (value == nullptr || *value == nullptr)) rc = CDWP_ERR_NO_VALUE;
  return rc;
}

// The qualified id names both the server and the calendar. The result is the server's status or a
// client code; no data is read from the reply.
int cdwp_deletecalprops(cdwp_ctx* ctx, const char* qualified, void*) {
  Target t = Parse(qualified);
  Fixed f{"/deletecalprops.dwp?iCalid=" + cdwp::Encode(t.calid.c_str())};
  chttp_req* reply = nullptr;
  int rc = SendFixed(ctx, "cdwp_deletecalprops", t, &f, &reply);
  chttp_req_delete(reply);
  return rc;
}

// key must point to 16 bytes; value may be NULL, and then the key is sent alone.
int cdwp_writecalprops(cdwp_ctx* ctx, const char* qualified, uint32_t flags,
                       const uint8_t key[16], const char* value, uint32_t length) {
  Target t = Parse(qualified);
  Fixed f{"/writecalprops.dwp?iCalid=" + cdwp::Encode(t.calid.c_str()) + "&iFlags=" +
              std::to_string(static_cast<int>(flags)),
          true};
  // The body is the raw key followed by the value, the same order in which a readcalprops reply
  // holds them from byte 20 on. Both are added by length, so zero bytes inside them are sent.
  f.body.assign(reinterpret_cast<const char*>(key), 16);
  if (value != nullptr) f.body.append(value, length);
  chttp_req* reply = nullptr;
  int rc = SendFixed(ctx, "cdwp_writecalprops", t, &f, &reply);
  chttp_req_delete(reply);
  return rc;
}

// A result of 0 with *value still NULL is possible here: the server answered with success but sent
// nothing after the framing. cdwp_store_readcomponent turns that case into CALDB_ERR_NOTFOUND.
int cdwp_readcomponent(cdwp_ctx* ctx, const char* qualified, int todo, const CALDB_COMP_HASH* key,
                       uint32_t flags, char** value, uint32_t* length) {
  if (value != nullptr) *value = nullptr;
  if (length != nullptr) *length = 0;
  if (key == nullptr) return 12;
  Target t = Parse(qualified);
  // Room for 32 characters and the terminating NUL.
  char cal[33], uid[33];
  cal_strguid(cal, sizeof cal, key->calidhash);
  cal_strguid(uid, sizeof uid, key->uidhash);
  // The key is made of the two hashes and the recurrence id as an unsigned decimal. The cast to
  // uint32_t comes first so that a negative rid is not widened to 64 bits: -1 goes out as
  // 4294967295.
  Fixed f{Format("/readcomponent.dwp?type=%s&key=%s-%s-%lu&flags=%d", todo ? "todo" : "event",
                 cal, uid, static_cast<unsigned long>(static_cast<uint32_t>(key->rid)),
                 static_cast<int>(flags))};
  chttp_req* reply = nullptr;
  int rc = SendFixed(ctx, "cdwp_readcomponent", t, &f, &reply);
  if (reply == nullptr) return rc;
  cdwp::Body b = cdwp::ReplyBody(reply);
  // Only bytes after the framing count as a value: a body of 8 bytes yields none, one of 20 bytes
  // yields 12.
  if (b.length > kFraming && value != nullptr && length != nullptr) {
    *value = Copy(b.data + kFraming, b.length - kFraming);
    if (*value == nullptr) rc = 12;
    else *length = b.length - kFraming;
  }
  chttp_req_delete(reply);
  return rc;
}

int cdwp_writecomponent(cdwp_ctx* ctx, CALDB_CALPROPS* cal, const char* qualified,
                        CALDB_COMPONENT* component, uint32_t flags) {
  if (component == nullptr) return 12;
  Target t = Parse(qualified);
  ComponentPost p{Format("/writecomponent.dwp?flags=%d&psCalid=%s&type=%s",
                         static_cast<int>(flags),
                         cdwp::Encode(cal != nullptr ? cal->calid : nullptr).c_str(),
                         component->type == CALDB_COMP_EVENT ? "event" : "todo"),
                  component};
  chttp_req* reply = nullptr;
  // p lives on this stack frame, which is enough because the builder is used only while the
  // exchange runs.
  int rc = Send(ctx, "cdwp_writecomponent", t, BuildComponentPost, &p, &reply);
  chttp_req_delete(reply);
  return rc;
}

// Unlike the write, this takes psCalid from the qualified id. The component travels as the body of
// the request, so it is required even though uid and rid are in the query.
int cdwp_deletecomponent(cdwp_ctx* ctx, const char* qualified, int todo, const char* uid,
                         int32_t rid, uint32_t flags, CALDB_COMPONENT* component) {
  if (component == nullptr) return 12;
  Target t = Parse(qualified);
  // The recurrence id is sent in hexadecimal here, not in decimal as in the read: -1 becomes
  // 0xffffffff, kept to 32 bits by the inner cast.
  ComponentPost p{Format("/deletecomponent.dwp?flags=%d&psCalid=%s&uid=%s&rid=0x%lx&type=%s",
                         static_cast<int>(flags), cdwp::Encode(t.calid.c_str()).c_str(),
                         cdwp::Encode(uid).c_str(),
                         static_cast<unsigned long>(static_cast<uint32_t>(rid)),
                         todo ? "todo" : "event"),
                  component};
  chttp_req* reply = nullptr;
  int rc = Send(ctx, "cdwp_deletecomponent", t, BuildComponentPost, &p, &reply);
  chttp_req_delete(reply);
  return rc;
}

// The client comes from record->pDwp. *out is set to NULL first, so a previous list must be
// released or stored elsewhere before the call; the new one belongs to the caller.
int cdwp_querycomponents(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal, const char* qualified,
                         int query_id, CALDB_COMPQUERYDATA* q, array_t** out) {
  if (out != nullptr) *out = nullptr;
  if (q == nullptr || record == nullptr) return 12;
  auto* ctx = static_cast<cdwp_ctx*>(record->pDwp);
  Target t = Parse(qualified);
  // The record has no members behind "r", "i" and "rcc": they go out as 0.
  Fixed f{Format("/querycomponents.dwp?calid=%s&q=%d&f=%d&c=%x&d=%x&e=%x&s=%x&r=%x&i=%d&tz=%s"
                 "&u=%s&ps=%s&ssf=%d&rcc=%d",
                 cdwp::Encode(cal != nullptr ? cal->calid : nullptr).c_str(), query_id,
                 static_cast<int>(q->options), static_cast<unsigned>(q->start),
                 static_cast<unsigned>(q->end), static_cast<unsigned>(q->statemask),
                 static_cast<unsigned>(q->rid), 0u, 0, cdwp::Encode(q->tzid).c_str(),
                 cdwp::Encode(q->uid).c_str(), cdwp::Encode(q->search).c_str(), q->matchmode, 0)};
  chttp_req* reply = nullptr;
  int rc = SendFixed(ctx, "cdwp_querycomponents", t, &f, &reply);
  if (reply == nullptr) return rc;
  cdwp::Body b = cdwp::ReplyBody(reply);
  // A reply with the status alone leaves *out NULL instead of creating an empty list.
  if (b.length > kFraming && out != nullptr) {
    int type = 0;
    // The reply's records are built as components of one type, which follows from the query id.
    caldb_pvt_ComponentTypeFromQuery(query_id, &type);
    cdwp_BuildComponentList(record, cal, type, b.data + kFraming, b.length - kFraming, out);
  }
  chttp_req_delete(reply);
  return rc;
}

// Starts by setting *out to NULL and creates a list only when data follows the framing, as
// cdwp_querycomponents does. The query's fields are passed on by position, so the format and its
// arguments must be changed together.
int cdwp_querydeletelog(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal, const char* qualified,
                        CALDB_DELETELOG_QUERYINFO* q, array_t** out) {
  if (out != nullptr) *out = nullptr;
  if (q == nullptr || record == nullptr) return 12;
  auto* ctx = static_cast<cdwp_ctx*>(record->pDwp);
  Target t = Parse(qualified);
  Fixed f{Format("/querydeletelog.dwp?calid=%s&q=%d&qm=%x&st=%x&e=%x&qc=%s&u=%s&r=%x&ct=%d&s=%d"
                 "&p=%d&rcc=%d&f=%d",
                 cdwp::Encode(cal != nullptr ? cal->calid : nullptr).c_str(),
                 static_cast<int>(q->iQueryID), q->dtTime, static_cast<unsigned>(q->dtStart),
                 static_cast<unsigned>(q->dtEnd), cdwp::Encode(q->pCalID).c_str(),
                 cdwp::Encode(q->pUID).c_str(), static_cast<unsigned>(q->dtRecurrenceID),
                 static_cast<int>(q->iType), static_cast<int>(q->iWord1),
                 static_cast<int>(q->iMaxCount), static_cast<int>(q->iCount),
                 static_cast<int>(q->iFlags))};
  chttp_req* reply = nullptr;
  int rc = SendFixed(ctx, "cdwp_querydeletelog", t, &f, &reply);
  if (reply == nullptr) return rc;
  cdwp::Body b = cdwp::ReplyBody(reply);
  if (b.length > kFraming && out != nullptr) {
    cdwp_BuildComponentList(record, cal, static_cast<int>(q->iType), b.data + kFraming,
                            b.length - kFraming, out);
  }
  chttp_req_delete(reply);
  return rc;
}

int cdwp_getservertime(DB_SUBSYSTEM* record, void*, const char* qualified, int32_t* out) {
  if (out != nullptr) *out = 0;
  if (record == nullptr) return 12;
  Target t = Parse(qualified);
  // The head ends in "?" although it has no parameters, since Tail begins with "&": without a
  // session the url is "/getservertime.dwp?&iVersion=1.0.0" by default.
  Fixed f{"/getservertime.dwp?"};
  chttp_req* reply = nullptr;
  int rc = SendFixed(static_cast<cdwp_ctx*>(record->pDwp), "cdwp_getservertime", t, &f, &reply);
  if (reply == nullptr) return rc;
  cdwp::Body b = cdwp::ReplyBody(reply);
  // The time is a four-byte number after the framing, so at least 12 bytes are needed: 00 00 0E 10
  // gives 3600. A shorter body leaves *out at 0.
  if (b.length >= kFraming + 4 && out != nullptr) {
    *out = static_cast<int32_t>(BigEndian32(b.data + kFraming));
  }
  chttp_req_delete(reply);
  return rc;
}

// Puts the result into a DBT in place of a local database read. The previous value->data is
// overwritten without being freed; the new buffer comes from malloc and is the caller's, even when
// the result is not 0.
int cdwp_store_readcalprops(DB_SUBSYSTEM* record, const char* qualified, uint8_t key[16],
                            DBT* value) {
  char* bytes = nullptr;
  uint32_t length = 0;
  int rc = cdwp_readcalprops(static_cast<cdwp_ctx*>(record->pDwp), qualified, key, &bytes,
                             &length);
  value->data = bytes;
  value->size = bytes != nullptr ? length : 0;
  return rc;
}

// Takes the same binary key as a local lookup and has its parts sent as text by
// cdwp_readcomponent.
int cdwp_store_readcomponent(DB_SUBSYSTEM* record, const char* qualified, int todo,
                             const DBT* key, uint32_t flags, DBT* value) {
  // The key's bytes are read as a CALDB_COMP_HASH below, so a shorter one is refused. This return
  // comes before value is written, which leaves the caller's DBT as it was.
  if (key == nullptr || key->data == nullptr || key->size < CALDB_COMP_KEY_SIZE) return 12;
  char* bytes = nullptr;
  uint32_t length = 0;
  int rc = cdwp_readcomponent(static_cast<cdwp_ctx*>(record->pDwp), qualified, todo,
                              static_cast<const CALDB_COMP_HASH*>(key->data), flags, &bytes,
                              &length);
  value->data = bytes;
  value->size = bytes != nullptr ? length : 0;
  // A success without a value is a component the server does not hold.
  if (rc == 0 && bytes == nullptr) rc = CALDB_ERR_NOTFOUND;
  return rc;
}

}  // extern "C"

namespace {

// The calendar query and search over every server: the open record count is the
// limit minus what was collected; a limit reached stops the round.
template <class Head>
int AllServers(DB_SUBSYSTEM* record, const char* op, uint32_t limit, bool clamp, Head head,
               array_t** out) {
  // The servers are asked one after another in configuration order, and all of them append to the
  // same *out. With no server configured the result is 0 and *out stays as passed in.
  auto* ctx = static_cast<cdwp_ctx*>(record->pDwp);
  size_t n = cdwp::ServerCount(ctx);
  if (strcmp(op, "cdwp_searchcalprops") == 0) {
    caldb_Log(7, "cdwp_searchcalprops: DWP array_count=%d\n", static_cast<int>(n));
  }
  int result = 0;
  for (size_t i = 0; i < n; i++) {
    Target t;
    t.host = cdwp::ServerHost(ctx, i);
    std::string port = cdwp::ServerPort(ctx, i);
    char* end = nullptr;
    long p = strtol(port.c_str(), &end, 10);
    // strtol stops at the first character that is not a digit, so "6000x" still gives 6000. The
    // default is used only when no number could be read at all, as for "abc" or an empty text.
    if (end == port.c_str()) {
      caldb_Log(3, "%s: bogus port %s for host %s\n", op, port.c_str(), t.host.c_str());
      caldb_Log(3, "%s: will use default port, %d instead\n", op, CDWP_DEFAULT_PORT);
      p = CDWP_DEFAULT_PORT;
    }
    t.port = static_cast<int>(p);
    if (strcmp(op, "cdwp_searchcalprops") == 0) {
      caldb_Log(7, "cdwp_searchcalprops: DWP psHost=%s;psPort=%s.\n", t.host.c_str(),
                port.c_str());
    }
    // With a limit of 100 and 30 calendars collected, the next server is asked for 70; at 100 the
    // round ends. A limit of 0 does not end it: the subtraction then gives 0 or less, which clamp
    // sends as 0. The difference is taken as int because it can be negative.
    int open = static_cast<int>(limit) - static_cast<int>(array_count(*out));
    if (open <= 0 && limit != 0) break;
    Fixed f{head(clamp && open < 0 ? 0 : open)};
    chttp_req* reply = nullptr;
    result = SendFixed(ctx, op, t, &f, &reply);
    // A server that gave no reply does not end the round; the remaining ones are still asked.
    if (reply == nullptr) continue;
    cdwp::Body b = cdwp::ReplyBody(reply);
    if (b.length > kFraming) {
      int rc = cdwp_BuildCalPropList(record, b.data + kFraming, b.length - kFraming, out);
      // Only cdwp_searchcalprops passes clamp as true, which is why the message can carry that
      // name.
      if (rc != 0 && clamp) {
        caldb_Log(3, "cdwp_searchcalprops: cdwp_BuildCalPropList failed: iError %ld\n",
                  static_cast<long>(rc));
      }
    }
    chttp_req_delete(reply);
  }
  return result;
}

}  // namespace

// Sets *out to NULL before the round, so the list holds this query's calendars only; the caller
// owns it.
extern "C" int cdwp_querycalendars(DB_SUBSYSTEM* record, int query_id,
                                   CALDB_CALPROPS_QUERYDATA* q, array_t** out) {
  if (out == nullptr || record == nullptr || q == nullptr) return 12;
  *out = nullptr;
  // Encoded once for all servers. The lambda refers to this string and to q, which works because
  // AllServers calls it before returning and does not keep it.
  std::string pattern = cdwp::Encode(q->query);
  return AllServers(record, "cdwp_querycalendars", q->limit, false,
                    [&](int open) {
                      return Format("/querycalendars.dwp?q=%d&f=%d&so=%d&ps=%s&rcc=%d", query_id,
                                    static_cast<int>(q->fields), q->searchtype, pattern.c_str(),
                                    open);
                    },
                    out);
}

// Differs from the calendar query in its path and parameters and in passing clamp, so that rcc is
// never sent as a negative number.
extern "C" int cdwp_searchcalprops(DB_SUBSYSTEM* record, const char* pattern, uint32_t flags,
                                   uint32_t option, uint32_t limit, array_t** out) {
  if (out == nullptr || record == nullptr) return 12;
  *out = nullptr;
  std::string ps = cdwp::Encode(pattern);
  return AllServers(record, "cdwp_searchcalprops", limit, true,
                    [&](int open) {
                      return Format("/searchcalprops.dwp?f=%d&so=%d&ps=%s&rcc=%d",
                                    static_cast<int>(flags), static_cast<int>(option), ps.c_str(),
                                    open);
                    },
                    out);
}
