// State of the library and the helpers its files share.
#pragma once

#include <stdint.h>

#include <atomic>

#include "sdop.h"
#include "webengine.h"

namespace sdwp {

// The Content-type of every reply and the first argument of the store's operation.
inline constexpr const char* gtpsDWP_mimetype = "bin/dwp";
// The first two bytes of every reply body.
inline constexpr const char* gtpsDWP_response_version = "20";
inline constexpr const char* KEEP_ALIVE = "Connection: Keep-Alive\r\n";
inline constexpr const char* DATE_FMT = "%a, %d %b %Y %H:%M:%S GMT";

// caldb.dwp.md5: replies carry the raw MD5 digest of their body. Rewritten by a
// refresh while replies are being finished.
extern std::atomic<int> bGenMD5;

// Finishes a reply whose body is complete: the header block with the HTTP status,
// the body's length and, with bGenMD5, the body's digest.
void PrintHeaders(http_request* request, int http_status);

// The current time in DATE_FMT.
void FormatDate(char* buffer, size_t size);

// A head-only reply ("20" and status) with HTTP status 200.
void PrintHeadOnly(http_request* request, int status);

// A home that holds a format-5 store is served through libledgerbase, loaded on its
// own (its names stay out of the process's), rather than through the store plug-in.
// Its front ends send no protocol version. Set by sdwp_init, read by the handlers.
struct Format5 {
  void* library = nullptr;
  void* record = nullptr;  // the edition's database handle; NULL: the plug-in serves
  int (*serialized)(void* record, const char* unused, CALDB_SDOP* op, char** payload,
                    uint32_t* length) = nullptr;
  int (*close)(void* record) = nullptr;
};
extern Format5 gFormat5;

// The version check of a request to a format-5 store: 0 without a version (as its
// front ends send them), else 2000.
int CheckFormat5Version(http_request* request);

}  // namespace sdwp
