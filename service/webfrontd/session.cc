// Sessions of the request entry: lookup by hidden id, the anonymous session, the
// release of a session's data.
#include <string.h>
#include <strings.h>

#include <string>
#include <string_view>

#include "acstore.h"
#include "caldb.h"
#include "calfile.h"
#include "callang.h"
#include "calservice.h"
#include "internal/frontend.h"
#include "ovk_calid.h"
#include "signon.h"
#include "userattr.h"
#include "webfrontd.h"
#include "wireshared.h"

namespace webfrontd {
namespace {

// Attribute indexes for userattr_get_string, used when the anonymous user's entry is read.
constexpr int kPreferredLanguage = 2;
constexpr int kCalendar = 3;

// The value of the "id" field of a multipart/form-data body; empty when it has none.
std::string MultipartId(std::string_view body, std::string_view boundary) {
  // An empty boundary would make the delimiter a bare "--", which could match anywhere in the
  // body.
  if (boundary.empty()) return "";
  std::string delimiter = "--" + std::string(boundary);
  size_t at = body.find(delimiter);
  while (at != std::string_view::npos) {
    size_t start = at + delimiter.size();
    size_t head_end = body.find("\r\n\r\n", start);
    if (head_end == std::string_view::npos) return "";
    std::string head(body.substr(start, head_end - start));
    // The value ends at the line break before the next delimiter, so a part that is cut off yields
    // no id. With boundary B, a value 42 is followed by "\r\n--B", and the two bytes between
    // head_end + 4 and next are returned.
    size_t next = body.find("\r\n" + delimiter, head_end + 4);
    if (next == std::string_view::npos) return "";
    if (strcasestr(head.c_str(), "name=\"id\"") != nullptr)
      return std::string(body.substr(head_end + 4, next - head_end - 4));
    // Steps over the line break to land on the delimiter itself. After the closing "--B--" no
    // blank line follows, so the search for a part head ends the loop with an empty result.
    at = next + 2;
  }
  return "";
}

// The boundary of a Content-Type header value: the text after "boundary=", without
// quotes, up to a ";" or blank.
std::string Boundary(const char* content_type) {
  const char* b = content_type ? strcasestr(content_type, "boundary=") : nullptr;
  if (b == nullptr) return "";
  std::string out = b + strlen("boundary=");
  // For boundary="X1"; charset=utf-8 the opening quote is dropped and the text cut at the next
  // one, giving X1. Without quotes, the final cut at ";" gives the same.
  if (!out.empty() && out[0] == '"') {
    out.erase(0, 1);
    out = out.substr(0, out.find('"'));
  }
  return out.substr(0, out.find_first_of("; \t"));
}

}  // namespace

// On success the session holds the new store, which http_session_data_cb later deletes. On failure
// the session is left without data and the caller must give it back.
int BuildSessionStore(session_context* session, const char* user_id) {
  ac_store* store = acstore_new(user_id, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr);
  if (store == nullptr) return -1;
  session_set_data(session, store);
  renew_session_context(session, user_id, nullptr, nullptr);
  return 0;
}

// Properties already loaded count as success and are not read again. The calendar database must be
// open, which is why real_main opens it before anonymous_session_init.
int ReadStoreCalprops(ac_store* store) {
  if (store == nullptr || store->defaultcalid == nullptr) return -1;
  if (store->calprops != nullptr) return 0;
  return caldb_ReadCalProps(nullptr, store->defaultcalid, &store->calprops) == 0 ? 0 : -1;
}

}  // namespace webfrontd

using namespace webfrontd;

extern "C" {

// Sources are tried in order: hidden_id, the "id" argument, then a multipart body. No id gives the
// anonymous session, while an id that finds no session gives null, so callers must tell the two
// apart. A session found here is held for the request and released by webfrontd_iocomplete_cb or
// webfrontd_head_cb; the failing paths below release it themselves.
session_context* webfrontd_session_get(http_request* request, const char* hidden_id,
                                       const char* body, int length, int raw,
                                       int check_timeout) {
  std::string text;
  bool from_request = false;
  if (hidden_id != nullptr) {
    // An "id" argument that is present but empty also stops the search: the body is not looked at
    // and the session is anonymous.
    text = hidden_id;
  } else if (const char* id = Arg(request, "id")) {
    text = id;
    from_request = true;
  } else if (raw == 0 && body != nullptr && length > 0) {
    std::string boundary = Boundary(header_value(request, "Content-Type"));
    if (!boundary.empty()) {
      text = MultipartId(std::string_view(body, static_cast<size_t>(length)), boundary);
      from_request = !text.empty();
    }
  }
  if (text.empty()) return anon_session_ctx;
  // The one-character id "0" from a client means anonymous; the same text passed as hidden_id is
  // looked up as a key.
  if (from_request && text.size() < 2 && text[0] == '0') return anon_session_ctx;

  session_key key = session_unhide(text.c_str());
  int created = 0;
  session_context* session = session_get_from_key(sessioninst, key, &created);
  if (session == nullptr) return nullptr;
  // For /check_id.wcap only the timeout is tested: the session comes back without a store being
  // built, its address compared or its context refreshed.
  if (check_timeout) {
    if (session_is_within_timeout_interval(sessioninst, session) == 1) return session;
    session_release(sessioninst, session);
    return nullptr;
  }
  session_user* user = session_get_user_session(session);
  // A session can be found without a store in this process, so one is built from the user id kept
  // in the session.
  if (created || session_get_data(session) == nullptr) {
    if (BuildSessionStore(session, user->userid) != 0) {
      session_release(sessioninst, session);
      return nullptr;
    }
  }
  // An address of 0 means none is recorded yet and matches every client; the refresh below then
  // records the caller's.
  if (http_get_ipsecurity(httpinst) && user->ipaddr != 0 && user->ipaddr != request->client_addr) {
    session_release(sessioninst, session);
    return nullptr;
  }
  if (session_context_needs_refreshing(sessioninst, session) == 1) {
    user->ipaddr = request->client_addr;
    session_context_refresh(sessioninst, session, key);
  }
  return session;
}

// The directory is named after the hidden id, or "anonymous" for a null session.
void webfrontd_helper_deleteUserAttachmentDirectory(session_context* session) {
  const char* base = http_get_attachdir(httpinst);
  if (base == nullptr) return;
  char hidden[SESSION_HIDDEN_ID_SIZE];
  std::string path = std::string(base) + "/attachments/" +
                     (session != nullptr ? session_hide(session, hidden) : "anonymous");
  calfile_delete_dir(path.c_str());
}

// The directory goes first, while the session can still supply its hidden id. The data pointer is
// cleared before the store is deleted, so the session never refers to freed memory, and the token
// is nulled for the same reason.
void http_session_data_cb(session_context* session) {
  if (session == nullptr) return;
  auto* store = static_cast<ac_store*>(session_get_data(session));
  webfrontd_helper_deleteUserAttachmentDirectory(session);
  session_set_data(session, nullptr);
  acstore_delete(store);
  wj_sso_destroy_sso_token_handle(static_cast<wj_sso_token>(session->sso_token));
  session->sso_token = nullptr;
}

// Builds the one session shared by requests without an id. With virtual domains the calendar id is
// made from the site administrator's id; otherwise it comes from the directory entry, then from
// the configuration.
void anonymous_session_init(void) {
  config_cache* cfg = config_getdefaultcache();
  bool vdomains = config_get_switch(cfg, "service.virtualdomain.support", 0) == 1;
  std::string user = "anonymous";
  if (vdomains) {
    const char* admin = config_get_string(cfg, "service.siteadmin.userid", nullptr);
    if (admin == nullptr || *admin == '\0')
      calservice_exit_fatal("Cannot find site administrator in config file", 70);
    user = admin;
  }
  anon_session_ctx = session_context_new(nullptr);
  if (anon_session_ctx == nullptr) return;
  // Marked in use for good: the request callbacks skip this session when they release others.
  session_set_inuse(anon_session_ctx, 1);
  session_user* us = session_get_user_session(anon_session_ctx);
  // The user id stays "anonymous" in both modes; the administrator's id serves only to construct
  // the calendar id.
  snprintf(us->userid, sizeof us->userid, "%s", "anonymous");
  int language = cal_i18n_get_sessionlanguageid(nullptr);

  std::string calid;
  if (vdomains) {
    ovkCalid id;
    memset(&id, 0, sizeof id);
    if (ovkCalid_constructCalid(&id, user.c_str(), "anonymous") == 0 &&
        ovkCalid_get_fullCalid(&id) != nullptr)
      calid = ovkCalid_get_fullCalid(&id);
    ovkCalid_clear(&id);
  }
  ac_store* store = acstore_new("anonymous", calid.empty() ? nullptr : calid.c_str(), 0, nullptr,
                                nullptr, nullptr, 0, nullptr);
  session_set_data(anon_session_ctx, store);

  userattr_result* attrs = nullptr;
  if (!vdomains) {
    if (userattr_get_all(Get_Access_admin_ldpool(), "anonymous", &attrs) == 0 && attrs != nullptr &&
        userattr_attrs_is_there(attrs)) {
      if (const char* lang = userattr_get_string(attrs, kPreferredLanguage))
        language = cal_i18n_get_sessionlanguageid(lang);
      if (const char* cal = userattr_get_string(attrs, kCalendar)) calid = cal;
    }
    if (calid.empty())
      calid = config_get_string(cfg, "calstore.anonymous.calid", "anonymous");
  }
  us->languageid = language;
  // Without virtual domains the calendar id is known only after the store was created, so the
  // default is replaced here, and the old string freed first.
  if (store != nullptr) {
    free(store->defaultcalid);
    store->defaultcalid = calid.empty() ? nullptr : strdup(calid.c_str());
    store->languageid = language;
    ReadStoreCalprops(store);
  }
  userattr_free_all(&attrs);
}

// Deletes the store directly instead of through http_session_data_cb, so no attachment directory
// is touched. Clearing the pointer makes a second call do nothing.
void anonymous_session_uninit(void) {
  if (anon_session_ctx == nullptr) return;
  acstore_delete(static_cast<ac_store*>(session_get_data(anon_session_ctx)));
  session_set_data(anon_session_ctx, nullptr);
  session_context_free(anon_session_ctx);
  anon_session_ctx = nullptr;
}

}  // extern "C"
