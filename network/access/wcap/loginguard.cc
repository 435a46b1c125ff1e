// The WCAP side of the limit on password guessing (loginlimit.h) and the pause of a
// failed login.
#include "internal/verbs.h"
#include "loginlimit.h"
#include "torvo.h"
#include "webengine.h"

namespace protoverbs {

LoginAttempt::LoginAttempt(http_request* request, const std::string& login,
                           const std::string& address)
    : request_(request) {
  admitted_ = loginlimit_begin(&attempt_, login.c_str(), address.c_str(), "plaintext") == 1;
}

// After the answer was made (a failure's pause included): a throttled check's answer
// leaves at its turn, never earlier than a failure's pause.
LoginAttempt::~LoginAttempt() {
  if (!admitted_ || attempt_.delay_ms <= 0 || request_ == nullptr) return;
  if (failed_ && attempt_.delay_ms <= 2000) return;
  http_defer_reply(request_, attempt_.delay_ms);
}

void LoginAttempt::Failed() {
  if (!admitted_) return;
  failed_ = true;
  loginlimit_failed(&attempt_);
}

void LoginAttempt::Succeeded() {
  if (admitted_) loginlimit_succeeded(&attempt_);
}

void PauseFailedLogin(http_request* request) {
  if (http_defer_reply(request, 2000) != 0) torvo_sleep(2);
}

}  // namespace protoverbs
