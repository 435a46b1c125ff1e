// What the WCAP handlers share inside libprotoverbs: the layer's state, argument
// reading and the per-request session values.
#pragma once

#include <string>

#include "perfcount.h"
#include "visitstate.h"
#include "wcap.h"

namespace protoverbs {

inline constexpr const char* kWcap = "WCAP";
inline constexpr const char* kCalendar = "text/calendar";
inline constexpr const char* kXml = "text/xml";
inline constexpr const char* kHtml = "text/html";
inline constexpr uint32_t kAllStates = 0xFFF7FFFF;

struct Layer {
  session_context* anonymous = nullptr;
  counter_instance* counters = nullptr;
  counter_handle num_requests = 0;
  int debug_import = 0;
};
Layer& State();

// Counts the request and logs its call at Debug.
void Begin(http_request* request, const char* command);

// The argument's value (any-case name, leading blanks skipped), NULL when absent or empty.
const char* Arg(http_request* request, const char* name);
// The argument as a number, def when absent.
int IntArg(http_request* request, const char* name, int def);
// fmt-out, "text/calendar" when absent.
const char* FmtOut(http_request* request);
bool IsCalendar(const char* fmt);
bool IsXml(const char* fmt);

// The request's session, its user record, store, charset and visible id.
struct SessionValues {
  session_context* context = nullptr;
  ac_store* store = nullptr;
  const char* charset = nullptr;
  char id[SESSION_HIDDEN_ID_SIZE] = "0";
};
SessionValues Session(http_request* request);
const char* SessionCharset(http_request* request);
// The login-failed body, then headers 200; returns 0.
int LoginFailed(http_request* request, const char* fmt, const char* charset);

// Host-access check of trusted proxy hosts: 0 when the peer is one of the addresses of
// service.http.proxyauth.trustedhosts.
int TrustedProxyHost(const http_request* request);
// The client address as text, "a.b.c.d".
std::string ClientAddress(const http_request* request);

}  // namespace protoverbs
