// The command handlers: version check, session check, the store's serialised-data
// operation and the framed reply.
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "array.h"
#include "calargs.h"
#include "caldb.h"
#include "internal/ledgerwire.h"
#include "qzlog.h"
#include "sdop.h"
#include "sdwp.h"
#include "strarray.h"

namespace sdwp {
namespace {

// The count fields that follow the status.
enum class Counts { kNone, kZero, kCalProps };

struct Command {
  uint32_t op;
  Counts counts;
  bool write;  // POST with a body: 204 without one
};

constexpr Command kReadCalProps = {CALDB_SDOP_READCALPROPS, Counts::kCalProps, false};
constexpr Command kDeleteCalProps = {CALDB_SDOP_DELETECALPROPS, Counts::kZero, false};
constexpr Command kWriteCalProps = {CALDB_SDOP_WRITECALPROPS, Counts::kZero, true};
constexpr Command kReadComponent = {CALDB_SDOP_READCOMPONENT, Counts::kNone, false};
constexpr Command kWriteComponent = {CALDB_SDOP_WRITECOMPONENT, Counts::kZero, true};
constexpr Command kDeleteComponent = {CALDB_SDOP_DELETECOMPONENT, Counts::kZero, false};
constexpr Command kQueryComponents = {CALDB_SDOP_QUERYCOMPONENTS, Counts::kNone, false};
constexpr Command kQueryCalendars = {CALDB_SDOP_QUERYCALENDARS, Counts::kNone, false};
constexpr Command kSearchCalProps = {CALDB_SDOP_SEARCHCALPROPS, Counts::kNone, false};
constexpr Command kQueryDeleteLog = {CALDB_SDOP_QUERYDELETELOG, Counts::kNone, false};
constexpr Command kGetServerTime = {CALDB_SDOP_GETSERVERTIME, Counts::kNone, false};
constexpr Command kVersion = {CALDB_SDOP_VERSION, Counts::kZero, false};

// The request's arguments as the store takes them; freed with the object.
class Args {
 public:
  explicit Args(http_request* request) {
    if (request->nargs > 0 && request->args != nullptr)
      cal_parseutil_to_calstrarray(&array_, request->nargs, request->args);
  }
  ~Args() {
    if (array_ != nullptr) strarray_free_and_destroy(&array_);
  }
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;
  array_t* get() const { return array_; }

 private:
  array_t* array_ = nullptr;
};

// The format-5 store's layer takes one call at a time; the plug-in serves any number.
std::mutex gFormat5Calls;

// Runs the command in the store and writes its framed reply. checked: the version
// and the session are checked first (every command but the version).
void Execute(http_request* request, const Command& c, char* body, uint32_t length, bool checked) {
  Args args(request);
  CALDB_SDOP record = {c.op, args.get(), body, length};
  const bool format5 = gFormat5.record != nullptr;
  if (checked) {
    if ((format5 ? CheckFormat5Version(request) : sdwp_checkversion(request)) != 0) {
      PrintHeadOnly(request, SDWP_STATUS_VERSION);
      return;
    }
    if (request->session == nullptr) {
      PrintHeadOnly(request, SDWP_STATUS_NO_SESSION);
      return;
    }
  }
  char* payload = nullptr;
  uint32_t size = 0;
  int status = 0;
  if (format5) {
    std::lock_guard<std::mutex> one_at_a_time(gFormat5Calls);
    status = gFormat5.serialized(gFormat5.record, nullptr, &record, &payload, &size);
  } else {
    status = caldb_GetSerializedData(gtpsDWP_mimetype, &record, &payload, &size);
  }
  sdwp_print_version(request, gtpsDWP_response_version);
  sdwp_print_integer(request, status);
  switch (c.counts) {
    case Counts::kNone:
      break;
    case Counts::kZero:
      sdwp_print_integer(request, 0);
      break;
    case Counts::kCalProps:
      // The properties' key (16 bytes) leads the payload.
      if (size >= 16) {
        sdwp_print_integer(request, 1);
        sdwp_print_integer(request, 16);
      } else {
        sdwp_print_integer(request, 0);
      }
      break;
  }
  if (payload != nullptr && size > 0) prot_write(request->body, payload, size);
  free(payload);
  PrintHeaders(request, c.write && (body == nullptr || length == 0) ? 204 : 200);
}

int Get(http_request* request, const Command& c) {
  if (request == nullptr) return 0;
  Execute(request, c, nullptr, 0, true);
  return 0;
}

int Post(http_request* request, const Command& c, char* body, int length) {
  if (request == nullptr) return 0;
  if (length <= 0) body = nullptr;
  Execute(request, c, body, body != nullptr ? static_cast<uint32_t>(length) : 0, true);
  return 0;
}

}  // namespace

int CheckFormat5Version(http_request* request) {
  const char* version = request != nullptr && request->args != nullptr
                            ? cal_parseutil_arg_value(request->args, "iVersion")
                            : nullptr;
  if (version == nullptr) return 0;
  qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT,
        "DWP checkversion: a request with dwp version %s to a format-5 store refused", version);
  return SDWP_STATUS_VERSION;
}

}  // namespace sdwp

using namespace sdwp;

extern "C" {

int sdwp_checkversion(http_request* request) {
  const char* version =
      request != nullptr && request->args != nullptr ? cal_parseutil_arg_value(request->args, "iVersion")
                                                     : nullptr;
  if (version == nullptr) {
    qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT,
          "DWP checkversion(current version %s): Request is coming from a old almanor - no dwp "
          "version",
          SDWP_VERSION);
    return SDWP_STATUS_VERSION;
  }
  if (strcmp(version, SDWP_VERSION) != 0) {
    qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT,
          "DWP checkversion(current version %s): Request is coming from a old almanor with dwp "
          "version %s",
          SDWP_VERSION, version);
    return SDWP_STATUS_VERSION;
  }
  qzlog(nullptr, QZLOG_DEBUG | QZLOG_FAC_GENERAL,
        "DWP checkversion(current version %s): succeeded.  dwp version is %s", SDWP_VERSION,
        version);
  return 0;
}

int sdwp_readcalprops(http_request* request) { return Get(request, kReadCalProps); }
int sdwp_deletecalprops(http_request* request) { return Get(request, kDeleteCalProps); }
int sdwp_readcomponent(http_request* request) { return Get(request, kReadComponent); }
int sdwp_querycomponents(http_request* request) { return Get(request, kQueryComponents); }
int sdwp_querycalendars(http_request* request) { return Get(request, kQueryCalendars); }
int sdwp_searchcalprops(http_request* request) { return Get(request, kSearchCalProps); }
int sdwp_querydeletelogentries(http_request* request) { return Get(request, kQueryDeleteLog); }
int sdwp_getservertime(http_request* request) { return Get(request, kGetServerTime); }

int sdwp_writecalprops(http_request* request, char* body, int length) {
  return Post(request, kWriteCalProps, body, length);
}
int sdwp_writecomponent(http_request* request, char* body, int length) {
  return Post(request, kWriteComponent, body, length);
}
int sdwp_deletecomponent(http_request* request, char* body, int length) {
  return Post(request, kDeleteComponent, body, length);
}

int sdwp_version(http_request* request, const char* method) {
  if (request == nullptr) return 0;
  if (method != nullptr && strcmp(method, "HEAD") == 0) {
    protstream* out = request->out->prot;
    char date[40];
    FormatDate(date, sizeof date);
    size_t length = 0;
    prot_memory_bytes(request->body, &length);
    prot_printf(out, "%s %d\r\n", request->protocol, 200);
    prot_printf(out, "Date: %s\r\n", date);
    prot_printf(out, "Content-type: %s\r\n", gtpsDWP_mimetype);
    prot_printf(out, "Content-length: %u\r\n", static_cast<unsigned>(length));
    prot_printf(out, "Last-modified: %s\r\n", date);
    prot_printf(out, "Pragma: no-cache, httppc=1, dwp=%s\r\nExpires: 0\r\nCache-Control: no-cache\r\n",
                SDWP_VERSION);
    if (request->keepalive) prot_printf(out, "%s", KEEP_ALIVE);
    prot_printf(out, "Server: oVK/%s DWPD/%s\r\n", "6.1", "6.1");
    prot_printf(out, "\r\n");
    return 0;
  }
  Execute(request, kVersion, nullptr, 0, false);
  return 0;
}

}  // extern "C"
