// The I/O-complete and close callbacks shared by the daemons.
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "visitstate_http.h"

namespace {

// The format must take six unsigned values in the order year, month, day, hour, minute, second.
// tm_year counts from 1900 and tm_mon from 0, hence the additions.
void FormatLocal(time_t t, const char* format, char* out, size_t size) {
  struct tm tm;
  localtime_r(&t, &tm);
  snprintf(out, size, format, static_cast<unsigned>(tm.tm_year + 1900),
           static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday),
           static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min),
           static_cast<unsigned>(tm.tm_sec));
}

}  // namespace

extern "C" {

int session_http_iocomplete(session_table* table, http_request* request) {
  if (request == nullptr) return 0;
  auto* session = static_cast<session_context*>(request->session);
  if (session != nullptr && session_get_inuse(session)) session_release(table, session);
  // Cleared even if nothing was released, so that a later callback on this request does not touch
  // a session it no longer holds.
  request->session = nullptr;
  return 0;
}

int session_http_close(http_request* request) {
  if (request == nullptr) return 0;
  auto* session = static_cast<session_context*>(request->session);
  session_user* user = session != nullptr ? session_get_user_session(session) : nullptr;
  if (request->out != nullptr && request->out->logfd != -1) {
    // Requests without a session or with an empty userid get no DISCONNECT line, but their log
    // descriptor is still closed below.
    if (user != nullptr && user->userid[0] != '\0') {
      char head[256];
      char tail[256];
      char login[64];
      FormatLocal(user->logintime, "%u/%u/%u %u:%02u:%02u", login, sizeof login);
      snprintf(head, sizeof head, "DISCONNECT %s %s - ", user->userid, login);
      FormatLocal(time(nullptr), "%u/%u/%u %u:%02u:%02u\n", tail, sizeof tail);
      // The connection log is best effort.
      ssize_t n = write(request->out->logfd, head, strlen(head));
      // The tail, which ends the line, is written after the head has gone out without an error.
      if (n >= 0) n = write(request->out->logfd, tail, strlen(tail));
      (void)n;
    }
    close(request->out->logfd);
    // Marks the descriptor as closed, so a second call neither logs nor closes a number that may
    // have been reused.
    request->out->logfd = -1;
  }
  if (request->sslstate != nullptr) {
    // Applies to a session that has no userid; it needs the SSL state, so it comes before the
    // free.
    if (user != nullptr && user->userid[0] == '\0') prot_ssl_invalidate_session(request->sslstate);
    prot_ssl_free(request->sslstate);
    request->sslstate = nullptr;
  }
  return 0;
}

}  // extern "C"
