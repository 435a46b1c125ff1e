// The remote verification over https: against a TLS server on 127.0.0.1 whose certificate
// the test's certificate database trusts, the request and the body of its answer; a
// host name the certificate does not name gets nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <cert.h>
#include <keyhi.h>
#include <nss.h>
#include <pk11pub.h>
#include <prio.h>
#include <prnetdb.h>
#include <ssl.h>
#include <sslproto.h>

#include "ovk_testsupport.h"
#include "passport_cb.h"

namespace {

// A TLS server of one connection at a time on a loopback port: it answers every request
// with a 200 and a fixed body, and keeps the last request.
class TlsServer {
 public:
  // When binding or listening fails, port_ stays 0 and no thread starts; the test checks the port
  // before it goes on.
  TlsServer(CERTCertificate* cert, SECKEYPrivateKey* key) {
    listener_ = PR_NewTCPSocket();
    PRNetAddr addr;
    // Port 0 lets the system pick a free port, which PR_GetSockName reads back below.
    PR_InitializeNetAddr(PR_IpAddrLoopback, 0, &addr);
    if (PR_Bind(listener_, &addr) != PR_SUCCESS || PR_Listen(listener_, 4) != PR_SUCCESS) return;
    PR_GetSockName(listener_, &addr);
    port_ = PR_ntohs(addr.inet.port);
    // The model socket is never connected. It holds the options, certificate and key that each
    // accepted connection takes over in Serve.
    model_ = SSL_ImportFD(nullptr, PR_NewTCPSocket());
    SSL_OptionSet(model_, SSL_SECURITY, PR_TRUE);
    SSL_OptionSet(model_, SSL_HANDSHAKE_AS_SERVER, PR_TRUE);
    SSL_ConfigServerCert(model_, cert, key, nullptr, 0);
    // Started last, because Serve reads the listener and the model without a lock.
    thread_ = std::thread([this] { Serve(); });
  }
  ~TlsServer() {
    // Set before the waking connection is made, so that Serve finds it set when PR_Accept returns.
    stop_ = true;
    if (thread_.joinable()) {
      // A connection of its own wakes the accept.
      PRFileDesc* wake = PR_NewTCPSocket();
      PRNetAddr addr;
      PR_InitializeNetAddr(PR_IpAddrLoopback, static_cast<PRUint16>(port_), &addr);
      PR_Connect(wake, &addr, PR_SecondsToInterval(5));
      PR_Close(wake);
      thread_.join();
    }
    if (model_ != nullptr) PR_Close(model_);
    PR_Close(listener_);
  }
  int port() const { return port_; }
  // Returns a copy taken under the lock, since the server thread may replace the text at any time.
  std::string request() {
    std::lock_guard<std::mutex> lk(mu_);
    return request_;
  }

 private:
  void Serve() {
    while (!stop_) {
      PRFileDesc* c = PR_Accept(listener_, nullptr, PR_INTERVAL_NO_TIMEOUT);
      if (c == nullptr) return;
      // Looked at again after the accept: the connection that arrives now may be the destructor's,
      // which never starts a handshake.
      if (stop_) {
        PR_Close(c);
        return;
      }
      PRFileDesc* s = SSL_ImportFD(model_, c);
      if (s == nullptr) {
        PR_Close(c);
        continue;
      }
      // The connection was already made when it was imported, so the handshake is set up here in
      // the server's role. It then runs inside the first PR_Recv.
      SSL_ResetHandshake(s, PR_TRUE);
      std::string in;
      char buf[1024];
      PRInt32 n;
      // Reads up to the blank line that ends a GET request. If the client breaks off the
      // handshake, PR_Recv fails, the text stays empty and no reply is sent.
      while (in.find("\r\n\r\n") == std::string::npos &&
             (n = PR_Recv(s, buf, sizeof buf, 0, PR_SecondsToInterval(10))) > 0)
        in.append(buf, n);
      {
        std::lock_guard<std::mutex> lk(mu_);
        request_ = in;
      }
      if (!in.empty()) {
        // The body "user=alice@x" and its line feed are 13 bytes, as the Content-Length says.
        const std::string reply =
            "HTTP/1.0 200 OK\r\nContent-Length: 13\r\n\r\nuser=alice@x\n";
        PR_Send(s, reply.data(), static_cast<PRInt32>(reply.size()), 0,
                PR_SecondsToInterval(10));
      }
      // The client reads to the end of the connection, so this close is what completes its reply.
      PR_Close(s);
    }
  }

  PRFileDesc* listener_ = nullptr;
  PRFileDesc* model_ = nullptr;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string request_;
  std::thread thread_;
};

TEST(QueryRemote, OverHttpsTheIssuersCertificateIsCheckedAndTheBodyAnswered) {
  ovktest::TempDir db("ssocb-nss");
  std::string out;
  ASSERT_EQ(ovktest::RunShell("certutil -N --empty-password -d sql:" + db.path(), &out), 0) << out;
  ASSERT_EQ(ovktest::RunShell("head -c 64 /dev/urandom > " + db.file("noise") +
                                  " && certutil -S -x -n Issuer -s CN=127.0.0.1 -t CTu,Cu,Cu "
                                  "--extSAN ip:127.0.0.1 -d sql:" + db.path() + " -z " +
                                  db.file("noise") + " -k rsa -g 2048 -v 12 </dev/null",
                              &out),
            0)
      << out;
  // NSS is set up before the first query, so the client code finds it initialized and uses this
  // database, not the one of an instance.
  ASSERT_EQ(NSS_Init(("sql:" + db.path()).c_str()), SECSuccess);
  NSS_SetDomesticPolicy();
  // NSS wants the server's session cache configured before a server socket does its handshake.
  ASSERT_EQ(SSL_ConfigServerSessionIDCache(16, 0, 0, nullptr), SECSuccess);
  CERTCertificate* cert = PK11_FindCertFromNickname("Issuer", nullptr);
  ASSERT_NE(cert, nullptr);
  SECKEYPrivateKey* key = PK11_FindKeyByAnyCert(cert, nullptr);
  ASSERT_NE(key, nullptr);
  {
    // The server lives in an inner block, so its thread and sockets are gone before the key, the
    // certificate and NSS are released.
    TlsServer server(cert, key);
    ASSERT_GT(server.port(), 0);
    const std::string port = std::to_string(server.port());

    // The slash at the end of the address must not show up doubled in the request checked below.
    char* body = ssocb_query_remote(nullptr, ("https://127.0.0.1:" + port + "/base/").c_str(),
                                    "site-mail=0123abcd", "10.0.0.7");
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body, "user=alice@x\n");
    ssocb_free_query_response(body);
    // Taken before the second query, because each connection replaces the stored request, even
    // with an empty one.
    const std::string request = server.request();
    EXPECT_EQ(request.rfind("GET /base/VerifySSO?client=10.0.0.7 HTTP/1.0\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nCookie: site-mail=0123abcd\r\n"), std::string::npos) << request;

    // The certificate names 127.0.0.1, not localhost: no answer is taken.
    char* other = ssocb_query_remote(nullptr, ("https://localhost:" + port).c_str(),
                                     "site-mail=0123abcd", "10.0.0.7");
    EXPECT_EQ(other, nullptr);
    ssocb_free_query_response(other);
  }
  SECKEY_DestroyPrivateKey(key);
  CERT_DestroyCertificate(cert);
  // NSS_Shutdown reports failure while objects are still referenced, so cached sessions, key and
  // certificate go first.
  SSL_ClearSessionCache();
  SSL_ShutdownServerSessionIDCache();
  EXPECT_EQ(NSS_Shutdown(), SECSuccess);
}

}  // namespace
