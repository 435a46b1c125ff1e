// The identity provider's session-end listener.
#include <stdlib.h>

#include "qzlog.h"
#include "signon.h"

extern "C" void wj_event_listener(wj_sso_token token, int event, void*) {
  char* user = wj_sso_get_property(token, "UserId");
  char* zrsid = wj_sso_get_property(token, "ZRSID");
  if (zrsid == nullptr) {
    qzlog(nullptr, QZLOG_ERR, "wj_event_listener called with no ZRSID");
  } else {
    qzlog(nullptr, QZLOG_NOTICE, "session %s for %s terminated by Keystead (%d)", zrsid,
          user != nullptr ? user : "NULL", event);
    session_context* session = session_get_from_key(kt_sso_sessioninst, session_unhide(zrsid), nullptr);
    if (session != nullptr) {
      session_del(kt_sso_sessioninst, session_get_user_session(session));
      session_release(kt_sso_sessioninst, session);
    }
  }
  free(zrsid);
  free(user);
}
