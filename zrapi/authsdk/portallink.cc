// Proxy logins at a front end for a portal's users.
#include <arpa/inet.h>
#include <ctype.h>
#include <errno.h>
#include <ldap.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "portallink.h"
#include "torvo_host.h"

namespace {

// Bound on a reply head read for its Location header.
constexpr size_t kMaxHead = 65536;
// Applies to each wait for data, not to the reply as a whole.
constexpr int kReplyTimeoutMs = 30000;

// Settings and the directory connection, shared by all callers. mu guards every field; code that
// holds it must not call PreferredHost or LookupSessionId, which lock it themselves, as std::mutex
// is not recursive.
struct Library {
  std::mutex mu;
  LDAP* ld = nullptr;
  std::string base_dn;
  std::string match_attribute;
  std::string admin_user;
  std::string admin_password;
  int port = 80;
};

// Allocated once on first use and not destroyed at exit, so threads still running then find valid
// settings and a valid mutex.
Library& L() {
  static Library* l = new Library;
  return *l;
}

thread_local int t_errno = 0;

// Percent-encodes the bytes outside the unreserved set, so that a value cannot end its form field.
// '&' is 0x26, so c >> 4 gives 2 and c & 15 gives 6: "s&cret pw" becomes "s%26cret%20pw". The
// unsigned char also keeps isalnum's argument in its valid range.
std::string FormEncode(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// An LDAP filter value (RFC 4515).
std::string FilterValue(const std::string& s) {
  // "a*b" becomes "a\2ab": the '*' (0x2a) is matched literally instead of as a wildcard.
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0') {
      out += '\\';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The user's preferred front-end host; "" when none.
std::string PreferredHost(const std::string& user) {
  // Held for the whole search because Shutdown and Init may unbind the connection; searches
  // therefore run one at a time.
  std::lock_guard<std::mutex> lock(L().mu);
  if (L().ld == nullptr) return "";
  // With uid the id must match the whole value. With another attribute, such as mail, the filter
  // holds (mail=alice@*), so the id is matched against the part before the @.
  std::string filter = strcasecmp(L().match_attribute.c_str(), "uid") == 0
                           ? "(&(objectclass=inetOrgPerson)(uid=" + FilterValue(user) + "))"
                           : "(&(objectclass=inetOrgPerson)(" + L().match_attribute + "=" +
                                 FilterValue(user) + "@*))";
  char attr[] = "ovkPreferredHost";
  char* attrs[] = {attr, nullptr};
  LDAPMessage* result = nullptr;
  std::string host;
  if (ldap_search_s(L().ld, L().base_dn.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(), attrs, 0,
                    &result) == LDAP_SUCCESS) {
    LDAPMessage* entry = ldap_first_entry(L().ld, result);
    struct berval** values = entry != nullptr ? ldap_get_values_len(L().ld, entry, attr) : nullptr;
    if (values != nullptr && values[0] != nullptr)
      host.assign(values[0]->bv_val, values[0]->bv_len);
    if (values != nullptr) ldap_value_free_len(values);
  }
  // The result is freed on a failed search too, since ldap_search_s may hand one back with an
  // error.
  if (result != nullptr) ldap_msgfree(result);
  return host;
}

bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // send may take part of the data, so sent marks where to go on. MSG_NOSIGNAL turns a closed
    // peer into an error instead of a SIGPIPE for the host process.
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// The reply head (up to its blank line, or all that came before the peer closed).
std::string ReadHead(int fd) {
  std::string head;
  char chunk[1024];
  while (head.size() < kMaxHead && head.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kReplyTimeoutMs) <= 0) break;
    ssize_t n = recv(fd, chunk, sizeof chunk - 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    head.append(chunk, static_cast<size_t>(n));
  }
  size_t end = head.find("\r\n\r\n");
  // Drops the body but keeps the CRLF that ends the last header, so the search for the end of a
  // Location line finds it.
  if (end != std::string::npos) head.resize(end + 2);
  return head;
}

// The proxy login at host; false when the host cannot be reached.
bool LookupSessionId(const std::string& host, const std::string& user, const std::string& proxy,
                     std::string* location) {
  torvo_hostbuf buf;
  struct hostent* he = torvo_gethostbyname(host.c_str(), &buf);
  if (he == nullptr || he->h_addr_list[0] == nullptr) return false;
  std::string body;
  int port;
  {
    // The settings are copied out under the lock and the network exchange runs without it, so a
    // slow front end does not hold up other logins.
    std::lock_guard<std::mutex> lock(L().mu);
    body = "user=" + FormEncode(L().admin_user) + "&password=" + FormEncode(L().admin_password) +
           "&proxyauth=" + FormEncode(user) + "&proxyaddress=" + FormEncode(proxy) +
           "&fmt-out=" + FormEncode("text/html");
    port = L().port;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  memcpy(&to.sin_addr, he->h_addr_list[0], sizeof to.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return false;
  }
  // The credentials go in the body: request addresses end up in logs and proxies.
  std::string request = "POST /login.wcap HTTP/1.0\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\n"
                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  // A failed send or an absent reply leaves the head empty; the function still returns true, with
  // an empty location.
  std::string head = SendAll(fd, request) ? ReadHead(fd) : "";
  close(fd);
  location->clear();
  size_t at = head.find("\r\nLocation: ");
  if (at != std::string::npos) {
    at += strlen("\r\nLocation: ");
    size_t end = head.find("\r\n", at);
    *location = head.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Leaves room for the NUL in the caller's UYXP_URL_SIZE buffer: at most 1023 bytes plus the
    // terminator that _UYXP_LookupSessionId copies.
    if (location->size() > UYXP_URL_SIZE - 1) location->resize(UYXP_URL_SIZE - 1);
  }
  return true;
}

}  // namespace

extern "C" {

int get_errno(void) { return t_errno; }
void set_errno(int value) { t_errno = value; }

int UYXP_Init(const char* ldap_host, const char* match_attribute, const char* base_dn,
              int ldap_port, const char* bind_dn, const char* bind_password,
              const char* admin_user, const char* admin_password) {
  if (admin_user == nullptr || admin_password == nullptr) return -1;
  std::lock_guard<std::mutex> lock(L().mu);
  L().admin_user = admin_user;
  L().admin_password = admin_password;
  if (ldap_host == nullptr || match_attribute == nullptr || base_dn == nullptr) return 0;
  // OpenLDAP's library is thread-safe itself: it takes no thread functions.
  LDAP* ld = ldap_init(ldap_host, ldap_port);
  if (ld == nullptr) return -1;
  int version = LDAP_VERSION3;
  // Set before the bind, which is sent with the chosen version; OpenLDAP starts out at version 2.
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  if (ldap_simple_bind_s(ld, bind_dn, bind_password) != LDAP_SUCCESS) {
    ldap_unbind_s(ld);
    return -1;
  }
  // Replaced only after the new bind worked; a failed one leaves the earlier connection in use,
  // though the administrator credentials above are already the new ones.
  if (L().ld != nullptr) ldap_unbind_s(L().ld);
  L().ld = ld;
  L().base_dn = base_dn;
  L().match_attribute = match_attribute;
  return 0;
}

int UYXP_GenerateLoginURL(const char* user_id, const char* proxy_address, const char* host,
                          char* result) {
  if (user_id == nullptr || proxy_address == nullptr || result == nullptr) return -1;
  std::string target = host != nullptr ? host : PreferredHost(user_id);
  if (target.empty()) return -1;
  return _UYXP_LookupSessionId(target.c_str(), user_id, proxy_address, result);
}

int _UYXP_LookupSessionId(const char* host, const char* user_id, const char* proxy_address,
                          char* result) {
  if (host == nullptr || user_id == nullptr || proxy_address == nullptr || result == nullptr)
    return -1;
  std::string location;
  if (!LookupSessionId(host, user_id, proxy_address, &location)) return -1;
  memcpy(result, location.c_str(), location.size() + 1);
  return 0;
}

void UYXP_SetHttpPort(int port) {
  std::lock_guard<std::mutex> lock(L().mu);
  L().port = port;
}

const char* UYXP_GetVersion(void) { return "Unknown"; }

int UYXP_RemoveUser(void) { return -1; }

int UYXP_Shutdown(void) {
  std::lock_guard<std::mutex> lock(L().mu);
  if (L().ld != nullptr) ldap_unbind_s(L().ld);
  // Without a connection PreferredHost returns "", and a second Shutdown has nothing to unbind.
  // The port keeps its value.
  L().ld = nullptr;
  L().base_dn.clear();
  L().match_attribute.clear();
  L().admin_user.clear();
  L().admin_password.clear();
  return 0;
}

}  // extern "C"
