// SSL over NSS: the server certificate, the session-id cache shared with the
// workers, and the SSL layer of each accepted connection.
#include <stdlib.h>

#include <nspr/prio.h>
#include <nspr/private/pprio.h>
#include <nss/cert.h>
#include <nss/keyhi.h>
#include <nss/nss.h>
#include <nss/pk11pub.h>
#include <nss/ssl.h>
#include <nss/sslproto.h>

#include <atomic>

#include "internal/engine.h"
#include "qzlog.h"

namespace webengine {
namespace {

// Builds one configured model socket at start-up and stamps its certificate and options onto each
// accepted connection. A master creates the shared session-id cache before it starts workers; a
// worker joins it before http_ssl_init, which otherwise sets up a cache for a lone process.
// ssl_ready on the engine gates the wrapping of connections, and SslShutdown undoes the set-up.
std::atomic<bool> g_inherited{false};
// Set once NSS_Init succeeds; the exchange in SslShutdown keeps NSS_Shutdown from running twice
// for one start.
std::atomic<bool> g_nss_up{false};

// Reads the calling thread's last error, so call it before any clean-up that could overwrite it.
void LogNss(const http_engine* e, const char* what) {
  qzlog(nullptr, QZLOG_ERR, "%s: %s failed (NSS error %d)", e->process.c_str(), what,
        PR_GetError());
}

}  // namespace

// The zeros and the null directory select NSS's defaults. NSS also puts SSL_INHERITANCE into the
// environment, so this must run before the workers' environment is copied.
int SslConfigMpCache() {
  return SSL_ConfigMPServerSIDCache(0, 0, 0, nullptr) == SECSuccess ? 0 : -1;
}

int SslWrapAccepted(http_engine* e, int fd, http_sslstate** out) {
  *out = nullptr;
  if (!e->ssl_ready) return -1;
  PRFileDesc* tcp = PR_ImportTCPSocket(fd);
  if (!tcp) return -1;
  PRFileDesc* ssl = SSL_ImportFD(e->ssl_model, tcp);
  if (!ssl) {
    // The import failed: tcp still owns the descriptor; leave it to the caller.
    PR_ChangeFileDescNativeHandle(tcp, -1);
    PR_Close(tcp);
    return -1;
  }
  // NSPR keeps its own blocking mode for an imported socket; without this, reads would wait inside
  // the call and hold the thread.
  PRSocketOptionData opt;
  opt.option = PR_SockOpt_Nonblocking;
  opt.value.non_blocking = PR_TRUE;
  if (PR_SetSocketOption(ssl, &opt) != PR_SUCCESS || SSL_ResetHandshake(ssl, PR_TRUE) != SECSuccess) {
    PR_ChangeFileDescNativeHandle(tcp, -1);
    PR_Close(ssl);
    return -1;
  }
  auto* st = new http_sslstate;
  st->fd = ssl;
  *out = st;
  return 0;
}

// Closing the SSL layer also closes the TCP descriptor beneath it, so the caller must not close
// that again.
void SslCloseState(http_sslstate* state) {
  if (!state) return;
  if (state->fd) PR_Close(state->fd);
  delete state;
}

int SslShutdown(http_engine* e) {
  // The model, certificate and key go first, because NSS_Shutdown fails while references to its
  // objects are held.
  if (e->ssl_model) PR_Close(e->ssl_model);
  e->ssl_model = nullptr;
  if (e->ssl_cert) CERT_DestroyCertificate(static_cast<CERTCertificate*>(e->ssl_cert));
  if (e->ssl_key) SECKEY_DestroyPrivateKey(static_cast<SECKEYPrivateKey*>(e->ssl_key));
  e->ssl_cert = nullptr;
  e->ssl_key = nullptr;
  if (e->ssl_ready) {
    SSL_ShutdownServerSessionIDCache();
    if (g_nss_up.exchange(false)) NSS_Shutdown();
  }
  e->ssl_ready = false;
  return 0;
}

}  // namespace webengine

using namespace webengine;

extern "C" {

int sslinit_inherit_cache(const char*) {
  // No variable means no shared cache to join, which counts as success and leaves g_inherited
  // false.
  if (!getenv("SSL_INHERITANCE")) return 0;
  if (SSL_InheritMPServerSIDCache(nullptr) != SECSuccess) return -1;
  g_inherited.store(true);
  return 0;
}

int http_ssl_init(http_engine* e, int) {
  if (!e) return -1;
  // 0 therefore does not prove that SSL is on; ssl_ready does.
  if (e->ssl_sd < 0 || e->ssl_ready) return 0;
  std::string dir = PathUnder(e->instancedir, e->settings.certdb);
  if (NSS_Init(dir.c_str()) != SECSuccess) {
    qzlog(nullptr, QZLOG_ERR, "%s: cannot open the certificate database %s (NSS error %d)",
          e->process.c_str(), dir.c_str(), PR_GetError());
    return -1;
  }
  g_nss_up.store(true);
  NSS_SetDomesticPolicy();
  CERTCertificate* cert =
      PK11_FindCertFromNickname(const_cast<char*>(e->settings.certname.c_str()), nullptr);
  if (!cert) {
    qzlog(nullptr, QZLOG_ERR, "%s: no certificate \"%s\" in %s", e->process.c_str(),
          e->settings.certname.c_str(), dir.c_str());
    return -1;
  }
  SECKEYPrivateKey* key = PK11_FindKeyByAnyCert(cert, nullptr);
  if (!key) {
    LogNss(e, "PK11_FindKeyByAnyCert");
    // The engine does not hold the certificate yet, so it is released here. After the two
    // assignments below, SslShutdown releases both.
    CERT_DestroyCertificate(cert);
    return -1;
  }
  e->ssl_cert = cert;
  e->ssl_key = key;
  // This socket is never connected; it serves as the template for SSL_ImportFD in SslWrapAccepted.
  PRFileDesc* model = SSL_ImportFD(nullptr, PR_NewTCPSocket());
  if (!model) {
    LogNss(e, "SSL_ImportFD");
    return -1;
  }
  e->ssl_model = model;
  SSL_OptionSet(model, SSL_SECURITY, PR_TRUE);
  SSL_OptionSet(model, SSL_HANDSHAKE_AS_SERVER, PR_TRUE);
  SSL_OptionSet(model, SSL_HANDSHAKE_AS_CLIENT, PR_FALSE);
  SSL_OptionSet(model, SSL_REQUEST_CERTIFICATE, PR_FALSE);
  SSL_OptionSet(model, SSL_REQUIRE_CERTIFICATE, PR_FALSE);
  if (SSL_ConfigServerCert(model, cert, key, nullptr, 0) != SECSuccess) {
    LogNss(e, "SSL_ConfigServerCert");
    return -1;
  }
  // Workers joined the master's cache; a lone process keeps its own.
  if (!g_inherited.load() && !e->mp_cache &&
      SSL_ConfigServerSessionIDCache(0, 0, 0, nullptr) != SECSuccess) {
    LogNss(e, "SSL_ConfigServerSessionIDCache");
    return -1;
  }
  // Set last, so SslWrapAccepted never uses a half-configured model.
  e->ssl_ready = true;
  return 0;
}

int prot_ssl_invalidate_session(http_sslstate* state) {
  if (!state || !state->fd) return -1;
  return SSL_InvalidateSession(state->fd) == SECSuccess ? 0 : -1;
}

int prot_ssl_free(http_sslstate* state) {
  if (!state) return -1;
  // Only a mark: the connection may still have a reply to send, and SslCloseState does the
  // closing.
  state->released = true;
  return 0;
}

}  // extern "C"
