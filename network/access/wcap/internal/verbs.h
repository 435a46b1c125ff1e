// What the WCAP handlers share inside libprotoverbs: the layer's state, argument
// reading and the per-request session values.
#pragma once

#include <string>

#include "loginlimit.h"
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

// One password check under the limit on password guessing (loginlimit.h): admitted()
// is false while the login id is refused from the client address, or its address or
// login id is throttled beyond the longest wait. Report the outcome of an admitted
// check with Failed or Succeeded; when throttled, the end of the attempt holds the
// request's answer until the check's turn.
class LoginAttempt {
 public:
  LoginAttempt(http_request* request, const std::string& login, const std::string& address);
  ~LoginAttempt();
  LoginAttempt(const LoginAttempt&) = delete;
  LoginAttempt& operator=(const LoginAttempt&) = delete;
  bool admitted() const { return admitted_; }
  // Counts the failure; the failure that starts a refusal period logs it.
  void Failed();
  // A right password clears the login id's failures.
  void Succeeded();

 private:
  http_request* request_;
  loginlimit_attempt attempt_;
  bool admitted_ = false;
  bool failed_ = false;
};

// The pause of a failed login: the reply is sent two seconds later, without holding
// the thread when the engine can defer it.
void PauseFailedLogin(http_request* request);

// Host-access check of trusted proxy hosts: 0 when the peer is one of the addresses of
// service.http.proxyauth.trustedhosts.
int TrustedProxyHost(const http_request* request);
// The client address as text, "a.b.c.d".
std::string ClientAddress(const http_request* request);

// Bind login and credential for reading another user's public attributes with the
// requester's rights: the target domain's calendar administrator, else the site
// administrator. Empty without service.wcap.userprefs.ldapproxyauth.
void ProxyCredentials(const char* target, std::string* uid, std::string* cred);

}  // namespace protoverbs
