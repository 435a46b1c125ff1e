// Environments, contexts and the verification of single-sign-on sessions.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "internal/cookies.h"
#include "passport.h"

// The callbacks stay null until their setters run; sso_init_env tells whether all five are
// present.
struct sso_env {
  std::string prefix;
  std::string appid;
  std::string cookiedomain;
  int singlesignoff = 0;
  sso_get_verify_url_fn get_url = nullptr;
  sso_free_verify_url_fn free_url = nullptr;
  sso_query_remote_fn query = nullptr;
  sso_free_query_response_fn free_response = nullptr;
  sso_check_session_fn check = nullptr;
};

// Holds a full copy of the environment, so later changes to the original, or its release, do not
// affect the context. issuer and session mean something only while found is true.
struct sso_ctx {
  sso_env env;
  bool found = false;
  std::string issuer;
  std::string session;
};

namespace {

char* Dup(const char* s) { return s != nullptr ? strdup(s) : nullptr; }

// The user name of a verification body: the value of its line "user=".
std::string UserOf(const char* body) {
  for (const char* p = body; p != nullptr && *p != '\0';) {
    // Compared only at the start of a line: "xuser=a\nuser=bob\r\n" skips the first line and gives
    // "bob", without the line end.
    if (strncmp(p, "user=", 5) == 0) {
      size_t n = strcspn(p + 5, "\r\n");
      return std::string(p + 5, n);
    }
    p = strchr(p, '\n');
    if (p != nullptr) ++p;
  }
  return "";
}

}  // namespace

extern "C" {

sso_env* sso_new_env(const char* prefix, const char* appid) {
  if (prefix == nullptr || appid == nullptr || *prefix == '\0' || *appid == '\0') return nullptr;
  auto* env = new (std::nothrow) sso_env;
  if (env == nullptr) return nullptr;
  env->prefix = prefix;
  env->appid = appid;
  return env;
}

void sso_free_env(sso_env* env) { delete env; }

void sso_env_set_cookiedomain(sso_env* env, const char* domain) {
  if (env != nullptr) env->cookiedomain = domain != nullptr ? domain : "";
}

void sso_env_set_singlesignoff(sso_env* env, int on) {
  // Any nonzero value is stored as 1.
  if (env != nullptr) env->singlesignoff = on != 0;
}

void sso_env_set_verify_url_cb(sso_env* env, sso_get_verify_url_fn get,
                               sso_free_verify_url_fn release) {
  if (env == nullptr) return;
  env->get_url = get;
  env->free_url = release;
}

void sso_env_set_query_remote_cb(sso_env* env, sso_query_remote_fn query,
                                 sso_free_query_response_fn release) {
  if (env == nullptr) return;
  env->query = query;
  env->free_response = release;
}

void sso_env_set_check_session_cb(sso_env* env, sso_check_session_fn check) {
  if (env != nullptr) env->check = check;
}

const char* sso_env_get_prefix(const sso_env* env) { return env ? env->prefix.c_str() : nullptr; }
const char* sso_env_get_appid(const sso_env* env) { return env ? env->appid.c_str() : nullptr; }
const char* sso_env_get_cookiedomain(const sso_env* env) {
  // An empty domain counts as not set and is reported as null, unlike the prefix and the id.
  return env != nullptr && !env->cookiedomain.empty() ? env->cookiedomain.c_str() : nullptr;
}
int sso_env_get_singlesignoff(const sso_env* env) { return env ? env->singlesignoff : 0; }

int sso_init_env(sso_env* env, void*, int* status) {
  // A null environment is reported as incomplete too, and the same code goes to the return value
  // and to status.
  int rc = env != nullptr && env->get_url && env->free_url && env->query && env->free_response &&
                   env->check
               ? SSO_OK
               : SSO_INCOMPLETE;
  if (status != nullptr) *status = rc;
  return rc;
}

sso_ctx* sso_init_ctx(sso_env* env, const char* cookie_header, void*) {
  if (env == nullptr || cookie_header == nullptr) return nullptr;
  auto* ctx = new (std::nothrow) sso_ctx;
  if (ctx == nullptr) return nullptr;
  ctx->env = *env;
  passport::ForEachApplicationCookie(
      cookie_header, env->prefix,
      [&](const std::string&, const std::string& app, const std::string& value) {
        // With the id "b", the header "p-a=1; p-c=2; p-b=3" first takes a, skips c because
        // something is already found, then lets b replace a and stops. Cookies with an empty value
        // are passed over, even the application's own.
        if (value.empty() || (ctx->found && app != env->appid)) return true;
        ctx->found = true;
        ctx->issuer = app;
        ctx->session = value;
        return app != env->appid;  // this application's own cookie ends the search
      });
  return ctx;
}

void sso_free_ctx(sso_ctx* ctx) { delete ctx; }

const char* sso_ctx_get_session(const sso_ctx* ctx) {
  return ctx != nullptr && ctx->found ? ctx->session.c_str() : nullptr;
}

const char* sso_ctx_get_issuer(const sso_ctx* ctx) {
  return ctx != nullptr && ctx->found ? ctx->issuer.c_str() : nullptr;
}

sso_user_info* sso_valid_local_session(sso_ctx* ctx, const char* address) {
  // Only a session issued under this application's own id goes to its check; another issuer's
  // session is left to sso_valid_remote_session.
  if (ctx == nullptr || !ctx->found || ctx->issuer != ctx->env.appid || ctx->env.check == nullptr)
    return nullptr;
  // The callback receives the context's copy of the environment, not the pointer given to
  // sso_init_ctx, and an empty string in place of a null address.
  return ctx->env.check(&ctx->env, ctx->session.c_str(), address != nullptr ? address : "");
}

sso_user_info* sso_valid_remote_session(sso_ctx* ctx, const char* address) {
  if (ctx == nullptr || !ctx->found || ctx->issuer == ctx->env.appid ||
      ctx->env.get_url == nullptr || ctx->env.query == nullptr)
    return nullptr;
  char* url = ctx->env.get_url(&ctx->env, nullptr, ctx->issuer.c_str());
  if (url == nullptr) return nullptr;
  // Puts the cookie together again as it stood in the request, since the context keeps only the
  // issuer and the value: prefix "p", issuer "a" and session "1" give "p-a=1".
  std::string cookie = ctx->env.prefix + "-" + ctx->issuer + "=" + ctx->session;
  char* body = ctx->env.query(&ctx->env, url, cookie.c_str(), address != nullptr ? address : "");
  // Released before the body is looked at, so the address is freed whether or not the query
  // succeeded.
  if (ctx->env.free_url != nullptr) ctx->env.free_url(url);
  if (body == nullptr) return nullptr;
  // The name is copied out before the body is freed. A body without a user line, or with an empty
  // name, counts as a refusal.
  std::string user = UserOf(body);
  if (ctx->env.free_response != nullptr) ctx->env.free_response(body);
  if (user.empty()) return nullptr;
  return sso_new_user_info(user.c_str(), "plaintext", ctx->session.c_str(), nullptr);
}

char* sso_verifysso_response(sso_ctx* ctx, const char* client, const char* version) {
  const char* v = version != nullptr ? version : "HTTP/1.0";
  sso_user_info* info = sso_valid_local_session(ctx, client);
  std::string reply;
  // A name containing a line break is refused because the body is read line by line and the name
  // would be cut or add lines of its own.
  if (info != nullptr && info->name != nullptr && strpbrk(info->name, "\r\n") == nullptr) {
    // For the name "ann" the body is "user=ann\n", so Content-Length is 9; the line end is
    // counted.
    std::string body = std::string("user=") + info->name + "\n";
    reply = std::string(v) + " 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
  } else {
    reply = std::string(v) + " 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
  }
  // Also reached with null after a refusal. As the check callback's result is released here, its
  // strings must come from malloc, as those of sso_new_user_info do.
  sso_free_user_info(info);
  return strdup(reply.c_str());
}

sso_user_info* sso_new_user_info(const char* name, const char* method, const char* session_id,
                                 void* extra) {
  if (name == nullptr) return nullptr;
  auto* info = static_cast<sso_user_info*>(calloc(1, sizeof(sso_user_info)));
  if (info == nullptr) return nullptr;
  // The strings are copied, so the caller's may go afterwards; a null method or session id stays
  // null. extra is kept as the bare pointer.
  info->name = Dup(name);
  info->method = Dup(method);
  info->session_id = Dup(session_id);
  info->extra = extra;
  return info;
}

void sso_free_user_info(sso_user_info* info) {
  if (info == nullptr) return;
  free(info->name);
  free(info->method);
  free(info->session_id);
  free(info);
}

}  // extern "C"
