// Logout of a request's session.
#include "wireshared.h"

// Deletes the session by its user-session record; the result is 0 with or without one.
extern "C" int access_logout(http_request* request) {
  if (request == nullptr || request->session == nullptr) return 0;
  auto* session = static_cast<session_context*>(request->session);
  session_del(nullptr, session_get_user_session(session));
  return 0;
}
